//===- hw/BindingTables.cpp - Stage binding tables and their surface entries ===//
#include "hw/BindingTables.h"

#include "core/context/Settings.h"
#include "hw/EndOfValidation.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/PipeControl.h"
#include "hw/SamplerStates.h"
#include "hw/SurfRes.h"
#include "hw/blit/BatchResidency.h"
#include "hw/blit/surface/AuxRecords.h"
#include "hw/SurfaceLookup.h"
#include "hw/Workarounds.h"
#include "hw/detail/HeapPlacement.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qa {
namespace {

// Builds the surface states and binding tables through which the shader stages reach textures,
// buffers, images and render targets. Binding calls record a surface in the shadow block and set a
// changed-slot bit and the stage's dirty bit; emitBindingTables later visits the dirty stages,
// copies surface states into the heap and gathers their offsets in an EntrySink. The offsets reach
// the GPU as an edit command when the resource streamer is on, else as a table copied beside the
// surface states. Both ways patch the stage's pointer command in the shadow and then emit it. An
// entry value of zero stands for no surface.
constexpr uint32_t kSurfaceBytes = 64;
constexpr uint32_t kEditSlotBytes = 512;
constexpr uint32_t kEditSlotAlign = 64;
constexpr uint32_t kLocalTableAlign = 32;
// Bits 5 to 15 of the pointer dword; a local table must therefore start on a 32-byte boundary
// within the first 64 KiB of its heap.
constexpr uint32_t kPointerFieldMask = 0xFFE0;
constexpr uint32_t kEditCountMask = 0x1FF;
constexpr uint32_t kEditIndexLimit = 256;
/// SurfaceState byte positions of the surface and aux addresses.
constexpr uint32_t kSurfaceAddressByte = 32;
// Byte 40 is dword 10, as byte 32 is dword 8. The writers read the offset inside the allocation
// from these same dwords of the source state.
constexpr uint32_t kAuxAddressByte = 40;
constexpr uint32_t kYuvRenderTargetFormat = 0x140;
constexpr uint32_t kRenderTargetTypeRegister = 0x7010;
constexpr uint32_t kResourceStreamerStart = 0x03000001;
constexpr uint32_t kSubmitForBufferHazard = 128;

/// One stage of the binding-table phase.
struct StageRow {
  // Indexes the shadow arrays. Its numbering differs from layoutIndex: geometry is stage 1 but
  // layout 3, so the two must not be swapped.
  HardwareStage stage;
  /// Index of the stage's layout in DrawSurfaceInputs::layouts.
  uint32_t layoutIndex;
  uint64_t dirtyBit;
  // The stage's bit in emittedStageMask. A set bit means that a pointer command is still owed, and
  // emitPointer clears it.
  uint32_t emittedBit;
};

constexpr StageRow kVertexRow{kHardwareStageVertex, 0, kPipelineDirtyVertexSurfaces, 0x01};
constexpr StageRow kHullRow{kHardwareStageHull, 1, kPipelineDirtyHullSurfaces, 0x02};
constexpr StageRow kDomainRow{kHardwareStageDomain, 2, kPipelineDirtyDomainSurfaces, 0x04};
constexpr StageRow kGeometryRow{kHardwareStageGeometry, 3, kPipelineDirtyGeometrySurfaces, 0x08};
constexpr StageRow kFragmentRow{kHardwareStageFragment, 4, kPipelineDirtyFragmentSurfaces, 0x10};

/// The surfaces-dirty bit of each HardwareStage.
constexpr uint64_t kStageSurfacesBit[kGraphicsHardwareStages] = {
    kPipelineDirtyVertexSurfaces, kPipelineDirtyGeometrySurfaces, kPipelineDirtyFragmentSurfaces,
    kPipelineDirtyHullSurfaces, kPipelineDirtyDomainSurfaces};

// Stands in for a stage without a layout, so the entry writers need no null test.
const StageSurfaceLayout kNoLayout{};

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

uint32_t alignedOffset(const IndirectStateBuffer& heap, uint32_t align) {
  return heap::alignedOffset(heap, heap.used, align);
}

/// Where the phase writes a stage's entries: the edit command's entry list
/// or the local in-place table.
struct EntrySink {
  // Non-null selects the edit list; null selects the local table.
  uint32_t* edits;
  uint32_t* local;
  // Counts accepted entries, not the highest index. In an edit list it is also the next free
  // position.
  uint32_t count;

