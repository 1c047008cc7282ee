# Helpers for the reliability tests that run the real varocfg in tmux, on top of the
# end-to-end helpers (tests/e2e/e2e_lib.sh), sourced with the same two arguments.
#
# varocfg runs as the pane's own command under a small sh wrapper that notes the terminal
# modes before and after and the exit status, so bytes left over when it ends reach no
# interactive shell, and the wrapper survives a SIGINT of the program (it traps SIGINT with a
# handler, which the program does not inherit).
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/e2e_lib.sh"

PANE="run:0.0"

"$MAKE_SAMPLE" "$SCRATCH/original.com"

# Starts varocfg in a fresh pane with no VARO.CFG and the sample VARO.COM and waits for the
# form. $1: shell commands run first in the wrapper (e.g. a trap); $2: a command that runs
# varocfg (e.g. under valgrind).
start_run() {
    local prelude=${1:-:} runner=${2:-}
    t kill-session -t run 2>/dev/null || true
    rm -f "$SCRATCH/VARO.CFG" "$SCRATCH/exit.txt" "$SCRATCH/before.stty" "$SCRATCH/after.stty"
    cp "$SCRATCH/original.com" "$SCRATCH/VARO.COM"
    t new-session -d -s run -x 80 -y 25 -c "$SCRATCH" \
        "env -i PATH=/usr/bin:/bin TERM=tmux-256color LANG=C.UTF-8 sh -c '$prelude; trap : INT; stty -g >before.stty; $runner $VAROCFG; echo \$? >exit.txt; stty -g >after.stty; exec sleep 600'"
    t set-option -t run status off
    wait_for_current_field "Editor"
}

# Waits for the run to end; prints its exit status.
run_status() {
    local i
    for ((i = 0; i < DEADLINE_S * 20; i++)); do
        if [ -s "$SCRATCH/after.stty" ]; then
            cat "$SCRATCH/exit.txt"
            return 0
        fi
        sleep 0.05
    done
    fail "the run did not end"
}

# The terminal is given back: the tty modes as before the run, and every pane mode the program
# turned on turned off again.
expect_terminal_back() {
    cmp -s "$SCRATCH/before.stty" "$SCRATCH/after.stty" || fail "terminal modes not given back"
    local modes
    modes=$(t display-message -p -t "$PANE" "$MODES_FORMAT")
    [ "$modes" = "0 0 0 0 0 0 0 1 1" ] || fail "pane modes after the run: $modes"
    screen_now | grep -q "VARO Configuration Program" && fail "the form is still on the screen"
    return 0
}

expect_nothing_written() {
    expect_file VARO.COM "$SCRATCH/original.com"
    [ ! -s "$SCRATCH/VARO.CFG" ] || fail "VARO.CFG was written: $(od -c "$SCRATCH/VARO.CFG" | head -2)"
}

# A whole save: VARO.COM as before outside its block, and VARO.CFG holding exactly that block.
expect_whole_save() {
    cmp -s <(head -c 50 "$SCRATCH/VARO.COM") <(head -c 50 "$SCRATCH/original.com") &&
        cmp -s <(tail -c +140 "$SCRATCH/VARO.COM") <(tail -c +140 "$SCRATCH/original.com") ||
        fail "VARO.COM changed outside its block"
    block_of "$SCRATCH/VARO.COM" "$SCRATCH/block.saved"
    cmp -s "$SCRATCH/block.saved" "$SCRATCH/VARO.CFG" || fail "VARO.CFG does not hold VARO.COM's block"
}

# The first child of process $1 whose command name is $2, from /proc.
find_child() {
    local parent=$1 name=$2 d rest ppid comm
    for d in /proc/[0-9]*; do
        { read -r rest <"$d/stat"; } 2>/dev/null || continue
        comm=${rest#*(}
        comm=${comm%%)*}
        rest=${rest##*) }
        ppid=${rest#* }
        ppid=${ppid%% *}
        if [ "$ppid" = "$parent" ] && [ "$comm" = "$name" ]; then
            echo "${d#/proc/}"
            return 0
        fi
    done
}

# The pid of the varocfg running in the pane (a child of the wrapper, the pane's process).
varocfg_pid() {
    local pane_pid pid
    pane_pid=$(t display-message -p -t "$PANE" '#{pane_pid}')
    pid=$(find_child "$pane_pid" "$(basename "$VAROCFG" | cut -c1-15)")
    [ -n "$pid" ] || fail "no varocfg process under the pane's process $pane_pid"
    echo "$pid"
}

# Waits until process $1 has ended (gone, or a zombie waiting for its parent).
wait_gone() {
    local i
    for ((i = 0; i < DEADLINE_S * 20; i++)); do
        [ -d "/proc/$1" ] || return 0
        grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "process $1 is still running: $(head -3 "/proc/$1/status" 2>/dev/null)"
}

# Sends the bytes of string $1 (printf %b escapes) in one tmux command, so that no pause of
# our making falls inside the stream.
send_bytes() {
    send_hex "$(printf '%b' "$1" | od -An -v -tx1 | tr -s ' \n' ' ')"
}

type_vi() {
    send_hex "56 49"
    wait_for_text "Editor: <VI      >" "VI in the Editor field"
}

