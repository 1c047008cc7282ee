# The mouse as the program reads it: a left button release is Enter (five of them walk
# through the five fields and finish), a right button release is Esc. Button releases are
# not queued like keys (each key wait forgets earlier ones), so every click waits for the
# form to show the previous one.
source "$(dirname "$0")/e2e_lib.sh"

start_shell
run_varocfg
wait_for_current_field "Editor"
for field in "COM Port" "Modem Init" "Modem Disconnect" "Environment Variable"; do
    mouse_click 0 41 13
    wait_for_current_field "$field"
done
mouse_click 0 41 13
expect_exit 0
block_of "$SCRATCH/original.com" "$SCRATCH/expected.cfg"
expect_file VARO.COM "$SCRATCH/original.com"
expect_file VARO.CFG "$SCRATCH/expected.cfg"

rm "$SCRATCH/VARO.CFG"
t send-keys -t "$PANE" -l "clear" && t send-keys -t "$PANE" Enter
run_varocfg
send_hex "56 49"
wait_for_text "Editor: <VI      >" "VI in the Editor field"
mouse_click 2 41 13
expect_exit 1
expect_file VARO.COM "$SCRATCH/original.com"
[ ! -s "$SCRATCH/VARO.CFG" ] || fail "VARO.CFG should be empty after the right button"
echo PASS
