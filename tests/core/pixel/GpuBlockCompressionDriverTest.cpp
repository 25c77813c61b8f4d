// Uploads of uncompressed client texels (from client memory or an unpack
// buffer) into a block-compressed level that lives in its texture's GPU
// surface: the client texels are converted by a
// blit into a plain four-byte image, the CPU encodes that into blocks, and
// a second blit copies the blocks into the level, each block written as
// one texel of an integer view of the level that counts blocks.
//
// A level held in its system copy takes the same conversion blit and has
// the blocks encoded straight into the copy. Either way the level ends
// with the same blocks; blocks outside the region keep the bytes they
// had; every texel decodes to the client's colour, each 4 x 4 block being
// one colour exactly representable in the blocks' 5-6-5 endpoints.

#include "tests/support/BatchDecoder.h"
#include "tests/support/BlitRecords.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr int kBlockLevelWidth = 16, kBlockLevelHeight = 8;
constexpr int kArrayLayers = 2;
/// The binding-table entry a blit's render target is bound at.
constexpr uint32_t kBlockTargetEntry = 48;

/// The colour of block (bx, by) of layer \p layer: 5-6-5 values widened to
/// bytes as the endpoints decode, an alpha of 255 or a step of 17.
std::vector<uint8_t> blockColour(int bx, int by, int layer, bool alpha) {
  const int r5 = (bx * 7 + by * 3 + layer * 11) % 32, g6 = (bx * 13 + by * 29 + layer * 5) % 64,
            b5 = (bx * 5 + by * 17 + layer * 3 + 9) % 32;
  const uint8_t a = alpha ? uint8_t(17 * ((bx + 2 * by + layer) % 16)) : 255;
  return {uint8_t(r5 << 3 | r5 >> 2), uint8_t(g6 << 2 | g6 >> 4), uint8_t(b5 << 3 | b5 >> 2), a};
}

struct BlockUpload {
  const char* what;
  GLenum internalFormat;
  /// Bytes of one block.
  int blockBytes;
  GLenum target;
  int levels;
  /// The level, layer and region written.
  int level, layer, x, y, width, height;
  /// The texels come from an unpack buffer, at this byte offset; -1: from
  /// client memory.
  int bufferOffset;
  /// The face written of a cube map (its level is square); 0 for the
  /// other targets.
  GLenum face = 0;
};

