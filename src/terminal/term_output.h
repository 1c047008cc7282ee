// Output that never blocks the program, and the one wait.
//
// Our own /dev/tty descriptor is non-blocking (descriptors 0-2, which the shell shares, never
// are). Frames go into a buffer that the terminal takes as it can; while part of one is still
// waiting, later screen changes are not rendered but fold into the next frame, which is drawn
// from the screen as it is once the buffer has gone out. A repaint replaces what waits. So the
// buffer never holds much more than one full frame, however long the terminal reads nothing.
//
// The wait watches, in one poll, the terminal's input, the signal self-pipe, the held standard
// error and, while output waits, the terminal's room for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "terminal/term_renderer.h"

// Writes data[0..len) to `fd`, waiting up to `wait_ms` for room each time the descriptor is
// full and taking nothing (0: no wait at all); false when not all of it went out.
// Async-signal-safe.
bool fd_write_bounded(int fd, const char* data, size_t len, int wait_ms);

// Starts output through `renderer` with `caps`; `gone` is called (and must not return) when
// the terminal is gone (EIO, hung up).
void output_start(Renderer& renderer, const TermCaps& caps, void (*gone)());

// Queues `bytes` and writes what the terminal takes now.
void output_send(const std::string& bytes);

// The screen changed to `view`: rendered and queued, or, while output waits, left for the
// frame drawn once it has gone out.
void output_frame(const ScreenView& view);

// Draws everything again, in place of whatever still waits.
void output_repaint();

// Forgets what waits (the terminal is being given back).
void output_drop();

// What the wait saw.
enum WaitEvent : unsigned {
    WAIT_INPUT  = 1,  // the terminal has input (or hung up: the read tells)
    WAIT_SIGNAL = 2,  // a handler wrote to the self-pipe
};

// Waits up to `timeout_ms` (negative: no limit) for input or a signal, meanwhile writing
// output as the terminal takes it and draining the held standard error; the events seen, or
// 0 when the time is up.
unsigned output_wait(int timeout_ms);
