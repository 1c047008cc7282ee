// A terminal on a socket pair, for the console's tests: ends[0] is the program's side (the
// console's, or the output's), ends[1] the terminal's. Both ends are non-blocking, so that
// reading what the terminal got never waits.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <string>

struct SocketPair {
    int ends[2] = {-1, -1};

    // Opens the pair; `small_buffers`: 4 KiB each way, so that output the terminal does not
    // read fills the link soon.
    bool open(bool small_buffers = false) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
            return false;
        }
        if (small_buffers) {
            int small = 4096;
            setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        return true;
    }

    void close() {
        for (int& fd : ends) {
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        }
    }

    // Writes `bytes` from the terminal's end, all of them at once: false when they did not fit.
    bool send(const std::string& bytes) const {
        return write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Everything that has arrived at the terminal's end so far.
    std::string taken() const {
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = read(ends[1], buf, sizeof buf)) > 0) {
            all.append(buf, static_cast<size_t>(n));
        }
        return all;
    }
};
