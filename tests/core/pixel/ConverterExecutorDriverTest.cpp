// Texture uploads and read-backs carried out by the format converter as the
// software path's executor, through the loaded driver: the pixel transfer
// of an upload (scale and bias, index shift and offset before the maps),
// the opaque alpha of three-channel signed-normalised levels, luminance
// read-backs and the client layout under the pixel-store state. Expected
// bytes are worked out here from GL's conversion rules.
#include "tests/core/pixel/CpuTransferFixture.h"
#include "tests/support/LoadedWindowContext.h"

#include <GL/glext.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace qa::test {
namespace {

/// The compatibility profile's pixel-transfer and client-format enums
/// (glcorearb.h has none).
constexpr GLenum kExecIndexShift = 0x0D12, kExecIndexOffset = 0x0D13;
constexpr GLenum kExecRedScale = 0x0D14, kExecRedBias = 0x0D15, kExecGreenScale = 0x0D18, kExecGreenBias = 0x0D19;
constexpr GLenum kExecBlueScale = 0x0D1A, kExecBlueBias = 0x0D1B, kExecAlphaScale = 0x0D1C, kExecAlphaBias = 0x0D1D;
constexpr GLenum kExecColourIndex = 0x1900, kExecLuminance = 0x1909, kExecLuminanceAlpha = 0x190A;
constexpr GLenum kExecMapIToR = 0x0C72, kExecMapIToG = 0x0C73, kExecMapIToB = 0x0C74, kExecMapIToA = 0x0C75;

/// A unit value stored in an unsigned-normalised byte: clamped to [0, 1],
/// scaled by 255 and rounded to nearest.
uint8_t unormByteOf(double v) { return uint8_t(std::nearbyint(std::fmin(1.0, std::fmax(0.0, v)) * 255.0)); }

class ConverterExecutorDriverTest : public CpuTransferFixture {
protected:
  static void resetColourTransfer() {
    for (GLenum scale : {kExecRedScale, kExecGreenScale, kExecBlueScale, kExecAlphaScale})
      gl("glPixelTransferf", scale, 1.0f);
    for (GLenum bias : {kExecRedBias, kExecGreenBias, kExecBlueBias, kExecAlphaBias})
      gl("glPixelTransferf", bias, 0.0f);
  }

  /// A new RGBA8 texture of \p texels (tight rows), its level 0 attached
  /// to a new framebuffer bound for drawing and reading.
  static void attachRgba8Texture(int width, int height, const std::vector<uint8_t>& texels) {
    bindNewTexture();
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(width), GLsizei(height), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
    GLuint texture = 0, framebuffer = 0;
    gl("glGetIntegerv", GLenum(GL_TEXTURE_BINDING_2D), reinterpret_cast<GLint*>(&texture));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
  }

  /// A framebuffer read into client memory and into the pack buffer.
  struct FramebufferReads {
    std::vector<uint8_t> client, buffer;
  };

  /// A rectangle {x, y, width, height} of the read framebuffer.
  struct ReadArea {
    GLint x, y;
    GLsizei width, height;
  };

  /// Reads \p area of the bound read framebuffer as \p format / \p type
  /// twice: into \p bytes of client memory and into a pack buffer of as
  /// many bytes, both filled with 0xEE first.
  static FramebufferReads readBothWays(GLenum format, GLenum type, size_t bytes, ReadArea area = {1, 0, 4, 3}) {
    FramebufferReads out{std::vector<uint8_t>(bytes, 0xEE), std::vector<uint8_t>(bytes, 0xEE)};
    gl("glReadPixels", area.x, area.y, area.width, area.height, format, type, static_cast<void*>(out.client.data()));
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), GLsizeiptr(bytes), static_cast<const void*>(out.buffer.data()),
       GLenum(GL_STREAM_READ));
    gl("glReadPixels", area.x, area.y, area.width, area.height, format, type, static_cast<void*>(nullptr));
    gl("glGetBufferSubData", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLsizeiptr(bytes),
       static_cast<void*>(out.buffer.data()));
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &buffer);
    return out;
  }
};

TEST_F(ConverterExecutorDriverTest, UploadsApplyColourScaleAndBias) {
  // RGBA bytes into an RGBA8 level share their bytes, yet the transfer
  // still applies: c / 255 × scale + bias, clamped, back to a byte.
  const uint8_t texel[4] = {200, 100, 40, 255};
  const struct {
    GLenum pname;
    float value;
    int channel;
  } cases[] = {
      {kExecRedScale, 0.5f, 0},   {kExecGreenBias, 0.25f, 1}, {kExecBlueScale, 2.0f, 2},
      {kExecBlueScale, 10.0f, 2}, {kExecAlphaBias, -0.5f, 3}, {kExecRedBias, -1.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pname << " " << c.value);
    gl("glPixelTransferf", c.pname, c.value);
    bindNewTexture();
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(1), GLsizei(1), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texel));
    resetColourTransfer();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> back = getTexImage<uint8_t>(GL_RGBA, GL_UNSIGNED_BYTE, 5, 0xEE);
    const bool isScale = c.pname == kExecRedScale || c.pname == kExecGreenScale || c.pname == kExecBlueScale ||
                         c.pname == kExecAlphaScale;
    for (int k = 0; k < 4; ++k) {
      const double unit = texel[k] / 255.0;
      const double want = k != c.channel ? unit : isScale ? unit * c.value : unit + c.value;
      EXPECT_EQ(back[size_t(k)], unormByteOf(want)) << "channel " << k;
    }
    EXPECT_EQ(back[4], 0xEE) << "nothing past the texel";
  }
}

