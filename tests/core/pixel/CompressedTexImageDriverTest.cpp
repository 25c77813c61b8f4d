// Compressed images through the loaded driver beyond the plain 2D calls:
// the one-dimensional calls, which no compressed format can satisfy, the
// three-dimensional calls with their target rules, the compressed
// pixel-store rules of whole images, and the forms that name their
// texture or unit, with the errors and messages of each refusal.
// Blocks are read back with glGetCompressedTexImage and compared with
// what the test wrote. ETC2 and EAC images, array layers among them, and
// regions replaced in them, are decoded into the texels their blocks
// define, or re-encoded as DXT1 where a setting asks; a paletted image is
// accepted whole in an OpenGL ES 1.1 context and refused one byte short,
// and as an array image at all.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <limits>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kBlockDxt1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
constexpr GLenum kBlockDxt5 = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
constexpr GLenum kBlockRgtc1 = GL_COMPRESSED_RED_RGTC1;
constexpr uint8_t kBlockGuard = 0xA5;
/// What a refusal without a text of its own logs.
constexpr const char* kNoOwnText = "Generic error";

/// \p count 8-byte blocks, every byte distinct from its neighbours' and
/// from the guard.
std::vector<uint8_t> compressedTestBlocks(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count * 8);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(seed + 11 * i);
  return bytes;
}

class CompressedTexImageDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat().debug(); }

  static GLuint newCompressedTexture() {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    return name;
  }

  /// The blocks of level 0 of the texture bound to \p target.
  static std::vector<uint8_t> readCompressedLevel(GLenum target, size_t bytes) {
    std::vector<uint8_t> read(bytes, kBlockGuard);
    gl("glGetCompressedTexImage", target, GLint(0), static_cast<void*>(read.data()));
    return read;
  }

  static GLint levelWidthOf(GLenum target) {
    GLint width = -1;
    gl("glGetTexLevelParameteriv", target, GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
    return width;
  }

  /// The explanation the newest debug message ends with, after its error
  /// head and the entry point's name.
  static std::string compressedCallExplanation() {
    const std::string logged = drainLog();
    const size_t close = logged.find(") ");
    return close == std::string::npos ? logged : logged.substr(close + 2);
  }
};

TEST_F(CompressedTexImageDriverTest, RefusedCallsLeaveTheirErrorsAndMessages) {
  const std::vector<uint8_t> blocks = compressedTestBlocks(4, 1);
  const void* data = blocks.data();
  const GLuint name = newCompressedTexture();
  gl("glBindTexture", GLenum(GL_TEXTURE_1D), newCompressedTexture());
  const std::vector<uint8_t> row(8 * 4, 0);
  gl("glTexImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLint(GL_RGBA8), GLsizei(8), GLint(0), GLenum(GL_RGBA),
     GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(row.data()));
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
    std::string explanation;
  };
  const Case cases[] = {
      {"a 1D image",
       [&] {
         gl("glCompressedTexImage1D", GLenum(GL_TEXTURE_1D), GLint(0), kBlockDxt1, GLsizei(4), GLint(0), GLsizei(8),
            data);
       },
       GL_INVALID_ENUM, kNoOwnText},
      {"a 1D proxy image",
       [&] {
         gl("glCompressedTexImage1D", GLenum(GL_PROXY_TEXTURE_1D), GLint(0), kBlockDxt1, GLsizei(4), GLint(0),
            GLsizei(8), data);
       },
       GL_INVALID_ENUM, kNoOwnText},
      {"a 2D target in the 1D call",
       [&] {
         gl("glCompressedTexImage1D", GLenum(GL_TEXTURE_2D), GLint(0), kBlockDxt1, GLsizei(4), GLint(0), GLsizei(8),
            data);
       },
       GL_INVALID_ENUM, "<internalTarget> 1 is not allowed for given function type."},
      {"a 1D region of a format with no 1D form",
       [&] {
         gl("glCompressedTexSubImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLint(0), GLsizei(4), kBlockRgtc1,
            GLsizei(8), data);
       },
       GL_INVALID_ENUM, kNoOwnText},
      {"a 1D region of another block format",
       [&] {
         gl("glCompressedTexSubImage1D", GLenum(GL_TEXTURE_1D), GLint(0), GLint(0), GLsizei(4), kBlockDxt1,
            GLsizei(8), data);
       },
       GL_INVALID_OPERATION, kNoOwnText},
      {"a unit past the last with an unknown target too",
       [&] {
         gl("glCompressedMultiTexImage2DEXT", GLenum(GL_TEXTURE0 + 192), GLenum(0x1234), GLint(0), kBlockDxt1,
            GLsizei(4), GLsizei(4), GLint(0), GLsizei(8), data);
       },
       GL_INVALID_ENUM, kNoOwnText},
      {"the whole cube map",
       [&] {
         gl("glCompressedMultiTexImage2DEXT", GLenum(GL_TEXTURE1), GLenum(GL_TEXTURE_CUBE_MAP), GLint(0), kBlockDxt1,
            GLsizei(4), GLsizei(4), GLint(0), GLsizei(8), data);
       },
       GL_INVALID_ENUM, "Wrong <func> 8 provided for <target> 34067."},
      {"a rectangle by name",
       [&] {
         gl("glCompressedTextureImage2DEXT", name, GLenum(GL_TEXTURE_RECTANGLE), GLint(0), kBlockDxt1, GLsizei(4),
            GLsizei(4), GLint(0), GLsizei(8), data);
       },
       GL_INVALID_ENUM, "<internalTarget> 2 is not allowed for given function type."},
      {"a volume of a format stored only in layers",
       [&] {
         gl("glCompressedTexImage3D", GLenum(GL_TEXTURE_3D), GLint(0), kBlockRgtc1, GLsizei(4), GLsizei(4),
            GLsizei(2), GLint(0), GLsizei(16), data);
       },
       GL_INVALID_OPERATION, kNoOwnText},
      {"a volume region of DXT5",
       [&] {
         gl("glCompressedTexSubImage3D", GLenum(GL_TEXTURE_3D), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(4),
            GLsizei(4), GLsizei(1), kBlockDxt5, GLsizei(16), data);
       },
       GL_INVALID_OPERATION, kNoOwnText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drainLog();
    c.call();
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(compressedCallExplanation(), c.explanation);
  }
  // The refused 1D calls left the bound 1D image as it was.
  EXPECT_EQ(levelWidthOf(GL_TEXTURE_1D), 8);
  EXPECT_EQ(gl<GLboolean>("glIsTexture", name), GLboolean(GL_FALSE));
}

