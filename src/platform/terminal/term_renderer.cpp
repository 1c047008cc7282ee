// The renderer: a cell diff between the emulated screen and what the terminal shows.
//
// Per changed cell the cost is the glyph (1 byte for ASCII, 2-3 for the rest of code page
// 437 in UTF-8), a pen change only when the pen differs, and a cursor move only when the
// terminal's cursor is not already on the cell. Moves take the shortest of CUP, CHA, CUF,
// CUB, CUU, CUD, CR, LF, or sending again up to four unchanged cells in between. A run of
// equal cells is sent as one glyph and REP where the terminal has it. A run of blanks is
// erased with ECH instead where the erase paints the run's background and that, with the
// move past the run to the next cell drawn on the row, costs less than sending the blanks.
#include "platform/terminal/term_renderer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/cp437.h"

const char RENDER_NOTICE[] =
    "The terminal is too small: make it at least 80x25 to see the whole form";

namespace {

constexpr int RESEND_LIMIT = 4;  // unchanged cells that may be sent again instead of a move

// clang-format off
// ASCII look-alikes for the locale that is not UTF-8: 0x00..0x1F, then 0x7F..0xFF.
constexpr char lookalike_low[]  = " oo****.#o#mfdd*><|!PS_|^v><L-^v";
constexpr char lookalike_high[] = "^"
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--%%!<>" "###|++++++|+++++"
    "++++-++++++++=++" "+++++++++++#####" "aBGpSsutFOOd8fen" "=+><()/~o..vn2# ";
// clang-format on
static_assert(sizeof lookalike_low == 33 && sizeof lookalike_high == 130);

bool is_blank_char(uint8_t c) {
    return c == 0x00 || c == 0x20 || c == 0xFF;
}

// Monochrome: grey on black is normal, black (or dark) on grey is reverse video.
bool mono_reverse(uint8_t attr) {
    return ((attr >> 4) & 7) == 7 && (attr & 7) != 7;
}

uint16_t display_key(uint16_t cell, bool mono) {
    auto ch   = static_cast<uint8_t>(cell & 0xFF);
    auto attr = static_cast<uint8_t>(cell >> 8);
    if (is_blank_char(ch)) {
        if (mono) {
            return mono_reverse(attr) ? 0x7020 : 0x0020;
        }
        return static_cast<uint16_t>(0x0020 | ((attr & 0x70) << 8));
    }
    return static_cast<uint16_t>((attr << 8) | ch);
}

// The PC colour number as an ANSI one: red and blue swap places.
int8_t ansi_colour(int pc) {
    return static_cast<int8_t>((pc & 0x0A) | ((pc & 1) << 2) | ((pc & 4) >> 2));
}

void append_number(std::string& out, int n) {
    char buf[12];
    int len = 0;
    do {
        buf[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0) {
        out += buf[--len];
    }
}

// CSI n final, with n left out when it is 1.
void append_csi(std::string& out, int n, char final) {
    out += "\x1b[";
    if (n != 1) {
        append_number(out, n);
    }
    out += final;
}

void append_cup(std::string& out, int row, int col) {
    out += "\x1b[";
    if (row != 0 || col != 0) {
        append_number(out, row + 1);
        if (col != 0) {
            out += ';';
            append_number(out, col + 1);
        }
    }
    out += 'H';
}

int fg_code(int8_t fg) {
    return fg < 0 ? 39 : fg < 8 ? 30 + fg : 90 + fg - 8;
}

int bg_code(int8_t bg) {
    return bg < 0 ? 49 : 40 + bg;
}

void append_params(std::string& out, const std::vector<int>& params) {
    for (size_t i = 0; i < params.size(); i++) {
        if (i > 0) {
            out += ';';
        }
        append_number(out, params[i]);
    }
}

// The SGR sequence that changes the pen from `from` (unknown when !known) to `to`: the
// shorter of a change of what differs and a reset followed by what is set.
void append_sgr(std::string& out, const TermPen& from, bool known, const TermPen& to) {
    std::vector<int> full{0};
    if (to.bold) {
        full.push_back(1);
    }
    if (to.blink) {
        full.push_back(5);
    }
    if (to.reverse) {
        full.push_back(7);
    }
    if (to.fg >= 0) {
        full.push_back(fg_code(to.fg));
    }
    if (to.bg >= 0) {
        full.push_back(bg_code(to.bg));
    }
    std::string full_text;
    append_params(full_text, full);
    if (full_text == "0") {
        full_text.clear();  // CSI m
    }
    if (known) {
        std::vector<int> delta;
        if (from.bold != to.bold) {
            delta.push_back(to.bold ? 1 : 22);
        }
        if (from.blink != to.blink) {
            delta.push_back(to.blink ? 5 : 25);
        }
        if (from.reverse != to.reverse) {
            delta.push_back(to.reverse ? 7 : 27);
        }
        if (from.fg != to.fg) {
            delta.push_back(fg_code(to.fg));
        }
        if (from.bg != to.bg) {
            delta.push_back(bg_code(to.bg));
        }
        std::string delta_text;
        append_params(delta_text, delta);
        if (delta_text.size() < full_text.size()) {
            full_text = delta_text;
        }
    }
    out += "\x1b[";
    out += full_text;
    out += 'm';
}

// One flush: the renderer, the capabilities, the new cells and the output.
struct Flush {
    Renderer& r;
    const TermCaps& caps;
    std::string& out;
    const uint8_t* cells;
    int vis_rows;  // screen rows drawn (the notice row excluded)
    int vis_cols;

    uint16_t cell(int row, int col) const {
        size_t at = (static_cast<size_t>(row) * r.columns + col) * 2;
        return static_cast<uint16_t>(cells[at] | (cells[at + 1] << 8));
    }

    uint16_t& front(int row, int col) {
        return r.front[static_cast<size_t>(row) * r.columns + col];
    }

    bool blank(uint16_t c) const {
        return is_blank_char(static_cast<uint8_t>(c & 0xFF));
    }

    TermPen pen_for(uint16_t c) const {
        return render_pen_for(static_cast<uint8_t>(c >> 8), r.mono, caps.colors);
    }

    // A blank shows only its background (reverse in monochrome), so any pen with that
    // background will do.
    bool pen_fits(uint16_t c) const {
        if (!r.pen_known) {
            return false;
        }
        TermPen want = pen_for(c);
        if (blank(c)) {
            return r.pen.bg == want.bg && r.pen.reverse == want.reverse;
        }
        return r.pen == want;
    }

    void set_pen_for(uint16_t c) {
        if (pen_fits(c)) {
            return;
        }
        TermPen want = pen_for(c);
        if (blank(c) && r.pen_known) {
            TermPen kept = r.pen;
            kept.bg      = want.bg;
            kept.reverse = want.reverse;
            // Keeping the rest of the pen only pays when it saves more than the few bytes the
            // next non-blank character would spend setting its foreground again (typing into
            // a field overwrites blanks one by one).
            std::string a, b;
            append_sgr(a, r.pen, true, kept);
            append_sgr(b, r.pen, true, want);
            if (a.size() + 3 < b.size()) {
                want = kept;
            }
        }
        append_sgr(out, r.pen, r.pen_known, want);
        r.pen       = want;
        r.pen_known = true;
    }

    void glyph(uint16_t c, std::string& to) const {
        auto ch = static_cast<uint8_t>(c & 0xFF);
        if (caps.utf8) {
            char buf[4];
            to.append(buf, cp437_to_utf8(ch, buf));
        } else {
            to += render_glyph(ch, false);
        }
    }

    // The cursor moved right by n cells after writing; at the last column it may wait to wrap,
    // so its column is no longer known.
    void advance(int n) {
        r.cursor_col += n;
        if (r.cursor_col >= r.term_cols) {
            r.cursor_col = -1;
        }
    }

    // The cheapest bytes that move the cursor from (from_row, from_col) to (row, col); -1
    // where the cursor's row or column is not known.
    std::string move_bytes(int from_row, int from_col, int row, int col) const {
        std::string best;
        append_cup(best, row, col);
        if (from_row < 0) {
            return best;
        }
        std::string vertical;
        int dr = row - from_row;
        if (dr == 1 && caps.lf_moves) {
            vertical = "\n";
        } else if (dr > 0) {
            append_csi(vertical, dr, 'B');
        } else if (dr < 0) {
            append_csi(vertical, -dr, 'A');
        }
        std::string horizontal;
        if (col == 0) {
            if (from_col != 0) {
                horizontal = "\r";
            }
        } else if (from_col < 0) {
            horizontal = "\r";
            append_csi(horizontal, col, 'C');
            std::string cha;
            append_csi(cha, col + 1, 'G');
            if (cha.size() < horizontal.size()) {
                horizontal = cha;
            }
        } else if (col != from_col) {
            int dc = col - from_col;
            append_csi(horizontal, dc > 0 ? dc : -dc, dc > 0 ? 'C' : 'D');
            std::string cha;
            append_csi(cha, col + 1, 'G');
            if (cha.size() < horizontal.size()) {
                horizontal = cha;
            }
        }
        if (vertical.size() + horizontal.size() < best.size()) {
            best = vertical + horizontal;
        }
        return best;
    }

    // The bytes that take the cursor from (from_row, from_col) to (row, col) of the screen:
    // a move, or the unchanged cells in between sent again when that is cheaper.
    std::string move_plan(int from_row, int from_col, int row, int col) {
        if (from_row == row && from_col == col) {
            return {};
        }
        std::string move = move_bytes(from_row, from_col, row, col);
        if (from_row == row && from_col >= 0 && col > from_col && col - from_col <= RESEND_LIMIT &&
            row < vis_rows) {
            std::string resend;
            bool ok = true;
            for (int c = from_col; c < col && ok; c++) {
                ok = front(row, c) != RENDER_KEY_UNKNOWN && pen_fits(cell(row, c)) &&
                     front(row, c) == display_key(cell(row, c), r.mono);
                glyph(cell(row, c), resend);
            }
            if (ok && resend.size() < move.size()) {
                return resend;
            }
        }
        return move;
    }

    void move_to(int row, int col) {
        out += move_plan(r.cursor_row, r.cursor_col, row, col);
        r.cursor_row = row;
        r.cursor_col = col;
    }

    // Whether erasing shows blank `c`: a terminal with bce erases with the pen's background,
    // one without it with the default background, which is the blank's only where its pen is
    // the default one. Erased cells never show reverse video.
    bool erase_shows(uint16_t c) const {
        TermPen want = pen_for(c);
        return caps.ech && blank(c) && !want.reverse && (caps.bce || want.bg < 0);
    }

    // Whether erasing the n changed blanks from (row, col) with ECH, the cursor already there
    // and the pen set, costs less than sending them (`sent` bytes). Both count the move to
    // the next changed cell on the row, which after ECH starts from the run's first cell.
    bool erase_pays(int row, int col, int n, size_t sent) {
        std::string erase;
        append_csi(erase, n, 'X');
        int next = col + n;
        while (next < vis_cols && display_key(cell(row, next), r.mono) == front(row, next)) {
            next++;
        }
        if (next < vis_cols) {
            int after_sent = col + n < r.term_cols ? col + n : -1;
            sent += move_plan(row, after_sent, row, next).size();
            // The erased cells are not shown yet, so this plan never sends them again; doing so
            // would cost more than sending them in the first place.
            erase += move_plan(row, col, row, next);
        }
        return erase.size() < sent;
    }

    // Cell (row, col) and its run of equal changed cells; returns the cells written.
    int write_run(int row, int col) {
        uint16_t c   = cell(row, col);
        uint16_t key = display_key(c, r.mono);
        int n        = 0;  // the run's cells after the first
        while (col + 1 + n < vis_cols && display_key(cell(row, col + 1 + n), r.mono) == key &&
               front(row, col + 1 + n) != key) {
            n++;
        }
        move_to(row, col);
        set_pen_for(c);
        std::string g;
        glyph(c, g);
        if (n > 0 && erase_shows(c)) {
            std::string blanks;
            for (int i = 0; i <= n; i++) {
                glyph(cell(row, col + i), blanks);
            }
            size_t sent = blanks.size();
            if (caps.rep) {
                std::string repeat = g;
                append_csi(repeat, n, 'b');
                sent = std::min(sent, repeat.size());
            }
            if (erase_pays(row, col, n + 1, sent)) {
                append_csi(out, n + 1, 'X');
                for (int i = 0; i <= n; i++) {
                    front(row, col + i) = key;
                }
                return n + 1;
            }
        }
        out += g;
        front(row, col) = key;
        advance(1);
        if (!caps.rep) {
            return 1;
        }
        std::string rep;
        append_csi(rep, n, 'b');
        if (n == 0 || rep.size() >= g.size() * static_cast<size_t>(n)) {
            return 1;
        }
        out += rep;
        for (int i = 1; i <= n; i++) {
            front(row, col + i) = key;
        }
        advance(n);
        return 1 + n;
    }

    void draw_rows() {
        for (int row = 0; row < vis_rows; row++) {
            int col = 0;
            while (col < vis_cols) {
                if (display_key(cell(row, col), r.mono) == front(row, col)) {
                    col++;
                    continue;
                }
                col += write_run(row, col);
            }
        }
    }

    // Clears the terminal with the background most blank cells have, where erasing paints
    // the background; every cell then shows that blank.
    void clear_all() {
        uint16_t clear_key = RENDER_KEY_UNKNOWN;
        TermPen clear_pen;
        if (caps.bce && !r.mono) {
            std::array<int, 8> count{};
            for (int row = 0; row < r.rows; row++) {
                for (int col = 0; col < r.columns; col++) {
                    uint16_t c = cell(row, col);
                    if (blank(c)) {
                        count[(c >> 12) & 7]++;
                    }
                }
            }
            int bg = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
            clear_pen.bg = ansi_colour(bg);
            clear_key    = static_cast<uint16_t>(0x0020 | (bg << 12));
        } else if (r.mono) {
            clear_key = 0x0020;
        }
        append_sgr(out, r.pen, false, clear_pen);
        r.pen       = clear_pen;
        r.pen_known = true;
        out += "\x1b[H\x1b[2J";
        r.cursor_row = 0;
        r.cursor_col = 0;
        std::fill(r.front.begin(), r.front.end(), clear_key);
        r.notice_shown = false;
    }

    // Whether a cell that is not a black blank lies outside the terminal.
    bool cut_off() const {
        for (int row = 0; row < r.rows; row++) {
            for (int col = 0; col < r.columns; col++) {
                if ((row >= r.term_rows || col >= r.term_cols) &&
                    display_key(cell(row, col), r.mono) != 0x0020) {
                    return true;
                }
            }
        }
        return false;
    }

    void draw_notice() {
        int row = r.term_rows - 1;
        move_to(row, 0);
        TermPen reverse;
        reverse.reverse = true;
        if (!(r.pen_known && r.pen == reverse)) {
            append_sgr(out, r.pen, r.pen_known, reverse);
            r.pen       = reverse;
            r.pen_known = true;
        }
        // The last column stays free, so that no terminal wraps or scrolls.
        int room = std::max(r.term_cols - 1, 0);
        int len  = std::min(room, static_cast<int>(std::strlen(RENDER_NOTICE)));
        out.append(RENDER_NOTICE, static_cast<size_t>(len));
        out.append(static_cast<size_t>(room - len), ' ');
        r.cursor_col = room;
        if (row < r.rows) {
            for (int col = 0; col < r.columns; col++) {
                front(row, col) = RENDER_KEY_UNKNOWN;
            }
        }
    }

    void remove_notice() {
        int row = r.term_rows - 1;
        if (row < r.rows) {
            for (int col = 0; col < r.columns; col++) {
                front(row, col) = RENDER_KEY_UNKNOWN;
            }
            return;  // the screen's own row is drawn again over it
        }
        move_to(row, 0);
        append_sgr(out, r.pen, r.pen_known, TermPen{});
        r.pen       = TermPen{};
        r.pen_known = true;
        out += "\x1b[K";
    }

    void place_cursor() {
        int lines  = r.mono ? 14 : 8;  // scan lines of a character cell
        int start  = r.view_cursor_start & 0x1F;
        int end    = std::min(r.view_cursor_end & 0x1F, lines - 1);
        int row    = r.view_cursor_row;
        int col    = r.view_cursor_col;
        bool shown = (r.view_cursor_start & 0x20) == 0 && start < lines && start <= end &&
                     row < vis_rows && col < vis_cols;
        if (!shown) {
            if (r.cursor_visible != 0) {
                out += caps.cursor_hide;
                r.cursor_visible = 0;
            }
            return;
        }
        move_to(row, col);
        if (r.cursor_visible != 1) {
            out += caps.cursor_show;
            r.cursor_visible = 1;
            r.cursor_shape   = -1;
        }
        int shape = (end - start + 1) * 2 >= lines ? 2 : 1;
        if (!caps.cursor_block.empty() && r.cursor_shape != shape) {
            out += shape == 2 ? caps.cursor_block : caps.cursor_underline;
            r.cursor_shape = shape;
        }
    }
};

}  // namespace

TermPen render_pen_for(uint8_t attr, bool mono, int colors) {
    TermPen pen;
    pen.blink = (attr & 0x80) != 0;
    if (mono) {
        pen.reverse = mono_reverse(attr);
        pen.bold    = !pen.reverse && (attr & 0x08) != 0;
        return pen;
    }
    int fg = attr & 0x0F;
    if (colors >= 16) {
        pen.fg = ansi_colour(fg);
    } else {
        pen.fg   = ansi_colour(fg & 7);
        pen.bold = (fg & 8) != 0;
    }
    pen.bg = ansi_colour((attr >> 4) & 7);
    return pen;
}

std::string render_glyph(uint8_t c, bool utf8) {
    if (utf8) {
        char buf[4];
        return std::string(buf, cp437_to_utf8(c, buf));
    }
    if (c < 0x20) {
        return std::string(1, lookalike_low[c]);
    }
    if (c < 0x7F) {
        return std::string(1, static_cast<char>(c));
    }
    return std::string(1, lookalike_high[c - 0x7F]);
}

void render_invalidate(Renderer& r) {
    r.repaint        = true;
    r.pen_known      = false;
    r.cursor_row     = -1;
    r.cursor_col     = -1;
    r.cursor_visible = -1;
    r.cursor_shape   = -1;
}

void render_resize(Renderer& r, int term_rows, int term_cols) {
    r.term_rows = std::max(term_rows, 1);
    r.term_cols = std::max(term_cols, 1);
    render_invalidate(r);
}

void render_flush(Renderer& r, const TermCaps& caps, const ScreenView& view, std::string& out) {
    if (view.rows != r.rows || view.columns != r.columns || view.mono != r.mono) {
        r.rows    = view.rows;
        r.columns = view.columns;
        r.mono    = view.mono;
        r.front.assign(static_cast<size_t>(r.rows) * r.columns, RENDER_KEY_UNKNOWN);
        r.repaint = true;
    }
    size_t bytes = static_cast<size_t>(r.rows) * r.columns * 2;
    if (view.cells != r.back.data()) {
        r.back.assign(view.cells, view.cells + bytes);
    }
    r.view_cursor_row   = view.cursor_row;
    r.view_cursor_col   = view.cursor_col;
    r.view_cursor_start = view.cursor_start;
    r.view_cursor_end   = view.cursor_end;

    Flush f{r,
            caps,
            out,
            r.back.data(),
            std::min(r.rows, r.term_rows),
            std::min(r.columns, r.term_cols)};
    if (r.repaint) {
        f.clear_all();
        r.repaint = false;
    }
    bool need_notice = f.cut_off();
    if (need_notice && r.term_rows - 1 < f.vis_rows) {
        f.vis_rows = r.term_rows - 1;
    }
    if (!need_notice && r.notice_shown) {
        f.remove_notice();
        r.notice_shown = false;
    }
    f.draw_rows();
    if (need_notice && !r.notice_shown) {
        f.draw_notice();
        r.notice_shown = true;
    }
    f.place_cursor();
}

void render_repaint(Renderer& r, const TermCaps& caps, std::string& out) {
    render_invalidate(r);
    ScreenView view{};
    view.cells        = r.back.data();
    view.rows         = static_cast<uint8_t>(r.rows);
    view.columns      = static_cast<uint8_t>(r.columns);
    view.cursor_row   = r.view_cursor_row;
    view.cursor_col   = r.view_cursor_col;
    view.cursor_start = r.view_cursor_start;
    view.cursor_end   = r.view_cursor_end;
    view.mono         = r.mono;
    render_flush(r, caps, view, out);
}
