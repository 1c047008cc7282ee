// What the run keeps of each of its two files (run_files.h opens and saves them, run_hints.h
// says what went wrong with them): the file as it was opened, and what its save came to.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config.h"

// What the run learnt of a file when it opened it, to save only into that same file: its name,
// whether it is a regular file (only those are checked), its device, inode and size, and the
// block's bytes as read (for VARO.CFG, the up to 89 bytes it held).
struct OpenedFile {
    const char* label;  // VARO.COM or VARO.CFG, as the error lines name it
    std::string name;   // the name it was found under
    int fd       = -1;
    bool regular = false;
    dev_t dev    = 0;
    ino_t ino    = 0;
    off_t size   = 0;
    off_t offset = 0;  // of the block
    uint8_t block[SETTINGS_SIZE]{};
    size_t block_len = 0;
    bool existed     = true;  // before this run (VARO.CFG may be created by it)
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
    int error   = 0;
    Drift drift = Drift::None;
    bool kept   = false;  // left unwritten: it held the new block already

    bool failed() const {
        return error != 0 || drift != Drift::None;
    }
};

struct SaveResults {
    SaveResult com;
    SaveResult cfg;
};
