// imageLoad through the loaded driver, run by the simulated GPU's kernel
// runtime: a compute shader reads every texel of the image bound to an
// image unit and writes its four channel words to a storage buffer, which
// the test maps and compares against the texels it uploaded (RGBA8 and,
// on desktop contexts, RGB10_A2 read back as normalised floats, R32UI and
// RGBA32F as they are), for level 0, a level above it, one layer of an
// array bound alone or the whole array bound layered, and texels an
// earlier dispatch's imageStore wrote; through the texture path of a
// read-only image and the typed read of a coherent one. A colour texture
// cleared through its fast-clear aux reads the clear colour through an
// image unit, with textures tracked (as by default) or not. imageSize
// gives the bound level's size.
#include "tests/platform/gpu/AuxOperationsSeen.h"
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr GLsizei kWidth = 6, kHeight = 5;

uint32_t bitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

float floatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

/// The channel bytes of RGBA8 texel (x, y) of \p layer or level \p which:
/// every channel of every texel differs from its neighbours'.
uint8_t byteAt(uint32_t which, uint32_t x, uint32_t y, uint32_t c) {
  return uint8_t(11 * x + 37 * y + 60 * c + 101 * which + 3);
}

/// How a texel is uploaded and how its words come back from imageLoad.
enum class Texels { Unorm8, Uint32, Float32, Unorm1010102 };

struct Format {
  const char *name;
  GLenum internal, format, type;
  const char *qualifier; ///< the shader's layout format
  Texels texels;
};

constexpr Format kRgba8 = {"RGBA8", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, "rgba8", Texels::Unorm8};
constexpr Format kR32ui = {"R32UI", GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, "r32ui", Texels::Uint32};
constexpr Format kRgba32f = {"RGBA32F", GL_RGBA32F, GL_RGBA, GL_FLOAT, "rgba32f", Texels::Float32};
/// Channels of unequal widths (not an image format of OpenGL ES).
constexpr Format kRgb10a2 = {"RGB10_A2", GL_RGB10_A2,         GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,
                             "rgb10_a2", Texels::Unorm1010102};

/// Uploaded texels of one image and what imageLoad gives for each: four
/// words per texel, float bits for floats.
struct Image {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> expected;
};

Image imageOf(const Format &f, uint32_t which, GLsizei width, GLsizei height) {
  Image image;
  for (uint32_t y = 0; y < uint32_t(height); ++y)
    for (uint32_t x = 0; x < uint32_t(width); ++x) {
      if (f.texels == Texels::Unorm8) {
        for (uint32_t c = 0; c < 4; ++c) {
          image.bytes.push_back(byteAt(which, x, y, c));
          image.expected.push_back(bitsOf(float(byteAt(which, x, y, c)) / 255.0f));
        }
      } else if (f.texels == Texels::Unorm1010102) {
        const uint32_t r = (97 * x + 31 * y + which) % 1024, g = (13 * x + 201 * y + 5) % 1024,
                       b = (511 + 7 * x + 3 * y) % 1024, a = (x + y) % 4;
        const uint32_t word = r | g << 10 | b << 20 | a << 30;
        image.bytes.insert(image.bytes.end(), reinterpret_cast<const uint8_t *>(&word),
                           reinterpret_cast<const uint8_t *>(&word) + 4);
        image.expected.insert(image.expected.end(), {bitsOf(float(r) / 1023.0f), bitsOf(float(g) / 1023.0f),
                                                     bitsOf(float(b) / 1023.0f), bitsOf(float(a) / 3.0f)});
      } else if (f.texels == Texels::Uint32) {
        const uint32_t word = 0x9E3779B9u * (y * 64 + x + 1) + which;
        image.bytes.insert(image.bytes.end(), reinterpret_cast<const uint8_t *>(&word),
                           reinterpret_cast<const uint8_t *>(&word) + 4);
        image.expected.insert(image.expected.end(), {word, 0u, 0u, 1u});
      } else {
        for (uint32_t c = 0; c < 4; ++c) {
          const float value = -3.5f + float(x) * 1.25f + float(y) * 100.0f + float(c) * 0.0625f + float(which);
          const uint32_t bits = bitsOf(value);
          image.bytes.insert(image.bytes.end(), reinterpret_cast<const uint8_t *>(&bits),
                             reinterpret_cast<const uint8_t *>(&bits) + 4);
          image.expected.push_back(bits);
        }
      }
    }
  return image;
}

