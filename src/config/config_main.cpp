// The run from entry to exit: command line, files, block, screen, form, save, screen back,
// in this order and never back.
//
// Files. VARO.COM and VARO.CFG live in the current directory. Each is looked up by its exact
// upper-case name first, then by a case-insensitive match (names copied from DOS media are
// often lower case); a missing VARO.CFG is created under the upper-case name. Neither file is
// ever truncated: the block is read and written in place, so the viewer's executable keeps its
// identity, permissions and links, and bytes of VARO.CFG beyond the block stay as they were.
//
// Nothing else may damage them. Closed standard descriptors are opened on /dev/null before any
// file, so no file becomes standard error. Each file is locked (flock) right after it is
// opened, until its write and close: a second varocfg is refused before the screen, and a
// file system that cannot lock does not stop the run. At the save each regular file is
// checked just before its own write (its name still leads to the same device and inode, its
// size and its block's bytes are as read) and left alone when it changed; the other file is
// still written when its own checks pass.
//
// Error lines. Open failures go out through perror("Error:"), so the line reads
// "Error:: <message>". They are printed before the screen is taken over. A failure while
// saving is printed only after the screen has been given back, in the form
// "Error: writing VARO.COM: <message>". A VARO.CFG that is VARO.COM itself (a link) is
// refused before anything is shown, since saving would overwrite the viewer's first bytes.
// Each error line is followed by a hint, one line "varocfg: ..." that names the file and the
// directory and says what to do; like the error lines, hints are printed only before the
// screen is taken or after it is given back. --help and --version as the first word print to
// standard output and end before any file is opened.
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
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/file_ops.h"
#include "platform/outside_text.h"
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

// What the run learnt of a file when it opened it, to save only into that same file: its name,
// whether it is a regular file (only those are checked), its device, inode and size, and the
// block's bytes as read (for VARO.CFG, the up to 89 bytes it held).
struct OpenedFile {
    const char* label;  // VARO.COM or VARO.CFG, as the error lines name it
    std::string name;   // the name it was found under
    int         fd      = -1;
    bool        regular = false;
    dev_t       dev     = 0;
    ino_t       ino     = 0;
    off_t       size    = 0;
    off_t       offset  = 0;  // of the block
    uint8_t     block[SETTINGS_SIZE]{};
    size_t      block_len = 0;
    bool        existed   = true;  // before this run (VARO.CFG may be created by it)
};

// Why a file was not written at the save: an errno, or a change made under the form.
enum class Drift : uint8_t {
    None,
    Replaced,  // the name leads to another file
    Removed,   // the name leads nowhere
    Resized,
    Rewritten,  // the block's bytes are not those read
};

struct SaveResult {
    int   error = 0;
    Drift drift = Drift::None;

    bool failed() const {
        return error != 0 || drift != Drift::None;
    }
};

const char* drift_text(Drift drift) {
    switch (drift) {
        case Drift::Replaced:
            return "the file was replaced while the form was open";
        case Drift::Removed:
            return "the file was removed while the form was open";
        case Drift::Resized:
            return "the file changed size while the form was open";
        case Drift::Rewritten:
            return "another program changed the settings while the form was open";
        case Drift::None:
            break;
    }
    return "";
}

// Notes the identity and size of the file just opened, and whether it is a regular file:
// the checks at the save apply only to those, and only those are read ahead.
void note_identity(OpenedFile& f) {
    struct stat st;
    if (fstat(f.fd, &st) == 0) {
        f.regular = S_ISREG(st.st_mode);
        f.dev     = st.st_dev;
        f.ino     = st.st_ino;
        f.size    = st.st_size;
    }
}

// Whether `f` is still the file that was read: its name leads to the same device and inode,
// it has the same size, and its block holds the same bytes. Run just before the file's write.
SaveResult check_unchanged(const OpenedFile& f) {
    SaveResult result;
    if (!f.regular) {
        return result;
    }
    const FileOps& ops = file_ops();
    struct stat    st;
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
    ssize_t got = read_at(f.fd, f.offset, now, f.block_len);
    if (got < 0) {
        result.error = errno;
    } else if (static_cast<size_t>(got) != f.block_len ||
               std::memcmp(now, f.block, f.block_len) != 0) {
        result.drift = Drift::Rewritten;
    }
    return result;
}

