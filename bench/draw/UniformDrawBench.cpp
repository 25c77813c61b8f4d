//===- bench/draw/UniformDrawBench.cpp - A uniform change before each draw ===//
//
// glUniform4f before each glDrawArrays, and glDrawArrays with nothing
// changed, through the platform dispatch table of the driver loaded on the
// simulated device, with a linked program current, in each kind of API: an
// OpenGL ES 3.1, a core 4.4 and a compatibility 4.4 context. The batch
// bytes each draw adds are reported from the batches the kernel received,
// and the instructions a draw retires where the host counts them.
//
// The simulated GPU would run each draw's vertices and pixels on the
// benchmark's own thread as the batch is submitted, which a GPU does beside
// the CPU: the device here runs none (a work limit of 0 records each draw
// as not run), so that the figures are the driver's.
//
//===----------------------------------------------------------------------===//

#include "bench/support/BatchBytes.h"
#include "bench/support/InstructionCounter.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace {

using namespace qa;

using BenchContext = bench::LoadedBenchContext;
using bench::batchBytesPerDraw;
using bench::deviceRunningNoDraws;
using bench::entry;

/// One kind of API: the loader's API number, the version and the shaders'
/// version line.
struct ApiKind {
  int api;
  uint32_t major, minor;
  const char *vertex;
  const char *fragment;
};

constexpr ApiKind kGles = {4, 3, 1,
                           "#version 310 es\nin vec4 p;\nuniform vec4 offset;\n"
                           "void main() { gl_Position = p + offset; }\n",
                           "#version 310 es\nprecision mediump float;\nout vec4 c;\n"
                           "void main() { c = vec4(1.0); }\n"};
constexpr ApiKind kCore = {3, 4, 4,
                           "#version 330\nin vec4 p;\nuniform vec4 offset;\n"
                           "void main() { gl_Position = p + offset; }\n",
                           "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"};
constexpr ApiKind kCompat = {0, 4, 4, kCore.vertex, kCore.fragment};

/// The draws of \p Kind, with a new uniform value before each when
/// \p Changing.
void UniformDraw(benchmark::State &State, const ApiKind &Kind, bool Changing) {
  BenchContext Bench(false, Kind.api, Kind.major, Kind.minor, deviceRunningNoDraws());
  GLuint Program = 0;
  GLint Location = -1;
  if (!bench::prepareCurrentProgram(State, Bench, Kind.vertex, Kind.fragment, "offset", Program, Location))
    return;
  // Core contexts draw only with a vertex array object bound.
  GLuint Vao = 0;
  entry<void(GLsizei, GLuint *)>("glGenVertexArrays")(1, &Vao);
  entry<void(GLuint)>("glBindVertexArray")(Vao);
  auto *Set = entry<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f");
  auto *Draw = entry<void(GLenum, GLint, GLsizei)>("glDrawArrays");
  GLfloat X = 0.0f;
  const auto Step = [&] {
    if (Changing) {
      X += 1.0f;
      Set(Location, X, 0.0f, 0.0f, 0.0f);
    }
    Draw(GL_TRIANGLES, 0, 3);
  };
  Step();
  for (auto _ : State)
    Step();
  State.SetItemsProcessed(State.iterations());
  State.counters["batch bytes per draw"] = batchBytesPerDraw(Step);
  bench::reportInstructions(State, "instructions per draw", Step);
}

void UniformChangeDrawGles(benchmark::State &State) { UniformDraw(State, kGles, true); }
void UniformChangeDrawCore(benchmark::State &State) { UniformDraw(State, kCore, true); }
void UniformChangeDrawCompat(benchmark::State &State) { UniformDraw(State, kCompat, true); }
void UnchangedProgramDrawGles(benchmark::State &State) { UniformDraw(State, kGles, false); }
void UnchangedProgramDrawCore(benchmark::State &State) { UniformDraw(State, kCore, false); }
void UnchangedProgramDrawCompat(benchmark::State &State) { UniformDraw(State, kCompat, false); }
BENCHMARK(UniformChangeDrawGles);
BENCHMARK(UniformChangeDrawCore);
BENCHMARK(UniformChangeDrawCompat);
BENCHMARK(UnchangedProgramDrawGles);
BENCHMARK(UnchangedProgramDrawCore);
BENCHMARK(UnchangedProgramDrawCompat);

} // namespace
