// The renderer on a model terminal: each case changes video memory, the cursor or the
// terminal's size, and checks after every flush that the terminal shows what video memory
// holds (the property of support/render_check.h). Exact bytes are checked only where a case
// is about a cost rule: a typed character costs one byte, ECH erases blanks where that is
// cheaper, REP is used where the terminal's entry has it.
#include "terminal/term_renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/escaped.h"
#include "support/render_check.h"
#include "terminal/term_profile.h"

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

#define EXPECT_SHOWN(h)                EXPECT_TRUE((h).ok()) << (h).problems
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(escaped(actual), escaped(expected))

// A screen like the settings form: a blue window with a grey heading, a field and text.
void form_like(RenderHarness& h) {
    h.put(3, 10, std::string(60, ' '), 0x70);
    h.put(3, 30, "VARO Configuration", 0x70);
    for (int row = 4; row < 20; row++) {
        h.put(row, 10, "\xBA" + std::string(58, ' ') + "\xBA", 0x17);
    }
    h.put(6, 12, "Editor:", 0x17);
    h.put(6, 20, "EDIT    ", 0x1E);
    h.put(8, 12, "COM Port:", 0x17);
    h.put(8, 22, "2", 0x1E);
    h.put(20, 10, std::string(60, '\xCD'), 0x17);
    h.put(22, 20, "[CNTL] Enter = Finished   [ESC] = Abort", 0x0F);
    h.put(24, 0, std::string(80, ' '), 0x30);  // a status line across the screen
    h.put(24, 1, "Esc: leave", 0x30);
    h.cursor(6, 24);
}

TEST(Renderer, FirstFrameShowsTheScreenAndNothingChangedSendsNothing) {
    RenderHarness h(xterm_caps());
    h.flush();
    EXPECT_SHOWN(h);
    EXPECT_BYTES(h.flush(), "");
    form_like(h);
    h.flush();
    EXPECT_SHOWN(h);
    EXPECT_BYTES(h.flush(), "");
}

TEST(Renderer, ChangedCellsRunsAndColoursAreShown) {
    RenderHarness h(xterm_caps());
    h.flush();

    struct Change {
        int row, col;
        const char* text;
        uint8_t attr;
    };

    // clang-format off
    const Change changes[] = {
        {10, 20, "X", 0x1F},               // one cell
        {2, 5, "Hello", 0x07},             // a run
        {0, 0, "ab", 0x07},                // colour changes inside a run
        {0, 2, "cd", 0x0E},
        {0, 4, "e", 0x8E},                 // blinking
        {3, 0, "abcdefghij", 0x07},        // then short gaps between changed cells
        {3, 0, "A", 0x07},
        {3, 3, "D", 0x07},
        {3, 9, "J", 0x07},
        {1, 0, "  ", 0x1F},                // blanks on their own background
        {1, 0, " ", 0x17},                 // a blank whose foreground alone changes
        {24, 79, "Z", 0x4F},               // the last cell
        {12, 0, "\x1b[2J\x07\x08\x0A\x0D\x18\x7F\x9B", 0x07},  // control bytes as glyphs
    };
    // clang-format on
    for (const Change& c : changes) {
        h.put(c.row, c.col, c.text, c.attr);
        h.cursor(c.row, c.col + static_cast<int>(std::strlen(c.text)));
        h.flush();
        EXPECT_SHOWN(h) << c.row << "," << c.col << " " << escaped(c.text);
    }
}

// A blank shows only its background, so a change of its foreground alone sends nothing,
// unless the cursor stands on it.
TEST(Renderer, BlankWhoseForegroundAloneChangesSendsNothingAwayFromTheCursor) {
    RenderHarness h(xterm_caps());
    h.put(1, 0, "  ", 0x1F);
    h.cursor(5, 5);
    h.flush();
    h.put(1, 0, " ", 0x17);
    EXPECT_BYTES(h.flush(), "");
    h.cursor(1, 0);
    EXPECT_NE(h.flush(), "");
    EXPECT_SHOWN(h);
}

