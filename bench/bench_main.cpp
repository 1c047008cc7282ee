// The micro-benchmark runner. With --tsv it prints one tab-separated line per benchmark:
// figure, value, target, how it was measured (what bench/run.sh gathers into its table);
// without it, Google Benchmark's own console report.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

// Runs the registered benchmarks and, when --tsv is given, turns each finished run into
// tab-separated text. main takes that flag out before Google Benchmark parses the rest, then hands
// over a TsvReporter, whose report looks up the run's description among those gathered by
// bench_describe. A name without '/' prints its time per item, with extra counters where the run
// has them. In a family with arguments, the run with argument 0 has to come first, since its time
// is remembered and taken off the later ones.
const BenchFigure* figure_for(const std::string& name) {
    std::string family = name.substr(0, name.find('/'));
    for (const auto& f : bench_figures()) {
        if (family == f.name || name == f.name) {
            return &f;
        }
    }
    return nullptr;
}

// Nanoseconds of real time per item (per iteration when no items were counted).
double ns_per_item(const benchmark::BenchmarkReporter::Run& run) {
    // The adjusted time is in the run's own unit, so 2.5 with kMillisecond becomes 2,500,000 ns;
    // the default case is nanoseconds already.
    double ns_per_iteration = run.GetAdjustedRealTime();
    switch (run.time_unit) {
        case benchmark::kMicrosecond:
            ns_per_iteration *= 1e3;
            break;
        case benchmark::kMillisecond:
            ns_per_iteration *= 1e6;
            break;
        case benchmark::kSecond:
            ns_per_iteration *= 1e9;
            break;
        default:
            break;
    }
    auto items = run.counters.find("items_per_second");
    // A positive item rate, which SetItemsProcessed provides, takes precedence over the iteration
    // time: 5e8 items per second give 2 ns. The check also keeps a zero rate out of the division.
    if (items != run.counters.end() && items->second.value > 0) {
        return 1e9 / items->second.value;
    }
    return ns_per_iteration;
}

// Precision follows the size: 950 gives "950 ns", 1500 "1.50 us", 15000 "15.0 us" and 2500000
// "2.50 ms". Negative values, possible after the fixed cost is taken off, land in the last branch
// and print as ns.
std::string format_ns(double ns) {
    char buf[64];
    if (ns >= 1e6) {
        std::snprintf(buf, sizeof buf, "%.2f ms", ns / 1e6);
    } else if (ns >= 1e4) {
        std::snprintf(buf, sizeof buf, "%.1f us", ns / 1e3);
    } else if (ns >= 1e3) {
        std::snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
    } else {
        std::snprintf(buf, sizeof buf, "%.0f ns", ns);
    }
    return buf;
}

// The renderer's counters per flush, where a benchmark reports them: a line of their own.
void report_render_counters(const benchmark::BenchmarkReporter::Run& run,
                            const std::string& label) {
    // -1 stands for a counter the run doesn't have; cells_sent alone decides whether the line is
    // printed.
    auto counter = [&](const char* name) {
        auto it = run.counters.find(name);
        return it != run.counters.end() ? it->second.value : -1.0;
    };
    if (counter("cells_sent") < 0) {
        return;
    }
    std::printf(
        "%s: what it sent\tcells %.4g sent, %.4g resent, %.4g repeated, %.4g erased, %.4g elided; "
        "%.4g moves, %.4g pen changes, %.4g erases, %.4g repeats\t-\tthe renderer's counters, per "
        "flush\n",
        label.c_str(), counter("cells_sent"), counter("cells_resent"), counter("cells_repeated"),
        counter("cells_erased"), counter("cells_elided"), counter("moves"), counter("pen_changes"),
        counter("erases"), counter("repeats"));
}

class TsvReporter : public benchmark::BenchmarkReporter {
   public:
    bool ReportContext(const Context&) override {
        // False would make Google Benchmark skip the runs; printing nothing here keeps the output
        // purely tabular.
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            report(run);
        }
    }

   private:
    // Fixed cost of each scaling family: its run with argument 0, in ns per iteration.
    std::map<std::string, double> baseline_ns_;

    void report(const Run& run) {
        std::string name          = run.benchmark_name();
        const BenchFigure* figure = figure_for(name);
        std::string label         = figure ? figure->label : name;
        std::string how           = figure ? figure->how : "Google Benchmark";
        std::string per           = figure ? figure->per : "iteration";
        // A run stopped by SkipWithError has no usable time, so it leaves before any arithmetic
        // and never becomes a baseline.
        if (run.error_occurred) {
            std::printf("%s\tfailed: %s\t-\t%s\n", label.c_str(), run.error_message.c_str(),
                        how.c_str());
            return;
        }
        size_t slash       = name.find('/');
        std::string family = name.substr(0, slash);
        if (slash == std::string::npos) {
            std::string value = format_ns(ns_per_item(run)) + " per " + per;
            char extra[64];
            auto flush_bytes = run.counters.find("bytes_per_flush");
            if (flush_bytes != run.counters.end()) {
                std::snprintf(extra, sizeof extra, ", %.0f bytes", flush_bytes->second.value);
                value += extra;
            }
            auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) {
                std::snprintf(extra, sizeof extra, " (%.0f MB/s)", rate->second.value / 1e6);
                value += extra;
            }
            std::printf("%s\t%s\t-\t%s\n", label.c_str(), value.c_str(), how.c_str());
            report_render_counters(run, label);
            return;
        }
        // A family with an argument N: N items per iteration, N = 0 the fixed cost.
        double arg       = std::atof(name.c_str() + slash + 1);
        double iteration = run.GetAdjustedRealTime();
        // Brings the time to ns before it is stored or subtracted: BM_program_keys reports in ms,
        // so 12.5 becomes 12,500,000.
        double scale     = run.time_unit == benchmark::kMillisecond   ? 1e6
                           : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                                      : 1.0;
        iteration *= scale;
        if (arg == 0) {
            baseline_ns_[family] = iteration;
            std::printf("%s, 0 %ss (fixed cost)\t%s\t-\t%s\n", label.c_str(), per.c_str(),
                        format_ns(iteration).c_str(), how.c_str());
            return;
        }
        // With 2,000,000 ns at N = 0 and 5,000,000 at N = 1000, net is 3,000,000 and the line says
        // 3.00 us per item. A family with no stored baseline gets 0 from operator[], so its whole
        // time is divided.
        double net = iteration - baseline_ns_[family];
        std::printf("%s, %.0f %ss\t%s per %s\tflat\t%s\n", label.c_str(), arg, per.c_str(),
                    format_ns(net / arg).c_str(), per.c_str(), how.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool tsv = false;
    // Google Benchmark would reject --tsv as unrecognized, so it sees a filtered copy; argv[0]
    // stays in front because Initialize expects the program name there.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tsv") == 0) {
            tsv = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 2;
    }
    if (tsv) {
        TsvReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
