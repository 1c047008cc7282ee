// The terminal console's signal handlers, put in place from the table of signals
// (platform/signals.h):
//   Ending, ProgramError  the terminal given back at once, without waiting for a terminal that
//                         reads nothing (the drain of late replies only after a give-back
//                         that went out whole, and never after SIGHUP or a fault), what
//                         standard error held written out, then the disposition from before
//                         start restored and the signal raised again: the program ends by
//                         it (a shell reports 128 + n), or a sanitizer's handler reports it;
//   Stop                  SIGTSTP: given back, stopped, taken again when continued;
//   Continue              SIGCONT: taken again (in the foreground only) and repainted;
//   Resize                SIGWINCH: noted for the wait;
//   Reserved              32 and 33, which the C library lets no handler take: blocked from
//                         install and read from a signalfd in the one wait
//                         (term_signals_read_reserved), then given back and raised again at
//                         their default action, as an Ending signal;
//   Ignored               SIGXFSZ ignored.
// A signal that had a disposition of its own at start (ignored, or a handler someone else
// installed) is left as it is; for a program-error signal a handler found is kept and runs
// after ours, so a sanitizer still reports the fault.
#pragma once

// Puts the handlers in place, and an alternate stack for the program-error signals.
void term_signals_install();

// Puts back every disposition found at install.
void term_signals_restore();

// The signalfd of the reserved signals, for the one wait; -1 when none is taken.
int term_signals_reserved_fd();

// Reads the signalfd; a reserved signal read ends the program by it, the terminal given back
// and what standard error held written out first.
void term_signals_read_reserved();

// Unblocks the reserved signals blocked at install and closes their signalfd; one pending
// then ends the program by its default action. Called last, once everything is given back.
void term_signals_unblock_reserved();

// Wakes the wait (async-signal-safe).
void term_signals_wake();
