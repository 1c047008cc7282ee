# Ctrl-C ends the run at once: status 130, nothing written, terminal given back.
source "$(dirname "$0")/e2e_lib.sh"

start_shell
run_varocfg /B
send_hex "56 49"
wait_for_text "Editor: <VI      >" "VI in the Editor field"
send_hex "03"
expect_exit 130
expect_file VARO.COM "$SCRATCH/original.com"
[ ! -s "$SCRATCH/VARO.CFG" ] || fail "VARO.CFG should be empty after Ctrl-C"
echo PASS