// The two-dimensional calls between glBegin and glEnd, and regions that
// leave an 8 x 8 DXT1 level by an offset or an extent: each is refused
// and leaves the level's size and blocks as they were.
TEST_F(CompressedTexImageDriverTest, TwoDimensionalCallsInsideBeginEndOrPastTheLevelChangeNothing) {
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), newCompressedTexture());
  const std::vector<uint8_t> level = compressedTestBlocks(4, 0x21), other = compressedTestBlocks(4, 0x61);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), kBlockDxt1, GLsizei(8), GLsizei(8), GLint(0),
     GLsizei(32), static_cast<const void*>(level.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto region = [&](GLint x, GLint y, GLsizei w, GLsizei h) {
    return [&, x, y, w, h] {
      gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), x, y, w, h, kBlockDxt1,
         GLsizei(((w + 3) / 4) * ((h + 3) / 4) * 8), static_cast<const void*>(other.data()));
    };
  };
  checkErrorsInsideBeginEnd({
      {"a 4 x 4 image",
       [&] {
         gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), kBlockDxt1, GLsizei(4), GLsizei(4), GLint(0),
            GLsizei(8), static_cast<const void*>(other.data()));
       },
       GL_INVALID_OPERATION},
      {"a region inside the level", region(4, 4, 4, 4), GL_INVALID_OPERATION},
  });
  checkErrors({
      {"a negative x", region(-4, 0, 4, 4), GL_INVALID_VALUE},
      {"a negative y", region(0, -4, 4, 4), GL_INVALID_VALUE},
      {"x at the right edge", region(8, 0, 4, 4), GL_INVALID_VALUE},
      {"y at the top edge", region(0, 8, 4, 4), GL_INVALID_VALUE},
      {"a width one block past the edge", region(4, 0, 8, 4), GL_INVALID_VALUE},
      {"a height one block past the edge", region(0, 4, 4, 8), GL_INVALID_VALUE},
  });
  EXPECT_EQ(levelWidthOf(GL_TEXTURE_2D), 8);
  EXPECT_EQ(readCompressedLevel(GL_TEXTURE_2D, 32), level);
  // The last block, which every refused region overlapped or touched,
  // still takes a region of its own.
  region(4, 4, 4, 4)();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> expected = level;
  std::copy(other.begin(), other.begin() + 8, expected.begin() + 24);
  EXPECT_EQ(readCompressedLevel(GL_TEXTURE_2D, 32), expected);
}

TEST_F(CompressedTexImageDriverTest, TheOneDimensionalNamedFormCreatesTheTextureAndStillFails) {
  const GLuint fresh = 313;
  const std::vector<uint8_t> blocks = compressedTestBlocks(1, 3);
  gl("glCompressedTextureImage1DEXT", fresh, GLenum(GL_TEXTURE_1D), GLint(0), kBlockDxt1, GLsizei(4), GLint(0),
     GLsizei(8), static_cast<const void*>(blocks.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(gl<GLboolean>("glIsTexture", fresh), GLboolean(GL_TRUE));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), fresh);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the texture is a 1D one";
}

