// Compute pipeline validation and state emission.
#include "core/draw/ComputeStateEmission.h"

#include "core/context/DebugOutput.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/draw/ComputeDispatch.h"
#include "core/draw/ComputeKernelInfo.h"
#include "core/draw/ComputeVariantSelection.h"
#include "core/draw/DrawWorkarounds.h"
#include "core/draw/DrawEmission.h"
#include "core/draw/DrawState.h"
#include "core/draw/RegisterCommands.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "device/CommandBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/BindingTables.h"
#include "hw/BufferSurfaceStates.h"
#include "hw/ComputePipelineSwitch.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/L3Configuration.h"
#include "hw/PipeControl.h"
#include "hw/SamplerStates.h"
#include "hw/SystemKernel.h"
#include "hw/blit/BatchResidency.h"
#include "memory/GlobalContext.h"

#include <algorithm>
#include <cstring>

namespace qa::draw {
namespace {

// Validates the compute pipeline before a dispatch and writes the GPU state its walker reads.
// validate drives the rest: it checks for room, picks the kernel variant, merges the binders'
// pending changes into the binding record, and then writes the groups of state whose dirty bits
// are set. State blocks are copied into heaps by placeInHeap and named afterwards by heap offset,
// so the binding and sampler tables have to be placed before the interface descriptor that records
// their offsets. A shortage of room leads to at most one restart in a new batch. The dirty bits
// and slot masks live in the hardware context, and endValidation clears them.
constexpr uint32_t kSurfaceBytes = 64;
constexpr uint32_t kSurfaceAddressByte = 32;
constexpr uint32_t kAuxAddressByte = 40;
constexpr uint32_t kSamplerStateBytes = 16;
constexpr uint32_t kBorderColorBytes = 16;
constexpr uint32_t kDescriptorBytes = 32;
constexpr uint32_t kConstantLoadHeader = 0x70010002;
constexpr uint32_t kDescriptorLoadHeader = 0x70020002;
constexpr uint32_t kStoreImmediateHeader = 0x10400003;
constexpr uint32_t kStatusFlushHeader = 0x17830501;
constexpr uint32_t kStatusFlushOffset = 32;
// Cleared from a header before computeAddressBit supplies the value. kStoreImmediateHeader has
// this bit set and kStatusFlushHeader has it clear, and neither setting reaches the batch as
// written here.
constexpr uint32_t kAddressSpaceBit22 = 1u << 22;
constexpr uint32_t kLargeConstantBytes = 4032;
constexpr uint32_t kRegisterKernelReadBack = 0x42008;
constexpr uint32_t kSurfaceKindCompute = 12;
/// The sampler states a compute descriptor can name.
constexpr uint32_t kComputeSamplerStates = 16;
constexpr uint32_t kBarrierBit = 1u << 21;
constexpr uint32_t kSharedCodeShift = 16;
// Five bits, 16 to 20, directly below the barrier bit at 21. The two masks do not overlap, so both
// fields of descriptor dword 6 can be replaced in one expression.
constexpr uint32_t kSharedCodeMask = 0x1Fu << kSharedCodeShift;

bool has(const GpuContextState& gpu, DrawWorkaround w) { return hasDrawWorkaround(gpu, w); }

uint32_t computeAddressBit() {
  // The static runs the usage query on the first call only and keeps the answer for the life of
  // the process, so the headers built here agree on the bit.
  static const uint32_t bit = computeUsageCacheBit(1, kSurfaceKindCompute, nullptr) ? 1 : 0;
  return bit;
}

//===-- Heap placement -----------------------------------------------------===//

/// \p bytes of \p data at the next \p align boundary of \p heap: their
/// offset, or UINT32_MAX (the heap marked nearly full) without room.
uint32_t placeInHeap(IndirectStateBuffer& heap, const void* data, uint32_t bytes, uint32_t align) {
  // Rounds up to the next boundary, which works only while align is a power of two: used = 100
  // with align = 64 gives 163 & ~63 = 128.
  const uint32_t at = (heap.used + align - 1) & ~(align - 1);
  // The sum is taken in 64 bits so that a large offset cannot wrap and pass the test. A block that
  // ends exactly at capacity still fits, and an unmapped heap counts as full.
  if (!heap.mapping || uint64_t(at) + bytes > heap.capacity) {
    heap.nearlyFull = true;
    return UINT32_MAX;
  }
  std::memcpy(heap.mapping + at, data, bytes);
  // The heap advances only after a successful copy, so a refused block leaves the used count as it
  // was.
  heap.used = at + bytes;
  return at;
}

// Records in the batch that the heap bytes at position hold an address. The allocation's own
// offset inside its kernel buffer is added to the caller's offset. Without a kernel buffer or a
// command buffer nothing is recorded, and the copied state keeps the address bytes it came with.
void relocateSurface(GpuContextState& gpu, uint32_t position, GpuResource* allocation, uint32_t offset, bool write) {
  KernelBuffer* buffer = allocation ? allocation->kernelBuffer : nullptr;
  if (!buffer || !gpu.commandBuffer)
    return;
  addResourceToBatch(gpu.indirectState, buffer, write, uint32_t(allocation->offset) + offset, position);
}

/// A surface state copied into the surface-state heap with its address at
/// \p allocation + \p offset (and, with an aux surface in use, its aux
/// address) relocated; the binding-table entry, 0 without room.
uint32_t writeSurface(GpuContextState& gpu, const uint32_t* state, GpuResource* allocation, uint32_t offset,
                      bool write, GpuResource* aux = nullptr) {
  // The alignment equals the size, 64 bytes, so the low six bits of the returned offset are zero.
  // setEntry relies on this when it merges the offset with an entry's low bits.
  const uint32_t at = placeInHeap(gpu.indirectState.surfaceState, state, kSurfaceBytes, kSurfaceBytes);
  if (at == UINT32_MAX)
    return 0;
  relocateSurface(gpu, at + kSurfaceAddressByte, allocation, offset, write);
  // The low three bits of dword 6 tell whether the state uses an aux surface. Dword 10 lies at
  // byte 40, so the value found in the address field itself serves as the offset to relocate. The
  // aux surface is referenced for reading even when the main surface is written.
  if (aux && (state[6] & 0x7) != 0)
    relocateSurface(gpu, at + kAuxAddressByte, aux, state[10], false);
  return at;
}

/// A surface entry of the compute tables: 0 (the null surface) without a
/// resource.
uint32_t writeCacheEntry(GpuContextState& gpu, const SurfaceCacheEntry& entry, bool write) {
  if (!entry.resource)
    return 0;
  return writeSurface(gpu, entry.surfaceState, entry.resource, entry.offset, write, entry.auxResource);
}

void setEntry(ComputeBindingRecord& record, uint32_t index, uint32_t offset) {
  // Indices past the end of the table are dropped. The entry keeps its low six bits and takes the
  // rest from the offset: 0x1C0 over an old entry of 0x05 gives 0x1C5.
  if (index < kComputeBindingTableEntries)
    record.bindingTable[index] = (record.bindingTable[index] & 0x3Fu) | (offset & ~0x3Fu);
}

//===-- Headroom -----------------------------------------------------------===//

bool heapShort(IndirectStateBuffer& heap, uint32_t room) {
  // The flag is recomputed here, so a mark left by an earlier refusal goes away once there is
  // room. Exactly enough room counts as short: used 4096 plus room 4096 in a heap of 8192 returns
  // true.
  heap.nearlyFull = uint64_t(heap.used) + room >= heap.capacity;
  return heap.nearlyFull;
}

bool buffersShort(GpuContextState& gpu) {
  IndirectStateManager& ism = gpu.indirectState;
  BatchSegment& batch = *ism.currentSegment;
  if (batch.len >= uint32_t(settings().OGL_commandBufferUseLimit))
    return true;
  // The chain stops at the first short heap, so the flags of the heaps after it keep their earlier
  // values on that pass.
  if (heapShort(ism.dynamicState, kComputeDynamicStateHeadroom) ||
      heapShort(ism.bindingTable, kComputeBindingTableHeadroom) ||
      heapShort(ism.gatherTable, kComputeGatherHeadroom) || heapShort(ism.surfaceState, kComputeSurfaceStateHeadroom))
    return true;
  if (gpu.commandBuffer) {
    const CommandBuffer& cb = gpu.commandBuffer->commandBuffer();
    // The first comparison protects the unsigned subtraction, which would wrap to a huge remainder
    // if the count had passed the capacity. With capacity 100 and count 60 the 40 entries left are
    // fewer than 48, so the batch is short.
    if (cb.relocationCount > cb.relocationCapacity ||
        cb.relocationCapacity - cb.relocationCount < kComputeResidencyEntries)
      return true;
  }
  batch.nearlyFull = uint64_t(batch.len) + kComputeBatchHeadroom >= batch.capacity;
  return batch.nearlyFull;
}

/// A new batch (or, before any GPU work, rewound heaps) in the compute
/// pipeline.
void restartInCompute(GpuContextState& gpu) {
  // The flush comes first so that the commands which enter the compute pipeline go into the new
  // batch and not the one being ended.
  flushBatch(gpu);
  enterComputePipeline(gpu, true);
}

//===-- Binding table ------------------------------------------------------===//

const ShaderDeclInfo* declarationOf(const ComputeShaderVariantCache& cache) {
  // A cache without metadata yields null, and validate then writes neither the binding table nor
  // the sampler table for it.
  return cache.shaderMetadata ? ShaderMetadata::getInputDeclInfo(cache.shaderMetadata) : nullptr;
}

/// What the compute binders changed since the last dispatch joins what the
/// record has still to write: sampler slots, buffer slots, storage units,
/// the dispatch-indirect buffer, and the binding-table and sampler groups.
void takeBinderChanges(HardwareContext& hw) {
  ComputeBindingRecord& record = hw.compute.binding;
  if (hw.shadow) {
    // A reference into the shadow record, so the zero stored below also clears the binder's own
    // mask and a change is taken over once.
    uint32_t& textures = hw.shadow->changedSlots[kHardwareStageCompute].textures;
    // Merged with OR because bits may still be waiting from a pass that ended in a restart. That
    // pass has already emptied the binders' masks, so the record is the only place that still
    // knows about those slots.
    record.textureMask |= textures;
    textures = 0;
  }
  ComputeSurfaceTables& tables = hw.computeSurfaces;
  record.bufferMask |= tables.uniformMask;
  record.storageMask |= tables.storageMask;
  record.indirectBufferChanged |= tables.dispatchIndirect.changed;
  tables.uniformMask = tables.storageMask = 0;
  tables.dispatchIndirect.changed = 0;
  uint8_t& changed = hw.sampling.compute.computeDirty;
  if (changed & kComputeStateSamplers)
    hw.compute.dirty |= kComputeDirtySamplerStates;
  if (changed & kComputeStateSurfaces)
    hw.compute.dirty |= kComputeDirtyBindingTable;
  // Only the two bits handled here are cleared; other bits of the byte stay for whoever handles
  // them.
  changed &= uint8_t(~(kComputeStateSamplers | kComputeStateSurfaces));
}

/// Bits of \p mask below \p limit, lowest first.
template <typename Visit> void forEachBit(uint32_t mask, uint32_t limit, Visit visit) {
  // The bound of 32 keeps the shift within the width of the mask whatever limit a caller passes.
  for (uint32_t i = 0; i < limit && i < 32; ++i)
    if (mask & 1u << i)
      visit(i);
}

/// Sampler slot u's texture at entry 16 + u, read through the state its
/// sampler's sRGB decode chooses.
uint32_t writeTextureEntries(GpuContextState& gpu, ComputeBindingRecord& record, const ShaderDeclInfo& decl) {
  // The unit records may name a texture another context is deleting.
  const SampledTextureReads reads(gpu.hardware);
  const UnitBindingRecord* slots = gpu.hardware.shadow->textureSlots[kHardwareStageCompute];
  uint32_t written = 0;
  const uint32_t slotCount = std::min<uint32_t>(decl.samplerEnd, kComputeTextureUnits);
  // A slot is visited only if it changed and the shader declares it. The limit also keeps the
  // index within the texture units that the slot array is read for.
  forEachBit(record.textureMask & decl.samplerMask, slotCount, [&](uint32_t u) {
    // Counted even when the slot turns out empty, because replacing an entry with the null surface
    // also requires a new copy of the table.
    ++written;
    const TextureBindingFields* texture = slots[u].texture;
    uint32_t at = 0;
    if (texture && texture->allocation) {
      const uint32_t* state = slots[u].srgbDecode ? texture->primaryState : texture->decodeSkippedState;
      // Dword 8 lies at byte 32, the address field of the state, so its value is the offset within
      // the allocation that gets relocated. The aux allocation is passed on only for a texture
      // whose aux mode is set.
      at = writeSurface(gpu, state, texture->allocation, state[8], false,
                        texture->auxMode ? texture->auxAllocation : nullptr);
    }
    setEntry(record, kComputeTextureEntryBase + u, at);
  });
  return written;
}

/// Buffer slot n (uniform blocks, the default block, the subroutine table)
/// at entry n.
uint32_t writeBufferEntries(GpuContextState& gpu, ComputeBindingRecord& record, const ShaderDeclInfo& decl) {
  const SurfaceCacheEntry* entries = gpu.hardware.computeSurfaces.uniformEntries;
  uint32_t written = 0;
  forEachBit(record.bufferMask & decl.slotMask, kComputeBufferEntryLimit, [&](uint32_t n) {
    ++written;
    // Buffer slots are referenced for reading only, while the storage units further down are
    // referenced for writing.
    setEntry(record, n, writeCacheEntry(gpu, entries[n], false));
  });
  return written;
}

/// The lowest binding index below 16 that no buffer slot uses; 0 when
/// every one is used.
uint32_t freeBufferIndex(const ShaderDeclInfo& decl) {
  // A slot mask of binary 1011 has bits 0, 1 and 3 taken, so the result is 2.
  for (uint32_t index = 0; index < kComputeBufferEntryLimit; ++index)
    if (!(decl.slotMask & 1u << index))
      return index;
  return 0;
}

/// The dispatch-indirect buffer, for a shader that reads gl_NumWorkGroups.
uint32_t writeIndirectBufferEntry(GpuContextState& gpu, ComputeBindingRecord& record, const ShaderDeclInfo& decl,
                                  const ComputeDispatchState& state) {
  if (!state.readsNumWorkGroups || !state.indirect || !record.indirectBufferChanged)
    return 0;
  const DispatchIndirectSurface& surface = gpu.hardware.computeSurfaces.dispatchIndirect;
  // Kept in the record because placeConstants later passes this index to the shader, so the
  // binding table has to be written before the constants. When the buffer has not changed, the
  // index from the earlier write stays in force.
  record.indirectBindingIndex = freeBufferIndex(decl);
  const uint32_t at =
      surface.resource ? writeSurface(gpu, surface.surfaceState, surface.resource, surface.offset, true) : 0;
  setEntry(record, record.indirectBindingIndex, at);
  return 1;
}

/// Storage unit j (shader-storage blocks, atomic-counter buffers, images)
/// at entry 56 + j.
uint32_t writeStorageEntries(GpuContextState& gpu, ComputeBindingRecord& record, const ShaderDeclInfo& decl) {
  const SurfaceCacheEntry* entries = gpu.hardware.computeSurfaces.storageEntries;
  uint32_t written = 0;
  forEachBit(record.storageMask & decl.thirdMask, kComputeStorageUnits, [&](uint32_t j) {
    ++written;
    setEntry(record, kComputeStorageEntryBase + j, writeCacheEntry(gpu, entries[j], true));
  });
  return written;
}

void publishBindingTable(GpuContextState& gpu, ComputeBindingRecord& record, uint32_t entries) {
  // The clamp keeps the copy inside the record's fixed array when a shader declares a larger
  // table.
  const uint32_t n = std::min(entries, kComputeBindingTableEntries);
  if (n == 0)
    return;
  // The copy takes new heap space, so a table published earlier stays intact for dispatches that
  // already name it. If the heap has no room, the record keeps the previous offset.
  const uint32_t at = placeInHeap(gpu.indirectState.surfaceState, record.bindingTable, n * 4, 32);
  if (at != UINT32_MAX)
    record.bindingTableOffset = at;
}

void writeBindingTable(GpuContextState& gpu, ComputeBindingRecord& record, const ShaderDeclInfo& decl,
                       const ComputeDispatchState& state) {
  // writeTextureEntries reads the slot records through the shadow without a test of its own, so a
  // null shadow has to stop here.
  if (!gpu.hardware.shadow)
    return;
  // The writers change only the affected entries of the table held in the record. The whole table
  // is then copied to the heap once, and not at all when no entry was touched.
  uint32_t written = writeTextureEntries(gpu, record, decl);
  written += writeBufferEntries(gpu, record, decl);
  written += writeIndirectBufferEntry(gpu, record, decl, state);
  written += writeStorageEntries(gpu, record, decl);
  if (written)
    publishBindingTable(gpu, record, decl.bindingTableSize);
}

/// The rendezvous kernel's counter lives in the null surface's buffer,
/// bound at entry 56.
void writeRendezvousBindingTable(GpuContextState& gpu, ComputeBindingRecord& record) {
  IndirectStateManager& ism = gpu.indirectState;
  const uint32_t at = placeInHeap(ism.surfaceState, ism.nullSurfaceState, kSurfaceBytes, kSurfaceBytes);
  // The buffer is referenced as writable because the kernel counts in it. The reference patches
  // the address field of the copy just placed, not the shared null surface state.
  if (at != UINT32_MAX && gpu.commandBuffer)
    addResourceToBatch(ism, ism.nullSurfaceBuffer, true, 0, at + kSurfaceAddressByte);
  setEntry(record, kComputeStorageEntryBase, at == UINT32_MAX ? 0 : at);
  publishBindingTable(gpu, record, kRendezvousBindingTableEntries);
}

//===-- Sampler states -----------------------------------------------------===//

bool usesBorderColor(const uint32_t* sampler) {
  // Dword 3 holds three wrap modes of three bits each, and one border mode among them is enough. A
  // value of 0x100 has 4 in bits 6 to 8 and returns true.
  for (uint32_t shift : {6u, 3u, 0u}) {
    const uint32_t mode = sampler[3] >> shift & 0x7;
    if (mode == 4 || mode == 6)
      return true;
  }
  return false;
}

/// The compute sampler table: each sampler state of a border mode points
/// at a heap copy of its border colour.
void writeSamplerStates(GpuContextState& gpu, ComputeBindingRecord& record, const ShaderDeclInfo& decl) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  const ComputeStateBlock& block = gpu.hardware.sampling.compute;
  const uint32_t n = std::min<uint32_t>(decl.samplerEnd, kComputeSamplerStates);
  if (n == 0)
    return;
  uint32_t states[kComputeSamplerStates][4];
  // Border colour offsets are patched into this local copy. The context's own sampler states stay
  // free of heap offsets, which would mean nothing in a later heap.
  std::memcpy(states, block.samplers, n * kSamplerStateBytes);
  for (uint32_t i = 0; i < n; ++i) {
    if (!usesBorderColor(states[i]))
      continue;
    // Each colour takes four elements, so sampler 2 reads from element 8. The 64-byte alignment
    // leaves the low six bits of the offset zero, matching the mask used to insert it below.
    const uint32_t at = placeInHeap(heap, &block.borderColors[i * 4], kBorderColorBytes, 64);
    if (at != UINT32_MAX)
      states[i][2] = (states[i][2] & ~0x00FFFFC0u) | (at & 0x00FFFFC0u);
  }
  // The table goes in after the colours because its states must already contain their offsets. Its
  // 32-byte alignment matches the five low bits the descriptor keeps for itself.
  const uint32_t at = placeInHeap(heap, states, n * kSamplerStateBytes, 32);
  if (at != UINT32_MAX)
    record.samplerStateOffset = at;
}

//===-- Kernel state -------------------------------------------------------===//

/// A 3-dword command whose dwords 1 and 2 address \p buffer + \p delta.
void emitAddressCommand(GpuContextState& gpu, uint32_t header, KernelBuffer* buffer, uint32_t delta, bool write) {
  uint32_t* command = gpu.indirectState.reserveDwords(3);
  if (!command)
    return;
  command[0] = header;
  command[1] = command[2] = 0;
  // An address the kernel cannot relocate must not reach the GPU.
  if (!referenceBuffer(gpu, command + 1, buffer, delta, write))
    std::memset(command, 0, 12);
}

void emitStatusFlush(GpuContextState& gpu) {
  const uint32_t header = (kStatusFlushHeader & ~kAddressSpaceBit22) | computeAddressBit() << 22;
  emitAddressCommand(gpu, header, gpu.indirectState.statusBuffer, kStatusFlushOffset, true);
}

/// The system routine's state, written by the first compute validation
/// after the process's record was made, as a batch start writes it.
void emitSystemRoutine(GpuContextState& gpu) {
  const SystemKernel* kernel = gpu.indirectState.systemKernel();
  // The order of the tests matters: takeSystemKernelEmitOnce is reached only when there is a
  // record to emit, so the single emission is not used up without one.
  if (kernel && kernel->backEndRecord && takeSystemKernelEmitOnce())
    emitSystemRoutineState(gpu, *kernel);
}

bool poolingOn(const GpuContextState& gpu) {
  const SkuFeatureTable* sku = gpu.indirectState.skuTable;
  return sku && sku->has(FtrPooledEuEnabled) && settings().OGL_enableComputeShaderPooling != 0;
}

/// The URB entry count's range of the platform row.
uint32_t maximumUrbEntries(uint32_t platformIndex) {
  return platformIndex == 2 || platformIndex == 3 || platformIndex == 7 ? 128 : 64;
}

void emitMediaFrontEnd(GpuContextState& gpu, const ComputeKernelState& variant, const ComputeKernelInfo& info) {
  // The flush has to enter the batch ahead of the front-end command, so it is emitted before space
  // for that command is reserved.
  if (has(gpu, DrawWorkaround::FlushBeforeFrontEnd))
    emitCacheFlushWithSerial(gpu);
  uint32_t* command = gpu.indirectState.reserveDwords(kMediaFrontEndWords);
  if (!command)
    return;
  std::memcpy(command, variant.commandB, kMediaFrontEndWords * 4);
  const uint32_t platformIndex = computePlatformIndex(gpu);
  // These defaults serve a kernel whose constants go through the constant load: one entry, and the
  // allocation the variant was built with. The other case replaces all three values.
  uint32_t count = 1, allocation = variant.commandB[5] & 0xFFFF, size = 0;
  if (info.walkerIndirectData) {
    allocation = 0;
    // Constant size in units of 32 bytes, rounded up: 100 bytes give 131 / 32 = 4, which is stored
    // below as size 3.
    const uint32_t s = (info.constantSize + 31) / 32;
    const uint32_t maximum = maximumUrbEntries(platformIndex);
    if (s == 0) {
      count = maximum;
    } else {
      // Signed arithmetic lets the result go negative when the layout offers fewer than 64 units;
      // the clamp then still yields one entry.
      const int64_t urbEntries = int64_t(urbBytesForL3Config(platformIndex, processComputeL3Layout()) / 32) - 64;
      // With 1000 units available and s = 10 the quotient is 100. That stands where the maximum is
      // 128 and becomes 64 elsewhere.
      count = uint32_t(std::clamp<int64_t>(urbEntries / s, 1, maximum));
      size = s - 1;
    }
  }
  command[3] = (command[3] & ~0xFF00u) | (count & 0xFF) << 8;
  command[5] = (allocation & 0xFFFF) | (size & 0xFFFF) << 16;
  if (variant.scratchBuffer && variant.scratchBuffer->kernelBuffer && info.scratchSize != 0) {
    // The low four bits of dword 1 are a code that shares the dword with the scratch address.
    // Adding it to the relocation offset keeps it in the patched value, provided the scratch
    // address has those four bits clear.
    const uint32_t code = variant.commandB[1] & 0xF;
    command[1] = code;
    referenceBuffer(gpu, command + 1, variant.scratchBuffer->kernelBuffer, uint32_t(variant.scratchBuffer->offset) + code,
                    true);
  }
}

/// The constant block's heap copy, with gl_NumWorkGroups patched into it:
/// the variant's own block is shared by every context of the share group
/// and is never written.
uint32_t placeConstants(GpuContextState& gpu, const ComputeKernelInfo& info, const ComputeDispatchState& state) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  const uint32_t at = placeInHeap(heap, info.constants, info.constantSize, 64);
  if (at == UINT32_MAX || !state.readsNumWorkGroups)
    return at;
  uint32_t words[3] = {state.groupCountX, state.groupCountY, state.groupCountZ};
  uint32_t count = 3;
  // The counts of an indirect dispatch are in a GPU buffer, so the shader gets the binding index
  // of that buffer in the first word and the other two words stay as copied.
  if (state.indirect) {
    words[0] = gpu.hardware.compute.binding.indirectBindingIndex;
    count = 1;
  }
  // The patch is limited to whole dwords inside the block, so it cannot run into whatever follows
  // in the heap. A block of 10 bytes takes 8 bytes, the first two words.
  std::memcpy(heap.mapping + at, words, std::min<uint32_t>(count * 4, info.constantSize & ~3u));
  return at;
}

