// The clock, and what the kernel counts for a running process, read from /proc.
#pragma once

#include <sys/types.h>

#include <string>

// Milliseconds on the monotonic clock.
double now_ms();

// The whole of file `path`; empty when it cannot be read.
std::string read_file(const std::string& path);

// What the kernel counts for a running process, summed over its threads.
struct ProcSample {
    long long cpu_ns      = 0;  // time on a CPU (schedstat)
    long long voluntary   = 0;  // context switches: blocking waits (wake-ups)
    long long involuntary = 0;
    long long write_calls = 0;  // write-like system calls (io: syscw)
    long long read_calls  = 0;
    long long hwm_kib     = -1;  // VmHWM
};

// The counts of process `pid` now.
ProcSample proc_sample(pid_t pid);
