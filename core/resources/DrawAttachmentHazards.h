// The preparation of the draw attachments that a compression tracking
// follows instead of a storage: their access mode and render-target
// notices before the draw, the hazard list of losslessly compressed
// targets (DrawAttachmentHazardList, FramebufferRendering.h) and the
// textures whose compression another agent tracks.
#pragma once

#include <cstdint>

namespace qa {

struct FramebufferState;
struct GlContext;

/// For the \p count render targets of \p targets (slot numbers, -1 for
/// none) whose slot holds a surface without storage: with \p notify, each
/// tracked one is brought to the context's access mode (after its
/// sampling notices when the current program's fragment metadata flags
/// anything) and told of the render-target binding when its machine wants
/// that, and every one is added to the context's hazard list; either way a
/// texture surface tracked with lossless compression in the externally
/// tracked layout has its texture named in the context's externalTextures.
/// With \p notify the depth and stencil surfaces without storage then get
/// the access mode and the binding notice too. The caller cleared the
/// hazard list and the texture count.
void prepareTrackedAttachments(GlContext* ctx, FramebufferState& framebuffer, const int32_t (&targets)[8],
                               uint32_t count, bool notify);

} // namespace qa
