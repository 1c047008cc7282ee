// The driver of the run table: the real program started as a user, a service or a second
// copy would start it, and disturbed while its form is open. One row:
//   {how the run is started (files, descriptors closed, terminal or none, arguments) and what
//    happens while the form is open (a callback on the running program)}
//   -> {VARO.COM and VARO.CFG byte for byte (or absent), exit status, standard error, the
//       terminal given back}.
//
// Each row runs in a scratch directory of its own. With a terminal, the program gets a new
// pseudo-terminal (80x25) as its controlling terminal and as descriptors 0 and 1; without
// one it runs in a session of its own with 0 and 1 on /dev/null. Standard error goes to a file
// of the driver. Descriptors listed in `closed` are closed just before the exec. The driver
// reads everything the program sends to the terminal, so a row can look for what was drawn,
// and keeps its own end of the terminal's slave side open, so the modes can be read after the
// program has ended.
//
// A disturbance runs once the form is on the screen (the files were opened and read before
// it was drawn); then the row's keys are sent. A row whose program ends before its form is
// drawn (refused at the start) runs neither.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/escaped.h"
#include "support/whole_run.h"

// The program and the driver are built alike: with the sanitizers, the program is linked
// dynamically, and the sanitizer runtimes install their own handlers for SIGSEGV, SIGBUS and
// SIGFPE.
#if defined(__SANITIZE_ADDRESS__)
#define VAROCFG_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VAROCFG_UNDER_SANITIZER 1
#endif
#endif
#ifndef VAROCFG_UNDER_SANITIZER
#define VAROCFG_UNDER_SANITIZER 0
#endif

namespace run_table {

using Bytes = std::string;

// The files the rows start from: a VARO.COM holding the sample block (code before and after
// it), and the block VARO.CFG holds when a row gives it one.
inline const Bytes BLOCK     = whole_run::sample_block(0x21, 5);
inline const Bytes CFG_BLOCK = whole_run::sample_block(0x62, 5);

inline Bytes com_file(const Bytes& block) {
    return Bytes(50, '\x90') + block + "\xC3 the rest of the viewer";
}

// The block after typing VI over the Editor field, the first one.
inline Bytes edited(Bytes b) {
    return b.replace(OFF_EDITOR_NAME, LEN_EDITOR_NAME, "VI      ");
}

inline const Bytes COM        = com_file(BLOCK);
inline const Bytes COM_EDITED = com_file(edited(BLOCK));
inline const Bytes ESC        = "\x1b";

// What the program drew on the terminal once its form is up.
constexpr const char* FORM_TITLE = "VARO Configuration Program";
// Generous: the machine may be busy with other builds and tests.
constexpr int WAIT_MS = 20000;
// Where a give-back begins, after the kitty pop and a CAN it may start with: modifyOtherKeys
// turned off, which nothing else sends.
constexpr const char* GIVE_BACK_START = "\x1b[>4m";

class Run;
using Disturbance = std::function<void(Run&)>;

struct Row {
    const char* name              = "";
    std::optional<Bytes> com      = {};  // VARO.COM before the run; none: absent
    std::optional<Bytes> cfg      = {};  // VARO.CFG before the run; none: absent
    std::vector<std::string> args = {};
    std::set<int> closed          = {};     // standard descriptors closed at the start
    bool terminal                 = true;   // a controlling terminal on 0 and 1
    std::vector<std::string> env  = {};     // extra NAME=value words
    bool twin                     = false;  // the test twin whose file seam obeys VAROCFG_FAULT
    rlim_t nofile                 = 0;      // RLIMIT_NOFILE at the start; 0: the driver's
    Disturbance disturb           = {};     // once the form is on the screen
    Bytes keys                    = {};     // sent after the disturbance, as a terminal sends them
    int reply_delay_ms            = 0;      // the terminal's answers: Run::reply_delay_ms
    bool answer_cursor            = false;  // Run::answer_cursor
    int reply_cut_ms              = 0;      // Run::reply_cut_ms
    int later_delay_ms            = -1;     // Run::later_delay_ms
    // The keys go out behind the terminal's answers still due, as a link keeps the order of
    // what the terminal sends; else at once, as typed before the queries reached it.
    bool keys_in_order = false;
    // Expected.
    std::optional<Bytes> com_after = {};
    std::optional<Bytes> cfg_after = {};
    // How it ended, kept apart: the exit status, or the signal that ended it (then the
    // status is 0). A program that exits with 128 + n has not ended by signal n.
    int status               = 0;
    int signal               = 0;
    Bytes err                = {};
    std::optional<Bytes> out = {};    // without a terminal: standard output, into a file
    bool form                = true;  // the form was drawn (so the terminal was taken)
    Bytes note               = {};    // what the disturbance noted (Run::note)
    // Bytes the terminal received in or after the last give-back (GIVE_BACK_START): a
    // cursor shape given back, or what standard error held while the screen was taken.
    Bytes given_back     = {};
    Bytes not_given_back = {};  // bytes that must not come in or after the last give-back
    // False where the terminal took nothing at the end (it had stopped reading): the give-back
    // was attempted without waiting and lost, so only the terminal's modes are checked.
    bool screen_back = true;
    // How many give-backs the terminal received (the alternate screen left), each followed by
    // the drain's device attributes query; -1: not counted.
    int give_backs = -1;
    // More checks on what the terminal received, once the program has ended.
    Disturbance check = {};
    // Every answer the terminal gave was read by the program: once the answers still due are
    // sent, nothing is left in the terminal's input for the shell.
    bool input_drained = false;
};

inline void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

// `text` with every mention of the directory `dir` shown as <dir> (the hint lines name it).
inline std::string with_dir_marked(std::string text, const std::string& dir) {
    for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
        text.replace(at, dir.size(), "<dir>");
    }
    return text;
}

