//===- hw/blit/BlitCommands.h - Self-contained commands of a blit ---------===//
//
// Five parts of an internal blit's pipeline that stand on their own: the
// placement of an operand's SurfaceState, the clip and set-up commands, the
// blend and depth-test state, the depth-buffer commands of the ids that
// write depth, and the draw. Each writes into the open batch and its heaps
// after the engine has made room for the whole blit, and runs once per
// blit. Commands start from the load-time templates; only the fields named
// here change.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceRecords.h"
#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;

/// The surface formats of block-compressed kinds whose SurfaceState needs
/// dword 0 bit 9 where the platform asks for it.
bool blitFormatNeedsCompressedBit(uint32_t surfaceFormat);

/// Places the 16 dwords of \p state at the next 64-byte boundary of the
/// surface-state heap and makes \p buffer resident at dword 8 (delta: the
/// state's base address low dword) and, when the state has an aux mode,
/// \p auxBuffer at dword 10 (delta: its aux base address low dword); both
/// written when \p isWrite. Where the platform asks for it a
/// block-compressed format gets dword 0 bit 9 in \p state first. The
/// placed state's heap offset, or UINT32_MAX when it could not be placed.
uint32_t writeBlitSurfaceState(GpuContextState& gpu, bool isWrite, KernelBuffer* buffer, KernelBuffer* auxBuffer,
                               BlitSurfaceDesc& state);

/// The clip, strips-and-fans (viewport transform off), raster (scissor
/// test = \p scissorEnable), attribute set-up (one attribute read from
/// offset 1, the component formats \p attributeFormats, 32 entries or
/// null, the attributes of \p flatMask taken from the provoking vertex)
/// and attribute swizzle commands.
void emitBlitSetupCommands(GpuContextState& gpu, const uint32_t* attributeFormats, bool scissorEnable,
                           uint32_t flatMask = 0);

/// The blend state with the four write-disable bits, the colour
/// calculator, the pixel-shader blend command, the depth-stencil state
/// (always-passing depth test with writes for \p depthId) and the sample
/// mask.
void emitBlitBlendState(GpuContextState& gpu, bool disableAlphaWrite, bool disableRedWrite, bool disableGreenWrite,
                        bool disableBlueWrite, bool depthId);

/// The depth, stencil, hierarchical-depth and clear-parameter commands of
/// a depth id writing \p dstBuffer through \p depthBufferCommand, with
/// \p dstAuxBuffer as its HiZ buffer when given; \p clearParamsCommand
/// null sends the template's.
void emitBlitDepthCommands(GpuContextState& gpu, KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer,
                           const DepthBufferCommand& depthBufferCommand, const ClearParamsCommand* clearParamsCommand);

/// The rectangle-list topology and primitive (three vertices, the
/// non-render instance count), the pending one-dword command before it
/// and, with mid-batch preemption forced, an arbitration check each time
/// \p preemptionVertexCounter (null: none) reaches the threshold. Marks
/// GPU work in the batch.
void emitBlitPrimitive(GpuContextState& gpu, uint64_t* preemptionVertexCounter);

} // namespace qa
