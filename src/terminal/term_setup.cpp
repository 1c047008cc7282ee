// Set-up and give-back of the terminal.
#include "terminal/term_setup.h"

#include <fcntl.h>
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

// The storage of tty's byte strings.
std::string setup_again_bytes;
std::string give_back_bytes;
std::string give_back_kitty_bytes;

// Sends the fence of the drain, the device attributes query; false when it did not go out.
bool send_fence() {
    const char* query = term_query_row(TERM_FENCE).request;
    return fd_write_bounded(tty.fd, query, std::strlen(query), 0, tty.time.poll);
}

// Reads and drops what the terminal still sends (mouse reports, replies) until it has
// answered `g.plan.wanted` fence queries (the fence and any still outstanding), or tty.time's
// clock reaches the plan's deadline; what has arrived by then is read even when that time had
// already passed (work ran between the steps). The replies read are counted in `g.replies`.
// The wait is a poll with a timeout, never a blocking read.
void drain_replies(GiveBack& g) {
    ReplyScan scan;  // a reply may come across reads
    bool looked = false;
    for (;;) {
        int64_t left = g.plan.until_ms - tty.time.clock_ms();
        if (left <= 0 && looked) {
            return;
        }
        looked = true;
        pollfd p{tty.fd, POLLIN, 0};
        int r = tty.time.poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0)));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0 || (p.revents & POLLIN) == 0) {
            return;
        }
        char buf[256];
        ssize_t n = read(tty.fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        term_trace_bytes("in (drained)", buf, static_cast<size_t>(n));
        for (ssize_t i = 0; i < n; i++) {
            ReplyByte b = reply_scan(scan, static_cast<uint8_t>(buf[i]));
            if (b.step != ReplyStep::Done || !term_query_row(b.query).fence) {
                continue;
            }
            int64_t now = tty.time.clock_ms();
            if (++g.replies == g.plan.wanted) {
                g.reply_ms = now;
                return;
            }
            if (g.plan.first_sent_ms > 0) {
                // The set-up's reply: the link's round trip is known now.
                g.plan.until_ms = term_queries_drain_until_measured(g.plan, g.sent_ms, now);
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
    return setup_in_foreground(tty.fd);
}

bool setup_in_foreground(int fd) {
    pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();  // -1: not a terminal to share
}

namespace {

// The parent of process `pid`, from /proc/<pid>/stat ("pid (name) state ppid ..."); -1 when
// it cannot be read. The name may hold blanks and parentheses: the fields follow the last ')'.
pid_t parent_of(pid_t pid) {
    char path[48] = "/proc/";
    char digits[24];
    int n = 0;
    for (pid_t v = pid; v > 0 && n < 20; v /= 10) {
        digits[n++] = static_cast<char>('0' + v % 10);
    }
    size_t at = 6;
    while (n > 0) {
        path[at++] = digits[--n];
    }
    std::memcpy(path + at, "/stat", 6);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[512];
    ssize_t len = read(fd, text, sizeof text - 1);
    close(fd);
    if (len <= 0) {
        return -1;
    }
    text[len] = '\0';
    char* end = std::strrchr(text, ')');
    if (end == nullptr || end[1] != ' ' || end[2] == '\0' || end[3] != ' ') {
        return -1;
    }
    pid_t parent = 0;
    for (const char* c = end + 4; *c >= '0' && *c <= '9'; c++) {
        parent = parent * 10 + (*c - '0');
    }
    return parent;
}

}  // namespace

bool setup_group_orphaned() {
    pid_t group   = getpgrp();
    pid_t session = getsid(0);
    pid_t pid     = getpid();
    for (int depth = 0; depth < 64; depth++) {
        pid_t parent = parent_of(pid);
        if (parent <= 0) {
            return true;
        }
        if (getsid(parent) != session) {
            return true;
        }
        if (getpgid(parent) != group) {
            return false;
        }
        pid = parent;
    }
    return true;
}

void setup_stop_group(bool by_ttou) {
    if (!by_ttou) {
        kill(0, SIGSTOP);
        return;
    }
    // Unblocked while it is sent, so that it stops this process too before kill returns.
    sigset_t set = mask_none();
    mask_add(set, SIGTTOU);
    sigset_t old{};
    mask_change(SIG_UNBLOCK, &set, &old);
    kill(0, SIGTTOU);
    mask_restore(old);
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

GiveBack setup_give_back_send(bool kitty, int wait_ms, const DrainPlan& drain) {
    GiveBack result;
    sigset_t old      = block_tty_stops();
    const TtyBytes& b = kitty ? tty.give_back_kitty : tty.give_back;
    // CAN first only where a flush may have been cut off: it abandons that sequence, which
    // would otherwise swallow the give-back's first bytes. Sent while the terminal shows our
    // screen, which the give-back clears.
    bool cancel     = term_output_cut != 0;
    term_output_cut = 0;
    result.whole    = !cancel || fd_write_bounded(tty.fd, "\x18", 1, wait_ms, tty.time.poll);
    result.whole = result.whole && fd_write_bounded(tty.fd, b.data, b.len, wait_ms, tty.time.poll);
    if (result.whole && drain.wanted > 0 && send_fence()) {
        result.sent_ms       = tty.time.clock_ms();
        result.plan          = drain;
        result.plan.until_ms = term_queries_drain_until(drain, result.sent_ms);
    }
    mask_restore(old);
    return result;
}

void setup_give_back_drain(GiveBack& g) {
    sigset_t old = block_tty_stops();
    if (g.plan.wanted > 0) {
        drain_replies(g);
    }
    tcsetattr(tty.fd, TCSANOW, &tty.saved);
    mask_restore(old);
}
