//===- bench/draw/DrawBench.cpp - Draws with unchanged state ----------------===//
//
// glDrawArrays and glDrawElements repeated with unchanged state through the
// platform dispatch table of the driver loaded on the simulated device, in
// an OpenGL ES 3.1 context and in a compatibility context (the desktop
// table's own forms): the per-draw cost of the entry point, the draw
// validation finding nothing dirty and the primitive command. The batch
// bytes each draw adds are reported from the batches the kernel received,
// and the instructions a draw retires where the host counts them. The
// device runs none of the draws, so that the figures are the driver's.
//
//===----------------------------------------------------------------------===//

#include "bench/support/BatchBytes.h"
#include "bench/support/InstructionCounter.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;
using bench::batchBytesPerDraw;
using bench::deviceRunningNoDraws;
using bench::entry;
constexpr int kLoaderApiGles3 = 4;
constexpr int kLoaderApiCompat = 0;

void drawArraysUnchanged(benchmark::State &State, int Api, uint32_t Major, uint32_t Minor) {
  BenchContext Bench(false, Api, Major, Minor, deviceRunningNoDraws());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Draw = entry<void(GLenum, GLint, GLsizei)>("glDrawArrays");
  Draw(GL_TRIANGLES, 0, 3);
  for (auto _ : State)
    Draw(GL_TRIANGLES, 0, 3);
  State.SetItemsProcessed(State.iterations());
  const auto Step = [&] { Draw(GL_TRIANGLES, 0, 3); };
  State.counters["batch bytes per draw"] = batchBytesPerDraw(Step);
  bench::reportInstructions(State, "instructions per draw", Step);
}
void DrawArraysUnchanged(benchmark::State &State) { drawArraysUnchanged(State, kLoaderApiGles3, 3, 1); }
BENCHMARK(DrawArraysUnchanged);

void DesktopDrawArraysUnchanged(benchmark::State &State) { drawArraysUnchanged(State, kLoaderApiCompat, 4, 4); }
BENCHMARK(DesktopDrawArraysUnchanged);

void drawElementsBufferIndices(benchmark::State &State, int Api, uint32_t Major, uint32_t Minor) {
  BenchContext Bench(false, Api, Major, Minor, deviceRunningNoDraws());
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
  const auto Step = [&] { Draw(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr); };
  State.counters["batch bytes per draw"] = batchBytesPerDraw(Step);
  bench::reportInstructions(State, "instructions per draw", Step);
}
void DrawElementsBufferIndices(benchmark::State &State) { drawElementsBufferIndices(State, kLoaderApiGles3, 3, 1); }
BENCHMARK(DrawElementsBufferIndices);

void DesktopDrawElementsBufferIndices(benchmark::State &State) {
  drawElementsBufferIndices(State, kLoaderApiCompat, 4, 4);
}
BENCHMARK(DesktopDrawElementsBufferIndices);

void DrawElementsClientIndices1000(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiGles3, 3, 1, deviceRunningNoDraws());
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
