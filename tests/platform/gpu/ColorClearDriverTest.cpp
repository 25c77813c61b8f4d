// Colour clears through the loaded driver, seen in the pixels the
// simulated GPU leaves: the window's back buffer after glClear under a
// scissor box and colour masks, and framebuffer objects after
// glClearBuffer of one draw buffer of two and of an integer buffer, read
// back with glReadPixels. A full-window draw gives the buffers known
// contents first.
#include "tests/platform/gpu/PixelScene.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/FragmentBindingTables.h"

namespace qa::test {
namespace {

constexpr int kColorBoxX = 8, kColorBoxY = 4, kColorBoxW = 40, kColorBoxH = 20;

/// A normalised component as an 8-bit value: c x 255 rounded to nearest.
uint8_t unorm8Byte(float C) { return uint8_t(C * 255.0f + 0.5f); }

bool insideColorBox(int X, int Y) {
  return X >= kColorBoxX && X < kColorBoxX + kColorBoxW && Y >= kColorBoxY && Y < kColorBoxY + kColorBoxH;
}

/// A clear of one renderbuffer and the way it should take.
struct WideClearCase {
  const char *Name;
  GLenum Format;
  int X, Width;
  bool GreenMasked;
  GLsizei Samples;
  /// The render target's format and width field, as the clear binds it.
  uint32_t TargetFormat, WidthField;
};

constexpr uint32_t kWideRgba8 = 199, kWideRg8 = 262, kWideView128 = 2, kWideView64 = 131;

/// Textures left untracked, so that their images are surfaces with a
/// storage, cleared by the clear engine (a tracked texture image, as a
/// renderbuffer, is cleared by its tracking).
const std::vector<std::pair<std::string, std::string>> kWideClearUntrackedTextures = {
    {"OGL_surfResPathTextureResourceColorNonMsaa", "0"}, {"OGL_surfResPathTextureResourceColorMsaa", "0"}};

class ColorClearDriverTest : public PixelScene {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override { return kWideClearUntrackedTextures; }

