// The terminal console's signal dispositions, put in place from the table of signals
// (platform/signals.h) with the handlers the terminal's state owner gives for each class
// (term_state.cpp holds them and says what each does):
//   Ending, ProgramError  the `ending` handler (program errors on the alternate stack);
//   Stop                  SIGTSTP: the `stop` handler;
//   Continue              SIGCONT: the `cont` handler;
//   Resize                SIGWINCH: the `resize` handler;
//   Reserved              32 and 33, which the C library lets no handler take: blocked from
//                         install and read from a signalfd in the one wait
//                         (term_signals_read_reserved), which hands the signal to `reserved`;
//   Ignored               SIGXFSZ ignored.
// A signal that had a disposition of its own at start (ignored, or a handler someone else
// installed) is left as it is; for a program-error signal a handler found is kept and runs
// after ours, so a sanitizer still reports the fault. A reserved signal ignored, caught or
// blocked at start is left as it is too.
//
// The unit knows nothing of the terminal: it stands on the mask module and the table.
#pragma once

struct SignalHandlers {
    void (*ending)(int sig)   = nullptr;
    void (*stop)(int sig)     = nullptr;
    void (*cont)(int sig)     = nullptr;
    void (*resize)(int sig)   = nullptr;
    void (*reserved)(int sig) = nullptr;  // a reserved signal read from the signalfd
};

// Opens the self-pipe the handlers wake the wait through (before install).
void term_signals_open_wake();

// The self-pipe's read end, for the wait; -1 when it could not be made.
int term_signals_wake_fd();

// Empties the self-pipe.
void term_signals_clear_wake();

// Puts the handlers in place, and an alternate stack for the program-error signals.
void term_signals_install(const SignalHandlers& handlers);

// Puts back every disposition found at install.
void term_signals_restore();

// Puts back the disposition `sig` had at install (async-signal-safe).
void term_signals_restore_one(int sig);

// Puts the default action in place for `sig`, and our handler back again (for a stop that
// must take its default action once). Async-signal-safe.
void term_signals_default(int sig);
void term_signals_again(int sig);

// The signalfd of the reserved signals, for the one wait; -1 when none is taken.
int term_signals_reserved_fd();

// Reads the signalfd; a reserved signal read goes to the `reserved` handler.
void term_signals_read_reserved();

// Unblocks the reserved signals blocked at install and closes their signalfd; one pending
// then ends the program by its default action. Called last, once everything is given back.
void term_signals_unblock_reserved();

// Whether `sig` had its default action, unblocked, when the process started (read once, from
// the kernel's report; async-signal-safe after the first call, which term_signals_install
// makes, unless made earlier).
bool term_signals_default_at_start(int sig);

// Wakes the wait (async-signal-safe).
void term_signals_wake();
