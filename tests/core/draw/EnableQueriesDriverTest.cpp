// glIsEnabled and glIsEnabledi through the loaded driver: which context
// kinds accept each capability (the table written out from GL's rules per
// API, extensions read from the context's own glGetStringi list), the
// initial answers, the answers after real glEnable / glDisable /
// glEnableClientState calls, and the errors of the unit, index and
// glBegin/glEnd checks.
#include "tests/core/draw/ContextKindCases.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace qa::test;

/// Compatibility and OES names the core-profile headers lack.
enum : GLenum {
  kGlPointSmooth = 0x0B10,
  kGlLineStipple = 0x0B24,
  kGlPolygonStipple = 0x0B42,
  kGlLighting = 0x0B50,
  kGlColorMaterial = 0x0B57,
  kGlFog = 0x0B60,
  kGlNormalize = 0x0BA1,
  kGlAlphaTest = 0x0BC0,
  kGlIndexLogicOp = 0x0BF1,
  kGlTextureGenS = 0x0C60,
  kGlTextureGenT = 0x0C61,
  kGlTextureGenR = 0x0C62,
  kGlTextureGenQ = 0x0C63,
  kGlAutoNormal = 0x0D80,
  kGlMap1Color4 = 0x0D90,
  kGlMap1Vertex3 = 0x0D97,
  kGlMap1Vertex4 = 0x0D98,
  kGlMap2Color4 = 0x0DB0,
  kGlMap2Vertex3 = 0x0DB7,
  kGlMap2Vertex4 = 0x0DB8,
  // Lights are numbered upwards from here, so a test reaches light 9 as kGlLight0 + 9 = 0x4009.
  // Light 7 is named because the table splits there: lights 0 to 7 answer in more kinds than 8 to
  // 15.
  kGlLight0 = 0x4000,
  kGlLight7 = 0x4007,
  kGlRescaleNormal = 0x803A,
  kGlNormalArray = 0x8075,
  kGlColorArray = 0x8076,
  kGlIndexArray = 0x8077,
  kGlTextureCoordArray = 0x8078,
  kGlEdgeFlagArray = 0x8079,
  kGlFogCoordArray = 0x8457,
  kGlColorSum = 0x8458,
  kGlSecondaryColorArray = 0x845E,
  kGlVertexProgramTwoSide = 0x8643,
  kGlPointSprite = 0x8861,
  kGlPointSizeArrayOes = 0x8B9C,
  kGlTextureGenStrOes = 0x8D60,
  kGlTextureExternalOes = 0x8D65,
};

/// The kinds a capability answers in: D compatibility, C core, E1 ES 1.1,
/// E2 ES 2.0, E3 ES 3.0 and later.
enum EnableQueryKind : unsigned { QD = 1, QC = 2, QE1 = 4, QE2 = 8, QE3 = 16, QAll = 31 };
// The five kind bits without QC: 1 + 4 + 8 + 16 = 29, or QAll (31) less 2.
constexpr unsigned kNotCore = QD | QE1 | QE2 | QE3;

// One row of expectations. A capability is expected to be accepted when its kinds mask has the
// context's bit and its extension condition holds. The reading loop stops at the first null, so
// four slots hold at most three names, and {} leaves them all null, which means no extension is
// needed.
struct EnableQueryCapability {
  GLenum cap;
  unsigned kinds;
  /// The extensions of which the context must offer one; null-ended.
  const char* extensions[4];
  /// Its answer in a new context; in an OpenGL ES 2.0 or later one when
  /// that differs.
  GLboolean initial;
  // A row that leaves this out gets a copy of its own initial value, so only a capability that
  // starts differently in OpenGL ES 2.0 or later has to spell it out.
  GLboolean initialInEs2 = initial;
};

