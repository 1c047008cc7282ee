// The run's two files: finding them in the current directory, reading ahead what the save
// will check, locking them, and the save, which writes only into the files as they were read.
//
// Each file is looked up by its exact upper-case name first, then by a case-insensitive match
// (names copied from DOS media are often lower case). Neither file is ever truncated: the
// block is read and written in place, so the viewer's executable keeps its identity,
// permissions and links, and bytes of VARO.CFG beyond the block stay as they were.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config.h"
#include "config/opened_file.h"

// The name under which `name` is found in the current directory: `name` itself when an entry
// of that exact name exists (or no entry matches at all), else the alphabetically first entry
// that equals it apart from letter case.
std::string dir_lookup(const char* name);
// Whether two open files are one and the same (two names, or links, for one file).
bool same_file(int fd_a, int fd_b);
// Reads up to `len` bytes at `offset`, riding out interrupted and short reads. Returns the
// number of bytes read, or -1 with errno set when the seek or a read failed.
ssize_t read_at(int fd, off_t offset, uint8_t* buf, size_t len);
// Notes the identity and size of the file just opened, and whether it is a regular file:
// the checks at the save apply only to those, and only those are read ahead.
void note_identity(OpenedFile& f);

// What the run opens its files for.
enum class OpenFor : uint8_t {
    // The form and --set: both files read and written, each under its exclusive lock;
    // VARO.CFG is created when missing.
    Save,
    // --get: VARO.COM read only, under a shared lock, so that many go together while a form
    // or a --set refuses them as busy; VARO.CFG only when asked for, likewise, never created.
    Look,
    // --set's look at the texts before it opens anything for writing: as Look, but a VARO.CFG
    // the save could not write is refused as Save refuses it.
    LookBeforeSave,
    // --set --dry-run: both files opened only to be read, under shared locks, and refused
    // with Save's lines wherever Save would refuse them before writing: VARO.COM that may not
    // be written, a VARO.CFG that may not be written or created (cfg.fd -1 when it is
    // missing and could be).
    Check,
};

// Opens, locks and reads VARO.COM and VARO.CFG (for Look, VARO.CFG only when `with_cfg`),
// with the run's error lines and hints. Opening never waits: a pipe, a socket or a device
// gives its line at once. VARO.COM must be a file the block can be read from. A VARO.CFG that
// is not a plain file is never read or written: Save refuses it, Look leaves it out (cfg.fd
// -1) and says so; a missing VARO.CFG is left out by Look silently. Returns 0 with `block`
// read from VARO.COM, else the exit status with the line printed; what was opened stays open
// (and locked) until the program ends, as after an abort.
int run_open_files(OpenFor how, bool with_cfg, OpenedFile& com, OpenedFile& cfg,
                   SettingsBlock& block);
// Closes what run_open_files opened.
void run_close_files(OpenedFile& com, OpenedFile& cfg);

// Each of the standard descriptors that is closed is opened on /dev/null, so that no file the
// program opens becomes standard input, output or error, and nothing printed can reach it.
void open_standard_descriptors();
// Takes the lock of a file just opened. Returns false when another varocfg holds it; a file
// system that cannot lock leaves the file unlocked and the run goes on.
bool lock_file(int fd);

// Writes the block into VARO.COM at offset 50 and into VARO.CFG at offset 0, in that order,
// both always attempted so that one good copy survives a failure of the other. Each file is
// checked just before its own write. VARO.COM is written, flushed and closed first; VARO.CFG
// is written, then the screen is given back for good (pc_give_back_during) while VARO.CFG
// is flushed and closed; the save returns only once both are. The signals that end or stop
// the program are held meanwhile, so that a save is never cut off half-way. `report` runs
// once both files are closed and the screen is given back, with those signals still held,
// so that the lines saying what failed are on standard error before a signal that arrived
// meanwhile ends the program.
// With `only_changes` (--set), a file whose block, read again at its check, is the new block
// already is left unwritten and unsynced (SaveResult::kept): a --set that changes nothing
// writes nothing and leaves the files' times as they were.
SaveResults save_block(OpenedFile& com, OpenedFile& cfg, const SettingsBlock& block,
                       void (*report)(const SaveResults&), bool only_changes = false);
