// The owner of the terminal's state, in-process on one end of a socket pair (in place of the
// terminal), and in a forked child where a signal must end the process: the phases, the
// queries as data, the give-back made once, the drain's count of replies, the requests the
// handlers leave, and a handler found at start chained after ours.
#include "terminal/term_state.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/socket_pair.h"
#include "terminal/term_output.h"
#include "terminal/term_profile.h"
#include "terminal/term_setup.h"
#include "terminal/term_signals.h"

namespace {

void on_terminate() {
    std::abort();
}

// The state's clock and the give-back's wait, on a clock the test owns: a wait with nothing
// ready passes its whole time at once, so that a drain that waits for a reply never sleeps.
int64_t test_now = 0;

int64_t test_clock() {
    return test_now;
}

int test_poll(pollfd* fds, nfds_t n, int ms) {
    int r = ::poll(fds, n, 0);
    if (r == 0 && ms > 0) {
        test_now += ms;
    }
    return r;
}

class TermStateTest : public ::testing::Test {
   protected:
    SocketPair pair;
    int* const ends     = pair.ends;  // [0] ours, [1] the terminal's
    TermProfile profile = term_profile_defaults(true);

    void SetUp() override {
        ASSERT_TRUE(pair.open());
        term_state_reset();
        test_now = 0;
        setup_prepare(ends[0], termios{}, TermTime{test_clock, test_poll});
        setup_strings(profile);
        term_signals_open_wake();
    }

    void TearDown() override {
        send("\x1b[?1c\x1b[?1c");
        term_state_finish(0);
        pair.close();
    }

    void start() {
        term_state_start(on_terminate);
        term_state_take();
    }

    void send(const std::string& bytes) {
        ASSERT_TRUE(pair.send(bytes));
    }

    std::string shown() {
        return pair.taken();
    }

    static size_t count(const std::string& in, const std::string& what) {
        size_t n = 0;
        for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) {
            n++;
        }
        return n;
    }
};

TEST_F(TermStateTest, PhasesOfARun) {
    EXPECT_EQ(term_phase(), TermPhase::NotStarted);
    EXPECT_FALSE(term_state_started());
    term_state_start(on_terminate);
    EXPECT_EQ(term_phase(), TermPhase::Suspended);
    EXPECT_TRUE(term_state_started());
    EXPECT_FALSE(term_state_taken());
    term_state_take();
    EXPECT_EQ(term_phase(), TermPhase::Taken);
    EXPECT_TRUE(term_state_taken());
    send("\x1b[?1c");  // the drain's own reply: no set-up query is outstanding
    term_state_finish(0);
    EXPECT_EQ(term_phase(), TermPhase::GivenBack);
    EXPECT_FALSE(term_state_started());
    std::string back = term_give_back_bytes(profile, false);
    std::string out  = shown();
    EXPECT_EQ(count(out, back), 1u);
    // Given back once only, whatever calls again.
    term_state_finish(0);
    EXPECT_EQ(shown(), "");
}

// The queries: sent at one time, answered or settled at another; the attributes reply
// settles what is still unanswered, and a first answer is reported once.
TEST_F(TermStateTest, QueriesAnsweredOrSettled) {
    struct Row {
        const char* name;
        bool cursor_style_asked;
        bool kitty_answers;
        bool style_answers;
        QueryStatus kitty, style;
    };

    const Row rows[] = {
        {"nothing answers but the attributes", true, false, false, QueryStatus::Settled,
         QueryStatus::Settled},
        {"kitty answers", true, true, false, QueryStatus::Answered, QueryStatus::Settled},
        {"both answer", true, true, true, QueryStatus::Answered, QueryStatus::Answered},
        {"no style asked", false, true, false, QueryStatus::Answered, QueryStatus::NotSent},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        term_state_reset();
        term_queries_sent(100, row.cursor_style_asked);
        EXPECT_EQ(term_queries_record(TermQuery::Attributes).status, QueryStatus::Sent);
        EXPECT_EQ(term_queries_record(TermQuery::Attributes).sent_ms, 100);
        if (row.kitty_answers) {
            EXPECT_TRUE(term_queries_answered(TermQuery::Kitty, 110));
            EXPECT_FALSE(term_queries_answered(TermQuery::Kitty, 111)) << "answered twice";
        }
        if (row.style_answers) {
            EXPECT_TRUE(term_queries_answered(TermQuery::CursorStyle, 115));
        }
        EXPECT_TRUE(term_queries_answered(TermQuery::Attributes, 120));
        EXPECT_EQ(term_queries_record(TermQuery::Kitty).status, row.kitty);
        EXPECT_EQ(term_queries_record(TermQuery::CursorStyle).status, row.style);
        EXPECT_EQ(term_queries_record(TermQuery::Attributes).status, QueryStatus::Answered);
        EXPECT_EQ(term_queries_record(TermQuery::Attributes).done_ms, 120);
    }
}

