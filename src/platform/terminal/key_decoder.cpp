// The key decoder. A small tokenizer recognises the syntax (ESC, CSI with its private
// marker, parameters and final byte, SS3, X10 mouse reports, UTF-8); tables and short
// switches give the meaning. Keys the standard BIOS keyboard service cannot report (Ctrl-Up,
// Alt-Enter, Alt with punctuation...) are dropped rather than turned into something else.
//
// Modifiers follow the xterm convention: a parameter m means bits m - 1, Shift 1, Alt 2,
// Ctrl 4; the higher bits (Super, Hyper, Meta, Caps Lock, Num Lock) are ignored, so a key
// typed with Caps Lock on is the same key. Where several modifiers are held, Alt wins over
// Ctrl and Ctrl over Shift, as on the PC.
#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/bios_keys.h"
#include "platform/cp437.h"

namespace {

constexpr uint8_t ESC = 0x1B;

// clang-format off
// Keypad keys in application keypad mode (SS3 + final byte), as the PC keypad with Num Lock.
struct KeypadKey {
    uint8_t  final;
    uint16_t code;
};
constexpr KeypadKey keypad_keys[] = {
    {'j', 0x372A}, {'k', 0x4E2B}, {'l', 0x332C}, {'m', 0x4A2D}, {'n', 0x532E}, {'o', 0x352F},
    {'p', 0x5230}, {'q', 0x4F31}, {'r', 0x5032}, {'s', 0x5133}, {'t', 0x4B34}, {'u', 0x4C35},
    {'v', 0x4D36}, {'w', 0x4737}, {'x', 0x4838}, {'y', 0x4939}, {'X', 0x0D3D},
};

// The kitty keyboard protocol's keypad code points, 57399 (KP_0) to 57416 (KP_SEPARATOR).
constexpr uint16_t kitty_keypad[] = {
    0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939,  // 0-9
    0x532E, 0x352F, 0x372A, 0x4A2D, 0x4E2B, 0x1C0D, 0x0D3D, 0x332C,  // . / * - + Enter = ,
};
// 57417 (KP_LEFT) to 57426 (KP_DELETE).
constexpr uint16_t kitty_keypad_moves[] = {
    0x4B00, 0x4D00, 0x4800, 0x5000, 0x4900, 0x5100, 0x4700, 0x4F00, 0x5200, 0x5300,
};
// clang-format on

constexpr uint32_t KITTY_KP_FIRST       = 57399;
constexpr uint32_t KITTY_KP_MOVES_FIRST = 57417;

// Modifier bits of an xterm modifier parameter.
struct Mods {
    bool shift = false;
    bool alt   = false;
    bool ctrl  = false;
};

Mods mods_from_param(uint32_t m) {
    Mods mods;
    if (m >= 2) {
        uint32_t bits = m - 1;
        mods.shift    = (bits & 1) != 0;
        mods.alt      = (bits & 2) != 0;
        mods.ctrl     = (bits & 4) != 0;
    }
    return mods;
}

// ---------------------------------------------------------------------------------------------
// Results

DecodeResult result_key(size_t consumed, uint16_t code) {
    DecodeResult r;
    r.status    = DecodeStatus::Input;
    r.consumed  = consumed;
    r.input.key = code;
    return r;
}

DecodeResult result_input(size_t consumed, KeyInput::Kind kind, uint16_t code = 0) {
    DecodeResult r = result_key(consumed, code);
    r.input.kind   = kind;
    return r;
}

DecodeResult result_discard(size_t consumed) {
    DecodeResult r;
    r.status   = DecodeStatus::Discard;
    r.consumed = consumed;
    return r;
}

DecodeResult result_partial(int wait_ms) {
    DecodeResult r;
    r.status  = DecodeStatus::Partial;
    r.wait_ms = wait_ms;
    return r;
}

// A key result, or a discard when `code` is 0 (a key with no standard BIOS code).
DecodeResult result_key_or_discard(size_t consumed, uint16_t code) {
    return code == 0 ? result_discard(consumed) : result_key(consumed, code);
}

// ---------------------------------------------------------------------------------------------
// Key meanings

uint8_t scan_of(uint8_t c) {
    return static_cast<uint8_t>(bios_key_for_ascii(c) >> 8);
}

// Ctrl + a letter or one of @ [ \ ] ^ _ as the control byte `b` (0x00..0x1F). `extended`:
// the key came as a report that names the key, so Ctrl-H, Ctrl-I, Ctrl-J and Ctrl-M are
// themselves and not Backspace, Tab, Ctrl-Enter and Enter.
DecodeResult control_key(size_t consumed, uint8_t b, bool extended, uint8_t erase) {
    switch (b) {
        case 0x00:
            return result_key(consumed, 0x0300);
        case 0x03:
            return result_input(consumed, KeyInput::Break);
        case 0x1A:
            return result_input(consumed, KeyInput::Suspend);
        case 0x0C:
            return result_input(consumed, KeyInput::Repaint, 0x260C);
        case 0x1B:
            return result_key(consumed, 0x011B);
        default:
            break;
    }
    if (!extended) {
        switch (b) {
            case 0x08:
                return result_key(consumed, erase == 0x08 ? 0x0E08 : 0x0E7F);
            case 0x09:
                return result_key(consumed, 0x0F09);
            case 0x0A:
                return result_key(consumed, 0x1C0A);
            case 0x0D:
                return result_key(consumed, 0x1C0D);
            default:
                break;
        }
    }
    // The scan code of the key typed with Ctrl: the letter (or @ [ \ ] ^ _) at 0x40 + b.
    return result_key(consumed,
                      static_cast<uint16_t>((scan_of(static_cast<uint8_t>(0x40 + b)) << 8) | b));
}

// Alt + a printable ASCII key: the scan code with 0 low, for letters, digits, - and =.
uint16_t alt_code(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return static_cast<uint16_t>(scan_of(c) << 8);
    }
    if (c >= '1' && c <= '9') {
        return static_cast<uint16_t>((0x78 + (c - '1')) << 8);
    }
    switch (c) {
        case '0':
            return 0x8100;
        case '-':
            return 0x8200;
        case '=':
            return 0x8300;
        default:
            return 0;
    }
}