// Cost rule: typing into a field sends the character alone, the terminal's own cursor advance
// taking the cursor on.
TEST(Renderer, TypedCharacterCostsOneByte) {
    RenderHarness h(xterm_caps());
    form_like(h);
    h.put(6, 20, std::string(8, ' '), 0x1E);  // the field cleared by the first key
    h.cursor(6, 20);
    h.flush();
    // The first character may have to set the pen; every later one is itself alone.
    h.put(6, 20, "a", 0x1E);
    h.cursor(6, 21);
    EXPECT_EQ(h.flush().back(), 'a');
    EXPECT_SHOWN(h);
    for (int i = 1; i < 7; i++) {
        h.put(6, 20 + i, std::string(1, static_cast<char>('a' + i)), 0x1E);
        h.cursor(6, 21 + i);
        EXPECT_BYTES(h.flush(), std::string(1, static_cast<char>('a' + i))) << i;
        EXPECT_SHOWN(h);
    }
}

// The cell under the cursor shows its whole pen, foreground included, however the terminal
// came to show it: cleared, erased, written in a pen that kept another foreground, or
// changed in its foreground alone.
TEST(Renderer, CellUnderTheCursorShowsItsWholePen) {
    struct Case {
        const char* name;
        bool ech;
        bool mono;
    };

    const Case cases[] = {{"colour", false, false},
                          {"colour, ECH", true, false},
                          {"mono", false, true},
                          {"mono, ECH", true, true}};
    for (const Case& c : cases) {
        TermCaps caps = xterm_caps();
        caps.ech      = c.ech;
        RenderHarness h(caps);
        h.view.mono = c.mono;
        h.put(2, 0, std::string(40, ' '), 0x1F);  // blanks drawn in white on blue
        h.put(3, 0, std::string(40, ' '), 0x17);  // grey on blue
        h.put(4, 0, "x" + std::string(30, ' '), 0x0F);
        h.put(4, 31, std::string(9, ' '), 0x70);
        h.put(5, 0, std::string(20, ' '), 0x1E);  // may be erased
        h.cursor(0, 0);                           // a cleared blank
        h.flush();
        EXPECT_SHOWN(h) << c.name;
        for (int row = 0; row < 6; row++) {
            for (int col : {0, 1, 7, 30, 31, 39, 79}) {
                h.cursor(row, col);
                h.flush();
                EXPECT_SHOWN(h) << c.name << " " << row << "," << col;
            }
        }
        // The foreground alone of the blank under the cursor changes.
        h.cursor(3, 5);
        h.flush();
        h.put(3, 5, " ", 0x1C);
        EXPECT_NE(h.flush(), "") << c.name;
        EXPECT_SHOWN(h) << c.name;
        // A run of blanks written through the cursor's cell.
        h.put(7, 0, std::string(60, ' '), 0x2E);
        h.cursor(7, 10);
        h.flush();
        EXPECT_SHOWN(h) << c.name;
    }
}

