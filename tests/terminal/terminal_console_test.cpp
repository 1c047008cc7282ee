// The terminal console driven in-process: on one end of a socket pair in place of /dev/tty,
// with a clock the test advances and a poll that advances it instead of sleeping, so the
// pump's waits (the lone-Esc wait, the deferred frames, the bounded wait at the end) are
// tested without a real timeout.
#include "terminal/terminal_console.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/render_check.h"
#include "support/socket_pair.h"
#include "support/term_model.h"
#include "terminal/term_profile.h"
#include "terminal/term_setup.h"
#include "terminal/term_state.h"

namespace {

int64_t fake_now     = 0;
int terminal_end     = -1;    // the terminal's end of the pair
bool terminal_reads  = true;  // whether the terminal reads while the program waits
size_t read_per_wait = 0;     // bytes it then reads each time the program waits (0: all)
std::string terminal_got;     // what it read so
// What the terminal answers once it has read the give-back (a terminal slow to reply, whose
// replies to the set-up come only then), and the give-back it looks for.
std::string replies_after_give_back;
std::string give_back_seen;
std::string late_reply;  // and what it answers the read after that (its reply to the drain)

int64_t fake_clock() {
    return fake_now;
}

void terminal_read() {
    char buf[65536];
    size_t want = read_per_wait == 0 ? sizeof buf : std::min(read_per_wait, sizeof buf);
    ssize_t n   = read(terminal_end, buf, want);
    if (n > 0) {
        terminal_got.append(buf, static_cast<size_t>(n));
    }
    auto answer = [](std::string& what) {
        ssize_t w = write(terminal_end, what.data(), what.size());
        EXPECT_EQ(w, static_cast<ssize_t>(what.size()));
        what.clear();
    };
    if (replies_after_give_back.empty() && !late_reply.empty()) {
        answer(late_reply);
    }
    if (!replies_after_give_back.empty() && !give_back_seen.empty() &&
        terminal_got.find(give_back_seen) != std::string::npos) {
        answer(replies_after_give_back);
    }
}

// Answers at once what is ready now. When nothing is, the terminal reads (if it does), 10 ms
// passing at each read, until something is ready or the time asked for has passed; asked to
// wait for ever with nothing ready, the test has a fault: it fails rather than hang.
int fake_poll(pollfd* fds, nfds_t n, int ms) {
    int64_t until = fake_now + ms;
    for (;;) {
        int r = ::poll(fds, n, 0);
        if (r != 0) {
            return r;
        }
        size_t before = terminal_got.size();
        if (terminal_reads) {
            terminal_read();
        }
        fake_now += 10;
        if (ms >= 0 && fake_now >= until) {
            fake_now = until;
            return ::poll(fds, n, 0);
        }
        if (terminal_got.size() == before && ::poll(fds, n, 0) == 0) {
            break;  // the terminal took nothing more, and nothing came
        }
    }
    if (ms < 0) {
        ADD_FAILURE() << "the console waited for ever";
        errno = EIO;
        return -1;
    }
    fake_now = std::max(fake_now, until);
    return 0;
}

class ConsolePump : public ::testing::Test {
   protected:
    SocketPair pair;
    int* const ends     = pair.ends;  // [0] the console's, [1] the terminal's
    Console* console    = nullptr;
    TermProfile profile = term_profile_defaults(true);

    void SetUp() override {
        ASSERT_TRUE(pair.open(true));
        terminal_end   = ends[1];
        terminal_reads = true;
        read_per_wait  = 0;
        terminal_got.clear();
        replies_after_give_back.clear();
        give_back_seen.clear();
        late_reply.clear();
        fake_now = 1000;
        pc_reset();
        term_state_reset();
        termios saved{};
        saved.c_cc[VERASE] = 0x7F;
        TermTime time;
        time.clock_ms = fake_clock;
        time.poll     = fake_poll;
        console       = terminal_console_on(ends[0], profile, saved, time);
        pc_set_console(console);
        console->start(console->user);
    }

    void TearDown() override {
        if (term_state_started()) {
            terminal_reads = true;
            read_per_wait  = 0;
            send("\x1b[?1c\x1b[?1c");
            terminal_console_finish();
        }
        pc_set_console(nullptr);
        pair.close();
    }

