// The renderer: turns the emulated screen into the bytes that bring the terminal up to date.
//
// It keeps two copies of the screen: `front`, what the terminal shows (as display keys, see
// below), and `back`, the cells last presented, which a repaint draws again. A flush
// compares the new cells with `front` and sends only the cells that differ, tracking the
// terminal's cursor and pen (colours and attributes) so that no move or colour change is
// sent twice; it ends with the cursor on the emulated cursor's cell, in its shape. The
// renderer only builds bytes: the caller writes them, in one write.
//
// Coordinates are 0-based terminal cells. On a terminal larger than the screen, the screen is
// drawn centred (top offset (terminal rows - rows) / 2, left offset (terminal columns -
// columns) / 2, rounded down) and the margin is cleared in the terminal's default colours. On
// a smaller one what fits is drawn from the top left, and while a cell that is not a black
// blank is cut off, the terminal's last row shows, over the screen's columns, the longest
// notice text that fits, asking for a larger terminal (none below 5 columns).
//
// Display keys: two cells that look the same on the terminal get the same key, so a blank
// cell (character 0x00, 0x20 or 0xFF) keeps only its background, and a flush need not
// redraw a blank whose foreground alone changed. The cell under the shown cursor is the
// exception: many terminals draw the cursor in its cell's foreground, so that cell always
// shows its whole pen, and is written rather than erased (terminals erase with different
// foregrounds). A blank written in its whole pen keeps a key of its own that says so.
//
// Output is ECMA-48 (cursor moves CUP, CHA, CUF, CUB, CUU, CUD, CR, LF, BS; SGR; ED; EL;
// REP and ECH where the terminal has them); the strings that differ between terminals
// (cursor visibility and shape) come from the capability record, which the console fills
// from terminfo once. Where the terminal's cursor cannot be seen on every field
// (TermCaps::cursor_drawn), the cursor's cell is drawn as the cursor, last in the flush, and
// the terminal's cursor is hidden on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// What the renderer needs to know about the terminal.
struct TermCaps {
    int colors    = 8;             // terminfo colors: below 16, bright foregrounds are bold
    bool utf8     = true;          // the locale's codeset is UTF-8; else ASCII look-alikes
    bool bce      = false;         // erasing fills with the current background
    bool rep      = false;         // CSI n b repeats the last character
    bool ech      = false;         // CSI n X erases n cells from the cursor, which stays put
    bool lf_moves = true;          // LF moves straight down (output post-processing off)
    std::string cursor_hide;       // civis
    std::string cursor_show;       // cnorm
    std::string cursor_underline;  // a blinking underline cursor; empty: shapes not sent
    std::string cursor_block;      // a blinking block cursor
    // OSC 12 may set the cursor's colour: it is shown in its cell's foreground colour, as the
    // PC draws its cursor, so that it differs from the cell's background whatever colour the
    // terminal draws its cursor in (some draw it in their default foreground).
    bool cursor_color = false;
    // The terminal's cursor cannot be made to show on every field (it is drawn in a colour
    // that cannot be known or set): it is hidden, though still placed on its cell, and the
    // cell is drawn as the cursor in its own colours, underlined for the underline shape and
    // reversed for the block, as the PC's cursor takes its character's colour.
    bool cursor_drawn = false;
};

// The terminal's pen: ANSI colours (-1: the terminal's default) and attributes.
struct TermPen {
    int8_t fg      = -1;
    int8_t bg      = -1;
    bool bold      = false;
    bool blink     = false;
    bool reverse   = false;
    bool underline = false;  // only the drawn cursor's (TermCaps::cursor_drawn)

    bool operator==(const TermPen&) const = default;
};

// What one flush sent, counted as it was sent. Each cell of the screen on the terminal is
// sent, repeated, erased or elided; resent cells are elided ones sent again on the way.
struct RenderCounters {
    int cells_sent     = 0;  // cells drawn with their glyph
    int cells_resent   = 0;  // cells that showed already, sent again as the cheapest move
    int cells_repeated = 0;  // cells drawn by REP
    int cells_erased   = 0;  // cells drawn by ECH
    int cells_elided   = 0;  // cells that showed what they must already, not drawn
    int moves          = 0;  // cursor moves (CUP, CHA, CUF, CUB, CUU, CUD, CR, LF, BS)
    int pen_changes    = 0;  // SGR sequences
    int erases         = 0;  // ECH, EL and ED sequences
    int repeats        = 0;  // REP sequences
};

struct Renderer {
    int term_rows = 25;
    int term_cols = 80;

    // The emulated screen as last presented.
    int rows    = 0;
    int columns = 0;
    bool mono   = false;
    std::vector<uint8_t> back;    // rows * columns cells, two bytes each
    std::vector<uint16_t> front;  // rows * columns display keys; RENDER_KEY_UNKNOWN where not known
    // Per row: 1 when the last flush left every cell of the row shown as it must be, and
    // neither its cells nor what the terminal shows there have changed since (a flush then
    // need not look at it, unless the cursor stands in it).
    std::vector<uint8_t> settled;
    uint8_t view_cursor_row   = 0;  // the emulated cursor as last presented
    uint8_t view_cursor_col   = 0;
    uint8_t view_cursor_start = 0x20;
    uint8_t view_cursor_end   = 0;

    // The terminal's state as the renderer left it; -1 or false where not known.
    int cursor_row = -1;
    int cursor_col = -1;
    bool pen_known = false;
    TermPen pen;
    int cursor_visible = -1;  // 0 hidden, 1 shown
    int cursor_shape   = -1;  // 1 underline, 2 block
    int cursor_color   = -1;  // the PC colour the cursor was given (caps.cursor_color)
    // The cursor as drawn into its cell (caps.cursor_drawn): the screen cell, its shape and
    // the cell drawn; row -1 where none is. The terminal's display key there is not known,
    // so that the cell is drawn again once the cursor leaves it.
    int drawn_row       = -1;
    int drawn_col       = -1;
    int drawn_shape     = -1;
    uint16_t drawn_cell = 0;
    bool repaint        = true;  // the next flush clears the terminal and draws all
    bool notice_shown   = false;

    RenderCounters counters;  // what the last flush sent
};

// A display key that matches no cell.
constexpr uint16_t RENDER_KEY_UNKNOWN = 0xFFFF;

// The notices shown on the last row of a terminal too small for the screen, longest first.
extern const char* const RENDER_NOTICES[4];

// The longest notice that fits in `width` cells, or null when none does.
const char* render_notice(int width);

// Forgets what the terminal shows: the next flush clears it and draws everything.
void render_invalidate(Renderer& r);

// The terminal's size changed (forces a repaint).
void render_resize(Renderer& r, int term_rows, int term_cols);

// Appends to `out` the bytes that bring the terminal from what it shows to `view`.
void render_flush(Renderer& r, const TermCaps& caps, const ScreenView& view, std::string& out);

// Draws the last presented screen again, in full.
void render_repaint(Renderer& r, const TermCaps& caps, std::string& out);

// The pen that shows PC attribute `attr` in colour or monochrome mode.
TermPen render_pen_for(uint8_t attr, bool mono, int colors);

// OSC 12 giving the cursor PC colour `color` (0-15), in the VGA's own shades.
std::string render_cursor_color(int color);

// The bytes that show code page 437 character `c`: UTF-8, or an ASCII look-alike.
std::string render_glyph(uint8_t c, bool utf8);
