#!/usr/bin/env bash
# Checks the Debian package that `make package` built in DIR: its contents are listed, it is
# unpacked into a scratch directory and the program run from there, and lintian reports no
# error. Installing it (dpkg -i) is left to the one who runs this.
set -euo pipefail
dir=${1:-build/package}
deb=$(ls "$dir"/varocfg_*.deb)
scratch=$(mktemp -d /tmp/varocfg-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

echo "package: $deb"
dpkg-deb --contents "$deb"
dpkg-deb -x "$deb" "$scratch"
for path in usr/bin/varocfg usr/share/man/man1/varocfg.1.gz usr/share/doc/varocfg/copyright; do
    [ -e "$scratch/$path" ] || { echo "package check: $path is missing" >&2; exit 1; }
done
version=$("$scratch/usr/bin/varocfg" --version)
echo "unpacked and run: $version"
"$scratch/usr/bin/varocfg" --help > /dev/null
# lintian's tags of severity error (E:) fail the check; warnings and notes are shown.
lintian --info "$deb" | tee "$scratch/lintian.txt"
if grep -q '^E: ' "$scratch/lintian.txt"; then
    echo "package check: lintian reports errors" >&2
    exit 1
fi
echo "package check: ok"
