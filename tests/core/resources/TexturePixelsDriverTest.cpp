// The texels texture clears (glClearTexImage, glClearTexSubImage), image
// copies (glCopyImageSubData) and framebuffer copies into textures
// (glCopyTexSubImage*) leave on the GPU,
// through the loaded driver on the simulated GPU: each layer or face of the
// written level is drawn texel for pixel into the window by a fetching or
// sampling program and read back there, so that every texel of the level
// is seen whatever its tiling.
#include "tests/platform/gpu/AuxOperationsSeen.h"
#include "tests/platform/gpu/PixelScene.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

/// Fragment bodies that show texel (x, y) of one layer or face of a level
/// at window pixel (x, y): fetched from an array, sampled at the texel's
/// centre direction from a cube map.
constexpr const char* kClearPixelsFetch2D =
    "uniform sampler2D image;\nuniform int layer;\nuniform int level;\nout vec4 result;\n"
    "void main() { result = texelFetch(image, ivec2(gl_FragCoord.xy), level); }\n";
constexpr const char* kClearPixelsFetchArray =
    "uniform sampler2DArray image;\nuniform int layer;\nuniform int level;\nout vec4 result;\n"
    "void main() { result = texelFetch(image, ivec3(ivec2(gl_FragCoord.xy), layer), level); }\n";
constexpr const char* kClearPixelsFetch3D =
    "uniform sampler3D image;\nuniform int layer;\nuniform int level;\nout vec4 result;\n"
    "void main() { result = texelFetch(image, ivec3(ivec2(gl_FragCoord.xy), layer), level); }\n";
constexpr const char* kClearPixelsSampleCube =
    "uniform samplerCube image;\nuniform int layer;\nuniform float side;\nout vec4 result;\n"
    "void main() {\n"
    "  vec2 st = 2.0 * gl_FragCoord.xy / side - 1.0;\n"
    "  float s = st.x, t = st.y;\n"
    "  vec3 d = layer == 0 ? vec3(1.0, -t, -s) : layer == 1 ? vec3(-1.0, -t, s) : layer == 2 ? vec3(s, 1.0, t)\n"
    "         : layer == 3 ? vec3(s, -1.0, -t) : layer == 4 ? vec3(s, -t, 1.0) : vec3(-s, -t, -1.0);\n"
    "  result = textureLod(image, d, 0.0);\n"
    "}\n";

/// Fetches texel (x, y) of layer \p layer of a signed-integer 2D array
/// and shows it at window pixel (x, y), each channel divided by 255.
constexpr const char* kSignedFetchArray =
    "uniform isampler2DArray image;\nuniform int layer;\nout vec4 result;\n"
    "void main() { result = vec4(texelFetch(image, ivec3(ivec2(gl_FragCoord.xy), layer), 0)) / 255.0; }\n";

class TexturePixelsTest : public PixelScene {
protected:
  /// Blits (resolves) the \p side x \p side lower left corner of
  /// \p framebuffer's colour into the window and reads the window.
  ::testing::AssertionResult blitIntoWindowAndRead(GLuint framebuffer, GLsizei side, SurfaceImage& image) {
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffer);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
    gl("glBlitFramebuffer", GLint(0), GLint(0), side, side, GLint(0), GLint(0), side, side,
       GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
    if (const GLenum error = glError(); error != GL_NO_ERROR)
      return ::testing::AssertionFailure() << "the blit into the window left error " << error;
    return readBack(image);
  }

  /// Draws texel (x, y) of layer \p layer (a face for a cube map) of level
  /// \p level of the bound \p target texture into window pixel (x, y) over
  /// \p side x \p side pixels and reads the window.
  /// With \p signedTexels the bound texture is a signed-integer 2D array.
  void readLayer(GLenum target, GLint level, GLint layer, GLsizei side, SurfaceImage& image,
                 bool signedTexels = false) {
    const char* body = signedTexels                    ? kSignedFetchArray
                       : target == GL_TEXTURE_CUBE_MAP ? kClearPixelsSampleCube
                       : target == GL_TEXTURE_2D_ARRAY ? kClearPixelsFetchArray
                       : target == GL_TEXTURE_3D       ? kClearPixelsFetch3D
                                                       : kClearPixelsFetch2D;
    const GLuint program = use(kPositionOnly, body);
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "layer"), layer);
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "level"), level);
    gl("glUniform1f", gl<GLint>("glGetUniformLocation", program, "side"), float(side));
    std::vector<float> corners;
    for (const auto& p :
         {std::pair<float, float>{0, 0}, {float(side), 0}, {0, float(side)}, {float(side), float(side)}})
      for (float f : clip(p.first, p.second))
        corners.push_back(f);
    vertices(corners);
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(readBack(image));
    gl("glDeleteProgram", program);
  }

  /// Draws every layer of the bound RGBA8I 2D array (side x side texels)
  /// and checks each texel against \p expected(x, y, layer), a negative
  /// channel showing as 0 in the unsigned-normalized window.
  template <typename Expected>
  void expectSignedLayers(GLsizei side, GLint layers, const Expected& expected) {
    for (GLint layer = 0; layer < layers; ++layer) {
      SCOPED_TRACE(layer);
      SurfaceImage image;
      ASSERT_NO_FATAL_FAILURE(readLayer(GL_TEXTURE_2D_ARRAY, 0, layer, side, image, true));
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const int8_t* texel = expected(x, y, layer);
          const gpu::Texel& t = image.window(uint32_t(x), uint32_t(y));
          for (uint32_t channel = 0; channel < 4; ++channel)
            ASSERT_NEAR(t.f(channel) * 255.0f, float(std::max<int8_t>(texel[channel], 0)), 0.5f)
                << x << ", " << y << " channel " << channel;
        }
    }
  }

  /// Reads every layer of the RGBA8I 2D array \p texture (side x side
  /// texels) through glReadPixels of a framebuffer it is attached to, and
  /// checks each texel against \p expected(x, y, layer).
  template <typename Expected>
  void expectSignedLayersRead(GLuint texture, GLsizei side, GLint layers, const Expected& expected) {
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    for (GLint layer = 0; layer < layers; ++layer) {
      SCOPED_TRACE(layer);
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0), layer);
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
      std::vector<GLint> pixels(size_t(side) * size_t(side) * 4, 0x5A5A5A5A);
      gl("glReadPixels", GLint(0), GLint(0), side, side, GLenum(GL_RGBA_INTEGER), GLenum(GL_INT),
         static_cast<void*>(pixels.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const int8_t* texel = expected(x, y, layer);
          for (int channel = 0; channel < 4; ++channel)
            ASSERT_EQ(pixels[size_t(y * side + x) * 4 + size_t(channel)], GLint(texel[channel]))
                << x << ", " << y << " channel " << channel;
        }
    }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  }

  /// A signed-integer read surface copied into an unsigned-integer
  /// texture of as many channels.
  struct SignedCopyCase {
    const char* what;
    /// GL_RENDERBUFFER, GL_TEXTURE_2D or GL_TEXTURE_3D (slice 1 of 3 read).
    GLenum sourceKind;
    GLenum sourceFormat, destinationFormat;
    GLenum readType;
    /// Bytes of one read-back channel: 1 or 4.
    uint32_t channelBytes;
  };

  /// Reads slice 1 (of a 3D source) or the image whose pixels are the
  /// background with a patch over [3, 6) x [3, 6), copies (1, 2)-(6, 6)
  /// of it to (2, 1) of the destination, whose other texels keep 7, and
  /// checks every texel: each copied channel is the source's value with a
  /// negative one written as 0, as GL's conversion into an unsigned
  /// integer format clamps it. \p draws: the internal blits expected
  /// (none given: not counted).
  void copySignedIntoUnsigned(const SignedCopyCase& c, std::optional<size_t> draws) {
    constexpr GLsizei kSide = 8;
    constexpr GLint kSrcX = 1, kSrcY = 2, kDstX = 2, kDstY = 1, kWidth = 5, kHeight = 4;
    const GLint background[4] = {-5, 100, -128, 127}, patch[4] = {90, -70, 3, -1};
    const GLint otherSlices[4] = {-9, -9, -9, -9};
    GLuint source = 0, framebuffer = 0, texture = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    if (c.sourceKind == GL_RENDERBUFFER) {
      gl("glGenRenderbuffers", GLsizei(1), &source);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), source);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), c.sourceFormat, kSide, kSide);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
         source);
    } else {
      gl("glGenTextures", GLsizei(1), &source);
      gl("glBindTexture", c.sourceKind, source);
      if (c.sourceKind == GL_TEXTURE_3D) {
        gl("glTexStorage3D", c.sourceKind, GLsizei(1), c.sourceFormat, kSide, kSide, GLsizei(3));
        for (GLint slice : {0, 2}) {
          gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), source, GLint(0),
             slice);
          gl("glClearBufferiv", GLenum(GL_COLOR), GLint(0), otherSlices);
        }
        gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), source, GLint(0),
           GLint(1));
      } else {
        gl("glTexStorage2D", c.sourceKind, GLsizei(1), c.sourceFormat, kSide, kSide);
        gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), c.sourceKind, source,
           GLint(0));
      }
    }
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearBufferiv", GLenum(GL_COLOR), GLint(0), background);
    gl("glEnable", GLenum(GL_SCISSOR_TEST));
    gl("glScissor", GLint(3), GLint(3), GLsizei(3), GLsizei(3));
    gl("glClearBufferiv", GLenum(GL_COLOR), GLint(0), patch);
    gl("glDisable", GLenum(GL_SCISSOR_TEST));

    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.destinationFormat, kSide, kSide);
    const GLuint seven[4] = {7, 7, 7, 7};
    gl("glClearTexImage", texture, GLint(0), GLenum(GL_RGBA_INTEGER), GLenum(GL_UNSIGNED_INT),
       static_cast<const void*>(seven));
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), kDstX, kDstY, kSrcX, kSrcY, kWidth, kHeight);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    if (draws) {
      EXPECT_EQ(rectangleDrawsSince(first), *draws);
    }

    std::vector<uint8_t> texels(size_t(kSide * kSide * 4) * c.channelBytes, 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA_INTEGER), c.readType,
       static_cast<void*>(texels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // The destination's channels beyond its own read back as 0 and 1.
    GLint channels = 0;
    gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_GREEN_SIZE), &channels);
    const bool oneChannel = channels == 0;
    const int64_t maximum = c.channelBytes == 1 ? 255 : int64_t(UINT32_MAX);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const bool copied = x >= kDstX && x < kDstX + kWidth && y >= kDstY && y < kDstY + kHeight;
        const int readX = x - kDstX + kSrcX, readY = y - kDstY + kSrcY;
        const bool inPatch = readX >= 3 && readX < 6 && readY >= 3 && readY < 6;
        for (int channel = 0; channel < 4; ++channel) {
          int64_t want = copied ? std::clamp<int64_t>((inPatch ? patch : background)[channel], 0, maximum) : 7;
          if (oneChannel && channel > 0)
            want = channel == 3 ? 1 : 0;
          uint32_t got = 0;
          std::memcpy(&got, texels.data() + (size_t(y * kSide + x) * 4 + size_t(channel)) * c.channelBytes,
                      c.channelBytes);
          ASSERT_EQ(int64_t(got), want) << x << ", " << y << " channel " << channel;
        }
      }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    if (c.sourceKind == GL_RENDERBUFFER)
      gl("glDeleteRenderbuffers", GLsizei(1), &source);
    else
      gl("glDeleteTextures", GLsizei(1), &source);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }

  static std::vector<SignedCopyCase> signedCopyCases() {
    return {
        {"8-bit from a renderbuffer", GL_RENDERBUFFER, GL_RGBA8I, GL_RGBA8UI, GL_UNSIGNED_BYTE, 1},
        {"8-bit from a 2D texture", GL_TEXTURE_2D, GL_RGBA8I, GL_RGBA8UI, GL_UNSIGNED_BYTE, 1},
        {"8-bit from slice 1 of a 3D texture", GL_TEXTURE_3D, GL_RGBA8I, GL_RGBA8UI, GL_UNSIGNED_BYTE, 1},
        {"32-bit red from a 2D texture", GL_TEXTURE_2D, GL_R32I, GL_R32UI, GL_UNSIGNED_INT, 4},
    };
  }
};

