// Bytes made safe to print, by two rules: text from outside the program (the environment, the
// terminal, file and directory names) keeps its UTF-8, and a setting's bytes are written in
// printable ASCII alone. Nothing either gives can reach a terminal as a control byte.
#pragma once

#include <string>
#include <string_view>

// `text` with every control byte (0x00-0x1F, 0x7F), every C1 control (0x80-0x9F, raw or as
// UTF-8), every byte that is not part of well-formed UTF-8, and the backslash itself shown as
// an escape: `\x1b`, `\x9b`, `\\`. Well-formed UTF-8 text without such bytes comes back as it is.
std::string outside_text_shown(std::string_view text);

// `bytes` in printable ASCII: each byte 0x20-0x7E as it is but the backslash, which is `\\`
// (unless `keep_backslash`), and every other byte `\xNN` (lower-case hex digits). A setting's
// value as --get prints it and --set reads it back.
std::string bytes_escaped(std::string_view bytes, bool keep_backslash = false);