class GpuBlockCompressionDriverTest : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}};
  }

  static int levelWidth(const BlockUpload& c, int level) {
    return std::max(1, (c.face ? kBlockLevelHeight : kBlockLevelWidth) >> level);
  }
  static int levelHeight(const BlockUpload&, int level) { return std::max(1, kBlockLevelHeight >> level); }
  /// The target images of the case are named by: its cube face, else its
  /// target.
  static GLenum imageTarget(const BlockUpload& c) { return c.face ? c.face : c.target; }
  static int blocksOf(int texels) { return (texels + 3) / 4; }
  static int layersOf(const BlockUpload& c) { return c.target == GL_TEXTURE_2D_ARRAY ? kArrayLayers : 1; }
  static size_t levelBytes(const BlockUpload& c, int level) {
    return size_t(blocksOf(levelWidth(c, level))) * blocksOf(levelHeight(c, level)) * c.blockBytes * layersOf(c);
  }

  /// Blocks filling every layer of \p level, no two bytes alike nearby.
  static std::vector<uint8_t> fillerBlocks(const BlockUpload& c, int level) {
    std::vector<uint8_t> bytes(levelBytes(c, level));
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = uint8_t(31 + 7 * i + level);
    return bytes;
  }

  static void writeBlocks(const BlockUpload& c, int level, const std::vector<uint8_t>& blocks, bool define) {
    const GLsizei w = levelWidth(c, level), h = levelHeight(c, level);
    const void* data = blocks.data();
    if (c.target == GL_TEXTURE_2D_ARRAY) {
      if (define)
        gl("glCompressedTexImage3D", c.target, GLint(level), c.internalFormat, w, h, GLsizei(kArrayLayers), GLint(0),
           GLsizei(blocks.size()), data);
      else
        gl("glCompressedTexSubImage3D", c.target, GLint(level), GLint(0), GLint(0), GLint(0), w, h,
           GLsizei(kArrayLayers), c.internalFormat, GLsizei(blocks.size()), data);
    } else if (define) {
      gl("glCompressedTexImage2D", imageTarget(c), GLint(level), c.internalFormat, w, h, GLint(0), GLsizei(blocks.size()),
         data);
    } else {
      gl("glCompressedTexSubImage2D", imageTarget(c), GLint(level), GLint(0), GLint(0), w, h, c.internalFormat,
         GLsizei(blocks.size()), data);
    }
  }

  /// A texture of the case's format with every level holding filler
  /// blocks: in its GPU surface (immutable storage), or, with
  /// \p systemCopy, defined level by level so that each level keeps a
  /// system copy. Bound to the case's target.
  static GLuint blockTexture(const BlockUpload& c, bool systemCopy) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    if (!systemCopy) {
      if (c.target == GL_TEXTURE_2D_ARRAY)
        gl("glTexStorage3D", c.target, GLsizei(c.levels), c.internalFormat, GLsizei(kBlockLevelWidth),
           GLsizei(kBlockLevelHeight), GLsizei(kArrayLayers));
      else
        gl("glTexStorage2D", c.target, GLsizei(c.levels), c.internalFormat, GLsizei(levelWidth(c, 0)),
           GLsizei(levelHeight(c, 0)));
    }
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MAX_LEVEL), GLint(c.levels - 1));
    for (int level = 0; level < c.levels; ++level)
      writeBlocks(c, level, fillerBlocks(c, level), systemCopy);
    return texture;
  }

  /// The client texels of the case's region: each block's colour.
  static std::vector<uint8_t> regionTexels(const BlockUpload& c, bool alpha) {
    std::vector<uint8_t> texels;
    for (int j = 0; j < c.height; ++j)
      for (int i = 0; i < c.width; ++i)
        for (uint8_t b : blockColour((c.x + i) / 4, (c.y + j) / 4, c.layer, alpha))
          texels.push_back(b);
    return texels;
  }

  /// Uploads the texels from client memory, or from an unpack buffer with
  /// \p fromBuffer when the case names one.
  static void uploadRegion(const BlockUpload& c, const std::vector<uint8_t>& clientTexels, bool fromBuffer) {
    GLuint buffer = 0;
    const void* texels = clientTexels.data();
    if (fromBuffer && c.bufferOffset >= 0) {
      std::vector<uint8_t> bytes(size_t(c.bufferOffset), 0x5A);
      bytes.insert(bytes.end(), clientTexels.begin(), clientTexels.end());
      gl("glGenBuffers", GLsizei(1), &buffer);
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), buffer);
      gl("glBufferData", GLenum(GL_PIXEL_UNPACK_BUFFER), GLsizeiptr(bytes.size()),
         static_cast<const void*>(bytes.data()), GLenum(GL_STATIC_DRAW));
      texels = reinterpret_cast<const void*>(uintptr_t(c.bufferOffset));
    }
    if (c.target == GL_TEXTURE_2D_ARRAY)
      gl("glTexSubImage3D", c.target, GLint(c.level), GLint(c.x), GLint(c.y), GLint(c.layer), GLsizei(c.width),
         GLsizei(c.height), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texels);
    else
      gl("glTexSubImage2D", imageTarget(c), GLint(c.level), GLint(c.x), GLint(c.y), GLsizei(c.width), GLsizei(c.height),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texels);
    if (buffer) {
      gl("glBindBuffer", GLenum(GL_PIXEL_UNPACK_BUFFER), GLuint(0));
      gl("glDeleteBuffers", GLsizei(1), &buffer);
    }
  }

  static std::vector<uint8_t> levelBlocks(const BlockUpload& c, int level) {
    std::vector<uint8_t> read(levelBytes(c, level), 0xA5);
    gl("glGetCompressedTexImage", imageTarget(c), GLint(level), static_cast<void*>(read.data()));
    return read;
  }

  std::vector<DecodedBlit> blitsSince(size_t first) {
    std::vector<DecodedBlit> blits;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b)
      for (const DecodedBlit& blit : decodeBlits(batches[b]))
        if (!blit.auxOperation)
          blits.push_back(blit);
    return blits;
  }
};

