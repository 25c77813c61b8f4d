// The direct-state vertex-array calls: each names its vertex array object
// and, for the offset calls, its buffer, runs the core of its non-direct
// counterpart on them and marks the context's dirty state only when the
// object is the current one.
//
// The two objects are looked up one after the other, each under its own
// namespace's lock, so that the two locks are never held together. The
// buffer keeps the reference of its lookup until the core has attached it:
// a sharing context deleting the buffer in between cannot free it under
// the call.
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"
#include "core/resources/VertexAttribArrays.h"
#include "core/resources/detail/ClientArrayEnums.h"

#include <cstdint>

namespace qa {
namespace {

bool isPacked2101010(GLenum type) {
  return type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV;
}

bool fail(GlContext* ctx, GLenum error) {
  recordGlError(ctx, error);
  return false;
}

/// A lost context stops the call, glBegin/glEnd refuses it, pending
/// immediate-mode vertices are drawn.
GlContext* enterDirectStateCall() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !ctx->vertexArrayBindings.current)
    return nullptr;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  return ctx;
}

/// The named object, under the vertex-array namespace's lock. The lookup's
/// reference is dropped at once: vertex array objects are never shared, so
/// nothing but this thread can end the object during the call.
VertexArrayObject* lookUpVertexArray(GlContext* ctx, GLuint vaobj) {
  NameTableLock lock(ctx->vertexArrayTable);
  VertexArrayObject* vao = getVertexArrayForDsa(ctx, vaobj);
  if (vao)
    releaseObjectReference(ctx, vao);
  return vao;
}

/// The buffer of an offset call with a reference the caller drops
/// (releaseLookedUpBuffer): name 0 is the context's name-0 object, which
/// core profiles refuse; other names are made on first use except where
/// names must be generated.
BufferObject* lookUpBuffer(GlContext* ctx, GLuint name) {
  if (name == 0) {
    if (ctx->version.deprecatedRemoved) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return nullptr;
    }
    return ctx->defaultBufferObject;
  }
  NameTableLock lock(ctx->bufferTable);
  BufferObject* buffer = getOrCreateBufferObject(ctx, name);
  if (buffer)
    retainObject(buffer);
  return buffer;
}

void releaseLookedUpBuffer(GlContext* ctx, BufferObject* buffer) {
  if (buffer->name == 0)
    return;
  NameTableLock lock(ctx->bufferTable);
  releaseObjectReference(ctx, buffer);
}

/// A non-zero buffer with an offset that is negative as a signed 64-bit
/// value is GL_INVALID_VALUE.
bool checkOffset(GlContext* ctx, GLuint buffer, GLintptr offset) {
  return buffer == 0 || offset >= 0 || fail(ctx, GL_INVALID_VALUE);
}

const void* offsetAsPointer(GLintptr offset) { return reinterpret_cast<const void*>(offset); }

/// The skeleton of an offset member: both lookups, the offset check, the
/// member's own checks, the core, and the dirty marking of slot when vao
/// is current. check and core take (ctx, vao, buffer) and return false when
/// the call stops.
template <typename Check, typename Core>
void offsetMember(GLuint vaobj, GLuint bufferName, GLintptr offset, uint32_t slot, Check check, Core core) {
  GlContext* ctx = enterDirectStateCall();
  if (!ctx)
    return;
  VertexArrayObject* vao = lookUpVertexArray(ctx, vaobj);
  if (!vao)
    return;
  BufferObject* buffer = lookUpBuffer(ctx, bufferName);
  if (!buffer)
    return;
  const bool stored = check(ctx) && checkOffset(ctx, bufferName, offset) && core(ctx, vao, buffer);
  releaseLookedUpBuffer(ctx, buffer);
  if (stored && ctx->vertexArrayBindings.current == vao)
    markPointerDirty(ctx, vao, slot);
}

bool noCheck(GlContext*) { return true; }

/// The members without a buffer: the object lookup, then the member's
/// checks and core in one step.
template <typename Body>
void objectMember(GLuint vaobj, Body body) {
  GlContext* ctx = enterDirectStateCall();
  if (!ctx)
    return;
  if (VertexArrayObject* vao = lookUpVertexArray(ctx, vaobj))
    body(ctx, vao);
}

