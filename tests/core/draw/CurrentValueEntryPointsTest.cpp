// The colour, secondary colour, fog coordinate, edge flag, colour index,
// normal, texture-coordinate and material entry points on a whole context:
// the value each argument form stores, the refusals of the packed forms,
// the unit rule of the multi-texture forms, the fill of the vertices an
// attribute skipped, the replay forms on a context that is not current,
// and the material streams inside and outside glBegin/glEnd.
#include "../context/CurrentContextFixture.h"

#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/ImmediateVertexWrite.h"
#include "core/draw/MaterialStore.h"
#include "core/resources/VertexArrayObject.h"

#include <GL/glcorearb.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace qa {
namespace {

// Calls the fixed-function attribute and material entry points on a live compatibility context and
// reads the results straight out of its immediate-vertex store. An attribute call has two effects
// there: it replaces the current value and writes the element for the next vertex into that
// attribute's stream, so the tests check both. The first group of tests covers conversion, refusal
// and the filling of skipped vertices; the material fixture derives from the attribute fixture and
// adds the lighting state's copy of each material. Expected values are compared bit for bit
// wherever rounding or the sign of zero matters. The checks rely on order: the error is taken
// right after each call, and streams are read before the vertices in them are drawn or dropped.
constexpr uint32_t kCvColour = 18;
constexpr uint32_t kCvSecondary = 19;
constexpr uint32_t kCvFog = 20;
constexpr uint32_t kCvNormal = 17;
// Texture unit n lives at this index plus n, so the eight units take 21 to 28. The indexes address
// both currentValues and streams, and must match the layout the store uses.
constexpr uint32_t kCvTexCoord0 = 21;
// In both 2_10_10_10 types the first component is in the lowest ten bits and the fourth in the top
// two. The words built in the cases below, such as 0x1FFu | 0x200u << 10 | 0x2u << 30, depend on
// that order.
constexpr GLenum kCvSigned2101010 = 0x8D9F;
constexpr GLenum kCvUnsigned2101010 = 0x8368;
constexpr GLenum kCvUnsigned10F11F11F = 0x8C3B;

/// One call and the four components it leaves in an attribute's current
/// value.
struct CvCase {
  const char* what;
  std::function<void()> call;
  uint32_t attribute;
  // Holds all four components even for shorter forms, so each case also states what the missing
  // ones become. The comparison is bitwise: a case that yields negative zero has to say -0.0f,
  // because 0 would fail.
  float expected[4];
};

class CurrentValueEntryPointsTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    // The context becomes current here, which is why the plain gl calls in the tests reach it. A
    // failed ASSERT in SetUp keeps the test body from running with a null ctx.
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }

  ImmediateVertexStore& store() { return immediateStore(ctx); }

  // Compares floats as integers, so 0.0f and -0.0f differ and a result one unit in the last place
  // off fails. An ordinary float comparison would let the sign of zero through.
  static std::vector<uint32_t> bits(const float* v, uint32_t n) {
    std::vector<uint32_t> out(n);
    std::memcpy(out.data(), v, n * sizeof(float));
    return out;
  }
  std::vector<uint32_t> currentBits(uint32_t attribute) { return bits(store().currentValues[attribute], 4); }
  /// The first float of element slot of attribute's stream.
  float firstOf(uint32_t attribute, uint32_t slot) {
    // The stride is in bytes and differs between streams, so the slot has to be scaled by it
    // rather than by a fixed element size. The memcpy reads the float without assuming that the
    // byte pointer is aligned or typed.
    const VertexStream& s = store().streams[attribute];
    float f;
    std::memcpy(&f, s.data + size_t(s.stride) * slot, sizeof f);
    return f;
  }

  /// Runs every case on the initial current values; the element for the
  /// next vertex (slot 0) holds what the current value holds.
  void runCases(const std::vector<CvCase>& cases) {
    for (const CvCase& c : cases) {
      // Resets the values before each case; otherwise a component that a short form fails to write
      // could still hold the right number from the case before.
      initCurrentAttributeValues(ctx);
      c.call();
      EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << c.what;
      EXPECT_EQ(currentBits(c.attribute), bits(c.expected, 4)) << c.what;
      const VertexStream& s = store().streams[c.attribute];
      // Four floats is the widest element this buffer can take, so a stream with a stride above 16
      // bytes would overrun it. Narrower streams are compared over their own width: fog, with a
      // stride of 4, is checked on its first float alone.
      std::vector<float> element(4);
      std::memcpy(element.data(), s.data, s.stride);
      EXPECT_EQ(bits(element.data(), s.stride / 4), bits(c.expected, s.stride / 4)) << c.what << " element";
    }
  }

  GlContext* ctx = nullptr;
};

