// The vertex-array queries: the glGetVertexAttrib family over the bound
// vertex array object and the immediate-mode current values, and the
// direct-state forms that read a named object's legacy and generic arrays.
// Every error leaves the caller's array untouched.
//
// The named forms hold the vertex-array namespace's lock from the lookup to
// the release of its reference, so the object cannot end while it is read.
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/StateValueSink.h"
#include "core/draw/detail/StateGetterRows.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qa {
namespace {

constexpr GLenum kGlBgra = 0x80E1;
constexpr GLenum kGlDouble = 0x140A;
constexpr GLenum kGlCurrentVertexAttrib = 0x8626;
constexpr uint32_t kClientTexCoordUnits = 8;

/// How a form reads GL_CURRENT_VERTEX_ATTRIB.
enum class CurrentRead : uint8_t {
  /// The stored words taken as floats.
  Floats,
  /// The stored words taken as floats and rounded to integers.
  RoundedFloats,
  /// Through readCurrentAttribute, widened to double.
  WidenedFloats,
  /// The stored 32-bit words as they are.
  Words32,
  /// The stored 64-bit words as they are, only inside the element.
  Words64,
};

struct AttribForm {
  int32_t sinkType;
  CurrentRead current;
};

constexpr AttribForm kFloatForm{StateValueFloat, CurrentRead::Floats};
constexpr AttribForm kIntForm{StateValueInt, CurrentRead::RoundedFloats};
constexpr AttribForm kDoubleForm{StateValueDouble, CurrentRead::WidenedFloats};
constexpr AttribForm kIntegerForm{StateValueInt, CurrentRead::Words32};
constexpr AttribForm kLongDoubleForm{StateValueDouble, CurrentRead::Words64};
constexpr AttribForm kLongIntegerForm{StateValueInt64, CurrentRead::Words64};

/// The integer and 64-bit forms: they answer the current value with the
/// default vertex array object of a core profile bound, and refuse the
/// current value of attribute 0 outside OpenGL ES.
bool isRawForm(const AttribForm& form) {
  return form.current == CurrentRead::Words32 || form.current == CurrentRead::Words64;
}

bool offered(const GlContext* ctx, ExtensionIndex extension) { return ctx->info.extensions.enabled[extension] != 0; }

uint32_t bufferNameOf(const VertexBufferBinding& binding) { return binding.buffer ? binding.buffer->name : 0; }

/// GL_BGRA for an array given with size GL_BGRA, else the stored size.
int32_t reportedSize(const VertexAttribSlot& slot) {
  return slot.componentOrder == kGlBgra ? int32_t(kGlBgra) : slot.size;
}

uint32_t enabledBit(const VertexArrayObject& vao, uint32_t slot) { return (vao.enabledMask >> slot) & 1u; }

void putSigned(const StateValueSink& sink, int32_t value) { putInt(sink, &value, 0); }
void putSigned64(const StateValueSink& sink, int64_t value) { putInt64(sink, &value, 0); }
void putUnsignedValue(const StateValueSink& sink, uint32_t value) { putUnsigned(sink, &value, 0); }

/// One array value of generic attribute \p index; false for a pname no
/// array has.
bool answerAttribArray(const VertexArrayObject& vao, uint32_t index, GLenum pname, const StateValueSink& sink) {
  const VertexAttribSlot& slot = vao.attribs[index];
  const VertexBufferBinding& binding = vao.bindings[slot.bindingIndex];
  switch (pname) {
  case GL_VERTEX_ATTRIB_BINDING:
    putUnsignedValue(sink, slot.bindingIndex);
    return true;
  case GL_VERTEX_ATTRIB_RELATIVE_OFFSET:
    putSigned64(sink, int64_t(slot.relativeOffset));
    return true;
  case GL_VERTEX_ATTRIB_ARRAY_ENABLED:
    putUnsignedValue(sink, enabledBit(vao, index));
    return true;
  case GL_VERTEX_ATTRIB_ARRAY_SIZE:
    putSigned(sink, reportedSize(slot));
    return true;
  case GL_VERTEX_ATTRIB_ARRAY_STRIDE:
    putSigned(sink, slot.userStride);
    return true;
  case GL_VERTEX_ATTRIB_ARRAY_TYPE:
    putUnsignedValue(sink, slot.type);
    return true;
  case GL_VERTEX_ATTRIB_ARRAY_LONG:
    putUnsignedValue(sink, slot.isLong);
    return true;
  case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED:
    putUnsignedValue(sink, slot.normalized);
    return true;
  case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING:
    putUnsignedValue(sink, bufferNameOf(binding));
    return true;
  case GL_VERTEX_ATTRIB_ARRAY_INTEGER:
    putUnsignedValue(sink, slot.integer);
    return true;
  case GL_VERTEX_ATTRIB_ARRAY_DIVISOR:
    putUnsignedValue(sink, binding.divisor);
    return true;
  default:
    return false;
  }
}

/// Generic attribute \p index's current value, with the bytes and
/// components its immediate-mode stream holds; null when the stream has no
/// data.
const uint8_t* currentElement(GlContext* ctx, uint32_t index, uint32_t& bytes, uint32_t& components) {
  ImmediateVertexStore& store = immediateStore(ctx);
  const VertexStream& stream = store.streams[index];
  if (!stream.data)
    return nullptr;
  bytes = stream.stride;
  components = std::min<uint32_t>(stream.components, 4);
  return reinterpret_cast<const uint8_t*>(store.currentValues[index]);
}

/// The stored words of the current value over the defaults (0, 0, 0, 1) of
/// their width: 32-bit words for Words32, 64-bit ones otherwise, never
/// more than the element holds. components receives the count.
template <typename Word>
void readCurrentWords(GlContext* ctx, uint32_t index, const Word& one, Word out[4], uint32_t& components) {
  out[0] = out[1] = out[2] = Word{};
  out[3] = one;
  uint32_t bytes = 0;
  components = 0;
  const uint8_t* element = currentElement(ctx, index, bytes, components);
  if (!element)
    return;
  const uint32_t words = std::min<uint32_t>(components, bytes / uint32_t(sizeof(Word)));
  std::memcpy(out, element, words * sizeof(Word));
}

/// Writes \p count words of \p words as they are into the sink's elements.
template <typename Word> void putWords(const StateValueSink& sink, const Word* words, uint32_t count) {
  std::memcpy(sink.output, words, count * sizeof(Word));
}

void answerCurrentValue(GlContext* ctx, const VertexArrayObject& vao, uint32_t index, const AttribForm& form,
                        const StateValueSink& sink) {
  // The raw forms leave the caller's last element alone for a double array.
  const bool dropLast = vao.attribs[index].type == kGlDouble;
  uint32_t components = 0;
  switch (form.current) {
  case CurrentRead::Floats:
  case CurrentRead::RoundedFloats: {
    float value[4];
    readCurrentWords(ctx, index, 1.0f, value, components);
    for (int32_t i = 0; i < 4; ++i)
      putFloat(sink, &value[i], i);
    return;
  }
  case CurrentRead::WidenedFloats: {
    float value[4];
    readCurrentAttribute(ctx, index, value);
    for (int32_t i = 0; i < 4; ++i)
      putFloat(sink, &value[i], i);
    return;
  }
  case CurrentRead::Words32: {
    int32_t value[4];
    readCurrentWords(ctx, index, int32_t(1), value, components);
    putWords(sink, value, dropLast ? (components > 0 ? components - 1 : 0) : 4);
    return;
  }
  case CurrentRead::Words64: {
    uint64_t value[4];
    const uint64_t one = form.sinkType == StateValueDouble ? 0x3FF0000000000000ull : 1u;
    readCurrentWords(ctx, index, one, value, components);
    putWords(sink, value, dropLast ? (components > 0 ? components - 1 : 0) : 4);
    return;
  }
  }
}

/// The generic-attribute procedure shared by the seven glGetVertexAttrib
/// forms.
void getVertexAttrib(GLuint index, GLenum pname, const AttribForm& form, void* params) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  const bool exempt = isRawForm(form) && pname == kGlCurrentVertexAttrib;
  const bool defaultObjectInCore = ctx->version.core32 && (!vao || vao->name == 0);
  if ((ctx->flags & kContextFlagInsideBeginEnd) || (defaultObjectInCore && !exempt)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (index >= kGenericAttribCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!vao)
    return;
  const StateValueSink sink{params, form.sinkType};
  if (pname == kGlCurrentVertexAttrib) {
    if (isRawForm(form) && index == 0 && !ctx->version.gles) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    answerCurrentValue(ctx, *vao, index, form, sink);
    return;
  }
  if (!answerAttribArray(*vao, index, pname, sink))
    recordGlError(ctx, GL_INVALID_ENUM);
}

/// What a legacy-array pname of the named forms reads.
enum class ArrayField : uint8_t { Enabled, Size, SizeOrBgra, Type, Stride, Pointer, BufferBinding };

/// Which slot: a fixed one, the client active unit's texture coordinates,
/// or the point-size slot while OES_point_size_array is offered.
enum class SlotPick : uint8_t { Fixed, ClientTexCoord, PointSize };

struct NamedArrayRow {
  GLenum pname;
  ArrayField field;
  uint32_t slot;
  SlotPick pick;
};

constexpr NamedArrayRow kNamedArrayRows[] = {
    {0x8074, ArrayField::Enabled, kSlotPosition, SlotPick::Fixed},            // GL_VERTEX_ARRAY
    {0x8075, ArrayField::Enabled, kSlotNormal, SlotPick::Fixed},              // GL_NORMAL_ARRAY
    {0x8076, ArrayField::Enabled, kSlotColor, SlotPick::Fixed},               // GL_COLOR_ARRAY
    {0x8077, ArrayField::Enabled, kSlotColorIndex, SlotPick::Fixed},          // GL_INDEX_ARRAY
    {0x8078, ArrayField::Enabled, kSlotTexCoord0, SlotPick::ClientTexCoord},  // GL_TEXTURE_COORD_ARRAY
    {0x8079, ArrayField::Enabled, kSlotEdgeFlag, SlotPick::Fixed},            // GL_EDGE_FLAG_ARRAY
    {0x807A, ArrayField::Size, kSlotPosition, SlotPick::Fixed},               // GL_VERTEX_ARRAY_SIZE
    {0x807B, ArrayField::Type, kSlotPosition, SlotPick::Fixed},               // GL_VERTEX_ARRAY_TYPE
    {0x807C, ArrayField::Stride, kSlotPosition, SlotPick::Fixed},             // GL_VERTEX_ARRAY_STRIDE
    {0x807E, ArrayField::Type, kSlotNormal, SlotPick::Fixed},                 // GL_NORMAL_ARRAY_TYPE
    {0x807F, ArrayField::Stride, kSlotNormal, SlotPick::Fixed},               // GL_NORMAL_ARRAY_STRIDE
    {0x8081, ArrayField::SizeOrBgra, kSlotColor, SlotPick::Fixed},            // GL_COLOR_ARRAY_SIZE
    {0x8082, ArrayField::Type, kSlotColor, SlotPick::Fixed},                  // GL_COLOR_ARRAY_TYPE
    {0x8083, ArrayField::Stride, kSlotColor, SlotPick::Fixed},                // GL_COLOR_ARRAY_STRIDE
    {0x8085, ArrayField::Type, kSlotColorIndex, SlotPick::Fixed},             // GL_INDEX_ARRAY_TYPE
    {0x8086, ArrayField::Stride, kSlotColorIndex, SlotPick::Fixed},           // GL_INDEX_ARRAY_STRIDE
    {0x8088, ArrayField::Size, kSlotTexCoord0, SlotPick::ClientTexCoord},     // GL_TEXTURE_COORD_ARRAY_SIZE
    {0x8089, ArrayField::Type, kSlotTexCoord0, SlotPick::ClientTexCoord},     // GL_TEXTURE_COORD_ARRAY_TYPE
    {0x808A, ArrayField::Stride, kSlotTexCoord0, SlotPick::ClientTexCoord},   // GL_TEXTURE_COORD_ARRAY_STRIDE
    {0x808C, ArrayField::Stride, kSlotEdgeFlag, SlotPick::Fixed},             // GL_EDGE_FLAG_ARRAY_STRIDE
    {0x808E, ArrayField::Pointer, kSlotPosition, SlotPick::Fixed},            // GL_VERTEX_ARRAY_POINTER
    {0x808F, ArrayField::Pointer, kSlotNormal, SlotPick::Fixed},              // GL_NORMAL_ARRAY_POINTER
    {0x8090, ArrayField::Pointer, kSlotColor, SlotPick::Fixed},               // GL_COLOR_ARRAY_POINTER
    {0x8091, ArrayField::Pointer, kSlotColorIndex, SlotPick::Fixed},          // GL_INDEX_ARRAY_POINTER
    {0x8092, ArrayField::Pointer, kSlotTexCoord0, SlotPick::ClientTexCoord},  // GL_TEXTURE_COORD_ARRAY_POINTER
    {0x8093, ArrayField::Pointer, kSlotEdgeFlag, SlotPick::Fixed},            // GL_EDGE_FLAG_ARRAY_POINTER
    {0x8454, ArrayField::Type, kSlotFogCoord, SlotPick::Fixed},               // GL_FOG_COORD_ARRAY_TYPE
    {0x8455, ArrayField::Stride, kSlotFogCoord, SlotPick::Fixed},             // GL_FOG_COORD_ARRAY_STRIDE
    {0x8456, ArrayField::Pointer, kSlotFogCoord, SlotPick::Fixed},            // GL_FOG_COORD_ARRAY_POINTER
    {0x8457, ArrayField::Enabled, kSlotFogCoord, SlotPick::Fixed},            // GL_FOG_COORD_ARRAY
    {0x845A, ArrayField::SizeOrBgra, kSlotSecondaryColor, SlotPick::Fixed},   // GL_SECONDARY_COLOR_ARRAY_SIZE
    {0x845B, ArrayField::Type, kSlotSecondaryColor, SlotPick::Fixed},         // GL_SECONDARY_COLOR_ARRAY_TYPE
    {0x845C, ArrayField::Stride, kSlotSecondaryColor, SlotPick::Fixed},       // GL_SECONDARY_COLOR_ARRAY_STRIDE
    {0x845D, ArrayField::Pointer, kSlotSecondaryColor, SlotPick::Fixed},      // GL_SECONDARY_COLOR_ARRAY_POINTER
    {0x845E, ArrayField::Enabled, kSlotSecondaryColor, SlotPick::Fixed},      // GL_SECONDARY_COLOR_ARRAY
    {0x8896, ArrayField::BufferBinding, kSlotPosition, SlotPick::Fixed},      // GL_VERTEX_ARRAY_BUFFER_BINDING
    {0x8897, ArrayField::BufferBinding, kSlotNormal, SlotPick::Fixed},        // GL_NORMAL_ARRAY_BUFFER_BINDING
    {0x8898, ArrayField::BufferBinding, kSlotColor, SlotPick::Fixed},         // GL_COLOR_ARRAY_BUFFER_BINDING
    {0x8899, ArrayField::BufferBinding, kSlotColorIndex, SlotPick::Fixed},    // GL_INDEX_ARRAY_BUFFER_BINDING
    {0x889A, ArrayField::BufferBinding, kSlotTexCoord0, SlotPick::ClientTexCoord}, // GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING
    {0x889B, ArrayField::BufferBinding, kSlotEdgeFlag, SlotPick::Fixed},      // GL_EDGE_FLAG_ARRAY_BUFFER_BINDING
    {0x889C, ArrayField::BufferBinding, kSlotSecondaryColor, SlotPick::Fixed}, // GL_SECONDARY_COLOR_ARRAY_BUFFER_BINDING
    {0x889D, ArrayField::BufferBinding, kSlotFogCoord, SlotPick::Fixed},      // GL_FOG_COORD_ARRAY_BUFFER_BINDING
    {0x898A, ArrayField::Type, kSlotPointSize, SlotPick::PointSize},          // GL_POINT_SIZE_ARRAY_TYPE_OES
    {0x898B, ArrayField::Stride, kSlotPointSize, SlotPick::PointSize},        // GL_POINT_SIZE_ARRAY_STRIDE_OES
    {0x898C, ArrayField::Pointer, kSlotPointSize, SlotPick::PointSize},       // GL_POINT_SIZE_ARRAY_POINTER_OES
    {0x8B9C, ArrayField::Enabled, kSlotPointSize, SlotPick::PointSize},       // GL_POINT_SIZE_ARRAY_OES
    {0x8B9F, ArrayField::BufferBinding, kSlotPointSize, SlotPick::PointSize}, // GL_POINT_SIZE_ARRAY_BUFFER_BINDING_OES
};

const NamedArrayRow* findNamedArrayRow(GLenum pname) {
  for (const NamedArrayRow& row : kNamedArrayRows)
    if (row.pname == pname)
      return &row;
  return nullptr;
}

/// The slot a row reads in a non-indexed named form, or the error it
/// records (0 when it answers).
GLenum pickSlot(const GlContext* ctx, const NamedArrayRow& row, uint32_t& slot) {
  switch (row.pick) {
  case SlotPick::Fixed:
    slot = row.slot;
    return 0;
  case SlotPick::ClientTexCoord:
    if (ctx->texture.activeTextureUnit >= kClientTexCoordUnits)
      return GL_INVALID_OPERATION;
    slot = row.slot + ctx->vertexArrayBindings.clientActiveTexture;
    return 0;
  case SlotPick::PointSize:
    if (!offered(ctx, Ext_GL_OES_point_size_array))
      return GL_INVALID_ENUM;
    slot = row.slot;
    return 0;
  }
  return GL_INVALID_ENUM;
}

/// A legacy array's value as one GLint: pointers give their low 32 bits.
GLint arrayFieldValue(const VertexArrayObject& vao, ArrayField field, uint32_t slot) {
  const VertexAttribSlot& attrib = vao.attribs[slot];
  switch (field) {
  case ArrayField::Enabled:
    return GLint(enabledBit(vao, slot));
  case ArrayField::Size:
    return attrib.size;
  case ArrayField::SizeOrBgra:
    return reportedSize(attrib);
  case ArrayField::Type:
    return GLint(attrib.type);
  case ArrayField::Stride:
    return attrib.userStride;
  case ArrayField::Pointer:
    return GLint(uint32_t(attrib.pointer));
  case ArrayField::BufferBinding:
    return GLint(bufferNameOf(vao.bindings[slot]));
  }
  return 0;
}

void* slotPointer(const VertexArrayObject& vao, uint32_t slot) {
  return reinterpret_cast<void*>(uintptr_t(vao.attribs[slot].pointer));
}

/// A named form: glBegin/glEnd, then the lookup under the namespace's
/// lock, the answer while the reference is held, and the release. No
/// lost-context test.
template <typename Answer> void withNamedVertexArray(GLuint vaobj, Answer answer) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  NameTableLock lock(ctx->vertexArrayTable);
  VertexArrayObject* vao = getVertexArrayForDsa(ctx, vaobj);
  if (!vao)
    return;
  if (const GLenum error = answer(ctx, *vao))
    recordGlError(ctx, error);
  releaseObjectReference(ctx, vao);
}

