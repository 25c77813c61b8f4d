// The state setters as an application reaches them: the driver loaded
// through the platform loader, a context of each kind current on a window,
// calls by name through the platform table and errors read with
// glGetError. A setter only edits the context's state and its hardware
// images: no call submits anything to the kernel.
#include "platform/backend/Zivido.h"
#include "tests/core/draw/ContextKindCases.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace qa::test;

// An empty fixture gives these tests a suite name of their own, which the instantiation further
// down ties to the list of context cases. Every TEST_P of this suite then runs once for each of
// those cases, each run under its own parameter.
class StateSettersDriverTest : public ContextKindTest {};

// The rows are written to run in table order on one context, since several lean on the row before.
// "The same point size again" repeats the value 4 just set, and "back on unit 0" undoes the
// texture unit that its predecessor selected. Keep such neighbours together and in order when
// adding or moving rows.
TEST_P(StateSettersDriverTest, SettersRecordTheirErrorsAndSubmitNothing) {
  // The entry points are called by name, so no prototype converts the arguments: each must already
  // have the type that the GL function takes. A plain 0 is an int, and a size, a mask or an enum
  // needs its cast for the same reason.
  const GLint i0 = 0;
  // Each row holds a label, a mask of the context kinds it is meant for, the call and the error it
  // must leave. Many rows sit just off a range: the comparison functions run from GL_NEVER,
  // 0x0200, to GL_ALWAYS, 0x0207, so 0x01FF and 0x0208 are the nearest bad values. Draw buffer 7
  // and viewport 15 are accepted where 8 and 16 are refused. The NaN sizes and widths matter
  // because every ordered comparison with NaN is false: a refusal written as "size <= 0" would let
  // them through.
  const EntryPointCase cases[] = {
      {"depth function below GL_NEVER", AnyKind, call("glDepthFunc", GLenum(GL_NEVER - 1)), GL_INVALID_ENUM},
      {"depth function past GL_ALWAYS", AnyKind, call("glDepthFunc", GLenum(GL_ALWAYS + 1)), GL_INVALID_ENUM},
      {"depth function GL_EQUAL", AnyKind, call("glDepthFunc", GLenum(GL_EQUAL)), GL_NO_ERROR},
      {"depth function GL_ALWAYS", AnyKind, call("glDepthFunc", GLenum(GL_ALWAYS)), GL_NO_ERROR},
      {"depth writes off", AnyKind, call("glDepthMask", GLboolean(GL_FALSE)), GL_NO_ERROR},
      {"depth writes on by any nonzero flag", AnyKind, call("glDepthMask", GLboolean(7)), GL_NO_ERROR},
      {"point size 0", Compat | Core | Gles1, call("glPointSize", 0.0f), GL_INVALID_VALUE},
      {"negative point size", Compat | Core | Gles1, call("glPointSize", -1.0f), GL_INVALID_VALUE},
      {"point size NaN", Compat | Core | Gles1, call("glPointSize", std::nanf("")), GL_INVALID_VALUE},
      {"point size 4", Compat | Core | Gles1, call("glPointSize", 4.0f), GL_NO_ERROR},
      {"the same point size again", Compat | Core | Gles1, call("glPointSize", 4.0f), GL_NO_ERROR},
      {"cull mode GL_FRONT_AND_BACK", AnyKind, call("glCullFace", GLenum(GL_FRONT_AND_BACK)), GL_NO_ERROR},
      {"cull mode GL_CW", AnyKind, call("glCullFace", GLenum(GL_CW)), GL_INVALID_ENUM},
      {"front face GL_CW", AnyKind, call("glFrontFace", GLenum(GL_CW)), GL_NO_ERROR},
      {"front face GL_BACK", AnyKind, call("glFrontFace", GLenum(GL_BACK)), GL_INVALID_ENUM},
      {"stencil function past GL_ALWAYS", AnyKind, call("glStencilFunc", GLenum(GL_ALWAYS + 1), GLint(1), ~0u),
       GL_INVALID_ENUM},
      {"stencil function with a negative reference", AnyKind, call("glStencilFunc", GLenum(GL_EQUAL), GLint(-3), 0xFFu),
       GL_NO_ERROR},
      {"stencil operation GL_NEVER", AnyKind, call("glStencilOp", GLenum(GL_KEEP), GLenum(GL_NEVER), GLenum(GL_KEEP)),
       GL_INVALID_ENUM},
      {"stencil operations", AnyKind, call("glStencilOp", GLenum(GL_INCR_WRAP), GLenum(GL_INVERT), GLenum(GL_ZERO)),
       GL_NO_ERROR},
      {"stencil write mask", AnyKind, call("glStencilMask", 0x0Fu), GL_NO_ERROR},
      {"separate function of face GL_LEFT", Compat | Core | Gles31,
       call("glStencilFuncSeparate", GLenum(GL_LEFT), GLenum(GL_EQUAL), GLint(0), 0u), GL_INVALID_ENUM},
      {"separate function of a bad face and function", Compat | Core | Gles31,
       call("glStencilFuncSeparate", GLenum(GL_LEFT), GLenum(0), GLint(0), 0u), GL_INVALID_ENUM},
      {"separate function of the back face", Compat | Core | Gles31,
       call("glStencilFuncSeparate", GLenum(GL_BACK), GLenum(GL_GREATER), GLint(2), 3u), GL_NO_ERROR},
      {"separate operation GL_INCR_WRAP as a face", Compat | Core | Gles31,
       call("glStencilOpSeparate", GLenum(GL_INCR_WRAP), GLenum(GL_KEEP), GLenum(GL_KEEP), GLenum(GL_KEEP)),
       GL_INVALID_ENUM},
      {"separate operation not in the table", Compat | Core | Gles31,
       call("glStencilOpSeparate", GLenum(GL_FRONT), GLenum(GL_KEEP), GLenum(GL_ONE), GLenum(GL_KEEP)),
       GL_INVALID_ENUM},
      {"separate operations of both faces", Compat | Core | Gles31,
       call("glStencilOpSeparate", GLenum(GL_FRONT_AND_BACK), GLenum(GL_KEEP), GLenum(GL_DECR), GLenum(GL_REPLACE)),
       GL_NO_ERROR},
      {"separate mask of face GL_NONE", Compat | Core | Gles31, call("glStencilMaskSeparate", GLenum(GL_NONE), 1u),
       GL_INVALID_ENUM},
      {"separate mask of the front face", Compat | Core | Gles31,
       call("glStencilMaskSeparate", GLenum(GL_FRONT), 1u), GL_NO_ERROR},
      {"viewport of negative width", AnyKind, call("glViewport", i0, i0, GLsizei(-1), GLsizei(10)), GL_INVALID_VALUE},
      {"viewport of negative height", AnyKind, call("glViewport", i0, i0, GLsizei(10), GLsizei(-1)), GL_INVALID_VALUE},
      {"empty viewport", AnyKind, call("glViewport", i0, i0, GLsizei(0), GLsizei(0)), GL_NO_ERROR},
      {"viewport past the hardware's size", AnyKind, call("glViewport", GLint(-40000), GLint(40000), GLsizei(20000),
                                                      GLsizei(20000)), GL_NO_ERROR},
      {"scissor of negative width", AnyKind, call("glScissor", i0, i0, GLsizei(-1), GLsizei(10)), GL_INVALID_VALUE},
      {"scissor of negative height", AnyKind, call("glScissor", i0, i0, GLsizei(10), GLsizei(-1)), GL_INVALID_VALUE},
      {"scissor at a negative origin", AnyKind, call("glScissor", GLint(-5), GLint(-5), GLsizei(10), GLsizei(10)),
       GL_NO_ERROR},
      {"line width 0", AnyKind, call("glLineWidth", 0.0f), GL_INVALID_VALUE},
      {"negative line width", AnyKind, call("glLineWidth", -1.0f), GL_INVALID_VALUE},
      {"line width NaN", AnyKind, call("glLineWidth", std::nanf("")), GL_INVALID_VALUE},
      {"line width 1", AnyKind, call("glLineWidth", 1.0f), GL_NO_ERROR},
      {"a wide line outside a forward-compatible context", AnyKind, call("glLineWidth", 2.0f), GL_NO_ERROR},
      {"line stipple", Compat, call("glLineStipple", GLint(3), GLushort(0xAAAA)), GL_NO_ERROR},
      {"line stipple factor past 256", Compat, call("glLineStipple", GLint(1000), GLushort(0xAAAA)), GL_NO_ERROR},
      {"depth offset", AnyKind, call("glPolygonOffset", 1.0f, 2.0f), GL_NO_ERROR},
      {"depth offset with a clamp", AnyKind, call("glPolygonOffsetClampEXT", 1.0f, 2.0f, 0.5f), GL_NO_ERROR},
      {"shade model GL_FLAT", Compat | Gles1, call("glShadeModel", GLenum(0x1D00)), GL_NO_ERROR},
      {"shade model GL_LINE", Compat | Gles1, call("glShadeModel", GLenum(GL_LINE)), GL_INVALID_ENUM},
      {"first-vertex convention", Compat | Core, call("glProvokingVertex", GLenum(GL_FIRST_VERTEX_CONVENTION)),
       GL_NO_ERROR},
      {"provoking vertex GL_FRONT", Compat | Core, call("glProvokingVertex", GLenum(GL_FRONT)), GL_INVALID_ENUM},
      {"reversed depth range", Compat | Core, call("glDepthRange", 1.0, 0.0), GL_NO_ERROR},
      {"depth range past [0, 1]", AnyKind, call("glDepthRangef", -1.0f, 2.0f), GL_NO_ERROR},
      {"depth range NaN", AnyKind, call("glDepthRangef", std::nanf(""), 0.5f), GL_NO_ERROR},
      {"alpha function past GL_ALWAYS", Compat | Gles1, call("glAlphaFunc", GLenum(GL_ALWAYS + 1), 0.5f),
       GL_INVALID_ENUM},
      {"alpha reference above 1", Compat | Gles1, call("glAlphaFunc", GLenum(GL_GREATER), 2.5f), GL_NO_ERROR},
      {"enable of no capability", AnyKind, call("glEnable", GLenum(0x1234)), GL_INVALID_ENUM},
      {"disable of no capability", AnyKind, call("glDisable", GLenum(GL_LESS)), GL_INVALID_ENUM},
      {"dithering off", AnyKind, call("glDisable", GLenum(0x0BD0)), GL_NO_ERROR},
      {"dithering", AnyKind, call("glEnable", GLenum(0x0BD0)), GL_NO_ERROR},
      {"depth test", AnyKind, call("glEnable", GLenum(GL_DEPTH_TEST)), GL_NO_ERROR},
      {"depth test again", AnyKind, call("glEnable", GLenum(GL_DEPTH_TEST)), GL_NO_ERROR},
      {"depth offset", AnyKind, call("glEnable", GLenum(GL_POLYGON_OFFSET_FILL)), GL_NO_ERROR},
      {"blending off", AnyKind, call("glDisable", GLenum(GL_BLEND)), GL_NO_ERROR},
      {"lighting without the deprecated features", Core, call("glEnable", GLenum(0x0B50)), GL_INVALID_ENUM},
      {"alpha test without the deprecated features", Core, call("glDisable", GLenum(0x0BC0)), GL_INVALID_ENUM},
      {"lighting", Compat | Gles1 | Gles31, call("glEnable", GLenum(0x0B50)), GL_NO_ERROR},
      {"line stipple", Compat, call("glEnable", GLenum(0x0B24)), GL_NO_ERROR},
      {"the coarse-fragment capability", AnyKind, call("glEnable", GLenum(0x9503)), GL_NO_ERROR},
      {"clip distance 7", Compat | Core, call("glEnable", GLenum(GL_CLIP_DISTANCE0 + 7)), GL_NO_ERROR},
      {"blend equation GL_MAX", Compat | Core | Gles31, call("glBlendEquation", GLenum(GL_MAX)), GL_NO_ERROR},
      {"blend equation GL_ZERO", Compat | Core | Gles31, call("glBlendEquation", GLenum(GL_ZERO)), GL_INVALID_ENUM},
      {"blend colour out of [0, 1]", Compat | Core | Gles31, call("glBlendColor", 2.0f, -1.0f, 0.5f, 0.25f),
       GL_NO_ERROR},
      {"blend factor not in the table", AnyKind, call("glBlendFunc", GLenum(0x1234), GLenum(GL_ONE)), GL_INVALID_ENUM},
      {"blend factors of transparency", AnyKind, call("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA)),
       GL_NO_ERROR},
      {"the same factors again", AnyKind, call("glBlendFunc", GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA)),
       GL_NO_ERROR},
      {"saturation as the destination factor", AnyKind, call("glBlendFunc", GLenum(GL_ONE), GLenum(GL_SRC_ALPHA_SATURATE)),
       GL_NO_ERROR},
      {"the source colour as source factor in ES", Gles1 | Gles31,
       call("glBlendFunc", GLenum(GL_SRC_COLOR), GLenum(GL_ZERO)), GL_NO_ERROR},
      {"a separate alpha factor not in the table", Compat | Core | Gles31,
       call("glBlendFuncSeparate", GLenum(GL_ONE), GLenum(GL_ZERO), GLenum(GL_ONE), GLenum(0x1234)), GL_INVALID_ENUM},
      {"indexed blend factors of the last draw buffer", Compat | Core | Gles31,
       call("glBlendFunci", GLuint(7), GLenum(GL_SRC_ALPHA), GLenum(GL_ONE)), GL_NO_ERROR},
      {"indexed blend factors past the last draw buffer", Compat | Core | Gles31,
       call("glBlendFunci", GLuint(8), GLenum(GL_ONE), GLenum(GL_ONE)), GL_INVALID_VALUE},
      {"the index is checked before the factors", Compat | Core | Gles31,
       call("glBlendFuncSeparatei", GLuint(8), GLenum(0x1234), GLenum(GL_ONE), GLenum(GL_ONE), GLenum(GL_ONE)),
       GL_INVALID_VALUE},
      {"an indexed alpha factor not in the table", Compat | Core | Gles31,
       call("glBlendFuncSeparatei", GLuint(2), GLenum(GL_ONE), GLenum(GL_ONE), GLenum(GL_ONE), GLenum(0x1234)),
       GL_INVALID_ENUM},
      {"indexed blend equation GL_MIN", Compat | Core | Gles31, call("glBlendEquationi", GLuint(3), GLenum(GL_MIN)),
       GL_NO_ERROR},
      {"indexed blend equation past the last draw buffer", Compat | Core | Gles31,
       call("glBlendEquationi", GLuint(8), GLenum(GL_FUNC_ADD)), GL_INVALID_VALUE},
      {"indexed blend equation GL_ZERO", Compat | Core | Gles31, call("glBlendEquationi", GLuint(0), GLenum(GL_ZERO)),
       GL_INVALID_ENUM},
      {"separate blend equations", Compat | Core | Gles31,
       call("glBlendEquationSeparate", GLenum(GL_FUNC_SUBTRACT), GLenum(GL_MAX)), GL_NO_ERROR},
      {"an advanced equation is no separate equation", Compat | Core | Gles31,
       call("glBlendEquationSeparate", GLenum(GL_MULTIPLY_KHR), GLenum(GL_FUNC_ADD)), GL_INVALID_ENUM},
      {"an advanced alpha equation", Compat | Core | Gles31,
       call("glBlendEquationSeparatei", GLuint(1), GLenum(GL_FUNC_ADD), GLenum(GL_MULTIPLY_KHR)), GL_INVALID_ENUM},
      {"separate equations past the last draw buffer", Compat | Core | Gles31,
       call("glBlendEquationSeparatei", GLuint(8), GLenum(GL_FUNC_ADD), GLenum(GL_FUNC_ADD)), GL_INVALID_VALUE},
      {"separate equations of one draw buffer", Compat | Core | Gles31,
       call("glBlendEquationSeparatei", GLuint(5), GLenum(GL_FUNC_REVERSE_SUBTRACT), GLenum(GL_MIN)), GL_NO_ERROR},
      {"blending of the last draw buffer", Compat | Core | Gles31, call("glEnablei", GLenum(GL_BLEND), GLuint(7)),
       GL_NO_ERROR},
      {"blending past the last draw buffer", Compat | Core | Gles31, call("glEnablei", GLenum(GL_BLEND), GLuint(8)),
       GL_INVALID_VALUE},
      {"the scissor test of the last viewport", Compat | Core | Gles31,
       call("glDisablei", GLenum(GL_SCISSOR_TEST), GLuint(15)), GL_NO_ERROR},
      {"the scissor test past the last viewport", Compat | Core | Gles31,
       call("glEnablei", GLenum(GL_SCISSOR_TEST), GLuint(16)), GL_INVALID_VALUE},
      {"a unit's texture target by index, with direct state access", Compat,
       call("glEnablei", GLenum(GL_TEXTURE_2D), GLuint(2)), GL_NO_ERROR},
      {"a texture target where it is gone", Core, call("glEnablei", GLenum(GL_TEXTURE_2D), GLuint(2)),
       GL_INVALID_ENUM},
      {"a texture target without direct state access", Gles31, call("glEnablei", GLenum(GL_TEXTURE_2D), GLuint(2)),
       GL_INVALID_ENUM},
      {"the texture target of unit 8 by index", Compat, call("glDisablei", GLenum(GL_TEXTURE_2D), GLuint(8)),
       GL_INVALID_ENUM},
      {"a unit's coordinate generation by index", Compat, call("glEnablei", GLenum(0x0C61), GLuint(7)), GL_NO_ERROR},
      {"the external target has no indexed form", Compat, call("glEnablei", GLenum(0x8D65), GLuint(0)),
       GL_INVALID_ENUM},
      {"a capability without indexed forms", Compat | Core | Gles31,
       call("glDisablei", GLenum(GL_DEPTH_TEST), GLuint(0)), GL_INVALID_ENUM},
      {"depth clamping", Compat | Core, call("glEnable", GLenum(GL_DEPTH_CLAMP)), GL_NO_ERROR},
      {"depth clamping without its extension", Gles1 | Gles31, call("glEnable", GLenum(GL_DEPTH_CLAMP)),
       GL_INVALID_ENUM},
      {"near clamping without its extension", Gles1 | Gles31, call("glDisable", GLenum(0x901E)), GL_INVALID_ENUM},
      {"program point sizes", Compat | Core, call("glEnable", GLenum(GL_PROGRAM_POINT_SIZE)), GL_NO_ERROR},
      {"program point sizes in ES", Gles1 | Gles31, call("glEnable", GLenum(GL_PROGRAM_POINT_SIZE)),
       GL_INVALID_ENUM},
      {"seamless cube maps", Compat | Core, call("glEnable", GLenum(GL_TEXTURE_CUBE_MAP_SEAMLESS)), GL_NO_ERROR},
      {"seamless cube maps in ES", Gles1 | Gles31, call("glEnable", GLenum(GL_TEXTURE_CUBE_MAP_SEAMLESS)),
       GL_INVALID_ENUM},
      {"primitive restart in ES", Gles1 | Gles31, call("glEnable", GLenum(GL_PRIMITIVE_RESTART)), GL_INVALID_ENUM},
      {"texture-coordinate generation of S", Compat, call("glEnable", GLenum(0x0C60)), GL_NO_ERROR},
      {"generation of S where S, T and R go together is refused silently", Gles1, call("glEnable", GLenum(0x0C60)),
       GL_NO_ERROR},
      {"S, T and R together", Gles1, call("glEnable", GLenum(0x8D60)), GL_NO_ERROR},
      {"S, T and R together without their extension is refused silently", Compat,
       call("glEnable", GLenum(0x8D60)), GL_NO_ERROR},
      {"generation on texture unit 8", Compat,
       [] {
         // This row needs two calls, hence a lambda in place of call(). The unit stays selected
         // after the row ends, which is why the next row selects unit 0 again; without it later
         // calls on per-unit state would still address unit 8.
         gl("glActiveTexture", GLenum(GL_TEXTURE8));
         // GL keeps the first error until it is read, so the GL_INVALID_OPERATION expected here
         // also shows that selecting unit 8 raised none. The same kind of unit named through an
         // indexed call, as in glDisablei(GL_TEXTURE_2D, 8), gives GL_INVALID_ENUM instead.
         gl("glEnable", GLenum(0x0C61));
       },
       GL_INVALID_OPERATION},
      {"back on unit 0", Compat, call("glActiveTexture", GLenum(GL_TEXTURE0)), GL_NO_ERROR},
      {"conservative rasterisation without its extension is refused silently", AnyKind,
       call("glEnable", GLenum(0x83FE)), GL_NO_ERROR},
      {"every channel masked", AnyKind, call("glColorMask", GLboolean(0), GLboolean(0), GLboolean(0), GLboolean(0)),
       GL_NO_ERROR},
      {"the last draw buffer's mask", Compat | Core | Gles31,
       call("glColorMaski", GLuint(7), GLboolean(1), GLboolean(0), GLboolean(1), GLboolean(0)), GL_NO_ERROR},
      {"a mask past the last draw buffer", Compat | Core | Gles31,
       call("glColorMaski", GLuint(8), GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1)), GL_INVALID_VALUE},
      {"sample shading on", Compat | Core | Gles31, call("glEnable", GLenum(GL_SAMPLE_SHADING)), GL_NO_ERROR},
      {"a minimum sample-shading value above 1 is clamped", Compat | Core | Gles31, call("glMinSampleShading", 2.0f),
       GL_NO_ERROR},
      {"clamp value 2", Compat | Core, call("glClampColor", GLenum(GL_CLAMP_READ_COLOR), GLenum(2)), GL_INVALID_ENUM},
      {"clamp target GL_RED", Compat | Core, call("glClampColor", GLenum(GL_RED), GLenum(GL_TRUE)), GL_INVALID_ENUM},
      {"read clamp GL_FIXED_ONLY", Compat | Core, call("glClampColor", GLenum(GL_CLAMP_READ_COLOR), GLenum(GL_FIXED_ONLY)),
       GL_NO_ERROR},
      {"vertex clamp with the compatibility profile", Compat, call("glClampColor", GLenum(0x891A), GLenum(GL_TRUE)),
       GL_NO_ERROR},
      {"vertex clamp in a core profile", Core, call("glClampColor", GLenum(0x891A), GLenum(GL_TRUE)), GL_INVALID_ENUM},
      {"fragment clamp with the compatibility profile", Compat, call("glClampColor", GLenum(0x891B), GLenum(GL_FALSE)),
       GL_NO_ERROR},
      {"fragment clamp in a core profile", Core, call("glClampColor", GLenum(0x891B), GLenum(GL_FALSE)),
       GL_INVALID_ENUM},
      {"clip origin GL_LOWER_LEFT - 1", Compat | Core,
       call("glClipControl", GLenum(GL_LOWER_LEFT - 1), GLenum(GL_ZERO_TO_ONE)), GL_INVALID_ENUM},
      {"clip depth mode GL_ZERO_TO_ONE + 1", Compat | Core,
       call("glClipControl", GLenum(GL_UPPER_LEFT), GLenum(GL_ZERO_TO_ONE + 1)), GL_INVALID_ENUM},
      {"clip control", Compat | Core, call("glClipControl", GLenum(GL_UPPER_LEFT), GLenum(GL_ZERO_TO_ONE)),
       GL_NO_ERROR},
      {"the same clip control again", Compat | Core,
       call("glClipControl", GLenum(GL_UPPER_LEFT), GLenum(GL_ZERO_TO_ONE)), GL_NO_ERROR},
      {"coarse-fragment mode by a float name", Compat | Core,
       call("glCoarseFragmentParameteriZAREL", GLenum(0x9505), GLint(0x950E)), GL_INVALID_ENUM},
      {"coarse-fragment mode 0", Compat | Core, call("glCoarseFragmentParameteriZAREL", GLenum(0x9504), GLint(0)),
       GL_INVALID_VALUE},
      {"coarse-fragment mode", Compat | Core, call("glCoarseFragmentParameteriZAREL", GLenum(0x9504), GLint(0x8576)),
       GL_NO_ERROR},
      {"coarse-fragment float by the mode's name", Compat | Core,
       call("glCoarseFragmentParameterfZAREL", GLenum(0x9504), 1.0f), GL_INVALID_ENUM},
      {"coarse-fragment float past the last name", Compat | Core,
       call("glCoarseFragmentParameterfZAREL", GLenum(0x950E), 1.0f), GL_INVALID_ENUM},
      {"coarse-fragment float out of any range", Compat | Core,
       call("glCoarseFragmentParameterfZAREL", GLenum(0x9509), -100.0f), GL_NO_ERROR},
  };
  // Building the table calls no GL function, as each row only stores something to call. The calls
  // are made from here, so what a row's stored pointer refers to must still exist at this point.
  expectErrorsAndNoSubmission(cases);
}

