// The terminal's state, its transitions, the signal handlers that ask for them, and the order
// of every end.
#include "terminal/term_state.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

#include "platform/signal_mask.h"
#include "platform/signals.h"
#include "terminal/held_stderr.h"
#include "terminal/term_io.h"
#include "terminal/term_output.h"
#include "terminal/term_setup.h"
#include "terminal/term_signals.h"

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "handlers need lock-free atomics");
static_assert(std::atomic<int64_t>::is_always_lock_free, "handlers need lock-free atomics");
static_assert(std::atomic<unsigned>::is_always_lock_free, "handlers need lock-free atomics");

struct Query {
    std::atomic<int> status{static_cast<int>(QueryStatus::NotSent)};
    std::atomic<int64_t> sent_ms{0};
    std::atomic<int64_t> done_ms{0};
};

struct State {
    std::atomic<int> phase{static_cast<int>(TermPhase::NotStarted)};
    Query queries[TERM_QUERIES];
    std::atomic<unsigned> requests{0};
    std::terminate_handler old_terminate = nullptr;
    bool in_place = false;  // the handlers and the terminate handler: put back by the finish
};

State state;

TermPhase phase_now() {
    return static_cast<TermPhase>(state.phase.load());
}

void phase_set(TermPhase p) {
    state.phase.store(static_cast<int>(p));
}

// One step from `from` to `to`; false when the phase was another.
bool phase_step(TermPhase from, TermPhase to) {
    int expected = static_cast<int>(from);
    return state.phase.compare_exchange_strong(expected, static_cast<int>(to));
}

Query& query(TermQuery q) {
    return state.queries[static_cast<int>(q)];
}

QueryStatus status_of(TermQuery q) {
    return static_cast<QueryStatus>(query(q).status.load());
}

bool kitty_pushed() {
    return status_of(TermQuery::Kitty) == QueryStatus::Answered;
}

void request(unsigned r) {
    state.requests.fetch_or(r);
}

// Gives the terminal back if it is taken: Taken -> GiveBackSent -> `after` (Suspended for a
// stop, GivenBack for an end). The drain waits for its own attributes reply and, while the
// set-up's is still outstanding, for that one too; `meanwhile(arg)`, when given, runs once
// the give-back and its query have gone out, before the drain reads the reply. An end from
// any phase but Taken only marks the terminal given back (and runs `meanwhile` at once).
void give_back(int wait_ms, bool drain, TermPhase after, void (*meanwhile)(void*) = nullptr,
               void* arg = nullptr) {
    if (!phase_step(TermPhase::Taken, TermPhase::GiveBackSent)) {
        if (after == TermPhase::GivenBack) {
            phase_set(TermPhase::GivenBack);
        }
        if (meanwhile != nullptr) {
            meanwhile(arg);
        }
        return;
    }
    int replies = 0;
    if (drain) {
        replies = 1 + (status_of(TermQuery::Attributes) == QueryStatus::Sent ? 1 : 0);
    }
    GiveBack r = setup_give_back(kitty_pushed(), wait_ms, replies, meanwhile, arg);
    if (r.replies > 0) {
        term_state_answered(TermQuery::Attributes, tty.time.clock_ms());
    }
    phase_set(after);
}

// Takes the terminal again after a stop, only from Suspended and in the foreground.
void take_again() {
    if (phase_now() == TermPhase::Suspended && setup_in_foreground()) {
        setup_take_again(kitty_pushed());
        phase_step(TermPhase::Suspended, TermPhase::Taken);
    }
}

// The part every end shares, in its one order: the terminal given back (`drain`: the late
// replies drained after a give-back that went out whole), then what standard error held.
void end_steps(int wait_ms, bool drain) {
    give_back(wait_ms, drain, TermPhase::GivenBack);
    stderr_release(wait_ms);
}

// Ending and program-error signals: given back at once, without waiting for a terminal that
// reads nothing (a hung-up terminal cannot answer the drain, and a fault should not wait),
// then the disposition from before start put back and the signal raised again: normally the
// default action ends the program by it (a shell reports 128 + n); under a sanitizer its own
// handler then reports the fault.
void on_ending_signal(int sig) {
    bool fault = signal_class(sig) == SignalClass::ProgramError;
    end_steps(0, !fault && sig != SIGHUP);
    term_signals_restore_one(sig);
    mask_unblock(sig);
    raise(sig);
    _exit(128 + sig);
}

// SIGTSTP: given back, stopped by the default action; continued (or the stop discarded, in an
// orphaned process group), taken again in the foreground and repainted. SIGCONT stays
// unblocked while this runs, as when the handler was first installed, so that its handler
// has run (and taken over) by the time raise returns, and does not run again after this one.
void on_stop_signal(int) {
    int saved_errno = errno;
    give_back(GIVE_BACK_WAIT_MS, true, TermPhase::Suspended);
    term_signals_default(SIGTSTP);
    mask_unblock(SIGTSTP);
    raise(SIGTSTP);
    term_signals_again(SIGTSTP);
    take_again();
    request(REQUEST_REPAINT);
    term_signals_wake();
    errno = saved_errno;
}

