# --set without a terminal, then the form in a real terminal: the form shows the texts --set
# stored and --get printed, a byte no key can type included (as its CP437 glyph), and Esc
# leaves the files as --set wrote them.
source "$(dirname "$0")/e2e_lib.sh"

start_shell
(
    cd "$SCRATCH"
    "$VAROCFG" --set editor=VI com-port=2 'modem-init=AT\x7fDT\\5' 'modem-disconnect=+++' \
        env-var=TMP </dev/null >set.out 2>set.err
) || fail "--set ended with status $?: $(cat "$SCRATCH/set.err")"
[ ! -s "$SCRATCH/set.out" ] && [ ! -s "$SCRATCH/set.err" ] || fail "--set printed something"
(cd "$SCRATCH" && "$VAROCFG" --get </dev/null >get.out) || fail "--get failed"
expected_get='editor=VI      
com-port=2
modem-init=AT\x7fDT\\5                       
modem-disconnect=+++      
env-var=TMP '
[ "$(cat "$SCRATCH/get.out")" = "$expected_get" ] || fail "--get printed: $(cat "$SCRATCH/get.out")"
cp "$SCRATCH/VARO.COM" "$SCRATCH/set.com"
cp "$SCRATCH/VARO.CFG" "$SCRATCH/set.cfg"

run_varocfg
wait_for_text "Editor: <VI      >" "the Editor text --set stored"
wait_for_text "COM Port: <2>" "the COM port --set stored"
wait_for_text "Modem Init: <AT⌂DT\\\\5                       >" "the Modem Init text --set stored"
wait_for_text "Modem Disconnect: <\+\+\+      >" "the Modem Disconnect text --set stored"
wait_for_text "Environment Variable: <TMP >" "the Environment Variable text --set stored"
send_hex "1b"
expect_exit 1
expect_file VARO.COM "$SCRATCH/set.com"
expect_file VARO.CFG "$SCRATCH/set.cfg"
echo PASS
