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
#include "terminal/term_queries.h"
#include "terminal/term_setup.h"
#include "terminal/term_signals.h"

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "handlers need lock-free atomics");
static_assert(std::atomic<unsigned>::is_always_lock_free, "handlers need lock-free atomics");

struct State {
    std::atomic<int> phase{static_cast<int>(TermPhase::NotStarted)};
    std::atomic<unsigned> requests{0};
    std::terminate_handler old_terminate = nullptr;
    bool in_place = false;     // the handlers and the terminate handler: put back by the finish
    GiveBack pending;          // the give-back whose drain step is still to come
    bool finishing   = false;  // the normal end has begun, its drain step to come
    bool finish_sent = false;  // and its send step gave the terminal back
    sigset_t finish_mask{};    // the mask from before the normal end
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

bool kitty_pushed() {
    return term_queries_answered_already(TermQuery::Kitty);
}

void request(unsigned r) {
    state.requests.fetch_or(r);
}

// The send step of a give-back, if the terminal is taken: Taken -> GiveBackSent, the prepared
// bytes, and with `drain` the fence, unless the terminal is silent. The drain waits for the
// fence's reply and, while the set-up's attributes query is still outstanding, for that one
// too (every query sent before a fence is settled by its reply). False when the terminal was
// not taken.
bool give_back_send(int wait_ms, DrainBound drain) {
    if (!phase_step(TermPhase::Taken, TermPhase::GiveBackSent)) {
        return false;
    }
    DrainPlan plan;
    if (drain != DrainBound::None) {
        plan = term_queries_drain_plan(term_queries_snapshot(), tty.time.clock_ms(), drain);
    }
    state.pending = setup_give_back_send(kitty_pushed(), wait_ms, plan);
    return true;
}

// The drain step: GiveBackSent -> `after` (Suspended for a stop, GivenBack for an end). An
// end from any phase but GiveBackSent only marks the terminal given back.
void give_back_drain(TermPhase after) {
    if (phase_now() != TermPhase::GiveBackSent) {
        if (after == TermPhase::GivenBack) {
            phase_set(TermPhase::GivenBack);
        }
        return;
    }
    GiveBack& g = state.pending;
    setup_give_back_drain(g);
    if (g.replies > 0) {
        term_queries_answered(TERM_FENCE, tty.time.clock_ms());
    }
    if (g.reply_ms > 0) {
        term_queries_round_trip(g.reply_ms - g.sent_ms);
    }
    g = GiveBack{};
    phase_set(after);
}

// Gives the terminal back if it is taken, both steps at once. The drain step runs only after
// this call's own send step: a handler that interrupts another give-back leaves it alone.
void give_back(int wait_ms, DrainBound drain, TermPhase after) {
    if (give_back_send(wait_ms, drain)) {
        give_back_drain(after);
    } else if (after == TermPhase::GivenBack) {
        phase_set(TermPhase::GivenBack);
    }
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
void end_steps(int wait_ms, DrainBound drain) {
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
    end_steps(0, fault || sig == SIGHUP ? DrainBound::None : DrainBound::Measured);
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
    give_back(GIVE_BACK_WAIT_MS, DrainBound::Measured, TermPhase::Suspended);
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
// foreground, and in the background the main path stops the process group again. Stopped by
// SIGSTOP, the terminal was not given back, and whoever stopped us may have changed its modes
// meanwhile: it is given back first, so that it is never taken twice over (the alternate screen
// would save the cursor again and the kitty flags would be pushed twice).
//
// Continued in the background with the terminal still taken (stopped by SIGSTOP, then bg), it
// is given back at once, and the main path stops the process group again (term_state_resume).
void on_continue_signal(int) {
    int saved_errno = errno;
    if (term_state_started() && setup_in_foreground()) {
        give_back(0, DrainBound::None, TermPhase::Suspended);
        take_again();
        request(REQUEST_REPAINT);
        term_signals_wake();
    } else if (term_state_started()) {
        give_back(0, DrainBound::None, TermPhase::Suspended);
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

// The send step of the normal end: every signal blocked, the output waiting forgotten, the
// give-back and its fence sent.
void finish_send(int wait_ms) {
    if (state.finishing) {
        return;
    }
    state.finish_mask = mask_block(mask_all());
    state.finishing   = true;
    output_drop();
    state.finish_sent = give_back_send(wait_ms, DrainBound::Longest);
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

bool term_state_wait_foreground(int fd) {
    while (!setup_in_foreground(fd)) {
        if (setup_group_orphaned()) {
            return false;
        }
        setup_stop_group(term_signals_default_at_start(SIGTTOU));
    }
    return true;
}

bool term_state_resume() {
    if (phase_now() != TermPhase::Suspended) {
        return true;
    }
    if (!term_state_wait_foreground(tty.fd)) {
        return false;
    }
    sigset_t old = mask_block(mask_all());
    take_again();
    mask_restore(old);
    request(REQUEST_REPAINT);
    return true;
}

void term_state_suspend_job() {
    if (!term_signals_default_at_start(SIGTSTP)) {
        return;  // ignored at start: as the terminal's own suspend character, it does nothing
    }
    sigset_t old = mask_block(mask_all());
    give_back(GIVE_BACK_WAIT_MS, DrainBound::Longest, TermPhase::Suspended);
    mask_restore(old);
    // The whole group, as the terminal's suspend character stops it; the stop handler stops
    // this process and takes the terminal again once continued in the foreground.
    kill(0, SIGTSTP);
}

unsigned term_state_take_requests() {
    return state.requests.exchange(0);
}

void term_state_give_back_during(int wait_ms, void (*work)(void*), void* arg) {
    sigset_t old = mask_block(mask_all());
    output_drop();
    // The send step, the work while the terminal answers, then the drain step; the terminal
    // is GivenBack after, so that nothing later gives it back or drains again.
    bool sent = give_back_send(wait_ms, DrainBound::Longest);
    if (work != nullptr) {
        work(arg);
    }
    if (sent) {
        give_back_drain(TermPhase::GivenBack);
    } else {
        phase_set(TermPhase::GivenBack);
    }
    mask_restore(old);
}

void term_state_finish(int wait_ms) {
    finish_send(wait_ms);
    if (state.finish_sent) {
        give_back_drain(TermPhase::GivenBack);
    } else {
        phase_set(TermPhase::GivenBack);
    }
    state.finish_sent = false;
    stderr_release(wait_ms);
    bool in_place   = state.in_place;
    state.in_place  = false;
    state.finishing = false;
    if (in_place) {
        term_signals_restore();
        std::set_terminate(state.old_terminate);
    }
    mask_restore(state.finish_mask);
    if (in_place) {
        // Last: one that arrived meanwhile ends the program now, the terminal already given
        // back.
        term_signals_unblock_reserved();
    }
}

void term_state_end_by_reserved(int sig) {
    mask_block(mask_all());
    end_steps(0, sig == SIGHUP ? DrainBound::None : DrainBound::Measured);
    mask_unblock(sig);
    kill(getpid(), sig);  // the C library's raise refuses these signals
    _exit(128 + sig);
}

void term_state_reset() {
    if (state.in_place) {
        term_signals_restore();
        std::set_terminate(state.old_terminate);
    }
    if (state.finishing) {
        mask_restore(state.finish_mask);
    }
    phase_set(TermPhase::NotStarted);
    term_queries_reset();
    state.requests.store(0);
    state.pending     = GiveBack{};
    state.in_place    = false;
    state.finishing   = false;
    state.finish_sent = false;
}
