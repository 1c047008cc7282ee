// The terminal's questions: the records, the decisions and the recogniser.
#include "terminal/term_queries.h"

#include <algorithm>
#include <atomic>

namespace {

// An atomic that took a lock could deadlock a handler that interrupted the lock's holder.
static_assert(std::atomic<int>::is_always_lock_free, "handlers need lock-free atomics");
static_assert(std::atomic<int64_t>::is_always_lock_free, "handlers need lock-free atomics");

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t BEL = 0x07;

// The rows and the records are both reached by casting a TermQuery to an index, so row i must hold
// query i. A row added out of place stops the build here.
constexpr bool rows_in_order() {
    for (int i = 0; i < TERM_QUERIES; i++) {
        const QueryRow& r = TERM_QUERY_ROWS[i];
        if (static_cast<int>(r.query) != i || r.reply[0] != '\x1b' || r.request[0] != '\x1b') {
            return false;
        }
    }
    // The fence is asked last, so that its reply comes after every other.
    return term_query_row(TERM_FENCE).fence && static_cast<int>(TERM_FENCE) == TERM_QUERIES - 1;
}

static_assert(rows_in_order(), "one row per query, in the order they are sent, the fence last");

// Each field is atomic by itself, the three together are not, so the order in which they are
// stored and read matters.
struct Record {
    std::atomic<int> status{static_cast<int>(QueryStatus::NotSent)};
    std::atomic<int64_t> sent_ms{0};
    std::atomic<int64_t> done_ms{0};
};

struct Records {
    Record query[TERM_QUERIES];
    std::atomic<int64_t> round_trip_ms{-1};
};

Records records;

Record& record(TermQuery q) {
    return records.query[static_cast<int>(q)];
}

// One field from `from` to `to`; false when it held another value.
template <typename T, typename V>
bool field_step(std::atomic<T>& field, V from, V to) {
    // compare_exchange_strong overwrites its first argument when it fails, hence a local copy.
    T expected = static_cast<T>(from);
    return field.compare_exchange_strong(expected, static_cast<T>(to));
}

QueryRecord read(const Record& r) {
    // Braces evaluate left to right, so the status is read before the times. With
    // term_queries_sent storing the time first, a query first seen as Sent comes with its sending
    // time.
    return QueryRecord{static_cast<QueryStatus>(r.status.load()), r.sent_ms.load(),
                       r.done_ms.load()};
}

}  // namespace

QuerySnapshot term_queries_snapshot() {
    QuerySnapshot s;
    for (int i = 0; i < TERM_QUERIES; i++) {
        s.query[i] = read(records.query[i]);
    }
    s.round_trip_ms = records.round_trip_ms.load();
    return s;
}

QueryRecord term_queries_record(TermQuery q) {
    return read(record(q));
}

bool term_queries_answered_already(TermQuery q) {
    return term_queries_record(q).status == QueryStatus::Answered;
}

bool term_queries_settled_unanswered(TermQuery q) {
    return term_queries_record(q).status == QueryStatus::Settled;
}

void term_queries_sent(int64_t now_ms, bool cursor, bool multiplexer) {
    for (const QueryRow& row : TERM_QUERY_ROWS) {
        if (!term_query_asked(row, cursor, multiplexer)) {
            continue;
        }
        // The time first, so that whoever sees the query sent sees when.
        Record& r = record(row.query);
        r.sent_ms.store(now_ms);
        // Only NotSent moves on. A query already Sent, Answered or Settled keeps its status until
        // term_queries_reset, though its sent_ms has just been replaced.
        field_step(r.status, QueryStatus::NotSent, QueryStatus::Sent);
    }
}

