// The program on its pty.
#include "pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pty_proc.h"

namespace {

// Answers terminal queries found in the output as an xterm would.
void answer_queries(Child& c, const char* data, size_t n) {
    // The tail kept from earlier output goes in front, so a query split between two reads is still
    // found.
    c.tail.append(data, n);

    static const struct {
        const char* query;
        const char* reply;
    } queries[] = {
        {"\x1b[c", "\x1b[?62;22c"},     {"\x1b[0c", "\x1b[?62;22c"},
        {"\x1b[>c", "\x1b[>41;380;0c"}, {"\x1b[>0c", "\x1b[>41;380;0c"},
        {"\x1b[6n", "\x1b[1;1R"},
    };

    // Answers the earliest query first, so replies go out in the order they were asked. find
    // returns npos for an absent query, which is never below best.
    for (;;) {
        size_t best       = std::string::npos;
        size_t qlen       = 0;
        const char* reply = nullptr;
        for (const auto& q : queries) {
            size_t at = c.tail.find(q.query);
            if (at < best) {
                best  = at;
                qlen  = std::strlen(q.query);
                reply = q.reply;
            }
        }
        if (best == std::string::npos) {
            break;
        }
        // Zero replies at once, a positive delay queues the reply, and a negative one sends
        // nothing, though replies still counts the query.
        if (c.answer_delay_ms == 0) {
            c.pending += reply;
        } else if (c.answer_delay_ms > 0) {
            c.answers_due.emplace_back(now_ms() + c.answer_delay_ms, reply);
        }
        ++c.replies;
        c.tail.erase(0, best + qlen);
    }
    // Eight bytes are enough to hold the start of a cut-off query, the longest being five.
    if (c.tail.size() > 8) {
        c.tail.erase(0, c.tail.size() - 8);
    }
}

int pidfd_open_compat(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

// Starts o.argv in dir on a new pty and returns without waiting for it; prefeed is written later,
// by child_pump. Set-up failures end this process. The caller keeps the child and its descriptors
// until child_close.
Child child_start(const Options& o, const std::string& dir, const std::string& prefeed) {
    Child c;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pty_measure: posix_openpt");
        std::exit(1);
    }
    const char* slave_name = ptsname(master);
    int slave              = open(slave_name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        std::perror("pty_measure: opening the pty slave");
        std::exit(1);
    }
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(o.rows);
    ws.ws_col = static_cast<unsigned short>(o.cols);
    ioctl(slave, TIOCSWINSZ, &ws);

    std::vector<char*> args;
    for (const auto& a : o.argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    c.start   = now_ms();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("pty_measure: fork");
        std::exit(1);
    }
    if (pid == 0) {
        // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so
        // setsid comes first.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) {
            close(slave);
        }
        if (o.output_fd3) {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0 && null != 3) {
                dup2(null, 3);
                close(null);
            }
        }
        signal(SIGPIPE, SIG_DFL);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("NO_COLOR");
        unsetenv("COLUMNS");
        unsetenv("LINES");
        unsetenv("TMUX");
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    c.pid    = pid;
    c.master = master;
    // While the parent held the slave open, the master would never report a hangup after the
    // program's exit.
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    c.pidfd           = pidfd_open_compat(pid);
    c.pending         = prefeed;
    c.answer_delay_ms = o.answer_delay_ms;
    return c;
}