  void put(uint32_t index, uint32_t offset) {
    if (edits) {
      // An edit holds the offset in units of 64 bytes below the index: offset 0x1240 at index 3
      // becomes 0x00030049. An entry past either limit is dropped and not counted.
      if (index < kEditIndexLimit && count < kBindingTableEditCapacity)
        edits[count++] = (offset / kSurfaceBytes & 0xFFFF) | index << 16;
      return;
    }
    // A plane slot may name any index; the table has no room beyond its
    // entries.
    if (index < kLocalBindingTableEntries) {
      local[index] = offset;
      ++count;
    }
  }
};

/// The surface write of one entry's SurfaceState.
class SurfaceWriter {
public:
  explicit SurfaceWriter(GpuContextState& gpu) : gpu(gpu), heap(gpu.indirectState.surfaceState) {}

  /// Copies \p state, points its address at \p allocation + \p offset and
  /// registers the allocation; the entry value.
  uint32_t write(const uint32_t* state, GpuResource* allocation, uint32_t offset, bool writeUse) {
    const uint32_t at = alignedOffset(heap, kSurfaceBytes);
    // A full heap yields the value zero and leaves the heap's fill level unchanged, so the caller
    // stores an empty entry.
    if (!heap::fits(heap, at, kSurfaceBytes))
      return 0;
    std::memcpy(heap.mapping + at, state, kSurfaceBytes);
    heap.used = at + kSurfaceBytes;
    // The address is registered by its position in the heap, so it must refer to the copy and not
    // to the caller's state.
    reference(at + kSurfaceAddressByte, allocation, offset, writeUse);
    return at;
  }

  /// Points the aux address of the surface written at \p at.
  void writeAux(uint32_t at, GpuResource* allocation, uint32_t offset, bool writeUse) {
    // Zero means that the surface itself was not written, so there is no aux address to patch.
    if (at)
      reference(at + kAuxAddressByte, allocation, offset, writeUse);
  }

private:
  void reference(uint32_t position, GpuResource* allocation, uint32_t offset, bool writeUse) {
    KernelBuffer* buffer = allocation ? allocation->kernelBuffer : nullptr;
    // Without a kernel buffer, as for a null surface, the copy keeps the address dword it came
    // with.
    if (!buffer || !gpu.commandBuffer)
      return;
    // An allocation may begin partway into its kernel buffer, so its own offset is added to that
    // of the surface.
    const uint32_t delta = uint32_t(allocation->offset) + offset;
    addResourceToBatch(gpu.indirectState, buffer, writeUse, delta, position);
  }

  GpuContextState& gpu;
  IndirectStateBuffer& heap;
};

// The aux mode sits in the low three bits of dword 6; zero means that the surface uses no aux.
uint32_t auxModeOf(const uint32_t* state) { return state[6] & 0x7; }

uint32_t planeCount(uint32_t layout) {
  // Layout 2 has two further plane entries, layout 8 has one, and other layouts have none.
  if (layout == 2)
    return 2;
  return layout == 8 ? 1 : 0;
}

/// Texture entries, then the plane entries of multi-planar textures.
uint32_t writeTextureEntries(GpuContextState& gpu, const StageSurfaceLayout& layout, const UnitBindingRecord* slots,
                             uint32_t changed, EntrySink& sink) {
  const uint32_t count = std::min<uint32_t>(layout.textureSlotCount, kBindingTableTextureSlots);
  if (changed == 0 || count == 0)
    return 0;
  SurfaceWriter writer(gpu);
  const uint32_t first = sink.count;
  // A slot is written only if it has changed and the program uses it.
  const uint32_t wanted = changed & layout.textureSlotMask;
  bool planes = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!(wanted & 1u << i))
      continue;
    const TextureBindingFields* texture = slots[i].texture;
    if (!texture || !texture->allocation) {
      // An empty slot still gets an entry, so a texture that was unbound does not linger in the
      // table.
      sink.put(kBindingTableTextureBase + i, 0);
      continue;
    }
    const uint32_t* state = slots[i].srgbDecode ? texture->primaryState : texture->decodeSkippedState;
    const uint32_t at = writer.write(state, texture->allocation, state[8], false);
    // The texture record and the chosen state must both name an aux; the state picked for this
    // decode mode may have none even when the record does.
    if (texture->auxMode != 0 && texture->auxAllocation && auxModeOf(state) != 0)
      writer.writeAux(at, texture->auxAllocation, state[10], false);
    sink.put(kBindingTableTextureBase + i, at);
    planes = planes || texture->planeStates;
  }
  // The second pass runs only if the first met a texture with plane states. Plane entries go to
  // the indices the layout assigns, apart from the texture's own entry.
  for (uint32_t i = 0; planes && i < count; ++i) {
    const TextureBindingFields* texture = slots[i].texture;
    if (!(wanted & 1u << i) || !texture || !texture->planeStates || !texture->allocation)
      continue;
    for (uint32_t k = 0; k < planeCount(texture->planeLayout); ++k) {
      const uint32_t* state = texture->planeStates[k];
      const uint32_t at = writer.write(state, texture->allocation, state[8], false);
      sink.put(kBindingTableTextureBase + layout.planeSlots[i][k], at);
    }
  }
  // The difference counts only what the sink accepted; a stage whose writers all return zero
  // publishes no new table.
  return sink.count - first;
}

