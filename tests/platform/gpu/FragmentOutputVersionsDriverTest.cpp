// Programs of every shading-language version a context takes write their
// colour into the window: the built-in gl_FragColor and gl_FragData[0] of
// the older versions as well as a declared output, with the position
// taken from gl_Vertex, from ftransform() or from a generic attribute.
#include "tests/platform/gpu/PixelScene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Both tests hand complete shader sources to useWhole, which leaves the linked program current,
// then draw a four-vertex strip with it and compare what they read back pixel by pixel. The first
// walks a table of shader pairs, skips those the context under test does not take, and checks the
// window. The second draws into a framebuffer object with two colour renderbuffers and checks each
// one. The position is expected at attribute 0, which in a compatibility context also feeds
// gl_Vertex, so one vertex layout serves all the vertex shaders. Each pass resets its target
// first, so an earlier pass cannot supply the expected colour.
class FragmentOutputVersionsDriverTest : public PixelScene {
protected:
  /// Compiles \p Vertex and \p Fragment as they stand, binds the generic
  /// attribute "position" (where a shader declares it) to location 0,
  /// links and uses the program. Failures carry the info logs.
  ::testing::AssertionResult useWhole(const std::string &Vertex, const std::string &Fragment) {
    const GLuint P = gl<GLuint>("glCreateProgram");
    // The pairs hold references to the two parameters, which outlive the loop, so no shader text
    // is copied.
    for (const auto &[Type, Text] : {std::pair<GLenum, const std::string &>{GL_VERTEX_SHADER, Vertex},
                                     std::pair<GLenum, const std::string &>{GL_FRAGMENT_SHADER, Fragment}}) {
      const char *Source = Text.c_str();
      const GLuint S = gl<GLuint>("glCreateShader", Type);
      // With a null length array GL reads the source up to its terminating zero, which c_str()
      // provides.
      gl("glShaderSource", S, GLsizei(1), &Source, static_cast<const GLint *>(nullptr));
      gl("glCompileShader", S);
      // Starting from 0 means a status query that writes nothing counts as a failed compile.
      GLint Ok = 0;
      gl("glGetShaderiv", S, GLenum(GL_COMPILE_STATUS), &Ok);
      if (!Ok) {
        // The zeroed buffer still prints as an empty string if no log is written.
        char Log[2048] = {};
        gl("glGetShaderInfoLog", S, GLsizei(sizeof Log), static_cast<GLsizei *>(nullptr), Log);
        return ::testing::AssertionFailure() << "compile failed: " << Log << "\n" << Text;
      }
      gl("glAttachShader", P, S);
    }
    // A binding takes effect at the next link, so this has to come before glLinkProgram. GL
    // accepts a name the shaders do not declare, so the gl_Vertex programs go through the same
    // call.
    gl("glBindAttribLocation", P, GLuint(0), "position");
    gl("glLinkProgram", P);
    GLint Ok = 0;
    gl("glGetProgramiv", P, GLenum(GL_LINK_STATUS), &Ok);
    if (!Ok) {
      char Log[2048] = {};
      gl("glGetProgramInfoLog", P, GLsizei(sizeof Log), static_cast<GLsizei *>(nullptr), Log);
      return ::testing::AssertionFailure() << "link failed: " << Log;
    }
    // Reached only after a successful link; on either failure return the previously current
    // program stays in use.
    gl("glUseProgram", P);
    return ::testing::AssertionSuccess();
  }
};

// One bit per kind of context, so that a case can name several: kCompat | kCore is 3, which shares
// a bit with kCore (2) but none with kGles (4).
enum ApiMask : unsigned { kCompat = 1, kCore = 2, kGles = 4 };

// Vertex and Fragment are whole sources including any version line, and Apis is a union of ApiMask
// bits.
struct OutputVersionCase {
  const char *Name;
  unsigned Apis;
  const char *Vertex;
  const char *Fragment;
};

