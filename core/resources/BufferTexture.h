//===- core/resources/BufferTexture.h - Buffer textures ------------------===//
//
// A buffer texture (target index 8) has no images of its own: its texels
// are a range of a buffer object's data store read through a sized internal
// format. The texture's bufferBinding holds a BufferTextureAttachment while
// a buffer is attached; the attachment holds one reference on the buffer,
// so the buffer outlives the deletion of its name.
//
// Ranges are kept and compared in 64 bits: offset + size is checked against
// the buffer's size without overflow, and buffers above 2 GiB keep their
// ranges. A call that fails leaves the previous attachment and the
// texture's formats as they were and holds no new reference.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "core/resources/TextureRecords.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct BufferObject;
struct GlContext;
struct SamplerParams;
struct TextureObject;

/// The most texels a buffer texture addresses.
constexpr uint32_t kMaxBufferTextureTexels = 134217728;

struct BufferTextureAttachment {
  GLenum internalFormat = 0;
  uint32_t bufferName = 0;
  /// Holds one reference.
  BufferObject* buffer = nullptr;
  /// Byte offset into the data store (0 for glTexBuffer).
  int64_t offset = 0;
  /// Bytes per texel of the chosen format.
  uint8_t bytesPerTexel = 0;
  /// Byte size of the range; 0: to the end of the data store.
  int64_t size = 0;
  /// The store generation the draw-time check last saw; a different one
  /// means the data store was replaced.
  uint32_t seenStoreGeneration = 0;
};

/// The attachment of \p texture, null when none (or not a buffer texture).
const BufferTextureAttachment* bufferTextureAttachment(const TextureObject& texture);

/// The texels a range of \p texelBytes-byte texels covers over a buffer of
/// \p bufferSize bytes: the range size (the whole buffer for size 0), cut
/// to what lies between the offset and the buffer's end (at least 0),
/// divided by the texel size, at most kMaxBufferTextureTexels; 0 for
/// texels without a size.
uint32_t bufferTextureTexels(int64_t bufferSize, int64_t offset, int64_t size, uint32_t texelBytes);

/// The effective texel count of \p attachment over its buffer's current
/// size.
uint32_t effectiveTexelCount(const BufferTextureAttachment& attachment);

/// Attaches \p buffer (0 detaches) to \p texture with the range; records
/// its own errors.
void attachBufferToTexture(GlContext* ctx, TextureObject* texture, GLenum internalformat, uint32_t buffer,
                           int64_t offset, int64_t size);

/// The checks every form shares (bindless handle, Begin/End, pending
/// primitives flushed, format) followed by the attach.
void texBufferForTexture(GlContext* ctx, TextureObject* texture, GLenum internalformat, uint32_t buffer,
                         int64_t offset, int64_t size);

/// Drops one buffer reference; the buffer is destroyed at zero.
void releaseBufferReference(BufferObject* buffer, GlContext* ctx);

/// Drops the texture's attachment and its buffer reference at once
/// (deletion of the texture); nothing without one.
void detachBufferTexture(GlContext* ctx, TextureObject* texture);

/// The per-binding check of draws, handles and sharing: immutable textures
/// pass untouched; other non-buffer textures by their completeness for
/// \p sampler (\p mask receives the usable levels); a buffer texture passes
/// with an attachment, raising the texture's dirty bits when the buffer's
/// data store was replaced since the last check.
bool validateTextureBinding(GlContext* ctx, TextureObject* texture, const SamplerParams& sampler, uint32_t& mask);

} // namespace qa
