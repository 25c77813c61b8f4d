//===- bench/draw/DisplayListBench.cpp - Recording and replaying lists -----===//
//
// Display lists through the platform dispatch table of the driver loaded on
// the simulated device in a compatibility context: recording glVertex3f,
// glNormal3f and glColor4f, and the variants glColor4ub, glVertex3dv and
// glVertexAttrib4Nubv, through the save table (a new list every 2^16
// calls, so memory stays bounded), the attribute calls in compile-and-execute
// mode and outside any list, replaying a list of 10^6 glNormal3f nodes,
// beside the same 10^6 calls made directly (the callbacks' own work), and
// one glCallLists over 10 000 lists of one node each; capturing a
// 2048 x 2048 RGBA image under row length and skips, and a 10^6-vertex
// draw of two client arrays, each beside a memcpy of the same bytes.
//
// The recording benchmarks report the time of one call, and the page faults
// per call: nodes land in blocks the C library may take fresh from the
// kernel, whose first touch of each page then counts in the figure.
//
//===----------------------------------------------------------------------===//

#include "bench/support/InstructionCounter.h"
#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;
constexpr int kLoaderApiCompat = 0;
constexpr GLenum kBenchCompile = 0x1300, kBenchCompileAndExecute = 0x1301;

template <typename Function> Function *entry(const char *Name) {
  return reinterpret_cast<Function *>(platform::glapiEntry(Name));
}

/// The page faults this thread has taken so far.
long threadPageFaults() {
  rusage Usage;
  getrusage(RUSAGE_THREAD, &Usage);
  return Usage.ru_minflt + Usage.ru_majflt;
}

/// The counters of a benchmark that makes Calls GL calls per iteration: the
/// time of one call, and the page faults per call since FaultsBefore.
void reportPerCall(benchmark::State &State, int Calls, long FaultsBefore) {
  const double CallsMade = double(State.iterations()) * Calls;
  State.counters["time per call"] =
      benchmark::Counter(Calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (CallsMade > 0)
    State.counters["page faults per call"] = double(threadPageFaults() - FaultsBefore) / CallsMade;
  State.SetItemsProcessed(State.iterations() * Calls);
}

/// Three attribute calls an iteration into a list compiled in \p Mode,
/// the list ended and begun again every 2^16 iterations.
void attributeCallsIntoAList(benchmark::State &State, GLenum Mode) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *NewList = entry<void(GLuint, GLenum)>("glNewList");
  NewList(1, Mode);
  // The entries current while the list is compiled: the save table's, or
  // the compile-and-execute table's wrappers.
  auto *Vertex = entry<void(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  auto *Normal = entry<void(GLfloat, GLfloat, GLfloat)>("glNormal3f");
  auto *Color = entry<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  auto *EndList = entry<void()>("glEndList");
  uint32_t Calls = 0;
  const long Faults = threadPageFaults();
  for (auto _ : State) {
    Vertex(1.0f, 2.0f, 3.0f);
    Normal(0.0f, 0.0f, 1.0f);
    Color(1.0f, 0.5f, 0.25f, 1.0f);
    if (++Calls == 1u << 16) {
      EndList();
      NewList(1, Mode);
      Calls = 0;
    }
  }
  reportPerCall(State, 3, Faults);
  bench::reportInstructions(State, "instructions per 3 calls", [&] {
    Vertex(1.0f, 2.0f, 3.0f);
    Normal(0.0f, 0.0f, 1.0f);
    Color(1.0f, 0.5f, 0.25f, 1.0f);
  });
  EndList();
}

void RecordAttributeCalls(benchmark::State &State) { attributeCallsIntoAList(State, kBenchCompile); }
BENCHMARK(RecordAttributeCalls);

// The same attribute calls in GL_COMPILE_AND_EXECUTE mode: each runs the
// ordinary implementation, then the save entry.
void CompileAndExecuteAttributeCalls(benchmark::State &State) { attributeCallsIntoAList(State, kBenchCompileAndExecute); }
BENCHMARK(CompileAndExecuteAttributeCalls);

// The same calls executed outside any list, the baseline of the wrapper.
void DirectAttributeCalls(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  auto *Vertex = entry<void(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  auto *Normal = entry<void(GLfloat, GLfloat, GLfloat)>("glNormal3f");
  auto *Color = entry<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  const auto Step = [&] {
    Vertex(1.0f, 2.0f, 3.0f);
    Normal(0.0f, 0.0f, 1.0f);
    Color(1.0f, 0.5f, 0.25f, 1.0f);
  };
  const long Faults = threadPageFaults();
  for (auto _ : State)
    Step();
  reportPerCall(State, 3, Faults);
  bench::reportInstructions(State, "instructions per 3 calls", Step);
}
BENCHMARK(DirectAttributeCalls);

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
  const long Faults = threadPageFaults();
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
  reportPerCall(State, 3, Faults);
  bench::reportInstructions(State, "instructions per 3 calls", [&] {
    Color(255, 128, 0, 1);
    Vertex(Position);
    Attribute(1, Bytes);
  });
  EndList();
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
  bench::InstructionCounter Instructions;
  if (Instructions.available())
    State.counters["instructions per node"] = Instructions.perStep([&] { CallList(1); }, 3) / kNodes;
}
BENCHMARK(ReplayMillionNodes)->Unit(benchmark::kMillisecond);

// The work the replayed nodes do themselves: the same 10^6 glNormal3f
// calls through the execution table, outside any list.
void DirectMillionCalls(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  constexpr int kCalls = 1000000;
  auto *Normal = entry<void(GLfloat, GLfloat, GLfloat)>("glNormal3f");
  const auto Step = [&] {
    for (int i = 0; i < kCalls; ++i)
      Normal(0.0f, float(i & 1), 1.0f);
  };
  for (auto _ : State)
    Step();
  State.SetItemsProcessed(State.iterations() * kCalls);
  bench::InstructionCounter Instructions;
  if (Instructions.available())
    State.counters["instructions per call"] = Instructions.perStep(Step, 3) / kCalls;
}
BENCHMARK(DirectMillionCalls)->Unit(benchmark::kMillisecond);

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
  bench::InstructionCounter Instructions;
  if (Instructions.available())
    State.counters["instructions per list"] =
        Instructions.perStep([&] { CallLists(GLsizei(kLists), GL_UNSIGNED_INT, Names.data()); }, 3) / kLists;
}
BENCHMARK(CallListsOverTenThousandLists)->Unit(benchmark::kMicrosecond);

