// The scenarios and their figures.
#include "pty_scenarios.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pty_child.h"
#include "pty_proc.h"
#include "support/escaped.h"

namespace {

// Scenarios none of whose runs gave a figure; the exit status says so.
int failed_scenarios = 0;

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
        char buf[128];
        if (v.front() == v.back()) {
            std::snprintf(buf, sizeof buf, "%.*f", decimals, med);
        } else {
            std::snprintf(buf, sizeof buf, "%.*f (%.*f-%.*f)", decimals, med, decimals, v.front(),
                          decimals, v.back());
        }
        return buf;
    }
};

void row(const char* figure, const std::string& value, const char* target, const char* how) {
    std::printf("%s\t%s\t%s\t%s\n", figure, value.c_str(), target, how);
    std::fflush(stdout);
}

bool wanted(const Options& o, const char* scenario) {
    return o.only.empty() || o.only == scenario;
}

// Start, first frame, accept with LF: wall and CPU time, memory, bytes of the frame.
void measure_accept(const Options& o, const Scratch& s) {
    Stat frame_ms, accept_ms, wall_ms, cpu, maxrss, hwm, frame_bytes, exit_bytes;
    int bad_exit = 0;
    for (int run = 0; run < o.runs; ++run) {
        Child c          = child_with_frame(o, s);
        double frame_end = c.last_out - c.start;
        size_t frame_n   = c.out.size();
        hwm.add(static_cast<double>(proc_sample(c.pid).hwm_kib));
        size_t before  = c.out.size();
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
            std::fprintf(stderr, "accept run %d: frame %.2f ms, exit %.2f ms, cpu %.2f ms\n", run,
                         frame_end, to_exit, cpu_ms(c.usage));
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
        row("accept runs that failed", std::to_string(bad_exit) + "/" + std::to_string(o.runs), "0",
            "killed after 5 s or exit status not 0");
    }
}

