//===- tests/platform/gpu/PixelScene.h - Drawing and reading back pixels --===//
//
// The fixture of the pixel tests: a 64 x 64 double-buffered RGBA8 window
// with depth 24 and stencil 8, and a context of the API the test is
// instantiated for (compatibility 4.4, core 4.4 or GLES 3.1) current on it.
// Programs are written once in a version-neutral body; the fixture puts
// the version line (and the precision line GLES needs) in front. Draws
// take positions in window pixels and send them as clip coordinates; the
// back buffer is read back after the batch is flushed.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_PLATFORM_GPU_PIXELSCENE_H
#define QA_TESTS_PLATFORM_GPU_PIXELSCENE_H

#include "tests/support/GpuReadback.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/LoadedWindowContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {

/// The B8G8R8A8_UNORM layout of an 8-bit RGBA window buffer.
constexpr uint32_t kWindowBufferFormat = 192;
constexpr uint32_t kBackLeft = 1;

inline std::string apiName(const ::testing::TestParamInfo<ContextRequest> &Info) {
  switch (Info.param.Api) {
  case LoaderApi::Core:
    return "Core44";
  case LoaderApi::Gles3:
    return "Gles31";
  default:
    return "Compat44";
  }
}

class PixelScene : public LoadedWindowContext, public ::testing::WithParamInterface<ContextRequest> {
protected:
  static constexpr int Size = 64;

  void SetUp() override {
    LoadedWindowContext::SetUp();
    if (HasFatalFailure())
      return;
    W = makeWindow(windowFormat(), Size, Size);
    ASSERT_NE(W.Drawable, nullptr) << "no double-buffered RGBA8 configuration with depth 24 and stencil 8"
                                   << (windowFormat().Samples ? " of the asked samples" : "");
    const ContextRequest R = GetParam();
    const uint32_t Flags = 0;
    std::vector<uint32_t> Pairs = {0, uint32_t(R.Major), 1, uint32_t(R.Minor), 2, Flags};
    unsigned Error = 0;
    DriContextHandle *C = dri2_->createContextAttribs(screen_->handle(), int(R.Api), W.Config, nullptr,
                                                      unsigned(Pairs.size() / 2), Pairs.data(), &Error, nullptr);
    ASSERT_NE(C, nullptr) << "context refused, error " << Error;
    Contexts.push_back(C);
    ASSERT_TRUE(bind(C, W));
    GLuint Vao = 0;
    gl("glGenVertexArrays", GLsizei(1), &Vao);
    gl("glBindVertexArray", Vao);
    gl("glGenBuffers", GLsizei(1), &Buffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), Buffer);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// The configuration of the window the scene draws into.
  virtual WindowFormat windowFormat() const { return WindowFormat{}; }

  bool gles() const { return GetParam().Api == LoaderApi::Gles3; }

  /// The version line the API's programs start with (VersionLine when a
  /// test sets one).
  std::string header() const {
    if (!VersionLine.empty())
      return VersionLine;
    return gles() ? std::string("#version 310 es\nprecision highp float;\nprecision highp int;\n") + kEsSamplerPrecisions
                  : "#version 440 core\n";
  }

  GLuint compile(GLenum Type, const std::string &Body) {
    const std::string Text = header() + Body;
    const char *Source = Text.c_str();
    const GLuint S = gl<GLuint>("glCreateShader", Type);
    gl("glShaderSource", S, GLsizei(1), &Source, static_cast<const GLint *>(nullptr));
    gl("glCompileShader", S);
    GLint Ok = 0;
    gl("glGetShaderiv", S, GLenum(GL_COMPILE_STATUS), &Ok);
    if (!Ok) {
      char Log[2048] = {};
      gl("glGetShaderInfoLog", S, GLsizei(sizeof Log), static_cast<GLsizei *>(nullptr), Log);
      ADD_FAILURE() << "compile failed: " << Log << "\n" << Text;
    }
    return S;
  }

  /// Links and uses a program of the two bodies; \p BeforeUse (when
  /// given) is called on the linked program before it becomes current.
  /// (The shader's body follows the fixture's version header; a body may
  /// start with #extension lines.)
  GLuint use(const std::string &Vertex, const std::string &Fragment,
             const std::function<void(GLuint)> &BeforeUse = {}) {
    const GLuint P = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", P, compile(GL_VERTEX_SHADER, Vertex));
    gl("glAttachShader", P, compile(GL_FRAGMENT_SHADER, Fragment));
    gl("glLinkProgram", P);
    GLint Ok = 0;
    gl("glGetProgramiv", P, GLenum(GL_LINK_STATUS), &Ok);
    if (!Ok) {
      char Log[2048] = {};
      gl("glGetProgramInfoLog", P, GLsizei(sizeof Log), static_cast<GLsizei *>(nullptr), Log);
      ADD_FAILURE() << "link failed: " << Log;
    }
    if (BeforeUse)
      BeforeUse(P);
    gl("glUseProgram", P);
    return P;
  }

