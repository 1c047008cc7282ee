// The ground floor: the bounded write on a descriptor that fills, and the clock.
#include "terminal/term_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// A non-blocking pipe that nobody reads: the bounded write takes what fits and reports the
// rest, without waiting when told not to.
TEST(TermIo, BoundedWriteOnAFullPipe) {
    struct Row {
        const char* name;
        size_t len;
        bool whole;
    };

    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    int size = fcntl(ends[1], F_GETPIPE_SZ);
    ASSERT_GT(size, 0);
    const Row rows[] = {
        {"nothing", 0, true},
        {"one byte", 1, true},
        {"what fits exactly", static_cast<size_t>(size) - 1, true},
        {"one byte more than fits", 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes(row.len, 'x');
        EXPECT_EQ(fd_write_bounded(ends[1], bytes.data(), bytes.size(), 0), row.whole);
    }
    // A reader drains it: what is written now goes out whole again.
    char buf[4096];
    while (read(ends[0], buf, sizeof buf) > 0) {
    }
    EXPECT_TRUE(fd_write_bounded(ends[1], "abc", 3, 0));
    EXPECT_EQ(read(ends[0], buf, sizeof buf), 3);
    close(ends[0]);
    close(ends[1]);
}

TEST(TermIo, WriteToAClosedReaderFails) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    close(ends[0]);
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(fd_write_bounded(ends[1], "abc", 3, 100));
    signal(SIGPIPE, SIG_DFL);
    close(ends[1]);
}

TEST(TermIo, ClockIsMonotonic) {
    int64_t a = term_clock_ms();
    int64_t b = term_clock_ms();
    EXPECT_GE(b, a);
    TermTime time;
    EXPECT_EQ(time.clock_ms, &term_clock_ms);
}

}  // namespace
