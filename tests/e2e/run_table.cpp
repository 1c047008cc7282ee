// The run table: {how the run is started or disturbed} -> {VARO.COM and VARO.CFG byte for
// byte, exit status, standard error, the terminal given back}, for the real program on a
// pseudo-terminal of its own (the driver is in run_table.h). Each row is one way a user, a
// service, a second copy or another program can start or disturb a run.
#include "e2e/run_table.h"

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <list>
#include <utility>

#include "support/import_skips.h"

namespace {

using namespace run_table;

// Keys as the terminal sends them: Ctrl-Enter is LF, Esc a lone ESC.
const Bytes SAVE         = "\n";
const Bytes TYPE_VI_SAVE = "VI\n";

const char* const NO_TERMINAL =
    "varocfg: no terminal to show the form on (/dev/tty: No such device or address)\n";
const char* const TOO_SHORT =
    "Error:: VARO.COM is too short to hold the settings\n"
    "varocfg: VARO.COM in <dir> is not the viewer (it holds under 139 bytes): run varocfg where "
    "the viewer's own VARO.COM is\n";

// The block after the /B import of `cfg` over `com`.
Bytes imported(const Bytes& com, const Bytes& cfg) {
    Bytes b = cfg;
    for (size_t i : IMPORT_SKIPPED) {
        b[i] = com[i];
    }
    return b;
}

// Another copy of the viewer, as a new version would be installed: other code, other block.
const Bytes NEW_COM = Bytes(50, '\xEB') + whole_run::sample_block(0x33, 7) + "\xC3 a newer viewer";
// The same, of the size of COM, as cp would write it over COM in place.
const Bytes NEW_COM_SAME_SIZE = NEW_COM.substr(0, 139) + Bytes(COM.size() - 139, 'N');

// The save's error line for `file`, and its hint.
Bytes save_error(const char* file, const char* what, const char* hint) {
    return std::string("Error: writing ") + file + ": " + what + "\nvarocfg: " + hint + "\n";
}

const char* const REPLACED  = "the file was replaced while the form was open";
const char* const REMOVED   = "the file was removed while the form was open";
const char* const RESIZED   = "the file changed size while the form was open";
const char* const REWRITTEN = "another program changed the settings while the form was open";

const char* const KEPT_FOR_NEW_VIEWER =
    "the settings were kept in VARO.CFG; run varocfg /B in <dir> to bring them into the new "
    "viewer";
const char* const KEPT_UNTIL_BACK =
    "the settings were kept in VARO.CFG; once the viewer is back, run varocfg /B in <dir> to "
    "bring them into it";
const char* const KEPT_FOR_COM_NOW =
    "the settings were kept in VARO.CFG; run varocfg /B in <dir> to bring them into VARO.COM as "
    "it is now";
const char* const CFG_LEFT =
    "VARO.CFG in <dir> was left as the other program made it; the settings went into VARO.COM, "
    "and saving them again from varocfg writes them into VARO.CFG too";

// Disturbances: what another program does to the files while the form is open.
Disturbance replace_by(const char* name, Bytes contents) {
    return [name, contents](Run& run) {
        std::string fresh = run.at("..fresh");
        EXPECT_TRUE(whole_run::write_file(fresh, contents));
        EXPECT_EQ(rename(fresh.c_str(), run.at(name).c_str()), 0);
    };
}

Disturbance remove(const char* name) {
    return [name](Run& run) { EXPECT_EQ(unlink(run.at(name).c_str()), 0); };
}

// Writes `contents` into the file itself (same inode), from `offset`, optionally cutting it
// there first, as cp or an editor writing in place would.
Disturbance write_in_place(const char* name, Bytes contents, off_t offset, bool truncate) {
    return [=](Run& run) {
        int fd = open(run.at(name).c_str(), O_WRONLY | (truncate ? O_TRUNC : 0));
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pwrite(fd, contents.data(), contents.size(), offset),
                  static_cast<ssize_t>(contents.size()));
        close(fd);
    };
}

Disturbance second_copy(std::vector<std::string> args = {}) {
    return [args](Run& run) { run.note = run_table::run_beside(run, args); };
}

