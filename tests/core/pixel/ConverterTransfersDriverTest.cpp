// Depth, byte-swapped and colour-index pixel data through the loaded
// driver's format converter: texture images uploaded and read back with
// glGetTexImage, and depth buffers read with glReadPixels, against values
// worked out here from GL's conversion rules and the depth word layouts.
#include "tests/core/pixel/CpuTransferFixture.h"

#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qa::test {
namespace {

/// The compatibility profile's colour-index and luminance enums (glcorearb.h
/// has none).
constexpr GLenum kColourIndex = 0x1900;
constexpr GLenum kLuminance = 0x1909;
constexpr GLenum kMapIToR = 0x0C72, kMapIToG = 0x0C73, kMapIToB = 0x0C74, kMapIToA = 0x0C75;

/// The 24-bit depth of a unit value: v × (2^24 - 1) to nearest, ties to
/// even (rint rounds that way by default).
uint32_t depth24Of(double v) { return uint32_t(std::nearbyint(v * 16777215.0)); }
/// A 24-bit depth widened to 32 bits by repeating its top byte.
uint32_t widenedDepth24(uint32_t d) { return d << 8 | d >> 16; }

uint16_t swapped16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }

/// The half-float code of a normal value below 65504, its mantissa
/// truncated: the binade's exponent and the whole steps of 2^(e - 10).
uint16_t truncatedNormalHalf(double v) {
  int e = 0;
  std::frexp(v, &e); // v = f × 2^e, f in [0.5, 1)
  const double steps = std::floor(v * std::ldexp(1.0, 11 - e));
  return uint16_t(uint32_t(e + 14) << 10 | (uint32_t(steps) - 1024));
}
/// The value of a normal half-float code.
double normalHalfValue(uint16_t h) { return std::ldexp(1024.0 + (h & 0x3FF), ((h >> 10) & 0x1F) - 25); }
uint32_t swapped32(uint32_t v) {
  return v << 24 | (v & 0xFF00u) << 8 | ((v >> 8) & 0xFF00u) | v >> 24;
}

class ConverterTransfersDriverTest : public CpuTransferFixture {
protected:
  /// Level 0 of the bound texture as the colour attachment of a new
  /// framebuffer object, read with glReadPixels.
  template <class T>
  static std::vector<T> readThroughAttachment(GLuint texture, GLenum format, GLenum type, size_t count, T guard) {
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    std::vector<T> out(count, guard);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(1), GLsizei(1), format, type, static_cast<void*>(out.data()));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    return out;
  }
};

TEST_F(ConverterTransfersDriverTest, DepthTexturesStoreTheKernelsDepthWords) {
  const float depths[4] = {0.0f, 0.25f, 0.5f, 1.0f};
  bindNewTexture();
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_DEPTH_COMPONENT24), GLsizei(2), GLsizei(2), GLint(0),
     GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), static_cast<const void*>(depths));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint32_t> words = getTexImage<uint32_t>(GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 5, 0xEEEEEEEEu);
  const std::vector<float> floats = getTexImage<float>(GL_DEPTH_COMPONENT, GL_FLOAT, 5, -1.0f);
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(1));
  const std::vector<uint16_t> halves = getTexImage<uint16_t>(GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 5, 0xEEEE);
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(depths[i]);
    const uint32_t d = depth24Of(depths[i]);
    EXPECT_EQ(words[size_t(i)], widenedDepth24(d));
    EXPECT_EQ(floats[size_t(i)], float(double(d) / 16777215.0));
    EXPECT_EQ(halves[size_t(i)], swapped16(uint16_t(d >> 8))) << "the top 16 bits, bytes swapped";
  }
  EXPECT_EQ(words[4], 0xEEEEEEEEu) << "nothing past the image";
  EXPECT_EQ(halves[4], 0xEEEE);
  // 0.5 lies halfway between two 24-bit steps and goes to the even one.
  EXPECT_EQ(words[2], 0x80000080u);
}