TEST_F(ConverterExecutorDriverTest, IndexShiftAndOffsetComeBeforeTheMaps) {
  // Maps of size 4: the shifted and offset index picks its entry by its
  // two low bits.
  const float red[4] = {0.0f, 0.2f, 0.4f, 1.0f};
  const float green[4] = {1.0f, 0.6f, 0.0f, 0.2f};
  const float blue[4] = {0.4f, 0.4f, 1.0f, 0.0f};
  const float alpha[4] = {1.0f, 1.0f, 0.2f, 0.6f};
  gl("glPixelMapfv", kExecMapIToR, GLint(4), red);
  gl("glPixelMapfv", kExecMapIToG, GLint(4), green);
  gl("glPixelMapfv", kExecMapIToB, GLint(4), blue);
  gl("glPixelMapfv", kExecMapIToA, GLint(4), alpha);
  const uint8_t indices[4] = {1, 2, 7, 200};
  const struct {
    int shift, offset;
  } cases[] = {{1, 0}, {1, 1}, {-1, 0}, {-2, 3}, {0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.shift << " offset " << c.offset);
    gl("glPixelTransferi", kExecIndexShift, GLint(c.shift));
    gl("glPixelTransferi", kExecIndexOffset, GLint(c.offset));
    bindNewTexture();
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(1), GLint(0),
       kExecColourIndex, GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(indices));
    gl("glPixelTransferi", kExecIndexShift, GLint(0));
    gl("glPixelTransferi", kExecIndexOffset, GLint(0));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> rgba = getTexImage<uint8_t>(GL_RGBA, GL_UNSIGNED_BYTE, 16, 0xEE);
    for (int i = 0; i < 4; ++i) {
      const int shifted = c.shift >= 0 ? indices[i] << c.shift : indices[i] >> -c.shift;
      const int entry = (shifted + c.offset) & 3;
      SCOPED_TRACE(int(indices[i]));
      EXPECT_EQ(rgba[size_t(4 * i)], unormByteOf(red[entry]));
      EXPECT_EQ(rgba[size_t(4 * i + 1)], unormByteOf(green[entry]));
      EXPECT_EQ(rgba[size_t(4 * i + 2)], unormByteOf(blue[entry]));
      EXPECT_EQ(rgba[size_t(4 * i + 3)], unormByteOf(alpha[entry]));
    }
  }
}

TEST_F(ConverterExecutorDriverTest, SignedNormalisedRgbLevelsStoreOpaqueAlphaAndKeepTheTransferState) {
  // An RGB16 signed-normalised level kept in four-channel texels: whatever
  // alpha the client sends, the stored alpha is 1; a red scale the
  // application set still applies, and its alpha scale and bias survive.
  const float texel[4] = {0.5f, -0.5f, 0.25f, 0.0f};
  const struct {
    float redScale;
    float alphaScale, alphaBias;
  } cases[] = {{1.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.0f}, {1.0f, 1.0f, -0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.redScale << " " << c.alphaScale << " " << c.alphaBias);
    gl("glPixelTransferf", kExecRedScale, c.redScale);
    gl("glPixelTransferf", kExecAlphaScale, c.alphaScale);
    gl("glPixelTransferf", kExecAlphaBias, c.alphaBias);
    bindNewTexture();
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGB16_SNORM), GLsizei(1), GLsizei(1), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_FLOAT), static_cast<const void*>(texel));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    GLfloat alphaScale = -9.0f, alphaBias = -9.0f, redScale = -9.0f;
    gl("glGetFloatv", kExecAlphaScale, &alphaScale);
    gl("glGetFloatv", kExecAlphaBias, &alphaBias);
    gl("glGetFloatv", kExecRedScale, &redScale);
    EXPECT_EQ(alphaScale, c.alphaScale);
    EXPECT_EQ(alphaBias, c.alphaBias);
    EXPECT_EQ(redScale, c.redScale);
    resetColourTransfer();
    const std::vector<float> back = getTexImage<float>(GL_RGBA, GL_FLOAT, 5, -7.0f);
    // A 16-bit signed-normalised step is 1 / 32767.
    const double step = 1.0 / 32767.0;
    EXPECT_NEAR(back[0], 0.5 * c.redScale, step);
    EXPECT_NEAR(back[1], -0.5, step);
    EXPECT_NEAR(back[2], 0.25, step);
    EXPECT_EQ(back[3], 1.0f);
    EXPECT_EQ(back[4], -7.0f);
  }
}