// The code page 437 byte showing Unicode `u` (0x80..0xFF only), as typed text with no scan
// code; 0 when the code page has no such character.
uint16_t cp437_code(uint32_t u) {
    for (int c = 0x80; c <= 0xFF; c++) {
        if (cp437_unicode[c] == u) {
            return static_cast<uint16_t>(c);
        }
    }
    return 0;
}

// F1..F12 with modifiers.
uint16_t function_key(int n, Mods mods) {
    if (n <= 10) {
        int base = mods.alt ? 0x68 : mods.ctrl ? 0x5E : mods.shift ? 0x54 : 0x3B;
        return static_cast<uint16_t>((base + n - 1) << 8);
    }
    int base = mods.alt ? 0x8B : mods.ctrl ? 0x89 : mods.shift ? 0x87 : 0x85;
    return static_cast<uint16_t>((base + n - 11) << 8);
}

// A key named by a Unicode code point with modifiers: the kitty protocol's CSI u form and
// xterm's modifyOtherKeys form CSI 27 ; m ; code ~.
DecodeResult codepoint_key(size_t consumed, uint32_t code, Mods mods, uint8_t erase) {
    switch (code) {
        case 13:
            if (mods.alt) {
                return result_discard(consumed);
            }
            return result_key(consumed, mods.ctrl ? 0x1C0A : 0x1C0D);
        case 27:
            return result_key(consumed, 0x011B);
        case 9:
            if (mods.alt || mods.ctrl) {
                return result_discard(consumed);
            }
            return result_key(consumed, mods.shift ? 0x0F00 : 0x0F09);
        case 8:
        case 127:
            if (mods.alt) {
                return result_discard(consumed);
            }
            return result_key(consumed, mods.ctrl ? 0x0E7F : 0x0E08);
        case 32:
            return result_key(consumed, 0x3920);
        default:
            break;
    }
    if (code >= KITTY_KP_FIRST && code < KITTY_KP_FIRST + std::size(kitty_keypad)) {
        uint16_t key = kitty_keypad[code - KITTY_KP_FIRST];
        if (key == 0x1C0D && mods.ctrl) {
            key = 0x1C0A;
        }
        return result_key(consumed, key);
    }
    if (code >= KITTY_KP_MOVES_FIRST &&
        code < KITTY_KP_MOVES_FIRST + std::size(kitty_keypad_moves)) {
        return result_key(consumed, kitty_keypad_moves[code - KITTY_KP_MOVES_FIRST]);
    }
    if (code > 0x20 && code < 0x7F) {
        auto c = static_cast<uint8_t>(code);
        if (mods.alt) {
            return result_key_or_discard(consumed, mods.ctrl ? 0 : alt_code(c));
        }
        if (mods.ctrl) {
            if (c >= 'a' && c <= 'z') {
                return control_key(consumed, static_cast<uint8_t>(c - 0x60), true, erase);
            }
            if (c >= 'A' && c <= 'Z') {
                return control_key(consumed, static_cast<uint8_t>(c - 0x40), true, erase);
            }
            switch (c) {
                case '2':
                case '@':
                    return control_key(consumed, 0x00, true, erase);
                case '6':
                case '^':
                    return control_key(consumed, 0x1E, true, erase);
                case '-':
                case '_':
                    return control_key(consumed, 0x1F, true, erase);
                case '[':
                case '\\':
                case ']':
                    return control_key(consumed, static_cast<uint8_t>(c - 0x40), true, erase);
                default:
                    return result_discard(consumed);
            }
        }
        if (mods.shift && c >= 'a' && c <= 'z') {
            c = static_cast<uint8_t>(c - 0x20);
        }
        return result_key(consumed, key_code_for_ascii(c));
    }
    if (code >= 0x80 && !mods.alt && !mods.ctrl) {
        return result_key_or_discard(consumed, cp437_code(code));
    }
    return result_discard(consumed);
}

