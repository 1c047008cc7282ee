// BIOS key codes (scan code high, character low) as the keyboard service 0x16/0x00 returns
// them: the keys the system acts on, and the US-layout code of each printable character.
#pragma once

#include <cstdint>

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

// The code of printable ASCII `c` (0x20..0x7E) on a US keyboard; 0 for any other byte.
uint16_t bios_key_for_ascii(uint8_t c);
