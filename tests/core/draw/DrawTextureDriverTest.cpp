// The GL ES 1.1 draw-texture commands through the loaded driver: the
// rectangle the simulated GPU draws, texel for texel against coordinates
// computed here from the crop rectangle, and the state the call must give
// back untouched.
#include "tests/support/GpuReadback.h"
#include "tests/support/LoadedContext.h"
#include "tests/support/LoadedWindowContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace qa::test {
namespace {

// GL ES 1 enums the core header does not carry.
constexpr GLenum kEsTexture2D = 0x0DE1, kEsTextureCubeMap = 0x8513, kEsCropRect = 0x8B9D;
constexpr GLenum kEsModelview = 0x1700, kEsProjection = 0x1701, kEsTexture = 0x1702;
constexpr GLenum kEsMatrixMode = 0x0BA0, kEsModelviewMatrix = 0x0BA6, kEsClientActiveTexture = 0x84E1;
constexpr GLenum kEsClipPlane0 = 0x3000, kEsVertexArray = 0x8074;
constexpr uint32_t kBgra8 = 192, kBackLeftBuffer = 1;
// The texel pattern relies on 32 columns and rows: the largest coloured byte is 8 * 31 = 248, so
// column and row stay distinct and fit a byte.
constexpr int kWindow = 64, kTexels = 32;

/// The texel the test texture holds at column i, row j.
std::array<int, 4> texelAt(int I, int J) { return {8 * I, 8 * J, 128, 255}; }

/// A rectangle and the crop rectangle it shows.
struct DrawTexRect {
  // Window pixels counted from the lower-left corner. The rectangle may reach past the window, in
  // which case only the part inside is compared.
  float X, Y, Width, Height;
  // Left, bottom, width and height in texels. A negative width or height runs the coordinate
  // backwards from the left or bottom edge.
  std::array<int, 4> Crop;
};

// Fixture with a bound ES 1 context, a 64 x 64 window and a 32 x 32 texture. A test draws,
// window() reads the back buffer, expected() computes the same pixels on the CPU and sameWindow()
// compares the two.
class DrawTextureDriverTest : public LoadedWindowContext {
protected:
  void SetUp() override {
    LoadedWindowContext::SetUp();
    // A fatal assertion in the base class only returns from that function, so without this check
    // the setup would go on with no usable context.
    if (HasFatalFailure())
      return;
    W = makeWindow(WindowFormat{}, kWindow, kWindow);
    ASSERT_NE(W.Drawable, nullptr);
    DriContextHandle *C = makeContext(W.Config, int(LoaderApi::Gles1));
    ASSERT_NE(C, nullptr);
    ASSERT_TRUE(bind(C, W));
    // Texels go in row by row from row 0, which GL places at t = 0. A row is 32 * 4 = 128 bytes,
    // so the default unpack alignment of 4 adds no padding.
    std::vector<uint8_t> Bytes;
    for (int J = 0; J < kTexels; ++J)
      for (int I = 0; I < kTexels; ++I)
        for (int V : texelAt(I, J))
          Bytes.push_back(uint8_t(V));
    gl("glGenTextures", GLsizei(1), &Texture);
    gl("glBindTexture", kEsTexture2D, Texture);
    gl("glTexImage2D", kEsTexture2D, GLint(0), GLint(GL_RGBA), GLsizei(kTexels), GLsizei(kTexels), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void *>(Bytes.data()));
    // The default minification filter needs mipmaps, and with level 0 alone the texture would be
    // incomplete. Nearest filtering also returns unblended texels that can be compared directly.
    // The wrap mode keeps its default, repeat, which expected() counts on.
    gl("glTexParameteri", kEsTexture2D, GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexParameteri", kEsTexture2D, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_NEAREST));
    crop({0, 0, kTexels, kTexels});
    gl("glEnable", kEsTexture2D);
    clear();
    // GL keeps an error until it is read, so one query here covers the preceding calls.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  // The crop rectangle belongs to the texture bound on the active unit and stays until the next
  // call, so a test that draws several times must set it again when it differs.
  void crop(const std::array<int, 4> &Rect) {
    gl("glTexParameteriv", kEsTexture2D, kEsCropRect, static_cast<const GLint *>(Rect.data()));
  }

  // Clears colour only, to zero in all four channels, which is the value expected() gives pixels
  // outside the rectangle. Depth is left as it was.
  static void clear() {
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  }

  ::testing::AssertionResult readBack(SurfaceImage &Image) {
    // Queued commands have to be submitted before the buffer's memory is read. The back buffer is
    // read directly, so nothing swaps the window.
    gl("glFlush");
    const DriBufferRecord *Back = W.Window->buffer(kBackLeftBuffer);
    if (!Back)
      return ::testing::AssertionFailure() << "the window has no back buffer";
    gpu::Surface S;
    if (::testing::AssertionResult Found = windowBufferSurface(Back->name, kWindow, kWindow, Back->pitch, kBgra8, S);
        !Found)
      return Found;
    return readSurface(S, Image);
  }

  /// The window's bytes as RGBA, pixel (x, y) at 4 (y * 64 + x).
  std::vector<int> window() {
    SurfaceImage Image;
    // A function that returns a value cannot use the ASSERT macros, so a failed read is recorded
    // here and execution goes on to the size check.
    EXPECT_TRUE(readBack(Image));
    std::vector<int> Out(size_t(4) * kWindow * kWindow, -1);
    if (Image.Width != uint32_t(kWindow))
      return Out;
    // Channels come back as floats. Rounding to the nearest step keeps a value such as 8 / 255
    // from being cut down to 7.
    for (int Y = 0; Y < kWindow; ++Y)
      for (int X = 0; X < kWindow; ++X)
        for (unsigned C = 0; C < 4; ++C)
          Out[size_t(4) * (Y * kWindow + X) + C] = int(std::lround(Image.window(X, Y).f(C) * 255.0f));
    return Out;
  }

  /// What the rectangle leaves on a cleared window: inside it, the texel
  /// nearest to the coordinate interpolated at the pixel centre (repeat
  /// wrapping), black outside.
  static std::vector<int> expected(const DrawTexRect &R) {
    std::vector<int> Out(size_t(4) * kWindow * kWindow, 0);
    // Crop edges become texture coordinates by dividing by 32. For the crop {8, 8, 16, -16}, S
    // runs from 0.25 to 0.75 and T from 0.25 down to -0.25.
    const double S0 = double(R.Crop[0]) / kTexels, S1 = S0 + double(R.Crop[2]) / kTexels;
    const double T0 = double(R.Crop[1]) / kTexels, T1 = T0 + double(R.Crop[3]) / kTexels;
    for (int Y = 0; Y < kWindow; ++Y)
      for (int X = 0; X < kWindow; ++X) {
        const double Cx = X + 0.5, Cy = Y + 0.5;
        // Coverage goes by pixel centre with a half-open range: X 4 and Width 40 cover columns 4
        // to 43. A zero width or height skips every pixel, so the divisions below never see zero.
        if (Cx < R.X || Cx >= R.X + R.Width || Cy < R.Y || Cy >= R.Y + R.Height)
          continue;
        const double S = S0 + (Cx - R.X) / R.Width * (S1 - S0);
        const double T = T0 + (Cy - R.Y) / R.Height * (T1 - T0);
        // In C++ the remainder of a negative number is negative or zero, so 32 is added and the
        // remainder taken again. A coordinate of -0.25 texels floors to -1 and wraps to texel 31.
        const int I = ((int(std::floor(S * kTexels)) % kTexels) + kTexels) % kTexels;
        const int J = ((int(std::floor(T * kTexels)) % kTexels) + kTexels) % kTexels;
        const std::array<int, 4> Texel = texelAt(I, J);
        for (unsigned C = 0; C < 4; ++C)
          Out[size_t(4) * (Y * kWindow + X) + C] = Texel[C];
      }
    return Out;
  }

  /// The first pixel where two windows differ by more than one step.
  static ::testing::AssertionResult sameWindow(const std::vector<int> &Got, const std::vector<int> &Want) {
    // Both vectors must have the same length, since only the first one's size bounds the loop. The
    // index decodes back to a pixel: K = 1051 gives P = 262, which is pixel (6, 4), channel 3.
    for (size_t K = 0; K < Got.size(); ++K)
      if (std::abs(Got[K] - Want[K]) > 1) {
        const size_t P = K / 4;
        return ::testing::AssertionFailure() << "pixel (" << P % kWindow << ", " << P / kWindow << ") channel "
                                             << K % 4 << ": " << Got[K] << ", expected " << Want[K];
      }
    return ::testing::AssertionSuccess();
  }

  LoaderDrawable W;
  GLuint Texture = 0;
};

/// One call of a form: the arguments as that form takes them.
struct DrawTexForm {
  const char *Name;
  std::function<void()> Draw;
  DrawTexRect Drawn;
};

// Converts to 16.16 fixed point: 40 becomes 2621440. Values above 32767 would overflow the int
// product.
constexpr GLfixed fixed(int V) { return GLfixed(V * 65536); }

TEST_F(DrawTextureDriverTest, EveryFormDrawsTheCropRectangleAtItsWindowPosition) {
  const std::array<int, 4> Full = {0, 0, kTexels, kTexels};
  // The arrays hold x, y, z, width and height. They are static so that the lambdas below can use
  // them without a capture.
  static const GLshort Shorts[5] = {4, 6, 0, 40, 24};
  static const GLint Ints[5] = {4, 6, 0, 40, 24};
  static const GLfloat Floats[5] = {4, 6, 0, 40, 24};
  static const GLfixed Fixeds[5] = {fixed(4), fixed(6), 0, fixed(40), fixed(24)};
  // The 64 x 64 rectangles at (1, 2) double each texel and run off the right and top edges, so
  // columns 1 to 63 and rows 2 to 63 are covered.
  const DrawTexForm Forms[] = {
      {"glDrawTexfOES", [] { gl("glDrawTexfOES", 8.0f, 4.0f, 0.0f, 32.0f, 48.0f); }, {8, 4, 32, 48, Full}},
      {"glDrawTexfOES scaled", [] { gl("glDrawTexfOES", 1.0f, 2.0f, 0.0f, 64.0f, 64.0f); }, {1, 2, 64, 64, Full}},
      {"glDrawTexxOES", [] { gl("glDrawTexxOES", fixed(1), fixed(2), GLfixed(0), fixed(64), fixed(64)); },
       {1, 2, 64, 64, Full}},
      {"glDrawTexiOES", [] { gl("glDrawTexiOES", 4, 6, 0, 40, 24); }, {4, 6, 40, 24, Full}},
      {"glDrawTexsOES", [] { gl("glDrawTexsOES", GLshort(4), GLshort(6), GLshort(0), GLshort(40), GLshort(24)); },
       {4, 6, 40, 24, Full}},
      {"glDrawTexsvOES", [] { gl("glDrawTexsvOES", static_cast<const GLshort *>(Shorts)); }, {4, 6, 40, 24, Full}},
      {"glDrawTexivOES", [] { gl("glDrawTexivOES", static_cast<const GLint *>(Ints)); }, {4, 6, 40, 24, Full}},
      {"glDrawTexfvOES", [] { gl("glDrawTexfvOES", static_cast<const GLfloat *>(Floats)); }, {4, 6, 40, 24, Full}},
      {"glDrawTexxvOES", [] { gl("glDrawTexxvOES", static_cast<const GLfixed *>(Fixeds)); }, {4, 6, 40, 24, Full}},
  };
  for (const DrawTexForm &F : Forms) {
    SCOPED_TRACE(F.Name);
    // Without a fresh clear, pixels of the previous form's rectangle would remain outside the
    // current one.
    clear();
    F.Draw();
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(sameWindow(window(), expected(F.Drawn)));
  }
}

TEST_F(DrawTextureDriverTest, ANegativeCropHeightFlipsTheImageAndCoordinatesWrap) {
  // Columns 8 to 23 appear doubled. Going up the window, rows run from 7 down to 0 and then wrap
  // to 31 and on down to 24: window row 0 samples 7.75 and window row 31 samples -7.75.
  crop({8, 8, 16, -16});
  gl("glDrawTexfOES", 0.0f, 0.0f, 0.0f, 32.0f, 32.0f);
  EXPECT_TRUE(sameWindow(window(), expected({0, 0, 32, 32, {8, 8, 16, -16}})));
}

TEST_F(DrawTextureDriverTest, TransformsViewportClipPlanesAndBindingsNeitherApplyNorChange) {
  // Column-major, so elements 12 and 13 hold the translation. If it applied, the rectangle would
  // land elsewhere.
  const GLfloat Translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -0.25f, 0, 1};
  gl("glMatrixMode", kEsModelview);
  gl("glLoadMatrixf", static_cast<const GLfloat *>(Translate));
  gl("glMatrixMode", kEsProjection);
  gl("glScalef", 0.5f, 2.0f, 1.0f);
  // Matrix mode texture edits the active unit's matrix, so this has to come before the switch to
  // unit 1 to affect the unit that holds the texture.
  gl("glMatrixMode", kEsTexture);
  gl("glScalef", 3.0f, 3.0f, 1.0f);
  gl("glViewport", 10, 10, 100, 100);
  // A plane no point of the window is on the kept side of.
  const GLfloat Plane[4] = {-1.0f, 0.0f, 0.0f, -1000.0f};
  // GL transforms the plane by the inverse modelview matrix when it is specified. The half-unit
  // shift only turns the limit x <= -1000 into x <= -999.5.
  gl("glClipPlanef", kEsClipPlane0, static_cast<const GLfloat *>(Plane));
  gl("glEnable", kEsClipPlane0);
  GLuint Buffer = 0;
  gl("glGenBuffers", GLsizei(1), &Buffer);
  // While an array buffer is bound, vertex pointers are taken as offsets into it. This one has no
  // storage, so a draw that set client arrays without unbinding it would not find its vertices.
  gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), Buffer);
  // The active unit, client unit and matrix mode are all moved off their defaults, so a call that
  // reset them instead of restoring them would show below. Unit 0 keeps the enabled texture.
  gl("glActiveTexture", GLenum(GL_TEXTURE1));
  gl("glClientActiveTexture", GLenum(GL_TEXTURE2));
  gl("glMatrixMode", kEsProjection);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  gl("glDrawTexiOES", 16, 8, 0, 24, 40);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(sameWindow(window(), expected({16, 8, 24, 40, {0, 0, kTexels, kTexels}})));