// CSI n ~ (and rxvt's CSI n ^ / $ / @, which carry Ctrl / Shift / Ctrl-Shift in the final).
DecodeResult tilde_key(size_t consumed, uint32_t n, Mods mods) {
    switch (n) {
        case 1:
        case 7:
            return result_key(consumed, mods.ctrl ? 0x7700 : 0x4700);
        case 4:
        case 8:
            return result_key(consumed, mods.ctrl ? 0x7500 : 0x4F00);
        case 2:
            return result_key_or_discard(consumed, mods.ctrl ? 0 : 0x5200);
        case 3:
            return result_key_or_discard(consumed, mods.ctrl ? 0 : 0x5300);
        case 5:
            return result_key(consumed, mods.ctrl ? 0x8400 : 0x4900);
        case 6:
            return result_key(consumed, mods.ctrl ? 0x7600 : 0x5100);
        default:
            break;
    }
    if (n >= 11 && n <= 15) {
        return result_key(consumed, function_key(static_cast<int>(n - 10), mods));
    }
    if (n >= 17 && n <= 21) {
        return result_key(consumed, function_key(static_cast<int>(n - 11), mods));
    }
    if (n == 23 || n == 24) {
        return result_key(consumed, function_key(static_cast<int>(n - 12), mods));
    }
    return result_discard(consumed);
}

// Cursor keys, Home, End and F1-F4 named by a final letter (CSI or SS3).
uint16_t letter_key(uint8_t final, Mods mods) {
    switch (final) {
        case 'A':
            return mods.ctrl ? 0 : 0x4800;
        case 'B':
            return mods.ctrl ? 0 : 0x5000;
        case 'C':
            return mods.ctrl ? 0x7400 : 0x4D00;
        case 'D':
            return mods.ctrl ? 0x7300 : 0x4B00;
        case 'H':
            return mods.ctrl ? 0x7700 : 0x4700;
        case 'F':
            return mods.ctrl ? 0x7500 : 0x4F00;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return function_key(final - 'P' + 1, mods);
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// CSI and SS3 syntax

// Parameters of one sequence: up to 8 fields separated by ';', each with up to 3 values
// separated by ':'. Missing values are 0; large values saturate.
struct Params {
    static constexpr int FIELDS  = 8;
    static constexpr int SUBS    = 3;
    uint32_t value[FIELDS][SUBS] = {};
    int count                    = 0;  // fields present (0 when there were no parameter bytes)

    uint32_t get(int field, int sub = 0) const {
        return field < count ? value[field][sub] : 0;
    }
};

void params_parse(const uint8_t* p, size_t len, Params& out) {
    int field = 0;
    int sub   = 0;
    out.count = len > 0 ? 1 : 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            if (field < Params::FIELDS && sub < Params::SUBS) {
                uint32_t& v = out.value[field][sub];
                v           = std::min<uint32_t>(v * 10 + (c - '0'), 9999999);
            }
        } else if (c == ';') {
            field++;
            sub = 0;
            if (field < Params::FIELDS) {
                out.count = field + 1;
            }
        } else if (c == ':') {
            sub++;
        }
    }
}

