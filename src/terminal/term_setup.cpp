// Set-up and give-back of the terminal.
#include "terminal/term_setup.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/signal_mask.h"
#include "terminal/term_io.h"

Tty tty;

namespace {

constexpr int DRAIN_MS = 150;  // longest wait for the reply that ends the drain

// The storage of tty's byte strings.
std::string setup_again_bytes;
std::string give_back_bytes;
std::string give_back_kitty_bytes;

// Asks for the device attributes, the reply that ends the drain; false when the query did
// not go out.
bool drain_ask() {
    static const char query[] = "\x1b[c";
    return fd_write_bounded(tty.fd, query, sizeof query - 1, 0, tty.time.poll);
}

// Reads and drops what the terminal still sends (mouse reports, replies) until it has
// answered `replies` device attributes queries (its own and any still outstanding), or
// DRAIN_MS pass since the query went out at `asked_ms`; what has arrived by then is read
// even when that time has already passed (work ran meanwhile). The number of replies read.
int drain_replies(int replies, int64_t asked_ms) {
    int read_replies = 0;
    // An answer is CSI ? ... c; watch for it across reads.
    int state   = 0;  // 0 nothing, 1 ESC, 2 ESC [, 3 ESC [ ?, parameters
    bool looked = false;
    for (;;) {
        int64_t elapsed = tty.time.clock_ms() - asked_ms;
        if (elapsed >= DRAIN_MS && looked) {
            return read_replies;
        }
        looked = true;
        pollfd p{tty.fd, POLLIN, 0};
        int r = tty.time.poll(&p, 1, static_cast<int>(std::max<int64_t>(DRAIN_MS - elapsed, 0)));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0 || (p.revents & POLLIN) == 0) {
            return read_replies;
        }
        char buf[256];
        ssize_t n = read(tty.fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return read_replies;
        }
        term_trace_bytes("in (drained)", buf, static_cast<size_t>(n));
        for (ssize_t i = 0; i < n; i++) {
            char c = buf[i];
            if (c == '\x1b') {
                state = 1;
            } else if (state == 1) {
                state = c == '[' ? 2 : 0;
            } else if (state == 2) {
                state = c == '?' ? 3 : 0;
            } else if (state == 3) {
                if (c == 'c') {
                    if (++read_replies == replies) {
                        return read_replies;
                    }
                    state = 0;
                }
                if (!((c >= '0' && c <= '9') || c == ';')) {
                    state = 0;
                }
            }
        }
    }
}

// Blocks SIGTTOU and SIGTTIN, so that changing the modes of a terminal the program shares
// with a shell does not stop it; the mask before.
sigset_t block_tty_stops() {
    sigset_t set = mask_none();
    mask_add(set, SIGTTOU);
    mask_add(set, SIGTTIN);
    return mask_block(set);
}

TtyBytes bytes_of(const std::string& s) {
    return TtyBytes{s.data(), s.size()};
}

}  // namespace

void setup_prepare(int fd, const termios& saved, const TermTime& time) {
    tty.fd    = fd;
    tty.time  = time;
    tty.saved = saved;
    tty.raw   = saved;
    tty.raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF);
    tty.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tty.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tty.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    tty.raw.c_cflag |= CS8;
    tty.raw.c_cc[VMIN]  = 1;
    tty.raw.c_cc[VTIME] = 0;
}

void setup_strings(const TermProfile& profile) {
    // Built aside, then swapped in with every signal blocked: a handler sees either the old
    // strings or the new ones, whole.
    std::string again = term_setup_bytes(profile, false);
    std::string back  = term_give_back_bytes(profile, false);
    std::string kitty = term_give_back_bytes(profile, true);
    sigset_t old      = mask_block(mask_all());
    setup_again_bytes.swap(again);
    give_back_bytes.swap(back);
    give_back_kitty_bytes.swap(kitty);
    tty.setup_again     = bytes_of(setup_again_bytes);
    tty.give_back       = bytes_of(give_back_bytes);
    tty.give_back_kitty = bytes_of(give_back_kitty_bytes);
    mask_restore(old);
}

bool setup_in_foreground() {
    return tcgetpgrp(tty.fd) == getpgrp();
}

int setup_take(void (*now_taken)()) {
    sigset_t old = block_tty_stops();
    tcsetattr(tty.fd, TCSANOW, &tty.raw);  // TCSANOW keeps the keys typed ahead
    now_taken();
    int ahead = 0;
    if (ioctl(tty.fd, FIONREAD, &ahead) != 0) {
        ahead = 0;
    }
    mask_restore(old);
    return ahead;
}

void setup_take_again(bool kitty) {
    sigset_t old = block_tty_stops();
    tcsetattr(tty.fd, TCSANOW, &tty.raw);
    fd_write_bounded(tty.fd, tty.setup_again.data, tty.setup_again.len, GIVE_BACK_WAIT_MS,
                     tty.time.poll);
    if (kitty) {
        fd_write_bounded(tty.fd, TERM_KITTY_PUSH, std::strlen(TERM_KITTY_PUSH), GIVE_BACK_WAIT_MS,
                         tty.time.poll);
    }
    mask_restore(old);
}

GiveBack setup_give_back(bool kitty, int wait_ms, int drain_replies_wanted,
                         void (*meanwhile)(void*), void* arg) {
    GiveBack result;
    sigset_t old      = block_tty_stops();
    const TtyBytes& b = kitty ? tty.give_back_kitty : tty.give_back;
    result.whole      = fd_write_bounded(tty.fd, b.data, b.len, wait_ms, tty.time.poll);
    bool asked        = result.whole && drain_replies_wanted > 0 && drain_ask();
    int64_t asked_ms  = tty.time.clock_ms();
    if (meanwhile != nullptr) {
        meanwhile(arg);
    }
    if (asked) {
        result.replies = drain_replies(drain_replies_wanted, asked_ms);
    }
    tcsetattr(tty.fd, TCSANOW, &tty.saved);
    mask_restore(old);
    return result;
}
