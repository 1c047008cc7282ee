// floor: the least a full-screen form on a terminal can do, the reference column of the
// side-by-side measurement (side_measure). It puts the terminal in raw mode, writes a 39-byte
// frame (home, clear, one line), reads once, puts the terminal back and exits: 0 unless the
// byte read is Esc (1, as the program's abort). Whatever it costs is what the pty, fork and
// exec, the loader and the measurement cost by themselves, so the program's figures are read
// as differences from it.
//
// It is linked against the C library only (no C++ library, see bench/CMakeLists.txt), as a
// small C program on this system would be.
#include <termios.h>
#include <unistd.h>

int main() {
    termios saved{};
    if (tcgetattr(0, &saved) != 0) {
        return 2;
    }
    termios raw = saved;
    cfmakeraw(&raw);
    if (tcsetattr(0, TCSANOW, &raw) != 0) {
        return 2;
    }
    static const char frame[] = "\x1b[H\x1b[2Jfloor: Enter accepts, Esc aborts";
    static_assert(sizeof frame - 1 == 39, "the floor's frame is 39 bytes");
    bool wrote = write(1, frame, sizeof frame - 1) == static_cast<ssize_t>(sizeof frame - 1);
    unsigned char key[64];
    ssize_t got = read(0, key, sizeof key);
    tcsetattr(0, TCSANOW, &saved);
    if (!wrote || got <= 0) {
        return 2;
    }
    return key[0] == 0x1b ? 1 : 0;
}
