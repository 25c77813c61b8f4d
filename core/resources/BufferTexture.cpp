//===- core/resources/BufferTexture.cpp - Buffer textures ----------------===//
#include "core/resources/BufferTexture.h"

#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/BufferObject.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureCompleteness.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"

#include <algorithm>
#include <cstdlib>

namespace qa {
namespace {

// The cast is unchecked, so the caller must already know that the texture is a buffer texture;
// bufferTextureAttachment is the form that tests the target index first.
BufferTextureAttachment* attachmentOf(TextureObject* texture) {
  return static_cast<BufferTextureAttachment*>(texture->bufferBinding);
}

/// The texture's surface state must be built again, and the image units
/// that hold it must be bound again.
void markAttachmentChanged(GlContext* ctx, TextureObject* texture) {
  ctx->flags |= kTextureStateDirtyBits;
  texture->surfaceStateValid = 0;
  // A texture that no image unit holds leaves the image-unit state alone.
  if (texture->imageUnitBindCount > 0)
    ctx->flags |= kImageUnitStateDirtyBits;
}

// Gives 0 for a null format, a negative format id or an id without format info. That 0 is stored
// in the attachment and makes bufferTextureTexels return no texels instead of dividing by zero.
uint8_t bytesPerTexelOf(const PixelFormatDescriptor* format) {
  const FormatInfo* info = format && format->formatId >= 0 ? lookupFormatInfo(uint32_t(format->formatId)) : nullptr;
  return info ? uint8_t(info->bytesPerPixel) : 0;
}

/// The buffer of \p name with one reference for the caller; null after
/// GL_INVALID_OPERATION when the name has no object.
BufferObject* retainBuffer(GlContext* ctx, uint32_t name) {
  // The lock spans both the lookup and the retain, so another thread of the share group cannot
  // delete the object between finding it and counting the new reference.
  NameTableLock lock(ctx->bufferTable);
  auto* buffer = static_cast<BufferObject*>(findObject(ctx->bufferTable, name));
  if (!buffer) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  retainObject(buffer);
  return buffer;
}

/// offset + size lies inside the buffer, compared without overflow (both
/// are at least 0).
bool rangeFits(const BufferObject& buffer, int64_t offset, int64_t size) {
  // The first test keeps the subtraction from going negative. In a buffer of 100 bytes, offset 96
  // with size 8 fails because only 4 bytes remain; size 0 passes at any offset up to 100.
  return offset <= buffer.size && size <= buffer.size - offset;
}

void setTextureFormats(GlContext* ctx, TextureObject* texture, GLenum internalformat) {
  const PixelFormatDescriptor* format = chooseBufferTextureFormat(*ctx, internalformat);
  texture->internalFormat = internalformat;
  texture->format = format;
  texture->stencilFormat = nullptr;
  // The level 0 image carries its own copy of the formats, which has to stay in step with the
  // texture's.
  if (TextureImage* image = textureImage(texture, 0, 0)) {
    image->format = format;
    image->stencilFormat = nullptr;
  }
}

// Every step that can fail comes before the first change to the texture. The new reference is
// taken first, and each later failure gives it back before recording its error.
void attachBuffer(GlContext* ctx, TextureObject* texture, GLenum internalformat, uint32_t name, int64_t offset,
                  int64_t size) {
  BufferObject* buffer = retainBuffer(ctx, name);
  if (!buffer)
    return;
  if (!rangeFits(*buffer, offset, size)) {
    releaseBufferReference(buffer, ctx);
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  BufferTextureAttachment* attachment = attachmentOf(texture);
  // Remembered here because the record is reused on a second attach and its buffer field is
  // overwritten below.
  BufferObject* previous = attachment ? attachment->buffer : nullptr;
  if (!attachment)
    attachment = static_cast<BufferTextureAttachment*>(std::calloc(1, sizeof(BufferTextureAttachment)));
  if (!attachment) {
    releaseBufferReference(buffer, ctx);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // Must run before the record is filled, since bytesPerTexelOf reads the format chosen here.
  setTextureFormats(ctx, texture, internalformat);
  // The old reference goes only after the new one is held. Attaching the same buffer again
  // therefore takes its count from n to n + 1 and back to n, and never through zero.
  if (previous)
    releaseBufferReference(previous, ctx);
  *attachment = BufferTextureAttachment{internalformat, name,   buffer, offset, bytesPerTexelOf(texture->format),
                                        size,           buffer->store.generation};
  // The record starts with the store's current generation, so the next validateTextureBinding sees
  // no change; the dirty bits for the attach itself come from attachBufferToTexture.
  texture->bufferBinding = attachment;
}

void detach(GlContext* ctx, TextureObject* texture) {
  BufferTextureAttachment* attachment = attachmentOf(texture);
  if (!attachment)
    return;
  // The texture lets go of the record before the reference is dropped, because that drop may
  // destroy the buffer. The texture's formats stay as the last attach set them.
  texture->bufferBinding = nullptr;
  releaseBufferReference(attachment->buffer, ctx);
  std::free(attachment);
}

} // namespace

const BufferTextureAttachment* bufferTextureAttachment(const TextureObject& texture) {
  if (texture.targetIndex != TextureTargetBuffer)
    return nullptr;
  return static_cast<const BufferTextureAttachment*>(texture.bufferBinding);
}

// Example with 16-byte texels over a 1000-byte buffer: offset 900 and size 200 are cut to 100
// bytes, which gives 6 texels, the partial seventh being dropped. Offset 256 with size 0 starts
// from 1000 bytes, is cut to 744 and gives 46.
uint32_t bufferTextureTexels(int64_t bufferSize, int64_t offset, int64_t size, uint32_t texelBytes) {
  if (texelBytes == 0)
    return 0;
  offset = std::max<int64_t>(offset, 0);
  int64_t bytes = size != 0 ? size : bufferSize;
  // A range that passes the buffer's end keeps what lies inside it.
  if (offset > bufferSize || bytes > bufferSize - offset)
    bytes = std::max<int64_t>(bufferSize - offset, 0);
  const uint64_t texels = uint64_t(std::max<int64_t>(bytes, 0)) / texelBytes;
  // The limit is applied in 64 bits, before the narrowing, so a huge buffer cannot wrap to a small
  // count.
  return uint32_t(std::min<uint64_t>(texels, kMaxBufferTextureTexels));
}

// Computed from the buffer's size at the time of the call, so a buffer respecified smaller or
// larger after the attach changes the count without a new attach.
uint32_t effectiveTexelCount(const BufferTextureAttachment& attachment) {
  const int64_t bufferSize = attachment.buffer ? attachment.buffer->size : 0;
  return bufferTextureTexels(bufferSize, attachment.offset, attachment.size, attachment.bytesPerTexel);
}

void attachBufferToTexture(GlContext* ctx, TextureObject* texture, GLenum internalformat, uint32_t buffer,
                           int64_t offset, int64_t size) {
  if (buffer != 0)
    attachBuffer(ctx, texture, internalformat, buffer, offset, size);
  else
    detach(ctx, texture);
  // Raised after a failed attach too; the unchanged attachment then merely has its state built
  // once more.
  markAttachmentChanged(ctx, texture);
}

// The order of the checks decides which error is recorded when several apply, and none of them
// touches the texture.
void texBufferForTexture(GlContext* ctx, TextureObject* texture, GLenum internalformat, uint32_t buffer,
                         int64_t offset, int64_t size) {
  if (!texture)
    return;
  // A texture that a bindless handle refers to may no longer change its state, so even a detach is
  // refused.
  if (ctx->bindlessHandleTable && ctx->bindlessHandleTable->isTextureReferenced(texture->name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Vertices gathered so far belong to the old attachment and must be drawn before it is replaced.
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  // Tested for buffer 0 as well: a detach with an unsuitable format records GL_INVALID_ENUM and
  // keeps the attachment.
  if (!isTextureBufferFormat(internalformat)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  attachBufferToTexture(ctx, texture, internalformat, buffer, offset, size);
}

void releaseBufferReference(BufferObject* buffer, GlContext* ctx) {
  // The buffer namespace's factory destroys a buffer at zero.
  if (buffer)
    releaseObjectReference(ctx, buffer);
}

void detachBufferTexture(GlContext* ctx, TextureObject* texture) {
  if (texture && texture->targetIndex == TextureTargetBuffer)
    detach(ctx, texture);
}

bool validateTextureBinding(GlContext* ctx, TextureObject* texture, const SamplerParams& sampler, uint32_t& mask) {
  if (texture->immutable)
    return true;
  if (texture->targetIndex != TextureTargetBuffer)
    return checkTextureCompleteness(ctx, texture, sampler, mask);
  BufferTextureAttachment* attachment = attachmentOf(texture);
  if (!attachment)
    return false;
  // An attachment always has a buffer here, as attachBuffer stores only one it has retained.
  const uint32_t generation = attachment->buffer->store.generation;
  // Any difference counts, not just a larger value, because generations come from one counter
  // shared by all stores and serve only as identities.
  if (generation != attachment->seenStoreGeneration) {
    attachment->seenStoreGeneration = generation;
    markAttachmentChanged(ctx, texture);
  }
  return true;
}

namespace {

/// The buffer texture bound to \p unit when its texels come from
/// \p buffer; null otherwise.
TextureObject* unitBufferTextureOf(const GlContext* ctx, uint32_t unit, const BufferObject* buffer) {
  TextureObject* texture = ctx->texture.textureUnits[unit].boundTexture[TextureTargetBuffer];
  const BufferTextureAttachment* attachment = texture ? bufferTextureAttachment(*texture) : nullptr;
  return attachment && attachment->buffer == buffer ? texture : nullptr;
}

} // namespace

// Marks the buffer textures bound in this context that read the buffer, and tells whether there
// were any. Textures that are not bound keep their old generation and are caught by
// validateTextureBinding when they are next used.
bool refreshBufferTexturesOfStore(GlContext* ctx, const BufferObject* buffer) {
  bool found = false;
  for (uint32_t unit = 0; unit < kTextureUnitCount; ++unit) {
    TextureObject* texture = unitBufferTextureOf(ctx, unit, buffer);
    if (!texture)
      continue;
    // Taking over the generation here keeps validateTextureBinding from raising the same dirty
    // bits a second time.
    attachmentOf(texture)->seenStoreGeneration = buffer->store.generation;
    markAttachmentChanged(ctx, texture);
    found = true;
  }
  return found;
}

} // namespace qa
