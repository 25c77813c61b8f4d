//===- platform/gpu/kernels/LaneScheduler.cpp - Lanes on stacks of their own =//
//
// ucontext fibers, switched on one thread. Under AddressSanitizer every
// switch is announced, so that the sanitizer follows the stack in use.
//
//===----------------------------------------------------------------------===//

#include "platform/gpu/kernels/LaneScheduler.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QA_FIBER_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QA_FIBER_ANNOTATIONS 1
#endif
#endif

#ifdef QA_FIBER_ANNOTATIONS
extern "C" void __sanitizer_start_switch_fiber(void **fakeStackSave, const void *bottom, size_t size);
extern "C" void __sanitizer_finish_switch_fiber(void *fakeStackSave, const void **bottomOld, size_t *sizeOld);
#endif

namespace qa::gpu {

namespace {

// Kernels run the driver's IR with their variables in stack slots, plus
// the reference definitions (sampling among them) below them.
constexpr size_t kLaneStackBytes = 256 * 1024;

struct Lane {
  ucontext_t context;
  void *stack = nullptr;
  bool finished = false;
  bool waiting = false;
};

struct Run {
  const std::function<void(uint32_t)> *body = nullptr;
  std::vector<Lane> lanes;
  ucontext_t scheduler;
  uint32_t current = 0;
  uint64_t generation = 0;
  const void *schedulerBottom = nullptr;
  size_t schedulerSize = 0;
};

thread_local Run *tRun = nullptr;

/// Stacks are kept for the next run: quads run by the thousand.
struct StackPool {
  std::vector<void *> free;
  ~StackPool() {
    for (void *stack : free)
      munmap(stack, kLaneStackBytes);
  }
  void *take() {
    if (!free.empty()) {
      void *stack = free.back();
      free.pop_back();
      return stack;
    }
    void *stack = mmap(nullptr, kLaneStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    return stack == MAP_FAILED ? nullptr : stack;
  }
};
thread_local StackPool tStacks;

void switchTo(ucontext_t &from, ucontext_t &to, const void *bottom, size_t size) {
#ifdef QA_FIBER_ANNOTATIONS
  void *fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, bottom, size);
  swapcontext(&from, &to);
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#else
  (void)bottom;
  (void)size;
  swapcontext(&from, &to);
#endif
}

/// Back to the scheduler from the current lane.
void yieldToScheduler(Run &run) {
  Lane &lane = run.lanes[run.current];
  switchTo(lane.context, run.scheduler, run.schedulerBottom, run.schedulerSize);
}

void laneEntry(unsigned high, unsigned low) {
  Run *run = reinterpret_cast<Run *>((uintptr_t(high) << 32) | uintptr_t(low));
#ifdef QA_FIBER_ANNOTATIONS
  __sanitizer_finish_switch_fiber(nullptr, &run->schedulerBottom, &run->schedulerSize);
#endif
  const uint32_t index = run->current;
  (*run->body)(index);
  run->lanes[index].finished = true;
  Lane &lane = run->lanes[index];
#ifdef QA_FIBER_ANNOTATIONS
  __sanitizer_start_switch_fiber(nullptr, run->schedulerBottom, run->schedulerSize);
#endif
  // A finished lane never resumes.
  swapcontext(&lane.context, &run->scheduler);
}

/// A lane's context, starting laneEntry on its stack. Kept apart: nothing
/// here lives across getcontext's return.
__attribute__((noinline)) void prepareLane(Lane &lane, Run *run) {
  getcontext(&lane.context);
  lane.context.uc_stack.ss_sp = lane.stack;
  lane.context.uc_stack.ss_size = kLaneStackBytes;
  lane.context.uc_link = nullptr;
  makecontext(&lane.context, reinterpret_cast<void (*)()>(&laneEntry), 2,
              unsigned(reinterpret_cast<uintptr_t>(run) >> 32),
              unsigned(reinterpret_cast<uintptr_t>(run) & 0xFFFFFFFFu));
}

bool makeLanes(Run &run, uint32_t count) {
  run.lanes.resize(count);
  for (Lane &lane : run.lanes) {
    lane.stack = tStacks.take();
    if (!lane.stack)
      return false;
    prepareLane(lane, &run);
  }
  return true;
}

void freeLanes(Run &run) {
  for (Lane &lane : run.lanes)
    if (lane.stack)
      tStacks.free.push_back(lane.stack);
}

/// Resumes each lane that is neither finished nor waiting, in order,
/// until it meets or ends; when all unfinished lanes wait, releases them.
void schedule(Run &run) {
  for (;;) {
    bool anyRunning = false;
    for (uint32_t i = 0; i < run.lanes.size(); ++i) {
      Lane &lane = run.lanes[i];
      if (lane.finished || lane.waiting)
        continue;
      run.current = i;
      switchTo(run.scheduler, lane.context, lane.stack, kLaneStackBytes);
      anyRunning = true;
    }
    bool anyWaiting = false;
    for (Lane &lane : run.lanes)
      anyWaiting |= lane.waiting && !lane.finished;
    if (!anyWaiting && !anyRunning)
      return;
    if (anyWaiting) {
      ++run.generation;
      for (Lane &lane : run.lanes)
        lane.waiting = false;
    }
  }
}

} // namespace

bool LaneScheduler::run(uint32_t count, const std::function<void(uint32_t)> &body) {
  Run run;
  run.body = &body;
  Run *outer = tRun;
  if (!makeLanes(run, count)) {
    freeLanes(run);
    return false;
  }
  tRun = &run;
  schedule(run);
  tRun = outer;
  freeLanes(run);
  return true;
}

void LaneScheduler::meet() {
  Run *run = tRun;
  if (!run)
    return;
  run->lanes[run->current].waiting = true;
  yieldToScheduler(*run);
}

uint64_t LaneScheduler::generation() { return tRun ? tRun->generation : 0; }

} // namespace qa::gpu
