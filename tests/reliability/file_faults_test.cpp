// File faults: whole runs of the configuration program where VARO.COM or VARO.CFG is not the
// plain file it should be (a directory, a named pipe, a symbolic link, followed or dangling or
// looping, a name in lower case only) or lives on a device that is full, of blocks or of
// inodes, or where the save's own file operations misbehave through the file seam (a short
// write, a seek, write, fsync or close that fails once, another program or a signal between
// two steps). One table: {files, arguments, keys, seam} -> {every entry of the directory
// afterwards, exit status (or the signal that ended the run), standard error}.
//
// Every row runs in a forked child, in a directory of its own. Rows on a full device mount a
// small tmpfs there inside a mount namespace of the child, so the mount disappears with it;
// the child sends the directory's entries back through a pipe. Where no mount namespace can
// be made (an unprivileged run), those rows are skipped.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/file_ops.h"
#include "support/pc_fixture.h"
#include "support/stderr_capture.h"
#include "support/whole_run.h"
#include "support/whole_run_test.h"

namespace {

using Bytes   = std::string;
using Entries = std::map<std::string, Bytes>;  // path -> contents, "<dir>", "<fifo>", "-> x"

// ---------------------------------------------------------------------------------------------
// Sample files

Bytes sample_block(uint8_t seed) {
    return whole_run::sample_block(seed, 5);
}

const Bytes BLOCK     = sample_block(0x21);
const Bytes CFG_BLOCK = sample_block(0x62);  // the block kept in VARO.CFG

// The block after typing VI over the Editor field.
Bytes edited(Bytes b) {
    return b.replace(OFF_EDITOR_NAME, LEN_EDITOR_NAME, "VI      ");
}

// The /B import of `cfg` over `com`.
Bytes imported(const Bytes& com, const Bytes& cfg) {
    Bytes b = com;
    for (size_t i = 0; i < SETTINGS_SIZE; i++) {
        if (whole_run::kept_by_import(i)) {
            b[i] = cfg[i];
        }
    }
    return b;
}

Bytes com_file(const Bytes& block) {
    return Bytes(50, '\x90') + block + "\xC3 the rest of the viewer";
}

const Bytes COM        = com_file(BLOCK);
const Bytes COM_EDITED = com_file(edited(BLOCK));

// ---------------------------------------------------------------------------------------------
// Setting up a row's directory (run in the child, in that directory)

using Setup = std::function<bool()>;

bool file(const char* name, const Bytes& contents) {
    return whole_run::write_file(name, contents);
}

bool link(const char* name, const char* target) {
    return symlink(target, name) == 0;
}

bool dir(const char* name) {
    return mkdir(name, 0755) == 0;
}

bool fifo(const char* name) {
    return mkfifo(name, 0644) == 0;
}

// Fills the device with a file of filler until no block is left.
bool fill_blocks() {
    int fd = open("filler", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    static const char chunk[4096] = {};
    for (size_t size = sizeof chunk; size > 0; size /= 2) {
        while (write(fd, chunk, size) == static_cast<ssize_t>(size)) {
        }
    }
    close(fd);
    return errno == ENOSPC;
}

// Fills the device with empty files until no inode is left.
bool fill_inodes() {
    for (int i = 0;; i++) {
        std::string name = "filler-" + std::to_string(i);
        int fd           = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) {
            return errno == ENOSPC;
        }
        close(fd);
    }
}

// ---------------------------------------------------------------------------------------------
// Faults of the save's own file operations, through the file seam. Calls of each operation are
// counted from 1: the save seeks, writes, flushes and closes VARO.COM first, then VARO.CFG.

struct Seam {
    const char* fail               = nullptr;  // "seek", "write", "sync" or "close"
    int fail_on                    = 1;        // which call of it fails
    int error                      = EIO;
    size_t most                    = 0;   // every write takes at most this many bytes (0: all)
    std::function<void()> at_write = {};  // runs once, before the first write
};

struct SeamCalls {
    const Seam* seam;
    int seeks = 0, writes = 0, syncs = 0, closes = 0;