TEST_F(CurrentValueEntryPointsTest, ColourFormsConvertByTheirTypesRule) {
  // Unsigned c / (2^b - 1), signed max(c / (2^(b-1) - 1), -1), 32-bit
  // unsigned over 4294965000, all in double precision.
  const float third = 1.0f / 3.0f;
  // Signed packed fields follow a different rule from the plain signed types: (2c + 1) / (2^b -
  // 1), which has no exact zero. A ten-bit 0 gives 1/1023 and a two-bit 0 gives 1/3, while 511
  // gives 1023/1023 = 1 and -512 gives -1023/1023 = -1. With glColor4b, by contrast, 0 stays 0 and
  // -128 is clamped from -128/127 to -1.
  const float tenBit = 1.0f / 1023.0f;
  // The largest unsigned int shows the divisor: 4294967295 / 4294965000 is about 1.00000053, and
  // the nearest float is 1.0000004768. Float and double forms are stored without clamping. The
  // half 0x0001 is the smallest subnormal, 2^-24, and 0x8000 is negative zero.
  runCases({
      {"ub", [] { glColor3ub(255, 0, 128); }, kCvColour, {1.0f, 0.0f, float(128.0 / 255.0), 1.0f}},
      {"ubv", [] { const GLubyte v[4] = {51, 0, 255, 0}; glColor4ubv(v); }, kCvColour, {0.2f, 0, 1, 0}},
      {"b", [] { glColor4b(-128, -127, 0, 127); }, kCvColour, {-1, -1, 0, 1}},
      {"b half", [] { glColor3b(64, -64, 1); }, kCvColour, {float(64.0 / 127), float(-64.0 / 127), float(1.0 / 127), 1}},
      {"ui max", [] { glColor3ui(4294967295u, 0, 0); }, kCvColour, {1.0000004768371582f, 0, 0, 1}},
      {"ui full scale", [] { glColor3ui(4294965000u, 0, 0); }, kCvColour, {1, 0, 0, 1}},
      {"us", [] { glColor3us(65535, 0, 32768); }, kCvColour, {1, 0, float(32768.0 / 65535.0), 1}},
      {"s", [] { const GLshort v[4] = {-32768, 32767, 0, 16384}; glColor4sv(v); }, kCvColour,
       {-1, 1, 0, float(16384.0 / 32767.0)}},
      {"i", [] { glColor4i(INT_MIN, INT_MAX, 0, 1 << 30); }, kCvColour, {-1, 1, 0, float(1073741824.0 / 2147483647.0)}},
      {"f unclamped", [] { glColor4f(2.0f, -1.0f, 0.5f, 7.0f); }, kCvColour, {2, -1, 0.5f, 7}},
      {"d", [] { glColor3d(0.1, -3.0, 1e-3); }, kCvColour, {0.1f, -3.0f, 1e-3f, 1}},
      {"packed signed zero", [] { glColorP4ui(kCvSigned2101010, 0); }, kCvColour, {tenBit, tenBit, tenBit, third}},
      {"packed signed extremes", [] { glColorP4ui(kCvSigned2101010, 0x1FFu | 0x200u << 10 | 0x2u << 30); },
       kCvColour, {1, -1, tenBit, -1}},
      {"packed unsigned", [] { const GLuint w = 1023u | 0xC0000000u; glColorP4uiv(kCvUnsigned2101010, &w); },
       kCvColour, {1, 0, 0, 1}},
      {"packed 3 keeps alpha 1", [] { glColorP3ui(kCvUnsigned2101010, 0x40000000u); }, kCvColour, {0, 0, 0, 1}},
      {"fixed", [] { glColor4x(65536, 32768, 0, 65536); }, kCvColour, {1, 0.5f, 0, 1}},
      {"half", [] { const GLhalfNV h[4] = {0x3C00, 0x0001, 0x8000, 0xC000}; glColor4hv(h); }, kCvColour,
       {1, std::ldexp(1.0f, -24), -0.0f, -2}},
      {"secondary keeps w", [] { glSecondaryColor3f(0.1f, 0.2f, 0.3f); }, kCvSecondary, {0.1f, 0.2f, 0.3f, 1}},
      {"secondary ub", [] { glSecondaryColor3ub(255, 0, 51); }, kCvSecondary, {1, 0, 0.2f, 1}},
      {"secondary ui", [] { glSecondaryColor3ui(4294967295u, 0, 0); }, kCvSecondary, {1.0000004768371582f, 0, 0, 1}},
      {"secondary packed ignores alpha", [] { glSecondaryColorP3ui(kCvUnsigned2101010, 0xFFFFFFFFu); }, kCvSecondary,
       {1, 1, 1, 1}},
      {"fog d", [] { glFogCoordd(1.5); }, kCvFog, {1.5f, 0, 0, 1}},
      {"fog half", [] { const GLhalfNV h = 0x3800; glFogCoordhv(&h); }, kCvFog, {0.5f, 0, 0, 1}},
  });
}

