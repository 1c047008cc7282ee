// The mouse driver (interrupt 0x33): detection and reset, the mouse mode, the pointer in
// text cells, and the button release counters.
//
// The driver works in pixels; `video.mouse_row_divisor` and `mouse_col_divisor` (8 pixels a
// cell) turn them into rows and columns.
#include "input/input.h"
#include "platform/platform.h"
#include "screen/screen.h"

int16_t mouse_mode = 0;

namespace {

// The DOS major version, asked once (DOS 0x30) and kept until input_reset.
bool dos_version_known    = false;
uint8_t dos_major_version = 0;

uint8_t dos_major() {
    if (!dos_version_known) {
        Registers r;
        r.set_ah(0x30);
        interrupt_call(0x21, r);
        dos_major_version = r.al();
        dos_version_known = true;
    }
    return dos_major_version;
}

// True when interrupt vector 0x33 points somewhere (DOS 0x35).
bool mouse_vector_set() {
    Registers r;
    r.ax = 0x3533;
    interrupt_call(0x21, r);
    return r.es != 0 || r.bx != 0;
}

// A divisor of 0 would trap; treat it as 1 pixel a cell.
uint16_t divisor(uint8_t d) {
    return d == 0 ? 1 : d;
}

}  // namespace

void input_reset() {
    mouse_mode        = 0;
    dos_version_known = false;
    dos_major_version = 0;
}

int16_t mouse_reset() {
    if (dos_major() < 2) {
        return 0;
    }
    // An unset vector would send the call to address 0, so it is checked on every DOS
    // version, not only on DOS 2.
    if (!mouse_vector_set()) {
        return 0;
    }
    Registers r;
    r.ax = 0;
    interrupt_call(0x33, r);
    if (r.ax != 0) {
        mouse_mode = 1;
    }
    return static_cast<int16_t>(r.ax);
}

void mouse_mode_set(int16_t mode) {
    if (mouse_mode == 0) {
        return;
    }
    if (mode < 0) {
        mode = 0;
    } else if (mode > 3) {
        mode = 3;
    }
    mouse_mode = mode;
}

void mouse_goto(int16_t row, int16_t col) {
    Registers r;
    r.ax = 4;
    r.cx = static_cast<uint16_t>(static_cast<uint16_t>(col) * video.mouse_col_divisor);
    r.dx = static_cast<uint16_t>(static_cast<uint16_t>(row) * video.mouse_row_divisor);
    interrupt_call(0x33, r);
}

void mouse_status(int16_t* row, int16_t* col) {
    Registers r;
    r.ax = 3;
    interrupt_call(0x33, r);
    *row = static_cast<int16_t>(r.dx / divisor(video.mouse_row_divisor));
    *col = static_cast<int16_t>(r.cx / divisor(video.mouse_col_divisor));
}

int16_t mouse_release_info(int16_t button) {
    Registers r;
    r.ax = 6;
    r.bx = static_cast<uint16_t>(button);
    interrupt_call(0x33, r);
    return static_cast<int16_t>(r.bx);
}

void mouse_clear_buttons() {
    // Asking the driver for a button's presses or releases resets that counter.
    const uint16_t calls[4][2] = {{5, 0}, {5, 1}, {6, 0}, {6, 1}};
    for (const auto& call : calls) {
        Registers r;
        r.ax = call[0];
        r.bx = call[1];
        interrupt_call(0x33, r);
    }
}
