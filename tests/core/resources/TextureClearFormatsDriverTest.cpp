// glClearTexImage and glClearTexSubImage into the stored formats whose
// texels are not plain 8-, 16- or 32-bit components: sRGB, signed
// normalized, packed 16-bit, 10-10-10-2, 11-11-10 float, shared exponent,
// three-component half and 16-bit layouts, luminance and alpha. Through the
// loaded driver on the simulated GPU: every texel of the cleared level is
// read back with glGetTexImage in a form that shows the stored bits, and
// drawn texel for pixel into the window by a sampling program. The stored
// texels are computed here from GL's conversion rules (round to nearest,
// shared-exponent and small-float encodings), the sampled colours from
// GL's decoding of those texels.
#include "tests/platform/gpu/PixelScene.h"

#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace qa::test {
namespace {

template <typename T> std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

/// A float in [0, 1] as an n-bit unsigned-normalized value.
uint32_t unorm(float value, uint32_t bits) {
  return uint32_t(std::lround(double(std::clamp(value, 0.0f, 1.0f)) * double((1u << bits) - 1)));
}

/// A float in [-1, 1] as an n-bit signed-normalized value.
int32_t snorm(float value, uint32_t bits) {
  return int32_t(std::lround(double(std::clamp(value, -1.0f, 1.0f)) * double((1u << (bits - 1)) - 1)));
}

/// The linear value of an sRGB-encoded one.
float srgbDecode(float c) {
  return c <= 0.04045f ? c / 12.92f : float(std::pow((double(c) + 0.055) / 1.055, 2.4));
}

/// The luminance client formats, which the core header leaves out.
constexpr GLenum kLuminance = 0x1909;
constexpr GLenum kLuminanceAlpha = 0x190A;

struct FormatCase {
  const char* what;
  GLenum internalFormat;
  /// The clear value.
  GLenum format, type;
  std::vector<uint8_t> data;
  /// How glGetTexImage reads the texel back, and what it reads.
  GLenum readFormat, readType;
  std::vector<uint8_t> stored;
  /// The colour a sampling draw shows.
  std::array<float, 4> sampled;
  /// Whether a draw samples the texel: integer texels take an integer
  /// sampler, and the simulated GPU finds no surface for luminance,
  /// luminance-alpha and shared-exponent textures yet, so those are read
  /// back only.
  bool drawn = true;
};

std::vector<FormatCase> formatCases() {
  const float by255 = 1.0f / 255.0f;
  return {
      {"sRGB8 alpha8 stores encoded bytes as they come", GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE,
       bytesOf<uint8_t>({200, 100, 50, 128}), GL_RGBA, GL_UNSIGNED_BYTE, bytesOf<uint8_t>({200, 100, 50, 128}),
       {srgbDecode(200 * by255), srgbDecode(100 * by255), srgbDecode(50 * by255), 128 * by255}},
      {"floats into sRGB8 are quantized, not encoded", GL_SRGB8, GL_RGB, GL_FLOAT,
       bytesOf<float>({0.25f, 0.6f, 1.0f}), GL_RGB, GL_UNSIGNED_BYTE,
       bytesOf<uint8_t>({uint8_t(unorm(0.25f, 8)), uint8_t(unorm(0.6f, 8)), 255}),
       {srgbDecode(unorm(0.25f, 8) * by255), srgbDecode(unorm(0.6f, 8) * by255), 1.0f, 1.0f}},
      {"RGBA8 snorm rounds and clamps to -127", GL_RGBA8_SNORM, GL_RGBA, GL_FLOAT,
       bytesOf<float>({0.2f, -0.6f, 1.5f, -2.0f}), GL_RGBA, GL_BYTE,
       bytesOf<int8_t>({int8_t(snorm(0.2f, 8)), int8_t(snorm(-0.6f, 8)), 127, -127}),
       {float(snorm(0.2f, 8)) / 127.0f, 0.0f, 1.0f, 0.0f}},
      {"R16 snorm", GL_R16_SNORM, GL_RED, GL_FLOAT, bytesOf<float>({0.3f}), GL_RED, GL_SHORT,
       bytesOf<int16_t>({int16_t(snorm(0.3f, 16))}), {float(snorm(0.3f, 16)) / 32767.0f, 0.0f, 0.0f, 1.0f}},
      {"RGB565", GL_RGB565, GL_RGB, GL_FLOAT, bytesOf<float>({0.2f, 0.6f, 1.0f}), GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
       bytesOf<uint16_t>({uint16_t(unorm(0.2f, 5) << 11 | unorm(0.6f, 6) << 5 | 31)}),
       {float(unorm(0.2f, 5)) / 31.0f, float(unorm(0.6f, 6)) / 63.0f, 1.0f, 1.0f}},
      {"RGBA4 from bytes", GL_RGBA4, GL_RGBA, GL_UNSIGNED_BYTE, bytesOf<uint8_t>({255, 136, 17, 0}), GL_RGBA,
       GL_UNSIGNED_SHORT_4_4_4_4, bytesOf<uint16_t>({0xF810}), {1.0f, 8.0f / 15.0f, 1.0f / 15.0f, 0.0f}},
      {"RGB5 A1", GL_RGB5_A1, GL_RGBA, GL_FLOAT, bytesOf<float>({0.3f, 0.7f, 0.0f, 1.0f}), GL_RGBA,
       GL_UNSIGNED_SHORT_5_5_5_1, bytesOf<uint16_t>({uint16_t(unorm(0.3f, 5) << 11 | unorm(0.7f, 5) << 6 | 1)}),
       {float(unorm(0.3f, 5)) / 31.0f, float(unorm(0.7f, 5)) / 31.0f, 0.0f, 1.0f}},
      {"RGB10 A2", GL_RGB10_A2, GL_RGBA, GL_FLOAT, bytesOf<float>({0.1f, 0.9f, 0.25f, 0.4f}), GL_RGBA,
       GL_UNSIGNED_INT_2_10_10_10_REV,
       bytesOf<uint32_t>({unorm(0.4f, 2) << 30 | unorm(0.25f, 10) << 20 | unorm(0.9f, 10) << 10 | unorm(0.1f, 10)}),
       {float(unorm(0.1f, 10)) / 1023.0f, float(unorm(0.9f, 10)) / 1023.0f, float(unorm(0.25f, 10)) / 1023.0f,
        float(unorm(0.4f, 2)) / 3.0f}},
      // 1.0 and 0.5 are exponents 15 and 14 (bias 15) over a zero mantissa,
      // 2.0 exponent 16 of the 10-bit blue.
      {"R11F G11F B10F", GL_R11F_G11F_B10F, GL_RGB, GL_FLOAT, bytesOf<float>({1.0f, 0.5f, 2.0f}), GL_RGB,
       GL_UNSIGNED_INT_10F_11F_11F_REV, bytesOf<uint32_t>({15u << 6 | (14u << 6) << 11 | (16u << 5) << 22}),
       {1.0f, 0.5f, 1.0f, 1.0f}},
      // The largest component 0.5 gives the shared exponent
      // floor(log2 0.5) + 1 + 15 = 15, each mantissa component x 2^9.
      {"RGB9 E5", GL_RGB9_E5, GL_RGB, GL_FLOAT, bytesOf<float>({0.5f, 0.25f, 0.125f}), GL_RGB,
       GL_UNSIGNED_INT_5_9_9_9_REV, bytesOf<uint32_t>({15u << 27 | 64u << 18 | 128u << 9 | 256u}),
       {0.5f, 0.25f, 0.125f, 1.0f}, false},
      {"RGB16F", GL_RGB16F, GL_RGB, GL_FLOAT, bytesOf<float>({0.5f, -2.0f, 0.75f}), GL_RGB, GL_HALF_FLOAT,
       bytesOf<uint16_t>({0x3800, 0xC000, 0x3A00}), {0.5f, 0.0f, 0.75f, 1.0f}},
      {"RGB16 from shorts", GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, bytesOf<uint16_t>({1000, 40000, 65535}), GL_RGB,
       GL_UNSIGNED_SHORT, bytesOf<uint16_t>({1000, 40000, 65535}), {1000.0f / 65535.0f, 40000.0f / 65535.0f, 1.0f, 1.0f}},
      {"RGB8 snorm takes three of its stored components", GL_RGB8_SNORM, GL_RGB, GL_FLOAT,
       bytesOf<float>({0.5f, -1.0f, 0.1f}), GL_RGB, GL_BYTE,
       bytesOf<int8_t>({int8_t(snorm(0.5f, 8)), -127, int8_t(snorm(0.1f, 8))}),
       {float(snorm(0.5f, 8)) / 127.0f, 0.0f, float(snorm(0.1f, 8)) / 127.0f, 1.0f}},
      {"RGB16I from signed shorts", GL_RGB16I, GL_RGB_INTEGER, GL_SHORT, bytesOf<int16_t>({-5, 300, 32767}),
       GL_RGB_INTEGER, GL_SHORT, bytesOf<int16_t>({-5, 300, 32767}), {}, false},
      {"RGB8UI from unsigned bytes", GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE, bytesOf<uint8_t>({1, 128, 255}),
       GL_RGB_INTEGER, GL_UNSIGNED_BYTE, bytesOf<uint8_t>({1, 128, 255}), {}, false},
      {"RGB10 A2UI from a packed word", GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV,
       bytesOf<uint32_t>({2u << 30 | 700u << 20 | 5u << 10 | 1023u}), GL_RGBA_INTEGER,
       GL_UNSIGNED_INT_2_10_10_10_REV, bytesOf<uint32_t>({2u << 30 | 700u << 20 | 5u << 10 | 1023u}), {}, false},
      {"luminance8", GL_LUMINANCE8_EXT, kLuminance, GL_UNSIGNED_BYTE, bytesOf<uint8_t>({77}), kLuminance,
       GL_UNSIGNED_BYTE, bytesOf<uint8_t>({77}), {77 * by255, 77 * by255, 77 * by255, 1.0f}, false},
      {"alpha8 takes the alpha of an RGBA value", GL_ALPHA8_EXT, GL_RGBA, GL_FLOAT,
       bytesOf<float>({0.1f, 0.2f, 0.3f, 0.6f}), GL_ALPHA, GL_UNSIGNED_BYTE,
       bytesOf<uint8_t>({uint8_t(unorm(0.6f, 8))}), {0.0f, 0.0f, 0.0f, float(unorm(0.6f, 8)) * by255}},
      {"luminance8 alpha8", GL_LUMINANCE8_ALPHA8_EXT, kLuminanceAlpha, GL_UNSIGNED_BYTE, bytesOf<uint8_t>({10, 250}),
       kLuminanceAlpha, GL_UNSIGNED_BYTE, bytesOf<uint8_t>({10, 250}),
       {10 * by255, 10 * by255, 10 * by255, 250 * by255}, false},
  };
}

/// Shows texel (x, y) of level 0 of the bound 2D texture at window pixel
/// (x, y), sampled at the texel's centre.
constexpr const char* kSampleTexel =
    "uniform sampler2D image;\nuniform float side;\nout vec4 result;\n"
    "void main() { result = texture(image, gl_FragCoord.xy / side); }\n";

class TextureClearFormatsTest : public PixelScene {
protected:
  static constexpr GLsizei kSide = 4;

