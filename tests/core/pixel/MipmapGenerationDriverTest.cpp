// glGenerateMipmap through the loaded driver: the levels below the base
// are defined with the halved sizes and filled with the box filter of
// their predecessor, levels past the maximum level and levels outside the
// run keep what they held, and every level reads back with glGetTexImage
// as an independent box filter computes it; depth levels are drawn as the
// means of the level before.
#include "tests/core/pixel/MipTestOracle.h"
#include "tests/support/BlitRecords.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

namespace qa::test {
namespace {

class MipmapGenerationDriverTest : public LoadedContext {
protected:
  static void expectFewerChannelLevelsFilled();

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

/// Levels in the texture's GPU surface (glTexStorage2D) of one- and
/// two-channel 8-bit formats, luminance-alpha among them, come out as the
/// box filter of each channel, read back in the format's own layout.
void MipmapGenerationDriverTest::expectFewerChannelLevelsFilled() {
  struct Case {
    const char* what;
    GLenum internalFormat, format;
    int channels;
  };
  // The compatibility layouts' enums.
  constexpr GLenum kAlpha = 0x1906, kLuminance = 0x1909, kLuminanceAlpha = 0x190A;
  const Case cases[] = {
      {"GL_LUMINANCE8_ALPHA8", GL_LUMINANCE8_ALPHA8_EXT, kLuminanceAlpha, 2},
      {"GL_LUMINANCE8", GL_LUMINANCE8_EXT, kLuminance, 1},
      {"GL_ALPHA8", GL_ALPHA8_EXT, kAlpha, 1},
      {"GL_RG8", GL_RG8, GL_RG, 2},
      {"GL_R8", GL_R8, GL_RED, 1},
  };
  constexpr int kSize = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    // The pattern's first channels are the format's.
    const MipTestImage rgba = mipTestPattern(kSize, kSize, 23);
    std::vector<uint8_t> texels;
    for (size_t i = 0; i < rgba.bytes.size(); i += 4)
      texels.insert(texels.end(), rgba.bytes.begin() + std::ptrdiff_t(i),
                    rgba.bytes.begin() + std::ptrdiff_t(i) + c.channels);
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(4), c.internalFormat, GLsizei(kSize), GLsizei(kSize));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kSize), GLsizei(kSize),
       c.format, GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    MipTestImage level = rgba;
    for (GLint l = 1; l <= 3; ++l) {
      SCOPED_TRACE("level " + std::to_string(l));
      level = nextMipTestLevel(level);
      std::vector<uint8_t> expected;
      for (size_t i = 0; i < level.bytes.size(); i += 4)
        expected.insert(expected.end(), level.bytes.begin() + std::ptrdiff_t(i),
                        level.bytes.begin() + std::ptrdiff_t(i) + c.channels);
      std::vector<uint8_t> read(expected.size(), 0xA5);
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), l, c.format, GLenum(GL_UNSIGNED_BYTE),
         static_cast<void*>(read.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(read, expected);
    }
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(4));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
  }
}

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