bool term_queries_answered(TermQuery q, int64_t now_ms) {
    Record& r = record(q);
    // Terminals answer in order, so an answer after the fence's reply does not come; one that
    // did would still be taken, as a first answer.
    int s = r.status.load();
    // NotSent, Sent and Settled may all become Answered. The exchange also fails when something
    // changed the status since the load, so two callers racing over one reply cannot both get
    // true.
    if (s == static_cast<int>(QueryStatus::Answered) ||
        !r.status.compare_exchange_strong(s, static_cast<int>(QueryStatus::Answered))) {
        return false;
    }
    r.done_ms.store(now_ms);
    if (term_query_row(q).fence) {
        // Sent at 1000 and answered at 1080, the fence gives a round trip of 80.
        records.round_trip_ms.store(now_ms - r.sent_ms.load());
        for (int i = 0; i < static_cast<int>(q); i++) {
            Record& before = records.query[i];
            // Rows that were not asked stay NotSent and answered ones stay Answered.
            if (field_step(before.status, QueryStatus::Sent, QueryStatus::Settled)) {
                before.done_ms.store(now_ms);
            }
        }
    }
    return true;
}

void term_queries_round_trip(int64_t ms) {
    records.round_trip_ms.store(ms);
}

void term_queries_reset() {
    for (Record& r : records.query) {
        // Status first: the decisions use sent_ms only while the status is Sent, so a handler
        // arriving midway does not judge an outstanding query by a time of 0.
        r.status.store(static_cast<int>(QueryStatus::NotSent));
        r.sent_ms.store(0);
        r.done_ms.store(0);
    }
    records.round_trip_ms.store(-1);
}

int term_queries_wait_for(int64_t round_trip_ms) {
    int64_t wait = round_trip_ms * TERM_DRAIN_ROUND_TRIPS;
    // A round trip of 80 gives 320, 20 gives 80 raised to 150, and 1000 gives 4000 cut to 3000.
    // Clamping comes before the cast, so the result fits an int.
    return static_cast<int>(std::clamp<int64_t>(wait, TERM_DRAIN_LEAST_MS, TERM_LINK_LONGEST_MS));
}

int term_queries_drain_wait_ms(const QuerySnapshot& s) {
    // Zero is a measured round trip and gives the least wait; only a negative one means
    // unmeasured.
    return s.round_trip_ms < 0 ? TERM_LINK_LONGEST_MS : term_queries_wait_for(s.round_trip_ms);
}

bool term_queries_silent(const QuerySnapshot& s, int64_t now_ms) {
    const QueryRecord& fence = s[TERM_FENCE];
    return fence.status == QueryStatus::Sent && now_ms - fence.sent_ms >= TERM_LINK_LONGEST_MS;
}

int term_queries_hold_ms(const QuerySnapshot& s, int64_t now_ms) {
    for (const QueryRecord& q : s.query) {
        if (q.status == QueryStatus::Sent && now_ms - q.sent_ms < TERM_LINK_LONGEST_MS) {
            // The full bound, not what remains of it, which is term_queries_hold_left_ms's to
            // tell.
            return TERM_LINK_LONGEST_MS;
        }
    }
    return 0;
}

int term_queries_hold_left_ms(const QuerySnapshot& s, int64_t now_ms) {
    int64_t left = -1;
    for (const QueryRecord& q : s.query) {
        // Positive exactly while term_queries_hold_ms counts the query as outstanding. At 1500,
        // queries sent at 1000 and 1200 have 2500 and 2700 left, and the smaller is returned.
        int64_t ends = q.sent_ms + TERM_LINK_LONGEST_MS - now_ms;
        if (q.status == QueryStatus::Sent && ends > 0 && (left < 0 || ends < left)) {
            left = ends;
        }
    }
    return static_cast<int>(left);
}

DrainPlan term_queries_drain_plan(const QuerySnapshot& s, int64_t now_ms, DrainBound bound) {
    DrainPlan plan;
    if (bound == DrainBound::None || term_queries_silent(s, now_ms)) {
        return plan;
    }
    const QueryRecord& fence = s[TERM_FENCE];
    plan.wanted              = 1;
    // With the fence answered and a round trip of 80, Measured ends at now_ms + 320 and Longest at
    // now_ms + 3000.
    plan.until_ms = now_ms + (bound == DrainBound::Longest && fence.status == QueryStatus::Answered
                                  ? TERM_LINK_LONGEST_MS
                                  : term_queries_drain_wait_ms(s));
    if (fence.status == QueryStatus::Sent) {
        // Not measured yet: waited for until the set-up's fence counts as never answered.
        plan.wanted        = 2;
        plan.first_sent_ms = fence.sent_ms;
        // Counted from the sending, not from now: sent at 1000, it ends at 4000. The silence test
        // above has already ruled out a deadline that has passed.
        plan.until_ms      = fence.sent_ms + TERM_LINK_LONGEST_MS;
    }
    return plan;
}

