// The terminal console's pointer and trace, driven in-process: on one end of a socket pair in
// place of /dev/tty, the terminal's reports sent one read at a time, with a clock the test
// advances and a poll that advances it instead of sleeping.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "input/input.h"
#include "platform/bios_keys.h"
#include "platform/platform.h"
#include "support/socket_pair.h"
#include "support/term_model.h"
#include "terminal/term_io.h"
#include "terminal/term_profile.h"
#include "terminal/term_state.h"
#include "terminal/terminal_console.h"

namespace {

int64_t fake_now = 0;

// What the terminal sends, one read at a time: each goes out once the console has read
// everything before it and waits for more.
std::deque<std::string> reads_to_come;
int terminal_end = -1;

int64_t fake_clock() {
    return fake_now;
}

// Answers at once what is ready now; when nothing is, the time asked for passes at once.
int fake_poll(pollfd* fds, nfds_t n, int ms) {
    int r = ::poll(fds, n, 0);
    if (r == 0 && !reads_to_come.empty()) {
        const std::string& next = reads_to_come.front();
        ssize_t w               = write(terminal_end, next.data(), next.size());
        (void)w;
        reads_to_come.pop_front();
        r = ::poll(fds, n, 0);
    }
    if (r == 0 && ms > 0) {
        fake_now += ms;
    }
    return r;
}

class ConsolePointer : public ::testing::Test {
   protected:
    SocketPair pair;
    int* const ends  = pair.ends;  // [0] the console's, [1] the terminal's
    Console* console = nullptr;

    void SetUp() override {
        ASSERT_TRUE(pair.open());
        terminal_end = ends[1];
        reads_to_come.clear();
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
        pair.close();
    }

    void send(const std::string& bytes) {
        ASSERT_TRUE(pair.send(bytes));
    }

    std::string shown() {
        return pair.taken();
    }

    uint16_t key() {
        Registers r{};
        r.ax = 0x0000;
        interrupt_call(0x16, r);
        return r.ax;
    }
};

// {terminal} x {how the pointer moves} -> {the keys the form gets}. The pointer starts on the
// cell that shows the middle of the screen, before any report; every key wait centres it
// again and yields at most one arrow; a release is never lost to the arrow of a position
// read with it.
TEST_F(ConsolePointer, PointerMovesAsEachTerminalReportsThem) {
    struct Expected {
        PointerMove move;
        const char* name;
        std::vector<uint16_t> reporting;  // terminals that report motion
        std::vector<uint16_t> no_motion;  // mlterm: no motion reports, a click in one read
    };

    const Expected table[] = {
        {PointerMove::Jump, "jump", {KEY_DOWN}, {}},
        {PointerMove::SmallSteps, "small steps", {KEY_DOWN, KEY_DOWN}, {}},
        {PointerMove::ClickAt, "click at a position", {KEY_DOWN, KEY_ENTER}, {KEY_ENTER}},
        {PointerMove::RightReleaseMoved,
         "right release after a move",
         {KEY_DOWN, KEY_DOWN, KEY_ESC},
         {KEY_ESC}},
    };
    const uint16_t end_key = 0x2C5A;  // Z: the test's keys end here
    for (const TermHabits& h : term_habits()) {
        if (h.unknown_as_text || std::strcmp(h.name, "screen") == 0) {
            continue;  // no mouse (under GNU screen the program turns none on)
        }
        for (const Expected& e : table) {
            // A fresh console for each row: no report yet.
            TearDown();
            SetUp();
            input_reset();
            ASSERT_NE(mouse_reset(), 0);
            mouse_mode_set(3);
            for (const std::string& read : habits_pointer_reads(h, e.move, 12, 40)) {
                reads_to_come.push_back(read);
            }
            reads_to_come.push_back("Z");
            std::vector<uint16_t> keys;
            for (int i = 0; i < 10; i++) {
                uint16_t k = key_get();
                if (k == end_key) {
                    break;
                }
                keys.push_back(k);
            }
            EXPECT_EQ(keys, h.motion_reports ? e.reporting : e.no_motion)
                << h.name << ": " << e.name;
        }
    }
}

}  // namespace

namespace {

// The trace file is made new: neither a file already there nor a symbolic link (dangling or
// not) is opened, and the link's target is not made.
TEST(TermTrace, NeverOpensAFileThereOrALink) {
    char tmpl[] = "/tmp/varocfg-trace-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir    = tmpl;
    std::string target = dir + "/target";
    std::string link   = dir + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    errno = 0;
    EXPECT_FALSE(term_trace_open(link.c_str(), -1));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    EXPECT_FALSE(term_trace_on());
    unlink(link.c_str());
    rmdir(dir.c_str());
}

}  // namespace
