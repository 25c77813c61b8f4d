//===- bench/queries/QueryBench.cpp - Query begin, end and poll -----------===//
//
// Through the platform dispatch table of the driver loaded on the
// simulated device, in a compatibility 4.4 context: a GL_SAMPLES_PASSED
// begin and end pair on an object that has its record already, and the
// availability poll of a query whose end went out in a submitted batch
// (the poll reads the record and submits nothing). The simulated GPU runs
// every batch at once, so a begin that waits for the previous result does
// not wait on a clock.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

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

void BeginEndSamplesPassed(benchmark::State &State) {
  bench::LoadedBenchContext Bench(false, 0, 4, 4, deviceRunningAtOnce());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Begin = entry<void(GLenum, GLuint)>("glBeginQuery");
  auto *End = entry<void(GLenum)>("glEndQuery");
  auto *GetError = entry<GLenum()>("glGetError");
  const GLuint Id = newQuery();
  Begin(GL_SAMPLES_PASSED, Id);
  End(GL_SAMPLES_PASSED);
  if (GetError() != GL_NO_ERROR) {
    State.SkipWithError("the query is refused");
    return;
  }
  for (auto _ : State) {
    Begin(GL_SAMPLES_PASSED, Id);
    End(GL_SAMPLES_PASSED);
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BeginEndSamplesPassed);

// The same pair over many warm objects in turn, as an application that
// reads its results frames later uses them: a begin waits only when its
// object's previous end is still in the batch being built, so one
// submission serves a whole round.
void BeginEndSamplesPassedInTurn(benchmark::State &State) {
  bench::LoadedBenchContext Bench(false, 0, 4, 4, deviceRunningAtOnce());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Begin = entry<void(GLenum, GLuint)>("glBeginQuery");
  auto *End = entry<void(GLenum)>("glEndQuery");
  auto *GetError = entry<GLenum()>("glGetError");
  constexpr GLsizei Objects = 1024;
  std::vector<GLuint> Ids(Objects);
  entry<void(GLsizei, GLuint *)>("glGenQueries")(Objects, Ids.data());
  for (GLuint Id : Ids) {
    Begin(GL_SAMPLES_PASSED, Id);
    End(GL_SAMPLES_PASSED);
  }
  if (GetError() != GL_NO_ERROR) {
    State.SkipWithError("the queries are refused");
    return;
  }
  const unsigned Before = sim::simulatedKernel().executionCount();
  size_t Next = 0;
  for (auto _ : State) {
    Begin(GL_SAMPLES_PASSED, Ids[Next]);
    End(GL_SAMPLES_PASSED);
    Next = (Next + 1) % Ids.size();
  }
  State.counters["submissions per pair"] =
      double(sim::simulatedKernel().executionCount() - Before) / double(State.iterations());
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BeginEndSamplesPassedInTurn);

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
