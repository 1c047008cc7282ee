// Tests that need a program from outside (tmux, tic) call require_tool first: without it the
// test fails naming the program and its Debian package. It is skipped only when the run chose
// so with VAROCFG_SKIP (names separated by commas or spaces), which `make test` prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

// Whether VAROCFG_SKIP names `tool`.
inline bool skip_chosen_for(const std::string& tool) {
    const char* list  = std::getenv("VAROCFG_SKIP");
    std::string words = list != nullptr ? list : "";
    for (char& c : words) {
        if (c == ',') {
            c = ' ';
        }
    }
    std::istringstream in(words);
    std::string word;
    while (in >> word) {
        if (word == tool) {
            return true;
        }
    }
    return false;
}

// Whether `tool` is on the PATH.
inline bool tool_installed(const std::string& tool) {
    return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// Fails the test (or skips it, when VAROCFG_SKIP names the tool) when `tool` is missing. A
// macro, so that GTEST_SKIP and FAIL end the calling test.
#define REQUIRE_TOOL(tool, package)                                                    \
    do {                                                                               \
        if (!tool_installed(tool)) {                                                   \
            if (skip_chosen_for(tool)) {                                               \
                GTEST_SKIP() << tool << " is not installed and VAROCFG_SKIP names it"; \
            }                                                                          \
            FAIL() << tool << " is not installed (Debian package " << package          \
                   << "); VAROCFG_SKIP=" << tool << " skips this test";                \
        }                                                                              \
    } while (false)
