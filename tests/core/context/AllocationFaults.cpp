// malloc and calloc wrappers behind AllocationFaults.h (linked with
// -Wl,--wrap=malloc -Wl,--wrap=calloc), and the program's non-throwing
// operator new.
#include "AllocationFaults.h"

#include <atomic>
#include <cstddef>
#include <new>

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);

namespace qa {
namespace {

// -1: disarmed; otherwise the number of allocations still allowed.
std::atomic<int> remaining{-1};
std::atomic<bool> refused{false};
// Set when only one allocation is to fail: the refusal disarms.
std::atomic<bool> failOnlyOne{false};
// Set while the non-throwing operator new gets its memory from the
// throwing one.
thread_local bool insideNonThrowingNew = false;

bool shouldFail() {
  int left = remaining.load();
  while (left >= 0) {
    if (left == 0) {
      if (failOnlyOne.load())
        remaining.store(-1);
      refused.store(true);
      return true;
    }
    if (remaining.compare_exchange_weak(left, left - 1))
      return false;
  }
  return false;
}

} // namespace

void failAllocationsAfter(int skip) {
  refused.store(false);
  failOnlyOne.store(false);
  remaining.store(skip);
}

void failOneAllocationAfter(int skip) {
  refused.store(false);
  failOnlyOne.store(true);
  remaining.store(skip);
}

void disarmAllocationFaults() { remaining.store(-1); }

bool allocationWasRefused() { return refused.load(); }

bool takeAllocationFault() { return shouldFail(); }

bool throwingAllocationWouldBeFailed() {
  return remaining.load() >= 0 && !insideNonThrowingNew;
}

namespace {

void* allocateFromThrowingNew(std::size_t size, bool array) {
  insideNonThrowingNew = true;
  void* memory = array ? ::operator new[](size) : ::operator new(size);
  insideNonThrowingNew = false;
  return memory;
}

} // namespace

} // namespace qa

extern "C" void* __wrap_malloc(size_t size) {
  return qa::shouldFail() ? nullptr : __real_malloc(size);
}

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  return qa::shouldFail() ? nullptr : __real_calloc(count, size);
}

// The driver allocates its objects with new (std::nothrow). The memory
// comes from the ordinary operator new, so that the ordinary delete (and a
// sanitizer's pairing check) sees its own allocation.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return qa::shouldFail() ? nullptr : qa::allocateFromThrowingNew(size, false);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return qa::shouldFail() ? nullptr : qa::allocateFromThrowingNew(size, true);
}
