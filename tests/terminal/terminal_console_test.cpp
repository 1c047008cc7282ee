// The terminal console driven in-process: on one end of a socket pair in place of /dev/tty,
// with a clock the test advances and a poll that advances it instead of sleeping, so the
// pump's waits are tested without a real timeout.
#include "terminal/terminal_console.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "terminal/term_profile.h"
#include "terminal/term_state.h"

namespace {

int64_t fake_now = 0;

int64_t fake_clock() {
    return fake_now;
}

// Answers at once what is ready now; when nothing is, the time asked for passes at once.
int fake_poll(pollfd* fds, nfds_t n, int ms) {
    int r = ::poll(fds, n, 0);
    if (r == 0 && ms > 0) {
        fake_now += ms;
    }
    return r;
}

class ConsolePump : public ::testing::Test {
   protected:
    int ends[2]      = {-1, -1};  // [0] the console's, [1] the terminal's
    Console* console = nullptr;

    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
        fake_now = 1000;
        pc_reset();
        term_state_reset();
        termios saved{};
        saved.c_cc[VERASE] = 0x7F;
        TermTime time;
        time.clock_ms = fake_clock;
        time.poll     = fake_poll;
        console       = terminal_console_on(ends[0], term_profile_defaults(true), saved, time);
        pc_set_console(console);
        console->start(console->user);
    }

    void TearDown() override {
        // Both attributes replies the drain waits for (the set-up's and its own) are there
        // already, so the give-back does not wait.
        send("\x1b[?1c\x1b[?1c");
        terminal_console_finish();
        pc_set_console(nullptr);
        close(ends[0]);
        close(ends[1]);
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    std::string shown() {
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = read(ends[1], buf, sizeof buf)) > 0) {
            all.append(buf, static_cast<size_t>(n));
        }
        return all;
    }

    uint16_t key() {
        Registers r{};
        r.ax = 0x0000;
        interrupt_call(0x16, r);
        return r.ax;
    }
};

TEST_F(ConsolePump, LoneEscWaitsOnTheSessionClock) {
    EXPECT_NE(shown().find("\x1b[c"), std::string::npos);  // the set-up went out
    send("\x1b");
    int64_t before = fake_now;
    EXPECT_TRUE(console->wait_input(console->user, fake_now + 1000, "test"));
    EXPECT_EQ(key(), 0x011B);
    EXPECT_EQ(fake_now - before, 25);  // the lone-Esc wait, not the deadline
}

}  // namespace

// The give-back of a normal end with work overlapped: the work runs once the give-back and
// its query have reached the terminal, the drain then reads the replies sent meanwhile, and
// the end that follows gives nothing back a second time.
TEST_F(ConsolePump, WorkRunsWhileTheTerminalAnswersTheGiveBack) {
    shown();  // the set-up

    struct Seen {
        int terminal;
        std::string before_work = {};
        int runs                = 0;
    } seen{ends[1]};

    pc_give_back_during(
        [](void* arg) {
            Seen& s = *static_cast<Seen*>(arg);
            s.runs++;
            char buf[4096];
            ssize_t n;
            while ((n = read(s.terminal, buf, sizeof buf)) > 0) {
                s.before_work.append(buf, static_cast<size_t>(n));
            }
            // The replies to the set-up's query and the drain's, as a terminal sends them.
            const char replies[] = "\x1b[?1c\x1b[?1c";
            EXPECT_EQ(write(s.terminal, replies, sizeof replies - 1),
                      static_cast<ssize_t>(sizeof replies - 1));
        },
        &seen);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_NE(seen.before_work.find("\x1b[?1049l"), std::string::npos) << "given back first";
    EXPECT_TRUE(seen.before_work.ends_with("\x1b[c")) << "then asked";
    EXPECT_EQ(term_phase(), TermPhase::GivenBack);
    char c;
    EXPECT_EQ(read(ends[0], &c, 1), -1) << "the drain left a reply unread";
    terminal_console_finish();
    EXPECT_EQ(shown(), "");
}
