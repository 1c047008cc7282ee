// The code page 437 glyphs the console shows for each byte of video memory.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, GlyphsAsUtf8) {
    const struct {
        uint8_t byte;
        const char* utf8;
    } cases[] = {
        {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x1B, "\u2190"}, {0x20, " "},
        {0x41, "A"},      {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0xB3, "\u2502"},
        {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };

    for (const auto& c : cases) {
        char out[4] = {};
        size_t n    = cp437_to_utf8(c.byte, out);
        EXPECT_EQ(std::string(out, n), c.utf8) << "byte " << int(c.byte);
    }
}

// No byte is sent raw as a control character.
TEST(Cp437, NoControlCharacters) {
    for (int b = 0; b < 256; b++) {
        uint16_t u = cp437_unicode[b];
        EXPECT_TRUE(u >= 0x20 && u != 0x7F && (u < 0x80 || u >= 0xA0)) << "byte " << b;
    }
}

}  // namespace
