// What the fuzz targets share: a reader over the input bytes, which answers 0 (or less) once
// they are used up so a short input is still a whole case, and the check that aborts on a
// broken rule so the fuzzer keeps the input that broke it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The entry point libFuzzer (and the corpus replay) calls, defined by each target.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool empty() const {
        return pos >= size;
    }

    uint8_t byte() {
        return pos < size ? data[pos++] : 0;
    }

    // The next `n` bytes, fewer where the input ends first.
    std::string bytes(size_t n) {
        n = std::min(n, size - std::min(pos, size));
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }

    // Bytes preceded by their count in two bytes, low first.
    std::string sized16() {
        size_t lo = byte();
        size_t hi = byte();
        return bytes(lo | hi << 8);
    }
};

inline void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}
