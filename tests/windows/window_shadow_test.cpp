// Shadows: the settings window's shadow as a golden screen, the blink bit, the cell order of
// the buffer, and shadow cells that would fall off the screen.
#include <iterator>
#include <string>

#include "window_fixture.h"

namespace {

// Puts a shadow behind the active window with window_shadow_on and checks both the screen and the
// buffer that keeps what was there. The shadow is a band two columns wide to the right, starting
// one row below the window's top, and a band one row high beneath it, starting two columns in from
// the left. The covered cells are first copied to the window's shadow buffer; on the screen their
// characters stay and their attributes change. The background must therefore be prepared before
// the shadow is switched on.
class WindowShadowTest : public WindowTest {};

// The settings window: rows 2-17, columns 9-71, borderless, with its title and help line,
// and a shadow in attribute 7 over a background that has one blinking cell.
TEST_F(WindowShadowTest, SettingsWindowWithItsShadow) {
    // Attribute 0x9E is the background's 0x1E with the blink bit 0x80 set. The cell lies in the
    // bottom band, so it must be written before the shadow is drawn.
    put_char_at(18, 40, 0x9E, 'A');
    ASSERT_EQ(window_open(2, 9, 17, 71, 5, 0x1F, 0x1F), 1);
    // Brackets and dashes make 1 + 61 + 1 = 63 characters, the full width of the window, so the
    // text fits without ERR_TOO_LONG.
    const std::string title = "[" + std::string(61, '-') + "]";
    const std::string help  = "<============================ VARO ===========================>";
    EXPECT_EQ(window_print_at(0, 0, 0x1F, title.c_str()), ERR_NONE);
    EXPECT_EQ(window_print_at(15, 0, 0x1F, help.c_str()), ERR_NONE);
    unsigned allocs = heap_alloc_count();
    EXPECT_EQ(window_shadow_on(7), ERR_NONE);
    EXPECT_EQ(window_state.last_error, ERR_NONE);
    // One block holds both bands: 15 rows of 2 cells and 63 cells below make 93.
    EXPECT_EQ(heap_alloc_count(), allocs + 1);

    // Rows 1-19, columns 7-75.
    EXPECT_EQ(screen_text(1, 7, 19, 75),
              "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
              "░░[-------------------------------------------------------------]░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░                                                               ░░░░|\n"
              "░░<============================ VARO ===========================>░░░░|\n"
              "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░A░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
              "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n");
    // The small s is a shadowed cell and the capital S the one whose blink bit was set, 0x80 |
    // 0x07 = 0x87. The text dump above has the background's characters in the same places, since
    // the shadow changes attributes alone.
    EXPECT_EQ(attr_map(1, 7, 19, 75, {{0x1F, 'W'}, {0x07, 's'}, {0x87, 'S'}}),
              ".....................................................................|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW....|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWss..|\n"
              "....sssssssssssssssssssssssssssssSsssssssssssssssssssssssssssssssss..|\n"
              ".....................................................................|\n");

    // The four uncovered cells.
    const Cell background = BACKGROUND_ATTR << 8 | BACKGROUND_CHAR;
    // The shadow is moved one row down and two columns right, which leaves two cells free beside
    // the top row and two beneath the left edge.
    EXPECT_EQ(cell(2, 72), background);
    EXPECT_EQ(cell(2, 73), background);
    EXPECT_EQ(cell(18, 9), background);
    EXPECT_EQ(cell(18, 10), background);

    // The buffer: 93 cells as they were, right band first (two per row, rows 3-17), then
    // the bottom band (columns 11-73 of row 18).
    const Window& w = *window_state.active_window;
    ASSERT_NE(w.shadow, nullptr);
    EXPECT_EQ(w.shadow_attr, 0x07);
    // The right band fills slots 0-29, so column 40 of the bottom band is slot 30 + 29 = 59. It
    // holds the cell as it was, 0x9E41, with the colours that the screen no longer has.
    for (int i = 0; i < 93; i++) {
        Cell want = i == 30 + (40 - 11) ? Cell{0x9E41} : background;
        EXPECT_EQ(w.shadow[i], want) << "shadow cell " << i;
    }
}

// The right band is stored row by row from the top, then the bottom band from left to right. Code
// that puts the saved cells back must walk them in this same order.
TEST_F(WindowShadowTest, CellOrderInTheBuffer) {
    // Number the cells around a window (2, 2)-(4, 6) so the buffer order shows.
    for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 10; c++) {
            // The character is ten times the row plus the column, so 37 is the cell at row 3,
            // column 7; with ten columns no two cells share a number.
            put_char_at(static_cast<int16_t>(r), static_cast<int16_t>(c), 0x1E,
                        static_cast<uint16_t>(r * 10 + c));
        }
    }
    window_open(2, 2, 4, 6, 0, 0x4E, 0x1F);
    EXPECT_EQ(window_shadow_on(0x70), ERR_NONE);
    const Window& w = *window_state.active_window;
    // Right band: (3,7) (3,8) (4,7) (4,8); bottom band: (5,4)..(5,8).
    const uint8_t want[] = {37, 38, 47, 48, 54, 55, 56, 57, 58};
    for (size_t i = 0; i < std::size(want); i++) {
        // The high byte is still the old attribute 0x1E although the screen now shows 0x70 there,
        // so the copy was made before the change.
        EXPECT_EQ(w.shadow[i], 0x1E00 | want[i]) << "slot " << i;
    }
    EXPECT_EQ(attr_map(1, 1, 6, 9, {{0x4E, 'B'}, {0x1F, 'W'}, {0x70, 's'}}),
              ".........|\n"
              ".BBBBB...|\n"
              ".BWWWBss.|\n"
              ".BBBBBss.|\n"
              "...sssss.|\n"
              ".........|\n");
}