TEST_F(MipmapGenerationDriverTest, StoredFormatsOfFewerChannelsFillTheirLevels) {
  expectFewerChannelLevelsFilled();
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

TEST_F(MipmapGenerationDriverTest, EveryTargetShapeFillsItsLevels) {
  // A 3D texture halves its depth (5 gives 2, 1, 1), an array keeps its
  // layers, a cube map generates each face from its own base.
  struct Case {
    const char* what;
    GLenum target;
    int width, height, depth;
    GLint lastLevel;
    MipTestShape shape;
  };
  const Case cases[] = {
      {"3D 8 x 8 x 5", GL_TEXTURE_3D, 8, 8, 5, 3, MipTestShape::Volume},
      {"2D array of 5 layers", GL_TEXTURE_2D_ARRAY, 8, 4, 5, 3, MipTestShape::Layers},
      {"1D array of 3 layers", GL_TEXTURE_1D_ARRAY, 8, 1, 3, 3, MipTestShape::LineLayers},
      {"cube map 8 x 8", GL_TEXTURE_CUBE_MAP, 8, 8, 1, 3, MipTestShape::Flat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", c.target, name);
    const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
    const int faces = cube ? 6 : 1;
    std::vector<MipTestImage> bases;
    for (int f = 0; f < faces; ++f) {
      bases.push_back(mipTestPattern(c.width, c.height, 11 + 17 * f, c.depth));
      const void* texels = bases.back().bytes.data();
      if (cube)
        gl("glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), GLint(0), GLint(GL_RGBA8), GLsizei(c.width),
           GLsizei(c.height), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texels);
      else if (c.target == GL_TEXTURE_1D_ARRAY)
        gl("glTexImage2D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(c.width), GLsizei(c.depth), GLint(0),
           GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texels);
      else
        gl("glTexImage3D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(c.width), GLsizei(c.height),
           GLsizei(c.depth), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texels);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glGenerateMipmap", c.target);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int f = 0; f < faces; ++f) {
      SCOPED_TRACE("face " + std::to_string(f));
      const GLenum image = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f) : c.target;
      MipTestImage level = bases[size_t(f)];
      for (GLint l = 1; l <= c.lastLevel; ++l) {
        SCOPED_TRACE("level " + std::to_string(l));
        level = nextMipTestLevel(level, c.shape);
        // A 1D array's layers are the rows of its images.
        const int rows = c.target == GL_TEXTURE_1D_ARRAY ? level.depth : level.height;
        const int slices = c.target == GL_TEXTURE_1D_ARRAY ? 1 : level.depth;
        GLint width = -1, height = -1, depth = -1;
        gl("glGetTexLevelParameteriv", image, l, GLenum(GL_TEXTURE_WIDTH), &width);
        gl("glGetTexLevelParameteriv", image, l, GLenum(GL_TEXTURE_HEIGHT), &height);
        gl("glGetTexLevelParameteriv", image, l, GLenum(GL_TEXTURE_DEPTH), &depth);
        ASSERT_EQ(width, level.width);
        ASSERT_EQ(height, rows);
        ASSERT_EQ(depth, slices);
        std::vector<uint8_t> read(level.bytes.size(), 0xA5);
        gl("glGetTexImage", image, l, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(read.data()));
        EXPECT_EQ(read, level.bytes);
      }
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(MipmapGenerationDriverTest, LevelsDefinedAfterTheStorageKeepEveryLayerInIt) {
  // The storage is made from level 0 (an attachment's completeness check)
  // before the run defines the levels below it; every level is then
  // rendered from through a framebuffer, in its first, second and last
  // layer or slice: each has its own place in the storage. The 1D array's
  // level 0 passes 1 MiB, the size from which its storage could hold the
  // first level alone.
  struct Case {
    const char* what;
    GLenum target;
    int width, height, depth;
    GLint lastLevel;
    MipTestShape shape;
  };
  const Case cases[] = {
      {"1D array, 1024 x 260 layers", GL_TEXTURE_1D_ARRAY, 1024, 1, 260, 10, MipTestShape::LineLayers},
      {"2D array, 16 x 8 x 5 layers", GL_TEXTURE_2D_ARRAY, 16, 8, 5, 4, MipTestShape::Layers},
      {"3D, 16 x 8 x 8", GL_TEXTURE_3D, 16, 8, 8, 4, MipTestShape::Volume},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", c.target, name);
    const MipTestImage base = mipTestPattern(c.width, c.height, 29, c.depth);
    const void* texels = base.bytes.data();
    if (c.target == GL_TEXTURE_1D_ARRAY)
      gl("glTexImage2D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(c.width), GLsizei(c.depth), GLint(0),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texels);
    else
      gl("glTexImage3D", c.target, GLint(0), GLint(GL_RGBA8), GLsizei(c.width), GLsizei(c.height), GLsizei(c.depth),
         GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texels);
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    const auto attach = [&](GLint level, GLint layer) {
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), name, level, layer);
      return gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER));
    };
    ASSERT_EQ(attach(0, 0), GLenum(GL_FRAMEBUFFER_COMPLETE));
    const std::vector<uint64_t> objects = kernel().liveObjectSizes();
    ASSERT_TRUE(std::any_of(objects.begin(), objects.end(),
                            [&](uint64_t bytes) { return bytes >= base.bytes.size(); }))
        << "the storage of level 0 exists before the run";
    gl("glGenerateMipmap", c.target);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    MipTestImage level = base;
    for (GLint l = 1; l <= c.lastLevel; ++l) {
      level = nextMipTestLevel(level, c.shape);
      for (const int layer : {0, 1, level.depth - 1}) {
        if (layer >= level.depth)
          continue;
        SCOPED_TRACE("level " + std::to_string(l) + ", layer " + std::to_string(layer));
        ASSERT_EQ(attach(l, layer), GLenum(GL_FRAMEBUFFER_COMPLETE));
        const size_t bytes = size_t(level.width) * size_t(level.height) * 4;
        std::vector<uint8_t> read(bytes, 0xA5);
        gl("glReadPixels", GLint(0), GLint(0), GLsizei(level.width), GLsizei(level.height), GLenum(GL_RGBA),
           GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(read.data()));
        const auto first = level.bytes.begin() + std::ptrdiff_t(level.offset(0, 0, layer, 0));
        EXPECT_EQ(read, std::vector<uint8_t>(first, first + std::ptrdiff_t(bytes)));
      }
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  }
}

TEST_F(MipmapGenerationDriverTest, VolumeLevelsInTheStorageAreDrawnSliceBySlice) {
  // RGBA8 storages: each slice of a generated level is one draw, and each
  // texel the mean of the 2 x 2 x 2 texels under it (a side of 1 repeats
  // its texel, a depth-1 level's only slice is averaged with itself), as
  // the box filter gives it. The GPU filters in single precision, so a
  // mean that falls halfway between two bytes may round either way.
  struct Case {
    const char* what;
    int width, height, depth;
    GLint lastLevel;
    size_t draws;
  };
  const Case cases[] = {
      {"16 x 8 x 8: 4, 2, 1 and 1 slices", 16, 8, 8, 4, 4 + 2 + 1 + 1},
      {"4 x 4 x 16: the depth halves on past 1 x 1", 4, 4, 16, 4, 8 + 4 + 2 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_3D), name);
    gl("glTexStorage3D", GLenum(GL_TEXTURE_3D), GLsizei(c.lastLevel + 1), GLenum(GL_RGBA8), GLsizei(c.width),
       GLsizei(c.height), GLsizei(c.depth));
    const MipTestImage base = mipTestPattern(c.width, c.height, 37, c.depth);
    gl("glTexSubImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(c.width),
       GLsizei(c.height), GLsizei(c.depth), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(base.bytes.data()));
    gl("glFlush");
    const size_t start = kernel().submittedBatches().size();
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_3D));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(primitivesFlushedSince(start), c.draws) << "one draw per slice of every generated level";
    MipTestImage level = base;
    for (GLint l = 1; l <= c.lastLevel; ++l) {
      SCOPED_TRACE("level " + std::to_string(l));
      level = nextMipTestLevel(level, MipTestShape::Volume);
      std::vector<uint8_t> read(level.bytes.size(), 0xA5);
      gl("glGetTexImage", GLenum(GL_TEXTURE_3D), l, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void*>(read.data()));
      size_t off = 0;
      for (size_t i = 0; i < read.size(); ++i)
        off += std::abs(int(read[i]) - int(level.bytes[i])) > 1;
      EXPECT_EQ(off, 0u) << "bytes more than one away from the box filter";
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

/// sRGB decoding and encoding of one normalised component in single
/// precision, as the sRGB filter takes them.
float mipTestSrgbToLinear(double value) {
  const float c = float(value);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float mipTestLinearToSrgb(double value) {
  const float c = float(value);
  if (c < 0.0031308f) return 12.92f * c;
  return c < 1.0f ? 1.055f * std::pow(c, 0.41666666f) - 0.055f : 1.0f;
}

TEST_F(MipmapGenerationDriverTest, SrgbTexturesAverageInLinearLight) {
  // Level 0 of 2 x 1 texels, black and white in red, 0 and 255 in alpha:
  // level 1 holds half the light in red (188, not 128) and the plain
  // average in alpha; green and blue of 0 and 100 average in linear light.
  bindMipTestTexture();
  const uint8_t texels[8] = {0, 0, 0, 0, 255, 100, 100, 255};
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_SRGB8_ALPHA8), GLsizei(2), GLsizei(1), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels));
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> expected(4);
  for (int k = 0; k < 3; ++k) {
    const double linear = (double(mipTestSrgbToLinear(texels[k] * (1.0 / 255.0))) +
                           double(mipTestSrgbToLinear(texels[4 + k] * (1.0 / 255.0)))) *
                          0.5;
    expected[size_t(k)] = uint8_t(std::nearbyint(double(mipTestLinearToSrgb(linear)) * 255.0));
  }
  expected[3] = uint8_t(std::nearbyint((texels[3] * (1.0 / 255.0) + texels[7] * (1.0 / 255.0)) * 0.5 * 255.0));
  EXPECT_EQ(expected[0], 188);
  EXPECT_EQ(readMipTestLevel(1, 1, 1), expected);
}

TEST_F(MipmapGenerationDriverTest, DepthLevelsAreDrawnAsTheMeanOfTheLevelBefore) {
  // Depth-only levels are drawn through the depth buffer in the texture's
  // GPU surface, each level the filtered level before it: level 1 of a
  // 4 x 4 image holds the means of its 2 x 2 quads, to the format's
  // precision, whether glTexStorage2D laid the chain out or glTexImage2D
  // defined the base (its levels then move into the surface first). A
  // packed depth-stencil layout has no draw, and no depth layout a CPU
  // filter: such a chain stays as it was, without an error (level 1
  // undefined).
  struct Case {
    const char* what;
    GLenum internalFormat;
    bool storage;
    bool generated;
    double tolerance;
  };
  const Case cases[] = {
      {"GL_DEPTH_COMPONENT16", GL_DEPTH_COMPONENT16, true, true, 2.0 / 65535.0},
      {"GL_DEPTH_COMPONENT24", GL_DEPTH_COMPONENT24, true, true, 2.0 / 16777215.0},
      {"GL_DEPTH_COMPONENT32F", GL_DEPTH_COMPONENT32F, true, true, 1e-6},
      {"GL_DEPTH24_STENCIL8 image", GL_DEPTH24_STENCIL8, false, false, 0.0},
      {"GL_DEPTH_COMPONENT16 image", GL_DEPTH_COMPONENT16, false, true, 2.0 / 65535.0},
      {"GL_DEPTH_COMPONENT24 image", GL_DEPTH_COMPONENT24, false, true, 2.0 / 16777215.0},
      {"GL_DEPTH_COMPONENT32F image", GL_DEPTH_COMPONENT32F, false, true, 1e-6},
  };
  std::vector<float> depths(16);
  for (size_t i = 0; i < depths.size(); ++i)
    depths[i] = float((i * 7 % 16) / 16.0 + 0.01 * double(i % 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindMipTestTexture();
    const bool packedFormat = c.internalFormat == GL_DEPTH24_STENCIL8;
    const GLenum format = packedFormat ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT;
    const GLenum type = packedFormat ? GL_UNSIGNED_INT_24_8 : GL_FLOAT;
    std::vector<uint32_t> packed(16);
    for (size_t i = 0; i < packed.size(); ++i)
      packed[i] = uint32_t(double(depths[i]) * 16777215.0) << 8;
    const void* texels = packedFormat ? static_cast<const void*>(packed.data()) : depths.data();
    if (c.storage) {
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), c.internalFormat, GLsizei(4), GLsizei(4));
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(4), GLsizei(4), format,
         type, texels);
    } else {
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.internalFormat), GLsizei(4), GLsizei(4), GLint(0),
         format, type, texels);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (!c.generated) {
      EXPECT_EQ(mipTestLevelSize(1, GL_TEXTURE_WIDTH), 0);
      continue;
    }
    ASSERT_EQ(mipTestLevelSize(1, GL_TEXTURE_WIDTH), 2);
    // The stored base, read back, is what the means are taken of.
    std::vector<float> base(16, -1.0f), level1(4, -1.0f);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(base.data()));
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(1), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(level1.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const double mean = (double(base[size_t(2 * y * 4 + 2 * x)]) + base[size_t(2 * y * 4 + 2 * x + 1)] +
                             base[size_t((2 * y + 1) * 4 + 2 * x)] + base[size_t((2 * y + 1) * 4 + 2 * x + 1)]) /
                            4.0;
        EXPECT_NEAR(double(level1[size_t(y * 2 + x)]), mean, c.tolerance) << "texel (" << x << ", " << y << ")";
      }
  }
}

