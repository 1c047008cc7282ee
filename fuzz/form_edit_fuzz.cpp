// Fuzz target for the form editing loop: random forms driven by random key streams.
//
// Input: one byte for the number of fields (1-6), then per field its row and column, a
// template built from item choices (format characters, sets with any members, literal text,
// a decimal point, blanks, now and then a raw byte), a byte placed just before the template,
// the type, the mode, a validation routine and a buffer text; then the keys, each one byte
// (printable characters, the keys of the key map, odd codes) or a raw 16-bit code. A final
// Esc is always queued after them.
//
// Before every key is delivered (from inside the console's wait) the running form must hold:
// the cursor on an input position of the current field, its template index on that position's
// item and its column on that item's column; every work text exactly `length` characters; the
// caller's buffers untouched; and, when no two fields overlap, the screen showing every
// field's work text, the current one in the active attribute. Afterwards: the loop ended by
// itself; after Esc every buffer is as field_define left it; after a finish every buffer holds
// exactly `length` characters, the fields that were not current the text they had; every
// block of the form is given back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "forms/template_reader.h"
#include "fuzz_input.h"
#include "input/input.h"
#include "platform/platform.h"
#include "platform/script_console.h"
#include "screen/screen.h"
#include "windows/windows.h"

namespace {

// Validation routines: each reads its answer from a table set per input.
struct ValidatorRule {
    uint8_t kind;    // 0 accept, 1 refuse always, 2 refuse while the first character is `ch`
    int16_t result;  // the refusal, any value (out of range included)
    char ch;
};

ValidatorRule rules[6];

template <int N>
int16_t validator(char* work) {
    const ValidatorRule& r = rules[N];
    if (r.kind == 1 || (r.kind == 2 && work[0] == r.ch)) {
        return r.result;
    }
    return 0;
}

const FieldValidator validators[6] = {validator<0>, validator<1>, validator<2>,
                                      validator<3>, validator<4>, validator<5>};

const char FORMATS[] = "#9%*?AULMXPHDTYFW";

// A set member or literal character: any byte but NUL and the closing one.
char member(FuzzInput& in, char close) {
    uint8_t b = in.byte();
    if (b == 0 || b == static_cast<uint8_t>(close)) {
        b = 'a';
    }
    return static_cast<char>(b);
}

std::string make_template(FuzzInput& in) {
    std::string t;
    bool decimal    = false;
    bool input      = false;
    const int items = 1 + in.byte() % 12;
    for (int i = 0; i < items; i++) {
        const uint8_t choice = in.byte();
        switch (choice % 12) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                t += FORMATS[in.byte() % 17];
                input = true;
                break;
            case 5:
            case 6: {
                const bool choice_set = choice % 12 == 5;
                const char close      = choice_set ? '>' : ']';
                const int n           = in.byte() % 4;
                t += choice_set ? '<' : '[';
                for (int k = 0; k < n; k++) {
                    t += member(in, close);
                }
                t += close;
                input = true;
                break;
            }
            case 7: {
                const char quote = (in.byte() & 1) != 0 ? '"' : '\'';
                const int n      = in.byte() % 4;
                t += quote;
                for (int k = 0; k < n; k++) {
                    t += member(in, quote);
                }
                t += quote;
                break;
            }
            case 8:
                if (!decimal) {
                    t += '.';
                    decimal = true;
                }
                break;
            case 9:
                t += ' ';
                break;
            case 10:
                t += FORMATS[in.byte() % 17];
                input = true;
                break;
            default: {
                const uint8_t raw = in.byte();
                if (raw != 0) {
                    t += static_cast<char>(raw);  // may well make the template invalid
                }
                break;
            }
        }
    }
    if (!input) {
        t += '#';
    }
    return t;
}

// Key codes of the key map and a few that are none of it.
// clang-format off
const uint16_t PALETTE[] = {
    KEY_ESC, KEY_CTRL_ENTER, KEY_ENTER, KEY_TAB, KEY_SHIFT_TAB, KEY_UP, KEY_DOWN,
    KEY_CTRL_HOME, KEY_CTRL_END, KEY_HOME, KEY_END, KEY_LEFT, KEY_RIGHT, KEY_CTRL_LEFT,
    KEY_CTRL_RIGHT, KEY_INS, KEY_DEL, KEY_BACKSPACE, KEY_CTRL_BACKSPACE, KEY_CTRL_T,
    KEY_CTRL_U, KEY_CTRL_Y, KEY_CTRL_R, KEY_PERIOD, KEY_PAD_PERIOD, KEY_F1,
    0x2D00, 0x0000, 0xFFFF, 0x00E9, 0x2207, 0x0E7F,
    KEY_LEFT, KEY_RIGHT, KEY_HOME, KEY_END, KEY_TAB, KEY_BACKSPACE, KEY_PERIOD, KEY_DEL,
};
// clang-format on
constexpr size_t PALETTE_SIZE = sizeof PALETTE / sizeof PALETTE[0];

