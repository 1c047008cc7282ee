// The bounded write and the clock.
#include "terminal/term_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

// Volatile sig_atomic_t lets a signal handler read or set the flag without tearing.
volatile sig_atomic_t term_output_cut = 0;

namespace {

// Doubles as the on/off switch: below 0 means no trace is open.
std::atomic<int> trace_fd{-1};
std::atomic<int> trace_tty_fd{-1};
std::atomic<int64_t> trace_start_ms{0};

// A line being built on the stack, for the trace: no allocation, no stdio.
struct Line {
    char buf[400];
    size_t len = 0;

    // Characters beyond the buffer's 400 are dropped, so an overlong line is cut short instead of
    // overrunning the stack.
    void add(char c) {
        if (len < sizeof buf) {
            buf[len++] = c;
        }
    }

    void add(const char* s) {
        while (*s != '\0') {
            add(*s++);
        }
    }

    // Digits come out lowest first, so they are stored reversed and then read backwards: 42 with
    // width 7 stores '2', '4', then adds five spaces and "42". Negative values show as 0, and
    // width 0 means no padding.
    void add_number(int64_t v, int width) {
        char digits[24];
        int n      = 0;
        uint64_t u = v < 0 ? 0 : static_cast<uint64_t>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0 && n < 20);
        for (int i = n; i < width; i++) {
            add(' ');
        }
        while (n > 0) {
            add(digits[--n]);
        }
    }

    void add_escaped(char raw) {
        static const char hex[] = "0123456789ABCDEF";
        // Unsigned, so that bytes from 0x80 up give valid indexes into hex: 0xE9 becomes \xE9.
        auto c                  = static_cast<unsigned char>(raw);
        if (c == 0x1B) {
            add("\\e");
        } else if (c == '\\') {
            // Doubled so that a literal backslash can't be mistaken for the start of an escape.
            add("\\\\");
        } else if (c >= 0x20 && c < 0x7F) {
            add(static_cast<char>(c));
        } else {
            add("\\x");
            add(hex[c >> 4]);
            add(hex[c & 0x0F]);
        }
    }

    void start() {
        add_number(term_clock_ms() - trace_start_ms.load(), 7);
        add(' ');
    }

    void write_out() {
        int fd = trace_fd.load();
        add('\n');
        if (fd >= 0) {
            size_t done = 0;
            while (done < len) {
                ssize_t n = write(fd, buf + done, len - done);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    // A failed trace write loses the rest of this line but never holds up the
                    // caller.
                    return;
                }
                done += static_cast<size_t>(n);
            }
        }
    }
};

}  // namespace

bool fd_write_bounded(int fd, const char* data, size_t len, int wait_ms, PollFn wait) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        // Traced before data moves on, and only the n bytes accepted, so a partial write appears
        // as it happened.
        if (n > 0 && fd == trace_tty_fd.load()) {
            term_trace_bytes("out", data, static_cast<size_t>(n));
        }
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN && wait_ms > 0) {
            pollfd p{fd, POLLOUT, 0};
            int r = wait(&p, 1, wait_ms);
            // Room or an interrupted wait leads back to write, with a full wait_ms available
            // again; a timeout (0) falls through to false.
            if (r > 0 || (r < 0 && errno == EINTR)) {
                continue;
            }
        }
        return false;
    }
    return true;
}

int64_t term_clock_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 345678901 ns give 2345.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool term_trace_open(const char* path, int tty_fd) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    trace_start_ms.store(term_clock_ms());
    trace_tty_fd.store(tty_fd);
    // Stored last because it turns tracing on: a handler that sees it finds the start time and
    // terminal descriptor already set.
    trace_fd.store(fd);
    return true;
}

bool term_trace_on() {
    return trace_fd.load() >= 0;
}

void term_trace_bytes(const char* tag, const char* data, size_t len) {
    if (trace_fd.load() < 0) {
        return;
    }
    size_t at = 0;
    // Runs at least once, so an empty buffer still gets a line. 150 bytes make lines of 64, 64 and
    // 22, each labelled with the total, 150.
    do {
        Line line;
        line.start();
        line.add(tag);
        line.add(' ');
        line.add_number(static_cast<int64_t>(len), 0);
        line.add(": ");
        // At most 64 bytes a line (256 characters escaped): the line always has room.
        size_t end = len - at > 64 ? at + 64 : len;
        for (; at < end; at++) {
            line.add_escaped(data[at]);
        }
        line.write_out();
    } while (at < len);
}

void term_trace_text(const char* text) {
    if (trace_fd.load() < 0) {
        return;
    }
    Line line;
    line.start();
    // Added unescaped, unlike traced bytes.
    line.add(text);
    line.write_out();
}
