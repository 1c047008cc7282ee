# Helpers for the end-to-end tests: the real varocfg in a tmux pane of 80x25, driven with raw
# bytes (send-keys -H) and looked at with capture-pane. Each test script sources this file
# with the varocfg binary and the sample generator as its two arguments.
#
# Every tmux command runs on a socket of our own with no configuration file, so neither a
# user's tmux server nor a ~/.tmux.conf is touched. Waits poll the pane with a deadline; no
# check depends on how fast anything runs.

set -eu

VAROCFG=$1
MAKE_SAMPLE=$2
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SKIP=77
DEADLINE_S=${E2E_DEADLINE_S:-20}

# require_tool TOOL PACKAGE: without TOOL the test fails, naming it; it is skipped (77) only
# when the run chose so with VAROCFG_SKIP (names separated by commas or spaces).
require_tool() {
    if command -v "$1" >/dev/null; then
        return 0
    fi
    case " $(printf '%s' "${VAROCFG_SKIP:-}" | tr ',' ' ') " in
    *" $1 "*)
        echo "SKIP: $1 is not installed and VAROCFG_SKIP names it"
        exit $SKIP
        ;;
    esac
    echo "FAIL: $1 is not installed (Debian package $2); VAROCFG_SKIP=$1 skips this test"
    exit 1
}

require_tool tmux tmux

SOCKET="varocfg-e2e-$$"
SCRATCH=$(mktemp -d /tmp/varocfg-e2e.XXXXXX)
PANE="e2e:0.0"
# The pane's terminal modes, as tmux shows them: alternate screen, the four mouse modes,
# application cursor keys and keypad, cursor shown, line wrap.
MODES_FORMAT='#{alternate_on} #{mouse_any_flag} #{mouse_button_flag} #{mouse_standard_flag} #{mouse_sgr_flag} #{keypad_cursor_flag} #{keypad_flag} #{cursor_flag} #{wrap_flag}'

t() {
    tmux -L "$SOCKET" -f /dev/null "$@"
}

cleanup() {
    t kill-server 2>/dev/null || true
    rm -rf "$SCRATCH"
}
trap cleanup EXIT

# FAIL_NOTE, when set, is printed with a failure: what a randomised round needs to repeat it.
FAIL_NOTE=""
fail() {
    echo "FAIL: $*"
    [ -z "$FAIL_NOTE" ] || echo "$FAIL_NOTE"
    echo "--- pane ---"
    t capture-pane -p -t "$PANE" 2>/dev/null || true
    exit 1
}

# A shell in a fresh 80x25 pane, in the scratch directory holding a sample VARO.COM.
start_shell() {
    "$MAKE_SAMPLE" "$SCRATCH/VARO.COM"
    cp "$SCRATCH/VARO.COM" "$SCRATCH/original.com"
    t new-session -d -s e2e -x 80 -y 25 -c "$SCRATCH" \
        "env -i PATH=/usr/bin:/bin HOME=$SCRATCH TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' sh"
    t set-option -t e2e status off
    wait_for_text '^\$' "the shell prompt"
}

screen_now() {
    t capture-pane -p -t "$PANE"
}

# Waits until the pane's text matches the extended regular expression $1 (named $2).
wait_for_text() {
    local pattern=$1 what=$2 i
    for ((i = 0; i < DEADLINE_S * 20; i++)); do
        if screen_now | grep -Eq -- "$pattern"; then
            return 0
        fi
        sleep 0.05
    done
    fail "no $what on the screen"
}

# Runs varocfg with the given arguments in the shell, noting the terminal modes before and
# after and the exit status; waits until the form is shown.
run_varocfg() {
    t send-keys -t "$PANE" -l \
        "stty -g >before.stty; $VAROCFG $*; echo \"EXIT=\$?\"; stty -g >after.stty"
    t send-keys -t "$PANE" Enter
    local i
    for ((i = 0; i < DEADLINE_S * 20; i++)); do
        if screen_now | grep -q "VARO Configuration Program"; then
            return 0
        fi
        if screen_now | grep -q "no console to wait for"; then
            fail "the program runs without its terminal console"
        fi
        sleep 0.05
    done
    fail "the form never appeared"
}

# Waits until the field labelled $1 is the current one (drawn in bright yellow, SGR 93; its
# cell under the cursor may be drawn as the cursor, underlined or reversed, first).
wait_for_current_field() {
    local i
    for ((i = 0; i < DEADLINE_S * 20; i++)); do
        if t capture-pane -p -e -t "$PANE" | sed 's/\x1b\[[47]m//g' | grep -Fq "$1: <"$'\e'"[93m"; then
            return 0
        fi
        sleep 0.05
    done
    fail "the $1 field never became current"
}

# Sends raw bytes given in hex, e.g. "56 49" for VI.
send_hex() {
    # shellcheck disable=SC2086
    t send-keys -t "$PANE" -H $1
}

# An SGR mouse press and release of button $1 (0 left, 2 right) at 1-based column $2, row $3.
mouse_click() {
    local report
    for report in "M" "m"; do
        send_hex "$(printf '\033[<%d;%d;%d%s' "$1" "$2" "$3" "$report" | od -An -tx1)"
    done
}

# Waits for the program to end and checks its exit status and that the shell's screen is
# back with every terminal mode the program turned on turned off again.
expect_exit() {
    local status=$1
    wait_for_text "^EXIT=[0-9]+" "exit status"
    local got
    got=$(screen_now | sed -n 's/^EXIT=\([0-9]*\).*/\1/p' | tail -1)
    [ "$got" = "$status" ] || fail "exit status $got, expected $status"
    wait_for_text '^\$ ?$' "prompt after the run"
    [ -s "$SCRATCH/after.stty" ] || fail "no terminal modes after the run"
    cmp -s "$SCRATCH/before.stty" "$SCRATCH/after.stty" || fail "terminal modes not given back"
    screen_now | grep -q "VARO Configuration Program" && fail "the form is still on the screen"
    screen_now | grep -q "stty -g >before.stty" || fail "the shell's screen is not back"
    local modes
    modes=$(t display-message -p -t "$PANE" "$MODES_FORMAT")
    [ "$modes" = "0 0 0 0 0 0 0 1 1" ] || fail "pane modes after the run: $modes"
}

# Compares the pane, text and colours, with a golden file; E2E_UPDATE_GOLDEN=1 writes it.
expect_screen_golden() {
    local golden="$E2E_DIR/golden/$1"
    local actual
    actual=$(t capture-pane -p -e -t "$PANE")
    if [ "${E2E_UPDATE_GOLDEN:-}" = 1 ]; then
        printf '%s\n' "$actual" >"$golden"
        return 0
    fi
    [ -f "$golden" ] || fail "no golden file $golden (E2E_UPDATE_GOLDEN=1 makes it)"
    if ! diff <(printf '%s\n' "$actual") "$golden" >"$SCRATCH/screen.diff"; then
        cat -v "$SCRATCH/screen.diff"
        fail "the screen differs from $golden"
    fi
}

# Checks that file $1 of the scratch directory holds exactly the bytes of file $2.
expect_file() {
    cmp "$SCRATCH/$1" "$2" || fail "$1 differs from $2"
}

# The sample VARO.COM with bytes written at a block offset: patched_com OUT OFFSET TEXT.
patched_com() {
    cp "$SCRATCH/original.com" "$1"
    printf '%b' "$3" | dd of="$1" bs=1 seek=$((50 + $2)) conv=notrunc status=none
}

# The 89-byte block of a VARO.COM image: block_of IN OUT.
block_of() {
    dd if="$1" of="$2" bs=1 skip=50 count=89 status=none
}
