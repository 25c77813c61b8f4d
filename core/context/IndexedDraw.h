// Indexed draw set-up: where the indices of a glDrawElements-family draw
// come from (the bound element-array buffer, a captured index buffer or
// client memory), their type, size and restart index, and the hand-over to
// the draw front end's common indexed-draw tail.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

namespace resources {
struct BufferStore;
}

/// Where a draw reads client indices from.
struct DataDescriptor {
  const void* data;
  /// Where reading starts.
  const void* current;
  uint8_t flag;
  /// Bytes from data.
  uint64_t length;
  uint32_t word;
};

/// The captured index buffer that display lists and the bounding-box
/// optimisation draw from: used while active is 1 and store is given.
struct IndexBufferCapture {
  uint8_t active;
  resources::BufferStore* store;
};

/// The index source of the current indexed draw (draw bookkeeping region).
struct IndexedDrawState {
  /// The GL type of the indices last drawn and its index format code.
  GLenum indexType;
  uint32_t indexFormat;
  /// count × index size.
  uint64_t indexByteCount;
  int32_t elementCount;
  int32_t drawCount;
  int32_t baseVertex;
  /// 1 from set-up until the tail has drawn.
  uint8_t inProgress;
  /// Cleared at the start of every indexed draw.
  uint32_t perDrawWord;
  /// Cleared once the source is known.
  uint32_t clearedWord;
  uint8_t clearedByte;
  /// 1 when the indices lie at offset in a buffer's store.
  uint8_t offsetMode;
  uint64_t offset;
  /// The data store the indices lie in, or clientIndices.
  const void* source;
  /// The source of the draw before; a change marks the index state dirty.
  const void* previousSource;
  /// The descriptor of indices read from client memory or, at a misaligned
  /// offset, through a CPU mapping of the buffer.
  DataDescriptor clientIndices;
  IndexBufferCapture capturedIndexBuffer;
  /// The restart index the draw uses.
  uint32_t restartIndex;
  /// The restart index the application set (glPrimitiveRestartIndex).
  uint32_t primitiveRestartIndex;
};

/// Bit 0 of VertexDrawParameters::dirty: the base vertex changed.
constexpr uint32_t kDrawParametersBaseVertexDirty = 1u << 0;

/// What the hardware context hands a vertex program that reads draw
/// parameters.
struct VertexDrawParameters {
  /// 1 when the bound vertex program reads draw parameters.
  uint8_t programReadsDrawParameters;
  /// Cleared by each indexed draw: the first always, the second when the
  /// program reads draw parameters.
  uint8_t bytes[2];
  int32_t baseVertex;
  uint32_t dirty;
};

/// Sets up one indexed draw and hands it to submitIndexedDraw. indexSize,
/// indexFormat and fixedRestartIndex belong to type (1, 0, 0xFF for
/// GL_UNSIGNED_BYTE; 2, 1, 0xFFFF for GL_UNSIGNED_SHORT; 4, 2, 0xFFFFFFFF
/// for GL_UNSIGNED_INT); indices is a byte offset while an element-array
/// buffer is bound, else a client pointer. GL_INVALID_OPERATION for an
/// element buffer mapped for access without its second mapping flag,
/// GL_OUT_OF_MEMORY when a misaligned offset's CPU mapping fails. Nothing is
/// drawn for count 0, an element buffer without storage, null client
/// indices, or an index range outside the buffer's store (the offset is
/// taken in 64 bits).
void drawElementsCore(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, uint32_t indexSize,
                      uint32_t indexFormat, uint32_t fixedRestartIndex, GLsizei drawCount,
                      const void* indices, GLint baseVertex);

/// The draw front end's common indexed-draw tail: draws count indices of
/// the context's index source with mode and clears the in-progress byte.
void submitIndexedDraw(GlContext* ctx, GLenum mode, GLsizei count);

/// What the stand-in tail was last handed on this thread, until the draw
/// front end draws for real.
struct SubmittedIndexedDraw {
  GlContext* context;
  GLenum mode;
  GLsizei count;
  const void* source;
  uint8_t offsetMode;
  uint64_t offset;
  uint64_t indexByteCount;
  uint32_t restartIndex;
  /// The first bytes of client-memory indices, as the tail read them.
  uint8_t clientIndexBytes[64];
  uint32_t clientIndexByteCount;
  /// Draws handed over on this thread.
  uint64_t drawsSubmitted;
};
const SubmittedIndexedDraw& lastSubmittedIndexedDraw();

} // namespace qa
