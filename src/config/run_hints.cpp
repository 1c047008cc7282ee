// Hint lines after the run's error lines.
#include "config/run_hints.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/descriptors.h"
#include "platform/outside_text.h"

namespace {

// The current directory as it may be printed.
std::string here() {
    // With a null buffer and size 0, glibc's getcwd allocates the buffer itself, so the path may
    // be of any length and has to be freed here. It returns null when, say, the directory has been
    // removed; the words returned then still read on in a hint, as in "VARO.COM in the current
    // directory".
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) {
        return "the current directory";
    }
    // The printable text is made before the buffer is freed, since it is built from those bytes.
    std::string shown = outside_text_shown(cwd);
    std::free(cwd);
    return shown;
}

// The error line of a refusal before the screen, as perror("Error:") writes it.
void error_line(int error) {
    // The error comes in as a value rather than from errno, so calls made since the failure cannot
    // change it. ENOENT prints "Error:: No such file or directory".
    std::fprintf(stderr, "Error:: %s\n", std::strerror(error));
}

// The hint for a file that ran out of descriptors: "<label> in <dir> was not opened: ...".
void hint_shortage(const char* label, int error) {
    // The %f and %s stay in the joined string and are filled in by hint(), which scans the
    // appended shortage text for them as well.
    const std::string text = "%f in %s was not opened: " + descriptor_shortage_text(error);
    hint(text.c_str(), label);
}

// After an open refused by the file's marks or a security policy, not by its permissions.
void hint_not_permitted(const char* label) {
    hint(
        "%f in %s may not be opened for writing, whatever its permissions: it is marked "
        "immutable or append-only (lsattr shows it), or a security policy refuses it",
        label);
}

// After an errno that does not tell which of several causes it was.
void hint_other_open(const char* label) {
    // "The line above" is the one error_line() printed, so this hint makes sense only after it.
    hint(
        "%f in %s cannot be opened; once what the line above names is mended, run varocfg "
        "again",
        label);
}