uint32_t writeBufferEntries(GpuContextState& gpu, const StageSurfaceLayout& layout, const SurfaceCacheEntry* slots,
                            uint32_t changed, EntrySink& sink) {
  SurfaceWriter writer(gpu);
  const uint32_t first = sink.count;
  const uint32_t count = std::min<uint32_t>(layout.bufferSlotCount, kBindingTableBufferSlots);
  for (uint32_t k = 0; k < count; ++k) {
    // The layout lists the used slots compactly, and the slot number itself is the table index.
    // With slots 0 and 3 listed and a changed mask of 0x8, only entry 3 is written.
    const uint32_t n = layout.bufferSlots[k];
    if (n >= kBindingTableBufferSlots || !(changed & 1u << n))
      continue;
    const SurfaceCacheEntry& slot = slots[n];
    sink.put(n, slot.resource ? writer.write(slot.surfaceState, slot.resource, slot.offset, false) : 0);
  }
  return sink.count - first;
}

SurfaceAccessContext accessContextOf(const GpuContextState& gpu) {
  return SurfaceAccessContext{&gpu.indirectState, gpu.hardware.drawSurfaces.srgbWrite, 0};
}

/// The framebuffer-read entry: colour attachment 0 as an image.
uint32_t writeFramebufferReadEntry(GpuContextState& gpu, SurfaceWriter& writer) {
  RenderSurfaceFields* surface = gpu.hardware.drawSurfaces.attachments[0];
  if (!surface)
    return 0;
  SurfaceState state{};
  GpuResource* allocation = getPrimaryResource(*surface);
  const SurfaceAccessContext ctx = accessContextOf(gpu);
  // If no surface can be built, the null surface is written instead, and dropping the allocation
  // keeps its address from being patched in.
  if (!getRenderbufferSurfaceByKind(ctx, *surface, 8, nullptr, state)) {
    std::memcpy(state.dwords, gpu.indirectState.nullSurfaceState, kSurfaceBytes);
    allocation = nullptr;
  }
  return writer.write(state.dwords, allocation, state.dwords[8], true);
}

uint32_t writeImageEntries(GpuContextState& gpu, const StageSurfaceLayout& layout, const SurfaceCacheEntry* slots,
                           uint32_t changed, EntrySink& sink) {
  SurfaceWriter writer(gpu);
  const uint32_t first = sink.count;
  const bool framebufferRead = (layout.flags0 & 0x2) != 0;
  const uint32_t count = std::min<uint32_t>(layout.imageSlotCount, kBindingTableDeclaredImageSlots);
  for (uint32_t j = 0; j < count; ++j) {
    if (layout.imageSlotMap[j] == kImageSlotUnused || !(changed & 1u << j))
      continue;
    const uint32_t index = kBindingTableImageBase + j;
    // With this flag, each changed image slot the layout uses names colour attachment 0, and the
    // image recorded for the slot is ignored.
    if (framebufferRead) {
      sink.put(index, writeFramebufferReadEntry(gpu, writer));
      continue;
    }
    const SurfaceCacheEntry& slot = slots[j];
    if (!slot.resource) {
      sink.put(index, 0);
      continue;
    }
    // Images are registered as written, unlike the textures and buffers above.
    const uint32_t at = writer.write(slot.surfaceState, slot.resource, slot.offset, true);
    if (slot.auxResource && auxModeOf(slot.surfaceState) != 0)
      writer.writeAux(at, slot.auxResource, slot.surfaceState[10], false);
    sink.put(index, at);
  }
  return sink.count - first;
}

/// The aux a render target's state names: a storage's colour aux record's
/// allocation (the surface's fast-cleared blocks), else its tracking's.
GpuResource* renderTargetAuxOf(const RenderSurfaceFields& target) {
  if (target.storage)
    return target.colorAux ? target.colorAux->auxAllocation : nullptr;
  return target.surfRes ? target.surfRes->auxInUse() : nullptr;
}