// A scanned CSI or SS3 sequence: ESC, the introducer, an optional private marker, parameter
// bytes, intermediate bytes, the final byte.
struct Sequence {
    size_t length;     // whole sequence, ESC included
    uint8_t marker;    // '<' '=' '>' '?' or 0
    size_t params_at;  // offset and length of the parameter bytes
    size_t params_len;
    uint8_t intermediate;  // the last intermediate byte, or 0
    uint8_t final;
};

enum class ScanStatus : uint8_t {
    Complete,
    Partial,
    Invalid,  // a byte that cannot be part of it: drop the bytes before that byte
    TooLong,
};

// Scans a sequence whose introducer is at bytes[1]; the parameters start at bytes[2].
// rxvt ends some keys with '$', which is otherwise an intermediate byte: right after plain
// parameters it is taken as the final byte.
ScanStatus sequence_scan(const uint8_t* bytes, size_t len, Sequence& seq) {
    seq      = Sequence{0, 0, 2, 0, 0, 0};
    size_t i = 2;
    if (i < len && bytes[i] >= '<' && bytes[i] <= '?') {
        seq.marker = bytes[i];
        i++;
        seq.params_at = i;
    }
    while (i < len && bytes[i] >= 0x30 && bytes[i] <= 0x3F) {
        i++;
    }
    seq.params_len = i - seq.params_at;
    if (i < len && bytes[i] == '$' && seq.marker == 0 && seq.params_len > 0) {
        seq.final  = '$';
        seq.length = i + 1;
        return ScanStatus::Complete;
    }
    while (i < len && bytes[i] >= 0x20 && bytes[i] <= 0x2F) {
        seq.intermediate = bytes[i];
        i++;
    }
    if (i >= len) {
        return len >= KEY_DECODER_MAX_SEQUENCE ? ScanStatus::TooLong : ScanStatus::Partial;
    }
    if (bytes[i] < 0x40 || bytes[i] > 0x7E) {
        seq.length = i;
        return ScanStatus::Invalid;
    }
    seq.final  = bytes[i];
    seq.length = i + 1;
    return seq.length > KEY_DECODER_MAX_SEQUENCE ? ScanStatus::TooLong : ScanStatus::Complete;
}

// SGR mouse report: CSI < b ; x ; y M (press or motion) or m (release).
DecodeResult sgr_mouse(size_t consumed, const Params& p, uint8_t final) {
    if (p.count != 3) {
        return result_discard(consumed);
    }
    uint32_t b = p.get(0);
    if ((b & (64 | 128)) != 0) {
        return result_discard(consumed);  // wheel and extra buttons
    }
    static constexpr uint8_t pc_button[3] = {0, 2, 1};  // left, middle, right
    DecodeResult r                        = result_input(consumed, KeyInput::Mouse);
    r.input.mouse.col                     = static_cast<int>(std::max<uint32_t>(p.get(1), 1) - 1);
    r.input.mouse.row                     = static_cast<int>(std::max<uint32_t>(p.get(2), 1) - 1);
    uint32_t button                       = b & 3;
    if ((b & 32) != 0) {
        r.input.mouse.action = MouseReport::Motion;
    } else if (button == 3) {
        return result_discard(consumed);
    } else {
        r.input.mouse.action = final == 'M' ? MouseReport::Press : MouseReport::Release;
        r.input.mouse.button = pc_button[button];
    }
    return r;
}