// lstat looks at the link itself, not at what it points to, so a link whose target is missing
// still counts as one. A name that cannot be looked up gives false.
bool is_symlink(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// After a failed write into `label` that no change under the form explains: its errno.
void hint_save_error(const char* label, int error) {
    // Only EFBIG and ESPIPE say outright that nothing was written. The other cases say the file
    // "may not hold the whole block", because the write may have stopped partway, and so they ask
    // for the form to be finished and saved again.
    switch (error) {
        case ENOSPC:
            hint(
                "%f in %s may not hold the whole block: its device has no space left; free "
                "some, then run varocfg again and finish the form to save once more",
                label);
            break;
        case EDQUOT:
            hint(
                "%f in %s may not hold the whole block: your disk quota on its device is used "
                "up; free some of it, then run varocfg again and finish the form to save once "
                "more",
                label);
            break;
        case EFBIG:
            // Set before any byte is written, when the block would end past the limit.
            hint(
                "%f in %s was not written: the file-size limit (ulimit -f) is below its size; "
                "raise it and run varocfg again",
                label);
            break;
        case ESPIPE:
            // The seek failed or landed elsewhere: nothing was written.
            hint(
                "%f in %s is not a plain file (a pipe or a device), so it cannot hold the "
                "settings: make it a plain file or remove it",
                label);
            break;
        case EIO:
            hint(
                "%f in %s may not hold the whole block: check the device, then run varocfg "
                "again and finish the form to save once more",
                label);
            break;
        default:
            hint(
                "%f in %s may not hold the whole block; once what the line above names is "
                "mended, run varocfg again and finish the form to save once more",
                label);
            break;
    }
}

// After the save's error line for VARO.CFG; `com_written`: VARO.COM holds the edits.
void hint_save_cfg(const SaveResult& r, bool com_written) {
    // Drift::None means the write itself failed and r.error holds the reason; any other drift
    // means another program changed the file, and the hint goes by that instead.
    if (r.drift == Drift::None) {
        hint_save_error("VARO.CFG", r.error);
    } else if (com_written) {
        // This comes before the test for Removed, so every kind of drift gets this text once
        // VARO.COM holds the edits: nothing is lost, and another save brings VARO.CFG up to date.
        hint(
            "VARO.CFG in %s was left as the other program made it; the settings went into "
            "VARO.COM, and saving them again from varocfg writes them into VARO.CFG too");
    } else if (r.drift == Drift::Removed) {
        hint(
            "VARO.CFG in %s was removed by another program and is left so; run varocfg again "
            "to edit the settings and save them into a new one");
    } else {
        // Reached for a file replaced, resized or rewritten while VARO.COM was not written either,
        // so the edits are in neither file and must be made again.
        hint(
            "VARO.CFG in %s was left as the other program made it; run varocfg again to edit "
            "the settings and save them once more");
    }
}

// After the save's error line for VARO.COM; `cfg_written`: VARO.CFG got the block.
void hint_save_com(const SaveResult& r, bool cfg_written) {
    // With VARO.CFG unwritten too, the edits were kept nowhere. These hints therefore never offer
    // /B, which would bring in whatever VARO.CFG held before.
    if (!cfg_written) {
        if (r.drift == Drift::None) {
            hint_save_error("VARO.COM", r.error);
        } else if (r.drift == Drift::Removed) {
            hint(
                "VARO.COM in %s was removed by another program and is left so; once the viewer "
                "is back, run varocfg again");
        } else {
            hint(
                "VARO.COM in %s was left as the other program made it; run varocfg again to "
                "edit the settings it holds now");
        }
        return;
    }
    // From here on VARO.CFG holds the new block, so each case leads to varocfg /B, and they differ
    // only in what must happen to VARO.COM first.
    switch (r.drift) {
        case Drift::Replaced:
            hint(
                "the settings were kept in VARO.CFG; run varocfg /B in %s to bring them into "
                "the new viewer");
            break;
        case Drift::Removed:
            hint(
                "the settings were kept in VARO.CFG; once the viewer is back, run varocfg /B "
                "in %s to bring them into it");
            break;
        case Drift::Resized:
        case Drift::Rewritten:
            hint(
                "the settings were kept in VARO.CFG; run varocfg /B in %s to bring them into "
                "VARO.COM as it is now");
            break;
        // No other program touched the file: the write failed, and the error line above has given
        // its errno.
        case Drift::None:
            hint(
                "the settings were kept in VARO.CFG; once VARO.COM can be written, run "
                "varocfg /B in %s to bring them into it");
            break;
    }
}

// The save's error line for `label`.
void save_error_line(const char* label, const SaveResult& r) {
    // Drift wins over the errno, so r.error is read only when the file did not change under the
    // form. A removed VARO.CFG gives "Error: writing VARO.CFG: the file was removed while the form
    // was open".
    std::fprintf(stderr, "Error: writing %s: %s\n", label,
                 r.drift != Drift::None ? drift_text(r.drift) : std::strerror(r.error));
}

}  // namespace

int print_out(const std::string& text, const char* what) {
    // fwrite may only fill the stdio buffer, so a full device can show itself first at the flush;
    // without fflush the function could return 0 for output that was never written. An empty text
    // passes the size test as 0 == 0 and is still flushed.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
        std::fflush(stdout) == 0) {
        return 0;
    }
    std::fprintf(stderr, "varocfg: writing the %s: %s\n", what, std::strerror(errno));
    return 1;
}

// The text is expanded by hand, not passed to printf, so a percent sign in it is harmless and the
// directory's own characters are never read as a format. For example, "%f in %s is a directory"
// with file VARO.CFG in /opt/varo prints "varocfg: VARO.CFG in /opt/varo is a directory".
void hint(const char* text, const char* file) {
    const std::string dir = here();
    std::fputs("varocfg: ", stderr);
    for (const char* p = text; *p != '\0'; p++) {
        // Looking at p[1] stays inside the string, because the loop stops at the NUL and p[1] is
        // at worst that NUL. The extra p++ steps over the letter after the percent sign.
        if (p[0] == '%' && p[1] == 's') {
            std::fputs(dir.c_str(), stderr);
            // A %f without a file falls through to the last branch and is printed as it stands.
            p++;
        } else if (p[0] == '%' && p[1] == 'f' && file != nullptr) {
            std::fputs(file, stderr);
            p++;
        } else {
            std::fputc(*p, stderr);
        }
    }
    std::fputc('\n', stderr);
}

