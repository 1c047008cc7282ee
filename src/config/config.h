// The configuration program: the viewer's settings block and its fields (settings_block.cpp),
// the command-line option scanner (option_scan.cpp), the run from entry to exit
// (config_main.cpp), the settings form with the taking over and giving back of the screen
// (settings_form.cpp), and the settings read and written without a terminal (settings_cli.cpp).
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

// The five settings as the form shows them, in the form's order: each character field's text
// up to its first NUL, blanks to the field's width, and a NUL; the COM port as "1" or "2".
struct SettingsTexts {
    char editor[LEN_EDITOR_NAME + 1];
    char com_port[2];
    char modem_init[LEN_MODEM_INIT + 1];
    char modem_disconnect[LEN_MODEM_DISCONNECT + 1];
    char env_var[LEN_ENV_VAR_NAME + 1];
};

// The fields' templates: the Editor and Environment Variable fields take printable ASCII, the
// COM Port field 1 or 2, the modem fields any character.
constexpr char TEMPLATE_EDITOR[]           = "********";
constexpr char TEMPLATE_COM_PORT[]         = "<12>";
constexpr char TEMPLATE_MODEM_INIT[]       = "??????????????????????????????";
constexpr char TEMPLATE_MODEM_DISCONNECT[] = "?????????";
constexpr char TEMPLATE_ENV_VAR[]          = "****";

void settings_texts_from_block(const SettingsBlock& block, SettingsTexts& texts);
// Stores the texts as a finished form does: byte 33 (3 for a text starting with '1', else 2),
// then the four character fields, each its full width, no NUL.
void settings_texts_to_block(const SettingsTexts& texts, SettingsBlock& block);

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
// --get [/B] [NAME] and --set [/B] NAME=VALUE... (argv[1] is the verb): the settings shown
// and saved without the form or the terminal. The exit status.
int settings_get(int argc, char* argv[]);
int settings_set(int argc, char* argv[]);
// The part of --help that tells of --get and --set.
const char* settings_cli_help();

void screen_begin();  // may end the program with status 255
void screen_end();
// Frees the screen screen_begin kept and forgets the cursor's place: the start-up state, so
// that a run cut short before screen_end leaves nothing behind for the next run.
void settings_form_reset();
int16_t settings_form(SettingsBlock& block);  // 0 finished and block updated, else form_edit's
