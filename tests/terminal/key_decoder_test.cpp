// The key decoder as tables: terminal bytes in, inputs out. Every case is also fed one byte
// at a time and split at every point, which must give the same inputs.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/bios_keys.h"
#include "platform/cp437.h"
#include "support/escaped.h"

namespace {

// Renders one decoded input as the short text the tables hold, so a whole decode can be compared
// as a list of strings and a failure prints readably. Every kind must have its own wording here:
// two kinds rendered alike would let a wrong decode pass. The local buffer is copied into the
// returned string, so nothing points at it afterwards.
std::string describe(const KeyInput& in) {
    char buf[64];
    switch (in.kind) {
        case KeyInput::Key:
            // Four upper-case hex digits with leading zeros, because the tables are compared as
            // text: Esc, 0x011B, must read "011B", and a CP437 byte such as 0x82 must read "0082".
            std::snprintf(buf, sizeof buf, "%04X", in.key);
            return buf;
        case KeyInput::Repaint:
            // A repaint request still carries its key code, and both are shown, so that a plain
            // key 260C and Ctrl-L's "repaint 260C" do not compare equal.
            std::snprintf(buf, sizeof buf, "repaint %04X", in.key);
            return buf;
        case KeyInput::Break:
            return "break";
        case KeyInput::Suspend:
            return "suspend";
        case KeyInput::Reply:
            // A reply is told apart by the query it answers. This switch has no default; a query
            // without a case drops to the "?" below it, a text no table row expects.
            switch (in.reply) {
                case TermQuery::Kitty:
                    return "kitty";
                case TermQuery::Attributes:
                    return "attributes";
                case TermQuery::Multiplexer:
                    // For a reply the key field holds the number reported and not a key code,
                    // hence decimal: "\x1b[>83;40900;0c" gives "multiplexer 83", the first
                    // parameter only.
                    std::snprintf(buf, sizeof buf, "multiplexer %u", in.key);
                    return buf;
                case TermQuery::CursorStyle:
                    std::snprintf(buf, sizeof buf, "cursor style %u", in.key);
                    return buf;
                case TermQuery::BlinkMode:
                    std::snprintf(buf, sizeof buf, "blink mode %u", in.key);
                    return buf;
                case TermQuery::CursorColor:
                    // The colour itself is not copied into the input; text_at and text_len say
                    // where it lies in the sequence. In "\x1b]12;#ff0000\x1b\\" five bytes (ESC,
                    // ], 1, 2, ;) come first and the colour has seven, so the text is "cursor
                    // colour 5+7". The terminator is not counted.
                    std::snprintf(buf, sizeof buf, "cursor colour %u+%u", in.text_at, in.text_len);
                    return buf;
            }
            return "?";
        case KeyInput::Mouse: {
            // Indexed by the numeric value of the mouse action, so the order of these words must
            // follow the order of the enumerators, and a new action needs a word here before it
            // can be described.
            static const char* actions[] = {"press", "release", "motion", "release-all"};
            // Motion and release-all name no single button, so 0 is printed for them whatever the
            // button field holds. The tables then need not depend on that field: an SGR drag with
            // code 32 reads "motion 0 at 20,9". Columns and rows are counted from 0, one less than
            // SGR sends.
            std::snprintf(
                buf, sizeof buf, "%s %d at %d,%d", actions[in.mouse.action],
                in.mouse.action == MouseReport::Motion || in.mouse.action == MouseReport::ReleaseAll
                    ? 0
                    : in.mouse.button,
                in.mouse.col, in.mouse.row);
            return buf;
        }
    }
    // Reached only by a kind that has no case above; the text matches no expected input, so such a
    // kind fails its test.
    return "?";
}

// Decodes everything buffered with `quiet_ms` of quiet, checking that every answer consumes
// a byte or is Partial/Nothing.
void drain(KeyDecoder& d, std::string& buf, int64_t quiet_ms, std::vector<std::string>& out) {
    // Ends in one of two ways: Nothing, with the buffer empty, or Partial, with the unfinished
    // bytes left in the buffer for the caller to extend or to drain again with more quiet. The
    // ASSERT macros return from the function they stand in, which is why this is a void function
    // that hands its result out through a parameter.
    for (;;) {
        // Taken anew each round, since erasing from the string moves its bytes and may invalidate
        // an older pointer.
        auto* bytes    = reinterpret_cast<const uint8_t*>(buf.data());
        DecodeResult r = key_decode(d, bytes, buf.size(), quiet_ms);
        // Nothing is allowed only for an empty buffer; given with bytes still waiting, it would
        // mean input that is neither used nor waited for.
        if (r.status == DecodeStatus::Nothing) {
            ASSERT_TRUE(buf.empty());
            return;
        }
        // An unfinished sequence must consume nothing, so that its bytes are seen again together
        // with the next ones. The length check keeps the waiting bytes bounded, and a wait of 0
        // would give the caller no time to wait for.
        if (r.status == DecodeStatus::Partial) {
            ASSERT_EQ(r.consumed, 0u);
            ASSERT_LE(buf.size(), KEY_DECODER_MAX_SEQUENCE);
            ASSERT_GT(r.wait_ms, 0);
            return;
        }
        // At least one byte per answer is what makes this loop end; no more than the buffer holds
        // keeps the erase below true to what was decoded.
        ASSERT_GE(r.consumed, 1u);
        ASSERT_LE(r.consumed, buf.size());
        // The status left over here is Discard: its bytes are removed like any others but add no
        // input, which is how a dropped key yields an empty list.
        if (r.status == DecodeStatus::Input) {
            out.push_back(describe(r.input));
        }
        buf.erase(0, r.consumed);
    }
}

// Feeds the pieces in turn with no quiet between them, then lets the last partial settle.
std::vector<std::string> decode_pieces(const std::vector<std::string>& pieces,
                                       uint8_t erase = 0x7F) {
    // One decoder serves all the pieces, because a paste, a skipped sequence or a control string
    // may begin in one piece and end in a later one.
    KeyDecoder d;
    d.erase = erase;
    std::string buf;
    std::vector<std::string> out;
    // With zero quiet a cut sequence stays in the buffer. For the pieces "\x1b" and "[A" the first
    // drain leaves the ESC as Partial, the second sees "\x1b[A" whole and gives 4800, with no
    // stray Esc between.
    for (const std::string& p : pieces) {
        buf += p;
        drain(d, buf, 0, out);
    }
    // 1000 ms is past both waits the step table further down shows, 25 ms for a lone ESC and 500
    // ms for a cut sequence, so what is still open becomes a key or is discarded and the buffer
    // must end up empty.
    drain(d, buf, 1000, out);
    EXPECT_TRUE(buf.empty());
    return out;
}

// All the bytes as a single piece, the undivided decode that the bytewise and split runs are held
// against.
std::vector<std::string> decode(const std::string& bytes, uint8_t erase = 0x7F) {
    return decode_pieces({bytes}, erase);
}

// One row of a table: a name, the bytes sent and the texts expected from describe, in order. An
// empty list says that the bytes must be used up without giving any input. The name also becomes
// part of the test's name, so within one table it must stay unique after case_name has replaced
// its punctuation.
struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> inputs;
};