// Texture coordinates keep integer arguments as plain numbers, whereas normals scale them to the
// range -1 to 1, so the same -128 ends as -128 in one and as -1 in the other. Neither is
// normalised to unit length: the normal (3, 4, 0) is stored as given.
TEST_F(CurrentValueEntryPointsTest, NormalAndTextureCoordinateFormsConvertByTheirTypesRule) {
  const float tenBit = 1.0f / 1023.0f;
  const float inf = std::numeric_limits<float>::infinity();
  // Packed texture coordinates are sign-extended but not scaled. The top bits 11 read as -1 in the
  // signed type and as 3 in the unsigned one; in the two-component form 0x3FF becomes -1, the next
  // field 5, and the 7 in the third field is ignored.
  runCases({
      {"texcoord 2f on unit 0", [] { glTexCoord2f(0.5f, 0.25f); }, kCvTexCoord0, {0.5f, 0.25f, 0, 1}},
      {"texcoord ints unscaled", [] { glTexCoord2i(3, -7); }, kCvTexCoord0, {3, -7, 0, 1}},
      {"texcoord 3sv", [] { const GLshort v[3] = {-32768, 2, 9}; glTexCoord3sv(v); }, kCvTexCoord0, {-32768, 2, 9, 1}},
      {"texcoord 4d", [] { glTexCoord4d(0.1, 2, 3, 4); }, kCvTexCoord0, {0.1f, 2, 3, 4}},
      {"texcoord bytes", [] { glTexCoord3bOES(-128, 127, 1); }, kCvTexCoord0, {-128, 127, 1, 1}},
      {"multi 1s on unit 3", [] { glMultiTexCoord1s(GL_TEXTURE3, 7); }, kCvTexCoord0 + 3, {7, 0, 0, 1}},
      {"multi 4x", [] { glMultiTexCoord4x(GL_TEXTURE1, 0x10000, 0x8000, 0, -0x10000); }, kCvTexCoord0 + 1,
       {1, 0.5f, 0, -1}},
      {"multi half", [] { const GLhalfNV h[2] = {0x3C00, 0xBC00}; glMultiTexCoord2hv(GL_TEXTURE7, h); },
       kCvTexCoord0 + 7, {1, -1, 0, 1}},
      {"multi bytes", [] { glMultiTexCoord1bOES(GL_TEXTURE2, -5); }, kCvTexCoord0 + 2, {-5, 0, 0, 1}},
      {"packed q signed", [] { glTexCoordP4ui(kCvSigned2101010, 0xC0000000u); }, kCvTexCoord0, {0, 0, 0, -1}},
      {"packed q unsigned", [] { glTexCoordP4ui(kCvUnsigned2101010, 0xC0000000u); }, kCvTexCoord0, {0, 0, 0, 3}},
      {"packed 2 fields", [] { glTexCoordP2ui(kCvSigned2101010, 0x3FFu | 5u << 10 | 7u << 20); }, kCvTexCoord0,
       {-1, 5, 0, 1}},
      {"multi packed", [] { const GLuint w = 1023u; glMultiTexCoordP1uiv(GL_TEXTURE5, kCvUnsigned2101010, &w); },
       kCvTexCoord0 + 5, {1023, 0, 0, 1}},
      {"normal bytes", [] { glNormal3b(-128, 0, 127); }, kCvNormal, {-1, 0, 1, 1}},
      {"normal shorts", [] { glNormal3s(-32768, 32767, 0); }, kCvNormal, {-1, 1, 0, 1}},
      {"normal ints", [] { const GLint v[3] = {INT_MIN, 0, 1 << 30}; glNormal3iv(v); }, kCvNormal,
       {-1, 0, float(1073741824.0 / 2147483647.0), 1}},
      {"normal unnormalised", [] { glNormal3f(3, 4, 0); }, kCvNormal, {3, 4, 0, 1}},
      {"normal fixed", [] { glNormal3x(0x10000, -0x8000, 1); }, kCvNormal, {1, -0.5f, std::ldexp(1.0f, -16), 1}},
      {"normal half", [] { const GLhalfNV h[3] = {0x3C00, 0x7C00, 0x0001}; glNormal3hv(h); }, kCvNormal,
       {1, inf, std::ldexp(1.0f, -24), 1}},
      {"normal packed signed zero", [] { glNormalP3ui(kCvSigned2101010, 0); }, kCvNormal, {tenBit, tenBit, tenBit, 1}},
      {"normal packed unsigned", [] { glNormalP3ui(kCvUnsigned2101010, 0x3FFFFFFFu); }, kCvNormal, {1, 1, 1, 1}},
  });
}

TEST_F(CurrentValueEntryPointsTest, AHalfWithExponentThirtyOneAndAMantissaIsANan) {
  // Exponent 31 with a zero mantissa (0x7C00) is infinity, as the half normal above shows; any
  // mantissa bit makes it a NaN. The check uses isnan because the payload bits are not part of the
  // expectation, and the 1.0 beside it shows that the other components convert as usual.
  const GLhalfNV h[3] = {0x7C01, 0x3C00, 0x3C00};
  glColor3hv(h);
  EXPECT_TRUE(std::isnan(store().currentValues[kCvColour][0]));
  EXPECT_EQ(store().currentValues[kCvColour][1], 1.0f);
}

