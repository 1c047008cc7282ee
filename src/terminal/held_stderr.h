// Standard error held while the screen is taken: what the program writes there would break
// the screen, so while descriptor 2 is the terminal it goes into a pipe instead, which the
// wait drains into a buffer in memory (never a file: a full file system or a file-size limit
// would lose it). The buffer keeps the first HELD_STDERR_MAX bytes; past that, a final line
// says how many were dropped. After the give-back, standard error is put back and what was
// held is written to it, waiting for the terminal as the give-back does.
#pragma once

#include <cstddef>

constexpr size_t HELD_STDERR_MAX = 64 * 1024;

// Holds standard error when descriptor 2 is a terminal; else leaves it as it is.
void stderr_hold();

// The pipe's read end for the wait to watch; -1 when nothing is held.
int stderr_held_fd();

// Moves what the pipe holds into the buffer.
void stderr_drain();

// Puts standard error back and writes what was held, waiting up to `wait_ms` for each part
// the terminal takes (0: no wait). Idempotent; async-signal-safe.
void stderr_release(int wait_ms);