  GLint Viewport[4] = {};
  gl("glGetIntegerv", GLenum(GL_VIEWPORT), Viewport);
  EXPECT_EQ(std::vector<GLint>(Viewport, Viewport + 4), (std::vector<GLint>{10, 10, 100, 100}));
  GLfloat Modelview[16] = {};
  gl("glGetFloatv", kEsModelviewMatrix, Modelview);
  EXPECT_EQ(std::vector<GLfloat>(Modelview, Modelview + 16), std::vector<GLfloat>(Translate, Translate + 16));
  GLint Mode = 0, Active = 0, ClientActive = 0, ArrayBuffer = 0;
  gl("glGetIntegerv", kEsMatrixMode, &Mode);
  gl("glGetIntegerv", GLenum(GL_ACTIVE_TEXTURE), &Active);
  gl("glGetIntegerv", kEsClientActiveTexture, &ClientActive);
  gl("glGetIntegerv", GLenum(GL_ARRAY_BUFFER_BINDING), &ArrayBuffer);
  EXPECT_EQ(Mode, GLint(kEsProjection));
  EXPECT_EQ(Active, GLint(GL_TEXTURE1));
  EXPECT_EQ(ClientActive, GLint(GL_TEXTURE2));
  EXPECT_EQ(ArrayBuffer, GLint(Buffer));
  EXPECT_TRUE(gl<GLboolean>("glIsEnabled", kEsClipPlane0));
  EXPECT_FALSE(gl<GLboolean>("glIsEnabled", kEsVertexArray));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(DrawTextureDriverTest, DepthIsClampedToTheRange) {
  // A depth outside [0, 1] unclamped would be clipped away: the second
  // rectangle shows only where its clamped depth passes the test.
  const std::array<int, 4> Full = {0, 0, kTexels, kTexels}, Quarter = {16, 16, 16, 16};
  // Behind is the depth of the first rectangle and Z the raw depth given for the second, which is
  // compared using Func.
  struct DepthCase {
    float Behind, Z;
    GLenum Func;
  };
  const DepthCase Cases[] = {{0.5f, -1.0f, GL_LESS}, {0.0f, -5.0f, GL_LEQUAL}, {1.0f, 2.0f, GL_LEQUAL},
                             {0.5f, 2.0f, GL_LESS}};
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  for (const DepthCase &C : Cases) {
    SCOPED_TRACE(::testing::Message() << "z " << C.Z << " over " << C.Behind);
    // The previous case left the quarter crop on the texture, so the full one has to be set again.
    crop(Full);
    // Depth is written only while the depth test is enabled, so the first rectangle uses an
    // always-passing function rather than a disabled test. It also replaces the colour and depth
    // of the previous case, so no clear is needed.
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    gl("glDrawTexfOES", 0.0f, 0.0f, C.Behind, 32.0f, 32.0f);
    crop(Quarter);
    gl("glDepthFunc", C.Func);
    gl("glDrawTexfOES", 0.0f, 0.0f, C.Z, 32.0f, 32.0f);
    // Repeats the clamp to work out the winner: z -1 becomes 0 and passes LESS against 0.5, while
    // z 2 becomes 1 and fails it.
    const float Clamped = std::fmin(std::fmax(C.Z, 0.0f), 1.0f);
    const bool Passes = C.Func == GL_LESS ? Clamped < C.Behind : Clamped <= C.Behind;
    // Both rectangles cover the same pixels, so the visible crop tells which one won: pixel (0, 0)
    // is {0, 0, 128, 255} for the full crop and {128, 128, 128, 255} for the quarter.
    EXPECT_TRUE(sameWindow(window(), expected({0, 0, 32, 32, Passes ? Quarter : Full})));
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(DrawTextureDriverTest, NothingIsDrawnWithoutATwoDimensionalUnitOrArea) {
  // A rectangle without area covers no pixel, which gives an all-zero window to compare with.
  const std::vector<int> Black = expected({0, 0, 0, 0, {0, 0, 0, 0}});
  gl("glDrawTexfOES", 0.0f, 0.0f, 0.0f, -1.0f, 32.0f);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glDrawTexfOES", 0.0f, 0.0f, 0.0f, 32.0f, -1.0f);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  // Zero width is accepted without an error, unlike the negative sizes above, but still draws
  // nothing.
  gl("glDrawTexfOES", 0.0f, 0.0f, 0.0f, 0.0f, 32.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(sameWindow(window(), Black));

  gl("glDisable", kEsTexture2D);
  gl("glEnable", kEsTextureCubeMap);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A distinctive modelview matrix shows that the call which draws nothing also leaves the matrix
  // alone. The translation is read back from elements 12 to 14.
  gl("glMatrixMode", kEsModelview);
  gl("glTranslatef", 1.0f, 2.0f, 3.0f);
  gl("glDrawTexfOES", 0.0f, 0.0f, 0.0f, 32.0f, 32.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(sameWindow(window(), Black));
  GLfloat Modelview[16] = {};
  gl("glGetFloatv", kEsModelviewMatrix, Modelview);
  EXPECT_EQ(Modelview[12], 1.0f);
  EXPECT_EQ(Modelview[13], 2.0f);
  EXPECT_EQ(Modelview[14], 3.0f);
}

TEST_F(DrawTextureDriverTest, OnlyTheEsOneTableHoldsTheCommands) {
  const char *const Names[] = {"glDrawTexsOES",  "glDrawTexiOES",  "glDrawTexfOES",  "glDrawTexxOES",
                               "glDrawTexsvOES", "glDrawTexivOES", "glDrawTexfvOES", "glDrawTexxvOES"};
  // The ES 1 context from SetUp is still bound here. The same lookup is repeated after each bind
  // below, where it must find nothing.
  for (const char *Name : Names)
    EXPECT_NE(platform::glapiEntry(Name), nullptr) << Name;
  for (const ContextRequest &R : {ContextRequest::compat(), ContextRequest::gles(2, 0), ContextRequest::gles(3, 1)}) {
    DriContextHandle *Other = makeContext(W.Config, int(R.Api));
    ASSERT_NE(Other, nullptr);
    ASSERT_TRUE(bind(Other, W));
    for (const char *Name : Names)
      EXPECT_EQ(platform::glapiEntry(Name), nullptr) << Name << " in API " << int(R.Api);
  }
}

} // namespace
} // namespace qa::test