/// The slot of an indexed texture-coordinate pname: GL_INVALID_ENUM past
/// the eighth unit.
GLenum texCoordSlot(GLuint index, uint32_t& slot) {
  if (index >= kClientTexCoordUnits)
    return GL_INVALID_ENUM;
  slot = kSlotTexCoord0 + index;
  return 0;
}

bool isIndexedTexCoordPname(GLenum pname) {
  switch (pname) {
  case 0x8078: // GL_TEXTURE_COORD_ARRAY
  case 0x8088: // GL_TEXTURE_COORD_ARRAY_SIZE
  case 0x8089: // GL_TEXTURE_COORD_ARRAY_TYPE
  case 0x808A: // GL_TEXTURE_COORD_ARRAY_STRIDE
  case 0x8092: // GL_TEXTURE_COORD_ARRAY_POINTER
  case 0x889A: // GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING
    return true;
  default:
    return false;
  }
}

bool isBindingPname(GLenum pname) {
  return pname == GL_VERTEX_BINDING_DIVISOR || pname == GL_VERTEX_BINDING_OFFSET || pname == GL_VERTEX_BINDING_STRIDE;
}

bool isGenericPname(GLenum pname) {
  switch (pname) {
  case GL_VERTEX_ATTRIB_BINDING:
  case GL_VERTEX_ATTRIB_RELATIVE_OFFSET:
  case GL_VERTEX_ATTRIB_ARRAY_ENABLED:
  case GL_VERTEX_ATTRIB_ARRAY_SIZE:
  case GL_VERTEX_ATTRIB_ARRAY_STRIDE:
  case GL_VERTEX_ATTRIB_ARRAY_TYPE:
  case GL_VERTEX_ATTRIB_ARRAY_POINTER:
  case GL_VERTEX_ATTRIB_ARRAY_LONG:
  case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED:
  case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING:
  case GL_VERTEX_ATTRIB_ARRAY_INTEGER:
  case GL_VERTEX_ATTRIB_ARRAY_DIVISOR:
    return true;
  default:
    return false;
  }
}

