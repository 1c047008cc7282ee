// The script console: a console whose input is queued in advance, for tests, fuzz targets
// and benchmarks. Keys, mouse moves, button events and clock steps are delivered one event
// per wait of the machine. A wait after the script is used up calls the exhaustion handler,
// which by default prints what was waited for and aborts: a test never hangs.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/bios_keys.h"
#include "platform/platform.h"

struct ScriptEvent {
    enum Kind : uint8_t {
        Key,          // value = BIOS key code
        MouseMove,    // dx, dy in pixels
        MouseButton,  // value = button, dx = 1 pressed / 0 released
        ClockStep,    // value = milliseconds; delivered together with the next event
    };

    Kind kind;
    uint16_t value;
    int dx;
    int dy;
};

struct ScriptConsole {
    std::deque<ScriptEvent> events;
    int64_t now_ms    = 0;
    unsigned presents = 0;   // how often the screen was presented
    unsigned waits    = 0;   // how often the machine waited
    int exit_status   = -1;  // set by DOS function 0x4C
    // Called when the machine waits with the script used up; must not return normally
    // (throw or abort). Null: print a message naming `what` and abort.
    void (*on_exhausted)(ScriptConsole& script, const char* what) = nullptr;
    // Called by DOS function 0x4C; must not return. Null: throw ProgramExit.
    void (*on_terminate)(ScriptConsole& script, int status) = nullptr;
    Console console{};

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
