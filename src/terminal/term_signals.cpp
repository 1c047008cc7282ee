// The terminal console's signal handlers. Everything they touch is in `tty` and in the held
// standard error, prepared at start; they use only async-signal-safe calls.
#include "terminal/term_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/signals.h"
#include "terminal/held_stderr.h"
#include "terminal/term_setup.h"

namespace {

constexpr int MAX_SIGNALS = 128;

struct Installed {
    struct sigaction old[MAX_SIGNALS] = {};  // dispositions from before install
    bool changed[MAX_SIGNALS]         = {};
    char alt_stack[65536];
    sigset_t reserved{};  // the reserved signals blocked at install
    bool any_reserved = false;
    int reserved_fd   = -1;  // their signalfd
};

Installed installed;

// Puts `handler` in place for `sig`, with every signal but SIGCONT blocked while it runs.
void set_handler(int sig, void (*handler)(int), int flags) {
    struct sigaction sa = {};
    sa.sa_handler       = handler;
    sa.sa_flags         = flags;
    sigfillset(&sa.sa_mask);
    sigdelset(&sa.sa_mask, SIGCONT);
    sigaction(sig, &sa, nullptr);
}

void unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_ending_signal(int sig) {
    bool fault = signal_class(sig) == SignalClass::ProgramError;
    // A hung-up terminal cannot answer, and a fault should not wait.
    setup_give_back(0, !fault && sig != SIGHUP);
    stderr_release(0);
    tty.active = 0;
    // The disposition from before start: normally the default action; under a sanitizer its
    // own handler, which then reports the fault.
    sigaction(sig, &installed.old[sig], nullptr);
    unblock(sig);
    raise(sig);
    _exit(128 + sig);
}

// The signals this process found ignored, caught or blocked when it first asked: the union of
// the SigIgn, SigCgt and SigBlk lines of /proc/self/status, bit n - 1 for signal n, read in
// one pass and kept (the answer must describe the start, and a resume asks again). Zero when
// the file cannot be read.
uint64_t signals_set_at_start() {
    static bool known   = false;
    static uint64_t set = 0;
    if (known) {
        return set;
    }
    known  = true;
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return set;
    }
    char text[4096];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return set;
    }
    text[n] = '\0';
    for (const char* field : {"\nSigIgn:", "\nSigCgt:", "\nSigBlk:"}) {
        if (const char* at = std::strstr(text, field)) {
            set |= std::strtoull(at + std::strlen(field), nullptr, 16);
        }
    }
    return set;
}

// A reserved signal is taken unless it was ignored, caught or blocked at start: its
// disposition is read from the kernel's report, since the C library answers no question
// about it.
void take_reserved(int sig) {
    uint64_t bit = sig <= 64 ? uint64_t{1} << (sig - 1) : 0;
    if (bit == 0 || (signals_set_at_start() & bit) != 0) {
        return;
    }
    if (!installed.any_reserved) {
        sigemptyset(&installed.reserved);
        installed.any_reserved = true;
    }
    signals_add(installed.reserved, sig);
}

// The end by a reserved signal read from the signalfd, as on_ending_signal ends by the
// others; the disposition is the default one, so the signal raised again ends the program.
[[noreturn]] void end_by_reserved(int sig) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    setup_give_back(0, sig != SIGHUP);
    stderr_release(0);
    tty.active = 0;
    sigset_t one;
    sigemptyset(&one);
    signals_add(one, sig);
    signals_mask(SIG_UNBLOCK, &one, nullptr);
    kill(getpid(), sig);  // the C library's raise refuses these signals
    _exit(128 + sig);
}

void on_stop_signal(int) {
    int saved_errno = errno;
    setup_give_back(GIVE_BACK_WAIT_MS, true);
    signal(SIGTSTP, SIG_DFL);
    unblock(SIGTSTP);
    raise(SIGTSTP);

    // Continued, or the stop was discarded (an orphaned process group): take over again.
    // SIGCONT stays unblocked here, as when the handler was first installed, so that its
    // handler has run (and taken over) by the time raise returns, and does not run again
    // after this one.
    set_handler(SIGTSTP, on_stop_signal, SA_RESTART);
    if (tty.active != 0 && tty.taken == 0 && setup_in_foreground()) {
        setup_take_again();
    }
    tty.want_repaint = 1;
    term_signals_wake();
    errno = saved_errno;
}

