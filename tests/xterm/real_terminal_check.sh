#!/bin/bash
# The program in a real terminal emulator under Xvfb, with keys and the pointer sent through
# the X server (xdotool), looked at as its user sees it (screenshots with ImageMagick's
# import): the cursor on the Editor field is seen in overwrite and in insert mode (an
# underline, then a block, where the terminal draws shapes); the pointer's jump gives Down,
# the left button Enter and the right button leaves the form; Esc leaves it; after a save,
# the right button, Esc and SIGTERM nothing is drawn on the shell's line (the cursor is back
# at its start), and the cursor style asked for after the run is the one set before it.
# Not part of make test: it needs an X server and the terminal installed.
#   real_terminal_check.sh PROGRAM MAKE_SAMPLE_COM TERMINAL
# TERMINAL: xterm, urxvt, st, kitty, alacritty, mlterm, xfce4-terminal, sakura, lxterminal,
# konsole, terminology (with openbox), tmux or screen (both inside xterm). Exit 77: something
# is not installed. KEEP=DIR keeps the traces and screenshots in DIR.
set -u
program=$1
make_sample=$2
terminal=$3

for tool in Xvfb xdotool import convert; do
    command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/varocfg-real-XXXXXX)
display=":$((100 + $$ % 100))"
cleanup() {
    [ -n "${term_pid:-}" ] && kill "$term_pid" 2> /dev/null
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2> /dev/null
    [ -n "${mux:-}" ] && $mux kill-server > /dev/null 2>&1
    [ "$terminal" = screen ] && screen -S "varocfg-real-$$" -X quit > /dev/null 2>&1
    [ -n "${x_pid:-}" ] && kill "$x_pid" 2> /dev/null
    wait 2> /dev/null
    [ -n "${KEEP:-}" ] && mkdir -p "$KEEP" && cp -r "$work"/. "$KEEP"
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
# The terminals' own settings and sockets stay in the work directory.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

mkdir "$work/run"
"$make_sample" "$work/run/VARO.COM" || exit 1

# What runs in the terminal: a blinking bar set, the program four times (a save, the right
# button, Esc, SIGTERM), each started at the start of a line, and after each the cursor's
# position, style and blink mode asked for.
cat > "$work/inner.sh" << 'INNER'
work=$1
program=$2
cd "$work/run" || exit 1
ask() {
    stty raw -echo min 0 time 10
    printf '\033[6n\033P$q q\033\\\033[?12$p\033[c'
    cat > "$1"
    stty sane
}
echo "$TERM" > "$work/term"
printf '\033[5 q'
ask "$work/before"
while [ ! -e "$work/go" ]; do sleep 0.1; done
for run in 1 2 3 4; do
    printf '\r'
    VAROCFG_TRACE="$work/trace$run" "$program" < /dev/tty &
    echo $! > "$work/pid$run"
    wait $!
    echo $? > "$work/status$run"
    ask "$work/after$run"
done
sleep 60
INNER

inner=(bash "$work/inner.sh" "$work" "$program")
mux=""
case $terminal in
    xterm) cmd=(xterm -geometry 80x25+0+0 -e "${inner[@]}") ;;
    urxvt) cmd=(urxvt -geometry 80x25+0+0 -e "${inner[@]}") ;;
    st) cmd=(stterm -g 80x25+0+0 -e "${inner[@]}") ;;
    kitty) cmd=(kitty -o initial_window_width=80c -o initial_window_height=25c
                -o remember_window_size=no "${inner[@]}") ;;
    alacritty) cmd=(alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=25
                    -e "${inner[@]}") ;;
    mlterm) cmd=(mlterm -g 80x25+0+0 -e "${inner[@]}") ;;
    xfce4-terminal) cmd=(xfce4-terminal --disable-server --geometry 80x25+0+0 -x "${inner[@]}") ;;
    sakura) cmd=(sakura -c 80 -r 25 -x "${inner[*]}") ;;
    lxterminal) cmd=(lxterminal --no-remote --geometry=80x25 -e "${inner[*]}") ;;
    konsole) cmd=(konsole --nofork --separate -p TerminalColumns=80 -p TerminalRows=25
                  -e "${inner[@]}") ;;
    terminology) cmd=(terminology -g 80x25 -e "${inner[*]}") ;;
    tmux)
        mux="tmux -L varocfg-real-$$ -f /dev/null"
        cmd=(xterm -geometry 80x26+0+0 -e $mux new-session "${inner[*]}") ;;
    screen)
        printf 'startup_message off\n' > "$work/screenrc"
        cmd=(xterm -geometry 80x26+0+0 -e screen -c "$work/screenrc" -S "varocfg-real-$$"
             "${inner[@]}") ;;
    *) echo "unknown terminal $terminal"; exit 2 ;;
