// The renderer: a cell diff between the emulated screen and what the terminal shows.
//
// Per changed cell the cost is the glyph (1 byte for ASCII, 2-3 for the rest of code page
// 437 in UTF-8), a pen change only when the pen differs, and a cursor move only when the
// terminal's cursor is not already on the cell. Moves take the shortest of CUP, CHA, CUF,
// CUB, CUU, CUD, CR, LF, BS, or sending again up to four unchanged cells in between. A run of
// equal cells is sent as one glyph and REP where the terminal has it. A run of blanks is
// erased with ECH instead where the erase paints the run's background and that, with the
// move past the run to the next cell drawn on the row, costs less than sending the blanks.
#include "terminal/term_renderer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

const char* const RENDER_NOTICES[4] = {
    "The terminal is too small: make it at least 80x25 to see the whole form",
    "Terminal too small: 80x25 needed",
    "Too small: 80x25",
    "80x25",
};

const char* render_notice(int width) {
    for (const char* text : RENDER_NOTICES) {
        if (static_cast<int>(std::strlen(text)) <= width) {
            return text;
        }
    }
    return nullptr;
}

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

// The key of a blank written in its whole pen: its attribute, character 0x00 (no other
// key has that character); other cells' keys are the cells themselves.
uint16_t exact_key(uint16_t cell) {
    return is_blank_char(static_cast<uint8_t>(cell & 0xFF)) ? static_cast<uint16_t>(cell & 0xFF00)
                                                            : cell;
}

// The display key of a cell; of a key, the display key it stands for.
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