// A failing case names the key and shows its bytes escaped.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name << " \"" << escaped(c.bytes) << "\"";
}

// Builds an X10 mouse report, in which the button code is sent as a byte 32 higher and the
// position, counted from 1, also 32 higher; col and row here count from 0, hence 33. x10(0, 9, 4)
// sends the bytes 32, 42 and 37 after "\x1b[M" and must come back as "press 0 at 9,4". A column or
// row above 222 would not fit its byte.
std::string x10(int b, int col, int row) {
    return std::string("\x1b[M") + static_cast<char>(32 + b) + static_cast<char>(33 + col) +
           static_cast<char>(33 + row);
}

// clang-format off
const std::vector<Case> key_table = {
    {"Enter",                  "\r",                 {"1C0D"}},
    {"Enter keypad",           "\x1bOM",             {"1C0D"}},
    {"Ctrl-Enter LF",          "\n",                 {"1C0A"}},
    {"Ctrl-Enter CSI u",       "\x1b[13;5u",         {"1C0A"}},
    {"Ctrl-Enter mok",         "\x1b[27;5;13~",      {"1C0A"}},
    {"Esc lone",               "\x1b",               {"011B"}},
    {"Esc kitty",              "\x1b[27u",           {"011B"}},
    {"Tab",                    "\t",                 {"0F09"}},
    {"Shift-Tab CSI Z",        "\x1b[Z",             {"0F00"}},
    {"Shift-Tab CSI u",        "\x1b[9;2u",          {"0F00"}},
    {"Shift-Tab mok",          "\x1b[27;2;9~",       {"0F00"}},
    {"Shift-Tab Linux",        "\x1b\t",             {"0F00"}},
    {"Up",                     "\x1b[A",             {"4800"}},
    {"Down",                   "\x1b[B",             {"5000"}},
    {"Right",                  "\x1b[C",             {"4D00"}},
    {"Left",                   "\x1b[D",             {"4B00"}},
    {"Up SS3",                 "\x1bOA",             {"4800"}},
    {"Down SS3",               "\x1bOB",             {"5000"}},
    {"Right SS3",              "\x1bOC",             {"4D00"}},
    {"Left SS3",               "\x1bOD",             {"4B00"}},
    {"Shift-Up",               "\x1b[1;2A",          {"4800"}},
    {"Alt-Down",               "\x1b[1;3B",          {"5000"}},
    {"Shift-Alt-Right",        "\x1b[1;4C",          {"4D00"}},
    {"Meta-Shift-Left",        "\x1b[1;10D",         {"4B00"}},
    {"Ctrl-Left",              "\x1b[1;5D",          {"7300"}},
    {"Ctrl-Right",             "\x1b[1;5C",          {"7400"}},
    {"Ctrl-Left rxvt",         "\x1bOd",             {"7300"}},
    {"Ctrl-Right rxvt",        "\x1bOc",             {"7400"}},
    {"Home CSI H",             "\x1b[H",             {"4700"}},
    {"Home SS3",               "\x1bOH",             {"4700"}},
    {"Home 1~",                "\x1b[1~",            {"4700"}},
    {"Home 7~",                "\x1b[7~",            {"4700"}},
    {"End CSI F",              "\x1b[F",             {"4F00"}},
    {"End SS3",                "\x1bOF",             {"4F00"}},
    {"End 4~",                 "\x1b[4~",            {"4F00"}},
    {"End 8~",                 "\x1b[8~",            {"4F00"}},
    {"Ctrl-Home",              "\x1b[1;5H",          {"7700"}},
    {"Ctrl-Home rxvt",         "\x1b[7^",            {"7700"}},
    {"Ctrl-End",               "\x1b[1;5F",          {"7500"}},
    {"Ctrl-End rxvt",          "\x1b[8^",            {"7500"}},
    {"Ins",                    "\x1b[2~",            {"5200"}},
    {"Del",                    "\x1b[3~",            {"5300"}},
    {"PgUp",                   "\x1b[5~",            {"4900"}},
    {"PgDn",                   "\x1b[6~",            {"5100"}},
    {"Backspace erase",        "\x7f",               {"0E08"}},
    {"Backspace kitty",        "\x1b[127u",          {"0E08"}},
    {"Ctrl-Backspace BS",      "\x08",               {"0E7F"}},
    {"Ctrl-Backspace kitty",   "\x1b[127;5u",        {"0E7F"}},
    {"Ctrl-Backspace mok 127", "\x1b[27;5;127~",     {"0E7F"}},
    {"Ctrl-Backspace mok 8",   "\x1b[27;5;8~",       {"0E7F"}},
    {"Ctrl-T",                 "\x14",               {"1414"}},
    {"Ctrl-U",                 "\x15",               {"1615"}},
    {"Ctrl-Y",                 "\x19",               {"1519"}},
    {"Ctrl-R",                 "\x12",               {"1312"}},
    {"Ctrl-T CSI u",           "\x1b[116;5u",        {"1414"}},
    {"Ctrl-U CSI u",           "\x1b[117;5u",        {"1615"}},
    {"Ctrl-Y CSI u",           "\x1b[121;5u",        {"1519"}},
    {"Ctrl-R CSI u",           "\x1b[114;5u",        {"1312"}},
    {"Ctrl-T mok",             "\x1b[27;5;116~",     {"1414"}},
    {"Ctrl-U mok",             "\x1b[27;5;117~",     {"1615"}},
    {"Ctrl-Y mok",             "\x1b[27;5;121~",     {"1519"}},
    {"Ctrl-R mok",             "\x1b[27;5;114~",     {"1312"}},
    {"Alt-a",                  "\x1b" "a",           {"1E00"}},
    {"Alt-X",                  "\x1bX",              {"2D00"}},
    {"Alt-P",                  "\x1bP",              {"1900"}},
    {"Alt-P then a",           "\x1bP" "a",          {"1900", "1E61"}},
    {"Alt-a CSI u",            "\x1b[97;3u",         {"1E00"}},
    {"Alt-1",                  "\x1b" "1",           {"7800"}},
    {"F1 SS3",                 "\x1bOP",             {"3B00"}},
    {"F2 SS3",                 "\x1bOQ",             {"3C00"}},
    {"F3 SS3",                 "\x1bOR",             {"3D00"}},
    {"F4 SS3",                 "\x1bOS",             {"3E00"}},
    {"F1 11~",                 "\x1b[11~",           {"3B00"}},
    {"F2 12~",                 "\x1b[12~",           {"3C00"}},
    {"F3 13~",                 "\x1b[13~",           {"3D00"}},
    {"F4 14~",                 "\x1b[14~",           {"3E00"}},
    {"F5",                     "\x1b[15~",           {"3F00"}},
    {"F6",                     "\x1b[17~",           {"4000"}},
    {"F7",                     "\x1b[18~",           {"4100"}},
    {"F8",                     "\x1b[19~",           {"4200"}},
    {"F9",                     "\x1b[20~",           {"4300"}},
    {"F10",                    "\x1b[21~",           {"4400"}},
    {"F11",                    "\x1b[23~",           {"8500"}},
    {"F12",                    "\x1b[24~",           {"8600"}},
    {"F1 Linux",               "\x1b[[A",            {"3B00"}},
    {"F2 Linux",               "\x1b[[B",            {"3C00"}},
    {"F3 Linux",               "\x1b[[C",            {"3D00"}},
    {"F4 Linux",               "\x1b[[D",            {"3E00"}},
    {"F5 Linux",               "\x1b[[E",            {"3F00"}},
    {"Shift-F1",               "\x1b[1;2P",          {"5400"}},
    {"Ctrl-F3",                "\x1b[1;5R",          {"6000"}},
    {"Ctrl-F5",                "\x1b[15;5~",         {"6200"}},
    {"keypad period",          "\x1bOn",             {"532E"}},
    {"keypad digit",           "\x1bOq",             {"4F31"}},
    {"keypad period kitty",    "\x1b[57409u",        {"532E"}},
    {"letter a",               "a",                  {"1E61"}},
    {"letter A",               "A",                  {"1E41"}},
    {"period",                 ".",                  {"342E"}},
    {"space",                  " ",                  {"3920"}},
    {"digit",                  "1",                  {"0231"}},
    {"tilde",                  "~",                  {"297E"}},
    {"Ctrl-A",                 "\x01",               {"1E01"}},
    {"Ctrl-L repaints",        "\x0c",               {"repaint 260C"}},
    {"Ctrl-L CSI u",           "\x1b[108;5u",        {"repaint 260C"}},
    {"Ctrl-C",                 "\x03",               {"break"}},
    {"Ctrl-C CSI u",           "\x1b[99;5u",         {"break"}},
    {"Ctrl-Z",                 "\x1a",               {"suspend"}},
    {"Ctrl-H CSI u",           "\x1b[104;5u",        {"2308"}},
    {"UTF-8 e acute",          "\xc3\xa9",           {"0082"}},
    {"UTF-8 box",              "\xe2\x95\x94",       {"00C9"}},
    {"Shift-Up rxvt",          "\x1b[a",             {"4800"}},
    {"Shift-Down rxvt",        "\x1b[b",             {"5000"}},
    {"Shift-Right rxvt",       "\x1b[c",             {"4D00"}},
    {"Shift-Left rxvt",        "\x1b[d",             {"4B00"}},
    {"Ctrl-Shift-Tab",         "\x1b[1;5Z",          {"0F00"}},
    {"Shift-F1 rxvt",          "\x1b[11$",           {"5400"}},
    {"Ctrl-Shift-F2 rxvt",     "\x1b[12@",           {"5F00"}},
    {"Ctrl-Del rxvt dropped",  "\x1b[3^",            {}},
    {"Ctrl-Enter keypad",      "\x1bO5M",            {"1C0A"}},
    {"Alt-Ctrl-Home",          "\x1b[1;7H",          {"7700"}},
    {"Ctrl-Alt-F1",            "\x1b[1;7P",          {"6800"}},
    {"Ctrl-Shift-F1",          "\x1b[1;6P",          {"5E00"}},
    {"Enter CSI u",            "\x1b[13u",           {"1C0D"}},
    {"Tab CSI u",              "\x1b[9u",            {"0F09"}},
    {"Ctrl-Tab dropped",       "\x1b[9;5u",          {}},
    {"Alt-Tab dropped",        "\x1b[9;3u",          {}},
    {"Alt-Backspace dropped",  "\x1b[127;3u",        {}},
    {"space CSI u",            "\x1b[32u",           {"3920"}},
    {"Ctrl-2 CSI u",           "\x1b[50;5u",         {"0300"}},
    {"Ctrl-minus CSI u",       "\x1b[45;5u",         {"0C1F"}},
    {"Ctrl-Alt-a dropped",     "\x1b[97;7u",         {}},
    {"Alt-0",                  "\x1b" "0",           {"8100"}},
    {"Alt-2",                  "\x1b" "2",           {"7900"}},
    {"Alt-3",                  "\x1b" "3",           {"7A00"}},
    {"Alt-4",                  "\x1b" "4",           {"7B00"}},
    {"Alt-5",                  "\x1b" "5",           {"7C00"}},
    {"Alt-6",                  "\x1b" "6",           {"7D00"}},
    {"Alt-7",                  "\x1b" "7",           {"7E00"}},
    {"Alt-8",                  "\x1b" "8",           {"7F00"}},
    {"Alt-9",                  "\x1b" "9",           {"8000"}},
    {"Alt-minus",              "\x1b-",              {"8200"}},
    {"Alt-equals",             "\x1b=",              {"8300"}},
};

