// The texture-coordinate generation setters (glTexGen and its variants) of
// units 0-7, and the generation defaults of a new context.
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/detail/EntryChecks.h"
#include "core/resources/detail/TextureEnvironmentDetail.h"

#include <cstring>

namespace qa {
namespace {

using namespace detail::ffenum;

constexpr uint32_t kCoordS = 0;
constexpr uint32_t kCoordQ = 3;
// Unit 0's bit in textureUnitChangeMask; the later units follow upwards, so unit 3 sets bit 24 and
// unit 7 sets bit 28.
constexpr uint32_t kUnitStateDirtyShift = 21;

/// One call's values: the mode as an integer and, for the vector forms,
/// the four plane components as floats (null for a scalar form).
struct GenValues {
  int32_t mode;
  // Borrowed from the caller's VectorValues, so it is good only for the duration of the call. A
  // vector form sets it even when the pname is the mode; the components are then zeros that
  // texGenCore doesn't read.
  const float* plane;
};

/// A mode's code and the mask that holds its bit (null: none does).
struct GenModeRow {
  GLenum mode;
  int32_t code;
  // A pointer to member, so storeGenMode can set the right mask without a switch over the modes.
  uint32_t TextureEnvironmentState::*mask;
  /// Bit per coordinate (S = 1 ... Q = 8) that may take the mode.
  uint32_t coords;
};

// Object-linear has no mask: a coordinate in that mode is known by its bit being clear in all four
// masks. Sphere map is limited to S and T (0x3), the two cube-map modes to S, T and R (0x7).
constexpr GenModeRow kGenModes[] = {
    {kGlEyeLinear, TexGenEyeLinear, &TextureEnvironmentState::texGenEyeLinearMask, 0xF},
    {kGlObjectLinear, TexGenObjectLinear, nullptr, 0xF},
    {kGlSphereMap, TexGenSphereMap, &TextureEnvironmentState::texGenSphereMask, 0x3},
    {kGlNormalMap, TexGenNormalMap, &TextureEnvironmentState::texGenNormalMapMask, 0x7},
    {kGlReflectionMap, TexGenReflectionMap, &TextureEnvironmentState::texGenReflectionMapMask, 0x7},
};

// Null means either an unknown mode or a mode the coordinate may not take, and callers report both
// alike. Sphere map on R, for example, tests 0x3 against 1 << 2 and gives null.
const GenModeRow* findGenMode(int32_t mode, uint32_t coord) {
  // Both sides are widened to 64 bits so that a negative mode stays negative and can't match an
  // unsigned enumerant by wrapping.
  for (const GenModeRow& row : kGenModes)
    if (int64_t(row.mode) == int64_t(mode))
      return row.coords & (1u << coord) ? &row : nullptr;
  return nullptr;
}

// Doubles as the test for an OpenGL ES 1 context: it selects the rule set in texGenCore and the
// initial mode in initTextureGeneration.
bool cubeMapGeneration(const GlContext* ctx) {
  return ctx->info.extensions.enabled[Ext_GL_OES_texture_cube_map] != 0;
}

/// Stores the mode of \p row for one coordinate and moves its bit into the
/// mask of that mode alone.
void storeGenMode(TextureEnvironmentState& state, uint32_t unit, uint32_t coord, const GenModeRow& row) {
  state.texGen[unit][coord].mode = row.code;
  // Four bits per unit, S lowest: T of unit 2 is bit 9. Eight units fill the 32-bit word exactly,
  // so a unit above 7 would shift out of range; the entry points reject those first.
  const uint32_t bit = 1u << (4 * unit + coord);
  // The bit is cleared everywhere because the previous mode isn't looked up; for object-linear it
  // then stays clear.
  state.texGenEyeLinearMask &= ~bit;
  state.texGenSphereMask &= ~bit;
  state.texGenNormalMapMask &= ~bit;
  state.texGenReflectionMapMask &= ~bit;
  if (row.mask)
    state.*row.mask |= bit;
}

// The mode is checked against the first coordinate only. That is enough for the S to R range
// because texGenCore passes it just the cube-map modes, which all three coordinates accept. A
// rejected mode leaves the state and dirty flags untouched.
void setGenMode(GlContext* ctx, uint32_t unit, uint32_t firstCoord, uint32_t lastCoord, int32_t mode) {
  const GenModeRow* row = findGenMode(mode, firstCoord);
  if (!row) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  for (uint32_t coord = firstCoord; coord <= lastCoord; ++coord)
    storeGenMode(ctx->textureEnvironment, unit, coord, *row);
  ctx->flags |= kFlagWordVertexInputs | kFlagWordTexgenState;
  draw::derivedState(ctx).textureUnitChangeMask |= 1u << (kUnitStateDirtyShift + unit);
  draw::updateProgramRelevanceMask(ctx);
}

// The plane is stored as given, with no matrix applied, unlike an eye plane. The texture state and
// the built-in sources each hold a copy, and both must change together with the dirty bit.
void setObjectPlane(GlContext* ctx, uint32_t unit, uint32_t coord, const float plane[4]) {
  std::memcpy(ctx->textureEnvironment.texGen[unit][coord].objectPlane, plane, 4 * sizeof(float));
  std::memcpy(ctx->builtInSources.objectPlanes[unit][coord], plane, 4 * sizeof(float));
  ctx->builtInSources.dirtyWord |= FixedFunctionDirty::ObjectPlanes;
  ctx->flags |= kFlagWordLightingAndTransform;
}

/// The plane as a row vector times the inverse modelview: element j of
/// column i of the inverse (column-major) weighs component j.
void setEyePlane(GlContext* ctx, uint32_t unit, uint32_t coord, const float plane[4]) {
  // A pending transform change is validated before the inverse is read, or the plane could be
  // multiplied by an outdated matrix. The flag is dropped afterwards so the work isn't repeated.
  if (ctx->flags & kFlagWordTransformState) {
    draw::validateTransformState(ctx);
    ctx->flags &= ~kFlagWordTransformState;
  }
  const MatrixStackEntry* modelview = ctx->matrixStacks.modelview.top;
  float stored[4];
  for (uint32_t i = 0; i < 4; ++i) {
    float sum = 0.0f;
    for (uint32_t j = 0; j < 4; ++j) {
      // With no modelview entry the identity stands in and the plane is stored unchanged. For a
      // modelview that translates x by 5, the inverse has -5 in m[12], so plane (1, 0, 0, 0)
      // becomes (1, 0, 0, -5).
      const float inverse = modelview ? modelview->matrices[1].m[4 * i + j] : (i == j ? 1.0f : 0.0f);
      sum += plane[j] * inverse;
    }
    stored[i] = sum;
  }
  std::memcpy(ctx->textureEnvironment.texGen[unit][coord].eyePlane, stored, sizeof stored);
  std::memcpy(ctx->builtInSources.eyePlanes[unit][coord], stored, sizeof stored);
  ctx->builtInSources.dirtyWord |= FixedFunctionDirty::EyePlanes;
  ctx->flags |= kFlagWordLightingAndTransform;
  // Uses the same bit layout as the mode masks: R of unit 1 is bit 6.
  ctx->textureEnvironment.texGenEyePlaneDirtyMask |= 1u << (4 * unit + coord);
}

/// The core after the unit check: \p unit is 0-7.
void texGenCore(GlContext* ctx, uint32_t unit, GLenum coord, GLenum pname, const GenValues& values) {
  if (cubeMapGeneration(ctx)) {
    // OpenGL ES 1: S, T and R together, and only the cube-map modes.
    const bool cubeMode = int64_t(values.mode) == int64_t(kGlNormalMap) ||
                          int64_t(values.mode) == int64_t(kGlReflectionMap);
    // Plane pnames are refused here too, so under these rules only the mode can be set.
    if (coord != kGlTextureGenStrOes || pname != kGlTextureGenMode || !cubeMode) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    setGenMode(ctx, unit, kCoordS, kCoordS + 2, values.mode);
    return;
  }
  if (coord < kGlS || coord > kGlQ) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const uint32_t c = coord - kGlS;
  // A plane pname from a scalar form arrives with a null plane and falls through to
  // GL_INVALID_ENUM, as an unknown pname does.
  if (pname == kGlTextureGenMode)
    setGenMode(ctx, unit, c, c, values.mode);
  else if (pname == kGlObjectPlane && values.plane)
    setObjectPlane(ctx, unit, c, values.plane);
  else if (pname == kGlEyePlane && values.plane)
    setEyePlane(ctx, unit, c, values.plane);
  else
    recordGlError(ctx, GL_INVALID_ENUM);
}

/// The plain forms act on the active unit: GL_INVALID_OPERATION past 7,
/// after the Begin/End check.
void texGenOnActiveUnit(GLenum coord, GLenum pname, const GenValues& values) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::readyForStateChange(ctx))
    return;
  const uint32_t unit = ctx->texture.activeTextureUnit;
  if (unit >= kTexGenUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  texGenCore(ctx, unit, coord, pname, values);
}

/// The glMultiTexGen*EXT forms: GL_INVALID_OPERATION past unit 7, before
/// the Begin/End check.
void texGenOnUnit(GLenum texunit, GLenum coord, GLenum pname, const GenValues& values) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  // The subtraction is unsigned, so a texunit below GL_TEXTURE0 wraps to a huge number and the
  // single comparison below rejects it as well.
  const uint32_t unit = texunit - GL_TEXTURE0;
  if (unit >= kTexGenUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (detail::readyForStateChange(ctx))
    texGenCore(ctx, unit, coord, pname, values);
}

/// What a vector form read: the mode from the first element, or the four
/// plane components when the pname is a plane.
struct VectorValues {
  int32_t mode;
  float plane[4];
};

// Runs before any context, unit or enum check, so params must be readable even for a call that
// ends in an error: four elements for a plane pname, one for anything else, unknown pnames
// included.
template <typename T, typename ToFloat, typename ToMode>
VectorValues readVector(GLenum pname, const T* params, ToFloat toFloat, ToMode toMode) {
  VectorValues out{};
  if (pname == kGlObjectPlane || pname == kGlEyePlane) {
    for (uint32_t i = 0; i < 4; ++i)
      out.plane[i] = toFloat(params[i]);
  } else {
    out.mode = toMode(params[0]);
  }
  return out;
}

// The result points into the argument, so the caller keeps its VectorValues in a named local until
// the core returns.
GenValues vectorForm(const VectorValues& read) { return GenValues{read.mode, read.plane}; }

int32_t modeFromFloat(double value) { return detail::truncateToInteger(value); }
// Also serves the fixed-point vector form: a mode is an enumerant there, not a 16.16 number, and
// must not be scaled.
int32_t rawMode(int32_t value) { return value; }
// Converts 16.16 fixed point: 98304 becomes 1.5.
float planeFromFixed(GLfixed value) { return float(value) / 65536.0f; }
// Integers convert by value without normalising, so 1 becomes 1.0.
float planeFromInteger(GLint value) { return float(value); }
float planeFromFloat(GLfloat value) { return value; }
float planeFromDouble(GLdouble value) { return float(value); }

} // namespace

