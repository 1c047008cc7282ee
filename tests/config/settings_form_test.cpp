// The settings form on the script console: its screen as golden dumps (text, attribute map
// and cursor) on a colour and a monochrome display, the cursor held by an invalid Editor
// byte, and the results of a form that cannot run.
//
// The screen is looked at while form_edit waits for a key: a checkpoint console runs a
// check when the script is used up, then queues the keys that follow it.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "config/config.h"
#include "config/settings_sample.h"
#include "input/input.h"
#include "support/pc_fixture.h"
#include "support/screen_dump.h"
#include "windows/windows.h"

namespace {

// The sample block over opaque bytes 0x40, 0x41, ..., with a longer modem init string.
SettingsBlock sample_block() {
    SettingsBlock b{};
    for (size_t i = 0; i < SETTINGS_SIZE; i++) {
        b.bytes[i] = static_cast<uint8_t>(0x40 + i);
    }
    settings_sample_fill(b.bytes);
    settings_sample_text(b.bytes, OFF_MODEM_INIT, LEN_MODEM_INIT, "AT&F&C1&D2");
    return b;
}

bool same(const SettingsBlock& a, const SettingsBlock& b) {
    return std::memcmp(a.bytes, b.bytes, SETTINGS_SIZE) == 0;
}

class SettingsFormTest : public PcTest {
   protected:
    Console checkpoint_console{};
    std::function<void()> checkpoint;
    std::vector<uint16_t> after_checkpoint;

    void SetUp() override {
        PcTest::SetUp();
        video_info_reset();
        window_state_reset();
        input_reset();
        settings_form_reset();
        checkpoint_console            = script.console;
        checkpoint_console.user       = this;
        checkpoint_console.wait_input = [](void* user, int64_t deadline, const char* what) {
            auto* self = static_cast<SettingsFormTest*>(user);
            if (self->script.used_up() && self->checkpoint) {
                auto check       = std::move(self->checkpoint);
                self->checkpoint = nullptr;
                check();
                self->script.keys(self->after_checkpoint);
            }
            return self->script.console.wait_input(&self->script, deadline, what);
        };
        // The other entries keep the script console as their user.
        checkpoint_console.present   = nullptr;
        checkpoint_console.clock_ms  = nullptr;
        checkpoint_console.terminate = nullptr;
        pc_set_console(&checkpoint_console);
    }

    void TearDown() override {
        window_state_reset();
        PcTest::TearDown();
    }

    // A directory listing in bright white on blue under the form, so that the shadow shows.
    void fill_background(uint16_t segment) {
        const std::string listing = "VARO     COM   VARO     CFG   README   TXT   ";
        for (int i = 0; i < 80 * 25; i++) {
            uint8_t cell[2] = {
                static_cast<uint8_t>(listing[static_cast<size_t>(i) % listing.size()]), 0x1F};
            video_write_block(cell, segment, static_cast<uint16_t>(2 * i), 2);
        }
    }

