// The renderer as exact bytes: each case draws a blank screen, changes a few cells and checks
// what the next flush sends.
#include "platform/terminal/term_renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/escaped.h"

namespace {

// xterm-256color in a UTF-8 locale, without REP unless a case turns it on.
TermCaps xterm_caps() {
    TermCaps caps;
    caps.colors           = 256;
    caps.utf8             = true;
    caps.bce              = true;
    caps.rep              = false;
    caps.cursor_hide      = "\x1b[?25l";
    caps.cursor_show      = "\x1b[?12l\x1b[?25h";
    caps.cursor_underline = "\x1b[3 q";
    caps.cursor_block     = "\x1b[1 q";
    return caps;
}

class RendererTest : public ::testing::Test {
   protected:
    TermCaps caps = xterm_caps();
    Renderer r;
    std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2, 0);
    ScreenView view{};

    void SetUp() override {
        view.cells        = cells.data();
        view.rows         = 25;
        view.columns      = 80;
        view.cursor_start = 6;
        view.cursor_end   = 7;
    }

    void put(int row, int col, const std::string& text, uint8_t attr) {
        for (size_t i = 0; i < text.size(); i++) {
            size_t at     = (static_cast<size_t>(row) * 80 + col + i) * 2;
            cells[at]     = static_cast<uint8_t>(text[i]);
            cells[at + 1] = attr;
        }
    }

    void cursor(int row, int col) {
        view.cursor_row = static_cast<uint8_t>(row);
        view.cursor_col = static_cast<uint8_t>(col);
    }

    std::string flush() {
        std::string out;
        render_flush(r, caps, view, out);
        return out;
    }

    // The first frame of the blank screen, then the bytes of the next flush.
    std::string after_blank_frame(void (*change)(RendererTest&)) {
        flush();
        change(*this);
        return flush();
    }
};

#define EXPECT_BYTES(actual, expected) EXPECT_EQ(escaped(actual), escaped(expected))

TEST_F(RendererTest, FirstFrameClearsWithTheBlankBackgroundAndShowsTheCursor) {
    EXPECT_BYTES(flush(), "\x1b[0;40m\x1b[H\x1b[2J\x1b[?12l\x1b[?25h\x1b[3 q");
    // Nothing changed: nothing sent.
    EXPECT_BYTES(flush(), "");
}

TEST_F(RendererTest, OneCellChanged) {
    flush();
    put(10, 20, "X", 0x1F);
    EXPECT_BYTES(flush(), "\x1b[11;21H\x1b[97;44mX\x1b[H");
}

TEST_F(RendererTest, ARunIsOneMoveAndOnePen) {
    flush();
    put(2, 5, "Hello", 0x07);
    cursor(2, 10);
    EXPECT_BYTES(flush(), "\x1b[3;6H\x1b[37mHello");
}

TEST_F(RendererTest, ColourChangeInsideARun) {
    flush();
    put(0, 0, "ab", 0x07);
    put(0, 2, "cd", 0x0E);
    put(0, 4, "e", 0x8E);
    cursor(0, 5);
    EXPECT_BYTES(flush(), "\x1b[37mab\x1b[93mcd\x1b[5me");
}

TEST_F(RendererTest, TypedCharacterUsesTheTerminalsOwnCursorAdvance) {
    cursor(5, 10);
    flush();
    put(5, 10, "x", 0x0E);
    cursor(5, 11);
    EXPECT_BYTES(flush(), "\x1b[93mx");
    put(5, 11, "y", 0x0E);
    cursor(5, 12);
    EXPECT_BYTES(flush(), "y");
}

TEST_F(RendererTest, ShortGapsAreSentAgainInsteadOfAMove) {
    flush();
    put(3, 0, "abcdefghij", 0x07);
    cursor(3, 10);
    flush();
    put(3, 0, "A", 0x07);
    put(3, 3, "D", 0x07);
    put(3, 9, "J", 0x07);
    cursor(3, 10);
    // CR to the row's start; b, c sent again (2 bytes) rather than moved over; e..i moved over.
    EXPECT_BYTES(flush(), "\rAbcD\x1b[5CJ");
}

TEST_F(RendererTest, BlanksTakeTheirOwnPenUnlessKeepingTheOldOneSavesMore) {
    flush();
    put(1, 0, "  ", 0x1F);  // blue blanks with a white foreground
    cursor(1, 2);
    // Keeping the old foreground would save 3 bytes, which the next character typed over the
    // blanks would spend again; LF: one row down, same column.
    EXPECT_BYTES(flush(), "\n\x1b[97;44m  ");
    // A blank whose foreground alone changes looks the same: nothing to send.
    put(1, 0, " ", 0x17);
    EXPECT_BYTES(flush(), "");
}

TEST_F(RendererTest, EightColourTerminalShowsBrightAsBold) {
    caps.colors = 8;
    flush();
    put(0, 0, "Y", 0x0E);
    put(0, 1, "y", 0x06);
    cursor(0, 2);
    EXPECT_BYTES(flush(), "\x1b[1;33mY\x1b[22my");
}

