// Moves between fields: Tab and its kin, Up and Down, and every cursor or editing operation
// that crosses a field's end. All of them go through form_move, which validates the field
// being left first and may refuse; the cursor then stands where validation put it. They
// stand on the steps inside a field (field_edit.cpp), which never leave it.
//
// form_move and field_validate return input positions and leave last_error alone.
#include "forms/forms.h"
#include "forms/template_reader.h"
#include "screen/screen.h"
#include "windows/windows.h"

namespace {

bool is_numeric(const Field* f) {
    return f->type == '9';
}

// Keeps last_error as it was for the life of a scope: the drawing that moves and validation
// do goes through window operations, which leave their own status there.
class LastErrorKept {
   public:
    LastErrorKept() : saved_(window_state.last_error) {}

    ~LastErrorKept() {
        window_state.last_error = saved_;
    }

    LastErrorKept(const LastErrorKept&)            = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

   private:
    int16_t saved_;
};

// Distance of a field from the cursor's column, for Up and Down.
int field_distance(Form* form, Field* f) {
    const int d = field_nearest_col(form, f) - form->edit_col;
    return d < 0 ? -d : d;
}

// The nearest field on a row above (direction -1) or below (+1) the cursor: the nearest row
// first, then the nearest column. Fields are met from the last defined back, and a later one
// replaces the kept one only when strictly better, so on a tie the later-defined field wins.
Field* nearest_field(Form* form, int direction) {
    Field* best   = nullptr;
    int best_dist = 0;
    for (Field* f = form->last_field; f != nullptr; f = f->earlier) {
        const int row = f->row;
        if (direction < 0 ? row >= form->edit_row : row <= form->edit_row) {
            continue;
        }
        const int dist = field_distance(form, f);
        const bool nearer_row =
            best != nullptr && (direction < 0 ? row > best->row : row < best->row);
        if (best == nullptr || nearer_row || (row == best->row && dist < best_dist)) {
            best      = f;
            best_dist = dist;
        }
    }
    return best;
}

void move_vertically(Form* form, int direction) {
    Field* target = nearest_field(form, direction);
    if (target == nullptr) {
        return;
    }
    const int16_t column = field_nearest_col(form, target);
    form->current        = target;
    edit_goto_col(form, column);
}

}  // namespace

const FieldSelector field_selectors[4] = {
    form_first_field,
    form_last_field,
    form_prev_field,
    form_next_field,
};

int16_t form_move(Form* form, int16_t kind) {
    const LastErrorKept kept;
    const int16_t result = field_validate(form);
    if (result != 0) {
        return result;
    }
    field_leave(form);
    if (kind >= MOVE_FIRST && kind <= MOVE_NEXT) {
        form->current = field_selectors[kind](form);
    } else if (kind == MOVE_UP) {
        form_move_up(form);
    } else if (kind == MOVE_DOWN) {
        form_move_down(form);
    }
    field_display(form, nullptr, 1);
    return 0;
}

// 0 when the current field may be left, else the 1-based input position of the error with
// the cursor on it. A result of the validation routine outside 1..length puts the cursor on
// the first position, so placing it never crosses the field's end.
int16_t field_validate(Form* form) {
    const LastErrorKept kept;
    Field* f = form->current;
    if (is_numeric(f)) {
        numeric_normalize(form, f->work + f->length);
    }
    int16_t result = 0;
    if (!text_is_blank(f->work)) {
        int32_t position = 0;
        for (size_t pos = 0; position < f->length;) {
            const TemplateItem item = template_item_at(f->template_, pos);
            if (item.kind == TemplateItemKind::End) {
                break;
            }
            if (template_item_is_input(item)) {
                const auto ch = static_cast<uint8_t>(f->work[position]);
                const bool ok =
                    template_item_accepts(f->template_, item, ch) || (is_numeric(f) && ch == ' ');
                position++;
                if (!ok) {
                    result = static_cast<int16_t>(position);
                    break;
                }
            }
            pos = item.next;
        }
    }
    if (result == 0 && f->validate != nullptr) {
        result = f->validate(f->work);
    }
    if (result == 0) {
        return 0;
    }
    if (result < 1 || result > f->length) {
        result = 1;
    }
    if (is_numeric(f)) {
        // The field stays current: show the normalised text it now holds.
        field_display(form, nullptr, 1);
    }
    edit_home(form);
    for (int16_t i = 1; i < result; i++) {
        edit_step_right(form);
    }
    return result;
}