void emitConstants(GpuContextState& gpu, const ComputeKernelInfo& info, const ComputeDispatchState& state) {
  // With walker indirect data the constants are not loaded by command; emitMediaFrontEnd sizes the
  // URB entries for them instead.
  if (info.walkerIndirectData || info.constantSize == 0)
    return;
  const uint32_t at = placeConstants(gpu, info, state);
  if (at == UINT32_MAX)
    return;
  // The comparison is strict, so a block of exactly 4032 bytes is loaded without the flushes. The
  // same flag controls the flush before the load and the one after it.
  const bool bracket = has(gpu, DrawWorkaround::LargeConstantStatusFlush) && info.constantSize > kLargeConstantBytes;
  if (bracket)
    emitStatusFlush(gpu);
  const uint32_t command[4] = {kConstantLoadHeader, 0, info.constantSize & 0x1FFFF, at};
  emitDwords(gpu, command, 4);
  if (bracket)
    emitStatusFlush(gpu);
}

/// The descriptor in the heap: its offset, UINT32_MAX without room.
uint32_t placeInterfaceDescriptor(GpuContextState& gpu, const ComputeKernelState& variant, bool rendezvous) {
  ComputeBindingRecord& record = gpu.hardware.compute.binding;
  uint32_t d[kInterfaceDescriptorWords];
  std::memcpy(d, variant.commandA, sizeof d);
  uint8_t barrier = (d[6] & kBarrierBit) != 0;
  uint8_t sharedCode = uint8_t((d[6] & kSharedCodeMask) >> kSharedCodeShift);
  // The rendezvous kernel needs a barrier and no shared memory, whatever its prebuilt descriptor
  // says. The values are stored in the record after this override, so it describes the descriptor
  // really used.
  if (rendezvous) {
    barrier = 1;
    sharedCode = 0;
  }
  record.barrier = barrier;
  record.sharedMemoryCode = sharedCode;
  // Both table offsets come from the record, so the tables must be written first. If a table was
  // not rewritten in this validation, its last offset is used again.
  d[3] = (d[3] & 0x1Fu) | (record.samplerStateOffset & ~0x1Fu);
  d[4] = (d[4] & ~0xFFE0u) | (record.bindingTableOffset & 0xFFE0u);
  // Both fields are cleared before they are set, so nothing of the prebuilt values remains. Shared
  // code 3 with a barrier gives 0x30000 | 0x200000 = 0x230000.
  d[6] = (d[6] & ~(kSharedCodeMask | kBarrierBit)) | uint32_t(sharedCode) << kSharedCodeShift |
         (barrier ? kBarrierBit : 0);
  return placeInHeap(gpu.indirectState.dynamicState, d, kDescriptorBytes, 64);
}

