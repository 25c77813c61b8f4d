// The demo's scene. The depth buffer is cleared to the far plane and a lit
// background fills the window there (GL_LEQUAL: it lands on the cleared
// depth; colour clears only record their request); then a lit triangle in
// front and a lit, checker-textured quad behind it,
// drawn in that order with GL_LESS so the depth test has to keep the
// triangle. The checker texture is uploaded with glTexImage2D and a region of
// it replaced with glTexSubImage2D.
#include "tools/demo/SceneDemo.h"

#include "platform/glapi/Glapi.h"
#include "tests/support/GpuReadback.h"

#include <GL/glcorearb.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace qa::demo {

namespace {

using platform::glapiCall;

// Each vertex carries its position (z: depth, w: 1) and a surface record:
// the colour's red, green and blue, and how much of the checker texture
// shows (0 or 1). The normal follows from the position, as if the scene
// bulged towards the viewer, and lights it from the upper left; the
// texture coordinates are the window position, two checker squares to
// every eighth of the window.
constexpr const char *kVertex =
    "#version 440 core\n"
    "layout(location = 0) in vec4 position;\nlayout(location = 1) in vec4 surface;\n"
    "out vec2 uv;\nout vec4 lit;\n"
    "void main() {\n"
    "  gl_Position = position;\n"
    "  vec3 normal = normalize(vec3(0.6 * position.x, 0.3 * position.y, 1.0));\n"
    "  float diffuse = max(dot(normal, normalize(vec3(-0.4, 0.5, 0.77))), 0.0);\n"
    "  lit = vec4(surface.rgb * (0.25 + 0.75 * diffuse), surface.a);\n"
    "  uv = position.xy * 0.5 + 0.5;\n"
    "}\n";
constexpr const char *kFragment =
    "#version 440 core\n"
    "uniform sampler2D checker;\nin vec2 uv;\nin vec4 lit;\nout vec4 result;\n"
    "void main() { result = vec4(lit.rgb * mix(vec3(1.0), texture(checker, uv).rgb, lit.a), 1.0); }\n";

/// position (4), surface (4).
constexpr int kFloats = 8;

bool compiled(GLuint Program, GLenum Type, const char *Source, std::string &Error) {
  const GLuint S = glapiCall<GLuint>("glCreateShader", Type);
  glapiCall<void>("glShaderSource", S, GLsizei(1), &Source, static_cast<const GLint *>(nullptr));
  glapiCall<void>("glCompileShader", S);
  GLint Ok = 0;
  glapiCall<void>("glGetShaderiv", S, GLenum(GL_COMPILE_STATUS), &Ok);
  if (!Ok)
    Error = "a scene shader does not compile";
  glapiCall<void>("glAttachShader", Program, S);
  return Ok != 0;
}

/// Appends a vertex at window position (X, Y) and depth Z with its
/// surface (colour and texture share).
void vertex(std::vector<float> &V, int Width, int Height, float X, float Y, float Z, const float (&S)[4]) {
  for (float F : {2 * X / Width - 1, 2 * Y / Height - 1, Z, 1.0f, S[0], S[1], S[2], S[3]})
    V.push_back(F);
}

void drawStrip(const std::vector<float> &V, GLenum Mode) {
  glapiCall<void>("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(V.size() * 4),
                  static_cast<const void *>(V.data()), GLenum(GL_STREAM_DRAW));
  for (GLuint A = 0; A < 2; ++A) {
    glapiCall<void>("glVertexAttribPointer", A, GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE),
                    GLsizei(kFloats * 4), reinterpret_cast<const void *>(uintptr_t(A * 16)));
    glapiCall<void>("glEnableVertexAttribArray", A);
  }
  glapiCall<void>("glDrawArrays", Mode, GLint(0), GLsizei(V.size() / kFloats));
}

/// The checker's texels over a Width x Height region at (X, Y): squares
/// of 8 x 8 texels in two greys.
std::vector<uint8_t> checkerTexels(uint32_t X, uint32_t Y, uint32_t Width, uint32_t Height) {
  std::vector<uint8_t> Texels;
  for (uint32_t J = Y; J < Y + Height; ++J)
    for (uint32_t I = X; I < X + Width; ++I) {
      const uint8_t G = (I / 8 + J / 8) % 2 ? 115 : 255;
      for (uint8_t C : {G, G, G, uint8_t(255)})
        Texels.push_back(C);
    }
  return Texels;
}

/// Defines the bound texture as a 64 x 64 checker of 8 x 8 squares, then
/// replaces a 16 x 16 region with the same texels, so the scene shows the
/// checker whatever path each transfer takes. Sampled with GL_NEAREST at
/// the window position, texel floor(64 u) lies on square floor(8 u), as
/// an 8 x 8 checker would. Each transfer is announced; the driver prints
/// the path it takes after it when "OGL_gpuPixelOpsDebug" is set.
void uploadChecker() {
  std::printf("  scene: glTexImage2D of a 64 x 64 GL_RGBA8 texture from GL_RGBA / GL_UNSIGNED_BYTE:\n");
  std::fflush(stdout);
  const std::vector<uint8_t> Level = checkerTexels(0, 0, 64, 64);
  glapiCall<void>("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(64), GLsizei(64), GLint(0),
                  GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Level.data()));
  std::printf("  scene: glTexSubImage2D of its 16 x 16 region at (24, 24):\n");
  std::fflush(stdout);
  const std::vector<uint8_t> Region = checkerTexels(24, 24, 16, 16);
  glapiCall<void>("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(24), GLint(24), GLsizei(16), GLsizei(16),
                  GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Region.data()));
}

} // namespace