/// A texture of immutable RGBA8 storage, a whole-level clear of one level
/// and a sub-image clear over it.
struct ClearPixelsCase {
  const char* what;
  GLenum target;
  GLsizei levels, width, layers;
  GLint level;
  /// The sub-image: x, y, z, width, height, depth.
  GLint x, y, z;
  GLsizei w, h, d;
};

// Texels inside the sub-image's rectangle of its layers take its value;
// every other texel of the level, on every layer, keeps the whole-level
// clear's.
TEST_P(TexturePixelsTest, ASubImageClearWritesItsRectangleOfItsLayersOnly) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES has no texture clears";
  const ClearPixelsCase cases[] = {
      {"2D level 1", GL_TEXTURE_2D, 2, 16, 1, 1, 1, 2, 0, 5, 3, 1},
      {"2D array level 1, layer 1", GL_TEXTURE_2D_ARRAY, 2, 16, 3, 1, 1, 2, 1, 5, 3, 1},
      {"2D array level 0, layers 1 and 2", GL_TEXTURE_2D_ARRAY, 1, 8, 4, 0, 3, 0, 1, 2, 8, 2},
      {"3D slices 1 and 2", GL_TEXTURE_3D, 1, 8, 4, 0, 2, 1, 1, 3, 5, 2},
      {"cube faces 2 to 4", GL_TEXTURE_CUBE_MAP, 1, 8, 6, 0, 0, 4, 2, 8, 2, 3},
  };
  const uint8_t under[4] = {0x20, 0x40, 0x60, 0xFF}, over[4] = {0xF0, 0x10, 0x80, 0xFF};
  for (const ClearPixelsCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    if (c.target == GL_TEXTURE_CUBE_MAP || c.target == GL_TEXTURE_2D)
      gl("glTexStorage2D", c.target, c.levels, GLenum(GL_RGBA8), c.width, c.width);
    else
      gl("glTexStorage3D", c.target, c.levels, GLenum(GL_RGBA8), c.width, c.width, c.layers);
    gl("glClearTexImage", texture, c.level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(under));
    gl("glClearTexSubImage", texture, c.level, c.x, c.y, c.z, c.w, c.h, c.d, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(over));
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST_MIPMAP_NEAREST));
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const GLsizei side = c.width >> c.level;
    for (GLint layer = 0; layer < c.layers; ++layer) {
      SCOPED_TRACE(layer);
      SurfaceImage image;
      ASSERT_NO_FATAL_FAILURE(readLayer(c.target, c.level, layer, side, image));
      const bool layerInside = layer >= c.z && layer < c.z + c.d;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const bool inside = layerInside && x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
          const uint8_t* texel = inside ? over : under;
          const gpu::Texel& t = image.window(uint32_t(x), uint32_t(y));
          for (uint32_t channel = 0; channel < 4; ++channel)
            ASSERT_NEAR(t.f(channel) * 255.0f, float(texel[channel]), 0.5f) << x << ", " << y << " channel " << channel;
        }
    }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// A framebuffer copy into one layer or face of a level.
struct CopyPixelsCase {
  const char* what;
  GLenum target;
  GLsizei layers;
  /// The layer or face written.
  GLint layer;
  /// Read from the window instead of a framebuffer object.
  bool fromWindow;
  size_t blits;
};

// The rectangle of the read surface arrives at its offset in the one face
// it names, by one internal blit (on the CPU from an sRGB read surface);
// every other texel keeps the clear's value. The read surface holds one colour with a rectangle of another
// over it, so that the copy's source offset shows.
TEST_P(TexturePixelsTest, AFramebufferCopyDrawsItsRectangleIntoItsLayer) {
  if (gles())
    GTEST_SKIP() << "the clear that sets the destination apart is not in OpenGL ES";
  const CopyPixelsCase cases[] = {
      {"2D from a framebuffer object", GL_TEXTURE_2D, 1, 0, false, 1},
      {"2D from the sRGB window: copied on the CPU", GL_TEXTURE_2D, 1, 0, true, 0},
      {"2D array layer 2", GL_TEXTURE_2D_ARRAY, 3, 2, false, 1},
      {"cube face 3", GL_TEXTURE_CUBE_MAP, 6, 3, false, 1},
      {"3D slice 1", GL_TEXTURE_3D, 3, 1, false, 1},
  };
  constexpr GLsizei kSide = 16;
  constexpr GLint kSrcX = 3, kSrcY = 2, kDstX = 2, kDstY = 5, kWidth = 10, kHeight = 7;
  const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f}, patch[4] = {1.0f, 0.0f, 0.25f, 1.0f};
  // The patch covers read pixels [4, 12) x [4, 8).
  const uint8_t cleared[4] = {9, 8, 7, 6};
  for (const CopyPixelsCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint source = 0, readFramebuffer = 0, texture = 0;
    if (!c.fromWindow) {
      gl("glGenTextures", GLsizei(1), &source);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), source);
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), kSide, kSide);
      gl("glGenFramebuffers", GLsizei(1), &readFramebuffer);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), readFramebuffer);
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), source,
         GLint(0));
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    fill(background[0], background[1], background[2], background[3]);
    rectangle(4, 4, 12, 8, 0.0f, patch[0], patch[1], patch[2], patch[3]);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), readFramebuffer);

    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    if (c.target == GL_TEXTURE_2D_ARRAY || c.target == GL_TEXTURE_3D)
      gl("glTexStorage3D", c.target, GLsizei(1), GLenum(GL_RGBA8), kSide, kSide, c.layers);
    else
      gl("glTexStorage2D", c.target, GLsizei(1), GLenum(GL_RGBA8), kSide, kSide);
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    gl("glClearTexImage", texture, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(cleared));
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    if (c.target == GL_TEXTURE_CUBE_MAP)
      gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(c.layer)), GLint(0), kDstX, kDstY, kSrcX,
         kSrcY, kWidth, kHeight);
    else if (c.target == GL_TEXTURE_2D)
      gl("glCopyTexSubImage2D", c.target, GLint(0), kDstX, kDstY, kSrcX, kSrcY, kWidth, kHeight);
    else
      gl("glCopyTexSubImage3D", c.target, GLint(0), kDstX, kDstY, c.layer, kSrcX, kSrcY, kWidth, kHeight);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(rectangleDrawsSince(first), c.blits);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));

    for (GLint layer = 0; layer < c.layers; ++layer) {
      SCOPED_TRACE(layer);
      SurfaceImage image;
      ASSERT_NO_FATAL_FAILURE(readLayer(c.target, 0, layer, kSide, image));
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const bool copied = layer == c.layer && x >= kDstX && x < kDstX + kWidth && y >= kDstY && y < kDstY + kHeight;
          const int readX = x - kDstX + kSrcX, readY = y - kDstY + kSrcY;
          const bool inPatch = readX >= 4 && readX < 12 && readY >= 4 && readY < 8;
          const gpu::Texel& t = image.window(uint32_t(x), uint32_t(y));
          for (uint32_t channel = 0; channel < 4; ++channel) {
            const float expected =
                copied ? unorm8(inPatch ? patch[channel] : background[channel]) * 255.0f : float(cleared[channel]);
            ASSERT_NEAR(t.f(channel) * 255.0f, expected, 0.5f) << x << ", " << y << " channel " << channel;
          }
        }
    }
    gl("glDeleteTextures", GLsizei(1), &texture);
    if (source) {
      gl("glDeleteFramebuffers", GLsizei(1), &readFramebuffer);
      gl("glDeleteTextures", GLsizei(1), &source);
    }
  }
}

