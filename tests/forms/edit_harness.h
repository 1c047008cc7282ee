// A harness for driving form_edit from a key script: a borderless window over the whole
// screen (so window-relative and screen columns agree), a form with the settings form's
// attributes, fields defined from a table, and a look at the running form's state just
// before the script's last key is delivered.
//
// Templates and buffers live in heap blocks of exactly their own size, so a read past a
// template's NUL or a write past a buffer is caught by AddressSanitizer in the asan build.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "input/input.h"
#include "platform/platform.h"
#include "platform/script_console.h"
#include "screen/screen.h"
#include "support/pc_fixture.h"
#include "support/screen_dump.h"
#include "windows/windows.h"

namespace edit_harness {

using Keys = std::vector<uint16_t>;

inline Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Keys times(int n, uint16_t key) {
    return Keys(static_cast<size_t>(n), key);
}

inline Keys typed(const std::string& s) {
    Keys k;
    for (char c : s) {
        k.push_back(bios_key_for_ascii(static_cast<uint8_t>(c)));
    }
    return k;
}

constexpr uint8_t INACTIVE = 0x03;
constexpr uint8_t ACTIVE   = 0x0E;

struct FieldSpec {
    int row;
    int col;
    std::string tmpl;
    std::string text;
    char type               = ' ';
    int mode                = MODE_KEEP;
    FieldValidator validate = nullptr;
    std::string prefix      = "";  // bytes stored just before the template in its block
};

// The running form as the loop left it before reading the last key.
struct FormState {
    bool taken = false;
    std::vector<std::string> work;
    int field  = -1;  // index of the current field, in definition order
    int col    = -1;
    int pos    = -1;
    int insert = -1;
    std::string shown;  // the current field's cells on the screen
};

inline std::vector<Field*> fields_in_order(Form* form) {
    std::vector<Field*> out;
    for (Field* f = form->last_field; f != nullptr; f = f->earlier) {
        out.push_back(f);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

inline FormState form_state(Form* form) {
    FormState s;
    s.taken                    = true;
    std::vector<Field*> fields = fields_in_order(form);
    for (size_t i = 0; i < fields.size(); i++) {
        s.work.emplace_back(fields[i]->work, fields[i]->length);
        if (fields[i] == form->current) {
            s.field = static_cast<int>(i);
        }
    }
    s.col          = form->edit_col;
    s.pos          = form->work_pos;
    s.insert       = form->insert_mode;
    const Field* f = form->current;
    s.shown        = screen_row(f->row, f->col, f->col + f->width - 1);
    return s;
}

struct EditCase;

class FormEditTest : public PcTest {
   protected:
    std::vector<std::unique_ptr<char[]>> templates;
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<size_t> lengths;
    std::vector<std::string> defined;  // the buffers as field_define left them
    FormState before_last;

    void SetUp() override {
        PcTest::SetUp();
        pc.mouse_present = false;
        video_info_reset();
        window_state_reset();
        input_reset();
        video_init();
        ASSERT_GT(window_open(0, 0, 24, 79, 5, 0x07, 0x07), 0);
        probe_target = this;
    }

    void TearDown() override {
        probe_target = nullptr;
        window_state_reset();
        PcTest::TearDown();
    }

    // Begins a form and defines every field; the buffers are then as field_define left them.
    void define(const std::vector<FieldSpec>& fields) {
        ASSERT_EQ(form_begin(INACTIVE, ACTIVE), ERR_NONE);
        for (const FieldSpec& spec : fields) {
            const std::string whole = spec.prefix + spec.tmpl;
            auto tmpl               = std::make_unique<char[]>(whole.size() + 1);
            std::memcpy(tmpl.get(), whole.c_str(), whole.size() + 1);
            const size_t length = template_measure(spec.tmpl.c_str()).length;
            const size_t size   = std::max(length, spec.text.size()) + 1;
            auto buffer         = std::make_unique<char[]>(size);
            std::memcpy(buffer.get(), spec.text.c_str(), spec.text.size() + 1);
            ASSERT_EQ(field_define(static_cast<int16_t>(spec.row), static_cast<int16_t>(spec.col),
                                   buffer.get(), tmpl.get() + spec.prefix.size(),
                                   static_cast<int16_t>(static_cast<uint8_t>(spec.type)),
                                   static_cast<int16_t>(spec.mode), spec.validate),
                      ERR_NONE)
                << "template " << spec.tmpl;
            templates.push_back(std::move(tmpl));
            buffers.push_back(std::move(buffer));
            lengths.push_back(length);
        }
        for (size_t i = 0; i < buffers.size(); i++) {
            defined.push_back(buffer(i));
        }
    }

    std::string buffer(size_t i) const {
        return std::string(buffers[i].get());
    }

    Form* form() const {
        return window_state.active_window->form;
    }

    // Runs form_edit on `keys` followed by `last` (0: none, the keys must end the form), and
    // keeps the form's state as it was just before `last` was read.
    int16_t run(const Keys& keys, uint16_t last) {
        script.keys(keys);
        if (last != 0) {
            script.key(last);
        }
        if (script.console.wait_input != probe_wait) {
            original_wait             = script.console.wait_input;
            script.console.wait_input = probe_wait;
        }
        return form_edit();
    }

    // Back to an empty screen with one window and no form, for the next row of a table.
    void fresh() {
        window_state_reset();
        templates.clear();
        buffers.clear();
        lengths.clear();
        defined.clear();
        before_last = FormState{};
        script.events.clear();
        ASSERT_GT(window_open(0, 0, 24, 79, 5, 0x07, 0x07), 0);
    }

    // Runs one row of an editing table: its keys, then Esc. Checks the state before Esc, and
    // that Esc gave back the buffers exactly as field_define left them.
    void check(const EditCase& c);

   private:
    static inline FormEditTest* probe_target                         = nullptr;
    static inline bool (*original_wait)(void*, int64_t, const char*) = nullptr;

    static bool probe_wait(void* user, int64_t deadline_ms, const char* what) {
        FormEditTest* t = probe_target;
        if (t != nullptr && !t->before_last.taken && t->script.events.size() == 1 &&
            window_state.active_window != nullptr && window_state.active_window->form != nullptr) {
            t->before_last = form_state(window_state.active_window->form);
        }
        return original_wait(user, deadline_ms, what);
    }
};

// One row of an editing table: the fields, the keys, and what the form holds before the
// closing Esc.
struct EditCase {
    const char* name;
    std::vector<FieldSpec> fields;
    Keys keys;
    std::vector<std::string> work;
    int field;
    int col;
    int insert = 0;
};

inline std::string show_keys(const Keys& keys) {
    std::string out;
    char buf[8];
    for (uint16_t k : keys) {
        std::snprintf(buf, sizeof buf, "%04X ", k);
        out += buf;
    }
    return out;
}

}  // namespace edit_harness

namespace edit_harness {

inline void FormEditTest::check(const EditCase& c) {
    SCOPED_TRACE(std::string(c.name) + " / keys " + show_keys(c.keys));
    fresh();
    define(c.fields);
    EXPECT_EQ(run(c.keys, KEY_ESC), ERR_ESCAPE);
    ASSERT_TRUE(before_last.taken);
    EXPECT_EQ(before_last.work, c.work);
    EXPECT_EQ(before_last.field, c.field);
    EXPECT_EQ(before_last.col, c.col);
    EXPECT_EQ(before_last.insert, c.insert);
    for (size_t i = 0; i < buffers.size(); i++) {
        EXPECT_EQ(buffer(i), defined[i]) << "buffer " << i << " after Esc";
    }
    EXPECT_EQ(form(), nullptr) << "the form is freed";
}

}  // namespace edit_harness
