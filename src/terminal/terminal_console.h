// The terminal console: the emulated PC shown on the controlling terminal, with its keyboard
// and mouse. The terminal is taken over on the first display service and given back on
// every exit path.
#pragma once

#include "platform/platform.h"

// The console record for the controlling terminal; not started until the first display
// service. Put it in place with pc_set_console.
Console* terminal_console();

// Gives the terminal back if it was taken (idempotent), then prints what standard error
// held meanwhile.
void terminal_console_finish();