TEST_F(ConverterTransfersDriverTest, SwappedDepthUploadsAreUnswappedWords) {
  const uint16_t given[4] = {0x0102, 0x8000, 0xFFFF, 0x1234};
  uint16_t sent[4];
  for (int i = 0; i < 4; ++i)
    sent[i] = swapped16(given[i]);
  bindNewTexture();
  gl("glPixelStorei", GLenum(GL_UNPACK_SWAP_BYTES), GLint(1));
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_DEPTH_COMPONENT16), GLsizei(2), GLsizei(2), GLint(0),
     GLenum(GL_DEPTH_COMPONENT), GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(sent));
  gl("glPixelStorei", GLenum(GL_UNPACK_SWAP_BYTES), GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint16_t> back = getTexImage<uint16_t>(GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 4, 0xEEEE);
  const std::vector<float> floats = getTexImage<float>(GL_DEPTH_COMPONENT, GL_FLOAT, 4, -1.0f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(back[size_t(i)], given[i]) << i;
    EXPECT_FLOAT_EQ(floats[size_t(i)], float(given[i] / 65535.0)) << i;
  }
}

TEST_F(ConverterTransfersDriverTest, DepthStencilWordsRoundTripThroughTheSurfaceWord) {
  // GL_UNSIGNED_INT_24_8: depth in bits 8-31, stencil in bits 0-7.
  const uint32_t given[4] = {0x00000000u, 0xFFFFFF07u, 0x800000C8u, 0x123456ABu};
  bindNewTexture();
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_DEPTH24_STENCIL8), GLsizei(2), GLsizei(2), GLint(0),
     GLenum(GL_DEPTH_STENCIL), GLenum(GL_UNSIGNED_INT_24_8), static_cast<const void*>(given));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint32_t> back = getTexImage<uint32_t>(GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 5, 0xEEEEEEEEu);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(back[size_t(i)], given[i]) << i;
  EXPECT_EQ(back[4], 0xEEEEEEEEu);
  const std::vector<uint32_t> depth = getTexImage<uint32_t>(GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, 0xEEEEEEEEu);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(depth[size_t(i)], widenedDepth24(given[i] >> 8)) << i;
}

TEST_F(ConverterTransfersDriverTest, ColourIndicesBecomeColoursThroughThePixelMaps) {
  // Maps of size 4: an index picks its entry by its two low bits.
  const float red[4] = {0.0f, 0.2f, 0.4f, 1.0f};
  const float green[4] = {1.0f, 0.6f, 0.0f, 0.2f};
  const float blue[4] = {0.4f, 0.4f, 1.0f, 0.0f};
  const float alpha[4] = {1.0f, 1.0f, 0.2f, 0.6f};
  gl("glPixelMapfv", kMapIToR, GLint(4), red);
  gl("glPixelMapfv", kMapIToG, GLint(4), green);
  gl("glPixelMapfv", kMapIToB, GLint(4), blue);
  gl("glPixelMapfv", kMapIToA, GLint(4), alpha);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint8_t indices[4] = {0, 5, 10, 255};
  bindNewTexture();
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(1), GLint(0), kColourIndex,
     GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(indices));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> rgba = getTexImage<uint8_t>(GL_RGBA, GL_UNSIGNED_BYTE, 16, 0xEE);
  const auto byteOf = [](float v) { return uint8_t(std::nearbyint(double(v) * 255.0)); };
  for (int i = 0; i < 4; ++i) {
    const int entry = indices[i] & 3;
    SCOPED_TRACE(int(indices[i]));
    EXPECT_EQ(rgba[size_t(4 * i)], byteOf(red[entry]));
    EXPECT_EQ(rgba[size_t(4 * i + 1)], byteOf(green[entry]));
    EXPECT_EQ(rgba[size_t(4 * i + 2)], byteOf(blue[entry]));
    EXPECT_EQ(rgba[size_t(4 * i + 3)], byteOf(alpha[entry]));
  }
}

