//===- hw/PipeControl.cpp - Pipe controls, serials and barriers -----------===//
#include "hw/PipeControl.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/Workarounds.h"
#include "memory/GlobalContext.h"

#include <cstring>

namespace qa {
namespace {

/// Usage kinds whose address-space bit the commands carry.
constexpr uint32_t kUsageSerialReadBack = 7;
constexpr uint32_t kUsageStatusStore = 12;
constexpr uint32_t kUsagePipeControlWrite = 16;

constexpr uint32_t kStoreDataHeader = 0x10200003;
constexpr uint32_t kStoreDataAddressSpaceShift = 22;
constexpr uint32_t kStreamerStoreHeader = 0x15A00002;
constexpr uint32_t kLoadRegisterFromMemHeader = 0x14800002;
constexpr uint32_t kLoadRegisterImmHeader = 0x11000001;

const WaTable* workarounds(const GpuContextState& gpu) { return gpu.indirectState.waTable; }

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(workarounds(gpu), w); }

// Hands out the current serial and steps the counter. The serial is spent even when the command
// meant to carry it finds no room, so the serials written to memory can have gaps.
uint64_t takeSerial(GpuContextState& gpu) { return gpu.commandBuffer->commandBuffer().BatchSerial++; }

/// Appends \p image to the context's batch; the command as written there,
/// or null when the batch has no room.
uint32_t* appendToBatch(GpuContextState& gpu, const PipeControlImage& image) {
  IndirectStateManager& ism = gpu.indirectState;
  // Only the room test is used here, because appendPipeControl advances the length itself;
  // reserveDwords would count the command twice.
  if (!ism.hasRoomForDwords(kPipeControlDwords))
    return nullptr;
  const uint32_t at = appendPipeControl(ism.segment.buf, ism.segment.len, image);
  return reinterpret_cast<uint32_t*>(ism.segment.buf + at);
}

} // namespace

namespace {

// Reduces the cache-policy answer to 0 or 1, so that callers can shift it straight into a command
// dword.
uint32_t computedAddressSpaceBit(uint32_t usageKind) {
  constexpr int32_t kAccess = 1;
  return computeUsageCacheBit(kAccess, int32_t(usageKind), nullptr) ? 1 : 0;
}

/// The bits of the kinds every serial and post-sync write carries, computed
/// at first use: nothing they depend on changes in a process.
struct CommonAddressSpaceBits {
  uint32_t serialReadBack = computedAddressSpaceBit(kUsageSerialReadBack);
  uint32_t statusStore = computedAddressSpaceBit(kUsageStatusStore);
  uint32_t pipeControlWrite = computedAddressSpaceBit(kUsagePipeControlWrite);
};

} // namespace

uint32_t addressSpaceBit(uint32_t usageKind) {
  // A function-local static is initialised once, even when several threads arrive together; later
  // calls only read it.
  static const CommonAddressSpaceBits bits;
  switch (usageKind) {
  case kUsageSerialReadBack: return bits.serialReadBack;
  case kUsageStatusStore: return bits.statusStore;
  case kUsagePipeControlWrite: return bits.pipeControlWrite;
  default: return computedAddressSpaceBit(usageKind);
  }
}

// Writes all of the dwords or none, so a command is never cut short at the end of the segment.
bool emitDwords(GpuContextState& gpu, const uint32_t* dwords, uint32_t count) {
  uint32_t* at = gpu.indirectState.reserveDwords(count);
  if (!at)
    return false;
  std::memcpy(at, dwords, size_t(count) * 4);
  return true;
}

void initPipeControlImage(PipeControlImage& image) {
  std::memcpy(image.dwords, commandTemplate(TemplateId::PipeControlImage), sizeof image.dwords);
}

// Makes no room check: the caller must have tested the segment first. The offset returned is the
// length before the append, which is where the command starts.
uint32_t appendPipeControl(uint8_t* batch, uint32_t& batchLength, const PipeControlImage& image) {
  const uint32_t at = batchLength;
  std::memcpy(batch + at, image.dwords, sizeof image.dwords);
  batchLength = at + uint32_t(sizeof image.dwords);
  return at;
}

// A command that does not fit is dropped without telling the caller.
void emitPipeControl(GpuContextState& gpu, uint32_t dword1) {
  PipeControlImage image;
  initPipeControlImage(image);
  image.dwords[1] = dword1;
  appendToBatch(gpu, image);
}

