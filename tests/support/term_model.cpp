// The model terminal (see term_model.h for what it understands and which choices it makes).
#include "support/term_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "support/escaped.h"

namespace {

// Together with the two tests below, this sorts the bytes of a control sequence into parameters,
// intermediates and the final byte. The range also takes in ':' and the markers '<', '=', '>' and
// '?', so parse_csi still has to tell those from digits and ';'.
bool is_param_byte(uint8_t b) {
    return b >= 0x30 && b <= 0x3F;
}

bool is_intermediate_byte(uint8_t b) {
    return b >= 0x20 && b <= 0x2F;
}

bool is_final_byte(uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

// Turns a code point back into the bytes that the Utf8 state of byte() decodes, choosing the
// shortest length that holds it. U+2592 takes the three-byte branch: 0xE0 | 2, 0x80 | 0x16, 0x80 |
// 0x12, which gives E2 96 92.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The parsed parts of a control sequence: private marker, parameters (-1 where absent),
// intermediates, final.
struct Sequence {
    // 0 stands for no marker, which csi_dispatch compares against to keep plain sequences apart
    // from private ones with the same final byte.
    char marker = 0;
    std::vector<int> params;
    std::string intermediates;
    // Cleared when the parameters hold something the parser does not support; csi_dispatch then
    // refuses the whole sequence, whatever its final byte.
    bool ok = true;
};

// Splits what follows ESC [, final byte included, from left to right. "?1049h" gives marker '?'
// and {1049}; ";5H" gives {-1, 5}, since the ';' closes an absent parameter. Nothing is judged
// here apart from `ok`; meaning and limits belong to csi_dispatch.
Sequence parse_csi(const std::string& body) {
    Sequence s;
    s.params.reserve(8);
    size_t i = 0;
    if (i < body.size() && (body[i] == '<' || body[i] == '=' || body[i] == '>' || body[i] == '?')) {
        s.marker = body[i++];
    }
    // Tells "m", which has no parameters at all, from ";m", which has two absent ones. Without it
    // the final push below would add a -1 to an empty list, and the tests on params.empty() would
    // fail.
    bool any     = false;
    long current = -1;
    for (; i < body.size() && is_param_byte(static_cast<uint8_t>(body[i])); i++) {
        char c = body[i];
        if (c >= '0' && c <= '9') {
            current = (current < 0 ? 0 : current) * 10 + (c - '0');
            // Capping after each digit keeps the next multiplication by ten and the cast to int in
            // range however many digits arrive. Movement and erase counts are clamped to the
            // screen later anyway.
            if (current > 65535) {
                current = 65535;
            }
            any = true;
        } else if (c == ';') {
            s.params.push_back(static_cast<int>(current));
            current = -1;
            any     = true;
        } else {
            s.ok = false;  // sub-parameters (':') and markers after the first byte
        }
    }
    if (any) {
        s.params.push_back(static_cast<int>(current));
    }
    // The last byte of the body is the final one, so the loop stops before it. A parameter byte
    // after an intermediate lands here too: "$1p" yields "$1", which matches no known sequence and
    // is therefore refused.
    for (; i + 1 < body.size(); i++) {
        s.intermediates += body[i];
    }
    return s;
}

}  // namespace

// Sizes below 1 become 1, so a last row and column exist to clamp against. The grids are sized
// from rows_ and cols_, which therefore must stay declared before them. grid_ is the screen being
// shown and other_ the one that mode 1049 swaps in, so both must keep the same size.
TermModel::TermModel(int rows, int cols, bool utf8, bool bce)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      utf8_(utf8),
      bce_(bce),
      grid_(static_cast<size_t>(rows_ * cols_)),
      other_(static_cast<size_t>(rows_ * cols_)) {}

// Cells are stored row by row. The index is not range-checked here, so callers pass positions
// already clamped by move_to, erase_cells or the loop bounds.
ModelCell& TermModel::cell(int row, int col) {
    return grid_[static_cast<size_t>(row * cols_ + col)];
}

const ModelCell& TermModel::at(int row, int col) const {
    return grid_[static_cast<size_t>(row * cols_ + col)];
}

// Two separate switches can hide the cursor: private mode 25 and the Linux cursor size 1. Turning
// one back on does not undo the other.
bool TermModel::cursor_visible() const {
    return dectcem_ && !linux_hidden_;
}

// `initial` is what the caller takes the mode to be as long as no sequence has set or reset it;
// after that the last recorded value wins.
bool TermModel::private_mode(int mode, bool initial) const {
    auto it = private_modes_.find(mode);
    return it == private_modes_.end() ? initial : it->second;
}

// False in the middle of an escape sequence or a multi-byte character, so a caller can tell
// whether the output ended on a whole unit.
bool TermModel::idle() const {
    return state_ == State::Ground;
}

// Keeps the first failure and drops later ones. offset_ is still the index, from 0, of the byte
// being handled, because feed() advances it only after byte() returns.
void TermModel::fail(const std::string& what) {
    if (error_.empty()) {
        error_ = "at byte " + std::to_string(offset_) + ": " + what;
    }
}

// The parser's state lives in the object, so a sequence may be split over several calls. Once an
// error is recorded the remaining bytes are ignored and each later call with bytes returns false
// at once; the grid then stays as it was at the failure.
bool TermModel::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (!error_.empty()) {
            return false;
        }
        byte(static_cast<uint8_t>(c));
        offset_++;
    }
    return error_.empty();
}

// Both screens keep their top left part and gain default cells where they grow; lines are neither
// reflowed nor scrolled. Going from 25x80 to 10x40 keeps rows 0-9 and columns 0-39, and a cursor
// at 20,70 ends at 9,39.
void TermModel::resize(int rows, int cols) {
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);
    for (std::vector<ModelCell>* g : {&grid_, &other_}) {
        std::vector<ModelCell> next(static_cast<size_t>(rows * cols));
        for (int r = 0; r < std::min(rows, rows_); r++) {
            for (int c = 0; c < std::min(cols, cols_); c++) {
                next[static_cast<size_t>(r * cols + c)] = (*g)[static_cast<size_t>(r * cols_ + c)];
            }
        }
        *g = std::move(next);
    }
    // The size may change only after the copy, since the loop above uses the old cols_ as the
    // stride of the old grids. The saved cursor is clamped too, because leaving the alternate
    // screen restores it without a further check.
    rows_         = rows;
    cols_         = cols;
    row_          = std::min(row_, rows_ - 1);
    col_          = std::min(col_, cols_ - 1);
    saved_row_    = std::min(saved_row_, rows_ - 1);
    saved_col_    = std::min(saved_col_, cols_ - 1);
    // A pending wrap belongs to a cursor that has just filled the last column, which need not be
    // the last one any more.
    wrap_pending_ = false;
}

