// Templates: the one reader of the template language, and the character rules that the
// template and the field types impose.
//
// A template is read left to right as a sequence of items (template_reader.h). Every walk of
// the form layer, measuring here, drawing in fields.cpp and the cursor walks of
// field_edit.cpp, goes through template_item_at, so they all agree on where an item begins and
// ends. The reader scans only up to the terminating NUL: an unterminated quote or set is an
// Invalid item, never a read past the string. Inside a set every byte up to the first closing
// bracket of the set's kind is a member, quotes, periods and opening brackets included, so
// `["]` refuses a double quote and `<<=>` accepts `<` and `=`.
//
// Characters are bytes of code page 437 and are always taken as unsigned. Letters, digits and
// white space are the ASCII ones; bytes 0x80 to 0xFF are none of them, and case conversion
// leaves them alone.

#include <cstring>

#include "forms/forms.h"
#include "forms/template_reader.h"

namespace {

bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

bool is_letter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_white(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

uint8_t to_upper(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

uint8_t to_lower(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// Whether `c` is one of the NUL-terminated `set` (never true for c == 0).
bool in_set(uint8_t c, const char* set) {
    return c != 0 && std::strchr(set, c) != nullptr;
}

// Index of the first `close` at or after `pos`, or of the NUL when there is none.
size_t scan_to(const char* tmpl, size_t pos, char close) {
    while (tmpl[pos] != '\0' && tmpl[pos] != close) {
        pos++;
    }
    return pos;
}

}  // namespace

int16_t format_accepts(int16_t ch, int16_t format) {
    const auto c = static_cast<uint8_t>(ch & 0xFF);
    switch (format) {
        case '#':
            return is_digit(c);
        case '9':
            return is_digit(c) || c == '+' || c == '-' || c == '.';
        case '%':
            return is_digit(c) || c == ' ';
        case '*':
            return c >= 0x20 && c <= 0x7E;
        case '?':
            return 1;
        case 'A':
        case 'U':
        case 'L':
        case 'M':
            return is_letter(c) || c == ' ';
        case 'X':
        case 'P':
            return is_letter(c) || is_digit(c) || c == ' ';
        case 'H':
            return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        case 'D':
            return is_digit(c) || c == '-' || c == '/';
        case 'T':
            return is_digit(c) || c == ' ' || c == '(' || c == ')' || c == '-';
        case 'Y':
            return c == 'Y' || c == 'N' || c == 'y' || c == 'n';
        case 'F':
            // The characters DOS refuses in file names.
            return !in_set(c, "*?;,=+<>|/[]\"");
        case 'W':
            // As F, with the wildcards allowed.
            return !in_set(c, ";,=+<>|/[]\"");
        default:
            return -1;
    }
}

TemplateItem template_item_at(const char* tmpl, size_t pos) {
    TemplateItem item{TemplateItemKind::Invalid, pos, pos + 1, pos + 1, 0, 0};
    const auto c = static_cast<uint8_t>(tmpl[pos]);
    switch (c) {
        case '\0':
            item.kind = TemplateItemKind::End;
            item.body = pos;
            return item;
        case ' ':
            item.kind = TemplateItemKind::Blank;
            return item;
        case '.':
            item.kind = TemplateItemKind::Decimal;
            return item;
        case '"':
        case '\'':
        case '<':
        case '[': {
            const char close = c == '<' ? '>' : c == '[' ? ']' : static_cast<char>(c);
            const size_t end = scan_to(tmpl, pos + 1, close);
            if (tmpl[end] == '\0') {
                return item;  // unterminated: Invalid
            }
            item.kind     = c == '<'   ? TemplateItemKind::Choice
                            : c == '[' ? TemplateItemKind::Exclusion
                                       : TemplateItemKind::Literal;
            item.body_len = end - item.body;
            item.next     = end + 1;
            return item;
        }
        default:
            if (format_accepts(0, c) >= 0) {
                item.kind   = TemplateItemKind::Format;
                item.format = c;
            }
            return item;
    }
}

size_t template_item_columns(const TemplateItem& item) {
    switch (item.kind) {
        case TemplateItemKind::Format:
        case TemplateItemKind::Choice:
        case TemplateItemKind::Exclusion:
        case TemplateItemKind::Decimal:
            return 1;
        case TemplateItemKind::Literal:
            return item.body_len;
        default:
            return 0;
    }
}

bool template_item_is_input(const TemplateItem& item) {
    return item.kind == TemplateItemKind::Format || item.kind == TemplateItemKind::Choice ||
           item.kind == TemplateItemKind::Exclusion;
}

bool template_item_accepts(const char* tmpl, const TemplateItem& item, uint8_t ch) {
    switch (item.kind) {
        case TemplateItemKind::Format:
            return format_accepts(ch, item.format) == 1;
        case TemplateItemKind::Choice:
        case TemplateItemKind::Exclusion: {
            const bool member =
                ch != 0 && std::memchr(tmpl + item.body, ch, item.body_len) != nullptr;
            return item.kind == TemplateItemKind::Choice ? member : !member;
        }
        default:
            return false;
    }
}

int32_t template_text_refused(const char* tmpl, const char* text, size_t len) {
    size_t position = 0;
    for (size_t pos = 0; tmpl != nullptr && position < len;) {
        const TemplateItem item = template_item_at(tmpl, pos);
        if (item.kind == TemplateItemKind::End || item.kind == TemplateItemKind::Invalid) {
            break;
        }
        if (template_item_is_input(item)) {
            // As a typed character: a blank goes into every position.
            const auto ch = static_cast<uint8_t>(text[position]);
            if (ch != ' ' && !template_item_accepts(tmpl, item, ch)) {
                return static_cast<int32_t>(position + 1);
            }
            position++;
        }
        pos = item.next;
    }
    // Characters beyond the template's input positions have no place in the field.
    return position < len ? static_cast<int32_t>(position + 1) : 0;
}

TemplateSize template_measure(const char* tmpl) {
    const TemplateSize invalid{0, 0, 0};
    if (tmpl == nullptr) {
        return invalid;
    }
    TemplateSize size{0, 0, 0};
    bool decimal_seen = false;
    for (size_t pos = 0;;) {
        const TemplateItem item = template_item_at(tmpl, pos);
        if (item.kind == TemplateItemKind::End) {
            break;
        }
        if (item.kind == TemplateItemKind::Invalid) {
            return invalid;
        }
        if (item.kind == TemplateItemKind::Decimal) {
            if (decimal_seen) {
                return invalid;
            }
            decimal_seen     = true;
            size.decimal_pos = size.length + 1;
        }
        size.width += template_item_columns(item);
        if (template_item_is_input(item)) {
            size.length++;
        }
        pos = item.next;
    }
    if (!decimal_seen) {
        size.decimal_pos = size.length + 1;
    }
    return size;
}

uint8_t mixed_case_char(const char* work, int32_t position, uint8_t ch) {
    // A word starts at the field's first position and after a blank or a separator.
    if (position <= 0 || in_set(static_cast<uint8_t>(work[position - 1]), " ,-./_")) {
        return to_upper(ch);
    }
    return to_lower(ch);
}

int16_t text_is_blank(const char* s) {
    if (s == nullptr) {
        return 1;
    }
    for (; *s != '\0'; s++) {
        if (!is_white(static_cast<uint8_t>(*s))) {
            return 0;
        }
    }
    return 1;
}

char* text_set_length(char* s, int16_t n) {
    // Looks no further than n characters, so a long text is cut without being read to its end.
    const size_t target = n < 0 ? 0 : static_cast<size_t>(n);
    size_t len          = 0;
    while (len < target && s[len] != '\0') {
        len++;
    }
    for (; len < target; len++) {
        s[len] = ' ';
    }
    s[target] = '\0';
    return s;
}
