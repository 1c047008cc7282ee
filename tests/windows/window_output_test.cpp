// Window output: the interior's bounds, the window's cursor, characters and strings at
// window-relative positions, and the errors of each.
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

// Writes through window-relative positions into the active window and checks the resulting cells,
// the return code and the copy of that code in last_error. A position passes through the row and
// column checks against the interior first, and is then moved by the window's corner, plus one if
// there is a frame. Each test therefore opens its window first, except the one that checks the
// error for having none. The window's cursor and the hardware cursor move with window_goto, not
// with the writing calls.
class WindowOutputTest : public WindowTest {};

// A missing window is reported ahead of bad coordinates: -1 and 500 give the same error as 0. The
// check function has no error code to give and answers 1, the same as for a position outside.
TEST_F(WindowOutputTest, NoWindowIsReportedWhateverTheCoordinates) {
    for (int16_t pos : {int16_t{0}, int16_t{-1}, int16_t{500}}) {
        Snapshot before         = snapshot();
        window_state.last_error = 0;
        EXPECT_EQ(window_goto(pos, pos), ERR_NO_WINDOW);
        EXPECT_EQ(window_put_char(pos, pos, 7, 'x'), ERR_NO_WINDOW);
        EXPECT_EQ(window_print_at(pos, pos, 7, "x"), ERR_NO_WINDOW);
        EXPECT_EQ(window_state.last_error, ERR_NO_WINDOW);
        expect_unchanged(before, "no window");
    }
    // The checks themselves find nothing valid without a window.
    EXPECT_EQ(window_check_coords(0, 0), 1);
}

// check is 0 for a position inside the interior and 1 for one outside.
struct BoundsCase {
    int16_t row, col;
    int16_t check;  // window_check_coords
};

// The frame takes one cell on each side, so rows 0-8 and columns 0-28 are valid. The extreme
// values guard against wrapping: 32767 plus the interior's first screen row, 6, would be negative
// in 16 bits and could pass a test for being too large.
TEST_F(WindowOutputTest, BoundsOfABorderedInterior) {
    // Interior of (5, 10)-(15, 40): 9 rows, 29 columns.
    window_open(5, 10, 15, 40, 0, 0x4E, 0x1F);
    // clang-format off
    const BoundsCase cases[] = {
        {0, 0, 0}, {8, 28, 0}, {8, 0, 0}, {0, 28, 0},
        {-1, 0, 1}, {0, -1, 1}, {9, 0, 1}, {0, 29, 1}, {9, 29, 1},
        {-32768, 0, 1}, {32767, 32767, 1}, {0, 255, 1},
    };
    // clang-format on
    for (const BoundsCase& c : cases) {
        std::string at = std::to_string(c.row) + "," + std::to_string(c.col);
        EXPECT_EQ(window_check_coords(c.row, c.col), c.check) << at;
        Snapshot before = snapshot();
        int16_t want    = c.check == 0 ? ERR_NONE : ERR_BAD_COORDS;
        EXPECT_EQ(window_put_char(c.row, c.col, 0x1F, 'x'), want) << at;
        EXPECT_EQ(window_state.last_error, want);
        // A valid position has just had an 'x' written to it, so the comparison with the snapshot
        // applies to the refused positions.
        if (want != ERR_NONE) {
            EXPECT_EQ(window_print_at(c.row, c.col, 0x1F, "x"), ERR_BAD_COORDS) << at;
            // The position is checked before the text, so an empty string outside the interior is
            // an error although it would write nothing.
            EXPECT_EQ(window_print_at(c.row, c.col, 0x1F, ""), ERR_BAD_COORDS) << at;
            EXPECT_EQ(window_goto(c.row, c.col), ERR_BAD_COORDS) << at;
            expect_unchanged(before, at.c_str());
        }
    }
    EXPECT_EQ(window_check_row(8), 0);
    EXPECT_EQ(window_check_row(9), 1);
    EXPECT_EQ(window_check_col(28), 0);
    EXPECT_EQ(window_check_col(29), 1);
}

