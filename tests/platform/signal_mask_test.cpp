// The mask module: sets built bit by bit hold 32 and 33, which the C library's own set
// functions leave out, and the raw mask keeps them where its sigprocmask drops them.
#include "platform/signal_mask.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

TEST(SignalMask, SetsHoldEverySignal) {
    sigset_t all = mask_all();
    for (int sig = 1; sig <= 64; sig++) {
        EXPECT_TRUE(mask_has(all, sig)) << sig;
    }
    sigset_t none = mask_none();
    for (int sig = 1; sig <= 64; sig++) {
        EXPECT_FALSE(mask_has(none, sig)) << sig;
    }

    struct Row {
        int sig;
    };

    for (Row row : {Row{1}, Row{SIGINT}, Row{31}, Row{32}, Row{33}, Row{SIGRTMIN}, Row{64}}) {
        sigset_t set = mask_none();
        mask_add(set, row.sig);
        for (int sig = 1; sig <= 64; sig++) {
            EXPECT_EQ(mask_has(set, sig), sig == row.sig) << row.sig << " added, " << sig;
        }
        mask_del(set, row.sig);
        EXPECT_FALSE(mask_has(set, row.sig));
    }
    // Outside 1 to 64: nothing, and no write outside the set.
    sigset_t set = mask_none();
    mask_add(set, 0);
    mask_add(set, 65);
    mask_add(set, -3);
    EXPECT_FALSE(mask_has(set, 0));
    EXPECT_FALSE(mask_has(set, 65));
}

// The reason for the module: the C library's full set lacks 32 and 33.
TEST(SignalMask, TheCLibraryLeavesTwoOut) {
    sigset_t libc;
    sigfillset(&libc);
    sigset_t ours = mask_all();
    EXPECT_TRUE(mask_has(ours, 32));
    EXPECT_TRUE(mask_has(ours, 33));
    EXPECT_FALSE(mask_has(libc, 32)) << "the C library changed: this module may be simpler now";
}

TEST(SignalMask, RawMaskKeepsTheReservedSignals) {
    sigset_t set = mask_none();
    mask_add(set, 32);
    mask_add(set, 33);
    mask_add(set, SIGUSR1);
    sigset_t old = mask_block(set);
    sigset_t now = mask_none();
    mask_change(SIG_BLOCK, nullptr, &now);
    EXPECT_TRUE(mask_has(now, 32));
    EXPECT_TRUE(mask_has(now, 33));
    EXPECT_TRUE(mask_has(now, SIGUSR1));
    mask_unblock(SIGUSR1);
    mask_change(SIG_BLOCK, nullptr, &now);
    EXPECT_FALSE(mask_has(now, SIGUSR1));
    EXPECT_TRUE(mask_has(now, 33));
    mask_restore(old);
    mask_change(SIG_BLOCK, nullptr, &now);
    EXPECT_FALSE(mask_has(now, 32));
    EXPECT_FALSE(mask_has(now, 33));
}

}  // namespace
