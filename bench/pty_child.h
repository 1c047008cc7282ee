// The program on a pseudo-terminal of its own: started, fed keys, read, reaped. This side
// plays the terminal: it counts every byte the program writes and answers its queries.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "pty_options.h"
#include "pty_scratch.h"

struct Child {
    pid_t pid    = -1;
    int master   = -1;
    int pidfd    = -1;
    double start = 0;     // just before fork
    std::string out;      // every byte the program wrote
    std::string pending;  // bytes still to be written into the terminal
    std::string tail;     // last bytes seen, for queries split across reads
    int replies         = 0;
    int answer_delay_ms = 0;                                  // Options::answer_delay_ms
    std::vector<std::pair<double, std::string>> answers_due;  // (when, bytes), in order
    bool exited = false;
    int status  = 0;
    rusage usage{};
    double exit_at  = 0;
    double last_out = 0;  // arrival of the last output byte
};

// Starts the program on a new pty in `dir`; `prefeed` is written into the terminal right
// after the fork, before the program has run.
Child child_start(const Options& o, const std::string& dir, const std::string& prefeed);

// One round of I/O: writes what is pending, reads what arrived, notices the exit. Waits at
// most `timeout_ms` (negative: no limit) for something to happen. Returns the bytes read.
size_t child_pump(Child& c, int timeout_ms);

// Reads until the program has been quiet for `quiet_ms` after its last byte, or for
// `nothing_ms` when it writes nothing at all (or it exits). Returns false on exit.
bool child_until_quiet(Child& c, int quiet_ms, int nothing_ms);

// Sends `keys` and waits for the response to finish. Returns bytes written in response and
// the time from the key to the response's last byte.
struct Response {
    size_t bytes      = 0;
    double latency_ms = -1;
    std::string text;
};

Response child_key(Child& c, const std::string& keys, int quiet_ms);

// Sends `keys` and waits up to `limit_ms` for the exit; kills the program after that.
// Returns the time from the key to the reaping, or -1 when it had to be killed.
double child_key_to_exit(Child& c, const std::string& keys, int limit_ms);

// Kills the program if it still runs, drains the pty and closes it.
void child_close(Child& c);

// User plus system time of `u`, in milliseconds.
double cpu_ms(const rusage& u);

// The exit status of wait status `status`, 128 + the signal when a signal ended it.
int exit_code(int status);

// Starts the program and waits for its first full frame; exits the measurement when the
// program never draws or exits at once.
Child child_with_frame(const Options& o, const Scratch& s);
