// Output that never blocks, and the one wait.
#include "terminal/term_output.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Queues bytes for the terminal and writes them as it takes them, sleeping only in output_wait.
// output_send appends to `pending` and writes what fits; the rest goes out when output_wait sees
// the descriptor writable. A frame pushed meanwhile is kept as a view and rendered once the buffer
// is empty, so a slow terminal skips to the newest screen. Everything works on the one `output`
// record, which output_start must fill before a frame is rendered or a byte is sent.
struct Output {
    Renderer* renderer   = nullptr;
    const TermCaps* caps = nullptr;
    int fd               = -1;
    void (*gone)()       = nullptr;
    std::string pending;  // bytes the terminal has not taken yet
    size_t sent    = 0;   // of them, already written
    bool frame_due = false;
    ScreenView view{};  // the last screen pushed, for the frame due
    std::string frame;  // scratch for rendering
};

Output output;

// Writes what the terminal takes now, without waiting. While any of it waits, a sequence of
// ours may be cut off on the terminal (term_output_cut).
void write_pending() {
    if (!output.pending.empty()) {
        term_output_cut = 1;
    }
    while (output.sent < output.pending.size()) {
        ssize_t n = write(output.fd, output.pending.data() + output.sent,
                          output.pending.size() - output.sent);
        if (n > 0) {
            term_trace_bytes("out", output.pending.data() + output.sent, static_cast<size_t>(n));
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
    output.sent     = 0;
    term_output_cut = 0;
}

bool waiting() {
    return !output.pending.empty();
}

// Once the buffer is out, the frame kept for then.
void frame_if_due(const WaitSources& sources) {
    // When drawing isn't allowed, the frame stays due and is tried again on the next pass of
    // output_wait.
    if (!waiting() && output.frame_due && sources.may_draw != nullptr && sources.may_draw()) {
        output.frame_due = false;
        output_frame(output.view);
    }
}

}  // namespace

void output_start(Renderer& renderer, const TermCaps& caps, int fd, void (*gone)()) {
    output.renderer = &renderer;
    output.caps     = &caps;
    output.fd       = fd;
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
    // Rendering waits for an empty buffer; a later view overwrites the kept one.
    if (waiting()) {
        output.view      = view;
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
    // CAN ends whatever sequence the dropped bytes were cut off in (none is where nothing
    // waited).
    output_drop();
    output.frame.clear();
    if (term_output_cut != 0) {
        output.frame.assign(1, '\x18');
    }
    render_repaint(*output.renderer, *output.caps, output.frame);
    output_send(output.frame);
}

void output_drop() {
    // term_output_cut stays as it is: set, the dropped bytes may have been cut off.
    output.pending.clear();
    output.sent      = 0;
    output.frame_due = false;
}

size_t output_pending() {
    return output.pending.size() - output.sent;
}

unsigned output_wait(const WaitSources& sources, const TermTime& time, int timeout_ms) {
    // The deadline is fixed once, so passes that end without an event don't lengthen the wait:
    // with a clock of 1000 and a timeout of 50, waking at 1030 leaves 20. A negative timeout waits
    // without limit.
    int64_t until = timeout_ms < 0 ? -1 : time.clock_ms() + timeout_ms;
    for (;;) {
        frame_if_due(sources);
        int left = -1;
        if (until >= 0) {
            // Clamped at 0 because poll takes a negative timeout as endless.
            left = static_cast<int>(std::max<int64_t>(until - time.clock_ms(), 0));
        }
        // POLLOUT is asked for only with bytes queued; an idle terminal is nearly always writable
        // and would wake poll at once, over and over.
        short out     = waiting() ? POLLOUT : 0;
        pollfd fds[4] = {{output.fd, static_cast<short>(POLLIN | out), 0},
                         {sources.wake, POLLIN, 0},
                         {sources.watch[0].fd, POLLIN, 0},
                         {sources.watch[1].fd, POLLIN, 0}};
        int n         = time.poll(fds, 4, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            output.gone();
        }
        if (n == 0) {
            return 0;
        }
        // Watched descriptors are served here and don't end the wait by themselves.
        for (int i = 0; i < 2; i++) {
            if ((fds[2 + i].revents & (POLLIN | POLLHUP)) != 0 && sources.watch[i].ready) {
                sources.watch[i].ready();
            }
        }
        if ((fds[0].revents & POLLOUT) != 0) {
            write_pending();
        }
        unsigned events = 0;
        // Hangups and errors count as input, so a lost terminal ends the wait instead of spinning
        // this loop.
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