  /// The bound framebuffer's pixels: columns [X, X + Width) hold the clear
  /// colour in the channels written, the rest 0 (a two-channel buffer reads
  /// blue 0 and alpha 255).
  void expectWideClearPixels(int X0, int Width, bool GreenMasked, bool TwoChannels, const float (&Clear)[4]) {
    std::vector<uint8_t> Pixels(size_t(Size * Size * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(Pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X)
        for (int Ch = 0; Ch < 4; ++Ch) {
          const bool Written = X >= X0 && X < X0 + Width && !(Ch == 1 && GreenMasked);
          uint8_t E = Written ? unorm8Byte(Clear[Ch]) : 0;
          if (TwoChannels && Ch >= 2)
            E = Ch == 3 ? 255 : 0;
          const uint8_t Got = Pixels[size_t((Y * Size + X) * 4 + Ch)];
          if (Got != E && Wrong++ < 4)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << Ch << ": " << int(Got) << ", want "
                          << int(E);
        }
    EXPECT_EQ(Wrong, 0);
  }

  /// Clears columns [C.X, C.X + C.Width) of a new framebuffer of one
  /// untracked texture (a surface with a storage: a renderbuffer or a
  /// tracked texture is cleared by its tracking instead) and checks the render target the clear binds and,
  /// for a single-sampled one, the pixels.
  void expectWideClearWay(const WideClearCase &C) {
    constexpr uint32_t kRenderTargetEntry = 48;
    const float Clear[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    GLuint Texture = 0, Framebuffer = 0;
    const GLenum TextureTarget = C.Samples ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", TextureTarget, Texture);
    if (C.Samples)
      gl("glTexStorage2DMultisample", TextureTarget, GLsizei(C.Samples), C.Format, GLsizei(Size), GLsizei(Size),
         GLboolean(GL_TRUE));
    else
      gl("glTexStorage2D", TextureTarget, GLsizei(1), C.Format, GLsizei(Size), GLsizei(Size));
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), TextureTarget, Texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glFlush");
    const size_t First = sim::simulatedKernel().submittedBatches().size();
    gl("glClearColor", Clear[0], Clear[1], Clear[2], Clear[3]);
    gl("glColorMask", GLboolean(GL_TRUE), GLboolean(!C.GreenMasked), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
    gl("glEnable", GLenum(GL_SCISSOR_TEST));
    gl("glScissor", GLint(C.X), GLint(0), GLsizei(C.Width), GLsizei(Size));
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
    gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
    gl("glFlush");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const FragmentTables Tables = fragmentTablesSince(First);
    const FragmentEntry *Target = Tables.entryAt(kRenderTargetEntry);
    ASSERT_NE(Target, nullptr) << "the clear binds a render target";
    EXPECT_EQ(Target->state[0] >> 18 & 0x3FF, C.TargetFormat);
    EXPECT_EQ(Target->state[2] & 0x3FFF, C.WidthField);
    // A multisample buffer is not read back: the format bound says the way.
    if (!C.Samples)
      expectWideClearPixels(C.X, C.Width, C.GreenMasked, C.Format == GL_RG8, Clear);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    gl("glDeleteTextures", GLsizei(1), &Texture);
  }
};

TEST_P(ColorClearDriverTest, GlClearWritesTheClearColourThroughTheBoxAndMasks) {
  struct Case {
    const char *Name;
    bool Scissor;
    GLboolean Mask[4];
  };
  const Case Cases[] = {
      {"the whole window", false, {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}},
      {"a scissor box", true, {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}},
      {"green masked", false, {GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE}},
      {"only blue, in a box", true, {GL_FALSE, GL_FALSE, GL_TRUE, GL_FALSE}},
  };
  const float Drawn[4] = {0.0f, 1.0f, 0.0f, 1.0f}, Clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    fill(Drawn[0], Drawn[1], Drawn[2], Drawn[3]);
    gl("glClearColor", Clear[0], Clear[1], Clear[2], Clear[3]);
    gl("glColorMask", C.Mask[0], C.Mask[1], C.Mask[2], C.Mask[3]);
    if (C.Scissor) {
      gl("glEnable", GLenum(GL_SCISSOR_TEST));
      gl("glScissor", GLint(kColorBoxX), GLint(kColorBoxY), GLsizei(kColorBoxW), GLsizei(kColorBoxH));
    }
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
    gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const bool In = !C.Scissor || insideColorBox(X, Y);
        for (int Ch = 0; Ch < 3; ++Ch) {
          const float E = In && C.Mask[Ch] ? unorm8(Clear[Ch]) : Drawn[Ch];
          if (Image.window(X, Y).f(Ch) != E && Wrong++ < 4)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << Ch << ": " << Image.window(X, Y).f(Ch)
                          << ", want " << E;
        }
      }
    EXPECT_EQ(Wrong, 0);
  }
}

// With several draw buffers each is cleared through its own colour mask.
TEST_P(ColorClearDriverTest, EachDrawBufferClearsThroughItsOwnMask) {
  if (gles())
    GTEST_SKIP() << "glColorMaski is not part of GLES 3.1";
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
  gl("glDrawBuffers", GLsizei(2), Both);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const float Clear[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gl("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glColorMaski", GLuint(1), GLboolean(GL_TRUE), GLboolean(GL_FALSE), GLboolean(GL_FALSE), GLboolean(GL_FALSE));
  gl("glClearColor", Clear[0], Clear[1], Clear[2], Clear[3]);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const uint8_t Full[4] = {unorm8Byte(Clear[0]), unorm8Byte(Clear[1]), unorm8Byte(Clear[2]), unorm8Byte(Clear[3])};
  const uint8_t RedOnly[4] = {unorm8Byte(Clear[0]), 0, 0, 0};
  for (int I = 0; I < 2; ++I) {
    SCOPED_TRACE(I == 0 ? "draw buffer 0, every channel" : "draw buffer 1, red only");
    const uint8_t *Expected = I == 0 ? Full : RedOnly;
    std::vector<uint8_t> Pixels(size_t(Size * Size * 4), 0xEE);
    gl("glReadBuffer", GLenum(GL_COLOR_ATTACHMENT0 + I));
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(Pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int Wrong = 0;
    for (size_t P = 0; P < Pixels.size(); ++P)
      if (Pixels[P] != Expected[P % 4] && Wrong++ < 4)
        ADD_FAILURE() << "byte " << P << ": " << int(Pixels[P]) << ", want " << int(Expected[P % 4]);
    EXPECT_EQ(Wrong, 0);
  }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
  gl("glDeleteRenderbuffers", GLsizei(2), Renderbuffers);
}

// glClearBuffer of one draw buffer of two clears that buffer alone, with
// the value's own bits: floats into a normalised buffer, integers into an
// integer one.
TEST_P(ColorClearDriverTest, GlClearBufferClearsItsDrawBufferAlone) {
  if (gles())
    GTEST_SKIP() << "the read-back below reads integer colour as GL_RGBA_INTEGER of desktop GL";
  GLuint Renderbuffers[2] = {}, Framebuffer = 0;
  gl("glGenRenderbuffers", GLsizei(2), Renderbuffers);
  const GLenum Formats[2] = {GL_RGBA8, GL_RGBA8UI};
  for (int I = 0; I < 2; ++I) {
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffers[I]);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), Formats[I], GLsizei(Size), GLsizei(Size));
  }
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  for (int I = 0; I < 2; ++I)
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0 + I),
       GLenum(GL_RENDERBUFFER), Renderbuffers[I]);
  const GLenum Both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  gl("glDrawBuffers", GLsizei(2), Both);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const GLfloat Colour[4] = {0.0f, 0.25f, 1.0f, 0.5f};
  const GLuint Integers[4] = {7, 200, 0, 65};
  const GLuint Zero[4] = {0, 0, 0, 0};
  const GLfloat Black[4] = {0, 0, 0, 0};
  gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), Black);
  gl("glClearBufferuiv", GLenum(GL_COLOR), GLint(1), Zero);
  gl("glEnable", GLenum(GL_SCISSOR_TEST));
  gl("glScissor", GLint(kColorBoxX), GLint(kColorBoxY), GLsizei(kColorBoxW), GLsizei(kColorBoxH));
  gl("glClearBufferfv", GLenum(GL_COLOR), GLint(0), Colour);
  gl("glClearBufferuiv", GLenum(GL_COLOR), GLint(1), Integers);
  gl("glDisable", GLenum(GL_SCISSOR_TEST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Read {
    GLenum Buffer, Format;
    const uint8_t Inside[4];
  };
  const Read Reads[] = {
      {GL_COLOR_ATTACHMENT0, GL_RGBA, {0, 64, 255, 128}},
      {GL_COLOR_ATTACHMENT1, GL_RGBA_INTEGER, {7, 200, 0, 65}},
  };
  for (const Read &R : Reads) {
    SCOPED_TRACE(R.Buffer == GL_COLOR_ATTACHMENT0 ? "the RGBA8 buffer" : "the RGBA8UI buffer");
    std::vector<uint8_t> Pixels(size_t(Size * Size * 4), 0xEE);
    gl("glReadBuffer", R.Buffer);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), R.Format, GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(Pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X)
        for (int Ch = 0; Ch < 4; ++Ch) {
          const uint8_t E = insideColorBox(X, Y) ? R.Inside[Ch] : 0;
          const uint8_t Got = Pixels[size_t((Y * Size + X) * 4 + Ch)];
          if (Got != E && Wrong++ < 4)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << Ch << ": " << int(Got) << ", want "
                          << int(E);
        }
    EXPECT_EQ(Wrong, 0);
  }
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
  gl("glDeleteRenderbuffers", GLsizei(2), Renderbuffers);
}

