// The process's malloc, in front of the allocator that serves it: the
// C library's, or the sanitizer runtime's in a sanitized build, which
// serves the frees as before. Only malloc is replaced; calloc, realloc and
// free go to that allocator directly, which owns every block either way.
#include "tests/core/pixel/HostAllocationFaults.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" void* __interceptor_malloc(size_t bytes);
#define QA_SERVING_MALLOC __interceptor_malloc
#else
extern "C" void* __libc_malloc(size_t bytes);
#define QA_SERVING_MALLOC __libc_malloc
#endif

namespace {

// Read on every malloc, from the first ones the dynamic loader makes while
// the sanitizer runtime starts, before its shadow memory exists: plain
// words read through the atomic builtins, in functions left
// uninstrumented.
#define QA_UNINSTRUMENTED __attribute__((no_sanitize("address", "thread", "undefined")))

bool refusing = false;
size_t smallestRefused = 0;
size_t largestRefused = 0;
unsigned servedBeforeRefusing = 0;
unsigned stillToRefuse = 0;
unsigned refusedCount = 0;

/// Takes one from \p counter when it is above 0 (~0u stays); false at 0.
QA_UNINSTRUMENTED bool takeOne(unsigned* counter) {
  unsigned left = __atomic_load_n(counter, __ATOMIC_RELAXED);
  while (left > 0)
    if (__atomic_compare_exchange_n(counter, &left, left == ~0u ? left : left - 1, true, __ATOMIC_RELAXED,
                                    __ATOMIC_RELAXED))
      return true;
  return false;
}

/// Whether this malloc of \p bytes is one to refuse; counts it.
QA_UNINSTRUMENTED bool refuses(size_t bytes) {
  if (!__atomic_load_n(&refusing, __ATOMIC_ACQUIRE) || bytes < __atomic_load_n(&smallestRefused, __ATOMIC_RELAXED) ||
      bytes > __atomic_load_n(&largestRefused, __ATOMIC_RELAXED))
    return false;
  if (takeOne(&servedBeforeRefusing) || !takeOne(&stillToRefuse))
    return false;
  __atomic_fetch_add(&refusedCount, 1u, __ATOMIC_RELAXED);
  return true;
}

} // namespace

extern "C" QA_UNINSTRUMENTED void* malloc(size_t bytes) noexcept {
  return refuses(bytes) ? nullptr : QA_SERVING_MALLOC(bytes);
}

#if defined(__SANITIZE_ADDRESS__)
// The leak checker lets the dynamic loader keep the blocks it allocates
// for the libraries it opens, telling them by their caller; through this
// malloc their caller is this program, so they are named here.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_map_object_deps\n"; }
#endif

namespace qa::test {

void failHostAllocations(size_t smallest, size_t largest, unsigned skip, unsigned count) {
  __atomic_store_n(&refusing, false, __ATOMIC_RELEASE);
  __atomic_store_n(&smallestRefused, smallest, __ATOMIC_RELAXED);
  __atomic_store_n(&largestRefused, largest, __ATOMIC_RELAXED);
  __atomic_store_n(&servedBeforeRefusing, skip, __ATOMIC_RELAXED);
  __atomic_store_n(&stillToRefuse, count, __ATOMIC_RELAXED);
  __atomic_store_n(&refusedCount, 0u, __ATOMIC_RELAXED);
  __atomic_store_n(&refusing, true, __ATOMIC_RELEASE);
}

void serveHostAllocations() { __atomic_store_n(&refusing, false, __ATOMIC_RELEASE); }

unsigned refusedHostAllocations() { return __atomic_load_n(&refusedCount, __ATOMIC_RELAXED); }

} // namespace qa::test
