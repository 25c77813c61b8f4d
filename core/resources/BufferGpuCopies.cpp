//===- core/resources/BufferGpuCopies.cpp - Buffer bytes moved by the GPU -===//
#include "core/resources/BufferGpuCopies.h"

#include "core/context/BindingServices.h"

#include "core/draw/DrawGpuState.h"
#include "core/resources/BufferBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/PixelFormatTable.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/blit/BufferBlits.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <cstring>

namespace qa::resources {
namespace {

/// The two-dimensional texel copy, the sampled copy and the two fills.
constexpr uint32_t kTexelCopyShader = 22;
constexpr uint32_t kSampledCopyShader = 5;
constexpr uint32_t kConstantFillShader = 87;
constexpr uint32_t kComponentFillShader = 89;

/// The one-channel 32-bit format three-component fills are written as.
constexpr uint32_t kThreeComponentElementFormat = 0x0D6;
// Three-component fills count one element per 32-bit component, not per texel, so 24 bytes are six
// elements that cover two texels.
constexpr uint32_t kThreeComponentElementBytes = 4;

/// Every offset a view takes fits the 32-bit offsets of the passes.
bool fitsPasses(uint64_t offset, uint32_t length) { return offset + length <= UINT32_MAX; }

// Common path of the copies and fills. A copy passes one source with its view and a source count
// of 1; a fill passes null for both and a count of 0, and its value reaches the shader through the
// callback alone.
bool drawPass(GlContext* ctx, KernelBuffer* srcBuffer, const BlitSurfaceDesc* srcState, KernelBuffer* dstBuffer,
              const BlitSurfaceDesc& dstState, const BlitTransform& vertices, uint32_t shaderId,
              BlitStateCallback* callback, uint32_t sourceCount) {
  return executeInternalBlit(ctx, srcBuffer, nullptr, srcState, nullptr, nullptr, dstBuffer, nullptr, &dstState,
                             nullptr, nullptr, vertices, false, false, false, false, GL_NEAREST, nullptr, shaderId,
                             callback, 0, false, false, sourceCount, nullptr);
}

// Views both ranges as a single row of one-byte elements, width and pitch equal to the byte
// length, so neither the offsets nor the length need any alignment.
bool copyPass(GlContext* ctx, GpuContextState& gpu, uint32_t length, KernelBuffer* destination, KernelBuffer* source,
              uint64_t destinationOffset, uint64_t sourceOffset) {
  // No vertex-buffer bytes are requested because the source already lies in a GPU block;
  // stagedChunk asks for its chunk size here instead.
  ensureBlitHeadroom(gpu, 0);
  const uint32_t format = rawElementFormat(0);
  const BlitSurfaceDesc dst =
      describeByteRange(TemplateId::SurfaceStateRender, *destination, {format, length, 1, length, destinationOffset, true});
  const BlitSurfaceDesc src =
      describeByteRange(TemplateId::SurfaceStateSampling, *source, {format, length, 1, length, sourceOffset, true});
  const bool drawn = drawPass(ctx, source, &src, destination, dst, bufferCopyRectangle(length), kTexelCopyShader,
                              nullptr, 1);
  // Runs whether or not the rectangle was drawn. Its result is the result of the pass, and a false
  // one ends the loop in copyBufferOnGpu.
  return finishBufferBlit(gpu, drawn);
}

/// Stages one chunk in the internal vertex buffer and copies it.
bool stagedChunk(GlContext* ctx, GpuContextState& gpu, const uint8_t* data, const StagingChunkShape& shape,
                 uint32_t elementShift, KernelBuffer* buffer, uint64_t offset) {
  IndirectStateManager& ism = gpu.indirectState;
  // Room is requested before the cursor internalVertexUsed is read, and the test below still
  // refuses the chunk when the buffer has no mapping or too little space left.
  ensureBlitHeadroom(gpu, shape.bytes);
  // The sum is made in 64 bits so that it cannot wrap. With 65,000 bytes used of 65,536, a chunk
  // of 1,000 would end at 66,000 and is refused before anything is copied.
  if (!ism.internalVertexMapping || !ism.internalVertexBuffer ||
      uint64_t(ism.internalVertexUsed) + shape.bytes > ism.internalVertexSize)
    return false;
  // The start is kept because the cursor moves on before the source view is described.
  const uint32_t stagedAt = ism.internalVertexUsed;
  std::memcpy(ism.internalVertexMapping + stagedAt, data, shape.bytes);
  // The cursor advances by whole groups of four bytes, which keeps an aligned cursor aligned for
  // the next chunk: 10 bytes take 12, 12 bytes take 12.
  ism.internalVertexUsed += (shape.bytes + 3u) & ~3u;
  const uint32_t format = rawElementFormat(elementShift);
  const BlitSurfaceDesc src = describeByteRange(TemplateId::SurfaceStateSampling, *ism.internalVertexBuffer,
                                                {format, shape.width, shape.rows, shape.pitch, stagedAt, false});
  // The destination uses the same format, width, rows and pitch as the staged source, so each
  // staged element lands at the same relative place behind the offset.
  BlitSurfaceDesc dst =
      describeByteRange(TemplateId::SurfaceStateRender, *buffer, {format, shape.width, shape.rows, shape.pitch, offset, false});
  // The array pitch recorded for the destination block replaces the one describeByteRange chose,
  // in units of four. A block without resource info keeps the described value.
  if (buffer->resourceInfo)
    dst.set(SurfaceField::QPitch, getArrayPitch(*buffer->resourceInfo) / 4);
  const bool drawn = drawPass(ctx, ism.internalVertexBuffer, &src, buffer, dst,
                              stagingRectangle(shape.width, shape.rows), kSampledCopyShader, nullptr, 1);
  return finishBufferBlit(gpu, drawn);
}

bool fillPass(GlContext* ctx, GpuContextState& gpu, uint32_t length, KernelBuffer* destination, uint64_t offset,
              BlitStateCallback* fillValue, uint32_t format, uint32_t elementBytes, bool threeComponent) {
  ensureBlitHeadroom(gpu, 0);
  // The width counts elements, not bytes: 4,096 bytes of 16-byte elements are 256 wide. The caller
  // has already refused an element size of zero, which would divide by zero here.
  const uint32_t width = length / elementBytes;
  // Fewer bytes than one element, such as 3 bytes of a 4-byte format, leave nothing to draw. The
  // pass is then closed as not drawn.
  if (width == 0)
    return finishBufferBlit(gpu, false);
  const BlitSurfaceDesc dst =
      describeByteRange(TemplateId::SurfaceStateRender, *destination, {format, width, 1, length, offset, true});
  const bool drawn = drawPass(ctx, nullptr, nullptr, destination, dst, fillRectangle(width, threeComponent),
                              threeComponent ? kComponentFillShader : kConstantFillShader, fillValue, 0);
  return finishBufferBlit(gpu, drawn);
}

} // namespace

bool copyBufferOnGpu(GlContext* ctx, uint32_t length, KernelBuffer* destination, KernelBuffer* source,
                     uint64_t destinationOffset, uint64_t sourceOffset) {
  GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr;
  // These checks come before the first pass, so a false from here means that the batch received
  // nothing, whereas a false from the loop can follow passes already drawn.
  if (!gpu || !gpu->commandBuffer || !destination || !source || !fitsPasses(destinationOffset, length) ||
      !fitsPasses(sourceOffset, length))
    return false;
  // A copy of 40,000 bytes runs as passes of 16,384, 16,384 and 7,232 bytes; done moves both
  // offsets on by the same amount.
  return forEachBufferBlitPass(length, kBufferBlitPassBytes, [&](uint32_t done, uint32_t bytes) {
    return copyPass(ctx, *gpu, bytes, destination, source, destinationOffset + done, sourceOffset + done);
  });
}

bool writeBufferThroughStaging(GlContext* ctx, const void* data, uint32_t length, KernelBuffer* buffer,
                               uint64_t offset) {
  // An empty write succeeds even without a context or data, so the caller does not fall back to
  // mapping the store for nothing.
  if (length == 0)
    return true;
  GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr;
  if (!gpu || !gpu->commandBuffer || !buffer || !data || !fitsPasses(offset, length))
    return false;
  // Chosen once from the offset and length of the whole write, so that every chunk is staged and
  // viewed with the same element size.
  const uint32_t shift = stagingElementShift(offset, length);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Each turn advances by the bytes its shape covers, which may be fewer than remain. The client
  // bytes are copied into the staging buffer before the call returns, so the application may reuse
  // its memory at once.
  for (uint32_t done = 0; done < length;) {
    const StagingChunkShape shape = stagingChunkShape(length - done, shift);
    if (!stagedChunk(ctx, *gpu, bytes + done, shape, shift, buffer, offset + done))
      return false;
    done += shape.bytes;
  }
  return true;
}

bool fillBufferOnGpu(GlContext* ctx, uint32_t length, KernelBuffer* destination, uint64_t offset,
                     BlitStateCallback* fillValue, const PixelFormatDescriptor* format, bool threeComponent) {
  GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr;
  if (!gpu || !gpu->commandBuffer || !destination || !format || !fillValue || !fitsPasses(offset, length))
    return false;
  // These defaults serve the three-component case; other formats replace both below.
  uint32_t elementBytes = kThreeComponentElementBytes;
  uint32_t surfaceFormat = kThreeComponentElementFormat;
  if (!threeComponent) {
    const FormatInfo* info = lookupFormatInfo(uint32_t(format->formatId));
    // An unknown format becomes size 0 and is refused below, before fillPass divides by it.
    elementBytes = info ? info->bytesPerPixel : 0;
    surfaceFormat = format->surfaceFormat;
  }
  if (elementBytes == 0)
    return false;
  // The component follows from the element index, and a pass gets no starting index, so a pass has
  // to end on a whole texel. After 16,384 bytes the next element is number 4,096, whose component
  // is 1, while a new pass would begin again at 0.
  const uint32_t passBytes = threeComponent ? kThreeComponentFillPassBytes : kBufferBlitPassBytes;
  return forEachBufferBlitPass(length, passBytes, [&](uint32_t done, uint32_t bytes) {
    return fillPass(ctx, *gpu, bytes, destination, offset + done, fillValue, surfaceFormat, elementBytes,
                    threeComponent);
  });
}

bool writeQueryResultToBuffer(GlContext* ctx, KernelBuffer* resultBuffer, uint32_t dstOffset, bool is32Bit,
                              uint32_t shaderId, BlitStateCallback* flags) {
  GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr;
  // With nothing bound the point holds the name-0 object, not null, so whether there is a
  // destination is decided by the store's kernel buffer.
  const BufferObject* queryBuffer = ctx ? boundBuffer(ctx, kQueryBufferTargetIndex) : nullptr;
  KernelBuffer* dstBuffer = queryBuffer ? queryBuffer->store.resource() : nullptr;
  if (!gpu || !gpu->commandBuffer || !resultBuffer || !dstBuffer)
    return false;
  ensureBlitHeadroom(*gpu, 0);
  // The application's offset counts from the start of the data, which may itself begin inside the
  // block: offset 16 in a store placed at 4,096 is byte 4,112 of the block.
  const BlitSurfaceDesc dst =
      queryResultDestinationView(*dstBuffer, uint64_t(dstOffset) + queryBuffer->store.uploader->offset, is32Bit);
  const BlitSurfaceDesc src = queryResultRecordView(*resultBuffer);
  const bool drawn = drawPass(ctx, resultBuffer, &src, dstBuffer, dst, queryResultRectangle(), shaderId, flags, 1);
  return finishBufferBlit(*gpu, drawn);
}

} // namespace qa::resources
