// side_measure: the program beside a floor program (and dialog, and an earlier build of the
// program, where given) in the same rounds, on the same kind of pty, so that the figures are
// read as differences measured in one run on one machine in one state, not as times that vary
// by 10-20% from run to run.
//
//   side_measure [--rounds N] [--quiet-ms MS] [--com FILE] --floor PROGRAM --program PROGRAM
//                [--other NAME=PROGRAM]... [--dialog PROGRAM]
//
// Each round runs every program once, in an order shuffled anew each round, after one round
// that is not counted (the page cache and the CPU caches warm). A run is the accept
// run of pty_measure: the program starts on a fresh 80x25 pty (xterm-256color, C.UTF-8) in a
// scratch directory holding the sample VARO.COM and its VARO.CFG, put back before each run;
// the frame is over after --quiet-ms (200 ms) without output; then the accept key (LF for the
// program and the floor, CR for dialog's OK) and the wait for the exit.
//
// Figures, medians (min-max) over the rounds: wall time (fork to the frame's last byte, plus
// the accept key to the reaping; the quiet wait between is not counted), of which the accept
// key to the reaping, CPU of the whole process (wait4 rusage, user + system), its peak
// resident memory up to the key (VmHWM; ru_maxrss would carry this program's own, which the
// fork copies), bytes of the first frame. For the program, the difference of its
// median from the floor's beside the target, and from each other build's median. dialog's column
// says "not installed" when its PROGRAM is not an executable file.
//
// Output: an aligned table on standard output (bench/run.sh prints it after its own table).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pty_child.h"
#include "pty_options.h"
#include "pty_proc.h"
#include "pty_scratch.h"

namespace {

struct Values {
    std::vector<double> v;

    double median() const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }

    std::string text(int decimals) const {
        if (v.empty()) {
            return "-";
        }
        auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        char buf[96];
        if (*lo == *hi) {
            std::snprintf(buf, sizeof buf, "%.*f", decimals, median());
        } else {
            std::snprintf(buf, sizeof buf, "%.*f (%.*f-%.*f)", decimals, median(), decimals, *lo,
                          decimals, *hi);
        }
        return buf;
    }
};

// The figures, in the order of the table.
enum Figure {
    WALL,
    FRAME_MS,
    ACCEPT_MS,
    CPU,
    PEAK_RSS,
    FRAME_BYTES,
    FIGURES
};

const struct {
    const char* label;
    int decimals;
    double target;  // the most the program may exceed the floor by; < 0: none
} figures[FIGURES] = {
    {"wall: start+frame+accept+exit (ms)", 2, 2.0},
    {"  of which start -> last frame byte (ms)", 2, -1},
    {"  of which accept key -> exit (ms)", 2, 1.5},
    {"CPU, whole process (ms)", 2, 1.0},
    {"peak RSS, VmHWM before the key (KiB)", 0, -1},
    {"bytes: first frame", 0, -1},
};

struct Peer {
    std::string name;
    std::vector<std::string> argv;
    std::string accept;
    bool output_fd3 = false;
    bool installed  = true;
    Values values[FIGURES];
    int failed = 0;
};

Peer make_peer(std::string name, std::vector<std::string> argv, std::string accept) {
    Peer p;
    p.name   = std::move(name);
    p.argv   = std::move(argv);
    p.accept = std::move(accept);
    return p;
}

struct Config {
    int rounds   = 40;
    int quiet_ms = 200;
    std::string com;
    std::vector<Peer> peers;  // the floor first, the program second
};

void usage() {
    std::fprintf(stderr,
                 "usage: side_measure [--rounds N] [--quiet-ms MS] [--com FILE] --floor PROGRAM\n"
                 "                    --program PROGRAM [--other NAME=PROGRAM]... "
                 "[--dialog PROGRAM]\n");
    std::exit(2);
}

std::string absolute(const std::string& path) {
    if (path.find('/') == std::string::npos) {
        return path;
    }
    char* full = realpath(path.c_str(), nullptr);
    if (!full) {
        return path;
    }
    std::string out = full;
    std::free(full);
    return out;
}

