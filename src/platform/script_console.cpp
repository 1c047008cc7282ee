// The script console: queued input delivered one event per wait of the machine.
#include "platform/script_console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

ScriptConsole& self(void* user) {
    return *static_cast<ScriptConsole*>(user);
}

// Only counts presentations; the view itself is dropped, so its cell pointer is never kept.
void script_present(void* user, const ScreenView&) {
    self(user).presents++;
}

// Applies leading clock steps, then delivers at most one input event per call. The machine's own
// waits pass -1 and loop until their condition holds, so one event at a time is enough.
bool script_wait(void* user, int64_t deadline_ms, const char* what) {
    ScriptConsole& s = self(user);
    s.waits++;
    while (!s.events.empty() && s.events.front().kind == ScriptEvent::ClockStep) {
        s.now_ms += s.events.front().value;
        s.events.pop_front();
        // The clock may pass the deadline: from 0 with deadline 100, steps of 60 and 60 leave it
        // at 120 and return false, with later events still queued.
        if (deadline_ms >= 0 && s.now_ms >= deadline_ms) {
            return false;
        }
    }
    if (s.events.empty()) {
        if (deadline_ms >= 0) {
            // The clock runs on to the deadline; one already passed never sets it back.
            if (deadline_ms > s.now_ms) {
                s.now_ms = deadline_ms;
            }
            return false;
        }
        // The handler is expected to throw; if it returns, the abort below ends a wait that
        // nothing could satisfy.
        if (s.on_exhausted != nullptr) {
            s.on_exhausted(s, what);
        }
        std::fprintf(stderr, "script console: the script is used up while waiting for %s\n", what);
        std::abort();
    }
    ScriptEvent e = s.events.front();
    s.events.pop_front();
    switch (e.kind) {
        case ScriptEvent::Key:
            pc_key_push(e.value);
            break;
        case ScriptEvent::MouseMove:
            pc_mouse_move(e.dx, e.dy);
            break;
        case ScriptEvent::MouseButton:
            pc_mouse_button(e.value, e.dx != 0);
            break;
        // Not reached, since the loop above has already taken every leading clock step.
        case ScriptEvent::ClockStep:
            break;
    }
    return true;
}

int64_t script_clock(void* user) {
    return self(user).now_ms;
}

void script_terminate(void* user, int status) {
    ScriptConsole& s = self(user);
    s.exit_status    = status;
    if (s.on_terminate != nullptr) {
        s.on_terminate(s, status);
    }
    // Unwinds to the caller, so the machine's std::exit after this hook is not reached.
    throw ProgramExit{status};
}

}  // namespace

void script_throw_on_exhausted(ScriptConsole&, const char* what) {
    throw ScriptExhausted{what};
}

// The hooks get this object's address, so it must stay in place while the console is in use. The
// start and give_back_during hooks are not set here.
ScriptConsole::ScriptConsole() {
    console.user       = this;
    console.present    = script_present;
    console.wait_input = script_wait;
    console.clock_ms   = script_clock;
    console.terminate  = script_terminate;
}

void ScriptConsole::key(uint16_t code) {
    events.push_back({ScriptEvent::Key, code, 0, 0});
}

void ScriptConsole::keys(const std::vector<uint16_t>& codes) {
    for (uint16_t c : codes) {
        key(c);
    }
}

void ScriptConsole::text(const std::string& s) {
    for (char c : s) {
        // The cast keeps characters above 0x7F from turning negative.
        key(bios_key_for_ascii(static_cast<uint8_t>(c)));
    }
}

void ScriptConsole::mouse_move(int dx_px, int dy_px) {
    events.push_back({ScriptEvent::MouseMove, 0, dx_px, dy_px});
}

void ScriptConsole::mouse_button(int button, bool pressed) {
    // The pressed flag travels in the dx field, which script_wait tests against 0.
    events.push_back({ScriptEvent::MouseButton, static_cast<uint16_t>(button), pressed ? 1 : 0, 0});
}

void ScriptConsole::mouse_click(int button) {
    mouse_button(button, true);
    mouse_button(button, false);
}

void ScriptConsole::clock_step(int ms) {
    // An event holds at most 65535 ms, so a longer step is queued as several; the clock
    // never runs backwards, so a negative step is no step.
    while (ms > 0) {
        // 100000 ms becomes 65535 and 34465.
        int part = ms < 0xFFFF ? ms : 0xFFFF;
        events.push_back({ScriptEvent::ClockStep, static_cast<uint16_t>(part), 0, 0});
        ms -= part;
    }
}
