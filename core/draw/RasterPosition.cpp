// glRasterPos and glWindowPos: the transform, lighting, texture-coordinate
// generation and clipping of one raster vertex, and the forty entry points.
#include "core/draw/RasterPosition.h"

#include "core/arb/FixedFunctionDerivedState.h"
#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BuiltInSources.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/SelectionFeedback.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/VertexArrayObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qa {
namespace {

constexpr GLenum kFogCoordinateSource = 0x8451;
// The smallest normal float, 2^-126. normalise compares it with a squared length, so vectors
// shorter than about 1.08e-19 count as zero.
constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr GLenum kSingleColor = 0x81F9;

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

/// Normals, the eye vector, light and half vectors alike: left alone at
/// exactly unit length, zero below the smallest normal float, else
/// divided by the length. Returns the length used (1 or 0 at the ends).
float normalise(float* v) {
  // The squared length, which lets the unit and near-zero cases finish without a square root or a
  // division.
  const float s = dot3(v, v);
  if (s == 1.0f)
    return 1.0f;
  if (s < kSmallestNormal) {
    v[0] = v[1] = v[2] = 0.0f;
    return 0.0f;
  }
  const float length = std::sqrt(s);
  for (int i = 0; i < 3; ++i)
    v[i] /= length;
  return length;
}

/// \p m (column-major) times \p v, or \p v itself for type flags 0.
void transform(const MatrixStackEntry* entry, const float* v, float* out) {
  // The copy and the product both need out to be separate storage from v: the loop writes out[0]
  // while v[0] is still to be read for the later rows.
  if (!entry || entry->matrices[0].flags == 0) {
    std::memcpy(out, v, 4 * sizeof(float));
    return;
  }
  const float* m = entry->matrices[0].m;
  for (int r = 0; r < 4; ++r)
    out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

/// Eye coordinates: with two components only the x, y and translation
/// columns take part, with three the translation stands for w.
void eyeCoordinates(const GlContext* ctx, uint32_t count, const float* o, float* e) {
  // The identity shortcut copies all four components whatever the count, which works because
  // setRasterPosition has already filled the absent ones with z = 0 and w = 1.
  const MatrixStackEntry* modelview = ctx->matrixStacks.modelview.top;
  if (!modelview || modelview->matrices[0].flags == 0) {
    std::memcpy(e, o, 4 * sizeof(float));
    return;
  }
  const float* m = modelview->matrices[0].m;
  for (int r = 0; r < 4; ++r) {
    float sum = m[r] * o[0] + m[4 + r] * o[1];
    if (count > 2)
      sum += m[8 + r] * o[2];
    sum += count > 3 ? m[12 + r] * o[3] : m[12 + r];
    e[r] = sum;
  }
}

/// The eye-space normal: the current normal through the upper 3x3 of the
/// inverse transpose of the current modelview, normalised when
/// GL_NORMALIZE or GL_RESCALE_NORMAL asks.
void eyeNormal(GlContext* ctx, float* n) {
  float current[4];
  currentAttributeValue(ctx, kSlotNormal, 3, current);
  // Starts as the identity, so without a modelview entry the current normal passes through
  // unchanged.
  float inverseTranspose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (const MatrixStackEntry* modelview = ctx->matrixStacks.modelview.top)
    invertMatrix(inverseTranspose, modelview->matrices[0].m, modelview->matrices[0].flags);
  for (int r = 0; r < 3; ++r)
    n[r] = inverseTranspose[r] * current[0] + inverseTranspose[4 + r] * current[1] +
           inverseTranspose[8 + r] * current[2];
  // Both enables lead to a full normalisation. With neither, the normal keeps the length the
  // matrix gave it, and the lighting dot products scale with that length.
  if (ctx->raster.enables & (CapNormalize | CapRescaleNormal))
    normalise(n);
}

float powf64(float base, float exponent) { return float(std::pow(double(base), double(exponent))); }

/// One light's contribution, added to \p colour and \p spec.
void addLight(const GlContext* ctx, uint32_t i, const RasterVertex& vertex, float* colour, float* spec) {
  // Adds on top of what the caller put in colour and spec, unclamped, so that lights sum at full
  // range before lightRasterPosition clamps once. Alpha is not touched here.
  const LightRecord& light = ctx->lighting.lights[i];
  const MaterialRecord& material = ctx->raster.materials[0];
  const bool directional = (ctx->lighting.directionalLightMask >> i) & 1u;
  const float* e = vertex.eye;
  float vp[3];
  float d = 1.0f;
  if (directional) {
    std::memcpy(vp, light.directionToLight, sizeof vp);
  } else {
    // The difference of two homogeneous points multiplied through by both w values, which avoids
    // dividing by a light w or vertex w. With both w equal to 1 the length d is the eye-space
    // distance: a light at z = 5 and a vertex at z = -5 give (0, 0, 10) and d = 10.
    const float* p = light.eyePosition;
    for (int k = 0; k < 3; ++k)
      vp[k] = p[k] * e[3] - e[k] * p[3];
    d = normalise(vp);
  }
  float fs = 1.0f;
  // The fourth component of the spot direction is the cosine limit of the cone. With a limit of
  // 0.5 and sd of 0.4 the vertex lies outside, and the light adds nothing, its ambient part
  // included.
  if (light.isSpotLight) {
    const float sd = -dot3(light.spotDirectionNormalized, vp);
    if (light.spotDirectionNormalized[3] > sd)
      return;
    fs = powf64(sd, light.attenuation[3]);
  }
  float att = 1.0f;
  if (!directional) {
    const float k0 = light.attenuation[0], k1 = light.attenuation[1], k2 = light.attenuation[2];
    // The stored reciprocal replaces the division when the linear and quadratic factors have no
    // effect. Otherwise factors 1, 0.5 and 0.25 at distance 2 give 1 / (1 + 1 + 1), a third.
    att = light.linearPlusQuadratic != 0.0f ? 1.0f / (k0 + k1 * d + k2 * d * d) : light.inverseConstantAttenuation;
  }
  const float f = fs * att;
  const float ndl = dot3(vertex.normal, vp);
  float dd[3] = {0, 0, 0};
  // A light behind the surface gives neither diffuse nor specular, which is why the highlight is
  // computed inside this branch. Its ambient term is still added at the end.
  if (ndl > 0.0f) {
    for (int k = 0; k < 3; ++k)
      dd[k] = material.diffuse[k] * light.diffuse[k] * ndl;
    float h[3];
    // Three sources for the half vector: a local viewer subtracts the unit vector from the eye to
    // the vertex, a directional light with a distant viewer has it precomputed, and a positional
    // light with a distant viewer adds the fixed view direction (0, 0, 1).
    if (ctx->lighting.localViewer) {
      float eyeDirection[3] = {e[0], e[1], e[2]};
      normalise(eyeDirection);
      for (int k = 0; k < 3; ++k)
        h[k] = vp[k] - eyeDirection[k];
      normalise(h);
    } else if (directional) {
      std::memcpy(h, light.halfVector, sizeof h);
    } else {
      h[0] = vp[0];
      h[1] = vp[1];
      h[2] = vp[2] + 1.0f;
      normalise(h);
    }
    const float ndh = dot3(vertex.normal, h);
    // Keeps the base of the power positive. A grazing ndh of 0 gives no highlight even for a
    // shininess of 0, where the power itself would be 1.
    if (ndh > 0.0f) {
      const float shine = powf64(ndh, material.shininess);
      for (int k = 0; k < 3; ++k)
        spec[k] += material.specular[k] * light.specular[k] * shine * f;
    }
  }
  for (int k = 0; k < 3; ++k)
    colour[k] += (material.ambient[k] * light.ambient[k] + dd[k]) * f;
}

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

/// The enabled generated coordinates need the normal, the reflection
/// vector or the sphere coordinates.
struct TexGenNeeds {
  // The needs are nested: sphere coordinates are built from the reflection vector, and that in
  // turn from the normal, so a true sphere implies the other two.
  bool normal, reflection, sphere;
};

TexGenNeeds texGenNeeds(const TextureEnvironmentState& env) {
  const uint32_t enabled = env.texGenEnableMask;
  const bool sphere = (enabled & env.texGenSphereMask) != 0;
  const bool reflection = sphere || (enabled & env.texGenReflectionMapMask) != 0;
  return {reflection || (enabled & env.texGenNormalMapMask) != 0, reflection, sphere};
}

// Takes the eye normal from lighting when haveNormal is set and computes it only if an enabled
// mode needs it, which saves a matrix inversion in the common cases.
void generateTexCoords(GlContext* ctx, const float* o, const float* e, const float* n, bool haveNormal) {
  const TextureEnvironmentState& env = ctx->textureEnvironment;
  const TexGenNeeds needs = texGenNeeds(env);
  float normal[3] = {0, 0, 0};
  if (needs.normal) {
    if (haveNormal)
      std::memcpy(normal, n, sizeof normal);
    else
      eyeNormal(ctx, normal);
  }
  float r[3] = {0, 0, 0};
  // Mirrors the unit vector from the eye to the vertex about the normal. Looking along (0, 0, -1)
  // at a surface facing (0, 0, 1), nu is -1 and r becomes (0, 0, 1).
  if (needs.reflection) {
    float u[3] = {e[0], e[1], e[2]};
    normalise(u);
    const float nu = dot3(normal, u);
    for (int k = 0; k < 3; ++k)
      r[k] = u[k] - 2.0f * nu * normal[k];
  }
  float sphere[2] = {0.5f, 0.5f};
  if (needs.sphere) {
    const float m2 = r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f);
    // An r of (0, 0, 1) gives m2 = 4, k = 0.25 and the centre (0.5, 0.5). An r of (0, 0, -1) gives
    // m2 = 0, and the preset centre stands in for a division by zero.
    if (m2 != 0.0f) {
      const float k = 0.5f / std::sqrt(m2);
      sphere[0] = r[0] * k + 0.5f;
      sphere[1] = r[1] * k + 0.5f;
    }
  }
  for (uint32_t unit = 0; unit < kRasterTexCoordCount; ++unit) {
    float t[4];
    currentAttributeValue(ctx, kSlotTexCoord0 + unit, 4, t);
    // Units past the generating ones skip this loop yet still pass through their texture matrix
    // below.
    for (uint32_t c = 0; unit < kTexGenUnitCount && c < kTexGenCoordCount; ++c) {
      // Four bits per unit, one per coordinate: unit 1 with c = 2 tests bit 6.
      if (!((env.texGenEnableMask >> (4 * unit + c)) & 1u))
        continue;
      const TexGenCoordState& gen = env.texGen[unit][c];
      switch (gen.mode) {
      case TexGenEyeLinear:
        t[c] = dot4(gen.eyePlane, e);
        break;
      case TexGenObjectLinear:
        t[c] = dot4(gen.objectPlane, o);
        break;
      // A coordinate the mode does not define, such as the third for a sphere map or the fourth
      // for a normal or reflection map, keeps its current value.
      case TexGenSphereMap:
        t[c] = c < 2 ? sphere[c] : t[c];
        break;
      case TexGenNormalMap:
        t[c] = c < 3 ? normal[c] : t[c];
        break;
      case TexGenReflectionMap:
        t[c] = c < 3 ? r[c] : t[c];
        break;
      default:
        break;
      }
    }
    float out[4];
    transform(ctx->matrixStacks.texture[unit].top, t, out);
    std::memcpy(ctx->raster.rasterPos.texCoords[unit], out, sizeof out);
  }
}

/// The colours of step 5: lit, or the current colours.
void rasterColours(GlContext* ctx, const float* e, float* n, bool& haveNormal) {
  RasterPosition& pos = ctx->raster.rasterPos;
  if (ctx->raster.enables & CapLighting) {
    RasterVertex vertex{};
    std::memcpy(vertex.eye, e, sizeof vertex.eye);
    eyeNormal(ctx, vertex.normal);
    std::memcpy(n, vertex.normal, sizeof vertex.normal);
    // Tells generateTexCoords that n is filled, so colours must be worked out before texture
    // coordinates.
    haveNormal = true;
    lightRasterPosition(ctx, vertex, pos.colour, pos.secondaryColour);
    return;
  }
  currentColor(ctx, pos.colour);
  if (ctx->raster.enables & CapColorSum) {
    currentAttributeValue(ctx, kSlotSecondaryColor, 4, pos.secondaryColour);
  } else {
    pos.secondaryColour[0] = pos.secondaryColour[1] = pos.secondaryColour[2] = 0.0f;
  }
}

float currentFogCoordinate(GlContext* ctx) {
  float fog[4];
  currentAttributeValue(ctx, kSlotFogCoord, 1, fog);
  return fog[0];
}

/// The user clip planes, lowest first: false when one rejects \p e.
bool insideUserClipPlanes(const GlContext* ctx, const float* e) {
  // Each step clears the lowest set bit, so a mask of 5 tests planes 0 and 2. The planes are held
  // in eye space, hence e and not the clip coordinates. A point exactly on a plane is kept.
  for (uint32_t bits = ctx->raster.clipPlaneEnableMask & 0xFFu; bits; bits &= bits - 1)
    if (dot4(ctx->builtInSources.clipPlanes[__builtin_ctz(bits)], e) < 0.0f)
      return false;
  return true;
}

bool insideViewVolume(const float* c) {
  // A w of 0 would divide by zero in the window mapping.
  if (c[3] == 0.0f)
    return false;
  // The limits are inclusive. A negative w cannot pass, since no value is both at most w and at
  // least -w, so the caller divides by a positive w.
  for (int k = 0; k < 3; ++k)
    if (c[k] > c[3] || c[k] < -c[3])
      return false;
  return true;
}

void noteSelectionHit(GlContext* ctx) {
  if (ctx->renderMode == kGlSelect)
    addRasterPositionHit(ctx);
}

/// Outside glBegin/glEnd with nothing pending, or GL_INVALID_OPERATION.
bool rasterPositionAllowed(GlContext* ctx) {
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  // Pending primitives come first: in selection mode their hits precede
  // this position's.
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  return true;
}

} // namespace

