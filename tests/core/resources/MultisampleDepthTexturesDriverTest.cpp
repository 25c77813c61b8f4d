// Multisample depth and depth-stencil textures read back sample by sample
// through the loaded driver on the simulated GPU: after glClearTexImage,
// after a framebuffer clear of the texture as a depth attachment, and
// after a depth-tested draw into it. A program fetches each sample with
// texelFetch, the depth through a float sampler and, with
// GL_DEPTH_STENCIL_TEXTURE_MODE GL_STENCIL_INDEX, the stencil through an
// unsigned one, and shows it in the window's red channel; the expected
// values are the depth and stencil GL's rules give each sample.
#include "tests/platform/gpu/PixelScene.h"

#include <GL/glext.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qa::test {
namespace {

constexpr GLsizei kTexelSide = 4;
constexpr GLsizei kTextureSamples = 4;

constexpr const char* kFetchSampleDepth =
    "uniform sampler2DMS image;\nuniform int which;\nout vec4 result;\n"
    "void main() { result = vec4(texelFetch(image, ivec2(gl_FragCoord.xy), which).r, 0.0, 0.0, 1.0); }\n";
constexpr const char* kFetchSampleStencil =
    "uniform usampler2DMS image;\nuniform int which;\nout vec4 result;\n"
    "void main() { result = vec4(float(texelFetch(image, ivec2(gl_FragCoord.xy), which).r) / 255.0, 0.0, 0.0, "
    "1.0); }\n";

/// A depth format and how finely it stores a depth in [0, 1].
struct MsDepthFormat {
  const char* what;
  GLenum internalFormat;
  bool stencil;
  /// A 24-bit unsigned-normalized depth; else a float one.
  bool unorm24;
};

constexpr MsDepthFormat kDepthFormats[] = {
    {"depth24 stencil8", GL_DEPTH24_STENCIL8, true, true},
    {"depth32F stencil8", GL_DEPTH32F_STENCIL8, true, false},
    {"depth32F", GL_DEPTH_COMPONENT32F, false, false},
    {"depth24", GL_DEPTH_COMPONENT24, false, true},
};

/// The depth a format stores for \p value: the nearest of the 2^24 - 1
/// steps of a unorm depth, the float itself for a float depth.
float storedDepthOf(const MsDepthFormat& f, float value) {
  if (!f.unorm24)
    return value;
  const double steps = double((1u << 24) - 1);
  return float(std::nearbyint(double(value) * steps) / steps);
}

class MultisampleDepthTexturesTest : public PixelScene {
protected:
  GLuint makeTexture(const MsDepthFormat& f) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture);
    gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), kTextureSamples, f.internalFormat, kTexelSide, kTexelSide,
       GLboolean(GL_TRUE));
    return texture;
  }

  /// Clears every sample of the texture to \p depth and \p stencil with
  /// glClearTexImage, in the client form the format takes; with
  /// \p columns, only the texels of columns [0, columns), with
  /// glClearTexSubImage.
  static void clearTexture(GLuint texture, const MsDepthFormat& f, float depth, uint8_t stencil,
                           GLsizei columns = 0) {
    GLenum format = GL_DEPTH_COMPONENT, type = GL_FLOAT;
    uint32_t words[2] = {0, stencil};
    std::memcpy(&words[0], &depth, 4);
    if (f.stencil && f.unorm24) {
      format = GL_DEPTH_STENCIL;
      type = GL_UNSIGNED_INT_24_8;
      words[0] = uint32_t(std::nearbyint(double(depth) * double((1u << 24) - 1))) << 8 | stencil;
    } else if (f.stencil) {
      format = GL_DEPTH_STENCIL;
      type = GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
    }
    const void* data = words;
    if (columns == 0)
      gl("glClearTexImage", texture, GLint(0), format, type, data);
    else
      gl("glClearTexSubImage", texture, GLint(0), GLint(0), GLint(0), GLint(0), columns, kTexelSide, GLsizei(1), format,
         type, data);
  }

  /// A framebuffer with the texture as its depth (and, with stencil, its
  /// stencil) attachment and no colour, left bound.
  static GLuint attach(GLuint texture, const MsDepthFormat& f) {
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER),
       GLenum(f.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT), GLenum(GL_TEXTURE_2D_MULTISAMPLE),
       texture, GLint(0));
    gl("glDrawBuffer", GLenum(GL_NONE));
    gl("glReadBuffer", GLenum(GL_NONE));
    EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    return framebuffer;
  }

  /// Fetches each sample of the bound texture (the depth, or with
  /// \p stencil the stencil index over 255) into the window's corner and
  /// checks every texel's red value: \p left in the columns below
  /// \p columns, \p right in the others.
  void expectSamples(bool stencil, float left, float right, GLsizei columns = 0) {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLenum(GL_DEPTH_STENCIL_TEXTURE_MODE),
       GLint(stencil ? GL_STENCIL_INDEX : GL_DEPTH_COMPONENT));
    for (GLint sample = 0; sample < kTextureSamples; ++sample) {
      SCOPED_TRACE(testing::Message() << (stencil ? "stencil" : "depth") << " of sample " << sample);
      ASSERT_NO_FATAL_FAILURE(expectSample(sample, stencil, left, right, columns));
    }
  }

  /// Fetches sample \p sample of every texel of the bound texture (its
  /// depth, or with \p stencil its stencil index over 255) into the
  /// window's corner and checks each texel's red value: \p left in the
  /// columns below \p columns, \p right in the others.
  void expectSample(GLint sample, bool stencil, float left, float right, GLsizei columns = 0) {
    const GLuint program = use(kPositionOnly, stencil ? kFetchSampleStencil : kFetchSampleDepth);
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "image"), GLint(0));
    gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, "which"), sample);
    clipVertices({{0.0f, 0.0f}, {float(kTexelSide), 0.0f}, {0.0f, float(kTexelSide)}, {float(kTexelSide), float(kTexelSide)}});
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage image;
    ASSERT_TRUE(readBack(image));
    gl("glDeleteProgram", program);
    // The red values in 8-bit steps, texel by texel, row by row.
    std::vector<long> shown, expected;
    for (uint32_t y = 0; y < uint32_t(kTexelSide); ++y)
      for (uint32_t x = 0; x < uint32_t(kTexelSide); ++x) {
        shown.push_back(std::lround(image.window(x, y).f(0) * 255.0f));
        expected.push_back(std::lround(unorm8(GLsizei(x) < columns ? left : right) * 255.0f));
      }
    EXPECT_EQ(shown, expected);
  }
};