TEST_F(WindowOutputTest, CoordsTestTheRowFirst) {
    window_open(0, 0, 3, 3, 0, 7, 7);
    // An empty interior of two columns: every column is invalid, so is every row.
    window_open(5, 5, 9, 6, 0, 7, 7);
    // The active window has 9 - 5 - 1 = 3 interior rows and 6 - 5 - 1 = 0 columns. Row 0 is valid
    // on its own, but a position needs both parts valid. In the window below, (0, 0) would pass,
    // so this also shows that the checks use the active window.
    EXPECT_EQ(window_check_row(0), 0);
    EXPECT_EQ(window_check_col(0), 1);
    EXPECT_EQ(window_check_coords(0, 0), 1);
    EXPECT_EQ(window_check_coords(7, 0), 1);
}

// Both cursors hold screen positions: row 5 + 1 + 3 = 9 and column 10 + 1 + 4 = 15.
TEST_F(WindowOutputTest, GotoMovesTheWindowCursorAndTheHardwareCursor) {
    window_open(5, 10, 15, 40, 0, 0x4E, 0x1F);
    EXPECT_EQ(window_goto(3, 4), ERR_NONE);
    const Window& w = *window_state.active_window;
    EXPECT_EQ(w.cursor_row, 9);
    EXPECT_EQ(w.cursor_col, 15);
    EXPECT_EQ(pc.cursor_row, 9);
    EXPECT_EQ(pc.cursor_col, 15);

    // Writing moves neither.
    window_put_char(0, 0, 0x1F, 'a');
    window_print_at(1, 1, 0x1F, "text");
    // From column 20 there are 9 cells left of 29, so this text is cut; the cursors stay put in
    // that case too.
    window_print_at(2, 20, 0x1F, "this is longer than the room");
    EXPECT_EQ(w.cursor_row, 9);
    EXPECT_EQ(w.cursor_col, 15);
    EXPECT_EQ(pc.cursor_row, 9);
    EXPECT_EQ(pc.cursor_col, 15);
}

// The codes are stored in the cells as they are, so a carriage return or a bell shows its glyph
// and has no other effect.
TEST_F(WindowOutputTest, PutCharWritesControlCodesAsGlyphs) {
    window_open(0, 0, 4, 10, 0, 0x4E, 0x1F);
    EXPECT_EQ(window_put_char(0, 0, 0x1E, 0x0D), ERR_NONE);
    EXPECT_EQ(window_put_char(0, 1, 0x1E, 0x07), ERR_NONE);
    EXPECT_EQ(window_put_char(0, 2, 0x1E, 0x00), ERR_NONE);
    EXPECT_EQ(window_put_char(0, 3, 0x0170, 0x01FF), ERR_NONE);  // low bytes only
    EXPECT_EQ(cell(1, 1), 0x1E0D);
    EXPECT_EQ(cell(1, 2), 0x1E07);
    EXPECT_EQ(cell(1, 3), 0x1E00);
    // Both arguments must be cut to a byte before they are joined; with the character's high byte
    // left in, the cell would be 0x71FF.
    EXPECT_EQ(cell(1, 4), 0x70FF);
    EXPECT_EQ(screen_row(1, 0, 5), "│♪• \u00A0 ");  // 0x00 shows as a blank, 0xFF as NBSP
}