TEST_F(CurrentValueEntryPointsTest, PackedFormsRefuseOtherTypesAndKeepTheValue) {
  struct Case {
    const char* what;
    std::function<void()> call;
    uint32_t attribute;
  };
  // The last case breaks two rules at once. A bad unit alone raises no error, as the next test
  // shows, so GL_INVALID_ENUM here proves that the type is checked before the unit.
  const Case cases[] = {
      {"colour", [] { glColorP4ui(GL_UNSIGNED_BYTE, 0); }, kCvColour},
      {"colour 3v", [] { const GLuint w = 0; glColorP3uiv(GL_FLOAT, &w); }, kCvColour},
      {"secondary", [] { glSecondaryColorP3ui(kCvUnsigned10F11F11F, 0); }, kCvSecondary},
      {"normal", [] { glNormalP3ui(kCvUnsigned10F11F11F, 0); }, kCvNormal},
      {"texcoord", [] { glTexCoordP4ui(GL_FLOAT, 0); }, kCvTexCoord0},
      {"multi, the type before the unit", [] { glMultiTexCoordP2ui(GL_TEXTURE0 + 9, GL_FLOAT, 0); }, kCvTexCoord0},
  };
  for (const Case& c : cases) {
    initCurrentAttributeValues(ctx);
    const float before[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    // Plants values that are neither the defaults nor anything a packed zero converts to, so a
    // refused call that still wrote or reset the attribute would be noticed.
    std::memcpy(store().currentValues[c.attribute], before, sizeof before);
    c.call();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << c.what;
    EXPECT_EQ(currentBits(c.attribute), bits(before, 4)) << c.what;
  }
}

TEST_F(CurrentValueEntryPointsTest, ATargetOutsideTheEightUnitsChangesNothingSilently) {
  // The targets lie on both sides of the valid range: GL_TEXTURE0 - 1 and 0 below it, GL_TEXTURE0
  // + 8 just past the last unit. The packed call has a valid type, so the unit is its sole reason
  // to do nothing.
  const std::function<void()> calls[] = {
      [] { glMultiTexCoord2f(GL_TEXTURE0 + 8, 1, 1); },
      [] { glMultiTexCoord2f(0, 1, 1); },
      [] { glMultiTexCoord4x(GL_TEXTURE0 - 1, 1, 1, 1, 1); },
      [] { glMultiTexCoordP2ui(GL_TEXTURE0 + 9, kCvSigned2101010, 0x3FF); },
      [] { const GLdouble d[4] = {1, 1, 1, 1}; glMultiTexCoord4dv(GL_TEXTURE0 + 32, d); },
  };
  const float initial[4] = {0, 0, 0, 1};
  for (const auto& call : calls) {
    // Values are not reset between calls, and all eight units are checked each time, so a target
    // wrapped or masked onto some other unit would show up as well.
    call();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    for (uint32_t unit = 0; unit < 8; ++unit)
      EXPECT_EQ(currentBits(kCvTexCoord0 + unit), bits(initial, 4)) << unit;
  }
}

TEST_F(CurrentValueEntryPointsTest, EdgeFlagByteAndColourIndexAreStoredUnchanged) {
  glEdgeFlag(2);
  EXPECT_EQ(store().currentEdgeFlag, 2u) << "the byte is not forced to GL_TRUE";
  EXPECT_EQ(store().streams[kEdgeFlagAttribute].data[0], 2u);
  struct Case {
    std::function<void()> call;
    float index;
  };
  // The inputs test the conversion to float: 200 must not be read as a signed byte, -3 must keep
  // its sign, 70000 does not fit in 16 bits, and 1.5 must keep its fraction. Colour indexes are
  // not scaled.
  const Case cases[] = {
      {[] { glIndexub(200); }, 200.0f}, {[] { glIndexd(1.5); }, 1.5f},
      {[] { glIndexs(-3); }, -3.0f},    {[] { const GLint i = 70000; glIndexiv(&i); }, 70000.0f},
      {[] { glIndexf(0.25f); }, 0.25f},
  };
  EXPECT_EQ(store().currentColorIndex, 1.0f) << "the initial index";
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(store().currentColorIndex, c.index);
  }
}