// Every row is queried in every context kind, also where it should be refused, so a missing kind
// bit fails a test just as a surplus one does. Where several extensions are listed, any one of
// them is enough.
const EnableQueryCapability kEnableQueryCapabilities[] = {
    {kGlPointSmooth, kNotCore, {}, GL_FALSE},
    {kGlLighting, kNotCore, {}, GL_FALSE},
    {kGlColorMaterial, kNotCore, {}, GL_FALSE},
    {kGlFog, kNotCore, {}, GL_FALSE},
    {kGlNormalize, kNotCore, {}, GL_FALSE},
    {kGlAlphaTest, kNotCore, {}, GL_FALSE},
    {kGlRescaleNormal, kNotCore, {}, GL_FALSE},
    // OpenGL ES 2.0 and later always draw points as sprites.
    {kGlPointSprite, kNotCore, {}, GL_FALSE, GL_TRUE},
    {GL_LINE_SMOOTH, QAll, {}, GL_FALSE},
    {GL_CULL_FACE, QAll, {}, GL_FALSE},
    {GL_DEPTH_TEST, QAll, {}, GL_FALSE},
    {GL_STENCIL_TEST, QAll, {}, GL_FALSE},
    {GL_DITHER, QAll, {}, GL_TRUE},
    {GL_COLOR_LOGIC_OP, QAll, {}, GL_FALSE},
    {GL_SCISSOR_TEST, QAll, {}, GL_FALSE},
    {GL_POLYGON_OFFSET_FILL, QAll, {}, GL_FALSE},
    {kGlLineStipple, QD, {}, GL_FALSE},
    {kGlColorSum, QD, {}, GL_FALSE},
    {GL_POLYGON_SMOOTH, QD | QC, {}, GL_FALSE},
    {kGlPolygonStipple, QD | QC, {}, GL_FALSE},
    {kGlIndexLogicOp, QD | QC, {}, GL_FALSE},
    {kGlAutoNormal, QD | QC, {}, GL_FALSE},
    {GL_POLYGON_OFFSET_POINT, QD | QC, {}, GL_FALSE},
    {GL_POLYGON_OFFSET_LINE, QD | QC, {}, GL_FALSE},
    {GL_CULL_VERTEX_EXT, QD | QC, {}, GL_FALSE},
    {GL_STENCIL_TEST_TWO_SIDE_EXT, QD | QC, {}, GL_FALSE},
    {GL_RASTERIZER_DISCARD, QD | QC | QE3, {}, GL_FALSE},
    {GL_DEPTH_CLAMP, QD | QC, {"GL_ARB_depth_clamp"}, GL_FALSE},
    {GL_DEPTH_CLAMP_NEAR_AMD, QD | QC, {"GL_AMD_depth_clamp_separate"}, GL_FALSE},
    {GL_DEPTH_CLAMP_FAR_AMD, QD | QC, {"GL_AMD_depth_clamp_separate"}, GL_FALSE},
    // Coherent advanced blending starts enabled.
    {GL_BLEND_ADVANCED_COHERENT_KHR, QD | QC | QE2 | QE3, {"GL_KHR_blend_equation_advanced_coherent"}, GL_TRUE},
    {GL_BLEND, QAll, {}, GL_FALSE},
    {GL_CLIP_DISTANCE0, QAll, {}, GL_FALSE},
    {GL_CLIP_DISTANCE5, QAll, {}, GL_FALSE},
    {GL_CLIP_DISTANCE6, QD | QC, {}, GL_FALSE},
    {GL_CLIP_DISTANCE7, QD | QC, {}, GL_FALSE},
    {kGlLight0, kNotCore, {}, GL_FALSE},
    {kGlLight7, kNotCore, {}, GL_FALSE},
    {kGlLight0 + 8, QD, {}, GL_FALSE},
    {kGlLight0 + 15, QD, {}, GL_FALSE},
    {kGlMap1Color4, QD | QC, {}, GL_FALSE},
    {kGlMap1Vertex4, QD | QC, {}, GL_FALSE},
    {kGlMap2Color4, QD | QC, {}, GL_FALSE},
    {kGlMap2Vertex4, QD | QC, {}, GL_FALSE},
    {kGlTextureGenS, QD, {}, GL_FALSE},
    {kGlTextureGenQ, QD, {}, GL_FALSE},
    {kGlTextureGenStrOes, QAll, {"GL_OES_texture_cube_map"}, GL_FALSE},
    {GL_TEXTURE_1D, QD, {}, GL_FALSE},
    {GL_TEXTURE_3D, QD, {}, GL_FALSE},
    {GL_TEXTURE_2D, kNotCore, {}, GL_FALSE},
    {GL_TEXTURE_CUBE_MAP, kNotCore, {}, GL_FALSE},
    {GL_TEXTURE_RECTANGLE, QD | QC, {"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle"}, GL_FALSE},
    {kGlTextureExternalOes, QAll, {"GL_OES_EGL_image_external"}, GL_FALSE},
    {GL_VERTEX_ARRAY, QAll, {}, GL_FALSE},
    {kGlNormalArray, QAll, {}, GL_FALSE},
    {kGlColorArray, QAll, {}, GL_FALSE},
    {kGlTextureCoordArray, QAll, {}, GL_FALSE},
    {kGlIndexArray, QD | QC, {}, GL_FALSE},
    {kGlEdgeFlagArray, QD | QC, {}, GL_FALSE},
    {kGlFogCoordArray, QD | QC, {}, GL_FALSE},
    {kGlSecondaryColorArray, QD | QC, {}, GL_FALSE},
    {kGlPointSizeArrayOes, QAll, {"GL_OES_point_size_array"}, GL_FALSE},
    {GL_MULTISAMPLE, QAll, {}, GL_TRUE},
    {GL_SAMPLE_ALPHA_TO_COVERAGE, QAll, {}, GL_FALSE},
    {GL_SAMPLE_ALPHA_TO_ONE, QAll, {}, GL_FALSE},
    {GL_SAMPLE_COVERAGE, QAll, {}, GL_FALSE},
    {GL_SAMPLE_MASK, QAll, {}, GL_FALSE},
    {GL_SAMPLE_SHADING, QAll, {}, GL_FALSE},
    {GL_VERTEX_PROGRAM_ARB, QD | QC, {}, GL_FALSE},
    {GL_VERTEX_PROGRAM_POINT_SIZE, QD | QC, {}, GL_FALSE},
    {GL_FRAGMENT_PROGRAM_ARB, QD | QC, {}, GL_FALSE},
    {kGlVertexProgramTwoSide, QD, {}, GL_FALSE},
    {GL_PRIMITIVE_RESTART, QD | QC, {"GL_NV_primitive_restart"}, GL_FALSE},
    {GL_PRIMITIVE_RESTART_NV, QD | QC, {"GL_NV_primitive_restart"}, GL_FALSE},
    {GL_PRIMITIVE_RESTART_FIXED_INDEX, QAll, {}, GL_FALSE},
    {GL_TEXTURE_CUBE_MAP_SEAMLESS, QD | QC, {"GL_ARB_seamless_cube_map"}, GL_FALSE},
    {GL_FRAMEBUFFER_SRGB, QD | QC | QE2 | QE3, {"GL_ARB_framebuffer_sRGB", "GL_EXT_sRGB", "GL_EXT_sRGB_write_control"},
     GL_FALSE},
    {GL_DEBUG_OUTPUT_SYNCHRONOUS, QD | QC | QE2 | QE3, {"GL_ARB_debug_output", "GL_KHR_debug"}, GL_FALSE},
    {GL_DEBUG_OUTPUT, QD | QC | QE2 | QE3, {"GL_KHR_debug"}, GL_FALSE},
};

