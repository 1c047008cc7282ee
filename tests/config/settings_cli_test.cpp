// Whole runs of --get and --set: one table of
//   {files in the current directory, arguments, what another program does}
//   -> {standard output, every file afterwards byte for byte, exit status, standard error},
// each run in-process in a fresh directory with every global reset, and the screen never
// taken. Then the round trip: every line --get prints, fed back to --set, leaves both files
// holding the block a save without edits writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/file_ops.h"
#include "support/escaped.h"
#include "support/import_skips.h"
#include "support/stderr_capture.h"
#include "support/whole_run.h"
#include "support/whole_run_test.h"

namespace {

using Bytes = std::string;

// `b` is a copy, so the caller's block stays as it was. As many bytes are taken out as put in, so
// the length is kept while offset + part.size() lies within the string: with(CFG_BLOCK, 0, "\x55")
// changes byte 0 alone. An offset beyond the end makes replace throw std::out_of_range. A part
// written as a plain literal ends at its first NUL, so one that holds NULs must be a Bytes with
// its length given, as the Editor text of `raw` below is.
Bytes with(Bytes b, size_t offset, const Bytes& part) {
    return b.replace(offset, part.size(), part);
}

// Must stand before COM, which is built from it: constants of one source file are initialised in
// the order they are defined. Its port byte is 3, which is why GET_ALL shows com-port=1.
const Bytes BLOCK = whole_run::sample_block(0x80, 3);
// What an older copy keeps in VARO.CFG: other colours and opaque bytes, other texts, COM2.
const Bytes CFG_BLOCK =
    with(with(with(whole_run::sample_block(0x11, 3), OFF_EDITOR_NAME, "VI      "),
              OFF_COM_PORT_HIGH, "\x02"),
         OFF_ENV_VAR_NAME, "TEMP");

// Puts the block at offset 50, where the hooks further down write and where the round trip cuts it
// out again. With a block of 89 bytes the settings end at 50 + 89 = 139, so COM.substr(0, 138) is
// the longest file that is still too short. The bytes before and after the block are there so that
// a write that strays outside it shows up in the comparison.
Bytes com_file(const Bytes& block) {
    return Bytes(50, '\x90') + block + "\xB4\x09\xCD\x21\xC3 tail of the viewer";
}

// The file most rows start from. Rows that save the unedited BLOCK expect these same bytes again,
// since a save replaces the block and nothing around it.
const Bytes COM = com_file(BLOCK);

// The block after --set stored `text` into the field at `offset` (already at its width).
Bytes set(const Bytes& block, size_t offset, const Bytes& text) {
    // No padding happens here. BLOCK's Editor is "EDIT    ", so passing a bare "VI" would replace
    // two bytes and leave "VIIT    ", while a save gives "VI      ". The rows therefore write the
    // blanks out, or add them with Bytes(n, ' ').
    return with(block, offset, text);
}

// What /B should leave in the block: VARO.CFG's bytes, except that those at the IMPORT_SKIPPED
// offsets stay as VARO.COM has them. It starts from the whole of `cfg_block`, so that must be a
// full block and no longer than one: for a VARO.CFG with a tail, the row passes the block alone
// and adds the tail to the expected file itself.
Bytes imported(const Bytes& com_block, const Bytes& cfg_block) {
    Bytes b = cfg_block;
    for (size_t i : IMPORT_SKIPPED) {
        // The skipped offsets are put back from VARO.COM last, over the copy of VARO.CFG's block.
        // The port byte is not among them: `--get /B` on CFG_BLOCK shows its port 2, not BLOCK's
        // port 1.
        b[i] = com_block[i];
    }
    return b;
}

// Values are expected at their stored width, trailing blanks included: 8 for the Editor, 30 for
// Modem Init ("ATZ" and 27 blanks), 9 for Modem Disconnect and 4 for the Environment Variable. The
// port is the exception, shown as the digit 1 for a stored byte of 3.
const Bytes GET_ALL =
    "editor=EDIT    \n"
    "com-port=1\n"
    "modem-init=ATZ                           \n"
    "modem-disconnect=+++ATH0  \n"
    "env-var=VARO\n";

// Ends a refused value's line. The newline is part of it, so the lines of several refused values
// can be joined with + in the order they are printed.
const char* const NOTHING_WRITTEN = "; nothing was written\n";
const char* const NAMES           = "editor, com-port, modem-init, modem-disconnect and env-var";

// The refusal line of a value.
std::string refused(const char* name, const char* value, const char* why, const char* label,
                    const char* accepts) {
    // `value` is the text as the message shows it, not the argument's raw bytes: for "caf\xC3\xA9"
    // the row passes "caf\\xc3\\xa9", and a tab in the argument appears as \x09. The leading
    // std::string makes the whole chain a string concatenation, as two const char* cannot be
    // added.
    return std::string("varocfg: ") + name + "=\"" + value + "\" is refused (" + why + "): the " +
           label + " field takes " + accepts + NOTHING_WRITTEN;
}

// The limits in these texts count characters after escapes are decoded, not as typed. In
// `\xff+++ATH0\xff\xff` there are 1 + 7 + 2 = 10 characters, one more than Modem Disconnect takes,
// though the argument itself is 19 long.
const char* const PRINTABLE8 = "up to 8 printable ASCII characters (blank to ~)";
const char* const PRINTABLE4 = "up to 4 printable ASCII characters (blank to ~)";
const char* const COM_PORTS  = "1 or 2 (empty or a blank: port 2)";
const char* const ANY30      = "up to 30 bytes, any but \\x00";
const char* const ANY9       = "up to 9 bytes, any but \\x00";

// The same two lines whichever verb is refused and whichever kind of lock stands in its way: --get
// beside an exclusive lock, --set beside an exclusive or a shared one.
const std::string BUSY_COM =
    "Error:: another varocfg has VARO.COM open\n"
    "varocfg: VARO.COM in <dir> is being edited: finish or leave the other varocfg first, then "
    "run varocfg again\n";

// What another program does: holds a lock, or changes a file between the run's read and its
// write (through the file seam, just before the save looks at that file).
enum class Other : uint8_t {
    None,
    // Keeps out both --get and --set, since an exclusive lock is compatible with no other.
    HoldsComLock,        // exclusive, as a form or a --set
    // A --get goes on beside it, as two shared locks can be held together; a --set, which needs
    // the exclusive lock, is refused.
    HoldsComSharedLock,  // as another --get
    // VARO.COM is free here, so the run gets past it and is refused at VARO.CFG, with a line that
    // names that file.
    HoldsCfgLock,
    // Made by changing_stat at file offset 50, where com_file puts the block. The save then leaves
    // VARO.COM as it found it and keeps the settings in VARO.CFG.
    ChangesComBlock,  // byte 0 of VARO.COM's block
    // Made by changing_stat at file offset 0, since VARO.CFG begins with the block. Here VARO.COM
    // gets the settings and VARO.CFG keeps the foreign byte.
    ChangesCfgBlock,  // byte 0 of VARO.CFG
    // Writes "EDIT" into the Editor field of VARO.COM between --set's look at the texts and
    // its locked read (as the first exclusive lock is taken).
    ChangesComEditorBeforeTheLock,
};

// One entry put in the directory before the run. When `link` is not empty it wins and `contents`
// is ignored, which is why the rows with a link give "" there. The target may be a directory
// ("."), a device ("/dev/full") or another entry of the same row ("VARO.COM").
struct File {
    std::string name;
    Bytes contents;
    std::string link = {};  // a symbolic link to this target instead of a file
};

// One row: what the run finds, what it is asked, and what it must leave. A row names only what
// differs from the defaults, so a row without `.err`, `.out` or `.status` expects silence and
// status 0. Designated initialisers must follow the order of the members, so a new member has to
// go where rows can still name it in order. `name` and `args` are bare pointers: the row does not
// own their text, which must outlive it.
struct CliCase {
    const char* name              = "";
    std::vector<File> files       = {};
    std::vector<const char*> args = {};
    Other other                   = Other::None;
    // Expected.
    Bytes out                                = {};
    // The whole directory, not just the files of interest: the count is compared too, so a file
    // made without being listed here fails the row. A symbolic link is written as "-> " and its
    // target.
    std::map<std::string, Bytes> files_after = {};
    int status                               = 0;
    std::string err                          = {};
    // Writes and flushes through the file seam: -1 not counted.
    int writes = -1;
    // Looked at only when `writes` is 0 or more, so a row that counts flushes has to give both
    // numbers.
    int syncs  = -1;
};

// googletest finds this by the argument's type and uses it wherever it prints a row; without it,
// it would dump the bytes of the struct.
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds the table afresh on every call, once for the rows themselves and once for
// dry_run_cases(), which picks the refusals out of it. The names become test names, so they must
// be unique and hold only letters, digits and underscores. The two blocks built first belong
// together: the Editor text of `raw` ends at its NUL, so a save stores "A", a backslash, DEL and
// five blanks, and the "B" behind the NUL is gone; the port byte 7 counts as port 2 and is stored
// as 2.
std::vector<CliCase> cli_cases() {
    // A block whose texts need escaping and end early: a backslash, DEL and NULs in the
    // Editor, bytes 0xFF and ESC in Modem Init, and a port byte that is neither 2 nor 3.
    const Bytes raw =
        with(with(with(BLOCK, OFF_EDITOR_NAME, Bytes("A\\\x7F\0B\0\0\0", 8)), OFF_MODEM_INIT,
                  "\xFF\x1B"
                  "AT"),
             OFF_COM_PORT_HIGH, "\x07");
    // What a save without edits writes for it.
    const Bytes raw_saved =
        with(with(raw, OFF_EDITOR_NAME, "A\\\x7F     "), OFF_COM_PORT_HIGH, "\x02");
    // BLOCK after `editor=VI`. A save puts the same block into both files, so rows use it bare for
    // VARO.CFG and inside com_file() for VARO.COM.
    const Bytes com_saved = set(BLOCK, OFF_EDITOR_NAME, "VI      ");
    // The block /B produces from the two samples: the Editor "VI", port 2 and "TEMP" come from
    // CFG_BLOCK, the skipped bytes from BLOCK.
    const Bytes import    = imported(BLOCK, CFG_BLOCK);

    // clang-format off
    return {
        // --get
        {.name = "GetPrintsTheFiveInTheFormsOrderAndCreatesNothing",
         .files = {{"VARO.COM", COM}}, .args = {"--get"},
         .out = GET_ALL, .files_after = {{"VARO.COM", COM}}},
        {.name = "GetOneNamePrintsItsValueAlone",
         .files = {{"VARO.COM", COM}}, .args = {"--get", "modem-disconnect"},
         .out = "+++ATH0  \n", .files_after = {{"VARO.COM", COM}}},
        {.name = "GetEscapesBytesAndEndsATextAtItsNul",
         .files = {{"VARO.COM", com_file(raw)}}, .args = {"--get"},
         .out = "editor=A\\\\\\x7f     \ncom-port=2\nmodem-init=\\xff\\x1bAT" + Bytes(26, ' ') +
                "\nmodem-disconnect=+++ATH0  \nenv-var=VARO\n",
         .files_after = {{"VARO.COM", com_file(raw)}}},
        {.name = "GetWithBShowsTheKeptSettingsOfTheCfg",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}, .args = {"--get", "/B"},
         .out = "editor=VI      \ncom-port=2\nmodem-init=ATZ" + Bytes(27, ' ') +
                "\nmodem-disconnect=+++ATH0  \nenv-var=TEMP\n",
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}},
        {.name = "GetWithBAndNoCfgShowsTheComAndCreatesNothing",
         .files = {{"VARO.COM", COM}}, .args = {"--get", "/b", "env-var"},
         .out = "VARO\n", .files_after = {{"VARO.COM", COM}}},
        {.name = "GetFindsALowerCaseCom",
         .files = {{"varo.com", COM}}, .args = {"--get", "com-port"},
         .out = "1\n", .files_after = {{"varo.com", COM}}},
        {.name = "GetUnknownNameIsAUsageError",
         .files = {{"VARO.COM", COM}}, .args = {"--get", "colour"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = std::string("varocfg: no setting is named \"colour\"; the names are ") + NAMES +
                "\n"},
        {.name = "GetTwoNamesIsAUsageError",
         .files = {{"VARO.COM", COM}}, .args = {"--get", "editor", "env-var"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = "varocfg: --get shows all settings or one: give at most one NAME\n"},
        {.name = "GetMissingCom",
         .args = {"--get"}, .status = 1,
         .err = "Error:: No such file or directory\n"
                "varocfg: no VARO.COM in <dir>: run varocfg in the directory that holds the viewer\n"},
        {.name = "GetWithBRefusesACfgThatIsADirectory",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", "", "."}}, .args = {"--get", "/B"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", "-> ."}}, .status = 1,
         .err = "Error:: Is a directory\n"
                "varocfg: VARO.CFG in <dir> is a directory: move it away, then run varocfg again\n"},
        {.name = "GetTooShortCom",
         .files = {{"VARO.COM", COM.substr(0, 138)}}, .args = {"--get"},
         .files_after = {{"VARO.COM", COM.substr(0, 138)}}, .status = 1,
         .err = "Error:: VARO.COM is too short to hold the settings\n"
                "varocfg: VARO.COM in <dir> is not the viewer (it holds under 139 bytes): run "
                "varocfg where the viewer's own VARO.COM is\n"},
        {.name = "GetBesideAFormOrSetIsRefusedAsBusy",
         .files = {{"VARO.COM", COM}}, .args = {"--get"}, .other = Other::HoldsComLock,
         .files_after = {{"VARO.COM", COM}}, .status = 1, .err = BUSY_COM},
        {.name = "GetBesideAnotherGetGoesOn",
         .files = {{"VARO.COM", COM}}, .args = {"--get", "editor"},
         .other = Other::HoldsComSharedLock,
         .out = "EDIT    \n", .files_after = {{"VARO.COM", COM}}},

