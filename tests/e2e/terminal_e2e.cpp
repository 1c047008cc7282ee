// End to end in tmux: the test driver runs on the terminal console in an 80x25 pane, keys
// arrive as raw bytes, and after every way out the pane must be back on its ordinary screen
// with the cursor visible, mouse reporting and keypad modes off (tmux's own view of the
// pane's modes) and the shell's earlier text shown again.
//
// Each test has its own tmux server (its own socket, no configuration file). Without tmux
// the tests are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "support/required_tool.h"

namespace {

constexpr const char* driver = TERMINAL_DRIVER;

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TerminalEndToEnd : public ::testing::Test {
   protected:
    std::string socket;
    std::string dir;
    std::string log;

    void SetUp() override {
        REQUIRE_TOOL("tmux", "tmux");
        char templ[] = "/tmp/varocfg-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir    = templ;
        log    = dir + "/log";
        socket = "varocfg-terminal-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        tmux("new-session -d -x 80 -y 25 -s t \"env PS1='$ ' TERM=screen sh\"");
        ASSERT_TRUE(wait_for([&] { return capture().find('$') != std::string::npos; }))
            << "no shell prompt";
        type("echo BEFORE-MARKER");
        ASSERT_TRUE(wait_for([&] { return count(capture(), "BEFORE-MARKER") == 2; }));
    }

    void TearDown() override {
        if (!socket.empty()) {
            tmux("kill-server");
        }
        if (!dir.empty()) {
            std::system(("rm -rf " + dir).c_str());
        }
    }

    std::string tmux(const std::string& args) {
        return run("tmux -L " + socket + " -f /dev/null " + args + " 2>&1");
    }

    std::string capture() {
        return tmux("capture-pane -p -t t");
    }

    // A shell line, typed and entered.
    void type(const std::string& line) {
        tmux("send-keys -t t -l '" + line + "'");
        tmux("send-keys -t t Enter");
    }

    // Raw bytes, given as hex pairs separated by blanks.
    void send_hex(const std::string& hex) {
        tmux("send-keys -t t -H " + hex);
    }