uint16_t make_key(FuzzInput& in) {
    const uint8_t b = in.byte();
    if (b < 96) {
        return bios_key_for_ascii(static_cast<uint8_t>(0x20 + b));
    }
    if (b < 240) {
        return PALETTE[(b - 96) % PALETTE_SIZE];
    }
    const uint16_t lo = in.byte();
    const uint16_t hi = in.byte();
    return static_cast<uint16_t>(lo | (hi << 8));
}

struct DefinedField {
    std::unique_ptr<char[]> tmpl;  // a byte of the input, then the template
    std::unique_ptr<char[]> buffer;
    size_t block;  // size of the buffer's block
    std::string defined;
};

struct Run {
    Form* form = nullptr;
    std::vector<DefinedField> fields;
    std::vector<std::string> last_work;  // the work texts before the latest key
    int last_current                          = -1;
    bool (*wait)(void*, int64_t, const char*) = nullptr;
    bool clean_layout = false;  // every field wholly on the screen, none overlapping another
};

Run* run_now = nullptr;

std::vector<Field*> fields_in_order(Form* form) {
    std::vector<Field*> out;
    for (Field* f = form->last_field; f != nullptr; f = f->earlier) {
        out.insert(out.begin(), f);
    }
    return out;
}

// Whether the screen shows the field's work text (blanks for hidden positions), its literal
// text and decimal point, all in `attr`.
void check_drawn(const Field* f, uint8_t attr) {
    const ScreenView view = pc_screen_view();
    size_t col            = f->col;
    size_t at             = 0;
    auto expect           = [&](uint8_t ch) {
        const uint8_t* cell = view.cells + 2 * (static_cast<size_t>(f->row) * view.columns + col);
        check(cell[0] == ch && cell[1] == attr);
        col++;
    };
    for (size_t pos = 0;;) {
        const TemplateItem item = template_item_at(f->template_, pos);
        if (item.kind == TemplateItemKind::End) {
            break;
        }
        if (item.kind == TemplateItemKind::Literal) {
            for (size_t i = 0; i < item.body_len; i++) {
                expect(static_cast<uint8_t>(f->template_[item.body + i]));
            }
        } else if (item.kind == TemplateItemKind::Decimal) {
            expect('.');
        } else if (template_item_is_input(item)) {
            const bool hidden =
                f->type == 'P' || (item.kind == TemplateItemKind::Format && item.format == 'P');
            expect(hidden ? ' ' : static_cast<uint8_t>(f->work[at]));
            at++;
        }
        pos = item.next;
    }
}

// Whether every field lies wholly on its screen row and no two share a cell.
bool layout_is_clean(Form* form) {
    std::vector<Field*> fields = fields_in_order(form);
    for (size_t i = 0; i < fields.size(); i++) {
        const Field* a = fields[i];
        if (a->col + a->width > 80) {
            return false;
        }
        for (size_t j = 0; j < i; j++) {
            const Field* b = fields[j];
            if (a->row == b->row && a->col < b->col + b->width && b->col < a->col + a->width) {
                return false;
            }
        }
    }
    return true;
}

// The invariants of a running form, checked before each key reaches it.
void check_form(Run& run) {
    check(window_state.active_window != nullptr && window_state.active_window->form == run.form);
    Form* form                 = run.form;
    std::vector<Field*> fields = fields_in_order(form);
    check(fields.size() == run.fields.size());
    run.last_current = -1;
    run.last_work.clear();
    for (size_t i = 0; i < fields.size(); i++) {
        const Field* f = fields[i];
        check(std::strlen(f->work) == f->length);
        check(std::memcmp(run.fields[i].buffer.get(), run.fields[i].defined.c_str(),
                          run.fields[i].defined.size() + 1) == 0);
        run.last_work.emplace_back(f->work, f->length);
        if (f == form->current) {
            run.last_current = static_cast<int>(i);
        }
    }
    check(run.last_current >= 0);
    const Field* f = form->current;
    check(form->work_pos >= 0 && form->work_pos < f->length);
    check(form->insert_mode <= 1);
    check(form->edit_row == f->row);
    // Walk the template to the cursor's input position.
    size_t columns = 0;
    int32_t seen   = 0;
    size_t pos     = 0;
    for (;;) {
        const TemplateItem item = template_item_at(f->template_, pos);
        check(item.kind != TemplateItemKind::End && item.kind != TemplateItemKind::Invalid);
        if (template_item_is_input(item)) {
            if (seen == form->work_pos) {
                check(static_cast<size_t>(form->template_pos) == item.start);
                break;
            }
            seen++;
        }
        columns += template_item_columns(item);
        pos = item.next;
    }
    check(form->edit_col == f->col + columns);
    if (run.clean_layout) {
        for (Field* each : fields) {
            check_drawn(each, each == f ? form->active_attr : form->inactive_attr);
        }
    }
}