// The rasterisation, fog and point setters by context kind: the hint
// targets each API has, the faces of glPolygonMode, the sample-mask word,
// the indexed scissor ranges, the fixed-point forms, and the fog and point
// values their parameters take.
TEST_P(StateSettersDriverTest, RasterFogAndPointSettersTakeWhatTheirContextAllows) {
  // The kinds are bits, so a set of them is their OR. Gles1 joins Compat in the second set because
  // both keep fog, the perspective hint and point attenuation; Core and Gles31 belong with neither
  // in those rows.
  const unsigned desktop = Compat | Core, fixedFunction = Compat | Gles1;
  // These two hints belong to the deprecated features, and the core header included above declares
  // no names for them. They differ in where they are refused: the mipmap hint in Core alone, the
  // perspective hint in both Core and Gles31.
  const GLenum kPerspectiveHint = 0x0C50, kMipmapHint = 0x8192;
  // The four fog parameters follow different rules. The density must not be negative, the colour
  // has no scalar form, the coordinate source is refused in ES 1, and the mode is an enum even
  // when it arrives as a float. Mode 2048.9 passes, as its whole part 2048, 0x0800, is GL_EXP. NaN
  // and 1e20 have no 32-bit integer value, and a plain C++ conversion of either would be
  // undefined, so they need a test of their own and must end as GL_INVALID_ENUM.
  const GLenum kFogMode = 0x0B65, kFogDensity = 0x0B62, kFogColor = 0x0B66, kFogCoordSrc = 0x8450;
  // The two point parameters are opposites in form: the sprite origin is taken as a scalar and
  // refused as a vector, the attenuation the other way round. An origin of 36001.4 passes because
  // it converts to 36001, which is 0x8CA1, GL_LOWER_LEFT. An origin of -1 is refused as a value,
  // not as an enum.
  const GLenum kSpriteOrigin = 0x8CA0, kAttenuation = 0x8129;
  // Two scissor boxes of x, y, width and height, end to end. The boxes themselves are valid, so
  // only the range of viewports decides: from 14 the two fill viewports 14 and 15, while from 15
  // the second would land on 16, past the last one.
  static const GLint kBoxes[8] = {0, 0, 4, 4, 0, 0, 4, 4};
  // The rows store the addresses of these values and read them when the call is made. The origin
  // is a valid one, so its refusal comes from the vector form alone. The attenuation begins with
  // -1 to show that a negative term is accepted, unlike a negative density or origin.
  static const GLfloat kOrigin = 0x8CA1, kAttenuationTerms[3] = {-1, 0, 0};
  // Fixed-point arguments are 16.16 numbers: 0x18000 is a line width of 1.5, 0x8000 a coverage of
  // 0.5 and -0x20000 an offset of -2. An enum passed through a fixed-point form is not scaled:
  // glFogx takes 0x0801 as the mode GL_EXP2, where a scaled reading would give about 0.03. For
  // polygon modes, Compat takes a single face, while Core and the ES form take GL_FRONT_AND_BACK
  // only.
  const EntryPointCase cases[] = {
      {"the polygon smoothing hint", desktop, call("glHint", GLenum(GL_POLYGON_SMOOTH_HINT), GLenum(GL_NICEST)),
       GL_NO_ERROR},
      {"the polygon smoothing hint in ES", Gles1 | Gles31,
       call("glHint", GLenum(GL_POLYGON_SMOOTH_HINT), GLenum(GL_NICEST)), GL_INVALID_ENUM},
      {"the mipmap hint", Compat | Gles1 | Gles31, call("glHint", kMipmapHint, GLenum(GL_NICEST)), GL_NO_ERROR},
      {"the mipmap hint without the deprecated features", Core, call("glHint", kMipmapHint, GLenum(GL_NICEST)),
       GL_INVALID_ENUM},
      {"the derivative hint", AnyKind, call("glHint", GLenum(GL_FRAGMENT_SHADER_DERIVATIVE_HINT), GLenum(GL_FASTEST)),
       GL_NO_ERROR},
      {"the perspective hint", fixedFunction, call("glHint", kPerspectiveHint, GLenum(GL_DONT_CARE)), GL_NO_ERROR},
      {"the perspective hint where it is gone", Core | Gles31, call("glHint", kPerspectiveHint, GLenum(GL_DONT_CARE)),
       GL_INVALID_ENUM},
      {"a hint mode that is none", AnyKind, call("glHint", GLenum(GL_FRAGMENT_SHADER_DERIVATIVE_HINT), GLenum(GL_LESS)),
       GL_INVALID_ENUM},
      {"a target that is no hint", AnyKind, call("glHint", GLenum(GL_DEPTH_TEST), GLenum(GL_NICEST)), GL_INVALID_ENUM},
      {"one face's fill mode", Compat, call("glPolygonMode", GLenum(GL_FRONT), GLenum(GL_LINE)), GL_NO_ERROR},
      {"one face's fill mode without the deprecated features", Core,
       call("glPolygonMode", GLenum(GL_FRONT), GLenum(GL_LINE)), GL_INVALID_ENUM},
      {"points on both faces", desktop, call("glPolygonMode", GLenum(GL_FRONT_AND_BACK), GLenum(GL_POINT)),
       GL_NO_ERROR},
      {"a fill mode that is none", desktop, call("glPolygonMode", GLenum(GL_FRONT_AND_BACK), GLenum(GL_TRIANGLES)),
       GL_INVALID_ENUM},
      {"a face that is none", desktop, call("glPolygonMode", GLenum(GL_LEFT), GLenum(GL_FILL)), GL_INVALID_ENUM},
      {"one face's fill mode in ES", Gles31, call("glPolygonModeNV", GLenum(GL_BACK), GLenum(GL_LINE)),
       GL_INVALID_ENUM},
      {"wireframe in ES", Gles31, call("glPolygonModeNV", GLenum(GL_FRONT_AND_BACK), GLenum(GL_LINE)), GL_NO_ERROR},
      {"the sample-mask word 1", Compat | Core | Gles31, call("glSampleMaski", GLuint(1), GLbitfield(0xF)),
       GL_INVALID_VALUE},
      {"the sample-mask word 0", Compat | Core | Gles31, call("glSampleMaski", GLuint(0), GLbitfield(0xF)),
       GL_NO_ERROR},
      {"the scissor box of viewport 15", desktop,
       call("glScissorIndexed", GLuint(15), GLint(0), GLint(0), GLsizei(1), GLsizei(1)), GL_NO_ERROR},
      {"a scissor box of viewport 16", desktop,
       call("glScissorIndexed", GLuint(16), GLint(0), GLint(0), GLsizei(1), GLsizei(1)), GL_INVALID_VALUE},
      {"an indexed scissor box of negative width", desktop,
       call("glScissorIndexed", GLuint(2), GLint(0), GLint(0), GLsizei(-1), GLsizei(1)), GL_INVALID_VALUE},
      {"two boxes from viewport 15", desktop, call("glScissorArrayv", GLuint(15), GLsizei(2), kBoxes),
       GL_INVALID_VALUE},
      {"two boxes from viewport 14", desktop, call("glScissorArrayv", GLuint(14), GLsizei(2), kBoxes), GL_NO_ERROR},
      {"a fixed-point line width of 0", Gles1, call("glLineWidthx", GLint(0)), GL_INVALID_VALUE},
      {"a fixed-point line width", Gles1, call("glLineWidthx", GLint(0x18000)), GL_NO_ERROR},
      {"a fixed-point point size of 0", Gles1, call("glPointSizex", GLint(0)), GL_INVALID_VALUE},
      {"a fixed-point depth offset", Gles1, call("glPolygonOffsetx", GLint(0x10000), GLint(-0x20000)),
       GL_NO_ERROR},
      {"a fixed-point coverage", Gles1, call("glSampleCoveragex", GLint(0x8000), GLboolean(GL_TRUE)), GL_NO_ERROR},
      {"fog mode 2048.9", fixedFunction, call("glFogf", kFogMode, 2048.9f), GL_NO_ERROR},
      {"fog mode NaN", fixedFunction, call("glFogf", kFogMode, std::nanf("")), GL_INVALID_ENUM},
      {"fog mode past 32 bits", fixedFunction, call("glFogf", kFogMode, 1e20f), GL_INVALID_ENUM},
      {"a negative fog density", fixedFunction, call("glFogf", kFogDensity, -0.5f), GL_INVALID_VALUE},
      {"the fog colour through a scalar form", Compat, call("glFogi", kFogColor, GLint(1)), GL_INVALID_ENUM},
      {"an integer fog colour", Compat,
       [] {
         // Integer colours span the whole int range: the largest value stands for 1, the smallest
         // for -1 and 1073741824 for about 0.5. The smallest is written as a subtraction because
         // 2147483648 does not fit an int, so a literal with a minus sign would have a wider type.
         const GLint colour[4] = {2147483647, 0, -2147483647 - 1, 1073741824};
         // The array lives inside the lambda, so its address is valid exactly as long as the call
         // needs it. The lambda can name kFogColor without capturing it because that is a const
         // integer with a constant initialiser; made a runtime value, it would need a capture.
         gl("glFogiv", kFogColor, colour);
       },
       GL_NO_ERROR},
      {"the fog coordinate source in ES 1", Gles1, call("glFogx", kFogCoordSrc, GLint(0x8451)), GL_INVALID_ENUM},
      {"a fixed-point fog mode taken as an enum", Gles1, call("glFogx", kFogMode, GLint(0x0801)), GL_NO_ERROR},
      {"a fixed-point fog colour", Gles1,
       [] {
         // In 16.16 this colour is 1, 0, 0.5 and 1. The components are scaled numbers, in contrast
         // to the fog mode of the row above, which is passed unscaled.
         const GLint colour[4] = {0x10000, 0, 0x8000, 0x10000};
         gl("glFogxv", kFogColor, colour);
       },
       GL_NO_ERROR},
      {"a negative sprite origin", fixedFunction, call("glPointParameterf", kSpriteOrigin, -1.0f), GL_INVALID_VALUE},
      {"sprite origin 36001.4", fixedFunction, call("glPointParameterf", kSpriteOrigin, 36001.4f), GL_NO_ERROR},
      {"the sprite origin through a vector form", fixedFunction, call("glPointParameterfv", kSpriteOrigin, &kOrigin),
       GL_INVALID_ENUM},
      {"the attenuation through a scalar form", fixedFunction, call("glPointParameterf", kAttenuation, 1.0f),
       GL_INVALID_ENUM},
      {"a negative attenuation term", fixedFunction, call("glPointParameterfv", kAttenuation, kAttenuationTerms),
       GL_NO_ERROR},
  };
  expectErrorsAndNoSubmission(cases);
}