// Pairs a context request with the single kind bit the table rows are matched against. The two are
// written by hand and have to agree, since nothing derives one from the other.
struct EnableQueryContext {
  const char* name;
  ContextRequest request;
  unsigned kind;
};

// The names become test name suffixes, so they must be unique and hold only characters GoogleTest
// allows there: letters, digits and underscores.
const EnableQueryContext kEnableQueryContexts[] = {
    {"compat", ContextRequest::compat(), QD},
    {"core", ContextRequest::core(), QC},
    {"gles1", ContextRequest::gles1(), QE1},
    // An OpenGL ES 2.0 request is served by ES 3.1, so the rows of ES 2.0
    // alone are not reached.
    {"gles31", ContextRequest::gles(3, 1), QE3},
};

// Runs the same tests once per entry of kEnableQueryContexts. LoadedContext already is the
// fixture, so the parameter comes in through WithParamInterface rather than through a second
// fixture base.
class EnableQueriesByKind : public LoadedContext, public ::testing::WithParamInterface<EnableQueryContext> {
protected:
  ContextRequest request() const override { return GetParam().request; }

  // A refused query also answers GL_FALSE, so the answer alone cannot tell "disabled" from "not
  // accepted"; callers read glError() as well.
  static GLboolean isEnabled(GLenum cap) { return gl<GLboolean>("glIsEnabled", cap); }