// dialog's form as the earlier side-by-side runs had it: a title, a two-line text with the
// eight colours in reverse video, five fields the widths of the settings form's texts.
std::vector<std::string> dialog_argv(const std::string& program) {
    std::vector<std::string> a = {program,    "--output-fd", "3",
                                  "--colors", "--title",     "Viewer configuration"};
    std::string text           = "Edit the fields; Enter accepts, Esc aborts.\\n\\Zr";
    for (int i = 0; i < 8; ++i) {
        text += "\\Z" + std::to_string(i) + " " + std::to_string(i) + " ";
    }
    text += "\\Zn colour sample";
    a.insert(a.end(), {"--form", text, "16", "63", "5"});

    const struct {
        const char* label;
        int width;
    } fields[] = {{"Editor:", 8},
                  {"COM Port:", 1},
                  {"Modem Init:", 30},
                  {"Modem Disconnect:", 9},
                  {"Environment Variable:", 4}};

    int row = 1;
    for (const auto& f : fields) {
        std::string y = std::to_string(row++), w = std::to_string(f.width);
        a.insert(a.end(), {f.label, y, "2", "", y, "26", w, w});
    }
    return a;
}

Config parse(int argc, char** argv) {
    Config c;
    Peer floor = make_peer("floor", {}, "\n"), program = make_peer("varocfg", {}, "\n");
    std::vector<Peer> others;
    Peer dialog       = make_peer("dialog", {}, "\r");
    dialog.output_fd3 = true;
    bool with_dialog  = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            usage();
        }
        std::string v = argv[++i];
        if (a == "--rounds") {
            c.rounds = std::atoi(v.c_str());
        } else if (a == "--quiet-ms") {
            c.quiet_ms = std::atoi(v.c_str());
        } else if (a == "--com") {
            c.com = v;
        } else if (a == "--floor") {
            floor.argv = {absolute(v)};
        } else if (a == "--program") {
            program.argv = {absolute(v)};
        } else if (a == "--other") {
            size_t eq        = v.find('=');
            std::string name = v.substr(0, eq == std::string::npos ? 0 : eq);
            // The name heads a column and names the program's copy in the scratch directory.
            bool plain = !name.empty() &&
                         name.find_first_not_of(
                             "abcdefghijklmnopqrstuvwxyz"
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+-.") == std::string::npos;
            bool taken = name == "floor" || name == "varocfg" || name == "dialog";
            for (const Peer& o : others) {
                taken = taken || o.name == name;
            }
            if (eq == std::string::npos || !plain || taken || name[0] == '.') {
                std::fprintf(stderr,
                             "side_measure: --other %s: a new name of letters, digits "
                             "and _+-. is needed before the =\n",
                             v.c_str());
                usage();
            }
            others.push_back(make_peer(v.substr(0, eq), {absolute(v.substr(eq + 1))}, "\n"));
        } else if (a == "--dialog") {
            with_dialog      = true;
            dialog.argv      = dialog_argv(v);
            dialog.installed = access(v.c_str(), X_OK) == 0;
        } else {
            usage();
        }
    }
    if (floor.argv.empty() || program.argv.empty() || c.rounds < 1 || c.quiet_ms < 1) {
        usage();
    }
    c.peers.push_back(floor);
    c.peers.push_back(program);
    c.peers.insert(c.peers.end(), others.begin(), others.end());
    if (with_dialog) {
        c.peers.push_back(dialog);
    }
    return c;
}

// Copies the program of `p` into the scratch directory and runs it from there. A file written
// by the linker and the same bytes written by a copy can sit in the page cache in pieces of
// different sizes, and so cost a different number of page faults to map; measured, identical
// programs differed by 0.1 ms of CPU that way. Copied alike, programs are compared alike.
std::string copy_program(const Scratch& s, Peer& p) {
    std::string bytes = read_file(p.argv[0]);
    std::string path  = s.dir + "/" + p.name + ".program";
    int fd            = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    bool ok           = fd >= 0 && !bytes.empty() &&
              write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd < 0 || close(fd) != 0 || !ok) {
        std::fprintf(stderr, "side_measure: copying %s to %s failed\n", p.argv[0].c_str(),
                     path.c_str());
        std::exit(1);
    }
    p.argv[0] = path;
    return path;
}

// One accept run of `p`; false when it drew nothing, was killed or exited with a failure.
bool run_once(const Config& c, const Scratch& s, Peer& p, bool counted) {
    Options o;
    o.argv       = p.argv;
    o.output_fd3 = p.output_fd3;
    scratch_reset(s);
    Child ch = child_start(o, s.dir, "");
    while (ch.out.empty() && !ch.exited && now_ms() - ch.start < 5000) {
        child_pump(ch, 50);
    }
    bool drew = !ch.out.empty() && child_until_quiet(ch, c.quiet_ms, c.quiet_ms);
    if (!drew) {
        child_close(ch);
        return false;
    }
    double frame_ms    = ch.last_out - ch.start;
    size_t frame_bytes = ch.out.size();
    long long hwm_kib  = proc_sample(ch.pid).hwm_kib;
    double to_exit     = child_key_to_exit(ch, p.accept, 5000);
    child_close(ch);
    if (to_exit < 0 || exit_code(ch.status) != 0) {
        return false;
    }
    if (counted) {
        p.values[WALL].v.push_back(frame_ms + to_exit);
        p.values[FRAME_MS].v.push_back(frame_ms);
        p.values[ACCEPT_MS].v.push_back(to_exit);
        p.values[CPU].v.push_back(cpu_ms(ch.usage));
        p.values[PEAK_RSS].v.push_back(static_cast<double>(hwm_kib));
        p.values[FRAME_BYTES].v.push_back(static_cast<double>(frame_bytes));
    }
    return true;
}

