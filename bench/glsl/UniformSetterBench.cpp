//===- bench/glsl/UniformSetterBench.cpp - Uniform setters of a live program ===//
//
// glUniform4fv, glProgramUniform4f and glProgramUniform4fv through the
// platform dispatch table of the driver loaded on the simulated device, on
// the current (so live) program: a vec4 of the fragment stage alone, a
// vec4 both stages use, and a vec4 array of 16 elements; each with the
// value it already holds and with a new value on every call. The named
// forms include the name lookup.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;

using bench::entry;

constexpr const char *kVertex = "#version 330\nin vec4 p;\nuniform vec4 both;\n"
                                "void main() { gl_Position = p + both; }\n";
constexpr const char *kFragment = "#version 330\nuniform vec4 tint;\nuniform vec4 both;\nuniform vec4 arr[16];\n"
                                  "out vec4 c;\nvoid main() {\n  c = tint + both;\n"
                                  "  for (int i = 0; i < 16; ++i)\n    c += arr[i];\n}\n";

/// The loaded context with its current program, and the location of
/// \p Name in it; false (the benchmark skipped) when any is missing.
bool prepare(benchmark::State &State, BenchContext &Bench, GLuint &Program, const char *Name, GLint &Location) {
  return bench::prepareCurrentProgram(State, Bench, kVertex, kFragment, Name, Program, Location);
}

/// glUniform4fv on \p Name: the same value, or a new one on every call.
void Uniform4fv(benchmark::State &State, const char *Name, bool Changing) {
  BenchContext Bench;
  GLuint Program = 0;
  GLint Location = -1;
  if (!prepare(State, Bench, Program, Name, Location))
    return;
  auto *Set = entry<void(GLint, GLsizei, const GLfloat *)>("glUniform4fv");
  GLfloat Values[4] = {1, 2, 3, 4};
  for (auto _ : State) {
    if (Changing)
      Values[0] += 1.0f;
    Set(Location, 1, Values);
  }
  State.SetItemsProcessed(State.iterations());
}

/// glProgramUniform4f on \p Name of the current program.
void ProgramUniform4f(benchmark::State &State, const char *Name, bool Changing) {
  BenchContext Bench;
  GLuint Program = 0;
  GLint Location = -1;
  if (!prepare(State, Bench, Program, Name, Location))
    return;
  auto *Set = entry<void(GLuint, GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glProgramUniform4f");
  GLfloat First = 1.0f;
  for (auto _ : State) {
    if (Changing)
      First += 1.0f;
    Set(Program, Location, First, 2.0f, 3.0f, 4.0f);
  }
  State.SetItemsProcessed(State.iterations());
}

void Uniform4fvSingleStageChanged(benchmark::State &State) { Uniform4fv(State, "tint", true); }
void Uniform4fvSingleStageUnchanged(benchmark::State &State) { Uniform4fv(State, "tint", false); }
void Uniform4fvTwoStagesChanged(benchmark::State &State) { Uniform4fv(State, "both", true); }
void ProgramUniform4fSingleStageChanged(benchmark::State &State) { ProgramUniform4f(State, "tint", true); }
void ProgramUniform4fSingleStageUnchanged(benchmark::State &State) { ProgramUniform4f(State, "tint", false); }
void ProgramUniform4fTwoStagesChanged(benchmark::State &State) { ProgramUniform4f(State, "both", true); }
BENCHMARK(Uniform4fvSingleStageChanged);
BENCHMARK(Uniform4fvSingleStageUnchanged);
BENCHMARK(Uniform4fvTwoStagesChanged);
BENCHMARK(ProgramUniform4fSingleStageChanged);
BENCHMARK(ProgramUniform4fSingleStageUnchanged);
BENCHMARK(ProgramUniform4fTwoStagesChanged);

/// glProgramUniform4fv with count 16 on the whole array, every value new.
void ProgramUniform4fvArrayOf16Changed(benchmark::State &State) {
  BenchContext Bench;
  GLuint Program = 0;
  GLint Location = -1;
  if (!prepare(State, Bench, Program, "arr", Location))
    return;
  auto *Set = entry<void(GLuint, GLint, GLsizei, const GLfloat *)>("glProgramUniform4fv");
  std::vector<GLfloat> Values(64);
  for (size_t I = 0; I < Values.size(); ++I)
    Values[I] = GLfloat(I);
  for (auto _ : State) {
    for (GLfloat &Value : Values)
      Value += 1.0f;
    Set(Program, Location, 16, Values.data());
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(ProgramUniform4fvArrayOf16Changed);

} // namespace
