// The key decoder's throughput on a mixed byte stream, as a terminal sends it while a user
// types, moves the mouse and pastes: printable text, cursor and function keys in their CSI
// and SS3 forms, kitty and modifyOtherKeys forms, Ctrl letters, SGR mouse motion and button
// reports, and a bracketed paste. One item is one byte.
#include <string>

#include "bench_support.h"
#include "terminal/key_decoder.h"

namespace {

std::string mixed_stream() {
    std::string one;
    one += "Hello, world 0123456789";            // typed text
    one += "\x1b[A\x1b[B\x1b[C\x1b[D";           // cursor keys, normal mode
    one += "\x1bOA\x1bOB\x1bOC\x1bOD";           // cursor keys, application mode
    one += "\x1b[1;5C\x1b[1;5D\x1b[H\x1b[F";     // Ctrl-Right, Ctrl-Left, Home, End
    one += "\x1b[2~\x1b[3~\x1b[5~\x1b[6~";       // Ins Del PgUp PgDn
    one += "\x1bOP\x1b[15~\x1b[24~";             // F1 F5 F12
    one += "\x1b[13;5u\x1b[27;5;13~\x1b[Z\t\r";  // Ctrl-Enter twice, Shift-Tab, Tab, Enter
    one += "\x14\x15\x19\x12\x7f\x08";           // Ctrl-T U Y R, Backspace, Ctrl-Backspace
    for (int i = 0; i < 8; ++i) {
        one += "\x1b[<35;" + std::to_string(10 + i) + ";5M";  // mouse motion
    }
    one += "\x1b[<0;12;5M\x1b[<0;12;5m";  // left press, release
    one += "\x1b[200~pasted text, with\ta tab\x1b[201~";
    one += "\x1bx";  // Alt-x
    std::string stream;
    while (stream.size() < 64 * 1024) {
        stream += one;
    }
    return stream;
}

void BM_key_decoder_mixed(benchmark::State& state) {
    const std::string stream = mixed_stream();
    const auto* bytes        = reinterpret_cast<const uint8_t*>(stream.data());
    uint64_t inputs          = 0;
    for (auto _ : state) {
        KeyDecoder decoder;
        size_t pos = 0;
        while (pos < stream.size()) {
            DecodeResult r = key_decode(decoder, bytes + pos, stream.size() - pos, 0);
            if (r.status == DecodeStatus::Partial) {
                r = key_decode(decoder, bytes + pos, stream.size() - pos, r.wait_ms);
            }
            if (r.consumed == 0) {
                state.SkipWithError("the decoder consumed nothing");
                return;
            }
            pos += r.consumed;
            inputs += r.status == DecodeStatus::Input;
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stream.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(stream.size()));
    benchmark::DoNotOptimize(inputs);
}

const bool described = [] {
    bench_describe({"BM_key_decoder_mixed", "key decoder: mixed stream", "byte",
                    "Google Benchmark; 64 KiB of text, keys, mouse reports, paste"});
    return true;
}();

}  // namespace

BENCHMARK(BM_key_decoder_mixed);