    bool fails(const char* op, int& count) {
        count++;
        if (seam->fail != nullptr && std::strcmp(seam->fail, op) == 0 && count == seam->fail_on) {
            errno = seam->error;
            return true;
        }
        return false;
    }
};

SeamCalls& calls_of(void* user) {
    return *static_cast<SeamCalls*>(user);
}

// Puts in the POSIX operations with the row's faults on top; run in the row's child.
void install_seam(const Seam& seam) {
    static FileOps ops;
    static SeamCalls calls{&seam};
    calls    = SeamCalls{&seam};
    ops      = file_ops();
    ops.user = &calls;
    ops.seek = [](void* user, int fd, off_t offset) -> off_t {
        return calls_of(user).fails("seek", calls_of(user).seeks) ? -1
                                                                  : lseek(fd, offset, SEEK_SET);
    };
    ops.write = [](void* user, int fd, const void* data, size_t len) -> ssize_t {
        SeamCalls& c = calls_of(user);
        if (c.writes == 0 && c.seam->at_write) {
            c.seam->at_write();
        }
        if (c.fails("write", c.writes)) {
            return -1;
        }
        return write(fd, data, c.seam->most != 0 ? std::min(len, c.seam->most) : len);
    };
    ops.sync = [](void* user, int fd) {
        return calls_of(user).fails("sync", calls_of(user).syncs) ? -1 : fsync(fd);
    };
    ops.close = [](void* user, int fd) {
        // A failed close still releases the descriptor, as close(2) does.
        int r = close(fd);
        return calls_of(user).fails("close", calls_of(user).closes) ? -1 : r;
    };
    file_ops_set(&ops);
}

// The give-back of a save's end, as give_back_shown has it.
void shown_give_back(void*, void (*work)(void*), void* arg) {
    const SeamCalls& c = calls_of(file_ops().user);
    std::fprintf(stderr, "give-back: %d syncs, %d closes before\n", c.syncs, c.closes);
    work(arg);
    std::fprintf(stderr, "give-back: %d syncs, %d closes after\n", c.syncs, c.closes);
}

// ---------------------------------------------------------------------------------------------
// The table

struct FaultCase {
    const char* name              = "";
    Setup setup                   = {};
    std::vector<std::string> args = {};
    std::vector<uint16_t> keys    = {};  // Esc follows them
    Entries after                 = {};
    int status                    = 0;
    std::string err               = {};
    const char* tmpfs             = nullptr;  // mount options of a tmpfs for the row
    Seam seam                     = {};
    int signal                    = 0;  // the run ends by this signal (then no status)
    // The console's give-back of the save's end shown on standard error, with how far the
    // save's file operations had got before it and once its work is done.
    bool give_back_shown = false;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<uint16_t> TYPE_VI_AND_SAVE = {bios_key_for_ascii('V'), bios_key_for_ascii('I'),
                                                KEY_CTRL_ENTER};

// Hints after the save's error lines.
const char* const KEPT_IN_CFG =
    "varocfg: the settings were kept in VARO.CFG; once VARO.COM can be written, run varocfg /B "
    "in <dir> to bring them into it\n";
const char* const CFG_UNSURE =
    "varocfg: VARO.CFG in <dir> may not hold the whole block: check the device, then run "
    "varocfg again and finish the form to save once more\n";

// Each of the save's operations failing once, on either file, generated over
// {seek, write, sync, close} x {VARO.COM, VARO.CFG}, with EIO; and the errors whose hints
// differ (EFBIG, ENOSPC) where they come from, the write. The other file is still written. A
// failed seek or write leaves that file's block as it was; a failed fsync or close comes
// after the bytes went out, so the file may hold the block, but the save is reported as
// failed. A failure on VARO.COM is followed by the hint that the settings were kept in
// VARO.CFG, whatever the error; one on VARO.CFG by the hint its error calls for.
std::vector<FaultCase> operation_faults() {
    struct Op {
        const char* op;
        const char* name;
        bool before_the_bytes;  // the block stays as it was
    };

    struct Error {
        int error;
        const char* suffix;  // of the row's name
        const char* text;    // strerror
        const char* cfg_hint;
    };

    const Op ops[]       = {{"seek", "Seek", true},
                            {"write", "Write", true},
                            {"sync", "Sync", false},
                            {"close", "Close", false}};
    const Error eio      = {EIO, "", "Input/output error", CFG_UNSURE};
    const Error others[] = {
        {EFBIG, "WithFileTooLarge", "File too large",
         "varocfg: VARO.CFG in <dir> was not written: the file-size limit (ulimit -f) is below "
         "its size; raise it and run varocfg again\n"},
        {ENOSPC, "WithNoSpace", "No space left on device",
         "varocfg: VARO.CFG in <dir> may not hold the whole block: its device has no space left; "
         "free some, then run varocfg again and finish the form to save once more\n"},
    };
    std::vector<FaultCase> rows;
    auto add = [&rows](const Op& op, const Error& e, bool on_cfg) {
        static std::deque<std::string> names;  // the rows keep pointers into these
        names.push_back(std::string(op.name) + "FailsOn" + (on_cfg ? "Cfg" : "Com") + e.suffix);
        FaultCase c;
        c.name          = names.back().c_str();
        c.setup         = [] { return file("VARO.COM", COM) && file("VARO.CFG", CFG_BLOCK); };
        c.keys          = TYPE_VI_AND_SAVE;
        Bytes com_after = on_cfg || !op.before_the_bytes ? COM_EDITED : COM;
        Bytes cfg_after = !on_cfg || !op.before_the_bytes ? edited(BLOCK) : CFG_BLOCK;
        c.after         = {{"VARO.COM", com_after}, {"VARO.CFG", cfg_after}};
        c.status        = 1;
        c.err = Bytes("Error: writing ") + (on_cfg ? "VARO.CFG" : "VARO.COM") + ": " + e.text +
                "\n" + (on_cfg ? e.cfg_hint : KEPT_IN_CFG);
        // VARO.COM's operations come first: VARO.CFG's is the second call of each.
        c.seam = {.fail = op.op, .fail_on = on_cfg ? 2 : 1, .error = e.error};
        rows.push_back(c);
    };
    for (const Op& op : ops) {
        for (bool on_cfg : {false, true}) {
            add(op, eio, on_cfg);
        }
    }
    for (const Error& e : others) {
        for (bool on_cfg : {false, true}) {
            add(ops[1], e, on_cfg);
        }
    }
    return rows;
}

std::vector<FaultCase> fault_cases() {
    const Bytes import = imported(BLOCK, CFG_BLOCK);
    // clang-format off
    return {
        // VARO.COM flushed and closed before the screen is given back; VARO.CFG's flush and
        // close run while the terminal answers the give-back.
        {.name = "CfgFlushedWhileTheTerminalAnswersTheGiveBack",
         .setup = [] { return file("VARO.COM", COM) && file("VARO.CFG", CFG_BLOCK); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM_EDITED}, {"VARO.CFG", edited(BLOCK)}},
         .err = "give-back: 1 syncs, 1 closes before\ngive-back: 2 syncs, 2 closes after\n",
         .give_back_shown = true},
        {.name = "DirectoryWhereComShouldBe",
         .setup = [] { return dir("VARO.COM"); },
         .keys = {KEY_CTRL_ENTER},
         .after = {{"VARO.COM", "<dir>"}},
         .status = 1, .err = "Error:: Is a directory\n"
                "varocfg: VARO.COM in <dir> is a directory: run varocfg in the directory that "
                "holds the viewer's VARO.COM\n"},
        {.name = "DirectoryWhereCfgShouldBe",
         .setup = [] { return file("VARO.COM", COM) && dir("VARO.CFG"); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM}, {"VARO.CFG", "<dir>"}},
         .status = 1, .err = "Error:: Is a directory\n"
                "varocfg: VARO.CFG in <dir> is a directory: move it away, then run varocfg again\n"},
        {.name = "LowerCaseDirectoryWhereCfgShouldBeMakesNoUpperCaseCfg",
         .setup = [] { return file("VARO.COM", COM) && dir("varo.cfg"); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM}, {"varo.cfg", "<dir>"}},
         .status = 1, .err = "Error:: Is a directory\n"
                "varocfg: VARO.CFG in <dir> is a directory: move it away, then run varocfg again\n"},
        {.name = "ComIsANamedPipe",
         .setup = [] { return fifo("VARO.COM"); },
         .keys = {KEY_CTRL_ENTER},
         .after = {{"VARO.COM", "<fifo>"}},
         .status = 1, .err = "Error:: Illegal seek\n"
                "varocfg: VARO.COM in <dir> cannot be read as a file: it is a pipe, a socket or a "
                "terminal, not the viewer's own file\n"},
        {.name = "CfgIsANamedPipeIsRefusedBeforeAnythingIsWritten",
         .setup = [] { return file("VARO.COM", COM) && fifo("VARO.CFG"); },
         .args = {"/B"},
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM}, {"VARO.CFG", "<fifo>"}},
         .status = 1, .err = "varocfg: VARO.CFG in <dir> is a named pipe, not a plain file, so it "
                "holds no settings: nothing was written; make it a plain file or remove it\n"},
        {.name = "ComLinkedToDevNullIsTooShort",
         .setup = [] { return link("VARO.COM", "/dev/null"); },
         .keys = {KEY_CTRL_ENTER},
         .after = {{"VARO.COM", "-> /dev/null"}},
         .status = 1, .err = "Error:: VARO.COM is too short to hold the settings\n"
                "varocfg: VARO.COM in <dir> is not the viewer (it holds under 139 bytes): run "
                "varocfg where the viewer's own VARO.COM is\n"},
        {.name = "LinksAreFollowedWritesGoToTheTargetsAndTheLinksStay",
         .setup = [] {
             return dir("viewer") && file("viewer/varo-7.4a.com", COM) &&
                    file("viewer/settings", CFG_BLOCK) &&
                    link("VARO.COM", "viewer/varo-7.4a.com") && link("VARO.CFG", "viewer/settings");
         },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", "-> viewer/varo-7.4a.com"}, {"VARO.CFG", "-> viewer/settings"},
                   {"viewer", "<dir>"}, {"viewer/varo-7.4a.com", COM_EDITED},
                   {"viewer/settings", edited(BLOCK)}},
         .status = 0},
        {.name = "DanglingComLink",
         .setup = [] { return link("VARO.COM", "gone.com"); },
         .keys = {KEY_CTRL_ENTER},
         .after = {{"VARO.COM", "-> gone.com"}},
         .status = 1, .err = "Error:: No such file or directory\n"
                "varocfg: VARO.COM in <dir> is a symbolic link that leads nowhere: point it at the "
                "viewer\n"},
        {.name = "ComLinkLoop",
         .setup = [] { return link("VARO.COM", "VARO.COM"); },
         .keys = {KEY_CTRL_ENTER},
         .after = {{"VARO.COM", "-> VARO.COM"}},
         .status = 1, .err = "Error:: Too many levels of symbolic links\n"
                "varocfg: VARO.COM in <dir> is a symbolic link that goes round in a loop (or "
                "through too many links): point it at the viewer\n"},
        {.name = "DanglingCfgLinkCreatesItsTarget",
         .setup = [] { return file("VARO.COM", COM) && link("VARO.CFG", "kept.cfg"); },
         .keys = {KEY_CTRL_ENTER},
         .after = {{"VARO.COM", COM}, {"VARO.CFG", "-> kept.cfg"}, {"kept.cfg", BLOCK}},
         .status = 0},
        {.name = "LowerCaseNamesAreImportedFromAndWrittenInPlace",
         .setup = [] { return file("varo.com", COM) && file("varo.cfg", CFG_BLOCK + "tail"); },
         .args = {"/b"},
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"varo.com", com_file(edited(import))}, {"varo.cfg", edited(import) + "tail"}},
         .status = 0},
        {.name = "LowerCaseComAloneGetsAnUpperCaseCfg",
         .setup = [] { return file("varo.com", COM); },
         .keys = {KEY_CTRL_ENTER},
         .after = {{"varo.com", COM}, {"VARO.CFG", BLOCK}},
         .status = 0},
        {.name = "ExactNamesWinOverLowerCaseOnes",
         .setup = [] {
             return file("VARO.COM", COM) && file("varo.com", "other") &&
                    file("VARO.CFG", CFG_BLOCK) && file("varo.cfg", "other");
         },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM_EDITED}, {"varo.com", "other"},
                   {"VARO.CFG", edited(BLOCK)}, {"varo.cfg", "other"}},
         .status = 0},
        {.name = "NewCfgOnAFullDeviceIsReportedAfterComIsSaved",
         .setup = [] { return file("VARO.COM", COM) && fill_blocks(); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM_EDITED}, {"VARO.CFG", ""}},
         .status = 1, .err = "Error: writing VARO.CFG: No space left on device\n"
                "varocfg: VARO.CFG in <dir> may not hold the whole block: its device has no space "
                "left; free some, then run varocfg again and finish the form to save once more\n",
         .tmpfs = "size=32k"},
        {.name = "ShortCfgOnAFullDeviceGrowsInsideItsBlock",
         .setup = [] { return file("VARO.COM", COM) && file("VARO.CFG", Bytes(40, 'x')) && fill_blocks(); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM_EDITED}, {"VARO.CFG", edited(BLOCK)}},
         .status = 0,
         .tmpfs = "size=32k"},
        {.name = "NoInodeForANewCfgIsReportedBeforeTheScreen",
         .setup = [] { return file("VARO.COM", COM) && fill_inodes(); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM}},
         .status = 1, .err = "Error:: No space left on device\n"
                "varocfg: no room for a new VARO.CFG in <dir>: free some space, then run varocfg "
                "again\n",
         .tmpfs = "size=64k,nr_inodes=8"},

        // The save's file operations, through the seam. Short writes: the rest follows until
        // the block is whole.
        {.name = "ShortWritesAreFollowedByTheRest",
         .setup = [] { return file("VARO.COM", COM) && file("VARO.CFG", CFG_BLOCK); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM_EDITED}, {"VARO.CFG", edited(BLOCK)}},
         .seam = {.most = 30}},
        {.name = "OneByteWritesMakeTheWholeBlock",
         .setup = [] { return file("VARO.COM", COM) && file("VARO.CFG", CFG_BLOCK); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM_EDITED}, {"VARO.CFG", edited(BLOCK)}},
         .seam = {.most = 1}},
        {.name = "InterruptedWriteIsTriedAgain",
         .setup = [] { return file("VARO.COM", COM) && file("VARO.CFG", CFG_BLOCK); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM_EDITED}, {"VARO.CFG", edited(BLOCK)}},
         .seam = {.fail = "write", .error = EINTR}},
        // Another program replaces VARO.CFG while VARO.COM is being written: VARO.CFG is
        // checked just before its own write, so the new file is left alone.
        {.name = "CfgReplacedWhileComIsWritten",
         .setup = [] { return file("VARO.COM", COM) && file("VARO.CFG", CFG_BLOCK); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM_EDITED}, {"VARO.CFG", "new"}},
         .status = 1,
         .err = "Error: writing VARO.CFG: the file was replaced while the form was open\n"
                "varocfg: VARO.CFG in <dir> was left as the other program made it; the settings "
                "went into VARO.COM, and saving them again from varocfg writes them into "
                "VARO.CFG too\n",
         .seam = {.at_write = [] { file("fresh", "new") && rename("fresh", "VARO.CFG") == 0; }}},
        // A signal that ends the program, arriving while VARO.COM is written: both files are
        // written whole first.
        {.name = "SignalDuringTheSaveActsOnceBothAreWritten",
         .setup = [] { return file("VARO.COM", COM) && file("VARO.CFG", CFG_BLOCK); },
         .keys = TYPE_VI_AND_SAVE,
         .after = {{"VARO.COM", COM_EDITED}, {"VARO.CFG", edited(BLOCK)}},
         .seam = {.most = 7, .at_write = [] { kill(getpid(), SIGTERM); }},
         .signal = SIGTERM},
    };
    // clang-format on
}