// The returned serial is taken up front and comes back on every path, including those where no
// command writes it. A caller cannot conclude from it that the write is in the batch.
uint64_t emitSerialPipeControl(GpuContextState& gpu, uint32_t dword1) {
  const uint64_t serial = takeSerial(gpu);
  // The stall must come before the post-sync write it protects. It goes through emitPipeControl,
  // so it takes no serial of its own.
  if (has(gpu, Workaround::ComputePostSyncStall) && gpu.hardware.pipelineKind == kPipelineCompute)
    emitPipeControl(gpu, kPipeControlComputeStall);
  PipeControlImage image;
  initPipeControlImage(image);
  // The caller's address-space setting is masked off, so the computed bit alone decides.
  image.dwords[1] = (dword1 & ~kPipeControlAddressSpace) | (addressSpaceBit(kUsagePipeControlWrite) << 24);
  // The 64-bit serial is split low half first: 0x100000005 gives 5 here and 1 in dword 5.
  image.dwords[4] = uint32_t(serial);
  image.dwords[5] = uint32_t(serial >> 32);
  uint32_t* command = appendToBatch(gpu, image);
  if (!command)
    return serial;
  // With no post-sync operation the command writes nothing to memory, so it needs no address.
  if (!(dword1 & kPipeControlPostSyncMask))
    return serial;
  if (!referenceBuffer(gpu, command + 2, gpu.indirectState.statusBuffer, kStatusSerialOffset, true)) {
    // The command is already in the batch. Removing its post-sync operation keeps the flush but
    // stops a write to an address that was never relocated.
    command[1] &= ~kPipeControlPostSyncMask;
    command[2] = command[3] = 0;
    return serial;
  }
  if (has(gpu, Workaround::SerialReadBack))
    emitSerialReadBack(gpu);
  return serial;
}

void emitSerialReadBack(GpuContextState& gpu) {
  constexpr uint32_t kDwords = 4;
  uint32_t* command = gpu.indirectState.reserveDwords(kDwords);
  if (!command)
    return;
  command[0] = kLoadRegisterFromMemHeader | (addressSpaceBit(kUsageSerialReadBack) << kStoreDataAddressSpaceShift);
  command[1] = kRegisterSerialReadBack;
  command[2] = command[3] = 0;
  // The four dwords are already counted in the batch length, so a refused address turns them into
  // zeros, which the command streamer skips as no-ops.
  if (!referenceBuffer(gpu, command + 2, gpu.indirectState.statusBuffer, kStatusSerialOffset, false))
    std::memset(command, 0, kDwords * 4);
}

void emitCacheFlushWithSerial(GpuContextState& gpu) { emitSerialPipeControl(gpu, 0x00105021); }

void emitRenderTargetFlushWithSerial(GpuContextState& gpu) { emitSerialPipeControl(gpu, 0x00101000); }

// The flush goes first, so that vertex fetch, once invalidated, reads what the GPU has written.
void emitVertexBufferFlush(GpuContextState& gpu) {
  emitSerialPipeControl(gpu, 0x00104002);
  emitPipeControl(gpu, kPipeControlEmpty | kPipeControlVertexFetchInvalidate);
}

void emitBarrierFlush(GpuContextState& gpu) { emitSerialPipeControl(gpu, 0x00105020); }

void emitBarrierInvalidate(GpuContextState& gpu, bool vertex, bool constant, bool texture) {
  if (has(gpu, Workaround::B))
    emitSerialPipeControl(gpu, 0x00104020);
  if (has(gpu, Workaround::D) && vertex)
    emitPipeControl(gpu, kPipeControlEmpty);
  // With all three arguments false this still emits one empty pipe control.
  uint32_t dword1 = kPipeControlEmpty;
  if (vertex)
    dword1 |= kPipeControlVertexFetchInvalidate;
  if (constant)
    dword1 |= kPipeControlConstantCacheInvalidate;
  if (texture)
    dword1 |= kPipeControlTextureCacheInvalidate;
  emitPipeControl(gpu, dword1);
}

void emitSerialWriteNoStall(GpuContextState& gpu) { emitSerialPipeControl(gpu, kPipeControlWriteImmediate); }

bool flushVertexBuffersWrittenByGpu(GpuContextState& gpu, KernelBuffer* const* buffers, uint32_t count) {
  // A stamp above the last submitted serial belongs to the batch still open. With 40 submitted, a
  // buffer stamped 41 needs the flush and one stamped 40 does not.
  const uint64_t batchStart = gpu.commandBuffer->commandBuffer().lastSubmittedSerial.load();
  const uint32_t slotIndex = gpu.indirectState.hardwareContextIndex;
  for (uint32_t i = 0; i < count; ++i) {
    if (!buffers[i])
      continue;
    const ContextSlot& use = getContextSlot(buffers[i]->contextSlots, slotIndex);
    if (use.firstMark > batchStart || use.lastBatchSerial > batchStart) {
      emitVertexBufferFlush(gpu);
      // One flush covers the whole set, so the remaining buffers need no look.
      return true;
    }
  }
  return false;
}