/// The slot of a glEnableVertexArrayEXT array; false (with the error) for
/// an array the context does not offer. The restart client state is
/// reported through restart.
bool clientArraySlot(GlContext* ctx, GLenum array, uint32_t& slot, bool& restart) {
  restart = false;
  const auto& extensions = ctx->info.extensions;
  if (array >= GL_TEXTURE0 && array < GL_TEXTURE0 + kTexCoordUnitCount) {
    slot = kSlotTexCoord0 + (array - GL_TEXTURE0);
    return true;
  }
  switch (array) {
  case kGlVertexArray:
    slot = kSlotPosition;
    return true;
  case kGlNormalArray:
    slot = kSlotNormal;
    return true;
  case kGlColorArray:
    slot = kSlotColor;
    return true;
  case kGlIndexArray:
    slot = kSlotColorIndex;
    return !ctx->version.deprecatedRemoved || fail(ctx, GL_INVALID_ENUM);
  case kGlTextureCoordArray:
    slot = kSlotTexCoord0 + ctx->vertexArrayBindings.clientActiveTexture;
    return true;
  case kGlEdgeFlagArray:
    slot = kSlotEdgeFlag;
    return true;
  case kGlFogCoordArray:
    slot = kSlotFogCoord;
    return true;
  case kGlSecondaryColorArray:
    slot = kSlotSecondaryColor;
    return true;
  case kGlPointSizeArrayOes:
    slot = kSlotPointSize;
    return extensions.enabled[Ext_GL_OES_point_size_array] || fail(ctx, GL_INVALID_ENUM);
  case kGlPrimitiveRestartNv:
    restart = true;
    return extensions.enabled[Ext_GL_NV_primitive_restart] || fail(ctx, GL_INVALID_ENUM);
  default:
    return fail(ctx, GL_INVALID_ENUM);
  }
}

void enableVertexArray(GLuint vaobj, GLenum array, bool enable) {
  GlContext* ctx = enterDirectStateCall();
  if (!ctx)
    return;
  VertexArrayObject* vao = lookUpVertexArray(ctx, vaobj);
  if (!vao)
    return;
  uint32_t slot = 0;
  bool restart = false;
  if (!clientArraySlot(ctx, array, slot, restart))
    return;
  if (restart) {
    ctx->vertexArrayBindings.nvPrimitiveRestart = enable;
    return;
  }
  if (slot >= kSlotTexCoord0 && slot < kSlotTexCoord0 + kTexCoordUnitCount)
    ctx->flags |= kContextFlagTexCoordArraysDirty;
  if (slot == kSlotPointSize) {
    ctx->flags |= kContextFlagPointSizeArrayDirty;
    uint32_t& fixedFunction = immediateStore(ctx).fixedFunctionAttribMask;
    fixedFunction = enable ? fixedFunction | (1u << kSlotPointSize) : fixedFunction & ~(1u << kSlotPointSize);
  }
  setVertexArrayEnable(ctx, vao, slot, enable);
}

void enableVertexArrayAttrib(GLuint vaobj, GLuint index, bool enable) {
  GlContext* ctx = enterDirectStateCall();
  if (!ctx)
    return;
  if (index >= kGenericAttribCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (VertexArrayObject* vao = lookUpVertexArray(ctx, vaobj))
    setVertexArrayEnable(ctx, vao, index, enable);
}

bool attribFormatRangeOk(GlContext* ctx, GLuint attribindex, GLuint relativeoffset) {
  return (attribindex < kGenericAttribCount && relativeoffset <= kMaxVertexAttribRelativeOffset) ||
         fail(ctx, GL_INVALID_VALUE);
}

} // namespace

void APIENTRY glVertexArrayVertexOffsetEXT(GLuint vaobj, GLuint buffer, GLint size, GLenum type, GLsizei stride,
                                           GLintptr offset) {
  offsetMember(vaobj, buffer, offset, kSlotPosition, noCheck,
               [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
                 return setVertexPointerCore(ctx, vao, b, size, type, stride, offsetAsPointer(offset));
               });
}

void APIENTRY glVertexArrayNormalOffsetEXT(GLuint vaobj, GLuint buffer, GLenum type, GLsizei stride,
                                           GLintptr offset) {
  offsetMember(vaobj, buffer, offset, kSlotNormal, noCheck,
               [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
                 return setNormalPointerCore(ctx, vao, b, type, stride, offsetAsPointer(offset));
               });
}

void APIENTRY glVertexArrayColorOffsetEXT(GLuint vaobj, GLuint buffer, GLint size, GLenum type, GLsizei stride,
                                          GLintptr offset) {
  offsetMember(vaobj, buffer, offset, kSlotColor, noCheck,
               [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
                 return setColorPointerCore(ctx, vao, b, size, type, stride, offsetAsPointer(offset));
               });
}

