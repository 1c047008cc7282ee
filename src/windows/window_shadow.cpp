// Shadows: the cells along the active window's right side and below it keep their characters
// and take the shadow attribute (plus their own blink bit). The cells are taken in this
// order: for each row from start_row + 1 to end_row, the two cells right of the window; then
// on row end_row + 1 the cells from start_col + 2 to end_col + 2. So the two cells right of
// the top row and the two below the first two columns stay uncovered, as if the window were
// lifted off the screen towards the top left.
//
// The shadow buffer keeps the cells as they were, in that order. A cell that would fall off
// the screen is neither read nor written; its slot in the buffer stays 0.
#include <cstring>

#include "platform/platform.h"
#include "windows/windows.h"

namespace {

bool on_screen(int row, int col) {
    return row < video.rows && col < video.columns;
}

uint16_t cell_offset(int row, int col) {
    return static_cast<uint16_t>(static_cast<uint16_t>(row * video.columns + col) * 2);
}

// Reads the cell at (row, col) into `slot`; false (slot untouched) when it is off the screen.
bool shadow_read(int row, int col, Cell& slot) {
    if (!on_screen(row, col)) {
        return false;
    }
    slot = video_peek_word(video.video_segment, cell_offset(row, col));
    return true;
}

// Writes `old`'s character back in the shadow attribute, keeping its blink bit.
void shadow_write(int row, int col, Cell old, uint16_t attr) {
    uint16_t shaded = (old & 0x8000) != 0 ? static_cast<uint16_t>(attr | 0x80) : attr;
    put_char_at(static_cast<int16_t>(row), static_cast<int16_t>(col), shaded, old & 0xFF);
}

}  // namespace

int16_t window_shadow_on(int16_t attr) {
    WindowState& ws = window_state;
    if (ws.window_count == 0 || ws.active_window == nullptr) {
        ws.last_error = ERR_NO_WINDOW;
        return ERR_NO_WINDOW;
    }
    Window& w = *ws.active_window;
    if (w.shadow != nullptr) {
        ws.last_error = ERR_NONE;
        return ERR_NONE;
    }
    size_t cells = 2 * static_cast<size_t>(w.end_row - w.start_row) +
                   static_cast<size_t>(w.end_col - w.start_col) + 1;
    auto* buffer = static_cast<Cell*>(heap_alloc(cells * sizeof(Cell)));
    if (buffer == nullptr) {
        ws.last_error = ERR_NO_MEMORY;
        return ERR_NO_MEMORY;
    }
    std::memset(buffer, 0, cells * sizeof(Cell));
    auto mapped = attr_for_display(static_cast<uint16_t>(attr));

    size_t next = 0;
    for (int r = w.start_row + 1; r <= w.end_row; r++) {
        // Both cells of the row are read before either is written.
        int c1   = w.end_col + 1;
        int c2   = w.end_col + 2;
        bool ok1 = shadow_read(r, c1, buffer[next]);
        bool ok2 = shadow_read(r, c2, buffer[next + 1]);
        if (ok1) {
            shadow_write(r, c1, buffer[next], mapped);
        }
        if (ok2) {
            shadow_write(r, c2, buffer[next + 1], mapped);
        }
        next += 2;
    }
    int bottom = w.end_row + 1;
    for (int c = w.start_col + 2; c <= w.end_col + 2; c++) {
        if (shadow_read(bottom, c, buffer[next])) {
            shadow_write(bottom, c, buffer[next], mapped);
        }
        next++;
    }

    w.shadow      = buffer;
    w.shadow_attr = static_cast<uint8_t>(mapped);
    ws.last_error = ERR_NONE;
    return ERR_NONE;
}
