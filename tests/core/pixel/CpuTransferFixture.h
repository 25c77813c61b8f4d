// A loaded context whose pixel transfers take the CPU paths, with a new
// 2D texture bound and its level 0 read back through glGetTexImage: the
// fixture of the converter's transfer tests.
#pragma once

#include "tests/support/LoadedContext.h"

#include <string>
#include <utility>
#include <vector>

namespace qa::test {

class CpuTransferFixture : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_cpuPixelOpsEnable", "1"}};
  }

  static void bindNewTexture() {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  }

  /// count elements of level 0 of the bound 2D texture, the rest of the
  /// buffer \p guard so that a write past the image shows.
  template <class T> static std::vector<T> getTexImage(GLenum format, GLenum type, size_t count, T guard) {
    std::vector<T> out(count, guard);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), format, type, static_cast<void*>(out.data()));
    return out;
  }
};

} // namespace qa::test
