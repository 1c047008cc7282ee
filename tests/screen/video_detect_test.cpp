// Display detection and the attribute mappings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "screen/screen.h"
#include "support/pc_fixture.h"

namespace {

// Sets up the emulated PC's answers, runs video_init and checks what it leaves in the global
// `video`: segment, adapter, size and monochrome mapping. A table covers the detection branches,
// and separate tests look at the interrupts issued and at the two attribute functions, which are
// given `video.mono_map` directly. Both `pc` and `video` are global, so each test, and each table
// row, has to start from a reset of both.
class VideoDetectTest : public PcTest {
   protected:
    void SetUp() override {
        PcTest::SetUp();
        video_info_reset();
    }
};

// The machine's answers that detection branches on.
struct Machine {
    uint8_t mode;
    bool dcc;  // display combination service present
    // Matters only when `dcc` is true; the rows without the service leave it 0 and are decided by
    // the EGA answer or the equipment word.
    uint8_t dcc_code;
    bool ega;  // EGA information service answers
    // 0 for a colour display, 1 for monochrome; it decides the adapter in the two rows that have
    // EGA but no combination code.
    uint8_t ega_bh;
    // Decides the adapter only when neither service answers: 0x10 and 0x20 give CGA, 0x30 gives
    // MDA and 0x00 gives no display.
    uint16_t equipment;
    uint8_t row_byte;  // BIOS data 0x84: rows - 1
    bool desqview;
};

struct Expect {
    uint16_t segment;
    uint8_t adapter;
    uint8_t rows;
    // Follows the video mode, not the adapter: a colour VGA in mode 7 expects 1, while a
    // monochrome MCGA in mode 3 expects 0.
    uint8_t mono_map;
};

struct DetectCase {
    const char* name;
    Machine m;
    Expect e;
};

std::string describe(const Machine& m) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "mode %u dcc %d code 0x%02X ega %d bh %u equipment 0x%04X row byte %u dv %d",
                  m.mode, m.dcc, m.dcc_code, m.ega, m.ega_bh, m.equipment, m.row_byte, m.desqview);
    return buf;
}

// clang-format off
const DetectCase detect_cases[] = {
    {"vga colour 25",          {3, true,  0x08, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_VGA_COLOR,  25, 0}},
    {"vga colour 43",          {3, true,  0x08, true,  0, 0x20, 42,   false}, {0xB800, ADAPTER_VGA_COLOR,  43, 0}},
    {"vga colour 50",          {3, true,  0x08, true,  0, 0x20, 49,   false}, {0xB800, ADAPTER_VGA_COLOR,  50, 0}},
    {"vga colour 60",          {3, true,  0x08, true,  0, 0x20, 59,   false}, {0xB800, ADAPTER_VGA_COLOR,  60, 0}},
    {"row byte 0 -> 1 -> 25",  {3, true,  0x08, true,  0, 0x20, 0,    false}, {0xB800, ADAPTER_VGA_COLOR,  25, 0}},
    {"row byte FF wraps to 0", {3, true,  0x08, true,  0, 0x20, 0xFF, false}, {0xB800, ADAPTER_VGA_COLOR,  25, 0}},
    {"30 rows -> 25",          {3, true,  0x08, true,  0, 0x20, 29,   false}, {0xB800, ADAPTER_VGA_COLOR,  25, 0}},
    {"vga in mode 7 maps",     {7, true,  0x08, true,  0, 0x20, 24,   false}, {0xB000, ADAPTER_VGA_COLOR,  25, 1}},
    {"vga mono mode 7",        {7, true,  0x07, true,  1, 0x30, 24,   false}, {0xB000, ADAPTER_VGA_MONO,   25, 1}},
    {"mode 2",                 {2, true,  0x08, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_VGA_COLOR,  25, 0}},
    {"graphics mode 0x12",     {0x12, true, 0x08, true, 0, 0x20, 24,  false}, {0xB800, ADAPTER_VGA_COLOR,  25, 0}},
    {"dcc 00 none",            {3, true,  0x00, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_NONE,       25, 0}},
    {"dcc 01 mda",             {7, true,  0x01, true,  0, 0x30, 24,   false}, {0xB000, ADAPTER_MDA,        25, 1}},
    {"dcc 02 cga",             {3, true,  0x02, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_CGA,        25, 0}},
    {"dcc 03 cga",             {3, true,  0x03, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_CGA,        25, 0}},
    {"dcc 04 ega colour",      {3, true,  0x04, true,  0, 0x20, 42,   false}, {0xB800, ADAPTER_EGA_COLOR,  43, 0}},
    {"dcc 05 ega mono",        {7, true,  0x05, true,  1, 0x30, 24,   false}, {0xB000, ADAPTER_EGA_MONO,   25, 1}},
    {"dcc 06 cga",             {3, true,  0x06, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_CGA,        25, 0}},
    {"dcc 09 cga",             {3, true,  0x09, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_CGA,        25, 0}},
    {"dcc 0A mcga colour",     {3, true,  0x0A, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_MCGA_COLOR, 25, 0}},
    {"dcc 0B mcga mono",       {3, true,  0x0B, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_MCGA_MONO,  25, 0}},
    {"dcc 0C mcga colour",     {3, true,  0x0C, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_MCGA_COLOR, 25, 0}},
    {"dcc 0D cga",             {3, true,  0x0D, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_CGA,        25, 0}},
    {"dcc FF cga",             {3, true,  0xFF, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_CGA,        25, 0}},
    {"no dcc, ega colour",     {3, false, 0x00, true,  0, 0x20, 24,   false}, {0xB800, ADAPTER_EGA_COLOR,  25, 0}},
    {"no dcc, ega mono",       {7, false, 0x00, true,  1, 0x30, 24,   false}, {0xB000, ADAPTER_EGA_MONO,   25, 1}},
    {"no ega, 40x25 colour",   {1, false, 0x00, false, 0, 0x10, 24,   false}, {0xB800, ADAPTER_CGA,        25, 0}},
    {"no ega, 80x25 colour",   {3, false, 0x00, false, 0, 0x20, 24,   false}, {0xB800, ADAPTER_CGA,        25, 0}},
    {"no ega, 80x25 mono",     {7, false, 0x00, false, 0, 0x30, 24,   false}, {0xB000, ADAPTER_MDA,        25, 1}},
    {"no ega, no display",     {3, false, 0x00, false, 0, 0x00, 24,   false}, {0xB800, ADAPTER_NONE,       25, 0}},
    {"multitasker colour",     {3, true,  0x08, true,  0, 0x20, 24,   true},  {0x1234, ADAPTER_VGA_COLOR,  25, 0}},
    {"multitasker mode 7",     {7, true,  0x07, true,  1, 0x30, 24,   true},  {0x1234, ADAPTER_VGA_MONO,   25, 1}},
};

