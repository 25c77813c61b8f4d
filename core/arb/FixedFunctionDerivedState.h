// Values the draw-time update derives from several pieces of fixed-function
// state: the inverse transpose of a transform matrix and the point sizes
// the rasteriser draws with. The setters store and mark; these recompute
// from what is current whenever they are called.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

/// Writes into \p out the inverse transpose of the column-major \p in,
/// taking the shortcut its matrix type flags allow: flags 0 (the identity)
/// give the identity, a projective matrix the full inverse by cofactors,
/// any other the affine inverse of the upper 3x3 and the translation. When
/// the determinant is exactly 0, \p out is left as it was (a NaN
/// determinant is used).
void invertMatrix(float* out, const float* in, uint32_t typeFlags);

/// The derived point sizes from the point size, the constant distance
/// attenuation (s / sqrt(a) for a > 0) and the size limits: the aliased and
/// the smooth size, and 1 / (3 x smooth size) with its negation. Sets
/// flag-word bit 35. A NaN size takes the lower limit, and every size is
/// clamped before it is converted to an integer.
void updateDerivedPointSize(GlContext* ctx);

/// The texture-coordinate components the fixed-function fragment side
/// reads from each changed unit 0-7 (bit 21 + u of the derived state's
/// change mask): the enabled target's s, t (2D, rectangle, external), r
/// (3D, cube map, or a depth comparison) and q; none for a point sprite
/// whose coordinates are replaced, or for a unit without an enabled
/// target. With an enabled assembly fragment program its per-unit masks
/// decide, with a GLSL fragment stage every component. Outside GL_RENDER
/// only feedback of a type that carries texture coordinates needs unit 0's
/// four. Unit u's nibble of texCoordComponentsNeeded is rewritten, and its
/// attribute is needed (vertexAttributeNeeds bit 21 + u) when components
/// are read and the unit generates none of its coordinates; bit 17 tells
/// that some unit generates coordinates. The change mask is left for the
/// vertex-input update to clear.
void updateTexCoordNeedsFixedFunction(GlContext* ctx);

/// The same choice of components for a program's vertex stage, OR-ed into
/// the changed units' nibbles (point sprites and the attribute needs are
/// left to the program).
void updateTexCoordNeedsProgram(GlContext* ctx);

} // namespace qa
