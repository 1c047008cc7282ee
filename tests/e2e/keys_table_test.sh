# Every key of the key table as terminals send it, pressed in the running form through the
# real tty: {bytes} -> {what the form shows (current field, cursor place, field texts)} and
# then {exit status, what the files hold}. Each row is one run of varocfg in the same shell,
# started from the sample VARO.COM with no VARO.CFG; the keys are sent once the form is shown.
#
# A row: NAME PRE KEY POST EXPECT [END]
#   PRE, KEY, POST   keys in printf %b notation: PRE puts the form into the state the row
#                    needs, KEY is the key of the row, POST shows an effect that is not on the
#                    screen by itself (e.g. insert mode)
#   EXPECT           FIELD@POS TEXTS  the form as shown afterwards: the current field, the
#                                     cursor's offset from the field's start, the five field
#                                     texts without trailing blanks, separated by |. Then
#                                     Ctrl-Enter (LF) ends the run: status 0 and both files
#                                     hold those texts. END=esc ends it with Esc instead:
#                                     status 1, nothing written.
#                    exit=N [TEXTS]   the keys end the run with status N; with 0 both files
#                                     hold TEXTS, otherwise nothing is written
#                    stop FIELD@POS TEXTS  the program suspends (the shell is back); fg brings
#                                     the form back as given
# ERASE=^H before a row starts it with the tty's erase character ^H (otherwise ^?).
#
# Every run starts from a tty with the flags that raw mode must clear turned on, as far as the
# shell can still read its lines (IGNCR cannot be: tmux ends a line with CR): besides the usual
# ICRNL, IXON, ISIG, ICANON, IEXTEN and ECHO also ISTRIP, INLCR, IXOFF and ECHONL. A flag the
# program leaves on then shows in the rows of the keys it takes or changes.
source "$(dirname "$0")/e2e_lib.sh"

SAMPLE='EDIT|1|ATZ|+++ATH0|VARO'
FIELDS=("Editor" "COM Port" "Modem Init" "Modem Disconnect" "Environment Variable")
SHORT=("Editor" "COM" "Init" "Disc" "Env")
# Offset and width of each field in the settings block; the COM port is one byte, 3 or 2.
OFFSETS=(67 33 37 76 85)
WIDTHS=(8 1 30 9 4)

# The bytes of a %b string, readable: runs of printable ASCII quoted, ESC and control bytes
# by name, the rest in hex; then the hex of all of them.
readable() {
    local hex out="" text="" b
    hex=$(printf '%b' "$1" | od -An -v -tx1 | tr -s ' \n' ' ')
    for b in $hex; do
        case $b in
            2[0-9a-f] | [3-6][0-9a-f] | 7[0-9a-e])
                text+=$(printf '%b' "\\x$b")
                continue
                ;;
        esac
        [ -z "$text" ] || out+=" \"$text\""
        text=""
        case $b in
            1b) out+=" ESC" ;;
            7f) out+=" DEL" ;;
            0[0-9a-f] | 1[0-9a-f]) out+=" ^$(printf '%b' "\\x$(printf '%x' $((0x$b + 64)))")" ;;
            *) out+=" \\x$b" ;;
        esac
    done
    [ -z "$text" ] || out+=" \"$text\""
    hex=${hex# }
    printf '%s  (%s)' "${out# }" "${hex% }"
}

press() {
    [ -n "$1" ] || return 0
    send_hex "$(printf '%b' "$1" | od -An -v -tx1)"
}

