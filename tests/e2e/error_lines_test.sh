# Error lines on the real terminal: an open failure is printed before the screen is taken
# over; a failed save (VARO.CFG on a full device) is printed once the shell's screen is back.
source "$(dirname "$0")/e2e_lib.sh"

start_shell
mv "$SCRATCH/VARO.COM" "$SCRATCH/elsewhere.com"
t send-keys -t "$PANE" -l "$VAROCFG; echo \"EXIT=\$?\"" && t send-keys -t "$PANE" Enter
wait_for_text "^EXIT=1$" "exit status 1 for a missing VARO.COM"
screen_now | grep -qx "Error:: No such file or directory" || fail "no error line for VARO.COM"
[ ! -e "$SCRATCH/VARO.CFG" ] || fail "VARO.CFG made although VARO.COM is missing"

mv "$SCRATCH/elsewhere.com" "$SCRATCH/VARO.COM"
ln -s /dev/full "$SCRATCH/VARO.CFG"
t send-keys -t "$PANE" -l "clear" && t send-keys -t "$PANE" Enter
run_varocfg
send_hex "56 49 0a"
expect_exit 1
screen_now | grep -qx "Error: writing VARO.CFG: No space left on device" ||
    fail "no error line for the failed write"
patched_com "$SCRATCH/expected.com" 67 'VI      '
expect_file VARO.COM "$SCRATCH/expected.com"
echo PASS
