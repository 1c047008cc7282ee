// Waiting for input: the keyboard service blocks until the script delivers a key, the
// keyboard status never waits, the mouse position waits only when nothing arrived since its
// last answer, the screen is presented before every wait, and a wait after the script is used
// up ends the test with a message instead of hanging.
#include <string>

#include "platform/platform.h"
#include "platform/script_console.h"
#include "support/pc_fixture.h"

namespace {

class WaitTest : public PcTest {
   protected:
    void SetUp() override {
        PcTest::SetUp();
        Registers r{.ax = 0x0F00};  // takes over the console's screen, so presents count
        interrupt_call(0x10, r);
    }

    static uint16_t read_key() {
        Registers r{.ax = 0x0000};
        interrupt_call(0x16, r);
        return r.ax;
    }

    static bool key_waiting() {
        Registers r{.ax = 0x0B00};
        interrupt_call(0x21, r);
        return r.al() == 0xFF;
    }

    static Registers mouse_status() {
        Registers r{.ax = 3};
        interrupt_call(0x33, r);
        return r;
    }
};

TEST_F(WaitTest, KeyboardBlocksUntilAKeyArrives) {
    script.mouse_move(8, 0);
    script.clock_step(25);
    script.key(0x1E61);
    script.key(0x011B);
    EXPECT_EQ(read_key(), 0x1E61);
    // The motion was one wait, the key (with the clock step before it) the next.
    EXPECT_EQ(script.waits, 2u);
    EXPECT_EQ(script.presents, 2u);
    EXPECT_EQ(pc.waits, 2u);
    EXPECT_EQ(script.now_ms, 25);
    EXPECT_EQ(pc.mouse_x, 328);
    EXPECT_EQ(script.events.size(), 1u);
}

TEST_F(WaitTest, QueuedKeysComeInOrderWithoutWaiting) {
    pc_key_push(0x1C0D);
    pc_key_push(0x1C0A);
    EXPECT_EQ(read_key(), 0x1C0D);
    EXPECT_EQ(read_key(), 0x1C0A);
    EXPECT_EQ(script.waits, 0u);
}

TEST_F(WaitTest, KeyboardStatusNeverWaits) {
    script.key(0x1E61);
    EXPECT_FALSE(key_waiting());
    EXPECT_EQ(script.waits, 0u);
    EXPECT_EQ(script.events.size(), 1u);

    pc_key_push(0x3062);
    EXPECT_TRUE(key_waiting());
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(pc.keys.size(), 1u);
}

TEST_F(WaitTest, MouseStatusWaitsOnlyWhenNothingArrived) {
    // Something counts as arrived at start, so the first answer comes at once.
    EXPECT_EQ(mouse_status().cx, 320);
    EXPECT_EQ(script.waits, 0u);

    // Nothing since: the next answer waits for the motion in the script.
    script.mouse_move(16, -8);
    Registers r = mouse_status();
    EXPECT_EQ(r.cx, 336);
    EXPECT_EQ(r.dx, 88);
    EXPECT_EQ(script.waits, 1u);

    // Input that arrived in another way (a key from the console) counts as well.
    pc_key_push(0x1E61);
    mouse_status();
    EXPECT_EQ(script.waits, 1u);

    // A button event or a key from the script also ends the wait.
    script.mouse_button(0, true);
    EXPECT_EQ(mouse_status().bx, 1);
    script.key(0x011B);
    mouse_status();
    EXPECT_EQ(script.waits, 3u);
    EXPECT_EQ(pc.keys.size(), 2u);
}

TEST_F(WaitTest, UsedUpScriptEndsWithAMessage) {
    EXPECT_DEATH(read_key(),
                 "script is used up while waiting for a key \\(keyboard service 0x16/0x00\\)");
    pc.input_since_status = false;
    EXPECT_DEATH(mouse_status(),
                 "used up while waiting for an input event \\(mouse service 0x33/3\\)");
    pc_set_console(nullptr);
    EXPECT_DEATH(read_key(), "no console to wait for a key");
}

TEST_F(WaitTest, UsedUpScriptCanThrowInstead) {
    script.on_exhausted = script_throw_on_exhausted;
    try {
        read_key();
        ADD_FAILURE() << "the key wait returned";
    } catch (const ScriptExhausted& e) {
        EXPECT_NE(e.what.find("0x16/0x00"), std::string::npos) << e.what;
    }
}

// A wait with a deadline ends at the deadline, on the script's clock, even with the script
// used up; the event after the deadline stays queued.
TEST_F(WaitTest, DeadlineWaitsEndOnTheScriptClock) {
    script.clock_step(50);
    script.clock_step(60);
    script.key(0x1E61);
    Console* c = pc_console();
    EXPECT_FALSE(c->wait_input(c->user, 100, "a test"));
    EXPECT_EQ(c->clock_ms(c->user), 110);
    EXPECT_TRUE(c->wait_input(c->user, 200, "a test"));
    EXPECT_EQ(pc.keys.size(), 1u);
    EXPECT_FALSE(c->wait_input(c->user, 300, "a test"));
    EXPECT_EQ(c->clock_ms(c->user), 300);
    // A deadline already passed does not set the clock back.
    EXPECT_FALSE(c->wait_input(c->user, 250, "a test"));
    EXPECT_EQ(c->clock_ms(c->user), 300);
}

// Steps longer than one event can hold add up in full; negative steps are no steps.
TEST_F(WaitTest, LongClockStepsAddUpInFull) {
    script.clock_step(100000);
    script.clock_step(-5);
    script.clock_step(0);
    script.key(0x1E61);
    EXPECT_EQ(read_key(), 0x1E61);
    EXPECT_EQ(script.now_ms, 100000);
}

}  // namespace