// Every program writes (1, 0.5, 0.25, 1) inside the rectangle (8, 8) to
// (56, 56); the rest of the window keeps the blue it was filled with.
TEST_P(FragmentOutputVersionsDriverTest, EveryVersionWritesItsColourIntoTheWindow) {
  // A source without a version line is treated as version 110. The ftransform() case gives the
  // same rectangle as gl_Vertex only while the modelview and projection matrices are the identity,
  // GL's initial state. The version 100 fragment shaders need their precision line because that
  // language gives float no default precision in the fragment stage.
  const OutputVersionCase Cases[] = {
      {"110 gl_FragColor", kCompat, "#version 110\nvoid main() { gl_Position = gl_Vertex; }\n",
       "#version 110\nvoid main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"120 gl_FragColor", kCompat, "#version 120\nvoid main() { gl_Position = gl_Vertex; }\n",
       "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"120 ftransform, gl_FragColor", kCompat, "#version 120\nvoid main() { gl_Position = ftransform(); }\n",
       "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"120 generic attribute, gl_FragColor", kCompat,
       "#version 120\nattribute vec4 position;\nvoid main() { gl_Position = position; }\n",
       "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"120 gl_FragData[0]", kCompat, "#version 120\nvoid main() { gl_Position = gl_Vertex; }\n",
       "#version 120\nvoid main() { gl_FragData[0] = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"no version line, gl_FragColor", kCompat, "void main() { gl_Position = gl_Vertex; }\n",
       "void main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"130 gl_FragColor", kCompat, "#version 130\nvoid main() { gl_Position = gl_Vertex; }\n",
       "#version 130\nvoid main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"130 gl_FragData[0]", kCompat, "#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
       "#version 130\nvoid main() { gl_FragData[0] = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"130 declared output", kCompat, "#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
       "#version 130\nout vec4 result;\nvoid main() { result = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"150 compatibility gl_FragColor", kCompat,
       "#version 150 compatibility\nvoid main() { gl_Position = gl_Vertex; }\n",
       "#version 150 compatibility\nvoid main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"150 declared output", kCompat | kCore,
       "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
       "#version 150\nout vec4 result;\nvoid main() { result = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"330 declared output", kCompat | kCore,
       "#version 330\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
       "#version 330\nout vec4 result;\nvoid main() { result = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"100 es gl_FragColor", kGles,
       "#version 100\nattribute vec4 position;\nvoid main() { gl_Position = position; }\n",
       "#version 100\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
      {"100 es gl_FragData[0]", kGles,
       "#version 100\nattribute vec4 position;\nvoid main() { gl_Position = position; }\n",
       "#version 100\nprecision mediump float;\nvoid main() { gl_FragData[0] = vec4(1.0, 0.5, 0.25, 1.0); }\n"},
  };
  const unsigned Api = GetParam().Api == LoaderApi::Core ? kCore : gles() ? kGles : kCompat;
  // Pixels are compared exactly, and 0.5 and 0.25 have no exact 8-bit value, so the expected
  // colour goes through unorm8 first. Alpha is not compared.
  const float Expected[3] = {1.0f, unorm8(0.5f), unorm8(0.25f)};
  for (const OutputVersionCase &C : Cases) {
    if (!(C.Apis & Api))
      continue;
    SCOPED_TRACE(C.Name);
    // Repainting the whole window removes the previous case's rectangle; otherwise a draw that
    // wrote nothing would still pass.
    fill(0, 0, 1, 1);
    // The programs in the table read no generic attribute besides the position.
    gl("glDisableVertexAttribArray", GLuint(1));
    // This follows fill so that the program under test is the current one at the draw.
    ASSERT_TRUE(useWhole(C.Vertex, C.Fragment));
    // As a strip these corners make two triangles sharing the edge from (56, 8) to (8, 56), which
    // together cover the square.
    clipVertices({{8, 8}, {56, 8}, {8, 56}, {56, 56}});
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        // The bounds are half open because pixel centres decide coverage: column 8 has its centre
        // at 8.5, inside, and column 56 at 56.5, outside.
        const bool Inside = X >= 8 && X < 56 && Y >= 8 && Y < 56;
        for (int Ch = 0; Ch < 3; ++Ch) {
          // Outside the rectangle only channel 2, the blue of the fill, is 1.
          const float E = Inside ? Expected[Ch] : Ch == 2 ? 1.0f : 0.0f;
          if (Image.window(X, Y).f(Ch) != E && Wrong++ < 4)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << Ch << ": " << Image.window(X, Y).f(Ch)
                          << ", want " << E;
        }
      }
    EXPECT_EQ(Wrong, 0);
  }
}

