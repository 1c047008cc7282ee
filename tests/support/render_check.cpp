// The renderer's property on the model terminal (see render_check.h), stated from the
// design's description of the display, not from the renderer's code.
#include "support/render_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "support/escaped.h"

// Checks what a renderer's bytes leave on a model terminal against the emulated PC screen they
// should show. Placement comes first: it centres the screen and decides whether a notice takes
// part of the bottom row. The property check then compares cells, margin and cursor with that
// layout and returns its complaints as text, empty when the property holds. The harness drives a
// renderer and a model of the same size, feeds the output of each flush or repaint into the model,
// runs the check and keeps the first problem found.
const char* const RENDER_CHECK_NOTICES[4] = {
    "The terminal is too small: make it at least 80x25 to see the whole form",
    "Terminal too small: 80x25 needed",
    "Too small: 80x25",
    "80x25",
};

namespace {

// These three codes show no ink, so for such a cell the foreground normally cannot be seen and the
// check compares backgrounds only.
bool is_blank(uint8_t ch) {
    return ch == 0x00 || ch == 0x20 || ch == 0xFF;
}

// PC attributes hold blue in bit 0 and red in bit 2, terminal colour numbers the other way round.
// Green and intensity (mask 0x0A) stay put: 1 becomes 4, and 0x0E becomes 11.
int swap_red_blue(int pc) {
    return (pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2);
}

// Reverse needs background 7 with a foreground other than 7: 0x70 and 0x78 qualify, 0x07 and 0x77
// do not.
bool mono_reverse(uint8_t attr) {
    return ((attr >> 4) & 7) == 7 && (attr & 7) != 7;
}

ModelPen expected_pen(uint8_t attr, bool mono, int colors) {
    ModelPen pen;
    pen.blink = (attr & 0x80) != 0;
    if (mono) {
        pen.reverse = mono_reverse(attr);
        // Intensity is dropped in reverse video, so 0x78 is expected as plain reverse. The mono
        // pen's colours stay at their defaults.
        pen.bold    = !pen.reverse && (attr & 0x08) != 0;
        return pen;
    }
    // With 16 colours intensity is part of the foreground number; with fewer it becomes bold.
    // Attribute 0x1E gives foreground 11 in the first case and bold 3 in the second, on background
    // 4 in both.
    if (colors >= 16) {
        pen.fg = swap_red_blue(attr & 0x0F);
    } else {
        pen.fg   = swap_red_blue(attr & 0x07);
        pen.bold = (attr & 0x08) != 0;
    }
    pen.bg = swap_red_blue((attr >> 4) & 7);
    return pen;
}

// The background a cell shows: its background, or with reverse video its foreground (-2
// for the default foreground, which differs from the default background).
int shown_background(const ModelPen& pen) {
    if (pen.reverse) {
        return pen.fg < 0 ? -2 : pen.fg;
    }
    return pen.bg;
}

std::string pen_text(const ModelPen& p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "fg %d bg %d%s%s%s%s", p.fg, p.bg, p.bold ? " bold" : "",
                  p.blink ? " blink" : "", p.reverse ? " reverse" : "",
                  p.underline ? " underline" : "");
    return buf;
}

std::string glyph_text(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

char32_t expected_glyph(uint8_t ch, bool utf8) {
    if (utf8) {
        return cp437_unicode[ch];
    }
    // The cast keeps a substitute byte of 0x80 or more from being sign-extended into a huge
    // char32_t.
    return static_cast<unsigned char>(render_glyph(ch, false)[0]);
}

bool blank_glyph(char32_t c) {
    // U+00A0 counts as blank because it is the Unicode form of code 0xFF.
    return c == U' ' || c == 0xA0;
}

struct Report {
    std::string text;
    int count = 0;

    void add(const std::string& line) {
        // The first 12 lines are kept and the 13th leaves one "...". Counting goes on after that,
        // so the dots are not repeated.
        if (count < 12) {
            text += line + "\n";
        } else if (count == 12) {
            text += "...\n";
        }
        count++;
    }
};

std::string at_text(int row, int col) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "(%d,%d)", row, col);
    return buf;
}

}  // namespace

