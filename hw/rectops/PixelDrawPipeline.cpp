//===- hw/rectops/PixelDrawPipeline.cpp - The frame of a pixel-draw rectangle ===//
#include "hw/rectops/PixelDrawPipeline.h"

#include "core/context/Settings.h"
#include "hw/BatchProgram.h"
#include "hw/BlendRasterHooks.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/PendingCommandDword.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/EndOfValidation.h"
#include "hw/Workarounds.h"
#include "hw/SurfaceInputs.h"
#include "hw/GpuResource.h"
#include "hw/blit/BlitHazards.h"
#include "hw/detail/HeapPlacement.h"
#include "hw/rectops/PixelDrawState.h"
#include "hw/rectops/RectPipeline.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

// Emits the complete command sequence of one pixel-draw rectangle and keeps the dirty bits
// consistent around it. Callers can ask beforehand whether the heaps and the batch have room,
// flush for buffers with unsubmitted uses, and clear the dirty bits of state the rectangle sends
// itself. The emission then combines its own fixed commands with figures read from the shadow
// state block, so validation has to fill that block first. Afterwards it marks wide ranges of
// state dirty, because the rectangle's commands have replaced what an ordinary draw relies on.
constexpr int64_t kScissorMax = 16383;
// Exclusive end of the scissor range, one past kScissorMax, since the box is worked out half-open
// and turned inclusive only when it is packed.
constexpr int64_t kScissorRange = 16384;

// All bits except 10 to 14, which keep whatever value they had.
constexpr uint64_t kPixelDrawPipelineDirty = 0xFFFFFFFFFFFF83FFull;
// Bits 0 to 25 without 7, 8 and 16; those three keep their value.
constexpr uint64_t kPixelDrawFixedFunctionDirty = 0x3FEFE7F;
constexpr uint64_t kPixelDrawStreamOutDirty = 0x7E;

/// What the rectangle sends of its own whatever the GL state: the vertex
/// input, the vertex-processing stages and stream output (all off), the
/// topology; for a bitmap tile also the polygon stipple.
constexpr uint64_t kPixelDrawOwnPipelineState =
    kPipelineDirtyVertexElements | kPipelineDirtyIndexBufferChanged | kPipelineDirtyVertexBuffers |
    kPipelineDirtyVertexProgramBound | kPipelineDirtyHullStage | kPipelineDirtyDomainStage |
    kPipelineDirtyGeometryStage | kPipelineDirtyStreamOut;
constexpr uint64_t kPixelDrawOwnFixedFunctionState = kFixedFunctionDirtyVertexFetch | kFixedFunctionDirtyTopology;
constexpr uint64_t kBitmapOwnFixedFunctionState =
    kFixedFunctionDirtyPolygonStippleOffset | kFixedFunctionDirtyPolygonStipplePattern;

/// used + room >= capacity, in 64 bits.
bool reaches(uint32_t used, uint32_t room, uint32_t capacity) { return uint64_t(used) + room >= capacity; }

// Writes the flag either way, so an earlier shortage is cleared once there is room again. An exact
// fit counts as short: 4000 used plus 96 wanted in a heap of 4096 answers true.
bool heapShort(IndirectStateBuffer& heap, uint32_t room) {
  heap.nearlyFull = reaches(heap.used, room, heap.capacity);
  return heap.nearlyFull;
}

constexpr uint32_t kPixelDrawColourTargets = 8;
constexpr uint32_t kScissorAlignment = 32;
constexpr uint32_t kPointerOffsetMask = ~0x1Fu;
/// The vertex entry holds the header, the position and eleven attributes
/// of 16 bytes: four 64-byte units.
constexpr uint32_t kPixelDrawUrbEntrySize = 4;
constexpr uint32_t kWindowerStippleEnable = 1u << 4;
// The emission reads this many dwords from stipplePattern, so the caller's array must hold all 33.
constexpr uint32_t kStipplePatternDwords = 33;

// Clamping happens in 64 bits before narrowing, so a negative value becomes 0 instead of wrapping,
// and the result fits in 16 bits beside the other coordinate.
uint32_t scissorField(int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, kScissorMax)); }

} // namespace

