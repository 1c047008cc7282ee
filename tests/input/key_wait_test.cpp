// The key wait: keyboard codes, the mouse as a joystick, the poll's priorities, and a wait
// that sleeps instead of spinning.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "input/input.h"
#include "screen/screen.h"
#include "support/pc_fixture.h"

namespace {

class KeyWaitTest : public PcTest {
   protected:
    void SetUp() override {
        PcTest::SetUp();
        video_info_reset();
        input_reset();
    }

    void mouse_on() {
        ASSERT_NE(mouse_reset(), 0);
        mouse_mode_set(3);
    }
};

// Pixels of `cells` text cells.
constexpr int px(int cells) {
    return cells * 8;
}

TEST_F(KeyWaitTest, WithoutAMouseKeyGetReturnsTheBiosCodes) {
    pc.mouse_present = false;
    EXPECT_EQ(mouse_reset(), 0);
    EXPECT_EQ(mouse_mode, 0);
    script.keys({KEY_CTRL_ENTER, KEY_ENTER, KEY_ESC, 0x1E61});
    pc.record_calls = true;
    for (uint16_t want : {KEY_CTRL_ENTER, KEY_ENTER, KEY_ESC, uint16_t{0x1E61}}) {
        EXPECT_EQ(key_get(), want);
    }
    for (const InterruptRecord& call : pc.calls) {
        EXPECT_NE(call.n, 0x33) << "no driver call without a mouse";
    }
}

TEST_F(KeyWaitTest, KeyReadyAndKeyRead) {
    EXPECT_EQ(key_ready(), 0);
    pc_key_push(0x1E61);
    EXPECT_EQ(key_ready(), -1);
    EXPECT_EQ(key_ready(), -1) << "the key stays in the buffer";
    EXPECT_EQ(key_read(), 0x1E61);
    EXPECT_EQ(key_ready(), 0);
}

// One row of the key-wait table: what happens before key_get, what the script delivers
// while it waits, and the code it must return.
struct WaitCase {
    const char* name;
    std::function<void()> before;  // events already in the machine
    std::function<void(ScriptConsole&)> script;
    uint16_t want;
};

TEST_F(KeyWaitTest, MouseEventsBecomeKeys) {
    auto none = [] {};
    // clang-format off
    const WaitCase cases[] = {
        {"key while idle", none, [](ScriptConsole& s) { s.key(0x1E61); }, 0x1E61},
        {"left release is Enter", none, [](ScriptConsole& s) { s.mouse_click(0); }, KEY_ENTER},
        {"right release is Esc", none, [](ScriptConsole& s) { s.mouse_click(1); }, KEY_ESC},
        {"a press alone is nothing", none,
         [](ScriptConsole& s) { s.mouse_button(0, true); s.key(0x1E61); }, 0x1E61},
        {"row 10 is Up", none, [](ScriptConsole& s) { s.mouse_move(0, -px(2)); }, KEY_UP},
        {"row 14 is Down", none, [](ScriptConsole& s) { s.mouse_move(0, px(2)); }, KEY_DOWN},
        {"col 36 is Left", none, [](ScriptConsole& s) { s.mouse_move(-px(4), 0); }, KEY_LEFT},
        {"col 44 is Right", none, [](ScriptConsole& s) { s.mouse_move(px(4), 0); }, KEY_RIGHT},
        {"row 0 col 79: vertical wins", none,
         [](ScriptConsole& s) { s.mouse_move(px(39), -px(12)); }, KEY_UP},
        {"row 24 col 0: vertical wins", none,
         [](ScriptConsole& s) { s.mouse_move(-px(40), px(12)); }, KEY_DOWN},
        {"middle zone edges give nothing", none,
         [](ScriptConsole& s) {
             s.mouse_move(-px(3), -px(1));  // (11, 37)
             s.mouse_move(px(6), px(2));    // (13, 43)
             s.mouse_move(px(0), -px(1));   // (12, 43)
             s.mouse_move(px(1), 0);        // (12, 44): Right
         }, KEY_RIGHT},
        {"moves inside the zone, then a key", none,
         [](ScriptConsole& s) { s.mouse_move(px(2), px(1)); s.key(KEY_TAB); }, KEY_TAB},
        {"within a cell the row stays 12", none,
         [](ScriptConsole& s) { s.mouse_move(0, 7); s.mouse_move(0, -8); s.mouse_click(1); },
         KEY_ESC},
        {"release before the call is forgotten",
         [] { pc_mouse_button(0, true); pc_mouse_button(0, false); pc_mouse_button(1, true);
              pc_mouse_button(1, false); },
         [](ScriptConsole& s) { s.key(0x1E61); }, 0x1E61},
        {"pointer moved away before the call is re-centred",
         [] { pc_mouse_move(0, -px(10)); },
         [](ScriptConsole& s) { s.key(0x1E61); }, 0x1E61},
    };
    // clang-format on
    for (const WaitCase& c : cases) {
        pc_reset();
        input_reset();
        script.events.clear();
        mouse_on();
        c.before();
        c.script(script);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_get(), c.want);
        EXPECT_TRUE(script.used_up()) << "events left over";
    }
}

