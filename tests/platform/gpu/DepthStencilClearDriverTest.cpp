// Depth and stencil clears through the loaded driver, seen in the pixels
// the simulated GPU leaves: framebuffer objects read back with
// glReadPixels, the window's buffers through a depth- or stencil-tested
// draw. Buffers get known contents from a draw first, so that what lies
// outside a clear's box shows the clear kept to it.
#include "tests/platform/gpu/PixelScene.h"

#include <cstring>
#include <string>

namespace qa::test {
namespace {

// The box of the scissored clears, in GL window coordinates.
constexpr int kBoxX = 16, kBoxY = 8, kBoxW = 32, kBoxH = 24;
// What the draw leaves before every clear: depth 0.75 (Z 0.5), stencil 0x5A.
constexpr float kDrawnDepth = 0.75f;
constexpr uint32_t kDrawnStencil = 0x5A;

bool insideClearBox(int X, int Y) { return X >= kBoxX && X < kBoxX + kBoxW && Y >= kBoxY && Y < kBoxY + kBoxH; }

/// How a case clears.
enum class ClearCall { Clear, ClearBufferfi, ClearBufferfvDepth, ClearBufferivStencil };

struct DepthStencilClearCase {
  const char *Name;
  /// The attachments: a packed image, or separate depth and stencil images.
  GLenum DepthFormat;
  GLenum StencilFormat;
  ClearCall Call;
  GLbitfield Mask;
  GLuint StencilWriteMask;
  bool DepthWrites;
  bool Scissor;
  /// A draw under a small scissor box comes just before the clear.
  bool AfterScissoredDraw = false;
};

class DepthStencilClearDriverTest : public PixelScene {
protected:
  /// A framebuffer of an RGBA8 colour buffer and the case's depth and
  /// stencil renderbuffers.
  void bindFramebuffer(const DepthStencilClearCase &C) {
    GLuint Names[3] = {};
    gl("glGenRenderbuffers", GLsizei(3), Names);
    Renderbuffers.assign(Names, Names + 3);
    const GLenum Formats[3] = {GL_RGBA8, C.DepthFormat, C.StencilFormat};
    for (int I = 0; I < 3; ++I)
      if (Formats[I]) {
        gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Names[I]);
        gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), Formats[I], GLsizei(Size), GLsizei(Size));
      }
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       Names[0]);
    if (C.StencilFormat) {
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
         Names[1]);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_STENCIL_ATTACHMENT), GLenum(GL_RENDERBUFFER),
         Names[2]);
    } else {
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
         GLenum(GL_RENDERBUFFER), Names[1]);
    }
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }

  void releaseFramebuffer() {
    if (!Framebuffer)
      return;
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(Renderbuffers.size()), Renderbuffers.data());
    Framebuffer = 0;
  }

  void TearDown() override {
    releaseFramebuffer();
    PixelScene::TearDown();
  }

  /// Depth kDrawnDepth and stencil kDrawnStencil everywhere, by a draw.
  void drawKnownDepthAndStencil() {
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    gl("glEnable", GLenum(GL_STENCIL_TEST));
    gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(kDrawnStencil), GLuint(0xFF));
    gl("glStencilOp", GLenum(GL_REPLACE), GLenum(GL_REPLACE), GLenum(GL_REPLACE));
    fill(0, 0, 0, 1, 2.0f * kDrawnDepth - 1.0f);
    gl("glDisable", GLenum(GL_STENCIL_TEST));
    gl("glDisable", GLenum(GL_DEPTH_TEST));
  }

  void clear(const DepthStencilClearCase &C, double Depth, GLint Stencil) {
    gl("glStencilMask", C.StencilWriteMask);
    gl("glDepthMask", GLboolean(C.DepthWrites ? GL_TRUE : GL_FALSE));
    if (C.Scissor) {
      gl("glEnable", GLenum(GL_SCISSOR_TEST));
      gl("glScissor", GLint(kBoxX), GLint(kBoxY), GLsizei(kBoxW), GLsizei(kBoxH));
    }
    const GLfloat DepthValue = GLfloat(Depth);
    switch (C.Call) {
    case ClearCall::Clear:
      if (gles())
        gl("glClearDepthf", DepthValue);
      else
        gl("glClearDepth", Depth);
      gl("glClearStencil", Stencil);
      gl("glClear", C.Mask);
      break;
    case ClearCall::ClearBufferfi:
      gl("glClearBufferfi", GLenum(GL_DEPTH_STENCIL), GLint(0), DepthValue, Stencil);
      break;
    case ClearCall::ClearBufferfvDepth:
      gl("glClearBufferfv", GLenum(GL_DEPTH), GLint(0), &DepthValue);
      break;
    case ClearCall::ClearBufferivStencil:
      gl("glClearBufferiv", GLenum(GL_STENCIL), GLint(0), &Stencil);
      break;
    }
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
    gl("glStencilMask", GLuint(0xFF));
    gl("glDepthMask", GLboolean(GL_TRUE));
  }

  /// The whole image's depth (as floats) and stencil, read back.
  void readDepthStencil(std::vector<float> &Depth, std::vector<uint8_t> &Stencil) {
    Depth.assign(size_t(Size * Size), -1.0f);
    Stencil.assign(size_t(Size * Size), 0);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_DEPTH_COMPONENT),
       GLenum(GL_FLOAT), static_cast<void *>(Depth.data()));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_STENCIL_INDEX),
       GLenum(GL_UNSIGNED_BYTE), static_cast<void *>(Stencil.data()));
  }

  std::vector<GLuint> Renderbuffers;
  GLuint Framebuffer = 0;
};

