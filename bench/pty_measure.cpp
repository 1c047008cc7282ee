// pty_measure: runs a full-screen program on a fresh pseudo-terminal, plays the part of the
// user and of the terminal, and prints what it cost: time to the first full frame, time from
// a key to the program's exit, CPU time and peak memory of the whole process, bytes written
// for the frame and for each key, CPU and wake-ups while the program waits, whether keys typed
// before the first frame are kept, and the cost of a large bracketed paste.
//
//   pty_measure [options] -- PROGRAM [ARGS...]
//
// The program runs in a scratch directory holding a sample VARO.COM and a VARO.CFG with the
// same block (put back before every run when a run changed them), on a pty of 25 rows x 80 columns,
// with TERM=xterm-256color and LANG=LC_ALL=C.UTF-8. The pty's slave is its standard input, output
// and error and its controlling terminal; this program reads the master side and counts every byte.
//
// "Frame finished" means no output for --quiet-ms (200 ms). A key that draws nothing is
// noticed after 1 s without output. Terminal queries in the output (primary and secondary
// device attributes, cursor position report) are answered as a terminal would and counted.
//
// Output: one line per figure, tab-separated: figure, value, target, how it was measured.
// bench/run.sh gathers these lines with the micro-benchmarks into one table.
//
// The parts: pty_options (the command line), pty_proc (the clock and /proc sampling),
// pty_scratch (the scratch directory), pty_child (the program on its pty), pty_scenarios
// (what is measured and printed).
#include <signal.h>

#include "pty_options.h"
#include "pty_scenarios.h"
#include "pty_scratch.h"

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Options o  = parse_options(argc, argv);
    Scratch s  = scratch_make(o);
    int failed = scenarios_run(o, s);
    scratch_remove(s);
    return failed > 0 ? 1 : 0;
}
