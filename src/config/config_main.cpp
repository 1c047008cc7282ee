// The run from entry to exit: command line, files, block, screen, form, save, screen back,
// in this order and never back.
//
// Files (run_files.h). VARO.COM and VARO.CFG live in the current directory; a missing
// VARO.CFG is created under the upper-case name. Nothing else may damage them: closed standard
// descriptors are opened on /dev/null before any file, so no file becomes standard error; each
// file is locked (flock) right after it is opened, until its write and close, so a second
// varocfg is refused before the screen (a file system that cannot lock does not stop the run);
// and at the save each regular file is checked just before its own write (its name still leads
// to the same device and inode, its size and its block's bytes are as read) and left alone when
// it changed, while the other file is still written when its own checks pass.
//
// Error lines. Open failures are written as perror("Error:") writes them, so the line reads
// "Error:: <message>", with their hints (run_hints.h). They are printed before the screen is
// taken over. A failure while saving is written while the save still holds the signals, so
// that a signal arriving during the save cannot end the program before it is said; it appears only
// after the screen has been given back (standard error is held in memory while the screen is
// taken), in the form "Error: writing VARO.COM: <message>". A VARO.CFG that is VARO.COM itself (a
// link) is refused before anything is shown, since saving would overwrite the viewer's first bytes.
// Each error line is followed by a hint (run_hints.h), one line "varocfg: ..." that names the file
// and the directory and says what to do; like the error lines, hints are printed only before the
// screen is taken or after it is given back. --help and --version as the first word print to
// standard output and end before any file is opened; --get and --set as the first word are the
// settings without the form (settings_cli.cpp), which open and save through the same steps.
// -C DIR as the first two words makes the run work in DIR as if started there.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/run_files.h"
#include "config/run_hints.h"
#include "platform/outside_text.h"

namespace {

const char USAGE[] =
    "Usage: varocfg [/B]\n"
    "       varocfg --get [/B] [NAME]\n"
    "       varocfg --set [-n|--dry-run] [/B] NAME=VALUE...\n"
    "       varocfg --help | --version\n"
    "\n"
    "Edits the settings of the VARO viewer: run it in the directory that holds VARO.COM.\n"
    "\n"
    "  -C DIR     as the first two words, before any of the above: work in DIR as if\n"
    "             started there\n"
    "  /B         first take the settings kept in VARO.CFG (from an older copy)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Keys: Ctrl-Enter, Ctrl-J, or Enter on the last field saves and ends (where Ctrl-Enter\n"
    "sends plain Enter, use either of the others); Esc leaves without saving.\n"
    "\n"
    "Files: VARO.COM (the settings at bytes 50-138) and VARO.CFG (bytes 0-88, created when\n"
    "missing), both in the current directory, both written in place.\n"
    "\n"
    "Exit status: 0 saved into both files; 1 an error (the line says which) or Esc;\n"
    "130 Ctrl-C; 128+n ended by signal n; 255 no memory for the screen.\n";

// A usage error: one line, status 1.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "varocfg: %s\n", text.c_str());
    return 1;
}

// -C DIR: the run goes on in `dir`. A relative VAROCFG_TRACE keeps naming a file of the
// directory the program was started in. 0, or 1 with the line that names the directory.
int enter_directory(const char* dir) {
    const char* trace = std::getenv("VAROCFG_TRACE");
    if (trace != nullptr && *trace != '\0' && *trace != '/') {
        if (char* start = getcwd(nullptr, 0)) {
            setenv("VAROCFG_TRACE", (std::string(start) + "/" + trace).c_str(), 1);
            std::free(start);
        }
    }
    if (chdir(dir) != 0) {
        return usage_error("cannot work in " + outside_text_shown(dir) +
                           " (-C): " + std::strerror(errno));
    }
    return 0;
}

}  // namespace

// The form's run once the options are read.
int config_run(int16_t import_flag);

int config_main(int argc, char* argv[]) {
    // Before any file is opened, so that none of them can be standard error.
    open_standard_descriptors();
    if (argc > 1 && std::strcmp(argv[1], "-C") == 0) {
        if (argc < 3) {
            return usage_error("-C needs a directory: -C DIR");
        }
        if (int status = enter_directory(argv[2]); status != 0) {
            return status;
        }
        // The rest of the words, with the program's name before them.
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        return print_out(USAGE + settings_cli_help(), "help");
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        return print_out("varocfg " VAROCFG_VERSION "\n", "version");
    }
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-C") == 0) {
            // Refused rather than taken as a word of its own: anywhere else it is a mistake.
            return usage_error("-C DIR is taken only as the first two words");
        }
    }
    if (argc > 1 && std::strcmp(argv[1], "--get") == 0) {
        return settings_get(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "--set") == 0) {
        return settings_set(argc, argv);
    }

    // Command line.
    int16_t import_flag = 0;
    int16_t option;
    while ((option = option_scan(argc, argv, "Bb")) != -1) {
        if (std::toupper(static_cast<unsigned char>(option)) == 'B') {
            import_flag = 1;
        } else if (option == '?' && option_report != 0) {
            hint_unknown_option();
        }
    }

    return config_run(import_flag);
}

int config_run(int16_t import_flag) {
    OpenedFile com;
    OpenedFile cfg;
    SettingsBlock block;
    if (int status = run_open_files(OpenFor::Save, true, com, cfg, block); status != 0) {
        return status;
    }

    // Block.
    if (import_flag) {
        settings_import(cfg.fd, block);
    }

    // Screen and form. After an abort both files stay open (and locked) until the program
    // ends.
    screen_begin();
    if (settings_form(block) != 0) {
        screen_end();
        return 1;
    }

    // Save, which gives the screen back while VARO.CFG is flushed, and its report of anything
    // that failed; standard error, held until the end, prints it after the give-back.
    SaveResults results = save_block(com, cfg, block, report_save);
    screen_end();
    return results.com.failed() || results.cfg.failed() ? 1 : 0;
}
