// The anti-aliasing post-process run by the loaded driver through
// glApplyFramebufferAttachmentCMAAZAREL on an ES 3.1 and a desktop 4.4
// context: the four passes run on the simulated GPU over a framebuffer's
// colour attachment and write the result back into it, the application's
// state is as it was afterwards, and the objects the pass keeps between
// calls cannot be reached by name.
//
// Expected pixels are worked by hand from the algorithm: a flat image has
// no edge; a lone white pixel on black has four edges and keeps
// 1 / (1 + 4 x 0.07) of its grey (199); a one-row step in a horizontal
// edge is a Z whose upper line runs 3 pixels to the image's side and
// whose lower line runs on, blended over x = 1 .. 4 with
// m = (i + 1.35) / 3.85 (23, 89, 156, 222).
#include "platform/kernel/M407Uapi.h"
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace qa::test {
namespace {

constexpr int kSide = 8;

struct CmaaRunContext {
  const char* name;
  ContextRequest request;
  bool es;
};

const CmaaRunContext kCmaaRunContexts[] = {
    {"Es31", ContextRequest::gles(3, 1), true},
    {"Compat44", ContextRequest::compat(4, 4), false},
};

/// A grey rectangle cleared into a black image.
struct GreyRect {
  int x, y, width, height, grey;
};

/// One image and the greys the run leaves: every pixel keeps its grey but
/// those listed {x, y, grey}.
struct CmaaImageCase {
  const char* what;
  std::vector<GreyRect> rects;
  std::vector<std::array<int, 3>> changed;
};

const CmaaImageCase kLoneWhitePixel = {"a lone white pixel", {{3, 3, 1, 1, 255}}, {{3, 3, 199}}};

const CmaaImageCase kCmaaImageCases[] = {
    {"a flat image", {}, {}},
    // 18 / 255 is below the threshold of 1 / 13.
    {"a lone pixel below the threshold", {{3, 3, 1, 1, 18}}, {}},
    kLoneWhitePixel,
    // Two parallel edges on each pixel of the line: nothing is blurred.
    {"a vertical line", {{3, 0, 1, kSide, 255}}, {}},
    {"a horizontal Z", {{0, 4, 3, 4, 255}, {3, 3, 5, 5, 255}}, {{1, 3, 23}, {2, 3, 89}, {3, 3, 156}, {4, 3, 222}}},
};

std::vector<int> greysOf(const CmaaImageCase& c) {
  std::vector<int> greys(size_t(kSide * kSide), 0);
  for (const GreyRect& r : c.rects)
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x)
        greys[size_t(y * kSide + x)] = r.grey;
  return greys;
}

/// The application state a call must leave as it found it.
struct AppState {
  GLint images[3][6];
  GLint activeTexture, textures[2], samplers[2];
  GLint program, vertexArray, readFramebuffer, drawFramebuffer, arrayBuffer;
  GLboolean depthTest, depthMask, blend, cull, scissor, stencil, discard;
  GLint depthFunc;
  GLboolean colorMask[4];
  GLint viewport[4];
  GLint polygonMode[2];

};

class CmaaPostProcessDriverTest : public ShaderCompileContext,
                                  public ::testing::WithParamInterface<CmaaRunContext> {
protected:
  ContextRequest request() const override { return GetParam().request; }
  // Freed buffers go back to the kernel instead of a reuse cache, so that
  // creations count every allocation a call makes.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_osklBoReuseStrategy", "15"}};
  }

  /// A framebuffer of one kSide x kSide GL_RGBA8 texture holding the
  /// case's image, bound for drawing and reading.
  GLuint imageFramebuffer(const CmaaImageCase& c) {
    gl("glGenTextures", GLsizei(1), &Image);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Image);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(kSide), GLsizei(kSide));
    upload(c);
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), Image,
       GLint(0));
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
    return framebuffer;
  }

  void upload(const CmaaImageCase& c) const {
    std::vector<uint8_t> texels;
    for (int g : greysOf(c))
      texels.insert(texels.end(), {uint8_t(g), uint8_t(g), uint8_t(g), 255});
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Image);
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kSide), GLsizei(kSide),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
  }

  /// The read framebuffer's pixels against the case's, each channel within
  /// \p tolerance.
  static void expectImage(const CmaaImageCase& c, int tolerance = 1) {
    std::vector<uint8_t> pixels(size_t(kSide * kSide * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(kSide), GLsizei(kSide), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(pixels.data()));
    const std::vector<int> greys = greysOf(c);
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        int expected = greys[size_t(y * kSide + x)];
        for (const std::array<int, 3>& p : c.changed) {
          if (p[0] == x && p[1] == y)
            expected = p[2];
        }
        for (int channel = 0; channel < 3; ++channel) {
          const int got = pixels[size_t((y * kSide + x) * 4 + channel)];
          if (std::abs(got - expected) > tolerance && wrong++ < 6)
            ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << channel << ": " << got << ", want "
                          << expected;
        }
      }
  }

  /// The primitives the kernel received since batch \p start.
  static size_t passesSince(size_t start) { return primitivesFlushedSince(start); }

  /// The application state a call must leave as it found it.
  static AppState readAppState(bool es) {
    AppState s{};
    const GLenum imagePnames[6] = {GL_IMAGE_BINDING_NAME,  GL_IMAGE_BINDING_LEVEL,  GL_IMAGE_BINDING_LAYERED,
                                   GL_IMAGE_BINDING_LAYER, GL_IMAGE_BINDING_ACCESS, GL_IMAGE_BINDING_FORMAT};
    for (GLuint unit = 0; unit < 3; ++unit)
      for (int p = 0; p < 6; ++p)
        gl("glGetIntegeri_v", imagePnames[p], unit, &s.images[unit][p]);
    gl("glGetIntegerv", GLenum(GL_ACTIVE_TEXTURE), &s.activeTexture);
    for (GLuint unit = 0; unit < 2; ++unit) {
      gl("glActiveTexture", GLenum(GL_TEXTURE0 + unit));
      gl("glGetIntegerv", GLenum(GL_TEXTURE_BINDING_2D), &s.textures[unit]);
      gl("glGetIntegerv", GLenum(GL_SAMPLER_BINDING), &s.samplers[unit]);
    }
    gl("glActiveTexture", GLenum(s.activeTexture));
    gl("glGetIntegerv", GLenum(GL_CURRENT_PROGRAM), &s.program);
    gl("glGetIntegerv", GLenum(GL_VERTEX_ARRAY_BINDING), &s.vertexArray);
    gl("glGetIntegerv", GLenum(GL_READ_FRAMEBUFFER_BINDING), &s.readFramebuffer);
    gl("glGetIntegerv", GLenum(GL_DRAW_FRAMEBUFFER_BINDING), &s.drawFramebuffer);
    gl("glGetIntegerv", GLenum(GL_ARRAY_BUFFER_BINDING), &s.arrayBuffer);
    auto on = [](GLenum cap) { return gl<GLboolean>("glIsEnabled", cap); };
    s.depthTest = on(GL_DEPTH_TEST);
    s.blend = on(GL_BLEND);
    s.cull = on(GL_CULL_FACE);
    s.scissor = on(GL_SCISSOR_TEST);
    s.stencil = on(GL_STENCIL_TEST);
    s.discard = on(GL_RASTERIZER_DISCARD);
    gl("glGetBooleanv", GLenum(GL_DEPTH_WRITEMASK), &s.depthMask);
    gl("glGetIntegerv", GLenum(GL_DEPTH_FUNC), &s.depthFunc);
    gl("glGetBooleanv", GLenum(GL_COLOR_WRITEMASK), s.colorMask);
    gl("glGetIntegerv", GLenum(GL_VIEWPORT), s.viewport);
    if (!es)
      gl("glGetIntegerv", GLenum(GL_POLYGON_MODE), s.polygonMode);
    return s;
  }

  GLuint Image = 0;
};

