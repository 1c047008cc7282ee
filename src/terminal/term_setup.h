// Set-up and give-back: the terminal taken into our modes and given back as it was found.
// These are the mechanics only; which of them runs when is decided by the terminal's state
// owner (term_state), which knows whether the terminal is taken and which queries it
// answered.
//
// The give-back writes the prepared bytes, optionally drains late terminal replies, and puts
// the saved modes back, in two steps (send, then drain) so that other work fits between. How
// long it may wait for a terminal that is slow to take its bytes is the caller's choice: a
// normal end waits up to GIVE_BACK_WAIT_MS without progress, a signal, Ctrl-C or a hang-up
// does not wait at all (a stalled terminal must not keep the program).
// Every function here but setup_prepare and setup_strings is async-signal-safe.
#pragma once

#include <termios.h>

#include <cstdint>

#include "terminal/term_profile.h"
#include "terminal/term_queries.h"
#include "terminal/term_tty.h"

// The longest a normal end waits for a terminal that takes none of the give-back.
constexpr int GIVE_BACK_WAIT_MS = 3000;

// Puts `fd` (our own /dev/tty) in place with the modes found, `saved`, and the time its waits
// take (the console's), and builds the raw modes; setup_strings builds the byte strings of
// `profile`, again after the cursor style reply.
void setup_prepare(int fd, const termios& saved, const TermTime& time = TermTime{});
void setup_strings(const TermProfile& profile);

// Whether the program's process group owns the terminal (`fd`, or ours): the terminal's
// foreground group, which tcgetpgrp tells a background process too, without a signal.
bool setup_in_foreground();
bool setup_in_foreground(int fd);

// Whether the program's process group is orphaned, as far as its line of parents tells: no
// parent in another group of the same session, so no shell can continue it once stopped
// (and the kernel discards the terminal's stop signals for it).
bool setup_group_orphaned();

// Stops the whole process group, as the terminal stops a background job that touches it:
// with SIGTTOU when `by_ttou` (it has its default action), else with SIGSTOP. Returns once
// continued.
void setup_stop_group(bool by_ttou);

// Puts the terminal in raw mode (type-ahead kept), calling `now_taken` as soon as the modes
// are set, so that a signal from then on gives them back; the number of bytes typed ahead.
int setup_take(void (*now_taken)());

// Takes the terminal again after a stop: raw mode and the set-up bytes, without queries;
// the kitty flags pushed again when `kitty`.
void setup_take_again(bool kitty);

// A give-back in its two steps: what the send step put out, and what the drain saw. The
// drain's deadline is set when its fence goes out, so that work done between the two steps
// (a file synced, say) overlaps the terminal's round trip.
struct GiveBack {
    bool whole = false;  // the prepared bytes went out whole
    // What the drain waits for (plan.wanted 0: no drain); its deadline moves once the
    // set-up's reply, read by the drain, measures the link.
    DrainPlan plan;
    int64_t sent_ms  = 0;  // when the fence went out
    int replies      = 0;  // fence replies the drain read
    int64_t reply_ms = 0;  // when the last wanted reply came (0: it did not)
};

// The send step: the prepared bytes (those that pop the kitty flags when `kitty`), waiting up
// to `wait_ms` for each part the terminal takes; when they went out whole and `drain.wanted`
// > 0, the fence, whose drain may last until the plan's deadline (and at least
// TERM_DRAIN_LEAST_MS).
GiveBack setup_give_back_send(bool kitty, int wait_ms, const DrainPlan& drain);

// The drain step: late replies read and dropped until `g.plan.wanted` fence replies came or
// its time is up (at once when the fence's reply arrives; what arrived by then is read even
// when that time had already passed, work having run between the steps), then the saved
// modes put back.
void setup_give_back_drain(GiveBack& g);
