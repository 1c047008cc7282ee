# --set on the real binary writes only what changes: a value both files hold already leaves
# both untouched, their modification and change times as they were; a value only VARO.COM
# lacks writes VARO.COM alone. No terminal is used.
set -eu
VAROCFG=$(realpath "$1")
MAKE_SAMPLE=$(realpath "$2")
SCRATCH=$(mktemp -d /tmp/varocfg-unchanged.XXXXXX)
trap 'rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH"
fail() {
    echo "FAIL: $*"
    exit 1
}
times() { stat -c '%y %z' "$1"; }

"$MAKE_SAMPLE" VARO.COM >/dev/null
"$VAROCFG" --set editor=EDIT </dev/null || fail "the first --set failed"
com_before=$(times VARO.COM)
cfg_before=$(times VARO.CFG)
cp VARO.COM before.com
cp VARO.CFG before.cfg
# Long enough for a write to show in the times, whatever their granularity.
sleep 0.05

"$VAROCFG" --set editor=EDIT </dev/null || fail "the unchanged --set failed"
[ "$(times VARO.COM)" = "$com_before" ] || fail "VARO.COM touched: $(times VARO.COM)"
[ "$(times VARO.CFG)" = "$cfg_before" ] || fail "VARO.CFG touched: $(times VARO.CFG)"

# VARO.CFG holds the new value already (another copy's save), VARO.COM does not.
"$VAROCFG" --set editor=VI </dev/null || fail "--set editor=VI failed"
cp before.com VARO.COM
cfg_before=$(times VARO.CFG)
sleep 0.05
"$VAROCFG" --set editor=VI </dev/null || fail "the --set of VARO.COM alone failed"
[ "$(times VARO.CFG)" = "$cfg_before" ] || fail "VARO.CFG touched although it held the value"
cmp -s VARO.COM before.com && fail "VARO.COM was not written"
# The files as the form's save leaves them: VARO.COM's block is VARO.CFG.
dd if=VARO.COM bs=1 skip=50 count=89 status=none | cmp -s - VARO.CFG ||
    fail "VARO.COM's block and VARO.CFG differ"
"$VAROCFG" --get editor </dev/null | grep -qx 'VI      ' || fail "VARO.COM does not hold VI"
echo PASS