void lightRasterPosition(GlContext* ctx, const RasterVertex& vertex, float colour[4], float secondary[4]) {
  // Must run before the material is read below, since it brings the current colour into the
  // tracked material properties.
  if (ctx->raster.enables & CapColorMaterial)
    draw::applyColorMaterial(ctx);
  const MaterialRecord& material = ctx->raster.materials[0];
  const float* sceneAmbient = ctx->lighting.modelAmbient;
  float spec[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k)
    colour[k] = material.emission[k] + material.ambient[k] * sceneAmbient[k];
  for (uint32_t bits = ctx->lighting.lightEnableMask & 0xFFu; bits; bits &= bits - 1)
    addLight(ctx, uint32_t(__builtin_ctz(bits)), vertex, colour, spec);
  // For a single colour the highlight joins before clamping: 0.7 lit and 0.5 specular give 1 with
  // a secondary of 0. Kept separate, they stay 0.7 and 0.5.
  const bool single = ctx->lighting.colorControl == kSingleColor;
  for (int k = 0; k < 3; ++k) {
    if (single) {
      colour[k] += spec[k];
      spec[k] = 0.0f;
    }
    secondary[k] = clamp01(spec[k]);
    colour[k] = clamp01(colour[k]);
  }
  // Alpha is the material's diffuse alpha, independent of the lights and of the clamp above.
  colour[3] = material.diffuse[3];
}

