//===- core/glsl_fe/base/PoolAllocator.h - Arena of the GLSL front end ----===//
// The arena in which the front end and the linker allocate everything whose
// lifetime follows a compile or a link: types, symbols, tree nodes, pool
// strings, symbol-table levels. Memory is bump-allocated from pages and is
// given back only in bulk, by popping to a saved position (a mark) or by
// releasing the pool. Objects in a pool are never freed one by one; their
// destructors must not be needed for memory.
//
// Most code allocates from the calling thread's current pool
// (getCurrentPoolAllocator); code that wants its objects in a particular pool
// makes that pool current for a while and restores the previous one.
//
// A pool is used by one thread at a time and has no lock of its own.
//
// The base/ folder: the pools and pool containers, the info logs and
// diagnostics, the shader object's info log and the binary streams. It uses
// nothing else of the front end; every other role may use it.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_BASE_POOLALLOCATOR_H
#define QA_CORE_GLSL_FE_BASE_POOLALLOCATOR_H

#include <cstddef>
#include <cstdint>

namespace qa {

/// A page-based bump allocator with a stack of marks. Under AddressSanitizer
/// the bytes no caller holds are poisoned (see PoolAllocator.cpp).
class PoolAllocator {
public:
  /// Sets the pool up empty: no pages, no marks, zero counters. A page size
  /// below 4096 becomes 4096; the alignment is rounded to a power of two of
  /// at least 8. \p keepPagesOnRelease makes releasePages leave the in-use
  /// pages alone (owners pop those pools empty before releasing them).
  void initialize(bool keepPagesOnRelease, uint64_t pageSize, uint64_t alignment);

  /// Under AddressSanitizer, leaves a poisoned gap of one alignment unit
  /// after every later allocation of a page, so that reading or writing
  /// past an object is reported even where the next object would follow it
  /// directly. Other builds ignore it.
  void guardAllocations();
  uint64_t getGuardSize() const { return guardSize; }

  /// Returns \p size bytes aligned to getAlignment(), uninitialised, or null
  /// when memory cannot be obtained (or the size cannot be represented). A
  /// request larger than a page gets a block of its own, freed at the next pop.
  void *allocate(uint64_t size);

  /// Saves the current position; the next allocation opens a new page.
  /// Returns false (and saves nothing) when the mark stack cannot grow.
  bool push();
  /// Returns to the newest mark and removes it; does nothing without marks.
  void pop();
  /// Pops until the mark stack is empty.
  void popAll();
  /// Frees the in-use pages (unless keepPagesOnRelease), the free pages and
  /// the mark storage. The owner frees the pool object itself right after.
  void releasePages();

  /// Typed allocation helper: room for \p count objects of type T.
  template <typename T> T *allocateArray(uint64_t count) {
    if (count == 0 || count > UINT64_MAX / sizeof(T))
      return nullptr;
    return static_cast<T *>(allocate(count * sizeof(T)));
  }

  bool keepsPagesOnRelease() const { return keepPagesOnRelease != 0; }
  uint64_t getPageSize() const { return pageSize; }
  uint64_t getAlignment() const { return alignment; }
  uint64_t getHeaderSize() const { return headerSize; }
  uint64_t getOffset() const { return offset; }
  uint32_t getMarkCount() const { return markCount; }
  int32_t getAllocationCount() const { return allocationCount; }
  /// Bytes obtained from the system for pages and blocks (never restored).
  uint64_t getSystemBytes() const { return systemBytes; }
  /// Bytes requested by callers since creation, restored by pop.
  uint64_t getRequestedBytes() const { return requestedBytes; }
  /// Requested sizes rounded up to the alignment, restored by pop.
  uint64_t getAlignedBytes() const { return alignedBytes; }

private:
  /// Header at the start of every page and large block.
  struct PageHeader {
    PageHeader *next;
    uint64_t pageCount; ///< 1 for a normal page, else pages a block spans.
  };
  /// A saved position.
  struct Mark {
    uint64_t offset;
    PageHeader *inUsePages;
    uint64_t requestedBytes;
    uint64_t alignedBytes;
  };

  uint64_t alignUp(uint64_t value) const { return (value + alignmentMask) & ~alignmentMask; }
  void *allocateBlock(uint64_t size);
  void *openPage(uint64_t size);
  void *obtainSystemMemory(uint64_t size);
  /// Marks every byte of a page after its header as unused.
  void poisonPageBody(PageHeader *page) const;
  /// Unpoisons a page or block and gives it back to the system.
  void freeSystemMemory(PageHeader *page) const;

  uint8_t keepPagesOnRelease = 1;
  uint64_t pageSize = 4096;
  uint64_t alignment = 8;
  uint64_t alignmentMask = 7;
  uint64_t headerSize = 16;
  uint64_t offset = 4096;
  uint64_t guardSize = 0;
  PageHeader *freePages = nullptr;
  PageHeader *inUsePages = nullptr;
  Mark *marks = nullptr;
  uint32_t markCount = 0;
  uint32_t markCapacity = 0;
  int32_t allocationCount = 0;
  uint64_t systemBytes = 0;
  uint64_t requestedBytes = 0;
  uint64_t alignedBytes = 0;
};

/// A new pool for a GL context: keepPagesOnRelease set, page size 8192,
/// alignment 16, guarded allocations, one mark already pushed. Null when
/// memory is short.
PoolAllocator *createContextPoolAllocator();

/// Pops all marks, releases the pages, frees the pool and nulls \p pool.
/// Accepts a null pool.
void destroyPoolAllocator(PoolAllocator **pool);

/// The calling thread's current pool (the one its current context holds).
PoolAllocator *getCurrentPoolAllocator();
/// Replaces the calling thread's current pool.
void setCurrentPoolAllocator(PoolAllocator *pool);

/// The pool pointer held by the calling thread's current GL context; null
/// on a thread without a context.
PoolAllocator *getContextCurrentPool();
/// Replaces the pool pointer of the calling thread's current GL context
/// (nothing happens on a thread without a context).
void setContextCurrentPool(PoolAllocator *pool);

/// Answers the address of the current context's pool pointer, or null.
using CurrentPoolSlotFn = PoolAllocator **(*)();
/// The context layer installs its slot at load (null removes it). Until a
/// slot is installed, as in tests of the front end alone, each thread has
/// a pointer of its own.
void setCurrentPoolSlot(CurrentPoolSlotFn slot);

/// Makes a pool current for a scope and restores the previous one on exit.
class CurrentPoolScope {
public:
  explicit CurrentPoolScope(PoolAllocator *pool) : previous(getCurrentPoolAllocator()) {
    setCurrentPoolAllocator(pool);
  }
  ~CurrentPoolScope() { setCurrentPoolAllocator(previous); }
  CurrentPoolScope(const CurrentPoolScope &) = delete;
  CurrentPoolScope &operator=(const CurrentPoolScope &) = delete;

private:
  PoolAllocator *previous;
};

/// Allocates from the current pool; null without a current pool or memory.
void *poolAllocate(uint64_t size);

/// Constructs a T in the current pool; null when memory is short.
template <typename T, typename... Args> T *poolNew(Args &&...args);

} // namespace qa

#include <new>
#include <utility>

template <typename T, typename... Args> T *qa::poolNew(Args &&...args) {
  void *memory = poolAllocate(sizeof(T));
  if (!memory)
    return nullptr;
  return new (memory) T(std::forward<Args>(args)...);
}

#endif // QA_CORE_GLSL_FE_BASE_POOLALLOCATOR_H