void hint_unknown_option() {
    hint("the only option is /B (take the settings kept in VARO.CFG); varocfg --help tells more");
}

void report_com_open(const OpenedFile& com, int error) {
    // The error line goes out before any hint, since several hints refer to "the line above".
    error_line(error);
    switch (error) {
        case ENOENT:
            // Opening a link whose target is missing fails with ENOENT just as a missing name
            // does; only the look at the link itself tells the two apart.
            if (is_symlink(com.name)) {
                hint(
                    "VARO.COM in %s is a symbolic link that leads nowhere: point it at the viewer");
            } else {
                hint("no VARO.COM in %s: run varocfg in the directory that holds the viewer");
            }
            break;
        case EACCES:
            hint(
                "VARO.COM in %s cannot be opened for reading and writing: its permissions must "
                "let you read and write it (chmod u+rw VARO.COM, or run varocfg as its owner)");
            break;
        case EPERM:
            hint_not_permitted("VARO.COM");
            break;
        case EROFS:
            hint(
                "VARO.COM in %s is on a read-only file system: copy the viewer somewhere "
                "writable and run varocfg there");
            break;
        case EISDIR:
            hint(
                "VARO.COM in %s is a directory: run varocfg in the directory that holds the "
                "viewer's VARO.COM");
            break;
        case ELOOP:
            hint(
                "VARO.COM in %s is a symbolic link that goes round in a loop (or through too "
                "many links): point it at the viewer");
            break;
        case ENXIO:
            hint(
                "VARO.COM in %s is a socket, or a device with nothing behind it, not the "
                "viewer's own file: run varocfg where the viewer's VARO.COM is");
            break;
        // EMFILE is the process's own limit and ENFILE the whole system's; the errno is passed on
        // so that the text can suit either.
        case EMFILE:
        case ENFILE:
            hint_shortage("VARO.COM", error);
            break;
        default:
            hint_other_open("VARO.COM");
            break;
    }
}

void report_com_unreadable(int error) {
    error_line(error);
    // ESPIPE is what a seek gives on something that has no position.
    if (error == ESPIPE) {
        // Pipes, sockets and terminals cannot be positioned; the viewer's file can.
        hint(
            "VARO.COM in %s cannot be read as a file: it is a pipe, a socket or a terminal, not "
            "the viewer's own file");
    } else if (error == EIO) {
        hint("VARO.COM in %s could not be read: check its device, then run varocfg again");
    } else {
        hint(
            "VARO.COM in %s could not be read; once what the line above names is mended, run "
            "varocfg again");
    }
}

void report_com_short() {
    // No system call failed here, so there is no errno to put into words and the line is written
    // out in full.
    std::fputs("Error:: VARO.COM is too short to hold the settings\n", stderr);
    hint(
        "VARO.COM in %s is not the viewer (it holds under 139 bytes): run varocfg where the "
        "viewer's own VARO.COM is");
}

