//===- bench/draw/DisplayListBench.cpp - Recording and replaying lists -----===//
//
// Display lists through the platform dispatch table of the driver loaded on
// the simulated device in a compatibility context: recording glVertex3f,
// glNormal3f and glColor4f, and the variants glColor4ub, glVertex3dv and
// glVertexAttrib4Nubv, through the save table (a new list every 2^16
// calls, so memory stays bounded), replaying a list of 10^6 glNormal3f nodes,
// and one glCallLists over 10 000 lists of one node each.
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
constexpr int kLoaderApiCompat = 0;
constexpr GLenum kBenchCompile = 0x1300;

template <typename Function> Function *entry(const char *Name) {
  return reinterpret_cast<Function *>(platform::glapiEntry(Name));
}

void RecordAttributeCalls(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *NewList = entry<void(GLuint, GLenum)>("glNewList");
  NewList(1, kBenchCompile);
  // The entries of the save table, current while the list is compiled.
  auto *Vertex = entry<void(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  auto *Normal = entry<void(GLfloat, GLfloat, GLfloat)>("glNormal3f");
  auto *Color = entry<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  auto *EndList = entry<void()>("glEndList");
  uint32_t Calls = 0;
  for (auto _ : State) {
    Vertex(1.0f, 2.0f, 3.0f);
    Normal(0.0f, 0.0f, 1.0f);
    Color(1.0f, 0.5f, 0.25f, 1.0f);
    if (++Calls == 1u << 16) {
      EndList();
      NewList(1, kBenchCompile);
      Calls = 0;
    }
  }
  EndList();
  State.SetItemsProcessed(State.iterations() * 3);
}
BENCHMARK(RecordAttributeCalls);

// Variant forms convert and record their canonical command.
void RecordVariantCalls(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *NewList = entry<void(GLuint, GLenum)>("glNewList");
  NewList(1, kBenchCompile);
  auto *Color = entry<void(GLubyte, GLubyte, GLubyte, GLubyte)>("glColor4ub");
  auto *Vertex = entry<void(const GLdouble *)>("glVertex3dv");
  auto *Attribute = entry<void(GLuint, const GLubyte *)>("glVertexAttrib4Nubv");
  auto *EndList = entry<void()>("glEndList");
  const GLdouble Position[3] = {1.0, 2.0, 3.0};
  const GLubyte Bytes[4] = {255, 128, 0, 1};
  uint32_t Calls = 0;
  for (auto _ : State) {
    Color(255, 128, 0, 1);
    Vertex(Position);
    Attribute(1, Bytes);
    if (++Calls == 1u << 16) {
      EndList();
      NewList(1, kBenchCompile);
      Calls = 0;
    }
  }
  EndList();
  State.SetItemsProcessed(State.iterations() * 3);
}
BENCHMARK(RecordVariantCalls);

void ReplayMillionNodes(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  constexpr int kNodes = 1000000;
  entry<void(GLuint, GLenum)>("glNewList")(1, kBenchCompile);
  auto *Normal = entry<void(GLfloat, GLfloat, GLfloat)>("glNormal3f");
  for (int i = 0; i < kNodes; ++i)
    Normal(0.0f, float(i & 1), 1.0f);
  entry<void()>("glEndList")();
  auto *CallList = entry<void(GLuint)>("glCallList");
  for (auto _ : State)
    CallList(1);
  State.SetItemsProcessed(State.iterations() * kNodes);
}
BENCHMARK(ReplayMillionNodes)->Unit(benchmark::kMillisecond);

void CallListsOverTenThousandLists(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  constexpr GLuint kLists = 10000;
  auto *NewList = entry<void(GLuint, GLenum)>("glNewList");
  for (GLuint name = 1; name <= kLists; ++name) {
    NewList(name, kBenchCompile);
    entry<void(GLfloat, GLfloat, GLfloat)>("glNormal3f")(0.0f, 0.0f, 1.0f);
    entry<void()>("glEndList")();
  }
  std::vector<GLuint> Names(kLists);
  for (GLuint i = 0; i < kLists; ++i)
    Names[i] = i + 1;
  auto *CallLists = entry<void(GLsizei, GLenum, const void *)>("glCallLists");
  for (auto _ : State)
    CallLists(GLsizei(kLists), GL_UNSIGNED_INT, Names.data());
  State.SetItemsProcessed(State.iterations() * kLists);
}
BENCHMARK(CallListsOverTenThousandLists)->Unit(benchmark::kMicrosecond);

} // namespace