/// glGetVertexArrayIntegeri_vEXT's answer for index \p index, or its error.
GLenum indexedArrayInteger(const GlContext* ctx, const VertexArrayObject& vao, GLuint index, GLenum pname,
                           GLint& out) {
  if (isIndexedTexCoordPname(pname)) {
    uint32_t slot = 0;
    if (const GLenum error = texCoordSlot(index, slot))
      return error;
    out = arrayFieldValue(vao, findNamedArrayRow(pname)->field, slot);
    return 0;
  }
  if (isBindingPname(pname)) {
    if (!ctx->version.gles31OrLater && !offered(ctx, Ext_GL_ARB_vertex_attrib_binding))
      return GL_INVALID_ENUM;
    if (index >= kGenericAttribCount)
      return GL_INVALID_VALUE;
    const VertexBufferBinding& binding = vao.bindings[index];
    out = pname == GL_VERTEX_BINDING_DIVISOR  ? GLint(binding.divisor)
          : pname == GL_VERTEX_BINDING_STRIDE ? binding.stride
                                              : GLint(uint32_t(binding.offset));
    return 0;
  }
  if (!isGenericPname(pname))
    return GL_INVALID_ENUM;
  if (index >= kGenericAttribCount)
    return GL_INVALID_VALUE;
  const VertexAttribSlot& slot = vao.attribs[index];
  switch (pname) {
  case GL_VERTEX_ATTRIB_ARRAY_SIZE:
    // The stored size: GL_BGRA is reported by the other forms only.
    out = slot.size;
    return 0;
  case GL_VERTEX_ATTRIB_ARRAY_POINTER:
    out = GLint(uint32_t(slot.pointer));
    return 0;
  case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING:
    // The binding with the attribute's own number, not its binding index.
    out = GLint(bufferNameOf(vao.bindings[index]));
    return 0;
  default:
    answerAttribArray(vao, index, pname, StateValueSink{&out, StateValueInt});
    return 0;
  }
}

} // namespace

