// Textures sampled by loaded draws: a 4 x 4 texture read with GL_NEAREST
// and GL_LINEAR, wrapped with GL_REPEAT and GL_CLAMP_TO_EDGE, and a
// mipmapped texture minified reads the level GL's LOD rule picks. Texel
// data of storage textures is written into the texture's surface by the
// test's writer: a first draw binds the texture, the writer fills the
// surface it bound, the draws under test follow. Textures whose images
// glTexImage2D defines and glTexSubImage2D updates are sampled with the
// texels the calls gave, also through the calls that name their texture
// or unit; a sampler object's wrap replaces the texture's while it is
// bound. A compressed image reaches the surface a draw binds, and a level
// of glTexImage2D attached to a framebuffer is cleared in its storage.
// Compressed images are sampled with the texels their formats' own
// definitions give, and each layer of an ETC2 array a draw binds reads as
// its blocks define; every level of a paletted image holds the palette
// entries its indices name. Each layer of a 2D and a 1D array, and of a
// view of two layers of an array, reads as texture(), textureLod() and
// texelFetch() ask, also when glTexImage2D and glTexSubImage2D gave the 1D
// array's texels; with GL_GENERATE_MIPMAP on, the level below a base
// level defined or updated is sampled as its generated average; an
// unsized depth image of OpenGL ES is sampled as luminance. A texture
// stored in a block the application owns samples the texels the
// application wrote there, also after it rewrote them between the syncs.
// An EGL image of an upper level, or of one plane of a two-plane buffer,
// is sampled where it lies in the buffer it shares, and read back from
// there by glGetTexImage on the GPU.
#include "tests/platform/gpu/PixelScene.h"
#include "tests/support/PatternedPrimeBuffer.h"

#include "platform/kernel/M407Uapi.h"
#include "tests/support/BlitRecords.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>

namespace qa::test {
namespace {

/// A lookup of one layer: the shader expression is Head, the layer, Tail.
/// A fetch names the layer as an integer and must stay inside the array;
/// the other lookups clamp the layer to it.
struct LayerLookup {
  const char *What, *Head, *Tail;
  bool Fetch;
};

class TextureDriverTest : public PixelScene {
protected:
  static constexpr const char *kTexturedVertex =
      "layout(location = 0) in vec4 position;\nlayout(location = 1) in vec2 coordinate;\nout vec2 uv;\n"
      "void main() { gl_Position = position; uv = coordinate; }\n";
  static constexpr const char *kTexturedFragment =
      "uniform sampler2D image;\nin vec2 uv;\nout vec4 result;\nvoid main() { result = texture(image, uv); }\n";

  /// A rectangle of the window with texture coordinates from (U0, V0) at
  /// its lower left to (U1, V1) at its upper right, shaded by \p Fragment.
  void texturedRectangle(float X0, float Y0, float X1, float Y1, float U0, float V0, float U1, float V1,
                         const char *Fragment = kTexturedFragment) {
    use(kTexturedVertex, Fragment);
    std::vector<float> V;
    const float Corners[4][4] = {{X0, Y0, U0, V0}, {X1, Y0, U1, V0}, {X0, Y1, U0, V1}, {X1, Y1, U1, V1}};
    for (const auto &C : Corners) {
      for (float F : clip(C[0], C[1]))
        V.push_back(F);
      V.push_back(C[2]);
      V.push_back(C[3]);
    }
    vertices(V, 4, 2);
    draw(GL_TRIANGLE_STRIP, 4);
  }

  /// Binds the texture bound to unit 0 to \p Image, registered as the EGL
  /// image at \p Registered (which outlives the binding), samples it
  /// nearest over the window and expects Texel(i, j) of a 4 x 4 image.
  void expectImageSampled(DriImageHandle *Image, int &Registered,
                          const std::function<std::array<uint8_t, 4>(int, int)> &Texel);

  /// Fills level Level of the texture bound to unit 0 with Texel(i, j),
  /// found through a first draw that binds it.
  void writeBoundTexture(uint32_t Level, const std::function<std::array<uint8_t, 4>(int, int)> &Texel) {
    texturedRectangle(0, 0, 1, 1, 0, 0, 1, 1);
    gl("glFlush");
    gpu::Surface S;
    ASSERT_TRUE(fragmentTableSurface(16, S));
    SurfaceImage Image;
    Image.Width = S.levelWidth(Level);
    Image.Height = S.levelHeight(Level);
    for (uint32_t J = 0; J < Image.Height; ++J)
      for (uint32_t I = 0; I < Image.Width; ++I) {
        const std::array<uint8_t, 4> T = Texel(int(I), int(J));
        Image.Texels.push_back(gpu::Texel::ofFloats(T[0] / 255.0f, T[1] / 255.0f, T[2] / 255.0f, T[3] / 255.0f));
      }
    ASSERT_TRUE(writeSurface(S, Image, Level));
  }

  /// Draws the window with each lookup of each layer 0 to Layers - 1 (and,
  /// for the lookups that clamp, of layer Layers + 1) of the array bound to
  /// unit 0, declared as \p Sampler, and expects the nearest texels of the
  /// 4-texel wide layer Shown(the layer asked, clamped to the array), of
  /// one row when \p OneRow.
  void expectEachLayerSampled(const char *Sampler, const LayerLookup *Lookups, size_t LookupCount, int Layers,
                              bool OneRow, const std::function<int(int)> &Shown);

  /// A 16 x 16 RGBA8 texture of three levels, bound and finished: level 2
  /// holds texel(i, j), levels 0 and 1 a flat colour of their own, so a
  /// read from the wrong level or the buffer's start shows.
  static GLuint upperLevelSource();
};

/// Texel (i, j) of the 4 x 4 test image: every channel distinct.
std::array<uint8_t, 4> texel(int I, int J) {
  return {uint8_t(16 * I + 40), uint8_t(48 * J + 20), uint8_t(200 - 12 * (I + 4 * J)), 255};
}

GLuint TextureDriverTest::upperLevelSource() {
  GLuint Source = 0;
  gl("glGenTextures", GLsizei(1), &Source);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Source);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
  for (GLint Level = 0; Level < 3; ++Level) {
    const GLsizei Side = 16 >> Level;
    std::vector<uint8_t> Texels;
    for (int J = 0; J < Side; ++J)
      for (int I = 0; I < Side; ++I)
        for (uint8_t B : Level == 2 ? texel(I, J) : std::array<uint8_t, 4>{9, uint8_t(9 + Level), 9, 255})
          Texels.push_back(B);
    gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), Level, GLint(0), GLint(0), Side, Side, GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
  }
  gl("glFinish");
  return Source;
}

