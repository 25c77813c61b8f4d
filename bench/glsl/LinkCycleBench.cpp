//===- bench/glsl/LinkCycleBench.cpp - Compile, link and delete cycles ----===//
//
// Whole compile-link-delete cycles of one vertex and fragment program
// through the platform dispatch table of the driver loaded on the simulated
// device, each link a real one (the shaders change every cycle, so that no
// cache answers it). Reported per cycle: the heap bytes the cycles leave in
// use (glibc's count of allocated bytes, after a warm-up; what stays for
// good shows as a steady figure above zero), and the median time of
// glLinkProgram itself. The back-end stand-in's record of calls is emptied
// every cycle in the second form, which sets the driver's own figure apart
// from the stand-in's.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace qa;

using bench::entry;

/// The shaders of cycle \p n: the same program shape, another constant.
std::string vertexOf(uint64_t n) {
  return "#version 330\nin vec4 p;\nuniform vec4 offset;\nout vec4 v;\nvoid main() { v = p * " + std::to_string(n) +
         ".0; gl_Position = p + offset; }\n";
}
constexpr const char *kFragment = "#version 330\nuniform vec4 tint;\nin vec4 v;\nout vec4 c;\n"
                                  "void main() { c = tint * v; }\n";

struct Cycle {
  GLuint (*createShader)(GLenum) = entry<GLuint(GLenum)>("glCreateShader");
  void (*source)(GLuint, GLsizei, const GLchar *const *, const GLint *) =
      entry<void(GLuint, GLsizei, const GLchar *const *, const GLint *)>("glShaderSource");
  void (*compile)(GLuint) = entry<void(GLuint)>("glCompileShader");
  GLuint (*createProgram)() = entry<GLuint()>("glCreateProgram");
  void (*attach)(GLuint, GLuint) = entry<void(GLuint, GLuint)>("glAttachShader");
  void (*link)(GLuint) = entry<void(GLuint)>("glLinkProgram");
  void (*getProgram)(GLuint, GLenum, GLint *) = entry<void(GLuint, GLenum, GLint *)>("glGetProgramiv");
  void (*deleteShader)(GLuint) = entry<void(GLuint)>("glDeleteShader");
  void (*deleteProgram)(GLuint) = entry<void(GLuint)>("glDeleteProgram");

  GLuint shader(GLenum type, const char *text) {
    const GLuint name = createShader(type);
    source(name, 1, &text, nullptr);
    compile(name);
    return name;
  }

  /// One cycle; false when the link fails. \p linkSeconds gets the time of
  /// glLinkProgram.
  bool run(uint64_t n, double &linkSeconds) {
    const std::string vertex = vertexOf(n);
    const GLuint program = createProgram();
    const GLuint shaders[2] = {shader(GL_VERTEX_SHADER, vertex.c_str()), shader(GL_FRAGMENT_SHADER, kFragment)};
    for (GLuint s : shaders)
      attach(program, s);
    const auto start = std::chrono::steady_clock::now();
    link(program);
    linkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    GLint status = 0;
    getProgram(program, GL_LINK_STATUS, &status);
    for (GLuint s : shaders)
      deleteShader(s);
    deleteProgram(program);
    return status == 1;
  }
};

size_t heapBytesInUse() { return mallinfo2().uordblks; }

void CompileLinkDeleteCycles(benchmark::State &State) {
  bench::LoadedBenchContext Bench;
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  void *backEnd = dlopen("zivido.so", RTLD_NOW);
  auto *resetBackEnd = backEnd ? reinterpret_cast<void (*)()>(dlsym(backEnd, "zividoReset")) : nullptr;
  const bool resetEachCycle = State.range(0) != 0;
  if (resetEachCycle && !resetBackEnd) {
    State.SkipWithError("no back-end stand-in");
    return;
  }
  Cycle cycle;
  uint64_t n = 0;
  double seconds = 0;
  // The first cycles fill what is made once (the built-in modules, the
  // caches' first blocks).
  for (uint32_t i = 0; i < 64; ++i)
    if (!cycle.run(n++, seconds)) {
      State.SkipWithError("the program does not link");
      return;
    }
  if (resetBackEnd)
    resetBackEnd();
  std::vector<double> links;
  const size_t before = heapBytesInUse();
  for (auto _ : State) {
    if (!cycle.run(n++, seconds)) {
      State.SkipWithError("the program does not link");
      break;
    }
    links.push_back(seconds);
    if (resetEachCycle)
      resetBackEnd();
  }
  const size_t after = heapBytesInUse();
  if (links.empty())
    return;
  std::nth_element(links.begin(), links.begin() + links.size() / 2, links.end());
  State.counters["heapBytesPerCycle"] = (double(after) - double(before)) / double(links.size());
  State.counters["linkMedianMs"] = links[links.size() / 2] * 1e3;
  State.SetItemsProcessed(State.iterations());
  if (resetBackEnd)
    resetBackEnd();
}
BENCHMARK(CompileLinkDeleteCycles)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMillisecond);

} // namespace
