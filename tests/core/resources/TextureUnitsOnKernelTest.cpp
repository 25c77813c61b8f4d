// The fixed-function state of the texture units, the image units and the
// memory barriers on a GL context over the simulated kernel: the entry
// points are called directly so that the stored encodings, the masks, the
// reference counts and the commands each barrier appends can be read back.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/ImageFormats.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/TextureObject.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qa {
namespace {

// Compatibility-profile values the core header lacks.
constexpr GLenum kTextureEnv = 0x2300;
constexpr GLenum kTextureEnvMode = 0x2200;
constexpr GLenum kTextureEnvColor = 0x2201;
constexpr GLenum kTextureFilterControl = 0x8500;
constexpr GLenum kPointSprite = 0x8861;
constexpr GLenum kCoordReplace = 0x8862;
constexpr GLenum kModulate = 0x2100;
constexpr GLenum kDecal = 0x2101;
constexpr GLenum kCombine = 0x8570;
constexpr GLenum kCombineRgb = 0x8571;
constexpr GLenum kCombineAlpha = 0x8572;
constexpr GLenum kRgbScale = 0x8573;
constexpr GLenum kAlphaScale = 0x0D1C;
constexpr GLenum kInterpolate = 0x8575;
constexpr GLenum kConstant = 0x8576;
constexpr GLenum kDot3Rgba = 0x86AF;
constexpr GLenum kSrc0Rgb = 0x8580;
constexpr GLenum kSrc1Rgb = 0x8581;
constexpr GLenum kSrc0Alpha = 0x8588;
constexpr GLenum kOperand1Rgb = 0x8591;
constexpr GLenum kOperand0Alpha = 0x8598;
constexpr GLenum kS = 0x2000, kR = 0x2002, kQ = 0x2003;
constexpr GLenum kTextureGenMode = 0x2500;
constexpr GLenum kObjectPlane = 0x2501;
constexpr GLenum kEyePlane = 0x2502;
constexpr GLenum kEyeLinear = 0x2400;
constexpr GLenum kObjectLinear = 0x2401;
constexpr GLenum kSphereMap = 0x2402;
constexpr GLenum kNormalMap = 0x8511;
constexpr GLenum kReflectionMap = 0x8512;
constexpr GLenum kModelview = 0x1700;

// The shift is done in 64 bits because context flags go past bit 31. The tests use positions up to
// 57, where shifting a plain int would be undefined.
constexpr uint64_t bit(uint32_t n) { return uint64_t(1) << n; }

// No context exists after SetUp. Each test calls create() with the version and profile it needs,
// and derived fixtures do so in their own SetUp.
class TextureUnitsOnKernel : public test::CurrentContextOnKernel {
protected:
  // A fatal assertion ends just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop before they use a missing context.
  void create(int32_t major = 4, int32_t minor = 4, ContextProfile profile = ProfileCompatibility) {
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(major, minor, profile));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  TextureEnvironmentState& env() { return ctx->textureEnvironment; }
  // Returns a reference into the live context. Tests also write through it to plant a starting
  // mask, and it must not be kept across destroyCurrentContext().
  TexEnvUnitState& unit(uint32_t u) { return ctx->textureEnvironment.texEnv[u]; }

  // Entry points without a unit argument act on the active unit, so this has to come before the
  // glTexEnv, glTexGen, glEnable or glBindTexture call it is meant for.
  void activate(uint32_t u) {
    glActiveTexture(GL_TEXTURE0 + u);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  /// A 2D texture with immutable storage of \p format, bound to the
  /// active unit.
  GLuint storageTexture(GLenum format, GLsizei levels = 1) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The size is fixed at 4 x 4, which allows at most three levels: 4, 2 and 1 texels wide.
    glTexStorage2D(GL_TEXTURE_2D, levels, format, 4, 4);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    return name;
  }

  // Looks the name up in the context's table. A test that still needs the object after
  // glDeleteTextures must fetch the pointer beforehand.
  TextureObject* texture(GLuint name) {
    return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  }