// Into a float texture the maps' floats arrive as they are, whatever the
// index type: the 32-bit indices pick their colour directly, the others
// after widening. The maps' sizes are 2, so only the low bit counts.
TEST_F(ConverterTransfersDriverTest, ColourIndicesIntoFloatTexturesKeepTheMapsFloats) {
  const float red[2] = {0.1f, 2.5f}, green[2] = {-0.5f, 0.3f}, blue[2] = {0.7f, 0.0f}, alpha[2] = {1.0f, 0.25f};
  gl("glPixelMapfv", kMapIToR, GLint(2), red);
  gl("glPixelMapfv", kMapIToG, GLint(2), green);
  gl("glPixelMapfv", kMapIToB, GLint(2), blue);
  gl("glPixelMapfv", kMapIToA, GLint(2), alpha);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint32_t words[2] = {7, 0x10000};
  const uint8_t bytes[2] = {7, 0};
  struct Case {
    const char* what;
    GLenum type;
    const void* indices;
  };
  const Case cases[] = {
      {"GL_UNSIGNED_INT", GL_UNSIGNED_INT, words},
      {"GL_INT", GL_INT, words},
      {"GL_UNSIGNED_BYTE", GL_UNSIGNED_BYTE, bytes},
  };
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNewTexture();
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA32F), GLsizei(2), GLsizei(1), GLint(0),
       kColourIndex, c.type, c.indices);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<float> rgba = getTexImage<float>(GL_RGBA, GL_FLOAT, 9, -9.0f);
    EXPECT_EQ(rgba, (std::vector<float>{red[1], green[1], blue[1], alpha[1], red[0], green[0], blue[0], alpha[0],
                                        -9.0f}));
  }
}

TEST_F(ConverterTransfersDriverTest, SwappedColourUploadsAndReadsReverseEachComponent) {
  const uint16_t given[8] = {0x0001, 0x1234, 0xFF00, 0x8080, 0xABCD, 0x0F0F, 0x7FFF, 0xFFFF};
  uint16_t sent[8];
  for (int i = 0; i < 8; ++i)
    sent[i] = swapped16(given[i]);
  bindNewTexture();
  gl("glPixelStorei", GLenum(GL_UNPACK_SWAP_BYTES), GLint(1));
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA16), GLsizei(2), GLsizei(1), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(sent));
  gl("glPixelStorei", GLenum(GL_UNPACK_SWAP_BYTES), GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint16_t> plain = getTexImage<uint16_t>(GL_RGBA, GL_UNSIGNED_SHORT, 8, 0xEEEE);
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(1));
  const std::vector<float> floats = getTexImage<float>(GL_RGBA, GL_FLOAT, 8, -1.0f);
  gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(0));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(plain[size_t(i)], given[i]) << i;
    uint32_t bits;
    std::memcpy(&bits, &floats[size_t(i)], 4);
    const float want = float(given[i] / 65535.0);
    uint32_t wantBits;
    std::memcpy(&wantBits, &want, 4);
    EXPECT_EQ(bits, swapped32(wantBits)) << "float " << i << " with its four bytes reversed";
  }
}

TEST_F(ConverterTransfersDriverTest, LuminanceIntoFiveSixFiveReadsBackAsItsFieldQuotients) {
  // 128 / 255 rounds to 16 of 31 and 32 of 63; read back, each field is
  // divided by its maximum in single precision.
  const uint8_t luminance[4] = {128, 128, 128, 128};
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGB565), GLsizei(2), GLsizei(2));
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(2), GLsizei(2), kLuminance,
     GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(luminance));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<float> rgba = readThroughAttachment<float>(texture, GL_RGBA, GL_FLOAT, 5, -1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(rgba[0], float(16) / float(31));
  EXPECT_EQ(rgba[0], 0.516129016876220703125f);
  EXPECT_EQ(rgba[1], 0.507936537265777587890625f);
  EXPECT_EQ(rgba[2], 0.516129016876220703125f);
  EXPECT_EQ(rgba[3], 1.0f);
  EXPECT_EQ(rgba[4], -1.0f) << "one pixel read";
}

