// The fixed-function lighting records of a context: storing one material
// property, the eye-space forms of a light's position and spot direction,
// and the draw-time light products and scene colours.
//
// Setters store a value and what derives from it alone, and record what
// changed: the light-product dirty words of LightingState, the
// program-state groups (ProgramStateGroup.h) in both program-state masks, and flag-word
// bits. Whatever combines lights with materials is computed only by
// updateLightProducts, at the next draw that needs it.
#pragma once

#include "core/arb/ProgramStateGroup.h"
#include "core/context/ContextDefaults.h"

#include <cstdint>

namespace qa {

struct GlContext;

/// The material properties setMaterialParameter stores (also the values
/// of LightingState::colorMaterialProperty).
enum MaterialProperty : uint32_t {
  MaterialEmission = 0,
  MaterialAmbient = 1,
  MaterialDiffuse = 2,
  MaterialSpecular = 3,
  MaterialAmbientAndDiffuse = 4,
  MaterialColorIndexes = 5,
  MaterialShininess = 6,
};

/// Stores one material property of a face (1 the back, any other value the
/// front) from \p values (four colour values, three indexes, or the
/// shininess) and marks what changed. Every call marks the material group
/// and flag-word bits 19, 25 and 27; a property above 6 stores nothing; a
/// shininess outside [0, 128] records GL_INVALID_VALUE and stores nothing.
/// Faces and properties are not GL enums here: callers check those. True
/// when the values were stored.
bool setMaterialParameter(GlContext* ctx, uint32_t face, uint32_t property, const float* values);

/// Sets \p groups in both program-state masks.
void markProgramStateGroups(GlContext* ctx, uint32_t groups);

/// \p in's xyz scaled to unit length into \p out: a vector of squared
/// length exactly 1 is copied, one shorter than the smallest normal float
/// becomes (0, 0, 0).
void normalizeVector3(const float* in, float* out);

/// Light \p light's position from the object-space \p position and the
/// column-major \p modelview: the eye position, the divided (or, for a
/// directional light, undivided) position with its bit in
/// \p directionalLightMask, the direction to the light and the half vector.
void transformLightPosition(uint32_t& directionalLightMask, const float* modelview, LightRecord& light,
                            const float* position);

/// Light \p light's spot direction: the modelview's upper 3x3 times
/// \p direction, as transformed and scaled to unit length.
void transformSpotDirection(const float* modelview, LightRecord& light, const float* direction);

/// The cosine of a cut-off of \p degrees: -1 for 180, else the cosine (in
/// double) of the float angle in radians, narrowed.
float spotCutoffCosine(float degrees);

/// The light products of the lights whose dirty bits are set (enabled or
/// not), while the light-product group is marked, and the scene colours
/// whose bit 16 is set, while the light-model group is marked; then clears
/// bits 0-16 of both dirty words whether or not anything was computed.
void updateLightProducts(GlContext* ctx);

} // namespace qa
