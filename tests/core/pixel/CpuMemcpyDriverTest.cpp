// Texture levels in their GPU surface (drawn to once) whose client and
// stored layouts hold the same bytes are updated and read through the CPU
// copy path (the trace names it): the rows land
// where the unpack record places them and come back where the pack record
// says, with the bytes of every 16-bit unit reversed on the side whose
// record swaps bytes; for tiled 2D levels, linear 1D levels and each
// layer of an array.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr uint8_t kCopyGuard = 0x5C;

/// Channel k of texel (i, j) of layer l: a 16-bit value whose two bytes
/// differ, so a reversed unit shows.
uint16_t channelValue(int i, int j, int l, int k) { return uint16_t(0x1234 + i * 0x0301 + j * 0x1107 + l * 0x2A0B + k * 0x0101 * 5); }

uint16_t swapped(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }

/// A client image of RGBA16 texels with rows of rowLength texels (0: the
/// width), skipPixels texels and skipRows rows skipped, rows padded to
/// alignment bytes; guard bytes everywhere else.
struct Rgba16Layout {
  GLint rowLength = 0;
  GLint skipPixels = 0;
  GLint skipRows = 0;
  GLint alignment = 4;

  size_t pitch(int width) const {
    const size_t row = size_t(rowLength ? rowLength : width) * 8;
    return (row + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
  }
  /// One image to the next: height rows (the image height is 0).
  size_t layerStride(int width, int height) const { return pitch(width) * size_t(height); }
  size_t offsetOf(int i, int j, int l, int width, int height) const {
    return size_t(l) * layerStride(width, height) + size_t(skipRows + j) * pitch(width) + size_t(skipPixels + i) * 8;
  }
  /// Up to the end of the last texel.
  size_t bytesFor(int width, int height, int layers) const {
    return offsetOf(width - 1, height - 1, layers - 1, width, height) + 8;
  }
};

/// Layers of width x height texels, each value swapped when \p swap, and
/// eight guard bytes past the end.
std::vector<uint8_t> rgba16Image(const Rgba16Layout& layout, int width, int height, int layers, bool swap) {
  std::vector<uint8_t> bytes(layout.bytesFor(width, height, layers) + 8, kCopyGuard);
  for (int l = 0; l < layers; ++l)
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i)
        for (int k = 0; k < 4; ++k) {
          const uint16_t v = swap ? swapped(channelValue(i, j, l, k)) : channelValue(i, j, l, k);
          std::memcpy(bytes.data() + layout.offsetOf(i, j, l, width, height) + size_t(k) * 2, &v, 2);
        }
  return bytes;
}

class CpuMemcpyDriverTest : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}};
  }

  static void setStore(bool pack, const Rgba16Layout& layout, bool swap) {
    gl("glPixelStorei", GLenum(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH), layout.rowLength);
    gl("glPixelStorei", GLenum(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS), layout.skipPixels);
    gl("glPixelStorei", GLenum(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS), layout.skipRows);
    gl("glPixelStorei", GLenum(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT), layout.alignment);
    gl("glPixelStorei", GLenum(pack ? GL_PACK_SWAP_BYTES : GL_UNPACK_SWAP_BYTES), GLint(swap ? 1 : 0));
  }

  /// A new texture of \p target with one RGBA16 level of the size given,
  /// cleared through a framebuffer so that the level lives in its GPU
  /// surface; bound to \p target.
  static GLuint residentTexture(GLenum target, int width, int height, int layers) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", target, texture);
    if (target == GL_TEXTURE_1D)
      gl("glTexStorage1D", target, GLsizei(1), GLenum(GL_RGBA16), GLsizei(width));
    else if (target == GL_TEXTURE_2D)
      gl("glTexStorage2D", target, GLsizei(1), GLenum(GL_RGBA16), GLsizei(width), GLsizei(height));
    else
      gl("glTexStorage3D", target, GLsizei(1), GLenum(GL_RGBA16), GLsizei(width), GLsizei(height), GLsizei(layers));
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0));
    const GLfloat zero[4] = {0, 0, 0, 0};
    gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), zero);
    gl("glFinish");
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    return texture;
  }
};

TEST_F(CpuMemcpyDriverTest, SameByteLayoutsCopyRowsUnderBothRecords) {
  struct Case {
    const char* what;
    GLenum target;
    int width, height, layers;
    Rgba16Layout unpack;
    bool unpackSwap;
    Rgba16Layout pack;
    bool packSwap;
  };
  const Case cases[] = {
      {"2D, tight rows", GL_TEXTURE_2D, 16, 8, 1, {0, 0, 0, 8}, false, {0, 0, 0, 8}, false},
      {"2D, unpack rows of 21 with skips, swapped in", GL_TEXTURE_2D, 13, 7, 1, {21, 3, 2, 4}, true, {}, false},
      {"2D, swapped in and out, pack rows padded to 8", GL_TEXTURE_2D, 5, 9, 1, {}, true, {0, 0, 0, 8}, true},
      {"2D, pack rows of 40 with skips, swapped out", GL_TEXTURE_2D, 33, 3, 1, {}, false, {40, 5, 1, 8}, true},
      {"1D, swapped in, skipped out", GL_TEXTURE_1D, 70, 1, 1, {0, 2, 0, 4}, true, {0, 6, 0, 4}, false},
      {"2D array, three layers, rows of 11", GL_TEXTURE_2D_ARRAY, 9, 4, 3, {11, 1, 1, 4}, true, {12, 2, 0, 8}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = residentTexture(c.target, c.width, c.height, c.layers);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    setStore(false, c.unpack, c.unpackSwap);
    const std::vector<uint8_t> source = rgba16Image(c.unpack, c.width, c.height, c.layers, c.unpackSwap);
    testing::internal::CaptureStdout();
    if (c.target == GL_TEXTURE_1D)
      gl("glTexSubImage1D", c.target, GLint(0), GLint(0), GLsizei(c.width), GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(source.data()));
    else if (c.target == GL_TEXTURE_2D)
      gl("glTexSubImage2D", c.target, GLint(0), GLint(0), GLint(0), GLsizei(c.width), GLsizei(c.height),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(source.data()));
    else
      gl("glTexSubImage3D", c.target, GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(c.width), GLsizei(c.height),
         GLsizei(c.layers), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(source.data()));
    const std::string upload = testing::internal::GetCapturedStdout();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_NE(upload.find("CpuMemcpy"), std::string::npos) << upload;
    setStore(false, Rgba16Layout{}, false);

    setStore(true, c.pack, c.packSwap);
    std::vector<uint8_t> read(c.pack.bytesFor(c.width, c.height, c.layers) + 8, kCopyGuard);
    testing::internal::CaptureStdout();
    gl("glGetTexImage", c.target, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_SHORT),
       static_cast<void*>(read.data()));
    const std::string readBack = testing::internal::GetCapturedStdout();
    setStore(true, Rgba16Layout{}, false);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_NE(readBack.find("CpuMemcpy"), std::string::npos) << readBack;
    // Swapped on the way in and again on the way out: the values as given;
    // swapped once: reversed.
    EXPECT_EQ(read, rgba16Image(c.pack, c.width, c.height, c.layers, c.packSwap));
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

} // namespace
} // namespace qa::test
