//===- bench/draw/StateQueryBench.cpp - State queries through the table ----===//
//
// The single-value state queries through the platform dispatch table of the
// driver loaded on the simulated device, as the driver's own blits and
// clears make them around each operation: a stored value (the active
// texture unit), an implementation limit, a computed row (the sample
// count), the clear colour and the
// modelview matrix as floats, glGetError with nothing pending, and an
// indexed uniform binding point.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;
constexpr int kLoaderApiCompat = 0;

template <typename Function> Function *entry(const char *Name) {
  return reinterpret_cast<Function *>(platform::glapiEntry(Name));
}

template <typename Value> void queryRepeatedly(benchmark::State &State, const char *Getter, GLenum Pname) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Get = entry<void(GLenum, Value *)>(Getter);
  Value Out[16] = {};
  for (auto _ : State) {
    Get(Pname, Out);
    benchmark::DoNotOptimize(Out);
  }
  State.SetItemsProcessed(State.iterations());
}

void GetIntegervActiveTexture(benchmark::State &State) {
  queryRepeatedly<GLint>(State, "glGetIntegerv", GL_ACTIVE_TEXTURE);
}
BENCHMARK(GetIntegervActiveTexture);

void GetIntegervMaxTextureSize(benchmark::State &State) {
  queryRepeatedly<GLint>(State, "glGetIntegerv", GL_MAX_TEXTURE_SIZE);
}
BENCHMARK(GetIntegervMaxTextureSize);

// A computed row: no drawable update or framebuffer check is pending, so
// the answer is the window's sample count.
void GetIntegervSamples(benchmark::State &State) {
  queryRepeatedly<GLint>(State, "glGetIntegerv", GL_SAMPLES);
}
BENCHMARK(GetIntegervSamples);

void GetFloatvClearColor(benchmark::State &State) {
  queryRepeatedly<GLfloat>(State, "glGetFloatv", GL_COLOR_CLEAR_VALUE);
}
BENCHMARK(GetFloatvClearColor);

void GetFloatvModelviewMatrix(benchmark::State &State) {
  queryRepeatedly<GLfloat>(State, "glGetFloatv", 0x0BA6); // GL_MODELVIEW_MATRIX
}
BENCHMARK(GetFloatvModelviewMatrix);

void GetErrorNothingPending(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *GetError = entry<GLenum()>("glGetError");
  for (auto _ : State)
    benchmark::DoNotOptimize(GetError());
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(GetErrorNothingPending);

/// Walks the uniform points, as a pass saving its bindings does.
void GetIntegeriUniformBufferBinding(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Get = entry<void(GLenum, GLuint, GLint *)>("glGetIntegeri_v");
  GLint Out = 0;
  GLuint Index = 0;
  for (auto _ : State) {
    Get(GL_UNIFORM_BUFFER_BINDING, Index, &Out);
    benchmark::DoNotOptimize(Out);
    Index = (Index + 1) & 63u;
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(GetIntegeriUniformBufferBinding);

} // namespace