class ImageLoad : public ShaderCompileContext, public testing::WithParamInterface<ContextRequest> {
protected:
  ContextRequest request() const override { return GetParam(); }
  bool es() const { return GetParam().Api == LoaderApi::Gles3; }

  void TearDown() override {
    if (Texture)
      gl("glDeleteTextures", GLsizei(1), &Texture);
    if (Buffer)
      gl("glDeleteBuffers", GLsizei(1), &Buffer);
    ShaderCompileContext::TearDown();
  }

  std::string header() const {
    return std::string(es() ? "#version 310 es\n" : "#version 430\n") + "layout(local_size_x = 1) in;\n";
  }

  /// A shader loading texel gl_GlobalInvocationID.xy (and \p layerCoordinate
  /// when the image is an array) of the image at unit 0, declared \p image
  /// with \p memory qualifiers, and writing its words at 4 x its flattened
  /// index of a \p width wide grid.
  std::string loadShader(const Format &f, const std::string &image, const char *layerCoordinate, GLsizei width,
                         const char *memory = "readonly") {
    const bool integer = f.texels == Texels::Uint32;
    const std::string coordinate =
        layerCoordinate ? std::string("ivec3(p, ") + layerCoordinate + ")" : std::string("p");
    return header() +
           "layout(std430, binding = 1) buffer Out { uint words[]; };\n"
           "layout(" +
           f.qualifier + ", binding = 0) " + memory + " uniform highp " + (integer ? "u" : "") + image +
           " img;\n"
           "void main() {\n"
           "  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
           "  uint at = (uint(p.y) * " +
           std::to_string(width) + "u + uint(p.x)) * 4u;\n" + "  uvec4 v = " +
           (integer ? "imageLoad(img, " + coordinate + ")" : "floatBitsToUint(imageLoad(img, " + coordinate + "))") +
           ";\n"
           "  words[at] = v.x; words[at + 1u] = v.y; words[at + 2u] = v.z; "
           "words[at + 3u] = v.w;\n"
           "}\n";
  }

  void storageBuffer(GLsizei texels) {
    const GLsizeiptr bytes = GLsizeiptr(texels) * 16;
    gl("glGenBuffers", GLsizei(1), &Buffer);
    gl("glBindBuffer", GLenum(GL_SHADER_STORAGE_BUFFER), Buffer);
    const std::vector<uint8_t> pattern(size_t(bytes), 0xEE);
    gl("glBufferData", GLenum(GL_SHADER_STORAGE_BUFFER), bytes, static_cast<const void *>(pattern.data()),
       GLenum(GL_DYNAMIC_READ));
    gl("glBindBufferBase", GLenum(GL_SHADER_STORAGE_BUFFER), GLuint(1), Buffer);
  }

  /// Runs \p source over a \p width x \p height grid and returns what the
  /// storage buffer holds.
  std::vector<uint32_t> dispatch(const std::string &source, GLsizei width, GLsizei height) {
    storageBuffer(width * height);
    const GLuint program = linkedOf({{GL_COMPUTE_SHADER, source}});
    gl("glUseProgram", program);
    const size_t start = kernel().gpuResults().size();
    gl("glDispatchCompute", GLuint(width), GLuint(height), GLuint(1));
    gl("glMemoryBarrier", GLbitfield(GL_BUFFER_UPDATE_BARRIER_BIT));
    gl("glFinish");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::vector<sim::GpuBatchResult> results = kernel().gpuResults();
    for (size_t i = start; i < results.size(); ++i)
      EXPECT_TRUE(results[i].Missing.empty()) << results[i].Missing.front();
    std::vector<uint32_t> words(size_t(width * height) * 4, 0);
    const void *mapped = gl<void *>("glMapBufferRange", GLenum(GL_SHADER_STORAGE_BUFFER), GLintptr(0),
                                    GLsizeiptr(words.size() * 4), GLbitfield(GL_MAP_READ_BIT));
    EXPECT_NE(mapped, nullptr);
    if (mapped)
      std::memcpy(words.data(), mapped, words.size() * 4);
    gl<GLboolean>("glUnmapBuffer", GLenum(GL_SHADER_STORAGE_BUFFER));
    gl("glDeleteProgram", program);
    gl("glDeleteBuffers", GLsizei(1), &Buffer);
    Buffer = 0;
    return words;
  }