// Continued by fg, or by bg, which leaves the terminal to the shell: it is taken only in
// the foreground. (In the background the next read stops the program with SIGTTIN, and the
// read is not restarted after fg, so the repaint is not held up until a key.)
void on_continue_signal(int) {
    int saved_errno = errno;
    if (tty.active != 0 && setup_in_foreground()) {
        // Stopped by SIGSTOP, the terminal was not given back; whoever stopped us may have
        // changed its modes meanwhile. It is given back first, so that it is never taken
        // twice over (the alternate screen would save the cursor again and the kitty flags
        // would be pushed twice).
        setup_give_back(0, false);
        setup_take_again();
        tty.want_repaint = 1;
        term_signals_wake();
    }
    errno = saved_errno;
}

void on_resize_signal(int) {
    int saved_errno = errno;
    tty.want_resize = 1;
    term_signals_wake();
    errno = saved_errno;
}

// Puts `action` in place for `sig`, remembering the old disposition, unless the signal is
// left alone; a program-error signal keeps a handler found (it runs after ours).
void install(int sig, void (*handler)(int), int flags) {
    struct sigaction& old = installed.old[sig];
    if (sigaction(sig, nullptr, &old) != 0) {
        return;
    }
    bool fault = signal_class(sig) == SignalClass::ProgramError;
    if (old.sa_handler == SIG_IGN && (old.sa_flags & SA_SIGINFO) == 0) {
        return;
    }
    if (!fault && signal_left_alone(old)) {
        return;
    }
    if (handler == nullptr) {
        signal(sig, SIG_IGN);
    } else {
        set_handler(sig, handler, flags);
    }
    installed.changed[sig] = true;
}

}  // namespace

void term_signals_install() {
    stack_t ss{};
    ss.ss_sp   = installed.alt_stack;
    ss.ss_size = sizeof installed.alt_stack;
    sigaltstack(&ss, nullptr);
    for (int sig = 1; sig < signal_count() && sig < MAX_SIGNALS; sig++) {
        switch (signal_class(sig)) {
            case SignalClass::Ending:
                install(sig, on_ending_signal, 0);
                break;
            case SignalClass::ProgramError:
                install(sig, on_ending_signal, SA_ONSTACK);
                break;
            case SignalClass::Stop:
                install(sig, on_stop_signal, SA_RESTART);
                break;
            case SignalClass::Continue:
                install(sig, on_continue_signal, 0);
                break;
            case SignalClass::Resize:
                install(sig, on_resize_signal, SA_RESTART);
                break;
            case SignalClass::Reserved:
                take_reserved(sig);
                break;
            case SignalClass::Ignored:
                install(sig, nullptr, 0);
                break;
            case SignalClass::Untouched:
                break;
        }
    }
    if (installed.any_reserved) {
        // Blocked first, so that none is lost between the two steps.
        signals_mask(SIG_BLOCK, &installed.reserved, nullptr);
        installed.reserved_fd = signalfd(-1, &installed.reserved, SFD_NONBLOCK | SFD_CLOEXEC);
        if (installed.reserved_fd < 0) {
            // Without the signalfd they would never act: left at their default action.
            signals_mask(SIG_UNBLOCK, &installed.reserved, nullptr);
            installed.any_reserved = false;
        }
    }
}

int term_signals_reserved_fd() {
    return installed.reserved_fd;
}

void term_signals_read_reserved() {
    signalfd_siginfo info{};
    ssize_t n = read(installed.reserved_fd, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) {
        end_by_reserved(static_cast<int>(info.ssi_signo));
    }
}

void term_signals_unblock_reserved() {
    if (!installed.any_reserved) {
        return;
    }
    installed.any_reserved = false;
    close(installed.reserved_fd);
    installed.reserved_fd = -1;
    signals_mask(SIG_UNBLOCK, &installed.reserved, nullptr);
}

void term_signals_restore() {
    for (int sig = 1; sig < MAX_SIGNALS; sig++) {
        if (installed.changed[sig]) {
            sigaction(sig, &installed.old[sig], nullptr);
            installed.changed[sig] = false;
        }
    }
}

void term_signals_wake() {
    char c          = 0;
    ssize_t ignored = write(tty.wake[1], &c, 1);
    (void)ignored;
}
