// The shared pieces of the micro-benchmarks (see bench_support.h).
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/config.h"
#include "input/input.h"
#include "screen/screen.h"
#include "windows/windows.h"

// Puts the program into a known state and lets its own key loop drive Google Benchmark's
// iterations. KeyFeeder's constructor installs the feeder callbacks with itself as user pointer;
// after that each wait of the program enters feeder_wait, which pushes one key. Preamble keys go
// first, then the steps from next_key, and once KeepRunning says stop, the final key.
void bench_reset_machine(Console* console) {
    window_state_reset();
    pc_reset();
    heap_fail_at(0);
    video_info_reset();
    input_reset();
    option_scan_reset();
    pc_set_console(console);
}

std::vector<BenchFigure>& bench_figures() {
    // Built on first use, so descriptions registered from static initializers in other files find
    // it ready whatever their order.
    static std::vector<BenchFigure> figures;
    return figures;
}

void bench_describe(const BenchFigure& figure) {
    bench_figures().push_back(figure);
}

namespace {

KeyFeeder& feeder_of(void* user) {
    return *static_cast<KeyFeeder*>(user);
}

void feeder_present(void*, const ScreenView&) {}

bool feeder_wait(void* user, int64_t, const char* what) {
    KeyFeeder& f = feeder_of(user);
    if (f.finished) {
        std::fprintf(stderr, "bench: the program still waits for %s after its final key\n", what);
        std::abort();
    }
    if (f.preamble_done < f.preamble_len) {
        pc_key_push(f.preamble[f.preamble_done++]);
        return true;
    }
    if (f.paused) {
        f.state->ResumeTiming();
        f.paused = false;
    }
    KeyFeeder::Step step = f.next_key(f);
    if (!step.timed) {
        // KeepRunning starts the timer, so the first step after the preamble has to be a timed
        // one.
        f.state->PauseTiming();
        f.paused = true;
        pc_key_push(step.key);
        return true;
    }
    if (!f.state->KeepRunning()) {
        f.finished = true;
        pc_key_push(f.final_key);
        return true;
    }
    f.timed_keys++;
    pc_key_push(step.key);
    return true;
}

int64_t feeder_clock(void*) {
    return 0;
}

}  // namespace

KeyFeeder::KeyFeeder() {
    console.user       = this;
    console.present    = feeder_present;
    console.wait_input = feeder_wait;
    console.clock_ms   = feeder_clock;
}
