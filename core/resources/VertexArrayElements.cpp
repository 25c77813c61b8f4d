// The element emitter and glArrayElement.
#include "core/resources/VertexArrayElements.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"
#include "core/resources/detail/ClientArrayEnums.h"

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kMaxElementBytes = 32;

bool isPacked2101010(GLenum type) {
  return type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV;
}

/// Types whose element entries are the P calls, which take the type.
bool hasPackedEntry(GLenum type) { return isPacked2101010(type) || type == GL_UNSIGNED_INT_10F_11F_11F_REV; }

uint32_t componentBytes(GLenum type) {
  switch (type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE:
    return 1;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT:
  case kGlHalfFloatOes:
    return 2;
  case GL_DOUBLE:
  case GL_UNSIGNED_INT64_ARB:
    return 8;
  default:
    return 4;
  }
}

/// The bytes one element occupies in the array: one packed word for the
/// packed types, else size components.
uint32_t elementReadBytes(const VertexAttribSlot& attrib) {
  if (hasPackedEntry(attrib.type) || attrib.type == kGlInt10_10_10_2Oes ||
      attrib.type == kGlUnsignedInt10_10_10_2Oes)
    return 4;
  return uint32_t(attrib.size) * componentBytes(attrib.type);
}

/// The entry point stored at a byte offset of a table.
template <typename Fn>
Fn entryAt(const DispatchTable& dispatch, uint32_t byteOffset) {
  Fn fn;
  std::memcpy(&fn, reinterpret_cast<const char*>(&dispatch) + byteOffset, sizeof(fn));
  return fn;
}

/// The offset of the element inside its array (client address or buffer
/// offset); false when it does not fit in 64 bits or lies before the start.
bool elementOffset(const VertexArrayObject* vao, const VertexAttribSlot& attrib, int64_t e, bool useDivisor,
                   uint64_t& offset) {
  const VertexBufferBinding& binding = vao->bindings[attrib.bindingIndex];
  offset = binding.offset + attrib.relativeOffset;
  // Instanced arrays always submit their first element.
  if (useDivisor && binding.divisor != 0)
    return true;
  if (e < 0)
    return false;
  uint64_t step = 0;
  if (__builtin_mul_overflow(uint64_t(e), uint64_t(uint32_t(binding.stride)), &step))
    return false;
  return !__builtin_add_overflow(offset, step, &offset);
}

/// The CPU address of a buffer-backed element, or null when its bytes lie
/// outside the buffer's data. Maps the store for reading when the buffer
/// holds no CPU pointer or its data changed; mapFailed reports a store that
/// cannot be mapped.
const uint8_t* bufferElementAddress(GlContext* ctx, BufferObject* buffer, uint64_t offset, uint32_t bytes,
                                    bool& mapFailed) {
  mapFailed = false;
  const uint64_t size = buffer->size > 0 ? uint64_t(buffer->size) : 0;
  if (offset > size || bytes > size - offset)
    return nullptr;
  NameTableLock lock(ctx->bufferTable);
  if (!buffer->cachedCpuPointer || buffer->store.dataChanged) {
    resources::StoreContext stores = storeContextFor(ctx);
    void* mapped = buffer->store.map(stores, 1);
    if (!mapped) {
      mapFailed = true;
      return nullptr;
    }
    buffer->cachedCpuPointer = mapped;
    buffer->store.dataChanged = 0;
  }
  return static_cast<const uint8_t*>(buffer->cachedCpuPointer) + buffer->store.dataOffset + offset;
}

/// GL_BGRA arrays hold their first and third components exchanged: bytes
/// for GL_UNSIGNED_BYTE, 10-bit fields for the packed types.
void swapBgra(GLenum type, uint8_t* element) {
  if (type == GL_UNSIGNED_BYTE) {
    const uint8_t first = element[0];
    element[0] = element[2];
    element[2] = first;
    return;
  }
  uint32_t word;
  std::memcpy(&word, element, 4);
  const uint32_t low = word & 0x3FFu, high = (word >> 20) & 0x3FFu;
  word = (word & ~((0x3FFu << 20) | 0x3FFu)) | (low << 20) | high;
  std::memcpy(element, &word, 4);
}

