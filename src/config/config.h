// The configuration program: the viewer's settings block and its fields (settings_block.cpp),
// the command-line option scanner (option_scan.cpp), the run from entry to exit
// (config_main.cpp) and the settings form with the taking over and giving back of the screen
// (settings_form.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Settings block (settings_block.cpp)

constexpr size_t SETTINGS_SIZE     = 89;
constexpr long SETTINGS_COM_OFFSET = 50;  // in VARO.COM
constexpr long SETTINGS_CFG_OFFSET = 0;   // in VARO.CFG

// Offsets of the bytes the program interprets; every other byte is carried unchanged.
constexpr size_t OFF_HEADING_ATTR     = 0;
constexpr size_t OFF_BODY_ATTR        = 2;
constexpr size_t OFF_FIND_ATTR        = 4;
constexpr size_t OFF_COM_PORT_BASE    = 32;  // 16-bit; only the high byte (33) is edited
constexpr size_t OFF_COM_PORT_HIGH    = 33;
constexpr size_t OFF_MODEM_INIT       = 37;
constexpr size_t OFF_EDITOR_NAME      = 67;
constexpr size_t OFF_MODEM_DISCONNECT = 76;
constexpr size_t OFF_ENV_VAR_NAME     = 85;

constexpr size_t LEN_MODEM_INIT       = 30;
constexpr size_t LEN_EDITOR_NAME      = 8;
constexpr size_t LEN_MODEM_DISCONNECT = 9;
constexpr size_t LEN_ENV_VAR_NAME     = 4;

struct SettingsBlock {
    uint8_t bytes[SETTINGS_SIZE];
};

// COM port: byte 33 of 3 shows "1", anything else "2"; text starting with '1' stores 3, else 2.
char com_port_to_char(const SettingsBlock& block);
void com_port_from_text(SettingsBlock& block, const char* text);
// A character field into a buffer of len + 1 bytes (NUL after it), and back (len bytes, no NUL).
void settings_field_to_text(const SettingsBlock& block, size_t offset, size_t len, char* text);
void settings_field_from_text(SettingsBlock& block, size_t offset, size_t len, const char* text);
uint8_t find_attr_reversed(uint8_t find_attr);

// Takes the kept fields of the block stored at offset 0 of the open file `cfg_fd` over
// `block`; bytes that could not be read keep their values.
void settings_import(int cfg_fd, SettingsBlock& block);

// ---------------------------------------------------------------------------------------------
// Option scanner (option_scan.cpp)

extern int16_t option_index;
extern int16_t option_report;
extern const char* option_pos;
extern const char* option_arg;
extern uint8_t switch_char;

void option_scan_reset();  // the initial values
// One option character per call (1-255), '?' for a bad one, -1 when the options end.
int16_t option_scan(int argc, char* const argv[], const char* options);

// ---------------------------------------------------------------------------------------------
// The run (config_main.cpp) and the settings form (settings_form.cpp)

int config_main(int argc, char* argv[]);  // the exit status
void screen_begin();                      // may end the program with status 255
void screen_end();
// Frees the screen screen_begin kept and forgets the cursor's place: the start-up state, so
// that a run cut short before screen_end leaves nothing behind for the next run.
void settings_form_reset();
int16_t settings_form(SettingsBlock& block);  // 0 finished and block updated, else form_edit's
