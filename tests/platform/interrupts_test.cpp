// The emulated BIOS, DOS and mouse-driver services: one table per interrupt of the registers
// each call gives back for the machine state a row sets, plus the state a call leaves.
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "support/pc_fixture.h"

namespace {

// Register sets are compared as this text, so a single failed check prints the whole set and not
// just the first register that differs. The seven words take eight characters each with their
// space and the flag takes four: 60 characters plus the terminator, well inside the 96-byte
// buffer.
std::string regs_text(const Registers& r) {
    char s[96];
    std::snprintf(s, sizeof s, "AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X ES=%04X CF=%d",
                  r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.es, r.carry ? 1 : 0);
    return s;
}

// A row states the full register set on both sides. Registers left out of an initializer are 0, so
// out must repeat every non-zero input that the call leaves alone, as the 2B01 rows do with CX and
// DX.
struct ServiceCase {
    const char* name;
    // A plain function pointer, so the lambdas in the tables cannot capture and reach the machine
    // only through globals such as pc.
    void (*setup)();  // machine state before the call (may be null)
    Registers in;
    Registers out;
    void (*check)();  // machine state after the call (may be null)
};

class InterruptTest : public PcTest {
   protected:
    // Runs each row on a freshly reset machine, so rows may stand in any order and one row's setup
    // cannot leak into the next. The checks do not stop the loop: a failing row still runs its
    // check, and the rows after it still run.
    void run_table(int n, const ServiceCase* cases, size_t count) {
        for (size_t i = 0; i < count; i++) {
            const ServiceCase& c = cases[i];
            // Names the row in every failure inside this iteration, including those raised in the
            // setup and check lambdas, which do not know which row they belong to.
            SCOPED_TRACE(std::string(c.name) + " (in " + regs_text(c.in) + ")");
            // The reset has to come before the setup, or it would wipe out the state the row has
            // just set.
            pc_reset();
            if (c.setup != nullptr) {
                c.setup();
            }
            // The call writes its answer into the registers it is given, so it gets a copy and the
            // constant table keeps its input.
            Registers r = c.in;
            interrupt_call(n, r);
            EXPECT_EQ(regs_text(r), regs_text(c.out));
            if (c.check != nullptr) {
                c.check();
            }
        }
    }
};

// clang-format off
const ServiceCase video_cases[] = {
    {"01 sets the cursor shape", nullptr, {.ax = 0x0100, .cx = 0x0B0C}, {.ax = 0x0100, .cx = 0x0B0C},
     [] { EXPECT_EQ(pc.cursor_start, 0x0B); EXPECT_EQ(pc.cursor_end, 0x0C); }},
    {"02 sets the cursor position", nullptr, {.ax = 0x0200, .dx = 0x1834}, {.ax = 0x0200, .dx = 0x1834},
     [] { EXPECT_EQ(pc.cursor_row, 0x18); EXPECT_EQ(pc.cursor_col, 0x34); }},
    {"03 reads position and shape", [] { pc.cursor_row = 5; pc.cursor_col = 7; pc.cursor_start = 0x20; pc.cursor_end = 0x0D; },
     {.ax = 0x0300}, {.ax = 0x0300, .cx = 0x200D, .dx = 0x0507}, nullptr},
    {"03 does not see the CRT controller's cursor registers",
     [] { port_out_word(0x3D4, 0x000A); port_out_word(0x3D4, 0x0A0B); },
     {.ax = 0x0300}, {.ax = 0x0300, .cx = 0x0607}, nullptr},
    {"0F colour text mode", nullptr, {.ax = 0x0F00, .bx = 0x1234}, {.ax = 0x5003, .bx = 0x0034}, nullptr},
    {"0F monochrome mode", [] { pc.video_mode = 7; }, {.ax = 0x0F00}, {.ax = 0x5007}, nullptr},
    {"12 colour EGA", nullptr, {.ax = 0x1200, .bx = 0x0010}, {.ax = 0x1200, .bx = 0x0003, .cx = 0x0009}, nullptr},
    {"12 monochrome EGA", [] { pc.ega_bh = 1; }, {.ax = 0x1200, .bx = 0x0010}, {.ax = 0x1200, .bx = 0x0103, .cx = 0x0009}, nullptr},
    {"12 no EGA leaves BX", [] { pc.ega_present = false; }, {.ax = 0x1200, .bx = 0x0010}, {.ax = 0x1200, .bx = 0x0010}, nullptr},
    {"12 other subfunction", nullptr, {.ax = 0x1200, .bx = 0x0020}, {.ax = 0x1200, .bx = 0x0020}, nullptr},
    {"1A00 VGA colour", nullptr, {.ax = 0x1A00, .bx = 0xFFFF}, {.ax = 0x1A1A, .bx = 0x0008}, nullptr},
    {"1A00 VGA mono", [] { pc.dcc_code = 0x07; }, {.ax = 0x1A00}, {.ax = 0x1A1A, .bx = 0x0007}, nullptr},
    {"1A00 absent", [] { pc.dcc_supported = false; }, {.ax = 0x1A00, .bx = 0x1111}, {.ax = 0x1A00, .bx = 0x1111}, nullptr},
    {"1A01 is not the query", nullptr, {.ax = 0x1A01}, {.ax = 0x1A01}, nullptr},
    {"FE without multitasker", nullptr, {.ax = 0xFE00, .es = 0xB800}, {.ax = 0xFE00, .es = 0xB800}, nullptr},
    {"FE with multitasker", [] { pc.desqview_present = true; pc.desqview_segment = 0x2345; },
     {.ax = 0xFE00, .di = 0x0100, .es = 0xB800}, {.ax = 0xFE00, .di = 0, .es = 0x2345}, nullptr},
    {"unknown function", nullptr, {.ax = 0x4400, .bx = 1, .cx = 2, .dx = 3, .carry = true},
     {.ax = 0x4400, .bx = 1, .cx = 2, .dx = 3, .carry = true}, nullptr},
};

// The answer replaces the whole of AX, not just its low byte: 0x1234 goes in and 0x0020 comes out.
// The last row shows that BX survives the call.
const ServiceCase equipment_cases[] = {
    {"colour 80x25", nullptr, {.ax = 0x1234}, {.ax = 0x0020}, nullptr},
    {"monochrome", [] { pc.equipment_flags = 0x0030; }, {}, {.ax = 0x0030}, nullptr},
    {"colour 40x25", [] { pc.equipment_flags = 0x0010; }, {}, {.ax = 0x0010}, nullptr},
    {"no display", [] { pc.equipment_flags = 0x0000; }, {.bx = 7}, {.bx = 7}, nullptr},
};

// Several answers pack two values into AX or change only half a register. Version 3.30 comes back
// as 0x1E03, the minor 30 (0x1E) in AH and the major 3 in AL. The switch character replaces DL
// alone, so DX 0x1200 becomes 0x122F, with '/' as 0x2F. Function 0x4C is not in this table because
// it leaves by an exception, which run_table does not catch.
const ServiceCase dos_cases[] = {
    {"0B no key", nullptr, {.ax = 0x0B00}, {.ax = 0x0B00}, nullptr},
    {"0B key waiting, and it stays", [] { pc.keys = {0x1E61}; }, {.ax = 0x0B00}, {.ax = 0x0BFF},
     [] { EXPECT_EQ(pc.keys.size(), 1u); }},
    {"2B01 no multitasker", nullptr, {.ax = 0x2B01, .cx = 0x4445, .dx = 0x5351},
     {.ax = 0x2BFF, .cx = 0x4445, .dx = 0x5351}, nullptr},
    {"2B01 multitasker answers", [] { pc.desqview_present = true; }, {.ax = 0x2B01, .cx = 0x4445, .dx = 0x5351},
     {.ax = 0x2B00, .bx = 0x0200, .cx = 0x4445, .dx = 0x5351}, nullptr},
    {"2B01 without the signature", [] { pc.desqview_present = true; }, {.ax = 0x2B01, .cx = 0x1234, .dx = 0x5351},
     {.ax = 0x2BFF, .cx = 0x1234, .dx = 0x5351}, nullptr},
    {"30 DOS 5", nullptr, {.ax = 0x3000, .bx = 0xFFFF}, {.ax = 0x0005}, nullptr},
    {"30 DOS 3.30", [] { pc.dos_major = 3; pc.dos_minor = 30; }, {.ax = 0x3000}, {.ax = 0x1E03}, nullptr},
    {"35 vector 0x33", nullptr, {.ax = 0x3533}, {.ax = 0x3533, .bx = 0x0010, .es = 0xC800}, nullptr},
    {"35 vector 0x33 empty", [] { pc.int33_segment = 0; pc.int33_offset = 0; }, {.ax = 0x3533, .bx = 9, .es = 9},
     {.ax = 0x3533, .bx = 0, .es = 0}, nullptr},
    {"3700 switch character", nullptr, {.ax = 0x3700, .dx = 0x1200}, {.ax = 0x3700, .dx = 0x122F}, nullptr},
    {"3700 switch character dash", [] { pc.switch_char = '-'; }, {.ax = 0x3700}, {.ax = 0x3700, .dx = 0x002D}, nullptr},
    {"3700 switch character 0", [] { pc.switch_char = 0; }, {.ax = 0x3700, .dx = 0x00AA}, {.ax = 0x3700, .dx = 0}, nullptr},
    {"3701 is refused", nullptr, {.ax = 0x3701, .dx = 0x002D}, {.ax = 0x37FF, .dx = 0x002D}, nullptr},
    {"unknown function", nullptr, {.ax = 0x6200, .bx = 5}, {.ax = 0x6200, .bx = 5}, nullptr},
};

// Function 4 takes its coordinates as signed: 0xFFF0 is -16 and clamps to 0, where an unsigned
// reading would clamp to the right edge. After a reset y is 100, yet functions 5 and 6 are
// expected to give DX 96, which is 100 cut down to a multiple of 8. These two return the button
// state in AX and the count in BX, and clear only the counter that was asked for.
const ServiceCase mouse_cases[] = {
    {"0 resets a driver", [] { pc.mouse_x = 5; pc.mouse_releases[0] = 4; }, {.ax = 0}, {.ax = 0xFFFF, .bx = 2},
     [] { EXPECT_EQ(pc.mouse_x, 320); EXPECT_EQ(pc.mouse_y, 100); EXPECT_EQ(pc.mouse_releases[0], 0); }},
    {"0 without a driver", [] { pc.mouse_present = false; }, {.ax = 0}, {.ax = 0}, nullptr},
    {"3 position and buttons", [] { pc.mouse_x = 100; pc.mouse_y = 40; pc.mouse_buttons = 1; }, {.ax = 3},
     {.ax = 3, .bx = 1, .cx = 100, .dx = 40}, nullptr},
    {"3 without a driver", [] { pc.mouse_present = false; pc.input_since_status = false; }, {.ax = 3}, {.ax = 3}, nullptr},
    {"4 moves the pointer", nullptr, {.ax = 4, .cx = 200, .dx = 80}, {.ax = 4, .cx = 200, .dx = 80},
     [] { EXPECT_EQ(pc.mouse_x, 200); EXPECT_EQ(pc.mouse_y, 80); }},
    {"4 clamps to the screen", nullptr, {.ax = 4, .cx = 0xFFF0, .dx = 1000}, {.ax = 4, .cx = 0xFFF0, .dx = 1000},
     [] { EXPECT_EQ(pc.mouse_x, 0); EXPECT_EQ(pc.mouse_y, 199); }},
    {"4 without a driver", [] { pc.mouse_present = false; }, {.ax = 4, .cx = 8, .dx = 8}, {.ax = 4, .cx = 8, .dx = 8},
     [] { EXPECT_EQ(pc.mouse_x, 320); }},
    {"5 presses of the left button", [] { pc.mouse_presses[0] = 2; pc.mouse_buttons = 1; }, {.ax = 5, .bx = 0},
     {.ax = 1, .bx = 2, .cx = 320, .dx = 96}, [] { EXPECT_EQ(pc.mouse_presses[0], 0); }},
    {"6 releases of the right button", [] { pc.mouse_releases[1] = 3; pc.mouse_releases[0] = 1; }, {.ax = 6, .bx = 1},
     {.ax = 0, .bx = 3, .cx = 320, .dx = 96},
     [] { EXPECT_EQ(pc.mouse_releases[1], 0); EXPECT_EQ(pc.mouse_releases[0], 1); }},
    {"6 button out of range", nullptr, {.ax = 6, .bx = 3}, {.ax = 0, .bx = 0}, nullptr},
    {"6 without a driver", [] { pc.mouse_present = false; pc.mouse_releases[0] = 1; }, {.ax = 6}, {.ax = 6},
     [] { EXPECT_EQ(pc.mouse_releases[0], 1); }},
};

// clang-format on

TEST_F(InterruptTest, VideoServices) {
    // The row count is taken here, where the array type is still known; run_table sees only a
    // pointer.
    run_table(0x10, video_cases, std::size(video_cases));
}

TEST_F(InterruptTest, EquipmentFlags) {
    run_table(0x11, equipment_cases, std::size(equipment_cases));
}

TEST_F(InterruptTest, DosServices) {
    run_table(0x21, dos_cases, std::size(dos_cases));
}

TEST_F(InterruptTest, MouseDriver) {
    run_table(0x33, mouse_cases, std::size(mouse_cases));
}

TEST_F(InterruptTest, UnknownInterruptChangesNothing) {
    // Each register holds a different non-zero value and carry is set, so a register that was
    // cleared, swapped or overwritten shows up in the comparison.
    Registers r{.ax = 0x1234, .bx = 1, .cx = 2, .dx = 3, .si = 4, .di = 5, .es = 6, .carry = true};
    Registers before = r;
    interrupt_call(0x13, r);
    EXPECT_EQ(regs_text(r), regs_text(before));
}

// Reading a counter answers and resets it; a button already down does not count again.
TEST_F(InterruptTest, MouseCountersResetByReading) {
    // Returns only the count from BX. Each call also clears the counter it reads, so the order of
    // the checks below matters.
    auto ask = [](uint16_t function, uint16_t button) {
        Registers r{.ax = function, .bx = button};
        interrupt_call(0x33, r);
        return r.bx;
    };
    // The repeated press and the repeated release change nothing, so these six calls make two
    // presses and two releases.
    pc_mouse_button(0, true);
    pc_mouse_button(0, true);
    pc_mouse_button(0, false);
    pc_mouse_button(0, false);
    pc_mouse_button(0, true);
    pc_mouse_button(0, false);
    // The right button is never released, which is why its release count is 0 and bit 1 (0x02) is
    // still set at the end.
    pc_mouse_button(1, true);
    pc_mouse_button(7, true);  // no such button: ignored
    EXPECT_EQ(ask(5, 0), 2);
    EXPECT_EQ(ask(5, 0), 0);
    EXPECT_EQ(ask(6, 0), 2);
    EXPECT_EQ(ask(6, 0), 0);
    EXPECT_EQ(ask(5, 1), 1);
    EXPECT_EQ(ask(6, 1), 0);
    EXPECT_EQ(pc.mouse_buttons, 0x02);
}

TEST_F(InterruptTest, MouseMotionClampedToTheScreen) {
    pc_mouse_move(-1000, -1000);
    EXPECT_EQ(pc.mouse_x, 0);
    EXPECT_EQ(pc.mouse_y, 0);
    pc_mouse_move(5000, 5000);
    EXPECT_EQ(pc.mouse_x, 639);
    EXPECT_EQ(pc.mouse_y, 199);
}

// The exit status travels in AL, so 0x4C03 ends with 3. It must arrive twice: in the exception
// that unwinds out of interrupt_call and in the script console's own record.
TEST_F(InterruptTest, ProgramEndGoesThroughTheConsole) {
    Registers r{.ax = 0x4C03};
    try {
        interrupt_call(0x21, r);
        // Reached only if the call returns. The failure is not fatal, so the console's record is
        // still checked below.
        ADD_FAILURE() << "DOS function 0x4C returned";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 3);
    }
    EXPECT_EQ(script.exit_status, 3);
}