  /// Compares \p got with \p expected texel by texel; normalised channels
  /// may be off by the float rounding of the conversion.
  static void expectTexels(const Format &f, const std::vector<uint32_t> &got, const std::vector<uint32_t> &expected,
                           GLsizei width) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const size_t texel = i / 4;
      const std::string where = "texel (" + std::to_string(texel % size_t(width)) + ", " +
                                std::to_string(texel / size_t(width)) + ") channel " + std::to_string(i % 4);
      if (f.texels == Texels::Unorm8 || f.texels == Texels::Unorm1010102)
        ASSERT_NEAR(floatOf(got[i]), floatOf(expected[i]), 1e-6f) << where;
      else
        ASSERT_EQ(got[i], expected[i]) << where;
    }
  }

  GLuint Texture = 0, Buffer = 0;
};

/// Texels of a 2D texture of several levels read through the unit bound
/// to one level; a coherent image is read by typed reads rather than
/// through the texture path a plain read-only one takes.
TEST_P(ImageLoad, ALevelReadsTheTexelsUploadedToIt) {
  struct Case {
    const Format &format;
    GLint level;
    const char *memory;
  };
  const Case cases[] = {
      {kRgba8, 0, "readonly"},          {kR32ui, 0, "readonly"},           {kRgba32f, 0, "readonly"},
      {kRgba8, 1, "readonly"},          {kR32ui, 1, "readonly"},           {kRgba32f, 2, "readonly"},
      {kRgba8, 0, "coherent readonly"}, {kR32ui, 1, "coherent readonly"},  {kRgba32f, 1, "coherent readonly"},
      {kRgb10a2, 1, "readonly"},        {kRgb10a2, 0, "coherent readonly"}};
  for (const Case &c : cases) {
    if (es() && c.format.texels == Texels::Unorm1010102)
      continue;
    SCOPED_TRACE(testing::Message() << c.format.name << " level " << c.level << ", " << c.memory);
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), c.format.internal, kWidth * 4, kHeight * 4);
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    std::vector<uint32_t> expected;
    for (GLint level = 0; level < 3; ++level) {
      const GLsizei w = (kWidth * 4) >> level, h = (kHeight * 4) >> level;
      const Image image = imageOf(c.format, uint32_t(level), w, h);
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), level, GLint(0), GLint(0), w, h, c.format.format, c.format.type,
         static_cast<const void *>(image.bytes.data()));
      if (level == c.level)
        expected = image.expected;
    }
    gl("glBindImageTexture", GLuint(0), Texture, c.level, GLboolean(GL_FALSE), GLint(0), GLenum(GL_READ_ONLY),
       c.format.internal);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const GLsizei w = (kWidth * 4) >> c.level, h = (kHeight * 4) >> c.level;
    expectTexels(c.format, dispatch(loadShader(c.format, "image2D", nullptr, w, c.memory), w, h), expected, w);
    gl("glDeleteTextures", GLsizei(1), &Texture);
    Texture = 0;
  }
}

/// Layer 2 of a three-layer array: bound alone and read as a 2D image, or
/// bound layered and read at layer coordinate 2.
TEST_P(ImageLoad, ALayerOfAnArrayReadsTheTexelsUploadedToIt) {
  struct Case {
    const Format &format;
    bool layered;
  };
  const Case cases[] = {{kRgba8, false}, {kR32ui, false}, {kRgba32f, false}, {kRgba8, true}, {kRgba32f, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.name << (c.layered ? " layered" : " layer 2 alone"));
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
    gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), c.format.internal, kWidth, kHeight, GLsizei(3));
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    std::vector<uint32_t> expected;
    for (GLint layer = 0; layer < 3; ++layer) {
      const Image image = imageOf(c.format, uint32_t(layer), kWidth, kHeight);
      gl("glTexSubImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(0), GLint(0), layer, kWidth, kHeight,
         GLsizei(1), c.format.format, c.format.type, static_cast<const void *>(image.bytes.data()));
      if (layer == 2)
        expected = image.expected;
    }
    gl("glBindImageTexture", GLuint(0), Texture, GLint(0), GLboolean(c.layered ? GL_TRUE : GL_FALSE),
       GLint(c.layered ? 0 : 2), GLenum(GL_READ_ONLY), c.format.internal);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::string source = c.layered ? loadShader(c.format, "image2DArray", "2", kWidth)
                                         : loadShader(c.format, "image2D", nullptr, kWidth);
    expectTexels(c.format, dispatch(source, kWidth, kHeight), expected, kWidth);
    gl("glDeleteTextures", GLsizei(1), &Texture);
    Texture = 0;
  }
}