// What the lines say when descriptors run out at `limit` (RLIMIT_NOFILE).
std::string too_many_open(int limit) {
    return "varocfg already has as many descriptors open as its limit of " + std::to_string(limit) +
           " (ulimit -n) allows; raise the limit, or start varocfg from a program that leaves "
           "fewer files open to it";
}

// RLIMIT_NOFILE from 3 up: the descriptors run out at VARO.COM (3), VARO.CFG (4), /dev/tty (5)
// and the terminfo lookup (6), each said as a shortage and never as a fault of a file, with
// both files as they were or both saved; from 7 on the run needs no more than it has (the
// wake-up and held-error pipes it cannot make are done without). The sanitizer build is
// linked dynamically, and its loader needs a spare descriptor before the program runs at all:
// there the rows start at 6.
void add_descriptor_limit_rows(std::vector<Row>& rows) {
    static std::list<std::string> keep;  // the rows point at their names
    for (int limit = VAROCFG_UNDER_SANITIZER ? 6 : 3; limit <= 10; limit++) {
        keep.push_back("DescriptorLimit" + std::to_string(limit));
        Row row{.name      = keep.back().c_str(),
                .com       = COM,
                .cfg       = CFG_BLOCK,
                .nofile    = static_cast<rlim_t>(limit),
                .keys      = TYPE_VI_SAVE,
                .com_after = COM_EDITED,
                .cfg_after = edited(BLOCK)};
        const std::string shortage = too_many_open(limit);
        if (limit <= 5) {
            row.com_after = COM;
            row.cfg_after = CFG_BLOCK;
            row.status    = 1;
            row.form      = false;
        }
        if (limit == 3) {
            row.err = "Error:: Too many open files\nvarocfg: VARO.COM in <dir> was not opened: " +
                      shortage + "\n";
        } else if (limit == 4) {
            row.err = "Error:: Too many open files\nvarocfg: VARO.CFG in <dir> was not opened: " +
                      shortage + "\n";
        } else if (limit == 5) {
            row.err = "varocfg: /dev/tty was not opened to show the form: " + shortage + "\n";
        } else if (limit == 6) {
            row.err =
                "varocfg: terminal type 'xterm-256color' could not be looked up, so ANSI "
                "defaults were used: " +
                shortage + "\n";
        }
        rows.push_back(row);
    }
    // Without a VARO.CFG, the shortage at 4 makes none.
    if (VAROCFG_UNDER_SANITIZER) {
        return;
    }
    rows.push_back({.name      = "DescriptorLimit4WithoutCfg",
                    .com       = COM,
                    .nofile    = 4,
                    .keys      = TYPE_VI_SAVE,
                    .com_after = COM,
                    .status    = 1,
                    .err       = "Error:: Too many open files\nvarocfg: no VARO.CFG was made in "
                                 "<dir>: " +
                           too_many_open(4) + "\n",
                    .form = false});
}