// Typed characters and the move to the next field: bytes and latency.
void measure_edit(const Options& o, const Scratch& s) {
    Stat char1, char2, next, lat_char, lat_next;
    int saved_ok = 0;
    std::string sample_char, sample_next;
    for (int run = 0; run < o.edit_runs; ++run) {
        Child c     = child_with_frame(o, s);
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
    row("typed text saved", std::to_string(saved_ok) + "/" + std::to_string(o.edit_runs), "all",
        "VARO.COM Editor bytes = \"xy\" + 6 blanks after LF");
    if (o.raw) {
        std::fprintf(stderr, "2nd char bytes: %s\nTab bytes: %s\n", escaped(sample_char).c_str(),
                     escaped(sample_next).c_str());
    }
}

// Esc: time to exit.
void measure_esc(const Options& o, const Scratch& s) {
    Stat esc;
    int status_ok = 0;
    for (int run = 0; run < o.runs; ++run) {
        Child c        = child_with_frame(o, s);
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

// The exit's wait for the terminal's late replies, from Esc to the reaping: against a terminal
// that never answers (Esc once the longest bound has passed since the queries went out, and
// Esc at once), and one that answers every query after 300 ms (Esc once it has answered).
void measure_exit_wait(const Options& o, const Scratch& s) {
    struct Case {
        const char* figure;
        int delay_ms;      // -1: never answers
        int esc_after_ms;  // after the first frame
        const char* target;
        const char* how;
    };

    const Case cases[] = {
        {"exit wait, silent terminal, Esc after 3.5 s (ms)", -1, 3500, "~25 (no wait)",
         "Esc to reaping; no reply to any query, the bound (3 s) passed"},
        {"exit wait, silent terminal, Esc at once (ms)", -1, 0, "<= 3025",
         "Esc to reaping; waits until the set-up's query counts as never answered"},
        {"exit wait, replies after 300 ms, Esc after 1 s (ms)", 300, 1000, "~325",
         "Esc to reaping; the drain ends at the fence's reply"},
    };
    for (const Case& k : cases) {
        Options with         = o;
        with.answer_delay_ms = k.delay_ms;
        Stat wait;
        for (int run = 0; run < o.idle_runs; ++run) {
            Child c      = child_with_frame(with, s);
            double until = now_ms() + k.esc_after_ms;
            while (!c.exited && now_ms() < until) {
                child_pump(c, static_cast<int>(until - now_ms()) + 1);
            }
            double to_exit = child_key_to_exit(c, "\x1b", 10000);
            child_close(c);
            if (to_exit >= 0) {
                wait.add(to_exit);
            }
        }
        row(k.figure, wait.text(1), k.target, k.how);
    }
}

// Idle with the mouse on: CPU, wake-ups and bytes over the idle window.
void measure_idle(const Options& o, const Scratch& s) {
    Stat cpu_us, vol, invol, bytes;
    for (int run = 0; run < o.idle_runs; ++run) {
        Child c       = child_with_frame(o, s);
        ProcSample a  = proc_sample(c.pid);
        size_t before = c.out.size();
        double end    = now_ms() + o.idle_ms;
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
    std::snprintf(how, sizeof how, "%.1f s after the frame, schedstat of all threads",
                  o.idle_ms / 1e3);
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
    int kept = 0;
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
    row("key typed before the frame kept",
        std::to_string(kept) + "/" + std::to_string(o.prefed_runs), "all",
        "Tab x4 + CR written right after fork; exit status 0 within 3 s");
    row("  wall of those runs (ms)", wall.text(2), "-", "fork to reaping");
}

// A bracketed paste of N printable characters: CPU, write calls and bytes, per size.
void measure_paste(const Options& o, const Scratch& s) {
    for (int size : o.paste_sizes) {
        Stat cpu, per_char, writes, bytes;
        int lost = 0;
        for (int run = 0; run < o.paste_runs; ++run) {
            Child c           = child_with_frame(o, s);
            std::string paste = "\x1b[200~";
            for (int i = 0; i < size; ++i) {
                paste += static_cast<char>('a' + i % 26);
            }
            paste += "\x1b[201~";
            ProcSample a  = proc_sample(c.pid);
            size_t before = c.out.size();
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

// One --set run on the files, without a terminal (a session of its own, standard input,
// output and error on /dev/null), storing what the form run below types and saves. Its wall
// time from fork to reaping, its rusage and exit status; false when it could not be run.
bool run_set(const Options& o, const Scratch& s, double& wall, rusage& usage, int& status) {
    std::vector<std::string> words = o.argv;
    words.push_back("--set");
    words.push_back("editor=xy");
    std::vector<char*> args;
    for (auto& w : words) {
        args.push_back(w.data());
    }
    args.push_back(nullptr);
    const double start = now_ms();
    pid_t pid          = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(s.dir.c_str()) != 0) {
            _exit(126);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    int wstatus = 0;
    if (wait4(pid, &wstatus, 0, &usage) != pid) {
        return false;
    }
    wall   = now_ms() - start;
    status = exit_code(wstatus);
    return true;
}

// --set beside the form: one --set run and one form run that saves (start, first frame, LF),
// taken in turns on the same files, each from the files as a returning user has them. Both
// store the Editor text "xy", which the sample already holds, so both write the same block.
void measure_set(const Options& o, const Scratch& s) {
    Stat set_wall, set_cpu, form_wall, form_cpu;
    int set_bad = 0, form_bad = 0;
    for (int run = 0; run < o.runs; ++run) {
        scratch_reset(s);
        double wall = 0;
        rusage usage{};
        int status = -1;
        if (run_set(o, s, wall, usage, status) && status == 0 && saved_editor(s) == "xy      ") {
            set_wall.add(wall);
            set_cpu.add(cpu_ms(usage));
        } else {
            ++set_bad;
        }
        Child c          = child_with_frame(o, s);
        double frame_end = c.last_out - c.start;
        double to_exit   = child_key_to_exit(c, "\n", 5000);
        child_close(c);
        if (to_exit >= 0 && exit_code(c.status) == 0 && saved_editor(s) == "xy      ") {
            form_wall.add(frame_end + to_exit);
            form_cpu.add(cpu_ms(c.usage));
        } else {
            ++form_bad;
        }
    }
    row("--set run: start -> exit (ms)", set_wall.text(2), "-",
        "fork to wait4 reaping; no terminal, 0-2 on /dev/null; --set editor=xy");
    row("form run that saves: start+frame+accept (ms)", form_wall.text(2), "-",
        "as the accept figures, taken in turn with the --set runs, same files");
    row("--set run: CPU (ms)", set_cpu.text(2), "-", "wait4 rusage user+sys");
    row("form run that saves: CPU (ms)", form_cpu.text(2), "-", "wait4 rusage user+sys");
    if (set_bad + form_bad > 0) {
        row("set/form runs that failed", std::to_string(set_bad) + "/" + std::to_string(form_bad),
            "0", "exit status not 0, or the Editor bytes not \"xy\" + 6 blanks");
    }
    if (set_wall.values.empty() || form_wall.values.empty()) {
        ++failed_scenarios;
    }
}

}  // namespace

int scenarios_run(const Options& o, const Scratch& s) {
    if (wanted(o, "accept")) {
        measure_accept(o, s);
    }
    if (wanted(o, "edit")) {
        measure_edit(o, s);
    }
    if (wanted(o, "esc")) {
        measure_esc(o, s);
    }
    if (wanted(o, "exit-wait")) {
        measure_exit_wait(o, s);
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
    if (wanted(o, "set")) {
        measure_set(o, s);
    }
    return failed_scenarios;
}
