# A whole session of the real varocfg in tmux under valgrind's memcheck: the form shown,
# fields edited with keys and mouse reports, then a save. Memcheck must report
# no error (leaks of blocks no longer reachable count as errors; the window, which is never
# closed, stays reachable).
# Usage: valgrind_session_test.sh VAROCFG MAKE_SAMPLE_COM
source "$(dirname "$0")/tmux_lib.sh"

# The sanitizer presets do not register this test: memcheck cannot run such a program.
require_tool valgrind valgrind

DEADLINE_S=$((DEADLINE_S * 3))
start_run : "valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,indirect --track-fds=no --log-file=$SCRATCH/memcheck.log"
type_vi
# Tab to COM Port, 2; Tab to Modem Init, a text; the wheel and a motion report; Ctrl-Left,
# Backspace, Ins and typing; Shift-Tab back; Ctrl-Enter.
send_bytes '\t2\tATDT555\e[<64;41;13M\e[<35;60;13M\e[1;5D\x7f\e[2~X\e[Z\n'
got=$(run_status)
[ "$got" = 0 ] || fail "exit status $got, expected 0"
expect_terminal_back
cmp -s "$SCRATCH/VARO.COM" "$SCRATCH/original.com" && fail "VARO.COM was not saved"
[ -s "$SCRATCH/VARO.CFG" ] || fail "VARO.CFG was not saved"
grep -q "ERROR SUMMARY: 0 errors" "$SCRATCH/memcheck.log" || {
    cat "$SCRATCH/memcheck.log"
    fail "memcheck found errors"
}
grep -E "ERROR SUMMARY|definitely lost|in use at exit" "$SCRATCH/memcheck.log"
echo PASS
