// The table of signals: how the program treats each one, whichever console runs. The
// terminal console installs its handlers from it, and the save holds the signals it names as
// held while the two files are written, so a save is never split.
//
// Classes:
//   Ending        asynchronous, the default action ends the process (SIGHUP, SIGINT, SIGTERM,
//                 SIGUSR1, SIGALRM, SIGXCPU, SIGIO, the real-time signals, ...): the terminal
//                 is given back, then the program ends by the signal itself (status 128+n);
//   ProgramError  raised by the faulting instruction (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
//                 SIGABRT, SIGSYS, SIGTRAP): given back and re-raised, never held (a fault
//                 raised while its signal is blocked kills at once);
//   Stop          SIGTSTP: given back, stopped, taken again on SIGCONT;
//   Continue      SIGCONT;  Resize  SIGWINCH;
//   Reserved      32 and 33, below SIGRTMIN: ending signals all the same, but the C library
//                 keeps them for its threads, so its sigaction refuses handlers for them and
//                 its sigprocmask silently drops them from every mask (the sets and the mask
//                 are therefore built in signal_mask.h). While the terminal is
//                 taken they are blocked with the raw system call and read from a signalfd in
//                 the one wait, then the terminal is given back and the signal raised again at
//                 its default action (status 128+n); the save holds them like the others;
//   Ignored       SIGXFSZ: a write over the file-size limit fails with EFBIG and is reported;
//   Untouched     the rest (SIGKILL, SIGSTOP, SIGCHLD, SIGURG, SIGTTIN, SIGTTOU).
// The real-time signals run from SIGRTMIN to SIGRTMAX, both found at run time.
#pragma once

#include <signal.h>

enum class SignalClass {
    Untouched,
    Ending,
    Reserved,
    ProgramError,
    Stop,
    Continue,
    Resize,
    Ignored,
};

// How signal `sig` is treated; Untouched for numbers that are no signal.
SignalClass signal_class(int sig);

// One past the highest signal number (SIGRTMAX + 1), for loops over every signal.
int signal_count();

// Whether `sig` had a disposition of its own at start that the program must leave as it is:
// ignored (nohup, a background job) or a handler someone else installed (a sanitizer
// runtime). `old` is the disposition found.
bool signal_left_alone(const struct sigaction& old);

// Holds every Ending and Reserved signal and SIGTSTP (they stay pending) until
// signals_release; `old` receives the mask to give back. It also ignores SIGXFSZ, and that
// stays so for the rest of the run: signals_release gives back the mask only, so a write over
// the file-size limit after the save fails with EFBIG rather than ending the program.
void signals_hold(sigset_t& old);
void signals_release(const sigset_t& old);
