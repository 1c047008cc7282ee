// The sample settings: plausible values for the fields the program edits, the ones the demo
// VARO.COM, the benchmarks and the tests start from. Header-only, so the sample generator and
// the pty benchmark use it without linking the program's libraries.
#pragma once

#include <cstdint>
#include <cstring>

#include "config/config.h"

// A text field of `len` bytes at `offset` of `block`, `text` padded with blanks.
inline void settings_sample_text(uint8_t* block, size_t offset, size_t len, const char* text) {
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < len; i++) {
        block[offset + i] = static_cast<uint8_t>(i < n ? text[i] : ' ');
    }
}

// Writes the sample into the edited fields of the SETTINGS_SIZE bytes at `block`: heading
// black on grey (0x70), window grey on blue (0x17), find string yellow on blue (0x1E), COM1
// (high byte of the port 3), modem init "ATZ", editor "EDIT", disconnect "+++ATH0" and the
// variable "VARO". Every other byte is left as it is.
inline void settings_sample_fill(uint8_t* block) {
    block[OFF_HEADING_ATTR]  = 0x70;
    block[OFF_BODY_ATTR]     = 0x17;
    block[OFF_FIND_ATTR]     = 0x1E;
    block[OFF_COM_PORT_HIGH] = 0x03;
    settings_sample_text(block, OFF_MODEM_INIT, LEN_MODEM_INIT, "ATZ");
    settings_sample_text(block, OFF_EDITOR_NAME, LEN_EDITOR_NAME, "EDIT");
    settings_sample_text(block, OFF_MODEM_DISCONNECT, LEN_MODEM_DISCONNECT, "+++ATH0");
    settings_sample_text(block, OFF_ENV_VAR_NAME, LEN_ENV_VAR_NAME, "VARO");
}