// The pen that shows PC attribute `attr` (render_pen_for), for the flush to inline.
inline TermPen pen_of(uint8_t attr, bool mono, int colors) {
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

// The parameters of one SGR sequence.
struct SgrParams {
    std::array<int, 8> p{};
    int n = 0;

    void add(int v) {
        p[static_cast<size_t>(n++)] = v;
    }

    // The length of the parameters as sent, separators included.
    int length() const {
        int len = n > 0 ? n - 1 : 0;
        for (int i = 0; i < n; i++) {
            int v = p[static_cast<size_t>(i)];
            len += v >= 100 ? 3 : v >= 10 ? 2 : 1;
        }
        return len;
    }
};

// The parameters of the SGR sequence that changes the pen from `from` (unknown when !known)
// to `to`: the shorter of a change of what differs and a reset followed by what is set.
SgrParams sgr_params(const TermPen& from, bool known, const TermPen& to) {
    SgrParams full;
    full.add(0);
    if (to.bold) {
        full.add(1);
    }
    if (to.blink) {
        full.add(5);
    }
    if (to.reverse) {
        full.add(7);
    }
    if (to.fg >= 0) {
        full.add(fg_code(to.fg));
    }
    if (to.bg >= 0) {
        full.add(bg_code(to.bg));
    }
    if (full.n == 1) {
        full.n = 0;  // CSI m
    }
    if (!known) {
        return full;
    }
    SgrParams delta;
    if (from.bold != to.bold) {
        delta.add(to.bold ? 1 : 22);
    }
    if (from.blink != to.blink) {
        delta.add(to.blink ? 5 : 25);
    }
    if (from.reverse != to.reverse) {
        delta.add(to.reverse ? 7 : 27);
    }
    if (from.fg != to.fg) {
        delta.add(fg_code(to.fg));
    }
    if (from.bg != to.bg) {
        delta.add(bg_code(to.bg));
    }
    return delta.n > 0 && delta.length() < full.length() ? delta : full;
}

// The bytes of that SGR sequence.
size_t sgr_size(const TermPen& from, bool known, const TermPen& to) {
    return 3 + static_cast<size_t>(sgr_params(from, known, to).length());
}

void append_sgr(std::string& out, const TermPen& from, bool known, const TermPen& to) {
    SgrParams s = sgr_params(from, known, to);
    out += "\x1b[";
    for (int i = 0; i < s.n; i++) {
        if (i > 0) {
            out += ';';
        }
        append_number(out, s.p[static_cast<size_t>(i)]);
    }
    out += 'm';
}

// One flush: the renderer, the capabilities, the new cells and the output. Cells are
// addressed by screen row and column; `top` and `left` place the screen on the terminal, and
// the terminal's cursor (r.cursor_row, r.cursor_col) is in terminal coordinates.
struct Flush {
    Renderer& r;
    const TermCaps& caps;
    std::string& out;
    const uint8_t* cells;
    int top;  // the screen's place on the terminal
    int left;
    int vis_rows;  // screen rows drawn (the notice row excluded)
    int vis_cols;
    // The shown cursor's cell, which must show its whole pen (-1: no cursor shown), and its
    // stretch: the cells from it to the right with its attribute, where typing goes on. A
    // blank of the stretch that is drawn anyway is drawn in its whole pen and not erased;
    // and when the cursor's cell is a blank to be drawn again for its pen, so are the blanks
    // after it in the stretch that do not show their whole pen either (up to `exact_end`),
    // so that the next characters typed cost only themselves.
    int cursor_row  = -1;
    int cursor_col  = -1;
    int stretch_end = -1;
    int exact_end   = -1;

    uint16_t cell(int row, int col) const {
        size_t at = (static_cast<size_t>(row * r.columns + col)) * 2;
        return static_cast<uint16_t>(cells[at] | (cells[at + 1] << 8));
    }

    uint16_t& front(int row, int col) {
        return r.front[static_cast<size_t>(row * r.columns + col)];
    }

    uint16_t front(int row, int col) const {
        return r.front[static_cast<size_t>(row * r.columns + col)];
    }

    bool blank(uint16_t c) const {
        return is_blank_char(static_cast<uint8_t>(c & 0xFF));
    }

    TermPen pen_for(uint16_t c) const {
        return pen_of(static_cast<uint8_t>(c >> 8), r.mono, caps.colors);
    }

    bool exact_wanted(int row, int col) const {
        return row == cursor_row && col >= cursor_col && col < exact_end;
    }

    bool in_stretch(int row, int col) const {
        return row == cursor_row && col >= cursor_col && col < stretch_end;
    }

    // Whether the terminal shows cell (row, col) as it must be shown.
    bool shows(int row, int col) const {
        uint16_t f = front(row, col);
        uint16_t c = cell(row, col);
        if (exact_wanted(row, col)) {
            return f == exact_key(c);
        }
        uint16_t key = display_key(c, r.mono);
        // Otherwise only the key of a blank written in its whole pen (character 0x00) shows
        // what another key does.
        return f == key || ((f & 0xFF) == 0 && display_key(f, r.mono) == key);
    }

    // The key of cell `c` once written in the current pen.
    uint16_t written_key(uint16_t c) const {
        return blank(c) && r.pen == pen_for(c) ? exact_key(c) : display_key(c, r.mono);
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

    // Sets the pen for cell `c`; `whole`: its whole pen, even for a blank.
    void set_pen_for(uint16_t c, bool whole) {
        TermPen want = pen_for(c);
        if (r.pen_known &&
            (whole || !blank(c) ? r.pen == want
                                : r.pen.bg == want.bg && r.pen.reverse == want.reverse)) {
            return;
        }
        if (!whole && blank(c) && r.pen_known) {
            TermPen kept = r.pen;
            kept.bg      = want.bg;
            kept.reverse = want.reverse;
            // Keeping the rest of the pen only pays when it saves more than the few bytes the
            // next non-blank character would spend setting its foreground again (typing into
            // a field overwrites blanks one by one).
            if (sgr_size(r.pen, true, kept) + 3 < sgr_size(r.pen, true, want)) {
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

    // The cursor moved right by n cells after writing; at the terminal's last column it may
    // wait to wrap, so its column is no longer known.
    void advance(int n) {
        r.cursor_col += n;
        if (r.cursor_col >= r.term_cols) {
            r.cursor_col = -1;
        }
    }

    // The cheapest bytes that move the cursor from (from_row, from_col) to (row, col) of the
    // terminal; -1 where the cursor's row or column is not known.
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
            if (dc < 0 && static_cast<size_t>(-dc) < horizontal.size()) {
                horizontal.assign(static_cast<size_t>(-dc), '\b');
            }
        }
        if (vertical.size() + horizontal.size() < best.size()) {
            best = vertical + horizontal;
        }
        return best;
    }

    // Whether screen cell (row, col), already shown, may be sent again in the current pen on
    // the way to another cell and still show as it must (the cursor's stretch in its whole pen).
    bool resend_fits(int row, int col) const {
        if (row < 0 || row >= vis_rows || col < 0 || col >= vis_cols || !shows(row, col)) {
            return false;
        }
        uint16_t c = cell(row, col);
        return pen_fits(c) && (!in_stretch(row, col) || r.pen == pen_for(c));
    }

    // The bytes that take the cursor from (from_row, from_col) to (row, col) of the terminal:
    // a move, or the unchanged cells in between sent again when that is cheaper (`resent`).
    std::string move_plan(int from_row, int from_col, int row, int col, bool* resent = nullptr) {
        if (from_row == row && from_col == col) {
            return {};
        }
        std::string move = move_bytes(from_row, from_col, row, col);
        if (from_row == row && from_col >= 0 && col > from_col && col - from_col <= RESEND_LIMIT) {
            std::string resend;
            bool ok = true;
            for (int c = from_col; c < col && ok; c++) {
                ok = resend_fits(row - top, c - left);
                if (ok) {
                    glyph(cell(row - top, c - left), resend);
                }
            }
            if (ok && resend.size() < move.size()) {
                if (resent != nullptr) {
                    *resent = true;
                }
                return resend;
            }
        }
        return move;
    }

    // Moves the terminal's cursor to terminal cell (row, col).
    void move_term(int row, int col) {
        bool resent = false;
        out += move_plan(r.cursor_row, r.cursor_col, row, col, &resent);
        if (resent) {
            for (int c = r.cursor_col; c < col; c++) {
                front(row - top, c - left) = written_key(cell(row - top, c - left));
            }
        }
        r.cursor_row = row;
        r.cursor_col = col;
    }

    void move_to(int row, int col) {
        move_term(top + row, left + col);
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
        while (next < vis_cols && shows(row, next)) {
            next++;
        }
        if (next < vis_cols) {
            int after_sent = left + col + n < r.term_cols ? left + col + n : -1;
            sent += move_plan(top + row, after_sent, top + row, left + next).size();
            // The erased cells are not shown yet, so this plan never sends them again; doing so
            // would cost more than sending them in the first place.
            erase += move_plan(top + row, left + col, top + row, left + next);
        }
        return erase.size() < sent;
    }

    // Cell (row, col) and its run of equal changed cells; returns the cells written.
    int write_run(int row, int col) {
        uint16_t c   = cell(row, col);
        uint16_t key = display_key(c, r.mono);
        bool whole   = in_stretch(row, col);
        int n        = 0;  // the run's cells after the first
        while (col + 1 + n < vis_cols && display_key(cell(row, col + 1 + n), r.mono) == key &&
               !shows(row, col + 1 + n)) {
            n++;
        }
        if (!whole && row == cursor_row && col < cursor_col && col + n >= cursor_col) {
            n = cursor_col - col - 1;  // the cursor's stretch starts a run of its own
        }
        move_to(row, col);
        set_pen_for(c, whole);
        std::string g;
        glyph(c, g);
        if (n > 0 && !whole && erase_shows(c)) {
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
        front(row, col) = written_key(c);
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
            front(row, col + i) = written_key(cell(row, col + i));
        }
        advance(n);
        return 1 + n;
    }

    void draw_rows() {
        for (int row = 0; row < vis_rows; row++) {
            if (r.settled[static_cast<size_t>(row)] != 0 && row != cursor_row) {
                continue;
            }
            int col = 0;
            while (col < vis_cols) {
                if (shows(row, col)) {
                    col++;
                    continue;
                }
                col += write_run(row, col);
            }
            r.settled[static_cast<size_t>(row)] = 1;
        }
        for (int row = std::max(vis_rows, 0); row < r.rows; row++) {
            r.settled[static_cast<size_t>(row)] = 0;  // not drawn: cut off or under the notice
        }
    }

    // Whether the terminal has cells outside the screen.
    bool has_margin() const {
        return r.term_rows > r.rows || r.term_cols > r.columns;
    }

    // Clears the terminal. Where there is a margin, in the terminal's default colours;
    // otherwise with the background most blank cells have, where erasing paints the
    // background, and every cell then shows that blank.
    void clear_all() {
        uint16_t clear_key = RENDER_KEY_UNKNOWN;
        TermPen clear_pen;
        if (r.mono) {
            clear_key = 0x0020;  // the normal blank is the default pen
        } else if (caps.bce && !has_margin()) {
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
        }
        append_sgr(out, r.pen, false, clear_pen);
        r.pen       = clear_pen;
        r.pen_known = true;
        // ECMA-48 leaves the cursor where it was, a few terminals take it home: either way
        // the next move is an absolute one, so none is sent here.
        out += "\x1b[2J";
        r.cursor_row = -1;
        r.cursor_col = -1;
        std::fill(r.front.begin(), r.front.end(), clear_key);
        std::fill(r.settled.begin(), r.settled.end(), 0);
        r.notice_shown = false;
    }

    // Whether a cell that is not a black blank lies outside the terminal.
    bool cut_off() const {
        if (top + r.rows <= r.term_rows && left + r.columns <= r.term_cols) {
            return false;
        }
        for (int row = 0; row < r.rows; row++) {
            for (int col = 0; col < r.columns; col++) {
                if ((top + row >= r.term_rows || left + col >= r.term_cols) &&
                    display_key(cell(row, col), r.mono) != 0x0020) {
                    return true;
                }
            }
        }
        return false;
    }

    // The notice's width: the screen's columns on the terminal.
    int notice_width() const {
        return std::min(r.columns, r.term_cols - left);
    }

    void draw_notice(const char* text) {
        int row = r.term_rows - 1;
        move_term(row, left);
        TermPen reverse;
        reverse.reverse = true;
        if (!(r.pen_known && r.pen == reverse)) {
            append_sgr(out, r.pen, r.pen_known, reverse);
            r.pen       = reverse;
            r.pen_known = true;
        }
        int width = notice_width();
        int len   = static_cast<int>(std::strlen(text));
        out.append(text, static_cast<size_t>(len));
        out.append(static_cast<size_t>(width - len), ' ');
        advance(width);
        if (row - top >= 0 && row - top < r.rows) {
            for (int col = 0; col < r.columns; col++) {
                front(row - top, col) = RENDER_KEY_UNKNOWN;
            }
            r.settled[static_cast<size_t>(row - top)] = 0;
        }
    }

    void remove_notice() {
        int row = r.term_rows - 1;
        if (row - top >= 0 && row - top < r.rows) {
            for (int col = 0; col < r.columns; col++) {
                front(row - top, col) = RENDER_KEY_UNKNOWN;
            }
            r.settled[static_cast<size_t>(row - top)] = 0;
            return;  // the screen's own row is drawn again over it
        }
        // A row of the margin: erased in the default colours (the margin to its right too).
        move_term(row, left);
        append_sgr(out, r.pen, r.pen_known, TermPen{});
        r.pen       = TermPen{};
        r.pen_known = true;
        out += "\x1b[K";
    }

    // Whether the emulated cursor is shown, and where.
    bool cursor_shown() const {
        int lines = r.mono ? 14 : 8;  // scan lines of a character cell
        int start = r.view_cursor_start & 0x1F;
        int end   = std::min(r.view_cursor_end & 0x1F, lines - 1);
        return (r.view_cursor_start & 0x20) == 0 && start < lines && start <= end &&
               r.view_cursor_row < vis_rows && r.view_cursor_col < vis_cols;
    }

    // The cursor's cell and stretch, once vis_rows and vis_cols are final.
    void find_cursor_cell() {
        if (!cursor_shown()) {
            return;
        }
        cursor_row   = r.view_cursor_row;
        cursor_col   = r.view_cursor_col;
        uint8_t attr = static_cast<uint8_t>(cell(cursor_row, cursor_col) >> 8);
        stretch_end  = cursor_col + 1;
        while (stretch_end < vis_cols &&
               static_cast<uint8_t>(cell(cursor_row, stretch_end) >> 8) == attr) {
            stretch_end++;
        }
        exact_end = cursor_col + 1;
        if (!is_exact(cursor_col)) {
            while (exact_end < stretch_end && !is_exact(exact_end)) {
                exact_end++;
            }
        }
    }

    // Whether the cell at column `col` of the cursor's row ends the blanks drawn for their
    // pen: a character other than a blank, or a blank that shows its whole pen.
    bool is_exact(int col) const {
        uint16_t c = cell(cursor_row, col);
        return !blank(c) || front(cursor_row, col) == exact_key(c);
    }

    void place_cursor() {
        if (cursor_row < 0) {
            if (r.cursor_visible != 0) {
                out += caps.cursor_hide;
                r.cursor_visible = 0;
            }
            return;
        }
        int lines = r.mono ? 14 : 8;
        int start = r.view_cursor_start & 0x1F;
        int end   = std::min(r.view_cursor_end & 0x1F, lines - 1);
        move_to(cursor_row, cursor_col);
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
        if (caps.cursor_color && !r.mono) {
            int color = static_cast<uint8_t>(cell(cursor_row, cursor_col) >> 8) & 0x0F;
            if (r.cursor_color != color) {
                out += render_cursor_color(color);
                r.cursor_color = color;
            }
        }
    }
};

}  // namespace

TermPen render_pen_for(uint8_t attr, bool mono, int colors) {
    return pen_of(attr, mono, colors);
}

std::string render_cursor_color(int color) {
    // The VGA's text palette: two thirds for a colour bit, one third more for intensity, and
    // brown (colour 6) with its green halved.
    int c     = color & 0x0F;
    int extra = (c & 8) != 0 ? 0x55 : 0;
    int red   = ((c & 4) != 0 ? 0xAA : 0) + extra;
    int green = ((c & 2) != 0 ? (c == 6 ? 0x55 : 0xAA) : 0) + extra;
    int blue  = ((c & 1) != 0 ? 0xAA : 0) + extra;
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b]12;rgb:%02x/%02x/%02x\x07", red, green, blue);
    return buf;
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
    r.cursor_color   = -1;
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
        r.front.assign(static_cast<size_t>(r.rows * r.columns), RENDER_KEY_UNKNOWN);
        r.settled.assign(static_cast<size_t>(r.rows), 0);
        r.repaint = true;
    }
    size_t row_bytes = static_cast<size_t>(r.columns) * 2;
    size_t bytes     = static_cast<size_t>(r.rows) * row_bytes;
    if (view.cells != r.back.data()) {
        if (r.back.size() == bytes) {
            for (size_t row = 0; row < r.settled.size(); row++) {
                if (r.settled[row] != 0 &&
                    std::memcmp(r.back.data() + row * row_bytes, view.cells + row * row_bytes,
                                row_bytes) != 0) {
                    r.settled[row] = 0;
                }
            }
        } else {
            std::fill(r.settled.begin(), r.settled.end(), 0);
        }
        r.back.assign(view.cells, view.cells + bytes);
    }
    r.view_cursor_row   = view.cursor_row;
    r.view_cursor_col   = view.cursor_col;
    r.view_cursor_start = view.cursor_start;
    r.view_cursor_end   = view.cursor_end;

    int top  = std::max(0, (r.term_rows - r.rows) / 2);
    int left = std::max(0, (r.term_cols - r.columns) / 2);
    Flush f{r,
            caps,
            out,
            r.back.data(),
            top,
            left,
            std::min(r.rows, r.term_rows - top),
            std::min(r.columns, r.term_cols - left)};
    if (r.repaint) {
        f.clear_all();
        r.repaint = false;
    }
    const char* notice = f.cut_off() ? render_notice(f.notice_width()) : nullptr;
    if (notice != nullptr && r.term_rows - 1 - top < f.vis_rows) {
        f.vis_rows = r.term_rows - 1 - top;
    }
    if (notice == nullptr && r.notice_shown) {
        f.remove_notice();
        r.notice_shown = false;
    }
    f.find_cursor_cell();
    f.draw_rows();
    if (notice != nullptr && !r.notice_shown) {
        f.draw_notice(notice);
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
