// The model terminal of the renderer's tests, against the published behaviour of the
// sequences (ECMA-48, xterm's control sequences) and the choices it states.
#include "support/term_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns each cell of a row into exactly one char, with '?' for a character outside ASCII, so the
// result is as long as the screen is wide. Expected strings must therefore be padded with spaces
// to the full width.
std::string row_text(const TermModel& m, int row) {
    std::string out;
    for (int c = 0; c < m.cols(); c++) {
        char32_t ch = m.at(row, c).ch;
        out += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return out;
}

// The arguments are rows, columns, UTF-8 and bce, in that order. Filling the last column leaves
// the cursor in it, at column 4 and not 5; the wrap happens when the next character is printed.
TEST(TermModel, PrintsAndWrapsAfterThePendingWrap) {
    TermModel m(3, 5, true, true);
    ASSERT_TRUE(m.feed("abcde"));
    EXPECT_EQ(row_text(m, 0), "abcde");
    EXPECT_EQ(m.cursor_col(), 4);  // in the last column, the wrap pending
    EXPECT_TRUE(m.wrap_pending());
    ASSERT_TRUE(m.feed("f"));
    EXPECT_EQ(row_text(m, 1), "f    ");
    EXPECT_EQ(m.cursor_row(), 1);
    EXPECT_EQ(m.cursor_col(), 1);
}

TEST(TermModel, RelativeMovesAfterTheLastColumnCountFromIt) {
    struct Case {
        const char* move;
        int col;
    };

    // The moves start from column 4, with columns counted from 0 while CHA counts from 1: one step
    // back gives 3, two give 2, CSI 3G gives 2. CUF has no room left and stays at 4.
    const Case cases[] = {{"\x1b[D", 3}, {"\x1b[2D", 2}, {"\b", 3},     {"\b\b", 2},
                          {"\x1b[C", 4}, {"\r", 0},      {"\x1b[3G", 2}};
    for (bool autowrap : {true, false}) {
        for (const Case& c : cases) {
            TermModel m(3, 5, true, true);
            ASSERT_TRUE(m.feed(autowrap ? "" : "\x1b[?7l"));
            ASSERT_TRUE(m.feed("abcde"));
            ASSERT_TRUE(m.feed(c.move)) << m.error();
            EXPECT_EQ(m.cursor_col(), c.col) << c.move;
            EXPECT_EQ(m.cursor_row(), 0) << c.move;
            EXPECT_FALSE(m.wrap_pending());
            // Shows where the next character really lands. After CUF with autowrap on, a wrap
            // still pending would put the X at the start of row 1 instead of over the 'e'.
            ASSERT_TRUE(m.feed("X"));
            EXPECT_EQ(m.at(0, c.col).ch, U'X') << c.move;
        }
    }
}

TEST(TermModel, WithoutAutowrapTheLastColumnIsOverwritten) {
    TermModel m(2, 4, true, true);
    // The 'l' ends the mode sequence, so the text is "abcdef". The d lands in column 3, then e and
    // f each overwrite it, and the cursor stays there.
    ASSERT_TRUE(m.feed("\x1b[?7labcdef"));
    EXPECT_EQ(row_text(m, 0), "abcf");
    EXPECT_EQ(row_text(m, 1), "    ");
    EXPECT_EQ(m.cursor_col(), 3);
}

TEST(TermModel, WrapOnTheLastRowScrolls) {
    TermModel m(2, 3, true, true);
    // CR drops the wrap left pending by "abc", so LF moves down one row only. The g then wraps on
    // the last row, which pushes "abc" off the top.
    ASSERT_TRUE(m.feed("abc\r\ndefg"));
    EXPECT_EQ(row_text(m, 0), "def");
    EXPECT_EQ(row_text(m, 1), "g  ");
}

TEST(TermModel, CursorMovesAreClampedToTheScreen) {
    TermModel m(10, 20, true, true);

    struct Case {
        const char* bytes;
        int row, col;
    };

    // One model runs through the whole table, so each row starts where the one before it ended and
    // their order matters. For example, CSI 9A starts from (2, 4) and stops at row 0, then CSI B
    // gives row 1. A count or position of 0 is taken as 1, and LF keeps the column.
    const Case cases[] = {
        {"\x1b[H", 0, 0},           {"\x1b[5;7H", 4, 6},    {"\x1b[;7H", 0, 6},
        {"\x1b[0;0H", 0, 0},        {"\x1b[99;99H", 9, 19}, {"\x1b[3f", 2, 0},
        {"\x1b[5;5H\x1b[2A", 2, 4}, {"\x1b[9A", 0, 4},      {"\x1b[B", 1, 4},
        {"\x1b[0B", 2, 4},          {"\x1b[99B", 9, 4},     {"\x1b[3C", 9, 7},
        {"\x1b[99D", 9, 0},         {"\x1b[12G", 9, 11},    {"\x1b[4`", 9, 3},
        {"\x1b[2d", 1, 3},          {"\n", 2, 3},           {"\r", 2, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m.feed(c.bytes)) << m.error();
        // The + 1 skips the leading ESC, to keep it out of the failure message.
        EXPECT_EQ(m.cursor_row(), c.row) << c.bytes + 1;
        EXPECT_EQ(m.cursor_col(), c.col) << c.bytes + 1;
    }
}

TEST(TermModel, SgrSetsThePen) {
    TermModel m(2, 10, true, true);
    ASSERT_TRUE(m.feed("\x1b[1;5;7;31;42mA"));
    EXPECT_EQ(m.at(0, 0).pen, (ModelPen{1, 2, true, true, true}));
    // 22, 25 and 27 turn off what 1, 5 and 7 turned on. The bright colours count on from 8: 97
    // gives 8 + 7 = 15, and 104 gives 8 + 4 = 12.
    ASSERT_TRUE(m.feed("\x1b[22;25;27;97;104mB"));
    EXPECT_EQ(m.at(0, 1).pen, (ModelPen{15, 12, false, false, false}));
    // Three ways back to the default pen or away from it: 39 and 49 reset the colours one by one,
    // an SGR without parameters resets everything, and in 38;5;200 the 5 selects the palette form
    // and must not be read as blink.
    ASSERT_TRUE(m.feed("\x1b[39;49mC\x1b[33m\x1b[mD\x1b[0;38;5;200mE"));
    EXPECT_EQ(m.at(0, 2).pen, ModelPen{});
    EXPECT_EQ(m.at(0, 3).pen, ModelPen{});
    EXPECT_EQ(m.at(0, 4).pen.fg, 200);
    EXPECT_FALSE(m.at(0, 4).erased);
}

TEST(TermModel, ErasedCellsTakeThePensColoursOnlyWithBce) {
    for (bool bce : {true, false}) {
        TermModel m(3, 10, true, bce);
        ASSERT_TRUE(m.feed("abcdefghij\x1b[1;7;33;44m\x1b[1;3H\x1b[4X"));
        EXPECT_EQ(row_text(m, 0), "ab    ghij");
        EXPECT_EQ(m.cursor_col(), 2);  // ECH leaves the cursor where it is
        const ModelCell& e = m.at(0, 3);
        EXPECT_TRUE(e.erased);
        // Even with bce only the two colours reach an erased cell; the pen's bold and reverse do
        // not.
        EXPECT_EQ(e.pen, bce ? (ModelPen{3, 4, false, false, false}) : ModelPen{});
        // EL 1 includes the cursor's own cell, so column 4 is the one to look at. A background of
        // -1 is the default colour.
        ASSERT_TRUE(m.feed("\x1b[2;5H\x1b[1K"));
        EXPECT_EQ(m.at(1, 4).pen.bg, bce ? 4 : -1);
        ASSERT_TRUE(m.feed("\x1b[m\x1b[2J"));
        EXPECT_EQ(m.at(0, 0).pen, ModelPen{});
    }
}

TEST(TermModel, EraseModes) {
    TermModel m(3, 4, true, true);
    // The cursor stays at (1, 1) through all the erases below, so each one is measured from there:
    // EL 0 leaves only the 'e' before it, ED 1 clears upwards and spares row 2, and ED 0 then
    // clears row 2.
    ASSERT_TRUE(m.feed("abcd\r\nefgh\r\nijkl\x1b[2;2H\x1b[K"));
    EXPECT_EQ(row_text(m, 1), "e   ");
    ASSERT_TRUE(m.feed("\x1b[2K\x1b[1J"));
    EXPECT_EQ(row_text(m, 0), "    ");
    EXPECT_EQ(row_text(m, 2), "ijkl");
    ASSERT_TRUE(m.feed("\x1b[J"));
    EXPECT_EQ(row_text(m, 2), "    ");
    EXPECT_FALSE(m.feed("\x1b[4J"));
}

TEST(TermModel, RepeatOnlyStraightAfterItsCharacter) {
    TermModel m(2, 10, true, true);
    // One x, three repeats, then one more since a missing count means 1: five in all. A REP may
    // follow another REP, and the copies carry the pen's red.
    ASSERT_TRUE(m.feed("\x1b[31mx\x1b[3b\x1b[b"));
    EXPECT_EQ(row_text(m, 0), "xxxxx     ");
    EXPECT_EQ(m.at(0, 4).pen.fg, 1);
    EXPECT_EQ(m.cursor_col(), 5);

    struct Case {
        const char* bytes;
    };

    // Nothing printed yet, or a cursor move, an SGR or a CR in between: each leaves REP without a
    // character to repeat.
    const Case refused[] = {{"\x1b[3b"}, {"x\x1b[C\x1b[2b"}, {"x\x1b[m\x1b[2b"}, {"x\r\x1b[2b"}};
    for (const Case& c : refused) {
        TermModel n(2, 10, true, true);
        EXPECT_FALSE(n.feed(c.bytes)) << c.bytes;
        // The error has to name REP, so that a refusal for some other reason does not pass.
        EXPECT_NE(n.error().find("REP"), std::string::npos) << n.error();
    }
}

TEST(TermModel, Utf8AndTheLocale) {
    TermModel m(1, 10, true, true);
    ASSERT_TRUE(m.feed("\xE2\x95\x90\xC2\xA0\xE2\x86\x90"));
    EXPECT_EQ(m.at(0, 0).ch, U'\u2550');
    EXPECT_EQ(m.at(0, 1).ch, U'\u00A0');
    EXPECT_EQ(m.cursor_col(), 3);

    // In order: an overlong form, a character cut short, a continuation byte missing, the C1
    // control U+009B in valid UTF-8, a byte UTF-8 never uses, and a surrogate.
    const char* refused[] = {"\xC0\xAF", "\xE2\x95", "\xE2\x95x",
                             "\xC2\x9B", "\xFF",     "\xED\xA0\x80"};
    for (const char* bytes : refused) {
        TermModel n(1, 10, true, true);
        // The character cut short holds no wrong byte, so a feed that accepts it must still leave
        // the model not idle.
        bool ok = n.feed(bytes) && n.idle();
        EXPECT_FALSE(ok) << bytes;
    }
    TermModel ascii(1, 10, false, true);
    EXPECT_FALSE(ascii.feed("\xC2\xA0"));
}

TEST(TermModel, UnknownSequencesAreErrors) {
    // "\x1b\x37" is ESC 7, spelt this way because a C++ hex escape takes in every hex digit after
    // it: "\x1b7" would be a single escape.
    const char* refused[] = {
        "\t",          "\x07",         "\x00",      "\x1b\x37",       "\x1b[s",
        "\x1b[?5h",    "\x1b[4h",      "\x1b[3m",   "\x1b[2m",        "\x1b[1;5r",
        "\x1b[1;2;3H", "\x1b[7 q",     "\x1b[3:1m", "\x1b]0;t\x07",   "\x1bPxyz\x1b\\",
        "\x1b[?h",     "\x1b[1\x1b[m", "\x7f",      "\x1b[0c\x1b[1c", "\x1b[6t",
    };
    for (const char* bytes : refused) {
        TermModel m(2, 10, true, true);
        // A NUL read as a C string would give an empty string and feed nothing, so that case is
        // built by its length. It also keeps b at one byte or more, which substr(1) below needs.
        std::string b = bytes[0] == 0 ? std::string(1, '\0') : std::string(bytes);
        EXPECT_FALSE(m.feed(b)) << "accepted: " << b.substr(1);
        EXPECT_FALSE(m.error().empty());
    }
}

TEST(TermModel, CanAbandonsASequence) {
    TermModel m(1, 10, true, true);
    // The literal is split because 'a' is a hex digit and would join the \x18 escape. The first
    // CAN drops the unfinished CSI, so the a prints in column 0; the second finds nothing to drop
    // and is accepted.
    ASSERT_TRUE(
        m.feed("\x1b[3\x18"
               "a\x18"));
    EXPECT_EQ(m.at(0, 0).ch, U'a');
    EXPECT_TRUE(m.idle());
}

TEST(TermModel, CursorVisibilityAndShape) {
    TermModel m(2, 10, true, true);
    EXPECT_TRUE(m.cursor_visible());
    EXPECT_EQ(m.cursor_shape(), ModelShape::Default);
    ASSERT_TRUE(m.feed("\x1b[?25l"));
    EXPECT_FALSE(m.cursor_visible());
    ASSERT_TRUE(m.feed("\x1b[?12l\x1b[?25h"));
    EXPECT_TRUE(m.cursor_visible());
    EXPECT_FALSE(m.cursor_blinks());

    struct Case {
        const char* bytes;
        ModelShape shape;
        bool blinks;
    };

    // Odd DECSCUSR styles blink and the even ones are steady. Each row replaces both shape and
    // blinking, so the ?12l sent above does not keep style 1 from blinking. The ?6c, ?2c and ?0c
    // forms are the Linux console's cursor sizes.
    const Case cases[] = {
        {"\x1b[1 q", ModelShape::Block, true},     {"\x1b[2 q", ModelShape::Block, false},
        {"\x1b[3 q", ModelShape::Underline, true}, {"\x1b[4 q", ModelShape::Underline, false},
        {"\x1b[5 q", ModelShape::Bar, true},       {"\x1b[6 q", ModelShape::Bar, false},
        {"\x1b[ q", ModelShape::Default, true},    {"\x1b[?6c", ModelShape::Block, true},
        {"\x1b[?2c", ModelShape::Underline, true}, {"\x1b[?0c", ModelShape::Default, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m.feed(c.bytes)) << m.error();
        EXPECT_EQ(m.cursor_shape(), c.shape) << c.bytes + 1;
        EXPECT_EQ(m.cursor_blinks(), c.blinks) << c.bytes + 1;
    }
    // The Linux console's size 1 hides the cursor.
    ASSERT_TRUE(m.feed("\x1b[?25l\x1b[?1c"));
    EXPECT_FALSE(m.cursor_visible());
    // Mode 25 and size 1 hide the cursor independently: turning the mode on again is not enough
    // until another size is chosen.
    ASSERT_TRUE(m.feed("\x1b[?25h"));
    EXPECT_FALSE(m.cursor_visible());
    ASSERT_TRUE(m.feed("\x1b[?0c"));
    EXPECT_TRUE(m.cursor_visible());
}

TEST(TermModel, ModesSetAndReset) {
    TermModel m(3, 10, true, true);
    // Leaves text and a cursor position, (1, 2), on the normal screen, for the check after the
    // alternate screen is left.
    ASSERT_TRUE(m.feed("ab\x1b[2;3H"));
    ASSERT_TRUE(
        m.feed("\x1b[?1049h\x1b[22;0;0t\x1b[?7l\x1b[?1h\x1b="
               "\x1b[?1000;1002;1003;1006;2004h\x1b[>4;1m\x1b[?u\x1b[c\x1b[>1u"
               "\x1bP$q q\x1b\\\x1b[34h"));
    EXPECT_TRUE(m.alternate_screen());
    EXPECT_EQ(row_text(m, 0), "          ");  // the alternate screen, cleared
    // Each private_mode call here passes the opposite of the value it expects, so an answer that
    // merely handed the argument back would fail.
    EXPECT_FALSE(m.private_mode(7, true));
    EXPECT_TRUE(m.private_mode(1000, false));
    EXPECT_TRUE(m.keypad_application());
    EXPECT_EQ(m.modify_other_keys(), 1);
    EXPECT_EQ(m.kitty_pushes(), 1);
    EXPECT_EQ(m.title_pushes(), 1);
    // The three are the kitty flags query, the attributes query and the DCS request for the cursor
    // style; CSI > 1 u is a push and not a question.
    EXPECT_EQ(m.queries(), 3);
    // Undoes every mode checked above. The xyz is printed while the alternate screen is still
    // shown, so it must leave no trace on the normal one.
    ASSERT_TRUE(
        m.feed("xyz\x1b[<u\x1b[>4m\x1b[?2004;1006;1003;1002;1000l\x1b[?1l\x1b>\x1b[?7h"
               "\x1b[?1049l\x1b[23;0;0t"));
    EXPECT_FALSE(m.alternate_screen());
    EXPECT_EQ(row_text(m, 0), "ab        ");  // the normal screen again, and its cursor
    EXPECT_EQ(m.cursor_row(), 1);
    EXPECT_EQ(m.cursor_col(), 2);
    EXPECT_TRUE(m.private_mode(7, false));
    EXPECT_FALSE(m.keypad_application());
    EXPECT_EQ(m.modify_other_keys(), 0);
    EXPECT_EQ(m.kitty_pushes(), 0);
    EXPECT_EQ(m.title_pushes(), 0);
}

TEST(TermModel, ResizeKeepsWhatFits) {
    TermModel m(3, 5, true, true);
    // The cursor is put in the bottom right corner, (2, 4), so that shrinking to 2 by 3 has to
    // pull it in on both axes, to (1, 2).
    ASSERT_TRUE(m.feed("abcde\x1b[3;5H"));
    m.resize(2, 3);
    EXPECT_EQ(row_text(m, 0), "abc");
    EXPECT_EQ(m.cursor_row(), 1);
    EXPECT_EQ(m.cursor_col(), 2);
    m.resize(4, 6);
    // What the smaller size cut off does not return on growing: the d and e are gone, and the new
    // cells count as erased.
    EXPECT_EQ(row_text(m, 0), "abc   ");
    EXPECT_TRUE(m.at(3, 5).erased);
}

}  // namespace
