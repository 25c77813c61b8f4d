// The fixed-function state queries through the loaded driver: state set by
// the real setters reads back through the texture-generation, texture-
// environment, material and light queries in each form, with the
// conversion of each kind of value and the errors in their order.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cmath>
#include <functional>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kFfqTextureEnv = 0x2300;
constexpr GLenum kFfqTextureEnvMode = 0x2200;
constexpr GLenum kFfqTextureEnvColor = 0x2201;
constexpr GLenum kFfqModulate = 0x2100;
constexpr GLenum kFfqRgbScale = 0x8573;
constexpr GLenum kFfqSrc1Alpha = 0x8589;
constexpr GLenum kFfqOperand2Rgb = 0x8592;
constexpr GLenum kFfqPrevious = 0x8578;
constexpr GLenum kFfqFilterControl = 0x8500;
constexpr GLenum kFfqLodBias = 0x8501;
constexpr GLenum kFfqPointSprite = 0x8861;
constexpr GLenum kFfqCoordReplace = 0x8862;
constexpr GLenum kFfqS = 0x2000;
constexpr GLenum kFfqT = 0x2001;
constexpr GLenum kFfqGenMode = 0x2500;
constexpr GLenum kFfqObjectPlane = 0x2501;
constexpr GLenum kFfqEyePlane = 0x2502;
constexpr GLenum kFfqEyeLinear = 0x2400;
constexpr GLenum kFfqSphereMap = 0x2402;
constexpr GLenum kFfqNormalMap = 0x8511;
constexpr GLenum kFfqReflectionMap = 0x8512;
constexpr GLenum kFfqGenStr = 0x8D60;
constexpr GLenum kFfqLight0 = 0x4000;
constexpr GLenum kFfqAmbient = 0x1200;
constexpr GLenum kFfqDiffuse = 0x1201;
constexpr GLenum kFfqSpecular = 0x1202;
constexpr GLenum kFfqPosition = 0x1203;
constexpr GLenum kFfqSpotDirection = 0x1204;
constexpr GLenum kFfqSpotExponent = 0x1205;
constexpr GLenum kFfqSpotCutoff = 0x1206;
constexpr GLenum kFfqLinearAttenuation = 0x1208;
constexpr GLenum kFfqShininess = 0x1601;
constexpr GLenum kFfqColorIndexes = 0x1603;
constexpr GLenum kFfqAmbientAndDiffuse = 0x1602;
constexpr GLenum kFfqColorMaterial = 0x0B57;
constexpr GLenum kFfqModelview = 0x1700;

using FfqValues = std::vector<double>;

/// One query: the setters that prepare it, the read (its values as
/// doubles), and what it must give.
struct FfqRow {
  const char* what;
  std::function<void()> setup;
  std::function<FfqValues()> read;
  FfqValues expected;
  GLenum error;
};

class FfqDriver : public LoadedContext {
protected:
  /// A read of count values of type T through the entry point name with
  /// the leading arguments args; the values a failing call leaves are the
  /// sentinel 99.
  template <typename T, typename... Args>
  static std::function<FfqValues()> ffqRead(const char* name, size_t count, Args... args) {
    return [=] {
      std::vector<T> out(count, T(99));
      gl(name, args..., out.data());
      return FfqValues(out.begin(), out.end());
    };
  }

  void runRows(const std::vector<FfqRow>& rows) {
    for (const FfqRow& row : rows) {
      SCOPED_TRACE(row.what);
      if (row.setup)
        row.setup();
      ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the setup";
      EXPECT_EQ(row.read(), row.expected);
      EXPECT_EQ(glError(), row.error);
    }
  }
};

class FfqDriverEs1 : public FfqDriver {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }
};

const FfqValues kFfqUntouched4 = {99, 99, 99, 99};
const FfqValues kFfqUntouched1 = {99};

/// M x v for a column-major matrix.
FfqValues ffqTransform(const float (&m)[16], const float (&v)[4]) {
  FfqValues out(4);
  for (int r = 0; r < 4; ++r)
    out[r] = double(m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3]);
  return out;
}