// The depth, and the stencil of the depth-stencil formats, of every
// sample read back as glClearTexImage and then glClearTexSubImage of the
// left columns wrote them: each sample is read where the clear put it.
// Before, a 32-bit float depth with stencil could not be sampled at all,
// the stencil mode read the depth word, and a 24-bit depth with stencil
// kept no stencil: its depth word filled the four-byte texel.
TEST_P(MultisampleDepthTexturesTest, EverySampleReadsBackItsClearedDepthAndStencil) {
  constexpr GLsizei kColumns = 2;
  for (const MsDepthFormat& f : kDepthFormats) {
    SCOPED_TRACE(f.what);
    const GLuint texture = makeTexture(f);
    clearTexture(texture, f, 0.375f, 77);
    clearTexture(texture, f, 0.625f, 140, kColumns);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    ASSERT_NO_FATAL_FAILURE(expectSamples(false, storedDepthOf(f, 0.625f), storedDepthOf(f, 0.375f), kColumns));
    if (f.stencil) {
      ASSERT_NO_FATAL_FAILURE(expectSamples(true, 140.0f / 255.0f, 77.0f / 255.0f, kColumns));
    }
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

/// How a framebuffer clear of the depth attachment is asked for.
enum class DepthClearCall { ClearBuffer, Clear };

// A framebuffer clear of the texture as a depth attachment reaches every
// sample the texture is later fetched from, and leaves the stencil of a
// depth-stencil texture as it was. Before, a framebuffer without colour
// attachments had only the first sample of each pixel cleared, a 24-bit
// depth clear set every stencil to 255, and a float depth with stencil
// had a 4-byte depth buffer laid over its 8-byte texels.
TEST_P(MultisampleDepthTexturesTest, AFramebufferDepthClearReachesEverySampledSample) {
  for (const MsDepthFormat& f : kDepthFormats)
    for (DepthClearCall call : {DepthClearCall::ClearBuffer, DepthClearCall::Clear}) {
      SCOPED_TRACE(testing::Message() << f.what << (call == DepthClearCall::Clear ? ", glClear" : ", glClearBufferfv"));
      const GLuint texture = makeTexture(f);
      clearTexture(texture, f, 0.875f, 33);
      const GLuint framebuffer = attach(texture, f);
      const float depth = 0.25f;
      if (call == DepthClearCall::ClearBuffer) {
        gl("glClearBufferfv", GLenum(GL_DEPTH), GLint(0), &depth);
      } else {
        gl("glClearDepth", double(depth));
        gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
        gl("glClearDepth", 1.0);
      }
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture);
      ASSERT_NO_FATAL_FAILURE(expectSamples(false, storedDepthOf(f, depth), storedDepthOf(f, depth)));
      // A depth clear leaves the stencil glClearTexImage stored.
      if (f.stencil) {
        ASSERT_NO_FATAL_FAILURE(expectSamples(true, 33.0f / 255.0f, 33.0f / 255.0f));
      }
      gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
      gl("glDeleteTextures", GLsizei(1), &texture);
    }
}

constexpr const char* kDepthQuarter = "out vec4 result;\nvoid main() { gl_FragDepth = 0.25; result = vec4(0.0); }\n";

// A depth-tested draw into the texture as a depth attachment, with a
// sample mask of samples 0 and 2, writes its depth into those samples of
// every texel and leaves the others at their cleared depth: each sample
// is fetched from where the draw wrote it. The stencil stays as cleared.
TEST_P(MultisampleDepthTexturesTest, ADepthTestedDrawWritesTheMaskedSamplesWhereTheyAreFetched) {
  constexpr GLbitfield kMask = 0x5;
  for (const MsDepthFormat& f : kDepthFormats) {
    SCOPED_TRACE(f.what);
    const GLuint texture = makeTexture(f);
    clearTexture(texture, f, 0.875f, 33);
    const GLuint framebuffer = attach(texture, f);
    gl("glViewport", GLint(0), GLint(0), kTexelSide, kTexelSide);
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_LESS));
    gl("glEnable", GLenum(GL_SAMPLE_MASK));
    gl("glSampleMaski", GLuint(0), kMask);
    const GLuint program = use(kPositionOnly, kDepthQuarter);
    clipVertices({{0.0f, 0.0f}, {float(Size), 0.0f}, {0.0f, float(Size)}, {float(Size), float(Size)}});
    draw(GL_TRIANGLE_STRIP, 4);
    gl("glDeleteProgram", program);
    gl("glDisable", GLenum(GL_SAMPLE_MASK));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    for (GLint sample = 0; sample < kTextureSamples; ++sample) {
      SCOPED_TRACE(testing::Message() << "sample " << sample);
      const float depth = storedDepthOf(f, (kMask >> sample & 1u) ? 0.25f : 0.875f);
      ASSERT_NO_FATAL_FAILURE(expectSample(sample, false, depth, depth));
    }
    // Depth writes leave every sample's stencil as it was cleared.
    if (f.stencil) {
      ASSERT_NO_FATAL_FAILURE(expectSamples(true, 33.0f / 255.0f, 33.0f / 255.0f));
    }
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// glClearTexImage of a texture already attached reaches the depth the
// next depth test reads: after the texture is cleared to 0.875, attached
// and cleared again to 0.125, a GL_LESS draw at 0.25 fails everywhere and
// every sample keeps 0.125. A depth test against the depth before the
// second clear would pass and store 0.25.
TEST_P(MultisampleDepthTexturesTest, ADepthTestAfterAClearOfTheAttachedTextureReadsTheClearedDepth) {
  for (const MsDepthFormat& f : kDepthFormats) {
    SCOPED_TRACE(f.what);
    const GLuint texture = makeTexture(f);
    clearTexture(texture, f, 0.875f, 33);
    const GLuint framebuffer = attach(texture, f);
    clearTexture(texture, f, 0.125f, 33);
    gl("glViewport", GLint(0), GLint(0), kTexelSide, kTexelSide);
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_LESS));
    const GLuint program = use(kPositionOnly, kDepthQuarter);
    clipVertices({{0.0f, 0.0f}, {float(Size), 0.0f}, {0.0f, float(Size)}, {float(Size), float(Size)}});
    draw(GL_TRIANGLE_STRIP, 4);
    gl("glDeleteProgram", program);
    gl("glDisable", GLenum(GL_DEPTH_TEST));
    gl("glViewport", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture);
    ASSERT_NO_FATAL_FAILURE(expectSamples(false, storedDepthOf(f, 0.125f), storedDepthOf(f, 0.125f)));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// glClearTexImage and glDrawBuffer are desktop calls.
INSTANTIATE_TEST_SUITE_P(Apis, MultisampleDepthTexturesTest,
                         ::testing::Values(ContextRequest::compat(), ContextRequest::core()), ::qa::test::apiName);

} // namespace
} // namespace qa::test