// The depth a 24-bit buffer keeps of \p V: the nearest step.
float depth24(float V) { return float(std::nearbyint(double(V) * 16777215.0) / 16777215.0); }

TEST_P(DepthStencilClearDriverTest, ClearsWriteTheirPlanesInTheirBoxThroughTheirMasks) {
  constexpr GLbitfield Both = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  if (gles())
    GTEST_SKIP() << "GLES reads back neither depth nor stencil";
  const DepthStencilClearCase Cases[] = {
      {"packed, both planes", GL_DEPTH24_STENCIL8, 0, ClearCall::Clear, Both, 0xFF, true, true},
      {"packed, a stencil write mask of 0x0F", GL_DEPTH24_STENCIL8, 0, ClearCall::Clear, Both, 0x0F, true, true},
      {"packed, depth alone", GL_DEPTH24_STENCIL8, 0, ClearCall::Clear, GL_DEPTH_BUFFER_BIT, 0xFF, true, true},
      {"packed, stencil alone", GL_DEPTH24_STENCIL8, 0, ClearCall::Clear, GL_STENCIL_BUFFER_BIT, 0xFF, true, true},
      {"packed, depth writes off", GL_DEPTH24_STENCIL8, 0, ClearCall::Clear, Both, 0xFF, false, true},
      {"float depth with stencil", GL_DEPTH32F_STENCIL8, 0, ClearCall::Clear, Both, 0xFF, true, true},
      {"glClearBufferfi, unscissored", GL_DEPTH24_STENCIL8, 0, ClearCall::ClearBufferfi, Both, 0xFF, true, false},
      {"unscissored after a scissored draw", GL_DEPTH24_STENCIL8, 0, ClearCall::Clear, Both, 0xFF, true, false, true},
      {"glClearBufferfv of depth", GL_DEPTH24_STENCIL8, 0, ClearCall::ClearBufferfvDepth, GL_DEPTH_BUFFER_BIT, 0xFF,
       true, true},
      {"glClearBufferiv of stencil through a mask", GL_DEPTH24_STENCIL8, 0, ClearCall::ClearBufferivStencil,
       GL_STENCIL_BUFFER_BIT, 0xF0, true, true},
      {"separate depth and stencil images", GL_DEPTH_COMPONENT24, GL_STENCIL_INDEX8, ClearCall::Clear, Both, 0xFF,
       true, true},
  };
  constexpr double ClearDepth = 0.25;
  constexpr GLint ClearStencil = 0x1A5; // past the 8 stencil bits
  for (const DepthStencilClearCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    bindFramebuffer(C);
    if (HasFatalFailure())
      return;
    drawKnownDepthAndStencil();
    if (C.AfterScissoredDraw) {
      gl("glEnable", GLenum(GL_SCISSOR_TEST));
      gl("glScissor", GLint(0), GLint(0), GLsizei(4), GLsizei(4));
      fill(0, 0, 1, 1);
      gl("glDisable", GLenum(GL_SCISSOR_TEST));
    }
    clear(C, ClearDepth, ClearStencil);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::vector<float> Depth;
    std::vector<uint8_t> Stencil;
    readDepthStencil(Depth, Stencil);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const bool Float = C.DepthFormat == GL_DEPTH32F_STENCIL8;
    const bool DepthCleared = (C.Mask & GL_DEPTH_BUFFER_BIT) && C.DepthWrites;
    const bool StencilCleared = (C.Mask & GL_STENCIL_BUFFER_BIT) != 0;
    const float Kept = Float ? kDrawnDepth : depth24(kDrawnDepth);
    const float Cleared = Float ? float(ClearDepth) : depth24(float(ClearDepth));
    // The cleared stencil: the clear value's bits under the write mask, the
    // drawn bits elsewhere.
    const uint32_t ClearedStencil =
        (kDrawnStencil & ~C.StencilWriteMask) | (uint32_t(ClearStencil) & C.StencilWriteMask & 0xFFu);
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const bool In = !C.Scissor || insideClearBox(X, Y);
        const float ED = In && DepthCleared ? Cleared : Kept;
        const uint32_t ES = In && StencilCleared ? ClearedStencil : kDrawnStencil;
        const size_t I = size_t(Y * Size + X);
        if ((std::fabs(Depth[I] - ED) > 1e-7f || Stencil[I] != ES) && Wrong++ < 4)
          ADD_FAILURE() << "(" << X << ", " << Y << "): depth " << Depth[I] << " (want " << ED << "), stencil "
                        << int(Stencil[I]) << " (want " << ES << ")";
      }
    EXPECT_EQ(Wrong, 0);
    releaseFramebuffer();
  }
}