// Checks `f` and writes the block into it, or leaves it unwritten (and still closes it) when
// it changed under the form.
SaveResult save_into(OpenedFile& f, const SettingsBlock& block) {
    SaveResult result = check_unchanged(f);
    if (result.failed()) {
        const FileOps& ops = file_ops();
        ops.close(ops.user, f.fd);
    } else {
        result.error = write_block_and_close(f.fd, f.offset, block);
    }
    f.fd = -1;
    return result;
}

struct SaveResults {
    SaveResult com;
    SaveResult cfg;
};

// Writes the block into VARO.COM at offset 50 and into VARO.CFG at offset 0, in that order,
// both always attempted so that one good copy survives a failure of the other. Each file is
// checked just before its own write. The signals that end or stop the program are held
// meanwhile, so that a save is never cut off half-way; one that arrives acts once both files
// are written.
SaveResults save_block(OpenedFile& com, OpenedFile& cfg, const SettingsBlock& block) {
    sigset_t old_mask;
    signals_hold(old_mask);

    SaveResults results;
    results.com = save_into(com, block);
    results.cfg = save_into(cfg, block);

    signals_release(old_mask);
    return results;
}

// ---------------------------------------------------------------------------------------------
// Hints: after each error line, one line that names the file and says what to do.

// The current directory as it may be printed.
std::string here() {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) {
        return "the current directory";
    }
    std::string shown = outside_text_shown(cwd);
    std::free(cwd);
    return shown;
}

// One hint line: "varocfg: " and `text`, in which %s stands for the current directory.
void hint(const char* text) {
    const std::string dir = here();
    std::fputs("varocfg: ", stderr);
    for (const char* p = text; *p != '\0'; p++) {
        if (p[0] == '%' && p[1] == 's') {
            std::fputs(dir.c_str(), stderr);
            p++;
        } else {
            std::fputc(*p, stderr);
        }
    }
    std::fputc('\n', stderr);
}

// After a failed open of VARO.COM ("Error:: <message>").
void hint_com_open(int error) {
    switch (error) {
        case ENOENT:
            hint("no VARO.COM in %s: run varocfg in the directory that holds the viewer");
            break;
        case EACCES:
        case EPERM:
            hint("VARO.COM in %s cannot be opened for writing: its permissions must let you "
                 "write it (chmod u+w VARO.COM, or run varocfg as its owner)");
            break;
        case EROFS:
            hint("VARO.COM in %s is on a read-only file system: copy the viewer somewhere "
                 "writable and run varocfg there");
            break;
        case EISDIR:
            hint("VARO.COM in %s is a directory: run varocfg in the directory that holds the "
                 "viewer's VARO.COM");
            break;
        case ELOOP:
            hint("VARO.COM in %s is a symbolic link that goes round in a loop: point it at the "
                 "viewer");
            break;
        default:
            hint("VARO.COM in %s cannot be opened: it must be the viewer's own file; run "
                 "varocfg in the directory that holds the viewer");
            break;
    }
}

// After a failed open or creation of VARO.CFG; `existed`: a file of that name was there.
void hint_cfg_open(int error, bool existed) {
    if ((error == EACCES || error == EPERM) && existed) {
        hint("VARO.CFG in %s cannot be opened for writing: the file's permissions must let "
             "you write it (chmod u+w VARO.CFG)");
    } else if (error == EACCES || error == EPERM) {
        hint("VARO.CFG cannot be created in %s: the directory's permissions must let you "
             "create files there, or create an empty VARO.CFG that you may write");
    } else if (error == EISDIR) {
        hint("VARO.CFG in %s is a directory: move it away, then run varocfg again");
    } else if (error == ENOSPC || error == EDQUOT) {
        hint("no room for a new VARO.CFG in %s: free some space, then run varocfg again");
    } else if (error == EROFS) {
        hint("VARO.CFG cannot be written in %s: the file system is read-only; copy the viewer "
             "somewhere writable");
    } else {
        hint("VARO.CFG in %s cannot be opened: make it a plain file, or remove it");
    }
}