// The new attribute is the old one's bit 0x80 joined with the shadow's: 0x9E gives 0x87 and 0x4F
// gives 0x07. The window's right edge is column 10, so these two cells are the first row of the
// right band, slots 0 and 1.
TEST_F(WindowShadowTest, BlinkBitIsKeptAndTheRestDropped) {
    put_char_at(3, 11, 0x9E, 'A');
    put_char_at(3, 12, 0x4F, 'B');
    window_open(2, 2, 5, 10, 0, 0x4E, 0x1F);
    EXPECT_EQ(window_shadow_on(7), ERR_NONE);
    EXPECT_EQ(cell(3, 11), 0x8741);
    EXPECT_EQ(cell(3, 12), 0x0742);
    EXPECT_EQ(window_state.active_window->shadow[0], 0x9E41);
    EXPECT_EQ(window_state.active_window->shadow[1], 0x4F42);
}

TEST_F(WindowShadowTest, MonochromeMapsTheShadowAttribute) {
    // Set before the cell is written, because put_char_at maps its attribute as well.
    video.mono_map = 1;
    put_char_at(3, 11, 0x9E, 'A');  // stored as 0x8F
    window_open(2, 2, 5, 10, 0, 0x4E, 0x1F);
    // The shadow's 0x1E is mapped to 0x0F before it is recorded and used. Joined with the blink
    // bit of the stored 0x8F it gives 0x8F again, while the neighbouring cell, which does not
    // blink, gets plain 0x0F.
    EXPECT_EQ(window_shadow_on(0x1E), ERR_NONE);
    EXPECT_EQ(window_state.active_window->shadow_attr, 0x0F);
    EXPECT_EQ(cell(3, 11), 0x8F41);
    EXPECT_EQ(cell(3, 12) >> 8, 0x0F);
}

// A window has at most one shadow. Saving again would copy cells that are already shadowed and
// lose the originals, so the second call keeps the first buffer and the first attribute, 0x07 and
// not 0x70.
TEST_F(WindowShadowTest, SecondShadowChangesNothing) {
    window_open(2, 2, 5, 10, 0, 0x4E, 0x1F);
    EXPECT_EQ(window_shadow_on(7), ERR_NONE);
    Cell* buffer            = window_state.active_window->shadow;
    Snapshot before         = snapshot();
    unsigned allocs         = heap_alloc_count();
    // An old error is planted so that the test can tell whether this success sets ERR_NONE too.
    window_state.last_error = ERR_TOO_LONG;
    EXPECT_EQ(window_shadow_on(0x70), ERR_NONE);
    EXPECT_EQ(window_state.last_error, ERR_NONE);
    EXPECT_EQ(heap_alloc_count(), allocs);
    EXPECT_EQ(window_state.active_window->shadow, buffer);
    EXPECT_EQ(window_state.active_window->shadow_attr, 0x07);
    expect_unchanged(before, "second shadow");
}

