// Keyboard and mouse input: the key wait, which reads the BIOS keyboard and, with a mouse
// driver present, turns pointer movement into arrow keys and button releases into Enter
// and Esc; mouse detection and mode.
#pragma once

#include <cstdint>

// A BIOS key code: scan code high, character low.
using KeyCode = uint16_t;

// 0 = no mouse; bit 0 set = mouse events become keys in key_get.
extern int16_t mouse_mode;

void input_reset();  // mouse_mode 0, DOS version asked again

KeyCode key_get();    // waits for the next key (or mouse event as a key)
int16_t key_ready();  // -1 when a key is waiting, 0 when not (DOS 0x0B)
KeyCode key_read();   // waits for a key and removes it (BIOS 0x16/0x00)

int16_t mouse_reset();              // 0 = no mouse, else the driver's answer; sets mouse_mode to 1
void mouse_mode_set(int16_t mode);  // clamped to 0..3; only while mouse_mode is non-zero
void mouse_goto(int16_t row, int16_t col);
void mouse_status(int16_t* row, int16_t* col);
int16_t mouse_release_info(int16_t button);  // releases of button (0 left, 1 right) since asked
void mouse_clear_buttons();