TEST_F(RendererTest, MonochromeNormalBoldReverseBlink) {
    view.mono = true;
    EXPECT_BYTES(flush(), "\x1b[m\x1b[H\x1b[2J\x1b[?12l\x1b[?25h\x1b[3 q");
    put(0, 0, "A", 0x07);
    put(0, 1, "B", 0x0F);
    put(0, 2, "C", 0x70);
    put(0, 3, "D", 0x87);
    put(0, 4, "E", 0x78);  // dark on grey: reverse as well
    cursor(0, 5);
    EXPECT_BYTES(flush(), "A\x1b[1mB\x1b[0;7mC\x1b[0;5mD\x1b[0;7mE");
}

TEST_F(RendererTest, NonUtf8LocaleShowsAsciiLookAlikes) {
    caps.utf8 = false;
    flush();
    put(0, 0, "\xC9\xCD\xBB\x82\x01\xB1\x7F", 0x07);
    cursor(0, 7);
    EXPECT_BYTES(flush(), "\x1b[37m+=+eo#^");
}

TEST_F(RendererTest, EscapeCellIsShownAsItsGlyph) {
    flush();
    put(0, 0, "\x1b[2J", 0x07);
    cursor(0, 4);
    EXPECT_BYTES(flush(), "\x1b[37m\xE2\x86\x90[2J");
}

// No byte of video memory reaches the terminal raw: with every character on the screen,
// the output holds no control byte other than the ESC of the renderer's own sequences.
TEST_F(RendererTest, NoVideoByteReachesTheTerminalRaw) {
    for (bool utf8 : {true, false}) {
        caps.utf8 = utf8;
        r         = Renderer{};
        for (int i = 0; i < 80 * 25; i++) {
            cells[2 * i]     = static_cast<uint8_t>(i & 0xFF);
            cells[2 * i + 1] = static_cast<uint8_t>((i * 37) & 0xFF);
        }
        std::string out = flush();
        size_t i        = 0;
        while (i < out.size()) {
            auto c = static_cast<unsigned char>(out[i]);
            if (c == 0x1B) {  // CSI parameters final
                ASSERT_EQ(out[i + 1], '[') << "at " << i;
                i += 2;
                while (i < out.size() && static_cast<unsigned char>(out[i]) >= 0x20 &&
                       static_cast<unsigned char>(out[i]) <= 0x3F) {
                    i++;
                }
                ASSERT_LT(i, out.size());
                ASSERT_GE(static_cast<unsigned char>(out[i]), 0x40) << "at " << i;
                i++;
                continue;
            }
            ASSERT_TRUE(c >= 0x20 || c == '\n' || c == '\r')
                << "control byte " << int(c) << " at " << i;
            ASSERT_NE(c, 0x7F) << "at " << i;
            if (!utf8) {
                ASSERT_LT(c, 0x80) << "at " << i;
            }
            i++;
        }
    }
}

TEST_F(RendererTest, RunOfEqualCellsUsesRepeat) {
    caps.rep = true;
    flush();
    put(4, 0, std::string(40, '\xCD'), 0x07);
    cursor(0, 0);
    EXPECT_BYTES(flush(), "\x1b[5H\x1b[37m\xE2\x95\x90\x1b[39b\x1b[H");
}

// ECH does not move the cursor: the next cell drawn on the row is reached by a move from the
// run's first cell, and with nothing after the run the cursor is still where it started.
TEST_F(RendererTest, RunOfBlanksIsErased) {
    caps.ech = true;
    flush();
    put(3, 10, std::string(20, ' '), 0x17);
    put(3, 40, "X", 0x17);
    put(6, 60, std::string(20, ' '), 0x17);  // to the row's end
    cursor(6, 60);
    EXPECT_BYTES(flush(),
                 "\x1b[4;11H\x1b[37;44m\x1b[20X\x1b[30CX"
                 "\x1b[7;61H\x1b[20X");
    // Typing where the cursor is needs no move.
    put(6, 60, "a", 0x17);
    cursor(6, 61);
    EXPECT_BYTES(flush(), "a");
}

TEST_F(RendererTest, BlanksAreSentWhereErasingCostsMore) {
    caps.ech = true;
    flush();
    put(2, 0, std::string(4, ' '), 0x17);  // ECH would be as long as the blanks
    put(4, 0, std::string(5, ' '), 0x17);  // ECH and the move past it cost more
    put(4, 5, "X", 0x17);
    cursor(4, 6);
    EXPECT_BYTES(flush(), "\x1b[3H\x1b[37;44m    \x1b[5H     X");
}

