// The seam for the run's file operations. The run positions for its writes, writes, flushes,
// closes, locks (shared for a file only read) and checks the names of the two files through
// `file_ops`; the program uses the POSIX calls, and tests put in their own record to fail a
// call, shorten a write, or act between two steps (a signal, a second program) at a moment that
// cannot be staged from outside. The reads do not go through it: read_at (the blocks read at start,
// and the read back that checks a file was not changed under the form) and the import of VARO.CFG
// seek with plain lseek and read with read(2), so a record put in here cannot fail those.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct FileOps {
    void* user;
    // lseek(fd, offset, SEEK_SET)
    off_t (*seek)(void* user, int fd, off_t offset);
    // write(2): may write fewer bytes than asked, or fail with errno set
    ssize_t (*write)(void* user, int fd, const void* data, size_t len);
    // fsync(2)
    int (*sync)(void* user, int fd);
    // close(2)
    int (*close)(void* user, int fd);
    // flock(fd, LOCK_EX | LOCK_NB)
    int (*lock)(void* user, int fd);
    // stat(2) of a name, links followed: the save's check that the name still leads to the
    // file that was opened
    int (*stat)(void* user, const char* name, struct stat* st);
    // flock(fd, LOCK_SH | LOCK_NB): the lock of a file opened only to be read
    int (*lock_shared)(void* user, int fd);
};

// The operations the run uses now: the POSIX ones unless a test has put others in place.
const FileOps& file_ops();
// Puts `ops` in place; nullptr puts the POSIX operations back.
void file_ops_set(const FileOps* ops);
