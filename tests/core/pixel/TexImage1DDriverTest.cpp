// One-dimensional texture images through the loaded driver: rows defined
// with and without a border read back as given, regions land where their
// offsets say and reach one border's width past the bordered row, a proxy
// answers a size it cannot take with an empty level, and integer formats
// naming green or blue move that channel into red.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cstdint>
#include <vector>

namespace qa::test {
namespace {

constexpr uint8_t kRowGuard = 0x5A;
/// The compatibility-profile level query the core header does not name.
constexpr GLenum kGlTextureBorder = 0x1005;

/// Byte \p k of texel \p i of a test row: distinct per texel and channel,
/// never the guard and never 0.
uint8_t rowByte(int i, int k) { return uint8_t(3 + i * 13 + k * 5); }

std::vector<uint8_t> testRow(int width) {
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int i = 0; i < width; ++i)
    for (int k = 0; k < 4; ++k)
      row[size_t(i) * 4 + size_t(k)] = rowByte(i, k);
  return row;
}

class TexImage1DDriverTest : public LoadedContext {
protected:
  static GLuint bindNew1DTexture() {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_1D), name);
    return name;
  }

  static void texImage1D(GLenum target, GLsizei width, GLint border, const void* pixels,
                         GLenum format = GL_RGBA, GLint internalFormat = GL_RGBA8) {
    gl("glTexImage1D", target, GLint(0), internalFormat, width, border, format, GLenum(GL_UNSIGNED_BYTE), pixels);
  }

  static void texSubImage1D(GLint x, GLsizei width, const void* pixels, GLenum type = GL_UNSIGNED_BYTE) {
    gl("glTexSubImage1D", GLenum(GL_TEXTURE_1D), GLint(0), x, width, GLenum(GL_RGBA), type, pixels);
  }

  static GLint levelParameter(GLenum target, GLenum pname) {
    GLint value = -1;
    gl("glGetTexLevelParameteriv", target, GLint(0), pname, &value);
    return value;
  }

  static GLint textureParameter(GLenum pname) {
    GLint value = -1;
    gl("glGetTexParameteriv", GLenum(GL_TEXTURE_1D), pname, &value);
    return value;
  }

  /// The stored texels of level 0, tightly packed RGBA bytes, read into a
  /// client row with room for a border of \p border.
  static std::vector<uint8_t> readRow(int width, int border) {
    const int full = width + 2 * border;
    std::vector<uint8_t> bytes(size_t(full) * 4, kRowGuard);
    gl("glGetTexImage", GLenum(GL_TEXTURE_1D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(bytes.data()));
    // The border's client texels are never written.
    for (int k = 0; k < 4 * border; ++k) {
      EXPECT_EQ(bytes[size_t(k)], kRowGuard) << "left border byte " << k;
      EXPECT_EQ(bytes[bytes.size() - 1 - size_t(k)], kRowGuard) << "right border byte " << k;
    }
    return std::vector<uint8_t>(bytes.begin() + 4 * border, bytes.end() - 4 * border);
  }
};

TEST_F(TexImage1DDriverTest, ARowReadsBackAsGivenWithoutItsBorder) {
  struct Case {
    const char* what;
    GLsizei width;
    GLint border;
    GLint storedWidth;
  };
  const Case cases[] = {
      {"width 8, no border", 8, 0, 8},
      {"width 18 with border 1", 18, 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNew1DTexture();
    const std::vector<uint8_t> row = testRow(c.width);
    texImage1D(GL_TEXTURE_1D, c.width, c.border, row.data());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The level query counts the border; the read-back shows what is stored.
    EXPECT_EQ(levelParameter(GL_TEXTURE_1D, GL_TEXTURE_WIDTH), c.width);
    EXPECT_EQ(levelParameter(GL_TEXTURE_1D, GL_TEXTURE_HEIGHT), 1);
    EXPECT_EQ(levelParameter(GL_TEXTURE_1D, kGlTextureBorder), c.border);
    const std::vector<uint8_t> inner(row.begin() + 4 * c.border, row.end() - 4 * c.border);
    EXPECT_EQ(readRow(c.storedWidth, c.border), inner);
  }
}

TEST_F(TexImage1DDriverTest, RegionsLandAtTheirOffsetsWithinTheBorderedRow) {
  // A 16-texel row with border 1: a region starts no further left than
  // the border and ends no further right than 16 + 2; the texels outside
  // the stored 16 are dropped.
  struct Case {
    const char* what;
    GLint x;
    GLsizei width;
    GLenum error;
  };
  const Case cases[] = {
      {"4 texels at 3", 3, 4, GL_NO_ERROR},
      {"from the border at -1, width 18", -1, 18, GL_NO_ERROR},
      {"from 0 up to 18", 0, 18, GL_NO_ERROR},
      {"from -2, below the border", -2, 1, GL_INVALID_VALUE},
      {"from 0 up to 19", 0, 19, GL_INVALID_VALUE},
      {"a negative width", 0, -1, GL_INVALID_VALUE},
  };
  constexpr int kStored = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNew1DTexture();
    const std::vector<uint8_t> zeros(size_t(kStored + 2) * 4, 0);
    texImage1D(GL_TEXTURE_1D, kStored + 2, 1, zeros.data());
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> region = testRow(c.width > 0 ? c.width : 1);
    texSubImage1D(c.x, c.width, region.data());
    EXPECT_EQ(glError(), c.error);
    const std::vector<uint8_t> read = readRow(kStored, 1);
    for (int i = 0; i < kStored; ++i) {
      const int ri = i - c.x;
      const bool covered = c.error == GL_NO_ERROR && ri >= 0 && ri < c.width;
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(read[size_t(i) * 4 + size_t(k)], covered ? rowByte(ri, k) : 0)
            << "stored texel " << i << " byte " << k;
    }
  }
}

