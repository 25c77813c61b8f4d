// glGenerateMipmap on the GPU, through the loaded driver on the simulated
// GPU: a 64 x 64 RGBA8 texture of immutable storage gets a colour ramp
// drawn into level 0, and each generated level, blitted 1:1 into the
// window, holds the 2 x 2 box average of the level before it (a bilinear
// sample at the centre of a destination texel lies halfway between four
// source texels), each level rounded to 8 bits. Level n is one blit whose
// source SurfaceState (binding-table entry 16) views level n - 1 alone and
// whose target (entry 48) is level n.
#include "tests/platform/gpu/AuxOperationsSeen.h"
#include "tests/platform/gpu/PixelScene.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr int kMipLevels = 7;

class MipmapBlitsTest : public PixelScene {
protected:
  /// A new RGBA8 2D texture of \p levels levels, its level 0 bound as the
  /// colour of a new framebuffer and drawn with the ramp.
  void makeRampTexture(GLsizei levels, GLuint& texture, GLuint& framebuffer) {
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), levels, GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    drawRamp();
  }

  /// Draws red rising with x and green with y over the bound framebuffer:
  /// texel (x, y) of a 64-pixel-wide target gets (x + 0.5) / 64 and
  /// (y + 0.5) / 64, rounded to 8 bits.
  void drawRamp() {
    use(kPositionAndColour, kShade);
    std::vector<float> v;
    for (const auto& p : {std::pair<float, float>{0, 0}, {64, 0}, {0, 64}, {64, 64}}) {
      for (float f : clip(p.first, p.second))
        v.push_back(f);
      for (float f : {p.first / 64.0f, p.second / 64.0f, 0.25f, 1.0f})
        v.push_back(f);
    }
    vertices(v, 4, 4);
    draw(GL_TRIANGLE_STRIP, 4);
  }

  /// Blits level \p level of \p texture 1:1 into the window and reads the
  /// window back.
  void readLevel(GLuint framebuffer, GLuint texture, int level, SurfaceImage& image) {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(level));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    const GLint side = Size >> level;
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffer);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
    gl("glBlitFramebuffer", GLint(0), GLint(0), side, side, GLint(0), GLint(0), side, side,
       GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(readBack(image));
  }

  /// The levels each internal blit of the batches sent since \p first reads
  /// and writes: the source view's first level and the target's level. The
  /// resolve of a level's compression before it is read is no blit.
  static std::vector<std::pair<uint32_t, uint32_t>> mipBlitLevelsSince(size_t first) {
    gl("glFlush");
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    std::vector<std::pair<uint32_t, uint32_t>> blits;
    for (size_t b = first; b < batches.size(); ++b) {
      const sim::SubmittedBatch& batch = batches[b];
      const sim::SubmittedRelocation* surfaceBase = relocationAt(batch, 16);
      std::pair<uint32_t, uint32_t> levels{~0u, ~0u};
      bool auxOperation = false;
      for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
        const std::string name = c.name();
        if (name == "PIXEL_SHADER")
          auxOperation = (c.dword(6) & (1u << 8)) != 0 || (c.dword(6) >> 6 & 3u) != 0;
        if (name == "BINDING_TABLE_EDIT_PS" && surfaceBase)
          for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
            const uint32_t entry = c.dword(i) >> 16 & 0xFF;
            uint32_t state[16] = {};
            if ((entry != 16 && entry != 48) ||
                !kernel().readGpuMemory(surfaceBase->TargetAddress + (c.dword(i) & 0xFFFF) * 64, state, 64))
              continue;
            if (entry == 16)
              levels.first = (state[5] >> 4 & 15) | (state[5] & 15) << 8;
            else
              levels.second = state[5] & 15;
          }
        if (name == "PRIMITIVE_TOPOLOGY" && (c.dword(1) & 0x3F) == 0x0F) {
          if (!auxOperation)
            blits.push_back(levels);
          levels = {~0u, ~0u};
        }
      }
    }
    return blits;
  }
};

/// One channel of a level as 8-bit values, [y][x].
using MipChannel = std::vector<std::vector<int>>;