TEST_F(CurrentValueEntryPointsTest, AnAttributeSetBeforeSkippedVerticesFillsThemWithItsValue) {
  glBegin(GL_POINTS);
  glFogCoordf(5.0f);
  glNormal3f(1, 0, 0);
  glVertex2f(0, 0);
  glVertex2f(1, 0);
  // This call is for vertex 2, after vertices 0 and 1 went by without an edge flag. The skipped
  // slot has to take the value in force before the call, so the fill must come before the new
  // value is stored; the other way round vertex 1 would read 0.
  glEdgeFlag(GL_FALSE);
  glVertex2f(2, 0);
  glFogCoordf(7.0f);
  glNormal3f(0, 1, 0);
  glVertex2f(3, 0);
  // This call belongs to a vertex 4 that is never sent. It brings the edge-flag stream up to date
  // through slot 3 with the current 0, so that edge[3] can be read before glEnd.
  glEdgeFlag(GL_FALSE);
  // The edge flag skipped vertex 1: it keeps the initial GL_TRUE.
  const float fog[4] = {5, 5, 5, 7};
  const float normalX[4] = {1, 1, 1, 0};
  const uint8_t edge[4] = {1, 1, 0, 0};
  EXPECT_EQ(store().streams[kCvFog].stride, 4u) << "one float per vertex";
  for (uint32_t v = 0; v < 4; ++v) {
    EXPECT_EQ(firstOf(kCvFog, v), fog[v]) << v;
    EXPECT_EQ(firstOf(kCvNormal, v), normalX[v]) << v;
    EXPECT_EQ(store().streams[kEdgeFlagAttribute].data[v], edge[v]) << v;
  }
  glEnd();
  flushPendingPrimitives(ctx);
}

TEST_F(CurrentValueEntryPointsTest, ReplayFormsChangeTheContextTheyAreGivenOnly) {
  // The false argument leaves ctx current, so the replay calls below have to work on the context
  // passed to them and not on the current one. The checks at the end look for changes that went to
  // the wrong one.
  GlContext* other = make({4, 4, ProfileCompatibility}, false);
  ASSERT_NE(other, nullptr);
  // The four numbers differ from each other and from the defaults, so a form that reads one
  // component too many is caught: the three-component colour must end with alpha 1, not 3.
  const GLfloat v[4] = {0.5f, 0.25f, 2.0f, 3.0f};
  const GLboolean flag = 0;
  replayColor3f(other, v);
  replaySecondaryColor3f(other, v);
  replayFogCoordf(other, v);
  replayEdgeFlag(other, &flag);
  replayIndexf(other, v);
  replayNormal3f(other, v);
  replayTexCoord2f(other, v);
  replayMultiTexCoord3f(other, GL_TEXTURE6, v);
  // Unit 8 is out of range, and the replay form ignores it just as the direct form does: the error
  // check on the other context at the end expects none.
  replayMultiTexCoord4f(other, GL_TEXTURE0 + 8, v);
  const ImmediateVertexStore& s = immediateStore(other);
  const auto values = [&](uint32_t attribute) { return bits(s.currentValues[attribute], 4); };
  const float colour[4] = {0.5f, 0.25f, 2, 1}, secondary[4] = {0.5f, 0.25f, 2, 1}, fog[4] = {0.5f, 0, 0, 1},
              normal[4] = {0.5f, 0.25f, 2, 1}, coord2[4] = {0.5f, 0.25f, 0, 1}, coord3[4] = {0.5f, 0.25f, 2, 1};
  EXPECT_EQ(values(kCvColour), bits(colour, 4));
  EXPECT_EQ(values(kCvSecondary), bits(secondary, 4));
  EXPECT_EQ(values(kCvFog), bits(fog, 4));
  EXPECT_EQ(values(kCvNormal), bits(normal, 4));
  EXPECT_EQ(values(kCvTexCoord0), bits(coord2, 4));
  EXPECT_EQ(values(kCvTexCoord0 + 6), bits(coord3, 4));
  EXPECT_EQ(s.currentEdgeFlag, 0u);
  EXPECT_EQ(s.currentColorIndex, 0.5f);
  // Runs after the first round of checks because it overwrites the colour that replayColor3f
  // stored. This time the fourth float is used and alpha becomes 3, unclamped.
  replayColor4f(other, v);
  const float colour4[4] = {0.5f, 0.25f, 2, 3};
  EXPECT_EQ(values(kCvColour), bits(colour4, 4));
  // The current context keeps its initial values.
  const float white[4] = {1, 1, 1, 1};
  EXPECT_EQ(currentBits(kCvColour), bits(white, 4));
  EXPECT_EQ(store().currentEdgeFlag, 1u);
  EXPECT_EQ(store().currentColorIndex, 1.0f);
  EXPECT_EQ(takeGlError(other), GLenum(GL_NO_ERROR));
}

constexpr GLenum kCvAmbient = 0x1200;
constexpr GLenum kCvDiffuse = 0x1201;
// This is a light parameter, not a material one; it serves as the name that glMaterialfv must
// refuse.
constexpr GLenum kCvPosition = 0x1203;
constexpr GLenum kCvShininess = 0x1601;
constexpr GLenum kCvAmbientAndDiffuse = 0x1602;
constexpr GLenum kCvColorIndexes = 0x1603;
/// Material streams of the store: front ambient, diffuse, specular,
/// emission, shininess, then the back's.
constexpr uint32_t kCvFrontAmbient = 0, kCvFrontDiffuse = 1, kCvFrontShininess = 4, kCvBackAmbient = 5,
                   kCvBackDiffuse = 6;