/// The GPU writes the kernel's address into the descriptor, so the heap
/// copy needs no CPU-side relocation.
void emitKernelAddress(GpuContextState& gpu, const ComputeKernelState& variant, uint32_t descriptor) {
  IndirectStateManager& ism = gpu.indirectState;
  uint32_t* command = ism.reserveDwords(5);
  if (!command)
    return;
  command[0] = (kStoreImmediateHeader & ~kAddressSpaceBit22) | computeAddressBit() << 22;
  command[1] = command[2] = command[3] = command[4] = 0;
  // Dwords 1 and 2 are the destination, the start of the descriptor in the dynamic heap; dwords 3
  // and 4 are the value to store, the kernel's address. A variant without a kernel buffer leaves
  // the value zero.
  referenceBuffer(gpu, command + 1, ism.dynamicState.buffer, descriptor, true);
  if (variant.kernelBuffer)
    referenceBuffer(gpu, command + 3, variant.kernelBuffer->kernelBuffer, uint32_t(variant.kernelBuffer->offset),
                    false);
  // The register loads read the descriptor that the store above writes, so they have to come after
  // it.
  if (has(gpu, DrawWorkaround::SerialReadBack))
    for (int i = 0; i < 2; ++i)
      emitLoadRegisterFromKernelBuffer(gpu, ism.dynamicState.buffer, kRegisterKernelReadBack, descriptor, false);
}