RenderPlacement render_placement(int rows, int cols, const ScreenView& view) {
    RenderPlacement p;
    // Clamping at 0 pins a screen larger than the terminal to the top left corner. An 80x25 screen
    // on 30 rows by 100 columns gets top 2 and left 10.
    p.top    = std::max(0, (rows - view.rows) / 2);
    p.left   = std::max(0, (cols - view.columns) / 2);
    bool cut = false;
    for (int r = 0; r < view.rows && !cut; r++) {
        for (int c = 0; c < view.columns && !cut; c++) {
            if (p.top + r < rows && p.left + c < cols) {
                continue;
            }
            size_t at    = (static_cast<size_t>(r * view.columns + c)) * 2;
            uint8_t ch   = view.cells[at];
            uint8_t attr = view.cells[at + 1];
            // A lost cell matters only if something would be seen there. A blank on black, or one
            // not reversed in mono, looks like the empty margin, so losing it calls for no notice.
            bool black_blank =
                is_blank(ch) && (view.mono ? !mono_reverse(attr) : ((attr >> 4) & 7) == 0);
            cut = !black_blank;
        }
    }
    if (!cut) {
        return p;
    }
    int width = std::min(static_cast<int>(view.columns), cols);
    // The texts run from longest to shortest, so the first that fits is the fullest. At 40 columns
    // the 71-character text is passed over for the 32-character one; below 5 columns none is
    // chosen.
    for (const char* text : RENDER_CHECK_NOTICES) {
        if (static_cast<int>(std::strlen(text)) <= width) {
            p.notice       = text;
            p.notice_row   = rows - 1;
            p.notice_width = width;
            break;
        }
    }
    return p;
}