// A signed-integer read surface copied into an unsigned-integer texture
// by one internal blit writes each negative channel as 0 and keeps the
// others. Before, the blit converted each value as an unsigned one, so
// -5 and -128 arrived as 255.
TEST_P(TexturePixelsTest, ASignedIntegerCopyIntoAnUnsignedTextureWritesNegativesAsZero) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES 3.1 has no glGetTexImage";
  for (const SignedCopyCase& c : signedCopyCases()) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(copySignedIntoUnsigned(c, size_t(1)));
  }
}

/// An image copy between two levels of immutable RGBA8 storage.
struct ImageCopyPixelsCase {
  const char* what;
  GLenum sourceTarget;
  GLsizei sourceLevels, sourceLayers;
  GLint sourceLevel, sourceZ;
  GLenum destinationTarget;
  GLsizei destinationLayers;
  GLint destinationZ;
};

// glCopyImageSubData moves the source region's texels, a patch of a second
// clear among them, to the destination offset of the one layer, face or
// slice it names, by one internal blit; every other texel keeps the
// destination's clear.
TEST_P(TexturePixelsTest, AnImageCopyMovesItsRegionIntoItsLayer) {
  if (gles())
    GTEST_SKIP() << "the clears that set the images apart are not in OpenGL ES";
  const ImageCopyPixelsCase cases[] = {
      {"2D level 1 into 2D level 0", GL_TEXTURE_2D, 2, 1, 1, 0, GL_TEXTURE_2D, 1, 0},
      {"2D array layer 2 into cube face 4", GL_TEXTURE_2D_ARRAY, 1, 3, 0, 2, GL_TEXTURE_CUBE_MAP, 6, 4},
      {"3D slice 1 into 2D array layer 1", GL_TEXTURE_3D, 1, 2, 0, 1, GL_TEXTURE_2D_ARRAY, 2, 1},
      {"3D level 1 slice 1 into 2D", GL_TEXTURE_3D, 2, 4, 1, 1, GL_TEXTURE_2D, 1, 0},
      {"2D array level 1 layer 2 into 2D", GL_TEXTURE_2D_ARRAY, 2, 3, 1, 2, GL_TEXTURE_2D, 1, 0},
      {"cube face 5 into 2D array layer 1", GL_TEXTURE_CUBE_MAP, 1, 6, 0, 5, GL_TEXTURE_2D_ARRAY, 2, 1},
  };
  constexpr GLsizei kSide = 8;
  constexpr GLint kSrcX = 1, kSrcY = 0, kDstX = 3, kDstY = 2, kWidth = 4, kHeight = 5;
  // The patch covers source texels [2, 4) x [1, 3) of the copied layer.
  const uint8_t background[4] = {10, 20, 30, 255}, patch[4] = {250, 5, 128, 64}, cleared[4] = {1, 2, 3, 4};
  auto storageOf = [](GLenum target, GLsizei levels, GLsizei side, GLsizei layers) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", target, name);
    if (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_3D)
      gl("glTexStorage3D", target, levels, GLenum(GL_RGBA8), side, side, layers);
    else
      gl("glTexStorage2D", target, levels, GLenum(GL_RGBA8), side, side);
    gl("glTexParameteri", target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST_MIPMAP_NEAREST));
    gl("glTexParameteri", target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    return name;
  };
  for (const ImageCopyPixelsCase& c : cases) {
    SCOPED_TRACE(c.what);
    const GLsizei sourceSide = kSide << c.sourceLevel;
    const GLuint source = storageOf(c.sourceTarget, c.sourceLevels, sourceSide, c.sourceLayers);
    gl("glClearTexImage", source, c.sourceLevel, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(background));
    gl("glClearTexSubImage", source, c.sourceLevel, GLint(2), GLint(1), c.sourceZ, GLsizei(2), GLsizei(2), GLsizei(1),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(patch));
    const GLuint destination = storageOf(c.destinationTarget, 1, kSide, c.destinationLayers);
    gl("glClearTexImage", destination, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(cleared));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFlush");
    const size_t first = kernel().submittedBatches().size();
    gl("glCopyImageSubData", source, c.sourceTarget, c.sourceLevel, kSrcX, kSrcY, c.sourceZ, destination,
       c.destinationTarget, GLint(0), kDstX, kDstY, c.destinationZ, kWidth, kHeight, GLsizei(1));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(rectangleDrawsSince(first), 1u);
    gl("glBindTexture", c.destinationTarget, destination);
    for (GLint layer = 0; layer < c.destinationLayers; ++layer) {
      SCOPED_TRACE(layer);
      SurfaceImage image;
      ASSERT_NO_FATAL_FAILURE(readLayer(c.destinationTarget, 0, layer, kSide, image));
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const bool copied =
              layer == c.destinationZ && x >= kDstX && x < kDstX + kWidth && y >= kDstY && y < kDstY + kHeight;
          const int fromX = x - kDstX + kSrcX, fromY = y - kDstY + kSrcY;
          const bool inPatch = fromX >= 2 && fromX < 4 && fromY >= 1 && fromY < 3;
          const uint8_t* texel = !copied ? cleared : inPatch ? patch : background;
          const gpu::Texel& t = image.window(uint32_t(x), uint32_t(y));
          for (uint32_t channel = 0; channel < 4; ++channel)
            ASSERT_NEAR(t.f(channel) * 255.0f, float(texel[channel]), 0.5f) << x << ", " << y << " channel " << channel;
        }
    }
    const GLuint names[2] = {source, destination};
    gl("glDeleteTextures", GLsizei(2), names);
  }
}

