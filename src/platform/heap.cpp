// The heap of the emulated machine's programs: plain malloc, with a failure that tests can
// arm for the Nth allocation, and counters that show leaks and allocation paths.
#include <cstdlib>

#include "platform/platform.h"

namespace {
unsigned fail_countdown = 0;
unsigned alloc_count    = 0;
unsigned live_blocks    = 0;
}  // namespace

void* heap_alloc(size_t bytes) {
    alloc_count++;
    if (fail_countdown != 0 && --fail_countdown == 0) {
        return nullptr;
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) {
        live_blocks++;
    }
    return block;
}

void heap_free(void* block) {
    if (block != nullptr) {
        live_blocks--;
        std::free(block);
    }
}

void heap_fail_at(unsigned n) {
    fail_countdown = n;
}

unsigned heap_alloc_count() {
    return alloc_count;
}

unsigned heap_live_blocks() {
    return live_blocks;
}
