// Linked programs for the tests that run the entry points directly on a
// context over the simulated kernel: the compiler and shader platform
// operations the driver's load installs, a vertex and fragment program
// linked from sources, and a current context made with those operations.
#pragma once

#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/CompilerServices.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/ShaderPlatform.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa {
namespace test {

/// What the driver's load installs for contexts that compile and link.
inline void installProgramOps() {
  installGlslCompilerOps();
  installShaderPlatformOps();
  installSystemKernelOps();
}

/// The shader compiled from source; a failed compile is a failure of the
/// calling test, with its log.
inline GLuint compiledShader(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (!status) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    ADD_FAILURE() << "compile failed: " << log;
  }
  return shader;
}

/// The program linked from vertex and fragment, or 0 with its log as a
/// failure of the calling test.
inline GLuint linkedProgram(const char* vertex, const char* fragment) {
  const GLuint program = glCreateProgram();
  glAttachShader(program, compiledShader(GL_VERTEX_SHADER, vertex));
  glAttachShader(program, compiledShader(GL_FRAGMENT_SHADER, fragment));
  glLinkProgram(program);
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status)
    return program;
  char log[1024] = {};
  glGetProgramInfoLog(program, sizeof log, nullptr, log);
  ADD_FAILURE() << "link failed: " << log;
  return 0;
}

/// The program linked from a vertex, tessellation-control,
/// tessellation-evaluation and fragment source; its link status is left to
/// the caller, which may expect a refusal.
inline GLuint tessellationProgram(const char* vertex, const char* control, const char* evaluation,
                                  const char* fragment) {
  const GLuint program = glCreateProgram();
  const GLuint shaders[] = {compiledShader(GL_VERTEX_SHADER, vertex), compiledShader(GL_TESS_CONTROL_SHADER, control),
                            compiledShader(GL_TESS_EVALUATION_SHADER, evaluation),
                            compiledShader(GL_FRAGMENT_SHADER, fragment)};
  for (GLuint shader : shaders)
    glAttachShader(program, shader);
  glLinkProgram(program);
  for (GLuint shader : shaders)
    glDeleteShader(shader);
  return program;
}

/// A version 4.4 context of the fixture's profile, current, made after
/// the program operations are installed.
class ProgramContextOnKernel : public CurrentContextOnKernel {
protected:
  explicit ProgramContextOnKernel(ContextProfile profile = ProfileCompatibility) : profile_(profile) {}

  void SetUp() override {
    CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    installProgramOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, profile_));
  }

private:
  ContextProfile profile_;
};

} // namespace test
} // namespace qa
