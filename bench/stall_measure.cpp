// stall_measure: how long the program takes to end by SIGTERM, and by Ctrl-C, while its
// terminal reads nothing. Each run starts the program on a pseudo-terminal of its own (80x25)
// in the directory of --com, waits for the form, stops reading, fills the terminal with
// repaints (a change of size each), then sends the signal or the byte and times the interval
// to the reaping. Prints tab-separated rows for bench/run.sh: figure, value, target, how.
//
//   stall_measure [--runs N] --com VARO.COM -- PROGRAM
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int runs = 10;
    std::string com;
    std::string program;
};

// Starts `program` on a new pty in the directory of the sample; returns its pid.
pid_t start(const Options& o, int& master) {
    int slave = -1;
    winsize size{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        return -1;
    }
    std::string dir = o.com.substr(0, o.com.rfind('/') + 1);
    pid_t pid       = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(master);
        if (!dir.empty() && chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        execl(o.program.c_str(), o.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    return pid;
}

bool wait_for_form(int master) {
    std::string out;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (out.find("VARO Configuration Program") == std::string::npos) {
        if (Clock::now() > until) {
            return false;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) {
                return false;
            }
            out.append(buf, static_cast<size_t>(n));
        }
    }
    return true;
}

// One run: the milliseconds from the signal (or byte) to the reaping; -1 when it went on
// for 10 s.
double one_run(const Options& o, bool ctrl_c) {
    int master = -1;
    pid_t pid  = start(o, master);
    if (pid < 0 || !wait_for_form(master)) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return -1;
    }
    for (int i = 0; i < 300; i++) {
        winsize size{static_cast<unsigned short>(25 + i % 2), 80, 0, 0};
        ioctl(master, TIOCSWINSZ, &size);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto sent = Clock::now();
    if (ctrl_c) {
        ssize_t n = write(master, "\x03", 1);
        (void)n;
    } else {
        kill(pid, SIGTERM);
    }
    double ms = -1;
    while (Clock::now() - sent < std::chrono::seconds(10)) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (ms < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    return ms;
}

void report(const char* figure, std::vector<double> ms, int runs) {
    std::vector<double> ended;
    for (double m : ms) {
        if (m >= 0) {
            ended.push_back(m);
        }
    }
    std::sort(ended.begin(), ended.end());
    if (ended.empty()) {
        std::printf("%s (ms)\tnever ended\tat once\tterminal not reading; killed after 10 s\n",
                    figure);
    } else {
        std::printf(
            "%s (ms)\t%.2f (%.2f-%.2f)\tat once\tterminal not reading, filled with "
            "repaints; signal to wait4 reaping\n",
            figure, ended[ended.size() / 2], ended.front(), ended.back());
    }
    std::printf("%s: ended while not read\t%zu/%d\tall\tthe rest killed after 10 s\n", figure,
                ended.size(), runs);
}

}  // namespace

int main(int argc, char* argv[]) {
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--com" && i + 1 < argc) {
            o.com = argv[++i];
        } else if (a == "--" && i + 1 < argc) {
            o.program = argv[++i];
        }
    }
    if (o.com.empty() || o.program.empty()) {
        std::fprintf(stderr, "usage: stall_measure [--runs N] --com VARO.COM -- PROGRAM\n");
        return 2;
    }
    std::vector<double> term, brk;
    for (int i = 0; i < o.runs; i++) {
        term.push_back(one_run(o, false));
        brk.push_back(one_run(o, true));
    }
    report("SIGTERM -> exit", term, o.runs);
    report("Ctrl-C -> exit", brk, o.runs);
    return 0;
}
