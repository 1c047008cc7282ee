// Escaping for printing: outside text, and a setting's bytes. In outside text a byte that a
// terminal could take as a control (C0, DEL, 8-bit C1 such as CSI 0x9B, or a UTF-8 encoded C1)
// is written as \xNN, and so is every byte of an ill-formed UTF-8 sequence, since a terminal
// in another locale may read it as C1. A setting's bytes keep printable ASCII alone.
#include "platform/outside_text.h"

#include <cstddef>
#include <cstdint>

namespace {

// The length of the well-formed UTF-8 sequence at `at` (2-4), or 0 when it is not one.
// Overlong forms, surrogates and values past U+10FFFF are not well-formed.
size_t utf8_sequence_length(std::string_view text, size_t at, uint32_t& value) {
    auto byte    = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    size_t len   = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len   = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len   = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len   = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + len > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        uint8_t next = byte(at + i);
        if ((next & 0xC0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return len;
}

void append_escape(std::string& out, uint8_t b) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\x";
    out += hex[b >> 4];
    out += hex[b & 0x0F];
}

}  // namespace

std::string outside_text_shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        auto b = static_cast<uint8_t>(text[at]);
        if (b == '\\') {
            out += "\\\\";
            ++at;
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++at;
        } else if (b < 0x80) {
            append_escape(out, b);
            ++at;
        } else {
            uint32_t value = 0;
            size_t len     = utf8_sequence_length(text, at, value);
            if (len == 0) {
                append_escape(out, b);
                ++at;
            } else if (value <= 0x9F) {
                // U+0080-U+009F: the C1 controls, encoded.
                for (size_t i = 0; i < len; ++i) {
                    append_escape(out, static_cast<uint8_t>(text[at + i]));
                }
                at += len;
            } else {
                out.append(text.substr(at, len));
                at += len;
            }
        }
    }
    return out;
}

std::string bytes_escaped(std::string_view bytes, bool keep_backslash) {
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (b == '\\' && !keep_backslash) {
            out += "\\\\";
        } else if (b >= 0x20 && b <= 0x7E) {
            out += ch;
        } else {
            append_escape(out, b);
        }
    }
    return out;
}
