// The emulated PC: answers the BIOS, DOS and mouse-driver services from the record `pc`,
// and presents its screen and waits for input through the console seam.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

EmulatedPc pc;

namespace {

// The machine starts with its defaults, as after pc_reset.
const bool pc_initialised = (pc_reset(), true);

constexpr uint32_t VIDEO_BASE = 0xB0000;  // linear address of segment 0xB000
constexpr uint32_t VIDEO_SIZE = 0x10000;  // up to 0xBFFFF

Console* console = nullptr;

// Index into pc.video of segment:offset, or -1 when it lies outside the emulated memory.
long video_index(uint16_t segment, uint32_t offset) {
    uint32_t linear = static_cast<uint32_t>(segment) * 16 + offset;
    if (linear < VIDEO_BASE || linear >= VIDEO_BASE + VIDEO_SIZE) {
        return -1;
    }
    return static_cast<long>(linear - VIDEO_BASE);
}

void ensure_video() {
    if (pc.video.size() != VIDEO_SIZE) {
        pc.video.assign(VIDEO_SIZE, 0);
    }
}

// The console takes over its screen on the first display service.
void start_console() {
    if (pc.console_started) {
        return;
    }
    pc.console_started = true;
    if (console != nullptr && console->start != nullptr) {
        console->start(console->user);
    }
}

// Presents the screen, then waits for input with no deadline.
void wait_for_input(const char* what) {
    pc.waits++;
    pc_present();
    if (console == nullptr || console->wait_input == nullptr) {
        // No console at all: nothing can ever arrive.
        std::fprintf(stderr, "emulated PC: no console to wait for %s\n", what);
        std::abort();
    }
    console->wait_input(console->user, -1, what);
}

void video_service(Registers& r) {
    start_console();
    switch (r.ah()) {
        case 0x01:  // set cursor shape; the BIOS programs the controller's registers too
            pc.cursor_start = r.ch();
            pc.cursor_end   = r.cl();
            pc.crtc[0x0A]   = r.ch();
            pc.crtc[0x0B]   = r.cl();
            pc.crtc_cursor  = false;
            break;
        case 0x02:  // set cursor position (page 0)
            pc.cursor_row = r.dh();
            pc.cursor_col = r.dl();
            break;
        case 0x03:  // read cursor position and shape
            r.set_dh(pc.cursor_row);
            r.set_dl(pc.cursor_col);
            r.set_ch(pc.cursor_start);
            r.set_cl(pc.cursor_end);
            break;
        case 0x0F:  // current video mode
            r.set_al(pc.video_mode);
            r.set_ah(pc.bios_data[0x4A]);
            r.set_bh(0);
            break;
        case 0x12:  // EGA information (BL = 0x10)
            if (r.bl() == 0x10 && pc.ega_present) {
                r.set_bh(pc.ega_bh);
                r.set_bl(0x03);  // 256 KiB of EGA memory
                r.cx = 0x0009;
            }
            break;
        case 0x1A:  // display combination code (AL = 0)
            if (r.al() == 0x00 && pc.dcc_supported) {
                r.set_al(0x1A);
                r.set_bl(pc.dcc_code);
                r.set_bh(0);
            }
            break;
        case 0xFE:  // multitasker's video buffer
            if (pc.desqview_present) {
                r.es = pc.desqview_segment;
                r.di = 0;
            }
            break;
        default:
            break;
    }
}

void keyboard_service(Registers& r) {
    if (r.ah() != 0x00) {
        return;
    }
    while (pc.keys.empty()) {
        wait_for_input("a key (keyboard service 0x16/0x00)");
    }
    r.ax = pc.keys.front();
    pc.keys.erase(pc.keys.begin());
}

void dos_service(Registers& r) {
    switch (r.ah()) {
        case 0x0B:  // keyboard status; never blocks
            r.set_al(pc.keys.empty() ? 0x00 : 0xFF);
            break;
        case 0x2B:  // set date; AX = 0x2B01 CX/DX = 'DE' 'SQ' is the multitasker check
            if (r.ax == 0x2B01 && r.cx == 0x4445 && r.dx == 0x5351 && pc.desqview_present) {
                r.set_al(0x00);
                r.bx = 0x0200;  // version 2.0
            } else {
                r.set_al(0xFF);  // invalid date, nothing changed
            }
            break;
        case 0x30:  // DOS version
            r.set_al(pc.dos_major);
            r.set_ah(pc.dos_minor);
            r.bx = 0;
            r.cx = 0;
            break;
        case 0x35:  // get interrupt vector
            if (r.al() == 0x33) {
                r.es = pc.int33_segment;
                r.bx = pc.int33_offset;
            } else {
                r.es = 0;
                r.bx = 0;
            }
            break;
        case 0x37:  // switch character
            if (r.al() == 0x00) {
                r.set_al(0x00);
                r.set_dl(pc.switch_char);
            } else {
                r.set_al(0xFF);
            }
            break;
        case 0x4C:  // end the program
            if (console != nullptr && console->terminate != nullptr) {
                console->terminate(console->user, r.al());
            }
            std::exit(r.al());
        default:
            break;
    }
}

void mouse_service(Registers& r) {
    // Without a driver the vector points at a handler that leaves every register alone, so
    // the reset answers AX = 0 (the caller set it).
    if (!pc.mouse_present) {
        return;
    }
    switch (r.ax) {
        case 0:  // reset and status
            r.ax       = 0xFFFF;
            r.bx       = 2;
            pc.mouse_x = (pc.mouse_max_x + 1) / 2;
            pc.mouse_y = (pc.mouse_max_y + 1) / 2;
            std::memset(pc.mouse_presses, 0, sizeof pc.mouse_presses);
            std::memset(pc.mouse_releases, 0, sizeof pc.mouse_releases);
            break;
        case 3: {  // position and buttons; waits for an event when none arrived since last time
            while (!pc.input_since_status) {
                wait_for_input("an input event (mouse service 0x33/3)");
            }
            pc.input_since_status = false;
            r.bx                  = pc.mouse_buttons;
            r.cx                  = static_cast<uint16_t>(pc.mouse_x);
            r.dx                  = static_cast<uint16_t>(pc.mouse_y);
            break;
        }
        case 4:  // set position
            pc.mouse_x =
                std::clamp(static_cast<int>(static_cast<int16_t>(r.cx)), 0, pc.mouse_max_x);
            pc.mouse_y =
                std::clamp(static_cast<int>(static_cast<int16_t>(r.dx)), 0, pc.mouse_max_y);
            break;
        case 5:    // press information for button BX; asking resets the count
        case 6: {  // release information
            uint16_t* counts = r.ax == 5 ? pc.mouse_presses : pc.mouse_releases;
            uint16_t button  = r.bx;
            r.ax             = pc.mouse_buttons;
            if (button > 2) {
                r.bx = 0;
                break;
            }
            r.bx           = counts[button];
            r.cx           = static_cast<uint16_t>(pc.mouse_x);
            r.dx           = static_cast<uint16_t>(pc.mouse_y);
            counts[button] = 0;
            break;
        }
        default:
            break;
    }
}

}  // namespace

