// The script console: a console whose input is queued in advance, for tests, fuzz targets
// and benchmarks. Keys, mouse moves, button events and clock steps are delivered one event
// per wait of the machine. A wait after the script is used up calls the exhaustion handler,
// which by default prints what was waited for and aborts: a test never hangs.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

struct ScriptEvent {
    enum Kind : uint8_t {
        Key,          // value = BIOS key code
        MouseMove,    // dx, dy in pixels
        MouseButton,  // value = button, dx = 1 pressed / 0 released
        ClockStep,    // value = milliseconds; delivered together with the next event
    };
    Kind     kind;
    uint16_t value;
    int      dx;
    int      dy;
};

struct ScriptConsole {
    std::deque<ScriptEvent> events;
    int64_t  now_ms   = 0;
    unsigned presents = 0;  // how often the screen was presented
    unsigned waits    = 0;  // how often the machine waited
    int      exit_status = -1;  // set by DOS function 0x4C
    // Called when the machine waits with the script used up; must not return normally
    // (throw or abort). Null: print a message naming `what` and abort.
    void (*on_exhausted)(ScriptConsole& script, const char* what) = nullptr;
    // Called by DOS function 0x4C; must not return. Null: throw ProgramExit.
    void (*on_terminate)(ScriptConsole& script, int status) = nullptr;
    Console  console{};

    ScriptConsole();
    ScriptConsole(const ScriptConsole&)            = delete;
    ScriptConsole& operator=(const ScriptConsole&) = delete;

    void key(uint16_t code);
    void keys(const std::vector<uint16_t>& codes);
    void text(const std::string& s);  // printable ASCII as US-layout key codes
    void mouse_move(int dx_px, int dy_px);
    void mouse_button(int button, bool pressed);
    void mouse_click(int button);  // press, then release
    void clock_step(int ms);
    bool used_up() const {
        return events.empty();
    }
};

// Thrown by the default terminate handler: the program asked DOS to end with `status`.
struct ProgramExit {
    int status;
};

// Thrown by `script_throw_on_exhausted`, an exhaustion handler for harnesses that expect the
// script may run out (fuzz targets).
struct ScriptExhausted {
    std::string what;
};
void script_throw_on_exhausted(ScriptConsole& script, const char* what);

// The BIOS key code of a printable ASCII character on a US keyboard (scan code high).
uint16_t key_code_for_char(char c);

// Common key codes.
constexpr uint16_t KEY_ENTER      = 0x1C0D;
constexpr uint16_t KEY_CTRL_ENTER = 0x1C0A;
constexpr uint16_t KEY_ESC        = 0x011B;
constexpr uint16_t KEY_TAB        = 0x0F09;
constexpr uint16_t KEY_SHIFT_TAB  = 0x0F00;
constexpr uint16_t KEY_UP         = 0x4800;
constexpr uint16_t KEY_DOWN       = 0x5000;
constexpr uint16_t KEY_LEFT       = 0x4B00;
constexpr uint16_t KEY_RIGHT      = 0x4D00;
constexpr uint16_t KEY_HOME       = 0x4700;
constexpr uint16_t KEY_END        = 0x4F00;
constexpr uint16_t KEY_CTRL_HOME  = 0x7700;
constexpr uint16_t KEY_CTRL_END   = 0x7500;
constexpr uint16_t KEY_CTRL_LEFT  = 0x7300;
constexpr uint16_t KEY_CTRL_RIGHT = 0x7400;
constexpr uint16_t KEY_INS        = 0x5200;
constexpr uint16_t KEY_DEL        = 0x5300;
constexpr uint16_t KEY_BACKSPACE  = 0x0E08;
constexpr uint16_t KEY_CTRL_BACKSPACE = 0x0E7F;
constexpr uint16_t KEY_CTRL_T     = 0x1414;
constexpr uint16_t KEY_CTRL_U     = 0x1615;
constexpr uint16_t KEY_CTRL_Y     = 0x1519;
constexpr uint16_t KEY_CTRL_R     = 0x1312;
constexpr uint16_t KEY_F1         = 0x3B00;
constexpr uint16_t KEY_PERIOD     = 0x342E;
constexpr uint16_t KEY_PAD_PERIOD = 0x532E;
