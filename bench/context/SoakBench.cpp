//===- bench/context/SoakBench.cpp - A long-running program's memory -------===//
//
// What a program that runs for a long time costs in time and memory,
// through the platform dispatch table of the driver loaded on the simulated
// device in a compatibility 4.4 context: frames (a clear, a draw and a
// swap), and the churn of a context, a texture and a buffer made, used and
// dropped. After a warm-up, the heap bytes each round leaves behind are
// reported; a program in constant memory shows 0.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;
constexpr int kWarmUpRounds = 64;

template <typename Result = void, typename... Args> Result gl(const char *Name, Args... As) {
  return platform::glapiCall<Result>(Name, As...);
}

uint64_t liveHeapBytes() {
  const struct mallinfo2 Info = mallinfo2();
  return uint64_t(Info.uordblks) + uint64_t(Info.hblkhd);
}

void triangle() {
  gl("glBegin", GLenum(GL_TRIANGLES));
  gl("glTexCoord2f", 0.0f, 0.0f);
  gl("glVertex2f", -1.0f, -1.0f);
  gl("glTexCoord2f", 1.0f, 0.0f);
  gl("glVertex2f", 1.0f, -1.0f);
  gl("glTexCoord2f", 0.5f, 1.0f);
  gl("glVertex2f", 0.0f, 1.0f);
  gl("glEnd");
}

void frame(BenchContext &Bench) {
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  triangle();
  Bench.Window->swap(Bench.Context, Bench.Drawable);
}

bool contextChurn(BenchContext &Bench) {
  auto *Dri2 = Bench.Driver.driverRecord<DriDri2Extension>("DRI_DRI2");
  const uint32_t Pairs[] = {0, 4, 1, 4, 2, 0};
  unsigned Error = 0;
  DriContextHandle *Made = Dri2->createContextAttribs(Bench.Screen->handle(), 0, Bench.Screen->configs()[0],
                                                      nullptr, 3, Pairs, &Error, nullptr);
  if (!Made || Bench.Core->bindContext(Made, Bench.Drawable, Bench.Drawable) != 1)
    return false;
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  triangle();
  gl("glFinish");
  Bench.Core->unbindContext(Made);
  Bench.Core->destroyContext(Made);
  return Bench.Core->bindContext(Bench.Context, Bench.Drawable, Bench.Drawable) == 1;
}

void textureChurn() {
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  const uint32_t Texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(2), GLsizei(2), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels));
  gl("glEnable", GLenum(GL_TEXTURE_2D));
  triangle();
  gl("glDisable", GLenum(GL_TEXTURE_2D));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
  gl("glDeleteTextures", GLsizei(1), &Texture);
}

void bufferChurn() {
  GLuint Buffer = 0;
  gl("glGenBuffers", GLsizei(1), &Buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), Buffer);
  const float Positions[6] = {-1, -1, 1, -1, 0, 1};
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof Positions), static_cast<const void *>(Positions),
     GLenum(GL_STATIC_DRAW));
  gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void *>(nullptr));
  gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glDisableClientState", GLenum(GL_VERTEX_ARRAY));
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
  gl("glDeleteBuffers", GLsizei(1), &Buffer);
}

/// Runs Round through the warm-up, then times it and reports the heap
/// bytes each timed round left behind.
template <typename RoundFunction> void soak(benchmark::State &State, RoundFunction Round) {
  for (int I = 0; I < kWarmUpRounds; ++I)
    if (!Round()) {
      State.SkipWithError("a round failed");
      return;
    }
  const uint64_t Before = liveHeapBytes();
  for (auto _ : State)
    if (!Round()) {
      State.SkipWithError("a round failed");
      return;
    }
  const uint64_t After = liveHeapBytes();
  State.SetItemsProcessed(State.iterations());
  State.counters["heap bytes per round"] =
      State.iterations() ? double(int64_t(After - Before)) / double(State.iterations()) : 0.0;
}

void SoakFrames(benchmark::State &State) {
  BenchContext Bench;
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  soak(State, [&] {
    frame(Bench);
    return true;
  });
}
BENCHMARK(SoakFrames);

void SoakObjectChurn(benchmark::State &State) {
  BenchContext Bench;
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  soak(State, [&] {
    textureChurn();
    bufferChurn();
    return contextChurn(Bench);
  });
}
BENCHMARK(SoakObjectChurn);

} // namespace
