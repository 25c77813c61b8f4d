// glCopyImageSubData and glClearTexSubImage through the loaded driver, their
// bytes read back with glGetTexImage and glGetCompressedTexImage: a region
// lands at its place in another level, layer and format of the same texel
// size, also after travelling through two renderbuffers; texels of 64 bits
// become blocks of 64 bits; a clear writes its packed value into the box
// of the layers it names and leaves every other texel as it was.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qa::test {
namespace {

constexpr uint8_t kUntouchedByte = 0xEE;

class ImageCopyAndClearDriverTest : public LoadedContext {
protected:
  /// A texture of \p levels levels of \p internalFormat, width x height (x
  /// layers for a 2D array).
  static GLuint storage(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width, GLsizei height,
                        GLsizei layers = 1) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", target, name);
    if (target == GL_TEXTURE_2D_ARRAY)
      gl("glTexStorage3D", target, levels, internalFormat, width, height, layers);
    else
      gl("glTexStorage2D", target, levels, internalFormat, width, height);
    return name;
  }

  /// Fills level \p level of the bound texture (all its layers) with the
  /// bytes \p byteAt(x, y, layer, k) gives, k the byte of the texel.
  static void fill(GLenum target, GLint level, GLsizei width, GLsizei height, GLsizei layers, GLenum format,
                   GLenum type, uint32_t texelBytes, const std::function<uint8_t(int, int, int, uint32_t)>& byteAt) {
    std::vector<uint8_t> bytes;
    for (int z = 0; z < layers; ++z)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          for (uint32_t k = 0; k < texelBytes; ++k)
            bytes.push_back(byteAt(x, y, z, k));
    if (target == GL_TEXTURE_2D_ARRAY)
      gl("glTexSubImage3D", target, level, GLint(0), GLint(0), GLint(0), width, height, layers, format, type,
         static_cast<const void*>(bytes.data()));
    else
      gl("glTexSubImage2D", target, level, GLint(0), GLint(0), width, height, format, type,
         static_cast<const void*>(bytes.data()));
  }

  static std::vector<uint8_t> read(GLenum target, GLint level, size_t bytes, GLenum format, GLenum type) {
    std::vector<uint8_t> out(bytes, 0x5C);
    gl("glGetTexImage", target, level, format, type, static_cast<void*>(out.data()));
    return out;
  }

  /// Counts (and reports the first few) texels of a tightly packed
  /// width x height x layers read-back whose bytes differ from
  /// \p expected(x, y, layer, k).
  static int wrongBytes(const std::vector<uint8_t>& got, int width, int height, int layers, uint32_t texelBytes,
                        const std::function<uint8_t(int, int, int, uint32_t)>& expected) {
    int wrong = 0;
    for (int z = 0; z < layers; ++z)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          for (uint32_t k = 0; k < texelBytes; ++k) {
            const uint8_t value = got[((size_t(z) * height + y) * width + x) * texelBytes + k];
            if (value != expected(x, y, z, k) && wrong++ < 8)
              ADD_FAILURE() << "texel (" << x << ", " << y << ", " << z << ") byte " << k << ": " << int(value)
                            << ", expected " << int(expected(x, y, z, k));
          }
    return wrong;
  }
};

uint8_t copySourceByte(int x, int y, int z, uint32_t k) { return uint8_t(16 * y + 2 * x + 40 * z + k); }
uint8_t untouchedByte(int, int, int, uint32_t) { return kUntouchedByte; }