# The form as shown: FIELD@POS TEXTS (see above). The current field is the one the cursor
# stands in.
form_state() {
    local plain cx cy i line n text col current="?" texts=""
    plain=$(screen_now)
    read -r cx cy < <(t display-message -p -t "$PANE" '#{cursor_x} #{cursor_y}')
    for i in "${!FIELDS[@]}"; do
        line=$(grep -n -F -m1 "${FIELDS[i]}: <" <<<"$plain") || return 1
        n=${line%%:*}
        line=${line#*:}
        text=${line#*<}
        text=${text%>*}
        text=${text%"${text##*[! ]}"}
        col=${line%%<*}
        col=$((${#col} + 1))
        texts+="|$text"
        if [ "$cy" = $((n - 1)) ] && ((cx >= col && cx < col + WIDTHS[i])); then
            current="${SHORT[i]}@$((cx - col))"
        fi
    done
    printf '%s %s' "$current" "${texts#|}"
}

# The five field texts of a 89-byte block, as form_state gives them.
block_state() {
    local i texts="" text
    for i in "${!FIELDS[@]}"; do
        if [ "${OFFSETS[i]}" = 33 ]; then
            case $(od -An -tu1 -j 33 -N 1 "$1" | tr -d ' ') in
                3) text=1 ;;
                2) text=2 ;;
                *) text='?' ;;
            esac
        else
            text=$(dd if="$1" bs=1 skip="${OFFSETS[i]}" count="${WIDTHS[i]}" status=none |
                iconv -f CP437 -t UTF-8)
            text=${text%"${text##*[! ]}"}
        fi
        texts+="|$text"
    done
    printf '%s' "${texts#|}"
}

# Every failure names the row and its bytes.
ROW=""
eval "lib_$(declare -f fail)"
fail() {
    # shellcheck disable=SC2016
    lib_fail "${ROW:+row '$ROW': }$*"
}
row_fail() {
    fail "$@"
}

wait_for_state() {
    local want=$1 got="" i
    for ((i = 0; i < DEADLINE_S * 20; i++)); do
        got=$(form_state) || got="(no form)"
        [ "$got" = "$want" ] && return 0
        sleep 0.05
    done
    row_fail "the form shows '$got', expected '$want'"
}

# After the run: status $1; with 0 both files hold the texts $2, otherwise nothing is written.
expect_files() {
    local status=$1 texts=${2:-}
    expect_exit "$status" || return 1
    if [ "$status" != 0 ]; then
        expect_file VARO.COM "$SCRATCH/original.com"
        [ ! -s "$SCRATCH/VARO.CFG" ] || row_fail "VARO.CFG written"
        return 0
    fi
    block_of "$SCRATCH/VARO.COM" "$SCRATCH/saved.block"
    cmp -s "$SCRATCH/saved.block" "$SCRATCH/VARO.CFG" ||
        row_fail "VARO.CFG does not hold the block of VARO.COM"
    local got
    got=$(block_state "$SCRATCH/saved.block")
    [ "$got" = "$texts" ] || row_fail "the files hold '$got', expected '$texts'"
    # Outside the block VARO.COM is untouched.
    if ! cmp -s <(head -c 50 "$SCRATCH/VARO.COM") <(head -c 50 "$SCRATCH/original.com") ||
        ! cmp -s <(tail -c +140 "$SCRATCH/VARO.COM") <(tail -c +140 "$SCRATCH/original.com"); then
        row_fail "VARO.COM changed outside the block"
    fi
}

row() {
    local name=$1 pre=$2 key=$3 post=$4 expect=$5 end=${6:-}
    ROW="$name: $(readable "$key")${pre:+ after $(readable "$pre")}${post:+, then $(readable "$post")}"
    cp "$SCRATCH/original.com" "$SCRATCH/VARO.COM"
    rm -f "$SCRATCH/VARO.CFG" "$SCRATCH/before.stty" "$SCRATCH/after.stty"
    t send-keys -R -t "$PANE"
    t send-keys -t "$PANE" -l "stty erase '${ERASE:-^?}' istrip inlcr ixoff echonl" && t send-keys -t "$PANE" Enter
    wait_for_text '^\$ ?$' "the prompt after stty"
    run_varocfg
    wait_for_current_field "Editor"
    press "$pre"
    press "$key"
    press "$post"
    case $expect in
        exit=*)
            local rest=${expect#exit=}
            expect_files "${rest%% *}" "${rest#* }"
            ;;
        stop\ *)
            # The shell sees the program stopped by SIGTSTP (128 + 20) and goes on with the
            # line; the terminal modes are given back meanwhile.
            wait_for_text '^EXIT=148' "the shell's note of the stop"
            [ "$(t display-message -p -t "$PANE" '#{alternate_on}')" = 0 ] ||
                row_fail "the screen is not given back while suspended"
            wait_for_text '^\$ ?$' "the prompt while suspended"
            cmp -s "$SCRATCH/before.stty" "$SCRATCH/after.stty" ||
                row_fail "terminal modes not given back while suspended"
            t send-keys -t "$PANE" -l "fg" && t send-keys -t "$PANE" Enter
            wait_for_state "${expect#stop }"
            press '\n'
            wait_for_text '^\$ ?$' "the prompt after fg"
            rm -f "$SCRATCH/after.stty"
            t send-keys -t "$PANE" -l 'echo "EXIT=$?"; stty -g >after.stty'
            t send-keys -t "$PANE" Enter
            local i
            for ((i = 0; i < DEADLINE_S * 20; i++)); do
                [ "$(screen_now | grep -c '^EXIT=')" -lt 2 ] || break
                sleep 0.05
            done
            expect_files 0 "${expect##* }"
            ;;
        *)
            wait_for_state "$expect"
            if [ "$end" = esc ]; then
                press '\e'
                expect_files 1
            else
                press '\n'
                expect_files 0 "${expect#* }"
            fi
            ;;
    esac
    ROWS_DONE=$((ROWS_DONE + 1))
}