void interrupt_call(int n, Registers& regs) {
    if (pc.record_calls) {
        pc.calls.push_back({n, regs});
    }
    switch (n) {
        case 0x10:
            video_service(regs);
            break;
        case 0x11:
            start_console();
            regs.ax = pc.equipment_flags;
            break;
        case 0x16:
            keyboard_service(regs);
            break;
        case 0x21:
            dos_service(regs);
            break;
        case 0x33:
            mouse_service(regs);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// BIOS data area, video memory, ports

uint8_t bios_data_byte(uint16_t offset) {
    return offset < sizeof pc.bios_data ? pc.bios_data[offset] : 0;
}

uint16_t bios_data_word(uint16_t offset) {
    return static_cast<uint16_t>(bios_data_byte(offset) |
                                 (bios_data_byte(static_cast<uint16_t>(offset + 1)) << 8));
}

uint16_t video_peek_word(uint16_t segment, uint16_t offset) {
    uint8_t bytes[2];
    video_read_block(segment, offset, bytes, 2);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void video_poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
    uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    video_write_block(bytes, segment, offset, 2);
}

void video_poke_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    video_write_block(&value, segment, offset, 1);
}

void video_read_block(uint16_t segment, uint16_t offset, void* buffer, size_t bytes) {
    ensure_video();
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < bytes; i++) {
        long at = video_index(segment, static_cast<uint32_t>(offset + i));
        out[i]  = at < 0 ? 0 : pc.video[static_cast<size_t>(at)];
    }
}

void video_write_block(const void* buffer, uint16_t segment, uint16_t offset, size_t bytes) {
    ensure_video();
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (size_t i = 0; i < bytes; i++) {
        long at = video_index(segment, static_cast<uint32_t>(offset + i));
        if (at >= 0) {
            pc.video[static_cast<size_t>(at)] = in[i];
        }
    }
}