/// A half of the normal range and its value, decoded from its fields.
double mipTestHalfValue(uint16_t half) {
  return std::ldexp(1.0 + (half & 0x3FF) / 1024.0, ((half >> 10) & 0x1F) - 15) * ((half >> 15) ? -1.0 : 1.0);
}

/// A value of the normal half range as a half, its mantissa cut (not
/// rounded) to 10 bits.
uint16_t mipTestTruncatedHalf(double value) {
  const float single = float(value);
  const int exponent = std::ilogb(single);
  const double mantissa = std::ldexp(std::fabs(double(single)), -exponent) - 1.0;
  return uint16_t((single < 0 ? 0x8000 : 0) | (exponent + 15) << 10 | int(std::floor(mantissa * 1024.0)));
}

TEST_F(MipmapGenerationDriverTest, HalfFloatLevelsTruncateTheirAverages) {
  // 2 x 2 halves of the normal range: level 1 holds each component's mean,
  // truncated to the half below it.
  bindMipTestTexture();
  std::vector<uint16_t> halves(16);
  for (size_t i = 0; i < halves.size(); ++i)
    halves[i] = uint16_t(0x3800 + i * 0x0123 + (i % 3) * 0x0C01);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA16F), GLsizei(2), GLsizei(2), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_HALF_FLOAT), static_cast<const void*>(halves.data()));
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint16_t> expected(4);
  for (size_t k = 0; k < 4; ++k) {
    double sum = 0.0;
    for (size_t texel = 0; texel < 4; ++texel)
      sum += mipTestHalfValue(halves[texel * 4 + k]);
    expected[k] = mipTestTruncatedHalf(sum * 0.25);
  }
  std::vector<uint16_t> read(4, 0xA5A5);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(1), GLenum(GL_RGBA), GLenum(GL_HALF_FLOAT),
     static_cast<void*>(read.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(read, expected);
}

/// The blits of the batches sent since \p first, after a flush.
std::vector<DecodedBlit> mipmapBlitsSince(size_t first) {
  platform::glapiCall<void>("glFlush");
  std::vector<DecodedBlit> out;
  const std::vector<sim::SubmittedBatch> batches = sim::simulatedKernel().submittedBatches();
  for (size_t b = first; b < batches.size(); ++b)
    for (const DecodedBlit& blit : decodeBlits(batches[b]))
      out.push_back(blit);
  return out;
}

/// Colour textures left untracked: their storage is one allocation the
/// texture's own SurfaceState describes (depth-only storages are so always).
class UntrackedMipmapDriverTest : public MipmapGenerationDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_surfResPathTextureResourceColorNonMsaa", "0"}};
  }

  static constexpr uint32_t kSourceEntry = 16, kTargetEntry = 48;
  static constexpr uint32_t kType1D = 0, kType2D = 1, kTypeCube = 3;
};

TEST_F(UntrackedMipmapDriverTest, EachLayerRunsThroughItsLevelsInViewsOfTheWholeAllocation) {
  // 8 x 8 RGBA8 storages of four levels: every layer (or face) is drawn
  // through all its levels before the next one, each level one blit whose
  // source is the whole level before it (every layer of an array, the
  // whole cube, sampled along the face's directions) and whose destination
  // is that level of the one layer; the levels read back as the box filter
  // (a 1D lookup interpolates its position along the row in single
  // precision, so a mean halfway between two bytes may round either way).
  struct Case {
    const char* what;
    GLenum target;
    int layers;
    MipTestShape shape;
    /// The surface types of source and destination.
    uint32_t sourceType, targetType;
    int byteTolerance;
  };
  const Case cases[] = {
      {"2D", GL_TEXTURE_2D, 1, MipTestShape::Flat, kType2D, kType2D, 0},
      {"2D array of 3 layers", GL_TEXTURE_2D_ARRAY, 3, MipTestShape::Layers, kType2D, kType2D, 0},
      {"1D array of 3 layers", GL_TEXTURE_1D_ARRAY, 3, MipTestShape::LineLayers, kType1D, kType1D, 1},
      {"cube map", GL_TEXTURE_CUBE_MAP, 6, MipTestShape::Flat, kTypeCube, kType2D, 0},
  };
  constexpr int kSize = 8, kLevels = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", c.target, name);
    const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
    const bool array = c.target == GL_TEXTURE_2D_ARRAY || c.target == GL_TEXTURE_1D_ARRAY;
    std::vector<MipTestImage> bases;
    if (c.target == GL_TEXTURE_2D_ARRAY) {
      gl("glTexStorage3D", c.target, GLsizei(kLevels), GLenum(GL_RGBA8), GLsizei(kSize), GLsizei(kSize),
         GLsizei(c.layers));
      bases.push_back(mipTestPattern(kSize, kSize, 61, c.layers));
      gl("glTexSubImage3D", c.target, GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(kSize), GLsizei(kSize),
         GLsizei(c.layers), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<const void*>(bases.back().bytes.data()));
    } else if (c.target == GL_TEXTURE_1D_ARRAY) {
      gl("glTexStorage2D", c.target, GLsizei(kLevels), GLenum(GL_RGBA8), GLsizei(kSize), GLsizei(c.layers));
      bases.push_back(mipTestPattern(kSize, 1, 67, c.layers));
      gl("glTexSubImage2D", c.target, GLint(0), GLint(0), GLint(0), GLsizei(kSize), GLsizei(c.layers),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(bases.back().bytes.data()));
    } else {
      gl("glTexStorage2D", c.target, GLsizei(kLevels), GLenum(GL_RGBA8), GLsizei(kSize), GLsizei(kSize));
      for (int f = 0; f < (cube ? 6 : 1); ++f) {
        bases.push_back(mipTestPattern(kSize, kSize, 71 + 13 * f));
        gl("glTexSubImage2D", cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f) : c.target, GLint(0), GLint(0),
           GLint(0), GLsizei(kSize), GLsizei(kSize), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
           static_cast<const void*>(bases.back().bytes.data()));
      }
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFinish");
    const size_t start = kernel().submittedBatches().size();
    gl("glGenerateMipmap", c.target);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    const std::vector<DecodedBlit> blits = mipmapBlitsSince(start);
    ASSERT_EQ(blits.size(), size_t(kLevels - 1) * size_t(c.layers)) << "one blit per level and layer or face";
    for (size_t b = 0; b < blits.size(); ++b) {
      const uint32_t layer = uint32_t(b / (kLevels - 1)), level = uint32_t(b % (kLevels - 1)) + 1;
      SCOPED_TRACE("layer " + std::to_string(layer) + ", level " + std::to_string(level));
      ASSERT_EQ(blits[b].surfaces.count(kSourceEntry), 1u);
      ASSERT_EQ(blits[b].surfaces.count(kTargetEntry), 1u);
      const DecodedSurfaceState source = decodeSurfaceState(blits[b].surfaces.at(kSourceEntry).data());
      const DecodedSurfaceState target = decodeSurfaceState(blits[b].surfaces.at(kTargetEntry).data());
      EXPECT_EQ(source.width, uint32_t(kSize)) << "both views describe the whole allocation from level 0";
      EXPECT_EQ(target.width, uint32_t(kSize));
      EXPECT_EQ(source.minLod, level - 1);
      EXPECT_EQ(source.mipCount, 0u) << "the source is the one level before";
      EXPECT_EQ(target.mipCount, level);
      EXPECT_EQ(source.type, c.sourceType);
      EXPECT_EQ(target.type, c.targetType);
      EXPECT_EQ(source.auxMode, 0u);
      EXPECT_EQ(target.auxMode, 0u);
      if (array) {
        EXPECT_EQ(source.minArrayElement, 0u) << "the source sees every layer";
        EXPECT_EQ(source.depth, uint32_t(c.layers));
        EXPECT_EQ(target.minArrayElement, layer);
      }
      if (cube) {
        EXPECT_EQ(source.minArrayElement, 0u) << "the whole cube is sampled";
        EXPECT_EQ(target.minArrayElement, layer) << "the face is written as a layer of the allocation";
      }
    }

    for (int f = 0; f < (cube ? 6 : 1); ++f) {
      SCOPED_TRACE("face " + std::to_string(f));
      const GLenum image = cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f) : c.target;
      MipTestImage level = bases[size_t(f)];
      for (GLint l = 1; l < kLevels; ++l) {
        SCOPED_TRACE("level " + std::to_string(l));
        level = nextMipTestLevel(level, c.shape);
        std::vector<uint8_t> read(level.bytes.size(), 0xA5);
        gl("glGetTexImage", image, l, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(read.data()));
        ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
        size_t off = 0;
        for (size_t i = 0; i < read.size(); ++i)
          off += std::abs(int(read[i]) - int(level.bytes[i])) > c.byteTolerance;
        EXPECT_EQ(off, 0u) << "bytes further from the box filter than " << c.byteTolerance;
      }
    }
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

