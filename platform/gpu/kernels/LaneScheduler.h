//===- platform/gpu/kernels/LaneScheduler.h - Lanes that meet -------------===//
//
// The invocations of a compute group, and the four lanes of a pixel quad,
// must meet: at a group barrier, and where a derivative or an implicit
// level of detail needs the neighbours' values. Each lane runs on a stack
// of its own; a lane that reaches a meeting point gives way, and once every
// lane still running has arrived, all go on. Lanes always run in index
// order, so every run is the same. A lane that ends before it meets hands
// its stack to the next lane when that one has not started yet.
//
//===----------------------------------------------------------------------===//
#ifndef QA_PLATFORM_GPU_KERNELS_LANESCHEDULER_H
#define QA_PLATFORM_GPU_KERNELS_LANESCHEDULER_H

#include <cstdint>
#include <functional>
#include <memory>

namespace qa::gpu {

class LaneScheduler {
public:
  /// Runs \p body(lane) for lanes 0 .. count-1, on stacks of their own.
  /// False when the stacks cannot be made.
  static bool run(uint32_t count, const std::function<void(uint32_t)> &body);

  /// Called on a lane's stack: waits until every lane still running has
  /// called meet() too (or finished). Outside run() it returns at once.
  static void meet();

  /// The generation of the last completed meeting: the lanes of one
  /// meeting all see the same value after meet() returns.
  static uint64_t generation();
};

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_KERNELS_LANESCHEDULER_H