void APIENTRY glVertexArraySecondaryColorOffsetEXT(GLuint vaobj, GLuint buffer, GLint size, GLenum type,
                                                   GLsizei stride, GLintptr offset) {
  offsetMember(vaobj, buffer, offset, kSlotSecondaryColor, noCheck,
               [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
                 return setSecondaryColorPointerCore(ctx, vao, b, size, type, stride, offsetAsPointer(offset));
               });
}

void APIENTRY glVertexArrayFogCoordOffsetEXT(GLuint vaobj, GLuint buffer, GLenum type, GLsizei stride,
                                             GLintptr offset) {
  offsetMember(vaobj, buffer, offset, kSlotFogCoord, noCheck,
               [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
                 return setFogCoordPointerCore(ctx, vao, b, type, stride, offsetAsPointer(offset));
               });
}

void APIENTRY glVertexArrayTexCoordOffsetEXT(GLuint vaobj, GLuint buffer, GLint size, GLenum type, GLsizei stride,
                                             GLintptr offset) {
  GlContext* ctx = getLiveCurrentContext();
  const uint32_t unit = ctx ? ctx->vertexArrayBindings.clientActiveTexture : 0;
  offsetMember(vaobj, buffer, offset, kSlotTexCoord0 + unit, noCheck,
               [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
                 return setTexCoordPointerCore(ctx, vao, b, unit, size, type, stride, offsetAsPointer(offset));
               });
}

void APIENTRY glVertexArrayMultiTexCoordOffsetEXT(GLuint vaobj, GLuint buffer, GLenum texunit, GLint size,
                                                  GLenum type, GLsizei stride, GLintptr offset) {
  const bool unitOk = texunit >= GL_TEXTURE0 && texunit < GL_TEXTURE0 + kTexCoordUnitCount;
  const uint32_t unit = unitOk ? texunit - GL_TEXTURE0 : 0;
  offsetMember(
      vaobj, buffer, offset, kSlotTexCoord0 + unit,
      [&](GlContext* ctx) { return unitOk || fail(ctx, GL_INVALID_OPERATION); },
      [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
        return setTexCoordPointerCore(ctx, vao, b, unit, size, type, stride, offsetAsPointer(offset));
      });
}

void APIENTRY glVertexArrayEdgeFlagOffsetEXT(GLuint vaobj, GLuint buffer, GLsizei stride, GLintptr offset) {
  offsetMember(vaobj, buffer, offset, kSlotEdgeFlag, noCheck,
               [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
                 return setEdgeFlagPointerCore(ctx, vao, b, stride, offsetAsPointer(offset));
               });
}

void APIENTRY glVertexArrayIndexOffsetEXT(GLuint vaobj, GLuint buffer, GLenum type, GLsizei stride,
                                          GLintptr offset) {
  offsetMember(vaobj, buffer, offset, kSlotColorIndex, noCheck,
               [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
                 return setIndexPointerCore(ctx, vao, b, type, stride, offsetAsPointer(offset));
               });
}

void APIENTRY glVertexArrayVertexAttribOffsetEXT(GLuint vaobj, GLuint buffer, GLuint index, GLint size, GLenum type,
                                                 GLboolean normalized, GLsizei stride, GLintptr offset) {
  offsetMember(vaobj, buffer, offset, index, noCheck,
               [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
                 return setVertexAttribPointerCore(ctx, vao, b, index, size, type, normalized, stride,
                                                   offsetAsPointer(offset), false, false);
               });
}

void APIENTRY glVertexArrayVertexAttribIOffsetEXT(GLuint vaobj, GLuint buffer, GLuint index, GLint size,
                                                  GLenum type, GLsizei stride, GLintptr offset) {
  offsetMember(
      vaobj, buffer, offset, index,
      [&](GlContext* ctx) { return !isPacked2101010(type) || fail(ctx, GL_INVALID_ENUM); },
      [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
        return setVertexAttribPointerCore(ctx, vao, b, index, size, type, false, stride, offsetAsPointer(offset),
                                          true, false);
      });
}

void APIENTRY glVertexArrayVertexAttribLOffsetEXT(GLuint vaobj, GLuint buffer, GLuint index, GLint size,
                                                  GLenum type, GLsizei stride, GLintptr offset) {
  offsetMember(
      vaobj, buffer, offset, index, [&](GlContext* ctx) { return type == GL_DOUBLE || fail(ctx, GL_INVALID_ENUM); },
      [&](GlContext* ctx, VertexArrayObject* vao, BufferObject* b) {
        return setVertexAttribPointerCore(ctx, vao, b, index, size, type, false, stride, offsetAsPointer(offset),
                                          false, true);
      });
}

