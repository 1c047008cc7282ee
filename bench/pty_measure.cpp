// pty_measure: runs a full-screen program on a fresh pseudo-terminal, plays the part of the
// user and of the terminal, and prints what it cost: time to the first full frame, time from
// a key to the program's exit, CPU time and peak memory of the whole process, bytes written
// for the frame and for each key, CPU and wake-ups while the program waits, whether keys typed
// before the first frame are kept, and the cost of a large bracketed paste.
//
//   pty_measure [options] -- PROGRAM [ARGS...]
//
// The program runs in a scratch directory holding a sample VARO.COM and a VARO.CFG with the
// same block (put back before every run when a run changed them), on a pty of 25 rows x 80 columns, with TERM=xterm-256color and
// LANG=LC_ALL=C.UTF-8. The pty's slave is its standard input, output and error and its
// controlling terminal; this program reads the master side and counts every byte.
//
// "Frame finished" means no output for --quiet-ms (200 ms). A key that draws nothing is
// noticed after 1 s without output. Terminal queries in the output (primary and secondary
// device attributes, cursor position report) are answered as a terminal would and counted.
//
// Output: one line per figure, tab-separated: figure, value, target, how it was measured.
// bench/run.sh gathers these lines with the micro-benchmarks into one table.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

// Scenarios none of whose runs gave a figure; the exit status says so.
int failed_scenarios = 0;

// ---------------------------------------------------------------------------------------------
// Options

struct Options {
    int                      rows        = 25;
    int                      cols        = 80;
    int                      runs        = 20;  // accept and Esc runs
    int                      edit_runs   = 3;
    int                      idle_runs   = 3;
    int                      prefed_runs = 5;
    int                      idle_ms     = 3000;
    int                      quiet_ms    = 200;
    std::vector<int>         paste_sizes = {1000, 2000, 5000, 10000};
    int                      paste_runs  = 3;
    std::string              com_file;  // sample VARO.COM to copy; empty: the built-in one
    std::string              only;      // one scenario, or all
    bool                     raw         = false;
    std::vector<std::string> argv;
};

void usage() {
    std::fprintf(stderr,
                 "usage: pty_measure [--runs N] [--edit-runs N] [--idle-runs N] [--prefed-runs N]\n"
                 "                   [--idle-ms MS] [--quiet-ms MS] [--paste N,N,...] [--paste-runs N]\n"
                 "                   [--com FILE] [--only accept|edit|esc|idle|prefed|paste]\n"
                 "                   [--raw] -- PROGRAM [ARGS...]\n");
    std::exit(2);
}

std::vector<int> parse_int_list(const char* s) {
    std::vector<int> out;
    while (*s) {
        char* end = nullptr;
        long  v   = std::strtol(s, &end, 10);
        if (end == s || v <= 0) {
            usage();
        }
        out.push_back(static_cast<int>(v));
        s = (*end == ',') ? end + 1 : end;
    }
    return out;
}