/// One dispatch stores a value made of each texel's coordinates; after
/// the image-access barrier the next dispatch loads them.
TEST_P(ImageLoad, TexelsAnEarlierDispatchStoredAreLoaded) {
  struct Case {
    const Format &format;
    const char *stored; ///< the stored value, of p
    const char *image;
  };
  const Case cases[] = {
      {kRgba8, "vec4(vec2(p) / 255.0, 1.0, 0.0)", "image2D"},
      {kR32ui, "uvec4(uint(p.x) * 1000u + uint(p.y) + 7u, 0u, 0u, 0u)", "uimage2D"},
      {kRgba32f, "vec4(float(p.x) + 0.5, -float(p.y), 1e20, 0.25)", "image2D"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format.name);
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), c.format.internal, kWidth, kHeight);
    gl("glBindImageTexture", GLuint(0), Texture, GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_READ_WRITE),
       c.format.internal);
    const GLuint store = linkedOf({{GL_COMPUTE_SHADER, header() + "layout(" + c.format.qualifier +
                                                           ", binding = 0) writeonly uniform highp " + c.image +
                                                           " img;\n"
                                                           "void main() {\n"
                                                           "  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                                                           "  imageStore(img, p, " +
                                                           c.stored + ");\n}\n"}});
    gl("glUseProgram", store);
    gl("glDispatchCompute", GLuint(kWidth), GLuint(kHeight), GLuint(1));
    gl("glMemoryBarrier", GLbitfield(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT));
    gl("glDeleteProgram", store);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> expected;
    for (uint32_t y = 0; y < uint32_t(kHeight); ++y)
      for (uint32_t x = 0; x < uint32_t(kWidth); ++x) {
        if (c.format.texels == Texels::Unorm8)
          expected.insert(expected.end(), {bitsOf(float(x) / 255.0f), bitsOf(float(y) / 255.0f), bitsOf(1.0f), 0u});
        else if (c.format.texels == Texels::Uint32)
          expected.insert(expected.end(), {x * 1000 + y + 7, 0u, 0u, 1u});
        else
          expected.insert(expected.end(), {bitsOf(float(x) + 0.5f), bitsOf(-float(y)), bitsOf(1e20f), bitsOf(0.25f)});
      }
    expectTexels(c.format, dispatch(loadShader(c.format, "image2D", nullptr, kWidth), kWidth, kHeight), expected,
                 kWidth);
    gl("glDeleteTextures", GLsizei(1), &Texture);
    Texture = 0;
  }
}