// The keypad in application keypad mode (SS3) and in the kitty protocol, as the PC keypad
// with Num Lock.
const std::vector<Case> keypad_table = {
    {"keypad star",            "\x1bOj",             {"372A"}},
    {"keypad plus",            "\x1bOk",             {"4E2B"}},
    {"keypad comma",           "\x1bOl",             {"332C"}},
    {"keypad minus",           "\x1bOm",             {"4A2D"}},
    {"keypad slash",           "\x1bOo",             {"352F"}},
    {"keypad 0",               "\x1bOp",             {"5230"}},
    {"keypad 2",               "\x1bOr",             {"5032"}},
    {"keypad 3",               "\x1bOs",             {"5133"}},
    {"keypad 4",               "\x1bOt",             {"4B34"}},
    {"keypad 5",               "\x1bOu",             {"4C35"}},
    {"keypad 6",               "\x1bOv",             {"4D36"}},
    {"keypad 7",               "\x1bOw",             {"4737"}},
    {"keypad 8",               "\x1bOx",             {"4838"}},
    {"keypad 9",               "\x1bOy",             {"4939"}},
    {"keypad equals",          "\x1bOX",             {"0D3D"}},
    {"kitty KP 0",             "\x1b[57399u",        {"5230"}},
    {"kitty KP 1",             "\x1b[57400u",        {"4F31"}},
    {"kitty KP 2",             "\x1b[57401u",        {"5032"}},
    {"kitty KP 3",             "\x1b[57402u",        {"5133"}},
    {"kitty KP 4",             "\x1b[57403u",        {"4B34"}},
    {"kitty KP 5",             "\x1b[57404u",        {"4C35"}},
    {"kitty KP 6",             "\x1b[57405u",        {"4D36"}},
    {"kitty KP 7",             "\x1b[57406u",        {"4737"}},
    {"kitty KP 8",             "\x1b[57407u",        {"4838"}},
    {"kitty KP 9",             "\x1b[57408u",        {"4939"}},
    {"kitty KP slash",         "\x1b[57410u",        {"352F"}},
    {"kitty KP star",          "\x1b[57411u",        {"372A"}},
    {"kitty KP minus",         "\x1b[57412u",        {"4A2D"}},
    {"kitty KP plus",          "\x1b[57413u",        {"4E2B"}},
    {"kitty KP Enter",         "\x1b[57414u",        {"1C0D"}},
    {"kitty KP Ctrl-Enter",    "\x1b[57414;5u",      {"1C0A"}},
    {"kitty KP equals",        "\x1b[57415u",        {"0D3D"}},
    {"kitty KP comma",         "\x1b[57416u",        {"332C"}},
    {"kitty KP Left",          "\x1b[57417u",        {"4B00"}},
    {"kitty KP Right",         "\x1b[57418u",        {"4D00"}},
    {"kitty KP Up",            "\x1b[57419u",        {"4800"}},
    {"kitty KP Down",          "\x1b[57420u",        {"5000"}},
    {"kitty KP PgUp",          "\x1b[57421u",        {"4900"}},
    {"kitty KP PgDn",          "\x1b[57422u",        {"5100"}},
    {"kitty KP Home",          "\x1b[57423u",        {"4700"}},
    {"kitty KP End",           "\x1b[57424u",        {"4F00"}},
    {"kitty KP Ins",           "\x1b[57425u",        {"5200"}},
    {"kitty KP Del",           "\x1b[57426u",        {"5300"}},
};