void report_cfg_open(const OpenedFile& cfg, int error) {
    error_line(error);
    switch (error) {
        case EACCES:
            // The same EACCES has two meanings: for a file that was there its own permissions
            // refused, and for one to be created the directory's did. The EPERM and descriptor
            // cases below split on `existed` for the same reason.
            if (cfg.existed) {
                hint(
                    "VARO.CFG in %s cannot be opened for reading and writing: the file's "
                    "permissions must let you read and write it (chmod u+rw VARO.CFG)");
            } else {
                hint(
                    "VARO.CFG cannot be created in %s: the directory's permissions must let "
                    "you create files there, or create an empty VARO.CFG that you may write");
            }
            break;
        case EPERM:
            if (cfg.existed) {
                hint_not_permitted("VARO.CFG");
            } else {
                hint(
                    "VARO.CFG may not be created in %s, whatever the directory's permissions: "
                    "it is marked immutable or append-only (lsattr -d shows it), or a security "
                    "policy refuses it");
            }
            break;
        case EISDIR:
            hint("VARO.CFG in %s is a directory: move it away, then run varocfg again");
            break;
        case ENOSPC:
        case EDQUOT:
            // Opening a file that is there takes no room: only a creation can fail so.
            hint("no room for a new VARO.CFG in %s: free some space, then run varocfg again");
            break;
        case EROFS:
            hint(
                "VARO.CFG cannot be written in %s: the file system is read-only; copy the "
                "viewer somewhere writable");
            break;
        case ELOOP:
            hint(
                "VARO.CFG in %s is a symbolic link that goes round in a loop (or through too "
                "many links): point it at a plain file, or remove the link");
            break;
        case EMFILE:
        case ENFILE:
            if (cfg.existed) {
                hint_shortage("VARO.CFG", error);
            } else {
                // No file exists to name as unopened, so the text says that none was made and
                // hint() gets no label.
                const std::string text =
                    "no VARO.CFG was made in %s: " + descriptor_shortage_text(error);
                hint(text.c_str());
            }
            break;
        // ENOENT has no case of its own here, unlike for VARO.COM, and ends up in this general
        // hint.
        default:
            hint_other_open("VARO.CFG");
            break;
    }
}

void report_open_failed(const OpenedFile& f, bool for_writing, int error) {
    // The label's characters are compared, not its address, and any label other than VARO.COM is
    // reported as VARO.CFG.
    const bool is_com = std::strcmp(f.label, "VARO.COM") == 0;
    // This test comes before the choice of file, so it covers both; the reports below would ask
    // for write permission, which a look does not need. Other errors of a look still go to those
    // reports.
    if (!for_writing && (error == EACCES || error == EPERM)) {
        // Only reading was asked for, so the hint asks only for that.
        error_line(error);
        hint("%f in %s cannot be read: its permissions must let you read it (chmod u+r %f)",
             f.label);
    } else if (is_com) {
        report_com_open(f, error);
    } else {
        report_cfg_open(f, error);
    }
}

void report_cfg_not_plain(const OpenedFile& cfg, const char* kind, bool looked) {
    // With `kind` "a named pipe" and `looked` true the line ends "is a named pipe, not a plain
    // file, so it holds no settings: none were taken from it". No error line is printed before it.
    const std::string text = std::string("%f in %s is ") + kind +
                             ", not a plain file, so it holds no settings: " +
                             (looked ? "none were taken from it"
                                     : "nothing was written; make it a plain file or remove it");
    hint(text.c_str(), cfg.label);
}

void report_cfg_is_com() {
    std::fputs("Error:: VARO.CFG is the same file as VARO.COM\n", stderr);
    hint(
        "VARO.CFG in %s leads to VARO.COM itself: remove it (varocfg makes a new one), then "
        "run varocfg again");
}

void refuse_busy(const OpenedFile& f) {
    std::fprintf(stderr, "Error:: another varocfg has %s open\n", f.label);
    hint(
        "%f in %s is being edited: finish or leave the other varocfg first, then run varocfg "
        "again",
        f.label);
}

// The texts are string literals, so the pointer stays valid and the caller must not free it.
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
    // Drift::None gives an empty text, never a null pointer; save_error_line() uses strerror in
    // that case instead.
    return "";
}

void report_save(const SaveResults& results) {
    // Each hint depends on how the other file fared, so both results must be final before this is
    // called. If VARO.COM was replaced and VARO.CFG was written, the user is sent to /B; if both
    // failed, each file gets its line and a hint that counts on neither. When both were saved
    // nothing is printed.
    if (results.com.failed()) {
        save_error_line("VARO.COM", results.com);
        hint_save_com(results.com, !results.cfg.failed());
    }
    if (results.cfg.failed()) {
        save_error_line("VARO.CFG", results.cfg);
        hint_save_cfg(results.cfg, !results.com.failed());
    }
}
