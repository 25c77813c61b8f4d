//===- bench/draw/BitmapBench.cpp - glBitmap through the 3D pipeline ------===//
//
// glBitmap of a 32 x 32 bitmap with unchanged state through the platform
// dispatch table of the driver loaded in a compatibility context, on a
// device that runs no draws: each call is one stippled rectangle through
// the 3D pipeline after the draw validation.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qa;

constexpr int kBitmapLoaderApiCompat = 0;

void Bitmap32x32UnchangedState(benchmark::State &State) {
  bench::LoadedBenchContext Bench(false, kBitmapLoaderApiCompat, 4, 4, bench::deviceRunningNoDraws());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  std::vector<GLubyte> Bits(32 * 4);
  for (size_t I = 0; I < Bits.size(); ++I)
    Bits[I] = GLubyte(I * 37 + 11);
  auto *WindowPos = bench::entry<void(GLint, GLint)>("glWindowPos2i");
  auto *Bitmap = bench::entry<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte *)>("glBitmap");
  auto *Flush = bench::entry<void()>("glFlush");
  WindowPos(0, 0);
  Bitmap(32, 32, 0, 0, 0, 0, Bits.data());
  Flush();
  for (auto _ : State)
    Bitmap(32, 32, 0, 0, 0, 0, Bits.data());
  if (bench::entry<GLenum()>("glGetError")() != GL_NO_ERROR)
    State.SkipWithError("glBitmap recorded an error");
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(Bitmap32x32UnchangedState);

} // namespace
