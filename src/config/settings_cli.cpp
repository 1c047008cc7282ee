// The settings without a terminal: --get [/B] [NAME] prints them, --set [/B] NAME=VALUE...
// stores them. Neither takes the screen or the terminal, so both work from a script, over ssh
// without a terminal, or with standard input and output redirected.
//
// The names, in the form's order: editor, com-port, modem-init, modem-disconnect, env-var.
// A value is written and read one line each: a byte that is not printable ASCII is \xNN (two
// hex digits), and the backslash is \\, so what --get prints --set reads back unchanged.
//
// --get opens VARO.COM read-only (a read-only copy or a disk image will do), and VARO.CFG only
// under /B, read-only and never creating it. It takes a shared lock, so that many --get runs go
// together while a form or a --set holding the file refuses it as busy.
//
// --set writes only what changes: a file whose block is the new one already is left as it
// is, unwritten and unsynced. --set -n (--dry-run) checks everything --set checks before it
// writes, opening the files only to read them, and prints what --set would write and change.
//
// --set checks every value against its field's template as a typed key is checked, before any
// file is opened for writing, so that a refused value refuses the whole command with nothing
// written. A text the template refuses is taken only when it is what the field holds already,
// as the form saves a field the user leaves alone unchanged: so each line --get prints is taken
// back by --set, even for a field holding a byte no key can type. It
// then opens, reads and saves the files through the very steps of the form's run
// (run_files.h): the same lock, read-ahead, checks before each write, signal hold, flushes,
// error lines, hints and exit statuses. Fields not named are stored as a finished form stores
// a field that was not edited.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/run_files.h"
#include "config/run_hints.h"
#include "forms/forms.h"
#include "platform/outside_text.h"

namespace {

// The names, for the line that refuses a name no setting has.
std::string names_list() {
    std::string out;
    for (size_t i = 0; i < SETTING_COUNT; i++) {
        out += i == 0 ? "" : i + 1 == SETTING_COUNT ? " and " : ", ";
        out += SETTINGS[i].name;
    }
    return out;
}

const Setting* field_named(const std::string& name) {
    for (const Setting& f : SETTINGS) {
        if (name == f.name) {
            return &f;
        }
    }
    return nullptr;
}

// A usage error: one line, status 1.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "varocfg: %s\n", text.c_str());
    return 1;
}

// A word from the command line as it may be printed (control bytes escaped).
std::string shown(const std::string& word) {
    return outside_text_shown(word.c_str());
}

std::string escaped(const char* bytes, size_t len, bool keep_backslash = false) {
    return bytes_escaped(std::string_view(bytes, len), keep_backslash);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes `value` stands for; false when it holds a backslash that begins neither \\ nor
// \xNN, and `why` says which.
bool unescaped(const std::string& value, std::string& out, std::string& why) {
    out.clear();
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (i + 1 < value.size() && value[i + 1] == '\\') {
            out += '\\';
            i++;
            continue;
        }
        if (i + 3 < value.size() && value[i + 1] == 'x' && hex_digit(value[i + 2]) >= 0 &&
            hex_digit(value[i + 3]) >= 0) {
            out += static_cast<char>(hex_digit(value[i + 2]) * 16 + hex_digit(value[i + 3]));
            i += 3;
            continue;
        }
        why = "a backslash begins only \\\\ or \\xNN";
        return false;
    }
    return true;
}

// One value of --set: the field, the text it gets (padded to the field's width), and why it
// is refused when it is. A text is refused outright when it cannot stand in the field at all
// (a bad escape, too long, a NUL); a text the field's template refuses is taken only when it
// is the text the field holds already (below).
struct SetValue {
    const Setting* field = nullptr;
    std::string text;
    std::string given;    // as the refusal line shows it
    std::string refusal;  // empty: taken
    bool outright = false;
};

// Reads `value` (as given on the command line) for `f`.
SetValue value_read(const Setting& f, const std::string& value) {
    SetValue v{&f, "", "", "", true};
    std::string why;
    if (!unescaped(value, v.text, why)) {
        // Shown as it was given, since it could not be read.
        v.given   = escaped(value.data(), value.size(), true);
        v.refusal = why;
        return v;
    }
    v.given = escaped(v.text.data(), v.text.size());
    if (v.text.size() > f.width) {
        v.refusal = "too long: " + std::to_string(v.text.size()) + " characters";
    } else if (size_t nul = v.text.find('\0'); nul != std::string::npos) {
        // A NUL would end the text there, as it does in the stored block.
        v.refusal = "\\x00 at character " + std::to_string(nul + 1);
    } else if (int32_t at = template_text_refused(f.tmpl, v.text.data(), v.text.size()); at != 0) {
        const size_t i = static_cast<size_t>(at - 1);
        v.refusal      = escaped(v.text.data() + i, 1) + " at character " + std::to_string(at);
        v.outright     = false;
    }
    v.text.resize(f.width, ' ');
    return v;
}

