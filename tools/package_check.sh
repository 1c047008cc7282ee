#!/usr/bin/env bash
# Checks the Debian package that `make package` built in DIR: its contents are listed, it is
# unpacked into a scratch directory, its documentation and licence there, the program run
# from there, and lintian reports no error or warning. Installing it (dpkg -i) is left to the
# one who runs this.
set -euo pipefail
dir=${1:-build/package}
deb=$(ls "$dir"/varocfg_*.deb)
scratch=$(mktemp -d /tmp/varocfg-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

echo "package: $deb"
dpkg-deb --contents "$deb"
dpkg-deb -x "$deb" "$scratch"
doc=usr/share/doc/varocfg
for path in usr/bin/varocfg usr/share/man/man1/varocfg.1.gz $doc/copyright $doc/changelog.gz \
    $doc/README.md $doc/docs/architecture.md $doc/docs/performance.md $doc/docs/reliability.md \
    $doc/docs/terminals.md; do
    [ -e "$scratch/$path" ] || { echo "package check: $path is missing" >&2; exit 1; }
done
grep -qx 'License: MIT' "$scratch/$doc/copyright" ||
    { echo "package check: the copyright names no MIT licence" >&2; exit 1; }
version=$("$scratch/usr/bin/varocfg" --version)
echo "unpacked and run: $version"
"$scratch/usr/bin/varocfg" --help > /dev/null
# lintian's errors (E:) and warnings (W:) fail the check; notes are shown.
lintian --info "$deb" | tee "$scratch/lintian.txt"
if grep -qE '^[EW]: ' "$scratch/lintian.txt"; then
    echo "package check: lintian reports errors or warnings" >&2
    exit 1
fi
echo "package check: ok"