TEST_F(TexImage1DDriverTest, RefusedCallsRecordTheirErrors) {
  bindNew1DTexture();
  const std::vector<uint8_t> row = testRow(8);
  texImage1D(GL_TEXTURE_1D, 8, 0, row.data());
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const void* data = row.data();
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  checkErrors({
      {"glTexImage1D on a 2D target", [&] { texImage1D(GL_TEXTURE_2D, 8, 0, data); }, GL_INVALID_ENUM},
      {"glTexSubImage1D on the proxy",
       [&] {
         gl("glTexSubImage1D", GLenum(GL_PROXY_TEXTURE_1D), GLint(0), GLint(0), GLsizei(1), GLenum(GL_RGBA),
            GLenum(GL_UNSIGNED_BYTE), data);
       },
       GL_INVALID_ENUM},
      {"level -1",
       [&] {
         gl("glTexImage1D", GLenum(GL_TEXTURE_1D), GLint(-1), GLint(GL_RGBA8), GLsizei(8), GLint(0), GLenum(GL_RGBA),
            GLenum(GL_UNSIGNED_BYTE), data);
       },
       GL_INVALID_VALUE},
      {"an invalid format on the proxy", [&] { texImage1D(GL_PROXY_TEXTURE_1D, 8, 0, data, GL_RGBA8); },
       GL_INVALID_ENUM},
      {"a float region at unpack-buffer offset 2",
       [&] {
         gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
         gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(256), static_cast<const void*>(nullptr),
            GLenum(GL_STATIC_DRAW));
         texSubImage1D(0, 2, reinterpret_cast<const void*>(uintptr_t(2)), GL_FLOAT);
         gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
       },
       GL_INVALID_OPERATION},
      {"a null region without an unpack buffer", [&] { texSubImage1D(0, 4, nullptr); }, GL_NO_ERROR},
  });
  EXPECT_EQ(readRow(8, 0), row);
}

TEST_F(TexImage1DDriverTest, AProxyTooWideIsAnEmptyLevelWithoutAnError) {
  bindNew1DTexture();
  GLint maxSize = 0;
  gl("glGetIntegerv", GLenum(GL_MAX_TEXTURE_SIZE), &maxSize);
  ASSERT_GT(maxSize, 0);
  texImage1D(GL_PROXY_TEXTURE_1D, 8, 0, nullptr);
  ASSERT_EQ(levelParameter(GL_PROXY_TEXTURE_1D, GL_TEXTURE_WIDTH), 8);
  texImage1D(GL_PROXY_TEXTURE_1D, 2 * maxSize, 0, nullptr);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(levelParameter(GL_PROXY_TEXTURE_1D, GL_TEXTURE_WIDTH), 0);
  EXPECT_EQ(levelParameter(GL_PROXY_TEXTURE_1D, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA);
}

TEST_F(TexImage1DDriverTest, AWidthOfZeroLeavesTheLevelUndefined) {
  bindNew1DTexture();
  const std::vector<uint8_t> row = testRow(4);
  texImage1D(GL_TEXTURE_1D, 4, 0, row.data());
  texImage1D(GL_TEXTURE_1D, 0, 0, nullptr);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(levelParameter(GL_TEXTURE_1D, GL_TEXTURE_WIDTH), 0);
}

TEST_F(TexImage1DDriverTest, GreenOrBlueIntegerRowsMoveThatChannelIntoRed) {
  // Each definition swaps the named channel's swizzle into red and sets
  // the channel's own to red: a second one leaves both at red.
  struct Case {
    const char* what;
    GLenum format;
    GLenum channel;
    GLint redAfterOne, channelAfterOne;
  };
  const Case cases[] = {
      {"green", GL_GREEN_INTEGER, GL_TEXTURE_SWIZZLE_G, GL_GREEN, GL_RED},
      {"blue", GL_BLUE_INTEGER, GL_TEXTURE_SWIZZLE_B, GL_BLUE, GL_RED},
  };
  const std::vector<uint8_t> row(4, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bindNew1DTexture();
    texImage1D(GL_TEXTURE_1D, 4, 0, row.data(), c.format, GL_R8UI);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(textureParameter(GL_TEXTURE_SWIZZLE_R), c.redAfterOne);
    EXPECT_EQ(textureParameter(c.channel), c.channelAfterOne);
    texImage1D(GL_TEXTURE_1D, 4, 0, row.data(), c.format, GL_R8UI);
    EXPECT_EQ(textureParameter(GL_TEXTURE_SWIZZLE_R), GL_RED);
    EXPECT_EQ(textureParameter(c.channel), GL_RED);
  }
}

} // namespace
} // namespace qa::test
