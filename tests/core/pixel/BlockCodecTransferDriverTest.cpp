// Uncompressed client images defined into block-compressed internal
// formats through the loaded driver: the driver encodes them on the CPU,
// glGetCompressedTexImage hands back its blocks and glGetTexImage decodes
// them again. The blocks are checked with decoders written here from the
// published S3TC and RGTC block layouts, so an encoder that never ran, a
// block written to the wrong place or a read-back that skips the decoder
// all show. BPTC levels read back as the format defines their blocks.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr uint8_t kCodecGuard = 0xA5;

/// An RGBA8 texel.
struct CodecTexel {
  uint8_t c[4];
};

uint32_t codecLittleEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i)
    value |= uint32_t(bytes[i]) << (8 * i);
  return value;
}

/// The 8-bit value of an n-bit field by bit replication.
uint8_t codecExpand(uint32_t field, int bits) {
  const uint32_t v = field << (8 - bits);
  return uint8_t(v | v >> bits);
}

/// The colour half of an S3TC block: two RGB565 endpoints, then 2-bit
/// indices, texel i at bits 2i. \p fourAlways: the DXT3/DXT5 form, which
/// never takes the three-colour mode.
void codecDecodeColour(const uint8_t* block, bool fourAlways, CodecTexel out[16]) {
  const uint32_t c0 = codecLittleEndian(block, 2), c1 = codecLittleEndian(block + 2, 2);
  const uint32_t indices = codecLittleEndian(block + 4, 4);
  int endpoint[2][3];
  for (int e = 0; e < 2; ++e) {
    const uint32_t c = e ? c1 : c0;
    endpoint[e][0] = codecExpand(c >> 11, 5);
    endpoint[e][1] = codecExpand(c >> 5 & 63, 6);
    endpoint[e][2] = codecExpand(c & 31, 5);
  }
  const bool four = fourAlways || c0 > c1;
  for (int i = 0; i < 16; ++i) {
    const uint32_t code = indices >> (2 * i) & 3;
    CodecTexel& t = out[i];
    t.c[3] = 255;
    for (int k = 0; k < 3; ++k) {
      const int a = endpoint[0][k], b = endpoint[1][k];
      int v = code == 0 ? a : code == 1 ? b : 0;
      if (code >= 2)
        v = four ? (code == 2 ? (2 * a + b + 1) / 3 : (a + 2 * b + 1) / 3) : (code == 2 ? (a + b + 1) / 2 : 0);
      t.c[k] = uint8_t(v);
    }
    if (!four && code == 3)
      t.c[3] = 0;
  }
}

/// An eight-byte interpolated alpha block (DXT5 alpha, RGTC unsigned):
/// two endpoints, then 3-bit indices from bit 16 on.
void codecDecodeAlpha(const uint8_t* block, uint8_t out[16]) {
  const int a0 = block[0], a1 = block[1];
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i)
    bits |= uint64_t(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) {
    const int code = int(bits >> (3 * i) & 7);
    int v = code == 0 ? a0 : a1;
    if (code >= 2)
      v = a0 > a1 ? ((8 - code) * a0 + (code - 1) * a1 + 3) / 7
                  : (code == 6 ? 0 : code == 7 ? 255 : ((6 - code) * a0 + (code - 1) * a1 + 2) / 5);
    out[i] = uint8_t(v);
  }
}

enum class CodecLayout { Dxt1, Dxt3, Dxt5, Red, RedGreen };

