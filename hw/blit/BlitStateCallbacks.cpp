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
constexpr uint32_t kConstantBlockAlignment = 32;
constexpr uint32_t kConstantUnitBytes = 32;
// The constant command: buffer 0's read length (dword 1 bits 15:0) and
// address (dwords 3 and 4, the low five bits of dword 3 the template's),
// buffer 2's and buffer 3's read lengths (dword 2 bits 15:0 and 31:16) and
// buffer 3's address (dword 9).
constexpr uint32_t kBuffer0AddressKeptBits = 0x1F;
constexpr uint32_t kBuffer3AddressDword = 9;

bool constantsThroughBuffer3(const GpuContextState& gpu) {
  return hasBlitWorkaround(gpu.indirectState.waTable, BlitWorkaround::ConstantsThroughBuffer3);
}

/// Copies \p bytes of \p data to the next 32-byte boundary of the
/// dynamic-state heap; its offset, or UINT32_MAX when the heap cannot take
/// it (the engine made room, so only a heap without a mapping refuses).
uint32_t placeConstantBlock(GpuContextState& gpu, const void* data, uint32_t bytes) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  if (!heap.mapping)
    return UINT32_MAX;
  const uint32_t at = heap::alignedOffset(heap, heap.used, kConstantBlockAlignment);
  if (!heap::fits(heap, at, bytes))
    return UINT32_MAX;
  std::memcpy(heap.mapping + at, data, bytes);
  heap.used = at + bytes;
  return at;
}

/// Points buffer 0 of \p command at heap offset \p at with \p units of
/// read length.
void pointBuffer0At(uint32_t* command, uint32_t at, uint32_t units) {
  command[1] = (command[1] & ~0xFFFFu) | units;
  command[3] = at | (command[3] & kBuffer0AddressKeptBits);
  command[4] = 0;
}

/// Writes \p command into the batch and, when it reads through buffer 3,
/// relocates that buffer's address at the block \p at of the dynamic-state
/// buffer (a written use).
void writeConstantCommand(GpuContextState& gpu, const uint32_t* command, bool throughBuffer3, uint32_t at) {
  uint32_t* written = gpu.indirectState.reserveDwords(kBlitConstantCommandDwords);
  if (!written)
    return;
  std::memcpy(written, command, kBlitConstantCommandDwords * sizeof(uint32_t));
  if (throughBuffer3)
    referenceBuffer(gpu, written + kBuffer3AddressDword, gpu.indirectState.dynamicState.buffer, at, true);
}

} // namespace

PayloadBlitStateCallback::PayloadBlitStateCallback(GpuContextState& gpu, const uint32_t (&payload)[4]) : gpu(gpu) {
  std::memcpy(this->payload, payload, sizeof payload);
}

void PayloadBlitStateCallback::emit(GlContext*, uint32_t* constantCommand) {
  if (!constantCommand)
    return;
  uint8_t block[kPayloadBlockBytes] = {};
  std::memcpy(block, payload, sizeof payload);
  const uint32_t at = placeConstantBlock(gpu, block, sizeof block);
  if (at == UINT32_MAX)
    return;
  const bool throughBuffer3 = constantsThroughBuffer3(gpu);
  if (throughBuffer3)
    constantCommand[2] = (constantCommand[2] & 0xFFFFu) | 1u << 16;
  else
    pointBuffer0At(constantCommand, at, 1);
  writeConstantCommand(gpu, constantCommand, throughBuffer3, at);
}

PixelTransferBlitStateCallback::PixelTransferBlitStateCallback(GpuContextState& gpu, const PixelTransferParams& params,
                                                               const PixelTransferProgramFigures& figures)
    : gpu(gpu), params(params), figures(figures) {
  fillPixelTransferVariantTable(params, variantTable);
}

const void* PixelTransferBlitStateCallback::constantTable(uint32_t& bytes) const {
  bytes = sizeof variantTable;
  return variantTable;
}

void PixelTransferBlitStateCallback::emit(GlContext*, uint32_t* constantCommand) {
  if (!constantCommand)
    return;
  uint8_t block[kPixelTransferBlockBytes] = {};
  uint32_t promotedOffset = 0;
  uint32_t readLength = 0;
  fillPixelTransferConstants(params, figures, block, promotedOffset, readLength);
  const uint32_t at = placeConstantBlock(gpu, block, kPixelTransferUploadBytes);
  if (at == UINT32_MAX)
    return;
  constexpr uint32_t units = kPixelTransferUploadBytes / kConstantUnitBytes;
  const bool throughBuffer3 = constantsThroughBuffer3(gpu);
  // Buffer 3 carries the whole block: buffer 2's address is never
  // written, so a read length there would read from the template's.
  if (throughBuffer3)
    constantCommand[2] = units << 16;
  else
    pointBuffer0At(constantCommand, at, units);
  writeConstantCommand(gpu, constantCommand, throughBuffer3, at);
}

} // namespace qa
