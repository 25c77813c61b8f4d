//===- hw/DepthStencilCommands.h - Depth, stencil and clear commands ------===//
//
// A depth or stencil buffer is described to the GPU by a DepthBufferCommand
// and a StencilBufferCommand, with the depth clear value in a
// ClearParamsCommand. The builders copy the command templates and write
// the fields of the surface an AuxSurfaceDesc describes; addresses are left
// 0 for the caller to relocate. Render surfaces keep prepared or cached
// copies, which getRenderSurfaceDepthCommands hands out by binding kind.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfRes.h"
#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

/// Depth binding kinds of buildDepthBufferCommand.
enum DepthBindingKind : uint32_t {
  kDepthBindingDepth = 2,
  kDepthBindingStencil = 3,
  kDepthBindingDepthStencil = 4,
};

/// Fills \p out for kind 2 (depth), 3 (stencil only) or 4 (depth with
/// stencil); any other kind gets the template alone.
void buildDepthBufferCommand(uint32_t kind, const AuxSurfaceDesc& desc, const SurfaceSubresource* sub,
                             DepthBufferCommand& out);

/// The level, first layer, depth and view extent from \p sub (cleared
/// without one).
void setDepthBufferLodAndLayers(const AuxSurfaceDesc& desc, const SurfaceSubresource* sub, DepthBufferCommand& out);

/// The template; kind 2 also gets the pitch, the enable bit and the
/// array-pitch field.
void buildStencilBufferCommand(uint32_t kind, const AuxSurfaceDesc& desc, StencilBufferCommand& out);

/// The template, with the depth clear value and the valid bit when the
/// description has a valid clear value.
void buildClearParamsCommand(const AuxSurfaceDesc& desc, ClearParamsCommand& out);
/// The template with \p depth as the valid depth clear value: what a
/// fast-cleared hierarchical-depth buffer's blocks read as.
void buildClearParamsCommandOfDepth(double depth, ClearParamsCommand& out);

/// The depth commands of \p surface for binding kind 0-4: 1 when filled,
/// 0 (outputs untouched) when the surface has nothing for that kind.
uint32_t getRenderSurfaceDepthCommands(RenderSurfaceFields& surface, uint32_t kind, DepthBufferCommand& depth,
                                       ClearParamsCommand& clear);

} // namespace qa