    std::string modes() {
        return tmux(
            "display -p -t t '#{alternate_on} #{cursor_flag} #{mouse_any_flag} "
            "#{mouse_sgr_flag} #{keypad_flag} #{keypad_cursor_flag}'");
    }

    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            n++;
        }
        return n;
    }

    static bool wait_for(const std::function<bool()>& done, int ms = 5000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    // Starts the driver and waits until it has taken the pane over and drawn.
    void start_driver(const std::string& args = "") {
        type(std::string(driver) + " " + log + " " + args + "; echo EXIT=$?");
        ASSERT_TRUE(wait_for([&] {
            return modes().substr(0, 1) == "1" &&
                   capture().find("TERMINAL DRIVER") != std::string::npos;
        })) << capture();
    }

    int driver_pid() {
        std::string text = read_file(log);
        return text.rfind("pid ", 0) == 0 ? std::atoi(text.c_str() + 4) : -1;
    }

    // Waits for the driver's exit line and checks that the pane is given back.
    void expect_given_back(const std::string& exit_line) {
        ASSERT_TRUE(wait_for([&] { return capture().find(exit_line) != std::string::npos; }))
            << capture();
        // alternate screen off, cursor on, no mouse reporting, no SGR mouse, keypad and
        // cursor keys in normal mode
        EXPECT_EQ(modes(), "0 1 0 0 0 0\n");
        std::string screen = capture();
        EXPECT_NE(screen.find("BEFORE-MARKER"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("TERMINAL DRIVER"), std::string::npos) << screen;
    }
};

TEST_F(TerminalEndToEnd, KeysArriveAndCtrlEnterEndsNormally) {
    start_driver();
    std::string shown = capture();
    // A 0x1B cell is a glyph: the text after it is shown, not obeyed.
    EXPECT_NE(shown.find("\xE2\x86\x90[31mnot an escape"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97"), std::string::npos);
    // a, Up (application mode), Ctrl-T, F1, Ctrl-L (repaints, and is a key too), Ctrl-Enter
    // as LF
    send_hex("61 1b 4f 41 14 1b 4f 50 0c 0a");
    expect_given_back("EXIT=0");
    EXPECT_EQ(read_file(log).substr(read_file(log).find('\n') + 1),
              "key 1E61\nkey 4800\nkey 1414\nkey 3B00\nkey 260C\nkey 1C0A\nend\n");
    // What the driver wrote to standard error while it had the screen comes after.
    EXPECT_NE(capture().find("driver: this line was held"), std::string::npos);
}

TEST_F(TerminalEndToEnd, LoneEscEnds) {
    start_driver();
    send_hex("1b");
    expect_given_back("EXIT=1");
    EXPECT_NE(read_file(log).find("key 011B\nend\n"), std::string::npos) << read_file(log);
}

TEST_F(TerminalEndToEnd, CtrlCBreaksWithStatus130) {
    start_driver();
    send_hex("03");
    expect_given_back("EXIT=130");
    EXPECT_EQ(read_file(log).find("end"), std::string::npos) << "the program went on";
}

TEST_F(TerminalEndToEnd, SigtermGivesBackAndDiesOfIt) {
    start_driver();
    ASSERT_GT(driver_pid(), 0);
    kill(driver_pid(), SIGTERM);
    expect_given_back("EXIT=143");
}

TEST_F(TerminalEndToEnd, SighupGivesBackAndDiesOfIt) {
    start_driver();
    ASSERT_GT(driver_pid(), 0);
    kill(driver_pid(), SIGHUP);
    expect_given_back("EXIT=129");
}

TEST_F(TerminalEndToEnd, KeysTypedAheadAreKept) {
    // "ab" and Enter are typed while the shell still waits to start the driver, so the
    // terminal is in its ordinary mode, which turned the Enter (CR) into LF: it must still
    // arrive as Enter, not as Ctrl-Enter.
    type("sleep 0.5; " + std::string(driver) + " " + log + "; echo EXIT=$?");
    send_hex("61 62 0d");
    ASSERT_TRUE(wait_for([&] { return read_file(log).find("key 3062") != std::string::npos; }))
        << read_file(log);
    send_hex("1b");
    expect_given_back("EXIT=1");
    EXPECT_NE(read_file(log).find("key 1E61\nkey 3062\nkey 1C0D\nkey 011B\n"), std::string::npos)
        << read_file(log);
}

TEST_F(TerminalEndToEnd, MouseMovesByDeltasAndCountsReleases) {
    start_driver("mouse");
    // Motion to the cell that shows the middle (column 41, row 13 counted from 1), where the
    // pointer is taken to be before any report, then 3 cells right and 2 up, then a left click.
    send_hex("1b 5b 3c 33 35 3b 34 31 3b 31 33 4d");
    send_hex("1b 5b 3c 33 35 3b 34 34 3b 31 31 4d");
    // The pointer started in the middle (320, 96) and moved by (+24, -16) pixels.
    ASSERT_TRUE(wait_for([&] { return read_file(log).find("mouse 344 80") != std::string::npos; }))
        << read_file(log);
    send_hex("1b 5b 3c 30 3b 34 34 3b 31 31 4d 1b 5b 3c 30 3b 34 34 3b 31 31 6d");
    ASSERT_TRUE(wait_for([&] { return read_file(log).find("release 0 1") != std::string::npos; }))
        << read_file(log);
    send_hex("1b");
    expect_given_back("EXIT=1");
}

TEST_F(TerminalEndToEnd, CtrlZStopsAndFgTakesOverAgain) {
    start_driver();
    // What the driver writes from here on.
    std::string written = dir + "/written";
    tmux("pipe-pane -O -t t 'cat >> " + written + "'");
    for (int stop = 0; stop < 2; stop++) {
        send_hex("1a");
        ASSERT_TRUE(wait_for([&] { return modes().substr(0, 1) == "0"; })) << capture();
        EXPECT_EQ(modes(), "0 1 0 0 0 0\n");
        type("fg");
        ASSERT_TRUE(wait_for([&] {
            return modes().substr(0, 1) == "1" &&
                   capture().find("TERMINAL DRIVER") != std::string::npos;
        })) << capture();
    }
    send_hex("61 1b");
    expect_given_back("EXIT=1");
    EXPECT_NE(read_file(log).find("key 1E61\nkey 011B\n"), std::string::npos);
    // Each stop gives the terminal back once and each fg takes it once: taking it twice would
    // save the cursor again on the alternate screen (and push the kitty flags twice), so the
    // shell's cursor would come back in the wrong place.
    tmux("pipe-pane -t t");
    std::string bytes = read_file(written);
    EXPECT_EQ(count(bytes, "\x1b[?1049h"), 2u);
    EXPECT_EQ(count(bytes, "\x1b[?1049l"), 3u);
}

// SIGSTOP cannot be caught, so the terminal stays taken while the shell shows its prompt;
// after fg it is given back and taken again, so that it is never taken twice over (which
// would save the cursor again on the alternate screen and push the kitty flags twice).
TEST_F(TerminalEndToEnd, SigstopThenFgTakesOverOnce) {
    start_driver();
    std::string written = dir + "/written";
    tmux("pipe-pane -O -t t 'cat >> " + written + "'");
    ASSERT_GT(driver_pid(), 0);
    kill(driver_pid(), SIGSTOP);
    ASSERT_TRUE(wait_for([&] { return capture().find("Stopped") != std::string::npos; }))
        << capture();
    send_hex("66 67 0a");  // fg, ended with LF: the terminal is still in raw mode
    ASSERT_TRUE(wait_for([&] { return capture().find("TERMINAL DRIVER") != std::string::npos; }))
        << capture();
    send_hex("1b");
    // The shell printed EXIT=147 at the stop already; the held line comes after the end.
    expect_given_back("driver: this line was held");
    tmux("pipe-pane -t t");
    std::string bytes = read_file(written);
    std::string order;
    for (size_t at = bytes.find("\x1b[?1049"); at != std::string::npos;
         at        = bytes.find("\x1b[?1049", at + 1)) {
        order += bytes[at + 7];
    }
    EXPECT_EQ(order, "lhl");
}

// In the background the terminal belongs to the shell: the driver takes it only once it is
// brought to the foreground, whether it was stopped and sent on with bg or started with &.
TEST_F(TerminalEndToEnd, BackgroundLeavesTheTerminalAloneUntilFg) {
    for (bool started_in_background : {false, true}) {
        SCOPED_TRACE(started_in_background ? "started with &" : "Ctrl-Z, then bg");
        if (started_in_background) {
            type(std::string(driver) + " " + log + " &");
        } else {
            start_driver();
            send_hex("1a");
            ASSERT_TRUE(wait_for([&] { return modes().substr(0, 1) == "0"; })) << capture();
            type("bg");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(modes(), "0 1 0 0 0 0\n") << capture();
        type("clear; fg; echo EXIT=$?");
        ASSERT_TRUE(wait_for([&] {
            return modes().substr(0, 1) == "1" &&
                   capture().find("TERMINAL DRIVER") != std::string::npos;
        })) << capture();
        send_hex("61 1b");
        ASSERT_TRUE(wait_for([&] { return capture().find("EXIT=1") != std::string::npos; }))
            << capture();
        EXPECT_EQ(modes(), "0 1 0 0 0 0\n");
        EXPECT_NE(read_file(log).find("key 1E61\nkey 011B\n"), std::string::npos);
        type("clear");
        ASSERT_TRUE(wait_for([&] { return capture().find("EXIT=1") == std::string::npos; }));
    }
}

TEST_F(TerminalEndToEnd, SmallerTerminalShowsANoticeUntilResizedBack) {
    start_driver();
    tmux("resize-window -t t -x 60 -y 20");
    ASSERT_TRUE(wait_for([&] {
        return capture().find("Terminal too small: 80x25 needed") != std::string::npos;
    })) << capture();
    tmux("resize-window -t t -x 80 -y 25");
    ASSERT_TRUE(wait_for([&] {
        std::string s = capture();
        return s.find("too small") == std::string::npos &&
               s.find("TERMINAL DRIVER") != std::string::npos;
    })) << capture();
    send_hex("1b");
    expect_given_back("EXIT=1");
}

// On a larger terminal the screen is centred: at 100x31, 3 rows down and 10 columns in.
TEST_F(TerminalEndToEnd, LargerTerminalShowsTheScreenCentred) {
    start_driver();
    tmux("resize-window -t t -x 100 -y 31");
    ASSERT_TRUE(wait_for([&] {
        std::string s = capture();
        return s.rfind("\n\n\n" + std::string(10, ' ') + "TERMINAL DRIVER", 0) == 0 &&
               s.find("\n" + std::string(89, ' ') + "Z\n") != std::string::npos;
    })) << capture();
    send_hex("61");  // keys as before
    ASSERT_TRUE(wait_for([&] { return read_file(log).find("key 1E61") != std::string::npos; }));
    tmux("resize-window -t t -x 80 -y 25");
    ASSERT_TRUE(wait_for([&] { return capture().rfind("TERMINAL DRIVER", 0) == 0; })) << capture();
    send_hex("1b");
    expect_given_back("EXIT=1");
}

TEST_F(TerminalEndToEnd, NoColorShowsMonochrome) {
    type(std::string("NO_COLOR=1 ") + driver + " " + log + "; echo EXIT=$?");
    ASSERT_TRUE(wait_for([&] { return capture().find("TERMINAL DRIVER") != std::string::npos; }));
    std::string shown = tmux("capture-pane -p -e -t t");
    // Grey on blue with intensity (0x1F) is bold text on a monochrome screen: no colours.
    EXPECT_NE(shown.find("\x1b[1mTERMINAL DRIVER"), std::string::npos) << shown;
    EXPECT_FALSE(std::regex_search(shown, std::regex("\x1b\\[([34][0-7]|9[0-7]|10[0-7])m")))
        << shown;
    send_hex("1b");
    expect_given_back("EXIT=1");
}

// The terminal hangs up (its master side closes) while the driver waits for a key: the run
// ends at once, whether it learns so from SIGHUP or, with SIGHUP ignored, from the read.
class TerminalHangUp : public ::testing::TestWithParam<bool> {};

TEST_P(TerminalHangUp, EndsAtOnce) {
    bool ignore_hup = GetParam();
    int master      = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    char templ[]      = "/tmp/varocfg-hangup-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    std::string dir = templ;
    pid_t pid       = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        int fd = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
        if (fd < 0) {
            _exit(126);
        }
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        close(master);
        if (ignore_hup) {
            signal(SIGHUP, SIG_IGN);
        }
        setenv("TERM", "xterm-256color", 1);
        execl(driver, driver, (dir + "/log").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait for the first frame.
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.find("TERMINAL DRIVER") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<size_t>(n));
            }
        }
    }
    ASSERT_NE(out.find("TERMINAL DRIVER"), std::string::npos);
    close(master);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; i++) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the driver went on after the hang-up";
    }
    if (ignore_hup) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    } else {
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 1))
            << status;
    }
    EXPECT_EQ(read_file(dir + "/log").find("end"), std::string::npos);
    std::system(("rm -rf " + dir).c_str());
}

std::string hang_up_name(const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "SighupIgnored" : "SighupDefault";
}

INSTANTIATE_TEST_SUITE_P(Signal, TerminalHangUp, ::testing::Values(false, true), hang_up_name);

// Without a controlling terminal the program stops with an error line before drawing.
TEST(TerminalNoTty, ErrorLineAndStatus1) {
    char templ[] = "/tmp/varocfg-notty-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    std::string dir = templ;
    std::string err = dir + "/err";
    pid_t pid       = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();  // no controlling terminal from here on
        FILE* e = std::freopen(err.c_str(), "w", stderr);
        FILE* o = std::freopen("/dev/null", "w", stdout);
        FILE* i = std::freopen("/dev/null", "r", stdin);
        (void)e, (void)o, (void)i;
        execl(driver, driver, (dir + "/log").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(read_file(err).find("varocfg: no terminal to show the form on"), std::string::npos)
        << read_file(err);
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
