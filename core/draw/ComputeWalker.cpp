// The compute walker and the return to the 3D pipeline.
#include "core/draw/ComputeWalker.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/draw/ComputeDispatch.h"
#include "core/draw/ComputeKernelInfo.h"
#include "core/draw/ComputeStateEmission.h"
#include "core/draw/DrawWorkarounds.h"
#include "core/draw/DrawEmission.h"
#include "core/draw/DrawState.h"
#include "core/draw/RegisterCommands.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/BufferObject.h"
#include "device/CommandBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "hw/L3Configuration.h"
#include "hw/PipeControl.h"
#include "memory/GlobalContext.h"

#include <algorithm>
#include <cstring>

namespace qa::draw {
namespace {

// The walker takes its group counts from these three registers when kWalkerIndirectParameters is
// set; loadIndirectCounts fills them. A direct dispatch carries its counts in walker dwords 7, 10
// and 12 and leaves the registers alone.
constexpr uint32_t kRegisterDispatchX = 0x2500;
constexpr uint32_t kRegisterDispatchY = 0x2504;
constexpr uint32_t kRegisterDispatchZ = 0x2508;
constexpr uint32_t kRegisterPredicateSource0 = 0x2400;
constexpr uint32_t kRegisterPredicateSource1 = 0x2408;
constexpr uint32_t kRegisterPredicateResult = 0x2418;
constexpr uint32_t kRegisterWalkerControl = 0x2600;
constexpr uint32_t kPredicateLoadInverted = 0x06000098;
constexpr uint32_t kPredicateOr = 0x06000092;
constexpr uint32_t kPredicateOrLast = 0x060000D2;
constexpr uint32_t kMediaStateFlushHeader = 0x70040000;
constexpr uint32_t kMediaFlushWaitBit = 1u << 7;
constexpr uint32_t kMediaFlushBit8 = 1u << 8;
constexpr uint32_t kPreemptionPoint = 0x02800000;
constexpr uint32_t kRendezvousResetDword1 = 0x00104000;
constexpr uint32_t kSurfaceKindPipeControlWrite = 16;
constexpr uint32_t kPipelineSelect3D = 0x69041310;
constexpr uint32_t kResourceStreamerStart = 0x03000001;
constexpr uint32_t kMediaFrontEndReset[9] = {0x70000007, 0, 0, 0x00000140, 0, 0x000001DF, 0, 0, 0};

bool has(const GpuContextState& gpu, DrawWorkaround w) { return hasDrawWorkaround(gpu, w); }

uint32_t rendezvousResetBit() {
  // Evaluated on the first call and kept for the life of the process, so every later context gets
  // the same bit. The null argument keeps the result independent of whichever context happens to
  // come first.
  static const uint32_t bit = computeUsageCacheBit(1, kSurfaceKindPipeControlWrite, nullptr) ? 1 : 0;
  return bit;
}

void emitDword(GpuContextState& gpu, uint32_t dword) { emitDwords(gpu, &dword, 1); }

/// Register 0x2600 around the walker, once or twice by platform.
void emitWalkerControl(GpuContextState& gpu, uint32_t value) {
  // DoubleWalkerRegister is looked at only when WalkerRegister is set too; on its own it writes
  // nothing.
  if (!has(gpu, DrawWorkaround::WalkerRegister))
    return;
  emitLoadRegisterImm(gpu, kRegisterWalkerControl, value);
  if (has(gpu, DrawWorkaround::DoubleWalkerRegister))
    emitLoadRegisterImm(gpu, kRegisterWalkerControl, value);
}

// Where the three counts lie: three consecutive 32-bit words X, Y, Z starting at offset within the
// kernel buffer, not within the GL buffer object.
struct IndirectSource {
  KernelBuffer* buffer;
  uint32_t offset;
};

IndirectSource indirectSource(const ComputeDispatchState& state) {
  const BufferObject* buffer = state.indirectBuffer;
  if (!buffer)
    return IndirectSource{nullptr, uint32_t(state.indirectOffset)};
  const BufferUploader* up = buffer->store.uploader;
  // A store that lives in an uploader starts at the uploader's offset, which must be added to the
  // application's. With an uploader offset of 4096 and an indirect offset of 16 the counts are
  // read at byte 4112. A store that is not GPU backed adds nothing.
  const uint64_t base = buffer->store.gpuBacked && up ? up->offset : 0;
  return IndirectSource{buffer->store.resource(), uint32_t(base + uint64_t(state.indirectOffset))};
}

/// An indirect dispatch with a zero count in the buffer runs no groups:
/// the predicate is the OR of the three counts' zero tests (and the
/// conditional render's result).
void predicateZeroCounts(GpuContextState& gpu, const IndirectSource& source, bool conditionalRender) {
  // The ORs below accumulate onto an earlier result, so that result needs a defined start: the
  // conditional render's outcome when one is active, otherwise 0. Without this a result left by
  // earlier commands would leak into the dispatch.
  if (conditionalRender)
    emitDword(gpu, kPredicateLoadInverted);
  else
    emitLoadRegisterImm(gpu, kRegisterPredicateResult, 0);
  // The comparison value 0 is loaded once and serves all three tests; only source 0 is reloaded
  // with the next count between them.
  emitLoadRegisterImm(gpu, kRegisterPredicateSource1, 0);
  emitLoadRegisterFromKernelBuffer(gpu, source.buffer, kRegisterPredicateSource0, source.offset, false);
  emitDword(gpu, kPredicateOr);
  emitLoadRegisterFromKernelBuffer(gpu, source.buffer, kRegisterPredicateSource0, source.offset + 4, false);
  emitDword(gpu, kPredicateOr);
  emitLoadRegisterFromKernelBuffer(gpu, source.buffer, kRegisterPredicateSource0, source.offset + 8, false);
  // The final test uses its own command word, so it has to stay last; a further test must go
  // before it, using kPredicateOr.
  emitDword(gpu, kPredicateOrLast);
}

void loadIndirectCounts(GpuContextState& gpu, const IndirectSource& source, bool swap) {
  // With swap, the first two words trade registers, as the direct path does in dwords 7 and 10.
  // Counts of 4, 2, 1 in the buffer then load X = 2, Y = 4, Z = 1.
  emitLoadRegisterFromKernelBuffer(gpu, source.buffer, kRegisterDispatchX, source.offset + (swap ? 4 : 0), false);
  emitLoadRegisterFromKernelBuffer(gpu, source.buffer, kRegisterDispatchY, source.offset + (swap ? 0 : 4), false);
  emitLoadRegisterFromKernelBuffer(gpu, source.buffer, kRegisterDispatchZ, source.offset + 8, false);
}

/// The walker's indirect data: a heap copy of the constant block with
/// gl_NumWorkGroups patched in (the variant's own block stays as it is).
void placeWalkerData(GpuContextState& gpu, const ComputeKernelInfo& info, const ComputeDispatchState& state,
                     uint32_t (&walker)[kWalkerDwords]) {
  if (!info.walkerIndirectData || info.constantSize == 0)
    return;
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  // The copy starts on a 64-byte boundary: with 100 bytes used, (100 + 63) & ~63 gives 128.
  const uint32_t at = (heap.used + 63) & ~63u;
  // The sum is formed in 64 bits so that it cannot wrap and pass the capacity test. On failure
  // heap.used stays as it was and only nearlyFull is raised.
  if (!heap.mapping || uint64_t(at) + info.constantSize > heap.capacity) {
    heap.nearlyFull = true;
    return;
  }
  std::memcpy(heap.mapping + at, info.constants, info.constantSize);
  heap.used = at + info.constantSize;
  if (state.readsNumWorkGroups) {
    uint32_t words[3] = {state.groupCountX, state.groupCountY, state.groupCountZ};
    uint32_t count = 3;
    // The CPU does not know the counts of an indirect dispatch, so a single word, the binding
    // index of the indirect buffer, takes the place of the first count.
    if (state.indirect) {
      words[0] = gpu.hardware.compute.binding.indirectBindingIndex;
      count = 1;
    }
    // The patch is clipped to whole words inside the copied block: a block of 8 bytes receives two
    // of the three counts, and nothing past heap.used is touched.
    std::memcpy(heap.mapping + at, words, std::min<uint32_t>(count * 4, info.constantSize & ~3u));
  }
  // Dword 2 is the length of the data in bytes, dword 3 its offset in the dynamic state heap.
  walker[2] = info.constantSize & 0x1FFFF;
  walker[3] = at & 0x1FFFFFFF;
}

/// The media state flush; true when it counts as a flushed dispatch.
bool emitMediaStateFlush(GpuContextState& gpu) {
  // The wait bit alone does not count as flushed. Only the branches that set bit 8 return true,
  // and the caller then leaves out the preemption point.
  const bool wait = has(gpu, DrawWorkaround::MediaFlushWait);
  uint32_t dword1 = 0;
  bool flushed = false;
  if (has(gpu, DrawWorkaround::MediaFlushBoth)) {
    dword1 = kMediaFlushWaitBit | kMediaFlushBit8;
    flushed = true;
  } else if (settings().OGL_enableMidBatchGpGpuPreemption == 0) {
    dword1 = kMediaFlushBit8 | (wait ? kMediaFlushWaitBit : 0);
    flushed = true;
  } else if (wait) {
    dword1 = kMediaFlushWaitBit;
  }
  const uint32_t command[2] = {kMediaStateFlushHeader, dword1};
  emitDwords(gpu, command, 2);
  return flushed;
}

/// The rendezvous counter in the null surface's buffer goes back to 0.
void resetRendezvousCounter(GpuContextState& gpu) {
  // The flush, and the stall where needed, come before the write that resets the counter, so the
  // order here matters.
  emitCacheFlushWithSerial(gpu);
  if (has(gpu, DrawWorkaround::ComputePostSyncStall) && gpu.hardware.pipelineKind == kPipelineCompute)
    emitPipeControl(gpu, kPipeControlComputeStall);
  uint32_t* command = gpu.indirectState.reserveDwords(kPipeControlDwords);
  if (!command)
    return;
  command[0] = kPipeControlHeader;
  command[1] = kRendezvousResetDword1 | rendezvousResetBit() << 24;
  // The dwords are cleared before referenceBuffer is handed the address position at dword 2;
  // clearing them afterwards would erase what it stored. Dwords 4 and 5 stay 0, the value written
  // to the counter.
  command[2] = command[3] = command[4] = command[5] = 0;
  referenceBuffer(gpu, command + 2, gpu.indirectState.nullSurfaceBuffer, 0, true);
}

} // namespace

bool walkerThreads(uint32_t simdMode, uint32_t threadGroupSize, WalkerThreads& out) {
  if (simdMode > 2)
    return false;
  const uint32_t width = 8u << simdMode;
  // Rounded up, so a partly filled thread counts. SIMD mode 1 is 16 wide: a group of 40 takes (40
  // + 15) / 16 = 3 threads, and dword 4 becomes 2 << 8 | 1 << 30 = 0x40000200.
  const uint32_t threads = (threadGroupSize + width - 1) / width;
  out.dword4 = ((threads - 1) & 63) << 8 | simdMode << 30;
  const uint32_t rest = threadGroupSize % width;
  // The group of 40 leaves 40 % 16 = 8 invocations and the mask 0xFF. With no remainder the last
  // thread is full; the shift is done in 64 bits because at width 32 a 32-bit shift would be
  // undefined.
  out.lastThreadMask = rest ? (1u << rest) - 1 : uint32_t((uint64_t(1) << width) - 1);
  return true;
}

void emitComputeWalker(GpuContextState& gpu, GlContext* ctx) {
  // Without a variant or its kernel record nothing is emitted, and neither the work note nor the
  // batch serial below is reached.
  const ComputeKernelState* variant = dispatchVariant(gpu, ctx);
  const uint8_t* record = variant ? ComputeVariantResult::kernelInfo(variant->executable) : nullptr;
  if (!record)
    return;
  const ComputeKernelInfo info = readComputeKernelInfo(record);
  const ComputeDispatchState& state = computeDispatchState(ctx);
  uint32_t walker[kWalkerDwords] = {kWalkerHeader};
  WalkerThreads threads{};
  if (walkerThreads(info.simdMode, info.threadGroupSize, threads)) {
    walker[4] = threads.dword4;
    walker[13] = 0xFFFFFFFFu;
    walker[14] = threads.lastThreadMask;
  }
  const bool conditionalRender = drawState(ctx).emit.conditionalRenderActive != 0;
  if (conditionalRender)
    walker[0] |= kWalkerPredicateEnable;
  if (!state.indirect) {
    walker[7] = info.swapXY ? state.groupCountY : state.groupCountX;
    walker[10] = info.swapXY ? state.groupCountX : state.groupCountY;
    walker[12] = state.groupCountZ;
  } else {
    const IndirectSource source = indirectSource(state);
    // The zero-count predicate already includes the conditional render's result, so one enable bit
    // covers both conditions. These commands, like the count loads below, must precede the walker
    // in the batch.
    if (has(gpu, DrawWorkaround::ZeroCountPredication)) {
      predicateZeroCounts(gpu, source, conditionalRender);
      walker[0] |= kWalkerPredicateEnable;
    }
    loadIndirectCounts(gpu, source, info.swapXY);
    walker[0] |= kWalkerIndirectParameters;
  }
  placeWalkerData(gpu, info, state, walker);
  // The register is raised just before the walker and cleared right after it; nothing else may be
  // emitted between the pair.
  emitWalkerControl(gpu, 0xFFFFFFFFu);
  emitDwords(gpu, walker, kWalkerDwords);
  emitWalkerControl(gpu, 0);
  const bool flushed = emitMediaStateFlush(gpu);
  if (has(gpu, DrawWorkaround::SerialFlushAfterWalker))
    emitCacheFlushWithSerial(gpu);
  // The counter reset and the preemption point exclude each other: a rendezvous dispatch never
  // emits the point, even when the media flush did not count as flushed.
  if (state.rendezvousDispatch)
    resetRendezvousCounter(gpu);
  else if (!flushed && gpu.hardware.gpgpuPreemptionLevel != 0)
    emitDword(gpu, kPreemptionPoint);
  noteGpuWork(gpu);
  if (gpu.commandBuffer)
    ++gpu.commandBuffer->commandBuffer().BatchSerial;
}

void leaveComputePipeline(GpuContextState& gpu, GlContext* ctx) {
  HardwareContext& hw = gpu.hardware;
  if (hw.pipelineKind != kPipelineCompute || !hw.shadow)
    return;
  // 3D is recorded first: the flushes below are those of the 3D pipeline.
  hw.pipelineKind = kPipeline3D;
  const bool rendezvous = computeDispatchState(ctx).rendezvousDispatch != 0;
  emitFlushSequenceAfterWork(gpu);
  // The register is on only around the front-end reset, and the same condition guards the write
  // that turns it off, so the two must change together. A rendezvous dispatch skips both.
  if (!rendezvous)
    emitLoadRegisterImm(gpu, kRendezvousRegister, kRendezvousRegisterOn);
  emitPipeControl(gpu, 0x01110000);
  emitDwords(gpu, kMediaFrontEndReset, 9);
  if (!rendezvous)
    emitLoadRegisterImm(gpu, kRendezvousRegister, 0);
  const uint32_t flush[2] = {kMediaStateFlushHeader, 0};
  emitDwords(gpu, flush, 2);
  emitDword(gpu, kPipelineSelect3D);
  emitPipeControl(gpu, kPipeControlStall);
  ShadowStateBlock& block = *hw.shadow;
  // registerWrite is the shadow's ready-made three-dword register load. Its second dword keeps its
  // low two bits and takes the L3 register's address, and its third takes the value for the
  // initial L3 configuration, so the shadow ends up matching what is sent.
  block.registerWrite[1] = (block.registerWrite[1] & 3u) | kRegisterL3Control;
  block.registerWrite[2] = l3ControlValue(block.initialL3ConfigIndex);
  emitDwords(gpu, block.registerWrite, 3);
  emitStateBaseAddress(gpu);
  // The 3D pipeline's draws read resident handles through the bindless
  // base, which the compute pipeline's state replaced.
  const BindlessHandleTable* bindless = bindlessTableOf(ctx);
  if (bindless && bindless->hasResidentHandles())
    emitBindlessBaseAddress(gpu);
  // The streamer is started before the binding table and gather pools are set up again; if either
  // workaround applies, one serial store goes ahead of the start.
  if (gpu.indirectState.resourceStreamer) {
    if (has(gpu, DrawWorkaround::ResourceStreamerSerial) || has(gpu, DrawWorkaround::ResourceStreamerSerialAlt))
      emitSerialStore(gpu);
    emitDword(gpu, kResourceStreamerStart);
    emitBindingTablePoolAlloc(gpu);
    emitGatherPoolAlloc(gpu);
  }
}

} // namespace qa::draw
