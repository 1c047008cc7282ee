// The cursor: BIOS position and shape calls, and the normal and insert shapes for each
// adapter, including the CRT controller writes of a tall EGA colour screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "support/pc_fixture.h"

namespace {

class CursorTest : public PcTest {
   protected:
    void SetUp() override {
        PcTest::SetUp();
        video_info_reset();
    }

    // BIOS video calls seen, as "AH:CX:DX" for shape sets and moves.
    static std::vector<std::string> video_calls() {
        std::vector<std::string> out;
        for (const InterruptRecord& call : pc.calls) {
            if (call.n != 0x10) {
                continue;
            }
            char buf[32];
            std::snprintf(buf, sizeof buf, "%02X:%04X", call.in.ax >> 8, call.in.cx);
            out.emplace_back(buf);
        }
        return out;
    }
};

TEST_F(CursorTest, GotoAndWhere) {
    pc.record_calls = true;
    cursor_goto(0x0117, 0x0230);  // only the low bytes reach the BIOS
    ASSERT_EQ(pc.calls.size(), 1u);
    EXPECT_EQ(pc.calls[0].n, 0x10);
    EXPECT_EQ(pc.calls[0].in.ax >> 8, 0x02);
    EXPECT_EQ(pc.calls[0].in.bx >> 8, 0);
    EXPECT_EQ(pc.calls[0].in.dx, 0x1730);
    EXPECT_EQ(pc.cursor_row, 0x17);
    EXPECT_EQ(pc.cursor_col, 0x30);

    pc.cursor_row = 200;  // zero-extended, not sign-extended
    pc.cursor_col = 9;
    int16_t row   = -1;
    int16_t col   = -1;
    cursor_where(&row, &col);
    EXPECT_EQ(row, 200);
    EXPECT_EQ(col, 9);
    EXPECT_EQ(pc.calls.back().in.ax >> 8, 0x03);
    EXPECT_EQ(pc.calls.back().in.bx >> 8, 0);
}

TEST_F(CursorTest, ShapeGetAndSet) {
    cursor_shape_set(0x0120, 0x020D);
    EXPECT_EQ(pc.cursor_start, 0x20);
    EXPECT_EQ(pc.cursor_end, 0x0D);
    int16_t start   = 0;
    int16_t end     = 0;
    pc.cursor_start = 0xE0;
    cursor_shape_get(&start, &end);
    EXPECT_EQ(start, 0xE0);
    EXPECT_EQ(end, 0x0D);
}

TEST_F(CursorTest, ShowRestoresOnlyAHiddenCursor) {
    struct {
        uint8_t start, end, want_start, want_end;
    } const cases[] = {
        {0x0B, 0x0C, 0x0B, 0x0C},  // visible: unchanged
        {0x00, 0x0D, 0x00, 0x0D}, {0x0F, 0x0F, 0x0F, 0x0F},
        {0x10, 0x0C, 6, 7},  // bit 4 counts as hidden
        {0x20, 0x00, 6, 7},       {0x30, 0x0C, 6, 7},
        {0x2B, 0x0C, 6, 7},
    };

    for (const auto& c : cases) {
        pc.cursor_start = c.start;
        pc.cursor_end   = c.end;
        cursor_show();
        EXPECT_EQ(pc.cursor_start, c.want_start) << "start 0x" << std::hex << int{c.start};
        EXPECT_EQ(pc.cursor_end, c.want_end) << "start 0x" << std::hex << int{c.start};
    }
}

struct ShapeCase {
    uint8_t adapter;
    uint8_t rows;
    // Through the BIOS: start and end; or through the CRT controller: two port words.
    int bios_start;  // -1: no BIOS shape set after cursor_show
    int bios_end;
    uint16_t port1;
    uint16_t port2;
};

void check_shape(const ShapeCase& c, void (*op)(), const char* name) {
    pc_reset();
    video_info_reset();
    video.adapter   = c.adapter;
    video.rows      = c.rows;
    pc.cursor_start = 0x20;  // hidden: cursor_show sets 6-7 first
    pc.cursor_end   = 0;
    pc.record_calls = true;
    op();
    SCOPED_TRACE(std::string(name) + " adapter " + std::to_string(c.adapter) + " rows " +
                 std::to_string(c.rows));
    // The BIOS calls: read shape, show (6,7), then the adapter's shape unless it goes to the
    // CRT controller.
    std::vector<uint16_t> sets;
    for (const InterruptRecord& call : pc.calls) {
        if (call.n == 0x10 && (call.in.ax >> 8) == 0x01) {
            sets.push_back(call.in.cx);
        }
    }
    if (c.bios_start >= 0) {
        ASSERT_EQ(sets.size(), 2u);
        EXPECT_EQ(sets[0], 0x0607);
        EXPECT_EQ(sets[1], (c.bios_start << 8) | c.bios_end);
        EXPECT_TRUE(pc.port_writes.empty());
    } else {
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0], 0x0607);
        ASSERT_EQ(pc.port_writes.size(), 2u);
        EXPECT_EQ(pc.port_writes[0].port, 0x3D4);
        EXPECT_EQ(pc.port_writes[0].value, c.port1);
        EXPECT_EQ(pc.port_writes[1].port, 0x3D4);
        EXPECT_EQ(pc.port_writes[1].value, c.port2);
        // The display shows the controller's shape, but the BIOS still reports the one it
        // set itself (6-7, from cursor_show).
        ScreenView view = pc_screen_view();
        EXPECT_EQ(view.cursor_start, c.port1 >> 8);
        EXPECT_EQ(view.cursor_end, c.port2 >> 8);
        int16_t start = 0;
        int16_t end   = 0;
        cursor_shape_get(&start, &end);
        EXPECT_EQ(start, 6);
        EXPECT_EQ(end, 7);
    }
}

