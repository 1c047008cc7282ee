// Bytes the terminal is sent for the real settings form on an 80x25 xterm-256color: the
// first frame (set-up included), a character typed in a field, and a move to the next field.
// The renderer is deterministic, so these are exact figures; the test prints them and holds
// them to their limits (2000, 4 and 60 bytes). Every frame is also fed to the model terminal,
// which must show the form as video memory holds it (support/render_check.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/settings_sample.h"
#include "input/input.h"
#include "platform/platform.h"
#include "platform/script_console.h"
#include "screen/screen.h"
#include "support/render_check.h"
#include "terminal/term_profile.h"
#include "terminal/term_renderer.h"
#include "windows/windows.h"

namespace {

// A console that renders every present and feeds queued keys, counting the bytes sent after
// each key (index 0: before the first key, the first frame).
struct RecordingConsole {
    TermProfile profile;
    Renderer renderer;
    TermModel model{25, 80, true, true};
    std::string problems;
    std::deque<uint16_t> keys;
    std::vector<size_t> bytes_after_key{0};
    Console console{};

    RecordingConsole() {
        term_profile_load("xterm-256color", -1, true, nullptr, profile);
        model = TermModel(25, 80, profile.caps.utf8, profile.caps.bce);
        model.feed(term_setup_bytes(profile, true));
        console.user    = this;
        console.present = [](void* user, const ScreenView& view) {
            auto* self = static_cast<RecordingConsole*>(user);
            std::string out;
            render_flush(self->renderer, self->profile.caps, view, out);
            self->bytes_after_key.back() += out.size();
            if (!self->model.feed(out)) {
                self->problems += self->model.error() + "\n";
            } else {
                self->problems += render_property(self->model, self->profile.caps, view);
            }
        };
        console.wait_input = [](void* user, int64_t, const char* what) {
            auto* self = static_cast<RecordingConsole*>(user);
            if (self->keys.empty()) {
                ADD_FAILURE() << "keys used up while waiting for " << what;
                throw ProgramExit{99};
            }
            pc_key_push(self->keys.front());
            self->keys.pop_front();
            self->bytes_after_key.push_back(0);
            return true;
        };
    }
};

TEST(SettingsFormBytes, FirstFrameTypedCharacterAndNextField) {
    pc_reset();
    video_info_reset();
    window_state_reset();
    input_reset();
    RecordingConsole rec;
    pc_set_console(&rec.console);

    SettingsBlock block{};
    settings_sample_fill(block.bytes);

    // x (clears the Editor field, then typed), y (the common case), Tab, Esc.
    rec.keys = {bios_key_for_ascii('x'), bios_key_for_ascii('y'), KEY_TAB, KEY_ESC};
    screen_begin();
    int16_t result = settings_form(block);
    pc_set_console(nullptr);
    EXPECT_NE(result, 0);
    ASSERT_EQ(rec.bytes_after_key.size(), 5u);

    size_t setup       = term_setup_bytes(rec.profile, true).size();
    size_t first_frame = setup + rec.bytes_after_key[0];
    size_t typed       = rec.bytes_after_key[2];
    size_t next_field  = rec.bytes_after_key[3];
    std::printf(
        "settings form, xterm-256color 80x25: first frame %zu bytes (set-up %zu), "
        "typed character %zu, next field %zu, first key in a field %zu\n",
        first_frame, setup, typed, next_field, rec.bytes_after_key[1]);
    RecordProperty("first_frame_bytes", static_cast<int>(first_frame));
    RecordProperty("typed_character_bytes", static_cast<int>(typed));
    RecordProperty("next_field_bytes", static_cast<int>(next_field));
    EXPECT_EQ(rec.problems, "");
    EXPECT_LE(first_frame, 2000u);
    EXPECT_LE(typed, 4u);
    EXPECT_LE(next_field, 60u);
}

}  // namespace