// One step of the parser: state_ says what the byte may be. Sequences collect in seq_ and are
// acted on when their last byte arrives; a byte that fits nowhere is a failure and is not skipped,
// so that unexpected output is noticed.
void TermModel::byte(uint8_t b) {
    switch (state_) {
        case State::Ground:
            if (b == 0x1B) {
                // REP is itself an escape sequence, so whether it directly follows a printed
                // character has to be noted at its ESC. The flag moves to rep_candidate_ for
                // repeat() to read, and is cleared so that any other sequence in between breaks
                // the link.
                rep_candidate_ = rep_allowed_;
                rep_allowed_   = false;
                seq_.clear();
                state_ = State::Escape;
            } else if (b < 0x20 || b == 0x7F) {
                rep_allowed_ = false;
                control(b);
            } else if (b < 0x80) {
                print(b);
            } else if (!utf8_) {
                fail("a byte above 0x7F (" + escaped(std::string(1, static_cast<char>(b))) +
                     ") where the locale is not UTF-8");
            } else if (b >= 0xC2 && b <= 0xDF) {
                // Each lead byte leaves its payload bits here, the number of continuation bytes
                // still due, and the smallest code that length may carry. For E2 96 92 the code
                // goes 0x2, 0x96, 0x2592, and the minimum of 0x800 is met.
                utf8_code_ = b & 0x1F;
                utf8_left_ = 1;
                utf8_min_  = 0x80;
                state_     = State::Utf8;
            } else if (b >= 0xE0 && b <= 0xEF) {
                utf8_code_ = b & 0x0F;
                utf8_left_ = 2;
                utf8_min_  = 0x800;
                state_     = State::Utf8;
            } else if (b >= 0xF0 && b <= 0xF4) {
                utf8_code_ = b & 0x07;
                utf8_left_ = 3;
                utf8_min_  = 0x10000;
                state_     = State::Utf8;
            } else {
                // Reached by stray continuation bytes, by C0 and C1, which could only start
                // overlong forms, and by F5 and above, which would lie beyond U+10FFFF.
                fail("ill-formed UTF-8 (lead byte " +
                     escaped(std::string(1, static_cast<char>(b))) + ")");
            }
            break;
        case State::Utf8:
            if ((b & 0xC0) != 0x80) {
                fail("ill-formed UTF-8 (a character cut off)");
                break;
            }
            utf8_code_ = (utf8_code_ << 6) | (b & 0x3F);
            if (--utf8_left_ == 0) {
                state_ = State::Ground;
                // The whole code is needed for this check. E0 80 80 decodes to 0, below 0x800, and
                // is overlong; ED A0 80 gives the surrogate U+D800; F4 90 80 80 gives 0x110000,
                // past the last code point.
                if (utf8_code_ < utf8_min_ || utf8_code_ > 0x10FFFF ||
                    (utf8_code_ >= 0xD800 && utf8_code_ <= 0xDFFF)) {
                    fail("ill-formed UTF-8 (overlong, surrogate or out of range)");
                } else if (utf8_code_ >= 0x80 && utf8_code_ <= 0x9F) {
                    // C2 9B, for instance, is well-formed UTF-8 for U+009B, the eight-bit form of
                    // CSI, which some terminals obey, so it must not pass as a printed character.
                    fail("a C1 control sent as UTF-8");
                } else {
                    print(utf8_code_);
                }
            }
            break;
        case State::Escape:
            // CAN and SUB abandon a sequence at any point, here and in the states that collect a
            // body. What has been collected is never dispatched.
            if (b == 0x18 || b == 0x1A) {
                cancel();
            } else {
                escape(b);
            }
            break;
        case State::Csi:
            if (b == 0x18 || b == 0x1A) {
                cancel();
            } else if (is_param_byte(b) || is_intermediate_byte(b)) {
                if (seq_.size() > 64) {
                    fail("a control sequence longer than 64 bytes");
                }
                seq_ += static_cast<char>(b);
            } else if (is_final_byte(b)) {
                // The final byte joins seq_ because parse_csi expects it as the last one and the
                // error messages quote the sequence whole.
                seq_ += static_cast<char>(b);
                state_ = State::Ground;
                csi_dispatch(b);
            } else {
                fail("byte " + escaped(std::string(1, static_cast<char>(b))) +
                     " inside the control sequence \\e[" + escaped(seq_));
            }
            break;
        case State::Dcs:
            if (b == 0x18 || b == 0x1A) {
                cancel();
            } else if (b == 0x1B) {
                // ESC may begin the two-byte terminator ESC \, so the decision waits for the next
                // byte. The ESC itself is not added to the body.
                state_ = State::DcsEscape;
            } else if (seq_.size() > 64) {
                fail("a device control string longer than 64 bytes");
            } else {
                seq_ += static_cast<char>(b);
            }
            break;
        case State::Osc:
            if (b == 0x18 || b == 0x1A) {
                cancel();
            } else if (b == 0x07) {
                // An operating system command may end in BEL as well as in ST; both ways lead to
                // osc_dispatch with the terminator left out of seq_.
                state_ = State::Ground;
                osc_dispatch();
            } else if (b == 0x1B) {
                state_ = State::OscEscape;
            } else if (b < 0x20 || seq_.size() > 64) {
                fail("an operating system command cut off or longer than 64 bytes");
            } else {
                seq_ += static_cast<char>(b);
            }
            break;
        case State::OscEscape:
            if (b != '\\') {
                fail("an operating system command not ended by ST or BEL");
                break;
            }
            state_ = State::Ground;
            osc_dispatch();
            break;
        case State::DcsEscape:
            if (b != '\\') {
                fail("a device control string not ended by ST");
                break;
            }
            state_ = State::Ground;
            // This comes before the query test: a terminal that does not know control strings
            // would print a known query just as it would an unknown one. The text is not drawn
            // into the grid, only flagged in text_shown_.
            if (unknown_as_text_) {
                text_shown_ = true;  // the terminal knows no DCS
            } else if (seq_.rfind("$q", 0) == 0) {
                queries_++;  // DECRQSS: a query, nothing shown
            } else {
                fail("unknown device control string \\eP" + escaped(seq_) + "\\e\\\\");
            }
            break;
    }
}