// clang-format on

TEST_F(VideoDetectTest, DetectionTable) {
    for (const DetectCase& c : detect_cases) {
        // Without both resets a row could pass on values left behind by the row before it.
        pc_reset();
        video_info_reset();
        pc.video_mode       = c.m.mode;
        pc.dcc_supported    = c.m.dcc;
        pc.dcc_code         = c.m.dcc_code;
        pc.ega_present      = c.m.ega;
        pc.ega_bh           = c.m.ega_bh;
        pc.equipment_flags  = c.m.equipment;
        pc.bios_data[0x84]  = c.m.row_byte;
        pc.bios_data[0x4A]  = 80;
        pc.desqview_present = c.m.desqview;
        // Set for every row, even with no multitasker, so that using this segment when none is
        // present fails the segment check.
        pc.desqview_segment = 0x1234;

        int16_t result = video_init();
        // Comes after the call because it only labels the expectations below it, up to the end of
        // this iteration.
        SCOPED_TRACE(std::string(c.name) + ": " + describe(c.m));
        EXPECT_EQ(result, c.e.adapter);
        EXPECT_EQ(video.adapter, c.e.adapter);
        EXPECT_EQ(video.video_segment, c.e.segment);
        // Only 25, 43, 50 and 60 rows are kept in the table. A row byte of 42 gives 43, but 29
        // gives 30, which falls back to 25.
        EXPECT_EQ(video.rows, c.e.rows);
        EXPECT_EQ(video.columns, 80);
        EXPECT_EQ(video.mono_map, c.e.mono_map);
        EXPECT_EQ(video.mouse_row_divisor, 8);
        EXPECT_EQ(video.mouse_col_divisor, 8);
    }
}

TEST_F(VideoDetectTest, InitialValuesAndColumnsFromBiosData) {
    // These hold before video_init has run: they are what video_info_reset in SetUp leaves.
    EXPECT_EQ(video.video_segment, 0xB800);
    EXPECT_EQ(video.adapter, ADAPTER_CGA);
    EXPECT_EQ(video.rows, 25);
    EXPECT_EQ(video.columns, 80);
    EXPECT_EQ(video.mono_map, 0);

    // Unlike the row count, an unusual column count is taken over as it is.
    pc.bios_data[0x4A] = 132;
    video_init();
    EXPECT_EQ(video.columns, 132);
}