class MaterialEntryPointsTest : public CurrentValueEntryPointsTest {
protected:
  std::vector<float> currentMaterial(uint32_t stream) {
    // The current material holds four floats for every stream, including those whose vertex
    // elements are narrower; for shininess the first one is the value that counts.
    return std::vector<float>(store().currentMaterial[stream], store().currentMaterial[stream] + 4);
  }
  /// Element slot of material stream, its stride's floats.
  std::vector<float> materialAt(uint32_t stream, uint32_t slot) {
    const VertexStream& s = store().streams[kFirstMaterialStream + stream];
    // The result is as long as the stream's element, so comparing it with a literal vector also
    // checks the width: three floats for ambient, four for diffuse, one for shininess.
    std::vector<float> out(s.stride / 4);
    std::memcpy(out.data(), s.data + size_t(s.stride) * slot, s.stride);
    return out;
  }
  // Face 0 is the front and 1 the back. These records are the lighting state's own copy, kept
  // beside the store's current material, and an accepted change has to reach both.
  MaterialRecord& face(uint32_t f) { return ctx->raster.materials[f]; }
};

TEST_F(MaterialEntryPointsTest, AmbientAndDiffuseOfBothFacesSetFourCurrentValues) {
  const GLfloat c[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  glMaterialfv(GL_FRONT_AND_BACK, kCvAmbientAndDiffuse, c);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // The ambient values take r, g, b only; the default alpha stays.
  for (uint32_t stream : {kCvFrontAmbient, kCvBackAmbient})
    EXPECT_EQ(currentMaterial(stream), (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f})) << stream;
  for (uint32_t stream : {kCvFrontDiffuse, kCvBackDiffuse})
    EXPECT_EQ(currentMaterial(stream), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f})) << stream;
  EXPECT_EQ(currentMaterial(2), (std::vector<float>{0, 0, 0, 1})) << "the specular colour is untouched";
  for (uint32_t f = 0; f < 2; ++f) {
    // Unlike the store's ambient value, the lighting record takes the alpha as well, so 0.4 is
    // expected here for ambient where the current value above keeps 1.
    EXPECT_EQ(std::vector<float>(face(f).ambient, face(f).ambient + 4), std::vector<float>(c, c + 4)) << f;
    EXPECT_EQ(std::vector<float>(face(f).diffuse, face(f).diffuse + 4), std::vector<float>(c, c + 4)) << f;
  }
}

TEST_F(MaterialEntryPointsTest, EachFormConvertsAndRefusesAsItsParameterSays) {
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
    float shininess;
    float diffuse[4];
  };
  // Integer colours are scaled, so INT_MAX becomes 1 and INT_MIN becomes -1, but integer shininess
  // is taken as it is and 10 stays 10. Fixed values are divided by 65536: 0x8000 gives 0.5. The
  // shininess limit is inclusive, so 128 passes and 128.5 is refused.
  const Case cases[] = {
      {"scalar form of a colour", [] { glMaterialf(GL_FRONT, kCvDiffuse, 1.0f); }, GL_INVALID_ENUM, 0,
       {0.8f, 0.8f, 0.8f, 1}},
      {"integer shininess above 128", [] { glMateriali(GL_FRONT, kCvShininess, 200); }, GL_INVALID_VALUE, 0,
       {0.8f, 0.8f, 0.8f, 1}},
      {"shininess 128.5", [] { glMaterialf(GL_FRONT, kCvShininess, 128.5f); }, GL_INVALID_VALUE, 0,
       {0.8f, 0.8f, 0.8f, 1}},
      {"shininess 128", [] { glMaterialf(GL_FRONT, kCvShininess, 128.0f); }, GL_NO_ERROR, 128,
       {0.8f, 0.8f, 0.8f, 1}},
      {"fixed shininess", [] { glMaterialx(GL_FRONT, kCvShininess, 16 * 65536); }, GL_NO_ERROR, 16,
       {0.8f, 0.8f, 0.8f, 1}},
      {"integer shininess", [] { const GLint i = 10; glMaterialiv(GL_FRONT, kCvShininess, &i); }, GL_NO_ERROR, 10,
       {0.8f, 0.8f, 0.8f, 1}},
      {"integer colour", [] { const GLint i[4] = {INT_MAX, 0, INT_MIN, INT_MAX}; glMaterialiv(GL_FRONT, kCvDiffuse, i); },
       GL_NO_ERROR, 0, {1, 0, -1, 1}},
      {"fixed colour", [] { const GLfixed x[4] = {0x8000, 0, 0x10000, -0x10000}; glMaterialxv(GL_FRONT, kCvDiffuse, x); },
       GL_NO_ERROR, 0, {0.5f, 0, 1, -1}},
      {"another face", [] { const GLfloat c[4] = {}; glMaterialfv(GL_LEFT, kCvDiffuse, c); }, GL_INVALID_ENUM, 0,
       {0.8f, 0.8f, 0.8f, 1}},
      {"another parameter", [] { const GLfloat c[4] = {}; glMaterialfv(GL_FRONT, kCvPosition, c); }, GL_INVALID_ENUM,
       0, {0.8f, 0.8f, 0.8f, 1}},
  };
  const GLfloat defaultDiffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  for (const Case& c : cases) {
    // Restores the values a refused case is expected to leave behind; without this the accepted
    // 128 would carry over into later cases. The ASSERT that follows makes sure that any error
    // taken after the call comes from the case itself.
    glMaterialfv(GL_FRONT, kCvDiffuse, defaultDiffuse);
    glMaterialf(GL_FRONT, kCvShininess, 0.0f);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    c.call();
    EXPECT_EQ(takeGlError(ctx), c.error) << c.what;
    EXPECT_EQ(face(0).shininess, c.shininess) << c.what;
    EXPECT_EQ(currentMaterial(kCvFrontShininess)[0], c.shininess) << c.what;
    const std::vector<float> diffuse(c.diffuse, c.diffuse + 4);
    EXPECT_EQ(std::vector<float>(face(0).diffuse, face(0).diffuse + 4), diffuse) << c.what;
    EXPECT_EQ(currentMaterial(kCvFrontDiffuse), diffuse) << c.what;
  }
}

