// Opening windows: the box characters, every border style, the window stack and its saved
// rectangles, every refusal, and heap failures that leave everything as it was.
#include <iterator>
#include <string>

#include "window_fixture.h"

namespace {

// Opens windows on the fixture's 80x25 screen and reads the outcome back from the cells in video
// memory, the Window record on top of the stack, and the counters and last_error in window_state.
// The fixture resets this shared state and repaints the background before each test, so the first
// window opened gets handle 1. Refusal and failure tests take a snapshot, make the call and
// compare, because a refused open must leave screen, stack, heap and hardware cursor as they were.
// The last two tests call the drawing and saving routines directly, with no window open.
class WindowOpenTest : public WindowTest {};

// The order within a set is top-left, top edge, top-right, left edge, right edge, bottom-left,
// bottom edge, bottom-right, then the cross and the left, right, top and bottom tees. Opposite
// edges have positions of their own because set 4 uses different half blocks for them: 0xDC above
// and 0xDF below, 0xDD left and 0xDE right.
TEST_F(WindowOpenTest, BoxCharsHoldAllThirteenPositionsOfEverySet) {
    // clang-format off
    const char* const want[6] = {
        "\xDA\xC4\xBF\xB3\xB3\xC0\xC4\xD9\xC5\xC3\xB4\xC2\xC1",
        "\xC9\xCD\xBB\xBA\xBA\xC8\xCD\xBC\xCE\xCC\xB9\xCB\xCA",
        "\xD6\xC4\xB7\xBA\xBA\xD3\xC4\xBD\xD7\xC7\xB6\xD2\xD0",
        "\xD5\xCD\xB8\xB3\xB3\xD4\xCD\xBE\xD8\xC6\xB5\xD1\xCF",
        "\xDC\xDC\xDC\xDD\xDE\xDF\xDF\xDF\xDD\xDD\xDD\xDD\xDD",
        "             ",
    };
    // clang-format on
    for (int style = 0; style < 6; style++) {
        // The conversion to a string stops at the terminating zero, so this also requires each set
        // to end right after its thirteenth character.
        EXPECT_EQ(std::string(BoxChars[style]), want[style]) << "style " << style;
    }
}

// A null attrs stands for the attribute map of the first case, which the framed styles share;
// style 5 draws no frame and brings its own map.
struct StyleCase {
    int style;
    const char* text;
    const char* attrs;
};

// The window is 3 rows by 6 columns at (1, 1), and the dumps take in one more cell on each side,
// so a character or attribute written outside the rectangle would show. A frame leaves an interior
// of 1 by 4 cells; style 5 leaves all 3 by 6.
TEST_F(WindowOpenTest, EveryBorderStyle) {
    // clang-format off
    const StyleCase cases[] = {
        {0, "░░░░░░░░|\n"
            "░┌────┐░|\n"
            "░│    │░|\n"
            "░└────┘░|\n"
            "░░░░░░░░|\n",
            "........|\n"
            ".BBBBBB.|\n"
            ".BWWWWB.|\n"
            ".BBBBBB.|\n"
            "........|\n"},
        {1, "░░░░░░░░|\n"
            "░╔════╗░|\n"
            "░║    ║░|\n"
            "░╚════╝░|\n"
            "░░░░░░░░|\n", nullptr},
        {2, "░░░░░░░░|\n"
            "░╓────╖░|\n"
            "░║    ║░|\n"
            "░╙────╜░|\n"
            "░░░░░░░░|\n", nullptr},
        {3, "░░░░░░░░|\n"
            "░╒════╕░|\n"
            "░│    │░|\n"
            "░╘════╛░|\n"
            "░░░░░░░░|\n", nullptr},
        {4, "░░░░░░░░|\n"
            "░▄▄▄▄▄▄░|\n"
            "░▌    ▐░|\n"
            "░▀▀▀▀▀▀░|\n"
            "░░░░░░░░|\n", nullptr},
        {5, "░░░░░░░░|\n"
            "░      ░|\n"
            "░      ░|\n"
            "░      ░|\n"
            "░░░░░░░░|\n",
            "........|\n"
            ".WWWWWW.|\n"
            ".WWWWWW.|\n"
            ".WWWWWW.|\n"
            "........|\n"},
    };
    // clang-format on
    const char* framed_attrs = cases[0].attrs;
    for (const StyleCase& c : cases) {
        // Without the reset the second style would get handle 2 instead of 1, and without the
        // repaint its margin could not be compared with a plain background.
        window_state_reset();
        fill_background();
        SCOPED_TRACE("style " + std::to_string(c.style));
        EXPECT_EQ(window_open(1, 1, 3, 6, static_cast<int16_t>(c.style), 0x4E, 0x1F), 1);
        EXPECT_EQ(window_state.last_error, ERR_NONE);
        EXPECT_EQ(screen_text(0, 0, 4, 7), c.text);
        // The border attribute 0x4E is passed for style 5 as well, and its map has no B: the value
        // is recorded in the window but colours no cell.
        EXPECT_EQ(attr_map(0, 0, 4, 7, {{0x4E, 'B'}, {0x1F, 'W'}}),
                  c.attrs != nullptr ? c.attrs : framed_attrs);
        const Window& w = *window_state.active_window;
        // border is the flag, 0 or 1, that says whether a frame takes up the outer cells;
        // border_style keeps the style number itself.
        EXPECT_EQ(w.border, c.style == 5 ? 0 : 1);
        EXPECT_EQ(w.border_style, c.style);
        EXPECT_EQ(w.border_attr, 0x4E) << "recorded for style 5 too";
        // The cursor is on the first interior cell.
        EXPECT_EQ(pc.cursor_row, c.style == 5 ? 1 : 2);
        EXPECT_EQ(pc.cursor_col, c.style == 5 ? 1 : 2);
    }
}

// The fill character is set before the open because the open itself paints the interior with it.
// The rectangle (5, 10)-(15, 40) has its first interior cell at (6, 11) and its last at (14, 39),
// which the two short row reads check from both corners.
TEST_F(WindowOpenTest, RecordAndStateAfterOpen) {
    window_state.fill_char = '*';
    int16_t handle         = window_open(5, 10, 15, 40, 0, 0x4E, 0x1F);
    EXPECT_EQ(handle, 1);
    ASSERT_NE(window_state.active_window, nullptr);
    const Window& w = *window_state.active_window;
    EXPECT_EQ(w.prev, nullptr);
    EXPECT_EQ(w.next, nullptr);
    EXPECT_EQ(w.form, nullptr);
    EXPECT_EQ(w.shadow, nullptr);
    EXPECT_EQ(w.handle, 1);
    EXPECT_EQ(w.start_row, 5);
    EXPECT_EQ(w.start_col, 10);
    EXPECT_EQ(w.end_row, 15);
    EXPECT_EQ(w.end_col, 40);
    EXPECT_EQ(w.window_attr, 0x1F);
    // The window's cursor is kept in screen coordinates, not relative to the interior: 5 + 1 for
    // the row and 10 + 1 for the column.
    EXPECT_EQ(w.cursor_row, 6);
    EXPECT_EQ(w.cursor_col, 11);
    EXPECT_EQ(window_state.window_count, 1);
    EXPECT_EQ(window_state.handle_counter, 1);
    EXPECT_EQ(screen_row(6, 10, 13), "│***");
    EXPECT_EQ(screen_row(14, 38, 41), "**│░");

    // The saved rectangle: four header words, then what lay under the whole rectangle.
    const uint16_t* saved = w.saved_rect;
    EXPECT_EQ(saved[0], 5);
    EXPECT_EQ(saved[1], 10);
    EXPECT_EQ(saved[2], 15);
    EXPECT_EQ(saved[3], 40);
    const Cell background = BACKGROUND_ATTR << 8 | BACKGROUND_CHAR;
    // Both corners are inclusive, so there are 15 - 5 + 1 = 11 rows and 40 - 10 + 1 = 31 columns,
    // 341 cells after the header.
    for (int i = 0; i < 11 * 31; i++) {
        ASSERT_EQ(saved[4 + i], background) << "cell " << i;
    }
}

// The mapping is applied before anything is stored, so the record and the cells agree: 0x1E
// becomes 0x0F and 0x30 becomes 0x70. In a cell the attribute is the high byte, so 0x0FC9 is the
// mapped border attribute with the double top-left corner.
TEST_F(WindowOpenTest, AttributesAreMappedOnMonochrome) {
    video.mono_map = 1;
    window_open(1, 1, 4, 10, 1, 0x1E, 0x30);
    const Window& w = *window_state.active_window;
    EXPECT_EQ(w.border_attr, 0x0F);
    EXPECT_EQ(w.window_attr, 0x70);
    EXPECT_EQ(cell(1, 1), 0x0FC9);
    EXPECT_EQ(cell(2, 2), 0x7020);
}

// Two rows are the least a frame needs, and here both are edges. The recorded cursor is still
// start plus one, (6, 6), which lies on the bottom edge and not in an interior.
TEST_F(WindowOpenTest, TwoRowBorderedWindowOpensWithAnEmptyInterior) {
    EXPECT_EQ(window_open(5, 5, 6, 20, 0, 0x4E, 0x1F), 1);
    // Success must be reported even though placing the cursor fails during the open; that inner
    // error may not remain in last_error.
    EXPECT_EQ(window_state.last_error, ERR_NONE);
    const Window& w = *window_state.active_window;
    EXPECT_EQ(w.cursor_row, 6);
    EXPECT_EQ(w.cursor_col, 6);
    EXPECT_EQ(screen_text(4, 4, 7, 21),
              "░░░░░░░░░░░░░░░░░░|\n"
              "░┌──────────────┐░|\n"
              "░└──────────────┘░|\n"
              "░░░░░░░░░░░░░░░░░░|\n");
    EXPECT_EQ(attr_map(4, 4, 7, 21, {{0x4E, 'B'}}),
              "..................|\n"
              ".BBBBBBBBBBBBBBBB.|\n"
              ".BBBBBBBBBBBBBBBB.|\n"
              "..................|\n");
    // The window_goto inside window_open failed, so the hardware cursor did not move.
    EXPECT_EQ(pc.cursor_row, 0);
    EXPECT_EQ(pc.cursor_col, 0);
    EXPECT_EQ(window_goto(0, 0), ERR_BAD_COORDS);
}

// A single cell cannot hold a frame, but without a frame one row is enough. The refused call
// returns 0 and uses up no handle, so the window that follows is number 1.
TEST_F(WindowOpenTest, OneRowBorderlessWindow) {
    EXPECT_EQ(window_open(5, 5, 5, 5, 0, 0x4E, 0x1F), 0);
    EXPECT_EQ(window_state.last_error, ERR_BAD_COORDS);
    EXPECT_EQ(window_open(5, 5, 5, 20, 5, 0x4E, 0x1F), 1);
    EXPECT_EQ(screen_text(4, 4, 6, 21),
              "░░░░░░░░░░░░░░░░░░|\n"
              "░                ░|\n"
              "░░░░░░░░░░░░░░░░░░|\n");
    EXPECT_EQ(pc.cursor_row, 5);
    EXPECT_EQ(pc.cursor_col, 5);
}

// The stack is linked both ways with the newest window active. The second window covers rows 5-10
// and columns 10-30, so it overlaps the lower right part of the first and must leave the rest of
// it, including the printed text, on the screen.
TEST_F(WindowOpenTest, SecondWindowOverTheFirst) {
    EXPECT_EQ(window_open(2, 2, 8, 20, 1, 0x4E, 0x1F), 1);
    window_print_at(0, 0, 0x1F, "first window");
    Window* first = window_state.active_window;
    EXPECT_EQ(window_open(5, 10, 10, 30, 0, 0x70, 0x70), 2);
    Window* second = window_state.active_window;
    ASSERT_NE(second, first);
    EXPECT_EQ(second->prev, first);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(window_state.window_count, 2);
    EXPECT_EQ(window_state.handle_counter, 2);

    EXPECT_EQ(screen_text(1, 1, 11, 31),
              "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n"
              "░╔═════════════════╗░░░░░░░░░░░|\n"
              "░║first window     ║░░░░░░░░░░░|\n"
              "░║                 ║░░░░░░░░░░░|\n"
              "░║       ┌───────────────────┐░|\n"
              "░║       │                   │░|\n"
              "░║       │                   │░|\n"
              "░╚═══════│                   │░|\n"
              "░░░░░░░░░│                   │░|\n"
              "░░░░░░░░░└───────────────────┘░|\n"
              "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░|\n");

    // The second window saved the first one's cells that it covers: row 5 from column 10
    // is the first window's interior up to its right edge, then background.
    const uint16_t* saved = second->saved_rect;
    // A saved cell is at 4 + row * width + column, counted from the rectangle's corner, with a
    // width here of 30 - 10 + 1 = 21.
    EXPECT_EQ(saved[4 + 0], 0x1F20);   // (5, 10): interior blank
    EXPECT_EQ(saved[4 + 10], 0x4EBA);  // (5, 20): the first window's right edge
    EXPECT_EQ(saved[4 + 11], BACKGROUND_ATTR << 8 | BACKGROUND_CHAR);
    // Row 8 is three rows below the corner, so its first cell is word 4 + 3 * 21 = 67.
    EXPECT_EQ(saved[4 + 3 * 21 + 0], 0x4ECD);  // (8, 10): its bottom edge

    // Output now goes to the second window.
    EXPECT_EQ(window_print_at(0, 0, 0x70, "top"), ERR_NONE);
    EXPECT_EQ(screen_row(6, 11, 13), "top");
}

// The windows all stay open on the same rectangle; overlapping completely is allowed. Each success
// raises the counter by one and returns it, so after five windows and one refusal the next handle
// is 6, not 7.
TEST_F(WindowOpenTest, HandlesCountUpAndAreNeverReused) {
    for (int i = 1; i <= 5; i++) {
        EXPECT_EQ(window_open(0, 0, 3, 3, 0, 7, 7), i);
    }
    EXPECT_EQ(window_open(0, 0, 3, 3, 9, 7, 7), 0);  // a refusal takes no handle
    EXPECT_EQ(window_open(0, 0, 3, 3, 0, 7, 7), 6);
}

// The numbers stand in the order of window_open's parameters, and error is the value expected in
// last_error; the return value is 0 in each case.
struct RefusalCase {
    const char* name;
    int16_t start_row, start_col, end_row, end_col, style;
    int16_t error;
};

// The style is tested before the coordinates, as the third case shows with both wrong. Style 5
// needs no room for a frame, so its cases fail on the coordinates alone. Full values must be
// compared: cut to a byte, columns 300 and 310 would become 44 and 54, which fit, and 256 by 256
// cells is 65536, which is 0 in 16 bits.
TEST_F(WindowOpenTest, RefusalsChangeNothing) {
    // clang-format off
    const RefusalCase cases[] = {
        {"style 6",                      5, 5, 10, 20,  6, ERR_BAD_STYLE},
        {"style -1",                     5, 5, 10, 20, -1, ERR_BAD_STYLE},
        {"bad style wins over coords",  10, 5,  5, 20,  7, ERR_BAD_STYLE},
        {"one bordered row",             5, 5,  5, 20,  0, ERR_BAD_COORDS},
        {"one bordered column",          5, 5, 10,  5,  2, ERR_BAD_COORDS},
        {"end row above start",          5, 5,  4, 20,  5, ERR_BAD_COORDS},
        {"end col left of start",        5, 5, 10,  4,  5, ERR_BAD_COORDS},
        {"rows past the screen",        20, 70, 30, 90, 0, ERR_BAD_COORDS},
        {"negative start row",          -1, 0,  5, 10,  0, ERR_BAD_COORDS},
        {"negative start column",        0, -1, 5, 10,  5, ERR_BAD_COORDS},
        {"256 by 256",                   0, 0, 255, 255, 5, ERR_BAD_COORDS},
        {"end row 25",                   0, 0, 25, 79,  5, ERR_BAD_COORDS},
        {"end column 80",                0, 0, 24, 80,  5, ERR_BAD_COORDS},
        {"start column 300",             0, 300, 2, 310, 0, ERR_BAD_COORDS},
    };
    // clang-format on
    ASSERT_EQ(window_open(0, 0, 24, 79, 0, 0x4E, 0x1F), 1);  // so the stack is not empty
    for (const RefusalCase& c : cases) {
        Snapshot before         = snapshot();
        // The snapshot compares live blocks, which would miss a block allocated and freed again
        // within the call; the allocation count shows that too.
        unsigned allocs         = heap_alloc_count();
        // Cleared for each case so that an error left by the previous one cannot pass for this
        // one's.
        window_state.last_error = 0;
        EXPECT_EQ(window_open(c.start_row, c.start_col, c.end_row, c.end_col, c.style, 7, 7), 0)
            << c.name;
        EXPECT_EQ(window_state.last_error, c.error) << c.name;
        EXPECT_EQ(heap_alloc_count(), allocs) << c.name << ": nothing allocated";
        expect_unchanged(before, c.name);
    }
    // The whole screen is a valid window.
    EXPECT_EQ(window_open(0, 0, 24, 79, 5, 7, 7), 2);
}

// An open makes two allocations. When the second fails, the record already exists and has to be
// freed again before returning, which the live block count in the snapshot checks.
TEST_F(WindowOpenTest, HeapFailuresLeaveEverythingAsItWas) {
    ASSERT_EQ(window_open(1, 1, 10, 40, 1, 0x4E, 0x1F), 1);
    for (unsigned nth : {1u, 2u}) {  // the record, then the saved rectangle
        Snapshot before = snapshot();
        // The count starts at this call, so 1 makes the next allocation fail and 2 the one after
        // it; 0 switches failing off.
        heap_fail_at(nth);
        EXPECT_EQ(window_open(5, 5, 15, 60, 0, 0x70, 0x70), 0) << "allocation " << nth;
        EXPECT_EQ(window_state.last_error, ERR_NO_MEMORY);
        expect_unchanged(before, nth == 1 ? "record fails" : "saved rectangle fails");
        heap_fail_at(0);
    }
    // Handle 2 shows that neither failed attempt advanced the counter.
    EXPECT_EQ(window_open(5, 5, 15, 60, 0, 0x70, 0x70), 2);
}

// The last handle, 0xFFFF, comes back as -1 in the signed return type, so a negative result is
// still a handle and 0 alone means refusal. One more step would wrap the counter to 0, hence the
// refusal, reported as ERR_NO_MEMORY although the heap is not asked.
TEST_F(WindowOpenTest, HandleCounterAtItsLimitRefusesBeforeAllocating) {
    window_state.handle_counter = 0xFFFE;
    EXPECT_EQ(window_open(0, 0, 2, 2, 0, 7, 7), static_cast<int16_t>(0xFFFF));
    Snapshot before = snapshot();
    unsigned allocs = heap_alloc_count();
    EXPECT_EQ(window_open(0, 0, 2, 2, 0, 7, 7), 0);
    EXPECT_EQ(window_state.last_error, ERR_NO_MEMORY);
    EXPECT_EQ(heap_alloc_count(), allocs);
    expect_unchanged(before, "handle counter 0xFFFF");
}

// No window is open: both routines take absolute screen positions with inclusive corners. The
// frame covers (0, 0)-(2, 3), which leaves the two cells that the fill then covers.
TEST_F(WindowOpenTest, FrameDrawAndAreaFillDrawWhereTheyAreTold) {
    frame_draw(0, 0, 2, 3, 3, 0x1F);
    area_fill(1, 1, 1, 2, 0x1141, 0x2F);  // character 0x41 from the low byte
    EXPECT_EQ(screen_text(0, 0, 3, 4),
              "╒══╕░|\n"
              "│AA│░|\n"
              "╘══╛░|\n"
              "░░░░░|\n");
    EXPECT_EQ(cell(1, 1), 0x2F41);
    // A style without a character set draws nothing.
    Snapshot before = snapshot();
    // These calls give no result to test, so the snapshot is what shows that nothing was drawn.
    frame_draw(5, 5, 8, 8, 6, 0x1F);
    frame_draw(5, 5, 8, 8, -1, 0x1F);
    expect_unchanged(before, "frame_draw with style 6 and -1");
}

// Five letters are written to each row and the middle three are saved, so 'a' and 'e' missing from
// the result shows that the column bounds hold. The second row follows the first without a gap.
TEST_F(WindowOpenTest, RectSaveCopiesRowByRow) {
    for (int c = 0; c < 5; c++) {
        put_char_at(3, static_cast<int16_t>(10 + c), 0x07, static_cast<uint16_t>('a' + c));
        put_char_at(4, static_cast<int16_t>(10 + c), 0x70, static_cast<uint16_t>('A' + c));
    }
    uint16_t* saved = rect_save(3, 11, 4, 13);
    ASSERT_NE(saved, nullptr);
    const uint16_t want[] = {3, 11, 4, 13, 0x0762, 0x0763, 0x0764, 0x7042, 0x7043, 0x7044};
    for (size_t i = 0; i < std::size(want); i++) {
        EXPECT_EQ(saved[i], want[i]) << "word " << i;
    }
    // The caller owns the returned block; if it were not freed here, the fixture's live block
    // check at teardown would fail.
    heap_free(saved);
    heap_fail_at(1);
    EXPECT_EQ(rect_save(0, 0, 1, 1), nullptr);
}

}  // namespace
