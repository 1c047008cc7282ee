// The environment every test program starts from, whatever the caller's shell holds: a UTF-8
// locale, TERM=xterm-256color, and none of the variables that change what the program or the
// tools it is tested with do (the terminal it believes it is in, colour, the window size, a
// terminfo of the caller's, the program's own trace and faults, temporary directories). The
// children a test starts inherit it; a test that needs another value sets it itself, per row.
//
// The run's own choices pass through: VAROCFG_SKIP, VAROCFG_UPDATE_GOLDEN, and the variables
// ctest or a test gives its own children (VAROCFG_SOURCE_DIR, VAROCFG_RESERVED_CHILD).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

inline void test_environment_clean() {
    static const char* const kept[]    = {"VAROCFG_SKIP", "VAROCFG_UPDATE_GOLDEN",
                                          "VAROCFG_SOURCE_DIR", "VAROCFG_RESERVED_CHILD"};
    static const char* const cleared[] = {"LC_ALL",        "LANGUAGE", "TMUX",       "TMUX_PANE",
                                          "STY",           "WINDOW",   "TERMCAP",    "TERMINFO",
                                          "TERMINFO_DIRS", "NO_COLOR", "COLORTERM",  "COLUMNS",
                                          "LINES",         "TMPDIR",   "TMUX_TMPDIR"};
    std::vector<std::string> names;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name  = entry.substr(0, entry.find('='));
        bool ours         = name.rfind("VAROCFG_", 0) == 0 || name.rfind("LC_", 0) == 0;
        for (const char* k : kept) {
            ours = ours && name != k;
        }
        if (ours) {
            names.push_back(name);
        }
    }
    for (const char* c : cleared) {
        names.emplace_back(c);
    }
    for (const std::string& name : names) {
        unsetenv(name.c_str());
    }
    setenv("LANG", "C.UTF-8", 1);
    setenv("TERM", "xterm-256color", 1);
}
