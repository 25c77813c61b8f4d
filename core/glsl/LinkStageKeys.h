// Where a link takes its stages' first-variant keys from the hardware
// context: the per-stage key images the state hooks keep current, which
// are the keys the draws resolve, so that a draw under the state of the
// link compiles nothing. The last-geometry flag is placed as the linked
// program's stages will hold it once it is in use, not as the current
// program's shape holds it.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
class ShaderMetadata;

/// Bytes of the largest of the vertex, hull, domain and geometry images.
constexpr uint32_t kLinkStageKeyImageBytes = 220;

/// Copies stage \p stage's key image (vertex to geometry) into \p image,
/// with the last-geometry flag where a program of stage mask \p stageMask
/// (bit 0 vertex .. bit 4 fragment) keeps it, and the bits the vertex and
/// hull binds take from the stage's metadata \p stageMetadata (none when
/// null); false, writing nothing, for another stage or when the context
/// has no hardware state to copy from.
bool copyLinkStageKeyImage(GlContext* ctx, uint8_t stage, uint32_t stageMask, const ShaderMetadata* stageMetadata,
                           uint8_t (&image)[kLinkStageKeyImageBytes]);

/// The domain key's input patch size a draw resolves once the program's
/// stages are bound: a program with a tessellation-control stage hands the
/// domain stage its declared output vertex count, or without one the
/// context's GL_PATCH_VERTICES; without that stage (or a hardware context)
/// \p current, the image's own, stays.
uint32_t linkDomainInputPatchSize(GlContext* ctx, bool hasHullStage, int32_t hullOutputVertices, uint32_t current);

} // namespace qa
