// The premise check of the garbage rounds (terminal_faults_test.sh): reads a stream on
// standard input and tells whether the key decoder finds in it a key that would end the
// form or finish it. The stream is decoded whole, and once more for every byte it could be
// cut at by a stall in transit (the sequence left open there settled as the program settles
// it once its wait has passed, the rest arriving later).
//
// Ending keys: Enter (on the last field it finishes the form), Ctrl-Enter, Ctrl-C, Ctrl-Z and
// a mouse button's release (a left release is Enter, a right one Esc); in the whole stream
// also Esc. A cut may make an Esc of an ESC left alone, which ends the form with nothing
// written, as the rounds expect. Exit 0: none; 1: one, named on standard output with where.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/bios_keys.h"
#include "terminal/key_decoder.h"

namespace {

// What `in` is as an ending input, or nullptr; `esc_ends`: Esc counts as one.
const char* ending(const KeyInput& in, bool esc_ends) {
    switch (in.kind) {
        case KeyInput::Break:
            return "Ctrl-C";
        case KeyInput::Suspend:
            return "Ctrl-Z";
        case KeyInput::Mouse:
            return in.mouse.action == MouseReport::Release ||
                           in.mouse.action == MouseReport::ReleaseAll
                       ? "a mouse button's release"
                       : nullptr;
        case KeyInput::Key:
            if (in.key == KEY_ENTER) {
                return "Enter";
            }
            if (in.key == KEY_CTRL_ENTER) {
                return "Ctrl-Enter";
            }
            return in.key == KEY_ESC && esc_ends ? "Esc" : nullptr;
        default:
            return nullptr;
    }
}

// Decodes what `buf` holds, settling an open sequence at its end when `settle`; the first
// ending input, or nullptr.
const char* decode(KeyDecoder& d, std::string& buf, bool settle, bool esc_ends) {
    while (!buf.empty()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(buf.data());
        DecodeResult r    = key_decode(d, bytes, buf.size(), settle ? 1000000 : 0);
        if (r.status == DecodeStatus::Partial || r.status == DecodeStatus::Nothing) {
            return nullptr;
        }
        if (r.status == DecodeStatus::Input) {
            if (const char* e = ending(r.input, esc_ends)) {
                return e;
            }
        }
        buf.erase(0, r.consumed);
    }
    return nullptr;
}

// The first ending input of `stream` with a stall after its first `cut` bytes.
const char* ending_with_cut(const std::string& stream, size_t cut) {
    const bool whole = cut == stream.size();
    KeyDecoder d;
    std::string buf = stream.substr(0, cut);
    const char* e   = decode(d, buf, false, whole);
    if (e == nullptr) {
        e = decode(d, buf, true, whole);
    }
    if (e == nullptr && !whole) {
        key_decoder_input_gap(d, 1000000);
        buf += stream.substr(cut);
        e = decode(d, buf, false, false);
        if (e == nullptr) {
            e = decode(d, buf, true, false);
        }
    }
    return e;
}

}  // namespace

int main() {
    const std::string stream((std::istreambuf_iterator<char>(std::cin)),
                             std::istreambuf_iterator<char>());
    if (const char* e = ending_with_cut(stream, stream.size())) {
        std::printf("the stream holds %s\n", e);
        return 1;
    }
    for (size_t cut = 0; cut < stream.size(); cut++) {
        if (const char* e = ending_with_cut(stream, cut)) {
            std::printf("cut after byte %zu, the stream holds %s\n", cut, e);
            return 1;
        }
    }
    return 0;
}
