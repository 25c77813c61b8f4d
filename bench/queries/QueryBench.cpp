//===- bench/queries/QueryBench.cpp - Query begin, end and poll -----------===//
//
// Through the platform dispatch table of the driver loaded on the
// simulated device, in a compatibility 4.4 context: a GL_SAMPLES_PASSED
// begin and end pair on a warm object (its previous result is available,
// so the begin does not wait), and the availability poll of a query whose
// end went out in a submitted batch (the poll reads the record and submits
// nothing). The simulated GPU's running of the batches is not timed: in
// the pair figures the pause around it costs what PauseEveryRound shows,
// and the rounds figures time each round with their own clock instead.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using namespace qa;
using bench::entry;

sim::SimulatedGpu deviceRunningAtOnce() {
  sim::SimulatedGpu Gpu = bench::deviceRunningNoDraws();
  Gpu.BatchRunNs = 0;
  return Gpu;
}

GLuint newQuery() {
  GLuint Id = 0;
  entry<void(GLsizei, GLuint *)>("glGenQueries")(1, &Id);
  return Id;
}

/// The driver's GL entry points a begin and end pair uses, and the
/// submission that sends the ends to the GPU.
struct QueryCalls {
  void (*Begin)(GLenum, GLuint) = entry<void(GLenum, GLuint)>("glBeginQuery");
  void (*End)(GLenum) = entry<void(GLenum)>("glEndQuery");
  void (*Flush)() = entry<void()>("glFlush");
  GLenum (*GetError)() = entry<GLenum()>("glGetError");

  void pair(GLuint Id) const {
    Begin(GL_SAMPLES_PASSED, Id);
    End(GL_SAMPLES_PASSED);
  }
};

/// Runs every submitted batch on the simulated GPU with the timer stopped:
/// on a real device the GPU does this work beside the CPU, so it is not the
/// driver's time. False when the GPU had already run some of them in the
/// timed region, as a wait of the driver's makes it do.
bool runGpuUntimed(benchmark::State &State, uint32_t &Completed) {
  State.PauseTiming();
  sim::SimulatedKernel &Kernel = sim::simulatedKernel();
  const bool Untouched = Kernel.completedSeqno() == Completed;
  Kernel.completeAllBatches();
  Completed = Kernel.completedSeqno();
  State.ResumeTiming();
  return Untouched;
}

/// Warm objects: each has a result that is already available when its next
/// begin comes, so that begin clears the record without waiting. The
/// simulated GPU runs batches only when told to, outside the timed region;
/// the driver's submissions stay inside it. A begin that had to wait runs
/// the GPU inside the timed region, and that fails the run.
/// \p Objects query objects, each ended once and its result available,
/// with the simulated GPU running batches only when told to; empty (the
/// benchmark skipped) when the context or the queries are refused.
std::vector<GLuint> warmObjects(benchmark::State &State, const bench::LoadedBenchContext &Bench,
                                const QueryCalls &Calls, GLsizei Objects) {
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return {};
  }
  std::vector<GLuint> Ids(static_cast<size_t>(Objects));
  entry<void(GLsizei, GLuint *)>("glGenQueries")(Objects, Ids.data());
  sim::SimulatedKernel &Kernel = sim::simulatedKernel();
  Kernel.setGpuProgress(sim::GpuProgress::OnWait);
  for (GLuint Id : Ids)
    Calls.pair(Id);
  Calls.Flush();
  Kernel.completeAllBatches();
  if (Calls.GetError() != GL_NO_ERROR) {
    State.SkipWithError("the queries are refused");
    return {};
  }
  return Ids;
}

void measureWarmPairs(benchmark::State &State, GLsizei Objects) {
  bench::LoadedBenchContext Bench(false, 0, 4, 4, deviceRunningAtOnce());
  const QueryCalls Calls;
  const std::vector<GLuint> Ids = warmObjects(State, Bench, Calls, Objects);
  if (Ids.empty())
    return;
  sim::SimulatedKernel &Kernel = sim::simulatedKernel();
  const unsigned Before = Kernel.executionCount();
  uint32_t Completed = Kernel.completedSeqno();
  bool Warm = true;
  size_t Next = 0;
  for (auto _ : State) {
    Calls.pair(Ids[Next]);
    if (++Next == Ids.size()) {
      Next = 0;
      Calls.Flush();
      Warm = runGpuUntimed(State, Completed) && Warm;
    }
  }
  if (!Warm || Kernel.completedSeqno() != Completed)
    State.SkipWithError("a begin waited for its object's previous result");
  State.counters["submissions per pair"] =
      double(Kernel.executionCount() - Before) / double(State.iterations());
  State.SetItemsProcessed(State.iterations());
}

