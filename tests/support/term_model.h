// A model terminal for the tests: it applies a byte stream to a grid of cells and keeps the
// cursor, the pen and the modes, as a terminal would. It is written from the published
// behaviour of the sequences (ECMA-48, and xterm's "Control Sequences" document), not from
// the renderer, so that the renderer's tests can say what a user sees.
//
// What it understands, and nothing else: printable characters (UTF-8, or ASCII only when
// the locale is not UTF-8); BS, LF (VT and FF as LF), CR, CAN and SUB; ESC = and ESC >
// (keypad modes); CSI CUU CUD CUF CUB CHA HPA VPA CUP HVP ED EL ECH REP SGR SM RM DECSET
// DECRST DECSCUSR, DECSTBM without parameters, the Linux console's cursor size (CSI ? Ps c), the
// queries a program makes at set-up (DA1 CSI c, the kitty keyboard query CSI ? u, DSR, DECRQM,
// DECRQSS, OSC 12), the kitty keyboard push and pop (CSI > Ps u, CSI < u), xterm's modifyOtherKeys
// (CSI > 4 ; Ps m) and title stack (CSI 22 ; Ps ; Ps t, CSI 23 ; Ps ; Ps t). Any other byte or
// sequence, a SGR parameter it does not know, or a mode it does not know, is an error: the first
// one is kept in `error`, and the renderer cannot send what the model does not understand.
//
// Where terminals differ, the model does what xterm does:
//   - Pending wrap (DECAWM on): a character written in the last column leaves the cursor in
//     that column with a wrap pending; the next character goes to the start of the next
//     row first (scrolling at the bottom). Every cursor movement (CUP, HVP, CHA, HPA, VPA,
//     CUU, CUD, CUF, CUB, CR, LF, BS) and every erase (ED, EL, ECH) clears the pending wrap,
//     so a relative move counts from the last column, not from one past it. BS from there
//     goes to the column before the last (reverse wrap is off). With DECAWM off, a
//     character written in the last column leaves the cursor there and the next one
//     overwrites it.
//   - Erased cells (ED, EL, ECH, and the cleared alternate screen) become blanks without
//     attributes (no bold, blink or reverse). With bce (back colour erase, as xterm) they
//     take the pen's background and foreground colours; without it, the default colours.
//     Each erased cell is marked as such: its foreground is not the same on every
//     terminal (Alacritty erases with the default foreground), which the renderer's
//     property takes into account.
//   - REP repeats the last graphic character written, with the current pen, as if it were
//     written again (wrapping as characters do). xterm repeats it even after a cursor move
//     or another sequence; tmux and screen then do nothing, and ECMA-48 leaves it undefined.
//     The model repeats it only when REP comes straight after that character (or after
//     another REP of it); anywhere else REP is an error.
//   - DECSCUSR 0 is xterm's default shape (a blinking block), kept as "the terminal's own"
//     shape here. The Linux console's CSI ? Ps c sets the cursor's size (Ps 1: invisible,
//     2: underline, 6: block, 0: its default), blinking, as that console does.
//   - Mode 1049 saves the cursor, switches to the alternate screen and clears it; resetting
//     it switches back and restores the cursor. A resize keeps what fits of both screens,
//     puts the cursor inside and clears a pending wrap.
//   - The screen and tmux entries' CSI 34 h / CSI 34 l (cursor very visible or not) is
//     kept as an ANSI mode with no effect on the grid.
//   - CAN and SUB abandon a sequence and draw nothing; with a terminal's habits that says so
//     (konsole) they draw U+2592 in the pen as a character does, in a sequence or not.
//   - OSC 12 ; ? asks for the cursor colour (a query), OSC 12 ; colour sets it, OSC 112
//     resets it to the terminal's own ("" in `cursor_color`); ended by BEL or ST.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Colours: -1 the terminal's default, 0-7 the ANSI colours, 8-15 the bright ones (SGR 90-97,
// 100-107).
struct ModelPen {
    int fg         = -1;
    int bg         = -1;
    bool bold      = false;
    bool blink     = false;
    bool reverse   = false;
    bool underline = false;

    bool operator==(const ModelPen&) const = default;
};

struct ModelCell {
    char32_t ch = U' ';
    ModelPen pen;
    bool erased = true;  // blank from an erase (or never written), not a written character
};

enum class ModelShape {
    Default,  // DECSCUSR 0 (or never set), the Linux console's CSI ? 0 c
    Block,
    Underline,
    Bar,
    Other,  // the Linux console's partial sizes (CSI ? 3 c to 5 c, 7 c and 8 c)
};

