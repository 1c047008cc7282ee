// Text windows: a stack of bordered windows over the screen, the active (newest) window,
// window-relative output and coordinate checks, shadows, and the error codes that the window
// and form layers leave in `window_state.last_error`.
//
// Coordinates: window_open, frame_draw, area_fill and rect_save take absolute screen
// positions; window_goto, window_put_char and window_print_at take positions relative to the
// first interior cell of the active window. Rectangles include both end rows and columns.
// Window records keep their coordinates in 8-bit fields.
#pragma once

#include <cstdint>

#include "screen/screen.h"

struct Form;

// Error codes of the window and form layers.
constexpr int16_t ERR_NONE         = 0;
constexpr int16_t ERR_ESCAPE       = 1;
constexpr int16_t ERR_NO_MEMORY    = 2;
constexpr int16_t ERR_NO_WINDOW    = 4;
constexpr int16_t ERR_BAD_COORDS   = 5;
constexpr int16_t ERR_BAD_TEMPLATE = 6;
constexpr int16_t ERR_NO_FIELDS    = 7;
constexpr int16_t ERR_TOO_LONG     = 8;
constexpr int16_t ERR_BAD_STYLE    = 9;
constexpr int16_t ERR_NO_FORM      = 19;

struct Window {
    Window* prev;          // the window beneath; null for the bottom one
    Window* next;          // the window above; null for the active one
    Form* form;            // newest form on this window
    uint16_t* saved_rect;  // rect_save buffer: 4 header words, then the covered cells
    Cell* shadow;          // shadow buffer, null until window_shadow_on
    uint16_t handle;
    uint8_t start_row;
    uint8_t start_col;
    uint8_t end_row;
    uint8_t end_col;
    uint8_t border_style;
    uint8_t window_attr;
    uint8_t border_attr;
    uint8_t border;      // 1 when a border is drawn, 0 for style 5
    uint8_t cursor_row;  // absolute
    uint8_t cursor_col;
    uint8_t shadow_attr;
};

struct WindowState {
    Window* active_window   = nullptr;
    uint16_t window_count   = 0;
    int16_t last_error      = 0;
    uint16_t handle_counter = 0;
    uint8_t fill_char       = 0x20;
};

extern WindowState window_state;

// Frees every window and gives `window_state` its initial values (tests and program end).
void window_state_reset();
// Keeps `code` as the status of the last window or form operation, and returns it.
int16_t window_set_error(int16_t code);

// Six sets of 13 box characters (code page 437), indexed by border style 0-5.
extern const char* const BoxChars[6];

// ---------------------------------------------------------------------------------------------
// Windows (window_open.cpp)

// Opens a window over the rectangle (border included) and makes it active. Returns its handle,
// or 0 with ERR_BAD_STYLE, ERR_BAD_COORDS (too small for its border, or not wholly on the
// screen) or ERR_NO_MEMORY in last_error.
int16_t window_open(int16_t start_row, int16_t start_col, int16_t end_row, int16_t end_col,
                    int16_t border_style, int16_t border_attr, int16_t window_attr);
// Draws the frame of the rectangle with the style's box characters (a style outside 0-5 draws
// nothing). No checks, no clipping, last_error untouched.
void frame_draw(int16_t start_row, int16_t start_col, int16_t end_row, int16_t end_col,
                int16_t border_style, int16_t attr);
// Fills the rectangle with ch (low byte) in attr, one 16-bit store a cell. No checks.
void area_fill(int16_t start_row, int16_t start_col, int16_t end_row, int16_t end_col, int16_t ch,
               int16_t attr);
// A heap block of the four coordinates and the rectangle's cells row by row, or null.
uint16_t* rect_save(int16_t start_row, int16_t start_col, int16_t end_row, int16_t end_col);

// ---------------------------------------------------------------------------------------------
// Window output (window_output.cpp)

// Position checks against the active window's interior: 0 valid, 1 not (also 1 when no
// window is open). They leave last_error alone.
int16_t window_check_row(int16_t row);
int16_t window_check_col(int16_t col);
int16_t window_check_coords(int16_t row, int16_t col);  // row first; col only if the row is valid
// Moves the window's cursor and the hardware cursor.
int16_t window_goto(int16_t row, int16_t col);  // ERR_NONE, ERR_NO_WINDOW, ERR_BAD_COORDS
// One character (every code its glyph); the cursor does not move. ERR_NONE, ERR_NO_WINDOW,
// ERR_BAD_COORDS.
int16_t window_put_char(int16_t row, int16_t col, int16_t attr, int16_t ch);
// ERR_NONE, ERR_NO_WINDOW, ERR_BAD_COORDS, or ERR_TOO_LONG after writing the part that fits.
int16_t window_print_at(int16_t row, int16_t col, int16_t attr, const char* text);

// ---------------------------------------------------------------------------------------------
// Shadows (window_shadow.cpp)

// Gives the active window its shadow, once; cells off the screen are skipped.
// ERR_NONE (also when it already has one), ERR_NO_WINDOW, ERR_NO_MEMORY.
int16_t window_shadow_on(int16_t attr);
