// Field editing operations inside one field: the cursor walk over a template that mixes input
// positions with literal text, steps by position, moves to the field's start and end, storing
// a typed character in overwrite or insert mode, deleting and clearing, and restoring the
// caller's text.
//
// The cursor of a form always stands on one input position of the current field:
//   work_pos      index of that position's character in `work` (0 .. length - 1);
//   template_pos  index of its template item (the format character, or the `<` / `[` that
//                 opens a set);
//   edit_row/col  window-relative screen place: the field's row, and its col plus every
//                 screen column (input positions, literal characters, the decimal point) that
//                 comes before the item.
// The cursor is kept as indices, never as pointers, so a step before the start of the work
// text or the template is never formed. Walks over the template go item by item through
// template_item_at, which knows where each item ends (sets may hold quotes, periods and their
// own opening bracket) and never reads past the NUL.
//
// Nothing here leaves the field: the operations that cross a field's end are moves between
// fields (form_move.cpp), built on the steps here. Every change to `work` keeps exactly
// `length` characters and the NUL.

#include <cstring>

#include "forms/forms.h"
#include "forms/template_reader.h"

namespace {

Field* field_of(Form* form) {
    return form->current;
}

int32_t last_position(const Field* f) {
    return static_cast<int32_t>(f->length) - 1;
}

bool on_first(const Form* form) {
    return form->work_pos <= 0;
}

bool on_last(const Form* form) {
    return form->work_pos >= last_position(form->current);
}

bool is_blank(char c) {
    return c == ' ';
}

bool cursor_on_blank(const Form* form) {
    return is_blank(form->current->work[form->work_pos]);
}

char* cursor_ptr(Form* form) {
    return form->current->work + form->work_pos;
}

// The template index of the first item boundary at or after `pos`: `pos` itself when an item
// begins there, else the end of the item that `pos` falls inside.
size_t item_boundary_at_or_after(const char* tmpl, size_t pos) {
    size_t p = 0;
    while (p < pos) {
        const TemplateItem item = template_item_at(tmpl, p);
        if (item.kind == TemplateItemKind::End) {
            break;
        }
        p = item.next;
    }
    return p;
}

// Draws one character at the cursor in the active attribute; positions of format P and
// fields of type P show a blank.
void show_at_cursor(Form* form, uint8_t ch) {
    const Field* f = field_of(form);
    const TemplateItem item =
        template_item_at(f->template_, static_cast<size_t>(form->template_pos));
    const bool hidden =
        f->type == 'P' || (item.kind == TemplateItemKind::Format && item.format == 'P');
    window_put_char(form->edit_row, form->edit_col, form->active_attr, hidden ? ' ' : ch);
}

// Stores a blank at the cursor and shows it there.
void blank_at_cursor(Form* form) {
    window_put_char(form->edit_row, form->edit_col, form->active_attr, ' ');
    field_of(form)->work[form->work_pos] = ' ';
}

void redraw_from_cursor(Form* form) {
    field_display(form, cursor_ptr(form), 1);
}

}  // namespace

// Called with template_pos on the template's start, or one character past the start of the
// input item just left. Walks on over blanks, literal text and the decimal point to the next
// input item, counting their screen columns; a set that was just entered is skipped whole.
void template_skip_forward(Form* form) {
    const char* tmpl     = field_of(form)->template_;
    form->passed_decimal = 0;
    size_t pos           = item_boundary_at_or_after(tmpl, static_cast<size_t>(form->template_pos));
    for (;;) {
        const TemplateItem item = template_item_at(tmpl, pos);
        if (item.kind == TemplateItemKind::Literal) {
            form->edit_col = static_cast<uint8_t>(form->edit_col + item.body_len);
        } else if (item.kind == TemplateItemKind::Decimal) {
            form->edit_col       = static_cast<uint8_t>(form->edit_col + 1);
            form->passed_decimal = 1;
        } else if (item.kind != TemplateItemKind::Blank) {
            break;  // an input item, or the end of the template
        }
        pos = item.next;
    }
    form->template_pos = static_cast<int32_t>(pos);
}

