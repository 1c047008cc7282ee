// The terminal profile: the one place that reads terminfo.
#include "terminal/term_profile.h"

#include <curses.h>
#include <strings.h>
#include <term.h>

#include <cstring>

#include "terminal/term_queries.h"

const char TERM_KITTY_PUSH[] = "\x1b[>1u";
const char TERM_MOUSE_ON[]   = "\x1b[?1000;1002;1003;1006h";
const char TERM_MOUSE_OFF[]  = "\x1b[?1006;1003;1002;1000l";

namespace {

// Modes that have no terminfo capability; ECMA-48 private modes that terminals which do not
// know them ignore.
constexpr char MODES_ON[]       = "\x1b[?1000;1002;1003;1006;2004h";
constexpr char PASTE_ON[]       = "\x1b[?2004h";
constexpr char MODES_OFF[]      = "\x1b[?2004;1006;1003;1002;1000l";
constexpr char OTHER_KEYS_ON[]  = "\x1b[>4;1m";
constexpr char OTHER_KEYS_OFF[] = "\x1b[>4m";
constexpr char KITTY_POP[]      = "\x1b[<u";

// A string capability, or `fallback` when the entry lacks it.
std::string cap_string(const char* name, const char* fallback = "") {
    char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) {
        return fallback;
    }
    return s;
}