TEST_F(CompressedTexImageDriverTest, NamedAndUnitFormsStoreTheBlocksOfTheirTexture) {
  // An 8 x 8 DXT1 image by name, its last block replaced through unit
  // 191 while unit 0 stays active; a cube face through a unit.
  const GLuint named = newCompressedTexture(), onLastUnit = newCompressedTexture();
  const std::vector<uint8_t> image = compressedTestBlocks(4, 20), patch = compressedTestBlocks(1, 200);
  gl("glCompressedTextureImage2DEXT", named, GLenum(GL_TEXTURE_2D), GLint(0), kBlockDxt1, GLsizei(8), GLsizei(8),
     GLint(0), GLsizei(32), static_cast<const void*>(image.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 191));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), named);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  gl("glCompressedMultiTexSubImage2DEXT", GLenum(GL_TEXTURE0 + 191), GLenum(GL_TEXTURE_2D), GLint(0), GLint(4),
     GLint(4), GLsizei(4), GLsizei(4), kBlockDxt1, GLsizei(8), static_cast<const void*>(patch.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glCompressedTextureSubImage2DEXT", named, GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(4),
     GLsizei(4), kBlockDxt5, GLsizei(16), static_cast<const void*>(patch.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "another format than the image's";

  gl("glActiveTexture", GLenum(GL_TEXTURE3));
  gl("glBindTexture", GLenum(GL_TEXTURE_CUBE_MAP), onLastUnit);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  gl("glCompressedMultiTexImage2DEXT", GLenum(GL_TEXTURE3), GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), GLint(0),
     kBlockDxt1, GLsizei(4), GLsizei(4), GLint(0), GLsizei(8), static_cast<const void*>(patch.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  std::vector<uint8_t> expected = image;
  std::copy(patch.begin(), patch.end(), expected.begin() + 24);
  EXPECT_EQ(levelWidthOf(GL_TEXTURE_2D), 0) << "unit 0's texture is untouched";
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), named);
  EXPECT_EQ(readCompressedLevel(GL_TEXTURE_2D, 32), expected);
  gl("glBindTexture", GLenum(GL_TEXTURE_CUBE_MAP), onLastUnit);
  EXPECT_EQ(readCompressedLevel(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 8), patch);
}

TEST_F(CompressedTexImageDriverTest, LayersOfAnArrayAreDefinedAndReplacedBlockForBlock) {
  // A 4 x 4 x 2 DXT1 array, layer 1 replaced through the named form.
  const GLuint array = newCompressedTexture();
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), array);
  const std::vector<uint8_t> layers = compressedTestBlocks(2, 60), patch = compressedTestBlocks(1, 140);
  gl("glCompressedTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), kBlockDxt1, GLsizei(4), GLsizei(4), GLsizei(2),
     GLint(0), GLsizei(16), static_cast<const void*>(layers.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto replaceLayer1 = [&](GLsizei imageSize) {
    gl("glCompressedTextureSubImage3DEXT", array, GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(0), GLint(0), GLint(1),
       GLsizei(4), GLsizei(4), GLsizei(1), kBlockDxt1, imageSize, static_cast<const void*>(patch.data()));
  };
  checkErrors({
      {"one byte short", [&] { replaceLayer1(7); }, GL_INVALID_VALUE},
      {"past the last layer",
       [&] {
         gl("glCompressedTexSubImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(0), GLint(0), GLint(2),
            GLsizei(4), GLsizei(4), GLsizei(1), kBlockDxt1, GLsizei(8), static_cast<const void*>(patch.data()));
       },
       GL_INVALID_VALUE},
      {"the layer", [&] { replaceLayer1(8); }, GL_NO_ERROR},
  });
  std::vector<uint8_t> expected = layers;
  std::copy(patch.begin(), patch.end(), expected.begin() + 8);
  EXPECT_EQ(readCompressedLevel(GL_TEXTURE_2D_ARRAY, 16), expected);
}

TEST_F(CompressedTexImageDriverTest, AWholeImageFollowsTheCompressedPixelStore) {
  // 16 x 16 DXT1 is 4 x 4 blocks of 8 bytes, 128 bytes; a described block
  // of another size makes the image that many blocks of it.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), newCompressedTexture());
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), newCompressedTexture());
  const std::vector<uint8_t> blocks = compressedTestBlocks(64, 9);
  const void* data = blocks.data();
  struct Case {
    const char* what;
    GLint blockWidth, blockHeight, blockDepth, blockSize, skipPixels, skipImages;
    GLsizei imageSize;
    GLenum error2D, error3D;
  };
  const Case cases[] = {
      {"no block described", 0, 0, 0, 0, 0, 0, 128, GL_NO_ERROR, GL_NO_ERROR},
      {"4 x 4 x 1 blocks of 8 bytes", 4, 4, 1, 8, 0, 0, 128, GL_NO_ERROR, GL_NO_ERROR},
      {"blocks of 16 bytes need 256", 4, 4, 1, 16, 0, 0, 128, GL_INVALID_VALUE, GL_INVALID_VALUE},
      {"a size without a block width", 0, 4, 1, 16, 0, 0, 128, GL_NO_ERROR, GL_NO_ERROR},
      {"skipped pixels on the block grid", 4, 4, 1, 8, 8, 0, 128, GL_NO_ERROR, GL_NO_ERROR},
      {"skipped pixels off the block grid", 4, 4, 1, 8, 2, 0, 128, GL_INVALID_OPERATION, GL_INVALID_OPERATION},
      {"skipped images off a block depth of 2", 4, 4, 2, 0, 0, 1, 128, GL_NO_ERROR, GL_INVALID_OPERATION},
  };
  const auto store = [](GLenum pname, GLint value) { gl("glPixelStorei", pname, value); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(GL_UNPACK_COMPRESSED_BLOCK_WIDTH, c.blockWidth);
    store(GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, c.blockHeight);
    store(GL_UNPACK_COMPRESSED_BLOCK_DEPTH, c.blockDepth);
    store(GL_UNPACK_COMPRESSED_BLOCK_SIZE, c.blockSize);
    store(GL_UNPACK_SKIP_PIXELS, c.skipPixels);
    store(GL_UNPACK_SKIP_IMAGES, c.skipImages);
    // Room for any skip the table makes.
    store(GL_UNPACK_ROW_LENGTH, 32);
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), kBlockDxt1, GLsizei(16), GLsizei(16), GLint(0),
       c.imageSize, data);
    EXPECT_EQ(glError(), c.error2D) << "2D";
    gl("glCompressedTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), kBlockDxt1, GLsizei(16), GLsizei(16),
       GLsizei(1), GLint(0), c.imageSize, data);
    EXPECT_EQ(glError(), c.error3D) << "3D";
  }
}

/// An 8-byte ETC2 or EAC block of a 64-bit value, most significant byte
/// first.
std::vector<uint8_t> etcBlockBytes(uint64_t value) {
  std::vector<uint8_t> bytes(8);
  for (size_t k = 0; k < 8; ++k)
    bytes[k] = uint8_t(value >> (56 - 8 * k));
  return bytes;
}