// Called with template_pos one character before the item just left (or on the template's
// last character). Moves back to the nearest input item that begins at or before it,
// uncounting the columns of the literal text and decimal point stepped over. The items are
// found by parsing forward from the template's start, so a set that holds its own opening
// bracket is still recognised by its real opener.
void template_skip_back(Form* form) {
    const char* tmpl     = field_of(form)->template_;
    const size_t limit   = form->template_pos < 0 ? 0 : static_cast<size_t>(form->template_pos);
    bool found           = false;
    size_t input_start   = 0;
    size_t columns_after = 0;
    for (size_t pos = 0; pos <= limit;) {
        const TemplateItem item = template_item_at(tmpl, pos);
        if (item.kind == TemplateItemKind::End) {
            break;
        }
        if (template_item_is_input(item)) {
            found         = true;
            input_start   = item.start;
            columns_after = 0;
        } else {
            columns_after += template_item_columns(item);
        }
        pos = item.next;
    }
    if (!found) {
        // Nothing to step back to: stay on the first input item.
        form->template_pos = 0;
        template_skip_forward(form);
        return;
    }
    form->template_pos = static_cast<int32_t>(input_start);
    form->edit_col     = static_cast<uint8_t>(form->edit_col - columns_after);
}

void edit_home(Form* form) {
    const Field* f     = field_of(form);
    form->edit_row     = f->row;
    form->edit_col     = f->col;
    form->work_pos     = 0;
    form->template_pos = 0;
    template_skip_forward(form);
}

void edit_field_end(Form* form) {
    const Field* f     = field_of(form);
    form->edit_row     = f->row;
    form->edit_col     = static_cast<uint8_t>(f->col + f->width - 1);
    form->work_pos     = last_position(f);
    form->template_pos = static_cast<int32_t>(f->template_len) - 1;
    template_skip_back(form);
}

// The first End goes just after the text, a second End to the last position; a full or an
// all-white-space field goes to the last position at once.
void edit_text_end(Form* form) {
    const int32_t remembered = form->work_pos;
    edit_field_end(form);
    const Field* f = field_of(form);
    if (text_is_blank(f->work) || !cursor_on_blank(form)) {
        return;
    }
    while (cursor_on_blank(form)) {
        if (!edit_step_left(form)) {
            edit_field_end(form);
            return;
        }
    }
    edit_step_right(form);
    if (form->work_pos == remembered) {
        edit_field_end(form);
    }
}

bool edit_step_right(Form* form) {
    if (on_last(form)) {
        return false;
    }
    form->work_pos++;
    form->edit_col = static_cast<uint8_t>(form->edit_col + 1);
    form->template_pos++;
    template_skip_forward(form);
    return true;
}

bool edit_step_left(Form* form) {
    if (on_first(form)) {
        return false;
    }
    form->work_pos--;
    form->edit_col = static_cast<uint8_t>(form->edit_col - 1);
    form->template_pos--;
    template_skip_back(form);
    return true;
}

bool edit_on_first(const Form* form) {
    return on_first(form);
}

bool edit_on_last(const Form* form) {
    return on_last(form);
}

bool edit_on_blank(const Form* form) {
    return cursor_on_blank(form);
}

// Never leaves the field: it stops on the last input position at the latest.
void edit_goto_col(Form* form, int16_t column) {
    edit_home(form);
    while (form->edit_col < column && edit_step_right(form)) {
    }
}

void edit_store_char(Form* form, uint8_t ch) {
    if (form->insert_mode != 0) {
        edit_insert_blank(form);
    }
    show_at_cursor(form, ch);
    field_of(form)->work[form->work_pos] = static_cast<char>(ch);
}

void edit_erase_at_cursor(Form* form) {
    if (form->insert_mode != 0) {
        edit_delete_char(form);
    } else {
        blank_at_cursor(form);
    }
}

// The field's last character is lost and a blank takes the cursor's place.
void edit_insert_blank(Form* form) {
    text_shift_right(cursor_ptr(form), 1);
    redraw_from_cursor(form);
}