// One layer of a depth(-stencil) 2D array texture, attached through
// glFramebufferTextureLayer, takes its clear or draw; the other layers
// keep what they held. Every layer starts at depth 0.75 and stencil 0x5A
// from an upload, then each layer is cleared (or drawn into) through its
// own framebuffer with values of its own, and every layer is read back
// through its framebuffer.
struct ArrayLayerClearCase {
  const char *Name;
  /// The planes written.
  GLbitfield Mask;
  /// A depth-tested, stencil-replacing draw writes them instead of a clear.
  bool Draw = false;
  /// A GL_DEPTH_COMPONENT24 texture instead of GL_DEPTH24_STENCIL8.
  bool DepthOnly = false;
};

TEST_P(DepthStencilClearDriverTest, ClearsOfOneArrayLayerWriteThatLayer) {
  if (gles())
    GTEST_SKIP() << "GLES reads back neither depth nor stencil";
  constexpr int Side = 16, Layers = 3;
  constexpr GLuint Packed = 0xBFFFFFu << 8 | kDrawnStencil; // depth 0.75 in 24 bits, stencil 0x5A
  const float Kept = float(0xBFFFFF) / 16777215.0f;
  const double LayerDepth[Layers] = {0.125, 0.5, 0.875};
  const GLint LayerStencil[Layers] = {0x11, 0x22, 0x33};
  static const ArrayLayerClearCase Cases[] = {
      {"both planes", GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT},
      {"depth alone", GL_DEPTH_BUFFER_BIT},
      {"stencil alone", GL_STENCIL_BUFFER_BIT},
      {"a draw of both planes", GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, true},
      {"a depth-only texture", GL_DEPTH_BUFFER_BIT, false, true},
  };
  for (const ArrayLayerClearCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    GLuint Texture = 0;
    GLuint Framebuffers[Layers] = {};
    const std::vector<GLuint> Texels(size_t(Side * Side * Layers), Packed);
    const std::vector<GLfloat> DepthTexels(size_t(Side * Side * Layers), kDrawnDepth);
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    if (C.DepthOnly)
      gl("glTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(GL_DEPTH_COMPONENT24), GLsizei(Side),
         GLsizei(Side), GLsizei(Layers), GLint(0), GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
         static_cast<const void *>(DepthTexels.data()));
    else
      gl("glTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(GL_DEPTH24_STENCIL8), GLsizei(Side),
         GLsizei(Side), GLsizei(Layers), GLint(0), GLenum(GL_DEPTH_STENCIL), GLenum(GL_UNSIGNED_INT_24_8),
         static_cast<const void *>(Texels.data()));
    // A colour buffer too, as a complete framebuffer of every API has.
    GLuint Colour = 0;
    gl("glGenRenderbuffers", GLsizei(1), &Colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Side), GLsizei(Side));
    gl("glGenFramebuffers", GLsizei(Layers), Framebuffers);
    for (int L = 0; L < Layers; ++L) {
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffers[L]);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
         Colour);
      gl("glFramebufferTextureLayer", GLenum(GL_FRAMEBUFFER),
         GLenum(C.DepthOnly ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT), Texture, GLint(0), GLint(L));
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    for (int L = 0; L < Layers; ++L) {
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffers[L]);
      if (C.Draw) {
        gl("glEnable", GLenum(GL_DEPTH_TEST));
        gl("glDepthFunc", GLenum(GL_ALWAYS));
        gl("glEnable", GLenum(GL_STENCIL_TEST));
        gl("glStencilFunc", GLenum(GL_ALWAYS), LayerStencil[L], GLuint(0xFF));
        gl("glStencilOp", GLenum(GL_REPLACE), GLenum(GL_REPLACE), GLenum(GL_REPLACE));
        fill(0, 0, 0, 1, float(2.0 * LayerDepth[L] - 1.0));
        gl("glDisable", GLenum(GL_STENCIL_TEST));
        gl("glDisable", GLenum(GL_DEPTH_TEST));
        continue;
      }
      const DepthStencilClearCase Clear = {C.Name, 0, 0, ClearCall::Clear, C.Mask, 0xFF, true, false};
      clear(Clear, LayerDepth[L], LayerStencil[L]);
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    for (int L = 0; L < Layers; ++L) {
      SCOPED_TRACE("layer " + std::to_string(L));
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffers[L]);
      std::vector<float> Depth(size_t(Side * Side), -1.0f);
      // A texture without stencil reads as if it held the initial stencil.
      std::vector<uint8_t> Stencil(size_t(Side * Side), uint8_t(kDrawnStencil));
      gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
      gl("glReadPixels", GLint(0), GLint(0), GLsizei(Side), GLsizei(Side), GLenum(GL_DEPTH_COMPONENT),
         GLenum(GL_FLOAT), static_cast<void *>(Depth.data()));
      if (!C.DepthOnly)
        gl("glReadPixels", GLint(0), GLint(0), GLsizei(Side), GLsizei(Side), GLenum(GL_STENCIL_INDEX),
           GLenum(GL_UNSIGNED_BYTE), static_cast<void *>(Stencil.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const float ED = (C.Mask & GL_DEPTH_BUFFER_BIT) ? depth24(float(LayerDepth[L])) : Kept;
      const uint32_t ES = (C.Mask & GL_STENCIL_BUFFER_BIT) ? uint32_t(LayerStencil[L]) : kDrawnStencil;
      int Wrong = 0;
      for (size_t I = 0; I < Depth.size(); ++I)
        if ((std::fabs(Depth[I] - ED) > 1e-7f || Stencil[I] != ES) && Wrong++ < 4)
          ADD_FAILURE() << "texel " << I << ": depth " << Depth[I] << " (want " << ED << "), stencil "
                        << int(Stencil[I]) << " (want " << ES << ")";
      EXPECT_EQ(Wrong, 0);
    }
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(Layers), Framebuffers);
    gl("glDeleteRenderbuffers", GLsizei(1), &Colour);
    gl("glDeleteTextures", GLsizei(1), &Texture);
  }
}

