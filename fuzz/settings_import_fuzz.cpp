// Fuzz target for the settings import. Input: the whole contents of VARO.CFG, of any length,
// in a memory file whose offset is left at its end. The import must take exactly the kept
// bytes that the file holds: the six skipped bytes and every byte past the file's end keep
// the values from VARO.COM, and the file itself is not changed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/config.h"
#include "fuzz_input.h"
#include "support/import_skips.h"

namespace {

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("VARO.CFG", 0);
    if (fd < 0 || !write_all(fd, data, size)) {
        std::abort();  // the harness itself failed, not the code under test
    }

    SettingsBlock com;
    for (size_t i = 0; i < SETTINGS_SIZE; i++) {
        com.bytes[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
    }
    SettingsBlock block = com;
    settings_import(fd, block);

    for (size_t i = 0; i < SETTINGS_SIZE; i++) {
        uint8_t expected = (i < size && !skipped_by_import(i)) ? data[i] : com.bytes[i];
        check(block.bytes[i] == expected);
    }

    // The file is read, never written.
    std::vector<uint8_t> after(size);
    check(::lseek(fd, 0, SEEK_END) == static_cast<off_t>(size));
    check(::pread(fd, after.data(), size, 0) == static_cast<ssize_t>(size));
    check(size == 0 || std::memcmp(after.data(), data, size) == 0);
    ::close(fd);
    return 0;
}
