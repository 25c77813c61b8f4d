//===- hw/StreamOutputCommands.cpp - Index-buffer and stream-output commands ===//
#include "hw/StreamOutputCommands.h"

#include "device/KernelBuffer.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

constexpr uint32_t kIndexBufferDwords = 5;
constexpr uint32_t kIndexFormatShift = 8;
constexpr uint32_t kIndexFormatMask = 3u << kIndexFormatShift;

/// The stream-output images: the buffer command's index, enable and size
/// fields, the state command's enable and the declaration list's fields.
constexpr uint32_t kBufferDwords = 8;
constexpr uint32_t kBufferIndexShift = 29;
constexpr uint32_t kBufferIndexMask = 3u << kBufferIndexShift;
constexpr uint32_t kBufferEnableBit = 1u << 31;
constexpr uint32_t kBufferSizeMask = 0x3FFFFFFFu;
constexpr uint32_t kStateDwords = 5;
constexpr uint32_t kStateEnableBit = 1u << 31;
constexpr uint32_t kDeclCountDword = 2;
constexpr uint32_t kDeclFirstEntryDword = 3;
constexpr uint32_t kDeclLengthMask = 0x1FFu;
// Three leading dwords plus two for each of the 128 entries: 3 + 2 * 128 = 259.
constexpr uint32_t kDeclListMaxDwords = 259;
constexpr uint32_t kDeclCapacity = 128;

/// The register the capture path clears before the state command, and the
/// flush some platforms need before it (render-target flush and stall).
constexpr uint32_t kCaptureRegister = 0x5280;
constexpr uint32_t kStateFlush = 0x01101000;

bool indexFormat(uint32_t type, uint32_t& format) {
  switch (type) {
  case GL_UNSIGNED_BYTE: format = 0; return true;
  case GL_UNSIGNED_SHORT: format = 1; return true;
  case GL_UNSIGNED_INT: format = 2; return true;
  default: return false;
  }
}

// The counts share one dword, a byte per stream, so 0x00000302 gives stream 1 three entries. A
// byte can say 255 while the list ends after 128; the clamp keeps largestOutputSlot from reading
// past the image.
uint32_t streamDeclCount(const ShadowStateBlock& shadow, uint32_t stream) {
  return std::min<uint32_t>(shadow.streamOutDecl[kDeclCountDword] >> (8 * stream) & 0xFFu, kDeclCapacity);
}

/// The largest output slot (declaration bits 4-9) among the stream's
/// declarations; 0 without any.
uint32_t largestOutputSlot(const ShadowStateBlock& shadow, uint32_t stream) {
  uint32_t largest = 0;
  for (uint32_t i = 0, n = streamDeclCount(shadow, stream); i < n; ++i) {
    // An entry's first dword holds streams 0 and 1, its second streams 2 and 3, the odd stream in
    // the upper half. Entry 2 of stream 3 is the upper half of dword 3 + 4 + 1 = 8.
    const uint32_t dword = shadow.streamOutDecl[kDeclFirstEntryDword + 2 * i + stream / 2];
    const uint32_t entry = dword >> (16 * (stream % 2)) & 0xFFFFu;
    largest = std::max(largest, entry >> 4 & 0x3Fu);
  }
  return largest;
}

/// Dword 2 of the state command: per stream its read length (bits 0-4)
/// and read offset 1 (bit 5); bits 6-7 keep their values.
uint32_t readFields(const GpuContextState& gpu, uint32_t dword) {
  const ShadowStateBlock& shadow = *gpu.hardware.shadow;
  const StreamOutputInputs& in = gpu.hardware.streamOutput;
  for (uint32_t s = 0; s < kStreamOutBufferCount; ++s) {
    uint32_t length = 0;
    // In capture only stream 0 gets a length, half the used slot count. Otherwise the field is the
    // number of slot pairs up to the largest declared slot, minus one: slot 5 gives (5 + 2) / 2 -
    // 1 = 2, for three pairs. A stream without declarations gets 0.
    if (in.captureActive)
      length = s == 0 ? in.usedOutputSlots / 2u : 0;
    else
      length = (largestOutputSlot(shadow, s) + 2) / 2 - 1;
    const uint32_t shift = 8 * s;
    // Stream 2 with length 2 becomes 0x22 << 16. The five-bit mask keeps a larger length out of
    // the offset bit and the next stream's byte.
    dword = (dword & ~(0x3Fu << shift)) | ((length & 0x1Fu) | 1u << 5) << shift;
  }
  return dword;
}

