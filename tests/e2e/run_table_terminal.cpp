// The run table's rows for the terminal (the driver is in run_table.h): every class of signal
// while the form is shown and during the save, a terminal that stops reading, a slow one, a
// file-size limit of 0, a TMPDIR where nothing can be made, a terminfo entry with long
// give-back strings, TERM holding escape sequences, and the cursor shape given back.
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <list>
#include <memory>
#include <thread>
#include <utility>

#include "e2e/run_table.h"
#include "support/required_tool.h"
#include "support/term_model.h"

namespace {

// In a forked child: a session of its own with `slave` as its controlling terminal and
// standard streams, every signal at its default action and none blocked, in `dir`.
void become_terminal_child(int slave, const std::filesystem::path& dir) {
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
    if (chdir(dir.c_str()) != 0) {
        _exit(126);
    }
}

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

// Sends `bytes` and waits until the program has shown `shown` after them: the field it was
// typed into draws it (on its own, after a cursor move), which shows the bytes before it
// were read.
void send_until_shown(Run& run, const Bytes& bytes, char shown) {
    size_t from = run.output.size();
    run.send(bytes);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (run.output.find(shown, from) == std::string::npos &&
           std::chrono::steady_clock::now() < until && !run.exited() && run.pump(20) >= 0) {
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
            .signal    = sig};
}

// SIGHUP: the terminal is gone, so the give-back sends no fence and waits for no reply.
Row hangup_row() {
    Row r            = shown_signal("SignalHup", SIGHUP);
    r.not_given_back = "\x1b[c";
    return r;
}

// A signal raised between the two files' writes: both written whole, then the end by it, with
// the terminal given back once, before it.
Row save_signal(const char* name, int sig) {
    return {.name       = name,
            .com        = COM,
            .cfg        = CFG_BLOCK,
            .env        = {"VAROCFG_FAULT=signal:" + std::to_string(sig)},
            .twin       = true,
            .keys       = "VI\n",
            .com_after  = COM_EDITED,
            .cfg_after  = edited(BLOCK),
            .signal     = sig,
            .give_backs = 1};
}

// Names that live as long as the table.
const char* kept(std::string name) {
    static std::vector<std::unique_ptr<std::string>> names;
    names.push_back(std::make_unique<std::string>(std::move(name)));
    return names.back()->c_str();
}

// A far link that cuts each answer right after its ESC, the rest coming late, in order with
// the keys typed: the lone ESC waits for the rest while a query is outstanding, so the keys
// reach the form and are saved, and nothing is left for the shell.
void cut_replies(std::vector<Row>& r) {
    for (int cut : {50, 200, -1}) {
        std::string at = cut < 0 ? "ReplyCutRandomGap" : "ReplyCut" + std::to_string(cut) + "ms";
        r.push_back({.name          = kept(at + "Save"),
                     .com           = COM,
                     .cfg           = CFG_BLOCK,
                     .keys          = "VI\n",
                     .reply_cut_ms  = cut,
                     .keys_in_order = true,
                     .com_after     = COM_EDITED,
                     .cfg_after     = edited(BLOCK),
                     .input_drained = true});
    }
    // A link fast at the start and slow later: the end waits for its fence's reply up to the
    // longest bound, not a few of the start's round trips, so the reply is not left behind.
    auto replies_read = [](Run& run) {
        while (run.answers_due() > 0 && run.pump(20) >= 0) {
        }
    };
    r.push_back({.name           = "LinkSlowsAfterTheStartEsc",
                 .com            = COM,
                 .cfg            = CFG_BLOCK,
                 .disturb        = replies_read,
                 .keys           = ESC,
                 .reply_delay_ms = 40,
                 .later_delay_ms = 700,
                 .com_after      = COM,
                 .cfg_after      = CFG_BLOCK,
                 .status         = 1,
                 .input_drained  = true});
    r.push_back({.name           = "LinkSlowsAfterTheStartSave",
                 .com            = COM,
                 .cfg            = CFG_BLOCK,
                 .disturb        = replies_read,
                 .keys           = "VI\n",
                 .reply_delay_ms = 40,
                 .later_delay_ms = 700,
                 .com_after      = COM_EDITED,
                 .cfg_after      = edited(BLOCK),
                 .input_drained  = true});
    // Esc, then a letter, typed while the set-up's queries are still on their way: Esc, never
    // Alt with the letter, and the letter is not left for the shell.
    r.push_back({.name           = "EscThenALetterWhileAQueryIsOutstanding",
                 .com            = COM,
                 .cfg            = CFG_BLOCK,
                 .keys           = "\x1b"
                                   "a",
                 .reply_delay_ms = 1500,
                 .com_after      = COM,
                 .cfg_after      = CFG_BLOCK,
                 .status         = 1,
                 .input_drained  = true});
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
        term.status  = 0;
        term.signal  = SIGTERM;
        r.push_back(term);
    }
}

