// Fuzz target for the renderer: random changes of video memory, of the cursor and of the
// terminal's size, flushed now and then, on every terminal profile the program knows, and the
// renderer's property (support/render_check.h) checked on the model terminal after every flush
// and repaint: the terminal shows what video memory holds, the margin and the notice.
//
// Input: byte 0 picks the profile (xterm-256color, xterm, screen, tmux, linux, vt100, an unknown
// TERM); byte 1 holds flags: bit 0 a UTF-8 locale, bits 1-3 whether the terminal has REP, ECH
// and bce (overriding the entry, as terminals that claim an entry differ), bit 4 monochrome (as
// NO_COLOR; always on where the entry has no colours), bit 5 LF not usable as a move (output
// post-processing on). Bytes 2 and 3 give the terminal's first size. Then operations, one
// byte each followed by their arguments:
//   0 cell (position: 2 bytes, character, attribute)
//   1 run of one cell (position, length, character, attribute)
//   2 text (position, length up to 16, attribute, the characters)
//   3 whole screen (character, attribute, pattern: same, colours by column, checkerboard)
//   4 window (row, column, height, width, attribute): a border and blank inside
//   5 cursor (row up to 26, column up to 81)
//   6 cursor shape (start, end scan lines)
//   7 resize (rows, columns), taken as the console does (the next flush repaints)
//   8 flush
//   9 repaint
//  10 suspend and resume: the give-back, the set-up again, a repaint
//  11 the right edge: a character in the terminal's last column (or the screen's), the cursor
//     a few columns left of it, and a flush
// A flush ends every input; one input has at most 400 operations and 40 flushes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "support/render_check.h"
#include "terminal/term_profile.h"
#include "terminal/term_renderer.h"

namespace {

constexpr const char* TERMS[] = {"xterm-256color", "xterm", "screen",         "tmux",
                                 "linux",          "vt100", "varocfg-unknown"};
constexpr int PROFILES        = sizeof TERMS / sizeof TERMS[0];

struct Profiles {
    TermProfile p[PROFILES][2];  // [term][utf8]

