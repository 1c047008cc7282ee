// Display detection: fills `video`, the one description of the text display, from the BIOS
// video services, the equipment flags, the BIOS data area and the multitasker check; and the
// two attribute transformations that depend on the display.
//
// The current video mode, not the adapter kind, decides the segment and the monochrome
// mapping: mode 7 is monochrome text at 0xB000, every other mode is taken as colour text at
// 0xB800. The adapter kind only chooses the cursor shapes.
#include "platform/platform.h"
#include "screen/screen.h"

VideoInfo video;

namespace {

const VideoInfo video_defaults{};

// Active display code (0x10/0x1A00, BL) -> adapter kind; codes not listed are CGA.
AdapterKind adapter_from_display_code(uint8_t code) {
    switch (code) {
        case 0x00:
            return ADAPTER_NONE;
        case 0x01:
            return ADAPTER_MDA;
        case 0x04:
            return ADAPTER_EGA_COLOR;
        case 0x05:
            return ADAPTER_EGA_MONO;
        case 0x07:
            return ADAPTER_VGA_MONO;
        case 0x08:
            return ADAPTER_VGA_COLOR;
        case 0x0A:
        case 0x0C:
            return ADAPTER_MCGA_COLOR;
        case 0x0B:
            return ADAPTER_MCGA_MONO;
        default:
            return ADAPTER_CGA;
    }
}

// Equipment flags bits 4-5 (initial video mode) -> adapter kind, for a BIOS without EGA.
AdapterKind adapter_from_equipment(uint16_t flags) {
    switch ((flags & 0x30) >> 4) {
        case 1:
        case 2:
            return ADAPTER_CGA;
        case 3:
            return ADAPTER_MDA;
        default:
            return ADAPTER_NONE;
    }
}

bool rows_supported(uint8_t rows) {
    return rows == 25 || rows == 43 || rows == 50 || rows == 60;
}

}  // namespace

void video_info_reset() {
    video = video_defaults;
}

int16_t adapter_detect() {
    Registers r;
    r.ax = 0x1A00;
    interrupt_call(0x10, r);
    if (r.al() == 0x1A) {
        return adapter_from_display_code(r.bl());
    }

    r    = Registers{};
    r.ax = 0x1200;
    r.bx = 0x0010;
    interrupt_call(0x10, r);
    if (r.bx == 0x0010) {
        // No EGA answered: the equipment flags tell colour from monochrome.
        Registers e;
        interrupt_call(0x11, e);
        return adapter_from_equipment(e.al());
    }
    return r.bh() == 0 ? ADAPTER_EGA_COLOR : ADAPTER_EGA_MONO;
}

int16_t video_mode_get() {
    Registers r;
    r.ax = 0x0F00;
    interrupt_call(0x10, r);
    return r.al();
}

int16_t video_init() {
    video.adapter       = static_cast<AdapterKind>(adapter_detect());
    int16_t mode        = video_mode_get();
    video.video_segment = mode == 7 ? 0xB000 : 0xB800;
    // 8-bit arithmetic: a row byte of 0xFF gives 0 rows, which the check below turns into 25.
    video.rows     = static_cast<uint8_t>(bios_data_byte(0x84) + 1);
    video.columns  = bios_data_byte(0x4A);
    video.mono_map = mode == 7 ? 1 : 0;
    if (!rows_supported(video.rows)) {
        video.rows = 25;
    }

    // DESQview installation check; without a multitasker DOS answers AL = 0xFF.
    Registers dv;
    dv.ax = 0x2B01;
    dv.cx = 0x4445;
    dv.dx = 0x5351;
    interrupt_call(0x21, dv);
    if (dv.al() != 0xFF) {
        Registers buf;
        buf.ax = 0xFE00;
        buf.es = video.video_segment;
        interrupt_call(0x10, buf);
        video.video_segment = buf.es;
    }
    return video.adapter;
}

uint16_t attr_for_display(uint16_t attr) {
    if (video.mono_map == 0) {
        return attr;
    }
    switch (attr & 0x70) {
        case 0x20:
        case 0x30:
        case 0x60:
        case 0x70:
            // Light backgrounds become black on light grey.
            return static_cast<uint16_t>((attr & 0x80) | 0x70);
        default:
            break;
    }
    // Dark backgrounds become light grey on black; dark grey text loses its intensity so it
    // stays readable.
    if ((attr & 0x0F) == 0x08) {
        attr = static_cast<uint16_t>(attr & ~0x08);
    }
    return static_cast<uint16_t>((attr & 0x88) | 0x07);
}

uint16_t attr_reverse(uint16_t attr) {
    return static_cast<uint16_t>(((attr >> 4) & 0x07) | ((attr << 4) & 0x70) | (attr & 0x80) |
                                 (attr & 0x08));
}
