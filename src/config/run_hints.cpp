// Hint lines after the run's error lines.
#include "config/run_hints.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/outside_text.h"

namespace {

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

// After the save's error line for `label` (VARO.CFG, or VARO.COM when VARO.CFG was not
// written either); `com_written`: VARO.COM holds the edits.
void hint_save_other(const char* label, const SaveResult& r, bool com_written) {
    const bool cfg = std::strcmp(label, "VARO.CFG") == 0;
    if (r.drift != Drift::None) {
        if (cfg && com_written) {
            hint(
                "VARO.CFG in %s was left as the other program made it; the settings went into "
                "VARO.COM, and saving them again from varocfg writes them into VARO.CFG too");
        } else {
            hint(
                "%f in %s was left as the other program made it; run varocfg again to edit "
                "the settings it holds now",
                label);
        }
        return;
    }
    switch (r.error) {
        case ENOSPC:
        case EDQUOT:
            hint(
                "%f in %s was not written: free some space on its device, then run varocfg "
                "again",
                label);
            break;
        case EFBIG:
            hint(
                "%f in %s was not written: the file-size limit (ulimit -f) is below its size; "
                "raise it and run varocfg again",
                label);
            break;
        case ESPIPE:
            hint(
                "%f in %s is not a plain file (a pipe or a device), so it cannot hold the "
                "settings: make it a plain file or remove it",
                label);
            break;
        default:
            hint(
                "%f in %s may not hold the whole block: check the device, then run varocfg "
                "again and finish the form to save once more",
                label);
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
        case Drift::None:
            hint(
                "the settings were kept in VARO.CFG; once VARO.COM can be written, run "
                "varocfg /B in %s to bring them into it");
            break;
    }
}

}  // namespace

void hint(const char* text, const char* file) {
    const std::string dir = here();
    std::fputs("varocfg: ", stderr);
    for (const char* p = text; *p != '\0'; p++) {
        if (p[0] == '%' && p[1] == 's') {
            std::fputs(dir.c_str(), stderr);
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

void hint_com_open(int error) {
    switch (error) {
        case ENOENT:
            hint("no VARO.COM in %s: run varocfg in the directory that holds the viewer");
            break;
        case EACCES:
        case EPERM:
            hint(
                "VARO.COM in %s cannot be opened for writing: its permissions must let you "
                "write it (chmod u+w VARO.COM, or run varocfg as its owner)");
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
                "VARO.COM in %s is a symbolic link that goes round in a loop: point it at the "
                "viewer");
            break;
        default:
            hint(
                "VARO.COM in %s cannot be opened: it must be the viewer's own file; run "
                "varocfg in the directory that holds the viewer");
            break;
    }
}

void hint_cfg_open(int error, bool existed) {
    if ((error == EACCES || error == EPERM) && existed) {
        hint(
            "VARO.CFG in %s cannot be opened for writing: the file's permissions must let "
            "you write it (chmod u+w VARO.CFG)");
    } else if (error == EACCES || error == EPERM) {
        hint(
            "VARO.CFG cannot be created in %s: the directory's permissions must let you "
            "create files there, or create an empty VARO.CFG that you may write");
    } else if (error == EISDIR) {
        hint("VARO.CFG in %s is a directory: move it away, then run varocfg again");
    } else if (error == ENOSPC || error == EDQUOT) {
        hint("no room for a new VARO.CFG in %s: free some space, then run varocfg again");
    } else if (error == EROFS) {
        hint(
            "VARO.CFG cannot be written in %s: the file system is read-only; copy the viewer "
            "somewhere writable");
    } else {
        hint("VARO.CFG in %s cannot be opened: make it a plain file, or remove it");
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

void refuse_busy(const char* label) {
    std::fprintf(stderr, "Error:: another varocfg has %s open\n", label);
    hint(
        "%f in %s is being edited: finish or leave the other varocfg first, then run varocfg "
        "again",
        label);
}