// One round: queues due replies, polls, writes what it can of pending, reads the output that is
// there, and reaps the child if it ended. Returns the bytes read.
size_t child_pump(Child& c, int timeout_ms) {
    while (!c.answers_due.empty() && c.answers_due.front().first <= now_ms()) {
        c.pending += c.answers_due.front().second;
        c.answers_due.erase(c.answers_due.begin());
    }
    if (!c.answers_due.empty()) {
        // The cast drops the fraction, so 1 is added: 3.4 ms left gives a wait of 4, and poll
        // doesn't wake just short of the due time.
        int next   = static_cast<int>(c.answers_due.front().first - now_ms()) + 1;
        timeout_ms = timeout_ms < 0 ? next : std::min(timeout_ms, next);
    }
    pollfd fds[2] = {};
    fds[0].fd     = c.master;
    // POLLOUT is asked for only with input pending; an idle pty is writable and would make poll
    // return at once.
    fds[0].events = static_cast<short>(POLLIN | (c.pending.empty() ? 0 : POLLOUT));
    // poll ignores a negative descriptor; the pidfd of an ended child stays readable and would cut
    // each wait short.
    fds[1].fd     = c.exited ? -1 : c.pidfd;
    fds[1].events = POLLIN;
    int wait      = timeout_ms;
    if (c.pidfd < 0 && !c.exited && (wait < 0 || wait > 1)) {
        wait = 1;  // no pidfd: notice the exit by polling
    }
    int r = poll(fds, 2, wait);
    if (r < 0 && errno != EINTR) {
        std::perror("pty_measure: poll");
        std::exit(1);
    }
    size_t got = 0;
    if (fds[0].revents & POLLOUT) {
        ssize_t w = write(c.master, c.pending.data(), c.pending.size());
        if (w > 0) {
            c.pending.erase(0, static_cast<size_t>(w));
        }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[65536];
        for (;;) {
            ssize_t n = read(c.master, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            c.out.append(buf, static_cast<size_t>(n));
            c.last_out = now_ms();
            got += static_cast<size_t>(n);
            answer_queries(c, buf, static_cast<size_t>(n));
        }
    }
    if (!c.exited && ((fds[1].revents & POLLIN) || c.pidfd < 0)) {
        int st  = 0;
        // A readable pidfd means the child has ended, so the blocking wait4 returns directly;
        // without a pidfd, WNOHANG just asks.
        pid_t w = wait4(c.pid, &st, c.pidfd < 0 ? WNOHANG : 0, &c.usage);
        if (w == c.pid) {
            c.exited  = true;
            c.status  = st;
            c.exit_at = now_ms();
        }
    }
    return got;
}

// Allows nothing_ms for the first output after the call, then quiet_ms after the latest byte. With
// 1000 and 20, output at 300 ms moves the end to 320 ms. Unwritten input keeps it going past the
// limit; false means the child exited.
bool child_until_quiet(Child& c, int quiet_ms, int nothing_ms) {
    double since  = now_ms();
    bool got_some = false;
    while (!c.exited) {
        double from = got_some ? c.last_out : since;
        int limit   = got_some ? quiet_ms : nothing_ms;
        double left = from + limit - now_ms();
        if (left <= 0 && c.pending.empty()) {
            return true;
        }
        if (child_pump(c, std::max(1, static_cast<int>(left))) > 0) {
            got_some = true;
        }
    }
    return false;
}

// Latency runs from queueing the keys to the last byte read, not the first: sent at 100 ms, last
// byte at 103.5, gives 3.5. Without output latency_ms keeps its initial value.
Response child_key(Child& c, const std::string& keys, int quiet_ms) {
    size_t before = c.out.size();
    c.pending += keys;
    double sent = now_ms();
    while (!c.pending.empty() && !c.exited) {
        child_pump(c, 10);
    }
    child_until_quiet(c, quiet_ms, 1000);
    Response r;
    r.bytes = c.out.size() - before;
    r.text  = c.out.substr(before);
    if (r.bytes > 0) {
        r.latency_ms = c.last_out - sent;
    }
    return r;
}

// Returns -1 if the child outlives limit_ms. It is then sent SIGTERM, and SIGKILL after another
// second, so it has been reaped on either return.
double child_key_to_exit(Child& c, const std::string& keys, int limit_ms) {
    c.pending += keys;
    double sent = now_ms();
    while (!c.exited && now_ms() - sent < limit_ms) {
        child_pump(c, 50);
    }
    if (!c.exited) {
        kill(c.pid, SIGTERM);
        double t = now_ms();
        while (!c.exited && now_ms() - t < 1000) {
            child_pump(c, 50);
        }
        if (!c.exited) {
            kill(c.pid, SIGKILL);
            while (!c.exited) {
                child_pump(c, 50);
            }
        }
        return -1;
    }
    return c.exit_at - sent;
}

void child_close(Child& c) {
    if (!c.exited) {
        kill(c.pid, SIGKILL);
        while (!c.exited) {
            child_pump(c, 50);
        }
    }
    // Drain what is left so the byte counts include the give-back.
    for (int i = 0; i < 100 && child_pump(c, 0) > 0; ++i) {
    }
    close(c.master);
    if (c.pidfd >= 0) {
        close(c.pidfd);
    }
}

double cpu_ms(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Death by signal maps to 128 plus its number, as shells do: SIGKILL, 9, gives 137.
int exit_code(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

Child child_with_frame(const Options& o, const Scratch& s) {
    scratch_reset(s);
    Child c = child_start(o, s.dir, "");
    while (c.out.empty() && !c.exited && now_ms() - c.start < 5000) {
        child_pump(c, 50);
    }
    // Output followed by an exit counts as a failure too, since the caller needs a program that is
    // still running to send keys to.
    if (c.out.empty() || c.exited) {
        child_close(c);
        std::fprintf(stderr, "pty_measure: %s drew nothing (exit status %d)\n", o.argv[0].c_str(),
                     c.exited ? exit_code(c.status) : -1);
        std::exit(1);
    }
    // Output has already arrived, so both limits are quiet_ms and a finished frame isn't made to
    // wait longer.
    child_until_quiet(c, o.quiet_ms, o.quiet_ms);
    return c;
}
