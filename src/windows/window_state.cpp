// The windows' shared record: the stack of open windows and the status of the last window or
// form operation, with the one place that sets that status.
#include "platform/platform.h"
#include "windows/windows.h"

WindowState window_state;

void window_state_reset() {
    Window* w = window_state.active_window;
    while (w != nullptr) {
        Window* below = w->prev;
        heap_free(w->saved_rect);
        heap_free(w->shadow);
        heap_free(w);
        w = below;
    }
    window_state = WindowState{};
}

int16_t window_set_error(int16_t code) {
    window_state.last_error = code;
    return code;
}
