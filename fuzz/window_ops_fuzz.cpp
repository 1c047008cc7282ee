// Fuzz target for the window layer: random window opens, output, shadows and heap failures
// over a random display, plus the unclipped screen-access calls beneath them.
//
// Input: two bytes choose the display (video mode and rows; columns), then a stream of
// operations, each an opcode byte and its arguments. Coordinates are mostly small signed
// values around the screen, sometimes full 16-bit words. After every window operation:
// nothing outside the screen's cells changed, the result agrees with last_error, and the
// window stack is consistent (every window on the screen, counts and links in step). At the
// end every heap block the layer took is given back by window_state_reset.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "windows/windows.h"

namespace {

// The shared reader, and the coordinates and texts of the operations.
struct Input : FuzzInput {
    // A coordinate: usually -32..95, with the top bit of the first byte asking for a full
    // 16-bit word instead.
    int16_t coord() {
        uint8_t b = byte();
        if ((b & 0x80) != 0) {
            uint16_t lo = byte();
            uint16_t hi = byte();
            return static_cast<int16_t>(lo | (hi << 8));
        }
        return static_cast<int16_t>(b - 32);
    }

    // A coordinate for the unclipped operations, kept small enough that a rectangle stays a
    // few hundred cells on a side.
    int16_t small_coord() {
        return static_cast<int16_t>(static_cast<int8_t>(byte()) + 64);
    }

    // A text of up to 255 bytes (NUL bytes end it early) in a block of exactly its size.
    std::unique_ptr<char[]> text() {
        size_t len  = byte();
        auto out    = std::make_unique<char[]>(len + 1);
        size_t used = 0;
        while (used < len && !empty()) {
            out[used++] = static_cast<char>(byte());
        }
        out[used] = '\0';
        return out;
    }
};

// Offset in pc.video of the displayed page, and its size.
size_t screen_start() {
    return static_cast<size_t>(video.video_segment) * 16 - 0xB0000;
}

size_t screen_size() {
    return static_cast<size_t>(video.rows) * video.columns * 2;
}

// True when only the screen's own cells differ between `before` and the video memory now.
bool only_screen_changed(const std::vector<uint8_t>& before) {
    size_t start = screen_start();
    size_t end   = start + screen_size();
    return std::memcmp(before.data(), pc.video.data(), start) == 0 &&
           std::memcmp(before.data() + end, pc.video.data() + end, pc.video.size() - end) == 0;
}

void check_stack() {
    unsigned count      = 0;
    const Window* above = nullptr;
    for (const Window* w = window_state.active_window; w != nullptr; w = w->prev) {
        check(w->next == above);
        check(w->start_row <= w->end_row && w->start_col <= w->end_col);
        check(w->end_row < video.rows && w->end_col < video.columns);
        check(w->border <= 1);
        check(w->cursor_row >= w->start_row && w->cursor_row <= w->end_row);
        check(w->cursor_col >= w->start_col && w->cursor_col <= w->end_col);
        above = w;
        count++;
        check(count <= window_state.window_count);
    }
    check(count == window_state.window_count);
}

void window_op(uint8_t op, Input& in) {
    std::vector<uint8_t> before = pc.video;
    int16_t result              = 0;
    switch (op) {
        case 0: {
            int16_t sr     = in.coord();
            int16_t sc     = in.coord();
            int16_t er     = in.coord();
            int16_t ec     = in.coord();
            int16_t style  = static_cast<int16_t>(static_cast<int8_t>(in.byte()) % 8);
            int16_t battr  = in.coord();
            int16_t wattr  = in.coord();
            uint16_t count = window_state.window_count;
            int16_t h      = window_open(sr, sc, er, ec, style, battr, wattr);
            check((h != 0) == (window_state.last_error == ERR_NONE));
            check(window_state.window_count == count + (h != 0 ? 1 : 0));
            check_stack();
            check(only_screen_changed(before));
            return;
        }
        case 1: {
            int16_t r = in.coord();
            int16_t c = in.coord();
            result    = window_goto(r, c);
            break;
        }
        case 2: {
            int16_t r    = in.coord();
            int16_t c    = in.coord();
            int16_t attr = in.coord();
            result       = window_put_char(r, c, attr, static_cast<int16_t>(in.byte()));
            break;
        }
        case 3: {
            int16_t r    = in.coord();
            int16_t c    = in.coord();
            int16_t attr = in.coord();
            auto text    = in.text();
            result       = window_print_at(r, c, attr, text.get());
            break;
        }
        default:
            result = window_shadow_on(in.coord());
            break;
    }
    check(result == window_state.last_error);
    check_stack();
    check(only_screen_changed(before));
}

void screen_op(uint8_t op, Input& in) {
    int16_t sr = in.small_coord();
    int16_t sc = in.small_coord();
    int16_t er = in.small_coord();
    int16_t ec = in.small_coord();
    switch (op) {
        case 0:
            frame_draw(sr, sc, er, ec, static_cast<int16_t>(static_cast<int8_t>(in.byte())),
                       in.coord());
            break;
        case 1:
            area_fill(sr, sc, er, ec, in.coord(), in.coord());
            break;
        case 2:
            heap_free(rect_save(sr, sc, er, ec));
            break;
        default: {
            auto text = in.text();
            put_string_at(in.coord(), in.coord(), static_cast<uint16_t>(in.coord()), text.get());
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc_reset();
    video_info_reset();
    window_state_reset();
    heap_fail_at(0);
    unsigned live = heap_live_blocks();

    Input in{{data, size}};
    uint8_t display    = in.byte();
    pc.video_mode      = (display & 0x80) != 0 ? 7 : 3;
    pc.bios_data[0x84] = static_cast<uint8_t>(display & 0x7F);
    pc.bios_data[0x4A] = in.byte();
    video_init();

    for (int ops = 0; ops < 512 && !in.empty(); ops++) {
        uint8_t op = in.byte();
        switch (op & 0x0F) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                window_op(op & 0x0F, in);
                break;
            case 5:
            case 6:
            case 7:
            case 8:
                screen_op(static_cast<uint8_t>((op & 0x0F) - 5), in);
                break;
            case 9:
                heap_fail_at(in.byte() % 4);
                break;
            case 10:
                window_state.fill_char = in.byte();
                break;
            default:
                window_op(static_cast<uint8_t>(op >> 4) % 5, in);
                break;
        }
    }
    heap_fail_at(0);
    window_state_reset();
    check(heap_live_blocks() == live);
    return 0;
}
