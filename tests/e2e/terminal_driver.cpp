// A small program that runs the emulated PC on the terminal console, for the end-to-end
// tests: it draws a few cells through video memory, then reports every key (and, with
// "mouse", every pointer move and button release) to a log file, one line each, until
// Ctrl-Enter (exit status 0) or Esc (exit status 1).
//
//   terminal_driver LOG [mouse]
//
// The log starts with "pid N". Lines: "key XXXX" (BIOS code), "mouse X Y" (pixels),
// "release B N" (button, count), and "end" at the end.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "terminal/terminal_console.h"

namespace {

FILE* log_file = nullptr;

void log_line(const char* tag, unsigned a, unsigned b) {
    std::fprintf(log_file, "%s %u %u\n", tag, a, b);
    std::fflush(log_file);
}

void log_key(uint16_t key) {
    std::fprintf(log_file, "key %04X\n", key);
    std::fflush(log_file);
}

void put_text(int row, int col, const char* text, uint8_t attr) {
    for (int i = 0; text[i] != '\0'; i++) {
        auto cell = static_cast<uint16_t>((attr << 8) | static_cast<uint8_t>(text[i]));
        video_poke_word(pc_display_segment(), static_cast<uint16_t>((row * 80 + col + i) * 2),
                        cell);
    }
}

uint16_t read_key() {
    Registers r;
    r.ax = 0x0000;
    interrupt_call(0x16, r);
    return r.ax;
}

bool key_waiting() {
    Registers r;
    r.ax = 0x0B00;
    interrupt_call(0x21, r);
    return r.al() == 0xFF;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: terminal_driver LOG [mouse]\n");
        return 2;
    }
    log_file = std::fopen(argv[1], "w");
    if (log_file == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    bool with_mouse = argc > 2 && std::strcmp(argv[2], "mouse") == 0;
    std::fprintf(log_file, "pid %u\n", static_cast<unsigned>(getpid()));
    std::fflush(log_file);

    pc_set_console(terminal_console());
    Registers r;
    r.ax = 0x0F00;  // current video mode: the first display service takes the terminal over
    interrupt_call(0x10, r);
    put_text(0, 0, "TERMINAL DRIVER", 0x1F);
    put_text(1, 0, "\x1b[31mnot an escape", 0x07);
    put_text(2, 0, "\xC9\xCD\xCD\xBB", 0x4E);
    put_text(24, 79, "Z", 0x70);
    std::fprintf(stderr, "driver: this line was held while the screen was taken\n");

    int status = 0;
    int last_x = -1;
    int last_y = -1;
    for (;;) {
        if (!with_mouse || key_waiting()) {
            uint16_t key = read_key();
            log_key(key);
            if (key == 0x011B || key == 0x1C0A) {
                status = key == 0x011B ? 1 : 0;
                break;
            }
            continue;
        }
        r    = Registers{};
        r.ax = 3;  // position: waits for the next input event
        interrupt_call(0x33, r);
        if (r.cx != last_x || r.dx != last_y) {
            last_x = r.cx;
            last_y = r.dx;
            log_line("mouse", r.cx, r.dx);
        }
        for (uint16_t button = 0; button < 2; button++) {
            r    = Registers{};
            r.ax = 6;
            r.bx = button;
            interrupt_call(0x33, r);
            if (r.bx != 0) {
                log_line("release", button, r.bx);
            }
        }
    }
    std::fprintf(log_file, "end\n");
    std::fclose(log_file);
    terminal_console_finish();
    return status;
}