// Keys in xterm's modified form, prefix + modifier + suffix, with Shift (2), Ctrl (5) and
// Alt (3): the BIOS code of each, or "" where the BIOS has none and the key is dropped.
struct ModifiedRow {
    // Joined to "Shift-", "Ctrl-" or "Alt-" to name the case, so a key listed under two spellings
    // needs two names, such as "F1" and "F1 11~".
    const char* key;
    // Ends with the semicolon, ready for the modifier digit: "\x1b[1;" with 2 and "A" makes
    // Shift-Up, "\x1b[1;2A".
    const char* prefix;
    const char* suffix;
    // This code and the two after it may be empty but not null, since modified_cases reads the
    // first character of each to see whether a key is expected.
    const char* shift;
    const char* ctrl;
    const char* alt;
};

// Cursor and editing keys keep their plain code under Shift and Alt, and only some have one for
// Ctrl: Right gives 4D00, 7400, 4D00, while Up with Ctrl gives nothing. Function keys have a code
// for each modifier: F1 to F10 run from 5400 with Shift, 5E00 with Ctrl and 6800 with Alt, one
// scan code per key, so F3 has 5600, 6000 and 6A00. F11 and F12 lie outside those runs.
const ModifiedRow modified_rows[] = {
    {"Up",        "\x1b[1;",  "A", "4800", "",     "4800"},
    {"Down",      "\x1b[1;",  "B", "5000", "",     "5000"},
    {"Right",     "\x1b[1;",  "C", "4D00", "7400", "4D00"},
    {"Left",      "\x1b[1;",  "D", "4B00", "7300", "4B00"},
    {"Home",      "\x1b[1;",  "H", "4700", "7700", "4700"},
    {"End",       "\x1b[1;",  "F", "4F00", "7500", "4F00"},
    {"F1",        "\x1b[1;",  "P", "5400", "5E00", "6800"},
    {"F2",        "\x1b[1;",  "Q", "5500", "5F00", "6900"},
    {"F3",        "\x1b[1;",  "R", "5600", "6000", "6A00"},
    {"F4",        "\x1b[1;",  "S", "5700", "6100", "6B00"},
    {"Home 1~",   "\x1b[1;",  "~", "4700", "7700", "4700"},
    {"Ins",       "\x1b[2;",  "~", "5200", "",     "5200"},
    {"Del",       "\x1b[3;",  "~", "5300", "",     "5300"},
    {"End 4~",    "\x1b[4;",  "~", "4F00", "7500", "4F00"},
    {"PgUp",      "\x1b[5;",  "~", "4900", "8400", "4900"},
    {"PgDn",      "\x1b[6;",  "~", "5100", "7600", "5100"},
    {"Home 7~",   "\x1b[7;",  "~", "4700", "7700", "4700"},
    {"End 8~",    "\x1b[8;",  "~", "4F00", "7500", "4F00"},
    {"F1 11~",    "\x1b[11;", "~", "5400", "5E00", "6800"},
    {"F2 12~",    "\x1b[12;", "~", "5500", "5F00", "6900"},
    {"F3 13~",    "\x1b[13;", "~", "5600", "6000", "6A00"},
    {"F4 14~",    "\x1b[14;", "~", "5700", "6100", "6B00"},
    {"F5",        "\x1b[15;", "~", "5800", "6200", "6C00"},
    {"F6",        "\x1b[17;", "~", "5900", "6300", "6D00"},
    {"F7",        "\x1b[18;", "~", "5A00", "6400", "6E00"},
    {"F8",        "\x1b[19;", "~", "5B00", "6500", "6F00"},
    {"F9",        "\x1b[20;", "~", "5C00", "6600", "7000"},
    {"F10",       "\x1b[21;", "~", "5D00", "6700", "7100"},
    {"F11",       "\x1b[23;", "~", "8700", "8900", "8B00"},
    {"F12",       "\x1b[24;", "~", "8800", "8A00", "8C00"},
    {"Enter",     "\x1b[13;", "u", "1C0D", "1C0A", ""},
    {"Esc",       "\x1b[27;", "u", "011B", "011B", "011B"},
    {"Tab",       "\x1b[9;",  "u", "0F00", "",     ""},
    {"Backspace", "\x1b[127;", "u", "0E08", "0E7F", ""},
    {"space",     "\x1b[32;", "u", "3920", "3920", "3920"},
};

