// The signal dispositions, in-process: every signal of the table put in place by its class,
// the ones found ignored or caught at start left alone (a program-error signal's handler
// kept to run after ours), and everything put back as it was found. No signal is sent.
#include "terminal/term_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/signal_mask.h"
#include "platform/signals.h"

namespace {

void ending(int) {}

void stop(int) {}

void cont(int) {}

void resize(int) {}

void reserved(int) {}

void found(int) {}

SignalHandlers handlers() {
    SignalHandlers h;
    h.ending   = ending;
    h.stop     = stop;
    h.cont     = cont;
    h.resize   = resize;
    h.reserved = reserved;
    return h;
}

struct sigaction now(int sig) {
    struct sigaction sa = {};
    sigaction(sig, nullptr, &sa);
    return sa;
}

const char* class_name(SignalClass c) {
    switch (c) {
        case SignalClass::Untouched:
            return "Untouched";
        case SignalClass::Ending:
            return "Ending";
        case SignalClass::Reserved:
            return "Reserved";
        case SignalClass::ProgramError:
            return "ProgramError";
        case SignalClass::Stop:
            return "Stop";
        case SignalClass::Continue:
            return "Continue";
        case SignalClass::Resize:
            return "Resize";
        case SignalClass::Ignored:
            return "Ignored";
    }
    return "?";
}

// What each class gets when the signal had no disposition of its own: the handler, and the
// flags it must carry.
struct Expected {
    void (*handler)(int);
    int flags;
};

const std::map<SignalClass, Expected> by_class = {
    {SignalClass::Ending, {ending, 0}},          {SignalClass::ProgramError, {ending, SA_ONSTACK}},
    {SignalClass::Stop, {stop, SA_RESTART}},     {SignalClass::Continue, {cont, 0}},
    {SignalClass::Resize, {resize, SA_RESTART}}, {SignalClass::Ignored, {SIG_IGN, 0}},
};

// Every signal, by its class: what install puts in place, and what restore gives back.
TEST(TermSignals, EveryClassOfTheTable) {
    struct sigaction before[_NSIG] = {};
    for (int sig = 1; sig < signal_count(); sig++) {
        before[sig] = now(sig);
    }
    term_signals_install(handlers());
    for (int sig = 1; sig < signal_count(); sig++) {
        SignalClass cls = signal_class(sig);
        SCOPED_TRACE("signal " + std::to_string(sig) + " (" + class_name(cls) + ")");
        struct sigaction sa = now(sig);
        bool own = before[sig].sa_handler != SIG_DFL || (before[sig].sa_flags & SA_SIGINFO) != 0;
        auto row = by_class.find(cls);
        if (row == by_class.end() || (own && cls != SignalClass::ProgramError) ||
            (own && before[sig].sa_handler == SIG_IGN)) {
            // Untouched and Reserved (which no handler may take), and any signal with a
            // disposition of its own: as found.
            EXPECT_EQ(sa.sa_handler, before[sig].sa_handler);
            continue;
        }
        EXPECT_EQ(sa.sa_handler, row->second.handler);
        if (row->second.handler != SIG_IGN) {
            EXPECT_EQ(sa.sa_flags & (SA_ONSTACK | SA_RESTART), row->second.flags);
            // Every signal but SIGCONT blocked while a handler runs, 32 and 33 included.
            EXPECT_FALSE(mask_has(sa.sa_mask, SIGCONT));
            for (int other : {SIGINT, SIGTERM, SIGTSTP, SIGWINCH, 32, 33}) {
                EXPECT_TRUE(mask_has(sa.sa_mask, other)) << "signal " << other;
            }
        }
    }
    term_signals_restore();
    for (int sig = 1; sig < signal_count(); sig++) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        EXPECT_EQ(now(sig).sa_handler, before[sig].sa_handler);
    }
    term_signals_unblock_reserved();
}

