// The test twin of varocfg: the same program, with its file seam set from the environment, so
// that the run table can stage on the real terminal what no file system at hand does.
//
//   VAROCFG_FAULT=lock:N   every lock, shared or not, fails with errno N (a file system that
//                          cannot lock)
//   VAROCFG_FAULT=signal:N the save's first close (VARO.COM's) sends the program signal N
//   VAROCFG_FAULT=cfg-sync-signal:N
//                          the save's second fsync (VARO.CFG's, while the terminal answers
//                          the give-back) sends the program signal N
//   VAROCFG_FAULT=cfg-sync:N, cfg-close:N
//                          VARO.CFG's fsync, or its close (after closing it), fails with
//                          errno N
//   VAROCFG_FAULT=fsize:0  the file-size limit is 0 from the start
//   VAROCFG_STDERR=tty     standard error is the terminal (/dev/tty), as in a shell
//
// Without VAROCFG_FAULT it is varocfg itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/file_ops.h"
#include "terminal/terminal_console.h"

namespace {

int lock_error   = 0;
int close_signal = 0;
int sync_signal  = 0;
int sync_error   = 0;
int close_error  = 0;
int syncs        = 0;
int closes       = 0;

int failing_lock(void*, int) {
    errno = lock_error;
    return -1;
}

int signalling_close(void*, int fd) {
    if (close_signal != 0) {
        kill(getpid(), close_signal);
        close_signal = 0;
    }
    int r = close(fd);
    if (++closes == 2 && close_error != 0) {
        errno = close_error;
        return -1;
    }
    return r;
}

// The second fsync is VARO.CFG's: VARO.COM is flushed first.
int faulty_sync(void*, int fd) {
    if (++syncs != 2) {
        return fsync(fd);
    }
    if (sync_signal != 0) {
        kill(getpid(), sync_signal);
    }
    if (sync_error != 0) {
        errno = sync_error;
        return -1;
    }
    return fsync(fd);
}

// The number after `prefix` in `fault`, or 0 when `fault` does not begin with it.
int fault_number(const char* fault, const char* prefix) {
    size_t n = std::strlen(prefix);
    return fault != nullptr && std::strncmp(fault, prefix, n) == 0 ? std::atoi(fault + n) : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    static FileOps ops = file_ops();
    if (const char* fault = std::getenv("VAROCFG_FAULT");
        fault != nullptr && std::strncmp(fault, "lock:", 5) == 0) {
        lock_error      = std::atoi(fault + 5);
        ops.lock        = failing_lock;
        ops.lock_shared = failing_lock;
        file_ops_set(&ops);
    }
    if (const char* fault = std::getenv("VAROCFG_FAULT");
        fault != nullptr && std::strncmp(fault, "signal:", 7) == 0) {
        close_signal = std::atoi(fault + 7);
        ops.close    = signalling_close;
        file_ops_set(&ops);
    }
    const char* fault = std::getenv("VAROCFG_FAULT");
    sync_signal       = fault_number(fault, "cfg-sync-signal:");
    sync_error        = fault_number(fault, "cfg-sync:");
    close_error       = fault_number(fault, "cfg-close:");
    if (sync_signal != 0 || sync_error != 0 || close_error != 0) {
        ops.sync  = faulty_sync;
        ops.close = signalling_close;
        file_ops_set(&ops);
    }
    if (fault != nullptr && std::strcmp(fault, "fsize:0") == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
    }
    if (const char* err = std::getenv("VAROCFG_STDERR");
        err != nullptr && std::strcmp(err, "tty") == 0) {
        int tty = open("/dev/tty", O_WRONLY | O_NOCTTY);
        if (tty >= 0) {
            dup2(tty, 2);
            close(tty);
        }
    }
    pc_set_console(terminal_console());
    int status = config_main(argc, argv);
    terminal_console_finish();
    return status;
}
