# The tty's modes while the form is shown, read from outside (stty -F on the pane's tty), and
# the terminal modes the program turns on and off, read from the bytes it wrote (tmux clears
# every mouse mode when one is turned off, so the pane's own flags cannot show a missing one).
#
# Before the run the shell turns on every input, output and local flag that raw mode must
# clear (and sets MIN and TIME otherwise), so each one is seen to be cleared by the program and
# not merely found off; after the run they must all be back. A pseudo-terminal refuses parity
# and character sizes other than 8 bits, so those two are only checked while the form is up.
source "$(dirname "$0")/e2e_lib.sh"

start_shell
t pipe-pane -O -t "$PANE" "cat >>'$SCRATCH/output'"

# Flags that would take keys from the program: mapping CR and LF, ignoring CR, stripping the
# eighth bit, flow control, echo, line editing, signal keys, extended input characters,
# output processing; reads that wait for more than one byte or time out.
ON="ignbrk brkint parmrk istrip inlcr igncr icrnl ixon ixoff opost echo echonl icanon isig iexten min 0 time 5"
RAW="-ignbrk -brkint -parmrk -istrip -inlcr -igncr -icrnl -ixon -ixoff -opost -echo -echonl -icanon -isig -iexten -parenb cs8"

t send-keys -t "$PANE" -l \
    "stty -g >saved.stty; stty $ON && stty -g >before.stty; $VAROCFG; echo \"EXIT=\$?\"; stty -g >after.stty; stty \$(cat saved.stty)"
t send-keys -t "$PANE" Enter
wait_for_text "VARO Configuration Program" "the form"
wait_for_current_field "Editor"
[ -s "$SCRATCH/before.stty" ] || fail "the shell could not set the modes: stty $ON"

tty=$(t display-message -p -t "$PANE" '#{pane_tty}')
modes=$(stty -a -F "$tty")
for flag in $RAW; do
    grep -Eq "(^|[ ;])$flag( |;|$)" <<<"$modes" || fail "while the form is shown the tty lacks $flag: $modes"
done
grep -Eq '(^|; )min = 1;' <<<"$modes" || fail "while the form is shown MIN is not 1: $modes"
grep -Eq '(^|; )time = 0;' <<<"$modes" || fail "while the form is shown TIME is not 0: $modes"

# The private modes set (CSI ? ... h) and reset (CSI ? ... l) in the bytes written so far,
# one number a line.
private_modes() {
    grep -ao $'\e\\[?[0-9;]*'"$1" "$SCRATCH/output" | tr -d $'\e[?'"$1" | tr ';' '\n' | sort -u
}
# Terminal modes: application cursor keys 1, the alternate screen 1049, mouse reports on
# press and release 1000, with buttons down 1002 and always 1003, SGR mouse reports 1006,
# bracketed paste 2004.
WANTED="1 1000 1002 1003 1006 1049 2004"
missing_modes() {
    local got mode
    got=$(private_modes "$1")
    for mode in $WANTED; do
        grep -qx "$mode" <<<"$got" || printf ' %s' "$mode"
    done
}
wait_for_modes() {
    local i
    for ((i = 0; i < DEADLINE_S * 20; i++)); do
        [ -n "$(missing_modes "$1")" ] || return 0
        sleep 0.05
    done
    fail "no CSI ? ... $1 for modes$(missing_modes "$1") in the bytes written: $(cat -v "$SCRATCH/output")"
}
wait_for_modes h
grep -aq $'\e=' "$SCRATCH/output" || fail "the keypad is not put into application mode"
grep -aq $'\e\\[>4;1m' "$SCRATCH/output" || fail "modifyOtherKeys is not turned on"

send_hex "1b"
wait_for_text "^EXIT=[0-9]+" "exit status"
wait_for_modes l
grep -aq $'\e>' "$SCRATCH/output" || fail "the keypad is not put back into normal mode"
grep -aq $'\e\\[>4m' "$SCRATCH/output" || fail "modifyOtherKeys is not turned off"
expect_exit 1
echo PASS