void field_leave(Form* form) {
    field_display(form, nullptr, 0);
    form->insert_mode = 0;
    cursor_normal();
}

int16_t field_arm_autoclear(Form* form) {
    Field* f = form->current;
    if (f->mode != MODE_REPLACE) {
        return 1;
    }
    if (!text_is_blank(f->work + form->work_pos)) {
        edit_text_end(form);
    }
    return 0;
}

Field* form_first_field(Form* form) {
    Field* f = form->last_field;
    while (f != nullptr && f->earlier != nullptr) {
        f = f->earlier;
    }
    return f;
}

Field* form_last_field(Form* form) {
    return form->last_field;
}

Field* form_prev_field(Form* form) {
    Field* f = form->current->earlier;
    return f != nullptr ? f : form->last_field;
}

Field* form_next_field(Form* form) {
    Field* f = form->current->later;
    return f != nullptr ? f : form_first_field(form);
}

void form_move_up(Form* form) {
    move_vertically(form, -1);
}

void form_move_down(Form* form) {
    move_vertically(form, +1);
}

int16_t field_nearest_col(Form* form, Field* field) {
    const int col  = field->col;
    const int last = field->col + field->width - 1;
    const int at   = form->edit_col;
    if (at < col) {
        return static_cast<int16_t>(col);
    }
    if (at > last) {
        return static_cast<int16_t>(last);
    }
    return static_cast<int16_t>(at);
}

void edit_right(Form* form) {
    if (!edit_step_right(form) && form_move(form, MOVE_NEXT) == 0) {
        edit_home(form);
    }
}

void edit_left(Form* form) {
    if (!edit_step_left(form) && form_move(form, MOVE_PREV) == 0) {
        edit_field_end(form);
    }
}

// Each test concerns whichever field is current at that moment, so a word that begins on a
// field's last position is passed over into the next field.
void edit_word_right(Form* form) {
    edit_right(form);
    while (!edit_on_blank(form) && !edit_on_last(form)) {
        edit_right(form);
    }
    while (edit_on_blank(form) && !edit_on_last(form)) {
        edit_right(form);
    }
    if (edit_on_last(form)) {
        edit_right(form);
    }
}

void edit_word_left(Form* form) {
    edit_left(form);
    while (edit_on_blank(form) && !edit_on_first(form)) {
        edit_left(form);
    }
    while (!edit_on_blank(form) && !edit_on_first(form)) {
        edit_left(form);
    }
    if (!edit_on_first(form)) {
        edit_right(form);
    }
}

void edit_put_char(Form* form, uint8_t ch, int16_t advance) {
    edit_store_char(form, ch);
    if (advance == 0) {
        return;
    }
    const Field* before = form->current;
    edit_right(form);
    const Field* f = form->current;
    if (f != before && f->mode == MODE_REPLACE &&
        !text_is_blank(form->current->work + form->work_pos)) {
        edit_text_end(form);
    }
}

// Steps left (into the previous field's text end on the first position) and erases the
// character found there. After a refused move that is the character at the error position.
void edit_backspace(Form* form) {
    if (!edit_step_left(form) && form_move(form, MOVE_PREV) == 0) {
        edit_text_end(form);
    }
    edit_erase_at_cursor(form);
}

// Erases the word left of the cursor; on the first position, the character before the field
// (Backspace).
void edit_delete_word_left(Form* form) {
    if (edit_on_first(form)) {
        edit_backspace(form);
    } else {
        edit_delete_word_before(form);
    }
}

// Blanks the current field from the cursor and every later field, without validating any.
void edit_clear_rest(Form* form) {
    edit_clear_from(form, form->current->work + form->work_pos, 1);
    Field* remembered = form->current;
    while (form->current != form->last_field) {
        form->current = form_next_field(form);
        edit_clear_from(form, form->current->work, 0);
    }
    form->current = remembered;
}