void TermModel::control(uint8_t b) {
    switch (b) {
        case 0x08:  // BS
            // Stops at column 0 and does not climb to the row above. With a wrap pending the
            // cursor still stands on the last column, so on 80 columns it goes from 79 to 78.
            if (col_ > 0) {
                col_--;
            }
            wrap_pending_ = false;
            break;
        case 0x0A:  // LF, VT, FF: down one row, scrolling at the bottom
        case 0x0B:
        case 0x0C:
            // The column is kept, so starting a new line takes a CR as well.
            line_feed();
            wrap_pending_ = false;
            break;
        case 0x0D:  // CR
            col_          = 0;
            wrap_pending_ = false;
            break;
        case 0x18:  // CAN and SUB outside a sequence: nothing to cancel
        case 0x1A:
            cancel();
            break;
        default:
            // Other control bytes, BEL and TAB among them, count as errors when they stand outside
            // a sequence.
            fail("control byte " + escaped(std::string(1, static_cast<char>(b))));
            break;
    }
}

// Takes the byte after ESC. The three openers must empty seq_ before their body is collected; the
// keypad modes are complete at once and return to Ground. Anything else fails, a second ESC
// included.
void TermModel::escape(uint8_t b) {
    switch (b) {
        case '[':
            state_ = State::Csi;
            seq_.clear();
            break;
        case 'P':
            state_ = State::Dcs;
            seq_.clear();
            break;
        case ']':
            state_ = State::Osc;
            seq_.clear();
            break;
        case '=':
            keypad_application_ = true;
            state_              = State::Ground;
            break;
        case '>':
            keypad_application_ = false;
            state_              = State::Ground;
            break;
        default:
            fail("unknown escape sequence \\e" + escaped(std::string(1, static_cast<char>(b))));
            state_ = State::Ground;
            break;
    }
}

// Takes over just the habits that change how bytes are interpreted. Colours, cursor drawing and
// mouse behaviour are read from TermHabits by the habits_ functions further down.
void TermModel::use_habits(const TermHabits& h) {
    mode12_blinks_   = h.mode12_blinks;
    unknown_as_text_ = h.unknown_as_text;
    draws_can_       = h.draws_can;
}

// Ends whatever was being parsed. On a terminal that draws CAN and SUB, the cell goes through
// print(), so it moves the cursor and may wrap like ordinary text.
void TermModel::cancel() {
    state_ = State::Ground;
    if (draws_can_) {
        print(U'\u2592');
        // print() has just allowed REP, but this cell is not a character the program printed, so
        // repeating it must not be accepted.
        rep_allowed_ = false;
    }
}

// Handles a finished command, its terminator already removed. Only the cursor colour is known:
// asked for, set, or reset.
void TermModel::osc_dispatch() {
    if (unknown_as_text_) {
        text_shown_ = true;
    } else if (seq_ == "12;?") {
        // Has to come before the prefix test below, which would otherwise store "?" as a colour.
        queries_++;
    } else if (seq_.rfind("12;", 0) == 0 && seq_.size() > 3) {
        // The colour is kept as the text that was sent; habits_cursor_rgb parses it when needed.
        // An empty string means that none is set, which is why a bare "12;" is refused by the size
        // test.
        cursor_color_ = seq_.substr(3);
    } else if (seq_ == "112") {
        cursor_color_.clear();
    } else {
        fail("unknown operating system command \\e]" + escaped(seq_));
    }
}

// Takes positions counted from 0 and clamps them, so moves past an edge stop there and never
// scroll. Dropping the pending wrap makes the next character land exactly on the new position.
void TermModel::move_to(int row, int col) {
    row_          = std::clamp(row, 0, rows_ - 1);
    col_          = std::clamp(col, 0, cols_ - 1);
    wrap_pending_ = false;
}

// Blanks columns col0 up to but not including col1, clamped to the row, so large counts are
// harmless. With background colour erase the blanks take the pen's two colours but none of its
// attributes, such as reverse or underline; otherwise they get the default pen.
void TermModel::erase_cells(int row, int col0, int col1) {
    ModelCell blank;
    if (bce_) {
        blank.pen.fg = pen_.fg;
        blank.pen.bg = pen_.bg;
    }
    // Keeps an erased blank distinguishable from a space that was printed, for which print()
    // clears the flag.
    blank.erased = true;
    for (int c = std::max(col0, 0); c < std::min(col1, cols_); c++) {
        cell(row, c) = blank;
    }
}

// Rows are copied from the top down, so each is read before it is overwritten. The top row is
// lost, and the new bottom row is an erased one, coloured by the current pen where the terminal
// erases with colours.
void TermModel::scroll_up() {
    for (int r = 1; r < rows_; r++) {
        for (int c = 0; c < cols_; c++) {
            cell(r - 1, c) = cell(r, c);
        }
    }
    erase_cells(rows_ - 1, 0, cols_);
}

void TermModel::line_feed() {
    if (row_ == rows_ - 1) {
        scroll_up();
    } else {
        row_++;
    }
}