// The console takes over its screen on the first display service (video or equipment), and
// only once; other services do not start it.
TEST_F(InterruptTest, ConsoleStartsOnFirstDisplayService) {
    // Static, so the lambda can count without a capture; it is set to 0 separately because its
    // value outlives one run of the test.
    static int starts;
    starts = 0;
    Console console{};
    console.start = [](void*) { starts++; };
    pc_set_console(&console);

    // The DOS and mouse services come first, to show that neither starts the console. The mouse
    // status answers at once because input counts as arrived after a reset, so this console needs
    // no wait function.
    Registers r{.ax = 0x3000};
    interrupt_call(0x21, r);
    r = {.ax = 3};
    interrupt_call(0x33, r);
    EXPECT_FALSE(pc.console_started);
    r = {.ax = 0x0F00};
    interrupt_call(0x10, r);
    r = {.ax = 0x0300};
    interrupt_call(0x10, r);
    EXPECT_TRUE(pc.console_started);
    EXPECT_EQ(starts, 1);

    // The reset forgets that the console was started but keeps it installed, so the equipment call
    // starts it again and the count goes from 1 to 2.
    pc_reset();
    r = {};
    interrupt_call(0x11, r);
    EXPECT_EQ(starts, 2);
}

TEST(Registers, ByteHalvesKeepTheOtherHalf) {
    Registers r{.ax = 0x1234, .bx = 0x5678, .cx = 0x9ABC, .dx = 0xDEF0};
    EXPECT_EQ(r.ah(), 0x12);
    EXPECT_EQ(r.al(), 0x34);
    r.set_al(0xAA);
    r.set_bh(0xBB);
    r.set_cl(0xCC);
    r.set_dh(0xDD);
    EXPECT_EQ(r.ax, 0x12AA);
    EXPECT_EQ(r.bx, 0xBB78);
    EXPECT_EQ(r.cx, 0x9ACC);
    EXPECT_EQ(r.dx, 0xDDF0);
    // The second round writes the halves the first one left alone, so every setter is checked
    // against a neighbour that is already changed: AX goes from 0x1234 to 0x12AA and then to
    // 0x01AA.
    r.set_ah(0x01);
    r.set_bl(0x02);
    r.set_ch(0x03);
    r.set_dl(0x04);
    EXPECT_EQ(regs_text(r), "AX=01AA BX=BB02 CX=03CC DX=DD04 SI=0000 DI=0000 ES=0000 CF=0");
    EXPECT_EQ(r.bh(), 0xBB);
    EXPECT_EQ(r.bl(), 0x02);
    EXPECT_EQ(r.ch(), 0x03);
    EXPECT_EQ(r.cl(), 0xCC);
    EXPECT_EQ(r.dh(), 0xDD);
    EXPECT_EQ(r.dl(), 0x04);
}

}  // namespace