void APIENTRY glVertexArrayVertexAttribDivisorEXT(GLuint vaobj, GLuint index, GLuint divisor) {
  objectMember(vaobj, [&](GlContext* ctx, VertexArrayObject* vao) {
    if (index >= kGenericAttribCount)
      return void(fail(ctx, GL_INVALID_VALUE));
    vao->setAttribBinding(ctx, index, index);
    vao->setBindingDivisor(ctx, index, divisor);
  });
}

// Refuses strides above the hardware pitch as glBindVertexBuffer does: a
// stride the pitch cannot hold is never stored. The buffer table's lock is
// held from the lookup to the attach.
void APIENTRY glVertexArrayBindVertexBufferEXT(GLuint vaobj, GLuint bindingindex, GLuint buffer, GLintptr offset,
                                               GLsizei stride) {
  objectMember(vaobj, [&](GlContext* ctx, VertexArrayObject* vao) {
    if (bindingindex >= kVertexBufferBindingCount || offset < 0 || stride < 0 || stride > kMaxVertexAttribStride)
      return void(fail(ctx, GL_INVALID_VALUE));
    NameTableLock lock(ctx->bufferTable);
    BufferObject* object = vertexBufferForName(ctx, buffer);
    if (!object)
      return;
    bindVertexBufferCore(ctx, vao, bindingindex, object, uint64_t(offset), stride, true);
  });
}

void APIENTRY glVertexArrayVertexAttribFormatEXT(GLuint vaobj, GLuint attribindex, GLint size, GLenum type,
                                                 GLboolean normalized, GLuint relativeoffset) {
  objectMember(vaobj, [&](GlContext* ctx, VertexArrayObject* vao) {
    if (attribFormatRangeOk(ctx, attribindex, relativeoffset))
      setVertexAttribFormat(ctx, vao, attribindex, size, type, relativeoffset, normalized, false, false);
  });
}

void APIENTRY glVertexArrayVertexAttribIFormatEXT(GLuint vaobj, GLuint attribindex, GLint size, GLenum type,
                                                  GLuint relativeoffset) {
  objectMember(vaobj, [&](GlContext* ctx, VertexArrayObject* vao) {
    if (!attribFormatRangeOk(ctx, attribindex, relativeoffset))
      return;
    if (isPacked2101010(type))
      return void(fail(ctx, GL_INVALID_ENUM));
    setVertexAttribFormat(ctx, vao, attribindex, size, type, relativeoffset, false, true, false);
  });
}

void APIENTRY glVertexArrayVertexAttribLFormatEXT(GLuint vaobj, GLuint attribindex, GLint size, GLenum type,
                                                  GLuint relativeoffset) {
  objectMember(vaobj, [&](GlContext* ctx, VertexArrayObject* vao) {
    if (!attribFormatRangeOk(ctx, attribindex, relativeoffset))
      return;
    if (type != GL_DOUBLE && type != GL_UNSIGNED_INT64_ARB)
      return void(fail(ctx, GL_INVALID_ENUM));
    setVertexAttribFormat(ctx, vao, attribindex, size, type, relativeoffset, false, false, true);
  });
}

void APIENTRY glVertexArrayVertexAttribBindingEXT(GLuint vaobj, GLuint attribindex, GLuint bindingindex) {
  objectMember(vaobj, [&](GlContext* ctx, VertexArrayObject* vao) {
    if (attribindex >= kGenericAttribCount || bindingindex >= kVertexBufferBindingCount)
      return void(fail(ctx, GL_INVALID_VALUE));
    vao->setAttribBinding(ctx, attribindex, bindingindex);
  });
}

void APIENTRY glVertexArrayVertexBindingDivisorEXT(GLuint vaobj, GLuint bindingindex, GLuint divisor) {
  objectMember(vaobj, [&](GlContext* ctx, VertexArrayObject* vao) {
    if (bindingindex >= kVertexBufferBindingCount)
      return void(fail(ctx, GL_INVALID_VALUE));
    vao->setBindingDivisor(ctx, bindingindex, divisor);
  });
}

void APIENTRY glEnableVertexArrayEXT(GLuint vaobj, GLenum array) { enableVertexArray(vaobj, array, true); }
void APIENTRY glDisableVertexArrayEXT(GLuint vaobj, GLenum array) { enableVertexArray(vaobj, array, false); }

void APIENTRY glEnableVertexArrayAttribEXT(GLuint vaobj, GLuint index) {
  enableVertexArrayAttrib(vaobj, index, true);
}
void APIENTRY glDisableVertexArrayAttribEXT(GLuint vaobj, GLuint index) {
  enableVertexArrayAttrib(vaobj, index, false);
}

} // namespace qa
