// The terminal console: the emulated PC on the controlling terminal.
//
// Life of a run:
//   start        on the first display service: opens /dev/tty, looks the terminal up once,
//                holds standard error, puts the tty in raw mode (type-ahead kept), installs
//                the signal handlers and writes the set-up bytes;
//   present      before every wait: the renderer's diff of the screen, one write;
//   wait_input   poll(2) on the tty and the signal pipe until input or the deadline; bytes
//                go through the key decoder into the keyboard queue and the mouse driver;
//                poll's timeout is used only while a sequence is unfinished (the lone-ESC
//                wait), so an idle form costs no wake-ups at all;
//   give-back    on every way out: the prepared bytes, a drain of late terminal replies,
//                the saved termios, then what standard error held.
//
// Ways out and their exit statuses:
//   normal end or DOS end-of-program   the program's status;
//   Ctrl-C (the byte 0x03)             130, as a DOS break: nothing saved;
//   end of file or EIO on the tty      1, at once: the terminal is gone;
//   SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE and fatal signals: the terminal is given
//                back in the handler and the signal raised again with its default action,
//                so the parent sees the signal (a shell reports 128 + its number: SIGHUP
//                129, SIGINT 130, SIGTERM 143).
// Ctrl-Z (0x1A) and SIGTSTP give the terminal back and stop; on SIGCONT the terminal is
// taken again and repainted in full (also when the stop was discarded), but only in the
// foreground: in the background (started with &, or sent on with bg) it is the shell's.
//
// Everything a signal handler touches is in `tty`, prepared at start: byte strings, file
// descriptors and flags. Handlers use only async-signal-safe calls.
#include "platform/terminal/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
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

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/term_profile.h"
#include "platform/terminal/term_renderer.h"

namespace {

constexpr int DRAIN_MS       = 150;  // longest wait for the reply that ends the drain
constexpr int EXIT_BREAK     = 130;
constexpr int EXIT_HANGUP    = 1;
constexpr int EXIT_NO_TTY    = 1;
constexpr int SCREEN_ROWS    = 25;
constexpr int SCREEN_COLUMNS = 80;
constexpr size_t MAX_BYTES   = 1024;  // prepared strings

const int terminating_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE};
const int fatal_signals[]       = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

// A byte string in static storage, for handlers.
struct Bytes {
    char data[MAX_BYTES];
    size_t len = 0;

    void set(const std::string& s) {
        len = std::min(s.size(), sizeof data);
        std::memcpy(data, s.data(), len);
    }
};

// What signal handlers may touch.
struct Tty {
    int fd           = -1;
    int wake[2]      = {-1, -1};  // self-pipe: handlers write, wait_input polls
    int saved_stderr = -1;        // the real standard error while it is held
    int held_stderr  = -1;        // the file standard error goes to meanwhile
    termios saved{};              // the terminal's modes as we found them
    termios raw{};                // ours
    Bytes setup_again;            // take-over after a stop: no queries
    Bytes give_back;
    Bytes give_back_kitty;                   // the same with the kitty flags popped first
    volatile sig_atomic_t active       = 0;  // started and not finished
    volatile sig_atomic_t taken        = 0;  // the terminal is in our modes
    volatile sig_atomic_t kitty        = 0;  // kitty flags pushed
    volatile sig_atomic_t unanswered   = 0;  // the set-up's attributes query awaits its reply
    volatile sig_atomic_t want_repaint = 0;
    volatile sig_atomic_t want_resize  = 0;
    struct sigaction old_actions[NSIG] = {};  // dispositions from before start
};

Tty tty;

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
    std::string out;
    std::terminate_handler old_terminate = nullptr;
    char alt_stack[65536];
};

Session* session = nullptr;

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---------------------------------------------------------------------------------------------
// Async-signal-safe parts

