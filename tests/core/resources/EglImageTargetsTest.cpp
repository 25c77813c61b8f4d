// The EGL image texture path on whole contexts whose allocations can be made
// to fail: a refused allocation of the extra plane states leaves the bound
// texture exactly as it was.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/EglImageTargets.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"

namespace qa {
namespace {

using EglImageTargetsTest = CurrentContextTest;

TEST_F(EglImageTargetsTest, AFailedPlaneStateAllocationLeavesTheTextureUnchanged) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  TextureObject* t = ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[TextureTarget2D];
  ASSERT_NE(t, nullptr);
  t->completeSamplerStamp = 5;
  const uint32_t changes = t->changeCount;
  EglImageRecord image = {};
  image.internalFormat = GL_RGBA8;
  image.width = 32;
  image.height = 16;
  image.planeLayout = 2;
  image.format = pixelFormat(PixelFormatRow::Rgba8Bgra);
  {
    ScopedAllocationFaults faults;
    eglImageTargetTexture(ctx, GL_TEXTURE_2D, image);
    EXPECT_TRUE(allocationWasRefused());
  }
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  const TextureImage& level = *textureImage(t, 0, 0);
  EXPECT_EQ(level.width, 0);
  EXPECT_EQ(level.height, 0);
  EXPECT_NE(level.internalFormat, GLenum(GL_RGBA8));
  EXPECT_EQ(t->completeSamplerStamp, 5u);
  EXPECT_EQ(t->eglPlaneLayout, 0u);
  EXPECT_EQ(t->eglExtraStates, nullptr);
  EXPECT_EQ(t->eglOwner, nullptr);
  EXPECT_EQ(t->changeCount, changes);
}

} // namespace
} // namespace qa
