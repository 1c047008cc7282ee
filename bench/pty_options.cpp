// pty_measure's command line.
#include "pty_options.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Builds an Options in one left-to-right pass over the command line. Flags overwrite the defaults
// Options starts with, so a repeated flag keeps its last value; the words after "--" become the
// program and its arguments. Bad input ends in usage(), which exits with status 2 and never
// returns, so no caller needs an error path.
void usage() {
    std::fprintf(
        stderr,
        "usage: pty_measure [--runs N] [--edit-runs N] [--idle-runs N] [--prefed-runs N]\n"
        "                   [--idle-ms MS] [--quiet-ms MS] [--paste N,N,...] [--paste-runs N]\n"
        "                   [--com FILE]\n"
        "                   [--only accept|edit|esc|exit-wait|idle|prefed|paste|set]\n"
        "                   [--raw] -- PROGRAM [ARGS...]\n");
    std::exit(2);
}

// strtol stops at the first non-digit and only a comma is stepped over: "1000,2000" gives {1000,
// 2000}, while "5x" fails on the second pass, where no digit is found.
std::vector<int> parse_int_list(const char* s) {
    std::vector<int> out;
    while (*s) {
        char* end = nullptr;
        long v    = std::strtol(s, &end, 10);
        if (end == s || v <= 0) {
            usage();
        }
        out.push_back(static_cast<int>(v));
        s = (*end == ',') ? end + 1 : end;
    }
    return out;
}

}  // namespace

Options parse_options(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // Moves the loop's own index, so the ++i of the for then passes the value. The next word
        // is taken whatever it looks like.
        auto next     = [&]() -> const char* {
            if (i + 1 >= argc) {
                usage();
            }
            return argv[++i];
        };
        if (a == "--") {
            ++i;
            break;
        } else if (a == "--runs") {
            o.runs = std::atoi(next());
        } else if (a == "--edit-runs") {
            o.edit_runs = std::atoi(next());
        } else if (a == "--idle-runs") {
            o.idle_runs = std::atoi(next());
        } else if (a == "--prefed-runs") {
            o.prefed_runs = std::atoi(next());
        } else if (a == "--idle-ms") {
            o.idle_ms = std::atoi(next());
        } else if (a == "--quiet-ms") {
            o.quiet_ms = std::atoi(next());
        } else if (a == "--paste") {
            o.paste_sizes = parse_int_list(next());
        } else if (a == "--paste-runs") {
            o.paste_runs = std::atoi(next());
        } else if (a == "--com") {
            o.com_file = next();
        } else if (a == "--only") {
            o.only = next();
        } else if (a == "--raw") {
            o.raw = true;
        } else {
            usage();
        }
    }
    for (; i < argc; ++i) {
        o.argv.emplace_back(argv[i]);
    }
    // The program starts in the scratch directory: a relative path to it must not break.
    if (!o.argv.empty() && o.argv[0].find('/') != std::string::npos) {
        // realpath allocates the result, hence the free; when it fails, the path stays as typed.
        if (char* full = realpath(o.argv[0].c_str(), nullptr)) {
            o.argv[0] = full;
            std::free(full);
        }
    }
    // atoi yields 0 for text that is no number, so "--runs abc" is turned away here.
    if (o.argv.empty() || o.runs < 1 || o.edit_runs < 1 || o.idle_runs < 1 || o.prefed_runs < 1 ||
        o.paste_runs < 1) {
        usage();
    }
    return o;
}