bool pixelDrawRoomShort(GpuContextState& gpu, const PixelDrawNeeds& needs) {
  IndirectStateManager& ism = gpu.indirectState;
  const CommandBuffer& cb = gpu.commandBuffer->commandBuffer();
  // Every test runs, so that each flag says what its own buffer holds.
  bool isShort = heapShort(ism.dynamicState, kPixelDrawDynamicStateBytes);
  isShort |= heapShort(ism.bindingTable, kPixelDrawBindingTableBytes);
  isShort |= heapShort(ism.surfaceState, std::max(kPixelDrawSurfaceStateBytes, needs.surfaceStateBytes));
  // A count at or past the capacity leaves 0 free; the plain unsigned subtraction could wrap and
  // report plenty of room.
  const uint32_t relocationsFree =
      cb.relocationCount < cb.relocationCapacity ? cb.relocationCapacity - cb.relocationCount : 0;
  // Unlike the heap tests, an exact fit is enough here: only fewer free relocations than needed
  // count as short.
  isShort |= relocationsFree < std::max(kPixelDrawRelocations, needs.relocations);
  ism.segment.nearlyFull = ism.batchRoom() <= kPixelDrawBatchBytes;
  isShort |= ism.segment.nearlyFull;
  isShort |= reaches(ism.internalVertexUsed, kPixelDrawVertexBytes, ism.internalVertexSize);
  isShort |= ism.gpuWorkStarted && cb.batchApertureBytes >= cb.batchApertureLimit;
  return isShort;
}

// For a box {10, 20, 100, 50} on a flipped framebuffer of height 480, y 20..70 becomes 410..460.
// The rectangle then holds the minimum (10, 410) and the inclusive maximum (109, 459).
void pixelDrawScissor(bool scissorTest, const int32_t (&box)[4], bool flipped, uint32_t height,
                      uint32_t (&rectangle)[2]) {
  // With the test off the box spans the whole scissor range, not the framebuffer's size.
  int64_t x0 = 0, y0 = 0, x1 = kScissorRange, y1 = kScissorRange;
  if (scissorTest) {
    x0 = box[0];
    y0 = box[1];
    // The sums run in 64 bits, so a large origin plus a large size cannot overflow. A negative
    // size counts as 0 and ends up in the empty case below.
    x1 = x0 + std::max(box[2], 0);
    y1 = y0 + std::max(box[3], 0);
    if (flipped) {
      // Both new edges depend on both old ones, so the new y0 waits in a temporary until y1 has
      // been replaced.
      const int64_t mirroredY0 = int64_t(height) - y1;
      y1 = int64_t(height) - y0;
      y0 = mirroredY0;
    }
    // Clamping can turn an empty or off-range box into a pixel wide one:
    // such a box keeps its maximum below its minimum instead.
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min(x1, kScissorRange);
    y1 = std::min(y1, kScissorRange);
    // An x origin of 20000 with width 10 has its end cut to 16384, below its start, and lands
    // here. Minimum (1, 1) with maximum (0, 0) covers no pixel.
    if (x1 <= x0 || y1 <= y0) {
      rectangle[0] = 1u | 1u << 16;
      rectangle[1] = 0;
      return;
    }
  }
  rectangle[0] = scissorField(x0) | scissorField(y0) << 16;
  rectangle[1] = scissorField(x1 - 1) | scissorField(y1 - 1) << 16;
}

// A stamp above the last submitted serial marks a use that has not been submitted yet. Draw
// buffers are tested for such reads, because the rectangle is about to write them, and the image
// for such writes, because it is about to be read. Null buffers and a null image are skipped.
void emitPixelDrawHazardFlushes(GpuContextState& gpu, const KernelBuffer* const* drawBuffers,
                                uint32_t drawBufferCount, const KernelBuffer* image) {
  const uint32_t slot = gpu.indirectState.hardwareContextIndex;
  const uint64_t submitted = gpu.commandBuffer->commandBuffer().lastSubmittedSerial.load();
  for (uint32_t i = 0; i < drawBufferCount; ++i)
    if (drawBuffers[i] && blitOperandUse(*drawBuffers[i], slot).readStamp > submitted) {
      // One invalidation serves all the draw buffers, so the search ends at the first hit.
      emitBlitInvalidation(gpu);
      break;
    }
  if (image && blitOperandUse(*image, slot).writeStamp > submitted)
    emitCacheFlushWithSerial(gpu);
}

