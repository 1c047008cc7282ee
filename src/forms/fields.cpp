// Forms and fields: beginning a form on the active window, defining its fields, drawing the
// current field and normalising numeric fields, and releasing a form.
//
// Coordinates are window-relative (windows/windows.h). A form belongs to the window that was
// active when it was begun (`Window.form` is the newest, `older`/`newer` chain the rest); its
// fields hang from `last_field` back through `earlier`. The form owns every Field and every
// `work` array; `buffer` and `template_` belong to the caller.
//
// Invariant: `work` holds exactly `length` characters followed by a NUL, and nothing here
// writes outside those `length` characters. The widths of the 8-bit fields are guarded when a
// field is defined: at most 254 input positions (so `decimal_pos` fits in a byte), a template
// of at most 65535 characters and a last column of at most 255.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "forms/forms.h"
#include "forms/template_reader.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

constexpr size_t MAX_LENGTH       = 254;
constexpr size_t MAX_TEMPLATE_LEN = 65535;
constexpr size_t MAX_LAST_COL     = 255;

// Index of `from` in the current field's work text, within 0..length; null gives `fallback`.
size_t work_index(const Field& field, const char* from, size_t fallback) {
    if (from == nullptr) {
        return fallback;
    }
    const auto index = static_cast<size_t>(from - field.work);
    return index > field.length ? field.length : index;
}

// Draws one character unless its cell lies outside the active window's interior, so a field
// running past the window is cut off without disturbing last_error.
void put_field_char(int16_t row, int col, uint8_t attr, uint8_t ch) {
    if (col > INT16_MAX || window_check_coords(row, static_cast<int16_t>(col)) != 0) {
        return;
    }
    window_put_char(row, static_cast<int16_t>(col), attr, ch);
}

// Moves the non-blank characters of s[0..n) to its right end (or left end), keeping their
// order, and fills the rest with blanks.
void align_right(char* s, size_t n) {
    size_t to = n;
    for (size_t i = n; i-- > 0;) {
        if (s[i] != ' ') {
            s[--to] = s[i];
        }
    }
    std::memset(s, ' ', to);
}

void align_left(char* s, size_t n) {
    size_t to = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] != ' ') {
            s[to++] = s[i];
        }
    }
    std::memset(s + to, ' ', n - to);
}

}  // namespace

int16_t form_begin(int16_t inactive_attr, int16_t active_attr) {
    if (window_state.window_count == 0) {
        return window_set_error(ERR_NO_WINDOW);
    }
    auto* form = static_cast<Form*>(heap_alloc(sizeof(Form)));
    if (form == nullptr) {
        return window_set_error(ERR_NO_MEMORY);
    }
    *form = Form{};

    Window& window = *window_state.active_window;
    form->older    = window.form;
    if (window.form != nullptr) {
        window.form->newer = form;
    }
    window.form = form;

    form->active_attr = static_cast<uint8_t>(attr_for_display(static_cast<uint16_t>(active_attr)));
    // A monochrome screen has too few attributes to take the caller's inactive one on trust:
    // inactive fields are shown as the reverse of the active attribute instead.
    form->inactive_attr = video.mono_map != 0
                              ? static_cast<uint8_t>(attr_reverse(form->active_attr))
                              : static_cast<uint8_t>(inactive_attr);
    return window_set_error(ERR_NONE);
}

int16_t field_define(int16_t row, int16_t col, char* buffer, const char* tmpl, int16_t type,
                     int16_t mode, FieldValidator validate) {
    // Both are kept in a byte; every decision is made on the byte that is kept.
    const auto stored_type = static_cast<uint8_t>(type);
    const auto stored_mode = static_cast<uint8_t>(mode);

    if (window_state.window_count == 0) {
        return window_set_error(ERR_NO_WINDOW);
    }
    Form* form = window_state.active_window->form;
    if (form == nullptr) {
        return window_set_error(ERR_NO_FORM);
    }
    const int16_t placed = window_goto(row, col);
    if (placed != ERR_NONE) {
        return placed;
    }
    const TemplateSize size = template_measure(tmpl);
    if (size.length == 0 || size.length > MAX_LENGTH) {
        return window_set_error(ERR_BAD_TEMPLATE);
    }
    const size_t template_len = std::strlen(tmpl);
    if (template_len > MAX_TEMPLATE_LEN) {
        return window_set_error(ERR_BAD_TEMPLATE);
    }
    // window_goto has put col inside the window, so col is 0..255 here.
    if (static_cast<size_t>(col) + size.width - 1 > MAX_LAST_COL) {
        return window_set_error(ERR_BAD_COORDS);
    }
    const auto length = static_cast<uint16_t>(size.length);
    if (stored_mode != MODE_BLANK) {
        text_set_length(buffer, static_cast<int16_t>(length));
    }

    auto* work  = static_cast<char*>(heap_alloc(size_t{length} + 1));
    auto* field = work == nullptr ? nullptr : static_cast<Field*>(heap_alloc(sizeof(Field)));
    if (field == nullptr) {
        heap_free(work);
        return window_set_error(ERR_NO_MEMORY);
    }
    *field = Field{};

    field->earlier = form->last_field;
    if (form->last_field != nullptr) {
        form->last_field->later = field;
    }
    form->last_field = field;

    if (stored_mode == MODE_BLANK) {
        std::memset(buffer, ' ', length);
        buffer[length] = '\0';
    }
    // At most length characters of the buffer, blank-padded: work never changes its length.
    size_t copied = 0;
    while (copied < length && buffer[copied] != '\0') {
        work[copied] = buffer[copied];
        copied++;
    }
    std::memset(work + copied, ' ', length - copied);
    work[length] = '\0';

    field->row          = static_cast<uint8_t>(row);
    field->col          = static_cast<uint8_t>(col);
    field->buffer       = buffer;
    field->work         = work;
    field->template_    = tmpl;
    field->type         = stored_type;
    field->mode         = stored_mode;
    field->validate     = validate;
    field->width        = static_cast<uint16_t>(size.width);
    field->template_len = static_cast<uint16_t>(template_len);
    field->length       = length;
    field->decimal_pos  = static_cast<uint8_t>(size.decimal_pos);
    form->current       = field;

    if (field->type == '9') {
        numeric_normalize(form, work + length);
    }
    field_display(form, nullptr, 0);
    return window_set_error(ERR_NONE);
}