// A clear of a tiled 8-, 16- or 32-bit surface with every channel written
// and its edges on 128-bit (else 64-bit) boundaries draws through a view of
// four 32-bit (else 16-bit) unsigned channels, as many times narrower as
// texels fit in one; any other clear draws through the surface's own
// format, as does any clear of a multisample surface. The pixels are the
// same either way.
TEST_P(ColorClearDriverTest, WideEdgesClearThroughAWideView) {
  const WideClearCase Cases[] = {
      {"RGBA8, the whole buffer", GL_RGBA8, 0, Size, false, 0, kWideView128, Size / 4 - 1},
      {"RGBA8, edges on 64 bits only", GL_RGBA8, 2, 40, false, 0, kWideView64, Size / 2 - 1},
      {"RGBA8, an edge off 64 bits", GL_RGBA8, 1, 40, false, 0, kWideRgba8, Size - 1},
      {"RGBA8, green masked", GL_RGBA8, 0, Size, true, 0, kWideRgba8, Size - 1},
      {"RG8, edges on 128 bits", GL_RG8, 8, 32, false, 0, kWideView128, Size / 8 - 1},
      {"RG8, edges on 64 bits only", GL_RG8, 4, 24, false, 0, kWideView64, Size / 4 - 1},
      {"RG8, an edge off 64 bits", GL_RG8, 3, 24, false, 0, kWideRg8, Size - 1},
      {"RGBA8, two samples, the whole buffer", GL_RGBA8, 0, Size, false, 2, kWideRgba8, Size - 1},
  };
  for (const WideClearCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    expectWideClearWay(C);
  }
}