// Inputs that are not keys, and bytes that must give nothing at all.
const std::vector<Case> other_table = {
    {"lock bits ignored",      "\x1b[116;197u",      {"1414"}},
    {"caps lock letter",       "\x1b[97;65u",        {"1E61"}},
    {"kitty release dropped",  "\x1b[97;5:3u",       {}},
    {"kitty repeat kept",      "\x1b[97;5:2u",       {"1E01"}},
    {"Ctrl-Up dropped",        "\x1b[1;5A",          {}},
    {"Alt-Enter dropped",      "\x1b[13;3u",         {}},
    {"Alt-Enter legacy dropped", "\x1b\r",             {}},
    {"Alt-period dropped",     "\x1b.",              {}},
    {"SGR left press",         "\x1b[<0;10;5M",      {"press 0 at 9,4"}},
    {"SGR left release",       "\x1b[<0;10;5m",      {"release 0 at 9,4"}},
    {"SGR right press",        "\x1b[<2;1;1M",       {"press 1 at 0,0"}},
    {"SGR middle press",       "\x1b[<1;3;3M",       {"press 2 at 2,2"}},
    {"SGR motion",             "\x1b[<35;20;10M",    {"motion 0 at 19,9"}},
    {"SGR drag",               "\x1b[<32;21;10M",    {"motion 0 at 20,9"}},
    {"SGR ctrl press",         "\x1b[<16;2;2M",      {"press 0 at 1,1"}},
    {"SGR wide column",        "\x1b[<35;300;2M",    {"motion 0 at 299,1"}},
    {"SGR wheel dropped",      "\x1b[<64;1;1M",      {}},
    {"SGR short dropped",      "\x1b[<0;1M",         {}},
    {"X10 press",              x10(0, 9, 4),         {"press 0 at 9,4"}},
    {"X10 right press",        x10(2, 0, 0),         {"press 1 at 0,0"}},
    {"X10 release",            x10(3, 9, 4),         {"release-all 0 at 9,4"}},
    {"SGR motion, urxvt before a click", "\x1b[<31;40;13M", {"motion 0 at 39,12"}},
    {"SGR code 3 released",    "\x1b[<3;40;13m",     {}},
    {"X10 motion",             x10(35, 12, 7),       {"motion 0 at 12,7"}},
    {"X10 wheel dropped",      x10(64, 1, 1),        {}},
    {"kitty reply",            "\x1b[?1u",           {"kitty"}},
    {"device attributes",      "\x1b[?62;22c",       {"attributes"}},
    {"secondary attributes",   "\x1b[>0;276;0c",     {}},
    {"GNU screen names itself", "\x1b[>83;40900;0c", {"multiplexer 83"}},
    {"tmux names itself",      "\x1b[>84;0;0c",      {"multiplexer 84"}},
    {"cursor report",          "\x1b[12;40R",        {}},
    {"cursor report row 1",    "\x1b[1;40R",         {}},
    {"cursor report home",     "\x1b[1;1R",          {}},
    {"OSC reply ST",           "\x1b]11;rgb:0000/0000/0000\x1b\\a", {"1E61"}},
    {"OSC reply BEL",          "\x1b]10;rgb:ffff/ffff/ffff\x07",    {}},
    {"DCS reply",              "\x1bP>|tmux 3.3a\x1b\\",          {}},
    {"cursor style bar",       "\x1bP1$r6 q\x1b\\" "a",      {"cursor style 6", "1E61"}},
    {"cursor style default",   "\x1bP1$r0 q\x1b\\",          {"cursor style 0"}},
    {"cursor style by BEL",    "\x1bP1$r4 q\x07",             {"cursor style 4"}},
    {"cursor style refused",   "\x1bP0$r\x1b\\" "q",         {"1071"}},
    {"other DECRQSS reply",    "\x1bP1$r0;1m\x1b\\",         {}},
    {"cursor style, no digit", "\x1bP1$r q\x1b\\",           {}},
    {"cursor style too long",  "\x1bP1$r123 q\x1b\\",        {}},
    {"long OSC reply",         "\x1b]52;c;" + std::string(200, 'A') + "\x07" "b", {"3062"}},
    {"OSC cut by a key",       "\x1b]11;rgb\x1b[A",  {"4800"}},
    {"OSC cut by Esc",         "\x1b]0;title without end\x1b", {"011B"}},
    {"OSC cut by Ctrl-C",      "\x1b]0;title\x03",   {"break"}},
    {"DCS cut by Enter",       "\x1bP+q544e\r",      {"1C0D"}},
    {"long OSC cut by Enter",  "\x1b]0;" + std::string(100, 't') + "\r", {"1C0D"}},
    {"mode report",            "\x1b[?2026;2$y",     {}},
    {"blink mode set",         "\x1b[?12;1$y" "a",   {"blink mode 1", "1E61"}},
    {"blink mode permanent",   "\x1b[?12;4$y",       {"blink mode 4"}},
    {"blink mode unknown value", "\x1b[?12;5$y",     {}},
    {"cursor colour BEL",      "\x1b]12;rgb:0000/0000/0000\x07" "a", {"cursor colour 5+18", "1E61"}},
    {"cursor colour ST",       "\x1b]12;#ff0000\x1b\\", {"cursor colour 5+7"}},
    {"other colour reply",     "\x1b]112;x\x07",    {}},
    {"unknown final",          "\x1b[99;99;99z",     {}},
    {"unknown tilde",          "\x1b[99~",           {}},
    {"unknown SS3",            "\x1bO~",             {}},
    {"cursor move is no key",  "\x1b[2D",            {}},
    {"invalid UTF-8",          "\xff\xfe",           {}},
    {"UTF-8 outside CP437",    "\xe2\x82\xac",       {}},
    {"broken UTF-8",           "\xc3" "a",           {"1E61"}},
    {"Esc Esc",                "\x1b\x1b",           {"011B", "011B"}},
    {"Esc then Ctrl-C",        "\x1b\x03",           {"011B", "break"}},
    {"sequence cut by ESC",    "\x1b[1;\x1b[A",      {"4800"}},
    {"sequence cut by byte",   "\x1b[12\x01",        {"1E01"}},
    {"over-long sequence",     "\x1b[" + std::string(100, '1') + "x" + "a", {"1E61"}},
    {"over-long then ESC",     "\x1b[" + std::string(100, ';') + "\x1b[B", {"5000"}},
    {"paste keeps text only",  "\x1b[200~ab\r\ncd\t\x1b\x03\x1a\x0c\x1b[Ae\xc3\xa9\x1b[201~\r",
                               {"1E61", "3062", "2E63", "2064", "1265", "0082", "1C0D"}},
};

// clang-format on

