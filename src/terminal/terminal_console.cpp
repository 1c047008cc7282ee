// The terminal console: the emulated PC on the controlling terminal. This file holds the
// console record and the input pump; the other parts have units of their own:
//   term_setup     taking the terminal and giving it back;
//   term_output    output that never blocks, and the one wait;
//   term_signals   the handlers, put in place from the table of signals;
//   held_stderr    standard error held in memory while the screen is taken.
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
//                the saved termios, then what standard error held.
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
#include <ctime>
#include <exception>
#include <string>

#include "platform/descriptors.h"
#include "platform/outside_text.h"
#include "platform/signals.h"
#include "terminal/held_stderr.h"
#include "terminal/key_decoder.h"
#include "terminal/term_output.h"
#include "terminal/term_profile.h"
#include "terminal/term_renderer.h"
#include "terminal/term_setup.h"
#include "terminal/term_signals.h"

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
    size_t typed_ahead                   = 0;
    bool typed_ahead_crlf                = false;
    int64_t last_byte_ms                 = 0;
    int mouse_col                        = -1;  // where the terminal's pointer was last reported
    int mouse_row                        = -1;
    std::terminate_handler old_terminate = nullptr;
};

Session* session = nullptr;

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---------------------------------------------------------------------------------------------
// Ending the run

// Gives everything back and closes what start opened; safe to call more than once.
// `wait_ms`: how long the give-back waits for a terminal that takes nothing.
void finish(int wait_ms) {
    if (session == nullptr) {
        return;
    }
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    output_drop();
    setup_give_back(wait_ms, true);
    stderr_release(wait_ms);
    bool was_active = tty.active != 0;
    if (was_active) {
        tty.active = 0;
        term_signals_restore();
        std::set_terminate(session->old_terminate);
    }
    signals_mask(SIG_SETMASK, &old, nullptr);
    if (was_active) {
        // Last: one that arrived meanwhile ends the program now, the terminal given back.
        term_signals_unblock_reserved();
    }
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

// Signals noted by handlers: a new size or a repaint after a stop.
void handle_signal_flags() {
    char buf[64];
    while (read(tty.wake[0], buf, sizeof buf) > 0) {
    }
    bool resize      = tty.want_resize != 0;
    bool again       = tty.want_repaint != 0;
    tty.want_resize  = 0;
    tty.want_repaint = 0;
    if (resize) {
        learn_size(session->renderer);
    }
    if ((resize || again) && tty.taken != 0) {
        output_repaint();
    }
}

// ---------------------------------------------------------------------------------------------
// Input

void mouse_input(const MouseReport& m) {
    Session& s = *session;
    if (s.mouse_col >= 0 && (m.col != s.mouse_col || m.row != s.mouse_row)) {
        pc_mouse_move((m.col - s.mouse_col) * 8, (m.row - s.mouse_row) * 8);
    }
    s.mouse_col = m.col;
    s.mouse_row = m.row;
    switch (m.action) {
        case MouseReport::Press:
            pc_mouse_button(m.button, true);
            break;
        case MouseReport::Release:
            pc_mouse_button(m.button, false);
            break;
        case MouseReport::ReleaseAll:
            for (int b = 0; b < 3; b++) {
                pc_mouse_button(b, false);
            }
            break;
        case MouseReport::Motion:
            break;
    }
}

// One decoded input; true when it reached the machine.
bool handle_input(const KeyInput& in) {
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
            raise(SIGTSTP);
            handle_signal_flags();
            return false;
        case KeyInput::Mouse:
            mouse_input(in.mouse);
            return true;
        case KeyInput::KittyFlags:
            if (tty.kitty == 0) {
                tty.kitty = 1;
                output_send(TERM_KITTY_PUSH);
            }
            return false;
        case KeyInput::DeviceAttributes:
            tty.unanswered = 0;
            return false;
        case KeyInput::CursorStyle:
            term_profile_cursor_style(session->profile, in.key);
            setup_strings(session->profile);
            return false;
    }
    return false;
}

