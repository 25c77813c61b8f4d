// The GPU-sourced draws.
#include "core/draw/DrawIndirect.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/draw/DrawFrontEnd.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/resources/BufferBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/GpuContextState.h"

#include <cstring>

namespace qa::draw {
namespace {

// Records the error and returns false, so a check can report and leave in one statement.
bool fail(GlContext* ctx, GLenum error) {
  recordGlError(ctx, error);
  return false;
}

/// ES indirect draws read every enabled array from a buffer object of a
/// vertex array object of their own.
bool checkEsVertexArrays(GlContext* ctx) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  // The two masks must match exactly: with arrays 0 and 1 enabled (0b11) and only array 0 in a
  // buffer (0b01), the draw is refused. Name 0 is the default vertex array object and is refused
  // even when its arrays all lie in buffers.
  if (vao->name == 0 || vao->enabledMask != vao->enabledBufferBackedMask)
    return fail(ctx, GL_INVALID_OPERATION);
  return true;
}

// Null when the context has no such target or nothing is bound to it. Callers treat null and a
// buffer of name 0 alike, as no buffer.
BufferObject* indirectBuffer(GlContext* ctx) {
  uint32_t index = 0;
  if (!bufferTargetIndex(ctx, GL_DRAW_INDIRECT_BUFFER, index))
    return nullptr;
  return ctx->vertexArrayBindings.buffers[index];
}


BufferObject* parameterBuffer(GlContext* ctx) {
  uint32_t index = 0;
  if (!bufferTargetIndex(ctx, kGlParameterBuffer, index))
    return nullptr;
  return ctx->vertexArrayBindings.buffers[index];
}

// The range check, the CPU loop and the GPU submission all take their stride from here, so they
// agree on where each record lies.
uint32_t strideOf(const IndirectCommands& commands, uint32_t recordBytes) {
  return commands.stride ? commands.stride : recordBytes;
}

/// The buffer's checks; on success \p at is the first record's offset in
/// the buffer's GPU allocation.
bool checkIndirectRecords(GlContext* ctx, BufferObject* buffer, const IndirectCommands& commands,
                          uint32_t recordBytes, uint64_t& at) {
  const uint64_t offset = uint64_t(reinterpret_cast<uintptr_t>(commands.indirect));
  if (mappedWithoutPersistence(buffer))
    return fail(ctx, GL_INVALID_OPERATION);
  if (offset % 4)
    return fail(ctx, GL_INVALID_VALUE);
  // The last record needs only its own size, not a full stride. Three records of 20 bytes with
  // stride 0 span 2 x 20 + 20 = 60 bytes; a draw count of 0 still asks for one record. The product
  // of two 32-bit values plus one record fits in 64 bits.
  const uint64_t span =
      uint64_t(commands.drawCount > 1 ? commands.drawCount - 1 : 0) * strideOf(commands, recordBytes) + recordBytes;
  // The order matters: a negative size would become huge when cast, and the subtraction would wrap
  // if the offset were past the end.
  if (buffer->size < 0 || offset > uint64_t(buffer->size) || uint64_t(buffer->size) - offset < span)
    return fail(ctx, GL_INVALID_OPERATION);
  const BufferUploader* up = buffer->store.uploader;
  // The application's offset counts from the start of the buffer, while the GPU reads from an
  // allocation in which the buffer may begin further in.
  at = (buffer->store.gpuBacked && up ? up->offset : 0) + offset;
  return true;
}

// True when at least one enabled array has no buffer behind it. The GPU cannot fetch such an array
// by itself, so the callers then read the records on the CPU.
bool readsClientArrays(GlContext* ctx) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  return (vao->enabledMask & ~vao->enabledBufferBackedMask) != 0;
}

