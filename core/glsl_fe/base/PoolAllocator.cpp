//===- core/glsl_fe/base/PoolAllocator.cpp - Arena of the GLSL front end --===//
//
// Pages and large blocks come from posix_memalign so that alignments above
// the C library's default hold for the page start too. Every size the caller
// gives is checked before it enters an addition, so a huge request fails with
// null instead of wrapping into a small one.
//
// Under AddressSanitizer every byte of a page that no caller holds is
// poisoned: the free tail of the current page, the alignment gap after each
// allocation and whole pages on the free list. An allocation unpoisons
// exactly the bytes it hands out, so reading or writing past an object in
// the pool is reported like an overrun of a heap block.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QA_POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QA_POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define QA_POOL_POISON(address, size) ((void)(address), (void)(size))
#define QA_POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace qa {

namespace {

constexpr uint64_t kMinimumPageSize = 4096;
constexpr uint64_t kMinimumAlignment = 8;
constexpr uint64_t kPageHeaderBytes = 16;

uint64_t roundUpToPowerOfTwo(uint64_t value) {
  uint64_t power = 2;
  while (power < value && power < (uint64_t(1) << 63))
    power <<= 1;
  return power;
}

} // namespace

void PoolAllocator::initialize(bool keepPages, uint64_t requestedPageSize, uint64_t requestedAlignment) {
  keepPagesOnRelease = keepPages ? 1 : 0;
  pageSize = requestedPageSize < kMinimumPageSize ? kMinimumPageSize : requestedPageSize;
  uint64_t value = requestedAlignment & ~uint64_t(7);
  if (value < kMinimumAlignment)
    value = kMinimumAlignment;
  alignment = roundUpToPowerOfTwo(value);
  alignmentMask = alignment - 1;
  headerSize = (kPageHeaderBytes + alignmentMask) & ~alignmentMask;
  offset = pageSize;
  guardSize = 0;
  freePages = nullptr;
  inUsePages = nullptr;
  marks = nullptr;
  markCount = 0;
  markCapacity = 0;
  allocationCount = 0;
  systemBytes = 0;
  requestedBytes = 0;
  alignedBytes = 0;
}

void *PoolAllocator::obtainSystemMemory(uint64_t size) {
  void *memory = nullptr;
  size_t systemAlignment = alignment < sizeof(void *) * 2 ? sizeof(void *) * 2 : alignment;
  if (size > SIZE_MAX || posix_memalign(&memory, systemAlignment, static_cast<size_t>(size)) != 0)
    return nullptr;
  return memory;
}

void PoolAllocator::guardAllocations() {
#if defined(__SANITIZE_ADDRESS__)
  guardSize = alignment;
#endif
}

void PoolAllocator::poisonPageBody(PageHeader *page) const {
  QA_POOL_POISON(reinterpret_cast<char *>(page) + sizeof(PageHeader), pageSize - sizeof(PageHeader));
}

void PoolAllocator::freeSystemMemory(PageHeader *page) const {
  // Only normal pages carry the pool's poison (a large block is exactly the
  // size asked of the system); the C library gets the memory back whole.
  if (page->pageCount == 1)
    QA_POOL_UNPOISON(page, pageSize);
  std::free(page);
}

void *PoolAllocator::allocate(uint64_t size) {
  // A zero-byte request would otherwise land at the very end of the current
  // page, or at an offset from no page at all; it gets one byte instead.
  if (size == 0)
    size = 1;
  ++allocationCount;
  requestedBytes += size;
  if (size > UINT64_MAX - alignmentMask - headerSize)
    return nullptr;
  uint64_t aligned = alignUp(size);

  if (offset <= pageSize && size <= pageSize - offset) {
    char *page = reinterpret_cast<char *>(inUsePages);
    void *object = page + offset;
    QA_POOL_UNPOISON(object, size);
    offset = alignUp(offset + size + guardSize);
    alignedBytes += aligned;
    return object;
  }
  void *object = size + headerSize > pageSize ? allocateBlock(size) : openPage(size);
  if (object)
    alignedBytes += aligned;
  return object;
}