        // --set: each field good, too long, a refused character, an escape.
        {.name = "SetEditor",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor=VI"},
         .files_after = {{"VARO.COM", com_file(com_saved)}, {"VARO.CFG", com_saved}}},
        {.name = "SetEditorTooLong",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor=ABCDEFGHI"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("editor", "ABCDEFGHI", "too long: 9 characters", "Editor", PRINTABLE8)},
        {.name = "SetEditorRefusesAByteBeyondAscii",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor=caf\xC3\xA9"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("editor", "caf\\xc3\\xa9", "\\xc3 at character 4", "Editor",
                        PRINTABLE8)},
        {.name = "SetEditorEscapes",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor=\\x41\\\\b"},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_EDITOR_NAME, "A\\b     "))},
                         {"VARO.CFG", set(BLOCK, OFF_EDITOR_NAME, "A\\b     ")}}},
        {.name = "SetEditorBadEscape",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor=a\\x4"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("editor", "a\\x4", "a backslash begins only \\\\ or \\xNN", "Editor",
                        PRINTABLE8)},
        {.name = "SetModemInit",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "modem-init=ATDT 555-1234"},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_MODEM_INIT, "ATDT 555-1234" + Bytes(17, ' ')))},
                         {"VARO.CFG", set(BLOCK, OFF_MODEM_INIT, "ATDT 555-1234" + Bytes(17, ' '))}}},
        {.name = "SetModemInitTooLong",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "modem-init=ATZATZATZATZATZATZATZATZATZATZA"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("modem-init", "ATZATZATZATZATZATZATZATZATZATZA", "too long: 31 characters",
                        "Modem Init", ANY30)},
        {.name = "SetModemInitRefusesNul",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "modem-init=AT\\x00Z"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("modem-init", "AT\\x00Z", "\\x00 at character 3", "Modem Init", ANY30)},
        {.name = "SetModemInitTakesAnyOtherByteEscaped",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "modem-init=\\x1b\\xFF\\x01\\x7f"},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_MODEM_INIT, "\x1B\xFF\x01\x7F" + Bytes(26, ' ')))},
                         {"VARO.CFG", set(BLOCK, OFF_MODEM_INIT, "\x1B\xFF\x01\x7F" + Bytes(26, ' '))}}},
        {.name = "SetModemDisconnect",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "modem-disconnect=~~~+++"},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_MODEM_DISCONNECT, "~~~+++   "))},
                         {"VARO.CFG", set(BLOCK, OFF_MODEM_DISCONNECT, "~~~+++   ")}}},
        {.name = "SetModemDisconnectTooLong",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "modem-disconnect=\\xff+++ATH0\\xff\\xff"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("modem-disconnect", "\\xff+++ATH0\\xff\\xff", "too long: 10 characters",
                        "Modem Disconnect", ANY9)},
        {.name = "SetModemDisconnectRefusesNul",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "modem-disconnect=\\x00"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("modem-disconnect", "\\x00", "\\x00 at character 1", "Modem Disconnect",
                        ANY9)},
        {.name = "SetModemDisconnectEscapes",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "modem-disconnect=\\\\\\x0d"},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_MODEM_DISCONNECT, "\\\r       "))},
                         {"VARO.CFG", set(BLOCK, OFF_MODEM_DISCONNECT, "\\\r       ")}}},
        {.name = "SetEnvVar",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "env-var=TMP"},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_ENV_VAR_NAME, "TMP "))},
                         {"VARO.CFG", set(BLOCK, OFF_ENV_VAR_NAME, "TMP ")}}},
        {.name = "SetEnvVarTooLong",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "env-var=PATHS"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("env-var", "PATHS", "too long: 5 characters", "Environment Variable",
                        PRINTABLE4)},
        {.name = "SetEnvVarRefusesAControlByte",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "env-var=A\tB"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("env-var", "A\\x09B", "\\x09 at character 2", "Environment Variable",
                        PRINTABLE4)},
        {.name = "SetEnvVarEscapeOfAPrintable",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "env-var=\\x56\\x41"},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_ENV_VAR_NAME, "VA  "))},
                         {"VARO.CFG", set(BLOCK, OFF_ENV_VAR_NAME, "VA  ")}}},
        // A byte no key can type, stored in a field that takes printable ASCII: given back
        // unchanged it is taken (as the form keeps a field left alone), changed it is refused.
        {.name = "SetEditorGivenBackWithItsStoredControlByte",
         .files = {{"VARO.COM", com_file(set(BLOCK, OFF_EDITOR_NAME, "E\x01IT    "))}},
         .args = {"--set", "editor=E\\x01IT", "com-port=2"},
         .files_after = {{"VARO.COM", com_file(set(set(BLOCK, OFF_EDITOR_NAME, "E\x01IT    "), OFF_COM_PORT_HIGH, "\x02"))},
                         {"VARO.CFG", set(set(BLOCK, OFF_EDITOR_NAME, "E\x01IT    "), OFF_COM_PORT_HIGH, "\x02")}}},
        {.name = "SetEditorChangedAroundItsStoredControlByteIsRefused",
         .files = {{"VARO.COM", com_file(set(BLOCK, OFF_EDITOR_NAME, "E\x01IT    "))}},
         .args = {"--set", "editor=X\\x01IT"},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_EDITOR_NAME, "E\x01IT    "))}},
         .status = 1,
         .err = refused("editor", "X\\x01IT", "\\x01 at character 2", "Editor", PRINTABLE8)},
        // A value refused outright is refused even where the field's text is where it
        // begins: "E\x01IT    X" is one character too long for "E\x01IT    ". The Environment
        // Variable given back with its stored control byte makes --set look at the texts.
        {.name = "SetOutrightRefusalBeginningWithTheFieldsTextIsRefused",
         .files = {{"VARO.COM", com_file(set(set(BLOCK, OFF_EDITOR_NAME, "E\x01IT    "),
                                             OFF_ENV_VAR_NAME, "V\x01RO"))}},
         .args = {"--set", "editor=E\\x01IT    X", "env-var=V\\x01RO"},
         .files_after = {{"VARO.COM", com_file(set(set(BLOCK, OFF_EDITOR_NAME, "E\x01IT    "),
                                                   OFF_ENV_VAR_NAME, "V\x01RO"))}},
         .status = 1,
         .err = refused("editor", "E\\x01IT    X", "too long: 9 characters", "Editor",
                        PRINTABLE8)},
        // The look found the stored byte, but under the lock the field holds other text: the
        // value is checked again against what is read there, and refused.
        {.name = "SetRefusalCheckedAgainUnderTheLock",
         .files = {{"VARO.COM", com_file(set(BLOCK, OFF_EDITOR_NAME, "E\x01IT    "))}},
         .args = {"--set", "editor=E\\x01IT"},
         .other = Other::ChangesComEditorBeforeTheLock,
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", ""}},
         .status = 1,
         .err = refused("editor", "E\\x01IT", "\\x01 at character 2", "Editor", PRINTABLE8)},
        {.name = "SetEmptyEditorIsAllBlanks",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor="},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_EDITOR_NAME, "        "))},
                         {"VARO.CFG", set(BLOCK, OFF_EDITOR_NAME, "        ")}}},

        // The COM port: 1, 2, empty or a blank (port 2), an escape, anything else.
        {.name = "SetComPort1Stores3",
         .files = {{"VARO.COM", com_file(set(BLOCK, OFF_COM_PORT_HIGH, "\x02"))}},
         .args = {"--set", "com-port=1"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", BLOCK}}},
        {.name = "SetComPort2Stores2",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "com-port=2"},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_COM_PORT_HIGH, "\x02"))},
                         {"VARO.CFG", set(BLOCK, OFF_COM_PORT_HIGH, "\x02")}}},
        {.name = "SetComPortEmptyStores2",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "com-port="},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_COM_PORT_HIGH, "\x02"))},
                         {"VARO.CFG", set(BLOCK, OFF_COM_PORT_HIGH, "\x02")}}},
        {.name = "SetComPortBlankStores2",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "com-port= "},
         .files_after = {{"VARO.COM", com_file(set(BLOCK, OFF_COM_PORT_HIGH, "\x02"))},
                         {"VARO.CFG", set(BLOCK, OFF_COM_PORT_HIGH, "\x02")}}},
        {.name = "SetComPortEscaped1",
         .files = {{"VARO.COM", com_file(set(BLOCK, OFF_COM_PORT_HIGH, "\x02"))}},
         .args = {"--set", "com-port=\\x31"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", BLOCK}}},
        {.name = "SetComPort3IsRefused",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "com-port=3"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("com-port", "3", "3 at character 1", "COM Port", COM_PORTS)},
        {.name = "SetComPortCom1IsRefused",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "com-port=COM1"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = refused("com-port", "COM1", "too long: 4 characters", "COM Port", COM_PORTS)},

        // Several pairs; every refused value is named, and one refuses them all.
        {.name = "SetSeveralPairs",
         .files = {{"VARO.COM", COM}},
         .args = {"--set", "env-var=TEMP", "editor=VI", "com-port=2", "modem-init=AT&F"},
         .files_after = {{"VARO.COM", com_file(set(set(set(set(BLOCK, OFF_ENV_VAR_NAME, "TEMP"),
             OFF_EDITOR_NAME, "VI      "), OFF_COM_PORT_HIGH, "\x02"), OFF_MODEM_INIT, "AT&F" + Bytes(26, ' ')))},
                         {"VARO.CFG", set(set(set(set(BLOCK, OFF_ENV_VAR_NAME, "TEMP"),
             OFF_EDITOR_NAME, "VI      "), OFF_COM_PORT_HIGH, "\x02"), OFF_MODEM_INIT, "AT&F" + Bytes(26, ' '))}}},
        {.name = "SetOneRefusedValueRefusesTheWholeCommand",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}},
         .args = {"--set", "editor=VI", "com-port=4", "env-var=TEMP", "modem-disconnect=0123456789"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}, .status = 1,
         .err = refused("com-port", "4", "4 at character 1", "COM Port", COM_PORTS) +
                refused("modem-disconnect", "0123456789", "too long: 10 characters",
                        "Modem Disconnect", ANY9)},

        // Usage errors: a line, status 1, nothing opened.
        {.name = "SetUnknownName",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor=VI", "colour=7"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = std::string("varocfg: no setting is named \"colour\"; the names are ") + NAMES +
                "\n"},
        {.name = "SetPairWithoutEquals",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = "varocfg: --set takes NAME=VALUE pairs: \"editor\" has no =\n"},
        {.name = "SetRepeatedNameIsRefused",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor=VI", "editor=EMACS"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = "varocfg: editor is given twice: give each setting once; nothing was written\n"},
        {.name = "SetWithoutPairs",
         .files = {{"VARO.COM", COM}}, .args = {"--set"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = std::string("varocfg: --set needs NAME=VALUE pairs, or /B; the names are ") +
                NAMES + "\n"},
        {.name = "SetOptionAfterThePairs",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor=VI", "/B"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = "varocfg: the only option is /B, right after --set: /B\n"},

        // Fields not named are stored as a save without edits stores them.
        {.name = "SetNormalisesTheFieldsNotNamed",
         .files = {{"VARO.COM", com_file(raw)}}, .args = {"--set", "env-var=VARO"},
         .files_after = {{"VARO.COM", com_file(raw_saved)}, {"VARO.CFG", raw_saved}}},

        // /B: the kept settings of VARO.CFG first.
        {.name = "SetBAloneBringsTheCfgsSettingsIn",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK + "tail"}}, .args = {"--set", "/B"},
         .files_after = {{"VARO.COM", com_file(import)}, {"VARO.CFG", import + "tail"}}},
        {.name = "SetBWithAPair",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}, .args = {"--set", "/b", "env-var=X"},
         .files_after = {{"VARO.COM", com_file(set(import, OFF_ENV_VAR_NAME, "X   "))},
                         {"VARO.CFG", set(import, OFF_ENV_VAR_NAME, "X   ")}}},
        {.name = "SetBWithoutCfgKeepsTheCom",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "/B"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", BLOCK}}},

        // The files: as the form's run opens, refuses and saves them.
        {.name = "SetMissingComCreatesNoCfg",
         .args = {"--set", "editor=VI"}, .status = 1,
         .err = "Error:: No such file or directory\n"
                "varocfg: no VARO.COM in <dir>: run varocfg in the directory that holds the viewer\n"},
        {.name = "SetTooShortComCreatesNoCfg",
         .files = {{"VARO.COM", COM.substr(0, 100)}}, .args = {"--set", "editor=VI"},
         .files_after = {{"VARO.COM", COM.substr(0, 100)}}, .status = 1,
         .err = "Error:: VARO.COM is too short to hold the settings\n"
                "varocfg: VARO.COM in <dir> is not the viewer (it holds under 139 bytes): run "
                "varocfg where the viewer's own VARO.COM is\n"},
        {.name = "SetBesideAnotherCopyIsRefused",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}, .args = {"--set", "editor=VI"},
         .other = Other::HoldsComLock,
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}, .status = 1,
         .err = BUSY_COM},
        {.name = "SetBesideAGetIsRefused",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor=VI"},
         .other = Other::HoldsComSharedLock,
         .files_after = {{"VARO.COM", COM}}, .status = 1, .err = BUSY_COM},
        {.name = "SetBesideAnotherCopyHoldingTheCfg",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}, .args = {"--set", "editor=VI"},
         .other = Other::HoldsCfgLock,
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}, .status = 1,
         .err = "Error:: another varocfg has VARO.CFG open\n"
                "varocfg: VARO.CFG in <dir> is being edited: finish or leave the other varocfg "
                "first, then run varocfg again\n"},
        {.name = "SetComChangedBetweenReadAndWrite",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}, .args = {"--set", "editor=VI"},
         .other = Other::ChangesComBlock,
         .files_after = {{"VARO.COM", with(COM, 50, "\x55")}, {"VARO.CFG", com_saved}},
         .status = 1,
         .err = "Error: writing VARO.COM: another program changed the settings while the form was "
                "open\n"
                "varocfg: the settings were kept in VARO.CFG; run varocfg /B in <dir> to bring "
                "them into VARO.COM as it is now\n"},
        {.name = "SetCfgChangedBetweenReadAndWrite",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}, .args = {"--set", "editor=VI"},
         .other = Other::ChangesCfgBlock,
         .files_after = {{"VARO.COM", com_file(com_saved)}, {"VARO.CFG", with(CFG_BLOCK, 0, "\x55")}},
         .status = 1,
         .err = "Error: writing VARO.CFG: another program changed the settings while the form was "
                "open\n"
                "varocfg: VARO.CFG in <dir> was left as the other program made it; the settings "
                "went into VARO.COM, and saving them again from varocfg writes them into VARO.CFG "
                "too\n"},
        {.name = "SetCfgOnAFullDeviceIsRefusedBeforeAnythingIsWritten",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", "", "/dev/full"}}, .args = {"--set", "editor=VI"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", "-> /dev/full"}},
         .status = 1,
         .err = "varocfg: VARO.CFG in <dir> is a character device, not a plain file, so it holds "
                "no settings: nothing was written; make it a plain file or remove it\n"},
        // Only what changes is written: a file that holds the new block already is left
        // unwritten and unsynced.
        {.name = "SetUnchangedValueWritesNothing",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", BLOCK}}, .args = {"--set", "editor=EDIT"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", BLOCK}}, .writes = 0, .syncs = 0},
        {.name = "SetUnchangedValueStillMakesAMissingCfg",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "editor=EDIT"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", BLOCK}}, .writes = 1, .syncs = 1},
        {.name = "SetWritesOnlyTheComThatDiffers",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", com_saved}}, .args = {"--set", "editor=VI"},
         .files_after = {{"VARO.COM", com_file(com_saved)}, {"VARO.CFG", com_saved}},
         .writes = 1, .syncs = 1},
        {.name = "SetWritesOnlyTheCfgThatDiffers",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK + "tail"}},
         .args = {"--set", "com-port=1"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", BLOCK + "tail"}}, .writes = 1,
         .syncs = 1},
        {.name = "SetNormalisingAFieldIsAChange",
         .files = {{"VARO.COM", com_file(raw)}, {"VARO.CFG", raw}}, .args = {"--set", "env-var=VARO"},
         .files_after = {{"VARO.COM", com_file(raw_saved)}, {"VARO.CFG", raw_saved}},
         .writes = 2, .syncs = 2},

        // --set -n: the files and the settings that would change, nothing written.
        {.name = "DryRunPrintsTheFilesAndTheChangedSettings",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}},
         .args = {"--set", "-n", "editor=VI", "com-port=2", "env-var=VARO"},
         .out = "would write VARO.COM\nwould write VARO.CFG\neditor=VI      \ncom-port=2\n",
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", CFG_BLOCK}}, .writes = 0, .syncs = 0},
        {.name = "DryRunOfAnUnchangedValuePrintsNothing",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", BLOCK}}, .args = {"--set", "--dry-run", "editor=EDIT"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", BLOCK}}, .writes = 0, .syncs = 0},
        {.name = "DryRunNamesACfgItWouldCreate",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "-n", "env-var=VARO"},
         .out = "would create VARO.CFG\n", .files_after = {{"VARO.COM", COM}}},
        {.name = "DryRunWithBShowsWhatTheImportChanges",
         .files = {{"varo.com", COM}, {"VARO.CFG", CFG_BLOCK}}, .args = {"--set", "-n", "/B"},
         .out = "would write varo.com\nwould write VARO.CFG\neditor=VI      \ncom-port=2\nenv-var=TEMP\n",
         .files_after = {{"varo.com", COM}, {"VARO.CFG", CFG_BLOCK}}},
        {.name = "DryRunAfterBIsAUsageError",
         .files = {{"VARO.COM", COM}}, .args = {"--set", "/B", "-n"},
         .files_after = {{"VARO.COM", COM}}, .status = 1,
         .err = "varocfg: -n comes right after --set, before /B\n"},
        {.name = "SetCfgThatIsTheComItself",
         .files = {{"VARO.COM", COM}, {"VARO.CFG", "", "VARO.COM"}}, .args = {"--set", "editor=VI"},
         .files_after = {{"VARO.COM", COM}, {"VARO.CFG", "-> VARO.COM"}}, .status = 1,
         .err = "Error:: VARO.CFG is the same file as VARO.COM\n"
                "varocfg: VARO.CFG in <dir> leads to VARO.COM itself: remove it (varocfg makes a "
                "new one), then run varocfg again\n"},
    };
    // clang-format on
}