void TermModel::print(char32_t ch) {
    if (ch < 0x20 || ch == 0x7F) {
        fail("control character printed");
        return;
    }
    // The wrap is put off until another character comes. On 80 columns the 80th character leaves
    // the cursor at column 79 with the wrap pending; the 81st first goes to column 0 of the next
    // row. That is why filling the bottom right cell alone does not scroll the screen.
    if (wrap_pending_ && autowrap_) {
        col_ = 0;
        line_feed();
    }
    wrap_pending_ = false;
    if (!alternate_) {
        // Counts characters printed while the normal screen is in front, which lets a test notice
        // drawing outside the alternate one.
        drawn_on_normal_++;
    }
    ModelCell& c = cell(row_, col_);
    c.ch         = ch;
    c.pen        = pen_;
    c.erased     = false;
    if (col_ == cols_ - 1) {
        // With autowrap off nothing becomes pending and the cursor stays put, so further
        // characters overwrite the last cell of the row.
        wrap_pending_ = autowrap_;
    } else {
        col_++;
    }
    last_graphic_ = ch;
    rep_allowed_  = true;
}

// Repeats by printing, so wrapping, scrolling and the current pen apply as if the character had
// been sent n times. It needs rep_candidate_, noted at the ESC of this very sequence.
void TermModel::repeat(int n) {
    if (!rep_candidate_ || last_graphic_ == 0) {
        fail("REP not straight after the character it repeats");
        return;
    }
    for (int i = 0; i < n && error_.empty(); i++) {
        print(last_graphic_);
    }
}

