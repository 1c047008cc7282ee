// Hints: after each error line of the run, one line beginning "varocfg:" that names the
// file, and the directory where that helps, and says what to do. Like the error lines, hints
// are printed only before the screen is taken or after it is given back.
#pragma once

#include "config/run_files.h"

// One hint line: "varocfg: " and `text`, in which %s stands for the current directory and %f
// for `file`.
void hint(const char* text, const char* file = nullptr);
// After a failed open of VARO.COM ("Error:: <message>").
void hint_com_open(int error);
// After a failed open or creation of VARO.CFG; `existed`: a file of that name was there.
void hint_cfg_open(int error, bool existed);
// The save's error line for `label` ("Error: writing VARO.COM: ...") and its hint;
// `other_written`: the other file holds the block.
void report_save(const char* label, const SaveResult& r, bool other_written);
// The refusal when another varocfg holds the lock of `label`, and its hint.
void refuse_busy(const char* label);
