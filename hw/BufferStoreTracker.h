//===- hw/BufferStoreTracker.h - Per-store trackers of buffer data --------===//
//
// Each buffer data store keeps one tracker of how its contents are used;
// the context's factory creates, frees and resets them, so that the buffer
// code never allocates trackers itself.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct BufferStoreTracker {
  uint64_t word0;
  uint32_t words[7];
  bool flag0;
  uint64_t word1;
  bool flag1;
};

/// One per context.
class BufferStoreTrackerFactory {
public:
  virtual ~BufferStoreTrackerFactory() = default;
  /// A tracker with every field 0 except the two flags, which are set;
  /// null when memory is short.
  virtual BufferStoreTracker* create();
  /// Frees \p tracker; null is ignored.
  virtual void destroy(BufferStoreTracker* tracker);
  /// Puts \p tracker back to the values create gives.
  virtual void reset(BufferStoreTracker& tracker);
};

} // namespace qa