// Both buttons released while the poll sleeps: one pass sees both, the left wins, and the
// right release is lost when the next key_get clears the counters. The script console
// delivers one event per wait, so this wait is written out by hand.
TEST_F(KeyWaitTest, BothReleasesInOnePassGiveEnterAndLoseTheRight) {
    mouse_on();
    pc_mouse_button(0, true);
    pc_mouse_button(1, true);
    script.console.wait_input = [](void* user, int64_t, const char*) {
        static_cast<ScriptConsole*>(user)->waits++;
        pc_mouse_button(1, false);
        pc_mouse_button(0, false);
        return true;
    };
    EXPECT_EQ(key_get(), KEY_ENTER);
    EXPECT_EQ(pc.mouse_releases[1], 1) << "the right release is still counted";

    script.console.wait_input = [](void* user, int64_t, const char*) {
        static_cast<ScriptConsole*>(user)->waits++;
        pc_key_push(KEY_TAB);
        return true;
    };
    EXPECT_EQ(key_get(), KEY_TAB) << "the next call forgot the right release";
}

// A key and both releases arrive in one wait (inside a pass's position check, with the
// pointer in the middle zone): the next pass looks at the keyboard first.
TEST_F(KeyWaitTest, AKeyBeatsButtonReleasesOfTheSamePass) {
    mouse_on();
    pc_mouse_button(0, true);
    pc_mouse_button(1, true);
    script.console.wait_input = [](void* user, int64_t, const char*) {
        static_cast<ScriptConsole*>(user)->waits++;
        pc_mouse_button(0, false);
        pc_mouse_button(1, false);
        pc_key_push(0x1E61);
        return true;
    };
    EXPECT_EQ(key_get(), 0x1E61);
}

TEST_F(KeyWaitTest, KeyWaitingAtTheStartIsReadWithoutTouchingTheMouse) {
    mouse_on();
    pc_key_push(KEY_F1);
    pc.record_calls = true;
    EXPECT_EQ(key_get(), KEY_F1);
    for (const InterruptRecord& call : pc.calls) {
        EXPECT_NE(call.n, 0x33);
    }
}

TEST_F(KeyWaitTest, EachCallReCentresAndClearsInOrder) {
    mouse_on();
    video.columns = 132;  // the centre does not follow the screen size
    script.mouse_move(0, -px(3));
    pc.record_calls = true;
    EXPECT_EQ(key_get(), KEY_UP);
    std::vector<std::string> mouse;
    for (const InterruptRecord& call : pc.calls) {
        if (call.n == 0x33) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%u bx=%u cx=%u dx=%u", call.in.ax, call.in.bx,
                          call.in.ax == 4 ? call.in.cx : 0, call.in.ax == 4 ? call.in.dx : 0);
            mouse.emplace_back(buf);
        }
    }
    ASSERT_GE(mouse.size(), 5u);
    EXPECT_EQ(mouse[0], "4 bx=0 cx=320 dx=96");
    EXPECT_EQ(mouse[1], "5 bx=0 cx=0 dx=0");
    EXPECT_EQ(mouse[2], "5 bx=1 cx=0 dx=0");
    EXPECT_EQ(mouse[3], "6 bx=0 cx=0 dx=0");
    EXPECT_EQ(mouse[4], "6 bx=1 cx=0 dx=0");
}

