// One keystroke through form_edit on the settings form: a typed character, a move to the
// next field (Tab) and a move to the next word (Ctrl-Right). The form is the program's own
// settings form on a block like the sample VARO.COM's; each wait of the key loop delivers
// one key, so one iteration is one key carried out, the screen presented (to a console that
// draws nothing) and the next wait reached.
#include <algorithm>
#include <cstring>

#include "bench_support.h"
#include "config/config.h"
#include "forms/forms.h"
#include "platform/script_console.h"
#include "windows/windows.h"

namespace {

SettingsBlock sample_block() {
    SettingsBlock block{};
    block.bytes[OFF_HEADING_ATTR]  = 0x70;
    block.bytes[OFF_BODY_ATTR]     = 0x17;
    block.bytes[OFF_FIND_ATTR]     = 0x1E;
    block.bytes[OFF_COM_PORT_BASE] = 0xF8;
    block.bytes[OFF_COM_PORT_HIGH] = 0x03;
    auto put                       = [&](size_t off, size_t len, const char* text) {
        std::memset(block.bytes + off, ' ', len);
        std::memcpy(block.bytes + off, text, std::min(len, std::strlen(text)));
    };
    put(OFF_MODEM_INIT, LEN_MODEM_INIT, "ATZ S0=0 E1 Q0 V1");
    put(OFF_EDITOR_NAME, LEN_EDITOR_NAME, "EDIT");
    put(OFF_MODEM_DISCONNECT, LEN_MODEM_DISCONNECT, "+++ATH0");
    put(OFF_ENV_VAR_NAME, LEN_ENV_VAR_NAME, "VARO");
    return block;
}

Form* current_form() {
    Window* w = window_state.active_window;
    return w != nullptr ? w->form : nullptr;
}

// Runs the settings form with `feeder` supplying the keys, then gives the screen back.
void run_settings_form(benchmark::State& state, KeyFeeder& feeder) {
    feeder.state = &state;
    bench_reset_machine(&feeder.console);
    SettingsBlock block = sample_block();
    screen_begin();
    int16_t result = settings_form(block);
    screen_end();
    window_state_reset();
    if (result != ERR_ESCAPE) {
        state.SkipWithError("the settings form did not end with Esc");
    }
}

// Typed characters in Modem Init (30 positions that take any character). Before the cursor
// would leave the field from its last position, an untimed Home brings it back, so every
// timed key is a character typed inside the field.
KeyFeeder::Step next_typed(KeyFeeder&) {
    Form* form = current_form();
    if (form != nullptr && form->work_pos >= static_cast<int32_t>(LEN_MODEM_INIT) - 1) {
        return {KEY_HOME, false};
    }
    return {bios_key_for_ascii('x'), true};
}

KeyFeeder::Step next_tab(KeyFeeder&) {
    return {KEY_TAB, true};
}

KeyFeeder::Step next_word(KeyFeeder&) {
    return {KEY_CTRL_RIGHT, true};
}

void BM_form_key_typed_char(benchmark::State& state) {
    static const uint16_t to_modem_init[] = {KEY_TAB, KEY_TAB};
    KeyFeeder feeder;
    feeder.preamble     = to_modem_init;
    feeder.preamble_len = 2;
    feeder.next_key     = next_typed;
    feeder.final_key    = KEY_ESC;
    run_settings_form(state, feeder);
}

void BM_form_key_tab(benchmark::State& state) {
    KeyFeeder feeder;
    feeder.next_key  = next_tab;
    feeder.final_key = KEY_ESC;
    run_settings_form(state, feeder);
}

void BM_form_key_ctrl_right(benchmark::State& state) {
    KeyFeeder feeder;
    feeder.next_key  = next_word;
    feeder.final_key = KEY_ESC;
    run_settings_form(state, feeder);
}

const bool described = [] {
    bench_describe({"BM_form_key_typed_char", "form_edit: one typed character", "key",
                    "Google Benchmark; 'x' into Modem Init, script-fed, no drawing"});
    bench_describe({"BM_form_key_tab", "form_edit: one Tab (next field)", "key",
                    "Google Benchmark; Tab around the five fields"});
    bench_describe({"BM_form_key_ctrl_right", "form_edit: one Ctrl-Right (next word)", "key",
                    "Google Benchmark; word moves through the five fields"});
    return true;
}();

}  // namespace

BENCHMARK(BM_form_key_typed_char);
BENCHMARK(BM_form_key_tab);
BENCHMARK(BM_form_key_ctrl_right);
