// The settings form, and the taking over and giving back of the screen around it.
//
// The form lives in one borderless window from screen row 2, column 9 to row 17, column 71
// (16 rows by 63 columns, all interior). Every position below is window-relative: screen row
// = window row + 2, screen column = window column + 9. The window is never closed: the whole
// screen saved by screen_begin is put back by screen_end, which takes the window, its shadow
// and the fields away in one go.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "forms/forms.h"
#include "input/input.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "windows/windows.h"

namespace {

// What screen_begin keeps for screen_end.
int16_t entry_cursor_row = 0;
int16_t entry_cursor_col = 0;
Cell* entry_screen       = nullptr;

constexpr int16_t FIELD_INACTIVE_ATTR = 3;   // cyan on black
constexpr int16_t FIELD_ACTIVE_ATTR   = 14;  // yellow on black
constexpr int16_t SHADOW_ATTR         = 7;
constexpr int16_t BORDERLESS          = 5;

// Both lines are exactly as wide as the window's 63 columns.
constexpr char TITLE_LINE[] = "      VARO Configuration Program - for Version 7.4a and up     ";
constexpr char HELP_LINE[]  = "            [CNTL] Enter = Finished   [ESC] = Abort            ";
static_assert(sizeof TITLE_LINE == 63 + 1 && sizeof HELP_LINE == 63 + 1);

// One labelled field: the label and ": <" from SETTING_LABEL_COL, the field just after them,
// and the '>' mark just after its last column.
void field_add(const Setting& f, int16_t body_attr, char* buffer) {
    const auto field_col =
        static_cast<int16_t>(static_cast<size_t>(SETTING_LABEL_COL) + std::strlen(f.label) + 3);
    char label[32];
    std::snprintf(label, sizeof label, "%s: <", f.label);
    window_print_at(f.row, SETTING_LABEL_COL, body_attr, label);
    window_print_at(f.row, static_cast<int16_t>(static_cast<size_t>(field_col) + f.width),
                    body_attr, ">");
    field_define(f.row, field_col, buffer, f.tmpl, ' ', MODE_REPLACE, nullptr);
}

}  // namespace

void screen_begin() {
    video_init();
    cursor_where(&entry_cursor_row, &entry_cursor_col);
    entry_screen = screen_save();
    if (entry_screen == nullptr) {
        // No memory for a copy of the screen: end at once, silently, with status 255.
        Registers regs;
        regs.ax = 0x4CFF;
        interrupt_call(0x21, regs);
    }
    if (mouse_reset() != 0) {
        mouse_mode_set(3);
    }
}

void screen_end() {
    if (entry_screen != nullptr) {
        screen_restore(entry_screen);
        entry_screen = nullptr;
    }
    cursor_goto(entry_cursor_row, entry_cursor_col);
    cursor_show();
}

void settings_form_reset() {
    heap_free(entry_screen);
    entry_screen     = nullptr;
    entry_cursor_row = 0;
    entry_cursor_col = 0;
}

int16_t settings_form(SettingsBlock& block) {
    const uint8_t heading_attr = block.bytes[OFF_HEADING_ATTR];
    const uint8_t body_attr    = block.bytes[OFF_BODY_ATTR];
    const uint8_t find_attr    = block.bytes[OFF_FIND_ATTR];
    const uint8_t find_reverse = find_attr_reversed(find_attr);

    // The texts the fields edit, each at its field's width.
    SettingsTexts texts;
    settings_texts_from_block(block, texts);

    // The results of these calls are not examined: a window or form that could not be made
    // shows as form_edit's non-zero result, which ends the run as an abort.
    window_open(2, 9, 17, 71, BORDERLESS, heading_attr, body_attr);
    window_shadow_on(SHADOW_ATTR);
    window_print_at(0, 0, heading_attr, TITLE_LINE);
    window_print_at(15, 0, heading_attr, HELP_LINE);

    form_begin(FIELD_INACTIVE_ATTR, FIELD_ACTIVE_ATTR);
    for (const Setting& f : SETTINGS) {
        field_add(f, body_attr, setting_text(texts, f));
    }

    window_print_at(13, 4, find_attr, "This is the current ");
    window_print_at(13, 24, find_reverse, "FIND STRING");
    window_print_at(13, 35, find_attr, " color set.");

    int16_t result = form_edit();
    if (result != 0) {
        return result;
    }
    settings_texts_to_block(texts, block);
    return 0;
}
