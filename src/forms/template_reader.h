// The one template reader of the form layer (templates.cpp). Every walk over a template
// (measuring, drawing, skipping forward and back, validation) reads it item by item through
// template_item_at, which never reads past the template's terminating NUL, whatever the
// template holds. A set's members are members even when they are quotes, brackets or
// periods; the first closing bracket of the set's kind ends it.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TemplateItemKind : uint8_t {
    End,        // the terminating NUL
    Blank,      // ignored: no column, no position
    Format,     // one of the seventeen format characters: a column and a position
    Choice,     // <...>: a column and a position accepting the members
    Exclusion,  // [...]: a column and a position refusing the members
    Literal,    // "..." or '...': body_len columns, no position
    Decimal,    // '.': a column, no position
    Invalid,    // an unknown character, or an unterminated quote or set
};

struct TemplateItem {
    TemplateItemKind kind;
    size_t start;     // index of the item's first character
    size_t next;      // index just after the item (start + 1 for End and Invalid)
    size_t body;      // index of the first member / enclosed character (sets and literals)
    size_t body_len;  // number of members / enclosed characters
    uint8_t format;   // the format character (Format items)
};

// The item that begins at index `pos` of `tmpl` (pos at most the template's length).
TemplateItem template_item_at(const char* tmpl, size_t pos);

// Columns the item occupies on the screen (0 for Blank, End, Invalid).
size_t template_item_columns(const TemplateItem& item);

// Whether the item is an input position (Format, Choice, Exclusion).
bool template_item_is_input(const TemplateItem& item);

// Whether an input item accepts `ch` by its own rule (no blank or type exceptions).
bool template_item_accepts(const char* tmpl, const TemplateItem& item, uint8_t ch);
