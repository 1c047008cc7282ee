#!/usr/bin/env bash
# One phase of `make test` (or `make package`), in one line: its output goes to a log under
# build/logs/ and is printed only when the phase fails.
#
#   tools/phase.sh NAME COMMAND...      a build step: on failure the log is printed, less the
#                                       build tool's progress lines
#   tools/phase.sh --ctest NAME ARGS... ctest ARGS: the failing tests' output in full, then
#                                       ctest's summary (and the tests that did not run)
set -uo pipefail

ctest_mode=false
if [ "${1:-}" = --ctest ]; then
    ctest_mode=true
    shift
fi
name=$1
shift
mkdir -p build/logs
log=build/logs/$(printf '%s' "$name" | tr -d '()' | tr -c 'A-Za-z0-9_\n-' '-').log
start=$(date +%s)

if $ctest_mode; then
    echo "$name: running (log: $log)"
    # Every line but the passing tests' own: a failure prints with its output, and the
    # summary names the tests that were skipped.
    ctest --output-on-failure --no-label-summary "$@" 2>&1 | tee "$log" |
        grep --line-buffered -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*( Passed|\*\*\*Skipped) +[0-9.]+ sec$|^Test project |^$'
    status=${PIPESTATUS[0]}
    # A tool VAROCFG_SKIP names skips its tests only where it is missing.
    absent=""
    for tool in $(printf '%s' "${VAROCFG_SKIP:-}" | tr ',' ' '); do
        command -v "$tool" > /dev/null 2>&1 || absent="$absent $tool"
    done
    if [ -n "$absent" ]; then
        echo "$name: skipped by choice (VAROCFG_SKIP), the tests that need:$absent" \
            "(not installed; those tests are listed above)"
    fi
else
    "$@" > "$log" 2>&1
    status=$?
fi
seconds=$(($(date +%s) - start))

if [ "$status" -eq 0 ]; then
    echo "$name: ok (${seconds} s)"
    exit 0
fi
if ! $ctest_mode; then
    grep -vE '^\[[0-9]+/[0-9]+\] ' "$log"
fi
echo "$name: FAILED (status $status; the whole output is in $log)"
exit "$status"
