// Transform feedback objects: the record, its allowed draw modes and the
// binding steps of GL_TRANSFORM_FEEDBACK_BUFFER.
#include "core/resources/TransformFeedbackObject.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/resources/TransformFeedbackProgram.h"
#include "core/resources/detail/PluralBind.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

using detail::kPluralBindFailed;

/// The generic GL_TRANSFORM_FEEDBACK_BUFFER binding's target index.
constexpr uint32_t kTransformFeedbackTargetIndex = 4;

/// Allowed draw modes by captured primitive, desktop and OpenGL ES: ES
/// also draws the adjacency forms of lines and triangles.
struct CaptureModes {
  uint32_t primitiveMode;
  uint32_t desktop;
  uint32_t gles;
};

constexpr CaptureModes kCaptureModes[] = {
    {GL_POINTS, 0x1, 0x1},
    {GL_LINES, 0xE, 0xC0E},
    {GL_TRIANGLES, 0x3F0, 0x33F0},
};

void releaseBuffer(GlContext* ctx, BufferObject*& buffer) {
  BufferObject* former = buffer;
  buffer = nullptr;
  if (former)
    releaseObjectReference(ctx, former);
}

} // namespace

uint32_t captureDrawModes(uint32_t primitiveMode, bool gles) {
  for (const CaptureModes& row : kCaptureModes)
    if (row.primitiveMode == primitiveMode)
      return gles ? row.gles : row.desktop;
  return 0;
}

void TransformFeedbackObject::recomputeAllowedDrawModes() {
  if (state != kTransformFeedbackActive) {
    allowedDrawModes = kEveryDrawMode;
    return;
  }
  uint32_t modes = captureDrawModes(primitiveMode, owner && owner->version.gles);
  if (modeFromGeometryStage)
    modes = emittedPrimitiveMode < 32 && ((modes >> emittedPrimitiveMode) & 1) ? kEveryDrawMode : 0;
  allowedDrawModes = modes;
}

void TransformFeedbackObject::setModeFromGeometryStage(uint8_t flag) {
  if (modeFromGeometryStage == flag)
    return;
  modeFromGeometryStage = flag;
  recomputeAllowedDrawModes();
}

void TransformFeedbackObject::setEmittedPrimitiveMode(uint32_t mode) {
  if (emittedPrimitiveMode == mode)
    return;
  emittedPrimitiveMode = mode;
  recomputeAllowedDrawModes();
}

GLenum TransformFeedbackObject::bindBuffer(GlContext* ctx, uint32_t index, uint32_t bufferName,
                                           bool lockTable, bool indexedOnly) {
  if (capturing())
    return GL_INVALID_OPERATION;
  if (index >= kTransformFeedbackBindingCount)
    return GL_INVALID_VALUE;
  NameTableLock lock(lockTable >= indexedOnly ? ctx->bufferTable : nullptr);
  // A name the generic bind refuses has its error recorded there; the
  // numbered point stays as it was.
  if (!indexedOnly && !bindBufferCore(ctx, kTransformFeedbackTargetIndex, bufferName))
    return kTransformFeedbackErrorRecorded;
  BufferObject* buffer = nullptr;
  if (bufferName != 0) {
    buffer = getOrCreateBufferObject(ctx, bufferName);
    if (!buffer)
      return GL_OUT_OF_MEMORY;
    retainObject(buffer);
  }
  TransformFeedbackBinding& binding = bindings[index];
  if (binding.buffer)
    binding.programmedStoreGeneration = 0;
  releaseBuffer(ctx, binding.buffer);
  binding.bufferName = bufferName;
  binding.buffer = buffer;
  return GL_NO_ERROR;
}

GLenum TransformFeedbackObject::bindBufferRange(GlContext* ctx, uint32_t index,
                                                uint32_t bufferName, int64_t offset, int64_t size,
                                                bool lockTable, bool indexedOnly) {
  if ((offset & 3) != 0 || (size & 3) != 0)
    return GL_INVALID_VALUE;
  GLenum error = bindBuffer(ctx, index, bufferName, lockTable, indexedOnly);
  if (error != GL_NO_ERROR)
    return error;
  TransformFeedbackBinding& binding = bindings[index];
  binding.offset = bufferName ? offset : 0;
  binding.size = bufferName ? size : 0;
  return GL_NO_ERROR;
}

GLenum TransformFeedbackObject::bindBufferBase(GlContext* ctx, uint32_t index,
                                               uint32_t bufferName, bool lockTable,
                                               bool indexedOnly) {
  GLenum error = bindBuffer(ctx, index, bufferName, lockTable, indexedOnly);
  if (error != GL_NO_ERROR)
    return error;
  bindings[index].offset = 0;
  bindings[index].size = 0;
  return GL_NO_ERROR;
}

