// Fuzz target for templates and field definition. Input layout:
//
//   byte 0   field type (the raw byte)
//   byte 1   mode, as the byte minus '0' ("0", "1", "2"; other bytes give other values)
//   byte 2   column, as the byte minus 'a' (so "a" is column 0; bytes below 'a' are negative)
//   byte 3   redraw position, as the byte minus 'a' (index into work; below 'a': the whole field)
//   byte 4   heap failure, as the byte minus '0' (1: the work array, 2: the Field; else none)
//   then     the template up to a NUL, then the caller's buffer up to the end of the input
//
// The template goes through template_measure, field_define, field_display and
// numeric_normalize on a bordered window whose interior is 38 columns wide. Checked: every
// measure agrees with a second, independent count; field_define gives the code its steps
// give, in their order, and leaves the state the failure leaves; work always holds exactly
// `length` characters; the drawing matches the template cell by cell and touches nothing
// outside the field's row; the caller's buffer is not written past its text; normalisation
// keeps the length, fills the fraction and is idempotent; every block is freed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "fuzz_input.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "windows/windows.h"

namespace {

#define CHECK(cond)                                                                       \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "form_fields_fuzz: check failed: %s (line %d)\n", #cond, \
                         __LINE__);                                                       \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

constexpr int FIELD_ROW  = 3;  // window-relative
constexpr int ORIGIN_ROW = 3;  // screen row of interior row 0
constexpr int ORIGIN_COL = 6;  // screen column of interior column 0
constexpr int INTERIOR_W = 38;
constexpr uint8_t MARK   = 0x01;
constexpr uint8_t MARK_A = 0x11;

// One screen column of a template as drawn: what stands there, and which input position the
// walk has reached when it comes to it.
struct Column {
    bool input;       // an input position (shows the work character)
    bool hidden;      // format P
    uint8_t ch;       // the literal character or the period
    size_t position;  // input positions before this column
};

struct Count {
    bool valid   = false;
    size_t width = 0, length = 0, decimal_pos = 0;
    std::vector<Column> columns;
};

// The template read again, character by character, without the form layer's reader.
Count count_template(const unsigned char* t) {
    Count c;
    bool dot = false;
    size_t i = 0;
    while (t[i] != 0) {
        const unsigned char ch = t[i];
        if (ch == ' ') {
            i++;
        } else if (ch == '"' || ch == '\'') {
            size_t j = i + 1;
            while (t[j] != 0 && t[j] != ch) {
                c.columns.push_back({false, false, t[j], c.length});
                j++;
            }
            if (t[j] == 0) {
                return Count{};
            }
            i = j + 1;
        } else if (ch == '.') {
            if (dot) {
                return Count{};
            }
            dot           = true;
            c.decimal_pos = c.length + 1;
            c.columns.push_back({false, false, '.', c.length});
            i++;
        } else if (ch == '<' || ch == '[') {
            const unsigned char close = ch == '<' ? '>' : ']';
            size_t j                  = i + 1;
            while (t[j] != 0 && t[j] != close) {
                j++;
            }
            if (t[j] == 0) {
                return Count{};
            }
            c.columns.push_back({true, false, 0, c.length});
            c.length++;
            i = j + 1;
        } else if (std::strchr("#9%*?AULMXPHDTYFW", ch) != nullptr) {
            c.columns.push_back({true, ch == 'P', 0, c.length});
            c.length++;
            i++;
        } else {
            return Count{};
        }
    }
    c.valid = true;
    c.width = c.columns.size();
    if (!dot) {
        c.decimal_pos = c.length + 1;
    }
    return c;
}

uint16_t cell(int row, int col) {
    return video_peek_word(video.video_segment, static_cast<uint16_t>(2 * (row * 80 + col)));
}

// The index of the cell at row `r`, column `c` in a copy of the 80x25 screen.
size_t at(int r, int c) {
    return static_cast<size_t>(r * 80 + c);
}

