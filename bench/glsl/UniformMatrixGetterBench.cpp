//===- bench/glsl/UniformMatrixGetterBench.cpp - Matrix setter and getter ===//
//
// glUniformMatrix4fv on a mat4 of the current (so live) program that only
// the fragment stage uses, with the value it already holds and with a new
// value on every call, and glGetUniformfv of a vec4, through the platform
// dispatch table of the driver loaded on the simulated device.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;

using bench::entry;

constexpr const char *kVertex = "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char *kFragment = "#version 330\nuniform mat4 m;\nuniform vec4 tint;\nout vec4 c;\n"
                                  "void main() { c = m * tint; }\n";

/// The linked program made current, and the location of \p Name in it;
/// false (the benchmark skipped) when either is missing.
bool prepare(benchmark::State &State, BenchContext &Bench, GLuint &Program, const char *Name, GLint &Location) {
  return bench::prepareCurrentProgram(State, Bench, kVertex, kFragment, Name, Program, Location);
}

/// glUniformMatrix4fv on the mat4: the same matrix, or a new one each call.
void UniformMatrix4fv(benchmark::State &State, bool Changing) {
  BenchContext Bench;
  GLuint Program = 0;
  GLint Location = -1;
  if (!prepare(State, Bench, Program, "m", Location))
    return;
  auto *Set = entry<void(GLint, GLsizei, GLboolean, const GLfloat *)>("glUniformMatrix4fv");
  GLfloat Values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (auto _ : State) {
    if (Changing)
      Values[12] += 1.0f;
    Set(Location, 1, GL_FALSE, Values);
  }
  State.SetItemsProcessed(State.iterations());
}

void UniformMatrix4fvSingleStageUnchanged(benchmark::State &State) { UniformMatrix4fv(State, false); }
void UniformMatrix4fvSingleStageChanged(benchmark::State &State) { UniformMatrix4fv(State, true); }
BENCHMARK(UniformMatrix4fvSingleStageUnchanged);
BENCHMARK(UniformMatrix4fvSingleStageChanged);

void GetUniformfvVec4(benchmark::State &State) {
  BenchContext Bench;
  GLuint Program = 0;
  GLint Location = -1;
  if (!prepare(State, Bench, Program, "tint", Location))
    return;
  auto *Get = entry<void(GLuint, GLint, GLfloat *)>("glGetUniformfv");
  GLfloat Values[4] = {};
  for (auto _ : State) {
    Get(Program, Location, Values);
    benchmark::DoNotOptimize(Values);
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(GetUniformfvVec4);

} // namespace