TEST_F(MaterialEntryPointsTest, ColourIndexesAreDesktopOnlyAndDrawNothing) {
  const GLfloat indexes[3] = {1, 2, 3};
  // Leaves a finished triangle pending, so that a flush caused by the colour-index change would be
  // visible in the context's flag. A colour change in the same position does draw it first, as a
  // later test shows.
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0);
  glVertex2f(1, 0);
  glVertex2f(0, 1);
  glEnd();
  ASSERT_TRUE(ctx->flags & kContextFlagPendingVertices);
  glMaterialfv(GL_FRONT_AND_BACK, kCvColorIndexes, indexes);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(ctx->flags & kContextFlagPendingVertices) << "nothing is drawn for colour indexes";
  // Given as ambient, diffuse, specular; the lighting state keeps them as
  // ambient, specular, diffuse.
  for (uint32_t f = 0; f < 2; ++f)
    EXPECT_EQ(std::vector<float>(face(f).colorIndexes, face(f).colorIndexes + 3), (std::vector<float>{1, 3, 2}));
  flushPendingPrimitives(ctx);

  // The new context becomes current, so from here on the gl calls go to it and ctx is no longer
  // involved; its pending triangle was flushed just before. The refused call must leave the record
  // at its initial 0, 1, 1.
  GlContext* es = make({1, 1, ProfileGles1});
  ASSERT_NE(es, nullptr);
  glMaterialfv(GL_FRONT_AND_BACK, kCvColorIndexes, indexes);
  EXPECT_EQ(takeGlError(es), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(std::vector<float>(es->raster.materials[0].colorIndexes, es->raster.materials[0].colorIndexes + 3),
            (std::vector<float>{0, 1, 1}));
  const GLfloat c[4] = {0.5f, 0.5f, 0.5f, 1};
  glMaterialfv(GL_FRONT, kCvAmbient, c);
  EXPECT_EQ(takeGlError(es), GLenum(GL_NO_ERROR)) << "the colours are shared with OpenGL ES 1";
}

TEST_F(MaterialEntryPointsTest, AChangeInsideAPrimitiveFillsTheStreamsUpToItsVertex) {
  const GLfloat red[4] = {1, 0, 0, 1};
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0);
  glVertex2f(1, 0);
  glVertex2f(0, 1);
  glMaterialfv(GL_FRONT, kCvDiffuse, red);
  glVertex2f(1, 1);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << "glMaterial is allowed inside glBegin/glEnd";
  // All material streams share this one last-written entry, so a change to a single parameter has
  // to bring every stream up to slot 3. If the others were left behind, the entry would claim
  // slots that were never filled.
  EXPECT_EQ(store().lastWritten[kMaterialEntry], 3);
  // Lists the five front values at their stream widths. The back streams repeat the same order and
  // defaults, hence the stream % 5 below: stream 6 uses entry 1, diffuse.
  const std::vector<std::vector<float>> defaults = {{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f, 1}, {0, 0, 0}, {0, 0, 0},
                                                     {0}};
  for (uint32_t stream = 0; stream < kMaterialStreamCount; ++stream)
    for (uint32_t slot = 1; slot <= 3; ++slot) {
      // Slots 1 and 2 belong to vertices sent before the change and must hold the old diffuse;
      // slot 3 is the next vertex and takes red. The back diffuse keeps its default, because the
      // call named the front face.
      const bool changed = stream == kCvFrontDiffuse && slot == 3;
      EXPECT_EQ(materialAt(stream, slot), changed ? std::vector<float>(red, red + 4) : defaults[stream % 5])
          << stream << " slot " << slot;
    }
  glEnd();
  flushPendingPrimitives(ctx);
}