/// The four-component call of an integer type without element entry.
uint32_t fourComponentEntry(GLenum type, bool normalized, bool integer) {
  struct Row {
    GLenum type;
    uint32_t normalized, integer, plain;
  };
  static constexpr Row kRows[] = {
      {GL_BYTE, uint32_t(slotByteOffset(Slot::VertexAttrib4Nbv)), uint32_t(slotByteOffset(Slot::VertexAttribI4bv)),
       uint32_t(slotByteOffset(Slot::VertexAttrib4bv))},
      {GL_UNSIGNED_BYTE, uint32_t(slotByteOffset(Slot::VertexAttrib4Nubv)),
       uint32_t(slotByteOffset(Slot::VertexAttribI4ubv)), uint32_t(slotByteOffset(Slot::VertexAttrib4ubv))},
      {GL_SHORT, uint32_t(slotByteOffset(Slot::VertexAttrib4Nsv)), uint32_t(slotByteOffset(Slot::VertexAttribI4sv)),
       uint32_t(slotByteOffset(Slot::VertexAttrib4sv))},
      {GL_UNSIGNED_SHORT, uint32_t(slotByteOffset(Slot::VertexAttrib4Nusv)),
       uint32_t(slotByteOffset(Slot::VertexAttribI4usv)), uint32_t(slotByteOffset(Slot::VertexAttrib4usv))},
      {GL_INT, uint32_t(slotByteOffset(Slot::VertexAttrib4Niv)), uint32_t(slotByteOffset(Slot::VertexAttribI4iv)),
       uint32_t(slotByteOffset(Slot::VertexAttrib4iv))},
      {GL_UNSIGNED_INT, uint32_t(slotByteOffset(Slot::VertexAttrib4Nuiv)),
       uint32_t(slotByteOffset(Slot::VertexAttribI4uiv)), uint32_t(slotByteOffset(Slot::VertexAttrib4uiv))},
  };
  for (const Row& row : kRows)
    if (row.type == type)
      return normalized ? row.normalized : integer ? row.integer : row.plain;
  return 0;
}

/// Writes the fourth component's value: 1, or the type's maximum for
/// normalized arrays.
void writeOne(GLenum type, bool normalized, uint8_t* component) {
  switch (type) {
  case GL_BYTE:
    *reinterpret_cast<int8_t*>(component) = normalized ? 127 : 1;
    return;
  case GL_UNSIGNED_BYTE:
    *component = normalized ? 255 : 1;
    return;
  case GL_SHORT: {
    const int16_t value = normalized ? 32767 : 1;
    std::memcpy(component, &value, 2);
    return;
  }
  case GL_UNSIGNED_SHORT: {
    const uint16_t value = normalized ? 65535 : 1;
    std::memcpy(component, &value, 2);
    return;
  }
  case GL_INT: {
    const int32_t value = normalized ? 2147483647 : 1;
    std::memcpy(component, &value, 4);
    return;
  }
  default: {
    const uint32_t value = normalized ? 4294967295u : 1;
    std::memcpy(component, &value, 4);
    return;
  }
  }
}

/// An array without element entry: integer generic arrays widened to four
/// components, the float point-size array as (x, 0, 0, 1); anything else
/// (GL_FIXED) submits nothing.
void submitWithoutEntry(const DispatchTable& dispatch, uint32_t slot, const VertexAttribSlot& attrib,
                        const uint8_t* element) {
  using AttribFn = void(APIENTRY*)(GLuint, const void*);
  if (attrib.type == GL_FLOAT) {
    GLfloat value[4] = {0, 0, 0, 1};
    std::memcpy(&value[0], element, sizeof(GLfloat));
    entryAt<AttribFn>(dispatch, uint32_t(slotByteOffset(Slot::VertexAttrib4fv)))(slot, value);
    return;
  }
  const uint32_t entry = fourComponentEntry(attrib.type, attrib.normalized, attrib.integer);
  if (entry == 0 || slot >= kGenericAttribCount)
    return;
  const uint32_t bytes = componentBytes(attrib.type);
  uint8_t value[16] = {};
  std::memcpy(value, element, bytes * uint32_t(attrib.size));
  if (attrib.size < 4)
    writeOne(attrib.type, attrib.normalized, value + 3 * bytes);
  entryAt<AttribFn>(dispatch, entry)(slot, value);
}

/// Calls the element entry with the arguments its GL signature takes.
void submitThroughEntry(const DispatchTable& dispatch, uint32_t slot, const VertexAttribSlot& attrib,
                        const void* element) {
  const bool packed = hasPackedEntry(attrib.type);
  if (slot < kGenericAttribCount) {
    if (packed)
      entryAt<void(APIENTRY*)(GLuint, GLenum, GLboolean, const void*)>(dispatch, attrib.elementEntry)(
          slot, attrib.type, attrib.normalized, element);
    else
      entryAt<void(APIENTRY*)(GLuint, const void*)>(dispatch, attrib.elementEntry)(slot, element);
    return;
  }
  if (slot >= kSlotTexCoord0 && slot < kSlotTexCoord0 + kTexCoordUnitCount) {
    const GLenum unit = GL_TEXTURE0 + (slot - kSlotTexCoord0);
    if (packed)
      entryAt<void(APIENTRY*)(GLenum, GLenum, const void*)>(dispatch, attrib.elementEntry)(unit, attrib.type,
                                                                                          element);
    else
      entryAt<void(APIENTRY*)(GLenum, const void*)>(dispatch, attrib.elementEntry)(unit, element);
    return;
  }
  if (packed)
    entryAt<void(APIENTRY*)(GLenum, const void*)>(dispatch, attrib.elementEntry)(attrib.type, element);
  else
    entryAt<void(APIENTRY*)(const void*)>(dispatch, attrib.elementEntry)(element);
}

