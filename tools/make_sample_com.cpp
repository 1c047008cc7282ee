// Writes a sample VARO.COM for trying out varocfg: an invented file, not a working viewer.
// It holds a few bytes of placeholder code and, at offset 50, an 89-byte settings block with
// plausible values (grey-on-blue window, COM1, modem strings, an editor, a variable name).
//
// Usage: make_sample_com OUTPUT
// The file is written under a temporary name and renamed into place, so a failed run never
// leaves half a file behind.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/settings_sample.h"

namespace {

constexpr size_t BLOCK_OFFSET = SETTINGS_COM_OFFSET;
constexpr size_t CODE_OFFSET  = BLOCK_OFFSET + SETTINGS_SIZE;  // 139

std::vector<uint8_t> sample_file() {
    std::vector<uint8_t> file(CODE_OFFSET + 8, 0);

    // 0: jmp near 139, over the message and the settings block.
    file[0] = 0xE9;
    file[1] = static_cast<uint8_t>((CODE_OFFSET - 3) & 0xFF);
    file[2] = static_cast<uint8_t>((CODE_OFFSET - 3) >> 8);
    // 3: a '$'-terminated message for DOS function 9.
    const char message[] = "VARO sample file for varocfg\r\n$";
    static_assert(sizeof message - 1 <= BLOCK_OFFSET - 3);
    std::memcpy(&file[3], message, sizeof message - 1);

    // 50: the settings block, the sample values in the fields varocfg edits.
    uint8_t* block = &file[BLOCK_OFFSET];
    settings_sample_fill(block);
    // 6-31: the viewer's own settings, carried through unchanged by varocfg.
    const uint8_t viewer_settings[] = {0x01, 0x00, 0x08, 0x01, 0x50, 0x00, 0x18, 0x00, 0x00,
                                       0x04, 0x00, 0x10, 0x80, 0x25, 0x00, 0x00, 0x0A, 0x2C,
                                       0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(block + 6, viewer_settings, sizeof viewer_settings);
    block[OFF_COM_PORT_BASE] = 0xF8;  // serial port 0x3F8: COM1

    // 139: mov ah,9; mov dx,0x103; int 21h; ret
    const uint8_t code[] = {0xB4, 0x09, 0xBA, 0x03, 0x01, 0xCD, 0x21, 0xC3};
    std::memcpy(&file[CODE_OFFSET], code, sizeof code);
    return file;
}

bool write_all(int fd, const std::vector<uint8_t>& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_com OUTPUT\n");
        return 2;
    }
    std::string target = argv[1];
    std::string temp   = target + ".tmp";
    int fd             = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(temp.c_str());
        return 1;
    }
    bool ok = write_all(fd, sample_file());
    ok      = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
        std::perror(target.c_str());
        unlink(temp.c_str());
        return 1;
    }
    return 0;
}