    Profiles() {
        for (int i = 0; i < PROFILES; i++) {
            for (int u = 0; u < 2; u++) {
                term_profile_load(TERMS[i], -1, u != 0, nullptr, p[i][u]);
            }
        }
    }
};

const Profiles& profiles() {
    static const Profiles all;
    return all;
}

// A cell's position: two bytes, low first.
int position(FuzzInput& in) {
    int low = in.byte();
    return low | in.byte() << 8;
}

int pick_rows(uint8_t b) {
    static constexpr int sizes[] = {25, 24, 26, 30, 1, 2, 5, 10, 20, 23, 27, 31, 40, 50};
    return b < 128 ? sizes[b % (sizeof sizes / sizeof sizes[0])] : 1 + b % 64;
}

int pick_cols(uint8_t b) {
    static constexpr int sizes[] = {80, 79, 81, 100, 120, 1,  4,  5,  6,  15,
                                    16, 31, 32, 40,  60,  70, 71, 72, 82, 200};
    return b < 128 ? sizes[b % (sizeof sizes / sizeof sizes[0])] : 1 + (b * 2) % 220;
}

void fail(const RenderHarness& h, const char* term) {
    std::fprintf(stderr, "renderer_fuzz (%s): %s\n", term, h.problems.c_str());
    std::abort();
}

void set_cell(RenderHarness& h, int pos, uint8_t ch, uint8_t attr) {
    pos %= 80 * 25;
    h.cells[2 * static_cast<size_t>(pos)]     = ch;
    h.cells[2 * static_cast<size_t>(pos) + 1] = attr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    FuzzInput in{data, size};
    int which                  = in.byte() % PROFILES;
    uint8_t flags              = in.byte();
    bool utf8                  = (flags & 1) != 0;
    const TermProfile& profile = profiles().p[which][utf8 ? 1 : 0];
    TermCaps caps              = profile.caps;
    caps.rep                   = (flags & 2) != 0;
    caps.ech                   = (flags & 4) != 0;
    caps.bce                   = (flags & 8) != 0;
    caps.lf_moves              = (flags & 32) == 0;
    bool mono                  = profile.mono || (flags & 16) != 0;
    int rows                   = pick_rows(in.byte());
    int cols                   = pick_cols(in.byte());

    RenderHarness h(caps, rows, cols, term_setup_bytes(profile, true));
    h.view.mono = mono;
    if (!h.ok()) {
        fail(h, TERMS[which]);
    }
    // Bounded so that one input stays quick under the sanitizers.
    int ops     = 0;
    int flushes = 0;
    while (!in.empty() && ops++ < 400 && flushes < 40) {
        uint8_t op = in.byte() % 12;
        flushes += op >= 8 ? 1 : 0;
        switch (op) {
            case 0: {
                int pos    = position(in);
                uint8_t ch = in.byte();
                set_cell(h, pos, ch, in.byte());
                break;
            }
            case 1: {
                int pos    = position(in);
                int len    = in.byte();
                uint8_t ch = in.byte();
                uint8_t at = in.byte();
                for (int i = 0; i < len; i++) {
                    set_cell(h, pos + i, ch, at);
                }
                break;
            }
            case 2: {
                int pos    = position(in);
                int len    = in.byte() % 17;
                uint8_t at = in.byte();
                for (int i = 0; i < len; i++) {
                    set_cell(h, pos + i, in.byte(), at);
                }
                break;
            }
            case 3: {
                uint8_t ch      = in.byte();
                uint8_t at      = in.byte();
                uint8_t pattern = in.byte() % 3;
                for (int i = 0; i < 80 * 25; i++) {
                    uint8_t a = at;
                    if (pattern == 1) {
                        a = static_cast<uint8_t>(at + (i % 80) / 8);
                    } else if (pattern == 2 && ((i / 80) + (i % 80)) % 2 == 1) {
                        a = static_cast<uint8_t>(at ^ 0x77);
                    }
                    set_cell(h, i, ch, a);
                }
                break;
            }
            case 4: {
                int row    = in.byte() % 25;
                int col    = in.byte() % 80;
                int height = 2 + in.byte() % 24;
                int width  = 2 + in.byte() % 79;
                uint8_t at = in.byte();
                for (int r = row; r < row + height && r < 25; r++) {
                    for (int c = col; c < col + width && c < 80; c++) {
                        bool edge_row = r == row || r == row + height - 1;
                        bool edge_col = c == col || c == col + width - 1;
                        uint8_t ch    = edge_row && edge_col ? 0xC9
                                        : edge_row           ? 0xCD
                                        : edge_col           ? 0xBA
                                                             : ' ';
                        set_cell(h, r * 80 + c, ch, at);
                    }
                }
                break;
            }
            case 5: {
                int row = in.byte() % 27;
                h.cursor(row, in.byte() % 82);
                break;
            }
            case 6: {
                uint8_t start = in.byte();
                uint8_t end   = in.byte();
                if ((start & 0x40) == 0) {  // mostly the shapes the system uses
                    start &= 0x27;
                    end &= 0x0F;
                }
                h.shape(start, end);
                break;
            }
            case 7: {
                int r = pick_rows(in.byte());
                h.resize(r, pick_cols(in.byte()));
                break;
            }
            case 8:
                h.flush();
                break;
            case 9:
                h.repaint();
                break;
            case 10:
                h.send(term_give_back_bytes(profile, false));
                h.send(term_setup_bytes(profile, false));
                h.repaint();
                break;
            case 11: {
                int row    = in.byte() % 25;
                int back   = 1 + in.byte() % 5;
                int left   = h.model.cols() > 80 ? (h.model.cols() - 80) / 2 : 0;
                int last   = std::min(79, h.model.cols() - 1 - left);
                uint8_t ch = static_cast<uint8_t>('!' + in.byte() % 90);
                uint8_t at = in.byte();
                set_cell(h, row * 80 + last, ch, at);
                h.cursor(in.byte() % 2 == 0 ? row : (row + 1) % 25, std::max(0, last - back));
                h.flush();
                break;
            }
        }
        if (!h.ok()) {
            fail(h, TERMS[which]);
        }
    }
    h.flush();
    if (!h.ok()) {
        fail(h, TERMS[which]);
    }
    return 0;
}