void emitKernelPipeControls(GpuContextState& gpu) {
  // With this workaround, each of the two main pipe controls below gets an extra one in front of
  // it.
  const bool empty = has(gpu, DrawWorkaround::EmptyPipeControl);
  if (has(gpu, DrawWorkaround::SerialWithDataCacheFlush))
    emitSerialWriteWithDataCacheFlush(gpu);
  if (empty)
    emitPipeControl(gpu, 0x01000000);
  emitPipeControl(gpu, 0x01100012);
  if (empty)
    emitPipeControl(gpu, 0x01000000);
  emitPipeControl(gpu, 0x01000810);
  if (has(gpu, DrawWorkaround::StatusFlushAfterPipeControls))
    emitStatusFlush(gpu);
}

enum class KernelStateResult : uint8_t { Written, Restart };

KernelStateResult writeKernelState(GpuContextState& gpu, const ComputeKernelState& variant,
                                   const ComputeDispatchState& state) {
  const ComputeKernelInfo info = readComputeKernelInfo(ComputeVariantResult::kernelInfo(variant.executable));
  IndirectStateBuffer& dynamic = gpu.indirectState.dynamicState;
  // Tested before any kernel command is emitted, so a restart leaves no half-written kernel state
  // in the old batch.
  if (uint64_t(dynamic.used) + info.constantSize + kDescriptorBytes >= dynamic.capacity) {
    dynamic.nearlyFull = true;
    return KernelStateResult::Restart;
  }
  emitSystemRoutine(gpu);
  if (poolingOn(gpu))
    emitDwords(gpu, variant.commandC, kPoolStateWords);
  emitMediaFrontEnd(gpu, variant, info);
  emitConstants(gpu, info, state);
  const uint32_t descriptor = placeInterfaceDescriptor(gpu, variant, state.rendezvousDispatch != 0);
  if (descriptor == UINT32_MAX)
    return KernelStateResult::Written;
  emitKernelAddress(gpu, variant, descriptor);
  // These commands separate the GPU's store of the kernel address from the descriptor load that
  // depends on it. With the load moved ahead, the descriptor could be fetched before its address
  // is in place.
  emitKernelPipeControls(gpu);
  const uint32_t load[4] = {kDescriptorLoadHeader, 0, kDescriptorBytes, descriptor};
  emitDwords(gpu, load, 4);
  return KernelStateResult::Written;
}

