// Screen access: display detection and the one description of the display (`video`),
// attribute mapping for monochrome screens, character cells in video memory, the hardware
// cursor and its shapes, and saving and restoring the whole screen.
//
// Coordinates here are absolute screen positions, 0-based, row 0 at the top. Nothing is
// clipped: callers keep positions on the screen (the emulated memory keeps any slip harmless).
// Attributes and characters are 16-bit values of which the low byte reaches the screen.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Display detection (video_detect.cpp)

// Adapter kinds (8-bit codes); only the cursor shapes depend on them.
constexpr uint8_t ADAPTER_NONE       = 0;
constexpr uint8_t ADAPTER_MDA        = 1;
constexpr uint8_t ADAPTER_EGA_MONO   = 2;
constexpr uint8_t ADAPTER_MCGA_MONO  = 3;
constexpr uint8_t ADAPTER_VGA_MONO   = 4;
constexpr uint8_t ADAPTER_CGA        = 8;
constexpr uint8_t ADAPTER_EGA_COLOR  = 9;
constexpr uint8_t ADAPTER_MCGA_COLOR = 10;
constexpr uint8_t ADAPTER_VGA_COLOR  = 11;

using AdapterKind = uint8_t;

struct VideoInfo {
    uint16_t video_segment    = 0xB800;
    AdapterKind adapter       = ADAPTER_CGA;
    uint8_t rows              = 25;
    uint8_t columns           = 80;
    uint8_t mouse_row_divisor = 8;
    uint8_t mouse_col_divisor = 8;
    uint8_t mono_map          = 0;
};

extern VideoInfo video;

void video_info_reset();  // back to the initial values

int16_t video_init();      // fills `video`; returns the adapter kind
int16_t adapter_detect();  // the AdapterKind, from the display combination code or EGA/equipment
int16_t video_mode_get();  // BIOS video mode (0x10/0x0F, AL)
uint16_t attr_for_display(uint16_t attr);  // monochrome mapping when video.mono_map is set
uint16_t attr_reverse(uint16_t attr);      // swaps foreground and background colours

// ---------------------------------------------------------------------------------------------
// Character cells (cells.cpp)

// A screen cell: character (code page 437) low, attribute high.
using Cell = uint16_t;

void put_char_at(int16_t row, int16_t col, uint16_t attr, uint16_t ch);
// Consecutive cells from (row, col); a text running past its row continues on the next.
void put_string_at(int16_t row, int16_t col, uint16_t attr, const char* text);

// ---------------------------------------------------------------------------------------------
// Cursor and screen save (cursor.cpp, screen_save.cpp)

void cursor_goto(int16_t row, int16_t col);
void cursor_where(int16_t* row, int16_t* col);
void cursor_shape_get(int16_t* start, int16_t* end);
void cursor_shape_set(int16_t start, int16_t end);
void cursor_show();    // a hidden cursor (start & 0x30) gets shape 6-7
void cursor_block();   // insert-mode shape for the adapter
void cursor_normal();  // normal shape for the adapter

// A copy of the whole screen (video.rows * video.columns cells) from heap_alloc, or null.
Cell* screen_save();
// Copies the buffer back onto the screen and frees it.
void screen_restore(Cell* buffer);