/// One render target's entry; \p tiled is set for the first target with
/// an allocation, \p threeD when the target is a 3D surface.
uint32_t writeRenderTarget(GpuContextState& gpu, RenderSurfaceFields& target, SurfaceWriter& writer, bool& tiled,
                           bool& threeD) {
  const SurfaceAccessContext ctx = accessContextOf(gpu);
  SurfaceState state{};
  if (target.storage) {
    // A storage brings a prepared state; other targets have theirs built here and yield an empty
    // entry on failure.
    state = target.storage->preparedStates[0];
  } else if (!target.surfRes || !getRenderbufferSurfaceByKind(ctx, target, 0, nullptr, state)) {
    return 0;
  }
  if ((state.dwords[0] >> 29) == kSurfaceType3D)
    threeD = true;
  GpuResource* allocation = nullptr;
  if (target.storage) {
    allocation = target.storage->deviceResource;
  } else {
    SurfRes& surfRes = *target.surfRes;
    const uint32_t wanted = wantedAccessMode(ctx);
    // A surface last used in another access mode is switched before the draw renders to it. Mode 0
    // is left alone.
    if (surfRes.accessMode != 0 && surfRes.accessMode != wanted)
      surfRes.switchAccessMode(ctx, wanted, target.subresource ? target.subresource->texture : nullptr);
    // Event number n is tested at bit n - 2 of the mask. The dump setting forces the notification
    // even without a listener.
    const bool wantsRender = target.eventMask && (*target.eventMask & 1u << (kSurfResRender - 2));
    if (wantsRender || settings().OGL_surfResDumpEnable != 0)
      surfRes.notifyRender(&ctx, target.subresource, 1);
    allocation = getPrimaryResource(target);
  }
  if (!allocation)
    return 0;
  // The flag means that the mode register has been set, not that the target is tiled. The first
  // target with an allocation decides the mode for the whole table.
  if (!tiled) {
    updateRenderTargetModeRegister(gpu, allocation->kernelBuffer);
    tiled = true;
  }
  const uint32_t at = writer.write(state.dwords, allocation, state.dwords[8], true);
  // Two bits are tested, so aux modes 1 and 5 both pass and other modes get no aux address.
  if ((state.dwords[6] & 0x3) == 1)
    if (GpuResource* aux = renderTargetAuxOf(target))
      writer.writeAux(at, aux, state.dwords[10], true);
  return at;
}

/// The YUV render targets of a storage take the planar target format.
void applyYuvTargetFormat(RenderSurfaceFields& target) {
  const SurfaceSubresource* sub = target.subresource;
  if (!target.storage || !sub || !sub->texture || !sub->texture->planeSurfaces[0])
    return;
  uint32_t& dword = target.storage->preparedStates[0].dwords[0];
  // Replaces the ten format bits at bit 18; the new format contributes 0x05000000. The change
  // stays in the storage's prepared state, and it must come before writeRenderTarget copies that
  // state.
  dword = (dword & ~(0x3FFu << 18)) | kYuvRenderTargetFormat << 18;
}

/// The window system's shared multisample colour buffer enters the
/// rendered list the resolves consume: with a storage, or tracked as a
/// multisample colour surface (path 4, presentation layout type 0 or 1).
void noteDefaultMultisampleTarget(const DrawSurfaceInputs& inputs, RenderSurfaceFields& target) {
  if (settings().OGL_enableNonSharedMSAADefaultFbo == 1 || !inputs.markStorageRendered)
    return;
  const bool listed =
      target.storage || (target.surfRes && target.surfRes->path == 4 && target.surfRes->layoutType < 2);
  if (listed)
    inputs.markStorageRendered(inputs.renderedListOwner, &target);
}

uint32_t writeRenderTargetEntries(GpuContextState& gpu, bool multisampleEntry, EntrySink& sink) {
  HardwareContext& hw = gpu.hardware;
  ShadowStateBlock& shadow = *hw.shadow;
  // The targets are already in the current fragment table. Code that changes the targets or
  // discards that table must clear this mark, or the old entries remain in use.
  if (shadow.renderTargetsInFragmentTable == 1)
    return 0;
  SurfaceWriter writer(gpu);
  const DrawSurfaceInputs& inputs = hw.drawSurfaces;
  bool tiled = false;
  bool threeD = false;
  for (uint32_t i = 0; i < kRenderTargetEntries; ++i) {
    const int32_t slot = hw.renderTargetMap[i];
    // An unmapped draw buffer, or one beyond the draw buffer count, has no target.
    RenderSurfaceFields* target =
        i < inputs.drawBufferCount && slot >= 0 && uint32_t(slot) < kAttachmentSlotCount ? inputs.attachments[slot]
                                                                                          : nullptr;
    if (target && uint32_t(slot) == kAttachmentSlotDefaultMultisample)
      noteDefaultMultisampleTarget(inputs, *target);
    if (target)
      applyYuvTargetFormat(*target);
    // Unused targets get a zero entry, so the whole target range is rewritten on each pass.
    sink.put(kBindingTableRenderTargetBase + i, target ? writeRenderTarget(gpu, *target, writer, tiled, threeD) : 0);
  }
  uint32_t written = kRenderTargetEntries;
  if (multisampleEntry) {
    uint32_t at = 0;
    const uint32_t samples = shadow.drawSampleCount;
    for (uint32_t k = 0; k < 4; ++k)
      if (samples == 2u << k)
        at = writer.write(gpu.indirectState.msaaNullSurfaces[k], nullptr, 0, false);
    sink.put(kBindingTableMultisampleEntry, at);
    ++written;
  }
  // Written after the loop because one 3D target among them is enough to set bit 13, the only
  // difference between the two values.
  if (has(gpu, Workaround::RenderTargetTypeRegister))
    emitRegisterWrite(gpu, kRenderTargetTypeRegister, threeD ? 0x20002000u : 0x20000000u);
  if (has(gpu, Workaround::RenderTargetPassFlush))
    emitRenderTargetFlushWithSerial(gpu);
  return written;
}

