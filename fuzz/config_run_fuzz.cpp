// Fuzz target for the whole configuration run: arbitrary VARO.COM and VARO.CFG contents (any
// length, or absent, under upper- or lower-case names), argument words, the DOS switch
// character, an allocation that fails, and a key-and-mouse script, all from one input. Each
// input runs config_main in-process in a scratch directory on the script console; the script
// always ends with Esc, so every run ends.
//
// Input layout (every part may be cut short by the end of the input):
//   byte 0        flags: bit 0 VARO.COM present, bit 1 VARO.CFG present, bit 2 VARO.COM
//                 named varo.com, bit 3 VARO.CFG named varo.cfg, bits 4-5 switch character
//                 ('/', '-', 0, '/'), bit 6 a disturbance, bit 7 an allocation fails
//   byte 1        which allocation fails (1 = the first), when bit 7 is set
//   byte 2        only when bit 6 is set: the disturbance, bits 0-2 (the rest as a parameter)
//                   0  another varocfg holds the lock of VARO.COM
//                   1  another varocfg holds the lock of VARO.CFG
//                   2  the file system cannot lock (ENOLCK from the file seam)
//                   3  every write of the save takes at most 1 + (byte >> 3) bytes
//                   4  another program changes byte (byte >> 3) % 89 of VARO.COM's block
//                      just before the save looks at it
//                   5-7 none
//   2 + n bytes   VARO.COM: n little-endian, then n bytes
//   2 + n bytes   VARO.CFG, likewise
//   1 + n bytes   argument words: n, then n bytes of words separated by NUL
//   the rest      the script, one event per item:
//                   0x00-0x1F, 0x80-0xEF   a key of the form's key map (table below)
//                   0x20-0x7E              that printable character
//                   0x7F                   a random key code: the next two bytes
//                   0xF0 dx dy             a mouse move, signed pixels
//                   0xF1 b                 button b & 3 pressed (bit 2 set) or released
//                   0xF2 ms                a clock step of ms * 10 milliseconds
//                   0xF3-0xFF              a click of the left (odd) or right button
//
// Settings without a terminal: when the first argument word is --get or --set, the run is
// that verb with the input's words, and then the round trip, on the files as they were and
// without disturbance or allocation failure: --get (with /B when the second word is /B or /b)
// and --set (likewise) with every line --get printed.
//
// After every run:
//   - the status is 0, 1 or 255, and the program never waited past the final Esc;
//   - --help or --version as the first word: status 0, both files as before, none created;
//   - status 0: VARO.COM has its length and every byte outside 50..138 as before; VARO.CFG
//     begins with the same 89 bytes, keeps every byte past 89 and is at least 89 long; in
//     that block every byte the program does not interpret equals the block read (after the
//     /B import, computed here from the files), byte 32 likewise, byte 33 is 2 or 3, and the
//     four character fields hold no NUL and no byte outside 0x20..0x7E beyond those their
//     stored text already held; a run finished by its first key writes exactly the block
//     read, with the character fields space-padded after a NUL and byte 33 made 2 or 3;
//   - any other status: VARO.COM byte for byte as before, VARO.CFG as before or, when it was
//     absent, created empty (no write fault is injected here);
//   - a lock held by another varocfg: status 1, both files as before and no file created;
//     no lock, or short writes: everything as without the disturbance;
//   - VARO.COM's block changed under the form: when the save came to it, status 1, VARO.COM
//     exactly as the other program left it, and VARO.CFG saved as on status 0;
//   - a file is created only as VARO.CFG, only when VARO.CFG was absent and VARO.COM could be
//     read; the screen and the cursor are given back; nothing is left on the heap but the
//     window, which is never closed.
// After a --get or --set run:
//   - the screen was never taken, and the status is 0 or 1;
//   - --get changed, made and removed no file;
//   - --set, status 1: both files as before (VARO.CFG perhaps created empty) or, when another
//     program changed VARO.COM's block, VARO.COM as that program left it; status 0: VARO.COM
//     as before outside its block, VARO.CFG holding the same block (its tail past 89 bytes
//     kept), every byte the program does not interpret as read (after the /B import), byte
//     33 2 or 3, no NUL in a character field, and in the Editor and Environment Variable
//     fields no byte outside 0x20..0x7E unless the field is the text it held;
//   - the round trip: --get fails only for a VARO.COM absent or too short; otherwise --set of
//     its lines ends with status 0, VARO.COM is as before apart from its block, which is the
//     block read (after the /B import) with only the normalisations of a save without edits,
//     and VARO.CFG begins with that block and keeps its tail.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/file_ops.h"
#include "fuzz_input.h"
#include "support/whole_run.h"

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>) && \
    (defined(__SANITIZE_ADDRESS__) || defined(__clang__))
