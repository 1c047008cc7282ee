// Form editing loop: runs the newest form of the active window until the user finishes it
// (Ctrl-Enter, or Enter on the last field) or aborts it (Esc).
//
// Requests come in three families:
//   moves between fields  Tab, Shift-Tab, Enter, Up, Down, Ctrl-Home, Ctrl-End, and every
//                         cursor or editing operation that crosses a field end (form_move.cpp);
//                         all of them go through form_move, which validates the field being
//                         left first;
//   moves and edits inside the field  the operations of field_edit.cpp;
//   typed characters      case conversion, acceptance by the template, the advance rule and
//                         the auto-clear of MODE_REPLACE fields.
// Nothing is ever shown besides the fields and the cursor: refused keys and refused moves are
// silent, and a failed validation only puts the cursor on the erroneous position.
//
// The caller's buffers change only when the form is finished; form_move and field_validate
// return input positions and leave last_error alone.

#include "forms/forms.h"
#include "forms/template_reader.h"
#include "input/input.h"
#include "platform/bios_keys.h"
#include "screen/screen.h"
#include "windows/windows.h"

namespace {

// What a key left the loop with.
enum class Outcome : uint8_t {
    Running,
    Finished,
    Aborted,
};

// The state of one running form_edit. `armed` is the auto-clear of a MODE_REPLACE field: set
// by an arrival, it lives for exactly one key.
struct EditLoop {
    Form* form;
    bool armed;
    bool rearmed;  // set by the key being handled when it arrived in a field anew
    Outcome outcome;
};

bool is_numeric(const Field* f) {
    return f->type == '9';
}

bool is_first_field(const Form* form) {
    return form->current->earlier == nullptr;
}

char* work_end(Field* f) {
    return f->work + f->length;
}

// An arrival in a field: arms the auto-clear for the next key when the field asks for it.
void arrive(EditLoop& loop) {
    loop.rearmed = field_arm_autoclear(loop.form) == 0;
}

void finish(EditLoop& loop) {
    Form* form = loop.form;
    if (field_validate(form) != 0) {
        return;
    }
    field_leave(form);
    for (Field* f = form->last_field; f != nullptr; f = f->earlier) {
        for (uint16_t i = 0; i < f->length; i++) {
            f->buffer[i] = f->work[i];
        }
        f->buffer[f->length] = '\0';
    }
    loop.outcome = Outcome::Finished;
}

void abort_form(EditLoop& loop) {
    Form* form = loop.form;
    field_leave(form);
    for (Field* f = form->last_field; f != nullptr; f = f->earlier) {
        form->current = f;
        field_restore(form, 0);
    }
    loop.outcome = Outcome::Aborted;
}

void tab(EditLoop& loop, int16_t kind) {
    if (form_move(loop.form, kind) == 0) {
        edit_home(loop.form);
        arrive(loop);
    }
}

void enter(EditLoop& loop) {
    Form* form = loop.form;
    Field* f   = form->current;
    if (is_numeric(f)) {
        // Right after an arrival the cursor stands after the text only because the arrival
        // put it there; normalising from it would cut off the last digit.
        const bool from_end = loop.armed || form->work_pos == 0;
        numeric_normalize(form, from_end ? work_end(f) : f->work + form->work_pos);
    }
    if (form->current == form->last_field) {
        finish(loop);
    } else {
        tab(loop, MOVE_NEXT);
    }
}

void toggle_insert(Form* form) {
    form->insert_mode = form->insert_mode != 0 ? 0 : 1;
    if (form->insert_mode != 0) {
        cursor_block();
    } else {
        cursor_normal();
    }
}

// Right-aligns the integer part and walks the cursor on past the decimal point. A step that
// goes through form_move ends the walk whatever field is current afterwards: in a one-field
// form the move wraps to the same field and would otherwise never pass a decimal point.
void decimal_point(Form* form) {
    Field* f = form->current;
    numeric_fix_integer(form, f->work + form->work_pos);
    field_display(form, nullptr, 1);
    if (form->passed_decimal != 0) {
        return;
    }
    for (;;) {
        const bool crossing = form->work_pos >= f->length - 1;
        edit_right(form);
        if (form->passed_decimal != 0 || form->current != f || crossing) {
            return;
        }
    }
}

uint8_t to_upper(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

uint8_t to_lower(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// Case conversion by the cursor's format character and the field type.
uint8_t convert_case(const Form* form, const TemplateItem& item, uint8_t ch) {
    const Field* f       = form->current;
    const uint8_t format = item.kind == TemplateItemKind::Format ? item.format : 0;
    if (format == 'M' || f->type == 'M') {
        return mixed_case_char(f->work, form->work_pos, ch);
    }
    if (format == 'U' || f->type == 'U') {
        return to_upper(ch);
    }
    if (format == 'L' || f->type == 'L') {
        return to_lower(ch);
    }
    return ch;
}

void typed_char(EditLoop& loop, KeyCode key) {
    Form* form = loop.form;
    if (loop.armed && form->current->mode == MODE_REPLACE) {
        // The first key after an arrival replaces the whole text, even a key that turns out
        // to be no character.
        edit_home(form);
        edit_clear_from(form, form->current->work + form->work_pos, 1);
    }
    auto ch = static_cast<uint8_t>(key & 0xFF);
    if (ch < 0x20 || ch > 0x7E) {
        return;
    }
    Field* f = form->current;
    const TemplateItem item =
        template_item_at(f->template_, static_cast<size_t>(form->template_pos));
    ch = convert_case(form, item, ch);
    if (ch != ' ' && !template_item_accepts(f->template_, item, ch)) {
        return;
    }
    const bool advance = !(f == form->last_field && form->work_pos >= f->length - 1);
    if (!advance) {
        edit_field_end(form);
    }
    edit_put_char(form, ch, advance ? 1 : 0);
    if (!advance && is_numeric(f)) {
        edit_home(form);
    }
    if (form->current != f) {
        arrive(loop);
        if (loop.rearmed) {
            return;
        }
    }
    Field* now = form->current;
    if (advance && is_numeric(now) && form->passed_decimal != 0) {
        const int32_t fraction = now->decimal_pos > 0 ? now->decimal_pos - 1 : 0;
        numeric_fix_integer(form, now->work + fraction);
        field_display(form, nullptr, 1);
    }
}

// Carries out one key. A flat table of the key map; every arm is one operation.
void handle_key(EditLoop& loop, KeyCode key) {
    Form* form = loop.form;
    switch (key) {
        case KEY_ESC:
            abort_form(loop);
            break;
        case KEY_CTRL_ENTER:
            finish(loop);
            break;
        case KEY_ENTER:
            enter(loop);
            break;
        case KEY_TAB:
            tab(loop, MOVE_NEXT);
            break;
        case KEY_SHIFT_TAB:
            tab(loop, MOVE_PREV);
            break;
        case KEY_UP:
            form_move(form, MOVE_UP);
            break;
        case KEY_DOWN:
            form_move(form, MOVE_DOWN);
            break;
        case KEY_CTRL_HOME:
            if (form_move(form, MOVE_FIRST) == 0) {
                edit_home(form);
            }
            break;
        case KEY_CTRL_END:
            if (form_move(form, MOVE_LAST) == 0) {
                edit_field_end(form);
            }
            break;
        case KEY_HOME:
            edit_home(form);
            break;
        case KEY_END:
            edit_text_end(form);
            break;
        case KEY_LEFT:
            edit_left(form);
            break;
        case KEY_RIGHT:
            edit_right(form);
            break;
        case KEY_CTRL_LEFT:
            edit_word_left(form);
            break;
        case KEY_CTRL_RIGHT:
            edit_word_right(form);
            break;
        case KEY_INS:
            toggle_insert(form);
            break;
        case KEY_DEL:
            edit_delete_char(form);
            break;
        case KEY_BACKSPACE:
            if (!(is_first_field(form) && form->work_pos == 0)) {
                edit_backspace(form);
            }
            break;
        case KEY_CTRL_BACKSPACE:
            edit_delete_word_left(form);
            break;
        case KEY_CTRL_T:
            edit_delete_word_right(form);
            break;
        case KEY_CTRL_U:
            edit_clear_from(form, form->current->work + form->work_pos, 1);
            break;
        case KEY_CTRL_Y:
            edit_clear_rest(form);
            break;
        case KEY_CTRL_R:
            field_restore(form, 1);
            break;
        case KEY_PERIOD:
        case KEY_PAD_PERIOD:
            if (is_numeric(form->current)) {
                decimal_point(form);
            } else {
                typed_char(loop, key);
            }
            break;
        default:
            typed_char(loop, key);
            break;
    }
}

}  // namespace

int16_t form_edit() {
    if (window_state.window_count == 0) {
        return window_set_error(ERR_NO_WINDOW);
    }
    Form* form = window_state.active_window->form;
    if (form == nullptr) {
        return window_set_error(ERR_NO_FORM);
    }
    if (form->last_field == nullptr) {
        return window_set_error(ERR_NO_FIELDS);
    }
    EditLoop loop{form, false, false, Outcome::Running};
    form->current = form_first_field(form);
    edit_home(form);
    loop.armed        = field_arm_autoclear(form) == 0;
    form->insert_mode = 0;
    cursor_normal();
    field_display(form, nullptr, 1);
    while (loop.outcome == Outcome::Running) {
        window_goto(form->edit_row, form->edit_col);
        const KeyCode key = key_get();
        loop.rearmed      = false;
        handle_key(loop, key);
        loop.armed = loop.rearmed;
    }
    form_free(form);
    return window_set_error(loop.outcome == Outcome::Finished ? ERR_NONE : ERR_ESCAPE);
}