// How a terminal colours its cursor while no program has set a colour for it.
enum class CursorDraw {
    CellColors,         // the cell under it in reverse: the cell's foreground
    DefaultForeground,  // the terminal's default foreground, whatever the cell
    Fixed,              // a colour of its own (`TermHabits::cursor_rgb`)
};

// The habits of one real terminal where terminals differ, from its published documents and
// the bytes seen from it (each was run under Xvfb with the program's trace: xterm 379, urxvt
// 9.30, st 0.9, kitty 0.26, alacritty 0.11, mlterm 3.9, VTE 0.70 in xfce4-terminal 1.0.4,
// sakura 3.8.6 and lxterminal 0.4.0, konsole 22.12, terminology 1.13, tmux 3.3a and GNU
// screen 4.09 in xterm): what it answers, how its cursor looks, how it reports the mouse. The
// tests run the program against each.
struct TermHabits {
    const char* name;
    const char* term;      // its TERM
    const char* terminfo;  // its entry's differences from xterm-256color, as tic source; null:
                           // the entry is the one installed
    // Queries answered (in the order asked, as every terminal answers).
    bool answers_kitty;    // CSI ? u
    bool answers_style;    // DECRQSS for DECSCUSR
    int blink_reply;       // DECRQM for mode 12: -1 no answer, 0-4 that value, 5 the state
                           // (1 set, 2 reset)
    bool answers_color;    // OSC 12 ; ?
    bool mode12_blinks;    // DECSET/DECRST 12 starts and stops the blinking (xterm: the same
                           // blink state as DECSCUSR's)
    bool unknown_as_text;  // strings it does not know show as text (no DCS or OSC at all)
    // The cursor as the terminal starts: its shape and blinking for DECSCUSR 0.
    ModelShape default_shape;
    bool default_blink;
    CursorDraw cursor_draw;
    uint32_t cursor_rgb;  // CursorDraw::Fixed
    uint32_t fg_rgb;      // the default foreground and background
    uint32_t bg_rgb;
    uint32_t palette[16];  // ANSI colours 0-15
    // Mouse reports (SGR).
    bool motion_reports;       // motion with no button held (mode 1003) is reported
    bool motion_keeps_button;  // a motion report carries the last button's code, not 3 (urxvt)
    bool click_in_one_read;    // press and release come together, each with the position, and
                               // no motion before them (mlterm)
    bool draws_can;            // CAN and SUB, which cancel a sequence, are drawn as a cell
                               // (U+2592) too, in a sequence or not (konsole)
};

// The profiles: xterm, kitty, urxvt, st, alacritty, mlterm, VTE, konsole, terminology, tmux,
// GNU screen, the Linux console, vt100, vt220.
const std::vector<TermHabits>& term_habits();

// The reply of terminal `h` to the cursor style query for the shown style (shape, blink).
std::string habits_style_reply(ModelShape shape, bool blink);

// The reply of `h`'s cursor colour query: its colour while none was set.
std::string habits_color_reply(const TermHabits& h);

// The colour `h` draws the cursor in (0xRRGGBB), on a cell of pen `pen`, with `set` the
// colour a program set ("" none; rgb:RR/GG/BB or rgb:RRRR/GGGG/BBBB otherwise).
uint32_t habits_cursor_rgb(const TermHabits& h, const ModelPen& pen, const std::string& set);

// The colour `h` shows ANSI colour `c` in (-1: the default foreground or background).
uint32_t habits_rgb(const TermHabits& h, int c, bool background);

// How the pointer moves in the tests, from the cell that shows the middle of the screen.
enum class PointerMove {
    Jump,               // five rows down at once
    SmallSteps,         // five rows down, a row at a time
    ClickAt,            // a left click five rows down
    RightReleaseMoved,  // the right button pressed in the middle, released five rows down
};

// The reads the program gets from `h` for `move`, with the pointer starting at (row, col)
// (0-based).
std::vector<std::string> habits_pointer_reads(const TermHabits& h, PointerMove move, int row,
                                              int col);

class TermModel {
   public:
    // A terminal of `rows` by `cols` cells. `utf8`: the locale's codeset is UTF-8 (else only
    // ASCII is accepted). `bce`: erasing paints the pen's colours.
    TermModel(int rows, int cols, bool utf8, bool bce);

    // Takes `h`'s habits: mode 12 as it handles it, and strings it does not know shown as
    // text (`text_shown`) in place of the queries it does not answer.
    void use_habits(const TermHabits& h);