/// The RGBA8 texels the blocks of a width x height image of \p layout
/// define, as glGetTexImage(GL_RGBA) must give them.
std::vector<CodecTexel> codecReferenceTexels(CodecLayout layout, const std::vector<uint8_t>& blocks, int width,
                                             int height) {
  const int blockBytes = layout == CodecLayout::Dxt1 || layout == CodecLayout::Red ? 8 : 16;
  const int across = (width + 3) / 4;
  std::vector<CodecTexel> texels(size_t(width * height));
  for (int by = 0; by < (height + 3) / 4; ++by)
    for (int bx = 0; bx < across; ++bx) {
      const uint8_t* block = blocks.data() + (by * across + bx) * blockBytes;
      CodecTexel decoded[16];
      uint8_t first[16], second[16];
      switch (layout) {
      case CodecLayout::Dxt1: codecDecodeColour(block, false, decoded); break;
      case CodecLayout::Dxt3:
        codecDecodeColour(block + 8, true, decoded);
        for (int i = 0; i < 16; ++i)
          decoded[i].c[3] = uint8_t((block[i / 2] >> (4 * (i % 2)) & 15) * 17);
        break;
      case CodecLayout::Dxt5:
        codecDecodeColour(block + 8, true, decoded);
        codecDecodeAlpha(block, first);
        for (int i = 0; i < 16; ++i)
          decoded[i].c[3] = first[i];
        break;
      case CodecLayout::Red:
        codecDecodeAlpha(block, first);
        for (int i = 0; i < 16; ++i)
          decoded[i] = {{first[i], 0, 0, 255}};
        break;
      case CodecLayout::RedGreen:
        codecDecodeAlpha(block, first);
        codecDecodeAlpha(block + 8, second);
        for (int i = 0; i < 16; ++i)
          decoded[i] = {{first[i], second[i], 0, 255}};
        break;
      }
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
          const int x = bx * 4 + c, y = by * 4 + r;
          if (x < width && y < height)
            texels[size_t(y * width + x)] = decoded[r * 4 + c];
        }
    }
  return texels;
}

struct CodecTransferCase {
  const char* what;
  GLenum internalFormat;
  CodecLayout layout;
  /// The channels the format keeps, and how far an encoded channel may lie
  /// from the source texel's.
  int channels;
  int tolerance;
};

class BlockCodecTransferDriverTest : public LoadedContext {
protected:
  /// A 5 x 3 RGBA8 image whose texels lie at four even steps along one
  /// line through colour space, alpha with them (multiples of 17, which
  /// explicit alpha keeps exactly), each block spanning the whole line and
  /// its texels on its thirds: what one block of each format holds up to
  /// its endpoints' quantisation and its interpolation levels.
  static std::vector<uint8_t> rampImage() {
    std::vector<uint8_t> rgba(5 * 3 * 4);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const int t = (x + 3 * y) % 4;
        uint8_t* texel = &rgba[size_t(y * 5 + x) * 4];
        texel[0] = uint8_t(48 + 40 * t);
        texel[1] = uint8_t(200 - 40 * t);
        texel[2] = uint8_t(96 + 20 * t);
        texel[3] = uint8_t(255 - 51 * t);
      }
    return rgba;
  }

  static GLint levelParameter(GLenum name) {
    GLint value = -1;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), name, &value);
    return value;
  }
};