  /// The extensions the context lists: through glGetStringi, or the
  /// GL_EXTENSIONS string of ES 1.1, which has no glGetStringi.
  std::set<std::string> offeredExtensions() const {
    std::set<std::string> names;
    if (GetParam().kind == QE1) {
      const std::string text = reinterpret_cast<const char*>(gl<const GLubyte*>("glGetString", GLenum(GL_EXTENSIONS)));
      size_t start = 0;
      // Splits the list at spaces. For "GL_A GL_B " the first pass takes 0 to 4 and moves to 5,
      // the second takes 5 to 9 and moves to 10, the length, which ends the loop. Two spaces in a
      // row give stop == start and insert nothing.
      while (start < text.size()) {
        const size_t end = text.find(' ', start);
        // The last name may have no space after it. It then runs to the end of the text, and start
        // becomes size + 1, which also ends the loop.
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > start)
          names.insert(text.substr(start, stop - start));
        start = stop + 1;
      }
      return names;
    }
    // No count is asked for: glGetStringi returns null for the first index past the list, and that
    // ends the loop.
    for (GLuint i = 0;; ++i) {
      const GLubyte* name = gl<const GLubyte*>("glGetStringi", GLenum(GL_EXTENSIONS), i);
      if (!name)
        break;
      names.insert(reinterpret_cast<const char*>(name));
    }
    // The index past the end recorded GL_INVALID_VALUE. Reading it here clears it, or the caller's
    // check for no error would fail.
    glError();
    return names;
  }
};

