// The ground floor of the terminal layer: the signal-safe bounded write, the one monotonic
// clock, and the record through which the console takes its time. It includes nothing of the
// terminal layer, so every other unit may stand on it.
#pragma once

#include <poll.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>

// Milliseconds on the monotonic clock. Async-signal-safe.
int64_t term_clock_ms();

// The blocking wait, as poll(2) has it.
using PollFn = int (*)(pollfd* fds, nfds_t n, int ms);

// Writes data[0..len) to `fd`, waiting (with `wait`) up to `wait_ms` for room each time the
// descriptor is full and taking nothing (0: no wait at all); false when not all of it went
// out. Async-signal-safe when `wait` is.
bool fd_write_bounded(int fd, const char* data, size_t len, int wait_ms, PollFn wait = ::poll);

// The trace (VAROCFG_TRACE): the bytes read from and written to the terminal, with the time
// since the trace began, and what the key decoder made of them, one line each, for reports
// from terminals nobody has tried. Off until term_trace_open.
//
// Opens `path` for the trace: created new, mode 0600, never through a symbolic link; false
// (errno set) when it cannot be. Bytes written to `tty_fd` with fd_write_bounded are traced.
bool term_trace_open(const char* path, int tty_fd);
bool term_trace_on();
// A line "<ms> <tag> <n>: <bytes>", the bytes escaped (\e, \xNN); long ones over several
// lines. Async-signal-safe.
void term_trace_bytes(const char* tag, const char* data, size_t len);
// A line "<ms> <text>". Async-signal-safe.
void term_trace_text(const char* text);

// Whether one of our sequences may have been cut off on the terminal: output was waiting (part
// of it may have gone out) when it was last looked at, or when it was dropped. The give-back,
// and a repaint, then begin with CAN, which abandons it; nowhere else is CAN sent, as some
// terminals draw it as a cell. Set by the output, cleared by the give-back.
extern volatile sig_atomic_t term_output_cut;

// Where the console's pump and the output wait take their time from: the clock and the
// blocking wait. The program uses the real ones; a test puts in a clock it advances itself
// and a poll that advances it instead of sleeping. The give-back uses the same record, so both
// must be async-signal-safe.
struct TermTime {
    int64_t (*clock_ms)() = term_clock_ms;
    PollFn poll           = ::poll;
};
