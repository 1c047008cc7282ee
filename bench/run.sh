#!/usr/bin/env bash
# bench/run.sh BUILD_DIR: the performance figures of varocfg in one table.
#
# BUILD_DIR is a build of the bench preset (optimised; `make bench` builds it first). Three
# sources of figures, each line of the table saying how it was measured:
#   - BUILD_DIR/bench/varocfg_bench: Google Benchmark micro-benchmarks of the hot paths and
#     the scaling of the whole program on the script console;
#   - BUILD_DIR/bench/pty_measure: BUILD_DIR/varocfg on a pseudo-terminal of its own
#     (80x25, TERM=xterm-256color, LANG=C.UTF-8) in a scratch directory holding a sample
#     VARO.COM written by BUILD_DIR/tools/make_sample_com (Editor field set to "xy");
#   - BUILD_DIR/bench/stall_measure: the same program and pty, timed from SIGTERM or Ctrl-C
#     to its end while the terminal reads nothing;
#   - /usr/bin/time, when it is installed, as a cross-check of peak memory;
#   - BUILD_DIR/bench/side_measure: the program beside BUILD_DIR/bench/floor (raw mode, a
#     39-byte frame, one read), /usr/bin/dialog where it is installed, and BENCH_BASELINE
#     where it is set, in the same interleaved rounds; printed as a table of its own after the
#     main one, with the program's figures as differences from the floor's;
#   - bench/phases.sh, where perf trace works: the accept key -> exit of the program by phase
#     (the two fsyncs, the give-back's query round trip, the restore), printed last.
# Nothing here asserts a time: targets are printed beside the figures for the reader. The
# figures are kept in BUILD_DIR/figures/, and a full run (not BENCH_QUICK) writes them into
# docs/performance.md's table (bench/figures.sh).
#
# Environment: BENCH_QUICK=1 runs fewer rounds (for a quick look), BENCH_MIN_TIME overrides
# the micro-benchmarks' minimum time per benchmark (seconds, default 0.5), BENCH_BASELINE=PATH
# adds another build of varocfg (the build before a change) to the side-by-side rounds,
# BENCH_ROUNDS sets their number (default 40), BENCH_PHASES=0 leaves out the traced phases.
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: bash bench/run.sh BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
program=$build/varocfg
micro=$build/bench/varocfg_bench
pty=$build/bench/pty_measure
stall=$build/bench/stall_measure
sample=$build/tools/make_sample_com
side=$build/bench/side_measure
floor=$build/bench/floor
for f in "$program" "$micro" "$pty" "$stall" "$sample" "$side" "$floor"; do
    if [ ! -x "$f" ]; then
        echo "bench/run.sh: $f is missing; build the bench preset first (make bench)" >&2
        exit 2
    fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/varocfg-bench.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
rows=$scratch/rows.tsv
: >"$rows"

section() {
    printf '%s\t\t\t\n' "$1" >>"$rows"
}

failed() {
    printf '%s\tfailed (see above)\t-\t%s\n' "$1" "$2" >>"$rows"
}

if [ "${BENCH_QUICK:-0}" = 1 ]; then
    pty_args=(--runs 5 --edit-runs 2 --idle-runs 1 --prefed-runs 2 --paste-runs 1)
    min_time=${BENCH_MIN_TIME:-0.1}
    stall_runs=3
else
    pty_args=(--runs 20 --edit-runs 3 --idle-runs 3 --prefed-runs 5 --paste-runs 3)
    min_time=${BENCH_MIN_TIME:-0.5}
fi

load_at_start=$(cut -d' ' -f1 /proc/loadavg)
echo "varocfg benchmarks: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, $(uname -sr)," \
    "load average $load_at_start" >&2

# Micro-benchmarks and scaling on the script console.
echo "running the micro-benchmarks ..." >&2
section "Hot paths and scaling (in process, script console)"
if ! "$micro" --tsv --benchmark_min_time="$min_time" >>"$rows"; then
    failed "micro-benchmarks" "$micro"
fi

# The whole program on a pty.
"$sample" "$scratch/VARO.COM" >&2 || exit 1
# The Editor field (block offset 67, file offset 117) holds the text the edit run types, "xy",
# as in the side-by-side run of docs/performance.md, so both see the same frame and responses.
printf 'xy      ' | dd of="$scratch/VARO.COM" bs=1 seek=117 conv=notrunc status=none || exit 1
echo "running the program on a pty ..." >&2
section "Whole program on a pty (80x25, xterm-256color, C.UTF-8)"
if ! "$pty" "${pty_args[@]}" --com "$scratch/VARO.COM" -- "$program" >>"$rows"; then
    failed "pty figures" "$pty"
fi