TEST_P(CmaaPostProcessDriverTest, EdgesOfTheAttachmentAreBlendedInPlace) {
  for (const CmaaImageCase& c : kCmaaImageCases) {
    SCOPED_TRACE(c.what);
    GLuint framebuffer = imageFramebuffer(c);
    gl("glApplyFramebufferAttachmentCMAAZAREL");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectImage(c);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &Image);
  }
}

// Four passes a call, each one strip; a second call on the same target
// makes no new memory and still runs all four, and a third on another
// image of it finds that image's edges only.
TEST_P(CmaaPostProcessDriverTest, ASecondCallOnTheSameTargetRebuildsNothing) {
  GLuint framebuffer = imageFramebuffer(kLoneWhitePixel);
  gl("glFlush");
  size_t start = kernel().submittedBatches().size();
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  EXPECT_GE(passesSince(start), 4u);
  expectImage(kLoneWhitePixel);
  upload(kLoneWhitePixel);
  gl("glFlush");
  const unsigned created = kernel().ioctlCount(M407_IOCTL_GEM_CREATE);
  start = kernel().submittedBatches().size();
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  EXPECT_EQ(kernel().ioctlCount(M407_IOCTL_GEM_CREATE), created);
  EXPECT_EQ(passesSince(start), 4u);
  expectImage(kLoneWhitePixel);
  // A flat image on the same target next: the edges the earlier runs found
  // are not taken for its own, and nothing changes.
  const CmaaImageCase flat = {"a flat image", {}, {}};
  upload(flat);
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  expectImage(flat);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
}