/// An EAC block of base 100, multiplier 2 and table 3, every texel at
/// index 2 (modifier -6): 100 x 8 + 4 - 6 x 2 x 8 = 708 of 2047.
std::vector<uint8_t> eacBlockBytes() {
  uint64_t value = uint64_t(100) << 56 | uint64_t(2) << 52 | uint64_t(3) << 48;
  for (unsigned pixel = 0; pixel < 16; ++pixel)
    value |= uint64_t(2) << (45 - 3 * pixel);
  return etcBlockBytes(value);
}

TEST_F(CompressedTexImageDriverTest, EtcImagesAndRegionsAreDecodedIntoTheTexelsTheirBlocksDefine) {
  // A 3 x 5 image of two blocks, every index 0, each block's two halves
  // side by side: a differential block of (10, 20, 5) and (13, 16, 5) of
  // 31 with tables 1 and 2 (+5, +9), then an individual one of (10, 5, 0)
  // and (3, 12, 15) of 15 with tables 0 and 7 (+2, +47).
  std::vector<uint8_t> blocks = etcBlockBytes(uint64_t(0x53A4282Au) << 32);
  const std::vector<uint8_t> second = etcBlockBytes(uint64_t(0xA35C0F1Cu) << 32);
  blocks.insert(blocks.end(), second.begin(), second.end());
  const uint8_t top[2][3] = {{87, 170, 46}, {116, 141, 50}};
  const uint8_t bottom[2][3] = {{172, 87, 2}, {98, 251, 255}};
  const auto etcHalf = [&](bool differential, bool left) -> const uint8_t* {
    if (differential)
      return left ? top[0] : top[1];
    return left ? bottom[0] : bottom[1];
  };
  const GLuint texture = newCompressedTexture();
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(3),
     GLsizei(5), GLint(0), GLsizei(blocks.size() - 1), static_cast<const void*>(blocks.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "a byte short";
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(3),
     GLsizei(5), GLint(0), GLsizei(blocks.size()), static_cast<const void*>(blocks.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> rgb(3 * 5 * 3, kBlockGuard);
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(rgb.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(int(rgb[size_t(y * 3 + x) * 3 + size_t(k)]), int(etcHalf(y < 4, x < 2)[k]))
            << "texel (" << x << ", " << y << ") channel " << k;

  // An 8 x 4 image of two differential blocks whose second is replaced by
  // the individual one.
  std::vector<uint8_t> pair = etcBlockBytes(uint64_t(0x53A4282Au) << 32);
  pair.insert(pair.end(), pair.begin(), pair.end());
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(8),
     GLsizei(4), GLint(0), GLsizei(pair.size()), static_cast<const void*>(pair.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto update = [&](GLint x, GLint y, GLsizei w, GLsizei h, GLsizei bytes) {
    gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), x, y, w, h, GLenum(GL_COMPRESSED_RGB8_ETC2), bytes,
       static_cast<const void*>(second.data()));
    return glError();
  };
  EXPECT_EQ(update(2, 0, 4, 4, 8), GLenum(GL_INVALID_OPERATION)) << "off the block grid";
  EXPECT_EQ(update(4, 0, 4, 4, 7), GLenum(GL_INVALID_VALUE)) << "a byte short";
  EXPECT_EQ(update(8, 0, 4, 4, 8), GLenum(GL_INVALID_VALUE)) << "past the image";
  gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(4), GLint(0), GLsizei(4), GLsizei(4),
     GLenum(GL_COMPRESSED_R11_EAC), GLsizei(8), static_cast<const void*>(second.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "another format's blocks";
  ASSERT_EQ(update(4, 0, 4, 4, 8), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> updated(8 * 4 * 3, kBlockGuard);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(updated.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(int(updated[size_t(y * 8 + x) * 3 + size_t(k)]), int(etcHalf(x < 4, x % 4 < 2)[k]))
            << "updated texel (" << x << ", " << y << ") channel " << k;

  // Immutable storage of the format takes decoded regions too.
  const GLuint immutable = newCompressedTexture();
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), immutable);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(4), GLsizei(4));
  gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(4), GLsizei(4),
     GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(8), static_cast<const void*>(blocks.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint8_t> stored(4 * 4 * 3, kBlockGuard);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(stored.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(int(stored[size_t(y * 4 + x) * 3 + size_t(k)]), int(etcHalf(true, x < 2)[k]))
            << "immutable texel (" << x << ", " << y << ") channel " << k;
  gl("glDeleteTextures", GLsizei(1), &immutable);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);

  // RG11 EAC: red and green blocks of 708 of 2047, read as 16-bit values.
  std::vector<uint8_t> rg = eacBlockBytes();
  rg.insert(rg.end(), rg.begin(), rg.end());
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RG11_EAC), GLsizei(4),
     GLsizei(4), GLint(0), GLsizei(rg.size()), static_cast<const void*>(rg.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint16_t> values(4 * 4 * 2, 0);
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RG), GLenum(GL_UNSIGNED_SHORT),
     static_cast<void*>(values.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const double expected = 708.0 / 2047 * 65535;
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_NEAR(values[i], expected, 1.0) << "value " << i;
  gl("glDeleteTextures", GLsizei(1), &texture);
}

TEST_F(CompressedTexImageDriverTest, EtcArrayLayersAreDecodedSliceBySliceAndReplacedByLayer) {
  // The two blocks of the 2D test: the differential one decodes to
  // (87, 170, 46) left of x = 2 and (116, 141, 50) right of it, the
  // individual one to (172, 87, 2) and (98, 251, 255).
  const std::vector<uint8_t> differential = etcBlockBytes(uint64_t(0x53A4282Au) << 32);
  const std::vector<uint8_t> individual = etcBlockBytes(uint64_t(0xA35C0F1Cu) << 32);
  const uint8_t colours[2][2][3] = {{{87, 170, 46}, {116, 141, 50}}, {{172, 87, 2}, {98, 251, 255}}};
  // A 3 x 5 x 2 array: two blocks a layer, so each decoded layer is padded
  // to 4 x 8 texels. Layer 0 holds the differential block above the
  // individual one, layer 1 the reverse.
  std::vector<uint8_t> blocks;
  for (const std::vector<uint8_t>* block : {&differential, &individual, &individual, &differential})
    blocks.insert(blocks.end(), block->begin(), block->end());
  const GLuint texture = newCompressedTexture();
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), texture);
  const auto define = [&](GLsizei bytes) {
    gl("glCompressedTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(3),
       GLsizei(5), GLsizei(2), GLint(0), bytes, static_cast<const void*>(blocks.data()));
    return glError();
  };
  EXPECT_EQ(define(GLsizei(blocks.size() - 1)), GLenum(GL_INVALID_VALUE)) << "a byte short";
  ASSERT_EQ(define(GLsizei(blocks.size())), GLenum(GL_NO_ERROR));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  // Which block, 0 differential or 1 individual, each layer's upper and
  // lower block show.
  const auto expectLayers = [&](const int shown[2][2], const char* what) {
    std::vector<uint8_t> rgb(3 * 5 * 2 * 3 + 3, kBlockGuard);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(rgb.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int layer = 0; layer < 2; ++layer)
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
          for (int k = 0; k < 3; ++k)
            EXPECT_EQ(int(rgb[size_t((layer * 5 + y) * 3 + x) * 3 + size_t(k)]),
                      int(colours[shown[layer][y / 4]][x < 2 ? 0 : 1][k]))
                << what << ": layer " << layer << " texel (" << x << ", " << y << ") channel " << k;
    EXPECT_EQ(rgb[rgb.size() - 1], kBlockGuard) << what << ": written past the image";
  };
  const int defined[2][2] = {{0, 1}, {1, 0}};
  expectLayers(defined, "defined");

  // Layer 1's upper block replaced by the differential one... and refused
  // where the region leaves the layers or its size is not its blocks'.
  const auto update = [&](GLint z, GLsizei depth, GLsizei bytes) {
    gl("glCompressedTexSubImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(0), GLint(0), z, GLsizei(3),
       GLsizei(4), depth, GLenum(GL_COMPRESSED_RGB8_ETC2), bytes, static_cast<const void*>(differential.data()));
    return glError();
  };
  EXPECT_EQ(update(1, 2, 16), GLenum(GL_INVALID_VALUE)) << "past the last layer";
  EXPECT_EQ(update(1, 1, 7), GLenum(GL_INVALID_VALUE)) << "a byte short";
  ASSERT_EQ(update(1, 1, 8), GLenum(GL_NO_ERROR));
  const int updated[2][2] = {{0, 1}, {0, 0}};
  expectLayers(updated, "updated");
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// A desktop context does not offer the ETC1 format: a region of it is
// refused as an unknown format, even over an image stored in the RGB8 its
// decoding would give, and the texels stay.
TEST_F(CompressedTexImageDriverTest, AnEtc1RegionIsRefusedWhereTheFormatIsNotOffered) {
  // GL_ETC1_RGB8_OES, an ES-only enum.
  constexpr GLenum kEtc1Region = 0x8D64;
  const GLuint texture = newCompressedTexture();
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  const std::vector<uint8_t> texels(4 * 4 * 3, 0x5A);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGB8), GLsizei(4), GLsizei(4), GLint(0),
     GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> block = etcBlockBytes(uint64_t(0x53A4282Au) << 32);
  gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(4), GLsizei(4),
     kEtc1Region, GLsizei(block.size()), static_cast<const void*>(block.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  std::vector<uint8_t> read(texels.size(), kBlockGuard);
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(read.data()));
  EXPECT_EQ(read, texels);
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// Blocks from the unpack buffer: an empty buffer, one too small for the
// offset and the size, and one mapped without persistence give nothing; a
// buffer that holds them defines the image and replaces a region from it.
TEST_F(CompressedTexImageDriverTest, BlocksFromTheUnpackBufferNeedAnUnmappedBufferThatHoldsThem) {
  struct Case {
    const char* what;
    GLsizeiptr bufferBytes;
    uintptr_t offset;
    bool mapped;
    GLenum error;
  };
  const Case cases[] = {
      {"an empty buffer", 0, 0, false, GL_INVALID_OPERATION},
      {"a buffer a byte short of the offset and size", 15, 8, false, GL_INVALID_OPERATION},
      {"a mapped buffer", 16, 8, true, GL_INVALID_OPERATION},
      {"a buffer that holds the blocks", 16, 8, false, GL_NO_ERROR},
  };
  const std::vector<uint8_t> source = compressedTestBlocks(2, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint texture = newCompressedTexture();
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
    gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), c.bufferBytes,
       static_cast<const void*>(c.bufferBytes ? source.data() : nullptr), GLenum(GL_STATIC_DRAW));
    if (c.mapped)
      gl<void*>("glMapBufferRange", GLenum(GL_PIXEL_UNPACK_BUFFER), GLintptr(0), c.bufferBytes,
                GLbitfield(GL_MAP_READ_BIT));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const void* offset = reinterpret_cast<const void*>(c.offset);
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), kBlockDxt1, GLsizei(4), GLsizei(4), GLint(0),
       GLsizei(8), offset);
    EXPECT_EQ(glError(), c.error) << "the image";
    gl("glCompressedTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(4), GLsizei(4),
       kBlockDxt1, GLsizei(8), offset);
    if (c.error == GL_NO_ERROR) {
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the region";
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
      EXPECT_EQ(readCompressedLevel(GL_TEXTURE_2D, 8), std::vector<uint8_t>(source.begin() + 8, source.end()));
    } else {
      glError();
      EXPECT_EQ(levelWidthOf(GL_TEXTURE_2D), 0);
    }
    if (c.mapped)
      gl<GLboolean>("glUnmapBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER));
    gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &buffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// ETC images stored as DXT1 whatever the memory.
class EtcAsDxtTexImageDriverTest : public CompressedTexImageDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_forceETCasDXT", "1"}};
  }
};

