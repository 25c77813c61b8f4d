//===- bench/draw/BitmapBench.cpp - glBitmap through the 3D pipeline ------===//
//
// glBitmap of a 32 x 32 bitmap with unchanged state through the platform
// dispatch table of the driver loaded in a compatibility context, on a
// device that runs no draws: each call is one stippled rectangle through
// the 3D pipeline after the draw validation, under the generated fragment
// program and under a linked GLSL program that reads the raster colour.
// Besides the time, the batch bytes one tile adds.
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
/// Tiles drawn between two flushes to measure the bytes of one.
constexpr uint32_t kBitmapBytesSample = 8;

/// The batch bytes of one 32 x 32 glBitmap: kBitmapBytesSample calls
/// flushed as one batch.
double batchBytesPerBitmap(void (*Bitmap)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte *),
                           void (*Flush)(), const GLubyte *Bits) {
  Flush();
  const size_t Before = sim::simulatedKernel().submittedBatches().size();
  for (uint32_t I = 0; I < kBitmapBytesSample; ++I)
    Bitmap(32, 32, 0, 0, 0, 0, Bits);
  Flush();
  const std::vector<sim::SubmittedBatch> Batches = sim::simulatedKernel().submittedBatches();
  size_t Dwords = 0;
  for (size_t B = Before; B < Batches.size(); ++B)
    Dwords += Batches[B].Dwords.size();
  return double(Dwords) * 4.0 / kBitmapBytesSample;
}

void runBitmap32x32(benchmark::State &State, bool Glsl) {
  bench::LoadedBenchContext Bench(false, kBitmapLoaderApiCompat, 4, 4, bench::deviceRunningNoDraws());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  if (Glsl) {
    const GLuint Program = bench::linkedProgram(
        "#version 120\nvoid main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color; }\n",
        "#version 120\nvoid main() { gl_FragColor = gl_Color.bgra; }\n");
    if (!Program) {
      State.SkipWithError("no linked program");
      return;
    }
    bench::entry<void(GLuint)>("glUseProgram")(Program);
  }
  std::vector<GLubyte> Bits(32 * 4);
  for (size_t I = 0; I < Bits.size(); ++I)
    Bits[I] = GLubyte(I * 37 + 11);
  auto *WindowPos = bench::entry<void(GLint, GLint)>("glWindowPos2i");
  auto *Bitmap = bench::entry<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte *)>("glBitmap");
  auto *Flush = bench::entry<void()>("glFlush");
  WindowPos(0, 0);
  Bitmap(32, 32, 0, 0, 0, 0, Bits.data());
  const double BytesPerTile = batchBytesPerBitmap(Bitmap, Flush, Bits.data());
  for (auto _ : State)
    Bitmap(32, 32, 0, 0, 0, 0, Bits.data());
  if (bench::entry<GLenum()>("glGetError")() != GL_NO_ERROR)
    State.SkipWithError("glBitmap recorded an error");
  State.SetItemsProcessed(State.iterations());
  State.counters["batch_bytes_per_tile"] = BytesPerTile;
}

void Bitmap32x32UnchangedState(benchmark::State &State) { runBitmap32x32(State, false); }
BENCHMARK(Bitmap32x32UnchangedState);

void Bitmap32x32UnderAGlslProgram(benchmark::State &State) { runBitmap32x32(State, true); }
BENCHMARK(Bitmap32x32UnderAGlslProgram);

} // namespace
