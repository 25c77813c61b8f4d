//===- platform/gpu/kernels/LaneScheduler.cpp - Lanes on stacks of their own =//
//
// Fibers on one thread, kept for the thread's life: a fiber starts on its
// own stack once, through a ucontext, and then runs lane after lane of run
// after run. Every switch after that, between the scheduler and a fiber,
// is a _setjmp/_longjmp pair, which leaves the signal mask alone and makes
// no system call: quads switch at every derivative, by the thousand per
// frame. Under AddressSanitizer every switch is announced, so that the
// sanitizer follows the stack in use.
//
//===----------------------------------------------------------------------===//

#include "platform/gpu/kernels/LaneScheduler.h"

#include <csetjmp>
#include <sys/mman.h>
#include <ucontext.h>

#include <memory>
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

struct Run;

/// A stack and the lane it runs now.
struct Fiber {
  ucontext_t context;
  jmp_buf resume;
  void *stack = nullptr;
  bool started = false;
  Run *run = nullptr;
  uint32_t lane = 0;
  /// The sanitizer's fake stack of the fiber while it is switched out.
  void *fakeStack = nullptr;
};

struct Lane {
  Fiber *fiber = nullptr;
  bool finished = false;
  bool waiting = false;
};

struct Run {
  const std::function<void(uint32_t)> *body = nullptr;
  std::vector<Lane> lanes;
  jmp_buf scheduler;
  ucontext_t schedulerContext;
  uint32_t current = 0;
  uint64_t generation = 0;
  void *schedulerFakeStack = nullptr;
};

thread_local Run *tRun = nullptr;
/// The stack the scheduler runs on (the thread's), for the sanitizer.
thread_local const void *tSchedulerBottom = nullptr;
thread_local size_t tSchedulerSize = 0;

/// Announces a switch to the stack [bottom, bottom + size); \p save keeps
/// the fake stack of the side being left.
void leaving(void **save, const void *bottom, size_t size) {
#ifdef QA_FIBER_ANNOTATIONS
  __sanitizer_start_switch_fiber(save, bottom, size);
#else
  (void)save;
  (void)bottom;
  (void)size;
#endif
}

void arrived(void *saved, const void **bottomOld = nullptr, size_t *sizeOld = nullptr) {
#ifdef QA_FIBER_ANNOTATIONS
  __sanitizer_finish_switch_fiber(saved, bottomOld, sizeOld);
#else
  (void)saved;
  (void)bottomOld;
  (void)sizeOld;
#endif
}

/// From fiber \p fiber back to its run's scheduler; returns when the
/// fiber is resumed (with the same lane, or a new one once it finished).
void yieldToScheduler(Fiber &fiber) {
  if (_setjmp(fiber.resume) == 0) {
    leaving(&fiber.fakeStack, tSchedulerBottom, tSchedulerSize);
    _longjmp(fiber.run->scheduler, 1);
  }
  arrived(fiber.fakeStack, &tSchedulerBottom, &tSchedulerSize);
}

void fiberEntry(unsigned high, unsigned low) {
  Fiber *fiber = reinterpret_cast<Fiber *>((uintptr_t(high) << 32) | uintptr_t(low));
  arrived(nullptr, &tSchedulerBottom, &tSchedulerSize);
  for (;;) {
    Run &run = *fiber->run;
    (*run.body)(fiber->lane);
    run.lanes[fiber->lane].finished = true;
    yieldToScheduler(*fiber);
  }
}

/// A fiber's context, starting fiberEntry on its stack. Kept apart:
/// nothing here lives across getcontext's return.
__attribute__((noinline)) void prepareFiber(Fiber *fiber) {
  getcontext(&fiber->context);
  fiber->context.uc_stack.ss_sp = fiber->stack;
  fiber->context.uc_stack.ss_size = kLaneStackBytes;
  fiber->context.uc_link = nullptr;
  makecontext(&fiber->context, reinterpret_cast<void (*)()>(&fiberEntry), 2,
              unsigned(reinterpret_cast<uintptr_t>(fiber) >> 32),
              unsigned(reinterpret_cast<uintptr_t>(fiber) & 0xFFFFFFFFu));
}