  static GLuint makeTexture(GLenum internalFormat) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), internalFormat, kSide, kSide);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    return texture;
  }

  /// The texels of the bound level, read back as \p format and \p type
  /// say, one texel of \p bytes bytes after another.
  static std::vector<uint8_t> readTexels(GLenum format, GLenum type, size_t bytes) {
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    std::vector<uint8_t> texels(bytes * kSide * kSide, 0x5A);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), format, type, static_cast<void*>(texels.data()));
    return texels;
  }

  /// Draws the bound texture texel for pixel into the window's corner and
  /// reads the window.
  void drawTexels(SurfaceImage& image) {
    const GLuint program = use(kPositionOnly, kSampleTexel);
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
    gl("glUniform1f", gl<GLint>("glGetUniformLocation", program, "side"), float(kSide));
    std::vector<float> corners;
    for (const auto& p : {std::pair<float, float>{0, 0}, {float(kSide), 0}, {0, float(kSide)}, {float(kSide), float(kSide)}})
      for (float f : clip(p.first, p.second))
        corners.push_back(f);
    vertices(corners);
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(readBack(image));
    gl("glDeleteProgram", program);
  }

  /// Every texel of the level reads back as the case's stored texel where
  /// \p inside(x, y) says so, else as \p outside.
  template <typename Inside>
  void expectTexels(const FormatCase& c, const std::vector<uint8_t>& outside, const Inside& inside) {
    const size_t bytes = c.stored.size();
    const std::vector<uint8_t> texels = readTexels(c.readFormat, c.readType, bytes);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const auto at = texels.begin() + long((size_t(y) * kSide + size_t(x)) * bytes);
        EXPECT_EQ(std::vector<uint8_t>(at, at + long(bytes)), inside(x, y) ? c.stored : outside)
            << "read back at " << x << ", " << y;
      }
  }
};