std::vector<Row> rows() {
    std::vector<Row> r = {
        hangup_row(),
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
    tstp.signal = 0;
    r.push_back(tstp);
    // A signal while VARO.CFG is flushed, the terminal already given back and answering: the
    // flush and close end first, then the signal ends the run, with no second give-back and no
    // second drain. Each row once with SIGTERM and once with a reserved signal, read from the
    // signalfd.
    for (int sig : {SIGTERM, 32}) {
        Row flush = save_signal(sig == SIGTERM ? "FlushSignalTermAfterTheGiveBack"
                                               : "FlushSignalReserved32AfterTheGiveBack",
                                sig);
        flush.env = {"VAROCFG_FAULT=cfg-sync-signal:" + std::to_string(sig)};
        r.push_back(flush);
    }
    // VARO.CFG's fsync or close failing after the give-back: the error line comes after it,
    // and the status is 1; with standard error on the terminal, held until then.
    const std::pair<const char*, const char*> cfg_faults[] = {
        {"CfgSyncFailsAfterTheGiveBack", "sync"}, {"CfgCloseFailsAfterTheGiveBack", "close"}};
    for (const auto& [name, op] : cfg_faults) {
        Row failed    = save_signal(name, 0);
        failed.env    = {std::string("VAROCFG_FAULT=cfg-") + op + ":" + std::to_string(EIO)};
        failed.status = 1;
        failed.err =
            "Error: writing VARO.CFG: Input/output error\n"
            "varocfg: VARO.CFG in <dir> may not hold the whole block: check the "
            "device, then run varocfg again and finish the form to save once more\n";
        r.push_back(failed);
        static std::list<std::string> names;  // the rows point at their names
        Row on_tty  = failed;
        on_tty.name = names.emplace_back(std::string(name) + "StderrOnTerminal").c_str();
        on_tty.env.push_back("VAROCFG_STDERR=tty");
        on_tty.err        = "";
        on_tty.given_back = "Error: writing VARO.CFG: Input/output error\r\nvarocfg: VARO.CFG in ";
        r.push_back(on_tty);
    }

    // clang-format off
    r.push_back({.name = "StalledTerminalThenSigterm", .com = COM, .cfg = CFG_BLOCK,
                 .disturb = [](Run& run) {
                     stall(run);
                     kill(run.pid, SIGTERM);
                     run.note = ends_unread(run) ? ENDED_UNREAD : "went on";
                 },
                 .com_after = COM, .cfg_after = CFG_BLOCK, .signal = SIGTERM,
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
                     send_until_shown(run, "\x1bP1$r4 q\x1b\\V", 'V');
                     kill(run.pid, SIGTERM);
                 },
                 .com_after = COM, .cfg_after = CFG_BLOCK, .signal = SIGTERM,
                 .given_back = "\x1b[4 q"});
    r.push_back({.name = "CursorStyleWithoutReply", .com = COM, .cfg = CFG_BLOCK, .keys = ESC,
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1,
                 .given_back = "\x1b[0 q"});
    // The trace: bytes both ways, with what the decoder made of them, in a file of mode
    // 0600; a file already there is left alone, and the run goes on without a trace.
    r.push_back({.name = "TraceWritten", .com = COM, .cfg = CFG_BLOCK,
                 .env = {"VAROCFG_TRACE=trace.txt"},
                 .disturb = [](Run& run) {
                     // The terminal's attributes reply read first, so that Esc comes alone.
                     Bytes trace;
                     for (int i = 0; i < WAIT_MS / 20 && run.pump(20) >= 0; i++) {
                         whole_run::read_file(run.at("trace.txt"), trace);
                         if (trace.find("  attributes ") != std::string::npos) {
                             break;
                         }
                     }
                     // A backslash typed alone, escaped in the trace so that its lines read
                     // back unambiguously.
                     run.send("\\");
                     for (int i = 0; i < WAIT_MS / 20 && run.pump(20) >= 0; i++) {
                         whole_run::read_file(run.at("trace.txt"), trace);
                         if (trace.find("  key ", trace.find(" in 1: \\\\")) != std::string::npos) {
                             break;
                         }
                     }
                 },
                 .keys = ESC,
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1,
                 .check = [](Run& run) {
                     struct stat st{};
                     ASSERT_EQ(lstat(run.at("trace.txt").c_str(), &st), 0);
                     EXPECT_EQ(st.st_mode & 07777, 0600u);
                     EXPECT_TRUE(S_ISREG(st.st_mode));
                     Bytes trace;
                     whole_run::read_file(run.at("trace.txt"), trace);
                     for (const char* part : {" out ", ": \\e[?1049h", " in 1: \\e\n",
                                              "  key 011B (1 bytes)\n", " in 1: \\\\\n"}) {
                         EXPECT_NE(trace.find(part), std::string::npos) << part << "\n" << trace;
                     }
                 }});
    r.push_back({.name = "TraceFileThereAlready", .com = COM, .cfg = CFG_BLOCK,
                 .env = {"VAROCFG_TRACE=VARO.CFG"}, .keys = ESC,
                 .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1,
                 .err = "varocfg: no trace written: VARO.CFG: File exists\n"});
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
    cut_replies(r);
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

// Inside the real GNU screen, on a pty, run by an interactive shell: Esc alone leaves the form
// with status 1 at once (screen holds a lone Esc back while a mouse mode is on, and none is),
// and the shell's next line runs as typed, with no Esc held back reaching it. STY and TERMCAP
// are not passed on from the caller's environment, so that screen starts as a user's would.
TEST_F(TerminalRun, InsideGnuScreenEscLeavesAtOnce) {
    REQUIRE_TOOL("screen", "screen");
    if (access("/bin/bash", X_OK) != 0) {
        GTEST_SKIP() << "no bash for the interactive shell";
    }
    ASSERT_TRUE(whole_run::write_file((dir_ / "VARO.COM").string(), COM));
    std::filesystem::path sockets = dir_ / "screens";
    ASSERT_EQ(mkdir(sockets.c_str(), 0700), 0);
    run_table::Run run;
    int slave = -1;
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&run.master, &slave, nullptr, nullptr, &size), 0);
    fcntl(run.master, F_SETFD, FD_CLOEXEC);
    std::fflush(nullptr);
    run.pid = fork();
    if (run.pid == 0) {
        become_terminal_child(slave, dir_);
        std::string home       = "HOME=" + dir_.string();
        std::string screen_dir = "SCREENDIR=" + sockets.string();
        const char* env[]      = {
                 "PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",     "PS1=$ ",
                 "SHELL=/bin/bash",    home.c_str(),          screen_dir.c_str(), nullptr};
        execle("/usr/bin/env", "env", "screen", "-q", "-c", "/dev/null", "/bin/bash", "--norc",
               "--noprofile", "-i", nullptr, env);
        _exit(127);
    }
    close(slave);
    auto wait_after = [&run](size_t from, const std::string& text, int ms = WAIT_MS) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (run.output.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= until || run.pump(20) < 0) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(wait_after(0, "$ ")) << shown(run.output);
    size_t from = run.output.size();
    run.send(std::string(VAROCFG_PROGRAM) + "; echo status=$?\r");
    ASSERT_TRUE(wait_after(from, FORM_TITLE)) << shown(run.output.substr(from));
    run.pump(300);  // the set-up's replies, which screen gives itself
    from       = run.output.size();
    auto start = std::chrono::steady_clock::now();
    run.send(ESC);
    EXPECT_TRUE(wait_after(from, "status=1", 5000)) << "Esc did not leave the form:\n"
                                                    << shown(run.output.substr(from));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Within a round trip of the link (screen's own, here) and the end's drain.
    EXPECT_LT(took.count(), 2000) << "Esc took " << took.count() << " ms to leave";
    // The shell's next line, edited with a cursor key, runs as typed.
    run.send("touch ran_as_typd\x1b[De\r");
    std::filesystem::path made = dir_ / "ran_as_typed";
    for (int i = 0; i < 250 && !std::filesystem::exists(made); i++) {
        run.pump(20);
    }
    EXPECT_TRUE(std::filesystem::exists(made)) << "the shell's line did not run as typed:\n"
                                               << shown(run.output.substr(from));
    run.send("exit\r");
    for (int i = 0; i < 250 && !run.exited(); i++) {
        run.pump(20);
    }
    // The session ends with its shell; one left over (the program still in it) is ended by
    // screen itself, the only session in this row's socket directory.
    std::string quit = "SCREENDIR='" + sockets.string() + "' screen -X quit > /dev/null 2>&1";
    if (std::system(quit.c_str()) != 0 || !run.exited()) {
        run.pump(100);
    }
    if (!run.exited()) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
    }
    close(run.master);
}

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
    REQUIRE_TOOL("tic", "ncurses-bin");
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