// Between calls none of the pass's textures, renderbuffer, sampler or
// vertex array answers to a name, and names the application makes after
// a call are fresh objects.
TEST_P(CmaaPostProcessDriverTest, TheObjectsOfThePassAreHiddenBetweenCalls) {
  GLuint framebuffer = imageFramebuffer(kLoneWhitePixel);
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  for (GLuint name = 1; name < 40; ++name) {
    EXPECT_EQ(gl<GLboolean>("glIsTexture", name), GLboolean(name == Image)) << "texture " << name;
    EXPECT_FALSE(gl<GLboolean>("glIsRenderbuffer", name)) << "renderbuffer " << name;
    EXPECT_FALSE(gl<GLboolean>("glIsSampler", name)) << "sampler " << name;
    EXPECT_FALSE(gl<GLboolean>("glIsVertexArray", name)) << "vertex array " << name;
  }
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  GLint width = -1;
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
  EXPECT_EQ(width, 0) << "texture " << texture << " is a new one";
  // The pass takes names again for its run and gives them back.
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(gl<GLboolean>("glIsTexture", texture));
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
  EXPECT_EQ(width, 0);
  gl("glDeleteTextures", GLsizei(1), &texture);
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
}

void expectSameState(const AppState& a, const AppState& b) {
  for (int unit = 0; unit < 3; ++unit)
    for (int p = 0; p < 6; ++p)
      EXPECT_EQ(a.images[unit][p], b.images[unit][p]) << "image unit " << unit << " query " << p;
  EXPECT_EQ(a.activeTexture, b.activeTexture);
  for (int unit = 0; unit < 2; ++unit) {
    EXPECT_EQ(a.textures[unit], b.textures[unit]) << "unit " << unit;
    EXPECT_EQ(a.samplers[unit], b.samplers[unit]) << "unit " << unit;
  }
  EXPECT_EQ(a.program, b.program);
  EXPECT_EQ(a.vertexArray, b.vertexArray);
  EXPECT_EQ(a.readFramebuffer, b.readFramebuffer);
  EXPECT_EQ(a.drawFramebuffer, b.drawFramebuffer);
  EXPECT_EQ(a.arrayBuffer, b.arrayBuffer);
  EXPECT_EQ(a.depthTest, b.depthTest);
  EXPECT_EQ(a.depthMask, b.depthMask);
  EXPECT_EQ(a.depthFunc, b.depthFunc);
  EXPECT_EQ(a.blend, b.blend);
  EXPECT_EQ(a.cull, b.cull);
  EXPECT_EQ(a.scissor, b.scissor);
  EXPECT_EQ(a.stencil, b.stencil);
  EXPECT_EQ(a.discard, b.discard);
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(a.colorMask[c], b.colorMask[c]) << "colour mask " << c;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(a.viewport[i], b.viewport[i]) << "viewport " << i;
  EXPECT_EQ(a.polygonMode[0], b.polygonMode[0]);
  EXPECT_EQ(a.polygonMode[1], b.polygonMode[1]);
}

