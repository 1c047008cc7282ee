// Held standard error, in-process: descriptor 2 is put on a pseudo-terminal of the test's own
// for the duration of each case, so the unit holds it as it would the real terminal; what is
// released is read back from the pty's other side by a reader thread.
#include "terminal/held_stderr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

class HeldStderr : public ::testing::Test {
   protected:
    int master = -1;
    int slave  = -1;
    int real2  = -1;

    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);  // bytes as written, no CR added
        tcsetattr(slave, TCSANOW, &t);
        real2 = dup(2);
        dup2(slave, 2);
    }

    void TearDown() override {
        stderr_release(0);
        dup2(real2, 2);
        close(real2);
        close(slave);
        close(master);
    }

    // Writes `n` bytes to standard error, draining the pipe as the wait would.
    void write_stderr(size_t n) {
        std::string chunk(4096, 'e');
        while (n > 0) {
            size_t part = std::min(n, chunk.size());
            ASSERT_EQ(write(2, chunk.data(), part), static_cast<ssize_t>(part));
            stderr_drain();
            n -= part;
        }
    }

    // Releases with a reader on the pty's other side, which reads until `expected` bytes
    // came (a safety bound of seconds only for a failing case); what reached the terminal,
    // with anything more that was there.
    std::string release(size_t expected) {
        std::string got;
        std::thread reader([&] {
            char buf[8192];
            while (got.size() < expected) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 5000) <= 0) {
                    return;
                }
                ssize_t k = read(master, buf, sizeof buf);
                if (k <= 0) {
                    return;
                }
                got.append(buf, static_cast<size_t>(k));
            }
        });
        stderr_release(5000);
        reader.join();
        int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        char buf[256];
        ssize_t k;
        while ((k = read(master, buf, sizeof buf)) > 0) {
            got.append(buf, static_cast<size_t>(k));
        }
        fcntl(master, F_SETFL, flags);
        return got;
    }
};

TEST_F(HeldStderr, KeepsTheFirst64KiBAndCountsTheRest) {
    struct Row {
        const char* name;
        size_t written;
    };

    const Row rows[] = {
        {"nothing", 0},
        {"one byte", 1},
        {"one byte short of the cap", HELD_STDERR_MAX - 1},
        {"the cap exactly", HELD_STDERR_MAX},
        {"one byte past the cap", HELD_STDERR_MAX + 1},
        {"three times the cap", 3 * HELD_STDERR_MAX + 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stderr_hold();
        ASSERT_GE(stderr_held_fd(), 0) << "a terminal on descriptor 2 is not held";
        write_stderr(row.written);
        size_t kept = std::min(row.written, HELD_STDERR_MAX);
        std::string expected(kept, 'e');
        if (row.written > HELD_STDERR_MAX) {
            expected += "varocfg: " + std::to_string(row.written - HELD_STDERR_MAX) +
                        " more bytes of standard error were dropped\n";
        }
        std::string shown = release(expected.size());
        EXPECT_EQ(stderr_held_fd(), -1);
        EXPECT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected)
            << "ends with: " << shown.substr(shown.size() - std::min<size_t>(80, shown.size()));
        // Standard error is the terminal again.
        ASSERT_EQ(write(2, "after", 5), 5);
        char buf[16];
        EXPECT_EQ(read(master, buf, sizeof buf), 5);
    }
}

TEST_F(HeldStderr, NotATerminalIsLeftAlone) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
    stderr_hold();
    EXPECT_EQ(stderr_held_fd(), -1);
    stderr_release(0);  // nothing held: nothing done
    EXPECT_EQ(isatty(2), 0);
}

TEST_F(HeldStderr, ReleaseIsOnceOnly) {
    stderr_hold();
    write_stderr(10);
    EXPECT_EQ(release(10).size(), 10u);
    EXPECT_EQ(release(0), "");
}

}  // namespace
