// The terminal profile from terminfo, and the set-up and give-back bytes built from it.
#include "terminal/term_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/term_queries.h"

namespace {

TEST(TermProfile, Xterm256colorFromTerminfo) {
    TermProfile p;
    ASSERT_EQ(term_profile_load("xterm-256color", -1, true, nullptr, p), ProfileStatus::Found);
    EXPECT_EQ(p.caps.colors, 256);
    EXPECT_TRUE(p.caps.bce);
    // The entry lists REP, but terminals that only borrow the name often lack it.
    EXPECT_FALSE(p.caps.rep);
    EXPECT_TRUE(p.caps.ech);
    EXPECT_FALSE(p.mono);
    EXPECT_EQ(p.caps.cursor_underline, "\x1b[3 q");
    EXPECT_EQ(p.caps.cursor_block, "\x1b[1 q");
    // Not the entry's Se (a steady block): the terminal's default shape until it tells its
    // current one, which the set-up asks for between the kitty and the attributes queries,
    // with the blink mode and the cursor colour.
    EXPECT_EQ(p.cursor_reset, "\x1b[0 q");
    EXPECT_EQ(term_setup_bytes(p, true),
              "\x1b[?1049h\x1b[22;0;0t\x1b[?7l\x1b[?1h\x1b="
              "\x1b[?1000;1002;1003;1006;2004h\x1b[>4;1m\x1b[?u\x1bP$q q\x1b\\\x1b[?12$p"
              "\x1b]12;?\x07\x1b[c");
    EXPECT_EQ(term_setup_bytes(p, false),
              "\x1b[?1049h\x1b[22;0;0t\x1b[?7l\x1b[?1h\x1b="
              "\x1b[?1000;1002;1003;1006;2004h\x1b[>4;1m");
    // Reverse order; SGR reset after the modifyOtherKeys reset, which a terminal that does
    // not know it may take for an underline. The cursor-show string (its ?12l stops the
    // blinking) before the style.
    EXPECT_EQ(term_give_back_bytes(p, false),
              "\x1b[>4m\x1b[?2004;1006;1003;1002;1000l\x1b[?1l\x1b>\x1b[?7h\x1b[m"
              "\x1b[?12l\x1b[?25h\x1b[0 q\x1b[H\x1b[2J\x1b[?1049l\x1b[23;0;0t");
    EXPECT_EQ(term_give_back_bytes(p, true).substr(0, 4), "\x1b[<u");
}

// The reply to the style query sets the shape given back; a style DECSCUSR does not have,
// or a terminal without Ss (the Linux console keeps its own sequence), changes nothing.
TEST(TermProfile, CursorStyleReplyIsGivenBack) {
    TermProfile p;
    term_profile_load("xterm-256color", -1, true, nullptr, p);
    term_profile_cursor_style(p, 6);
    term_profile_cursor_blink(p, 1);
    EXPECT_NE(term_give_back_bytes(p, false).find("\x1b[?12l\x1b[?25h\x1b[?12h\x1b[6 q"),
              std::string::npos);
    term_profile_cursor_style(p, 7);
    EXPECT_EQ(p.cursor_reset, "\x1b[6 q");
    for (int value : {0, 3, 4, 5}) {
        term_profile_load("xterm-256color", -1, true, nullptr, p);
        term_profile_cursor_blink(p, value);
        EXPECT_EQ(p.cursor_blink, "") << value;
    }
    term_profile_cursor_blink(p, 2);
    EXPECT_EQ(p.cursor_blink, "\x1b[?12l");
    term_profile_load("linux", -1, true, nullptr, p);
    EXPECT_FALSE(p.cursor_query);
    EXPECT_EQ(term_setup_bytes(p, true).find("\x1bP"), std::string::npos);
    term_profile_cursor_style(p, 6);
    EXPECT_EQ(p.cursor_reset, "\x1b[?0c");
}

// An entry without Ss (rxvt-unicode's; kitty's own has none either): no shapes and no
// DECSCUSR 0 until the terminal answers the style query, then DECSCUSR shapes.
TEST(TermProfile, StyleReplyBringsShapesWithoutSs) {
    TermProfile p;
    ASSERT_EQ(term_profile_load("rxvt-unicode-256color", -1, true, nullptr, p),
              ProfileStatus::Found);
    EXPECT_TRUE(p.cursor_query);
    EXPECT_EQ(p.caps.cursor_block, "");
    EXPECT_EQ(p.cursor_reset, "");
    term_profile_cursor_style(p, 5);
    EXPECT_EQ(p.caps.cursor_block, "\x1b[1 q");
    EXPECT_EQ(p.caps.cursor_underline, "\x1b[3 q");
    EXPECT_EQ(p.cursor_reset, "\x1b[5 q");
}

// The cursor colour: given back with Cr where the entry has it (xterm's OSC 112), else with
// the exact colour reported; a reply that names no colour leaves the colour alone.
TEST(TermProfile, CursorColourGivenBack) {
    TermProfile p;
    term_profile_load("xterm-256color", -1, true, nullptr, p);
    EXPECT_TRUE(term_profile_cursor_color(p, "rgb:0000/0000/0000", 18));
    EXPECT_TRUE(p.caps.cursor_color);
    EXPECT_NE(term_give_back_bytes(p, false).find("\x1b]112\x07"), std::string::npos);
    term_profile_load("rxvt-unicode-256color", -1, true, nullptr, p);
    EXPECT_FALSE(term_profile_cursor_color(p, "rgb:00\x1b[2J", 10));
    EXPECT_FALSE(p.caps.cursor_color);
    EXPECT_FALSE(term_profile_cursor_color(p, "", 0));
    EXPECT_TRUE(term_profile_cursor_color(p, "rgb:0000/0000/0000", 18));
    EXPECT_NE(term_give_back_bytes(p, false).find("\x1b]12;rgb:0000/0000/0000\x07"),
              std::string::npos);
    term_profile_load("linux", -1, true, nullptr, p);
    EXPECT_FALSE(term_profile_cursor_color(p, "rgb:0000/0000/0000", 18));
}

// Where the cursor's queries go: not to the Linux console, the DEC terminals, ansi and dumb,
// nor through GNU screen; tmux (TERM screen* with TMUX set) passes them.
TEST(TermProfile, CursorQueriesOnlyWhereHarmless) {
    struct Case {
        const char* term;
        const char* sty;
        const char* tmux;
        bool sent;
    };

    const Case cases[] = {
        {"xterm-256color", nullptr, nullptr, true},
        {"xterm-kitty", nullptr, nullptr, true},
        {"rxvt-unicode", nullptr, nullptr, true},
        {"st-256color", nullptr, nullptr, true},
        {"tmux-256color", nullptr, nullptr, true},
        {"screen-256color", nullptr, "/t,1,0", true},
        {"screen-256color", nullptr, nullptr, false},
        {"screen", nullptr, "", false},
        {"xterm-256color", "1234.pts-0", nullptr, false},
        {"linux", nullptr, nullptr, false},
        {"linux-16color", nullptr, nullptr, false},
        {"vt52", nullptr, nullptr, false},
        {"vt100", nullptr, nullptr, false},
        {"vt100-am", nullptr, nullptr, false},
        {"vt102", nullptr, nullptr, false},
        {"vt220", nullptr, nullptr, false},
        {"ansi", nullptr, nullptr, false},
        {"dumb", nullptr, nullptr, false},
        {"", nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(term_queries_harmless(c.term, c.sty, c.tmux), c.sent)
            << c.term << " STY=" << (c.sty ? c.sty : "-") << " TMUX=" << (c.tmux ? c.tmux : "-");
    }
    TermProfile p;
    term_profile_load("vt220", -1, true, nullptr, p);
    EXPECT_EQ(term_setup_bytes(p, true).find("\x1b]12"), std::string::npos);
    EXPECT_EQ(term_setup_bytes(p, true).find("$p"), std::string::npos);
}

// GNU screen holds a lone Esc while mouse reports are on, until the next key: under it (STY
// set, or TERM screen* outside tmux) the set-up turns on bracketed paste alone.
TEST(TermProfile, NoMouseUnderScreen) {
    struct Case {
        const char* term;
        const char* sty;
        const char* tmux;
        bool screen;
    };

    const Case cases[] = {
        {"screen", "1234.pts-0", nullptr, true},
        {"xterm-256color", "1234.pts-0", nullptr, true},
        {"screen.xterm-256color", nullptr, nullptr, true},
        {"screen-256color", nullptr, "/tmp/tmux-0/default,1,0", false},
        {"tmux-256color", nullptr, "/tmp/tmux-0/default,1,0", false},
        {"xterm-256color", "", nullptr, false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(term_under_screen(c.term, c.sty, c.tmux), c.screen)
            << (c.term ? c.term : "-") << " STY=" << (c.sty ? c.sty : "-");
    }
    TermProfile p;
    term_profile_load("screen", -1, true, nullptr, p);
    p.mouse           = false;
    std::string setup = term_setup_bytes(p, true);
    EXPECT_EQ(setup.find("1000"), std::string::npos) << setup;
    EXPECT_NE(setup.find("\x1b[?2004h"), std::string::npos) << setup;
}

TEST(TermProfile, TerminalsThatDiffer) {
    TermProfile p;
    // tmux: no bce, no ECH, no autowrap capability.
    ASSERT_EQ(term_profile_load("screen-256color", -1, true, nullptr, p), ProfileStatus::Found);
    EXPECT_FALSE(p.caps.bce);
    EXPECT_FALSE(p.caps.ech);
    EXPECT_TRUE(p.wrap_off.empty());
    EXPECT_TRUE(p.wrap_on.empty());
    // The Linux console: its own cursor sizes, 8 colours.
    ASSERT_EQ(term_profile_load("linux", -1, true, nullptr, p), ProfileStatus::Found);
    EXPECT_EQ(p.caps.colors, 8);
    EXPECT_TRUE(p.caps.bce && p.caps.ech);
    EXPECT_EQ(p.caps.cursor_block, "\x1b[?6c");
    EXPECT_EQ(p.cursor_reset, "\x1b[?0c");
    // No colours at all: monochrome.
    ASSERT_EQ(term_profile_load("vt100", -1, true, nullptr, p), ProfileStatus::Found);
    EXPECT_TRUE(p.mono);
}

TEST(TermProfile, NoColorAsksForMonochromeWhenNotEmpty) {
    TermProfile p;
    term_profile_load("xterm-256color", -1, true, "1", p);
    EXPECT_TRUE(p.mono);
    term_profile_load("xterm-256color", -1, true, "", p);
    EXPECT_FALSE(p.mono);
}

TEST(TermProfile, UnknownOrUnsetTerminalGetsDefaults) {
    TermProfile p;
    for (const char* term : {"no-such-terminal-here", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(term_profile_load(term, -1, false, nullptr, p), ProfileStatus::Defaults);
        EXPECT_EQ(p.caps.colors, 8);
        EXPECT_FALSE(p.caps.utf8);
        EXPECT_EQ(p.enter_screen, "\x1b[?1049h");
        EXPECT_EQ(p.caps.cursor_show, "\x1b[?25h");
    }
}

TEST(TermProfile, DumbTerminalIsRefused) {
    TermProfile p;
    EXPECT_EQ(term_profile_load("dumb", -1, true, nullptr, p), ProfileStatus::Unusable);
}

// GNU screen holds a lone Esc back while a mouse mode is on, so under screen the mouse stays
// off: as the environment tells at start (STY without TMUX: STY leaks into a tmux started
// from screen, and TERM=screen* is tmux's default), and as the multiplexer names itself in
// its reply, asked where screen may be.
TEST(TermProfile, NoMouseUnderGnuScreen) {
    struct Case {
        const char* term;
        const char* sty;
        const char* tmux;
        bool mouse;  // at start
        bool asked;  // the multiplexer asked to name itself
        int named;   // what its reply names (0: no reply)
        bool mouse_after;
    };

    // clang-format off
    const Case cases[] = {
        {"screen",         "1234.pts-0.host", nullptr,       false, true,  0,  false},
        {"screen",         "1234.pts-0.host", nullptr,       false, true,  TERM_NAMES_SCREEN, false},
        {"screen-256color", "1234.pts-0.host", "/tmp/tmux-0/default,1,0", true, true,
         TERM_NAMES_TMUX, true},
        {"screen",         nullptr,           nullptr,       false, true,  TERM_NAMES_SCREEN, false},
        {"screen",         nullptr,           nullptr,       false, true,  TERM_NAMES_TMUX, true},
        {"tmux-256color",  nullptr,           "/tmp/tmux-0/default,1,0", true, false, 0, true},
        {"xterm-256color", nullptr,           nullptr,       true,  false, 0,  true},
        {"xterm-256color", "",                nullptr,       true,  false, 0,  true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " STY=" + (c.sty ? c.sty : "-") +
                     " TMUX=" + (c.tmux ? c.tmux : "-") + " named " + std::to_string(c.named));
        TermProfile p       = term_profile_defaults(true);
        p.mouse             = !term_under_screen(c.term, c.sty, c.tmux);
        p.multiplexer_query = term_may_be_screen(c.term, c.sty);
        EXPECT_EQ(p.mouse, c.mouse);
        EXPECT_EQ(p.multiplexer_query, c.asked);
        std::string setup = term_setup_bytes(p, true);
        EXPECT_EQ(setup.find("\x1b[?1000;1002;1003;1006;2004h") != std::string::npos, c.mouse);
        EXPECT_NE(setup.find("2004h"), std::string::npos) << "bracketed paste";
        EXPECT_EQ(setup.find("\x1b[>c") != std::string::npos, c.asked);
        if (c.named != 0) {
            term_profile_multiplexer(p, c.named);
        }
        EXPECT_EQ(p.mouse, c.mouse_after);
        EXPECT_EQ(term_setup_bytes(p, false).find("\x1b[?1000") != std::string::npos, c.mouse_after)
            << "taken again after a stop";
        EXPECT_NE(term_give_back_bytes(p, false).find("\x1b[?2004;1006;1003;1002;1000l"),
                  std::string::npos);
    }
}

TEST(TermProfile, LocaleUtf8FromTheFirstVariableSet) {
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    };

    // clang-format off
    const Case cases[] = {
        {nullptr,       nullptr,       "en_US.UTF-8", true},
        {nullptr,       nullptr,       "de_DE.utf8",  true},
        {"C",           nullptr,       "en_US.UTF-8", false},
        {"",            "C.UTF-8",     "C",           true},
        {nullptr,       "de_DE@euro",  "en_US.UTF-8", false},
        {nullptr,       nullptr,       nullptr,       false},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(term_locale_is_utf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

}  // namespace
