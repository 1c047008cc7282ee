# Error lines on the real terminal: an open failure is printed before the screen is taken
# over; a failed save (under a file-size limit of 0, so neither file takes the block) is printed
# once the shell's screen is back.
source "$(dirname "$0")/e2e_lib.sh"

start_shell
mv "$SCRATCH/VARO.COM" "$SCRATCH/elsewhere.com"
t send-keys -t "$PANE" -l "$VAROCFG; echo \"EXIT=\$?\"" && t send-keys -t "$PANE" Enter
wait_for_text "^EXIT=1$" "exit status 1 for a missing VARO.COM"
screen_now | grep -qx "Error:: No such file or directory" || fail "no error line for VARO.COM"
[ ! -e "$SCRATCH/VARO.CFG" ] || fail "VARO.CFG made although VARO.COM is missing"

mv "$SCRATCH/elsewhere.com" "$SCRATCH/VARO.COM"
t send-keys -t "$PANE" -l "clear" && t send-keys -t "$PANE" Enter
VAROCFG="(ulimit -f 0; exec $VAROCFG)" run_varocfg
send_hex "56 49 0a"
expect_exit 1
screen_now | grep -qx "Error: writing VARO.COM: File too large" ||
    fail "no error line for the failed write of VARO.COM"
screen_now | grep -qx "Error: writing VARO.CFG: File too large" ||
    fail "no error line for the failed write of VARO.CFG"
expect_file VARO.COM "$SCRATCH/original.com"
echo PASS
