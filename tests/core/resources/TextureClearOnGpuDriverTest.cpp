// glClearTexImage and glClearTexSubImage drawn by the GPU, through the
// loaded driver on the simulated GPU: the constant-colour blits of the
// batches the kernel received (one per layer, face or slice, the target
// SurfaceState at binding-table entry 48 viewing the level and the layer
// through the unsigned-integer format of the texel's size), and the texels
// glGetTexImage reads back afterwards. The pixels of layers and levels
// are checked on the window in TexturePixelsDriverTest.cpp.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kClearGpuRectangleList = 0x0F;
constexpr uint32_t kClearGpuVertexBufferHeader = 0x78080003;
constexpr uint32_t kClearGpuTargetEntry = 48;

/// What the kernel received of one internal blit: its rectangle and the
/// target's SurfaceState.
struct ClearBlitSeen {
  std::vector<float> vertices;
  std::vector<uint32_t> target;
  /// The DEPTH_BUFFER command sent with the blit, empty without one.
  std::vector<uint32_t> depthBuffer;

  uint32_t format() const { return target[0] >> 18 & 0x3FF; }
  uint32_t surfaceType() const { return target[0] >> 29; }
  bool array() const { return (target[0] >> 28 & 1) != 0; }
  uint32_t minArrayElement() const { return target[4] >> 18 & 0x7FF; }
  uint32_t viewExtentMinusOne() const { return target[4] >> 7 & 0x7FF; }
  uint32_t lod() const { return target[5] & 0xF; }
  uint32_t minLod() const { return target[5] >> 4 & 0xF; }
  /// The rectangle's corners: left, top, right, bottom.
  std::vector<float> corners() const { return {vertices[12], vertices[13], vertices[0], vertices[1]}; }
};

class TextureClearOnGpuDriverTest : public LoadedContext {
protected:
  /// The internal blits of the batches sent since \p first, after a flush.
  static std::vector<ClearBlitSeen> clearBlitsSince(size_t first) {
    gl("glFlush");
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    std::vector<ClearBlitSeen> blits;
    for (size_t b = first; b < batches.size(); ++b) {
      const sim::SubmittedBatch& batch = batches[b];
      const sim::SubmittedRelocation* surfaceBase = relocationAt(batch, 16);
      ClearBlitSeen current;
      for (const DecodedCommand& c : decodeBatch(batch.Dwords).Commands) {
        const std::string name = c.name();
        if (c.dword(0) == kClearGpuVertexBufferHeader)
          if (const sim::SubmittedRelocation* at = relocationAt(batch, c.byteOffset(2))) {
            current.vertices.assign(18, 0.0f);
            EXPECT_TRUE(kernel().readGpuMemory(at->TargetAddress + at->Delta, current.vertices.data(), 72));
          }
        if (name == "BINDING_TABLE_EDIT_PS" && surfaceBase)
          for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
            if ((c.dword(i) >> 16 & 0xFF) != kClearGpuTargetEntry)
              continue;
            current.target.assign(16, 0);
            EXPECT_TRUE(kernel().readGpuMemory(surfaceBase->TargetAddress + (c.dword(i) & 0xFFFF) * 64,
                                               current.target.data(), 64));
          }
        if (name == "DEPTH_BUFFER")
          current.depthBuffer = c.Dwords;
        if (name == "PRIMITIVE_TOPOLOGY" && (c.dword(1) & 0x3F) == kClearGpuRectangleList) {
          blits.push_back(current);
          current = ClearBlitSeen{};
        }
      }
    }
    return blits;
  }

  static GLuint storage(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width, GLsizei height,
                        GLsizei depth) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", target, name);
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY)
      gl("glTexStorage3D", target, levels, internalFormat, width, height, depth);
    else
      gl("glTexStorage2D", target, levels, internalFormat, width, height);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return name;
  }
};

/// One sub-image clear and the blits it draws.
struct ClearShapeCase {
  const char* what;
  GLenum target;
  GLsizei levels, width, height, depth;
  GLint level, x, y, z;
  GLsizei w, h, d;
  /// The array index of each blit's view, in order.
  std::vector<uint32_t> layers;
  /// The rectangle every blit draws: left, top, right, bottom.
  std::vector<float> corners;
};