// Level 1, layer 2 of an RGBA8 array, texels (2, 3) to (6, 5), into level 1
// of an RGBA8UI texture at (1, 4): the bytes move unconverted.
TEST_F(ImageCopyAndClearDriverTest, ACopyMovesTheRegionsBytesBetweenLevelsLayersAndFormats) {
  const GLuint source = storage(GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 16, 16, 3);
  fill(GL_TEXTURE_2D_ARRAY, 1, 8, 8, 3, GL_RGBA, GL_UNSIGNED_BYTE, 4, copySourceByte);
  const GLuint destination = storage(GL_TEXTURE_2D, 2, GL_RGBA8UI, 16, 16);
  fill(GL_TEXTURE_2D, 1, 8, 8, 1, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, untouchedByte);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  gl("glCopyImageSubData", source, GLenum(GL_TEXTURE_2D_ARRAY), GLint(1), GLint(2), GLint(3), GLint(2), destination,
     GLenum(GL_TEXTURE_2D), GLint(1), GLint(1), GLint(4), GLint(0), GLsizei(5), GLsizei(3), GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const std::vector<uint8_t> got = read(GL_TEXTURE_2D, 1, 8 * 8 * 4, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE);
  EXPECT_EQ(wrongBytes(got, 8, 8, 1, 4, [](int x, int y, int, uint32_t k) {
              const bool inside = x >= 1 && x < 6 && y >= 4 && y < 7;
              return inside ? copySourceByte(x - 1 + 2, y - 4 + 3, 2, k) : kUntouchedByte;
            }),
            0);
  const GLuint names[2] = {source, destination};
  gl("glDeleteTextures", GLsizei(2), names);
}

// Texels (3, 2) to (9, 6) of a texture go into a renderbuffer at (1, 1), on
// to a second one at (5, 8), and into another texture at (0, 9).
TEST_F(ImageCopyAndClearDriverTest, ARegionTravelsThroughTwoRenderbuffers) {
  const GLuint source = storage(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
  fill(GL_TEXTURE_2D, 0, 16, 16, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, copySourceByte);
  const GLuint destination = storage(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
  fill(GL_TEXTURE_2D, 0, 16, 16, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, untouchedByte);
  GLuint renderbuffers[2] = {};
  gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
  for (GLuint name : renderbuffers) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
  }
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  const struct {
    GLuint from;
    GLenum fromTarget;
    GLint fromX, fromY;
    GLuint to;
    GLenum toTarget;
    GLint toX, toY;
  } hops[] = {
      {source, GL_TEXTURE_2D, 3, 2, renderbuffers[0], GL_RENDERBUFFER, 1, 1},
      {renderbuffers[0], GL_RENDERBUFFER, 1, 1, renderbuffers[1], GL_RENDERBUFFER, 5, 8},
      {renderbuffers[1], GL_RENDERBUFFER, 5, 8, destination, GL_TEXTURE_2D, 0, 9},
  };
  for (const auto& hop : hops)
    gl("glCopyImageSubData", hop.from, hop.fromTarget, GLint(0), hop.fromX, hop.fromY, GLint(0), hop.to, hop.toTarget,
       GLint(0), hop.toX, hop.toY, GLint(0), GLsizei(7), GLsizei(5), GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  gl("glBindTexture", GLenum(GL_TEXTURE_2D), destination);
  const std::vector<uint8_t> got = read(GL_TEXTURE_2D, 0, 16 * 16 * 4, GL_RGBA, GL_UNSIGNED_BYTE);
  EXPECT_EQ(wrongBytes(got, 16, 16, 1, 4, [](int x, int y, int, uint32_t k) {
              const bool inside = x < 7 && y >= 9 && y < 14;
              return inside ? copySourceByte(x + 3, y - 9 + 2, 0, k) : kUntouchedByte;
            }),
            0);
  gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
  const GLuint names[2] = {source, destination};
  gl("glDeleteTextures", GLsizei(2), names);
}

// Texels (1, 1) to (2, 2) of a 64-bit RGBA16UI texture become the 8-byte
// blocks at texel (8, 4) of an RGTC1 texture; the other blocks stay zero.
TEST_F(ImageCopyAndClearDriverTest, TexelsOfSixtyFourBitsBecomeBlocksOfSixtyFourBits) {
  const GLuint texels = storage(GL_TEXTURE_2D, 1, GL_RGBA16UI, 4, 4);
  fill(GL_TEXTURE_2D, 0, 4, 4, 1, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 8,
       [](int x, int y, int, uint32_t k) { return uint8_t(32 * y + 8 * x + k); });
  const GLuint blocks = storage(GL_TEXTURE_2D, 1, GL_COMPRESSED_RED_RGTC1, 16, 16);
  const std::vector<uint8_t> zeros(16 * 8, 0);
  gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(16), GLsizei(16),
     GLenum(GL_COMPRESSED_RED_RGTC1), GLsizei(zeros.size()), static_cast<const void*>(zeros.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  gl("glCopyImageSubData", texels, GLenum(GL_TEXTURE_2D), GLint(0), GLint(1), GLint(1), GLint(0), blocks,
     GLenum(GL_TEXTURE_2D), GLint(0), GLint(8), GLint(4), GLint(0), GLsizei(2), GLsizei(2), GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  std::vector<uint8_t> got(16 * 8, 0x5C);
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(got.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Blocks in rows of four; block (bx, by) from texel (bx - 1, by) onwards.
  EXPECT_EQ(wrongBytes(got, 4, 4, 1, 8, [](int bx, int by, int, uint32_t k) {
              const bool copied = bx >= 2 && bx < 4 && by >= 1 && by < 3;
              return copied ? uint8_t(32 * (by - 1 + 1) + 8 * (bx - 2 + 1) + k) : uint8_t(0);
            }),
            0);
  const GLuint names[2] = {texels, blocks};
  gl("glDeleteTextures", GLsizei(2), names);
}

// glClearTexSubImage of texels (2, 1) to (4, 4) of layers 1 and 2 of an
// RGBA8 array with (1.0, 0.5, 0.0, 0.25) stores 255, 127, 0, 63 there
// (0.5 x 255 and 0.25 x 255 truncate) and nothing elsewhere; glClearTexImage
// without data then zeroes every texel.
TEST_F(ImageCopyAndClearDriverTest, AClearWritesItsValueIntoTheBoxOfTheLayersItNames) {
  const GLuint array = storage(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 8, 8, 3);
  fill(GL_TEXTURE_2D_ARRAY, 0, 8, 8, 3, GL_RGBA, GL_UNSIGNED_BYTE, 4, untouchedByte);
  const float value[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  gl("glClearTexSubImage", array, GLint(0), GLint(2), GLint(1), GLint(1), GLsizei(3), GLsizei(4), GLsizei(2),
     GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<const void*>(value));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint8_t cleared[4] = {255, 127, 0, 63};
  std::vector<uint8_t> got = read(GL_TEXTURE_2D_ARRAY, 0, 8 * 8 * 3 * 4, GL_RGBA, GL_UNSIGNED_BYTE);
  EXPECT_EQ(wrongBytes(got, 8, 8, 3, 4, [&](int x, int y, int z, uint32_t k) {
              const bool inside = z >= 1 && x >= 2 && x < 5 && y >= 1 && y < 5;
              return inside ? cleared[k] : kUntouchedByte;
            }),
            0);

  gl("glClearTexImage", array, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(nullptr));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  got = read(GL_TEXTURE_2D_ARRAY, 0, 8 * 8 * 3 * 4, GL_RGBA, GL_UNSIGNED_BYTE);
  EXPECT_EQ(wrongBytes(got, 8, 8, 3, 4, [](int, int, int, uint32_t) { return uint8_t(0); }), 0);
  gl("glDeleteTextures", GLsizei(1), &array);
}

} // namespace
} // namespace qa::test
