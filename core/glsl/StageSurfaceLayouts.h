//===- core/glsl/StageSurfaceLayouts.h - Bound stages' resource layouts ---===//
//
// The draw's binding-table and sampler phases read each bound stage's
// resource layout in hardware terms (hw/DrawSurfaceInputs.h). The layout
// comes from the input declarations of the stage's variant cache, which the
// stage's first variant compile builds; the shader side copies them into
// the hardware context before every validation, so a program bind, a
// pipeline change or a first compile since the last draw is seen by the
// next one.
//
//===----------------------------------------------------------------------===//
#pragma once

namespace qa {

struct HardwareContext;
struct ShaderDeclInfo;
struct StageSurfaceLayout;

/// \p layout := what the surface phases read of a stage whose input
/// declarations are \p inputs: textures and samplers up to the highest
/// sampler unit used, the buffer-slot list, the image slots of the image
/// mask, the in-place table size (also the fragment stage's).
void fillStageSurfaceLayout(const ShaderDeclInfo& inputs, StageSurfaceLayout& layout);

/// Publishes the layouts of the vertex, hull, domain, geometry and fragment
/// stages bound in \p hw into its draw-surface inputs; a stage without a
/// bound cache or without declarations is published as null (uses
/// nothing). A stage whose published layout is still what its declarations
/// make keeps it without a new fill.
void publishStageSurfaceLayouts(HardwareContext& hw);

} // namespace qa