// In a locale that is not UTF-8 each character shows an ASCII look-alike: box lines as
// + - = |, shades and blocks as #, arrows as the arrowheads. Literal rows, not the renderer's
// own table, so a wrong look-alike fails here.
TEST(Renderer, LookalikesWhereTheLocaleIsNotUtf8) {
    struct Row {
        const char* cells;
        const char* shown;
    };

    // clang-format off
    const Row rows[] = {
        {"\xC9\xCD\xCD\xBB", "+==+"},  // double box: corners and line
        {"\xBA  \xBA", "|  |"},
        {"\xC8\xCD\xCD\xBC", "+==+"},
        {"\xDA\xC4\xBF\xB3\xC0\xD9", "+-+|++"},  // single box
        {"\xB0\xB1\xB2\xDB", "####"},          // shades and the full block
        {"\x18\x19\x1A\x1B", "^v><"},          // arrows
        {"\x10\x11\x1E\x1F", "><^v"},          // pointers
        {"Az~", "Az~"},                          // ASCII as itself
    };
    // clang-format on
    TermCaps caps = xterm_caps();
    caps.utf8     = false;
    RenderHarness h(caps);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        h.put(static_cast<int>(i), 0, rows[i].cells, 0x17);
    }
    h.flush();
    EXPECT_SHOWN(h);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        std::string shown;
        for (size_t col = 0; col < std::strlen(rows[i].shown); col++) {
            char32_t ch = h.model.at(static_cast<int>(i), static_cast<int>(col)).ch;
            shown += ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        EXPECT_EQ(shown, rows[i].shown) << escaped(rows[i].cells);
    }
}

TEST(Renderer, EightColourTerminalShowsBrightAsBold) {
    TermCaps caps = xterm_caps();
    caps.colors   = 8;
    RenderHarness h(caps);
    h.flush();
    h.put(0, 0, "Yy", 0x0E);
    h.put(0, 1, "y", 0x06);
    h.put(1, 0, " ", 0x1E);
    h.cursor(1, 0);  // a blank of a bright foreground under the cursor: bold
    h.flush();
    EXPECT_SHOWN(h);
}

TEST(Renderer, MonochromeNormalBoldReverseBlink) {
    RenderHarness h(xterm_caps());
    h.view.mono = true;
    h.flush();
    h.put(0, 0, "A", 0x07);
    h.put(0, 1, "B", 0x0F);
    h.put(0, 2, "C", 0x70);
    h.put(0, 3, "D", 0x87);
    h.put(0, 4, "E", 0x78);  // dark on grey: reverse as well
    h.put(0, 5, "  ", 0x70);
    h.cursor(0, 5);
    h.flush();
    EXPECT_SHOWN(h);
}

// Every character in every attribute, in a UTF-8 locale and in one that is not: no byte of
// video memory reaches the terminal raw (the model refuses control bytes, C1 controls and,
// where the locale is not UTF-8, bytes above 0x7F), and each shows its glyph.
TEST(Renderer, EveryCharacterShowsItsGlyphAndNoneReachesTheTerminalRaw) {
    for (bool utf8 : {true, false}) {
        TermCaps caps = xterm_caps();
        caps.utf8     = utf8;
        RenderHarness h(caps);
        for (size_t i = 0; i < 80 * 25; i++) {
            h.cells[2 * i]     = static_cast<uint8_t>(i & 0xFF);
            h.cells[2 * i + 1] = static_cast<uint8_t>((i * 37) & 0xFF);
        }
        h.flush();
        EXPECT_SHOWN(h) << "utf8 " << utf8;
    }
}

// Cost rule: REP repeats a run where the terminal's entry has it.
TEST(Renderer, RunOfEqualCellsUsesRepeat) {
    TermCaps caps = xterm_caps();
    caps.rep      = true;
    RenderHarness h(caps);
    h.put(0, 0, "x", 0x07);
    h.cursor(0, 1);
    h.flush();
    h.put(4, 0, std::string(40, '\xCD'), 0x07);
    EXPECT_BYTES(h.flush(), "\x1b[5H\x1b[37m\xE2\x95\x90\x1b[39b\x1b[1;2H");
    EXPECT_SHOWN(h);
}

// Cost rule: ECH does not move the cursor: the next cell drawn on the row is reached by a
// move from the run's first cell, and with nothing after the run the cursor is still where
// it started.
TEST(Renderer, RunOfBlanksIsErased) {
    TermCaps caps = xterm_caps();
    caps.ech      = true;
    RenderHarness h(caps);
    h.put(0, 0, "x", 0x17);
    h.cursor(0, 0);
    h.flush();
    h.put(3, 10, std::string(20, ' '), 0x17);
    h.put(3, 40, "X", 0x17);
    h.put(6, 60, std::string(20, ' '), 0x17);  // to the row's end
    EXPECT_BYTES(h.flush(),
                 "\x1b[4;11H\x1b[20X\x1b[30CX"
                 "\x1b[7;61H\x1b[20X\x1b[H");
    EXPECT_SHOWN(h);
}