// Whether a value the template refuses has to be compared with the field's text.
bool any_to_compare(const std::vector<SetValue>& values) {
    for (const SetValue& v : values) {
        if (!v.refusal.empty() && !v.outright) {
            return true;
        }
    }
    return false;
}

// Prints the refusal line of every value that is refused: outright, or refused by its
// template while it is not the text its field holds in `texts` (a stored byte no key can type,
// given back unchanged, is taken, as the form keeps a field the user leaves alone). Null
// `texts`: those are all refused. Returns whether any was refused.
bool print_refusals(const std::vector<SetValue>& values, SettingsTexts* texts) {
    bool any = false;
    for (const SetValue& v : values) {
        const bool unchanged =
            !v.outright && texts != nullptr &&
            std::memcmp(setting_text(*texts, *v.field), v.text.data(), v.field->width) == 0;
        if (!v.refusal.empty() && !unchanged) {
            std::fprintf(stderr,
                         "varocfg: %s=\"%s\" is refused (%s): the %s field takes %s; nothing "
                         "was written\n",
                         v.field->name, v.given.c_str(), v.refusal.c_str(), v.field->label,
                         v.field->accepts);
            any = true;
        }
    }
    return any;
}

// Whether `word` is the option /B (either case).
bool is_import_option(const char* word) {
    return word[0] == '/' && (word[1] == 'B' || word[1] == 'b') && word[2] == '\0';
}

// The block of VARO.COM for --get (`how` Look) or for --set's look before it writes
// (LookBeforeSave), under /B with the kept fields of VARO.CFG over it: 0, or the exit status
// with the line printed. Both files are closed again.
int read_settings(OpenFor how, bool import, SettingsBlock& block) {
    OpenedFile com;
    OpenedFile cfg;
    int status = run_open_files(how, import, com, cfg, block);
    if (status == 0 && import && cfg.fd >= 0) {
        settings_import(cfg.fd, block);
    }
    run_close_files(com, cfg);
    return status;
}

// What --set --dry-run prints: a line for each file the save would write ("would write
// VARO.COM", "would create VARO.CFG"; no "=" in them, so none reads as a setting), then in
// --get's format each setting whose text in `block` differs from VARO.COM's `as_read`.
std::string dry_run_lines(const OpenedFile& com, const OpenedFile& cfg,
                          const SettingsBlock& as_read, const SettingsBlock& block) {
    std::string out;
    if (std::memcmp(com.block, block.bytes, SETTINGS_SIZE) != 0) {
        out += "would write " + com.name + "\n";
    }
    if (cfg.fd < 0) {
        out += "would create VARO.CFG\n";
    } else if (cfg.block_len != SETTINGS_SIZE ||
               std::memcmp(cfg.block, block.bytes, SETTINGS_SIZE) != 0) {
        out += "would write " + cfg.name + "\n";
    }
    SettingsTexts before;
    SettingsTexts after;
    settings_texts_from_block(as_read, before);
    settings_texts_from_block(block, after);
    for (const Setting& f : SETTINGS) {
        const char* text = setting_text(after, f);
        if (std::strcmp(setting_text(before, f), text) != 0) {
            out += std::string(f.name) + "=" + escaped(text, std::strlen(text)) + "\n";
        }
    }
    return out;
}

}  // namespace

std::string settings_cli_help() {
    std::string names;
    for (const Setting& f : SETTINGS) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-17s %s\n", f.name, f.accepts);
        names += line;
    }
    return "\n"
           "Settings without the form or a terminal (for scripts):\n"
           "  varocfg --get [/B] [NAME]         print NAME=VALUE for each setting, or one value\n"
           "  varocfg --set [/B] NAME=VALUE...  store them, as finishing the form would; a file\n"
           "                                    holding them already is not written\n"
           "  varocfg --set -n [/B] NAME=VALUE...  (or --dry-run) check them and print the\n"
           "                                    files that would be written and the settings\n"
           "                                    that would change; nothing is written\n"
           "The settings (NAME, then what it takes):\n" +
           names +
           "Bytes that are not printable ASCII are written \\xNN, the backslash \\\\. A refused\n"
           "value refuses the whole --set (status 1, nothing written). Example:\n"
           "  varocfg --set editor=VI com-port=2 'modem-init=ATZ\\x0d'\n";
}

