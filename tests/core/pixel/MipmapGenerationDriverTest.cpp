// glGenerateMipmap through the loaded driver: the levels below the base
// are defined with the halved sizes and filled with the box filter of
// their predecessor, levels past the maximum level and levels outside the
// run keep what they held, and every level reads back with glGetTexImage
// as an independent box filter computes it.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qa::test {
namespace {

/// A tightly packed RGBA8 image.
struct MipTestImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  uint8_t at(int x, int y, int k) const { return bytes[size_t((y * width + x) * 4 + k)]; }
};

MipTestImage mipTestPattern(int width, int height, int seed) {
  MipTestImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 4; ++k)
        image.bytes[size_t((y * width + x) * 4 + k)] = uint8_t(seed + x * 37 + y * 91 + k * 53 + x * y * 13);
  return image;
}

/// The next level of a 2D chain: each texel the mean of the four texels at
/// twice its position, a dimension of 1 repeating its texel, an odd last
/// row or column left out; the mean of the normalised bytes in double
/// precision, scaled back and rounded to nearest even (RGBA8 is stored as
/// one packed word).
MipTestImage nextMipTestLevel(const MipTestImage& source) {
  const int width = std::max(1, source.width / 2), height = std::max(1, source.height / 2);
  MipTestImage next{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int x0 = 2 * x, y0 = 2 * y;
      const int x1 = source.width == 1 ? x0 : x0 + 1, y1 = source.height == 1 ? y0 : y0 + 1;
      for (int k = 0; k < 4; ++k) {
        double sum = 0.0;
        // Summed in the order (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
        for (const int sy : {y0, y1})
          for (const int sx : {x0, x1})
            sum += source.at(sx, sy, k) * (1.0 / 255.0);
        next.bytes[size_t((y * width + x) * 4 + k)] = uint8_t(std::nearbyint(sum * 0.25 * 255.0));
      }
    }
  return next;
}

class MipmapGenerationDriverTest : public LoadedContext {
protected:
  static GLuint bindMipTestTexture() {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    return name;
  }

  static void defineMipTestLevel(GLint level, const MipTestImage& image) {
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), level, GLint(GL_RGBA8), GLsizei(image.width), GLsizei(image.height),
       GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(image.bytes.data()));
  }

  static void setMipTestLevelRange(GLint base, GLint max) {
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BASE_LEVEL), base);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LEVEL), max);
  }

  static GLint mipTestLevelSize(GLint level, GLenum which) {
    GLint value = -1;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), level, which, &value);
    return value;
  }

  static std::vector<uint8_t> readMipTestLevel(GLint level, int width, int height) {
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4, 0xA5);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(bytes.data()));
    return bytes;
  }

  /// Every level from base + 1 while the chain halves, up to \p lastLevel,
  /// has the oracle's size and texels.
  static void expectMipTestChain(MipTestImage level, GLint base, GLint lastLevel) {
    for (GLint l = base + 1; l <= lastLevel; ++l) {
      SCOPED_TRACE("level " + std::to_string(l));
      level = nextMipTestLevel(level);
      ASSERT_EQ(mipTestLevelSize(l, GL_TEXTURE_WIDTH), level.width);
      ASSERT_EQ(mipTestLevelSize(l, GL_TEXTURE_HEIGHT), level.height);
      EXPECT_EQ(readMipTestLevel(l, level.width, level.height), level.bytes);
    }
  }
};

TEST_F(MipmapGenerationDriverTest, GeneratedLevelsMatchTheBoxFilterOfTheirPredecessors) {
  struct Case {
    const char* what;
    bool immutable;
    int width, height;
    GLint base;
    /// The last level the chain reaches.
    GLint lastLevel;
  };
  const Case cases[] = {
      {"8 x 8 image", false, 8, 8, 0, 3},
      {"5 x 3 from the even part", false, 5, 3, 0, 2},
      {"1 x 8 repeats its column", false, 1, 8, 0, 3},
      {"16 x 2 keeps halving the width", false, 16, 2, 0, 4},
      {"base level 1, 4 x 4", false, 4, 4, 1, 3},
      {"8 x 8 storage", true, 8, 8, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindMipTestTexture();
    const MipTestImage base = mipTestPattern(c.width, c.height, 5);
    if (c.immutable) {
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(c.lastLevel + 1), GLenum(GL_RGBA8), GLsizei(c.width),
         GLsizei(c.height));
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), c.base, GLint(0), GLint(0), GLsizei(c.width), GLsizei(c.height),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(base.bytes.data()));
    } else {
      defineMipTestLevel(c.base, base);
    }
    setMipTestLevelRange(c.base, 1000);
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectMipTestChain(base, c.base, c.lastLevel);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(MipmapGenerationDriverTest, LevelsOutsideTheRunKeepTheirContents) {
  // Maximum level 1: only level 1 is generated; level 2, defined before
  // with its own texels, keeps them, as does the level below a base of 1.
  struct Case {
    const char* what;
    GLint base, max;
    /// The level generated, and the two kept levels.
    GLint generated, keptBelow, keptAbove;
  };
  const Case cases[] = {
      {"maximum level 1", 0, 1, 1, -1, 2},
      {"base 1, maximum 2", 1, 2, 2, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindMipTestTexture();
    std::vector<MipTestImage> chain;
    for (GLint l = 0; l <= 3; ++l) {
      chain.push_back(mipTestPattern(16 >> l, 16 >> l, 40 + l));
      defineMipTestLevel(l, chain.back());
    }
    setMipTestLevelRange(c.base, c.max);
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const MipTestImage expected = nextMipTestLevel(chain[size_t(c.base)]);
    EXPECT_EQ(readMipTestLevel(c.generated, expected.width, expected.height), expected.bytes);
    for (const GLint kept : {c.keptBelow, c.keptAbove}) {
      if (kept < 0)
        continue;
      SCOPED_TRACE("kept level " + std::to_string(kept));
      const MipTestImage& own = chain[size_t(kept)];
      EXPECT_EQ(readMipTestLevel(kept, own.width, own.height), own.bytes);
    }
  }
}

} // namespace
} // namespace qa::test