void setRasterPosition(GlContext* ctx, uint32_t count, float x, float y, float z, float w) {
  if (!rasterPositionAllowed(ctx))
    return;
  RasterPosition& pos = ctx->raster.rasterPos;
  // Cleared first, so a return at either clip test leaves the position invalid. Colours, distance
  // and texture coordinates have been updated by then; the window coordinates keep their former
  // values. A call refused above changes none of these.
  pos.valid = 0;
  const float o[4] = {x, y, count > 2 ? z : 0.0f, count > 3 ? w : 1.0f};
  float e[4];
  eyeCoordinates(ctx, count, o, e);
  float c[4];
  transform(ctx->matrixStacks.projection.top, e, c);
  pos.distance = ctx->raster.fogCoordSource == kFogCoordinateSource ? currentFogCoordinate(ctx) : std::fabs(e[2]);
  float n[3] = {0, 0, 0};
  bool haveNormal = false;
  rasterColours(ctx, e, n, haveNormal);
  pos.colorIndex = immediateStore(ctx).currentColorIndex;
  generateTexCoords(ctx, o, e, n, haveNormal);
  if (!insideUserClipPlanes(ctx, e))
    return;
  // Pulls z into the range -w to w, so depth alone no longer rejects the position. x, y and the
  // sign of w are still tested.
  if (ctx->raster.enables & CapDepthClamp)
    c[2] = std::min(std::max(c[2], -c[3]), c[3]);
  if (!insideViewVolume(c))
    return;
  const ViewportRecord& vp = ctx->raster.viewports[0];
  // Folds the division by w and the halving into one factor. With x = 1, w = 2 and a viewport 800
  // wide at 0, k is 0.25 and windowX is (0.25 + 0.5) * 800 = 600.
  const float k = 0.5f / c[3];
  pos.valid = 1;
  pos.clipW = c[3];
  pos.windowX = (c[0] * k + 0.5f) * vp.width + vp.x;
  pos.windowY = (c[1] * k + 0.5f) * vp.height + vp.y;
  pos.windowZ = float(vp.nearZ + double(c[2] * k + 0.5f) * (vp.farZ - vp.nearZ));
  noteSelectionHit(ctx);
}