std::vector<uint16_t> screen_cells() {
    std::vector<uint16_t> cells(25 * 80);
    for (int r = 0; r < 25; r++) {
        for (int c = 0; c < 80; c++) {
            cells[at(r, c)] = cell(r, c);
        }
    }
    return cells;
}

// Every cell outside the field's row is as it was.
void check_only_field_row(const std::vector<uint16_t>& before) {
    const std::vector<uint16_t> after = screen_cells();
    for (int r = 0; r < 25; r++) {
        if (r == ORIGIN_ROW + FIELD_ROW) {
            continue;
        }
        for (int c = 0; c < 80; c++) {
            CHECK(after[at(r, c)] == before[at(r, c)]);
        }
    }
}

// The field's row: marked cells in the interior, except where `from` says cells were drawn;
// the cells of the row outside the interior as they were.
void check_drawing(const Count& count, const Field& field, int col, size_t from, uint8_t attr,
                   const std::vector<uint16_t>& before) {
    const int row = ORIGIN_ROW + FIELD_ROW;
    for (int x = 0; x < 80; x++) {
        if (x < ORIGIN_COL || x >= ORIGIN_COL + INTERIOR_W) {
            CHECK(cell(row, x) == before[at(row, x)]);
        }
    }
    for (int x = 0; x < INTERIOR_W; x++) {
        uint16_t want = static_cast<uint16_t>(MARK_A << 8 | MARK);
        const int k   = x - col;
        if (k >= 0 && static_cast<size_t>(k) < count.columns.size()) {
            const Column& c = count.columns[static_cast<size_t>(k)];
            if (c.position >= from) {
                uint8_t ch = c.ch;
                if (c.input) {
                    ch = (c.hidden || field.type == 'P')
                             ? ' '
                             : static_cast<uint8_t>(field.work[c.position]);
                }
                want = static_cast<uint16_t>(attr << 8 | ch);
            }
        }
        CHECK(cell(row, ORIGIN_COL + x) == want);
    }
}

void mark_field_row() {
    for (int x = 0; x < INTERIOR_W; x++) {
        video_poke_word(video.video_segment,
                        static_cast<uint16_t>(2 * ((ORIGIN_ROW + FIELD_ROW) * 80 + ORIGIN_COL + x)),
                        static_cast<uint16_t>(MARK_A << 8 | MARK));
    }
}

