// Shared pieces of the micro-benchmarks: a clean machine for each benchmark, the figure
// descriptions that the tab-separated report prints, and a console that feeds keys to the
// program one wait at a time while Google Benchmark counts the iterations.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// Puts every global of the program back to its initial values and `console` in place.
void bench_reset_machine(Console* console);

// What a benchmark's figure is called in the report and how it was measured. `per` names the
// unit of one item ("key", "flush", "byte"); a benchmark that processes several items in one
// iteration says so with state.SetItemsProcessed.
struct BenchFigure {
    const char* name;  // benchmark name, or its family name before the first '/'
    const char* label;
    const char* per;
    const char* how;
};

// Registers the description of a benchmark family for the report.
void bench_describe(const BenchFigure& figure);
// Every description registered so far.
std::vector<BenchFigure>& bench_figures();

// A console whose every wait delivers the next key that `next_key` chooses, counting one
// benchmark iteration per timed key. Keys before the first iteration (`preamble`) and keys
// that `next_key` marks untimed are not measured. When the state says stop, it delivers
// `final_key` (which must end the run) and stops feeding.
struct KeyFeeder {
    struct Step {
        uint16_t key;
        bool timed;
    };

    benchmark::State* state             = nullptr;
    const uint16_t* preamble            = nullptr;
    size_t preamble_len                 = 0;
    Step (*next_key)(KeyFeeder& feeder) = nullptr;
    uint16_t final_key                  = 0;
    size_t preamble_done                = 0;
    bool paused                         = false;
    bool finished                       = false;
    uint64_t timed_keys                 = 0;
    Console console{};

    KeyFeeder();
    KeyFeeder(const KeyFeeder&)            = delete;
    KeyFeeder& operator=(const KeyFeeder&) = delete;
};