TEST_P(TextureDriverTest, A4x4TextureSampledNearestAndLinearWithRepeatAndClamp) {
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  writeBoundTexture(0, texel);
  struct Case {
    const char *What;
    GLenum Filter, Wrap;
    float U0, U1;
  };
  const Case Cases[] = {
      {"nearest, coordinates 0 to 1", GL_NEAREST, GL_REPEAT, 0.0f, 1.0f},
      {"linear, coordinates 0 to 1, clamped", GL_LINEAR, GL_CLAMP_TO_EDGE, 0.0f, 1.0f},
      {"nearest, repeated twice", GL_NEAREST, GL_REPEAT, 0.0f, 2.0f},
      {"linear, repeated from -0.5 to 1.5", GL_LINEAR, GL_REPEAT, -0.5f, 1.5f},
      {"linear, clamped from -0.5 to 1.5", GL_LINEAR, GL_CLAMP_TO_EDGE, -0.5f, 1.5f},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(C.Filter));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(C.Filter));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_S), GLint(C.Wrap));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_T), GLint(C.Wrap));
    texturedRectangle(0, 0, Size, Size, C.U0, C.U0, C.U1, C.U1);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    // GL's texel selection: u = s * 4; nearest takes floor(u), linear mixes
    // floor(u - 0.5) and the next by the fraction, each index wrapped.
    const auto wrap = [&](int I) { return C.Wrap == GL_REPEAT ? ((I % 4) + 4) % 4 : std::min(std::max(I, 0), 3); };
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const double S = C.U0 + (C.U1 - C.U0) * (X + 0.5) / Size, T = C.U0 + (C.U1 - C.U0) * (Y + 0.5) / Size;
        double E[4];
        if (C.Filter == GL_NEAREST) {
          const auto Tx = texel(wrap(int(std::floor(S * 4))), wrap(int(std::floor(T * 4))));
          for (int K = 0; K < 4; ++K)
            E[K] = Tx[K] / 255.0;
        } else {
          const double Us = S * 4 - 0.5, Vs = T * 4 - 0.5;
          const int I0 = int(std::floor(Us)), J0 = int(std::floor(Vs));
          const double A = Us - I0, B = Vs - J0;
          for (int K = 0; K < 4; ++K)
            E[K] = ((1 - A) * (1 - B) * texel(wrap(I0), wrap(J0))[K] + A * (1 - B) * texel(wrap(I0 + 1), wrap(J0))[K] +
                    (1 - A) * B * texel(wrap(I0), wrap(J0 + 1))[K] + A * B * texel(wrap(I0 + 1), wrap(J0 + 1))[K]) /
                   255.0;
        }
        for (int K = 0; K < 4; ++K)
          if (std::fabs(Image.window(X, Y).f(K) - E[K]) > 1.0 / 255 + 1e-6 && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << K << ": " << Image.window(X, Y).f(K)
                          << ", expected " << E[K];
      }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST_P(TextureDriverTest, AMinifiedMipmappedTextureReadsTheLevelOfGlsLodRule) {
  // A 32 x 32 texture whose six levels each hold one colour.
  const uint8_t Colours[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                 {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(6), GLenum(GL_RGBA8), GLsizei(32), GLsizei(32));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST_MIPMAP_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (uint32_t L = 0; L < 6; ++L)
    writeBoundTexture(L, [&](int, int) { return std::array<uint8_t, 4>{Colours[L][0], Colours[L][1], Colours[L][2], Colours[L][3]}; });
  // Rectangles of side n show the whole 32-texel texture: the scale factor
  // is 32 / n, lambda = log2(32 / n), and GL_NEAREST_MIPMAP_NEAREST reads
  // level ceil(lambda + 0.5) - 1 (lambda > 0.5), level 0 otherwise.
  struct Case {
    int Side;
  };
  for (const Case &C : {Case{32}, Case{16}, Case{8}, Case{4}, Case{2}, Case{1}}) {
    SCOPED_TRACE(::testing::Message() << "side " << C.Side);
    fill(0, 0, 0, 1);
    texturedRectangle(8, 8, 8 + float(C.Side), 8 + float(C.Side), 0, 0, 1, 1);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    const double Lambda = std::log2(32.0 / C.Side);
    const int Level = Lambda <= 0.5 ? 0 : std::min(int(std::ceil(Lambda + 0.5)) - 1, 5);
    for (int K = 0; K < 3; ++K)
      EXPECT_EQ(Image.window(8, 8).f(K), Colours[Level][K] / 255.0f) << "channel " << K << ", level " << Level;
  }
}

TEST_P(TextureDriverTest, AnisotropicFilteringTakesTheLevelOfTheMajorAxisOverItsLookups) {
  // The six levels of a 32 x 32 texture each hold one colour. A 16 x 16
  // rectangle shows 64 texels across and 16 down: the footprint is 4
  // texels by 1, so N = min(ceil(4 / 1), max anisotropy) lookups are taken
  // at lambda = log2(4 / N), and GL_NEAREST_MIPMAP_NEAREST reads level
  // ceil(lambda + 0.5) - 1 (lambda > 0.5), level 0 otherwise.
  const uint8_t Colours[6][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                 {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(6), GLenum(GL_RGBA8), GLsizei(32), GLsizei(32));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST_MIPMAP_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (uint32_t L = 0; L < 6; ++L)
    writeBoundTexture(L, [&](int, int) {
      return std::array<uint8_t, 4>{Colours[L][0], Colours[L][1], Colours[L][2], Colours[L][3]};
    });
  for (const float Anisotropy : {1.0f, 2.0f, 4.0f, 16.0f}) {
    SCOPED_TRACE(::testing::Message() << "max anisotropy " << Anisotropy);
    gl("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_ANISOTROPY), Anisotropy);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    fill(0, 0, 0, 1);
    texturedRectangle(8, 8, 24, 24, 0, 0, 2, 0.5f);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    const double Lookups = std::min(4.0, double(Anisotropy));
    const double Lambda = std::log2(4.0 / Lookups);
    const int Level = Lambda <= 0.5 ? 0 : int(std::ceil(Lambda + 0.5)) - 1;
    int Wrong = 0;
    for (int Y = 8; Y < 24; ++Y)
      for (int X = 8; X < 24; ++X)
        for (int K = 0; K < 3; ++K)
          if (Image.window(X, Y).f(K) != Colours[Level][K] / 255.0f && Wrong++ < 4)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << K << ": " << Image.window(X, Y).f(K)
                          << ", expected level " << Level;
    EXPECT_EQ(Wrong, 0);
  }
}

/// Reads the window and counts the pixels of a Size x Size rectangle at
/// the origin, showing a 4 x 4 texture sampled nearest, that differ from
/// Texel(i, j).
int wrongNearestPixels(const SurfaceImage &Image, int Size,
                       const std::function<std::array<uint8_t, 4>(int, int)> &Texel) {
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const auto T = Texel((X * 4) / Size, (Y * 4) / Size);
      for (int K = 0; K < 4; ++K)
        if (std::fabs(Image.window(X, Y).f(K) - T[K] / 255.0) > 1e-6 && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << K << ": " << Image.window(X, Y).f(K)
                        << ", expected " << T[K] / 255.0;
    }
  return Wrong;
}

void TextureDriverTest::expectImageSampled(DriImageHandle *Image, int &Registered,
                                           const std::function<std::array<uint8_t, 4>(int, int)> &Texel) {
  screen_->registerEglImage(&Registered, Image);
  gl("glEGLImageTargetTexture2DOES", GLenum(GL_TEXTURE_2D), static_cast<void *>(&Registered));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
  SurfaceImage Sampled;
  ASSERT_TRUE(readBack(Sampled));
  EXPECT_EQ(wrongNearestPixels(Sampled, Size, Texel), 0);
}

TEST_P(TextureDriverTest, AnImageOfTexImage2DIsSampledAndItsUpdatesAfterADrawToo) {
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  std::vector<uint8_t> Texels;
  for (int J = 0; J < 4; ++J)
    for (int I = 0; I < 4; ++I)
      for (uint8_t B : texel(I, J))
        Texels.push_back(B);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  EXPECT_EQ(wrongNearestPixels(Image, Size, texel), 0);

  // The draw moved the level into the texture's surface: the update
  // writes it there.
  const std::array<uint8_t, 4> Patch = {250, 5, 128, 255};
  std::vector<uint8_t> PatchTexels;
  for (int N = 0; N < 4; ++N)
    PatchTexels.insert(PatchTexels.end(), Patch.begin(), Patch.end());
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(1), GLint(2), GLsizei(2), GLsizei(2),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(PatchTexels.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
  ASSERT_TRUE(readBack(Image));
  EXPECT_EQ(wrongNearestPixels(Image, Size,
                               [&](int I, int J) {
                                 const bool Patched = I >= 1 && I <= 2 && J >= 2 && J <= 3;
                                 return Patched ? Patch : texel(I, J);
                               }),
            0);
}

// With GL_GENERATE_MIPMAP on, a definition of the base level and an
// update of it each leave the level below to be generated: the draw
// after each samples level 1 as the average of the 2 x 2 base.
TEST_P(TextureDriverTest, AutomaticMipmapsFollowTheBaseLevelsDefinitionAndUpdates) {
  // GL_GENERATE_MIPMAP exists only in compatibility contexts.
  if (GetParam().Api != LoaderApi::Compat)
    GTEST_SKIP();
  constexpr GLenum kGenerateMipmapParameter = 0x8191;
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), kGenerateMipmapParameter, GLint(GL_TRUE));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST_MIPMAP_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  const char *Level1 =
      "uniform sampler2D image;\nin vec2 uv;\nout vec4 result;\nvoid main() { result = textureLod(image, uv, 1.0); }\n";
  // The four base texels of each step, and their average in 8 bits.
  struct Step {
    const char *What;
    bool Update;
    uint8_t Base[4][4];
    std::array<uint8_t, 4> Average;
  };
  const Step Steps[] = {
      {"the definition", false, {{200, 0, 40, 255}, {100, 40, 0, 255}, {0, 80, 40, 255}, {100, 120, 80, 255}},
       {100, 60, 40, 255}},
      {"an update of the base", true, {{20, 200, 0, 255}, {20, 200, 0, 255}, {60, 0, 100, 255}, {60, 0, 100, 255}},
       {40, 100, 50, 255}},
  };
  for (const Step &S : Steps) {
    SCOPED_TRACE(S.What);
    if (S.Update)
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLsizei(2), GLsizei(2),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(S.Base));
    else
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(2), GLsizei(2), GLint(0),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(S.Base));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1, Level1);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    EXPECT_EQ(wrongNearestPixels(Image, Size, [&](int, int) { return S.Average; }), 0);
  }
  gl("glDeleteTextures", GLsizei(1), &Texture);
}

// OpenGL ES reads an unsized depth image as luminance, a sized one as
// red: a depth of 0.25 samples as (0.25, 0.25, 0.25, 1) or (0.25, 0, 0, 1).
TEST_P(TextureDriverTest, AnUnsizedDepthImageOfOpenGlEsIsSampledAsLuminance) {
  if (!gles())
    GTEST_SKIP();
  struct Case {
    const char *What;
    GLint InternalFormat;
    float Expected[4];
  };
  const Case Cases[] = {
      {"GL_DEPTH_COMPONENT", GL_DEPTH_COMPONENT, {0.25f, 0.25f, 0.25f, 1.0f}},
      {"GL_DEPTH_COMPONENT24", GL_DEPTH_COMPONENT24, {0.25f, 0.0f, 0.0f, 1.0f}},
  };
  const std::vector<GLuint> Depths(16, 0x40000000u);
  const char *Fragment = "uniform highp sampler2D image;\nin vec2 uv;\nout vec4 result;\n"
                         "void main() { result = texture(image, uv); }\n";
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    GLuint Texture = 0;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), C.InternalFormat, GLsizei(4), GLsizei(4), GLint(0),
       GLenum(GL_DEPTH_COMPONENT), GLenum(GL_UNSIGNED_INT), static_cast<const void *>(Depths.data()));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1, Fragment);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    // The window keeps 8 bits a channel.
    for (int K = 0; K < 4; ++K)
      EXPECT_NEAR(Image.window(Size / 2, Size / 2).f(K), C.Expected[K], 1.0 / 255) << "channel " << K;
    gl("glDeleteTextures", GLsizei(1), &Texture);
  }
}

TEST_P(TextureDriverTest, AMipmapChainOfTexImage2DLevelsIsSampledByGlsLodRule) {
  const uint8_t Colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  for (GLint L = 0; L < 3; ++L) {
    const GLsizei Side = 4 >> L;
    std::vector<uint8_t> Level;
    for (GLsizei N = 0; N < Side * Side; ++N)
      Level.insert(Level.end(), Colours[L], Colours[L] + 4);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), L, GLint(GL_RGBA8), Side, Side, GLint(0), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Level.data()));
  }
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST_MIPMAP_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A rectangle of side n shows the whole 4-texel texture: lambda =
  // log2(4 / n), and GL_NEAREST_MIPMAP_NEAREST reads level
  // ceil(lambda + 0.5) - 1 (lambda > 0.5), level 0 otherwise.
  for (int Side : {4, 2, 1}) {
    SCOPED_TRACE(::testing::Message() << "side " << Side);
    fill(0, 0, 0, 1);
    texturedRectangle(8, 8, 8 + float(Side), 8 + float(Side), 0, 0, 1, 1);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    const double Lambda = std::log2(4.0 / Side);
    const int Level = Lambda <= 0.5 ? 0 : std::min(int(std::ceil(Lambda + 0.5)) - 1, 2);
    for (int K = 0; K < 3; ++K)
      EXPECT_EQ(Image.window(8, 8).f(K), Colours[Level][K] / 255.0f) << "channel " << K << ", level " << Level;
  }
}

