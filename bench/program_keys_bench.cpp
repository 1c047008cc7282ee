// Scaling of the whole program: config_main on the script console in a scratch directory
// holding a sample VARO.COM, with a key script of N keys that edits, moves about and never
// finishes the form, then Esc. The time per key must stay flat from 1,000 to 100,000 keys;
// the run with 0 keys gives the fixed cost (files, screen save, form set-up), which the
// report takes off before dividing by N.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config/config.h"
#include "platform/script_console.h"
#include "windows/windows.h"

namespace {

// The keys of one round: typing, moves inside and between fields, deletes, insert mode.
// None of them finishes the form (no Enter, no Ctrl-Enter) and every field stays valid.
const std::vector<uint16_t>& key_round() {
    static const std::vector<uint16_t> round = {
        bios_key_for_ascii('a'),
        bios_key_for_ascii('b'),
        bios_key_for_ascii('c'),
        KEY_TAB,
        bios_key_for_ascii('1'),
        KEY_RIGHT,
        KEY_LEFT,
        KEY_CTRL_RIGHT,
        bios_key_for_ascii('x'),
        KEY_BACKSPACE,
        KEY_HOME,
        KEY_END,
        KEY_SHIFT_TAB,
        KEY_DEL,
        KEY_DOWN,
        KEY_INS,
        bios_key_for_ascii('q'),
        KEY_INS,
        KEY_UP,
        KEY_CTRL_LEFT,
        KEY_TAB,
        KEY_TAB,
    };
    return round;
}

// A scratch directory with a VARO.COM of 512 bytes, made once per process.
const std::string& scratch_dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/varocfg_bench.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            std::perror("bench: mkdtemp");
            std::exit(1);
        }
        std::vector<uint8_t> com(512, 0x90);
        uint8_t* block           = com.data() + SETTINGS_COM_OFFSET;
        block[OFF_HEADING_ATTR]  = 0x70;
        block[OFF_BODY_ATTR]     = 0x17;
        block[OFF_FIND_ATTR]     = 0x1E;
        block[OFF_COM_PORT_HIGH] = 0x03;
        std::memset(block + OFF_MODEM_INIT, ' ', LEN_MODEM_INIT);
        std::memcpy(block + OFF_MODEM_INIT, "ATZ", 3);
        std::memcpy(block + OFF_EDITOR_NAME, "EDIT    ", LEN_EDITOR_NAME);
        std::memcpy(block + OFF_MODEM_DISCONNECT, "+++ATH0  ", LEN_MODEM_DISCONNECT);
        std::memcpy(block + OFF_ENV_VAR_NAME, "VARO", LEN_ENV_VAR_NAME);
        std::string path = std::string(tmpl) + "/VARO.COM";
        int fd           = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, com.data(), com.size()) != static_cast<ssize_t>(com.size()) ||
            close(fd) != 0) {
            std::perror("bench: writing VARO.COM");
            std::exit(1);
        }
        std::atexit([] {
            std::string d = scratch_dir();
            unlink((d + "/VARO.COM").c_str());
            unlink((d + "/VARO.CFG").c_str());
            rmdir(d.c_str());
        });
        return std::string(tmpl);
    }();
    return dir;
}

void BM_program_keys(benchmark::State& state) {
    const auto keys = static_cast<size_t>(state.range(0));
    std::string here(4096, '\0');
    if (getcwd(here.data(), here.size()) == nullptr || chdir(scratch_dir().c_str()) != 0) {
        state.SkipWithError("cannot enter the scratch directory");
        return;
    }
    char name[]  = "varocfg";
    char* argv[] = {name, nullptr};
    for (auto _ : state) {
        state.PauseTiming();
        ScriptConsole script;
        const auto& round = key_round();
        for (size_t i = 0; i < keys; ++i) {
            script.key(round[i % round.size()]);
        }
        script.key(KEY_ESC);
        bench_reset_machine(&script.console);
        // An abort leaves both files open; the lowest free descriptor tells which to close.
        int first_fd = open("/dev/null", O_RDONLY);
        close(first_fd);
        state.ResumeTiming();

        int status = config_main(1, argv);

        state.PauseTiming();
        close_range(static_cast<unsigned>(first_fd), ~0U, 0);
        window_state_reset();
        if (status != 1 || !script.used_up()) {
            state.SkipWithError("the run did not end with the final Esc");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(keys));
    if (chdir(here.c_str()) != 0) {
        state.SkipWithError("cannot go back to the starting directory");
    }
}

const bool described = [] {
    bench_describe({"BM_program_keys", "config_main: keys through the whole program", "key",
                    "Google Benchmark; script console, N keys then Esc; (t(N) - t(0)) / N"});
    return true;
}();

}  // namespace

BENCHMARK(BM_program_keys)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