// Every refusal of the --set table that is decided before writing, again with -n: the same
// lines and status, and nothing written or made. Left out: the rows whose refusal comes from
// another program's change at the save, or from the exclusive lock a --get's shared one
// refuses (the dry run takes the shared lock, as --get does).
std::vector<CliCase> dry_run_cases() {
    // A deque, because adding at its end leaves the strings already in it where they are. A
    // growing vector would move them, and a short string keeps its characters inside the object,
    // so earlier c_str() pointers would dangle. Static, because the rows are used long after this
    // function has returned.
    static std::deque<std::string> names;  // the rows keep pointers into these
    std::vector<CliCase> rows;
    for (CliCase c : cli_cases()) {
        // The empty check comes first, as args[0] needs an element. args[0] is made a std::string
        // so that the text is compared and not the pointer. A status of 0 means the row is no
        // refusal. The one refusal that already carries -n, after /B, passes the filter as well
        // and becomes `--set -n /B -n`, which must still give its usage line.
        if (c.args.empty() || std::string(c.args[0]) != "--set" || c.status == 0 ||
            (c.other != Other::None && c.other != Other::HoldsComLock &&
             c.other != Other::HoldsCfgLock)) {
            continue;
        }
        // The string goes into the deque before its pointer is taken, so `name` refers to the
        // stored copy and not to a temporary.
        names.push_back(std::string("DryRun") + c.name);
        c.name = names.back().c_str();
        // Right after --set, ahead of /B and the pairs, as that is the only place -n is accepted:
        // {"--set", "editor=ABCDEFGHI"} becomes {"--set", "-n", "editor=ABCDEFGHI"}.
        c.args.insert(c.args.begin() + 1, "-n");
        // The expected directory is rebuilt from the files the row starts with, so anything the
        // dry run makes, alters or removes fails it. For the row with no files at all it stays
        // empty.
        c.files_after.clear();
        for (const File& f : c.files) {
            // The same spelling of a link as read_dir() gives, so that the two maps compare equal.
            c.files_after[f.name] = f.link.empty() ? f.contents : "-> " + f.link;
        }
        // Setting 0 in place of the default -1 also switches the counting on: a write that put
        // back the very same bytes would leave the files equal and be caught only here.
        c.writes = 0;
        c.syncs  = 0;
        rows.push_back(c);
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// The harness

// Another program changing a file just before the save looks at it: the save's first stat of
// that file's name.
struct Changer {
    std::string name;  // "" once done
};

// Kept at namespace scope because the hooks are plain functions that make no use of their void*
// argument. The rows of one process share it, so Run empties it before it ends.
Changer changer;

// Another program writing the Editor field of VARO.COM just before the first exclusive lock.
bool change_editor_at_lock = false;

// Stands in for the seam's exclusive lock. On its first call it rewrites the file and only then
// takes the lock, so what the run reads under its lock is already the new text, while its earlier
// look saw the old one. flock is advisory, so a lock held on the file would not stop this write.
int changing_lock(void*, int fd) {
    if (change_editor_at_lock) {
        // Cleared before the write, so later calls only lock. Run checks it afterwards to be sure
        // that the hook was reached.
        change_editor_at_lock = false;
        int other             = open("VARO.COM", O_WRONLY);
        // Four bytes are enough: "E\x01IT    " has its blanks in place already and becomes "EDIT
        // ", which makes the file equal to COM again, as the row expects.
        EXPECT_EQ(pwrite(other, "EDIT", 4, 50 + OFF_EDITOR_NAME), 4);
        close(other);
    }
    // Does not wait: if another open file description holds the lock, flock returns -1 with
    // EWOULDBLOCK at once and the run can report the file as busy.
    return flock(fd, LOCK_EX | LOCK_NB);
}

// The writes and flushes of the run through the seam.
int writes_seen = 0;
// Both counters are set to 0 by Run just before the seam is installed. The files the test itself
// makes are not written through the seam and do not count.
int syncs_seen  = 0;

// Counts calls, not bytes, and counts before the outcome is known, so a failed or short write is
// included. A block written in two pieces would count as 2 and fail a row that expects 1.
ssize_t counting_write(void*, int fd, const void* data, size_t len) {
    writes_seen++;
    return write(fd, data, len);
}

// Counted the same way, for both files together: 2 in a row where VARO.COM and VARO.CFG are both
// written.
int counting_sync(void*, int fd) {
    syncs_seen++;
    return fsync(fd);
}

// The change is made before the real stat, so the result describes the file as already altered by
// the other program. `struct` has to be written in the parameter, because the function stat hides
// the type of the same name.
int changing_stat(void*, const char* name, struct stat* st) {
    if (!changer.name.empty() && changer.name == name) {
        int fd = open(name, O_WRONLY);
        // No O_CREAT: a file that is missing is not made, and the stat below then fails as it
        // would without the hook.
        if (fd >= 0) {
            // Byte 0 of the block in either file: behind the 50 leading bytes in VARO.COM, at the
            // very start of VARO.CFG.
            const off_t at = changer.name == "VARO.COM" ? 50 : 0;
            EXPECT_EQ(pwrite(fd, "\x55", 1, at), 1);
            close(fd);
        }
        // Done once, so later looks at the file leave it alone. It is emptied even if the open
        // failed; such a row is then caught by the comparison of the files.
        changer.name.clear();
    }
    // Follows symbolic links, as the seam's stat must for a VARO.CFG that leads elsewhere; lstat
    // would describe the link itself.
    return stat(name, st);
}

// Returns void because the ASSERT macros leave by a plain return. A failure therefore ends this
// function only: the row is marked failed but its test goes on.
void make_file(const File& f) {
    if (!f.link.empty()) {
        // symlink does not look at its target, so it would succeed with a target that does not
        // exist yet, and the order of a row's files does not matter to it.
        ASSERT_EQ(symlink(f.link.c_str(), f.name.c_str()), 0) << f.name;
        return;
    }
    ASSERT_TRUE(whole_run::write_file(f.name, f.contents));
}

std::map<std::string, Bytes> read_dir() {
    std::map<std::string, Bytes> out;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::string name = entry.path().filename().string();
        // Asked before anything is opened, so a link is recorded and never followed. "." cannot be
        // read as a file, and reading /dev/full gives zero bytes without end.
        if (entry.is_symlink()) {
            out[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else {
            // out[name] makes the entry before the read starts, so the file counts in the map's
            // size whatever the read gives.
            whole_run::read_file(name, out[name]);
        }
    }
    return out;
}

// Makes the expected lines independent of where the test directory lies. The search goes on from
// the place just replaced, and it ends because "<dir>" cannot contain an absolute path. `dir` must
// not be empty: an empty string is found at every position and the loop would not finish.
std::string with_dir_marked(std::string text, const std::string& dir) {
    for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
        text.replace(at, dir.size(), "<dir>");
    }
    return text;
}

// Shared by the table and the round trip: it gives them a run whose standard output is returned as
// a string, and takes the test's hooks out of the file seam afterwards.
class SettingsCliTest : public WholeRunTest {
   protected:
    void SetUp() override {
        start("cli", true);
    }

    void TearDown() override {
        // Run takes the hooks out itself, but a failed ASSERT returns before it gets there. Doing
        // it here as well keeps them from staying in place for the next test.
        file_ops_set(nullptr);
        WholeRunTest::TearDown();
    }

    // The run with its standard output captured; the status.
    int run(const std::vector<std::string>& args, std::string& out) {
        // Text still buffered from before the run would otherwise be flushed into the temporary
        // file and counted as the run's output.
        std::fflush(stdout);
        FILE* file = std::tmpfile();
        int saved  = dup(1);
        // Redirects the descriptor rather than the stdio stream, so output written with write() is
        // captured along with that of printf.
        dup2(fileno(file), 1);
        int status = whole_run::run_program(args);
        // Must come before descriptor 1 is given back: whatever still sits in the buffer would go
        // to the real standard output and be missing from `out`.
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        out.clear();
        // Descriptor 1 was a duplicate of the file's own and shared its offset, which the run's
        // output moved to the end. Without going back, the first fgetc would report the end of the
        // file.
        std::rewind(file);
        // `c` is an int so that a byte 0xFF in the output is not taken for EOF.
        for (int c; (c = std::fgetc(file)) != EOF;) {
            out += static_cast<char>(c);
        }
        std::fclose(file);
        // Whatever was asked, neither verb takes the screen or the terminal.
        EXPECT_FALSE(pc.console_started) << "the screen was taken";
        return status;
    }
};

// Takes the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test, which TestWithParam would bring in a second time.
class SettingsCliTable : public SettingsCliTest, public ::testing::WithParamInterface<CliCase> {};

// Sets up the files, then the other program's lock, then the seam, and only then runs; the seam
// comes out again before the results are compared. The order matters: the hooks must not be armed
// while the files are still being made, and the lock must be held for the whole run.
TEST_P(SettingsCliTable, Run) {
    const CliCase& c = GetParam();
    for (const File& f : c.files) {
        make_file(f);
    }
    int other = -1;
    if (c.other == Other::HoldsComLock || c.other == Other::HoldsComSharedLock ||
        c.other == Other::HoldsCfgLock) {
        // Another copy's lock: an open file description of the test's own.
        other = open(c.other == Other::HoldsCfgLock ? "VARO.CFG" : "VARO.COM", O_RDONLY);
        ASSERT_GE(other, 0);
        // flock locks belong to the open file description, not to the process, so this one stands
        // in the way of the run's own open of the file although both happen in the same process. A
        // descriptor opened for reading is enough for an exclusive lock.
        ASSERT_EQ(flock(other, c.other == Other::HoldsComSharedLock ? LOCK_SH : LOCK_EX), 0);
    }
    // Static, because file_ops_set is handed its address: a local would be gone if a failed ASSERT
    // left the test before the seam was reset.
    static FileOps ops;
    // Starts from the operations in use, so those not replaced below keep working as file_ops()
    // gives them.
    ops         = file_ops();
    ops.write   = counting_write;
    ops.sync    = counting_sync;
    writes_seen = 0;
    syncs_seen  = 0;
    file_ops_set(&ops);
    if (c.other == Other::ChangesComBlock || c.other == Other::ChangesCfgBlock) {
        changer.name = c.other == Other::ChangesComBlock ? "VARO.COM" : "VARO.CFG";
        ops.stat     = changing_stat;
        // Set again after the member has changed, so the hook takes effect whether file_ops_set
        // keeps the pointer or copies the table.
        file_ops_set(&ops);
    }
    if (c.other == Other::ChangesComEditorBeforeTheLock) {
        // Armed only now, with the files made, so the first exclusive lock of the run itself sets
        // it off.
        change_editor_at_lock = true;
        ops.lock              = changing_lock;
        file_ops_set(&ops);
    }

    std::string out;
    int status;
    std::string err;
    {
        // Locals are destroyed in reverse order, so the capture ends before the sweeper does. The
        // descriptor that holds the other program's lock is opened before this block and closed
        // after it.
        whole_run::FdSweeper sweeper;
        StderrCapture capture;
        std::vector<std::string> args(c.args.begin(), c.args.end());
        status = run(args, out);
        // The path is resolved first, so that the one searched for is free of symbolic links, as
        // getcwd would give it. If dir_ led through a link, its own spelling might not occur in
        // the lines.
        err    = with_dir_marked(capture.finish(), std::filesystem::canonical(dir_).string());
    }
    if (other >= 0) {
        // Held until the run is over; closing the only descriptor of this open file description
        // releases the lock.
        close(other);
    }
    file_ops_set(nullptr);
    // A name still set means that the change was never made, and the row would have tested an
    // ordinary save. In rows that change nothing it is empty from the start and the check passes.
    EXPECT_TRUE(changer.name.empty()) << "the save never looked at the changed file";
    EXPECT_FALSE(change_editor_at_lock) << "no exclusive lock was taken";
    // An EXPECT does not stop the test, so both hooks are disarmed here even after a failure, and
    // the next row starts without them.
    change_editor_at_lock = false;
    changer.name.clear();

    EXPECT_EQ(shown(out), shown(c.out));
    EXPECT_EQ(status, c.status);
    // Most rows leave -1 and compare the files alone; the count is for those where a needless
    // write would leave the same bytes behind.
    if (c.writes >= 0) {
        EXPECT_EQ(writes_seen, c.writes) << "writes";
        EXPECT_EQ(syncs_seen, c.syncs) << "flushes";
    }
    EXPECT_EQ(shown(err), shown(c.err));
    std::map<std::string, Bytes> after = read_dir();
    // Compared before the loop, because after[name] adds an empty entry for a name that is
    // missing. Where an empty VARO.CFG is expected, a missing one would look the same in the loop,
    // and it is this count that tells them apart.
    EXPECT_EQ(after.size(), c.files_after.size()) << "files made or removed";
    for (const auto& [name, contents] : c.files_after) {
        EXPECT_EQ(shown(after[name]), shown(contents)) << name;
    }
}

// The lambda names each test after its row, as in Table/SettingsCliTable.Run/SetEditor; without it
// the rows would be numbered.
INSTANTIATE_TEST_SUITE_P(Table, SettingsCliTable, ::testing::ValuesIn(cli_cases()),
                         [](const auto& row) { return std::string(row.param.name); });
INSTANTIATE_TEST_SUITE_P(DryRun, SettingsCliTable, ::testing::ValuesIn(dry_run_cases()),
                         [](const auto& row) { return std::string(row.param.name); });

// Each line --get printed, fed back to --set, leaves VARO.COM as a save without edits leaves
// it, and VARO.CFG holding the same block; under /B, the imported block likewise. The blocks:
// every byte value in the character fields (escapes of all kinds, NULs ending texts early),
// and port bytes 2, 3 and neither.
TEST_F(SettingsCliTest, EveryLineOfGetFedBackToSetChangesNothingButTheNormalisation) {
    // 52 seeds (0, 5, ... 255), each with and without /B. All rounds share one directory, so the
    // files are written anew in each.
    for (int seed = 0; seed < 256; seed += 5) {
        Bytes block(SETTINGS_SIZE, '\0');
        for (size_t i = 0; i < SETTINGS_SIZE; i++) {
            // 37 is odd, so seed + 37 * i, cut to a byte, gives a different value at each of the
            // block's offsets: 0, 37, 74, 111 ... for seed 0. At most one of them is NUL before
            // the port byte is set.
            block[i] = static_cast<char>(static_cast<size_t>(seed) + 37 * i);
        }
        // Gives 1, 3, 2 for the seeds 0, 5, 10, and so on in turn. 1 is the value that is neither:
        // it is shown as port 2 and saved as 2.
        block[OFF_COM_PORT_HIGH] = static_cast<char>(seed % 3 + 1);
        Bytes cfg                = block;
        // The same bytes back to front, so byte i of VARO.CFG is byte 88 - i of VARO.COM's block,
        // and a /B that took a byte from the wrong file would show. The port byte of VARO.CFG is
        // then simply what the formula gave for another offset.
        std::reverse(cfg.begin(), cfg.end());
        for (bool import : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (import ? " /B" : ""));
            ASSERT_TRUE(whole_run::write_file("VARO.COM", com_file(block)));
            ASSERT_TRUE(whole_run::write_file("VARO.CFG", cfg));
            std::vector<std::string> get = {"--get"};
            std::vector<std::string> put = {"--set"};
            // Both commands need /B, right after the verb: --get then prints the imported texts,
            // and --set brings in the same block before it stores them.
            if (import) {
                get.push_back("/B");
                put.push_back("/B");
            }
            std::string out;
            {
                whole_run::FdSweeper sweeper;
                ASSERT_EQ(run(get, out), 0);
            }
            // Cuts the output into lines without their newlines, each one a NAME=VALUE argument as
            // it stands. This works because a newline inside a value is printed as an escape, so a
            // raw one always ends a setting.
            for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
                put.push_back(out.substr(at, nl - at));
            }
            // The verb and five settings make 6, and /B one more. A value that broke its line in
            // two would change the number.
            ASSERT_EQ(put.size(), import ? 7u : 6u) << shown(out);
            std::string ignored;
            {
                whole_run::FdSweeper sweeper;
                // The second run must start as a new process would, with nothing left over from
                // --get; the reset after it does the same for the next round.
                whole_run::reset_program();
                ASSERT_EQ(run(put, ignored), 0);
            }
            whole_run::reset_program();
            // The block --set starts from, against which the saved one is judged.
            const Bytes source = import ? imported(block, cfg) : block;
            Bytes com_after, cfg_after;
            ASSERT_TRUE(whole_run::read_file("VARO.COM", com_after));
            ASSERT_TRUE(whole_run::read_file("VARO.CFG", cfg_after));
            const Bytes saved = com_after.substr(50, SETTINGS_SIZE);
            // The block was cut out of this very file, so it matches by construction; what is
            // tested is the bytes before and after it and the length of the file.
            EXPECT_EQ(com_after, com_file(saved));
            EXPECT_EQ(shown(cfg_after), shown(saved));
            // `saved` need not equal `source`: text behind a NUL turns into blanks and a port byte
            // of 1 into 2. So the two are held against the rules of a save instead of compared
            // byte for byte, and an empty answer means that none is broken.
            EXPECT_EQ(whole_run::block_rules_broken(source, saved, true), "");
        }
    }
}

}  // namespace