/// The pixels of a window-sized rectangle whose texture coordinates run
/// from 0 to 2, showing a 4 x 4 texture sampled nearest, that differ from
/// the texel at (Wrap(i), Wrap(j)), i and j the unwrapped indices 0 to 7.
int wrongTwiceOverPixels(const SurfaceImage &Image, int Size, const std::function<int(int)> &Wrap) {
  int Wrong = 0;
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X) {
      const auto T = texel(Wrap((X * 8) / Size), Wrap((Y * 8) / Size));
      for (int K = 0; K < 4; ++K)
        if (std::fabs(Image.window(X, Y).f(K) - T[K] / 255.0) > 1e-6 && Wrong++ < 8)
          ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << K << ": " << Image.window(X, Y).f(K)
                        << ", expected " << T[K] / 255.0;
    }
  return Wrong;
}

TEST_P(TextureDriverTest, ASamplerObjectOverridesTheTexturesWrapUntilItIsUnbound) {
  GLuint Texture = 0, Sampler = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  std::vector<uint8_t> Texels;
  for (int J = 0; J < 4; ++J)
    for (int I = 0; I < 4; ++I)
      for (uint8_t B : texel(I, J))
        Texels.push_back(B);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  gl("glGenSamplers", GLsizei(1), &Sampler);
  gl("glSamplerParameteri", Sampler, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glSamplerParameteri", Sampler, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  gl("glSamplerParameteri", Sampler, GLenum(GL_TEXTURE_WRAP_S), GLint(GL_CLAMP_TO_EDGE));
  gl("glSamplerParameteri", Sampler, GLenum(GL_TEXTURE_WRAP_T), GLint(GL_CLAMP_TO_EDGE));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto repeat = [](int I) { return I % 4; };
  const auto clamp = [](int I) { return std::min(I, 3); };
  struct Case {
    const char *What;
    std::function<void()> Bind;
    std::function<int(int)> Wrap;
  };
  std::vector<Case> Cases = {
      {"the texture's own repeat", [] {}, repeat},
      {"the sampler's clamp", [&] { gl("glBindSampler", GLuint(0), Sampler); }, clamp},
      {"unbound by name 0", [&] { gl("glBindSampler", GLuint(0), GLuint(0)); }, repeat},
  };
  // OpenGL ES has no range binding.
  if (!gles()) {
    Cases.push_back({"bound again through a range", [&] { gl("glBindSamplers", GLuint(0), GLsizei(1), &Sampler); },
                     clamp});
    Cases.push_back({"unbound by a null range",
                     [&] { gl("glBindSamplers", GLuint(0), GLsizei(2), static_cast<const GLuint *>(nullptr)); },
                     repeat});
  }
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    C.Bind();
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    texturedRectangle(0, 0, Size, Size, 0, 0, 2, 2);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    EXPECT_EQ(wrongTwiceOverPixels(Image, Size, C.Wrap), 0);
  }
}

TEST_P(TextureDriverTest, ImagesDefinedByTextureNameAndByUnitAreSampled) {
  // The calls that name their texture or unit exist only on the desktop.
  if (gles())
    GTEST_SKIP();
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  std::vector<uint8_t> Texels;
  for (int J = 0; J < 4; ++J)
    for (int I = 0; I < 4; ++I)
      for (uint8_t B : texel(I, J))
        Texels.push_back(B);
  gl("glTextureImage2DEXT", Texture, GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4),
     GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
  gl("glTextureParameteriEXT", Texture, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTextureParameteriEXT", Texture, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  gl("glBindMultiTextureEXT", GLenum(GL_TEXTURE0), GLenum(GL_TEXTURE_2D), Texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  EXPECT_EQ(wrongNearestPixels(Image, Size, texel), 0);

  // A second texture on the unit, defined and then updated through the
  // unit after a draw moved its level into its surface.
  GLuint Second = 0;
  gl("glGenTextures", GLsizei(1), &Second);
  gl("glBindMultiTextureEXT", GLenum(GL_TEXTURE0), GLenum(GL_TEXTURE_2D), Second);
  const auto second = [](int I, int J) { return texel(3 - I, J); };
  std::vector<uint8_t> SecondTexels;
  for (int J = 0; J < 4; ++J)
    for (int I = 0; I < 4; ++I)
      for (uint8_t B : second(I, J))
        SecondTexels.push_back(B);
  gl("glMultiTexImage2DEXT", GLenum(GL_TEXTURE0), GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4),
     GLsizei(4), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(SecondTexels.data()));
  gl("glMultiTexParameteriEXT", GLenum(GL_TEXTURE0), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER),
     GLint(GL_NEAREST));
  gl("glMultiTexParameteriEXT", GLenum(GL_TEXTURE0), GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER),
     GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
  ASSERT_TRUE(readBack(Image));
  EXPECT_EQ(wrongNearestPixels(Image, Size, second), 0);
  const std::array<uint8_t, 4> Patch = {7, 250, 99, 255};
  std::vector<uint8_t> PatchTexels;
  for (int N = 0; N < 2; ++N)
    PatchTexels.insert(PatchTexels.end(), Patch.begin(), Patch.end());
  gl("glTextureSubImage2DEXT", Second, GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(3), GLsizei(2), GLsizei(1),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(PatchTexels.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
  ASSERT_TRUE(readBack(Image));
  EXPECT_EQ(wrongNearestPixels(Image, Size,
                               [&](int I, int J) { return J == 3 && I < 2 ? Patch : second(I, J); }),
            0);
}

TEST_P(TextureDriverTest, ASyncOfTextureMemoryWaitsOnlyForATextureTheGpuMayStillUse) {
  // The texture-memory calls exist only on the desktop.
  if (gles())
    GTEST_SKIP();
  constexpr GLenum ExternalChange = 0x6030, ExternalAccess = 0x6031;
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A name deleted before the list is read: refused, the texture after
  // it still counted.
  GLuint Deleted = 0;
  gl("glGenTextures", GLsizei(1), &Deleted);
  gl("glDeleteTextures", GLsizei(1), &Deleted);
  // What a glFinish costs with a draw queued: the submission and the
  // waits that a sync which must wait makes too.
  texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
  size_t Batches = kernel().submittedBatches().size(), Waits = kernel().waits().size();
  gl("glFinish");
  const size_t FinishBatches = kernel().submittedBatches().size() - Batches;
  const size_t FinishWaits = kernel().waits().size() - Waits;
  ASSERT_GT(FinishWaits, 0u);
  struct Case {
    const char *What;
    GLenum Event;
    std::vector<GLuint> Names;
    bool Busy, Waits;
    GLenum Error;
  };
  const Case Cases[] = {
      {"an access to no texture", ExternalAccess, {}, true, false, GL_NO_ERROR},
      {"an access to an idle texture", ExternalAccess, {Texture}, false, false, GL_NO_ERROR},
      {"a change of a texture a queued draw samples", ExternalChange, {Texture}, true, false, GL_NO_ERROR},
      {"an access to a texture a queued draw samples", ExternalAccess, {Texture}, true, true, GL_NO_ERROR},
      {"the same after a deleted name", ExternalAccess, {Deleted, Texture}, true, true, GL_INVALID_OPERATION},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    gl("glFinish");
    if (C.Busy)
      texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
    Batches = kernel().submittedBatches().size();
    Waits = kernel().waits().size();
    gl("glSyncTextureStorageMemoryZAREL", C.Event, GLuint(C.Names.size()), C.Names.data());
    EXPECT_EQ(glError(), C.Error);
    EXPECT_EQ(kernel().submittedBatches().size() - Batches, C.Waits ? FinishBatches : 0u);
    EXPECT_EQ(kernel().waits().size() - Waits, C.Waits ? FinishWaits : 0u);
  }
}

TEST_P(TextureDriverTest, TexelsTheApplicationWritesIntoItsStorageBlockAreSampledAfterTheSync) {
  if (gles())
    GTEST_SKIP();
  constexpr GLenum ExternalChange = 0x6030, ExternalAccess = 0x6031;
  constexpr GLbitfield InApplicationMemory = 0x400;
  constexpr GLenum Linear = 1;
  const auto parameter = [](GLenum Pname) {
    return gl<GLuint64>("glCalculateStorageParameterForTextureZAREL", GLenum(GL_TEXTURE_2D), GLsizei(1), GLsizei(0),
                        GLenum(GL_RGBA8), GLsizei(4), GLsizei(4), GLsizei(1), InApplicationMemory, Linear, Pname);
  };
  const uint64_t Bytes = parameter(0x6020), Alignment = parameter(0x6021), Pitch = parameter(0x6022);
  ASSERT_GE(Pitch, 16u);
  ASSERT_GE(Bytes, 4 * Pitch);
  void *Block = nullptr;
  ASSERT_EQ(posix_memalign(&Block, std::max<size_t>(size_t(Alignment), sizeof(void *)), size_t(Bytes)), 0);
  std::unique_ptr<void, decltype(&std::free)> Owned(Block, std::free);
  uint8_t *Memory = static_cast<uint8_t *>(Block);
  // Row j of the block is row j of the image, counted from the bottom.
  const auto store = [&](const std::function<std::array<uint8_t, 4>(int, int)> &Texel) {
    for (int J = 0; J < 4; ++J)
      for (int I = 0; I < 4; ++I) {
        const std::array<uint8_t, 4> T = Texel(I, J);
        std::memcpy(Memory + J * Pitch + I * 4, T.data(), 4);
      }
  };
  store(texel);
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl("glTexStorage2DWithFlagsZAREL", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4),
     Block, InApplicationMemory, Linear);
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  gl("glSyncTextureStorageMemoryZAREL", ExternalChange, GLuint(1), &Texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
  SurfaceImage Image;
  ASSERT_TRUE(readBack(Image));
  EXPECT_EQ(wrongNearestPixels(Image, Size, texel), 0);

  // The application rewrites its block between an access and a change:
  // the next draw samples what it wrote.
  const auto second = [](int I, int J) { return std::array<uint8_t, 4>{uint8_t(230 - 9 * I), uint8_t(7 + 30 * J), 99, 255}; };
  gl("glSyncTextureStorageMemoryZAREL", ExternalAccess, GLuint(1), &Texture);
  store(second);
  gl("glSyncTextureStorageMemoryZAREL", ExternalChange, GLuint(1), &Texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
  ASSERT_TRUE(readBack(Image));
  EXPECT_EQ(wrongNearestPixels(Image, Size, second), 0);
  gl("glDeleteTextures", GLsizei(1), &Texture);
  gl("glFinish");
}

// A compressed image reaches the GPU surface a draw binds for its unit:
// the draw's texture entry is a 4 x 4 2D surface whose first block is the
// one glCompressedTexImage2D gave.
TEST_P(TextureDriverTest, ADxt1ImageOfCompressedTexImage2DReachesTheSurfaceADrawBinds) {
  // Colour 0 pure red (0xF800), colour 1 pure blue (0x001F), texel (i, j)
  // taking index (i + j) mod 4.
  uint8_t Block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
  for (int J = 0; J < 4; ++J)
    for (int I = 0; I < 4; ++I)
      Block[4 + J] |= uint8_t(((I + J) % 4) << (2 * I));
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), GLsizei(4),
     GLsizei(4), GLint(0), GLsizei(sizeof Block), static_cast<const void *>(Block));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
  gl("glFlush");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gpu::Surface S;
  ASSERT_TRUE(fragmentTableSurface(16, S));
  EXPECT_EQ(S.Type, gpu::SurfaceType::S2D);
  EXPECT_EQ(S.Width, 4u);
  EXPECT_EQ(S.Height, 4u);
  uint8_t Stored[8] = {};
  sim::simulatedKernel().readGpuMemory(S.Base, Stored, sizeof Stored);
  for (size_t K = 0; K < sizeof Block; ++K)
    EXPECT_EQ(Stored[K], Block[K]) << "byte " << K;
}