// ---------------------------------------------------------------------------------------------
// {terminal} x {the cursor's style before the run} x {how the run ends} -> {the cursor's shape
// and blinking after it}: the terminal answers the queries as its habits say (and only those
// that were asked), and the model terminal, fed everything the program sent, shows the cursor
// as it was, or, where the terminal did not tell its style and its entry has shapes, in the
// terminal's default shape; and its colour as it was.

// The terminfo entries the tests compile for terminals whose own entry may not be installed,
// in a directory removed at the end.
struct TerminfoDir {
    std::string path;

    ~TerminfoDir() {
        if (!path.empty()) {
            std::filesystem::remove_all(path);
        }
    }
};

const std::string& habits_terminfo() {
    static TerminfoDir compiled;
    std::string& dir = compiled.path;
    if (dir.empty()) {
        std::string tmpl = "/tmp/varocfg-terminfo-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) {
            return dir;
        }
        for (const TermHabits& h : term_habits()) {
            if (h.terminfo == nullptr) {
                continue;
            }
            std::string src = tmpl + "/" + h.name + ".ti";
            whole_run::write_file(src, std::string(h.term) + "|" + h.name +
                                           " as the tests know it,\n\t" + h.terminfo +
                                           "\n\tuse=xterm-256color,\n");
            std::string cmd = "tic -x -o " + tmpl + " " + src + " > /dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) {
                std::filesystem::remove_all(tmpl);
                return dir;
            }
        }
        dir = tmpl;
    }
    return dir;
}