Options parse_options(int argc, char** argv) {
    Options o;
    int     i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        auto        next = [&]() -> const char* {
            if (i + 1 >= argc) {
                usage();
            }
            return argv[++i];
        };
        if (a == "--") {
            ++i;
            break;
        } else if (a == "--runs") {
            o.runs = std::atoi(next());
        } else if (a == "--edit-runs") {
            o.edit_runs = std::atoi(next());
        } else if (a == "--idle-runs") {
            o.idle_runs = std::atoi(next());
        } else if (a == "--prefed-runs") {
            o.prefed_runs = std::atoi(next());
        } else if (a == "--idle-ms") {
            o.idle_ms = std::atoi(next());
        } else if (a == "--quiet-ms") {
            o.quiet_ms = std::atoi(next());
        } else if (a == "--paste") {
            o.paste_sizes = parse_int_list(next());
        } else if (a == "--paste-runs") {
            o.paste_runs = std::atoi(next());
        } else if (a == "--com") {
            o.com_file = next();
        } else if (a == "--only") {
            o.only = next();
        } else if (a == "--raw") {
            o.raw = true;
        } else {
            usage();
        }
    }
    for (; i < argc; ++i) {
        o.argv.emplace_back(argv[i]);
    }
    // The program starts in the scratch directory: a relative path to it must not break.
    if (!o.argv.empty() && o.argv[0].find('/') != std::string::npos) {
        if (char* full = realpath(o.argv[0].c_str(), nullptr)) {
            o.argv[0] = full;
            std::free(full);
        }
    }
    if (o.argv.empty() || o.runs < 1 || o.edit_runs < 1 || o.idle_runs < 1 ||
        o.prefed_runs < 1 || o.paste_runs < 1) {
        usage();
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// Clock and procfs

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string read_file(const std::string& path) {
    std::string out;
    int         fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return out;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

// The number after `key` in a procfs "key: value" text, or -1.
long long proc_field(const std::string& text, const char* key) {
    size_t at = text.find(key);
    if (at == std::string::npos) {
        return -1;
    }
    return std::atoll(text.c_str() + at + std::strlen(key));
}

// What the kernel counts for a running process, summed over its threads.
struct ProcSample {
    long long cpu_ns      = 0;  // time on a CPU (schedstat)
    long long voluntary   = 0;  // context switches: blocking waits (wake-ups)
    long long involuntary = 0;
    long long write_calls = 0;  // write-like system calls (io: syscw)
    long long read_calls  = 0;
    long long hwm_kib     = -1;  // VmHWM
};

ProcSample proc_sample(pid_t pid) {
    ProcSample  s;
    std::string base = "/proc/" + std::to_string(pid);
    if (DIR* d = opendir((base + "/task").c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            std::string task = base + "/task/" + e->d_name;
            s.cpu_ns += std::atoll(read_file(task + "/schedstat").c_str());
            std::string st = read_file(task + "/status");
            s.voluntary += std::max(0LL, proc_field(st, "voluntary_ctxt_switches:"));
            s.involuntary += std::max(0LL, proc_field(st, "nonvoluntary_ctxt_switches:"));
        }
        closedir(d);
    }
    std::string io = read_file(base + "/io");
    s.write_calls  = proc_field(io, "syscw:");
    s.read_calls   = proc_field(io, "syscr:");
    s.hwm_kib      = proc_field(read_file(base + "/status"), "VmHWM:");
    return s;
}

// ---------------------------------------------------------------------------------------------
// Scratch directory and the sample VARO.COM

// A viewer executable of 512 bytes with a plausible settings block at offset 50: colours
// 0x70 / 0x17 / 0x1E, COM port 1, and the four texts.
std::vector<uint8_t> builtin_sample() {
    std::vector<uint8_t> com(512);
    for (size_t i = 0; i < com.size(); ++i) {
        com[i] = static_cast<uint8_t>(0x90 ^ (i * 7));
    }
    uint8_t* block = com.data() + 50;
    std::memset(block, 0, 89);
    block[0]  = 0x70;
    block[2]  = 0x17;
    block[4]  = 0x1E;
    block[32] = 0xF8;
    block[33] = 0x03;
    auto put  = [&](size_t off, size_t len, const char* text) {
        std::memset(block + off, ' ', len);
        std::memcpy(block + off, text, std::min(len, std::strlen(text)));
    };
    put(37, 30, "ATZ");
    put(67, 8, "EDIT");
    put(76, 9, "+++ATH0");
    put(85, 4, "VARO");
    return com;
}

struct Scratch {
    std::string          dir;
    std::vector<uint8_t> com;
};

bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

Scratch scratch_make(const Options& o) {
    Scratch     s;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/pty_measure.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::perror("pty_measure: mkdtemp");
        std::exit(1);
    }
    s.dir = buf.data();
    if (o.com_file.empty()) {
        s.com = builtin_sample();
    } else {
        std::string text = read_file(o.com_file);
        if (text.size() < 139) {
            std::fprintf(stderr, "pty_measure: %s: shorter than 139 bytes\n", o.com_file.c_str());
            std::exit(1);
        }
        s.com.assign(text.begin(), text.end());
    }
    return s;
}

// Lays the files out as a returning user has them: the sample VARO.COM and a VARO.CFG
// holding its block, both on disk already, so that the program's own flush to disk on saving
// costs what it costs a user and not the writing-back of files made a moment ago.
void scratch_reset(const Scratch& s) {
    auto put = [&](const char* name, const uint8_t* data, size_t n) {
        std::string path = s.dir + "/" + name;
        std::string have = read_file(path);
        if (have.size() == n && std::memcmp(have.data(), data, n) == 0) {
            return;
        }
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !write_all(fd, data, n) || fsync(fd) != 0 || close(fd) != 0) {
            std::fprintf(stderr, "pty_measure: writing %s: %s\n", path.c_str(), std::strerror(errno));
            std::exit(1);
        }
    };
    put("VARO.COM", s.com.data(), s.com.size());
    put("VARO.CFG", s.com.data() + 50, 89);
    int dir = open(s.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

void scratch_remove(const Scratch& s) {
    unlink((s.dir + "/VARO.COM").c_str());
    unlink((s.dir + "/VARO.CFG").c_str());
    rmdir(s.dir.c_str());
}

// ---------------------------------------------------------------------------------------------
// The program on its pty

struct Child {
    pid_t       pid    = -1;
    int         master = -1;
    int         pidfd  = -1;
    double      start  = 0;  // just before fork
    std::string out;         // every byte the program wrote
    std::string pending;     // bytes still to be written into the terminal
    std::string tail;        // last bytes seen, for queries split across reads
    int         replies = 0;
    bool        exited  = false;
    int         status  = 0;
    rusage      usage{};
    double      exit_at = 0;
    double      last_out = 0;  // arrival of the last output byte
};

// Answers terminal queries found in the output as an xterm would.
void answer_queries(Child& c, const char* data, size_t n) {
    c.tail.append(data, n);
    static const struct {
        const char* query;
        const char* reply;
    } queries[] = {
        {"\x1b[c", "\x1b[?62;22c"},
        {"\x1b[0c", "\x1b[?62;22c"},
        {"\x1b[>c", "\x1b[>41;380;0c"},
        {"\x1b[>0c", "\x1b[>41;380;0c"},
        {"\x1b[6n", "\x1b[1;1R"},
    };
    for (;;) {
        size_t best = std::string::npos;
        size_t qlen = 0;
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
        c.pending += reply;
        ++c.replies;
        c.tail.erase(0, best + qlen);
    }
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

// Starts the program on a new pty in `dir`; `prefeed` is written into the terminal right
// after the fork, before the program has run.
Child child_start(const Options& o, const std::string& dir, const std::string& prefeed) {
    Child c;
    int   master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pty_measure: posix_openpt");
        std::exit(1);
    }
    const char* slave_name = ptsname(master);
    int         slave      = open(slave_name, O_RDWR | O_NOCTTY);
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

    c.start = now_ms();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("pty_measure: fork");
        std::exit(1);
    }
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) {
            close(slave);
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
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    c.pidfd   = pidfd_open_compat(pid);
    c.pending = prefeed;
    return c;
}

// One round of I/O: writes what is pending, reads what arrived, notices the exit. Waits at
// most `timeout_ms` (negative: no limit) for something to happen. Returns the bytes read.
size_t child_pump(Child& c, int timeout_ms) {
    pollfd fds[2] = {};
    fds[0].fd     = c.master;
    fds[0].events = static_cast<short>(POLLIN | (c.pending.empty() ? 0 : POLLOUT));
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
        int   st = 0;
        pid_t w  = wait4(c.pid, &st, c.pidfd < 0 ? WNOHANG : 0, &c.usage);
        if (w == c.pid) {
            c.exited  = true;
            c.status  = st;
            c.exit_at = now_ms();
        }
    }
    return got;
}