/// One 4 x 4 compressed image drawn nearest over the window: its block,
/// and the texel (I, J) the format's definition gives for it.
struct CompressedDrawCase {
  const char *What;
  GLenum Format;
  bool DesktopOnly;
  std::vector<uint8_t> Block;
  std::function<std::array<double, 4>(int, int)> Expected;
};

/// An 8-byte colour block of two RGB565 endpoints, texel (I, J) taking
/// index (I + J) mod 4.
std::vector<uint8_t> compressedColourBlock(uint16_t C0, uint16_t C1) {
  std::vector<uint8_t> B = {uint8_t(C0), uint8_t(C0 >> 8), uint8_t(C1), uint8_t(C1 >> 8), 0, 0, 0, 0};
  for (int J = 0; J < 4; ++J)
    for (int I = 0; I < 4; ++I)
      B[4 + J] |= uint8_t(((I + J) % 4) << (2 * I));
  return B;
}

/// An 8-byte interpolated channel block of endpoints E0 and E1, texel
/// (I, J) taking index (I + 4 J) mod 8.
std::vector<uint8_t> compressedChannelBlock(uint8_t E0, uint8_t E1) {
  std::vector<uint8_t> B = {E0, E1, 0, 0, 0, 0, 0, 0};
  uint64_t Indices = 0;
  for (int K = 0; K < 16; ++K)
    Indices |= uint64_t(K % 8) << (3 * K);
  for (int K = 0; K < 6; ++K)
    B[2 + K] = uint8_t(Indices >> (8 * K));
  return B;
}

/// The value of index K of an unsigned channel block: the endpoints, then
/// six interpolants when E0 > E1, else four and the extremes 0 and 1.
double channelBlockValue(int E0, int E1, int K) {
  const double A = E0 / 255.0, B = E1 / 255.0;
  if (K < 2)
    return K == 0 ? A : B;
  if (E0 > E1)
    return ((8 - K) * A + (K - 1) * B) / 7;
  if (K >= 6)
    return K == 6 ? 0.0 : 1.0;
  return ((6 - K) * A + (K - 1) * B) / 5;
}

/// An 8-byte ETC2 or EAC block of a 64-bit value, most significant byte
/// first.
/// A BPTC unorm block of mode 6: endpoints (127, 0, 0, 127) and (0, 127, 0,
/// 127) of 7 bits, both p-bits 1, and texel t index t (texel 0's in 3
/// bits), the fields packed from bit 0 up.
std::vector<uint8_t> bptcModeSixBlock() {
  std::vector<uint8_t> Block(16, 0);
  unsigned At = 0;
  auto put = [&](uint32_t Value, unsigned Bits) {
    for (unsigned K = 0; K < Bits; ++K, ++At)
      if (Value >> K & 1u)
        Block[At / 8] |= uint8_t(1u << (At % 8));
  };
  put(1u << 6, 7);
  const uint32_t E[2][4] = {{127, 0, 0, 127}, {0, 127, 0, 127}};
  for (unsigned C = 0; C < 4; ++C) {
    put(E[0][C], 7);
    put(E[1][C], 7);
  }
  put(1, 1);
  put(1, 1);
  put(0, 3);
  for (uint32_t T = 1; T < 16; ++T)
    put(T, 4);
  return Block;
}

/// Texel (I, J) of that block: weight round(64 t / 15) between the
/// endpoints (255, 1, 1, 255) and (1, 255, 1, 255).
std::array<double, 4> bptcModeSixTexel(int I, int J) {
  const int W = int(std::lround(64.0 * (I + 4 * J) / 15.0));
  auto mix = [W](int A, int B) { return (((64 - W) * A + W * B + 32) >> 6) / 255.0; };
  return {mix(255, 1), mix(1, 255), mix(1, 1), mix(255, 255)};
}

/// A BPTC unsigned-float block of one untransformed region (mode code
/// 00011): 10-bit endpoints (495, 0, 250) and (0, 495, 450), texel t
/// index t (texel 0's in 3 bits).
constexpr int kBptcFloatEnds[2][3] = {{495, 0, 250}, {0, 495, 450}};
std::vector<uint8_t> bptcFloatBlock() {
  std::vector<uint8_t> Block(16, 0);
  unsigned At = 0;
  auto put = [&](uint32_t Value, unsigned Bits) {
    for (unsigned K = 0; K < Bits; ++K, ++At)
      if (Value >> K & 1u)
        Block[At / 8] |= uint8_t(1u << (At % 8));
  };
  put(0b00011, 5);
  for (const auto &End : kBptcFloatEnds)
    for (int C : End)
      put(uint32_t(C), 10);
  put(0, 3);
  for (uint32_t T = 1; T < 16; ++T)
    put(T, 4);
  return Block;
}

/// Its texel (I, J): each endpoint unquantised to 16 bits
/// (((e << 16) + 0x8000) >> 10), interpolated with weight round(64 t / 15),
/// times 31 / 64 as half-float bits; the window keeps [0, 1].
std::array<double, 4> bptcFloatTexel(int I, int J) {
  const int W = int(std::lround(64.0 * (I + 4 * J) / 15.0));
  std::array<double, 4> Out{0, 0, 0, 1};
  for (int C = 0; C < 3; ++C) {
    auto unquantise = [](int E) { return E == 0 ? 0 : int(((int64_t(E) << 16) + 0x8000) >> 10); };
    const int V = (unquantise(kBptcFloatEnds[0][C]) * (64 - W) + unquantise(kBptcFloatEnds[1][C]) * W + 32) >> 6;
    const uint32_t Half = uint32_t(V * 31) >> 6;
    const int Exponent = int(Half >> 10), Mantissa = int(Half & 1023);
    const double Value =
        Exponent == 0 ? Mantissa * std::pow(2.0, -24) : (1024 + Mantissa) * std::pow(2.0, Exponent - 25);
    Out[size_t(C)] = std::min(Value, 1.0);
  }
  return Out;
}

std::vector<uint8_t> bigEndianBlock(uint64_t V) {
  std::vector<uint8_t> B(8);
  for (int K = 0; K < 8; ++K)
    B[K] = uint8_t(V >> (56 - 8 * K));
  return B;
}

/// An EAC block of base 100, multiplier 2 and table 3, every texel at
/// index 2 (modifier -6).
std::vector<uint8_t> compressedEacBlock() {
  uint64_t V = uint64_t(100) << 56 | uint64_t(2) << 52 | uint64_t(3) << 48;
  for (int P = 0; P < 16; ++P)
    V |= uint64_t(2) << (45 - 3 * P);
  return bigEndianBlock(V);
}