  /// A framebuffer of one GL_RGBA8 renderbuffer of \p samples samples (0:
  /// single-sampled), left bound.
  void makeRenderbufferFramebuffer(GLsizei samples, GLuint &renderbuffer, GLuint &framebuffer) {
    gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, GLenum(GL_RGBA8), GLsizei(Size),
       GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       renderbuffer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  /// Clip coordinates of a window position (pixels, y up) at depth z and w.
  static std::vector<float> clip(float X, float Y, float Z = 0.0f, float Wc = 1.0f) {
    return {(2.0f * X / Size - 1.0f) * Wc, (2.0f * Y / Size - 1.0f) * Wc, Z * Wc, Wc};
  }

  /// Loads vertices of Components floats each into the array buffer and
  /// points attribute 0 (and, with extra components, attribute 1) at them.
  void vertices(const std::vector<float> &Data, int Components = 4, int Extra = 0) {
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(Data.size() * 4), static_cast<const void *>(Data.data()),
       GLenum(GL_STATIC_DRAW));
    const GLsizei Stride = GLsizei((Components + Extra) * 4);
    gl("glVertexAttribPointer", GLuint(0), GLint(Components), GLenum(GL_FLOAT), GLboolean(GL_FALSE), Stride,
       static_cast<const void *>(nullptr));
    gl("glEnableVertexAttribArray", GLuint(0));
    if (Extra) {
      gl("glVertexAttribPointer", GLuint(1), GLint(Extra), GLenum(GL_FLOAT), GLboolean(GL_FALSE), Stride,
         reinterpret_cast<const void *>(uintptr_t(Components * 4)));
      gl("glEnableVertexAttribArray", GLuint(1));
    }
  }

  /// Loads the clip coordinates of window positions (depth 0, w 1) as the
  /// vertices of attribute 0.
  void clipVertices(std::initializer_list<std::pair<float, float>> Points) {
    std::vector<float> V;
    for (const auto &P : Points)
      for (float F : clip(P.first, P.second))
        V.push_back(F);
    vertices(V);
  }

  void draw(GLenum Mode, GLsizei Count, GLint First = 0) { gl("glDrawArrays", Mode, First, Count); }

  /// An axis-aligned rectangle of one colour at depth Z (window units),
  /// drawn as a strip with the colour at every vertex.
  void rectangle(float X0, float Y0, float X1, float Y1, float Z, float R, float G, float B, float A) {
    use(kPositionAndColour, kShade);
    std::vector<float> V;
    for (const auto &P : {std::pair<float, float>{X0, Y0}, {X1, Y0}, {X0, Y1}, {X1, Y1}}) {
      for (float F : clip(P.first, P.second, Z))
        V.push_back(F);
      for (float F : {R, G, B, A})
        V.push_back(F);
    }
    vertices(V, 4, 4);
    draw(GL_TRIANGLE_STRIP, 4);
  }

  /// A full-window rectangle: how these tests give the buffers known
  /// contents while glClear only records its request.
  void fill(float R, float G, float B, float A, float Z = 0.0f) { rectangle(0, 0, Size, Size, Z, R, G, B, A); }

  /// Makes current a program that samples the bound GL_TEXTURE_2D and
  /// loads a full-window strip of four vertices whose texture coordinates
  /// run from 0 at the window's lower left to 1 at its upper right; the
  /// caller draws it with draw(GL_TRIANGLE_STRIP, 4).
  void loadSampledTextureQuad() {
    use("layout(location = 0) in vec4 position;\nlayout(location = 1) in vec2 coordinate;\nout vec2 uv;\n"
        "void main() { gl_Position = position; uv = coordinate; }\n",
        "uniform sampler2D image;\nin vec2 uv;\nout vec4 result;\nvoid main() { result = texture(image, uv); }\n");
    std::vector<float> V;
    const float Corners[4][4] = {{0, 0, 0, 0}, {Size, 0, 1, 0}, {0, Size, 0, 1}, {Size, Size, 1, 1}};
    for (const auto &C : Corners) {
      for (float F : clip(C[0], C[1]))
        V.push_back(F);
      V.push_back(C[2]);
      V.push_back(C[3]);
    }
    vertices(V, 4, 2);
  }