/// The first enabled, buffer-backed array whose buffer is mapped with
/// mutable storage: GL_INVALID_OPERATION with its message. True when one
/// was found.
bool mappedBufferBound(GlContext* ctx, const VertexArrayObject* vao) {
  for (uint32_t mask = vao->enabledMask & vao->bufferBackedMask; mask != 0; mask &= mask - 1) {
    const uint32_t slot = uint32_t(__builtin_ctz(mask));
    const BufferObject* buffer = vao->bindings[vao->attribs[slot].bindingIndex].buffer;
    if (!buffer || !buffer->mapped || buffer->immutable)
      continue;
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION,
                             "vertex array %d, \"%s\", buffer %d, \"%s\", is mapped and bound", int(vao->name),
                             vao->label ? vao->label : "", int(buffer->name), buffer->label ? buffer->label : "");
    return true;
  }
  return false;
}

} // namespace

bool emitArrayAttribute(GlContext* ctx, const DispatchTable& dispatch, int64_t elementIndex, uint32_t slot,
                        bool useDivisor) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  const VertexAttribSlot& attrib = vao->attribs[slot];
  BufferObject* buffer = vao->bindings[attrib.bindingIndex].buffer;
  const uint32_t bytes = elementReadBytes(attrib);
  uint64_t offset = 0;
  if (bytes > kMaxElementBytes || !elementOffset(vao, attrib, elementIndex, useDivisor, offset))
    return true;
  const uint8_t* element = nullptr;
  if (buffer && buffer->name != 0) {
    bool mapFailed = false;
    element = bufferElementAddress(ctx, buffer, offset, bytes, mapFailed);
    if (mapFailed) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return false;
    }
  } else if (vao->bindings[attrib.bindingIndex].offset + attrib.relativeOffset != 0) {
    // A client array without a pointer was never given one: nothing to read.
    element = reinterpret_cast<const uint8_t*>(uintptr_t(offset));
  }
  if (!element)
    return true;
  uint8_t copy[kMaxElementBytes];
  if (attrib.componentOrder == GL_BGRA) {
    std::memcpy(copy, element, bytes);
    swapBgra(attrib.type, copy);
    element = copy;
  }
  if (attrib.elementEntry != 0)
    submitThroughEntry(dispatch, slot, attrib, element);
  else
    submitWithoutEntry(dispatch, slot, attrib, element);
  return true;
}

void emitArrayElement(GlContext* ctx, const DispatchTable& dispatch, int64_t index, int64_t baseVertex) {
  if (ctx->vertexArrayBindings.nvPrimitiveRestart && index == int64_t(ctx->indexedDraw.primitiveRestartIndex)) {
    dispatch.PrimitiveRestartNV();
    return;
  }
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  if (ctx->version.deprecatedRemoved && vao == ctx->defaultVertexArray) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // The flags are read without a lock: another context of the share group
  // may map a buffer at any time.
  if ((ctx->mappedBufferCount != 0 || ctx->sharesObjects) && mappedBufferBound(ctx, vao))
    return;
  const int64_t e = index + baseVertex;
  const uint32_t enabled = vao->enabledMask;
  if ((enabled & (1u << kSlotEdgeFlag)) && !emitArrayAttribute(ctx, dispatch, e, kSlotEdgeFlag, false))
    return;
  const uint32_t submittedApart = (1u << 0) | (1u << kSlotPosition) | (1u << kSlotEdgeFlag);
  for (uint32_t mask = enabled & ~submittedApart; mask != 0; mask &= mask - 1)
    if (!emitArrayAttribute(ctx, dispatch, e, uint32_t(__builtin_ctz(mask))))
      return;
  if (enabled & (1u << kSlotPosition))
    emitArrayAttribute(ctx, dispatch, e, kSlotPosition);
  else if (enabled & 1u)
    emitArrayAttribute(ctx, dispatch, e, 0);
}

void APIENTRY glArrayElement(GLint i) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !ctx->dispatch || !ctx->vertexArrayBindings.current)
    return;
  emitArrayElement(ctx, *ctx->dispatch, i, 0);
}

} // namespace qa
