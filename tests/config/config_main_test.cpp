// Whole runs of the configuration program on the script console: one table of
// {files in the current directory, arguments, keys and mouse clicks} ->
// {every file afterwards byte for byte, exit status, standard error, screen given back}.
//
// Each run happens in-process in a fresh temporary directory, after every global of the
// program has been reset. Runs that need a file-size limit or an unprivileged user happen in
// a forked child, so the limit or the lost privileges never reach the test process.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"
#include "input/input.h"
#include "support/import_skips.h"
#include "support/pc_fixture.h"
#include "support/stderr_capture.h"
#include "support/whole_run.h"
#include "support/whole_run_test.h"
#include "windows/windows.h"

namespace {

using Bytes = std::string;  // file contents, any byte values

// ---------------------------------------------------------------------------------------------
// Sample files

Bytes block_of(uint8_t seed) {
    return whole_run::sample_block(seed, 3);
}

const Bytes BLOCK       = block_of(0x80);
const Bytes OTHER_BLOCK = block_of(0x11);  // a different block, as kept in VARO.CFG

Bytes with(Bytes b, size_t offset, const Bytes& part) {
    return b.replace(offset, part.size(), part);
}

// VARO.COM: 50 bytes of code, the block, then more code.
const Bytes CODE_HEAD(50, '\x90');
const Bytes CODE_TAIL = "\xB4\x09\xCD\x21\xC3 tail of the viewer";

Bytes com_file(const Bytes& block) {
    return CODE_HEAD + block + CODE_TAIL;
}

// ---------------------------------------------------------------------------------------------
// Input of a run: keys, typed text and mouse clicks

struct Click {
    int button;  // 0 left, 1 right
};

using Input = std::variant<uint16_t, const char*, Click>;

void queue(ScriptConsole& script, const std::vector<Input>& input) {
    for (const Input& i : input) {
        if (const auto* key = std::get_if<uint16_t>(&i)) {
            script.key(*key);
        } else if (const auto* text = std::get_if<const char*>(&i)) {
            script.text(*text);
        } else {
            script.mouse_click(std::get<Click>(i).button);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The table

struct File {
    std::string name;
    Bytes contents;
    mode_t mode      = 0644;
    std::string link = {};  // a symbolic link to this target instead of a file
};

enum class Jail : uint8_t {
    None,
    FileSizeLimit,  // RLIMIT_FSIZE of `fsize_limit` bytes, SIGXFSZ ignored
    Unprivileged,   // uid and gid 65534
};

struct RunCase {
    const char* name              = "";
    std::vector<File> files       = {};
    std::vector<const char*> args = {};
    std::vector<Input> input      = {};
    // Expected: every directory entry afterwards (a link shows as "-> target").
    std::map<std::string, Bytes> files_after = {};
    int status                               = 0;
    std::string err                          = {};
    bool screen_taken                        = true;  // false: stopped before the screen
    unsigned heap_fail                       = 0;     // heap_fail_at before the run
    uint8_t columns                          = 80;
    Jail jail                                = Jail::None;
    rlim_t fsize_limit                       = 0;
    mode_t dir_mode                          = 0777;  // of the run's directory
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

// The error lines, each with the hint line after it; <dir> stands for the run's directory.
const std::string BAD_OPTION =
    "get command line option: Invalid argument\n"
    "varocfg: the only option is /B (take the settings kept in VARO.CFG); varocfg --help tells "
    "more\n";

// `text` with every mention of the directory `dir` shown as <dir>.
std::string with_dir_marked(std::string text, const std::string& dir) {
    for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
        text.replace(at, dir.size(), "<dir>");
    }
    return text;
}

Bytes imported(const Bytes& com_block, const Bytes& cfg_block) {
    Bytes b = cfg_block;
    for (size_t i : IMPORT_SKIPPED) {
        b[i] = com_block[i];
    }
    return b;
}

std::vector<RunCase> run_cases() {
    const Bytes com      = com_file(BLOCK);
    const Bytes cfg_long = OTHER_BLOCK + Bytes(31, '\x55');
    // A block that needs the save's normalisations: NULs after the editor name, and a COM
    // port byte that is neither 2 nor 3.
    const Bytes raw_block =
        with(with(BLOCK, OFF_EDITOR_NAME, Bytes("EDIT\0\0\0\0", 8)), OFF_COM_PORT_HIGH, "\x07");
    const Bytes normalised   = with(BLOCK, OFF_COM_PORT_HIGH, "\x02");
    const Bytes bad_editor   = with(BLOCK, OFF_EDITOR_NAME, "ED\x01T    ");
    const Bytes fixed_editor = BLOCK;  // "EDIT    " after the bad byte is overtyped with I
    const Bytes import       = imported(BLOCK, OTHER_BLOCK);

    // clang-format off
    return {
        {.name = "CtrlEnterAtOnceWritesTheNormalisedBlockIntoBoth",
         .files = {{"VARO.COM", com_file(raw_block)}, {"VARO.CFG", OTHER_BLOCK}},
         .input = {KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com_file(normalised)}, {"VARO.CFG", normalised}},
         .status = 0},
        {.name = "EscAtOnceWritesNothingAndLeavesAnEmptyCfg",
         .files = {{"VARO.COM", com}},
         .input = {KEY_ESC},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", ""}},
         .status = 1},
        {.name = "MissingCfgIsCreatedWithExactlyTheBlock",
         .files = {{"VARO.COM", com}},
         .input = {KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", BLOCK}},
         .status = 0},
        {.name = "LongCfgKeepsEverythingAfterTheBlock",
         .files = {{"VARO.COM", com}, {"VARO.CFG", cfg_long}},
         .input = {KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", BLOCK + Bytes(31, '\x55')}},
         .status = 0},
        {.name = "LowerCaseNamesAreFoundAndNoUpperCaseCfgIsMade",
         .files = {{"varo.com", com}, {"Varo.Cfg", OTHER_BLOCK}},
         .input = {KEY_CTRL_ENTER},
         .files_after = {{"varo.com", com}, {"Varo.Cfg", BLOCK}},
         .status = 0},
        {.name = "OptionBTakesTheKeptFieldsOfTheCfg",
         .files = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .args = {"/B"},
         .input = {KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com_file(import)}, {"VARO.CFG", import}},
         .status = 0},
        {.name = "OptionBTwiceImportsOnce",
         .files = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .args = {"/b", "/b"},
         .input = {KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com_file(import)}, {"VARO.CFG", import}},
         .status = 0},
        {.name = "OptionBWithABadLetterImportsAndReportsTheLetter",
         .files = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .args = {"/bx"},
         .input = {KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com_file(import)}, {"VARO.CFG", import}},
         .status = 0,
         .err = BAD_OPTION},
        {.name = "ABadLetterEndsTheScanBeforeALaterB",
         .files = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .args = {"/x", "/b"},
         .input = {KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", BLOCK}},
         .status = 0,
         .err = BAD_OPTION},
        {.name = "OptionBWithoutCfgKeepsTheComBlock",
         .files = {{"VARO.COM", com}},
         .args = {"/B"},
         .input = {KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", BLOCK}},
         .status = 0},
        {.name = "MissingComIsReportedAndNoCfgIsMade",
         .files = {},
         .files_after = {},
         .status = 1,
         .err = "Error:: No such file or directory\n"
                "varocfg: no VARO.COM in <dir>: run varocfg in the directory that holds the viewer\n",
         .screen_taken = false},
        {.name = "ShortComIsRefusedBeforeTheCfgIsLookedAt",
         .files = {{"VARO.COM", com.substr(0, 138)}},
         .files_after = {{"VARO.COM", com.substr(0, 138)}},
         .status = 1,
         .err = "Error:: VARO.COM is too short to hold the settings\n"
                "varocfg: VARO.COM in <dir> is not the viewer (it holds under 139 bytes): run "
                "varocfg where the viewer's own VARO.COM is\n",
         .screen_taken = false},
        // The block at offset 0 of VARO.CFG would overwrite the viewer's first 89 bytes.
        {.name = "CfgThatIsTheComItselfIsRefused",
         .files = {{"VARO.COM", com}, {"VARO.CFG", "", 0644, "VARO.COM"}},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", "-> VARO.COM"}},
         .status = 1,
         .err = "Error:: VARO.CFG is the same file as VARO.COM\n"
                "varocfg: VARO.CFG in <dir> leads to VARO.COM itself: remove it (varocfg makes a "
                "new one), then run varocfg again\n",
         .screen_taken = false},
        {.name = "NoMemoryForTheScreenEndsSilentlyWith255",
         .files = {{"VARO.COM", com}},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", ""}},
         .status = 255,
         .heap_fail = 1},
        {.name = "NoMemoryForTheWindowEndsAsAnAbort",
         .files = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .status = 1,
         .heap_fail = 2},
        // One of the five fields cannot be made (no memory for the Editor's work copy): the
        // form runs with the other four, and a finish writes the Editor's own text back.
        {.name = "FieldThatCannotBeMadeKeepsItsTextAndTheOthersSave",
         .files = {{"VARO.COM", com}},
         .input = {"2", KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com_file(normalised)}, {"VARO.CFG", normalised}},
         .status = 0,
         .heap_fail = 6},
        {.name = "NarrowScreenEndsAsAnAbort",
         .files = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .status = 1,
         .columns = 40},
        {.name = "ComPortLetterLeavesABlankThatSavesAs2",
         .files = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .input = {KEY_TAB, "x", KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com_file(normalised)}, {"VARO.CFG", normalised}},
         .status = 0},
        {.name = "ModemInitTypedAfterTabHoldsXAnd29Blanks",
         .files = {{"VARO.COM", com}},
         .input = {KEY_TAB, KEY_TAB, "X", KEY_CTRL_ENTER},
         .files_after = {{"VARO.COM", com_file(with(BLOCK, OFF_MODEM_INIT, Bytes("X").append(29, ' ')))},
                         {"VARO.CFG", with(BLOCK, OFF_MODEM_INIT, Bytes("X").append(29, ' '))}},
         .status = 0},
        {.name = "EnterFiveTimesFinishesOnTheFifth",
         .files = {{"VARO.COM", com}},
         .input = {KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ENTER},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", BLOCK}},
         .status = 0},
        {.name = "EditorByteOutsidePrintableHoldsTheCursor",
         .files = {{"VARO.COM", com_file(bad_editor)}},
         .input = {KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_CTRL_ENTER, KEY_ESC},
         .files_after = {{"VARO.COM", com_file(bad_editor)}, {"VARO.CFG", ""}},
         .status = 1},
        {.name = "EditorCanBeLeftOnceTheBadByteIsReplaced",
         .files = {{"VARO.COM", com_file(bad_editor)}},
         .input = {KEY_ENTER, "I", KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ENTER},
         .files_after = {{"VARO.COM", com_file(fixed_editor)}, {"VARO.CFG", fixed_editor}},
         .status = 0},
        {.name = "EscAfterEditsWritesNothing",
         .files = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .input = {"VI", KEY_TAB, "1", KEY_TAB, "ATDT123", KEY_ESC},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .status = 1},
        {.name = "LeftButtonActsAsEnterAndFinishesOnTheFifth",
         .files = {{"VARO.COM", com}},
         .input = {Click{0}, Click{0}, Click{0}, Click{0}, Click{0}},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", BLOCK}},
         .status = 0},
        {.name = "RightButtonActsAsEsc",
         .files = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .input = {"VI", Click{1}},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .status = 1},
        // A device holds no settings: refused before the screen, nothing written.
        {.name = "CfgOnAFullDeviceIsRefusedBeforeAnythingIsWritten",
         .files = {{"VARO.COM", com}, {"VARO.CFG", "", 0644, "/dev/full"}},
         .input = {},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", "-> /dev/full"}},
         .status = 1,
         .err = "varocfg: VARO.CFG in <dir> is a character device, not a plain file, so it holds "
                "no settings: nothing was written; make it a plain file or remove it\n",
         .screen_taken = false},
        {.name = "FileSizeLimitRefusesComWholeAndStillWritesCfg",
         .files = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .input = {KEY_TAB, "2", KEY_CTRL_ENTER},  // byte 33, inside the limit
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", normalised}},
         .status = 1,
         .err = "Error: writing VARO.COM: File too large\n"
                "varocfg: the settings were kept in VARO.CFG; once VARO.COM can be written, run "
                "varocfg /B in <dir> to bring them into it\n",
         .jail = Jail::FileSizeLimit,
         .fsize_limit = 100},
        {.name = "ReadOnlyComIsReportedToAnUnprivilegedUser",
         .files = {{"VARO.COM", com, 0444}},
         .files_after = {{"VARO.COM", com}},
         .status = 1,
         .err = "Error:: Permission denied\n"
                "varocfg: VARO.COM in <dir> cannot be opened for reading and writing: its "
                "permissions must let you read and write it (chmod u+rw VARO.COM, or run varocfg "
                "as its owner)\n",
         .screen_taken = false,
         .jail = Jail::Unprivileged},
        {.name = "ReadOnlyCfgIsReportedToAnUnprivilegedUser",
         .files = {{"VARO.COM", com, 0666}, {"VARO.CFG", OTHER_BLOCK, 0444}},
         .files_after = {{"VARO.COM", com}, {"VARO.CFG", OTHER_BLOCK}},
         .status = 1,
         .err = "Error:: Permission denied\n"
                "varocfg: VARO.CFG in <dir> cannot be opened for reading and writing: the file's "
                "permissions must let you read and write it (chmod u+rw VARO.CFG)\n",
         .screen_taken = false,
         .jail = Jail::Unprivileged},
        {.name = "CfgThatCannotBeCreatedBlamesTheDirectory",
         .files = {{"VARO.COM", com, 0666}},
         .files_after = {{"VARO.COM", com}},
         .status = 1,
         .err = "Error:: Permission denied\n"
                "varocfg: VARO.CFG cannot be created in <dir>: the directory's permissions must "
                "let you create files there, or create an empty VARO.CFG that you may write\n",
         .screen_taken = false,
         .jail = Jail::Unprivileged,
         .dir_mode = 0555},
    };
    // clang-format on
}

// The refusals of a file the user may not write, or a VARO.CFG that may not be created, again
// for --set and for --set -n: the same lines and status, nothing written or made.
std::vector<RunCase> permission_cases() {
    static std::deque<std::string> names;  // the rows keep pointers into these
    std::vector<RunCase> rows;
    for (const RunCase& c : run_cases()) {
        if (c.jail != Jail::Unprivileged) {
            continue;
        }
        for (const bool dry_run : {false, true}) {
            RunCase row = c;
            names.push_back(std::string(dry_run ? "DryRun" : "Set") + c.name);
            row.name = names.back().c_str();
            row.args = dry_run ? std::vector<const char*>{"--set", "-n", "editor=VI"}
                               : std::vector<const char*>{"--set", "editor=VI"};
            rows.push_back(row);
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// The harness

// What the user's screen held before the program ran: a pattern in every cell, so that
// any cell not given back shows.
void fill_entry_screen(uint8_t columns) {
    pc.bios_data[0x4A] = columns;
    for (int i = 0; i < columns * 25; i++) {
        uint8_t cell[2] = {static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(0x20 + i % 7)};
        video_write_block(cell, 0xB800, static_cast<uint16_t>(2 * i), 2);
    }
    pc.cursor_row   = 22;
    pc.cursor_col   = 7;
    pc.cursor_start = 6;
    pc.cursor_end   = 7;
}

std::vector<uint8_t> screen_bytes(uint8_t columns) {
    std::vector<uint8_t> bytes(static_cast<size_t>(columns) * 25 * 2);
    video_read_block(0xB800, 0, bytes.data(), bytes.size());
    return bytes;
}

void write_file(const File& f) {
    if (!f.link.empty()) {
        ASSERT_EQ(symlink(f.link.c_str(), f.name.c_str()), 0) << f.name;
        return;
    }
    int fd = open(f.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << f.name;
    ASSERT_EQ(write(fd, f.contents.data(), f.contents.size()),
              static_cast<ssize_t>(f.contents.size()));
    close(fd);
    chmod(f.name.c_str(), f.mode);
}

std::map<std::string, Bytes> read_dir() {
    std::map<std::string, Bytes> out;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            out[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
            continue;
        }
        Bytes contents;
        if (FILE* f = std::fopen(name.c_str(), "rb")) {
            char buf[512];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
                contents.append(buf, n);
            }
            std::fclose(f);
        }
        out[name] = contents;
    }
    return out;
}

using whole_run::SCRIPT_USED_UP;

// config_main with the script in place; the status, or 255 through DOS function 0x4C, or
// SCRIPT_USED_UP when the program waited for more input than the row gives.
int run_config_main(const std::vector<const char*>& args) {
    return whole_run::run_program(std::vector<std::string>(args.begin(), args.end()));
}

// Drops to uid/gid 65534 when running as root; false when that is not possible.
bool drop_privileges() {
    if (geteuid() != 0) {
        return true;
    }
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

constexpr int JAIL_FAILED = 99;

// The run in a forked child under the row's limit or user; the child's exit status.
int run_in_child(const RunCase& c) {
    // The child's standard error reaches the capture through a pipe: a file-size limit would
    // cut a file short, but never a pipe.
    int err_pipe[2];
    if (pipe(err_pipe) != 0) {
        return JAIL_FAILED;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(err_pipe[0]);
        dup2(err_pipe[1], 2);
        if (c.jail == Jail::FileSizeLimit) {
            rlimit limit{c.fsize_limit, c.fsize_limit};
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(JAIL_FAILED);
            }
        } else if (!drop_privileges()) {
            _exit(JAIL_FAILED);
        }
        int status = run_config_main(c.args);
        std::fflush(nullptr);
        _exit(status & 0xFF);
    }
    close(err_pipe[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) {
        std::fwrite(buf, 1, static_cast<size_t>(n), stderr);
    }
    close(err_pipe[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

class ConfigRunTest : public WholeRunTest, public ::testing::WithParamInterface<RunCase> {
   protected:
    void SetUp() override {
        start("run", true);
        // Open to every user, so that an unprivileged run meets only the files' own modes.
        chmod(dir_.c_str(), 0777);
    }
};

TEST_P(ConfigRunTest, Run) {
    const RunCase& c = GetParam();
    for (const File& f : c.files) {
        write_file(f);
    }
    chmod(dir_.c_str(), c.dir_mode);
    fill_entry_screen(c.columns);
    const std::vector<uint8_t> entry_screen = screen_bytes(c.columns);
    queue(script, c.input);
    heap_fail_at(c.heap_fail);
    const unsigned live_before = heap_live_blocks();

    StderrCapture capture;
    int status      = c.jail == Jail::None ? run_config_main(c.args) : run_in_child(c);
    std::string err = with_dir_marked(capture.finish(), std::filesystem::canonical(dir_).string());
    chmod(dir_.c_str(), 0777);
    if (status == JAIL_FAILED) {
        GTEST_SKIP() << "cannot set up the child's limit or user";
    }

    EXPECT_NE(status, SCRIPT_USED_UP) << "the program waited for more input than the row gives";
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(read_dir(), c.files_after);
    if (c.jail != Jail::None) {
        return;  // the child's screen and heap are its own
    }
    EXPECT_TRUE(script.used_up()) << "the run ended before the last key was read";
    EXPECT_EQ(pc.console_started, c.screen_taken);

    // The screen is given back cell for cell, with the cursor where it was and visible.
    EXPECT_TRUE(screen_bytes(c.columns) == entry_screen) << "the screen was not given back";
    EXPECT_EQ(pc.cursor_row, 22);
    EXPECT_EQ(pc.cursor_col, 7);
    EXPECT_EQ(pc.cursor_start & 0x30, 0) << "cursor hidden";

    // Nothing is left on the heap but the window, which is never closed.
    window_state_reset();
    EXPECT_EQ(heap_live_blocks(), live_before);
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigRunTest, ::testing::ValuesIn(run_cases()),
                         [](const auto& row) { return std::string(row.param.name); });
INSTANTIATE_TEST_SUITE_P(Permissions, ConfigRunTest, ::testing::ValuesIn(permission_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

// --help and --version as the first word: the text on standard output, status 0, no file
// opened or made, the screen never taken; later words change nothing.
class HelpTest : public WholeRunTest {
   protected:
    void SetUp() override {
        start("help", true);
    }

    // The run's standard output.
    std::string run_capturing_stdout(const std::vector<const char*>& args, int& status) {
        std::fflush(stdout);
        FILE* out = std::tmpfile();
        int saved = dup(1);
        dup2(fileno(out), 1);
        status = run_config_main(args);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        std::string text;
        std::rewind(out);
        for (int c; (c = std::fgetc(out)) != EOF;) {
            text += static_cast<char>(c);
        }
        std::fclose(out);
        return text;
    }
};

TEST_F(HelpTest, HelpTellsUsageKeysFilesAndStatusesAndTouchesNothing) {
    write_file({"VARO.COM", com_file(BLOCK)});
    int status       = -1;
    std::string text = run_capturing_stdout({"--help", "/B"}, status);
    EXPECT_EQ(status, 0);
    for (const char* part :
         {"Usage: varocfg [/B]", "/B", "Ctrl-Enter", "Ctrl-J", "Enter on the last field", "Esc",
          "VARO.COM", "VARO.CFG", "Exit status", "--version", "--get", "--set", "-C DIR",
          "--dry-run", "modem-disconnect"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " missing from:\n" << text;
    }
    EXPECT_FALSE(pc.console_started);
    EXPECT_EQ(read_dir(), (std::map<std::string, Bytes>{{"VARO.COM", com_file(BLOCK)}}));
}

TEST_F(HelpTest, VersionNamesTheProgramAndOpensNoFile) {
    int status = -1;
    EXPECT_EQ(run_capturing_stdout({"--version"}, status), "varocfg " VAROCFG_TEST_VERSION "\n");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(pc.console_started);
    EXPECT_TRUE(read_dir().empty());
}

// Standard output that takes nothing (a full device): status 1, and a line that says so, not
// a silent failure.
TEST_F(HelpTest, TextThatCannotBeWrittenIsReported) {
    const std::pair<const char*, const char*> words[] = {{"--help", "help"},
                                                         {"--version", "version"}};
    for (const auto& [word, what] : words) {
        std::fflush(stdout);
        int full  = open("/dev/full", O_WRONLY | O_CLOEXEC);
        int saved = dup(1);
        ASSERT_GE(full, 0);
        dup2(full, 1);
        close(full);
        StderrCapture err;
        int status = run_config_main({word});
        std::fflush(stdout);
        std::clearerr(stdout);
        dup2(saved, 1);
        close(saved);
        EXPECT_EQ(err.finish(),
                  std::string("varocfg: writing the ") + what + ": No space left on device\n");
        EXPECT_EQ(status, 1) << word;
    }
    EXPECT_TRUE(read_dir().empty());
}

// Only the first word: later, --help is an ordinary word that ends the options.
TEST_F(HelpTest, HelpAfterTheFirstWordIsAnOrdinaryWord) {
    int status = -1;
    EXPECT_EQ(run_capturing_stdout({"/B", "--help"}, status), "");
    EXPECT_EQ(status, 1);  // no VARO.COM here
}

// -C DIR as the first two words: the run works in DIR as if started there, the form, --get
// and --set alike, and nothing is made where it was started. A DIR that cannot be entered,
// and -C anywhere else, give one line and status 1 before any file is opened.
TEST_F(HelpTest, DirectoryOptionRunsInTheDirectory) {
    std::filesystem::create_directory("copy");
    write_file({"copy/VARO.COM", com_file(BLOCK)});
    write_file({"a-file", "not a directory"});
    std::filesystem::create_directory("locked");
    chmod("locked", 0);
    chmod(dir_.c_str(), 0777);

    struct Row {
        std::vector<const char*> args;
        int status;
        std::string out;
        std::string err;
        bool unprivileged = false;  // in a child without root's right to enter any directory
    };

    // clang-format off
    const Row rows[] = {
        {{"-C", "copy", "--get", "editor"}, 0, "EDIT    \n", ""},
        {{"-C", "copy", "--set", "-n", "editor=VI"}, 0,
         "would write VARO.COM\nwould create VARO.CFG\neditor=VI      \n", ""},
        {{"-C", "missing", "--get"}, 1, "",
         "varocfg: cannot work in missing (-C): No such file or directory\n"},
        {{"-C", "a-file", "--get"}, 1, "", "varocfg: cannot work in a-file (-C): Not a directory\n"},
        {{"-C", "locked", "--get"}, 1, "", "varocfg: cannot work in locked (-C): Permission denied\n",
         true},
        {{"/B", "-C", "copy"}, 1, "", "varocfg: -C DIR is taken only as the first two words\n"},
        {{"--get", "-C", "copy"}, 1, "", "varocfg: -C DIR is taken only as the first two words\n"},
        {{"-C"}, 1, "", "varocfg: -C needs a directory: -C DIR\n"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.size() > 1 ? row.args[0] + std::string(" ") + row.args[1] : "-C");
        int status = -1;
        StderrCapture err;
        std::string out;
        if (row.unprivileged) {
            std::fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) {
                _exit(drop_privileges() ? run_config_main(row.args) : JAIL_FAILED);
            }
            int wstatus = 0;
            waitpid(pid, &wstatus, 0);
            status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        } else {
            out = run_capturing_stdout(row.args, status);
        }
        std::filesystem::current_path(dir_);
        EXPECT_EQ(out, row.out);
        EXPECT_EQ(err.finish(), row.err);
        EXPECT_EQ(status, row.status);
    }
    // Nothing was made in the directory the runs started in, nor a VARO.CFG in DIR.
    EXPECT_FALSE(std::filesystem::exists("VARO.CFG"));
    EXPECT_FALSE(std::filesystem::exists("copy/VARO.CFG"));
}

// The form in DIR: saved into DIR's files; a relative VAROCFG_TRACE names a file of the
// directory the program was started in.
TEST_F(HelpTest, DirectoryOptionShowsTheFormOnDirsFiles) {
    std::filesystem::create_directory("copy");
    write_file({"copy/VARO.COM", com_file(BLOCK)});
    setenv("VAROCFG_TRACE", "trace.txt", 1);
    script.text("VI");
    script.key(KEY_CTRL_ENTER);
    const std::string start = std::filesystem::canonical(dir_).string();
    EXPECT_EQ(run_config_main({"-C", "copy"}), 0);
    const char* trace = std::getenv("VAROCFG_TRACE");
    EXPECT_EQ(std::string(trace != nullptr ? trace : ""), start + "/trace.txt");
    unsetenv("VAROCFG_TRACE");
    std::filesystem::current_path(dir_);
    EXPECT_TRUE(pc.console_started);
    const Bytes saved = with(BLOCK, OFF_EDITOR_NAME, "VI      ");
    EXPECT_EQ(read_dir(), (std::map<std::string, Bytes>{{"copy", ""}}));
    std::string com;
    std::string cfg;
    EXPECT_TRUE(whole_run::read_file("copy/VARO.COM", com));
    EXPECT_TRUE(whole_run::read_file("copy/VARO.CFG", cfg));
    EXPECT_EQ(com, com_file(saved));
    EXPECT_EQ(cfg, saved);
}
