#!/usr/bin/env bash
# bench/figures.sh FIGURES_DIR DOC: writes the figures of one `make bench` run into DOC, in
# place of what lies between its two marker lines (kept), so that a rerun refreshes the table
# and nobody edits a figure by hand.
#
# FIGURES_DIR is what bench/run.sh keeps in BUILD_DIR/figures/: header.txt (the date, CPUs
# and kernel), rows.tsv (figure, value, target, how measured; a row with only a figure names
# a section), side.txt (the side-by-side table) and phases.txt (the phases of accept -> exit,
# empty when not traced).
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: bash bench/figures.sh FIGURES_DIR DOC" >&2
    exit 2
fi
dir=$1
doc=$2
begin='<!-- figures: begin (bench/figures.sh writes what follows from make bench) -->'
end='<!-- figures: end -->'
for f in header.txt rows.tsv side.txt phases.txt; do
    [ -f "$dir/$f" ] || { echo "bench/figures.sh: $dir/$f is missing (run make bench)" >&2; exit 2; }
done
if ! grep -qxF "$begin" "$doc" || ! grep -qxF "$end" "$doc"; then
    echo "bench/figures.sh: $doc has no marker lines:" >&2
    printf '  %s\n' "$begin" "$end" >&2
    exit 2
fi

table=$(mktemp)
trap 'rm -f "$table" "$table.doc"' EXIT
{
    echo
    echo "Measured by \`make bench\` on $(cat "$dir/header.txt")."
    echo
    echo "| figure | value | target | how measured |"
    echo "|---|---|---|---|"
    awk -F'\t' '
        function cell(s) { gsub(/\|/, "\\|", s); return s }
        $2 == "" && $3 == "" && $4 == "" { printf "| **%s** | | | |\n", cell($1); next }
        { printf "| %s | %s | %s | %s |\n", cell($1), cell($2), cell($3), cell($4) }' \
        "$dir/rows.tsv"
    echo
    echo '```'
    cat "$dir/side.txt"
    echo '```'
    if grep -q . "$dir/phases.txt"; then
        echo
        echo '```'
        grep . "$dir/phases.txt"
        echo '```'
    fi
    echo
} >"$table"

awk -v begin="$begin" -v end="$end" -v table="$table" '
    $0 == begin { print; while ((getline line < table) > 0) print line; skip = 1; next }
    $0 == end { skip = 0 }
    !skip { print }' "$doc" >"$table.doc"
cat "$table.doc" >"$doc"
echo "bench/figures.sh: the figures of $doc rewritten from this run"
