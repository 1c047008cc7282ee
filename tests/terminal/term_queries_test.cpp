// The terminal's questions as a table: {the records (what was sent and answered when), the
// reply bytes as they arrive, now} -> {each query's status, the reply hold, the drain's wait,
// the drain's plan}. No terminal and no clock: time is the rows' own.
#include "terminal/term_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/escaped.h"

namespace {

constexpr QueryStatus N = QueryStatus::NotSent;
constexpr QueryStatus S = QueryStatus::Sent;
constexpr QueryStatus A = QueryStatus::Answered;
constexpr QueryStatus T = QueryStatus::Settled;  // settled by the attributes reply

constexpr int LONGEST = TERM_LINK_LONGEST_MS;

// One thing that happened to the records: a decoded reply to `query`, or `bytes` read from
// the terminal (looked at as they arrive, before anything in front of them is decoded).
struct Event {
    int64_t at;
    TermQuery query;
    const char* bytes = nullptr;
};

Event reply(int64_t at, TermQuery q) {
    return Event{at, q};
}

Event arrive(int64_t at, const char* bytes) {
    return Event{at, TermQuery::Attributes, bytes};
}

struct Plan {
    int wanted            = 0;
    int64_t until_ms      = 0;
    int64_t first_sent_ms = 0;
};

struct Row {
    const char* name;
    bool cursor;  // the cursor's queries asked too (all sent at 1000)
    std::vector<Event> events;
    int64_t now;
    // Expected: Kitty, CursorStyle, BlinkMode, CursorColor, Multiplexer, Attributes.
    QueryStatus status[TERM_QUERIES];
    int hold;
    int drain_wait;
    Plan plan;
};

// The records and the reply bytes seen, driven as the console drives them.
class Records {
   public:
    Records() {
        term_queries_reset();
    }

    ~Records() {
        term_queries_reset();
    }

    void sent(int64_t at, bool cursor) {
        term_queries_sent(at, cursor);
    }

    void apply(const Event& e) {
        if (e.bytes == nullptr) {
            term_queries_answered(e.query, e.at);
            return;
        }
        std::string b = e.bytes;
        term_queries_arrived(scan_, reinterpret_cast<const uint8_t*>(b.data()), b.size(), e.at);
    }

    QueryStatus status(TermQuery q) const {
        return term_queries_snapshot()[q].status;
    }

    int hold(int64_t now) const {
        return term_queries_hold_ms(term_queries_snapshot(), now);
    }

    int drain_wait() const {
        return term_queries_drain_wait_ms(term_queries_snapshot());
    }

    Plan plan(int64_t now) const {
        DrainPlan p = term_queries_drain_plan(term_queries_snapshot(), now);
        return Plan{p.wanted, p.until_ms, p.first_sent_ms};
    }