TEST_F(UntrackedMipmapDriverTest, VolumeSlicesAreDrawnThroughOneViewOfTheWholeAllocation) {
  // An 8 x 8 x 4 RGBA8 storage of four levels: slice s of a level of
  // depth D is one blit sampling the whole level before it at depth
  // (s + 0.5) / D, source and destination both the 3D view of the whole
  // allocation (level 0's size and depth), the destination naming the
  // slice; every level is within 1 of the box filter.
  constexpr uint32_t kType3D = 2;
  constexpr int kSize = 8, kDepth = 4, kLevels = 4;
  GLuint name = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), name);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_3D), GLsizei(kLevels), GLenum(GL_RGBA8), GLsizei(kSize), GLsizei(kSize),
     GLsizei(kDepth));
  const MipTestImage base = mipTestPattern(kSize, kSize, 83, kDepth);
  gl("glTexSubImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(kSize), GLsizei(kSize),
     GLsizei(kDepth), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(base.bytes.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFinish");
  const size_t start = kernel().submittedBatches().size();
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_3D));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Draw {
    uint32_t level, slice, slices;
  };
  const Draw draws[] = {{1, 0, 2}, {1, 1, 2}, {2, 0, 1}, {3, 0, 1}};
  const std::vector<DecodedBlit> blits = mipmapBlitsSince(start);
  ASSERT_EQ(blits.size(), std::size(draws)) << "one blit per slice of every generated level";
  for (size_t b = 0; b < blits.size(); ++b) {
    const Draw& d = draws[b];
    SCOPED_TRACE("level " + std::to_string(d.level) + ", slice " + std::to_string(d.slice));
    ASSERT_EQ(blits[b].surfaces.count(kSourceEntry), 1u);
    ASSERT_EQ(blits[b].surfaces.count(kTargetEntry), 1u);
    ASSERT_EQ(blits[b].vertices.size(), 18u);
    const DecodedSurfaceState source = decodeSurfaceState(blits[b].surfaces.at(kSourceEntry).data());
    const DecodedSurfaceState target = decodeSurfaceState(blits[b].surfaces.at(kTargetEntry).data());
    for (const DecodedSurfaceState* view : {&source, &target}) {
      EXPECT_EQ(view->type, kType3D);
      EXPECT_EQ(view->width, uint32_t(kSize));
      EXPECT_EQ(view->depth, uint32_t(kDepth));
      EXPECT_EQ(view->format, 199u) << "the texture's own format";
    }
    EXPECT_EQ(source.minLod, d.level - 1);
    EXPECT_EQ(source.mipCount, 0u);
    EXPECT_EQ(target.mipCount, d.level);
    EXPECT_EQ(target.minArrayElement, d.slice);
    const float step = 1.0f / float(d.slices);
    for (int v = 0; v < 3; ++v)
      EXPECT_EQ(blits[b].vertices[size_t(v * 6 + 4)], float(d.slice) * step + 0.5f * step) << "vertex " << v;
  }
  MipTestImage level = base;
  for (GLint l = 1; l < kLevels; ++l) {
    SCOPED_TRACE("level " + std::to_string(l));
    level = nextMipTestLevel(level, MipTestShape::Volume);
    std::vector<uint8_t> read(level.bytes.size(), 0xA5);
    gl("glGetTexImage", GLenum(GL_TEXTURE_3D), l, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    size_t off = 0;
    for (size_t i = 0; i < read.size(); ++i)
      off += std::abs(int(read[i]) - int(level.bytes[i])) > 1;
    EXPECT_EQ(off, 0u) << "bytes more than one away from the box filter";
  }
  gl("glDeleteTextures", GLsizei(1), &name);
}

TEST_F(UntrackedMipmapDriverTest, StoredFormatsOfFewerChannelsFillTheirLevels) {
  // Luminance-alpha has no render format: its untracked levels are made
  // on the CPU; the others are drawn in their own formats.
  expectFewerChannelLevelsFilled();
}