// The model must have no half-read sequence when this runs; RenderHarness::check asks idle()
// first.
std::string render_property(const TermModel& m, const TermCaps& caps, const ScreenView& view) {
    Report rep;
    const int rows    = m.rows();
    const int cols    = m.cols();
    RenderPlacement p = render_placement(rows, cols, view);
    auto under_notice = [&](int tr, int tc) {
        return p.notice != nullptr && tr == p.notice_row && tc >= p.left &&
               tc < p.left + p.notice_width;
    };
    auto shown_on_terminal = [&](int r, int c) {
        int tr = p.top + r;
        int tc = p.left + c;
        // A cell beneath the notice counts as not shown, so neither its contents nor a cursor on
        // it is expected.
        return tr < rows && tc < cols && !under_notice(tr, tc);
    };

    // The emulated cursor.
    int lines      = view.mono ? 14 : 8;
    // The low five bits are the first scan line and bit 5 hides the cursor. The end is clamped to
    // the character's last line, but a start beyond it means no cursor: 11 to 12 shows in mono's
    // 14 lines and not in colour's 8.
    int start      = view.cursor_start & 0x1F;
    int end        = std::min(view.cursor_end & 0x1F, lines - 1);
    bool cursor_on = (view.cursor_start & 0x20) == 0 && start < lines && start <= end &&
                     view.cursor_row < view.rows && view.cursor_col < view.columns &&
                     shown_on_terminal(view.cursor_row, view.cursor_col);
    bool block = (end - start + 1) * 2 >= lines;
    // Where the terminal's cursor cannot be seen on every field, the cursor's cell is drawn as
    // the cursor: underlined, or reversed for the block, in the cell's own colours.
    bool drawn = caps.cursor_drawn && cursor_on;

    // The emulated screen.
    for (int r = 0; r < view.rows; r++) {
        for (int c = 0; c < view.columns; c++) {
            if (!shown_on_terminal(r, c)) {
                continue;
            }
            size_t at          = (static_cast<size_t>(r * view.columns + c)) * 2;
            uint8_t ch         = view.cells[at];
            uint8_t attr       = view.cells[at + 1];
            ModelPen want      = expected_pen(attr, view.mono, caps.colors);
            const ModelCell& t = m.at(p.top + r, p.left + c);
            bool under_cursor  = cursor_on && r == view.cursor_row && c == view.cursor_col;
            if (under_cursor && drawn) {
                // The block flips reverse instead of setting it, so it still stands out on a mono
                // cell that is already reversed.
                want.reverse   = want.reverse != block;
                want.underline = !block;
            }
            auto where = [&] {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%02X%02X", attr, ch);
                return "screen cell " + at_text(r, c) + " = " + buf;
            };
            if (!is_blank(ch)) {
                char32_t g = expected_glyph(ch, caps.utf8);
                if (t.ch != g) {
                    rep.add(where() + ": shows " + glyph_text(t.ch) + ", not " + glyph_text(g));
                } else if (!(t.pen == want)) {
                    rep.add(where() + ": shown in " + pen_text(t.pen) + ", not " + pen_text(want));
                }
                continue;
            }
            if (!blank_glyph(t.ch)) {
                rep.add(where() + ": shows " + glyph_text(t.ch) + ", not a blank");
            } else if ((under_cursor || t.pen.underline) && !(t.pen == want)) {
                rep.add(where() + ", under the cursor: shown in " + pen_text(t.pen) + ", not " +
                        pen_text(want));
            } else if (under_cursor && t.erased && !(want == ModelPen{})) {
                rep.add(where() +
                        ", under the cursor: an erased cell, whose foreground is not the "
                        "same on every terminal");
            } else if (shown_background(t.pen) != shown_background(want)) {
                rep.add(where() + ": background " + pen_text(t.pen) + ", not " + pen_text(want));
            }
        }
    }

    // The margin and the notice.
    size_t notice_len = p.notice != nullptr ? std::strlen(p.notice) : 0;
    for (int tr = 0; tr < rows; tr++) {
        for (int tc = 0; tc < cols; tc++) {
            const ModelCell& t = m.at(tr, tc);
            // This comes before the margin test because the notice can lie outside the screen: on
            // 30 rows by 60 columns the screen ends at row 26 and the notice is on row 29.
            if (under_notice(tr, tc)) {
                size_t i   = static_cast<size_t>(tc - p.left);
                // Past its text the notice is padded with reversed spaces to its full width, so 32
                // characters at 40 columns are followed by 8 spaces.
                char32_t g = i < notice_len ? static_cast<unsigned char>(p.notice[i]) : U' ';
                if (t.ch != g || !t.pen.reverse) {
                    rep.add("notice cell " + at_text(tr, tc) + ": shows " + glyph_text(t.ch) +
                            " in " + pen_text(t.pen) + ", not " + glyph_text(g) + " reverse");
                }
                continue;
            }
            bool in_screen =
                tr >= p.top && tr < p.top + view.rows && tc >= p.left && tc < p.left + view.columns;
            if (in_screen) {
                continue;
            }
            // -1 is the default background. A reversed blank yields its foreground colour or -2,
            // so it fails here.
            if (!blank_glyph(t.ch) || shown_background(t.pen) != -1) {
                rep.add("margin cell " + at_text(tr, tc) + ": shows " + glyph_text(t.ch) + " in " +
                        pen_text(t.pen) + ", not a blank in the default background");
            }
        }
    }

    // The cursor.
    bool can_hide = !caps.cursor_hide.empty();
    if (drawn) {
        int tr = p.top + view.cursor_row;
        int tc = p.left + view.cursor_col;
        if (can_hide && m.cursor_visible()) {
            rep.add("cursor: the terminal's shown, where the cursor is drawn into its cell");
        }
        // Even a hidden cursor has to be parked on the cell where it is drawn.
        if (m.cursor_row() != tr || m.cursor_col() != tc) {
            rep.add("cursor: placed at " + at_text(m.cursor_row(), m.cursor_col()) + ", not " +
                    at_text(tr, tc));
        }
    } else if (cursor_on) {
        int tr = p.top + view.cursor_row;
        int tc = p.left + view.cursor_col;
        if (!m.cursor_visible()) {
            rep.add("cursor: hidden, not shown at " + at_text(tr, tc));
        } else if (m.cursor_row() != tr || m.cursor_col() != tc) {
            rep.add("cursor: at " + at_text(m.cursor_row(), m.cursor_col()) + ", not " +
                    at_text(tr, tc));
        }
        // The shape is checked only where the terminal has a sequence to set it.
        if (!caps.cursor_block.empty()) {
            ModelShape want =
                (end - start + 1) * 2 >= lines ? ModelShape::Block : ModelShape::Underline;
            if (m.cursor_shape() != want || !m.cursor_blinks()) {
                rep.add(std::string("cursor: not a blinking ") +
                        (want == ModelShape::Block ? "block" : "underline"));
            }
        }
    } else if (can_hide && m.cursor_visible()) {
        rep.add("cursor: shown at " + at_text(m.cursor_row(), m.cursor_col()) +
                ", where the emulated cursor is not shown");
    }
    return rep.text;
}

