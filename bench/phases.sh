#!/usr/bin/env bash
# bench/phases.sh BUILD_DIR [RUNS]: where the time from the accept key to the exit goes.
#
# Runs BUILD_DIR/varocfg's accept run (bench/pty_measure --only accept, the same pty and files
# as make bench) RUNS times (default 20) under `perf trace`, tracing only read, fsync, poll and
# exit_group so that the calls in between run at their own speed, and prints the median
# (min-max) of each phase between the key's read and exit_group:
#   save VARO.COM         the key's read to the start of VARO.COM's fsync (checks, write of
#                         the block)
#   fsync VARO.COM
#   save VARO.CFG, give-back
#                         the end of that fsync to the start of VARO.CFG's (close, checks,
#                         write of the block, the give-back bytes and the device-attributes
#                         query that fences the drain)
#   fsync VARO.CFG        while the terminal answers the query
#   reply wait            the end of that fsync to the end of the drain's last poll: VARO.CFG
#                         closed, then what is left of the query's round trip (the pty and
#                         pty_measure answering as a terminal), whatever the poll's timeout
#   restore and exit      the drain's last poll to exit_group (the reply read, terminal modes,
#                         signal dispositions, closes)
# Each traced call costs some microseconds more than untraced, so the phases are a little long;
# the two fsyncs and the round trip are waits and are measured as they are. What lies outside
# (the key's way from the terminal to the read, the kernel's exit and the reaping) the floor
# program has too; bench/side_measure's accept -> exit minus the total here is that part.
# Needs perf with permission to trace system calls (root, or kernel.perf_event_paranoid <= -1).
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: bash bench/phases.sh BUILD_DIR [RUNS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2
runs=${2:-20}
program=$build/varocfg
pty=$build/bench/pty_measure
sample=$build/tools/make_sample_com
for f in "$program" "$pty" "$sample"; do
    if [ ! -x "$f" ]; then
        echo "bench/phases.sh: $f is missing; build the bench preset first (make bench)" >&2
        exit 2
    fi
done
if ! perf trace -e exit_group -- true >/dev/null 2>&1; then
    echo "bench/phases.sh: perf trace does not work here (not installed, or not permitted)" >&2
    exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/varocfg-phases.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
"$sample" "$scratch/VARO.COM" >/dev/null || exit 1
printf 'xy      ' | dd of="$scratch/VARO.COM" bs=1 seek=117 conv=notrunc status=none || exit 1
mkdir "$scratch/traces"
export PHASES_TRACES=$scratch/traces PHASES_PROGRAM=$program
"$pty" --runs "$runs" --only accept --com "$scratch/VARO.COM" -- /bin/sh -c \
    'exec perf trace -e read,fsync,poll,exit_group -o "$PHASES_TRACES/trace.$$" -- "$PHASES_PROGRAM"' \
    >/dev/null || {
    echo "bench/phases.sh: the traced accept runs failed" >&2
    exit 1
}

# One line per run: the six phases and their total, in ms. A line of perf trace reads
#   "  204.169 ( 0.100 ms): varocfg/30355 poll(ufds: ..., timeout_msecs: 150) = 1".
# perf writes the lines of a trace in the order its buffers give them, not always in time
# order, so they are sorted by their start first; a call cut in two ("... [continued]") is
# left out. A run whose trace lacks one of the calls (perf can lose an event) gives no line.
for t in "$scratch"/traces/trace.*; do
    grep -v '\[continued\]' "$t" | sort -s -n -k1,1 | awk '
        function start(l) { return l + 0 }
        function dur(l) { sub(/^[^(]*\( */, "", l); return l + 0 }
        / poll\(/ && !key && dur($0) >= 100 { waited = 1; next }
        / read\(/ && waited && !key { key = start($0) + dur($0); next }
        / fsync\(/ && key && !c1 { c0 = start($0); c1 = c0 + dur($0); next }
        / fsync\(/ && c1 && !f1 { f0 = start($0); f1 = f0 + dur($0); next }
        / poll\(/ && f1 { q1 = start($0) + dur($0); next }
        / exit_group\(/ && q1 { x = start($0) }
        END {
            if (x) printf "%.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", c0 - key, c1 - c0,
                f0 - c1, f1 - f0, q1 - f1, x - q1, x - key
        }'
done >"$scratch/phases.txt"

n=$(wc -l <"$scratch/phases.txt")
lost=""
if [ "$n" -lt "$runs" ]; then
    lost=" ($((runs - n)) of $runs left out: their traces lack a call)"
fi
echo "accept key -> exit_group of varocfg, by phase: $n traced runs$lost, ms, median (min-max)"
awk -v n="$n" '
    BEGIN {
        split("save VARO.COM|fsync VARO.COM|save VARO.CFG, give-back|fsync VARO.CFG|reply wait|restore and exit|total, key read -> exit_group", label, "|")
    }
    { for (i = 1; i <= 7; i++) v[i, NR] = $i }
    END {
        for (i = 1; i <= 7; i++) {
            m = 0
            for (r = 1; r <= NR; r++) a[r] = v[i, r]
            for (p = 2; p <= NR; p++) for (q = p; q > 1 && a[q - 1] > a[q]; q--) { t = a[q]; a[q] = a[q - 1]; a[q - 1] = t }
            med = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
            printf "  %-34s %.3f (%.3f-%.3f)\n", label[i], med, a[1], a[NR]
        }
    }' "$scratch/phases.txt"