std::vector<Case> modified_cases() {
    // Expands each row into three cases, one per modifier, of the same form as the handwritten
    // tables. The row for Up becomes "Shift-Up" with bytes "\x1b[1;2A" and 4800, "Ctrl-Up" with
    // "\x1b[1;5A" and no input, and "Alt-Up" with "\x1b[1;3B" replaced by its own suffix A, so
    // "\x1b[1;3A" and 4800.
    std::vector<Case> out;
    for (const ModifiedRow& r : modified_rows) {
        // The digits stand in the order Shift, Ctrl, Alt, not in numeric order; the names below
        // use the same index and must keep the same order, or a case would be reported under the
        // wrong modifier.
        const std::pair<const char*, const char*> mods[] = {
            {"2", r.shift}, {"5", r.ctrl}, {"3", r.alt}};
        const char* names[] = {"Shift-", "Ctrl-", "Alt-"};
        for (int i = 0; i < 3; i++) {
            std::vector<std::string> inputs;
            // An empty code leaves the list empty. Putting it in would expect one input with empty
            // text, which can never equal the empty list a dropped key decodes to.
            if (*mods[i].second != '\0') {
                inputs.emplace_back(mods[i].second);
            }
            // One operand of each sum is made a std::string first, because two character pointers
            // cannot be added.
            out.push_back({names[i] + std::string(r.key),
                           std::string(r.prefix) + mods[i].first + r.suffix, inputs});
        }
    }
    return out;
}

// Carries no state of its own; the case is the test's parameter, and every decode in the body
// starts from a fresh decoder.
class KeyTable : public ::testing::TestWithParam<Case> {};

// Shows that the result does not depend on how a read happens to cut the bytes. A case of n bytes
// is decoded n + 1 times: whole, byte by byte, and at each of its n - 1 inner cuts; for "\x1b[A"
// that is four decodes. The pieces follow each other with zero quiet, so no cut is taken for a
// pause.
TEST_P(KeyTable, WholeOneByteAtATimeAndEverySplit) {
    const Case& c = GetParam();
    SCOPED_TRACE("bytes \"" + escaped(c.bytes) + "\"");
    EXPECT_EQ(decode(c.bytes), c.inputs);
    std::vector<std::string> bytewise;
    for (char b : c.bytes) {
        // Makes a string of one copy of the byte, so each piece holds exactly one byte whatever
        // its value.
        bytewise.emplace_back(1, b);
    }
    EXPECT_EQ(decode_pieces(bytewise), c.inputs) << "one byte at a time";
    // Starting at 1 and stopping before the size keeps both halves non-empty. A one-byte case such
    // as "\r" has no inner cut, and the loop does not run.
    for (size_t at = 1; at < c.bytes.size(); at++) {
        EXPECT_EQ(decode_pieces({c.bytes.substr(0, at), c.bytes.substr(at)}), c.inputs)
            << "split after " << at << " bytes";
    }
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so anything else
// becomes an underscore: "Ctrl-Left rxvt" is listed as Ctrl_Left_rxvt. Names that differ only in
// punctuation would fall together, and GoogleTest refuses duplicates within one instantiation.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (char c : info.param.name) {
        // The cast is needed because isalnum is undefined for a negative value, which a plain char
        // above 0x7F can have.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

// The first argument prefixes the test names, so the same case name may stand in two tables:
// "Shift-Up" is in the key table and is also built from the modified rows, and the two run as
// separate tests under Keys and Modified.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(key_table), case_name);
INSTANTIATE_TEST_SUITE_P(Keypad, KeyTable, ::testing::ValuesIn(keypad_table), case_name);
INSTANTIATE_TEST_SUITE_P(Modified, KeyTable, ::testing::ValuesIn(modified_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Other, KeyTable, ::testing::ValuesIn(other_table), case_name);

// Checks the decoder against the table function for the keyboard rather than against literals.
// Each character from 0x20 to 0x7E goes in alone with zero quiet and must be an input at once; a
// printable character never has to wait for what follows it.
TEST(KeyDecoder, PrintableAsciiMatchesTheUsLayout) {
    for (int c = 0x20; c <= 0x7E; c++) {
        uint8_t b = static_cast<uint8_t>(c);
        KeyDecoder d;
        DecodeResult r = key_decode(d, &b, 1, 0);
        ASSERT_EQ(r.status, DecodeStatus::Input) << c;
        EXPECT_EQ(r.input.key, bios_key_for_ascii(static_cast<uint8_t>(c))) << "character " << c;
    }
}

// Of the bytes 0x08 and 0x7F, the one equal to the terminal's erase character is Backspace (0E08)
// and the other is Ctrl-Backspace (0E7F). The same two bytes are therefore decoded under both
// settings and must give the two keys in opposite order.
TEST(KeyDecoder, EraseCharacterDecidesBackspace) {
    EXPECT_EQ(decode("\x08\x7f", 0x08), (std::vector<std::string>{"0E08", "0E7F"}));
    EXPECT_EQ(decode("\x08\x7f", 0x7F), (std::vector<std::string>{"0E7F", "0E08"}));
    // The report forms do not depend on it.
    EXPECT_EQ(decode("\x1b[127u\x1b[127;5u", 0x08), (std::vector<std::string>{"0E08", "0E7F"}));
}

// The lone-ESC wait, on a fake clock.
TEST(KeyDecoder, LoneEscWaitsItsTimeOnly) {
    // One call of the decoder: the bytes waiting, how long the input has been quiet, and the
    // answer due. The pairs 24 and 25, and 499 and 500, stand on either side of a limit, so a wait
    // that is off by one millisecond shows.
    struct Step {
        std::string bytes;
        int64_t quiet_ms;
        DecodeStatus status;
        uint16_t key;
        size_t consumed;
    };

    // clang-format off
    const Step steps[] = {
        {"\x1b",      0,   DecodeStatus::Partial, 0,      0},
        {"\x1b",      24,  DecodeStatus::Partial, 0,      0},
        {"\x1b",      25,  DecodeStatus::Input,   0x011B, 1},
        {"\x1b[",     24,  DecodeStatus::Partial, 0,      0},
        {"\x1b[",     25,  DecodeStatus::Input,   0x011B, 1},  // Esc, then '[' typed
        {"\x1bO",     25,  DecodeStatus::Input,   0x1800, 2},  // Alt-O
        {"\x1b[1;5",  25,  DecodeStatus::Partial, 0,      0},  // a longer sequence may take longer
        {"\x1b[1;5",  500, DecodeStatus::Discard, 0,      5},
        {"\xc3",      499, DecodeStatus::Partial, 0,      0},
        {"\xc3",      500, DecodeStatus::Discard, 0,      1},
        {"\x1b" "a",  0,   DecodeStatus::Input,   0x1E00, 2},  // ESC + letter needs no wait
    };
    // clang-format on
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << escaped(s.bytes) << "\" after " << s.quiet_ms << " ms");
        // A new decoder for every row, so a row neither inherits a state from the one before nor
        // depends on the order of the table.
        KeyDecoder d;
        DecodeResult r = key_decode(d, reinterpret_cast<const uint8_t*>(s.bytes.data()),
                                    s.bytes.size(), s.quiet_ms);
        EXPECT_EQ(r.status, s.status);
        EXPECT_EQ(r.consumed, s.consumed);
        // Only an input has a key to compare; the rows that wait or discard list 0, which is not
        // looked at.
        if (s.status == DecodeStatus::Input) {
            EXPECT_EQ(r.input.key, s.key);
        }
        // The wait is measured from the start of the quiet, not from now, so it must lie beyond
        // the time already passed: after 24 ms an answer of 1, meaning one more, would fail.
        if (s.status == DecodeStatus::Partial) {
            EXPECT_GT(r.wait_ms, s.quiet_ms);
        }
    }
}