// One object, its end submitted after every pair: the begin and end, the
// submission, and the benchmark's own pause and resume of the timer.
void BeginEndSamplesPassed(benchmark::State &State) { measureWarmPairs(State, 1); }
BENCHMARK(BeginEndSamplesPassed);

// Many objects in turn, as an application that reads its results frames
// later uses them: one submission serves a whole round. The round's size
// is the argument; each submission's cost grows with the objects its batch
// references.
void BeginEndSamplesPassedInTurn(benchmark::State &State) {
  measureWarmPairs(State, GLsizei(State.range(0)));
}
BENCHMARK(BeginEndSamplesPassedInTurn)->Arg(64)->Arg(1024);

// The same rounds, each iteration one round: its pairs and the submission
// that sends them, timed by a monotonic clock read before the first begin
// and after the flush. The simulated GPU runs the round's batch after the
// second read, so the benchmark's pause and resume fall outside every
// timed span. "ns a pair" is the figure to read beside the aim.
void BeginEndSamplesPassedRounds(benchmark::State &State) {
  bench::LoadedBenchContext Bench(false, 0, 4, 4, deviceRunningAtOnce());
  const QueryCalls Calls;
  const std::vector<GLuint> Ids = warmObjects(State, Bench, Calls, GLsizei(State.range(0)));
  if (Ids.empty())
    return;
  sim::SimulatedKernel &Kernel = sim::simulatedKernel();
  uint32_t Completed = Kernel.completedSeqno();
  bool Warm = true;
  double Seconds = 0;
  for (auto _ : State) {
    const auto Start = std::chrono::steady_clock::now();
    for (GLuint Id : Ids)
      Calls.pair(Id);
    Calls.Flush();
    const auto Stop = std::chrono::steady_clock::now();
    const double Round = std::chrono::duration<double>(Stop - Start).count();
    State.SetIterationTime(Round);
    Seconds += Round;
    Warm = Kernel.completedSeqno() == Completed && Warm;
    Kernel.completeAllBatches();
    Completed = Kernel.completedSeqno();
  }
  if (!Warm)
    State.SkipWithError("a begin waited for its object's previous result");
  const double Pairs = double(State.iterations()) * double(Ids.size());
  State.counters["ns a pair"] = Seconds * 1e9 / Pairs;
  State.SetItemsProcessed(int64_t(Pairs));
}
BENCHMARK(BeginEndSamplesPassedRounds)->Arg(64)->Arg(1024)->UseManualTime();

// The timer's own share in the rounds above: the same pause and resume
// after every round of Arg iterations, around no work. Reading the CPU
// clock is a system call, and half of each pause and resume falls inside
// the timed region.
void PauseEveryRound(benchmark::State &State) {
  const int64_t Round = State.range(0);
  int64_t Next = 0;
  for (auto _ : State) {
    benchmark::ClobberMemory();
    if (++Next == Round) {
      Next = 0;
      State.PauseTiming();
      State.ResumeTiming();
    }
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(PauseEveryRound)->Arg(64)->Arg(1024);

void PollSubmittedQuery(benchmark::State &State) {
  bench::LoadedBenchContext Bench(false, 0, 4, 4, deviceRunningAtOnce());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *GetObject = entry<void(GLuint, GLenum, GLuint *)>("glGetQueryObjectuiv");
  const GLuint Id = newQuery();
  entry<void(GLenum, GLuint)>("glBeginQuery")(GL_SAMPLES_PASSED, Id);
  entry<void(GLenum)>("glEndQuery")(GL_SAMPLES_PASSED);
  entry<void()>("glFinish")();
  const unsigned Before = sim::simulatedKernel().executionCount();
  GLuint Available = 0;
  for (auto _ : State) {
    GetObject(Id, GL_QUERY_RESULT_AVAILABLE, &Available);
    benchmark::DoNotOptimize(Available);
  }
  if (!Available)
    State.SkipWithError("the result never became available");
  State.counters["submissions"] = double(sim::simulatedKernel().executionCount() - Before);
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(PollSubmittedQuery);

} // namespace