bool checking_wait(void* user, int64_t deadline_ms, const char* what) {
    Run& run = *run_now;
    check_form(run);
    return run.wait(user, deadline_ms, what);
}

void fresh_machine(ScriptConsole& script) {
    pc_reset();
    heap_fail_at(0);
    pc.mouse_present = false;
    video_info_reset();
    window_state_reset();
    input_reset();
    pc_set_console(&script.console);
    video_init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    ScriptConsole script;
    fresh_machine(script);
    check(window_open(0, 0, 24, 79, 5, 0x07, 0x07) > 0);
    const unsigned blocks_before = heap_live_blocks();
    check(form_begin(0x03, 0x0E) == ERR_NONE);

    Run run;
    run.form         = window_state.active_window->form;
    const int wanted = 1 + in.byte() % 6;
    for (int i = 0; i < wanted; i++) {
        const int16_t row             = static_cast<int16_t>(in.byte() % 25);
        const int16_t col             = static_cast<int16_t>(in.byte() % 80);
        const std::string tmpl        = make_template(in);
        const char before             = static_cast<char>(in.byte());
        const uint8_t t               = in.byte();
        const char* types             = " ULMP9";
        const int16_t type            = t < 240 ? types[t % 6] : t;
        const uint8_t m               = in.byte();
        const int16_t mode            = m < 240 ? m % 3 : m;
        const uint8_t v               = in.byte();
        const size_t index            = run.fields.size();
        rules[index]                  = {static_cast<uint8_t>((v & 0x7F) % 3),
                                         static_cast<int16_t>(static_cast<int8_t>(in.byte())),
                                         static_cast<char>(in.byte())};
        const FieldValidator validate = (v & 0x80) != 0 ? validators[index] : nullptr;

        DefinedField field;
        field.tmpl    = std::make_unique<char[]>(tmpl.size() + 2);
        field.tmpl[0] = before;
        std::memcpy(field.tmpl.get() + 1, tmpl.c_str(), tmpl.size() + 1);
        const size_t length = template_measure(tmpl.c_str()).length;
        const size_t text   = in.byte() % 24;
        field.block         = (text > length ? text : length) + 1;
        field.buffer        = std::make_unique<char[]>(field.block);
        for (size_t k = 0; k < text; k++) {
            field.buffer[k] = static_cast<char>(in.byte());
        }
        field.buffer[text] = '\0';
        if (field_define(row, col, field.buffer.get(), field.tmpl.get() + 1, type, mode,
                         validate) == ERR_NONE) {
            run.fields.push_back(std::move(field));
        }
    }
    for (DefinedField& field : run.fields) {
        field.defined = field.buffer.get();
    }

    for (int keys = 0; keys < 400 && !in.empty(); keys++) {
        script.key(make_key(in));
    }
    script.key(KEY_ESC);

    run.clean_layout          = layout_is_clean(run.form);
    run.wait                  = script.console.wait_input;
    script.console.wait_input = checking_wait;
    run_now                   = &run;
    const int16_t result      = form_edit();
    run_now                   = nullptr;

    if (run.fields.empty()) {
        check(result == ERR_NO_FIELDS);
        form_free(run.form);
    } else if (result == ERR_ESCAPE) {
        for (const DefinedField& field : run.fields) {
            check(std::memcmp(field.buffer.get(), field.defined.c_str(),
                              field.defined.size() + 1) == 0);
        }
    } else {
        check(result == ERR_NONE);
        for (size_t i = 0; i < run.fields.size(); i++) {
            const DefinedField& field = run.fields[i];
            const size_t length       = run.last_work[i].size();
            check(std::strlen(field.buffer.get()) == length);
            if (static_cast<int>(i) != run.last_current) {
                check(std::memcmp(field.buffer.get(), run.last_work[i].c_str(), length) == 0);
            }
        }
    }
    check(window_state.active_window->form == nullptr);
    check(heap_live_blocks() == blocks_before);
    window_state_reset();
    pc_set_console(nullptr);
    return 0;
}
