// Forms and fields on the emulated screen: form_begin's attributes and chain, field_define's
// steps and failures, the modes on the caller's buffer, drawing as golden rows, numeric
// normalisation and releasing a form.
//
// The window is bordered, from (2, 5) to (10, 44): its interior has 7 rows and 38 columns,
// and window-relative (r, c) is screen (3 + r, 6 + c).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "support/pc_fixture.h"
#include "support/screen_dump.h"

namespace {

constexpr int ORIGIN_ROW   = 3;
constexpr int ORIGIN_COL   = 6;
// The two attributes differ from each other and from the window's 0x07, so an attribute dump tells
// apart a cell drawn as inactive, one drawn as active and one the field did not draw.
constexpr uint8_t INACTIVE = 0x30;
constexpr uint8_t ACTIVE   = 0x4F;

class FieldsTest : public PcTest {
   protected:
    // Live heap blocks, counted after the resets and before window_open. A test may compare with
    // it only once its forms are freed and the window state is reset, because the window's own
    // blocks come on top.
    unsigned baseline_blocks = 0;

    void SetUp() override {
        PcTest::SetUp();
        video_info_reset();
        window_state_reset();
        baseline_blocks = heap_live_blocks();
        ASSERT_NE(window_open(2, 5, 10, 44, 0, 0x07, 0x07), 0);
    }

    void TearDown() override {
        // Forms have to go before the window state: free_forms() finds them through active_window,
        // which the reset takes away.
        free_forms();
        window_state_reset();
        PcTest::TearDown();
    }

    void free_forms() {
        // form_free makes the older form the window's current one, so each turn takes off the
        // newest and the loop ends when the window has none. The null test covers tests that have
        // already reset the window state themselves.
        while (window_state.active_window != nullptr && window_state.active_window->form) {
            form_free(window_state.active_window->form);
        }
    }

    // Reads through active_window without a test, so it may be called only while a window is open.
    Form* form() {
        return window_state.active_window->form;
    }

    void begin() {
        ASSERT_EQ(form_begin(INACTIVE, ACTIVE), ERR_NONE);
    }

    // The screen text of window row `row` from window column `col`, `n` cells.
    static std::string shown(int row, int col, int n) {
        return screen_row(ORIGIN_ROW + row, ORIGIN_COL + col, ORIGIN_COL + col + n - 1);
    }

