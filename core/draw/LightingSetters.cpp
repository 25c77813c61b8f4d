// glLight*, glLightModel*, glMaterial* and glColorMaterial: the eight light
// sources, the two materials, the light model and the colour-material
// tracking of fixed-function lighting. A setter validates and converts its
// values, stores them with what derives from the value alone (the
// eye-space position and spot direction, the cosine of the cut-off), and
// hands compatibility programs their gl_LightSource, gl_*LightProduct,
// gl_*Material and gl_LightModel values through the built-in uniform
// sources, raising the groups' trigger bits and the draw record's per-light
// bits so that the draw refreshes only the lights that changed. While
// colour material is on, the current colour reaches the tracked material
// colours when the selection changes and when tracking is turned off.
#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/CurrentContext.h"
#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/DerivedState.h"
#include "core/draw/ImmediateVertexStore.h"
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
constexpr float kSmallestNormal = 1.1754944e-38f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kFixedScale = 1.0f / 65536.0f;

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

/// A vector scaled to unit length: one of length 1 is copied, one too
/// short to scale becomes 0.
void normalize3(const float* in, float* out) {
  const float l = in[0] * in[0] + in[1] * in[1] + in[2] * in[2];
  if (l == 1.0f) {
    std::memcpy(out, in, 3 * sizeof(float));
    return;
  }
  const float s = l < kSmallestNormal ? 0.0f : 1.0f / std::sqrt(l);
  for (int i = 0; i < 3; ++i)
    out[i] = in[i] * s;
}

/// The modelview matrix at the top of its stack (column order); the
/// identity while the stack has no entry.
const float* modelview(const GlContext* ctx) {
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const MatrixStackEntry* top = ctx->matrixStacks.modelview.top;
  return top ? top->matrices[0].m : kIdentity;
}

void mul4(const float* m, const float* v, float* out) {
  for (int r = 0; r < 4; ++r)
    out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

void mul3(const float* m, const float* v, float* out) {
  for (int r = 0; r < 3; ++r)
    out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2];
}

float cutoffCosine(float degrees) {
  return degrees == 180.0f ? -1.0f : float(std::cos(double(degrees * kDegreesToRadians)));
}

/// The half vector of an eye-space position: the unit vector towards the
/// light (from the position divided by its w when w is not 0) plus the
/// viewing direction (0, 0, 1), scaled to unit length, w 1.
void halfVectorOf(const float* eye, float* half) {
  float position[3] = {eye[0], eye[1], eye[2]};
  if (eye[3] != 0.0f) {
    const float inverseW = 1.0f / eye[3];
    for (float& c : position)
      c *= inverseW;
  }
  float toLight[3];
  normalize3(position, toLight);
  toLight[2] += 1.0f;
  normalize3(toLight, half);
  half[3] = 1.0f;
}

void multiply4(const float* a, const float* b, float* out) {
  for (int i = 0; i < 4; ++i)
    out[i] = a[i] * b[i];
}

/// Light \p n's products with both materials.
void publishProducts(GlContext* ctx, uint32_t n) {
  const LightRecord& light = ctx->lighting.lights[n];
  BuiltInLightSource& source = ctx->builtInSources.lights[n];
  const float* colors[3] = {light.ambient, light.diffuse, light.specular};
  for (uint32_t face = 0; face < 2; ++face) {
    const MaterialRecord& material = ctx->raster.materials[face];
    const float* materialColors[3] = {material.ambient, material.diffuse, material.specular};
    float(*products)[4] = face == kFaceFront ? source.frontProducts : source.backProducts;
    for (uint32_t p = 0; p < 3; ++p)
      multiply4(colors[p], materialColors[p], products[p]);
  }
}

/// The scene colours: each material's emission plus its ambient colour
/// times the light model's; lit colours take the diffuse alpha.
void publishSceneColors(GlContext* ctx) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  for (uint32_t face = 0; face < 2; ++face) {
    const MaterialRecord& material = ctx->raster.materials[face];
    float* scene = face == kFaceFront ? sources.frontSceneColor : sources.backSceneColor;
    for (int i = 0; i < 3; ++i)
      scene[i] = material.emission[i] + material.ambient[i] * ctx->lighting.modelAmbient[i];
    scene[3] = material.diffuse[3];
  }
}