// Acts on one complete control sequence. Forms are told apart by marker, intermediates and final
// byte together; a branch that recognises its form returns, and whatever reaches the end is
// reported as unknown.
void TermModel::csi_dispatch(uint8_t final) {
    const std::string& body = seq_;
    Sequence s              = parse_csi(body);
    auto name               = [&] { return "\\e[" + escaped(body); };
    if (!s.ok) {
        fail("unknown control sequence " + name());
        return;
    }
    // Parameter i, with `fallback` where it is absent (or 0, when `zero_is_default`).
    auto p = [&](size_t i, int fallback, bool zero_is_default = true) {
        if (i >= s.params.size() || s.params[i] < 0 || (zero_is_default && s.params[i] == 0)) {
            return fallback;
        }
        return s.params[i];
    };
    // Records the failure itself, so a caller only has to give up when it returns false.
    auto count_at_most = [&](size_t n) {
        if (s.params.size() > n) {
            fail("too many parameters in " + name());
            return false;
        }
        return true;
    };
    const std::string& inter = s.intermediates;

    if (final == 'b' && s.marker == 0 && inter.empty()) {
        if (count_at_most(1)) {
            repeat(p(0, 1));
        }
        // The ESC of this sequence cleared the flag. Setting it again lets another REP follow
        // directly and go on with the same character.
        rep_allowed_ = error_.empty();
        return;
    }

    if (s.marker == 0 && inter.empty()) {
        switch (final) {
            case 'A':
                if (count_at_most(1)) {
                    // Both "\e[A" and "\e[0A" move by one, as p() treats 0 as absent. The relative
                    // moves here stop at the edges through move_to.
                    move_to(row_ - p(0, 1), col_);
                }
                return;
            case 'B':
                if (count_at_most(1)) {
                    move_to(row_ + p(0, 1), col_);
                }
                return;
            case 'C':
                if (count_at_most(1)) {
                    move_to(row_, col_ + p(0, 1));
                }
                return;
            case 'D':
                if (count_at_most(1)) {
                    move_to(row_, col_ - p(0, 1));
                }
                return;
            case 'G':
            case '`':
                if (count_at_most(1)) {
                    move_to(row_, p(0, 1) - 1);
                }
                return;
            case 'd':
                if (count_at_most(1)) {
                    move_to(p(0, 1) - 1, col_);
                }
                return;
            case 'H':
            case 'f':
                if (count_at_most(2)) {
                    // The parameters count from 1 and move_to from 0: "\e[5;10H" goes to row 4,
                    // column 9, "\e[;10H" to row 0, column 9, and "\e[H" to the top left corner.
                    move_to(p(0, 1) - 1, p(1, 1) - 1);
                }
                return;
            case 'J': {
                if (!count_at_most(1)) {
                    return;
                }
                int mode = p(0, 0, false);
                if (mode == 0) {
                    erase_cells(row_, col_, cols_);
                    for (int r = row_ + 1; r < rows_; r++) {
                        erase_cells(r, 0, cols_);
                    }
                } else if (mode == 1) {
                    for (int r = 0; r < row_; r++) {
                        erase_cells(r, 0, cols_);
                    }
                    // The end column is exclusive, so + 1 is needed to include the cell under the
                    // cursor.
                    erase_cells(row_, 0, col_ + 1);
                } else if (mode == 2) {
                    for (int r = 0; r < rows_; r++) {
                        erase_cells(r, 0, cols_);
                    }
                } else if (mode != 3) {
                    // Mode 3, which clears the scrollback, is let through without touching the
                    // grid, because the model keeps no scrollback.
                    fail("unknown erase " + name());
                    return;
                }
                wrap_pending_ = false;
                return;
            }
            case 'K': {
                if (!count_at_most(1)) {
                    return;
                }
                int mode = p(0, 0, false);
                if (mode == 0) {
                    erase_cells(row_, col_, cols_);
                } else if (mode == 1) {
                    erase_cells(row_, 0, col_ + 1);
                } else if (mode == 2) {
                    erase_cells(row_, 0, cols_);
                } else {
                    fail("unknown erase " + name());
                    return;
                }
                wrap_pending_ = false;
                return;
            }
            case 'X':
                if (!count_at_most(1)) {
                    return;
                }
                // A count reaching past the last column is cut off by erase_cells and does not run
                // on into the next row.
                erase_cells(row_, col_, col_ + p(0, 1));
                wrap_pending_ = false;
                return;
            case 'm': {
                // No parameters means a reset, and so does an absent one inside the list. They
                // apply from left to right: "0;1;34" resets the pen, then sets bold, then
                // foreground 4. A 0 placed last would wipe out what came before it.
                std::vector<int> ps = s.params.empty() ? std::vector<int>{0} : s.params;
                for (size_t i = 0; i < ps.size(); i++) {
                    int v = ps[i] < 0 ? 0 : ps[i];
                    if (v == 0) {
                        pen_ = ModelPen{};
                    } else if (v == 1) {
                        pen_.bold = true;
                    } else if (v == 5) {
                        pen_.blink = true;
                    } else if (v == 4) {
                        pen_.underline = true;
                    } else if (v == 7) {
                        pen_.reverse = true;
                    } else if (v == 22) {
                        pen_.bold = false;
                    } else if (v == 24) {
                        pen_.underline = false;
                    } else if (v == 25) {
                        pen_.blink = false;
                    } else if (v == 27) {
                        pen_.reverse = false;
                    } else if (v >= 30 && v <= 37) {
                        pen_.fg = v - 30;
                    } else if (v == 39) {
                        pen_.fg = -1;
                    } else if (v >= 40 && v <= 47) {
                        pen_.bg = v - 40;
                    } else if (v == 49) {
                        pen_.bg = -1;
                    } else if (v >= 90 && v <= 97) {
                        // The bright colours are stored as 8-15, so 94 becomes 12. Bold is kept as
                        // a separate flag and does not change the colour number.
                        pen_.fg = v - 90 + 8;
                    } else if (v >= 100 && v <= 107) {
                        pen_.bg = v - 100 + 8;
                    } else if ((v == 38 || v == 48) && i + 2 < ps.size() && ps[i + 1] == 5 &&
                               ps[i + 2] >= 0 && ps[i + 2] <= 255) {
                        (v == 38 ? pen_.fg : pen_.bg) = ps[i + 2];
                        // Skips the 5 and the colour index just used, with the loop's own step
                        // passing the 38 or 48. Without this the index would be read as an
                        // attribute: in "38;5;7" the 7 would switch on reverse.
                        i += 2;
                    } else {
                        fail("SGR " + std::to_string(v) + " (in " + name() + ") is not known");
                        return;
                    }
                }
                return;
            }
            case 'h':
            case 'l':
                for (int v : s.params) {
                    if (v != 34) {
                        fail("unknown ANSI mode in " + name());
                        return;
                    }
                    // Only mode 34 gets this far. Its state is recorded for the caller and changes
                    // neither the grid nor the cursor.
                    ansi_modes_[v] = final == 'h';
                }
                if (s.params.empty()) {
                    fail("a mode change without a mode: " + name());
                }
                return;
            case 'c':
                if (count_at_most(1) && p(0, 0, false) == 0) {
                    // Queries are counted but not answered; the model never sends anything back.
                    queries_++;  // DA1
                    return;
                }
                break;
            case 'n':
                if (count_at_most(1) && (p(0, 0, false) == 5 || p(0, 0, false) == 6)) {
                    queries_++;  // DSR
                    return;
                }
                break;
            case 'r':
                // DECSTBM with no parameters: the whole screen scrolls, as it always does here
                // (rxvt-unicode's rmcup sends it).
                if (s.params.empty()) {
                    move_to(0, 0);
                    return;
                }
                break;
            case 't':
                if (s.params.size() == 3 && (s.params[0] == 22 || s.params[0] == 23)) {
                    // A running balance: 22 adds one and 23 takes one away, so it is 0 again once
                    // pushes and pops are even.
                    title_pushes_ += s.params[0] == 22 ? 1 : -1;
                    return;
                }
                break;
            default:
                break;
        }
        fail("unknown control sequence " + name());
        return;
    }

    if (s.marker == '?' && inter.empty() && (final == 'h' || final == 'l')) {
        bool set = final == 'h';
        if (s.params.empty()) {
            fail("a mode change without a mode: " + name());
            return;
        }
        // One sequence may list several modes, handled in order. Those without an effect on the
        // model's picture just leave the switch and are recorded below.
        for (int v : s.params) {
            switch (v) {
                case 1:     // DECCKM
                case 1000:  // mouse: buttons
                case 1002:  // drags
                case 1003:  // all motion
                case 1004:  // focus
                case 1006:  // SGR mouse encoding
                case 2004:  // bracketed paste
                case 2026:  // synchronised output
                    break;
                case 7:  // DECAWM
                    autowrap_ = set;
                    if (!set) {
                        wrap_pending_ = false;
                    }
                    break;
                case 12:  // the cursor blinks (att610)
                    // Whether mode 12 governs the blinking differs between terminals. Where it
                    // does not, the mode is still recorded but blink_ keeps its value.
                    if (mode12_blinks_) {
                        blink_ = set;
                    }
                    break;
                case 25:  // DECTCEM
                    dectcem_ = set;
                    break;
                case 1049:
                    // Entering twice must not swap twice, or the normal screen would come back to
                    // the front and be erased. The cursor position is saved and left where it is;
                    // the swap comes before the erasing because erase_cells works on grid_.
                    if (set && !alternate_) {
                        saved_row_ = row_;
                        saved_col_ = col_;
                        std::swap(grid_, other_);
                        alternate_ = true;
                        for (int r = 0; r < rows_; r++) {
                            erase_cells(r, 0, cols_);
                        }
                    } else if (!set && alternate_) {
                        // Brings the normal screen back as it was, with the cursor position saved
                        // on entry. The pen is not restored, so attributes set on the alternate
                        // screen remain in force.
                        std::swap(grid_, other_);
                        alternate_ = false;
                        row_       = saved_row_;
                        col_       = saved_col_;
                    }
                    wrap_pending_ = false;
                    break;
                default:
                    fail("unknown private mode " + std::to_string(v) + " in " + name());
                    return;
            }
            // Reached only by modes the switch accepts, since an unknown one returns first; modes
            // listed before it stay recorded.
            private_modes_[v] = set;
        }
        return;
    }

    if (s.marker == '?' && inter.empty() && final == 'c') {
        // The Linux console's cursor size: CSI ? size ; toggle ; set c.
        if (!count_at_most(3)) {
            return;
        }
        // An absent size counts as 0, the default shape. Only the first parameter is interpreted;
        // the toggle and set values are accepted and ignored.
        int size      = p(0, 0, false);
        // Any size but 1 shows the cursor again as far as this switch is concerned. Size 1 leaves
        // shape_ alone, so the earlier shape is still known while the cursor is hidden.
        linux_hidden_ = size == 1;
        blink_        = true;
        switch (size) {
            case 0:
                shape_ = ModelShape::Default;
                break;
            case 1:
                break;
            case 2:
                shape_ = ModelShape::Underline;
                break;
            case 6:
                shape_ = ModelShape::Block;
                break;
            default:
                if (size > 15) {
                    fail("unknown cursor size in " + name());
                    return;
                }
                shape_ = ModelShape::Other;
                break;
        }
        return;
    }

    if (s.marker == '?' && inter.empty() && final == 'u') {
        if (s.params.empty()) {
            queries_++;  // the kitty keyboard query
            return;
        }
    }
    if (s.marker == '?' && inter == "$" && final == 'p' && s.params.size() == 1) {
        if (unknown_as_text_) {
            text_shown_ = true;  // the final byte of a sequence it cannot parse is text
        } else {
            queries_++;  // DECRQM
        }
        return;
    }
    if (s.marker == '>' && inter.empty() && final == 'u') {
        if (count_at_most(1)) {
            // The flags carried by the push are not stored; only the depth is tracked, enough to
            // see whether pushes and pops balance.
            kitty_pushes_++;
        }
        return;
    }
    if (s.marker == '<' && inter.empty() && final == 'u') {
        if (count_at_most(1)) {
            // An absent count pops one entry. Popping more than was pushed leaves the depth at 0
            // and is not an error.
            kitty_pushes_ = std::max(0, kitty_pushes_ - p(0, 1));
        }
        return;
    }
    if (s.marker == '>' && inter.empty() && final == 'm' && !s.params.empty() && s.params[0] == 4 &&
        s.params.size() <= 2) {
        // ">4;2m" stores 2, while ">4m" and ">4;0m" both store 0, meaning off.
        modify_other_keys_ = s.params.size() == 2 && s.params[1] > 0 ? s.params[1] : 0;
        return;
    }
    if (s.marker == '>' && inter.empty() && final == 'c' && count_at_most(1)) {
        queries_++;  // DA2
        return;
    }
    if (s.marker == 0 && inter == " " && final == 'q') {
        // DECSCUSR: 0 the terminal's own, 1/2 block, 3/4 underline, 5/6 bar; odd ones blink.
        if (!count_at_most(1)) {
            return;
        }
        int ps = p(0, 0, false);
        // Together with the fallback of 0 this keeps ps within 0-6, the range of the table below.
        if (ps > 6) {
            fail("unknown cursor style in " + name());
            return;
        }
        static constexpr ModelShape shapes[] = {
            ModelShape::Default,   ModelShape::Block, ModelShape::Block, ModelShape::Underline,
            ModelShape::Underline, ModelShape::Bar,   ModelShape::Bar};
        shape_ = shapes[ps];
        // Style 2 gives a steady block and 3 a blinking underline; 0, the terminal's own style, is
        // taken as blinking.
        blink_ = ps == 0 || ps % 2 == 1;
        return;
    }
    fail("unknown control sequence " + name());
}