void *PoolAllocator::allocateBlock(uint64_t size) {
  uint64_t blockSize = size + headerSize;
  auto *block = static_cast<PageHeader *>(obtainSystemMemory(blockSize));
  if (!block)
    return nullptr;
  block->pageCount = (blockSize + pageSize - 1) / pageSize;
  block->next = inUsePages;
  inUsePages = block;
  systemBytes += blockSize;
  // A block is never bump-allocated into: the next request opens a page.
  offset = pageSize;
  return reinterpret_cast<char *>(block) + headerSize;
}

void *PoolAllocator::openPage(uint64_t size) {
  PageHeader *page = freePages;
  if (page) {
    freePages = page->next;
  } else {
    page = static_cast<PageHeader *>(obtainSystemMemory(pageSize));
    if (!page)
      return nullptr;
    systemBytes += pageSize;
    poisonPageBody(page);
  }
  page->pageCount = 1;
  page->next = inUsePages;
  inUsePages = page;
  offset = alignUp(headerSize + size + guardSize);
  char *object = reinterpret_cast<char *>(page) + headerSize;
  QA_POOL_UNPOISON(object, size);
  return object;
}

bool PoolAllocator::push() {
  if (markCount == markCapacity) {
    uint32_t newCapacity = markCapacity ? markCapacity * 2 : 8;
    void *grown = std::realloc(marks, sizeof(Mark) * newCapacity);
    if (!grown)
      return false;
    marks = static_cast<Mark *>(grown);
    markCapacity = newCapacity;
  }
  marks[markCount++] = Mark{offset, inUsePages, requestedBytes, alignedBytes};
  offset = pageSize;
  return true;
}

void PoolAllocator::pop() {
  if (markCount == 0)
    return;
  const Mark &mark = marks[markCount - 1];
  offset = mark.offset;
  while (inUsePages && inUsePages != mark.inUsePages) {
    PageHeader *page = inUsePages;
    inUsePages = page->next;
    if (page->pageCount > 1) {
      std::free(page);
    } else {
      poisonPageBody(page);
      page->next = freePages;
      freePages = page;
    }
  }
  requestedBytes = mark.requestedBytes;
  alignedBytes = mark.alignedBytes;
  --markCount;
}

void PoolAllocator::popAll() {
  while (markCount)
    pop();
}

void PoolAllocator::releasePages() {
  if (!keepPagesOnRelease) {
    while (inUsePages) {
      PageHeader *page = inUsePages;
      inUsePages = page->next;
      freeSystemMemory(page);
    }
  }
  while (freePages) {
    PageHeader *page = freePages;
    freePages = page->next;
    freeSystemMemory(page);
  }
  std::free(marks);
  marks = nullptr;
  markCount = 0;
  markCapacity = 0;
}

PoolAllocator *createContextPoolAllocator() {
  auto *pool = new (std::nothrow) PoolAllocator;
  if (!pool)
    return nullptr;
  pool->initialize(true, 8192, 16);
  pool->guardAllocations();
  if (!pool->push()) {
    delete pool;
    return nullptr;
  }
  return pool;
}

void destroyPoolAllocator(PoolAllocator **pool) {
  if (!pool || !*pool)
    return;
  (*pool)->popAll();
  (*pool)->releasePages();
  delete *pool;
  *pool = nullptr;
}

namespace {
// The thread's own pointer while no context layer has installed its slot.
thread_local PoolAllocator *tlsStandInPool = nullptr;
std::atomic<CurrentPoolSlotFn> gCurrentPoolSlot{nullptr};

PoolAllocator **currentPoolSlot() {
  CurrentPoolSlotFn slot = gCurrentPoolSlot.load(std::memory_order_acquire);
  return slot ? slot() : &tlsStandInPool;
}
} // namespace

void setCurrentPoolSlot(CurrentPoolSlotFn slot) { gCurrentPoolSlot.store(slot, std::memory_order_release); }

PoolAllocator *getContextCurrentPool() {
  PoolAllocator **slot = currentPoolSlot();
  return slot ? *slot : nullptr;
}

void setContextCurrentPool(PoolAllocator *pool) {
  if (PoolAllocator **slot = currentPoolSlot())
    *slot = pool;
}

PoolAllocator *getCurrentPoolAllocator() { return getContextCurrentPool(); }
void setCurrentPoolAllocator(PoolAllocator *pool) { setContextCurrentPool(pool); }

void *poolAllocate(uint64_t size) {
  PoolAllocator *pool = getCurrentPoolAllocator();
  return pool ? pool->allocate(size) : nullptr;
}

} // namespace qa
