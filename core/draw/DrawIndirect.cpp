// The GPU-sourced draws of the OpenGL ES tables.
#include "core/draw/DrawIndirect.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/draw/DrawFrontEnd.h"
#include "core/draw/DrawState.h"
#include "core/resources/BufferBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/GpuContextState.h"

#include <cstring>

namespace qa::draw {
namespace {

bool fail(GlContext* ctx, GLenum error) {
  recordGlError(ctx, error);
  return false;
}

/// ES indirect draws read every enabled array from a buffer object of a
/// vertex array object of their own.
bool checkEsVertexArrays(GlContext* ctx) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  if (vao->name == 0 || vao->enabledMask != vao->enabledBufferBackedMask)
    return fail(ctx, GL_INVALID_OPERATION);
  return true;
}

BufferObject* indirectBuffer(GlContext* ctx) {
  uint32_t index = 0;
  if (!bufferTargetIndex(ctx, GL_DRAW_INDIRECT_BUFFER, index))
    return nullptr;
  return ctx->vertexArrayBindings.buffers[index];
}

bool mappedWithoutImmutable(const BufferObject* buffer) { return buffer->mapped && !buffer->immutable; }

/// The buffer's checks; on success \p at is the record's offset in the
/// buffer's GPU allocation.
bool checkIndirectRecord(GlContext* ctx, BufferObject* buffer, const void* indirect, uint32_t recordBytes,
                         uint64_t& at) {
  const uint64_t offset = uint64_t(reinterpret_cast<uintptr_t>(indirect));
  if (mappedWithoutImmutable(buffer))
    return fail(ctx, GL_INVALID_OPERATION);
  if (offset % 4)
    return fail(ctx, GL_INVALID_VALUE);
  if (buffer->size < 0 || offset > uint64_t(buffer->size) || uint64_t(buffer->size) - offset < recordBytes)
    return fail(ctx, GL_INVALID_OPERATION);
  const BufferUploader* up = buffer->store.uploader;
  at = (buffer->store.gpuBacked && up ? up->offset : 0) + offset;
  return true;
}

bool readsClientArrays(GlContext* ctx) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  return (vao->enabledMask & ~vao->enabledBufferBackedMask) != 0;
}

/// The CPU copy of a record of a buffer, or of client memory.
bool readRecord(GlContext* ctx, BufferObject* buffer, const void* indirect, uint32_t* words, uint32_t bytes) {
  const uint8_t* from = static_cast<const uint8_t*>(indirect);
  if (buffer) {
    const uint8_t* data = mapStoreData(ctx, buffer->store);
    if (!data)
      return false;
    from = data + reinterpret_cast<uintptr_t>(indirect);
  }
  std::memcpy(words, from, bytes);
  return true;
}

void clientArraysIndirect(GlContext* ctx, GLenum mode, const uint32_t* command) {
  beginInstancedDraw(ctx, command[1], command[3]);
  if (command[0])
    drawArraysFrontEnd(ctx, mode, int32_t(command[2]), int32_t(command[0]));
  endInstancedDraw(ctx);
}

void clientElementsIndirect(GlContext* ctx, GLenum mode, GLenum type, const uint32_t* command) {
  IndexTypeInfo info{};
  indexTypeInfo(type, info);
  beginInstancedDraw(ctx, command[1], command[4]);
  const BufferObject* elements = ctx->vertexArrayBindings.current->elementArrayBuffer;
  if (elements && mappedWithoutImmutable(elements))
    recordGlError(ctx, GL_INVALID_OPERATION);
  else if (command[0])
    setupIndexedDraw(ctx, mode, int32_t(command[0]), type, IndexRange{0, command[0], 0},
                     reinterpret_cast<const void*>(uintptr_t(uint64_t(command[2]) * info.size)),
                     int32_t(command[3]));
  endInstancedDraw(ctx);
}

