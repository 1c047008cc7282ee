// The terminal console: the emulated PC shown on the controlling terminal, with its keyboard
// and mouse. The terminal is taken over on the first display service and given back on
// every exit path.
#pragma once

#include <termios.h>

#include "platform/platform.h"
#include "terminal/term_io.h"
#include "terminal/term_profile.h"

// The console record for the controlling terminal; not started until the first display
// service. Put it in place with pc_set_console.
Console* terminal_console();

// For tests that drive the console in-process: the same record, but started on `fd` (one
// end of a socket pair in place of /dev/tty) with `profile` and the modes `saved`, its pump
// and its output wait taking their clock and their blocking wait from `time`.
Console* terminal_console_on(int fd, const TermProfile& profile, const termios& saved,
                             const TermTime& time);

// Gives the terminal back if it was taken (idempotent), then prints what standard error
// held meanwhile.
void terminal_console_finish();
