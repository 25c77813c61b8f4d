// The generated lighting programs computed on the CPU: the lighting state
// is set through the GL setters, the fixed-function vertex program of that
// state is written and loaded (its token stream and state-bound parameters
// evaluated from the context), the reference interpreter runs it on one
// vertex, and the colours it writes are compared with an independent model
// of GL's lighting equation, worked in double precision from the same
// state: emission, scene ambient, and per light the ambient, diffuse and
// specular terms scaled by attenuation and the spot factor, with and
// without colour material on each property, with the specular term in the
// secondary colour under GL_SEPARATE_SPECULAR_COLOR, for both faces of
// two-sided lighting.
#include "tests/core/arb/ArbReferenceInterpreter.h"
#include "tests/core/context/ContextLifeFixture.h"

#include "core/arb/ArbParseState.h"
#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramLoad.h"
#include "core/arb/FixedFunctionLighting.h"
#include "core/arb/FixedFunctionVertexProgram.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"
#include "core/dispatch/Implementations.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::ArbVec4;

// Compatibility-profile enums the core header does not carry.
constexpr GLenum kOracleLighting = 0x0B50, kOracleLight0 = 0x4000, kOracleAmbient = 0x1200,
                 kOracleDiffuse = 0x1201, kOracleSpecular = 0x1202, kOraclePosition = 0x1203,
                 kOracleSpotDirection = 0x1204, kOracleSpotExponent = 0x1205, kOracleSpotCutoff = 0x1206,
                 kOracleConstantAttenuation = 0x1207, kOracleLinearAttenuation = 0x1208,
                 kOracleQuadraticAttenuation = 0x1209, kOracleEmission = 0x1600, kOracleShininess = 0x1601,
                 kOracleAmbientAndDiffuse = 0x1602, kOracleColorMaterial = 0x0B57,
                 kOracleLightModelAmbient = 0x0B53, kOracleLightModelTwoSide = 0x0B52,
                 kOracleLightModelLocalViewer = 0x0B51, kOracleLightModelColorControl = 0x81F8,
                 kOracleSingleColor = 0x81F9, kOracleSeparateSpecularColor = 0x81FA;
// Vertex attributes of the assembly language and the front and back
// primary colour results.
constexpr uint32_t kOracleAttribPosition = 0, kOracleAttribNormal = 2, kOracleAttribColor = 3;
// Result indices into the interpreter's outputs. Each face has a primary colour and a secondary
// one directly after it.
constexpr uint32_t kOracleFrontColor = 3, kOracleFrontSecondary = 4, kOracleBackColor = 5, kOracleBackSecondary = 6;

using Vec3 = std::array<double, 3>;

// One light as the GL setters take it. A position with w = 0 is a direction, and a cutoff of 180
// switches the spot factor off.
struct OracleLight {
  float position[4];
  float ambient[4], diffuse[4], specular[4];
  // Constant, linear and quadratic factor, in that order; both the model and the setters index
  // them so.
  float attenuation[3];
  float spotDirection[3];
  float spotExponent, spotCutoff;
};

// The alpha of the diffuse colour becomes the alpha of the lit colour; the model does not use the
// other alphas.
struct OracleMaterial {
  float ambient[4], diffuse[4], specular[4], emission[4];
  float shininess;
};

// The cases are written as positional aggregates, so a new field in the middle would shift the
// values after it. The last field has a default, which the cases without separate specular leave
// in place.
struct OracleCase {
  const char* what;
  std::vector<OracleLight> lights;
  OracleMaterial front, back;
  float sceneAmbient[4];
  /// The colour-material property, 0 without colour material.
  GLenum colorMaterial;
  bool twoSided, localViewer;
  // The normal must be of unit length, since the model does not normalise it; (0.48, 0.6, 0.64)
  // and (0.6, 0, 0.8) are such vectors. The vertex's w must not be 0 because the model divides by
  // it.
  float vertex[4], normal[3], color[4];
  bool separateSpecular = false;
};

/// The primary and the secondary colour of one face.
struct OracleColours {
  ArbVec4 primary;
  ArbVec4 secondary;
};

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector is returned unchanged, which avoids a division by zero and makes its dot products
// 0 instead of NaN.
Vec3 normalized(const Vec3& v) {
  const double length = std::sqrt(dot(v, v));
  return length > 0 ? Vec3{v[0] / length, v[1] / length, v[2] / length} : v;
}

