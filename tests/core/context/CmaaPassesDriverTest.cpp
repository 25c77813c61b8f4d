// The anti-aliasing post-process's passes 1 to 3, compiled by the loaded
// driver and run on the simulated GPU with the test's own GL calls over an
// 8 x 8 RGBA8 texture the test clears, bound as the post-process binds
// them: the half-size edge-difference texture, the two edge textures as
// images and samplers, the working copy on unit 0 with a linear sampler
// and the image itself as the blur's target. The edge differences of pass
// 0 are computed here from the image as the pass defines them (weighted
// difference less 1/13, scaled to 15 and rounded up from 0.01) and
// uploaded; the working copy is the image.
//
// Each case's expected pixels are worked by hand: a flat image and a
// colour step below 1/13 are no edge; a lone pixel has four edges and
// keeps 1 / (1 + 4 x 0.07) of its colour against a black ground; a
// one-pixel line has two parallel edges and is not blurred, and neither
// are pixels with one edge; a one-row step in an edge is a Z, blended
// along its line; the gamma-correct blur encodes its blends with the sRGB
// curve; masks an earlier run left in the edge textures do not count.
#include "core/context/CmaaShaderText.h"
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace qa::test {
namespace {

/// The image's height, and its width unless a case gives another.
constexpr int kSize = 8;
constexpr int kHalf = kSize / 2;
/// A width whose lines run on past the longest line the blur traces.
constexpr int kWide = 136;

struct CmaaPassContext {
  const char* name;
  ContextRequest request;
  bool es;
};

const CmaaPassContext kCmaaPassContexts[] = {
    {"Es31", ContextRequest::gles(3, 1), true},
    {"Compat44", ContextRequest::compat(4, 4), false},
};

/// A grey rectangle cleared into a black image.
struct GreyBox {
  int x, y, width, height;
  int grey;
};

/// One image and the greys the passes leave: every pixel keeps its grey
/// but those listed {x, y, grey}; alpha stays 255.
struct CmaaPixelCase {
  const char* what;
  std::vector<GreyBox> boxes;
  std::vector<std::array<int, 3>> changed;
  /// The mask both edge textures hold before the run, as an earlier run's
  /// combine pass leaves them (no 0x80).
  int staleMask = 0;
  /// The image's width (even).
  int width = kSize;
  /// The blur in gamma-correct mode, as for an sRGB attachment: the
  /// working copy is sRGB, so the blend reads linear colours, and the
  /// result is encoded again.
  bool gamma = false;
};

/// The 8-bit grey of a linear value encoded with the sRGB curve.
int srgbGrey(double linear) {
  const double encoded = linear < 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return int(std::lround(encoded * 255.0));
}

/// The greys of the step at x = 64: row 3 from x = 33 to 96 holds
/// (i + 31.5) / 64 of white at x = 64 + i (the pixels left of the step
/// take white from the row above, those right of it keep theirs against
/// the row below).
std::vector<std::array<int, 3>> longZBlend() {
  std::vector<std::array<int, 3>> pixels;
  for (int i = -31; i <= 32; ++i)
    pixels.push_back({64 + i, 3, int(std::lround(255.0 * (i + 31.5) / 64.0))});
  return pixels;
}

const CmaaPixelCase kCmaaPixelCases[] = {
    {"a flat image", {}, {}},
    // 18 / 255 is below the threshold of 1 / 13.
    {"a lone pixel below the threshold", {{3, 3, 1, 1, 18}}, {}},
    // Four edges: each neighbour weighs 0.07 and is black, so the pixel
    // keeps 1 / 1.28 of its grey: 255 / 1.28 = 199.2.
    {"a lone white pixel", {{3, 3, 1, 1, 255}}, {{3, 3, 199}}},
    // 40 / 255 exceeds 1 / 13 by more than 1 / 15: still four edges,
    // 40 / 1.28 = 31.25. An odd position puts it in a block's lower left.
    {"a lone dark grey pixel", {{4, 4, 1, 1, 40}}, {{4, 4, 31}}},
    // Each pixel of the line has a left and a right edge, its neighbours
    // one edge each.
    {"a vertical line", {{3, 0, 1, kSize, 255}}, {}},
    {"a horizontal line", {{0, 4, kSize, 1, 255}}, {}},
    // A straight step: every pixel along it has one edge.
    {"a vertical step", {{4, 0, kSize - 4, kSize, 255}}, {}},
    // A horizontal edge that steps down one row between x = 2 and x = 3:
    // (2, 3) has its right and upper edges, (3, 3) its left and lower, a
    // Z whose upper line runs 3 pixels to the left (ended by the image's
    // side) and whose lower line runs on past 4 pixels to the right. The
    // blend covers x = -1 .. 2 from the Z: m = (i + 1.35) / 3.85, offset
    // m, m, m - 1, m - 1 rows across the edge from each pixel's centre,
    // so the linear sample takes 0.091, 0.351 of white above and 0.610,
    // 0.870 of white at the pixel.
    {"a horizontal Z", {{0, 4, 3, 4, 255}, {3, 3, 5, 5, 255}}, {{1, 3, 23}, {2, 3, 89}, {3, 3, 156}, {4, 3, 222}}},
    // The same shape transposed: a vertical inverted Z, blended across
    // the columns.
    {"a vertical Z", {{4, 0, 4, 3, 255}, {3, 3, 5, 5, 255}}, {{3, 1, 23}, {3, 2, 89}, {3, 3, 156}, {3, 4, 222}}},
    // The same step at x = 64 of a wide image: both lines run on past 64
    // pixels, so the blend covers x = 64 - 31 .. 64 + 32 with
    // m = (i + 31.5) / 64: 0.5 / 64 of white at the first pixel and
    // 0.5 / 64 of black at the last, the pixels beyond untouched.
    {"a Z longer than the traced lines",
     {{0, 4, 65, 4, 255}, {65, 3, kWide - 65, 5, 255}},
     longZBlend(),
     0,
     kWide},
    // The lone white pixel and the Z in gamma-correct mode: black and
    // white read as 0 and 1 either way, the blends are encoded.
    {"a lone white pixel, gamma-correct", {{3, 3, 1, 1, 255}}, {{3, 3, srgbGrey(1.0 / 1.28)}}, 0, kSize, true},
    {"a horizontal Z, gamma-correct",
     {{0, 4, 3, 4, 255}, {3, 3, 5, 5, 255}},
     {{1, 3, srgbGrey(0.35 / 3.85)},
      {2, 3, srgbGrey(1.35 / 3.85)},
      {3, 3, srgbGrey(2.35 / 3.85)},
      {4, 3, srgbGrey(3.35 / 3.85)}},
     0,
     kSize,
     true},
    // Four edges everywhere, had they counted.
    {"a vertical line beside stale masks", {{3, 0, 1, kSize, 255}}, {}, 15},
};

/// The greys of the image a case clears.
std::vector<int> caseGreys(const CmaaPixelCase& c) {
  std::vector<int> greys(size_t(c.width * kSize), 0);
  for (const GreyBox& box : c.boxes)
    for (int y = box.y; y < box.y + box.height; ++y)
      for (int x = box.x; x < box.x + box.width; ++x)
        greys[size_t(y * c.width + x)] = box.grey;
  return greys;
}

/// Pass 0's texel of each block: per block pixel, the quantised strength
/// of its edge towards x + 1 in bits 0-3 and towards y + 1 in bits 4-7.
/// The luminance weights sum to 1, so a grey step weighs its difference.
std::vector<uint8_t> edgeDifferences(const std::vector<int>& greys, int width) {
  auto grey = [&](int x, int y) {
    return float(greys[size_t(std::min(y, kSize - 1) * width + std::min(x, width - 1))]) / 255.0f;
  };
  auto strength = [](float a, float b) {
    const float e = std::clamp(std::fabs(a - b) - 1.0f / 13.0f, 0.0f, 1.0f);
    return uint8_t(e * 15.0f + 0.99f);
  };
  const int blocksAcross = width / 2;
  std::vector<uint8_t> texels(size_t(blocksAcross * kHalf * 4));
  for (int by = 0; by < kHalf; ++by)
    for (int bx = 0; bx < blocksAcross; ++bx)
      for (int i = 0; i < 4; ++i) {
        const int x = 2 * bx + (i & 1), y = 2 * by + (i >> 1);
        texels[size_t((by * blocksAcross + bx) * 4 + i)] =
            uint8_t(strength(grey(x, y), grey(x + 1, y)) | (strength(grey(x, y), grey(x, y + 1)) << 4));
      }
  return texels;
}

class CmaaPassesDriverTest : public ShaderCompileContext, public ::testing::WithParamInterface<CmaaPassContext> {
protected:
  ContextRequest request() const override { return GetParam().request; }

  static GLuint newTexture(GLenum format, int width, int height) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), format, GLsizei(width), GLsizei(height));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_S), GLint(GL_CLAMP_TO_EDGE));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_T), GLint(GL_CLAMP_TO_EDGE));
    return texture;
  }

  static void upload(GLuint texture, int width, int height, GLenum format, const void* data) {
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(width), GLsizei(height),
       format, GLenum(GL_UNSIGNED_BYTE), data);
  }

  GLuint passProgram(uint32_t pass, bool gamma = false) {
    const bool es = GetParam().es;
    const char* vertex[] = {es ? kCmaaVertexShaderEs : kCmaaVertexShaderDesktop};
    const char* fragment[8];
    cmaaFragmentStrings(es, pass, gamma, false, fragment);
    GLuint program = gl<GLuint>("glCreateProgram");
    for (GLenum type : {GLenum(GL_VERTEX_SHADER), GLenum(GL_FRAGMENT_SHADER)}) {
      const bool isVertex = type == GL_VERTEX_SHADER;
      GLuint shader = gl<GLuint>("glCreateShader", type);
      gl("glShaderSource", shader, GLsizei(isVertex ? 1 : 8), isVertex ? vertex : fragment,
         static_cast<const GLint*>(nullptr));
      gl("glCompileShader", shader);
      EXPECT_EQ(outcomeOf(shader).status, 1) << outcomeOf(shader).log;
      gl("glAttachShader", program, shader);
      gl("glDeleteShader", shader);
    }
    linkExpectingSuccess(program);
    gl("glUseProgram", program);
    const struct {
      const char* name;
      GLint unit;
    } samplers[] = {{"g_screenTexture", 0}, {"g_src0TextureFlt", 1}, {"g_src0Texture4Uint", 1}};
    for (const auto& s : samplers)
      gl("glUniform1i", gl<GLint>("glGetUniformLocation", program, s.name), s.unit);
    return program;
  }

  /// The size the programs that sample at normalised coordinates use.
  static void setScreenSize(GLuint program, int width) {
    gl("glUseProgram", program);
    gl("glUniform2f", gl<GLint>("glGetUniformLocation", program, "g_Constants.OneOverScreenSize"), 1.0f / float(width),
       1.0f / float(kSize));
  }

  static void bindImage(GLuint unit, GLuint texture, GLenum format) {
    gl("glBindImageTexture", unit, texture, GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_WRITE_ONLY),
       format);
  }

  static void bindUnit(GLenum unit, GLuint texture) {
    gl("glActiveTexture", GLenum(GL_TEXTURE0 + unit));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  }

  static void depth(GLenum func, bool write) {
    gl("glDepthFunc", func);
    gl("glDepthMask", GLboolean(write ? GL_TRUE : GL_FALSE));
  }

  static void drawPass(GLuint program) {
    gl("glUseProgram", program);
    gl("glDrawArrays", GLenum(GL_TRIANGLE_STRIP), GLint(0), GLsizei(4));
    gl("glMemoryBarrier", GLbitfield(GL_ALL_BARRIER_BITS));
  }

  static void attachColour(GLuint texture) {
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
       GLint(0));
  }

  static std::vector<std::array<uint8_t, 4>> readImage(int width) {
    std::vector<std::array<uint8_t, 4>> pixels(size_t(width * kSize));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(width), GLsizei(kSize), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), pixels.data());
    return pixels;
  }
};

