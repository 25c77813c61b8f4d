//===- hw/StagePushConstants.cpp - The push-constant phase of the validators ===//
#include "hw/StagePushConstants.h"

#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

/// One push-constant entry.
constexpr uint32_t kEntryBytes = 32;
constexpr uint32_t kCommandDwords = 11;
/// Dword 3 keeps its five low bits from the image; the pointer above them.
constexpr uint32_t kPointerLowBits = 0x1Fu;
/// A stage's constants bit, and its constant-command bit of a new batch.
constexpr uint64_t kVertexConstantsDirty = kPipelineDirtyVertexConstants | kPipelineDirtyBatchStartA;
constexpr uint64_t kFragmentConstantsDirty = kPipelineDirtyFragmentConstants | kPipelineDirtyBatchStart2;
/// The stages' command images (vertex, hull, domain, geometry, fragment);
/// their staging areas go by front-end stage.
constexpr uint32_t kShadowVertex = 0;
constexpr uint32_t kShadowFragment = 4;

/// Reserves \p bytes of the dynamic-state heap at the next offset whose CPU
/// address is 32-byte aligned; its offset.
uint32_t reserveEntries(IndirectStateBuffer& heap, uint32_t bytes) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(heap.mapping) + heap.used;
  const uint32_t pad = uint32_t((kEntryBytes - at % kEntryBytes) % kEntryBytes);
  const uint32_t offset = heap.used + pad;
  heap.used = offset + bytes;
  return offset;
}

/// What one stage sends: its command image, its staging area and figures,
/// and the zero entries that go before the staging entries.
struct StageConstantBlock {
  const uint32_t* image;
  const uint8_t* staging;
  uint32_t stagingCount;
  uint32_t gatheredCount;
  uint32_t gatheredOffset;
  uint32_t zeroEntries;
};

/// Places the stage's entries and sends its command: buffer 0 by heap
/// offset, or by address when the platform wants addresses, buffer 3 then
/// covering the zero and own entries and buffer 2 the gathered ones that
/// the CPU gathered after them.
void emitStageConstants(GpuContextState& gpu, const StageConstantBlock& block) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  const uint32_t count = block.zeroEntries + block.stagingCount;
  const uint32_t gathered = block.gatheredCount <= block.stagingCount ? block.gatheredCount : 0;
  uint32_t first = 0;
  if (count != 0) {
    first = reserveEntries(heap, count * kEntryBytes);
    // A heap without a mapping still counts the entries, and a count past
    // the staging area copies only the area; the hardware reads whatever
    // the rest of the block holds.
    if (heap.mapping) {
      std::memset(heap.mapping + first, 0, size_t(block.zeroEntries) * kEntryBytes);
      if (block.staging)
        std::memcpy(heap.mapping + first + block.zeroEntries * kEntryBytes, block.staging,
                    std::min<size_t>(size_t(block.stagingCount) * kEntryBytes, kConstantStagingBytes));
    }
  }
  uint32_t command[kCommandDwords];
  std::memcpy(command, block.image, sizeof command);
  const bool byAddress = hasWorkaround(gpu.indirectState.waTable, Workaround::PushConstantAddressForm);
  if (!byAddress) {
    command[1] = (command[1] & 0xFFFF0000u) | (count & 0xFFFFu);
    command[3] = (count != 0 ? first & ~kPointerLowBits : 0) | (command[3] & kPointerLowBits);
    command[4] = 0;
    emitDwords(gpu, command, kCommandDwords);
    return;
  }
  const uint32_t own = count - gathered;
  command[2] = (gathered & 0xFFFFu) | (own & 0xFFFFu) << 16;
  uint32_t* sent = gpu.indirectState.reserveDwords(kCommandDwords);
  if (!sent)
    return;
  std::memcpy(sent, command, sizeof command);
  if (!heap.buffer)
    return;
  const uint32_t staged = first + block.zeroEntries * kEntryBytes;
  if (own != 0)
    referenceBuffer(gpu, sent + 9, heap.buffer, first, true);
  if (gathered != 0)
    referenceBuffer(gpu, sent + 7, heap.buffer, staged + block.gatheredOffset, true);
}

} // namespace

void emitVertexPushConstants(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  if (!(hw.dirty.pipelineDirty & kVertexConstantsDirty) || !hw.shadow)
    return;
  const VertexStageState& vs = hw.vertexStage;
  emitStageConstants(gpu, StageConstantBlock{hw.shadow->constantBuffer[kShadowVertex], hw.constantStaging[0],
                                             vs.stagingCount, vs.gatheredCount, vs.gatheredOffset, 0});
}

void emitFragmentPushConstants(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  if (!(hw.dirty.pipelineDirty & kFragmentConstantsDirty) || !hw.shadow)
    return;
  const FragmentStageState& fs = hw.fragmentStage;
  emitStageConstants(gpu, StageConstantBlock{hw.shadow->constantBuffer[kShadowFragment], hw.constantStaging[4],
                                             fs.stagingCount, fs.gatheredCount, fs.gatheredOffset, fs.zeroEntry});
}

} // namespace qa
