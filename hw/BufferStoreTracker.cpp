//===- hw/BufferStoreTracker.cpp - Per-store trackers of buffer data ------===//
#include "hw/BufferStoreTracker.h"

#include <new>

namespace qa {

// Allocates, frees and resets trackers; create hands out only trackers that went through reset, so
// new and reused ones start alike.
BufferStoreTracker* BufferStoreTrackerFactory::create() {
  BufferStoreTracker* tracker = new (std::nothrow) BufferStoreTracker;
  if (tracker)
    reset(*tracker);
  return tracker;
}

void BufferStoreTrackerFactory::destroy(BufferStoreTracker* tracker) { delete tracker; }

void BufferStoreTrackerFactory::reset(BufferStoreTracker& tracker) {
  // Zeroes the flags too, so they are set after it.
  tracker = BufferStoreTracker{};
  tracker.flag0 = true;
  tracker.flag1 = true;
}

} // namespace qa
