// The run's two files: lookup, read-ahead, locks and the checked save.
#include "config/run_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "config/file_ops.h"
#include "config/run_hints.h"
#include "platform/platform.h"
#include "platform/signals.h"

namespace {

// Whether the process may write up to `end`. A write past the file-size limit would stop
// part-way, leaving half a block in the file; such a block is not written at all.
bool fits_file_size_limit(off_t end) {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           static_cast<rlim_t>(end) <= limit.rlim_cur;
}

// Writes the block at `offset`. The write runs only after a successful seek. Returns 0, or
// the errno of the first step that failed.
int write_block(int fd, off_t offset, const SettingsBlock& block) {
    const FileOps& ops = file_ops();
    int error          = 0;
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
    return error;
}

// After the write, whose result is `error`: flushes the file to the device when the write
// succeeded, and closes it in any case. Returns `error`, else the errno of the step that
// failed, else 0.
int sync_and_close(int fd, int error) {
    const FileOps& ops = file_ops();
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

// Whether `f` is still the file that was read: its name leads to the same device and inode,
// it has the same size, and its block holds the same bytes. Run just before the file's write.
// With `only_changes`, a block that holds `block` already passes too, marked kept: whether
// first read so or so written meanwhile, the file holds what the save would give it.
SaveResult check_unchanged(const OpenedFile& f, const SettingsBlock& block, bool only_changes) {
    SaveResult result;
    if (!f.regular) {
        return result;
    }
    const FileOps& ops = file_ops();
    struct stat st;
    if (ops.stat(ops.user, f.name.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            result.drift = Drift::Removed;
        } else {
            result.error = errno;
        }
        return result;
    }
    if (st.st_dev != f.dev || st.st_ino != f.ino) {
        result.drift = Drift::Replaced;
        return result;
    }
    if (fstat(f.fd, &st) != 0) {
        result.error = errno;
        return result;
    }
    if (st.st_size != f.size) {
        result.drift = Drift::Resized;
        return result;
    }
    uint8_t now[SETTINGS_SIZE];
    ssize_t got = read_at(f.fd, f.offset, now, only_changes ? SETTINGS_SIZE : f.block_len);
    if (got < 0) {
        result.error = errno;
    } else if (only_changes && static_cast<size_t>(got) == SETTINGS_SIZE &&
               std::memcmp(now, block.bytes, SETTINGS_SIZE) == 0) {
        result.kept = true;
    } else if (static_cast<size_t>(got) < f.block_len ||
               std::memcmp(now, f.block, f.block_len) != 0) {
        result.drift = Drift::Rewritten;
    }
    return result;
}

// Checks `f` and writes the block into it, or leaves it unwritten when it changed under the
// form. The file stays open: finish_save flushes and closes it.
SaveResult write_into(const OpenedFile& f, const SettingsBlock& block, bool only_changes) {
    SaveResult result = check_unchanged(f, block, only_changes);
    if (!result.failed() && !result.kept) {
        result.error = write_block(f.fd, f.offset, block);
    }
    return result;
}

// The end of a file's save: flushed and closed after its write, or only closed when it was
// left unwritten (it changed under the form, or held the new block already).
void finish_save(OpenedFile& f, SaveResult& result) {
    if (result.drift != Drift::None || result.kept) {
        const FileOps& ops = file_ops();
        ops.close(ops.user, f.fd);
    } else {
        result.error = sync_and_close(f.fd, result.error);
    }
    f.fd = -1;
}

// The flush and close of the last file, run while the terminal answers the give-back.
struct LastFile {
    OpenedFile* file;
    SaveResult* result;
};

void finish_last(void* arg) {
    auto* last = static_cast<LastFile*>(arg);
    finish_save(*last->file, *last->result);
}

// Opens `name` without waiting: a pipe with no one at its other end, or a device, opens at
// once (O_NONBLOCK) instead of holding the run; a plain file then reads as usual.
int open_at_once(const char* name, int flags, mode_t mode = 0) {
    int fd = open(name, flags | O_NONBLOCK | O_NOCTTY, mode);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return fd;
}

// What a file that is not a plain file is, for the line that says so.
const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a named pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "not a plain file";
}

// The lock of a file opened for `how`: false when another varocfg holds it (a form or a --set
// for either lock, another --get too for the exclusive one); a file system that cannot lock
// leaves the file unlocked and the run goes on.
bool lock_for(OpenFor how, int fd) {
    if (how == OpenFor::Save) {
        return lock_file(fd);
    }
    const FileOps& ops = file_ops();
    return ops.lock_shared(ops.user, fd) == 0 || (errno != EWOULDBLOCK && errno != EAGAIN);
}

// Whether the run refuses a file with the lines of a save (its open for reading and writing).
bool save_lines(OpenFor how) {
    return how == OpenFor::Save || how == OpenFor::Check;
}

// Opens, locks and reads VARO.COM: 0, or the exit status with the line printed.
int open_com(OpenFor how, OpenedFile& com, SettingsBlock& block) {
    const bool save = how == OpenFor::Save;
    com             = OpenedFile{.label = "VARO.COM", .name = dir_lookup("VARO.COM")};
    com.offset      = SETTINGS_COM_OFFSET;
    com.fd          = open_at_once(com.name.c_str(), save ? O_RDWR : O_RDONLY);
    if (com.fd < 0) {
        report_open_failed(com, save_lines(how), errno);
        return 1;
    }
    if (how == OpenFor::Check && access(com.name.c_str(), W_OK) != 0) {
        // The save's open for writing would fail so.
        report_open_failed(com, true, errno);
        return 1;
    }
    note_identity(com);
    struct stat st;
    if (!save && fstat(com.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        // Opened only for reading, a directory does not fail as it fails the form's open.
        report_open_failed(com, save_lines(how), EISDIR);
        return 1;
    }
    if (!lock_for(how, com.fd)) {
        refuse_busy(com);
        return 1;
    }
    // The block is read as soon as VARO.COM is open, so that a file too short to hold it is
    // refused before VARO.CFG is looked at (and perhaps created).
    block       = SettingsBlock{};
    ssize_t got = read_at(com.fd, SETTINGS_COM_OFFSET, block.bytes, SETTINGS_SIZE);
    if (got < 0) {
        report_com_unreadable(errno);
        return 1;
    }
    if (static_cast<size_t>(got) < SETTINGS_SIZE) {
        report_com_short();
        return 1;
    }
    std::memcpy(com.block, block.bytes, SETTINGS_SIZE);
    com.block_len = SETTINGS_SIZE;
    return 0;
}

// Opens, locks and reads VARO.CFG once VARO.COM is open: 0, or the exit status with the line
// printed. For Look, a missing VARO.CFG, or one that is not a plain file, leaves cfg.fd -1.
int open_cfg(OpenFor how, const OpenedFile& com, OpenedFile& cfg) {
    const bool save = how == OpenFor::Save;
    cfg             = OpenedFile{.label = "VARO.CFG", .name = dir_lookup("VARO.CFG")};
    struct stat st;
    cfg.existed = stat(cfg.name.c_str(), &st) == 0;
    cfg.fd      = open_at_once(cfg.name.c_str(), save ? O_RDWR | O_CREAT : O_RDONLY, 0666);
    if (cfg.fd < 0 && !save && errno == ENOENT) {
        if (how == OpenFor::Check && access(".", W_OK | X_OK) != 0) {
            // The save could not create it.
            report_open_failed(cfg, true, errno);
            return 1;
        }
        return 0;  // nothing kept to take over; a look creates nothing
    }
    if (cfg.fd < 0 && errno == ENXIO && cfg.existed) {
        // A socket, or a device with nothing behind it: no file to hold the block.
        report_cfg_not_plain(cfg, S_ISSOCK(st.st_mode) ? "a socket" : kind_of(st.st_mode),
                             how == OpenFor::Look);
        return how == OpenFor::Look ? 0 : 1;
    }
    if (cfg.fd < 0) {
        report_open_failed(cfg, save_lines(how), errno);
        return 1;
    }
    if (same_file(com.fd, cfg.fd)) {
        // A VARO.CFG linked to VARO.COM: its block at offset 0 would overwrite the viewer.
        // Checked before the lock, which would otherwise meet the lock on VARO.COM.
        report_cfg_is_com();
        return 1;
    }
    note_identity(cfg);
    if (fstat(cfg.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        report_open_failed(cfg, save_lines(how), EISDIR);
        return 1;
    }
    if (!cfg.regular) {
        // Never read nor written: a pipe or a device holds no block, and a write into it
        // would go wherever it leads.
        close(cfg.fd);
        cfg.fd = -1;
        report_cfg_not_plain(cfg, kind_of(st.st_mode), how == OpenFor::Look);
        return how == OpenFor::Look ? 0 : 1;
    }
    if (how == OpenFor::Check && access(cfg.name.c_str(), W_OK) != 0) {
        report_open_failed(cfg, true, errno);
        return 1;
    }
    if (!lock_for(how, cfg.fd)) {
        refuse_busy(cfg);
        return 1;
    }
    // A block that cannot be read is taken as none; the check at the save reads again.
    ssize_t held  = read_at(cfg.fd, SETTINGS_CFG_OFFSET, cfg.block, SETTINGS_SIZE);
    cfg.block_len = held > 0 ? static_cast<size_t>(held) : 0;
    return 0;
}

}  // namespace

int run_open_files(OpenFor how, bool with_cfg, OpenedFile& com, OpenedFile& cfg,
                   SettingsBlock& block) {
    cfg = OpenedFile{.label = "VARO.CFG", .name = "VARO.CFG"};
    if (int status = open_com(how, com, block); status != 0) {
        return status;
    }
    if (how != OpenFor::Save && !with_cfg) {
        return 0;
    }
    return open_cfg(how, com, cfg);
}

void run_close_files(OpenedFile& com, OpenedFile& cfg) {
    for (OpenedFile* f : {&com, &cfg}) {
        if (f->fd >= 0) {
            close(f->fd);
            f->fd = -1;
        }
    }
}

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

bool same_file(int fd_a, int fd_b) {
    struct stat a;
    struct stat b;
    return fstat(fd_a, &a) == 0 && fstat(fd_b, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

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

void note_identity(OpenedFile& f) {
    struct stat st;
    if (fstat(f.fd, &st) == 0) {
        f.regular = S_ISREG(st.st_mode);
        f.dev     = st.st_dev;
        f.ino     = st.st_ino;
        f.size    = st.st_size;
    }
}

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int null = open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                // Lower descriptors are open by now, so this one can only come out as fd.
                close(null);
            }
        }
    }
}

