// Occlusion queries over draws the simulated GPU runs: a rectangle counts
// the pixels whose centres it covers and whose depth passes, as GL's
// rasterisation and depth-test rules give them, on a 64 x 64 window whose
// depth buffer a full-window draw at depth 0 (window depth 0.5) filled.
#include "tests/platform/gpu/PixelScene.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace qa::test {
namespace {

class OcclusionPixels : public PixelScene {
protected:
  uint64_t countedBy(GLenum target, float x0, float y0, float x1, float y1, float z) {
    GLuint id = 0;
    gl("glGenQueries", GLsizei(1), &id);
    gl("glBeginQuery", target, id);
    rectangle(x0, y0, x1, y1, z, 1, 1, 1, 1);
    gl("glEndQuery", target);
    GLuint result = ~GLuint(0);
    gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT), &result);
    return result;
  }
};

QA_ON_EVERY_API(OcclusionPixels);

TEST_P(OcclusionPixels, QueriesCountThePixelsThatPassTheDepthTest) {
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  gl("glDepthFunc", GLenum(GL_ALWAYS));
  fill(0, 0, 0, 1, 0.0f);
  gl("glDepthFunc", GLenum(GL_LESS));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const struct {
    const char* what;
    float x0, y0, x1, y1, z;
    uint64_t samples;
  } cases[] = {
      {"in front, 20 x 12 pixels", 10, 8, 30, 20, -0.5f, 240},
      {"behind", 10, 8, 30, 20, 0.5f, 0},
      {"edges between centres take the centres inside", 4.25f, 4.25f, 8.75f, 6.75f, -0.5f, 15},
      {"partly off the window", 60, 0, 70, 10, -0.5f, 40},
  };
  for (const auto& c : cases) {
    if (!gles()) {
      EXPECT_EQ(countedBy(GL_SAMPLES_PASSED, c.x0, c.y0, c.x1, c.y1, c.z), c.samples) << c.what;
    }
    EXPECT_EQ(countedBy(GL_ANY_SAMPLES_PASSED, c.x0, c.y0, c.x1, c.y1, c.z), c.samples ? 1u : 0u) << c.what;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
