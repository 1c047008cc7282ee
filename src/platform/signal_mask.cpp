// Signal sets built bit by bit, and the raw signal mask.
#include "platform/signal_mask.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

// The kernel's signal set: bit sig - 1, in words of unsigned long, _NSIG - 1 bits long, a
// prefix of the C library's sigset_t.
constexpr int WORD_BITS      = sizeof(unsigned long) * CHAR_BIT;
constexpr int KERNEL_SIGNALS = _NSIG - 1;
// Spans the C library's whole set rather than the kernel's prefix, so the copies below carry the
// tail through unchanged.
constexpr size_t WORDS       = sizeof(sigset_t) / sizeof(unsigned long);

// Guards the index and shift below: signal 0 would give a negative shift count.
bool in_range(int sig) {
    return sig >= 1 && sig <= KERNEL_SIGNALS;
}

}  // namespace

sigset_t mask_none() {
    sigset_t set;
    std::memset(&set, 0, sizeof set);
    return set;
}

sigset_t mask_all() {
    sigset_t set = mask_none();
    for (int sig = 1; sig <= KERNEL_SIGNALS; sig++) {
        mask_add(set, sig);
    }
    return set;
}

void mask_add(sigset_t& set, int sig) {
    if (!in_range(sig)) {
        return;
    }
    unsigned long words[WORDS];
    std::memcpy(words, &set, sizeof words);
    // With 64-bit words, signal 33 is bit 32 of word 0; with 32-bit words it is bit 0 of word 1.
    words[(sig - 1) / WORD_BITS] |= 1UL << ((sig - 1) % WORD_BITS);
    std::memcpy(&set, words, sizeof words);
}

void mask_del(sigset_t& set, int sig) {
    if (!in_range(sig)) {
        return;
    }
    unsigned long words[WORDS];
    std::memcpy(words, &set, sizeof words);
    words[(sig - 1) / WORD_BITS] &= ~(1UL << ((sig - 1) % WORD_BITS));
    std::memcpy(&set, words, sizeof words);
}

bool mask_has(const sigset_t& set, int sig) {
    if (!in_range(sig)) {
        return false;
    }
    unsigned long words[WORDS];
    std::memcpy(words, &set, sizeof words);
    return (words[(sig - 1) / WORD_BITS] & (1UL << ((sig - 1) % WORD_BITS))) != 0;
}

void mask_change(int how, const sigset_t* set, sigset_t* old) {
    // The size is the kernel's set in bytes, not sizeof(sigset_t), which the call would refuse:
    // with _NSIG 65, 65 / 8 gives 8.
    syscall(SYS_rt_sigprocmask, how, set, old, _NSIG / 8);
}

sigset_t mask_block(const sigset_t& set) {
    // The kernel fills only its own prefix of the old mask, so the rest is zeroed first.
    sigset_t old = mask_none();
    mask_change(SIG_BLOCK, &set, &old);
    return old;
}

void mask_restore(const sigset_t& old) {
    // Replaces the whole mask, so nested blocks must be restored in reverse order.
    mask_change(SIG_SETMASK, &old, nullptr);
}

void mask_unblock(int sig) {
    sigset_t one = mask_none();
    mask_add(one, sig);
    mask_change(SIG_UNBLOCK, &one, nullptr);
}