/// Fibers are kept for the next run.
struct FiberPool {
  std::vector<Fiber *> free;
  ~FiberPool() {
    for (Fiber *fiber : free) {
      munmap(fiber->stack, kLaneStackBytes);
      delete fiber;
    }
  }
  Fiber *take() {
    if (!free.empty()) {
      Fiber *fiber = free.back();
      free.pop_back();
      return fiber;
    }
    void *stack = mmap(nullptr, kLaneStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (stack == MAP_FAILED)
      return nullptr;
    auto *fiber = new Fiber();
    fiber->stack = stack;
    prepareFiber(fiber);
    return fiber;
  }
};
thread_local FiberPool tFibers;

bool takeFibers(Run &run, uint32_t count) {
  run.lanes.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    Fiber *fiber = tFibers.take();
    if (!fiber)
      return false;
    fiber->run = &run;
    fiber->lane = i;
    run.lanes[i].fiber = fiber;
  }
  return true;
}

void returnFibers(Run &run) {
  for (Lane &lane : run.lanes)
    if (lane.fiber)
      tFibers.free.push_back(lane.fiber);
}

/// Runs lane \p index until it meets or ends.
__attribute__((noinline)) void resume(Run &run, uint32_t index) {
  Fiber &fiber = *run.lanes[index].fiber;
  run.current = index;
  if (_setjmp(run.scheduler) == 0) {
    leaving(&run.schedulerFakeStack, fiber.stack, kLaneStackBytes);
    if (!fiber.started) {
      fiber.started = true;
      swapcontext(&run.schedulerContext, &fiber.context);
    }
    _longjmp(fiber.resume, 1);
  }
  arrived(run.schedulerFakeStack);
}

/// Resumes each lane that is neither finished nor waiting, in order,
/// until it meets or ends; when all unfinished lanes wait, releases them.
void schedule(Run &run) {
  for (;;) {
    bool anyRunning = false;
    for (uint32_t i = 0; i < run.lanes.size(); ++i) {
      const Lane &lane = run.lanes[i];
      if (lane.finished || lane.waiting)
        continue;
      resume(run, i);
      anyRunning = true;
    }
    bool anyWaiting = false;
    for (const Lane &lane : run.lanes)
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

/// Runs are kept for the thread's next ones (a run inside a run takes
/// another), so that a quad's run allocates nothing.
struct RunPool {
  std::vector<std::unique_ptr<Run>> free;
  std::unique_ptr<Run> take() {
    if (free.empty())
      return std::make_unique<Run>();
    std::unique_ptr<Run> run = std::move(free.back());
    free.pop_back();
    return run;
  }
};
thread_local RunPool tRuns;

} // namespace

bool LaneScheduler::run(uint32_t count, const std::function<void(uint32_t)> &body) {
  std::unique_ptr<Run> kept = tRuns.take();
  Run &run = *kept;
  run.body = &body;
  run.lanes.clear();
  run.current = 0;
  run.generation = 0;
  run.schedulerFakeStack = nullptr;
  Run *outer = tRun;
  const bool made = takeFibers(run, count);
  if (made) {
    tRun = &run;
    schedule(run);
    tRun = outer;
  }
  returnFibers(run);
  tRuns.free.push_back(std::move(kept));
  return made;
}

void LaneScheduler::meet() {
  Run *run = tRun;
  if (!run)
    return;
  Lane &lane = run->lanes[run->current];
  lane.waiting = true;
  yieldToScheduler(*lane.fiber);
}

uint64_t LaneScheduler::generation() { return tRun ? tRun->generation : 0; }

} // namespace qa::gpu
