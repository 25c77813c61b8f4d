// glDrawPixels of GL_DEPTH_STENCIL through the loaded driver into a
// framebuffer object's depth-stencil renderbuffer or texture, of either
// packed type, with and without the stencil and depth transfer, the
// zoom, swapped client bytes and a partial stencil write mask. The depth
// test passes everything and no colour is written, so every covered pixel
// holds its texel's depth and stencil index as GL's rules give them,
// worked out here from the client words.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qa::test {
namespace {

// Runs a table of small draws against a 12 x 12 framebuffer object and compares each pixel with a
// model computed on the CPU. Every case builds its own attachment with a known starting depth and
// stencil, sets the state its variant asks for, draws a 3 x 2 image and puts the state back before
// anything is read. The model goes from window pixel to texel, so untouched pixels are checked as
// strictly as covered ones. Texture cases compare the same expected planes a second time through
// glGetTexImage. The cases share one context, so state left set by one would distort the next.
constexpr GLenum kDsMapStencil = 0x0D11, kDsIndexOffset = 0x0D13, kDsDepthScale = 0x0D1E, kDsDepthBias = 0x0D1F;
constexpr GLenum kDsPixelMapStoS = 0x0C71;
constexpr int kDsW = 3, kDsH = 2, kDsSide = 12;
// The raster position of the draws that are not clipped. Even at zoom 2 the image covers only
// columns 2 to 7 and rows 1 to 4, so it stays inside the 12 x 12 buffer.
constexpr int kDsX = 2, kDsY = 1;
// No texel yields this index, whether taken plain, offset, mapped or merged under the partial
// mask, so a covered pixel the draw missed shows up as a stencil mismatch.
constexpr uint8_t kDsClearStencil = 0xA5;
constexpr float kDsClearDepth = 0.375f;

class DrawPixelsDepthStencilDriver : public LoadedContext {};

/// What a case changes from the plain draw.
enum class DsVariant { Plain, MapStencil, IndexOffset, DepthScaleBias, SwapBytes, WriteMask, Zoom, Clipped };

struct DsCase {
  const char* what;
  bool texture;
  // The type is the layout of the client words and need not match the storage: 24/8 words drawn
  // into GL_DEPTH32F_STENCIL8 make the driver convert fixed-point depth to float.
  GLenum internalFormat, type;
  DsVariant variant;
};

/// The six texels of the image: their depth and stencil index, and the
/// bits above the index that GL ignores in the float type's second word.
struct DsTexel {
  // Both depth fields describe the same depth, within a 24-bit step: 0x800000 / 16777215 is about
  // 0.50000003, against the float's 0.5.
  uint32_t depth24;
  float depthFloat;
  uint8_t stencil;
  // The low byte must be zero, because the index is OR-ed into it.
  uint32_t ignored;
};

// Stored bottom row first, as GL draws, with texel (i, j) at j * kDsW + i. The values include both
// ends of the depth range and index 255, which wraps under the index offset.
const DsTexel kDsTexels[kDsW * kDsH] = {
    {0xFFFFFFu, 1.0f, 128, 0xABCDEF00u}, {0x800000u, 0.5f, 1, 0x00000100u}, {0x400000u, 0.25f, 200, 0xFFFFFF00u},
    {0x000000u, 0.0f, 77, 0u},           {0xC00000u, 0.75f, 16, 0x12345600u}, {0x200000u, 0.125f, 255, 0x100u},
};

uint32_t dsSwapped(uint32_t w) { return __builtin_bswap32(w); }

uint32_t dsFloatBits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

/// The client words of the image of \p type, byte-reversed when \p swap.
std::vector<uint32_t> dsClientWords(GLenum type, bool swap) {
  std::vector<uint32_t> words;
  for (const DsTexel& t : kDsTexels) {
    if (type == GL_UNSIGNED_INT_24_8) {
      // Depth goes in the top 24 bits and the index in the low 8: depth 0x800000 with index 1
      // makes 0x80000001.
      words.push_back(t.depth24 << 8 | t.stencil);
    } else {
      // This type takes two words per texel, the float first, so the image is 12 words long
      // instead of 6.
      words.push_back(dsFloatBits(t.depthFloat));
      words.push_back(t.ignored | t.stencil);
    }
  }
  // The bytes are reversed within each 32-bit word; the float and its stencil word keep their
  // order.
  if (swap)
    for (uint32_t& w : words)
      w = dsSwapped(w);
  return words;
}

/// The stencil index map of the GL_MAP_STENCIL case.
uint32_t dsMapped(uint32_t index) { return (index * 7 + 3) & 0xFFu; }

// A failed ASSERT ends the whole test and skips the remaining cases, while wrong pixels are only
// recorded and the loop goes on.
TEST_F(DrawPixelsDepthStencilDriver, EachPlaneHoldsItsTexelsAsGlGivesThem) {
  using V = DsVariant;
  const DsCase cases[] = {
      {"renderbuffer, 24/8", false, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, V::Plain},
      {"renderbuffer, float and word", false, GL_DEPTH24_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, V::Plain},
      {"float renderbuffer, 24/8", false, GL_DEPTH32F_STENCIL8, GL_UNSIGNED_INT_24_8, V::Plain},
      {"renderbuffer, 24/8, stencil map", false, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, V::MapStencil},
      {"renderbuffer, float and word, swapped", false, GL_DEPTH24_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
       V::SwapBytes},
      {"texture, 24/8", true, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, V::Plain},
      {"float texture, float and word", true, GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, V::Plain},
      {"texture, float and word", true, GL_DEPTH24_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, V::Plain},
      {"float texture, 24/8", true, GL_DEPTH32F_STENCIL8, GL_UNSIGNED_INT_24_8, V::Plain},
      {"texture, 24/8, swapped", true, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, V::SwapBytes},
      {"float texture, float and word, swapped", true, GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
       V::SwapBytes},
      {"texture, 24/8, stencil map", true, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, V::MapStencil},
      {"float texture, float and word, stencil map", true, GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
       V::MapStencil},
      {"texture, 24/8, index offset", true, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, V::IndexOffset},
      {"texture, 24/8, depth scale and bias", true, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, V::DepthScaleBias},
      {"texture, 24/8, partial write mask", true, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, V::WriteMask},
      {"float texture, float and word, zoomed", true, GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
       V::Zoom},
      {"texture, 24/8, clipped left and above", true, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, V::Clipped},
      {"renderbuffer, 24/8, clipped left and above", false, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, V::Clipped},
  };
  // One entry for each 8-bit index, and a power of two, as GL requires of this map's size. The
  // multiplier 7 is odd, so distinct indices stay distinct: 128 maps to 131 and 1 to 10.
  std::vector<GLuint> map(256);
  for (uint32_t i = 0; i < 256; ++i)
    map[i] = dsMapped(i);
  // Loaded once for all cases, since the table has no effect on stencil until GL_MAP_STENCIL is
  // turned on.
  gl("glPixelMapuiv", kDsPixelMapStoS, GLsizei(256), static_cast<const GLuint*>(map.data()));
  for (const DsCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint fbo = 0, colour = 0, depth = 0;
    gl("glGenFramebuffers", GLsizei(1), &fbo);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), fbo);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(kDsSide), GLsizei(kDsSide));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    if (c.texture) {
      gl("glGenTextures", GLsizei(1), &depth);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), depth);
      // The texture starts as the cleared buffers do, through its upload.
      const bool floats = c.internalFormat == GL_DEPTH32F_STENCIL8;
      std::vector<uint32_t> start;
      for (int k = 0; k < kDsSide * kDsSide; ++k) {
        if (floats) {
          start.push_back(dsFloatBits(kDsClearDepth));
          start.push_back(kDsClearStencil);
        } else {
          // Rounded as a 24-bit buffer stores it: 0.375 * 16777215 is 6291455.625, which becomes
          // 0x600000, and the finished word is 0x600000A5.
          start.push_back(uint32_t(std::nearbyint(double(kDsClearDepth) * 16777215.0)) << 8 | kDsClearStencil);
        }
      }
      // The upload passes through the same unpack and transfer state as the draw, so a byte swap
      // or depth scale left over from the previous case would spoil the starting values.
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.internalFormat), GLsizei(kDsSide), GLsizei(kDsSide),
         GLint(0), GLenum(GL_DEPTH_STENCIL), GLenum(floats ? GL_FLOAT_32_UNSIGNED_INT_24_8_REV : GL_UNSIGNED_INT_24_8),
         static_cast<const void*>(start.data()));
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT), GLenum(GL_TEXTURE_2D),
         depth, GLint(0));
    } else {
      gl("glGenRenderbuffers", GLsizei(1), &depth);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), depth);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), c.internalFormat, GLsizei(kDsSide), GLsizei(kDsSide));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
         GLenum(GL_RENDERBUFFER), depth);
    }
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // A texture already has its starting values from the upload. The clear obeys the stencil write
    // mask, so it relies on the previous case having restored 0xFF.
    if (!c.texture) {
      gl("glClearDepth", double(kDsClearDepth));
      gl("glClearStencil", GLint(kDsClearStencil));
      gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    }
    // GL writes no depth while the depth test is disabled, so the test is enabled and made to pass
    // everything.
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    gl("glColorMask", GLboolean(0), GLboolean(0), GLboolean(0), GLboolean(0));

    const bool swap = c.variant == V::SwapBytes;
    const float zoom = c.variant == V::Zoom ? 2.0f : 1.0f;
    const uint32_t writeMask = c.variant == V::WriteMask ? 0x0Fu : 0xFFu;
    const float scale = c.variant == V::DepthScaleBias ? 0.5f : 1.0f, bias = c.variant == V::DepthScaleBias ? 0.25f : 0.0f;
    const GLint offset = c.variant == V::IndexOffset ? 3 : 0;
    gl("glPixelStorei", GLenum(GL_UNPACK_SWAP_BYTES), GLint(swap));
    gl("glPixelTransferi", kDsMapStencil, GLint(c.variant == V::MapStencil));
    gl("glPixelTransferi", kDsIndexOffset, offset);
    gl("glPixelTransferf", kDsDepthScale, scale);
    gl("glPixelTransferf", kDsDepthBias, bias);
    gl("glPixelZoom", zoom, zoom);
    gl("glStencilMask", GLuint(writeMask));
    const std::vector<uint32_t> words = dsClientWords(c.type, swap);
    // The clipped draw loses its first column and its top row.
    const int rasterX = c.variant == V::Clipped ? -1 : kDsX, rasterY = c.variant == V::Clipped ? kDsSide - 1 : kDsY;
    // glWindowPos keeps the raster position valid outside the window; an invalid position would
    // make GL drop the whole draw.
    gl("glWindowPos2i", GLint(rasterX), GLint(rasterY));
    gl("glDrawPixels", GLsizei(kDsW), GLsizei(kDsH), GLenum(GL_DEPTH_STENCIL), c.type,
       static_cast<const void*>(words.data()));
    // The state goes back before the read-backs because depth scale and bias, the index offset and
    // the stencil map also apply to glReadPixels and would alter the values a second time.
    gl("glStencilMask", GLuint(0xFF));
    gl("glPixelZoom", 1.0f, 1.0f);
    gl("glPixelTransferf", kDsDepthBias, 0.0f);
    gl("glPixelTransferf", kDsDepthScale, 1.0f);
    gl("glPixelTransferi", kDsIndexOffset, GLint(0));
    gl("glPixelTransferi", kDsMapStencil, GLint(0));
    gl("glPixelStorei", GLenum(GL_UNPACK_SWAP_BYTES), GLint(0));
    gl("glColorMask", GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1));
    gl("glDepthFunc", GLenum(GL_LESS));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    // Every pixel's depth and stencil as GL gives them.
    const bool fixedDepth = c.internalFormat == GL_DEPTH24_STENCIL8;
    std::vector<double> wantDepth(size_t(kDsSide) * kDsSide, kDsClearDepth);
    std::vector<uint32_t> wantStencil(size_t(kDsSide) * kDsSide, kDsClearStencil);
    for (int y = 0; y < kDsSide; ++y)
      for (int x = 0; x < kDsSide; ++x) {
        const size_t k = size_t(y * kDsSide + x);
        // Inverts the zoom at the pixel centre: with zoom 2 and raster x 2, pixel 5 gives 3.5 / 2
        // = 1.75, texel 1. The floor matters left of the image, where pixel 1 unzoomed gives -0.5;
        // a plain cast would make that texel 0.
        const int i = int(std::floor((x + 0.5 - rasterX) / zoom)), j = int(std::floor((y + 0.5 - rasterY) / zoom));
        if (i >= 0 && i < kDsW && j >= 0 && j < kDsH) {
          const DsTexel& t = kDsTexels[j * kDsW + i];
          const double d = c.type == GL_UNSIGNED_INT_24_8 ? double(t.depth24) / 16777215.0 : double(t.depthFloat);
          wantDepth[k] = std::min(1.0, std::max(0.0, d * scale + bias));
          // The offset is added before the map is looked up, and the sum wraps to 8 bits: 255 + 3
          // becomes 2.
          uint32_t index = (uint32_t(t.stencil) + uint32_t(offset)) & 0xFFu;
          if (c.variant == V::MapStencil)
            index = dsMapped(index);
          // Bits outside the mask keep the cleared value: index 200 (0xC8) under mask 0x0F over
          // 0xA5 leaves 0xA8.
          wantStencil[k] = (kDsClearStencil & ~writeMask) | (index & writeMask);
        }
        // Applied to uncovered pixels too, since the starting depth is also rounded to 24 bits in
        // such a buffer.
        if (fixedDepth)
          wantDepth[k] = std::nearbyint(wantDepth[k] * 16777215.0) / 16777215.0;
      }
    // Compares one read-back with the expected planes. The count rises only on a mismatch, and
    // just the first four, depth and stencil together, are printed in full.
    const auto expectPlanes = [&](const char* read, const std::vector<float>& depths,
                                  const std::vector<uint8_t>& stencils) {
      size_t wrong = 0;
      for (size_t k = 0; k < depths.size(); ++k) {
        const int x = int(k) % kDsSide, y = int(k) / kDsSide;
        if (std::fabs(double(depths[k]) - wantDepth[k]) > 1e-6 && wrong++ < 4)
          ADD_FAILURE() << read << ": depth at " << x << ", " << y << " is " << depths[k] << ", not " << wantDepth[k];
        if (stencils[k] != wantStencil[k] && wrong++ < 4)
          ADD_FAILURE() << read << ": stencil at " << x << ", " << y << " is " << int(stencils[k]) << ", not "
                        << wantStencil[k];
      }
      EXPECT_EQ(wrong, 0u) << read;
    };

    // -1 lies outside the depth range, so a pixel the read never filled fails the comparison.
    std::vector<float> gotDepth(size_t(kDsSide) * kDsSide, -1.0f);
    std::vector<uint8_t> gotStencil(size_t(kDsSide) * kDsSide, 0);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(kDsSide), GLsizei(kDsSide), GLenum(GL_DEPTH_COMPONENT),
       GLenum(GL_FLOAT), static_cast<void*>(gotDepth.data()));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(kDsSide), GLsizei(kDsSide), GLenum(GL_STENCIL_INDEX),
       GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(gotStencil.data()));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectPlanes("the framebuffer's read-back", gotDepth, gotStencil);
    if (c.texture) {
      // The texture as it then holds the image, through its own read-back.
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
      const bool floats = c.internalFormat == GL_DEPTH32F_STENCIL8;
      // The float layout returns two words per texel, so its buffer is twice as long.
      std::vector<uint32_t> texels(size_t(kDsSide) * kDsSide * (floats ? 2 : 1), 0xEEEEEEEEu);
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_DEPTH_STENCIL),
         GLenum(floats ? GL_FLOAT_32_UNSIGNED_INT_24_8_REV : GL_UNSIGNED_INT_24_8), static_cast<void*>(texels.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      // Unpacks into the vectors of the first read-back, which is why that comparison has to be
      // finished by now.
      for (size_t k = 0; k < gotDepth.size(); ++k) {
        if (floats) {
          std::memcpy(&gotDepth[k], &texels[2 * k], 4);
          // The cast keeps the low byte, the index, and drops the 24 bits above it, which carry no
          // meaning in this layout.
          gotStencil[k] = uint8_t(texels[2 * k + 1]);
        } else {
          gotDepth[k] = float(double(texels[k] >> 8) / 16777215.0);
          gotStencil[k] = uint8_t(texels[k]);
        }
      }
      expectPlanes("the texture's read-back", gotDepth, gotStencil);
    }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &fbo);
    gl("glDeleteRenderbuffers", GLsizei(1), &colour);
    if (c.texture)
      gl("glDeleteTextures", GLsizei(1), &depth);
    else
      gl("glDeleteRenderbuffers", GLsizei(1), &depth);
  }
}

} // namespace
} // namespace qa::test