// Every glEnable or glDisable of GL_LIGHTING that a context takes says
// that lighting is deprecated, an unchanged one too, while debug output
// is on.
class LightingDeprecationDriver : public LoadedContext {
protected:
  // A compatibility context, so that switching lighting is accepted without an error and the only
  // trace of its deprecation is the message. The debug request is what has messages reach the log
  // that the tests read.
  ContextRequest request() const override { return ContextRequest::compat().debug(); }
};

// The switches run as on, on again and off, so the second changes no state and must still be
// reported. The text says "Enable of" for glDisable as well, which is why one string serves all
// three passes.
TEST_F(LightingDeprecationDriver, EveryLightingSwitchSaysItIsDeprecated) {
  const std::string message = "Enable of GL_LIGHTING capability is deprecated.";
  // Empties the log of whatever creating the context left there, so that what is read later comes
  // from the calls below.
  drainLog();
  // The repeated "glEnable" is intended: it is the unchanged switch. Dropping it as a duplicate
  // would lose the case where the setter could return early before giving its message.
  for (const char* entry : {"glEnable", "glEnable", "glDisable"}) {
    SCOPED_TRACE(entry);
    gl(entry, GLenum(0x0B50));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Reading the log also empties it, so each pass must produce a message of its own; otherwise
    // the first message would satisfy the later passes too. A substring search leaves room for
    // other text around the message.
    EXPECT_NE(drainLog().find(message), std::string::npos);
  }
  // Fog is a fixed-function capability like lighting, yet switching it must log nothing. The
  // comparison with an empty string is strict, and it relies on the last pass of the loop having
  // drained the log.
  gl("glEnable", GLenum(0x0B60));
  EXPECT_EQ(drainLog(), "") << "fog says nothing";
  // The loop ended with lighting off, so the glEnable that follows is a real change of state and
  // still has to stay silent. The log is read only after both calls, so turning debug output off
  // must leave no message either.
  gl("glDisable", GLenum(GL_DEBUG_OUTPUT));
  gl("glEnable", GLenum(0x0B50));
  EXPECT_EQ(drainLog(), "") << "without debug output";
}

