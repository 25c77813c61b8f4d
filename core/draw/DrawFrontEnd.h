// The draw front end: between the entry points' checks and the command
// emission. It fills the context's DrawParameters, splits array draws at
// the primitive-restart index, sets up the index source of indexed draws
// (copying client-memory indices into the context's index upload stream),
// submits GPU-sourced draws and keeps the buffer accounting around every
// draw (counters of appended client data, unmapping of vertex buffers).
//
// Index byte counts and upload sizes are 64-bit: indices that no store can
// hold record GL_OUT_OF_MEMORY and nothing is drawn. CPU reads of indices
// never pass the end of their store.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct BufferObject;
struct GlContext;

namespace resources {
struct BufferStore;
}

namespace draw {

/// The facts of one index type.
struct IndexTypeInfo {
  uint32_t size;
  uint32_t shift;
  uint32_t fixedRestartIndex;
};

/// GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT or GL_UNSIGNED_INT; false for any
/// other type. Every indexed draw asks: inline.
inline bool indexTypeInfo(GLenum type, IndexTypeInfo& info) {
  switch (type) {
  case GL_UNSIGNED_BYTE: info = {1, 0, 0xFF}; return true;
  case GL_UNSIGNED_SHORT: info = {2, 1, 0xFFFF}; return true;
  case GL_UNSIGNED_INT: info = {4, 2, 0xFFFFFFFFu}; return true;
  default: return false;
  }
}

/// One sequential draw of an already validated range.
void drawArraysFrontEnd(GlContext* ctx, uint32_t mode, int32_t first, int32_t count);

/// The range of an indexed draw as its entry point knows it.
struct IndexRange {
  uint32_t start;
  uint32_t end;
  uint8_t known;
};

/// The indexed set-up, then submitIndexedDraw. \p indices is a byte offset
/// while an element-array buffer is bound, else a client pointer.
void setupIndexedDraw(GlContext* ctx, uint32_t mode, int32_t count, GLenum type, const IndexRange& range,
                      const void* indices, int32_t baseVertex);

/// Draws \p count indices as DrawParameters describes them.
void submitIndexedDraw(GlContext* ctx, uint32_t mode, uint32_t count);

/// What uploadClientIndices achieved.
enum class IndexUpload : uint8_t {
  /// The indices are in the upload stream.
  Ready,
  /// Every index is the restart index: there is nothing to draw.
  NothingToDraw,
  /// An allocation or mapping failed.
  Failed,
};

/// Copies the indices of DrawParameters::indexStore into its upload stream,
/// computing the index range on the way where it is not known.
IndexUpload uploadClientIndices(GlContext* ctx);

/// Maps \p store for reading and writing and adds the store's offset; null
/// when it cannot be mapped.
uint8_t* mapStoreData(GlContext* ctx, resources::BufferStore& store);

/// \p drawCount GPU-sourced draws from \p buffer at \p offset (the byte
/// offset in the buffer's GPU allocation), \p stride bytes apart.
void submitIndirectDraw(GlContext* ctx, uint32_t mode, BufferObject* buffer, uint64_t offset, uint32_t drawCount,
                        uint32_t stride);

/// While capture runs, before a draw: the stores of the current
/// transform-feedback object's buffers are unmapped, so that the GPU writes
/// no store the CPU holds mapped. Always true.
bool unmapTransformFeedbackBuffers(GlContext* ctx);

/// After every draw: the per-draw counters, the write-back of current
/// attribute values, and the unmapping of the vertex buffers the draw
/// sourced.
void endDrawBufferAccess(GlContext* ctx);
/// Before a batch is submitted: the vertex buffers and the index store the
/// current draw holds mapped are unmapped.
void unmapVertexBuffersForSubmit(GlContext* ctx);
/// Unmaps the buffers of DrawParameters::mappedVertexBufferMask and clears
/// the mask.
void unmapSourcedVertexBuffers(GlContext* ctx);

/// The instanced wrapper: the draw's instance values, and their values at
/// rest afterwards (OGL_instanceCountOverrideRender, 0).
void beginInstancedDraw(GlContext* ctx, uint32_t instanceCount, uint32_t baseInstance);
void endInstancedDraw(GlContext* ctx);

} // namespace draw
} // namespace qa
