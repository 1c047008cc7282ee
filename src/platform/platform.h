// The emulated PC: the BIOS, DOS and mouse-driver services, the BIOS data area, text video
// memory and the CRT controller that the layers above call, answered from one record of
// machine state (`pc`), and the console seam through which that machine meets the outside
// world (a real terminal, or a script in tests).
//
// Addresses. Video memory is one 64 KiB array covering segments 0xB000 to 0xBFFF, as on a PC:
// segment:offset is the linear address segment * 16 + offset, so 0xB000:0x8000 and
// 0xB800:0x0000 are the same byte. An access whose linear address falls outside
// 0xB0000..0xBFFFF is ignored and a read gives 0, so no argument of any operation can reach
// memory outside the emulation.
//
// Waiting never spins. The keyboard service (0x16/0x00) blocks until a key; the keyboard
// status service (0x21/0x0B) never blocks; the mouse position service (0x33/3) waits for the
// next input event when nothing has arrived since its last answer. Before every wait the
// screen is presented once through the console.
//
// Heap. Every allocation of the window, form and screen layers goes through `heap_alloc`,
// which tests can make fail on the Nth call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Registers

// The register set of a software interrupt. Each general register is also readable and
// writable as its low and high byte.
struct Registers {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
    uint16_t es = 0;
    bool carry  = false;

    uint8_t al() const {
        return static_cast<uint8_t>(ax & 0xFF);
    }

    uint8_t ah() const {
        return static_cast<uint8_t>(ax >> 8);
    }

    uint8_t bl() const {
        return static_cast<uint8_t>(bx & 0xFF);
    }

    uint8_t bh() const {
        return static_cast<uint8_t>(bx >> 8);
    }

    uint8_t cl() const {
        return static_cast<uint8_t>(cx & 0xFF);
    }

    uint8_t ch() const {
        return static_cast<uint8_t>(cx >> 8);
    }

    uint8_t dl() const {
        return static_cast<uint8_t>(dx & 0xFF);
    }

    uint8_t dh() const {
        return static_cast<uint8_t>(dx >> 8);
    }

    void set_al(uint8_t v) {
        ax = static_cast<uint16_t>((ax & 0xFF00) | v);
    }

    void set_ah(uint8_t v) {
        ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8));
    }

    void set_bl(uint8_t v) {
        bx = static_cast<uint16_t>((bx & 0xFF00) | v);
    }

    void set_bh(uint8_t v) {
        bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8));
    }

    void set_cl(uint8_t v) {
        cx = static_cast<uint16_t>((cx & 0xFF00) | v);
    }

    void set_ch(uint8_t v) {
        cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8));
    }

    void set_dl(uint8_t v) {
        dx = static_cast<uint16_t>((dx & 0xFF00) | v);
    }

    void set_dh(uint8_t v) {
        dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8));
    }
};

// Issues software interrupt n: 0x10 video, 0x11 equipment, 0x16 keyboard, 0x21 DOS,
// 0x33 mouse driver. Services the machine does not know leave the registers unchanged.
void interrupt_call(int n, Registers& regs);

// ---------------------------------------------------------------------------------------------
// BIOS data area, video memory, CRT controller

uint8_t bios_data_byte(uint16_t offset);  // segment 0x40
uint16_t bios_data_word(uint16_t offset);

uint16_t video_peek_word(uint16_t segment, uint16_t offset);
void video_poke_word(uint16_t segment, uint16_t offset, uint16_t value);
void video_poke_byte(uint16_t segment, uint16_t offset, uint8_t value);
// Copies `bytes` bytes out of or into video memory; bytes outside the emulation read as 0
// and are not written.
void video_read_block(uint16_t segment, uint16_t offset, void* buffer, size_t bytes);
void video_write_block(const void* buffer, uint16_t segment, uint16_t offset, size_t bytes);

// The low byte goes to `port`, the high byte to `port` + 1. On the CRT controller's index
// port (0x3D4 or 0x3B4) this writes data (high byte) into register (low byte).
void port_out_word(uint16_t port, uint16_t value);

// ---------------------------------------------------------------------------------------------
// The console seam

// What the console is shown: the cells of the displayed page and the cursor.
struct ScreenView {
    const uint8_t* cells;  // rows * columns cells, two bytes each, character first
    uint8_t rows;
    uint8_t columns;
    uint8_t cursor_row;
    uint8_t cursor_col;
    uint8_t cursor_start;  // shape shown: start scan line (bit 5 = hidden), end scan line
    uint8_t cursor_end;
    bool mono;  // video mode 7
};

// The outside world of the machine. Every function pointer may be null.
struct Console {
    void* user = nullptr;
    // Called once, on the first display service, before it is answered: the console takes
    // over its screen and may set the display answers (video mode) in `pc`.
    void (*start)(void* user) = nullptr;
    // Shows the screen; called before every wait and on `pc_present`.
    void (*present)(void* user, const ScreenView& view) = nullptr;
    // Waits for input until `deadline_ms` on the console's clock (negative: no deadline),
    // feeding it in with pc_key_push, pc_mouse_move and pc_mouse_button. Returns true when
    // something arrived. `what` names the service that waits, for messages.
    bool (*wait_input)(void* user, int64_t deadline_ms, const char* what) = nullptr;
    // Milliseconds on the console's clock.
    int64_t (*clock_ms)(void* user) = nullptr;
    // Ends the program with `status` (DOS function 0x4C). Must not return; when it is null,
    // or returns, the machine calls std::exit.
    void (*terminate)(void* user, int status) = nullptr;
    // Gives the screen back for good while `work(arg)` runs: the console overlaps the end of
    // its own screen (a terminal answering its last query) with the caller's work. `work`
    // runs exactly once, also when there is nothing to give back.
    void (*give_back_during)(void* user, void (*work)(void*), void* arg) = nullptr;
};