void field_display(Form* form, const char* from, int16_t active) {
    if (form == nullptr || form->current == nullptr || window_state.window_count == 0) {
        return;
    }
    const Field& field  = *form->current;
    const uint8_t attr  = active != 0 ? form->active_attr : form->inactive_attr;
    const size_t first  = work_index(field, from, 0);
    const bool hide_all = field.type == 'P';
    const int16_t row   = field.row;

    int col    = field.col;
    size_t pos = 0;  // the walk's input position in work
    for (size_t at = 0;;) {
        const TemplateItem item = template_item_at(field.template_, at);
        if (item.kind == TemplateItemKind::End || item.kind == TemplateItemKind::Invalid) {
            break;
        }
        const bool drawn = pos >= first;
        switch (item.kind) {
            case TemplateItemKind::Literal:
                for (size_t i = 0; i < item.body_len; i++, col++) {
                    if (drawn) {
                        put_field_char(row, col, attr,
                                       static_cast<uint8_t>(field.template_[item.body + i]));
                    }
                }
                break;
            case TemplateItemKind::Decimal:
                if (drawn) {
                    put_field_char(row, col, attr, '.');
                }
                col++;
                break;
            case TemplateItemKind::Format:
            case TemplateItemKind::Choice:
            case TemplateItemKind::Exclusion:
                if (pos >= field.length) {
                    return;  // the template was changed behind the field's back
                }
                if (drawn) {
                    const bool hidden =
                        hide_all || (item.kind == TemplateItemKind::Format && item.format == 'P');
                    put_field_char(row, col, attr,
                                   hidden ? ' ' : static_cast<uint8_t>(field.work[pos]));
                }
                col++;
                pos++;
                break;
            default:
                break;
        }
        at = item.next;
    }
}

void numeric_fix_integer(Form* form, const char* from) {
    if (form == nullptr || form->current == nullptr) {
        return;
    }
    Field& field = *form->current;
    // Input positions 1 .. decimal_pos - 1 are the integer part; it may be empty.
    const size_t int_len =
        field.decimal_pos == 0 ? 0 : std::min<size_t>(field.decimal_pos - 1u, field.length);
    if (int_len == 0) {
        return;
    }
    char* s = field.work;
    for (size_t i = work_index(field, from, field.length); i < int_len; i++) {
        s[i] = ' ';
    }
    align_right(s, int_len);
    // Leading zeros become blanks, but the last integer position always keeps its digit.
    size_t i = 0;
    while (i < int_len && s[i] == ' ') {
        i++;
    }
    for (; i + 1 < int_len && s[i] == '0'; i++) {
        s[i] = ' ';
    }
    if (s[int_len - 1] == ' ') {
        s[int_len - 1] = '0';
    }
}

void numeric_normalize(Form* form, const char* from) {
    if (form == nullptr || form->current == nullptr) {
        return;
    }
    Field& field = *form->current;
    char* s      = field.work;
    for (size_t i = work_index(field, from, field.length); i < field.length; i++) {
        s[i] = ' ';
    }
    numeric_fix_integer(form, from);
    // The fraction part is input positions decimal_pos .. length; it is empty when the
    // template ends in its period or has none.
    const size_t frac_start =
        field.decimal_pos == 0 ? 0 : std::min<size_t>(field.decimal_pos - 1u, field.length);
    const size_t frac_len = field.length - frac_start;
    align_left(s + frac_start, frac_len);
    for (size_t k = frac_start; k < field.length; k++) {
        if (s[k] == ' ') {
            s[k] = '0';
        }
    }
}

void form_free(Form* form) {
    if (form == nullptr) {
        return;
    }
    for (Field* field = form->last_field; field != nullptr;) {
        Field* earlier = field->earlier;
        heap_free(field->work);
        heap_free(field);
        field = earlier;
    }
    // Unlink from the window's chain of forms. For the newest form, the usual case, its window
    // gets the older form back; a form further down is cut out of the chain.
    if (form->older != nullptr) {
        form->older->newer = form->newer;
    }
    if (form->newer != nullptr) {
        form->newer->older = form->older;
    } else {
        for (Window* w = window_state.active_window; w != nullptr; w = w->prev) {
            if (w->form == form) {
                w->form = form->older;
                break;
            }
        }
    }
    heap_free(form);
}