// Without bce the terminal erases to its default background, which is a blank's only in
// monochrome, and never shows reverse video.
TEST_F(RendererTest, WithoutBceOnlyDefaultBlanksAreErased) {
    caps.ech = true;
    caps.bce = false;
    r        = Renderer{};
    put(0, 0, "x", 0x07);
    flush();
    put(1, 0, std::string(20, ' '), 0x17);
    cursor(0, 0);
    EXPECT_BYTES(flush(), "\n\x1b[44m" + std::string(20, ' ') + "\x1b[H");

    view.mono = true;
    r         = Renderer{};
    flush();
    put(1, 0, std::string(20, ' '), 0x70);  // reverse: sent
    cursor(1, 0);
    std::string reverse = flush();
    EXPECT_NE(reverse.find(std::string(20, ' ')), std::string::npos) << escaped(reverse);
    put(1, 0, std::string(20, ' '), 0x07);  // the default pen: erased
    EXPECT_BYTES(flush(), "\x1b[m\x1b[20X");
}

TEST_F(RendererTest, ErasingStopsAtTheScreensOrTheTerminalsEdge) {
    caps.ech = true;

    struct Case {
        int term_cols;
        const char* bytes;
    };

    // clang-format off
    const Case cases[] = {
        {120, "\x1b[6;61H\x1b[37;44m\x1b[20X\x1b[H"},  // the margin is not the screen's
        {70,  "\x1b[6;61H\x1b[37;44m\x1b[10X"},        // cut off by the terminal
    };
    // clang-format on
    for (const Case& c : cases) {
        r = Renderer{};
        render_resize(r, 25, c.term_cols);
        std::fill(cells.begin(), cells.end(), 0);
        cursor(0, 0);
        flush();
        put(5, 60, std::string(20, ' '), 0x17);
        std::string out = flush();
        EXPECT_BYTES(out.substr(0, std::strlen(c.bytes)), c.bytes) << c.term_cols;
    }
}

TEST_F(RendererTest, CursorShapeFollowsTheScanLines) {
    flush();

    struct Shape {
        uint8_t start, end;
        const char* bytes;
    };

    // clang-format off
    const Shape shapes[] = {
        {0, 7,    "\x1b[1 q"},        // full cell: block
        {4, 7,    ""},                // half the cell: still a block
        {6, 7,    "\x1b[3 q"},        // underline
        {0x20, 7, "\x1b[?25l"},       // bit 5: hidden
        {7, 6,    ""},                // start after end: hidden too
        {6, 7,    "\x1b[?12l\x1b[?25h\x1b[3 q"},  // shown again, shape sent again
    };
    // clang-format on
    for (const Shape& s : shapes) {
        view.cursor_start = s.start;
        view.cursor_end   = s.end;
        EXPECT_BYTES(flush(), s.bytes) << int(s.start) << "-" << int(s.end);
    }
}

TEST_F(RendererTest, SmallTerminalShowsWhatFitsAndANotice) {
    render_resize(r, 24, 80);
    put(0, 0, "top", 0x07);
    cursor(0, 3);
    std::string first = flush();
    EXPECT_EQ(first.find(RENDER_NOTICE), std::string::npos) << "row 24 holds only black blanks";
    put(24, 0, "cut", 0x07);
    std::string out = flush();
    EXPECT_BYTES(out, std::string("\x1b[24H\x1b[0;7m") + std::string(RENDER_NOTICE) +
                          std::string(79 - std::strlen(RENDER_NOTICE), ' ') + "\x1b[1;4H");
    // The cut cell goes blank again: the screen's row 23 comes back over the notice.
    put(24, 0, "   ", 0x00);
    out = flush();
    EXPECT_EQ(out.find(RENDER_NOTICE), std::string::npos);
    EXPECT_NE(out.find("\x1b[24H"), std::string::npos) << escaped(out);
}

TEST_F(RendererTest, LargerTerminalKeepsTheScreenTopLeft) {
    render_resize(r, 40, 120);
    put(24, 79, "Z", 0x07);
    cursor(0, 0);
    flush();
    put(24, 79, "W", 0x07);
    EXPECT_BYTES(flush(), "\x1b[25;80HW\x1b[H");
}

TEST_F(RendererTest, RepaintDrawsEverythingAgain) {
    put(0, 0, "abc", 0x07);
    cursor(0, 3);
    flush();
    std::string out;
    render_repaint(r, caps, out);
    EXPECT_BYTES(out, "\x1b[0;40m\x1b[H\x1b[2J\x1b[37mabc\x1b[?12l\x1b[?25h\x1b[3 q");
}

TEST(RendererPen, ColoursSwapRedAndBlue) {
    // PC blue (1) is ANSI 4, PC brown (6) ANSI 3, PC light red (12) ANSI 9.
    EXPECT_EQ(render_pen_for(0x61, false, 256), (TermPen{4, 3, false, false, false}));
    EXPECT_EQ(render_pen_for(0x0C, false, 256), (TermPen{9, 0, false, false, false}));
    EXPECT_EQ(render_pen_for(0x0C, false, 8), (TermPen{1, 0, true, false, false}));
    EXPECT_EQ(render_pen_for(0xF0, false, 256), (TermPen{0, 7, false, true, false}));
}

}  // namespace