bool lock_file(int fd) {
    const FileOps& ops = file_ops();
    return ops.lock(ops.user, fd) == 0 || (errno != EWOULDBLOCK && errno != EAGAIN);
}

// Writes the block into VARO.COM at offset 50 and into VARO.CFG at offset 0, in that order,
// both always attempted so that one good copy survives a failure of the other. Each file is
// checked just before its own write. VARO.COM is written, flushed and closed before VARO.CFG
// is touched, so a crash mid-save leaves one good copy; VARO.CFG is written before the screen
// is given back, and its flush and close run while the terminal answers the give-back, so
// the two waits overlap. The save returns only after both files are flushed and closed.
// The signals that end or stop the program are held meanwhile, so that a save is never cut
// off half-way; one that arrives acts once both files are closed and `report` has said what
// failed (after the give-back; a signal ending the program prints what standard error held
// after it, so the lines are never lost to it, and gives nothing back a second time).
SaveResults save_block(OpenedFile& com, OpenedFile& cfg, const SettingsBlock& block,
                       void (*report)(const SaveResults&), bool only_changes) {
    sigset_t old_mask;
    signals_hold(old_mask);

    SaveResults results;
    results.com = write_into(com, block, only_changes);
    finish_save(com, results.com);
    results.cfg = write_into(cfg, block, only_changes);
    LastFile last{&cfg, &results.cfg};
    pc_give_back_during(finish_last, &last);
    report(results);

    signals_release(old_mask);
    return results;
}
