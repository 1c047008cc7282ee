// The table of signals, and the hold that keeps a save whole.
#include "platform/signals.h"

#include "platform/signal_mask.h"

namespace {

struct SignalRow {
    int sig;
    SignalClass cls;
};

// clang-format off
const SignalRow signal_table[] = {
    {SIGHUP,    SignalClass::Ending},       {SIGINT,    SignalClass::Ending},
    {SIGQUIT,   SignalClass::Ending},       {SIGPIPE,   SignalClass::Ending},
    {SIGALRM,   SignalClass::Ending},       {SIGTERM,   SignalClass::Ending},
    {SIGUSR1,   SignalClass::Ending},       {SIGUSR2,   SignalClass::Ending},
    {SIGXCPU,   SignalClass::Ending},       {SIGVTALRM, SignalClass::Ending},
    {SIGPROF,   SignalClass::Ending},       {SIGIO,     SignalClass::Ending},
#ifdef SIGSTKFLT
    {SIGSTKFLT, SignalClass::Ending},
#endif
#ifdef SIGPWR
    {SIGPWR,    SignalClass::Ending},
#endif
    {SIGSEGV,   SignalClass::ProgramError}, {SIGBUS,    SignalClass::ProgramError},
    {SIGFPE,    SignalClass::ProgramError}, {SIGILL,    SignalClass::ProgramError},
    {SIGABRT,   SignalClass::ProgramError}, {SIGSYS,    SignalClass::ProgramError},
    {SIGTRAP,   SignalClass::ProgramError},
    // The C library's own two, for thread cancellation and set*id across threads: it
    // refuses handlers for them, yet a kill from outside ends the process by their default
    // action, so they are blocked and read from a signalfd instead (see signals.h).
    {32,        SignalClass::Reserved},     {33,        SignalClass::Reserved},
    {SIGTSTP,   SignalClass::Stop},         {SIGCONT,   SignalClass::Continue},
    {SIGWINCH,  SignalClass::Resize},       {SIGXFSZ,   SignalClass::Ignored},
};
// clang-format on

}  // namespace

SignalClass signal_class(int sig) {
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
        return SignalClass::Ending;
    }
    for (const SignalRow& row : signal_table) {
        if (row.sig == sig) {
            return row.cls;
        }
    }
    return SignalClass::Untouched;
}

int signal_count() {
    return SIGRTMAX + 1;
}

bool signal_left_alone(const struct sigaction& old) {
    if ((old.sa_flags & SA_SIGINFO) != 0) {
        return true;
    }
    return old.sa_handler != SIG_DFL;
}

void signals_hold(sigset_t& old) {
    sigset_t held = mask_none();
    for (int sig = 1; sig < signal_count(); sig++) {
        SignalClass cls = signal_class(sig);
        if (cls == SignalClass::Ending || cls == SignalClass::Reserved ||
            cls == SignalClass::Stop) {
            mask_add(held, sig);
        }
    }
    old = mask_block(held);
    signal(SIGXFSZ, SIG_IGN);
}

void signals_release(const sigset_t& old) {
    mask_restore(old);
}
