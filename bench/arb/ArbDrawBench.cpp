//===- bench/arb/ArbDrawBench.cpp - Draws with assembly programs ----------===//
//
// Through the platform dispatch table of the driver loaded on the
// simulated device, with an assembly vertex and fragment program enabled
// in a compatibility 4.4 context: glProgramEnvParameter4fARB with the
// value the parameter holds (which changes nothing), and a new vertex env
// value before each glDrawArrays, so that each draw runs the per-draw
// vertex update with one changed group and its push-constant upload. The
// unchanged draw runs once more with the program table shared with a
// second context, where each draw holds the table's lock: the difference
// is the lock's cost. The vertex update after a change is also timed
// apart from the rest of the draw and from the setter.
//
// The device runs none of the draws (a work limit of 0), so that the
// figures are the driver's.
//
//===----------------------------------------------------------------------===//

#include "bench/support/BatchBytes.h"
#include "bench/support/InstructionCounter.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

using namespace qa;

using bench::entry;

constexpr GLenum kArbBenchVertexArray = 0x8074;

constexpr const char* kArbBenchVertexProgram = "!!ARBvp1.0\n"
                                               "PARAM offset = program.env[0];\n"
                                               "ADD result.position, vertex.position, offset;\n"
                                               "MOV result.color, program.env[1];\n"
                                               "END\n";
constexpr const char* kArbBenchFragmentProgram = "!!ARBfp1.0\n"
                                                 "MUL result.color, fragment.color, program.env[0];\n"
                                                 "END\n";

/// Both programs loaded, bound and enabled, with a vertex array: false,
/// with the benchmark skipped, when a load records an error.
bool prepareArbPrograms(benchmark::State& state) {
  auto* load = entry<void(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB");
  auto* bind = entry<void(GLenum, GLuint)>("glBindProgramARB");
  auto* enable = entry<void(GLenum)>("glEnable");
  const struct {
    GLenum target;
    GLuint name;
    const char* text;
  } programs[] = {{GL_VERTEX_PROGRAM_ARB, 1, kArbBenchVertexProgram}, {GL_FRAGMENT_PROGRAM_ARB, 2, kArbBenchFragmentProgram}};
  for (const auto& p : programs) {
    bind(p.target, p.name);
    load(p.target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(p.text)), p.text);
    enable(p.target);
  }
  GLuint buffer = 0;
  entry<void(GLsizei, GLuint*)>("glGenBuffers")(1, &buffer);
  entry<void(GLenum, GLuint)>("glBindBuffer")(GL_ARRAY_BUFFER, buffer);
  const float vertices[12] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1};
  entry<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData")(GL_ARRAY_BUFFER, sizeof vertices, vertices,
                                                                        GL_STATIC_DRAW);
  entry<void(GLenum)>("glEnableClientState")(kArbBenchVertexArray);
  entry<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer")(4, GL_FLOAT, 0, nullptr);
  if (entry<GLenum()>("glGetError")() != GL_NO_ERROR) {
    state.SkipWithError("the programs did not load");
    return false;
  }
  return true;
}

void BM_UnchangedEnvParameter(benchmark::State& state) {
  bench::LoadedBenchContext context(false, 0, 4, 4, bench::deviceRunningNoDraws());
  if (!context.Context) {
    state.SkipWithError("no context");
    return;
  }
  auto* set = entry<void(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>("glProgramEnvParameter4fARB");
  set(GL_VERTEX_PROGRAM_ARB, 0, 0.25f, 0.5f, 0.75f, 1.0f);
  for (auto _ : state)
    set(GL_VERTEX_PROGRAM_ARB, 0, 0.25f, 0.5f, 0.75f, 1.0f);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnchangedEnvParameter);

/// \p changing: a new vertex env value before each draw; \p shared: the
/// context shares its programs with another one.
void ArbProgramDraw(benchmark::State& state, bool changing, bool shared) {
  bench::LoadedBenchContext context(shared, 0, 4, 4, bench::deviceRunningNoDraws());
  if (!context.Context) {
    state.SkipWithError("no context");
    return;
  }
  if (!prepareArbPrograms(state))
    return;
  auto* set = entry<void(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>("glProgramEnvParameter4fARB");
  auto* draw = entry<void(GLenum, GLint, GLsizei)>("glDrawArrays");
  GLfloat x = 0.0f;
  const auto step = [&] {
    if (changing) {
      x += 1.0f;
      set(GL_VERTEX_PROGRAM_ARB, 0, x, 0.0f, 0.0f, 0.0f);
    }
    draw(GL_TRIANGLES, 0, 3);
  };
  step();
  for (auto _ : state)
    step();
  state.SetItemsProcessed(state.iterations());
  state.counters["batch bytes per draw"] = bench::batchBytesPerDraw(step);
  bench::reportInstructions(state, "instructions per draw", step);
}
BENCHMARK_CAPTURE(ArbProgramDraw, EnvChangeThenDraw, true, false);

/// The per-draw vertex update after one env change on its own: each
/// iteration times 256 draws each after a new env value, 256 new env
/// values alone and 256 unchanged draws; what the change adds to a draw
/// beyond the setter's own work is the first minus the other two. The
/// unchanged draw runs the same update with nothing to refresh, so the
/// "ns per update" figure is the update's refresh and push-constant
/// upload; the benchmark's own time is that of the 768 calls.
void BM_VertexUpdateAfterEnvChange(benchmark::State& state) {
  bench::LoadedBenchContext context(false, 0, 4, 4, bench::deviceRunningNoDraws());
  if (!context.Context) {
    state.SkipWithError("no context");
    return;
  }
  if (!prepareArbPrograms(state))
    return;
  auto* set = entry<void(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>("glProgramEnvParameter4fARB");
  auto* draw = entry<void(GLenum, GLint, GLsizei)>("glDrawArrays");
  constexpr int kRound = 256;
  GLfloat x = 0.0f;
  // The thread's processor time, as the other figures take it: waits for
  // the simulated kernel are not the driver's.
  const auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  const auto timed = [&](auto&& body) {
    const double start = now();
    for (int i = 0; i < kRound; ++i)
      body();
    return now() - start;
  };
  draw(GL_TRIANGLES, 0, 3);
  double updates = 0.0;
  for (auto _ : state) {
    const double changedDraws = timed([&] {
      set(GL_VERTEX_PROGRAM_ARB, 0, x += 1.0f, 0.0f, 0.0f, 0.0f);
      draw(GL_TRIANGLES, 0, 3);
    });
    const double changesAlone = timed([&] { set(GL_VERTEX_PROGRAM_ARB, 0, x += 1.0f, 0.0f, 0.0f, 0.0f); });
    draw(GL_TRIANGLES, 0, 3);
    const double unchangedDraws = timed([&] { draw(GL_TRIANGLES, 0, 3); });
    updates += changedDraws - changesAlone - unchangedDraws;
  }
  state.counters["ns per update"] = benchmark::Counter(std::max(0.0, updates) * 1e9 / kRound,
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_VertexUpdateAfterEnvChange);
BENCHMARK_CAPTURE(ArbProgramDraw, UnchangedDraw, false, false);
BENCHMARK_CAPTURE(ArbProgramDraw, UnchangedDrawSharedTable, false, true);

} // namespace
