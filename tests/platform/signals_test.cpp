// The table of signals and the hold that keeps a save whole: every class as a table written
// here independently, and the hold blocking exactly the ending, reserved and stop signals.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>

#include "platform/signal_mask.h"

namespace {

const std::map<int, SignalClass> expected_classes = {
    {SIGHUP, SignalClass::Ending},        {SIGINT, SignalClass::Ending},
    {SIGQUIT, SignalClass::Ending},       {SIGPIPE, SignalClass::Ending},
    {SIGALRM, SignalClass::Ending},       {SIGTERM, SignalClass::Ending},
    {SIGUSR1, SignalClass::Ending},       {SIGUSR2, SignalClass::Ending},
    {SIGXCPU, SignalClass::Ending},       {SIGVTALRM, SignalClass::Ending},
    {SIGPROF, SignalClass::Ending},       {SIGIO, SignalClass::Ending},
    {SIGSTKFLT, SignalClass::Ending},     {SIGPWR, SignalClass::Ending},
    {SIGSEGV, SignalClass::ProgramError}, {SIGBUS, SignalClass::ProgramError},
    {SIGFPE, SignalClass::ProgramError},  {SIGILL, SignalClass::ProgramError},
    {SIGABRT, SignalClass::ProgramError}, {SIGSYS, SignalClass::ProgramError},
    {SIGTRAP, SignalClass::ProgramError}, {32, SignalClass::Reserved},
    {33, SignalClass::Reserved},          {SIGTSTP, SignalClass::Stop},
    {SIGCONT, SignalClass::Continue},     {SIGWINCH, SignalClass::Resize},
    {SIGXFSZ, SignalClass::Ignored},      {SIGKILL, SignalClass::Untouched},
    {SIGSTOP, SignalClass::Untouched},    {SIGCHLD, SignalClass::Untouched},
    {SIGURG, SignalClass::Untouched},     {SIGTTIN, SignalClass::Untouched},
    {SIGTTOU, SignalClass::Untouched},
};

SignalClass expected_class(int sig) {
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
        return SignalClass::Ending;
    }
    auto row = expected_classes.find(sig);
    return row == expected_classes.end() ? SignalClass::Untouched : row->second;
}

TEST(SignalTable, EverySignalHasItsClass) {
    EXPECT_EQ(signal_count(), SIGRTMAX + 1);
    for (int sig = 0; sig <= signal_count() + 1; sig++) {
        EXPECT_EQ(signal_class(sig), expected_class(sig)) << "signal " << sig;
    }
}

sigset_t mask_now() {
    sigset_t now = mask_none();
    mask_change(SIG_BLOCK, nullptr, &now);
    return now;
}

// The hold blocks every ending and reserved signal and SIGTSTP, and nothing else; one that
// arrives meanwhile waits; the release gives back the mask as it was.
TEST(SignalTable, HoldBlocksWhatMustNotSplitASave) {
    sigset_t before              = mask_now();
    struct sigaction xfsz_before = {};
    sigaction(SIGXFSZ, nullptr, &xfsz_before);
    sigset_t old;
    signals_hold(old);
    sigset_t held = mask_now();
    for (int sig = 1; sig < signal_count(); sig++) {
        SignalClass c = expected_class(sig);
        bool must =
            c == SignalClass::Ending || c == SignalClass::Reserved || c == SignalClass::Stop;
        if (sig == SIGKILL || sig == SIGSTOP) {
            continue;  // the kernel never blocks them
        }
        EXPECT_EQ(mask_has(held, sig), must || mask_has(before, sig)) << "signal " << sig;
    }
    struct sigaction xfsz = {};
    sigaction(SIGXFSZ, nullptr, &xfsz);
    EXPECT_EQ(xfsz.sa_handler, SIG_IGN);

    // SIGTSTP between the two writes: pending, not acted on.
    struct sigaction tstp_before = {};
    sigaction(SIGTSTP, nullptr, &tstp_before);
    raise(SIGTSTP);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_TRUE(sigismember(&pending, SIGTSTP));
    signal(SIGTSTP, SIG_IGN);  // discarded, so that the release does not stop the test
    signals_release(old);
    sigaction(SIGTSTP, &tstp_before, nullptr);
    sigaction(SIGXFSZ, &xfsz_before, nullptr);
    sigset_t after = mask_now();
    for (int sig = 1; sig <= 64; sig++) {
        EXPECT_EQ(mask_has(after, sig), mask_has(before, sig)) << "signal " << sig;
    }
}

}  // namespace
