#include "core/arb/FixedFunctionDerivedState.h"

#include "core/arb/ArbProgram.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/TextureObject.h"

#include <cmath>
#include <cstring>

namespace qa {
namespace {

/// Matrix type flag of a matrix whose last row is not (0, 0, 0, 1).
constexpr uint32_t kMatrixTypeProjective = 1u << 4;

/// Element (row r, column c) of a column-major matrix.
float at(const float* m, int r, int c) { return m[4 * c + r]; }

/// The determinant of rows \p rows and columns \p cols (three each) of \p m.
float minor3(const float* m, const int* rows, const int* cols) {
  return at(m, rows[0], cols[0]) * (at(m, rows[1], cols[1]) * at(m, rows[2], cols[2]) -
                                     at(m, rows[1], cols[2]) * at(m, rows[2], cols[1])) -
         at(m, rows[0], cols[1]) * (at(m, rows[1], cols[0]) * at(m, rows[2], cols[2]) -
                                     at(m, rows[1], cols[2]) * at(m, rows[2], cols[0])) +
         at(m, rows[0], cols[2]) * (at(m, rows[1], cols[0]) * at(m, rows[2], cols[1]) -
                                     at(m, rows[1], cols[1]) * at(m, rows[2], cols[0]));
}

/// The indexes 0..n-1 without \p skip.
void others(int n, int skip, int* out) {
  for (int i = 0, k = 0; i < n; ++i)
    if (i != skip)
      out[k++] = i;
}

/// The signed cofactor (r, c) of the matrix's first \p n rows and columns
/// (n = 3 or 4).
float cofactor(const float* m, int n, int r, int c) {
  int rows[3], cols[3];
  others(n, r, rows);
  others(n, c, cols);
  float value;
  if (n == 4) {
    value = minor3(m, rows, cols);
  } else {
    value = at(m, rows[0], cols[0]) * at(m, rows[1], cols[1]) - at(m, rows[0], cols[1]) * at(m, rows[1], cols[0]);
  }
  // Subtracted rather than negated, so that a zero cofactor stays +0.
  return ((r + c) & 1) ? 0.0f - value : value;
}

void identity(float* out) {
  std::memset(out, 0, 16 * sizeof(float));
  out[0] = out[5] = out[10] = out[15] = 1.0f;
}

/// The inverse transpose is the cofactor matrix over the determinant.
void invertProjective(float* out, const float* in) {
  float cofactors[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      cofactors[4 * c + r] = cofactor(in, 4, r, c);
  float det = 0.0f;
  for (int c = 0; c < 4; ++c)
    det += at(in, 0, c) * cofactors[4 * c];
  if (det == 0.0f)
    return;
  const float inverseDet = 1.0f / det;
  for (int i = 0; i < 16; ++i)
    out[i] = cofactors[i] * inverseDet;
}

/// [R t; 0 1]^-T = [R^-T 0; -(R^-1 t)^T 1].
void invertAffine(float* out, const float* in) {
  float cofactors[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      cofactors[3 * c + r] = cofactor(in, 3, r, c);
  const float det = at(in, 0, 0) * cofactors[0] + at(in, 0, 1) * cofactors[3] + at(in, 0, 2) * cofactors[6];
  if (det == 0.0f)
    return;
  const float inverseDet = 1.0f / det;
  // R^-T (r, c) = cofactor (r, c) / det.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      out[4 * c + r] = cofactors[3 * c + r] * inverseDet;
  for (int c = 0; c < 3; ++c) {
    // (R^-1 t)_c = sum over k of R^-1 (c, k) t_k, and R^-1 (c, k) = R^-T (k, c).
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k)
      sum += out[4 * c + k] * in[12 + k];
    out[4 * c + 3] = 0.0f - sum;
  }
  out[12] = out[13] = out[14] = 0.0f;
  out[15] = 1.0f;
}

/// \p s rounded to the smooth granularity within the smooth range.
float smoothSize(float s, float minimum, float maximum, float granularity) {
  if (!(s > minimum))
    return minimum;
  if (s >= maximum)
    return maximum;
  return float(int32_t((s - minimum) / granularity + 0.5f)) * granularity + minimum;
}

/// \p s rounded to a whole size within the aliased range; \p s is already
/// clamped to the point-size limits, and the float is bounded before it
/// becomes an integer.
int32_t aliasedSize(float s, int32_t minimum, int32_t maximum) {
  if (!(s >= float(minimum)))
    return minimum;
  const float rounded = s + 0.5f;
  return rounded >= float(maximum) ? maximum : int32_t(rounded);
}

/// The coordinate components (bit 0 s, 1 t, 2 r, 3 q) a fixed-function
/// unit reads for each enabled target: 1D, 2D, rectangle, 3D, cube map,
/// external.
constexpr uint32_t kTargetCoordComponents[] = {0x9, 0xB, 0xB, 0xF, 0xF, 0xB};
constexpr uint32_t kCoordR = 0x4;
constexpr uint32_t kEveryCoord = 0xF;
constexpr uint32_t kUnitChangeShift = 21;
constexpr uint32_t kUnitAttributeShift = 21;
constexpr uint32_t kTexGenAnyNeed = 1u << 17;
constexpr uint32_t kGlslFragmentStage = 1u << 4;
/// Render modes, and the last feedback type without texture coordinates.
constexpr uint32_t kRenderModeFeedback = 0x1C01;
constexpr uint32_t kFeedback3DColor = 0x0602;

bool unitChanged(const draw::DerivedState& derived, uint32_t unit) {
  return derived.textureUnitChangeMask >> (kUnitChangeShift + unit) & 1;
}

/// What the enabled target of \p unit reads, with r for a texture that
/// compares depths.
uint32_t fixedFunctionComponents(const GlContext* ctx, uint32_t unit) {
  const int32_t target = ctx->raster.unitEffectiveTarget[unit];
  if (target < 0 || uint32_t(target) >= sizeof kTargetCoordComponents / sizeof kTargetCoordComponents[0])
    return 0;
  uint32_t components = kTargetCoordComponents[target];
  const TextureObject* texture = ctx->texture.textureUnits[unit].boundTexture[target];
  if (texture && texture->sampler.compareMode != 0)
    components |= kCoordR;
  return components;
}

/// The components the fragment side reads from \p unit, before the
/// render mode is considered.
uint32_t fragmentComponents(GlContext* ctx, uint32_t unit) {
  if (draw::drawState(ctx).program.fragmentProgramEnabled) {
    const ArbProgram* program = ctx->arbPrograms.effectivePrograms[kArbFragmentKind];
    if (!program || program->kind != kArbFragmentKind || unit >= kArbFragmentTextureCoordSets)
      return 0;
    return static_cast<const ArbFragmentProgram*>(program)->textureCoordComponentMasks[unit] & kEveryCoord;
  }
  const draw::DrawProgramBinding& binding = draw::drawState(ctx).program;
  // The GLSL stage's reads are not recorded per coordinate: all of them
  // are passed on.
  if (binding.hasProgram && (binding.stageMask & kGlslFragmentStage))
    return kEveryCoord;
  return fixedFunctionComponents(ctx, unit);
}

/// Outside GL_RENDER the components are those the captured vertices
/// carry: unit 0's four in feedback of a type with texture coordinates.
uint32_t renderModeComponents(const GlContext* ctx, uint32_t unit, uint32_t components) {
  if (ctx->renderMode == kRenderModeRender)
    return components;
  return ctx->renderMode == kRenderModeFeedback && unit == 0 && ctx->feedback.type > kFeedback3DColor ? kEveryCoord : 0;
}

bool coordinatesReplaced(GlContext* ctx, uint32_t unit) {
  return draw::derivedState(ctx).rasterisesAsPoints && (ctx->raster.enables & CapPointSprite) &&
         ctx->textureEnvironment.texEnv[unit].coordReplace;
}

} // namespace

void invertMatrix(float* out, const float* in, uint32_t typeFlags) {
  if (typeFlags == 0)
    identity(out);
  else if (typeFlags & kMatrixTypeProjective)
    invertProjective(out, in);
  else
    invertAffine(out, in);
}

void updateDerivedPointSize(GlContext* ctx) {
  RasterState& raster = ctx->raster;
  const ContextInfo& info = ctx->info;
  float s = raster.pointSize;
  const float a = raster.pointAttenuation[0];
  if (a > 0.0f)
    s = s / std::sqrt(a);
  // max before min, so that a NaN size takes the lower limit.
  s = std::fmax(s, raster.pointSizeMin);
  if (!(s >= raster.pointSizeMin))
    s = raster.pointSizeMin;
  s = std::fmin(s, raster.pointSizeMax);
  const float* aliasedRange = info.hardwareLimits.pointSizeRange;
  raster.aliasedPointSize = aliasedSize(s, int32_t(aliasedRange[0]), int32_t(aliasedRange[1]));
  raster.smoothPointSize =
      smoothSize(s, info.limits.pointSizeRange[0], info.limits.pointSizeRange[1], info.limits.pointSizeGranularity);
  ctx->flags |= kFlagWordPointSize;
  raster.pointSizeReciprocal[0] = 1.0f / (raster.smoothPointSize * 3.0f);
  raster.pointSizeReciprocal[1] = -raster.pointSizeReciprocal[0];
}

void updateTexCoordNeedsFixedFunction(GlContext* ctx) {
  draw::DerivedState& derived = draw::derivedState(ctx);
  const TextureEnvironmentState& env = ctx->textureEnvironment;
  uint32_t& needs = derived.vertexAttributeNeeds;
  needs = env.texGenEnableMask ? needs | kTexGenAnyNeed : needs & ~kTexGenAnyNeed;
  for (uint32_t unit = 0; unit < kTexGenUnitCount; ++unit) {
    if (!unitChanged(derived, unit))
      continue;
    needs &= ~(1u << (kUnitAttributeShift + unit));
    derived.texCoordComponentsNeeded &= ~(kEveryCoord << (4 * unit));
    if (coordinatesReplaced(ctx, unit))
      continue;
    const uint32_t components = renderModeComponents(ctx, unit, fragmentComponents(ctx, unit));
    if (!components)
      continue;
    derived.texCoordComponentsNeeded |= components << (4 * unit);
    if (!(env.texGenEnableMask >> (4 * unit) & kEveryCoord))
      needs |= 1u << (kUnitAttributeShift + unit);
  }
}

void updateTexCoordNeedsProgram(GlContext* ctx) {
  draw::DerivedState& derived = draw::derivedState(ctx);
  for (uint32_t unit = 0; unit < kTexGenUnitCount; ++unit)
    if (unitChanged(derived, unit))
      derived.texCoordComponentsNeeded |= renderModeComponents(ctx, unit, fragmentComponents(ctx, unit))
                                          << (4 * unit);
}

} // namespace qa