// Levels 1 and 2 of a depth-stencil texture, each attached through
// glFramebufferTexture2D, take a clear or draw of both planes with values
// of their own; level 0 keeps what its upload gave it. Every level is
// read back whole through glGetTexImage, which finds the stencil where the
// texture's layout keeps it. A 12-texel side puts level 1 below 12 rows,
// not 16, and level 2 16 texels across, not 8: each level at its place.
struct LevelClearCase {
  const char *Name;
  GLenum Format;
  /// A depth-tested, stencil-replacing draw writes the planes instead of
  /// a clear.
  bool Draw;
};

TEST_P(DepthStencilClearDriverTest, ClearsAndDrawsOfUpperLevelsWriteThoseLevels) {
  if (gles())
    GTEST_SKIP() << "GLES reads back no texture image";
  constexpr int Side = 12, Levels = 3;
  const float LevelDepth[Levels] = {kDrawnDepth, 0.25f, 0.5f};
  const uint32_t LevelStencil[Levels] = {kDrawnStencil, 0x33, 0xC4};
  static const LevelClearCase Cases[] = {
      {"24-bit depth, cleared", GL_DEPTH24_STENCIL8, false},
      {"24-bit depth, drawn", GL_DEPTH24_STENCIL8, true},
      {"float depth, cleared", GL_DEPTH32F_STENCIL8, false},
      {"float depth, drawn", GL_DEPTH32F_STENCIL8, true},
  };
  for (const LevelClearCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    const bool Float = C.Format == GL_DEPTH32F_STENCIL8;
    const GLenum Type = Float ? GLenum(GL_FLOAT_32_UNSIGNED_INT_24_8_REV) : GLenum(GL_UNSIGNED_INT_24_8);
    const size_t WordsPerTexel = Float ? 2 : 1;
    // A texel as the type packs it: the float depth's bits, then a word
    // with the stencil in its low byte; or one word, the 24-bit depth above
    // the stencil byte.
    const auto packed = [&](float Depth, uint32_t Stencil) {
      if (!Float)
        return std::vector<GLuint>{GLuint(std::nearbyint(double(Depth) * 16777215.0)) << 8 | Stencil};
      GLuint Bits;
      std::memcpy(&Bits, &Depth, 4);
      return std::vector<GLuint>{Bits, Stencil};
    };
    GLuint Texture = 0, Colour = 0, Framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(Levels), C.Format, GLsizei(Side), GLsizei(Side));
    const std::vector<GLuint> Initial = packed(kDrawnDepth, kDrawnStencil);
    for (int L = 0; L < Levels; ++L) {
      const int S = Side >> L;
      std::vector<GLuint> Texels;
      for (int I = 0; I < S * S; ++I)
        Texels.insert(Texels.end(), Initial.begin(), Initial.end());
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(L), GLint(0), GLint(0), GLsizei(S), GLsizei(S),
         GLenum(GL_DEPTH_STENCIL), Type, static_cast<const void *>(Texels.data()));
    }
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glGenRenderbuffers", GLsizei(1), &Colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), Colour);
    for (int L = 1; L < Levels; ++L) {
      // A colour buffer of the level's size too, as a complete framebuffer
      // of every API has.
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(Side >> L), GLsizei(Side >> L));
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
         Colour);
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
         GLenum(GL_TEXTURE_2D), Texture, GLint(L));
      ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
      if (C.Draw) {
        gl("glEnable", GLenum(GL_DEPTH_TEST));
        gl("glDepthFunc", GLenum(GL_ALWAYS));
        gl("glEnable", GLenum(GL_STENCIL_TEST));
        gl("glStencilFunc", GLenum(GL_ALWAYS), GLint(LevelStencil[L]), GLuint(0xFF));
        gl("glStencilOp", GLenum(GL_REPLACE), GLenum(GL_REPLACE), GLenum(GL_REPLACE));
        fill(0, 0, 0, 1, 2.0f * LevelDepth[L] - 1.0f);
        gl("glDisable", GLenum(GL_STENCIL_TEST));
        gl("glDisable", GLenum(GL_DEPTH_TEST));
      } else {
        const DepthStencilClearCase Clear = {
            C.Name, 0, 0, ClearCall::Clear, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0xFF, true, false};
        clear(Clear, LevelDepth[L], GLint(LevelStencil[L]));
      }
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    for (int L = 0; L < Levels; ++L) {
      SCOPED_TRACE("level " + std::to_string(L));
      const int S = Side >> L;
      std::vector<GLuint> Read(size_t(S * S) * WordsPerTexel, 0xDEADBEEFu);
      gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(L), GLenum(GL_DEPTH_STENCIL), Type,
         static_cast<void *>(Read.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      const std::vector<GLuint> Want = packed(LevelDepth[L], LevelStencil[L]);
      int Wrong = 0;
      for (size_t I = 0; I < size_t(S * S); ++I) {
        // Of the float type's second word only the stencil byte is defined.
        const GLuint *Got = &Read[I * WordsPerTexel];
        const bool Right = Float ? Got[0] == Want[0] && (Got[1] & 0xFFu) == Want[1] : Got[0] == Want[0];
        if (!Right && Wrong++ < 4)
          ADD_FAILURE() << "texel " << I << ": " << std::hex << Got[0] << " " << Got[WordsPerTexel - 1]
                        << " (want " << Want[0] << " " << Want[WordsPerTexel - 1] << ")";
      }
      EXPECT_EQ(Wrong, 0);
    }
    gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    gl("glDeleteRenderbuffers", GLsizei(1), &Colour);
    gl("glDeleteTextures", GLsizei(1), &Texture);
  }
}

