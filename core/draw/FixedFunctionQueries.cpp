// The fixed-function state queries: texture-coordinate generation, the
// texture environment, materials and lights, in their float, integer,
// fixed and double forms and the forms that name a texture unit. Every
// conversion goes through the typed writers, so each kind of value reads
// back by the same rule as in the single-value getters: enums unscaled,
// colours by the normalised rule, other reals rounded half away from
// zero, scales as integers. The queries neither flush pending primitives
// nor test for a lost context.
#include "core/context/ContextDefaults.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/StateSetters.h"
#include "core/draw/StateValueSink.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/detail/TextureEnvironmentDetail.h"

#include <cmath>
#include <limits>

namespace qa {

namespace {

using namespace detail::ffenum;

constexpr GLenum kGlTextureLodBias = 0x8501;
/// The compatibility-profile lighting enums.
constexpr GLenum kGlLight0 = 0x4000;
constexpr GLenum kGlAmbient = 0x1200;
constexpr GLenum kGlDiffuse = 0x1201;
constexpr GLenum kGlSpecular = 0x1202;
constexpr GLenum kGlPosition = 0x1203;
constexpr GLenum kGlSpotDirection = 0x1204;
constexpr GLenum kGlSpotExponent = 0x1205;
constexpr GLenum kGlSpotCutoff = 0x1206;
constexpr GLenum kGlConstantAttenuation = 0x1207;
constexpr GLenum kGlLinearAttenuation = 0x1208;
constexpr GLenum kGlQuadraticAttenuation = 0x1209;
constexpr GLenum kGlEmission = 0x1600;
constexpr GLenum kGlShininess = 0x1601;
constexpr GLenum kGlColorIndexes = 0x1603;
constexpr uint32_t kFixedFunctionGenUnits = kTexGenUnitCount;
constexpr uint32_t kPointSpriteUnits = 8;
constexpr uint32_t kFilterControlUnits = 8;

void putEnum(const StateValueSink& sink, GLenum value, int32_t index = 0) {
  const uint32_t word = value;
  putUnsigned(sink, &word, index);
}

void putReals(const StateValueSink& sink, const float* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    putFloat(sink, values + i, i);
}

/// The level-of-detail bias reads truncated toward zero in the integer
/// form (saturated at the integer range, NaN 0); the other forms are the
/// usual real ones.
void putLodBias(const StateValueSink& sink, float bias) {
  if (sink.type != StateValueInt) {
    putFloat(sink, &bias, 0);
    return;
  }
  int32_t truncated = 0;
  if (bias >= 2147483647.0f)
    truncated = std::numeric_limits<int32_t>::max();
  else if (bias <= -2147483648.0f)
    truncated = std::numeric_limits<int32_t>::min();
  else if (bias == bias)
    truncated = int32_t(bias);
  putInt(sink, &truncated, 0);
}

// --- Texture-coordinate generation ---

void texGenQuery(GlContext* ctx, uint32_t unit, GLenum coord, GLenum pname, const StateValueSink& sink) {
  uint32_t coordIndex = 0;
  if (ctx->info.extensions.enabled[Ext_GL_OES_texture_cube_map]) {
    if (coord != kGlTextureGenStrOes || pname != kGlTextureGenMode) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
  } else if (coord >= kGlS && coord <= kGlQ) {
    coordIndex = coord - kGlS;
  } else {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const TexGenCoordState& state = ctx->textureEnvironment.texGen[unit][coordIndex];
  switch (pname) {
  case kGlTextureGenMode:
    putEnum(sink, texGenModeEnum(state.mode));
    return;
  case kGlObjectPlane:
    putReals(sink, state.objectPlane, 4);
    return;
  case kGlEyePlane:
    putReals(sink, state.eyePlane, 4);
    return;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
  }
}

void texGenOnActiveUnit(GLenum coord, GLenum pname, const StateValueSink& sink) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  const uint32_t unit = ctx->texture.activeTextureUnit;
  if (unit >= kFixedFunctionGenUnits) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  texGenQuery(ctx, unit, coord, pname, sink);
}

void texGenOnNamedUnit(GLenum texunit, GLenum coord, GLenum pname, const StateValueSink& sink) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  const uint32_t unit = texunit - GL_TEXTURE0;
  if (unit >= kFixedFunctionGenUnits) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  texGenQuery(ctx, unit, coord, pname, sink);
}

// --- Texture environment ---

/// What a GL_TEXTURE_ENV pname reads.
enum class EnvRead : uint8_t { Mode, Color, CombineRgb, CombineAlpha, RgbScale, AlphaScale, Source, Operand };

struct EnvQuery {
  GLenum pname;
  EnvRead read;
  /// Source and operand pnames: the slot, 3 more for the alpha ones.
  uint32_t slot;
};

constexpr EnvQuery kEnvQueries[] = {
    {kGlTextureEnvMode, EnvRead::Mode, 0},         {kGlTextureEnvColor, EnvRead::Color, 0},
    {kGlCombineRgb, EnvRead::CombineRgb, 0},       {kGlCombineAlpha, EnvRead::CombineAlpha, 0},
    {kGlRgbScale, EnvRead::RgbScale, 0},           {kGlAlphaScale, EnvRead::AlphaScale, 0},
    {kGlSrc0Rgb, EnvRead::Source, 0},              {kGlSrc0Rgb + 1, EnvRead::Source, 1},
    {kGlSrc0Rgb + 2, EnvRead::Source, 2},          {kGlSrc0Alpha, EnvRead::Source, 3},
    {kGlSrc0Alpha + 1, EnvRead::Source, 4},        {kGlSrc0Alpha + 2, EnvRead::Source, 5},
    {kGlOperand0Rgb, EnvRead::Operand, 0},         {kGlOperand0Rgb + 1, EnvRead::Operand, 1},
    {kGlOperand0Rgb + 2, EnvRead::Operand, 2},     {kGlOperand0Alpha, EnvRead::Operand, 3},
    {kGlOperand0Alpha + 1, EnvRead::Operand, 4},   {kGlOperand0Alpha + 2, EnvRead::Operand, 5},
};

const EnvQuery* findEnvQuery(GLenum pname) {
  for (const EnvQuery& query : kEnvQueries)
    if (query.pname == pname)
      return &query;
  return nullptr;
}

int32_t slotCode(const int32_t (&rgb)[3], const int32_t (&alpha)[3], uint32_t slot) {
  return slot < 3 ? rgb[slot] : alpha[slot - 3];
}

void putEnvValue(const TexEnvUnitState& env, const EnvQuery& query, const StateValueSink& sink) {
  switch (query.read) {
  case EnvRead::Mode:
    return putEnum(sink, texEnvModeEnum(env.envMode));
  case EnvRead::Color:
    return putNormalizedVec4(sink, env.envColor, 0);
  case EnvRead::CombineRgb:
    return putEnum(sink, texEnvCombineEnum(env.combineRgb));
  case EnvRead::CombineAlpha:
    return putEnum(sink, texEnvCombineEnum(env.combineAlpha));
  case EnvRead::RgbScale:
  case EnvRead::AlphaScale: {
    const int32_t scale = texEnvScale(query.read == EnvRead::RgbScale ? env.rgbScale : env.alphaScale);
    return putInt(sink, &scale, 0);
  }
  case EnvRead::Source:
    return putEnum(sink, texEnvSourceEnum(slotCode(env.sourceRgb, env.sourceAlpha, query.slot)));
  case EnvRead::Operand:
    return putEnum(sink, texEnvOperandEnum(slotCode(env.operandRgb, env.operandAlpha, query.slot)));
  }
}

/// An OpenGL ES 1 context knows fewer targets and pairs; false after
/// recording GL_INVALID_ENUM for one it does not.
bool gles1AcceptsEnvQuery(GlContext* ctx, GLenum target, GLenum pname) {
  if (!ctx->version.gles1)
    return true;
  bool accepted = false;
  if (target == kGlTextureEnv || target == kGlPointSprite)
    accepted = pname == kGlCoordReplace || findEnvQuery(pname);
  else if (target == kGlTextureFilterControl)
    accepted = pname == kGlTextureLodBias && ctx->info.extensions.enabled[Ext_GL_EXT_texture_lod_bias];
  if (!accepted)
    recordGlError(ctx, GL_INVALID_ENUM);
  return accepted;
}

/// \p unitLimit is the count of units the environment pairs may name: the
/// named forms have checked the unit against it already.
void texEnvQuery(GlContext* ctx, uint32_t unit, uint32_t unitLimit, GLenum target, GLenum pname,
                 const StateValueSink& sink) {
  if (!gles1AcceptsEnvQuery(ctx, target, pname))
    return;
  const TexEnvUnitState* env = unit < kTexEnvUnitCount ? &ctx->textureEnvironment.texEnv[unit] : nullptr;
  if (target == kGlTextureFilterControl) {
    if (unit >= kFilterControlUnits) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    if (pname != kGlTextureLodBias) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    return putLodBias(sink, env->lodBias);
  }
  const bool coordReplace = target == kGlPointSprite && pname == kGlCoordReplace;
  if (unit >= (coordReplace ? kPointSpriteUnits : unitLimit)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (coordReplace) {
    putEnum(sink, GLenum(env->coordReplace));
    return;
  }
  const EnvQuery* query = target == kGlTextureEnv ? findEnvQuery(pname) : nullptr;
  if (!query) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  putEnvValue(*env, *query, sink);
}

void texEnvOnActiveUnit(GLenum target, GLenum pname, const StateValueSink& sink) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  texEnvQuery(ctx, ctx->texture.activeTextureUnit, kTexEnvUnitCount, target, pname, sink);
}

void texEnvOnNamedUnit(GLenum texunit, GLenum target, GLenum pname, const StateValueSink& sink) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  const uint32_t unit = texunit - GL_TEXTURE0;
  if (unit >= kTexEnvUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  texEnvQuery(ctx, unit, kTexEnvUnitCount, target, pname, sink);
}

// --- Materials and lights ---

void materialQuery(GLenum face, GLenum pname, const StateValueSink& sink) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  // The tracked property takes the current colour before any check, so a
  // failed query still leaves the material up to date.
  if (ctx->raster.enables & CapColorMaterial)
    draw::applyColorMaterial(ctx);
  if (face != GL_FRONT && face != GL_BACK) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const MaterialRecord& material = ctx->raster.materials[face == GL_FRONT ? 0 : 1];
  switch (pname) {
  case kGlAmbient:
    return putNormalizedVec4(sink, material.ambient, 0);
  case kGlDiffuse:
    return putNormalizedVec4(sink, material.diffuse, 0);
  case kGlSpecular:
    return putNormalizedVec4(sink, material.specular, 0);
  case kGlEmission:
    return putNormalizedVec4(sink, material.emission, 0);
  case kGlShininess:
    return putReals(sink, &material.shininess, 1);
  case kGlColorIndexes: {
    // Stored ambient, specular, diffuse; answered ambient, diffuse, specular.
    const float indexes[3] = {material.colorIndexes[0], material.colorIndexes[2], material.colorIndexes[1]};
    return putReals(sink, indexes, 3);
  }
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
  }
}