// The standard descriptors closed in every combination: with a terminal the run saves as
// usual; without one it ends at the terminal's absence; a too-short VARO.COM is refused. No
// line reaches either file, whichever descriptor the files would otherwise have taken.
void add_closed_descriptor_rows(std::vector<Row>& rows) {
    static const std::set<int> sets[] = {{0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
    static const char* const names[]  = {"0", "1", "2", "01", "02", "12", "012"};
    static std::list<std::string> keep;  // the rows point at their names
    for (size_t i = 0; i < std::size(sets); i++) {
        const std::set<int>& closed = sets[i];
        const bool err              = closed.count(2) == 0;
        keep.push_back(std::string("Closed") + names[i] + "Save");
        rows.push_back({.name      = keep.back().c_str(),
                        .com       = COM,
                        .closed    = closed,
                        .keys      = TYPE_VI_SAVE,
                        .com_after = COM_EDITED,
                        .cfg_after = edited(BLOCK)});
        keep.push_back(std::string("Closed") + names[i] + "NoTerminal");
        rows.push_back({.name      = keep.back().c_str(),
                        .com       = COM,
                        .closed    = closed,
                        .terminal  = false,
                        .com_after = COM,
                        .cfg_after = "",
                        .status    = 1,
                        .err       = err ? NO_TERMINAL : "",
                        .form      = false});
        keep.push_back(std::string("Closed") + names[i] + "TooShortCom");
        rows.push_back({.name      = keep.back().c_str(),
                        .com       = COM.substr(0, 138),
                        .closed    = closed,
                        .com_after = COM.substr(0, 138),
                        .status    = 1,
                        .err       = err ? TOO_SHORT : "",
                        .form      = false});
        keep.push_back(std::string("Closed") + names[i] + "Esc");
        rows.push_back({.name      = keep.back().c_str(),
                        .com       = COM,
                        .cfg       = CFG_BLOCK,
                        .closed    = closed,
                        .keys      = "VI" + ESC,
                        .com_after = COM,
                        .cfg_after = CFG_BLOCK,
                        .status    = 1});
    }
}

// A file system that cannot lock (each errno that says so), through the twin's file seam: the
// run goes on without the lock. A lock that is busy refuses the run.
void add_lock_rows(std::vector<Row>& rows) {
    static const std::pair<const char*, int> cannot[] = {{"LockNotAvailableGoesOn", ENOLCK},
                                                         {"LockNotSupportedGoesOn", EOPNOTSUPP},
                                                         {"LockNotImplementedGoesOn", ENOSYS},
                                                         {"LockInvalidGoesOn", EINVAL}};
    for (const auto& [name, error] : cannot) {
        rows.push_back({.name      = name,
                        .com       = COM,
                        .env       = {"VAROCFG_FAULT=lock:" + std::to_string(error)},
                        .twin      = true,
                        .keys      = TYPE_VI_SAVE,
                        .com_after = COM_EDITED,
                        .cfg_after = edited(BLOCK)});
    }
    rows.push_back(
        {.name      = "LockBusyRefusesBeforeTheScreen",
         .com       = COM,
         .cfg       = CFG_BLOCK,
         .env       = {"VAROCFG_FAULT=lock:" + std::to_string(EWOULDBLOCK)},
         .twin      = true,
         .com_after = COM,
         .cfg_after = CFG_BLOCK,
         .status    = 1,
         .err       = "Error:: another varocfg has VARO.COM open\n"
                      "varocfg: VARO.COM in <dir> is being edited: finish or leave the other varocfg "
                      "first, then run varocfg again\n",
         .form      = false});
}

// One byte changed by another program at the edges of each file's block, and just outside
// it: the first and the last byte of the block count as a changed block (the file is left
// alone, the other one saved); the byte before or after it does not (the save goes ahead
// and keeps that byte).
void add_block_edge_rows(std::vector<Row>& table) {
    struct Edge {
        const char* name;
        size_t at;  // in the block: 0 its first byte, SETTINGS_SIZE - 1 its last
        bool in_block;
    };

    const Edge edges[] = {{"First", 0, true},
                          {"Last", SETTINGS_SIZE - 1, true},
                          {"JustBefore", static_cast<size_t>(-1), false},
                          {"JustAfter", SETTINGS_SIZE, false}};
    static std::deque<std::string> names;  // the rows keep pointers into these
    for (bool cfg : {false, true}) {
        const Bytes& file = cfg ? CFG_BLOCK : COM;
        const char* label = cfg ? "VARO.CFG" : "VARO.COM";
        size_t base       = cfg ? 0 : 50;
        for (const Edge& e : edges) {
            if (cfg && !e.in_block) {
                continue;  // VARO.CFG's block starts the file; its tail has a row above
            }
            size_t at = base + e.at;
            Bytes changed(1, static_cast<char>(file[at] ^ 0x5A));
            Bytes after = file;
            after[at]   = changed[0];
            names.push_back(std::string(cfg ? "Cfg" : "Com") + "Block" + e.name +
                            "ByteChangedByAnotherProgram");
            Row row{.name      = names.back().c_str(),
                    .com       = COM,
                    .cfg       = CFG_BLOCK,
                    .disturb   = write_in_place(label, changed, static_cast<off_t>(at), false),
                    .keys      = TYPE_VI_SAVE,
                    .com_after = COM_EDITED,
                    .cfg_after = edited(BLOCK)};
            if (e.in_block) {
                row.status = 1;
                if (cfg) {
                    row.cfg_after = after;
                    row.err       = save_error("VARO.CFG", REWRITTEN, CFG_LEFT);
                } else {
                    row.com_after = after;
                    row.err       = save_error("VARO.COM", REWRITTEN, KEPT_FOR_COM_NOW);
                }
            } else {
                Bytes com     = COM_EDITED;
                com[at]       = changed[0];
                row.com_after = com;
            }
            table.push_back(row);
        }
    }
}

std::vector<Row> rows() {
    const Bytes busy_com =
        "status 1\n"
        "Error:: another varocfg has VARO.COM open\n"
        "varocfg: VARO.COM in <dir> is being edited: finish or leave the other varocfg first, "
        "then run varocfg again\n";
    Bytes changed_block               = COM;
    changed_block[50 + OFF_BODY_ATTR] = '\x4F';
    // clang-format off
    std::vector<Row> table = {
        {.name = "SaveAtOnceWritesTheBlockIntoBoth",
         .com = COM, .keys = SAVE,
         .com_after = COM, .cfg_after = BLOCK},
        {.name = "EditAndSave",
         .com = COM, .cfg = CFG_BLOCK, .keys = TYPE_VI_SAVE,
         .com_after = COM_EDITED, .cfg_after = edited(BLOCK)},
        {.name = "EscWritesNothing",
         .com = COM, .cfg = CFG_BLOCK, .keys = "VI" + ESC,
         .com_after = COM, .cfg_after = CFG_BLOCK, .status = 1},
        {.name = "NoTerminal",
         .com = COM, .terminal = false,
         .com_after = COM, .cfg_after = "", .status = 1, .err = NO_TERMINAL, .form = false},

        // Help and version take neither the terminal nor a file.
        {.name = "HelpOnTheTerminal",
         .args = {"--help"}, .form = false},
        {.name = "VersionWithoutTerminalOrFiles",
         .args = {"--version"}, .closed = {0}, .terminal = false, .form = false},

        // --get and --set without any terminal (no controlling terminal, standard input and
        // output redirected), some with standard descriptors closed: they never need one.
        {.name = "SetWithoutTerminal",
         .com = COM, .args = {"--set", "editor=VI", "com-port=1"}, .terminal = false,
         .com_after = COM_EDITED, .cfg_after = edited(BLOCK), .form = false},
        {.name = "SetWithoutTerminalInputAndOutputClosed",
         .com = COM, .cfg = CFG_BLOCK, .args = {"--set", "/B", "editor=VI"}, .closed = {0, 1},
         .terminal = false,
         .com_after = com_file(edited(imported(BLOCK, CFG_BLOCK))),
         .cfg_after = edited(imported(BLOCK, CFG_BLOCK)), .form = false},
        {.name = "SetRefusedWithoutTerminal",
         .com = COM, .args = {"--set", "editor=\\x07"}, .terminal = false,
         .com_after = COM, .status = 1,
         .err = "varocfg: editor=\"\\x07\" is refused (\\x07 at character 1): the Editor field "
                "takes up to 8 printable ASCII characters (blank to ~); nothing was written\n",
         .form = false},
        {.name = "SetOnATerminalLeavesItAsItWas",
         .com = COM, .args = {"--set", "editor=VI"},
         .com_after = COM_EDITED, .cfg_after = edited(BLOCK), .form = false},
        {.name = "GetWithoutTerminal",
         .com = COM, .args = {"--get"}, .terminal = false,
         .com_after = COM,
         .out = "editor=EDIT    \ncom-port=1\nmodem-init=ATZ" + Bytes(27, ' ') +
                "\nmodem-disconnect=+++ATH0  \nenv-var=VARO\n",
         .form = false},
        // ... and beside a form: the form holds the files, so both are refused as busy.
        {.name = "SetWhileTheFormIsOpenIsRefused",
         .com = COM, .cfg = CFG_BLOCK, .disturb = second_copy({"--set", "env-var=TEMP"}),
         .keys = TYPE_VI_SAVE,
         .com_after = COM_EDITED, .cfg_after = edited(BLOCK), .note = busy_com},
        {.name = "GetWhileTheFormIsOpenIsRefused",
         .com = COM, .disturb = second_copy({"--get"}), .keys = "VI" + ESC,
         .com_after = COM, .cfg_after = "", .status = 1, .note = busy_com},

        // A second copy while the form is open is refused and touches nothing; the first
        // one saves as usual.
        {.name = "SecondCopyIsRefused",
         .com = COM, .cfg = CFG_BLOCK, .disturb = second_copy(), .keys = TYPE_VI_SAVE,
         .com_after = COM_EDITED, .cfg_after = edited(BLOCK), .note = busy_com},
        {.name = "SecondCopyWithImportIsRefused",
         .com = COM, .disturb = second_copy({"/B"}), .keys = "VI" + ESC,
         .com_after = COM, .cfg_after = "", .status = 1, .note = busy_com},

        // VARO.COM changed under the form: it is left alone, VARO.CFG keeps the edits.
        {.name = "ComRenamedOver",
         .com = COM, .cfg = CFG_BLOCK, .disturb = replace_by("VARO.COM", NEW_COM),
         .keys = TYPE_VI_SAVE,
         .com_after = NEW_COM, .cfg_after = edited(BLOCK), .status = 1,
         .err = save_error("VARO.COM", REPLACED, KEPT_FOR_NEW_VIEWER)},
        {.name = "ComRemoved",
         .com = COM, .disturb = remove("VARO.COM"), .keys = TYPE_VI_SAVE,
         .cfg_after = edited(BLOCK), .status = 1,
         .err = save_error("VARO.COM", REMOVED, KEPT_UNTIL_BACK)},
        {.name = "ComTruncated",
         .com = COM, .disturb = write_in_place("VARO.COM", "", 0, true), .keys = TYPE_VI_SAVE,
         .com_after = "", .cfg_after = edited(BLOCK), .status = 1,
         .err = save_error("VARO.COM", RESIZED, KEPT_FOR_COM_NOW)},
        {.name = "ComGrown",
         .com = COM, .disturb = write_in_place("VARO.COM", "more", static_cast<off_t>(COM.size()), false),
         .keys = TYPE_VI_SAVE,
         .com_after = COM + "more", .cfg_after = edited(BLOCK), .status = 1,
         .err = save_error("VARO.COM", RESIZED, KEPT_FOR_COM_NOW)},
        {.name = "ComRewrittenInPlaceByCp",
         .com = COM, .disturb = write_in_place("VARO.COM", NEW_COM_SAME_SIZE, 0, true),
         .keys = TYPE_VI_SAVE,
         .com_after = NEW_COM_SAME_SIZE, .cfg_after = edited(BLOCK), .status = 1,
         .err = save_error("VARO.COM", REWRITTEN, KEPT_FOR_COM_NOW)},
        {.name = "ComBlockChangedByAnotherProgram",
         .com = COM, .disturb = write_in_place("VARO.COM", "\x4F", 50 + OFF_BODY_ATTR, false),
         .keys = TYPE_VI_SAVE,
         .com_after = changed_block, .cfg_after = edited(BLOCK), .status = 1,
         .err = save_error("VARO.COM", REWRITTEN, KEPT_FOR_COM_NOW)},
        {.name = "ComCodeChangedOutsideTheBlockIsSaved",
         .com = COM, .disturb = write_in_place("VARO.COM", "\xCC", 10, false),
         .keys = TYPE_VI_SAVE,
         .com_after = COM_EDITED.substr(0, 10) + "\xCC" + COM_EDITED.substr(11),
         .cfg_after = edited(BLOCK)},

        // VARO.CFG changed under the form: it is left alone, VARO.COM is saved.
        {.name = "CfgCreatedByAnotherProgram",
         .com = COM, .disturb = write_in_place("VARO.CFG", CFG_BLOCK, 0, true),
         .keys = TYPE_VI_SAVE,
         .com_after = COM_EDITED, .cfg_after = CFG_BLOCK, .status = 1,
         .err = save_error("VARO.CFG", RESIZED, CFG_LEFT)},
        {.name = "CfgRenamedOver",
         .com = COM, .cfg = CFG_BLOCK, .disturb = replace_by("VARO.CFG", BLOCK),
         .keys = TYPE_VI_SAVE,
         .com_after = COM_EDITED, .cfg_after = BLOCK, .status = 1,
         .err = save_error("VARO.CFG", REPLACED, CFG_LEFT)},
        {.name = "CfgRemovedByAnotherProgram",
         .com = COM, .cfg = CFG_BLOCK, .disturb = remove("VARO.CFG"), .keys = TYPE_VI_SAVE,
         .com_after = COM_EDITED, .status = 1,
         .err = save_error("VARO.CFG", REMOVED, CFG_LEFT)},
        {.name = "CfgBlockChangedByAnotherProgram",
         .com = COM, .cfg = CFG_BLOCK, .disturb = write_in_place("VARO.CFG", "X", 70, false),
         .keys = TYPE_VI_SAVE,
         .com_after = COM_EDITED, .cfg_after = CFG_BLOCK.substr(0, 70) + "X" + CFG_BLOCK.substr(71),
         .status = 1, .err = save_error("VARO.CFG", REWRITTEN, CFG_LEFT)},
        {.name = "CfgTailChangedPastTheBlockIsSaved",
         .com = COM, .cfg = CFG_BLOCK + "tail",
         .disturb = write_in_place("VARO.CFG", "TAIL", 89, false),
         .keys = TYPE_VI_SAVE,
         .com_after = COM_EDITED, .cfg_after = edited(BLOCK) + "TAIL"},

        // Both changed: neither is written, and no file holds the edits.
        {.name = "BothRenamedOver",
         .com = COM, .cfg = CFG_BLOCK,
         .disturb = [](Run& run) {
             replace_by("VARO.COM", NEW_COM)(run);
             replace_by("VARO.CFG", BLOCK)(run);
         },
         .keys = TYPE_VI_SAVE,
         .com_after = NEW_COM, .cfg_after = BLOCK, .status = 1,
         .err = save_error("VARO.COM", REPLACED,
                           "VARO.COM in <dir> was left as the other program made it; run varocfg "
                           "again to edit the settings it holds now") +
                save_error("VARO.CFG", REPLACED,
                           "VARO.CFG in <dir> was left as the other program made it; run varocfg "
                           "again to edit the settings and save them once more")},
    };
    // clang-format on
    add_closed_descriptor_rows(table);
    add_descriptor_limit_rows(table);
    add_lock_rows(table);
    add_block_edge_rows(table);
    return table;
}

class RunTable : public ::testing::TestWithParam<Row> {
   protected:
    std::filesystem::path dir_;

    void SetUp() override {
        std::string tmpl = "/tmp/varocfg-table-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }

    void TearDown() override {
        std::filesystem::remove_all(dir_);
    }
};

TEST_P(RunTable, Run) {
    const Row& row = GetParam();
    run_table::run_row(row, dir_, row.twin ? VAROCFG_TWIN : VAROCFG_PROGRAM);
}

// The rows whose result depends on no time bound and no gap between bytes (no lone Esc, no
// delayed answer, no end by a signal) run beside other tests ("Table"); the others run alone
// ("Timed"), as CMakeLists.txt sets them.
bool untimed(const Row& row) {
    return row.keys.find(ESC) == Bytes::npos && row.reply_delay_ms == 0 && row.signal == 0;
}

std::vector<Row> rows_where(bool want_untimed) {
    std::vector<Row> out;
    for (const Row& row : rows()) {
        if (untimed(row) == want_untimed) {
            out.push_back(row);
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, RunTable, ::testing::ValuesIn(rows_where(true)),
                         [](const auto& row) { return std::string(row.param.name); });
INSTANTIATE_TEST_SUITE_P(Timed, RunTable, ::testing::ValuesIn(rows_where(false)),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