// After the save's error line for `label` (VARO.CFG, or VARO.COM when VARO.CFG was not
// written either); `com_written`: VARO.COM holds the edits.
void hint_save_other(const char* label, const SaveResult& r, bool com_written) {
    const bool cfg = std::strcmp(label, "VARO.CFG") == 0;
    if (r.drift != Drift::None) {
        if (cfg && com_written) {
            hint("VARO.CFG in %s was left as the other program made it; the settings went into "
                 "VARO.COM, and saving them again from varocfg writes them into VARO.CFG too");
        } else if (cfg) {
            hint("VARO.CFG in %s was left as the other program made it; run varocfg again to "
                 "edit the settings it holds now");
        } else {
            hint("VARO.COM in %s was left as the other program made it; run varocfg again to "
                 "edit the settings it holds now");
        }
        return;
    }
    switch (r.error) {
        case ENOSPC:
        case EDQUOT:
            hint(cfg ? "VARO.CFG in %s was not written: free some space on its device, then "
                       "run varocfg again"
                     : "VARO.COM in %s was not written: free some space on its device, then "
                       "run varocfg again");
            break;
        case EFBIG:
            hint(cfg ? "VARO.CFG in %s was not written: the file-size limit (ulimit -f) is "
                       "below its size; raise it and run varocfg again"
                     : "VARO.COM in %s was not written: the file-size limit (ulimit -f) is "
                       "below its size; raise it and run varocfg again");
            break;
        case ESPIPE:
            hint(cfg ? "VARO.CFG in %s is not a plain file (a pipe or a device), so it cannot "
                       "hold the settings: make it a plain file or remove it"
                     : "VARO.COM in %s is not a plain file (a pipe or a device), so it cannot "
                       "hold the settings: make it a plain file or remove it");
            break;
        default:
            hint(cfg ? "VARO.CFG in %s may not hold the whole block: check the device, then "
                       "run varocfg again and finish the form to save once more"
                     : "VARO.COM in %s may not hold the whole block: check the device, then "
                       "run varocfg again and finish the form to save once more");
            break;
    }
}

// After the save's error line for VARO.COM; `cfg_written`: VARO.CFG got the block.
void hint_save_com(const SaveResult& r, bool cfg_written) {
    if (!cfg_written) {
        hint_save_other("VARO.COM", r, false);
        return;
    }
    switch (r.drift) {
        case Drift::Replaced:
            hint("the settings were kept in VARO.CFG; run varocfg /B in %s to bring them into "
                 "the new viewer");
            break;
        case Drift::Removed:
            hint("the settings were kept in VARO.CFG; once the viewer is back, run varocfg /B "
                 "in %s to bring them into it");
            break;
        case Drift::Resized:
        case Drift::Rewritten:
            hint("the settings were kept in VARO.CFG; run varocfg /B in %s to bring them into "
                 "VARO.COM as it is now");
            break;
        case Drift::None:
            hint("the settings were kept in VARO.CFG; once VARO.COM can be written, run "
                 "varocfg /B in %s to bring them into it");
            break;
    }
}

void report_save(const char* label, const SaveResult& r, bool other_written) {
    std::fprintf(stderr, "Error: writing %s: %s\n", label,
                 r.drift != Drift::None ? drift_text(r.drift) : std::strerror(r.error));
    if (std::strcmp(label, "VARO.COM") == 0) {
        hint_save_com(r, other_written);
    } else {
        hint_save_other(label, r, other_written);
    }
}

// Each of the standard descriptors that is closed is opened on /dev/null, so that no file the
// program opens becomes standard input, output or error, and nothing printed can reach it.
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

// Takes the lock of a file just opened. Returns false when another varocfg holds it; a file
// system that cannot lock leaves the file unlocked and the run goes on.
bool lock_file(int fd) {
    const FileOps& ops = file_ops();
    return ops.lock(ops.user, fd) == 0 || (errno != EWOULDBLOCK && errno != EAGAIN);
}

void refuse_busy(const char* label) {
    std::fprintf(stderr, "Error:: another varocfg has %s open\n", label);
    hint(std::strcmp(label, "VARO.COM") == 0
             ? "VARO.COM in %s is being edited: finish or leave the other varocfg first, then "
               "run varocfg again"
             : "VARO.CFG in %s is being edited: finish or leave the other varocfg first, then "
               "run varocfg again");
}

const char USAGE[] =
    "Usage: varocfg [/B]\n"
    "       varocfg --help | --version\n"
    "\n"
    "Edits the settings of the VARO viewer: run it in the directory that holds VARO.COM.\n"
    "\n"
    "  /B         first take the settings kept in VARO.CFG (from an older copy)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Keys: Ctrl-Enter (or Ctrl-J) saves and ends; Esc leaves without saving.\n"
    "\n"
    "Files: VARO.COM (the settings at bytes 50-138) and VARO.CFG (bytes 0-88, created when\n"
    "missing), both in the current directory, both written in place.\n"
    "\n"
    "Exit status: 0 saved into both files; 1 an error (the line says which) or Esc;\n"
    "130 Ctrl-C; 128+n ended by signal n; 255 no memory for the screen.\n";

}  // namespace