// Cost rule: blanks are sent where ECH would be as long, or with the move past it longer.
TEST(Renderer, BlanksAreSentWhereErasingCostsMore) {
    TermCaps caps = xterm_caps();
    caps.ech      = true;
    RenderHarness h(caps);
    h.put(0, 0, "x", 0x17);
    h.cursor(0, 0);
    h.flush();
    h.put(2, 0, std::string(4, ' '), 0x17);  // ECH would be as long as the blanks
    h.put(4, 0, std::string(5, ' '), 0x17);  // ECH and the move past it cost more
    h.put(4, 5, "X", 0x17);
    EXPECT_BYTES(h.flush(), "\x1b[3H    \x1b[5H     X\x1b[H");
    EXPECT_SHOWN(h);
}

// The run of blanks the cursor stands in is written, not erased: the erased cells'
// foreground is not the same on every terminal, and typing goes on there.
TEST(Renderer, BlanksFromTheCursorOnAreWrittenNotErased) {
    TermCaps caps = xterm_caps();
    caps.ech      = true;
    RenderHarness h(caps);
    h.flush();
    h.put(6, 20, std::string(30, ' '), 0x1E);
    h.cursor(6, 20);
    std::string out = h.flush();
    EXPECT_EQ(out.find('X'), std::string::npos) << escaped(out);
    EXPECT_SHOWN(h);
}

// Without bce the terminal erases to its default background, which is a blank's only in
// monochrome, and never shows reverse video: the model erases that way, and the property
// holds.
TEST(Renderer, WithoutBceBlanksAreShownOnTheirBackground) {
    for (bool mono : {false, true}) {
        TermCaps caps = xterm_caps();
        caps.ech      = true;
        caps.bce      = false;
        RenderHarness h(caps);
        h.view.mono = mono;
        h.put(0, 0, "x", 0x07);
        h.flush();
        h.put(1, 0, std::string(20, ' '), 0x17);
        h.put(2, 0, std::string(20, ' '), 0x70);
        h.put(3, 0, std::string(20, ' '), 0x07);
        h.cursor(0, 0);
        h.flush();
        EXPECT_SHOWN(h) << "mono " << mono;
        h.put(1, 0, std::string(20, ' '), 0x07);
        h.flush();
        EXPECT_SHOWN(h) << "mono " << mono;
    }
}

TEST(Renderer, CursorShapeFollowsTheScanLines) {
    struct Shape {
        uint8_t start, end;
    };

    // Full cell (block), half the cell (still a block), underline, bit 5 (hidden), start
    // after end (hidden too), shown again (its shape sent again after cnorm), start below
    // the cell (hidden), end below the cell (to the last line).
    const Shape shapes[] = {{0, 7}, {4, 7},  {6, 7},  {0x20, 7}, {7, 6},
                            {6, 7}, {9, 12}, {0, 31}, {6, 7}};
    for (bool mono : {false, true}) {
        RenderHarness h(xterm_caps());
        h.view.mono = mono;
        h.put(5, 5, "text", 0x07);
        h.cursor(5, 6);
        h.flush();
        for (const Shape& s : shapes) {
            h.shape(s.start, s.end);
            h.flush();
            EXPECT_SHOWN(h) << int(s.start) << "-" << int(s.end) << " mono " << mono;
        }
    }
}