// The character at the cursor is lost and a blank enters at the field's end.
void edit_delete_char(Form* form) {
    text_shift_left(cursor_ptr(form), 1);
    redraw_from_cursor(form);
}

// Erases the word left of the cursor, which is not on the first position, and leaves the
// cursor just after the previous word (or on the first position); in insert mode the gap is
// closed. `count` follows the cursor's distance from where it started, so the shift never
// reaches past the work text.
void edit_delete_word_before(Form* form) {
    int count  = 0;
    char* work = field_of(form)->work;
    edit_step_left(form);
    count++;
    while (!on_first(form) && cursor_on_blank(form)) {
        edit_step_left(form);
        count++;
    }
    while (!on_first(form) && !cursor_on_blank(form)) {
        work[form->work_pos] = ' ';
        edit_step_left(form);
        count++;
    }
    if (on_first(form)) {
        work[form->work_pos] = ' ';
    } else {
        edit_step_right(form);
        count--;
    }
    while (!on_first(form) && cursor_on_blank(form)) {
        edit_step_left(form);
        count++;
    }
    if (!cursor_on_blank(form)) {
        edit_step_right(form);
        count--;
    }
    if (form->insert_mode != 0) {
        text_shift_left(cursor_ptr(form), count);
    }
    redraw_from_cursor(form);
}

// Removes the rest of the word at the cursor and the blanks after it; the text behind moves
// up to the cursor and blanks fill the end. The cursor does not move.
void edit_delete_word_right(Form* form) {
    Field* f             = field_of(form);
    const int32_t length = f->length;
    int32_t p            = form->work_pos;
    while (p < length && !is_blank(f->work[p])) {
        p++;
    }
    while (p < length && is_blank(f->work[p])) {
        p++;
    }
    const int32_t moved = length - p;
    std::memmove(f->work + form->work_pos, f->work + p, static_cast<size_t>(moved));
    const int32_t end = form->work_pos + moved;
    if (end < length) {
        edit_clear_from(form, f->work + end, 1);
    }
    redraw_from_cursor(form);
}

// Blanks the work text from `position` (a place in the current field's work; null = its
// start) to its end and redraws from there. The cursor does not move.
void edit_clear_from(Form* form, char* position, int16_t active) {
    Field* f            = field_of(form);
    const size_t length = f->length;
    size_t from         = 0;
    if (position != nullptr) {
        from = static_cast<size_t>(position - f->work);
    }
    for (size_t i = from; i < length; i++) {
        f->work[i] = ' ';
    }
    field_display(form, f->work + (from < length ? from : length), active);
}

// Copies the caller's buffer back into the work text: at most `length` characters, padded
// with blanks when the buffer is shorter, so the work text keeps its length whatever the
// buffer holds now.
void field_restore(Form* form, int16_t active) {
    Field* f            = field_of(form);
    const size_t length = f->length;
    size_t i            = 0;
    for (; i < length && f->buffer[i] != '\0'; i++) {
        f->work[i] = f->buffer[i];
    }
    for (; i < length; i++) {
        f->work[i] = ' ';
    }
    f->work[length] = '\0';
    if (f->type == '9') {
        numeric_normalize(form, f->work + length);
    }
    field_display(form, nullptr, active);
}

// Shifts `s` left by `n` places within its length; blanks enter at the end.
void text_shift_left(char* s, int n) {
    const size_t len = std::strlen(s);
    if (len == 0 || n <= 0) {
        return;
    }
    const size_t shift = static_cast<size_t>(n) < len ? static_cast<size_t>(n) : len;
    std::memmove(s, s + shift, len - shift);
    std::memset(s + len - shift, ' ', shift);
}

// Shifts `s` right by `n` places within its length; blanks enter at the start.
void text_shift_right(char* s, int n) {
    const size_t len = std::strlen(s);
    if (len == 0 || n <= 0) {
        return;
    }
    const size_t shift = static_cast<size_t>(n) < len ? static_cast<size_t>(n) : len;
    std::memmove(s + shift, s, len - shift);
    std::memset(s, ' ', shift);
}