// Not called on the way into a restart, so the dirty bits and masks are still set when the second
// pass writes the state again.
void endValidation(HardwareContext& hw) {
  ComputeHardwareState& compute = hw.compute;
  compute.dirtyWord = 0;
  compute.dirty = 0;
  ComputeBindingRecord& record = compute.binding;
  record.textureMask = 0;
  record.bufferMask = 0;
  record.storageMask = 0;
  record.indirectBufferChanged = 0;
}

void postSkipped(GlContext* ctx, ComputeSelectionStatus status) {
  postDriverMessage(ctx, DriverMessage::ComputeDispatchSkipped,
                    status == ComputeSelectionStatus::LockFailed ? "the shader cache could not be locked"
                                                                 : "the compute shader has no usable kernel");
}

ComputeShaderVariantCache* boundComputeCache(const HardwareContext& hw) {
  // The hardware context holds the program as an untyped const pointer. The cast makes it writable
  // because selection may add variants to the cache.
  return static_cast<ComputeShaderVariantCache*>(const_cast<void*>(hw.computeProgram));
}

ComputeSelection selectForDispatch(GpuContextState& gpu, GlContext* ctx, ComputeShaderVariantCache& cache) {
  HardwareContext& hw = gpu.hardware;
  ComputeVariantKey key = contextComputeKey(hw);
  const ComputeDispatchState& state = computeDispatchState(ctx);
  setIndirectThreadGroupsFlag(key, state.readsNumWorkGroups != 0, state.indirect != 0);
  // Stored back so that dispatchVariant, which reads the context's key afterwards, finds the
  // variant that was validated here.
  storeContextComputeKey(hw, key);
  return selectComputeVariant(ctx, cache, key);
}