  static bool isPipeControl(const test::DecodedCommand& c) { return std::string(c.name()) == "PIPE_CONTROL"; }
};

// --- glActiveTexture ---

struct UnitLimitCase {
  const char* what;
  int32_t major, minor;
  ContextProfile profile;
  uint32_t limit;
};

// The limit depends on the profile, so every row runs on a context of its own. Both edges are
// tried, the last unit accepted and the first refused.
TEST_F(TextureUnitsOnKernel, ActiveTextureAcceptsUnitsBelowTheCombinedLimit) {
  const UnitLimitCase cases[] = {
      {"compatibility 4.4", 4, 4, ProfileCompatibility, 192},
      {"OpenGL ES 1.1", 1, 1, ProfileGles1, 64},
      {"OpenGL ES 3.1", 3, 1, ProfileGles2, 192},
  };
  for (const UnitLimitCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(create(c.major, c.minor, c.profile));
    glActiveTexture(GL_TEXTURE0 + c.limit - 1);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(ctx->texture.activeTextureUnit, c.limit - 1) << c.what;
    glActiveTexture(GL_TEXTURE0 + c.limit);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << c.what;
    // One below GL_TEXTURE0 becomes 0xFFFFFFFF when the base is subtracted in unsigned arithmetic,
    // so it must fail the same upper bound. The stored unit then shows that neither refused call
    // moved the selection.
    glActiveTexture(GL_TEXTURE0 - 1);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << c.what;
    EXPECT_EQ(ctx->texture.activeTextureUnit, c.limit - 1) << c.what;
    // The next row creates its own context in ctx, so this one has to go first.
    destroyCurrentContext();
  }
}

// Selecting the unit that is already active returns before the Begin/End check, and so raises
// nothing. Choosing a different unit does reach the check and leaves the selection at 5.
TEST_F(TextureUnitsOnKernel, TheActiveUnitAgainInsideBeginEndIsSilent) {
  ASSERT_NO_FATAL_FAILURE(create());
  activate(5);
  ctx->flags |= kContextFlagInsideBeginEnd;
  glActiveTexture(GL_TEXTURE0 + 5);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  glActiveTexture(GL_TEXTURE0 + 6);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(ctx->texture.activeTextureUnit, 5u);
  // The flag was set by hand, without glBegin, so it is cleared by hand before the fixture tears
  // the context down.
  ctx->flags &= ~kContextFlagInsideBeginEnd;
}

TEST_F(TextureUnitsOnKernel, InTextureMatrixModeTheUnitChoosesItsStack) {
  ASSERT_NO_FATAL_FAILURE(create());
  glMatrixMode(GL_TEXTURE);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  activate(9);
  // Unit 9 can be active but has no texture matrix stack, so the current stack is null while the
  // matrix mode is GL_TEXTURE. Choosing unit 3 afterwards restores a real one.
  EXPECT_EQ(ctx->matrixStacks.current, nullptr);
  activate(3);
  EXPECT_EQ(ctx->matrixStacks.current, &ctx->matrixStacks.texture[3]);
  glMatrixMode(kModelview);
  activate(9);
  EXPECT_EQ(ctx->matrixStacks.current, &ctx->matrixStacks.modelview) << "other modes keep their stack";
}

// --- Texture environment ---

TEST_F(TextureUnitsOnKernel, ANewContextHasTheEnvironmentDefaults) {
  ASSERT_NO_FATAL_FAILURE(create());
  const uint32_t fixedUnits = ctx->info.hardwareLimits.fixedFunctionTextureUnits;
  ASSERT_EQ(fixedUnits, 8u);
  for (uint32_t u = 0; u < kTexEnvUnitCount; ++u) {
    const TexEnvUnitState& e = unit(u);
    // The fields hold small codes, not GL enums. Mode 1 is the GL default, modulate. Source 3 is
    // the previous stage and source 1 the constant colour. Operands 2 and 0 are source colour and
    // source alpha.
    EXPECT_EQ(e.envMode, 1) << u;
    EXPECT_EQ(e.sourceRgb[1], 3) << u;
    EXPECT_EQ(e.sourceAlpha[2], 1) << u;
    EXPECT_EQ(e.operandRgb[0], 2) << u;
    EXPECT_EQ(e.operandRgb[2], 0) << u;
    // A source mask has four bits per unit, with slot n of unit u at bit n + 4 * u. By default
    // slot 0 reads the unit's own texture, so unit 2 starts with 1 << 8. From unit 8 on, the shift
    // would reach 32, hence the zero.
    const uint32_t own = u < fixedUnits ? 1u << (4 * u) : 0;
    EXPECT_EQ(e.sourceRgbUnitMask, own) << u;
    EXPECT_EQ(e.sourceAlphaUnitMask, own) << u;
  }
  // Eight units with four coordinates each fill the 32 bits, and eye-linear, code 1, is the
  // initial mode for all of them.
  EXPECT_EQ(env().texGenEyeLinearMask, ~0u);
  EXPECT_EQ(env().texGen[2][1].mode, 1);
  // The initial T plane is (0, 1, 0, 0), while the Q plane is all zero, so Q does not start with 1
  // in its last component.
  EXPECT_EQ(env().texGen[2][1].eyePlane[1], 1.0f);
  EXPECT_EQ(env().texGen[2][3].objectPlane[3], 0.0f);
}

// One glTexEnvi call and its result. For a refused value, the expected number is what the field
// held before the call, so a row can depend on the rows above it.
struct EnvCase {
  const char* what;
  GLenum pname;
  GLint value;
  GLenum error;
  /// The field the call stores, and what it holds afterwards.
  int32_t TexEnvUnitState::*field;
  int32_t expected;
};

TEST_F(TextureUnitsOnKernel, EnvironmentValuesAreStoredAsTheirCodes) {
  ASSERT_NO_FATAL_FAILURE(create());
  activate(2);
  // The rows run in order on unit 2. The refused mode expects the 5 left by the combine row, and
  // alpha scale 0 expects the 1 left by alpha scale 2. Scales are stored as powers of two: 1 is
  // kept as 0, 2 as 1 and 4 as 2.
  const EnvCase cases[] = {
      {"decal", kTextureEnvMode, GLint(kDecal), GL_NO_ERROR, &TexEnvUnitState::envMode, 2},
      {"combine", kTextureEnvMode, GLint(kCombine), GL_NO_ERROR, &TexEnvUnitState::envMode, 5},
      {"a combine function as a mode", kTextureEnvMode, GLint(kInterpolate), GL_INVALID_ENUM,
       &TexEnvUnitState::envMode, 5},
      {"interpolate", kCombineRgb, GLint(kInterpolate), GL_NO_ERROR, &TexEnvUnitState::combineRgb, 4},
      {"dot3 rgba", kCombineRgb, GLint(kDot3Rgba), GL_NO_ERROR, &TexEnvUnitState::combineRgb, 7},
      {"no dot3 for alpha", kCombineAlpha, GLint(kDot3Rgba), GL_INVALID_ENUM, &TexEnvUnitState::combineAlpha, 0},
      {"scale 3", kRgbScale, 3, GL_INVALID_VALUE, &TexEnvUnitState::rgbScale, 0},
      {"scale 4", kRgbScale, 4, GL_NO_ERROR, &TexEnvUnitState::rgbScale, 2},
      {"alpha scale 2", kAlphaScale, 2, GL_NO_ERROR, &TexEnvUnitState::alphaScale, 1},
      {"alpha scale 0", kAlphaScale, 0, GL_INVALID_VALUE, &TexEnvUnitState::alphaScale, 1},
  };
  for (const EnvCase& c : cases) {
    glTexEnvi(kTextureEnv, c.pname, c.value);
    EXPECT_EQ(takeGlError(ctx), c.error) << c.what;
    EXPECT_EQ(unit(2).*c.field, c.expected) << c.what;
  }
  // The operands and sources sit in arrays: one row each.
  glTexEnvi(kTextureEnv, kOperand1Rgb, GL_ONE_MINUS_SRC_COLOR);
  // Operand codes continue the numbering seen in the defaults: source colour is 2 and its
  // complement 3.
  EXPECT_EQ(unit(2).operandRgb[1], 3);
  glTexEnvi(kTextureEnv, kOperand0Alpha, GL_SRC_COLOR);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << "the alpha operands are alpha only";
  EXPECT_EQ(unit(2).operandAlpha[0], 0);
}

TEST_F(TextureUnitsOnKernel, ASourceReplacesItsSlotBitOfEveryUnit) {
  ASSERT_NO_FATAL_FAILURE(create());
  // Starts with every bit set, so that the bits the call clears become visible as well as the one
  // it sets.
  unit(0).sourceRgbUnitMask = ~0u;
  // The enum goes through the float form on purpose. GL_TEXTURE2 is 33986, which a float holds
  // exactly, so the lookup still finds it.
  const GLfloat texture2 = GLfloat(GL_TEXTURE2);
  glTexEnvfv(kTextureEnv, kSrc1Rgb, &texture2);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(unit(0).sourceRgb[1], 6);
  // Slot 1 owns bits 1, 5, 9 and so on up to 29. The call clears those eight and then sets 1 + 4 *
  // 2 = 9 for unit 2, so the mask becomes 0xDDDDDFDD and the other slots keep their bits.
  uint32_t expected = ~0u;
  for (uint32_t u = 0; u < 8; ++u)
    expected &= ~(1u << (1 + 4 * u));
  expected |= 1u << 9;
  EXPECT_EQ(unit(0).sourceRgbUnitMask, expected);
  // GL_TEXTURE names the record's own unit, a fixed source no unit.
  activate(3);
  // On unit 3, slot 0 is bit 0 + 4 * 3 = 12. Switching the slot to the constant colour must take
  // the bit away again, or the unit pass would go on counting unit 3 as read.
  glTexEnvi(kTextureEnv, kSrc0Alpha, GL_TEXTURE);
  EXPECT_EQ(unit(3).sourceAlphaUnitMask, 1u << 12);
  glTexEnvi(kTextureEnv, kSrc0Alpha, GLint(kConstant));
  EXPECT_EQ(unit(3).sourceAlpha[0], 1);
  EXPECT_EQ(unit(3).sourceAlphaUnitMask, 0u);
  glTexEnvi(kTextureEnv, kSrc0Alpha, GL_TEXTURE8);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << "sources name units 0-7";
}

// Bit n + 4 x unit of a 32-bit mask does not exist for units 8-31: the
// code is stored and no unit's bit moves.
TEST_F(TextureUnitsOnKernel, TextureAsASourceOnUnitsPastSevenSetsNoBit) {
  ASSERT_NO_FATAL_FAILURE(create());
  // Units 8, 15 and 31 are the first past the mask, one in the middle and the last with an
  // environment. At unit 8 the bit position would already be 32.
  for (uint32_t u : {8u, 15u, 31u}) {
    activate(u);
    // Slot 0 of unit 0 and slot 1 of unit 0: the first is replaced.
    unit(u).sourceRgbUnitMask = 0x3u;
    glTexEnvi(kTextureEnv, kSrc0Rgb, GL_TEXTURE);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << u;
    EXPECT_EQ(unit(u).sourceRgb[0], 0) << u;
    EXPECT_EQ(unit(u).sourceRgbUnitMask, 0x2u) << u << ": slot 0's bits go and none comes";
  }
  // The mask belongs to the record of the unit being changed, so unit 0 still has its default bit.
  EXPECT_EQ(unit(0).sourceRgbUnitMask, 1u);
}

TEST_F(TextureUnitsOnKernel, FloatsWithoutAnIntegerValueMatchNothing) {
  ASSERT_NO_FATAL_FAILURE(create());
  // Converting a NaN or an out-of-range float to an integer is undefined in C++, so such values
  // have to be caught before the conversion. An enum parameter then reports a bad enum and a scale
  // a bad value.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    GLenum pname;
    float value;
    GLenum error;
  } cases[] = {
      {"NaN mode", kTextureEnvMode, nan, GL_INVALID_ENUM},
      {"1e20 mode", kTextureEnvMode, 1e20f, GL_INVALID_ENUM},
      {"-1e20 source", kSrc0Rgb, -1e20f, GL_INVALID_ENUM},
      {"NaN scale", kRgbScale, nan, GL_INVALID_VALUE},
      {"1e20 scale", kAlphaScale, 1e20f, GL_INVALID_VALUE},
      {"4.9 scale truncates to 4", kRgbScale, 4.9f, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    glTexEnvf(kTextureEnv, c.pname, c.value);
    EXPECT_EQ(takeGlError(ctx), c.error) << c.what;
  }
  // Refused calls left the defaults in place. The scale of 2 comes from the last row, where 4.9
  // was cut to 4 and stored as its power of two.
  EXPECT_EQ(unit(0).envMode, 1);
  EXPECT_EQ(unit(0).sourceRgb[0], 0);
  EXPECT_EQ(unit(0).rgbScale, 2);
  EXPECT_EQ(unit(0).alphaScale, 0);
  glTexGenf(kS, kTextureGenMode, nan);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  // This double does not fit a float either, so the double form has to cope with a value that is
  // lost when narrowed.
  const GLdouble huge = 1e300;
  glTexGendv(kS, kTextureGenMode, &huge);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(env().texGen[0][0].mode, 1);
}

TEST_F(TextureUnitsOnKernel, EachFormConvertsTheColourItsWay) {
  ASSERT_NO_FATAL_FAILURE(create());
  const GLfloat asFloat[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  glTexEnvf(kTextureEnv, kTextureEnvColor, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << "no colour through a scalar form";
  glTexEnvi(kTextureEnv, kTextureEnvColor, 1);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  // Float colours are stored as given, without clamping to the range 0 to 1: the fourth component
  // stays 4.0.
  glTexEnvfv(kTextureEnv, kTextureEnvColor, asFloat);
  EXPECT_EQ(unit(0).envColor[3], 4.0f);
  activate(1);
  // Cleared so that the bit tested below can only have come from the integer call.
  ctx->builtInSources.textureStateByte = 0;
  // Integer colours are signed normalized: the largest int maps to 1.0. The smallest int lies one
  // step beyond -2147483647, and both have to give exactly -1.0.
  const GLint asInteger[4] = {2147483647, 0, -2147483647, std::numeric_limits<GLint>::min()};
  glTexEnviv(kTextureEnv, kTextureEnvColor, asInteger);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const float expected[4] = {1.0f, 0.0f, -1.0f, -1.0f};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(unit(1).envColor[i], expected[i]) << i;
    // The colour is kept twice, in the unit's record and in the sources of the built-in values.
    // Both copies must change together.
    EXPECT_EQ(ctx->builtInSources.textureEnvColors[1][i], expected[i]) << i;
  }
  EXPECT_EQ(ctx->builtInSources.textureStateByte & 0x40, 0x40);
  EXPECT_EQ(ctx->flags & bit(27), bit(27));
  activate(2);
  // Fixed point divides by 65536, so 32768 gives 0.5 and -16384 gives -0.25.
  const GLfixed asFixed[4] = {65536, 32768, -16384, 0};
  glTexEnvxv(kTextureEnv, kTextureEnvColor, asFixed);
  EXPECT_EQ(unit(2).envColor[1], 0.5f);
  EXPECT_EQ(unit(2).envColor[2], -0.25f);
  glTexEnvx(kTextureEnv, kRgbScale, 4 << 16);
  EXPECT_EQ(unit(2).rgbScale, 2) << "a fixed scale is its integer part";
  // 3 << 15 is 98304, and 98304 / 65536 = 1.5. A bias keeps its fraction, unlike the scale above.
  glTexEnvx(kTextureFilterControl, GL_TEXTURE_LOD_BIAS, 3 << 15);
  EXPECT_EQ(unit(2).lodBias, 1.5f);
  // An integer bias is taken as a plain number. The normalization used for integer colours would
  // turn -2 into almost zero.
  glTexEnvi(kTextureFilterControl, GL_TEXTURE_LOD_BIAS, -2);
  EXPECT_EQ(unit(2).lodBias, -2.0f);
}

TEST_F(TextureUnitsOnKernel, UnitLimitsOfTheEnvironment) {
  ASSERT_NO_FATAL_FAILURE(create());
  // Three limits apply side by side: coordinate replacement ends at unit 7, the environment at
  // unit 31, and glActiveTexture accepts units far beyond both.
  activate(8);
  glTexEnvi(kPointSprite, kCoordReplace, GL_TRUE);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "coordinate replacement on units 0-7";
  activate(7);
  glTexEnvi(kPointSprite, kCoordReplace, GL_TRUE);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(unit(7).coordReplace, 1);
  activate(31);
  glTexEnvi(kTextureEnv, kTextureEnvMode, GLint(GL_REPLACE));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(unit(31).envMode, 0);
  // Selecting unit 32 succeeds, so the error appears only when the environment is changed.
  activate(32);
  glTexEnvi(kTextureEnv, kTextureEnvMode, GLint(GL_REPLACE));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  glMultiTexEnviEXT(GL_TEXTURE0 + 32, kTextureEnv, kTextureEnvMode, GLint(GL_REPLACE));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  // Unit 32 is still active here, yet the call works: the EXT form is judged by the unit it names,
  // not by the active one.
  glMultiTexEnviEXT(GL_TEXTURE0 + 30, kTextureEnv, kTextureEnvMode, GLint(kDecal));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(unit(30).envMode, 2);
}

TEST_F(TextureUnitsOnKernel, EachChangeRaisesItsDirtyBits) {
  ASSERT_NO_FATAL_FAILURE(create());
  activate(3);
  // The two flags raised by each of the environment changes below. Bit 40 is the one that makes a
  // draw's derived state run the unit pass.
  const uint64_t textureState = bit(40) | bit(50);
  // The flags are zeroed before each call, which lets the checks compare the whole word and so
  // notice an extra bit as well as a missing one.
  ctx->flags = 0;
  draw::derivedState(ctx).textureUnitChangeMask = 0;
  // Turning replacement off raises bit 30 and marks the unit in the change mask. Turning it on
  // again, below, does not raise bit 30.
  glTexEnvi(kPointSprite, kCoordReplace, 0);
  EXPECT_EQ(ctx->flags, bit(28) | bit(30) | textureState) << "replacement turned off";
  EXPECT_EQ(draw::derivedState(ctx).textureUnitChangeMask, 1u << 24);
  ctx->flags = 0;
  glTexEnvi(kPointSprite, kCoordReplace, 1);
  EXPECT_EQ(ctx->flags, bit(28) | textureState);
  ctx->flags = 0;
  glTexEnvi(kTextureEnv, kTextureEnvMode, GLint(kModulate));
  EXPECT_EQ(ctx->flags, textureState);
  ctx->flags = 0;
  glTexEnvi(kTextureEnv, kRgbScale, 3);
  EXPECT_EQ(ctx->flags, 0u) << "a refused value raises nothing";
  ctx->flags = 0;
  glTexGeni(kS, kTextureGenMode, GLint(kObjectLinear));
  EXPECT_EQ(ctx->flags & (bit(20) | bit(30)), bit(20) | bit(30));
  // An object plane is a value, not a mode: it raises bit 25 alone and none of the texture state
  // flags. The built-in copy is indexed by unit 3, coordinate R = 2 and the third component.
  ctx->flags = 0;
  const GLfloat plane[4] = {0, 0, 1, 0};
  glTexGenfv(kR, kObjectPlane, plane);
  EXPECT_EQ(ctx->flags, bit(25));
  EXPECT_EQ(ctx->builtInSources.objectPlanes[3][2][2], 1.0f);
  EXPECT_NE(ctx->builtInSources.dirtyWord & 0x40000u, 0u);
}

// The checks at the end matter as much as the errors: the refused calls must leave mode and bias
// at their defaults, while the point-sprite call is stored.
TEST_F(TextureUnitsOnKernel, CoreContextsKeepOnlyPointSprites) {
  ASSERT_NO_FATAL_FAILURE(create(4, 4, ProfileCore));
  glTexEnvi(kTextureEnv, kTextureEnvMode, GLint(GL_REPLACE));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  glTexEnvf(kTextureFilterControl, GL_TEXTURE_LOD_BIAS, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  glTexEnvi(kPointSprite, kCoordReplace, GL_TRUE);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(unit(0).coordReplace, 1);
  EXPECT_EQ(unit(0).envMode, 1);
  EXPECT_EQ(unit(0).lodBias, 0.0f);
}

// --- Coordinate generation ---

TEST_F(TextureUnitsOnKernel, GenerationModesAndTheirMasks) {
  ASSERT_NO_FATAL_FAILURE(create());
  struct Case {
    const char* what;
    GLenum coord;
    GLenum mode;
    GLenum error;
  } refused[] = {
      {"sphere on Q", kQ, kSphereMap, GL_INVALID_ENUM},
      {"normal map on Q", kQ, kNormalMap, GL_INVALID_ENUM},
      {"reflection map on Q", kQ, kReflectionMap, GL_INVALID_ENUM},
      {"sphere on R", kR, kSphereMap, GL_INVALID_ENUM},
      {"not a mode", kS, GL_REPLACE, GL_INVALID_ENUM},
      {"not a coordinate", kQ + 1, kEyeLinear, GL_INVALID_ENUM},
  };
  for (const Case& c : refused) {
    glTexGeni(c.coord, kTextureGenMode, GLint(c.mode));
    EXPECT_EQ(takeGlError(ctx), c.error) << c.what;
  }
  EXPECT_EQ(env().texGenEyeLinearMask, ~0u) << "refused modes change nothing";
  activate(2);
  // The generation masks place coordinate c of unit u at bit c + 4 * u, so on unit 2 S is bit 8
  // and R is bit 10.
  const uint32_t s = 1u << 8, r = 1u << 10;
  glTexGeni(kS, kTextureGenMode, GLint(kSphereMap));
  glTexGeni(kR, kTextureGenMode, GLint(kReflectionMap));
  EXPECT_EQ(env().texGen[2][0].mode, 3);
  // Changing a mode moves the coordinate's bit from its old mask to the new one. Both bits must
  // therefore have left the eye-linear mask, where they started.
  EXPECT_EQ(env().texGenSphereMask, s);
  EXPECT_EQ(env().texGenReflectionMapMask, r);
  EXPECT_EQ(env().texGenEyeLinearMask, ~(s | r));
  glTexGeni(kS, kTextureGenMode, GLint(kObjectLinear));
  EXPECT_EQ(env().texGen[2][0].mode, 2);
  // The sum is zero only if the sphere mask is empty and S has not returned to the eye-linear
  // mask. Object-linear is recognisable by its mode code alone.
  EXPECT_EQ(env().texGenSphereMask | (env().texGenEyeLinearMask & s), 0u) << "object-linear is in no mask";
  // R goes straight from one map mode to another, and its bit must not remain in the reflection
  // mask.
  glTexGeni(kR, kTextureGenMode, GLint(kNormalMap));
  EXPECT_EQ(env().texGenReflectionMapMask, 0u);
  EXPECT_EQ(env().texGenNormalMapMask, r);
  activate(8);
  glTexGeni(kS, kTextureGenMode, GLint(kEyeLinear));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  glMultiTexGeniEXT(GL_TEXTURE0 + 8, kS, kTextureGenMode, GLint(kEyeLinear));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  // The active unit is 8, which was just refused, but the EXT form names unit 7, the last one with
  // coordinate generation.
  glMultiTexGeniEXT(GL_TEXTURE0 + 7, kS, kTextureGenMode, GLint(kSphereMap));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(env().texGen[7][0].mode, 3);
  // This call is wrong twice: unit 8 has no generation, and a plane cannot come through a scalar
  // form. The reported error shows which check runs first. On unit 0, below, the second one
  // surfaces.
  glTexGenf(kS, kEyePlane, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "the unit check comes first";
  activate(0);
  glTexGenf(kS, kEyePlane, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << "planes only through the vector forms";
}

TEST_F(TextureUnitsOnKernel, EyePlanesAreStoredInEyeSpace) {
  ASSERT_NO_FATAL_FAILURE(create());
  glMatrixMode(kModelview);
  // The matrix is column-major, so the 5 at index 12 is a translation along x.
  const GLfloat translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
  glLoadMatrixf(translation);
  activate(1);
  // Reset so that the mask shows this one plane: S of unit 1 is bit 0 + 4 * 1 = 4.
  ctx->textureEnvironment.texGenEyePlaneDirtyMask = 0;
  const GLfloat plane[4] = {1, 0, 0, 0};
  glTexGenfv(kS, kEyePlane, plane);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // A plane is multiplied by the inverse of the modelview matrix current at the call. That inverse
  // translates x by -5, so (1, 0, 0, 0) becomes (1, 0, 0, -5). Changing the matrix later does not
  // alter the stored plane.
  const float expected[4] = {1, 0, 0, -5};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(env().texGen[1][0].eyePlane[i], expected[i]) << i;
    EXPECT_EQ(ctx->builtInSources.eyePlanes[1][0][i], expected[i]) << i;
  }
  EXPECT_EQ(env().texGenEyePlaneDirtyMask, 1u << 4);
  EXPECT_NE(ctx->builtInSources.dirtyWord & 0x20000u, 0u);
  // Integer planes are converted as plain numbers, so 2 becomes 2.0. With a zero x component, the
  // translation adds nothing to the last one.
  const GLint integerPlane[4] = {0, 2, 0, 1};
  glTexGeniv(kQ, kEyePlane, integerPlane);
  EXPECT_EQ(env().texGen[1][3].eyePlane[1], 2.0f);
  EXPECT_EQ(env().texGen[1][3].eyePlane[3], 1.0f) << "y carries no translation";
}

TEST_F(TextureUnitsOnKernel, OpenGlEs1GeneratesSTAndRTogether) {
  ASSERT_NO_FATAL_FAILURE(create(1, 1, ProfileGles1));
  constexpr GLenum kStr = 0x8D60;
  // ES 1 starts in mode 5, where a desktop context starts in mode 1.
  EXPECT_EQ(env().texGen[0][0].mode, 5) << "reflection map from the start";
  // A single coordinate is refused here, and so is a mode other than the normal and reflection
  // maps. One call on the joint coordinate then sets three records.
  glTexGeni(kS, kTextureGenMode, GLint(kNormalMap));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  glTexGeni(kStr, kTextureGenMode, GLint(kEyeLinear));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  glTexGeni(kStr, kTextureGenMode, GLint(kNormalMap));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  for (uint32_t coord = 0; coord < 3; ++coord)
    EXPECT_EQ(env().texGen[0][coord].mode, 4) << coord;
  // Bits 0, 1 and 2 are S, T and R of unit 0. The Q bit stays clear.
  EXPECT_EQ(env().texGenNormalMapMask, 0x7u);
}

// --- The fixed-function unit pass ---

class UnitPassOnKernel : public TextureUnitsOnKernel {
protected:
  // Leaves units 0 and 1 with a usable 2D texture and the 2D target enabled, and the later units
  // disabled. Tests take 0b11 as their starting point. Unit 1 is active at the end.
  void SetUp() override {
    TextureUnitsOnKernel::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_NO_FATAL_FAILURE(create());
    for (uint32_t u : {0u, 1u}) {
      activate(u);
      storageTexture(GL_RGBA8);
      // The enable belongs to the active unit, so it must follow activate(u) inside the loop.
      glEnable(GL_TEXTURE_2D);
      ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    }
  }
};

TEST_F(UnitPassOnKernel, EnabledUnitsWithTexturesSampleThem) {
  EXPECT_TRUE(validateFixedFunctionTextureUnits(ctx));
  EXPECT_EQ(env().fixedFunctionEnabledUnits, 0b11u);
  EXPECT_EQ(env().fixedFunctionSampledUnits, 0b11u);
  // The pass records the texture that a unit samples. Here that is the one bound to the unit's 2D
  // target, which has index 1.
  EXPECT_EQ(ctx->texture.textureUnits[1].samplingTexture, ctx->texture.textureUnits[1].boundTexture[1]);
}

TEST_F(UnitPassOnKernel, ACombineUnitReadingADisabledUnitDropsOut) {
  activate(1);
  glTexEnvi(kTextureEnv, kTextureEnvMode, GLint(kCombine));
  // The combine function is still the default, modulate, which reads slots 0 and 1. Slot 1 now
  // names unit 3, which is not enabled, so unit 1 cannot be evaluated.
  glTexEnvi(kTextureEnv, kSrc1Rgb, GL_TEXTURE3);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  validateFixedFunctionTextureUnits(ctx);
  EXPECT_EQ(env().fixedFunctionEnabledUnits, 0b01u);
  EXPECT_EQ(env().fixedFunctionSampledUnits, 0b11u) << "its own texture was counted before unit 3";
  // With GL_REPLACE only SRC0 is read: unit 3 is no longer counted.
  glTexEnvi(kTextureEnv, kCombineRgb, GLint(GL_REPLACE));
  // The mask of unit 1 still holds the bit for unit 3 in slot 1. The pass must therefore limit the
  // mask to the slots that the function reads, or unit 1 would stay out.
  validateFixedFunctionTextureUnits(ctx);
  EXPECT_EQ(env().fixedFunctionEnabledUnits, 0b11u);
}

TEST_F(UnitPassOnKernel, ACombineUnitWithoutTextureSourcesReadsNoTexture) {
  activate(1);
  glTexEnvi(kTextureEnv, kTextureEnvMode, GLint(kCombine));
  // Slot 0 was the only slot naming a texture. The other slots keep their defaults, the previous
  // stage and the constant colour, so both masks become empty.
  glTexEnvi(kTextureEnv, kSrc0Rgb, GLint(kConstant));
  glTexEnvi(kTextureEnv, kSrc0Alpha, GLint(kConstant));
  ASSERT_EQ(unit(1).sourceRgbUnitMask | unit(1).sourceAlphaUnitMask, 0u);
  validateFixedFunctionTextureUnits(ctx);
  // The unit still takes part, since its combine result feeds the next stage, but its bound
  // texture is not sampled.
  EXPECT_EQ(env().fixedFunctionEnabledUnits, 0b11u);
  EXPECT_EQ(env().fixedFunctionSampledUnits, 0b01u);
}

TEST_F(UnitPassOnKernel, AnImmutableTextureIsUsedWithoutACompletenessCheck) {
  activate(2);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glEnable(GL_TEXTURE_2D);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  validateFixedFunctionTextureUnits(ctx);
  EXPECT_EQ(env().fixedFunctionEnabledUnits, 0b011u) << "a texture without images is incomplete";
  // The same texture declared immutable is taken as it is.
  texture(name)->immutable = 1;
  validateFixedFunctionTextureUnits(ctx);
  // The texture still has no images. The pass goes by the immutable field alone and skips the
  // completeness test that failed above.
  EXPECT_EQ(env().fixedFunctionEnabledUnits, 0b111u);
  EXPECT_EQ(ctx->texture.textureUnits[2].samplingTexture, texture(name));
}

// No enable selects the buffer target, but a unit that samples it goes
// through the same binding check: usable while a buffer is attached.
TEST_F(UnitPassOnKernel, ABufferTextureIsUsableWhileABufferIsAttached) {
  activate(2);
  GLuint name = 0, buffer = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_BUFFER, name);
  glGenBuffers(1, &buffer);
  // Binding the buffer and giving it 64 bytes does not attach it to the texture. That takes
  // glTexBuffer, which is why the first pass still leaves unit 2 out.
  glBindBuffer(GL_TEXTURE_BUFFER, buffer);
  glBufferData(GL_TEXTURE_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // Written directly into the raster state, because the buffer target has no glEnable that would
  // select it.
  ctx->raster.unitEffectiveTarget[2] = int8_t(TextureTargetBuffer);
  validateFixedFunctionTextureUnits(ctx);
  EXPECT_EQ(env().fixedFunctionEnabledUnits, 0b011u) << "nothing attached";
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, buffer);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  validateFixedFunctionTextureUnits(ctx);
  EXPECT_EQ(env().fixedFunctionEnabledUnits, 0b111u);
}

// The draw-time derived state runs the pass when texture state changed.
TEST_F(UnitPassOnKernel, TheDerivedStateOfADrawRunsThePass) {
  // Cleared by hand, so that a value of 0b11 afterwards proves that the pass ran. Bit 40 alone
  // asks for it.
  env().fixedFunctionEnabledUnits = 0;
  ctx->flags |= bit(40);
  draw::validateDerivedState(ctx);
  EXPECT_EQ(env().fixedFunctionEnabledUnits, 0b11u);
}

TEST_F(UnitPassOnKernel, WithoutEnabledTargetsNoUnitSamples) {
  for (uint32_t u : {0u, 1u}) {
    activate(u);
    glDisable(GL_TEXTURE_2D);
  }
  // Plants an old pointer on a unit far beyond the fixed-function ones. The pass must reset it as
  // well, not just the units it evaluates.
  ctx->texture.textureUnits[100].samplingTexture = ctx->texture.textureUnits[100].boundTexture[1];
  validateFixedFunctionTextureUnits(ctx);
  EXPECT_EQ(env().fixedFunctionEnabledUnits, 0u);
  EXPECT_EQ(ctx->texture.textureUnits[100].samplingTexture, nullptr) << "every unit is cleared";
}

// --- Image units ---

class ImageUnitsOnKernel : public TextureUnitsOnKernel {
protected:
  void SetUp() override {
    TextureUnitsOnKernel::SetUp();
    if (!HasFatalFailure()) {
      ASSERT_NO_FATAL_FAILURE(create());
    }
  }
};

TEST_F(ImageUnitsOnKernel, BindChecks) {
  const GLuint name = storageTexture(GL_RGBA8);
  struct Case {
    const char* what;
    GLuint unit;
    GLuint texture;
    GLint level;
    GLenum access;
    GLenum format;
    GLenum error;
  } cases[] = {
      {"unit 8", 8, name, 0, GL_READ_WRITE, GL_RGBA8, GL_INVALID_VALUE},
      {"access below GL_READ_ONLY", 0, name, 0, GL_READ_ONLY - 1, GL_RGBA8, GL_INVALID_VALUE},
      {"level -1", 0, name, -1, GL_READ_WRITE, GL_RGBA8, GL_INVALID_VALUE},
      {"level 15", 0, name, 15, GL_READ_WRITE, GL_RGBA8, GL_INVALID_VALUE},
      {"GL_RGBA4 from an application", 0, name, 0, GL_READ_WRITE, GL_RGBA4, GL_INVALID_VALUE},
      {"no such texture", 0, name + 1, 0, GL_READ_WRITE, GL_RGBA8, GL_INVALID_VALUE},
      {"level 14", 1, name, 14, GL_READ_ONLY, GL_RGB10_A2UI, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    glBindImageTexture(c.unit, c.texture, c.level, GL_FALSE, 0, c.access, c.format);
    EXPECT_EQ(takeGlError(ctx), c.error) << c.what;
  }
  EXPECT_EQ(ctx->imageUnits[0].texture, nullptr) << "refused binds change nothing";
  EXPECT_EQ(ctx->imageUnits[1].imageFormatCode, 35);
  // Besides the stored pointer, this count shows that none of the refused binds kept a reference.
  EXPECT_EQ(texture(name)->refCount.load(), 3) << "the table, the texture unit and image unit 1";
  // Marks the context as running one of the driver's own operations. GL_RGBA4 has a format code,
  // 15, but the lookup hands it out just for such operations.
  ctx->internalOperationActive = 1;
  glBindImageTexture(2, name, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA4);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->imageUnits[2].imageFormatCode, 15);
  ctx->internalOperationActive = 0;
}

TEST_F(ImageUnitsOnKernel, UnitsCountTheTexturesTheyHold) {
  const GLuint name = storageTexture(GL_R32F, 3);
  TextureObject* held = texture(name);
  // Taken before the first bind, so the expectations below count the references of the image units
  // alone.
  const int32_t references = held->refCount.load();
  ctx->flags = 0;
  glBindImageTexture(2, name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32F);
  EXPECT_EQ(ctx->flags, bit(46) | bit(47) | bit(56) | bit(57));
  glBindImageTexture(3, name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R32F);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // The mask has one bit for each image unit, here 2 and 3. The texture's bind count and the
  // context's count of bound units have to move with it.
  EXPECT_EQ(held->imageUnitMask, 0b1100);
  EXPECT_EQ(held->imageUnitBindCount, 2);
  EXPECT_EQ(ctx->boundImageUnitCount, 2);
  EXPECT_EQ(held->refCount.load(), references + 2);
  // Level, access and format are replaced while the texture stays. Taking a second reference here
  // would leak one with each repeated bind.
  glBindImageTexture(2, name, 2, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
  EXPECT_EQ(held->refCount.load(), references + 2) << "the same name again keeps its one reference";
  EXPECT_EQ(ctx->imageUnits[2].level, 2);
  EXPECT_EQ(ctx->imageUnits[2].imageFormatCode, 40);
  // Name 0 unbinds the unit: its bit, its place in the context's count and its reference go
  // together.
  glBindImageTexture(3, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R8);
  EXPECT_EQ(held->imageUnitMask, 0b0100);
  EXPECT_EQ(ctx->boundImageUnitCount, 1);
  // Deleting also releases the image units of the current context. The held pointer is not read
  // after this, because the object may be gone.
  glDeleteTextures(1, &name);
  EXPECT_EQ(ctx->imageUnits[2].texture, nullptr);
  EXPECT_EQ(ctx->imageUnits[2].textureName, 0u);
  EXPECT_EQ(ctx->boundImageUnitCount, 0);
}

TEST_F(ImageUnitsOnKernel, DeletingLeavesAnotherContextsUnitHoldingTheTexture) {
  GlContext* other = nullptr;
  // The second context shares the texture names, so both bind the same object.
  ASSERT_NO_FATAL_FAILURE(createSharingContext(4, 4, ProfileCompatibility, other));
  const GLuint name = storageTexture(GL_RGBA8);
  TextureObject* held = texture(name);
  glBindImageTexture(0, name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA8);
  setCurrentGlContext(other);
  glBindImageTexture(4, name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA8);
  EXPECT_EQ(takeGlError(other), GLenum(GL_NO_ERROR));
  setCurrentGlContext(ctx);
  // The mask is kept in the shared object: bit 0 comes from this context's unit and bit 4 from the
  // other's. It does not tell which context holds a unit.
  EXPECT_EQ(held->imageUnitMask, 0b10001);
  glDeleteTextures(1, &name);
  // The delete detaches the texture from the units of the context it is called on and clears just
  // their bits. The other context keeps its pointer, and the reference behind it must keep the
  // object alive.
  EXPECT_EQ(ctx->imageUnits[0].texture, nullptr);
  EXPECT_EQ(other->imageUnits[4].texture, held);
  EXPECT_EQ(held->imageUnitMask, 0b10000);
  EXPECT_EQ(held->refCount.load(), 1) << "the other context's unit keeps it alive";
  // Outstanding batches are completed before the other context is destroyed. The first context is
  // then made current again, as the fixture's teardown works on it.
  kernel().completeAllBatches();
  destroyGlContext(other);
  setCurrentGlContext(ctx);
}

TEST_F(ImageUnitsOnKernel, OpenGlEs31BindsOnlyImmutableTextures) {
  // SetUp has already made a compatibility context, which has to go before the ES one is created.
  destroyCurrentContext();
  ASSERT_NO_FATAL_FAILURE(create(3, 1, ProfileGles2));
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glBindImageTexture(0, name, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  // The two references are the name table and the texture unit. The bind evidently takes its
  // reference before it tests for immutable storage, so the failing path has to return it.
  EXPECT_EQ(texture(name)->refCount.load(), 2) << "the refused bind gave its reference back";
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  // Level 13 is the last one allowed, and it is accepted although the texture has a single level.
  glBindImageTexture(0, name, 13, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  glBindImageTexture(0, name, 14, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE)) << "OpenGL ES has 14 levels";
}

// glBindImageTextureEXT has no sign checks: a negative layer reaches the
// unit, and a layer past the level's layers can be bound by either entry.
TEST_F(ImageUnitsOnKernel, ALayerOutsideTheLevelBuildsTheEmptyState) {
  const GLuint name = storageTexture(GL_RGBA8);
  struct Case {
    const char* what;
    GLboolean layered;
    GLint layer;
    bool usable;
  } cases[] = {
      {"layer 0", GL_FALSE, 0, true},
      {"layer -1", GL_FALSE, -1, false},
      {"layer 1 of a one-layer level", GL_FALSE, 1, false},
      {"every layer", GL_TRUE, 7, true},
  };
  for (const Case& c : cases) {
    glBindImageTextureEXT(0, name, 0, c.layered, c.layer, GL_READ_WRITE, GL_RGBA8);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << c.what;
    // The bind succeeds in each row, and the layer is judged here, when the surface state is
    // built. A layer outside the level gives a state with no texture and valid at 0. A layered
    // bind ignores the number, so 7 does no harm.
    const ImageUnitBinding& state = ctx->imageUnits[0].prepareSurfaceState(false, ctx);
    EXPECT_EQ(state.texture != nullptr, c.usable) << c.what;
    if (!c.usable) {
      EXPECT_EQ(state.valid, 0u) << c.what;
    }
  }
  glBindImageTextureEXT(0, name, -1, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE)) << "the bind still checks the level";
}

TEST_F(ImageUnitsOnKernel, SurfaceStatesAreRebuiltOnlyAfterAChange) {
  const GLuint name = storageTexture(GL_RGBA8);
  ImageUnit& unit = ctx->imageUnits[5];
  // As the texture's own surface state would be once built.
  texture(name)->surfaceStateValid = 1;
  glBindImageTexture(5, name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA8);
  // Each build takes a new serial. Equal serials therefore mean that the stored state was reused,
  // and different ones that it was built again.
  const uint32_t first = unit.prepareSurfaceState(false, ctx).serial;
  EXPECT_EQ(unit.dirty, 0);
  EXPECT_EQ(uint32_t(unit.prepareSurfaceState(false, ctx).serial), first) << "nothing changed";
  // A higher change count alone must trigger a rebuild, without a new bind. Clearing the texture's
  // valid flag, below, must do so too.
  ++texture(name)->changeCount;
  const uint32_t second = unit.prepareSurfaceState(false, ctx).serial;
  EXPECT_NE(second, first);
  texture(name)->surfaceStateValid = 0;
  EXPECT_NE(uint32_t(unit.prepareSurfaceState(false, ctx).serial), second);
  texture(name)->surfaceStateValid = 1;
  // A program declaring another format gets the empty state.
  unit.setDeclaredFormat(6);
  // The texture is GL_RGBA8, whose code is 10, so a declared format of 6 does not match. Binding
  // again after the declaration makes the next prepare build the state afresh.
  glBindImageTexture(5, name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA8);
  EXPECT_EQ(unit.prepareSurfaceState(false, ctx).texture, nullptr);
  unit.setDeclaredFormat(10);
  glBindImageTexture(5, name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA8);
  EXPECT_NE(unit.prepareSurfaceState(false, ctx).texture, nullptr);
  // A texel size other than the texture's is a mismatch too; the same
  // size in another format is not.
  unit.setDeclaredFormat(0);
  // With no declared format, the texel sizes decide. GL_RGBA16F has 8 bytes against the 4 of
  // GL_RGBA8 and gets the empty state, while GL_RG16F also has 4 and is accepted.
  glBindImageTexture(5, name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA16F);
  EXPECT_EQ(unit.prepareSurfaceState(false, ctx).texture, nullptr);
  glBindImageTexture(5, name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_RG16F);
  EXPECT_NE(unit.prepareSurfaceState(false, ctx).texture, nullptr);
}

// The texture's own surface state rebuilt by sampling between two image
// draws (a parameter change dropped it, a sampling draw built it again)
// leaves its change count and valid flag as they were; the storage stamp
// still tells the unit its copy is stale. The unit's own first build, which
// builds the texture's state too, needs no second one.
TEST_F(ImageUnitsOnKernel, ATextureStateRebuiltBySamplingRebuildsTheUnit) {
  const GLuint name = storageTexture(GL_RGBA8);
  ImageUnit& unit = ctx->imageUnits[4];
  glBindImageTexture(4, name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA8);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const uint32_t first = unit.prepareSurfaceState(false, ctx).serial;
  // Here the flag is not set by hand as in the previous test. The unit's own build has to set it,
  // or the next prepare would rebuild for nothing.
  ASSERT_EQ(texture(name)->surfaceStateValid, 1u) << "the unit's build made the texture's state current";
  EXPECT_EQ(uint32_t(unit.prepareSurfaceState(false, ctx).serial), first) << "nothing changed since";
  const uint32_t changes = texture(name)->changeCount;
  // Stands for a parameter change that drops the state, followed by a sampling draw that builds it
  // again.
  texture(name)->surfaceStateValid = 0;
  ASSERT_TRUE(ensureSampledSurfaceState(ctx, *texture(name)));
  // Flag and change count are back to what the unit saw at its last build. The rebuild expected
  // next can thus be explained by neither of them.
  ASSERT_EQ(texture(name)->surfaceStateValid, 1u);
  ASSERT_EQ(texture(name)->changeCount, changes);
  const uint32_t second = unit.prepareSurfaceState(false, ctx).serial;
  EXPECT_NE(second, first) << "the texture's state was rebuilt";
  // The unit has taken over the new stamp, so it settles after one rebuild instead of repeating it
  // at each draw.
  EXPECT_EQ(uint32_t(unit.prepareSurfaceState(false, ctx).serial), second);
}

TEST_F(ImageUnitsOnKernel, BindImageTexturesStaysInsideTheUnits) {
  const GLuint name = storageTexture(GL_RGBA8);
  const GLuint names[3] = {name, 0, name};
  // 6 + 3 = 9 is past the 8 units. The call must be refused as a whole, without first filling
  // units 6 and 7.
  glBindImageTextures(6, 3, names);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  // A first that wraps a 32-bit sum below 8.
  glBindImageTextures(0xFFFFFFFFu, 2, names);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  for (uint32_t u = 0; u < kImageUnitRecords; ++u)
    EXPECT_EQ(ctx->imageUnits[u].texture, nullptr) << u;
  // 5 + 3 is exactly 8, the largest range allowed. The zero in the middle leaves unit 6 empty
  // while its neighbours are bound.
  glBindImageTextures(5, 3, names);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->imageUnits[5].texture, texture(name));
  // The call has no parameters for access, layering or format, so each unit gets read-write access
  // to all layers in the texture's own internal format.
  EXPECT_EQ(ctx->imageUnits[5].access, GLenum(GL_READ_WRITE));
  EXPECT_EQ(ctx->imageUnits[5].layered, 1);
  EXPECT_EQ(ctx->imageUnits[7].format, GLenum(GL_RGBA8));
  // A null array unbinds the whole range and puts the format back to GL_R8, the initial value of
  // an image unit.
  glBindImageTextures(5, 3, nullptr);
  EXPECT_EQ(ctx->boundImageUnitCount, 0);
  EXPECT_EQ(ctx->imageUnits[6].format, GLenum(GL_R8));
}

// Needs no context, because the table is constant data. The rows are samples from each of the five
// format classes, with the texel size in bytes.
TEST(ImageFormatTable, RowsDescribeTheirCodes) {
  struct Row {
    uint32_t code;
    GLenum internalFormat;
    uint32_t bytes;
    uint32_t formatClass;
  } rows[] = {
      {1, GL_RGBA32F, 16, 1},     {5, GL_R11F_G11F_B10F, 4, 1}, {7, GL_R16F, 2, 1},
      {9, GL_RGB10_A2, 4, 2},     {15, GL_RGBA4, 2, 2},         {17, GL_RGB565, 2, 2},
      {18, GL_RGBA16_SNORM, 8, 3}, {23, GL_R8_SNORM, 1, 3},     {24, GL_RGBA32I, 16, 4},
      {32, GL_R8I, 1, 4},         {35, GL_RGB10_A2UI, 4, 5},    {42, GL_R8UI, 1, 5},
  };
  for (const Row& r : rows) {
    const ImageFormatInfo* info = imageFormatInfo(r.code);
    ASSERT_NE(info, nullptr) << r.code;
    EXPECT_EQ(info->internalFormat, r.internalFormat) << r.code;
    EXPECT_EQ(info->bytesPerTexel, r.bytes) << r.code;
    EXPECT_EQ(info->formatClass, r.formatClass) << r.code;
  }
  // Codes run from 1 to 42. Zero is kept free, since getImageFormatCode returns it for a format it
  // does not accept.
  EXPECT_EQ(imageFormatInfo(0), nullptr);
  EXPECT_EQ(imageFormatInfo(43), nullptr);
  // Every row's format looks up its own code; the three internal-pass rows
  // only with the pass's flag.
  for (uint32_t code = 1; code <= 42; ++code) {
    // Codes 15 to 17 exist for the driver's own passes. An application's lookup must get 0 for
    // them, which is what makes a bind with GL_RGBA4 fail.
    const bool internalOnly = code >= 15 && code <= 17;
    EXPECT_EQ(getImageFormatCode(true, imageFormatInfo(code)->internalFormat), code);
    EXPECT_EQ(getImageFormatCode(false, imageFormatInfo(code)->internalFormat), internalOnly ? 0 : code);
  }
}

// Surface states are told apart by serial, so two threads must not draw the same number. Four
// threads take 2000 each, and the set holds 8000 entries only if there is no duplicate.
TEST(ImageSurfaceStateSerial, EveryThreadGetsItsOwnNumbers) {
  constexpr uint32_t kThreads = 4, kEach = 2000;
  std::vector<std::vector<uint32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&taken, t] {
      // Each thread appends to its own inner vector, and the outer one was sized beforehand, so
      // the test adds no race of its own.
      for (uint32_t i = 0; i < kEach; ++i)
        taken[t].push_back(nextImageSurfaceStateSerial());
    });
  // Joined before the lists are read, because the threads may still be appending until then.
  for (std::thread& thread : threads)
    thread.join();
  std::set<uint32_t> all;
  for (const std::vector<uint32_t>& serials : taken)
    all.insert(serials.begin(), serials.end());
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

// --- Barriers ---

struct BarrierCase {
  const char* what;
  GLbitfield barriers;
  /// Pipe controls expected: the flush, then the invalidation's bits
  /// (vertex fetch 0x10, constant 0x8, texture 0x400), or none.
  bool flush;
  uint32_t invalidated;
};

TEST_F(ImageUnitsOnKernel, BarrierBitsChooseTheFlushAndTheInvalidations) {
  // A barrier has two parts: a flush for bits that concern shader writes, and invalidations of the
  // caches that may hold old data. The client-mapped bit drops all three caches, 0x400 | 0x10 |
  // 0x8 = 0x418. An unknown bit still flushes.
  const BarrierCase cases[] = {
      {"pixel buffer", GL_PIXEL_BUFFER_BARRIER_BIT, false, 0},
      {"none", 0, false, 0},
      {"shader storage", GL_SHADER_STORAGE_BARRIER_BIT, true, 0},
      {"texture fetch", GL_TEXTURE_FETCH_BARRIER_BIT, true, 0x400},
      {"vertex attributes", GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, true, 0x10},
      {"uniforms", GL_UNIFORM_BARRIER_BIT, true, 0x8},
      {"client-mapped buffers", GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT, true, 0x418},
      {"unknown bits", 0x40000000, true, 0},
  };
  for (const BarrierCase& c : cases) {
    const std::vector<test::DecodedCommand> commands = commandsAppendedBy([&] { glMemoryBarrier(c.barriers); });
    uint32_t flushes = 0, invalidated = 0;
    for (const test::DecodedCommand& command : commands) {
      if (!isPipeControl(command))
        continue;
      const uint32_t dword1 = command.dword(1);
      // Both mask bits must be in the same command for it to count as a flush.
      if ((dword1 & 0x00100020u) == 0x00100020u)
        ++flushes;
      // The bits are gathered over all pipe controls, so the test does not depend on how the
      // invalidations are divided among commands.
      invalidated |= dword1 & 0x418u;
    }
    EXPECT_EQ(flushes != 0, c.flush) << c.what;
    EXPECT_EQ(invalidated, c.invalidated) << c.what;
    if (!c.flush) {
      // Where no flush is due, nothing at all may be appended, not even a command of another kind.
      EXPECT_TRUE(commands.empty()) << c.what;
    }
  }
}

TEST_F(ImageUnitsOnKernel, ByRegionBarriersAndTheTextureBarrier) {
  glMemoryBarrierByRegion(GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  // Runs the call and returns the vertex, constant and texture invalidation bits found in the pipe
  // controls it appended, or 0 if there were none.
  const auto invalidatedBy = [&](const std::function<void()>& call) {
    uint32_t invalidated = 0;
    for (const test::DecodedCommand& command : commandsAppendedBy(call))
      if (isPipeControl(command))
        invalidated |= command.dword(1) & 0x418u;
    return invalidated;
  };
  // GL_ALL_BARRIER_BITS is accepted although it contains the vertex attribute bit refused above.
  // It stands for the bits that the by-region form knows, so texture and constant caches are
  // dropped, 0x400 | 0x8, but not vertex fetch.
  EXPECT_EQ(invalidatedBy([] { glMemoryBarrierByRegion(GL_ALL_BARRIER_BITS); }), 0x408u);
  // The framebuffer bit adds no invalidation of its own, which leaves the 0x8 of the uniforms.
  EXPECT_EQ(invalidatedBy([] { glMemoryBarrierByRegion(GL_UNIFORM_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT); }),
            0x8u);
  EXPECT_EQ(invalidatedBy([] { glTextureBarrier(); }), 0x400u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ctx->flags |= kContextFlagInsideBeginEnd;
  // Between glBegin and glEnd the call must fail before it appends an invalidation, so both the
  // empty result and the error are checked.
  EXPECT_EQ(invalidatedBy([] { glTextureBarrier(); }), 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  ctx->flags &= ~kContextFlagInsideBeginEnd;
}

} // namespace
} // namespace qa
