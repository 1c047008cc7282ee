// The renderer's property, checked on the model terminal (term_model.h) after a flush:
//
//   - The emulated screen is placed centred on a larger terminal: top offset
//     (terminal rows - screen rows) / 2, left offset (terminal columns - screen columns) / 2,
//     rounded down, 0 on a smaller terminal.
//   - Every emulated cell that fits on the terminal (and is not under the notice) shows what
//     video memory holds: a character other than a blank (0x00, 0x20, 0xFF) its glyph through
//     the CP437 table (ASCII look-alikes where the locale is not UTF-8) in its pen through
//     the colour mapping; a blank a blank glyph on its background. The cell under a shown
//     cursor shows its whole pen, foreground included, and is not an erased cell, unless
//     that pen is the terminal's default one (terminals erase with different foregrounds).
//   - The colour mapping: PC colour n is ANSI colour n with bits 0 and 2 swapped; foreground
//     8-15 is 8-15 (SGR 90-97) on a terminal of 16 colours or more, else bold with 0-7;
//     background 0-7; attribute bit 7 blinks. Monochrome: background 7 with a foreground
//     other than 7 is reverse video, else intensity (bit 3) is bold; bit 7 blinks; no colours.
//   - The cursor: hidden when the start line has bit 5 set, starts below the cell's last scan
//     line (7 in colour, 13 in monochrome) or after the end line, or its cell is not shown;
//     else shown on its cell, a blinking block when it covers at least half the scan lines,
//     else a blinking underline (where the terminal has shapes; hidden where it can hide).
//     Where the cursor is drawn into its cell (TermCaps::cursor_drawn), the terminal's cursor
//     is hidden but placed on the cell, and the cell shows its whole pen underlined, or for
//     the block reversed; no other cell is underlined.
//   - Cells outside the emulated screen are the margin, blank in the terminal's default
//     background, or the notice: while a cell of the screen that is not a black blank (in
//     monochrome: not a normal blank) is cut off, the terminal's last row shows, from the
//     screen's left offset over the screen's width on the terminal, the longest of the
//     notice texts that fits, then blanks, in reverse video; below 5 columns no notice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/term_model.h"
#include "terminal/term_renderer.h"

// The notice texts, longest first.
extern const char* const RENDER_CHECK_NOTICES[4];

struct RenderPlacement {
    int top            = 0;
    int left           = 0;
    const char* notice = nullptr;  // the notice shown, or null
    int notice_row     = -1;
    int notice_width   = 0;  // cells of the notice row it covers, from `left`
};

// Where a screen of `view`'s size (and cells) goes on a terminal of `rows` by `cols`.
RenderPlacement render_placement(int rows, int cols, const ScreenView& view);

// The violations of the property (one line each, at most about 12), or "" when it holds.
std::string render_property(const TermModel& model, const TermCaps& caps, const ScreenView& view);

// A renderer and a model terminal side by side: every flush is fed to the model and the
// property checked. Failures are collected in `problems` (with the bytes and the screen).
struct RenderHarness {
    TermCaps caps;
    Renderer renderer;
    TermModel model;
    std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2, 0);
    ScreenView view{};
    std::string problems;

    // `setup`: bytes the console sends before the first flush (the profile's set-up).
    RenderHarness(const TermCaps& caps, int rows = 25, int cols = 80,
                  const std::string& setup = "");

    // Feeds bytes the console sends besides flushes (give-back, set-up) to the model.
    void send(const std::string& out);

    // A flush (or a repaint) fed to the model and checked; returns its bytes.
    std::string flush();
    std::string repaint();

    // The terminal's size changes: the model, then the renderer (as the console does).
    void resize(int rows, int cols);

    void put(int row, int col, const std::string& text, uint8_t attr);
    void cursor(int row, int col);
    void shape(uint8_t start, uint8_t end);

    bool ok() const {
        return problems.empty();
    }

   private:
    // What the renderer last presented, which a repaint draws again.
    std::vector<uint8_t> presented_cells;
    ScreenView presented{};

    void check(const std::string& what, const std::string& out, const ScreenView& shown);
};
