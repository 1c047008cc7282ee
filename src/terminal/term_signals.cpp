// The terminal console's signal dispositions. Everything the handlers touch is prepared at
// start; this unit only puts them in place and takes them away.
#include "terminal/term_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/signal_mask.h"
#include "platform/signals.h"

namespace {

constexpr int MAX_SIGNALS = 128;

struct Installed {
    struct sigaction old[MAX_SIGNALS] = {};  // dispositions from before install
    bool changed[MAX_SIGNALS]         = {};
    void (*handler[MAX_SIGNALS])(int) = {};  // ours, and its flags
    int flags[MAX_SIGNALS]            = {};
    char alt_stack[65536];
    sigset_t reserved{};  // the reserved signals blocked at install
    bool any_reserved        = false;
    int reserved_fd          = -1;        // their signalfd
    int wake[2]              = {-1, -1};  // self-pipe: handlers write, the wait watches
    void (*on_reserved)(int) = nullptr;
};

Installed installed;

// Puts `handler` in place for `sig` (a null handler ignores it), with every signal but
// SIGCONT blocked while it runs; `old`, when not null, receives the disposition it replaces,
// in the same call. False when the call failed.
bool set_handler(int sig, void (*handler)(int), int flags, struct sigaction* old = nullptr) {
    struct sigaction sa = {};
    sa.sa_handler       = handler != nullptr ? handler : SIG_IGN;
    sa.sa_flags         = flags;
    sa.sa_mask          = mask_all();
    mask_del(sa.sa_mask, SIGCONT);
    return sigaction(sig, &sa, old) == 0;
}

// The kernel's report of this process's signals (/proc/self/status), bit n - 1 for signal
// n: those ignored (SigIgn), caught (SigCgt) and blocked (SigBlk). `known` is false when
// the file cannot be read or lacks one of them.
struct SignalStatus {
    bool known       = false;
    uint64_t ignored = 0;
    uint64_t caught  = 0;
    uint64_t blocked = 0;
};

SignalStatus read_signal_status() {
    SignalStatus status;
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return status;
    }
    char text[4096];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return status;
    }
    text[n]                                          = '\0';
    const std::pair<const char*, uint64_t*> fields[] = {{"\nSigIgn:", &status.ignored},
                                                        {"\nSigCgt:", &status.caught},
                                                        {"\nSigBlk:", &status.blocked}};
    status.known                                     = true;
    for (const auto& [field, value] : fields) {
        if (const char* at = std::strstr(text, field)) {
            *value = std::strtoull(at + std::strlen(field), nullptr, 16);
        } else {
            status.known = false;
        }
    }
    return status;
}

uint64_t signal_bit(int sig) {
    return sig > 0 && sig <= 64 ? uint64_t{1} << (sig - 1) : 0;
}

// The signals this process found ignored, caught or blocked when it first asked: the union of
// the three sets of `now`, kept from the first call (it must describe the start: once taken,
// the reserved signals are blocked by this program, and a later install would find them so).
// Zero when the file could not be read.
struct AtStart {
    bool known   = false;
    uint64_t set = 0;
} at_start;

uint64_t signals_set_at_start(const SignalStatus& now) {
    if (!at_start.known) {
        at_start.known = true;
        at_start.set   = now.ignored | now.caught | now.blocked;
    }
    return at_start.set;
}

// The same, the kernel's report read now when none was kept yet.
uint64_t signals_set_at_start() {
    return at_start.known ? at_start.set : signals_set_at_start(read_signal_status());
}

// A reserved signal is taken unless it was ignored, caught or blocked at start: its
// disposition is read from the kernel's report, since the C library answers no question
// about it.
void take_reserved(int sig, const SignalStatus& now) {
    uint64_t bit = signal_bit(sig);
    if (bit == 0 || (signals_set_at_start(now) & bit) != 0) {
        return;
    }
    if (!installed.any_reserved) {
        installed.reserved     = mask_none();
        installed.any_reserved = true;
    }
    mask_add(installed.reserved, sig);
}

