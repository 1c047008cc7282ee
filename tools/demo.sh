#!/usr/bin/env bash
# The end of `make demo`: runs varocfg (built in build/demo-build/, apart from the default
# build and its tests) on the sample in build/demo/ on this terminal, then says what became
# of the files. The program itself prints nothing on success; these words are the demo's own.
set -u
cd "$(dirname "$0")/.."
demo=build/demo

echo "The sample is $demo/VARO.COM; varocfg makes VARO.CFG beside it."
echo "Ctrl-Enter, Ctrl-J or Enter on the last field saves; Esc leaves without saving."
program=$PWD/build/demo-build/varocfg
(cd "$demo" && exec "$program")
status=$?
case $status in
0) echo "saved into $demo/VARO.COM and VARO.CFG" ;;
1) echo "not saved (Esc, or the error shown above)" ;;
130) echo "ended by Ctrl-C" ;;
*) echo "varocfg ended with status $status" ;;
esac
echo "To start over: make demo (same files), or rm -r $demo first (a new sample)."
case $status in
0 | 1 | 130) exit 0 ;;
*) exit "$status" ;;
esac