std::vector<FaultCase> all_fault_cases() {
    std::vector<FaultCase> rows = fault_cases();
    for (FaultCase& c : operation_faults()) {
        rows.push_back(c);
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// The child

// Every entry below the current directory but the filler, paths relative to it.
void list_entries(const std::string& prefix, Entries& out) {
    std::filesystem::path here = prefix.empty() ? "." : prefix;
    for (const auto& entry : std::filesystem::directory_iterator(here)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("filler", 0) == 0) {
            continue;
        }
        std::string path = prefix.empty() ? name : prefix + "/" + name;
        if (entry.is_symlink()) {
            out[path] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            out[path] = "<dir>";
            list_entries(path, out);
        } else if (entry.is_fifo()) {
            out[path] = "<fifo>";
        } else {
            whole_run::read_file(path, out[path]);
        }
    }
}

// The entries as one string for the pipe: each path and each contents as "<length>:<bytes>".
std::string encode(const Entries& entries) {
    std::string s;
    for (const auto& [path, contents] : entries) {
        s += std::to_string(path.size()) + ":" + path + std::to_string(contents.size()) + ":" +
             contents;
    }
    return s;
}

bool decode(const std::string& s, Entries& out) {
    size_t pos = 0;
    auto next  = [&](std::string& field) {
        size_t colon = s.find(':', pos);
        if (colon == std::string::npos) {
            return false;
        }
        size_t len = std::stoul(s.substr(pos, colon - pos));
        field      = s.substr(colon + 1, len);
        pos        = colon + 1 + len;
        return field.size() == len;
    };
    while (pos < s.size()) {
        std::string path, contents;
        if (!next(path) || !next(contents)) {
            return false;
        }
        out[path] = contents;
    }
    return true;
}

constexpr int CHILD_SKIP  = 98;  // no mount namespace for the row's tmpfs
constexpr int CHILD_SETUP = 99;  // the row's files could not be made

// A private mount namespace with a tmpfs of `options` on `where`.
bool mount_tmpfs(const char* where, const char* options) {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", where, "tmpfs", 0, options) == 0;
}

bool write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Runs the row in this process, a child whose standard error the parent captures.
[[noreturn]] void run_child(const FaultCase& c, const std::string& work, int out_fd) {
    if (c.tmpfs != nullptr && !mount_tmpfs(work.c_str(), c.tmpfs)) {
        _exit(CHILD_SKIP);
    }
    if (chdir(work.c_str()) != 0 || !c.setup()) {
        _exit(CHILD_SETUP);
    }
    install_seam(c.seam);
    int status = whole_run::run_program(c.args);
    std::fflush(stderr);
    Entries entries;
    list_entries("", entries);
    bool sent = write_all(out_fd, encode(entries));
    _exit(sent ? status & 0xFF : CHILD_SETUP);
}

class FileFaultTest : public WholeRunTest, public ::testing::WithParamInterface<FaultCase> {
   protected:
    void SetUp() override {
        start("faults", false);
        std::filesystem::create_directory(dir_ / "work");
    }
};

TEST_P(FileFaultTest, Run) {
    const FaultCase& c = GetParam();
    script.keys(c.keys);
    script.key(KEY_ESC);
    if (c.give_back_shown) {
        script.console.give_back_during = shown_give_back;
    }

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::fflush(nullptr);
    StderrCapture capture;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        run_child(c, (dir_ / "work").string(), out[1]);
    }
    close(out[1]);
    std::string sent;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) {
        sent.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    std::string err = capture.finish();
    // The hint lines name the directory; it shows as <dir>.
    const std::string work = std::filesystem::canonical(dir_ / "work").string();
    for (size_t at = err.find(work); at != std::string::npos; at = err.find(work, at)) {
        err.replace(at, work.size(), "<dir>");
    }

    if (c.signal != 0) {
        ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == c.signal)
            << "the run did not end by signal " << c.signal;
        EXPECT_EQ(err, c.err);
        // The child ended before it could list the directory: list it here.
        std::filesystem::path back = std::filesystem::current_path();
        std::filesystem::current_path(dir_ / "work");
        Entries after;
        list_entries("", after);
        std::filesystem::current_path(back);
        EXPECT_EQ(after, c.after);
        return;
    }
    ASSERT_TRUE(WIFEXITED(wstatus)) << "the run died of signal " << WTERMSIG(wstatus);
    const int status = WEXITSTATUS(wstatus);
    if (status == CHILD_SKIP) {
        GTEST_SKIP() << "no mount namespace for a tmpfs here";
    }
    ASSERT_NE(status, CHILD_SETUP) << "the row's files could not be made";
    ASSERT_NE(status, whole_run::SCRIPT_USED_UP & 0xFF) << "the program waited after Esc";
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.err);
    Entries after;
    ASSERT_TRUE(decode(sent, after));
    EXPECT_EQ(after, c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, FileFaultTest, ::testing::ValuesIn(all_fault_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