// X10 mouse report: CSI M and three raw bytes, each 32 + value.
DecodeResult x10_mouse(const uint8_t* bytes) {
    int b   = bytes[3] - 32;
    int col = std::max(bytes[4] - 32, 1) - 1;
    int row = std::max(bytes[5] - 32, 1) - 1;
    if (b < 0 || (b & (64 | 128)) != 0) {
        return result_discard(6);
    }
    static constexpr uint8_t pc_button[3] = {0, 2, 1};
    DecodeResult r                        = result_input(6, KeyInput::Mouse);
    r.input.mouse.col                     = col;
    r.input.mouse.row                     = row;
    if ((b & 32) != 0) {
        r.input.mouse.action = MouseReport::Motion;
    } else if ((b & 3) == 3) {
        r.input.mouse.action = MouseReport::ReleaseAll;
    } else {
        r.input.mouse.action = MouseReport::Press;
        r.input.mouse.button = pc_button[b & 3];
    }
    return r;
}

// A complete CSI sequence.
DecodeResult csi_dispatch(KeyDecoder& d, const uint8_t* bytes, const Sequence& seq) {
    Params p;
    params_parse(bytes + seq.params_at, seq.params_len, p);
    size_t n = seq.length;
    if (seq.marker == '<') {
        if ((seq.final == 'M' || seq.final == 'm') && seq.intermediate == 0) {
            return sgr_mouse(n, p, seq.final);
        }
        return result_discard(n);
    }
    if (seq.marker == '?') {
        if (seq.intermediate == 0 && seq.final == 'u') {
            return result_input(n, KeyInput::KittyFlags);
        }
        if (seq.intermediate == 0 && seq.final == 'c') {
            return result_input(n, KeyInput::DeviceAttributes);
        }
        return result_discard(n);
    }
    if (seq.marker != 0 || seq.intermediate != 0) {
        return result_discard(n);  // other replies (secondary attributes, mode reports)
    }
    // A key release of the kitty protocol carries event type 3 after the modifiers.
    if (p.get(1, 1) == 3) {
        return result_discard(n);
    }
    switch (seq.final) {
        case '~': {
            uint32_t key = p.get(0);
            if (key == 200 || key == 201) {
                d.in_paste = key == 200;
                return result_discard(n);
            }
            if (key == 27) {
                return codepoint_key(n, p.get(2), mods_from_param(p.get(1)), d.erase);
            }
            return tilde_key(n, key, mods_from_param(p.get(1)));
        }
        case '^':
            return tilde_key(n, p.get(0), Mods{false, false, true});
        case '@':
            return tilde_key(n, p.get(0), Mods{true, false, true});
        case '$':
            return tilde_key(n, p.get(0), Mods{true, false, false});
        case 'u': {
            // code[:shifted[:base]] ; mods[:event] ; text
            uint32_t code    = p.get(0);
            uint32_t shifted = p.get(0, 1);
            Mods mods        = mods_from_param(p.get(1));
            if (mods.shift && shifted > 0x20 && shifted < 0x7F && !mods.ctrl && !mods.alt) {
                code = shifted;
            }
            return codepoint_key(n, code, mods, d.erase);
        }
        case 'Z':
            return result_key(n, 0x0F00);
        case 'a':
        case 'b':
        case 'c':
        case 'd':  // rxvt: Shift + cursor key
            return result_key(n, letter_key(static_cast<uint8_t>(seq.final - 0x20), Mods{}));
        case 'R':
            // A cursor position report looks like a modified F3: F3 is only row 1 (or none)
            // with an xterm modifier (2 to 16), or no column at all.
            if (p.get(0) > 1 || (p.count > 1 && (p.get(1) < 2 || p.get(1) > 16))) {
                return result_discard(n);
            }
            return result_key(n, letter_key('R', mods_from_param(p.get(1))));
        default:
            if (p.count > 0 && p.get(0) > 1) {
                return result_discard(n);
            }
            return result_key_or_discard(n, letter_key(seq.final, mods_from_param(p.get(1))));
    }
}

