// The clock and /proc sampling.
#include "pty_proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Supplies the clock and the process counters from which the scenarios compute their figures.
// proc_sample goes through the process's threads, fetches each procfs text with read_file and
// picks numbers out with proc_field. The counters are running totals, so a cost is the difference
// of two samples.
double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string read_file(const std::string& path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return out;
    }
    char buf[4096];
    // Reads until end of file, since procfs files report a size of 0.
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

namespace {

// The number after `key` in a procfs "key: value" text, or -1.
long long proc_field(const std::string& text, const char* key) {
    size_t at = text.find(key);
    if (at == std::string::npos) {
        return -1;
    }
    return std::atoll(text.c_str() + at + std::strlen(key));
}

}  // namespace

ProcSample proc_sample(pid_t pid) {
    ProcSample s;
    std::string base = "/proc/" + std::to_string(pid);
    if (DIR* d = opendir((base + "/task").c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            std::string task = base + "/task/" + e->d_name;
            s.cpu_ns += std::atoll(read_file(task + "/schedstat").c_str());
            std::string st = read_file(task + "/status");
            // The key is also the tail of "nonvoluntary_ctxt_switches:"; find returns the first
            // match, and the kernel prints the voluntary line first. max turns the -1 of a thread
            // that has just ended into 0.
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