// Dispositions found at start: an ignored signal stays ignored whatever its class; a handler
// someone else installed stays, but for a program error, where ours goes in front and the
// one found is what the end puts back and raises the signal to.
TEST(TermSignals, FoundAtStart) {
    struct Row {
        const char* name;
        int sig;
        void (*at_start)(int);
        void (*installed)(int);  // what install leaves
    };

    const Row rows[] = {
        {"SIGHUP ignored (nohup)", SIGHUP, SIG_IGN, SIG_IGN},
        {"SIGINT ignored (a background job)", SIGINT, SIG_IGN, SIG_IGN},
        {"SIGUSR2 ignored", SIGUSR2, SIG_IGN, SIG_IGN},
        {"SIGTSTP ignored", SIGTSTP, SIG_IGN, SIG_IGN},
        {"SIGWINCH ignored", SIGWINCH, SIG_IGN, SIG_IGN},
        {"SIGRTMIN ignored", SIGRTMIN, SIG_IGN, SIG_IGN},
        {"SIGTRAP ignored", SIGTRAP, SIG_IGN, SIG_IGN},
        {"SIGUSR1 caught", SIGUSR1, found, found},
        {"SIGTERM caught", SIGTERM, found, found},
        {"SIGCONT caught", SIGCONT, found, found},
        {"SIGSEGV caught (a sanitizer)", SIGSEGV, found, ending},
        {"SIGABRT caught", SIGABRT, found, ending},
        {"SIGXFSZ caught", SIGXFSZ, found, found},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        struct sigaction was = now(row.sig);
        signal(row.sig, row.at_start);
        term_signals_install(handlers());
        EXPECT_EQ(now(row.sig).sa_handler, row.installed);
        // The end puts back the disposition found for that one signal (a handler found thus
        // runs after ours when the signal is raised again).
        term_signals_restore_one(row.sig);
        EXPECT_EQ(now(row.sig).sa_handler, row.at_start);
        term_signals_restore();
        EXPECT_EQ(now(row.sig).sa_handler, row.at_start);
        term_signals_unblock_reserved();
        sigaction(row.sig, &was, nullptr);
    }
}

// The reserved signals, which no handler may take, are blocked with the raw call while taken
// and read from a signalfd; unblocked again last.
TEST(TermSignals, ReservedBlockedAndUnblocked) {
    term_signals_install(handlers());
    sigset_t mask = mask_none();
    mask_change(SIG_BLOCK, nullptr, &mask);
    if (term_signals_reserved_fd() < 0) {
        GTEST_SKIP() << "32 and 33 were ignored, caught or blocked when this process started";
    }
    EXPECT_TRUE(mask_has(mask, 32) || mask_has(mask, 33));
    term_signals_restore();
    term_signals_unblock_reserved();
    EXPECT_EQ(term_signals_reserved_fd(), -1);
    mask_change(SIG_BLOCK, nullptr, &mask);
    EXPECT_FALSE(mask_has(mask, 32));
    EXPECT_FALSE(mask_has(mask, 33));
}

// The kernel's sigaction record, for 32 and 33, which the C library's sigaction refuses.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// A runner may start this program with 32 and 33 ignored (make's posix_spawn leaves them so).
// The tests here are about a process that found them at their default, so they are put back
// there before main reads what it found.
[[maybe_unused]] const bool reserved_at_default = [] {
    for (int sig : {32, 33}) {
        KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
        syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
    }
    sigset_t both = mask_none();
    mask_add(both, 32);
    mask_add(both, 33);
    mask_change(SIG_UNBLOCK, &both, nullptr);
    return true;
}();

// 32 and 33 as a process may find them at start (its parent's doing: ignored, blocked), each
// row in a fresh process (reserved_signals_child), since what was found at start is read once
// per process: a reserved signal is taken (blocked and read from the signalfd) only when it
// was left at its default.
TEST(TermSignals, ReservedAsFoundAtStart) {
    struct Row {
        const char* name;
        bool ignore32, ignore33, block33;
        bool taken32, taken33;
    };

    const Row rows[] = {
        {"both at their default", false, false, false, true, true},
        {"32 ignored", true, false, false, false, true},
        {"33 ignored", false, true, false, true, false},
        {"both ignored", true, true, false, false, false},
        {"33 blocked", false, false, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int sig : {32, 33}) {
                if ((sig == 32 && row.ignore32) || (sig == 33 && row.ignore33)) {
                    KernelSigaction ign{SIG_IGN, 0, nullptr, 0};
                    syscall(SYS_rt_sigaction, sig, &ign, nullptr, sizeof ign.mask);
                }
            }
            if (row.block33) {
                sigset_t one = mask_none();
                mask_add(one, 33);
                mask_change(SIG_BLOCK, &one, nullptr);
            }
            execl(RESERVED_SIGNALS_CHILD, "reserved_signals_child", row.block33 ? "b" : "-",
                  nullptr);
            _exit(100);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        int code = WEXITSTATUS(status);
        ASSERT_NE(code, 100) << "the child could not be started";
        EXPECT_EQ((code & 1) != 0, row.taken32) << "32 blocked while taken";
        EXPECT_EQ((code & 2) != 0, row.taken33 || row.block33) << "33 blocked";
        EXPECT_EQ((code & 4) != 0, row.taken32 || row.taken33) << "a signalfd";
        EXPECT_EQ(code & 8, 0) << "the mask was not given back";
    }
}

// The self-pipe: a wake is seen on its read end, and cleared.
TEST(TermSignals, WakeAndClear) {
    term_signals_open_wake();
    ASSERT_GE(term_signals_wake_fd(), 0);
    term_signals_wake();
    pollfd p{term_signals_wake_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1);
    term_signals_clear_wake();
    EXPECT_EQ(poll(&p, 1, 0), 0);
}

}  // namespace