// Every printable character, pasted alone and all together, arrives as its key; so does
// every character of code page 437 above 0x7F pasted in UTF-8, as its byte.
TEST(KeyDecoder, PasteOfEveryCharacter) {
    // The same format describe uses for a key, so these expected texts can be compared directly
    // with what drain collects; eight bytes hold the four digits and the terminator.
    auto hex = [](uint16_t key) {
        char text[8];
        std::snprintf(text, sizeof text, "%04X", key);
        return std::string(text);
    };
    // Collects every character and its key, in step, while the single pastes run; the long paste
    // at the end reuses both.
    std::string all;
    std::vector<std::string> all_keys;
    for (int c = 0x20; c <= 0x7E; c++) {
        SCOPED_TRACE("character " + std::to_string(c));
        KeyDecoder d;
        std::string buf = "\x1b[200~" + std::string(1, static_cast<char>(c)) + "\x1b[201~";
        std::vector<std::string> out;
        // Zero quiet is enough because the end marker is complete: the paste has to finish on the
        // marker itself and not on a timeout, which the check of in_paste confirms.
        drain(d, buf, 0, out);
        const std::string key = hex(bios_key_for_ascii(static_cast<uint8_t>(c)));
        EXPECT_EQ(out, std::vector<std::string>{key});
        EXPECT_FALSE(d.in_paste);
        all += static_cast<char>(c);
        all_keys.push_back(key);
    }
    // The upper half of the code page has no key on the keyboard, so the expected code is the byte
    // with a zero scan code: 0x82 is sent as the UTF-8 bytes C3 A9 and must arrive as 0082. The
    // length returned by the conversion is passed to append, so the buffer needs no terminator.
    for (int b = 0x80; b <= 0xFF; b++) {
        char utf8[4];
        size_t n = cp437_to_utf8(static_cast<uint8_t>(b), utf8);
        all.append(utf8, n);
        all_keys.push_back(hex(static_cast<uint16_t>(b)));
    }
    // The 95 printable characters and the 128 above 0x7F in one paste must give 223 keys in the
    // same order, which shows that neighbours do not disturb each other as they might when UTF-8
    // sequences follow directly on one another.
    KeyDecoder d;
    std::string buf = "\x1b[200~" + all + "\x1b[201~";
    std::vector<std::string> out;
    drain(d, buf, 0, out);
    EXPECT_EQ(out, all_keys);
}

// While a reply is outstanding, what may begin one waits for its end, up to the hold; with
// none outstanding the same bytes take their usual waits. A lone ESC waits too, and a byte
// that begins no reply after it makes it Esc at once, that byte a key of its own.
TEST(KeyDecoder, RepliesAreHeldWhileOneIsOutstanding) {
    // Rows at 1000 ms lie well inside the hold, and rows at HOLD sit on its limit, where waiting
    // is already over: the limit itself counts as expired.
    constexpr int HOLD = 3000;

    // The earlier step with a hold added; a hold_ms of 0 stands for no reply outstanding. There is
    // no key column: the status and the bytes consumed tell the outcomes apart. For "\x1b" "a",
    // one byte consumed is Esc with the letter left over, and two is Alt-A.
    struct Step {
        std::string bytes;
        int64_t quiet_ms;
        int hold_ms;
        DecodeStatus status;
        size_t consumed;
    };

    // clang-format off
    const Step steps[] = {
        {"\x1bP1$r2",          1000, HOLD, DecodeStatus::Partial, 0},  // cursor style, cut
        {"\x1bP1$r2",          HOLD, HOLD, DecodeStatus::Discard, 6},
        {"\x1bP1$r2",          500,  0,    DecodeStatus::Discard, 6},
        {"\x1bP1$r2 q\x1b\\",  0,    HOLD, DecodeStatus::Input,   10},
        {"\x1bP",              1000, HOLD, DecodeStatus::Partial, 0},
        {"\x1bP",              HOLD, HOLD, DecodeStatus::Input,   2},  // Alt-P after all
        {"\x1b]11;rgb:00",     1000, HOLD, DecodeStatus::Partial, 0},  // OSC
        {"\x1b_Gi=1",          1000, HOLD, DecodeStatus::Partial, 0},  // APC
        {"\x1b[",              1000, HOLD, DecodeStatus::Partial, 0},
        {"\x1b[?62;2",         1000, HOLD, DecodeStatus::Partial, 0},  // attributes, cut
        {"\x1b[?62;2",         500,  0,    DecodeStatus::Discard, 7},
        {"\x1b[4;1$",          1000, HOLD, DecodeStatus::Partial, 0},  // a mode report, cut
        {"\x1b[4;1$y",         0,    HOLD, DecodeStatus::Discard, 7},
        {"\x1b[23$",           0,    0,    DecodeStatus::Input,   5},  // rxvt Shift-F11
        {"\x1b[23$",           HOLD, HOLD, DecodeStatus::Input,   5},
        {"\x1b",               25,   0,    DecodeStatus::Input,   1},  // Esc
        {"\x1b",               1000, HOLD, DecodeStatus::Partial, 0},  // perhaps a reply
        {"\x1b",               HOLD, HOLD, DecodeStatus::Input,   1},  // Esc after all
        {"\x1b" "a",            0,    HOLD, DecodeStatus::Input,   1},  // Esc, then a
        {"\x1b" "a",            0,    0,    DecodeStatus::Input,   2},  // Alt-A
        {"\x1b\x1b",           0,    HOLD, DecodeStatus::Input,   1},  // Esc, then Esc
        {"\x1bOA",             0,    HOLD, DecodeStatus::Input,   3},  // Up, SS3
        {"\x1b[1;5",           500,  HOLD, DecodeStatus::Discard, 5},  // no reply's start
    };
    // clang-format on
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string("\"") + escaped(s.bytes) + "\" after " +
                     std::to_string(s.quiet_ms) + " ms, hold " + std::to_string(s.hold_ms));
        KeyDecoder d;
        // Here the hold is passed as the fifth argument; the other tests leave it out and take its
        // default.
        DecodeResult r = key_decode(d, reinterpret_cast<const uint8_t*>(s.bytes.data()),
                                    s.bytes.size(), s.quiet_ms, s.hold_ms);
        EXPECT_EQ(r.status, s.status);
        EXPECT_EQ(r.consumed, s.consumed);
    }
}