// One blit per layer, face, layer-face or slice the region names, at the
// level's own lod with no view extent, through the four-byte integer
// format of an RGBA8 texel; 2D textures take one whatever z and depth.
TEST_F(TextureClearOnGpuDriverTest, EveryLayerOfTheRegionIsOneConstantBlit) {
  const ClearShapeCase cases[] = {
      {"a whole 2D level", GL_TEXTURE_2D, 1, 8, 8, 1, 0, 0, 0, 0, 8, 8, 1, {0}, {0, 0, 8, 8}},
      {"part of 2D level 1", GL_TEXTURE_2D, 3, 16, 16, 1, 1, 2, 1, 0, 4, 5, 1, {0}, {2, 1, 6, 6}},
      {"cube faces 2 to 4", GL_TEXTURE_CUBE_MAP, 1, 8, 8, 1, 0, 0, 0, 2, 8, 8, 3, {2, 3, 4}, {0, 0, 8, 8}},
      {"2D array layers 1 and 2", GL_TEXTURE_2D_ARRAY, 1, 8, 8, 4, 0, 1, 1, 1, 3, 3, 2, {1, 2}, {1, 1, 4, 4}},
      {"1D array layers 1 to 3, one row each",
       GL_TEXTURE_1D_ARRAY,
       1,
       8,
       5,
       1,
       0,
       2,
       1,
       0,
       4,
       3,
       1,
       {1, 2, 3},
       {2, 0, 6, 1}},
      {"cube-map array layer-faces 5 to 7",
       GL_TEXTURE_CUBE_MAP_ARRAY,
       1,
       8,
       8,
       12,
       0,
       0,
       0,
       5,
       8,
       8,
       3,
       {5, 6, 7},
       {0, 0, 8, 8}},
      {"3D slices 1 and 2", GL_TEXTURE_3D, 1, 8, 8, 4, 0, 0, 0, 1, 8, 8, 2, {1, 2}, {0, 0, 8, 8}},
  };
  const uint8_t value[4] = {10, 20, 30, 40};
  for (const ClearShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = storage(c.target, c.levels, GL_RGBA8, c.width, c.height, c.depth);
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glClearTexSubImage", name, c.level, c.x, c.y, c.z, c.w, c.h, c.d, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(value));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<ClearBlitSeen> blits = clearBlitsSince(first);
    ASSERT_EQ(blits.size(), c.layers.size());
    for (size_t i = 0; i < blits.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(blits[i].target.size(), 16u);
      ASSERT_EQ(blits[i].vertices.size(), 18u);
      EXPECT_EQ(blits[i].format(), 203u) << "four unsigned bytes";
      EXPECT_EQ(blits[i].minArrayElement(), c.layers[i]);
      EXPECT_EQ(blits[i].viewExtentMinusOne(), 0u);
      EXPECT_EQ(blits[i].lod(), uint32_t(c.level));
      EXPECT_EQ(blits[i].minLod(), 0u);
      EXPECT_EQ(blits[i].corners(), c.corners);
      if (c.target == GL_TEXTURE_CUBE_MAP || c.target == GL_TEXTURE_CUBE_MAP_ARRAY) {
        EXPECT_EQ(blits[i].surfaceType(), 1u) << "a cube's faces are drawn as 2D layers";
        EXPECT_TRUE(blits[i].array());
      }
    }
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

// Texels the GPU path cannot store bit for bit, and storages it does not
// draw into, are cleared on the CPU: no blit reaches the batch.
TEST_F(TextureClearOnGpuDriverTest, TexelsWithoutARawFormatAreClearedOnTheCpu) {
  struct Case {
    const char* what;
    GLenum internalFormat, format, type;
  };
  const Case cases[] = {
      {"three bytes in a four-byte texel", GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
      {"twelve-byte texels", GL_RGB32F, GL_RGB, GL_FLOAT},
      {"depth and stencil planes", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
  };
  const uint32_t value[4] = {0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = storage(GL_TEXTURE_2D, 1, c.internalFormat, 8, 8, 1);
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glClearTexImage", name, GLint(0), c.format, c.type, static_cast<const void*>(value));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(clearBlitsSince(first).empty());
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

// Depth-only levels are drawn with constant depth, one blit per layer,
// each with a depth buffer bound, a 24-bit depth in its four-byte texel
// too. The depth read back is the clear value to within one step of the
// format's precision.
TEST_F(TextureClearOnGpuDriverTest, DepthLevelsAreDrawnAsConstantDepth) {
  struct Case {
    const char* what;
    GLenum target, internalFormat;
    GLsizei depth;
    GLint z;
    GLsizei layers;
    bool drawn;
    float value;
    /// The stored depth and one step of the format's precision.
    double expected, tolerance;
  };
  const Case cases[] = {
      {"a float level", GL_TEXTURE_2D, GL_DEPTH_COMPONENT32F, 1, 0, 1, true, 0.5f, 0.5, 0.0},
      {"16 bits", GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, 1, 0, 1, true, 0.25f, 0.25, 1.01 / 65535.0},
      {"24 bits", GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, 1, 0, 1, true, 0.75f, 0.75, 1.01 / 16777215.0},
      {"2D array layers 1 and 2", GL_TEXTURE_2D_ARRAY, GL_DEPTH_COMPONENT32F, 4, 1, 2, true, 0.125f, 0.125, 0.0},
      {"cube faces 2 to 4", GL_TEXTURE_CUBE_MAP, GL_DEPTH_COMPONENT32F, 6, 2, 3, true, 0.625f, 0.625, 0.0},
  };
  constexpr GLsizei kSide = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = storage(c.target, 1, c.internalFormat, kSide, kSide, c.depth);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Every texel starts at depth 1 (cleared on whichever path), then the
    // region's layers take the value.
    const float one = 1.0f;
    gl("glClearTexImage", name, GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), static_cast<const void*>(&one));
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glClearTexSubImage", name, GLint(0), GLint(0), GLint(0), c.z, kSide, kSide, c.layers,
       GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT), static_cast<const void*>(&c.value));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<ClearBlitSeen> blits = clearBlitsSince(first);
    ASSERT_EQ(blits.size(), c.drawn ? size_t(c.layers) : 0u);
    for (size_t i = 0; i < blits.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(blits[i].depthBuffer.empty()) << "the depth buffer the constant depth is written into";
      EXPECT_EQ(blits[i].minArrayElement(), uint32_t(c.z) + uint32_t(i));
    }
    const size_t texels = size_t(kSide) * kSide;
    std::vector<float> read(texels * size_t(c.depth), -1.0f);
    if (c.target == GL_TEXTURE_CUBE_MAP) {
      for (GLsizei face = 0; face < c.depth; ++face)
        gl("glGetTexImage", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), GLint(0), GLenum(GL_DEPTH_COMPONENT),
           GLenum(GL_FLOAT), static_cast<void*>(read.data() + texels * size_t(face)));
    } else {
      gl("glGetTexImage", c.target, GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
         static_cast<void*>(read.data()));
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (GLsizei layer = 0; layer < c.depth; ++layer) {
      const bool cleared = layer >= c.z && layer < c.z + c.layers;
      for (size_t t = 0; t < size_t(kSide) * kSide; ++t)
        EXPECT_NEAR(read[size_t(layer) * kSide * kSide + t], cleared ? c.expected : 1.0, c.tolerance)
            << "layer " << layer << " texel " << t;
    }
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

// A texture of an unsized colour format (glTexImage2D with GL_RED, GL_RG,
// GL_RGB or GL_RGBA) is cleared as the 8-bit sized format its texels are
// stored in: a whole-level clear and a sub-image clear over it, read back
// as RGBA bytes (missing components 0, alpha 255).
TEST_F(TextureClearOnGpuDriverTest, UnsizedFormatsAreClearedAsTheirStoredTexels) {
  struct Case {
    GLenum format;
    std::vector<uint8_t> level, patch;
  };
  const Case cases[] = {
      {GL_RED, {0x11}, {0xA0}},
      {GL_RG, {0x11, 0x22}, {0xA0, 0xB0}},
      {GL_RGB, {0x11, 0x22, 0x33}, {0xA0, 0xB0, 0xC0}},
      {GL_RGBA, {0x11, 0x22, 0x33, 0x44}, {0xA0, 0xB0, 0xC0, 0xD0}},
  };
  // The RGBA bytes a read gives for client bytes of \p given components.
  const auto asRgba = [](const std::vector<uint8_t>& given) {
    std::vector<uint8_t> rgba{0, 0, 0, 255};
    std::copy(given.begin(), given.end(), rgba.begin());
    return rgba;
  };
  constexpr GLsizei kSide = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "internal format 0x" << std::hex << c.format);
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(c.format), kSide, kSide, GLint(0), c.format,
       GLenum(GL_UNSIGNED_BYTE), nullptr);
    gl("glClearTexImage", name, GLint(0), c.format, GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(c.level.data()));
    // Texels [2, 5) x [1, 7).
    gl("glClearTexSubImage", name, GLint(0), GLint(2), GLint(1), GLint(0), GLsizei(3), GLsizei(6), GLsizei(1),
       c.format, GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(c.patch.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> read(size_t(kSide) * kSide * 4, 0x5A);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> levelTexel = asRgba(c.level), patchTexel = asRgba(c.patch);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const std::vector<uint8_t>& texel = x >= 2 && x < 5 && y >= 1 && y < 7 ? patchTexel : levelTexel;
        const auto at = read.begin() + long(y * kSide + x) * 4;
        EXPECT_EQ(std::vector<uint8_t>(at, at + 4), texel) << x << ", " << y;
      }
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

// A three-byte RGB8 texel, kept in four bytes, is cleared on the CPU: a
// whole-level clear and a sub-image clear over it, read back as RGB bytes.
TEST_F(TextureClearOnGpuDriverTest, ThreeByteTexelsAreClearedOnTheCpu) {
  struct Case {
    const char* what;
    GLenum type;
    std::vector<uint8_t> level, patch;
    /// The stored bytes, from the unsigned-normalized conversion.
    std::vector<uint8_t> levelTexel, patchTexel;
  };
  auto floats = [](std::initializer_list<float> values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
  };
  const Case cases[] = {
      {"bytes", GL_UNSIGNED_BYTE, {0x11, 0x22, 0x33}, {0xA0, 0xB0, 0xC0}, {0x11, 0x22, 0x33}, {0xA0, 0xB0, 0xC0}},
      {"floats, 0.5 truncated to 127", GL_FLOAT, floats({1.0f, 0.5f, 0.0f}), floats({0.0f, 2.0f, -1.0f}),
       {255, 127, 0}, {0, 255, 0}},
  };
  constexpr GLsizei kSide = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = storage(GL_TEXTURE_2D, 1, GL_RGB8, kSide, kSide, 1);
    gl("glClearTexImage", name, GLint(0), GLenum(GL_RGB), c.type, static_cast<const void*>(c.level.data()));
    // Texels [2, 5) x [1, 7).
    gl("glClearTexSubImage", name, GLint(0), GLint(2), GLint(1), GLint(0), GLsizei(3), GLsizei(6), GLsizei(1),
       GLenum(GL_RGB), c.type, static_cast<const void*>(c.patch.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> read(size_t(kSide) * kSide * 3, 0x5A);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGB), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const std::vector<uint8_t>& texel = x >= 2 && x < 5 && y >= 1 && y < 7 ? c.patchTexel : c.levelTexel;
        const auto at = read.begin() + long(y * kSide + x) * 3;
        EXPECT_EQ(std::vector<uint8_t>(at, at + 3), texel) << x << ", " << y;
      }
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

// The value reaches memory bit for bit whatever the texel's width: half
// floats, a single byte, two bytes, signed bytes and sixteen-byte texels.
TEST_F(TextureClearOnGpuDriverTest, TexelsOfEveryRawWidthKeepTheirBits) {
  struct Case {
    const char* what;
    GLenum internalFormat, format, type;
    std::vector<uint8_t> data;
    /// The stored texel, from the format's definition.
    std::vector<uint8_t> texel;
    uint32_t rawFormat;
  };
  auto bytes = [](std::initializer_list<uint16_t> halves) {
    std::vector<uint8_t> out(halves.size() * 2);
    std::memcpy(out.data(), halves.begin(), out.size());
    return out;
  };
  auto words = [](std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
  };
  const Case cases[] = {
      {"R8: one byte", GL_R8, GL_RED, GL_UNSIGNED_BYTE, {0xA5}, {0xA5}, 323},
      {"RG8: two bytes", GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {0x12, 0xFE}, {0x12, 0xFE}, 265},
      {"RGBA16F: four halves", GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, bytes({0x3C00, 0xC000, 0x7C00, 0x0001}),
       bytes({0x3C00, 0xC000, 0x7C00, 0x0001}), 131},
      {"RGBA8I: four signed bytes", GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, {0x80, 0xFF, 0x01, 0x7F},
       {0x80, 0xFF, 0x01, 0x7F}, 203},
      {"RGBA32UI: four words", GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
       words({0xDEADBEEFu, 1, 0x80000000u, 0xFFFFFFFFu}), words({0xDEADBEEFu, 1, 0x80000000u, 0xFFFFFFFFu}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = storage(GL_TEXTURE_2D, 1, c.internalFormat, 4, 4, 1);
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glClearTexImage", name, GLint(0), c.format, c.type, static_cast<const void*>(c.data.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<ClearBlitSeen> blits = clearBlitsSince(first);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].format(), c.rawFormat);
    std::vector<uint8_t> read(16 * c.texel.size());
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), c.format, c.type, static_cast<void*>(read.data()));
    for (size_t at = 0; at < read.size(); at += c.texel.size())
      EXPECT_EQ(std::vector<uint8_t>(read.begin() + long(at), read.begin() + long(at + c.texel.size())), c.texel)
          << "texel " << at / c.texel.size();
    gl("glDeleteTextures", GLsizei(1), &name);
  }
}

} // namespace
} // namespace qa::test