bool resourceStreamer(const GpuContextState& gpu) { return gpu.indirectState.resourceStreamer; }

/// Sends the edit command of \p count entries, takes a fresh slot of the
/// binding-table heap and points the stage at it.
void publishEdits(GpuContextState& gpu, HardwareStage stage, uint32_t count) {
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  uint32_t* edit = shadow.bindingTableEdit[stage];
  // The command is two leading dwords plus the entries, so three edits send five dwords. With no
  // edits nothing is sent, but the stage still moves to a fresh slot.
  if (count) {
    edit[0] = (edit[0] & ~kEditCountMask) | count;
    emitDwords(gpu, edit, count + 2);
  }
  IndirectStateBuffer& heap = gpu.indirectState.bindingTable;
  const uint32_t at = alignedOffset(heap, kEditSlotAlign);
  // When the heap is full, the stage keeps pointing at its previous slot.
  if (!heap::fits(heap, at, kEditSlotBytes))
    return;
  heap.used = at + kEditSlotBytes;
  // Cleared after the command has been sent, so later edit commands go out without the block-clear
  // bits until they are set again.
  edit[1] &= ~kBindingTableBlockClearMask;
  uint32_t& pointer = shadow.bindingTablePointer[stage][1];
  // The field counts 64-byte units from bit 5 up: a slot at 0x400 is unit 16 and is stored as
  // 0x200. publishLocalTable stores its byte offset directly instead.
  pointer = (pointer & ~kPointerFieldMask) | ((at / kEditSlotAlign) << 5 & kPointerFieldMask);
}

/// Copies the first \p entries of the local table next to the surface
/// states and points the stage at the copy.
void publishLocalTable(GpuContextState& gpu, HardwareStage stage, uint32_t entries) {
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  IndirectStateBuffer& heap = gpu.indirectState.surfaceState;
  const uint32_t n = std::min(entries, kLocalBindingTableEntries);
  const uint32_t at = alignedOffset(heap, kLocalTableAlign);
  // Without room the pointer still names the previous copy.
  if (!heap::fits(heap, at, n * 4))
    return;
  // The shadow table persists between draws, so this copy also carries entries that did not
  // change. Their offsets hold only while the surface-state heap is not reset; a reset must be
  // followed by marking the slots as changed.
  std::memcpy(heap.mapping + at, shadow.localBindingTable[stage], n * 4);
  heap.used = at + n * 4;
  uint32_t& pointer = shadow.bindingTablePointer[stage][1];
  pointer = (pointer & ~kPointerFieldMask) | (at & kPointerFieldMask);
}

const StageSurfaceLayout& layoutOf(const HardwareContext& hw, const StageRow& row) {
  const StageSurfaceLayout* layout = hw.drawSurfaces.layouts[row.layoutIndex];
  return layout ? *layout : kNoLayout;
}

/// Textures, buffers and images of a stage into \p sink.
uint32_t writeResourceEntries(GpuContextState& gpu, const StageRow& row, const StageSurfaceLayout& layout,
                              EntrySink& sink, bool renderTargetsBeforeImages) {
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  const ChangedSlotMasks& changed = shadow.changedSlots[row.stage];
  uint32_t n = writeTextureEntries(gpu, layout, shadow.textureSlots[row.stage], changed.textures, sink);
  n += writeBufferEntries(gpu, layout, shadow.surfaceCache[row.stage], changed.buffers, sink);
  // Used by the fragment stage when it builds a local table; with edits, emitFragmentTable adds
  // the targets after the images.
  if (renderTargetsBeforeImages)
    n += writeRenderTargetEntries(gpu, (layout.flags1 & 0x2) != 0, sink);
  n += writeImageEntries(gpu, layout, shadow.storageSurfaces[row.stage], changed.images, sink);
  return n;
}