/// The next level of \p level: each texel the rounded mean of the four
/// under it.
MipChannel boxAverage(const MipChannel& level) {
  const size_t side = level.size() / 2;
  MipChannel next(side, std::vector<int>(side));
  for (size_t y = 0; y < side; ++y)
    for (size_t x = 0; x < side; ++x)
      next[y][x] = int(std::lround(
          (level[2 * y][2 * x] + level[2 * y][2 * x + 1] + level[2 * y + 1][2 * x] + level[2 * y + 1][2 * x + 1]) /
          4.0));
  return next;
}

TEST_P(MipmapBlitsTest, EachLevelIsTheBoxAverageOfTheLevelBefore) {
  GLuint texture = 0, framebuffer = 0;
  ASSERT_NO_FATAL_FAILURE(makeRampTexture(kMipLevels, texture, framebuffer));
  gl("glFlush");
  const size_t first = kernel().submittedBatches().size();
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<std::pair<uint32_t, uint32_t>> blits = mipBlitLevelsSince(first);
  ASSERT_EQ(blits.size(), size_t(kMipLevels - 1)) << "one blit per generated level";
  for (uint32_t n = 1; n < kMipLevels; ++n) {
    EXPECT_EQ(blits[n - 1].first, n - 1) << "level " << n << " reads level " << n - 1 << " alone";
    EXPECT_EQ(blits[n - 1].second, n) << "level " << n << " is written";
  }

  MipChannel red(Size, std::vector<int>(Size)), green(Size, std::vector<int>(Size));
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      red[y][x] = int(std::lround(unorm8((x + 0.5f) / 64.0f) * 255.0f));
      green[y][x] = int(std::lround(unorm8((y + 0.5f) / 64.0f) * 255.0f));
    }
  for (int level = 1; level < kMipLevels; ++level) {
    SCOPED_TRACE(level);
    red = boxAverage(red);
    green = boxAverage(green);
    SurfaceImage image;
    ASSERT_NO_FATAL_FAILURE(readLevel(framebuffer, texture, level, image));
    const int side = Size >> level;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const gpu::Texel& t = image.window(uint32_t(x), uint32_t(y));
        ASSERT_NEAR(t.f(0) * 255.0f, red[y][x], 1.0) << x << ", " << y;
        ASSERT_NEAR(t.f(1) * 255.0f, green[y][x], 1.0) << x << ", " << y;
        ASSERT_NEAR(t.f(2), unorm8(0.25f), 1.0 / 255) << x << ", " << y;
      }
  }
}

/// A texture of immutable storage and the blits its glGenerateMipmap draws.
struct MipmapShapeCase {
  const char* what;
  GLenum target;
  GLsizei levels, width, height, depth;
  size_t blits;
};

