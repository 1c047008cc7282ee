// Fuzz target for the option scanner. Input: byte 0 is the DOS switch character, then the
// option string and the argument words, separated by NUL bytes (word 0, the program name, is
// added). The scanner is called until it answers -1; every answer must be -1, '?' or an
// option of the string, the index must stay within the words, an option argument must lie
// inside a word, and the number of calls is bounded by the input.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "config/config.h"
#include "fuzz_input.h"
#include "platform/platform.h"

namespace {

// Each word in a heap block of exactly its length plus the NUL, so that reading past the NUL
// is caught by the address sanitizer.
std::unique_ptr<char[]> make_word(const uint8_t* data, size_t len) {
    auto word = std::make_unique<char[]>(len + 1);
    if (len > 0) {
        std::memcpy(word.get(), data, len);
    }
    word[len] = '\0';
    return word;
}

bool points_into_word(const char* p, const std::vector<std::unique_ptr<char[]>>& words) {
    for (const auto& w : words) {
        if (p >= w.get() && p <= w.get() + std::strlen(w.get())) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    pc.switch_char = data[0];
    option_scan_reset();
    option_report = 0;  // keep the fuzzer's output readable; errno is checked instead

    std::vector<std::unique_ptr<char[]>> pieces;
    size_t start = 1;
    for (size_t i = 1; i <= size; i++) {
        if (i == size || data[i] == 0) {
            pieces.push_back(make_word(data + start, i - start));
            start = i + 1;
        }
    }
    std::unique_ptr<char[]> options = std::move(pieces.front());
    pieces.erase(pieces.begin());

    std::vector<std::unique_ptr<char[]>> words;
    words.push_back(make_word(reinterpret_cast<const uint8_t*>("VAROCFG"), 7));
    for (auto& p : pieces) {
        words.push_back(std::move(p));
    }
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.get());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    // Each call consumes a character or a word, so this many calls always reach the end.
    size_t bound = size + words.size() + 2;
    size_t calls = 0;
    for (;;) {
        check(calls++ <= bound);
        errno       = 0;
        int16_t got = option_scan(argc, argv.data(), options.get());
        check(option_index >= 1 && option_index <= (argc > 1 ? argc : 1));
        if (got == -1) {
            check(option_pos == nullptr && option_arg == nullptr);
            break;
        }
        if (got == '?' && errno == EINVAL) {
            check(option_arg == nullptr);
            continue;
        }
        // An accepted option: a byte of the option string, never ':'.
        check(got >= 1 && got <= 255 && got != ':');
        const char* spec = std::strchr(options.get(), static_cast<char>(got));
        check(spec != nullptr);
        if (spec[1] == ':') {
            check(option_arg != nullptr && points_into_word(option_arg, words));
        } else {
            check(option_arg == nullptr);
        }
    }
    return 0;
}