void emitPointer(GpuContextState& gpu, const StageRow& row) {
  emitDwords(gpu, gpu.hardware.shadow->bindingTablePointer[row.stage], 2);
  // Clears the owed bit, so emitPendingBindingTablePointers does not send the same pointer twice.
  gpu.hardware.emittedStageMask &= ~row.emittedBit;
}

void emitStageTable(GpuContextState& gpu, const StageRow& row) {
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  const StageSurfaceLayout& layout = layoutOf(gpu.hardware, row);
  const bool edit = resourceStreamer(gpu);
  // The entry list starts behind the two leading dwords of the edit command.
  EntrySink sink{edit ? shadow.bindingTableEdit[row.stage] + 2 : nullptr, shadow.localBindingTable[row.stage], 0};
  const uint32_t n = writeResourceEntries(gpu, row, layout, sink, false);
  // With nothing written the earlier table stays valid, and a pointer that is still owed is left
  // to emitPendingBindingTablePointers.
  if (n == 0)
    return;
  // Edits carry just the n changed entries, whereas a local table is copied at the layout's full
  // length because each copy must be complete.
  if (edit)
    publishEdits(gpu, row.stage, n);
  else
    publishLocalTable(gpu, row.stage, layout.bindingTableEntryCount);
  emitPointer(gpu, row);
}

void emitFragmentTable(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  ShadowStateBlock& shadow = *hw.shadow;
  const StageSurfaceLayout& layout = layoutOf(hw, kFragmentRow);
  const bool edit = resourceStreamer(gpu);
  const HardwareStage stage = kFragmentRow.stage;
  EntrySink sink{edit ? shadow.bindingTableEdit[stage] + 2 : nullptr, shadow.localBindingTable[stage], 0};
  uint32_t n = 0;
  if (edit) {
    n = writeResourceEntries(gpu, kFragmentRow, layout, sink, false);
    n += writeRenderTargetEntries(gpu, (layout.flags1 & 0x2) != 0, sink);
  } else {
    n = writeResourceEntries(gpu, kFragmentRow, layout, sink, true);
  }
  // Goes on when entries were written or when targets already sit in the table; in the latter case
  // a new table or slot is published even with n at zero.
  if (n + shadow.renderTargetsInFragmentTable == 0)
    return;
  if (edit)
    publishEdits(gpu, stage, n);
  else
    publishLocalTable(gpu, stage, layout.fragmentBindingTableEntryCount);
  if (has(gpu, Workaround::RenderTargetCountFlush)) {
    const uint32_t drawn = hw.drawSurfaces.drawBufferCount;
    const uint32_t sum = shadow.renderTargetFlushCounter + drawn;
    // Sums the draw buffers of successive fragment tables. From 12, four more give 16 and no
    // flush; from 14 they give 18, so a flush is emitted and the count restarts at 4.
    if (sum > 16) {
      emitPipeControl(gpu, 0x01000000u | 1u << 12);
      shadow.renderTargetFlushCounter = drawn;
    } else {
      shadow.renderTargetFlushCounter = sum;
    }
  }
  emitPointer(gpu, kFragmentRow);
  // Lets the next fragment table skip its render targets as long as nothing clears the mark.
  shadow.renderTargetsInFragmentTable = 1;
}

bool stageBound(const HardwareContext& hw, const StageRow& row) {
  // Optional stages need a bound program; a dirty bit alone does not produce a table for them.
  switch (row.stage) {
  case kHardwareStageHull:
    return hw.hullProgram != nullptr;
  case kHardwareStageDomain:
    return hw.domainProgram != nullptr;
  case kHardwareStageGeometry:
    return hw.geometryProgram != nullptr;
  default:
    return true;
  }
}

void runStageBlock(GpuContextState& gpu, const StageRow& row) {
  // The dirty bit is only read here; clearing it is left to the code that runs this phase.
  if ((gpu.hardware.dirty.pipelineDirty & row.dirtyBit) && stageBound(gpu.hardware, row))
    emitStageTable(gpu, row);
}

} // namespace

/// A stage whose push constants were sent but whose table was not gets its
/// unchanged pointer command.
void emitPendingBindingTablePointers(GpuContextState& gpu, bool geometry, bool tessellation) {
  HardwareContext& hw = gpu.hardware;
  const StageRow* order[] = {&kVertexRow, &kDomainRow, &kHullRow, &kGeometryRow, &kFragmentRow};
  for (const StageRow* row : order) {
    const bool inShape = (row != &kDomainRow && row != &kHullRow) || tessellation;
    if (inShape && (row != &kGeometryRow || geometry) && (hw.emittedStageMask & row->emittedBit))
      emitPointer(gpu, *row);
  }
  // Also drops the bits of stages outside the current pipeline shape, which get no pointer.
  hw.emittedStageMask = 0;
}