// One blit per generated level and layer or face; 1D textures, and a
// texture with one level, draw nothing (1D ones are left to the CPU).
TEST_P(MipmapBlitsTest, EveryLevelOfEveryLayerAndFaceIsOneBlit) {
  const MipmapShapeCase cases[] = {
      {"256 x 1 down to 1 x 1", GL_TEXTURE_2D, 9, 256, 1, 1, 8},
      {"one level: nothing to draw", GL_TEXTURE_2D, 1, 16, 16, 1, 0},
      {"a 2D array of three layers", GL_TEXTURE_2D_ARRAY, 5, 16, 16, 3, 12},
      {"a cube map: each face", GL_TEXTURE_CUBE_MAP, 5, 16, 16, 1, 24},
      {"1D: refused", GL_TEXTURE_1D, 5, 16, 1, 1, 0},
  };
  for (const MipmapShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (gles() && c.target == GL_TEXTURE_1D)
      continue;
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    if (c.target == GL_TEXTURE_2D_ARRAY)
      gl("glTexStorage3D", c.target, c.levels, GLenum(GL_RGBA8), c.width, c.height, c.depth);
    else if (c.target == GL_TEXTURE_1D)
      gl("glTexStorage1D", c.target, c.levels, GLenum(GL_RGBA8), c.width);
    else
      gl("glTexStorage2D", c.target, c.levels, GLenum(GL_RGBA8), c.width, c.height);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glGenerateMipmap", c.target);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<std::pair<uint32_t, uint32_t>> blits = mipBlitLevelsSince(first);
    ASSERT_EQ(blits.size(), c.blits);
    // Each face is generated on its own; within a face each level, all
    // its layers, before the next.
    const size_t chain = size_t(c.levels - 1);
    const size_t layers = c.target == GL_TEXTURE_2D_ARRAY ? size_t(c.depth) : 1;
    for (size_t i = 0; i < blits.size(); ++i)
      EXPECT_EQ(blits[i].second, 1 + (i / layers) % chain) << "levels in increasing order, blit " << i;
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// A fast-cleared level 0 of a tracked texture, with a colour ramp drawn
// into its main surface before the clear: a clear colour of zeros and
// ones lets the level be sampled through its aux surface, so the level
// blit resolves nothing first and still reads the clear colour, never the
// ramp under it.
TEST_P(MipmapBlitsTest, AFastClearedLevelIsSampledThroughItsAuxSurface) {
  GLuint texture = 0, framebuffer = 0;
  ASSERT_NO_FATAL_FAILURE(makeRampTexture(2, texture, framebuffer));
  gl("glFlush");
  size_t first = kernel().submittedBatches().size();
  gl("glClearColor", 1.0f, 0.0f, 1.0f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glFlush");
  ASSERT_EQ(auxOperationsSince(first).fastClears, 1u);
  first = kernel().submittedBatches().size();
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(mipBlitLevelsSince(first).size(), 1u) << "level 1 is one blit";
  EXPECT_EQ(auxOperationsSince(first).resolves, 0u) << "level 0 is sampled with its aux surface";
  SurfaceImage image;
  ASSERT_NO_FATAL_FAILURE(readLevel(framebuffer, texture, 1, image));
  int wrong = 0;
  for (uint32_t y = 0; y < uint32_t(Size / 2); ++y)
    for (uint32_t x = 0; x < uint32_t(Size / 2); ++x) {
      const gpu::Texel& t = image.window(x, y);
      wrong += t.f(0) != 1.0f || t.f(1) != 0.0f || t.f(2) != 1.0f || t.f(3) != 1.0f ? 1 : 0;
    }
  EXPECT_EQ(wrong, 0) << "level 1 holds the clear colour";
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// A tracked luminance-alpha texture (compatibility only): each level is
// one blit, and reads back with the luminance and the alpha of every texel
// the rounded mean of the four under it, each channel on its own (a level
// that lost the alpha, or wrote the luminance into it, shows).
TEST_P(MipmapBlitsTest, LuminanceAlphaLevelsKeepBothChannels) {
  if (GetParam().Api != LoaderApi::Compat)
    GTEST_SKIP() << "luminance-alpha textures are of the compatibility profile";
  constexpr GLenum kLuminanceAlpha = 0x190A, kLuminance8Alpha8 = 0x8045;
  constexpr int kSide = 16, kLevels = 5;
  MipChannel luminance(kSide, std::vector<int>(kSide)), alpha(kSide, std::vector<int>(kSide));
  std::vector<uint8_t> texels;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      luminance[y][x] = (x * 37 + y * 11) % 256;
      alpha[y][x] = 255 - (x * 5 + y * 29) % 256;
      texels.push_back(uint8_t(luminance[y][x]));
      texels.push_back(uint8_t(alpha[y][x]));
    }
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(kLevels), kLuminance8Alpha8, GLsizei(kSide), GLsizei(kSide));
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kSide), GLsizei(kSide),
     kLuminanceAlpha, GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
  gl("glFlush");
  const size_t first = kernel().submittedBatches().size();
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<std::pair<uint32_t, uint32_t>> blits = mipBlitLevelsSince(first);
  ASSERT_EQ(blits.size(), size_t(kLevels - 1)) << "one blit per generated level";
  for (int level = 1; level < kLevels; ++level) {
    SCOPED_TRACE(level);
    luminance = boxAverage(luminance);
    alpha = boxAverage(alpha);
    const int side = kSide >> level;
    std::vector<uint8_t> read(size_t(side * side * 2), 0xA5);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(level), kLuminanceAlpha, GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const size_t at = size_t(y * side + x) * 2;
        ASSERT_NEAR(read[at], luminance[y][x], 1) << "luminance at " << x << ", " << y;
        ASSERT_NEAR(read[at + 1], alpha[y][x], 1) << "alpha at " << x << ", " << y;
      }
  }
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(4));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
  gl("glDeleteTextures", GLsizei(1), &texture);
}

QA_ON_EVERY_API(MipmapBlitsTest);

} // namespace
} // namespace qa::test
