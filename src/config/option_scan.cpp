// The command-line option scanner: one option character per call, from words that begin with
// the DOS switch character (asked of DOS once, normally '/').
//
// It differs from POSIX getopt at two edges, on purpose: the switch character alone is
// consumed and ends the options, and a bad letter at the end of a word ends the scan (the
// next call meets the word's end). Its state lives in the globals below, which persist
// between calls. Characters are compared as unsigned bytes, so every accepted option comes
// back as 1 to 255 and never as -1.
#include <cerrno>
#include <cstdio>

#include "config/config.h"
#include "platform/platform.h"

int16_t option_index   = 1;
int16_t option_report  = 1;
const char* option_pos = nullptr;
const char* option_arg = nullptr;
uint8_t switch_char    = 0;

namespace {

constexpr int16_t OPTION_END = -1;
constexpr int16_t OPTION_BAD = '?';

uint8_t byte_at(const char* p) {
    return static_cast<uint8_t>(*p);
}

// The place of `c` in the option string, or null when it is not an accepted option.
const char* option_find(const char* options, uint8_t c) {
    if (options == nullptr || c == ':') {
        return nullptr;
    }
    for (const char* p = options; *p != '\0'; p++) {
        if (byte_at(p) == c) {
            return p;
        }
    }
    return nullptr;
}

void option_ask_switch_char() {
    Registers r;
    r.ax = 0x3700;
    interrupt_call(0x21, r);
    switch_char = r.dl();
}

int16_t option_finish() {
    option_pos = nullptr;
    option_arg = nullptr;
    return OPTION_END;
}

// A bad option: reported on standard error and returned as '?'. The position is left after
// the offending character, so the next call goes on in the same word.
int16_t option_bad() {
    option_arg = nullptr;
    errno      = EINVAL;
    if (option_report != 0) {
        std::perror("get command line option");
    }
    return OPTION_BAD;
}

}  // namespace

void option_scan_reset() {
    option_index  = 1;
    option_report = 1;
    option_pos    = nullptr;
    option_arg    = nullptr;
    switch_char   = 0;
}

int16_t option_scan(int argc, char* const argv[], const char* options) {
    if (switch_char == 0) {
        option_ask_switch_char();
    }
    // The index is 16-bit: counting only the words it can reach keeps it from wrapping, and a
    // negative index set by a caller never reaches the vector.
    int count = argc < INT16_MAX ? argc : INT16_MAX;
    if (option_index < 0 || option_index >= count || argv == nullptr) {
        return option_finish();
    }

    if (option_pos == nullptr) {
        option_pos = argv[option_index];
        // An empty word is never an option word, whatever the switch character.
        if (option_pos == nullptr || *option_pos == '\0' || byte_at(option_pos) != switch_char) {
            return option_finish();
        }
        option_pos++;
        if (byte_at(option_pos) == switch_char) {  // two switch characters end the options
            option_index++;
            return option_finish();
        }
    }

    uint8_t c = byte_at(option_pos);
    option_pos++;
    if (c == '\0') {  // the switch character alone, or the end of a word after a bad letter
        option_index++;
        return option_finish();
    }
    const char* spec = option_find(options, c);
    if (spec == nullptr) {
        return option_bad();
    }

    if (spec[1] == ':') {
        // The rest of the word is the argument, or else the whole next word.
        option_index++;
        if (*option_pos != '\0') {
            option_arg = option_pos;
        } else if (option_index >= count || argv[option_index] == nullptr) {
            return option_bad();
        } else {
            option_arg = argv[option_index];
            option_index++;
        }
        option_pos = nullptr;
        return c;
    }

    if (*option_pos == '\0') {
        option_index++;
        option_pos = nullptr;
    }
    option_arg = nullptr;
    return c;
}