TEST_F(UntrackedMipmapDriverTest, DepthLevelsAreDrawnInTheColourFormatOfTheirTexelWidth) {
  // A 32-bit float depth is drawn as a float red channel (216), a 16-bit
  // depth as a 16-bit normalised one (266), green, blue and alpha writes
  // off; a 24-bit depth, which no colour format holds as one value, is
  // drawn through the depth buffer. Every level is the mean of the 2 x 2
  // depths under it; level 2 lies past level 1's 4 texels, where the depth
  // buffer and the texture's layout must agree on the step between them.
  struct Case {
    const char* what;
    GLenum internalFormat;
    /// The destination's colour format; 0: drawn through the depth buffer.
    uint32_t colourFormat;
    double tolerance;
  };
  const Case cases[] = {
      {"GL_DEPTH_COMPONENT32F", GL_DEPTH_COMPONENT32F, 216, 1e-6},
      {"GL_DEPTH_COMPONENT16", GL_DEPTH_COMPONENT16, 266, 1.0 / 65535.0},
      {"GL_DEPTH_COMPONENT24", GL_DEPTH_COMPONENT24, 0, 2.0 / 16777215.0},
  };
  // Alpha, red, green and blue write-disable bits of the blend entry.
  constexpr uint32_t kRedOnly = 0xB;
  constexpr int kSize = 8, kLevels = 3;
  std::vector<float> depths(size_t(kSize * kSize));
  for (size_t i = 0; i < depths.size(); ++i)
    depths[i] = float(double((i * 37) % 64) / 64.0 + 0.003 * double(i % 5));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindMipTestTexture();
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(kLevels), c.internalFormat, GLsizei(kSize), GLsizei(kSize));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kSize), GLsizei(kSize),
       GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), static_cast<const void*>(depths.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFinish");
    const size_t start = kernel().submittedBatches().size();
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<DecodedBlit> blits = mipmapBlitsSince(start);
    ASSERT_EQ(blits.size(), size_t(kLevels - 1));
    for (size_t b = 0; b < blits.size(); ++b) {
      SCOPED_TRACE("level " + std::to_string(b + 1));
      if (c.colourFormat == 0)
        continue;
      ASSERT_GE(blits[b].blend.size(), 2u);
      EXPECT_EQ(blits[b].blend[1] & 0xFu, kRedOnly);
      ASSERT_EQ(blits[b].surfaces.count(kSourceEntry), 1u);
      ASSERT_EQ(blits[b].surfaces.count(kTargetEntry), 1u);
      const DecodedSurfaceState source = decodeSurfaceState(blits[b].surfaces.at(kSourceEntry).data());
      const DecodedSurfaceState target = decodeSurfaceState(blits[b].surfaces.at(kTargetEntry).data());
      EXPECT_EQ(source.format, c.colourFormat);
      EXPECT_EQ(target.format, c.colourFormat);
      EXPECT_EQ(target.mipCount, uint32_t(b + 1));
    }
    // The stored levels, read back, are what the means are taken of.
    std::vector<float> before(depths.size());
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
       static_cast<void*>(before.data()));
    for (int l = 1, side = kSize / 2; l < kLevels; ++l, side /= 2) {
      SCOPED_TRACE("level " + std::to_string(l));
      std::vector<float> level(size_t(side * side), -1.0f);
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(l), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
         static_cast<void*>(level.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const int from = side * 2;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const auto at = [&](int u, int v) { return double(before[size_t(v * from + u)]); };
          const double mean = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                               at(2 * x + 1, 2 * y + 1)) / 4.0;
          EXPECT_NEAR(double(level[size_t(y * side + x)]), mean, c.tolerance) << "texel (" << x << ", " << y << ")";
        }
      before = level;
    }
  }
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

/// A block-compressed 16 x 16 base level and the RGBA8 texels its blocks
/// define, from the published block layouts: the upper two rows of
/// blocks alternate between two values column by column (endpoint 0 on
/// even columns, endpoint 1 on odd ones), the lower two hold one value.
struct CompressedMipCase {
  const char* what;
  GLenum internalFormat;
  /// Bytes per block: 8 or 16.
  int blockBytes;
  /// Whether the colour half is an S3TC colour block, the alpha half an
  /// interpolated alpha block (DXT5) and where the one-channel block goes.
  bool colour, alpha, redOnly;
  bool srgb;
};

constexpr int kCompressedMipSize = 16;

/// An S3TC colour block: endpoints \p c0, \p c1 (RGB565) and 2-bit
/// indices; \p striped puts index 1 on the odd columns.
void appendColourBlock(std::vector<uint8_t>& out, uint16_t c0, uint16_t c1, bool striped) {
  const uint32_t indices = striped ? 0x44444444u : 0u;
  const uint8_t block[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
                            uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
  out.insert(out.end(), block, block + 8);
}

/// An interpolated 8-bit block (DXT5 alpha, RGTC red): endpoints \p a0,
/// \p a1 and 3-bit indices; \p striped puts index 1 on the odd columns.
void appendValueBlock(std::vector<uint8_t>& out, uint8_t a0, uint8_t a1, bool striped) {
  uint64_t indices = 0;
  for (int i = 0; striped && i < 16; ++i)
    indices |= uint64_t(i % 2) << (3 * i);
  out.push_back(a0);
  out.push_back(a1);
  for (int i = 0; i < 6; ++i)
    out.push_back(uint8_t(indices >> (8 * i)));
}

/// The 8-bit value of a 5- or 6-bit field by bit replication.
uint8_t expandField(uint32_t field, int bits) {
  const uint32_t v = field << (8 - bits);
  return uint8_t(v | v >> bits);
}

struct CompressedMipBase {
  std::vector<uint8_t> blocks;
  MipTestImage texels;
};

/// \p flipped puts the solid half on top.
CompressedMipBase compressedMipBase(const CompressedMipCase& c, bool flipped = false) {
  // Stripes of white and black (alpha or red 255 and 0); below, a solid
  // orange-red (alpha or red 128).
  constexpr uint16_t kWhite = 0xFFFF, kBlack = 0x0000, kSolid = 0xF9E0;
  const uint8_t solid[4] = {expandField(kSolid >> 11, 5), expandField(kSolid >> 5 & 63, 6),
                            expandField(kSolid & 31, 5), 255};
  CompressedMipBase base{{}, {kCompressedMipSize, kCompressedMipSize, 1, {}}};
  base.texels.bytes.resize(size_t(kCompressedMipSize) * kCompressedMipSize * 4);
  const int blocks = kCompressedMipSize / 4;
  for (int by = 0; by < blocks; ++by)
    for (int bx = 0; bx < blocks; ++bx) {
      const bool striped = (by < blocks / 2) != flipped;
      if (c.alpha || c.redOnly)
        appendValueBlock(base.blocks, striped ? 255 : 128, striped ? 0 : 128, striped);
      if (c.colour)
        appendColourBlock(base.blocks, striped ? kWhite : kSolid, striped ? kBlack : kSolid, striped);
    }
  for (int y = 0; y < kCompressedMipSize; ++y)
    for (int x = 0; x < kCompressedMipSize; ++x) {
      const bool striped = (y < kCompressedMipSize / 2) != flipped;
      const uint8_t stripe = x % 2 ? 0 : 255;
      uint8_t* t = &base.texels.bytes[base.texels.offset(x, y, 0, 0)];
      if (c.redOnly) {
        const uint8_t red = striped ? stripe : 128;
        t[0] = red, t[1] = 0, t[2] = 0, t[3] = 255;
        continue;
      }
      for (int k = 0; k < 3; ++k)
        t[k] = striped ? stripe : solid[k];
      t[3] = c.alpha ? (striped ? stripe : 128) : 255;
    }
  return base;
}

/// The next level as an sRGB chain gives it: R, G and B averaged in linear
/// light, alpha as it is.
MipTestImage nextSrgbMipTestLevel(const MipTestImage& source) {
  MipTestImage next = nextMipTestLevel(source);
  for (int y = 0; y < next.height; ++y)
    for (int x = 0; x < next.width; ++x)
      for (int k = 0; k < 3; ++k) {
        double linear = 0.0;
        for (const int sy : {2 * y, 2 * y + 1})
          for (const int sx : {2 * x, 2 * x + 1})
            linear += double(mipTestSrgbToLinear(source.at(sx, sy, 0, k) * (1.0 / 255.0)));
        next.bytes[next.offset(x, y, 0, k)] =
            uint8_t(std::nearbyint(double(mipTestLinearToSrgb(linear * 0.25)) * 255.0));
      }
  return next;
}

/// One channel's step in 5-bit RGB565 endpoints, the coarsest the
/// encoder stores a level's averaged texels in.
constexpr int kEncodingTolerance = 6;

/// Where a compressed chain lives: a 2D image of glCompressedTexImage2D,
/// the same in the texture's GPU surface (glTexStorage2D), or a 2D array
/// of two layers in its surface whose second layer is flipped.
enum class CompressedMipShape { Image, Storage, ArrayStorage };

constexpr int kCompressedMipLevels = 5;

class CompressedMipmapDriverTest : public LoadedContext {
protected:
  static void defineCompressedMipTexture(const CompressedMipCase& c, CompressedMipShape shape,
                                         const std::vector<CompressedMipBase>& bases);
};

/// Defines the bound texture in \p shape from the bases.
void CompressedMipmapDriverTest::defineCompressedMipTexture(const CompressedMipCase& c, CompressedMipShape shape,
                                                            const std::vector<CompressedMipBase>& bases) {
  const GLsizei size = kCompressedMipSize;
  if (shape == CompressedMipShape::Image) {
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), c.internalFormat, size, size, GLint(0),
       GLsizei(bases[0].blocks.size()), static_cast<const void*>(bases[0].blocks.data()));
    return;
  }
  if (shape == CompressedMipShape::Storage) {
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(kCompressedMipLevels), c.internalFormat, size, size);
    gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), size, size,
       c.internalFormat, GLsizei(bases[0].blocks.size()), static_cast<const void*>(bases[0].blocks.data()));
    return;
  }
  std::vector<uint8_t> layers;
  for (const CompressedMipBase& base : bases)
    layers.insert(layers.end(), base.blocks.begin(), base.blocks.end());
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(kCompressedMipLevels), c.internalFormat, size, size,
     GLsizei(bases.size()));
  gl("glCompressedTexSubImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(0), GLint(0), GLint(0), size, size,
     GLsizei(bases.size()), c.internalFormat, GLsizei(layers.size()), static_cast<const void*>(layers.data()));
}

