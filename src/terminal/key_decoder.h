// The key decoder: turns the byte stream of a terminal into BIOS key codes (scan code high,
// character low), mouse reports and the few terminal replies the console asks for.
//
// It is a pure function of its state, the bytes waiting and the time since the newest of
// them arrived; it never reads a clock or a file. Each call looks at the front of the
// buffer and answers one of:
//   Nothing  the buffer is empty;
//   Partial  the bytes may be the start of a longer sequence: call again when more bytes
//            arrive, or when `wait_ms` have passed with nothing new (the sequence is then
//            settled: a lone ESC becomes the Esc key, an unfinished sequence is dropped);
//   Input    `consumed` bytes made one input (a key, a mouse report, a reply, a break...);
//   Discard  `consumed` bytes were dropped whole: an unknown sequence, a key the PC
//            keyboard cannot send through the standard BIOS service, a paste marker, or
//            anything but printable text inside a bracketed paste.
// Every answer but Nothing and Partial consumes at least one byte, and a partial sequence
// is never longer than KEY_DECODER_MAX_SEQUENCE bytes, so the caller's buffer stays small.
//
// Probes, in this order: an over-long sequence being skipped; ESC sequences (mouse reports,
// replies, paste markers, CSI and SS3 keys, control strings, ESC + letter as Alt); control
// bytes; printable ASCII; UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "terminal/term_queries.h"

// A partial sequence longer than this is dropped, and the rest of it up to its final byte
// is skipped.
constexpr size_t KEY_DECODER_MAX_SEQUENCE = 64;

// How long a lone ESC (or ESC [, ESC O) waits for the rest of a sequence before it counts
// as typed, and how long any other unfinished sequence may take to arrive.
constexpr int KEY_DECODER_ESC_WAIT_MS      = 25;
constexpr int KEY_DECODER_SEQUENCE_WAIT_MS = 500;

// A bracketed paste arrives as one burst; once input has stopped for this long with its end
// marker still missing, the paste is over (a lost or forged end marker would otherwise keep
// every key but text away from the program for good).
constexpr int KEY_DECODER_PASTE_STALL_MS = 1000;

struct MouseReport {
    enum Action : uint8_t {
        Press,
        Release,
        Motion,
        ReleaseAll,  // an X10 release, which does not say which button
    };

    Action action;
    uint8_t button;  // PC numbering: 0 left, 1 right, 2 middle
    int col;         // 0-based terminal cell
    int row;
};

struct KeyInput {
    enum Kind : uint8_t {
        Key,      // `key` is a BIOS key code
        Repaint,  // Ctrl-L: repaint the terminal, then deliver `key` (0x260C)
        Break,    // Ctrl-C
        Suspend,  // Ctrl-Z
        Mouse,    // `mouse`
        Reply,    // the reply to the terminal's question `reply`: the cursor style's `key` is
                  // its DECSCUSR style, the blink mode's its value (0 to 4), the
                  // multiplexer's the name in its first field; the cursor colour's colour
                  // is `text_len` bytes of the input from `text_at`
    };

    Kind kind         = Key;
    uint16_t key      = 0;
    MouseReport mouse = {};
    uint8_t text_at   = 0;
    uint8_t text_len  = 0;
    TermQuery reply   = TermQuery::Attributes;
};

enum class DecodeStatus : uint8_t {
    Nothing,
    Partial,
    Input,
    Discard,
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Nothing;
    size_t consumed     = 0;  // bytes taken from the front of the buffer
    int wait_ms         = 0;  // Partial: settle the sequence after this much quiet
    KeyInput input      = {};
};

// The decoder's state between calls. Bounded: a few flags and the erase character.
struct KeyDecoder {
    uint8_t erase = 0x7F;    // termios VERASE: this byte is Backspace, the other of 0x08
                             // and 0x7F is Ctrl-Backspace
    bool in_paste  = false;  // between the bracketed-paste start and end markers
    bool skipping  = false;  // dropping the rest of an over-long CSI sequence
    bool in_string = false;  // dropping the rest of an over-long control string (OSC, DCS)
};

// Tells the decoder that new bytes arrived after `gap_ms` without input; a paste stalled for
// KEY_DECODER_PASTE_STALL_MS or more is ended, so those bytes are read as typed keys, and so
// is a control string stalled for KEY_DECODER_SEQUENCE_WAIT_MS (or `hold_ms`, see below).
void key_decoder_input_gap(KeyDecoder& decoder, int64_t gap_ms, int hold_ms = 0);

// Decodes the front of bytes[0..len). `quiet_ms` is the time since the newest byte arrived;
// a Partial answer whose wait has passed is settled instead.
//
// `hold_ms` > 0 says that a reply to a query is outstanding: what may be the start of one is
// held (Partial) until it ends or `hold_ms` of quiet pass, so that a reply split in transit is
// never read as keys. Held so: a lone ESC, DCS (ESC P), OSC, APC and PM strings, ESC [, and
// CSI sequences with the private marker '?' or the intermediate '$' ('$' is then never an
// rxvt key's final byte until the wait has passed). ESC and a byte that begins none of these
// (nor O, the SS3 keys' second byte) is then the Esc key and that byte a key of its own,
// never Alt-key.
DecodeResult key_decode(KeyDecoder& decoder, const uint8_t* bytes, size_t len, int64_t quiet_ms,
                        int hold_ms = 0);
