// glClearTexImage, glClearTexSubImage, glInvalidateTexImage and
// glInvalidateTexSubImage through the loaded driver: every check's error as
// glGetError reports it, in one table per entry point family.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <climits>

namespace qa::test {
namespace {

class TextureClearDriverTest : public LoadedContext {
protected:
  static GLuint texture(GLenum target, GLenum internalFormat, GLsizei width, GLsizei height, GLsizei depth = 1) {
    GLuint name = 0;
    gl<void>("glGenTextures", GLsizei(1), &name);
    gl<void>("glBindTexture", target, name);
    if (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_3D)
      gl<void>("glTexStorage3D", target, GLsizei(1), internalFormat, width, height, depth);
    else
      gl<void>("glTexStorage2D", target, GLsizei(1), internalFormat, width, height);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << internalFormat;
    return name;
  }

  /// A name bound once, so that it has an object but no image.
  static GLuint unspecified(GLenum target) {
    GLuint name = 0;
    gl<void>("glGenTextures", GLsizei(1), &name);
    gl<void>("glBindTexture", target, name);
    return name;
  }

  static void clear(GLuint name, GLint level, GLenum format, GLenum type) {
    const uint32_t value[4] = {};
    gl<void>("glClearTexImage", name, level, format, type, static_cast<const void*>(value));
  }
  static void clearSub(GLuint name, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d) {
    const uint8_t value[4] = {};
    gl<void>("glClearTexSubImage", name, GLint(0), x, y, z, w, h, d, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
             static_cast<const void*>(value));
  }
  static void invalidate(GLuint name, GLint level) { gl<void>("glInvalidateTexImage", name, level); }
  static void invalidateSub(GLuint name, GLint level, GLint x, GLint y, GLint z, GLsizei w, GLsizei h,
                            GLsizei d) {
    gl<void>("glInvalidateTexSubImage", name, level, x, y, z, w, h, d);
  }
};

TEST_F(TextureClearDriverTest, ClearErrors) {
  const GLuint rgba8 = texture(GL_TEXTURE_2D, GL_RGBA8, 8, 8);
  const GLuint rgba8ui = texture(GL_TEXTURE_2D, GL_RGBA8UI, 8, 8);
  const GLuint depthStencil = texture(GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, 8, 8);
  const GLuint depth = texture(GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, 8, 8);
  const GLuint empty = unspecified(GL_TEXTURE_2D);
  const GLuint layers1D = texture(GL_TEXTURE_1D_ARRAY, GL_RGBA8, 8, 5);
  const GLuint cube = texture(GL_TEXTURE_CUBE_MAP, GL_RGBA8, 8, 8);
  checkErrors({
      {"texture 0", [&] { clear(0, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_OPERATION},
      {"a name without an object", [&] { clear(4711, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_OPERATION},
      {"a level never specified", [&] { clear(empty, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_OPERATION},
      {"a negative level", [&] { clear(rgba8, -1, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_OPERATION},
      {"a level past the context's levels", [&] { clear(rgba8, 40, GL_RGBA, GL_UNSIGNED_BYTE); },
       GL_INVALID_OPERATION},
      {"GL_RGBA8 with an integer format", [&] { clear(rgba8, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE); },
       GL_INVALID_OPERATION},
      {"GL_RGBA8UI with GL_RGBA", [&] { clear(rgba8ui, 0, GL_RGBA, GL_UNSIGNED_BYTE); }, GL_INVALID_OPERATION},
      {"GL_RGBA8UI with GL_RGBA_INTEGER", [&] { clear(rgba8ui, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE); },
       GL_NO_ERROR},
      {"colour with a depth format", [&] { clear(rgba8, 0, GL_DEPTH_COMPONENT, GL_FLOAT); },
       GL_INVALID_OPERATION},
      {"depth-stencil with GL_DEPTH_COMPONENT", [&] { clear(depthStencil, 0, GL_DEPTH_COMPONENT, GL_FLOAT); },
       GL_INVALID_OPERATION},
      {"depth-stencil with GL_DEPTH_STENCIL",
       [&] { clear(depthStencil, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8); }, GL_NO_ERROR},
      {"depth with GL_DEPTH_COMPONENT", [&] { clear(depth, 0, GL_DEPTH_COMPONENT, GL_FLOAT); }, GL_NO_ERROR},
      {"depth with GL_DEPTH_STENCIL", [&] { clear(depth, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8); },
       GL_INVALID_OPERATION},
      {"a packed type that does not fit the format", [&] { clear(rgba8, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5); },
       GL_INVALID_OPERATION},
      {"the whole colour level", [&] { clear(rgba8, 0, GL_RGBA, GL_FLOAT); }, GL_NO_ERROR},
      {"1D array layers 2 to 4", [&] { clearSub(layers1D, 0, 2, 0, 8, 3, 1); }, GL_NO_ERROR},
      {"1D array layers 3 to 5", [&] { clearSub(layers1D, 0, 3, 0, 8, 3, 1); }, GL_INVALID_OPERATION},
      {"cube faces 5 and 6", [&] { clearSub(cube, 0, 0, 5, 8, 8, 2); }, GL_INVALID_OPERATION},
      {"cube faces 4 and 5", [&] { clearSub(cube, 0, 0, 4, 8, 8, 2); }, GL_NO_ERROR},
      {"an x range past INT_MAX", [&] { clearSub(rgba8, INT_MAX, 0, 0, 2, 8, 1); }, GL_INVALID_OPERATION},
      {"a negative width", [&] { clearSub(rgba8, 0, 0, 0, -1, 8, 1); }, GL_INVALID_OPERATION},
      {"a height past the image", [&] { clearSub(rgba8, 0, 4, 0, 8, 5, 1); }, GL_INVALID_OPERATION},
  });
}

TEST_F(TextureClearDriverTest, InvalidationErrors) {
  const GLuint defaults = unspecified(GL_TEXTURE_2D);
  const GLuint rectangle = unspecified(GL_TEXTURE_RECTANGLE);
  const GLuint cube = texture(GL_TEXTURE_CUBE_MAP, GL_RGBA8, 8, 8);
  const GLuint flat = texture(GL_TEXTURE_2D, GL_RGBA8, 8, 8);
  const GLuint layers1D = texture(GL_TEXTURE_1D_ARRAY, GL_RGBA8, 8, 5);
  checkErrors({
      {"texture 0", [&] { invalidate(0, 0); }, GL_INVALID_VALUE},
      {"a name without an object", [&] { invalidate(4711, 0); }, GL_INVALID_VALUE},
      {"level 1001 past the default maximum level", [&] { invalidate(defaults, 1001); }, GL_INVALID_VALUE},
      {"level 1000, which does not exist", [&] { invalidate(defaults, 1000); }, GL_NO_ERROR},
      {"a negative level", [&] { invalidate(defaults, -1); }, GL_INVALID_VALUE},
      {"a rectangle texture at level 1", [&] { invalidate(rectangle, 1); }, GL_INVALID_VALUE},
      {"a rectangle texture at level 0", [&] { invalidate(rectangle, 0); }, GL_NO_ERROR},
      {"sub-image of texture 0", [&] { invalidateSub(0, 0, 0, 0, 0, 1, 1, 1); }, GL_INVALID_VALUE},
      {"cube face 6", [&] { invalidateSub(cube, 0, 0, 0, 6, 8, 8, 1); }, GL_INVALID_VALUE},
      {"cube face 5 with any depth", [&] { invalidateSub(cube, 0, 0, 0, 5, 8, 8, 100); }, GL_NO_ERROR},
      {"the whole 2D image", [&] { invalidateSub(flat, 0, 0, 0, 0, 8, 8, 1); }, GL_NO_ERROR},
      {"a 2D region one texel too wide", [&] { invalidateSub(flat, 0, 1, 0, 0, 8, 8, 1); }, GL_INVALID_VALUE},
      {"a 2D region two slices deep", [&] { invalidateSub(flat, 0, 0, 0, 0, 8, 8, 2); }, GL_INVALID_VALUE},
      {"an x range past INT_MAX", [&] { invalidateSub(flat, 0, INT_MAX, 0, 0, 2, 8, 1); }, GL_INVALID_VALUE},
      {"a depth range past INT_MAX", [&] { invalidateSub(flat, 0, 0, 0, 1, 8, 8, INT_MAX); }, GL_INVALID_VALUE},
      {"1D array layers 2 to 4", [&] { invalidateSub(layers1D, 0, 0, 2, 0, 8, 3, 1); }, GL_NO_ERROR},
      {"1D array layers 3 to 5", [&] { invalidateSub(layers1D, 0, 0, 3, 0, 8, 3, 1); }, GL_INVALID_VALUE},
  });
}

} // namespace
} // namespace qa::test
