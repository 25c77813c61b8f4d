// glPixelZoom through the loaded driver: factors within 2^-23 of 1, of -1
// (y only) or of 0 are stored as those, read back with GL_ZOOM_X and
// GL_ZOOM_Y; inside glBegin/glEnd the call is refused.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa::test {
namespace {

constexpr GLenum kPzZoomX = 0x0D16, kPzZoomY = 0x0D17;

class PixelZoomDriver : public LoadedContext {
protected:
  static float zoom(GLenum pname) {
    GLfloat v = -99;
    gl("glGetFloatv", pname, &v);
    return v;
  }
};

TEST_F(PixelZoomDriver, FactorsSnapToOneMinusOneOrZero) {
  struct Case {
    const char* what;
    float x, y;
    float storedX, storedY;
  } const cases[] = {
      {"next to 1 and -1", 1.0000001f, -0.99999994f, 1, -1},
      {"x is never snapped to -1", -0.99999994f, 1, -0.99999994f, 1},
      {"next to 0", 2, 0.00000005f, 2, 0},
      {"beyond the snapping distance", 1.0000003f, 0.5f, 1.0000003f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glPixelZoom", c.x, c.y);
    EXPECT_EQ(zoom(kPzZoomX), c.storedX);
    EXPECT_EQ(zoom(kPzZoomY), c.storedY);
  }
  checkErrorsInsideBeginEnd({{"glPixelZoom", [] { gl("glPixelZoom", 3.0f, 3.0f); }, GL_INVALID_OPERATION}});
  EXPECT_EQ(zoom(kPzZoomX), 1.0000003f) << "unchanged";
}

} // namespace
} // namespace qa::test