TEST_F(GpuBlockCompressionDriverTest, ClientTexelsAreConvertedOnTheGpuAndEncodedIntoTheLevel) {
  const BlockUpload cases[] = {
      {"DXT1, the whole level", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, GL_TEXTURE_2D, 1, 0, 0, 0, 0, 16, 8, -1},
      {"DXT1, a region of blocks", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, GL_TEXTURE_2D, 1, 0, 0, 8, 4, 8, 4, -1},
      {"DXT5, a region of blocks", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, GL_TEXTURE_2D, 1, 0, 0, 4, 0, 8, 8, -1},
      {"DXT5, level 1 of three", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, GL_TEXTURE_2D, 3, 1, 0, 4, 0, 4, 4, -1},
      {"DXT1, level 2 of three", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, GL_TEXTURE_2D, 3, 2, 0, 0, 0, 4, 2, -1},
      {"DXT1, layer 1 of an array", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, GL_TEXTURE_2D_ARRAY, 1, 0, 1, 4, 4, 12, 4,
       -1},
      {"DXT1, a region from an unpack buffer", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, GL_TEXTURE_2D, 1, 0, 0, 8, 4, 8, 4,
       0},
      {"DXT5, level 1 from an unpack buffer at an offset", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, GL_TEXTURE_2D, 3, 1,
       0, 4, 0, 4, 4, 64},
      {"DXT1, layer 1 of an array from an unpack buffer", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, GL_TEXTURE_2D_ARRAY, 1,
       0, 1, 4, 4, 12, 4, 32},
      {"DXT5, a cube face", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, GL_TEXTURE_CUBE_MAP, 1, 0, 0, 4, 0, 4, 8, -1,
       GL_TEXTURE_CUBE_MAP_NEGATIVE_Y},
      {"DXT1, level 1 of a cube face from an unpack buffer", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, GL_TEXTURE_CUBE_MAP, 2,
       1, 0, 0, 0, 4, 4, 16, GL_TEXTURE_CUBE_MAP_POSITIVE_Z},
  };
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  for (const BlockUpload& c : cases) {
    SCOPED_TRACE(c.what);
    const bool alpha = c.blockBytes == 16;
    const bool fromBuffer = c.bufferOffset >= 0;
    const std::vector<uint8_t> texels = regionTexels(c, alpha);
    // The level in its GPU surface first, then held in its system copy:
    // the same blocks either way.
    std::vector<uint8_t> gpuBlocks;
    for (const bool systemCopy : {false, true}) {
      SCOPED_TRACE(systemCopy ? "level in its system copy" : "level in the GPU surface");
      GLuint texture = blockTexture(c, systemCopy);
      std::vector<std::vector<uint8_t>> before;
      for (int level = 0; level < c.levels; ++level)
        before.push_back(levelBlocks(c, level));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const size_t first = kernel().submittedBatches().size();
      testing::internal::CaptureStdout();
      uploadRegion(c, texels, true);
      gl("glFlush");
      const std::string trace = testing::internal::GetCapturedStdout();
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const std::string label = systemCopy ? (fromBuffer ? "BlComp" : "MBComp") : (fromBuffer ? "BCompM" : "MBComM");
      EXPECT_NE(trace.find(label + "=WhichPxFuncToCall(TexImg"), std::string::npos) << trace;

      // The conversion into the plain image; into a GPU level the block
      // copy follows, a texel of the target a block of the level.
      const std::vector<DecodedBlit> blits = blitsSince(first);
      ASSERT_EQ(blits.size(), systemCopy ? 1u : 2u);
      if (!systemCopy) {
        const DecodedBlit& copy = blits[1];
        ASSERT_EQ(copy.vertices.size(), 18u);
        ASSERT_EQ(copy.surfaces.count(kBlockTargetEntry), 1u);
        const DecodedSurfaceState target = decodeSurfaceState(copy.surfaces.at(kBlockTargetEntry).data());
        EXPECT_EQ(target.width, uint32_t(blocksOf(levelWidth(c, c.level)))) << "the level counted in blocks";
        EXPECT_EQ(target.height, uint32_t(blocksOf(levelHeight(c, c.level))));
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (size_t v = 0; v < 3; ++v) {
          left = std::min(left, copy.vertices[v * 6]);
          right = std::max(right, copy.vertices[v * 6]);
          top = std::min(top, copy.vertices[v * 6 + 1]);
          bottom = std::max(bottom, copy.vertices[v * 6 + 1]);
        }
        EXPECT_EQ(left, float(c.x / 4));
        EXPECT_EQ(right, float(blocksOf(c.x + c.width)));
        EXPECT_EQ(top, float(c.y / 4));
        EXPECT_EQ(bottom, float(blocksOf(c.y + c.height)));
      }

      for (int level = 0; level < c.levels; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const std::vector<uint8_t> after = levelBlocks(c, level);
        ASSERT_EQ(after.size(), before[size_t(level)].size());
        if (level != c.level) {
          EXPECT_EQ(after, before[size_t(level)]) << "another level is left alone";
          continue;
        }
        if (systemCopy)
          EXPECT_EQ(after, gpuBlocks) << "the blocks the GPU level received";
        else
          gpuBlocks = after;
        // The blocks outside the region hold the filler bytes.
        const int across = blocksOf(levelWidth(c, level)), down = blocksOf(levelHeight(c, level));
        for (int layer = 0; layer < layersOf(c); ++layer)
          for (int by = 0; by < down; ++by)
            for (int bx = 0; bx < across; ++bx) {
              const bool inside = layer == c.layer && bx >= c.x / 4 && bx < blocksOf(c.x + c.width) &&
                                  by >= c.y / 4 && by < blocksOf(c.y + c.height);
              if (inside)
                continue;
              const size_t at = size_t(((layer * down + by) * across + bx) * c.blockBytes);
              EXPECT_TRUE(std::equal(after.begin() + long(at), after.begin() + long(at) + c.blockBytes,
                                     before[size_t(level)].begin() + long(at)))
                  << "block " << bx << ", " << by << " of layer " << layer;
            }
      }

      // Every texel of the region decodes to its block's colour.
      const int w = levelWidth(c, c.level), h = levelHeight(c, c.level);
      std::vector<uint8_t> decoded(size_t(w) * h * 4 * layersOf(c), 0xCD);
      gl("glGetTexImage", imageTarget(c), GLint(c.level), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void*>(decoded.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      for (int j = c.y; j < c.y + c.height; ++j)
        for (int i = c.x; i < c.x + c.width; ++i) {
          const size_t at = size_t(((c.layer * h + j) * w + i) * 4);
          const std::vector<uint8_t> got(decoded.begin() + long(at), decoded.begin() + long(at) + 4);
          ASSERT_EQ(got, blockColour(i / 4, j / 4, c.layer, alpha)) << "texel " << i << ", " << j;
        }
      gl("glDeleteTextures", GLsizei(1), &texture);
    }
  }
}

} // namespace
} // namespace qa::test