/// The single-value light pnames kept in the attenuation vector, and
/// their component there.
struct LightScalar {
  GLenum pname;
  uint32_t component;
};

constexpr LightScalar kLightScalars[] = {
    {kGlConstantAttenuation, 0},
    {kGlLinearAttenuation, 1},
    {kGlQuadraticAttenuation, 2},
    {kGlSpotExponent, 3},
};

void lightQuery(GLenum light, GLenum pname, const StateValueSink& sink) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  const uint32_t n = light - kGlLight0;
  if (n >= kLightCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const LightRecord& record = ctx->lighting.lights[n];
  switch (pname) {
  case kGlAmbient:
    return putNormalizedVec4(sink, record.ambient, 0);
  case kGlDiffuse:
    return putNormalizedVec4(sink, record.diffuse, 0);
  case kGlSpecular:
    return putNormalizedVec4(sink, record.specular, 0);
  case kGlPosition:
    return putReals(sink, record.eyePosition, 4);
  case kGlSpotDirection:
    return putReals(sink, record.eyeSpotDirection, 3);
  case kGlSpotCutoff:
    return putReals(sink, &record.spotCutoff, 1);
  default:
    break;
  }
  for (const LightScalar& scalar : kLightScalars)
    if (scalar.pname == pname)
      return putReals(sink, &record.attenuation[scalar.component], 1);
  recordGlError(ctx, GL_INVALID_ENUM);
}

