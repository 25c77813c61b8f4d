//===- platform/gpu/kernels/LaneScheduler.cpp - Lanes on stacks of their own =//
//
// Fibers on one thread, kept for the thread's life: a fiber starts on its
// own stack once and then runs lane after lane of run after run. A switch,
// between the scheduler and a fiber, saves the callee-saved registers on
// the stack being left, keeps its stack pointer and takes the other's: no
// signal mask, no system call and no cleanup-handler walk, since quads
// switch at every derivative, by the thousand per frame. Under
// AddressSanitizer and ThreadSanitizer every switch is announced, so that
// the sanitizer follows the stack in use.
//
//===----------------------------------------------------------------------===//

#include "platform/gpu/kernels/LaneScheduler.h"

#include <sys/mman.h>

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

#if defined(__SANITIZE_THREAD__)
#define QA_THREAD_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QA_THREAD_FIBERS 1
#endif
#endif

#ifdef QA_THREAD_FIBERS
extern "C" void *__tsan_get_current_fiber();
extern "C" void *__tsan_create_fiber(unsigned flags);
extern "C" void __tsan_destroy_fiber(void *fiber);
extern "C" void __tsan_switch_to_fiber(void *fiber, unsigned flags);
#endif

#if !defined(__x86_64__)
#error "the lane scheduler switches stacks on x86-64 only"
#endif

/// Saves the callee-saved registers on the current stack and the stack
/// pointer at \p save, then takes the stack at \p load and returns into
/// what saved it (or into a fresh fiber's start).
extern "C" void qaGpuSwitchLaneStack(void **save, void *load);
asm(".text\n"
    ".p2align 4\n"
    ".type qaGpuSwitchLaneStack, @function\n"
    "qaGpuSwitchLaneStack:\n"
    "  pushq %rbp\n"
    "  pushq %rbx\n"
    "  pushq %r12\n"
    "  pushq %r13\n"
    "  pushq %r14\n"
    "  pushq %r15\n"
    "  movq %rsp, (%rdi)\n"
    "  movq %rsi, %rsp\n"
    "  popq %r15\n"
    "  popq %r14\n"
    "  popq %r13\n"
    "  popq %r12\n"
    "  popq %rbx\n"
    "  popq %rbp\n"
    "  ret\n"
    ".size qaGpuSwitchLaneStack, .-qaGpuSwitchLaneStack\n");