// A whole-level clear stores the converted texel in every texel and the
// sampler decodes it; before, these formats were left as they were.
TEST_P(TextureClearFormatsTest, AWholeLevelClearStoresTheConvertedTexelOfEveryFormat) {
  for (const FormatCase& c : formatCases()) {
    SCOPED_TRACE(c.what);
    GLuint texture = makeTexture(c.internalFormat);
    gl("glClearTexImage", texture, GLint(0), c.format, c.type, static_cast<const void*>(c.data.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectTexels(c, c.stored, [](int, int) { return true; });
    if (c.drawn) {
      SurfaceImage image;
      ASSERT_NO_FATAL_FAILURE(drawTexels(image));
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
          for (uint32_t channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(channel), c.sampled[channel], 1.0f / 255.0f)
                << "drawn at " << x << ", " << y << " channel " << channel;
    }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// A sub-image clear writes its rectangle only; a clear without data
// stores zeros, whatever the format's encoding.
TEST_P(TextureClearFormatsTest, ASubImageClearWritesItsRectangleOverAZeroClear) {
  for (const FormatCase& c : formatCases()) {
    SCOPED_TRACE(c.what);
    GLuint texture = makeTexture(c.internalFormat);
    gl("glClearTexImage", texture, GLint(0), c.format, c.type, static_cast<const void*>(c.data.data()));
    gl("glClearTexImage", texture, GLint(0), c.format, c.type, static_cast<const void*>(nullptr));
    gl("glClearTexSubImage", texture, GLint(0), GLint(1), GLint(2), GLint(0), GLsizei(2), GLsizei(1), GLsizei(1),
       c.format, c.type, static_cast<const void*>(c.data.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectTexels(c, std::vector<uint8_t>(c.stored.size(), 0),
                 [](int x, int y) { return y == 2 && x >= 1 && x < 3; });
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// Shows sample \p which of texel (x, y) of layer \p layer of the bound
/// multisample texture at window pixel (x, y): a float fetch as it is, an
/// unsigned-integer (stencil) fetch as its red value over 255.
constexpr const char* kFetchSample2D =
    "uniform sampler2DMS image;\nuniform int layer;\nuniform int which;\nout vec4 result;\n"
    "void main() { result = texelFetch(image, ivec2(gl_FragCoord.xy), which); }\n";
constexpr const char* kFetchSampleArray =
    "uniform sampler2DMSArray image;\nuniform int layer;\nuniform int which;\nout vec4 result;\n"
    "void main() { result = texelFetch(image, ivec3(ivec2(gl_FragCoord.xy), layer), which); }\n";
constexpr const char* kFetchStencil2D =
    "uniform usampler2DMS image;\nuniform int layer;\nuniform int which;\nout vec4 result;\n"
    "void main() { result = vec4(float(texelFetch(image, ivec2(gl_FragCoord.xy), which).r) / 255.0, 0.0, 0.0, "
    "1.0); }\n";
constexpr const char* kFetchStencilArray =
    "uniform usampler2DMSArray image;\nuniform int layer;\nuniform int which;\nout vec4 result;\n"
    "void main() { result = vec4(float(texelFetch(image, ivec3(ivec2(gl_FragCoord.xy), layer), which).r) / "
    "255.0, 0.0, 0.0, 1.0); }\n";

/// One way of reading the samples back, through a float or a stencil
/// fetch, and the red value each clear leaves.
struct SampleRead {
  bool stencil;
  float under, over;
};

/// A multisample clear of \p samples samples: a whole-level clear to \p under, then a sub-image
/// clear of layers [z, z + depth) to \p over, each value given as the
/// client's \p format and \p type; \p reads say what each fetch shows.
struct MultisampleCase {
  const char* what;
  GLenum target, internalFormat;
  GLsizei samples, layers;
  GLint z;
  GLsizei depth;
  GLenum format, type;
  std::vector<uint8_t> under, over;
  std::vector<SampleRead> reads;
};

/// A 24-bit depth over an 8-bit stencil, packed as GL_UNSIGNED_INT_24_8.
std::vector<uint8_t> depth24Stencil8(uint32_t depth, uint8_t stencil) {
  return bytesOf<uint32_t>({depth << 8 | stencil});
}

// Every sample of every texel takes the clear value, in each layer the
// clear names, whether the GPU draws the clear or the CPU writes it (the
// three-byte, stencil and depth-stencil formats); before, only the first
// sample of each texel was written.
TEST_P(TextureClearFormatsTest, AMultisampleClearWritesEverySample) {
  const float by255 = 1.0f / 255.0f;
  const MultisampleCase cases[] = {
      {"2D, RGBA8", GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, 4, 1, 0, 1, GL_RGBA, GL_FLOAT,
       bytesOf<float>({0.25f, 0, 0, 1}), bytesOf<float>({0.75f, 0, 0, 1}), {{false, 0.25f, 0.75f}}},
      {"2D array, RGBA8, layer 1 of 3", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_RGBA8, 4, 3, 1, 1, GL_RGBA, GL_FLOAT,
       bytesOf<float>({0.25f, 0, 0, 1}), bytesOf<float>({0.75f, 0, 0, 1}), {{false, 0.25f, 0.75f}}},
      {"2D, 32-bit float depth", GL_TEXTURE_2D_MULTISAMPLE, GL_DEPTH_COMPONENT32F, 4, 1, 0, 1, GL_DEPTH_COMPONENT,
       GL_FLOAT, bytesOf<float>({0.5f}), bytesOf<float>({0.125f}), {{false, 0.5f, 0.125f}}},
      {"2D, RGB8", GL_TEXTURE_2D_MULTISAMPLE, GL_RGB8, 4, 1, 0, 1, GL_RGB, GL_UNSIGNED_BYTE,
       bytesOf<uint8_t>({64, 0, 0}), bytesOf<uint8_t>({192, 0, 0}), {{false, 64 * by255, 192 * by255}}},
      {"2D array, RGB8, layers 1 and 2 of 3", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_RGB8, 4, 3, 1, 2, GL_RGB,
       GL_UNSIGNED_BYTE, bytesOf<uint8_t>({64, 0, 0}), bytesOf<uint8_t>({192, 0, 0}),
       {{false, 64 * by255, 192 * by255}}},
      {"2D, stencil8", GL_TEXTURE_2D_MULTISAMPLE, GL_STENCIL_INDEX8, 4, 1, 0, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
       bytesOf<uint8_t>({7}), bytesOf<uint8_t>({200}), {{true, 7 * by255, 200 * by255}}},
      {"2D array, stencil8, layer 0 of 2", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_STENCIL_INDEX8, 4, 2, 0, 1,
       GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, bytesOf<uint8_t>({7}), bytesOf<uint8_t>({200}),
       {{true, 7 * by255, 200 * by255}}},
      // The depth and stencil of a texel are written as one word: the
      // depth in its low 24 bits, the stencil in its high byte.
      {"2D, depth24 stencil8", GL_TEXTURE_2D_MULTISAMPLE, GL_DEPTH24_STENCIL8, 4, 1, 0, 1, GL_DEPTH_STENCIL,
       GL_UNSIGNED_INT_24_8, depth24Stencil8(0x400000, 9), depth24Stencil8(0xC00000, 150),
       {{false, float(0x400000) / float(0xFFFFFF), float(0xC00000) / float(0xFFFFFF)}, {true, 9 * by255, 150 * by255}}},
      {"2D array, depth24 stencil8, layers 1 and 2 of 3", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_DEPTH24_STENCIL8, 4, 3,
       1, 2, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, depth24Stencil8(0x400000, 9), depth24Stencil8(0xC00000, 150),
       {{false, float(0x400000) / float(0xFFFFFF), float(0xC00000) / float(0xFFFFFF)}, {true, 9 * by255, 150 * by255}}},

      // Eight samples lie four across and two down in a depth layout, two
      // samples side by side in one row.
      {"2D, depth24 stencil8, 8 samples", GL_TEXTURE_2D_MULTISAMPLE, GL_DEPTH24_STENCIL8, 8, 1, 0, 1,
       GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, depth24Stencil8(0x400000, 9), depth24Stencil8(0xC00000, 150),
       {{false, float(0x400000) / float(0xFFFFFF), float(0xC00000) / float(0xFFFFFF)}, {true, 9 * by255, 150 * by255}}},
      {"2D, depth24 stencil8, 2 samples", GL_TEXTURE_2D_MULTISAMPLE, GL_DEPTH24_STENCIL8, 2, 1, 0, 1,
       GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, depth24Stencil8(0x400000, 9), depth24Stencil8(0xC00000, 150),
       {{false, float(0x400000) / float(0xFFFFFF), float(0xC00000) / float(0xFFFFFF)}, {true, 9 * by255, 150 * by255}}},
      {"2D, stencil8, 8 samples", GL_TEXTURE_2D_MULTISAMPLE, GL_STENCIL_INDEX8, 8, 1, 0, 1, GL_STENCIL_INDEX,
       GL_UNSIGNED_BYTE, bytesOf<uint8_t>({7}), bytesOf<uint8_t>({200}), {{true, 7 * by255, 200 * by255}}},
  };
  for (const MultisampleCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    if (c.target == GL_TEXTURE_2D_MULTISAMPLE)
      gl("glTexStorage2DMultisample", c.target, c.samples, c.internalFormat, kSide, kSide, GLboolean(GL_TRUE));
    else
      gl("glTexStorage3DMultisample", c.target, c.samples, c.internalFormat, kSide, kSide, c.layers,
         GLboolean(GL_TRUE));
    gl("glClearTexImage", texture, GLint(0), c.format, c.type, static_cast<const void*>(c.under.data()));
    gl("glClearTexSubImage", texture, GLint(0), GLint(0), GLint(0), c.z, kSide, kSide, c.depth, c.format, c.type,
       static_cast<const void*>(c.over.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const bool twoD = c.target == GL_TEXTURE_2D_MULTISAMPLE;
    for (const SampleRead& read : c.reads) {
      const char* fetch = read.stencil ? (twoD ? kFetchStencil2D : kFetchStencilArray)
                                       : (twoD ? kFetchSample2D : kFetchSampleArray);
      // A depth-stencil texture shows its stencil through the stencil mode.
      gl("glTexParameteri", c.target, GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE),
         GLint(read.stencil ? GL_STENCIL_INDEX : GL_DEPTH_COMPONENT));
      for (GLint layer = 0; layer < c.layers; ++layer)
        for (GLint sample = 0; sample < c.samples; ++sample) {
          SCOPED_TRACE(testing::Message() << (read.stencil ? "stencil" : "float") << " fetch, layer " << layer
                                          << " sample " << sample);
          const GLuint program = use(kPositionOnly, fetch);
          gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "layer"), layer);
          gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "which"), sample);
          std::vector<float> corners;
          for (const auto& p :
               {std::pair<float, float>{0, 0}, {float(kSide), 0}, {0, float(kSide)}, {float(kSide), float(kSide)}})
            for (float f : clip(p.first, p.second))
              corners.push_back(f);
          vertices(corners);
          draw(GL_TRIANGLE_STRIP, 4);
          ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
          SurfaceImage image;
          ASSERT_TRUE(readBack(image));
          gl("glDeleteProgram", program);
          const float expected = layer >= c.z && layer < c.z + c.depth ? read.over : read.under;
          for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
              EXPECT_NEAR(image.window(uint32_t(x), uint32_t(y)).f(0), expected, 1.0f / 255.0f)
                  << "drawn at " << x << ", " << y;
        }
    }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// A single-sampled depth-stencil texture of \p layers layers (six faces
/// for a cube map): a whole-level clear to \p under, then a sub-image
/// clear of layers or faces [z, z + depth) to \p over, both given as
/// whole texels of \p type.
struct LayeredDepthStencilCase {
  const char* what;
  GLenum target, internalFormat, type;
  GLsizei layers;
  GLint z;
  GLsizei depth;
  std::vector<uint8_t> under, over;
};

/// A float depth and a word with the stencil in its low byte, as
/// GL_FLOAT_32_UNSIGNED_INT_24_8_REV packs them.
std::vector<uint8_t> depth32FStencil8(float depth, uint8_t stencil) {
  uint32_t bits = 0;
  std::memcpy(&bits, &depth, 4);
  return bytesOf<uint32_t>({bits, stencil});
}

// Every layer and cube face of a single-sampled depth-stencil texture
// keeps both the depth and the stencil of the clear that wrote it, and
// the layers and faces outside a sub-image clear keep the earlier one:
// glGetTexImage of each reads back the texels as they were given (24-bit
// depth and 8-bit stencil, float depth and 8-bit stencil are stored
// exactly). Before, a GL_DEPTH24_STENCIL8 array or cube map read back
// stencil 0 wherever it was cleared.
TEST_P(TextureClearFormatsTest, ALayeredDepthStencilClearKeepsDepthAndStencil) {
  const LayeredDepthStencilCase cases[] = {
      {"2D, depth24 stencil8", GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 1, 0, 1,
       depth24Stencil8(0x400000, 9), depth24Stencil8(0xC00000, 150)},
      {"2D array, depth24 stencil8, layer 1 of 3", GL_TEXTURE_2D_ARRAY, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 3,
       1, 1, depth24Stencil8(0x400000, 9), depth24Stencil8(0xC00000, 150)},
      {"cube map, depth24 stencil8, faces 2 and 3", GL_TEXTURE_CUBE_MAP, GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8,
       6, 2, 2, depth24Stencil8(0x123456, 0x21), depth24Stencil8(0xFEDCBA, 0xA5)},
      {"2D array, depth32F stencil8, layers 0 and 1 of 2", GL_TEXTURE_2D_ARRAY, GL_DEPTH32F_STENCIL8,
       GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 2, 0, 2, depth32FStencil8(0.25f, 9), depth32FStencil8(0.625f, 150)},
      {"cube map, depth32F stencil8, face 5", GL_TEXTURE_CUBE_MAP, GL_DEPTH32F_STENCIL8,
       GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 6, 5, 1, depth32FStencil8(0.25f, 9), depth32FStencil8(0.625f, 150)},
  };
  for (const LayeredDepthStencilCase& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    if (c.target == GL_TEXTURE_2D_ARRAY)
      gl("glTexStorage3D", c.target, GLsizei(1), c.internalFormat, kSide, kSide, c.layers);
    else
      gl("glTexStorage2D", c.target, GLsizei(1), c.internalFormat, kSide, kSide);
    gl("glClearTexImage", texture, GLint(0), GLenum(GL_DEPTH_STENCIL), c.type, static_cast<const void*>(c.under.data()));
    gl("glClearTexSubImage", texture, GLint(0), GLint(0), GLint(0), c.z, kSide, kSide, c.depth,
       GLenum(GL_DEPTH_STENCIL), c.type, static_cast<const void*>(c.over.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const size_t bytes = c.under.size();
    const size_t layerBytes = bytes * kSide * kSide;
    const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
    std::vector<uint8_t> texels(layerBytes * size_t(c.layers), 0x5A);
    if (cube) {
      for (GLint face = 0; face < 6; ++face)
        gl("glGetTexImage", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face)), GLint(0),
           GLenum(GL_DEPTH_STENCIL), c.type, static_cast<void*>(texels.data() + size_t(face) * layerBytes));
    } else {
      gl("glGetTexImage", c.target, GLint(0), GLenum(GL_DEPTH_STENCIL), c.type, static_cast<void*>(texels.data()));
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (GLint layer = 0; layer < c.layers; ++layer) {
      const std::vector<uint8_t>& expected = layer >= c.z && layer < c.z + c.depth ? c.over : c.under;
      for (size_t t = 0; t < size_t(kSide * kSide); ++t) {
        const auto at = texels.begin() + long(size_t(layer) * layerBytes + t * bytes);
        EXPECT_EQ(std::vector<uint8_t>(at, at + long(bytes)), expected)
            << (cube ? "face " : "layer ") << layer << ", texel " << t;
      }
    }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// Luminance and alpha formats exist in compatibility contexts only; the
// clear itself runs the same way in a core one.
INSTANTIATE_TEST_SUITE_P(Apis, TextureClearFormatsTest, ::testing::Values(ContextRequest::compat()),
                         ::qa::test::apiName);

} // namespace
} // namespace qa::test
