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

// The renderer's counters summed over flushes, reported per flush beside the bytes.
struct CounterSum {
    RenderCounters sum;

    void add(const RenderCounters& k) {
        sum.cells_sent += k.cells_sent;
        sum.cells_resent += k.cells_resent;
        sum.cells_repeated += k.cells_repeated;
        sum.cells_erased += k.cells_erased;
        sum.cells_elided += k.cells_elided;
        sum.moves += k.moves;
        sum.pen_changes += k.pen_changes;
        sum.erases += k.erases;
        sum.repeats += k.repeats;
    }

    void report(benchmark::State& state) const {
        auto per_flush = [&](const char* name, int total) {
            state.counters[name] =
                static_cast<double>(total) / static_cast<double>(state.iterations());
        };
        per_flush("cells_sent", sum.cells_sent);
        per_flush("cells_resent", sum.cells_resent);
        per_flush("cells_repeated", sum.cells_repeated);
        per_flush("cells_erased", sum.cells_erased);
        per_flush("cells_elided", sum.cells_elided);
        per_flush("moves", sum.moves);
        per_flush("pen_changes", sum.pen_changes);
        per_flush("erases", sum.erases);
        per_flush("repeats", sum.repeats);
    }
};

void flush_alternating(benchmark::State& state, const ScreenView& a, const ScreenView& b) {
    TermCaps caps = xterm_caps();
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

void BM_render_flush_full_screen(benchmark::State& state) {
    std::vector<uint8_t> a = screen_cells(0);
    std::vector<uint8_t> b = screen_cells(1);
    flush_alternating(state, view_of(a, 0, 0), view_of(b, 24, 79));
}

const bool described = [] {
    bench_describe({"BM_render_flush_one_cell", "renderer: flush of a one-cell change", "flush",
                    "Google Benchmark; a typed character and the cursor moved on"});
    bench_describe({"BM_render_flush_full_screen", "renderer: flush of a full-screen change",
                    "flush", "Google Benchmark; every cell's character and colour differ"});
    return true;
}();

}  // namespace

BENCHMARK(BM_render_flush_one_cell);
BENCHMARK(BM_render_flush_full_screen);
