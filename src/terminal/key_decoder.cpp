// The key decoder. A small tokenizer recognises the syntax (ESC, CSI with its private
// marker, parameters and final byte, SS3, X10 mouse reports, UTF-8); tables and short
// switches give the meaning. Keys the standard BIOS keyboard service cannot report (Ctrl-Up,
// Alt-Enter, Alt with punctuation...) are dropped rather than turned into something else.
//
// Modifiers follow the xterm convention: a parameter m means bits m - 1, Shift 1, Alt 2,
// Ctrl 4; the higher bits (Super, Hyper, Meta, Caps Lock, Num Lock) are ignored, so a key
// typed with Caps Lock on is the same key. Where several modifiers are held, Alt wins over
// Ctrl and Ctrl over Shift, as on the PC.
#include "terminal/key_decoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/bios_keys.h"
#include "platform/cp437.h"

namespace {

constexpr uint8_t ESC = 0x1B;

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

DecodeResult result_reply(size_t consumed, TermQuery q, uint16_t value = 0) {
    DecodeResult r = result_input(consumed, KeyInput::Reply, value);
    r.input.reply  = q;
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
// Key meanings: tables
//
// Each family of sequences has a table from its distinguishing part (the parameter of
// CSI n ~, the final letter, the code point of CSI u) to the key it names. A key carries its
// BIOS code plain and with each modifier; where several modifiers are held, Alt wins over
// Ctrl and Ctrl over Shift. NONE marks a key the standard BIOS keyboard service cannot report
// with that modifier (Ctrl-Up, Alt-Enter...): it is dropped. SAME marks a modifier the key
// does not tell apart: the key is read as if it were not held.

constexpr uint16_t NONE = 0;
constexpr uint16_t SAME = 0xFFFF;

struct ModKey {
    uint16_t plain;
    uint16_t shift = SAME;
    uint16_t ctrl  = SAME;
    uint16_t alt   = SAME;
};

// The BIOS code of key `k` with `mods` held; NONE when there is none.
uint16_t mod_key_code(const ModKey& k, Mods mods) {
    if (mods.alt && k.alt != SAME) {
        return k.alt;
    }
    if (mods.ctrl && k.ctrl != SAME) {
        return k.ctrl;
    }
    if (mods.shift && k.shift != SAME) {
        return k.shift;
    }
    return k.plain;
}

// A row of a table: the byte or number that names the key, and the key.
struct KeyRow {
    uint32_t name;
    ModKey key;
};

// The key `name` names in `table`, with `mods`; NONE when the table has no such row.
template <size_t N>
uint16_t table_key(const KeyRow (&table)[N], uint32_t name, Mods mods) {
    for (const KeyRow& row : table) {
        if (row.name == name) {
            return mod_key_code(row.key, mods);
        }
    }
    return NONE;
}

// clang-format off
constexpr ModKey F1_KEY  = {KEY_F1,  KEY_SHIFT_F1,  KEY_CTRL_F1,  KEY_ALT_F1};
constexpr ModKey F2_KEY  = {KEY_F2,  KEY_SHIFT_F2,  KEY_CTRL_F2,  KEY_ALT_F2};
constexpr ModKey F3_KEY  = {KEY_F3,  KEY_SHIFT_F3,  KEY_CTRL_F3,  KEY_ALT_F3};
constexpr ModKey F4_KEY  = {KEY_F4,  KEY_SHIFT_F4,  KEY_CTRL_F4,  KEY_ALT_F4};
constexpr ModKey F5_KEY  = {KEY_F5,  KEY_SHIFT_F5,  KEY_CTRL_F5,  KEY_ALT_F5};
constexpr ModKey F6_KEY  = {KEY_F6,  KEY_SHIFT_F6,  KEY_CTRL_F6,  KEY_ALT_F6};
constexpr ModKey F7_KEY  = {KEY_F7,  KEY_SHIFT_F7,  KEY_CTRL_F7,  KEY_ALT_F7};
constexpr ModKey F8_KEY  = {KEY_F8,  KEY_SHIFT_F8,  KEY_CTRL_F8,  KEY_ALT_F8};
constexpr ModKey F9_KEY  = {KEY_F9,  KEY_SHIFT_F9,  KEY_CTRL_F9,  KEY_ALT_F9};
constexpr ModKey F10_KEY = {KEY_F10, KEY_SHIFT_F10, KEY_CTRL_F10, KEY_ALT_F10};
constexpr ModKey F11_KEY = {KEY_F11, KEY_SHIFT_F11, KEY_CTRL_F11, KEY_ALT_F11};
constexpr ModKey F12_KEY = {KEY_F12, KEY_SHIFT_F12, KEY_CTRL_F12, KEY_ALT_F12};

// CSI n ; m ~: the editing keys (1 and 7 Home, 4 and 8 End, as terminals differ) and the
// function keys, with an xterm modifier m.
constexpr KeyRow csi_tilde_keys[] = {
    {1,  {KEY_HOME, SAME, KEY_CTRL_HOME}},
    {2,  {KEY_INS,  SAME, NONE}},
    {3,  {KEY_DEL,  SAME, NONE}},
    {4,  {KEY_END,  SAME, KEY_CTRL_END}},
    {5,  {KEY_PGUP, SAME, KEY_CTRL_PGUP}},
    {6,  {KEY_PGDN, SAME, KEY_CTRL_PGDN}},
    {7,  {KEY_HOME, SAME, KEY_CTRL_HOME}},
    {8,  {KEY_END,  SAME, KEY_CTRL_END}},
    {11, F1_KEY}, {12, F2_KEY}, {13, F3_KEY}, {14, F4_KEY}, {15, F5_KEY},
    {17, F6_KEY}, {18, F7_KEY}, {19, F8_KEY}, {20, F9_KEY}, {21, F10_KEY},
    {23, F11_KEY}, {24, F12_KEY},
};

// CSI 1 ; m letter, and SS3 letter: the cursor keys, Home, End and F1-F4.
constexpr KeyRow csi_letter_keys[] = {
    {'A', {KEY_UP,    SAME, NONE}},
    {'B', {KEY_DOWN,  SAME, NONE}},
    {'C', {KEY_RIGHT, SAME, KEY_CTRL_RIGHT}},
    {'D', {KEY_LEFT,  SAME, KEY_CTRL_LEFT}},
    {'H', {KEY_HOME,  SAME, KEY_CTRL_HOME}},
    {'F', {KEY_END,   SAME, KEY_CTRL_END}},
    {'P', F1_KEY}, {'Q', F2_KEY}, {'R', F3_KEY}, {'S', F4_KEY},
};

// SS3 letter beyond the letters above: keypad Enter, rxvt's Ctrl + cursor keys, and the
// keypad in application keypad mode, read as the PC keypad with Num Lock.
constexpr KeyRow ss3_keys[] = {
    {'M', {KEY_ENTER, SAME, KEY_CTRL_ENTER}},
    {'c', {KEY_CTRL_RIGHT}},
    {'d', {KEY_CTRL_LEFT}},
    {'j', {KEY_PAD_STAR}}, {'k', {KEY_PAD_PLUS}}, {'l', {KEY_COMMA}}, {'m', {KEY_PAD_MINUS}},
    {'n', {KEY_PAD_PERIOD}}, {'o', {KEY_PAD_SLASH}},
    {'p', {KEY_PAD_0}}, {'q', {KEY_PAD_1}}, {'r', {KEY_PAD_2}}, {'s', {KEY_PAD_3}},
    {'t', {KEY_PAD_4}}, {'u', {KEY_PAD_5}}, {'v', {KEY_PAD_6}}, {'w', {KEY_PAD_7}},
    {'x', {KEY_PAD_8}}, {'y', {KEY_PAD_9}}, {'X', {KEY_EQUALS}},
};

// Code points of CSI code ; m u (the kitty protocol) and CSI 27 ; m ; code ~ (xterm's
// modifyOtherKeys) that name a key rather than a character: the C0 keys, Space, and the
// kitty keypad, 57399 (KP_0) to 57426 (KP_DELETE).
constexpr KeyRow kitty_keys[] = {
    {13,    {KEY_ENTER,     SAME,          KEY_CTRL_ENTER,     NONE}},
    {27,    {KEY_ESC}},
    {9,     {KEY_TAB,       KEY_SHIFT_TAB, NONE,               NONE}},
    {8,     {KEY_BACKSPACE, SAME,          KEY_CTRL_BACKSPACE, NONE}},
    {127,   {KEY_BACKSPACE, SAME,          KEY_CTRL_BACKSPACE, NONE}},
    {32,    {KEY_SPACE}},
    {57399, {KEY_PAD_0}}, {57400, {KEY_PAD_1}}, {57401, {KEY_PAD_2}}, {57402, {KEY_PAD_3}},
    {57403, {KEY_PAD_4}}, {57404, {KEY_PAD_5}}, {57405, {KEY_PAD_6}}, {57406, {KEY_PAD_7}},
    {57407, {KEY_PAD_8}}, {57408, {KEY_PAD_9}},
    {57409, {KEY_PAD_PERIOD}}, {57410, {KEY_PAD_SLASH}}, {57411, {KEY_PAD_STAR}},
    {57412, {KEY_PAD_MINUS}},  {57413, {KEY_PAD_PLUS}},
    {57414, {KEY_ENTER, SAME, KEY_CTRL_ENTER}},
    {57415, {KEY_EQUALS}}, {57416, {KEY_COMMA}},
    {57417, {KEY_LEFT}}, {57418, {KEY_RIGHT}}, {57419, {KEY_UP}},   {57420, {KEY_DOWN}},
    {57421, {KEY_PGUP}}, {57422, {KEY_PGDN}},  {57423, {KEY_HOME}}, {57424, {KEY_END}},
    {57425, {KEY_INS}},  {57426, {KEY_DEL}},
};

// Legacy sequences, whose meaning is fixed by their bytes: the Linux console's F1-F5
// (CSI [ A..E), Shift-Tab (CSI Z, whatever its parameters), rxvt's Shift + cursor keys
// (CSI a..d, the Shift dropped) and the Linux console's Shift-Tab (ESC Tab).
enum class Legacy : uint8_t {
    LinuxConsole,  // CSI [ and this final byte
    CsiFinal,      // CSI, any parameters, and this final byte
    EscByte,       // ESC and this byte
};

struct LegacyKey {
    Legacy form;
    uint8_t byte;
    uint16_t key;
};

constexpr LegacyKey legacy_keys[] = {
    {Legacy::LinuxConsole, 'A',  KEY_F1},
    {Legacy::LinuxConsole, 'B',  KEY_F2},
    {Legacy::LinuxConsole, 'C',  KEY_F3},
    {Legacy::LinuxConsole, 'D',  KEY_F4},
    {Legacy::LinuxConsole, 'E',  KEY_F5},
    {Legacy::CsiFinal,     'Z',  KEY_SHIFT_TAB},
    {Legacy::CsiFinal,     'a',  KEY_UP},
    {Legacy::CsiFinal,     'b',  KEY_DOWN},
    {Legacy::CsiFinal,     'c',  KEY_RIGHT},
    {Legacy::CsiFinal,     'd',  KEY_LEFT},
    {Legacy::EscByte,      '\t', KEY_SHIFT_TAB},
};

// rxvt's CSI n ^, CSI n @ and CSI n $: the keys of CSI n ~ with the modifiers in the final.
struct ModsFinal {
    uint8_t final;
    Mods mods;
};

constexpr ModsFinal rxvt_tilde_finals[] = {
    {'^', {false, false, true}},  // Ctrl
    {'@', {true,  false, true}},  // Ctrl-Shift
    {'$', {true,  false, false}}, // Shift
};

// Alt + a key of the top row (ESC and the character); Alt + a letter is the letter's scan
// code with 0 low.
struct AsciiKey {
    uint8_t c;
    uint16_t key;
};

constexpr AsciiKey alt_keys[] = {
    {'1', KEY_ALT_1}, {'2', KEY_ALT_2}, {'3', KEY_ALT_3}, {'4', KEY_ALT_4}, {'5', KEY_ALT_5},
    {'6', KEY_ALT_6}, {'7', KEY_ALT_7}, {'8', KEY_ALT_8}, {'9', KEY_ALT_9}, {'0', KEY_ALT_0},
    {'-', KEY_ALT_MINUS}, {'=', KEY_ALT_EQUALS},
};

// clang-format on

// The key of legacy sequence `form` ending in `byte`, in `key`; false when there is none.
bool legacy_key(Legacy form, uint8_t byte, uint16_t& key) {
    for (const LegacyKey& row : legacy_keys) {
        if (row.form == form && row.byte == byte) {
            key = row.key;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Key meanings: rules

uint8_t scan_of(uint8_t c) {
    return static_cast<uint8_t>(bios_key_for_ascii(c) >> 8);
}

// Ctrl + a letter or one of @ [ \ ] ^ _ as the control byte `b` (0x00..0x1F). `extended`:
// the key came as a report that names the key, so Ctrl-H, Ctrl-I, Ctrl-J and Ctrl-M are
// themselves and not Backspace, Tab, Ctrl-Enter and Enter.
DecodeResult control_key(size_t consumed, uint8_t b, bool extended, uint8_t erase) {
    switch (b) {
        case 0x00:
            return result_key(consumed, KEY_CTRL_2);
        case 0x03:
            return result_input(consumed, KeyInput::Break);
        case 0x1A:
            return result_input(consumed, KeyInput::Suspend);
        case 0x0C:
            return result_input(consumed, KeyInput::Repaint, KEY_CTRL_L);
        case 0x1B:
            return result_key(consumed, KEY_ESC);
        default:
            break;
    }
    if (!extended) {
        switch (b) {
            case 0x08:
                return result_key(consumed, erase == 0x08 ? KEY_BACKSPACE : KEY_CTRL_BACKSPACE);
            case 0x09:
                return result_key(consumed, KEY_TAB);
            case 0x0A:
                return result_key(consumed, KEY_CTRL_ENTER);
            case 0x0D:
                return result_key(consumed, KEY_ENTER);
            default:
                break;
        }
    }
    // The scan code of the key typed with Ctrl: the letter (or @ [ \ ] ^ _) at 0x40 + b.
    return result_key(consumed,
                      static_cast<uint16_t>((scan_of(static_cast<uint8_t>(0x40 + b)) << 8) | b));
}

// Alt + a printable ASCII key: the scan code with 0 low, for letters, digits, - and =;
// NONE for the rest, which the BIOS cannot report.
uint16_t alt_code(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return static_cast<uint16_t>(scan_of(c) << 8);
    }
    for (const AsciiKey& row : alt_keys) {
        if (row.c == c) {
            return row.key;
        }
    }
    return NONE;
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

// Ctrl + printable ASCII `c` named by a report: the control byte of a letter or of
// @ [ \ ] ^ _ (also 2, 6 and -, which share their keys); the rest the BIOS cannot report.
DecodeResult ctrl_character_key(size_t consumed, uint8_t c, uint8_t erase) {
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

// A key named by a Unicode code point with modifiers: the kitty protocol's CSI u form and
// xterm's modifyOtherKeys form CSI 27 ; m ; code ~. The table first, then the characters:
// printable ASCII with its modifiers, and code page 437 characters typed plain.
DecodeResult codepoint_key(size_t consumed, uint32_t code, Mods mods, uint8_t erase) {
    for (const KeyRow& row : kitty_keys) {
        if (row.name == code) {
            return result_key_or_discard(consumed, mod_key_code(row.key, mods));
        }
    }
    if (code > 0x20 && code < 0x7F) {
        auto c = static_cast<uint8_t>(code);
        if (mods.alt) {
            return result_key_or_discard(consumed, mods.ctrl ? NONE : alt_code(c));
        }
        if (mods.ctrl) {
            return ctrl_character_key(consumed, c, erase);
        }
        if (mods.shift && c >= 'a' && c <= 'z') {
            c = static_cast<uint8_t>(c - 0x20);
        }
        return result_key(consumed, bios_key_for_ascii(c));
    }
    if (code >= 0x80 && !mods.alt && !mods.ctrl) {
        return result_key_or_discard(consumed, cp437_code(code));
    }
    return result_discard(consumed);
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
// parameters it is taken as the final byte, but while a reply is outstanding (`replies`),
// when it is the intermediate byte of a mode report.
ScanStatus sequence_scan(const uint8_t* bytes, size_t len, bool replies, Sequence& seq) {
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
    if (i < len && bytes[i] == '$' && seq.marker == 0 && seq.params_len > 0 && !replies) {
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
    if ((b & 32) != 0 || (button == 3 && final == 'M')) {
        // Motion; also the code no button has with M, which is no press: urxvt reports
        // motion with the last button's code plus 32, and before any click that is 31.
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

// Rules that tell keys from look-alike reports, by their parameters.
//
// A cursor position report CSI row ; col R looks like a modified F3: F3 is only row 1 (or
// none) with an xterm modifier (2 to 16), or no column at all.
bool is_cursor_report(const Params& p) {
    return p.get(0) > 1 || (p.count > 1 && (p.get(1) < 2 || p.get(1) > 16));
}

// A key named by a letter has 1 or nothing as its first parameter; CSI 2 D and the like
// move the cursor and name no key.
bool is_letter_key(const Params& p) {
    return p.count == 0 || p.get(0) <= 1;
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
    if (seq.marker == '>' && seq.final == 'c') {
        // The secondary attributes, kept where they name a multiplexer in the first field;
        // a terminal's own are dropped as other replies are.
        ReplyByte reply;
        uint32_t name = p.get(0);
        if ((name == TERM_NAMES_SCREEN || name == TERM_NAMES_TMUX) &&
            reply_whole(bytes, n, reply)) {
            return result_reply(n, reply.query, static_cast<uint16_t>(p.get(0)));
        }
        return result_discard(n);
    }
    if (seq.marker == '?') {
        // The replies with '?': the kitty flags, the attributes and the blink mode (mode 12
        // and a value); other mode reports are dropped.
        ReplyByte reply;
        if (reply_whole(bytes, n, reply) &&
            (reply.query != TermQuery::BlinkMode || (p.count == 2 && p.get(1) <= 4))) {
            bool blink = reply.query == TermQuery::BlinkMode;
            return result_reply(n, reply.query, blink ? static_cast<uint16_t>(p.get(1)) : 0);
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
    uint16_t legacy;
    if (legacy_key(Legacy::CsiFinal, seq.final, legacy)) {
        return result_key(n, legacy);
    }
    for (const ModsFinal& row : rxvt_tilde_finals) {
        if (row.final == seq.final) {
            return result_key_or_discard(n, table_key(csi_tilde_keys, p.get(0), row.mods));
        }
    }
    Mods mods = mods_from_param(p.get(1));
    switch (seq.final) {
        case '~': {
            uint32_t key = p.get(0);
            if (key == 200 || key == 201) {
                d.in_paste = key == 200;
                return result_discard(n);
            }
            if (key == 27) {
                return codepoint_key(n, p.get(2), mods, d.erase);
            }
            return result_key_or_discard(n, table_key(csi_tilde_keys, key, mods));
        }
        case 'u': {
            // code[:shifted[:base]] ; mods[:event] ; text
            uint32_t code    = p.get(0);
            uint32_t shifted = p.get(0, 1);
            if (mods.shift && shifted > 0x20 && shifted < 0x7F && !mods.ctrl && !mods.alt) {
                code = shifted;
            }
            return codepoint_key(n, code, mods, d.erase);
        }
        case 'R':
            if (is_cursor_report(p)) {
                return result_discard(n);
            }
            return result_key(n, table_key(csi_letter_keys, 'R', mods));
        default:
            if (!is_letter_key(p)) {
                return result_discard(n);
            }
            return result_key_or_discard(n, table_key(csi_letter_keys, seq.final, mods));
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
    Mods mods    = mods_from_param(p.count > 0 ? p.get(p.count - 1) : 0);
    uint16_t key = table_key(ss3_keys, seq.final, mods);
    if (key == NONE) {
        key = table_key(csi_letter_keys, seq.final, mods);
    }
    return result_key_or_discard(n, key);
}

// Whether `c` cuts a control string short: a control byte that is not its terminator
// (such a string holds only printable bytes). It is then a key of its own: a string left
// unfinished never swallows Enter, Ctrl-C or the like.
bool cuts_string(uint8_t c) {
    return (c < 0x20 && c != 0x07 && c != ESC) || c == 0x7F;
}

// A control string that ended at bytes[end] (its terminator `term_len` long): the cursor
// style reply (a style of one or two digits and nothing else) and the cursor colour reply
// (OSC 12 ; colour) are inputs, anything else is dropped.
DecodeResult string_done(const uint8_t* bytes, size_t end, size_t term_len) {
    size_t n = end + term_len;
    ReplyByte reply;
    if (reply_whole(bytes, n, reply)) {
        // The style's digits are the whole of its parameter: DCS 1 $ r, the digits, SP q.
        size_t style_end = 5 + reply.digits + 2;
        if (reply.query == TermQuery::CursorStyle && reply.digits >= 1 && reply.digits <= 2 &&
            end == style_end) {
            return result_reply(n, reply.query, reply.number);
        }
        if (reply.query == TermQuery::CursorColor && end <= KEY_DECODER_MAX_SEQUENCE) {
            DecodeResult r   = result_reply(n, reply.query);
            r.input.text_len = reply.text_len;
            r.input.text_at  = static_cast<uint8_t>(end - reply.text_len);
            return r;
        }
    }
    return result_discard(n);
}

// A control string (OSC ESC ], DCS ESC P, APC ESC _, PM ESC ^): a reply to some program's
// query, dropped whole up to its end (BEL or ST = ESC \), but for the cursor style reply.
// An ESC that does not begin ST, or another control byte, starts the next input, and the
// string is dropped before it.
DecodeResult string_decode(KeyDecoder& d, const uint8_t* bytes, size_t len, int hold_ms) {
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
    return result_partial(std::max(hold_ms, KEY_DECODER_SEQUENCE_WAIT_MS));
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

// Whether ESC and `b` may begin a reply to one of the terminal's questions.
bool may_begin_reply(uint8_t b) {
    ReplyScan scan;
    reply_scan(scan, ESC);
    return reply_scan(scan, b).step != ReplyStep::Outside;
}

// Bytes starting with ESC. While a reply is outstanding (`hold_ms` > 0), what may begin one
// (a lone ESC, ESC P, ESC [, a control string, a CSI sequence with '?' or '$') waits up to
// `hold_ms` for its end; an ESC followed by a byte that begins no reply and no held string
// (nor O, which begins the SS3 keys) is the Esc key at once.
DecodeResult escape_decode(KeyDecoder& d, const uint8_t* bytes, size_t len, int hold_ms) {
    if (len < 2) {
        return result_partial(std::max(hold_ms, KEY_DECODER_ESC_WAIT_MS));
    }
    uint8_t b = bytes[1];
    if (hold_ms > 0 && b != 'O' && b != '_' && b != '^' && !may_begin_reply(b)) {
        // A reply could follow this ESC no more: it is the Esc key, and the next byte a key
        // of its own, never Alt with it (an Esc typed while the lone ESC waited).
        return result_key(1, KEY_ESC);
    }
    if (b == 'P' && len < 3) {
        return result_partial(std::max(hold_ms, KEY_DECODER_ESC_WAIT_MS));
    }
    if (string_start(bytes, len)) {
        return string_decode(d, bytes, len, hold_ms);
    }
    if (b == '[' || b == 'O') {
        if (len < 3) {
            return result_partial(b == '[' ? std::max(hold_ms, KEY_DECODER_ESC_WAIT_MS)
                                           : KEY_DECODER_ESC_WAIT_MS);
        }
        if (b == '[' && bytes[2] == '[') {  // Linux console F1-F5: CSI [ A..E
            if (len < 4) {
                return result_partial(KEY_DECODER_SEQUENCE_WAIT_MS);
            }
            uint8_t f = bytes[3];
            uint16_t key;
            if (legacy_key(Legacy::LinuxConsole, f, key)) {
                return result_key(4, key);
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
        ScanStatus status = sequence_scan(bytes, len, hold_ms > 0, seq);
        switch (status) {
            case ScanStatus::Partial:
                if (b == '[' && (seq.marker == '?' || seq.intermediate == '$')) {
                    return result_partial(std::max(hold_ms, KEY_DECODER_SEQUENCE_WAIT_MS));
                }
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
    uint16_t key;
    if (legacy_key(Legacy::EscByte, b, key)) {
        return result_key(2, key);
    }
    if (b == ESC || b < 0x20) {
        return result_key(1, KEY_ESC);  // Esc, and the next byte on its own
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
            return result_key(1, KEY_ESC);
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

DecodeResult decode_one(KeyDecoder& d, const uint8_t* bytes, size_t len, int hold_ms) {
    uint8_t b = bytes[0];
    if (b == ESC) {
        return escape_decode(d, bytes, len, hold_ms);
    }
    if (b == 0x7F) {
        return result_key(1, d.erase == 0x08 ? KEY_CTRL_BACKSPACE : KEY_BACKSPACE);
    }
    if (b < 0x20) {
        return control_key(1, b, false, d.erase);
    }
    if (b < 0x80) {
        return result_key(1, bios_key_for_ascii(b));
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

void key_decoder_input_gap(KeyDecoder& d, int64_t gap_ms, int hold_ms) {
    if (d.in_paste && gap_ms >= KEY_DECODER_PASTE_STALL_MS) {
        d.in_paste = false;
    }
    if (d.in_string && gap_ms >= std::max(hold_ms, KEY_DECODER_SEQUENCE_WAIT_MS)) {
        d.in_string = false;
    }
}

namespace {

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

}  // namespace

DecodeResult key_decode(KeyDecoder& d, const uint8_t* bytes, size_t len, int64_t quiet_ms,
                        int hold_ms) {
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
    DecodeResult r = decode_one(d, bytes, len, hold_ms);
    if (r.status == DecodeStatus::Partial) {
        // Inside a paste even a lone ESC may be the start of the end marker split in transit.
        if (pasting) {
            r.wait_ms = std::max(r.wait_ms, KEY_DECODER_SEQUENCE_WAIT_MS);
        }
        if (quiet_ms < r.wait_ms) {
            return r;
        }
        // Settled: read as it would be with no reply outstanding (an rxvt key ending in '$'
        // is a key again), and what is still unfinished then is settled as such.
        if (hold_ms > 0) {
            r = decode_one(d, bytes, len, 0);
        }
        if (r.status == DecodeStatus::Partial) {
            r = settle_partial(bytes, len);
        }
    }
    if (pasting && r.status == DecodeStatus::Input && !is_text(r)) {
        return result_discard(r.consumed);
    }
    return r;
}