// The reverse of findGenMode's lookup, from stored code to GL enumerant; 0 when no row has the
// code.
GLenum texGenModeEnum(int32_t code) {
  for (const GenModeRow& row : kGenModes)
    if (row.code == code)
      return row.mode;
  return 0;
}

void initTextureGeneration(GlContext* ctx) {
  TextureEnvironmentState& state = ctx->textureEnvironment;
  const int32_t mode = cubeMapGeneration(ctx) ? TexGenReflectionMap : TexGenEyeLinear;
  for (uint32_t unit = 0; unit < kTexGenUnitCount; ++unit) {
    for (uint32_t coord = 0; coord < kTexGenCoordCount; ++coord) {
      TexGenCoordState& gen = state.texGen[unit][coord];
      gen = TexGenCoordState{};
      gen.mode = mode;
      // The default planes are (1, 0, 0, 0) for S and (0, 1, 0, 0) for T, in both object and eye
      // space; the other coordinates keep the zeros of the reset above.
      if (coord < 2)
        gen.eyePlane[coord] = gen.objectPlane[coord] = 1.0f;
    }
  }
  state.texGenEyeLinearMask = ~0u;
  state.texGenSphereMask = state.texGenNormalMapMask = state.texGenReflectionMapMask = 0;
  state.texGenEyePlaneDirtyMask = 0;
}

