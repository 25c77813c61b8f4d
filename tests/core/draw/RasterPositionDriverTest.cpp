// glRasterPos and glWindowPos through the loaded driver, read back with the
// raster-position queries: the transform and view-volume test, the depth
// clamp, what a rejected position keeps, the window-position depth
// mapping, the unlit and lit colours (against a model of the lighting
// equations written here), sphere-map generation and the fog distance.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kRpPosition = 0x0B07, kRpValid = 0x0B08, kRpColour = 0x0B04, kRpSecondary = 0x845F,
                 kRpDistance = 0x0B09, kRpTexCoords = 0x0B06;
constexpr GLenum kRpLighting = 0x0B50, kRpLight0 = 0x4000, kRpColorSum = 0x8458, kRpDepthClamp = 0x864F;
constexpr GLenum kRpPositionParam = 0x1203, kRpSpotDirection = 0x1204, kRpSpotCutoff = 0x1206,
                 kRpLinearAttenuation = 0x1208, kRpDiffuse = 0x1201, kRpAmbient = 0x1200;
constexpr GLenum kRpTexGenS = 0x0C60, kRpTexGenT = 0x0C61, kRpS = 0x2000, kRpT = 0x2001,
                 kRpTexGenMode = 0x2500, kRpSphereMap = 0x2402;

using Vec4 = std::array<float, 4>;

class RasterPositionDriver : public LoadedContext {
protected:
  static Vec4 floats(GLenum pname) {
    Vec4 v{};
    gl("glGetFloatv", pname, v.data());
    return v;
  }
  static bool valid() {
    GLint v = -1;
    gl("glGetIntegerv", kRpValid, &v);
    return v == 1;
  }
};

void expectNear(const Vec4& got, const Vec4& want, const char* what) {
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " component " << i;
}

