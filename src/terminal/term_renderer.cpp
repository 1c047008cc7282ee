// The renderer: a cell diff between the emulated screen and what the terminal shows, in three
// passes, each with one job:
//
//   1. What must be shown: a target per cell, a pure function of the emulated screen and its
//      cursor (row_targets). The rule for the cell under the cursor and its stretch lives there.
//   2. What differs: the runs of cells whose target the terminal does not hold (run_at), found
//      from the targets and the display keys the terminal holds (Renderer::front).
//   3. How to send it cheaply: the emitter, which owns the terminal's cursor and pen and the
//      cost model, appends the bytes, records what the terminal now holds and counts what it
//      sent. It prices a path without taking it.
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
    if (to.underline) {
        full.add(4);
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
    if (from.underline != to.underline) {
        delta.add(to.underline ? 4 : 24);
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

// Pass 1: what must be shown, a pure function of the emulated screen and its cursor. The
// cursor's rule lives here and nowhere else: the cell under the shown cursor shows its whole
// pen (many terminals draw the cursor in its cell's foreground), and the cells from it to the
// right with its attribute, where typing goes on, are its stretch, drawn in their whole pen
// whenever they are drawn and never erased (terminals erase with different foregrounds).

// How closely the terminal must show a cell.
enum class Rule : uint8_t {
    Look,     // as it looks: a blank needs only its background
    Stretch,  // the cursor's stretch: as it looks, but drawn (or sent again) in its whole pen
    Whole,    // its whole pen, foreground included: the cursor's cell
    // A blank of the stretch right after a blank cursor cell: its whole pen as long as neither
    // the cursor's cell nor a blank before it shows its own, so that when the cursor's cell is
    // drawn again for its pen, the blanks after it are too and the next characters typed cost
    // only themselves. Pass 2 settles it, against what the terminal holds, to Whole or Stretch.
    Follow,
    // The cursor's cell where the cursor is drawn into it (TermCaps::cursor_drawn): drawn by
    // the cursor's step, last, never by the diff, nor sent again as a move.
    Drawn,
};

// What one cell must show: the cell, its display key and how closely.
struct Target {
    uint16_t cell;
    uint16_t key;
    Rule rule;
};

// The emulated cursor as the terminal must show it.
struct CursorLook {
    bool shown = false;
    int row    = -1;  // screen cell; -1 when not shown
    int col    = -1;
    int shape  = 1;   // 1 underline, 2 block
    int color  = -1;  // the PC foreground colour of the cell under it, where shown
};

// The cursor is shown when its start line is not hidden (bit 5), lies within the cell's scan
// lines and not after its end line, and its cell is drawn; it is a block when it covers at
// least half the scan lines, else an underline.
CursorLook cursor_look(const Renderer& r, int vis_rows, int vis_cols) {
    int lines = r.mono ? 14 : 8;  // scan lines of a character cell
    int start = r.view_cursor_start & 0x1F;
    int end   = std::min(r.view_cursor_end & 0x1F, lines - 1);
    CursorLook look;
    look.shape = (end - start + 1) * 2 >= lines ? 2 : 1;
    look.shown = (r.view_cursor_start & 0x20) == 0 && start < lines && start <= end &&
                 r.view_cursor_row < vis_rows && r.view_cursor_col < vis_cols;
    if (look.shown) {
        look.row = r.view_cursor_row;
        look.col = r.view_cursor_col;
    }
    return look;
}

// The emulated screen as a flush sees it: the cells last presented and the cursor.
struct Screen {
    const uint8_t* cells;
    int columns;
    bool mono;
    CursorLook cursor;
    bool cursor_drawn = false;  // TermCaps::cursor_drawn

    uint16_t cell(int row, int col) const {
        size_t at = (static_cast<size_t>(row * columns + col)) * 2;
        return static_cast<uint16_t>(cells[at] | (cells[at + 1] << 8));
    }
};

uint8_t attr_of(uint16_t cell) {
    return static_cast<uint8_t>(cell >> 8);
}

bool blank(uint16_t cell) {
    return is_blank_char(static_cast<uint8_t>(cell & 0xFF));
}

// The targets of columns 0 to `cols` - 1 of screen row `row`.
void row_targets(const Screen& s, int row, int cols, Target* want) {
    for (int col = 0; col < cols; col++) {
        uint16_t c = s.cell(row, col);
        want[col]  = Target{c, display_key(c, s.mono), Rule::Look};
    }
    if (!s.cursor.shown || row != s.cursor.row) {
        return;
    }
    int at        = s.cursor.col;
    want[at].rule = s.cursor_drawn ? Rule::Drawn : Rule::Whole;
    bool follow   = blank(want[at].cell);
    for (int col = at + 1; col < cols && attr_of(want[col].cell) == attr_of(want[at].cell); col++) {
        follow         = follow && blank(want[col].cell);
        want[col].rule = follow ? Rule::Follow : Rule::Stretch;
    }
}

// Pass 2: what differs, the cells whose target the terminal does not hold, in runs.

// A screen row being drawn: what it must show and what the terminal holds there.
struct RowPlan {
    int row        = -1;           // screen row
    int cols       = 0;            // its cells on the terminal
    bool mono      = false;        // the display keys' mode
    uint16_t* held = nullptr;      // the display keys the terminal holds (Renderer::front)
    std::array<Target, 256> want;  // filled by row_targets before use
};

// Whether the terminal, holding display key `held`, shows target `t`. Only the key of a blank
// written in its whole pen (character 0x00) shows what another key does.
inline bool holds(const Target& t, uint16_t held, bool mono) {
    if (t.rule == Rule::Drawn) {
        return false;  // not as the diff would draw it: never sent again on the way
    }
    if (t.rule == Rule::Whole) {
        return held == exact_key(t.cell);
    }
    return held == t.key || ((held & 0xFF) == 0 && display_key(held, mono) == t.key);
}

inline bool differs(const RowPlan& p, int col) {
    const Target& t = p.want[static_cast<size_t>(col)];
    return t.rule != Rule::Drawn && !holds(t, p.held[col], p.mono);
}

// Settles each Follow target to Whole while the chain from the cell under the cursor lacks its
// whole pen on the terminal, else to Stretch.
void settle_follow(RowPlan& p) {
    bool chain = false;
    for (int col = 0; col < p.cols; col++) {
        Target& t = p.want[static_cast<size_t>(col)];
        if (t.rule == Rule::Whole || t.rule == Rule::Drawn) {
            chain = p.held[col] != exact_key(t.cell);
        } else if (t.rule == Rule::Follow) {
            chain  = chain && p.held[col] != exact_key(t.cell);
            t.rule = chain ? Rule::Whole : Rule::Stretch;
        }
    }
}

// The first column from `col` on that differs, or p.cols.
int next_differing(const RowPlan& p, int col) {
    while (col < p.cols && !differs(p, col)) {
        col++;
    }
    return col;
}

// Cells [col, end) that look the same and differ; `next` is the first cell after them that
// differs (p.cols where none does).
struct Run {
    int col;
    int end;
    int next;
};

// The run from `col`, which differs. A run drawn for its look stops before a cell that must
// be drawn in its whole pen.
Run run_at(const RowPlan& p, int col) {
    const Target& first = p.want[static_cast<size_t>(col)];
    bool whole          = first.rule != Rule::Look;
    int end             = col + 1;
    while (end < p.cols && p.want[static_cast<size_t>(end)].key == first.key && differs(p, end) &&
           (whole || p.want[static_cast<size_t>(end)].rule == Rule::Look)) {
        end++;
    }
    return Run{col, end, next_differing(p, end)};
}

// Pass 3: how to send it cheaply. The emitter owns the terminal's cursor and pen as the
// renderer tracks them (Renderer::cursor_row, cursor_col, pen, pen_known) and the cost model;
// it appends the bytes, records what the terminal then holds (Renderer::front) and counts
// what it sent (Renderer::counters). Cursor positions are terminal cells; cells of the screen
// are reached through the row being drawn (`plan`), the only row where unchanged cells may be
// sent again as a move.
struct Emitter {
    Renderer& r;
    const TermCaps& caps;
    std::string& out;
    int top;  // the screen's place on the terminal
    int left;
    const RowPlan* plan = nullptr;

    // A way from one terminal cell to another: a move, or cells sent again.
    struct Path {
        std::string bytes;
        int from_col = -1;
        int row      = -1;
        int col      = -1;
        bool resend  = false;
    };

    TermPen pen_for(uint16_t c) const {
        return pen_of(attr_of(c), r.mono, caps.colors);
    }

    // A blank drawn for its look takes any pen with its background (reverse in monochrome).
    bool look_only(const Target& t) const {
        return blank(t.cell) && t.rule == Rule::Look;
    }

    bool pen_fits(const Target& t) const {
        if (!r.pen_known) {
            return false;
        }
        TermPen want = pen_for(t.cell);
        if (look_only(t)) {
            return r.pen.bg == want.bg && r.pen.reverse == want.reverse && !r.pen.underline;
        }
        return r.pen == want;
    }

    // The display key the terminal holds once cell `c` is written in the current pen.
    uint16_t written_key(uint16_t c) const {
        return blank(c) && r.pen == pen_for(c) ? exact_key(c) : display_key(c, r.mono);
    }

    size_t glyph(uint16_t c, std::string& to) const {
        auto ch = static_cast<uint8_t>(c & 0xFF);
        if (!caps.utf8) {
            to += render_glyph(ch, false);
            return 1;
        }
        char buf[4];
        size_t len = cp437_to_utf8(ch, buf);
        to.append(buf, len);
        return len;
    }

    size_t glyph_size(uint16_t c) const {
        char buf[4];
        return caps.utf8 ? cp437_to_utf8(static_cast<uint8_t>(c & 0xFF), buf) : 1;
    }

    // The cursor moved right by n cells after writing; at the terminal's last column it may
    // wait to wrap, so its column is no longer known.
    void advance(int n) {
        r.cursor_col += n;
        if (r.cursor_col >= r.term_cols) {
            r.cursor_col = -1;
        }
    }

    std::string move_bytes(int from_row, int from_col, int row, int col) const;
    bool resend_fits(int row, int col) const;
    Path plan_path(int from_row, int from_col, int row, int col) const;
    void take(const Path& path);

    void move(int row, int col) {
        take(plan_path(r.cursor_row, r.cursor_col, row, col));
    }

    void send_pen(const TermPen& want, bool from_known);
    void use_pen(const TermPen& want);
    void set_pen(const Target& t);
    bool erase_shows(uint16_t c) const;
    bool erase_pays(const Run& run) const;
    int draw_run(const Run& run);
    void clear(const TermPen& pen, uint16_t key);
    void write_notice(int row, const char* text, int width);
    void erase_notice(int row);
    void show_cursor(const CursorLook& look);
    void draw_cursor(const CursorLook& look);
};

// The horizontal part of a move from column `from_col` (-1: not known) to `col`: CR, the
// shorter of a relative move and CHA, or backspaces where those are shorter still.
std::string horizontal_move(int from_col, int col) {
    std::string bytes;
    if (col == 0) {
        return from_col != 0 ? "\r" : "";
    }
    if (col == from_col) {
        return bytes;
    }
    int dc = col - from_col;
    if (from_col < 0) {
        bytes = "\r";
        append_csi(bytes, col, 'C');
    } else {
        append_csi(bytes, dc > 0 ? dc : -dc, dc > 0 ? 'C' : 'D');
    }
    std::string cha;
    append_csi(cha, col + 1, 'G');
    if (cha.size() < bytes.size()) {
        bytes = cha;
    }
    if (from_col >= 0 && dc < 0 && static_cast<size_t>(-dc) < bytes.size()) {
        bytes.assign(static_cast<size_t>(-dc), '\b');
    }
    return bytes;
}

// The cheapest bytes that move the cursor from (from_row, from_col) to (row, col) of the
// terminal; -1 where the cursor's row or column is not known.
std::string Emitter::move_bytes(int from_row, int from_col, int row, int col) const {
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
    std::string horizontal = horizontal_move(from_col, col);
    if (vertical.size() + horizontal.size() < best.size()) {
        best = vertical + horizontal;
    }
    return best;
}

// Whether terminal cell (row, col), a cell of the row being drawn that shows its target
// already, may be sent again in the current pen on the way to another cell and still show it.
bool Emitter::resend_fits(int row, int col) const {
    col -= left;
    if (plan == nullptr || row - top != plan->row || col < 0 || col >= plan->cols) {
        return false;
    }
    const Target& t = plan->want[static_cast<size_t>(col)];
    return holds(t, plan->held[col], plan->mono) && pen_fits(t);
}

// The cheapest way from (from_row, from_col) to (row, col) of the terminal: a move, or the
// unchanged cells in between sent again where that is shorter. Nothing is sent or recorded.
Emitter::Path Emitter::plan_path(int from_row, int from_col, int row, int col) const {
    Path path{{}, from_col, row, col, false};
    if (from_row == row && from_col == col) {
        return path;
    }
    path.bytes = move_bytes(from_row, from_col, row, col);
    if (from_row != row || from_col < 0 || col <= from_col || col - from_col > RESEND_LIMIT) {
        return path;
    }
    std::string resend;
    for (int c = from_col; c < col; c++) {
        if (!resend_fits(row, c)) {
            return path;
        }
        glyph(plan->want[static_cast<size_t>(c - left)].cell, resend);
    }
    if (resend.size() < path.bytes.size()) {
        path.bytes  = resend;
        path.resend = true;
    }
    return path;
}

// Takes a path planned from where the cursor is.
void Emitter::take(const Path& path) {
    out += path.bytes;
    if (path.resend) {
        for (int c = path.from_col - left; c < path.col - left; c++) {
            plan->held[c] = written_key(plan->want[static_cast<size_t>(c)].cell);
            r.counters.cells_resent++;
        }
    } else if (!path.bytes.empty()) {
        r.counters.moves++;
    }
    r.cursor_row = path.row;
    r.cursor_col = path.col;
}

// Sends the pen `want`, as a change from the current one where that is known and
// `from_known`, else in full.
void Emitter::send_pen(const TermPen& want, bool from_known) {
    append_sgr(out, r.pen, from_known && r.pen_known, want);
    r.pen       = want;
    r.pen_known = true;
    r.counters.pen_changes++;
}

void Emitter::use_pen(const TermPen& want) {
    if (!(r.pen_known && r.pen == want)) {
        send_pen(want, true);
    }
}

// Sets the pen for target `t`.
void Emitter::set_pen(const Target& t) {
    if (pen_fits(t)) {
        return;
    }
    TermPen want = pen_for(t.cell);
    if (look_only(t) && r.pen_known) {
        TermPen kept   = r.pen;
        kept.bg        = want.bg;
        kept.reverse   = want.reverse;
        kept.underline = false;
        // Keeping the rest of the pen only pays when it saves more than the few bytes the
        // next non-blank character would spend setting its foreground again (typing into a
        // field overwrites blanks one by one).
        if (sgr_size(r.pen, true, kept) + 3 < sgr_size(r.pen, true, want)) {
            want = kept;
        }
    }
    send_pen(want, true);
}

// Whether erasing shows blank `c`: a terminal with bce erases with the pen's background, one
// without it with the default background, which is the blank's only where its pen is the
// default one. Erased cells never show reverse video.
bool Emitter::erase_shows(uint16_t c) const {
    TermPen want = pen_for(c);
    return caps.ech && blank(c) && !want.reverse && (caps.bce || want.bg < 0);
}

// Whether erasing the run's blanks with ECH, the cursor on its first cell and the pen set,
// costs less than sending them (or the first and REP). Both count the move to the next cell
// that differs, which after ECH starts from the run's first cell.
bool Emitter::erase_pays(const Run& run) const {
    int n       = run.end - run.col;
    size_t sent = 0;
    for (int c = run.col; c < run.end; c++) {
        sent += glyph_size(plan->want[static_cast<size_t>(c)].cell);
    }
    if (caps.rep) {
        std::string repeat;
        append_csi(repeat, n - 1, 'b');
        sent = std::min(sent,
                        glyph_size(plan->want[static_cast<size_t>(run.col)].cell) + repeat.size());
    }
    std::string erase;
    append_csi(erase, n, 'X');
    size_t erased = erase.size();
    if (run.next < plan->cols) {
        int row        = top + plan->row;
        int after_sent = left + run.end < r.term_cols ? left + run.end : -1;
        sent += plan_path(row, after_sent, row, left + run.next).bytes.size();
        // The erased cells do not show their targets yet, so this path never sends them
        // again; doing so would cost more than sending them in the first place.
        erased += plan_path(row, left + run.col, row, left + run.next).bytes.size();
    }
    return erased < sent;
}

// Draws the run's first cell and, where ECH or REP pays, the rest of the run with it; returns
// the cells drawn.
int Emitter::draw_run(const Run& run) {
    const Target& t = plan->want[static_cast<size_t>(run.col)];
    int n           = run.end - run.col - 1;  // the run's cells after the first
    move(top + plan->row, left + run.col);
    set_pen(t);
    if (n > 0 && t.rule == Rule::Look && erase_shows(t.cell) && erase_pays(run)) {
        append_csi(out, n + 1, 'X');
        for (int c = run.col; c < run.end; c++) {
            plan->held[c] = t.key;
        }
        r.counters.erases++;
        r.counters.cells_erased += n + 1;
        return n + 1;
    }
    size_t size         = glyph(t.cell, out);
    plan->held[run.col] = written_key(t.cell);
    r.counters.cells_sent++;
    advance(1);
    std::string rep;
    append_csi(rep, n, 'b');
    if (!caps.rep || n == 0 || rep.size() >= size * static_cast<size_t>(n)) {
        return 1;
    }
    out += rep;
    for (int c = run.col + 1; c < run.end; c++) {
        plan->held[c] = written_key(plan->want[static_cast<size_t>(c)].cell);
    }
    r.counters.repeats++;
    r.counters.cells_repeated += n;
    advance(n);
    return n + 1;
}

// Clears the terminal with `pen` (sent in full: the terminal's pen may not be what we think),
// after which every screen cell holds `key`. ECMA-48 leaves the cursor where it was, a few
// terminals take it home: either way the next move is an absolute one, so none is sent here.
void Emitter::clear(const TermPen& pen, uint16_t key) {
    send_pen(pen, false);
    out += "\x1b[2J";
    r.counters.erases++;
    r.cursor_row = -1;
    r.cursor_col = -1;
    r.drawn_row  = -1;
    std::fill(r.front.begin(), r.front.end(), key);
}

// The notice on terminal row `row`, over `width` cells from the screen's left, in reverse.
void Emitter::write_notice(int row, const char* text, int width) {
    move(row, left);
    TermPen reverse;
    reverse.reverse = true;
    use_pen(reverse);
    int len = static_cast<int>(std::strlen(text));
    out.append(text, static_cast<size_t>(len));
    out.append(static_cast<size_t>(width - len), ' ');
    advance(width);
}

// Erases the notice on terminal row `row` of the margin in the default colours (with the
// margin to its right).
void Emitter::erase_notice(int row) {
    move(row, left);
    send_pen(TermPen{}, true);
    out += "\x1b[K";
    r.counters.erases++;
}

// Draws the cursor into its cell, where it is not drawn there already: the cell's glyph in its
// own pen, underlined for the underline shape, reversed for the block.
void Emitter::draw_cursor(const CursorLook& look) {
    uint16_t cell = plan->want[static_cast<size_t>(look.col)].cell;
    if (r.drawn_row == look.row && r.drawn_col == look.col && r.drawn_shape == look.shape &&
        r.drawn_cell == cell) {
        return;
    }
    move(top + look.row, left + look.col);
    TermPen pen = pen_for(cell);
    if (look.shape == 2) {
        pen.reverse = !pen.reverse;
    } else {
        pen.underline = true;
    }
    use_pen(pen);
    glyph(cell, out);
    r.counters.cells_sent++;
    advance(1);
    r.drawn_row   = look.row;
    r.drawn_col   = look.col;
    r.drawn_shape = look.shape;
    r.drawn_cell  = cell;
}

// Hides the cursor, or puts it on its cell (shown, in its shape; where it is drawn into the
// cell, hidden there).
void Emitter::show_cursor(const CursorLook& look) {
    if (look.shown && caps.cursor_drawn) {
        draw_cursor(look);
        move(top + look.row, left + look.col);
        if (r.cursor_visible != 0) {
            out += caps.cursor_hide;
            r.cursor_visible = 0;
        }
        return;
    }
    if (!look.shown) {
        if (r.cursor_visible != 0) {
            out += caps.cursor_hide;
            r.cursor_visible = 0;
        }
        return;
    }
    move(top + look.row, left + look.col);
    if (r.cursor_visible != 1) {
        out += caps.cursor_show;
        r.cursor_visible = 1;
        r.cursor_shape   = -1;
    }
    if (!caps.cursor_block.empty() && r.cursor_shape != look.shape) {
        out += look.shape == 2 ? caps.cursor_block : caps.cursor_underline;
        r.cursor_shape = look.shape;
    }
    if (caps.cursor_color && !r.mono && r.cursor_color != look.color) {
        out += render_cursor_color(look.color);
        r.cursor_color = look.color;
    }
}

// The flush: the screen's place on the terminal, the notice, the rows, the cursor.

// Where the screen goes on the terminal and how much of it is drawn.
struct Layout {
    int top;  // centred on a larger terminal, from the top left on a smaller one
    int left;
    int vis_rows;  // screen rows drawn (the notice row excluded)
    int vis_cols;
};

Layout layout_of(const Renderer& r) {
    Layout lay{};
    lay.top      = std::max(0, (r.term_rows - r.rows) / 2);
    lay.left     = std::max(0, (r.term_cols - r.columns) / 2);
    lay.vis_rows = std::min(r.rows, r.term_rows - lay.top);
    lay.vis_cols = std::min(r.columns, r.term_cols - lay.left);
    return lay;
}

// Takes the presented screen: a row whose cells changed is no longer settled.
void take_view(Renderer& r, const ScreenView& view) {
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
}

// Clears the terminal. Where there is a margin, in the terminal's default colours; otherwise
// with the background most blank cells have, where erasing paints the background, and every
// cell then shows that blank.
void clear_terminal(Emitter& em, Renderer& r, const TermCaps& caps, const Screen& s) {
    uint16_t clear_key = RENDER_KEY_UNKNOWN;
    TermPen clear_pen;
    bool margin = r.term_rows > r.rows || r.term_cols > r.columns;
    if (r.mono) {
        clear_key = 0x0020;  // the normal blank is the default pen
    } else if (caps.bce && !margin) {
        std::array<int, 8> count{};
        for (int row = 0; row < r.rows; row++) {
            for (int col = 0; col < r.columns; col++) {
                uint16_t c = s.cell(row, col);
                if (blank(c)) {
                    count[(c >> 12) & 7]++;
                }
            }
        }
        int bg = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
        clear_pen.bg = ansi_colour(bg);
        clear_key    = static_cast<uint16_t>(0x0020 | (bg << 12));
    }
    em.clear(clear_pen, clear_key);
    std::fill(r.settled.begin(), r.settled.end(), 0);
    r.notice_shown = false;
}

// Whether a cell that is not a black blank lies outside the terminal.
bool cut_off(const Renderer& r, const Screen& s, const Layout& lay) {
    if (lay.top + r.rows <= r.term_rows && lay.left + r.columns <= r.term_cols) {
        return false;
    }
    for (int row = 0; row < r.rows; row++) {
        for (int col = 0; col < r.columns; col++) {
            if ((lay.top + row >= r.term_rows || lay.left + col >= r.term_cols) &&
                display_key(s.cell(row, col), r.mono) != 0x0020) {
                return true;
            }
        }
    }
    return false;
}

// The notice's width: the screen's columns on the terminal.
int notice_width(const Renderer& r, const Layout& lay) {
    return std::min(r.columns, r.term_cols - lay.left);
}

// What the terminal shows on terminal row `row` is no longer known, where that is a row of
// the screen (the notice covered it, or covers it now).
void forget_row(Renderer& r, const Layout& lay, int row) {
    int screen_row = row - lay.top;
    if (screen_row < 0 || screen_row >= r.rows) {
        return;
    }
    std::fill_n(r.front.begin() + screen_row * r.columns, r.columns, RENDER_KEY_UNKNOWN);
    r.settled[static_cast<size_t>(screen_row)] = 0;
}

// Takes the notice away: over a row of the screen, that row is drawn again over it; in the
// margin, the row is erased.
void remove_notice(Emitter& em, Renderer& r, const Layout& lay) {
    int row = r.term_rows - 1;
    if (row - lay.top < r.rows) {
        forget_row(r, lay, row);
    } else {
        em.erase_notice(row);
    }
}

// A cursor drawn into a cell it no longer stands on, or no longer in that shape or over that
// cell, is taken away: its cell is drawn again by the diff (its display key is not known).
void forget_drawn_cursor(Renderer& r, const Screen& s) {
    if (r.drawn_row < 0) {
        return;
    }
    bool same = s.cursor_drawn && r.drawn_row == s.cursor.row && r.drawn_col == s.cursor.col &&
                r.drawn_shape == s.cursor.shape &&
                r.drawn_cell == s.cell(s.cursor.row, s.cursor.col);
    if (same) {
        return;
    }
    if (r.drawn_row < r.rows && r.drawn_col < r.columns) {
        r.front[static_cast<size_t>(r.drawn_row * r.columns + r.drawn_col)] = RENDER_KEY_UNKNOWN;
        r.settled[static_cast<size_t>(r.drawn_row)]                         = 0;
    }
    r.drawn_row = -1;
}

// Two rows' plans: the row being drawn, and the cursor's, which placing the cursor uses.
struct Plans {
    RowPlan row;
    RowPlan cursor;
};

// Draws the rows that are not settled (and the cursor's, always).
void draw_rows(Emitter& em, Renderer& r, const Screen& s, const Layout& lay, Plans& plans) {
    for (int row = 0; row < lay.vis_rows; row++) {
        if (r.settled[static_cast<size_t>(row)] != 0 && row != s.cursor.row) {
            continue;
        }
        RowPlan& p = row == s.cursor.row ? plans.cursor : plans.row;
        p.row      = row;
        p.cols     = lay.vis_cols;
        p.mono     = r.mono;
        p.held     = r.front.data() + row * r.columns;
        row_targets(s, row, p.cols, p.want.data());
        settle_follow(p);
        em.plan = &p;
        for (int col = next_differing(p, 0); col < p.cols;) {
            Run run   = run_at(p, col);
            int drawn = em.draw_run(run);
            col       = col + drawn < run.end ? col + drawn : run.next;
        }
        r.settled[static_cast<size_t>(row)] = 1;
    }
    for (int row = std::max(lay.vis_rows, 0); row < r.rows; row++) {
        r.settled[static_cast<size_t>(row)] = 0;  // not drawn: cut off or under the notice
    }
    em.plan = nullptr;
}

// The cells of the screen on the terminal that the flush did not send: they showed their
// targets already.
void count_elided(Renderer& r, const Layout& lay) {
    RenderCounters& k = r.counters;
    int shown         = std::max(lay.vis_rows, 0) * std::max(lay.vis_cols, 0);
    k.cells_elided    = shown - k.cells_sent - k.cells_repeated - k.cells_erased;
}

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
    r.drawn_row      = -1;
}

void render_resize(Renderer& r, int term_rows, int term_cols) {
    r.term_rows = std::max(term_rows, 1);
    r.term_cols = std::max(term_cols, 1);
    render_invalidate(r);
}

void render_flush(Renderer& r, const TermCaps& caps, const ScreenView& view, std::string& out) {
    take_view(r, view);
    r.counters = RenderCounters{};
    Layout lay = layout_of(r);
    Screen s{r.back.data(), r.columns, r.mono, CursorLook{}, false};
    Emitter em{r, caps, out, lay.top, lay.left};
    if (r.repaint) {
        clear_terminal(em, r, caps, s);
        r.repaint = false;
    }
    const char* notice = cut_off(r, s, lay) ? render_notice(notice_width(r, lay)) : nullptr;
    int notice_row     = r.term_rows - 1;
    if (notice != nullptr && notice_row - lay.top < lay.vis_rows) {
        lay.vis_rows = notice_row - lay.top;
    }
    if (notice == nullptr && r.notice_shown) {
        remove_notice(em, r, lay);
        r.notice_shown = false;
    }
    s.cursor = cursor_look(r, lay.vis_rows, lay.vis_cols);
    if (s.cursor.shown) {
        s.cursor.color = attr_of(s.cell(s.cursor.row, s.cursor.col)) & 0x0F;
    }
    s.cursor_drawn = caps.cursor_drawn && s.cursor.shown;
    forget_drawn_cursor(r, s);
    Plans plans;
    draw_rows(em, r, s, lay, plans);
    if (notice != nullptr && !r.notice_shown) {
        em.write_notice(notice_row, notice, notice_width(r, lay));
        forget_row(r, lay, notice_row);
        r.notice_shown = true;
    }
    em.plan = s.cursor.shown ? &plans.cursor : nullptr;
    em.show_cursor(s.cursor);
    count_elided(r, lay);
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