TEST_F(EtcAsDxtTexImageDriverTest, AnEtc2RgbImageIsReencodedAsDxt1) {
  // One differential block: (87, 170, 46) left of x = 2, (116, 141, 50)
  // right of it. Two colours lie on one line: DXT1 keeps both within its
  // endpoints' 5:6:5 quantisation.
  const std::vector<uint8_t> block = etcBlockBytes(uint64_t(0x53A4282Au) << 32);
  const uint8_t halves[2][3] = {{87, 170, 46}, {116, 141, 50}};
  const GLuint texture = newCompressedTexture();
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(4),
     GLsizei(4), GLint(0), GLsizei(block.size()), static_cast<const void*>(block.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint stored = 0, compressedSize = 0;
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_INTERNAL_FORMAT), &stored);
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_COMPRESSED_IMAGE_SIZE),
     &compressedSize);
  EXPECT_EQ(GLenum(stored), GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
  EXPECT_EQ(compressedSize, 8) << "one DXT1 block";
  std::vector<uint8_t> rgb(4 * 4 * 3, kBlockGuard);
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(rgb.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(int(rgb[size_t(y * 4 + x) * 3 + size_t(k)]), int(halves[x < 2 ? 0 : 1][k]), 5)
            << "texel (" << x << ", " << y << ") channel " << k;
  gl("glDeleteTextures", GLsizei(1), &texture);
}

class Gles3EtcTexImageDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
};

