// Transform feedback write offsets and vertex counts: the write-offset
// buffer each object keeps, the saving and loading of the four hardware
// write-offset registers, the CPU-side count of captured vertices, the
// slots recorded at End, and the choice a glDrawTransformFeedback* makes
// between a count on the CPU, the end-offset register and the GPU count
// pass.
//
// The GPU writes the write-offset buffer while the CPU may read it: the
// completion serial at byte 80 follows the offsets through a stalling pipe
// control, and the CPU reads the offsets only once it has seen the serial.
#include "core/resources/TransformFeedbackObject.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/RegisterCommands.h"
#include "core/glsl_fe/program_metadata/XfbVaryingList.h"
#include "core/resources/BufferObject.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/TransformFeedbackProgram.h"
#include "device/CommandBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/BufferUploader.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "hw/PipeControl.h"
#include "hw/blit/CopyFormats.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qa {
namespace {

/// The internal shader that turns {end, start, stride} texels into counts.
constexpr uint32_t kVertexCountShader = 85;

/// The write-offset buffer as the count pass reads and writes it: a linear
/// 4 x 1 surface of 16-byte texels of four 32-bit integer channels, one
/// texel per slot, \p offset bytes into its allocation.
BlitSurfaceDesc slotSurface(TemplateId templateId, uint64_t offset) {
  using F = SurfaceField;
  BlitSurfaceDesc state;
  std::memcpy(state.dwords, commandTemplate(templateId), sizeof(state.dwords));
  state.set(F::SurfaceType, kSurfaceType2D);
  state.setFormat(copyFormatForBppWide(kWriteOffsetSlotBytes * 8));
  state.set(F::TileMode, 0);
  state.set(F::WidthMinusOne, kTransformFeedbackBindingCount - 1);
  state.set(F::HeightMinusOne, 0);
  state.set(F::PitchMinusOne, kTransformFeedbackBindingCount * kWriteOffsetSlotBytes - 1);
  state.setBaseAddress(offset);
  return state;
}

/// The rectangle over the four slots; the count shader takes its source
/// coordinates in pixels.
BlitTransform slotRectangle() {
  constexpr float right = float(kTransformFeedbackBindingCount);
  return BlitTransform{{{right, 1, right, 1, 0, 0}, {0, 1, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}}};
}

uint32_t layoutBufferCount(const XfbVaryingList& layout) {
  return std::min<uint32_t>(layout.declarationBufferCount, kTransformFeedbackBindingCount);
}

const BufferUploader* gpuBlockOf(const BufferObject* buffer) {
  if (!buffer || !buffer->store.uploader || !buffer->store.uploader->resource)
    return nullptr;
  return buffer->store.uploader;
}

/// Where the captured store's data begins inside its GPU block.
uint32_t blockOffsetOf(const TransformFeedbackBinding& binding) {
  const BufferUploader* block = gpuBlockOf(binding.activeBuffer);
  return block ? block->offset : 0;
}

uint32_t readMappedWord(const uint32_t* mapping, uint32_t byte) {
  return __atomic_load_n(&mapping[byte / 4], __ATOMIC_ACQUIRE);
}

/// The context's unsubmitted batch uses \p buffer.
bool usedByOpenBatch(const GpuContextState& gpu, const KernelBuffer& buffer) {
  const ContextSlot* use = findContextSlot(buffer, gpu.indirectState.hardwareContextIndex);
  if (!use || !gpu.commandBuffer)
    return false;
  const uint64_t submitted = gpu.commandBuffer->commandBuffer().lastSubmittedSerial.load();
  return use->firstMark > submitted || use->lastBatchSerial > submitted;
}

void loseContext(GlContext* ctx) {
  __atomic_store_n(&ctx->contextLost, 1, __ATOMIC_RELEASE);
  recordGlError(ctx, GL_CONTEXT_LOST);
}

} // namespace

uint64_t capturedVertices(uint32_t mode, uint32_t count) {
  const uint64_t n = count;
  switch (mode) {
  case GL_POINTS:
    return n;
  case GL_LINES:
  case GL_LINES_ADJACENCY:
    return 2 * (n / 2);
  case GL_LINE_LOOP:
    return n < 2 ? 0 : 2 * n;
  case GL_LINE_STRIP:
  case GL_LINE_STRIP_ADJACENCY:
    return n < 2 ? 0 : 2 * n - 2;
  case GL_TRIANGLES:
  case GL_TRIANGLES_ADJACENCY:
    return 3 * (n / 3);
  case GL_TRIANGLE_STRIP:
  case GL_TRIANGLE_FAN:
  case draw::kModePolygon:
  case GL_TRIANGLE_STRIP_ADJACENCY:
    return n < 3 ? 0 : 3 * n - 6;
  case draw::kModeQuads:
    return 6 * (n / 4);
  case draw::kModeQuadStrip:
    return n < 2 ? 0 : 6 * (n / 2 - 1);
  default:
    return 0;
  }
}

