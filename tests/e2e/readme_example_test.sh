# The README's provisioning example, run as it is written: the first sh block of its section
# on --get and --set, with varocfg on the PATH, in a directory holding master/ and two copies
# under copies/ (one named in lower case, one with a VARO.CFG of another copy). Afterwards
# every copy shows master's settings and holds master's block, and master is unchanged.
set -eu
source "$(dirname "$0")/../support/test_environment.sh"

VAROCFG=$1
MAKE_SAMPLE=$2
README="$(dirname "$0")/../../README.md"
SCRATCH=$(mktemp -d /tmp/varocfg-readme.XXXXXX)
trap 'rm -rf "$SCRATCH"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

example=$(awk '/^## Settings from a script/ { inside = 1 }
               inside && /^```sh$/ { block = 1; next }
               block && /^```$/ { exit }
               block { print }' "$README")
[ -n "$example" ] || fail "no sh example in the README's section on --get and --set"

mkdir -p "$SCRATCH/bin" "$SCRATCH/master" "$SCRATCH/copies/one" "$SCRATCH/copies/two"
ln -s "$VAROCFG" "$SCRATCH/bin/varocfg"
"$MAKE_SAMPLE" "$SCRATCH/master/VARO.COM"
"$MAKE_SAMPLE" "$SCRATCH/copies/one/varo.com"
"$MAKE_SAMPLE" "$SCRATCH/copies/two/VARO.COM"
head -c 89 /dev/urandom >"$SCRATCH/copies/two/VARO.CFG"
# Master's settings with blanks, a backslash, a quote and bytes no key can type.
(cd "$SCRATCH/master" &&
    "$VAROCFG" --set 'editor=my ed' com-port=2 'modem-init=AT\x01 "\\ $HOME' \
        'modem-disconnect=\xff+++' env-var='A B') || fail "setting master's values"
(cd "$SCRATCH/master" && "$VAROCFG" --get) >"$SCRATCH/master.get"
cp "$SCRATCH/master/VARO.COM" "$SCRATCH/master.com"

(cd "$SCRATCH" && PATH="$SCRATCH/bin:/usr/bin:/bin" bash -euo pipefail -c "$example") ||
    fail "the example ended with status $?"

cmp -s "$SCRATCH/master/VARO.COM" "$SCRATCH/master.com" || fail "master changed"
block() {
    dd if="$1" bs=1 skip=50 count=89 status=none | od -An -tx1
}
for copy in one/varo.com two/VARO.COM; do
    dir=$SCRATCH/copies/${copy%/*}
    (cd "$dir" && "$VAROCFG" --get) >"$SCRATCH/copy.get"
    cmp -s "$SCRATCH/copy.get" "$SCRATCH/master.get" || fail "copies/$copy shows other settings"
    [ "$(block "$dir/${copy#*/}")" = "$(block "$SCRATCH/master/VARO.COM")" ] ||
        fail "copies/$copy holds another block"
done
echo PASS
