#!/bin/bash
# The bash completion of varocfg, driven in a bash without bash-completion's helpers: one table
# of {the line up to the cursor} -> {the words offered, as bash would put them in}, run with
# "=" among COMP_WORDBREAKS (bash's default) and without it.
# Usage: completion_test.sh COMPLETION_FILE
set -u
export LC_ALL=C
completion=$(realpath "$1")
scratch=$(mktemp -d /tmp/varocfg-completion-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/copies" "$scratch/copy-2" && touch "$scratch/copy.txt"
cd "$scratch" || exit 1

# One row: LINE|OFFERED WITH "=" A BREAK|OFFERED WITHOUT (same as the first when left empty).
rows=(
    'varocfg |--get --set --help --version /B -C'
    'varocfg --s|--set'
    'varocfg /B |'
    'varocfg -C |copies copy-2'
    'varocfg -C cop|copies copy-2'
    'varocfg -C copies |--get --set --help --version /B'
    'varocfg -C copies --set ed|editor='
    'varocfg --get |/B editor com-port modem-init modem-disconnect env-var'
    'varocfg --get /b e|editor env-var'
    'varocfg --get editor |'
    'varocfg --set |-n --dry-run /B editor= com-port= modem-init= modem-disconnect= env-var='
    'varocfg --set -n |/B editor= com-port= modem-init= modem-disconnect= env-var='
    'varocfg --set --dry-run /B mo|modem-init= modem-disconnect='
    'varocfg --set modem-d|modem-disconnect='
    'varocfg --set com-port=|1 2|com-port=1 com-port=2'
    'varocfg --set com-port=1|1|com-port=1'
    'varocfg --set editor=VI com|com-port='
    'varocfg --set editor=VI e|env-var='
    'varocfg --set editor=V|'
)

# Completes each line given on standard input (the cursor at its end) in a bash of its own
# that has only the completion file, none of bash-completion's helpers; prints for each the
# words offered, sorted, on one line.
cat >"$scratch/drive.sh" <<'DRIVE'
source "$1" || exit 1
if declare -F _init_completion >/dev/null; then
    echo "bash-completion's helpers are present"
    exit 1
fi
COMP_WORDBREAKS=$' \t\n"\'><;|&(:'
[[ $2 == with ]] && COMP_WORDBREAKS+="="
while IFS= read -r COMP_LINE; do
    COMP_POINT=${#COMP_LINE}
    read -r -a COMP_WORDS <<<"$COMP_LINE"
    COMP_CWORD=${#COMP_WORDS[@]}
    [[ $COMP_LINE == *" " ]] || COMP_CWORD=$((COMP_CWORD - 1))
    COMPREPLY=()
    _varocfg varocfg "${COMP_WORDS[COMP_CWORD]-}" "" || exit 1
    printf '%s\n' "${COMPREPLY[@]}" | grep -v '^$' | sort | tr '\n' ' '
    echo
done
DRIVE

status=0
for breaks in with without; do
    lines=()
    wants=()
    for row in "${rows[@]}"; do
        IFS='|' read -r line want want_without <<<"$row"
        [[ $breaks == without && -n ${want_without-} ]] && want=$want_without
        lines+=("$line")
        wants+=("$(tr ' ' '\n' <<<"$want" | grep -v '^$' | sort | tr '\n' ' ')")
    done
    mapfile -t offered < <(printf '%s\n' "${lines[@]}" |
        env -i PATH="$PATH" HOME="$scratch" LC_ALL=C bash --norc --noprofile "$scratch/drive.sh" \
            "$completion" "$breaks")
    for i in "${!lines[@]}"; do
        if [[ ${offered[i]-} != "${wants[i]}" ]]; then
            echo "FAIL ($breaks \"=\" a break) '${lines[i]}': offered '${offered[i]-}'," \
                "expected '${wants[i]}'"
            status=1
        fi
    done
done
# The completion is in place for varocfg.
env -i PATH="$PATH" bash --norc --noprofile -c 'source "$1"; complete -p varocfg' _ "$completion" |
    grep -q -- '-F _varocfg varocfg' || { echo "FAIL: no completion for varocfg"; status=1; }
[[ $status == 0 ]] && echo PASS
exit $status