void emitPixelDrawHazardFlushesForDrawBuffers(GpuContextState& gpu, const KernelBuffer* image) {
  const HardwareContext& hw = gpu.hardware;
  const DrawSurfaceInputs& inputs = hw.drawSurfaces;
  const KernelBuffer* buffers[kPixelDrawColourTargets] = {};
  // Outputs past drawBufferCount, unmapped slots and targets without a resource stay null, which
  // is why the whole array can be passed on below.
  for (uint32_t i = 0; i < kPixelDrawColourTargets && i < inputs.drawBufferCount; ++i) {
    const int32_t slot = hw.renderTargetMap[i];
    const RenderSurfaceFields* target =
        slot >= 0 && uint32_t(slot) < kAttachmentSlotCount ? inputs.attachments[slot] : nullptr;
    const GpuResource* resource = target ? getPrimaryResource(*target) : nullptr;
    buffers[i] = resource ? resource->kernelBuffer : nullptr;
  }
  emitPixelDrawHazardFlushes(gpu, buffers, kPixelDrawColourTargets, image);
}

void setAsidePixelDrawOwnState(GpuContextState& gpu, bool forImage) {
  HardwareDirtyBits& dirty = gpu.hardware.dirty;
  dirty.pipelineDirty &= ~kPixelDrawOwnPipelineState;
  // An image leaves the two stipple bits as they are; only a bitmap tile clears them.
  dirty.fixedFunctionDirty &= ~(kPixelDrawOwnFixedFunctionState | (forImage ? 0 : kBitmapOwnFixedFunctionState));
}

void leavePixelDrawStateDirty(GpuContextState& gpu, bool forImage) {
  HardwareContext& hw = gpu.hardware;
  if (forImage) {
    leaveRectStateDirty(gpu);
  } else {
    // The tile drew with the binding tables the validation wrote for it:
    // the next draw sends only the slots that change, not every entry.
    for (StageMarkers& markers : hw.shadow->markers) {
      markers.bindingTable = -1;
      markers.sampler = -1;
      markers.other[0] = -1;
    }
  }
  hw.dirty.pipelineDirty |= kPixelDrawPipelineDirty;
  hw.dirty.fixedFunctionDirty |= kPixelDrawFixedFunctionDirty;
  // Bit 0 keeps its value, bits 1 to 6 are set and anything above is cleared, unlike the two masks
  // before it, which only add bits.
  hw.dirty.streamOutDirty = (hw.dirty.streamOutDirty & 1) | kPixelDrawStreamOutDirty;
}

namespace {

void emitPixelDrawScissor(GpuContextState& gpu, const uint32_t (&rectangle)[2]) {
  const uint32_t at = heap::place(gpu.indirectState.dynamicState, rectangle, sizeof rectangle, kScissorAlignment);
  // Without a place in the heap no pointer command goes out, so the scissor pointer sent earlier
  // stays in force.
  if (at == UINT32_MAX)
    return;
  const uint32_t* pointerTemplate = commandTemplate(TemplateId::ScissorPointerCommand);
  const uint32_t pointer[2] = {pointerTemplate[0], (at & kPointerOffsetMask) | (pointerTemplate[1] & ~kPointerOffsetMask)};
  emitDwords(gpu, pointer, 2);
}

void emitPixelDrawRouting(GpuContextState& gpu, const PixelDrawRectangle& rect) {
  const ShadowStateBlock& shadow = *gpu.hardware.shadow;
  // The validation published the variant's figures into the set-up image.
  uint32_t formats[32];
  // Dwords 4 and 5 of the set-up image hold sixteen two-bit formats each: input 18 is in dword 5
  // at shift 4.
  for (uint32_t k = 0; k < 32; ++k)
    formats[k] = shadow.attributeSetup[4 + k / 16] >> (2 * (k % 16)) & 3u;
  PixelDrawRoutingRequest request{};
  request.decl = rect.inputs;
  request.forImage = rect.forImage;
  request.fogEnabled = rect.fogEnabled;
  // A variant that fogs reads the coordinate from an input of its own:
  // the rectangle's fog coordinate goes there.
  request.kernelFogSlot = pixelDrawKernelFogSlot(rect.inputs, fragmentFogInputEntry(gpu));
  // A negative slot means the variant has no fog input of its own, and the fixed-function fog
  // request stays off.
  request.fixedFunctionFog = request.kernelFogSlot >= 0;
  request.constantInterpolationMask = shadow.attributeSetup[3];
  request.activeComponentFormats = formats;
  request.setupBackendTemplate = commandTemplate(TemplateId::AttributeSetupCommand)[1];
  uint32_t swizzle[kPixelDrawSwizzleDwords], setupBackend[kPixelDrawSetupBackendDwords];
  buildPixelDrawAttributeCommands(request, swizzle, setupBackend);
  emitDwords(gpu, swizzle, kPixelDrawSwizzleDwords);
  emitDwords(gpu, setupBackend, kPixelDrawSetupBackendDwords);
}

void emitPixelDrawWindower(GpuContextState& gpu, const PixelDrawRectangle& rect) {
  uint32_t windower[2];
  // Works on a copy, so the stipple enable set for this tile does not reach the shadow image.
  // Without a pattern the enable bit goes out just as the shadow has it.
  std::memcpy(windower, gpu.hardware.shadow->pixelDispatch, sizeof windower);
  if (rect.stipplePattern) {
    windower[1] |= kWindowerStippleEnable;
    emitDwords(gpu, rect.stippleOffset, 2);
    emitDwords(gpu, rect.stipplePattern, kStipplePatternDwords);
  }
  emitDwords(gpu, windower, 2);
}

} // namespace

