// Code page 437 as Unicode: the glyph every byte of video memory shows. 0x00 shows as a
// blank, 0x01-0x1F and 0x7F as their PC glyphs, 0xFF as a no-break space.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint16_t cp437_unicode[256];

// Writes the UTF-8 form of the glyph of `c` into `out` (at most 3 bytes); returns its length.
size_t cp437_to_utf8(uint8_t c, char out[4]);
