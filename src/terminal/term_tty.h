// The terminal as the give-back sees it: our descriptor, the modes, the prepared byte
// strings, all in static storage and prepared on the main path, so that a signal handler uses
// only async-signal-safe calls on them. The byte strings change only with every signal
// blocked. What state the terminal is in is not kept here but in term_state.
#pragma once

#include <termios.h>

#include <cstddef>

#include "terminal/term_io.h"

// A byte string a handler may write.
struct TtyBytes {
    const char* data = nullptr;
    size_t len       = 0;
};

struct Tty {
    int fd = -1;           // our own /dev/tty, non-blocking
    termios saved{};       // the terminal's modes as we found them
    termios raw{};         // ours
    TtyBytes setup_again;  // take-over after a stop: no queries
    TtyBytes give_back;
    TtyBytes give_back_kitty;  // the same with the kitty flags popped first
    TermTime time;             // the clock and the wait of the give-back and the drain
};

extern Tty tty;