void APIENTRY glTexGenf(GLenum coord, GLenum pname, GLfloat param) {
  texGenOnActiveUnit(coord, pname, GenValues{modeFromFloat(param), nullptr});
}

void APIENTRY glTexGend(GLenum coord, GLenum pname, GLdouble param) {
  texGenOnActiveUnit(coord, pname, GenValues{modeFromFloat(param), nullptr});
}

void APIENTRY glTexGeni(GLenum coord, GLenum pname, GLint param) {
  texGenOnActiveUnit(coord, pname, GenValues{param, nullptr});
}

// The parameter is passed on unscaled, since the only scalar pname the core accepts is the mode.
void APIENTRY glTexGenxOES(GLenum coord, GLenum pname, GLfixed param) {
  texGenOnActiveUnit(coord, pname, GenValues{param, nullptr});
}

void APIENTRY glTexGenfv(GLenum coord, GLenum pname, const GLfloat* params) {
  const VectorValues read = readVector(pname, params, planeFromFloat, modeFromFloat);
  texGenOnActiveUnit(coord, pname, vectorForm(read));
}

// Components are narrowed to float before the core sees them, so the eye-plane transform runs in
// single precision.
void APIENTRY glTexGendv(GLenum coord, GLenum pname, const GLdouble* params) {
  const VectorValues read = readVector(pname, params, planeFromDouble, modeFromFloat);
  texGenOnActiveUnit(coord, pname, vectorForm(read));
}

