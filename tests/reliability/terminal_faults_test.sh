# Terminal faults, end to end: the real varocfg in a tmux pane (helpers in tests/e2e).
#   1. Garbage typed into the form (broken escape sequences, unterminated string sequences,
#      broken UTF-8, mouse reports out of range, random bytes), then Esc: exit 1 with the
#      files untouched and the terminal given back. Each round's stream is named by its seed;
#      a failing round prints its seed and its bytes.
#   2. The terminal taken away: the pane killed (the program gets SIGHUP), the pane killed
#      under a program that ignores SIGHUP (it sees the tty hang up), and SIGHUP sent while
#      the pane stays: the program ends, writes nothing, and leaves no process behind.
#   3. SIGTERM and SIGINT sent at many moments around Ctrl-Enter: every outcome is the block
#      written whole into both files, or nothing written at all.
# Usage: terminal_faults_test.sh VAROCFG MAKE_SAMPLE_COM GARBAGE_KEYS
#   GARBAGE_KEYS: the premise check (garbage_keys.cpp), which tells whether the key decoder
#   reads a stream as a key that ends the form.
source "$(dirname "$0")/tmux_lib.sh"

GARBAGE_KEYS=${3:-}
[ -x "$GARBAGE_KEYS" ] || fail "no premise check given (the third argument, garbage_keys)"

ROUNDS=${TERMINAL_FAULT_ROUNDS:-24}

# ---------------------------------------------------------------------------------------------
# 1. Garbage

# Pieces that start a sequence and never finish it properly, or finish it out of range. None
# is a whole key that ends the form: no CR, LF, ESC alone, Ctrl-C or Ctrl-Z, no Enter in any
# form (on the last field it finishes the form), and no release of the left or right mouse
# button (a left release is Enter, a right one Esc). A paste is always ended: inside one,
# keys that are not text are dropped by design. The paste carries no CR or LF all the same: a
# busy machine can stall the stream for longer than the sequence wait inside its start
# marker, or than the paste stall inside it, and then, as designed, what follows is typed
# keys, where CR LF would be Enter and Ctrl-Enter and save the form. (CR and LF dropped
# inside a whole paste are the key decoder tests' part.)
BROKEN=(
    '\e['                   '\e[1;'                  '\e[99999999999999999999A'
    '\e[1;5;13;7;7;7~'      '\e[;;;;;;;;;;;;;;;;;u'  '\e[13;99u'
    '\eO'                   '\eOz'                   '\e[27;5'
    '\e]0;title without end' '\eP+q544e'             '\e_kitty without end'
    '\e[200~pasted \x01\t\x7f\e text\e[201~'         '\e[201~'    '\e[?1;2c'
    '\e[<0;0;0M'            '\e[<0;9999;9999M'       '\e[<35;99999999999;1M'
    '\e[<64;41;13M'         '\e[<65;-5;-5M'          '\e[<4294967296;1;1M'
    '\e[<35;1;1m'           '\e[<32;200;1M'          '\e[<0;41'
    '\e[M   '               '\e[M\xff\xff\xff'       '\e[M@!!'
    '\xc3'                  '\xe2\x82'               '\xf0\x9f\x98'
    '\x80\xbf\x80'          '\xc0\xaf'               '\xed\xa0\x80'
    '\xf8\x88\x80\x80\x80'  '\xfe\xff'               '\xef\xbf\xbf'
    '\e\x7f'                '\e[\e[A'                '\e[1;\e[B'
)

# A piece that leaves a CSI or SS3 sequence open (ESC [ or ESC O, then parameter and
# intermediate bytes only). Any byte from 0x20 to 0x7E after it would carry the sequence on
# and could finish it as a real key: ESC O M is keypad Enter, ESC O 6 M Ctrl-Shift keypad
# Enter (read as Ctrl-Enter), ESC [ 27 u Esc, ESC [ 27 ; 5 ; 13 ~ Ctrl-Enter, ESC [ < 0 ; 41 ;
# 13 m a left release. The filler after such a piece begins with another byte, which cuts the
# sequence; the strings and UTF-8 pieces left open can only end as dropped replies or text.
OPEN_SEQUENCE='\\e[[O][0-9:;<=>? !"#$%&()*+,./-]*$'

# Appends up to `n` random bytes to `stream`, without the ones that end or suspend the form
# (Ctrl-C, LF, CR, Ctrl-Z, ESC); `open` (1): the stream ends in an open sequence, which the
# first byte must not carry on. Drawn in this shell, never in a $( ) subshell, where bash
# seeds RANDOM afresh: the seed alone names the stream.
append_filler() {
    local n=$1 open=$2 b i hex
    for ((i = 0; i < n; i++)); do
        while :; do
            b=$((RANDOM % 256))
            case $b in 3 | 10 | 13 | 26 | 27) b=32 ;; esac
            ((i > 0 || open == 0 || b < 0x20 || b > 0x7e)) && break
        done
        printf -v hex '\\x%02x' "$b"
        stream+=$hex
    done
}

