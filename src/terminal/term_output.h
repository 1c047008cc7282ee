// Output that never blocks the program, and the one wait.
//
// Our own /dev/tty descriptor is non-blocking (descriptors 0-2, which the shell shares, never
// are). Frames go into a buffer that the terminal takes as it can; while part of one is still
// waiting, later screen changes are not rendered but fold into the next frame, which is drawn
// from the last screen pushed (output_frame) once the buffer has gone out. A repaint replaces
// what waits. So the buffer never holds much more than one full frame, however long the
// terminal reads nothing.
//
// The wait watches, in one poll, the terminal's input, the signal self-pipe, and whatever
// other descriptors its caller hands it from the units that own them (held standard error,
// the reserved signals), each with the function that reads it; and, while output waits, the
// terminal's room for it. Its clock and its poll come from the caller's TermTime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "terminal/term_io.h"
#include "terminal/term_renderer.h"

// Starts output on `fd` through `renderer` with `caps`; `gone` is called (and must not
// return) when the terminal is gone (EIO, hung up).
void output_start(Renderer& renderer, const TermCaps& caps, int fd, void (*gone)());

// Queues `bytes` and writes what the terminal takes now.
void output_send(const std::string& bytes);

// The screen changed to `view`: rendered and queued, or, while output waits, kept for the
// frame drawn once it has gone out.
void output_frame(const ScreenView& view);

// Draws everything again, in place of whatever still waits.
void output_repaint();

// Forgets what waits (the terminal is being given back).
void output_drop();

// Bytes queued and not yet taken by the terminal.
size_t output_pending();

// What the wait saw.
enum WaitEvent : unsigned {
    WAIT_INPUT  = 1,  // the terminal has input (or hung up: the read tells)
    WAIT_SIGNAL = 2,  // a handler wrote to the self-pipe
};

// A descriptor the wait watches for its owner, and the owner's function that reads it when
// it is ready (it may end the program).
struct WaitWatch {
    int fd          = -1;
    void (*ready)() = nullptr;
};

// What the wait watches beside the terminal.
struct WaitSources {
    int wake = -1;                 // the signal self-pipe: WAIT_SIGNAL
    WaitWatch watch[2];            // read in the wait, which goes on waiting
    bool (*may_draw)() = nullptr;  // whether a kept frame may go out now (the terminal is taken)
};

// Waits up to `timeout_ms` (negative: no limit) on `time`'s clock for input or a signal,
// meanwhile writing output as the terminal takes it and reading the watched descriptors; the
// events seen, or 0 when the time is up.
unsigned output_wait(const WaitSources& sources, const TermTime& time, int timeout_ms);
