// The scratch directory and the sample VARO.COM.
#include "pty_scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/settings_sample.h"
#include "pty_proc.h"

namespace {

// A viewer executable of 512 bytes with a plausible settings block at offset 50: colours
// 0x70 / 0x17 / 0x1E, COM port 1, and the four texts.
std::vector<uint8_t> builtin_sample() {
    std::vector<uint8_t> com(512);
    for (size_t i = 0; i < com.size(); ++i) {
        // The cast keeps the low byte: i = 1 gives 0x97, i = 40 gives 0x90 ^ 0x118 = 0x188, stored
        // as 0x88.
        com[i] = static_cast<uint8_t>(0x90 ^ (i * 7));
    }
    uint8_t* block = com.data() + SETTINGS_COM_OFFSET;
    // Clears the filler first, so block bytes that the fill leaves alone are 0.
    std::memset(block, 0, SETTINGS_SIZE);
    settings_sample_fill(block);
    block[OFF_COM_PORT_BASE] = 0xF8;
    return com;
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped; an
// interrupted call is repeated.
bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

Scratch scratch_make(const Options& o) {
    Scratch s;
    const char* tmp  = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/pty_measure.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::perror("pty_measure: mkdtemp");
        std::exit(1);
    }
    s.dir = buf.data();
    if (o.com_file.empty()) {
        s.com = builtin_sample();
    } else {
        std::string text = read_file(o.com_file);
        // 139 = 50 + 89, the end of the block that scratch_reset copies into VARO.CFG; a shorter
        // file would make it read past the vector.
        if (text.size() < 139) {
            std::fprintf(stderr, "pty_measure: %s: shorter than 139 bytes\n", o.com_file.c_str());
            std::exit(1);
        }
        s.com.assign(text.begin(), text.end());
    }
    return s;
}

void scratch_reset(const Scratch& s) {
    auto put = [&](const char* name, const uint8_t* data, size_t n) {
        std::string path = s.dir + "/" + name;
        std::string have = read_file(path);
        // A file that already matches is left alone, so runs that changed nothing cause no new
        // writes.
        if (have.size() == n && std::memcmp(have.data(), data, n) == 0) {
            return;
        }
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !write_all(fd, data, n) || fsync(fd) != 0 || close(fd) != 0) {
            std::fprintf(stderr, "pty_measure: writing %s: %s\n", path.c_str(),
                         std::strerror(errno));
            std::exit(1);
        }
    };
    put("VARO.COM", s.com.data(), s.com.size());
    put("VARO.CFG", s.com.data() + 50, 89);
    // Syncing a file does not cover its directory entry, so the directory is flushed too; if it
    // cannot be opened, this step is skipped.
    int dir = open(s.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// The files go first, because rmdir takes only an empty directory.
void scratch_remove(const Scratch& s) {
    unlink((s.dir + "/VARO.COM").c_str());
    unlink((s.dir + "/VARO.CFG").c_str());
    rmdir(s.dir.c_str());
}

std::string saved_editor(const Scratch& s) {
    std::string com = read_file(s.dir + "/VARO.COM");
    // The field covers bytes 117 to 124, hence the minimum of 125. A missing or shorter file gives
    // an empty string, which never equals the 8 characters the scenarios compare with.
    return com.size() >= 50 + 75 ? com.substr(50 + 67, 8) : std::string();
}