std::vector<uint8_t> concatenated(std::vector<uint8_t> A, const std::vector<uint8_t> &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TEST_P(TextureDriverTest, CompressedImagesAreSampledAsTheirFormatsDefineTheirTexels) {
  // Red (0xF800) and blue (0x001F) endpoints: in order, the four-colour
  // mode mixes thirds; reversed, the three-colour mode mixes halves and
  // index 3 is transparent black.
  const auto fourColour = [](int I, int J) -> std::array<double, 4> {
    const double Red[4] = {1, 0, 2 / 3.0, 1 / 3.0};
    const int K = (I + J) % 4;
    return {Red[K], 0, 1 - Red[K], 1};
  };
  const auto threeColour = [](int I, int J) -> std::array<double, 4> {
    switch ((I + J) % 4) {
    case 0:
      return {0, 0, 1, 1};
    case 1:
      return {1, 0, 0, 1};
    case 2:
      return {0.5, 0, 0.5, 1};
    default:
      return {0, 0, 0, 0};
    }
  };
  // Explicit alpha: texel K of the block has alpha K / 15.
  std::vector<uint8_t> ExplicitAlpha(8);
  for (int K = 0; K < 16; ++K)
    ExplicitAlpha[K / 2] |= uint8_t(K << (4 * (K % 2)));
  const auto etcDifferential = [](int I, int J) -> std::array<double, 4> {
    (void)J;
    return I < 2 ? std::array<double, 4>{87 / 255.0, 170 / 255.0, 46 / 255.0, 1}
                 : std::array<double, 4>{116 / 255.0, 141 / 255.0, 50 / 255.0, 1};
  };
  const auto channel = [](int E0, int E1, int I, int J) { return channelBlockValue(E0, E1, (I + 4 * J) % 8); };
  const std::vector<CompressedDrawCase> Cases = {
      {"DXT1 RGB, four colours", GL_COMPRESSED_RGB_S3TC_DXT1_EXT, false, compressedColourBlock(0xF800, 0x001F),
       fourColour},
      {"DXT1 RGBA, three colours and transparent black", GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, false,
       compressedColourBlock(0x001F, 0xF800), threeColour},
      {"DXT3: explicit alpha, always four colours", GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, false,
       concatenated(ExplicitAlpha, compressedColourBlock(0x001F, 0xF800)),
       [&](int I, int J) {
         std::array<double, 4> E = fourColour(I, J);
         std::swap(E[0], E[2]);
         E[3] = (I + 4 * J) / 15.0;
         return E;
       }},
      {"DXT5: eight interpolated alphas", GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, false,
       concatenated(compressedChannelBlock(240, 16), compressedColourBlock(0xF800, 0x001F)),
       [&](int I, int J) {
         std::array<double, 4> E = fourColour(I, J);
         E[3] = channel(240, 16, I, J);
         return E;
       }},
      {"RGTC1, six interpolants", GL_COMPRESSED_RED_RGTC1, true, compressedChannelBlock(200, 40),
       [&](int I, int J) { return std::array<double, 4>{channel(200, 40, I, J), 0, 0, 1}; }},
      {"RGTC2, four interpolants and the extremes in green", GL_COMPRESSED_RG_RGTC2, true,
       concatenated(compressedChannelBlock(200, 40), compressedChannelBlock(60, 180)),
       [&](int I, int J) { return std::array<double, 4>{channel(200, 40, I, J), channel(60, 180, I, J), 0, 1}; }},
      // Differential ETC2: colours (10, 20, 5) and (13, 16, 5) of 31 side by
      // side, tables 1 and 2, every index 0 (+5, +9).
      {"ETC2 RGB8, differential", GL_COMPRESSED_RGB8_ETC2, false, bigEndianBlock(0x53A4282Aull << 32), etcDifferential},
      {"ETC2 RGBA8 with EAC alpha: 100 - 6 * 2", GL_COMPRESSED_RGBA8_ETC2_EAC, false,
       concatenated(compressedEacBlock(), bigEndianBlock(0x53A4282Aull << 32)),
       [&](int I, int J) {
         std::array<double, 4> E = etcDifferential(I, J);
         E[3] = 88 / 255.0;
         return E;
       }},
      // Opaque bit clear, every index 2: transparent black.
      {"ETC2 punch-through, not opaque", GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, false,
       bigEndianBlock(0x53A42828ull << 32 | 0xFFFF0000u),
       [](int, int) { return std::array<double, 4>{0, 0, 0, 0}; }},
      {"BPTC unorm, mode 6", GL_COMPRESSED_RGBA_BPTC_UNORM, true, bptcModeSixBlock(), bptcModeSixTexel},
      {"BPTC unsigned float, one region", GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, true, bptcFloatBlock(),
       bptcFloatTexel},
      // 100 * 8 + 4 - 6 * 2 * 8 of 2047.
      {"EAC R11", GL_COMPRESSED_R11_EAC, false, compressedEacBlock(),
       [](int, int) { return std::array<double, 4>{708 / 2047.0, 0, 0, 1}; }},
  };
  for (const CompressedDrawCase &C : Cases) {
    SCOPED_TRACE(C.What);
    if (C.DesktopOnly && gles())
      continue;
    GLuint Texture = 0;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glCompressedTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), C.Format, GLsizei(4), GLsizei(4), GLint(0),
       GLsizei(C.Block.size()), static_cast<const void *>(C.Block.data()));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        const int I = X * 4 / Size, J = Y * 4 / Size;
        const std::array<double, 4> E = C.Expected(I, J);
        for (int K = 0; K < 4; ++K)
          if (std::fabs(Image.window(X, Y).f(K) - E[K]) > 0.5 / 255 + 1e-6 && Wrong++ < 8)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << "), texel (" << I << ", " << J << ") channel " << K
                          << ": " << Image.window(X, Y).f(K) * 255 << ", expected " << E[K] * 255;
      }
    EXPECT_EQ(Wrong, 0);
    // The CPU's decoding of the same BPTC block: every texel where the draw
    // sampled it, to the byte.
    if (C.Format == GL_COMPRESSED_RGBA_BPTC_UNORM || C.Format == GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT) {
      std::vector<uint8_t> Read(4 * 4 * 4, 0xA5);
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void *>(Read.data()));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      for (int J = 0; J < 4; ++J)
        for (int I = 0; I < 4; ++I) {
          const std::array<double, 4> E = C.Expected(I, J);
          for (int K = 0; K < 4; ++K)
            EXPECT_NEAR(int(Read[size_t(J * 4 + I) * 4 + size_t(K)]), E[size_t(K)] * 255, 0.5 + 1e-6)
                << "read texel (" << I << ", " << J << ") channel " << K;
        }
    }
    gl("glDeleteTextures", GLsizei(1), &Texture);
  }
}

TEST_P(TextureDriverTest, EncodedBptcImagesAreSampledAsTheCpuReadsThemBack) {
  // A 4 x 4 RGBA8 image encoded into each BPTC format on upload, grey
  // following the row and alpha the column: every texel the draw samples
  // is the one glGetTexImage hands back, and both keep the image's own
  // orientation (an exchanged block misses by 50 or more).
  if (gles())
    GTEST_SKIP() << "glGetTexImage is desktop GL's";
  std::vector<uint8_t> Source(4 * 4 * 4);
  for (int J = 0; J < 4; ++J)
    for (int I = 0; I < 4; ++I) {
      uint8_t *Texel = &Source[size_t(J * 4 + I) * 4];
      Texel[0] = Texel[1] = Texel[2] = uint8_t(40 + 50 * J);
      Texel[3] = uint8_t(40 + 50 * I);
    }
  const struct {
    const char *What;
    GLenum Format;
    bool Alpha;
  } Cases[] = {
      {"unorm", GL_COMPRESSED_RGBA_BPTC_UNORM, true},
      {"signed float", GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, false},
      {"unsigned float", GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    GLuint Texture = 0;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(C.Format), GLsizei(4), GLsizei(4), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Source.data()));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    std::vector<uint8_t> Read(Source.size(), 0xA5);
    gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(Read.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    for (int J = 0; J < 4; ++J)
      for (int I = 0; I < 4; ++I) {
        const size_t At = size_t(J * 4 + I) * 4;
        const int X = I * Size / 4 + Size / 8, Y = J * Size / 4 + Size / 8;
        for (int K = 0; K < 4; ++K) {
          const int Want = K == 3 && !C.Alpha ? 255 : int(Source[At + size_t(K)]);
          EXPECT_NEAR(int(Read[At + size_t(K)]), Want, 12) << "read texel (" << I << ", " << J << ") channel " << K;
          EXPECT_NEAR(Image.window(X, Y).f(K) * 255, double(Read[At + size_t(K)]), 0.5 + 1e-6)
              << "sampled texel (" << I << ", " << J << ") channel " << K;
        }
      }
    gl("glDeleteTextures", GLsizei(1), &Texture);
  }
}

TEST_P(TextureDriverTest, EachLayerOfTheEtc2ArrayADrawBindsReadsAsItsBlocksDefine) {
  // Two layers of RGBA8 ETC2 with EAC alpha 88 (100 - 6 x 2): layer 0 a
  // differential colour block, layer 1 an individual one of (10, 5, 0) and
  // (3, 12, 15) of 15 with tables 0 and 7, every index 0 (+2, +47).
  std::vector<uint8_t> Blocks = concatenated(compressedEacBlock(), bigEndianBlock(0x53A4282Aull << 32));
  Blocks = concatenated(Blocks, concatenated(compressedEacBlock(), bigEndianBlock(0xA35C0F1Cull << 32)));
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
  gl("glCompressedTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLenum(GL_COMPRESSED_RGBA8_ETC2_EAC), GLsizei(4),
     GLsizei(4), GLsizei(2), GLint(0), GLsizei(Blocks.size()), static_cast<const void *>(Blocks.data()));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The draw binds the array; each layer of the surface it binds reads as
  // its blocks define.
  texturedRectangle(0, 0, 1, 1, 0, 0, 1, 1,
                    "uniform highp sampler2DArray image;\nin vec2 uv;\nout vec4 result;\n"
                    "void main() { result = texture(image, vec3(uv, 1.0)); }\n");
  gl("glFlush");
  gpu::Surface S;
  ASSERT_TRUE(fragmentTableSurface(16, S));
  const double Texels[2][2][4] = {{{87, 170, 46, 88}, {116, 141, 50, 88}}, {{172, 87, 2, 88}, {98, 251, 255, 88}}};
  for (uint32_t Layer = 0; Layer < 2; ++Layer) {
    SurfaceImage Read;
    ASSERT_TRUE(readSurface(S, Read, 0, Layer));
    ASSERT_EQ(Read.Width, 4u);
    for (uint32_t J = 0; J < 4; ++J)
      for (uint32_t I = 0; I < 4; ++I)
        for (unsigned K = 0; K < 4; ++K)
          EXPECT_NEAR(Read.Texels[J * 4 + I].f(K) * 255, Texels[Layer][I < 2 ? 0 : 1][K], 1e-3)
              << "layer " << Layer << " texel (" << I << ", " << J << ") channel " << K;
  }
  gl("glDeleteTextures", GLsizei(1), &Texture);
}

/// A paletted image as the format lays it out: the palette's entries, then
/// each level's indices row by row, two 4-bit indices a byte with the
/// earlier texel in the high nibble.
struct PalettedTestImage {
  GLenum format;
  uint32_t entryBytes, indexBits;
  int32_t width, height, levels;
  std::vector<uint8_t> bytes;

  /// Entry k's bytes, index of texel (x, y) of level l: patterns of the
  /// test's own.
  static uint8_t entryByte(uint32_t k, uint32_t b) { return uint8_t(k * 37 + b * 71 + 5); }
  uint32_t indexOf(int32_t level, int32_t x, int32_t y) const {
    return uint32_t(level * 5 + y * 3 + x * 7) % (1u << indexBits);
  }
  int32_t levelWidth(int32_t level) const { return std::max(1, width >> level); }
  int32_t levelHeight(int32_t level) const { return std::max(1, height >> level); }

  PalettedTestImage(GLenum f, uint32_t entry, uint32_t bits, int32_t w, int32_t h, int32_t n)
      : format(f), entryBytes(entry), indexBits(bits), width(w), height(h), levels(n) {
    for (uint32_t k = 0; k < (1u << bits); ++k)
      for (uint32_t b = 0; b < entry; ++b)
        bytes.push_back(entryByte(k, b));
    for (int32_t l = 0; l < n; ++l) {
      std::vector<uint32_t> indices;
      for (int32_t y = 0; y < levelHeight(l); ++y)
        for (int32_t x = 0; x < levelWidth(l); ++x)
          indices.push_back(indexOf(l, x, y));
      if (bits == 8) {
        for (uint32_t i : indices)
          bytes.push_back(uint8_t(i));
      } else {
        for (size_t i = 0; i < indices.size(); i += 2)
          bytes.push_back(uint8_t(indices[i] << 4 | (i + 1 < indices.size() ? indices[i + 1] : 0)));
      }
    }
  }
};

