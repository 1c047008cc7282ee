// The hardware cursor through the BIOS video services (display page 0): position, shape,
// and the normal and insert-mode shapes for each adapter.
//
// On an EGA colour display with more than 25 rows the BIOS would rescale the shape for the
// taller font and get it wrong, so those two shapes go straight into the CRT controller's
// cursor start (0x0A) and end (0x0B) registers. The BIOS does not see them: a later
// cursor_shape_get still reports what the BIOS last set.
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t CRTC_CURSOR_START = 0x0A;
constexpr uint8_t CRTC_CURSOR_END   = 0x0B;

// A start value with bit 4 or 5 set switches the cursor off.
bool shape_hidden(int16_t start) {
    return (start & 0x30) != 0;
}

// Writes one CRT controller register through the index port the BIOS keeps at 0040:0063.
void crtc_write(uint8_t reg, uint8_t data) {
    port_out_word(bios_data_word(0x63), static_cast<uint16_t>((data << 8) | reg));
}

// The EGA colour display with other than 25 rows takes its shapes from the CRT controller.
bool ega_tall_screen() {
    return video.adapter == ADAPTER_EGA_COLOR && video.rows != 25;
}

// CGA, VGA colour and EGA colour use an 8-line cell; every other kind a 14-line one.
bool eight_line_cell() {
    return video.adapter == ADAPTER_CGA || video.adapter == ADAPTER_VGA_COLOR ||
           video.adapter == ADAPTER_EGA_COLOR;
}

}  // namespace

void cursor_goto(int16_t row, int16_t col) {
    Registers r;
    r.set_ah(0x02);
    r.set_bh(0);
    r.set_dh(static_cast<uint8_t>(row));
    r.set_dl(static_cast<uint8_t>(col));
    interrupt_call(0x10, r);
}

void cursor_where(int16_t* row, int16_t* col) {
    Registers r;
    r.set_ah(0x03);
    r.set_bh(0);
    interrupt_call(0x10, r);
    *row = r.dh();
    *col = r.dl();
}

void cursor_shape_get(int16_t* start, int16_t* end) {
    Registers r;
    r.set_ah(0x03);
    r.set_bh(0);
    interrupt_call(0x10, r);
    *start = r.ch();
    *end   = r.cl();
}

void cursor_shape_set(int16_t start, int16_t end) {
    Registers r;
    r.set_ah(0x01);
    r.set_ch(static_cast<uint8_t>(start));
    r.set_cl(static_cast<uint8_t>(end));
    interrupt_call(0x10, r);
}

void cursor_show() {
    int16_t start = 0;
    int16_t end   = 0;
    cursor_shape_get(&start, &end);
    if (shape_hidden(start)) {
        cursor_shape_set(6, 7);
    }
}

void cursor_block() {
    cursor_show();
    if (ega_tall_screen()) {
        crtc_write(CRTC_CURSOR_START, 0);
        crtc_write(CRTC_CURSOR_END, 10);
    } else if (eight_line_cell()) {
        cursor_shape_set(1, 7);
    } else {
        cursor_shape_set(1, 12);
    }
}

void cursor_normal() {
    cursor_show();
    if (ega_tall_screen()) {
        crtc_write(CRTC_CURSOR_START, 6);
        crtc_write(CRTC_CURSOR_END, 0);
    } else if (eight_line_cell()) {
        cursor_shape_set(6, 7);
    } else {
        cursor_shape_set(11, 12);
    }
}
