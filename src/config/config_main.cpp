// The run from entry to exit: command line, files, block, screen, form, save, screen back,
// in this order and never back.
//
// Files. VARO.COM and VARO.CFG live in the current directory. Each is looked up by its exact
// upper-case name first, then by a case-insensitive match (names copied from DOS media are
// often lower case); a missing VARO.CFG is created under the upper-case name. Neither file is
// ever truncated: the block is read and written in place, so the viewer's executable keeps its
// identity, permissions and links, and bytes of VARO.CFG beyond the block stay as they were.
//
// Error lines. Open failures go out through perror("Error:"), so the line reads
// "Error:: <message>". They are printed before the screen is taken over. A failure while
// saving is printed only after the screen has been given back, in the form
// "Error: writing VARO.COM: <message>". A VARO.CFG that is VARO.COM itself (a link) is
// refused before anything is shown, since saving would overwrite the viewer's first bytes.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/file_ops.h"
#include "platform/signals.h"

namespace {

// The name under which `name` is found in the current directory: `name` itself when an entry
// of that exact name exists (or no entry matches at all), else the alphabetically first entry
// that equals it apart from letter case.
std::string dir_lookup(const char* name) {
    struct stat st;
    if (lstat(name, &st) == 0) {
        return name;
    }
    std::string found;
    if (DIR* dir = opendir(".")) {
        while (const dirent* entry = readdir(dir)) {
            if (strcasecmp(entry->d_name, name) == 0 &&
                (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0)) {
                found = entry->d_name;
            }
        }
        closedir(dir);
    }
    return found.empty() ? std::string(name) : found;
}

// Whether two open files are one and the same (two names, or links, for one file).
bool same_file(int fd_a, int fd_b) {
    struct stat a;
    struct stat b;
    return fstat(fd_a, &a) == 0 && fstat(fd_b, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Reads up to `len` bytes at `offset`, riding out interrupted and short reads. Returns the
// number of bytes read, or -1 with errno set when the seek or a read failed.
ssize_t read_at(int fd, off_t offset, uint8_t* buf, size_t len) {
    off_t at = lseek(fd, offset, SEEK_SET);
    if (at < 0) {
        return -1;
    }
    if (at != offset) {
        // A file that cannot be positioned there (a device such as /dev/null answers every
        // seek with 0) holds nothing at that offset.
        return 0;
    }
    size_t got = 0;
    while (got < len) {
        ssize_t n = read(fd, buf + got, len - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Whether the process may write up to `end`. A write past the file-size limit would stop
// part-way, leaving half a block in the file; such a block is not written at all.
bool fits_file_size_limit(off_t end) {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           static_cast<rlim_t>(end) <= limit.rlim_cur;
}

// Writes the block at `offset`, flushes it to the device and closes the file. Every step is
// checked; the write runs only after a successful seek, and the close is attempted in any
// case. Returns 0, or the errno of the first step that failed.
int write_block_and_close(int fd, off_t offset, const SettingsBlock& block) {
    const FileOps& ops   = file_ops();
    int            error = 0;
    if (!fits_file_size_limit(offset + static_cast<off_t>(SETTINGS_SIZE))) {
        error = EFBIG;
    } else if (off_t at = ops.seek(ops.user, fd, offset); at != offset) {
        // Never write anywhere but at the block's place.
        error = at < 0 ? errno : ESPIPE;
    }
    size_t done = 0;
    while (error == 0 && done < SETTINGS_SIZE) {
        ssize_t n = ops.write(ops.user, fd, block.bytes + done, SETTINGS_SIZE - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
        } else if (n == 0) {
            error = EIO;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    // Special files (a pipe, a terminal, /dev/null) cannot be synchronised; what was written
    // to them has gone where it goes.
    if (error == 0 && ops.sync(ops.user, fd) != 0 && errno != EINVAL && errno != EROFS) {
        error = errno;
    }
    if (ops.close(ops.user, fd) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    return error;
}

struct SaveErrors {
    int com;
    int cfg;
};

// Writes the block into VARO.COM at offset 50 and into VARO.CFG at offset 0, in that order,
// both always attempted so that one good copy survives a failure of the other. The signals
// that end or stop the program are held meanwhile, so that a save is never cut off half-way;
// one that arrives meanwhile acts as soon as both files are written.
SaveErrors save_block(int com_fd, int cfg_fd, const SettingsBlock& block) {
    sigset_t old_mask;
    signals_hold(old_mask);

    SaveErrors errors{};
    errors.com = write_block_and_close(com_fd, SETTINGS_COM_OFFSET, block);
    errors.cfg = write_block_and_close(cfg_fd, SETTINGS_CFG_OFFSET, block);

    signals_release(old_mask);
    return errors;
}

void report_write_error(const char* file, int error) {
    std::fprintf(stderr, "Error: writing %s: %s\n", file, std::strerror(error));
}

}  // namespace

int config_main(int argc, char* argv[]) {
    // Command line.
    int16_t import_flag = 0;
    int16_t option;
    while ((option = option_scan(argc, argv, "Bb")) != -1) {
        if (std::toupper(static_cast<unsigned char>(option)) == 'B') {
            import_flag = 1;
        }
    }

    // Files. The block is read as soon as VARO.COM is open, so that a file too short to hold
    // it is refused before VARO.CFG is looked at (and perhaps created).
    int com_fd = open(dir_lookup("VARO.COM").c_str(), O_RDWR);
    if (com_fd < 0) {
        std::perror("Error:");
        return 1;
    }
    SettingsBlock block{};
    ssize_t got = read_at(com_fd, SETTINGS_COM_OFFSET, block.bytes, SETTINGS_SIZE);
    if (got < 0) {
        std::perror("Error:");
        return 1;
    }
    if (static_cast<size_t>(got) < SETTINGS_SIZE) {
        std::fputs("Error:: VARO.COM is too short to hold the settings\n", stderr);
        return 1;
    }
    int cfg_fd = open(dir_lookup("VARO.CFG").c_str(), O_RDWR | O_CREAT, 0666);
    if (cfg_fd < 0) {
        std::perror("Error:");
        return 1;
    }
    if (same_file(com_fd, cfg_fd)) {
        // A VARO.CFG linked to VARO.COM: its block at offset 0 would overwrite the viewer.
        std::fputs("Error:: VARO.CFG is the same file as VARO.COM\n", stderr);
        return 1;
    }

    // Block.
    if (import_flag) {
        settings_import(cfg_fd, block);
    }

    // Screen and form. After an abort both files stay open until the program ends.
    screen_begin();
    if (settings_form(block) != 0) {
        screen_end();
        return 1;
    }

    // Save, then the screen back, then the report of anything that failed.
    SaveErrors errors = save_block(com_fd, cfg_fd, block);
    screen_end();
    if (errors.com != 0) {
        report_write_error("VARO.COM", errors.com);
    }
    if (errors.cfg != 0) {
        report_write_error("VARO.CFG", errors.cfg);
    }
    return errors.com != 0 || errors.cfg != 0 ? 1 : 0;
}