// The give-back pops the kitty flags exactly when they were pushed (the kitty query
// answered), and the drain waits for the set-up's attributes reply while it is outstanding.
TEST_F(TermStateTest, GiveBackFollowsTheQueries) {
    struct Row {
        const char* name;
        bool kitty_answered;
        bool attributes_answered;
        const char* replies;  // what the terminal has sent when the give-back comes
        QueryStatus attributes_after;
    };

    const Row rows[] = {
        {"nothing answered, both replies there", false, false, "\x1b[?1c\x1b[?1c",
         QueryStatus::Answered},
        {"kitty pushed", true, true, "\x1b[?1c", QueryStatus::Answered},
        {"no reply at all", false, false, "", QueryStatus::Sent},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        start();
        term_queries_sent(0, false);
        if (row.kitty_answered) {
            term_queries_answered(TermQuery::Kitty, 1);
        }
        if (row.attributes_answered) {
            term_queries_answered(TermQuery::Attributes, 1);
        }
        shown();
        send(row.replies);
        term_state_finish(0);
        std::string out = shown();
        EXPECT_EQ(count(out, term_give_back_bytes(profile, row.kitty_answered)), 1u);
        EXPECT_EQ(out.find("\x1b[<u") != std::string::npos, row.kitty_answered);
        EXPECT_EQ(count(out, "\x1b[c"), 1u) << "the drain's own attributes query";
        EXPECT_EQ(term_queries_record(TermQuery::Attributes).status, row.attributes_after);
    }
}

// The give-back of a normal end with the last flush run while the terminal answers: when the
// terminal is not taken there is nothing to give back, and the flush still runs, once.
TEST_F(TermStateTest, WorkRunsOnceWhenTheTerminalIsNotTaken) {
    struct Row {
        const char* name;
        bool started;
    };

    const Row rows[] = {{"not started", false}, {"started, not yet taken", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        if (row.started) {
            term_state_start(on_terminate);
        }
        int runs = 0;
        term_state_give_back_during(
            0, [](void* arg) { ++*static_cast<int*>(arg); }, &runs);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(shown(), "") << "given back though not taken";
        EXPECT_EQ(term_phase(), TermPhase::GivenBack);
    }
}

TEST_F(TermStateTest, HandlersLeaveRequests) {
    start();
    EXPECT_EQ(term_state_take_requests(), 0u);
    raise(SIGWINCH);
    EXPECT_EQ(term_state_take_requests(), unsigned{REQUEST_RESIZE});
    EXPECT_EQ(term_state_take_requests(), 0u) << "a request is taken once";
    pollfd p{term_signals_wake_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1) << "the handler did not wake the wait";
    term_signals_clear_wake();
}

// In a child: a signal ends the program by the signal itself, the terminal given back first;
// a handler found at start for a program-error signal runs after ours.
TEST_F(TermStateTest, EndBySignalGivesBackThenChains) {
    struct Row {
        const char* name;
        int sig;
        bool found_handler;  // the child installs one before start
        int status;          // exit status (found handler) or the signal it ends by
    };

    const Row rows[] = {
        {"SIGTERM by its default action", SIGTERM, false, SIGTERM},
        {"SIGHUP by its default action", SIGHUP, false, SIGHUP},
        {"SIGTRAP with a handler found", SIGTRAP, true, 42},
        {"SIGABRT with a handler found", SIGABRT, true, 42},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown();
        send("\x1b[?1c\x1b[?1c");  // the drain's replies, there already
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (row.found_handler) {
                signal(row.sig, [](int) {
                    static const char mark[] = "FOUND";
                    ssize_t w                = write(3, mark, sizeof mark - 1);
                    (void)w;
                    _exit(42);
                });
                dup2(ends[0], 3);
            }
            start();
            raise(row.sig);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (row.found_handler) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), row.status);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), row.status);
        }
        std::string out = shown();
        size_t back     = out.find(term_give_back_bytes(profile, false));
        EXPECT_NE(back, std::string::npos) << "not given back";
        if (row.found_handler) {
            EXPECT_GT(out.find("FOUND"), back) << "the handler found ran before the give-back";
        }
    }
}

}  // namespace