// With identity matrices the clip coordinates are the object coordinates:
// the window is 64 x 32 and the depth range [0, 1].
TEST_F(RasterPositionDriver, ViewVolumeDecidesValidityAndWindowCoordinates) {
  struct Case {
    const char* what;
    bool depthClamp;
    Vec4 object;
    bool valid;
    Vec4 window;
  } const cases[] = {
      {"centre", false, {0, 0, 0, 1}, true, {32, 16, 0.5f, 1}},
      {"on x = w", false, {1, 0, 0, 1}, true, {64, 16, 0.5f, 1}},
      {"just beyond x = w", false, {1.0001f, 0, 0, 1}, false, {}},
      {"w 2 halves the coordinates", false, {1, -1, 0, 2}, true, {48, 8, 0.5f, 2}},
      {"beyond the far plane", false, {0, 0, 2, 1}, false, {}},
      {"beyond the far plane, clamped", true, {0, 0, 2, 1}, true, {32, 16, 1, 1}},
      {"a w of 0", false, {0, 0, 0, 0}, false, {}},
      {"behind the eye", false, {0, 0, 0, -1}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glWindowPos2f", 3.0f, 4.0f);
    gl(c.depthClamp ? "glEnable" : "glDisable", kRpDepthClamp);
    gl("glRasterPos4f", c.object[0], c.object[1], c.object[2], c.object[3]);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(valid(), c.valid);
    expectNear(floats(kRpPosition), c.valid ? c.window : Vec4{3, 4, 0, 1}, "window");
  }
}

TEST_F(RasterPositionDriver, ARejectedPositionKeepsItsWindowCoordinatesButTakesTheNewColour) {
  gl("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f);
  gl("glRasterPos2f", 0.5f, 0.0f);
  gl("glColor4f", 0.0f, 1.0f, 0.0f, 0.5f);
  gl("glRasterPos2f", 5.0f, 0.0f);
  EXPECT_FALSE(valid());
  expectNear(floats(kRpPosition), {48, 16, 0.5f, 1}, "window");
  expectNear(floats(kRpColour), {0, 1, 0, 0.5f}, "colour");
}

TEST_F(RasterPositionDriver, WindowPositionsMapTheirDepthIntoTheDepthRange) {
  gl("glDepthRange", 0.25, 0.75);
  struct Case {
    const char* what;
    std::vector<float> v;
    Vec4 window;
  } const cases[] = {
      {"z below 0", {1, 2, -1}, {1, 2, 0.25f, 1}},
      {"z above 1", {1, 2, 2}, {1, 2, 0.75f, 1}},
      {"z inside", {1, 2, 0.5f}, {1, 2, 0.5f, 1}},
      {"two components: the near value", {1000, -50}, {1000, -50, 0.25f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glRasterPos2f", 9.0f, 9.0f); // invalid: the window position makes it valid again
    if (c.v.size() == 3)
      gl("glWindowPos3f", c.v[0], c.v[1], c.v[2]);
    else
      gl("glWindowPos2f", c.v[0], c.v[1]);
    EXPECT_TRUE(valid());
    expectNear(floats(kRpPosition), c.window, "window");
  }
}

TEST_F(RasterPositionDriver, UnlitSecondaryColourFollowsColourSum) {
  gl("glSecondaryColor3f", 0.5f, 0.25f, 0.125f);
  gl("glRasterPos2f", 0.0f, 0.0f);
  expectNear(floats(kRpSecondary), {0, 0, 0, 1}, "without colour sum: rgb 0, alpha kept");
  gl("glEnable", kRpColorSum);
  gl("glRasterPos2f", 0.0f, 0.0f);
  expectNear(floats(kRpSecondary), {0.5f, 0.25f, 0.125f, 1}, "with colour sum");
}

TEST_F(RasterPositionDriver, FogDistanceIsTheEyeDepthForGlRasterPosAndZeroForGlWindowPos) {
  gl("glRasterPos3f", 0.0f, 0.0f, -2.5f);
  EXPECT_FALSE(valid()) << "outside the view volume, the distance is still written";
  EXPECT_FLOAT_EQ(floats(kRpDistance)[0], 2.5f);
  gl("glWindowPos2f", 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(floats(kRpDistance)[0], 0.0f);
}

// Sphere-map coordinates from the reflection of the eye vector about the
// eye-space normal, worked out here from the eye position and normal.
TEST_F(RasterPositionDriver, SphereMapCoordinatesFollowTheReflectionVector) {
  struct Case {
    const char* what;
    Vec4 object;
    std::array<float, 3> normal;
  } const cases[] = {
      {"reflection (0, 0, -1): the centre", {0, 0, -1, 1}, {1, 0, 0}},
      {"reflection tilted", {0.6f, 0, -0.8f, 1}, {0, 0, 1}},
  };
  gl("glTexGeni", kRpS, kRpTexGenMode, GLint(kRpSphereMap));
  gl("glTexGeni", kRpT, kRpTexGenMode, GLint(kRpSphereMap));
  gl("glEnable", kRpTexGenS);
  gl("glEnable", kRpTexGenT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glNormal3f", c.normal[0], c.normal[1], c.normal[2]);
    gl("glRasterPos3f", c.object[0], c.object[1], c.object[2]);
    double u[3] = {c.object[0], c.object[1], c.object[2]};
    const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    double nu = 0;
    for (int k = 0; k < 3; ++k) {
      u[k] /= length;
      nu += u[k] * c.normal[k];
    }
    double r[3];
    for (int k = 0; k < 3; ++k)
      r[k] = u[k] - 2 * nu * c.normal[k];
    const double m2 = r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1);
    const double s = m2 == 0 ? 0.5 : r[0] * 0.5 / std::sqrt(m2) + 0.5;
    const double t = m2 == 0 ? 0.5 : r[1] * 0.5 / std::sqrt(m2) + 0.5;
    expectNear(floats(kRpTexCoords), {float(s), float(t), 0, 1}, "s, t");
  }
}

// The lighting equations for one positional light with linear attenuation
// or a spotlight, the front material at its defaults: emission 0, ambient
// 0.2, diffuse 0.8, specular 0; light-model ambient 0.2.
struct LitCase {
  const char* what;
  Vec4 lightPosition;
  float linearAttenuation;
  float spotCutoff;
  Vec4 spotDirection;
};

Vec4 modelLitColour(const LitCase& c, const Vec4& vertex, const std::array<float, 3>& normal, const Vec4& diffuse,
                    const Vec4& ambient) {
  double colour[3];
  for (int k = 0; k < 3; ++k)
    colour[k] = 0.2 * 0.2;
  double vp[3], d2 = 0;
  for (int k = 0; k < 3; ++k) {
    vp[k] = c.lightPosition[k] - vertex[k];
    d2 += vp[k] * vp[k];
  }
  const double d = std::sqrt(d2);
  for (double& x : vp)
    x /= d;
  double spot = 1;
  if (c.spotCutoff != 180) {
    double sdl = 0, sl = 0;
    for (int k = 0; k < 3; ++k) {
      sdl += -c.spotDirection[k] * vp[k];
      sl += c.spotDirection[k] * c.spotDirection[k];
    }
    sdl /= std::sqrt(sl);
    if (sdl < std::cos(c.spotCutoff * M_PI / 180))
      spot = 0;
  }
  const double attenuation = spot / (1 + c.linearAttenuation * d);
  const double ndl = std::max(0.0, normal[0] * vp[0] + normal[1] * vp[1] + normal[2] * vp[2]);
  for (int k = 0; k < 3; ++k)
    colour[k] += attenuation * (0.2 * ambient[k] + 0.8 * diffuse[k] * ndl);
  return {float(std::min(colour[0], 1.0)), float(std::min(colour[1], 1.0)), float(std::min(colour[2], 1.0)), 1};
}

TEST_F(RasterPositionDriver, LitColoursFollowTheLightingEquations) {
  const LitCase cases[] = {
      {"positional, attenuated", {0, 0, 2, 1}, 0.5f, 180, {0, 0, -1, 0}},
      {"spotlight aimed at the position", {0, 0, 2, 1}, 0.0f, 30, {0, 0, -1, 0}},
      {"spotlight whose cone misses", {0, 0, 2, 1}, 0.0f, 10, {1, 0, 0, 0}},
  };
  const Vec4 diffuse = {1, 0.5f, 0.25f, 1}, ambient = {0.5f, 0.5f, 0.5f, 1};
  const Vec4 vertex = {0.25f, 0, 0, 1};
  gl("glEnable", kRpLighting);
  gl("glEnable", kRpLight0);
  gl("glLightfv", kRpLight0, kRpDiffuse, diffuse.data());
  gl("glLightfv", kRpLight0, kRpAmbient, ambient.data());
  gl("glNormal3f", 0.0f, 0.0f, 1.0f);
  for (const LitCase& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glLightfv", kRpLight0, kRpPositionParam, c.lightPosition.data());
    gl("glLightf", kRpLight0, kRpLinearAttenuation, c.linearAttenuation);
    gl("glLightf", kRpLight0, kRpSpotCutoff, c.spotCutoff);
    gl("glLightfv", kRpLight0, kRpSpotDirection, c.spotDirection.data());
    gl("glRasterPos3f", vertex[0], vertex[1], vertex[2]);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    expectNear(floats(kRpColour), modelLitColour(c, vertex, {0, 0, 1}, diffuse, ambient), "colour");
  }
}

TEST_F(RasterPositionDriver, EveryFormIsRefusedInsideBeginEnd) {
  gl("glWindowPos2f", 7.0f, 8.0f);
  checkErrorsInsideBeginEnd({
      {"glRasterPos2f", [] { gl("glRasterPos2f", 0.0f, 0.0f); }, GL_INVALID_OPERATION},
      {"glRasterPos4dv", [] { const GLdouble v[4] = {0, 0, 0, 1}; gl("glRasterPos4dv", v); }, GL_INVALID_OPERATION},
      {"glWindowPos3s", [] { gl("glWindowPos3s", GLshort(1), GLshort(1), GLshort(0)); }, GL_INVALID_OPERATION},
  });
  expectNear(floats(kRpPosition), {7, 8, 0, 1}, "unchanged");
}

// The argument forms convert to float: shorts are sign-extended.
TEST_F(RasterPositionDriver, ArgumentFormsConvertTheirComponents) {
  const GLshort s[2] = {-3, 5};
  gl("glWindowPos2sv", s);
  expectNear(floats(kRpPosition), {-3, 5, 0, 1}, "shorts");
  gl("glWindowPos3d", 2.5, 3.5, 1.0);
  expectNear(floats(kRpPosition), {2.5f, 3.5f, 1, 1}, "doubles");
  const GLint i[3] = {1, 0, 0};
  gl("glRasterPos3iv", i);
  expectNear(floats(kRpPosition), {64, 16, 0.5f, 1}, "ints");
}

} // namespace
} // namespace qa::test
