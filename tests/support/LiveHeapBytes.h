//===- tests/support/LiveHeapBytes.h - Bytes the process holds on the heap ===//
//
// The bytes of every live heap allocation of the process, as the allocator
// counts them: the sanitizers' allocator when the program runs under one,
// the C library's otherwise. Equal counts at the same point of two rounds of
// the same work say the work keeps nothing.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_LIVEHEAPBYTES_H
#define QA_TESTS_SUPPORT_LIVEHEAPBYTES_H

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' allocator statistics (the compiler ships no
// header for them).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace qa::test {

inline uint64_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return uint64_t(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return uint64_t(info.uordblks) + uint64_t(info.hblkhd);
#endif
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_LIVEHEAPBYTES_H
