// Output that never blocks, and the one wait.
#include "terminal/term_output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "terminal/held_stderr.h"
#include "terminal/term_signals.h"
#include "terminal/term_tty.h"

namespace {

struct Output {
    Renderer* renderer   = nullptr;
    const TermCaps* caps = nullptr;
    void (*gone)()       = nullptr;
    std::string pending;  // bytes the terminal has not taken yet
    size_t sent    = 0;   // of them, already written
    bool frame_due = false;
    std::string frame;  // scratch for rendering
};

Output output;

int64_t clock_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes what the terminal takes now, without waiting.
void write_pending() {
    while (output.sent < output.pending.size()) {
        ssize_t n =
            write(tty.fd, output.pending.data() + output.sent, output.pending.size() - output.sent);
        if (n > 0) {
            output.sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        output.gone();
    }
    output.pending.clear();
    output.sent = 0;
}

bool waiting() {
    return !output.pending.empty();
}

// Once the buffer is out, the frame left for then.
void frame_if_due() {
    if (!waiting() && output.frame_due && tty.taken != 0) {
        output.frame_due = false;
        output_frame(pc_screen_view());
    }
}

}  // namespace

bool fd_write_bounded(int fd, const char* data, size_t len, int wait_ms) {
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
            int r = poll(&p, 1, wait_ms);
            if (r > 0 || (r < 0 && errno == EINTR)) {
                continue;
            }
        }
        return false;
    }
    return true;
}

void output_start(Renderer& renderer, const TermCaps& caps, void (*gone)()) {
    output.renderer = &renderer;
    output.caps     = &caps;
    output.gone     = gone;
    output.pending.clear();
    output.sent      = 0;
    output.frame_due = false;
}

void output_send(const std::string& bytes) {
    output.pending += bytes;
    write_pending();
}

void output_frame(const ScreenView& view) {
    if (waiting()) {
        output.frame_due = true;
        return;
    }
    output.frame.clear();
    render_flush(*output.renderer, *output.caps, view, output.frame);
    if (!output.frame.empty()) {
        output_send(output.frame);
    }
}

void output_repaint() {
    // CAN ends whatever sequence the dropped bytes were cut off in.
    output_drop();
    output.frame.assign(1, '\x18');
    render_repaint(*output.renderer, *output.caps, output.frame);
    output_send(output.frame);
}

void output_drop() {
    output.pending.clear();
    output.sent      = 0;
    output.frame_due = false;
}

unsigned output_wait(int timeout_ms) {
    int64_t until = timeout_ms < 0 ? -1 : clock_ms() + timeout_ms;
    for (;;) {
        frame_if_due();
        int left = -1;
        if (until >= 0) {
            left = static_cast<int>(std::max<int64_t>(until - clock_ms(), 0));
        }
        short out     = waiting() ? POLLOUT : 0;
        pollfd fds[4] = {{tty.fd, static_cast<short>(POLLIN | out), 0},
                         {tty.wake[0], POLLIN, 0},
                         {stderr_held_fd(), POLLIN, 0},
                         {term_signals_reserved_fd(), POLLIN, 0}};
        int n         = poll(fds, 4, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            output.gone();
        }
        if (n == 0) {
            return 0;
        }
        if ((fds[2].revents & (POLLIN | POLLHUP)) != 0) {
            stderr_drain();
        }
        if ((fds[3].revents & POLLIN) != 0) {
            term_signals_read_reserved();  // ends the program when a signal is read
        }
        if ((fds[0].revents & POLLOUT) != 0) {
            write_pending();
        }
        unsigned events = 0;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            events |= WAIT_INPUT;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            events |= WAIT_SIGNAL;
        }
        if (events != 0) {
            return events;
        }
    }
}
