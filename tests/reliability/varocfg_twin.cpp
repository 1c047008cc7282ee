// The test twin of varocfg: the same program, with its file seam set from the environment, so
// that the run table can stage on the real terminal what no file system at hand does.
//
//   VAROCFG_FAULT=lock:N   every lock fails with errno N (a file system that cannot lock)
//
// Without VAROCFG_FAULT it is varocfg itself.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/file_ops.h"
#include "platform/terminal/terminal_console.h"

namespace {

int lock_error = 0;

int failing_lock(void*, int) {
    errno = lock_error;
    return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    static FileOps ops = file_ops();
    if (const char* fault = std::getenv("VAROCFG_FAULT");
        fault != nullptr && std::strncmp(fault, "lock:", 5) == 0) {
        lock_error = std::atoi(fault + 5);
        ops.lock   = failing_lock;
        file_ops_set(&ops);
    }
    pc_set_console(terminal_console());
    int status = config_main(argc, argv);
    terminal_console_finish();
    return status;
}
