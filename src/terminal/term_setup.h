// Set-up and give-back: the terminal taken into our modes and given back as it was found.
//
// The give-back writes the prepared bytes, optionally drains late terminal replies, and puts
// the saved modes back. How long it may wait for a terminal that is slow to take its bytes is
// the caller's choice: a normal end waits up to GIVE_BACK_WAIT_MS without progress, a signal,
// Ctrl-C or a hang-up does not wait at all (a stalled terminal must not keep the program).
// Every function here but setup_prepare is async-signal-safe.
#pragma once

#include <termios.h>

#include "terminal/term_profile.h"
#include "terminal/term_tty.h"

// The longest a normal end waits for a terminal that takes none of the give-back.
constexpr int GIVE_BACK_WAIT_MS = 3000;

// Puts `fd` (our own /dev/tty) in place with the modes found, `saved`, and builds the raw
// modes and the byte strings of `profile`; again (after the cursor style reply) to rebuild
// the byte strings.
void setup_prepare(int fd, const termios& saved);
void setup_strings(const TermProfile& profile);

// Whether the program's process group owns the terminal.
bool setup_in_foreground();

// Puts the terminal in raw mode (type-ahead kept); the number of bytes typed ahead.
int setup_take();

// Takes the terminal again after a stop: raw mode and the set-up bytes, without queries.
void setup_take_again();

// Gives the terminal back, once: the prepared bytes (waiting up to `wait_ms` for each part
// the terminal takes), the drain when `drain`, the saved modes.
void setup_give_back(int wait_ms, bool drain);
