// The child of TermSignals.ReservedAsFoundAtStart (term_signals_test.cpp): a process of its own,
// started with 32 and 33 as its parent left them (exec keeps an ignored or blocked signal),
// that installs the handlers and reports what was taken in its exit status:
//   1  32 blocked while installed        2  33 blocked while installed
//   4  a signalfd for the reserved ones  8  the mask not given back as found
// Its one argument says whether 33 was blocked at start ("b") or not ("-").
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "platform/signal_mask.h"
#include "platform/signals.h"
#include "terminal/term_signals.h"

namespace {

void ignore(int) {}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        return 100;
    }
    const bool blocked33 = std::strcmp(argv[1], "b") == 0;
    SignalHandlers h;
    h.ending   = ignore;
    h.stop     = ignore;
    h.cont     = ignore;
    h.resize   = ignore;
    h.reserved = ignore;
    term_signals_install(h);
    sigset_t now = mask_none();
    mask_change(SIG_BLOCK, nullptr, &now);
    int code = (mask_has(now, 32) ? 1 : 0) | (mask_has(now, 33) ? 2 : 0) |
               (term_signals_reserved_fd() >= 0 ? 4 : 0);
    term_signals_restore();
    term_signals_unblock_reserved();
    sigset_t later = mask_none();
    mask_change(SIG_BLOCK, nullptr, &later);
    // Unblocked again last, but one blocked at start stays blocked.
    if (mask_has(later, 32) || mask_has(later, 33) != blocked33) {
        code |= 8;
    }
    return code;
}