#include <sanitizer/common_interface_defs.h>
#define HAVE_SANITIZER_REPORT_FD 1
#endif
#endif

namespace {

using whole_run::read_file;
using whole_run::write_file;

// ---------------------------------------------------------------------------------------------
// The harness around the run

int real_stderr = -1;  // standard error of the fuzzer; the program's own goes to /dev/null
int real_stdout = -1;  // likewise standard output (--help)
int null_fd     = -1;
int home_dir    = -1;  // where the fuzzer runs; the program runs in `scratch`
std::string scratch;

const char* const NAMES[] = {"VARO.COM", "VARO.CFG", "varo.com", "varo.cfg"};

void remove_scratch() {
    for (const char* name : NAMES) {
        std::string path = scratch + "/" + name;
        unlink(path.c_str());
    }
    rmdir(scratch.c_str());
}

void set_up_once() {
    if (home_dir >= 0) {
        return;
    }
    home_dir         = open(".", O_RDONLY | O_DIRECTORY);
    real_stderr      = dup(2);
    real_stdout      = dup(1);
    null_fd          = open("/dev/null", O_WRONLY);
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/varocfg-run-fuzz-XXXXXX";
    if (home_dir < 0 || real_stderr < 0 || real_stdout < 0 || null_fd < 0 ||
        mkdtemp(tmpl.data()) == nullptr) {
        std::perror("config_run_fuzz: setting up");
        std::abort();
    }
    scratch = tmpl;
    std::atexit(remove_scratch);
#ifdef HAVE_SANITIZER_REPORT_FD
    // Sanitizer reports go to the fuzzer's standard error even while the program's is muted.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(real_stderr)));
#endif
}

// A failed check: says which, with the standard error of the fuzzer back, and aborts so the
// fuzzer keeps the input.
[[noreturn]] void fail(const char* what, size_t at = SIZE_MAX) {
    dup2(real_stderr, 2);
    fchdir(home_dir);
    if (at == SIZE_MAX) {
        std::fprintf(stderr, "config_run_fuzz: %s\n", what);
    } else {
        std::fprintf(stderr, "config_run_fuzz: %s (block byte %zu)\n", what, at);
    }
    std::abort();
}

void check(bool ok, const char* what, size_t at = SIZE_MAX) {
    if (!ok) {
        fail(what, at);
    }
}

// ---------------------------------------------------------------------------------------------
// Disturbances through the file seam

enum Disturbance : uint8_t {
    HOLD_COM_LOCK,
    HOLD_CFG_LOCK,
    CANNOT_LOCK,
    SHORT_WRITES,
    CHANGE_COM_BLOCK,
    NO_DISTURBANCE,
};

struct SeamPlan {
    Disturbance what      = NO_DISTURBANCE;
    size_t most           = 0;   // SHORT_WRITES
    size_t at             = 0;   // CHANGE_COM_BLOCK: the block byte
    std::string com_name  = {};  // CHANGE_COM_BLOCK: where
    bool changed          = false;
    std::string com_after = {};  // CHANGE_COM_BLOCK: VARO.COM as the other program left it
};

SeamPlan plan;

int seam_lock(void*, int fd) {
    if (plan.what == CANNOT_LOCK) {
        errno = ENOLCK;
        return -1;
    }
    return flock(fd, LOCK_EX | LOCK_NB);
}

ssize_t seam_write(void*, int fd, const void* data, size_t len) {
    return write(fd, data, plan.what == SHORT_WRITES ? std::min(len, plan.most) : len);
}

// Before the save's check of VARO.COM (its first stat), another program changes a byte of
// the block.
int seam_stat(void*, const char* name, struct stat* st) {
    if (plan.what == CHANGE_COM_BLOCK && !plan.changed && plan.com_name == name) {
        plan.changed = true;
        std::string com;
        if (read_file(name, com) && com.size() >= 50 + SETTINGS_SIZE) {
            com[50 + plan.at] = static_cast<char>(com[50 + plan.at] ^ 0x5A);
            write_file(name, com);
            plan.com_after = com;
        }
    }
    return stat(name, st);
}

const FileOps& seam_ops() {
    static FileOps ops = [] {
        FileOps o = file_ops();
        o.lock    = seam_lock;
        o.write   = seam_write;
        o.stat    = seam_stat;
        return o;
    }();
    return ops;
}

// ---------------------------------------------------------------------------------------------
// Reading the input

// clang-format off
const uint16_t FORM_KEYS[] = {
    KEY_ENTER, KEY_CTRL_ENTER, KEY_ESC, KEY_TAB, KEY_SHIFT_TAB, KEY_UP, KEY_DOWN, KEY_LEFT,
    KEY_RIGHT, KEY_HOME, KEY_END, KEY_CTRL_HOME, KEY_CTRL_END, KEY_CTRL_LEFT, KEY_CTRL_RIGHT,
    KEY_INS, KEY_DEL, KEY_BACKSPACE, KEY_CTRL_BACKSPACE, KEY_CTRL_T, KEY_CTRL_U, KEY_CTRL_Y,
    KEY_CTRL_R, KEY_F1, KEY_PERIOD, KEY_PAD_PERIOD,
    0x1E00,  // Alt-A
    0x0000,  // a zero code
    0x0E00,  // Backspace with no character
};
// clang-format on
constexpr size_t FORM_KEY_COUNT = sizeof FORM_KEYS / sizeof FORM_KEYS[0];
constexpr size_t MAX_EVENTS     = 2000;

// Queues the script; returns whether its first event is Ctrl-Enter.
bool queue_script(FuzzInput& in, ScriptConsole& script) {
    bool first_is_ctrl_enter = false;
    size_t events            = 0;
    while (!in.empty() && events < MAX_EVENTS) {
        uint8_t op = in.byte();
        if (op >= 0x20 && op <= 0x7E) {
            script.key(bios_key_for_ascii(op));
        } else if (op == 0x7F) {
            uint16_t lo = in.byte();
            uint16_t hi = in.byte();
            script.key(static_cast<uint16_t>(lo | hi << 8));
        } else if (op == 0xF0) {
            int dx = static_cast<int8_t>(in.byte());
            int dy = static_cast<int8_t>(in.byte());
            script.mouse_move(dx, dy);
        } else if (op == 0xF1) {
            uint8_t b = in.byte();
            script.mouse_button(b & 3, (b & 4) != 0);
        } else if (op == 0xF2) {
            script.clock_step(in.byte() * 10);
        } else if (op >= 0xF3) {
            script.mouse_click((op & 1) != 0 ? 0 : 1);
        } else {
            uint16_t key = FORM_KEYS[(op < 0x20 ? op : op - 0x80) % FORM_KEY_COUNT];
            script.key(key);
            first_is_ctrl_enter = first_is_ctrl_enter || (events == 0 && key == KEY_CTRL_ENTER);
        }
        events++;
    }
    script.key(KEY_ESC);
    return first_is_ctrl_enter;
}

// Argument words: the bytes split at each NUL.
std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> words;
    if (s.empty()) {
        return words;
    }
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        if (i == s.size() || s[i] == '\0') {
            words.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

// ---------------------------------------------------------------------------------------------
// What the block rules say

// Whether the options in `words` ask for the import, found by the program's own scanner
// with its error lines off; the scanner is reset again for the run.
bool import_asked(const std::vector<std::string>& words) {
    std::vector<std::string> copy = words;
    std::vector<char*> argv       = {const_cast<char*>("varocfg")};
    for (std::string& w : copy) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    option_scan_reset();
    option_report = 0;
    bool asked    = false;
    int16_t option;
    while ((option = option_scan(static_cast<int>(argv.size() - 1), argv.data(), "Bb")) != -1) {
        asked = asked || option == 'B' || option == 'b';
    }
    option_scan_reset();
    return asked;
}

std::set<std::string> dir_entries() {
    std::set<std::string> names;
    if (DIR* dir = opendir(".")) {
        while (const dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.insert(e->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

std::vector<uint8_t> screen_bytes() {
    std::vector<uint8_t> bytes(80 * 25 * 2);
    video_read_block(0xB800, 0, bytes.data(), bytes.size());
    return bytes;
}

// What the user's screen held before the program ran: a pattern in every cell.
const std::vector<uint8_t>& entry_screen() {
    static const std::vector<uint8_t> cells = [] {
        std::vector<uint8_t> c(80 * 25 * 2);
        for (size_t i = 0; i < 80 * 25; i++) {
            c[2 * i]     = static_cast<uint8_t>('a' + i % 26);
            c[2 * i + 1] = static_cast<uint8_t>(0x10 + i % 9);
        }
        return c;
    }();
    return cells;
}

void fill_screen() {
    video_write_block(entry_screen().data(), 0xB800, 0, entry_screen().size());
    pc.cursor_row = 21;
    pc.cursor_col = 5;
}

// ---------------------------------------------------------------------------------------------
// Settings without a terminal

bool is_cli(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == "--get" || args[0] == "--set");
}

// The block `source` as a save without edits writes it: each character field up to its first
// NUL, then blanks; byte 33 3 for COM1, else 2.
std::string normalised(std::string block) {
    block[OFF_COM_PORT_HIGH] = block[OFF_COM_PORT_HIGH] == 3 ? 3 : 2;
    for (const whole_run::CharField& f : whole_run::CHAR_FIELDS) {
        std::string text = whole_run::field_text(block, f);
        text.resize(f.len, ' ');
        block.replace(f.offset, f.len, text);
    }
    return block;
}

// What is wrong with `saved`, written by a --set that read `source`, or "".
const char* set_rules_broken(const std::string& source, const std::string& saved) {
    const std::string plain = normalised(source);
    for (size_t i = 0; i < SETTINGS_SIZE; i++) {
        if (i == OFF_COM_PORT_HIGH) {
            if (saved[i] != 2 && saved[i] != 3) {
                return "--set: byte 33 is neither 2 nor 3";
            }
        } else if (!whole_run::in_char_field(i) && saved[i] != source[i]) {
            return "--set: a byte the program does not edit changed";
        }
    }
    for (const whole_run::CharField& f : whole_run::CHAR_FIELDS) {
        const bool printable_only = f.offset == OFF_EDITOR_NAME || f.offset == OFF_ENV_VAR_NAME;
        const bool unchanged      = saved.compare(f.offset, f.len, plain, f.offset, f.len) == 0;
        for (size_t k = f.offset; k < f.offset + f.len; k++) {
            if (saved[k] == '\0') {
                return "--set: a NUL in a saved character field";
            }
            if (printable_only && !unchanged && (saved[k] < 0x20 || saved[k] > 0x7E)) {
                return "--set: a byte the field's template refuses";
            }
        }
    }
    return "";
}

// A run of the program with standard error muted and standard output into `out`.
int run_capturing(const std::vector<std::string>& args, std::string& out) {
    static FILE* file = std::tmpfile();
    check(file != nullptr, "cannot make a file for standard output");
    // Standard output shares the file's offset: back to the start, as well as emptied.
    check(ftruncate(fileno(file), 0) == 0 && lseek(fileno(file), 0, SEEK_SET) == 0,
          "cannot empty the file for standard output");
    whole_run::reset_program();
    int status;
    {
        whole_run::FdSweeper sweeper;
        std::fflush(stdout);
        dup2(fileno(file), 1);
        dup2(null_fd, 2);
        status = whole_run::run_program(args);
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(real_stdout, 1);
        dup2(real_stderr, 2);
    }
    out.clear();
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fileno(file), buf, sizeof buf, at)) > 0; at += n) {
        out.append(buf, static_cast<size_t>(n));
    }
    check(!pc.console_started, "--get or --set took the screen");
    return status;
}

// Whether the verb's words ask for /B: the word right after the verb.
bool asked_cli(const std::vector<std::string>& args) {
    return args.size() > 1 && (args[1] == "/B" || args[1] == "/b");
}

// The checks of a --get or --set run, then the round trip on the files as they were. `com`
// and `cfg`: the files' contents before the run, null when absent.
void check_cli_run(const std::vector<std::string>& args, int status, const std::string* com,
                   const std::string* cfg, const std::string& com_name, const std::string& cfg_name,
                   const std::set<std::string>& entries_before, bool import) {
    check(!pc.console_started, "--get or --set took the screen");
    check(status == 0 || status == 1, "--get or --set ended with a status it never gives");
    const bool com_readable = com != nullptr && com->size() >= 50 + SETTINGS_SIZE;
    std::string source;
    if (com_readable) {
        source = com->substr(50, SETTINGS_SIZE);
        for (size_t i = 0; import && cfg != nullptr && i < SETTINGS_SIZE && i < cfg->size(); i++) {
            if (whole_run::kept_by_import(i)) {
                source[i] = (*cfg)[i];
            }
        }
    }
    std::string com_now, cfg_now;
    const bool com_there           = read_file(com_name, com_now);
    const std::string cfg_now_name = cfg != nullptr ? cfg_name : "VARO.CFG";
    const bool cfg_there           = read_file(cfg_now_name, cfg_now);
    check(com_there == (com != nullptr), "VARO.COM made or removed");
    if (args[0] == "--get") {
        check(dir_entries() == entries_before, "--get made or removed a file");
        check(com == nullptr || com_now == *com, "--get changed VARO.COM");
        check(cfg == nullptr || cfg_now == *cfg, "--get changed VARO.CFG");
    } else if (plan.changed && !plan.com_after.empty()) {
        check(status == 1, "--set into a VARO.COM changed under it was not refused");
        check(com_now == plan.com_after, "--set wrote a VARO.COM changed under it");
    } else if (status != 0) {
        check(com == nullptr || com_now == *com, "--set changed VARO.COM and failed");
        check(cfg != nullptr ? cfg_now == *cfg : (!cfg_there || cfg_now.empty()),
              "--set changed VARO.CFG and failed");
    } else {
        check(com_readable, "--set status 0 without a VARO.COM to read");
        check(com_now.size() == com->size() && com_now.compare(0, 50, *com, 0, 50) == 0 &&
                  com_now.compare(139, std::string::npos, *com, 139, std::string::npos) == 0,
              "--set changed VARO.COM outside the block");
        const std::string saved = com_now.substr(50, SETTINGS_SIZE);
        check(cfg_there && cfg_now.size() >= SETTINGS_SIZE &&
                  cfg_now.compare(0, SETTINGS_SIZE, saved) == 0,
              "--set wrote different blocks into the two files");
        check(cfg == nullptr || cfg->size() <= SETTINGS_SIZE ||
                  cfg_now.compare(SETTINGS_SIZE, std::string::npos, *cfg, SETTINGS_SIZE,
                                  std::string::npos) == 0,
              "--set changed VARO.CFG past the block");
        const char* broken = set_rules_broken(source, saved);
        check(*broken == '\0', broken);
    }

    // The round trip, on the files as they were.
    file_ops_set(nullptr);
    for (const char* name : NAMES) {
        unlink(name);
    }
    check(com == nullptr || write_file(com_name, *com), "cannot write VARO.COM again");
    check(cfg == nullptr || write_file(cfg_name, *cfg), "cannot write VARO.CFG again");
    std::vector<std::string> get = {"--get"};
    std::vector<std::string> put = {"--set"};
    if (import) {
        get.push_back("/B");
        put.push_back("/B");
    }
    std::string out;
    const int got = run_capturing(get, out);
    check(got == 0 || !com_readable, "--get failed on a readable VARO.COM");
    if (got != 0) {
        return;
    }
    size_t lines = 0;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
        put.push_back(out.substr(at, nl - at));
        lines++;
    }
    check(lines == 5, "--get did not print five lines");
    std::string ignored;
    check(run_capturing(put, ignored) == 0, "--set refused what --get printed");
    const std::string block = normalised(source);
    check(read_file(com_name, com_now) && com_now == com->substr(0, 50) + block + com->substr(139),
          "the round trip left VARO.COM other than a save without edits");
    std::string cfg_expected = block;
    if (cfg != nullptr && cfg->size() > SETTINGS_SIZE) {
        cfg_expected += cfg->substr(SETTINGS_SIZE);
    }
    check(read_file(cfg_now_name, cfg_now) && cfg_now == cfg_expected,
          "the round trip left VARO.CFG other than that block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_up_once();
    FuzzInput in{data, size};
    const uint8_t flags                 = in.byte();
    const uint8_t fail_at               = in.byte();
    const uint8_t disturb               = (flags & 0x40) != 0 ? in.byte() : uint8_t{NO_DISTURBANCE};
    const std::string com               = in.sized16();
    const std::string cfg               = in.sized16();
    const std::string words             = in.bytes(in.byte());
    const std::vector<std::string> args = split_words(words);

    const bool com_present     = (flags & 1) != 0;
    const bool cfg_present     = (flags & 2) != 0;
    const std::string com_name = (flags & 4) != 0 ? "varo.com" : "VARO.COM";
    const std::string cfg_name = (flags & 8) != 0 ? "varo.cfg" : "VARO.CFG";

    static ScriptConsole script;
    script.events.clear();
    script.on_exhausted = script_throw_on_exhausted;
    pc_set_console(&script.console);
    whole_run::reset_program();
    static const uint8_t switch_chars[4] = {'/', '-', 0, '/'};
    pc.switch_char                       = switch_chars[(flags >> 4) & 3];
    const bool asked                     = import_asked(args);
    const bool first_is_ctrl_enter       = queue_script(in, script);
    const size_t events_queued           = script.events.size();

    check(fchdir(home_dir) == 0 && chdir(scratch.c_str()) == 0, "cannot enter the scratch dir");
    for (const char* name : NAMES) {
        unlink(name);
    }
    check(!com_present || write_file(com_name, com), "cannot write VARO.COM");
    check(!cfg_present || write_file(cfg_name, cfg), "cannot write VARO.CFG");
    const std::set<std::string> entries_before = dir_entries();

    plan          = SeamPlan{};
    plan.what     = static_cast<Disturbance>(std::min<uint8_t>(disturb & 7, NO_DISTURBANCE));
    plan.most     = 1 + (disturb >> 3);
    plan.at       = (disturb >> 3) % SETTINGS_SIZE;
    plan.com_name = com_name;
    // Another varocfg's lock: an open file description of the harness's own.
    int other_lock = -1;
    const bool lock_held =
        (plan.what == HOLD_COM_LOCK && com_present) || (plan.what == HOLD_CFG_LOCK && cfg_present);
    if (lock_held) {
        other_lock = open((plan.what == HOLD_COM_LOCK ? com_name : cfg_name).c_str(), O_RDONLY);
        check(other_lock >= 0 && flock(other_lock, LOCK_EX | LOCK_NB) == 0, "cannot take a lock");
    }
    file_ops_set(&seam_ops());

    fill_screen();
    const unsigned live_before = heap_live_blocks();
    if ((flags & 0x80) != 0) {
        heap_fail_at(fail_at);
    }

    int status;
    {
        whole_run::FdSweeper sweeper;
        std::fflush(stdout);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        status = whole_run::run_program(args);
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(real_stdout, 1);
        dup2(real_stderr, 2);
    }
    heap_fail_at(0);
    file_ops_set(nullptr);
    if (other_lock >= 0) {
        close(other_lock);
    }

    check(status != whole_run::SCRIPT_USED_UP, "the program waited for input after Esc");
    check(status == 0 || status == 1 || status == 255, "an exit status the program never gives");
    check(screen_bytes() == entry_screen(), "the screen was not given back");
    check(pc.cursor_row == 21 && pc.cursor_col == 5, "the cursor was not put back");
    window_state_reset();
    check(heap_live_blocks() == live_before, "blocks left on the heap");

    if (is_cli(args)) {
        check_cli_run(args, status, com_present ? &com : nullptr, cfg_present ? &cfg : nullptr,
                      com_name, cfg_name, entries_before, asked_cli(args));
        check(fchdir(home_dir) == 0, "cannot leave the scratch dir");
        pc_set_console(nullptr);
        return 0;
    }

    // --help or --version as the first word: shown, status 0, nothing opened.
    if (!args.empty() && (args[0] == "--help" || args[0] == "--version")) {
        check(status == 0, "--help or --version did not end with status 0");
        check(dir_entries() == entries_before, "--help or --version made or removed a file");
        std::string now;
        check(!com_present || (read_file(com_name, now) && now == com), "--help changed VARO.COM");
        check(!cfg_present || (read_file(cfg_name, now) && now == cfg), "--help changed VARO.CFG");
        check(fchdir(home_dir) == 0, "cannot leave the scratch dir");
        pc_set_console(nullptr);
        return 0;
    }

    // Which files exist afterwards.
    // A lock held on VARO.COM refuses the run before VARO.COM is read; one on VARO.CFG, before
    // the screen, once VARO.CFG exists.
    if (lock_held) {
        check(status == 1, "a run went on beside another varocfg");
    }
    const bool com_readable = com_present && com.size() >= 50 + SETTINGS_SIZE &&
                              !(lock_held && plan.what == HOLD_COM_LOCK);
    std::set<std::string> entries_expected = entries_before;
    if (com_readable && !cfg_present) {
        entries_expected.insert("VARO.CFG");
    }
    check(dir_entries() == entries_expected, "a file was created or removed that should not be");
    const std::string cfg_after_name = cfg_present ? cfg_name : "VARO.CFG";
    std::string com_after, cfg_after;
    check(!com_present || read_file(com_name, com_after), "VARO.COM cannot be read back");
    const bool cfg_exists = cfg_present || com_readable;
    check(!cfg_exists || read_file(cfg_after_name, cfg_after), "VARO.CFG cannot be read back");

    const bool com_changed = plan.changed && !plan.com_after.empty();
    if (com_changed) {
        // The save came to VARO.COM and found its block changed: VARO.COM is left as the
        // other program made it, VARO.CFG saved.
        check(status == 1, "a save into a VARO.COM changed under the form was not refused");
        check(com_after == plan.com_after, "VARO.COM changed under the form was written");
        com_after = com;  // the rest of the checks: VARO.CFG saved as on status 0
        status    = 0;
    }
    if (status != 0) {
        check(com_after == (com_present ? com : std::string()), "VARO.COM changed on a failed run");
        check(cfg_after == (cfg_present ? cfg : std::string()), "VARO.CFG changed on a failed run");
    } else {
        check(com_readable, "status 0 without a VARO.COM to read");
        check(com_after.size() == com.size(), "VARO.COM changed its length");
        check(com_after.compare(0, 50, com, 0, 50) == 0, "VARO.COM changed before the block");
        check(com_after.compare(139, std::string::npos, com, 139, std::string::npos) == 0,
              "VARO.COM changed after the block");
        const std::string saved =
            com_changed ? cfg_after.substr(0, SETTINGS_SIZE) : com_after.substr(50, SETTINGS_SIZE);
        check(cfg_after.size() == std::max(cfg.size(), SETTINGS_SIZE) || !cfg_present,
              "VARO.CFG has the wrong length");
        check(cfg_present || cfg_after.size() == SETTINGS_SIZE, "a new VARO.CFG is not 89 bytes");
        check(cfg_after.compare(0, SETTINGS_SIZE, saved) == 0,
              "the two files got different blocks");
        if (cfg_present && cfg.size() > SETTINGS_SIZE) {
            check(cfg_after.compare(SETTINGS_SIZE, std::string::npos, cfg, SETTINGS_SIZE,
                                    std::string::npos) == 0,
                  "VARO.CFG changed past the block");
        }

        std::string source = com.substr(50, SETTINGS_SIZE);
        if (asked && cfg_present) {
            for (size_t i = 0; i < SETTINGS_SIZE && i < cfg.size(); i++) {
                if (whole_run::kept_by_import(i)) {
                    source[i] = cfg[i];
                }
            }
        }
        const bool finished_by_first_key =
            first_is_ctrl_enter && events_queued - script.events.size() == 1;
        const std::string broken =
            whole_run::block_rules_broken(source, saved, finished_by_first_key);
        check(broken.empty(), broken.c_str());
    }

    check(fchdir(home_dir) == 0, "cannot leave the scratch dir");
    pc_set_console(nullptr);
    return 0;
}