int64_t term_queries_drain_until(const DrainPlan& p, int64_t fence_ms) {
    // A plan ending at 4000 whose fence went out only at 3950 is extended to 4100.
    return std::max(p.until_ms, fence_ms + TERM_DRAIN_LEAST_MS);
}

int64_t term_queries_drain_until_measured(const DrainPlan& p, int64_t fence_ms, int64_t now_ms) {
    // Needs a plan with `wanted` 2, since otherwise first_sent_ms is no sending time. Sent at 1000
    // and read at 2000, the round trip of 1000 asks for 3000 more after the fence: with fence_ms
    // 1900 the deadline moves from 4000 to 4900. It never moves earlier.
    return std::max(p.until_ms, fence_ms + term_queries_wait_for(now_ms - p.first_sent_ms));
}

// ---------------------------------------------------------------------------------------------
// The recogniser

namespace {

// Six rows give 0x3F. ReplyScan::alive is one byte, so it has room for eight rows at most.
constexpr uint8_t ALL_ROWS = (1u << TERM_QUERIES) - 1;
constexpr uint8_t FAILED   = 0xFF;

bool in_numbers(uint8_t c) {
    return (c >= '0' && c <= '9') || c == ';' || c == ':';
}

bool printable(uint8_t c) {
    return c >= 0x20 && c <= 0x7E;
}

// Where a row is in its pattern: the index, with SOME set once a REPLY_NUMBERS there has
// taken a byte (it takes one or more).
constexpr uint8_t SOME  = 0x80;
// Seven bits of index, so a pattern must stay shorter than 128 bytes.
constexpr uint8_t INDEX = 0x7F;

// Row `pattern` at `at` takes byte `c`: where it is then, FAILED when it cannot.
uint8_t pattern_step(const char* pattern, uint8_t at, uint8_t c) {
    // A mark that cannot take `c` ends, and the same byte is tried on what follows it. For the
    // kitty reply ESC [ ? 1 u, '1' stays at index 3 with SOME set; 'u' then leaves the mark,
    // matches index 4 and gives 5, the pattern's end. Runs are greedy, so a literal after a mark
    // must be a byte the mark refuses.
    for (;;) {
        bool some = (at & SOME) != 0;
        at &= INDEX;
        char m = pattern[at];
        if (m == REPLY_NUMBERS) {
            if (in_numbers(c)) {
                return static_cast<uint8_t>(at | SOME);
            }
            if (!some) {
                return FAILED;
            }
            at++;
        } else if (m == REPLY_TEXT) {
            if (printable(c)) {
                return at;
            }
            at++;
        } else if (m == REPLY_END) {
            if (c == BEL) {
                return static_cast<uint8_t>(at + 2);  // past the ST's backslash too
            }
            // ESC is only half of ST: the backslash after the mark is matched next, as a literal.
            return c == ESC ? static_cast<uint8_t>(at + 1) : FAILED;
        } else {
            // Without the '\0' test a zero byte would match the terminator and step past the
            // pattern.
            return m != '\0' && static_cast<uint8_t>(m) == c ? static_cast<uint8_t>(at + 1)
                                                             : FAILED;
        }
    }
}

// An ESC: every reply may begin.
void scan_start(ReplyScan& s) {
    s        = ReplyScan{};
    s.alive  = ALL_ROWS;
    s.length = 1;
    for (uint8_t& at : s.at) {
        // The ESC that led here already matched index 0 of every pattern, as rows_in_order
        // guarantees.
        at = 1;
    }
}

void scan_number(ReplyScan& s, uint8_t c) {
    if (c >= '0' && c <= '9') {
        // A run's value outlives its end and is dropped only when another run begins: "12;2"
        // leaves number 2 and digits 1.
        if (!s.in_number) {
            s.number = 0;
            s.digits = 0;
        }
        // The cap keeps a long run of digits from overflowing the 16 bits.
        s.number    = static_cast<uint16_t>(std::min(s.number * 10 + (c - '0'), 9999));
        s.digits    = static_cast<uint8_t>(std::min(s.digits + 1, 255));
        s.in_number = true;
    } else {
        s.in_number = false;
    }
}

}  // namespace

