// The terminal console: the emulated PC on the controlling terminal. This file holds the
// console record and the input pump; the other parts have units of their own:
//   term_state     the owner of the terminal's state: its phases, the signal handlers and
//                  the order of every end;
//   term_queries   the terminal's questions: their rows, records and decisions, and the
//                  recogniser of their replies;
//   term_setup     the mechanics of taking the terminal and giving it back;
//   term_output    output that never blocks, and the one wait;
//   term_signals   the dispositions, put in place from the table of signals;
//   held_stderr    standard error held in memory while the screen is taken;
//   term_io        the signal-safe bounded write, the clock and the console's time record.
// The units stand on each other in that order, bottom last, with no circle: term_state on
// setup, output, signals, held_stderr, queries and io; the console on all of them. The
// terminal's one clock and wait are tty.time, set at start (a test's own in a test).
//
// Life of a run:
//   start        on the first display service: opens /dev/tty (non-blocking), looks the
//                terminal up once, holds standard error, puts the tty in raw mode (type-ahead
//                kept), installs the signal handlers and sends the set-up bytes;
//   present      before every wait: the renderer's diff of the screen, queued;
//   wait_input   the one wait, on the tty, the signal pipe and held standard error, until
//                input or the deadline; bytes go through the key decoder into the keyboard
//                queue and the mouse driver; a timeout is used only while a sequence is
//                unfinished (the lone-ESC wait), so an idle form costs no wake-ups at all;
//   give-back    on every way out: the prepared bytes, a drain of late terminal replies,
//                the saved termios, then what standard error held. At a save the program's
//                last flush runs between the give-back's query and the drain
//                (give_back_during), while the terminal answers.
//
// Ways out and their exit statuses:
//   normal end or DOS end-of-program   the program's status; the give-back waits up to a
//                                      few seconds for a terminal slow to take it;
//   Ctrl-C (the byte 0x03)             130, as a DOS break: nothing saved;
//   end of file or EIO on the tty      1, at once: the terminal is gone;
//   a signal whose default action ends the process: the terminal is given back in the
//                handler and the signal raised again with its default action, so the parent
//                sees the signal (a shell reports 128 + its number: SIGHUP 129, SIGINT 130,
//                SIGTERM 143). Ctrl-C and the signals do not wait for a terminal that reads
//                nothing.
// Ctrl-Z (0x1A) and SIGTSTP give the terminal back and stop; on SIGCONT the terminal is
// taken again and repainted in full (also when the stop was discarded), but only in the
// foreground: in the background (started with &, or sent on with bg) it is the shell's.
#include "terminal/terminal_console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/descriptors.h"
#include "platform/outside_text.h"
#include "terminal/held_stderr.h"
#include "terminal/key_decoder.h"
#include "terminal/term_io.h"
#include "terminal/term_output.h"
#include "terminal/term_profile.h"
#include "terminal/term_queries.h"
#include "terminal/term_renderer.h"
#include "terminal/term_setup.h"
#include "terminal/term_signals.h"
#include "terminal/term_state.h"