/// imageSize names the same surface the loads read: the bound level's
/// size, and the layer count of a layered array.
TEST_P(ImageLoad, ImageSizeIsTheBoundLevelsSize) {
  struct Case {
    const char *what;
    GLenum target;
    GLint level;
    bool layered;
    const char *image;
    uint32_t expected[3];
  };
  const Case cases[] = {
      {"level 0", GL_TEXTURE_2D, 0, false, "image2D", {24, 20, 0}},
      {"level 2", GL_TEXTURE_2D, 2, false, "image2D", {6, 5, 0}},
      {"a layered array at level 1", GL_TEXTURE_2D_ARRAY, 1, true, "image2DArray", {12, 10, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", c.target, Texture);
    if (c.target == GL_TEXTURE_2D)
      gl("glTexStorage2D", c.target, GLsizei(3), GLenum(GL_RGBA8), GLsizei(24), GLsizei(20));
    else
      gl("glTexStorage3D", c.target, GLsizei(3), GLenum(GL_RGBA8), GLsizei(24), GLsizei(20), GLsizei(3));
    gl("glBindImageTexture", GLuint(0), Texture, c.level, GLboolean(c.layered ? GL_TRUE : GL_FALSE), GLint(0),
       GLenum(GL_READ_ONLY), GLenum(GL_RGBA8));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const std::string size = c.layered ? "imageSize(img)" : "ivec3(imageSize(img), 0)";
    const std::vector<uint32_t> words =
        dispatch(header() +
                     "layout(std430, binding = 1) buffer Out { uint words[]; };\n"
                     "layout(rgba8, binding = 0) readonly uniform highp " +
                     c.image +
                     " img;\n"
                     "void main() {\n"
                     "  uvec3 s = uvec3(" +
                     size + ");\n  words[0] = s.x; words[1] = s.y; words[2] = s.z; words[3] = 7u;\n}\n",
                 1, 1);
    EXPECT_EQ(words[0], c.expected[0]);
    EXPECT_EQ(words[1], c.expected[1]);
    EXPECT_EQ(words[2], c.expected[2]);
    EXPECT_EQ(words[3], 7u);
    gl("glDeleteTextures", GLsizei(1), &Texture);
    Texture = 0;
  }
}

std::string contextName(const testing::TestParamInfo<ContextRequest> &info) {
  return info.param.Api == LoaderApi::Gles3 ? "Gles31" : info.param.Api == LoaderApi::Core ? "Core44" : "Compat44";
}

INSTANTIATE_TEST_SUITE_P(Contexts, ImageLoad,
                         testing::Values(ContextRequest::gles(3, 1), ContextRequest::core(4, 4),
                                         ContextRequest::compat(4, 4)),
                         contextName);

/// Colour textures untracked, so a whole-texture glClear of a texture
/// attachment is a fast clear through the texture's aux.
class FastClearedImageLoad : public ImageLoad {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_surfResPathTextureResourceColorNonMsaa", "0"}, {"OGL_surfResPathTextureResourceColorMsaa", "0"}};
  }

  /// Uploaded texels, then a fast clear of the whole texture: the unit
  /// reads the clear colour everywhere, not the texels beneath it.
  void checkAFastClearedTextureReadsTheClearColour() {
    const GLsizei width = 64, height = 64;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), width, height);
    const Image image = imageOf(kRgba8, 0, width, height);
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), width, height, GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(image.bytes.data()));
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), Texture,
       GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glViewport", GLint(0), GLint(0), width, height);
    gl("glFlush");
    const size_t cleared = sim::simulatedKernel().submittedBatches().size();
    gl("glClearColor", 1.0f, 0.0f, 1.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glFlush");
    const AuxOperations clear = auxOperationsSince(cleared);
    EXPECT_EQ(clear.fastClears, 1u) << "the clear is a fast clear";
    EXPECT_EQ(clear.resolves, 0u);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindImageTexture", GLuint(0), Texture, GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_READ_ONLY),
       GLenum(GL_RGBA8));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> expected;
    for (GLsizei i = 0; i < width * height; ++i)
      expected.insert(expected.end(), {bitsOf(1.0f), bitsOf(0.0f), bitsOf(1.0f), bitsOf(1.0f)});
    expectTexels(kRgba8, dispatch(loadShader(kRgba8, "image2D", nullptr, width), width, height), expected, width);
    // Untracked, binding the unit resolves the clear; tracked, the texture's
    // machine already resolves it when it stops being a render target.
    EXPECT_EQ(auxOperationsSince(cleared).resolves, 1u) << "the clear is resolved once before the unit reads";
  }
};

TEST_P(FastClearedImageLoad, AFastClearedTextureReadsTheClearColour) { checkAFastClearedTextureReadsTheClearColour(); }

INSTANTIATE_TEST_SUITE_P(Contexts, FastClearedImageLoad,
                         testing::Values(ContextRequest::gles(3, 1), ContextRequest::core(4, 4)), contextName);

/// Colour textures tracked, as by default: the fast clear is made by the
/// texture's machine, and binding the image unit resolves it.
class TrackedFastClearedImageLoad : public FastClearedImageLoad {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return {}; }
};

TEST_P(TrackedFastClearedImageLoad, AFastClearedTextureReadsTheClearColour) {
  checkAFastClearedTextureReadsTheClearColour();
}

INSTANTIATE_TEST_SUITE_P(Contexts, TrackedFastClearedImageLoad,
                         testing::Values(ContextRequest::gles(3, 1), ContextRequest::core(4, 4)), contextName);

} // namespace
} // namespace qa::test