/// Light \p n's own values, as its record holds them.
void publishLight(GlContext* ctx, uint32_t n) {
  const LightRecord& light = ctx->lighting.lights[n];
  BuiltInLightSource& source = ctx->builtInSources.lights[n];
  std::memcpy(source.ambient, light.ambient, sizeof source.ambient);
  std::memcpy(source.diffuse, light.diffuse, sizeof source.diffuse);
  std::memcpy(source.specular, light.specular, sizeof source.specular);
  std::memcpy(source.position, light.position, sizeof source.position);
  halfVectorOf(light.position, source.halfVector);
  std::memcpy(source.spotDirection, light.spotDirection, sizeof source.spotDirection);
  source.spotExponent = light.spotExponent;
  source.spotCutoff = light.spotCutoff;
  source.spotCosCutoff = cutoffCosine(light.spotCutoff);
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

/// What every lighting change asks of the draw: the lighting flag of its
/// record and the fixed-function lighting and constant refreshes.
void noteLightingChange(GlContext* ctx, uint8_t groups) {
  ctx->builtInSources.lightingDirty |= groups;
  ctx->drawDirty.flags |= DrawDirtyFlag::NormalScale;
  ctx->flags |= kFlagWordLightsOrModelview | kFlagWordLightingAndTransform | kFlagWordFragmentParameters;
}

void raiseProducts(GlContext* ctx, uint32_t bits) {
  ctx->drawDirty.frontProducts |= bits;
  ctx->drawDirty.backProducts |= bits;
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

/// Stores one light parameter; false after recording its error.
bool storeLightParameter(GlContext* ctx, uint32_t n, GLenum pname, const float* v) {
  LightRecord& light = ctx->lighting.lights[n];
  DrawDirtyRecord& draw = ctx->drawDirty;
  const uint32_t bit = 1u << n;
  switch (pname) {
  case kGlAmbient:
  case kGlDiffuse:
  case kGlSpecular: {
    float* color = pname == kGlAmbient ? light.ambient : pname == kGlDiffuse ? light.diffuse : light.specular;
    std::memcpy(color, v, 4 * sizeof(float));
    raiseProducts(ctx, bit);
    ctx->builtInSources.lightingDirty |= LightingDirty::LightProducts;
    if (pname == kGlAmbient)
      ctx->builtInSources.materialState |= MaterialChange::EmissionAndAmbient;
    return true;
  }
  case kGlPosition:
    mul4(modelview(ctx), v, light.position);
    draw.lightPositions |= bit;
    return true;
  case kGlSpotDirection:
    mul3(modelview(ctx), v, light.spotDirection);
    return true;
  case kGlSpotExponent:
    if (!(v[0] >= 0.0f && v[0] <= 128.0f))
      break;
    if (v[0] != light.spotExponent) {
      light.spotExponent = v[0];
      draw.spotParameters |= bit;
    }
    return true;
  case kGlSpotCutoff:
    if (!(v[0] == 180.0f || (v[0] >= 0.0f && v[0] <= 90.0f)))
      break;
    light.spotCutoff = v[0];
    draw.spotParameters |= bit;
    return true;
  case kGlConstantAttenuation:
  case kGlLinearAttenuation:
  case kGlQuadraticAttenuation:
    if (!(v[0] >= 0.0f))
      break;
    light.attenuation[pname - kGlConstantAttenuation] = v[0];
    return true;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  recordGlError(ctx, GL_INVALID_VALUE);
  return false;
}

void setLight(GLenum which, GLenum pname, const void* params, Conversion form, bool vector) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  const uint32_t n = which - kGlLight0;
  if (n >= kLightCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Every call on a light marks the light sources, even one whose name or
  // value is then refused.
  noteLightingChange(ctx, LightingDirty::LightSources);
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
  if (!storeLightParameter(ctx, n, pname, values))
    return;
  publishLight(ctx, n);
  publishProducts(ctx, n);
}

// ---- Materials ------------------------------------------------------------

/// The faces a face enum selects: bit 0 front, bit 1 back; 0 for another
/// enum.
uint32_t facesOf(GLenum face) {
  switch (face) {
  case GL_FRONT:
    return 1;
  case GL_BACK:
    return 2;
  case GL_FRONT_AND_BACK:
    return 3;
  default:
    return 0;
  }
}

uint32_t materialValueCount(GLenum pname) {
  switch (pname) {
  case kGlEmission:
  case kGlAmbient:
  case kGlDiffuse:
  case kGlSpecular:
  case kGlAmbientAndDiffuse:
    return 4;
  case kGlColorIndexes:
    return 3;
  case kGlShininess:
    return 1;
  default:
    return 0;
  }
}

/// The change bits a stored material property raises on \p face's
/// product word and the lighting groups.
void noteMaterialChange(GlContext* ctx, uint32_t face, GLenum pname) {
  uint32_t products = 0;
  uint8_t groups = 0;
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  switch (pname) {
  case kGlEmission:
    products = kSceneColorBit;
    groups = LightingDirty::LightModel;
    sources.materialState |= MaterialChange::EmissionAndAmbient;
    break;
  case kGlAmbient:
  case kGlAmbientAndDiffuse:
    products = kProductLightBits | kSceneColorBit;
    groups = LightingDirty::LightModel | LightingDirty::LightProducts;
    sources.materialState |= MaterialChange::EmissionAndAmbient;
    break;
  case kGlDiffuse:
    products = kProductLightBits;
    groups = LightingDirty::LightModel | LightingDirty::LightProducts;
    break;
  case kGlSpecular:
    products = kProductLightBits;
    groups = LightingDirty::LightProducts;
    break;
  case kGlShininess:
    sources.materialState |= MaterialChange::Shininess;
    break;
  default:
    break;
  }
  (face == kFaceFront ? ctx->drawDirty.frontProducts : ctx->drawDirty.backProducts) |= products;
  sources.lightingDirty |= groups;
}

/// Stores one property into one face; false after recording the error of
/// a shininess out of range.
bool storeMaterial(GlContext* ctx, uint32_t face, GLenum pname, const float* v) {
  MaterialRecord& material = ctx->raster.materials[face];
  switch (pname) {
  case kGlEmission:
    setMaterialParameter(ctx, face, MaterialEmission, v[0], v[1], v[2], v[3]);
    break;
  case kGlAmbient:
  case kGlAmbientAndDiffuse:
    setMaterialParameter(ctx, face, MaterialAmbient, v[0], v[1], v[2], v[3]);
    if (pname == kGlAmbientAndDiffuse)
      setMaterialParameter(ctx, face, MaterialDiffuse, v[0], v[1], v[2], v[3]);
    break;
  case kGlDiffuse:
    setMaterialParameter(ctx, face, MaterialDiffuse, v[0], v[1], v[2], v[3]);
    break;
  case kGlSpecular:
    setMaterialParameter(ctx, face, MaterialSpecular, v[0], v[1], v[2], v[3]);
    break;
  case kGlShininess:
    if (!(v[0] >= 0.0f && v[0] <= 128.0f)) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return false;
    }
    material.shininess = v[0];
    break;
  default:
    // Colour indexes have no use in an RGBA-only context.
    return true;
  }
  noteMaterialChange(ctx, face, pname);
  return true;
}

/// Stores \p values as property \p pname of the faces of \p faces (bit 0
/// front, bit 1 back) and publishes what derives from them.
void storeMaterialValues(GlContext* ctx, uint32_t faces, GLenum pname, const float* values) {
  for (uint32_t f = 0; f < 2; ++f)
    if ((faces & (1u << f)) && storeMaterial(ctx, f, pname, values))
      publishMaterial(ctx, f);
  for (uint32_t n = 0; n < kBuiltInLightCount; ++n)
    publishProducts(ctx, n);
  publishSceneColors(ctx);
}

void setMaterial(GLenum face, GLenum pname, const void* params, Conversion form, bool vector) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  const uint32_t faces = facesOf(face);
  const uint32_t count = materialValueCount(pname);
  if (faces == 0 || count == 0 || (!vector && pname != kGlShininess)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  noteLightingChange(ctx, LightingDirty::Materials);
  if (!params)
    return;
  float values[4] = {};
  convert(params, form, pname != kGlShininess && pname != kGlColorIndexes, count, values);
  storeMaterialValues(ctx, faces, pname, values);
}

// ---- Colour material --------------------------------------------------------

/// The material colours colour material can track, in the order of their
/// bits in a face's part of the tracking mask.
constexpr GLenum kTrackedProperties[] = {kGlAmbient, kGlDiffuse, kGlSpecular, kGlEmission};
/// The back face's bits sit this many places above the front face's.
constexpr uint32_t kBackTrackingShift = 5;

/// The tracking mask of glColorMaterial(face, mode) for the faces of
/// \p faces: front ambient 0x1, diffuse 0x2, specular 0x4, emission 0x8,
/// the back face's five places up.
uint32_t colorMaterialTracking(uint32_t faces, GLenum mode) {
  uint32_t properties = 0;
  for (uint32_t i = 0; i < sizeof kTrackedProperties / sizeof kTrackedProperties[0]; ++i)
    if (kTrackedProperties[i] == mode || (mode == kGlAmbientAndDiffuse && i < 2))
      properties |= 1u << i;
  uint32_t mask = 0;
  if (faces & 1u)
    mask |= properties;
  if (faces & 2u)
    mask |= properties << kBackTrackingShift;
  return mask;
}

} // namespace

namespace draw {

void applyColorMaterial(GlContext* ctx) {
  float color[4];
  currentColor(ctx, color);
  const uint32_t tracking = ctx->lighting.colorMaterialTracking;
  noteLightingChange(ctx, LightingDirty::Materials);
  for (uint32_t i = 0; i < sizeof kTrackedProperties / sizeof kTrackedProperties[0]; ++i) {
    const uint32_t faces = ((tracking >> i) & 1u) | ((tracking >> (i + kBackTrackingShift - 1)) & 2u);
    if (faces != 0)
      storeMaterialValues(ctx, faces, kTrackedProperties[i], color);
  }
}

void setColorMaterialEnable(GlContext* ctx, bool on) {
  uint64_t& word = ctx->raster.enables;
  if (((word & CapColorMaterial) != 0) == on)
    return;
  // Turning tracking off leaves the tracked material holding the colour.
  if (!on)
    applyColorMaterial(ctx);
  word = on ? word | CapColorMaterial : word & ~uint64_t(CapColorMaterial);
  ctx->flags |= kFlagWordLightsOrModelview | kFlagWordVertexInputs;
}

} // namespace draw

namespace {

// ---- Light model ------------------------------------------------------------

void setLightModel(GLenum pname, const void* params, Conversion form, bool vector) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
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
    // The float forms truncate; the others compare the integer itself.
    const GLenum mode = form == Conversion::Float ? GLenum(int64_t(*static_cast<const float*>(params)))
                                                  : GLenum(*static_cast<const int32_t*>(params));
    if (mode != kGlSingleColor && mode != kGlSeparateSpecularColor) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    lighting.colorControl = mode;
    draw::updateSeparateSpecularFlag(ctx);
    ctx->flags |= kFlagWordVertexInputs;
  } else if (pname == kGlLightModelAmbient) {
    convert(params, form, true, 4, lighting.modelAmbient);
    std::memcpy(ctx->builtInSources.lightModelAmbient, lighting.modelAmbient, sizeof lighting.modelAmbient);
    raiseProducts(ctx, kSceneColorBit);
    ctx->builtInSources.materialState |= MaterialChange::EmissionAndAmbient;
    ctx->builtInSources.lightingDirty |= LightingDirty::LightProducts;
    publishSceneColors(ctx);
  } else {
    float value;
    convert(params, form, false, 1, &value);
    // A NaN counts as true.
    (pname == kGlLightModelLocalViewer ? lighting.localViewer : lighting.twoSided) = value != 0.0f ? 1 : 0;
  }
  noteLightingChange(ctx, LightingDirty::LightModel);
  draw::updateTwoSidedColorSelect(ctx);
}

} // namespace