// The window's buffers: after a scissored clear, a depth-tested draw
// lands only where the clear left a farther depth, a stencil-tested draw
// only where the clear left the tested value. Each case runs in a window
// of its own: the window's stencil buffer is only reachable in the first
// batch of its context, by draws and clears alike.
struct WindowClearCase {
  const char *Name;
  GLbitfield Mask;
  double Depth;
  GLint Stencil;
  GLenum TestedPlane;
  /// Where the red draw lands: inside the box, outside it.
  bool Inside, Outside;
};

class WindowDepthStencilClearDriverTest : public DepthStencilClearDriverTest {
protected:
  static const WindowClearCase &windowCase(int Index) {
    // The red draw is at depth 0.5 with GL_LESS against the drawn 0.75, or
    // tests stencil GL_EQUAL 0x5A.
    static const WindowClearCase Cases[] = {
        {"depth cleared nearer", GL_DEPTH_BUFFER_BIT, 0.25, 0, GL_DEPTH_TEST, false, true},
        {"depth cleared farther", GL_DEPTH_BUFFER_BIT, 1.0, 0, GL_DEPTH_TEST, true, true},
        {"stencil cleared to another value", GL_STENCIL_BUFFER_BIT, 0.0, 0x33, GL_STENCIL_TEST, false, true},
        {"both cleared, depth tested", GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0.25, 0x5A, GL_DEPTH_TEST,
         false, true},
        {"both cleared, stencil tested", GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 1.0, 0x33, GL_STENCIL_TEST,
         false, true},
    };
    return Cases[Index];
  }