// Meant for failure messages: one line of characters per row, closed by '|' so that trailing
// blanks can be seen, then the cursor counted from 0. Pens and erased flags are not shown.
std::string TermModel::dump() const {
    std::string out;
    for (int r = 0; r < rows_; r++) {
        for (int c = 0; c < cols_; c++) {
            append_utf8(out, at(r, c).ch);
        }
        out += "|\n";
    }
    out += "cursor " + std::to_string(row_) + "," + std::to_string(col_) +
           (cursor_visible() ? " shown" : " hidden") + (wrap_pending_ ? ", wrap pending" : "") +
           "\n";
    return out;
}

// ---------------------------------------------------------------------------------------------
// Terminal habits

namespace {

// xterm's default palette (its resources' colours), which several terminals share.
constexpr uint32_t XTERM_PALETTE[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                        0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                        0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
// The Tango colours, VTE's.
constexpr uint32_t TANGO_PALETTE[16] = {0x000000, 0xcc0000, 0x4e9a06, 0xc4a000, 0x3465a4, 0x75507b,
                                        0x06989a, 0xd3d7cf, 0x555753, 0xef2929, 0x8ae234, 0xfce94f,
                                        0x729fcf, 0xad7fa8, 0x34e2e2, 0xeeeeec};
// The VGA's, which the Linux console uses.
constexpr uint32_t VGA_PALETTE[16] = {0x000000, 0xaa0000, 0x00aa00, 0xaa5500, 0x0000aa, 0xaa00aa,
                                      0x00aaaa, 0xaaaaaa, 0x555555, 0xff5555, 0x55ff55, 0xffff55,
                                      0x5555ff, 0xff55ff, 0x55ffff, 0xffffff};

// Works on its own copy of the entry and fills in the palette left as {} in the table. The array
// reference accepts exactly 16 colours, so a short palette does not compile.
TermHabits with_palette(TermHabits h, const uint32_t (&palette)[16]) {
    std::copy(std::begin(palette), std::end(palette), std::begin(h.palette));
    return h;
}

// Returns 0xRRGGBB. Reads the colour that OSC 12 stored and the form that habits_color_reply
// writes.
uint32_t parse_rgb(const std::string& spec) {
    // rgb:R/G/B with 1 to 4 hex digits a component (the high byte kept), or #RRGGBB.
    uint32_t out = 0;
    if (spec.rfind("rgb:", 0) == 0) {
        size_t at = 4;
        for (int i = 0; i < 3; i++) {
            size_t end        = spec.find('/', at);
            std::string part  = spec.substr(at, end == std::string::npos ? end : end - at);
            unsigned long v   = std::strtoul(part.c_str(), nullptr, 16);
            size_t digits     = part.size();
            // Components of any length are brought to 8 bits: "cccc" is shifted right by 8 to
            // 0xcc, "abc" by 4 to 0xab, and a single "f" is 15 * 17 = 255.
            unsigned long top = digits >= 2 ? v >> (4 * (digits - 2)) : v * 17;
            out               = (out << 8) | static_cast<uint32_t>(top & 0xFF);
            // Once the last '/' is used up, the start moves to the end of the text, where substr
            // is still valid and gives an empty part. Missing components therefore read as 0:
            // "rgb:ff" becomes 0xff0000.
            at                = end == std::string::npos ? spec.size() : end + 1;
        }
        return out;
    }
    if (spec.size() == 7 && spec[0] == '#') {
        return static_cast<uint32_t>(std::strtoul(spec.c_str() + 1, nullptr, 16));
    }
    return 0xFFFFFFFF;  // not a colour the model reads
}

}  // namespace

// The table is built on the first call and shared afterwards, so references to its entries stay
// valid. Entries are filled by position: a field inserted or moved in TermHabits needs the same
// change in every entry, as neighbouring bools would otherwise swap meaning without a compile
// error.
const std::vector<TermHabits>& term_habits() {
    // clang-format off
    static const std::vector<TermHabits> all = {
        // xterm: answers every query; ?12 and DECSCUSR set one blink state; its cursor is the
        // cell reversed until a colour is set; not blinking by default.
        with_palette({"xterm", "xterm-256color", nullptr,
                      false, true, 5, true, true, false,
                      ModelShape::Block, false, CursorDraw::CellColors, 0, 0x000000, 0xffffff,
                      {}, true, false, false, false}, XTERM_PALETTE),
        // kitty: answers the style query (for the alternate screen, which keeps a cursor of
        // its own), though its own entry has no Ss (nor Cr); mode 12 reported as not known;
        // a cursor of its own colour, blinking by default.
        with_palette({"kitty", "xterm-kitty", "Ss@, Se@, Cr@, Cs@, cnorm=\\E[?12h\\E[?25h,",
                      true, true, 0, true, false, false,
                      ModelShape::Block, true, CursorDraw::Fixed, 0xcccccc, 0xdddddd, 0x000000,
                      {}, true, false, false, false}, XTERM_PALETTE),
        // urxvt: no Ss, no style answer, mode 12 reported reset, no colour answer: the cursor
        // is drawn in the default foreground (black on its default white) and cannot be
        // changed soundly; motion carries the last button's code plus 32 (31 before a click).
        with_palette({"urxvt", "rxvt-unicode-256color", nullptr,
                      false, false, 2, false, false, false,
                      ModelShape::Block, false, CursorDraw::DefaultForeground, 0, 0x000000,
                      0xffffff, {}, true, true, false, false}, XTERM_PALETTE),
        // st: Ss in its entry, no style or mode answer; the colour query answered; a grey
        // cursor of its own.
        with_palette({"st", "st-256color", "Cr@, Cs@, cnorm=\\E[?25h, Se=\\E[2 q,",
                      false, false, -1, true, false, false,
                      ModelShape::Block, false, CursorDraw::Fixed, 0xcccccc, 0xe5e5e5, 0x000000,
                      {}, true, false, false, false}, XTERM_PALETTE),
        // alacritty: Ss and Cr in its entry, no style or mode answer, the colour query
        // answered; the cell reversed.
        with_palette({"alacritty", "alacritty", "Se=\\E[0 q,",
                      false, false, -1, true, true, false,
                      ModelShape::Block, false, CursorDraw::CellColors, 0, 0xd8d8d8, 0x181818,
                      {}, true, false, false, false}, XTERM_PALETTE),
        // mlterm: no Ss, but the style query answered, mode 12 reported as not known; no
        // colour answer, and its cursor drawn in its default foreground (black on its default
        // white). As first reported, no motion, and a click's press and release in one read
        // with its position (the 3.9 tried sends motion too).
        with_palette({"mlterm", "mlterm", "Ss@, Se@, Cr@, Cs@, cnorm=\\E[?25h,",
                      false, true, 0, false, false, false,
                      ModelShape::Block, false, CursorDraw::DefaultForeground, 0, 0x000000,
                      0xffffff, {}, false, false, true, false}, XTERM_PALETTE),
        // VTE 0.70 (xfce4-terminal 1.0, sakura 3.8, lxterminal 0.4): TERM xterm-256color; the
        // style query answered, mode 12 reported permanently reset (4), the colour query
        // answered (its default foreground); no kitty answer; its cursor the cell reversed,
        // blinking by default; Tango colours.
        with_palette({"vte", "xterm-256color", nullptr,
                      false, true, 4, true, false, false,
                      ModelShape::Block, true, CursorDraw::CellColors, 0, 0xd3d7cf, 0x000000,
                      {}, true, false, false, false}, TANGO_PALETTE),
        // konsole 22.12: TERM xterm-256color; answers none of the cursor's queries (the
        // attributes only); draws CAN and SUB as a cell; its cursor the cell reversed.
        with_palette({"konsole", "xterm-256color", nullptr,
                      false, false, -1, false, false, false,
                      ModelShape::Block, false, CursorDraw::CellColors, 0, 0xfcfcfc, 0x232627,
                      {}, true, false, false, true}, XTERM_PALETTE),
        // terminology 1.13: TERM xterm-256color; answers the colour query (white, ended by ST)
        // and nothing else of the cursor's.
        with_palette({"terminology", "xterm-256color", nullptr,
                      false, false, -1, true, false, false,
                      ModelShape::Block, false, CursorDraw::Fixed, 0xffffff, 0xffffff, 0x000000,
                      {}, true, false, false, false}, XTERM_PALETTE),
        // tmux 3.3a in xterm: TERM tmux-256color (Ss in its entry); tmux answers the
        // attributes itself and none of the cursor's queries; the cursor is xterm's.
        with_palette({"tmux", "tmux-256color", nullptr,
                      false, false, -1, false, true, false,
                      ModelShape::Block, false, CursorDraw::CellColors, 0, 0x000000, 0xffffff,
                      {}, true, false, false, false}, XTERM_PALETTE),
        // GNU screen 4.9 in xterm: TERM screen; no cursor queries go through it (it would pass
        // them on), and no mouse reports are turned on there; the cursor is xterm's.
        with_palette({"screen", "screen", nullptr,
                      false, false, -1, false, true, false,
                      ModelShape::Block, false, CursorDraw::CellColors, 0, 0x000000, 0xffffff,
                      {}, false, false, false, false}, XTERM_PALETTE),
        // The Linux console and the DEC terminals: a control string they do not know shows
        // as text (console_codes(4); the VT100 and VT220 manuals define no such strings).
        with_palette({"linux", "linux", nullptr,
                      false, false, -1, false, false, true,
                      ModelShape::Underline, true, CursorDraw::CellColors, 0, 0xaaaaaa,
                      0x000000, {}, false, false, false, false}, VGA_PALETTE),
        with_palette({"vt100", "vt100", nullptr,
                      false, false, -1, false, false, true,
                      ModelShape::Block, true, CursorDraw::CellColors, 0, 0xffffff, 0x000000,
                      {}, false, false, false, false}, VGA_PALETTE),
        with_palette({"vt220", "vt220", nullptr,
                      false, false, -1, false, false, true,
                      ModelShape::Block, true, CursorDraw::CellColors, 0, 0xffffff, 0x000000,
                      {}, false, false, false, false}, VGA_PALETTE),
    };
    // clang-format on
    return all;
}

// Builds the terminal's answer to the DECRQSS style query, using the numbering csi_dispatch reads
// for DECSCUSR. The even number is the steady form and one less the blinking one: underline gives
// 4, or 3 when blinking. Shapes other than underline and bar are reported as a block.
std::string habits_style_reply(ModelShape shape, bool blink) {
    int ps = shape == ModelShape::Underline ? 4 : shape == ModelShape::Bar ? 6 : 2;
    return "\x1bP1$r" + std::to_string(blink ? ps - 1 : ps) + " q\x1b\\";
}

// Builds the answer to the cursor colour query. A terminal whose cursor has no fixed colour of its
// own reports its default foreground.
std::string habits_color_reply(const TermHabits& h) {
    uint32_t rgb = h.cursor_draw == CursorDraw::Fixed ? h.cursor_rgb : h.fg_rgb;
    char buf[40];
    // Multiplying by 0x101 doubles the byte, 0xcc becoming 0xcccc, so parse_rgb gets the same
    // value back when it keeps the high byte.
    std::snprintf(buf, sizeof buf, "\x1b]12;rgb:%04x/%04x/%04x\x07", ((rgb >> 16) & 0xFF) * 0x101,
                  ((rgb >> 8) & 0xFF) * 0x101, (rgb & 0xFF) * 0x101);
    return buf;
}

// Maps a colour number from a ModelPen to RGB; -1 is the default colour, which differs for
// foreground and background.
uint32_t habits_rgb(const TermHabits& h, int c, bool background) {
    if (c < 0) {
        return background ? h.bg_rgb : h.fg_rgb;
    }
    // Pens can hold indices up to 255 from "38;5;n", and the mask keeps the lookup inside the 16
    // entries.
    return h.palette[c & 15];
}

// The colour the cursor is seen in on a cell with this pen. `set` is the text from OSC 12 and wins
// over the terminal's habit; an empty one means that no colour was set.
uint32_t habits_cursor_rgb(const TermHabits& h, const ModelPen& pen, const std::string& set) {
    if (!set.empty()) {
        return parse_rgb(set);
    }
    switch (h.cursor_draw) {
        case CursorDraw::CellColors:
            // The cursor takes the colour the cell's text is seen in. In a reversed cell that is
            // the pen's background.
            return pen.reverse ? habits_rgb(h, pen.bg, true) : habits_rgb(h, pen.fg, false);
        case CursorDraw::DefaultForeground:
            return h.fg_rgb;
        case CursorDraw::Fixed:
            return h.cursor_rgb;
    }
    return 0;
}

// Each string returned is what one read gets from the terminal, so how the reports are grouped
// matters as much as their content. Moves go straight down five rows in one column. Nothing is
// clamped, so the caller should choose a row with five more below it.
std::vector<std::string> habits_pointer_reads(const TermHabits& h, PointerMove move, int row,
                                              int col) {
    // SGR mouse reports put the column first and count from 1: code 35 at row 9, column 3 becomes
    // "\e[<35;4;10M". The final byte is 'M' for a press or motion and 'm' for a release.
    auto report = [](int code, int r, int c, char final) {
        return "\x1b[<" + std::to_string(code) + ";" + std::to_string(c + 1) + ";" +
               std::to_string(r + 1) + final;
    };
    // Motion with no button held: code 35, or the last button's (urxvt: 32 + 0 before any
    // click and after a left one, 32 + 2 after a right one).
    int last_button  = 0;
    auto idle_motion = [&](int r) {
        return report(h.motion_keeps_button ? 32 + last_button : 35, r, col, 'M');
    };
    std::vector<std::string> reads;
    switch (move) {
        case PointerMove::Jump:
            // On a terminal without motion reports the result stays empty: the pointer moved, but
            // the program hears nothing of it.
            if (h.motion_reports) {
                reads.push_back(idle_motion(row + 5));
            }
            break;
        case PointerMove::SmallSteps:
            for (int i = 1; i <= 5 && h.motion_reports; i++) {
                reads.push_back(idle_motion(row + i));
            }
            break;
        case PointerMove::ClickAt:
            if (h.click_in_one_read) {
                // Press and release are joined into one string, so the reader has to cope with two
                // reports in a single read and no motion before them.
                reads.push_back(report(0, row + 5, col, 'M') + report(0, row + 5, col, 'm'));
            } else {
                if (h.motion_reports) {
                    reads.push_back(idle_motion(row + 5));
                }
                reads.push_back(report(0, row + 5, col, 'M'));
                reads.push_back(report(0, row + 5, col, 'm'));
            }
            break;
        case PointerMove::RightReleaseMoved:
            reads.push_back(report(2, row, col, 'M'));
            if (!h.click_in_one_read) {
                for (int i = 1; i <= 5; i++) {
                    // Adding 32 marks motion, here with the right button held: 32 + 2 = 34 for
                    // each of the five rows.
                    reads.push_back(report(32 + 2, row + i, col, 'M'));  // dragged
                }
            }
            // The release comes five rows below the press, even where no drag was reported in
            // between, so its position can be the first sign that the pointer moved.
            reads.push_back(report(2, row + 5, col, 'm'));
            last_button = 2;
            break;
    }
    return reads;
}
