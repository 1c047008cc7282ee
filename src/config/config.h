// The configuration program: the viewer's settings block and its fields (settings_block.cpp),
// the command-line option scanner (option_scan.cpp), the run from entry to exit
// (config_main.cpp), the settings form with the taking over and giving back of the screen
// (settings_form.cpp), and the settings read and written without a terminal (settings_cli.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// The five settings, in the form's order, each with every fact the program knows of it: the
// form draws its line from the record, --get and --set take its name and check its value
// against it, and --help lists it. A character field holds `width` bytes at `offset`, its text
// up to the first NUL; the COM port is the one byte 33, shown "1" or "2".
struct Setting {
    const char* name;     // on the command line
    const char* label;    // as the form labels it and the refusal lines name it
    int16_t row;          // the form's window row of its line
    const char* tmpl;     // the form's template: the Editor and Environment Variable fields
                          // take printable ASCII, the COM Port field 1 or 2, the modem
                          // fields any character
    size_t offset;        // in the block
    size_t width;         // characters the field holds
    size_t text_at;       // where its text lies in SettingsTexts
    const char* accepts;  // what it takes, in words
    bool com_port;        // the COM port byte rather than a character field
};

// The window column where every label starts; each field starts after its label and ": <",
// and its '>' mark stands just after its last column.
constexpr int16_t SETTING_LABEL_COL = 4;

// clang-format off
constexpr Setting SETTINGS[] = {
    {"editor", "Editor", 3, "********", OFF_EDITOR_NAME, LEN_EDITOR_NAME,
     offsetof(SettingsTexts, editor), "up to 8 printable ASCII characters (blank to ~)", false},
    {"com-port", "COM Port", 5, "<12>", OFF_COM_PORT_HIGH, 1,
     offsetof(SettingsTexts, com_port), "1 or 2 (empty or a blank: port 2)", true},
    {"modem-init", "Modem Init", 7, "??????????????????????????????", OFF_MODEM_INIT,
     LEN_MODEM_INIT, offsetof(SettingsTexts, modem_init), "up to 30 bytes, any but \\x00", false},
    {"modem-disconnect", "Modem Disconnect", 9, "?????????", OFF_MODEM_DISCONNECT,
     LEN_MODEM_DISCONNECT, offsetof(SettingsTexts, modem_disconnect),
     "up to 9 bytes, any but \\x00", false},
    {"env-var", "Environment Variable", 11, "****", OFF_ENV_VAR_NAME, LEN_ENV_VAR_NAME,
     offsetof(SettingsTexts, env_var), "up to 4 printable ASCII characters (blank to ~)", false},
};
// clang-format on

constexpr size_t SETTING_COUNT = sizeof SETTINGS / sizeof SETTINGS[0];

// The text of `setting` in `texts`: `width` characters and a NUL.
inline char* setting_text(SettingsTexts& texts, const Setting& setting) {
    return reinterpret_cast<char*>(&texts) + setting.text_at;
}

inline const char* setting_text(const SettingsTexts& texts, const Setting& setting) {
    return reinterpret_cast<const char*>(&texts) + setting.text_at;
}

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
// The part of --help that tells of --get and --set, the settings listed from SETTINGS.
std::string settings_cli_help();

void screen_begin();  // may end the program with status 255
void screen_end();
// Frees the screen screen_begin kept and forgets the cursor's place: the start-up state, so
// that a run cut short before screen_end leaves nothing behind for the next run.
void settings_form_reset();
int16_t settings_form(SettingsBlock& block);  // 0 finished and block updated, else form_edit's