// A running program, as the disturbance sees it.
class Run {
   public:
    std::filesystem::path dir;  // the row's directory, the program's current directory
    std::string program;        // the program the row runs
    pid_t pid  = -1;
    int master = -1;      // the terminal's master side; -1 without a terminal
    Bytes output;         // everything the program sent to the terminal so far
    std::string note;     // what the disturbance observed (<dir> marked), for Row::note
    bool reading = true;  // false: the terminal stops reading what is sent
    // The terminal's answers, as an xterm gives them: to the device attributes query after
    // `reply_delay_ms` (-1: never), and to the cursor style query too when `answer_cursor`.
    int reply_delay_ms = 0;
    bool answer_cursor = false;
    // A far link: each answer cut right after its ESC, the rest `reply_cut_ms` later (0: sent
    // whole; -1: a random gap of 50 to 900 ms, the same in every run); and the answers after
    // the first `later_delay_ms` late instead (-1: as the first), a link that slows after the
    // start. The answers keep their order, as a link keeps it.
    int reply_cut_ms   = 0;
    int later_delay_ms = -1;

    // A path in the row's directory.
    std::string at(const char* name) const {
        return (dir / name).string();
    }

    // Reads what the terminal has for up to `ms`: 1 some bytes came, 0 none came, -1 there is
    // no terminal or nothing more can come. Answers that are due are sent first.
    int pump(int ms) {
        if (master < 0) {
            return -1;
        }
        ms = std::min(ms, send_due());
        if (!reading) {
            usleep(static_cast<useconds_t>(ms) * 1000);
            return 0;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) {
            return 0;
        }
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) {
            return -1;
        }
        output.append(buf, static_cast<size_t>(n));
        answer_queries();
        return 1;
    }

    // Answers not yet sent.
    size_t answers_due() const {
        return due_.size();
    }

    // Sends every answer still due, each at its time (after the program's end, they land in
    // the input of whatever reads the terminal next).
    void send_answers_left() {
        for (int left = send_due(); !due_.empty(); left = send_due()) {
            usleep(static_cast<useconds_t>(std::max(left, 0)) * 1000);
        }
    }

    // Waits until the program has sent `text`; false when it ended or the wait ran out.
    bool wait_for_output(const std::string& text, int ms = WAIT_MS) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (output.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= until || exited() || pump(20) < 0) {
                return output.find(text) != std::string::npos;
            }
        }
        return true;
    }

    // Sends `bytes` once every answer due before them went out.
    void send_in_order(const Bytes& bytes) {
        schedule(Clock::now(), bytes);
        send_due();
    }

    void send(const Bytes& bytes) {
        if (master >= 0 && !bytes.empty()) {
            ssize_t n = write(master, bytes.data(), bytes.size());
            (void)n;
        }
    }

    // Whether the program has ended (and then its status is kept).
    bool exited() {
        if (ended_) {
            return true;
        }
        int wstatus = 0;
        pid_t r     = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) {
            ended_  = true;
            status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 0;
            signal_ = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
        }
        return ended_;
    }

    // Waits for the end, reading the terminal meanwhile; the status, or -1 after the wait ran
    // out (the program is then killed).
    int wait_end(int ms = WAIT_MS) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!exited()) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return -1;
            }
            if (pump(20) < 0) {
                usleep(10000);
            }
        }
        reading = true;
        while (pump(50) > 0) {
        }
        return status_;
    }

    // The signal that ended the program; 0 when it exited.
    int signal() const {
        return signal_;
    }

   private:
    using Clock = std::chrono::steady_clock;

    struct Due {
        Clock::time_point at;
        Bytes bytes;
    };

    bool ended_     = false;
    int status_     = -1;
    int signal_     = 0;
    size_t scanned_ = 0;  // output scanned for queries up to here
    std::vector<Due> due_;
    int answered_ = 0;              // queries answered so far
    std::minstd_rand gaps_{20250};  // the random gaps of reply_cut_ms -1

    // Finds the queries in the output not yet scanned and schedules their answers.
    void answer_queries() {
        static const struct {
            const char* query;
            const char* answer;
            bool cursor;
        } queries[] = {{"\x1b[c", "\x1b[?62;22c", false},
                       {"\x1bP$q q\x1b\\", "\x1bP1$r2 q\x1b\\", true}};

        size_t from = scanned_ > 8 ? scanned_ - 8 : 0;  // a query split across reads
        for (;;) {
            size_t best        = std::string::npos;
            size_t len         = 0;
            const char* answer = nullptr;
            for (const auto& q : queries) {
                size_t at = output.find(q.query, from);
                if (at < best && (!q.cursor || answer_cursor) && reply_delay_ms >= 0) {
                    best   = at;
                    len    = std::strlen(q.query);
                    answer = q.answer;
                }
            }
            if (best == std::string::npos || best + len <= scanned_) {
                if (best == std::string::npos) {
                    break;
                }
                from = best + len;
                continue;
            }
            int delay = answered_ > 0 && later_delay_ms >= 0 ? later_delay_ms : reply_delay_ms;
            answered_++;
            Clock::time_point at = Clock::now() + std::chrono::milliseconds(delay);
            int cut = reply_cut_ms < 0 ? 50 + static_cast<int>(gaps_() % 851) : reply_cut_ms;
            if (cut > 0) {
                schedule(at, Bytes(answer, 1));
                schedule(at + std::chrono::milliseconds(cut), answer + 1);
            } else {
                schedule(at, answer);
            }
            from = best + len;
        }
        scanned_ = output.size();
    }

    // An answer due at `at`, never before one due already: a link keeps the order.
    void schedule(Clock::time_point at, const Bytes& bytes) {
        if (!due_.empty()) {
            at = std::max(at, due_.back().at);
        }
        due_.push_back({at, bytes});
    }

    // Sends the answers whose time has come; how long until the next (a large number: none).
    int send_due() {
        auto now = Clock::now();
        while (!due_.empty() && due_.front().at <= now) {
            send(due_.front().bytes);
            due_.erase(due_.begin());
        }
        if (due_.empty()) {
            return 1 << 20;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due_.front().at - now);
        return static_cast<int>(left.count()) + 1;
    }
};

