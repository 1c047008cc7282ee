// The program's entry point: the configuration program on the terminal console.
#include "config/config.h"
#include "terminal/terminal_console.h"

int main(int argc, char* argv[]) {
    pc_set_console(terminal_console());
    int status = config_main(argc, argv);
    terminal_console_finish();
    return status;
}
