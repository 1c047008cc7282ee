// One flush of the terminal renderer: for a one-cell change (a typed character, the cursor
// moved on) and for a full-screen change (every cell's character and colour differ). The
// flushes alternate between two screens, so each one has the same work to do; one item is
// one flush, and the bytes it builds are reported beside the time, with the renderer's own
// counters per flush (cells sent, repeated, erased and elided; moves, pen changes,
// erases and repeats).
#include <string>
#include <vector>

#include "bench_support.h"
#include "terminal/term_renderer.h"

namespace {

// What the console finds for TERM=xterm-256color in a UTF-8 locale.
TermCaps xterm_caps() {
    TermCaps caps;
    caps.colors           = 256;
    caps.utf8             = true;
    caps.bce              = true;
    caps.rep              = true;
    caps.lf_moves         = true;
    caps.cursor_hide      = "\x1b[?25l";
    caps.cursor_show      = "\x1b[?12l\x1b[?25h";
    caps.cursor_underline = "\x1b[3 q";
    caps.cursor_block     = "\x1b[1 q";
    return caps;
}

// 80x25 cells: a text of `seed`-dependent characters, in colours that change every few cells.
std::vector<uint8_t> screen_cells(int seed) {
    std::vector<uint8_t> cells(80 * 25 * 2);
    for (size_t i = 0; i < 80 * 25; ++i) {
        cells[2 * i]     = static_cast<uint8_t>(0x21 + (i * 7 + static_cast<size_t>(seed)) % 0xDE);
        cells[2 * i + 1] = static_cast<uint8_t>(seed ? 0x17 + (i / 13) % 3 : 0x70 + (i / 11) % 5);
    }
    return cells;
}

ScreenView view_of(const std::vector<uint8_t>& cells, uint8_t row, uint8_t col) {
    ScreenView v{};
    v.cells        = cells.data();
    v.rows         = 25;
    v.columns      = 80;
    v.cursor_row   = row;
    v.cursor_col   = col;
    v.cursor_start = 6;
    v.cursor_end   = 7;
    v.mono         = false;
    return v;
}

// The renderer's counters summed over flushes (in doubles: millions of flushes overflow an
// int), reported per flush beside the bytes.
struct CounterSum {
    static constexpr const char* names[] = {"cells_sent",   "cells_resent", "cells_repeated",
                                            "cells_erased", "cells_elided", "moves",
                                            "pen_changes",  "erases",       "repeats"};
    double total[9]                      = {};

    void add(const RenderCounters& k) {
        const int value[] = {k.cells_sent,   k.cells_resent, k.cells_repeated,
                             k.cells_erased, k.cells_elided, k.moves,
                             k.pen_changes,  k.erases,       k.repeats};
        for (size_t i = 0; i < 9; i++) {
            total[i] += value[i];
        }
    }

    void report(benchmark::State& state) const {
        for (size_t i = 0; i < 9; i++) {
            state.counters[names[i]] = total[i] / static_cast<double>(state.iterations());
        }
    }
};

void flush_alternating(benchmark::State& state, const ScreenView& a, const ScreenView& b,
                       bool cursor_drawn = false) {
    TermCaps caps     = xterm_caps();
    caps.cursor_drawn = cursor_drawn;
    Renderer r;
    std::string out;
    out.reserve(64 * 1024);
    render_flush(r, caps, a, out);  // the first, full paint is not measured
    size_t bytes = 0;
    uint64_t n   = 0;
    CounterSum counted;
    for (auto _ : state) {
        out.clear();
        render_flush(r, caps, (n++ & 1) ? a : b, out);
        bytes += out.size();
        counted.add(r.counters);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["bytes_per_flush"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
    counted.report(state);
}

void BM_render_flush_one_cell(benchmark::State& state) {
    std::vector<uint8_t> a = screen_cells(1);
    std::vector<uint8_t> b = a;
    // A character typed at row 9, column 30: the cell changes and the cursor moves on.
    b[2 * (9 * 80 + 30)] = 'x';
    flush_alternating(state, view_of(a, 9, 30), view_of(b, 9, 31));
}

// The cursor moved one cell along a field, nothing else changed: with the terminal's cursor,
// and where the cursor is drawn into its cell (a terminal that tells no cursor colour), which
// costs the two cells drawn again.
void BM_render_flush_cursor_move(benchmark::State& state) {
    std::vector<uint8_t> a = screen_cells(1);
    flush_alternating(state, view_of(a, 9, 30), view_of(a, 9, 31));
}

void BM_render_flush_cursor_move_drawn(benchmark::State& state) {
    std::vector<uint8_t> a = screen_cells(1);
    flush_alternating(state, view_of(a, 9, 30), view_of(a, 9, 31), true);
}

void BM_render_flush_full_screen(benchmark::State& state) {
    std::vector<uint8_t> a = screen_cells(0);
    std::vector<uint8_t> b = screen_cells(1);
    flush_alternating(state, view_of(a, 0, 0), view_of(b, 24, 79));
}

const bool described = [] {
    bench_describe({"BM_render_flush_one_cell", "renderer: flush of a one-cell change", "flush",
                    "Google Benchmark; a typed character and the cursor moved on"});
    bench_describe({"BM_render_flush_cursor_move", "renderer: flush of a cursor move", "flush",
                    "Google Benchmark; the cursor one cell on, the terminal's own cursor"});
    bench_describe({"BM_render_flush_cursor_move_drawn",
                    "renderer: flush of a cursor move, the cursor drawn", "flush",
                    "Google Benchmark; the cursor one cell on, drawn into its cell"});
    bench_describe({"BM_render_flush_full_screen", "renderer: flush of a full-screen change",
                    "flush", "Google Benchmark; every cell's character and colour differ"});
    return true;
}();

}  // namespace

BENCHMARK(BM_render_flush_one_cell);
BENCHMARK(BM_render_flush_cursor_move);
BENCHMARK(BM_render_flush_cursor_move_drawn);
BENCHMARK(BM_render_flush_full_screen);