// A complete SS3 sequence: ESC O, optional parameters (a modifier), final byte.
DecodeResult ss3_dispatch(const uint8_t* bytes, const Sequence& seq) {
    size_t n = seq.length;
    if (seq.marker != 0 || seq.intermediate != 0) {
        return result_discard(n);
    }
    Params p;
    params_parse(bytes + seq.params_at, seq.params_len, p);
    Mods mods = mods_from_param(p.count > 0 ? p.get(p.count - 1) : 0);
    switch (seq.final) {
        case 'M':
            return result_key(n, mods.ctrl ? 0x1C0A : 0x1C0D);
        case 'c':
            return result_key(n, 0x7400);  // rxvt Ctrl-Right
        case 'd':
            return result_key(n, 0x7300);  // rxvt Ctrl-Left
        default:
            break;
    }
    for (const KeypadKey& k : keypad_keys) {
        if (k.final == seq.final) {
            return result_key(n, k.code);
        }
    }
    return result_key_or_discard(n, letter_key(seq.final, mods));
}

// Whether `c` cuts a control string short: a control byte that is not its terminator
// (such a string holds only printable bytes). It is then a key of its own: a string left
// unfinished never swallows Enter, Ctrl-C or the like.
bool cuts_string(uint8_t c) {
    return (c < 0x20 && c != 0x07 && c != ESC) || c == 0x7F;
}

// The reply to the cursor style query (DECRQSS for DECSCUSR), DCS 1 $ r Ps SP q, in the
// whole control string bytes[0..end) without its terminator; the style Ps goes to `style`.
bool cursor_style_reply(const uint8_t* bytes, size_t end, uint16_t& style) {
    static const char head[] = "\x1bP1$r";
    size_t n                 = sizeof head - 1;
    if (end < n + 3 || std::memcmp(bytes, head, n) != 0 || bytes[end - 2] != ' ' ||
        bytes[end - 1] != 'q' || end - 2 - n > 2) {
        return false;
    }
    style = 0;
    for (size_t i = n; i < end - 2; i++) {
        if (bytes[i] < '0' || bytes[i] > '9') {
            return false;
        }
        style = static_cast<uint16_t>(style * 10 + (bytes[i] - '0'));
    }
    return true;
}

// A control string that ended at bytes[end] (its terminator `term_len` long): the cursor
// style reply is an input, anything else is dropped.
DecodeResult string_done(const uint8_t* bytes, size_t end, size_t term_len) {
    uint16_t style = 0;
    if (cursor_style_reply(bytes, end, style)) {
        return result_input(end + term_len, KeyInput::CursorStyle, style);
    }
    return result_discard(end + term_len);
}

// A control string (OSC ESC ], DCS ESC P, APC ESC _, PM ESC ^): a reply to some program's
// query, dropped whole up to its end (BEL or ST = ESC \), but for the cursor style reply.
// An ESC that does not begin ST, or another control byte, starts the next input, and the
// string is dropped before it.
DecodeResult string_decode(KeyDecoder& d, const uint8_t* bytes, size_t len) {
    for (size_t i = 2; i < len; i++) {
        uint8_t c = bytes[i];
        if (c == 0x07) {
            return string_done(bytes, i, 1);
        }
        if (cuts_string(c)) {
            return result_discard(i);
        }
        if (c == ESC) {
            if (i + 1 >= len) {
                break;  // perhaps ST, split in transit
            }
            return bytes[i + 1] == '\\' ? string_done(bytes, i, 2) : result_discard(i);
        }
    }
    if (len >= KEY_DECODER_MAX_SEQUENCE) {
        size_t keep = bytes[len - 1] == ESC ? 1 : 0;
        d.in_string = keep == 0;
        return result_discard(len - keep);
    }
    return result_partial(KEY_DECODER_SEQUENCE_WAIT_MS);
}

// Whether ESC and bytes[1] begin a control string. ESC P is Alt-P unless a parameter or
// intermediate byte follows, as it does in every DCS reply.
bool string_start(const uint8_t* bytes, size_t len) {
    uint8_t b = bytes[1];
    if (b == ']' || b == '_' || b == '^') {
        return true;
    }
    return b == 'P' && len > 2 && bytes[2] >= 0x20 && bytes[2] <= 0x3F;
}

