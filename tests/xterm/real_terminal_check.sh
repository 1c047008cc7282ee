#!/bin/bash
# The program in a real terminal emulator under Xvfb, with keys and the pointer sent through
# the X server (xdotool): the cursor style asked for after the run must be the one set before
# it, the pointer's jump must give Down and the left button Enter, and the right button must
# leave the form. Not part of make test: it needs an X server and the terminal installed.
#   real_terminal_check.sh PROGRAM MAKE_SAMPLE_COM TERMINAL
# TERMINAL: xterm, urxvt, st, kitty, alacritty or mlterm. Exit 77: something is not installed.
set -u
source "$(dirname "$0")/../support/test_environment.sh"
program=$1
make_sample=$2
terminal=$3

for tool in Xvfb xdotool; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/varocfg-real-XXXXXX)
display=":$((100 + $$ % 100))"
cleanup() {
    [ -n "${term_pid:-}" ] && kill "$term_pid" 2> /dev/null
    [ -n "${x_pid:-}" ] && kill "$x_pid" 2> /dev/null
    wait 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
x_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do
    xdotool getmouselocation > /dev/null 2>&1 && break
    sleep 0.1
done

mkdir "$work/run"
"$make_sample" "$work/run/VARO.COM" || exit 1

# What runs in the terminal: a blinking bar set, the program (twice: a save, then the right
# button), and the style and blink mode asked for after each run.
cat > "$work/inner.sh" << 'INNER'
work=$1
program=$2
cd "$work/run" || exit 1
ask() {
    stty raw -echo min 0 time 10
    printf '\033P$q q\033\\\033[?12$p\033[c'
    cat > "$1"
    stty sane
}
printf '\033[5 q'
ask "$work/before"
for run in 1 2; do
    VAROCFG_TRACE="$work/trace$run" "$program"
    echo $? > "$work/status$run"
    ask "$work/after$run"
done
sleep 60
INNER

case $terminal in
    xterm) cmd=(xterm -geometry 80x25+0+0 -e bash "$work/inner.sh" "$work" "$program") ;;
    urxvt) cmd=(urxvt -geometry 80x25+0+0 -e bash "$work/inner.sh" "$work" "$program") ;;
    st) cmd=(stterm -g 80x25+0+0 -e bash "$work/inner.sh" "$work" "$program") ;;
    kitty) cmd=(kitty -o initial_window_width=80c -o initial_window_height=25c
                -o remember_window_size=no bash "$work/inner.sh" "$work" "$program") ;;
    alacritty) cmd=(alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=25
                    -e bash "$work/inner.sh" "$work" "$program") ;;
    mlterm) cmd=(mlterm -g 80x25+0+0 -e bash "$work/inner.sh" "$work" "$program") ;;
    *) echo "unknown terminal $terminal"; exit 2 ;;
esac
command -v "${cmd[0]}" > /dev/null || { echo "${cmd[0]} is not installed"; exit 77; }
LIBGL_ALWAYS_SOFTWARE=1 "${cmd[@]}" > "$work/terminal.log" 2>&1 &
term_pid=$!

# Waits until file $1 holds text $2 (up to 20 s).
wait_for() {
    for _ in $(seq 200); do
        grep -q -- "$2" "$1" 2> /dev/null && return 0
        sleep 0.1
    done
    return 1
}

failed=0
check() {
    if [ "$1" = "$2" ]; then
        echo "ok: $3"
    else
        echo "FAILED: $3: got '$1', wanted '$2'"
        failed=1
    fi
}

window_geometry() {
    local win
    win=$(xdotool search --sync --onlyvisible --pid "$term_pid" 2> /dev/null | head -1)
    [ -z "$win" ] && win=$(xdotool search --sync --onlyvisible --name . 2> /dev/null | head -1)
    xdotool windowfocus "$win" 2> /dev/null
    eval "$(xdotool getwindowgeometry --shell "$win")"
}

# Run 1: the pointer to the middle, a jump five rows down (Down: the COM Port field), 2 typed,
# a left click (Enter: on to Modem Init), X typed, Ctrl-J (Ctrl-Enter; in kitty, whose
# keyboard protocol tells Ctrl-J from LF, Ctrl-Enter itself): saved.
wait_for "$work/trace1" 'Configuration' || { echo "FAILED: no form in $terminal"; cat "$work/terminal.log"; exit 1; }
sleep 0.5
window_geometry
cell_w=$((WIDTH / 80))
cell_h=$((HEIGHT / 25))
mid_x=$((X + WIDTH * 81 / 160))
mid_y=$((Y + HEIGHT * 25 / 50))
xdotool mousemove "$mid_x" "$mid_y"
sleep 0.3
xdotool mousemove "$mid_x" $((mid_y + 5 * cell_h))
sleep 0.3
xdotool type 2
sleep 0.3
xdotool click 1
sleep 0.3
xdotool type X
sleep 0.3
if [ "$terminal" = kitty ]; then xdotool key ctrl+Return; else xdotool key ctrl+j; fi
wait_for "$work/status1" . || echo "FAILED: run 1 did not end"
check "$(cat "$work/status1" 2> /dev/null)" 0 "run 1 saved"
# The jump gave Down (2 went into COM Port, which then moved on to Modem Init) and the left
# button Enter (X went into Modem Disconnect): those two bytes, and no others, changed.
"$make_sample" "$work/original.COM"
changed=$(cmp -l "$work/original.COM" "$work/run/VARO.COM" | awk '{print $1 ":" $3}' | tr '\n' ' ')
check "$changed" "84:2 127:130 128:40 129:40 130:40 131:40 132:40 133:40 " \
    "the pointer's jump gave Down and the left button Enter (bytes changed, octal)"

# Run 2: the right button leaves the form (Esc, status 1).
wait_for "$work/trace2" 'Configuration' || echo "FAILED: no second form"
sleep 0.5
xdotool mousemove "$mid_x" "$mid_y"
sleep 0.3
xdotool click 3
wait_for "$work/status2" . || echo "FAILED: run 2 did not end"
check "$(cat "$work/status2" 2> /dev/null)" 1 "right button leaves the form"
sleep 1.5

show() { sed -e 's/\x1b/\\e/g' "$1" 2> /dev/null | tr -d '\n'; }
echo "style and blink before: $(show "$work/before")"
echo "after run 1:            $(show "$work/after1")"
echo "after run 2:            $(show "$work/after2")"
style_before=$(show "$work/before" | grep -o '\$r[0-9] q' | head -1)
if [ -n "$style_before" ]; then
    check "$(show "$work/after1" | grep -o '\$r[0-9] q' | head -1)" "$style_before" "style after a save"
    check "$(show "$work/after2" | grep -o '\$r[0-9] q' | head -1)" "$style_before" "style after Esc"
else
    echo "the terminal does not answer the style query"
fi
echo "replies the program read:"
grep -a '^ *[0-9]* in ' "$work/trace1" | head -3
grep -a 'cursor style\|blink mode\|cursor colour\|mouse' "$work/trace1" | head -12
echo "cursor colour set: $(grep -ac 'out.*\\e\]12;rgb' "$work/trace1") times; give-back:"
grep -a 'out.*\\x18\\e\[>4m' "$work/trace1" | tail -2
[ -n "${KEEP:-}" ] && cp -r "$work" "$KEEP"
exit $failed