void APIENTRY glTexGeniv(GLenum coord, GLenum pname, const GLint* params) {
  const VectorValues read = readVector(pname, params, planeFromInteger, rawMode);
  texGenOnActiveUnit(coord, pname, vectorForm(read));
}

// Only plane components are divided by 65536; a mode goes through as its raw enumerant.
void APIENTRY glTexGenxvOES(GLenum coord, GLenum pname, const GLfixed* params) {
  const VectorValues read = readVector(pname, params, planeFromFixed, rawMode);
  texGenOnActiveUnit(coord, pname, vectorForm(read));
}

void APIENTRY glMultiTexGenfEXT(GLenum texunit, GLenum coord, GLenum pname, GLfloat param) {
  texGenOnUnit(texunit, coord, pname, GenValues{modeFromFloat(param), nullptr});
}

void APIENTRY glMultiTexGendEXT(GLenum texunit, GLenum coord, GLenum pname, GLdouble param) {
  texGenOnUnit(texunit, coord, pname, GenValues{modeFromFloat(param), nullptr});
}

void APIENTRY glMultiTexGeniEXT(GLenum texunit, GLenum coord, GLenum pname, GLint param) {
  texGenOnUnit(texunit, coord, pname, GenValues{param, nullptr});
}

// Differs from glTexGenfv only in where the unit comes from; the active unit is neither read nor
// changed.
void APIENTRY glMultiTexGenfvEXT(GLenum texunit, GLenum coord, GLenum pname, const GLfloat* params) {
  const VectorValues read = readVector(pname, params, planeFromFloat, modeFromFloat);
  texGenOnUnit(texunit, coord, pname, vectorForm(read));
}

void APIENTRY glMultiTexGendvEXT(GLenum texunit, GLenum coord, GLenum pname, const GLdouble* params) {
  const VectorValues read = readVector(pname, params, planeFromDouble, modeFromFloat);
  texGenOnUnit(texunit, coord, pname, vectorForm(read));
}

void APIENTRY glMultiTexGenivEXT(GLenum texunit, GLenum coord, GLenum pname, const GLint* params) {
  const VectorValues read = readVector(pname, params, planeFromInteger, rawMode);
  texGenOnUnit(texunit, coord, pname, vectorForm(read));
}

} // namespace qa
