// Compatibility state entry points through the loaded driver: glPixelZoom
// stores factors within 2^-23 of 1, of -1 (y only) or of 0 as those, read
// back with GL_ZOOM_X and GL_ZOOM_Y; glActiveStencilFaceEXT chooses which
// face the plain stencil setters write.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace qa::test {
namespace {

constexpr GLenum kPzZoomX = 0x0D16, kPzZoomY = 0x0D17;
constexpr GLenum kCsActiveStencilFace = 0x8911;

class CompatibilityStateDriver : public LoadedContext {
protected:
  static float zoom(GLenum pname) {
    GLfloat v = -99;
    gl("glGetFloatv", pname, &v);
    return v;
  }
};

TEST_F(CompatibilityStateDriver, PixelZoomFactorsSnapToOneMinusOneOrZero) {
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

// With the back face active the plain setters write only its two-side
// record; with the front face active they write the front too.
TEST_F(CompatibilityStateDriver, TheActiveStencilFaceChoosesWhatThePlainSettersWrite) {
  auto integer = [](GLenum pname) {
    GLint v = -1;
    gl("glGetIntegerv", pname, &v);
    return v;
  };
  checkErrors({{"front and back", [] { gl("glActiveStencilFaceEXT", GLenum(GL_FRONT_AND_BACK)); }, GL_INVALID_ENUM}});
  EXPECT_EQ(integer(kCsActiveStencilFace), GLint(GL_FRONT)) << "unchanged";
  gl("glActiveStencilFaceEXT", GLenum(GL_BACK));
  EXPECT_EQ(integer(kCsActiveStencilFace), GLint(GL_BACK));
  gl("glStencilFunc", GLenum(GL_EQUAL), GLint(5), GLuint(0xFF));
  EXPECT_EQ(integer(GL_STENCIL_FUNC), GLint(GL_ALWAYS)) << "with the back face active the front keeps its function";
  gl("glActiveStencilFaceEXT", GLenum(GL_FRONT));
  gl("glStencilFunc", GLenum(GL_EQUAL), GLint(5), GLuint(0xFF));
  EXPECT_EQ(integer(GL_STENCIL_FUNC), GLint(GL_EQUAL));
  checkErrorsInsideBeginEnd(
      {{"inside glBegin/glEnd", [] { gl("glActiveStencilFaceEXT", GLenum(GL_BACK)); }, GL_INVALID_OPERATION}});
  EXPECT_EQ(integer(kCsActiveStencilFace), GLint(GL_FRONT));
}

} // namespace
} // namespace qa::test