TEST_F(FfqDriver, TextureGenerationReadsBackByForm) {
  const float plane[4] = {2.5f, -2.5f, 0.49f, 1.0f};
  const float objectPlane[4] = {0.1f, 0.2f, -0.5f, 1.5f};
  runRows({
      {"a new context generates eye-linear", nullptr, ffqRead<GLint>("glGetTexGeniv", 1, kFfqS, kFfqGenMode),
       {double(kFfqEyeLinear)}, GL_NO_ERROR},
      {"mode as float",
       [] { gl("glTexGeni", kFfqT, kFfqGenMode, GLint(kFfqSphereMap)); },
       ffqRead<GLfloat>("glGetTexGenfv", 1, kFfqT, kFfqGenMode), {double(kFfqSphereMap)}, GL_NO_ERROR},
      {"eye plane rounds half away from zero",
       [&] { gl("glTexGenfv", kFfqS, kFfqEyePlane, plane); },
       ffqRead<GLint>("glGetTexGeniv", 4, kFfqS, kFfqEyePlane), {3, -3, 0, 1}, GL_NO_ERROR},
      {"object plane widened",
       [&] { gl("glTexGenfv", kFfqT, kFfqObjectPlane, objectPlane); },
       ffqRead<GLdouble>("glGetTexGendv", 4, kFfqT, kFfqObjectPlane),
       {double(0.1f), double(0.2f), -0.5, 1.5}, GL_NO_ERROR},
      {"the named unit's plane",
       [&] { gl("glMultiTexGenfvEXT", GLenum(GL_TEXTURE3), kFfqS, kFfqObjectPlane, objectPlane); },
       ffqRead<GLfloat>("glGetMultiTexGenfvEXT", 4, GLenum(GL_TEXTURE3), kFfqS, kFfqObjectPlane),
       {double(0.1f), double(0.2f), -0.5, 1.5}, GL_NO_ERROR},
      {"the active unit keeps its own plane", nullptr, ffqRead<GLint>("glGetTexGeniv", 4, kFfqS, kFfqObjectPlane),
       {1, 0, 0, 0}, GL_NO_ERROR},
      {"an unknown coordinate", nullptr, ffqRead<GLint>("glGetTexGeniv", 1, kFfqGenStr, kFfqGenMode),
       kFfqUntouched1, GL_INVALID_ENUM},
      {"an unknown pname", nullptr, ffqRead<GLint>("glGetTexGeniv", 1, kFfqS, kFfqTextureEnvMode), kFfqUntouched1,
       GL_INVALID_ENUM},
      {"named unit 8", nullptr, ffqRead<GLint>("glGetMultiTexGenivEXT", 1, GLenum(GL_TEXTURE8), kFfqS, kFfqGenMode),
       kFfqUntouched1, GL_INVALID_OPERATION},
      {"a name below GL_TEXTURE0", nullptr,
       ffqRead<GLdouble>("glGetMultiTexGendvEXT", 1, GLenum(GL_TEXTURE0 - 1), kFfqS, kFfqGenMode), kFfqUntouched1,
       GL_INVALID_OPERATION},
  });
}