// glCopyImageSubData between a renderbuffer and a 2D texture, both ways,
// moves the region by one raw blit: a renderbuffer drawn with a patch over
// a background into a cleared texture, then a region of that texture back
// into a second renderbuffer, read through a framebuffer blit.
TEST_P(TexturePixelsTest, ImageCopiesWithRenderbuffersMoveTheirRegion) {
  if (gles())
    GTEST_SKIP() << "the clear that sets the texture apart is not in OpenGL ES";
  constexpr GLsizei kSide = 16;
  GLuint renderbuffers[2] = {}, framebuffers[2] = {}, texture = 0;
  gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
  gl("glGenFramebuffers", GLsizei(2), framebuffers);
  for (int i = 0; i < 2; ++i) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), kSide, kSide);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[i]);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffers[i]);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    fill(0.0f, 0.0f, 0.0f, 0.0f);
  }
  const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f}, patch[4] = {1.0f, 0.0f, 0.25f, 1.0f};
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[0]);
  fill(background[0], background[1], background[2], background[3]);
  // The patch covers renderbuffer pixels [4, 8) x [2, 6).
  rectangle(4, 2, 8, 6, 0.0f, patch[0], patch[1], patch[2], patch[3]);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));

  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), kSide, kSide);
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  const uint8_t cleared[4] = {9, 8, 7, 6};
  gl("glClearTexImage", texture, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<const void*>(cleared));
  gl("glFlush");
  size_t first = kernel().submittedBatches().size();
  // Renderbuffer [2, 10) x [1, 7) to texture (5, 6).
  gl("glCopyImageSubData", renderbuffers[0], GLenum(GL_RENDERBUFFER), GLint(0), GLint(2), GLint(1), GLint(0), texture,
     GLenum(GL_TEXTURE_2D), GLint(0), GLint(5), GLint(6), GLint(0), GLsizei(8), GLsizei(6), GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(rectangleDrawsSince(first), 1u);
  // What texel (x, y) of the texture holds, as 8-bit values.
  auto textureTexel = [&](int x, int y, uint32_t channel) {
    const bool copied = x >= 5 && x < 13 && y >= 6 && y < 12;
    const int fromX = x - 5 + 2, fromY = y - 6 + 1;
    const bool inPatch = fromX >= 4 && fromX < 8 && fromY >= 2 && fromY < 6;
    return copied ? unorm8(inPatch ? patch[channel] : background[channel]) * 255.0f : float(cleared[channel]);
  };
  SurfaceImage image;
  ASSERT_NO_FATAL_FAILURE(readLayer(GL_TEXTURE_2D, 0, 0, kSide, image));
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (uint32_t channel = 0; channel < 4; ++channel)
        ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(channel) * 255.0f, textureTexel(x, y, channel), 0.5f)
            << "texture " << x << ", " << y << " channel " << channel;

  gl("glFlush");
  first = kernel().submittedBatches().size();
  // Texture [4, 12) x [5, 9) to the second renderbuffer at (1, 3).
  gl("glCopyImageSubData", texture, GLenum(GL_TEXTURE_2D), GLint(0), GLint(4), GLint(5), GLint(0), renderbuffers[1],
     GLenum(GL_RENDERBUFFER), GLint(0), GLint(1), GLint(3), GLint(0), GLsizei(8), GLsizei(4), GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(rectangleDrawsSince(first), 1u);
  ASSERT_TRUE(blitIntoWindowAndRead(framebuffers[1], kSide, image));
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const bool copied = x >= 1 && x < 9 && y >= 3 && y < 7;
      for (uint32_t channel = 0; channel < 4; ++channel)
        ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(channel) * 255.0f,
                    copied ? textureTexel(x - 1 + 4, y - 3 + 5, channel) : 0.0f, 0.5f)
            << "renderbuffer " << x << ", " << y << " channel " << channel;
    }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(2), framebuffers);
  gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
  gl("glDeleteTextures", GLsizei(1), &texture);
}

/// Shows sample \p which of texel (x, y) of the bound 2D multisample
/// texture at window pixel (x, y).
constexpr const char* kFetchMultisampleTexel =
    "uniform sampler2DMS image;\nuniform int which;\nout vec4 result;\n"
    "void main() { result = texelFetch(image, ivec2(gl_FragCoord.xy), which); }\n";

// glCopyImageSubData between 4-sample RGBA8 images moves every sample of
// each pixel: from a renderbuffer into a texture (each sample fetched
// from the texture), from that texture into a renderbuffer and from one
// renderbuffer into another (each resolved into the window, the average of
// the samples GL says the pixel holds). The source's samples differ: a
// draw under the sample mask 0b0101 writes samples 0 and 2 of its left
// half over a fill. Before, the CPU copy moved the first sample of each
// pixel only whenever a side was a renderbuffer.
TEST_P(TexturePixelsTest, MultisampleImageCopiesWithRenderbuffersMoveEverySample) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES 3.1 has no glCopyImageSubData";
  constexpr GLsizei kSide = 8, kSamples = 4;
  // 8-bit red values: the source's first fill, its masked draw, and what
  // each destination held before the copy.
  constexpr int kFilled = 64, kDrawn = 192, kTextureBefore = 9, kRenderbufferBefore = 250;
  constexpr GLbitfield kDrawnSamples = 0x5;
  GLuint renderbuffers[3] = {}, framebuffers[3] = {}, texture = 0;
  gl("glGenRenderbuffers", GLsizei(3), renderbuffers);
  gl("glGenFramebuffers", GLsizei(3), framebuffers);
  for (int i = 0; i < 3; ++i) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), kSamples, GLenum(GL_RGBA8), kSide, kSide);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[i]);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffers[i]);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glViewport", GLint(0), GLint(0), kSide, kSide);
    fill(float(i == 0 ? kFilled : kRenderbufferBefore) / 255.0f, 0.0f, 0.0f, 1.0f);
  }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[0]);
  gl("glViewport", GLint(0), GLint(0), kSide, kSide);
  gl("glEnable", GLenum(GL_SAMPLE_MASK));
  gl("glSampleMaski", GLuint(0), kDrawnSamples);
  rectangle(0, 0, Size / 2, Size, 0.0f, float(kDrawn) / 255.0f, 0.0f, 0.0f, 1.0f);
  gl("glDisable", GLenum(GL_SAMPLE_MASK));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Sample s of source pixel (x, y).
  auto sourceSample = [&](int x, int y, int sample) {
    const bool drawn = x >= 0 && x < kSide / 2 && y >= 0 && y < kSide && (kDrawnSamples >> sample & 1u);
    return drawn ? kDrawn : kFilled;
  };

  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture);
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), kSamples, GLenum(GL_RGBA8), kSide, kSide,
     GLboolean(GL_TRUE));
  const uint8_t before[4] = {uint8_t(kTextureBefore), 0, 0, 255};
  gl("glClearTexImage", texture, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(before));
  // Renderbuffer [2, 7) x [1, 5) into the texture at (1, 3).
  gl("glCopyImageSubData", renderbuffers[0], GLenum(GL_RENDERBUFFER), GLint(0), GLint(2), GLint(1), GLint(0), texture,
     GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLint(0), GLint(1), GLint(3), GLint(0), GLsizei(5), GLsizei(4), GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  auto textureSample = [&](int x, int y, int sample) {
    const bool copied = x >= 1 && x < 6 && y >= 3 && y < 7;
    return copied ? sourceSample(x - 1 + 2, y - 3 + 1, sample) : kTextureBefore;
  };
  const GLuint program = use(kPositionOnly, kFetchMultisampleTexel);
  gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
  // Draws sample \p sample of the bound texture into the window's
  // kSide x kSide corner; each pixel's red, in bytes, is want(x, y).
  auto expectSampleReads = [&](GLint sample, const std::function<int(int, int)>& want) {
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "which"), sample);
    clipVertices({{0.0f, 0.0f}, {float(kSide), 0.0f}, {0.0f, float(kSide)}, {float(kSide), float(kSide)}});
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage image;
    ASSERT_TRUE(readBack(image));
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(0) * 255.0f, float(want(x, y)), 0.5f) << x << ", " << y;
  };
  for (GLint sample = 0; sample < kSamples; ++sample) {
    SCOPED_TRACE(testing::Message() << "texture sample " << sample);
    ASSERT_NO_FATAL_FAILURE(expectSampleReads(sample, [&](int x, int y) { return textureSample(x, y, sample); }));
  }

  // The texture's [0, 6) x [2, 7) into a second texture at (2, 1), by the
  // GPU's copy of every sample.
  GLuint copy = 0;
  gl("glGenTextures", GLsizei(1), &copy);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), copy);
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), kSamples, GLenum(GL_RGBA8), kSide, kSide,
     GLboolean(GL_TRUE));
  gl("glClearTexImage", copy, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(before));
  gl("glFlush");
  const size_t beforeCopy = kernel().submittedBatches().size();
  gl("glCopyImageSubData", texture, GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLint(0), GLint(0), GLint(2), GLint(0), copy,
     GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLint(0), GLint(2), GLint(1), GLint(0), GLsizei(6), GLsizei(5), GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(rectangleDrawsSince(beforeCopy), 1u);
  for (GLint sample = 0; sample < kSamples; ++sample) {
    SCOPED_TRACE(testing::Message() << "texture copy sample " << sample);
    ASSERT_NO_FATAL_FAILURE(expectSampleReads(sample, [&](int x, int y) {
      const bool copied = x >= 2 && y >= 1 && y < 6;
      return copied ? textureSample(x - 2, y - 1 + 2, sample) : kTextureBefore;
    }));
  }
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture);
  gl("glDeleteTextures", GLsizei(1), &copy);
  gl("glDeleteProgram", program);

  // The texture whole into the second renderbuffer; the source
  // renderbuffer's [0, 6) x [2, 8) into the third at (2, 0).
  gl("glCopyImageSubData", texture, GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLint(0), GLint(0), GLint(0), GLint(0),
     renderbuffers[1], GLenum(GL_RENDERBUFFER), GLint(0), GLint(0), GLint(0), GLint(0), kSide, kSide, GLsizei(1));
  gl("glCopyImageSubData", renderbuffers[0], GLenum(GL_RENDERBUFFER), GLint(0), GLint(0), GLint(2), GLint(0),
     renderbuffers[2], GLenum(GL_RENDERBUFFER), GLint(0), GLint(2), GLint(0), GLint(0), GLsizei(6), GLsizei(6),
     GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct ResolvedCopy {
    const char* what;
    int index;
    std::function<int(int, int, int)> sampleOf;
  };
  const ResolvedCopy resolved[] = {
      {"texture into renderbuffer", 1, textureSample},
      {"renderbuffer into renderbuffer", 2,
       [&](int x, int y, int sample) {
         const bool copied = x >= 2 && y < 6;
         return copied ? sourceSample(x - 2, y + 2, sample) : kRenderbufferBefore;
       }},
  };
  for (const ResolvedCopy& r : resolved) {
    SCOPED_TRACE(r.what);
    SurfaceImage image;
    ASSERT_TRUE(blitIntoWindowAndRead(framebuffers[r.index], kSide, image));
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        float sum = 0.0f;
        for (int sample = 0; sample < kSamples; ++sample)
          sum += float(r.sampleOf(x, y, sample));
        ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(0) * 255.0f, sum / float(kSamples), 1.0f)
            << x << ", " << y;
      }
  }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(3), framebuffers);
  gl("glDeleteRenderbuffers", GLsizei(3), renderbuffers);
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// glCopyImageSubData between RGBA8 renderbuffers whose last write was a
// glClear: the clear counts as the renderbuffer's contents for the copy.
// Copied into, the copied texels stay and the rest keeps the clear colour;
// copied out of, the destination takes the clear colour. Each renderbuffer
// is then resolved (blitted) into the window. Before, a copy into a cleared
// multisample renderbuffer was lost under the clear, and its untouched
// samples read 0.
TEST_P(TexturePixelsTest, ImageCopiesWithClearedRenderbuffersTakeTheClearAsTheirContents) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES 3.1 has no glCopyImageSubData";
  constexpr GLsizei kSide = 8;
  // 8-bit red and green of each renderbuffer's first write.
  struct Write {
    bool cleared;
    int red, green;
  };
  struct Case {
    const char* what;
    GLsizei samples;
    Write source, destination;
  };
  const Case cases[] = {
      {"into a cleared multisample renderbuffer", 4, {false, 200, 30}, {true, 64, 128}},
      {"out of a cleared multisample renderbuffer", 4, {true, 64, 128}, {false, 200, 30}},
      {"between cleared multisample renderbuffers", 4, {true, 32, 224}, {true, 160, 96}},
      {"between cleared single-sampled renderbuffers", 0, {true, 32, 224}, {true, 160, 96}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint renderbuffers[2] = {}, framebuffers[2] = {};
    gl("glGenRenderbuffers", GLsizei(2), renderbuffers);
    gl("glGenFramebuffers", GLsizei(2), framebuffers);
    const Write* writes[2] = {&c.source, &c.destination};
    for (int i = 0; i < 2; ++i) {
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffers[i]);
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), c.samples, GLenum(GL_RGBA8), kSide, kSide);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffers[i]);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
         renderbuffers[i]);
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
      gl("glViewport", GLint(0), GLint(0), kSide, kSide);
      const float red = float(writes[i]->red) / 255.0f, green = float(writes[i]->green) / 255.0f;
      if (writes[i]->cleared) {
        gl("glClearColor", red, green, 0.0f, 1.0f);
        gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
      } else {
        fill(red, green, 0.0f, 1.0f);
      }
    }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
    // Source [1, 6) x [2, 7) into the destination at (3, 0).
    gl("glCopyImageSubData", renderbuffers[0], GLenum(GL_RENDERBUFFER), GLint(0), GLint(1), GLint(2), GLint(0),
       renderbuffers[1], GLenum(GL_RENDERBUFFER), GLint(0), GLint(3), GLint(0), GLint(0), GLsizei(5), GLsizei(5),
       GLsizei(1));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    auto expected = [&](int index, int x, int y) {
      const bool copied = index == 1 && x >= 3 && y < 5;
      return copied ? &c.source : writes[index];
    };
    for (int index = 0; index < 2; ++index) {
      SCOPED_TRACE(index == 0 ? "source" : "destination");
      SurfaceImage image;
      ASSERT_TRUE(blitIntoWindowAndRead(framebuffers[index], kSide, image));
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const Write* w = expected(index, x, y);
          ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(0) * 255.0f, float(w->red), 1.0f) << x << ", " << y;
          ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(1) * 255.0f, float(w->green), 1.0f) << x << ", " << y;
        }
    }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(2), framebuffers);
    gl("glDeleteRenderbuffers", GLsizei(2), renderbuffers);
  }
}

