// Character cells: characters with attributes written straight into text video memory.
//
// The cell at (row, col) starts at byte offset (row * columns + col) * 2 of the video
// segment, worked out in 16-bit unsigned arithmetic as the PC does. Nothing is clipped; a
// slip past the screen lands in the rest of the 64 KiB segment, which is never shown.
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

uint16_t cell_offset(int16_t row, int16_t col) {
    auto cell = static_cast<uint16_t>(static_cast<uint16_t>(row) * video.columns +
                                      static_cast<uint16_t>(col));
    return static_cast<uint16_t>(cell * 2);
}

}  // namespace

void put_char_at(int16_t row, int16_t col, uint16_t attr, uint16_t ch) {
    uint16_t mapped = attr_for_display(attr);
    auto cell       = static_cast<uint16_t>((mapped << 8) | (ch & 0xFF));
    video_poke_word(video.video_segment, cell_offset(row, col), cell);
}

void put_string_at(int16_t row, int16_t col, uint16_t attr, const char* text) {
    auto mapped     = static_cast<uint8_t>(attr_for_display(attr) & 0xFF);
    uint16_t offset = cell_offset(row, col);
    // A text that runs past its row continues on the next one.
    for (const char* p = text; *p != '\0'; p++) {
        video_poke_byte(video.video_segment, offset, static_cast<uint8_t>(*p));
        video_poke_byte(video.video_segment, static_cast<uint16_t>(offset + 1), mapped);
        offset = static_cast<uint16_t>(offset + 2);
    }
}