// The screen is centred on a larger terminal, the margin in the default colours, the cursor
// on its cell; a resize centres it again.
TEST(Renderer, LargerTerminalShowsTheScreenCentred) {
    struct Size {
        int rows, cols;
    };

    const Size sizes[] = {{30, 100}, {26, 81}, {25, 81}, {26, 80}, {40, 120},
                          {60, 200}, {27, 82}, {25, 80}, {31, 101}};
    for (bool ech : {false, true}) {
        for (bool mono : {false, true}) {
            TermCaps caps = xterm_caps();
            caps.ech      = ech;
            RenderHarness h(caps, 25, 80, "\x1b[?7l");
            h.view.mono = mono;
            form_like(h);
            h.flush();
            for (const Size& s : sizes) {
                h.resize(s.rows, s.cols);
                h.flush();
                EXPECT_SHOWN(h) << s.rows << "x" << s.cols;
                h.put(6, 20, "x", 0x1E);
                h.cursor(6, 21);
                h.flush();
                h.put(6, 20, "E", 0x1E);
                h.put(24, 79, "W", 0x07);
                h.cursor(24, 79);
                h.flush();
                EXPECT_SHOWN(h) << s.rows << "x" << s.cols;
                h.cursor(6, 24);
                h.flush();
                EXPECT_SHOWN(h) << s.rows << "x" << s.cols;
            }
        }
    }
    RenderHarness h(xterm_caps(), 30, 100);
    RenderPlacement p = render_placement(30, 100, h.view);
    EXPECT_EQ(p.top, 2);
    EXPECT_EQ(p.left, 10);
}

