//===- hw/DepthStencilState.h - Depth, stencil and raster commands of a draw -===//
//
// The draw framebuffer's depth and stencil attachments reach the GPU as four
// commands: depth buffer, stencil buffer, hierarchical-depth buffer and the
// depth clear parameters. The depth command is filled from the surface's
// pre-built image (a storage's image block, or a SurfRes surface's cached
// depth-use or stencil-use image, rebuilt when its generation moved); the
// buffers are registered for the batch, for writing when the depth-stencil
// command writes them, and rendered surfaces are told so. Without depth
// and stencil the template (null) commands are sent.
//
// After them come the setup command, a plain copy, and the raster command,
// whose cull mode "OGL_cullAtSF" clears and which some platforms follow
// with a register write.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

/// The depth-stencil block (bits 59 or 60), the setup command (bit 32) and
/// the raster command (bit 75), in that order.
void emitDepthStencilAndRaster(GpuContextState& gpu);

/// The hardware surface type of a stencil buffer's resource type.
uint32_t stencilSurfaceType(uint32_t resourceType);

} // namespace qa