TEST_F(CompressedMipmapDriverTest, LevelsAreTheEncodedBoxFilterOfTheDecodedBase) {
  // Every level reads back (decoded) as the box filter of the decoded
  // base, up to the encoder's quantisation: the stripes average to 128
  // (188 in an sRGB chain), the solid half keeps its colour, and level 4
  // mixes both. A filter that sampled instead of averaging, a level or
  // layer written to the wrong place or a level left undefined is far off.
  const CompressedMipCase formats[] = {
      {"DXT1 through the byte path", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, true, false, false, false},
      {"DXT5 with its alpha", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, true, true, false, false},
      {"sRGB DXT1 in linear light", GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 8, true, false, false, true},
      {"RGTC red through float RGBA", GL_COMPRESSED_RED_RGTC1, 8, false, false, true, false},
  };
  const struct {
    const char* what;
    CompressedMipShape shape;
  } shapes[] = {
      {"image", CompressedMipShape::Image},
      {"storage", CompressedMipShape::Storage},
      {"array storage", CompressedMipShape::ArrayStorage},
  };
  for (const auto& shape : shapes)
    for (const CompressedMipCase& c : formats) {
      SCOPED_TRACE(std::string(c.what) + ", " + shape.what);
      const bool array = shape.shape == CompressedMipShape::ArrayStorage;
      const GLenum target = array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
      GLuint name = 0;
      gl("glGenTextures", GLsizei(1), &name);
      gl("glBindTexture", target, name);
      std::vector<CompressedMipBase> bases{compressedMipBase(c)};
      if (array)
        bases.push_back(compressedMipBase(c, true));
      defineCompressedMipTexture(c, shape.shape, bases);
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      gl("glGenerateMipmap", target);
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      std::vector<MipTestImage> expected;
      for (const CompressedMipBase& base : bases)
        expected.push_back(base.texels);
      for (GLint level = 1; level < kCompressedMipLevels; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        for (MipTestImage& layer : expected)
          layer = c.srgb ? nextSrgbMipTestLevel(layer) : nextMipTestLevel(layer);
        GLint width = -1, height = -1, compressed = -1, bytes = -1;
        gl("glGetTexLevelParameteriv", target, level, GLenum(GL_TEXTURE_WIDTH), &width);
        gl("glGetTexLevelParameteriv", target, level, GLenum(GL_TEXTURE_HEIGHT), &height);
        gl("glGetTexLevelParameteriv", target, level, GLenum(GL_TEXTURE_COMPRESSED), &compressed);
        gl("glGetTexLevelParameteriv", target, level, GLenum(GL_TEXTURE_COMPRESSED_IMAGE_SIZE), &bytes);
        ASSERT_EQ(width, expected[0].width);
        ASSERT_EQ(height, expected[0].height);
        EXPECT_EQ(compressed, GL_TRUE);
        const int blocksAcross = (width + 3) / 4, blocksDown = (height + 3) / 4;
        EXPECT_EQ(bytes, blocksAcross * blocksDown * c.blockBytes * int(bases.size()));
        std::vector<uint8_t> want;
        for (const MipTestImage& layer : expected)
          want.insert(want.end(), layer.bytes.begin(), layer.bytes.end());
        std::vector<uint8_t> read(want.size(), 0xA5);
        gl("glGetTexImage", target, level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
           static_cast<void*>(read.data()));
        ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
        for (size_t i = 0; i < read.size(); ++i)
          ASSERT_NEAR(int(read[i]), int(want[i]), kEncodingTolerance) << "texel " << i / 4 << " channel " << i % 4;
      }
      gl("glDeleteTextures", GLsizei(1), &name);
    }
}