TEST_F(BlockCodecTransferDriverTest, UncompressedImagesAreEncodedIntoBlocksAndDecodedOnReadBack) {
  // Tolerances: half a 5-bit step of the colour endpoints plus rounding;
  // half of an alpha or RGTC level (a seventh of the 153 or 120 range).
  const CodecTransferCase cases[] = {
      {"DXT1", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, CodecLayout::Dxt1, 3, 8},
      {"DXT3", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, CodecLayout::Dxt3, 4, 8},
      {"DXT5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, CodecLayout::Dxt5, 4, 12},
      {"RGTC1", GL_COMPRESSED_RED_RGTC1, CodecLayout::Red, 1, 10},
      {"RGTC2", GL_COMPRESSED_RG_RGTC2, CodecLayout::RedGreen, 2, 10},
  };
  const std::vector<uint8_t> source = rampImage();
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  for (const CodecTransferCase& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.internalFormat), GLsizei(5), GLsizei(3), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(source.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(levelParameter(GL_TEXTURE_COMPRESSED), GL_TRUE);
    const int blockBytes = c.layout == CodecLayout::Dxt1 || c.layout == CodecLayout::Red ? 8 : 16;
    ASSERT_EQ(levelParameter(GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 2 * blockBytes) << "two blocks";
    std::vector<uint8_t> blocks(size_t(2 * blockBytes), kCodecGuard);
    gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(blocks.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<CodecTexel> reference = codecReferenceTexels(c.layout, blocks, 5, 3);
    std::vector<uint8_t> read(source.size() + 4, kCodecGuard);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (size_t i = source.size(); i < read.size(); ++i)
      EXPECT_EQ(read[i], kCodecGuard) << "written past the image";
    for (size_t t = 0; t < reference.size(); ++t)
      for (int k = 0; k < 4; ++k) {
        const int encoded = reference[t].c[k];
        // The blocks keep the image within the format's loss ...
        if (k < c.channels)
          EXPECT_NEAR(encoded, int(source[t * 4 + size_t(k)]), c.tolerance) << "texel " << t << " channel " << k;
        else
          EXPECT_EQ(encoded, k == 3 ? 255 : 0) << "texel " << t << " channel " << k;
        // ... and the read-back decodes them, within one step of rounding.
        EXPECT_NEAR(int(read[t * 4 + size_t(k)]), encoded, 1) << "read texel " << t << " channel " << k;
      }
  }
  gl("glDeleteTextures", GLsizei(1), &texture);
}

TEST_F(BlockCodecTransferDriverTest, ALevelTallerThanOneConverterBandIsDecodedRowOfBlocksByRowOfBlocks) {
  // 2048 x 136 DXT1 texels, more rows than the converter takes in one
  // band; every block of block row r holds colour words r, r (all codes
  // 0): R5 = r mod 32, G6 = r, B5 = 31 - R5.
  constexpr int kWidth = 2048, kHeight = 136, kAcross = kWidth / 4, kDown = kHeight / 4;
  std::vector<uint8_t> blocks;
  for (int r = 0; r < kDown; ++r)
    for (int b = 0; b < kAcross; ++b) {
      const uint32_t red = uint32_t(r % 32);
      const uint32_t word = red << 11 | uint32_t(r) << 5 | (31 - red);
      const uint8_t block[8] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 8), 0, 0, 0, 0};
      blocks.insert(blocks.end(), block, block + 8);
    }
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT),
     GLsizei(kWidth), GLsizei(kHeight), GLint(0), GLsizei(blocks.size()), static_cast<const void*>(blocks.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> read(size_t(kWidth) * kHeight * 4 + 4, kCodecGuard);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(read.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int y = 0; y < kHeight; ++y) {
    const int r = y / 4;
    const int expected[4] = {codecExpand(uint32_t(r % 32), 5), codecExpand(uint32_t(r), 6),
                             codecExpand(uint32_t(31 - r % 32), 5), 255};
    for (int x : {0, kWidth / 2, kWidth - 1})
      for (int k = 0; k < 4; ++k)
        ASSERT_NEAR(int(read[(size_t(y) * kWidth + size_t(x)) * 4 + size_t(k)]), expected[k], 1)
            << "texel (" << x << ", " << y << ") channel " << k;
  }
  for (size_t i = read.size() - 4; i < read.size(); ++i)
    EXPECT_EQ(read[i], kCodecGuard) << "written past the image";
  gl("glDeleteTextures", GLsizei(1), &texture);
}

std::vector<uint8_t> codecHexBytes(const char* hex) {
  std::vector<uint8_t> bytes;
  for (const char* at = hex; at[0] && at[1]; at += 2)
    bytes.push_back(uint8_t(std::strtoul(std::string(at, 2).c_str(), nullptr, 16)));
  return bytes;
}

TEST_F(BlockCodecTransferDriverTest, BptcLevelsReadBackAsTheTexelsTheirBlocksDefine) {
  // A 4 x 8 unorm image: a mode 0 block above a mode 4 block, with the
  // texels an image library's decoder of the published format gives them.
  std::vector<uint8_t> blocks = codecHexBytes("19a47e1e70bcc9515adfa480fc2f8bf3");
  const std::vector<uint8_t> lower = codecHexBytes("f03a591c10938849ad4517d13ae91919");
  blocks.insert(blocks.end(), lower.begin(), lower.end());
  std::vector<uint8_t> expected = codecHexBytes(
      "0000e7ffcbb6a5ff5a3929ff31d6a5ff0c27cdffe1cfbeff9c8272ffff4affff298c8cff866a5affe1cfbeff6bafbeff1851b2ff9c82"
      "72ffe1cfbeff889bcbff");
  const std::vector<uint8_t> expectedLower = codecHexBytes(
      "9bbc3020afba2c1885bf302ad6b5240871c1303271c12c325ec4283ac2b72810c2b7281071c12c324ac62c4285bf242ac2b72810afba"
      "30185ec4283ad6b52808");
  expected.insert(expected.end(), expectedLower.begin(), expectedLower.end());
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGBA_BPTC_UNORM), GLsizei(4),
     GLsizei(8), GLint(0), GLsizei(blocks.size()), static_cast<const void*>(blocks.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> read(expected.size() + 4, kCodecGuard);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(read.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(int(read[i]), int(expected[i])) << "texel " << i / 4 << " channel " << i % 4;
  for (size_t i = expected.size(); i < read.size(); ++i)
    EXPECT_EQ(read[i], kCodecGuard) << "written past the image";

  // An unsigned float block of the one-region direct mode: endpoints 1023
  // and 0 in every channel, texel 0 at index 7 of 15 and the others at 15.
  // 1023 widens to 0xFFFF; (34 x 0xFFFF + 32) >> 6 = 34815, finished
  // (34815 x 31) >> 6 = 16863, the half 0x41DF = 2 x (1 + 479 / 1024).
  std::vector<uint8_t> floatBlock(16, 0);
  uint32_t at = 0;
  const auto put = [&](uint32_t value, uint32_t bits) {
    for (uint32_t i = 0; i < bits; ++i, ++at)
      if (value >> i & 1u)
        floatBlock[at / 8] = uint8_t(floatBlock[at / 8] | 1u << (at % 8));
  };
  put(0x03, 5);
  for (int c = 0; c < 3; ++c)
    put(1023, 10);
  for (int c = 0; c < 3; ++c)
    put(0, 10);
  put(7, 3);
  for (int t = 1; t < 16; ++t)
    put(15, 4);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT),
     GLsizei(4), GLsizei(4), GLint(0), GLsizei(16), static_cast<const void*>(floatBlock.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<float> values(4 * 4 * 3, -1.0f);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGB), GLenum(GL_FLOAT),
     static_cast<void*>(values.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(values[i], i < 3 ? 2.0f * (1.0f + 479.0f / 1024.0f) : 0.0f) << "value " << i;
  gl("glDeleteTextures", GLsizei(1), &texture);
}

TEST_F(BlockCodecTransferDriverTest, BptcTexelsUploadedAsBytesReadBackWhereTheyWereWritten) {
  // 8 x 8 texels, each 4 x 4 block's grey level following its row and
  // its alpha following its column, four even steps each: what one subset with
  // separate colour and alpha indices holds up to its endpoints'
  // quantisation (the float palettes, even in half patterns rather than in
  // values, lie up to 12 from these levels). A block read back with its
  // rows and columns exchanged misses by 50 or more. The float formats keep
  // no alpha (255). Each format is defined as a 2D and a 3D image and as
  // immutable storage filled by a sub-image.
  const struct {
    const char* what;
    GLenum internalFormat;
    bool alpha;
    int tolerance;
  } cases[] = {
      {"unorm", GL_COMPRESSED_RGBA_BPTC_UNORM, true, 4},
      {"sRGB unorm", GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, true, 4},
      {"signed float", GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, false, 12},
      {"unsigned float", GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, false, 12},
  };
  std::vector<uint8_t> source(8 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* texel = &source[size_t(y * 8 + x) * 4];
      texel[0] = texel[1] = texel[2] = uint8_t(40 + 50 * (y % 4));
      texel[3] = uint8_t(40 + 50 * (x % 4));
    }
  for (const auto& c : cases)
    for (const char* definition : {"2D image", "2D storage", "3D image", "3D storage"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + definition);
      const bool volume = definition[0] == '3', storage = std::string(definition).find("storage") != std::string::npos;
      const GLenum target = volume ? GLenum(GL_TEXTURE_3D) : GLenum(GL_TEXTURE_2D);
      GLuint texture = 0;
      gl("glGenTextures", GLsizei(1), &texture);
      gl("glBindTexture", target, texture);
      const void* pixels = source.data();
      if (volume && storage) {
        gl("glTexStorage3D", target, GLsizei(1), c.internalFormat, GLsizei(8), GLsizei(8), GLsizei(1));
        gl("glTexSubImage3D", target, GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(8), GLsizei(8), GLsizei(1),
           GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), pixels);
      } else if (volume) {
        gl("glTexImage3D", target, GLint(0), GLint(c.internalFormat), GLsizei(8), GLsizei(8), GLsizei(1), GLint(0),
           GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), pixels);
      } else if (storage) {
        gl("glTexStorage2D", target, GLsizei(1), c.internalFormat, GLsizei(8), GLsizei(8));
        gl("glTexSubImage2D", target, GLint(0), GLint(0), GLint(0), GLsizei(8), GLsizei(8), GLenum(GL_RGBA),
           GLenum(GL_UNSIGNED_BYTE), pixels);
      } else {
        gl("glTexImage2D", target, GLint(0), GLint(c.internalFormat), GLsizei(8), GLsizei(8), GLint(0),
           GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), pixels);
      }
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      std::vector<uint8_t> read(source.size(), kCodecGuard);
      gl("glGetTexImage", target, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void*>(read.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      for (int t = 0; t < 64; ++t)
        for (int k = 0; k < 4; ++k) {
          const int want = k == 3 && !c.alpha ? 255 : int(source[size_t(t) * 4 + size_t(k)]);
          EXPECT_NEAR(int(read[size_t(t) * 4 + size_t(k)]), want, c.tolerance)
              << "texel (" << t % 8 << ", " << t / 8 << ") channel " << k;
        }
      gl("glDeleteTextures", GLsizei(1), &texture);
    }
}

TEST_F(BlockCodecTransferDriverTest, ALevelTallerThanOneConverterBandIsEncodedRowOfBlocksByRowOfBlocks) {
  // 2048 x 136 16-bit RGB texels, converted to bytes before the encoder
  // in bands of rows: every texel of block row r is the colour of the
  // 5:6:5 word R5 = r mod 32, G6 = r, B5 = 31 - R5, widened to 16 bits, so
  // each block is uniform and stores that word twice with codes 0.
  constexpr int kWidth = 2048, kHeight = 136;
  std::vector<uint16_t> texels(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    const int r = y / 4;
    const uint32_t channel[3] = {codecExpand(uint32_t(r % 32), 5), codecExpand(uint32_t(r), 6),
                                 codecExpand(uint32_t(31 - r % 32), 5)};
    for (int x = 0; x < kWidth; ++x)
      for (int k = 0; k < 3; ++k)
        texels[(size_t(y) * kWidth + size_t(x)) * 3 + size_t(k)] = uint16_t(channel[k] * 257);
  }
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(2));
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), GLsizei(kWidth),
     GLsizei(kHeight), GLint(0), GLenum(GL_RGB), GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(texels.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> blocks(size_t(kWidth / 4) * (kHeight / 4) * 8, kCodecGuard);
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(blocks.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int r = 0; r < kHeight / 4; ++r) {
    const uint32_t red = uint32_t(r % 32);
    const uint32_t word = red << 11 | uint32_t(r) << 5 | (31 - red);
    for (int b : {0, kWidth / 8, kWidth / 4 - 1}) {
      const uint8_t* block = &blocks[(size_t(r) * (kWidth / 4) + size_t(b)) * 8];
      ASSERT_EQ(codecLittleEndian(block, 2), word) << "block row " << r << " block " << b;
      ASSERT_EQ(codecLittleEndian(block + 2, 2), word) << "block row " << r << " block " << b;
      ASSERT_EQ(codecLittleEndian(block + 4, 4), 0u) << "block row " << r << " block " << b;
    }
  }
  gl("glDeleteTextures", GLsizei(1), &texture);
}