// Runs `program` with `args` in `dir` as the row says; the program is running on return.
// `err_fd` takes its standard error, `slave` is the terminal's slave side (or -1), `out_fd`
// its standard output when not -1.
inline void start(Run& run, const Row& row, const std::string& program, int err_fd, int slave,
                  int out_fd = -1) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), row.args.begin(), row.args.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
                                    "TMPDIR=" + run.dir.string()};
    for (const std::string& word : row.env) {
        // A row's NAME=value takes the place of the driver's.
        std::string name = word.substr(0, word.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(word);
    }
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    std::fflush(nullptr);
    run.pid = fork();
    if (run.pid != 0) {
        return;
    }
    setsid();
    int in = slave;
    if (slave >= 0) {
        ioctl(slave, TIOCSCTTY, 0);
    } else {
        in = open("/dev/null", O_RDWR);
    }
    dup2(in, 0);
    dup2(out_fd >= 0 ? out_fd : in, 1);
    dup2(err_fd, 2);
    for (int fd = 3; fd < 1024; fd++) {
        close(fd);
    }
    for (int fd : row.closed) {
        close(fd);
    }
    if (row.nofile != 0) {
        rlimit nofile{row.nofile, row.nofile};
        setrlimit(RLIMIT_NOFILE, &nofile);
    }
    // Signals 32 and 33, which the C library keeps for itself, start at their default action
    // and unblocked. A test runner started through the C library's posix_spawn (GNU make
    // starts its recipes so) has them ignored, inherited down to here, and the program
    // rightly leaves a signal ignored at start ignored: a kill of 32 or 33 would then change
    // nothing. The C library's sigaction and sigprocmask refuse both, so the raw system calls
    // set them; SIG_DFL is 0, so an all-zero kernel sigaction is the default action.
    for (int sig : {32, 33}) {
        unsigned long dfl[4] = {};
        syscall(SYS_rt_sigaction, sig, dfl, nullptr, _NSIG / 8);
    }
    uint64_t reserved = (uint64_t{1} << 31) | (uint64_t{1} << 32);
    syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &reserved, nullptr, _NSIG / 8);
    if (chdir(run.dir.c_str()) != 0) {
        _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Runs a second copy of the program in the row's directory, without a terminal, to its end;
// "status N" and a line, then what it wrote to standard error.
inline std::string run_beside(const Run& run, const std::vector<std::string>& args = {}) {
    Row row{.args = args, .terminal = false};
    Run other;
    other.dir        = run.dir;
    std::string path = (run.dir / "..beside").string();
    int err_fd       = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err_fd < 0) {
        return "cannot capture its standard error";
    }
    start(other, row, run.program, err_fd, -1);
    int status = other.wait_end();
    Bytes err;
    whole_run::read_file(path, err);
    close(err_fd);
    unlink(path.c_str());
    if (other.signal() != 0) {
        return "signal " + std::to_string(other.signal()) + "\n" + err;
    }
    return "status " + std::to_string(status) + "\n" + err;
}