TEST_F(ConverterTransfersDriverTest, RgbBytesIntoRgba8GetAnOpaqueAlpha) {
  const uint8_t rgb[4] = {16, 32, 48, 0};
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(1), GLsizei(1));
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(1), GLsizei(1), GLenum(GL_RGB),
     GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(rgb));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> bytes = readThroughAttachment<uint8_t>(texture, GL_RGBA, GL_UNSIGNED_BYTE, 5, 0xEE);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{16, 32, 48, 255, 0xEE}));
}

TEST_F(ConverterTransfersDriverTest, ClientColoursIntoRgba8ReadBackAsBytesAndFloats) {
  // Byte 255 reads back as exactly 1.0, 0 as 0; a float 0.5 is 127.5 of
  // 255, which rounds to the even 128; the 5_6_5 word 0x8410 holds 16 of
  // 31, 32 of 63 and 16 of 31, which are 131.6, 129.5 and 131.6 of 255.
  const uint8_t bgra[4] = {48, 32, 16, 255};
  const float floats[4] = {0.5f, 0.25f, 1.0f, 0.0f};
  const uint16_t word565[2] = {0x8410, 0};
  struct Case {
    const char* what;
    GLenum format, type;
    const void* data;
    uint8_t bytes[4];
  };
  const Case cases[] = {
      {"BGRA bytes", GL_BGRA, GL_UNSIGNED_BYTE, bgra, {16, 32, 48, 255}},
      {"RGBA floats", GL_RGBA, GL_FLOAT, floats, {128, 64, 255, 0}},
      {"RGB 5_6_5 words", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, word565, {132, 130, 132, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(1), GLsizei(1), GLint(0), c.format,
       c.type, c.data);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(readThroughAttachment<uint8_t>(texture, GL_RGBA, GL_UNSIGNED_BYTE, 5, 0xEE),
              (std::vector<uint8_t>{c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0xEE}));
    const std::vector<float> rgba = readThroughAttachment<float>(texture, GL_RGBA, GL_FLOAT, 5, -1.0f);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(rgba[k], float(c.bytes[k]) / 255.0f) << "component " << k;
    EXPECT_EQ(rgba[4], -1.0f) << "one pixel read";
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

TEST_F(ConverterTransfersDriverTest, IntegerUploadsSaturateIntoTheSurfaceAndReadBackAsInts) {
  // Each component saturates into the surface's range: 40000 and 65535
  // into a 16-bit signed component are 32767; -5 into an unsigned byte is
  // 0, and the missing components read 0, 0 and alpha 1.
  const uint16_t shorts[4] = {40000, 5, 70, 65535};
  const int32_t negative[1] = {-5};
  struct Case {
    const char* what;
    GLenum internalFormat, format, type;
    const void* data;
    GLenum readType;
    int32_t want[4];
  };
  const Case cases[] = {
      {"unsigned shorts into RGBA16I", GL_RGBA16I, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, shorts, GL_INT,
       {32767, 5, 70, 32767}},
      {"a negative red int into RGBA8UI", GL_RGBA8UI, GL_RED_INTEGER, GL_INT, negative, GL_UNSIGNED_INT, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.internalFormat), GLsizei(1), GLsizei(1), GLint(0),
       c.format, c.type, c.data);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<int32_t> read =
        readThroughAttachment<int32_t>(texture, GL_RGBA_INTEGER, c.readType, 5, int32_t(0x5A5A5A5A));
    EXPECT_EQ(read, (std::vector<int32_t>{c.want[0], c.want[1], c.want[2], c.want[3], 0x5A5A5A5A}));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

TEST_F(ConverterTransfersDriverTest, HalfFloatTexturesTruncateFloatsAndReadBackThroughTheWorkingColour) {
  // 0.3 lies 0.8 of a step above its half below, which it truncates to;
  // 1.5 and -0.25 leave [0, 1] and are limited by the byte store.
  const float texel[4] = {0.5f, 0.3f, 1.5f, -0.25f};
  bindNewTexture();
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA16F), GLsizei(1), GLsizei(1));
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(1), GLsizei(1), GLenum(GL_RGBA),
     GLenum(GL_FLOAT), static_cast<const void*>(texel));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const double stored = normalHalfValue(truncatedNormalHalf(double(0.3f)));
  EXPECT_EQ(stored, 1228.0 / 4096.0);
  const std::vector<float> floats = getTexImage<float>(GL_RGBA, GL_FLOAT, 5, -7.0f);
  EXPECT_EQ(floats, (std::vector<float>{0.5f, float(stored), 1.5f, -0.25f, -7.0f}));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  const std::vector<uint8_t> bytes = getTexImage<uint8_t>(GL_RGBA, GL_UNSIGNED_BYTE, 5, 0xEE);
  // 127.5 rounds to even 128; 255 × 1228 / 4096 is 76.45...
  EXPECT_EQ(bytes, (std::vector<uint8_t>{128, uint8_t(std::nearbyint(float(stored) * 255.0f)), 255, 0, 0xEE}));
  EXPECT_EQ(bytes[1], 76);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ConverterTransfersDriverTest, ByteTexelsStoreTheHalvesTheirValuesTruncateTo) {
  // v / 255 truncated to a half: 51 is 0.2 = 1.6 × 2^-3 (mantissa 614.4),
  // 128 is 1.0039... × 2^-1 (mantissa 4.01), 255 is 1. Read back as half
  // floats, unchanged.
  const uint8_t texels[8] = {0, 51, 128, 255, 255, 128, 51, 0};
  bindNewTexture();
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA16F), GLsizei(2), GLsizei(1));
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(2), GLsizei(1), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint16_t fifth = 12 << 10 | 614, half = 14 << 10 | 4;
  EXPECT_EQ(getTexImage<uint16_t>(GL_RGBA, GL_HALF_FLOAT, 9, 0xEEEE),
            (std::vector<uint16_t>{0, fifth, half, 0x3C00, 0x3C00, half, fifth, 0, 0xEEEE}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ConverterTransfersDriverTest, ReadPixelsOfHalfFloatsTruncateTheStoredShorts) {
  // 6554 / 65535 lies nearer the half above it than the one below: a
  // rounding encoder would give the upper one.
  const uint16_t texel[4] = {65535, 32768, 6554, 0};
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA16), GLsizei(1), GLsizei(1));
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(1), GLsizei(1), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(texel));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint16_t> halves = readThroughAttachment<uint16_t>(texture, GL_RGBA, GL_HALF_FLOAT, 5, 0xEEEE);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint16_t tenth = truncatedNormalHalf(double(float(6554 / 65535.0)));
  EXPECT_EQ(tenth, 0x2E66);
  EXPECT_EQ(halves, (std::vector<uint16_t>{0x3C00, truncatedNormalHalf(double(float(32768 / 65535.0))), tenth, 0,
                                           0xEEEE}));
}

