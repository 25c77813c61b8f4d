// Uncompressed images defined into block formats through the loaded
// driver give the very blocks the block encoders give in this process for
// the same texels, under each compression hint. The driver's upload cuts
// the client image into blocks, gathers their texels in the formats' slot
// orders, reads the channels of the client's byte order and hands the
// context's hint to the encoder; a texel gathered into the wrong slot, a
// byte order read the wrong way round, a colour-space encoding where none
// belongs or a hint that never reaches the encoder gives other bytes.
#include "core/context/GlContext.h"
#include "core/pixel/codecs/BlockImageKernels.h"
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qa::test {
namespace {

constexpr int kParityWidth = 5;
constexpr int kParityHeight = 3;
constexpr uint32_t kParityHintSlot = 6;

/// A 5 x 3 RGBA8 image of scattered colours and alphas (a fixed linear
/// congruential sequence), so that no block is uniform and the encoders'
/// searches have choices to make.
std::vector<uint8_t> parityImage() {
  std::vector<uint8_t> rgba(size_t(kParityWidth * kParityHeight * 4));
  uint32_t state = 12345;
  for (uint8_t& byte : rgba) {
    state = state * 1103515245u + 12345u;
    byte = uint8_t(state >> 16);
  }
  return rgba;
}

struct ParityCase {
  const char* what;
  GLenum internalFormat;
  int16_t formatId;
  int blockWidth;
  int blockBytes;
};

/// The blocks the in-process encoder makes of \p rgba for \p c under
/// \p hint, through the kernel that takes four-byte texels in R, G, B, A
/// byte order.
std::vector<uint8_t> encodedInProcess(const ParityCase& c, GLenum hint, std::vector<uint8_t> rgba) {
  const int across = (kParityWidth + c.blockWidth - 1) / c.blockWidth;
  const int down = (kParityHeight + 3) / 4;
  std::vector<uint8_t> blocks(size_t(across * down * c.blockBytes), 0);
  auto context = std::make_unique<GlContext>();
  context->hints.hints[kParityHintSlot] = hint;
  const pixel::PixelConvImage source{0, kParityWidth, kParityHeight, kParityWidth * 4, 4, 0, rgba.data()};
  pixel::PixelConvImage destination{c.formatId, kParityWidth, kParityHeight, across * c.blockBytes, c.blockBytes,
                                    0, blocks.data()};
  pixel::compressPacked32ToBlocks(context.get(), source, destination, &pixel::kExtractRgba, 0);
  return blocks;
}

class BlockEncoderParityDriverTest : public LoadedContext {};

TEST_F(BlockEncoderParityDriverTest, UploadsGiveTheBlocksOfTheInProcessEncoderUnderEachHint) {
  const ParityCase cases[] = {
      {"DXT5", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 405, 4, 16},
      {"FXT1 RGB", GL_COMPRESSED_RGB_FXT1_3DFX, 409, 8, 16},
      {"FXT1 RGBA", GL_COMPRESSED_RGBA_FXT1_3DFX, 410, 8, 16},
  };
  const std::vector<uint8_t> image = parityImage();
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  for (const ParityCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> byHint[2];
    const GLenum hints[2] = {GL_DONT_CARE, GL_NICEST};
    for (int h = 0; h < 2; ++h) {
      SCOPED_TRACE(hints[h] == GL_NICEST ? "GL_NICEST" : "GL_DONT_CARE");
      gl("glHint", GLenum(GL_TEXTURE_COMPRESSION_HINT), hints[h]);
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.internalFormat), GLsizei(kParityWidth),
         GLsizei(kParityHeight), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<const void*>(image.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const std::vector<uint8_t> expected = encodedInProcess(c, hints[h], image);
      // One guard byte past the level's blocks shows a read-back that
      // writes more than the level holds.
      std::vector<uint8_t> blocks(expected.size() + 1, 0xA5);
      gl("glGetCompressedTexImage", GLenum(GL_TEXTURE_2D), GLint(0), static_cast<void*>(blocks.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(blocks.back(), 0xA5) << "written past the level";
      blocks.pop_back();
      EXPECT_EQ(blocks, expected);
      byHint[h] = blocks;
    }
    // Without this the hint would not be shown to reach the encoder: the
    // FXT1 encoders search more modes under GL_NICEST, which this image
    // rewards; the S3TC encoder has one search.
    if (c.formatId == 405)
      EXPECT_EQ(byHint[0], byHint[1]);
    else
      EXPECT_NE(byHint[0], byHint[1]);
  }
  gl("glHint", GLenum(GL_TEXTURE_COMPRESSION_HINT), GLenum(GL_DONT_CARE));
  gl("glDeleteTextures", GLsizei(1), &texture);
}

} // namespace
} // namespace qa::test