/// GL's lighting equation for one face, with the modelview the identity
/// (eye space is object space) and the normal already of unit length.
OracleColours modelColours(const OracleCase& c, const OracleMaterial& m, const Vec3& n) {
  const Vec3 v{c.vertex[0] / c.vertex[3], c.vertex[1] / c.vertex[3], c.vertex[2] / c.vertex[3]};
  // Returns the vertex colour for a property that colour material tracks and the material's own
  // colour otherwise. The result points into the case or the material, both of which outlive the
  // call.
  auto tracked = [&](GLenum property, const float* own) {
    // Ambient-and-diffuse is a single enum that matches neither property by itself, so it needs
    // this separate test. A colorMaterial of 0 equals none of the properties.
    const bool both = c.colorMaterial == kOracleAmbientAndDiffuse &&
                      (property == kOracleAmbient || property == kOracleDiffuse);
    return c.colorMaterial == property || both ? c.color : own;
  };
  const float* ambient = tracked(kOracleAmbient, m.ambient);
  const float* diffuse = tracked(kOracleDiffuse, m.diffuse);
  const float* specularColour = tracked(kOracleSpecular, m.specular);
  const float* emission = tracked(kOracleEmission, m.emission);
  // The secondary colour starts at zero and stays there unless specular is kept apart; rgb is
  // filled by the loop that follows.
  double rgb[3], secondary[3] = {};
  for (int k = 0; k < 3; ++k)
    rgb[k] = double(emission[k]) + double(ambient[k]) * c.sceneAmbient[k];
  for (const OracleLight& l : c.lights) {
    const bool positional = l.position[3] != 0.0f;
    // For a directional light the position already is the direction towards the light, and the
    // attenuation stays 1.
    Vec3 toLight{l.position[0], l.position[1], l.position[2]};
    double attenuation = 1.0;
    if (positional) {
      toLight = {l.position[0] / l.position[3] - v[0], l.position[1] / l.position[3] - v[1],
                 l.position[2] / l.position[3] - v[2]};
      const double d = std::sqrt(dot(toLight, toLight));
      // With factors 0.5, 0.25 and 0.125 and a distance of 2 the divisor is 0.5 + 0.5 + 0.5 = 1.5,
      // so the light arrives at two thirds.
      attenuation = 1.0 / (l.attenuation[0] + l.attenuation[1] * d + l.attenuation[2] * d * d);
    }
    const Vec3 L = normalized(toLight);
    double spot = 1.0;
    if (l.spotCutoff != 180.0f) {
      const Vec3 D = normalized({l.spotDirection[0], l.spotDirection[1], l.spotDirection[2]});
      // L points from the vertex to the light and the spot direction away from the light, so the
      // sign is flipped to get the cosine of the angle off the axis.
      const double cosine = -dot(L, D);
      // Outside the cone the factor is 0 and not a small power. For the spot with a cutoff of 5
      // degrees the cosine at its vertex is about 0.72, below cos 5 = 0.996. The max keeps a
      // negative base away from pow.
      spot = cosine < std::cos(double(l.spotCutoff) * M_PI / 180.0) ? 0.0 : std::pow(std::max(cosine, 0.0), l.spotExponent);
    }
    const double nDotL = dot(n, L);
    // Without a local viewer the eye direction is the fixed +z axis; with one it runs from the
    // vertex to the origin, where the eye is.
    const Vec3 eye = c.localViewer ? normalized({-v[0], -v[1], -v[2]}) : Vec3{0, 0, 1};
    const Vec3 h = normalized({L[0] + eye[0], L[1] + eye[1], L[2] + eye[2]});
    const double nDotH = std::max(dot(n, h), 0.0);
    // A face turned away from the light gets no highlight, even when the half vector still lies on
    // the side of the normal.
    const double specular = nDotL > 0 ? std::pow(nDotH, m.shininess) : 0.0;
    for (int k = 0; k < 3; ++k) {
      // Ambient light is scaled by attenuation and spot factor as well, so a light whose cone
      // misses the vertex adds nothing at all. Its diffuse part is cut at 0 for faces turned away.
      rgb[k] += attenuation * spot *
                (double(ambient[k]) * l.ambient[k] + std::max(nDotL, 0.0) * double(diffuse[k]) * l.diffuse[k]);
      (c.separateSpecular ? secondary : rgb)[k] +=
          attenuation * spot * specular * double(specularColour[k]) * l.specular[k];
    }
  }
  // Value initialisation leaves the secondary alpha at 0; the test compares just three secondary
  // components.
  OracleColours out{};
  for (int k = 0; k < 3; ++k) {
    // The clamp comes after all lights are summed. Clamping per light would change cases where the
    // sum passes 1.
    out.primary[k] = float(std::min(std::max(rgb[k], 0.0), 1.0));
    out.secondary[k] = float(std::min(std::max(secondary[k], 0.0), 1.0));
  }
  // Alpha comes from the diffuse colour alone, without any light. With colour material on the
  // diffuse property it is the vertex colour's alpha: 0.5 in the second colour-material case with
  // a front material of 0.75.
  out.primary[3] = std::min(std::max(diffuse[3], 0.0f), 1.0f);
  return out;
}

