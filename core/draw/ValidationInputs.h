// What the hardware half's draw validators read of the GL context, copied
// into the hardware context before each validation: the context itself
// (for the shader compiler's operations), the draw's indices, the
// transform-feedback targets, the stages whose uniform values changed, the
// enabled user clip planes, whether an occlusion query is active and the
// bound stages' resource layouts.
#pragma once

namespace qa {

struct GlContext;
struct GpuContextState;

namespace draw {

void noteValidationInputs(GlContext* ctx, GpuContextState& gpu);

} // namespace draw
} // namespace qa