TEST_F(VideoDetectTest, ModeIsReadFromAlOnly) {
    pc.video_mode = 7;
    EXPECT_EQ(video_mode_get(), 7);
    pc.video_mode = 0x83;  // mode with the "keep memory" bit: AL zero-extended
    // Sign extension of the byte would give -125 here instead of 131.
    EXPECT_EQ(video_mode_get(), 0x83);
}

TEST_F(VideoDetectTest, MultitaskerAskedWithItsSignatureAndGivenTheSegment) {
    // Mode 7 makes the detected segment B000, which differs from the A000 answered below, so the
    // value passed in and the value returned can be told apart.
    pc.video_mode       = 7;
    pc.desqview_present = true;
    pc.desqview_segment = 0xA000;
    pc.record_calls     = true;
    video_init();
    EXPECT_EQ(video.video_segment, 0xA000);
    // The expectation on ES sits inside an `if` and would pass unnoticed if the call were never
    // made; this flag rules that out.
    bool asked = false;
    for (const InterruptRecord& call : pc.calls) {
        if (call.n == 0x10 && (call.in.ax >> 8) == 0xFE) {
            EXPECT_EQ(call.in.es, 0xB000) << "the buffer service gets the detected segment";
            asked = true;
        }
        if (call.n == 0x21 && (call.in.ax >> 8) == 0x2B) {
            // This is the DOS set-date call with month 0x53 and day 0x51, an impossible date that
            // plain DOS rejects, which is how the multitasker's reply can be distinguished.
            EXPECT_EQ(call.in.ax, 0x2B01);
            EXPECT_EQ(call.in.cx, 0x4445);
            EXPECT_EQ(call.in.dx, 0x5351);
        }
    }
    EXPECT_TRUE(asked);
}

struct AttrCase {
    uint16_t in;
    uint16_t out;
};

// In these cases bit 5, the middle background bit, selects reverse video, and the blink bit is
// kept. 0xB1 has blink and background 3, so it becomes 0xF0. Otherwise the result is normal video
// that keeps the intensity bit: 0x1E becomes 0x0F. Foreground 8 is the exception, becoming plain
// 7, so that 0x98 gives 0x87.
TEST_F(VideoDetectTest, AttrForDisplayOnMonochrome) {
    // clang-format off
    const AttrCase cases[] = {
        {0x1E, 0x0F}, {0x4F, 0x0F}, {0x17, 0x07}, {0x08, 0x07}, {0x98, 0x87},
        {0x38, 0x70}, {0x2F, 0x70}, {0xB1, 0xF0}, {0x07, 0x07}, {0x0F, 0x0F},
        {0x70, 0x70}, {0x87, 0x87}, {0x8F, 0x8F}, {0xF0, 0xF0}, {0x6E, 0x70},
        {0x58, 0x07}, {0x1F07, 0x07},
    };
    // clang-format on
    video.mono_map = 1;
    for (const AttrCase& c : cases) {
        uint16_t once = attr_for_display(c.in);
        EXPECT_EQ(once, c.out) << std::hex << "attr 0x" << c.in;
        // The mapping has to be stable, so an attribute that was already mapped can go through it
        // again unharmed.
        EXPECT_EQ(attr_for_display(once), once) << std::hex << "mapping 0x" << c.in << " twice";
    }
}

TEST_F(VideoDetectTest, AttrForDisplayWithoutMappingKeepsAllBits) {
    video.mono_map = 0;
    // 0x1234 and 0xFFFF show that the upper byte survives here, whereas the monochrome mapping
    // drops it (0x1F07 gives 0x07).
    for (uint16_t attr : std::initializer_list<uint16_t>{0x1E, 0x08, 0x9E, 0x1234, 0xFFFF}) {
        EXPECT_EQ(attr_for_display(attr), attr) << std::hex << attr;
    }
}

// Foreground and background swap their three colour bits, while blink (0x80) and intensity (0x08)
// stay in place. 0x1E has background 1 and foreground 6 plus intensity, giving background 6 and
// foreground 1 plus intensity: 0x69. In the same way 0xF8 becomes 0x8F.
TEST_F(VideoDetectTest, AttrReverse) {
    // clang-format off
    const AttrCase cases[] = {
        {0x1E, 0x69}, {0x07, 0x70}, {0x70, 0x07}, {0x88, 0x88}, {0xF8, 0x8F},
        {0x0107, 0x70},  // bits above 7 are dropped
    };
    // clang-format on
    video.mono_map = 1;  // not looked at
    for (const AttrCase& c : cases) {
        EXPECT_EQ(attr_reverse(c.in), c.out) << std::hex << "attr 0x" << c.in;
    }
}

}  // namespace
