//===- bench/glsl_fe/CompileBench.cpp - Whole-shader compile time ---------===//
//
// Compiles a generated 3,800-line "#version 440 core" fragment shader
// (declarations, functions, loops, built-in calls, constant expressions)
// through the compile entry. One benchmark reuses one compiler context, as
// a GL context does for its shaders; the other builds a new context for
// each compile, so the built-ins are declared anew. Each reports the
// source size and the process's peak resident memory.
//
//===----------------------------------------------------------------------===//
#include "tests/core/glsl_fe/BuiltinCompilerFixture.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <string>

namespace {

using namespace qa;

// Assembles a four-line preamble, numbered blocks of globals with one function each, and a main.
// The count in line tracks the newlines emitted so far, so a block that gains or loses a line
// needs the step added for it changed as well.
std::string makeFragmentShader(int lines) {
  std::string source = "#version 440 core\n"
                       "layout(location = 0) out vec4 color;\n"
                       "in vec4 texel;\n"
                       "uniform float time;\n";
  int line = 4;
  int functions = 0;
  // With 3800 asked for, blocks are added while 4 + 15 * functions + 16 is below 3800, which gives
  // 252 blocks and leaves line at 3784.
  for (; line + 16 < lines; ++functions) {
    std::string n = std::to_string(functions);
    source += "const float k" + n + " = " + n + ".0 * 0.5 + float(" + n + " % 7) / 3.0;\n";
    source += "const vec3 axis" + n + " = normalize(vec3(1.0, float(" + n + " % 5), 2.0));\n";
    source += "uniform vec4 u" + n + ";\n";
    source += "vec4 shade" + n + "(vec4 a, float t) {\n";
    source += "  vec4 r = a * k" + n + ";\n";
    source += "  for (int j = 0; j < 4; ++j) {\n";
    source += "    r += sin(a * t + vec4(float(j))) * u" + n + ";\n";
    source += "    r.xyz = cross(r.xyz, axis" + n + ") + r.yzx * 0.25;\n";
    source += "    r = clamp(r, vec4(0.0), vec4(1.0)); // keep in range\n";
    source += "  }\n";
    source += "  if (dot(r, a) > 0.5)\n";
    source += "    r = normalize(r + vec4(1.0e-3));\n";
    source += "  float w = smoothstep(0.0, 1.0, fract(t * k" + n + ")); // weight of the blended input\n";
    source += "  return mix(r, a, w) + vec4(pow(abs(r.x), 2.2), exp2(-t), log2(2.0 + t), 1.0);\n";
    source += "}\n";
    line += 15;
  }
  source += "void main() {\n  vec4 sum = vec4(0.0);\n";
  // The calls use up the remaining budget: line goes from 3784 to 3798, so main calls shade0 to
  // shade13 and the other functions are compiled without a caller. The four lines of main around
  // the calls are not counted, which makes 3802 in total.
  for (int i = 0; i < functions && line + 2 < lines; ++i, ++line)
    source += "  sum += shade" + std::to_string(i) + "(texel, time);\n";
  source += "  color = sum;\n}\n";
  return source;
}

void reportMemory(benchmark::State &state, const std::string &source) {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["source_KB"] = double(source.size()) / 1024.0;
  state.counters["source_lines"] = double(std::count(source.begin(), source.end(), '\n'));
  // Linux gives ru_maxrss in kilobytes, so the division yields megabytes. It is a high-water mark
  // of the whole process and does not fall, so a benchmark run later also shows the peaks of
  // earlier ones.
  state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_CompileInOneContext(benchmark::State &state) {
  const std::string source = makeFragmentShader(3800);
  CompilerContextFixture compiler(22, ApiKind::CoreDesktop);
  // This untimed compile shows that the source is accepted and takes the context's first-compile
  // costs, so the loop times repeat compiles only.
  if (!compiler.compile(4, source)) {
    state.SkipWithError(compiler.log.c_str());
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(compiler.compile(4, source));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  reportMemory(state, source);
}
BENCHMARK(BM_CompileInOneContext)->Unit(benchmark::kMillisecond);

void BM_FirstCompileOfNewContext(benchmark::State &state) {
  const std::string source = makeFragmentShader(3800);
  for (auto _ : state) {
    // Built and destroyed inside the timed loop, so the context's set-up and teardown count
    // towards each iteration.
    CompilerContextFixture compiler(22, ApiKind::CoreDesktop);
    if (!compiler.compile(4, source)) {
      state.SkipWithError(compiler.log.c_str());
      return;
    }
  }
  reportMemory(state, source);
}
BENCHMARK(BM_FirstCompileOfNewContext)->Unit(benchmark::kMillisecond);

} // namespace