// The file `name` in `dir`, or none when it does not exist.
inline std::optional<Bytes> file_in(const std::filesystem::path& dir, const char* name) {
    Bytes contents;
    if (!whole_run::read_file((dir / name).string(), contents)) {
        return std::nullopt;
    }
    return contents;
}

inline std::string terminal_modes(const termios& t) {
    Bytes b(reinterpret_cast<const char*>(&t), sizeof t);
    return shown(b);
}

// How often `what` occurs in `out` from `from` on.
inline int count_of(const Bytes& out, const Bytes& what, size_t from = 0) {
    int n = 0;
    for (size_t at = out.find(what, from); at != std::string::npos; at = out.find(what, at + 1)) {
        n++;
    }
    return n;
}

// Whether the last `on` in `out` is followed by an `off`.
inline bool turned_off_again(const Bytes& out, const char* on, const char* off) {
    size_t last_on = out.rfind(on);
    return last_on == std::string::npos || out.find(off, last_on) != std::string::npos;
}

// Runs one row in `dir` (empty, made by the caller) and checks it.
inline void run_row(const Row& row, const std::filesystem::path& dir, const std::string& program) {
    if (row.com) {
        ASSERT_TRUE(whole_run::write_file((dir / "VARO.COM").string(), *row.com));
    }
    if (row.cfg) {
        ASSERT_TRUE(whole_run::write_file((dir / "VARO.CFG").string(), *row.cfg));
    }
    std::string err_path = (dir / "..stderr").string();
    int err_fd           = open(err_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err_fd, 0);

    Run run;
    run.dir            = dir;
    run.program        = program;
    run.reply_delay_ms = row.reply_delay_ms;
    run.answer_cursor  = row.answer_cursor;
    run.reply_cut_ms   = row.reply_cut_ms;
    run.later_delay_ms = row.later_delay_ms;
    int slave          = -1;
    termios before{};
    if (row.terminal) {
        winsize size{25, 80, 0, 0};
        ASSERT_EQ(openpty(&run.master, &slave, nullptr, nullptr, &size), 0);
        fcntl(run.master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
    }
    std::string out_path = (dir / "..stdout").string();
    int out_fd           = -1;
    if (row.out) {
        out_fd = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out_fd, 0);
    }
    start(run, row, program, err_fd, slave, out_fd);
    ASSERT_GT(run.pid, 0);

    bool drawn = row.terminal && run.wait_for_output(FORM_TITLE);
    if (drawn) {
        if (row.disturb) {
            row.disturb(run);
        }
        if (row.keys_in_order) {
            run.send_in_order(row.keys);
        } else {
            run.send(row.keys);
        }
    }
    int status = run.wait_end();

    Bytes err;
    whole_run::read_file(err_path, err);
    err      = with_dir_marked(err, std::filesystem::canonical(dir).string());
    run.note = with_dir_marked(run.note, std::filesystem::canonical(dir).string());
    close(err_fd);
    unlink(err_path.c_str());
    if (out_fd >= 0) {
        Bytes out;
        whole_run::read_file(out_path, out);
        close(out_fd);
        unlink(out_path.c_str());
        EXPECT_EQ(shown(out), shown(*row.out)) << "standard output";
    }
    termios after{};
    if (row.terminal) {
        EXPECT_EQ(tcgetattr(slave, &after), 0);
    }
    if (row.terminal && row.input_drained) {
        // What the shell would read next: in canonical mode a read waits for a whole line,
        // so the input is read without it.
        run.send_answers_left();
        termios raw = after;
        cfmakeraw(&raw);
        raw.c_cc[VMIN]  = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(slave, TCSANOW, &raw);
        char buf[256];
        ssize_t n = read(slave, buf, sizeof buf);
        EXPECT_LE(n, 0) << "left for the shell: "
                        << shown(Bytes(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))));
        tcsetattr(slave, TCSANOW, &after);
    }
    if (row.terminal) {
        close(slave);
        close(run.master);
    }

    EXPECT_NE(status, -1) << "the program did not end; it sent:\n" << shown(run.output);
    if (row.check) {
        row.check(run);
    }
    EXPECT_EQ(drawn, row.form) << "it sent:\n" << shown(run.output);
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(run.signal(), row.signal) << "the signal that ended it (0: it exited)";
    EXPECT_EQ(shown(err), shown(row.err));
    EXPECT_EQ(run.note, row.note);
    auto com = file_in(dir, "VARO.COM");
    auto cfg = file_in(dir, "VARO.CFG");
    EXPECT_EQ(com.has_value(), row.com_after.has_value()) << "VARO.COM there or not";
    if (com && row.com_after) {
        EXPECT_EQ(shown(*com), shown(*row.com_after)) << "VARO.COM";
    }
    EXPECT_EQ(cfg.has_value(), row.cfg_after.has_value()) << "VARO.CFG there or not";
    if (cfg && row.cfg_after) {
        EXPECT_EQ(shown(*cfg), shown(*row.cfg_after)) << "VARO.CFG";
    }
    if (row.terminal) {
        // The terminal given back: its modes as before, and the alternate screen left and the
        // cursor shown again after they were last taken.
        EXPECT_EQ(terminal_modes(after), terminal_modes(before)) << "terminal modes";
    }
    if (row.terminal && row.screen_back) {
        EXPECT_TRUE(turned_off_again(run.output, "\x1b[?1049h", "\x1b[?1049l"))
            << "the alternate screen was not left";
        EXPECT_TRUE(turned_off_again(run.output, "\x1b[?25l", "\x1b[?25h"))
            << "the cursor was not shown again";
        EXPECT_TRUE(turned_off_again(run.output, "\x1b[?1000h", "\x1b[?1000l"))
            << "mouse reports were not turned off";
        if (row.give_backs >= 0) {
            size_t first = run.output.find("\x1b[?1049l");
            EXPECT_EQ(count_of(run.output, "\x1b[?1049l"), row.give_backs) << "give-backs";
            EXPECT_EQ(first == std::string::npos ? 0 : count_of(run.output, "\x1b[c", first),
                      row.give_backs)
                << "drain queries after the first give-back";
        }
        size_t give_back = run.output.rfind(GIVE_BACK_START);
        if (!row.not_given_back.empty() && give_back != std::string::npos) {
            EXPECT_EQ(run.output.find(row.not_given_back, give_back), std::string::npos)
                << "the give-back and after:\n"
                << shown(run.output.substr(give_back));
        }
        if (!row.given_back.empty()) {
            ASSERT_NE(give_back, std::string::npos) << "nothing given back";
            EXPECT_NE(run.output.find(row.given_back, give_back), std::string::npos)
                << "the give-back and after:\n"
                << shown(run.output.substr(give_back));
        }
    }
}

}  // namespace run_table