    // Characters written (and CAN or SUB drawn) on the normal screen, not the alternate one:
    // what a program drew over the shell's lines.
    int drawn_on_normal() const {
        return drawn_on_normal_;
    }

    // Whether a string this terminal does not know was shown as text.
    bool text_shown() const {
        return text_shown_;
    }

    // Applies `bytes`. Returns false once the model has met an error (see `error`).
    bool feed(std::string_view bytes);

    // The terminal's size changed.
    void resize(int rows, int cols);

    // Whether the parser is between sequences (no sequence or UTF-8 character cut off).
    bool idle() const;

    int rows() const {
        return rows_;
    }

    int cols() const {
        return cols_;
    }

    const ModelCell& at(int row, int col) const;

    int cursor_row() const {
        return row_;
    }

    int cursor_col() const {
        return col_;
    }

    bool wrap_pending() const {
        return wrap_pending_;
    }

    // DECTCEM, and not made invisible by the Linux console's size 1.
    bool cursor_visible() const;

    ModelShape cursor_shape() const {
        return shape_;
    }

    bool cursor_blinks() const {
        return blink_;
    }

    // The cursor colour OSC 12 set, "" for the terminal's own.
    const std::string& cursor_color() const {
        return cursor_color_;
    }

    const ModelPen& pen() const {
        return pen_;
    }

    // Modes set and reset: DEC private modes by number (DECSET/DECRST), ANSI modes (SM/RM).
    // A mode never set or reset is absent.
    const std::map<int, bool>& private_modes() const {
        return private_modes_;
    }

    const std::map<int, bool>& ansi_modes() const {
        return ansi_modes_;
    }

    bool private_mode(int mode, bool initial) const;

    bool keypad_application() const {
        return keypad_application_;
    }

    bool alternate_screen() const {
        return alternate_;
    }

    int modify_other_keys() const {
        return modify_other_keys_;
    }

    int kitty_pushes() const {
        return kitty_pushes_;
    }  // pushes less pops

    int title_pushes() const {
        return title_pushes_;
    }

    int queries() const {
        return queries_;
    }

    // The first error met ("" when none), with the byte offset in everything fed.
    const std::string& error() const {
        return error_;
    }

    // The grid as text, one line per row ending in '|', then the cursor; for failure messages.
    std::string dump() const;

   private:
    enum class State {
        Ground,
        Utf8,
        Escape,
        Csi,
        Dcs,
        DcsEscape,
        Osc,
        OscEscape
    };
    void osc_dispatch();
    void cancel();

    void fail(const std::string& what);
    void byte(uint8_t b);
    void control(uint8_t b);
    void escape(uint8_t b);
    void csi_dispatch(uint8_t final);
    void print(char32_t ch);
    void repeat(int n);
    void erase_cells(int row, int col0, int col1);  // col1 exclusive
    void line_feed();
    void scroll_up();
    void move_to(int row, int col);
    ModelCell& cell(int row, int col);

    int rows_;
    int cols_;
    bool utf8_;
    bool bce_;
    std::vector<ModelCell> grid_;   // the screen shown
    std::vector<ModelCell> other_;  // the other screen (normal or alternate)
    bool alternate_ = false;
    int saved_row_  = 0;
    int saved_col_  = 0;

    int row_           = 0;
    int col_           = 0;
    bool wrap_pending_ = false;
    ModelPen pen_;
    bool autowrap_     = true;
    bool dectcem_      = true;
    bool linux_hidden_ = false;
    ModelShape shape_  = ModelShape::Default;
    bool blink_        = true;
    std::string cursor_color_;
    bool mode12_blinks_   = true;
    bool unknown_as_text_ = false;
    bool text_shown_      = false;
    bool draws_can_       = false;
    int drawn_on_normal_  = 0;

    std::map<int, bool> private_modes_;
    std::map<int, bool> ansi_modes_;
    bool keypad_application_ = false;
    int modify_other_keys_   = 0;
    int kitty_pushes_        = 0;
    int title_pushes_        = 0;
    int queries_             = 0;

    // REP: the last graphic character, while nothing but it (or REP) has come since.
    char32_t last_graphic_ = 0;
    bool rep_allowed_      = false;
    bool rep_candidate_    = false;  // rep_allowed_ when the sequence began

    State state_        = State::Ground;
    char32_t utf8_code_ = 0;
    int utf8_left_      = 0;
    char32_t utf8_min_  = 0;
    std::string seq_;  // the sequence so far (after ESC), for messages and parsing
    size_t offset_ = 0;
    std::string error_;
};