# The end by SIGTERM and by Ctrl-C while the terminal reads nothing.
section "Terminal not reading (80x25, xterm-256color)"
if ! "$stall" --runs "${stall_runs:-10}" --com "$scratch/VARO.COM" -- "$program" >>"$rows"; then
    failed "terminal not reading" "$stall"
fi

# Peak memory as GNU time sees it, on the same pty (accept runs, the program forked by time).
if [ -x /usr/bin/time ]; then
    section "Cross-check"
    if "$pty" --runs 3 --only accept --com "$scratch/VARO.COM" -- \
            /usr/bin/time -a -o "$scratch/time.txt" -f %M "$program" >/dev/null; then
        kib=$(grep -E '^[0-9]+$' "$scratch/time.txt" | sort -n | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]}')
        printf 'peak RSS, GNU time (KiB)\t%s\t-\t/usr/bin/time -f %%M, 3 accept runs on the pty, median\n' \
            "${kib:--}" >>"$rows"
    else
        failed "peak RSS, GNU time" "/usr/bin/time"
    fi
fi

# ---- Side by side: the program, the floor program, dialog and BENCH_BASELINE in the same rounds.
# Run here, printed after the main table.
if [ "${BENCH_QUICK:-0}" = 1 ]; then
    side_rounds=${BENCH_ROUNDS:-5}
else
    side_rounds=${BENCH_ROUNDS:-40}
fi
side_args=(--rounds "$side_rounds" --com "$scratch/VARO.COM" --floor "$floor" --program "$program")
if [ -n "${BENCH_BASELINE:-}" ]; then
    if [ ! -x "$BENCH_BASELINE" ]; then
        echo "bench/run.sh: BENCH_BASELINE=$BENCH_BASELINE is not an executable file" >&2
        exit 2
    fi
    side_args+=(--other "baseline=$BENCH_BASELINE")
fi
side_args+=(--dialog /usr/bin/dialog)
echo "running the program beside the floor program ($side_rounds rounds) ..." >&2
side_status=0
"$side" "${side_args[@]}" >"$scratch/side.txt" || side_status=$?
# ---- end of the side-by-side run

# What the documents' table is made from (bench/figures.sh): the run's header, the rows, the
# side-by-side table and the phases, kept in BUILD_DIR/figures/.
figures=$build/figures
mkdir -p "$figures"
echo "$(date -u '+%Y-%m-%d'), $(nproc) CPUs, $(uname -sr), g++ $(g++ -dumpfullversion)," \
    "load average $load_at_start at the start" >"$figures/header.txt"
cp "$rows" "$figures/rows.tsv"
if [ "$side_status" -eq 0 ] && [ -s "$scratch/side.txt" ]; then
    cp "$scratch/side.txt" "$figures/side.txt"
else
    echo "side-by-side run failed" >"$figures/side.txt"
fi
: >"$figures/phases.txt"

# One table: figure | value | target | how measured.
{
    printf 'figure\tvalue\ttarget\thow measured\n'
    cat "$rows"
} | awk -F'\t' '
    { n++; for (i = 1; i <= 4; i++) { cell[n, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
    END {
        for (r = 1; r <= n; r++) {
            if (cell[r, 2] == "" && cell[r, 3] == "" && r > 1) {
                printf "\n%s\n", cell[r, 1]
                continue
            }
            printf "%-*s  %-*s  %-*s  %s\n", w[1], cell[r, 1], w[2], cell[r, 2], w[3], cell[r, 3], cell[r, 4]
        }
    }'

# ---- Side by side (from above): the program's figures as differences from the floor's.
echo
echo "Side by side, the same $side_rounds interleaved rounds on the same 80x25 pty (medians, min-max)"
echo "  floor: bench/floor; accept: LF (dialog: CR); wall = fork -> last frame byte + key -> reaping"
if [ "$side_status" -ne 0 ] || [ ! -s "$scratch/side.txt" ]; then
    echo "side-by-side run failed (see above)"
else
    cat "$scratch/side.txt"
fi
# ---- end of the side-by-side table

# ---- Phases of accept -> exit (perf trace), where perf can trace system calls here.
if [ "${BENCH_PHASES:-1}" != 0 ]; then
    echo
    if [ "${BENCH_QUICK:-0}" = 1 ]; then
        phase_runs=5
    else
        phase_runs=20
    fi
    bash "$(dirname "$0")/phases.sh" "$build" "$phase_runs" 2>&1 ||
        echo "(phases of accept -> exit: not measured)"
fi | tee "$figures/phases.txt"
# ---- end of the phases

# The figures' table of docs/performance.md, rewritten from this run (not from a quick one).
if [ "${BENCH_QUICK:-0}" = 1 ]; then
    echo
    echo "(BENCH_QUICK=1: docs/performance.md keeps its figures)"
else
    bash "$(dirname "$0")/figures.sh" "$figures" "$(dirname "$0")/../docs/performance.md"
fi