// A control string cut past KEY_DECODER_MAX_SEQUENCE is skipped to its end; the skipping
// lasts through a stall while a reply is outstanding.
TEST(KeyDecoder, LongReplySkippedThroughAStallWhileHeld) {
    // The introducer is 7 bytes, so with the filler the string is 7 bytes longer than the longest
    // sequence the decoder will leave waiting. It has to consume the bytes and remember in
    // in_string that it is inside a control string.
    KeyDecoder d;
    std::string buf = "\x1b]52;c;" + std::string(KEY_DECODER_MAX_SEQUENCE, 'A');
    std::vector<std::string> out;
    drain(d, buf, 0, out);
    // An ASSERT because the rest depends on it: if the decoder were not inside a string, the final
    // check that it has left one would hold for nothing.
    ASSERT_TRUE(d.in_string);
    // The gap call tells the decoder that input paused, without giving it any bytes. With a hold
    // of 3000 a pause of 1000 changes nothing, and one that reaches 3000 ends the skipping.
    key_decoder_input_gap(d, 1000, 3000);
    EXPECT_TRUE(d.in_string);
    key_decoder_input_gap(d, 3000, 3000);
    EXPECT_FALSE(d.in_string);
}

// Inside a paste an ESC is ambiguous for longer than usual: taken as a key too early, the rest of
// a late end marker would be read as pasted text and the paste would not close.
TEST(KeyDecoder, PasteWaitsLongerForItsEndMarker) {
    KeyDecoder d;
    std::string buf = "\x1b[200~x\x1b";
    std::vector<std::string> out;
    // The x is given at once as 2D78, and the trailing ESC stays in the buffer as Partial, so it
    // is the only byte the direct call below sees.
    drain(d, buf, 0, out);
    ASSERT_EQ(out, std::vector<std::string>{"2D78"});
    // 25 ms is not enough inside a paste: the ESC may begin the end marker.
    DecodeResult r = key_decode(d, reinterpret_cast<const uint8_t*>(buf.data()), buf.size(), 100);
    EXPECT_EQ(r.status, DecodeStatus::Partial);
    // The buffer now holds the ESC that was waiting, the rest of the end marker and one more ESC.
    // The first drain closes the paste on the marker and leaves the last ESC waiting.
    buf += "[201~\x1b";
    drain(d, buf, 0, out);
    EXPECT_FALSE(d.in_paste);
    // Outside the paste the ordinary 25 ms apply again, and the ESC that came after the marker is
    // the Esc key.
    drain(d, buf, 25, out);
    EXPECT_EQ(out, (std::vector<std::string>{"2D78", "011B"}));
}

// A sequence too long to keep is not buffered: its bytes are consumed and a flag alone remembers
// that its end is still to come, so the buffer is empty while the skipping goes on.
TEST(KeyDecoder, SkippingStateIsBoundedAndEnds) {
    KeyDecoder d;
    std::string buf = "\x1b[" + std::string(KEY_DECODER_MAX_SEQUENCE, '1');
    std::vector<std::string> out;
    drain(d, buf, 0, out);
    EXPECT_TRUE(d.skipping);
    EXPECT_TRUE(buf.empty());
    // A thousand more parameter digits are swallowed, the tilde is the final byte that ends the
    // sequence and is swallowed with it, and only the b after it is a key, 3062.
    buf = std::string(1000, '2') + "~b";
    drain(d, buf, 0, out);
    EXPECT_FALSE(d.skipping);
    EXPECT_EQ(out, std::vector<std::string>{"3062"});
}

// Without a limit in time, a control string that never ends would swallow everything typed after
// it. The BBB that follows closely is still part of the string and gives nothing, while the c
// after the pause is a key.
TEST(KeyDecoder, ControlStringWithoutItsEndEndsWhenInputStalls) {
    KeyDecoder d;
    std::string buf = "\x1b]52;c;" + std::string(KEY_DECODER_MAX_SEQUENCE, 'A');
    std::vector<std::string> out;
    drain(d, buf, 0, out);
    ASSERT_TRUE(d.in_string);
    buf = "BBB";
    drain(d, buf, 0, out);
    EXPECT_TRUE(out.empty());
    // Called without a hold, so the usual wait for a sequence is enough to end the string; with a
    // reply outstanding the same state lasts as long as the hold.
    key_decoder_input_gap(d, KEY_DECODER_SEQUENCE_WAIT_MS);
    buf = "c";
    drain(d, buf, 0, out);
    EXPECT_EQ(out, std::vector<std::string>{"2E63"});
}

}  // namespace

// The same protection for a paste: if its end marker never comes, control keys would stay dropped
// for good. The a is given as 1E61 and the carriage return gives nothing, since a paste keeps text
// only.
TEST(KeyDecoder, PasteWithoutItsEndMarkerEndsWhenInputStalls) {
    KeyDecoder d;
    std::string buf = "\x1b[200~a\r";
    std::vector<std::string> out;
    drain(d, buf, 0, out);
    ASSERT_TRUE(d.in_paste);
    // Bytes following closely still belong to the paste: the Esc is dropped.
    key_decoder_input_gap(d, KEY_DECODER_PASTE_STALL_MS - 1);
    buf += "\x1b";
    // After 600 ms the ESC is consumed without an input, though the paste stays open. Had it
    // stayed in the buffer, the next drain would see two ESC bytes and the final list would hold
    // 011B twice.
    drain(d, buf, 600, out);
    EXPECT_TRUE(d.in_paste);
    // After a stall the next Esc is the key again, so the form can always be left.
    key_decoder_input_gap(d, KEY_DECODER_PASTE_STALL_MS);
    // The pause alone ends the paste, before any further byte arrives, so the next ESC is judged
    // by the ordinary 25 ms wait.
    EXPECT_FALSE(d.in_paste);
    buf += "\x1b";
    drain(d, buf, 25, out);
    EXPECT_EQ(out, (std::vector<std::string>{"1E61", "011B"}));
}
