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

#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;
struct RenderSurfaceFields;

/// The depth-stencil block (bits 59 or 60), the setup command (bit 32) and
/// the raster command (bit 75), in that order.
void emitDepthStencilAndRaster(GpuContextState& gpu);

/// The hardware surface type of a stencil buffer's resource type.
uint32_t stencilSurfaceType(uint32_t resourceType);

/// What a depth and a stencil surface give the depth-stencil block: the
/// depth allocation, its HiZ allocation and pre-built depth image, and the
/// stencil allocation (a packed image's stencil companion) and the layer
/// the stencil surface views. Null members where a surface has nothing the
/// GPU can reach.
struct DepthStencilAllocations {
  KernelBuffer* depth;
  KernelBuffer* hiz;
  const DepthBufferCommand* depthImage;
  KernelBuffer* stencil;
  uint32_t stencilLayer;
};

/// The allocations of \p depth and \p stencil (either may be null).
DepthStencilAllocations depthStencilAllocationsOf(RenderSurfaceFields* depth, RenderSurfaceFields* stencil);

/// Tells \p surface it was rendered into, as a draw that writes it does: a
/// storage joins the rendered list, a tracked surface takes the access mode
/// and, when it or the dump asks, the render event.
void markDepthStencilRendered(GpuContextState& gpu, RenderSurfaceFields& surface);

} // namespace qa