void emitDeclarationList(GpuContextState& gpu) {
  const uint32_t* list = gpu.hardware.shadow->streamOutDecl;
  // The command is two dwords longer than its length field says: four entries are stored as 9 and
  // sent as 11 dwords. The nine-bit field can say 511, hence the cap at the size of the list.
  const uint32_t length = has(gpu, Workaround::StreamOutDeclSentWhole)
                              ? kDeclListMaxDwords
                              : std::min((list[0] & kDeclLengthMask) + 2, kDeclListMaxDwords);
  emitDwords(gpu, list, length);
}

// The four counts sit side by side in this dword, so it is nonzero as soon as one stream has an
// entry.
uint32_t anyDeclarations(const ShadowStateBlock& shadow) { return shadow.streamOutDecl[kDeclCountDword]; }

void emitBindingBuffers(GpuContextState& gpu, uint64_t dirtyBits) {
  const StreamOutputInputs& in = gpu.hardware.streamOutput;
  if (in.captureActive) {
    // Capture has a single target, so buffer 0 goes out whichever buffer bit is dirty.
    emitStreamOutputBuffer(gpu, in.captureBuffer, 0, in.captureLength);
    return;
  }
  for (uint32_t i = 0; i < kStreamOutBufferCount; ++i) {
    if (!(dirtyBits & kStreamOutDirtyStreamOutBuffer0 << i))
      continue;
    const StreamOutputBinding& binding = in.bindings[i];
    // The command starts at the kernel buffer's first byte, so its size must include the bytes
    // before the buffer's own data. With dataOffset 256, offset 64 and size 128 the end is 192 and
    // the command covers 448 bytes.
    const int64_t end = transformFeedbackBindingEnd(binding);
    if (end != 0)
      emitStreamOutputBuffer(gpu, binding.buffer, i, uint32_t(uint64_t(binding.dataOffset) + uint64_t(end)));
  }
}

} // namespace

void markStreamOutputTargetsWritten(GpuContextState& gpu) {
  const StreamOutputInputs& in = gpu.hardware.streamOutput;
  if (in.captureActive) {
    if (in.captureBuffer)
      in.captureBuffer->batchUseFlag = 1;
    return;
  }
  if (!in.transformFeedbackActive)
    return;
  // Goes over all bindings, not just the dirty ones: a buffer whose command was sent for an
  // earlier draw is still written by this one.
  for (const StreamOutputBinding& binding : in.bindings)
    if (binding.buffer && transformFeedbackBindingEnd(binding) > 0)
      binding.buffer->batchUseFlag = 1;
}

int64_t transformFeedbackBindingEnd(const StreamOutputBinding& binding) {
  if (!binding.buffer)
    return 0;
  if (binding.size == 0)
    return binding.bufferSize;
  // A range that reaches past the buffer is cut: offset 900 and size 200 in a 1000-byte buffer end
  // at 1000.
  return std::min(binding.bufferSize, binding.offset + binding.size);
}