void check_normalized(const Field& field) {
    CHECK(std::strlen(field.work) == field.length);
    const size_t int_len = field.decimal_pos - 1u;
    if (int_len > 0) {
        CHECK(field.work[int_len - 1] != ' ');
    }
    for (size_t i = int_len; i < field.length; i++) {
        CHECK(field.work[i] != ' ');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) {
        return 0;
    }
    const auto type     = static_cast<int16_t>(data[0]);
    const auto mode     = static_cast<int16_t>(data[1] - '0');
    const auto col      = static_cast<int16_t>(data[2] - 'a');
    const int from_arg  = data[3] - 'a';
    const int fail_at   = data[4] - '0';
    const auto* rest    = data + 5;
    const size_t rest_n = size - 5;
    const auto* nul     = static_cast<const uint8_t*>(std::memchr(rest, 0, rest_n));
    const size_t tmpl_n = nul != nullptr ? static_cast<size_t>(nul - rest) : rest_n;

    // The template in a block of exactly its size, so a read past its NUL is caught.
    std::vector<char> tmpl(rest, rest + tmpl_n);
    tmpl.push_back('\0');
    std::string text;
    if (nul != nullptr) {
        for (const uint8_t* p = nul + 1; p < rest + rest_n && *p != 0; p++) {
            text.push_back(static_cast<char>(*p));
        }
    }

    const Count count = count_template(reinterpret_cast<const unsigned char*>(tmpl.data()));
    const TemplateSize measured = template_measure(tmpl.data());
    if (count.valid) {
        CHECK(measured.width == count.width);
        CHECK(measured.length == count.length);
        CHECK(measured.decimal_pos == count.decimal_pos);
    } else {
        CHECK(measured.width == 0 && measured.length == 0 && measured.decimal_pos == 0);
    }

    pc_reset();
    pc_set_console(nullptr);
    video_info_reset();
    window_state_reset();
    heap_fail_at(0);
    const unsigned blocks = heap_live_blocks();
    CHECK(window_open(2, 5, 10, 44, 0, 0x07, 0x07) != 0);
    const unsigned window_blocks = heap_live_blocks();
    CHECK(form_begin(0x30, 0x4F) == ERR_NONE);
    Form* form = window_state.active_window->form;

    // The caller's buffer: room for any field, and a pattern past the text that must stay.
    std::vector<char> buffer(std::max<size_t>(text.size() + 1, 255) + 16, '\xAA');
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    const std::vector<uint16_t> before = screen_cells();
    const auto stored_mode             = static_cast<uint8_t>(mode);

    int16_t want = ERR_NONE;
    bool sized   = false;  // the buffer was cut or padded before the outcome
    if (col < 0 || col >= INTERIOR_W) {
        want = ERR_BAD_COORDS;
    } else if (!count.valid || count.length == 0 || count.length > 254 || tmpl_n > 65535) {
        want = ERR_BAD_TEMPLATE;
    } else if (static_cast<size_t>(col) + count.width - 1 > 255) {
        want = ERR_BAD_COORDS;
    } else {
        sized = stored_mode != 0;
        if (fail_at == 1 || fail_at == 2) {
            want = ERR_NO_MEMORY;
            heap_fail_at(static_cast<unsigned>(fail_at));
        }
    }
    mark_field_row();
    const int16_t got =
        field_define(FIELD_ROW, col, buffer.data(), tmpl.data(), type, mode, nullptr);
    heap_fail_at(0);
    CHECK(got == want);
    CHECK(window_state.last_error == want);
    check_only_field_row(before);

    // The buffer: as given, or cut / padded / blanked to the field's length, and never
    // written past the larger of its text and that length.
    std::string want_text = text;
    if (sized || (want == ERR_NONE && stored_mode == 0)) {
        want_text.resize(count.length, ' ');
        if (stored_mode == 0) {
            want_text.assign(count.length, ' ');
        }
    }
    CHECK(std::string(buffer.data()) == want_text);
    for (size_t i = std::max(text.size(), count.length) + 1; i < buffer.size(); i++) {
        CHECK(buffer[i] == '\xAA');
    }

    if (want != ERR_NONE) {
        CHECK(form->last_field == nullptr);
        CHECK(heap_live_blocks() == window_blocks + 1);
    } else {
        Field& field = *form->last_field;
        CHECK(form->current == &field);
        CHECK(field.length == count.length);
        CHECK(field.width == count.width);
        CHECK(field.decimal_pos == count.decimal_pos);
        CHECK(field.template_len == tmpl_n);
        CHECK(field.mode == stored_mode);
        CHECK(field.type == static_cast<uint8_t>(type));
        CHECK(std::strlen(field.work) == field.length);
        if (field.type == '9') {
            check_normalized(field);
            std::string once(field.work);
            numeric_normalize(form, field.work + field.length);
            CHECK(once == field.work);
        } else {
            CHECK(std::string(field.work) == want_text);
        }
        check_drawing(count, field, col, 0, form->inactive_attr, before);

        // A redraw from a position: only that position, what follows, and the literal text
        // between it and the position before it.
        const size_t from =
            from_arg < 0 ? 0 : std::min<size_t>(static_cast<size_t>(from_arg), field.length);
        mark_field_row();
        field_display(form, from_arg < 0 ? nullptr : field.work + from, 1);
        CHECK(window_state.last_error == ERR_NONE);
        check_drawing(count, field, col, from, form->active_attr, before);
        check_only_field_row(before);

        numeric_normalize(form, field.work + from);
        check_normalized(field);
        numeric_fix_integer(form, field.work);
        CHECK(std::strlen(field.work) == field.length);
    }

    form_free(form);
    CHECK(window_state.active_window->form == nullptr);
    CHECK(heap_live_blocks() == window_blocks);
    window_state_reset();
    CHECK(heap_live_blocks() == blocks);
    return 0;
}