TEST_P(CmaaPassesDriverTest, EdgesAreBlendedAsTheAlgorithmComputes) {
  const float strip[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
  GLuint vertexArray = 0, buffer = 0, sampler = 0, mask = 0, framebuffer = 0;
  gl("glGenVertexArrays", GLsizei(1), &vertexArray);
  gl("glBindVertexArray", vertexArray);
  gl("glGenBuffers", GLsizei(1), &buffer);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
  gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof strip), static_cast<const void*>(strip),
     GLenum(GL_STATIC_DRAW));
  gl("glVertexAttribPointer", GLuint(0), GLint(3), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
     static_cast<const void*>(nullptr));
  gl("glEnableVertexAttribArray", GLuint(0));
  gl("glGenSamplers", GLsizei(1), &sampler);
  gl("glSamplerParameteri", sampler, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
  gl("glSamplerParameteri", sampler, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_LINEAR));
  gl("glSamplerParameteri", sampler, GLenum(GL_TEXTURE_WRAP_S), GLint(GL_CLAMP_TO_EDGE));
  gl("glSamplerParameteri", sampler, GLenum(GL_TEXTURE_WRAP_T), GLint(GL_CLAMP_TO_EDGE));
  gl("glGenRenderbuffers", GLsizei(1), &mask);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), mask);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH_COMPONENT16), GLsizei(kWide / 2),
     GLsizei(kHalf));
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER), mask);
  const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
  gl("glDrawBuffers", GLsizei(1), &drawBuffer);
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  // Slot 0 is the gamma-correct blur.
  GLuint programs[4];
  programs[0] = passProgram(3, true);
  for (uint32_t pass = 1; pass < 4; ++pass)
    programs[pass] = passProgram(pass);

  for (const CmaaPixelCase& c : kCmaaPixelCases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> greys = caseGreys(c);
    std::vector<uint8_t> texels;
    for (int g : greys)
      texels.insert(texels.end(), {uint8_t(g), uint8_t(g), uint8_t(g), 255});
    const int w = c.width;
    const GLuint image = newTexture(GL_RGBA8, w, kSize);
    const GLuint copy = newTexture(c.gamma ? GL_SRGB8_ALPHA8 : GL_RGBA8, w, kSize);
    const GLuint edges[2] = {newTexture(GL_R8, w, kSize), newTexture(GL_R8, w, kSize)};
    const GLuint differences = newTexture(GL_RGBA8UI, w / 2, kHalf);
    upload(image, w, kSize, GL_RGBA, texels.data());
    upload(copy, w, kSize, GL_RGBA, texels.data());
    const std::vector<uint8_t> edgeTexels = edgeDifferences(greys, w);
    upload(differences, w / 2, kHalf, GL_RGBA_INTEGER, edgeTexels.data());
    setScreenSize(programs[2], w);
    const GLuint blur = programs[c.gamma ? 0 : 3];
    setScreenSize(blur, w);
    gl("glViewport", GLint(0), GLint(0), GLsizei(w), GLsizei(kSize));
    for (GLuint e : edges) {
      const GLfloat stale = float(c.staleMask) / 255.0f;
      const GLfloat value[4] = {stale, stale, stale, stale};
      attachColour(e);
      gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), value);
    }
    attachColour(0);
    gl("glViewport", GLint(0), GLint(0), GLsizei(w / 2), GLsizei(kHalf));
    // Every block runs pass 1, as for a pass 0 that marked them all.
    gl("glDepthMask", GLboolean(GL_TRUE));
    gl("glClearDepthf", 1.0f);
    gl("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));

    // Pass 1: the dominant edges, marked with 0x80.
    depth(GL_LESS, false);
    bindUnit(1, differences);
    bindImage(0, edges[1], GL_R8);
    drawPass(programs[1]);
    // Pass 2: the combined masks; blocks with a pixel of two edges or
    // more are marked for the blur.
    depth(GL_ALWAYS, true);
    bindUnit(1, edges[1]);
    bindImage(0, 0, GL_R8);
    bindImage(2, edges[0], GL_R8);
    drawPass(programs[2]);
    // Pass 3: the blend into the image.
    depth(GL_LESS, false);
    bindUnit(0, copy);
    gl("glBindSampler", GLuint(0), sampler);
    bindUnit(1, edges[0]);
    bindImage(2, 0, GL_R8);
    bindImage(1, image, GL_RGBA8);
    drawPass(blur);
    gl("glBindSampler", GLuint(0), GLuint(0));
    bindImage(1, 0, GL_RGBA8);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

    attachColour(image);
    const std::vector<std::array<uint8_t, 4>> after = readImage(w);
    attachColour(0);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < w; ++x) {
        int expected = greys[size_t(y * w + x)];
        for (const std::array<int, 3>& p : c.changed)
          if (p[0] == x && p[1] == y)
            expected = p[2];
        const std::array<uint8_t, 4>& is = after[size_t(y * w + x)];
        for (int channel = 0; channel < 3; ++channel)
          EXPECT_LE(std::abs(int(is[size_t(channel)]) - expected), 1)
              << "pixel " << x << ", " << y << " channel " << channel << ": " << int(is[size_t(channel)]);
        EXPECT_EQ(is[3], 255) << "pixel " << x << ", " << y;
      }
    const GLuint textures[5] = {image, copy, edges[0], edges[1], differences};
    gl("glDeleteTextures", GLsizei(5), textures);
  }
}

INSTANTIATE_TEST_SUITE_P(Contexts, CmaaPassesDriverTest, ::testing::ValuesIn(kCmaaPassContexts),
                         [](const ::testing::TestParamInfo<CmaaPassContext>& info) { return info.param.name; });

} // namespace
} // namespace qa::test
