# Edits and then leaves with Esc: nothing is written, the VARO.CFG made at the start stays
# empty, the exit status is 1, and the screen and terminal modes are given back.
source "$(dirname "$0")/e2e_lib.sh"

start_shell
run_varocfg
send_hex "56 49 09"
wait_for_text "Editor: <VI      >" "VI in the Editor field"
send_hex "1b"
expect_exit 1
expect_file VARO.COM "$SCRATCH/original.com"
[ -f "$SCRATCH/VARO.CFG" ] && [ ! -s "$SCRATCH/VARO.CFG" ] || fail "VARO.CFG should exist, empty"
echo PASS
