// The terminal as signal handlers see it: descriptors, modes, the prepared byte strings and a
// few flags, all in static storage and prepared on the main path, so that a handler uses only
// async-signal-safe calls on them. The byte strings change only with every signal blocked.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>

// A byte string a handler may write.
struct TtyBytes {
    const char* data = nullptr;
    size_t len       = 0;
};

struct Tty {
    int fd      = -1;        // our own /dev/tty, non-blocking
    int wake[2] = {-1, -1};  // self-pipe: handlers write, the wait watches
    termios saved{};         // the terminal's modes as we found them
    termios raw{};           // ours
    TtyBytes setup_again;    // take-over after a stop: no queries
    TtyBytes give_back;
    TtyBytes give_back_kitty;                // the same with the kitty flags popped first
    volatile sig_atomic_t active       = 0;  // started and not finished
    volatile sig_atomic_t taken        = 0;  // the terminal is in our modes
    volatile sig_atomic_t kitty        = 0;  // kitty flags pushed
    volatile sig_atomic_t unanswered   = 0;  // the set-up's attributes query awaits its reply
    volatile sig_atomic_t want_repaint = 0;
    volatile sig_atomic_t want_resize  = 0;
};

extern Tty tty;
