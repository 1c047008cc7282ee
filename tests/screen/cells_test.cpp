// Character cells: the cell layout, the attribute mapping and the run-on of long texts.
#include <gtest/gtest.h>

#include "screen/screen.h"
#include "support/pc_fixture.h"
#include "support/screen_dump.h"

namespace {

class CellsTest : public PcTest {
   protected:
    void SetUp() override {
        PcTest::SetUp();
        video_info_reset();
        video_init();
    }

    static uint16_t cell(int row, int col) {
        return video_peek_word(video.video_segment, static_cast<uint16_t>((row * 80 + col) * 2));
    }
};

TEST_F(CellsTest, PutCharStoresCharacterFirstWithTheMappedAttribute) {
    put_char_at(0, 0, 0x1E, 'A');
    EXPECT_EQ(pc.video[0x8000], 'A');  // 0xB800:0 is 0xB000:0x8000
    EXPECT_EQ(pc.video[0x8001], 0x1E);

    video.mono_map = 1;
    put_char_at(0, 1, 0x1E, 'A');
    EXPECT_EQ(cell(0, 1), 0x0F41);
}

TEST_F(CellsTest, PutCharUsesOnlyLowBytes) {
    put_char_at(3, 4, 0x171E, 0x3142);  // attribute 0x1E, character 0x42
    EXPECT_EQ(cell(3, 4), 0x1E42);
}

TEST_F(CellsTest, LastCellOfTheScreen) {
    put_char_at(24, 79, 0x07, 'Z');
    EXPECT_EQ(video_peek_word(0xB800, (24 * 80 + 79) * 2), 0x075A);
    EXPECT_EQ(screen_row(24, 79, 79), "Z");
}

TEST_F(CellsTest, MonochromeUsesSegmentB000) {
    pc.video_mode = 7;
    video_init();
    put_char_at(1, 2, 0x1E, 'M');
    EXPECT_EQ(video_peek_word(0xB000, (1 * 80 + 2) * 2), 0x0F4D);
    EXPECT_EQ(screen_row(1, 2, 2), "M");
}

TEST_F(CellsTest, PutStringRunsOnIntoTheNextRow) {
    put_string_at(5, 78, 0x1F, "abcde");
    EXPECT_EQ(screen_row(5, 78, 79), "ab");
    EXPECT_EQ(screen_row(6, 0, 2), "cde");
    EXPECT_EQ(screen_attrs(6, 0, 6, 3), "1F 1F 1F 00\n");
}

TEST_F(CellsTest, PutStringEmptyWritesNothing) {
    put_string_at(2, 2, 0x1F, "");
    EXPECT_EQ(cell(2, 2), 0);
}

TEST_F(CellsTest, PutStringMapsForMonochrome) {
    video.mono_map = 1;
    put_string_at(0, 0, 0x4F, "\x01\xDB");
    EXPECT_EQ(cell(0, 0), 0x0F01);
    EXPECT_EQ(cell(0, 1), 0x0FDB);
}

// The last rows of the 64 KiB video memory: 16-bit offsets wrap inside the segment or fall
// outside the emulation, and nothing else is touched.
TEST_F(CellsTest, OffsetsPastTheScreenStayInVideoMemory) {
    put_string_at(24, 78, 0x07, "12345");  // past the last cell: off the screen only
    put_char_at(-1, 0, 0x07, 'x');         // 16-bit offset 0xFF60
    put_char_at(32767, 32767, 0x07, 'y');
    put_string_at(409, 44, 0x07, "wrapping");  // offset 0xFFF8 onwards: wraps to 0
    EXPECT_EQ(screen_row(24, 78, 79), "12");
    EXPECT_EQ(screen_row(0, 0, 7), "ping    ");
}

}  // namespace
