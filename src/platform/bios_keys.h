// BIOS key codes (scan code high, character low) as the keyboard service 0x16/0x00 returns
// them: the keys the system acts on, and the US-layout code of each printable character.
#pragma once

#include <cstdint>

constexpr uint16_t KEY_ENTER          = 0x1C0D;
constexpr uint16_t KEY_CTRL_ENTER     = 0x1C0A;
constexpr uint16_t KEY_ESC            = 0x011B;
constexpr uint16_t KEY_TAB            = 0x0F09;
constexpr uint16_t KEY_SHIFT_TAB      = 0x0F00;
constexpr uint16_t KEY_UP             = 0x4800;
constexpr uint16_t KEY_DOWN           = 0x5000;
constexpr uint16_t KEY_LEFT           = 0x4B00;
constexpr uint16_t KEY_RIGHT          = 0x4D00;
constexpr uint16_t KEY_HOME           = 0x4700;
constexpr uint16_t KEY_END            = 0x4F00;
constexpr uint16_t KEY_CTRL_HOME      = 0x7700;
constexpr uint16_t KEY_CTRL_END       = 0x7500;
constexpr uint16_t KEY_CTRL_LEFT      = 0x7300;
constexpr uint16_t KEY_CTRL_RIGHT     = 0x7400;
constexpr uint16_t KEY_INS            = 0x5200;
constexpr uint16_t KEY_DEL            = 0x5300;
constexpr uint16_t KEY_BACKSPACE      = 0x0E08;
constexpr uint16_t KEY_CTRL_BACKSPACE = 0x0E7F;
constexpr uint16_t KEY_CTRL_T         = 0x1414;
constexpr uint16_t KEY_CTRL_U         = 0x1615;
constexpr uint16_t KEY_CTRL_Y         = 0x1519;
constexpr uint16_t KEY_CTRL_R         = 0x1312;
constexpr uint16_t KEY_F1             = 0x3B00;
constexpr uint16_t KEY_PERIOD         = 0x342E;
constexpr uint16_t KEY_PAD_PERIOD     = 0x532E;

// The rest of the keys the terminal decoder produces.
// clang-format off
constexpr uint16_t KEY_PGUP       = 0x4900;
constexpr uint16_t KEY_PGDN       = 0x5100;
constexpr uint16_t KEY_CTRL_PGUP  = 0x8400;
constexpr uint16_t KEY_CTRL_PGDN  = 0x7600;
constexpr uint16_t KEY_SPACE      = 0x3920;
constexpr uint16_t KEY_COMMA      = 0x332C;
constexpr uint16_t KEY_EQUALS     = 0x0D3D;
constexpr uint16_t KEY_CTRL_2     = 0x0300;  // Ctrl-@, the NUL byte
constexpr uint16_t KEY_CTRL_L     = 0x260C;

constexpr uint16_t KEY_F2  = 0x3C00, KEY_F3  = 0x3D00, KEY_F4  = 0x3E00, KEY_F5  = 0x3F00;
constexpr uint16_t KEY_F6  = 0x4000, KEY_F7  = 0x4100, KEY_F8  = 0x4200, KEY_F9  = 0x4300;
constexpr uint16_t KEY_F10 = 0x4400, KEY_F11 = 0x8500, KEY_F12 = 0x8600;

constexpr uint16_t KEY_SHIFT_F1  = 0x5400, KEY_SHIFT_F2  = 0x5500, KEY_SHIFT_F3  = 0x5600;
constexpr uint16_t KEY_SHIFT_F4  = 0x5700, KEY_SHIFT_F5  = 0x5800, KEY_SHIFT_F6  = 0x5900;
constexpr uint16_t KEY_SHIFT_F7  = 0x5A00, KEY_SHIFT_F8  = 0x5B00, KEY_SHIFT_F9  = 0x5C00;
constexpr uint16_t KEY_SHIFT_F10 = 0x5D00, KEY_SHIFT_F11 = 0x8700, KEY_SHIFT_F12 = 0x8800;

constexpr uint16_t KEY_CTRL_F1  = 0x5E00, KEY_CTRL_F2  = 0x5F00, KEY_CTRL_F3  = 0x6000;
constexpr uint16_t KEY_CTRL_F4  = 0x6100, KEY_CTRL_F5  = 0x6200, KEY_CTRL_F6  = 0x6300;
constexpr uint16_t KEY_CTRL_F7  = 0x6400, KEY_CTRL_F8  = 0x6500, KEY_CTRL_F9  = 0x6600;
constexpr uint16_t KEY_CTRL_F10 = 0x6700, KEY_CTRL_F11 = 0x8900, KEY_CTRL_F12 = 0x8A00;

constexpr uint16_t KEY_ALT_F1  = 0x6800, KEY_ALT_F2  = 0x6900, KEY_ALT_F3  = 0x6A00;
constexpr uint16_t KEY_ALT_F4  = 0x6B00, KEY_ALT_F5  = 0x6C00, KEY_ALT_F6  = 0x6D00;
constexpr uint16_t KEY_ALT_F7  = 0x6E00, KEY_ALT_F8  = 0x6F00, KEY_ALT_F9  = 0x7000;
constexpr uint16_t KEY_ALT_F10 = 0x7100, KEY_ALT_F11 = 0x8B00, KEY_ALT_F12 = 0x8C00;

// Alt with the keys of the top row (the letters have the scan code of the letter, 0 low).
constexpr uint16_t KEY_ALT_1 = 0x7800, KEY_ALT_2 = 0x7900, KEY_ALT_3 = 0x7A00, KEY_ALT_4 = 0x7B00;
constexpr uint16_t KEY_ALT_5 = 0x7C00, KEY_ALT_6 = 0x7D00, KEY_ALT_7 = 0x7E00, KEY_ALT_8 = 0x7F00;
constexpr uint16_t KEY_ALT_9 = 0x8000, KEY_ALT_0 = 0x8100;
constexpr uint16_t KEY_ALT_MINUS  = 0x8200;
constexpr uint16_t KEY_ALT_EQUALS = 0x8300;

// The numeric keypad with Num Lock on.
constexpr uint16_t KEY_PAD_0 = 0x5230, KEY_PAD_1 = 0x4F31, KEY_PAD_2 = 0x5032, KEY_PAD_3 = 0x5133;
constexpr uint16_t KEY_PAD_4 = 0x4B34, KEY_PAD_5 = 0x4C35, KEY_PAD_6 = 0x4D36, KEY_PAD_7 = 0x4737;
constexpr uint16_t KEY_PAD_8 = 0x4838, KEY_PAD_9 = 0x4939;
constexpr uint16_t KEY_PAD_STAR  = 0x372A;
constexpr uint16_t KEY_PAD_MINUS = 0x4A2D;
constexpr uint16_t KEY_PAD_PLUS  = 0x4E2B;
constexpr uint16_t KEY_PAD_SLASH = 0x352F;
// clang-format on

// The BIOS key of ASCII byte `c`: for printable ASCII (0x20..0x7E) its code on a US keyboard;
// any other byte comes back as it is with scan code 0, as the BIOS reports a character typed
// as its number on the keypad.
uint16_t bios_key_for_ascii(uint8_t c);