TEST_F(ConverterExecutorDriverTest, LuminanceReadBacksTakeRedAlone) {
  const uint8_t texel[4] = {100, 50, 25, 200};
  bindNewTexture();
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(1), GLsizei(1), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texel));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  EXPECT_EQ(getTexImage<uint8_t>(kExecLuminance, GL_UNSIGNED_BYTE, 2, 0xEE), (std::vector<uint8_t>{100, 0xEE}));
  EXPECT_EQ(getTexImage<uint8_t>(kExecLuminanceAlpha, GL_UNSIGNED_BYTE, 3, 0xEE),
            (std::vector<uint8_t>{100, 200, 0xEE}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ConverterExecutorDriverTest, CompressedLevelsReadBackRowOfBlocksByRowOfBlocks) {
  // Two-channel blocks of 4 x 4 texels, 16 bytes: red then green, each
  // its two endpoint bytes and 48 bits of 3-bit codes; every code 0, so a
  // whole block reads as its first endpoints. Block (bx, by) holds red
  // 40 + 50 by + 20 bx and green 200 - 30 by - 10 bx, so a row of blocks
  // read from the wrong place shows. Widths that are no multiple of the
  // block leave part of the last block outside the level. As GL_RG both
  // channels come back; as GL_LUMINANCE red alone.
  const struct {
    GLsizei width, height;
  } sizes[] = {{6, 8}, {8, 5}, {3, 7}, {12, 12}};
  const auto red = [](int bx, int by) { return 40 + 50 * by + 20 * bx; };
  const auto green = [](int bx, int by) { return 200 - 30 * by - 10 * bx; };
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    const int across = (size.width + 3) / 4, down = (size.height + 3) / 4;
    std::vector<uint8_t> blocks;
    for (int by = 0; by < down; ++by)
      for (int bx = 0; bx < across; ++bx) {
        const uint8_t r = uint8_t(red(bx, by)), g = uint8_t(green(bx, by));
        const uint8_t block[16] = {r, uint8_t(r / 2), 0, 0, 0, 0, 0, 0, g, uint8_t(g / 2), 0, 0, 0, 0, 0, 0};
        blocks.insert(blocks.end(), block, block + 16);
      }
    bindNewTexture();
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RG_RGTC2), size.width,
       size.height, GLint(0), GLsizei(blocks.size()), static_cast<const void*>(blocks.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    const size_t texels = size_t(size.width) * size_t(size.height);
    const std::vector<uint8_t> rg = getTexImage<uint8_t>(GL_RG, GL_UNSIGNED_BYTE, 2 * texels + 2, 0xEE);
    const std::vector<uint8_t> luminance = getTexImage<uint8_t>(kExecLuminance, GL_UNSIGNED_BYTE, texels + 2, 0xEE);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> wantRg(2 * texels + 2, 0xEE), wantLuminance(texels + 2, 0xEE);
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) {
        const size_t t = size_t(y) * size_t(size.width) + size_t(x);
        wantRg[2 * t] = uint8_t(red(x / 4, y / 4));
        wantRg[2 * t + 1] = uint8_t(green(x / 4, y / 4));
        wantLuminance[t] = uint8_t(red(x / 4, y / 4));
      }
    EXPECT_EQ(rg, wantRg);
    EXPECT_EQ(luminance, wantLuminance);
  }
}

