// The bounded write and the clock.
#include "terminal/term_io.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

bool fd_write_bounded(int fd, const char* data, size_t len, int wait_ms, PollFn wait) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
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
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