ComputeValidation validate(GpuContextState& gpu, GlContext* ctx, bool restarted) {
  // The restarted flag limits the recursion to one level: the second pass skips this test even if
  // the new batch is also short.
  if (!restarted && buffersShort(gpu)) {
    restartInCompute(gpu);
    return validate(gpu, ctx, true);
  }
  HardwareContext& hw = gpu.hardware;
  const ComputeDispatchState& state = computeDispatchState(ctx);
  ComputeShaderVariantCache* cache = nullptr;
  ComputeKernelState* variant = nullptr;
  if (state.rendezvousDispatch) {
    cache = state.rendezvousCache;
    variant = state.rendezvousVariant;
    // Set on every rendezvous dispatch, because its descriptor and constants have to be written
    // even when the kernel is the same as last time.
    hw.compute.dirty |= kComputeDirtyKernelState;
  } else {
    cache = boundComputeCache(hw);
    if (!cache)
      return ComputeValidation::NoProgram;
    const ComputeSelection selection = selectForDispatch(gpu, ctx, *cache);
    if (selection.status != ComputeSelectionStatus::Selected) {
      postSkipped(ctx, selection.status);
      endValidation(hw);
      return ComputeValidation::NoKernel;
    }
    variant = selection.variant;
  }
  if (!cache || !variant) {
    endValidation(hw);
    return ComputeValidation::NoKernel;
  }
  const void* kernel = ComputeVariantResult::kernelInfo(variant->executable);
  // The kernel info pointer serves as the kernel's identity, so two dispatches of one variant do
  // not mark the kernel state dirty here.
  if (kernel != hw.compute.kernel) {
    hw.compute.kernel = kernel;
    hw.compute.dirty |= kComputeDirtyKernelState;
  }
  // Has to run before the dirty tests below, since it turns the binders' flags into the bits they
  // look at.
  takeBinderChanges(hw);
  ComputeBindingRecord& record = hw.compute.binding;
  const ShaderDeclInfo* decl = declarationOf(*cache);
  if (state.rendezvousDispatch) {
    writeRendezvousBindingTable(gpu, record);
  } else if (decl) {
    if (hw.compute.dirty & kComputeDirtyBindingTable)
      writeBindingTable(gpu, record, *decl, state);
    if (hw.compute.dirty & kComputeDirtySamplerStates)
      writeSamplerStates(gpu, record, *decl);
  }
  if ((hw.compute.dirty & kComputeDirtyKernelState) &&
      writeKernelState(gpu, *variant, state) == KernelStateResult::Restart && !restarted) {
    // Binding masks and dirty bits are still set at this point, so the second pass places the
    // tables again in the restarted heaps.
    restartInCompute(gpu);
    return validate(gpu, ctx, true);
  }
  endValidation(hw);
  return ComputeValidation::Ready;
}

} // namespace

ComputeValidation validateComputePipeline(GpuContextState& gpu, GlContext* ctx) { return validate(gpu, ctx, false); }

ComputeKernelState* dispatchVariant(GpuContextState& gpu, GlContext* ctx) {
  const ComputeDispatchState& state = computeDispatchState(ctx);
  if (state.rendezvousDispatch)
    return state.rendezvousVariant;
  ComputeShaderVariantCache* cache = boundComputeCache(gpu.hardware);
  if (!cache)
    return nullptr;
  // Depends on the key that validation stored, so it belongs after validateComputePipeline. The
  // repeated lookup then normally ends at the last-used node without compiling.
  return selectComputeVariant(ctx, *cache, contextComputeKey(gpu.hardware)).variant;
}

} // namespace qa::draw
