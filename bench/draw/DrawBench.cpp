//===- bench/draw/DrawBench.cpp - Draws with unchanged state ----------------===//
//
// glDrawArrays and glDrawElements repeated with unchanged state through the
// platform dispatch table of the driver loaded on the simulated device in
// an OpenGL ES 3.1 context: the per-draw cost of the entry point, the draw
// validation finding nothing dirty and the primitive command. The batch
// bytes each draw adds are reported from the batches the kernel received.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;
constexpr int kLoaderApiGles3 = 4;

template <typename Function> Function *entry(const char *Name) {
  return reinterpret_cast<Function *>(platform::glapiEntry(Name));
}

/// Bytes of the batch that \p Draws calls of \p Draw make after a flush.
template <typename DrawFunction> double batchBytes(DrawFunction Draw, int Draws) {
  auto *Flush = entry<void()>("glFlush");
  Flush();
  for (int I = 0; I < Draws; ++I)
    Draw();
  Flush();
  sim::SubmittedBatch Batch;
  if (!sim::simulatedKernel().lastSubmittedBatch(Batch))
    return 0;
  return double(Batch.Dwords.size() * 4);
}

/// What one more draw adds to a batch: the batch of 200 draws less the one
/// of 100, so that the state every batch starts with is not counted.
template <typename DrawFunction> double batchBytesPerDraw(DrawFunction Draw) {
  return (batchBytes(Draw, 200) - batchBytes(Draw, 100)) / 100.0;
}

void DrawArraysUnchanged(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiGles3, 3, 1);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Draw = entry<void(GLenum, GLint, GLsizei)>("glDrawArrays");
  Draw(GL_TRIANGLES, 0, 3);
  for (auto _ : State)
    Draw(GL_TRIANGLES, 0, 3);
  State.SetItemsProcessed(State.iterations());
  State.counters["batch bytes per draw"] = batchBytesPerDraw([&] { Draw(GL_TRIANGLES, 0, 3); });
}
BENCHMARK(DrawArraysUnchanged);

void DrawElementsBufferIndices(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiGles3, 3, 1);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  GLuint Buffer = 0;
  entry<void(GLsizei, GLuint *)>("glGenBuffers")(1, &Buffer);
  entry<void(GLenum, GLuint)>("glBindBuffer")(GL_ELEMENT_ARRAY_BUFFER, Buffer);
  const GLushort Indices[6] = {0, 1, 2, 2, 1, 3};
  entry<void(GLenum, GLsizeiptr, const void *, GLenum)>("glBufferData")(GL_ELEMENT_ARRAY_BUFFER, sizeof(Indices),
                                                                         Indices, GL_STATIC_DRAW);
  auto *Draw = entry<void(GLenum, GLsizei, GLenum, const void *)>("glDrawElements");
  Draw(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  for (auto _ : State)
    Draw(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  State.SetItemsProcessed(State.iterations());
  State.counters["batch bytes per draw"] = batchBytesPerDraw([&] { Draw(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr); });
}
BENCHMARK(DrawElementsBufferIndices);

void DrawElementsClientIndices1000(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiGles3, 3, 1);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  std::vector<GLushort> Indices(1000);
  for (size_t I = 0; I < Indices.size(); ++I)
    Indices[I] = GLushort(I % 300);
  auto *Draw = entry<void(GLenum, GLsizei, GLenum, const void *)>("glDrawElements");
  for (auto _ : State)
    Draw(GL_TRIANGLES, GLsizei(Indices.size()), GL_UNSIGNED_SHORT, Indices.data());
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(DrawElementsClientIndices1000);

} // namespace