// Continued by fg, or by bg, which leaves the terminal to the shell: it is taken only in the
// foreground. Stopped by SIGSTOP, the terminal was not given back, and whoever stopped us may
// have changed its modes meanwhile: it is given back first, so that it is never taken twice
// over (the alternate screen would save the cursor again and the kitty flags would be pushed
// twice). (In the background the next read stops the program with SIGTTIN, and the read is
// not restarted after fg, so the repaint is not held up until a key.)
void on_continue_signal(int) {
    int saved_errno = errno;
    if (term_state_started() && setup_in_foreground()) {
        give_back(0, false, TermPhase::Suspended);
        take_again();
        request(REQUEST_REPAINT);
        term_signals_wake();
    }
    errno = saved_errno;
}

void on_resize_signal(int) {
    int saved_errno = errno;
    request(REQUEST_RESIZE);
    term_signals_wake();
    errno = saved_errno;
}

void on_reserved_signal(int sig) {
    term_state_end_by_reserved(sig);
}

void mark_taken() {
    phase_set(TermPhase::Taken);
}

}  // namespace

TermPhase term_phase() {
    return phase_now();
}

bool term_state_taken() {
    return phase_now() == TermPhase::Taken;
}

bool term_state_started() {
    TermPhase p = phase_now();
    return p == TermPhase::Taken || p == TermPhase::Suspended || p == TermPhase::GiveBackSent;
}

QueryRecord term_state_query(TermQuery q) {
    Query& r = query(q);
    return QueryRecord{static_cast<QueryStatus>(r.status.load()), r.sent_ms.load(),
                       r.done_ms.load()};
}

void term_state_start(std::terminate_handler on_terminate) {
    SignalHandlers h;
    h.ending   = on_ending_signal;
    h.stop     = on_stop_signal;
    h.cont     = on_continue_signal;
    h.resize   = on_resize_signal;
    h.reserved = on_reserved_signal;
    term_signals_install(h);
    state.old_terminate = std::set_terminate(on_terminate);
    state.in_place      = true;
    phase_set(TermPhase::Suspended);  // started; taken by term_state_take
}

int term_state_take() {
    return setup_take(mark_taken);
}

void term_state_queries_sent(int64_t now_ms, bool cursor) {
    for (int i = 0; i < TERM_QUERIES; i++) {
        auto q = static_cast<TermQuery>(i);
        if (!cursor && q != TermQuery::Kitty && q != TermQuery::Attributes) {
            continue;
        }
        query(q).sent_ms.store(now_ms);
        query(q).status.store(static_cast<int>(QueryStatus::Sent));
    }
}

bool term_state_answered(TermQuery q, int64_t now_ms) {
    Query& r = query(q);
    // Terminals answer in order, so an answer after the attributes reply does not come; one
    // that did would still be taken, as a first answer.
    int s = r.status.load();
    if (s == static_cast<int>(QueryStatus::Answered) ||
        !r.status.compare_exchange_strong(s, static_cast<int>(QueryStatus::Answered))) {
        return false;
    }
    r.done_ms.store(now_ms);
    if (q == TermQuery::Attributes) {
        for (int i = 0; i < static_cast<int>(TermQuery::Attributes); i++) {
            auto before = static_cast<TermQuery>(i);
            int sent    = static_cast<int>(QueryStatus::Sent);
            if (query(before).status.compare_exchange_strong(
                    sent, static_cast<int>(QueryStatus::Settled))) {
                query(before).done_ms.store(now_ms);
            }
        }
    }
    return true;
}

unsigned term_state_take_requests() {
    return state.requests.exchange(0);
}

void term_state_give_back_during(int wait_ms, void (*work)(void*), void* arg) {
    sigset_t old = mask_block(mask_all());
    output_drop();
    give_back(wait_ms, true, TermPhase::GivenBack, work, arg);
    mask_restore(old);
}

void term_state_finish(int wait_ms) {
    sigset_t old  = mask_block(mask_all());
    bool in_place = state.in_place;
    output_drop();
    end_steps(wait_ms, true);
    if (in_place) {
        state.in_place = false;
        term_signals_restore();
        std::set_terminate(state.old_terminate);
    }
    mask_restore(old);
    if (in_place) {
        // Last: one that arrived meanwhile ends the program now, the terminal given back.
        term_signals_unblock_reserved();
    }
}

void term_state_end_by_reserved(int sig) {
    mask_block(mask_all());
    end_steps(0, sig != SIGHUP);
    mask_unblock(sig);
    kill(getpid(), sig);  // the C library's raise refuses these signals
    _exit(128 + sig);
}

void term_state_reset() {
    phase_set(TermPhase::NotStarted);
    for (Query& q : state.queries) {
        q.status.store(static_cast<int>(QueryStatus::NotSent));
        q.sent_ms.store(0);
        q.done_ms.store(0);
    }
    state.requests.store(0);
}