TEST_P(TextureDriverTest, EveryLevelOfAPalettedImageHoldsThePaletteEntriesItsIndicesName) {
  const PalettedTestImage Rgba8(GL_PALETTE8_RGBA8_OES, 4, 8, 8, 8, 3);
  const auto define = [&](const PalettedTestImage &Image, GLenum Target, GLint Level, GLsizei Bytes) {
    gl("glCompressedTexImage2D", Target, Level, Image.format, GLsizei(Image.width), GLsizei(Image.height), GLint(0),
       Bytes, static_cast<const void *>(Image.bytes.data()));
    return glError();
  };
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  if (!gles()) {
    // The paletted formats are offered only to OpenGL ES contexts.
    EXPECT_EQ(define(Rgba8, GL_TEXTURE_2D, -2, GLsizei(Rgba8.bytes.size())), GLenum(GL_INVALID_ENUM));
    return;
  }
  // 1024 bytes of palette, then 64, 16 and 4 of indices.
  ASSERT_EQ(Rgba8.bytes.size(), size_t(1024 + 64 + 16 + 4));
  EXPECT_EQ(define(Rgba8, GL_TEXTURE_2D, -2, GLsizei(Rgba8.bytes.size() - 1)), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(define(Rgba8, GL_TEXTURE_2D, -3, GLsizei(Rgba8.bytes.size())), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(define(Rgba8, GL_TEXTURE_2D, 1, GLsizei(Rgba8.bytes.size())), GLenum(GL_INVALID_VALUE));
  // A level count no image size can hold is refused, not summed out.
  EXPECT_EQ(define(Rgba8, GL_TEXTURE_2D, INT32_MIN + 1, GLsizei(Rgba8.bytes.size())), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(define(Rgba8, GL_TEXTURE_CUBE_MAP_POSITIVE_X, -2, GLsizei(Rgba8.bytes.size())), GLenum(GL_INVALID_ENUM));

  struct Case {
    const char *What;
    PalettedTestImage Image;
    /// The RGBA8 an entry of these bytes stands for.
    std::function<std::array<int, 4>(const uint8_t *)> Rgba;
  };
  const auto field = [](uint32_t V, unsigned Low, unsigned Count) {
    return int(std::lround(double((V >> Low) & ((1u << Count) - 1)) * 255 / ((1u << Count) - 1)));
  };
  const Case Cases[] = {
      {"8-bit RGBA8, three levels of 8 x 8", Rgba8,
       [](const uint8_t *E) { return std::array<int, 4>{E[0], E[1], E[2], E[3]}; }},
      {"4-bit RGB8, 3 x 3: texel 8 in the high nibble of the fifth byte",
       PalettedTestImage(GL_PALETTE4_RGB8_OES, 3, 4, 3, 3, 1),
       [](const uint8_t *E) { return std::array<int, 4>{E[0], E[1], E[2], 255}; }},
      {"4-bit R5_G6_B5, three levels of 4 x 2", PalettedTestImage(GL_PALETTE4_R5_G6_B5_OES, 2, 4, 4, 2, 3),
       [&](const uint8_t *E) {
         const uint32_t V = uint32_t(E[0]) | uint32_t(E[1]) << 8;
         return std::array<int, 4>{field(V, 11, 5), field(V, 5, 6), field(V, 0, 5), 255};
       }},
      {"8-bit RGBA4, 2 x 2", PalettedTestImage(GL_PALETTE8_RGBA4_OES, 2, 8, 2, 2, 1),
       [&](const uint8_t *E) {
         const uint32_t V = uint32_t(E[0]) | uint32_t(E[1]) << 8;
         return std::array<int, 4>{field(V, 12, 4), field(V, 8, 4), field(V, 4, 4), field(V, 0, 4)};
       }},
      {"8-bit RGB5_A1, 2 x 1", PalettedTestImage(GL_PALETTE8_RGB5_A1_OES, 2, 8, 2, 1, 1),
       [&](const uint8_t *E) {
         const uint32_t V = uint32_t(E[0]) | uint32_t(E[1]) << 8;
         return std::array<int, 4>{field(V, 11, 5), field(V, 6, 5), field(V, 1, 5), field(V, 0, 1)};
       }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    const PalettedTestImage &Image = C.Image;
    ASSERT_EQ(define(Image, GL_TEXTURE_2D, 1 - Image.levels, GLsizei(Image.bytes.size())), GLenum(GL_NO_ERROR));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LEVEL), GLint(Image.levels - 1));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST_MIPMAP_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    texturedRectangle(0, 0, 1, 1, 0, 0, 1, 1);
    gl("glFlush");
    gpu::Surface S;
    ASSERT_TRUE(fragmentTableSurface(16, S));
    for (int32_t Level = 0; Level < Image.levels; ++Level) {
      SurfaceImage Read;
      ASSERT_TRUE(readSurface(S, Read, uint32_t(Level)));
      ASSERT_EQ(int32_t(Read.Width), Image.levelWidth(Level));
      ASSERT_EQ(int32_t(Read.Height), Image.levelHeight(Level));
      int Wrong = 0;
      for (int32_t Y = 0; Y < Image.levelHeight(Level); ++Y)
        for (int32_t X = 0; X < Image.levelWidth(Level); ++X) {
          uint8_t Entry[4];
          for (uint32_t B = 0; B < Image.entryBytes; ++B)
            Entry[B] = PalettedTestImage::entryByte(Image.indexOf(Level, X, Y), B);
          const std::array<int, 4> E = C.Rgba(Entry);
          const gpu::Texel &T = Read.Texels[size_t(Y) * Read.Width + size_t(X)];
          for (unsigned K = 0; K < 4; ++K)
            if (std::fabs(T.f(K) * 255 - E[K]) > 0.5 && Wrong++ < 4)
              ADD_FAILURE() << "level " << Level << " texel (" << X << ", " << Y << ") channel " << K << ": "
                            << T.f(K) * 255 << ", expected " << E[K];
        }
      EXPECT_EQ(Wrong, 0) << "level " << Level;
    }
  }
  gl("glDeleteTextures", GLsizei(1), &Texture);
}

/// One texture image attached to a framebuffer and cleared.
struct AttachedLevelCase {
  const char *What;
  /// The images are defined with texels (all 0x80), else with none.
  bool WithTexels;
};

// A level glTexImage2D defined lives in system memory until the GPU needs
// it: attached for rendering it is placed in the texture's surface, so a
// clear writes it and a read of the framebuffer sees the clear colour.
TEST_P(TextureDriverTest, ATexImage2DLevelAttachedToAFramebufferIsCleared) {
  const AttachedLevelCase Cases[] = {
      {"defined with texels", true},
      {"defined without texels", false},
  };
  // 0.2, 0.4 and 0.6 are 51, 102 and 153 of 255 exactly.
  const float Clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  const uint8_t ClearBytes[4] = {51, 102, 153, 255};
  for (const AttachedLevelCase &C : Cases) {
    SCOPED_TRACE(C.What);
    GLuint Texture = 0, Framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    const std::vector<uint8_t> Texels(size_t(Size) * Size * 4, 0x80);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(Size), GLsizei(Size), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), C.WithTexels ? static_cast<const void *>(Texels.data()) : nullptr);
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
       Texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClearColor", Clear[0], Clear[1], Clear[2], Clear[3]);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the clear";
    std::vector<uint8_t> Pixels(size_t(Size) * Size * 4, 0xEE);
    gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void *>(Pixels.data()));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    int Wrong = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X) {
        for (int K = 0; K < 4; ++K)
          if (Pixels[size_t((Y * Size + X) * 4 + K)] != ClearBytes[K] && Wrong++ < 4)
            ADD_FAILURE() << "pixel (" << X << ", " << Y << ") channel " << K << ": "
                          << int(Pixels[size_t((Y * Size + X) * 4 + K)]) << ", want " << int(ClearBytes[K]);
      }
    EXPECT_EQ(Wrong, 0);
    // Sampled in a draw to the window, the texture shows the clear colour.
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    EXPECT_EQ(wrongNearestPixels(Image, Size,
                                 [&](int, int) {
                                   return std::array<uint8_t, 4>{ClearBytes[0], ClearBytes[1], ClearBytes[2],
                                                                 ClearBytes[3]};
                                 }),
              0);
    gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    gl("glDeleteTextures", GLsizei(1), &Texture);
  }
}

// A texture attachment whose memory the CPU cannot map is a failed read:
// GL_OUT_OF_MEMORY and the client's bytes as they were; the next read maps
// it again and gives the cleared texels.
TEST_P(TextureDriverTest, AReadOfATextureAttachmentThatCannotBeMappedFails) {
  // 0.2, 0.4 and 0.6 are 51, 102 and 153 of 255 exactly.
  const uint8_t ClearBytes[4] = {51, 102, 153, 255};
  GLuint Texture = 0, Framebuffer = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(Size), GLsizei(Size));
  gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), Texture,
     GLint(0));
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glClearColor", 0.2f, 0.4f, 0.6f, 1.0f);
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glFinish");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  std::vector<uint8_t> Pixels(size_t(Size) * Size * 4, 0xEE);
  // Every mapping fails, retries included, until the count is reset.
  kernel().failMappings(~0u);
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void *>(Pixels.data()));
  kernel().failMappings(0);
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(std::count(Pixels.begin(), Pixels.end(), uint8_t(0xEE)), std::ptrdiff_t(Pixels.size()));
  gl("glReadPixels", GLint(0), GLint(0), GLsizei(Size), GLsizei(Size), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void *>(Pixels.data()));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  int Wrong = 0;
  for (size_t I = 0; I < Pixels.size(); ++I)
    Wrong += Pixels[I] != ClearBytes[I % 4];
  EXPECT_EQ(Wrong, 0);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
  gl("glDeleteTextures", GLsizei(1), &Texture);
}

// An EGL image bound to a texture that had storage of its own replaces
// that storage: a draw samples the image's texels (another texture's,
// cleared green), not the texture's old red ones.
TEST_P(TextureDriverTest, AnEglImageReplacesTheTexturesOwnStorage) {
  const DriImageExtension *Images = screen_->imageExtension();
  ASSERT_NE(Images, nullptr);
  auto Cleared = [&](float R, float G) {
    GLuint Texture = 0, Framebuffer = 0;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), Texture);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(Size), GLsizei(Size), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(nullptr));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    gl("glGenFramebuffers", GLsizei(1), &Framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), Framebuffer);
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
       Texture, GLint(0));
    gl("glClearColor", R, G, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
    gl("glDeleteFramebuffers", GLsizei(1), &Framebuffer);
    return Texture;
  };
  const GLuint Green = Cleared(0.0f, 1.0f), Red = Cleared(1.0f, 0.0f);
  gl("glFinish");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  unsigned Error = 99;
  DriImageHandle *Made = Images->createImageFromTexture(Contexts[0], GL_TEXTURE_2D, Green, 0, 0, &Error, nullptr);
  ASSERT_NE(Made, nullptr) << "error " << Error;
  int Registered = 0;
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Red);
  ASSERT_NO_FATAL_FAILURE(
      expectImageSampled(Made, Registered, [](int, int) { return std::array<uint8_t, 4>{0, 255, 0, 255}; }));
  const GLuint Names[2] = {Red, Green};
  gl("glDeleteTextures", GLsizei(2), Names);
  Images->destroyImage(Made);
}