// Both shapes on every adapter: the normal cursor (cursor_normal) and the block
// (cursor_block), by the BIOS or, on an EGA past 25 rows, by the CRT controller.
TEST_F(CursorTest, ShapeTable) {
    struct Row {
        void (*op)();
        const char* name;
        ShapeCase shape;
    };

    const auto normal = [](ShapeCase c) { return Row{cursor_normal, "cursor_normal", c}; };
    const auto block  = [](ShapeCase c) { return Row{cursor_block, "cursor_block", c}; };
    // clang-format off
    const Row rows[] = {
        normal({ADAPTER_CGA,        25, 6,  7,  0, 0}),
        normal({ADAPTER_CGA,        50, 6,  7,  0, 0}),
        normal({ADAPTER_VGA_COLOR,  25, 6,  7,  0, 0}),
        normal({ADAPTER_VGA_COLOR,  50, 6,  7,  0, 0}),
        normal({ADAPTER_EGA_COLOR,  25, 6,  7,  0, 0}),
        normal({ADAPTER_EGA_COLOR,  43, -1, 0,  0x060A, 0x000B}),
        normal({ADAPTER_EGA_COLOR,  60, -1, 0,  0x060A, 0x000B}),
        normal({ADAPTER_NONE,       25, 11, 12, 0, 0}),
        normal({ADAPTER_MDA,        25, 11, 12, 0, 0}),
        normal({ADAPTER_EGA_MONO,   43, 11, 12, 0, 0}),
        normal({ADAPTER_MCGA_MONO,  25, 11, 12, 0, 0}),
        normal({ADAPTER_VGA_MONO,   50, 11, 12, 0, 0}),
        normal({ADAPTER_MCGA_COLOR, 25, 11, 12, 0, 0}),
        block({ADAPTER_CGA,        25, 1,  7,  0, 0}),
        block({ADAPTER_CGA,        43, 1,  7,  0, 0}),
        block({ADAPTER_VGA_COLOR,  25, 1,  7,  0, 0}),
        block({ADAPTER_VGA_COLOR,  50, 1,  7,  0, 0}),
        block({ADAPTER_EGA_COLOR,  25, 1,  7,  0, 0}),
        block({ADAPTER_EGA_COLOR,  43, -1, 0,  0x000A, 0x0A0B}),
        block({ADAPTER_EGA_COLOR,  50, -1, 0,  0x000A, 0x0A0B}),
        block({ADAPTER_NONE,       25, 1,  12, 0, 0}),
        block({ADAPTER_MDA,        25, 1,  12, 0, 0}),
        block({ADAPTER_EGA_MONO,   25, 1,  12, 0, 0}),
        block({ADAPTER_MCGA_MONO,  25, 1,  12, 0, 0}),
        block({ADAPTER_VGA_MONO,   60, 1,  12, 0, 0}),
        block({ADAPTER_MCGA_COLOR, 25, 1,  12, 0, 0}),
    };
    // clang-format on
    for (const Row& row : rows) {
        check_shape(row.shape, row.op, row.name);
    }
}

TEST_F(CursorTest, CrtControllerPortComesFromBiosData) {
    pc.bios_data[0x63] = 0xB4;  // a monochrome controller's index port
    pc.bios_data[0x64] = 0x03;
    video.adapter      = ADAPTER_EGA_COLOR;
    video.rows         = 43;
    cursor_block();
    ASSERT_EQ(pc.port_writes.size(), 2u);
    EXPECT_EQ(pc.port_writes[0].port, 0x3B4);
    EXPECT_EQ(pc.crtc[0x0A], 0);
    EXPECT_EQ(pc.crtc[0x0B], 10);
}

}  // namespace