// The application's bindings, enables, masks, pending error and debug log
// are as it left them, and its masks, scissor, blending and discard do
// not reach the passes: the image is blended all the same.
TEST_P(CmaaPostProcessDriverTest, TheApplicationsStateIsAsBeforeAndDoesNotReachThePasses) {
  const bool es = GetParam().es;
  GLuint draw = imageFramebuffer(kLoneWhitePixel);
  GLuint objects[4] = {};
  gl("glGenTextures", GLsizei(2), objects);
  for (int i = 0; i < 2; ++i) {
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), objects[i]);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(2), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  }
  gl("glBindImageTexture", GLuint(0), objects[0], GLint(1), GLboolean(GL_FALSE), GLint(0), GLenum(GL_READ_ONLY),
     GLenum(GL_RGBA8));
  gl("glBindImageTexture", GLuint(2), objects[1], GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_READ_WRITE),
     GLenum(GL_R32UI));
  GLuint samplers[2] = {};
  gl("glGenSamplers", GLsizei(2), samplers);
  gl("glActiveTexture", GLenum(GL_TEXTURE1));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), objects[0]);
  gl("glBindSampler", GLuint(1), samplers[0]);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), objects[1]);
  gl("glBindSampler", GLuint(0), samplers[1]);
  gl("glActiveTexture", GLenum(GL_TEXTURE3));
  const GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program,
     compiled(GL_VERTEX_SHADER, es ? "#version 310 es\nvoid main() { gl_Position = vec4(0.0); }\n"
                                   : "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n"));
  gl("glAttachShader", program,
     compiled(GL_FRAGMENT_SHADER, es ? "#version 310 es\nprecision mediump float;\nout vec4 c;\n"
                                       "void main() { c = vec4(1.0); }\n"
                                     : "#version 430\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
  linkExpectingSuccess(program);
  gl("glUseProgram", program);
  gl("glGenVertexArrays", GLsizei(1), &objects[2]);
  gl("glBindVertexArray", objects[2]);
  gl("glGenBuffers", GLsizei(1), &objects[3]);
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), objects[3]);
  GLuint read = 0;
  gl("glGenFramebuffers", GLsizei(1), &read);
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), read);
  for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_RASTERIZER_DISCARD})
    gl("glEnable", cap);
  gl("glDepthFunc", GLenum(GL_GREATER));
  gl("glDepthMask", GLboolean(GL_FALSE));
  gl("glColorMask", GLboolean(GL_FALSE), GLboolean(GL_TRUE), GLboolean(GL_FALSE), GLboolean(GL_TRUE));
  gl("glScissor", GLint(0), GLint(0), GLsizei(1), GLsizei(1));
  gl("glViewport", GLint(1), GLint(2), GLsizei(3), GLsizei(5));
  if (!es)
    gl("glPolygonMode", GLenum(GL_FRONT_AND_BACK), GLenum(GL_LINE));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  GLint logged = -1;
  gl("glGetIntegerv", GLenum(GL_DEBUG_LOGGED_MESSAGES), &logged);
  const AppState before = readAppState(es);
  // An error the application has not read yet.
  gl("glActiveTexture", GLenum(0));

  gl("glApplyFramebufferAttachmentCMAAZAREL");

  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "the application's own error";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  drainLog();
  gl("glGetIntegerv", GLenum(GL_DEBUG_LOGGED_MESSAGES), &logged);
  EXPECT_EQ(logged, 0);
  expectSameState(readAppState(es), before);
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), draw);
  expectImage(kLoneWhitePixel);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// GL_RGB565 attachments are bound as images only by the driver's own
// passes; through the entry point the image is processed. The lone pixel
// keeps 1 / 1.28 of white in 5 and 6 bits (24 / 31 and 49 / 63).
TEST_P(CmaaPostProcessDriverTest, ASixteenBitAttachmentIsProcessed) {
  GLuint texture = 0, framebuffer = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGB565), GLsizei(kSide), GLsizei(kSide));
  std::vector<uint16_t> texels(size_t(kSide * kSide), 0);
  texels[size_t(3 * kSide + 3)] = 0xFFFF;
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kSide), GLsizei(kSide),
     GLenum(GL_RGB), GLenum(GL_UNSIGNED_SHORT_5_6_5), static_cast<const void*>(texels.data()));
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
     GLint(0));
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const CmaaImageCase blended = {"a lone white pixel in 5-6-5", {{3, 3, 1, 1, 255}}, {{3, 3, 198}}};
  expectImage(blended, 2);
}

// Renderbuffer attachments are processed as texture ones are: the lone
// pixel is drawn with a scissored clear. In 5-6-5 it keeps 24 / 31 of red
// and blue and 49 / 63 of green (197 and 198).
TEST_P(CmaaPostProcessDriverTest, RenderbufferAttachmentsAreProcessed) {
  const struct {
    GLenum format;
    int grey;
    int tolerance;
  } cases[] = {{GL_RGBA8, 199, 1}, {GL_RGB565, 198, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    GLuint renderbuffer = 0, framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), c.format, GLsizei(kSide), GLsizei(kSide));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer);
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glEnable", GLenum(GL_SCISSOR_TEST));
    gl("glScissor", GLint(3), GLint(3), GLsizei(1), GLsizei(1));
    gl("glClearColor", 1.0f, 1.0f, 1.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
    gl("glApplyFramebufferAttachmentCMAAZAREL");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectImage({"a lone white pixel", {{3, 3, 1, 1, 255}}, {{3, 3, c.grey}}}, c.tolerance);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(1), &renderbuffer);
  }
}