// Signed-integer texture clears and image copies are drawn by the GPU and
// leave their texels where a texelFetch draw and glReadPixels find them,
// rows past the first and layers past the first included, negative values
// keeping their bits.
TEST_P(TexturePixelsTest, SignedIntegerClearsAndCopiesReachEveryRowOfTheirLayers) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES 3.1 has no texture clears";
  constexpr GLsizei kSide = 16;
  constexpr GLint kLayers = 3;
  const int8_t under[4] = {10, 20, 30, 40}, over[4] = {100, -5, 127, -128}, cleared[4] = {1, 2, 3, 4};
  GLuint textures[2] = {};
  gl("glGenTextures", GLsizei(2), textures);
  for (GLuint texture : textures) {
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), texture);
    gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8I), kSide, kSide, kLayers);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  }
  // The sub-image: texels [3, 12) x [2, 13) of layers 1 and 2.
  gl("glFlush");
  size_t first = kernel().submittedBatches().size();
  gl("glClearTexImage", textures[0], GLint(0), GLenum(GL_RGBA_INTEGER), GLenum(GL_BYTE),
     static_cast<const void*>(under));
  gl("glClearTexSubImage", textures[0], GLint(0), GLint(3), GLint(2), GLint(1), GLsizei(9), GLsizei(11), GLsizei(2),
     GLenum(GL_RGBA_INTEGER), GLenum(GL_BYTE), static_cast<const void*>(over));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(rectangleDrawsSince(first), size_t(kLayers + 2)) << "one blit per layer of each clear";
  auto sourceTexel = [&](int x, int y, GLint layer) {
    return layer >= 1 && x >= 3 && x < 12 && y >= 2 && y < 13 ? over : under;
  };
  ASSERT_NO_FATAL_FAILURE(expectSignedLayersRead(textures[0], kSide, kLayers, sourceTexel));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), textures[0]);
  ASSERT_NO_FATAL_FAILURE(expectSignedLayers(kSide, kLayers, sourceTexel));

  // Source texels [1, 11) x [0, 14) of layer 2 to (5, 1) of layer 1.
  gl("glClearTexImage", textures[1], GLint(0), GLenum(GL_RGBA_INTEGER), GLenum(GL_BYTE),
     static_cast<const void*>(cleared));
  gl("glFlush");
  first = kernel().submittedBatches().size();
  gl("glCopyImageSubData", textures[0], GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(1), GLint(0), GLint(2),
     textures[1], GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(5), GLint(1), GLint(1), GLsizei(10), GLsizei(14),
     GLsizei(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(rectangleDrawsSince(first), 1u) << "the copy is one blit";
  auto copiedTexel = [&](int x, int y, GLint layer) {
    const bool copied = layer == 1 && x >= 5 && x < 15 && y >= 1 && y < 15;
    return copied ? sourceTexel(x - 5 + 1, y - 1, 2) : cleared;
  };
  ASSERT_NO_FATAL_FAILURE(expectSignedLayersRead(textures[1], kSide, kLayers, copiedTexel));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), textures[1]);
  ASSERT_NO_FATAL_FAILURE(expectSignedLayers(kSide, kLayers, copiedTexel));
  gl("glDeleteTextures", GLsizei(2), textures);
}

