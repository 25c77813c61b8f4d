/*
 * Stores material properties and light vectors, and recomputes the colour products of lights and
 * materials on demand. setMaterialParameter writes into one face's record and marks what the new
 * value affects: bits in that face's dirty word, lighting change flags and program-state groups.
 * updateLightProducts later reads those marks, refreshes the products and scene colours they name
 * and clears the dirty bits, so it has to run while the group words still hold the marks. The
 * transform functions stand apart from this and derive eye-space vectors from the modelview matrix
 * they are given.
 */
#include "core/arb/FixedFunctionLighting.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"

#include <cmath>
#include <cstring>

namespace qa {
namespace {

constexpr float kSmallestNormal = 1.1754944e-38f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kLargestShininess = 128.0f;
/// The per-light bits of a product dirty word (only 0-7 name lights).
constexpr uint32_t kProductLightBits = 0xFFFF;
/// What updateLightProducts consumes of a product dirty word.
constexpr uint32_t kProductWordBits = kProductLightBits | kSceneColorDirtyBit;

constexpr uint64_t kMaterialFlags =
    kFlagWordLightsOrModelview | kFlagWordLightingAndTransform | kFlagWordFragmentParameters;

void copy4(float* out, const float* in) { std::memcpy(out, in, 4 * sizeof(float)); }

/// What a stored property changes: bits of the face's product word, of
/// lightingChangeFlags and the program-state groups besides Material.
struct MaterialChangeBits {
  uint32_t products;
  uint32_t lighting;
  uint32_t groups;
};

constexpr uint32_t kLightModelAndProducts =
    ProgramStateGroup::LightModelAndSceneColors | ProgramStateGroup::LightProducts;

// Indexed directly by the property, so the row order must match the property values, from emission
// in row 0 to shininess in row 6. Emission enters only the scene colour and specular only the
// per-light products; ambient and diffuse reach both.
constexpr MaterialChangeBits kMaterialChanges[] = {
    /* emission */ {kSceneColorDirtyBit, kLightingAmbientOrEmissionChanged, ProgramStateGroup::LightModelAndSceneColors},
    /* ambient */ {kProductWordBits, kLightingAmbientOrEmissionChanged, kLightModelAndProducts},
    // The scene colour carries the diffuse alpha, so it is due again too.
    /* diffuse */ {kProductWordBits, 0, kLightModelAndProducts},
    /* specular */ {kProductLightBits, 0, ProgramStateGroup::LightProducts},
    /* ambient and diffuse */ {kProductWordBits, kLightingAmbientOrEmissionChanged, kLightModelAndProducts},
    /* colour indexes */ {0, 0, 0},
    /* shininess */ {0, kLightingShininessChanged, 0},
};

/// Stores the values of \p property; false for a shininess out of range.
bool storeMaterialValues(MaterialRecord& material, uint32_t property, const float* values) {
  switch (property) {
  case MaterialEmission:
    copy4(material.emission, values);
    return true;
  case MaterialAmbient:
    copy4(material.ambient, values);
    return true;
  case MaterialAmbientAndDiffuse:
    copy4(material.ambient, values);
    copy4(material.diffuse, values);
    // A second copy of the diffuse alpha, which updateSceneColor reads; it has to change together
    // with diffuse[3].
    material.diffuseAlpha = values[3];
    return true;
  case MaterialDiffuse:
    copy4(material.diffuse, values);
    material.diffuseAlpha = values[3];
    return true;
  case MaterialSpecular:
    copy4(material.specular, values);
    return true;
  case MaterialColorIndexes:
    // Given as ambient, diffuse, specular; kept as ambient, specular,
    // diffuse.
    material.colorIndexes[0] = values[0];
    material.colorIndexes[2] = values[1];
    material.colorIndexes[1] = values[2];
    return true;
  default:
    // The negated range test also refuses NaN, and a refused value leaves the record untouched.
    if (!(values[0] >= 0.0f && values[0] <= kLargestShininess))
      return false;
    material.shininess = values[0];
    return true;
  }
}

/// rgb = a.rgb x b.rgb, alpha = \p alpha.
void product(const float* a, const float* b, float alpha, float* out) {
  out[0] = a[0] * b[0];
  out[1] = a[1] * b[1];
  out[2] = a[2] * b[2];
  out[3] = alpha;
}

// Bit n of the dirty word selects light n, whose ambient, diffuse and specular products go to
// three consecutive rows starting at firstProduct. Alpha comes from the material alone; the
// light's alpha is not used.
void updateProductsOfFace(LightingState& lighting, const MaterialRecord& material, uint32_t dirty,
                          uint32_t firstProduct) {
  for (uint32_t n = 0; n < kLightCount; ++n) {
    if (!(dirty & (1u << n)))
      continue;
    LightRecord& light = lighting.lights[n];
    float(*out)[4] = light.lightProducts + firstProduct;
    product(light.ambient, material.ambient, material.ambient[3], out[0]);
    product(light.diffuse, material.diffuse, material.diffuse[3], out[1]);
    product(light.specular, material.specular, material.specular[3], out[2]);
  }
}

// For example, ambient 0.2 with model ambient 0.5 and emission 0.1 gives 0.2 * 0.5 + 0.1 = 0.2.
// The sum is not clamped here.
void updateSceneColor(MaterialRecord& material, const float* modelAmbient) {
  for (int i = 0; i < 3; ++i)
    material.sceneColor[i] = material.ambient[i] * modelAmbient[i] + material.emission[i];
  material.sceneColor[3] = material.diffuseAlpha;
}

} // namespace

void markProgramStateGroups(GlContext* ctx, uint32_t groups) {
  ctx->raster.vertexProgramStateChanges |= groups;
  ctx->raster.fragmentProgramStateChanges |= groups;
}

bool setMaterialParameter(GlContext* ctx, uint32_t face, uint32_t property, const float* values) {
  // Marked before any validation, so a call that returns false has set these too.
  markProgramStateGroups(ctx, ProgramStateGroup::Material);
  ctx->flags |= kMaterialFlags;
  if (property > MaterialShininess)
    return false;
  // One call updates one record: face 1 is the back, and any other value selects the front.
  const bool back = face == 1;
  MaterialRecord& material = ctx->raster.materials[back ? 1 : 0];
  if (!storeMaterialValues(material, property, values)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  const MaterialChangeBits& change = kMaterialChanges[property];
  LightingState& lighting = ctx->lighting;
  (back ? lighting.backProductsDirty : lighting.frontProductsDirty) |= change.products;
  lighting.lightingChangeFlags |= change.lighting;
  markProgramStateGroups(ctx, change.groups);
  return true;
}

void normalizeVector3(const float* in, float* out) {
  const float l = in[0] * in[0] + in[1] * in[1] + in[2] * in[2];
  // A vector of exactly unit length is copied unchanged, which spares it the rounding of a
  // multiplication.
  if (l == 1.0f) {
    std::memcpy(out, in, 3 * sizeof(float));
    return;
  }
  // A squared length below the smallest normal float gives the zero vector instead of a division
  // by zero or a huge scale. Otherwise (3, 4, 0) has l = 25 and s = 0.2, giving (0.6, 0.8, 0).
  const float s = l < kSmallestNormal ? 0.0f : 1.0f / std::sqrt(l);
  for (int i = 0; i < 3; ++i)
    out[i] = in[i] * s;
}

// The position must not overlap the light's eyePosition, because its components are still read
// while the result is being written.
void transformLightPosition(uint32_t& directionalLightMask, const float* modelview, LightRecord& light,
                            const float* position) {
  float* eye = light.eyePosition;
  for (int r = 0; r < 4; ++r)
    eye[r] = modelview[r] * position[0] + modelview[4 + r] * position[1] + modelview[8 + r] * position[2] +
             modelview[12 + r] * position[3];
  float* normalized = light.positionNormalized;
  // A NaN w is not 0: the light stays positional.
  if (eye[3] != 0.0f) {
    // Positional light: eye (2, 4, 6, 2) becomes (1, 2, 3, 1), and the light's bit leaves the
    // directional mask.
    directionalLightMask &= ~light.lightBit;
    const float inverseW = 1.0f / eye[3];
    for (int i = 0; i < 3; ++i)
      normalized[i] = eye[i] * inverseW;
    normalized[3] = 1.0f;
  } else {
    // Directional light: there is no w to divide by, so the eye vector itself serves as the
    // direction.
    directionalLightMask |= light.lightBit;
    copy4(normalized, eye);
  }
  normalizeVector3(normalized, light.directionToLight);
  light.directionToLight[3] = 1.0f;
  // Adding 1 to z adds the unit vector (0, 0, 1) to the light direction, a constant viewer
  // direction. A light along (0, 0, -1) cancels it, and normalizeVector3 then yields a zero half
  // vector.
  const float half[3] = {light.directionToLight[0], light.directionToLight[1], light.directionToLight[2] + 1.0f};
  normalizeVector3(half, light.halfVector);
  light.halfVector[3] = 1.0f;
}

// Only the upper 3x3 of the matrix is applied, so a translation does not alter the direction.
void transformSpotDirection(const float* modelview, LightRecord& light, const float* direction) {
  float* eye = light.eyeSpotDirection;
  for (int r = 0; r < 3; ++r)
    eye[r] = modelview[r] * direction[0] + modelview[4 + r] * direction[1] + modelview[8 + r] * direction[2];
  normalizeVector3(eye, light.spotDirectionNormalized);
}

float spotCutoffCosine(float degrees) {
  // 180 returns exactly -1 without evaluating a cosine; other angles are converted to radians in
  // float, so 60 gives about 0.5.
  return degrees == 180.0f ? -1.0f : float(std::cos(double(degrees * kDegreesToRadians)));
}

void updateLightProducts(GlContext* ctx) {
  LightingState& lighting = ctx->lighting;
  MaterialRecord* materials = ctx->raster.materials;
  // A group marked for either stage is enough to trigger the work, since the results are shared.
  const uint32_t groups = ctx->raster.vertexProgramStateChanges | ctx->raster.fragmentProgramStateChanges;
  if (groups & ProgramStateGroup::LightProducts) {
    updateProductsOfFace(lighting, materials[0], lighting.frontProductsDirty, FrontAmbientProduct);
    updateProductsOfFace(lighting, materials[1], lighting.backProductsDirty, BackAmbientProduct);
  }
  if (groups & ProgramStateGroup::LightModelAndSceneColors) {
    if (lighting.frontProductsDirty & kSceneColorDirtyBit)
      updateSceneColor(materials[0], lighting.modelAmbient);
    if (lighting.backProductsDirty & kSceneColorDirtyBit)
      updateSceneColor(materials[1], lighting.modelAmbient);
  }
  // Cleared even when neither group was marked, so whoever sets a dirty bit must also mark its
  // group, as setMaterialParameter does; otherwise the update is dropped.
  lighting.frontProductsDirty &= ~kProductWordBits;
  lighting.backProductsDirty &= ~kProductWordBits;
}

} // namespace qa