StateValueSink floatSink(GLfloat* params) { return {params, StateValueFloat}; }
StateValueSink intSink(GLint* params) { return {params, StateValueInt}; }
StateValueSink fixedSink(GLfixed* params) { return {params, StateValueFixed}; }
StateValueSink doubleSink(GLdouble* params) { return {params, StateValueDouble}; }

} // namespace

void glGetTexGenfv(GLenum coord, GLenum pname, GLfloat* params) { texGenOnActiveUnit(coord, pname, floatSink(params)); }
void glGetTexGeniv(GLenum coord, GLenum pname, GLint* params) { texGenOnActiveUnit(coord, pname, intSink(params)); }
void glGetTexGendv(GLenum coord, GLenum pname, GLdouble* params) {
  texGenOnActiveUnit(coord, pname, doubleSink(params));
}
void glGetTexGenxvOES(GLenum coord, GLenum pname, GLfixed* params) {
  texGenOnActiveUnit(coord, pname, fixedSink(params));
}
void glGetMultiTexGenfvEXT(GLenum texunit, GLenum coord, GLenum pname, GLfloat* params) {
  texGenOnNamedUnit(texunit, coord, pname, floatSink(params));
}
void glGetMultiTexGenivEXT(GLenum texunit, GLenum coord, GLenum pname, GLint* params) {
  texGenOnNamedUnit(texunit, coord, pname, intSink(params));
}
void glGetMultiTexGendvEXT(GLenum texunit, GLenum coord, GLenum pname, GLdouble* params) {
  texGenOnNamedUnit(texunit, coord, pname, doubleSink(params));
}

