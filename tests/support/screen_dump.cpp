/*
 * Dumps a rectangle of the displayed page as text for comparison with golden output. The text and
 * attribute dumps walk the same cells, and each cell is read through a fresh screen view, so they
 * show video memory as it stands at the call.
 */
#include "support/screen_dump.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/platform.h"

namespace {

uint16_t cell_at(int row, int col) {
    ScreenView v = pc_screen_view();
    // A position off the page reads as character 0 with attribute 00, so a rectangle larger than
    // the page keeps its shape.
    if (row < 0 || col < 0 || row >= v.rows || col >= v.columns) {
        return 0;
    }
    // Two bytes a cell, row by row: the character in the low half of the result, the attribute in
    // the high half.
    const uint8_t* p = v.cells + 2 * (row * v.columns + col);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::string screen_row(int row, int col0, int col1) {
    std::string out;
    for (int c = col0; c <= col1; c++) {
        char buf[4];
        size_t n = cp437_to_utf8(static_cast<uint8_t>(cell_at(row, c) & 0xFF), buf);
        out.append(buf, n);
    }
    return out;
}

std::string screen_text(int row0, int col0, int row1, int col1) {
    std::string out;
    for (int r = row0; r <= row1; r++) {
        out += screen_row(r, col0, col1);
        out += "|\n";
    }
    return out;
}

std::string screen_attrs(int row0, int col0, int row1, int col1) {
    std::string out;
    for (int r = row0; r <= row1; r++) {
        for (int c = col0; c <= col1; c++) {
            char buf[4];
            // The shift leaves at most 0xFF, so two digits and the terminator fit.
            std::snprintf(buf, sizeof buf, "%02X", cell_at(r, c) >> 8);
            if (c > col0) {
                out += ' ';
            }
            out += buf;
        }
        out += "\n";
    }
    return out;
}
