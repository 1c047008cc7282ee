// Video memory, the BIOS data area and the CRT controller: segment aliasing, the edges of
// the emulated 0xB0000-0xBFFFF range (accesses outside it are ignored and read as 0), block
// copies that straddle those edges, and the cursor registers behind port writes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/pc_fixture.h"

namespace {

using VideoMemoryTest = PcTest;

TEST_F(VideoMemoryTest, SegmentsAlias) {
    video_poke_word(0xB000, 0x8000, 0x1F41);
    EXPECT_EQ(video_peek_word(0xB800, 0x0000), 0x1F41);
    EXPECT_EQ(video_peek_word(0xB7FF, 0x0010), 0x1F41);
    video_poke_byte(0xB800, 0x0001, 0x70);
    EXPECT_EQ(video_peek_word(0xB000, 0x8000), 0x7041);
    // A cell is little-endian, character first.
    EXPECT_EQ(pc.video[0x8000], 0x41);
    EXPECT_EQ(pc.video[0x8001], 0x70);
}

// One byte written and read back at each address; outside the range nothing changes.
TEST_F(VideoMemoryTest, EdgesOfTheEmulatedRange) {
    const struct {
        uint16_t segment;
        uint16_t offset;
        bool inside;
    } cases[] = {
        {0xB000, 0x0000, true},  {0xBFFF, 0x000F, true},  {0xA001, 0xFFF0, true},
        {0xBFFF, 0x0010, false}, {0xAFFF, 0x000F, false}, {0xB800, 0xFFFF, false},
        {0x0000, 0x0000, false}, {0xFFFF, 0xFFFF, false}, {0xC000, 0x0000, false},
    };

    for (const auto& c : cases) {
        char where[32];
        std::snprintf(where, sizeof where, "%04X:%04X", c.segment, c.offset);
        SCOPED_TRACE(where);
        pc_reset();
        std::vector<uint8_t> before = pc.video;
        video_poke_byte(c.segment, c.offset, 0x5A);
        uint8_t back = 0xEE;
        video_read_block(c.segment, c.offset, &back, 1);
        EXPECT_EQ(back, c.inside ? 0x5A : 0x00);
        if (!c.inside) {
            EXPECT_EQ(pc.video, before);
            uint32_t next = c.segment * 16u + c.offset + 1u;
            if (next < 0xB0000 || next > 0xBFFFF) {  // a word whose two bytes are outside
                video_poke_word(c.segment, c.offset, 0xFFFF);
                EXPECT_EQ(pc.video, before);
            }
        }
    }
}

TEST_F(VideoMemoryTest, BlocksStraddlingAnEdgeCopyTheInsidePart) {
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The last four bytes of the range, then four past it.
    video_write_block(data, 0xBFFF, 0x000C, sizeof data);
    uint8_t back[8];
    video_read_block(0xBFFF, 0x000C, back, sizeof back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    // Four bytes before the range, then its first four.
    video_write_block(data, 0xAFFF, 0x000C, sizeof data);
    video_read_block(0xB000, 0x0000, back, 4);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{5, 6, 7, 8}));
    // The last cell: the character byte is inside, the attribute byte is not.
    video_poke_word(0xBFFF, 0x000F, 0x7E41);
    EXPECT_EQ(video_peek_word(0xBFFF, 0x000F), 0x0041);

    // A copy longer than the whole emulated memory fills the caller's buffer and no more.
    std::vector<uint8_t> big(0x30000, 0xCC);
    video_read_block(0xB800, 0x0000, big.data(), big.size());
    EXPECT_EQ(big[0x7FFF], 0x41);  // the last byte of the range
    EXPECT_EQ(big[0x8000], 0x00);
    EXPECT_EQ(big.back(), 0x00);
    video_write_block(big.data(), 0xB800, 0x0000, big.size());
}

