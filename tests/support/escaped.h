// Terminal bytes shown readably in failure messages: ESC as \e, other control and high bytes
// as \xNN, printable ASCII as it is.
#pragma once

#include <cstdio>
#include <string>

inline std::string escaped(const std::string& bytes) {
    std::string out;
    for (char raw : bytes) {
        const auto c = static_cast<unsigned char>(raw);
        if (c == 0x1B) {
            out += "\\e";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// File contents and standard error shown readably in failure messages: each newline as \n
// ending a line, other control and high bytes and the backslash as \xNN.
inline std::string shown(const std::string& b) {
    std::string s;
    for (char raw : b) {
        const auto c = static_cast<unsigned char>(raw);
        if (c == '\n') {
            s += "\\n\n";
        } else if (c < 0x20 || c >= 0x7F || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}