// Skips transform, lighting, texture generation and clipping: once allowed, the position ends up
// valid. x and y are taken as window coordinates without the viewport offset.
void setWindowPosition(GlContext* ctx, const float* v, uint32_t count) {
  if (!rasterPositionAllowed(ctx))
    return;
  RasterPosition& pos = ctx->raster.rasterPos;
  const ViewportRecord& vp = ctx->raster.viewports[0];
  // Two components, or a z of 0 or less, give the near depth, and 1 or more gives the far one.
  // Between them z is interpolated: 0.25 over a range of 0.2 to 0.6 gives 0.3.
  float z = float(vp.nearZ);
  if (count > 2) {
    if (v[2] >= 1.0f)
      z = float(vp.farZ);
    else if (v[2] > 0.0f)
      z = float(vp.nearZ + double(v[2]) * (vp.farZ - vp.nearZ));
  }
  pos.windowX = v[0];
  pos.windowY = v[1];
  pos.windowZ = z;
  pos.clipW = 1.0f;
  currentColor(ctx, pos.colour);
  // Read whether or not GL_COLOR_SUM is enabled, unlike the unlit path of rasterColours.
  currentAttributeValue(ctx, kSlotSecondaryColor, 4, pos.secondaryColour);
  pos.colorIndex = immediateStore(ctx).currentColorIndex;
  pos.distance = ctx->raster.fogCoordSource == kFogCoordinateSource ? currentFogCoordinate(ctx) : 0.0f;
  for (uint32_t unit = 0; unit < kRasterTexCoordCount; ++unit)
    currentAttributeValue(ctx, kSlotTexCoord0 + unit, 4, pos.texCoords[unit]);
  pos.valid = 1;
  noteSelectionHit(ctx);
}

