// The region checks of the page-commitment calls on sparse textures. No
// GL call makes a texture sparse here (the sparse-texture extension is not
// offered, so its texture parameter is refused); the tests mark immutable
// textures sparse as that parameter would, on a context over the simulated
// kernel. A region must lie inside its level: the width, the height, and
// the depth (six faces a layer for a cube map); the sums are not allowed
// to wrap.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/TextureObject.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace qa {
namespace {

class PageCommitmentOnKernel : public test::CompatibilityContextOnKernel {
protected:
  /// A new texture bound to \p target, given two levels of GL_RGBA8 by
  /// \p storage and then marked sparse; its name.
  template <typename Storage> GLuint sparseTexture(GLenum target, uint32_t targetIndex, Storage storage) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    storage();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    TextureObject* texture = ctx->texture.textureUnits[0].boundTexture[targetIndex];
    EXPECT_NE(texture, nullptr);
    if (texture)
      texture->sparse = 1;
    return name;
  }
};

TEST_F(PageCommitmentOnKernel, ARegionMustLieInsideItsLevel) {
  const GLuint plain = sparseTexture(GL_TEXTURE_2D, TextureTarget2D,
                                     [] { glTexStorage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 16, 8); });
  sparseTexture(GL_TEXTURE_2D_ARRAY, TextureTarget2DArray,
                [] { glTexStorage3D(GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 16, 8, 3); });
  sparseTexture(GL_TEXTURE_CUBE_MAP, TextureTargetCubeMap,
                [] { glTexStorage2D(GL_TEXTURE_CUBE_MAP, 2, GL_RGBA8, 8, 8); });
  struct Case {
    const char* what;
    GLenum target;
    GLint level, x, y, z;
    GLsizei width, height, depth;
    GLenum error;
  };
  const Case cases[] = {
      {"the whole level", GL_TEXTURE_2D, 0, 0, 0, 0, 16, 8, 1, GL_NO_ERROR},
      {"a region reaching the right and bottom edges", GL_TEXTURE_2D, 0, 5, 3, 0, 11, 5, 1, GL_NO_ERROR},
      {"one texel past the right edge", GL_TEXTURE_2D, 0, 8, 0, 0, 9, 1, 1, GL_INVALID_OPERATION},
      {"one texel past the bottom edge", GL_TEXTURE_2D, 0, 0, 4, 0, 1, 5, 1, GL_INVALID_OPERATION},
      {"two slices of a 2D level", GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 2, GL_INVALID_OPERATION},
      {"the whole second level", GL_TEXTURE_2D, 1, 0, 0, 0, 8, 4, 1, GL_NO_ERROR},
      {"past the second level's width", GL_TEXTURE_2D, 1, 0, 0, 0, 9, 1, 1, GL_INVALID_OPERATION},
      {"a level past the storage's levels", GL_TEXTURE_2D, 2, 0, 0, 0, 1, 1, 1, GL_INVALID_OPERATION},
      {"an offset whose sum would wrap", GL_TEXTURE_2D, 0, INT32_MAX, 0, 0, 1, 1, 1, GL_INVALID_OPERATION},
      {"every layer", GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 16, 8, 3, GL_NO_ERROR},
      {"past the last layer", GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 1, 1, 3, GL_INVALID_OPERATION},
      {"every face", GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, 8, 8, 6, GL_NO_ERROR},
      {"past the last face", GL_TEXTURE_CUBE_MAP, 0, 0, 0, 5, 1, 1, 2, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glTexPageCommitmentARB(c.target, c.level, c.x, c.y, c.z, c.width, c.height, c.depth, GL_TRUE);
    EXPECT_EQ(takeGlError(ctx), c.error);
  }
  // The form by name checks the same region of the texture it names.
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexturePageCommitmentEXT(plain, 0, 5, 3, 0, 11, 5, 1, GL_TRUE);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  glTexturePageCommitmentEXT(plain, 0, 8, 0, 0, 9, 1, 1, GL_TRUE);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
}

} // namespace
} // namespace qa
