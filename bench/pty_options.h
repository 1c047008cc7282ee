// pty_measure's command line: how many runs of each scenario, the timings, the program.
#pragma once

#include <string>
#include <vector>

struct Options {
    int rows                     = 25;
    int cols                     = 80;
    int runs                     = 20;  // accept and Esc runs
    int edit_runs                = 3;
    int idle_runs                = 3;
    int prefed_runs              = 5;
    int idle_ms                  = 3000;
    int quiet_ms                 = 200;
    std::vector<int> paste_sizes = {1000, 2000, 5000, 10000};
    int paste_runs               = 3;
    std::string com_file;  // sample VARO.COM to copy; empty: the built-in one
    std::string only;      // one scenario, or all
    bool raw        = false;
    bool output_fd3 = false;  // file descriptor 3 open on /dev/null (a peer's --output-fd 3)
    // The terminal answers queries after this long (-1: never); set by the scenarios.
    int answer_delay_ms = 0;
    std::vector<std::string> argv;
};

// The options of `argv`; prints the usage and exits with status 2 when they are wrong.
Options parse_options(int argc, char** argv);
