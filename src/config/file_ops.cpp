// The POSIX file operations behind the save's seam.
#include "config/file_ops.h"

#include <sys/file.h>
#include <unistd.h>

namespace {

off_t posix_seek(void*, int fd, off_t offset) {
    return lseek(fd, offset, SEEK_SET);
}

ssize_t posix_write(void*, int fd, const void* data, size_t len) {
    return write(fd, data, len);
}

int posix_sync(void*, int fd) {
    return fsync(fd);
}

int posix_close(void*, int fd) {
    return close(fd);
}

int posix_lock(void*, int fd) {
    // A lock held elsewhere fails at once with EWOULDBLOCK, which lock_file turns into false;
    // without LOCK_NB the run would wait here.
    return flock(fd, LOCK_EX | LOCK_NB);
}

int posix_stat(void*, const char* name, struct stat* st) {
    return stat(name, st);
}

int posix_lock_shared(void*, int fd) {
    return flock(fd, LOCK_SH | LOCK_NB);
}

// Filled by position, in the order of FileOps: sync, close, lock and lock_shared share one type,
// so a swap would still compile.
const FileOps posix_ops{nullptr,     posix_seek, posix_write, posix_sync,
                        posix_close, posix_lock, posix_stat,  posix_lock_shared};

const FileOps* current = &posix_ops;

}  // namespace

const FileOps& file_ops() {
    return *current;
}

void file_ops_set(const FileOps* ops) {
    // Only the pointer is kept, so the record must outlive its use.
    current = ops != nullptr ? ops : &posix_ops;
}