// Makes no room check of its own, so pixelDrawRoomShort has to be asked before the first command.
// rect.vertices must not be null. State goes out first, then topology, any pending command dword
// and the primitive.
void emitPixelDrawRectangle(GpuContextState& gpu, const PixelDrawRectangle& rect) {
  // Vertex-fetch statistics are off from here until after the primitive, so the rectangle's own
  // vertices are not counted.
  emitVfStatistics(gpu, false);
  emitRectAllStagesOff(gpu, rect.forImage);
  const UrbStageAllocation& vertex = gpu.hardware.urbConfig.allocation[0];
  // The entry is never smaller than the rectangle's record needs; a larger size from the current
  // allocation is kept. Both starts can be urbStart because the other stages get no entries.
  emitPixelDrawUrbState(gpu, {vertex.entryCount, std::max(vertex.entrySize, kPixelDrawUrbEntrySize),
                              gpu.hardware.urbConfig.urbStart, gpu.hardware.urbConfig.urbStart});
  emitPixelDrawFixedState(gpu, rect.lastDraw);
  uploadPixelDrawVertices(gpu, *rect.vertices);
  uint32_t clip[4], setup[4], raster[5];
  buildPixelDrawClip(clip, false, settings().OGL_cullCLnoVS);
  buildPixelDrawStripsAndFans(setup);
  buildPixelDrawRaster(raster);
  emitDwords(gpu, clip, 4);
  emitDwords(gpu, setup, 4);
  emitDwords(gpu, raster, 5);
  emitPixelDrawScissor(gpu, rect.scissor);
  computePixelDrawViewport(gpu, rect.framebufferWidth, rect.framebufferHeight);
  emitPixelDrawRouting(gpu, rect);
  emitPixelDrawWindower(gpu, rect);
  uint32_t topology[2], primitive[7];
  buildPixelDrawPrimitive(topology, primitive, 1);
  emitDwords(gpu, topology, 2);
  emitPendingCommandDword(gpu.hardware.pendingCommand, gpu);
  emitDwords(gpu, primitive, 7);
  gpu.commandBuffer->commandBuffer().BatchSerial += 1;
  // Comes after the last state command, so that the bits set here describe what the rectangle has
  // overwritten.
  leavePixelDrawStateDirty(gpu, rect.forImage);
  emitVfStatistics(gpu, true);
  emitCacheFlushWithSerial(gpu);
}

// The workaround flush goes ahead of the invalidation, after which reads fetch from memory instead
// of from stale cache lines.
void emitPixelCopyCacheFlushes(GpuContextState& gpu) {
  emitRectWorkaroundFlushHead(gpu);
  emitPipeControl(gpu, kPipeControlReadCachesInvalidate);
}

} // namespace qa
