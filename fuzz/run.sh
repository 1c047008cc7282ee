#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for SECONDS each, one after the other, over a
# scratch copy of its seed corpus (the source tree is never written).
#   fuzz/run.sh BUILD_DIR SECONDS
# Inputs that crash, leak, time out or run out of memory are kept in
# BUILD_DIR/fuzz/findings/<target>/; new corpus inputs are left in the scratch directory, which
# is printed, for merging by hand. Exit status 1 when any target found something.
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build=$(cd "$1" && pwd) || exit 2  # absolute: each target runs in its own scratch dir
seconds=$2
list="$build/fuzz/fuzz_targets.txt"
if [ ! -s "$list" ]; then
    echo "$0: no fuzz targets listed in $list (configure with the fuzz preset first)" >&2
    exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/varocfg-fuzz.XXXXXX")
failed=0
summary=""
while read -r name corpus dict; do
    exe="$build/fuzz/$name"
    if [ ! -x "$exe" ]; then
        echo "$0: $exe is not built (is VAROCFG_FUZZ on in $build?)" >&2
        failed=1
        continue
    fi
    work="$scratch/$name"
    mkdir -p "$work/corpus"
    if [ -d "$corpus" ]; then
        cp -R "$corpus/." "$work/corpus/"
        chmod -R u+w "$work/corpus"
    fi
    echo "== $name: $seconds s"
    log="$work/log"
    dict_arg=()
    if [ -n "${dict:-}" ]; then
        dict_arg=(-dict="$dict")
    fi
    (cd "$work" && "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
        "${dict_arg[@]}" -print_final_stats=1 -artifact_prefix="$work/" corpus) >"$log" 2>&1
    status=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    grep -E 'DONE|ERROR|SUMMARY' "$log" | tail -n 3
    if [ $status -ne 0 ]; then
        findings="$build/fuzz/findings/$name"
        mkdir -p "$findings"
        cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$findings/" 2>/dev/null
        cp "$log" "$findings/log"
        echo "!! $name failed (status $status); inputs and log in $findings"
        failed=1
        summary+="$name: FAILED after ${execs:-?} executions"$'\n'
    else
        summary+="$name: ${execs:-?} executions, no findings"$'\n'
    fi
done <"$list"

echo
echo "Fuzzing summary ($seconds s per target; scratch corpora in $scratch):"
printf '%s' "$summary"
exit $failed