// Reads until the program has been quiet for `quiet_ms` after its last byte, or for
// `nothing_ms` when it writes nothing at all (or it exits). Returns false on exit.
bool child_until_quiet(Child& c, int quiet_ms, int nothing_ms) {
    double since    = now_ms();
    bool   got_some = false;
    while (!c.exited) {
        double from  = got_some ? c.last_out : since;
        int    limit = got_some ? quiet_ms : nothing_ms;
        double left  = from + limit - now_ms();
        if (left <= 0 && c.pending.empty()) {
            return true;
        }
        if (child_pump(c, std::max(1, static_cast<int>(left))) > 0) {
            got_some = true;
        }
    }
    return false;
}

// Sends `keys` and waits for the response to finish. Returns bytes written in response and
// the time from the key to the response's last byte.
struct Response {
    size_t bytes      = 0;
    double latency_ms = -1;
    std::string text;
};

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

// Sends `keys` and waits up to `limit_ms` for the exit; kills the program after that.
// Returns the time from the key to the reaping, or -1 when it had to be killed.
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

int exit_code(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// Starts the program and waits for its first full frame; exits the measurement when the
// program never draws or exits at once.
Child child_with_frame(const Options& o, const Scratch& s) {
    scratch_reset(s);
    Child c = child_start(o, s.dir, "");
    while (c.out.empty() && !c.exited && now_ms() - c.start < 5000) {
        child_pump(c, 50);
    }
    if (c.out.empty() || c.exited) {
        child_close(c);
        std::fprintf(stderr, "pty_measure: %s drew nothing (exit status %d)\n",
                     o.argv[0].c_str(), c.exited ? exit_code(c.status) : -1);
        std::exit(1);
    }
    child_until_quiet(c, o.quiet_ms, o.quiet_ms);
    return c;
}

// ---------------------------------------------------------------------------------------------
// Figures

struct Stat {
    std::vector<double> values;

    void add(double v) {
        values.push_back(v);
    }

    std::string text(int decimals) const {
        if (values.empty()) {
            return "-";
        }
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        size_t n   = v.size();
        double med = (n % 2) ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        char   buf[128];
        if (v.front() == v.back()) {
            std::snprintf(buf, sizeof buf, "%.*f", decimals, med);
        } else {
            std::snprintf(buf, sizeof buf, "%.*f (%.*f-%.*f)", decimals, med, decimals,
                          v.front(), decimals, v.back());
        }
        return buf;
    }
};

void row(const char* figure, const std::string& value, const char* target, const char* how) {
    std::printf("%s\t%s\t%s\t%s\n", figure, value.c_str(), target, how);
    std::fflush(stdout);
}

std::string escaped(const std::string& s) {
    std::string out;
    char        buf[8];
    for (unsigned char ch : s) {
        if (ch == 0x1B) {
            out += "\\e";
        } else if (ch < 0x20 || ch >= 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02X", ch);
            out += buf;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

// The Editor field's 8 bytes (offset 50 + 67) of VARO.COM after a run.
std::string saved_editor(const Scratch& s) {
    std::string com = read_file(s.dir + "/VARO.COM");
    return com.size() >= 50 + 75 ? com.substr(50 + 67, 8) : std::string();
}

bool wanted(const Options& o, const char* scenario) {
    return o.only.empty() || o.only == scenario;
}

// Start, first frame, accept with LF: wall and CPU time, memory, bytes of the frame.
void measure_accept(const Options& o, const Scratch& s) {
    Stat frame_ms, accept_ms, wall_ms, cpu, maxrss, hwm, frame_bytes, exit_bytes;
    int  bad_exit = 0;
    for (int run = 0; run < o.runs; ++run) {
        Child  c         = child_with_frame(o, s);
        double frame_end = c.last_out - c.start;
        size_t frame_n   = c.out.size();
        hwm.add(static_cast<double>(proc_sample(c.pid).hwm_kib));
        size_t before = c.out.size();
        double to_exit = child_key_to_exit(c, "\n", 5000);
        child_close(c);
        if (to_exit < 0 || exit_code(c.status) != 0) {
            ++bad_exit;
            continue;
        }
        frame_ms.add(frame_end);
        accept_ms.add(to_exit);
        wall_ms.add(frame_end + to_exit);
        cpu.add(cpu_ms(c.usage));
        maxrss.add(static_cast<double>(c.usage.ru_maxrss));
        frame_bytes.add(static_cast<double>(frame_n));
        exit_bytes.add(static_cast<double>(c.out.size() - before));
        if (o.raw) {
            std::fprintf(stderr, "accept run %d: frame %.2f ms, exit %.2f ms, cpu %.2f ms\n",
                         run, frame_end, to_exit, cpu_ms(c.usage));
        }
    }
    row("start -> first full frame (ms)", frame_ms.text(2), "-",
        "fork to the last byte of the frame (frame over after 200 ms quiet)");
    row("accept (LF) -> exit (ms)", accept_ms.text(2), "-", "write of 0x0A to wait4 reaping");
    row("wall: start+frame+accept (ms)", wall_ms.text(2), "<= 0.6 x dialog",
        "sum of the two above; the quiet wait is not counted");
    row("CPU, whole process (ms)", cpu.text(2), "<= 0.4 x dialog",
        "wait4 rusage user+sys, accept runs");
    row("peak RSS, ru_maxrss (KiB)", maxrss.text(0), "<= 0.8 x dialog", "wait4 rusage");
    row("peak RSS, VmHWM after frame (KiB)", hwm.text(0), "-", "/proc/PID/status before accept");
    row("bytes: first full frame", frame_bytes.text(0), "<= 2000",
        "all bytes from fork until 200 ms quiet");
    row("bytes: accept -> exit (give-back)", exit_bytes.text(0), "-", "bytes after the LF");
    if (bad_exit == o.runs) {
        ++failed_scenarios;
    }
    if (bad_exit) {
        row("accept runs that failed", std::to_string(bad_exit) + "/" + std::to_string(o.runs),
            "0", "killed after 5 s or exit status not 0");
    }
}

// Typed characters and the move to the next field: bytes and latency.
void measure_edit(const Options& o, const Scratch& s) {
    Stat char1, char2, next, lat_char, lat_next;
    int  saved_ok = 0;
    std::string sample_char, sample_next;
    for (int run = 0; run < o.edit_runs; ++run) {
        Child    c  = child_with_frame(o, s);
        Response r1 = child_key(c, "x", o.quiet_ms);
        Response r2 = child_key(c, "y", o.quiet_ms);
        Response r3 = child_key(c, "\t", o.quiet_ms);
        child_key_to_exit(c, "\n", 5000);
        child_close(c);
        char1.add(static_cast<double>(r1.bytes));
        char2.add(static_cast<double>(r2.bytes));
        next.add(static_cast<double>(r3.bytes));
        if (r2.latency_ms >= 0) {
            lat_char.add(r2.latency_ms);
        }
        if (r3.latency_ms >= 0) {
            lat_next.add(r3.latency_ms);
        }
        if (exit_code(c.status) == 0 && saved_editor(s) == "xy      ") {
            ++saved_ok;
        }
        sample_char = r2.text;
        sample_next = r3.text;
    }
    row("bytes: 1st printable char typed", char1.text(0), "-",
        "'x' into the Editor field (first key there clears it)");
    row("bytes: 2nd printable char typed", char2.text(0), "<= 4",
        "'y' after it; response over after 200 ms quiet");
    row("bytes: next field (Tab)", next.text(0), "<= 60", "0x09 from Editor to COM Port");
    row("latency: 2nd char -> last byte (ms)", lat_char.text(2), "-", "key write to arrival");
    row("latency: Tab -> last byte (ms)", lat_next.text(2), "-", "key write to arrival");
    row("typed text saved", std::to_string(saved_ok) + "/" + std::to_string(o.edit_runs),
        "all", "VARO.COM Editor bytes = \"xy\" + 6 blanks after LF");
    if (o.raw) {
        std::fprintf(stderr, "2nd char bytes: %s\nTab bytes: %s\n", escaped(sample_char).c_str(),
                     escaped(sample_next).c_str());
    }
}

// Esc: time to exit.
void measure_esc(const Options& o, const Scratch& s) {
    Stat esc;
    int  status_ok = 0;
    for (int run = 0; run < o.runs; ++run) {
        Child  c       = child_with_frame(o, s);
        double to_exit = child_key_to_exit(c, "\x1b", 5000);
        child_close(c);
        if (to_exit >= 0) {
            esc.add(to_exit);
        }
        if (exit_code(c.status) == 1) {
            ++status_ok;
        }
    }
    row("Esc -> exit (ms)", esc.text(2), "<= 60", "write of 0x1B to wait4 reaping");
    row("Esc runs with exit status 1", std::to_string(status_ok) + "/" + std::to_string(o.runs),
        "all", "abort leaves the files unchanged");
}

// Idle with the mouse on: CPU, wake-ups and bytes over the idle window.
void measure_idle(const Options& o, const Scratch& s) {
    Stat cpu_us, vol, invol, bytes;
    for (int run = 0; run < o.idle_runs; ++run) {
        Child      c      = child_with_frame(o, s);
        ProcSample a      = proc_sample(c.pid);
        size_t     before = c.out.size();
        double     end    = now_ms() + o.idle_ms;
        while (!c.exited && now_ms() < end) {
            child_pump(c, static_cast<int>(std::max(1.0, end - now_ms())));
        }
        ProcSample b = proc_sample(c.pid);
        bytes.add(static_cast<double>(c.out.size() - before));
        child_key_to_exit(c, "\x1b", 5000);
        child_close(c);
        cpu_us.add(static_cast<double>(b.cpu_ns - a.cpu_ns) / 1e3);
        vol.add(static_cast<double>(b.voluntary - a.voluntary));
        invol.add(static_cast<double>(b.involuntary - a.involuntary));
    }
    char how[160];
    std::snprintf(how, sizeof how, "%.1f s after the frame, schedstat of all threads", o.idle_ms / 1e3);
    row("idle CPU (us)", cpu_us.text(1), "0", how);
    row("idle wake-ups (voluntary ctx switches)", vol.text(0), "0", "/proc/PID/task/*/status");
    row("idle involuntary ctx switches", invol.text(0), "0", "/proc/PID/task/*/status");
    row("idle bytes written", bytes.text(0), "0", "bytes read from the pty meanwhile");
}

// Keys written into the terminal before the program has run: four Tabs to the last field and
// Enter, which the terminal's ordinary mode has turned into LF by the time the program reads it;
// kept when the program reads that LF as the Enter it was and finishes the form there.
void measure_prefed(const Options& o, const Scratch& s) {
    Stat wall;
    int  kept = 0;
    for (int run = 0; run < o.prefed_runs; ++run) {
        scratch_reset(s);
        Child c = child_start(o, s.dir, "\t\t\t\t\r");
        while (!c.exited && now_ms() - c.start < 3000) {
            child_pump(c, 50);
        }
        bool exited = c.exited;
        child_close(c);
        if (exited && exit_code(c.status) == 0) {
            ++kept;
            wall.add(c.exit_at - c.start);
        }
    }
    row("key typed before the frame kept", std::to_string(kept) + "/" + std::to_string(o.prefed_runs),
        "all", "Tab x4 + CR written right after fork; exit status 0 within 3 s");
    row("  wall of those runs (ms)", wall.text(2), "-", "fork to reaping");
}

// A bracketed paste of N printable characters: CPU, write calls and bytes, per size.
void measure_paste(const Options& o, const Scratch& s) {
    for (int size : o.paste_sizes) {
        Stat cpu, per_char, writes, bytes;
        int  lost = 0;
        for (int run = 0; run < o.paste_runs; ++run) {
            Child       c = child_with_frame(o, s);
            std::string paste = "\x1b[200~";
            for (int i = 0; i < size; ++i) {
                paste += static_cast<char>('a' + i % 26);
            }
            paste += "\x1b[201~";
            ProcSample a      = proc_sample(c.pid);
            size_t     before = c.out.size();
            child_key(c, paste, o.quiet_ms);
            if (c.exited) {
                // A paste must never end the form; a program that left counts as failed.
                ++lost;
                child_close(c);
                continue;
            }
            ProcSample b = proc_sample(c.pid);
            child_key_to_exit(c, "\x1b", 5000);
            child_close(c);
            double ms = static_cast<double>(b.cpu_ns - a.cpu_ns) / 1e6;
            cpu.add(ms);
            per_char.add(ms * 1e3 / size);
            writes.add(static_cast<double>(b.write_calls - a.write_calls));
            bytes.add(static_cast<double>(c.out.size() - before));
        }
        std::string figure = "paste " + std::to_string(size) + " chars: ";
        row((figure + "CPU (ms)").c_str(), cpu.text(2), "linear", "schedstat delta over the paste");
        row((figure + "CPU per char (us)").c_str(), per_char.text(3), "flat", "the above / size");
        row((figure + "write calls").c_str(), writes.text(0), "bounded",
            "/proc/PID/io syscw delta (all write-like calls)");
        row((figure + "bytes written").c_str(), bytes.text(0), "-", "bytes read from the pty");
        if (lost) {
            row((figure + "runs the program left").c_str(),
                std::to_string(lost) + "/" + std::to_string(o.paste_runs), "0",
                "the program exited during the paste");
            ++failed_scenarios;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Options o = parse_options(argc, argv);
    Scratch s = scratch_make(o);
    if (wanted(o, "accept")) {
        measure_accept(o, s);
    }
    if (wanted(o, "edit")) {
        measure_edit(o, s);
    }
    if (wanted(o, "esc")) {
        measure_esc(o, s);
    }
    if (wanted(o, "idle")) {
        measure_idle(o, s);
    }
    if (wanted(o, "prefed")) {
        measure_prefed(o, s);
    }
    if (wanted(o, "paste")) {
        measure_paste(o, s);
    }
    scratch_remove(s);
    return failed_scenarios > 0 ? 1 : 0;
}
