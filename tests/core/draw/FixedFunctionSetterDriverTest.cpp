// Through the loaded driver: the fixed-function lighting, material, light
// model, point-parameter, clip-plane and depth-range setters take the
// values and names their state allows, in a compatibility and an OpenGL
// ES 1 context; the indexed depth ranges take the sixteen viewport records.
#include "tests/support/ShaderCompileContext.h"

#include <cmath>

namespace qa::test {
namespace {

// Checks which names and values the fixed-function setters accept by calling them through the
// loaded driver and comparing the GL error each call raises. Each test fills a table of label,
// call and expected error and passes it to checkErrors; most rows sit just inside or just outside
// a limit. Entry points are named by strings, which give the compiler no prototype to convert
// arguments by, so literals carry casts to the GL parameter types. One fixture runs on the context
// its base class requests, the other overrides that request with OpenGL ES 1. State set by
// accepted rows stays in the context for later rows and for the point draw that ends one test.
constexpr GLenum kGlLight0 = 0x4000, kGlAmbient = 0x1200, kGlDiffuse = 0x1201, kGlPosition = 0x1203;
constexpr GLenum kGlSpotExponent = 0x1205, kGlSpotCutoff = 0x1206, kGlConstantAttenuation = 0x1207;
constexpr GLenum kGlShininess = 0x1601, kGlAmbientAndDiffuse = 0x1602, kGlColorIndexes = 0x1603;
constexpr GLenum kGlLightModelAmbient = 0x0B53, kGlLightModelTwoSide = 0x0B52, kGlLightModelColorControl = 0x81F8;
constexpr GLenum kGlSeparateSpecularColor = 0x81FA;
constexpr GLenum kGlPointSizeMin = 0x8126, kGlPointSizeMax = 0x8127, kGlPointDistanceAttenuation = 0x8129, kGlPointSpriteCoordOrigin = 0x8CA0;
// Lights and clip planes are named as base plus index, so the highest accepted offset is the count
// less one: 7 for eight lights, 7 or 5 for the planes, depending on the context.
constexpr GLenum kGlClipPlane0 = 0x3000;

class FixedFunctionSetters : public ShaderCompileContext {};

// The cut-off may be 0 to 90 or exactly 180. The 179 row shows that 180 is a special value and not
// the top of a wider range. Exponents run from 0 to 128 inclusive and attenuations may not be
// negative. Scalar forms refuse parameters that hold several values, such as the position.
TEST_F(FixedFunctionSetters, LightCallsTakeTheNamesAndValuesEachParameterAllows) {
  const float colour[4] = {1, 0.5f, 0.25f, 1};
  // Both ends of the GLint range, since integer colours are scaled and not range-checked. The
  // minimum is written as a subtraction because 2147483648 does not fit an int literal.
  const GLint bigColour[4] = {2147483647, 0, -2147483647 - 1, 1};
  checkErrors({
      {"a light's colour", [&] { gl("glLightfv", kGlLight0 + 7, kGlDiffuse, colour); }, GL_NO_ERROR},
      {"an integer colour", [&] { gl("glLightiv", kGlLight0, kGlAmbient, bigColour); }, GL_NO_ERROR},
      {"a ninth light", [&] { gl("glLightfv", kGlLight0 + 8, kGlDiffuse, colour); }, GL_INVALID_ENUM},
      {"a position through a scalar form", [] { gl("glLightf", kGlLight0, kGlPosition, 1.0f); }, GL_INVALID_ENUM},
      {"a cut-off of 180", [] { gl("glLightf", kGlLight0, kGlSpotCutoff, 180.0f); }, GL_NO_ERROR},
      {"a cut-off of 90", [] { gl("glLighti", kGlLight0, kGlSpotCutoff, GLint(90)); }, GL_NO_ERROR},
      {"a cut-off of 90.5", [] { gl("glLightf", kGlLight0, kGlSpotCutoff, 90.5f); }, GL_INVALID_VALUE},
      {"a cut-off of 179", [] { gl("glLightf", kGlLight0, kGlSpotCutoff, 179.0f); }, GL_INVALID_VALUE},
      {"an exponent of 128", [] { gl("glLightf", kGlLight0, kGlSpotExponent, 128.0f); }, GL_NO_ERROR},
      {"a negative exponent", [] { gl("glLightf", kGlLight0, kGlSpotExponent, -1.0f); }, GL_INVALID_VALUE},
      {"a negative attenuation", [] { gl("glLightf", kGlLight0, kGlConstantAttenuation, -1.0f); },
       GL_INVALID_VALUE},
      {"a name that is no light parameter", [] { gl("glLightf", kGlLight0, GLenum(GL_TEXTURE_2D), 1.0f); },
       GL_INVALID_ENUM},
  });
}

// The float colour control is truncated before it is matched: 0x81FA is 33274, so 33274.5 still
// names separate specular colour. NaN and 1e20 of either sign have no 32-bit integer value, and
// converting them in C++ is undefined, so the setter has to turn them into GL_INVALID_ENUM without
// relying on the cast.
TEST_F(FixedFunctionSetters, MaterialAndLightModelCallsTakeWhatTheirParametersAllow) {
  const float colour[4] = {0.5f, 0.5f, 0.5f, 1};
  // GL reads three values for the colour indexes (ambient, diffuse, specular), not the four of a
  // colour.
  const float indexes[3] = {1, 2, 3};
  checkErrors({
      {"both faces' ambient and diffuse", [&] { gl("glMaterialfv", GLenum(GL_FRONT_AND_BACK), kGlAmbientAndDiffuse, colour); },
       GL_NO_ERROR},
      {"a shininess", [] { gl("glMaterialf", GLenum(GL_BACK), kGlShininess, 128.0f); }, GL_NO_ERROR},
      {"a shininess past 128", [] { gl("glMateriali", GLenum(GL_FRONT), kGlShininess, GLint(129)); },
       GL_INVALID_VALUE},
      {"a colour through a scalar form", [] { gl("glMaterialf", GLenum(GL_FRONT), kGlDiffuse, 1.0f); },
       GL_INVALID_ENUM},
      {"colour indexes", [&] { gl("glMaterialfv", GLenum(GL_FRONT), kGlColorIndexes, indexes); }, GL_NO_ERROR},
      {"a face that is none", [&] { gl("glMaterialfv", GLenum(GL_LEFT), kGlDiffuse, colour); }, GL_INVALID_ENUM},
      {"the model's ambient colour", [&] { gl("glLightModelfv", kGlLightModelAmbient, colour); }, GL_NO_ERROR},
      {"the ambient colour through a scalar form", [] { gl("glLightModelf", kGlLightModelAmbient, 1.0f); },
       GL_INVALID_ENUM},
      {"two-sided lighting", [] { gl("glLightModeli", kGlLightModelTwoSide, GLint(1)); }, GL_NO_ERROR},
      {"separate specular colour", [] { gl("glLightModeli", kGlLightModelColorControl, GLint(kGlSeparateSpecularColor)); },
       GL_NO_ERROR},
      {"a colour control that is none", [] { gl("glLightModeli", kGlLightModelColorControl, GLint(GL_LINEAR)); },
       GL_INVALID_ENUM},
      {"a float colour control, truncated",
       [] { gl("glLightModelf", kGlLightModelColorControl, float(kGlSeparateSpecularColor) + 0.5f); }, GL_NO_ERROR},
      {"a NaN colour control", [] { gl("glLightModelf", kGlLightModelColorControl, std::nanf("")); },
       GL_INVALID_ENUM},
      {"a colour control past 32 bits", [] { gl("glLightModelf", kGlLightModelColorControl, 1e20f); },
       GL_INVALID_ENUM},
      {"a negative colour control past 32 bits", [] { gl("glLightModelf", kGlLightModelColorControl, -1e20f); },
       GL_INVALID_ENUM},
      {"colour material on the back diffuse", [] { gl("glColorMaterial", GLenum(GL_BACK), kGlDiffuse); },
       GL_NO_ERROR},
      {"colour material on the shininess", [] { gl("glColorMaterial", GLenum(GL_FRONT), kGlShininess); },
       GL_INVALID_ENUM},
  });
}

TEST_F(FixedFunctionSetters, PointParameterAndClipPlaneCallsTakeWhatTheirParametersAllow) {
  // The leading -1 serves two rows: it is stored as an attenuation, and as an origin it still
  // gives GL_INVALID_ENUM, so the vector form rejects the name before any sign test.
  const float attenuation[3] = {-1, 0, 0};
  const double plane[4] = {1, 0, 0, 0};
  checkErrors({
      {"a minimum size", [] { gl("glPointParameterf", kGlPointSizeMin, 2.0f); }, GL_NO_ERROR},
      {"a negative minimum size", [] { gl("glPointParameteri", kGlPointSizeMin, GLint(-1)); }, GL_INVALID_VALUE},
      {"a NaN minimum size", [] { gl("glPointParameterf", kGlPointSizeMin, std::nanf("")); }, GL_INVALID_VALUE},
      {"a NaN maximum size", [] { gl("glPointParameterf", kGlPointSizeMax, std::nanf("")); }, GL_INVALID_VALUE},
      {"a NaN maximum size through a vector form",
       [] {
         // A size is a single value, so the vector form reads one element.
         const float nan[1] = {std::nanf("")};
         gl("glPointParameterfv", kGlPointSizeMax, nan);
       },
       GL_INVALID_VALUE},
      {"a negative origin: the sign test first", [] { gl("glPointParameterf", kGlPointSpriteCoordOrigin, -1.0f); },
       GL_INVALID_VALUE},
      {"an origin rounded to GL_LOWER_LEFT", [] { gl("glPointParameterf", kGlPointSpriteCoordOrigin, 36001.4f); },
       GL_NO_ERROR},
      {"an origin that is none", [] { gl("glPointParameteri", kGlPointSpriteCoordOrigin, GLint(GL_LINEAR)); },
       GL_INVALID_ENUM},
      {"the origin through a vector form", [&] { gl("glPointParameterfv", kGlPointSpriteCoordOrigin, attenuation); },
       GL_INVALID_ENUM},
      {"the attenuation through a scalar form", [] { gl("glPointParameterf", kGlPointDistanceAttenuation, 1.0f); },
       GL_INVALID_ENUM},
      {"a negative attenuation is not checked", [&] { gl("glPointParameterfv", kGlPointDistanceAttenuation, attenuation); },
       GL_NO_ERROR},
      {"the eighth clip plane", [&] { gl("glClipPlane", kGlClipPlane0 + 7, plane); }, GL_NO_ERROR},
      {"a ninth clip plane", [&] { gl("glClipPlane", kGlClipPlane0 + 8, plane); }, GL_INVALID_ENUM},
  });
  // The refused sizes left the limits as they were: a point draw converts
  // them for the raster state without a NaN in sight.
  gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
  // One vertex drawn as GL_POINTS is one primitive, so a count of 1 shows that the draw was not
  // dropped.
  EXPECT_EQ(primitivesFlushedSince(0), 1u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// First plus count may not exceed 16: 14 + 2 passes, 15 + 2 does not. 0xFFFFFFFF + 2 wraps to 1 in
// 32 bits and would pass a naive sum check, yet must be refused. A zero count reads nothing, so a
// null pointer is accepted.
TEST_F(FixedFunctionSetters, IndexedDepthRangesTakeTheSixteenRecordsOnly) {
  // Two near and far pairs, as many as a count of 2 reads. The second lies outside 0 to 1, which
  // raises no error.
  const double ranges[4] = {0.25, 0.75, -1, 2};
  checkErrors({
      {"the last record", [] { gl("glDepthRangeIndexed", GLuint(15), -0.5, 2.0); }, GL_NO_ERROR},
      {"a seventeenth record", [] { gl("glDepthRangeIndexed", GLuint(16), 0.0, 1.0); }, GL_INVALID_VALUE},
      {"the last two records", [&] { gl("glDepthRangeArrayv", GLuint(14), GLsizei(2), ranges); }, GL_NO_ERROR},
      {"two records from the last", [&] { gl("glDepthRangeArrayv", GLuint(15), GLsizei(2), ranges); },
       GL_INVALID_VALUE},
      {"a negative count", [&] { gl("glDepthRangeArrayv", GLuint(0), GLsizei(-1), ranges); }, GL_INVALID_VALUE},
      {"a first whose sum with the count wraps",
       [&] { gl("glDepthRangeArrayv", GLuint(0xFFFFFFFF), GLsizei(2), ranges); }, GL_INVALID_VALUE},
      {"no records", [] { gl("glDepthRangeArrayv", GLuint(0), GLsizei(0), static_cast<const double*>(nullptr)); },
       GL_NO_ERROR},
  });
}

class FixedFunctionSettersEs1 : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }
};

// Fixed-point values are 16.16, so 0x10000 is 1.0. The cut-off 90 * 65536 + 32768 is 90.5 and
// fails as the float form does; the depth range 0x4000 to 0xC000 is 0.25 to 0.75.
TEST_F(FixedFunctionSettersEs1, TheFixedPointFormsAndTheSixClipPlanes) {
  // Reads as the colour (1, 1, 0.5, 1).
  const GLint one[4] = {0x10000, 0x10000, 0x8000, 0x10000};
  const float plane[4] = {0, 1, 0, 0};
  const GLint fixedPlane[4] = {0, 0, 0x10000, 0};
  checkErrors({
      {"a fixed-point light colour", [&] { gl("glLightxv", kGlLight0, kGlDiffuse, one); }, GL_NO_ERROR},
      {"a fixed-point cut-off of 90.5", [] { gl("glLightx", kGlLight0, kGlSpotCutoff, GLint(90 * 65536 + 32768)); },
       GL_INVALID_VALUE},
      {"a fixed-point material", [&] { gl("glMaterialxv", GLenum(GL_FRONT_AND_BACK), kGlDiffuse, one); },
       GL_NO_ERROR},
      {"a fixed-point model ambient", [&] { gl("glLightModelxv", kGlLightModelAmbient, one); }, GL_NO_ERROR},
      {"a fixed-point minimum size", [] { gl("glPointParameterx", kGlPointSizeMin, GLint(0x20000)); },
       GL_NO_ERROR},
      {"a fixed-point depth range", [] { gl("glDepthRangex", GLint(0x4000), GLint(0xC000)); }, GL_NO_ERROR},
      {"the sixth clip plane", [&] { gl("glClipPlanef", kGlClipPlane0 + 5, plane); }, GL_NO_ERROR},
      {"a seventh clip plane", [&] { gl("glClipPlanef", kGlClipPlane0 + 6, plane); }, GL_INVALID_ENUM},
      {"a fixed-point clip plane", [&] { gl("glClipPlanex", kGlClipPlane0, fixedPlane); }, GL_NO_ERROR},
  });
}

} // namespace
} // namespace qa::test