TEST_F(ConverterExecutorDriverTest, ClientImagesFollowThePixelStoreState) {
  // A 3 x 2 RGB image taken from inside a larger client image: rows of
  // four texels padded to 4 bytes (12), one row and one texel skipped;
  // read back as RGB with rows padded to 8 bytes (9 → 16), two texels in.
  constexpr int kRowLength = 4, kSkipPixels = 1, kSkipRows = 1, kUnpackRow = 12;
  std::vector<uint8_t> client(size_t(kUnpackRow * 3));
  for (size_t i = 0; i < client.size(); ++i)
    client[i] = uint8_t(i * 7 + 1);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(4));
  gl("glPixelStorei", GLenum(GL_UNPACK_ROW_LENGTH), GLint(kRowLength));
  gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_PIXELS), GLint(kSkipPixels));
  gl("glPixelStorei", GLenum(GL_UNPACK_SKIP_ROWS), GLint(kSkipRows));
  bindNewTexture();
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(3), GLsizei(2), GLint(0),
     GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(client.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  constexpr int kPackRow = 16, kPackSkip = 2;
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(8));
  gl("glPixelStorei", GLenum(GL_PACK_SKIP_PIXELS), GLint(kPackSkip));
  gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(3));
  const std::vector<uint8_t> back = getTexImage<uint8_t>(GL_RGB, GL_UNSIGNED_BYTE, size_t(kPackRow * 3), 0xEE);
  std::vector<uint8_t> want(size_t(kPackRow * 3), 0xEE);
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 3; ++k)
        want[size_t(row * kPackRow + (kPackSkip + x) * 3 + k)] =
            client[size_t((kSkipRows + row) * kUnpackRow + (kSkipPixels + x) * 3 + k)];
  EXPECT_EQ(back, want);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ConverterExecutorDriverTest, FloatStencilUploadsStoreTheirValues) {
  const float stencil[4] = {0.0f, 1.0f, 200.0f, 255.0f};
  bindNewTexture();
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_STENCIL_INDEX8), GLsizei(4), GLsizei(1), GLint(0),
     GLenum(GL_STENCIL_INDEX), GLenum(GL_FLOAT), static_cast<const void*>(stencil));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLuint texture = 0;
  gl("glGetIntegerv", GLenum(GL_TEXTURE_BINDING_2D), reinterpret_cast<GLint*>(&texture));
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_STENCIL_ATTACHMENT), GLenum(GL_TEXTURE_2D), texture,
     GLint(0));
  std::vector<uint8_t> back(5, 0xEE);
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(4), GLsizei(1), GLenum(GL_STENCIL_INDEX), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(back.data()));
  EXPECT_EQ(back, (std::vector<uint8_t>{0, 1, 200, 255, 0xEE}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(ConverterExecutorDriverTest, FramebufferReadsIntoAPackBufferMatchTheClientMemoryReads) {
  // A 5 x 3 RGBA8 texture attached to a framebuffer; its 4 x 3 rectangle
  // from x = 1 read under each pack layout, with and without GL_RED_SCALE
  // (which every glReadPixels applies, whatever receives the pixels).
  // Expected: each channel's c / 255 (red times the scale) in the client
  // type, shorts as c × 257, bytes swapped under GL_PACK_SWAP_BYTES.
  constexpr int kWidth = 5, kHeight = 3;
  const auto channel = [](int x, int y, int k) {
    const int values[4] = {10 + 40 * x + 3 * y, 200 - 30 * y - x, 7 * x + 50 * y, 255 - 20 * x - 10 * y};
    return values[k];
  };
  std::vector<uint8_t> texels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int k = 0; k < 4; ++k)
        texels.push_back(uint8_t(channel(x, y, k)));
  attachRgba8Texture(kWidth, kHeight, texels);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  enum Type { Bytes, Shorts, Floats };
  const struct {
    const char* what;
    GLenum format;
    Type type;
    std::vector<int> order;
    GLint alignment, rowLength, skipPixels, skipRows;
    bool swap;
    float redScale;
  } cases[] = {
      {"RGBA bytes", GL_RGBA, Bytes, {0, 1, 2, 3}, 4, 0, 0, 0, false, 1.0f},
      {"RGB bytes, rows padded to 4", GL_RGB, Bytes, {0, 1, 2}, 4, 0, 0, 0, false, 1.0f},
      {"BGRA bytes inside a larger image", GL_BGRA, Bytes, {2, 1, 0, 3}, 8, 7, 2, 1, false, 1.0f},
      {"RGBA shorts swapped", GL_RGBA, Shorts, {0, 1, 2, 3}, 2, 0, 1, 0, true, 1.0f},
      {"RGBA floats, red halved", GL_RGBA, Floats, {0, 1, 2, 3}, 4, 0, 0, 0, false, 0.5f},
      {"red floats, red doubled and clamped", GL_RED, Floats, {0}, 4, 5, 1, 2, false, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), c.alignment);
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), c.rowLength);
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_PIXELS), c.skipPixels);
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_ROWS), c.skipRows);
    gl("glPixelStorei", GLenum(GL_PACK_SWAP_BYTES), GLint(c.swap));
    gl("glPixelTransferf", kExecRedScale, c.redScale);
    const size_t component = c.type == Bytes ? 1 : c.type == Shorts ? 2 : 4;
    const size_t texel = component * c.order.size();
    size_t rowBytes = size_t(c.rowLength ? c.rowLength : 4) * texel;
    rowBytes = (rowBytes + size_t(c.alignment) - 1) / size_t(c.alignment) * size_t(c.alignment);
    const size_t bytes = rowBytes * size_t(c.skipRows + 3) + 8;
    std::vector<uint8_t> want(bytes, 0xEE);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        for (size_t i = 0; i < c.order.size(); ++i) {
          const int k = c.order[i];
          const double unit = channel(x + 1, y, k) / 255.0 * (k == 0 ? c.redScale : 1.0f);
          uint8_t* at = &want[size_t(c.skipRows + y) * rowBytes + size_t(c.skipPixels + x) * texel + i * component];
          if (c.type == Bytes) {
            at[0] = unormByteOf(unit);
          } else if (c.type == Shorts) {
            const uint16_t v = uint16_t(channel(x + 1, y, k) * 257);
            at[c.swap ? 1 : 0] = uint8_t(v);
            at[c.swap ? 0 : 1] = uint8_t(v >> 8);
          } else {
            const float v = float(std::fmin(unit, 1.0));
            std::memcpy(at, &v, 4);
          }
        }
    const FramebufferReads got = readBothWays(c.format, c.type == Bytes ? GL_UNSIGNED_BYTE
                                                        : c.type == Shorts ? GL_UNSIGNED_SHORT
                                                                           : GL_FLOAT,
                                              bytes);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (c.type == Floats) {
      for (size_t at = 0; at + 4 <= bytes; at += 4) {
        float wanted, client, buffer;
        std::memcpy(&wanted, &want[at], 4);
        std::memcpy(&client, &got.client[at], 4);
        std::memcpy(&buffer, &got.buffer[at], 4);
        if (std::isnan(wanted))
          continue;
        EXPECT_NEAR(client, wanted, 1e-6) << "client byte " << at;
        EXPECT_NEAR(buffer, wanted, 1e-6) << "pack buffer byte " << at;
      }
    } else {
      EXPECT_EQ(got.client, want);
      EXPECT_EQ(got.buffer, want);
    }
  }
  resetColourTransfer();
}