    void send(const std::string& bytes) {
        ASSERT_TRUE(pair.send(bytes));
    }

    // What the terminal has read, and everything still there for it.
    std::string shown() {
        terminal_read_all();
        std::string all;
        all.swap(terminal_got);
        return all;
    }

    static void terminal_read_all() {
        size_t saved  = read_per_wait;
        read_per_wait = 0;
        for (;;) {
            size_t before = terminal_got.size();
            terminal_read();
            if (terminal_got.size() == before) {
                break;
            }
        }
        read_per_wait = saved;
    }

    static size_t terminal_count(const std::string& in, const std::string& what) {
        size_t n = 0;
        for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) {
            n++;
        }
        return n;
    }

    uint16_t key() {
        Registers r{};
        r.ax = 0x0000;
        interrupt_call(0x16, r);
        return r.ax;
    }

    // Every cell of the screen changed, its text and colour varying with `n`.
    static void paint(int n) {
        for (uint16_t cell = 0; cell < 80 * 25; cell++) {
            auto k = static_cast<uint16_t>(cell + n);
            uint16_t word =
                static_cast<uint16_t>(((0x10 * (k % 7 + 1) + k % 15 + 1) << 8) | ('A' + k % 26));
            video_poke_word(0xB800, static_cast<uint16_t>(cell * 2), word);
        }
    }

    void present() {
        console->present(console->user, pc_screen_view());
    }

    bool wait(int64_t for_ms) {
        return console->wait_input(console->user, fake_now + for_ms, "test");
    }
};

