// The terminal's questions and their answers, in one place: the questions as rows of data,
// the records of what was asked and answered when, the decisions those records make at a
// given time, and the one recogniser of each reply.
//
// Rows: each question's request bytes, the pattern of its reply, which set-ups ask it (the
// cursor's questions only where such strings are harmless), and whether it is the fence: terminals
// answer in order, so the fence's reply settles every question asked before it that is still
// unanswered.
//
// Records: lock-free atomics, since the drain runs inside the ending and stop handlers.
// Every change is a compare-and-set of one field; a snapshot is read whole and never written
// back. The decisions (the reply hold, the drain's wait and plan) are pure functions of a
// snapshot and a time, so that a table of {records, now} tests them.
//
// The recogniser: an incremental byte machine whose state its caller owns, allocating
// nothing, fed one byte at a time, so a reply split across reads is seen as its bytes arrive.
// The drain, the console's look-ahead and the key decoder use it alike.
//
// Everything here is async-signal-safe. Times are milliseconds on the terminal's one clock
// (tty.time).
#pragma once

#include <cstddef>
#include <cstdint>

enum class TermQuery : int {
    Kitty,        // the kitty keyboard flags (CSI ? u); answered: the flags are pushed
    CursorStyle,  // DECRQSS for the cursor style
    BlinkMode,    // DECRQM for mode 12, the cursor's blinking
    CursorColor,  // OSC 12 ; ? for the cursor's colour
    Multiplexer,  // the secondary device attributes, which name GNU screen (83) or tmux (84)
    Attributes,   // the primary device attributes, the fence that settles the others
};
constexpr int TERM_QUERIES = 6;

// Which set-up asks a question: every one, one whose strings are harmless to the cursor's
// questions, or one that may run under GNU screen (whose mouse modes hold Esc back).
enum class QuerySet : uint8_t {
    Always,
    Cursor,
    Multiplexer,
};

// How long the terminal's replies may take, sized by the link. A query counts as never
// answered once TERM_LINK_LONGEST_MS have passed since it was sent; the give-back's drain
// waits for its fence a few round trips of the one measured (the attributes query to its
// reply), within [TERM_DRAIN_LEAST_MS, TERM_LINK_LONGEST_MS].
constexpr int TERM_LINK_LONGEST_MS   = 3000;
constexpr int TERM_DRAIN_LEAST_MS    = 150;
constexpr int TERM_DRAIN_ROUND_TRIPS = 4;

// The marks of a reply's pattern beside its literal bytes.
constexpr char REPLY_NUMBERS = '\x01';  // a run of digits, ';' and ':' (one at least)
constexpr char REPLY_TEXT    = '\x02';  // any run of printable bytes (none too)
constexpr char REPLY_END     = '\x03';  // a control string's end: BEL, or ESC and '\' (ST)
// A reply longer than this is none (the key decoder's longest sequence).
constexpr int REPLY_LONGEST = 64;

struct QueryRow {
    TermQuery query;
    const char* name;     // in the trace
    const char* request;  // the bytes that ask
    const char* reply;    // the reply's pattern; every one begins with ESC
    QuerySet set;         // which set-ups ask it
    bool fence;           // its reply settles the questions asked before it
};

// In the order they are sent.
inline constexpr QueryRow TERM_QUERY_ROWS[TERM_QUERIES] = {
    {TermQuery::Kitty, "kitty flags", "\x1b[?u", "\x1b[?\x01u", QuerySet::Always, false},
    {TermQuery::CursorStyle, "cursor style", "\x1bP$q q\x1b\\", "\x1bP1$r\x01 q\x03\\",
     QuerySet::Cursor, false},
    {TermQuery::BlinkMode, "blink mode", "\x1b[?12$p", "\x1b[?12;\x01$y", QuerySet::Cursor, false},
    {TermQuery::CursorColor, "cursor colour", "\x1b]12;?\x07", "\x1b]12;\x02\x03\\",
     QuerySet::Cursor, false},
    {TermQuery::Multiplexer, "multiplexer", "\x1b[>c",
     "\x1b[>\x01"
     "c",
     QuerySet::Multiplexer, false},
    {TermQuery::Attributes, "attributes", "\x1b[c",
     "\x1b[?\x01"
     "c",
     QuerySet::Always, true},
};

// What the multiplexer's reply names in its first parameter.
constexpr int TERM_NAMES_SCREEN = 83;  // 'S'
constexpr int TERM_NAMES_TMUX   = 84;  // 'T'

constexpr const QueryRow& term_query_row(TermQuery q) {
    return TERM_QUERY_ROWS[static_cast<int>(q)];
}

// The fence, the question whose reply settles the others.
constexpr TermQuery TERM_FENCE = TermQuery::Attributes;

// ---------------------------------------------------------------------------------------------
// Records

enum class QueryStatus : int {
    NotSent,
    Sent,
    Answered,
    Settled
};

struct QueryRecord {
    QueryStatus status = QueryStatus::NotSent;
    int64_t sent_ms    = 0;
    int64_t done_ms    = 0;  // answered or settled
};

struct QuerySnapshot {
    QueryRecord query[TERM_QUERIES];
    int64_t round_trip_ms = -1;  // the link's, measured; -1 not yet

    const QueryRecord& operator[](TermQuery q) const {
        return query[static_cast<int>(q)];
    }
};

QuerySnapshot term_queries_snapshot();
QueryRecord term_queries_record(TermQuery q);

// Whether `q` was answered, or settled unanswered by the fence's reply.
bool term_queries_answered_already(TermQuery q);
bool term_queries_settled_unanswered(TermQuery q);