// Each wide view can be turned off: without the 128-bit one a whole RGBA8
// buffer clears through the 64-bit view, without both through its own
// format.
class ColorClearNo128DriverTest : public ColorClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    std::vector<std::pair<std::string, std::string>> overrides = kWideClearUntrackedTextures;
    overrides.push_back({"OGL_disable128bppOptimizedClear", "1"});
    return overrides;
  }
};

class ColorClearNoWideDriverTest : public ColorClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    std::vector<std::pair<std::string, std::string>> overrides = kWideClearUntrackedTextures;
    overrides.push_back({"OGL_disable128bppOptimizedClear", "1"});
    overrides.push_back({"OGL_disable64bppOptimizedClear", "1"});
    return overrides;
  }
};

TEST_P(ColorClearNo128DriverTest, AWholeBufferTakesTheSixtyFourBitView) {
  expectWideClearWay({"RGBA8, the whole buffer", GL_RGBA8, 0, Size, false, 0, kWideView64, Size / 2 - 1});
}

TEST_P(ColorClearNoWideDriverTest, AWholeBufferTakesItsOwnFormat) {
  expectWideClearWay({"RGBA8, the whole buffer", GL_RGBA8, 0, Size, false, 0, kWideRgba8, Size - 1});
}

/// Every allocation reaches the kernel (no reuse of freed objects), so
/// that a failing kernel fails the clear kernel's upload.
class ColorClearUploadDriverTest : public ColorClearDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    auto Overrides = ColorClearDriverTest::settingOverrides();
    Overrides.emplace_back("OGL_osklBoReuseStrategy", "15");
    return Overrides;
  }

  /// A new context of the test's API made current on the window: its clear
  /// kernels are not uploaded yet.
  void bindFreshContext() {
    const ContextRequest R = GetParam();
    std::vector<uint32_t> Pairs = {0, uint32_t(R.Major), 1, uint32_t(R.Minor), 2, 0};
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
};

/// What a refused clear writes into.
enum class UploadTarget { UntrackedTexture, WindowBuffer, TrackedRenderbuffer };

// A clear whose pixel kernel cannot be uploaded writes nothing and
// reports GL_OUT_OF_MEMORY; the next clear uploads it and clears. The
// untracked texture's image is a surface with a storage, which the clear
// engine draws; the window's back buffer and a renderbuffer are cleared by
// their tracking's fill. A new renderbuffer's storage is filled with zero
// through the every-channel kernel, so its refused clear masks green to
// need the other one.
TEST_P(ColorClearUploadDriverTest, AClearWhoseKernelCannotBeUploadedWritesNothing) {
  const struct {
    const char *Name;
    UploadTarget Target;
    bool GreenMasked;
  } Cases[] = {
      {"an untracked texture", UploadTarget::UntrackedTexture, false},
      {"the window's back buffer", UploadTarget::WindowBuffer, false},
      {"a tracked renderbuffer, green masked", UploadTarget::TrackedRenderbuffer, true},
  };
  const float Clear[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  /// Every pixel of the bound framebuffer reads \p Expected.
  const auto expectEveryPixel = [&](const uint8_t (&Expected)[4]) {
    std::vector<uint8_t> Pixels(size_t(Size * Size * 4), 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(Pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int Wrong = 0;
    for (size_t I = 0; I < Pixels.size(); ++I)
      if (Pixels[I] != Expected[I % 4] && Wrong++ < 4)
        ADD_FAILURE() << "byte " << I << ": " << int(Pixels[I]) << ", want " << int(Expected[I % 4]);
    EXPECT_EQ(Wrong, 0);
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_NO_FATAL_FAILURE(bindFreshContext());
    GLuint Texture = 0, Renderbuffer = 0, Framebuffer = 0;
    if (C.Target != UploadTarget::WindowBuffer) {
      gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    }
    if (C.Target == UploadTarget::UntrackedTexture) {
      gl("glGenTextures", GLsizei(1), &Texture);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
         Texture, GLint(0));
    } else if (C.Target == UploadTarget::TrackedRenderbuffer) {
      gl("glGenRenderbuffers", GLsizei(1), &Renderbuffer);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Renderbuffer);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
         Renderbuffer);
    }
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    fill(0.0f, 1.0f, 0.0f, 1.0f);
    gl("glFinish");
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const size_t Batches = kernel().submittedBatches().size();
    gl("glClearColor", Clear[0], Clear[1], Clear[2], Clear[3]);
    gl("glColorMask", GLboolean(GL_TRUE), GLboolean(!C.GreenMasked), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
    kernel().failAllocations();
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    const GLenum Error = glError();
    kernel().clearFaults();
    EXPECT_EQ(Error, GLenum(GL_OUT_OF_MEMORY));
    gl("glFinish");
    size_t Rectangles = 0;
    const std::vector<sim::SubmittedBatch> All = kernel().submittedBatches();
    for (size_t B = Batches; B < All.size(); ++B)
      for (const DecodedCommand &D : decodeBatch(All[B].Dwords).Commands)
        Rectangles += std::string(D.name()) == "PRIMITIVE";
    EXPECT_EQ(Rectangles, 0u) << "nothing of the refused clear reached the GPU";
    const uint8_t Drawn[4] = {0, 255, 0, 255};
    expectEveryPixel(Drawn);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const uint8_t Cleared[4] = {255, uint8_t(C.GreenMasked ? 255 : 128), 0, 255};
    expectEveryPixel(Cleared);
    gl("glColorMask", GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE), GLboolean(GL_TRUE));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    if (Framebuffer)
      gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    if (Texture)
      gl("glDeleteTextures", GLsizei(1), &Texture);
    if (Renderbuffer)
      gl("glDeleteRenderbuffers", GLsizei(1), &Renderbuffer);
  }
}