TEST_F(ConsolePump, LoneEscWaitsOnTheSessionClock) {
    EXPECT_NE(shown().find("\x1b[c"), std::string::npos);  // the set-up went out
    send("\x1b[?62;22c");                                  // answered: no reply outstanding
    EXPECT_FALSE(wait(10));

    struct Row {
        const char* name;
        const char* bytes;
        uint16_t key;
        int64_t waited;  // on the session's clock
    };

    const Row rows[] = {
        {"a lone Esc after its wait", "\x1b", 0x011B, 25},
        {"Esc O A, a cursor key, at once", "\x1bOA", 0x4800, 0},
        {"a plain key at once", "a", 0x1E61, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        send(row.bytes);
        int64_t before = fake_now;
        EXPECT_TRUE(wait(1000));
        EXPECT_EQ(key(), row.key);
        EXPECT_LE(fake_now - before, row.waited + 1);
        EXPECT_GE(fake_now - before, row.waited);
    }
    // Nothing typed: the deadline passes on the session's clock, and the wait says so.
    int64_t before = fake_now;
    EXPECT_FALSE(wait(700));
    EXPECT_EQ(fake_now - before, 700);
}

// While the set-up's queries are outstanding a lone ESC may begin a reply cut in transit: it
// waits for the rest until the queries are answered (then Esc at once, its 25 ms long past)
// or count as never answered; a byte that begins no reply ends the wait (Esc, then that
// byte as a key of its own).
TEST_F(ConsolePump, LoneEscWaitsForAReplyWhileOneIsOutstanding) {
    struct Row {
        const char* name;
        const char* bytes;
        const char* reply_later;  // sent after 100 ms (null: none)
        std::vector<uint16_t> keys;
        int64_t done_at;  // on the session's clock (the queries went out at 1000)
    };

    const Row rows[] = {
        {"silent terminal: Esc once the queries count as never answered",
         "\x1b",
         nullptr,
         {0x011B},
         1000 + TERM_LINK_LONGEST_MS},
        {"Esc, then the terminal answers: Esc at once", "\x1b", "\x1b[?62;22c", {0x011B}, -1},
        {"Esc then a letter: both keys, no Alt",
         "\x1b"
         "a",
         nullptr,
         {0x011B, 0x1E61},
         -1},
        {"a reply cut after its ESC: held whole, no key", "\x1b", "[?62;22c", {}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        shown();
        send(row.bytes);
        if (row.reply_later != nullptr) {
            EXPECT_FALSE(wait(100)) << "not held";
            send(row.reply_later);
        }
        if (!row.keys.empty()) {
            EXPECT_TRUE(wait(5000));
        }
        for (uint16_t k : row.keys) {
            EXPECT_EQ(key(), k);
        }
        if (row.done_at >= 0) {
            EXPECT_EQ(fake_now, row.done_at);
        }
        EXPECT_FALSE(wait(100)) << "a key more";
        EXPECT_EQ(term_queries_record(TermQuery::Attributes).status,
                  row.reply_later != nullptr ? QueryStatus::Answered : QueryStatus::Sent);
    }
}

// While the terminal reads nothing, screens presented fold into one frame kept for later;
// once it reads again, it shows the last one presented.
TEST_F(ConsolePump, DeferredFramesShowTheLastScreen) {
    shown();
    terminal_reads = false;
    for (int n = 0; n < 30; n++) {
        paint(n);
        present();
        EXPECT_FALSE(wait(10));
    }
    terminal_reads = true;
    read_per_wait  = 512;  // a slow terminal
    for (int round = 0; round < 200; round++) {
        EXPECT_FALSE(wait(10));
    }
    TermModel model(25, 80, true, profile.caps.bce);
    model.feed(term_setup_bytes(profile, true));
    model.feed(shown());
    EXPECT_EQ(model.error(), "");
    ScreenView view = pc_screen_view();
    EXPECT_EQ(render_property(model, profile.caps, view), "");
}

// The give-back at a normal end waits a bounded time for a terminal that takes nothing, on
// the session's clock; one that reads slowly gets all of it.
TEST_F(ConsolePump, BoundedWaitAtTheEnd) {
    struct Row {
        const char* name;
        bool reads;
        size_t per_wait;
        bool whole;  // the give-back reached the terminal whole
    };

    const Row rows[] = {
        {"a terminal that reads nothing", false, 0, false},
        {"a slow terminal", true, 256, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // Screens enough to fill what the pair holds.
        terminal_reads = false;
        for (int n = 0; n < 8; n++) {
            paint(n);
            present();
        }
        shown();  // the terminal takes all this, then stops reading
        terminal_reads = false;
        paint(99);
        present();
        std::string fill(1 << 16, 'f');
        ssize_t w;
        // What waits is dropped at the end; fill the pair so the give-back meets no room.
        while ((w = write(ends[0], fill.data(), fill.size())) > 0) {
        }
        terminal_reads = row.reads;
        read_per_wait  = row.per_wait;
        int64_t before = fake_now;
        terminal_console_finish();
        int64_t waited   = fake_now - before;
        std::string got  = shown();
        std::string back = term_give_back_bytes(profile, false);
        EXPECT_EQ(got.find(back) != std::string::npos, row.whole);
        if (!row.whole) {
            EXPECT_EQ(waited, GIVE_BACK_WAIT_MS) << "one wait without progress, then given up";
        }
        EXPECT_EQ(term_phase(), TermPhase::GivenBack);
    }
}

// The kitty keyboard query answered before the attributes: the flags are pushed, and popped
// at the give-back; not answered: neither.
TEST_F(ConsolePump, KittyFlagsPushedAndPoppedAsAnswered) {
    struct Row {
        const char* name;
        const char* replies;
        bool pushed;
    };

    const Row rows[] = {
        {"kitty answers first", "\x1b[?0u\x1b[?62;22c", true},
        {"only the attributes answer", "\x1b[?62;22c", false},
        {"kitty answers twice: pushed once", "\x1b[?0u\x1b[?0u\x1b[?62;22c", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        shown();
        send(row.replies);
        EXPECT_FALSE(wait(50));  // replies reach no field
        std::string during = shown();
        EXPECT_EQ(during.find(TERM_KITTY_PUSH) != std::string::npos, row.pushed);
        EXPECT_LE(terminal_count(during, TERM_KITTY_PUSH), 1u) << "the flags pushed again";
        EXPECT_EQ(term_queries_record(TermQuery::Kitty).status,
                  row.pushed ? QueryStatus::Answered : QueryStatus::Settled);
        send("\x1b[?62c");  // the drain's reply
        terminal_console_finish();
        std::string back = shown();
        EXPECT_EQ(back.find(term_give_back_bytes(profile, row.pushed)) != std::string::npos, true);
        EXPECT_EQ(back.find("\x1b[<u") != std::string::npos, row.pushed) << "the kitty pop";
    }
}

// Under a multiplexer that names itself GNU screen the mouse is turned off at once (screen
// holds Esc back while it is on) and stays off when the terminal is taken again.
TEST_F(ConsolePump, MouseOffOnceScreenNamesItself) {
    TearDown();
    profile.multiplexer_query = true;
    SetUp();
    EXPECT_NE(shown().find("\x1b[>c"), std::string::npos) << "not asked";
    send("\x1b[>83;40900;0c\x1b[?1;2c");
    EXPECT_FALSE(wait(50));
    EXPECT_NE(shown().find(TERM_MOUSE_OFF), std::string::npos);
    EXPECT_EQ(term_queries_record(TermQuery::Multiplexer).status, QueryStatus::Answered);
    EXPECT_EQ(std::string(tty.setup_again.data, tty.setup_again.len).find("\x1b[?1000"),
              std::string::npos)
        << "the mouse on again after a stop";
}

// The cursor's colour, once the terminal told its own, is the renderer's to set; a repaint
// (Ctrl-L) sends it again with everything else, as the terminal may have lost it.
TEST_F(ConsolePump, CursorColourSentAgainAfterARepaint) {
    TearDown();
    profile.cursor_query = true;
    SetUp();
    send("\x1b]12;rgb:ffff/ffff/ffff\x07\x1b[?62;22c");
    EXPECT_FALSE(wait(50));
    present();
    EXPECT_NE(shown().find("\x1b]12;rgb:"), std::string::npos) << "the cursor's colour not set";
    send("\x0c");
    EXPECT_TRUE(wait(50));
    EXPECT_EQ(key(), 0x260C);
    present();
    EXPECT_NE(shown().find("\x1b]12;rgb:"), std::string::npos)
        << "the cursor's colour not sent again after the repaint";
}

// Ctrl-C read in front of the set-up's fence reply, in one read: the reply is looked at as it
// arrives, so the end's drain waits for its own fence's reply alone and ends with it, not for
// the set-up's reply, which is already read (it would count the fence's reply as that one and
// wait on). In a child, since Ctrl-C ends the run.
int64_t end_started = 0;

TEST_F(ConsolePump, CtrlCInFrontOfTheFenceReplyDoesNotWaitForIt) {
    shown();
    EXPECT_EXIT(
        {
            end_started = fake_now;
            std::atexit([] {
                std::fprintf(stderr, "waited %lld ms\n",
                             static_cast<long long>(fake_now - end_started));
            });
            replies_after_give_back = "\x1b[?62;22c";  // the fence's reply
            give_back_seen          = term_give_back_bytes(profile, false);
            send("\x03\x1b[?62;22c");
            wait(50);
        },
        ::testing::ExitedWithCode(130), "waited [0-9]{1,3} ms");
}

// A terminal whose replies to the set-up come only after the give-back, and its reply to
// the drain's own query a moment later: the drain takes them all, its own reply last, so
// none is left for the shell to read, and waits no longer than the last reply.
TEST_F(ConsolePump, RepliesHeldUntilAfterTheGiveBack) {
    struct Row {
        const char* name;
        std::string held;  // the replies to the set-up
        std::string late;  // the reply to the drain
    };

    const Row rows[] = {
        {"the attributes reply", "\x1b[?62;22c", "\x1b[?62;22c"},
        {"kitty, style and attributes replies, with mouse reports",
         "\x1b[?0u\x1bP1$r2 q\x1b\\\x1b[<35;1;1M\x1b[?62c", "\x1b[<35;2;1M\x1b[?62c"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        shown();
        EXPECT_FALSE(wait(10));
        replies_after_give_back = row.held;
        late_reply              = row.late;
        give_back_seen          = term_give_back_bytes(profile, false);
        int64_t before          = fake_now;
        terminal_console_finish();
        EXPECT_TRUE(replies_after_give_back.empty()) << "the give-back never reached the terminal";
        EXPECT_TRUE(late_reply.empty()) << "the drain did not wait for its own reply";
        terminal_read();  // anything the terminal still had to say
        char left[64];
        EXPECT_EQ(recv(ends[0], left, sizeof left, MSG_PEEK | MSG_DONTWAIT), -1)
            << "a reply was left for the shell";
        EXPECT_LT(fake_now - before, 150) << "the drain waited past the last reply";
        EXPECT_EQ(term_queries_record(TermQuery::Attributes).status, QueryStatus::Answered);
    }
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