int config_main(int argc, char* argv[]) {
    // Before any file is opened, so that none of them can be standard error.
    open_standard_descriptors();
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("varocfg " VAROCFG_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // Command line.
    int16_t import_flag = 0;
    int16_t option;
    while ((option = option_scan(argc, argv, "Bb")) != -1) {
        if (std::toupper(static_cast<unsigned char>(option)) == 'B') {
            import_flag = 1;
        } else if (option == '?' && option_report != 0) {
            hint("the only option is /B (take the settings kept in VARO.CFG); "
                 "varocfg --help tells more");
        }
    }

    // Files. The block is read as soon as VARO.COM is open, so that a file too short to hold
    // it is refused before VARO.CFG is looked at (and perhaps created). Each file is locked
    // right after it is opened, until its write and close or the end of the program.
    OpenedFile com{.label = "VARO.COM", .name = dir_lookup("VARO.COM")};
    com.offset = SETTINGS_COM_OFFSET;
    com.fd     = open(com.name.c_str(), O_RDWR);
    if (com.fd < 0) {
        int error = errno;
        std::perror("Error:");
        hint_com_open(error);
        return 1;
    }
    if (!lock_file(com.fd)) {
        refuse_busy("VARO.COM");
        return 1;
    }
    SettingsBlock block{};
    ssize_t got = read_at(com.fd, SETTINGS_COM_OFFSET, block.bytes, SETTINGS_SIZE);
    if (got < 0) {
        std::perror("Error:");
        hint("VARO.COM in %s cannot be read as a file: it must be the viewer's own file, not a "
             "pipe or a device");
        return 1;
    }
    if (static_cast<size_t>(got) < SETTINGS_SIZE) {
        std::fputs("Error:: VARO.COM is too short to hold the settings\n", stderr);
        hint("VARO.COM in %s is not the viewer (it holds under 139 bytes): run varocfg where "
             "the viewer's own VARO.COM is");
        return 1;
    }
    note_identity(com);
    std::memcpy(com.block, block.bytes, SETTINGS_SIZE);
    com.block_len = SETTINGS_SIZE;
    OpenedFile  cfg{.label = "VARO.CFG", .name = dir_lookup("VARO.CFG")};
    struct stat before;
    cfg.existed = stat(cfg.name.c_str(), &before) == 0;
    cfg.fd      = open(cfg.name.c_str(), O_RDWR | O_CREAT, 0666);
    if (cfg.fd < 0) {
        int error = errno;
        std::perror("Error:");
        hint_cfg_open(error, cfg.existed);
        return 1;
    }
    if (same_file(com.fd, cfg.fd)) {
        // A VARO.CFG linked to VARO.COM: its block at offset 0 would overwrite the viewer.
        // Checked before the lock, which would otherwise meet the lock on VARO.COM.
        std::fputs("Error:: VARO.CFG is the same file as VARO.COM\n", stderr);
        hint("VARO.CFG in %s leads to VARO.COM itself: remove it (varocfg makes a new one), "
             "then run varocfg again");
        return 1;
    }
    if (!lock_file(cfg.fd)) {
        refuse_busy("VARO.CFG");
        return 1;
    }
    note_identity(cfg);
    if (cfg.regular) {
        // A block that cannot be read is taken as none; the check at the save reads again.
        ssize_t held  = read_at(cfg.fd, SETTINGS_CFG_OFFSET, cfg.block, SETTINGS_SIZE);
        cfg.block_len = held > 0 ? static_cast<size_t>(held) : 0;
    }

    // Block.
    if (import_flag) {
        settings_import(cfg.fd, block);
    }

    // Screen and form. After an abort both files stay open (and locked) until the program
    // ends.
    screen_begin();
    if (settings_form(block) != 0) {
        screen_end();
        return 1;
    }

    // Save, then the screen back, then the report of anything that failed.
    SaveResults results = save_block(com, cfg, block);
    screen_end();
    if (results.com.failed()) {
        report_save("VARO.COM", results.com, !results.cfg.failed());
    }
    if (results.cfg.failed()) {
        report_save("VARO.CFG", results.cfg, !results.com.failed());
    }
    return results.com.failed() || results.cfg.failed() ? 1 : 0;
}
