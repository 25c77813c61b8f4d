// The texel dumps of texture transfers on a context over the simulated
// kernel: with dumps on, an upload prints the client texels and then the
// level, a read-back the level and then the client texels, each line once
// with its tag; with dumps off nothing is printed.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"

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

} // namespace
} // namespace qa