TEST_F(BlockCodecTransferDriverTest, RegionsOfEncodedLevelsAreReencodedBlockByBlock) {
  // An 8 x 4 DXT5 level of two blocks; the right block replaced by a
  // uniform grey through glTexSubImage2D, the left keeps its bytes.
  const std::vector<uint8_t> image = rampImage();
  std::vector<uint8_t> wide(8 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < 4; ++k)
        wide[size_t(y * 8 + x) * 4 + size_t(k)] = image[size_t((y % 3) * 5 + x % 5) * 4 + size_t(k)];
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT), GLsizei(8), GLsizei(4),
     GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(wide.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> before(32), after(32);
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(before.data()));
  const std::vector<uint8_t> grey(4 * 4 * 4, 0x80);
  const auto replace = [&](GLint x, GLint y, GLsizei w, GLsizei h) {
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), x, y, w, h, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(grey.data()));
    return glError();
  };
  // Regions that would split blocks are refused and leave every block:
  // a block is encoded from the region's texels alone, so the rest of a
  // partly covered block would be lost. The S3TC formats refuse them with
  // GL_INVALID_VALUE, also at the origin.
  EXPECT_EQ(replace(2, 0, 4, 4), GLenum(GL_INVALID_VALUE)) << "off the block grid";
  EXPECT_EQ(replace(4, 0, 2, 4), GLenum(GL_INVALID_VALUE)) << "part of a block";
  EXPECT_EQ(replace(0, 0, 2, 2), GLenum(GL_INVALID_VALUE)) << "part of a block at the origin";
  EXPECT_EQ(replace(0, 0, 4, 2), GLenum(GL_INVALID_VALUE)) << "the upper half of a block at the origin";
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(after.data()));
  EXPECT_EQ(after, before) << "after the refusals";
  ASSERT_EQ(replace(4, 0, 4, 4), GLenum(GL_NO_ERROR));
  gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(after.data()));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 16, after.begin())) << "the left block stays";
  const std::vector<CodecTexel> right =
      codecReferenceTexels(CodecLayout::Dxt5, std::vector<uint8_t>(after.begin() + 16, after.end()), 4, 4);
  for (const CodecTexel& t : right)
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(int(t.c[k]), 0x80, 4) << "channel " << k;
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// Regions of encoded levels that split blocks, by format and call: the
// sRGB S3TC formats refuse them with GL_INVALID_OPERATION and the others
// with GL_INVALID_VALUE; a region at the origin must cover whole blocks
// too unless it ends at the level's edge, and layers of an array follow
// the same rule. A refused region leaves every block as it was.
TEST_F(BlockCodecTransferDriverTest, RegionsThatSplitBlocksAreRefusedWithTheFormatsError) {
  struct Region {
    GLint x, y;
    GLsizei width, height;
  };
  const struct {
    const char* what;
    GLenum internalFormat;
    GLenum target;
    /// 8 wide and 4 high, or 6 wide: a whole block and a partial one.
    GLsizei width;
    Region region;
    GLenum error;
  } cases[] = {
      {"DXT5 off the grid", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_TEXTURE_2D, 8, {2, 0, 4, 4}, GL_INVALID_VALUE},
      {"sRGB DXT5 off the grid", GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_TEXTURE_2D, 8, {2, 0, 4, 4},
       GL_INVALID_OPERATION},
      {"sRGB DXT5 part of a block at the origin", GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_TEXTURE_2D, 8,
       {0, 0, 2, 4}, GL_INVALID_OPERATION},
      {"RGTC1 part of a block at the origin", GL_COMPRESSED_RED_RGTC1, GL_TEXTURE_2D, 8, {0, 0, 4, 3},
       GL_INVALID_VALUE},
      {"DXT1 at the origin to the edge", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_TEXTURE_2D, 6, {0, 0, 6, 4},
       GL_NO_ERROR},
      {"DXT1 at the origin short of the edge", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_TEXTURE_2D, 6, {0, 0, 5, 4},
       GL_INVALID_VALUE},
      {"a DXT5 layer off the grid", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_TEXTURE_2D_ARRAY, 8, {2, 0, 4, 4},
       GL_INVALID_VALUE},
      {"a DXT5 layer at the origin, part of a block", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_TEXTURE_2D_ARRAY, 8,
       {0, 0, 2, 2}, GL_INVALID_VALUE},
      {"a DXT5 layer's whole block", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_TEXTURE_2D_ARRAY, 8, {4, 0, 4, 4},
       GL_NO_ERROR},
  };
  const std::vector<uint8_t> image = rampImage();
  std::vector<uint8_t> level(8 * 4 * 4 * 2);
  for (size_t i = 0; i < level.size(); ++i)
    level[i] = image[i % image.size()];
  const std::vector<uint8_t> grey(8 * 4 * 4, 0x80);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool layered = c.target == GL_TEXTURE_2D_ARRAY;
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    if (layered)
      gl("glTexImage3D", c.target, GLint(0), GLint(c.internalFormat), c.width, GLsizei(4), GLsizei(2), GLint(0),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(level.data()));
    else
      gl("glTexImage2D", c.target, GLint(0), GLint(c.internalFormat), c.width, GLsizei(4), GLint(0), GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(level.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    GLint size = 0;
    gl("glGetTexLevelParameteriv", c.target, GLint(0), GLenum(GL_TEXTURE_COMPRESSED_IMAGE_SIZE), &size);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> before(static_cast<size_t>(size)), after(static_cast<size_t>(size));
    gl("glGetCompressedTexImage", c.target, GLint(0), static_cast<void*>(before.data()));
    if (layered)
      gl("glTexSubImage3D", c.target, GLint(0), c.region.x, c.region.y, GLint(1), c.region.width, c.region.height,
         GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(grey.data()));
    else
      gl("glTexSubImage2D", c.target, GLint(0), c.region.x, c.region.y, c.region.width, c.region.height,
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(grey.data()));
    EXPECT_EQ(glError(), c.error);
    gl("glGetCompressedTexImage", c.target, GLint(0), static_cast<void*>(after.data()));
    if (c.error != GL_NO_ERROR)
      EXPECT_EQ(after, before) << "a refused region changed the level";
    else if (layered)
      // Only the right block of layer 1 (the fourth 16-byte block) is new.
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + 48, after.begin())) << "other blocks changed";
    else
      EXPECT_NE(after, before) << "an accepted region changed nothing";
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// The block-compression path the driver chooses for an upload into
/// encoded blocks, and the software path, which takes it through the
/// format converter's compression stages.
class BlockCodecUploadPathDriverTest : public BlockCodecTransferDriverTest,
                                       public testing::WithParamInterface<const char*> {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_cpuPixelOpsEnable", std::string(GetParam()) == "software path" ? "1" : "0"}};
  }
};