// The fog hint is deprecated, and said to be while debug output is on.
TEST_F(LightingDeprecationDriver, TheFogHintSaysItIsDeprecated) {
  // The whole log is compared below, so anything left from creating the context would make the
  // comparison fail.
  drainLog();
  // The hint is deprecated but still valid in this context: the call must both raise no error and
  // be reported.
  gl("glHint", GLenum(0x0C54), GLenum(GL_NICEST));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The two adjacent literals form one string. Comparing the complete log, not searching in it,
  // also fails on a second message or on any other text around this one.
  EXPECT_EQ(drainLog(), "API_ID_DEPRECATED_HINT deprecated behavior warning has been generated. Using of GL_FOG_HINT "
                        "hint is deprecated.");
  // A hint that is not deprecated goes through the same entry point and logs nothing, so the
  // warning depends on the target and not on glHint being called.
  gl("glHint", GLenum(GL_LINE_SMOOTH_HINT), GLenum(GL_NICEST));
  EXPECT_EQ(drainLog(), "");
}

// A forward-compatible context of version 3.0 or later has no wide lines.
class ForwardCompatibleSetters : public LoadedContext {
protected:
  // Starts from the ordinary core request and changes one flag. In the first table a width of 2 is
  // accepted, in core contexts too, so the refusal tested here comes from forward compatibility.
  ContextRequest request() const override {
    ContextRequest r = ContextRequest::core();
    r.ForwardCompatible = true;
    return r;
  }
};

