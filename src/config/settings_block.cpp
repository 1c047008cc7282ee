// The viewer's 89-byte settings block: the COM port byte, the four fixed-width character
// fields, the reversed find colour, and the import of the kept fields from VARO.CFG.
//
// Every byte the program does not interpret is carried unchanged; the block is never checked
// for plausibility. Offsets are from the start of the block.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/config.h"

namespace {

// The six single bytes that stay as VARO.COM had them when VARO.CFG is imported.
bool settings_byte_is_kept(size_t offset) {
    switch (offset) {
        case 1:
        case 3:
        case 5:
        case 35:
        case 36:
        case 75:
            return false;
        default:
            return true;
    }
}

// The part of [offset, offset + len) that lies inside the block, as a length from `offset`.
size_t settings_field_span(size_t offset, size_t len) {
    if (offset >= SETTINGS_SIZE) {
        return 0;
    }
    return len < SETTINGS_SIZE - offset ? len : SETTINGS_SIZE - offset;
}

// Reads up to `want` bytes from `fd` into `out`, retrying interrupted reads and continuing
// after short ones until end of file. A failed read ends the reading; what arrived before it
// counts. Returns the number of bytes read.
size_t settings_read_fully(int fd, uint8_t* out, size_t want) {
    size_t got = 0;
    while (got < want) {
        ssize_t n = ::read(fd, out + got, want - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return got;
}

}  // namespace

char com_port_to_char(const SettingsBlock& block) {
    return block.bytes[OFF_COM_PORT_HIGH] == 3 ? '1' : '2';
}

void com_port_from_text(SettingsBlock& block, const char* text) {
    // Only the high byte is edited; the low byte (offset 32) keeps whatever it held.
    block.bytes[OFF_COM_PORT_HIGH] = (text != nullptr && text[0] == '1') ? 3 : 2;
}

void settings_field_to_text(const SettingsBlock& block, size_t offset, size_t len, char* text) {
    // The field's bytes and a NUL after them; a NUL inside the field ends the text early.
    size_t span = settings_field_span(offset, len);
    if (span > 0) {
        std::memcpy(text, block.bytes + offset, span);
    }
    std::memset(text + span, 0, len - span + 1);
}

void settings_field_from_text(SettingsBlock& block, size_t offset, size_t len, const char* text) {
    // Exactly the field's width, no terminator. The form hands over full-width texts; a
    // shorter one is padded with spaces rather than copying what lies past its end.
    size_t span = settings_field_span(offset, len);
    size_t i    = 0;
    for (; text != nullptr && i < span && text[i] != '\0'; i++) {
        block.bytes[offset + i] = static_cast<uint8_t>(text[i]);
    }
    for (; i < span; i++) {
        block.bytes[offset + i] = ' ';
    }
}

void settings_texts_from_block(const SettingsBlock& block, SettingsTexts& texts) {
    for (const Setting& f : SETTINGS) {
        char* text = setting_text(texts, f);
        if (f.com_port) {
            text[0] = com_port_to_char(block);
            text[1] = '\0';
            continue;
        }
        settings_field_to_text(block, f.offset, f.width, text);
        // Blanks from the first NUL to the field's width, as the form's fields pad their text.
        for (size_t i = std::strlen(text); i < f.width; i++) {
            text[i] = ' ';
        }
    }
}

void settings_texts_to_block(const SettingsTexts& texts, SettingsBlock& block) {
    for (const Setting& f : SETTINGS) {
        if (f.com_port) {
            com_port_from_text(block, setting_text(texts, f));
        } else {
            settings_field_from_text(block, f.offset, f.width, setting_text(texts, f));
        }
    }
}

uint8_t find_attr_reversed(uint8_t find_attr) {
    // Foreground without intensity becomes the background; the high nibble (background and
    // blink) becomes the foreground, so blink turns into intensity and the result never blinks.
    return static_cast<uint8_t>(((find_attr & 0x07) << 4) | ((find_attr & 0xF0) >> 4));
}

void settings_import(int cfg_fd, SettingsBlock& block) {
    // The local block starts as a copy of the one in memory, so bytes that VARO.CFG does not
    // deliver (a short or empty file, a failed read) keep their VARO.COM values.
    SettingsBlock local = block;
    int saved_errno     = errno;
    if (::lseek(cfg_fd, SETTINGS_CFG_OFFSET, SEEK_SET) != SETTINGS_CFG_OFFSET) {
        // Without the seek the bytes would come from wherever the file stood: take none.
        errno = saved_errno;
        return;
    }
    size_t got = settings_read_fully(cfg_fd, local.bytes, SETTINGS_SIZE);
    errno      = saved_errno;
    for (size_t i = 0; i < got; i++) {
        if (settings_byte_is_kept(i)) {
            block.bytes[i] = local.bytes[i];
        }
    }
}