ROWS_DONE=0
start_shell
# name                           pre               key             post  expect
row "Enter"                      ''                '\r'            ''    "COM@0 $SAMPLE"
row "Enter on the last field"    '\e[1;5F'         '\r'            ''    "exit=0 $SAMPLE"
row "Ctrl-Enter as LF"           'VI'              '\n'            ''    "exit=0 VI|1|ATZ|+++ATH0|VARO"
row "Ctrl-Enter as CSI u"        'VI'              '\e[13;5u'      ''    "exit=0 VI|1|ATZ|+++ATH0|VARO"
row "Ctrl-Enter modifyOtherKeys" 'VI'              '\e[27;5;13~'   ''    "exit=0 VI|1|ATZ|+++ATH0|VARO"
row "Backspace (erase ^?)"       'AB CD'           '\x7f'          ''    "Editor@4 AB C|1|ATZ|+++ATH0|VARO"
row "Ctrl-Backspace (erase ^?)"  'AB CD'           '\x08'          ''    "Editor@2 AB|1|ATZ|+++ATH0|VARO"
ERASE=^H \
row "Backspace (erase ^H)"       'AB CD'           '\x08'          ''    "Editor@4 AB C|1|ATZ|+++ATH0|VARO"
ERASE=^H \
row "Ctrl-Backspace (erase ^H)"  'AB CD'           '\x7f'          ''    "Editor@2 AB|1|ATZ|+++ATH0|VARO"
row "Up (CSI)"                   '\t\t'            '\e[A'          ''    "COM@0 $SAMPLE"
row "Up (SS3)"                   '\t\t'            '\eOA'          ''    "COM@0 $SAMPLE"
row "Down (CSI)"                 '\t\t'            '\e[B'          ''    "Disc@0 $SAMPLE"
row "Down (SS3)"                 '\t\t'            '\eOB'          ''    "Disc@0 $SAMPLE"
row "Left (CSI)"                 ''                '\e[D'          ''    "Editor@3 $SAMPLE"
row "Left (SS3)"                 ''                '\eOD'          ''    "Editor@3 $SAMPLE"
row "Right (CSI)"                ''                '\e[C'          ''    "Editor@5 $SAMPLE"
row "Right (SS3)"                ''                '\eOC'          ''    "Editor@5 $SAMPLE"
row "Home (CSI)"                 ''                '\e[H'          ''    "Editor@0 $SAMPLE"
row "Home (SS3)"                 ''                '\eOH'          ''    "Editor@0 $SAMPLE"
row "Home (CSI 1~)"              ''                '\e[1~'         ''    "Editor@0 $SAMPLE"
row "End (CSI)"                  '\e[D\e[D'        '\e[F'          ''    "Editor@4 $SAMPLE"
row "End (SS3)"                  '\e[D\e[D'        '\eOF'          ''    "Editor@4 $SAMPLE"
row "End (CSI 4~)"               '\e[D\e[D'        '\e[4~'         ''    "Editor@4 $SAMPLE"
row "Tab"                        ''                '\t'            ''    "COM@0 $SAMPLE"
row "Shift-Tab (CSI Z)"          ''                '\e[Z'          ''    "Env@3 $SAMPLE"
row "Shift-Tab (ESC Tab)"        ''                '\e\t'          ''    "Env@3 $SAMPLE"
row "Ins"                        '\e[H'            '\e[2~'         'X'   "Editor@1 XEDIT|1|ATZ|+++ATH0|VARO"
row "Del"                        '\e[H'            '\e[3~'         ''    "Editor@0 DIT|1|ATZ|+++ATH0|VARO"
row "Ctrl-Left"                  'AB CD'           '\e[1;5D'       ''    "Editor@3 AB CD|1|ATZ|+++ATH0|VARO"
row "Ctrl-Right"                 'AB CD\e[H'       '\e[1;5C'       ''    "Editor@3 AB CD|1|ATZ|+++ATH0|VARO"
row "Ctrl-Home"                  '\t\t'            '\e[1;5H'       ''    "Editor@0 $SAMPLE"
row "Ctrl-End"                   ''                '\e[1;5F'       ''    "Env@3 $SAMPLE"
row "Ctrl-T"                     'AB CD\e[H'       '\x14'          ''    "Editor@0 CD|1|ATZ|+++ATH0|VARO"
row "Ctrl-U"                     'AB CD\e[D\e[D'   '\x15'          ''    "Editor@3 AB|1|ATZ|+++ATH0|VARO"
row "Ctrl-Y"                     'AB CD\e[D\e[D'   '\x19'          ''    "Editor@3 AB||||" esc
row "Ctrl-R"                     'AB CD'           '\x12'          ''    "Editor@5 $SAMPLE"
row "Esc"                        'VI'              '\e'            ''    "exit=1"
row "a character"                ''                'V'             ''    "Editor@1 V|1|ATZ|+++ATH0|VARO"
row "a character outside ASCII"  '\t\t'            '\303\251'      'X'   "Init@1 EDIT|1|X|+++ATH0|VARO"
row "Ctrl-C"                     'VI'              '\x03'          ''    "exit=130"
row "Ctrl-Z, then fg"            'VI'              '\x1a'          ''    "stop Editor@2 VI|1|ATZ|+++ATH0|VARO"
row "Ctrl-\\"                     ''                '\x1c'          ''    "Editor@0 |1|ATZ|+++ATH0|VARO"
row "Ctrl-S"                     ''                '\x13'          ''    "Editor@0 |1|ATZ|+++ATH0|VARO"
row "Ctrl-Q"                     ''                '\x11'          ''    "Editor@0 |1|ATZ|+++ATH0|VARO"
row "Ctrl-V"                     ''                '\x16'          ''    "Editor@0 |1|ATZ|+++ATH0|VARO"
row "Ctrl-O"                     ''                '\x0f'          ''    "Editor@0 |1|ATZ|+++ATH0|VARO"
echo "PASS ($ROWS_DONE rows)"