int64_t transformFeedbackBindingEnd(const TransformFeedbackBinding& binding) {
  if (!gpuBlockOf(binding.activeBuffer))
    return 0;
  const int64_t bufferSize = binding.activeBuffer->size;
  if (binding.size == 0)
    return bufferSize;
  return std::min(bufferSize, binding.offset + binding.size);
}

void accumulateTransformFeedbackVertices(TransformFeedbackObject* object, uint32_t mode, uint32_t count,
                                         uint32_t instanceCount) {
  if (!object->cpuCounting || !object->xfbProgram)
    return;
  const XfbVaryingList* layout = getXfbVaryings(object->xfbProgram->metadata);
  if (!layout)
    return;
  // A product past 64 bits fills every buffer; so does one whose bytes
  // pass the room left.
  uint64_t vertices = 0;
  if (__builtin_mul_overflow(capturedVertices(mode, count), uint64_t(instanceCount), &vertices))
    vertices = UINT64_MAX;
  for (uint32_t i = 0; i < layoutBufferCount(*layout); ++i) {
    TransformFeedbackBinding& binding = object->bindings[i];
    const int64_t end = transformFeedbackBindingEnd(binding);
    const uint64_t stride = layout->declarationStrides[i];
    const int64_t room = std::max<int64_t>(end - binding.writePosition, 0);
    const bool fits = stride == 0 || vertices <= uint64_t(room) / stride;
    binding.writePosition = fits ? std::min(binding.writePosition + int64_t(vertices * stride), end) : end;
  }
}

void TransformFeedbackObject::recordStreamSlots(const XfbVaryingList& layout) {
  capturedBufferCount = layoutBufferCount(layout);
  for (uint32_t i = 0; i < kTransformFeedbackBindingCount; ++i) {
    TransformFeedbackStreamSlot& slot = streamSlots[i];
    const uint32_t stride = i < capturedBufferCount ? layout.declarationStrides[i] : 0;
    if (stride == 0) {
      slot = {-1, 0, 0, cpuCounting ? 0 : slot.vertexCount};
      continue;
    }
    const TransformFeedbackBinding& binding = bindings[i];
    slot.stream = int32_t(layout.declarationStreams[i]);
    slot.startOffset = uint32_t(uint64_t(binding.offset) + blockOffsetOf(binding));
    slot.stride = stride;
    if (!cpuCounting)
      continue;
    // A position below the start counts nothing rather than wrapping.
    const int64_t written = std::max<int64_t>(binding.writePosition - binding.offset, 0);
    slot.vertexCount = uint32_t(written / int64_t(stride));
  }
  countState = cpuCounting ? kCountOnCpu : kCountInEndOffsets;
}

void TransformFeedbackObject::saveWriteOffsets(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  if (!writeOffsetBuffer) {
    void* mapping = createLinearBufferResource(*gpu, writeOffsetBuffer, kWriteOffsetBufferBytes);
    if (!mapping) {
      if (writeOffsetBuffer)
        writeOffsetBuffer->dispose(gpu->commandBuffer, writeOffsetBuffer);
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return;
    }
    std::memset(mapping, 0, kWriteOffsetBufferBytes);
    writeOffsetMapping = static_cast<uint32_t*>(mapping);
  }
  emitCacheFlushWithSerial(*gpu);
  const bool paused = state == kTransformFeedbackPaused;
  const uint32_t base = paused ? kPausedOffsetsByte : 0;
  const uint32_t step = paused ? 4 : kWriteOffsetSlotBytes;
  for (uint32_t i = 0; i < kTransformFeedbackBindingCount; ++i)
    draw::emitStoreRegisterToBuffer(*gpu, writeOffsetBuffer->kernelBuffer, kStreamOutWriteOffsetRegister + 4 * i,
                                    base + step * i);
  if (paused)
    return;
  saveSerial += 1;
  GpuContextState* ownerGpu = owner ? draw::gpuState(owner) : gpu;
  draw::emitPipeControlWriteImmediate(ownerGpu ? *ownerGpu : *gpu, writeOffsetBuffer, kSaveSerialByte, saveSerial);
}

void TransformFeedbackObject::loadWriteOffsets(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  emitCacheFlushWithSerial(*gpu);
  for (uint32_t i = 0; i < kTransformFeedbackBindingCount; ++i) {
    const uint32_t reg = kStreamOutWriteOffsetRegister + 4 * i;
    if (state == kTransformFeedbackPaused) {
      draw::emitLoadRegisterFromBuffer(*gpu, writeOffsetBuffer, reg, kPausedOffsetsByte + 4 * i, false);
      continue;
    }
    const TransformFeedbackBinding& binding = bindings[i];
    draw::emitLoadRegisterImm(*gpu, reg, uint32_t(uint64_t(binding.offset) + blockOffsetOf(binding)));
  }
}

uint32_t TransformFeedbackObject::streamIndexOf(uint32_t stream) const {
  for (uint32_t i = 0; i < capturedBufferCount && i < kTransformFeedbackBindingCount; ++i)
    if (streamSlots[i].stream == int32_t(stream))
      return i;
  return 0;
}