// Decodes what is buffered; returns true when something reached the machine, and sets
// `wait_ms` to how long an unfinished sequence may still wait (-1: none).
bool decode_buffered(int& wait_ms) {
    Session& s  = *session;
    bool got    = false;
    wait_ms     = -1;
    size_t used = 0;
    while (used < s.input.size()) {
        int64_t quiet  = now_ms() - s.last_byte_ms;
        auto* bytes    = reinterpret_cast<const uint8_t*>(s.input.data()) + used;
        DecodeResult r = key_decode(s.decoder, bytes, s.input.size() - used, quiet);
        if (r.status == DecodeStatus::Partial) {
            wait_ms = static_cast<int>(std::max<int64_t>(r.wait_ms - quiet, 0));
            break;
        }
        if (r.status == DecodeStatus::Nothing) {
            break;
        }
        used += r.consumed;
        if (r.status == DecodeStatus::Input) {
            got = handle_input(r.input) || got;
        }
    }
    s.input.erase(0, used);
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
        int64_t now = now_ms();
        key_decoder_input_gap(session->decoder, now - session->last_byte_ms);
        session->input.append(buf, static_cast<size_t>(n));
        session->last_byte_ms = now;
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    end_run(EXIT_HANGUP, 0);  // end of file or EIO: hung up
}

// ---------------------------------------------------------------------------------------------
// The console record

[[noreturn]] void no_terminal(const std::string& what) {
    std::fprintf(stderr, "varocfg: %s\n", what.c_str());
    std::exit(EXIT_NO_TTY);
}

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
    // Started in the background, the program must not take the shell's terminal: setting
    // its modes stops the program (SIGTTOU) until it is brought to the foreground.
    tcsetattr(fd, TCSANOW, &saved);
    static Session the_session;
    session    = &the_session;
    Session& s = *session;

    const char* term       = std::getenv("TERM");
    std::string term_shown = outside_text_shown(term != nullptr ? term : "");
    bool utf8 =
        term_locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    // The terminfo lookup gives no errno: a probe just before it tells a lookup that could
    // open no file from an entry that is not there.
    int short_of         = descriptor_probe();
    ProfileStatus status = term_profile_load(term, fd, utf8, std::getenv("NO_COLOR"), s.profile);
    if (status == ProfileStatus::Unusable) {
        close(fd);
        no_terminal("the terminal (TERM=" + term_shown + ") cannot show the form");
    }
    if (s.profile.mono) {
        pc_use_monochrome_display();
    }

    setup_prepare(fd, saved);
    cc_t erase              = saved.c_cc[VERASE];
    s.decoder.erase         = erase == 0x08 ? 0x08 : 0x7F;
    s.profile.caps.lf_moves = true;  // output post-processing is off
    setup_strings(s.profile);
    if (pipe2(tty.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        tty.wake[0] = tty.wake[1] = -1;
    }
    learn_size(s.renderer);
    output_start(s.renderer, s.profile.caps, terminal_gone);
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

    term_signals_install();
    s.old_terminate        = std::set_terminate(on_terminate);
    static bool registered = false;
    if (!registered) {
        registered = std::atexit(at_exit) == 0;
    }

    tty.active = 1;
    int ahead  = setup_take();
    if (ahead > 0) {
        s.typed_ahead      = static_cast<size_t>(ahead);
        s.typed_ahead_crlf = (saved.c_iflag & (ICRNL | IGNCR)) == ICRNL;
    }
    tty.unanswered = 1;
    output_send(term_setup_bytes(s.profile, true));
}

void console_present(void*, const ScreenView& view) {
    if (session == nullptr || tty.taken == 0) {
        return;
    }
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
        if ((output_wait(timeout) & WAIT_INPUT) != 0) {
            read_tty();
        }
    }
}

int64_t console_clock(void*) {
    return now_ms();
}

void console_terminate(void*, int status) {
    end_run(status, GIVE_BACK_WAIT_MS);
}

}  // namespace

Console* terminal_console() {
    static Console console{};
    console.user       = nullptr;
    console.start      = console_start;
    console.present    = console_present;
    console.wait_input = console_wait;
    console.clock_ms   = console_clock;
    console.terminate  = console_terminate;
    return &console;
}

void terminal_console_finish() {
    finish(GIVE_BACK_WAIT_MS);
}
