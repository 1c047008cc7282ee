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