// The replay forms take the same path as the entry points, so the glBegin test, the flush and the
// selection hit apply to them too. values must hold as many floats as the form's component count.
void replayRasterPos2f(GlContext* ctx, const float* values) {
  setRasterPosition(ctx, 2, values[0], values[1], 0.0f, 1.0f);
}
void replayRasterPos3f(GlContext* ctx, const float* values) {
  setRasterPosition(ctx, 3, values[0], values[1], values[2], 1.0f);
}
void replayRasterPos4f(GlContext* ctx, const float* values) {
  setRasterPosition(ctx, 4, values[0], values[1], values[2], values[3]);
}
// With a count of 2 the third value is never read, so a two-element array is enough.
void replayWindowPos2f(GlContext* ctx, const float* values) { setWindowPosition(ctx, values, 2); }
void replayWindowPos3f(GlContext* ctx, const float* values) { setWindowPosition(ctx, values, 3); }

// --- Entry points -----------------------------------------------------------

namespace {

// Without a context the call does nothing. The unused components of the shorter forms are
// placeholders that setRasterPosition replaces according to count.
template <typename T> void rasterPos(uint32_t count, T x, T y, T z, T w) {
  if (GlContext* ctx = getCurrentContextOrDummy())
    setRasterPosition(ctx, count, float(x), float(y), float(z), float(w));
}

template <typename T> void windowPos(uint32_t count, T x, T y, T z) {
  if (GlContext* ctx = getCurrentContextOrDummy()) {
    const float v[3] = {float(x), float(y), float(z)};
    setWindowPosition(ctx, v, count);
  }
}

} // namespace