bool contains_utf8(const char* s) {
    for (const char* p = s; *p != '\0'; p++) {
        if (strncasecmp(p, "UTF-8", 5) == 0 || strncasecmp(p, "UTF8", 4) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool term_locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* s : {lc_all, lc_ctype, lang}) {
        if (s != nullptr && *s != '\0') {
            return contains_utf8(s);
        }
    }
    return false;
}

TermProfile term_profile_defaults(bool utf8) {
    TermProfile p;
    p.caps.colors      = 8;
    p.caps.utf8        = utf8;
    p.caps.cursor_hide = "\x1b[?25l";
    p.caps.cursor_show = "\x1b[?25h";
    p.enter_screen     = "\x1b[?1049h";
    p.leave_screen     = "\x1b[?1049l";
    p.keypad_on        = "\x1b[?1h\x1b=";
    p.keypad_off       = "\x1b[?1l\x1b>";
    p.wrap_off         = "\x1b[?7l";
    p.wrap_on          = "\x1b[?7h";
    return p;
}

ProfileStatus term_profile_load(const char* term, int fd, bool utf8, const char* no_color,
                                TermProfile& out) {
    out      = term_profile_defaults(utf8);
    out.mono = no_color != nullptr && *no_color != '\0';
    int err  = 0;
    if (term == nullptr || *term == '\0' || setupterm(term, fd, &err) != OK) {
        return ProfileStatus::Defaults;
    }
    ProfileStatus status = ProfileStatus::Found;
    if (cap_string("cup").empty() || tigetflag(const_cast<char*>("hc")) > 0) {
        status = ProfileStatus::Unusable;
    }
    int colors      = tigetnum(const_cast<char*>("colors"));
    out.caps.colors = colors < 0 ? 0 : colors;
    out.mono        = out.mono || out.caps.colors < 8;
    out.caps.bce    = tigetflag(const_cast<char*>("bce")) > 0;
    // The generic xterm entries list REP, but many terminals (and mosh) that set TERM to
    // them do not implement it and would show each repeated run short: REP is trusted only
    // from an entry of the terminal's own.
    out.caps.rep = !cap_string("rep").empty() && std::strncmp(term, "xterm", 5) != 0;
    // The renderer sends ECH itself, so it is used only where the entry's string is that one.
    out.caps.ech         = cap_string("ech") == "\x1b[%p1%dX";
    out.caps.cursor_hide = cap_string("civis");
    out.caps.cursor_show = cap_string("cnorm");
    out.enter_screen     = cap_string("smcup");
    out.leave_screen     = cap_string("rmcup");
    out.keypad_on        = cap_string("smkx");
    out.keypad_off       = cap_string("rmkx");
    // Without rmam the entry's terminal handles the last column itself (xenl); the renderer
    // never writes past it either way.
    out.wrap_off           = cap_string("rmam");
    out.wrap_on            = out.wrap_off.empty() ? "" : cap_string("smam", "\x1b[?7h");
    out.cursor_color_reset = cap_string("Cr");
    out.cursor_query       = term_queries_harmless(term, nullptr, nullptr);
    std::string ss         = cap_string("Ss");
    if (std::strncmp(term, "linux", 5) == 0) {
        // The Linux console sizes its cursor with CSI ? n c: 2 underline, 6 block, 0 its own.
        out.caps.cursor_underline = "\x1b[?2c";
        out.caps.cursor_block     = "\x1b[?6c";
        out.cursor_reset          = "\x1b[?0c";
    } else if (!ss.empty()) {
        // Blinking shapes, as the PC's hardware cursor blinks.
        out.caps.cursor_underline = tiparm(ss.c_str(), 3);
        out.caps.cursor_block     = tiparm(ss.c_str(), 1);
        // Se is often a fixed shape (a steady block), not the user's: DECSCUSR 0 asks for the
        // terminal's configured shape until the terminal tells its current one.
        out.cursor_reset = "\x1b[0 q";
    }
    del_curterm(cur_term);
    return status;
}

std::string term_setup_bytes(const TermProfile& p, bool first) {
    std::string s = p.enter_screen;
    s += p.wrap_off;
    s += p.keypad_on;
    s += p.mouse ? MODES_ON : PASTE_ON;
    s += OTHER_KEYS_ON;
    if (first) {
        for (const QueryRow& row : TERM_QUERY_ROWS) {
            if (term_query_asked(row, p.cursor_query, p.multiplexer_query)) {
                s += row.request;
            }
        }
    }
    return s;
}

std::string term_give_back_bytes(const TermProfile& p, bool kitty) {
    std::string s;
    if (kitty) {
        s += KITTY_POP;
    }
    s += OTHER_KEYS_OFF;
    s += MODES_OFF;
    s += p.keypad_off;
    s += p.wrap_on;
    s += "\x1b[m";
    s += p.cursor_color_back;
    // The cursor-show string first (xterm's holds ?12l), then the reported blink mode, then
    // the style, which in xterm sets the blinking too.
    s += p.caps.cursor_show;
    s += p.cursor_blink;
    s += p.cursor_reset;
    // Cleared before leaving, so that a terminal without an alternate screen does not keep
    // the form after the program ends.
    s += "\x1b[H\x1b[2J";
    s += p.leave_screen;
    return s;
}

bool term_under_screen(const char* term, const char* sty, const char* tmux) {
    // STY leaks into a tmux started from screen: inside tmux it is not screen's.
    bool in_tmux = tmux != nullptr && *tmux != '\0';
    return !in_tmux && ((sty != nullptr && *sty != '\0') ||
                        (term != nullptr && std::strncmp(term, "screen", 6) == 0));
}

bool term_queries_harmless(const char* term, const char* sty, const char* tmux) {
    if (term == nullptr || *term == '\0' || (sty != nullptr && *sty != '\0') ||
        term_under_screen(term, sty, tmux)) {
        return false;
    }
    auto starts = [term](const char* prefix) {
        return std::strncmp(term, prefix, std::strlen(prefix)) == 0;
    };
    auto is = [term](const char* name) { return std::strcmp(term, name) == 0; };
    if (starts("linux") || starts("vt100") || is("vt52") || is("vt102") || is("vt220") ||
        is("ansi") || is("dumb")) {
        return false;
    }
    return true;
}

void term_profile_cursor_style(TermProfile& p, int style) {
    if (!p.cursor_query || style < 0 || style > 6) {
        return;
    }
    p.cursor_reset = "\x1b[" + std::to_string(style) + " q";
    if (p.caps.cursor_block.empty()) {
        p.caps.cursor_underline = "\x1b[3 q";
        p.caps.cursor_block     = "\x1b[1 q";
    }
}

void term_profile_cursor_blink(TermProfile& p, int value) {
    if (p.cursor_query && (value == 1 || value == 2)) {
        p.cursor_blink = value == 1 ? "\x1b[?12h" : "\x1b[?12l";
    }
}

bool term_profile_cursor_color(TermProfile& p, const char* value, size_t len) {
    if (!p.cursor_query) {
        return false;
    }
    // A colour is a name or a value such as rgb:ffff/0000/0000 or #ff0000; nothing else is
    // echoed back to the terminal.
    bool named = len > 0 && len <= 48;
    for (size_t i = 0; i < len && named; i++) {
        char c = value[i];
        named  = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                c == ':' || c == '/' || c == '#' || c == '.' || c == ' ';
    }
    if (!p.cursor_color_reset.empty()) {
        p.cursor_color_back = p.cursor_color_reset;
    } else if (named) {
        p.cursor_color_back = "\x1b]12;" + std::string(value, len) + "\x07";
    } else {
        return false;
    }
    p.caps.cursor_color = true;
    return true;
}

bool term_may_be_screen(const char* term, const char* sty) {
    return (term != nullptr && std::strncmp(term, "screen", 6) == 0) ||
           (sty != nullptr && *sty != '\0');
}

void term_profile_multiplexer(TermProfile& p, int name) {
    if (name == TERM_NAMES_SCREEN || name == TERM_NAMES_TMUX) {
        p.mouse = name == TERM_NAMES_TMUX;
    }
}
