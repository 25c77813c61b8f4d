//===- hw/blit/BlitStateCallbacks.cpp - Constants of the blit shaders -----===//
#include "hw/blit/BlitStateCallbacks.h"

#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/blit/BlitHazards.h"
#include "hw/detail/HeapPlacement.h"

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kPayloadBlockBytes = 32;
constexpr uint32_t kPayloadAlignment = 32;
// The constant command: buffer 0's read length (dword 1 bits 15:0) and
// address (dwords 3 and 4, the low five bits of dword 3 the template's),
// buffer 3's read length (dword 2 bits 31:16) and address (dword 9).
constexpr uint32_t kBuffer0AddressKeptBits = 0x1F;
constexpr uint32_t kBuffer3AddressDword = 9;

} // namespace

PayloadBlitStateCallback::PayloadBlitStateCallback(GpuContextState& gpu, const uint32_t (&payload)[4]) : gpu(gpu) {
  std::memcpy(this->payload, payload, sizeof payload);
}

void PayloadBlitStateCallback::emit(GlContext*, uint32_t* constantCommand) {
  if (!constantCommand)
    return;
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  if (!heap.mapping)
    return;
  const uint32_t at = heap::alignedOffset(heap, heap.used, kPayloadAlignment);
  if (!heap::fits(heap, at, kPayloadBlockBytes))
    return;
  std::memcpy(heap.mapping + at, payload, sizeof payload);
  std::memset(heap.mapping + at + sizeof payload, 0, kPayloadBlockBytes - sizeof payload);
  heap.used = at + kPayloadBlockBytes;
  const bool throughBuffer3 = hasBlitWorkaround(gpu.indirectState.waTable, BlitWorkaround::ConstantsThroughBuffer3);
  if (throughBuffer3) {
    constantCommand[2] = (constantCommand[2] & 0xFFFFu) | 1u << 16;
  } else {
    constantCommand[1] = (constantCommand[1] & ~0xFFFFu) | 1u;
    constantCommand[3] = at | (constantCommand[3] & kBuffer0AddressKeptBits);
    constantCommand[4] = 0;
  }
  uint32_t* written = gpu.indirectState.reserveDwords(kBlitConstantCommandDwords);
  if (!written)
    return;
  std::memcpy(written, constantCommand, kBlitConstantCommandDwords * sizeof(uint32_t));
  if (throughBuffer3)
    referenceBuffer(gpu, written + kBuffer3AddressDword, heap.buffer, at, true);
}

} // namespace qa
