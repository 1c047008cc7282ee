// Signal sets and the signal mask: every set the program masks with is built here, and the
// mask is changed only through the raw rt_sigprocmask system call.
//
// Why not the C library: it keeps signals 32 and 33 for its threads (cancellation and set*id
// across threads). Its sigfillset and sigaddset leave them out of a set, and its sigprocmask
// silently drops them from every mask it is given. A kill from outside still ends the process
// by their default action, so a mask that must hold them (a save, the give-back) has to be
// built and set here; and a mask saved through the C library and given back through it would
// lose them. One module, used by every call site, means none has to know this.
//
// Every function here is async-signal-safe.
#pragma once

#include <signal.h>

// The empty set, and the set of every signal 1 to 64 (32 and 33 included; SIGKILL and SIGSTOP
// are in it too, which the kernel ignores).
sigset_t mask_none();
sigset_t mask_all();

// Adds `sig` to `set` or removes it from it, any signal 1 to 64.
void mask_add(sigset_t& set, int sig);
void mask_del(sigset_t& set, int sig);
bool mask_has(const sigset_t& set, int sig);

// The signal mask changed with the raw system call: `how` (SIG_BLOCK, SIG_UNBLOCK,
// SIG_SETMASK), `set` (or null) and `old` (or null), as rt_sigprocmask has them.
void mask_change(int how, const sigset_t* set, sigset_t* old);

// Blocks `set` and returns the mask before; mask_restore puts such a mask back.
sigset_t mask_block(const sigset_t& set);
void mask_restore(const sigset_t& old);

// Unblocks `sig` alone.
void mask_unblock(int sig);