TEST_F(ConverterExecutorDriverTest, PixelsOutsideTheFramebufferKeepTheirBytes) {
  // A 5 x 3 RGBA8 attachment read through rectangles that reach past its
  // edges (or lie wholly outside): the pixels inside land where they lie
  // in the whole rectangle's client image, the rest keep 0xEE.
  constexpr int kWidth = 5, kHeight = 3;
  std::vector<uint8_t> texels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int k = 0; k < 4; ++k)
        texels.push_back(uint8_t(16 * x + 64 * y + k + 1));
  attachRgba8Texture(kWidth, kHeight, texels);
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  const ReadArea areas[] = {{3, 1, 4, 3}, {-2, -1, 4, 3}, {-1, 0, 7, 3}, {5, 0, 2, 2}, {0, -3, 2, 3}};
  for (const ReadArea& area : areas) {
    SCOPED_TRACE(testing::Message() << "at " << area.x << ", " << area.y << ": " << area.width << " x "
                                    << area.height);
    const size_t bytes = size_t(area.width) * size_t(area.height) * 4 + 4;
    const FramebufferReads got = readBothWays(GL_RGBA, GL_UNSIGNED_BYTE, bytes, area);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> want(bytes, 0xEE);
    for (int j = 0; j < area.height; ++j)
      for (int i = 0; i < area.width; ++i) {
        const int x = area.x + i, y = area.y + j;
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
          continue;
        for (int k = 0; k < 4; ++k)
          want[size_t((j * area.width + i) * 4 + k)] = texels[size_t((y * kWidth + x) * 4 + k)];
      }
    EXPECT_EQ(got.client, want);
    EXPECT_EQ(got.buffer, want);
  }
}

TEST_F(ConverterExecutorDriverTest, WindowReadsIntoAPackBufferKeepTheirRowsBottomUp) {
  // The window's rows lie top-down in memory; a read returns GL's bottom
  // row first. Rows 0, 1 and 2 are cleared to three colours under a
  // scissor, so rows read in the wrong order show.
  const float colours[3][4] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  for (int row = 0; row < 3; ++row) {
    gl("glScissor", GLint(0), GLint(row), GLsizei(WindowWidth), GLsizei(1));
    gl("glClearColor", colours[row][0], colours[row][1], colours[row][2], colours[row][3]);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  }
  gl("glDisable", GLenum(GL_SCISSOR_TEST));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  const FramebufferReads got = readBothWays(GL_RGBA, GL_UNSIGNED_BYTE, 4 * 4 * 3 + 4);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> want(4 * 4 * 3 + 4, 0xEE);
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 4; ++k)
        want[size_t((row * 4 + x) * 4 + k)] = uint8_t(colours[row][k] * 255.0f);
  EXPECT_EQ(got.client, want);
  EXPECT_EQ(got.buffer, want);
}

/// Small uploads on the GPU-first paths, the path trace on: those of at
/// most 40,000 destination bytes take the CPU conversion loops.
class SmallCpuConvertDriverTest : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}};
  }

  /// Makes a texture of \p internalFormat whose level lives in its GPU
  /// surface (drawn to once), uploads into it and returns the trace the
  /// upload printed.
  static std::string uploadTraced(GLenum internalFormat, GLsizei size, GLenum format, GLenum type, const void* data,
                                  GLuint& texture) {
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), internalFormat, size, size);
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    const GLuint zero[4] = {0, 0, 0, 0};
    const GLfloat zeroF[4] = {0, 0, 0, 0};
    if (format == GL_BGRA_INTEGER)
      gl("glClearBufferuiv", GLenum(GL_COLOR), GLint(0), zero);
    else
      gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), zeroF);
    gl("glFinish");
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    testing::internal::CaptureStdout();
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), size, size, format, type, data);
    return testing::internal::GetCapturedStdout();
  }

  /// Level 0 of \p texture read through a framebuffer attachment.
  template <class T>
  static std::vector<T> readAttached(GLuint texture, GLsizei size, GLenum format, GLenum type, size_t perTexel) {
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    std::vector<T> out(size_t(size) * size_t(size) * perTexel, T(0));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), size, size, format, type, static_cast<void*>(out.data()));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    return out;
  }

  /// Uploads a \p size × \p size RGBA/FLOAT image of the half-store
  /// cases (one texel per case component quad) into RGBA16F and checks
  /// each component's stored half. Returns the trace the upload printed.
  static std::string uploadsHalfStoreCases(GLsizei size);
};