    // Runs settings_form up to its first wait for a key, runs `check` there, then feeds
    // `then`. Returns the form's result.
    int16_t run_to_checkpoint(SettingsBlock& block, std::vector<uint16_t> first,
                              std::function<void()> check, std::vector<uint16_t> then) {
        script.keys(first);
        checkpoint       = std::move(check);
        after_checkpoint = std::move(then);
        video_init();
        if (mouse_reset() != 0) {
            mouse_mode_set(3);
        }
        int16_t result = settings_form(block);
        EXPECT_EQ(checkpoint, nullptr) << "the form never waited for the checkpoint";
        EXPECT_TRUE(script.used_up());
        return result;
    }
};

std::filesystem::path golden_dir() {
    if (const char* src = std::getenv("VAROCFG_SOURCE_DIR")) {
        return std::filesystem::path(src) / "tests/config/golden";
    }
    return std::filesystem::path(__FILE__).parent_path() / "golden";
}

std::string whole_screen_dump() {
    std::ostringstream out;
    out << "text\n" << screen_text() << "attributes\n" << screen_attrs();
    out << "cursor row " << int{pc.cursor_row} << " column " << int{pc.cursor_col}
        << (pc.cursor_start & 0x30 ? " hidden" : " shown") << "\n";
    return out.str();
}

// Compares the screen with a golden file; VAROCFG_UPDATE_GOLDEN=1 writes it instead.
void expect_golden(const std::string& name) {
    std::filesystem::path path = golden_dir() / name;
    std::string actual         = whole_screen_dump();
    if (const char* update = std::getenv("VAROCFG_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden file " << path << " (VAROCFG_UPDATE_GOLDEN=1 makes it)";
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "screen differs from " << path;
}

TEST_F(SettingsFormTest, ColourScreenMatchesGolden) {
    fill_background(0xB800);
    SettingsBlock block  = sample_block();
    SettingsBlock before = block;
    int16_t result =
        run_to_checkpoint(block, {}, [] { expect_golden("settings_form_colour.txt"); }, {KEY_ESC});
    EXPECT_EQ(result, ERR_ESCAPE);
    EXPECT_TRUE(same(block, before));
}

TEST_F(SettingsFormTest, MonochromeScreenMatchesGolden) {
    pc.video_mode      = 7;
    pc.dcc_code        = 0x07;  // VGA with a monochrome display
    pc.ega_bh          = 1;
    pc.equipment_flags = 0x0030;
    pc.bios_data[0x63] = 0xB4;
    fill_background(0xB000);
    SettingsBlock block = sample_block();
    int16_t result =
        run_to_checkpoint(block, {}, [] { expect_golden("settings_form_mono.txt"); }, {KEY_ESC});
    EXPECT_EQ(result, ERR_ESCAPE);
}

// Enter cannot leave an Editor field holding a byte outside 0x20-0x7E: the cursor goes to
// that byte (window column 13 + 2, screen row 5, column 24), and stays there after Ctrl-Enter.
TEST_F(SettingsFormTest, EditorByteOutsidePrintableHoldsTheCursorOnIt) {
    SettingsBlock block = sample_block();
    std::memcpy(block.bytes + OFF_EDITOR_NAME, "ED\x01T    ", LEN_EDITOR_NAME);
    SettingsBlock before = block;
    int16_t result       = run_to_checkpoint(block, {KEY_ENTER, KEY_ENTER, KEY_CTRL_ENTER},
                                             [] {
                                           EXPECT_EQ(pc.cursor_row, 5);
                                           EXPECT_EQ(pc.cursor_col, 24);
                                       },
                                             {KEY_ESC});
    EXPECT_EQ(result, ERR_ESCAPE);
    EXPECT_TRUE(same(block, before));
}

// A form whose window cannot be made does not run: form_edit's code comes back, the block
// stays as it was and nothing is left drawn.
TEST_F(SettingsFormTest, NoMemoryForTheWindowReturnsTheFormsCode) {
    fill_background(0xB800);
    std::string screen_before = screen_text();
    SettingsBlock block       = sample_block();
    SettingsBlock before      = block;
    video_init();
    heap_fail_at(1);
    EXPECT_EQ(settings_form(block), ERR_NO_WINDOW);
    EXPECT_TRUE(same(block, before));
    EXPECT_EQ(screen_text(), screen_before);
}

// screen_begin and screen_end give back every cell and the cursor's place, and show the
// cursor even when the program was started with it hidden.
TEST_F(SettingsFormTest, ScreenEndGivesBackTheScreenAndShowsTheCursor) {
    fill_background(0xB800);
    pc.cursor_row      = 20;
    pc.cursor_col      = 3;
    pc.cursor_start    = 0x20;  // hidden
    std::string before = screen_text() + screen_attrs();
    screen_begin();
    window_open(0, 0, 24, 79, 0, 0x4F, 0x4F);
    cursor_goto(1, 1);
    screen_end();
    EXPECT_EQ(screen_text() + screen_attrs(), before);
    EXPECT_EQ(pc.cursor_row, 20);
    EXPECT_EQ(pc.cursor_col, 3);
    EXPECT_EQ(pc.cursor_start & 0x30, 0);
}

// A run cut short after screen_begin (its script used up, say) never reaches screen_end. The
// reset between runs frees the screen it kept, and the next screen_end puts neither that
// screen nor that cursor back.
TEST_F(SettingsFormTest, ResetForgetsTheScreenOfARunCutShort) {
    const unsigned live = heap_live_blocks();
    fill_background(0xB800);
    pc.cursor_row = 20;
    pc.cursor_col = 3;
    screen_begin();

    pc_reset();
    pc_set_console(&checkpoint_console);
    video_info_reset();
    window_state_reset();
    settings_form_reset();
    EXPECT_EQ(heap_live_blocks(), live);

    video_init();
    pc.cursor_row         = 7;
    pc.cursor_col         = 9;
    const std::string now = screen_text();
    screen_end();
    EXPECT_EQ(screen_text(), now);
    EXPECT_FALSE(pc.cursor_row == 20 && pc.cursor_col == 3);
}

}  // namespace
