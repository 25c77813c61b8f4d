// glLight*, glLightModel*, glColorMaterial and the lighting store behind
// glMaterial*: the eight light sources, the two materials, the light model and the colour-material
// tracking of fixed-function lighting. A setter validates and converts its
// values, stores them with what derives from the value alone (the
// eye-space position and spot direction, the cosine of the cut-off, the
// reciprocal attenuation) through the fixed-function lighting cores, and
// marks what changed: the light-product dirty words and program-state
// groups that the draw-time light-product update reads, and the trigger
// bits of the built-in uniform groups (gl_LightSource, gl_*Material,
// gl_LightModel) that compatibility programs read. Light products and
// scene colours are computed only at the draw. While colour material is
// on, the current colour reaches the tracked material colours when the
// selection changes and when tracking is turned off.
#include "core/arb/FixedFunctionLighting.h"
#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/CurrentContext.h"
#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/DerivedState.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/MaterialStore.h"
#include "core/draw/StateSetters.h"

#include <cmath>
#include <cstring>

namespace qa {
namespace {

/// Compatibility-profile lighting enums the core header lacks.
enum : GLenum {
  kGlAmbient = 0x1200,
  kGlDiffuse = 0x1201,
  kGlSpecular = 0x1202,
  kGlPosition = 0x1203,
  kGlSpotDirection = 0x1204,
  kGlSpotExponent = 0x1205,
  kGlSpotCutoff = 0x1206,
  kGlConstantAttenuation = 0x1207,
  kGlLinearAttenuation = 0x1208,
  kGlQuadraticAttenuation = 0x1209,
  kGlEmission = 0x1600,
  kGlShininess = 0x1601,
  kGlAmbientAndDiffuse = 0x1602,
  kGlColorIndexes = 0x1603,
  kGlLightModelLocalViewer = 0x0B51,
  kGlLightModelTwoSide = 0x0B52,
  kGlLightModelAmbient = 0x0B53,
  kGlLightModelColorControl = 0x81F8,
  kGlSingleColor = 0x81F9,
  kGlSeparateSpecularColor = 0x81FA,
  kGlLight0 = 0x4000,
};

/// How a form's values become floats.
enum class Conversion : uint8_t { Float, Integer, Fixed };

constexpr uint32_t kFaceFront = 0, kFaceBack = 1;
constexpr uint32_t kEveryLight = (1u << kBuiltInLightCount) - 1;
/// The per-light bits of a product word (only 0-7 name lights).
constexpr uint32_t kProductLightBits = 0xFFFF;
constexpr float kFixedScale = 1.0f / 65536.0f;
constexpr float kSmallestNormalFloat = 1.1754944e-38f;
constexpr float kLargestSpotExponent = 128.0f;
constexpr float kLargestSpotCutoff = 90.0f;
/// glLightModelf's colour control is an enum only within 32 bits.
constexpr double kLowestEnumValue = -2147483648.0;
constexpr double kEnumValueLimit = 4294967296.0;

/// What every call on a light or the light model asks of the draw.
constexpr uint64_t kLightConstantFlags = kFlagWordLightingAndTransform | kFlagWordFragmentParameters;

/// A colour of the integer forms: i / (2^31 - 1) in double, at least -1.
float integerColor(int32_t i) {
  const double c = double(i) * 4.656612875245797e-10;
  return float(c < -1.0 ? -1.0 : c);
}

/// \p count values of a form as floats; colours of the integer forms take
/// the normalised mapping.
void convert(const void* params, Conversion form, bool color, uint32_t count, float* out) {
  for (uint32_t i = 0; i < count; ++i) {
    switch (form) {
    case Conversion::Float:
      out[i] = static_cast<const float*>(params)[i];
      break;
    case Conversion::Integer: {
      const int32_t v = static_cast<const int32_t*>(params)[i];
      out[i] = color ? integerColor(v) : float(v);
      break;
    }
    case Conversion::Fixed:
      out[i] = float(static_cast<const int32_t*>(params)[i]) * kFixedScale;
      break;
    }
  }
}

/// The modelview matrix at the top of its stack (column order); the
/// identity while the stack has no entry.
const float* modelview(const GlContext* ctx) {
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const MatrixStackEntry* top = ctx->matrixStacks.modelview.top;
  return top ? top->matrices[0].m : kIdentity;
}

/// Light \p n's own values into the built-in sources, as its record holds
/// them.
void publishLight(GlContext* ctx, uint32_t n) {
  const LightRecord& light = ctx->lighting.lights[n];
  BuiltInLightSource& source = ctx->builtInSources.lights[n];
  std::memcpy(source.ambient, light.ambient, sizeof source.ambient);
  std::memcpy(source.diffuse, light.diffuse, sizeof source.diffuse);
  std::memcpy(source.specular, light.specular, sizeof source.specular);
  std::memcpy(source.position, light.eyePosition, sizeof source.position);
  std::memcpy(source.halfVector, light.halfVector, sizeof source.halfVector);
  std::memcpy(source.spotDirection, light.eyeSpotDirection, sizeof source.spotDirection);
  source.spotExponent = light.attenuation[3];
  source.spotCutoff = light.spotCutoff;
  source.spotCosCutoff = light.spotDirectionNormalized[3];
  source.constantAttenuation = light.attenuation[0];
  source.linearAttenuation = light.attenuation[1];
  source.quadraticAttenuation = light.attenuation[2];
}

void publishMaterial(GlContext* ctx, uint32_t face) {
  const MaterialRecord& material = ctx->raster.materials[face];
  BuiltInMaterial& source = face == kFaceFront ? ctx->builtInSources.frontMaterial : ctx->builtInSources.backMaterial;
  std::memcpy(source.emission, material.emission, sizeof source.emission);
  std::memcpy(source.ambient, material.ambient, sizeof source.ambient);
  std::memcpy(source.diffuse, material.diffuse, sizeof source.diffuse);
  std::memcpy(source.specular, material.specular, sizeof source.specular);
  source.shininess = material.shininess;
}

/// The built-in uniform groups a lighting change asks the draw to refresh.
void noteBuiltInLightingChange(GlContext* ctx, uint8_t groups) {
  ctx->builtInSources.lightingDirty |= groups;
  ctx->drawDirty.flags |= DrawDirtyFlag::NormalScale;
}

/// Light \p bits' products with both faces are stale, for the draw-time
/// update and the built-in uniforms.
void raiseProducts(GlContext* ctx, uint32_t bits) {
  ctx->lighting.frontProductsDirty |= bits;
  ctx->lighting.backProductsDirty |= bits;
  ctx->drawDirty.frontProducts |= bits;
  ctx->drawDirty.backProducts |= bits;
  markProgramStateGroups(ctx, ProgramStateGroup::LightProducts);
  ctx->builtInSources.lightingDirty |= LightingDirty::LightProducts;
}

// ---- Lights -------------------------------------------------------------

bool scalarLightParameter(GLenum pname) {
  return pname == kGlSpotExponent || pname == kGlSpotCutoff || pname == kGlConstantAttenuation ||
         pname == kGlLinearAttenuation || pname == kGlQuadraticAttenuation;
}

uint32_t lightValueCount(GLenum pname) {
  switch (pname) {
  case kGlAmbient:
  case kGlDiffuse:
  case kGlSpecular:
  case kGlPosition:
    return 4;
  case kGlSpotDirection:
    return 3;
  default:
    return scalarLightParameter(pname) ? 1 : 0;
  }
}

void storeLightColor(GlContext* ctx, LightRecord& light, GLenum pname, const float* v) {
  float* color = pname == kGlAmbient ? light.ambient : pname == kGlDiffuse ? light.diffuse : light.specular;
  std::memcpy(color, v, 4 * sizeof(float));
  raiseProducts(ctx, light.lightBit);
  if (pname == kGlAmbient) {
    ctx->lighting.lightingChangeFlags |= kLightingAmbientOrEmissionChanged;
    ctx->builtInSources.materialState |= MaterialChange::EmissionAndAmbient;
  }
  ctx->flags |= kFlagWordLightsOrModelview;
}

void storeSpotCutoff(GlContext* ctx, LightRecord& light, float c) {
  light.spotCutoff = c;
  light.isSpotLight = c != 180.0f ? 1 : 0;
  const float cosine = spotCutoffCosine(c);
  light.spotDirectionNormalized[3] = cosine;
  light.eyeSpotDirection[3] = cosine;
  ctx->lighting.lightSpotDirty |= light.lightBit;
  ctx->drawDirty.spotParameters |= light.lightBit;
}

/// The attenuation \p k of \p index (0 constant, 1 linear, 2 quadratic)
/// with its derived value.
void storeAttenuation(LightRecord& light, uint32_t index, float k) {
  light.attenuation[index] = k;
  if (index == 0)
    light.inverseConstantAttenuation = k == 0.0f ? 0.0f : 1.0f / k;
  else
    light.linearPlusQuadratic = light.attenuation[1] + light.attenuation[2];
}

/// Stores one light parameter; false after recording its error.
bool storeLightParameter(GlContext* ctx, uint32_t n, GLenum pname, const float* v) {
  LightingState& lighting = ctx->lighting;
  LightRecord& light = lighting.lights[n];
  switch (pname) {
  case kGlAmbient:
  case kGlDiffuse:
  case kGlSpecular:
    storeLightColor(ctx, light, pname, v);
    return true;
  case kGlPosition:
    transformLightPosition(lighting.directionalLightMask, modelview(ctx), light, v);
    lighting.lightPositionDirty |= light.lightBit;
    ctx->drawDirty.lightPositions |= light.lightBit;
    ctx->flags |= kFlagWordLightsOrModelview;
    return true;
  case kGlSpotDirection:
    transformSpotDirection(modelview(ctx), light, v);
    return true;
  case kGlSpotExponent:
    if (!(v[0] >= 0.0f && v[0] <= kLargestSpotExponent))
      break;
    if (v[0] != light.attenuation[3]) {
      light.attenuation[3] = v[0];
      lighting.lightSpotDirty |= light.lightBit;
      ctx->drawDirty.spotParameters |= light.lightBit;
      ctx->flags |= kFlagWordLightsOrModelview;
    }
    return true;
  case kGlSpotCutoff:
    if (!(v[0] == 180.0f || (v[0] >= 0.0f && v[0] <= kLargestSpotCutoff)))
      break;
    storeSpotCutoff(ctx, light, v[0]);
    return true;
  case kGlConstantAttenuation:
  case kGlLinearAttenuation:
  case kGlQuadraticAttenuation:
    if (!(v[0] >= 0.0f))
      break;
    storeAttenuation(light, pname - kGlConstantAttenuation, v[0]);
    return true;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  recordGlError(ctx, GL_INVALID_VALUE);
  return false;
}

/// The prologue of the lighting setters: no call inside glBegin/glEnd,
/// pending vertices drawn first. No context-lost test.
GlContext* beginLightingSetter() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return nullptr;
  flushPendingVertices(ctx);
  return ctx;
}

void setLight(GLenum which, GLenum pname, const void* params, Conversion form, bool vector) {
  GlContext* ctx = beginLightingSetter();
  if (!ctx)
    return;
  const uint32_t n = which - kGlLight0;
  if (n >= kLightCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Every call on a light marks the light group and the constants, even
  // one whose name or value is then refused.
  markProgramStateGroups(ctx, ProgramStateGroup::Lights);
  ctx->flags |= kLightConstantFlags;
  noteBuiltInLightingChange(ctx, LightingDirty::LightSources);
  const uint32_t count = lightValueCount(pname);
  if (count == 0 || (!vector && !scalarLightParameter(pname))) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!params)
    return;
  float values[4] = {};
  const bool color = pname == kGlAmbient || pname == kGlDiffuse || pname == kGlSpecular;
  convert(params, form, color, count, values);
  if (storeLightParameter(ctx, n, pname, values))
    publishLight(ctx, n);
}

// ---- Materials ------------------------------------------------------------

/// A material property enum as its property index, with its value count;
/// false for another enum.
bool materialProperty(GLenum pname, uint32_t& property, uint32_t& count) {
  struct Row {
    GLenum pname;
    uint32_t property;
    uint32_t count;
  };
  static constexpr Row kRows[] = {
      {kGlEmission, MaterialEmission, 4},   {kGlAmbient, MaterialAmbient, 4},
      {kGlDiffuse, MaterialDiffuse, 4},     {kGlSpecular, MaterialSpecular, 4},
      {kGlAmbientAndDiffuse, MaterialAmbientAndDiffuse, 4},
      {kGlColorIndexes, MaterialColorIndexes, 3}, {kGlShininess, MaterialShininess, 1},
  };
  for (const Row& row : kRows)
    if (row.pname == pname) {
      property = row.property;
      count = row.count;
      return true;
    }
  return false;
}

/// The built-in uniform groups a stored material property changes.
void noteBuiltInMaterialChange(GlContext* ctx, uint32_t face, uint32_t property) {
  uint32_t products = 0;
  uint8_t groups = LightingDirty::Materials;
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  switch (property) {
  case MaterialEmission:
    products = kSceneColorBit;
    groups |= LightingDirty::LightModel;
    sources.materialState |= MaterialChange::EmissionAndAmbient;
    break;
  case MaterialAmbient:
  case MaterialAmbientAndDiffuse:
    products = kProductLightBits | kSceneColorBit;
    groups |= LightingDirty::LightModel | LightingDirty::LightProducts;
    sources.materialState |= MaterialChange::EmissionAndAmbient;
    break;
  case MaterialDiffuse:
    // The scene colour's alpha is the diffuse alpha.
    products = kProductLightBits | kSceneColorBit;
    groups |= LightingDirty::LightModel | LightingDirty::LightProducts;
    break;
  case MaterialSpecular:
    products = kProductLightBits;
    groups |= LightingDirty::LightProducts;
    break;
  case MaterialShininess:
    sources.materialState |= MaterialChange::Shininess;
    break;
  default:
    break;
  }
  (face == kFaceFront ? ctx->drawDirty.frontProducts : ctx->drawDirty.backProducts) |= products;
  noteBuiltInLightingChange(ctx, groups);
}

} // namespace

namespace draw {

bool setFaceMaterial(GlContext* ctx, uint32_t face, uint32_t property, const float* values) {
  if (!setMaterialParameter(ctx, face, property, values))
    return false;
  noteBuiltInMaterialChange(ctx, face, property);
  publishMaterial(ctx, face);
  return true;
}

// As glMaterialfv with the current colour: the immediate-mode store's
// current material values follow the lighting state.
void applyColorMaterial(GlContext* ctx) {
  float color[4];
  currentColor(ctx, color);
  const LightingState& lighting = ctx->lighting;
  storeMaterial(ctx, lighting.colorMaterialFace, lighting.colorMaterialMode, color);
}

} // namespace draw

namespace {

// ---- Light model ------------------------------------------------------------

/// The colour control a form gives: the float forms truncate, the others
/// take the integer itself. False for a float that is no integer of 32
/// bits (NaN included), which names no enum.
bool colorControlOf(const void* params, Conversion form, GLenum& mode) {
  if (form != Conversion::Float) {
    mode = GLenum(*static_cast<const int32_t*>(params));
    return true;
  }
  const double value = *static_cast<const float*>(params);
  if (!(value > kLowestEnumValue - 1.0 && value < kEnumValueLimit))
    return false;
  mode = GLenum(int64_t(value));
  return true;
}

/// glLightModel*(GL_LIGHT_MODEL_COLOR_CONTROL); false after recording the
/// error of a value that is neither colour control.
bool storeColorControl(GlContext* ctx, const void* params, Conversion form) {
  GLenum mode = 0;
  if (!colorControlOf(params, form, mode) || (mode != kGlSingleColor && mode != kGlSeparateSpecularColor)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  ctx->lighting.colorControl = mode;
  draw::updateSeparateSpecularFlag(ctx);
  ctx->flags |= kFlagWordVertexInputs;
  return true;
}

void storeLightModelAmbient(GlContext* ctx, const void* params, Conversion form) {
  LightingState& lighting = ctx->lighting;
  convert(params, form, true, 4, lighting.modelAmbient);
  std::memcpy(ctx->builtInSources.lightModelAmbient, lighting.modelAmbient, sizeof lighting.modelAmbient);
  raiseProducts(ctx, kSceneColorBit);
  lighting.lightingChangeFlags |= kLightingAmbientOrEmissionChanged;
  ctx->builtInSources.materialState |= MaterialChange::EmissionAndAmbient;
  ctx->flags |= kLightConstantFlags;
}

void setLightModel(GLenum pname, const void* params, Conversion form, bool vector) {
  GlContext* ctx = beginLightingSetter();
  if (!ctx)
    return;
  LightingState& lighting = ctx->lighting;
  const bool known = pname == kGlLightModelLocalViewer || pname == kGlLightModelTwoSide ||
                     pname == kGlLightModelColorControl || (pname == kGlLightModelAmbient && vector);
  if (!known) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!params)
    return;
  if (pname == kGlLightModelColorControl) {
    if (!storeColorControl(ctx, params, form))
      return;
  } else if (pname == kGlLightModelAmbient) {
    storeLightModelAmbient(ctx, params, form);
  } else {
    float value;
    convert(params, form, false, 1, &value);
    // A NaN counts as true.
    (pname == kGlLightModelLocalViewer ? lighting.localViewer : lighting.twoSided) = value != 0.0f ? 1 : 0;
  }
  markProgramStateGroups(ctx, ProgramStateGroup::LightModelAndSceneColors);
  ctx->flags |= kFlagWordLightsOrModelview | kLightConstantFlags;
  noteBuiltInLightingChange(ctx, LightingDirty::LightModel);
  draw::updateTwoSidedColorSelect(ctx);
}

} // namespace

namespace draw {

void publishLightingSources(GlContext* ctx) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  for (uint32_t n = 0; n < kBuiltInLightCount; ++n)
    publishLight(ctx, n);
  publishMaterial(ctx, kFaceFront);
  publishMaterial(ctx, kFaceBack);
  std::memcpy(sources.lightModelAmbient, ctx->lighting.modelAmbient, sizeof sources.lightModelAmbient);
  sources.lightingDirty |=
      LightingDirty::Materials | LightingDirty::LightSources | LightingDirty::LightModel | LightingDirty::LightProducts;
  sources.materialState |= MaterialChange::EmissionAndAmbient | MaterialChange::Shininess;
  DrawDirtyRecord& draw = ctx->drawDirty;
  draw.flags |= DrawDirtyFlag::NormalScale;
  draw.frontProducts |= kProductLightBits | kSceneColorBit;
  draw.backProducts |= kProductLightBits | kSceneColorBit;
  draw.spotParameters |= kEveryLight;
  draw.lightPositions |= kEveryLight;
}

void setRescaleNormalEnable(GlContext* ctx, bool on) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  const uint8_t next = on ? 1 : 0;
  if (sources.rescaleNormal == next)
    return;
  sources.rescaleNormal = next;
  ctx->drawDirty.flags |= DrawDirtyFlag::NormalScale;
  ctx->flags |= kFlagWordLightsOrModelview;
}