// The two failures are a missing window and a failed buffer allocation; in both, the screen has to
// stay as it was, so the buffer must be obtained before any cell is changed.
TEST_F(WindowShadowTest, ErrorsChangeNothing) {
    Snapshot before = snapshot();
    EXPECT_EQ(window_shadow_on(7), ERR_NO_WINDOW);
    EXPECT_EQ(window_state.last_error, ERR_NO_WINDOW);
    expect_unchanged(before, "no window");

    window_open(2, 2, 5, 10, 0, 0x4E, 0x1F);
    // Taken again because opening the window changed the screen, the stack and the heap.
    before = snapshot();
    heap_fail_at(1);
    EXPECT_EQ(window_shadow_on(7), ERR_NO_MEMORY);
    EXPECT_EQ(window_state.last_error, ERR_NO_MEMORY);
    // The pointer must stay null, since a window that has a buffer counts as shadowed and the
    // later try would then do nothing.
    EXPECT_EQ(window_state.active_window->shadow, nullptr);
    expect_unchanged(before, "no memory");
    heap_fail_at(0);
    EXPECT_EQ(window_shadow_on(7), ERR_NONE) << "a later try succeeds";
}

// The right band starts one row below the top, so a window of one row has none. What remains is
// the bottom band: 16 cells on row 6, columns 7-22.
TEST_F(WindowShadowTest, OneRowBorderlessWindow) {
    window_open(5, 5, 5, 20, 5, 0x1F, 0x1F);
    EXPECT_EQ(window_shadow_on(7), ERR_NONE);
    EXPECT_EQ(attr_map(4, 4, 7, 23, {{0x1F, 'W'}, {0x07, 's'}}),
              "....................|\n"
              ".WWWWWWWWWWWWWWWW...|\n"
              "...ssssssssssssssss.|\n"
              "....................|\n");
}

// A window on the last rows and columns: the shadow cells beyond the screen are skipped,
// nothing wraps onto the next row, and nothing past the screen is written.
TEST_F(WindowShadowTest, CellsOffTheScreenAreSkipped) {
    // The window reaches the last row and column, so its right band would be in columns 80 and 81
    // and its bottom band on row 25.
    window_open(20, 0, 24, 79, 0, 0x4E, 0x1F);
    std::vector<uint8_t> before = pc.video;
    EXPECT_EQ(window_shadow_on(7), ERR_NONE);
    EXPECT_TRUE(pc.video == before) << "every shadow cell was off the screen";
    const Window& w = *window_state.active_window;
    // The buffer keeps a slot for each cell, on the screen or not, so the positions of the others
    // do not depend on where the window is: 4 rows of 2 and 80 below make 88. Skipped slots hold
    // 0.
    for (int i = 0; i < 2 * 4 + 80; i++) {
        EXPECT_EQ(w.shadow[i], 0) << "slot " << i;
    }

    window_open(10, 70, 23, 78, 0, 0x4E, 0x1F);
    // Taken after the open, so that the differences counted below come from the shadow alone.
    before = pc.video;
    EXPECT_EQ(window_shadow_on(7), ERR_NONE);
    // Column 79 of rows 11-23 and row 24 from column 72 are shadowed; column 80 is not.
    EXPECT_EQ(cell(11, 79) >> 8, 0x07);
    EXPECT_EQ(cell(24, 79) >> 8, 0x07);
    EXPECT_EQ(cell(24, 72) >> 8, 0x07);
    EXPECT_EQ(cell(24, 71) >> 8, 0x4E) << "the first window's bottom edge";
    // Column 80 of row 11 would have the same address as column 0 of row 12, since 11 * 80 + 80 =
    // 12 * 80. This cell must be as before; it is rebuilt from two bytes, the character first,
    // with 160 bytes to a row.
    EXPECT_EQ(cell(12, 0), before[0x8000 + 12 * 160 + 1] << 8 | before[0x8000 + 12 * 160]);
    size_t changed = 0;
    for (size_t i = 0; i < pc.video.size(); i++) {
        changed += pc.video[i] != before[i];
    }
    // Bytes are counted, and a shadowed cell changes in one byte, its attribute. Column 79 gives
    // 23 - 11 + 1 = 13 cells and row 24 gives columns 72-79, 8 cells; a write anywhere else in the
    // video memory that altered a byte would raise the total.
    EXPECT_EQ(changed, 13u + 8u) << "13 right-band cells and 8 bottom cells changed attribute";
}

}  // namespace
