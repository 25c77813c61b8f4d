//===- bench/compute/ComputeDispatchBench.cpp - Compute dispatch -----------===//
//
// glDispatchCompute repeated with an unchanged compute program through the
// platform dispatch table of the driver loaded on the simulated device in
// an OpenGL ES 3.1 context: the entry point's checks, both pipeline
// switches, the kernel state and the walker of one direct dispatch. The
// batch bytes each dispatch adds are reported from the batches the kernel
// received.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;
using bench::entry;

constexpr int kLoaderApiGles3 = 4;

const char kComputeSource[] = "#version 310 es\n"
                              "layout(local_size_x = 64) in;\n"
                              "void main() {}\n";

/// A linked compute program of kComputeSource made current; false when it
/// does not link.
bool useComputeProgram() {
  GLuint Program = entry<GLuint()>("glCreateProgram")();
  entry<void(GLuint, GLuint)>("glAttachShader")(Program, bench::compiledShader(GL_COMPUTE_SHADER, kComputeSource));
  entry<void(GLuint)>("glLinkProgram")(Program);
  GLint Status = 0;
  entry<void(GLuint, GLenum, GLint *)>("glGetProgramiv")(Program, GL_LINK_STATUS, &Status);
  if (!Status)
    return false;
  entry<void(GLuint)>("glUseProgram")(Program);
  return true;
}

/// Bytes of the batch that \p Count dispatches make after a flush.
template <typename DispatchFunction> double batchBytes(DispatchFunction Dispatch, int Count) {
  auto *Flush = entry<void()>("glFlush");
  Flush();
  for (int I = 0; I < Count; ++I)
    Dispatch();
  Flush();
  sim::SubmittedBatch Batch;
  if (!sim::simulatedKernel().lastSubmittedBatch(Batch))
    return 0;
  return double(Batch.Dwords.size() * 4);
}

void DispatchComputeUnchanged(benchmark::State &State) {
  bench::LoadedBenchContext Bench(false, kLoaderApiGles3, 3, 1);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  if (!useComputeProgram()) {
    State.SkipWithError("no linked compute program");
    return;
  }
  auto *Dispatch = entry<void(GLuint, GLuint, GLuint)>("glDispatchCompute");
  auto *GetError = entry<GLenum()>("glGetError");
  Dispatch(4, 2, 1);
  if (GetError() != GL_NO_ERROR) {
    State.SkipWithError("the dispatch is refused");
    return;
  }
  for (auto _ : State)
    Dispatch(4, 2, 1);
  State.SetItemsProcessed(State.iterations());
  const auto One = [&] { Dispatch(4, 2, 1); };
  State.counters["batch bytes per dispatch"] = (batchBytes(One, 20) - batchBytes(One, 10)) / 10.0;
}
BENCHMARK(DispatchComputeUnchanged);

} // namespace