// The set-up's questions went out at `now_ms`: every row asked always, the cursor's when
// `cursor`, the multiplexer's when `multiplexer`.
void term_queries_sent(int64_t now_ms, bool cursor, bool multiplexer = false);

// Whether a set-up with the cursor's questions (`cursor`) and the multiplexer's asks `row`.
constexpr bool term_query_asked(const QueryRow& row, bool cursor, bool multiplexer) {
    return row.set == QuerySet::Always || (row.set == QuerySet::Cursor && cursor) ||
           (row.set == QuerySet::Multiplexer && multiplexer);
}

// A reply to `q` arrived at `now_ms`; true when it is the first answer. The fence's reply
// measures the link and settles the questions still unanswered.
bool term_queries_answered(TermQuery q, int64_t now_ms);

// The link's round trip, measured by the drain against its own fence.
void term_queries_round_trip(int64_t ms);

// Back to nothing sent and nothing measured.
void term_queries_reset();

// ---------------------------------------------------------------------------------------------
// Decisions: pure functions of a snapshot and the time

// The drain's wait for a link whose round trip is `round_trip_ms`.
int term_queries_wait_for(int64_t round_trip_ms);

// How long the drain waits for its fence's reply: a few round trips of the link, or
// TERM_LINK_LONGEST_MS before one was measured.
int term_queries_drain_wait_ms(const QuerySnapshot& s);

// Whether the terminal has shown it does not answer: the set-up's fence went out and the
// longest bound has passed since without a reply. The exit then sends no fence.
bool term_queries_silent(const QuerySnapshot& s, int64_t now_ms);

// While a query is outstanding (sent, not answered or settled, and not yet counted as never
// answered), how long a reply begun may take to end: TERM_LINK_LONGEST_MS; 0 when none is.
int term_queries_hold_ms(const QuerySnapshot& s, int64_t now_ms);

// How long until the reply hold ends by itself (the earliest outstanding query counting as
// never answered); -1 when none is outstanding. A wait for a reply begun ends no later.
int term_queries_hold_left_ms(const QuerySnapshot& s, int64_t now_ms);

// What a give-back's drain at `now_ms` waits for: `wanted` fence replies (0: no fence is sent,
// the terminal is silent), until `until_ms`; with the set-up's fence still outstanding, its
// reply too (then `first_sent_ms` is when it went out, and the drain, reading it, measures
// the link and waits for its own fence as long as that round trip asks).
// How long a give-back's drain may wait for its fence's reply from a terminal known to answer
// (its set-up's fence, or an earlier one, answered): the ends on the main path (Esc, a save,
// Ctrl-Z) wait up to the longest bound, ending as the reply arrives, since a link may slow
// after its round trip was measured and a reply left unread would reach the shell; the
// signals' ends keep a few measured round trips, so that a SIGTERM stays prompt.
enum class DrainBound : uint8_t {
    None,      // no fence, no drain
    Measured,  // a few round trips of the link
    Longest,   // TERM_LINK_LONGEST_MS
};

struct DrainPlan {
    int wanted            = 0;
    int64_t until_ms      = 0;
    int64_t first_sent_ms = 0;  // when `wanted` is 2: the set-up's fence went out
};

DrainPlan term_queries_drain_plan(const QuerySnapshot& s, int64_t now_ms,
                                  DrainBound bound = DrainBound::Measured);

// The drain's deadline once its fence went out at `fence_ms`: never less than
// TERM_DRAIN_LEAST_MS after it.
int64_t term_queries_drain_until(const DrainPlan& p, int64_t fence_ms);

// The drain's deadline once it read the set-up's reply at `now_ms` (the link measured).
int64_t term_queries_drain_until_measured(const DrainPlan& p, int64_t fence_ms, int64_t now_ms);

// ---------------------------------------------------------------------------------------------
// The recogniser

// The state between bytes; all zero is nothing begun.
struct ReplyScan {
    uint8_t alive            = 0;      // the rows still matching, a bit each
    uint8_t at[TERM_QUERIES] = {};     // how far into each row's pattern
    uint8_t length           = 0;      // bytes of the reply so far
    bool esc                 = false;  // the last byte was an ESC inside a reply
    bool in_number           = false;
    uint16_t number          = 0;  // the last run of digits
    uint8_t digits           = 0;  // its length
    uint8_t text_at          = 0;  // where the text of a REPLY_TEXT began
    uint8_t text_len         = 0;
};

enum class ReplyStep : uint8_t {
    Outside,  // the byte is not part of a reply
    Going,    // a reply may be under way
    Done,     // the byte ended a reply
};

struct ReplyByte {
    ReplyStep step = ReplyStep::Outside;
    // Done: which reply, the last run of digits in it, and where its text lies.
    TermQuery query  = TermQuery::Attributes;
    uint16_t number  = 0;
    uint8_t digits   = 0;
    uint8_t text_at  = 0;
    uint8_t text_len = 0;
};

ReplyByte reply_scan(ReplyScan& s, uint8_t c);

// Whether bytes[0..len), and nothing less, make one whole reply; which one in `out`.
bool reply_whole(const uint8_t* bytes, size_t len, ReplyByte& out);

// Bytes read from the terminal, looked at as they arrive (before anything in front of them
// is decoded): the fence's reply is recorded at once, so that an end or a stop among the keys
// in front of it does not wait for a reply already read.
void term_queries_arrived(ReplyScan& s, const uint8_t* bytes, size_t len, int64_t now_ms);
