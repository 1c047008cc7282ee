// Saving and restoring the whole screen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "screen/screen.h"
#include "support/pc_fixture.h"

namespace {

// Runs screen_save and screen_restore against the emulated 64 KiB of video memory. video_init
// first settles segment and size, a pattern then fills the memory, and the saved block is compared
// with it. screen_restore both writes the block back and frees it, so a saved pointer is dead
// afterwards.
class ScreenSaveTest : public PcTest {
   protected:
    void SetUp() override {
        PcTest::SetUp();
        video_info_reset();
    }

    // Fills the whole 64 KiB with a pattern so stray copies show.
    static void fill_video() {
        // 7 is odd, so any 256 consecutive bytes all differ and a slightly shifted copy cannot
        // match.
        for (size_t i = 0; i < pc.video.size(); i++) {
            pc.video[i] = static_cast<uint8_t>(i * 7 + 3);
        }
    }
};

TEST_F(ScreenSaveTest, SaveThenRestoreGivesTheScreenBack) {
    for (uint8_t row_byte : {uint8_t{24}, uint8_t{49}}) {
        pc_reset();
        pc.bios_data[0x84] = row_byte;
        video_init();
        fill_video();
        std::vector<uint8_t> before = pc.video;
        unsigned allocs             = heap_alloc_count();
        unsigned live               = heap_live_blocks();

        Cell* saved = screen_save();
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(heap_alloc_count(), allocs + 1);
        size_t cells = static_cast<size_t>(video.rows) * 80;
        // pc.video starts at segment B000, so B800 lies at (0xB800 - 0xB000) * 16 = 0x8000.
        EXPECT_EQ(std::memcmp(saved, &pc.video[0x8000], cells * 2), 0);

        // Scribble over the whole segment, restore, compare the screen part.
        std::memset(pc.video.data(), 0x55, pc.video.size());
        screen_restore(saved);
        EXPECT_EQ(heap_live_blocks(), live);
        EXPECT_EQ(std::memcmp(&pc.video[0x8000], &before[0x8000], cells * 2), 0);
        // Nothing beyond rows * columns cells was written back.
        EXPECT_EQ(pc.video[0x8000 + cells * 2], 0x55);
    }
}

TEST_F(ScreenSaveTest, NoMemoryGivesNullAndTouchesNothing) {
    video_init();
    fill_video();
    std::vector<uint8_t> before = pc.video;
    unsigned live               = heap_live_blocks();
    pc.record_calls             = true;
    // Armed after video_init, so the allocation that fails is the one in screen_save; TearDown
    // disarms it.
    heap_fail_at(1);
    EXPECT_EQ(screen_save(), nullptr);
    EXPECT_EQ(heap_live_blocks(), live);
    EXPECT_EQ(pc.video, before);
    EXPECT_TRUE(pc.calls.empty());
}

TEST_F(ScreenSaveTest, MonochromeScreenIsSavedFromB000) {
    pc.video_mode = 7;
    video_init();
    fill_video();
    Cell* saved = screen_save();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(std::memcmp(saved, &pc.video[0], 25 * 80 * 2), 0);
    screen_restore(saved);
}

}  // namespace
