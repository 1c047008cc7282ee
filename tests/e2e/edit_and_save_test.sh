# Types into two fields, moves with Tab and finishes with Ctrl-Enter sent as LF: both files
# get the edited block, the exit status is 0 and the shell's screen comes back.
source "$(dirname "$0")/e2e_lib.sh"

start_shell
run_varocfg
expect_screen_golden form_at_start.txt
# The Editor field is cleared by the first key after arrival: "VI" and six blanks.
send_hex "56 49"
wait_for_text "Editor: <VI      >" "VI in the Editor field"
# Tab to COM Port, 2; the full field carries the cursor on to Modem Init.
send_hex "09 32"
wait_for_text "COM Port: <2>" "2 in the COM Port field"
send_hex "0a"
expect_exit 0

patched_com "$SCRATCH/expected.com" 67 'VI      '
printf '\002' | dd of="$SCRATCH/expected.com" bs=1 seek=$((50 + 33)) conv=notrunc status=none
block_of "$SCRATCH/expected.com" "$SCRATCH/expected.cfg"
expect_file VARO.COM "$SCRATCH/expected.com"
expect_file VARO.CFG "$SCRATCH/expected.cfg"
echo PASS