TEST(Renderer, NoticeFitsTheWidth) {
    struct Case {
        int width;
        const char* text;
    };

    // clang-format off
    const Case cases[] = {
        {80, RENDER_NOTICES[0]}, {71, RENDER_NOTICES[0]}, {70, RENDER_NOTICES[1]},
        {32, RENDER_NOTICES[1]}, {31, RENDER_NOTICES[2]}, {16, RENDER_NOTICES[2]},
        {15, RENDER_NOTICES[3]}, {5, RENDER_NOTICES[3]},  {4, nullptr}, {1, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(render_notice(c.width), c.text) << c.width;
    }
    EXPECT_EQ(
        std::strcmp(RENDER_NOTICES[0],
                    "The terminal is too small: make it at least 80x25 to see the whole form"),
        0);
}

// On a smaller terminal what fits is shown and, while a cell that is not a black blank is cut
// off, the notice fitted to the width; it goes when the cut cells are black blanks again or
// the terminal is large enough.
TEST(Renderer, SmallerTerminalShowsWhatFitsAndANotice) {
    struct Size {
        int rows, cols;
    };

    const Size sizes[] = {{24, 80}, {25, 79},  {25, 71}, {25, 70}, {20, 60}, {25, 31},
                          {30, 40}, {26, 16},  {10, 15}, {5, 5},   {5, 4},   {1, 1},
                          {2, 80},  {24, 100}, {1, 120}, {25, 80}};
    for (bool wrap_off : {false, true}) {
        RenderHarness h(xterm_caps(), 25, 80, wrap_off ? "\x1b[?7l" : "");
        form_like(h);
        h.flush();
        for (const Size& s : sizes) {
            h.resize(s.rows, s.cols);
            h.flush();
            EXPECT_SHOWN(h) << s.rows << "x" << s.cols;
            RenderPlacement p = render_placement(s.rows, s.cols, h.view);
            bool cut          = s.rows < 25 || s.cols < 80;
            EXPECT_EQ(p.notice != nullptr, cut && s.cols >= 5) << s.rows << "x" << s.cols;
            // The cut cells go blank: the notice goes; they come back: so does it.
            std::vector<uint8_t> kept = h.cells;
            std::fill(h.cells.begin(), h.cells.end(), 0);
            h.put(0, 0, "top", 0x07);
            h.cursor(0, 1);
            h.flush();
            EXPECT_SHOWN(h) << s.rows << "x" << s.cols << " blank";
            h.cells = kept;
            h.flush();
            EXPECT_SHOWN(h) << s.rows << "x" << s.cols << " again";
        }
    }
}

// The right edge: after writing the last column of a terminal at most 80 columns wide, the
// cursor waits there to wrap (or stays, with autowrap off), and its column is not known
// until the next absolute move; a short relative move must not count from one past it.
TEST(Renderer, RightEdgeThenAShortMove) {
    for (int cols : {80, 70, 41}) {
        for (bool wrap_off : {false, true}) {
            for (int back : {1, 2, 3, 5}) {
                RenderHarness h(xterm_caps(), 25, cols, wrap_off ? "\x1b[?7l" : "");
                h.put(0, 0, "x", 0x07);
                h.put(8, 0, std::string(80, '-'), 0x07);
                h.cursor(0, 0);
                h.flush();
                h.put(8, cols - 1, "#", 0x07);
                h.cursor(8, cols - 1 - back);
                h.flush();
                EXPECT_SHOWN(h) << cols << " columns, wrap off " << wrap_off << ", back " << back;
                // And then a cell further left on the next row, and the row below.
                h.put(9, cols - 1, "#", 0x07);
                h.put(10, cols - 2, "#", 0x07);
                h.cursor(10, cols - 1 - back);
                h.flush();
                EXPECT_SHOWN(h) << cols << " columns, wrap off " << wrap_off << ", back " << back;
            }
        }
    }
}

TEST(Renderer, RepaintDrawsEverythingAgain) {
    RenderHarness h(xterm_caps());
    form_like(h);
    h.flush();
    h.send("\x1b[m\x1b[H\x1b[2Jsomething else");  // the terminal cleared behind our back
    h.repaint();
    EXPECT_SHOWN(h);
}

// Every terminal profile the program knows, taken over with its own set-up bytes, through a
// first frame, edits, a resize, a suspend and a resume, and given back.
TEST(Renderer, EveryProfileShowsTheScreen) {
    const char* terms[] = {"xterm-256color", "xterm", "screen",         "tmux",
                           "linux",          "vt100", "varocfg-unknown"};
    for (const char* term : terms) {
        for (bool utf8 : {true, false}) {
            TermProfile profile;
            term_profile_load(term, -1, utf8, nullptr, profile);
            RenderHarness h(profile.caps, 25, 80, term_setup_bytes(profile, true));
            h.view.mono = profile.mono;
            form_like(h);
            h.flush();
            EXPECT_SHOWN(h) << term;
            h.put(6, 20, "x       ", 0x1E);
            h.cursor(6, 21);
            h.flush();
            EXPECT_SHOWN(h) << term;
            h.resize(30, 100);
            h.flush();
            EXPECT_SHOWN(h) << term;
            h.send(term_give_back_bytes(profile, false));
            h.send(term_setup_bytes(profile, false));
            h.repaint();
            EXPECT_SHOWN(h) << term;
            h.send(term_give_back_bytes(profile, false));
            EXPECT_TRUE(h.ok()) << term << ": " << h.problems;
            EXPECT_FALSE(h.model.alternate_screen()) << term;
            EXPECT_TRUE(h.model.private_mode(7, true)) << term;
            EXPECT_TRUE(h.model.cursor_visible()) << term;
        }
    }
}

std::string counters_text(const RenderCounters& k) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "sent %d, resent %d, repeated %d, erased %d, elided %d; moves %d, pens %d, "
                  "erases %d, repeats %d",
                  k.cells_sent, k.cells_resent, k.cells_repeated, k.cells_erased, k.cells_elided,
                  k.moves, k.pen_changes, k.erases, k.repeats);
    return buf;
}