esac
command -v "${cmd[0]}" > /dev/null || { echo "${cmd[0]} is not installed"; exit 77; }
if [ "$terminal" = terminology ]; then
    command -v openbox > /dev/null || { echo "openbox is not installed"; exit 77; }
    openbox > "$work/wm.log" 2>&1 &
    wm_pid=$!
    sleep 1
fi
LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb "${cmd[@]}" > "$work/terminal.log" 2>&1 &
term_pid=$!
if [ "$terminal" = terminology ]; then
    # A first start asks for the scale of its toolkit in the window, above the terminal:
    # Done, below the middle.
    sleep 3
    scale=$(xdotool search --sync --onlyvisible --pid "$term_pid" 2> /dev/null | head -1)
    eval "$(xdotool getwindowgeometry --shell "$scale")"
    xdotool mousemove --window "$scale" $((WIDTH / 2)) $((HEIGHT * 174 / 302)) click 1
    sleep 1
fi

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
    win=$(xdotool search --sync --onlyvisible --pid "$term_pid" 2> /dev/null | head -1)
    [ -z "$win" ] && win=$(xdotool search --sync --onlyvisible --name . 2> /dev/null | tail -1)
    xdotool windowfocus "$win" 2> /dev/null
    eval "$(xdotool getwindowgeometry --shell "$win")"
}