// An array or cube attachment is processed on its own layer or face only:
// every layer holds the lone pixel, the attached one is blended and
// another keeps its white.
TEST_P(CmaaPostProcessDriverTest, ArrayAndCubeAttachmentsAreProcessedOnTheirLayer) {
  const struct {
    const char* what;
    GLenum target;
    GLsizei layers;
    GLint processed;
    GLint untouched;
  } cases[] = {
      {"a 2D array", GL_TEXTURE_2D_ARRAY, 3, 1, 2},
      {"a cube map", GL_TEXTURE_CUBE_MAP, 6, 2, 0},
      // Layer-face 8 is face 2 of the second cube.
      {"a cube-map array", GL_TEXTURE_CUBE_MAP_ARRAY, 12, 8, 2},
  };
  std::vector<uint8_t> texels;
  for (int g : greysOf(kLoneWhitePixel))
    texels.insert(texels.end(), {uint8_t(g), uint8_t(g), uint8_t(g), 255});
  const CmaaImageCase asDrawn = {"the pixel as drawn", {{3, 3, 1, 1, 255}}, {}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint texture = 0, framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", c.target, texture);
    const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
    if (cube)
      gl("glTexStorage2D", c.target, GLsizei(1), GLenum(GL_RGBA8), GLsizei(kSide), GLsizei(kSide));
    else
      gl("glTexStorage3D", c.target, GLsizei(1), GLenum(GL_RGBA8), GLsizei(kSide), GLsizei(kSide), c.layers);
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    for (GLint layer = 0; layer < c.layers; ++layer) {
      if (cube)
        gl("glTexSubImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer), GLint(0), GLint(0), GLint(0),
           GLsizei(kSide), GLsizei(kSide), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
           static_cast<const void*>(texels.data()));
      else
        gl("glTexSubImage3D", c.target, GLint(0), GLint(0), GLint(0), layer, GLsizei(kSide), GLsizei(kSide),
           GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
    }
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    auto attach = [&](GLint layer) {
      if (cube)
        gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
           GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer), texture, GLint(0));
      else
        gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), texture, GLint(0),
           layer);
    };
    attach(c.processed);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glApplyFramebufferAttachmentCMAAZAREL");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectImage(kLoneWhitePixel);
    attach(c.untouched);
    expectImage(asDrawn);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

// A multisampled attachment is refused before anything is drawn.
TEST_P(CmaaPostProcessDriverTest, AMultisampledAttachmentIsRefusedWithNothingDrawn) {
  GLuint renderbuffer = 0, framebuffer = 0;
  gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_RGBA8), GLsizei(kSide),
     GLsizei(kSide));
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffer);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  const size_t start = kernel().submittedBatches().size();
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(passesSince(start), 0u);
}

// The edge textures of a first call are cleared whatever the application's
// scissor, discard and colour mask: memory that textures the application
// filled with white and deleted comes back from the reuse cache, and would
// otherwise hold masks marked as found in this run.
class CmaaOverReusedMemory : public CmaaPostProcessDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return {}; }
};

TEST_P(CmaaOverReusedMemory, TheEdgeTexturesStartWithoutEdges) {
  std::vector<GLuint> used(16);
  gl("glGenTextures", GLsizei(used.size()), used.data());
  const std::vector<uint8_t> white(size_t(kSide * kSide * 4), 0xFF);
  gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
  for (size_t i = 0; i < used.size(); ++i) {
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), used[i]);
    const bool edges = i % 2 == 0;
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(edges ? GL_R8 : GL_RGBA8), GLsizei(kSide),
       GLsizei(kSide));
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(kSide), GLsizei(kSide),
       GLenum(edges ? GL_RED : GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(white.data()));
  }
  gl("glFinish");
  gl("glDeleteTextures", GLsizei(used.size()), used.data());
  const CmaaImageCase flat = {"a flat image", {}, {}};
  GLuint framebuffer = imageFramebuffer(flat);
  gl("glColorMask", GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE));
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", GLint(0), GLint(0), GLsizei(1), GLsizei(1));
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectImage(flat);
  gl("glDeleteFramebuffers", GLsizei(1), &framebuffer);
}

INSTANTIATE_TEST_SUITE_P(Contexts, CmaaOverReusedMemory, ::testing::ValuesIn(kCmaaRunContexts),
                         [](const ::testing::TestParamInfo<CmaaRunContext>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Contexts, CmaaPostProcessDriverTest, ::testing::ValuesIn(kCmaaRunContexts),
                         [](const ::testing::TestParamInfo<CmaaRunContext>& info) { return info.param.name; });

} // namespace
} // namespace qa::test
