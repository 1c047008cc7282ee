// The set-up's mechanics on one end of a socket pair: the raw modes built from the modes
// found, the give-back's bytes (with and without the kitty pop), the drain counting the
// attributes replies, and a terminal that takes nothing.
#include "terminal/term_setup.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/socket_pair.h"

namespace {

// Both steps of a give-back: the prepared bytes and, when `wanted` > 0, the fence; then
// `meanwhile(arg)` if given; then the drain and the saved modes.
GiveBack give_back(bool kitty, int wanted, void (*meanwhile)(void*) = nullptr,
                   void* arg = nullptr) {
    DrainPlan plan;
    plan.wanted = wanted;
    GiveBack g  = setup_give_back_send(kitty, 0, plan);
    if (meanwhile != nullptr) {
        meanwhile(arg);
    }
    setup_give_back_drain(g);
    return g;
}

class TermSetup : public ::testing::Test {
   protected:
    SocketPair pair;
    int* const ends     = pair.ends;
    TermProfile profile = term_profile_defaults(true);

    void SetUp() override {
        ASSERT_TRUE(pair.open());
        termios found{};
        found.c_iflag = ICRNL | IXON | BRKINT | IUTF8;
        found.c_oflag = OPOST | ONLCR;
        found.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE;
        found.c_cflag = CS7 | PARENB | CREAD;
        setup_prepare(ends[0], found);
        setup_strings(profile);
    }

    void TearDown() override {
        pair.close();
    }

    std::string shown() {
        return pair.taken();
    }
};

TEST_F(TermSetup, RawModesFromTheModesFound) {
    EXPECT_EQ(tty.raw.c_iflag & (ICRNL | IXON | BRKINT), 0u);
    EXPECT_NE(tty.raw.c_iflag & IUTF8, 0u) << "a flag raw mode does not touch was lost";
    EXPECT_EQ(tty.raw.c_oflag & OPOST, 0u);
    EXPECT_NE(tty.raw.c_oflag & ONLCR, 0u);
    EXPECT_EQ(tty.raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_NE(tty.raw.c_lflag & ECHOE, 0u);
    EXPECT_EQ(tty.raw.c_cflag & (CSIZE | PARENB), CS8);
    EXPECT_EQ(tty.raw.c_cc[VMIN], 1);
    EXPECT_EQ(tty.raw.c_cc[VTIME], 0);
    EXPECT_EQ(tty.saved.c_lflag & ICANON, unsigned{ICANON}) << "the modes found are kept";
}

TEST_F(TermSetup, GiveBackBytesAndDrain) {
    struct Row {
        const char* name;
        bool kitty;
        int wanted;           // attributes replies the drain waits for
        const char* replies;  // what the terminal sent
        int read;             // replies the drain reports
    };

    const Row rows[] = {
        {"no drain", false, 0, "", 0},
        {"one reply wanted and there", false, 1, "\x1b[?62;22c", 1},
        {"two wanted, both there among other bytes", true, 2,
         "\x1b[<0;1;1M\x1b[?1c\x1b]11;rgb:0/0/0\x07\x1b[?62c", 2},
        {"two wanted, a reply cut by a mouse report counts once", false, 2,
         "\x1b[?6\x1b[<0;1;1Mc\x1b[?1c", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown();
        std::string r = row.replies;
        ASSERT_EQ(write(ends[1], r.data(), r.size()), static_cast<ssize_t>(r.size()));
        GiveBack g = give_back(row.kitty, row.wanted);
        EXPECT_TRUE(g.whole);
        EXPECT_EQ(g.replies, row.read);
        std::string out      = shown();
        std::string expected = term_give_back_bytes(profile, row.kitty);
        if (row.wanted > 0) {
            expected += "\x1b[c";
        }
        EXPECT_EQ(out, expected);
        char buf[256];
        while (read(ends[0], buf, sizeof buf) > 0) {
        }
    }
}

// Work run between the two steps that takes longer than the drain may wait: the reply the
// terminal sent meanwhile is still read, not left for the shell.
int64_t work_now = 0;

int64_t work_clock() {
    return work_now;
}

TEST_F(TermSetup, DrainReadsWhatCameWhileWorkRanPastItsTime) {
    setup_prepare(ends[0], tty.saved, TermTime{work_clock, ::poll});
    int terminal = ends[1];
    GiveBack g   = give_back(
          false, 1,
          [](void* arg) {
            const char reply[] = "\x1b[?1c";
            EXPECT_EQ(write(*static_cast<int*>(arg), reply, sizeof reply - 1),
                        static_cast<ssize_t>(sizeof reply - 1));
            work_now += 10 * TERM_DRAIN_LEAST_MS;
        },
          &terminal);
    EXPECT_EQ(g.replies, 1);
    char c;
    EXPECT_EQ(read(ends[0], &c, 1), -1) << "the reply was left for the shell";
}

// A terminal that takes nothing: the give-back reports it did not go out whole, and does not
// drain (there is no point asking a terminal that reads nothing).
TEST_F(TermSetup, TerminalThatTakesNothing) {
    std::string fill(1 << 16, 'f');
    while (write(ends[0], fill.data(), fill.size()) > 0) {
    }
    GiveBack g = give_back(false, 2);
    EXPECT_FALSE(g.whole);
    EXPECT_EQ(g.replies, 0);
}

}  // namespace