void APIENTRY glGetVertexAttribfv(GLuint index, GLenum pname, GLfloat* params) {
  getVertexAttrib(index, pname, kFloatForm, params);
}

void APIENTRY glGetVertexAttribiv(GLuint index, GLenum pname, GLint* params) {
  getVertexAttrib(index, pname, kIntForm, params);
}

void APIENTRY glGetVertexAttribIiv(GLuint index, GLenum pname, GLint* params) {
  getVertexAttrib(index, pname, kIntegerForm, params);
}

void APIENTRY glGetVertexAttribIuiv(GLuint index, GLenum pname, GLuint* params) {
  getVertexAttrib(index, pname, kIntegerForm, params);
}

void APIENTRY glGetVertexAttribdv(GLuint index, GLenum pname, GLdouble* params) {
  getVertexAttrib(index, pname, kDoubleForm, params);
}

void APIENTRY glGetVertexAttribLdv(GLuint index, GLenum pname, GLdouble* params) {
  getVertexAttrib(index, pname, kLongDoubleForm, params);
}

void APIENTRY glGetVertexAttribLui64vARB(GLuint index, GLenum pname, GLuint64EXT* params) {
  getVertexAttrib(index, pname, kLongIntegerForm, params);
}

void APIENTRY glGetPointerIndexedvEXT(GLenum target, GLuint index, void** data) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if ((ctx->flags & kContextFlagInsideBeginEnd) || target != 0x8092) { // GL_TEXTURE_COORD_ARRAY_POINTER
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!offered(ctx, Ext_GL_EXT_direct_state_access)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (index >= kClientTexCoordUnits) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (const VertexArrayObject* vao = ctx->vertexArrayBindings.current)
    data[0] = slotPointer(*vao, kSlotTexCoord0 + index);
}

