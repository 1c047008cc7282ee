// The scratch directory the program runs in: a sample VARO.COM and a VARO.CFG holding its
// settings block, put back before every run that may have changed them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pty_options.h"

struct Scratch {
    std::string dir;
    std::vector<uint8_t> com;
};

// A fresh directory under $TMPDIR (or /tmp) and the VARO.COM bytes: the --com file, or the
// built-in sample. Exits on failure.
Scratch scratch_make(const Options& o);

// Lays the files out as a returning user has them: the sample VARO.COM and a VARO.CFG
// holding its block, both on disk already, so that the program's own flush to disk on saving
// costs what it costs a user and not the writing-back of files made a moment ago.
void scratch_reset(const Scratch& s);

// Removes the files and the directory.
void scratch_remove(const Scratch& s);

// The Editor field's 8 bytes (offset 50 + 67) of VARO.COM after a run.
std::string saved_editor(const Scratch& s);
