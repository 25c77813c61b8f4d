// Refusals of the process's malloc, for the test programs that link
// HostAllocationFaults.cpp: that source defines malloc itself, so the
// loaded driver's client-memory allocations (level copies, staging blocks)
// come through it and can be made to fail. Off until a test arms it.
#pragma once

#include <cstddef>

namespace qa::test {

/// From now on, mallocs of \p smallest to \p largest bytes (both included)
/// return null: the first \p skip of them are served, then \p count fail.
/// Other sizes are served as usual.
void failHostAllocations(size_t smallest, size_t largest, unsigned skip = 0, unsigned count = ~0u);

/// Every malloc is served again.
void serveHostAllocations();

/// How many mallocs were refused since the last failHostAllocations.
unsigned refusedHostAllocations();

/// Refuses as failHostAllocations says while it lives.
class HostAllocationRefusal {
public:
  HostAllocationRefusal(size_t smallest, size_t largest, unsigned skip = 0, unsigned count = ~0u) {
    failHostAllocations(smallest, largest, skip, count);
  }
  ~HostAllocationRefusal() { serveHostAllocations(); }
  HostAllocationRefusal(const HostAllocationRefusal&) = delete;
  HostAllocationRefusal& operator=(const HostAllocationRefusal&) = delete;
};

} // namespace qa::test
