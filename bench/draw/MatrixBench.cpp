//===- bench/draw/MatrixBench.cpp - Matrix calls through the dispatch table -===//
//
// The matrix entry points through the platform dispatch table of the driver
// loaded on the simulated device in a compatibility context, as legacy
// programs and display-list replay call them once per object: a multiply by
// a rotation (which keeps the values bounded however often it repeats), a
// rotation, and a push / pop pair that changes nothing.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;
constexpr int kLoaderApiCompat = 0;

template <typename Function> Function *entry(const char *Name) {
  return reinterpret_cast<Function *>(platform::glapiEntry(Name));
}

void MultMatrixf(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  const float C = std::cos(0.01f), S = std::sin(0.01f);
  const float Rotation[16] = {C, S, 0, 0, -S, C, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  auto *Mult = entry<void(const GLfloat *)>("glMultMatrixf");
  for (auto _ : State)
    Mult(Rotation);
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(MultMatrixf);

void Rotatef(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Rotate = entry<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRotatef");
  for (auto _ : State)
    Rotate(1.0f, 0.0f, 0.6f, 0.8f);
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(Rotatef);

void PushPopUnchanged(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Push = entry<void()>("glPushMatrix");
  auto *Pop = entry<void()>("glPopMatrix");
  for (auto _ : State) {
    Push();
    Pop();
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(PushPopUnchanged);

} // namespace