struct CursorBefore {
    const char* name;
    const char* bytes;  // what the user sent the terminal before the run
};

const CursorBefore CURSOR_BEFORE[] = {
    {"Default", ""},
    {"BlinkingBar", "\x1b[5 q"},
    {"SteadyUnderline", "\x1b[4 q"},
};

enum class End {
    Esc,
    Save,
    Sigterm
};

// The shape and blinking a model shows, with the terminal's own for DECSCUSR 0.
std::pair<ModelShape, bool> shown_cursor(const TermModel& m, const TermHabits& h) {
    if (m.cursor_shape() == ModelShape::Default) {
        return {h.default_shape, h.default_blink};
    }
    return {m.cursor_shape(), m.cursor_blinks()};
}

std::string describe(std::pair<ModelShape, bool> c) {
    static const char* shapes[] = {"default", "block", "underline", "bar", "other"};
    return std::string(c.second ? "blinking " : "steady ") + shapes[static_cast<int>(c.first)];
}

struct CursorRow {
    std::string name;
    Row row;
};

// Pumps the terminal's output until it has been quiet for 150 ms.
void settle(Run& run) {
    size_t seen = run.output.size();
    for (int quiet = 0, i = 0; quiet < 150 && i < WAIT_MS / 10 && !run.exited(); i++) {
        run.pump(10);
        quiet = run.output.size() == seen ? quiet + 10 : 0;
        seen  = run.output.size();
    }
}

