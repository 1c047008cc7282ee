// Fuzz target for the key decoder. Input: byte 0 holds the erase character (bit 0: 0x08,
// else 0x7F) and the read size (bits 1-3: 1 to 8 bytes per read); byte 1 bit 0 says whether
// time passes between reads (the lone-ESC wait then runs out each time). The rest is the
// terminal's byte stream, fed a read at a time as the console does.
//
// Checked on every call: an empty buffer is Nothing; a partial sequence consumes nothing,
// is at most KEY_DECODER_MAX_SEQUENCE bytes and is settled once its wait has passed; every
// other answer consumes between 1 byte and the whole buffer; inside a paste only printable
// text arrives; mouse reports lie on the terminal. At the end, with time passing, the buffer
// empties.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/bios_keys.h"
#include "terminal/key_decoder.h"

namespace {

bool is_text(uint16_t key) {
    uint8_t low = static_cast<uint8_t>(key & 0xFF);
    return (low >= 0x20 && low <= 0x7E && key == bios_key_for_ascii(low)) ||
           (low >= 0x80 && (key >> 8) == 0);
}

// Decodes what is buffered; returns the number of calls made.
size_t drain(KeyDecoder& d, std::string& buf, int64_t quiet_ms) {
    size_t calls = 0;
    size_t limit = buf.size() + 1;  // every call but the last consumes a byte
    for (;;) {
        calls++;
        check(calls <= limit);
        bool pasting = d.in_paste;
        DecodeResult r =
            key_decode(d, reinterpret_cast<const uint8_t*>(buf.data()), buf.size(), quiet_ms);
        switch (r.status) {
            case DecodeStatus::Nothing:
                check(buf.empty());
                return calls;
            case DecodeStatus::Partial:
                check(r.consumed == 0);
                check(!buf.empty() && buf.size() <= KEY_DECODER_MAX_SEQUENCE);
                check(r.wait_ms > 0 && r.wait_ms <= KEY_DECODER_SEQUENCE_WAIT_MS);
                check(quiet_ms < r.wait_ms);
                return calls;
            case DecodeStatus::Input:
                if (pasting) {
                    check(r.input.kind == KeyInput::Key && is_text(r.input.key));
                }
                if (r.input.kind == KeyInput::Mouse) {
                    check(r.input.mouse.col >= 0 && r.input.mouse.row >= 0);
                    check(r.input.mouse.button <= 2);
                }
                [[fallthrough]];
            case DecodeStatus::Discard:
                check(r.consumed >= 1 && r.consumed <= buf.size());
                buf.erase(0, r.consumed);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    KeyDecoder d;
    d.erase               = (data[0] & 1) != 0 ? 0x08 : 0x7F;
    size_t read_size      = static_cast<size_t>((data[0] >> 1) & 7) + 1;
    int64_t between_reads = (data[1] & 1) != 0 ? KEY_DECODER_ESC_WAIT_MS : 0;
    std::string buf;
    for (size_t at = 2; at < size; at += read_size) {
        size_t n = std::min(read_size, size - at);
        buf.append(reinterpret_cast<const char*>(data + at), n);
        drain(d, buf, 0);
        if (between_reads > 0) {
            drain(d, buf, between_reads);
        }
    }
    drain(d, buf, KEY_DECODER_SEQUENCE_WAIT_MS);
    check(buf.empty());
    return 0;
}
