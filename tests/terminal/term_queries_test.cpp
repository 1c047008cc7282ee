// The terminal's questions as a table: {the records (what was sent and answered when), the
// reply bytes as they arrive, now} -> {each query's status, the reply hold, the drain's wait,
// the drain's plan}. No terminal and no clock: time is the rows' own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/key_decoder.h"
#include "terminal/term_setup.h"
#include "terminal/term_state.h"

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
    // Expected: Kitty, CursorStyle, BlinkMode, CursorColor, Attributes.
    QueryStatus status[TERM_QUERIES];
    int hold;
    int drain_wait;
    Plan plan;
};

// The records and the reply bytes seen, driven as the console drives them.
class Records {
   public:
    Records() {
        term_state_reset();
    }

    ~Records() {
        term_state_reset();
    }

    void sent(int64_t at, bool cursor) {
        term_state_queries_sent(at, cursor);
    }

    void apply(const Event& e) {
        if (e.bytes == nullptr) {
            term_state_answered(e.query, e.at);
            return;
        }
        seen_ += e.bytes;
        const auto* all = reinterpret_cast<const uint8_t*>(seen_.data());
        if (term_state_query(TermQuery::Attributes).status == QueryStatus::Sent &&
            key_decoder_has_attributes_reply(all, seen_.size())) {
            term_state_answered(TermQuery::Attributes, e.at);
        }
    }

    QueryStatus status(TermQuery q) const {
        return term_state_query(q).status;
    }

    int hold(int64_t now) const {
        return term_state_reply_hold_ms(now);
    }

    int drain_wait() const {
        return term_state_drain_wait_ms();
    }

    Plan plan(int64_t now) const {
        GiveBack g = term_state_drain_plan(now);
        return Plan{g.wanted, g.until_ms, g.first_sent_ms};
    }

   private:
    std::string seen_;
};

TEST(TermQueries, RecordsRepliesAndNowDecideHoldWaitsAndPlan) {
    using Q = TermQuery;
    // clang-format off
    const Row rows[] = {
        {"just sent: every query outstanding, the drain waits for the set-up's reply too",
         true, {}, 1500,
         {S, S, S, S, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
        {"no cursor queries: only kitty and the attributes asked",
         false, {}, 1100,
         {S, N, N, N, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
        {"last moment before the set-up's query counts as never answered",
         true, {}, 1000 + LONGEST - 1,
         {S, S, S, S, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
        {"silent: the longest bound passed, no hold, no fence",
         true, {}, 1000 + LONGEST,
         {S, S, S, S, S}, 0, LONGEST, {0, 0, 0}},
        {"attributes reply in pieces: settles the rest when its last byte arrives",
         true, {arrive(1040, "\x1b[?6"), arrive(1060, "2;22c")}, 1100,
         {T, T, T, T, A}, 0, 4 * 60, {1, 1100 + 4 * 60, 0}},
        {"a piece alone answers nothing",
         true, {arrive(1040, "\x1b[?62;2")}, 1100,
         {S, S, S, S, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
        {"a reply cut by a mouse report is no reply",
         true, {arrive(1040, "\x1b[?6\x1b[<0;1;1Mc")}, 1100,
         {S, S, S, S, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
        {"behind keys and other replies in one read",
         true, {arrive(1200, "ab\x1b[?0u\x1bP1$r2 q\x1b\\\x1b[?62;22c")}, 1300,
         {T, T, T, T, A}, 0, 4 * 200, {1, 1300 + 4 * 200, 0}},
        {"kitty and the style answered first: the blink mode and the colour settled",
         true, {reply(1010, Q::Kitty), reply(1020, Q::CursorStyle), arrive(1050, "\x1b[?1c")},
         1100,
         {A, A, T, T, A}, 0, 4 * 50, {1, 1100 + 4 * 50, 0}},
        {"a colour answer after the attributes still counts as the first",
         true, {arrive(1050, "\x1b[?1c"), reply(1070, Q::CursorColor)}, 1100,
         {T, T, T, A, A}, 0, 4 * 50, {1, 1100 + 4 * 50, 0}},
        {"a fast link waits the least wait",
         true, {arrive(1010, "\x1b[?1c")}, 1020,
         {T, T, T, T, A}, 0, TERM_DRAIN_LEAST_MS, {1, 1020 + TERM_DRAIN_LEAST_MS, 0}},
        {"a slow link waits the longest bound at most",
         true, {arrive(2000, "\x1b[?1c")}, 2100,
         {T, T, T, T, A}, 0, LONGEST, {1, 2100 + LONGEST, 0}},
        {"answered late, the hold ends and the drain waits a few round trips",
         false, {arrive(1000 + LONGEST - 1, "\x1b[?1c")}, 1000 + LONGEST + 10,
         {T, N, N, N, A}, 0, LONGEST, {1, 1000 + 2 * LONGEST + 10, 0}},
        {"kitty alone answered: the hold stays while the attributes are outstanding",
         false, {reply(1010, Q::Kitty)}, 1020,
         {A, N, N, N, S}, LONGEST, LONGEST, {2, 1000 + LONGEST, 1000}},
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

}  // namespace