// Answers the set-up's queries as `h` does, then types V and waits for it to be shown, so that
// the program has read the answers. Where the terminal told its style, the cursor shows
// overwrite mode's underline as soon as the answers are read, before any key: its shape, or
// where the cursor is drawn into its cell, the cell underlined.
void answer_queries(Run& run, const TermHabits& h, const TermModel& before,
                    const std::string& first) {
    run.wait_for_output("\x1b[c");
    auto asked = [&](const char* q) { return run.output.find(q) != std::string::npos; };
    std::string answers;
    if (h.answers_kitty) {
        answers += "\x1b[?0u";
    }
    std::pair<ModelShape, bool> now = shown_cursor(before, h);
    if (h.answers_style && asked("\x1bP$q q\x1b\\")) {
        answers += habits_style_reply(now.first, now.second);
    }
    if (h.blink_reply >= 0 && asked("\x1b[?12$p")) {
        int value = h.blink_reply == 5 ? (now.second ? 1 : 2) : h.blink_reply;
        answers += "\x1b[?12;" + std::to_string(value) + "$y";
    }
    if (h.answers_color && asked("\x1b]12;?")) {
        answers += habits_color_reply(h);
    }
    answers += "\x1b[?62;22c";
    run.send(answers);
    settle(run);
    if (h.answers_style && asked("\x1bP$q q\x1b\\")) {
        TermModel m(25, 80, true, true);
        m.use_habits(h);
        m.feed(first);
        m.feed(run.output);
        bool underline = m.cursor_visible() ? m.cursor_shape() == ModelShape::Underline
                                            : m.at(m.cursor_row(), m.cursor_col()).pen.underline;
        EXPECT_TRUE(underline) << h.name << ": no underline before any key";
    }
    send_until_shown(run, "V", 'V');
}

// Whether a user of `h` sees the cursor where the model, fed `first` and the program's output
// so far, has it: drawn into its cell (underlined, or reversed: a foreground unlike the
// background), or the terminal's own cursor shown in a colour unlike the cell's background.
std::string cursor_seen(const Run& run, const TermHabits& h, const std::string& first) {
    TermModel m(25, 80, true, true);
    m.use_habits(h);
    m.feed(first);
    m.feed(run.output);
    const ModelPen& pen = m.at(m.cursor_row(), m.cursor_col()).pen;
    uint32_t fg         = habits_rgb(h, pen.fg, false);
    uint32_t bg         = habits_rgb(h, pen.bg, true);
    if (pen.underline || pen.reverse) {
        return fg != bg ? std::string(pen.underline ? "underline" : "reversed") : "hidden";
    }
    if (!m.cursor_visible()) {
        return "hidden";
    }
    return habits_cursor_rgb(h, pen, m.cursor_color()) != bg ? "terminal's" : "hidden";
}

