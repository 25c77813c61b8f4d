//===- bench/glsl/UniformMatrix4x3Bench.cpp - A non-square matrix setter ===//
//
// glUniformMatrix4x3fv through the platform dispatch table of the driver
// loaded on the simulated device, on a mat4x3 of the current program that
// only the fragment stage uses: untransposed and transposed, each with a
// new value on every call.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;

using bench::entry;

constexpr const char *kVertex = "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char *kFragment = "#version 330\nuniform mat4x3 m;\nout vec4 c;\n"
                                  "void main() { c = vec4(m * vec4(1.0), 1.0); }\n";

void UniformMatrix4x3fv(benchmark::State &State, GLboolean Transpose) {
  bench::LoadedBenchContext Bench;
  GLuint Program = 0;
  GLint Location = -1;
  if (!bench::prepareCurrentProgram(State, Bench, kVertex, kFragment, "m", Program, Location))
    return;
  auto *Set = entry<void(GLint, GLsizei, GLboolean, const GLfloat *)>("glUniformMatrix4x3fv");
  GLfloat Values[12];
  for (int I = 0; I < 12; ++I)
    Values[I] = GLfloat(I);
  for (auto _ : State) {
    Values[0] += 1.0f;
    Set(Location, 1, Transpose, Values);
  }
  State.SetItemsProcessed(State.iterations());
}

void UniformMatrix4x3fvSingleStageChanged(benchmark::State &State) { UniformMatrix4x3fv(State, GL_FALSE); }
void UniformMatrix4x3fvTransposedChanged(benchmark::State &State) { UniformMatrix4x3fv(State, GL_TRUE); }
BENCHMARK(UniformMatrix4x3fvSingleStageChanged);
BENCHMARK(UniformMatrix4x3fvTransposedChanged);

} // namespace
