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

/// What the last application draw left in vertex fetch that the blit's
/// three elements must not inherit: the instancing enables of elements 0
/// to 2, the vertex-id and instance-id elements, and the OR of the
/// enables. The engine turns them off on the GPU and records that it did.
/// All null for a context that has drawn nothing.
struct BlitVertexFetchRecord {
  uint8_t* elementInstanced[3];
  uint32_t* vertexIdElement;
  uint32_t* instanceIdElement;
  uint8_t* anyInstanced;
};

/// The surface formats of block-compressed kinds whose SurfaceState needs
/// dword 0 bit 9 where the platform asks for it.
bool blitFormatNeedsCompressedBit(uint32_t surfaceFormat);

/// Copies \p bytes of \p data to the next 64-byte boundary of the
/// dynamic-state heap and places a constant-buffer SurfaceState of that
/// range at the next 64-byte boundary of the surface-state heap, its base
/// address relocated against the dynamic-state buffer (read use). The
/// state's heap offset, or UINT32_MAX when either heap cannot take it.
uint32_t writeBlitConstantTable(GpuContextState& gpu, const void* data, uint32_t bytes);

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

/// What an internal rectangle's draw reads and resets of the context above
/// the hardware half: the vertex counter of mid-batch preemption, the last
/// draw's vertex-fetch record and the draw path's pending register reset
/// (set after a dispatch that loads the rendezvous register: the next draw
/// puts it back to 0). Null members: none.
struct BlitDrawLinks {
  uint64_t* preemptionVertexCounter;
  const BlitVertexFetchRecord* vertexFetch;
  uint8_t* registerResetPending;
};

/// The rectangle-list topology and primitive (three vertices, the
/// non-render instance count) with the pending one-dword command before
/// it. Where the platform forbids mid-object preemption of what the last
/// draw left in vertex fetch (its topology, instancing, instance-id
/// element) and that preemption is forced on, the primitive is bracketed
/// by a stall and register write that turn it off and on again. The
/// bracket follows the shadow block's armed byte, which those conditions
/// set and the rectangle leaves clear; where the platform asks for it, a
/// byte an earlier primitive left armed is cleared first. With
/// mid-batch preemption forced, an arbitration check each time the vertex
/// counter reaches the threshold; a pending register reset is sent and
/// cleared. Marks GPU work in the batch.
void emitBlitPrimitive(GpuContextState& gpu, const BlitDrawLinks& links);

} // namespace qa
