//===- bench/glsl/LinkCacheBench.cpp - A link answered from the cache -----===//
//
// glLinkProgram of a vertex and fragment program whose link is in the
// screen's in-memory blob cache, through the platform dispatch table of the
// driver loaded on the simulated device: the key, the cache lookup, the
// container read with its checks and the install of the loaded stages
// (their kernel upload included). Each iteration links a fresh program of
// the two compiled shaders and deletes it; the binary's size is reported.
//
//===----------------------------------------------------------------------===//

#include "bench/support/LoadedBenchContext.h"
#include "bench/support/LoadedBenchPrograms.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace qa;

using bench::entry;

/// A stage that reads \p count uniforms, so that the program's binary
/// has the size of a real one (metadata, machine code and IR).
std::string shaderReading(bool vertex, uint32_t count) {
  std::string text = vertex ? "#version 330\nin vec4 p;\n" : "#version 330\nout vec4 c;\n";
  for (uint32_t i = 0; i < count; ++i)
    text += "uniform vec4 u" + std::to_string(i) + ";\n";
  text += "void main() {\n  vec4 sum = vec4(0.0);\n";
  for (uint32_t i = 0; i < count; ++i)
    text += "  sum = sum * u" + std::to_string(i) + ".x + u" + std::to_string(i) + ";\n";
  text += vertex ? "  gl_Position = p + sum;\n}\n" : "  c = sum;\n}\n";
  return text;
}

/// A program of the two shaders, linked; its link status in \p Status.
GLuint linkOf(GLuint Vertex, GLuint Fragment, GLint &Status) {
  GLuint Program = entry<GLuint()>("glCreateProgram")();
  entry<void(GLuint, GLuint)>("glAttachShader")(Program, Vertex);
  entry<void(GLuint, GLuint)>("glAttachShader")(Program, Fragment);
  entry<void(GLuint)>("glLinkProgram")(Program);
  entry<void(GLuint, GLenum, GLint *)>("glGetProgramiv")(Program, GL_LINK_STATUS, &Status);
  return Program;
}

void LinkAnsweredFromTheLinkCache(benchmark::State &State) {
  // The cache is off by default; the settings are read when the driver
  // loads.
  setenv("OGL_userName", QA_SETTINGS_ACCESS_VALUE, 1);
  setenv("OGL_disableShaderCache", "0", 1);
  bench::LoadedBenchContext Bench;
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return;
  }
  const uint32_t Uniforms = uint32_t(State.range(0));
  const GLuint Vertex = bench::compiledShader(GL_VERTEX_SHADER, shaderReading(true, Uniforms).c_str());
  const GLuint Fragment = bench::compiledShader(GL_FRAGMENT_SHADER, shaderReading(false, Uniforms).c_str());
  GLint Status = 0;
  const GLuint First = linkOf(Vertex, Fragment, Status);
  GLint Length = 0;
  entry<void(GLuint, GLenum, GLint *)>("glGetProgramiv")(First, GL_PROGRAM_BINARY_LENGTH, &Length);
  if (!Status || Length <= 0) {
    State.SkipWithError("the program does not link");
    return;
  }
  auto *Delete = entry<void(GLuint)>("glDeleteProgram");
  for (auto _ : State) {
    const GLuint Program = linkOf(Vertex, Fragment, Status);
    if (!Status) {
      State.SkipWithError("the cached link failed");
      break;
    }
    Delete(Program);
  }
  State.counters["binary_bytes"] = double(Length);
  Delete(First);
  unsetenv("OGL_disableShaderCache");
  unsetenv("OGL_userName");
}
// 8 uniforms per stage: a small program; 280: a binary of about 64 KiB.
BENCHMARK(LinkAnsweredFromTheLinkCache)->Arg(8)->Arg(280)->Unit(benchmark::kMicrosecond);

} // namespace