void APIENTRY glGetVertexArrayPointervEXT(GLuint vaobj, GLenum pname, void** param) {
  withNamedVertexArray(vaobj, [&](GlContext* ctx, const VertexArrayObject& vao) -> GLenum {
    const NamedArrayRow* row = findNamedArrayRow(pname);
    if (!row || row->field != ArrayField::Pointer)
      return GL_INVALID_ENUM;
    uint32_t slot = 0;
    if (const GLenum error = pickSlot(ctx, *row, slot))
      return error;
    param[0] = slotPointer(vao, slot);
    return 0;
  });
}

void APIENTRY glGetVertexArrayPointeri_vEXT(GLuint vaobj, GLuint index, GLenum pname, void** param) {
  withNamedVertexArray(vaobj, [&](GlContext*, const VertexArrayObject& vao) -> GLenum {
    uint32_t slot = 0;
    if (pname == 0x8092) { // GL_TEXTURE_COORD_ARRAY_POINTER
      if (const GLenum error = texCoordSlot(index, slot))
        return error;
    } else if (pname == GL_VERTEX_ATTRIB_ARRAY_POINTER) {
      if (index >= kGenericAttribCount)
        return GL_INVALID_VALUE;
      slot = index;
    } else {
      return GL_INVALID_ENUM;
    }
    param[0] = slotPointer(vao, slot);
    return 0;
  });
}

void APIENTRY glGetVertexArrayIntegervEXT(GLuint vaobj, GLenum pname, GLint* param) {
  withNamedVertexArray(vaobj, [&](GlContext* ctx, const VertexArrayObject& vao) -> GLenum {
    const NamedArrayRow* row = findNamedArrayRow(pname);
    if (!row)
      return GL_INVALID_ENUM;
    uint32_t slot = 0;
    if (const GLenum error = pickSlot(ctx, *row, slot))
      return error;
    param[0] = arrayFieldValue(vao, row->field, slot);
    return 0;
  });
}

void APIENTRY glGetVertexArrayIntegeri_vEXT(GLuint vaobj, GLuint index, GLenum pname, GLint* param) {
  withNamedVertexArray(vaobj, [&](GlContext* ctx, const VertexArrayObject& vao) -> GLenum {
    GLint value = 0;
    if (const GLenum error = indexedArrayInteger(ctx, vao, index, pname, value))
      return error;
    param[0] = value;
    return 0;
  });
}

} // namespace qa