// Every form converts its arguments to float: shorts and ints as the
// integers they are, doubles rounded.
#define QA_RASTER_POS_FORMS(Suffix, Type)                                                                           \
  void APIENTRY glRasterPos2##Suffix(Type x, Type y) { rasterPos<Type>(2, x, y, 0, 1); }                           \
  void APIENTRY glRasterPos2##Suffix##v(const Type* v) { rasterPos<Type>(2, v[0], v[1], 0, 1); }                   \
  void APIENTRY glRasterPos3##Suffix(Type x, Type y, Type z) { rasterPos<Type>(3, x, y, z, 1); }                   \
  void APIENTRY glRasterPos3##Suffix##v(const Type* v) { rasterPos<Type>(3, v[0], v[1], v[2], 1); }                \
  void APIENTRY glRasterPos4##Suffix(Type x, Type y, Type z, Type w) { rasterPos<Type>(4, x, y, z, w); }           \
  void APIENTRY glRasterPos4##Suffix##v(const Type* v) { rasterPos<Type>(4, v[0], v[1], v[2], v[3]); }             \
  void APIENTRY glWindowPos2##Suffix(Type x, Type y) { windowPos<Type>(2, x, y, 0); }                              \
  void APIENTRY glWindowPos2##Suffix##v(const Type* v) { windowPos<Type>(2, v[0], v[1], 0); }                      \
  void APIENTRY glWindowPos3##Suffix(Type x, Type y, Type z) { windowPos<Type>(3, x, y, z); }                      \
  void APIENTRY glWindowPos3##Suffix##v(const Type* v) { windowPos<Type>(3, v[0], v[1], v[2]); }

// Each line expands to ten entry points, scalar and vector. The vector forms read v while building
// the arguments, ahead of the context and glBegin tests, so v must point to enough elements in
// every case.
QA_RASTER_POS_FORMS(s, GLshort)
QA_RASTER_POS_FORMS(i, GLint)
QA_RASTER_POS_FORMS(f, GLfloat)
QA_RASTER_POS_FORMS(d, GLdouble)

#undef QA_RASTER_POS_FORMS

} // namespace qa