TEST_F(CompressedMipmapDriverTest, EveryWayOfAskingFillsTheChain) {
  // glGenerateMipmap, its direct-state form and automatic generation after
  // a definition or an update of the base all leave level 1 as the
  // filtered base. The update replaces a base of other blocks, so a level
  // generated from the first definition only shows.
  enum class Ask { Call, NamedCall, OnDefinition, OnUpdate };
  struct Case {
    const char* what;
    Ask ask;
  };
  const Case cases[] = {
      {"glGenerateMipmap", Ask::Call},
      {"glGenerateTextureMipmapEXT", Ask::NamedCall},
      {"GL_GENERATE_MIPMAP, then the base defined", Ask::OnDefinition},
      {"GL_GENERATE_MIPMAP, then the base updated", Ask::OnUpdate},
  };
  constexpr GLenum kGenerateMipmapParameter = 0x8191;
  const CompressedMipCase dxt1{"DXT1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, true, false, false, false};
  const CompressedMipBase base = compressedMipBase(dxt1);
  // A first base of solid black blocks, for the update to replace.
  std::vector<uint8_t> black;
  for (size_t b = 0; b < base.blocks.size() / 8; ++b)
    appendColourBlock(black, 0, 0, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    const bool automatic = c.ask == Ask::OnDefinition || c.ask == Ask::OnUpdate;
    if (automatic)
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), kGenerateMipmapParameter, GLint(GL_TRUE));
    const std::vector<uint8_t>& first = c.ask == Ask::OnUpdate ? black : base.blocks;
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), dxt1.internalFormat, GLsizei(kCompressedMipSize),
       GLsizei(kCompressedMipSize), GLint(0), GLsizei(first.size()), static_cast<const void*>(first.data()));
    if (c.ask == Ask::OnUpdate)
      gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0),
         GLsizei(kCompressedMipSize), GLsizei(kCompressedMipSize), dxt1.internalFormat, GLsizei(base.blocks.size()),
         static_cast<const void*>(base.blocks.data()));
    if (c.ask == Ask::Call)
      gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    if (c.ask == Ask::NamedCall) {
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
      gl("glGenerateTextureMipmapEXT", name, GLenum(GL_TEXTURE_2D));
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const MipTestImage expected = nextMipTestLevel(base.texels);
    std::vector<uint8_t> read(expected.bytes.size(), 0xA5);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (size_t i = 0; i < read.size(); ++i)
      ASSERT_NEAR(int(read[i]), int(expected.bytes[i]), kEncodingTolerance) << "byte " << i;
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

TEST_F(CompressedMipmapDriverTest, LevelsOfSizesBetweenBlocksHoldTheirPartialBlocks) {
  // A 12 x 12 base is three blocks across; level 1 (6 x 6) needs two,
  // not half of three, and level 2 (3 x 3) one. Each level reads back as
  // one colour, the base's, and holds as many blocks as its size asks,
  // whether glGenerateMipmap or automatic generation defined it; the
  // sizes hold as soon as the levels are defined, before any read has
  // the pending generation run.
  constexpr GLenum kGenerateMipmapParameter = 0x8191;
  constexpr uint16_t kColour = 0x07E0;
  std::vector<uint8_t> blocks;
  for (int b = 0; b < 9; ++b)
    appendColourBlock(blocks, kColour, kColour, false);
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(automatic ? "GL_GENERATE_MIPMAP" : "glGenerateMipmap");
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    if (automatic)
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), kGenerateMipmapParameter, GLint(GL_TRUE));
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT),
       GLsizei(12), GLsizei(12), GLint(0), GLsizei(blocks.size()), static_cast<const void*>(blocks.data()));
    if (!automatic)
      gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const auto levelBytes = [](int level) {
      GLint bytes = -1;
      gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(level), GLenum(GL_TEXTURE_COMPRESSED_IMAGE_SIZE),
         &bytes);
      return bytes;
    };
    // 6 x 6, 3 x 3 and 1 x 1 texels: four blocks, then one, then one.
    const GLint definedBytes[] = {levelBytes(1), levelBytes(2), levelBytes(3)};
    EXPECT_EQ(definedBytes[0], 4 * 8);
    EXPECT_EQ(definedBytes[1], 8);
    EXPECT_EQ(definedBytes[2], 8);
    for (const int level : {1, 2, 3}) {
      SCOPED_TRACE("level " + std::to_string(level));
      const int size = 12 >> level;
      const int across = (size + 3) / 4;
      std::vector<uint8_t> read(size_t(size) * size * 4 + 4, 0xA5);
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(level), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void*>(read.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      for (int i = 0; i < size * size; ++i) {
        const uint8_t green[4] = {0, 255, 0, 255};
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(int(read[size_t(i) * 4 + size_t(k)]), int(green[k])) << "texel " << i << " channel " << k;
      }
      for (size_t i = read.size() - 4; i < read.size(); ++i)
        EXPECT_EQ(read[i], 0xA5) << "written past the level";
      EXPECT_EQ(levelBytes(level), across * across * 8);
    }
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

TEST_F(CompressedMipmapDriverTest, LevelsOutsideTheRunKeepTheirBlocks) {
  // Maximum level 2: levels 1 and 2 are generated; level 3, given its own
  // blocks before, keeps them byte for byte.
  const CompressedMipCase dxt1{"DXT1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, true, false, false, false};
  GLuint name = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  const CompressedMipBase base = compressedMipBase(dxt1);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), dxt1.internalFormat, GLsizei(kCompressedMipSize),
     GLsizei(kCompressedMipSize), GLint(0), GLsizei(base.blocks.size()), static_cast<const void*>(base.blocks.data()));
  std::vector<uint8_t> own;
  for (GLint level = 1; level <= 4; ++level) {
    const int size = kCompressedMipSize >> level;
    const int blocks = ((size + 3) / 4) * ((size + 3) / 4);
    std::vector<uint8_t> bytes;
    for (int b = 0; b < blocks; ++b)
      appendColourBlock(bytes, uint16_t(0x1234 * level + b), uint16_t(0x0101 * level), true);
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), level, dxt1.internalFormat, GLsizei(size), GLsizei(size),
       GLint(0), GLsizei(bytes.size()), static_cast<const void*>(bytes.data()));
    if (level == 3)
      own = bytes;
  }
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LEVEL), GLint(2));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  MipTestImage expected = base.texels;
  for (GLint level = 1; level <= 2; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    expected = nextMipTestLevel(expected);
    std::vector<uint8_t> read(expected.bytes.size(), 0xA5);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    for (size_t i = 0; i < read.size(); ++i)
      ASSERT_NEAR(int(read[i]), int(expected.bytes[i]), kEncodingTolerance) << "byte " << i;
  }
  std::vector<uint8_t> kept(own.size() + 4, 0xA5);
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(3), static_cast<void*>(kept.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.begin() + std::ptrdiff_t(own.size())), own);
}

/// The 4 x 4 texels of one striped colour block: white on even columns,
/// black on odd ones.
MipTestImage stripedBlockTexels() {
  MipTestImage image{4, 4, 1, std::vector<uint8_t>(4 * 4 * 4, 0)};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* t = &image.bytes[image.offset(x, y, 0, 0)];
      t[0] = t[1] = t[2] = x % 2 ? 0 : 255;
      t[3] = 255;
    }
  return image;
}