  void runWindowCase(int Index) {
    const WindowClearCase &C = windowCase(Index);
    SCOPED_TRACE(C.Name);
    drawKnownDepthAndStencil();
    const DepthStencilClearCase Clear = {C.Name, 0, 0, ClearCall::Clear, C.Mask, 0xFF, true, true};
    clear(Clear, C.Depth, C.Stencil);
    gl("glDepthFunc", GLenum(GL_LESS));
    gl("glStencilFunc", GLenum(GL_EQUAL), GLint(kDrawnStencil), GLuint(0xFF));
    gl("glStencilOp", GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP));
    gl("glEnable", C.TestedPlane);
    fill(1, 0, 0, 1, 0.0f);
    gl("glDisable", C.TestedPlane);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const float ER = (insideClearBox(X, Y) ? C.Inside : C.Outside) ? 1.0f : 0.0f;
        if (Image.window(X, Y).f(0) != ER && Wrong++ < 4)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << "): red " << Image.window(X, Y).f(0);
      }
    EXPECT_EQ(Wrong, 0);
  }
};

TEST_P(WindowDepthStencilClearDriverTest, DepthClearedNearerStopsTheDraw) { runWindowCase(0); }
TEST_P(WindowDepthStencilClearDriverTest, DepthClearedFartherLetsTheDrawThrough) { runWindowCase(1); }
TEST_P(WindowDepthStencilClearDriverTest, StencilClearedToAnotherValueStopsTheDraw) { runWindowCase(2); }
TEST_P(WindowDepthStencilClearDriverTest, BothClearedTheDepthStopsTheDraw) { runWindowCase(3); }
TEST_P(WindowDepthStencilClearDriverTest, BothClearedTheStencilStopsTheDraw) { runWindowCase(4); }

QA_ON_EVERY_API(WindowDepthStencilClearDriverTest);

QA_ON_EVERY_API(DepthStencilClearDriverTest);

} // namespace
} // namespace qa::test