// Cost rules counted: what one flush sends, by kind, after a first frame. Every cell of the
// screen on the terminal is sent, repeated, erased or elided.
TEST(RendererCounters, EachFlushCountsWhatItSent) {
    struct Case {
        const char* name;
        bool rep, ech;
        void (*setup)(RenderHarness&);
        void (*change)(RenderHarness&);
        RenderCounters want;
    };

    // The settings form with "a" typed into a field that the first key cleared.
    auto typing = [](RenderHarness& h) {
        form_like(h);
        h.put(6, 20, std::string(8, ' '), 0x1E);
        h.cursor(6, 20);
        h.flush();
        h.put(6, 20, "a", 0x1E);
        h.cursor(6, 21);
    };
    auto mark = [](RenderHarness& h) {
        h.put(0, 0, "x", 0x17);
        h.cursor(0, 0);
    };
    // clang-format off
    const Case cases[] = {
        {"nothing changed", false, false, typing, [](RenderHarness&) {},
         {0, 0, 0, 0, 2000, 0, 0, 0, 0}},
        {"a typed character", false, false, typing,
         [](RenderHarness& h) { h.put(6, 21, "b", 0x1E); h.cursor(6, 22); },
         {1, 0, 0, 0, 1999, 0, 0, 0, 0}},
        {"the next field", false, false, typing, [](RenderHarness& h) { h.cursor(8, 22); },
         {0, 0, 0, 0, 2000, 1, 0, 0, 0}},
        {"two cells, the one between sent again", false, false,
         [](RenderHarness& h) { h.put(2, 0, "abcdef", 0x07); h.cursor(0, 0); },
         [](RenderHarness& h) { h.put(2, 0, "A", 0x07); h.put(2, 2, "C", 0x07); },
         {2, 1, 0, 0, 1998, 2, 0, 0, 0}},
        {"a run repeated", true, false, mark,
         [](RenderHarness& h) { h.put(4, 0, std::string(40, '\xCD'), 0x17); },
         {1, 0, 39, 0, 1960, 2, 0, 0, 1}},
        {"runs of blanks erased", false, true, mark,
         [](RenderHarness& h) {
             h.put(3, 10, std::string(20, ' '), 0x71);
             h.put(3, 40, "X", 0x71);
             h.put(6, 60, std::string(20, ' '), 0x71);
         },
         {1, 0, 0, 40, 1959, 4, 1, 2, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        TermCaps caps = xterm_caps();
        caps.rep      = c.rep;
        caps.ech      = c.ech;
        RenderHarness h(caps);
        c.setup(h);
        h.flush();
        c.change(h);
        std::string out = h.flush();
        EXPECT_SHOWN(h) << c.name;
        const RenderCounters& k = h.renderer.counters;
        EXPECT_EQ(counters_text(k), counters_text(c.want)) << c.name << ": " << escaped(out);
    }
}

// The first frame and a repaint: the clear is one erase, and every cell is accounted for.
// Without a margin the clear paints the blanks most cells are, which are not sent again.
TEST(RendererCounters, FirstFrameAndRepaintAccountForEveryCell) {
    for (int cols : {80, 100}) {
        for (bool ech : {false, true}) {
            TermCaps caps = xterm_caps();
            caps.ech      = ech;
            caps.rep      = true;
            RenderHarness h(caps, 25, cols);
            form_like(h);
            for (int round = 0; round < 2; round++) {
                if (round == 0) {
                    h.flush();
                } else {
                    h.repaint();
                }
                EXPECT_SHOWN(h);
                const RenderCounters& k = h.renderer.counters;
                std::string what        = std::to_string(cols) + " columns: " + counters_text(k);
                EXPECT_EQ(k.cells_sent + k.cells_repeated + k.cells_erased + k.cells_elided, 2000)
                    << what;
                EXPECT_GE(k.erases, 1) << what;
                EXPECT_EQ(k.cells_elided > 500, cols == 80) << what;
                EXPECT_LE(k.cells_resent, k.cells_elided) << what;  // sent again, as a move
            }
        }
    }
}

// The cursor can be seen on every field, in both modes, on every terminal: where the terminal
// answered the colour query, OSC 12 gives it its cell's foreground; where the query went out
// and was not answered (the terminal may draw it in its default foreground, which a field may
// have as its background), it is drawn into its cell, underlined or reversed; where no query
// goes (GNU screen), the terminal's own. Whatever the field's colours (but a foreground equal
// to the background, which hides the text too), what shows the cursor differs from the
// cell's background.
TEST(Renderer, CursorVisibleOnEveryFieldOnEveryTerminal) {
    for (const TermHabits& habits : term_habits()) {
        if (habits.unknown_as_text) {
            continue;
        }
        bool asked        = std::strcmp(habits.name, "screen") != 0;
        TermCaps caps     = xterm_caps();
        caps.cursor_color = asked && habits.answers_color;
        caps.cursor_drawn = asked && !habits.answers_color;
        std::string failures;
        for (int attr = 0; attr < 256; attr++) {
            if ((attr & 0x0F) == ((attr >> 4) & 0x07)) {
                continue;
            }
            RenderHarness h(caps);
            h.model.use_habits(habits);
            form_like(h);
            h.put(6, 20, "EDIT    ", static_cast<uint8_t>(attr));
            for (bool insert : {false, true}) {
                h.shape(insert ? 0 : 6, 7);
                h.flush();
                const ModelPen& pen = h.model.at(h.model.cursor_row(), h.model.cursor_col()).pen;
                uint32_t fg         = habits_rgb(habits, pen.fg, false);
                uint32_t bg         = habits_rgb(habits, pen.bg, true);
                uint32_t cursor     = fg;
                if (!caps.cursor_drawn) {
                    bg     = pen.reverse ? fg : bg;
                    cursor = habits_cursor_rgb(habits, pen, h.model.cursor_color());
                }
                if (!h.ok() || cursor == bg) {
                    char line[96];
                    std::snprintf(line, sizeof line, "attribute %02X%s: cursor %06X on %06X\n",
                                  attr, insert ? " (insert)" : "", cursor, bg);
                    failures += line + h.problems;
                }
            }
        }
        EXPECT_EQ(failures, "") << habits.name;
    }
}

// Where the cursor is drawn into its cell, moving it draws the cell it left as it is and the
// new one as the cursor, and a change of shape only the cursor's cell again: a cursor move
// along a field costs its two cells and the moves.
TEST(Renderer, DrawnCursorMovesWithTwoCells) {
    TermCaps caps     = xterm_caps();
    caps.cursor_drawn = true;
    RenderHarness h(caps);
    form_like(h);
    h.put(6, 20, "EDIT    ", 0x0E);
    h.cursor(6, 24);
    h.flush();
    h.cursor(6, 25);
    std::string moved = h.flush();
    EXPECT_TRUE(h.ok()) << h.problems;
    EXPECT_EQ(h.renderer.counters.cells_sent, 2) << escaped(moved);
    h.shape(0, 7);
    std::string block = h.flush();
    EXPECT_TRUE(h.ok()) << h.problems;
    EXPECT_EQ(h.renderer.counters.cells_sent, 1) << escaped(block);
    EXPECT_EQ(h.flush(), "") << "nothing changed";
}

TEST(RendererPen, ColoursSwapRedAndBlue) {
    // PC blue (1) is ANSI 4, PC brown (6) ANSI 3, PC light red (12) ANSI 9.
    EXPECT_EQ(render_pen_for(0x61, false, 256), (TermPen{4, 3, false, false, false}));
    EXPECT_EQ(render_pen_for(0x0C, false, 256), (TermPen{9, 0, false, false, false}));
    EXPECT_EQ(render_pen_for(0x0C, false, 8), (TermPen{1, 0, true, false, false}));
    EXPECT_EQ(render_pen_for(0xF0, false, 256), (TermPen{0, 7, false, true, false}));
}

}  // namespace
