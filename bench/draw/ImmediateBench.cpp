//===- bench/draw/ImmediateBench.cpp - Immediate-mode vertices --------------===//
//
// Immediate-mode calls through the platform dispatch table of the driver
// loaded on the simulated device in a compatibility context: a colour, a
// normal, a texture coordinate and a position per vertex inside one
// glBegin(GL_TRIANGLES), from floats and from integers to convert, and a
// whole glBegin, three glVertex3f, glEnd triangle while earlier primitives
// are pending. The store's flushes run
// as they fall due; the device runs none of the draws, so that the figures
// are the driver's.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;

using ImmediateBenchContext = bench::LoadedBenchContext;
constexpr int kImmediateLoaderApiCompat = 0;

void ImmediateVertexWithAttributes(benchmark::State &State) {
  ImmediateBenchContext Bench(false, kImmediateLoaderApiCompat, 4, 4, bench::deviceRunningNoDraws());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Begin = bench::entry<void(GLenum)>("glBegin");
  auto *End = bench::entry<void()>("glEnd");
  auto *Color = bench::entry<void(const GLfloat *)>("glColor4fv");
  auto *Normal = bench::entry<void(const GLfloat *)>("glNormal3fv");
  auto *TexCoord = bench::entry<void(GLenum, const GLfloat *)>("glMultiTexCoord2fv");
  auto *Vertex = bench::entry<void(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  const GLfloat Colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  const GLfloat Up[3] = {0.0f, 0.0f, 1.0f};
  const GLfloat St[2] = {0.5f, 0.5f};
  float X = 0.0f;
  Begin(GL_TRIANGLES);
  for (auto _ : State) {
    Color(Colour);
    Normal(Up);
    TexCoord(GL_TEXTURE0, St);
    Vertex(X, 1.0f, 0.0f);
    X += 1.0f;
  }
  End();
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(ImmediateVertexWithAttributes);

// The integer and by-value forms on consecutive vertices: each converts
// its arguments before the write. Items are the four calls of a vertex.
void ImmediateConvertedAttributeCalls(benchmark::State &State) {
  ImmediateBenchContext Bench(false, kImmediateLoaderApiCompat, 4, 4, bench::deviceRunningNoDraws());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Begin = bench::entry<void(GLenum)>("glBegin");
  auto *End = bench::entry<void()>("glEnd");
  auto *Color = bench::entry<void(GLubyte, GLubyte, GLubyte, GLubyte)>("glColor4ub");
  auto *Normal = bench::entry<void(GLbyte, GLbyte, GLbyte)>("glNormal3b");
  auto *TexCoord = bench::entry<void(GLenum, GLfloat, GLfloat)>("glMultiTexCoord2f");
  auto *Vertex = bench::entry<void(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  float X = 0.0f;
  Begin(GL_TRIANGLES);
  for (auto _ : State) {
    Color(255, 128, 64, 255);
    Normal(0, 0, 127);
    TexCoord(GL_TEXTURE0, 0.5f, 0.25f);
    Vertex(X, 1.0f, 0.0f);
    X += 1.0f;
  }
  End();
  State.SetItemsProcessed(State.iterations() * 4);
}
BENCHMARK(ImmediateConvertedAttributeCalls);

void ImmediateTriangleWhilePending(benchmark::State &State) {
  ImmediateBenchContext Bench(false, kImmediateLoaderApiCompat, 4, 4, bench::deviceRunningNoDraws());
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Begin = bench::entry<void(GLenum)>("glBegin");
  auto *End = bench::entry<void()>("glEnd");
  auto *Vertex = bench::entry<void(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  // The first pair checks the draw target and the program; the ones timed
  // find primitives pending.
  Begin(GL_TRIANGLES);
  End();
  for (auto _ : State) {
    Begin(GL_TRIANGLES);
    Vertex(0.0f, 0.0f, 0.0f);
    Vertex(1.0f, 0.0f, 0.0f);
    Vertex(0.0f, 1.0f, 0.0f);
    End();
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(ImmediateTriangleWhilePending);

} // namespace