TEST_F(Gles3EtcTexImageDriverTest, AnEtc2ImageOneBlockShortIsRefusedAndAWholeOneAccepted) {
  // An 8 x 8 RGB8 ETC2 image: four 8-byte blocks.
  std::vector<uint8_t> blocks;
  for (int k = 0; k < 4; ++k) {
    const std::vector<uint8_t> block = etcBlockBytes(uint64_t(0x53A4282Au) << 32 | uint32_t(k * 0x01010101u));
    blocks.insert(blocks.end(), block.begin(), block.end());
  }
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(8),
     GLsizei(8), GLint(0), GLsizei(blocks.size() - 8), static_cast<const void*>(blocks.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(8),
     GLsizei(8), GLint(0), GLsizei(blocks.size()), static_cast<const void*>(blocks.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteTextures", GLsizei(1), &texture);
}

TEST_F(Gles3EtcTexImageDriverTest, EtcArrayImagesAreAcceptedAndPalettedOnesAreTwoDimensionalOnly) {
  // Two layers of one 4 x 4 RGB8 ETC2 block each; the same bytes are a
  // whole 2 x 2 GL_PALETTE4_RGB8_OES layer pair in size only: paletted
  // images exist as 2D textures alone.
  std::vector<uint8_t> blocks = etcBlockBytes(uint64_t(0x53A4282Au) << 32);
  blocks.insert(blocks.end(), blocks.begin(), blocks.end());
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), texture);
  gl("glCompressedTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(4),
     GLsizei(4), GLsizei(2), GLint(0), GLsizei(blocks.size() - 8), static_cast<const void*>(blocks.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "a layer short";
  gl("glCompressedTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(4),
     GLsizei(4), GLsizei(2), GLint(0), GLsizei(blocks.size()), static_cast<const void*>(blocks.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> paletted(48 + 2 * 2, 0x11);
  gl("glCompressedTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLenum(GL_PALETTE4_RGB8_OES), GLsizei(2),
     GLsizei(2), GLsizei(2), GLint(0), GLsizei(paletted.size()), static_cast<const void*>(paletted.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "a paletted array image";
  GLint width = -1;
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
  EXPECT_EQ(width, 4) << "the ETC image stays";
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// ETC2 and EAC blocks have no volume layout: a 3D texture takes none of
// them, as a whole image or as a region, while a 2D array takes them as
// layers. A refused image leaves the level undefined.
TEST_F(Gles3EtcTexImageDriverTest, EtcImagesAreLayersOfArraysAndNeverVolumes) {
  struct Case {
    const char* what;
    GLenum target, format;
    GLsizei blockBytes;
    GLenum imageError, regionError;
    GLint width;
  };
  const Case cases[] = {
      {"RGB8 ETC2 on a 2D array", GL_TEXTURE_2D_ARRAY, GL_COMPRESSED_RGB8_ETC2, 8, GL_NO_ERROR, GL_NO_ERROR, 4},
      {"RGB8 ETC2 on a volume", GL_TEXTURE_3D, GL_COMPRESSED_RGB8_ETC2, 8, GL_INVALID_OPERATION, GL_INVALID_OPERATION,
       0},
      {"RGBA8 ETC2 EAC on a 2D array", GL_TEXTURE_2D_ARRAY, GL_COMPRESSED_RGBA8_ETC2_EAC, 16, GL_NO_ERROR,
       GL_NO_ERROR, 4},
      {"RGBA8 ETC2 EAC on a volume", GL_TEXTURE_3D, GL_COMPRESSED_RGBA8_ETC2_EAC, 16, GL_INVALID_OPERATION,
       GL_INVALID_OPERATION, 0},
      {"R11 EAC on a volume", GL_TEXTURE_3D, GL_COMPRESSED_R11_EAC, 8, GL_INVALID_OPERATION, GL_INVALID_OPERATION, 0},
  };
  // Two 4 x 4 slices: one block each. Zero bytes decode in every one of
  // these formats.
  const std::vector<uint8_t> blocks(32, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    gl("glCompressedTexImage3D", c.target, GLint(0), c.format, GLsizei(4), GLsizei(4), GLsizei(2), GLint(0),
       GLsizei(2 * c.blockBytes), static_cast<const void*>(blocks.data()));
    EXPECT_EQ(glError(), c.imageError) << "whole image";
    GLint width = -1;
    gl("glGetTexLevelParameteriv", c.target, GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
    EXPECT_EQ(width, c.width);
    gl("glCompressedTexSubImage3D", c.target, GLint(0), GLint(0), GLint(0), GLint(1), GLsizei(4), GLsizei(4),
       GLsizei(1), c.format, c.blockBytes, static_cast<const void*>(blocks.data()));
    EXPECT_EQ(glError(), c.regionError) << "one slice";
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// A version with the ETC2 formats in core refuses a compressed border as a
// value, for every format and before the block sizes are looked at.
TEST_F(Gles3EtcTexImageDriverTest, ABorderIsAnInvalidValue) {
  const std::vector<uint8_t> blocks(64, 0);
  const void* data = blocks.data();
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"a 2D ETC2 image",
       [&] {
         gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(6),
            GLsizei(6), GLint(1), GLsizei(8), data);
       }},
      {"a 2D EAC image",
       [&] {
         gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_R11_EAC), GLsizei(6),
            GLsizei(6), GLint(1), GLsizei(8), data);
       }},
      {"an ETC2 array image",
       [&] {
         gl("glCompressedTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2),
            GLsizei(6), GLsizei(6), GLsizei(1), GLint(1), GLsizei(8), data);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    GLuint layered = 0;
    gl("glGenTextures", GLsizei(1), &layered);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), layered);
    c.call();
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    gl("glDeleteTextures", GLsizei(1), &texture);
    gl("glDeleteTextures", GLsizei(1), &layered);
  }
}

class Gles1PalettedTexImageDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }
};

TEST_F(Gles1PalettedTexImageDriverTest, APalettedImageIsAcceptedWholeAndRefusedOneByteShort) {
  // Three levels of an 8 x 8 GL_PALETTE8_RGBA8_OES image: 1024 bytes of
  // palette, then 64, 16 and 4 of indices.
  const std::vector<uint8_t> image(1024 + 64 + 16 + 4, 0x3C);
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(-2), GLenum(GL_PALETTE8_RGBA8_OES), GLsizei(8), GLsizei(8),
     GLint(0), GLsizei(image.size() - 1), static_cast<const void*>(image.data()));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(-2), GLenum(GL_PALETTE8_RGBA8_OES), GLsizei(8), GLsizei(8),
     GLint(0), GLsizei(image.size()), static_cast<const void*>(image.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A level of 1 - n names n levels from level 0 down: each level's indices
// are whole bytes after the one palette, and the sizes halve to 1. A level
// below any count the context has levels for is refused before a size is
// computed from it.
/// OpenGL ES 3.1, whose level queries show the levels defined.
class Gles31PalettedTexImageDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

TEST_F(Gles31PalettedTexImageDriverTest, ANegativeLevelDefinesThatManyLevelsFromLevelZero) {
  struct Case {
    const char* what;
    GLenum format;
    GLsizei width, height;
    GLint level;
    GLsizei bytes;
    GLenum error;
    std::vector<std::pair<GLint, GLint>> sizes;
  };
  // GL_PALETTE8_RGBA8_OES: 256 four-byte entries, one byte per index;
  // GL_PALETTE4_RGB8_OES: 16 three-byte entries, two indices per byte.
  const Case cases[] = {
      {"8 x 8, three levels", GL_PALETTE8_RGBA8_OES, 8, 8, -2, 1024 + 64 + 16 + 4, GL_NO_ERROR, {{8, 8}, {4, 4}, {2, 2}}},
      {"8 x 8, three levels, a byte short", GL_PALETTE8_RGBA8_OES, 8, 8, -2, 1024 + 64 + 16 + 4 - 1, GL_INVALID_VALUE,
       {}},
      {"4 x 1, three levels", GL_PALETTE4_RGB8_OES, 4, 1, -2, 48 + 2 + 1 + 1, GL_NO_ERROR, {{4, 1}, {2, 1}, {1, 1}}},
      {"level -2^31", GL_PALETTE4_RGB8_OES, 4, 1, std::numeric_limits<GLint>::min(), 48 + 2, GL_INVALID_VALUE, {}},
      // 41 levels of one texel each: more than any texture has, level 0
      // not defined either.
      {"1 x 1, 41 levels", GL_PALETTE4_RGB8_OES, 1, 1, -40, 48 + 41, GL_INVALID_VALUE, {}},
  };
  const std::vector<uint8_t> data(2048, 0x21);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), c.level, c.format, c.width, c.height, GLint(0), c.bytes,
       static_cast<const void*>(data.data()));
    EXPECT_EQ(glError(), c.error);
    for (size_t level = 0; level < 4; ++level) {
      GLint width = -1, height = -1;
      gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(level), GLenum(GL_TEXTURE_WIDTH), &width);
      gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(level), GLenum(GL_TEXTURE_HEIGHT), &height);
      const std::pair<GLint, GLint> expected = level < c.sizes.size() ? c.sizes[level] : std::pair<GLint, GLint>{0, 0};
      EXPECT_EQ(width, expected.first) << "level " << level;
      EXPECT_EQ(height, expected.second) << "level " << level;
    }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// OpenGL ES 3.1 with ETC1 and RGB8 ETC2 data kept as GL_RGB8 texels.
class Gles31EtcAsRgb8TexImageDriverTest : public Gles31PalettedTexImageDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_forceETCasDXT", "0"}};
  }
};

