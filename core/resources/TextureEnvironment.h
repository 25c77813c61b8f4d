// The fixed-function state of the texture units: the texture environment
// of units 0-31 (glTexEnv: environment mode, combiner functions, sources,
// operands, scales, colour, level-of-detail bias, point-sprite coordinate
// replacement), the texture-coordinate generation of units 0-7 (glTexGen)
// with the generation masks the fixed-function vertex program reads, and
// the draw-time pass that decides which texture each enabled unit samples.
//
// Setters only store values and raise dirty bits: the flag word's bits, the
// per-unit bits of the derived state's attribute word, and the built-in
// uniform sources' trigger bits (core/context/FixedFunctionUniformSources.h),
// which also receive the environment colours and planes of units 0-7.
#pragma once

#include "core/dispatch/GlTypes.h"

#include <cstdint>

namespace qa {

struct GlContext;

/// Units with a texture environment, and units with coordinate generation
/// (and with bits in the source-unit and generation masks).
constexpr uint32_t kTexEnvUnitCount = 32;
constexpr uint32_t kTexGenUnitCount = 8;
constexpr uint32_t kTexGenCoordCount = 4;

/// GL_TEXTURE_ENV_MODE codes.
enum TexEnvMode : int32_t {
  TexEnvReplace = 0,
  TexEnvModulate = 1,
  TexEnvDecal = 2,
  TexEnvBlend = 3,
  TexEnvAdd = 4,
  TexEnvCombine = 5,
};

/// GL_TEXTUREk as a combiner source is stored as this plus k.
constexpr int32_t kTexEnvSourceUnitBase = 4;

/// The texture environment of one unit, 25 32-bit fields.
struct TexEnvUnitState {
  int32_t envMode;
  float envColor[4];
  int32_t combineRgb;
  int32_t combineAlpha;
  int32_t sourceRgb[3];
  int32_t sourceAlpha[3];
  int32_t operandRgb[3];
  int32_t operandAlpha[3];
  /// 0 for 1, 1 for 2, 2 for 4.
  int32_t rgbScale;
  int32_t alphaScale;
  /// Bit (slot + 4 x unit) while source slot reads the texture of that
  /// unit (units 0-7 only).
  uint32_t sourceRgbUnitMask;
  uint32_t sourceAlphaUnitMask;
  float lodBias;
  int32_t coordReplace;
};
static_assert(sizeof(TexEnvUnitState) == 25 * 4, "25 32-bit fields");

/// GL_TEXTURE_GEN_MODE codes.
enum TexGenMode : int32_t {
  TexGenEyeLinear = 1,
  TexGenObjectLinear = 2,
  TexGenSphereMap = 3,
  TexGenNormalMap = 4,
  TexGenReflectionMap = 5,
};

/// The generation of one coordinate (S, T, R, Q) of a unit.
struct TexGenCoordState {
  int32_t mode;
  /// As stored: the plane given times the inverse modelview of the time.
  float eyePlane[4];
  float objectPlane[4];
};

/// The context's texture-environment region.
struct TextureEnvironmentState {
  TexEnvUnitState texEnv[kTexEnvUnitCount];
  TexGenCoordState texGen[kTexGenUnitCount][kTexGenCoordCount];
  /// Bit (4 x unit + coord): the coordinate's mode is in at most one of
  /// the four; GL_OBJECT_LINEAR is in none.
  uint32_t texGenSphereMask;
  uint32_t texGenEyeLinearMask;
  uint32_t texGenNormalMapMask;
  uint32_t texGenReflectionMapMask;
  /// Bit (4 x unit + coord) when its eye plane was stored.
  uint32_t texGenEyePlaneDirtyMask;
  /// Bit (4 x unit + coord): GL_TEXTURE_GEN_S + coord is enabled on the
  /// unit.
  uint32_t texGenEnableMask;
  /// What the last unit pass found, bit per unit: the units whose texture
  /// the environment chain reads, and the enabled units with a usable
  /// texture.
  uint32_t fixedFunctionSampledUnits;
  uint32_t fixedFunctionEnabledUnits;
};

/// Context creation: unit 0's defaults copied to every unit (each unit's
/// source masks reading its own texture below the fixed-function unit
/// count, none beyond), and the coordinate-generation defaults.
void initTextureEnvironment(GlContext* ctx);

/// The six texture-environment cores, one per value type; \p unit is the
/// unit the entry point chose. See the entry points for the conversions.
void texEnvfv(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, const GLfloat* params);
void texEnviv(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, const GLint* params);
void texEnvxv(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, const GLfixed* params);
void texEnvf(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, GLfloat param);
void texEnvi(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, GLint param);
void texEnvx(GlContext* ctx, uint32_t unit, GLenum target, GLenum pname, GLfixed param);

/// The GL values of the stored codes, from the tables the setters store
/// by; 0 for a code no setter stores. Sources: 0 GL_TEXTURE, 4 + k
/// GL_TEXTUREk.
GLenum texEnvModeEnum(int32_t code);
GLenum texEnvCombineEnum(int32_t code);
GLenum texEnvSourceEnum(int32_t code);
GLenum texEnvOperandEnum(int32_t code);
/// 1, 2 or 4.
int32_t texEnvScale(int32_t code);
GLenum texGenModeEnum(int32_t code);

/// The draw-time pass over the fixed-function units, under the texture
/// table's lock: each enabled unit below the fixed-function unit count
/// samples its enabled target's texture when that is immutable, a buffer
/// texture with a buffer, or complete with the sampler state in force; a
/// GL_COMBINE unit that reads a unit without such a texture drops out.
/// Fills fixedFunctionSampledUnits and fixedFunctionEnabledUnits and
/// returns true; the draw-time update runs the pass over those units that
/// follows (validateTextureUnitState, core/arb).
bool validateFixedFunctionTextureUnits(GlContext* ctx);

} // namespace qa