void glGetTexEnvfv(GLenum target, GLenum pname, GLfloat* params) {
  texEnvOnActiveUnit(target, pname, floatSink(params));
}
void glGetTexEnviv(GLenum target, GLenum pname, GLint* params) { texEnvOnActiveUnit(target, pname, intSink(params)); }
void glGetTexEnvxv(GLenum target, GLenum pname, GLfixed* params) {
  texEnvOnActiveUnit(target, pname, fixedSink(params));
}
void glGetMultiTexEnvfvEXT(GLenum texunit, GLenum target, GLenum pname, GLfloat* params) {
  texEnvOnNamedUnit(texunit, target, pname, floatSink(params));
}
void glGetMultiTexEnvivEXT(GLenum texunit, GLenum target, GLenum pname, GLint* params) {
  texEnvOnNamedUnit(texunit, target, pname, intSink(params));
}

void glGetMaterialfv(GLenum face, GLenum pname, GLfloat* params) { materialQuery(face, pname, floatSink(params)); }
void glGetMaterialiv(GLenum face, GLenum pname, GLint* params) { materialQuery(face, pname, intSink(params)); }
void glGetMaterialxv(GLenum face, GLenum pname, GLfixed* params) { materialQuery(face, pname, fixedSink(params)); }

void glGetLightfv(GLenum light, GLenum pname, GLfloat* params) { lightQuery(light, pname, floatSink(params)); }
void glGetLightiv(GLenum light, GLenum pname, GLint* params) { lightQuery(light, pname, intSink(params)); }
void glGetLightxv(GLenum light, GLenum pname, GLfixed* params) { lightQuery(light, pname, fixedSink(params)); }

} // namespace qa