// Bytes starting with ESC.
DecodeResult escape_decode(KeyDecoder& d, const uint8_t* bytes, size_t len) {
    if (len < 2) {
        return result_partial(KEY_DECODER_ESC_WAIT_MS);
    }
    uint8_t b = bytes[1];
    if (b == 'P' && len < 3) {
        return result_partial(KEY_DECODER_ESC_WAIT_MS);
    }
    if (string_start(bytes, len)) {
        return string_decode(d, bytes, len);
    }
    if (b == '[' || b == 'O') {
        if (len < 3) {
            return result_partial(KEY_DECODER_ESC_WAIT_MS);
        }
        if (b == '[' && bytes[2] == '[') {  // Linux console F1-F5: CSI [ A..E
            if (len < 4) {
                return result_partial(KEY_DECODER_SEQUENCE_WAIT_MS);
            }
            uint8_t f = bytes[3];
            if (f >= 'A' && f <= 'E') {
                return result_key(4, function_key(f - 'A' + 1, Mods{}));
            }
            return result_discard(f >= 0x40 && f <= 0x7E ? 4 : 3);
        }
        if (b == '[' && bytes[2] == 'M') {  // X10 mouse: CSI M and three raw bytes
            if (len < 6) {
                return result_partial(KEY_DECODER_SEQUENCE_WAIT_MS);
            }
            return x10_mouse(bytes);
        }
        Sequence seq;
        ScanStatus status = sequence_scan(bytes, len, seq);
        switch (status) {
            case ScanStatus::Partial:
                return result_partial(KEY_DECODER_SEQUENCE_WAIT_MS);
            case ScanStatus::Invalid:
                return result_discard(seq.length);
            case ScanStatus::TooLong:
                if (seq.final == 0) {
                    d.skipping = true;
                    return result_discard(len);
                }
                return result_discard(seq.length);
            case ScanStatus::Complete:
                break;
        }
        return b == '[' ? csi_dispatch(d, bytes, seq) : ss3_dispatch(bytes, seq);
    }
    if (b == '\r') {
        // Alt-Enter (GNOME Terminal and others), which the PC keyboard service cannot report;
        // read as Esc it would leave the form and lose what was typed.
        return result_discard(2);
    }
    if (b == ESC || (b < 0x20 && b != 0x09)) {
        return result_key(1, 0x011B);  // Esc, and the next byte on its own
    }
    if (b == 0x09) {
        return result_key(2, 0x0F00);  // the Linux console's Shift-Tab
    }
    if (b >= 0x80) {
        return result_discard(1);  // Alt + a non-ASCII character: the character alone
    }
    return result_key_or_discard(2, alt_code(b));
}

// A lone ESC, ESC [ or ESC O whose wait has passed, or any other unfinished sequence. An
// unfinished control string that ends in ESC is dropped before it: that ESC is the Esc key
// unless more follows.
DecodeResult settle_partial(const uint8_t* bytes, size_t len) {
    if (bytes[0] == ESC) {
        if (len == 1 || (len == 2 && bytes[1] == '[')) {
            return result_key(1, 0x011B);
        }
        if (len == 2 && (bytes[1] == 'O' || bytes[1] == 'P')) {
            return result_key(2, alt_code(bytes[1]));
        }
        if (len > 2 && string_start(bytes, len) && bytes[len - 1] == ESC) {
            return result_discard(len - 1);
        }
    }
    return result_discard(len);
}

// Bytes from 0x80: one UTF-8 character.
DecodeResult utf8_decode(const uint8_t* bytes, size_t len) {
    uint8_t b = bytes[0];
    size_t need;
    uint32_t u;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
        u    = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        u    = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        u    = b & 0x07;
    } else {
        return result_discard(1);
    }
    for (size_t i = 1; i < need; i++) {
        if (i >= len) {
            return result_partial(KEY_DECODER_SEQUENCE_WAIT_MS);
        }
        if ((bytes[i] & 0xC0) != 0x80) {
            return result_discard(i);
        }
        u = (u << 6) | (bytes[i] & 0x3F);
    }
    return result_key_or_discard(need, cp437_code(u));
}