TEST_F(ConverterTransfersDriverTest, PackedFloatTexturesReadBackAsTheirDecodedFloats) {
  // Shared exponent 15 with mantissas 256 (bits 0-8, red), 128 and 1:
  // steps of 2^-9, so R, G, B read 0.5, 0.25 and 2^-9. The small floats:
  // R 0x7BF (exponent 30, mantissa 63: 2^15 × 127 / 64), G exponent 0
  // (read as 0 whatever the mantissa), B 0x1E0 (exponent 15: 1.0).
  const struct {
    GLenum internalFormat, type;
    uint32_t word;
    float rgb[3];
  } cases[] = {
      {GL_RGB9_E5, GL_UNSIGNED_INT_5_9_9_9_REV, 15u << 27 | 1u << 18 | 128u << 9 | 256u, {0.5f, 0.25f, 1.0f / 512}},
      {GL_R11F_G11F_B10F, GL_UNSIGNED_INT_10F_11F_11F_REV, 0x1E0u << 22 | 0x005u << 11 | 0x7BFu,
       {32768.0f * 127 / 64, 0.0f, 1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.internalFormat);
    bindNewTexture();
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.internalFormat, GLsizei(1), GLsizei(1));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(1), GLsizei(1), GLenum(GL_RGB),
       c.type, static_cast<const void*>(&c.word));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(getTexImage<float>(GL_RGB, GL_FLOAT, 4, -7.0f), (std::vector<float>{c.rgb[0], c.rgb[1], c.rgb[2], -7.0f}));
    // As blue, green, red the lowest field lands last.
    EXPECT_EQ(getTexImage<float>(GL_BGR, GL_FLOAT, 4, -7.0f), (std::vector<float>{c.rgb[2], c.rgb[1], c.rgb[0], -7.0f}));
    // A texture read as luminance takes red alone; only glReadPixels sums.
    EXPECT_EQ(getTexImage<float>(kLuminance, GL_FLOAT, 2, -7.0f), (std::vector<float>{c.rgb[0], -7.0f}));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(ConverterTransfersDriverTest, SharedExponentTexturesReadBackAsBytes) {
  // Texel 0: exponent 15, red 256, green 128, blue 1 in steps of 2^-9:
  // 0.5, 0.25 and 2^-9 give 127.5, 63.75 and 0.498 before rounding to
  // even. Texel 1: exponent 31 (steps of 2^7), red 3 and blue 1 read far
  // above 1 and store 255, green 0 stores 0. Alpha is 255.
  const uint32_t words[2] = {15u << 27 | 1u << 18 | 128u << 9 | 256u, 31u << 27 | 1u << 18 | 0u << 9 | 3u};
  bindNewTexture();
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGB9_E5), GLsizei(2), GLsizei(1));
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(2), GLsizei(1), GLenum(GL_RGB),
     GLenum(GL_UNSIGNED_INT_5_9_9_9_REV), static_cast<const void*>(words));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(getTexImage<uint8_t>(GL_RGBA, GL_UNSIGNED_BYTE, 9, 0xEE),
            (std::vector<uint8_t>{128, 64, 0, 255, 255, 0, 255, 255, 0xEE}));
  EXPECT_EQ(getTexImage<uint8_t>(GL_BGRA, GL_UNSIGNED_BYTE, 9, 0xEE),
            (std::vector<uint8_t>{0, 64, 128, 255, 255, 0, 255, 255, 0xEE}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ConverterTransfersDriverTest, RowsOfSharedExponentWordsReadBackAsTheBytesOfTheirValues) {
  // Nine words, so that a row holds a whole group of eight and one more:
  // the edge exponents 0, 15, 23, 24 and 31 over mantissas 0, 1, 255, 256
  // and 511. Each byte is its mantissa times 2^(e - 24), bounded to 1 and
  // rounded to the nearest 255th; alpha is 255.
  const uint32_t edges[9][4] = {{0, 511, 256, 1},  {15, 256, 128, 1}, {23, 1, 2, 3},     {24, 0, 1, 511},
                                {31, 1, 0, 3},     {23, 255, 256, 0}, {15, 511, 0, 255}, {24, 256, 255, 1},
                                {1, 511, 511, 511}};
  uint32_t words[9];
  std::vector<uint8_t> expected;
  const auto unit = [](uint32_t mantissa, uint32_t e) {
    return uint8_t(std::nearbyint(std::fmin(std::ldexp(double(mantissa), int(e) - 24), 1.0) * 255.0));
  };
  for (int32_t t = 0; t < 9; ++t) {
    const uint32_t e = edges[t][0], red = edges[t][1], green = edges[t][2], blue = edges[t][3];
    words[t] = e << 27 | blue << 18 | green << 9 | red;
    expected.insert(expected.end(), {unit(red, e), unit(green, e), unit(blue, e), 255});
  }
  expected.push_back(0xEE);
  bindNewTexture();
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGB9_E5), GLsizei(9), GLsizei(1));
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(9), GLsizei(1), GLenum(GL_RGB),
     GLenum(GL_UNSIGNED_INT_5_9_9_9_REV), static_cast<const void*>(words));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(getTexImage<uint8_t>(GL_RGBA, GL_UNSIGNED_BYTE, 37, 0xEE), expected);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ConverterTransfersDriverTest, FloatsUploadIntoSharedExponentWords) {
  // (1, 1, 1): exponent 0 plus the bias 16, every mantissa 256, red in
  // bits 0-8. (2, 0.5, -3): red's exponent 1 sets the step 2^-7, blue
  // packs as 0.
  const struct {
    float rgb[3];
    uint32_t word;
  } cases[] = {
      {{1.0f, 1.0f, 1.0f}, 16u << 27 | 256u << 18 | 256u << 9 | 256u},
      {{2.0f, 0.5f, -3.0f}, 17u << 27 | 0u << 18 | 64u << 9 | 256u},
  };
  for (const auto& c : cases) {
    bindNewTexture();
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGB9_E5), GLsizei(1), GLsizei(1));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(1), GLsizei(1), GLenum(GL_RGB),
       GLenum(GL_FLOAT), static_cast<const void*>(c.rgb));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(getTexImage<uint32_t>(GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 2, 0xEEEEEEEEu),
              (std::vector<uint32_t>{c.word, 0xEEEEEEEEu}));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(ConverterTransfersDriverTest, FloatsUploadIntoTruncatedSmallFloatWords) {
  // Red in bits 0-10, blue in the 10-bit top field; 1.999 truncates to
  // mantissa 63 (31 in ten bits), 65536 to the largest finite field, a
  // negative to 0.
  const struct {
    float rgb[3];
    uint32_t word;
  } cases[] = {
      {{1.0f, 1.0f, 1.0f}, 0x1E0u << 22 | 0x3C0u << 11 | 0x3C0u},
      {{1.999f, 65536.0f, -2.0f}, 0u << 22 | 0x7BFu << 11 | 0x3FFu},
  };
  for (const auto& c : cases) {
    bindNewTexture();
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_R11F_G11F_B10F), GLsizei(1), GLsizei(1));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(1), GLsizei(1), GLenum(GL_RGB),
       GLenum(GL_FLOAT), static_cast<const void*>(c.rgb));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(getTexImage<uint32_t>(GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 2, 0xEEEEEEEEu),
              (std::vector<uint32_t>{c.word, 0xEEEEEEEEu}));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(ConverterTransfersDriverTest, HalfFloatsUploadIntoSmallFloatWords) {
  // 1.0 in every field; +infinity, NaN and 65504 keep their codes in the
  // small floats (blue 65504 is the largest finite 10-bit field).
  const struct {
    uint16_t rgb[3];
    uint32_t word;
  } cases[] = {
      {{0x3C00, 0x3C00, 0x3C00}, 0x1E0u << 22 | 0x3C0u << 11 | 0x3C0u},
      {{0x7C00, 0x7E00, 0x7BFF}, 0x3DFu << 22 | 0x7C1u << 11 | 0x7C0u},
  };
  for (const auto& c : cases) {
    bindNewTexture();
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(2));
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_R11F_G11F_B10F), GLsizei(1), GLsizei(1));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(1), GLsizei(1), GLenum(GL_RGB),
       GLenum(GL_HALF_FLOAT), static_cast<const void*>(c.rgb));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(getTexImage<uint32_t>(GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 2, 0xEEEEEEEEu),
              (std::vector<uint32_t>{c.word, 0xEEEEEEEEu}));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
