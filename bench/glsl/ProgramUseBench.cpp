//===- bench/glsl/ProgramUseBench.cpp - Switching the current program -----===//
//
// glUseProgram alternating between two linked vertex and fragment programs
// through the platform dispatch table of the driver loaded on the
// simulated device: every call makes the other program current.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;

using bench::entry;

constexpr const char *kVertex = "#version 330\nin vec4 p;\nuniform vec4 offset;\n"
                                "void main() { gl_Position = p + offset; }\n";
constexpr const char *kFragment = "#version 330\nuniform vec4 tint;\nout vec4 c;\nvoid main() { c = tint; }\n";

void UseProgramAlternatingTwoPrograms(benchmark::State &State) {
  bench::LoadedBenchContext Bench;
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  const GLuint Programs[2] = {bench::linkedProgram(kVertex, kFragment), bench::linkedProgram(kVertex, kFragment)};
  if (!Programs[0] || !Programs[1]) {
    State.SkipWithError("no linked program");
    return;
  }
  auto *Use = entry<void(GLuint)>("glUseProgram");
  // Both programs are registered in the context before the timing starts.
  Use(Programs[0]);
  Use(Programs[1]);
  uint32_t Next = 0;
  for (auto _ : State) {
    Use(Programs[Next]);
    Next ^= 1;
  }
  State.SetItemsProcessed(State.iterations());
  Use(0);
}
BENCHMARK(UseProgramAlternatingTwoPrograms);

} // namespace
