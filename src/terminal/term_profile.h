// The terminal profile: what this terminal needs to be taken over and given back, looked
// up in terminfo once, and the byte strings built from it.
//
// Taking over turns on, in this order: the alternate screen, autowrap off, cursor keys and
// keypad in application mode, mouse reporting (1000 buttons, 1002 drags, 1003 all motion,
// 1006 SGR encoding; not under GNU screen), bracketed paste (2004), xterm modifyOtherKeys mode 1,
// and asks for the kitty keyboard flags followed by the primary device attributes; only a terminal
// that answers the kitty query before the attributes gets the kitty flags pushed (1, so that Esc
// and Ctrl-letter keys are unambiguous). Between the two go the cursor's queries: its style
// (DECRQSS), its blink mode (DECRQM 12) and its colour (OSC 12 ; ?), except on terminals where such
// strings show as text or reach another terminal (see term_queries_harmless), and where GNU
// screen may be, the secondary attributes, in which screen and tmux name themselves (the
// rows of term_queries hold every question). Giving back undoes
// all of it in reverse order and leaves the cursor visible as the terminal reported it: the
// cursor-show string (which may hold a blink mode of its own), then the reported blink mode, then
// the reported style last; its colour as it was.
//
// The strings are plain bytes, written with write(2), so the give-back can run inside a
// signal handler. Neither holds a byte a terminal may draw (some draw CAN and SUB as a cell),
// so nothing shows on the shell's screen before the alternate screen is entered or after it
// is left; the give-back's CAN, where a flush may have been cut off, is the give-back's own.
#pragma once

#include <string>

#include "terminal/term_renderer.h"

struct TermProfile {
    TermCaps caps;
    std::string enter_screen;  // smcup
    std::string leave_screen;  // rmcup
    std::string keypad_on;     // smkx
    std::string keypad_off;    // rmkx
    std::string wrap_off;      // rmam
    std::string wrap_on;       // smam
    // The cursor shape given back: DECSCUSR 0 where terminfo has Ss, until the terminal
    // answers the style query; the Linux console's own sequence; empty: none sent.
    std::string cursor_reset;
    // The blink mode given back (DECSET or DECRST 12), once the terminal reported it.
    std::string cursor_blink;
    // The cursor colour given back, once the terminal reported it (and the renderer may then
    // change it): terminfo's Cr, or OSC 12 with the exact colour reported.
    std::string cursor_color_back;
    std::string cursor_color_reset;  // terminfo Cr, empty where the entry has none
    bool cursor_query = false;       // the set-up asks for the cursor's style, blink and colour
    // The set-up asks which multiplexer it runs under (GNU screen or tmux), where it may be
    // screen.
    bool multiplexer_query = false;
    // Mouse reports are turned on. Not under GNU screen, which, while they are on, holds a
    // lone Esc until the next key comes (it may begin a report), so that Esc would not leave.
    bool mouse = true;

    bool mono = false;  // no colours, or NO_COLOR: the PC shows monochrome mode 7
};

enum class ProfileStatus {
    Found,     // from the terminal's terminfo entry
    Defaults,  // no entry (TERM unset or unknown): built-in ANSI defaults with 8 colours
    Unusable,  // the entry cannot position the cursor (a dumb or hardcopy terminal)
};

// The profile of terminal `term` (null or empty: unset) from terminfo, for output on `fd`.
// `utf8` is whether the locale's codeset is UTF-8; `no_color` the value of NO_COLOR.
ProfileStatus term_profile_load(const char* term, int fd, bool utf8, const char* no_color,
                                TermProfile& out);

// The built-in profile for a terminal terminfo does not know: xterm-compatible strings,
// 8 colours, no cursor shapes.
TermProfile term_profile_defaults(bool utf8);

// Whether the locale named by LC_ALL, LC_CTYPE or LANG (the first one set) is UTF-8.
bool term_locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// The bytes that take the terminal over. `first`: the first time, with the queries.
std::string term_setup_bytes(const TermProfile& p, bool first);

// The kitty keyboard flags push, sent once the terminal answered the query.
extern const char TERM_KITTY_PUSH[];

// Mouse reporting turned on and off while the terminal is taken (a multiplexer's reply).
extern const char TERM_MOUSE_ON[];
extern const char TERM_MOUSE_OFF[];

// Whether it may run under GNU screen (TERM screen* or STY set), so that the set-up asks the
// multiplexer to name itself.
bool term_may_be_screen(const char* term, const char* sty);

// The multiplexer's reply named `name` (TERM_NAMES_SCREEN or TERM_NAMES_TMUX): the mouse is
// off under screen and on under tmux; another name changes nothing.
void term_profile_multiplexer(TermProfile& p, int name);

// The bytes that give the terminal back; `kitty` when the flags were pushed.
std::string term_give_back_bytes(const TermProfile& p, bool kitty);

// Whether the cursor's queries may go to terminal `term`: not to the Linux console, the DEC
// terminals and the generic ANSI and dumb entries, which show strings they do not know as
// text, and not under GNU screen (`sty` set, or TERM screen* without `tmux`), which passes
// control strings on to the terminal outside it.
bool term_queries_harmless(const char* term, const char* sty, const char* tmux);

// Whether the program runs under GNU screen as its environment tells, before screen names
// itself: `sty` set, or TERM screen*, and `tmux` unset (STY leaks into a tmux started from
// screen, and TERM=screen* is tmux's default too).
bool term_under_screen(const char* term, const char* sty, const char* tmux);

// The terminal answered the cursor style query with DECSCUSR style `style`: that style is
// given back from now on, and the terminal takes DECSCUSR shapes whatever its entry says.
// Styles above 6 are not DECSCUSR's and are ignored.
void term_profile_cursor_style(TermProfile& p, int style);

// The terminal answered DECRQM for mode 12 with `value`: 1 (set) and 2 (reset) are given
// back; 0 (not known), 3 and 4 (permanent) are not.
void term_profile_cursor_blink(TermProfile& p, int value);

// The terminal answered OSC 12 ; ? with colour `value` (`len` bytes): the cursor colour may
// be changed from now on where it can be given back (with Cr, or else with the value, when
// it names a colour). Whether it may.
bool term_profile_cursor_color(TermProfile& p, const char* value, size_t len);
