// Where a link takes its stages' first-variant keys from the hardware
// context: the per-stage key images the state hooks keep current, which
// are the keys the draws resolve, so that a draw under the state of the
// link compiles nothing.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

/// Bytes of the largest of the vertex, hull, domain and geometry images.
constexpr uint32_t kLinkStageKeyImageBytes = 220;

/// Copies stage \p stage's key image (vertex to geometry) into \p image;
/// false, writing nothing, for another stage or when the context has no
/// hardware state to copy from.
bool copyLinkStageKeyImage(GlContext* ctx, uint8_t stage, uint8_t (&image)[kLinkStageKeyImageBytes]);

/// The domain key's input patch size a draw resolves once the program's
/// stages are bound: a program with a tessellation-control stage hands the
/// domain stage its declared output vertex count, or without one the
/// context's GL_PATCH_VERTICES; without that stage (or a hardware context)
/// \p current, the image's own, stays.
uint32_t linkDomainInputPatchSize(GlContext* ctx, bool hasHullStage, int32_t hullOutputVertices, uint32_t current);

} // namespace qa