void TransformFeedbackObject::bindBuffersRange(GlContext* ctx, uint32_t first, GLsizei count,
                                               const GLuint* buffers, const GLintptr* offsets,
                                               const GLsizeiptr* sizes) {
  if (!detail::pluralSpanFits(ctx, first, count, kTransformFeedbackBindingCount))
    return;
  NameTableLock lock(ctx->bufferTable);
  for (GLsizei i = 0; i < count; ++i) {
    uint32_t index = first + uint32_t(i);
    uint32_t name = buffers ? buffers[i] : 0;
    if (buffers) {
      if (!detail::pluralRangeEntryValid(ctx, i, name, offsets[i], sizes[i]))
        continue;
      if ((offsets[i] & 3) != 0 || (sizes[i] & 3) != 0) {
        recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kPluralBindFailed, int(i));
        continue;
      }
    }
    GLenum error = bindBuffer(ctx, index, name, false, true);
    if (error != GL_NO_ERROR) {
      recordGlErrorWithMessage(ctx, error, kPluralBindFailed, int(i));
      continue;
    }
    bindings[index].offset = name ? offsets[i] : 0;
    bindings[index].size = name ? sizes[i] : 0;
  }
}

void TransformFeedbackObject::bindBuffersBase(GlContext* ctx, uint32_t first, GLsizei count,
                                              const GLuint* buffers) {
  if (!detail::pluralSpanFits(ctx, first, count, kTransformFeedbackBindingCount))
    return;
  NameTableLock lock(ctx->bufferTable);
  for (GLsizei i = 0; i < count; ++i) {
    uint32_t index = first + uint32_t(i);
    if (!buffers) {
      GLenum error = capturing()                                   ? GL_INVALID_OPERATION
                     : index >= kTransformFeedbackBindingCount ? GL_INVALID_VALUE
                                                                   : GL_NO_ERROR;
      if (error != GL_NO_ERROR)
        recordGlErrorWithMessage(ctx, error, kPluralBindFailed, int(i));
      else
        unbindPoint(ctx, index);
      continue;
    }
    if (buffers[i] != 0 && !detail::pluralNameHasBuffer(ctx, buffers[i], i))
      continue;
    GLenum error = bindBuffer(ctx, index, buffers[i], false, true);
    if (error != GL_NO_ERROR) {
      recordGlErrorWithMessage(ctx, error, kPluralBindFailed, int(i));
      continue;
    }
    bindings[index].offset = 0;
    bindings[index].size = 0;
  }
}

void TransformFeedbackObject::unbindPoint(GlContext* ctx, uint32_t index) {
  TransformFeedbackBinding& binding = bindings[index];
  if (binding.buffer)
    binding.programmedStoreGeneration = 0;
  releaseBuffer(ctx, binding.buffer);
  binding.bufferName = 0;
  binding.offset = 0;
  binding.size = 0;
}

void TransformFeedbackObject::dropDeletedBuffer(GlContext* ctx, uint32_t bufferName) {
  const bool exists = findObject(ctx->bufferTable, bufferName) != nullptr;
  for (TransformFeedbackBinding& binding : bindings) {
    if (binding.bufferName != bufferName)
      continue;
    binding.bufferName = 0;
    if (!exists)
      continue;
    releaseBuffer(ctx, binding.buffer);
    // A range being captured keeps its place until End.
    if (binding.activeBuffer)
      continue;
    binding.offset = 0;
    binding.size = 0;
    binding.programmedStoreGeneration = 0;
  }
}

void TransformFeedbackObject::destroy(GlContext* ctx) {
  for (TransformFeedbackBinding& binding : bindings) {
    releaseBuffer(ctx, binding.buffer);
    releaseBuffer(ctx, binding.activeBuffer);
  }
  releaseProgram(ctx);
  if (writeOffsetBuffer) {
    GpuContextState* gpu = draw::gpuState(ctx);
    writeOffsetBuffer->dispose(gpu ? gpu->commandBuffer : nullptr, writeOffsetBuffer);
    writeOffsetMapping = nullptr;
  }
  std::free(pausedStagePrograms);
  pausedStagePrograms = nullptr;
  std::free(label);
  label = nullptr;
}

void initTransformFeedbackObject(TransformFeedbackObject* object, GlContext* ctx, uint32_t name) {
  object->next = nullptr;
  object->name = name;
  object->refCount.store(1, std::memory_order_relaxed);
  object->label = nullptr;
  std::memset(object->bindings, 0, sizeof object->bindings);
  object->owner = ctx;
  object->state = kTransformFeedbackInactive;
  object->countState = 0;
  std::memset(object->streamSlots, 0, sizeof object->streamSlots);
  object->saveSerial = 0;
  object->writeOffsetBuffer = nullptr;
  object->writeOffsetMapping = nullptr;
  object->capturedBufferCount = 0;
  object->buffersProgrammed = 0;
  object->primitiveMode = 0;
  object->allowedDrawModes = kEveryDrawMode;
  object->emittedPrimitiveMode = 0;
  object->modeFromGeometryStage = 0;
  object->cpuCounting = 0;
  object->xfbProgram = nullptr;
  object->pausedLinkCount = 0;
  object->pausedPipeline = 0;
  object->pausedStagePrograms = nullptr;
}

void destroyTransformFeedbackObject(GlContext* ctx, TransformFeedbackObject* object) {
  object->destroy(ctx);
  object->~TransformFeedbackObject();
  std::free(object);
}

void releaseTransformFeedbackObject(GlContext* ctx, TransformFeedbackObject* object) {
  if (object && object->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    object->factory->destroy(ctx, object);
}

} // namespace qa