# The form's cells on the screenshot $1: the form's blue (of the window's most common
# colours, the bluest) spans columns 9 to 71 and rows 3 to 16; sets cell_w, cell_h and the
# origin of cell (0, 0), grid_x and grid_y, in pixels of the window.
find_grid() {
    local blue box bw bh bx by
    blue=$(convert "$1" -format %c histogram:info:- | sort -rn | head -5 |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p' |
        awk '{ m = $1 > $2 ? $1 : $2; if ($3 - m > best) { best = $3 - m; c = $0 } }
             END { split(c, v, " "); printf "rgb(%d,%d,%d)", v[1], v[2], v[3] }')
    box=$(convert "$1" -fuzz 4% -fill black +opaque "$blue" -fill white -opaque "$blue" \
        -bordercolor black -border 1 -format '%@' info:)
    bw=${box%%x*}; box=${box#*x}; bh=${box%%+*}; box=${box#*+}; bx=$((${box%%+*} - 1))
    by=$((${box#*+} - 1))
    cell_w=$((bw / 63)); cell_h=$((bh / 14))
    grid_x=$((bx - 9 * cell_w)); grid_y=$((by - 3 * cell_h))
}

# The share (in per cent) of the pixels of cell (row $2, column $3) on screenshot $1 that
# differ from colour $4, over the cell's top half ($5 = top) or the whole cell ($5 = all).
cell_cover() {
    local h=$cell_h
    [ "$5" = top ] && h=$((cell_h / 2))
    convert "$1" -crop "${cell_w}x${h}+$((grid_x + $3 * cell_w))+$((grid_y + $2 * cell_h))" +repage \
        -fuzz 12% -fill black -opaque "$4" -fill white +opaque black \
        -format '%[fx:int(100*mean+0.5)]' info:
}

# The cursor on the Editor field (row 5), where the form starts it, after the field's text
# (column 26, a blank; column 29 shows the field's background), in frames taken over about a
# second, as the cursor may blink: the most of the cell that differs from the field's
# background. Prints "whole top" in per cent.
cursor_seen() {
    local name=$1 best=0 top=0 i shot bg whole upper
    for i in 1 2 3 4; do
        shot="$work/shot-$name-$i.png"
        import -window "$win" "$shot" 2> /dev/null
        bg=$(convert "$shot" -format \
            "%[pixel:p{$((grid_x + 29 * cell_w + cell_w / 2)),$((grid_y + 5 * cell_h + cell_h / 2))}]" info:)
        whole=$(cell_cover "$shot" 5 26 "$bg" all)
        upper=$(cell_cover "$shot" 5 26 "$bg" top)
        if [ "$whole" -gt "$best" ]; then best=$whole; top=$upper; fi
        sleep 0.25
    done
    echo "$best $top"
}

# What a cursor cell's cover shows: "none", "underline" (a part of the cell, its top half
# clear) or "block" (its top half covered too, filled or, as terminology draws it in a window
# without focus, hollow).
cursor_kind() {
    local whole=$1 top=$2
    if [ "$whole" -lt 4 ]; then echo none
    elif [ "$top" -lt 4 ]; then echo underline
    elif [ "$top" -ge 20 ]; then echo block
    else echo other; fi
}

# The pointer rests in the middle of the window when the form opens (some terminals report
# where it is as soon as mouse reports are on, and a report far from the middle moves).
window_geometry
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.5
touch "$work/go"

# Run 1: the cursor looked at on the Editor field: overwrite, Ins (insert), Ins again
# (overwrite). Then the pointer to the middle, a jump five rows down (Down: the COM
# Port field), 2 typed, a left click (Enter: on to Modem Init), X typed, Ctrl-J (Ctrl-Enter;
# in kitty, whose keyboard protocol tells Ctrl-J from LF, Ctrl-Enter itself): saved.
wait_for "$work/trace1" 'Configuration' || { echo "FAILED: no form in $terminal"; cat "$work/terminal.log"; exit 1; }
sleep 1
window_geometry
import -window "$win" "$work/shot-grid.png" 2> /dev/null
find_grid "$work/shot-grid.png"
read -r o_whole o_top <<< "$(cursor_seen overwrite)"
xdotool key Insert
sleep 0.5
read -r i_whole i_top <<< "$(cursor_seen insert)"
xdotool key Insert
sleep 0.5
read -r a_whole a_top <<< "$(cursor_seen again)"
echo "cursor cell cover (whole, top half, per cent): overwrite $o_whole $o_top," \
    "insert $i_whole $i_top, overwrite again $a_whole $a_top; cells ${cell_w}x${cell_h}"
o_kind=$(cursor_kind "$o_whole" "$o_top")
i_kind=$(cursor_kind "$i_whole" "$i_top")
a_kind=$(cursor_kind "$a_whole" "$a_top")
case $terminal in
    screen)
        # No shapes pass through GNU screen: the cursor is seen, in the outer terminal's shape.
        check "$([ "$o_kind" != none ] && [ "$i_kind" != none ] && echo seen)" seen \
            "the cursor is seen on the Editor field in both modes ($o_kind, $i_kind)" ;;
    *)
        check "$o_kind $i_kind $a_kind" "underline block underline" \
            "the cursor on the Editor field: overwrite, insert, overwrite again" ;;
esac

# Under GNU screen mouse reports stay off (it holds a lone Esc while they are on): the keys
# that the pointer would give instead.
if [ "$terminal" = screen ]; then
    echo "GNU screen: no mouse reports (Down and Enter typed in place of the pointer)"
    xdotool key Down
    sleep 0.3
    xdotool type 2
    sleep 0.3
    xdotool key Return
    sleep 0.3
    xdotool type X
    sleep 0.3
    xdotool key ctrl+j
fi
# The middle of the form's cell (12, 40), on the screen.
mid_x=$((X + grid_x + 40 * cell_w + cell_w / 2))
mid_y=$((Y + grid_y + 12 * cell_h + cell_h / 2))
if [ "$terminal" != screen ]; then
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
fi
wait_for "$work/status1" . || echo "FAILED: run 1 did not end"
check "$(cat "$work/status1" 2> /dev/null)" 0 "run 1 saved"
# The jump gave Down (2 went into COM Port, which then moved on to Modem Init) and the left
# button Enter (X went into Modem Disconnect): those two bytes, and no others, changed.
"$make_sample" "$work/original.COM"
changed=$(cmp -l "$work/original.COM" "$work/run/VARO.COM" | awk '{print $1 ":" $3}' | tr '\n' ' ')
check "$changed" "84:2 127:130 128:40 129:40 130:40 131:40 132:40 133:40 " \
    "the pointer's jump gave Down and the left button Enter (bytes changed, octal)"

# Run 2: the right button leaves the form (Esc, status 1); sakura opens its own menu on it,
# and GNU screen has no mouse, so there the run is left with Esc.
wait_for "$work/trace2" 'Configuration' || echo "FAILED: no second form"
sleep 0.5
if [ "$terminal" = sakura ] || [ "$terminal" = screen ]; then
    echo "$terminal: the right button is not checked (sakura opens its own menu on it;" \
        "GNU screen: no mouse): Esc"
    xdotool key Escape
else
    xdotool mousemove "$mid_x" "$mid_y"
    sleep 0.3
    xdotool click 3
fi
wait_for "$work/status2" . || echo "FAILED: run 2 did not end"
check "$(cat "$work/status2" 2> /dev/null)" 1 "right button leaves the form"

# Run 3: Esc leaves the form (under tmux and GNU screen too, after their escape wait).
wait_for "$work/trace3" 'Configuration' || echo "FAILED: no third form"
sleep 0.5
xdotool key Escape
wait_for "$work/status3" . || echo "FAILED: run 3 did not end"
check "$(cat "$work/status3" 2> /dev/null)" 1 "Esc leaves the form"

# Run 4: SIGTERM.
wait_for "$work/trace4" 'Configuration' || echo "FAILED: no fourth form"
sleep 0.5
kill -TERM "$(cat "$work/pid4")"
wait_for "$work/status4" . || echo "FAILED: run 4 did not end"
check "$(cat "$work/status4" 2> /dev/null)" 143 "SIGTERM ends the run"
sleep 1.5

show() { sed -e 's/\x1b/\\e/g' "$1" 2> /dev/null | tr -d '\n'; }
# Each run started at the start of a line: nothing drawn on it leaves the cursor there.
for run in 1 2 3 4; do
    column=$(show "$work/after$run" | grep -o '\\e\[[0-9]*;[0-9]*R' | head -1 | sed 's/.*;\([0-9]*\)R/\1/')
    check "$column" 1 "nothing drawn on the shell's line after run $run (cursor column)"
done
echo "style and blink before: $(show "$work/before")"
for run in 1 2 3 4; do
    echo "after run $run:            $(show "$work/after$run")"
done
style_before=$(show "$work/before" | grep -o '\$r[0-9] q' | head -1)
if [ -n "$style_before" ]; then
    check "$(show "$work/after1" | grep -o '\$r[0-9] q' | head -1)" "$style_before" "style after a save"
    check "$(show "$work/after3" | grep -o '\$r[0-9] q' | head -1)" "$style_before" "style after Esc"
    check "$(show "$work/after4" | grep -o '\$r[0-9] q' | head -1)" "$style_before" "style after SIGTERM"
else
    echo "the terminal does not answer the style query"
fi
echo "TERM in the terminal: $(cat "$work/term" 2> /dev/null)"
echo "replies the program read:"
grep -a '^ *[0-9]* in ' "$work/trace1" | head -3
grep -a 'cursor style\|blink mode\|cursor colour\|attributes\|mouse' "$work/trace1" | head -12
echo "cursor colour set: $(grep -ac 'out.*\\e\]12;rgb' "$work/trace1") times; give-back:"
grep -a 'out.*\\e\[>4m' "$work/trace1" | tail -2
exit $failed