// Works out from the row alone whether the context should accept the capability, then checks both
// the error and the answer, for acceptances and refusals alike.
TEST_P(EnableQueriesByKind, EachCapabilityAnswersItsInitialValueWhereItsKindAndExtensionAllowIt) {
  const std::set<std::string> offered = offeredExtensions();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const EnableQueryCapability& c : kEnableQueryCapabilities) {
    // An empty list counts as satisfied from the start; otherwise one offered name turns this
    // true.
    bool extensionHolds = c.extensions[0] == nullptr;
    for (const char* const* e = c.extensions; *e; ++e)
      extensionHolds = extensionHolds || offered.count(*e) != 0;
    // GL_TEXTURE_RECTANGLE has kinds 1 | 2 = 3. In the core context 3 & 2 is not zero, so the
    // extensions decide; in gles31 3 & 16 is 0, so it must be refused whatever is offered.
    const bool accepted = (c.kinds & GetParam().kind) != 0 && extensionHolds;
    const GLboolean answer = isEnabled(c.cap);
    // Read after every query, so an error from one row cannot be taken for the next row's.
    const GLenum error = glError();
    if (accepted) {
      EXPECT_EQ(error, GLenum(GL_NO_ERROR)) << std::hex << c.cap;
      // This matters for kGlPointSprite: gles31 expects GL_TRUE from initialInEs2, while compat
      // and gles1 expect GL_FALSE from initial.
      const bool es2OrLater = GetParam().kind == QE2 || GetParam().kind == QE3;
      EXPECT_EQ(answer, es2OrLater ? c.initialInEs2 : c.initial) << std::hex << c.cap;
    } else {
      EXPECT_EQ(error, GLenum(GL_INVALID_ENUM)) << std::hex << c.cap;
      EXPECT_EQ(answer, GLboolean(GL_FALSE)) << std::hex << c.cap;
    }
  }
  // These two are expected to be refused in all the kinds, so they are checked without the table.
  EXPECT_EQ(isEnabled(GL_TEXTURE_1D_ARRAY), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "the array targets have no row";
  EXPECT_EQ(isEnabled(GL_TEXTURE_2D_ARRAY), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

// The capabilities used here have QAll and no extension in the table, so one list serves every
// context kind. They also start disabled, and each is switched off again before the next.
TEST_P(EnableQueriesByKind, AnEnabledCapabilityAnswersTrueUntilItIsDisabled) {
  const GLenum caps[] = {GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_SCISSOR_TEST, GL_SAMPLE_COVERAGE,
                         GL_POLYGON_OFFSET_FILL};
  for (GLenum cap : caps) {
    gl("glEnable", cap);
    EXPECT_EQ(isEnabled(cap), GLboolean(GL_TRUE)) << std::hex << cap;
    gl("glDisable", cap);
    EXPECT_EQ(isEnabled(cap), GLboolean(GL_FALSE)) << std::hex << cap;
  }
  // GL keeps an error until it is read, so this one check covers all the calls of the loop.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The lambda turns each entry's name into the suffix, giving test names that end in /compat,
// /core, /gles1 and /gles31.
INSTANTIATE_TEST_SUITE_P(Kinds, EnableQueriesByKind, ::testing::ValuesIn(kEnableQueryContexts),
                         [](const auto& info) { return std::string(info.param.name); });

// Does not override request(), so it runs on the context LoadedContext asks for by default. The
// tests need that to be a compatibility context: they use glBegin, texture coordinate generation
// and light 9.
class EnableQueriesCompat : public LoadedContext {
protected:
  static GLboolean isEnabled(GLenum cap) { return gl<GLboolean>("glIsEnabled", cap); }
  // What index selects depends on the capability: a draw buffer for GL_BLEND, a viewport for
  // GL_SCISSOR_TEST, a texture unit for texture state.
  static GLboolean isEnabledi(GLenum cap, GLuint index) { return gl<GLboolean>("glIsEnabledi", cap, index); }
};

TEST_F(EnableQueriesCompat, TheIndexedFormsReadOneDrawBufferOrViewportAndThePlainFormsTheFirstOrTheSummary) {
  // Buffer 1 is enabled while buffer 0 is still off. Only in that state does the plain query show
  // that it reads buffer 0 and not whether any buffer blends.
  gl("glEnablei", GLenum(GL_BLEND), GLuint(1));
  EXPECT_EQ(isEnabled(GL_BLEND), GLboolean(GL_FALSE)) << "glIsEnabled(GL_BLEND) is draw buffer 0";
  EXPECT_EQ(isEnabledi(GL_BLEND, 1), GLboolean(GL_TRUE));
  EXPECT_EQ(isEnabledi(GL_BLEND, 0), GLboolean(GL_FALSE));
  gl("glEnablei", GLenum(GL_BLEND), GLuint(0));
  EXPECT_EQ(isEnabled(GL_BLEND), GLboolean(GL_TRUE));

  // The same arrangement gives the opposite plain answer: viewport 0 is off, yet glIsEnabled is
  // true because viewport 3 is on. Switching viewport 3 off again brings it back to false.
  gl("glEnablei", GLenum(GL_SCISSOR_TEST), GLuint(3));
  EXPECT_EQ(isEnabledi(GL_SCISSOR_TEST, 3), GLboolean(GL_TRUE));
  EXPECT_EQ(isEnabledi(GL_SCISSOR_TEST, 2), GLboolean(GL_FALSE));
  EXPECT_EQ(isEnabled(GL_SCISSOR_TEST), GLboolean(GL_TRUE)) << "some viewport tests its scissor";
  gl("glDisablei", GLenum(GL_SCISSOR_TEST), GLuint(3));
  EXPECT_EQ(isEnabled(GL_SCISSOR_TEST), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  // Two kinds of refusal: an index out of range for a capability that has an indexed form gives
  // GL_INVALID_VALUE, while GL_DEPTH_TEST, which has none, gives GL_INVALID_ENUM even at index 0.
  // GL_TEXTURE_2D at unit 8 is expected to give GL_INVALID_ENUM too, not GL_INVALID_VALUE.
  struct {
    GLenum cap;
    GLuint index;
    GLenum error;
  } const refusals[] = {
      {GL_BLEND, 8, GL_INVALID_VALUE},
      {GL_SCISSOR_TEST, 16, GL_INVALID_VALUE},
      {GL_DEPTH_TEST, 0, GL_INVALID_ENUM},
      {GL_TEXTURE_2D, 8, GL_INVALID_ENUM},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(isEnabledi(r.cap, r.index), GLboolean(GL_FALSE)) << std::hex << r.cap;
    // std::hex stays in force on a stream, so std::dec is needed to print the index in decimal.
    EXPECT_EQ(glError(), r.error) << std::hex << r.cap << " " << std::dec << r.index;
  }
}

TEST_F(EnableQueriesCompat, UnitStateFollowsTheActiveAndClientActiveUnits) {
  // Everything up to the next glActiveTexture lands on unit 1. The R coordinate is left off to
  // show that S, T, R and Q answer separately.
  gl("glActiveTexture", GLenum(GL_TEXTURE1));
  gl("glEnable", GLenum(GL_TEXTURE_2D));
  gl("glEnable", GLenum(kGlTextureGenS));
  gl("glEnable", GLenum(kGlTextureGenT));
  EXPECT_EQ(isEnabled(GL_TEXTURE_2D), GLboolean(GL_TRUE));
  EXPECT_EQ(isEnabled(kGlTextureGenT), GLboolean(GL_TRUE));
  EXPECT_EQ(isEnabled(kGlTextureGenR), GLboolean(GL_FALSE));
  EXPECT_EQ(isEnabledi(GL_TEXTURE_2D, 1), GLboolean(GL_TRUE)) << "direct state access names the unit";
  EXPECT_EQ(isEnabledi(kGlTextureGenS, 1), GLboolean(GL_TRUE));
  EXPECT_EQ(isEnabledi(kGlTextureGenS, 0), GLboolean(GL_FALSE));
  // Nothing is disabled here; the plain answers turn false only because they now read unit 0.
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  EXPECT_EQ(isEnabled(GL_TEXTURE_2D), GLboolean(GL_FALSE));
  EXPECT_EQ(isEnabled(kGlTextureGenS), GLboolean(GL_FALSE));

  // Unit 9 can be made active without an error, so the GL_INVALID_OPERATION below comes from the
  // query itself.
  gl("glActiveTexture", GLenum(GL_TEXTURE9));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isEnabled(kGlTextureGenS), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "coordinate generation stops at unit 7";
  gl("glActiveTexture", GLenum(GL_TEXTURE0));

  // Client arrays follow a selector of their own: the active unit stays 0 while the coordinate
  // array is enabled for unit 2.
  gl("glClientActiveTexture", GLenum(GL_TEXTURE2));
  gl("glEnableClientState", GLenum(kGlTextureCoordArray));
  EXPECT_EQ(isEnabled(kGlTextureCoordArray), GLboolean(GL_TRUE));
  EXPECT_EQ(isEnabledi(kGlTextureCoordArray, 2), GLboolean(GL_TRUE));
  gl("glClientActiveTexture", GLenum(GL_TEXTURE0));
  EXPECT_EQ(isEnabled(kGlTextureCoordArray), GLboolean(GL_FALSE));
  // The vertex array belongs to no unit. The normal array beside it must stay off.
  gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
  EXPECT_EQ(isEnabled(GL_VERTEX_ARRAY), GLboolean(GL_TRUE));
  EXPECT_EQ(isEnabled(kGlNormalArray), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Enables one member of each family and then also queries a neighbour left off, so an answer taken
// from the wrong bit or from the whole family shows up.
TEST_F(EnableQueriesCompat, FamiliesAndSharedWordsAnswerTheirOwnMember) {
  gl("glEnable", GLenum(kGlLight0 + 9));
  gl("glEnable", GLenum(GL_CLIP_DISTANCE6));
  gl("glEnable", GLenum(kGlMap2Vertex3));
  // The same enum value as GL_VERTEX_PROGRAM_POINT_SIZE, which is the name it is queried by below.
  gl("glEnable", GLenum(GL_PROGRAM_POINT_SIZE));
  gl("glEnable", GLenum(GL_PRIMITIVE_RESTART_FIXED_INDEX));
  // Stops the test if an enable was refused, as the answers below would then say nothing about the
  // queries.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const struct {
    GLenum cap;
    GLboolean expected;
  } answers[] = {
      {kGlLight0 + 9, GL_TRUE},       {kGlLight0 + 8, GL_FALSE},          {GL_CLIP_DISTANCE6, GL_TRUE},
      {GL_CLIP_DISTANCE5, GL_FALSE},  {kGlMap2Vertex3, GL_TRUE},        {kGlMap1Vertex3, GL_FALSE},
      {GL_VERTEX_PROGRAM_POINT_SIZE, GL_TRUE}, {GL_VERTEX_PROGRAM_ARB, GL_FALSE},
      {GL_PRIMITIVE_RESTART_FIXED_INDEX, GL_TRUE}, {GL_PRIMITIVE_RESTART, GL_FALSE},
  };
  for (const auto& a : answers)
    EXPECT_EQ(isEnabled(a.cap), a.expected) << std::hex << a.cap;

  // The depth clamp answers for either separate clamp too.
  gl("glEnable", GLenum(GL_DEPTH_CLAMP_NEAR_AMD));
  // Only the near clamp is on from here: GL_DEPTH_CLAMP must answer true for it, while the far
  // clamp keeps its own answer.
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(isEnabled(GL_DEPTH_CLAMP), GLboolean(GL_TRUE));
  EXPECT_EQ(isEnabled(GL_DEPTH_CLAMP_FAR_AMD), GLboolean(GL_FALSE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(EnableQueriesCompat, QueriesAreRefusedBetweenBeginAndEnd) {
  // Enabled beforehand so that GL_FALSE inside glBegin/glEnd can only mean a refusal, not the real
  // state.
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  gl("glBegin", GLenum(GL_TRIANGLES));
  EXPECT_EQ(isEnabled(GL_DEPTH_TEST), GLboolean(GL_FALSE));
  EXPECT_EQ(isEnabledi(GL_BLEND, 0), GLboolean(GL_FALSE));
  gl("glEnd");
  // Read after glEnd because glGetError is itself not allowed between glBegin and glEnd. The two
  // refused queries leave a single error, so the last check of the test finds none.
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // The refused queries changed nothing: the depth test still answers true.
  EXPECT_EQ(isEnabled(GL_DEPTH_TEST), GLboolean(GL_TRUE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