bool drawScene(platform::LoaderWindow &Window, int Width, int Height, test::RgbaImage &Presented,
               std::string &Error) {
  // Only the scene's own batches decide whether it was rendered.
  glapiCall<void>("glFlush");
  const uint32_t Before = sim::simulatedKernel().lastSeqno();
  const GLuint Program = glapiCall<GLuint>("glCreateProgram");
  if (!compiled(Program, GL_VERTEX_SHADER, kVertex, Error) || !compiled(Program, GL_FRAGMENT_SHADER, kFragment, Error))
    return false;
  glapiCall<void>("glLinkProgram", Program);
  glapiCall<void>("glUseProgram", Program);
  GLuint Vao = 0, Buffer = 0, Texture = 0;
  glapiCall<void>("glGenVertexArrays", GLsizei(1), &Vao);
  glapiCall<void>("glBindVertexArray", Vao);
  glapiCall<void>("glGenBuffers", GLsizei(1), &Buffer);
  glapiCall<void>("glBindBuffer", GLenum(GL_ARRAY_BUFFER), Buffer);
  glapiCall<void>("glGenTextures", GLsizei(1), &Texture);
  glapiCall<void>("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  uploadChecker();
  glapiCall<void>("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  glapiCall<void>("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  glapiCall<void>("glEnable", GLenum(GL_DEPTH_TEST));

  const float Sky[4] = {0.55f, 0.7f, 0.95f, 0.0f}, Red[4] = {1.0f, 0.35f, 0.2f, 0.0f},
              Wood[4] = {0.9f, 0.75f, 0.45f, 1.0f};
  const float W = float(Width), H = float(Height);
  // Background at the far plane, on the cleared depth.
  glapiCall<void>("glClearDepth", 1.0);
  glapiCall<void>("glClear", GLbitfield(GL_DEPTH_BUFFER_BIT));
  glapiCall<void>("glDepthFunc", GLenum(GL_LEQUAL));
  std::vector<float> Back;
  for (const auto &P : {std::pair<float, float>{0, 0}, {W, 0}, {0, H}, {W, H}})
    vertex(Back, Width, Height, P.first, P.second, 1.0f, Sky);
  drawStrip(Back, GL_TRIANGLE_STRIP);
  glapiCall<void>("glDepthFunc", GLenum(GL_LESS));
  // The near triangle.
  std::vector<float> Near;
  vertex(Near, Width, Height, 0.45f * W, 0.15f * H, -0.5f, Red);
  vertex(Near, Width, Height, 0.95f * W, 0.2f * H, -0.5f, Red);
  vertex(Near, Width, Height, 0.7f * W, 0.85f * H, -0.5f, Red);
  drawStrip(Near, GL_TRIANGLES);
  // The textured quad behind it.
  std::vector<float> Quad;
  for (const auto &P : {std::pair<float, float>{0.08f, 0.1f}, {0.75f, 0.1f}, {0.08f, 0.9f}, {0.75f, 0.9f}})
    vertex(Quad, Width, Height, P.first * W, P.second * H, 0.2f, Wood);
  drawStrip(Quad, GL_TRIANGLE_STRIP);
  glapiCall<void>("glFlush");
  if (glapiCall<GLenum>("glGetError") != GL_NO_ERROR) {
    Error = "a GL call of the scene failed";
    return false;
  }

  constexpr uint32_t BackLeft = 1, B8G8R8A8 = 192;
  const DriBufferRecord *BackBuffer = Window.buffer(BackLeft);
  gpu::Surface S;
  test::SurfaceImage Image;
  const ::testing::AssertionResult Found =
      BackBuffer ? test::windowBufferSurface(BackBuffer->name, uint32_t(Width), uint32_t(Height), BackBuffer->pitch,
                                             B8G8R8A8, S)
                 : ::testing::AssertionFailure() << "the window has no back buffer";
  const ::testing::AssertionResult Read = Found ? test::readSurface(S, Image, 0, 0, 0, Before) : Found;
  if (!Read) {
    Error = Read.message();
    return false;
  }
  Presented.Width = Image.Width;
  Presented.Height = Image.Height;
  Presented.Bytes.clear();
  for (uint32_t Y = 0; Y < Image.Height; ++Y)
    for (uint32_t X = 0; X < Image.Width; ++X)
      for (unsigned C = 0; C < 4; ++C)
        Presented.Bytes.push_back(uint8_t(std::lround(Image.at(X, Y).f(C) * 255.0f)));
  return true;
}

} // namespace qa::demo