using FragColorDrawBuffersDriverTest = FragmentOutputVersionsDriverTest;

// gl_FragColor goes to every draw buffer; gl_FragData[0] and a declared
// output only to the first.
TEST_P(FragColorDrawBuffersDriverTest, FragColorReachesEveryDrawBuffer) {
  struct Case {
    const char *Name;
    const char *Fragment;
    // Whether the second draw buffer is expected to receive the colour too; if not, it must still
    // hold the clear value.
    bool SecondDrawn;
  };
  const Case Cases[] = {
      {"120 gl_FragColor", "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.5, 0.25, 1.0); }\n", true},
      {"120 gl_FragData[0]", "#version 120\nvoid main() { gl_FragData[0] = vec4(1.0, 0.5, 0.25, 1.0); }\n", false},
      {"130 declared output", "#version 130\nout vec4 result;\nvoid main() { result = vec4(1.0, 0.5, 0.25, 1.0); }\n",
       false},
  };
  GLuint Renderbuffers[2] = {}, Framebuffer = 0;
  gl("glGenRenderbuffers", GLsizei(2), Renderbuffers);
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  for (int I = 0; I < 2; ++I) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffers[I]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0 + I),
       GLenum(GL_RENDERBUFFER), Renderbuffers[I]);
  }
  const GLenum Both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  // The draw buffer selection belongs to the bound framebuffer object, so it is set after the bind
  // and leaves the window's own selection alone.
  gl("glDrawBuffers", GLsizei(2), Both);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // The shader colour in bytes: 0.5 * 255 = 127.5 is stored as 128 and 0.25 * 255 = 63.75 as 64.
  const uint8_t Drawn[4] = {255, 128, 64, 255};
  const uint8_t Cleared[4] = {0, 0, 0, 0};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
    // The clear covers both selected draw buffers. The first case colours the second buffer, so
    // without a clear in each pass the later cases would find that colour there.
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    // The vertex shader stays at version 120, so the last case also links stages of two different
    // versions.
    ASSERT_TRUE(useWhole("#version 120\nvoid main() { gl_Position = gl_Vertex; }\n", C.Fragment));
    clipVertices({{0, 0}, {float(Size), 0}, {0, float(Size)}, {float(Size), float(Size)}});
    draw(GL_TRIANGLE_STRIP, 4);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int I = 0; I < 2; ++I) {
      SCOPED_TRACE(I == 0 ? "draw buffer 0" : "draw buffer 1");
      // Buffer 0 must hold the colour in each case, buffer 1 only where SecondDrawn is set.
      const uint8_t *Expected = I == 0 || C.SecondDrawn ? Drawn : Cleared;
      // The filler 0xEE is 238, which is none of the expected bytes, so a byte the read leaves
      // untouched shows up as a mismatch.
      std::vector<uint8_t> Pixels(size_t(Size * Size * 4), 0xEE);
      gl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT0 + I));
      // Alignment 1 keeps rows free of padding, which the buffer size and the P % 4 indexing below
      // rely on.
      gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
      gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void *>(Pixels.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      int Wrong = 0;
      // P counts bytes, four to a pixel: byte 10 is channel 2 of pixel 2. Every mismatch is
      // counted, but only the first four are printed.
      for (size_t P = 0; P < Pixels.size(); ++P)
        if (Pixels[P] != Expected[P % 4] && Wrong++ < 4)
          ADD_FAILURE() << "pixel " << P / 4 << " channel " << P % 4 << ": " << int(Pixels[P]) << ", want "
                        << int(Expected[P % 4]);
      EXPECT_EQ(Wrong, 0);
    }
  }
  // The window becomes the target again before the objects are deleted.
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
  gl("glDeleteRenderbuffers", GLsizei(2), Renderbuffers);
}

// The alias above gives the draw buffer test a suite name of its own, so it is instantiated
// separately below.
QA_ON_EVERY_API(FragmentOutputVersionsDriverTest);
// gl_FragColor with several draw buffers needs a compatibility context.
INSTANTIATE_TEST_SUITE_P(Apis, FragColorDrawBuffersDriverTest, ::testing::Values(ContextRequest::compat()), apiName);

} // namespace
} // namespace qa::test
