// Helpers for running the whole configuration program in-process, many times over: resetting
// every global of the program between runs, running config_main with its ways out (a status,
// the DOS end-of-program, a script used up) turned into one number, closing the files a run
// leaves open, and reading and writing whole files. Shared by the whole-run and reliability
// tests and the whole-program fuzz target, so header-only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/settings_sample.h"
#include "input/input.h"
#include "platform/platform.h"
#include "platform/script_console.h"
#include "screen/screen.h"
#include "support/import_skips.h"
#include "windows/windows.h"

namespace whole_run {

// Status of a run that waited for input after its script was used up.
constexpr int SCRIPT_USED_UP = -2;

// Every program-wide record back to its start-up values; the console stays in place.
inline void reset_program() {
    window_state_reset();
    pc_reset();
    video_info_reset();
    input_reset();
    option_scan_reset();
    settings_form_reset();
    heap_fail_at(0);
}

// config_main with argument words `args` (word 0, the program name, is added). Returns the
// exit status: the one config_main returns, or the one given to DOS function 0x4C, or
// SCRIPT_USED_UP.
inline int run_program(const std::vector<std::string>& args) {
    std::vector<std::string> words = args;
    std::vector<char*> argv        = {const_cast<char*>("varocfg")};
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    try {
        return config_main(static_cast<int>(argv.size() - 1), argv.data());
    } catch (const ProgramExit& e) {
        return e.status;
    } catch (const ScriptExhausted&) {
        return SCRIPT_USED_UP;
    }
}

// Closes, when it goes out of scope, every descriptor below 256 opened since it was made.
// The program keeps its files open after an abort (a DOS program leaves that to the system
// at its end); a harness running it many times in one process must close them itself.
class FdSweeper {
   public:
    FdSweeper() {
        for (int fd = 0; fd < LIMIT; fd++) {
            open_before_[static_cast<size_t>(fd)] = fcntl(fd, F_GETFD) != -1;
        }
    }

    ~FdSweeper() {
        for (int fd = 0; fd < LIMIT; fd++) {
            if (!open_before_[static_cast<size_t>(fd)] && fcntl(fd, F_GETFD) != -1) {
                close(fd);
            }
        }
    }

    FdSweeper(const FdSweeper&)            = delete;
    FdSweeper& operator=(const FdSweeper&) = delete;

   private:
    static constexpr int LIMIT = 256;
    std::bitset<LIMIT> open_before_;
};

// The whole contents of `path`, or false when it cannot be opened as a file.
inline bool read_file(const std::string& path, std::string& out) {
    out.clear();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Makes `path` a file holding exactly `contents` with the given mode; false on any failure.
inline bool write_file(const std::string& path, const std::string& contents, mode_t mode = 0644) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 && fchmodat(AT_FDCWD, path.c_str(), mode, 0) == 0;
}

// A settings block with plausible values (heading 0x70, body 0x17, find 0x1E, COM1, the four
// texts) and opaque bytes seed, seed + step, ... that differ from each other, so that any byte
// moved or lost shows.
inline std::string sample_block(uint8_t seed, uint8_t step) {
    std::string b(SETTINGS_SIZE, '\0');
    for (size_t i = 0; i < SETTINGS_SIZE; i++) {
        b[i] = static_cast<char>(seed + i * step);
    }
    settings_sample_fill(reinterpret_cast<uint8_t*>(b.data()));
    return b;
}

// ---------------------------------------------------------------------------------------------
// The block rules

struct CharField {
    size_t offset;
    size_t len;
};

inline constexpr CharField CHAR_FIELDS[] = {{OFF_MODEM_INIT, LEN_MODEM_INIT},
                                            {OFF_EDITOR_NAME, LEN_EDITOR_NAME},
                                            {OFF_MODEM_DISCONNECT, LEN_MODEM_DISCONNECT},
                                            {OFF_ENV_VAR_NAME, LEN_ENV_VAR_NAME}};

inline bool in_char_field(size_t i) {
    for (const CharField& f : CHAR_FIELDS) {
        if (i >= f.offset && i < f.offset + f.len) {
            return true;
        }
    }
    return false;
}

// Whether the /B import takes byte `i` of the block from VARO.CFG.
inline bool kept_by_import(size_t i) {
    return !skipped_by_import(i);
}

// The text of a stored character field: its bytes up to the first NUL.
inline std::string field_text(const std::string& block, const CharField& f) {
    std::string s = block.substr(f.offset, f.len);
    return s.substr(0, s.find('\0'));
}

// What is wrong with `saved`, a block the program wrote after reading `source` (the block of
// VARO.COM with the import applied), or "" when it keeps the block rules: every byte the
// program does not interpret and byte 32 as read, byte 33 2 or 3, and character fields with
// no NUL and no byte outside 0x20..0x7E beyond those the stored text held (typed characters
// are printable; editing moves stored bytes but never makes new ones). `exact`: the form was
// finished without an edit, so the block must be the one read with only the normalisations
// (a character field space-padded from its first NUL, byte 33 made 3 or 2).
inline std::string block_rules_broken(const std::string& source, const std::string& saved,
                                      bool exact) {
    auto at = [](const char* what, size_t i) {
        return std::string(what) + " (block byte " + std::to_string(i) + ")";
    };
    if (source.size() != SETTINGS_SIZE || saved.size() != SETTINGS_SIZE) {
        return "a block that is not 89 bytes";
    }
    for (size_t i = 0; i < SETTINGS_SIZE; i++) {
        if (i == OFF_COM_PORT_HIGH) {
            if (saved[i] != 2 && saved[i] != 3) {
                return at("byte 33 is neither 2 nor 3", i);
            }
        } else if (!in_char_field(i) && saved[i] != source[i]) {
            return at("a byte the program does not edit changed", i);
        }
    }
    for (const CharField& f : CHAR_FIELDS) {
        std::map<char, int> stored;
        for (char c : field_text(source, f)) {
            stored[c]++;
        }
        for (size_t k = f.offset; k < f.offset + f.len; k++) {
            char c = saved[k];
            if (c == '\0') {
                return at("a NUL in a saved character field", k);
            }
            if ((c < 0x20 || c > 0x7E) && stored[c]-- <= 0) {
                return at("a byte in a character field that was never there", k);
            }
        }
    }
    if (exact) {
        std::string expected        = source;
        expected[OFF_COM_PORT_HIGH] = source[OFF_COM_PORT_HIGH] == 3 ? 3 : 2;
        for (const CharField& f : CHAR_FIELDS) {
            std::string text = field_text(source, f);
            text.resize(f.len, ' ');
            expected.replace(f.offset, f.len, text);
        }
        for (size_t i = 0; i < SETTINGS_SIZE; i++) {
            if (saved[i] != expected[i]) {
                return at("a save without edits did not write the block read", i);
            }
        }
    }
    return "";
}

}  // namespace whole_run