// Puts `console` in place (null: none). The machine does not own it.
void pc_set_console(Console* console);
Console* pc_console();

// Presents the screen now through the console (also done before every wait).
void pc_present();

// Runs `work(arg)` while the console gives its screen back for good (the program is ending:
// nothing is shown after it); without such a console, runs `work` alone.
void pc_give_back_during(void (*work)(void*), void* arg);

// Input from the console.
void pc_key_push(uint16_t code);                     // a BIOS key code, scan code high
void pc_mouse_move(int delta_x_px, int delta_y_px);  // pointer motion, clamped to the screen
void pc_mouse_button(int button, bool pressed);      // 0 left, 1 right, 2 middle

// ---------------------------------------------------------------------------------------------
// Machine state

// One CRT controller or other port write, as the machine saw it.
struct PortWrite {
    uint16_t port;
    uint16_t value;
};

// How many of the latest port writes the machine keeps for tests: the record stays this
// small however long the program runs.
constexpr size_t PORT_WRITES_KEPT = 16;

// One interrupt call as it came in, for tests.
struct InterruptRecord {
    int n;
    Registers in;
};

// The emulated machine. Tests set every answer the system branches on; `pc_reset` gives the
// defaults: a VGA colour display in text mode 3, 80x25, no multitasker, DOS 5 with switch
// character '/', a mouse driver present, pointer in the middle of a 640x200 screen.
struct EmulatedPc {
    // Display
    uint8_t video_mode        = 3;
    bool dcc_supported        = true;    // 0x10/0x1A00 answers AL = 0x1A
    uint8_t dcc_code          = 0x08;    // active display code (VGA colour)
    bool ega_present          = true;    // 0x10/0x12 BL=0x10 answers
    uint8_t ega_bh            = 0;       // BH of that answer: 0 colour, else mono
    uint16_t equipment_flags  = 0x0020;  // 0x11: bits 4-5 = 2, 80x25 colour
    bool desqview_present     = false;
    uint16_t desqview_segment = 0xB800;
    uint8_t bios_data[256]    = {};  // segment 0x40 (0x4A columns, 0x84 rows - 1, 0x63 CRTC port)
    uint8_t cursor_row        = 0;
    uint8_t cursor_col        = 0;
    uint8_t cursor_start      = 6;  // the shape the BIOS last set, as 0x10/0x03 reports it
    uint8_t cursor_end        = 7;
    uint8_t crtc[32]          = {};  // CRT controller registers written through port_out_word
    uint8_t crtc_index        = 0;
    // The cursor registers (0x0A, 0x0B) were written straight to the controller since the
    // BIOS last set the shape: the display shows them, the BIOS still reports its own shape.
    bool crtc_cursor = false;
    std::vector<uint8_t> video;  // 64 KiB at linear 0xB0000

    // DOS
    uint8_t dos_major      = 5;
    uint8_t dos_minor      = 0;
    uint8_t switch_char    = '/';
    uint16_t int33_segment = 0xC800;  // interrupt vector 0x33
    uint16_t int33_offset  = 0x0010;

    // Keyboard: BIOS key codes waiting, oldest first.
    std::vector<uint16_t> keys;

    // Mouse driver
    bool mouse_present         = true;
    int mouse_x                = 320;  // pixels
    int mouse_y                = 96;
    int mouse_max_x            = 639;
    int mouse_max_y            = 199;
    uint8_t mouse_buttons      = 0;  // bit n = button n down
    uint16_t mouse_presses[3]  = {};
    uint16_t mouse_releases[3] = {};
    bool input_since_status    = true;  // an event arrived since the last 0x33/3 answer

    // Bookkeeping for tests
    bool console_started = false;
    std::vector<PortWrite> port_writes;  // the latest PORT_WRITES_KEPT, oldest first
    std::vector<InterruptRecord> calls;
    bool record_calls = false;  // append every interrupt_call to `calls`
    uint64_t waits    = 0;      // how often the machine waited for input
};

extern EmulatedPc pc;

// Gives `pc` its defaults (keeps the console in place).
void pc_reset();

// Displayed page: segment and the cells the console is shown.
uint16_t pc_display_segment();
ScreenView pc_screen_view();

// Turns the display into a VGA with a monochrome monitor in mode 7 (segment 0xB000, CRT
// controller at 0x3B4, the monochrome cursor), for a console that cannot show colours.
void pc_use_monochrome_display();

// ---------------------------------------------------------------------------------------------
// Heap

// Allocates `bytes` (never 0 bytes: at least 1), or returns null when the heap is exhausted,
// or when a test armed a failure for this call.
void* heap_alloc(size_t bytes);
void heap_free(void* block);
// The `n`th heap_alloc from now (1 = the next one) fails; 0 disarms.
void heap_fail_at(unsigned n);
// Number of heap_alloc calls so far and blocks not yet freed.
unsigned heap_alloc_count();
unsigned heap_live_blocks();