namespace {

void storeSurface(SurfaceCacheEntry& entry, const uint32_t state[16], uint32_t offset, GpuResource* buffer,
                  uint32_t generation) {
  entry.resource = buffer;
  std::memcpy(entry.surfaceState, state, kSurfaceBytes);
  entry.offset = offset;
  // The generation is kept so that a later call with the same buffer and offset can still detect a
  // change.
  entry.marker = int32_t(generation);
}

} // namespace

// Does no range check: the stage must be below kGraphicsHardwareStages, which the callers here
// test first.
uint64_t stageSurfacesDirtyBit(uint32_t stage) { return kStageSurfacesBit[stage]; }

void resolveBufferHazard(GpuContextState& gpu, GpuResource* buffer) {
  IndirectStateManager& ism = gpu.indirectState;
  if (!ism.constantDelivery[kCb2crEnabled] || !buffer || !buffer->kernelBuffer || !gpu.commandBuffer)
    return;
  const ContextSlot* slot = findContextSlot(*buffer->kernelBuffer, ism.hardwareContextIndex);
  const uint64_t submitted = gpu.commandBuffer->commandBuffer().lastSubmittedSerial.load();
  // A mark above the last submitted serial means that work not yet submitted uses the buffer. With
  // serial 7 submitted, a slot marked 8 needs the steps below, while one marked 7 returns here.
  if (!slot || (slot->firstMark <= submitted && slot->lastBatchSerial <= submitted))
    return;
  // With the streamer on, a serial store and a start command take the place of a submission, so
  // the batch stays open.
  if (ism.resourceStreamer) {
    emitResourceStreamerSerialStore(gpu);
    const uint32_t start = kResourceStreamerStart;
    emitDwords(gpu, &start, 1);
    return;
  }
  submitContextBatch(gpu, FlushBindings{}, kSubmitForBufferHazard);
}

void writeBufferSurfaceEntry(GpuContextState& gpu, uint32_t stage, const uint32_t state[16], uint32_t offset,
                             GpuResource* buffer, uint32_t generation, uint32_t slot, uint32_t size) {
  HardwareContext& hw = gpu.hardware;
  if (!hw.shadow || stage >= kGraphicsHardwareStages || slot >= kBindingTableBufferSlots)
    return;
  // Comes before the test for an unchanged binding, because a repeated binding can still meet
  // pending work on its buffer. It may also submit the batch, so the shadow is changed only
  // afterwards.
  resolveBufferHazard(gpu, buffer);
  ShadowStateBlock& shadow = *hw.shadow;
  SurfaceCacheEntry& entry = shadow.surfaceCache[stage][slot];
  // Buffer, offset, generation and size must all match before the call may be skipped.
  if (entry.resource == buffer && entry.offset == offset && entry.marker == int32_t(generation) &&
      entry.sizeOrAuxMode == size)
    return;
  storeSurface(entry, state, offset, buffer, generation);
  entry.sizeOrAuxMode = size;
  // The CPU gathers read the same binding.
  KernelBuffer* kernel = buffer ? buffer->kernelBuffer : nullptr;
  // If the size of the buffer is unknown, the end of the bound range stands in: offset 256 and
  // size 64 give 320.
  const uint64_t bufferSize =
      kernel && kernel->resourceInfo ? getTotalSize(*kernel->resourceInfo) : uint64_t(offset) + size;
  // The offset is stored relative to the kernel buffer, so it includes the start of the
  // allocation.
  shadow.uniformBufferSlots[stage][slot] =
      UniformBufferSlot{kernel, uint32_t(buffer ? buffer->offset : 0) + offset, size, bufferSize};
  shadow.changedSlots[stage].buffers |= 1u << slot;
  hw.dirty.pipelineDirty |= stageSurfacesDirtyBit(stage);
}

void writeStorageBufferSurfaceEntry(GpuContextState& gpu, uint32_t stage, const uint32_t state[16],
                                    uint32_t offset, GpuResource* buffer, uint32_t generation, uint32_t slot) {
  HardwareContext& hw = gpu.hardware;
  if (!hw.shadow || stage >= kGraphicsHardwareStages || slot >= kStorageSurfaceSlots)
    return;
  SurfaceCacheEntry& entry = hw.shadow->storageSurfaces[stage][slot];
  if (entry.resource == buffer && entry.offset == offset && entry.marker == int32_t(generation))
    return;
  storeSurface(entry, state, offset, buffer, generation);
  // The slot may have held an image with an aux, which must not be paired with this buffer.
  entry.auxResource = nullptr;
  hw.shadow->changedSlots[stage].images |= 1u << (slot % 32);
  hw.dirty.pipelineDirty |= stageSurfacesDirtyBit(stage);
}