// glReadPixels of a signed-integer texture attached to a framebuffer
// object reads each row where the GPU drew it: a clear of the attachment
// with a rectangle drawn over it, read back whole. The layer of an array
// starts inside a tile row (12 rows a layer).
TEST_P(TexturePixelsTest, ReadPixelsOfASignedIntegerAttachmentReadsTheRowsTheGpuDrew) {
  struct AttachedLayer {
    const char* what;
    GLenum target;
    GLint layer;
  };
  const AttachedLayer cases[] = {{"2D", GL_TEXTURE_2D, 0}, {"2D array layer 1", GL_TEXTURE_2D_ARRAY, 1}};
  constexpr GLsizei kWidth = 16, kHeight = 12;
  const GLint background[4] = {-7, 11, 64, -128}, patch[4] = {5, -90, 127, 3};
  for (const AttachedLayer& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    if (c.target == GL_TEXTURE_2D) {
      gl("glTexStorage2D", c.target, GLsizei(1), GLenum(GL_RGBA8I), kWidth, kHeight);
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), c.target, texture, GLint(0));
    } else {
      gl("glTexStorage3D", c.target, GLsizei(1), GLenum(GL_RGBA8I), kWidth, kHeight, GLsizei(3));
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0), c.layer);
    }
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearBufferiv", GLenum(GL_COLOR), GLint(0), background);
    use(kPositionOnly, "out ivec4 result;\nvoid main() { result = ivec4(5, -90, 127, 3); }\n");
    // Pixels [3, 11) x [2, 10) of the attachment.
    std::vector<float> corners;
    for (const auto& p : {std::pair<float, float>{3, 2}, {11, 2}, {3, 10}, {11, 10}})
      for (float f : clip(p.first, p.second))
        corners.push_back(f);
    vertices(corners);
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<GLint> pixels(size_t(kWidth) * kHeight * 4, 0x5A5A5A5A);
    gl("glReadPixels", GLint(0), GLint(0), kWidth, kHeight, GLenum(GL_RGBA_INTEGER), GLenum(GL_INT),
       static_cast<void*>(pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const GLint* expected = x >= 3 && x < 11 && y >= 2 && y < 10 ? patch : background;
        for (int channel = 0; channel < 4; ++channel)
          ASSERT_EQ(pixels[size_t(y * kWidth + x) * 4 + size_t(channel)], expected[channel])
              << x << ", " << y << " channel " << channel;
      }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// A level of an RGBA8 2D texture whose levels run from 0 to it, attached
/// to a framebuffer object; \p uploaded levels are defined by glTexImage2D
/// with texels of their own, the others by glTexStorage2D and a clear.
struct AttachedLevelCase {
  GLsizei width, height;
  GLint level;
  bool uploaded;
};

/// The texel glTexImage2D gives level \p level at (x, y): every byte apart.
uint8_t uploadedLevelByte(int x, int y, GLint level, int channel) {
  return channel == 3 ? uint8_t(0xFF) : uint8_t(x * 7 + y * 13 + level * 61 + channel * 85);
}

// A framebuffer of a texture larger than the window, drawn through a
// viewport of the texture's size and through one inside it: the drawn
// rectangle lands where the viewport puts it (pixel centres inside the
// rectangle's edges, computed here; no edge falls on a centre), read back
// with glReadPixels.
TEST_P(TexturePixelsTest, ARectangleDrawnIntoALargerTextureLandsWhereTheViewportPutsIt) {
  struct Case {
    GLint vx, vy;
    GLsizei vw, vh;
  };
  const Case cases[] = {{0, 0, 128, 96}, {16, 8, 96, 72}};
  constexpr GLsizei kW = 128, kH = 96;
  const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f}, drawn[4] = {1.0f, 0.0f, 0.25f, 1.0f};
  // The helper maps [0, 64] onto the viewport.
  constexpr float kX0 = 40, kX1 = 60, kY0 = 10, kY1 = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "viewport " << c.vx << ", " << c.vy << ", " << c.vw << " x " << c.vh);
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), kW, kH);
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearColor", background[0], background[1], background[2], background[3]);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glViewport", c.vx, c.vy, c.vw, c.vh);
    rectangle(kX0, kY0, kX1, kY1, 0.0f, drawn[0], drawn[1], drawn[2], drawn[3]);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const float x0 = float(c.vx) + float(c.vw) * kX0 / 64, x1 = float(c.vx) + float(c.vw) * kX1 / 64;
    const float y0 = float(c.vy) + float(c.vh) * kY0 / 64, y1 = float(c.vy) + float(c.vh) * kY1 / 64;
    std::vector<uint8_t> pixels(size_t(kW) * size_t(kH) * 4, 0x5A);
    gl("glReadPixels", GLint(0), GLint(0), kW, kH, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        const bool inside = cx > x0 && cx < x1 && cy > y0 && cy < y1;
        for (int channel = 0; channel < 4; ++channel)
          ASSERT_NEAR(float(pixels[(size_t(y) * size_t(kW) + size_t(x)) * 4 + size_t(channel)]),
                      unorm8(inside ? drawn[channel] : background[channel]) * 255.0f, 0.5f)
              << x << ", " << y << " channel " << channel;
      }
    gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// A depth buffer that draws wrote (under the depth test) is detached, and
// then deleted or not: the colour the draws left reads back with no error,
// though the last draw's validation counted the depth buffer as written.
TEST_P(TexturePixelsTest, AReadAfterADrawnDepthBufferIsDetachedSeesTheDraws) {
  struct Case {
    const char* what;
    GLenum depthFormat;
    bool deleted;
  };
  const Case cases[] = {{"depth, kept", GL_DEPTH_COMPONENT24, false},
                        {"depth, deleted", GL_DEPTH_COMPONENT24, true},
                        {"depth-stencil, kept", GL_DEPTH24_STENCIL8, false},
                        {"depth-stencil, deleted", GL_DEPTH24_STENCIL8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint framebuffer = 0, colour = 0, depth = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    gl("glGenRenderbuffers", GLsizei(1), &depth);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), depth);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), c.depthFormat, GLsizei(Size), GLsizei(Size));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
       depth);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    // Red behind, green in front over their overlap [20, 40) x [20, 40).
    rectangle(4, 4, 40, 40, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f);
    rectangle(20, 20, 60, 60, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
       GLuint(0));
    if (c.deleted)
      gl("glDeleteRenderbuffers", GLsizei(1), &depth);
    std::vector<uint8_t> pixels(size_t(Size) * size_t(Size) * 4);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(pixels.data()));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const auto pixel = [&](int x, int y) {
      const uint8_t* p = &pixels[(size_t(y) * size_t(Size) + size_t(x)) * 4];
      return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 0, 0})) << "red alone";
    EXPECT_EQ(pixel(30, 30), (std::vector<int>{0, 255, 0})) << "green in front";
    EXPECT_EQ(pixel(2, 2), (std::vector<int>{0, 0, 0})) << "cleared";
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(1), &colour);
    if (!c.deleted)
      gl("glDeleteRenderbuffers", GLsizei(1), &depth);
  }
}

// A rectangle drawn into an attached level, over a clear or over the texels
// the level was defined with, is read back where the GPU drew it: by
// glReadPixels of the framebuffer, by glGetTexImage of the level and by
// fetching the level in a draw to the window. Levels above 0 lie at an
// offset of their own within the storage; a clear of one must not take the
// wider texel view a level 0 may take, which places the levels elsewhere.
TEST_P(TexturePixelsTest, AnAttachedLevelReadsBackTheTexelsTheGpuDrew) {
  const AttachedLevelCase cases[] = {
      {8, 8, 0, false},    {8, 8, 1, false},    {16, 16, 0, false},   {16, 16, 1, false}, {64, 64, 0, false},
      {64, 64, 1, false},  {64, 64, 2, false},  {64, 64, 3, false},   {100, 60, 0, false}, {100, 60, 1, false},
      {100, 60, 2, false}, {8, 8, 0, true},     {8, 8, 1, true},      {16, 16, 1, true},  {64, 64, 1, true},
      {64, 64, 3, true},   {100, 60, 1, true},  {100, 60, 2, true},
  };
  const float background[4] = {0.2f, 0.4f, 0.6f, 1.0f}, drawn[4] = {1.0f, 0.0f, 0.25f, 1.0f};
  for (const AttachedLevelCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " level " << c.level
                                      << (c.uploaded ? " uploaded" : " cleared"));
    const GLsizei w = std::max(c.width >> c.level, 1), h = std::max(c.height >> c.level, 1);
    // The rectangle: [x0, x1) x [y0, y1) of the level, inside the 64 x 64
    // viewport the draw maps pixels through.
    const int x0 = w / 8, x1 = std::min(w / 2 + 1, Size), y0 = h / 4, y1 = std::min(h * 3 / 4 + 1, Size);
    auto expected = [&](int x, int y, int channel) {
      if (x >= x0 && x < x1 && y >= y0 && y < y1)
        return unorm8(drawn[channel]) * 255.0f;
      return c.uploaded ? float(uploadedLevelByte(x, y, c.level, channel)) : unorm8(background[channel]) * 255.0f;
    };
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    if (c.uploaded) {
      for (GLint level = 0; level <= c.level; ++level) {
        const int lw = std::max(c.width >> level, 1), lh = std::max(c.height >> level, 1);
        std::vector<uint8_t> texels(size_t(lw) * size_t(lh) * 4);
        for (int y = 0; y < lh; ++y)
          for (int x = 0; x < lw; ++x)
            for (int channel = 0; channel < 4; ++channel)
              texels[(size_t(y) * size_t(lw) + size_t(x)) * 4 + size_t(channel)] =
                  uploadedLevelByte(x, y, level, channel);
        gl("glTexImage2D", GLenum(GL_TEXTURE_2D), level, GLint(GL_RGBA8), GLsizei(lw), GLsizei(lh), GLint(0),
           GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
      }
    } else {
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(c.level + 1), GLenum(GL_RGBA8), c.width, c.height);
    }
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LEVEL), c.level);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST_MIPMAP_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       c.level);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    if (!c.uploaded) {
      gl("glClearColor", background[0], background[1], background[2], background[3]);
      gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    }
    rectangle(float(x0), float(y0), float(x1), float(y1), 0.0f, drawn[0], drawn[1], drawn[2], drawn[3]);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    auto expectTexels = [&](const std::vector<uint8_t>& texels, const char* how) {
      SCOPED_TRACE(how);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int channel = 0; channel < 4; ++channel)
            ASSERT_NEAR(float(texels[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(channel)]),
                        expected(x, y, channel), 0.5f)
                << x << ", " << y << " channel " << channel;
    };
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, 0x5A);
    gl("glReadPixels", GLint(0), GLint(0), w, h, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_NO_FATAL_FAILURE(expectTexels(pixels, "glReadPixels"));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    if (!gles()) {
      std::fill(pixels.begin(), pixels.end(), uint8_t(0x5A));
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), c.level, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void*>(pixels.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      ASSERT_NO_FATAL_FAILURE(expectTexels(pixels, "glGetTexImage"));
    }
    const GLsizei side = std::min(std::max(w, h), GLsizei(Size));
    SurfaceImage image;
    ASSERT_NO_FATAL_FAILURE(readLayer(GL_TEXTURE_2D, c.level, 0, side, image));
    for (int y = 0; y < std::min(h, Size); ++y)
      for (int x = 0; x < std::min(w, Size); ++x) {
        const gpu::Texel& t = image.window(uint32_t(x), uint32_t(y));
        for (uint32_t channel = 0; channel < 4; ++channel)
          ASSERT_NEAR(t.f(channel) * 255.0f, expected(x, y, int(channel)), 0.5f)
              << "fetched " << x << ", " << y << " channel " << channel;
      }
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// Each level of a depth texture, cleared through the depth buffer while it
// is attached, reads back its own clear value: by glGetTexImage and by
// fetching the level in a draw. The depth buffer places the levels at the
// depth alignment (8 x 4 texels for 16-bit depth, 4 x 4 for the others),
// so the texture's layout must put them there as well; a 24 x 24 chain has
// levels of 12 and 6 texels across, which a 16-texel step places
// elsewhere from level 2 on.
TEST_P(TexturePixelsTest, EachDepthLevelHoldsTheValueClearedIntoIt) {
  struct Case {
    const char* what;
    GLenum internalFormat, attachment;
    double tolerance;
  };
  const Case cases[] = {
      {"GL_DEPTH_COMPONENT16", GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT, 1.0 / 65535.0},
      {"GL_DEPTH_COMPONENT24", GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, 1.0 / 16777215.0},
      {"GL_DEPTH_COMPONENT32F", GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT, 1e-7},
      {"GL_DEPTH24_STENCIL8", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT, 1.0 / 16777215.0},
  };
  constexpr GLsizei kSide = 24;
  constexpr GLint kLevels = 5;
  // Values a binary fraction holds exactly, one per level.
  const auto levelDepth = [](GLint level) { return 0.125 + 0.1875 * double(level); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(kLevels), c.internalFormat, kSide, kSide);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST_MIPMAP_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    for (GLint level = 0; level < kLevels; ++level) {
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), c.attachment, GLenum(GL_TEXTURE_2D), texture, level);
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
      gl("glClearDepthf", float(levelDepth(level)));
      gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
    }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (GLint level = 0; level < kLevels; ++level) {
      SCOPED_TRACE("level " + std::to_string(level));
      const GLsizei side = std::max(kSide >> level, 1);
      if (!gles()) {
        std::vector<float> depths(size_t(side) * size_t(side), -1.0f);
        gl("glGetTexImage", GLenum(GL_TEXTURE_2D), level, GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
           static_cast<void*>(depths.data()));
        ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
        for (size_t i = 0; i < depths.size(); ++i)
          ASSERT_NEAR(double(depths[i]), levelDepth(level), c.tolerance) << "texel " << i;
      }
      SurfaceImage image;
      ASSERT_NO_FATAL_FAILURE(readLayer(GL_TEXTURE_2D, level, 0, side, image));
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(0) * 255.0f, float(levelDepth(level) * 255.0), 0.5f)
              << "fetched " << x << ", " << y;
    }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// A framebuffer attachment of one layer, face or slice of a level.
