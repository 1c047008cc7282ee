// The owner of the terminal's state: one state machine, with the queries as its data, and the
// one order in which every way out gives the terminal back.
//
// Phases:
//   NotStarted    nothing touched yet;
//   Taken         the terminal is in our modes (start, or taken again after a stop);
//   Suspended     started, but given back for a stop (or not yet taken at start): the
//                 terminal is the shell's until a continue in the foreground takes it again;
//   GiveBackSent  a give-back is under way: its bytes are going out and late replies are
//                 being drained, the saved modes not yet put back;
//   GivenBack     given back for good; the end that follows puts the handlers and standard
//                 error back, and gives nothing back a second time.
// Transitions are made here only, by the console on the main path and by the signal
// handlers (which live here too); each is one atomic step, so a handler that interrupts the
// main path, or SIGCONT that interrupts another handler, sees a phase that is whole. Taking
// and giving back happen only from the phase that allows them: a terminal is never taken
// twice over, nor given back twice, nor taken again once an end has begun.
//
// Queries: each query of the set-up is recorded as sent (with its time), then answered, or
// settled: the device attributes reply, which terminals send in order, settles every query
// sent before it that is still unanswered.
//
// Everything here but term_state_start, term_state_queries_sent, term_state_give_back_during,
// term_state_finish_send and term_state_finish is async-signal-safe.
#pragma once

#include <cstdint>
#include <exception>

#include "terminal/term_io.h"

enum class TermPhase : int {
    NotStarted,
    Taken,
    Suspended,
    GiveBackSent,
    GivenBack
};

enum class TermQuery : int {
    Kitty,        // the kitty keyboard flags (CSI ? u); answered: the flags are pushed
    CursorStyle,  // DECRQSS for the cursor style
    BlinkMode,    // DECRQM for mode 12, the cursor's blinking
    CursorColor,  // OSC 12 ; ? for the cursor's colour
    Attributes,   // the primary device attributes, the fence that settles the others
};
constexpr int TERM_QUERIES = 5;

enum class QueryStatus : int {
    NotSent,
    Sent,
    Answered,
    Settled
};

struct QueryRecord {
    QueryStatus status = QueryStatus::NotSent;
    int64_t sent_ms    = 0;  // on the console's clock
    int64_t done_ms    = 0;  // answered or settled
};

// What the handlers leave for the main path, taken by term_state_take_requests.
enum TermRequest : unsigned {
    REQUEST_REPAINT = 1,  // taken again after a stop: draw everything
    REQUEST_RESIZE  = 2,  // SIGWINCH: learn the size, then draw everything
};

TermPhase term_phase();
bool term_state_taken();    // Taken
bool term_state_started();  // Taken, Suspended or GiveBackSent
QueryRecord term_state_query(TermQuery q);

// Puts the signal handlers and `on_terminate` (std::terminate's) in place and marks the
// terminal started: from here on every way out gives it back.
// `clock_ms` is the clock the queries' times are given on (async-signal-safe).
void term_state_start(std::terminate_handler on_terminate, int64_t (*clock_ms)() = term_clock_ms);

// Takes the terminal into our modes (type-ahead kept); the number of bytes typed ahead.
int term_state_take();

// The set-up's queries went out at `now_ms`: the kitty query, the cursor's (style, blink
// mode and colour) when `cursor`, and the attributes query last.
void term_state_queries_sent(int64_t now_ms, bool cursor);

// A reply to `q` arrived at `now_ms`; true when it is the first answer. An attributes reply
// settles the queries still unanswered.
bool term_state_answered(TermQuery q, int64_t now_ms);

// Holds the program stopped until its process group is the foreground group of the terminal
// `fd`: in the background the whole group is stopped (SIGTTOU where it has its default
// action, else SIGSTOP), as the shell expects of a job, and checked again once continued;
// never a poll. False when the group is in the background and orphaned, so that nothing
// would ever continue it.
bool term_state_wait_foreground(int fd);

// On the main path: Suspended (given back for a stop, continued in the background) -> held
// until in the foreground, then Taken again with a repaint asked for. False when that can
// never be (term_state_wait_foreground).
bool term_state_resume();

// Ctrl-Z: the terminal given back (its replies drained), then the whole process group stopped
// with SIGTSTP, as the terminal's own suspend character does, so that a shell running the
// program under a wrapper sees the job stopped. Nothing when SIGTSTP was ignored (or blocked)
// at start. In an orphaned group the kernel discards the stop, and the terminal is taken
// again at once.
void term_state_suspend_job();

// The requests the handlers left, cleared as they are taken.
unsigned term_state_take_requests();

// How long the drain waits for its fence's reply now: a few round trips of the link, or
// TERM_LINK_LONGEST_MS before one was measured.
int term_state_drain_wait_ms();

// What the give-back's drain would wait for at `now_ms`: nothing when the terminal is silent,
// else its fence's reply (and the set-up's while that is outstanding) until a time.
struct GiveBack;
GiveBack term_state_drain_plan(int64_t now_ms);

// While a query is outstanding (sent, not answered or settled, and not yet counted as never
// answered), how long a reply begun may take to end: TERM_LINK_LONGEST_MS; 0 when none is.
int term_state_reply_hold_ms(int64_t now_ms);

// The normal end in two steps: term_state_finish_send blocks every signal, forgets the output
// waiting and sends the give-back and its fence; term_state_finish then drains the late
// replies and does the rest. Work between the two (with every signal still blocked) overlaps
// the terminal's round trip. term_state_finish alone does both.
void term_state_finish_send(int wait_ms);

// The normal end, safe to call more than once, in this order with every signal blocked: the
// output waiting is forgotten, the terminal given back (waiting up to `wait_ms` for a
// terminal that takes nothing, then the drain of late replies), standard error put back and
// what it held written out, the signal dispositions and the terminate handler put back;
// then the mask, and last the reserved signals unblocked, so that one that arrived meanwhile
// ends the program now, the terminal already given back.
void term_state_finish(int wait_ms);

// The give-back of the normal end with `work(arg)` run while the terminal answers, with every
// signal blocked: the output waiting is forgotten, the give-back bytes and the device
// attributes query sent, then `work`, then the drain of late replies and the saved modes; the
// terminal is GivenBack. `work` runs exactly once, at once when the terminal is not taken.
// A signal that ends the program afterwards, and term_state_finish, give nothing back again
// and drain nothing; term_state_finish still does the rest of the end.
void term_state_give_back_during(int wait_ms, void (*work)(void*), void* arg);

// The end by a reserved signal read from the wait: as by any ending signal, the terminal
// given back without waiting, then the signal raised again at its default action.
[[noreturn]] void term_state_end_by_reserved(int sig);

// Back to NotStarted with no query sent, for tests that drive the state alone.
void term_state_reset();