bool TransformFeedbackObject::readEndOffsets(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (readMappedWord(writeOffsetMapping, kSaveSerialByte) != saveSerial && gpu) {
    KernelBuffer* buffer = writeOffsetBuffer->kernelBuffer;
    if (buffer && usedByOpenBatch(*gpu, *buffer)) {
      noteGpuWork(*gpu);
      flushBatch(*gpu);
    }
    // The kernel's wait is bounded: a hung GPU is reset and the wait
    // returns; a serial still missing then will never come.
    writeOffsetBuffer->lock(*gpu, kMapAccessReadWrite, nullptr);
    if (writeOffsetBuffer->mappedAddress)
      writeOffsetMapping = static_cast<uint32_t*>(writeOffsetBuffer->mappedAddress);
  }
  if (readMappedWord(writeOffsetMapping, kSaveSerialByte) != saveSerial) {
    loseContext(ctx);
    return false;
  }
  for (uint32_t i = 0; i < capturedBufferCount && i < kTransformFeedbackBindingCount; ++i) {
    TransformFeedbackStreamSlot& slot = streamSlots[i];
    if (slot.stride == 0)
      continue;
    const uint32_t end = readMappedWord(writeOffsetMapping, i * kWriteOffsetSlotBytes);
    slot.vertexCount = end > slot.startOffset ? (end - slot.startOffset) / slot.stride : 0;
  }
  return true;
}

uint32_t TransformFeedbackObject::prepareDraw(GlContext* ctx, uint32_t stream) {
  if (countState == kCountNeverEnded || countState == kCountOnCpu)
    return countState;
  TransformFeedbackObject* pending = ctx->lastDrawTransformFeedback;
  if (countState == kCountInEndOffsets && pending && pending->name == name && !pending->capturing()) {
    pending->saveWriteOffsets(ctx);
    ctx->lastDrawTransformFeedback = nullptr;
    releaseTransformFeedbackObject(ctx, pending);
  }
  // Without its buffer the object has no counts to give.
  if (!writeOffsetMapping)
    return kCountUnavailable;
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  const bool clientArrays = vao && (vertexArrayReadMask(ctx) & ~vao->enabledBufferBackedMask) != 0;
  if (clientArrays) {
    if (!readEndOffsets(ctx))
      return kCountUnavailable;
    countState = kCountOnCpu;
    return countState;
  }
  if (countState == kCountOnGpu)
    return countState;
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return kCountUnavailable;
  const FirstVertexInput input = getFirstVertexInputBinding(ctx);
  for (uint32_t i = 0; input.found && !input.perInstance && i < capturedBufferCount; ++i) {
    const TransformFeedbackStreamSlot& slot = streamSlots[i];
    if (slot.startOffset != 0 || slot.stride != uint32_t(input.stride) || slot.stream != int32_t(stream))
      continue;
    emitCacheFlushWithSerial(*gpu);
    draw::emitLoadRegisterFromBuffer(*gpu, writeOffsetBuffer, kPrimitiveEndOffsetRegister, kWriteOffsetSlotBytes * i,
                                     false);
    countState = kCountInEndOffsetRegister;
    return countState;
  }
  if (computeVertexCountsOnGpu(ctx)) {
    countState = kCountOnGpu;
    return countState;
  }
  // Without the internal pass the counts are resolved on the CPU.
  if (!readEndOffsets(ctx))
    return kCountUnavailable;
  countState = kCountOnCpu;
  return countState;
}

bool TransformFeedbackObject::computeVertexCountsOnGpu(GlContext* ctx) {
  if (!writeOffsetMapping)
    return false;
  for (uint32_t i = 0; i < kTransformFeedbackBindingCount; ++i) {
    uint32_t* words = writeOffsetMapping + i * (kWriteOffsetSlotBytes / 4);
    __atomic_store_n(&words[1], streamSlots[i].startOffset, __ATOMIC_RELEASE);
    __atomic_store_n(&words[2], streamSlots[i].stride, __ATOMIC_RELEASE);
  }
  if (!writeOffsetBuffer || !writeOffsetBuffer->kernelBuffer)
    return false;
  KernelBuffer* buffer = writeOffsetBuffer->kernelBuffer;
  const BlitSurfaceDesc source = slotSurface(TemplateId::SurfaceStateSampling, writeOffsetBuffer->offset);
  const BlitSurfaceDesc destination = slotSurface(TemplateId::SurfaceStateRender, writeOffsetBuffer->offset);
  const BlitTransform rectangle = slotRectangle();
  return executeInternalBlitSimple(ctx, nullptr, buffer, nullptr, &source, buffer, nullptr, &destination, nullptr,
                                   nullptr, rectangle, false, false, false, false, GL_NEAREST, nullptr,
                                   kVertexCountShader, nullptr, 0, false, false, nullptr);
}
} // namespace qa