bool tracedSmallCpuConvert(const std::string& trace) {
  return trace.rfind("NewSWP=WhichPxFuncToCall(TexImg", 0) == 0;
}

/// A unit byte b / 255 in single precision, stored in a half with its
/// mantissa truncated: the normal binade's whole steps of 2^(e - 10).
float truncatedHalfOfByte(uint8_t b) {
  const double v = double(float(b) / 255.0f);
  if (b == 0)
    return 0.0f;
  int e = 0;
  std::frexp(v, &e); // v = f × 2^e, f in [0.5, 1)
  return float(std::ldexp(std::floor(std::ldexp(v, 11 - e)), e - 11));
}

TEST_F(SmallCpuConvertDriverTest, RgbBytesIntoHalfFloatsConvertOnTheCpuLoops) {
  constexpr GLsizei kSize = 16;
  std::vector<uint8_t> rgb(size_t(kSize * kSize * 3));
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = uint8_t(i * 37 + 11);
  GLuint texture = 0;
  const std::string trace = uploadTraced(GL_RGBA16F, kSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data(), texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(tracedSmallCpuConvert(trace)) << trace;
  const std::vector<float> back = readAttached<float>(texture, kSize, GL_RGBA, GL_FLOAT, 4);
  for (size_t t = 0; t < size_t(kSize * kSize); ++t) {
    for (size_t k = 0; k < 3; ++k)
      ASSERT_EQ(back[4 * t + k], truncatedHalfOfByte(rgb[3 * t + k])) << "texel " << t << " channel " << k;
    ASSERT_EQ(back[4 * t + 3], 1.0f) << "texel " << t;
  }
}

// Four bytes a texel, every byte value in every channel: the conversion
// the loops take straight, alpha included.
TEST_F(SmallCpuConvertDriverTest, RgbaBytesIntoHalfFloatsHoldEveryBytesHalf) {
  constexpr GLsizei kSize = 16;
  std::vector<uint8_t> rgba(size_t(kSize * kSize * 4));
  for (size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = uint8_t(i / 4 + 67 * (i % 4));
  GLuint texture = 0;
  const std::string trace = uploadTraced(GL_RGBA16F, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data(), texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(tracedSmallCpuConvert(trace)) << trace;
  const std::vector<float> back = readAttached<float>(texture, kSize, GL_RGBA, GL_FLOAT, 4);
  for (size_t i = 0; i < rgba.size(); ++i)
    ASSERT_EQ(back[i], truncatedHalfOfByte(rgba[i])) << "texel " << i / 4 << " channel " << i % 4;
}

TEST_F(SmallCpuConvertDriverTest, BgraIntegersLandRedFirst) {
  constexpr GLsizei kSize = 16;
  std::vector<uint8_t> bgra(size_t(kSize * kSize * 4));
  for (size_t i = 0; i < bgra.size(); ++i)
    bgra[i] = uint8_t(i % 4 + 1 + (i / 4) % 50);
  GLuint texture = 0;
  const std::string trace = uploadTraced(GL_RGBA8UI, kSize, GL_BGRA_INTEGER, GL_UNSIGNED_BYTE, bgra.data(), texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(tracedSmallCpuConvert(trace)) << trace;
  const std::vector<uint8_t> back = readAttached<uint8_t>(texture, kSize, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4);
  for (size_t t = 0; t < size_t(kSize * kSize); ++t) {
    const uint8_t* in = &bgra[4 * t];
    EXPECT_EQ((std::vector<uint8_t>(back.begin() + long(4 * t), back.begin() + long(4 * t + 4))),
              (std::vector<uint8_t>{in[2], in[1], in[0], in[3]}))
        << "texel " << t;
  }
}

TEST_F(SmallCpuConvertDriverTest, BytesIntoShortsTruncate) {
  // Each byte b becomes b / 255 in single precision, then that times
  // 65535 in single precision, truncated: GL allows either neighbour, and
  // the loops take the lower.
  constexpr GLsizei kSize = 16;
  std::vector<uint8_t> rgb(size_t(kSize * kSize * 3));
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = uint8_t(i);
  GLuint texture = 0;
  const std::string trace = uploadTraced(GL_RGBA16, kSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data(), texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(tracedSmallCpuConvert(trace)) << trace;
  const std::vector<uint16_t> back = readAttached<uint16_t>(texture, kSize, GL_RGBA, GL_UNSIGNED_SHORT, 4);
  for (size_t t = 0; t < size_t(kSize * kSize); ++t) {
    for (size_t k = 0; k < 3; ++k) {
      const float unit = float(rgb[3 * t + k]) / 255.0f;
      ASSERT_EQ(back[4 * t + k], uint16_t(std::trunc(unit * 65535.0f))) << "texel " << t << " channel " << k;
    }
    ASSERT_EQ(back[4 * t + 3], 65535) << "texel " << t;
  }
}

/// A float and the value its half holds: the float's magnitude truncated
/// to the half grid. 65535 lies below 65536, the first value past the
/// largest half, so it keeps 65504; 2^16 and more are an infinity of the
/// sign; 2^-20 and 3 × 2^-24 are half denormals; NaN stays NaN.
struct HalfStoreCase {
  float value, stored;
};
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr HalfStoreCase kHalfStoreCases[] = {
    {1.0e6f, kInf},       {-70000.0f, -kInf},   {65536.0f, kInf},       {3.0e9f, kInf},
    {65504.0f, 65504.0f}, {65535.0f, 65504.0f}, {-65535.0f, -65504.0f}, {0x1p-20f, 0x1p-20f},
    {3 * 0x1p-24f, 3 * 0x1p-24f}, {1.0f + 0x1p-11f, 1.0f}, {-2.0f, -2.0f}, {0.0f, 0.0f},
    {kNaN, kNaN},         {1.0f, 1.0f},         {kInf, kInf},           {-kInf, -kInf},
};
constexpr size_t kHalfStoreCaseCount = sizeof kHalfStoreCases / sizeof kHalfStoreCases[0];

TEST_F(SmallCpuConvertDriverTest, FloatsKeepTheirHalfValueAndThoseBeyondTheRangeBecomeInfinite) {
  const std::string trace = uploadsHalfStoreCases(2);
  EXPECT_TRUE(tracedSmallCpuConvert(trace)) << trace;
}

std::string SmallCpuConvertDriverTest::uploadsHalfStoreCases(GLsizei size) {
  std::vector<float> rgba(size_t(size) * size_t(size) * 4);
  for (size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = kHalfStoreCases[i % kHalfStoreCaseCount].value;
  GLuint texture = 0;
  const std::string trace = uploadTraced(GL_RGBA16F, size, GL_RGBA, GL_FLOAT, rgba.data(), texture);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<float> back = readAttached<float>(texture, size, GL_RGBA, GL_FLOAT, 4);
  for (size_t i = 0; i < rgba.size(); ++i) {
    const HalfStoreCase& c = kHalfStoreCases[i % kHalfStoreCaseCount];
    if (std::isnan(c.stored))
      EXPECT_TRUE(std::isnan(back[i])) << "component " << i;
    else
      EXPECT_EQ(back[i], c.stored) << "component " << i << " from " << c.value;
  }
  return trace;
}

/// The half-store cases as the converter stores them: an image large
/// enough to pass the loops' bound (80 × 80 RGBA16F texels are 51,200
/// bytes) uploaded on the software path.
TEST_F(ConverterExecutorDriverTest, LargeUploadsStoreTheSameHalvesAsTheSmallCpuLoops) {
  constexpr GLsizei kSize = 80;
  std::vector<float> rgba(size_t(kSize) * size_t(kSize) * 4);
  for (size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = kHalfStoreCases[i % kHalfStoreCaseCount].value;
  bindNewTexture();
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA16F), kSize, kSize, GLint(0), GLenum(GL_RGBA),
     GLenum(GL_FLOAT), static_cast<const void*>(rgba.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<float> back = getTexImage<float>(GL_RGBA, GL_FLOAT, rgba.size(), -7.0f);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (size_t i = 0; i < rgba.size(); ++i) {
    const HalfStoreCase& c = kHalfStoreCases[i % kHalfStoreCaseCount];
    if (std::isnan(c.stored))
      ASSERT_TRUE(std::isnan(back[i])) << "component " << i;
    else
      ASSERT_EQ(back[i], c.stored) << "component " << i << " from " << c.value;
  }
}

TEST_F(SmallCpuConvertDriverTest, OnlyUploadsOfAtMost40000BytesTakeTheLoops) {
  // RGBA16F texels are 8 bytes: 70 × 70 is 39,200 bytes, 71 × 71 40,328.
  for (const GLsizei size : {70, 71}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> rgb(size_t(size * size * 3), 128);
    GLuint texture = 0;
    const std::string trace = uploadTraced(GL_RGBA16F, size, GL_RGB, GL_UNSIGNED_BYTE, rgb.data(), texture);
    EXPECT_EQ(tracedSmallCpuConvert(trace), size == 70) << trace;
    const std::vector<float> back = readAttached<float>(texture, size, GL_RGBA, GL_FLOAT, 4);
    EXPECT_EQ(back[0], truncatedHalfOfByte(128));
    EXPECT_EQ(back[back.size() - 1], 1.0f);
  }
}

/// A 4-sample window on the software path: its buffers tracked, each on
/// a storage, or its colour buffers multisampled themselves.
class ConverterExecutorMultisampleWindowDriverTest : public LoadedWindowContext,
                                                     public testing::WithParamInterface<const char*> {
protected:
  static constexpr int kSide = 16;
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    const std::string kind = GetParam();
    return {{"OGL_cpuPixelOpsEnable", "1"},
            {"OGL_surfResPathDefaultFbo", kind == "storages" ? "0" : "1"},
            {"OGL_enableNonSharedMSAADefaultFbo", kind == "multisampled buffers" ? "1" : "0"}};
  }
  void SetUp() override {
    LoadedWindowContext::SetUp();
    if (HasFatalFailure())
      return;
    WindowFormat format;
    format.Samples = 4;
    window_ = makeWindow(format, kSide, kSide);
    ASSERT_NE(window_.Drawable, nullptr) << "no 4-sample configuration";
    DriContextHandle* context = makeContext(window_.Config);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(bind(context, window_));
  }
  LoaderDrawable window_;
};

TEST_P(ConverterExecutorMultisampleWindowDriverTest, PackBufferReadsTakeTheResolvedSamples) {
  // The window in one colour, its lower left 4 x 4 in another and beside
  // it a rectangle in two of each pixel's four samples, whose resolved
  // colour is the mean of the two. Read into a pack buffer as RGBA bytes
  // and as BGRA bytes two texels in, each pixel is its resolved colour.
  const auto clipOf = [](int pixel) { return 2.0f * float(pixel) / float(kSide) - 1.0f; };
  const auto quad = [&](int x0, int y0, int x1, int y1, float r, float g, float b, float a) {
    gl("glColor4f", r, g, b, a);
    gl("glBegin", GLenum(GL_QUADS));
    gl("glVertex2f", clipOf(x0), clipOf(y0));
    gl("glVertex2f", clipOf(x1), clipOf(y0));
    gl("glVertex2f", clipOf(x1), clipOf(y1));
    gl("glVertex2f", clipOf(x0), clipOf(y1));
    gl("glEnd");
  };
  quad(0, 0, kSide, kSide, 0.2f, 0.4f, 0.6f, 1.0f);
  quad(0, 0, 4, 4, 1.0f, 0.8f, 0.0f, 0.4f);
  gl("glSampleMaski", GLuint(0), GLbitfield(0x3));
  gl("glEnable", GLenum(GL_SAMPLE_MASK));
  quad(4, 0, 8, 4, 1.0f, 0.0f, 0.2f, 1.0f);
  gl("glDisable", GLenum(GL_SAMPLE_MASK));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // (51, 102, 153, 255) and (255, 0, 51, 255) meet at their mean.
  const auto resolved = [](int x, int y) -> std::array<int, 4> {
    if (y < 4 && x < 4)
      return {255, 204, 0, 102};
    if (y < 4 && x < 8)
      return {153, 51, 102, 255};
    return {51, 102, 153, 255};
  };
  struct ReadCase {
    const char* what;
    GLenum format;
    int skipPixels;
    std::array<int, 4> order;
  };
  const ReadCase cases[] = {
      {"RGBA bytes", GL_RGBA, 0, {0, 1, 2, 3}},
      {"BGRA bytes two texels in", GL_BGRA, 2, {2, 1, 0, 3}},
  };
  constexpr int kW = 10, kH = 6;
  for (const ReadCase& c : cases) {
    const size_t rowBytes = size_t(kW + c.skipPixels) * 4, bytes = rowBytes * kH;
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), buffer);
    std::vector<uint8_t> got(bytes, 0xEE);
    gl("glBufferData", GLenum(GL_PIXEL_PACK_BUFFER), GLsizeiptr(bytes), static_cast<const void*>(got.data()),
       GLenum(GL_STREAM_READ));
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(kW + c.skipPixels));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_PIXELS), GLint(c.skipPixels));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(kW), GLsizei(kH), c.format, GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(nullptr));
    gl("glGetBufferSubData", GLenum(GL_PIXEL_PACK_BUFFER), GLintptr(0), GLsizeiptr(bytes),
       static_cast<void*>(got.data()));
    gl("glPixelStorei", GLenum(GL_PACK_ROW_LENGTH), GLint(0));
    gl("glPixelStorei", GLenum(GL_PACK_SKIP_PIXELS), GLint(0));
    gl("glBindBuffer", GLenum(GL_PIXEL_PACK_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &buffer);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
    size_t wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW + c.skipPixels; ++x)
        for (int k = 0; k < 4; ++k) {
          const int have = got[size_t(y) * rowBytes + size_t(x) * 4 + size_t(k)];
          const int want = x < c.skipPixels ? 0xEE : resolved(x - c.skipPixels, y)[size_t(c.order[size_t(k)])];
          // The mean of two samples may round either way.
          if (std::abs(have - want) > 1 && wrong++ < 4)
            ADD_FAILURE() << c.what << ": pixel " << x << ", " << y << " byte " << k << " is " << have << ", not "
                          << want;
        }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(WindowBuffers, ConverterExecutorMultisampleWindowDriverTest,
                         testing::Values("tracked", "storages", "multisampled buffers"));

} // namespace
} // namespace qa::test