// A colour clear draws through the rectangle toolkit: the tessellation
// stages off with the topology filter, two flat attributes, the
// four-element layout over 96 bytes of vertices and a pixel kernel.
TEST_P(ColorClearDriverTest, AClearDrawsItsRectangleThroughTheFourElementLayout) {
  fill(0.0f, 1.0f, 0.0f, 1.0f);
  gl("glFinish");
  const size_t Batches = kernel().submittedBatches().size();
  gl("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glFinish");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<DecodedCommand> Commands;
  const std::vector<sim::SubmittedBatch> All = kernel().submittedBatches();
  for (size_t B = Batches; B < All.size(); ++B)
    for (const DecodedCommand &C : decodeBatch(All[B].Dwords).Commands)
      Commands.push_back(C);
  const auto Named = [&](const std::string &Name, const std::function<bool(const DecodedCommand &)> &Test) {
    for (const DecodedCommand &C : Commands)
      if (std::string(C.name()) == Name && Test(C))
        return true;
    return false;
  };
  EXPECT_TRUE(Named("VERTEX_ELEMENTS", [](const DecodedCommand &C) {
    return C.dword(0) == 0x78090007u && (C.dword(7) & 0xFFFu) == 16u;
  })) << "four elements, the last at byte 16";
  EXPECT_TRUE(Named("VERTEX_BUFFERS", [](const DecodedCommand &C) {
    return (C.dword(1) & 0xFFFu) == 32u && C.dword(4) == 96u;
  })) << "96 bytes at a pitch of 32";
  EXPECT_TRUE(Named("ATTRIBUTE_SETUP", [](const DecodedCommand &C) {
    return ((C.dword(1) >> 22) & 0x3Fu) == 2u && ((C.dword(1) >> 5) & 0x3Fu) == 1u && C.dword(3) == 3u;
  })) << "two flat attributes from offset 1";
  bool FilterAfterHull = false;
  for (size_t I = 1; I < Commands.size(); ++I)
    FilterAfterHull |= std::string(Commands[I].name()) == "TOPOLOGY_FILTER" &&
                       std::string(Commands[I - 1].name()) == "HULL_STAGE";
  EXPECT_TRUE(FilterAfterHull);
  EXPECT_TRUE(Named("PIXEL_SHADER_EXTRA", [](const DecodedCommand &C) { return (C.dword(1) & (1u << 8)) != 0; }))
      << "the pixel stage runs a kernel";
}

QA_ON_EVERY_API(ColorClearDriverTest);
QA_ON_EVERY_API(ColorClearUploadDriverTest);
QA_ON_EVERY_API(ColorClearNo128DriverTest);
QA_ON_EVERY_API(ColorClearNoWideDriverTest);

} // namespace
} // namespace qa::test
