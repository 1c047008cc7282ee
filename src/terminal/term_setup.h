// Set-up and give-back: the terminal taken into our modes and given back as it was found.
// These are the mechanics only; which of them runs when is decided by the terminal's state
// owner (term_state), which knows whether the terminal is taken and which queries it
// answered.
//
// The give-back writes the prepared bytes, optionally drains late terminal replies, and puts
// the saved modes back. How long it may wait for a terminal that is slow to take its bytes is
// the caller's choice: a normal end waits up to GIVE_BACK_WAIT_MS without progress, a signal,
// Ctrl-C or a hang-up does not wait at all (a stalled terminal must not keep the program).
// Every function here but setup_prepare and setup_strings is async-signal-safe.
#pragma once

#include <termios.h>

#include "terminal/term_profile.h"
#include "terminal/term_tty.h"

// The longest a normal end waits for a terminal that takes none of the give-back.
constexpr int GIVE_BACK_WAIT_MS = 3000;

// Puts `fd` (our own /dev/tty) in place with the modes found, `saved`, and the time its waits
// take (the console's), and builds the raw modes; setup_strings builds the byte strings of
// `profile`, again after the cursor style reply.
void setup_prepare(int fd, const termios& saved, const TermTime& time = TermTime{});
void setup_strings(const TermProfile& profile);

// Whether the program's process group owns the terminal.
bool setup_in_foreground();

// Puts the terminal in raw mode (type-ahead kept), calling `now_taken` as soon as the modes
// are set, so that a signal from then on gives them back; the number of bytes typed ahead.
int setup_take(void (*now_taken)());

// Takes the terminal again after a stop: raw mode and the set-up bytes, without queries;
// the kitty flags pushed again when `kitty`.
void setup_take_again(bool kitty);

// What a give-back saw: whether its bytes went out whole, and how many device attributes
// replies the drain read.
struct GiveBack {
    bool whole  = false;
    int replies = 0;
};

// Gives the terminal back: the prepared bytes (those that pop the kitty flags when `kitty`),
// waiting up to `wait_ms` for each part the terminal takes; when they went out whole and
// `drain_replies` > 0, the device attributes query, then `meanwhile(arg)` if given (it runs
// in any case, while the terminal answers), then a drain of late replies until that many
// device attributes replies (or its time is up); then the saved modes.
GiveBack setup_give_back(bool kitty, int wait_ms, int drain_replies,
                         void (*meanwhile)(void*) = nullptr, void* arg = nullptr);