struct LayerAttachmentCase {
  const char* what;
  GLenum target;
  GLsizei layers;
  GLint layer;
};

// A draw into a framebuffer whose attachment is a layer, face or slice
// above the first lands in that one: the rectangle drawn there, every
// other texel of every layer keeping the clear's value.
TEST_P(TexturePixelsTest, ADrawIntoAnAttachedLayerWritesThatLayerOnly) {
  if (gles())
    GTEST_SKIP() << "the clear that sets the layers apart is not in OpenGL ES";
  const LayerAttachmentCase cases[] = {
      {"2D array layer 2", GL_TEXTURE_2D_ARRAY, 3, 2},
      {"cube face 3", GL_TEXTURE_CUBE_MAP, 6, 3},
      {"3D slice 1", GL_TEXTURE_3D, 3, 1},
  };
  constexpr GLsizei kSide = 16;
  const uint8_t cleared[4] = {9, 8, 7, 6};
  const float drawn[4] = {1.0f, 0.0f, 0.25f, 1.0f};
  for (const LayerAttachmentCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    if (c.target == GL_TEXTURE_CUBE_MAP)
      gl("glTexStorage2D", c.target, GLsizei(1), GLenum(GL_RGBA8), kSide, kSide);
    else
      gl("glTexStorage3D", c.target, GLsizei(1), GLenum(GL_RGBA8), kSide, kSide, c.layers);
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    gl("glClearTexImage", texture, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<const void*>(cleared));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    if (c.target == GL_TEXTURE_CUBE_MAP)
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
         GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(c.layer)), texture, GLint(0));
    else
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0), c.layer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Pixels [3, 11) x [2, 13) of the 16 x 16 attachment.
    rectangle(3, 2, 11, 13, 0.0f, drawn[0], drawn[1], drawn[2], drawn[3]);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glBindTexture", c.target, texture);
    for (GLint layer = 0; layer < c.layers; ++layer) {
      SCOPED_TRACE(layer);
      SurfaceImage image;
      ASSERT_NO_FATAL_FAILURE(readLayer(c.target, 0, layer, kSide, image));
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const bool inside = layer == c.layer && x >= 3 && x < 11 && y >= 2 && y < 13;
          const gpu::Texel& t = image.window(uint32_t(x), uint32_t(y));
          for (uint32_t channel = 0; channel < 4; ++channel)
            ASSERT_NEAR(t.f(channel) * 255.0f, inside ? unorm8(drawn[channel]) * 255.0f : float(cleared[channel]),
                        0.5f)
                << x << ", " << y << " channel " << channel;
        }
    }
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// glBlitFramebuffer reads the layer its read framebuffer attaches: each
// layer of a 2D array cleared to a value of its own, layer 1 blitted to
// the window.
TEST_P(TexturePixelsTest, ABlitReadsTheAttachedLayer) {
  if (gles())
    GTEST_SKIP() << "the clears that set the layers apart are not in OpenGL ES";
  constexpr GLsizei kSide = 16;
  constexpr GLint kLayers = 3;
  const uint8_t values[kLayers][4] = {{10, 20, 30, 255}, {200, 100, 50, 255}, {1, 2, 3, 255}};
  GLuint texture = 0, framebuffer = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), texture);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), kSide, kSide, kLayers);
  for (GLint layer = 0; layer < kLayers; ++layer)
    gl("glClearTexSubImage", texture, GLint(0), GLint(0), GLint(0), layer, kSide, kSide, GLsizei(1), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(values[layer]));
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), framebuffer);
  gl("glFramebufferTextureLayer", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0),
     GLint(1));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_READ_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLuint(0));
  fill(0.0f, 0.0f, 0.0f, 0.0f);
  gl("glBlitFramebuffer", GLint(0), GLint(0), kSide, kSide, GLint(0), GLint(0), kSide, kSide,
     GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  SurfaceImage image;
  ASSERT_TRUE(readBack(image));
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x)
      for (uint32_t channel = 0; channel < 4; ++channel)
        ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(channel) * 255.0f,
                    x < kSide && y < kSide ? float(values[1][channel]) : 0.0f, 0.5f)
            << x << ", " << y << " channel " << channel;
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteTextures", GLsizei(1), &texture);
}

// Every layer of a 1D array keeps what its clear wrote: each layer
// cleared to a value of its own (RGBA8 and RGBA8I), fetched texel for
// pixel with the layer as the row (the values are below 128, the same
// bytes either way).
TEST_P(TexturePixelsTest, EachLayerOfAOneDimensionalArrayKeepsItsClear) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES has neither 1D arrays nor texture clears";
  struct OneDimensionalCase {
    const char* what;
    GLenum internalFormat, format, type;
    const char* fetch;
  };
  const OneDimensionalCase cases[] = {
      {"RGBA8", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
       "uniform sampler1DArray image;\nout vec4 result;\n"
       "void main() { result = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }\n"},
      {"RGBA8I", GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE,
       "uniform isampler1DArray image;\nout vec4 result;\n"
       "void main() { result = vec4(texelFetch(image, ivec2(gl_FragCoord.xy), 0)) / 255.0; }\n"},
  };
  constexpr GLsizei kWidth = 16;
  constexpr GLint kLayers = 4;
  const int8_t values[kLayers][4] = {{10, 20, 30, 127}, {100, 50, 25, 127}, {1, 2, 3, 127}, {120, 0, 60, 127}};
  for (const OneDimensionalCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_1D_ARRAY), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLsizei(1), c.internalFormat, kWidth, kLayers);
    gl("glTexParameteri", GLenum(GL_TEXTURE_1D_ARRAY), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_1D_ARRAY), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    for (GLint layer = 0; layer < kLayers; ++layer)
      gl("glClearTexSubImage", texture, GLint(0), GLint(0), layer, GLint(0), kWidth, GLsizei(1), GLsizei(1), c.format,
         c.type, static_cast<const void*>(values[layer]));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const GLuint program = use(kPositionOnly, c.fetch);
    std::vector<float> corners;
    for (const auto& p : {std::pair<float, float>{0, 0}, {float(kWidth), 0}, {0, float(kLayers)},
                          {float(kWidth), float(kLayers)}})
      for (float f : clip(p.first, p.second))
        corners.push_back(f);
    vertices(corners);
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage image;
    ASSERT_TRUE(readBack(image));
    for (int layer = 0; layer < kLayers; ++layer)
      for (int x = 0; x < kWidth; ++x)
        for (uint32_t channel = 0; channel < 4; ++channel) {
          ASSERT_NEAR(image.window(uint32_t(x), uint32_t(layer)).f(channel) * 255.0f, float(values[layer][channel]),
                      0.5f)
              << "texel " << x << " of layer " << layer << " channel " << channel;
        }
    gl("glDeleteProgram", program);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// A colour texture filled by glCopyTexSubImage2D from an RGB framebuffer,