// Without native ETC the image is decoded, and its level reports the
// format it is stored in.
TEST_F(Gles31EtcAsRgb8TexImageDriverTest, AnEtc1ImageReportsTheRgb8ItIsStoredIn) {
  // GL_ETC1_RGB8_OES, an ES-only enum.
  constexpr GLenum kEtc1Rgb8 = 0x8D64;
  const std::vector<uint8_t> block = etcBlockBytes(uint64_t(0x53A4282Au) << 32);
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(kEtc1Rgb8), GLsizei(4), GLsizei(4),
     GLint(0), GLsizei(block.size()), static_cast<const void*>(block.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  GLint internalFormat = 0;
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_INTERNAL_FORMAT), &internalFormat);
  EXPECT_EQ(GLenum(internalFormat), GLenum(GL_RGB8));
  gl("glDeleteTextures", GLsizei(1), &texture);
}

/// OpenGL ES 3.1 with the storage of RGB8 ETC data left to the driver.
class Gles31EtcStorageTexImageDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }

  /// Level 0 of a new 4 x 4 2D texture in \p shape, then replaced by one
  /// RGB8 ETC2 block; the internal format the level reports after that.
  static GLenum etcStorageOver(GLenum shape) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    const std::vector<uint8_t> texels(4 * 4 * 4, 0x40);
    if (shape == GL_COMPRESSED_RGB_S3TC_DXT1_EXT)
      gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), shape, GLsizei(4), GLsizei(4), GLint(0),
         GLsizei(8), static_cast<const void*>(texels.data()));
    else
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(shape), GLsizei(4), GLsizei(4), GLint(0),
         GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the first image";
    const std::vector<uint8_t> block = etcBlockBytes(uint64_t(0x53A4282Au) << 32);
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(4),
       GLsizei(4), GLint(0), GLsizei(block.size()), static_cast<const void*>(block.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the ETC image";
    GLint stored = 0;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_INTERNAL_FORMAT), &stored);
    gl("glDeleteTextures", GLsizei(1), &texture);
    return GLenum(stored);
  }
};