   private:
    ReplyScan scan_;
};

TEST(TermQueries, RecordsRepliesAndNowDecideHoldWaitsAndPlan) {
    using Q = TermQuery;
    // clang-format off
    const Row rows[] = {
        {"just sent: every query outstanding, the drain waits for the set-up's reply too",
         true, {}, 1500,
         {S, S, S, S, N, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
        {"no cursor queries: only kitty and the attributes asked",
         false, {}, 1100,
         {S, N, N, N, N, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
        {"last moment before the set-up's query counts as never answered",
         true, {}, 1000 + LONGEST - 1,
         {S, S, S, S, N, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
        {"silent: the longest bound passed, no hold, no fence",
         true, {}, 1000 + LONGEST,
         {S, S, S, S, N, S}, 0, LONGEST, {0, 0, 0}},
        {"attributes reply in pieces: settles the rest when its last byte arrives",
         true, {arrive(1040, "\x1b[?6"), arrive(1060, "2;22c")}, 1100,
         {T, T, T, T, N, A}, 0, 4 * 60, {1, 1100 + 4 * 60, 0}},
        {"a piece alone answers nothing",
         true, {arrive(1040, "\x1b[?62;2")}, 1100,
         {S, S, S, S, N, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
        {"a reply cut by a mouse report is no reply",
         true, {arrive(1040, "\x1b[?6\x1b[<0;1;1Mc")}, 1100,
         {S, S, S, S, N, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
        {"behind keys and other replies in one read",
         true, {arrive(1200, "ab\x1b[?0u\x1bP1$r2 q\x1b\\\x1b[?62;22c")}, 1300,
         {T, T, T, T, N, A}, 0, 4 * 200, {1, 1300 + 4 * 200, 0}},
        {"kitty and the style answered first: the blink mode and the colour settled",
         true, {reply(1010, Q::Kitty), reply(1020, Q::CursorStyle), arrive(1050, "\x1b[?1c")},
         1100,
         {A, A, T, T, N, A}, 0, 4 * 50, {1, 1100 + 4 * 50, 0}},
        {"a colour answer after the attributes still counts as the first",
         true, {arrive(1050, "\x1b[?1c"), reply(1070, Q::CursorColor)}, 1100,
         {T, T, T, A, N, A}, 0, 4 * 50, {1, 1100 + 4 * 50, 0}},
        {"a fast link waits the least wait",
         true, {arrive(1010, "\x1b[?1c")}, 1020,
         {T, T, T, T, N, A}, 0, TERM_DRAIN_LEAST_MS, {1, 1020 + TERM_DRAIN_LEAST_MS, 0}},
        {"a slow link waits the longest bound at most",
         true, {arrive(2000, "\x1b[?1c")}, 2100,
         {T, T, T, T, N, A}, 0, LONGEST, {1, 2100 + LONGEST, 0}},
        {"answered late, the hold ends and the drain waits a few round trips",
         false, {arrive(1000 + LONGEST - 1, "\x1b[?1c")}, 1000 + LONGEST + 10,
         {T, N, N, N, N, A}, 0, LONGEST, {1, 1000 + 2 * LONGEST + 10, 0}},
        {"kitty alone answered: the hold stays while the attributes are outstanding",
         false, {reply(1010, Q::Kitty)}, 1020,
         {A, N, N, N, N, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Records r;
        r.sent(1000, row.cursor);
        for (const Event& e : row.events) {
            r.apply(e);
        }
        for (int i = 0; i < TERM_QUERIES; i++) {
            EXPECT_EQ(r.status(static_cast<TermQuery>(i)), row.status[i]) << "query " << i;
        }
        EXPECT_EQ(r.hold(row.now), row.hold) << "reply hold";
        EXPECT_EQ(r.drain_wait(), row.drain_wait) << "drain wait";
        Plan p = r.plan(row.now);
        EXPECT_EQ(p.wanted, row.plan.wanted) << "replies the drain wants";
        EXPECT_EQ(p.until_ms, row.plan.until_ms) << "the drain's deadline";
        EXPECT_EQ(p.first_sent_ms, row.plan.first_sent_ms) << "the set-up's query sent";
    }
}

// The end's drain by who ends the run: on the main path (Esc, a save, Ctrl-Z) a terminal known
// to answer is waited for up to the longest bound, the drain ending as its reply comes; a
// signal's end keeps a few measured round trips; a silent terminal is waited for by neither.
// And how long the reply hold has left, so that a lone ESC held for a reply is looked at
// again once the queries count as never answered.
TEST(TermQueries, ExitWaitsByWhoEndsAndTheHoldEndsOnTime) {
    struct Case {
        const char* name;
        const char* reply;  // the set-up's fence reply, arriving at 1040 (null: none)
        int64_t now;
        DrainBound bound;
        Plan plan;
        int hold_left;
    };

    // clang-format off
    const Case cases[] = {
        {"answered, Esc: the longest bound",
         "\x1b[?1c",
         1100,
         DrainBound::Longest,
         {1, 1100 + LONGEST, 0},
         -1},
        {"answered, a signal: a few round trips",
         "\x1b[?1c",
         1100,
         DrainBound::Measured,
         {1, 1100 + 4 * 40, 0},
         -1},
        {"not yet answered, Esc: the set-up's reply and the fence's, to the longest bound",
         nullptr,
         1100,
         DrainBound::Longest,
         {2, 1000 + LONGEST, 1000},
         LONGEST - 100},
        {"silent, Esc: nothing", nullptr, 1000 + LONGEST, DrainBound::Longest, {0, 0, 0}, -1},
        {"no drain asked", "\x1b[?1c", 1100, DrainBound::None, {0, 0, 0}, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        r.sent(1000, false);
        if (c.reply != nullptr) {
            r.apply(arrive(1040, c.reply));
        }
        QuerySnapshot snap = term_queries_snapshot();
        DrainPlan p        = term_queries_drain_plan(snap, c.now, c.bound);
        EXPECT_EQ(p.wanted, c.plan.wanted);
        EXPECT_EQ(p.until_ms, c.plan.until_ms);
        EXPECT_EQ(p.first_sent_ms, c.plan.first_sent_ms);
        EXPECT_EQ(term_queries_hold_left_ms(snap, c.now), c.hold_left);
    }
}

// The drain's deadline as its fence goes out, and once the set-up's reply read by the drain
// measures the link.
TEST(TermQueries, DrainDeadlineFromItsFence) {
    struct Deadline {
        const char* name;
        DrainPlan plan;
        int64_t fence_ms;
        int64_t measured_at;  // the set-up's reply read then (0: not read)
        int64_t until_ms;
    };

    const Deadline rows[] = {
        {"a deadline already past: the least wait after the fence",
         {1, 1100, 0},
         1050,
         0,
         1050 + TERM_DRAIN_LEAST_MS},
        {"a deadline further off stays", {1, 2000, 0}, 1050, 0, 2000},
        {"the set-up's reply measures a fast link: the longest bound from its query stays",
         {2, 1000 + LONGEST, 1000},
         1100,
         1060,
         1000 + LONGEST},
        {"a fence sent late, the set-up's reply read by the drain: a few round trips after it",
         {2, 1000 + LONGEST, 1000},
         3500,
         3600,
         3500 + LONGEST},
    };
    for (const Deadline& row : rows) {
        SCOPED_TRACE(row.name);
        DrainPlan p = row.plan;
        p.until_ms  = term_queries_drain_until(p, row.fence_ms);
        if (row.measured_at > 0) {
            p.until_ms = term_queries_drain_until_measured(p, row.fence_ms, row.measured_at);
        }
        EXPECT_EQ(p.until_ms, row.until_ms);
    }
}

// The fence's reply found wherever it lies among other bytes, fed in one piece and byte by
// byte alike.
TEST(TermQueries, FenceReplyFoundAnywhereAsBytesArrive) {
    const std::pair<std::string, bool> cases[] = {
        {"VI\x1a\x1b[?62;22c", true}, {"\x1b[?1c", true},
        {"\x1b[?62;22", false},       {"\x1b[?c", false},
        {"\x1b[62;22c", false},       {"\x1b[?62;22u", false},
        {"x\x1b[?6\x1b[?64c", true},  {"\x1bP1$r2 q\x1b\x1b[?1c", true},
        {"\x1b\x1b[?1c", true},       {"\x1b]12;rgb:0/0/0\x1b[?1c", true},
    };
    for (const auto& [bytes, found] : cases) {
        SCOPED_TRACE(escaped(bytes));
        for (size_t piece : {bytes.size(), size_t{1}}) {
            ReplyScan scan;
            bool seen = false;
            for (size_t at = 0; at < bytes.size(); at += piece) {
                for (size_t i = at; i < std::min(at + piece, bytes.size()); i++) {
                    ReplyByte b = reply_scan(scan, static_cast<uint8_t>(bytes[i]));
                    seen        = seen || (b.step == ReplyStep::Done && b.query == TERM_FENCE);
                }
            }
            EXPECT_EQ(seen, found) << "in pieces of " << piece;
        }
    }
}

// Each reply recognised whole, with the parts the console takes from it.
TEST(TermQueries, EachReplyRecognised) {
    struct Case {
        const char* bytes;
        bool whole;
        TermQuery query  = TermQuery::Attributes;
        uint16_t number  = 0;
        uint8_t text_at  = 0;
        uint8_t text_len = 0;
    };

    using Q            = TermQuery;
    const Case cases[] = {
        {"\x1b[?0u", true, Q::Kitty, 0, 0, 0},
        {"\x1b[?62;22c", true, Q::Attributes, 22, 0, 0},
        {"\x1b[?12;2$y", true, Q::BlinkMode, 2, 0, 0},
        {"\x1bP1$r4 q\x1b\\", true, Q::CursorStyle, 4, 0, 0},
        {"\x1bP1$r14 q\x07", true, Q::CursorStyle, 14, 0, 0},
        {"\x1b]12;rgb:ff/00/00\x07", true, Q::CursorColor, 0, 5, 12},
        {"\x1b]12;red\x1b\\", true, Q::CursorColor, 0, 5, 3},
        {"\x1b[?62;22", false},
        {"\x1b[?62;22cx", false},
        {"x\x1b[?62;22c", false},
        {"\x1b[?13;2$y", false},
        {"\x1bP0$r q\x1b\\", false},
        {"\x1b]11;rgb:0/0/0\x07", false},
        {"\x1b\x1b[?1c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escaped(c.bytes));
        std::string b = c.bytes;
        ReplyByte r;
        ASSERT_EQ(reply_whole(reinterpret_cast<const uint8_t*>(b.data()), b.size(), r), c.whole);
        if (c.whole) {
            EXPECT_EQ(r.query, c.query);
            if (c.query != Q::CursorColor) {
                EXPECT_EQ(r.number, c.number);
            }
            EXPECT_EQ(r.text_at, c.text_at);
            EXPECT_EQ(r.text_len, c.text_len);
        }
    }
}

}  // namespace