TEST_F(WindowOutputTest, PrintAtWritesWhatFitsAndReportsTheRest) {
    window_open(0, 0, 3, 11, 0, 0x4E, 0x1F);  // interior 2 rows by 10 columns
    EXPECT_EQ(window_print_at(0, 0, 0x2E, "0123456789"), ERR_NONE);
    // Column 4 leaves 6 of the 10 cells. The first six characters are written and the seventh is
    // dropped, so ERR_TOO_LONG means a partly printed text, not a refusal.
    EXPECT_EQ(window_print_at(1, 4, 0x2E, "abcdefg"), ERR_TOO_LONG);
    EXPECT_EQ(window_state.last_error, ERR_TOO_LONG);
    // An empty text at a valid position is a success and writes nothing: the four cells before
    // "abcdef" keep the window's attribute.
    EXPECT_EQ(window_print_at(1, 0, 0x2E, ""), ERR_NONE);
    EXPECT_EQ(screen_text(0, 0, 4, 12),
              "┌──────────┐░|\n"
              "│0123456789│░|\n"
              "│    abcdef│░|\n"
              "└──────────┘░|\n"
              "░░░░░░░░░░░░░|\n");
    EXPECT_EQ(attr_map(0, 0, 4, 12, {{0x4E, 'B'}, {0x1F, 'W'}, {0x2E, 'T'}}),
              "BBBBBBBBBBBB.|\n"
              "BTTTTTTTTTTB.|\n"
              "BWWWWTTTTTTB.|\n"
              "BBBBBBBBBBBB.|\n"
              ".............|\n");
}

// Without a frame the interior is the whole rectangle, 71 - 9 + 1 = 63 columns and 17 - 2 + 1 = 16
// rows. A text of exactly that width is no error; a 64th character is dropped and the background
// in column 72 stays.
TEST_F(WindowOutputTest, SixtyThreeCharacterLinesFillTheSettingsWindow) {
    window_open(2, 9, 17, 71, 5, 0x1F, 0x1F);
    std::string line(63, '=');
    EXPECT_EQ(window_print_at(0, 0, 0x1F, line.c_str()), ERR_NONE);
    EXPECT_EQ(window_print_at(15, 0, 0x1F, line.c_str()), ERR_NONE);
    EXPECT_EQ(screen_row(2, 8, 72), "░" + line + "░");
    EXPECT_EQ(screen_row(17, 8, 72), "░" + line + "░");
    EXPECT_EQ(window_print_at(15, 0, 0x1F, (line + "!").c_str()), ERR_TOO_LONG);
    EXPECT_EQ(screen_row(17, 8, 72), "░" + line + "░");
}

// A text whose length is 5 in 16 bits (65541 characters) does not fit in 10 cells.
TEST_F(WindowOutputTest, PrintAtComparesTheFullLength) {
    window_open(0, 0, 3, 11, 0, 0x4E, 0x1F);
    std::string huge(65541, 'x');
    std::vector<uint8_t> before = pc.video;
    EXPECT_EQ(window_print_at(0, 0, 0x1E, huge.c_str()), ERR_TOO_LONG);
    EXPECT_EQ(screen_row(1, 0, 11), "│xxxxxxxxxx│");
    EXPECT_EQ(screen_row(2, 0, 11), "│          │");
    // Nothing outside the row's interior was written, on or off the screen.
    size_t changed = 0;
    for (size_t i = 0; i < pc.video.size(); i++) {
        changed += pc.video[i] != before[i];
    }
    // Ten cells of two bytes each. The attribute 0x1E differs from the window's 0x1F and 'x' from
    // the blank, so both bytes of each written cell count as changed.
    EXPECT_EQ(changed, 20u);
}

// With no frame there is no offset of one: (0, 0) is screen cell (5, 5), and the last of the 16
// columns, 15, is screen column 20.
TEST_F(WindowOutputTest, BorderlessWindowAddressesItsTopLeftCell) {
    window_open(5, 5, 5, 20, 5, 0x1F, 0x1F);
    EXPECT_EQ(window_put_char(0, 0, 0x1E, 'L'), ERR_NONE);
    EXPECT_EQ(window_put_char(0, 15, 0x1E, 'R'), ERR_NONE);
    EXPECT_EQ(window_put_char(0, 16, 0x1E, 'X'), ERR_BAD_COORDS);
    EXPECT_EQ(window_put_char(1, 0, 0x1E, 'X'), ERR_BAD_COORDS);
    EXPECT_EQ(screen_row(5, 4, 21), "░L              R░");
}

}  // namespace
