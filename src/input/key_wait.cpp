// The key wait: keys from the BIOS keyboard and, with a mouse driver present, mouse events
// turned into keys.
//
// The mouse works like a joystick around the middle of the screen. Every key_get that finds
// no key waiting puts the pointer back on row 12, column 40 and forgets earlier button
// presses and releases; then it polls, in this order of priority, the keyboard, a left
// release (Enter), a right release (Esc) and the pointer's position: above row 11 is Up,
// below row 13 Down, left of column 37 Left, right of column 43 Right, vertical first.
// Inside rows 11-13 and columns 37-43 nothing happens and the poll goes round again.
//
// The poll has no delay of its own. It does not spin: the mouse position service waits for
// the next input event whenever nothing has arrived since it last answered.
#include "input/input.h"
#include "platform/bios_keys.h"
#include "platform/platform.h"

namespace {

// The middle zone, inclusive, around the centre the pointer is put on.
constexpr int16_t CENTRE_ROW  = 12;
constexpr int16_t CENTRE_COL  = 40;
constexpr int16_t ZONE_TOP    = 11;
constexpr int16_t ZONE_BOTTOM = 13;
constexpr int16_t ZONE_LEFT   = 37;
constexpr int16_t ZONE_RIGHT  = 43;

bool mouse_keys_on() {
    return (mouse_mode & 1) != 0;
}

// The arrow key for a pointer position, or 0 inside the middle zone.
KeyCode pointer_key(int16_t row, int16_t col) {
    if (row < ZONE_TOP) {
        return KEY_UP;
    }
    if (row > ZONE_BOTTOM) {
        return KEY_DOWN;
    }
    if (col < ZONE_LEFT) {
        return KEY_LEFT;
    }
    if (col > ZONE_RIGHT) {
        return KEY_RIGHT;
    }
    return 0;
}

// One pass of the poll: a key code, or 0 when nothing happened.
KeyCode poll_once() {
    if (key_ready() != 0) {
        return key_read();
    }
    if (mouse_release_info(0) != 0) {
        return KEY_ENTER;
    }
    if (mouse_release_info(1) != 0) {
        return KEY_ESC;
    }
    int16_t row = 0;
    int16_t col = 0;
    mouse_status(&row, &col);
    return pointer_key(row, col);
}

}  // namespace

KeyCode key_get() {
    if (mouse_keys_on() && key_ready() == 0) {
        mouse_goto(CENTRE_ROW, CENTRE_COL);
        mouse_clear_buttons();
    }
    if (!mouse_keys_on() || key_ready() != 0) {
        return key_read();
    }
    for (;;) {
        KeyCode code = poll_once();
        if (code != 0) {
            return code;
        }
    }
}

int16_t key_ready() {
    Registers r;
    r.set_ah(0x0B);
    interrupt_call(0x21, r);
    // AL is 0xFF or 0; sign-extended to -1 or 0.
    return static_cast<int8_t>(r.al());
}

KeyCode key_read() {
    Registers r;
    r.set_ah(0x00);
    interrupt_call(0x16, r);
    return r.ax;
}