// An EGL image of a texture level above 0 starts inside the source's
// buffer: a draw sampling the texture bound to the image of level 2 of a
// 16 x 16 texture reads that level's 4 x 4 texels, not the start of level
// 0, and sees the level's size (its right and top texels are not level
// 0's inner ones).
TEST_P(TextureDriverTest, AnEglImageOfAnUpperLevelIsSampledWithThatLevelsTexels) {
  const DriImageExtension *Images = screen_->imageExtension();
  ASSERT_NE(Images, nullptr);
  GLuint Source = upperLevelSource(), Bound = 0;
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  unsigned Error = 99;
  DriImageHandle *Made = Images->createImageFromTexture(Contexts[0], GL_TEXTURE_2D, Source, 0, 2, &Error, nullptr);
  ASSERT_NE(Made, nullptr) << "error " << Error;
  int Registered = 0;
  gl("glGenTextures", GLsizei(1), &Bound);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Bound);
  ASSERT_NO_FATAL_FAILURE(expectImageSampled(Made, Registered, texel));
  const GLuint Names[2] = {Source, Bound};
  gl("glDeleteTextures", GLsizei(2), Names);
  Images->destroyImage(Made);
}

// One plane of a two-plane import starts inside the buffer: a draw
// sampling the texture bound to the chroma plane of an 8 x 8 NV12 buffer
// reads the 4 x 4 two-byte texels at the plane's offset and pitch.
TEST_P(TextureDriverTest, AnEglImageOfOnePlaneIsSampledWhereThePlaneLies) {
  const DriImageExtension *Images = screen_->imageExtension();
  ASSERT_NE(Images, nullptr);
  constexpr int Width = 8, Height = 8, Pitch = 256, ChromaOffset = 4096;
  constexpr size_t Bytes = 1 << 14;
  uint32_t Handle = 0;
  int Prime = -1;
  ASSERT_NO_FATAL_FAILURE(makePatternedPrimeBuffer(Fd, Bytes, Handle, Prime));
  unsigned Error = 99;
  DriImageHandle *Full = importNv12(*Images, screen_->handle(), Width, Height, Pitch, ChromaOffset, Prime, Error);
  close(Prime);
  ASSERT_NE(Full, nullptr) << Error;
  DriImageHandle *Chroma = Images->fromPlanar(Full, 1, nullptr);
  ASSERT_NE(Chroma, nullptr);
  int Registered = 0;
  GLuint Bound = 0;
  gl("glGenTextures", GLsizei(1), &Bound);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Bound);
  ASSERT_NO_FATAL_FAILURE(expectImageSampled(Chroma, Registered, [&](int I, int J) {
    const size_t At = size_t(ChromaOffset + J * Pitch + 2 * I);
    return std::array<uint8_t, 4>{patternedByteAt(At), patternedByteAt(At + 1), 0, 255};
  }));
  gl("glDeleteTextures", GLsizei(1), &Bound);
  Images->destroyImage(Chroma);
  Images->destroyImage(Full);
  drm_gem_close Close = {Handle, 0};
  drmIoctl(Fd, DRM_IOCTL_GEM_CLOSE, &Close);
}

/// Texel (i, j) of layer l of the array tests: each layer its own blue
/// and alpha.
std::array<uint8_t, 4> layerTexel(int I, int J, int L) {
  return {uint8_t(16 * I + 40), uint8_t(48 * J + 20), uint8_t(70 * L + 10), uint8_t(255 - 50 * L)};
}

/// The texels of layers [First, First + Count) of a Width x Height array,
/// layer by layer, row by row.
std::vector<uint8_t> layerTexels(int Width, int Height, int First, int Count) {
  std::vector<uint8_t> Bytes;
  for (int L = First; L < First + Count; ++L)
    for (int J = 0; J < Height; ++J)
      for (int I = 0; I < Width; ++I)
        for (uint8_t B : layerTexel(I, J, L))
          Bytes.push_back(B);
  return Bytes;
}

constexpr LayerLookup kArray2DLookups[] = {
    {"texture()", "texture(image, vec3(uv, ", "))", false},
    {"textureLod()", "textureLod(image, vec3(uv, ", "), 0.0)", false},
    {"texelFetch()", "texelFetch(image, ivec3(ivec2(uv * 4.0), ", "), 0)", true},
};
constexpr LayerLookup kArray1DLookups[] = {
    {"texture()", "texture(image, vec2(uv.x, ", "))", false},
    {"textureLod()", "textureLod(image, vec2(uv.x, ", "), 0.0)", false},
    {"texelFetch()", "texelFetch(image, ivec2(int(uv.x * 4.0), ", "), 0)", true},
};

void TextureDriverTest::expectEachLayerSampled(const char *Sampler, const LayerLookup *Lookups, size_t LookupCount,
                                               int Layers, bool OneRow, const std::function<int(int)> &Shown) {
  for (size_t K = 0; K < LookupCount; ++K) {
    const LayerLookup &Lookup = Lookups[K];
    for (int Asked = 0; Asked <= Layers + 1; ++Asked) {
      if (Asked == Layers || (Asked > Layers && Lookup.Fetch))
        continue;
      SCOPED_TRACE(std::string(Lookup.What) + " of layer " + std::to_string(Asked));
      const std::string Layer = std::to_string(Asked) + (Lookup.Fetch ? "" : ".0");
      const std::string Fragment = std::string("uniform ") + Sampler + " image;\nin vec2 uv;\nout vec4 result;\n" +
                                   "void main() { result = " + Lookup.Head + Layer + Lookup.Tail + "; }\n";
      texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1, Fragment.c_str());
      SurfaceImage Image;
      ASSERT_TRUE(readBack(Image));
      const int Expected = Shown(std::min(Asked, Layers - 1));
      EXPECT_EQ(wrongNearestPixels(Image, Size, [&](int I, int J) { return layerTexel(I, OneRow ? 0 : J, Expected); }),
                0);
    }
  }
}

TEST_P(TextureDriverTest, EachLayerOfA2DArrayIsSampledByTextureTextureLodAndTexelFetch) {
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Texture);
  const std::vector<uint8_t> Texels = layerTexels(4, 4, 0, 3);
  gl("glTexImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLsizei(3),
     GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectEachLayerSampled("highp sampler2DArray", kArray2DLookups, std::size(kArray2DLookups), 3, false,
                         [](int L) { return L; });
  gl("glDeleteTextures", GLsizei(1), &Texture);
}

TEST_P(TextureDriverTest, EachLayerOfA1DArrayIsSampledByTextureTextureLodAndTexelFetch) {
  // One-dimensional arrays exist only on the desktop.
  if (gles())
    GTEST_SKIP();
  GLuint Texture = 0;
  gl("glGenTextures", GLsizei(1), &Texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_1D_ARRAY), Texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(3));
  // Each texel its own clear (the layer is the y offset).
  for (GLint L = 0; L < 3; ++L)
    for (GLint I = 0; I < 4; ++I)
      gl("glClearTexSubImage", Texture, GLint(0), I, L, GLint(0), GLsizei(1), GLsizei(1), GLsizei(1), GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(layerTexel(I, 0, L).data()));
  gl("glTexParameteri", GLenum(GL_TEXTURE_1D_ARRAY), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_1D_ARRAY), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectEachLayerSampled("sampler1DArray", kArray1DLookups, std::size(kArray1DLookups), 3, true,
                         [](int L) { return L; });
  gl("glDeleteTextures", GLsizei(1), &Texture);
}

// Texels a 1D array's image calls give reach the surface a draw binds:
// the whole array from glTexImage2D, and layers 1 and 2 replaced by
// glTexSubImage2D (its y offset and height name layers).
TEST_P(TextureDriverTest, EachLayerOfA1DArrayOfTexImage2DIsSampledWithTheTexelsItsCallsGave) {
  if (gles())
    GTEST_SKIP();
  struct Case {
    const char *What;
    bool Update;
  };
  const Case Cases[] = {{"glTexImage2D", false}, {"glTexImage2D, then glTexSubImage2D of layers 1 and 2", true}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    GLuint Texture = 0;
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_1D_ARRAY), Texture);
    // The update replaces layers 1 and 2 of a first image whose layers are
    // all layer 0's texels.
    std::vector<uint8_t> Texels = layerTexels(4, 1, 0, 3);
    if (C.Update)
      for (int L = 1; L < 3; ++L)
        std::copy(Texels.begin(), Texels.begin() + 16, Texels.begin() + 16 * L);
    gl("glTexImage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(3), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
    if (C.Update) {
      const std::vector<uint8_t> Layers = layerTexels(4, 1, 1, 2);
      gl("glTexSubImage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLint(0), GLint(0), GLint(1), GLsizei(4), GLsizei(2),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Layers.data()));
    }
    gl("glTexParameteri", GLenum(GL_TEXTURE_1D_ARRAY), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", GLenum(GL_TEXTURE_1D_ARRAY), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectEachLayerSampled("sampler1DArray", kArray1DLookups, std::size(kArray1DLookups), 3, true,
                           [](int L) { return L; });
    gl("glDeleteTextures", GLsizei(1), &Texture);
  }
}