std::string signed_ms(double d, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.*f", decimals, d);
    return buf;
}

// The table: one row per figure, one column per program, and the program's differences.
void print_table(const Config& c) {
    const Peer& floor             = c.peers[0];
    const Peer& program           = c.peers[1];
    std::vector<std::string> head = {"figure", floor.name, program.name, program.name + " - floor",
                                     "target", "met"};
    std::vector<const Peer*> rest;
    for (size_t i = 2; i < c.peers.size(); ++i) {
        const Peer& p = c.peers[i];
        rest.push_back(&p);
        head.push_back(p.name);
        if (p.name != "dialog") {
            head.push_back(program.name + " - " + p.name);
        }
    }
    std::vector<std::vector<std::string>> rows = {head};
    for (int f = 0; f < FIGURES; ++f) {
        const auto& fig            = figures[f];
        std::vector<std::string> r = {fig.label, floor.values[f].text(fig.decimals),
                                      program.values[f].text(fig.decimals)};
        bool both                  = !floor.values[f].v.empty() && !program.values[f].v.empty();
        double d = both ? program.values[f].median() - floor.values[f].median() : 0;
        r.push_back(both ? signed_ms(d, fig.decimals) : "-");
        if (fig.target >= 0) {
            r.push_back("<= floor + " + signed_ms(fig.target, 1).substr(1));
            r.push_back(both ? (d <= fig.target ? "yes" : "no") : "-");
        } else {
            r.insert(r.end(), {"-", "-"});
        }
        for (const Peer* p : rest) {
            if (!p->installed) {
                r.push_back("not installed");
            } else {
                r.push_back(p->values[f].text(fig.decimals));
            }
            if (p->name != "dialog") {
                bool have = !p->values[f].v.empty() && !program.values[f].v.empty();
                r.push_back(have ? signed_ms(program.values[f].median() - p->values[f].median(),
                                             fig.decimals)
                                 : "-");
            }
        }
        rows.push_back(r);
    }
    std::vector<size_t> width(head.size(), 0);
    for (const auto& r : rows) {
        for (size_t i = 0; i < r.size(); ++i) {
            width[i] = std::max(width[i], r[i].size());
        }
    }
    for (const auto& r : rows) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            if (i + 1 < r.size()) {
                line += std::string(width[i] - r[i].size() + 2, ' ');
            }
        }
        std::printf("%s\n", line.c_str());
    }
    std::string failures;
    for (const Peer& p : c.peers) {
        if (p.failed) {
            failures +=
                " " + p.name + " " + std::to_string(p.failed) + "/" + std::to_string(c.rounds);
        }
    }
    if (!failures.empty()) {
        std::printf("runs that failed (drew nothing, killed, or exit status not 0):%s\n",
                    failures.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Config c = parse(argc, argv);
    Options so;
    so.com_file = c.com;
    Scratch s   = scratch_make(so);
    std::vector<std::string> copies;
    for (Peer& p : c.peers) {
        if (p.name != "dialog") {
            copies.push_back(copy_program(s, p));
        }
    }
    // A new order each round, the same from run to run: each program follows every other about
    // as often, so none is always measured in the wake of the same neighbour.
    std::vector<size_t> order(c.peers.size());
    for (size_t k = 0; k < order.size(); ++k) {
        order[k] = k;
    }
    std::mt19937 shuffle_seed(25);
    for (int round = -1; round < c.rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle_seed);
        for (size_t k : order) {
            Peer& p = c.peers[k];
            if (!p.installed) {
                continue;
            }
            if (!run_once(c, s, p, round >= 0) && round >= 0) {
                ++p.failed;
            }
        }
    }
    for (const std::string& path : copies) {
        unlink(path.c_str());
    }
    scratch_remove(s);
    print_table(c);
    return c.peers[0].failed == c.rounds || c.peers[1].failed == c.rounds ? 1 : 0;
}
