// Standard error held in memory while the screen is taken.
#include "terminal/held_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "terminal/term_io.h"

namespace {

// What handlers may touch: descriptors and the buffer, in static storage.
struct Held {
    int saved  = -1;  // the real standard error, to put back
    int writer = -1;  // the same terminal opened anew, non-blocking; -1: write to `saved`
    int pipe   = -1;  // read end
    char data[HELD_STDERR_MAX];
    size_t len     = 0;
    size_t dropped = 0;
};

Held held;

// Reads the pipe empty into the buffer, counting what does not fit.
void drain_pipe() {
    for (;;) {
        char scratch[4096];
        size_t room = HELD_STDERR_MAX - held.len;
        char* into  = room > 0 ? held.data + held.len : scratch;
        size_t size = room > 0 ? room : sizeof scratch;
        ssize_t n   = read(held.pipe, into, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        if (room > 0) {
            held.len += static_cast<size_t>(n);
        } else {
            held.dropped += static_cast<size_t>(n);
        }
    }
}

// "varocfg: N more bytes of standard error were dropped\n" into `out`; its length.
size_t dropped_line(char* out, size_t dropped) {
    static const char head[] = "varocfg: ";
    static const char tail[] = " more bytes of standard error were dropped\n";
    size_t n                 = 0;
    for (const char* p = head; *p != '\0'; p++) {
        out[n++] = *p;
    }
    char digits[24];
    size_t d = 0;
    do {
        digits[d++] = static_cast<char>('0' + dropped % 10);
        dropped /= 10;
    } while (dropped > 0);
    while (d > 0) {
        out[n++] = digits[--d];
    }
    for (const char* p = tail; *p != '\0'; p++) {
        out[n++] = *p;
    }
    return n;
}

}  // namespace

void stderr_hold() {
    if (held.saved >= 0 || isatty(STDERR_FILENO) == 0) {
        return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // standard error stays where it is
    }
    // Room for bursts between two waits; the write end is non-blocking, so a burst larger
    // still loses its tail rather than stopping the program that writes it.
    fcntl(ends[1], F_SETPIPE_SZ, 1024 * 1024);
    held.saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (held.saved < 0) {
        close(ends[0]);
        close(ends[1]);
        return;
    }
    // The terminal of standard error opened anew, so that this description alone is
    // non-blocking and the shell's stays as it is.
    held.writer  = open("/proc/self/fd/2", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    held.pipe    = ends[0];
    held.len     = 0;
    held.dropped = 0;
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
}

int stderr_held_fd() {
    return held.pipe;
}

void stderr_drain() {
    if (held.pipe >= 0) {
        drain_pipe();
    }
}

void stderr_release(int wait_ms) {
    if (held.saved < 0) {
        return;
    }
    drain_pipe();
    dup2(held.saved, STDERR_FILENO);
    close(held.saved);
    held.saved = -1;
    close(held.pipe);
    held.pipe = -1;
    int out   = held.writer >= 0 ? held.writer : STDERR_FILENO;
    bool ok   = fd_write_bounded(out, held.data, held.len, wait_ms);
    if (ok && held.dropped > 0) {
        char line[96];
        fd_write_bounded(out, line, dropped_line(line, held.dropped), wait_ms);
    }
    if (held.writer >= 0) {
        close(held.writer);
        held.writer = -1;
    }
    held.len     = 0;
    held.dropped = 0;
}
