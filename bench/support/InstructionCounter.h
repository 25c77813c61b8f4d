//===- bench/support/InstructionCounter.h - Instructions a step retires ---===//
//
// A hot path's time on a shared machine moves with its neighbours; the user
// instructions it retires do not. The counter reads the processor's
// retired-instruction count of this thread through the kernel's
// performance-event interface. Hosts that offer no such counter (many
// virtual machines, or a run under an instruction-level simulator) leave
// it closed, and benchmarks then report no instruction figure; count those
// with a simulator's own tools instead.
//
//===----------------------------------------------------------------------===//
#ifndef QA_BENCH_SUPPORT_INSTRUCTIONCOUNTER_H
#define QA_BENCH_SUPPORT_INSTRUCTIONCOUNTER_H

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace qa::bench {

/// The user-space instructions this thread retires while open.
class InstructionCounter {
public:
  InstructionCounter() {
    perf_event_attr Attr;
    std::memset(&Attr, 0, sizeof Attr);
    Attr.type = PERF_TYPE_HARDWARE;
    Attr.size = sizeof Attr;
    Attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    Attr.disabled = 1;
    Attr.exclude_kernel = 1;
    Attr.exclude_hv = 1;
    Fd = int(syscall(SYS_perf_event_open, &Attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (Fd >= 0)
      close(Fd);
  }
  InstructionCounter(const InstructionCounter &) = delete;
  InstructionCounter &operator=(const InstructionCounter &) = delete;

  bool available() const { return Fd >= 0; }

  /// The instructions \p Steps calls of \p Step retire, per call; 0 when the
  /// host has no counter.
  template <typename StepFunction> double perStep(StepFunction Step, int Steps) {
    if (Fd < 0 || Steps <= 0)
      return 0;
    ioctl(Fd, PERF_EVENT_IOC_RESET, 0);
    ioctl(Fd, PERF_EVENT_IOC_ENABLE, 0);
    for (int I = 0; I < Steps; ++I)
      Step();
    ioctl(Fd, PERF_EVENT_IOC_DISABLE, 0);
    uint64_t Count = 0;
    if (read(Fd, &Count, sizeof Count) != ssize_t(sizeof Count))
      return 0;
    return double(Count) / double(Steps);
  }

private:
  int Fd = -1;
};

/// Adds the counter \p Counter to \p State: what one call of \p Step
/// retires, averaged over \p Steps calls, when the host counts
/// instructions.
template <typename StepFunction>
void reportInstructions(benchmark::State &State, const char *Counter, StepFunction Step, int Steps = 1000) {
  InstructionCounter Instructions;
  if (Instructions.available())
    State.counters[Counter] = Instructions.perStep(Step, Steps);
}

} // namespace qa::bench

#endif // QA_BENCH_SUPPORT_INSTRUCTIONCOUNTER_H