std::vector<CursorRow> cursor_rows() {
    std::vector<CursorRow> rows;
    for (const TermHabits& h : term_habits()) {
        for (const CursorBefore& before : CURSOR_BEFORE) {
            if (h.unknown_as_text && before.bytes[0] != '\0') {
                continue;  // no DECSCUSR there
            }
            for (End end : {End::Esc, End::Save, End::Sigterm}) {
                static const char* ends[] = {"Esc", "Save", "Sigterm"};
                CursorRow c;
                c.name   = std::string(h.name) + before.name + ends[static_cast<int>(end)];
                Row& row = c.row;
                row.com  = COM;
                row.cfg  = CFG_BLOCK;
                row.env  = {std::string("TERM=") + h.term};
                if (h.terminfo != nullptr) {
                    row.env.push_back("TERMINFO=" + habits_terminfo());
                }
                row.com_after      = end == End::Save ? COM_EDITED : COM;
                row.cfg_after      = end == End::Save ? edited(BLOCK) : CFG_BLOCK;
                row.status         = end == End::Esc ? 1 : 0;
                row.signal         = end == End::Sigterm ? SIGTERM : 0;
                row.reply_delay_ms = -1;  // the disturbance answers, as `h` does
                row.keys           = end == End::Save ? "I\n" : end == End::Esc ? ESC : "";
                std::string first  = before.bytes;
                row.disturb        = [h, first, end](Run& run) {
                    TermModel model(25, 80, true, true);
                    model.use_habits(h);
                    model.feed(first);
                    answer_queries(run, h, model, first);
                    // The cursor is seen on the Editor field in both modes: Ins, and back.
                    settle(run);
                    EXPECT_NE(cursor_seen(run, h, first), "hidden") << h.name << ": overwrite";
                    run.send("\x1b[2~");
                    settle(run);
                    EXPECT_NE(cursor_seen(run, h, first), "hidden") << h.name << ": insert";
                    run.send("\x1b[2~");
                    settle(run);
                    // From here on the terminal answers as it did at the start: the
                    // give-back's attributes query too, at once, as a near terminal does.
                    run.reply_delay_ms = 0;
                    if (end == End::Sigterm) {
                        kill(run.pid, SIGTERM);
                    }
                };
                row.check = [h, first](Run& run) {
                    TermModel model(25, 80, true, true);
                    model.use_habits(h);
                    model.feed(first);
                    model.feed("$ ");  // the shell's prompt, where the program was started
                    std::pair<ModelShape, bool> was = shown_cursor(model, h);
                    int drawn_before                = model.drawn_on_normal();
                    model.feed(run.output);
                    EXPECT_EQ(model.error(), "") << h.name;
                    // Nothing drawn on the shell's screen: the prompt's line as it was, the
                    // cursor after it; where there is no alternate screen (the Linux console,
                    // the DEC terminals), nothing after the final clear.
                    if (!h.unknown_as_text) {
                        EXPECT_EQ(model.drawn_on_normal(), drawn_before)
                            << h.name << ": drawn on the shell's screen\n"
                            << model.dump();
                        EXPECT_EQ(model.cursor_row() * 100 + model.cursor_col(), 2) << h.name;
                    } else {
                        int written = 0;
                        for (int r = 0; r < model.rows(); r++) {
                            for (int col = 0; col < model.cols(); col++) {
                                written += model.at(r, col).ch != U' ' ? 1 : 0;
                            }
                        }
                        EXPECT_EQ(written, 0) << h.name << ": drawn after the final clear\n"
                                              << model.dump();
                    }
                    EXPECT_FALSE(model.text_shown()) << h.name << ": a query shown as text";
                    // Where the terminal did not tell its style, an entry with shapes gets
                    // DECSCUSR 0: the terminal's default shape, the documented fallback.
                    bool ss = std::strcmp(h.term, "xterm-256color") == 0 ||
                              std::strcmp(h.term, "tmux-256color") == 0 ||
                              (h.terminfo != nullptr && std::strstr(h.terminfo, "Ss@") == nullptr);
                    std::pair<ModelShape, bool> want =
                        h.answers_style || !ss ? was : std::pair{h.default_shape, h.default_blink};
                    EXPECT_EQ(describe(shown_cursor(model, h)), describe(want)) << h.name;
                    std::string color = model.cursor_color();
                    if (!color.empty()) {
                        EXPECT_EQ("\x1b]12;" + color + "\x07", habits_color_reply(h)) << h.name;
                    }
                };
                rows.push_back(std::move(c));
            }
        }
    }
    return rows;
}

void PrintTo(const CursorRow& r, std::ostream* os) {
    *os << r.name;
}

class CursorRunTable : public TerminalRun, public ::testing::WithParamInterface<CursorRow> {};

TEST_P(CursorRunTable, Run) {
    ASSERT_FALSE(habits_terminfo().empty()) << "tic could not compile the test entries";
    run_table::run_row(GetParam().row, dir_, VAROCFG_PROGRAM);
}

INSTANTIATE_TEST_SUITE_P(Cursor, CursorRunTable, ::testing::ValuesIn(cursor_rows()),
                         [](const auto& row) { return row.param.name; });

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
            become_terminal_child(slave, dir_);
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
        ASSERT_TRUE(wait_after(from, "VI")) << shown(run.output.substr(from));
        from = run.output.size();
        run.send("\x1a");
    }
    if (row.kind == JobRow::CtrlZIgnored) {
        EXPECT_FALSE(wait_after(from, "Stopped", 300)) << shown(run.output.substr(from));
        EXPECT_EQ(run.output.find("\x1b[?1049l", from), std::string::npos)
            << "given back for a stop that cannot come:\n"
            << shown(run.output.substr(from));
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
    {"BackgroundTtouIgnoredUnderSh", "trap '' TTOU; sh run.sh &", JobRow::Background},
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