// Puts a case into a live context and runs the program generated from it. apply must come before
// run, because run reads the lighting state back from the context.
class FixedFunctionLightingOracle : public ContextLifeTest {
protected:
  void SetUp() override {
    ContextLifeTest::SetUp();
    ctx = create({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->arbParseState, nullptr);
    // The namespace of binding names is built here if it is still empty, before any program string
    // that uses such names is parsed.
    if (ctx->arbParseState->commonRoots.empty()) {
      ASSERT_TRUE(ctx->arbParseState->buildBindingNamespace(ctx));
    }
    // The GL setters called in apply carry no context argument and act on the current one, so this
    // has to precede them.
    setCurrentGlContext(ctx);
  }
  void TearDown() override {
    // The context stops being current before it is destroyed, so that no GL call can reach it
    // afterwards, and the base class is torn down last.
    setCurrentGlContext(nullptr);
    destroyGlContext(ctx);
    ContextLifeTest::TearDown();
  }

  // Stores a whole case in the context. Since the cases of a test share one context, each setting
  // they vary has to be written again here, or it would leak from the case before.
  void apply(const OracleCase& c) {
    // Colour material goes off before the material is stored: while it is
    // on, the tracked properties follow the current colour.
    glDisable(kOracleColorMaterial);
    glEnable(kOracleLighting);
    // All eight lights go off first: a case with one light may follow a case with eight.
    for (uint32_t n = 0; n < 8; ++n)
      glDisable(kOracleLight0 + n);
    for (size_t n = 0; n < c.lights.size(); ++n) {
      const OracleLight& l = c.lights[n];
      const GLenum light = GLenum(kOracleLight0 + n);
      glEnable(light);
      // GL transforms a light position by the modelview current at this call. The fixture leaves
      // the modelview alone, which the model takes as the identity.
      glLightfv(light, kOraclePosition, l.position);
      glLightfv(light, kOracleAmbient, l.ambient);
      glLightfv(light, kOracleDiffuse, l.diffuse);
      glLightfv(light, kOracleSpecular, l.specular);
      glLightf(light, kOracleConstantAttenuation, l.attenuation[0]);
      glLightf(light, kOracleLinearAttenuation, l.attenuation[1]);
      glLightf(light, kOracleQuadraticAttenuation, l.attenuation[2]);
      glLightfv(light, kOracleSpotDirection, l.spotDirection);
      glLightf(light, kOracleSpotExponent, l.spotExponent);
      glLightf(light, kOracleSpotCutoff, l.spotCutoff);
    }
    // Both faces are stored even when lighting is one-sided, so a program that used the back
    // material by mistake would give different colours.
    for (const auto& [face, m] : {std::pair<GLenum, const OracleMaterial*>{GL_FRONT, &c.front},
                                  std::pair<GLenum, const OracleMaterial*>{GL_BACK, &c.back}}) {
      glMaterialfv(face, kOracleAmbient, m->ambient);
      glMaterialfv(face, kOracleDiffuse, m->diffuse);
      glMaterialfv(face, kOracleSpecular, m->specular);
      glMaterialfv(face, kOracleEmission, m->emission);
      glMaterialf(face, kOracleShininess, m->shininess);
    }
    glLightModelfv(kOracleLightModelAmbient, c.sceneAmbient);
    glLightModeli(kOracleLightModelTwoSide, c.twoSided ? 1 : 0);
    glLightModeli(kOracleLightModelLocalViewer, c.localViewer ? 1 : 0);
    glLightModeli(kOracleLightModelColorControl,
                  GLint(c.separateSpecular ? kOracleSeparateSpecularColor : kOracleSingleColor));
    // The tracked property is chosen before the enable, because enabling copies the current colour
    // into whatever is tracked at that moment and would overwrite a stored material colour.
    if (c.colorMaterial) {
      glColorMaterial(GL_FRONT_AND_BACK, c.colorMaterial);
      glEnable(kOracleColorMaterial);
    }
    // One check covers all the setters above, as GL keeps an error until it is asked for. ASSERT
    // leaves just this function, so the caller has to test for the failure.
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  /// The program of the current state run on the case's vertex: the
  /// interpreter's outputs, empty when the program did not load.
  std::vector<ArbVec4> run(const OracleCase& c, std::string& text) {
    updateLightProducts(ctx);
    VertexProgramTextBuilder builder;
    // The text goes back through the reference parameter so that the caller can print the program
    // next to a wrong colour.
    text = buildFixedFunctionVertexProgram(buildFixedFunctionVertexKey(ctx, {}), builder);
    ArbProgram* program = createArbProgram(ctx, kArbVertexKind, 0, getArbProgramFactoryOps());
    if (!program)
      return {};
    // Without a hardware context the compile step fails; the parse, the
    // token stream and the evaluated parameters are what the run needs.
    loadArbProgramString(ctx, kArbVertexKind, GL_PROGRAM_FORMAT_ASCII_ARB, int32_t(text.size()), text.c_str(),
                         program);
    // The compile's own line is the only one.
    const std::string errors = ctx->programError.text;
    // A parse counts as good when the text has no "Error, line" at all, or exactly one together
    // with "device compile failed". A second such line means that the parser reported something
    // itself.
    const size_t first = errors.find("Error, line");
    const bool parsed = first == std::string::npos || (errors.find("device compile failed") != std::string::npos &&
                                                      errors.find("Error, line", first + 1) == std::string::npos);
    // This expectation is non-fatal on purpose of control flow: the function still has to reach
    // the destroy call and return its empty vector.
    EXPECT_TRUE(parsed) << ctx->programError.text;
    std::vector<ArbVec4> outputs;
    if (parsed && program->tokenStream && program->parameterCache) {
      // The parameters are evaluated from the context's state before the cache is copied; the copy
      // keeps slot order, because the tokens refer to parameters by slot.
      program->evaluateStateParameters(ctx);
      test::ArbReferenceState state;
      for (uint32_t slot = 0; slot < program->slotWords[kArbSlotParameterCount]; ++slot) {
        const float* p = program->parameterCache[slot].value;
        state.params.push_back({p[0], p[1], p[2], p[3]});
      }
      state.attribs[kOracleAttribPosition] = {c.vertex[0], c.vertex[1], c.vertex[2], c.vertex[3]};
      // A normal has three components in the case; the fourth is filled with 1, as GL does for a
      // three-component attribute.
      state.attribs[kOracleAttribNormal] = {c.normal[0], c.normal[1], c.normal[2], 1.0f};
      state.attribs[kOracleAttribColor] = {c.color[0], c.color[1], c.color[2], c.color[3]};
      std::vector<uint32_t> tokens;
      // The stream is copied up to and including its end word 0x0000FFFF. The test for an empty
      // vector comes first because back() on an empty vector is undefined.
      for (const uint32_t* word = program->tokenStream; tokens.empty() || tokens.back() != 0x0000FFFFu; ++word)
        tokens.push_back(*word);
      test::ArbReferenceInterpreter interpreter(state);
      EXPECT_TRUE(interpreter.run(tokens));
      // The interpreter's results are cut to 0 to 1 to match the clamped model. This applies to
      // each output, the position too, so the returned vector is fit for comparing colours and not
      // positions.
      for (const ArbVec4& o : state.outputs) {
        ArbVec4 clamped;
        for (int k = 0; k < 4; ++k)
          clamped[k] = std::min(std::max(o[k], 0.0f), 1.0f);
        outputs.push_back(clamped);
      }
    }
    // Reached with or without a good parse. The outputs are copies, so they stay valid after the
    // program is gone.
    destroyArbProgram(ctx, program);
    return outputs;
  }

  // Created in SetUp and destroyed in TearDown, so the fixture holds it for one test and the
  // methods in between just use it.
  GlContext* ctx = nullptr;
};

constexpr float kNoSpot[3] = {0, 0, -1};

// The w of 0 makes the light directional, and the attenuation factors 1, 0, 0 match the factor of
// 1 the model uses for such lights.
OracleLight directional(float x, float y, float z) {
  return {{x, y, z, 0}, {0.1f, 0.1f, 0.1f, 1}, {0.6f, 0.5f, 0.4f, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0},
          {kNoSpot[0], kNoSpot[1], kNoSpot[2]}, 0, 180};
}

// The w of 1 gives the light a place, and all three attenuation factors are non-zero so that an
// error in any of the terms shows.
OracleLight attenuated(float x, float y, float z) {
  return {{x, y, z, 1}, {0.3f, 0.2f, 0.1f, 1}, {0.7f, 0.6f, 0.8f, 1}, {0.4f, 0.6f, 0.2f, 1}, {0.5f, 0.25f, 0.125f},
          {kNoSpot[0], kNoSpot[1], kNoSpot[2]}, 0, 180};
}

// Starts from an attenuated light and aims it at the origin by negating its position. The
// direction is not of unit length, so the generated program has to normalise it as the model does.
OracleLight spot(float x, float y, float z, float exponent, float cutoff) {
  OracleLight l = attenuated(x, y, z);
  l.spotDirection[0] = -x;
  l.spotDirection[1] = -y;
  l.spotDirection[2] = -z;
  l.spotExponent = exponent;
  l.spotCutoff = cutoff;
  return l;
}

constexpr OracleMaterial kOracleFront = {
    {0.2f, 0.3f, 0.4f, 1}, {0.8f, 0.6f, 0.5f, 0.75f}, {0.3f, 0.4f, 0.5f, 1}, {0.05f, 0.0f, 0.1f, 1}, 12};
// Differs from the front in each colour, the diffuse alpha and the shininess, so swapped faces
// cannot pass.
constexpr OracleMaterial kOracleBack = {
    {0.4f, 0.2f, 0.1f, 1}, {0.3f, 0.7f, 0.2f, 0.5f}, {0.6f, 0.1f, 0.3f, 1}, {0.0f, 0.1f, 0.0f, 1}, 5};

// The cases add one feature after another: directional, positional, spot, eight lights, two sides,
// separate specular, and colour material on each property. Program and model start from the same
// case, and a mismatch prints the generated text.
TEST_F(FixedFunctionLightingOracle, GeneratedLightingAgreesWithTheLightingEquation) {
  const OracleCase cases[] = {
      {"one directional light", {directional(0.3f, 0.4f, 1)}, kOracleFront, kOracleBack, {0.2f, 0.2f, 0.2f, 1},
       0, false, false, {0.1f, -0.2f, -2, 1}, {0, 0, 1}, {0.9f, 0.2f, 0.3f, 1}},
      {"attenuated positional lights", {attenuated(1, 1, 1), attenuated(-2, 0.5f, 0.5f)}, kOracleFront, kOracleBack,
       {0.1f, 0.1f, 0.1f, 1}, 0, false, false, {0.2f, 0.1f, -1, 1}, {0.6f, 0, 0.8f}, {0.9f, 0.2f, 0.3f, 1}},
      {"attenuated lights with colour material", {attenuated(1, 1, 1), attenuated(-2, 0.5f, 0.5f)}, kOracleFront,
       kOracleBack, {0.1f, 0.1f, 0.1f, 1}, kOracleAmbientAndDiffuse, false, false, {0.2f, 0.1f, -1, 1},
       {0.6f, 0, 0.8f}, {0.9f, 0.2f, 0.3f, 0.5f}},
      {"a spot light, local viewer", {spot(0.5f, 0.5f, 2, 4, 45), directional(0, 1, 0.2f)}, kOracleFront,
       kOracleBack, {0.05f, 0.1f, 0.05f, 1}, 0, false, true, {0.4f, 0.3f, -0.5f, 1}, {0, 0.6f, 0.8f},
       {0.5f, 0.5f, 0.5f, 1}},
      {"a spot light outside its cone with colour material", {spot(0.5f, 0.5f, 2, 2, 5)}, kOracleFront,
       kOracleBack, {0.2f, 0.1f, 0.1f, 1}, kOracleAmbientAndDiffuse, false, false, {2, -1, -0.5f, 1}, {0, 0, 1},
       {0.3f, 0.8f, 0.6f, 1}},
      {"eight lights, two-sided", {directional(0, 0, 1), attenuated(1, 0, 1), spot(0, 1, 2, 1, 60),
                                   directional(1, 1, 1), attenuated(-1, -1, 2), spot(2, 0, 1, 8, 80),
                                   directional(-1, 0, 0.5f), attenuated(0, -2, 1)},
       kOracleFront, kOracleBack, {0.1f, 0.1f, 0.1f, 1}, 0, true, false, {0.1f, 0.2f, -1, 1}, {0.48f, 0.6f, 0.64f},
       {0.2f, 0.4f, 0.6f, 1}},
      {"two-sided colour material", {attenuated(1, 1, 1), spot(-1, 0.5f, 2, 3, 70)}, kOracleFront, kOracleBack,
       {0.15f, 0.1f, 0.05f, 1}, kOracleAmbientAndDiffuse, true, false, {0.2f, 0.1f, -1, 1}, {0.6f, 0, 0.8f},
       {0.9f, 0.2f, 0.3f, 0.5f}},
      {"separate specular over three lights, two-sided", {directional(0.3f, 0.4f, 1), attenuated(1, 1, 1),
                                                           spot(-1, 0.5f, 2, 3, 70)},
       kOracleFront, kOracleBack, {0.1f, 0.1f, 0.1f, 1}, 0, true, false, {0.2f, 0.1f, -1, 1}, {0.6f, 0, 0.8f},
       {0.9f, 0.2f, 0.3f, 1}, true},
      {"separate specular with colour material on the specular", {attenuated(1, 1, 1), directional(0, 1, 1)},
       kOracleFront, kOracleBack, {0.1f, 0.1f, 0.1f, 1}, kOracleSpecular, true, false, {0.2f, 0.1f, -1, 1},
       {0.6f, 0, 0.8f}, {0.9f, 0.7f, 0.3f, 1}, true},
      {"colour material on the emission", {attenuated(1, 1, 1)}, kOracleFront, kOracleBack, {0.1f, 0.1f, 0.1f, 1},
       kOracleEmission, false, false, {0.2f, 0.1f, -1, 1}, {0.6f, 0, 0.8f}, {0.3f, 0.1f, 0.2f, 1}},
      {"colour material on the ambient, two-sided", {attenuated(1, 1, 1), spot(0.5f, 0.5f, 2, 4, 45)},
       kOracleFront, kOracleBack, {0.3f, 0.3f, 0.3f, 1}, kOracleAmbient, true, false, {0.2f, 0.1f, -1, 1},
       {0.6f, 0, 0.8f}, {0.9f, 0.2f, 0.3f, 1}},
      {"colour material on the diffuse, two-sided", {attenuated(1, 1, 1), directional(0, 0.2f, 1)},
       kOracleFront, kOracleBack, {0.1f, 0.1f, 0.1f, 1}, kOracleDiffuse, true, false, {0.2f, 0.1f, -1, 1},
       {0.6f, 0, 0.8f}, {0.4f, 0.5f, 0.3f, 0.25f}},
  };
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fatal failure inside apply returns from apply alone; this wrapper stops the test, so a
    // half-set state is not compared.
    ASSERT_NO_FATAL_FAILURE(apply(c));
    std::string text;
    const std::vector<ArbVec4> outputs = run(c, text);
    // run returns an empty vector when the program did not load, and indexing it below would be
    // out of bounds.
    ASSERT_GT(outputs.size(), size_t(kOracleBackColor)) << text;
    const Vec3 n{c.normal[0], c.normal[1], c.normal[2]};
    // Compares one face. The tolerance of 2e-4 leaves room for the interpreter's float arithmetic
    // against the model's doubles, and the secondary colour is checked just when the case
    // separates specular.
    const auto expectFace = [&](const char* face, const OracleColours& model, uint32_t primary, uint32_t secondary) {
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(outputs[primary][k], model.primary[k], 2e-4) << face << " component " << k << "\n" << text;
      for (int k = 0; c.separateSpecular && k < 3; ++k)
        EXPECT_NEAR(outputs[secondary][k], model.secondary[k], 2e-4)
            << face << " secondary component " << k << "\n" << text;
    };
    // In the case outside the spot's cone, emission and scene ambient remain: red must be 0.05 +
    // 0.3 x 0.2 = 0.11, with the vertex colour standing in for the ambient colour.
    expectFace("front", modelColours(c, c.front, n), kOracleFrontColor, kOracleFrontSecondary);
    // The back face is lit with the negated normal and its own material. One-sided cases make no
    // demand on the back results.
    if (c.twoSided)
      expectFace("back", modelColours(c, c.back, {-n[0], -n[1], -n[2]}), kOracleBackColor, kOracleBackSecondary);
  }
}

} // namespace
} // namespace qa