// Runs all patterns side by side, since replies share beginnings: after ESC [ ? the kitty, blink
// mode and attributes rows are still alive, and later bytes tell them apart. Rows that refuse a
// byte drop out of `alive`; the first to reach its pattern's end gives the result.
ReplyByte reply_scan(ReplyScan& s, uint8_t c) {
    ReplyByte out;
    if (s.alive == 0) {
        if (c == ESC) {
            scan_start(s);
            out.step = ReplyStep::Going;
        }
        return out;
    }
    bool esc_before = s.esc;
    uint8_t alive   = 0;
    for (int i = 0; i < TERM_QUERIES; i++) {
        if ((s.alive & (1u << i)) == 0) {
            continue;
        }
        const char* pattern = TERM_QUERY_ROWS[i].reply;
        bool text           = pattern[s.at[i] & INDEX] == REPLY_TEXT && printable(c);
        uint8_t at          = pattern_step(pattern, s.at[i], c);
        if (at == FAILED) {
            continue;
        }
        if (text) {
            if (s.text_len == 0) {
                // `length` does not count `c` yet, so it is the offset of `c` in the reply: 5 for
                // the text after ESC ] 1 2 ;.
                s.text_at = s.length;
            }
            s.text_len++;
        }
        if (pattern[at & INDEX] == '\0') {
            scan_number(s, c);
            out.step     = ReplyStep::Done;
            out.query    = static_cast<TermQuery>(i);
            out.number   = s.number;
            out.digits   = s.digits;
            out.text_at  = s.text_at;
            out.text_len = s.text_len;
            // Cleared after the results are copied, so the next byte starts from nothing.
            s            = ReplyScan{};
            return out;
        }
        s.at[i] = at;
        alive |= static_cast<uint8_t>(1u << i);
    }
    scan_number(s, c);
    s.alive = alive;
    s.esc   = c == ESC;
    s.length++;
    // Giving up past the limit also keeps the one-byte counters from wrapping.
    if (alive != 0 && s.length <= REPLY_LONGEST) {
        out.step = ReplyStep::Going;
        return out;
    }
    // No reply after all: an ESC here may begin the next, and so may an ESC just before that
    // ended none (the byte after it is then looked at as that ESC's second).
    s = ReplyScan{};
    if (c == ESC) {
        scan_start(s);
        out.step = ReplyStep::Going;
        return out;
    }
    if (esc_before) {
        scan_start(s);
        // In ESC ] 1 2 ; x ESC [ the second ESC was taken as the start of ST, and '[' refutes
        // that, so both bytes are read again as a new reply's beginning. scan_start clears `esc`,
        // so this recurses once at most.
        return reply_scan(s, c);
    }
    return out;
}

bool reply_whole(const uint8_t* bytes, size_t len, ReplyByte& out) {
    ReplyScan s;
    for (size_t i = 0; i < len; i++) {
        // After i bytes of a single reply `length` is i. A restart makes it smaller: ESC ESC
        // leaves 1 where 2 is due.
        if (i > 0 && s.length != i) {
            return false;  // a reply begun later than bytes[0]
        }
        ReplyByte b = reply_scan(s, bytes[i]);
        if (b.step == ReplyStep::Done) {
            // Set even when bytes follow and the result is false, so `out` counts only on true.
            out = b;
            return i + 1 == len;
        }
        if (b.step == ReplyStep::Outside) {
            return false;
        }
    }
    return false;
}

void term_queries_arrived(ReplyScan& s, const uint8_t* bytes, size_t len, int64_t now_ms) {
    for (size_t i = 0; i < len; i++) {
        ReplyByte b = reply_scan(s, bytes[i]);
        // Recording the fence settles earlier questions whose replies may have been read but not
        // recorded yet. term_queries_answered still turns those from Settled to Answered. `s`
        // carries a reply split between calls, and a repeated fence reply changes nothing.
        if (b.step == ReplyStep::Done && term_query_row(b.query).fence) {
            term_queries_answered(b.query, now_ms);
        }
    }
}