// While nothing happens the poll sleeps in the mouse position service: each event the
// script delivers costs one wait and a bounded number of service calls.
TEST_F(KeyWaitTest, ABlockedWaitDoesNoBusyPolling) {
    mouse_on();
    constexpr int idle_moves = 50;
    for (int i = 0; i < idle_moves; i++) {
        script.mouse_move(i % 2 == 0 ? px(1) : -px(1), 0);  // stays in the middle zone
    }
    script.key(KEY_ENTER);
    pc.record_calls = true;
    EXPECT_EQ(key_get(), KEY_ENTER);
    EXPECT_EQ(script.waits, unsigned{idle_moves + 1});
    // Set-up is seven calls (status, centre, four counter clears, status); each pass is four
    // (status, two releases, position), one pass without a wait and one per event; the last
    // pass finds the key after two calls.
    EXPECT_EQ(pc.calls.size(), size_t{7 + 4 * (idle_moves + 2) + 2});
}

TEST_F(KeyWaitTest, MouseModeSetClampsOnlyWithAMouse) {
    struct {
        int16_t in, want;
    } const cases[] = {{7, 3}, {-2, 0}, {2, 2}, {3, 3}, {0, 0}, {1, 1}};

    for (const auto& c : cases) {
        input_reset();
        mouse_mode_set(c.in);
        EXPECT_EQ(mouse_mode, 0) << "no mouse detected, mode " << c.in;
        ASSERT_NE(mouse_reset(), 0);
        EXPECT_EQ(mouse_mode, 1);
        mouse_mode_set(c.in);
        EXPECT_EQ(mouse_mode, c.want) << "mode " << c.in;
    }
}

TEST_F(KeyWaitTest, MouseModeWithoutBitZeroReadsOnlyTheKeyboard) {
    mouse_on();
    mouse_mode_set(2);
    pc_key_push(KEY_ESC);
    pc.record_calls = true;
    EXPECT_EQ(key_get(), KEY_ESC);
    for (const InterruptRecord& call : pc.calls) {
        EXPECT_NE(call.n, 0x33);
    }
}

TEST_F(KeyWaitTest, MouseReset) {
    struct {
        const char* name;
        uint8_t dos;
        bool vector_set;
        bool driver;
        int16_t want;
        bool driver_called;
    } const cases[] = {
        {"DOS 1: no mouse", 1, true, true, 0, false},
        {"DOS 2, null vector", 2, false, true, 0, false},
        {"DOS 2, vector, driver", 2, true, true, -1, true},
        {"DOS 5, driver", 5, true, true, -1, true},
        {"DOS 5, null vector", 5, false, true, 0, false},
        {"DOS 5, vector but no driver", 5, true, false, 0, true},
    };

    for (const auto& c : cases) {
        pc_reset();
        input_reset();
        pc.dos_major     = c.dos;
        pc.mouse_present = c.driver;
        if (!c.vector_set) {
            pc.int33_segment = 0;
            pc.int33_offset  = 0;
        }
        pc.record_calls = true;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mouse_reset(), c.want);
        EXPECT_EQ(mouse_mode, c.want != 0 ? 1 : 0);
        bool called = false;
        for (const InterruptRecord& call : pc.calls) {
            called = called || call.n == 0x33;
        }
        EXPECT_EQ(called, c.driver_called);
    }
}

TEST_F(KeyWaitTest, DosVersionIsAskedOnce) {
    pc.record_calls = true;
    mouse_reset();
    mouse_reset();
    int asked = 0;
    for (const InterruptRecord& call : pc.calls) {
        asked += call.n == 0x21 && (call.in.ax >> 8) == 0x30;
    }
    EXPECT_EQ(asked, 1);
}

TEST_F(KeyWaitTest, PointerInCellsAndReleaseCounts) {
    mouse_on();
    mouse_goto(3, 70);
    EXPECT_EQ(pc.mouse_x, 560);
    EXPECT_EQ(pc.mouse_y, 24);
    pc_mouse_move(7, 7);  // still within the same cell
    int16_t row = 0;
    int16_t col = 0;
    mouse_status(&row, &col);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 70);

    pc_mouse_button(1, true);
    pc_mouse_button(1, false);
    pc_mouse_button(1, true);
    pc_mouse_button(1, false);
    EXPECT_EQ(mouse_release_info(0), 0);
    EXPECT_EQ(mouse_release_info(1), 2);
    EXPECT_EQ(mouse_release_info(1), 0) << "asking resets the count";
}

}  // namespace