    static std::string attrs(int row, int col, int n) {
        return screen_attrs(ORIGIN_ROW + row, ORIGIN_COL + col, ORIGIN_ROW + row,
                            ORIGIN_COL + col + n - 1);
    }
};

// n attribute cells, all `attr`, each followed by a blank, in screen_attrs' notation.
std::string attr_cells(uint8_t attr, int n) {
    std::string out;
    char buf[8];
    for (int i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, "%02X ", attr);
        out += buf;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// form_begin and form_free

TEST_F(FieldsTest, FormBeginAttributes) {
    struct Case {
        uint8_t mono_map;
        int16_t inactive, active;
        uint8_t want_inactive, want_active;
    };

    // clang-format off
    const std::vector<Case> cases = {
        {0, 3,      14,     0x03, 0x0E},
        {1, 3,      14,     0x78, 0x0F},  // mono: the reverse of the mapped active attribute
        {0, 0x1203, 0x340E, 0x03, 0x0E},  // only the low byte is kept
        {0, 0x08,   0x08,   0x08, 0x08},  // colour: nothing is mapped
    };
    // clang-format on
    for (const Case& c : cases) {
        video.mono_map = c.mono_map;
        ASSERT_EQ(form_begin(c.inactive, c.active), ERR_NONE);
        EXPECT_EQ(form()->inactive_attr, c.want_inactive) << c.inactive << "," << c.active;
        EXPECT_EQ(form()->active_attr, c.want_active) << c.inactive << "," << c.active;
        EXPECT_EQ(form()->last_field, nullptr);
        EXPECT_EQ(form()->passed_decimal, 0);
        EXPECT_EQ(form()->insert_mode, 0);
        form_free(form());
    }
}

TEST_F(FieldsTest, FormsStackOnTheWindowAndFreeBackToTheOlder) {
    begin();
    Form* first = form();
    begin();
    Form* second = form();
    EXPECT_EQ(second->older, first);
    EXPECT_EQ(first->newer, second);
    EXPECT_EQ(second->newer, nullptr);
    EXPECT_EQ(first->older, nullptr);

    char buf[8] = "ab";
    // Both fields go to the second form, the newest. Freeing it must therefore also release two
    // work arrays and two Field records, which the block count at the end would show if they
    // stayed.
    ASSERT_EQ(field_define(0, 0, buf, "###", ' ', MODE_KEEP, nullptr), ERR_NONE);
    ASSERT_EQ(field_define(1, 0, buf, "'x'##", ' ', MODE_KEEP, nullptr), ERR_NONE);
    form_free(second);
    EXPECT_EQ(form(), first);
    EXPECT_EQ(first->newer, nullptr);
    form_free(first);
    EXPECT_EQ(form(), nullptr);
    // The window's own blocks are all that is left.
    window_state_reset();
    EXPECT_EQ(heap_live_blocks(), baseline_blocks);
}

TEST_F(FieldsTest, FormBeginFailures) {
    heap_fail_at(1);
    EXPECT_EQ(form_begin(INACTIVE, ACTIVE), ERR_NO_MEMORY);
    EXPECT_EQ(window_state.last_error, ERR_NO_MEMORY);
    EXPECT_EQ(form(), nullptr);

    window_state_reset();
    const unsigned before = heap_alloc_count();
    EXPECT_EQ(form_begin(INACTIVE, ACTIVE), ERR_NO_WINDOW);
    EXPECT_EQ(window_state.last_error, ERR_NO_WINDOW);
    // The window is looked for before anything is allocated: the count of allocations stands
    // still, not just that of live blocks.
    EXPECT_EQ(heap_alloc_count(), before);
}

// ---------------------------------------------------------------------------------------------
// field_define

TEST_F(FieldsTest, DefineStoresTheFieldAndChainsIt) {
    begin();
    char a[8]        = "12";
    char b[8]        = "x";
    auto check       = [](char*) -> int16_t { return 0; };
    // Blanks in a template take no room and quoted text is literal. This one has 3 input
    // positions, two before the point and one after, and 7 columns: the opening bracket, two
    // digits, the closing bracket and colon, the point and one digit.
    const char* tmpl = " '('##'):'.# ";
    ASSERT_EQ(field_define(2, 3, a, tmpl, 'U', MODE_REPLACE, check), ERR_NONE);
    Field* first = form()->last_field;
    ASSERT_EQ(field_define(4, 1, b, "?", ' ', MODE_KEEP, nullptr), ERR_NONE);
    Field* second = form()->last_field;

    EXPECT_EQ(form()->current, second);
    EXPECT_EQ(second->earlier, first);
    EXPECT_EQ(first->later, second);
    EXPECT_EQ(first->earlier, nullptr);
    EXPECT_EQ(second->later, nullptr);

    EXPECT_EQ(first->row, 2);
    EXPECT_EQ(first->col, 3);
    // Pointers are compared, not texts: the record refers to the caller's own buffer and template,
    // so both must stay alive for as long as the field uses them.
    EXPECT_EQ(first->buffer, a);
    EXPECT_EQ(first->template_, tmpl);
    EXPECT_EQ(first->validate, check);
    EXPECT_EQ(first->type, 'U');
    EXPECT_EQ(first->mode, MODE_REPLACE);
    EXPECT_EQ(first->length, 3);
    EXPECT_EQ(first->width, 7);
    EXPECT_EQ(first->template_len, std::strlen(tmpl));
    // decimal_pos is one more than the number of positions before the point: two digits give 3.
    EXPECT_EQ(first->decimal_pos, 3);
    EXPECT_STREQ(first->work, "12 ");
    EXPECT_NE(first->work, a);
    // window_goto moved the window's cursor to the field's first column.
    EXPECT_EQ(window_state.active_window->cursor_row, ORIGIN_ROW + 4);
    EXPECT_EQ(window_state.active_window->cursor_col, ORIGIN_COL + 1);
    EXPECT_EQ(window_state.last_error, ERR_NONE);
}

TEST_F(FieldsTest, ModesOnTheCallersBuffer) {
    // The mode is passed in 16 bits but stored in 8, and the stored byte decides: 0x100 acts as 0
    // and 0x102 as 2. In these rows a nonzero byte keeps the text and fits it to the number of
    // positions, so "abc" is padded to five and "abcdefghij" is cut to "abcd". Literal text does
    // not count, which is why '-'? gives a single blank.
    struct Case {
        int16_t mode;
        const char* buffer;
        const char* tmpl;
        const char* want;  // buffer and work afterwards
        uint8_t stored_mode;
    };

    // clang-format off
    const std::vector<Case> cases = {
        {MODE_BLANK,   "abc",        "?????", "     ", 0},
        {MODE_KEEP,    "abc",        "?????", "abc  ", 1},
        {MODE_REPLACE, "abc",        "?????", "abc  ", 2},
        {MODE_REPLACE, "abcdefghij", "????",  "abcd",  2},
        {MODE_KEEP,    "",           "'-'?",  " ",     1},
        {7,            "abcdef",     "???",   "abc",   7},
        {-1,           "ab",         "???",   "ab ",   0xFF},
        {0x100,        "abc",        "?????", "     ", 0},  // the stored byte is MODE_BLANK
        {0x102,        "abcdefg",    "????",  "abcd",  2},
    };
    // clang-format on
    begin();
    for (const Case& c : cases) {
        char buf[16] = {};
        std::strcpy(buf, c.buffer);
        ASSERT_EQ(field_define(0, 0, buf, c.tmpl, ' ', c.mode, nullptr), ERR_NONE) << c.mode;
        EXPECT_STREQ(buf, c.want) << "mode " << c.mode << " buffer " << c.buffer;
        EXPECT_STREQ(form()->current->work, c.want) << "mode " << c.mode;
        EXPECT_EQ(form()->current->mode, c.stored_mode) << c.mode;
    }
}

TEST_F(FieldsTest, TypeIsReducedToItsStoredByte) {
    begin();
    char buf[8] = "";
    // MODE_BLANK gives three blanks, and normalising turns them into a blank, a 0 before the point
    // and a 0 after it. A plain field would keep its blanks, so the work text shows that the
    // reduced type was used.
    ASSERT_EQ(field_define(0, 0, buf, "##.#", 0x100 + '9', MODE_BLANK, nullptr), ERR_NONE);
    EXPECT_EQ(form()->current->type, '9');
    EXPECT_STREQ(form()->current->work, " 00");  // normalised as a numeric field
    ASSERT_EQ(field_define(1, 0, buf, "##", 0x200 + 'P', MODE_KEEP, nullptr), ERR_NONE);
    EXPECT_EQ(form()->current->type, 'P');
}

TEST_F(FieldsTest, DefineFailuresChangeNothing) {
    // 254 positions is the most a field can have: decimal_pos is one past the count and reaches
    // 255 there, the largest value a byte holds.
    const std::string too_many(255, '#');
    const std::string most(254, '#');
    // Built by appending: gcc 12 warns (-Wrestrict, wrongly) on a literal + a temporary string.
    const std::string long_tmpl = std::string("#").append(65535, ' ');  // 65536 characters
    // The literal text and the single # make the width: 218 + 1 = 219 and 219 + 1 = 220. Placed at
    // window column 37 they end at 37 + 219 - 1 = 255 and at 256, the two sides of the limit on a
    // field's last column.
    const std::string wide_219  = std::string("'").append(218, '-').append("'#");
    const std::string wide_220  = std::string("'").append(219, '-').append("'#");

    struct Case {
        int16_t row, col;
        std::string tmpl;
        int16_t want;
    };

    // clang-format off
    const std::vector<Case> cases = {
        {-1, 0,  "###",     ERR_BAD_COORDS},
        {7,  0,  "###",     ERR_BAD_COORDS},   // one row below the interior
        {0,  38, "###",     ERR_BAD_COORDS},   // one column right of it
        {0,  -1, "Z",       ERR_BAD_COORDS},   // the position is tested before the template
        {0,  0,  "",        ERR_BAD_TEMPLATE},
        {0,  0,  "'abc'",   ERR_BAD_TEMPLATE},
        {0,  0,  "##.#.",   ERR_BAD_TEMPLATE},
        {0,  0,  "<12",     ERR_BAD_TEMPLATE},
        {0,  0,  "'12",     ERR_BAD_TEMPLATE},
        {0,  0,  "Z",       ERR_BAD_TEMPLATE},
        {0,  0,  too_many,  ERR_BAD_TEMPLATE},  // 255 positions
        {0,  0,  long_tmpl, ERR_BAD_TEMPLATE},  // template longer than 65535
        {0,  37, wide_220,  ERR_BAD_COORDS},    // last column 256
        {0,  3,  most,      ERR_BAD_COORDS},    // last column 256
    };
    // clang-format on
    begin();
    char first_buf[8] = "1";
    ASSERT_EQ(field_define(0, 0, first_buf, "#", ' ', MODE_KEEP, nullptr), ERR_NONE);
    Field* const first    = form()->last_field;
    const unsigned blocks = heap_live_blocks();
    for (const Case& c : cases) {
        char buf[16] = "abc";
        EXPECT_EQ(field_define(c.row, c.col, buf, c.tmpl.c_str(), ' ', MODE_KEEP, nullptr), c.want)
            << c.row << "," << c.col << " " << c.tmpl.substr(0, 12);
        EXPECT_EQ(window_state.last_error, c.want);
        EXPECT_STREQ(buf, "abc");
        EXPECT_EQ(form()->last_field, first);
        EXPECT_EQ(form()->current, first);
        EXPECT_EQ(first->later, nullptr);
        EXPECT_EQ(heap_live_blocks(), blocks);
    }
    // The largest widths the records hold are accepted.
    char big[300] = "";
    // 254 positions from column 2 end at 2 + 254 - 1 = 255, the last column allowed. Without a
    // point in the template all positions belong to the integer part, so decimal_pos is 254 + 1,
    // and the single 0 of an empty number lands on the last position, index 253.
    EXPECT_EQ(field_define(0, 2, big, most.c_str(), '9', MODE_BLANK, nullptr), ERR_NONE);
    EXPECT_EQ(form()->current->decimal_pos, 255);
    EXPECT_EQ(form()->current->work[253], '0');
    EXPECT_EQ(field_define(0, 37, big, wide_219.c_str(), ' ', MODE_BLANK, nullptr), ERR_NONE);
    EXPECT_EQ(form()->current->width, 219);
    const std::string longest = "#" + std::string(65534, ' ');
    EXPECT_EQ(field_define(0, 0, big, longest.c_str(), ' ', MODE_BLANK, nullptr), ERR_NONE);
    EXPECT_EQ(form()->current->template_len, 65535);
}

TEST_F(FieldsTest, DefineWithoutWindowOrForm) {
    char buf[8] = "abc";
    EXPECT_EQ(field_define(0, 0, buf, "#", ' ', MODE_BLANK, nullptr), ERR_NO_FORM);
    EXPECT_EQ(window_state.last_error, ERR_NO_FORM);
    EXPECT_EQ(field_define(-1, 0, buf, "Z", ' ', MODE_BLANK, nullptr), ERR_NO_FORM);
    window_state_reset();
    EXPECT_EQ(field_define(0, 0, buf, "#", ' ', MODE_BLANK, nullptr), ERR_NO_WINDOW);
    EXPECT_EQ(window_state.last_error, ERR_NO_WINDOW);
    EXPECT_STREQ(buf, "abc");
}

TEST_F(FieldsTest, FailedAllocationFreesWhatItTook) {
    begin();
    const unsigned blocks = heap_live_blocks();
    for (unsigned nth : {1u, 2u}) {  // the work array, then the Field record
        char buf[16] = "abc";
        heap_fail_at(nth);
        // In the second round the work array has already been allocated when the record fails, so
        // this is where a block could stay behind.
        EXPECT_EQ(field_define(0, 0, buf, "?????", ' ', MODE_KEEP, nullptr), ERR_NO_MEMORY) << nth;
        EXPECT_EQ(window_state.last_error, ERR_NO_MEMORY);
        EXPECT_EQ(heap_live_blocks(), blocks) << nth;
        EXPECT_EQ(form()->last_field, nullptr);
        EXPECT_STREQ(buf, "abc  ");  // already padded before the allocation
        heap_fail_at(0);
    }
    // Mode 0 blanks the buffer only after the allocations succeeded.
    char buf[16] = "abc";
    heap_fail_at(1);
    EXPECT_EQ(field_define(0, 0, buf, "?????", ' ', MODE_BLANK, nullptr), ERR_NO_MEMORY);
    EXPECT_STREQ(buf, "abc");
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(FieldsTest, DrawnInTheInactiveAttribute) {
    // A hidden position is drawn as a blank while literal text stays visible: X'.'X of type P
    // gives blank, period, blank. Expected text is UTF-8, so byte 0xB3 of code page 437 appears as
    // U+2502 and 0xDB as U+2588.
    struct Case {
        std::string tmpl;
        std::string buffer;
        int16_t type;
        std::string want;  // the field's columns and the one after it
    };

    // clang-format off
    const std::vector<Case> cases = {
        {"##'-'##",                     "1234",       ' ', "12-34 "},
        {"###.##",                      "12345",      ' ', "123.45 "},
        {"\"(\"###\") \"###\"-\"####",  "0123456789", ' ', "(012) 345-6789 "},
        {"<12>[x]?",                    "1ab",        ' ', "1ab "},
        {"# # #",                       "123",        ' ', "123 "},
        {"[\"]#",                       "a1",         ' ', "a1 "},
        {"<'1>'-'#",                    "'5",         ' ', "'-5 "},
        {"'\xB3'?'\xB3'",               "\xDB",       ' ', "\u2502\u2588\u2502 "},
        {"X'.'X",                       "ab",         'P', " .  "},  // type P hides positions
        {"#P#",                         "1x2",        ' ', "1 2 "},  // format P hides its own
        {"<ab>[x]#",                    "ab1",        'P', "    "},
        {"###.##",                      "",           '9', "  0.00 "},
        {"###.##",                      "  725",      '9', "  7.25 "},
    };
    // clang-format on
    int16_t row = 0;
    for (const Case& c : cases) {
        // The interior has 7 rows and there are more cases than that, so after row 6 a fresh
        // window starts again at row 0. No form is lost, since each round ends with free_forms().
        if (row == 7) {
            window_state_reset();
            ASSERT_NE(window_open(2, 5, 10, 44, 0, 0x07, 0x07), 0);
            row = 0;
        }
        begin();
        char buf[32] = {};
        std::strcpy(buf, c.buffer.c_str());
        ASSERT_EQ(field_define(row, 2, buf, c.tmpl.c_str(), c.type, MODE_KEEP, nullptr), ERR_NONE)
            << c.tmpl;
        const int width = form()->current->width;
        EXPECT_EQ(shown(row, 2, width + 1), c.want) << c.tmpl;
        // One cell is read on each side of the field to show that it does not spill over: a width
        // of 5 gives 07, five times 30, and 07 again.
        EXPECT_EQ(attrs(row, 1, width + 2), "07 " + attr_cells(INACTIVE, width) + "07\n") << c.tmpl;
        EXPECT_EQ(window_state.last_error, ERR_NONE);
        free_forms();
        row++;
    }
}

TEST_F(FieldsTest, RedrawFromAMiddlePosition) {
    begin();
    char buf[8] = "12345";
    ASSERT_EQ(field_define(1, 0, buf, "##'-'##.#'%'", ' ', MODE_KEEP, nullptr), ERR_NONE);
    EXPECT_EQ(shown(1, 0, 9), "12-34.5% ");
    Field& f = *form()->current;
    std::memcpy(f.work, "abcde", 5);

    // From position 2: the literal after position 1 and everything after it, active.
    field_display(form(), f.work + 2, 1);
    EXPECT_EQ(shown(1, 0, 9), "12-cd.e% ");
    EXPECT_EQ(attrs(1, 0, 9), "30 30 4F 4F 4F 4F 4F 4F 07\n");

    // From the end: only the literal text after the last position.
    std::memcpy(f.work, "vwxyz", 5);
    // One past the last position is a valid start. The new letters stay off the screen, which
    // shows that no position is redrawn, and only the percent sign changes its attribute, from 4F
    // to 30.
    field_display(form(), f.work + 5, 0);
    EXPECT_EQ(shown(1, 0, 9), "12-cd.e% ");
    EXPECT_EQ(attrs(1, 0, 9), "30 30 4F 4F 4F 4F 4F 30 07\n");

    // Null draws the whole field.
    field_display(form(), nullptr, 1);
    EXPECT_EQ(shown(1, 0, 9), "vw-xy.z% ");
    EXPECT_EQ(attrs(1, 0, 9), attr_cells(ACTIVE, 8) + "07\n");
}

TEST_F(FieldsTest, CellsOutsideTheInteriorAreNotDrawn) {
    begin();
    const std::string border_row = screen_row(ORIGIN_ROW + 2, ORIGIN_COL + 38, ORIGIN_COL + 42);
    char buf[8]                  = "abcdef";
    // Six positions from column 35 reach column 40, but the interior ends at 37: a, b and c fit,
    // and d would fall on the border. The definition still succeeds, because it is the start that
    // must lie in the interior.
    ASSERT_EQ(field_define(2, 35, buf, "??????", ' ', MODE_KEEP, nullptr), ERR_NONE);
    EXPECT_EQ(shown(2, 35, 3), "abc");
    // The border and the screen beyond it are untouched, and no failure was left behind.
    EXPECT_EQ(screen_row(ORIGIN_ROW + 2, ORIGIN_COL + 38, ORIGIN_COL + 42), border_row);
    EXPECT_EQ(window_state.last_error, ERR_NONE);
    field_display(form(), nullptr, 1);
    EXPECT_EQ(window_state.last_error, ERR_NONE);
    EXPECT_EQ(screen_row(ORIGIN_ROW + 2, ORIGIN_COL + 38, ORIGIN_COL + 42), border_row);
}

// ---------------------------------------------------------------------------------------------
// Numeric normalisation

TEST_F(FieldsTest, NumericNormalize) {
    // The results follow from these steps: the positions from the given index on are blanked; the
    // integer part loses its blanks and leading zeros and moves to the right, keeping at least one
    // 0; the fraction loses its blanks and is filled with zeros on the right. "12345" from 1
    // leaves just the 1, so the parts become "  1" and "00". " 1 2 " from its end gives "  1" and
    // "20".
    struct Case {
        const char* tmpl;
        const char* work;
        int from;  // index into work; -1 for its end
        const char* want;
    };

    // clang-format off
    const std::vector<Case> cases = {
        {"###.##", "     ", -1, "  000"},  // shows "  0.00"
        {"###.##", "0075 ", -1, "  750"},
        {"###.##", "1 200", -1, " 1200"},
        {"###.##", "-0500", -1, "-0500"},  // the sign ends the zero suppression
        {"###.##", "12345",  1, "  100"},
        {"###.##", "12345",  3, "12300"},  // from inside the fraction
        {"###.##", "12345",  5, "12345"},  // from the end: nothing blanked
        {"###.##", "000 5", -1, "  050"},
        {"###.##", "0 0 0", -1, "  000"},
        {"###.##", " 1 2 ", -1, "  120"},
        {"#",      " ",     -1, "0"},
        {"###",    "007",   -1, "  7"},
        {"###",    "000",   -1, "  0"},
        {"###",    "1 2",    0, "  0"},
        {".##",    " 5",    -1, "50"},     // no integer part
        {"##.",    "1 ",    -1, " 1"},     // no fraction part
        {"##.",    "  ",    -1, " 0"},
        {"9##.##", "0+5 1", -1, " +510"},  // a zero before the sign is leading
    };
    // clang-format on
    begin();
    for (const Case& c : cases) {
        char buf[16] = {};
        std::strcpy(buf, c.work);
        // The type is ' ' and not '9', so that field_define leaves the text as it is and
        // numeric_normalize alone does the work.
        ASSERT_EQ(field_define(0, 0, buf, c.tmpl, ' ', MODE_KEEP, nullptr), ERR_NONE) << c.tmpl;
        Field& f = *form()->current;
        numeric_normalize(form(), c.from < 0 ? f.work + f.length : f.work + c.from);
        EXPECT_EQ(std::string(f.work), c.want) << c.tmpl << " \"" << c.work << "\" from " << c.from;
        EXPECT_EQ(std::strlen(f.work), f.length);
        EXPECT_STREQ(buf, c.work);  // the caller's buffer is not touched
    }
}

TEST_F(FieldsTest, NumericFixIntegerLeavesTheFractionAlone) {
    // Only the part before the point is rebuilt, and the blanking also stops at the point: "1 2ab"
    // from 1 loses the 2 but keeps ab, giving "  1ab". With nothing before the point, as in "   a
    // ", a 0 goes on the last integer position.
    struct Case {
        const char* work;
        int from;
        const char* want;
    };

    const std::vector<Case> cases = {
        {"1 2ab", 5, " 12ab"},
        {"1 2ab", 1, "  1ab"},
        {"   a ", 5, "  0a "},
        {"05 x", 4, " 5 x"},
    };
    begin();
    for (const Case& c : cases) {
        char buf[16] = {};
        std::strcpy(buf, c.work);
        // Five characters get three integer positions, four get two. The fraction has format ? so
        // that letters can stand in it and show that they were not moved.
        const char* tmpl = std::strlen(c.work) == 5 ? "###.??" : "##.??";
        ASSERT_EQ(field_define(0, 0, buf, tmpl, ' ', MODE_KEEP, nullptr), ERR_NONE);
        Field& f = *form()->current;
        numeric_fix_integer(form(), f.work + c.from);
        EXPECT_STREQ(f.work, c.want) << c.work << " from " << c.from;
    }
}

}  // namespace
