// The owner of the terminal's state: one state machine, with the queries as its data, and the
// one order in which every way out gives the terminal back.
//
// Phases:
//   NotStarted    nothing touched yet;
//   Taken         the terminal is in our modes (start, or taken again after a stop);
//   Suspended     started, but given back for a stop (or not yet taken at start): the
//                 terminal is the shell's until a continue in the foreground takes it again;
//   GiveBackSent  a give-back is under way: its bytes are going out and late replies are
//                 being drained, the saved modes not yet put back;
//   GivenBack     given back for good; the end that follows puts the handlers and standard
//                 error back, and gives nothing back a second time.
// Transitions are made here only, by the console on the main path and by the signal
// handlers (which live here too); each is one atomic step, so a handler that interrupts the
// main path, or SIGCONT that interrupts another handler, sees a phase that is whole. Taking
// and giving back happen only from the phase that allows them: a terminal is never taken
// twice over, nor given back twice, nor taken again once an end has begun.
//
// The terminal's questions and their records are term_queries'; the give-back reads them to
// know whether the kitty flags were pushed and what its drain waits for.
//
// Everything here but term_state_start, term_state_give_back_during and term_state_finish is
// async-signal-safe.
#pragma once

#include <cstdint>
#include <exception>

#include "terminal/term_io.h"
#include "terminal/term_queries.h"

enum class TermPhase : int {
    NotStarted,
    Taken,
    Suspended,
    GiveBackSent,
    GivenBack
};

// What the handlers leave for the main path, taken by term_state_take_requests.
enum TermRequest : unsigned {
    REQUEST_REPAINT = 1,  // taken again after a stop: draw everything
    REQUEST_RESIZE  = 2,  // SIGWINCH: learn the size, then draw everything
};

TermPhase term_phase();
bool term_state_taken();    // Taken
bool term_state_started();  // Taken, Suspended or GiveBackSent

// Puts the signal handlers and `on_terminate` (std::terminate's) in place and marks the
// terminal started: from here on every way out gives it back.
// Every time is on tty.time's clock.
void term_state_start(std::terminate_handler on_terminate);

// Takes the terminal into our modes (type-ahead kept); the number of bytes typed ahead.
int term_state_take();

// Holds the program stopped until its process group is the foreground group of the terminal
// `fd`: in the background the whole group is stopped (SIGTTOU where it has its default
// action, else SIGSTOP), as the shell expects of a job, and checked again once continued;
// never a poll. False when the group is in the background and orphaned, so that nothing
// would ever continue it.
bool term_state_wait_foreground(int fd);

// On the main path: Suspended (given back for a stop, continued in the background) -> held
// until in the foreground, then Taken again with a repaint asked for. False when that can
// never be (term_state_wait_foreground).
bool term_state_resume();

// Ctrl-Z: the terminal given back (its replies drained), then the whole process group stopped
// with SIGTSTP, as the terminal's own suspend character does, so that a shell running the
// program under a wrapper sees the job stopped. Nothing when SIGTSTP was ignored (or blocked)
// at start. In an orphaned group the kernel discards the stop, and the terminal is taken
// again at once.
void term_state_suspend_job();

// The requests the handlers left, cleared as they are taken.
unsigned term_state_take_requests();

// The normal end, safe to call more than once, in this order with every signal blocked: the
// output waiting is forgotten, the terminal given back (waiting up to `wait_ms` for a
// terminal that takes nothing, then the drain of late replies), standard error put back and
// what it held written out, the signal dispositions and the terminate handler put back;
// then the mask, and last the reserved signals unblocked, so that one that arrived meanwhile
// ends the program now, the terminal already given back.
void term_state_finish(int wait_ms);

// The give-back of the normal end with `work(arg)` run while the terminal answers, with every
// signal blocked: the output waiting is forgotten, the give-back bytes and the device
// attributes query sent, then `work`, then the drain of late replies and the saved modes; the
// terminal is GivenBack. `work` runs exactly once, at once when the terminal is not taken.
// A signal that ends the program afterwards, and term_state_finish, give nothing back again
// and drain nothing; term_state_finish still does the rest of the end.
void term_state_give_back_during(int wait_ms, void (*work)(void*), void* arg);

// The end by a reserved signal read from the wait: as by any ending signal, the terminal
// given back without waiting, then the signal raised again at its default action.
[[noreturn]] void term_state_end_by_reserved(int sig);

// Back to NotStarted with no query sent and no end begun, the handlers put back if they were
// in place, for tests that drive the state alone.
void term_state_reset();
