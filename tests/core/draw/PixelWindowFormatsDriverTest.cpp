// The CPU pixel route on windows of the loader's 16- and 32-bit colour
// configurations (5-6-5 and 8-8-8-8, depth 24 and stencil 8): glDrawPixels
// of float texels, glCopyPixels under a red scale and glBitmap write the
// window's own pixel layout, read back with glReadPixels. A window whose
// pixels were written in another layout's width would keep its clear
// colour or show shifted channels. Expected values come from GL's
// conversion rule: a float c stored in n bits is round(c * (2^n - 1)), read
// back as unsigned bytes round(v * 255 / (2^n - 1)).
#include "tests/support/LoadedWindowContext.h"

#include <GL/glext.h>

#include <array>
#include <cmath>
#include <vector>

namespace qa::test {
namespace {

constexpr int kPwSize = 16;
constexpr GLenum kPwRedScale = 0x0D14, kPwColor = 0x1800;

/// The channel bits of one window configuration.
struct PwFormat {
  const char* name;
  unsigned red, green, blue, alpha;
};

/// \p c stored in \p bits and read back as an unsigned byte; 255 for a
/// channel the window does not have (alpha reads as 1).
int pwStoredByte(double c, unsigned bits) {
  if (bits == 0)
    return 255;
  const double max = double((1u << bits) - 1);
  const double stored = std::nearbyint(c * max);
  return int(std::nearbyint(stored * 255.0 / max));
}

class PixelWindowFormatsDriver : public LoadedWindowContext {
protected:
  /// The first double-buffered RGBA configuration of these channel bits
  /// with depth 24, stencil 8 and one sample.
  const DriConfigHandle* findChannels(const PwFormat& f) const {
    enum : unsigned { Red = 3, Green = 4, Blue = 5, Alpha = 7, Depth = 9, Stencil = 10, Samples = 16,
                      RenderType = 17, DoubleBuffer = 20 };
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      const DriConfigHandle* c = screen_->configs()[i];
      if (attribute(c, RenderType) == 1 && attribute(c, DoubleBuffer) != 0 && attribute(c, Red) == f.red &&
          attribute(c, Green) == f.green && attribute(c, Blue) == f.blue && attribute(c, Alpha) == f.alpha &&
          attribute(c, Depth) == 24 && attribute(c, Stencil) == 8 && attribute(c, Samples) == 0)
        return c;
    }
    return nullptr;
  }

  /// A window of \p f with a compatibility context current on it.
  void bindWindowOf(const PwFormat& f) {
    LoaderDrawable w;
    w.Config = findChannels(f);
    ASSERT_NE(w.Config, nullptr) << "no configuration of these channel bits";
    w.Window = &screen_->createWindow(kPwSize, kPwSize);
    w.Drawable = dri2_->createNewDrawable(screen_->handle(), w.Config, w.Window);
    ASSERT_NE(w.Drawable, nullptr);
    Drawables.push_back(w.Drawable);
    DriContextHandle* context = makeContext(w.Config);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(bind(context, w));
  }

  static std::array<int, 4> pwPixel(int x, int y) {
    uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    gl("glReadPixels", GLint(x), GLint(y), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(bytes));
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
  }

  static std::array<int, 4> pwExpected(const PwFormat& f, double r, double g, double b) {
    return {pwStoredByte(r, f.red), pwStoredByte(g, f.green), pwStoredByte(b, f.blue), pwStoredByte(1.0, f.alpha)};
  }
};

// Each colour is away from a rounding tie in 5, 6 and 8 bits.
TEST_F(PixelWindowFormatsDriver, TheCpuRouteWritesTheWindowsOwnPixelLayout) {
  const PwFormat formats[] = {{"5-6-5", 5, 6, 5, 0}, {"8-8-8-8", 8, 8, 8, 8}};
  constexpr double kRed = 0.8, kGreen = 0.4, kBlue = 0.2;
  for (const PwFormat& f : formats) {
    SCOPED_TRACE(f.name);
    bindWindowOf(f);
    if (HasFatalFailure())
      return;
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    // Float texels take the CPU route.
    std::vector<GLfloat> texels;
    for (int k = 0; k < 4; ++k)
      texels.insert(texels.end(), {GLfloat(kRed), GLfloat(kGreen), GLfloat(kBlue), 1.0f});
    gl("glWindowPos2i", GLint(2), GLint(3));
    gl("glDrawPixels", GLsizei(2), GLsizei(2), GLenum(GL_RGBA), GLenum(GL_FLOAT),
       static_cast<const void*>(texels.data()));
    // A red scale keeps the copy on the CPU route; the copy reads the
    // stored values back.
    gl("glPixelTransferf", kPwRedScale, 0.25f);
    gl("glWindowPos2i", GLint(9), GLint(3));
    gl("glCopyPixels", GLint(2), GLint(3), GLsizei(2), GLsizei(2), kPwColor);
    gl("glPixelTransferf", kPwRedScale, 1.0f);
    const GLubyte bits[2] = {0xC0, 0xC0};
    gl("glPixelStorei", GLenum(GL_UNPACK_ALIGNMENT), GLint(1));
    gl("glColor3f", GLfloat(kRed), GLfloat(kGreen), GLfloat(kBlue));
    gl("glWindowPos2i", GLint(5), GLint(10));
    gl("glBitmap", GLsizei(2), GLsizei(2), 0.0f, 0.0f, 0.0f, 0.0f, bits);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    const std::array<int, 4> drawn = pwExpected(f, kRed, kGreen, kBlue);
    const double storedRed = std::nearbyint(kRed * double((1u << f.red) - 1)) / double((1u << f.red) - 1);
    const std::array<int, 4> copied = pwExpected(f, storedRed * 0.25, kGreen, kBlue);
    const std::array<int, 4> black = pwExpected(f, 0.0, 0.0, 0.0);
    for (int y = 0; y < kPwSize; ++y)
      for (int x = 0; x < kPwSize; ++x) {
        const bool image = x >= 2 && x < 4 && y >= 3 && y < 5;
        const bool copy = x >= 9 && x < 11 && y >= 3 && y < 5;
        const bool bitmap = x >= 5 && x < 7 && y >= 10 && y < 12;
        const std::array<int, 4> want = image || bitmap ? drawn : copy ? copied : black;
        ASSERT_EQ(pwPixel(x, y), want) << "pixel " << x << ", " << y;
      }
  }
}

} // namespace
} // namespace qa::test
