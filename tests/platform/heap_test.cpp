// The heap: failure injection on the Nth allocation, and the counters that show leaks.
#include "platform/platform.h"
#include "support/pc_fixture.h"

namespace {

using HeapTest = PcTest;

TEST_F(HeapTest, FailsExactlyTheArmedAllocation) {
    unsigned calls = heap_alloc_count();
    unsigned live  = heap_live_blocks();
    heap_fail_at(2);
    void* a = heap_alloc(16);
    void* b = heap_alloc(16);
    void* c = heap_alloc(16);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(heap_alloc_count(), calls + 3);
    EXPECT_EQ(heap_live_blocks(), live + 2);
    heap_free(a);
    heap_free(b);
    heap_free(c);
    EXPECT_EQ(heap_live_blocks(), live);
}

TEST_F(HeapTest, DisarmedAndZeroSized) {
    heap_fail_at(1);
    heap_fail_at(0);
    void* a = heap_alloc(0);  // a real block of at least one byte
    ASSERT_NE(a, nullptr);
    *static_cast<char*>(a) = 'x';
    heap_free(a);
    heap_free(nullptr);
}

}  // namespace