TEST_P(BlockCodecUploadPathDriverTest, SrgbLevelsStoreEveryClientTypeAsGiven) {
  // GL takes the texels of an upload into an sRGB format as already
  // encoded, whatever their type: a uniform image of 0.5 in each type
  // lands as 128 give or take half a 5-bit step, never as the encoded
  // 1.055 x 0.5^(1 / 2.4) - 0.055 = 0.7354 (188). An RGB image has alpha
  // 1. Most images are 8 x 8, two rows of two blocks; the 6 x 5 one ends
  // in partial blocks on both axes.
  constexpr int kSide = 8;
  const std::vector<float> floats(kSide * kSide * 4, 0.5f);
  const std::vector<uint16_t> halves(kSide * kSide * 4, 0x3800);
  const std::vector<uint16_t> shorts(kSide * kSide * 4, 0x8000);
  const std::vector<uint8_t> bytes(kSide * kSide * 4, 128);
  const struct {
    const char* what;
    GLenum format;
    GLenum type;
    const void* data;
    int alpha;
    GLsizei width, height;
  } cases[] = {
      {"RGBA floats", GL_RGBA, GL_FLOAT, floats.data(), 128, kSide, kSide},
      {"RGB floats", GL_RGB, GL_FLOAT, floats.data(), 255, kSide, kSide},
      {"RGBA halves", GL_RGBA, GL_HALF_FLOAT, halves.data(), 128, kSide, kSide},
      {"RGBA unsigned shorts", GL_RGBA, GL_UNSIGNED_SHORT, shorts.data(), 128, kSide, kSide},
      {"RGBA bytes", GL_RGBA, GL_UNSIGNED_BYTE, bytes.data(), 128, kSide, kSide},
      {"RGBA halves, partial blocks", GL_RGBA, GL_HALF_FLOAT, halves.data(), 128, 6, 5},
  };
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT), c.width,
       c.height, GLint(0), c.format, c.type, c.data);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> blocks(4 * 16, kCodecGuard);
    gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(blocks.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (const CodecTexel& t : codecReferenceTexels(CodecLayout::Dxt5, blocks, c.width, c.height)) {
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(int(t.c[k]), 128, 5) << "channel " << k;
      EXPECT_EQ(int(t.c[3]), c.alpha) << "alpha";
    }
  }
  gl("glDeleteTextures", GLsizei(1), &texture);
}