TEST_F(MaterialEntryPointsTest, AChangeBeforeTheFirstVertexWritesSlotZeroOnly) {
  VertexStream& ambient = store().streams[kFirstMaterialStream + kCvFrontAmbient];
  const float sentinel[3] = {9, 9, 9};
  // Marks slot 1 by hand. The change happens with no vertex sent, so there is nothing to catch up
  // on and the 9s have to survive; ambient elements are three floats wide, which is the size of
  // the marker.
  std::memcpy(ambient.data + ambient.stride, sentinel, sizeof sentinel);
  const GLfloat c[4] = {0.5f, 0.25f, 0.125f, 1};
  glBegin(GL_TRIANGLES);
  glMaterialfv(GL_FRONT, kCvAmbient, c);
  EXPECT_EQ(store().lastWritten[kMaterialEntry], 0);
  EXPECT_EQ(materialAt(kCvFrontAmbient, 0), (std::vector<float>{0.5f, 0.25f, 0.125f}));
  EXPECT_EQ(materialAt(kCvFrontAmbient, 1), (std::vector<float>{9, 9, 9})) << "nothing is filled";
  glEnd();
}

TEST_F(MaterialEntryPointsTest, AChangeOutsideAPrimitiveDrawsOrDropsTheVerticesFirst) {
  const GLfloat red[4] = {1, 0, 0, 1};
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0);
  glVertex2f(1, 0);
  glVertex2f(0, 1);
  glEnd();
  ASSERT_TRUE(ctx->flags & kContextFlagPendingVertices);
  // The primitive was recorded with the old material before the change.
  EXPECT_EQ(materialAt(kCvFrontDiffuse, 0), (std::vector<float>{0.8f, 0.8f, 0.8f, 1}));
  glMaterialfv(GL_FRONT, kCvDiffuse, red);
  EXPECT_FALSE(ctx->flags & kContextFlagPendingVertices) << "drawn first";
  // Once the triangle is drawn the count is back at 0, so slot 0 is again the element of the next
  // vertex. That is why red is expected there, where the old diffuse was read a moment ago.
  EXPECT_EQ(store().lastWritten[kVertexCountEntry], 0);
  EXPECT_EQ(materialAt(kCvFrontDiffuse, 0), std::vector<float>(red, red + 4));

  glVertex2f(0, 0); // counted outside any primitive, never drawn
  ASSERT_EQ(store().lastWritten[kVertexCountEntry], 1);
  glMaterialf(GL_BACK, kCvShininess, 5.0f);
  EXPECT_EQ(store().lastWritten[kVertexCountEntry], 0) << "dropped";
  // Adding 5 moves from a front stream to the same one of the back, here stream 9. The new value
  // sits in slot 0 because the stray vertex was dropped first.
  EXPECT_EQ(materialAt(kCvFrontShininess + 5, 0), (std::vector<float>{5}));
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialEntryPointsTest, ColourMaterialStoresTheCurrentColourAsTheCurrentMaterial) {
  constexpr GLenum kColorMaterial = 0x0B57, kSpecular = 0x1202;
  glColor4f(0.5f, 0.25f, 0.125f, 0.75f);
  glEnable(kColorMaterial);
  // The selection tracked until now, ambient and diffuse of both faces,
  // takes the colour before it moves to the front specular colour.
  glColorMaterial(GL_FRONT, kSpecular);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  for (uint32_t stream : {kCvFrontAmbient, kCvBackAmbient})
    EXPECT_EQ(currentMaterial(stream), (std::vector<float>{0.5f, 0.25f, 0.125f, 1})) << stream;
  for (uint32_t stream : {kCvFrontDiffuse, kCvBackDiffuse})
    EXPECT_EQ(currentMaterial(stream), (std::vector<float>{0.5f, 0.25f, 0.125f, 0.75f})) << stream;
  // The three-component form sets alpha to 1, which gives the fourth float expected of the
  // specular colour. The result is read after glDisable, by which time the tracked colour must
  // have reached the current material; once tracking is off, later colours no longer belong to it.
  glColor3f(1, 0, 1);
  glDisable(kColorMaterial);
  EXPECT_EQ(currentMaterial(2), (std::vector<float>{1, 0, 1, 1})) << "the front specular colour";
  EXPECT_EQ(currentMaterial(7), (std::vector<float>{0, 0, 0, 1})) << "the back one is not tracked";
}

} // namespace
} // namespace qa
