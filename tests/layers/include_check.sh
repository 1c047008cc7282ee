#!/bin/bash
# Keeps the layering of src/ as its #include lines show it:
#   - a folder includes only its own headers and those of the layers below it:
#       platform <- screen <- input, windows <- forms <- config, and terminal on platform
#     alone; only the program's main (src/config/main) may include the terminal console;
#   - inside src/terminal, units include only units below them in its order, and no unit's
#     includes (its header's and its source's together) lead back to itself.
# Usage: include_check.sh SRC_DIR    checks SRC_DIR, prints each fault, fails on any;
#        include_check.sh --self-test SRC_DIR    plants faults in a copy and expects each
#        to be caught.
set -u
source "$(dirname "$0")/../support/test_environment.sh"

# The folders each folder may include, itself first.
declare -A allowed=(
    [platform]="platform"
    [terminal]="terminal platform"
    [screen]="screen platform"
    [input]="input screen platform"
    [windows]="windows screen platform"
    [forms]="forms input windows screen platform"
    [config]="config forms input windows screen platform"
    [config/main]="config terminal forms input windows screen platform"
)

# The terminal layer's units, bottom first; a unit includes only units of a lower rank (or
# its own header). A unit missing here is held to the circle check alone.
declare -A rank=(
    [term_io]=0 [term_queries]=0 [term_renderer]=0
    [key_decoder]=1
    [term_profile]=1 [held_stderr]=1 [term_signals]=1 [term_output]=1 [term_tty]=1
    [term_setup]=2
    [term_state]=3
    [terminal_console]=4
)

check() {
    local src=$1 faults=0 file rel folder inc target
    while IFS= read -r file; do
        rel=${file#"$src"/}
        folder=${rel%%/*}
        [[ $rel == config/main/* ]] && folder=config/main
        while IFS= read -r inc; do
            target=${inc%%/*}
            [[ $inc == */* ]] || continue
            if [[ " ${allowed[$folder]:-} " != *" $target "* ]]; then
                echo "layering: $rel includes \"$inc\" ($folder may not include $target)"
                faults=$((faults + 1))
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$src" -name '*.cpp' -o -name '*.h' | sort)

    # The terminal units: edges unit -> unit from every file of each unit.
    declare -A edges=()
    local unit other
    for file in "$src"/terminal/*.cpp "$src"/terminal/*.h; do
        [[ -e $file ]] || continue
        unit=$(basename "${file%.*}")
        while IFS= read -r other; do
            [[ $other == "$unit" ]] && continue
            edges[$unit]+=" $other"
            if [[ -n ${rank[$unit]:-} && -n ${rank[$other]:-} ]] &&
                ((rank[$other] >= rank[$unit])); then
                echo "layering: terminal/$(basename "$file") includes terminal/$other.h," \
                    "which is not below $unit"
                faults=$((faults + 1))
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"terminal\/\([^"]*\)\.h".*/\1/p' "$file")
    done

    # A circle: depth-first search from every unit, colouring units on the current path.
    declare -A colour=()
    local found=""
    visit() {
        local u=$1 v
        colour[$u]=grey
        for v in ${edges[$u]:-}; do
            if [[ ${colour[$v]:-} == grey ]]; then
                found="$v ... $u -> $v"
                return
            fi
            if [[ -z ${colour[$v]:-} ]]; then
                visit "$v"
                [[ -n $found ]] && return
            fi
        done
        colour[$u]=black
    }
    for unit in "${!edges[@]}"; do
        [[ -z ${colour[$unit]:-} ]] && visit "$unit"
        if [[ -n $found ]]; then
            echo "layering: a circle of includes inside src/terminal: $found"
            faults=$((faults + 1))
            break
        fi
    done
    return $((faults > 0))
}

self_test() {
    local src=$1 tmp status=0
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' RETURN
    # Each plant: a file and a line added to it; every one must fail the check.
    local plants=(
        'platform/signals.cpp|#include "screen/screen.h"'
        'screen/screen.h|#include "input/input.h"'
        'input/key_wait.cpp|#include "windows/windows.h"'
        'windows/windows.h|#include "forms/forms.h"'
        'forms/forms.h|#include "config/config.h"'
        'forms/forms.h|#include "terminal/terminal_console.h"'
        'terminal/term_io.cpp|#include "screen/screen.h"'
        'terminal/term_io.h|#include "terminal/term_output.h"'
        'terminal/held_stderr.cpp|#include "terminal/term_state.h"'
        'terminal/term_newunit.h|#include "terminal/term_newunit2.h"'
    )
    if ! check "$src" >/dev/null; then
        echo "self-test: the tree itself does not pass"
        return 1
    fi
    local plant file line
    for plant in "${plants[@]}"; do
        file=${plant%%|*}
        line=${plant#*|}
        rm -rf "$tmp/src"
        cp -r "$src" "$tmp/src"
        if [[ $file == terminal/term_newunit.h ]]; then
            # Two new units in a circle: held to the circle check alone.
            echo '#include "terminal/term_newunit.h"' >"$tmp/src/terminal/term_newunit2.h"
        fi
        [[ -e $tmp/src/$file ]] || touch "$tmp/src/$file"
        echo "$line" >>"$tmp/src/$file"
        if check "$tmp/src" >/dev/null; then
            echo "self-test: not caught: $line in $file"
            status=1
        fi
    done
    return $status
}

if [[ ${1:-} == --self-test ]]; then
    self_test "$2"
else
    check "$1"
fi
