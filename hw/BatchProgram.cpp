//===- hw/BatchProgram.cpp - Start of a batch and its base addresses ------===//
#include "hw/BatchProgram.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/L3Configuration.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"
#include "memory/CachePolicy.h"

#include <cstring>

namespace qa {
namespace {

// The bits below a 4 KiB page boundary. Address and size dwords carry control bits there, so the
// code masks sizes with it and takes the low bits from the images.
constexpr uint32_t kLowBits = 0xFFF;
constexpr uint32_t kModifyEnable = 1;
constexpr uint32_t kFullSize = 0xFFFFF000;
constexpr uint32_t kPoolEnable = 1u << 11;
constexpr uint32_t kBindlessHeapUsage = 33;
// Must stay a power of two, since writeNullSurfaceState rounds with a mask.
constexpr uint32_t kSurfaceStateAlign = 64;
constexpr uint32_t kSurfaceStateBytes = 64;

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

void emitTemplate(GpuContextState& gpu, TemplateId id) {
  emitDwords(gpu, commandTemplate(id), commandTemplateDwords(id));
}

/// The stall and the second GT-mode write of the bindless path.
void emitBindlessBorderColorMode(GpuContextState& gpu) {
  // The stall has to precede the mode write. This sends gtMode[1], whereas the start-of-batch
  // program sends gtMode[0].
  emitPipeControl(gpu, kPipeControlStall);
  emitDwords(gpu, gpu.hardware.shadow->gtMode[1], 3);
}

/// A pool command pointed at \p heap: enable bit as given, the capacity in
/// whole pages.
void emitPoolCommand(GpuContextState& gpu, TemplateId id, const IndirectStateBuffer& heap, bool enable) {
  const uint32_t* image = commandTemplate(id);
  uint32_t* command = gpu.indirectState.reserveDwords(4);
  if (!command)
    return;
  // The template's own enable bit is dropped first, so the argument alone decides it.
  const uint32_t low = (image[1] & kLowBits & ~kPoolEnable) | (enable ? kPoolEnable : 0);
  command[0] = image[0];
  command[1] = low;
  command[2] = 0;
  // Rounds down to whole pages: a capacity of 0x5800 is programmed as 0x5000.
  command[3] = (heap.capacity & ~kLowBits) | (image[3] & kLowBits);
  // If the heap buffer cannot be referenced, the command stays in the batch with its enable bit
  // clear, so the pool is off rather than pointed at no buffer.
  if (!referenceBuffer(gpu, command + 1, heap.buffer, low, false))
    command[1] = image[1] & kLowBits & ~kPoolEnable;
}

} // namespace

void emitRegisterWrite7000(GpuContextState& gpu) {
  emitFlushInvalidateSequence(gpu);
  emitRegisterWrite(gpu, kRegisterCacheModeA, 0x00040000);
}

void emitRegisterWrite7004(GpuContextState& gpu) {
  emitFlushInvalidateSequence(gpu);
  emitRegisterWrite(gpu, kRegisterCacheModeB, 0x00100010);
}

void emitInitialPipelineState(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  IndirectStateManager& ism = gpu.indirectState;
  constexpr int32_t kForced = 2;
  // Only the value 2 counts as forced, and either of the two settings is enough.
  ism.preemption3dEnabled = hw.midBatchPreemption == kForced || hw.midObjectPreemption == kForced;
  ism.gpgpuPreemptionMode = uint32_t(hw.gpgpuPreemptionLevel);
  ism.stateManagerQuirks[0] = hw.stateManagerQuirks[0];
  ism.stateManagerQuirks[1] = hw.stateManagerQuirks[1];
  ism.stateManagerQuirkValue = hw.stateManagerQuirkValue;

  ShadowStateBlock& block = *hw.shadow;
  block.workaroundFlushPending = has(gpu, Workaround::DepthStencilOptimisation) ? 1 : 0;
  emitTemplate(gpu, TemplateId::PipelineSelectCommand3D);
  emitTemplate(gpu, TemplateId::AntialiasLineParamsCommand);
  emitPipeControl(gpu, kPipeControlStall);
  // The low two bits of the register dword come from the command template and are merged with the
  // register offset. Dword 0 of the shadow image is used as it stands.
  const uint32_t registerLowBits = commandTemplate(TemplateId::LoadRegisterImmCommand)[1] & 3;
  block.registerWrite[1] = kRegisterL3Control | registerLowBits;
  block.registerWrite[2] = l3ControlValue(block.initialL3ConfigIndex);
  emitDwords(gpu, block.registerWrite, 3);
  emitRegisterWrite7000(gpu);
  emitRegisterWrite7004(gpu);
  emitRegisterWrite(gpu, kRegisterInstructionPipe, 0x00400000);
  if (has(gpu, Workaround::K))
    emitRegisterWrite(gpu, kRegisterChickenB110, 0x42000000);
  // Writes the same register as emitRegisterWrite7004 above, so the order of the two matters; the
  // last line of this function writes it once more.
  if (has(gpu, Workaround::L))
    emitRegisterWrite(gpu, kRegisterCacheModeB, 0x00400040);
  if (has(gpu, Workaround::M)) {
    // The flag is up exactly while the flush, the register write and the serial pipe control are
    // emitted, and is lowered straight after.
    block.pipelineModeWritePending = 1;
    emitFlushInvalidateSequence(gpu);
    emitRegisterWrite(gpu, kRegisterCacheModeA, 0x00200000);
    emitSerialPipeControl(gpu, 0x00007001);
    block.pipelineModeWritePending = 0;
  }
  // Bit 0 is set in a local copy, which leaves the shared template unchanged.
  const uint32_t statistics = commandTemplate(TemplateId::VertexFetchStatisticsCommand)[0] | 1;
  emitDwords(gpu, &statistics, 1);
  emitPipeControl(gpu, kPipeControlStall);
  emitDwords(gpu, block.gtMode[0], 3);
  emitRegisterWrite(gpu, kRegisterCacheModeB, 0x00020002);
}

void emitStateBaseAddress(GpuContextState& gpu) {
  const uint32_t* image = gpu.hardware.shadow->stateBaseAddress;
  const IndirectStateBuffer& dynamic = gpu.indirectState.dynamicState;
  uint32_t* command = gpu.indirectState.reserveDwords(19);
  if (!command)
    return;
  // Starts from the shadow image and then patches the reserved copy, so the image itself is never
  // altered here.
  std::memcpy(command, image, 19 * 4);
  command[4] &= ~kModifyEnable;
  // Dwords 12 to 15 hold sizes in whole pages. Three are set to the maximum; dword 13 is bounded
  // by the dynamic-state heap, so a capacity of 0x12345 becomes 0x12000. The low bits come from
  // the image.
  command[12] = kFullSize | (image[12] & kLowBits);
  command[13] = (dynamic.capacity & ~kLowBits) | (image[13] & kLowBits);
  command[14] = kFullSize | (image[14] & kLowBits);
  command[15] = kFullSize | (image[15] & kLowBits);
  if (!referenceBuffer(gpu, command + 6, dynamic.buffer, image[6] & kLowBits, false))
    return;
  // With this workaround dword 8 keeps the image's value; otherwise it points at the same
  // dynamic-state buffer as dword 6.
  if (has(gpu, Workaround::N))
    return;
  referenceBuffer(gpu, command + 8, dynamic.buffer, image[8] & kLowBits, false);
}

void emitBindlessBaseAddress(GpuContextState& gpu) {
  const BindlessHandleHeap& heap = gpu.indirectState.bindlessSurfaceHeap;
  const BindlessHandleHeap& related = gpu.indirectState.bindlessSamplerHeap;
  // Either heap is enough to continue. With only the sampler heap, the image is sent unpatched
  // further down.
  if (!heap.buffer && !related.buffer)
    return;
  // Comes before the base address on both paths below, including the one that sends the plain
  // image.
  if (gpu.hardware.bindlessBorderColors)
    emitBindlessBorderColorMode(gpu);
  const uint32_t* image = gpu.hardware.shadow->bindlessBaseAddress;
  if (!heap.buffer) {
    emitDwords(gpu, image, 19);
    return;
  }
  uint32_t* command = gpu.indirectState.reserveDwords(19);
  if (!command)
    return;
  std::memcpy(command, image, 19 * 4);
  constexpr uint32_t kKeptBits = 0xF80E;
  const uint32_t control = getCachePolicyControl(nullptr, kBindlessHeapUsage) & 0x7F;
  // The parts do not overlap: bit 0 is the modify enable, bits 4 to 10 the seven-bit cache
  // control, and the kept bits are 1 to 3 and 11 to 15.
  const uint32_t low = kModifyEnable | control << 4 | (image[16] & kKeptBits);
  // An index past the size classes falls back to one entry, so the subtraction below yields 0. The
  // field holds the count minus one: 1,024 entries are stored as 1,023, or 0x3FF000 after the
  // shift.
  const uint32_t entries = heap.currentClass < heap.sizeClassCount ? heap.sizeClasses[heap.currentClass] : 1;
  command[18] = (entries - 1) << 12 | (image[18] & kLowBits);
  // On failure the whole image is copied back, which undoes the size in dword 18 as well as the
  // address.
  if (!referenceBuffer(gpu, command + 16, heap.buffer, low, false))
    std::memcpy(command, image, 19 * 4);
}

void emitBindingTablePoolAlloc(GpuContextState& gpu) {
  emitPoolCommand(gpu, TemplateId::BindingTablePoolAllocCommand, gpu.indirectState.bindingTable, true);
}

void emitGatherPoolAlloc(GpuContextState& gpu) {
  // The command is sent in either case; without gather delivery its enable bit is clear.
  const bool gather = gpu.indirectState.constantDelivery[kCb2crGather] != 0;
  emitPoolCommand(gpu, TemplateId::GatherPoolAllocCommand, gpu.indirectState.gatherTable, gather);
}

void writeNullSurfaceState(GpuContextState& gpu) {
  constexpr uint32_t kTileBits = 3u << 12;
  IndirectStateBuffer& heap = gpu.indirectState.surfaceState;
  // Rounds up to the next multiple of 64: a used count of 100 gives 128, and 192 once the surface
  // is written.
  const uint32_t at = (heap.used + kSurfaceStateAlign - 1) & ~(kSurfaceStateAlign - 1);
  // Without a mapping or enough room nothing is written and used stays put; nearlyFull is the only
  // sign of it, as the function returns nothing.
  if (!heap.mapping || at + kSurfaceStateBytes > heap.capacity) {
    heap.nearlyFull = true;
    return;
  }
  // The tile bits are added to a local copy, so the manager's null surface keeps its own value.
  uint32_t surface[16];
  std::memcpy(surface, gpu.indirectState.nullSurfaceState, sizeof(surface));
  surface[0] |= kTileBits;
  std::memcpy(heap.mapping + at, surface, sizeof(surface));
  heap.used = at + kSurfaceStateBytes;
}

} // namespace qa