constexpr GLsizei kImageSide = 2048;
constexpr GLint kImageSkip = 16;
constexpr GLint kImageRowLength = kImageSide + 2 * kImageSkip;

void CaptureTexImage(benchmark::State &State) {
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  std::vector<uint8_t> Client(size_t(kImageRowLength) * (kImageSide + kImageSkip) * 4, 0x5A);
  auto *PixelStore = entry<void(GLenum, GLint)>("glPixelStorei");
  PixelStore(GL_UNPACK_ROW_LENGTH, kImageRowLength);
  PixelStore(GL_UNPACK_SKIP_PIXELS, kImageSkip);
  PixelStore(GL_UNPACK_SKIP_ROWS, kImageSkip);
  auto *NewList = entry<void(GLuint, GLenum)>("glNewList");
  // The save table's entries, current while a list is compiled.
  NewList(1, kBenchCompile);
  auto *TexImage = entry<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *)>(
      "glTexImage2D");
  auto *EndList = entry<void()>("glEndList");
  EndList();
  for (auto _ : State) {
    NewList(1, kBenchCompile);
    TexImage(GL_TEXTURE_2D, 0, GL_RGBA8, kImageSide, kImageSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, Client.data());
    EndList();
  }
  State.SetBytesProcessed(State.iterations() * int64_t(kImageSide) * kImageSide * 4);
}
BENCHMARK(CaptureTexImage)->Unit(benchmark::kMillisecond);

/// The same bytes as one block copy, the reference of the capture.
void CopyImageBytes(benchmark::State &State) {
  const size_t Bytes = size_t(kImageSide) * kImageSide * 4;
  std::vector<uint8_t> From(Bytes, 0x5A), To(Bytes);
  for (auto _ : State) {
    std::memcpy(To.data(), From.data(), Bytes);
    benchmark::DoNotOptimize(To.data());
  }
  State.SetBytesProcessed(State.iterations() * int64_t(Bytes));
}
BENCHMARK(CopyImageBytes)->Unit(benchmark::kMillisecond);

constexpr GLsizei kCapturedVertices = 1000000;
constexpr GLenum kBenchVertexArray = 0x8074;
constexpr GLenum kBenchColorArray = 0x8076;

void CaptureDrawArrays(benchmark::State &State) {
  setenv("OGL_userName", QA_SETTINGS_ACCESS_VALUE, 1);
  setenv("OGL_enableDlistDrawArraysSimple", "1", 1);
  BenchContext Bench(false, kLoaderApiCompat, 4, 4);
  unsetenv("OGL_enableDlistDrawArraysSimple");
  unsetenv("OGL_userName");
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  std::vector<float> Positions(size_t(kCapturedVertices) * 3, 0.5f), Colours(size_t(kCapturedVertices) * 4, 0.25f);
  entry<void(GLenum)>("glEnableClientState")(kBenchVertexArray);
  entry<void(GLint, GLenum, GLsizei, const void *)>("glVertexPointer")(3, GL_FLOAT, 0, Positions.data());
  entry<void(GLenum)>("glEnableClientState")(kBenchColorArray);
  entry<void(GLint, GLenum, GLsizei, const void *)>("glColorPointer")(4, GL_FLOAT, 0, Colours.data());
  auto *NewList = entry<void(GLuint, GLenum)>("glNewList");
  NewList(1, kBenchCompile);
  auto *DrawArrays = entry<void(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto *EndList = entry<void()>("glEndList");
  EndList();
  const bool CallOnly = State.range(0) != 0;
  for (auto _ : State) {
    if (CallOnly)
      State.PauseTiming();
    NewList(1, kBenchCompile);
    if (CallOnly)
      State.ResumeTiming();
    DrawArrays(GL_POINTS, 0, kCapturedVertices);
    if (CallOnly)
      State.PauseTiming();
    EndList();
    if (CallOnly)
      State.ResumeTiming();
  }
  State.SetBytesProcessed(State.iterations() * int64_t(kCapturedVertices) * 28);
}
// 0: the whole compile, glEndList's move into the vertex store included;
// 1: the glDrawArrays call alone, which copies the arrays into the list.
BENCHMARK(CaptureDrawArrays)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void CopyVertexBytes(benchmark::State &State) {
  const size_t Bytes = size_t(kCapturedVertices) * 28;
  std::vector<uint8_t> From(Bytes, 0x5A), To(Bytes);
  for (auto _ : State) {
    std::memcpy(To.data(), From.data(), Bytes);
    benchmark::DoNotOptimize(To.data());
  }
  State.SetBytesProcessed(State.iterations() * int64_t(Bytes));
}
BENCHMARK(CopyVertexBytes)->Unit(benchmark::kMillisecond);

} // namespace