// Workaround A runs its own B and D steps before its pipe control, and the common steps then
// follow regardless. With A and B both set, the data-cache flush is emitted twice and takes two
// serials.
void emitFlushInvalidateWorkarounds(GpuContextState& gpu, bool withInvalidate) {
  constexpr uint32_t kDataCacheFlushWithSerial = 0x00104020;
  if (has(gpu, Workaround::A)) {
    if (has(gpu, Workaround::B))
      emitSerialPipeControl(gpu, kDataCacheFlushWithSerial);
    if (has(gpu, Workaround::D))
      emitPipeControl(gpu, kPipeControlEmpty);
    emitPipeControl(gpu, 0x01100012);
  }
  if (has(gpu, Workaround::B))
    emitSerialPipeControl(gpu, kDataCacheFlushWithSerial);
  if (has(gpu, Workaround::C))
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall);
  // Leaving here skips just the read-cache invalidation; the flushes and stalls above are already
  // emitted.
  if (!withInvalidate)
    return;
  if (has(gpu, Workaround::D))
    emitPipeControl(gpu, kPipeControlEmpty);
  emitPipeControl(gpu, kPipeControlReadCachesInvalidate);
}

void emitFlushInvalidateSequence(GpuContextState& gpu) {
  emitCacheFlushWithSerial(gpu);
  emitFlushInvalidateWorkarounds(gpu, true);
}

void emitBatchCountStore(GpuContextState& gpu) {
  constexpr uint32_t kDwords = 5;
  uint32_t* command = gpu.indirectState.reserveDwords(kDwords);
  if (!command)
    return;
  const uint64_t count = uint64_t(gpu.hardware.batchCount);
  command[0] = kStoreDataHeader | (addressSpaceBit(kUsageStatusStore) << kStoreDataAddressSpaceShift);
  // This store has its address in dwords 1 and 2, hence command + 1 in the reference below, and
  // its data in dwords 3 and 4.
  command[1] = command[2] = 0;
  command[3] = uint32_t(count) & 0x7FFFFFFF;
  command[4] = uint32_t(count >> 32);
  if (!referenceBuffer(gpu, command + 1, gpu.indirectState.statusBuffer, kStatusBatchCountOffset, true))
    std::memset(command, 0, kDwords * 4);
}

// Unlike emitSerialPipeControl, this does not return the plain serial: its low 32 bits sit in the
// upper half, above the template's address dword. Serial 5 over a zero dword would give
// 0x500000000.
uint64_t emitSerialStore(GpuContextState& gpu) {
  constexpr uint32_t kDwords = 4;
  const uint64_t serial = takeSerial(gpu);
  const uint32_t templateAddress = commandTemplate(TemplateId::StreamerStoreDataCommand)[2];
  uint32_t* command = gpu.indirectState.reserveDwords(kDwords);
  if (command) {
    command[0] = kStreamerStoreHeader | (addressSpaceBit(kUsageStatusStore) << kStoreDataAddressSpaceShift);
    command[1] = 0;
    command[2] = templateAddress;
    // The relocation writes a 64-bit presumed address over dwords 2 and 3;
    // the serial goes in afterwards.
    if (referenceBuffer(gpu, command + 2, gpu.indirectState.statusBuffer, kStatusSerialOffset, true))
      command[3] = uint32_t(serial);
    else
      std::memset(command, 0, kDwords * 4);
  }
  return serial << 32 | templateAddress;
}

// Workaround F matters only together with E. Its primitive is copied from the shadow state, when
// there is one, and goes ahead of the store.
void emitResourceStreamerSerialStore(GpuContextState& gpu) {
  if (!has(gpu, Workaround::E))
    return;
  if (has(gpu, Workaround::F) && gpu.hardware.shadow)
    emitDwords(gpu, gpu.hardware.shadow->primitive, 7);
  emitSerialStore(gpu);
}

// The three dwords go in together or not at all, and the caller does not learn which.
void emitRegisterWrite(GpuContextState& gpu, uint32_t reg, uint32_t value) {
  const uint32_t command[3] = {kLoadRegisterImmHeader, reg, value};
  emitDwords(gpu, command, 3);
}

} // namespace qa
