// Data-entry forms: forms of template-driven fields attached to the active window, the
// template language, field types and modes, drawing and numeric normalisation (fields.cpp,
// templates.cpp); the editing loop with its key map (form_edit.cpp); the moves between fields,
// with the validation that guards them and every operation that crosses a field's end
// (form_move.cpp); the operations inside a field (field_edit.cpp). Each calls only the ones
// after it: form_edit, then form_move, then field_edit.
//
// Coordinates are window-relative (see windows/windows.h). The cursor state of a form is kept
// as indices: `template_pos` into the current field's template, `work_pos` into its `work`.
// Every `work` holds exactly `length` characters followed by a NUL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows/windows.h"

struct Field;

// Optional validation routine: 0 accepts the work text, else the 1-based position of an error.
using FieldValidator = int16_t (*)(char* work);

struct Form {
    Form* older;
    Form* newer;
    Field* last_field;
    Field* current;
    int32_t template_pos;  // index of the cursor's template item in current->template_
    int32_t work_pos;      // index of the cursor's character in current->work
    uint8_t edit_row;
    uint8_t edit_col;
    uint8_t passed_decimal;
    uint8_t insert_mode;
    uint8_t inactive_attr;
    uint8_t active_attr;
};

struct Field {
    Field* earlier;
    Field* later;
    char* buffer;           // the caller's text
    char* work;             // owned: length characters and a NUL
    const char* template_;  // the caller's template, held by reference
    FieldValidator validate;
    uint16_t length;
    uint16_t width;
    uint16_t template_len;
    uint8_t row;
    uint8_t col;
    uint8_t mode;
    uint8_t decimal_pos;
    uint8_t type;
};

constexpr int16_t MODE_BLANK   = 0;
constexpr int16_t MODE_KEEP    = 1;
constexpr int16_t MODE_REPLACE = 2;

constexpr int16_t MOVE_FIRST = 0;
constexpr int16_t MOVE_LAST  = 1;
constexpr int16_t MOVE_PREV  = 2;
constexpr int16_t MOVE_NEXT  = 3;
constexpr int16_t MOVE_UP    = 4;
constexpr int16_t MOVE_DOWN  = 5;

// ---------------------------------------------------------------------------------------------
// Forms and fields (fields.cpp, templates.cpp)

// Width, input positions and decimal position of a template; all 0 when it is invalid.
struct TemplateSize {
    size_t width;
    size_t length;
    size_t decimal_pos;
};

int16_t format_accepts(int16_t ch, int16_t format);  // 1, 0, or -1: not a format character
TemplateSize template_measure(const char* tmpl);
// 0 when each of the `len` characters of `text` may stand at its input position of `tmpl` (in
// order) as a typed character may: a blank anywhere, else what the position's format or set
// accepts. Otherwise the 1-based position of the first that may not, or of the first beyond
// the template's input positions. No case conversion; any byte value is tested as it is.
int32_t template_text_refused(const char* tmpl, const char* text, size_t len);
uint8_t mixed_case_char(const char* work, int32_t position, uint8_t ch);
int16_t text_is_blank(const char* s);
char* text_set_length(char* s, int16_t n);

int16_t form_begin(int16_t inactive_attr, int16_t active_attr);
int16_t field_define(int16_t row, int16_t col, char* buffer, const char* tmpl, int16_t type,
                     int16_t mode, FieldValidator validate);
// Draws the current field from `from` (a position in its work, null = the start).
void field_display(Form* form, const char* from, int16_t active);
void numeric_fix_integer(Form* form, const char* from);
void numeric_normalize(Form* form, const char* from);
void form_free(Form* form);

// ---------------------------------------------------------------------------------------------
// Form editing loop (form_edit.cpp)

// Runs the newest form of the active window: 0 finished, ERR_ESCAPE, ERR_NO_WINDOW,
// ERR_NO_FORM or ERR_NO_FIELDS.
int16_t form_edit();

// ---------------------------------------------------------------------------------------------
// Moves between fields (form_move.cpp)

int16_t form_move(Form* form, int16_t kind);  // 0 moved, else the validation result
int16_t field_validate(Form* form);
void field_leave(Form* form);
int16_t field_arm_autoclear(Form* form);  // 0 armed (MODE_REPLACE), 1 not

using FieldSelector = Field* (*)(Form*);
extern const FieldSelector field_selectors[4];
Field* form_first_field(Form* form);
Field* form_last_field(Form* form);
Field* form_prev_field(Form* form);
Field* form_next_field(Form* form);
void form_move_up(Form* form);
void form_move_down(Form* form);
int16_t field_nearest_col(Form* form, Field* field);

// The operations that cross a field's end when the cursor stands on it.
void edit_right(Form* form);
void edit_left(Form* form);
void edit_word_right(Form* form);
void edit_word_left(Form* form);
void edit_put_char(Form* form, uint8_t ch, int16_t advance);
void edit_backspace(Form* form);
void edit_delete_word_left(Form* form);
void edit_clear_rest(Form* form);  // blanks the rest of this field and every later one

// ---------------------------------------------------------------------------------------------
// Operations inside a field (field_edit.cpp)

void template_skip_forward(Form* form);
void template_skip_back(Form* form);
// One input position right or left; false, with nothing moved, at the field's end.
bool edit_step_right(Form* form);
bool edit_step_left(Form* form);
bool edit_on_first(const Form* form);
bool edit_on_last(const Form* form);
bool edit_on_blank(const Form* form);  // the character at the cursor is a blank
void edit_home(Form* form);
void edit_field_end(Form* form);
void edit_text_end(Form* form);
void edit_goto_col(Form* form, int16_t column);
// Stores and shows `ch` at the cursor (after a blank is let in, in insert mode).
void edit_store_char(Form* form, uint8_t ch);
// Blanks the character at the cursor, or in insert mode takes it out.
void edit_erase_at_cursor(Form* form);
void edit_insert_blank(Form* form);
void edit_delete_char(Form* form);
// The word before the cursor erased; the cursor is not on the first position.
void edit_delete_word_before(Form* form);
void edit_delete_word_right(Form* form);
void edit_clear_from(Form* form, char* position, int16_t active);
void field_restore(Form* form, int16_t active);
void text_shift_left(char* s, int n);
void text_shift_right(char* s, int n);
