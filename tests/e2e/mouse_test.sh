# The mouse as the program reads it: a left button release is Enter (five of them walk
# through the five fields and finish), a right button release is Esc.
source "$(dirname "$0")/e2e_lib.sh"

start_shell
run_varocfg
mouse_click 0 41 13
wait_for_text "COM Port" "the form after one click"
for _ in 1 2 3 4; do
    mouse_click 0 41 13
    sleep 0.05
done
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
