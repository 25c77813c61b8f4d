// Pool allocator: page fitting, blocks, marks, page reuse, alignment and the
// per-thread current pool.
#include "core/glsl_fe/base/PoolAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace qa {
namespace {

/// A pool with one mark pushed, emptied and released at the end.
class MarkedPoolTest : public ::testing::Test {
protected:
  // Leaves a pool with 4096-byte pages, 8-byte alignment and a 16-byte header. If the push fails,
  // the fatal assertion keeps the test body from running.
  void SetUp() override {
    pool.initialize(true, 4096, 8);
    ASSERT_TRUE(pool.push());
  }
  // popAll also drops marks a test has left pushed; only then are the kept pages handed back to
  // the system.
  void TearDown() override {
    pool.popAll();
    pool.releasePages();
  }
  PoolAllocator pool;
};

TEST(PoolInitialize, NormalisesPageSizeAndAlignment) {
  // Pages smaller than 4096 are raised to it, larger sizes such as 5000 are kept. Alignment never
  // drops below 8 and ends as a power of two: 12 becomes 8, 24 becomes 32. The header is at least
  // 16 bytes and grows with the alignment, so the first object behind it is aligned.
  struct Case {
    uint64_t pageSize, alignment;
    uint64_t wantPage, wantAlignment, wantHeader;
  } cases[] = {
      {100, 4, 4096, 8, 16},   {4096, 32, 4096, 32, 32}, {8192, 16, 8192, 16, 16},
      {4096, 0, 4096, 8, 16},  {4096, 7, 4096, 8, 16},   {4096, 12, 4096, 8, 16},
      {4096, 24, 4096, 32, 32}, {5000, 64, 5000, 64, 64}, {4095, 8, 4096, 8, 16},
  };
  for (const Case &c : cases) {
    PoolAllocator pool;
    pool.initialize(false, c.pageSize, c.alignment);
    EXPECT_EQ(pool.getPageSize(), c.wantPage) << c.pageSize << "/" << c.alignment;
    EXPECT_EQ(pool.getAlignment(), c.wantAlignment) << c.pageSize << "/" << c.alignment;
    EXPECT_EQ(pool.getHeaderSize(), c.wantHeader) << c.pageSize << "/" << c.alignment;
    // An offset equal to the page size means there is no room in a current page, so the first
    // allocation has to fetch one.
    EXPECT_EQ(pool.getOffset(), c.wantPage);
    EXPECT_EQ(pool.getMarkCount(), 0u);
    pool.releasePages();
  }
}

TEST_F(MarkedPoolTest, ExactFitUsesOnePageAndOneMoreByteGetsABlock) {
  // 4096 - 16 = 4080 bytes, the largest request a normal page can hold.
  uint64_t fit = pool.getPageSize() - pool.getHeaderSize();
  ASSERT_NE(pool.allocate(fit), nullptr);
  EXPECT_EQ(pool.getSystemBytes(), 4096u);
  EXPECT_EQ(pool.getOffset(), 4096u);

  // 4081 bytes get a block of their own, 4097 with the header, bringing the total to 8193.
  ASSERT_NE(pool.allocate(fit + 1), nullptr);
  EXPECT_EQ(pool.getSystemBytes(), 4096u + fit + 1 + pool.getHeaderSize());
  EXPECT_EQ(pool.getOffset(), pool.getPageSize()) << "a block is never bump-allocated into";

  // The first page is full and the block takes nothing further, so 8 bytes cost another page: 8193
  // + 4096 = 12289.
  ASSERT_NE(pool.allocate(8), nullptr);
  EXPECT_EQ(pool.getSystemBytes(), 2 * 4096u + fit + 1 + pool.getHeaderSize());
}

TEST_F(MarkedPoolTest, SmallAllocationsShareAPageAtAlignedOffsets) {
  auto *a = static_cast<char *>(pool.allocate(3));
  auto *b = static_cast<char *>(pool.allocate(9));
  auto *c = static_cast<char *>(pool.allocate(1));
  // Sizes round up to the alignment: 3, 9 and 1 take 8, 16 and 8 bytes. That makes 32 aligned
  // bytes for the 13 requested.
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(c - b, 16);
  EXPECT_EQ(pool.getRequestedBytes(), 13u);
  EXPECT_EQ(pool.getAlignedBytes(), 32u);
  EXPECT_EQ(pool.getAllocationCount(), 3);
}

TEST(PoolAlignment, EveryAllocationIsAligned) {
  for (uint64_t alignment : {8u, 16u, 32u, 64u, 256u}) {
    PoolAllocator pool;
    pool.initialize(true, 4096, alignment);
    ASSERT_TRUE(pool.push());
    // The sizes are mostly odd, to push the next object off alignment, and 5000 takes the path for
    // requests larger than a page.
    for (uint64_t size : {1u, 3u, 17u, 100u, 5000u, 7u}) {
      void *p = pool.allocate(size);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment << " " << size;
    }
    pool.popAll();
    pool.releasePages();
  }
}

TEST_F(MarkedPoolTest, PopReusesPagesWithoutNewSystemMemory) {
  // 9000 is the one size beyond a page. Its block goes back to the system on pop, while the normal
  // pages are kept for reuse.
  const uint64_t sizes[] = {100, 4000, 50, 3000, 9000, 16};
  void *first[6];
  ASSERT_TRUE(pool.push());
  for (int i = 0; i < 6; ++i)
    first[i] = pool.allocate(sizes[i]);
  uint64_t systemAfterFirst = pool.getSystemBytes();
  pool.pop();
  // The byte counters return to their values at the push, which are zero as nothing was allocated
  // before it.
  EXPECT_EQ(pool.getRequestedBytes(), 0u);
  EXPECT_EQ(pool.getAlignedBytes(), 0u);
  EXPECT_EQ(pool.getAllocationCount(), 6) << "the allocation count is not restored";

  ASSERT_TRUE(pool.push());
  uint64_t blockBytes = 9000 + pool.getHeaderSize();
  for (int i = 0; i < 6; ++i) {
    void *again = pool.allocate(sizes[i]);
    if (sizes[i] != 9000) {
      EXPECT_EQ(again, first[i]) << "normal pages come back in the same order";
    }
  }
  EXPECT_EQ(pool.getSystemBytes(), systemAfterFirst + blockBytes) << "only the freed block is obtained again";
  pool.pop();
}

TEST_F(MarkedPoolTest, PushStartsANewPageAndPopReturnsToTheMark) {
  auto *before = static_cast<char *>(pool.allocate(16));
  ASSERT_TRUE(pool.push());
  auto *inside = static_cast<char *>(pool.allocate(16));
  EXPECT_NE(inside, before + 16) << "objects after a push never share a page with earlier ones";
  pool.pop();
  // The pop restores both the page and the offset inside it, so this object follows the first one
  // directly.
  auto *after = static_cast<char *>(pool.allocate(16));
  EXPECT_EQ(after, before + 16);
}

TEST_F(MarkedPoolTest, ExtraPopsAreHarmless) {
  // The first pop uses up the mark from SetUp; the other two find none and must leave the count at
  // 0 instead of wrapping.
  pool.pop();
  pool.pop();
  pool.pop();
  EXPECT_EQ(pool.getMarkCount(), 0u);
  ASSERT_TRUE(pool.push());
  EXPECT_NE(pool.allocate(8), nullptr);
}

TEST_F(MarkedPoolTest, OversizedRequestsFailInsteadOfWrapping) {
  // Rounding up or adding the 16-byte header would wrap these to tiny sizes. UINT64_MAX - 22 is
  // the narrowest case: it rounds to 2^64 - 16, and the header then brings it to exactly 0.
  for (uint64_t size : {UINT64_MAX, UINT64_MAX - 7, UINT64_MAX - 16, UINT64_MAX - 22})
    EXPECT_EQ(pool.allocate(size), nullptr) << size;
  // Here the product of count and element size overflows: nearly 2^62 elements of 8 bytes need
  // about 2^65.
  EXPECT_EQ(pool.allocateArray<uint64_t>(UINT64_MAX / 4), nullptr);
  EXPECT_NE(pool.allocate(32), nullptr) << "the pool stays usable";
}

TEST_F(MarkedPoolTest, ZeroByteRequestsGetDistinctMemory) {
  // A zero size still uses up space, so two empty objects never share an address.
  void *a = pool.allocate(0);
  void *b = pool.allocate(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
}

#if defined(__SANITIZE_ADDRESS__)
bool poisoned(const void *address) { return __asan_address_is_poisoned(address) != 0; }

// An overrun of a pool object must reach AddressSanitizer: what a caller
// holds is addressable, the gap after it, the page's free tail and the pages
// a pop gives back are not.
TEST_F(MarkedPoolTest, UnheldBytesArePoisoned) {
  struct Case {
    uint64_t size;
  } cases[] = {{1}, {5}, {8}, {13}, {24}, {100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    auto *object = static_cast<char *>(pool.allocate(c.size));
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(poisoned(object));
    EXPECT_FALSE(poisoned(object + c.size - 1));
    // The poison starts at the requested size, not the rounded one: for 13 bytes the slot is 16
    // long, yet byte 13 is already off limits.
    EXPECT_TRUE(poisoned(object + c.size));
  }
  auto *held = static_cast<char *>(pool.allocate(16));
  EXPECT_TRUE(poisoned(held + 16)) << "free tail of the page";
  ASSERT_TRUE(pool.push());
  auto *inner = static_cast<char *>(pool.allocate(32));
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(poisoned(inner + 31));
  pool.pop();
  EXPECT_TRUE(poisoned(inner)) << "a popped page is unused again";
  EXPECT_FALSE(poisoned(held + 15)) << "what the older mark holds stays";
  // Too large for what is left of the older page, so it needs another one. Reusing a popped page
  // must lift the poison again, for exactly the 4000 bytes asked for.
  auto *reused = static_cast<char *>(pool.allocate(4000));
  ASSERT_NE(reused, nullptr);
  EXPECT_FALSE(poisoned(reused + 3999));
  EXPECT_TRUE(poisoned(reused + 4000));
}

// In a context pool an object that fills its aligned size is still followed
// by poisoned bytes, so an overrun into the next object is reported.
TEST(ContextPool, GuardsEveryAllocation) {
  PoolAllocator *pool = createContextPoolAllocator();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->getGuardSize(), pool->getAlignment());
  // These sizes are multiples of the 16-byte alignment, so rounding leaves no gap. Without the
  // guard the second object could start right at first + size, and an overrun would hit
  // addressable memory.
  for (uint64_t size : {16u, 32u, 48u, 8000u}) {
    SCOPED_TRACE(size);
    auto *first = static_cast<char *>(pool->allocate(size));
    auto *second = static_cast<char *>(pool->allocate(16));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(poisoned(first + size - 1));
    EXPECT_TRUE(poisoned(first + size));
    EXPECT_FALSE(poisoned(second));
  }
  destroyPoolAllocator(&pool);
}
#endif

TEST(ContextPool, IsCreatedWithOneMarkAndDestroyedToNull) {
  PoolAllocator *pool = createContextPoolAllocator();
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(pool->keepsPagesOnRelease());
  EXPECT_EQ(pool->getPageSize(), 8192u);
  EXPECT_EQ(pool->getAlignment(), 16u);
  EXPECT_EQ(pool->getHeaderSize(), 16u);
  EXPECT_EQ(pool->getOffset(), 8192u);
  EXPECT_EQ(pool->getMarkCount(), 1u);
  // One request above the 8192-byte page and one small one, so that destroying the pool has both a
  // block and a page to give back.
  EXPECT_NE(pool->allocate(20000), nullptr);
  EXPECT_NE(pool->allocate(64), nullptr);
  destroyPoolAllocator(&pool);
  EXPECT_EQ(pool, nullptr);
  // The first call set the pointer to null, so repeating it must do nothing.
  destroyPoolAllocator(&pool);
}

TEST(CurrentPool, IsPerThreadAndScoped) {
  PoolAllocator *pool = createContextPoolAllocator();
  ASSERT_NE(pool, nullptr);
  setCurrentPoolAllocator(pool);
  // Starts as non-null so that the null seen later can only come from the other thread. The join
  // makes the value ready to read.
  PoolAllocator *seenByOtherThread = pool;
  std::thread([&] { seenByOtherThread = getCurrentPoolAllocator(); }).join();
  EXPECT_EQ(seenByOtherThread, nullptr);
  {
    PoolAllocator inner;
    inner.initialize(true, 4096, 8);
    // Declared after the inner pool and so destroyed before it: the outer pool is current again
    // before the inner one goes away.
    CurrentPoolScope scope(&inner);
    EXPECT_EQ(getCurrentPoolAllocator(), &inner);
    inner.releasePages();
  }
  EXPECT_EQ(getCurrentPoolAllocator(), pool);
  EXPECT_EQ(getContextCurrentPool(), pool);
  // Cleared before the pool is destroyed, so the thread keeps no dangling pointer. With no current
  // pool, poolAllocate returns null.
  setCurrentPoolAllocator(nullptr);
  EXPECT_EQ(poolAllocate(8), nullptr);
  destroyPoolAllocator(&pool);
}

} // namespace
} // namespace qa
