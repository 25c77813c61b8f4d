// The ASTC void-extent colour patch: the block rule on its own, and the
// compressed loads of a context over the simulated kernel, whose device
// flag turns the patch on for the 2D linear ASTC formats only.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/TexImageCompressed.h"
#include "device/KernelDevice.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace qa {
namespace {

using AstcBlock = std::array<uint8_t, 16>;

/// A block with header bytes \p b0, \p b1 and the four 16-bit colour
/// components (red, green, blue, alpha) written little-endian at bytes 8,
/// 10, 12 and 14; bytes 2-7 hold a recognisable pattern.
AstcBlock astcBlock(uint8_t b0, uint8_t b1, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
  AstcBlock block = {b0, b1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const uint16_t colours[4] = {r, g, b, a};
  for (int i = 0; i < 4; ++i) {
    block[size_t(8 + 2 * i)] = uint8_t(colours[i] & 0xFF);
    block[size_t(9 + 2 * i)] = uint8_t(colours[i] >> 8);
  }
  return block;
}

TEST(AstcVoidExtentPatch, OnlyLowComponentsOfLdrVoidExtentBlocksBecomeZero) {
  const struct {
    const char* what;
    AstcBlock given, stored;
  } cases[] = {
      {"LDR red 2, alpha kept", astcBlock(0xFC, 0xFD, 2, 0x8000, 0, 65535), astcBlock(0xFC, 0xFD, 0, 0x8000, 0, 65535)},
      {"every component 1 to 3", astcBlock(0xFC, 0x01, 1, 2, 3, 3), astcBlock(0xFC, 0x01, 0, 0, 0, 0)},
      {"4 and 256 are kept", astcBlock(0xFC, 0xFD, 4, 256, 0x0300, 1), astcBlock(0xFC, 0xFD, 4, 256, 0x0300, 0)},
      {"HDR void extent", astcBlock(0xFC, 0xFF, 2, 1, 3, 65535), astcBlock(0xFC, 0xFF, 2, 1, 3, 65535)},
      {"byte 1 bit 0 clear", astcBlock(0xFC, 0xFC, 2, 2, 2, 2), astcBlock(0xFC, 0xFC, 2, 2, 2, 2)},
      {"not a void extent", astcBlock(0xFD, 0xFD, 2, 2, 2, 2), astcBlock(0xFD, 0xFD, 2, 2, 2, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case between two untouched blocks: the patch stays in its block.
    std::array<AstcBlock, 3> run = {astcBlock(0xFD, 0xFD, 2, 2, 2, 2), c.given, astcBlock(0xFC, 0xFF, 1, 1, 1, 1)};
    patchAstcVoidExtentBlocks(run[0].data(), 3);
    EXPECT_EQ(run[1], c.stored);
    EXPECT_EQ(run[0], astcBlock(0xFD, 0xFD, 2, 2, 2, 2));
    EXPECT_EQ(run[2], astcBlock(0xFC, 0xFF, 1, 1, 1, 1));
  }
}

class AstcVoidExtentOnKernel : public test::CompatibilityContextOnKernel {
protected:
  /// Level 0 of a new 8 x 4 texture of \p format (two 4 x 4 blocks) loaded
  /// from \p blocks, its second block then replaced by \p second through a
  /// sub-image load, read back.
  std::array<AstcBlock, 2> loadAndRead(GLenum format, const std::array<AstcBlock, 2>& blocks, const AstcBlock& second) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, 8, 4, 0, 32, blocks.data());
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 0, 4, 4, format, 16, second.data());
    std::array<AstcBlock, 2> read = {};
    glGetCompressedTexImage(GL_TEXTURE_2D, 0, read.data());
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &name);
    return read;
  }
};

TEST_F(AstcVoidExtentOnKernel, TheDeviceFlagPatchesTheLinear2DFormatsOnly) {
  const AstcBlock ldr = astcBlock(0xFC, 0xFD, 2, 0x4000, 1, 65535);
  const AstcBlock patched = astcBlock(0xFC, 0xFD, 0, 0x4000, 0, 65535);
  const AstcBlock hdr = astcBlock(0xFC, 0xFF, 2, 0x4000, 1, 65535);
  const struct {
    const char* what;
    bool flag;
    GLenum format;
    bool patches;
  } cases[] = {
      {"4x4 with the flag", true, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, true},
      {"4x4 without the flag", false, GL_COMPRESSED_RGBA_ASTC_4x4_KHR, false},
      {"sRGB 4x4 with the flag", true, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->kernelDevice->astcVoidExtentColorWa = c.flag;
    const std::array<AstcBlock, 2> read = loadAndRead(c.format, {ldr, hdr}, ldr);
    EXPECT_EQ(read[0], c.patches ? patched : ldr) << "the whole image's LDR block";
    EXPECT_EQ(read[1], c.patches ? patched : ldr) << "the sub-image's LDR block";
    const std::array<AstcBlock, 2> hdrRead = loadAndRead(c.format, {hdr, hdr}, hdr);
    EXPECT_EQ(hdrRead[0], hdr) << "HDR blocks are never patched";
    EXPECT_EQ(hdrRead[1], hdr);
  }
  ctx->kernelDevice->astcVoidExtentColorWa = false;
}

} // namespace
} // namespace qa