TEST_F(VideoMemoryTest, BiosDataArea) {
    EXPECT_EQ(bios_data_byte(0x4A), 80);
    EXPECT_EQ(bios_data_byte(0x84), 24);
    EXPECT_EQ(bios_data_word(0x63), 0x03D4);
    pc.bios_data[0x84] = 49;
    pc.bios_data[0x63] = 0xB4;
    EXPECT_EQ(bios_data_byte(0x84), 49);
    EXPECT_EQ(bios_data_word(0x63), 0x03B4);
    pc.bios_data[0xFF] = 0x12;
    EXPECT_EQ(bios_data_word(0x00FF), 0x0012);  // the byte past the area reads 0
    EXPECT_EQ(bios_data_byte(0x0100), 0);
    EXPECT_EQ(bios_data_byte(0xFFFF), 0);
}

// A word to the CRT controller's index port selects a register (low byte) and writes it
// (high byte); registers 0x0A and 0x0B are the cursor's start and end lines that the display
// shows. The BIOS does not see such writes: it keeps the shape it set itself.
TEST_F(VideoMemoryTest, CrtControllerCursorRegisters) {
    const struct {
        uint16_t port;
        uint16_t value;
        uint8_t start;
        uint8_t end;
    } cases[] = {
        {0x3D4, 0x0E0A, 0x0E, 7}, {0x3D4, 0x0F0B, 6, 0x0F}, {0x3B4, 0x200A, 0x20, 7},
        {0x3D4, 0x120E, 6, 7},    {0x3C4, 0x0E0A, 6, 7},    {0x3D4, 0xFFFF, 6, 7},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.port) + " value " + std::to_string(c.value));
        pc_reset();
        port_out_word(c.port, c.value);
        ScreenView view = pc_screen_view();
        EXPECT_EQ(view.cursor_start, c.start);
        EXPECT_EQ(view.cursor_end, c.end);
        EXPECT_EQ(pc.cursor_start, 6) << "the BIOS shape";
        EXPECT_EQ(pc.cursor_end, 7);
        ASSERT_EQ(pc.port_writes.size(), 1u);
        EXPECT_EQ(pc.port_writes[0].port, c.port);
        EXPECT_EQ(pc.port_writes[0].value, c.value);
    }
    pc_reset();
    port_out_word(0x3D4, 0x0E0A);
    port_out_word(0x3D4, 0x0F0B);
    EXPECT_EQ(pc.crtc[0x0A], 0x0E);
    EXPECT_EQ(pc.crtc[0x0B], 0x0F);
    // The next shape the BIOS sets programs the controller again.
    Registers r{.ax = 0x0100, .cx = 0x0B0C};
    interrupt_call(0x10, r);
    ScreenView view = pc_screen_view();
    EXPECT_EQ(view.cursor_start, 0x0B);
    EXPECT_EQ(view.cursor_end, 0x0C);
}

// The record of port writes keeps the latest ones only, so a long run does not grow it.
TEST_F(VideoMemoryTest, PortWriteRecordKeepsTheLatestWrites) {
    for (uint16_t i = 0; i < 1000; i++) {
        port_out_word(0x3C4, i);
    }
    ASSERT_EQ(pc.port_writes.size(), PORT_WRITES_KEPT);
    EXPECT_EQ(pc.port_writes.front().value, 1000 - PORT_WRITES_KEPT);
    EXPECT_EQ(pc.port_writes.back().value, 999);
}

// What the console is shown: the displayed page of the video mode (or the multitasker's
// buffer), its size from the BIOS data area, and the cursor.
TEST_F(VideoMemoryTest, ScreenView) {
    video_poke_word(0xB800, 0, 0x1F41);
    video_poke_word(0xB000, 0, 0x0742);
    pc.cursor_row = 3;
    ScreenView v  = pc_screen_view();
    EXPECT_EQ(v.rows, 25);
    EXPECT_EQ(v.columns, 80);
    EXPECT_FALSE(v.mono);
    EXPECT_EQ(v.cells[0], 0x41);
    EXPECT_EQ(v.cells[1], 0x1F);
    EXPECT_EQ(v.cursor_row, 3);

    pc.video_mode = 7;
    v             = pc_screen_view();
    EXPECT_TRUE(v.mono);
    EXPECT_EQ(v.cells[0], 0x42);

    // A page that would run past the emulated memory is shown as nothing.
    pc.desqview_present = true;
    pc.desqview_segment = 0xBFF0;
    v                   = pc_screen_view();
    EXPECT_EQ(v.rows, 0);
    EXPECT_EQ(v.columns, 0);
}

}  // namespace
