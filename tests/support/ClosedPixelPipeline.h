// A state that keeps glBitmap, glDrawPixels and glCopyPixels off the 3D
// pipeline without changing what their fragments become: while a vertex
// buffer of an enabled array is mapped, no draw may reach the GPU, so the
// pixel draws take their CPU routes. For in-process tests that call the
// entry points directly.
#pragma once

#include "core/dispatch/Implementations.h"

#include <GL/glcorearb.h>

namespace qa::test {

class ClosedPixelPipeline {
public:
  ClosedPixelPipeline() {
    glGenBuffers(1, &buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    mapped_ = glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY) != nullptr;
  }
  ~ClosedPixelPipeline() {
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glDisableVertexAttribArray(0);
    glDeleteBuffers(1, &buffer_);
  }
  ClosedPixelPipeline(const ClosedPixelPipeline&) = delete;
  ClosedPixelPipeline& operator=(const ClosedPixelPipeline&) = delete;

  /// Whether the buffer is mapped, so the pipeline is closed.
  bool closed() const { return mapped_; }

private:
  GLuint buffer_ = 0;
  bool mapped_ = false;
};

} // namespace qa::test
