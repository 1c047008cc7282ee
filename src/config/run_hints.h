// Hints: after each error line of the run, one line beginning "varocfg:" that names the
// file, and the directory where that helps, and says what to do. Like the error lines, hints
// are printed only before the screen is taken or after it is given back.
//
// A hint names a cause only where the error proves it: an errno that several causes give
// gets a line that says what is known (the line above it names the errno) and what to do
// once that is mended. A shortage of descriptors (EMFILE, ENFILE) has its own line and never
// asks for a file to be moved or removed.
#pragma once

#include <string>

#include "config/opened_file.h"

// Prints `text` on standard output: 0, or 1 with a line that says why the `what` (the help,
// the settings) could not be written (standard output a full device, say).
int print_out(const std::string& text, const char* what);

// One hint line: "varocfg: " and `text`, in which %s stands for the current directory and %f
// for `file`.
void hint(const char* text, const char* file = nullptr);
// After the option scanner's line on a word it does not know.
void hint_unknown_option();

// The refusals before the screen: each prints its error line ("Error:: <message>") and its
// hint. A failed open of VARO.COM, `com` as it was looked up:
void report_com_open(const OpenedFile& com, int error);
// A VARO.COM opened but not readable at the block:
void report_com_unreadable(int error);
// A VARO.COM too short to hold the block:
void report_com_short();
// A failed open or creation of VARO.CFG, `cfg` as it was looked up (`existed`: a file of that
// name was there):
void report_cfg_open(const OpenedFile& cfg, int error);
// A failed open of `f` for reading and writing (`for_writing`), as the two above, or for
// reading only, where a refusal by permissions asks only for reading:
void report_open_failed(const OpenedFile& f, bool for_writing, int error);
// A VARO.CFG that is `kind` (a named pipe, a device), not a plain file, and so is neither read
// nor written: one line, which under a look (`looked`) says nothing was taken from it, and
// otherwise that nothing was written.
void report_cfg_not_plain(const OpenedFile& cfg, const char* kind, bool looked);
// A VARO.CFG that is VARO.COM itself:
void report_cfg_is_com();
// Another varocfg holds the lock of `f`:
void refuse_busy(const OpenedFile& f);

// The text of the save's error line for a file that changed under the form.
const char* drift_text(Drift drift);
// The save's error line and hint of each file that was not written ("Error: writing
// VARO.COM: ..."), VARO.COM first.
void report_save(const SaveResults& results);
