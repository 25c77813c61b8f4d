// Register and pipe-control command emitters.
#include "core/draw/RegisterCommands.h"

#include "core/draw/DrawWorkarounds.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/PipeControl.h"
#include "memory/GlobalContext.h"

#include <cstring>

namespace qa::draw {
namespace {

/// Usage kinds whose address-space bit the memory commands carry.
constexpr int32_t kUsageRegisterLoadSource = 7;
constexpr int32_t kUsageRegisterStoreDestination = 14;
constexpr int32_t kUsagePipeControlWrite = 16;
// Keeps bits 2 to 22 of a register offset, so the result is a multiple of 4: 0x2363 becomes
// 0x2360.
constexpr uint32_t kRegisterOffsetMask = 0x007FFFFC;

// Collapses the computed bit to 0 or 1, because callers shift it into a one-bit field, where a
// wider value would spill into its neighbours.
uint32_t usageBit(int32_t usage) { return computeUsageCacheBit(1, usage, nullptr) ? 1 : 0; }

// One process-wide bit per emitter, computed once.
uint32_t loadSourceBit() {
  // A function-local static is initialised by the first call, once even with several threads;
  // later calls, for whichever context, return the same value.
  static const uint32_t bit = usageBit(kUsageRegisterLoadSource);
  return bit;
}
uint32_t storeBit() {
  static const uint32_t bit = usageBit(kUsageRegisterStoreDestination);
  return bit;
}
uint32_t store64Bit() {
  static const uint32_t bit = usageBit(kUsageRegisterStoreDestination);
  return bit;
}
uint32_t pipeControlWriteBit() {
  static const uint32_t bit = usageBit(kUsagePipeControlWrite);
  return bit;
}

/// Writes the buffer's address into the command's dwords 2 and 3 and adds
/// the buffer to the batch; nothing for a null buffer.
void addressBuffer(GpuContextState& gpu, uint32_t* command, KernelBuffer* buffer, uint32_t delta) {
  // A null buffer leaves dwords 2 and 3 as they are, so callers must zero them before the call.
  if (buffer)
    referenceBuffer(gpu, command + 2, buffer, delta, true);
}

// Shared by the 32-bit and 64-bit stores, which pass in their own address-space bit. If no space
// can be reserved, nothing is written.
void emitStore(GpuContextState& gpu, KernelBuffer* buffer, uint32_t reg, uint32_t offset, uint32_t bit) {
  uint32_t* command = gpu.indirectState.reserveDwords(4);
  if (!command)
    return;
  // With the bit set, the header 0x12000002 becomes 0x12400002.
  command[0] = kStoreRegisterMemHeader | (bit << kAddressSpaceShift);
  command[1] = reg & kRegisterOffsetMask;
  command[2] = command[3] = 0;
  addressBuffer(gpu, command, buffer, offset);
}

} // namespace

void emitLoadRegisterImm(GpuContextState& gpu, uint32_t reg, uint32_t value) {
  const uint32_t command[3] = {kLoadRegisterImmHeader, reg & kRegisterOffsetMask, value};
  emitDwords(gpu, command, 3);
}

void emitLoadRegisterFromKernelBuffer(GpuContextState& gpu, KernelBuffer* buffer, uint32_t reg, uint32_t offset,
                                      bool async) {
  // Four dwords: header, register, then two for the address that addressBuffer fills in.
  uint32_t* command = gpu.indirectState.reserveDwords(4);
  if (!command)
    return;
  // Both options are single bits that the base header leaves clear, so OR is enough: with async
  // and the address-space bit set, 0x14800002 becomes 0x14E00002.
  command[0] = kLoadRegisterMemHeader | (async ? kLoadRegisterAsyncBit : 0) | (loadSourceBit() << kAddressSpaceShift);
  command[1] = reg & kRegisterOffsetMask;
  command[2] = command[3] = 0;
  addressBuffer(gpu, command, buffer, offset);
}

void emitLoadRegisterFromBuffer(GpuContextState& gpu, GpuResource* resource, uint32_t reg, uint32_t offset,
                                bool async) {
  // A null resource still emits the load, with address 0, rather than skipping it.
  emitLoadRegisterFromKernelBuffer(gpu, resource ? resource->kernelBuffer : nullptr, reg, offset, async);
}

void emitStoreRegisterToBuffer(GpuContextState& gpu, KernelBuffer* buffer, uint32_t reg, uint32_t offset) {
  emitStore(gpu, buffer, reg, offset, storeBit());
}

void emitStoreRegister64ToBuffer(GpuContextState& gpu, GpuResource* resource, uint32_t reg, uint32_t offset) {
  KernelBuffer* buffer = resource ? resource->kernelBuffer : nullptr;
  // The low half goes first, then the high half from the next register to the next dword. Each
  // store is a command of its own with its own relocation, so the two halves are not read in one
  // step.
  emitStore(gpu, buffer, reg, offset, store64Bit());
  emitStore(gpu, buffer, reg + 4, offset + 4, store64Bit());
}

void emitPipeControlStall(GpuContextState& gpu) {
  emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall | kPipeControlCommandStreamerStall);
}

namespace {

/// The write-immediate pipe control alone. It ends in the relocation's
/// call, so the usual path through it saves no registers.
void writeImmediatePipeControl(GpuContextState& gpu, GpuResource* resource, uint32_t offset, uint64_t value) {
  uint32_t* command = gpu.indirectState.reserveDwords(kPipeControlDwords);
  if (!command)
    return;
  command[0] = kPipeControlHeader;
  // The default flags lose their address-space bit first, because OR could only add to it; the bit
  // computed for this usage goes in at bit 24 instead.
  command[1] = (kPipeControlEmpty & ~kPipeControlAddressSpace) | kPipeControlWriteImmediate |
               kPipeControlCommandStreamerStall | (pipeControlWriteBit() << 24);
  command[2] = command[3] = 0;
  // The low dword comes first: 0x0000000100000002 is stored as 2, then 1.
  command[4] = uint32_t(value);
  command[5] = uint32_t(value >> 32);
  addressBuffer(gpu, command, resource ? resource->kernelBuffer : nullptr, offset);
}

[[gnu::noinline]] void writeImmediateAfterComputeStall(GpuContextState& gpu, GpuResource* resource, uint32_t offset,
                                                       uint64_t value) {
  // The stall must enter the batch ahead of the write, since the workaround depends on that order.
  emitPipeControl(gpu, kPipeControlComputeStall);
  writeImmediatePipeControl(gpu, resource, offset, value);
}

} // namespace

void emitPipeControlWriteImmediate(GpuContextState& gpu, GpuResource* resource, uint32_t offset, uint64_t value) {
  // Both conditions are needed: the extra stall is added only while the compute pipeline is
  // selected and the workaround applies.
  if (gpu.hardware.pipelineKind == kPipelineCompute && hasDrawWorkaround(gpu, DrawWorkaround::ComputePostSyncStall)) {
    writeImmediateAfterComputeStall(gpu, resource, offset, value);
    return;
  }
  writeImmediatePipeControl(gpu, resource, offset, value);
}

} // namespace qa::draw