# The garbage stream of seed $1 into `stream` (printf %b escapes): 60 pieces, each followed
# by up to 7 random bytes, and two letters that finish whatever sequence the last piece left
# open (as discarded sequences: ESC O z, CSI z and the like name no key).
draw_stream() {
    local piece i open
    RANDOM=$1
    stream=""
    for ((i = 0; i < 60; i++)); do
        piece=${BROKEN[RANDOM % ${#BROKEN[@]}]}
        stream+=$piece
        open=0
        [[ $piece =~ $OPEN_SEQUENCE ]] && open=1
        append_filler $((RANDOM % 8)) "$open"
    done
    stream+=zz
}

# A seed names one stream: drawn twice, it is the same.
draw_stream 1
first=$stream
draw_stream 1
[ "$stream" = "$first" ] || fail "seed 1 drew two different garbage streams"

# No key in the stream can finish the form, however the stream is cut in transit (the
# premise check decodes it whole and cut at every byte before the round sends it): a piece
# cut by a stall longer than the sequence wait (a busy machine can hold tmux up that long)
# leaves printable bytes to be typed, or an ESC read as Esc, which ends the form before the
# final Esc with nothing written all the same. So every round ends with exit 1, nothing
# written, the terminal given back.
garbage_round() {
    local seed=$1 got
    draw_stream "$seed"
    FAIL_NOTE="garbage of seed $seed (TERMINAL_FAULT_SEEDS=$seed repeats it); its bytes:
$(printf '%b' "$stream" | od -An -v -tx1)"
    local premise
    premise=$(printf '%b' "$stream" | "$GARBAGE_KEYS") ||
        fail "garbage of seed $seed would end the form before the final Esc: $premise"
    start_run
    send_bytes "$stream"
    sleep 0.3
    if screen_now | grep -q "VARO Configuration Program"; then
        send_hex "1b"
    else
        early=$((early + 1))
    fi
    got=$(run_status)
    [ "$got" = 1 ] || fail "garbage of seed $seed: exit status $got, expected 1"
    expect_nothing_written
    expect_terminal_back
    FAIL_NOTE=""
}

SEEDS=${TERMINAL_FAULT_SEEDS:-1 2 3 4 5 6 7 8}
early=0
rounds=0
for seed in $SEEDS; do
    garbage_round "$seed"
    rounds=$((rounds + 1))
done
echo "garbage: $rounds rounds, each exit 1 with nothing written ($early ended before the final Esc)"

# ---------------------------------------------------------------------------------------------
# 2. The terminal taken away

# The pane killed under the program, with SIGHUP at its default action or ignored ($1
# "ignore"): the program must end and write nothing.
hangup_round() {
    local pid
    if [ "$1" = ignore ]; then start_run "trap '' HUP"; else start_run; fi
    type_vi
    pid=$(varocfg_pid)
    t kill-pane -t "$PANE"
    wait_gone "$pid"
    expect_nothing_written
}

hangup_round default
hangup_round ignore
echo "pane killed: the program ended with SIGHUP at its default and with SIGHUP ignored"

# SIGHUP while the pane stays: the terminal is given back and the program dies of it.
start_run
type_vi
kill -HUP "$(varocfg_pid)"
got=$(run_status)
[ "$got" = 129 ] || fail "SIGHUP: exit status $got, expected 129"
expect_terminal_back
expect_nothing_written
echo "SIGHUP with the pane kept: terminal given back, nothing written"

# ---------------------------------------------------------------------------------------------
# 3. Signals around the save

# What a save of the block with VI in the Editor field leaves in each file.
block_of "$SCRATCH/original.com" "$SCRATCH/block.vi"
printf 'VI      ' | dd of="$SCRATCH/block.vi" bs=1 seek=67 conv=notrunc status=none
cp "$SCRATCH/original.com" "$SCRATCH/saved.com"
dd if="$SCRATCH/block.vi" of="$SCRATCH/saved.com" bs=1 seek=50 conv=notrunc status=none

before_save=0
after_save=0
for ((round = 0; round < ROUNDS; round++)); do
    if ((round % 2 == 0)); then sig=TERM signalled=143; else sig=INT signalled=130; fi
    start_run
    type_vi
    pid=$(varocfg_pid)
    # The signal goes off from at once to 7 ms after Ctrl-Enter starts on its way; tmux
    # takes a few milliseconds to deliver the key, so the early ones come before it.
    delay=$(printf '0.%04d' $((round * 3)))
    (sleep "$delay"; kill -"$sig" "$pid" 2>/dev/null || true) &
    killer=$!
    send_hex "0a"
    wait "$killer"
    got=$(run_status)
    if cmp -s "$SCRATCH/VARO.COM" "$SCRATCH/original.com"; then
        [ ! -s "$SCRATCH/VARO.CFG" ] || fail "round $round: VARO.CFG written but VARO.COM not"
        [ "$got" = "$signalled" ] || fail "round $round: nothing saved but exit status $got"
        before_save=$((before_save + 1))
    else
        cmp -s "$SCRATCH/VARO.COM" "$SCRATCH/saved.com" ||
            fail "round $round: VARO.COM neither as before nor saved whole"
        cmp -s "$SCRATCH/VARO.CFG" "$SCRATCH/block.vi" ||
            fail "round $round: VARO.COM saved but VARO.CFG not whole"
        [ "$got" = 0 ] || [ "$got" = "$signalled" ] || fail "round $round: exit status $got"
        after_save=$((after_save + 1))
    fi
    expect_terminal_back
    wait_gone "$pid"
done
echo "signals around the save: $ROUNDS rounds, $before_save before it, $after_save after it, none half-way"
echo PASS
