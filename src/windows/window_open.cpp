// The window stack: opening a window saves the cells it covers, draws its border and fills
// its interior; the newest window is the active one. Windows are never closed one by one:
// the program gives the whole screen back at its end, and window_state_reset
// (window_state.cpp) frees them.
//
// Coordinates here are absolute screen positions and rectangles include both end rows and
// both end columns. A window lies wholly on the screen (window_open refuses any other
// rectangle), so its 8-bit fields always hold its true coordinates.
#include <cstddef>

#include "platform/platform.h"
#include "windows/windows.h"

// Positions: 0 top-left, 1 top, 2 top-right, 3 left, 4 right, 5 bottom-left, 6 bottom,
// 7 bottom-right, 8 crossing, 9-12 junctions on the left, right, top and bottom edges.
namespace {

// clang-format off
const char box_single[14] = {
    '\xDA', '\xC4', '\xBF', '\xB3', '\xB3', '\xC0', '\xC4', '\xD9',
    '\xC5', '\xC3', '\xB4', '\xC2', '\xC1', '\0'};
const char box_double[14] = {
    '\xC9', '\xCD', '\xBB', '\xBA', '\xBA', '\xC8', '\xCD', '\xBC',
    '\xCE', '\xCC', '\xB9', '\xCB', '\xCA', '\0'};
const char box_double_vertical[14] = {
    '\xD6', '\xC4', '\xB7', '\xBA', '\xBA', '\xD3', '\xC4', '\xBD',
    '\xD7', '\xC7', '\xB6', '\xD2', '\xD0', '\0'};
const char box_double_horizontal[14] = {
    '\xD5', '\xCD', '\xB8', '\xB3', '\xB3', '\xD4', '\xCD', '\xBE',
    '\xD8', '\xC6', '\xB5', '\xD1', '\xCF', '\0'};
const char box_half_blocks[14] = {
    '\xDC', '\xDC', '\xDC', '\xDD', '\xDE', '\xDF', '\xDF', '\xDF',
    '\xDD', '\xDD', '\xDD', '\xDD', '\xDD', '\0'};
const char box_blank[14] = {
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\0'};
// clang-format on

constexpr int16_t BORDER_NONE = 5;  // style 5: no border drawn or reserved
constexpr int BOX_STYLES      = 6;
constexpr size_t RECT_HEADER  = 4;  // words before the cells of a saved rectangle

bool style_valid(int16_t style) {
    return style >= 0 && style < BOX_STYLES;
}

uint16_t cell_offset(int row, int col) {
    return static_cast<uint16_t>(static_cast<uint16_t>(row * video.columns + col) * 2);
}

// True when the rectangle lies wholly on the screen.
bool rect_on_screen(int16_t start_row, int16_t start_col, int16_t end_row, int16_t end_col) {
    return start_row >= 0 && start_col >= 0 && end_row < video.rows && end_col < video.columns;
}

}  // namespace

const char* const BoxChars[6] = {
    box_single, box_double, box_double_vertical, box_double_horizontal, box_half_blocks, box_blank};

int16_t window_open(int16_t start_row, int16_t start_col, int16_t end_row, int16_t end_col,
                    int16_t border_style, int16_t border_attr, int16_t window_attr) {
    WindowState& ws = window_state;
    if (!style_valid(border_style)) {
        ws.last_error = ERR_BAD_STYLE;
        return 0;
    }
    int16_t border = border_style == BORDER_NONE ? 0 : 1;
    if (end_row - border < start_row || end_col - border < start_col) {
        ws.last_error = ERR_BAD_COORDS;
        return 0;
    }
    // A rectangle partly off the screen would be saved, drawn and recorded somewhere other
    // than where it was asked for; it is refused instead.
    if (!rect_on_screen(start_row, start_col, end_row, end_col)) {
        ws.last_error = ERR_BAD_COORDS;
        return 0;
    }
    // Handle 0 means failure, so the counter may not wrap.
    if (ws.handle_counter == 0xFFFF || ws.window_count == 0xFFFF) {
        ws.last_error = ERR_NO_MEMORY;
        return 0;
    }
    auto border_mapped = static_cast<uint8_t>(attr_for_display(static_cast<uint16_t>(border_attr)));
    auto window_mapped = static_cast<uint8_t>(attr_for_display(static_cast<uint16_t>(window_attr)));

    auto* w = static_cast<Window*>(heap_alloc(sizeof(Window)));
    if (w == nullptr) {
        ws.last_error = ERR_NO_MEMORY;
        return 0;
    }
    uint16_t* saved = rect_save(start_row, start_col, end_row, end_col);
    if (saved == nullptr) {
        heap_free(w);
        ws.last_error = ERR_NO_MEMORY;
        return 0;
    }

    *w      = Window{};
    w->prev = ws.active_window;
    w->next = nullptr;
    if (ws.active_window != nullptr) {
        ws.active_window->next = w;
    }
    ws.active_window = w;

    if (border == 1) {
        frame_draw(start_row, start_col, end_row, end_col, border_style, border_mapped);
    }
    area_fill(static_cast<int16_t>(start_row + border), static_cast<int16_t>(start_col + border),
              static_cast<int16_t>(end_row - border), static_cast<int16_t>(end_col - border),
              ws.fill_char, window_mapped);

    ws.handle_counter++;
    w->saved_rect   = saved;
    w->handle       = ws.handle_counter;
    w->start_row    = static_cast<uint8_t>(start_row);
    w->start_col    = static_cast<uint8_t>(start_col);
    w->end_row      = static_cast<uint8_t>(end_row);
    w->end_col      = static_cast<uint8_t>(end_col);
    w->border_style = static_cast<uint8_t>(border_style);
    w->window_attr  = window_mapped;
    w->border_attr  = border_mapped;
    w->border       = static_cast<uint8_t>(border);
    w->cursor_row   = static_cast<uint8_t>(start_row + border);
    w->cursor_col   = static_cast<uint8_t>(start_col + border);
    w->form         = nullptr;
    w->shadow       = nullptr;
    ws.window_count++;

    // On a bordered window of two rows or columns the interior is empty and this fails; the
    // window is open all the same, its cursor on the first cell inside the border.
    window_goto(0, 0);
    ws.last_error = ERR_NONE;
    return static_cast<int16_t>(w->handle);
}

void frame_draw(int16_t start_row, int16_t start_col, int16_t end_row, int16_t end_col,
                int16_t border_style, int16_t attr) {
    // There are six sets; any other style has nothing to draw with.
    if (!style_valid(border_style)) {
        return;
    }
    const char* box = BoxChars[border_style];
    auto mapped     = attr_for_display(static_cast<uint16_t>(attr));
    auto put        = [mapped](int row, int col, char ch) {
        put_char_at(static_cast<int16_t>(row), static_cast<int16_t>(col), mapped,
                           static_cast<uint8_t>(ch));
    };
    for (int c = start_col + 1; c <= end_col - 1; c++) {
        put(start_row, c, box[1]);
        put(end_row, c, box[6]);
    }
    for (int r = start_row + 1; r <= end_row - 1; r++) {
        put(r, start_col, box[3]);
        put(r, end_col, box[4]);
    }
    put(start_row, start_col, box[0]);
    put(start_row, end_col, box[2]);
    put(end_row, start_col, box[5]);
    put(end_row, end_col, box[7]);
}

void area_fill(int16_t start_row, int16_t start_col, int16_t end_row, int16_t end_col, int16_t ch,
               int16_t attr) {
    auto mapped = attr_for_display(static_cast<uint16_t>(attr));
    auto cell   = static_cast<uint16_t>((mapped << 8) | (static_cast<uint16_t>(ch) & 0xFF));
    for (int r = start_row; r <= end_row; r++) {
        for (int c = start_col; c <= end_col; c++) {
            video_poke_word(video.video_segment, cell_offset(r, c), cell);
        }
    }
}

uint16_t* rect_save(int16_t start_row, int16_t start_col, int16_t end_row, int16_t end_col) {
    // Worked out in full width so that no size can wrap; an inverted rectangle has no cells.
    long height  = end_row >= start_row ? long{end_row} - start_row + 1 : 0;
    long width   = end_col >= start_col ? long{end_col} - start_col + 1 : 0;
    size_t cells = static_cast<size_t>(height) * static_cast<size_t>(width);
    auto* buffer = static_cast<uint16_t*>(heap_alloc(2 * (cells + RECT_HEADER)));
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer[0]           = static_cast<uint16_t>(start_row);
    buffer[1]           = static_cast<uint16_t>(start_col);
    buffer[2]           = static_cast<uint16_t>(end_row);
    buffer[3]           = static_cast<uint16_t>(end_col);
    uint16_t* row_cells = buffer + RECT_HEADER;
    for (long i = 0; i < height; i++) {
        int row = start_row + static_cast<int>(i);
        video_read_block(video.video_segment, cell_offset(row, start_col), row_cells,
                         2 * static_cast<size_t>(width));
        row_cells += width;
    }
    return buffer;
}
