// The texel dumps of texture transfers on a context over the simulated
// kernel: with dumps on, an upload prints the client texels and then the
// level, a read-back the level and then the client texels, each line once
// with its tag; with dumps off nothing is printed.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/RowCopy.h"
#include "core/resources/GpuResource.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "hw/SurfRes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qa {
namespace {

class TexImageDumpsOnKernel : public test::CompatibilityContextOnKernel {
protected:
  void SetUp() override {
    test::CompatibilityContextOnKernel::SetUp();
    savedCount = settings().OGL_texDataDumpCount;
    savedFormat = settings().OGL_texDataDumpFormat;
  }
  void TearDown() override {
    settings().OGL_texDataDumpCount = savedCount;
    settings().OGL_texDataDumpFormat = savedFormat;
    test::CompatibilityContextOnKernel::TearDown();
  }

  int32_t savedCount = 0, savedFormat = 0;
};

TEST_F(TexImageDumpsOnKernel, EachTransferPrintsItsTaggedLinesOnce) {
  // Two RGBA8 texels; the dump prints each byte as its own 8-bit field.
  const uint8_t texels[8] = {1, 2, 3, 4, 0x15, 0x26, 0x37, 0x48};
  const std::string level = ": (8, 8, 8, 8)  1 2 3 4  15 26 37 48\n";
  const struct {
    const char* what;
    int32_t count;
    std::string upload, readBack;
  } cases[] = {
      {"dumps on", 4, "### gfxTexImageLoad user data" + level + "### gfxTexImageLoad after gfxTexImageLoad" + level,
       "### Texture before gfxGetTexImage" + level + "### gfxGetTexImageNew after old path" + level},
      {"dumps off", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_texDataDumpFormat = 8080808;
    settings().OGL_texDataDumpCount = c.count;
    // The fake compiler's blit programs draw nothing: the read-back of the
    // level's system copy, which would go through the GPU, stays on the CPU.
    settings().OGL_cpuPixelOpsEnable = 1;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    ::testing::internal::CaptureStdout();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.upload);
    uint8_t read[8] = {};
    ::testing::internal::CaptureStdout();
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.readBack);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &name);
  }
}

// A split depth-stencil level is dumped from the texels its layout was
// placed in, with the stencil its stencil plane holds: the plane is
// written as a stencil draw would after the upload, and the texture
// samples its stencil. Before, the dump read the sampled (stencil) plane
// at the level's offsets, and the texels without the plane's stencil.
TEST_F(TexImageDumpsOnKernel, ADepthStencilLevelIsDumpedWithTheStencilItsPlaneHolds) {
  settings().OGL_texDataDumpFormat = 8080808;
  settings().OGL_texDataDumpCount = 4;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // Depth 0x7FFFFF and stencil 0x21 in both texels.
  const uint32_t uploaded[2] = {0x7FFFFF21u, 0x7FFFFF21u};
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, 2, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, uploaded);
  glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  auto* texture = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  ASSERT_TRUE(texture && texture->storage && texture->storage->planes[1]);
  GpuResource* plane = texture->storage->planes[1]->binding.altResource();
  ASSERT_TRUE(plane);
  uint64_t place = 0;
  uint32_t pitch = 0;
  ASSERT_TRUE(placeImageLayerIn(*plane, *texture, 0, 0, 0, place, pitch));
  auto* base = static_cast<uint8_t*>(resources::lockResource(*plane, nullptr, MapWaitGpu, nullptr));
  ASSERT_TRUE(base);
  uint8_t drawn[2] = {0x5A, 0x5A};
  copySurfaceSpan(base, pitch, resources::mappedTilingOfResource(*plane), int64_t(pitch ? place / pitch : 0),
                  int64_t(pitch ? place % pitch : place), 2, drawn, true);
  resources::unlockResource(*plane);
  // The level holds depth in its texels' low three bytes and stencil in
  // the fourth; the client's 24/8 words have the stencil in the low byte.
  const std::string level = ": (8, 8, 8, 8)  FF FF 7F 5A  FF FF 7F 5A\n";
  const std::string client = ": (8, 8, 8, 8)  5A FF FF 7F  5A FF FF 7F\n";
  uint32_t read[2] = {};
  ::testing::internal::CaptureStdout();
  glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, read);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "### Texture before gfxGetTexImage" + level + "### gfxGetTexImageNew after old path" + client);
  EXPECT_EQ(read[0], 0x7FFFFF5Au);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  glDeleteTextures(1, &name);
}

} // namespace
} // namespace qa
