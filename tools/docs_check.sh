#!/usr/bin/env bash
# Keeps the documents true to the tree: in README.md, CONTRIBUTING.md and docs/*.md, every
# backquoted word
#   - with a slash or a file extension that starts with one of the project's folders (src,
#     tests, docs, tools, bench, fuzz, packaging, cmake, completion) must be a file or folder
#     there (a pattern with * must match one; a :LINE after it is left off);
#   - that is a file name without a folder (config_main.cpp, Makefile.x) must be a file at the
#     root or somewhere in those folders;
#   - that is an identifier with an underscore or a () (term_profile_load, write(),
#     VAROCFG_TRACE=FILE) must be found as a word in the tree's code, the documents left out.
# Everything else is ignored. Names from outside the tree that the documents quote (system
# calls, other terminals' settings, the DOS program's files) are listed once, below.
#
#   tools/docs_check.sh [ROOT]              checks ROOT (default: this checkout), prints each
#                                           stale name with its file and line, fails on any
#   tools/docs_check.sh --self-test [ROOT]  plants a stale name of each kind in a copy and
#                                           expects each to be reported
set -uo pipefail
export LC_ALL=C

# Names from outside the tree, quoted by the documents.
OUTSIDE="
VARO.COM VARO.CFG varo.com
rt_sigaction rt_sigprocmask exit_group wait4 write() read() poll() fsync() fdatasync() flock()
ru_maxrss _dl_lookup_symbol_x _dl_relocate_object do_lookup_x check_match dlopen() setupterm()
setlocale() memset() strcmp()
cursor_shape cursor_blink_interval cursor_bg_color cursor.style kitty.conf alacritty.yml .toml
~/.mlterm/main ~/.Xresources ~/.tmux.conf libtinfo.a
C.UTF-8 en_US.UTF-8 LC_ALL LC_CTYPE LC_ALL=C.UTF-8 NO_COLOR
"

self_test=false
if [ "${1:-}" = --self-test ]; then
    self_test=true
    shift
fi
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
folders="src tests docs tools bench fuzz packaging cmake completion"

# The documents' backquoted spans, one per line as FILE:LINE:SPAN; fenced blocks left out.
spans() {
    local doc
    for doc in "$@"; do
        awk -v file="${doc#"$root"/}" '
            /^ *```/ { fenced = !fenced; text = text "\n"; next }
            fenced { text = text "\n"; next }
            { text = text $0 "\n" }
            END {
                line = 1
                while ((i = index(text, "`")) > 0) {
                    before = substr(text, 1, i - 1)
                    line += gsub(/\n/, "", before)
                    text = substr(text, i + 1)
                    j = index(text, "`")
                    if (j == 0) break
                    span = substr(text, 1, j - 1)
                    gsub(/\n/, " ", span)
                    print file ":" line ":" span
                    copy = substr(text, 1, j)
                    line += gsub(/\n/, "", copy)
                    text = substr(text, j + 1)
                }
            }' "$doc"
    done
}

# check ROOT: prints each stale name; fails on any.
check() {
    local root=$1 scratch status=0 where word
    scratch=$(mktemp -d /tmp/varocfg-docs-check.XXXXXX)
    # Every word of the tree's code and build files, and every file's name.
    (cd "$root" && find $folders CMakeLists.txt CMakePresets.json Makefile .ci -type f \
        ! -name '*.md' ! -path 'docs/*' ! -path tools/docs_check.sh -print0 2> /dev/null |
        xargs -0 grep -hoIE '[A-Za-z_][A-Za-z0-9_]*' | sort -u) > "$scratch/words"
    (cd "$root" && { find $folders -type f -printf '%f\n'; find . -maxdepth 1 -type f \
        -printf '%f\n'; } 2> /dev/null | sort -u) > "$scratch/files"
    printf '%s\n' $OUTSIDE > "$scratch/outside"
    spans "$root/README.md" "$root/CONTRIBUTING.md" "$root"/docs/*.md > "$scratch/spans"
    # Each word classified: a path is printed for the check below, the rest checked here.
    awk -v folders="$folders" -v words="$scratch/words" -v files="$scratch/files" \
        -v outside="$scratch/outside" '
        BEGIN {
            while ((getline line < words) > 0) word[line] = 1
            while ((getline f < files) > 0) file[f] = 1
            while ((getline o < outside) > 0) out[o] = 1
            gsub(/ /, "|", folders)
            folder_re = "^(" folders ")(/[^:]*)?(:[0-9-]+)?$"
        }
        {
            match($0, /^[^:]*:[0-9]+:/)
            where = substr($0, 1, RLENGTH - 1)
            n = split(substr($0, RLENGTH + 1), part, " ")
            for (k = 1; k <= n; k++) {
                x = part[k]
                sub(/[,.;:]$/, "", x)
                if (x !~ /\(/) { sub(/\)$/, "", x) } else if (x ~ /\)\)$/) { sub(/\)$/, "", x) }
                if (x == "" || x in out) continue
                if (x ~ folder_re && x ~ /[\/.]/) {
                    sub(/:[0-9-]+$/, "", x)
                    print "path\t" where "\t" x
                } else if (x ~ /^[A-Za-z0-9_+-]+\.[a-z][a-z0-9]*(:[0-9-]+)?$/) {
                    sub(/:[0-9-]+$/, "", x)
                    if (!(x in file)) print "stale\t" where "\t`" x "`: no such file in the tree"
                } else if (x ~ /^[A-Za-z_][A-Za-z0-9_]*(\(.*\))?(=.*)?$/) {
                    name = x
                    sub(/[(=].*/, "", name)
                    if (name !~ /_/ && x !~ /^[A-Za-z_][A-Za-z0-9_]*\(/) continue
                    if (!(name in word)) print "stale\t" where "\t`" x "`: " name " is not in the tree"
                }
            }
        }' "$scratch/spans" > "$scratch/words.out"
    while IFS=$'\t' read -r kind where word; do
        if [ "$kind" = stale ]; then
            echo "$where: $word"
            status=1
        elif ! (cd "$root" && compgen -G "$word" > /dev/null); then
            echo "$where: \`$word\`: no such file or folder"
            status=1
        fi
    done < "$scratch/words.out"
    rm -rf "$scratch"
    return $status
}

if ! $self_test; then
    check "$root"
    exit
fi

# The self-test: a copy of the documents and the tree's files, a stale name of each kind
# planted in its README; each must be reported.
scratch=$(mktemp -d /tmp/varocfg-docs-check.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
(cd "$root" && tar -cf - --exclude=./build --exclude=./.git .) | (cd "$scratch" && tar -xf -)
planted=('src/config/gone_file.cpp' 'tests/*/gone_test.cpp' 'gone_file.cpp' \
    'write_block_and_close' 'gone_call()' 'VAROCFG_GONE=1')
printf '\nA planted name: (`%s`).\n' "${planted[@]}" >> "$scratch/README.md"
report=$(check "$scratch")
failed=0
for name in "${planted[@]}"; do
    if ! grep -qF "\`$name\`" <<< "$report"; then
        echo "self-test: the planted \`$name\` is not caught"
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "self-test: each planted name is caught"
exit "$failed"