// A view of layers 1 and 2 of a four-layer array shows them as its layers
// 0 and 1; a layer past the view's last clamps to its layer 1, not to the
// array's layer 3.
TEST_P(TextureDriverTest, AViewOfLayers1And2OfAFourLayerArraySamplesThoseLayers) {
  // Texture views exist only on the desktop.
  if (gles())
    GTEST_SKIP();
  GLuint Textures[2] = {0, 0};
  gl("glGenTextures", GLsizei(2), Textures);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Textures[0]);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4), GLsizei(4));
  const std::vector<uint8_t> Texels = layerTexels(4, 4, 0, 4);
  gl("glTexSubImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(4), GLsizei(4),
     GLsizei(4), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
  gl("glTextureView", Textures[1], GLenum(GL_TEXTURE_2D_ARRAY), Textures[0], GLenum(GL_RGBA8), GLuint(0), GLuint(1),
     GLuint(1), GLuint(2));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Textures[1]);
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  expectEachLayerSampled("highp sampler2DArray", kArray2DLookups, std::size(kArray2DLookups), 2, false,
                         [](int L) { return L + 1; });
  gl("glDeleteTextures", GLsizei(2), Textures);
}

// Views that start above layer 0 sample the layers they name: a 1D array
// view of layers 1 and 2 of a four-layer 1D array, and one-layer 2D and 1D
// views of layer 2 of a 2D and a 1D array (each drawn texel against the
// array texel of the layer the view starts at).
TEST_P(TextureDriverTest, ViewsStartingAboveLayerZeroSampleTheLayersTheyName) {
  // Texture views exist only on the desktop.
  if (gles())
    GTEST_SKIP();
  GLuint Arrays[2] = {0, 0};
  gl("glGenTextures", GLsizei(2), Arrays);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_ARRAY), Arrays[0]);
  gl("glTexStorage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4), GLsizei(4));
  const std::vector<uint8_t> Texels2D = layerTexels(4, 4, 0, 4);
  gl("glTexSubImage3D", GLenum(GL_TEXTURE_2D_ARRAY), GLint(0), GLint(0), GLint(0), GLint(0), GLsizei(4), GLsizei(4),
     GLsizei(4), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels2D.data()));
  gl("glBindTexture", GLenum(GL_TEXTURE_1D_ARRAY), Arrays[1]);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  const std::vector<uint8_t> Texels1D = layerTexels(4, 1, 0, 4);
  gl("glTexSubImage2D", GLenum(GL_TEXTURE_1D_ARRAY), GLint(0), GLint(0), GLint(0), GLsizei(4), GLsizei(4),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels1D.data()));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto makeView = [&](GLenum Target, GLuint Of, GLuint MinLayer, GLuint Layers) {
    GLuint View = 0;
    gl("glGenTextures", GLsizei(1), &View);
    gl("glTextureView", View, Target, Of, GLenum(GL_RGBA8), GLuint(0), GLuint(1), MinLayer, Layers);
    gl("glBindTexture", Target, View);
    gl("glTexParameteri", Target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", Target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    return View;
  };
  {
    SCOPED_TRACE("1D array view of layers 1 and 2");
    GLuint View = makeView(GL_TEXTURE_1D_ARRAY, Arrays[1], 1, 2);
    expectEachLayerSampled("sampler1DArray", kArray1DLookups, std::size(kArray1DLookups), 2, true,
                           [](int L) { return L + 1; });
    gl("glDeleteTextures", GLsizei(1), &View);
  }
  struct SingleLayerCase {
    const char *What;
    GLenum Target;
    GLuint Of;
    const char *Fragment;
    bool OneRow;
  };
  const SingleLayerCase Cases[] = {
      {"2D view of layer 2", GL_TEXTURE_2D, Arrays[0], kTexturedFragment, false},
      {"1D view of layer 2", GL_TEXTURE_1D, Arrays[1],
       "uniform sampler1D image;\nin vec2 uv;\nout vec4 result;\nvoid main() { result = texture(image, uv.x); }\n",
       true},
  };
  for (const SingleLayerCase &C : Cases) {
    SCOPED_TRACE(C.What);
    GLuint View = makeView(C.Target, C.Of, 2, 1);
    texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1, C.Fragment);
    SurfaceImage Image;
    ASSERT_TRUE(readBack(Image));
    EXPECT_EQ(wrongNearestPixels(Image, Size, [&](int I, int J) { return layerTexel(I, C.OneRow ? 0 : J, 2); }), 0);
    gl("glDeleteTextures", GLsizei(1), &View);
  }
  gl("glDeleteTextures", GLsizei(2), Arrays);
}

/// The same scene with a tiling setting of the texture layout check.
class TextureTilingSettingDriverTest : public TextureDriverTest {
protected:
  /// Defines a 4 x 4 image with glTexImage2D and a one-layer array of it
  /// with glTexImage3D, draws the window with each and expects its texels
  /// and the tiling of the surface the draw bound.
  void expectSampledWithTiles(gpu::TileMode Tiles) {
    static constexpr const char *kLayerFragment =
        "uniform highp sampler2DArray image;\nin vec2 uv;\nout vec4 result;\n"
        "void main() { result = texture(image, vec3(uv, 0.0)); }\n";
    struct Case {
      const char *What;
      GLenum Target;
      const char *Fragment;
    };
    const Case Cases[] = {{"glTexImage2D", GL_TEXTURE_2D, kTexturedFragment},
                          {"glTexImage3D", GL_TEXTURE_2D_ARRAY, kLayerFragment}};
    std::vector<uint8_t> Texels;
    for (int J = 0; J < 4; ++J)
      for (int I = 0; I < 4; ++I)
        for (uint8_t B : texel(I, J))
          Texels.push_back(B);
    for (const Case &C : Cases) {
      SCOPED_TRACE(C.What);
      GLuint Texture = 0;
      gl("glGenTextures", GLsizei(1), &Texture);
      gl("glBindTexture", C.Target, Texture);
      if (C.Target == GL_TEXTURE_2D)
        gl("glTexImage2D", C.Target, GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0), GLenum(GL_RGBA),
           GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
      else
        gl("glTexImage3D", C.Target, GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLsizei(1), GLint(0),
           GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Texels.data()));
      gl("glTexParameteri", C.Target, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
      gl("glTexParameteri", C.Target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
      texturedRectangle(0, 0, Size, Size, 0, 0, 1, 1, C.Fragment);
      gl("glFlush");
      gpu::Surface Bound;
      ASSERT_TRUE(fragmentTableSurface(16, Bound));
      EXPECT_EQ(int(Bound.Tiling), int(Tiles));
      SurfaceImage Image;
      ASSERT_TRUE(readBack(Image));
      EXPECT_EQ(wrongNearestPixels(Image, Size, texel), 0);
      gl("glDeleteTextures", GLsizei(1), &Texture);
    }
  }
};

/// Wide tiles asked for textures without lossless compression, which a
/// texture laid out before it has a surface is.
class TextureWideTilesDriverTest : public TextureTilingSettingDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_tileXForceTexturesNoLossless", "1"}};
  }
};

/// Wide tiles asked only for losslessly compressed textures.
class TextureLosslessWideTilesDriverTest : public TextureTilingSettingDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_tileXForceTexturesLossless", "1"}};
  }
};

TEST_P(TextureTilingSettingDriverTest, AnImageStorageIsLaidOutInTallTiles) {
  expectSampledWithTiles(gpu::TileMode::Tall);
}

TEST_P(TextureWideTilesDriverTest, AnImageStorageIsLaidOutInWideTilesAndSampledAsSuch) {
  expectSampledWithTiles(gpu::TileMode::Wide);
}

TEST_P(TextureLosslessWideTilesDriverTest, AnImageStorageWithoutLosslessCompressionKeepsTallTiles) {
  expectSampledWithTiles(gpu::TileMode::Tall);
}

/// Texture reads with the GPU preferred: a read-back that converts is
/// blitted from the level into a temporary.
class TextureGpuReadBackDriverTest : public TextureDriverTest {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_gpuPixelOpsDebug", "1"}, {"OGL_gpuPixelOpsPreferedMode", "2"}};
  }
};

// The image of level 2 of a 16 x 16 texture starts inside the source's
// buffer: glGetTexImage of the texture bound to it blits that level's
// 4 x 4 texels, not the start of level 0, and swaps red and blue.
TEST_P(TextureGpuReadBackDriverTest, AnEglImageOfAnUpperLevelIsReadBackFromWhereItLies) {
  const DriImageExtension *Images = screen_->imageExtension();
  ASSERT_NE(Images, nullptr);
  GLuint Source = upperLevelSource(), Bound = 0;
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  unsigned Error = 99;
  DriImageHandle *Made = Images->createImageFromTexture(Contexts[0], GL_TEXTURE_2D, Source, 0, 2, &Error, nullptr);
  ASSERT_NE(Made, nullptr) << "error " << Error;
  int Registered = 0;
  screen_->registerEglImage(&Registered, Made);
  gl("glGenTextures", GLsizei(1), &Bound);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), Bound);
  gl("glEGLImageTargetTexture2DOES", GLenum(GL_TEXTURE_2D), static_cast<void *>(&Registered));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  constexpr int Side = 4;
  std::vector<uint8_t> Read(Side * Side * 4 + 8, 0xCD);
  const size_t First = sim::simulatedKernel().submittedBatches().size();
  testing::internal::CaptureStdout();
  gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_BGRA), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void *>(Read.data()));
  const std::string Trace = testing::internal::GetCapturedStdout();
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_NE(Trace.find("Simple=WhichPxFuncToCall(GetTex"), std::string::npos) << Trace;
  size_t Blits = 0;
  const std::vector<sim::SubmittedBatch> Batches = sim::simulatedKernel().submittedBatches();
  for (size_t B = First; B < Batches.size(); ++B)
    Blits += decodeBlits(Batches[B]).size();
  EXPECT_EQ(Blits, 1u) << "one blit from the level into the temporary";
  std::vector<uint8_t> Want;
  for (int J = 0; J < Side; ++J)
    for (int I = 0; I < Side; ++I) {
      const std::array<uint8_t, 4> T = texel(I, J);
      for (uint8_t B : {T[2], T[1], T[0], T[3]})
        Want.push_back(B);
    }
  Want.insert(Want.end(), 8, 0xCD);
  EXPECT_EQ(Read, Want);
  const GLuint Names[2] = {Source, Bound};
  gl("glDeleteTextures", GLsizei(2), Names);
  Images->destroyImage(Made);
}

INSTANTIATE_TEST_SUITE_P(Apis, TextureGpuReadBackDriverTest, ::testing::Values(ContextRequest::compat()), apiName);

QA_ON_EVERY_API(TextureDriverTest);
QA_ON_EVERY_API(TextureTilingSettingDriverTest);
QA_ON_EVERY_API(TextureWideTilesDriverTest);
QA_ON_EVERY_API(TextureLosslessWideTilesDriverTest);

} // namespace
} // namespace qa::test