void port_out_word(uint16_t port, uint16_t value) {
    if (pc.port_writes.size() >= PORT_WRITES_KEPT) {
        pc.port_writes.erase(pc.port_writes.begin());
    }
    pc.port_writes.push_back({port, value});
    if (port == 0x3D4 || port == 0x3B4) {
        pc.crtc_index = static_cast<uint8_t>(value & 0x1F);
        // The cursor start and end registers are what the display shows. Writing them
        // bypasses the BIOS, which keeps reporting the shape it set itself; the register not
        // written keeps what the BIOS put there.
        if ((pc.crtc_index == 0x0A || pc.crtc_index == 0x0B) && !pc.crtc_cursor) {
            pc.crtc[0x0A]  = pc.cursor_start;
            pc.crtc[0x0B]  = pc.cursor_end;
            pc.crtc_cursor = true;
        }
        pc.crtc[pc.crtc_index] = static_cast<uint8_t>(value >> 8);
    }
}

// ---------------------------------------------------------------------------------------------
// The console seam

void pc_set_console(Console* c) {
    console = c;
}

Console* pc_console() {
    return console;
}

uint16_t pc_display_segment() {
    if (pc.desqview_present) {
        return pc.desqview_segment;
    }
    return pc.video_mode == 7 ? 0xB000 : 0xB800;
}

void pc_use_monochrome_display() {
    pc.video_mode      = 7;
    pc.dcc_code        = 0x07;  // VGA with a monochrome display
    pc.ega_bh          = 1;
    pc.equipment_flags = static_cast<uint16_t>(pc.equipment_flags | 0x0030);
    pc.bios_data[0x63] = 0xB4;  // CRT controller at 0x3B4
    pc.cursor_start    = 11;
    pc.cursor_end      = 12;
}

ScreenView pc_screen_view() {
    ensure_video();
    ScreenView view{};
    view.rows    = static_cast<uint8_t>(pc.bios_data[0x84] + 1);
    view.columns = pc.bios_data[0x4A];
    long at      = video_index(pc_display_segment(), 0);
    size_t bytes = static_cast<size_t>(view.rows) * view.columns * 2;
    if (at < 0 || static_cast<size_t>(at) + bytes > pc.video.size()) {
        // The page does not lie in the emulated memory: show nothing.
        view.rows    = 0;
        view.columns = 0;
        at           = 0;
    }
    view.cells        = pc.video.data() + at;
    view.cursor_row   = pc.cursor_row;
    view.cursor_col   = pc.cursor_col;
    view.cursor_start = pc.crtc_cursor ? pc.crtc[0x0A] : pc.cursor_start;
    view.cursor_end   = pc.crtc_cursor ? pc.crtc[0x0B] : pc.cursor_end;
    view.mono         = pc.video_mode == 7;
    return view;
}

void pc_present() {
    if (console != nullptr && console->present != nullptr && pc.console_started) {
        console->present(console->user, pc_screen_view());
    }
}

void pc_give_back_during(void (*work)(void*), void* arg) {
    if (console != nullptr && console->give_back_during != nullptr) {
        console->give_back_during(console->user, work, arg);
    } else {
        work(arg);
    }
}

void pc_key_push(uint16_t code) {
    pc.keys.push_back(code);
    pc.input_since_status = true;
}

void pc_mouse_move(int delta_x_px, int delta_y_px) {
    pc.mouse_x            = std::clamp(pc.mouse_x + delta_x_px, 0, pc.mouse_max_x);
    pc.mouse_y            = std::clamp(pc.mouse_y + delta_y_px, 0, pc.mouse_max_y);
    pc.input_since_status = true;
}

void pc_mouse_button(int button, bool pressed) {
    if (button < 0 || button > 2) {
        return;
    }
    auto bit  = static_cast<uint8_t>(1u << button);
    bool down = (pc.mouse_buttons & bit) != 0;
    if (pressed && !down) {
        pc.mouse_buttons = static_cast<uint8_t>(pc.mouse_buttons | bit);
        pc.mouse_presses[button]++;
    } else if (!pressed && down) {
        pc.mouse_buttons = static_cast<uint8_t>(pc.mouse_buttons & ~bit);
        pc.mouse_releases[button]++;
    }
    pc.input_since_status = true;
}

void pc_reset() {
    std::vector<uint8_t> video = std::move(pc.video);
    pc                         = EmulatedPc{};
    pc.video                   = std::move(video);
    pc.video.assign(VIDEO_SIZE, 0);
    pc.bios_data[0x4A] = 80;
    pc.bios_data[0x84] = 24;
    pc.bios_data[0x63] = 0xD4;
    pc.bios_data[0x64] = 0x03;
}
