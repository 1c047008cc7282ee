// What each run makes of a VARO.COM or a VARO.CFG that is not the plain file it expects: one
// table over {VARO.COM, VARO.CFG} x {a named pipe, a socket, a directory, a character device,
// a file too short} x {the form, the form /B, --get, --get /B, --set, --set /B} ->
// {standard output, standard error, exit status, every directory entry afterwards}.
//
// Each row runs in a forked child that an alarm ends after a few seconds, so that an open
// that waits (a pipe with no one at its other end) fails its row instead of holding the
// suite: every row must give its line and status at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "input/input.h"
#include "support/escaped.h"
#include "support/import_skips.h"
#include "support/whole_run.h"
#include "support/whole_run_test.h"

namespace {

using Bytes = std::string;

Bytes with(Bytes b, size_t offset, const Bytes& part) {
    return b.replace(offset, part.size(), part);
}

const Bytes BLOCK     = whole_run::sample_block(0x80, 3);
const Bytes CFG_BLOCK = whole_run::sample_block(0x11, 3);

Bytes com_file(const Bytes& block) {
    return Bytes(50, '\x90') + block + "\xB4\x09\xCD\x21\xC3 tail of the viewer";
}

const Bytes COM = com_file(BLOCK);

const Bytes GET_ALL =
    "editor=EDIT    \n"
    "com-port=1\n"
    "modem-init=ATZ                           \n"
    "modem-disconnect=+++ATH0  \n"
    "env-var=VARO\n";

enum class Kind : uint8_t {
    Pipe,
    Socket,
    Directory,
    Device,
    Short
};
enum class Mode : uint8_t {
    Form,
    FormB,
    Get,
    GetB,
    Set,
    SetB
};

struct KindCase {
    std::string name;
    bool on_cfg;
    Kind kind;
    Mode mode;
    // Expected.
    Bytes out;
    Bytes err;
    int status;
    std::map<std::string, Bytes> after;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

// How each kind is shown in a directory listing, and in the line that refuses it.
const char* marker(Kind kind) {
    switch (kind) {
        case Kind::Pipe:
            return "<fifo>";
        case Kind::Socket:
            return "<socket>";
        case Kind::Directory:
            return "<dir>";
        case Kind::Device:
            return "-> /dev/zero";
        case Kind::Short:
            break;
    }
    return "";
}

const Bytes COM_SHORT = COM.substr(0, 100);
const Bytes CFG_SHORT = CFG_BLOCK.substr(0, 10);

const Bytes COM_TOO_SHORT =
    "Error:: VARO.COM is too short to hold the settings\n"
    "varocfg: VARO.COM in <dir> is not the viewer (it holds under 139 bytes): run varocfg where "
    "the viewer's own VARO.COM is\n";

// The lines for VARO.COM of `kind`: the same for every run.
Bytes com_lines(Kind kind) {
    switch (kind) {
        case Kind::Pipe:
            return "Error:: Illegal seek\n"
                   "varocfg: VARO.COM in <dir> cannot be read as a file: it is a pipe, a socket or "
                   "a terminal, not the viewer's own file\n";
        case Kind::Socket:
            return "Error:: No such device or address\n"
                   "varocfg: VARO.COM in <dir> is a socket, or a device with nothing behind it, "
                   "not the viewer's own file: run varocfg where the viewer's VARO.COM is\n";
        case Kind::Directory:
            return "Error:: Is a directory\n"
                   "varocfg: VARO.COM in <dir> is a directory: run varocfg in the directory that "
                   "holds the viewer's VARO.COM\n";
        case Kind::Device:
        case Kind::Short:
            break;
    }
    return COM_TOO_SHORT;
}

Bytes not_plain(const char* kind, bool looked) {
    return std::string("varocfg: VARO.CFG in <dir> is ") + kind +
           ", not a plain file, so it holds no settings: " +
           (looked ? "none were taken from it\n"
                   : "nothing was written; make it a plain file or remove it\n");
}

const char* kind_words(Kind kind) {
    return kind == Kind::Pipe     ? "a named pipe"
           : kind == Kind::Socket ? "a socket"
                                  : "a character device";
}

// VARO.COM's block with the kept bytes of the short VARO.CFG over it.
Bytes imported_short() {
    Bytes b = BLOCK;
    for (size_t i = 0; i < CFG_SHORT.size(); i++) {
        if (!skipped_by_import(i)) {
            b[i] = CFG_SHORT[i];
        }
    }
    return b;
}

KindCase expected(bool on_cfg, Kind kind, Mode mode) {
    static const char* const KINDS[] = {"Pipe", "Socket", "Directory", "Device", "Short"};
    static const char* const MODES[] = {"Form", "FormB", "Get", "GetB", "Set", "SetB"};
    KindCase c{.name = std::string(on_cfg ? "Cfg" : "Com") + KINDS[static_cast<int>(kind)] +
                       MODES[static_cast<int>(mode)],
               .on_cfg = on_cfg,
               .kind   = kind,
               .mode   = mode,
               .out    = "",
               .err    = "",
               .status = 1,
               .after  = {}};
    const bool get    = mode == Mode::Get || mode == Mode::GetB;
    const bool import = mode == Mode::FormB || mode == Mode::GetB || mode == Mode::SetB;
    if (!on_cfg) {
        // Refused at once, whatever the run, and no VARO.CFG made.
        c.err   = com_lines(kind);
        c.after = {{"VARO.COM", kind == Kind::Short ? COM_SHORT : marker(kind)}};
        return c;
    }
    c.after = {{"VARO.COM", COM}, {"VARO.CFG", kind == Kind::Short ? CFG_SHORT : marker(kind)}};
    if (mode == Mode::Get) {
        // VARO.CFG is not looked at.
        c.out    = GET_ALL;
        c.status = 0;
        return c;
    }
    switch (kind) {
        case Kind::Pipe:
        case Kind::Socket:
        case Kind::Device:
            // Never read nor written: a look takes nothing from it, a save is refused whole.
            c.err = not_plain(kind_words(kind), get);
            if (get) {
                c.out    = GET_ALL;
                c.status = 0;
            }
            return c;
        case Kind::Directory:
            c.err =
                "Error:: Is a directory\n"
                "varocfg: VARO.CFG in <dir> is a directory: move it away, then run varocfg again\n";
            return c;
        case Kind::Short:
            break;
    }
    // A short VARO.CFG is a plain file: taken as far as it goes, then written whole.
    c.status = 0;
    if (get) {
        c.out = GET_ALL;  // the short file's bytes lie before the texts
        return c;
    }
    Bytes saved = import ? imported_short() : BLOCK;
    if (mode == Mode::Set || mode == Mode::SetB) {
        saved = with(saved, OFF_EDITOR_NAME, "VI      ");
    }
    c.after = {{"VARO.COM", com_file(saved)}, {"VARO.CFG", saved}};
    return c;
}

std::vector<KindCase> kind_cases() {
    std::vector<KindCase> rows;
    for (bool on_cfg : {false, true}) {
        for (Kind kind : {Kind::Pipe, Kind::Socket, Kind::Directory, Kind::Device, Kind::Short}) {
            for (Mode mode :
                 {Mode::Form, Mode::FormB, Mode::Get, Mode::GetB, Mode::Set, Mode::SetB}) {
                rows.push_back(expected(on_cfg, kind, mode));
            }
        }
    }
    return rows;
}

std::vector<std::string> args_of(Mode mode) {
    switch (mode) {
        case Mode::Form:
            return {};
        case Mode::FormB:
            return {"/B"};
        case Mode::Get:
            return {"--get"};
        case Mode::GetB:
            return {"--get", "/B"};
        case Mode::Set:
            return {"--set", "editor=VI"};
        case Mode::SetB:
            break;
    }
    return {"--set", "/B", "editor=VI"};
}

bool make(const char* name, Kind kind, const Bytes& contents) {
    switch (kind) {
        case Kind::Pipe:
            return mkfifo(name, 0644) == 0;
        case Kind::Socket: {
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strcpy(addr.sun_path, name);
            bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            close(fd);
            return made;
        }
        case Kind::Directory:
            return mkdir(name, 0755) == 0;
        case Kind::Device:
            return symlink("/dev/zero", name) == 0;
        case Kind::Short:
            break;
    }
    return whole_run::write_file(name, contents);
}

// Every entry of the current directory: a file's contents, or what else it is.
std::map<std::string, Bytes> listing() {
    std::map<std::string, Bytes> out;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        struct stat st;
        lstat(name.c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            out[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            out[name] = "<dir>";
        } else if (S_ISFIFO(st.st_mode)) {
            out[name] = "<fifo>";
        } else if (S_ISSOCK(st.st_mode)) {
            out[name] = "<socket>";
        } else {
            whole_run::read_file(name, out[name]);
        }
    }
    return out;
}

// All of what comes through `fd` until its other end closes.
Bytes drain(int fd) {
    Bytes text;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(fd);
    return text;
}

// Held around a row whose VARO.COM is the one character device every such row shares: the
// run locks VARO.COM before it finds the device too short, and rows that run side by side
// (under ctest -j) would otherwise find its lock taken by each other. The lock file sits
// beside the test program, so it is the same for every row of one build.
class SharedDeviceTurn {
   public:
    explicit SharedDeviceTurn(bool needed) {
        if (needed) {
            const auto lock = std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                              "file_kinds_device.lock";
            fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd_ >= 0) {
                while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
                }
            }
        }
    }

