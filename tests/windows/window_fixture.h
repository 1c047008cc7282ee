// Fixture and helpers for the window tests: a fresh 80x25 colour screen covered with a
// known background, and an attribute map that shows one letter per cell.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "screen/screen.h"
#include "support/pc_fixture.h"
#include "support/screen_dump.h"
#include "windows/windows.h"

// The background every window test starts from: light shade 0xB0 in yellow on blue.
constexpr uint8_t BACKGROUND_CHAR = 0xB0;
constexpr uint8_t BACKGROUND_ATTR = 0x1E;

class WindowTest : public PcTest {
   protected:
    unsigned live_at_start = 0;

    void SetUp() override {
        PcTest::SetUp();
        video_info_reset();
        window_state_reset();
        video_init();
        fill_background();
        live_at_start = heap_live_blocks();
    }

    void TearDown() override {
        window_state_reset();
        EXPECT_EQ(heap_live_blocks(), live_at_start) << "window_state_reset frees everything";
        PcTest::TearDown();
    }

    static void fill_background() {
        for (int cell = 0; cell < video.rows * video.columns; cell++) {
            video_poke_word(video.video_segment, static_cast<uint16_t>(cell * 2),
                            static_cast<uint16_t>(BACKGROUND_ATTR << 8 | BACKGROUND_CHAR));
        }
    }

    static Cell cell(int row, int col) {
        return video_peek_word(video.video_segment,
                               static_cast<uint16_t>((row * video.columns + col) * 2));
    }

    // One letter per cell: '.' background, and the letters given for other attributes; '?'
    // for any attribute not in the legend.
    static std::string attr_map(int row0, int col0, int row1, int col1,
                                const std::map<uint8_t, char>& legend) {
        std::string out;
        for (int r = row0; r <= row1; r++) {
            for (int c = col0; c <= col1; c++) {
                auto attr = static_cast<uint8_t>(cell(r, c) >> 8);
                auto it   = legend.find(attr);
                out += attr == BACKGROUND_ATTR ? '.' : it == legend.end() ? '?' : it->second;
            }
            out += "|\n";
        }
        return out;
    }

    // Everything that a refused call must leave alone.
    struct Snapshot {
        std::vector<uint8_t> video;
        WindowState state;
        unsigned live;
        uint8_t cursor_row;
        uint8_t cursor_col;
    };

    static Snapshot snapshot() {
        return {pc.video, window_state, heap_live_blocks(), pc.cursor_row, pc.cursor_col};
    }

    static void expect_unchanged(const Snapshot& s, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(pc.video == s.video) << "video memory changed";
        EXPECT_EQ(window_state.active_window, s.state.active_window);
        EXPECT_EQ(window_state.window_count, s.state.window_count);
        EXPECT_EQ(window_state.handle_counter, s.state.handle_counter);
        EXPECT_EQ(window_state.fill_char, s.state.fill_char);
        EXPECT_EQ(heap_live_blocks(), s.live) << "heap blocks leaked";
        EXPECT_EQ(pc.cursor_row, s.cursor_row);
        EXPECT_EQ(pc.cursor_col, s.cursor_col);
    }
};