INSTANTIATE_TEST_SUITE_P(Paths, BlockCodecUploadPathDriverTest,
                         testing::Values("block-compression path", "software path"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "software path" ? "Software" : "BlockCompression";
                         });

TEST_F(BlockCodecTransferDriverTest, TheCompressionHintChoosesTheFxt1Modes) {
  // A uniform opaque pure red 5 x 3 image: one 8 x 4 block. Without
  // GL_NICEST an RGB block is always in the mixed mode (top bit 1) and an
  // RGBA block in the alpha mode (top bits 011); under GL_NICEST a uniform
  // RGB block stops at once in the chroma mode (top bits 010).
  std::vector<uint8_t> red(5 * 3 * 4, 0);
  for (size_t i = 0; i < red.size(); i += 4)
    red[i] = red[i + 3] = 255;
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  const struct {
    const char* what;
    GLenum format;
    GLenum hint;
    unsigned topBits;
    unsigned mask;
  } modes[] = {
      {"RGB", GL_COMPRESSED_RGB_FXT1_3DFX, GL_DONT_CARE, 0x80, 0x80},
      {"RGB nicest", GL_COMPRESSED_RGB_FXT1_3DFX, GL_NICEST, 0x40, 0xE0},
      {"RGBA", GL_COMPRESSED_RGBA_FXT1_3DFX, GL_FASTEST, 0x60, 0xE0},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.what);
    gl("glHint", GLenum(GL_TEXTURE_COMPRESSION_HINT), m.hint);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(m.format), GLsizei(5), GLsizei(3), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(red.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> block(16, kCodecGuard);
    gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(block.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(block[15] & m.mask, m.topBits);
    std::vector<uint8_t> read(red.size(), kCodecGuard);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(read, red) << "opaque pure red survives every mode";
  }
  gl("glHint", GLenum(GL_TEXTURE_COMPRESSION_HINT), GLenum(GL_RGBA));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  gl("glDeleteTextures", GLsizei(1), &texture);
}

} // namespace
} // namespace qa::test
