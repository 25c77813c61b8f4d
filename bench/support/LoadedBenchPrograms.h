//===- bench/support/LoadedBenchPrograms.h - Programs of a loaded driver --===//
//
// Entry points of the loaded driver by name through the platform dispatch
// table, and the shaders and programs a benchmark makes through them before
// its timing starts: a linked program, or one made current with the
// location of the uniform the benchmark sets or reads.
//
//===----------------------------------------------------------------------===//
#ifndef QA_BENCH_SUPPORT_LOADEDBENCHPROGRAMS_H
#define QA_BENCH_SUPPORT_LOADEDBENCHPROGRAMS_H

#include "bench/support/LoadedBenchContext.h"
#include "platform/glapi/Glapi.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

namespace qa::bench {

/// The entry point \p Name of the current table as a \p Function.
template <typename Function> Function *entry(const char *Name) {
  return reinterpret_cast<Function *>(platform::glapiEntry(Name));
}

/// A shader of \p Type with \p Source, compiled; its status is not asked.
inline GLuint compiledShader(GLenum Type, const char *Source) {
  GLuint Shader = entry<GLuint(GLenum)>("glCreateShader")(Type);
  entry<void(GLuint, GLsizei, const GLchar *const *, const GLint *)>("glShaderSource")(Shader, 1, &Source, nullptr);
  entry<void(GLuint)>("glCompileShader")(Shader);
  return Shader;
}

/// A program of a vertex and a fragment shader of these sources, linked;
/// 0 when it does not link.
inline GLuint linkedProgram(const char *Vertex, const char *Fragment) {
  GLuint Program = entry<GLuint()>("glCreateProgram")();
  entry<void(GLuint, GLuint)>("glAttachShader")(Program, compiledShader(GL_VERTEX_SHADER, Vertex));
  entry<void(GLuint, GLuint)>("glAttachShader")(Program, compiledShader(GL_FRAGMENT_SHADER, Fragment));
  entry<void(GLuint)>("glLinkProgram")(Program);
  GLint Status = 0;
  entry<void(GLuint, GLenum, GLint *)>("glGetProgramiv")(Program, GL_LINK_STATUS, &Status);
  return Status ? Program : 0;
}

/// In \p Bench's context, the program of \p Vertex and \p Fragment linked
/// and made current, and the location of \p Name in it; false (the
/// benchmark skipped) when the context, the link or the name is missing.
inline bool prepareCurrentProgram(benchmark::State &State, const LoadedBenchContext &Bench, const char *Vertex,
                                  const char *Fragment, const char *Name, GLuint &Program, GLint &Location) {
  if (!Bench.Context) {
    State.SkipWithError("no context");
    return false;
  }
  Program = linkedProgram(Vertex, Fragment);
  if (Program)
    entry<void(GLuint)>("glUseProgram")(Program);
  Location = Program ? entry<GLint(GLuint, const GLchar *)>("glGetUniformLocation")(Program, Name) : -1;
  if (Location < 0) {
    State.SkipWithError("no linked program");
    return false;
  }
  return true;
}

} // namespace qa::bench

#endif // QA_BENCH_SUPPORT_LOADEDBENCHPROGRAMS_H