// Writes all of it, retrying on partial writes and EINTR; false when the terminal is gone.
bool write_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Reads and drops what the terminal still sends (mouse reports, replies) until it answers
// a device attributes query, or DRAIN_MS pass. The set-up's own query may still be
// unanswered, so the drain waits for that reply as well as for its own.
void drain_replies() {
    static const char query[] = "\x1b[c";
    if (!write_all(tty.fd, query, sizeof query - 1)) {
        return;
    }
    int replies = 1 + (tty.unanswered != 0 ? 1 : 0);
    // An answer is CSI ? ... c; watch for it across reads.
    int state = 0;  // 0 nothing, 1 ESC, 2 ESC [, 3 ESC [ ?, parameters
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= DRAIN_MS) {
            return;
        }
        pollfd p{tty.fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(DRAIN_MS - elapsed));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0 || (p.revents & POLLIN) == 0) {
            return;
        }
        char buf[256];
        ssize_t n = read(tty.fd, buf, sizeof buf);
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; i++) {
            char c = buf[i];
            if (c == '\x1b') {
                state = 1;
            } else if (state == 1) {
                state = c == '[' ? 2 : 0;
            } else if (state == 2) {
                state = c == '?' ? 3 : 0;
            } else if (state == 3) {
                if (c == 'c') {
                    tty.unanswered = 0;
                    if (--replies == 0) {
                        return;
                    }
                    state = 0;
                }
                if (!((c >= '0' && c <= '9') || c == ';')) {
                    state = 0;
                }
            }
        }
    }
}

void block_tty_stops(sigset_t& old) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTOU);
    sigaddset(&set, SIGTTIN);
    sigprocmask(SIG_BLOCK, &set, &old);
}

// Gives the terminal back, once: the prepared bytes, optionally the drain, the saved modes.
void give_back(bool drain) {
    if (tty.taken == 0) {
        return;
    }
    tty.taken = 0;
    sigset_t old;
    block_tty_stops(old);
    const Bytes& b = tty.kitty != 0 ? tty.give_back_kitty : tty.give_back;
    bool alive     = write_all(tty.fd, b.data, b.len);
    if (alive && drain) {
        drain_replies();
    }
    tcsetattr(tty.fd, TCSANOW, &tty.saved);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Takes the terminal again after a stop: raw mode and the set-up bytes, without queries.
void take_again() {
    sigset_t old;
    block_tty_stops(old);
    tcsetattr(tty.fd, TCSANOW, &tty.raw);
    write_all(tty.fd, tty.setup_again.data, tty.setup_again.len);
    if (tty.kitty != 0) {
        write_all(tty.fd, TERM_KITTY_PUSH, std::strlen(TERM_KITTY_PUSH));
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    tty.taken = 1;
}

// Puts standard error back and prints what it held meanwhile.
void release_stderr() {
    if (tty.saved_stderr < 0) {
        return;
    }
    dup2(tty.saved_stderr, STDERR_FILENO);
    close(tty.saved_stderr);
    tty.saved_stderr = -1;
    if (lseek(tty.held_stderr, 0, SEEK_SET) == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(tty.held_stderr, buf, sizeof buf)) > 0) {
            if (!write_all(STDERR_FILENO, buf, static_cast<size_t>(n))) {
                break;
            }
        }
    }
    close(tty.held_stderr);
    tty.held_stderr = -1;
}

// Whether the program's process group owns the terminal (async-signal-safe).
bool in_foreground() {
    return tcgetpgrp(tty.fd) == getpgrp();
}

// Puts `handler` in place for `sig`, with every signal but SIGCONT blocked while it runs.
void set_handler(int sig, void (*handler)(int), int flags) {
    struct sigaction sa = {};
    sa.sa_handler       = handler;
    sa.sa_flags         = flags;
    sigfillset(&sa.sa_mask);
    sigdelset(&sa.sa_mask, SIGCONT);
    sigaction(sig, &sa, nullptr);
}

void wake_main() {
    char c          = 0;
    ssize_t ignored = write(tty.wake[1], &c, 1);
    (void)ignored;
}

// SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE and the fatal signals: give back, then die of
// the signal as if no handler had been there.
void on_ending_signal(int sig) {
    bool fatal =
        sig != SIGHUP && sig != SIGINT && sig != SIGTERM && sig != SIGQUIT && sig != SIGPIPE;
    // A hung-up terminal cannot answer, and a crash should not wait.
    give_back(!fatal && sig != SIGHUP);
    release_stderr();
    tty.active = 0;
    // The disposition from before start: normally the default action; under a sanitizer its
    // own handler, which then reports the fault.
    sigaction(sig, &tty.old_actions[sig], nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void on_stop_signal(int) {
    int saved_errno = errno;
    give_back(true);
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);

    // Continued, or the stop was discarded (an orphaned process group): take over again.
    // SIGCONT stays unblocked here, as when the handler was first installed, so that its
    // handler has run (and taken over) by the time raise returns, and does not run again
    // after this one.
    set_handler(SIGTSTP, on_stop_signal, SA_RESTART);
    if (tty.active != 0 && tty.taken == 0 && in_foreground()) {
        take_again();
    }
    tty.want_repaint = 1;
    wake_main();
    errno = saved_errno;
}

// Continued by fg, or by bg, which leaves the terminal to the shell: it is taken only in
// the foreground. (In the background the next read stops the program with SIGTTIN, and the
// read is not restarted after fg, so the repaint is not held up until a key.)
void on_continue_signal(int) {
    int saved_errno = errno;
    if (tty.active != 0 && in_foreground()) {
        // Stopped by SIGSTOP, the terminal was not given back; whoever stopped us may have
        // changed its modes meanwhile. It is given back first, so that it is never taken
        // twice over (the alternate screen would save the cursor again and the kitty flags
        // would be pushed twice).
        give_back(false);
        take_again();
        tty.want_repaint = 1;
        wake_main();
    }
    errno = saved_errno;
}

void on_resize_signal(int) {
    int saved_errno = errno;
    tty.want_resize = 1;
    wake_main();
    errno = saved_errno;
}

// Installs `handler` for `sig`, remembering the old disposition. A signal the program was
// started with ignored (SIGHUP under nohup, SIGINT in a background job) stays ignored.
void install(int sig, void (*handler)(int), int flags) {
    sigaction(sig, nullptr, &tty.old_actions[sig]);
    if (tty.old_actions[sig].sa_handler == SIG_IGN &&
        (tty.old_actions[sig].sa_flags & SA_SIGINFO) == 0) {
        return;
    }
    set_handler(sig, handler, flags);
}

void restore_handlers() {
    for (int sig : terminating_signals) {
        sigaction(sig, &tty.old_actions[sig], nullptr);
    }
    for (int sig : fatal_signals) {
        sigaction(sig, &tty.old_actions[sig], nullptr);
    }
    for (int sig : {SIGTSTP, SIGCONT, SIGWINCH}) {
        sigaction(sig, &tty.old_actions[sig], nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Ending the run

// Gives everything back and closes what start opened; safe to call more than once.
void finish(bool drain) {
    if (session == nullptr) {
        return;
    }
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    give_back(drain);
    release_stderr();
    if (tty.active != 0) {
        tty.active = 0;
        restore_handlers();
        std::set_terminate(session->old_terminate);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

[[noreturn]] void end_run(int status, bool drain) {
    finish(drain);
    std::exit(status);
}

void at_exit() {
    finish(true);
}

[[noreturn]] void on_terminate() {
    finish(false);
    std::abort();
}

// ---------------------------------------------------------------------------------------------
// Output

void term_write(const std::string& bytes) {
    if (!write_all(tty.fd, bytes.data(), bytes.size())) {
        end_run(EXIT_HANGUP, false);
    }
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

void repaint() {
    session->out.clear();
    render_repaint(session->renderer, session->profile.caps, session->out);
    term_write(session->out);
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
        repaint();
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
            repaint();
            pc_key_push(in.key);
            return true;
        case KeyInput::Break:
            end_run(EXIT_BREAK, true);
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
                term_write(TERM_KITTY_PUSH);
            }
            return false;
        case KeyInput::DeviceAttributes:
            tty.unanswered = 0;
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
    end_run(EXIT_HANGUP, false);  // end of file or EIO: hung up
}

// ---------------------------------------------------------------------------------------------
// The console record

[[noreturn]] void no_terminal(const char* what) {
    std::fprintf(stderr, "varocfg: %s\n", what);
    std::exit(EXIT_NO_TTY);
}

void hold_stderr() {
    if (isatty(STDERR_FILENO) == 0) {
        return;
    }
    char path[]     = "/tmp/varocfg-stderr-XXXXXX";
    const char* dir = std::getenv("TMPDIR");
    std::string name =
        dir != nullptr && *dir != '\0' ? std::string(dir) + "/varocfg-stderr-XXXXXX" : path;
    int held = mkstemp(name.data());
    if (held < 0) {
        return;  // standard error stays where it is
    }
    unlink(name.c_str());
    fcntl(held, F_SETFD, FD_CLOEXEC);
    tty.saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    tty.held_stderr  = held;
    dup2(held, STDERR_FILENO);
}

void console_start(void*) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::string what =
            std::string("no terminal to show the form on (/dev/tty: ") + std::strerror(errno) + ")";
        no_terminal(what.c_str());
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

    const char* term = std::getenv("TERM");
    bool utf8 =
        term_locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    ProfileStatus status = term_profile_load(term, fd, utf8, std::getenv("NO_COLOR"), s.profile);
    if (status == ProfileStatus::Unusable) {
        close(fd);
        std::string what = std::string("the terminal (TERM=") + term + ") cannot show the form";
        no_terminal(what.c_str());
    }
    if (s.profile.mono) {
        pc.video_mode      = 7;
        pc.dcc_code        = 0x07;  // VGA with a monochrome display
        pc.ega_bh          = 1;
        pc.equipment_flags = static_cast<uint16_t>(pc.equipment_flags | 0x0030);
        pc.bios_data[0x63] = 0xB4;  // CRT controller at 0x3B4
        pc.cursor_start    = 11;
        pc.cursor_end      = 12;
    }

    tty.fd    = fd;
    tty.saved = saved;
    tty.raw   = saved;
    tty.raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF);
    tty.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tty.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tty.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    tty.raw.c_cflag |= CS8;
    tty.raw.c_cc[VMIN]      = 1;
    tty.raw.c_cc[VTIME]     = 0;
    cc_t erase              = saved.c_cc[VERASE];
    s.decoder.erase         = erase == 0x08 ? 0x08 : 0x7F;
    s.profile.caps.lf_moves = true;  // output post-processing is off

    tty.setup_again.set(term_setup_bytes(s.profile, false));
    tty.give_back.set(term_give_back_bytes(s.profile, false));
    tty.give_back_kitty.set(term_give_back_bytes(s.profile, true));
    if (pipe(tty.wake) == 0) {
        for (int end : tty.wake) {
            fcntl(end, F_SETFL, O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    }
    learn_size(s.renderer);
    hold_stderr();
    if (status == ProfileStatus::Defaults) {
        std::fprintf(stderr, "varocfg: terminal type '%s' is not known; ANSI defaults were used\n",
                     term != nullptr ? term : "");
    }

    stack_t ss{};
    ss.ss_sp   = s.alt_stack;
    ss.ss_size = sizeof s.alt_stack;
    sigaltstack(&ss, nullptr);
    for (int sig : terminating_signals) {
        install(sig, on_ending_signal, 0);
    }
    for (int sig : fatal_signals) {
        install(sig, on_ending_signal, SA_ONSTACK);
    }
    install(SIGTSTP, on_stop_signal, SA_RESTART);
    install(SIGCONT, on_continue_signal, 0);
    install(SIGWINCH, on_resize_signal, SA_RESTART);
    s.old_terminate        = std::set_terminate(on_terminate);
    static bool registered = false;
    if (!registered) {
        registered = std::atexit(at_exit) == 0;
    }

    tty.active = 1;
    sigset_t old;
    block_tty_stops(old);
    tcsetattr(fd, TCSANOW, &tty.raw);  // TCSANOW keeps the keys typed ahead
    tty.taken = 1;
    int ahead = 0;
    if (ioctl(fd, FIONREAD, &ahead) == 0 && ahead > 0) {
        s.typed_ahead      = static_cast<size_t>(ahead);
        s.typed_ahead_crlf = (saved.c_iflag & (ICRNL | IGNCR)) == ICRNL;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    tty.unanswered = 1;
    term_write(term_setup_bytes(s.profile, true));
}

void console_present(void*, const ScreenView& view) {
    if (session == nullptr || tty.taken == 0) {
        return;
    }
    session->out.clear();
    render_flush(session->renderer, session->profile.caps, view, session->out);
    if (!session->out.empty()) {
        term_write(session->out);
    }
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
        struct pollfd fds[2] = {{tty.fd, POLLIN, 0}, {tty.wake[0], POLLIN, 0}};
        int n                = poll(fds, tty.wake[0] >= 0 ? 2 : 1, timeout);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            end_run(EXIT_HANGUP, false);
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            read_tty();
        }
    }
}

int64_t console_clock(void*) {
    return now_ms();
}

void console_terminate(void*, int status) {
    end_run(status, true);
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
    finish(true);
}
