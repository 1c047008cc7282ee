#!/bin/bash
# No two files of src/ depend on each other in a loop: neither by their #include lines (a unit
# is a source and its header, so a.cpp including b.h and b.h including a.h is a loop) nor by
# their calls (an object file using a symbol another defines, from the built libraries).
# Usage: loop_check.sh SRC_DIR [LIBRARY.a...]    prints each loop found, fails on any;
#        loop_check.sh --self-test SRC_DIR       plants include loops in a copy and expects
#                                                each to be caught.
set -u

# "unit unit" lines: the includes of SRC_DIR between its units (path less the extension).
include_edges() {
    local src=$1 file rel inc
    while IFS= read -r file; do
        rel=${file#"$src"/}
        while IFS= read -r inc; do
            [[ ${inc%.*} == "${rel%.*}" ]] || echo "${rel%.*} ${inc%.*}"
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$src" -name '*.cpp' -o -name '*.h' | sort)
}

# "object object" lines: which object of the libraries uses a symbol another one defines.
call_edges() {
    local defs
    defs=$(mktemp)
    nm -A --defined-only "$@" 2>/dev/null |
        awk 'NF >= 3 && $(NF-1) ~ /^[TDBRVWu]$/ { sub(/:[^:]*$/, "", $1); print $1, $NF }' |
        sort -u >"$defs"
    nm -A -u "$@" 2>/dev/null | awk 'NF >= 3 { sub(/:[^:]*$/, "", $1); print $1, $NF }' |
        awk 'NR == FNR { def[$2] = $1; next } ($2 in def) && def[$2] != $1 { print $1, def[$2] }' \
            "$defs" - | sort -u
    rm -f "$defs"
}

# Fails, naming the files, when the edges on standard input hold a loop.
no_loop() {
    local what=$1 out
    out=$(tsort 2>&1 >/dev/null)
    if [[ -n $out ]]; then
        echo "a loop of $what:"
        grep -v 'input contains a loop' <<<"$out" | sed 's/^tsort: /  /'
        return 1
    fi
}

check() {
    local src=$1 status=0
    shift
    include_edges "$src" | no_loop "includes in src/" || status=1
    if (($# > 0)); then
        call_edges "$@" | no_loop "calls between object files" || status=1
    fi
    return $status
}

self_test() {
    local src=$1 tmp status=0 plant file line
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' RETURN
    if ! check "$src" >/dev/null; then
        echo "self-test: the tree itself does not pass"
        return 1
    fi
    # Each plant: a file and a line added to it, which closes a loop.
    local plants=(
        'config/opened_file.h|#include "config/run_hints.h"'
        'config/config.h|#include "config/run_files.h"'
        'platform/signal_mask.h|#include "platform/signals.h"'
        'platform/cp437.h|#include "platform/cp437.h"'
    )
    for plant in "${plants[@]}"; do
        file=${plant%%|*}
        line=${plant#*|}
        rm -rf "$tmp/src"
        cp -r "$src" "$tmp/src"
        echo "$line" >>"$tmp/src/$file"
        if [[ $file == platform/cp437.h ]]; then
            # A header including itself is no loop between two files: it must pass.
            check "$tmp/src" >/dev/null || { echo "self-test: a self-include taken for a loop"; status=1; }
        elif check "$tmp/src" >/dev/null; then
            echo "self-test: not caught: $line in $file"
            status=1
        fi
    done
    # Two objects that call each other, built here: the call check must see their loop.
    if command -v c++ >/dev/null; then
        echo 'void b(); void a() { b(); }' | c++ -x c++ -c -o "$tmp/a.o" -
        echo 'void a(); void b() { a(); }' | c++ -x c++ -c -o "$tmp/b.o" -
        ar rcs "$tmp/libab.a" "$tmp/a.o" "$tmp/b.o"
        if call_edges "$tmp/libab.a" | no_loop "calls" >/dev/null; then
            echo "self-test: not caught: two objects calling each other"
            status=1
        fi
    fi
    return $status
}

if [[ ${1:-} == --self-test ]]; then
    self_test "$2"
else
    check "$@"
fi