namespace qa::gpu {

namespace {

// Kernels run the driver's IR with their variables in stack slots, plus
// the reference definitions (sampling among them) below them.
constexpr size_t kLaneStackBytes = 256 * 1024;

struct Run;

/// A stack and the lane it runs now.
struct Fiber {
  /// The stack pointer to switch to: where the fiber was left, or its
  /// fresh start.
  void *resume = nullptr;
  void *stack = nullptr;
  bool started = false;
  Run *run = nullptr;
  uint32_t lane = 0;
  /// The sanitizer's fake stack of the fiber while it is switched out.
  void *fakeStack = nullptr;
  /// The thread sanitizer's record of the fiber.
  void *threadFiber = nullptr;
};

struct Lane {
  /// The stack the lane runs on; null until it starts.
  Fiber *fiber = nullptr;
  bool finished = false;
  bool waiting = false;
};

struct Run {
  const std::function<void(uint32_t)> *body = nullptr;
  std::vector<Lane> lanes;
  /// The stacks taken for the run, one when a lane starts on a stack of
  /// its own (lanes that end without meeting share the first).
  std::vector<Fiber *> fibers;
  /// Where the scheduler was left for the running fiber.
  void *scheduler = nullptr;
  uint32_t current = 0;
  uint64_t generation = 0;
  void *schedulerFakeStack = nullptr;
  /// The thread sanitizer's record of the scheduler's side.
  void *schedulerThreadFiber = nullptr;
};

thread_local Run *tRun = nullptr;
/// The fiber a switch starts for the first time.
thread_local Fiber *tStarting = nullptr;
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

/// Tells the thread sanitizer that the thread now runs \p fiber's stack,
/// just before the switch.
void enteringThreadFiber(void *fiber) {
#ifdef QA_THREAD_FIBERS
  __tsan_switch_to_fiber(fiber, 0);
#else
  (void)fiber;
#endif
}

void *newThreadFiber() {
#ifdef QA_THREAD_FIBERS
  return __tsan_create_fiber(0);
#else
  return nullptr;
#endif
}

void deleteThreadFiber(void *fiber) {
#ifdef QA_THREAD_FIBERS
  __tsan_destroy_fiber(fiber);
#else
  (void)fiber;
#endif
}

void *currentThreadFiber() {
#ifdef QA_THREAD_FIBERS
  return __tsan_get_current_fiber();
#else
  return nullptr;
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
  leaving(&fiber.fakeStack, tSchedulerBottom, tSchedulerSize);
  enteringThreadFiber(fiber.run->schedulerThreadFiber);
  qaGpuSwitchLaneStack(&fiber.resume, fiber.run->scheduler);
  arrived(fiber.fakeStack, &tSchedulerBottom, &tSchedulerSize);
}

/// Where a fiber's first switch returns: it never returns itself.
[[noreturn]] void fiberEntry() {
  Fiber *fiber = tStarting;
  arrived(nullptr, &tSchedulerBottom, &tSchedulerSize);
  for (;;) {
    Run &run = *fiber->run;
    (*run.body)(fiber->lane);
    run.lanes[fiber->lane].finished = true;
    // The scheduler starts the next lane now when it has not started yet
    // (lanes start in index order): this stack runs it, sparing two
    // switches for every lane that ends without meeting.
    const uint32_t next = fiber->lane + 1;
    if (next < run.lanes.size() && !run.lanes[next].fiber) {
      run.lanes[next].fiber = fiber;
      fiber->lane = next;
      run.current = next;
      continue;
    }
    yieldToScheduler(*fiber);
  }
}

/// A fresh fiber's stack as a switch leaves one: six saved registers
/// (zero) and the return into fiberEntry, placed so that fiberEntry starts
/// with the stack aligned as a call leaves it.
void prepareFiber(Fiber *fiber) {
  const uintptr_t top = (reinterpret_cast<uintptr_t>(fiber->stack) + kLaneStackBytes) & ~uintptr_t(15);
  auto *frame = reinterpret_cast<void **>(top - 8 * sizeof(void *));
  for (unsigned i = 0; i < 6; ++i)
    frame[i] = nullptr;
  frame[6] = reinterpret_cast<void *>(&fiberEntry);
  frame[7] = nullptr;
  fiber->resume = frame;
}

/// Fibers are kept for the next run.
struct FiberPool {
  std::vector<Fiber *> free;
  ~FiberPool() {
    for (Fiber *fiber : free) {
      deleteThreadFiber(fiber->threadFiber);
      munmap(fiber->stack, kLaneStackBytes);
      delete fiber;
    }
  }
  Fiber *make() {
    void *stack = mmap(nullptr, kLaneStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (stack == MAP_FAILED)
      return nullptr;
    auto *fiber = new Fiber();
    fiber->stack = stack;
    fiber->threadFiber = newThreadFiber();
    prepareFiber(fiber);
    return fiber;
  }
};
thread_local FiberPool tFibers;

/// Makes sure \p count stacks are ready to be taken, so that no lane of
/// a run that starts is left without one; false when they cannot be made.
bool readyFibers(uint32_t count) {
  while (tFibers.free.size() < count) {
    Fiber *fiber = tFibers.make();
    if (!fiber)
      return false;
    tFibers.free.push_back(fiber);
  }
  return true;
}

/// A ready stack for \p run's next lane that starts on one of its own.
Fiber *takeFiber(Run &run) {
  Fiber *fiber = tFibers.free.back();
  tFibers.free.pop_back();
  fiber->run = &run;
  run.fibers.push_back(fiber);
  return fiber;
}

void returnFibers(Run &run) {
  for (Fiber *fiber : run.fibers)
    tFibers.free.push_back(fiber);
  run.fibers.clear();
}

/// Runs lane \p index until it meets or ends (and on through the lanes
/// after it that end on the same stack).
__attribute__((noinline)) void resume(Run &run, uint32_t index) {
  Lane &lane = run.lanes[index];
  if (!lane.fiber) {
    lane.fiber = takeFiber(run);
    lane.fiber->lane = index;
  }
  Fiber &fiber = *lane.fiber;
  run.current = index;
  if (!fiber.started) {
    fiber.started = true;
    tStarting = &fiber;
  }
  leaving(&run.schedulerFakeStack, fiber.stack, kLaneStackBytes);
  enteringThreadFiber(fiber.threadFiber);
  qaGpuSwitchLaneStack(&run.scheduler, fiber.resume);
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
  run.schedulerThreadFiber = currentThreadFiber();
  Run *outer = tRun;
  run.lanes.resize(count);
  run.fibers.clear();
  const bool made = readyFibers(count);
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
