// Loaded-driver fixture for the stage tests that draw with linked programs
// in a GLES context: programs linked from compiled shaders, and a vertex
// array with a buffer behind attribute 0 so a draw has data to fetch.
#pragma once

#include "tests/support/ShaderCompileContext.h"

#include <vector>

namespace qa::test {

class StageProgramDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }

  /// The program linked from \p shaders; a failed link fails the test.
  GLuint program(std::vector<GLuint> shaders) {
    GLuint p = gl<GLuint>("glCreateProgram");
    for (GLuint s : shaders)
      gl("glAttachShader", p, s);
    linkExpectingSuccess(p);
    return p;
  }

  /// A vertex array with a buffer behind attribute 0, as a core context
  /// draws only with one.
  void bindVertexData() {
    gl("glGenVertexArrays", GLsizei(1), &vertexArray);
    gl("glBindVertexArray", vertexArray);
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    std::vector<float> data(12, 0.0f);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(data.size() * sizeof(float)),
       static_cast<const void*>(data.data()), GLenum(GL_STATIC_DRAW));
    gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
       static_cast<const void*>(nullptr));
    gl("glEnableVertexAttribArray", GLuint(0));
  }

  void TearDown() override {
    if (buffer)
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    if (vertexArray)
      gl("glDeleteVertexArrays", GLsizei(1), &vertexArray);
    ShaderCompileContext::TearDown();
  }

  GLuint vertexArray = 0;
  GLuint buffer = 0;
};

} // namespace qa::test