  /// Flushes and reads the window's back buffer; work left unrendered in
  /// batches up to \p AfterSeqno does not count.
  ::testing::AssertionResult readBack(SurfaceImage &Image, uint32_t AfterSeqno = 0) {
    gl("glFlush");
    const DriBufferRecord *Back = W.Window->buffer(kBackLeft);
    if (!Back)
      return ::testing::AssertionFailure() << "the window has no back buffer";
    gpu::Surface S;
    if (::testing::AssertionResult Found = windowBufferSurface(Back->name, Size, Size, Back->pitch,
                                                               kWindowBufferFormat, S);
        !Found)
      return Found;
    return readSurface(S, Image, 0, 0, 0, AfterSeqno);
  }

  /// The window's back buffer as 8-bit RGBA rows from the bottom (read as
  /// readBack does); every byte 0xEE when it cannot be read.
  std::vector<uint8_t> windowRgba8() {
    SurfaceImage Image;
    EXPECT_TRUE(readBack(Image));
    std::vector<uint8_t> Out(size_t(Size * Size * 4), 0xEE);
    for (int Y = 0; Y < Size && Image.Texels.size() == size_t(Size * Size); ++Y)
      for (int X = 0; X < Size; ++X)
        for (unsigned Ch = 0; Ch < 4; ++Ch)
          Out[size_t((Y * Size + X) * 4 + Ch)] =
              uint8_t(std::lround(Image.window(uint32_t(X), uint32_t(Y)).f(Ch) * 255.0f));
    return Out;
  }

  /// The rectangle-list draws, the driver's own and the application's,
  /// of the batches the kernel received from the \p First'th on, after a
  /// flush has sent what was queued.
  static size_t rectangleDrawsSince(size_t First) {
    constexpr uint32_t RectangleList = 0x0F;
    gl("glFlush");
    const std::vector<sim::SubmittedBatch> Batches = kernel().submittedBatches();
    size_t Draws = 0;
    for (size_t B = First; B < Batches.size(); ++B)
      for (const DecodedCommand &C : decodeBatch(Batches[B].Dwords).Commands)
        Draws += std::string(C.name()) == "PRIMITIVE_TOPOLOGY" && (C.dword(1) & 0x3F) == RectangleList;
    return Draws;
  }

  /// A value as an 8-bit unorm channel stores it.
  static float unorm8(float V) { return std::nearbyint(std::fmin(std::fmax(V, 0.0f), 1.0f) * 255.0f) / 255.0f; }

  /// Precision statements for the sampler and image types GLSL ES 3.10
  /// leaves without a default, so that one body declares them in both APIs.
  static constexpr const char *kEsSamplerPrecisions =
      "precision highp sampler3D;\nprecision highp samplerCubeShadow;\nprecision highp sampler2DShadow;\n"
      "precision highp sampler2DArray;\nprecision highp sampler2DArrayShadow;\nprecision highp sampler2DMS;\n"
      "precision highp isampler2D;\nprecision highp isampler3D;\nprecision highp isamplerCube;\n"
      "precision highp isampler2DArray;\nprecision highp isampler2DMS;\nprecision highp usampler2D;\n"
      "precision highp usampler3D;\nprecision highp usamplerCube;\nprecision highp usampler2DArray;\n"
      "precision highp usampler2DMS;\nprecision highp image2D;\nprecision highp iimage2D;\n"
      "precision highp uimage2D;\nprecision highp image3D;\nprecision highp iimage3D;\nprecision highp uimage3D;\n"
      "precision highp imageCube;\nprecision highp iimageCube;\nprecision highp uimageCube;\n"
      "precision highp image2DArray;\nprecision highp iimage2DArray;\nprecision highp uimage2DArray;\n";

  static constexpr const char *kPositionOnly = "layout(location = 0) in vec4 position;\n"
                                               "void main() { gl_Position = position; }\n";
  static constexpr const char *kPositionAndColour =
      "layout(location = 0) in vec4 position;\nlayout(location = 1) in vec4 colour;\nout vec4 shade;\n"
      "void main() { gl_Position = position; shade = colour; }\n";
  static constexpr const char *kShade = "in vec4 shade;\nout vec4 result;\nvoid main() { result = shade; }\n";

  LoaderDrawable W;
  GLuint Buffer = 0;
  std::string VersionLine;
};

#define QA_ON_EVERY_API(Suite)                                                                                  \
  INSTANTIATE_TEST_SUITE_P(Apis, Suite,                                                                         \
                           ::testing::Values(ContextRequest::compat(), ContextRequest::core(),                  \
                                             ContextRequest::gles(3, 1)),                                       \
                           ::qa::test::apiName)

} // namespace qa::test

#endif // QA_TESTS_PLATFORM_GPU_PIXELSCENE_H