RenderHarness::RenderHarness(const TermCaps& c, int rows, int cols, const std::string& setup)
    : caps(c), model(rows, cols, c.utf8, c.bce) {
    view.cells        = cells.data();
    view.rows         = 25;
    view.columns      = 80;
    view.cursor_start = 6;
    view.cursor_end   = 7;
    render_resize(renderer, rows, cols);
    // Setup bytes go through send, so a sequence the model rejects is already a recorded problem
    // before the first flush.
    send(setup);
}

void RenderHarness::send(const std::string& out) {
    if (!model.feed(out) && problems.empty()) {
        problems = "the model terminal: " + model.error() + "\n  bytes: " + escaped(out) + "\n";
    }
}

void RenderHarness::check(const std::string& what, const std::string& out,
                          const ScreenView& shown) {
    if (!problems.empty()) {
        return;  // the first failure is the one to read
    }
    send(out);
    if (!problems.empty()) {
        return;
    }
    // Output that stops inside a sequence is reported as such, without comparing cells.
    std::string v = model.idle() ? render_property(model, caps, shown)
                                 : "a sequence or character cut off at the end of the flush\n";
    if (!v.empty()) {
        problems = what + " on a " + std::to_string(model.rows()) + "x" +
                   std::to_string(model.cols()) + " terminal breaks the property:\n" + v +
                   "  bytes: " + escaped(out) + "\n" + model.dump();
    }
}

std::string RenderHarness::flush() {
    view.cells = cells.data();
    std::string out;
    render_flush(renderer, caps, view, out);
    // The cells are copied because later put calls change the live ones. Assigning view also
    // copies its pointer to the live cells, so the pointer has to be redirected to the copy
    // afterwards.
    presented_cells = cells;
    presented       = view;
    presented.cells = presented_cells.data();
    check("the flush", out, presented);
    return out;
}

std::string RenderHarness::repaint() {
    view.cells = cells.data();
    std::string out;
    // The renderer gets no view here and has to redraw from what it remembers. The result is
    // therefore compared with the last flushed screen, not with edits made since.
    render_repaint(renderer, caps, out);
    presented.cells = presented_cells.data();
    check("the repaint", out, presented);
    return out;
}

// Model and renderer must change size together. Nothing is sent or checked until the next flush or
// repaint.
void RenderHarness::resize(int rows, int cols) {
    model.resize(rows, cols);
    render_resize(renderer, rows, cols);
}

void RenderHarness::put(int row, int col, const std::string& text, uint8_t attr) {
    // Text is cut at column 80 and does not run on: "abcde" at column 78 stores only "ab". The row
    // must lie on the screen.
    for (size_t i = 0; i < text.size() && static_cast<size_t>(col) + i < 80; i++) {
        size_t at     = (static_cast<size_t>(row * 80 + col) + i) * 2;
        cells[at]     = static_cast<uint8_t>(text[i]);
        cells[at + 1] = attr;
    }
}

// A position outside the screen is allowed; the check then expects no cursor.
void RenderHarness::cursor(int row, int col) {
    view.cursor_row = static_cast<uint8_t>(row);
    view.cursor_col = static_cast<uint8_t>(col);
}

// The raw values are kept, so a start of 0x20 hides the cursor.
void RenderHarness::shape(uint8_t start, uint8_t end) {
    view.cursor_start = start;
    view.cursor_end   = end;
}
