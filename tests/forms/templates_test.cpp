// The template reader and the character rules: measuring, item boundaries, what each format
// character and set accepts, mixed case, blank texts and text lengths.
//
// Every template is copied into a heap block of exactly its own size, so a read past its NUL
// is caught by AddressSanitizer in the asan build.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "forms/template_reader.h"

namespace {

// A template in a block of exactly strlen + 1 bytes.
std::unique_ptr<char[]> exact(const std::string& s) {
    // The extra byte holds the NUL that c_str() supplies, so even an empty template gets a
    // one-byte block that holds just its terminator.
    auto block = std::make_unique<char[]>(s.size() + 1);
    std::memcpy(block.get(), s.c_str(), s.size() + 1);
    return block;
}

// The template shown with bytes outside printable ASCII escaped.
std::string shown(const std::string& s) {
    std::string out;
    for (char raw : s) {
        // Plain char may be signed. Without this cast \xE9 would reach the %02X below as a
        // negative int, print as FFFFFFE9 and be cut off by the small buffer.
        const auto c = static_cast<unsigned char>(raw);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return "\"" + out + "\"";
}

// The expected result for one template. Width counts screen columns, including literal text and
// the period, while length counts input positions. The phone number template shows the difference:
// 1 + 3 + 2 + 3 + 1 + 4 gives 14 columns, of which 10 take input.
struct MeasureCase {
    std::string tmpl;
    size_t width;
    size_t length;
    // One more than the number of input positions before the period, or length + 1 if there is no
    // period. "###.##" gives 4 and "##" gives 3. A valid template therefore has at least 1 here,
    // even when empty, and 0 marks an invalid one.
    size_t decimal_pos;
};

TEST(TemplateMeasure, WidthLengthAndDecimalPosition) {
    // clang-format off
    const std::vector<MeasureCase> cases = {
        {"<12>",                      1,  1,  2},
        {"###.##",                    6,  5,  4},
        {"##",                        2,  2,  3},
        {"# #",                       2,  2,  3},   // blanks take no column
        {"  #  ",                     1,  1,  2},
        {".##",                       3,  2,  1},   // empty integer part
        {"##.",                       3,  2,  3},   // empty fraction part
        {"\"(\"###\") \"###\"-\"####", 14, 10, 11},
        {"'a\"b'#",                   4,  1,  2},   // the other quote is literal text
        {"\"<\"#'['",                 3,  1,  2},   // brackets inside literal text
        {"<>#",                       2,  2,  3},   // an empty set is still a position
        {"[\"]#",                     2,  2,  3},   // set members that are quotes,
        {"<'1>'-'#",                  3,  2,  3},
        {"<<=>#",                     2,  2,  3},   // ... opening brackets,
        {"[x[]#",                     2,  2,  3},
        {"<.>.#",                     3,  2,  2},   // ... and periods
        {"<\xE9\x81>",                1,  1,  2},   // any byte may be a member
        {"#9%*?AULMXPHDTYFW",         17, 17, 18},  // all seventeen format characters
        {"********",                  8,  8,  9},
        {"?????????",                 9,  9,  10},
        {"****",                      4,  4,  5},
        {std::string(30, '?'),        30, 30, 31},
        // Valid but without input positions: field_define refuses these.
        {"",                          0,  0,  1},
        {"\"abc\"",                   3,  0,  1},
        {"  ",                        0,  0,  1},
        {".",                         1,  0,  1},
        // Invalid.
        {"##..#",                     0,  0,  0},
        {".#.",                       0,  0,  0},
        {"<12",                       0,  0,  0},
        {"[12",                       0,  0,  0},
        {"\"ab",                      0,  0,  0},
        {"#'ab",                      0,  0,  0},
        {"Z#",                        0,  0,  0},
        {"#z",                        0,  0,  0},
        {"<<a>>",                     0,  0,  0},   // the first > ends the set
        {">#",                        0,  0,  0},
        {"#]",                        0,  0,  0},
        {"\t#",                       0,  0,  0},   // only a blank is skipped
        {"#\x80",                     0,  0,  0},
    };
    // clang-format on
    for (const MeasureCase& c : cases) {
        // The block must outlive the measuring call, so it is held in a variable for the whole
        // pass.
        auto t                  = exact(c.tmpl);
        const TemplateSize size = template_measure(t.get());
        EXPECT_EQ(size.width, c.width) << shown(c.tmpl);
        EXPECT_EQ(size.length, c.length) << shown(c.tmpl);
        EXPECT_EQ(size.decimal_pos, c.decimal_pos) << shown(c.tmpl);
    }
    // A null pointer is allowed and measures as length 0, the same length an invalid template
    // gives.
    EXPECT_EQ(template_measure(nullptr).length, 0u);
}

// 70000 is above 65535, so a count kept in 16 bits would wrap to 4464 and fail here.
TEST(TemplateMeasure, LongTemplatesAreCountedInFull) {
    const std::string many(70000, '#');
    const TemplateSize size = template_measure(many.c_str());
    EXPECT_EQ(size.length, 70000u);
    EXPECT_EQ(size.width, 70000u);
    EXPECT_EQ(size.decimal_pos, 70001u);
}

// An item as (kind, start, next, body, body_len) for comparison.
struct ItemView {
    // Offsets count from the start of the template. An item covers start up to but not including
    // next, and body leaves out the delimiters: in "<'1>'-'#" the set covers 0 to 4 with a body of
    // 2 bytes at 1, and the literal covers 4 to 7 with 1 byte at 5.
    TemplateItemKind kind;
    size_t start, next, body, body_len;

    // Comparing the vectors with EXPECT_EQ needs this operator. The defaulted form compares every
    // member, so a wrong offset fails the test even when the kind is right.
    bool operator==(const ItemView&) const = default;
};

// Walks the template from offset 0, following next from item to item, and returns all items
// including the End or Invalid one that stops the walk.
std::vector<ItemView> items_of(const char* tmpl) {
    std::vector<ItemView> out;
    for (size_t pos = 0;;) {
        const TemplateItem it = template_item_at(tmpl, pos);
        // The body fields start at zero and are filled in just for sets and literals, so the
        // tables do not depend on what the reader leaves in them for other kinds.
        ItemView v{it.kind, it.start, it.next, 0, 0};
        if (it.kind == TemplateItemKind::Choice || it.kind == TemplateItemKind::Exclusion ||
            it.kind == TemplateItemKind::Literal) {
            v.body     = it.body;
            v.body_len = it.body_len;
        }
        out.push_back(v);
        // The walk has to stop at End because its next lies beyond the NUL: "[\"]#" has its End at
        // 4 with next 5, which is already outside the block made by exact().
        if (it.kind == TemplateItemKind::End || it.kind == TemplateItemKind::Invalid) {
            return out;
        }
        pos = it.next;
    }
}

TEST(TemplateReader, ItemBoundaries) {
    using K = TemplateItemKind;

    // An unclosed set or literal is expected as an Invalid item of one byte at its opening
    // character, not one that runs to the end: "#\"ab" gives Invalid from 1 to 2. An empty literal
    // is still an item, with body_len 0.
    struct Case {
        std::string tmpl;
        std::vector<ItemView> items;
    };

    // clang-format off
    const std::vector<Case> cases = {
        {"[\"]#",     {{K::Exclusion, 0, 3, 1, 1}, {K::Format, 3, 4, 0, 0}, {K::End, 4, 5, 0, 0}}},
        {"<'1>'-'#",  {{K::Choice, 0, 4, 1, 2}, {K::Literal, 4, 7, 5, 1}, {K::Format, 7, 8, 0, 0},
                       {K::End, 8, 9, 0, 0}}},
        {"<<=>#",     {{K::Choice, 0, 4, 1, 2}, {K::Format, 4, 5, 0, 0}, {K::End, 5, 6, 0, 0}}},
        {"[x[]#",     {{K::Exclusion, 0, 4, 1, 2}, {K::Format, 4, 5, 0, 0}, {K::End, 5, 6, 0, 0}}},
        {"# .\"\"",   {{K::Format, 0, 1, 0, 0}, {K::Blank, 1, 2, 0, 0}, {K::Decimal, 2, 3, 0, 0},
                       {K::Literal, 3, 5, 4, 0}, {K::End, 5, 6, 0, 0}}},
        {"#\"ab",     {{K::Format, 0, 1, 0, 0}, {K::Invalid, 1, 2, 0, 0}}},
        {"<ab",       {{K::Invalid, 0, 1, 0, 0}}},
        {"[",         {{K::Invalid, 0, 1, 0, 0}}},
        {"'",         {{K::Invalid, 0, 1, 0, 0}}},
        {"Q",         {{K::Invalid, 0, 1, 0, 0}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto t = exact(c.tmpl);
        EXPECT_EQ(items_of(t.get()), c.items) << shown(c.tmpl);
    }
}

TEST(TemplateReader, ColumnsAndInputItems) {
    // One item of each valid kind: format, literal, period, choice, exclusion, blank and end.
    auto t = exact("#'abc'.<1>[2] ");
    std::vector<size_t> columns;
    std::vector<bool> inputs;
    for (size_t pos = 0;;) {
        const TemplateItem it = template_item_at(t.get(), pos);
        columns.push_back(template_item_columns(it));
        inputs.push_back(template_item_is_input(it));
        // The test comes after both push_backs, so End is recorded too and accounts for the last 0
        // and the last false in the lists below.
        if (it.kind == TemplateItemKind::End) {
            break;
        }
        pos = it.next;
    }
    // The columns add up to 7, of which the literal contributes 3 and the period 1, though neither
    // takes input.
    EXPECT_EQ(columns, (std::vector<size_t>{1, 3, 1, 1, 1, 0, 0}));
    EXPECT_EQ(inputs, (std::vector<bool>{true, false, false, true, true, false, false}));
}

TEST(TemplateReader, SetMembership) {
    struct Case {
        std::string tmpl;  // the set is the first item
        std::string accepted;
        // In the \xE9 case the string is written in two parts because a hex escape takes as many
        // hex digits as follow, and the "e" would become part of it.
        std::string refused;
    };

    // clang-format off
    const std::vector<Case> cases = {
        {"<12>",     "12",          "03 a"},
        {"<aB>",     "aB",          "Ab"},         // case-sensitive
        {"[\"]#",    "a1'<] ",      "\""},
        {"<'1>'-'#", "'1",          "-2\">"},
        {"<<=>#",    "<=",          ">#"},
        {"[x[]#",    "y]<# ",       "x["},
        {"<.>",      ".",           "0"},
        {"<\xE9>",   "\xE9",        "\x89" "e"},
        {"<>",       "",            "a "},
        {"[]",       "a \x01\xFF",  ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        auto t                = exact(c.tmpl);
        // The item holds offsets, not text, which is why the same template has to be passed along
        // with it below. What follows the set must not leak into it: "<'1>'-'#" refuses '-'.
        const TemplateItem it = template_item_at(t.get(), 0);
        for (char raw : c.accepted) {
            const auto ch = static_cast<unsigned char>(raw);
            EXPECT_TRUE(template_item_accepts(t.get(), it, ch)) << shown(c.tmpl) << " " << ch;
        }
        for (char raw : c.refused) {
            const auto ch = static_cast<unsigned char>(raw);
            EXPECT_FALSE(template_item_accepts(t.get(), it, ch)) << shown(c.tmpl) << " " << ch;
        }
    }
    // The NUL that ends the template is no member.
    auto choice = exact("<1>");
    // A search that treats the terminator as part of the set would wrongly accept 0 here.
    EXPECT_FALSE(template_item_accepts(choice.get(), template_item_at(choice.get(), 0), 0));
    // Items that are no input position accept nothing.
    auto literal = exact("'a'");
    // The 'a' does occur in the literal's body, so the refusal must come from the item's kind.
    EXPECT_FALSE(template_item_accepts(literal.get(), template_item_at(literal.get(), 0), 'a'));
}

TEST(FormatAccepts, EachFormat) {
    struct Case {
        char format;
        // Strings that contain a NUL are built from a pointer with a length plus a separate
        // one-character string, since conversion from a plain literal would stop at the NUL.
        std::string accepted;
        std::string refused;
    };

    // clang-format off
    const std::vector<Case> cases = {
        {'#', "0459",                 " +-.aA"},
        {'9', "09+-.",                " aE,"},
        {'%', "07 ",                  "+-.a"},
        {'*', " ~az09*?\"",           std::string("\x1F\x7F\t", 3) + std::string(1, '\0')},
        {'?', std::string("\x01\x1F\x7F ~a", 6) + std::string(1, '\0'), ""},
        {'A', "azAZ ",                "0-_@[`{"},
        {'U', "azAZ ",                "0-"},
        {'L', "azAZ ",                "0-"},
        {'M', "azAZ ",                "0-"},
        {'X', "azAZ09 ",              "-_."},
        {'P', "azAZ09 ",              "-_."},
        {'H', "09afAF",               "gG x"},
        {'D', "09-/",                 " +.\\"},
        {'T', "09 ()-",               "+[]."},
        {'Y', "YNyn",                 "5es01 "},
        {'F', "aZ09 .-_!\x01\x7F",    "*?;,=+<>|/[]\""},
        {'W', "aZ09 .-_*?\x01\x7F",   ";,=+<>|/[]\""},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (char raw : c.accepted) {
            const auto ch = static_cast<unsigned char>(raw);
            // The character comes first and the format second. The byte is printed as a number
            // because many of these are control characters.
            EXPECT_EQ(format_accepts(ch, c.format), 1) << c.format << " byte " << int(ch);
        }
        for (char raw : c.refused) {
            const auto ch = static_cast<unsigned char>(raw);
            EXPECT_EQ(format_accepts(ch, c.format), 0) << c.format << " byte " << int(ch);
        }
    }
    EXPECT_EQ(format_accepts('5', 'Y'), 0);
    EXPECT_EQ(format_accepts('y', 'Y'), 1);
    // Of the bytes tested, W differs from F in taking the wildcards * and ?.
    EXPECT_EQ(format_accepts('*', 'W'), 1);
    EXPECT_EQ(format_accepts('*', 'F'), 0);
}

TEST(FormatAccepts, HighBytesOnlyForQuestionMarkFAndW) {
    const std::string formats = "#9%*?AULMXPHDTYFW";
    for (char f : formats) {
        const int16_t expected = (f == '?' || f == 'F' || f == 'W') ? 1 : 0;
        // The counter is an int because an unsigned char could not go past 0xFF and the loop would
        // not end.
        for (int b = 0x80; b <= 0xFF; b++) {
            // Both the unsigned byte and a sign-extended char give the same answer.
            EXPECT_EQ(format_accepts(static_cast<int16_t>(b), f), expected) << f << " " << b;
            // On this path 0xE9 arrives as -23, so the function must cope with negative
            // characters.
            EXPECT_EQ(format_accepts(static_cast<signed char>(b), f), expected) << f << " " << b;
        }
    }
}

TEST(FormatAccepts, NotAFormatCharacter) {
    // The result -1 keeps "no such format" apart from 0, "refused". 0x123 has the low byte 0x23,
    // which is '#', so cutting the format down to a byte would accept '1' and return 1.
    for (int16_t f : {int16_t{'Z'}, int16_t{'z'}, int16_t{'a'}, int16_t{'<'}, int16_t{'.'},
                      int16_t{' '}, int16_t{'"'}, int16_t{0}, int16_t{-23}, int16_t{0x123}}) {
        EXPECT_EQ(format_accepts('1', f), -1) << f;
    }
}

// The character before the position decides the case, and ch is what gets converted: "abc" at 0
// with 'x' gives 'X', whatever work holds there. For "a c" at 2 the blank at 1 makes it upper
// case.
TEST(MixedCase, WordStartsAreUpperCase) {
    struct Case {
        const char* work;
        int32_t position;
        char ch;
        char expected;
    };

    // clang-format off
    const std::vector<Case> cases = {
        {"abc", 0, 'x', 'X'},  // first position
        {"abc", 0, 'X', 'X'},
        {"abc", 1, 'X', 'x'},  // after a letter
        {"a c", 2, 'x', 'X'},  // after each separator
        {"a,c", 2, 'x', 'X'},
        {"a-c", 2, 'x', 'X'},
        {"a.c", 2, 'x', 'X'},
        {"a/c", 2, 'x', 'X'},
        {"a_c", 2, 'x', 'X'},
        {"a;c", 2, 'X', 'x'},  // not a separator
        {"a\tc", 2, 'X', 'x'}, // only the blank counts, not other white space
        {"a1c", 2, 'X', 'x'},
        {"abc", 1, '7', '7'},  // non-letters are unchanged
        {"abc", 0, '\xE9', '\xE9'},
        {"abc", 1, '\xC9', '\xC9'},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Both sides are converted to uint8_t so that bytes such as \xE9 compare as 233 even where
        // char is signed.
        EXPECT_EQ(mixed_case_char(c.work, c.position, static_cast<uint8_t>(c.ch)),
                  static_cast<uint8_t>(c.expected))
            << shown(c.work) << " at " << c.position << " " << c.ch;
    }
}

TEST(TextIsBlank, WhiteSpaceOnly) {
    struct Case {
        std::string s;
        int16_t expected;
    };

    // An empty text counts as blank. The bytes \xFF and \xA0 count as text, even though \xA0 is a
    // no-break space in Latin-1.
    const std::vector<Case> cases = {
        {"", 1}, {"   ", 1}, {" \t\n\v\f\r", 1}, {" a ", 0}, {"\xFF", 0}, {"\xA0", 0}, {"_", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_is_blank(c.s.c_str()), c.expected) << shown(c.s);
    }
}

TEST(TextSetLength, CutsOrPads) {
    // A length of zero or less is expected to empty the text.
    struct Case {
        std::string s;
        int16_t n;
        std::string expected;
    };

    const std::vector<Case> cases = {
        {"abc", 5, "abc  "}, {"abcdefghij", 4, "abcd"}, {"abcd", 4, "abcd"}, {"", 3, "   "},
        {"abc", 0, ""},      {"abc", -1, ""},
    };
    for (const Case& c : cases) {
        // The buffer fits the longer of the old and the new text plus the NUL: 6 bytes for "abc"
        // set to 5, 11 for "abcdefghij" cut to 4. Checking n > 0 first keeps -1 from turning into
        // a huge size_t. The X filling makes padding that was not written visible.
        std::vector<char> buf(
            std::max<size_t>(c.s.size(), c.n > 0 ? static_cast<size_t>(c.n) : 0) + 1, 'X');
        std::memcpy(buf.data(), c.s.c_str(), c.s.size() + 1);
        // The text is changed in place and the same pointer comes back, so the next check can read
        // the result from buf.
        EXPECT_EQ(text_set_length(buf.data(), c.n), buf.data());
        EXPECT_EQ(std::string(buf.data()), c.expected) << shown(c.s) << " " << c.n;
    }
}

}  // namespace
