// The run table's rows for the terminal (the driver is in run_table.h): every class of signal
// while the form is shown and during the save, a terminal that stops reading, a slow one, a
// file-size limit of 0, a TMPDIR where nothing can be made, a terminfo entry with long
// give-back strings, TERM holding escape sequences, and the cursor shape given back.
#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "reliability/run_table.h"

// The sanitizer runtimes install their own handlers for SIGSEGV, SIGBUS and SIGFPE.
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

namespace {

using namespace run_table;

const char* const ENDED_UNREAD = "ended while the terminal read nothing";

// Waits for the program's end without reading the terminal.
bool ends_unread(Run& run) {
    for (int i = 0; i < run_table::WAIT_MS / 10; i++) {
        if (run.exited()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Stops reading the terminal and makes the program draw until the terminal holds more than it
// takes: each change of size is a full repaint.
void stall(Run& run) {
    for (int i = 0; i < 300; i++) {
        winsize size{static_cast<unsigned short>(25 + i % 2), 80, 0, 0};
        ioctl(run.master, TIOCSWINSZ, &size);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The disturbance: signal `sig` while the form is shown.
run_table::Disturbance signal_now(int sig) {
    return [sig](Run& run) { kill(run.pid, sig); };
}

// A signal while the form is shown: the terminal given back, nothing written, the program
// ended by that signal.
Row shown_signal(const char* name, int sig) {
    return {.name      = name,
            .com       = COM,
            .cfg       = CFG_BLOCK,
            .disturb   = signal_now(sig),
            .com_after = COM,
            .cfg_after = CFG_BLOCK,
            .status    = 128 + sig};
}

// A signal raised between the two files' writes: both written whole, then the end by it.
Row save_signal(const char* name, int sig) {
    return {.name      = name,
            .com       = COM,
            .cfg       = CFG_BLOCK,
            .env       = {"VAROCFG_FAULT=signal:" + std::to_string(sig)},
            .twin      = true,
            .keys      = "VI\n",
            .com_after = COM_EDITED,
            .cfg_after = edited(BLOCK),
            .status    = 128 + sig};
}

// Names that live as long as the table.
const char* kept(std::string name) {
    static std::vector<std::unique_ptr<std::string>> names;
    names.push_back(std::make_unique<std::string>(std::move(name)));
    return names.back()->c_str();
}

// A terminal far away: it answers every query after a delay, and each way out leaves none of
// its answers in the input that the shell reads next.
void slow_replies(std::vector<Row>& r) {
    auto replies_read = [](Run& run) {
        while (run.answers_due() > 0 && run.pump(20) >= 0) {
        }
        run.pump(100);
    };
    for (int delay : {0, 100, 300, 1000}) {
        std::string at = "Replies" + std::to_string(delay) + "ms";
        Row row        = {.com            = COM,
                          .cfg            = CFG_BLOCK,
                          .reply_delay_ms = delay,
                          .answer_cursor  = true,
                          .com_after      = COM,
                          .cfg_after      = CFG_BLOCK,
                          .status         = 1,
                          .input_drained  = true};
        Row esc        = row;
        esc.name       = kept(at + "EscAtOnce");
        esc.keys       = ESC;
        r.push_back(esc);
        Row later     = esc;
        later.name    = kept(at + "EscLater");
        later.disturb = replies_read;
        r.push_back(later);
        Row save       = row;
        save.name      = kept(at + "Save");
        save.keys      = "VI\n";
        save.com_after = COM_EDITED;
        save.cfg_after = edited(BLOCK);
        save.status    = 0;
        r.push_back(save);
        Row term     = row;
        term.name    = kept(at + "Sigterm");
        term.disturb = signal_now(SIGTERM);
        term.status  = 128 + SIGTERM;
        r.push_back(term);
    }
}

std::vector<Row> rows() {
    std::vector<Row> r = {
        shown_signal("SignalHup", SIGHUP),
        shown_signal("SignalInt", SIGINT),
        shown_signal("SignalQuit", SIGQUIT),
        shown_signal("SignalTerm", SIGTERM),
        shown_signal("SignalPipe", SIGPIPE),
        shown_signal("SignalUsr1", SIGUSR1),
        shown_signal("SignalUsr2", SIGUSR2),
        shown_signal("SignalAlrm", SIGALRM),
        shown_signal("SignalVtalrm", SIGVTALRM),
        shown_signal("SignalProf", SIGPROF),
        shown_signal("SignalXcpu", SIGXCPU),
        shown_signal("SignalIo", SIGIO),
        shown_signal("SignalPwr", SIGPWR),
        shown_signal("SignalStkflt", SIGSTKFLT),
        shown_signal("SignalRtmin", SIGRTMIN),
        shown_signal("SignalRtmin7", SIGRTMIN + 7),
        shown_signal("SignalRtmax", SIGRTMAX),
        // The two below SIGRTMIN that the C library keeps for itself.
        shown_signal("SignalReserved32", 32),
        shown_signal("SignalReserved33", 33),
        // Program-error signals, sent from outside: the give-back, then the end by them.
        // (A sanitizer's own handlers for SIGSEGV, SIGBUS and SIGFPE report those instead.)
        shown_signal("SignalTrap", SIGTRAP),
        shown_signal("SignalSys", SIGSYS),
        shown_signal("SignalIll", SIGILL),
        shown_signal("SignalAbrt", SIGABRT),
#if !VAROCFG_UNDER_SANITIZER
        shown_signal("SignalSegv", SIGSEGV),
        shown_signal("SignalBus", SIGBUS),
        shown_signal("SignalFpe", SIGFPE),
#endif
        save_signal("SaveSignalTerm", SIGTERM),
        save_signal("SaveSignalInt", SIGINT),
        save_signal("SaveSignalHup", SIGHUP),
        save_signal("SaveSignalUsr1", SIGUSR1),
        save_signal("SaveSignalAlrm", SIGALRM),
        save_signal("SaveSignalRtmin3", SIGRTMIN + 3),
        save_signal("SaveSignalReserved32", 32),
        save_signal("SaveSignalReserved33", 33),
    };
    // SIGTERM between the writes, with VARO.CFG replaced under the form: VARO.COM saved,
    // VARO.CFG left as the other program made it, and the lines saying so written before the
    // signal ends the program.
    Row replaced     = save_signal("SaveSignalTermCfgReplaced", SIGTERM);
    replaced.disturb = [](Run& run) {
        whole_run::write_file(run.at("fresh"), "new");
        rename(run.at("fresh").c_str(), run.at("VARO.CFG").c_str());
    };
    replaced.cfg_after = "new";
    replaced.err =
        "Error: writing VARO.CFG: the file was replaced while the form was open\n"
        "varocfg: VARO.CFG in <dir> was left as the other program made it; the settings went "
        "into VARO.COM, and saving them again from varocfg writes them into VARO.CFG too\n";
    r.push_back(replaced);
    // The same with standard error on the terminal: held while the screen is taken, the lines
    // come after the give-back that the signal's handler makes.
    Row replaced_tty  = replaced;
    replaced_tty.name = "SaveSignalTermCfgReplacedStderrOnTerminal";
    replaced_tty.env.push_back("VAROCFG_STDERR=tty");
    replaced_tty.err = "";
    replaced_tty.given_back =
        "Error: writing VARO.CFG: the file was replaced while the form was "
        "open\r\nvarocfg: VARO.CFG in ";
    r.push_back(replaced_tty);
    // SIGTSTP during the save: held until both files are written. The program's process group
    // is orphaned here (a session of its own), so the stop itself is discarded and the run
    // goes on to its end.
    Row tstp    = save_signal("SaveSignalTstp", SIGTSTP);
    tstp.status = 0;
    r.push_back(tstp);

    // clang-format off
    r.push_back({.name = "StalledTerminalThenSigterm", .com = COM, .cfg = CFG_BLOCK,
                 .disturb = [](Run& run) {
                     stall(run);
                     kill(run.pid, SIGTERM);
                     run.note = ends_unread(run) ? ENDED_UNREAD : "went on";
                 },
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 128 + SIGTERM,
                 .note = ENDED_UNREAD, .screen_back = false});
    r.push_back({.name = "StalledTerminalThenCtrlC", .com = COM, .cfg = CFG_BLOCK,
                 .disturb = [](Run& run) {
                     stall(run);
                     run.send("\x03");
                     run.note = ends_unread(run) ? ENDED_UNREAD : "went on";
                 },
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 130,
                 .note = ENDED_UNREAD, .screen_back = false});
    // A slow terminal (a few bytes at a time) at a normal end: the give-back arrives whole.
    r.push_back({.name = "SlowTerminalGetsTheWholeGiveBack", .com = COM, .cfg = CFG_BLOCK,
                 .disturb = [](Run& run) {
                     stall(run);
                     run.send(ESC);
                     for (int i = 0; i < 20000 && !run.exited(); i++) {
                         char buf[16];
                         pollfd p{run.master, POLLIN, 0};
                         ssize_t n = poll(&p, 1, 10) > 0 ? read(run.master, buf, sizeof buf) : 0;
                         if (n > 0) {
                             run.output.append(buf, static_cast<size_t>(n));
                         }
                         std::this_thread::sleep_for(std::chrono::microseconds(200));
                     }
                 },
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1,
                 .given_back = "\x1b[?1049l\x1b[23;0;0t"});
    // A file-size limit of 0: the save fails with EFBIG (no SIGXFSZ), and the error line,
    // held while the screen was taken, comes after the give-back.
    r.push_back({.name = "FileSizeLimit0", .com = COM, .cfg = CFG_BLOCK,
                 .env = {"VAROCFG_FAULT=fsize:0", "VAROCFG_STDERR=tty"}, .twin = true,
                 .keys = "VI\n", .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1,
                 .given_back = "Error: writing VARO.COM: File too large"});
    // Nothing can be made under TMPDIR: standard error is held in memory all the same.
    r.push_back({.name = "TmpdirUnusable", .com = COM, .cfg = CFG_BLOCK,
                 .env = {"TMPDIR=/dev/null/none", "VAROCFG_FAULT=fsize:0",
                         "VAROCFG_STDERR=tty"}, .twin = true,
                 .keys = "VI\n", .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1,
                 .given_back = "Error: writing VARO.COM: File too large"});
    // TERM from outside reaches the terminal only escaped.
    r.push_back({.name = "TermWithEscapes", .com = COM, .cfg = CFG_BLOCK,
                 .env = {"TERM=\x1b]0;owned\x07\x1b[31mx"}, .keys = ESC,
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1,
                 .err = "varocfg: terminal type '\\x1b]0;owned\\x07\\x1b[31mx' is not known; "
                        "ANSI defaults were used\n"});
    // The cursor style: the terminal's reply is given back, on a normal end and on a signal;
    // without a reply, DECSCUSR 0.
    r.push_back({.name = "CursorStyleReplyGivenBack", .com = COM, .cfg = CFG_BLOCK,
                 .keys = "\x1bP1$r6 q\x1b\\" + ESC,
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1,
                 .given_back = "\x1b[6 q"});
    r.push_back({.name = "CursorStyleReplyGivenBackOnSigterm", .com = COM, .cfg = CFG_BLOCK,
                 .disturb = [](Run& run) {
                     // The reply, then a key whose echo on the form shows it was read.
                     run.send("\x1bP1$r4 q\x1b\\V");
                     run.wait_for_output("<V");
                     kill(run.pid, SIGTERM);
                 },
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 128 + SIGTERM,
                 .given_back = "\x1b[4 q"});
    r.push_back({.name = "CursorStyleWithoutReply", .com = COM, .cfg = CFG_BLOCK, .keys = ESC,
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1,
                 .given_back = "\x1b[0 q"});
    // The cursor style reply cut in two by a second, as a poor link may: held whole, it types
    // nothing into the form, and the style it reports is given back.
    r.push_back({.name = "CursorStyleReplySplitBySecond", .com = COM, .cfg = CFG_BLOCK,
                 .disturb = [](Run& run) {
                     run.send("\x1bP1$r2");
                     run.pump(1000);
                     std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                     run.send(" q\x1b\\");
                 },
                 .keys = "\n", .reply_delay_ms = -1,
                 .com_after = COM, .cfg_after = BLOCK, .status = 0,
                 .given_back = "\x1b[2 q"});
    // Ctrl-Z in an orphaned process group (the program leads its own session, as under
    // ssh -t host varocfg): the kernel discards the stop, so the terminal is given back and
    // taken again at once, and the form goes on with what was typed.
    r.push_back({.name = "CtrlZInOrphanedGroupTakesTheTerminalBack", .com = COM, .cfg = CFG_BLOCK,
                 .disturb = [](Run& run) {
                     run.send("VI\x1a");
                     for (int i = 0; i < WAIT_MS / 20 && run.pump(20) >= 0; i++) {
                         size_t first = run.output.find("\x1b[?1049h");
                         if (run.output.find("\x1b[?1049h", first + 1) != std::string::npos) {
                             break;
                         }
                     }
                     run.pump(50);
                 },
                 .keys = "\n", .com_after = COM_EDITED, .cfg_after = edited(BLOCK)});
    // A terminal that never answers, left once its queries count as never answered: the
    // give-back sends no fence, so the exit does not wait (the wait is a make bench figure).
    r.push_back({.name = "SilentTerminalGetsNoFence", .com = COM, .cfg = CFG_BLOCK,
                 .disturb = [](Run&) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(3300));
                 },
                 .keys = ESC, .reply_delay_ms = -1,
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1,
                 .not_given_back = "\x1b[c"});
    // clang-format on
    slow_replies(r);
    return r;
}

class TerminalRun : public ::testing::Test {
   protected:
    std::filesystem::path dir_;

    void SetUp() override {
        // Signals that dump core would leave core files behind.
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        std::string tmpl = "/tmp/varocfg-table-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }

    void TearDown() override {
        std::filesystem::remove_all(dir_);
    }
};

class TerminalRunTable : public TerminalRun, public ::testing::WithParamInterface<Row> {};

TEST_P(TerminalRunTable, Run) {
    const Row& row = GetParam();
    run_table::run_row(row, dir_, row.twin ? VAROCFG_TWIN : VAROCFG_PROGRAM);
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalRunTable, ::testing::ValuesIn(rows()),
                         [](const auto& row) { return std::string(row.param.name); });

// Signals ignored when the program starts (nohup, a background job) stay ignored: sent while
// the form is shown, they change nothing, and Esc ends the run as usual.
TEST_F(TerminalRun, SignalsIgnoredAtStartStayIgnored) {
    const int ignored[] = {SIGHUP, SIGUSR1, SIGALRM, SIGRTMIN + 2};
    for (int sig : ignored) {
        signal(sig, SIG_IGN);  // inherited through fork and exec
    }
    Row row = {.name = "ignored",
               .com  = COM,
               .cfg  = CFG_BLOCK,
               .disturb =
                   [&](run_table::Run& run) {
                       for (int sig : ignored) {
                           kill(run.pid, sig);
                       }
                   },
               .keys      = "VI" + ESC,
               .com_after = COM,
               .cfg_after = CFG_BLOCK,
               .status    = 1};
    run_table::run_row(row, dir_, VAROCFG_PROGRAM);
    for (int sig : ignored) {
        signal(sig, SIG_DFL);
    }
}

// A terminfo entry whose give-back strings are 4 KiB long, compiled with tic: the terminal
// still gets all of them.
TEST_F(TerminalRun, LongGiveBackStrings) {
    if (std::system("command -v tic > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tic is not installed";
    }
    std::string pad;
    for (int i = 0; i < 1024; i++) {
        pad += "\\E[0m";
    }
    std::string src = (dir_ / "long.ti").string();
    std::string db  = (dir_ / "terminfo").string();
    ASSERT_TRUE(whole_run::write_file(src,
                                      "varo-long|long give-back strings,\n"
                                      "\trmcup=" +
                                          pad +
                                          "\\E[?1049l,\n"
                                          "\trmkx=" +
                                          pad +
                                          "\\E[?1l\\E>,\n"
                                          "\tuse=xterm-256color,\n"));
    ASSERT_EQ(std::system(("tic -x -o " + db + " " + src + " > /dev/null 2>&1").c_str()), 0);
    std::string tail;
    for (int i = 0; i < 1024; i++) {
        tail += "\x1b[0m";
    }
    std::filesystem::path run_dir = dir_ / "run";
    std::filesystem::create_directory(run_dir);
    Row row = {.name       = "long",
               .com        = COM,
               .cfg        = CFG_BLOCK,
               .env        = {"TERM=varo-long", "TERMINFO=" + db},
               .keys       = ESC,
               .com_after  = COM,
               .cfg_after  = CFG_BLOCK,
               .status     = 1,
               .given_back = tail + "\x1b[?1049l"};
    run_table::run_row(row, run_dir, VAROCFG_PROGRAM);
}

// Shell jobs: the program run by an interactive shell with job control on the terminal, as a
// user runs it. A row types its command line; the program's job is checked stopped (the
// shell says so) before anything is drawn or after Ctrl-Z, and after fg the form works and
// keeps what was typed: VI over the Editor field, saved with Ctrl-Enter.
struct JobRow {
    enum Kind {
        Background,    // started with &: stopped, nothing drawn until fg
        CtrlZ,         // Ctrl-Z under the form: the job stopped, then fg
        CtrlZThenBg,   // the same, continued with bg first: stopped again, nothing drawn
        CtrlZIgnored,  // Ctrl-Z with SIGTSTP ignored at start: nothing happens
    };

    const char* name;
    std::string command;  // {p}: the program
    Kind kind;
};

void PrintTo(const JobRow& r, std::ostream* os) {
    *os << r.name;
}

class ShellJob : public TerminalRun, public ::testing::WithParamInterface<JobRow> {
   protected:
    run_table::Run run;
    int slave = -1;

    void TearDown() override {
        if (run.pid > 0) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, nullptr, 0);
        }
        close(slave);
        close(run.master);
        TerminalRun::TearDown();
    }

    // Starts an interactive shell with job control on a new terminal, in the row's directory.
    void start_shell() {
        winsize size{25, 80, 0, 0};
        ASSERT_EQ(openpty(&run.master, &slave, nullptr, nullptr, &size), 0);
        fcntl(run.master, F_SETFD, FD_CLOEXEC);
        std::fflush(nullptr);
        run.pid = fork();
        if (run.pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; fd++) {
                dup2(slave, fd);
            }
            for (int sig = 1; sig < NSIG; sig++) {
                signal(sig, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (chdir(dir_.c_str()) != 0) {
                _exit(126);
            }
            const char* env[] = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
                                 "PS1=$ ", nullptr};
            execle("/bin/bash", "bash", "--norc", "--noprofile", "-i", nullptr, env);
            _exit(127);
        }
        ASSERT_TRUE(wait_after(0, "$ "));
        // Job changes reported as they happen, not at the next prompt.
        ASSERT_TRUE(wait_after(type("set -b"), "$ "));
    }

    // Waits for `text` in what the terminal received from `from` on.
    bool wait_after(size_t from, const std::string& text, int ms = WAIT_MS) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (run.output.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= until || run.pump(20) < 0) {
                return false;
            }
        }
        return true;
    }

    // Types a line; the place in the output from where its effects show.
    size_t type(const std::string& line) {
        size_t from = run.output.size();
        run.send(line + "\r");
        return from;
    }
};

TEST_P(ShellJob, StoppedThenBackWithFg) {
    const JobRow& row = GetParam();
    if (access("/bin/bash", X_OK) != 0) {
        GTEST_SKIP() << "no bash for the interactive shell";
    }
    ASSERT_TRUE(whole_run::write_file((dir_ / "VARO.COM").string(), COM));
    std::string command = row.command;
    if (size_t at = command.find("{p}"); at != std::string::npos) {
        command.replace(at, 3, VAROCFG_PROGRAM);
    }
    ASSERT_TRUE(
        whole_run::write_file((dir_ / "run.sh").string(), std::string(VAROCFG_PROGRAM) + "\n"));
    start_shell();

    size_t from = type(command);
    if (row.kind == JobRow::Background) {
        ASSERT_TRUE(wait_after(from, "Stopped")) << shown(run.output.substr(from));
        EXPECT_EQ(run.output.find("\x1b[?1049h", from), std::string::npos)
            << "drawn in the background:\n"
            << shown(run.output.substr(from));
        from = type("fg");
        ASSERT_TRUE(wait_after(from, FORM_TITLE)) << shown(run.output.substr(from));
        run.send("VI");
    } else {
        ASSERT_TRUE(wait_after(from, FORM_TITLE)) << shown(run.output.substr(from));
        run.send("VI");
        ASSERT_TRUE(wait_after(from, "VI ")) << shown(run.output.substr(from));
        from = run.output.size();
        run.send("\x1a");
    }
    if (row.kind == JobRow::CtrlZIgnored) {
        EXPECT_FALSE(wait_after(from, "Stopped", 300)) << shown(run.output.substr(from));
    }
    if (row.kind == JobRow::CtrlZ || row.kind == JobRow::CtrlZThenBg) {
        ASSERT_TRUE(wait_after(from, "Stopped")) << shown(run.output.substr(from));
    }
    if (row.kind == JobRow::CtrlZThenBg) {
        from = type("bg");
        ASSERT_TRUE(wait_after(from, "Stopped")) << shown(run.output.substr(from));
        EXPECT_EQ(run.output.find("\x1b[?1049h", from), std::string::npos)
            << "drawn in the background:\n"
            << shown(run.output.substr(from));
    }
    if (row.kind == JobRow::CtrlZ || row.kind == JobRow::CtrlZThenBg) {
        from = type("fg");
        ASSERT_TRUE(wait_after(from, FORM_TITLE)) << "the form not back whole:\n"
                                                  << shown(run.output.substr(from));
    }
    from = run.output.size();
    run.send("\n");  // Ctrl-Enter: save
    ASSERT_TRUE(wait_after(from, "\x1b[?1049l")) << shown(run.output.substr(from));
    ASSERT_TRUE(wait_after(run.output.find("\x1b[?1049l", from), "$ "));
    from = type("echo status=$?");
    ASSERT_TRUE(wait_after(from, "status=0")) << shown(run.output.substr(from));
    auto com = file_in(dir_, "VARO.COM");
    ASSERT_TRUE(com.has_value());
    EXPECT_EQ(shown(*com), shown(COM_EDITED));
}

// clang-format off
const JobRow job_rows[] = {
    {"BackgroundTtouDefault", "{p} &", JobRow::Background},
    {"BackgroundTtouIgnored", "trap '' TTOU; {p} &", JobRow::Background},
    {"BackgroundTtouBlocked",
     "perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTTOU)); exec @ARGV' {p} &",
     JobRow::Background},
    {"CtrlZUnderShScript", "sh run.sh", JobRow::CtrlZ},
    {"CtrlZUnderShC", "sh -c '{p}'", JobRow::CtrlZ},
    {"CtrlZThenBgUnderShScript", "sh run.sh", JobRow::CtrlZThenBg},
    {"CtrlZWithTstpIgnored", "trap '' TSTP; sh run.sh", JobRow::CtrlZIgnored},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Terminal, ShellJob, ::testing::ValuesIn(job_rows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