namespace {

constexpr int EXIT_BREAK     = 130;
constexpr int EXIT_HANGUP    = 1;
constexpr int EXIT_NO_TTY    = 1;
constexpr int SCREEN_ROWS    = 25;
constexpr int SCREEN_COLUMNS = 80;

// The parts only the main path uses.
struct Session {
    TermProfile profile;
    Renderer renderer;
    KeyDecoder decoder;
    std::string input;  // bytes read and not yet decoded
    // Bytes typed ahead, still to be read: the terminal's ordinary mode translated them as
    // they arrived, so each CR (Enter) among them is now an LF.
    size_t typed_ahead    = 0;
    bool typed_ahead_crlf = false;
    int64_t last_byte_ms  = 0;
    int mouse_col         = -1;  // where the terminal's pointer was last reported
    int mouse_row         = -1;
    int move_cols         = 0;  // the pointer's motion in the reports decoded so far
    int move_rows         = 0;
    bool released         = false;  // a button release among them
    bool presented        = false;  // `view` holds the screen last presented
    ScreenView view{};
    ReplyScan replies;  // the look-ahead for the fence's reply, across reads
};

Session the_session;
Session* session = nullptr;

int64_t now_ms() {
    return tty.time.clock_ms();
}

// ---------------------------------------------------------------------------------------------
// Ending the run

// Gives everything back and closes what start opened; safe to call more than once.
// `wait_ms`: how long the give-back waits for a terminal that takes nothing.
void finish(int wait_ms) {
    if (session == nullptr) {
        return;
    }
    term_state_finish(wait_ms);
}

[[noreturn]] void end_run(int status, int wait_ms) {
    finish(wait_ms);
    std::exit(status);
}

[[noreturn]] void terminal_gone() {
    end_run(EXIT_HANGUP, 0);
}

void at_exit() {
    finish(GIVE_BACK_WAIT_MS);
}

[[noreturn]] void on_terminate() {
    finish(0);
    std::abort();
}

void learn_size(Renderer& r) {
    winsize ws{};
    int rows = SCREEN_ROWS;
    int cols = SCREEN_COLUMNS;
    if (ioctl(tty.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    render_resize(r, rows, cols);
}

// Signals noted by handlers: a new size or a repaint after a stop. Taking them costs no
// system call; the self-pipe that woke the wait is emptied only when the wait saw it.
void handle_signal_flags() {
    if (!term_state_resume()) {
        terminal_gone();  // in the background for good
    }
    unsigned requests = term_state_take_requests();
    bool resize       = (requests & REQUEST_RESIZE) != 0;
    bool again        = (requests & REQUEST_REPAINT) != 0;
    if (resize) {
        learn_size(session->renderer);
    }
    if ((resize || again) && term_state_taken()) {
        output_repaint();
    }
}

// ---------------------------------------------------------------------------------------------
// Input

// A mouse report. Which buttons are down comes from press and release reports alone: some
// terminals send stale button bits with motion. The pointer's motion is gathered over what
// one read brought and applied after it (mouse_moved), so that a release read with it is
// not lost behind an arrow.
void mouse_input(const MouseReport& m) {
    Session& s = *session;
    if (s.mouse_col < 0) {
        // Before the first report the pointer is taken to be on the cell that shows the
        // emulated centre (row 12, column 40), so that a first report far from it moves the
        // pointer as a jump there would.
        const Renderer& r = s.renderer;
        s.mouse_col       = std::max(0, (r.term_cols - SCREEN_COLUMNS) / 2) + SCREEN_COLUMNS / 2;
        s.mouse_row       = std::max(0, (r.term_rows - SCREEN_ROWS) / 2) + SCREEN_ROWS / 2;
    }
    s.move_cols += m.col - s.mouse_col;
    s.move_rows += m.row - s.mouse_row;
    s.mouse_col = m.col;
    s.mouse_row = m.row;
    switch (m.action) {
        case MouseReport::Press:
            pc_mouse_button(m.button, true);
            break;
        case MouseReport::Release:
            pc_mouse_button(m.button, false);
            s.released = true;
            break;
        case MouseReport::ReleaseAll:
            for (int b = 0; b < 3; b++) {
                pc_mouse_button(b, false);
            }
            s.released = true;
            break;
        case MouseReport::Motion:
            break;
    }
}

// After the reports of one read: the pointer moved by their motion, unless a button was
// released among them. The key wait looks at the releases before the position, but only on
// its next pass, once the position has answered; a motion applied with the release would
// give an arrow first, and the next key wait would forget the release. (mlterm sends no
// motion, and a click carries its new position in both its press and its release.)
void mouse_moved() {
    Session& s = *session;
    if (!s.released && (s.move_cols != 0 || s.move_rows != 0)) {
        pc_mouse_move(s.move_cols * 8, s.move_rows * 8);
    }
    s.move_cols = 0;
    s.move_rows = 0;
    s.released  = false;
}

// The screen drawn again at once where it is shown: a change of the profile's cursor reaches
// the terminal without waiting for the next key.
void cursor_changed() {
    if (session->presented && term_state_taken()) {
        output_frame(session->view);
    }
}

// The fence's reply was decoded, after every reply the terminal sent before it: the questions
// still unanswered stay so. Where the cursor colour question went out and was not answered,
// the terminal draws its cursor in a colour that cannot be known or set (its default
// foreground, say, which a field may have as its background): the cursor is drawn into its
// cell from now on.
void queries_settled() {
    if (term_queries_settled_unanswered(TermQuery::CursorColor) &&
        !session->profile.caps.cursor_drawn) {
        session->profile.caps.cursor_drawn = true;
        cursor_changed();
    }
}

// A reply to one of the terminal's questions, made of `bytes`: recorded, and what its answer
// changes done.
void reply_read(const KeyInput& in, const uint8_t* bytes) {
    Session& s = *session;
    bool first = term_queries_answered(in.reply, now_ms());
    switch (in.reply) {
        case TermQuery::Kitty:
            if (first) {
                output_send(TERM_KITTY_PUSH);
            }
            break;
        case TermQuery::CursorStyle:
            term_profile_cursor_style(s.profile, in.key);
            setup_strings(s.profile);
            cursor_changed();  // the shape, where the entry had none
            break;
        case TermQuery::BlinkMode:
            term_profile_cursor_blink(s.profile, in.key);
            setup_strings(s.profile);
            break;
        case TermQuery::CursorColor:
            // Only the first answer counts: a later one may report the colour the renderer
            // gave the cursor.
            if (first &&
                term_profile_cursor_color(
                    s.profile, reinterpret_cast<const char*>(bytes + in.text_at), in.text_len)) {
                setup_strings(s.profile);
                cursor_changed();  // the cursor's colour, at once
            }
            break;
        case TermQuery::Multiplexer: {
            bool mouse = s.profile.mouse;
            term_profile_multiplexer(s.profile, in.key);
            if (s.profile.mouse != mouse) {
                setup_strings(s.profile);
                output_send(s.profile.mouse ? TERM_MOUSE_ON : TERM_MOUSE_OFF);
            }
            break;
        }
        case TermQuery::Attributes:
            queries_settled();
            break;
    }
}

// One decoded input, made of `bytes`; true when it reached the machine.
bool handle_input(const KeyInput& in, const uint8_t* bytes) {
    switch (in.kind) {
        case KeyInput::Key:
            pc_key_push(in.key);
            return true;
        case KeyInput::Repaint:
            output_repaint();
            pc_key_push(in.key);
            return true;
        case KeyInput::Break:
            end_run(EXIT_BREAK, 0);
        case KeyInput::Suspend:
            term_state_suspend_job();
            term_signals_clear_wake();
            handle_signal_flags();
            return false;
        case KeyInput::Mouse:
            mouse_input(in.mouse);
            return true;
        case KeyInput::Reply:
            reply_read(in, bytes);
            return false;
    }
    return false;
}

// What the decoder made of some bytes, in the trace.
void trace_decoded(const DecodeResult& r) {
    static const char* const kinds[]   = {"key", "repaint", "break", "suspend", "mouse"};
    static const char* const actions[] = {"press", "release", "motion", "release all"};
    char line[96];
    if (r.status == DecodeStatus::Discard) {
        std::snprintf(line, sizeof line, "  dropped %zu bytes", r.consumed);
    } else if (r.input.kind == KeyInput::Mouse) {
        const MouseReport& m = r.input.mouse;
        std::snprintf(line, sizeof line, "  mouse %s %d at column %d row %d", actions[m.action],
                      m.button, m.col, m.row);
    } else {
        const char* kind = r.input.kind == KeyInput::Reply ? term_query_row(r.input.reply).name
                                                           : kinds[r.input.kind];
        std::snprintf(line, sizeof line, "  %s %04X (%zu bytes)", kind, r.input.key, r.consumed);
    }
    term_trace_text(line);
}

// Decodes what is buffered; returns true when something reached the machine, and sets
// `wait_ms` to how long an unfinished sequence may still wait (-1: none).
bool decode_buffered(int& wait_ms) {
    Session& s  = *session;
    bool got    = false;
    wait_ms     = -1;
    size_t used = 0;
    while (used < s.input.size()) {
        int64_t now    = now_ms();
        int64_t quiet  = now - s.last_byte_ms;
        auto* bytes    = reinterpret_cast<const uint8_t*>(s.input.data()) + used;
        int hold       = term_queries_hold_ms(term_queries_snapshot(), now);
        DecodeResult r = key_decode(s.decoder, bytes, s.input.size() - used, quiet, hold);
        if (r.status == DecodeStatus::Partial) {
            wait_ms = static_cast<int>(std::max<int64_t>(r.wait_ms - quiet, 0));
            // Held for a reply: looked at again once the hold ends by itself.
            int hold_left = term_queries_hold_left_ms(term_queries_snapshot(), now);
            if (hold > 0 && hold_left >= 0) {
                wait_ms = std::min(wait_ms, hold_left);
            }
            break;
        }
        if (r.status == DecodeStatus::Nothing) {
            break;
        }
        used += r.consumed;
        if (term_trace_on()) {
            trace_decoded(r);
        }
        if (r.status == DecodeStatus::Input) {
            got = handle_input(r.input, bytes) || got;
        }
    }
    s.input.erase(0, used);
    mouse_moved();
    return got;
}

// Reads what the terminal has; ends the run when it is gone.
void read_tty() {
    char buf[4096];
    ssize_t n = read(tty.fd, buf, sizeof buf);
    if (n > 0) {
        // Enter typed ahead must not arrive as Ctrl-Enter, which would finish the form
        // before it was seen; a Ctrl-J typed ahead becomes Enter, the harmless reading.
        size_t ahead = std::min(session->typed_ahead, static_cast<size_t>(n));
        if (session->typed_ahead_crlf) {
            std::replace(buf, buf + ahead, '\n', '\r');
        }
        session->typed_ahead -= ahead;
        term_trace_bytes("in", buf, static_cast<size_t>(n));
        int64_t now = now_ms();
        key_decoder_input_gap(session->decoder, now - session->last_byte_ms,
                              term_queries_hold_ms(term_queries_snapshot(), now));
        session->input.append(buf, static_cast<size_t>(n));
        session->last_byte_ms = now;
        // The set-up's fence reply settles the queries as soon as it is read, before the keys
        // in front of it are handled: an end or a stop among them does not wait for it.
        term_queries_arrived(session->replies, reinterpret_cast<const uint8_t*>(buf),
                             static_cast<size_t>(n), now);
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    end_run(EXIT_HANGUP, 0);  // end of file or EIO: hung up
}

// What the one wait watches beside the terminal, from the units that own each descriptor.
WaitSources wait_sources() {
    WaitSources w;
    w.wake     = term_signals_wake_fd();
    w.watch[0] = WaitWatch{stderr_held_fd(), stderr_drain};
    w.watch[1] = WaitWatch{term_signals_reserved_fd(), term_signals_read_reserved};
    w.may_draw = term_state_taken;
    return w;
}

// ---------------------------------------------------------------------------------------------
// The console record

[[noreturn]] void no_terminal(const std::string& what) {
    std::fprintf(stderr, "varocfg: %s\n", what.c_str());
    std::exit(EXIT_NO_TTY);
}

void start_on(int fd, const termios& saved, const TermTime& time, ProfileStatus status,
              const std::string& term_shown, int short_of);

void console_start(void*) {
    int fd         = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    int open_error = fd < 0 ? errno : 0;
    if (descriptor_shortage(open_error)) {
        no_terminal("/dev/tty was not opened to show the form: " +
                    descriptor_shortage_text(open_error));
    }
    if (fd < 0) {
        no_terminal(std::string("no terminal to show the form on (/dev/tty: ") +
                    std::strerror(open_error) + ")");
    }

    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        no_terminal("/dev/tty is not a terminal");
    }
    // Started in the background, the program must not take the shell's terminal: it stops
    // its job until the shell brings it to the foreground.
    if (!term_state_wait_foreground(fd)) {
        close(fd);
        no_terminal(
            "the terminal belongs to another job, and nothing can bring this one, "
            "started in the background, to the foreground");
    }
    session    = &the_session;
    Session& s = *session;

    const char* term       = std::getenv("TERM");
    std::string term_shown = outside_text_shown(term != nullptr ? term : "");
    bool utf8 =
        term_locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    const char* trace = std::getenv("VAROCFG_TRACE");
    if (trace != nullptr && *trace != '\0' && !term_trace_open(trace, fd)) {
        // Before the screen is taken, so the line is seen at once; the run goes on.
        std::fprintf(stderr, "varocfg: no trace written: %s: %s\n",
                     outside_text_shown(trace).c_str(), std::strerror(errno));
    }
    // The terminfo lookup gives no errno: a probe just before it tells a lookup that could
    // open no file from an entry that is not there.
    int short_of           = descriptor_probe();
    ProfileStatus status   = term_profile_load(term, fd, utf8, std::getenv("NO_COLOR"), s.profile);
    const char* sty        = std::getenv("STY");
    const char* tmux       = std::getenv("TMUX");
    s.profile.cursor_query = s.profile.cursor_query && term_queries_harmless(term, sty, tmux);
    s.profile.mouse        = !term_under_screen(term, sty, tmux);
    s.profile.multiplexer_query = term_may_be_screen(term, sty);
    if (status == ProfileStatus::Unusable) {
        close(fd);
        no_terminal("the terminal (TERM=" + term_shown + ") cannot show the form");
    }
    start_on(fd, saved, TermTime{}, status, term_shown, short_of);
}

// The console started on `fd` with the modes `saved`, the terminal's clock and wait `time`
// and the session's profile; `short_of` is what the descriptor probe found just before the
// terminfo lookup.
void start_on(int fd, const termios& saved, const TermTime& time, ProfileStatus status,
              const std::string& term_shown, int short_of) {
    Session& s = *session;
    if (s.profile.mono) {
        pc_use_monochrome_display();
    }

    setup_prepare(fd, saved, time);
    cc_t erase              = saved.c_cc[VERASE];
    s.decoder.erase         = erase == 0x08 ? 0x08 : 0x7F;
    s.profile.caps.lf_moves = true;  // output post-processing is off
    setup_strings(s.profile);
    term_signals_open_wake();
    learn_size(s.renderer);
    output_start(s.renderer, s.profile.caps, fd, terminal_gone);
    stderr_hold();
    if (status == ProfileStatus::Defaults && descriptor_shortage(short_of)) {
        std::fprintf(
            stderr,
            "varocfg: terminal type '%s' could not be looked up, so ANSI defaults were used: "
            "%s\n",
            term_shown.c_str(), descriptor_shortage_text(short_of).c_str());
    } else if (status == ProfileStatus::Defaults) {
        std::fprintf(stderr, "varocfg: terminal type '%s' is not known; ANSI defaults were used\n",
                     term_shown.c_str());
    }

    term_state_start(on_terminate);
    static bool registered = false;
    if (!registered) {
        registered = std::atexit(at_exit) == 0;
    }

    int ahead = term_state_take();
    if (ahead > 0) {
        s.typed_ahead      = static_cast<size_t>(ahead);
        s.typed_ahead_crlf = (saved.c_iflag & (ICRNL | IGNCR)) == ICRNL;
    }
    term_queries_sent(now_ms(), s.profile.cursor_query, s.profile.multiplexer_query);
    output_send(term_setup_bytes(s.profile, true));
}

void console_present(void*, const ScreenView& view) {
    if (session == nullptr || !term_state_taken()) {
        return;
    }
    session->view      = view;
    session->presented = true;
    output_frame(view);
}

bool console_wait(void*, int64_t deadline_ms, const char*) {
    if (session == nullptr) {
        return false;
    }
    for (;;) {
        handle_signal_flags();
        int wait_ms = -1;
        if (decode_buffered(wait_ms)) {
            return true;
        }
        int64_t now = now_ms();
        int timeout = wait_ms;
        if (deadline_ms >= 0) {
            if (now >= deadline_ms) {
                return false;
            }
            int left = static_cast<int>(std::min<int64_t>(deadline_ms - now, 1 << 30));
            timeout  = timeout < 0 ? left : std::min(timeout, left);
        }
        // Only what the poll reported is read: a key costs the poll, one read and the
        // frame's write.
        unsigned events = output_wait(wait_sources(), tty.time, timeout);
        if ((events & WAIT_SIGNAL) != 0) {
            term_signals_clear_wake();
        }
        if ((events & WAIT_INPUT) != 0 && term_state_taken()) {
            read_tty();  // not while given back: the terminal is the shell's then
        }
    }
}

int64_t console_clock(void*) {
    return now_ms();
}

void console_terminate(void*, int status) {
    end_run(status, GIVE_BACK_WAIT_MS);
}

// The give-back of a normal end, with the caller's work (the last file's flush) run while the
// terminal answers its query; the rest of the end follows in terminal_console_finish.
void console_give_back_during(void*, void (*work)(void*), void* arg) {
    if (session == nullptr) {
        work(arg);
        return;
    }
    term_state_give_back_during(GIVE_BACK_WAIT_MS, work, arg);
}

// The console of a test: started on a descriptor it was given, with a profile and a time.
struct TestStart {
    int fd = -1;
    TermProfile profile;
    termios saved{};
    TermTime time;
};

TestStart test_start;

void console_start_for_test(void*) {
    session          = &the_session;
    *session         = Session{};
    session->profile = test_start.profile;
    start_on(test_start.fd, test_start.saved, test_start.time, ProfileStatus::Found, "", 0);
}

}  // namespace

Console* terminal_console() {
    static Console console{};
    console.start      = console_start;
    console.present    = console_present;
    console.wait_input = console_wait;
    console.clock_ms   = console_clock;
    console.terminate  = console_terminate;

    console.give_back_during = console_give_back_during;
    return &console;
}

Console* terminal_console_on(int fd, const TermProfile& profile, const termios& saved,
                             const TermTime& time) {
    test_start.fd      = fd;
    test_start.profile = profile;
    test_start.saved   = saved;
    test_start.time    = time;
    Console* console   = terminal_console();
    console->start     = console_start_for_test;
    return console;
}

void terminal_console_finish() {
    finish(GIVE_BACK_WAIT_MS);
}