// then given a depth image, samples as depth: red the depth, green and
// blue 0 and alpha 1 (the depth texture mode GL_RED), not the depth in
// every colour channel as an RGB layout would give.
TEST_P(TexturePixelsTest, AColourTextureRedefinedAsDepthAfterACopySamplesAsDepth) {
  constexpr GLsizei kSide = 16;
  GLuint renderbuffer = 0, framebuffer = 0, texture = 0;
  gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGB8), kSide, kSide);
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffer);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glViewport", GLint(0), GLint(0), kSide, kSide);
  fill(0.2f, 0.4f, 0.6f, 1.0f);
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGB8), kSide, kSide, GLint(0), GLenum(GL_RGB),
     GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(nullptr));
  gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), GLint(0), kSide, kSide);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
  // The colour copy samples as it was drawn.
  SurfaceImage image;
  ASSERT_NO_FATAL_FAILURE(readLayer(GL_TEXTURE_2D, 0, 0, kSide, image));
  const float drawn[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  for (uint32_t channel = 0; channel < 4; ++channel)
    ASSERT_NEAR(image.window(3, 5).f(channel), drawn[channel], 1.0f / 255.0f) << "colour channel " << channel;

  // 24-bit depth 0x800000 of 0xFFFFFF.
  const std::vector<GLuint> depth(size_t(kSide) * kSide, 0x80000000u);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_DEPTH_COMPONENT24), kSide, kSide, GLint(0),
     GLenum(GL_DEPTH_COMPONENT), GLenum(GL_UNSIGNED_INT), static_cast<const void*>(depth.data()));
  // The compatibility profile's GL_DEPTH_TEXTURE_MODE (GL_LUMINANCE at
  // first) set to the GL_RED the other profiles sample by.
  constexpr GLenum kDepthTextureMode = 0x884B;
  if (GetParam().Api == LoaderApi::Compat)
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), kDepthTextureMode, GLint(GL_RED));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_NO_FATAL_FAILURE(readLayer(GL_TEXTURE_2D, 0, 0, kSide, image));
  const float sampled[4] = {float(0x800000) / float(0xFFFFFF), 0.0f, 0.0f, 1.0f};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (uint32_t channel = 0; channel < 4; ++channel)
        ASSERT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(channel), sampled[channel], 1.0f / 255.0f)
            << x << ", " << y << " depth channel " << channel;
  gl("glDeleteTextures", GLsizei(1), &texture);
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteRenderbuffers", GLsizei(1), &renderbuffer);
}

QA_ON_EVERY_API(TexturePixelsTest);

// A draw sampling a glTexImage2D texture whose storage the kernel refuses
// (every attempt, those after a submit among them) falls back on the
// default programs and fails with GL_INVALID_OPERATION: a failed draw
// writes no pixel. The texture remembers the failure and fails the next
// draw too, until it is defined again; draws that sample nothing are not
// affected, and once redefined the texture is placed and sampled.
TEST_P(TexturePixelsTest, ADrawSamplingATextureWhoseStorageIsRefusedFailsAndWritesNothing) {
  // An odd size, so that no other kernel object of the draw has it.
  constexpr GLsizei kWidth = 200, kHeight = 120;
  const std::vector<uint8_t> texels = [] {
    std::vector<uint8_t> t;
    for (GLsizei i = 0; i < kWidth * kHeight; ++i)
      for (uint8_t c : {uint8_t(51), uint8_t(153), uint8_t(204), uint8_t(255)})
        t.push_back(c);
    return t;
  }();
  auto define = [&](GLuint name) {
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), kWidth, kHeight, GLint(0), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  };
  constexpr const char* kSampleFirstTexel =
      "uniform sampler2D image;\nout vec4 result;\n"
      "void main() { result = texelFetch(image, ivec2(0, 0), 0); }\n";
  auto sampleOverLeftHalf = [&] {
    use(kPositionOnly, kSampleFirstTexel);
    clipVertices({{0, 0}, {Size / 2, 0}, {0, Size}, {Size / 2, Size}});
    draw(GL_TRIANGLE_STRIP, 4);
  };
  // The storage's size: the object the first draw sampling a probe
  // texture makes.
  GLuint names[2] = {};
  gl("glGenTextures", GLsizei(2), names);
  define(names[0]);
  const std::vector<uint64_t> before = kernel().liveObjectSizes();
  sampleOverLeftHalf();
  gl("glFinish");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint64_t> made;
  for (uint64_t size : kernel().liveObjectSizes())
    if (std::find(before.begin(), before.end(), size) == before.end())
      made.push_back(size);
  ASSERT_EQ(made.size(), 1u) << "the draw places the level's storage";
  // The probe lives on, so the storage of the next texture is a new
  // kernel object, not the probe's reused.

  fill(1.0f, 1.0f, 1.0f, 1.0f);
  define(names[1]);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::array<uint8_t, 4> white = {255, 255, 255, 255}, sampled = {51, 153, 204, 255}, grey = {128, 128, 128, 255};
  struct Step {
    const char* what;
    unsigned refusals; // of the storage's allocation before the step
    bool redefine;     // the texture is defined again first
    bool samples;      // the draw samples the texture (else it fills the right half)
    GLenum error;
    std::array<uint8_t, 4> left, right;
  } steps[] = {
      {"refused at every attempt", 16, false, true, GL_INVALID_OPERATION, white, white},
      {"the remembered failure", 0, false, true, GL_INVALID_OPERATION, white, white},
      {"a draw sampling nothing", 0, false, false, GL_NO_ERROR, white, grey},
      {"defined again", 0, true, true, GL_NO_ERROR, sampled, grey},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.redefine)
      define(names[1]);
    if (step.refusals)
      kernel().failAllocationsOfSize(made[0], 0, step.refusals);
    if (step.samples)
      sampleOverLeftHalf();
    else
      rectangle(Size / 2, 0, Size, Size, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(glError(), step.error);
    kernel().clearFaults();
    SurfaceImage image;
    ASSERT_TRUE(readBack(image));
    for (const auto& [x, want] : {std::pair{8u, step.left}, std::pair{56u, step.right}})
      for (uint32_t channel = 0; channel < 4; ++channel)
        EXPECT_NEAR(image.window(x, 32).f(channel) * 255.0f, float(want[channel]), 1.0f)
            << "pixel " << x << " channel " << channel;
  }
  gl("glDeleteTextures", GLsizei(2), names);
}


// Under "OGL_enableCopyTexImageOpt" 0 a framebuffer copy draws nothing on
// the GPU.
class CopyTexImageOffTest : public TexturePixelsTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableCopyTexImageOpt", "0"}};
  }
};

TEST_P(CopyTexImageOffTest, AFramebufferCopyTakesTheCpuPath) {
  constexpr GLsizei kSide = 16;
  GLuint textures[2] = {}, framebuffer = 0;
  gl("glGenTextures", GLsizei(2), textures);
  for (GLuint texture : textures) {
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), kSide, kSide);
  }
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), textures[0],
     GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  fill(0.2f, 0.4f, 0.6f, 1.0f);
  gl("glFlush");
  const size_t first = kernel().submittedBatches().size();
  gl("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(2), GLint(5), GLint(3), GLint(2), GLsizei(10),
     GLsizei(7));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The fill's fast clear is resolved before the CPU reads the texels;
  // nothing else is drawn.
  const size_t drawn = rectangleDrawsSince(first);
  const AuxOperations aux = auxOperationsSince(first);
  EXPECT_EQ(aux.others, 0u);
  EXPECT_EQ(drawn, size_t(aux.fastClears + aux.resolves));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
  gl("glDeleteTextures", GLsizei(2), textures);
}

// The caller's own copy gives what the blit gives: negative channels 0
// (before, it took the source's bytes, so -5 arrived as 251).
TEST_P(CopyTexImageOffTest, ASignedIntegerCopyIntoAnUnsignedTextureWritesNegativesAsZero) {
  if (gles())
    GTEST_SKIP() << "OpenGL ES 3.1 has no glGetTexImage";
  for (const SignedCopyCase& c : signedCopyCases()) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(copySignedIntoUnsigned(c, std::nullopt));
  }
}

QA_ON_EVERY_API(CopyTexImageOffTest);

} // namespace
} // namespace qa::test