// Width 1 follows the refused width 2 to show that the entry point still works and only the wide
// line is refused. Reading the error after the first call clears it, so the second check sees the
// second call alone.
TEST_F(ForwardCompatibleSetters, AWideLineIsAnInvalidValue) {
  gl("glLineWidth", 2.0f);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glLineWidth", 1.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// OpenGL ES 2.0 keeps GL_LIGHTING as a capability: only desktop contexts
// without the deprecated features refuse it.
class Es20Setters : public LoadedContext {
protected:
  // The context kinds of the tables name ES 1 and ES 3.1, so version 2.0 is asked for here
  // directly.
  ContextRequest request() const override { return ContextRequest::gles(2, 0); }
};

// Both directions are tried, as an enable and a disable could each refuse the capability. Only the
// absence of an error is checked, not any effect on drawing.
TEST_F(Es20Setters, LightingIsACapability) {
  gl("glEnable", GLenum(0x0B50));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDisable", GLenum(0x0B50));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A desktop context that a hung GPU has lost. The loss comes from a draw
// whose vertex counts the GPU was to store after a captured geometry
// stage: the hang keeps them from arriving, and the draw records
// GL_CONTEXT_LOST. (A reset alone loses no context here: desktop and
// OpenGL ES 3.1 contexts are only told of it.)
class LostContextSetters : public ShaderCompileContext {
protected:
  // Order matters: the base class first supplies a working context, then the back end is checked
  // and cleared, and only then is the context lost. The test bodies rely on being entered with the
  // loss complete and its error already read.
  void SetUp() override {
    ShaderCompileContext::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only. Without this check the
    // steps below would go on without the context they need.
    if (HasFatalFailure())
      return;
    // The text from dlerror() explains a back end that could not be loaded.
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    // Clears what an earlier test may have left in the back end. It has to come before
    // loseContext, which installs a stage configuration that a later reset would be expected to
    // drop.
    backEnd.reset();
    // The assertions inside loseContext also end only that function. This wrapper makes such a
    // failure fatal here, so no test runs its expectations against a context that was never lost.
    ASSERT_NO_FATAL_FAILURE(loseContext());
  }

  // Undoes SetUp in reverse, the back end first and the base class after it. Google Test calls
  // TearDown even when SetUp has failed, so this also runs after an early return there.
  void TearDown() override {
    backEnd.reset();
    ShaderCompileContext::TearDown();
  }

  // Builds the one kind of draw that has to wait for the GPU. A program captures the output of its
  // geometry stage, an empty capture is begun and ended, and glDrawTransformFeedback then asks for
  // as many vertices as were captured. With the next execution made to hang, that number never
  // arrives, and the draw finds the context lost.
  void loseContext() {
    // Static because the configuration stores only the address of these bytes; an automatic array
    // would be gone as soon as this function returned.
    static const uint8_t kernelCode[64] = {1};
    ZividoStageConfig config = {};
    config.kernels[0] = kernelCode;
    config.kernelSizes[0] = sizeof kernelCode;
    constexpr uint32_t kGeometryStage = 3;
    // Installed before any shader is compiled or linked, so it is in place by the time the
    // geometry stage is built.
    backEnd.setStageConfig(kGeometryStage, &config);
    const GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program,
       compiled(GL_VERTEX_SHADER, "#version 410\nin vec4 p;\nvoid main() { gl_Position = p; }\n"));
    // The geometry stage is what makes the count unknown in advance: it may emit fewer vertices
    // than max_vertices allows, so the number captured is settled only when the GPU has run it.
    // Its output v is the variable captured below, and the two names must match.
    gl("glAttachShader", program,
       compiled(GL_GEOMETRY_SHADER, "#version 410\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                    "out vec4 v;\nvoid main() { v = gl_in[0].gl_Position; gl_Position = v;\n"
                                    "EmitVertex(); }\n"));
    gl("glAttachShader", program,
       compiled(GL_FRAGMENT_SHADER, "#version 410\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
    const GLchar* captured = "v";
    // The list of captured variables takes effect at the next link, so this call has to stand
    // before linking. Made afterwards, it would leave the linked program with nothing to capture.
    gl("glTransformFeedbackVaryings", program, GLsizei(1), &captured, GLenum(GL_INTERLEAVED_ATTRIBS));
    linkExpectingSuccess(program);
    // The program must be current before the capture begins: glBeginTransformFeedback refuses to
    // start when no program with captured variables is in use.
    gl("glUseProgram", program);
    GLuint capture = 0, object = 0;
    gl("glGenBuffers", GLsizei(1), &capture);
    gl("glBindBuffer", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), capture);
    // Storage without initial data is enough, as nothing reads the captured vertices back. The
    // 1024 bytes cover the 512 that are bound below.
    gl("glBufferData", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLsizeiptr(1024), static_cast<const void*>(nullptr),
       GLenum(GL_STATIC_DRAW));
    gl("glGenTransformFeedbacks", GLsizei(1), &object);
    // Binding comes before the buffer range because the indexed buffer bindings belong to the
    // transform feedback object that is bound at the time. In the other order the range would go
    // to the default object and this one would have no buffer.
    gl("glBindTransformFeedback", GLenum(GL_TRANSFORM_FEEDBACK), object);
    // Half the buffer, from offset 0. Each captured vertex is one vec4 of 16 bytes, so the range
    // has room for 32 of them.
    gl("glBindBufferRange", GLenum(GL_TRANSFORM_FEEDBACK_BUFFER), GLuint(0), capture, GLintptr(0), GLsizeiptr(512));
    // No draw comes between begin and end, so nothing is captured, but the pair is still needed:
    // glDrawTransformFeedback gives GL_INVALID_OPERATION for an object whose capture has never
    // been ended. The mode GL_POINTS has to agree with the points that the geometry stage puts
    // out.
    gl("glBeginTransformFeedback", GLenum(GL_POINTS));
    gl("glEndTransformFeedback");
    // Client-memory vertices make the draw read the counts on the CPU.
    static const float points[12] = {};
    // With a buffer bound here, the pointer given below would be read as an offset into it.
    // Binding 0 makes it an address in client memory, which is what brings the counts to the CPU.
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
    gl("glEnableVertexAttribArray", GLuint(0));
    // Four floats for each vertex at a stride of 16 bytes: the 12 floats hold three vertices.
    gl("glVertexAttribPointer", GLuint(0), GLint(4), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(16),
       static_cast<const void*>(points));
    // Shows that the whole preparation went through. An error left pending here would be the one
    // read after the draw and would hide whether the draw recorded the loss.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Armed directly before the draw, because it strikes whichever execution comes next. Any step
    // placed in between that submits work would take the hang in its stead.
    kernel().hangNextExecution();
    // The vertex count comes from the capture object and not from an argument, so this call has to
    // obtain what the GPU was to store.
    gl("glDrawTransformFeedback", GLenum(GL_POINTS), object);
    // Confirms the loss and also takes the error, so the first call of a test does not inherit it.
    ASSERT_EQ(glError(), GLenum(GL_CONTEXT_LOST));
  }

  // A member, not a local of SetUp, so that it outlives the test body and can still be reset in
  // TearDown.
  StandInBackEnd backEnd;
};

// In a lost context the setters that test the lost flag record
// GL_CONTEXT_LOST before any error of their own: before the glBegin/glEnd
// refusal, a draw buffer past the last and a bad enum. The setters that do
// not test it keep working: they record their own errors, and the matrix
// stack pushes and pops.
TEST_F(LostContextSetters, TheLostTestComesFirstAndOnlyWhereTheSetterMakesIt) {
  // Several rows offer the setter more than one error: glBlendFunci gets both a draw buffer past
  // the last and a bad factor, and must report neither. The rows from glAlphaFunc on show setters
  // that ignore the loss. The last three depend on their order: the push leaves two matrices, the
  // first pop takes one away, and the second pop finds only the last one and underflows.
  checkErrors({
      {"glDepthFunc(GL_EQUAL)", [] { gl("glDepthFunc", GLenum(GL_EQUAL)); }, GL_CONTEXT_LOST},
      {"glDepthFunc of a bad function", [] { gl("glDepthFunc", GLenum(GL_NEVER - 1)); }, GL_CONTEXT_LOST},
      {"glBlendFunci past the last draw buffer with a bad factor",
       [] { gl("glBlendFunci", GLuint(8), GLenum(0x1234), GLenum(GL_ONE)); }, GL_CONTEXT_LOST},
      {"glColorMaski past the last draw buffer",
       [] { gl("glColorMaski", GLuint(8), GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1)); },
       GL_CONTEXT_LOST},
      {"glLineWidth(0), its argument tested after the lost flag", [] { gl("glLineWidth", 0.0f); },
       GL_CONTEXT_LOST},
      {"glClearColor, which flushes nothing", [] { gl("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f); }, GL_CONTEXT_LOST},
      {"glAlphaFunc(GL_GREATER, 2.5)", [] { gl("glAlphaFunc", GLenum(GL_GREATER), 2.5f); }, GL_NO_ERROR},
      {"glAlphaFunc of a bad function", [] { gl("glAlphaFunc", GLenum(GL_ALWAYS + 1), 0.5f); }, GL_INVALID_ENUM},
      {"glLogicOp past GL_SET", [] { gl("glLogicOp", GLenum(GL_SET + 1)); }, GL_INVALID_ENUM},
      {"glShadeModel(GL_LINE)", [] { gl("glShadeModel", GLenum(GL_LINE)); }, GL_INVALID_ENUM},
      {"glPointSize(0)", [] { gl("glPointSize", 0.0f); }, GL_INVALID_VALUE},
      {"a negative fog density", [] { gl("glFogf", GLenum(0x0B62), -0.5f); }, GL_INVALID_VALUE},
      {"coarse-fragment mode 0", [] { gl("glCoarseFragmentParameteriZAREL", GLenum(0x9504), GLint(0)); },
       GL_INVALID_VALUE},
      {"glPushMatrix", [] { gl("glPushMatrix"); }, GL_NO_ERROR},
      {"glPopMatrix of the pushed matrix", [] { gl("glPopMatrix"); }, GL_NO_ERROR},
      {"glPopMatrix of the last matrix", [] { gl("glPopMatrix"); }, GL_STACK_UNDERFLOW},
  });
  // Three orders of testing show up between glBegin and glEnd. glDepthFunc and glColorMaski look
  // at the lost flag first, glAlphaFunc and glLoadIdentity know only the glBegin/glEnd refusal,
  // and glPointSize tests its argument before that refusal. The arguments of the other rows are
  // valid, so that the tests of the call's place and of the loss are the only ones in play.
  checkErrorsInsideBeginEnd({
      {"glDepthFunc inside glBegin/glEnd", [] { gl("glDepthFunc", GLenum(GL_EQUAL)); }, GL_CONTEXT_LOST},
      {"glColorMaski inside glBegin/glEnd",
       [] { gl("glColorMaski", GLuint(0), GLboolean(1), GLboolean(1), GLboolean(1), GLboolean(1)); },
       GL_CONTEXT_LOST},
      {"glAlphaFunc inside glBegin/glEnd", [] { gl("glAlphaFunc", GLenum(GL_LESS), 0.5f); }, GL_INVALID_OPERATION},
      {"glPointSize(0) inside glBegin/glEnd, its argument first", [] { gl("glPointSize", 0.0f); },
       GL_INVALID_VALUE},
      {"glLoadIdentity inside glBegin/glEnd", [] { gl("glLoadIdentity"); }, GL_INVALID_OPERATION},
  });
}

// A TEST_P has no parameters until its suite is instantiated. This line serves both tests of the
// suite above, and the last argument names each run after its context case.
INSTANTIATE_TEST_SUITE_P(Contexts, StateSettersDriverTest, ::testing::ValuesIn(kContextCases), contextCaseName);

// The blend factors and equations each kind of context takes. Desktop
// contexts offer the squared factors, so each colour factor is taken on
// either side everywhere (the refusal without them is shown in process).
class BlendFactorsDriverTest : public ContextKindTest {};

// Takes the blending setters further than the first table does, with more of the borders between
// valid and invalid enums and with the older and fixed-point forms.
TEST_P(BlendFactorsDriverTest, FactorsAndEquationsFollowTheContextsRules) {
  // The set for the indexed setters equals desktop plus Gles31, spelled out; it leaves out Gles1
  // alone.
  const unsigned desktop = Compat | Core, indexed = Compat | Core | Gles31;
  // Some bad values lie inside a range and not past its end, so a test of first and last value
  // would accept them. 0x8009 sits between GL_MAX, 0x8008, and GL_FUNC_SUBTRACT, 0x800A; 0x929D
  // sits between GL_SOFTLIGHT_KHR, 0x929C, and GL_DIFFERENCE_KHR, 0x929E. "Target 8 before a bad
  // equation" has two faults, and GL_INVALID_VALUE shows that the index is tested first. The
  // fixed-point alpha reference 0x28000 is 2.5, above 1 and still accepted.
  const EntryPointCase cases[] = {
      {"source colour as source", AnyKind, call("glBlendFunc", GLenum(GL_SRC_COLOR), GLenum(GL_ZERO)),
       GL_NO_ERROR},
      {"destination colour as destination", AnyKind,
       call("glBlendFunc", GLenum(GL_ONE), GLenum(GL_ONE_MINUS_DST_COLOR)), GL_NO_ERROR},
      {"each colour on the side it always takes", AnyKind,
       call("glBlendFunc", GLenum(GL_DST_COLOR), GLenum(GL_ONE_MINUS_SRC_COLOR)), GL_NO_ERROR},
      {"alpha saturate on both sides", AnyKind,
       call("glBlendFunc", GLenum(GL_SRC_ALPHA_SATURATE), GLenum(GL_SRC_ALPHA_SATURATE)), GL_NO_ERROR},
      {"a second-source factor", desktop | Gles31, call("glBlendFunc", GLenum(GL_SRC1_ALPHA), GLenum(GL_ONE)),
       GL_NO_ERROR},
      {"an equation as a factor", AnyKind, call("glBlendFunc", GLenum(GL_FUNC_ADD), GLenum(GL_ONE)), GL_INVALID_ENUM},
      {"a bad alpha destination alone", desktop | Gles31,
       call("glBlendFuncSeparate", GLenum(GL_ONE), GLenum(GL_ONE), GLenum(GL_ONE), GLenum(GL_SRC_ALPHA_SATURATE + 1)),
       GL_INVALID_ENUM},
      {"the gap in the advanced equations", desktop | Gles31, call("glBlendEquation", GLenum(0x929D)),
       GL_INVALID_ENUM},
      {"an advanced equation", Gles31, call("glBlendEquation", GLenum(GL_MULTIPLY_KHR)), GL_NO_ERROR},
      {"an advanced equation in a separate call", desktop | Gles31,
       call("glBlendEquationSeparate", GLenum(GL_MULTIPLY_KHR), GLenum(GL_FUNC_ADD)), GL_INVALID_ENUM},
      {"0x8009 inside the basic range", desktop | Gles31, call("glBlendEquation", GLenum(0x8009)), GL_INVALID_ENUM},
      {"target 8 before a bad equation", indexed, call("glBlendEquationi", GLuint(8), GLenum(0x1234)),
       GL_INVALID_VALUE},
      {"target 3 alone", indexed, call("glBlendEquationi", GLuint(3), GLenum(GL_MIN)), GL_NO_ERROR},
      {"factors of target 8", indexed, call("glBlendFunci", GLuint(8), GLenum(GL_ONE), GLenum(GL_ONE)),
       GL_INVALID_VALUE},
      {"a bad equation of target 7", indexed, call("glBlendEquationSeparatei", GLuint(7), GLenum(GL_FUNC_ADD),
                                                   GLenum(GL_MULTIPLY_KHR)),
       GL_INVALID_ENUM},
      {"the blend barrier", indexed, call("glBlendBarrierKHR"), GL_NO_ERROR},
      {"the blend barrier's core name", Gles31, call("glBlendBarrier"), GL_NO_ERROR},
      {"a fixed-point alpha reference", Gles1, call("glAlphaFuncx", GLenum(GL_GREATER), GLint(0x28000)),
       GL_NO_ERROR},
      {"a fixed-point alpha function out of range", Gles1, call("glAlphaFuncx", GLenum(0x1234), GLint(0)),
       GL_INVALID_ENUM},
      {"two stencil functions, the back one bad", Compat,
       call("glStencilFuncSeparateATI", GLenum(GL_LESS), GLenum(GL_ALWAYS + 1), GLint(1), GLuint(0xFF)),
       GL_INVALID_ENUM},
      {"two stencil functions", Compat,
       call("glStencilFuncSeparateATI", GLenum(GL_LESS), GLenum(GL_GREATER), GLint(-5), GLuint(0xFF)), GL_NO_ERROR},
      {"an unknown older separate operation", Compat,
       call("glStencilOpSeparateATI", GLenum(GL_LEFT), GLenum(GL_KEEP), GLenum(0x1234), GLenum(GL_KEEP)),
       GL_INVALID_ENUM},
  };
  expectErrorsAndNoSubmission(cases);
}

// The second suite needs an instantiation of its own. The prefix may be the same as before, since
// the suite name tells the runs apart.
INSTANTIATE_TEST_SUITE_P(Contexts, BlendFactorsDriverTest, ::testing::ValuesIn(kContextCases), contextCaseName);

// Inside glBegin/glEnd: glColorMaski tests its render-target index first,
// and the clear-value and blend setters refuse the call.
class BeginEndSetters : public LoadedContext {};

TEST_F(BeginEndSetters, TheIndexIsTestedBeforeTheBeginEndRefusal) {
  // Typed as GLboolean so that the calls by name receive the type that glColorMaski expects.
  const GLboolean t = GL_TRUE;
  // The first two rows belong together. Target 8 breaks both rules and gives GL_INVALID_VALUE;
  // target 7 breaks only the glBegin/glEnd rule and gives GL_INVALID_OPERATION. Only the pair
  // proves the order of the two tests. The other rows use valid arguments, so their refusal can
  // come only from where they are called.
  const ErrorCase cases[] = {
      {"colour mask of target 8", [=] { gl("glColorMaski", GLuint(8), t, t, t, t); }, GL_INVALID_VALUE},
      {"colour mask of target 7", [=] { gl("glColorMaski", GLuint(7), t, t, t, t); }, GL_INVALID_OPERATION},
      {"blend colour", [] { gl("glBlendColor", 1.0f, 1.0f, 1.0f, 1.0f); }, GL_INVALID_OPERATION},
      {"clear depth", [] { gl("glClearDepth", 0.5); }, GL_INVALID_OPERATION},
      {"clear stencil", [] { gl("glClearStencil", GLint(3)); }, GL_INVALID_OPERATION},
      {"blend barrier", [] { gl("glBlendBarrierKHR"); }, GL_INVALID_OPERATION},
  };
  // The helper is given a vector, so the array is copied into one.
  checkErrorsInsideBeginEnd(std::vector<ErrorCase>(std::begin(cases), std::end(cases)), GL_TRIANGLES);
}

} // namespace

// The state queries of a lost context record GL_CONTEXT_LOST before any
// other test (between glBegin and glEnd, or of an unknown name) and write
// nothing, whatever the output type.
TEST_F(LostContextSetters, TheStateQueriesRecordTheLossFirstAndWriteNothing) {
  // One getter for each output type, from one byte for a boolean to eight for a 64-bit integer or
  // a double. With the two names below, a valid and an unknown one, that makes ten calls.
  const char* const getters[] = {"glGetIntegerv", "glGetFloatv", "glGetInteger64v", "glGetBooleanv", "glGetDoublev"};
  for (const char* getter : getters)
    for (GLenum pname : {GLenum(GL_MAX_TEXTURE_SIZE), GLenum(0x1234)}) {
      // Sixteen bytes hold a single value of the widest type and leave room behind it, where a
      // write that runs too far would show. The buffer is new for each pair of getter and name, so
      // no pair sees what another did.
      uint8_t out[16];
      // A nonzero pattern, so that an output merely set to zero is noticed as a write too.
      std::memset(out, 0x5A, sizeof out);
      // Called between glBegin and glEnd, a getter has the refusal of that place to report as well
      // as the loss, and with 0x1234 a bad name too. GL_CONTEXT_LOST must win over both.
      checkErrorsInsideBeginEnd(
          {{getter, [&] { gl(getter, pname, static_cast<void*>(out)); }, GL_CONTEXT_LOST}});
      // Every byte is compared, not just those of the getter's own type, so a write of any width
      // or at any offset is caught.
      for (uint8_t b : out)
        EXPECT_EQ(b, 0x5A) << getter << " " << pname;
    }
}