// Puts `handler` in place for `sig`, remembering the old disposition, unless the signal is
// left alone; a program-error signal keeps a handler found (it runs after ours). A null
// handler ignores the signal. A signal that the kernel's report `now` shows neither ignored
// nor caught is at its default action: ours goes in with one call, which also returns the old
// one; any other is asked first.
void install(int sig, void (*handler)(int), int flags, const SignalStatus& now) {
    struct sigaction& old = installed.old[sig];
    uint64_t bit          = signal_bit(sig);
    if (now.known && bit != 0 && ((now.ignored | now.caught) & bit) == 0) {
        if (!set_handler(sig, handler, flags, &old)) {
            return;
        }
    } else {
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
        set_handler(sig, handler, flags);
    }
    installed.changed[sig] = true;
    installed.handler[sig] = handler;
    installed.flags[sig]   = flags;
}

void block_reserved() {
    // Blocked first, so that none is lost between the two steps.
    mask_change(SIG_BLOCK, &installed.reserved, nullptr);
    installed.reserved_fd = signalfd(-1, &installed.reserved, SFD_NONBLOCK | SFD_CLOEXEC);
    if (installed.reserved_fd < 0) {
        // Without the signalfd they would never act: left at their default action.
        mask_change(SIG_UNBLOCK, &installed.reserved, nullptr);
        installed.any_reserved = false;
    }
}

}  // namespace

void term_signals_open_wake() {
    if (installed.wake[0] >= 0) {
        return;
    }
    if (pipe2(installed.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        installed.wake[0] = installed.wake[1] = -1;
    }
}

int term_signals_wake_fd() {
    return installed.wake[0];
}

void term_signals_clear_wake() {
    char buf[64];
    while (read(installed.wake[0], buf, sizeof buf) > 0) {
    }
}

void term_signals_install(const SignalHandlers& h) {
    SignalStatus now = read_signal_status();
    signals_set_at_start(now);  // kept before any handler of ours is in place
    stack_t ss{};
    ss.ss_sp   = installed.alt_stack;
    ss.ss_size = sizeof installed.alt_stack;
    sigaltstack(&ss, nullptr);
    installed.on_reserved = h.reserved;
    for (int sig = 1; sig < signal_count() && sig < MAX_SIGNALS; sig++) {
        switch (signal_class(sig)) {
            case SignalClass::Ending:
                install(sig, h.ending, 0, now);
                break;
            case SignalClass::ProgramError:
                install(sig, h.ending, SA_ONSTACK, now);
                break;
            case SignalClass::Stop:
                install(sig, h.stop, SA_RESTART, now);
                break;
            case SignalClass::Continue:
                install(sig, h.cont, 0, now);
                break;
            case SignalClass::Resize:
                install(sig, h.resize, SA_RESTART, now);
                break;
            case SignalClass::Reserved:
                take_reserved(sig, now);
                break;
            case SignalClass::Ignored:
                install(sig, nullptr, 0, now);
                break;
            case SignalClass::Untouched:
                break;
        }
    }
    if (installed.any_reserved) {
        block_reserved();
    }
}

int term_signals_reserved_fd() {
    return installed.reserved_fd;
}

void term_signals_read_reserved() {
    signalfd_siginfo info{};
    ssize_t n = read(installed.reserved_fd, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info) && installed.on_reserved != nullptr) {
        installed.on_reserved(static_cast<int>(info.ssi_signo));
    }
}

void term_signals_unblock_reserved() {
    if (!installed.any_reserved) {
        return;
    }
    installed.any_reserved = false;
    close(installed.reserved_fd);
    installed.reserved_fd = -1;
    mask_change(SIG_UNBLOCK, &installed.reserved, nullptr);
}

void term_signals_restore() {
    for (int sig = 1; sig < MAX_SIGNALS; sig++) {
        if (installed.changed[sig]) {
            sigaction(sig, &installed.old[sig], nullptr);
            installed.changed[sig] = false;
        }
    }
}

void term_signals_restore_one(int sig) {
    if (sig > 0 && sig < MAX_SIGNALS) {
        sigaction(sig, &installed.old[sig], nullptr);
    }
}

void term_signals_default(int sig) {
    signal(sig, SIG_DFL);
}

void term_signals_again(int sig) {
    if (sig > 0 && sig < MAX_SIGNALS && installed.handler[sig] != nullptr) {
        set_handler(sig, installed.handler[sig], installed.flags[sig]);
    }
}

bool term_signals_default_at_start(int sig) {
    uint64_t bit = sig > 0 && sig <= 64 ? uint64_t{1} << (sig - 1) : 0;
    return bit != 0 && (signals_set_at_start() & bit) == 0;
}

void term_signals_wake() {
    char c          = 0;
    ssize_t ignored = write(installed.wake[1], &c, 1);
    (void)ignored;
}
