// Output in the active window's interior, in window-relative coordinates: (0, 0) is the
// first cell inside the border, or the window's top-left cell for a borderless window.
//
// The interior's bounds are worked out in 16-bit signed arithmetic from the window's 8-bit
// fields; a bordered window of two rows (or columns) has an upper bound of -1, so no row (or
// column) of it is valid. Only window_goto moves the window's cursor, and it always moves
// the hardware cursor with it; writing leaves both where they are.
#include <cstring>

#include "platform/platform.h"
#include "windows/windows.h"

namespace {

Window* active() {
    return window_state.active_window;
}

int16_t absolute_row(const Window& w, int16_t row) {
    return static_cast<int16_t>(w.start_row + w.border + row);
}

int16_t absolute_col(const Window& w, int16_t col) {
    return static_cast<int16_t>(w.start_col + w.border + col);
}

// The common checks of the status operations: a window open, the position inside it.
int16_t check_position(int16_t row, int16_t col) {
    if (window_state.window_count == 0) {
        return ERR_NO_WINDOW;
    }
    if (window_check_coords(row, col) != 0) {
        return ERR_BAD_COORDS;
    }
    return ERR_NONE;
}

}  // namespace

// Without an active window no position is valid (the status operations test window_count
// before they get here).
int16_t window_check_row(int16_t row) {
    const Window* w = active();
    if (w == nullptr) {
        return 1;
    }
    auto last = static_cast<int16_t>((w->end_row - w->border) - (w->start_row + w->border));
    return row >= 0 && row <= last ? 0 : 1;
}

int16_t window_check_col(int16_t col) {
    const Window* w = active();
    if (w == nullptr) {
        return 1;
    }
    auto last = static_cast<int16_t>((w->end_col - w->border) - (w->start_col + w->border));
    return col >= 0 && col <= last ? 0 : 1;
}

int16_t window_check_coords(int16_t row, int16_t col) {
    if (window_check_row(row) != 0) {
        return 1;
    }
    return window_check_col(col) != 0 ? 1 : 0;
}

int16_t window_goto(int16_t row, int16_t col) {
    int16_t status = check_position(row, col);
    if (status != ERR_NONE) {
        return window_set_error(status);
    }
    Window& w    = *active();
    w.cursor_row = static_cast<uint8_t>(absolute_row(w, row));
    w.cursor_col = static_cast<uint8_t>(absolute_col(w, col));
    cursor_goto(w.cursor_row, w.cursor_col);
    return window_set_error(ERR_NONE);
}

int16_t window_put_char(int16_t row, int16_t col, int16_t attr, int16_t ch) {
    int16_t status = check_position(row, col);
    if (status != ERR_NONE) {
        return window_set_error(status);
    }
    const Window& w = *active();
    // Every code is its glyph: no control characters, no wrapping, no cursor movement.
    put_char_at(absolute_row(w, row), absolute_col(w, col), static_cast<uint16_t>(attr),
                static_cast<uint16_t>(ch));
    return window_set_error(ERR_NONE);
}

int16_t window_print_at(int16_t row, int16_t col, int16_t attr, const char* text) {
    int16_t status = check_position(row, col);
    if (status != ERR_NONE) {
        return window_set_error(status);
    }
    const Window& w = *active();
    int16_t abs_row = absolute_row(w, row);
    int16_t abs_col = absolute_col(w, col);
    // Cells from the starting one to the interior's right edge; at least 1 here.
    auto room = static_cast<size_t>((w.end_col - w.border) - abs_col + 1);
    // The length is taken at full width: a text of 65541 characters does not "fit" as 5.
    size_t length = text == nullptr ? 0 : std::strlen(text);
    if (length <= room) {
        if (length > 0) {
            put_string_at(abs_row, abs_col, static_cast<uint16_t>(attr), text);
        }
        return window_set_error(ERR_NONE);
    }
    // What fits is written; the rest is dropped rather than wrapped onto the next row.
    for (size_t i = 0; i < room; i++) {
        put_char_at(abs_row, static_cast<int16_t>(abs_col + static_cast<int16_t>(i)),
                    static_cast<uint16_t>(attr), static_cast<uint8_t>(text[i]));
    }
    return window_set_error(ERR_TOO_LONG);
}