void setIndirectDrawParameters(GlContext* ctx, bool indexed) {
  VertexDrawParameters& hw = ctx->vertexDrawParameters;
  hw.bytes[0] = 0;
  if (!drawState(ctx).program.readsBaseVertex)
    return;
  hw.bytes[0] = 1;
  hw.bytes[1] = indexed ? 1 : 0;
  if (hw.baseVertex != 0) {
    hw.baseVertex = 0;
    hw.dirty |= kDrawParametersBaseVertexDirty;
  }
}

} // namespace

bool checkIndirectArrays(GlContext* ctx, GLenum mode) {
  if (isQuadsMode(mode) && (ctx->version.deprecatedRemoved || ctx->version.gles))
    return fail(ctx, GL_INVALID_ENUM);
  return !ctx->version.gles || checkEsVertexArrays(ctx);
}

bool checkIndirectElements(GlContext* ctx, GLenum mode) {
  if (!ctx->version.gles)
    return true;
  if (isQuadsMode(mode))
    return fail(ctx, GL_INVALID_ENUM);
  return checkEsVertexArrays(ctx);
}

void drawArraysIndirectGles(GlContext* ctx, GLenum mode, const void* indirect) {
  BufferObject* buffer = indirectBuffer(ctx);
  uint32_t command[4];
  if (!buffer || buffer->name == 0) {
    if (ctx->version.gles || ctx->version.deprecatedRemoved) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    if (indirect && readRecord(ctx, nullptr, indirect, command, sizeof(command)))
      clientArraysIndirect(ctx, mode, command);
    return;
  }
  uint64_t at = 0;
  if (!checkIndirectRecord(ctx, buffer, indirect, kArraysIndirectRecordBytes, at))
    return;
  if (readsClientArrays(ctx)) {
    if (readRecord(ctx, buffer, indirect, command, sizeof(command)))
      clientArraysIndirect(ctx, mode, command);
    return;
  }
  setIndirectDrawParameters(ctx, false);
  submitIndirectDraw(ctx, mode, buffer, at, 1, kArraysIndirectRecordBytes);
}

void drawElementsIndirectGles(GlContext* ctx, GLenum mode, GLenum type, const void* indirect) {
  BufferObject* elements = ctx->vertexArrayBindings.current->elementArrayBuffer;
  if (!elements || elements->name == 0 || mappedWithoutImmutable(elements)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  IndexTypeInfo info{};
  if (!indexTypeInfo(type, info)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  BufferObject* buffer = indirectBuffer(ctx);
  uint32_t command[5];
  if (!buffer || buffer->name == 0) {
    if (ctx->version.gles || ctx->version.deprecatedRemoved) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    if (indirect && readRecord(ctx, nullptr, indirect, command, sizeof(command)))
      clientElementsIndirect(ctx, mode, type, command);
    return;
  }
  uint64_t at = 0;
  if (!checkIndirectRecord(ctx, buffer, indirect, kElementsIndirectRecordBytes, at))
    return;
  if (readsClientArrays(ctx)) {
    if (readRecord(ctx, buffer, indirect, command, sizeof(command)))
      clientElementsIndirect(ctx, mode, type, command);
    return;
  }
  if (!elements->store.gpuBacked)
    return;
  DrawState& state = drawState(ctx);
  DrawParameters& p = state.params;
  if (type != p.indexType || p.indexStore != &elements->store)
    ctx->flags |= kFlagIndexBufferDirty;
  p.indexType = type;
  p.indexSizeShift = info.shift;
  p.indexSource = p.indexStore = &elements->store;
  p.indexed = 1;
  p.indexOffset = 0;
  if (ctx->flags & kFlagIndexBufferDirty) {
    ctx->flags &= ~kFlagIndexBufferDirty;
    if (GpuContextState* gpu = gpuState(ctx))
      gpu->hardware.dirty.pipelineDirty |= kPipelineDirtyIndexBufferChanged;
  }
  state.cutIndex = (state.primitiveRestartMode & kRestartFixedIndex) ? info.fixedRestartIndex : restartIndex(ctx);
  setIndirectDrawParameters(ctx, true);
  submitIndirectDraw(ctx, mode, buffer, at, 1, kElementsIndirectRecordBytes);
}

} // namespace qa::draw