float normalScaleOf(const float* inverse) {
  const float l = inverse[2] * inverse[2] + inverse[6] * inverse[6] + inverse[10] * inverse[10];
  return l < kSmallestNormalFloat ? 1.0f : 1.0f / std::sqrt(l);
}

} // namespace draw

void APIENTRY glLightf(GLenum light, GLenum pname, GLfloat param) {
  setLight(light, pname, &param, Conversion::Float, false);
}
void APIENTRY glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
  setLight(light, pname, params, Conversion::Float, true);
}
void APIENTRY glLighti(GLenum light, GLenum pname, GLint param) {
  setLight(light, pname, &param, Conversion::Integer, false);
}
void APIENTRY glLightiv(GLenum light, GLenum pname, const GLint* params) {
  setLight(light, pname, params, Conversion::Integer, true);
}
void APIENTRY glLightx(GLenum light, GLenum pname, GLfixed param) {
  setLight(light, pname, &param, Conversion::Fixed, false);
}
void APIENTRY glLightxv(GLenum light, GLenum pname, const GLfixed* params) {
  setLight(light, pname, params, Conversion::Fixed, true);
}

void APIENTRY glLightModelf(GLenum pname, GLfloat param) { setLightModel(pname, &param, Conversion::Float, false); }
void APIENTRY glLightModelfv(GLenum pname, const GLfloat* params) {
  setLightModel(pname, params, Conversion::Float, true);
}
void APIENTRY glLightModeli(GLenum pname, GLint param) { setLightModel(pname, &param, Conversion::Integer, false); }
void APIENTRY glLightModeliv(GLenum pname, const GLint* params) {
  setLightModel(pname, params, Conversion::Integer, true);
}
void APIENTRY glLightModelx(GLenum pname, GLfixed param) { setLightModel(pname, &param, Conversion::Fixed, false); }
void APIENTRY glLightModelxv(GLenum pname, const GLfixed* param) {
  setLightModel(pname, param, Conversion::Fixed, true);
}

void APIENTRY glColorMaterial(GLenum face, GLenum mode) {
  GlContext* ctx = beginLightingSetter();
  if (!ctx)
    return;
  uint32_t property = 0, count = 0;
  const uint32_t faces = draw::materialFaces(face);
  if (faces == 0 || !materialProperty(mode, property, count) || count != 4) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // The material tracked so far takes the colour before the selection
  // moves.
  if (ctx->raster.enables & CapColorMaterial)
    draw::applyColorMaterial(ctx);
  LightingState& lighting = ctx->lighting;
  lighting.colorMaterialFace = face;
  lighting.colorMaterialMode = mode;
  lighting.colorMaterialFaceIndex = faces == 3 ? 2 : faces - 1;
  lighting.colorMaterialProperty = property;
}

} // namespace qa