TEST_F(CompressedMipmapDriverTest, StoredChainsAreDrawnIntoAFloatScratchChainAndEncoded) {
  // Levels in the texture's GPU surface: every generated level of every
  // face and layer is one blit into a 32-bit float RGBA scratch chain
  // (format 0) whose level k has the size of texture level k + 1; the
  // first samples the texture's base level, each later one the scratch
  // level drawn before it. The levels then read back as the box filter of
  // the base, and the scratch chain is gone afterwards. A base level of 2
  // draws level 3 into scratch level 2.
  constexpr uint32_t kSourceEntry = 16, kTargetEntry = 48;
  const CompressedMipCase dxt1{"DXT1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, true, false, false, false};
  const CompressedMipCase dxt5{"DXT5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, true, true, false, false};
  struct Case {
    const char* what;
    GLenum target;
    const CompressedMipCase* format;
    int faces, layers;
    GLint baseLevel;
  };
  const Case cases[] = {
      {"2D, DXT5", GL_TEXTURE_2D, &dxt5, 1, 1, 0},
      {"2D array of two layers, DXT1", GL_TEXTURE_2D_ARRAY, &dxt1, 1, 2, 0},
      {"cube map, DXT1", GL_TEXTURE_CUBE_MAP, &dxt1, 6, 1, 0},
      {"2D from base level 2, DXT1", GL_TEXTURE_2D, &dxt1, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", c.target, name);
    const GLsizei size = kCompressedMipSize;
    std::vector<MipTestImage> bases;
    if (c.target == GL_TEXTURE_2D_ARRAY) {
      gl("glTexStorage3D", c.target, GLsizei(kCompressedMipLevels), c.format->internalFormat, size, size,
         GLsizei(c.layers));
      std::vector<uint8_t> layers;
      for (int l = 0; l < c.layers; ++l) {
        const CompressedMipBase base = compressedMipBase(*c.format, l % 2 == 1);
        layers.insert(layers.end(), base.blocks.begin(), base.blocks.end());
        bases.push_back(base.texels);
      }
      gl("glCompressedTexSubImage3D", c.target, GLint(0), GLint(0), GLint(0), GLint(0), size, size,
         GLsizei(c.layers), c.format->internalFormat, GLsizei(layers.size()),
         static_cast<const void*>(layers.data()));
    } else {
      gl("glTexStorage2D", c.target, GLsizei(kCompressedMipLevels), c.format->internalFormat, size, size);
      for (int f = 0; f < c.faces; ++f) {
        const GLenum image = c.target == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f) : c.target;
        if (c.baseLevel == 2) {
          std::vector<uint8_t> block;
          appendColourBlock(block, 0xFFFF, 0x0000, true);
          gl("glCompressedTexSubImage2D", image, GLint(2), GLint(0), GLint(0), GLsizei(4), GLsizei(4),
             c.format->internalFormat, GLsizei(block.size()), static_cast<const void*>(block.data()));
          bases.push_back(stripedBlockTexels());
          continue;
        }
        const CompressedMipBase base = compressedMipBase(*c.format, f % 2 == 1);
        gl("glCompressedTexSubImage2D", image, GLint(0), GLint(0), GLint(0), size, size, c.format->internalFormat,
           GLsizei(base.blocks.size()), static_cast<const void*>(base.blocks.data()));
        bases.push_back(base.texels);
      }
      gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_BASE_LEVEL), c.baseLevel);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // A first generation makes what every later blit shares (programs,
    // vertex space); the second is the one looked at.
    gl("glGenerateMipmap", c.target);
    gl("glFinish");
    const size_t start = kernel().submittedBatches().size();
    const unsigned objectsBefore = kernel().liveObjectCount();
    gl("glGenerateMipmap", c.target);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    const uint32_t perRun = uint32_t(kCompressedMipLevels - 1 - c.baseLevel);
    const std::vector<DecodedBlit> blits = mipmapBlitsSince(start);
    ASSERT_EQ(blits.size(), size_t(perRun) * size_t(c.faces * c.layers)) << "one blit per level, face and layer";
    for (size_t b = 0; b < blits.size(); ++b) {
      SCOPED_TRACE("blit " + std::to_string(b));
      ASSERT_EQ(blits[b].surfaces.count(kSourceEntry), 1u);
      ASSERT_EQ(blits[b].surfaces.count(kTargetEntry), 1u);
      const DecodedSurfaceState source = decodeSurfaceState(blits[b].surfaces.at(kSourceEntry).data());
      const DecodedSurfaceState target = decodeSurfaceState(blits[b].surfaces.at(kTargetEntry).data());
      const uint32_t k = uint32_t(b % perRun);
      const uint32_t level = uint32_t(c.baseLevel) + 1 + k;
      EXPECT_EQ(target.format, 0u) << "the float scratch chain";
      EXPECT_EQ(target.width, uint32_t(kCompressedMipSize / 2)) << "scratch level 0 is texture level 1";
      EXPECT_EQ(target.mipCount, level - 1) << "texture level L goes to scratch level L - 1";
      if (k == 0) {
        EXPECT_NE(source.format, 0u) << "the first level samples the compressed base";
        EXPECT_EQ(source.width, uint32_t(kCompressedMipSize)) << "the whole texture, from level 0";
        EXPECT_EQ(source.minLod, uint32_t(c.baseLevel));
      } else {
        EXPECT_EQ(source.format, 0u) << "later levels sample the scratch chain";
        EXPECT_EQ(source.minLod, level - 2);
      }
    }
    gl("glFinish");
    EXPECT_EQ(kernel().liveObjectCount(), objectsBefore) << "the scratch chain is released";

    for (int f = 0; f < c.faces; ++f) {
      const GLenum image = c.target == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f) : c.target;
      std::vector<MipTestImage> expected;
      if (c.target == GL_TEXTURE_2D_ARRAY)
        expected = bases;
      else
        expected.push_back(bases[size_t(f)]);
      for (GLint level = c.baseLevel + 1; level < kCompressedMipLevels; ++level) {
        SCOPED_TRACE("face " + std::to_string(f) + ", level " + std::to_string(level));
        std::vector<uint8_t> want;
        for (MipTestImage& layer : expected) {
          layer = nextMipTestLevel(layer);
          want.insert(want.end(), layer.bytes.begin(), layer.bytes.end());
        }
        std::vector<uint8_t> read(want.size(), 0xA5);
        gl("glGetTexImage", image, level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(read.data()));
        ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
        for (size_t i = 0; i < read.size(); ++i)
          ASSERT_NEAR(int(read[i]), int(want[i]), kEncodingTolerance) << "texel " << i / 4 << " channel " << i % 4;
      }
    }
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

TEST_F(CompressedMipmapDriverTest, AScratchChainThatCannotBeAllocatedLeavesOutOfMemoryAndTheCpuFillsTheLevels) {
  // The scratch chain is the one allocation the generation asks for: when
  // the kernel refuses it, and again when it is tried once more after a
  // submit, GL_OUT_OF_MEMORY stays recorded, nothing is drawn and the CPU
  // still fills every level.
  const CompressedMipCase dxt1{"DXT1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, true, false, false, false};
  GLuint name = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  defineCompressedMipTexture(dxt1, CompressedMipShape::Storage, {compressedMipBase(dxt1)});
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFinish");
  const size_t start = kernel().submittedBatches().size();
  kernel().failAllocations(0, 2);
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
  kernel().clearFaults();
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(mipmapBlitsSince(start).size(), 0u);
  MipTestImage expected = compressedMipBase(dxt1).texels;
  for (GLint level = 1; level < kCompressedMipLevels; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    expected = nextMipTestLevel(expected);
    std::vector<uint8_t> read(expected.bytes.size(), 0xA5);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    for (size_t i = 0; i < read.size(); ++i)
      ASSERT_NEAR(int(read[i]), int(expected.bytes[i]), kEncodingTolerance) << "byte " << i;
  }
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

TEST_F(CompressedMipmapDriverTest, VolumeChainsAreDrawnSliceBySliceIntoAVolumeScratchChain) {
  // An 8 x 8 x 8 BPTC storage of four levels: level 1 (depth 4) is drawn as
  // four slices sampled at 0.125, 0.375, 0.625 and 0.875, level 2 as two,
  // level 3 as one, all into a 3D float chain; every slice of every level
  // then reads back as the box filter of the level 0 read back before,
  // within the encoder's quantisation. Each slice holds one colour, so the
  // check rests on the filter across slices, not on how the block codecs
  // order a block's texels.
  constexpr uint32_t kTargetEntry = 48;
  constexpr int kSide = 8;
  constexpr GLint kLevels = 4;
  constexpr int kBptcTolerance = 8;
  GLuint name = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), name);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_3D), GLsizei(kLevels), GLenum(GL_COMPRESSED_RGBA_BPTC_UNORM), GLsizei(kSide),
     GLsizei(kSide), GLsizei(kSide));
  MipTestImage base{kSide, kSide, kSide, std::vector<uint8_t>(size_t(kSide) * kSide * kSide * 4)};
  for (int z = 0; z < kSide; ++z)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        uint8_t* t = &base.bytes[base.offset(x, y, z, 0)];
        t[0] = uint8_t(200 - 24 * z), t[1] = uint8_t(20 + 28 * z), t[2] = uint8_t(z % 2 ? 240 : 16);
        t[3] = 255;
      }
  gl("glTexSubImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(kSide),
     GLsizei(kSide), GLsizei(kSide), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(base.bytes.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The encoded base, as the levels are filtered from it.
  gl("glGetTexImage", GLenum(GL_TEXTURE_3D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(base.bytes.data()));
  gl("glFinish");
  const size_t start = kernel().submittedBatches().size();
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_3D));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const std::vector<DecodedBlit> blits = mipmapBlitsSince(start);
  ASSERT_EQ(blits.size(), 4u + 2u + 1u) << "one blit per slice of every generated level";
  const float levelOneDepths[] = {0.125f, 0.375f, 0.625f, 0.875f};
  for (size_t b = 0; b < blits.size(); ++b) {
    SCOPED_TRACE("blit " + std::to_string(b));
    ASSERT_EQ(blits[b].surfaces.count(kTargetEntry), 1u);
    const DecodedSurfaceState target = decodeSurfaceState(blits[b].surfaces.at(kTargetEntry).data());
    EXPECT_EQ(target.format, 0u) << "the float scratch chain";
    EXPECT_EQ(target.type, 2u) << "a 3D chain";
    const uint32_t level = b < 4 ? 1 : b < 6 ? 2 : 3;
    const uint32_t slice = b < 4 ? uint32_t(b) : b < 6 ? uint32_t(b - 4) : 0;
    EXPECT_EQ(target.mipCount, level - 1);
    EXPECT_EQ(target.minArrayElement, slice);
    ASSERT_EQ(blits[b].vertices.size(), 18u);
    if (level != 1)
      continue;
    for (int v = 0; v < 3; ++v)
      EXPECT_FLOAT_EQ(blits[b].vertices[size_t(v) * 6 + 4], levelOneDepths[slice]) << "vertex " << v;
  }

  MipTestImage expected = base;
  for (GLint level = 1; level < kLevels; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    expected = nextMipTestLevel(expected, MipTestShape::Volume);
    std::vector<uint8_t> read(expected.bytes.size(), 0xA5);
    gl("glGetTexImage", GLenum(GL_TEXTURE_3D), level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (size_t i = 0; i < read.size(); ++i)
      ASSERT_NEAR(int(read[i]), int(expected.bytes[i]), kBptcTolerance) << "texel " << i / 4 << " channel " << i % 4;
  }
}

} // namespace
} // namespace qa::test