namespace {

/// The graphics stages each pipeline shape runs, in search order: a count,
/// then the stage numbers.
constexpr uint8_t kShapeStageLists[4][6] = {
    {2, kHardwareStageVertex, kHardwareStageFragment},
    {3, kHardwareStageVertex, kHardwareStageGeometry, kHardwareStageFragment},
    {4, kHardwareStageVertex, kHardwareStageFragment, kHardwareStageHull, kHardwareStageDomain},
    {5, kHardwareStageVertex, kHardwareStageGeometry, kHardwareStageFragment, kHardwareStageHull,
     kHardwareStageDomain},
};

} // namespace

// Compares recorded bindings by pointer, so a slot counts even if the current program does not
// read it.
bool activeStageSurfacesReference(const GpuContextState& gpu, const GpuResource* resource) {
  if (!resource)
    return false;
  const auto names = [resource](const SurfaceCacheEntry& entry) { return entry.resource == resource; };
  if (const ShadowStateBlock* shadow = gpu.hardware.shadow) {
    // A shape outside the table falls back to shape 0, vertex and fragment.
    const uint32_t shape = uint32_t(gpu.hardware.pipelineShape) < 4 ? uint32_t(gpu.hardware.pipelineShape) : 0;
    const uint8_t* list = kShapeStageLists[shape];
    // Element 0 of the list is its length, so the stages start at index 1.
    for (uint32_t i = 1; i <= list[0]; ++i) {
      const uint32_t stage = list[i];
      if (std::any_of(std::begin(shadow->surfaceCache[stage]), std::end(shadow->surfaceCache[stage]), names) ||
          std::any_of(std::begin(shadow->storageSurfaces[stage]), std::end(shadow->storageSurfaces[stage]), names))
        return true;
    }
  }
  // The compute tables are searched whatever the pipeline shape, and even without a shadow block.
  const ComputeSurfaceTables& compute = gpu.hardware.computeSurfaces;
  return std::any_of(std::begin(compute.uniformEntries), std::end(compute.uniformEntries), names) ||
         std::any_of(std::begin(compute.storageEntries), std::end(compute.storageEntries), names);
}

void publishStageSurfaceTable(GpuContextState& gpu, uint32_t stage, uint32_t entry, uint32_t surface) {
  if (!gpu.hardware.shadow || stage >= kGraphicsHardwareStages || entry >= kLocalBindingTableEntries)
    return;
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  const HardwareStage hardwareStage = HardwareStage(stage);
  if (resourceStreamer(gpu)) {
    // The sink has no local table, which is fine because its edit list is set.
    EntrySink sink{shadow.bindingTableEdit[stage] + 2, nullptr, 0};
    sink.put(entry, surface);
    publishEdits(gpu, hardwareStage, sink.count);
  } else {
    IndirectStateBuffer& heap = gpu.indirectState.surfaceState;
    // The table reaches just as far as the requested entry: entry 0 takes 4 bytes, entry 3 takes
    // 16.
    const uint32_t bytes = (entry + 1) * 4;
    const uint32_t at = alignedOffset(heap, kLocalTableAlign);
    if (!heap::fits(heap, at, bytes))
      return;
    // Lower entries are zeroed so that the GPU does not read leftover heap contents as surfaces.
    std::memset(heap.mapping + at, 0, bytes);
    std::memcpy(heap.mapping + at + entry * 4, &surface, 4);
    heap.used = at + bytes;
    uint32_t& pointer = shadow.bindingTablePointer[stage][1];
    pointer = (pointer & ~kPointerFieldMask) | (at & kPointerFieldMask);
  }
  // Sent directly, without clearing the stage's owed bit. The stage's local table in the shadow is
  // also untouched, so a later draw can publish it again.
  emitDwords(gpu, shadow.bindingTablePointer[stage], 2);
}

void emitBindingTables(GpuContextState& gpu, bool geometry, bool tessellation) {
  // The unit records may name a texture another context is deleting.
  const SampledTextureReads reads(gpu.hardware);
  runStageBlock(gpu, kVertexRow);
  if (tessellation) {
    runStageBlock(gpu, kHullRow);
    runStageBlock(gpu, kDomainRow);
  }
  if (geometry)
    runStageBlock(gpu, kGeometryRow);
  // The fragment stage has its own path because its table also holds the render targets.
  if (gpu.hardware.dirty.pipelineDirty & kFragmentRow.dirtyBit)
    emitFragmentTable(gpu);
  // Runs last, since the tables emitted above have by then cleared the bits of their stages.
  emitPendingBindingTablePointers(gpu, geometry, tessellation);
}

} // namespace qa