int settings_get(int argc, char* argv[]) {
    int i             = 2;
    const bool import = i < argc && is_import_option(argv[i]);
    if (import) {
        i++;
    }
    const Setting* only = nullptr;
    if (i < argc) {
        const std::string word = argv[i];
        if (!word.empty() && word[0] == '/') {
            return usage_error("the only option is /B, right after --get: " + shown(word));
        }
        only = field_named(word);
        if (only == nullptr) {
            return usage_error("no setting is named \"" + shown(word) + "\"; the names are " +
                               names_list());
        }
        if (i + 1 < argc) {
            return usage_error("--get shows all settings or one: give at most one NAME");
        }
    }

    SettingsBlock block{};
    if (int status = read_settings(OpenFor::Look, import, block); status != 0) {
        return status;
    }
    SettingsTexts texts;
    settings_texts_from_block(block, texts);
    std::string out;
    for (const Setting& f : SETTINGS) {
        if (only != nullptr && only != &f) {
            continue;
        }
        const char* text = setting_text(texts, f);
        if (only == nullptr) {
            out += f.name;
            out += '=';
        }
        out += escaped(text, std::strlen(text));
        out += '\n';
    }
    return print_out(out, "settings");
}

int settings_set(int argc, char* argv[]) {
    int i = 2;
    const bool dry_run =
        i < argc && (std::strcmp(argv[i], "-n") == 0 || std::strcmp(argv[i], "--dry-run") == 0);
    if (dry_run) {
        i++;
    }
    const bool import = i < argc && is_import_option(argv[i]);
    if (import) {
        i++;
    }
    if (i >= argc && !import) {
        return usage_error("--set needs NAME=VALUE pairs, or /B; the names are " + names_list());
    }
    // Every pair is read and checked before any file is opened.
    std::vector<SetValue> values;
    bool given[SETTING_COUNT] = {};
    for (; i < argc; i++) {
        const std::string word = argv[i];
        const size_t eq        = word.find('=');
        if (eq == std::string::npos) {
            if (!word.empty() && word[0] == '/') {
                return usage_error("the only option is /B, right after --set: " + shown(word));
            }
            if (word == "-n" || word == "--dry-run") {
                return usage_error(word + " comes right after --set, before /B");
            }
            return usage_error("--set takes NAME=VALUE pairs: \"" + shown(word) + "\" has no =");
        }
        const std::string name = word.substr(0, eq);
        const Setting* f       = field_named(name);
        if (f == nullptr) {
            return usage_error("no setting is named \"" + shown(name) + "\"; the names are " +
                               names_list());
        }
        const auto index = static_cast<size_t>(f - SETTINGS);
        if (given[index]) {
            // Refused rather than letting one of the two win: a script that names a setting
            // twice has a mistake in it, and which value it meant is not known.
            return usage_error(std::string(f->name) +
                               " is given twice: give each setting once; nothing was written");
        }
        given[index] = true;
        values.push_back(value_read(*f, word.substr(eq + 1)));
    }
    // A text the template refuses may still be the field's own: look, read-only, before
    // anything is opened for writing or created.
    SettingsTexts seen;
    bool looked = false;
    if (any_to_compare(values)) {
        SettingsBlock now{};
        if (int status = read_settings(OpenFor::LookBeforeSave, import, now); status != 0) {
            return status;
        }
        settings_texts_from_block(now, seen);
        looked = true;
    }
    if (print_refusals(values, looked ? &seen : nullptr)) {
        return 1;
    }

    OpenedFile com;
    OpenedFile cfg;
    SettingsBlock block;
    const OpenFor how = dry_run ? OpenFor::Check : OpenFor::Save;
    if (int status = run_open_files(how, true, com, cfg, block); status != 0) {
        return status;
    }
    const SettingsBlock as_read = block;
    if (import && cfg.fd >= 0) {
        settings_import(cfg.fd, block);
    }
    // The texts as the form shows them, the named ones replaced, stored as a finish stores them.
    SettingsTexts texts;
    settings_texts_from_block(block, texts);
    if (print_refusals(values, &texts)) {
        return 1;  // the field changed since the look above; nothing is written
    }
    for (SetValue& v : values) {
        std::memcpy(setting_text(texts, *v.field), v.text.data(), v.field->width);
    }
    settings_texts_to_block(texts, block);
    if (dry_run) {
        const std::string out = dry_run_lines(com, cfg, as_read, block);
        run_close_files(com, cfg);
        return print_out(out, "settings");
    }
    SaveResults results = save_block(com, cfg, block, report_save, true);
    return results.com.failed() || results.cfg.failed() ? 1 : 0;
}