// The eye plane is kept as the setter transformed it: a plane given under
// a translation by (0, 0, 5) reads back as p x M^-1, computed here.
TEST_F(FfqDriver, EyePlaneReadsInEyeCoordinates) {
  gl("glMatrixMode", kFfqModelview);
  gl("glTranslatef", 0.f, 0.f, 5.f);
  const float plane[4] = {0, 0, 1, 0};
  gl("glTexGenfv", kFfqS, kFfqEyePlane, plane);
  // M^-1 translates by (0, 0, -5): (0, 0, 1, 0) x M^-1 = (0, 0, 1, -5).
  EXPECT_EQ(ffqRead<GLfloat>("glGetTexGenfv", 4, kFfqS, kFfqEyePlane)(), (FfqValues{0, 0, 1, -5}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Units past the generation units refuse every generation query while the
// environment still answers up to unit 31; the coordinate replacement has
// the generation units' limit. The unit check comes before the target
// and pname checks.
TEST_F(FfqDriver, UnitLimitsOfTheGenerationAndEnvironmentQueries) {
  gl("glActiveTexture", GLenum(GL_TEXTURE8));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  runRows({
      {"generation, float", nullptr, ffqRead<GLfloat>("glGetTexGenfv", 1, kFfqS, kFfqGenMode), kFfqUntouched1,
       GL_INVALID_OPERATION},
      {"generation, integer", nullptr, ffqRead<GLint>("glGetTexGeniv", 1, kFfqS, kFfqGenMode), kFfqUntouched1,
       GL_INVALID_OPERATION},
      {"generation, double", nullptr, ffqRead<GLdouble>("glGetTexGendv", 1, kFfqS, kFfqGenMode), kFfqUntouched1,
       GL_INVALID_OPERATION},
      {"environment mode", nullptr, ffqRead<GLint>("glGetTexEnviv", 1, kFfqTextureEnv, kFfqTextureEnvMode),
       {double(kFfqModulate)}, GL_NO_ERROR},
      {"coordinate replacement", nullptr, ffqRead<GLint>("glGetTexEnviv", 1, kFfqPointSprite, kFfqCoordReplace),
       kFfqUntouched1, GL_INVALID_OPERATION},
      {"level-of-detail bias", nullptr, ffqRead<GLfloat>("glGetTexEnvfv", 1, kFfqFilterControl, kFfqLodBias),
       kFfqUntouched1, GL_INVALID_OPERATION},
      {"named unit 31", nullptr,
       ffqRead<GLint>("glGetMultiTexEnvivEXT", 1, GLenum(GL_TEXTURE31), kFfqTextureEnv, kFfqTextureEnvMode),
       {double(kFfqModulate)}, GL_NO_ERROR},
      {"named unit 32", nullptr,
       ffqRead<GLint>("glGetMultiTexEnvivEXT", 1, GLenum(GL_TEXTURE0 + 32), kFfqTextureEnv, kFfqTextureEnvMode),
       kFfqUntouched1, GL_INVALID_OPERATION},
      {"unit 40 with an unknown pname", [] { gl("glActiveTexture", GLenum(GL_TEXTURE0 + 40)); },
       ffqRead<GLint>("glGetTexEnviv", 1, kFfqTextureEnv, kFfqGenMode), kFfqUntouched1, GL_INVALID_OPERATION},
  });
}

TEST_F(FfqDriver, EnvironmentValuesReadBackByForm) {
  const float color[4] = {1.0f, 0.5f, 0.0f, -2.0f};
  runRows({
      {"colour by the normalised rule", [&] { gl("glTexEnvfv", kFfqTextureEnv, kFfqTextureEnvColor, color); },
       ffqRead<GLint>("glGetTexEnviv", 4, kFfqTextureEnv, kFfqTextureEnvColor),
       {2147483647.0, 1073741824.0, 0, -2147483647.0}, GL_NO_ERROR},
      {"colour as stored", nullptr, ffqRead<GLfloat>("glGetTexEnvfv", 4, kFfqTextureEnv, kFfqTextureEnvColor),
       {1, 0.5, 0, -2}, GL_NO_ERROR},
      {"scale", [] { gl("glTexEnvi", kFfqTextureEnv, kFfqRgbScale, GLint(4)); },
       ffqRead<GLfloat>("glGetTexEnvfv", 1, kFfqTextureEnv, kFfqRgbScale), {4}, GL_NO_ERROR},
      {"a source", [] { gl("glTexEnvi", kFfqTextureEnv, kFfqSrc1Alpha, GLint(GL_TEXTURE5)); },
       ffqRead<GLint>("glGetTexEnviv", 1, kFfqTextureEnv, kFfqSrc1Alpha), {double(GL_TEXTURE5)}, GL_NO_ERROR},
      {"another source", [] { gl("glTexEnvi", kFfqTextureEnv, kFfqSrc1Alpha, GLint(kFfqPrevious)); },
       ffqRead<GLint>("glGetTexEnviv", 1, kFfqTextureEnv, kFfqSrc1Alpha), {double(kFfqPrevious)}, GL_NO_ERROR},
      {"an operand", [] { gl("glTexEnvi", kFfqTextureEnv, kFfqOperand2Rgb, GLint(GL_ONE_MINUS_SRC_COLOR)); },
       ffqRead<GLint>("glGetTexEnviv", 1, kFfqTextureEnv, kFfqOperand2Rgb), {double(GL_ONE_MINUS_SRC_COLOR)},
       GL_NO_ERROR},
      {"bias truncated", [] { gl("glTexEnvf", kFfqFilterControl, kFfqLodBias, -1.7f); },
       ffqRead<GLint>("glGetTexEnviv", 1, kFfqFilterControl, kFfqLodBias), {-1}, GL_NO_ERROR},
      {"bias as stored", nullptr, ffqRead<GLfloat>("glGetTexEnvfv", 1, kFfqFilterControl, kFfqLodBias),
       {double(-1.7f)}, GL_NO_ERROR},
      {"coordinate replacement", [] { gl("glTexEnvi", kFfqPointSprite, kFfqCoordReplace, GLint(GL_TRUE)); },
       ffqRead<GLfloat>("glGetTexEnvfv", 1, kFfqPointSprite, kFfqCoordReplace), {1}, GL_NO_ERROR},
      {"filter control with another pname", nullptr,
       ffqRead<GLint>("glGetTexEnviv", 1, kFfqFilterControl, kFfqTextureEnvMode), kFfqUntouched1,
       GL_INVALID_ENUM},
      {"point sprite with another pname", nullptr,
       ffqRead<GLint>("glGetTexEnviv", 1, kFfqPointSprite, kFfqTextureEnvMode), kFfqUntouched1, GL_INVALID_ENUM},
      {"another target", nullptr, ffqRead<GLint>("glGetTexEnviv", 1, GLenum(GL_TEXTURE_2D), kFfqTextureEnvMode),
       kFfqUntouched1, GL_INVALID_ENUM},
  });
}

TEST_F(FfqDriver, MaterialsReadBackByForm) {
  const float indexes[3] = {1, 2, 3};
  const float specular[4] = {0.5f, 0.25f, 1.5f, -1.5f};
  runRows({
      {"colour indexes in their order", [&] { gl("glMaterialfv", GLenum(GL_FRONT), kFfqColorIndexes, indexes); },
       ffqRead<GLint>("glGetMaterialiv", 3, GLenum(GL_FRONT), kFfqColorIndexes), {1, 2, 3}, GL_NO_ERROR},
      {"the back face keeps its own", nullptr,
       ffqRead<GLfloat>("glGetMaterialfv", 3, GLenum(GL_BACK), kFfqColorIndexes), {0, 1, 1}, GL_NO_ERROR},
      {"colour by the normalised rule", [&] { gl("glMaterialfv", GLenum(GL_BACK), kFfqSpecular, specular); },
       ffqRead<GLint>("glGetMaterialiv", 4, GLenum(GL_BACK), kFfqSpecular),
       {1073741824.0, 536870912.0, 2147483647.0, -2147483647.0}, GL_NO_ERROR},
      {"shininess rounded", [] { gl("glMaterialf", GLenum(GL_FRONT), kFfqShininess, 12.5f); },
       ffqRead<GLint>("glGetMaterialiv", 1, GLenum(GL_FRONT), kFfqShininess), {13}, GL_NO_ERROR},
      {"both faces at once", nullptr,
       ffqRead<GLfloat>("glGetMaterialfv", 4, GLenum(GL_FRONT_AND_BACK), kFfqAmbient), kFfqUntouched4,
       GL_INVALID_ENUM},
      {"an unknown pname", nullptr, ffqRead<GLfloat>("glGetMaterialfv", 1, GLenum(GL_FRONT), kFfqPosition),
       kFfqUntouched1, GL_INVALID_ENUM},
  });
}

// The tracked property holds the current colour (GL's initial (1, 1, 1,
// 1) here) when it is read, whatever was stored in it since; an untracked
// one keeps what was stored.
TEST_F(FfqDriver, TrackedMaterialReadsTheCurrentColour) {
  const float dim[4] = {0.25f, 0.5f, 0.75f, 0.5f};
  gl("glColorMaterial", GLenum(GL_FRONT), kFfqAmbientAndDiffuse);
  gl("glEnable", kFfqColorMaterial);
  gl("glMaterialfv", GLenum(GL_FRONT), kFfqDiffuse, dim);
  gl("glMaterialfv", GLenum(GL_FRONT), kFfqSpecular, dim);
  EXPECT_EQ(ffqRead<GLfloat>("glGetMaterialfv", 4, GLenum(GL_FRONT), kFfqDiffuse)(), (FfqValues{1, 1, 1, 1}));
  EXPECT_EQ(ffqRead<GLfloat>("glGetMaterialfv", 4, GLenum(GL_FRONT), kFfqSpecular)(),
            (FfqValues{0.25, 0.5, 0.75, 0.5}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  checkErrorsInsideBeginEnd({
      {"material", [] { ffqRead<GLfloat>("glGetMaterialfv", 4, GLenum(GL_FRONT), kFfqAmbient)(); },
       GL_INVALID_OPERATION},
      {"light", [] { ffqRead<GLfloat>("glGetLightfv", 4, kFfqLight0, kFfqAmbient)(); }, GL_INVALID_OPERATION},
      {"environment", [] { ffqRead<GLint>("glGetTexEnviv", 1, kFfqTextureEnv, kFfqTextureEnvMode)(); },
       GL_INVALID_OPERATION},
      {"generation", [] { ffqRead<GLint>("glGetTexGeniv", 1, kFfqS, kFfqGenMode)(); }, GL_INVALID_OPERATION},
  });
}

TEST_F(FfqDriver, LightsReadBackInEyeCoordinates) {
  // A rotation by 90 degrees about z, column-major, and a translation.
  const float rotation[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  const float direction[4] = {1, 0, 0, 0};
  const float point[4] = {1, 2, 3, 1};
  const float spot[3] = {1, 0, 0};
  runRows({
      {"a direction under a rotation",
       [&] {
         gl("glMatrixMode", kFfqModelview);
         gl("glLoadMatrixf", rotation);
         gl("glLightfv", kFfqLight0, kFfqPosition, direction);
       },
       ffqRead<GLfloat>("glGetLightfv", 4, kFfqLight0, kFfqPosition), ffqTransform(rotation, direction),
       GL_NO_ERROR},
      {"a point under a translation",
       [&] {
         gl("glLoadMatrixf", translation);
         gl("glLightfv", GLenum(kFfqLight0 + 7), kFfqPosition, point);
       },
       ffqRead<GLint>("glGetLightiv", 4, GLenum(kFfqLight0 + 7), kFfqPosition), ffqTransform(translation, point),
       GL_NO_ERROR},
      {"a spot direction under a rotation",
       [&] {
         gl("glLoadMatrixf", rotation);
         gl("glLightfv", GLenum(kFfqLight0 + 1), kFfqSpotDirection, spot);
       },
       ffqRead<GLfloat>("glGetLightfv", 3, GLenum(kFfqLight0 + 1), kFfqSpotDirection), {0, 1, 0}, GL_NO_ERROR},
      {"cutoff rounded", [] { gl("glLightf", kFfqLight0, kFfqSpotCutoff, 45.5f); },
       ffqRead<GLint>("glGetLightiv", 1, kFfqLight0, kFfqSpotCutoff), {46}, GL_NO_ERROR},
      {"exponent", [] { gl("glLightf", kFfqLight0, kFfqSpotExponent, 3.25f); },
       ffqRead<GLfloat>("glGetLightfv", 1, kFfqLight0, kFfqSpotExponent), {3.25}, GL_NO_ERROR},
      {"attenuation", [] { gl("glLightf", kFfqLight0, kFfqLinearAttenuation, 0.5f); },
       ffqRead<GLint>("glGetLightiv", 1, kFfqLight0, kFfqLinearAttenuation), {1}, GL_NO_ERROR},
      {"light 0's default diffuse", nullptr, ffqRead<GLint>("glGetLightiv", 4, kFfqLight0, kFfqDiffuse),
       {2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0}, GL_NO_ERROR},
      {"light 8", nullptr, ffqRead<GLfloat>("glGetLightfv", 4, GLenum(kFfqLight0 + 8), kFfqAmbient), kFfqUntouched4,
       GL_INVALID_ENUM},
      {"an unknown pname", nullptr, ffqRead<GLfloat>("glGetLightfv", 1, kFfqLight0, kFfqShininess), kFfqUntouched1,
       GL_INVALID_ENUM},
  });
}

// The OpenGL ES 1 forms: generation of all three coordinates at once, the
// fixed-point conversions and the targets ES 1 knows.
TEST_F(FfqDriverEs1, FixedFormsAndTheCubeMapGeneration) {
  const float color[4] = {1.0f, 0.5f, 0.0f, -2.0f};
  runRows({
      {"a new context generates reflection maps", nullptr,
       ffqRead<GLint>("glGetTexGenivOES", 1, kFfqGenStr, kFfqGenMode), {double(kFfqReflectionMap)}, GL_NO_ERROR},
      {"the mode unscaled", [] { gl("glTexGeniOES", kFfqGenStr, kFfqGenMode, GLint(kFfqNormalMap)); },
       ffqRead<GLfixed>("glGetTexGenxvOES", 1, kFfqGenStr, kFfqGenMode), {double(kFfqNormalMap)}, GL_NO_ERROR},
      {"a single coordinate", nullptr, ffqRead<GLint>("glGetTexGenivOES", 1, kFfqS, kFfqGenMode), kFfqUntouched1,
       GL_INVALID_ENUM},
      {"a plane", nullptr, ffqRead<GLint>("glGetTexGenivOES", 4, kFfqGenStr, kFfqEyePlane), kFfqUntouched4,
       GL_INVALID_ENUM},
      {"scale shifted", [] { gl("glTexEnvi", kFfqTextureEnv, kFfqRgbScale, GLint(4)); },
       ffqRead<GLfixed>("glGetTexEnvxv", 1, kFfqTextureEnv, kFfqRgbScale), {262144}, GL_NO_ERROR},
      {"colour unclamped", [&] { gl("glTexEnvfv", kFfqTextureEnv, kFfqTextureEnvColor, color); },
       ffqRead<GLfixed>("glGetTexEnvxv", 4, kFfqTextureEnv, kFfqTextureEnvColor), {65536, 32768, 0, -131072},
       GL_NO_ERROR},
      {"bias saturates", [] { gl("glTexEnvf", kFfqFilterControl, kFfqLodBias, 40000.0f); },
       ffqRead<GLfixed>("glGetTexEnvxv", 1, kFfqFilterControl, kFfqLodBias), {2147483647.0}, GL_NO_ERROR},
      {"filter control with another pname", nullptr,
       ffqRead<GLfixed>("glGetTexEnvxv", 1, kFfqFilterControl, kFfqRgbScale), kFfqUntouched1, GL_INVALID_ENUM},
      {"coordinate replacement unscaled", [] { gl("glTexEnvi", kFfqPointSprite, kFfqCoordReplace, GLint(GL_TRUE)); },
       ffqRead<GLfixed>("glGetTexEnvxv", 1, kFfqPointSprite, kFfqCoordReplace), {1}, GL_NO_ERROR},
      {"an environment pname on the point-sprite target", nullptr,
       ffqRead<GLfixed>("glGetTexEnvxv", 1, kFfqPointSprite, kFfqRgbScale), kFfqUntouched1, GL_INVALID_ENUM},
      {"cutoff scaled", [] { gl("glLightf", kFfqLight0, kFfqSpotCutoff, 180.0f); },
       ffqRead<GLfixed>("glGetLightxv", 1, kFfqLight0, kFfqSpotCutoff), {11796480}, GL_NO_ERROR},
      {"material shininess scaled", [] { gl("glMaterialf", GLenum(GL_FRONT), kFfqShininess, 2.5f); },
       ffqRead<GLfixed>("glGetMaterialxv", 1, GLenum(GL_FRONT), kFfqShininess), {163840}, GL_NO_ERROR},
  });
}

constexpr GLenum kFfqMap1Color4 = 0x0D90;
constexpr GLenum kFfqMap1Normal = 0x0D92;
constexpr GLenum kFfqMap1Vertex3 = 0x0D97;
constexpr GLenum kFfqMap1Vertex4 = 0x0D98;
constexpr GLenum kFfqMap2Vertex3 = 0x0DB7;
constexpr GLenum kFfqCoeff = 0x0A00;
constexpr GLenum kFfqOrder = 0x0A01;
constexpr GLenum kFfqDomain = 0x0A02;

// The maps of a new context (order 1, domain (0, 1), GL's initial control
// point of each target) through every form, the bounded forms' byte
// counts, and the errors in their order.
TEST_F(FfqDriver, EvaluatorMapsOfANewContext) {
  runRows({
      {"1D order as float", nullptr, ffqRead<GLfloat>("glGetMapfv", 1, kFfqMap1Vertex3, kFfqOrder), {1}, GL_NO_ERROR},
      {"2D orders", nullptr, ffqRead<GLint>("glGetMapiv", 2, kFfqMap2Vertex3, kFfqOrder), {1, 1}, GL_NO_ERROR},
      {"2D domain", nullptr, ffqRead<GLdouble>("glGetMapdv", 4, kFfqMap2Vertex3, kFfqDomain), {0, 1, 0, 1},
       GL_NO_ERROR},
      {"colour point", nullptr, ffqRead<GLfloat>("glGetMapfv", 4, kFfqMap1Color4, kFfqCoeff), {1, 1, 1, 1},
       GL_NO_ERROR},
      {"normal point", nullptr, ffqRead<GLint>("glGetMapiv", 3, kFfqMap1Normal, kFfqCoeff), {0, 0, 1}, GL_NO_ERROR},
      {"vertex 4 point", nullptr, ffqRead<GLdouble>("glGetMapdv", 4, kFfqMap1Vertex4, kFfqCoeff), {0, 0, 0, 1},
       GL_NO_ERROR},
      {"bounded: the order in 4 bytes", nullptr,
       ffqRead<GLfloat>("glGetnMapfvARB", 1, kFfqMap1Vertex3, kFfqOrder, GLsizei(4)), {1}, GL_NO_ERROR},
      {"bounded: the domain needs 8 bytes", nullptr,
       ffqRead<GLfloat>("glGetnMapfvARB", 2, kFfqMap1Vertex3, kFfqDomain, GLsizei(4)), {99, 99},
       GL_INVALID_OPERATION},
      {"bounded: 31 bytes for four doubles", nullptr,
       ffqRead<GLdouble>("glGetnMapdvARB", 4, kFfqMap2Vertex3, kFfqDomain, GLsizei(31)), kFfqUntouched4,
       GL_INVALID_OPERATION},
      {"bounded: 32 bytes", nullptr, ffqRead<GLdouble>("glGetnMapdvARB", 4, kFfqMap2Vertex3, kFfqDomain, GLsizei(32)),
       {0, 1, 0, 1}, GL_NO_ERROR},
      {"bounded: a negative size wins over the target", nullptr,
       ffqRead<GLint>("glGetnMapivARB", 1, GLenum(GL_TEXTURE_2D), kFfqCoeff, GLsizei(-1)), kFfqUntouched1,
       GL_INVALID_VALUE},
      {"bounded: the target before the size", nullptr,
       ffqRead<GLint>("glGetnMapivARB", 1, GLenum(0x0DA0), kFfqOrder, GLsizei(0)), kFfqUntouched1, GL_INVALID_ENUM},
      {"between the two ranges", nullptr, ffqRead<GLint>("glGetMapiv", 1, GLenum(0x0DA0), kFfqOrder), kFfqUntouched1,
       GL_INVALID_ENUM},
      {"past the 1D range", nullptr, ffqRead<GLint>("glGetMapiv", 1, GLenum(0x0D99), kFfqOrder), kFfqUntouched1,
       GL_INVALID_ENUM},
      {"an unknown query", nullptr, ffqRead<GLint>("glGetMapiv", 1, kFfqMap1Vertex3, GLenum(0x0A03)), kFfqUntouched1,
       GL_INVALID_ENUM},
  });
  gl("glBegin", GLenum(GL_POINTS));
  ffqRead<GLint>("glGetnMapivARB", 1, kFfqMap1Vertex3, kFfqOrder, GLsizei(-1))();
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "a negative size is reported even inside glBegin/glEnd";
  checkErrorsInsideBeginEnd({
      {"map", [] { ffqRead<GLint>("glGetMapiv", 1, kFfqMap1Vertex3, kFfqOrder)(); }, GL_INVALID_OPERATION},
  });
}

constexpr GLenum kFfqMap2Color4 = 0x0DB0;

// Maps given by glMap1 and glMap2 read back as set: the domain and the
// points truncated toward zero through iv, the points packed without the
// stride.
TEST_F(FfqDriver, EvaluatorMapsReadBackAsSet) {
  // Order 2, stride 4: each point's fourth float is padding.
  const GLfloat line[8] = {1.5f, -2.5f, 3.0f, 77.0f, 4.0f, 5.25f, -6.75f, 77.0f};
  const auto setLine = [&] { gl("glMap1f", kFfqMap1Vertex3, 0.5f, 2.75f, GLint(4), GLint(2), line); };
  // A 2 x 1 patch of colours: u order 2 (stride 4), v order 1.
  const GLdouble patch[8] = {0.25, 0.5, 0.75, 1.0, -1.0, 0.0, 2.0, 3.5};
  const auto setPatch = [&] {
    gl("glMap2d", kFfqMap2Color4, -1.5, 3.25, GLint(4), GLint(2), 10.0, -20.75, GLint(8), GLint(1), patch);
  };
  runRows({
      {"domain through iv", setLine, ffqRead<GLint>("glGetMapiv", 2, kFfqMap1Vertex3, kFfqDomain), {0, 2},
       GL_NO_ERROR},
      {"domain through fv", setLine, ffqRead<GLfloat>("glGetMapfv", 2, kFfqMap1Vertex3, kFfqDomain), {0.5, 2.75},
       GL_NO_ERROR},
      {"order", setLine, ffqRead<GLint>("glGetMapiv", 1, kFfqMap1Vertex3, kFfqOrder), {2}, GL_NO_ERROR},
      {"points without the padding", setLine, ffqRead<GLfloat>("glGetMapfv", 6, kFfqMap1Vertex3, kFfqCoeff),
       {1.5, -2.5, 3, 4, 5.25, -6.75}, GL_NO_ERROR},
      {"points through iv, truncated", setLine, ffqRead<GLint>("glGetMapiv", 6, kFfqMap1Vertex3, kFfqCoeff),
       {1, -2, 3, 4, 5, -6}, GL_NO_ERROR},
      {"bounded points: 24 bytes", setLine,
       ffqRead<GLfloat>("glGetnMapfvARB", 6, kFfqMap1Vertex3, kFfqCoeff, GLsizei(24)),
       {1.5, -2.5, 3, 4, 5.25, -6.75}, GL_NO_ERROR},
      {"bounded points: 23 bytes", setLine,
       ffqRead<GLfloat>("glGetnMapfvARB", 6, kFfqMap1Vertex3, kFfqCoeff, GLsizei(23)), {99, 99, 99, 99, 99, 99},
       GL_INVALID_OPERATION},
      {"2D domain", setPatch, ffqRead<GLdouble>("glGetMapdv", 4, kFfqMap2Color4, kFfqDomain),
       {-1.5, 3.25, 10, -20.75}, GL_NO_ERROR},
      {"2D domain through iv", setPatch, ffqRead<GLint>("glGetMapiv", 4, kFfqMap2Color4, kFfqDomain),
       {-1, 3, 10, -20}, GL_NO_ERROR},
      {"2D orders", setPatch, ffqRead<GLint>("glGetMapiv", 2, kFfqMap2Color4, kFfqOrder), {2, 1}, GL_NO_ERROR},
      {"2D points", setPatch, ffqRead<GLdouble>("glGetMapdv", 8, kFfqMap2Color4, kFfqCoeff),
       {0.25, 0.5, 0.75, 1.0, -1.0, 0.0, 2.0, 3.5}, GL_NO_ERROR},
  });
}

constexpr GLenum kFfqColorTableFormat = 0x80D8;
constexpr GLenum kFfqColorTableWidth = 0x80D9;
constexpr GLenum kFfqColorTableRedSize = 0x80DA;
constexpr GLenum kFfqColorTableLuminanceSize = 0x80DE;

// A texture whose colour table was never given answers the initial GL_RGBA
// table of width 1, through the bound texture and the proxy slots alike;
// rectangle textures have no table.
TEST_F(FfqDriver, ColorTableParametersOfANewTexture) {
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(5));
  runRows({
      {"format", nullptr,
       ffqRead<GLint>("glGetColorTableParameterivEXT", 1, GLenum(GL_TEXTURE_2D), kFfqColorTableFormat),
       {double(GL_RGBA)}, GL_NO_ERROR},
      {"width", nullptr,
       ffqRead<GLint>("glGetColorTableParameterivEXT", 1, GLenum(GL_TEXTURE_2D), kFfqColorTableWidth), {1},
       GL_NO_ERROR},
      {"red size", nullptr,
       ffqRead<GLfloat>("glGetColorTableParameterfvEXT", 1, GLenum(GL_TEXTURE_2D), kFfqColorTableRedSize), {8},
       GL_NO_ERROR},
      {"luminance size", nullptr,
       ffqRead<GLint>("glGetColorTableParameterivEXT", 1, GLenum(GL_TEXTURE_3D), kFfqColorTableLuminanceSize), {0},
       GL_NO_ERROR},
      {"the proxy cube map", nullptr,
       ffqRead<GLfloat>("glGetColorTableParameterfvEXT", 1, GLenum(GL_PROXY_TEXTURE_CUBE_MAP), kFfqColorTableWidth),
       {1}, GL_NO_ERROR},
      {"target 16", nullptr, ffqRead<GLint>("glGetColorTableParameterivEXT", 1, GLenum(16), kFfqColorTableWidth),
       kFfqUntouched1, GL_INVALID_ENUM},
      {"a rectangle texture", nullptr,
       ffqRead<GLint>("glGetColorTableParameterivEXT", 1, GLenum(GL_TEXTURE_RECTANGLE), kFfqColorTableWidth),
       kFfqUntouched1, GL_INVALID_ENUM},
      {"an unknown pname", nullptr,
       ffqRead<GLint>("glGetColorTableParameterivEXT", 1, GLenum(GL_TEXTURE_2D), GLenum(0x80E0)), kFfqUntouched1,
       GL_INVALID_ENUM},
  });
  checkErrorsInsideBeginEnd({
      {"colour table", [] {
         ffqRead<GLint>("glGetColorTableParameterivEXT", 1, GLenum(GL_TEXTURE_2D), kFfqColorTableWidth)();
       }, GL_INVALID_OPERATION},
  });
}

} // namespace
} // namespace qa::test