/// The CPU copy of a record of a buffer, or of client memory.
bool readRecord(GlContext* ctx, BufferObject* buffer, const void* indirect, uint32_t* words, uint32_t bytes) {
  // With a buffer, the pointer is really a byte offset and is added to the mapping; without one it
  // is used as it stands. False only when the mapping fails.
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

/// The records drawn on the CPU one after another, through \p draw; from
/// the second on the draw validator is not run again unless every
/// primitive is flushed.
template <typename Draw>
void drawOnCpu(GlContext* ctx, BufferObject* buffer, const IndirectCommands& commands, uint32_t recordBytes,
               Draw draw) {
  DrawParameters& p = drawState(ctx).params;
  const SettingsValues& s = settings();
  const uint8_t skip = (s.OGL_finishPerPrimitive || s.OGL_flushCommandBufferPerPrimitive) ? 0 : 1;
  const uintptr_t first = reinterpret_cast<uintptr_t>(commands.indirect);
  const uint32_t stride = strideOf(commands, recordBytes);
  // Five words hold the larger, indexed record; an array record fills the first four.
  uint32_t command[5];
  for (uint32_t i = 0; i < commands.drawCount; ++i) {
    // The start may be an offset or an address, so the step is done on integers: start 16, stride
    // 20 and i = 2 give 56.
    const void* at = reinterpret_cast<const void*>(first + uintptr_t(uint64_t(i) * stride));
    // Leaves the loop rather than the function, so that the flag below is still reset.
    if (!readRecord(ctx, buffer, at, command, recordBytes))
      break;
    if (i)
      p.skipDrawValidation = skip;
    draw(command);
  }
  // Left set, the flag would make a later, unrelated draw skip its validation.
  p.skipDrawValidation = 0;
}

// The record's words are count, instance count, first vertex and base instance. A count of 0 draws
// nothing, but the instance values are still set and put back to rest.
void clientArraysIndirect(GlContext* ctx, GLenum mode, const uint32_t* command) {
  beginInstancedDraw(ctx, command[1], command[3]);
  if (command[0])
    drawArraysFrontEnd(ctx, mode, int32_t(command[2]), int32_t(command[0]));
  endInstancedDraw(ctx);
}

// The record's words are count, instance count, first index, base vertex and base instance. The
// first index becomes a byte offset: 6 with GL_UNSIGNED_SHORT gives 12. The range is passed as not
// known, since the record does not tell which vertices its indices reach.
void clientElementsIndirect(GlContext* ctx, GLenum mode, GLenum type, const uint32_t* command) {
  IndexTypeInfo info{};
  // The result can be ignored because drawElementsIndirect has already refused other types.
  indexTypeInfo(type, info);
  beginInstancedDraw(ctx, command[1], command[4]);
  const BufferObject* elements = ctx->vertexArrayBindings.current->elementArrayBuffer;
  if (elements && mappedWithoutPersistence(elements))
    recordGlError(ctx, GL_INVALID_OPERATION);
  else if (command[0])
    setupIndexedDraw(ctx, mode, int32_t(command[0]), type, IndexRange{0, command[0], 0},
                     reinterpret_cast<const void*>(uintptr_t(uint64_t(command[2]) * info.size)),
                     int32_t(command[3]));
  endInstancedDraw(ctx);
}

// Does nothing more than clear the first byte unless the program reads the base vertex. The dirty
// bit is raised only when the stored base vertex really changes to 0.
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

bool parameterBufferCount(GlContext* ctx, int64_t offset, int32_t maxDrawCount, int32_t& count) {
  constexpr uint64_t kValueBytes = 4;
  // Comes before the other checks, so a bad offset or a missing buffer records no error when the
  // maximum is below 1.
  if (maxDrawCount < 1)
    return false;
  // A negative offset would read before the buffer's mapping.
  if (offset < 0 || offset % 4)
    return fail(ctx, GL_INVALID_VALUE);
  BufferObject* buffer = parameterBuffer(ctx);
  // The size is known to be at least 4 before 4 is subtracted, so the unsigned difference cannot
  // wrap. In a 16-byte buffer the last valid offset is 12.
  if (!buffer || buffer->name == 0 || buffer->mapped || buffer->size < 0 ||
      uint64_t(buffer->size) < kValueBytes || uint64_t(offset) > uint64_t(buffer->size) - kValueBytes)
    return fail(ctx, GL_INVALID_OPERATION);
  const uint8_t* data = mapStoreData(ctx, buffer->store);
  if (!data)
    return fail(ctx, GL_INVALID_OPERATION);
  int32_t value = 0;
  std::memcpy(&value, data + offset, sizeof(value));
  // A stored 7 with a maximum of 5 gives 5.
  count = value < maxDrawCount ? value : maxDrawCount;
  return true;
}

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

// Takes one of three routes: records from client memory, records from a buffer replayed on the CPU
// because some array is in client memory, or a single GPU submission.
void drawArraysIndirect(GlContext* ctx, GLenum mode, const IndirectCommands& commands) {
  BufferObject* buffer = indirectBuffer(ctx);
  auto draw = [&](const uint32_t* command) { clientArraysIndirect(ctx, mode, command); };
  if (!buffer || buffer->name == 0) {
    if (ctx->version.gles || ctx->version.deprecatedRemoved) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    // A null pointer draws nothing and records no error.
    if (commands.indirect)
      drawOnCpu(ctx, nullptr, commands, kArraysIndirectRecordBytes, draw);
    return;
  }
  uint64_t at = 0;
  if (!checkIndirectRecords(ctx, buffer, commands, kArraysIndirectRecordBytes, at))
    return;
  if (readsClientArrays(ctx)) {
    drawOnCpu(ctx, buffer, commands, kArraysIndirectRecordBytes, draw);
    return;
  }
  setIndirectDrawParameters(ctx, false);
  submitIndirectDraw(ctx, mode, buffer, at, commands.drawCount, strideOf(commands, kArraysIndirectRecordBytes));
}

void drawElementsIndirect(GlContext* ctx, GLenum mode, GLenum type, const IndirectCommands& commands) {
  BufferObject* elements = ctx->vertexArrayBindings.current->elementArrayBuffer;
  // Required on every route, even when the records themselves come from client memory.
  if (!elements || elements->name == 0 || mappedWithoutPersistence(elements)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  IndexTypeInfo info{};
  if (!indexTypeInfo(type, info)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  BufferObject* buffer = indirectBuffer(ctx);
  auto draw = [&](const uint32_t* command) { clientElementsIndirect(ctx, mode, type, command); };
  if (!buffer || buffer->name == 0) {
    if (ctx->version.gles || ctx->version.deprecatedRemoved) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    if (commands.indirect)
      drawOnCpu(ctx, nullptr, commands, kElementsIndirectRecordBytes, draw);
    return;
  }
  uint64_t at = 0;
  if (!checkIndirectRecords(ctx, buffer, commands, kElementsIndirectRecordBytes, at))
    return;
  if (readsClientArrays(ctx)) {
    drawOnCpu(ctx, buffer, commands, kElementsIndirectRecordBytes, draw);
    return;
  }
  if (!elements->store.gpuBacked)
    return;
  DrawState& state = drawState(ctx);
  DrawParameters& p = state.params;
  // Must compare before the assignments below overwrite the previous draw's type and store.
  if (type != p.indexType || p.indexStore != &elements->store)
    ctx->flags |= kFlagIndexBufferDirty;
  p.indexType = type;
  p.indexSizeShift = info.shift;
  p.indexSource = p.indexStore = &elements->store;
  p.indexed = 1;
  // The set-up points at the start of the index buffer; each record's first index selects its own
  // place from there.
  p.indexOffset = 0;
  // The flag may also have been set before this call. It is consumed here, and passed on to the
  // hardware state if there is one.
  if (ctx->flags & kFlagIndexBufferDirty) {
    ctx->flags &= ~kFlagIndexBufferDirty;
    if (GpuContextState* gpu = gpuState(ctx))
      gpu->hardware.dirty.pipelineDirty |= kPipelineDirtyIndexBufferChanged;
  }
  // The fixed mode takes the largest value of the index type, such as 0xFFFF for shorts, in
  // preference to the context's restart index.
  state.cutIndex = (state.primitiveRestartMode & kRestartFixedIndex) ? info.fixedRestartIndex : restartIndex(ctx);
  setIndirectDrawParameters(ctx, true);
  submitIndirectDraw(ctx, mode, buffer, at, commands.drawCount, strideOf(commands, kElementsIndirectRecordBytes));
}

} // namespace qa::draw
