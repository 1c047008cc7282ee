// The terminal console. (Placeholder until the terminal issue lands.)
#include "platform/terminal/terminal_console.h"

Console* terminal_console() {
    static Console console{};
    return &console;
}

void terminal_console_finish() {}