void emitIndexBuffer(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  IndexDrawInputs& in = hw.indexDraw;
  if (!in.indexed) {
    // Forgetting the store makes the next indexed draw's comparison fail, even with the same
    // store, so its command is sent again.
    in.lastEmittedStore = nullptr;
    return;
  }
  if (!in.indexStore || !in.indexBuffer) {
    emitDwords(gpu, commandTemplate(TemplateId::IndexBufferCommand), kIndexBufferDwords);
    in.lastEmittedStore = nullptr;
    return;
  }
  uint32_t format = 0;
  if (!indexFormat(in.indexType, format))
    return;
  uint32_t* image = hw.shadow->indexBuffer;
  // The command covers the whole kernel buffer from its first byte; the
  // draw's start index finds the data inside it.
  const HvqResourceInfo* info = in.indexBuffer->resourceInfo;
  image[4] = info ? uint32_t(getTotalSize(*info)) : 0;
  image[1] = (image[1] & ~kIndexFormatMask) | format << kIndexFormatShift;
  // When no space is left, lastEmittedStore stays as it was, so this store is not recorded as
  // sent.
  uint32_t* at = gpu.indirectState.reserveDwords(kIndexBufferDwords);
  if (!at)
    return;
  std::memcpy(at, image, kIndexBufferDwords * sizeof(uint32_t));
  referenceBuffer(gpu, at + 2, in.indexBuffer, 0, false);
  in.lastEmittedStore = in.indexStore;
}

void emitStreamOutputBuffer(GpuContextState& gpu, KernelBuffer* buffer, uint32_t index, uint32_t size) {
  uint32_t* image = gpu.hardware.shadow->streamOutBuffer[index & 3];
  image[1] = (image[1] & ~kBufferIndexMask) | (index & 3) << kBufferIndexShift;
  // The field holds dwords minus one: 448 bytes give 111, and a remainder below four bytes is
  // dropped.
  image[4] = (image[4] & ~kBufferSizeMask) | ((size / 4 - 1) & kBufferSizeMask);
  uint32_t* at = gpu.indirectState.reserveDwords(kBufferDwords);
  if (!at)
    return;
  // The enable bit and the address are changed only in the batch copy, so the shadow image keeps
  // the enable the hooks set for a later command with a usable size.
  std::memcpy(at, image, kBufferDwords * sizeof(uint32_t));
  // Below one dword the size field would wrap to the whole 30 bits and let
  // the GPU write far past the buffer.
  if (size < 4)
    at[1] &= ~kBufferEnableBit;
  if (buffer)
    referenceBuffer(gpu, at + 2, buffer, 0, true);
}

void emitStreamOutputState(GpuContextState& gpu) {
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  uint32_t* image = shadow.streamOutState;
  const bool enabled = (image[1] & kStateEnableBit) != 0;
  if (enabled && gpu.hardware.streamOutput.captureActive && (shadow.streamOutBuffer[0][1] & kBufferEnableBit)) {
    uint32_t load[3];
    // The template is shared, so the register and value are patched into a local copy.
    std::memcpy(load, commandTemplate(TemplateId::LoadRegisterImmCommand), sizeof load);
    load[1] = (load[1] & 3u) | kCaptureRegister;
    load[2] = 0;
    emitDwords(gpu, load, 3);
  }
  if (has(gpu, Workaround::StreamOutStateFlush))
    emitPipeControl(gpu, kStateFlush);
  // The lengths come from the shadow declaration list, so its entries and counts must be written
  // before this runs. While the function is disabled, dword 2 goes out as last stored.
  if (enabled)
    image[2] = readFields(gpu, image[2]);
  emitDwords(gpu, image, kStateDwords);
}

void emitStreamOutputBlock(GpuContextState& gpu) {
  HardwareDirtyBits& dirty = gpu.hardware.dirty;
  const ShadowStateBlock& shadow = *gpu.hardware.shadow;
  if (dirty.pipelineDirty & kPipelineDirtyStreamOut) {
    if ((dirty.streamOutDirty & kStreamOutDirtyStreamOutDecl) && anyDeclarations(shadow))
      emitDeclarationList(gpu);
    // One bit per buffer, from bit 3 up; the mask must agree with kStreamOutDirtyStreamOutBuffer0,
    // which emitBindingBuffers shifts by the buffer index.
    constexpr uint64_t kBufferBits = uint64_t(0xF) << 3;
    if (dirty.streamOutDirty & kBufferBits)
      emitBindingBuffers(gpu, dirty.streamOutDirty);
    if (dirty.streamOutDirty & kStreamOutDirtyStreamOutState)
      emitStreamOutputState(gpu);
  }
  markStreamOutputTargetsWritten(gpu);
}

} // namespace qa