// Left to the driver, the choice keeps a texture's RGB8 storage whatever
// the memory, and its DXT1 storage both when memory is short (DXT1 then)
// and when it is not (the storage it has). A texture of another format
// follows the device's memory alone (below, on a machine of set size).
TEST_F(Gles31EtcStorageTexImageDriverTest, TheStorageOfATextureDecidesTheChoiceWhereItIsRgb8OrDxt1) {
  struct Case {
    GLenum shape, stored;
  };
  const Case cases[] = {
      {GL_RGB8, GL_RGB8},
      {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(etcStorageOver(c.shape), c.stored) << "over 0x" << std::hex << c.shape;
}

/// The same on a machine of 64 MiB, whose device budget is the whole of
/// it: memory is short once more than a quarter is allocated.
class Gles31EtcSmallMachineTexImageDriverTest : public Gles31EtcStorageTexImageDriverTest {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.PhysicalMemoryBytes = uint64_t(64) << 20;
    return gpu;
  }

  /// The internal format a fresh 4 x 4 texture reports for one RGB8 ETC2
  /// block.
  static GLenum freshEtcStorage() {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    const std::vector<uint8_t> block = etcBlockBytes(uint64_t(0x53A4282Au) << 32);
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB8_ETC2), GLsizei(4),
       GLsizei(4), GLint(0), GLsizei(block.size()), static_cast<const void*>(block.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    GLint stored = 0;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_INTERNAL_FORMAT), &stored);
    gl("glDeleteTextures", GLsizei(1), &texture);
    return GLenum(stored);
  }
};

// A fresh texture's ETC data is kept as RGB8 texels until a buffer of 20
// MiB (more than 16 MiB) is allocated, as DXT1 blocks while it is, and as
// RGB8 again once it is freed.
TEST_F(Gles31EtcSmallMachineTexImageDriverTest, AFreshTextureTakesDxt1WhileMemoryIsShort) {
  EXPECT_EQ(freshEtcStorage(), GLenum(GL_RGB8)) << "before the buffer";
  GLuint buffer = 0;
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(20) << 20, static_cast<const void*>(nullptr),
     GLenum(GL_STATIC_DRAW));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(freshEtcStorage(), GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT)) << "with the buffer";
  gl("glDeleteBuffers", GLsizei(1), &buffer);
  gl("glFinish");
  EXPECT_EQ(freshEtcStorage(), GLenum(GL_RGB8)) << "after the buffer";
}

/// The same with GL_RGB8 asked for by the setting.
class Gles31EtcForcedRgb8TexImageDriverTest : public Gles31EtcStorageTexImageDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_forceETCasDXT", "0"}};
  }
};

TEST_F(Gles31EtcForcedRgb8TexImageDriverTest, TheSettingWinsOverADxt1Texture) {
  EXPECT_EQ(etcStorageOver(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), GLenum(GL_RGB8));
}

} // namespace
} // namespace qa::test