namespace draw {

void publishLightingSources(GlContext* ctx) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  for (uint32_t n = 0; n < kBuiltInLightCount; ++n) {
    publishLight(ctx, n);
    publishProducts(ctx, n);
  }
  publishMaterial(ctx, kFaceFront);
  publishMaterial(ctx, kFaceBack);
  std::memcpy(sources.lightModelAmbient, ctx->lighting.modelAmbient, sizeof sources.lightModelAmbient);
  publishSceneColors(ctx);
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
  return l < kSmallestNormal ? 1.0f : 1.0f / std::sqrt(l);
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

void APIENTRY glMaterialf(GLenum face, GLenum pname, GLfloat param) {
  setMaterial(face, pname, &param, Conversion::Float, false);
}
void APIENTRY glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  setMaterial(face, pname, params, Conversion::Float, true);
}
void APIENTRY glMateriali(GLenum face, GLenum pname, GLint param) {
  setMaterial(face, pname, &param, Conversion::Integer, false);
}
void APIENTRY glMaterialiv(GLenum face, GLenum pname, const GLint* params) {
  setMaterial(face, pname, params, Conversion::Integer, true);
}
void APIENTRY glMaterialx(GLenum face, GLenum pname, GLfixed param) {
  setMaterial(face, pname, &param, Conversion::Fixed, false);
}
void APIENTRY glMaterialxv(GLenum face, GLenum pname, const GLfixed* param) {
  setMaterial(face, pname, param, Conversion::Fixed, true);
}

void APIENTRY glColorMaterial(GLenum face, GLenum mode) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  const bool material = mode == kGlEmission || mode == kGlAmbient || mode == kGlDiffuse || mode == kGlSpecular ||
                        mode == kGlAmbientAndDiffuse;
  if (facesOf(face) == 0 || !material) {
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
  lighting.colorMaterialTracking = colorMaterialTracking(facesOf(face), mode);
}

} // namespace qa