    ~SharedDeviceTurn() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    SharedDeviceTurn(const SharedDeviceTurn&)            = delete;
    SharedDeviceTurn& operator=(const SharedDeviceTurn&) = delete;

   private:
    int fd_ = -1;
};

class FileKindTable : public WholeRunTest, public ::testing::WithParamInterface<KindCase> {
   protected:
    void SetUp() override {
        start("kinds", true);
    }
};

TEST_P(FileKindTable, GivesItsLineAndStatusAtOnce) {
    const KindCase& c = GetParam();
    if (c.on_cfg) {
        ASSERT_TRUE(whole_run::write_file("VARO.COM", COM));
        ASSERT_TRUE(make("VARO.CFG", c.kind, CFG_SHORT));
    } else {
        ASSERT_TRUE(make("VARO.COM", c.kind, COM_SHORT));
    }
    script.key(KEY_CTRL_ENTER);  // the form, once shown, is finished at once
    const SharedDeviceTurn turn(!c.on_cfg && c.kind == Kind::Device);

    int out_pipe[2];
    int err_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    ASSERT_EQ(pipe(err_pipe), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A run that waits is ended by the alarm and fails its row.
        alarm(5);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(fd);
        }
        int status = whole_run::run_program(args_of(c.mode));
        std::fflush(nullptr);
        _exit(status & 0xFF);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    const Bytes out = drain(out_pipe[0]);
    Bytes err       = drain(err_pipe[0]);
    int wstatus     = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "the run did not end by itself (it waited)";

    const std::string dir = std::filesystem::canonical(dir_).string();
    for (size_t at = err.find(dir); at != std::string::npos; at = err.find(dir, at)) {
        err.replace(at, dir.size(), "<dir>");
    }
    EXPECT_EQ(WEXITSTATUS(wstatus), c.status);
    EXPECT_EQ(shown(out), shown(c.out));
    EXPECT_EQ(shown(err), shown(c.err));
    std::map<std::string, Bytes> after = listing();
    EXPECT_EQ(after.size(), c.after.size()) << "files made or removed";
    for (const auto& [name, contents] : c.after) {
        EXPECT_EQ(shown(after[name]), shown(contents)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FileKindTable, ::testing::ValuesIn(kind_cases()),
                         [](const auto& row) { return row.param.name; });

}  // namespace
