// The scenarios pty_measure runs, each printing its figures as tab-separated lines: figure,
// value, target, how it was measured.
#pragma once

#include "pty_options.h"
#include "pty_scratch.h"

// Runs the scenarios --only asks for (all by default) in `s`; returns how many of them gave
// no figure at all, which the exit status reports.
int scenarios_run(const Options& o, const Scratch& s);