// The rest of an over-long CSI sequence: parameter and intermediate bytes up to the final.
DecodeResult skip_decode(KeyDecoder& d, const uint8_t* bytes, size_t len) {
    size_t i = 0;
    while (i < len && bytes[i] >= 0x20 && bytes[i] <= 0x3F) {
        i++;
    }
    if (i < len) {
        d.skipping = false;
        if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) {
            i++;
        }
    }
    if (i == 0) {
        return DecodeResult{};  // nothing of it left: decode normally
    }
    return result_discard(i);
}

DecodeResult decode_one(KeyDecoder& d, const uint8_t* bytes, size_t len) {
    uint8_t b = bytes[0];
    if (b == ESC) {
        return escape_decode(d, bytes, len);
    }
    if (b == 0x7F) {
        return result_key(1, d.erase == 0x08 ? 0x0E7F : 0x0E08);
    }
    if (b < 0x20) {
        return control_key(1, b, false, d.erase);
    }
    if (b < 0x80) {
        return result_key(1, key_code_for_ascii(b));
    }
    return utf8_decode(bytes, len);
}

// Inside a paste only typed text passes: printable ASCII and code page 437 characters.
bool is_text(const DecodeResult& r) {
    if (r.status != DecodeStatus::Input || r.input.kind != KeyInput::Key) {
        return false;
    }
    uint8_t low = static_cast<uint8_t>(r.input.key & 0xFF);
    bool ascii  = low >= 0x20 && low <= 0x7E && scan_of(low) == (r.input.key >> 8);
    bool cp437  = low >= 0x80 && (r.input.key >> 8) == 0;
    return ascii || cp437;
}

}  // namespace

uint16_t key_code_for_ascii(uint8_t c) {
    return bios_key_for_ascii(c);
}

void key_decoder_input_gap(KeyDecoder& d, int64_t gap_ms) {
    if (d.in_paste && gap_ms >= KEY_DECODER_PASTE_STALL_MS) {
        d.in_paste = false;
    }
    if (d.in_string && gap_ms >= KEY_DECODER_SEQUENCE_WAIT_MS) {
        d.in_string = false;
    }
}

// The rest of an over-long control string, up to its end; an ESC or another control byte
// ends it too, and is left for the next call (as ST the ESC is then dropped with its
// backslash).
DecodeResult string_skip_decode(KeyDecoder& d, const uint8_t* bytes, size_t len) {
    size_t i = 0;
    while (i < len && bytes[i] != ESC && bytes[i] != 0x07 && !cuts_string(bytes[i])) {
        i++;
    }
    if (i < len) {
        d.in_string = false;
        if (bytes[i] == 0x07) {
            i++;
        }
    }
    if (i == 0) {
        return DecodeResult{};  // nothing of it left: decode normally
    }
    return result_discard(i);
}

DecodeResult key_decode(KeyDecoder& d, const uint8_t* bytes, size_t len, int64_t quiet_ms) {
    if (len == 0) {
        return DecodeResult{};
    }
    if (d.in_string) {
        DecodeResult r = string_skip_decode(d, bytes, len);
        if (r.status != DecodeStatus::Nothing) {
            return r;
        }
    }
    if (d.skipping) {
        DecodeResult r = skip_decode(d, bytes, len);
        if (r.status != DecodeStatus::Nothing) {
            return r;
        }
    }
    bool pasting   = d.in_paste;
    DecodeResult r = decode_one(d, bytes, len);
    if (r.status == DecodeStatus::Partial) {
        // Inside a paste even a lone ESC may be the start of the end marker split in transit.
        if (pasting) {
            r.wait_ms = KEY_DECODER_SEQUENCE_WAIT_MS;
        }
        if (quiet_ms < r.wait_ms) {
            return r;
        }
        r = settle_partial(bytes, len);
    }
    if (pasting && r.status == DecodeStatus::Input && !is_text(r)) {
        return result_discard(r.consumed);
    }
    return r;
}
