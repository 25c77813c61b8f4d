// The vertex attribute array entry points and their shared cores.
#include "core/resources/VertexAttribArrays.h"

#include "core/context/BindingServices.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/DebugOutput.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/resources/VertexArrayObject.h"
#include "core/resources/VertexElementEntries.h"
#include "core/resources/detail/ClientArrayEnums.h"

namespace qa {
namespace {

// ---- Context kinds and common checks ----

bool extensionEnabled(const GlContext* ctx, ExtensionIndex extension) {
  // The array holds one flag per extension, indexed directly by the enumerator. clientState()
  // casts a table value to ExtensionIndex for this, so it has to rule out kExtensionCount first.
  return ctx->info.extensions.enabled[extension] != 0;
}

VertexArrayObject* currentVao(GlContext* ctx) { return ctx->vertexArrayBindings.current; }

// The comparison is by pointer, not by name 0, because driver-internal objects such as the
// draw-texture one can also carry name 0. Entry points use it to refuse calls that need a named
// object.
bool defaultObjectBound(GlContext* ctx) { return currentVao(ctx) == ctx->defaultVertexArray; }

/// The steps every entry point takes first: a lost context stops the call,
/// glBegin/glEnd refuses it, pending immediate-mode vertices are drawn.
/// The checks every array call opens with, on ctx (null: there is no
/// context to work on).
GlContext* enterArrayCallOn(GlContext* ctx) {
  // The current object is null when the default one could not be allocated. Stopping here lets
  // everything behind the entry points dereference currentVao() without a check of its own.
  if (!ctx || !currentVao(ctx))
    return nullptr;
  // The error is recorded before the flush, so a call refused between glBegin and glEnd leaves the
  // vertices collected so far untouched.
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  // Vertices already collected belong to the old array state, so they have to be drawn before the
  // caller changes any of it.
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  return ctx;
}

// The live-context lookup is what makes these calls stop on a lost context. The two L entry points
// go to enterArrayCallOn() directly with a different lookup.
GlContext* enterArrayCall() { return enterArrayCallOn(getLiveCurrentContext()); }

// The constant false result lets validators write "condition || fail(...)": the error is recorded
// only when the condition does not hold, and the same expression yields the return value.
bool fail(GlContext* ctx, GLenum error) {
  recordGlError(ctx, error);
  return false;
}

/// Strides the hardware pitch cannot hold are only a warning for the
/// fixed-function arrays.
void warnLargeStride(GlContext* ctx, GLsizei stride) {
  // The limit itself is still accepted without a message; only a larger stride is reported, and
  // only while debug output is enabled. Nothing is refused here. The generic path calls this as
  // well, but then records GL_INVALID_VALUE itself.
  if (stride > kMaxVertexAttribStride && ctx->debugOutput.debugOutputEnabled)
    postDriverMessage(ctx, DriverMessage::VertexStrideTooLarge, kMaxVertexAttribStride);
}

/// A client pointer while a named object is bound and no array buffer is.
bool clientArrayOnNamedObject(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer,
                              const void* pointer) {
  // Only name-0 objects may source from client memory. A null pointer passes even without a
  // buffer, so an application can reset an array on a named object. A buffer object of name 0
  // counts as no buffer.
  return vao->name != 0 && pointer && !(buffer && buffer->name != 0);
}

// These types hold all four components in one 32-bit word, so neither their size in memory nor
// their stride can be computed as components times bytes. Callers test for them before using
// componentBytes().
bool isPacked2101010(GLenum type) {
  return type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV;
}

// Bytes of one component. The default covers the 32-bit types (GL_INT, GL_UNSIGNED_INT, GL_FLOAT,
// GL_FIXED), but it also answers 4 for any unknown enum, so it does not validate. Types are
// checked before this result is stored.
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

// ---- Fixed-function arrays ----

/// The types each fixed-function array accepts (beside the packed ones).
constexpr GLenum kPositionTypes[] = {GL_BYTE,   GL_SHORT,      GL_INT,  GL_FLOAT,
                                     GL_DOUBLE, GL_HALF_FLOAT, GL_FIXED};
// Unlike the position list, this one has the unsigned types, since colours are commonly given as
// unsigned bytes. GL_BGRA narrows the choice further in validateColorShape().
constexpr GLenum kColorTypes[] = {GL_BYTE,  GL_UNSIGNED_BYTE, GL_SHORT,  GL_UNSIGNED_SHORT,
                                  GL_INT,   GL_UNSIGNED_INT,  GL_FLOAT,  GL_DOUBLE,
                                  GL_HALF_FLOAT, GL_FIXED};
// An additional filter for OpenGL ES 1 contexts, applied beside the array's normal list. It has no
// packed types, so those are refused there although checkFixedType() would accept them.
constexpr GLenum kGles1Types[] = {GL_BYTE, GL_SHORT, GL_FLOAT, GL_FIXED};
// The colour list without GL_FIXED.
constexpr GLenum kSecondaryColorTypes[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT,  GL_UNSIGNED_SHORT, GL_INT,
                                           GL_UNSIGNED_INT, GL_FLOAT, GL_DOUBLE, GL_HALF_FLOAT};
// The fog coordinate and colour index lists are checked by validateScalarFormat(), which has no
// exception for packed types: what is not listed is refused.
constexpr GLenum kFogCoordTypes[] = {GL_FLOAT, GL_DOUBLE, GL_HALF_FLOAT};
constexpr GLenum kColorIndexTypes[] = {GL_UNSIGNED_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};

/// The format a fixed-function pointer call asks for.
struct FixedFormat {
  // Serves both as attribute slot and as binding index, since each fixed-function array feeds from
  // the binding of its own number.
  uint32_t slot;
  /// The size as the application passed it (GL_BGRA included).
  GLint requestedSize;
  // The real component count, 4 where the application passed GL_BGRA. Byte computations use this
  // one and not requestedSize.
  GLint size;
  GLenum type;
  // GL_RGBA or GL_BGRA; it carries the order that size no longer shows.
  GLenum order;
  bool normalized;
  // As passed by the application: 0 still means tightly packed and is resolved in
  // storeFixedFormat().
  GLsizei stride;
};

/// The types a fixed-function array accepts beside the packed ones.
struct TypeList {
  // Not owned. The lists are constants of this file, so the pointer outlives every TypeList made
  // from them.
  const GLenum* types;
  size_t count;
  // The conversion is implicit and deduces the length, so a validator can pass a list such as
  // kPositionTypes by name and the count cannot drift from the array.
  template <size_t N>
  constexpr TypeList(const GLenum (&list)[N]) : types(list), count(N) {}
  bool contains(GLenum type) const {
    for (size_t i = 0; i < count; ++i)
      if (types[i] == type)
        return true;
    return false;
  }
};

/// The type step shared by the position, normal, colour, secondary colour
/// and texture coordinate arrays: unlisted types are GL_INVALID_ENUM,
/// packed types need four components. Signed bytes need the OES extension
/// only where the element entry is an OES one (position, texture
/// coordinates).
bool checkFixedType(GlContext* ctx, const FixedFormat& f, TypeList types) {
  // The texture coordinate range is half open: slots 21 to 28 match and 29, the edge flag, does
  // not. A GL_BYTE normal array therefore passes without the extension although it shares
  // kPositionTypes.
  const bool oesByteSlot = f.slot == kSlotPosition || (f.slot >= kSlotTexCoord0 && f.slot < kSlotEdgeFlag);
  const bool byteRefused = oesByteSlot && f.type == GL_BYTE && !extensionEnabled(ctx, Ext_GL_OES_byte_coordinates);
  const bool known = isPacked2101010(f.type) || types.contains(f.type);
  if (byteRefused || !known)
    return fail(ctx, GL_INVALID_ENUM);
  // A three-component packed position ends here with GL_INVALID_OPERATION. GL_BGRA colours pass
  // because their size has already been turned into 4, and packed normals because
  // setNormalPointerCore() gives them size 4.
  if (isPacked2101010(f.type) && f.size != 4)
    return fail(ctx, GL_INVALID_OPERATION);
  return true;
}

bool validateVertexFormat(GlContext* ctx, const FixedFormat& f) {
  // The type is checked before size and stride here, so in an ES 1 context a call that is wrong in
  // several ways reports GL_INVALID_ENUM. validateNormalFormat() tests the stride first instead;
  // the order decides which error the application sees.
  if (ctx->version.gles1 && !TypeList(kGles1Types).contains(f.type))
    return fail(ctx, GL_INVALID_ENUM);
  if (f.size < 2 || f.size > 4 || f.stride < 0)
    return fail(ctx, GL_INVALID_VALUE);
  warnLargeStride(ctx, f.stride);
  return checkFixedType(ctx, f, kPositionTypes);
}

// There is no size check because the size is not an application argument: setNormalPointerCore()
// derives it from the type.
bool validateNormalFormat(GlContext* ctx, const FixedFormat& f) {
  if (f.stride < 0)
    return fail(ctx, GL_INVALID_VALUE);
  warnLargeStride(ctx, f.stride);
  if (ctx->version.gles1 && !TypeList(kGles1Types).contains(f.type))
    return fail(ctx, GL_INVALID_ENUM);
  return checkFixedType(ctx, f, kPositionTypes);
}

/// The size and stride steps of the colour and secondary-colour arrays.
bool validateColorShape(GlContext* ctx, const FixedFormat& f) {
  // With GL_BGRA the size is fixed at 4, so the type is examined instead. As this runs before the
  // type list, a GL_FLOAT array in BGRA order gives GL_INVALID_OPERATION and not GL_INVALID_ENUM.
  // Without GL_BGRA only sizes 3 and 4 are left.
  if (f.order == GL_BGRA) {
    if (f.type != GL_UNSIGNED_BYTE && !isPacked2101010(f.type))
      return fail(ctx, GL_INVALID_OPERATION);
  } else if (f.size <= 2 || f.size >= 5) {
    return fail(ctx, GL_INVALID_VALUE);
  }
  if (f.stride < 0)
    return fail(ctx, GL_INVALID_VALUE);
  warnLargeStride(ctx, f.stride);
  return true;
}

// The shape step has to come first because short-circuiting then guarantees at most one recorded
// error, and a bad size or stride wins over a bad type.
bool validateColorFormat(GlContext* ctx, const FixedFormat& f) {
  return validateColorShape(ctx, f) && checkFixedType(ctx, f, kColorTypes);
}

bool validateSecondaryColorFormat(GlContext* ctx, const FixedFormat& f) {
  return validateColorShape(ctx, f) && checkFixedType(ctx, f, kSecondaryColorTypes);
}

/// The single-component arrays: a stride check, then the type list.
bool validateScalarFormat(GlContext* ctx, const FixedFormat& f, TypeList types) {
  if (f.stride < 0)
    return fail(ctx, GL_INVALID_VALUE);
  warnLargeStride(ctx, f.stride);
  return types.contains(f.type) || fail(ctx, GL_INVALID_ENUM);
}

bool validateFogCoordFormat(GlContext* ctx, const FixedFormat& f) {
  return validateScalarFormat(ctx, f, kFogCoordTypes);
}

bool validateColorIndexFormat(GlContext* ctx, const FixedFormat& f) {
  return validateScalarFormat(ctx, f, kColorIndexTypes);
}

// The type is not checked because setEdgeFlagPointerCore() supplies GL_UNSIGNED_BYTE itself.
bool validateEdgeFlagFormat(GlContext* ctx, const FixedFormat& f) {
  if (f.stride < 0)
    return fail(ctx, GL_INVALID_VALUE);
  warnLargeStride(ctx, f.stride);
  return true;
}

bool validateTexCoordFormat(GlContext* ctx, const FixedFormat& f) {
  if (ctx->version.gles1) {
    // OpenGL ES 1 has no one-component texture coordinates, while the general range below starts
    // at 1.
    if (f.size == 1)
      return fail(ctx, GL_INVALID_VALUE);
    if (!TypeList(kGles1Types).contains(f.type))
      return fail(ctx, GL_INVALID_ENUM);
  }
  if (f.size < 1 || f.size > 4 || f.stride < 0)
    return fail(ctx, GL_INVALID_VALUE);
  warnLargeStride(ctx, f.stride);
  return checkFixedType(ctx, f, kPositionTypes);
}

using FixedValidator = bool (*)(GlContext*, const FixedFormat&);

/// Stores a validated fixed-function format: the strides, the format and
/// the element entry.
void storeFixedFormat(GlContext* ctx, VertexArrayObject* vao, const FixedFormat& f) {
  VertexAttribSlot& slot = vao->attribs[f.slot];
  VertexBufferBinding& binding = vao->bindings[f.slot];
  // For packed types this is the whole word, yet it is multiplied by the size below as if it were
  // one component, so elementBytes becomes 16 for them. The stride therefore needs its own packed
  // case.
  const uint32_t bytes = isPacked2101010(f.type) ? 4 : componentBytes(f.type);
  // With stride 0, three GL_FLOAT components give 3 x 4 = 12, while a packed array gives 4 and not
  // 16. A non-zero stride is taken unchanged.
  const int32_t stride = f.stride != 0 ? f.stride : isPacked2101010(f.type) ? 4 : int32_t(uint32_t(f.size) * bytes);
  slot.userStride = f.stride;
  // The binding is flagged only when the effective stride differs. Going from stride 0 to an
  // explicit 12 on a three-float array changes userStride but leaves the binding unmarked.
  if (binding.stride != stride) {
    binding.stride = stride;
    binding.changed = 1;
  }
  slot.size = f.size;
  slot.componentOrder = f.order;
  slot.type = f.type;
  slot.normalized = f.normalized;
  slot.elementBytes = uint32_t(f.size) * bytes;
  slot.elementEntry = fixedFunctionElementEntry(f.slot, f.type, f.size);
}

void storeFetchFormat(GlContext* ctx, VertexArrayObject* vao, uint32_t slotIndex, const VertexFetchFormat& chosen,
                      bool markAlways) {
  // The caller has to store type, size, order and the normalized flag in the slot first, since the
  // format passed in was chosen from them. An equal format leaves both the slot's flag and the
  // context's flag word as they were.
  VertexAttribSlot& slot = vao->attribs[slotIndex];
  if (slot.fetchFormat == chosen)
    return;
  slot.fetchFormat = chosen;
  slot.changed = 1;
  // For an object that is not current, only the slot's own changed mark is kept. The context flag
  // describes the current object, and markVertexArraySwitchDirty() covers the elements when this
  // one is bound later.
  if (markAlways || currentVao(ctx) == vao)
    ctx->flags |= kContextFlagVertexElementsDirty;
}

VertexFetchFormat chooseSlotFetchFormat(GlContext* ctx, const VertexAttribSlot& slot, uint32_t slotIndex) {
  // The slot's present format is the starting value, so whatever a chooser does not write carries
  // over. The slot itself is not modified, which lets callers compare old and new.
  VertexFetchFormat chosen = slot.fetchFormat;
  if (slot.componentOrder == GL_BGRA)
    choosePackedVertexFetchFormat(slot.type, slot.normalized, chosen);
  else
    chooseVertexFetchFormat(ctx, slotIndex, slot.type, slot.size, slot.normalized, slot.integer, chosen);
  return chosen;
}

/// Steps 1-7 of a fixed-function pointer call.
bool setFixedPointer(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, const FixedFormat& f,
                     const void* pointer, FixedValidator validate) {
  // This type is refused for every fixed-function array, so it is turned away before the format
  // comparison and before any validator runs.
  if (f.type == GL_UNSIGNED_INT_10F_11F_11F_REV)
    return fail(ctx, GL_INVALID_ENUM);
  // This test stands outside the format shortcut because it depends on the pointer and buffer of
  // this call: the same format can be legal with a buffer and illegal without one.
  if (clientArrayOnNamedObject(ctx, vao, buffer, pointer))
    return fail(ctx, GL_INVALID_OPERATION);
  // A refused call returns before anything is written, so the array keeps its previous format,
  // pointer and buffer.
  VertexAttribSlot& slot = vao->attribs[f.slot];
  // The component order takes part too: an RGBA call after a GL_BGRA one
  // of the same type and stride must not keep the BGRA order.
  const bool unchanged = slot.size == f.requestedSize && slot.componentOrder == f.order && slot.type == f.type &&
                         slot.userStride == f.stride && slot.elementEntry != 0;
  // A matching format has been through validation when it was stored, so repeated calls that only
  // move the pointer skip that work. A slot without element entry takes the full path even if
  // everything else matches. GL_BGRA calls do so too: the slot holds 4, which does not equal the
  // requested GL_BGRA.
  if (!unchanged) {
    if (!validate(ctx, f))
      return false;
    storeFixedFormat(ctx, vao, f);
  }
  // With a buffer attached the pointer argument is a byte offset into it, otherwise a client
  // address. Both fit the same 64-bit field, and the binding's buffer tells which one is meant.
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(pointer));
  slot.pointer = address;
  vao->bindings[f.slot].offset = address;
  // Neither this nor the offset store above marks the binding or the context. The caller must
  // follow a true result with markPointerDirty() when the object is current, or the next draw
  // would not learn of the new source.
  attachArrayBuffer(ctx, vao, buffer, f.slot, 1u << f.slot, true);
  // Colour indices are never fetched by the hardware: the fixed-function
  // path reads them, so they neither get nor change a fetch format.
  if (f.slot != kSlotColorIndex)
    storeFetchFormat(ctx, vao, f.slot, chooseSlotFetchFormat(ctx, slot, f.slot), false);
  return true;
}

// ---- Generic attributes ----

/// The generic format after the type table's conditions and adjustments.
struct GenericFormat {
  // In and out: validateGenericType() may replace it, and setVertexAttribFormat() stores the
  // replaced value.
  GLint size;
  GLenum type;
  GLenum order;
  bool normalized;
  bool integer;
  // Set by the L forms, which feed 64-bit shader inputs.
  bool isLong;
  uint32_t elementBytes;
};

// Checks the type against the integer and long flags and adjusts f for some types. It works on the
// caller's local copy, so a refusal after an adjustment leaves no trace in the slot. Types that
// only one family of calls may use are filtered further in the entry points.
bool validateGenericType(GlContext* ctx, GenericFormat& f) {
  const bool bgraOrFour = f.order == GL_BGRA || f.size == 4;
  switch (f.type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE:
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_INT:
  case GL_UNSIGNED_INT:
    // Normalizing maps integers to a fractional range, which has no meaning for an array read as
    // integers, so the flag is dropped there instead of being refused.
    f.normalized = f.normalized && !f.integer;
    return true;
  case GL_FLOAT:
  case GL_DOUBLE:
  case GL_HALF_FLOAT:
    return !f.integer || fail(ctx, GL_INVALID_ENUM);
  case kGlHalfFloatOes:
    return (!f.integer && extensionEnabled(ctx, Ext_GL_OES_vertex_half_float)) || fail(ctx, GL_INVALID_ENUM);
  case GL_FIXED:
    return true;
  // The 64-bit integer type is reachable through the L forms only; any other call gets
  // GL_INVALID_ENUM.
  case GL_UNSIGNED_INT64_ARB:
    return f.isLong || fail(ctx, GL_INVALID_ENUM);
  case GL_INT_2_10_10_10_REV:
  case GL_UNSIGNED_INT_2_10_10_10_REV:
    // The integer flag is not looked at in this case, so glVertexAttribIPointer() and
    // glVertexAttribIFormat() have to refuse packed types before they come here.
    return bgraOrFour || fail(ctx, GL_INVALID_OPERATION);
  case GL_UNSIGNED_INT_10F_11F_11F_REV:
    if (f.integer || f.isLong)
      return fail(ctx, GL_INVALID_ENUM);
    // The word holds exactly three floats, so a size of 4 is a mismatch between size and type
    // (GL_INVALID_OPERATION), not an unknown type. As the components are already floats, the
    // normalized flag is cleared below.
    if (f.size != 3)
      return fail(ctx, GL_INVALID_OPERATION);
    f.normalized = false;
    return true;
  case kGlInt10_10_10_2Oes:
  case kGlUnsignedInt10_10_10_2Oes:
    if (!extensionEnabled(ctx, Ext_GL_OES_vertex_type_10_10_10_2) || (f.size != 3 && f.size != 4))
      return fail(ctx, GL_INVALID_OPERATION);
    // The whole word is treated as one element from here on. The slot then holds size 1, so
    // repeating the call with size 3 or 4 does not match sameGenericFormat() and is validated
    // again.
    f.size = 1;
    return true;
  default:
    return fail(ctx, GL_INVALID_ENUM);
  }
}

// Needs the size as adjusted by validateGenericType(). Two GL_SHORT give 2 x 2 = 4 bytes; a
// 2_10_10_10 array gives 4 x 4 = 16 and a 10F_11F_11F array 3 x 4 = 12, although both occupy one
// word. effectiveStride() undoes that.
uint32_t genericElementBytes(const GenericFormat& f) {
  if (f.type == kGlInt10_10_10_2Oes || f.type == kGlUnsignedInt10_10_10_2Oes)
    return 4;
  const bool packed = isPacked2101010(f.type) || f.type == GL_UNSIGNED_INT_10F_11F_11F_REV;
  const uint32_t bytes = packed ? 4 : componentBytes(f.type);
  return uint32_t(f.size) * bytes;
}

bool sameGenericFormat(const VertexAttribSlot& slot, const GenericFormat& f, uint64_t relativeOffset) {
  // Every field that setVertexAttribFormat() takes has to appear here, or a call changing only
  // that field would be ignored. The last condition makes a slot without a chosen fetch format
  // count as different, so its first call does the full work even if it asks for the defaults.
  return slot.size == f.size && slot.componentOrder == f.order && slot.type == f.type &&
         bool(slot.normalized) == f.normalized && slot.relativeOffset == relativeOffset &&
         bool(slot.integer) == f.integer && bool(slot.isLong) == f.isLong &&
         slot.fetchFormat.format != kFetchFormatNotChosen;
}

/// The stride a tightly packed generic array has.
int32_t effectiveStride(const VertexAttribSlot& slot, GLsizei stride) {
  // An explicit stride is used as given, even when it is smaller than the element and neighbouring
  // elements overlap.
  if (stride != 0)
    return stride;
  // Dividing by the size gives back the one word that elementBytes counted per component: 16 / 4 =
  // 4 for 2_10_10_10 and 12 / 3 = 4 for 10F_11F_11F. The size is at least 1 once a format has been
  // stored.
  if (isPacked2101010(slot.type) || slot.type == GL_UNSIGNED_INT_10F_11F_11F_REV)
    return int32_t(slot.elementBytes / uint32_t(slot.size));
  return int32_t(slot.elementBytes);
}

/// Routes index to its own binding and attaches the buffer with the
/// pointer as offset.
void attachGenericPointer(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, uint32_t index,
                          GLsizei stride, const void* pointer) {
  // glVertexAttribBinding() may have routed the slot to another binding. A pointer call describes
  // format and source together, so the slot returns to its own binding first; otherwise the buffer
  // would be attached where this slot does not read.
  vao->setAttribBinding(ctx, index, index);
  VertexAttribSlot& slot = vao->attribs[index];
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(pointer));
  slot.pointer = address;
  slot.userStride = stride;
  // The slot must already hold the new format, because effectiveStride() derives a stride of 0
  // from its type and elementBytes. This call also marks what changed, in contrast to
  // attachArrayBuffer() on the fixed-function path.
  bindVertexBufferCore(ctx, vao, index, buffer, address, effectiveStride(slot, stride), true);
}

// ---- Enables ----

/// One client-state array of glEnableClientState.
struct ClientArray {
  GLenum array;
  // For texture coordinates this is only the slot of unit 0; clientState() adds the active unit.
  uint32_t slot;
  bool allowedInGles1;
  bool refusedInCore;
  /// Ext index the array needs, or kExtensionCount for none.
  uint32_t extension;
  // Flag-word bits raised in addition to those that setVertexArrayEnable() sets.
  uint64_t extraFlags;
};

// Each array enum occurs once, so the search in clientState() can stop at the first match. A new
// row needs a slot number and a decision for ES 1 and for contexts without the deprecated
// features.
constexpr ClientArray kClientArrays[] = {
    {kGlVertexArray, kSlotPosition, true, false, kExtensionCount, 0},
    {kGlNormalArray, kSlotNormal, true, false, kExtensionCount, 0},
    {kGlColorArray, kSlotColor, true, false, kExtensionCount, 0},
    {kGlIndexArray, kSlotColorIndex, false, true, kExtensionCount, 0},
    {kGlTextureCoordArray, kSlotTexCoord0, true, false, kExtensionCount, kContextFlagTexCoordArraysDirty},
    {kGlEdgeFlagArray, kSlotEdgeFlag, false, false, kExtensionCount, 0},
    {kGlFogCoordArray, kSlotFogCoord, false, false, kExtensionCount, 0},
    {kGlSecondaryColorArray, kSlotSecondaryColor, false, false, kExtensionCount, 0},
    {kGlPointSizeArrayOes, kSlotPointSize, true, false, Ext_GL_OES_point_size_array, kContextFlagPointSizeArrayDirty},
};

void setArrayEnabled(GlContext* ctx, uint32_t slot, bool enable, uint64_t extraFlags) {
  // This one works on the current object, so the flags raised after it concern the state the next
  // draw uses.
  setVertexArrayEnable(ctx, currentVao(ctx), slot, enable);
  ctx->flags |= extraFlags;
}

void clientState(GLenum array, bool enable) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !currentVao(ctx))
    return;
  // The flush precedes the look at the enum, so vertices collected under the old enables are drawn
  // even when the call then turns out to be invalid.
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  // Primitive restart is switched through the client-state calls but is no array: it has no slot,
  // so it is kept as a plain flag in the context and handled before the table.
  if (array == kGlPrimitiveRestartNv) {
    if (!extensionEnabled(ctx, Ext_GL_NV_primitive_restart)) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    ctx->vertexArrayBindings.nvPrimitiveRestart = enable;
    return;
  }
  for (const ClientArray& row : kClientArrays) {
    if (row.array != array)
      continue;
    const bool refused = (row.refusedInCore && ctx->version.deprecatedRemoved) || (ctx->version.gles1 && !row.allowedInGles1) ||
                         (row.extension != kExtensionCount && !extensionEnabled(ctx, ExtensionIndex(row.extension)));
    // Leaving the loop leads to the GL_INVALID_ENUM at the end, so an array that this context does
    // not offer is reported exactly like an unknown one.
    if (refused)
      break;
    // With client texture unit 2 active, GL_TEXTURE_COORD_ARRAY means slot 21 + 2 = 23.
    const uint32_t slot =
        row.slot == kSlotTexCoord0 ? kSlotTexCoord0 + ctx->vertexArrayBindings.clientActiveTexture : row.slot;
    setArrayEnabled(ctx, slot, enable, row.extraFlags);
    // Fixed-function point sizes read the array besides the program's
    // inputs.
    if (array == kGlPointSizeArrayOes) {
      // Kept in step with the enable just made: slot 1 is also generic attribute 1, so the array
      // enable alone does not tell the fixed-function path to read point sizes. The bit is 1 << 1
      // = 2, and other bits of the mask are preserved.
      uint32_t& fixedFunction = immediateStore(ctx).fixedFunctionAttribMask;
      fixedFunction = enable ? fixedFunction | (1u << kSlotPointSize) : fixedFunction & ~(1u << kSlotPointSize);
    }
    return;
  }
  recordGlError(ctx, GL_INVALID_ENUM);
}

void vertexAttribArray(GLuint index, bool enable) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  // The generic attributes are slots 0 to 15, so the index is used as the slot. A larger one would
  // reach the fixed-function arrays from 16 on.
  if (index >= kGenericAttribCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Contexts without the deprecated features have no usable default vertex array object, so the
  // application must bind a named one first.
  if (ctx->version.deprecatedRemoved && defaultObjectBound(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  setArrayEnabled(ctx, index, enable, 0);
}

/// The buffer object of a glBindVertexBuffer name; null (with the error)
/// when the name is refused.
BufferObject* bufferForBinding(GlContext* ctx, GLuint name) {
  // Unbinding needs neither the table nor its lock.
  if (name == 0)
    return ctx->defaultBufferObject;
  ObjectNameTable* table = ctx->bufferTable;
  NameTableLock lock(table);
  if (!table)
    return nullptr;
  // A name that did not come from glGenBuffers is an error in forward-compatible, ES and core
  // contexts. In other contexts it passes on, and its object is made below as on a first bind.
  if (!isNameGenerated(table, name) &&
      (ctx->version.forwardCompat30 || ctx->version.gles || ctx->version.core33)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  // A generated name may still lack an object, because the object is made at first use. The insert
  // and the second lookup run under the same lock as this one, so no other thread can create the
  // same name in between.
  if (NamedObjectHeader* object = findObject(table, name))
    return static_cast<BufferObject*>(object);
  if (!insertNewObject(table, ctx, getBufferFactoryOps(), name))
    return nullptr;
  return static_cast<BufferObject*>(findObject(table, name));
}

/// The checks glVertexAttribFormat and its I and L forms share after their
/// own: GL_INVALID_OPERATION while the default object is bound.
bool namedObjectBound(GlContext* ctx) {
  if (!defaultObjectBound(ctx))
    return true;
  return fail(ctx, GL_INVALID_OPERATION);
}

} // namespace

// ---- Shared cores ----

bool setVertexPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLint size,
                          GLenum type, GLsizei stride, const void* pointer) {
  // Positions are taken at face value and not normalized: a GL_SHORT of 100 is the coordinate
  // 100.0. GL_BGRA has no meaning here, so as a size it fails the range check of
  // validateVertexFormat().
  const FixedFormat f{kSlotPosition, size, size, type, GL_RGBA, false, stride};
  return setFixedPointer(ctx, vao, buffer, f, pointer, validateVertexFormat);
}

bool setNormalPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLenum type,
                          GLsizei stride, const void* pointer) {
  // glNormalPointer() has no size argument. Ordinary types have three components, while the packed
  // word holds four fields and checkFixedType() insists on 4 for it.
  const GLint size = isPacked2101010(type) ? 4 : 3;
  // Normals are normalized, so integer types span -1 to 1.
  const FixedFormat f{kSlotNormal, size, size, type, GL_RGBA, true, stride};
  return setFixedPointer(ctx, vao, buffer, f, pointer, validateNormalFormat);
}

bool setColorPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLint size,
                         GLenum type, GLsizei stride, const void* pointer) {
  // GL_BGRA arrives in the size argument. It is split here into a component count of 4 and an
  // order, while requestedSize keeps the raw enum for the comparison in setFixedPointer().
  const bool bgra = size == GLint(GL_BGRA);
  const FixedFormat f{kSlotColor, size, bgra ? 4 : size, type, bgra ? GLenum(GL_BGRA) : GLenum(GL_RGBA), true,
                      stride};
  return setFixedPointer(ctx, vao, buffer, f, pointer, validateColorFormat);
}

bool setTexCoordPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, uint32_t unit,
                            GLint size, GLenum type, GLsizei stride, const void* pointer) {
  // The unit is not checked here: callers must pass one below kTexCoordUnitCount, or the slot
  // would run into the edge flag and beyond.
  const FixedFormat f{kSlotTexCoord0 + unit, size, size, type, GL_RGBA, false, stride};
  return setFixedPointer(ctx, vao, buffer, f, pointer, validateTexCoordFormat);
}

bool setSecondaryColorPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLint size,
                                  GLenum type, GLsizei stride, const void* pointer) {
  const bool bgra = size == GLint(GL_BGRA);
  const FixedFormat f{kSlotSecondaryColor, size, bgra ? 4 : size, type, bgra ? GLenum(GL_BGRA) : GLenum(GL_RGBA),
                      true, stride};
  return setFixedPointer(ctx, vao, buffer, f, pointer, validateSecondaryColorFormat);
}

bool setFogCoordPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLenum type,
                            GLsizei stride, const void* pointer) {
  const FixedFormat f{kSlotFogCoord, 1, 1, type, GL_RGBA, false, stride};
  return setFixedPointer(ctx, vao, buffer, f, pointer, validateFogCoordFormat);
}

bool setEdgeFlagPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLsizei stride,
                            const void* pointer) {
  // Edge flags are GLboolean values, one unsigned byte each, so stride 0 becomes a stride of 1.
  const FixedFormat f{kSlotEdgeFlag, 1, 1, GL_UNSIGNED_BYTE, GL_RGBA, false, stride};
  return setFixedPointer(ctx, vao, buffer, f, pointer, validateEdgeFlagFormat);
}

bool setIndexPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, GLenum type,
                         GLsizei stride, const void* pointer) {
  // The array gets slot 30 and a buffer like the others, but setFixedPointer() leaves out the
  // fetch format for it.
  const FixedFormat f{kSlotColorIndex, 1, 1, type, GL_RGBA, false, stride};
  return setFixedPointer(ctx, vao, buffer, f, pointer, validateColorIndexFormat);
}

BufferObject* vertexBufferForName(GlContext* ctx, GLuint name) { return bufferForBinding(ctx, name); }

// The completing step of a fixed-function pointer call, needed because the core stores the pointer
// without marking the context. The slot's bit is added only if the array is enabled; a disabled
// one is marked by setVertexArrayEnable() when it is switched on.
void markPointerDirty(GlContext* ctx, VertexArrayObject* vao, uint32_t slot) {
  ctx->vertexArrayBindings.arrayDirtyMask |= vao->enabledMask & (1u << slot);
  ctx->flags |= kContextFlagVertexBuffersDirty;
}

void setVertexArrayEnable(GlContext* ctx, VertexArrayObject* vao, uint32_t slot, bool enable) {
  const uint32_t bit = 1u << slot;
  if (enable) {
    // Only the combined mask has to be derived: bufferBackedMask is kept for disabled slots too,
    // so an array whose buffer was attached before the enable is recognised here.
    vao->enabledMask |= bit;
    vao->recomputeEnabledBufferBacked();
  } else {
    // Clearing the bit in both masks gives the same result as recomputing, since a slot that is
    // not enabled cannot be in their intersection.
    vao->enabledMask &= ~bit;
    vao->enabledBufferBackedMask &= ~bit;
  }
  // Direct-state calls can change an object that is not bound. Its masks are already right, and
  // the context is told when the object becomes current.
  if (currentVao(ctx) != vao)
    return;
  ctx->vertexArrayBindings.arrayDirtyMask |= bit;
  ctx->flags |= kContextFlagArrayEnablesDirty | kContextFlagVertexBuffersDirty;
}

bool setVertexAttribFormat(GlContext* ctx, VertexArrayObject* vao, uint32_t attrib, GLint size, GLenum type,
                           uint64_t relativeOffset, bool normalized, bool integer, bool isLong) {
  // A local copy that validation may adjust; the slot is written only after every check has
  // passed.
  GenericFormat f{size, type, GL_RGBA, normalized, integer, isLong, 0};
  if (size == GLint(GL_BGRA)) {
    if (integer || !normalized)
      return fail(ctx, GL_INVALID_VALUE);
    if (type != GL_UNSIGNED_BYTE && !isPacked2101010(type))
      return fail(ctx, GL_INVALID_OPERATION);
    f.size = 4;
    f.order = GL_BGRA;
  } else if (size < 1 || size > 4) {
    return fail(ctx, GL_INVALID_VALUE);
  }
  VertexAttribSlot& slot = vao->attribs[attrib];
  // Repeating a format costs nothing further: nothing is marked and no vertex elements are emitted
  // again.
  if (sameGenericFormat(slot, f, relativeOffset))
    return true;
  if (!validateGenericType(ctx, f))
    return false;
  slot.componentOrder = f.order;
  slot.size = f.size;
  slot.type = f.type;
  slot.normalized = f.normalized;
  slot.integer = f.integer;
  slot.isLong = f.isLong;
  slot.elementBytes = genericElementBytes(f);
  // An entry of 0 means that no immediate-mode call submits such an element. GL_FIXED has none
  // among the generic attributes.
  slot.elementEntry = f.type == GL_FIXED ? 0 : genericElementEntry(f.type, f.size, f.normalized, f.integer, f.isLong);
  slot.changed = 1;
  // The choice reads the slot, not f, so it has to follow the stores above.
  const VertexFetchFormat chosen = chooseSlotFetchFormat(ctx, slot, attrib);
  // The hardware only sees the fetch format and the offset. If a new type maps to the same fetch
  // format at the same offset, the context flag stays clear. An object that is not current stores
  // the new values without raising the flag.
  if (chosen != slot.fetchFormat || slot.relativeOffset != relativeOffset) {
    slot.fetchFormat = chosen;
    slot.relativeOffset = relativeOffset;
    if (currentVao(ctx) == vao)
      ctx->flags |= kContextFlagVertexElementsDirty;
  }
  return true;
}

bool setVertexAttribPointerCore(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, uint32_t attrib,
                                GLint size, GLenum type, bool normalized, GLsizei stride, const void* pointer,
                                bool integer, bool isLong) {
  // The stride is tested for a negative value before the upper limit, so the large-stride message
  // below is posted only for strides that are really too large. The buffer and pointer check comes
  // before the size check, which decides the error when both are wrong.
  if (attrib >= kGenericAttribCount || stride < 0)
    return fail(ctx, GL_INVALID_VALUE);
  if (stride > kMaxVertexAttribStride) {
    warnLargeStride(ctx, stride);
    return fail(ctx, GL_INVALID_VALUE);
  }
  if (clientArrayOnNamedObject(ctx, vao, buffer, pointer))
    return fail(ctx, GL_INVALID_OPERATION);
  // Only zero and negative sizes end here; GL_BGRA is a large positive value and goes on to
  // setVertexAttribFormat(), which also refuses 5 and above.
  if (size <= 0)
    return fail(ctx, GL_INVALID_VALUE);
  // The relative offset is reset to 0 because a pointer call places the whole position into the
  // binding's offset. The format has to be stored before the attach, which computes a stride of 0
  // from it.
  if (!setVertexAttribFormat(ctx, vao, attrib, size, type, 0, normalized, integer, isLong))
    return false;
  attachGenericPointer(ctx, vao, buffer, attrib, stride, pointer);
  return true;
}

void bindVertexBuffersCore(GlContext* ctx, GLuint first, GLsizei count, const GLuint* buffers,
                           const GLintptr* offsets, const GLsizei* strides) {
  VertexArrayObject* vao = currentVao(ctx);
  // Held over the whole loop, so that a buffer found by name cannot be deleted through the
  // namespace before it is attached.
  NameTableLock lock(ctx->bufferTable);
  for (GLsizei i = 0; i < count; ++i) {
    // The caller has checked that first + count stays within the binding count, so this sum
    // neither wraps nor leaves the array.
    const uint32_t binding = first + uint32_t(i);
    if (!buffers) {
      // A null list resets the range to no buffer, offset 0 and stride 16, the initial values of a
      // binding. The offsets and strides lists are not read in this case and may be null as well.
      bindVertexBufferCore(ctx, vao, binding, ctx->defaultBufferObject, 0, 16, true);
      continue;
    }
    BufferObject* buffer = ctx->defaultBufferObject;
    if (buffers[i] != 0) {
      NamedObjectHeader* object = ctx->bufferTable ? findObject(ctx->bufferTable, buffers[i]) : nullptr;
      if (!object) {
        // A bad entry is reported and skipped, and the others still take effect. With three
        // entries and only the second unknown, the first and third are bound and the second
        // binding keeps its old buffer.
        recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION,
                                 "buffer %i is not zero or the name of an existing buffer object", int(i));
        continue;
      }
      buffer = static_cast<BufferObject*>(object);
    }
    // A stride above the hardware pitch is refused as glBindVertexBuffer
    // refuses it, so that it is never stored.
    if (offsets[i] < 0 || strides[i] < 0 || strides[i] > kMaxVertexAttribStride) {
      recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, "offset and/or stride is an invalid value for buffer %i",
                               int(i));
      continue;
    }
    bindVertexBufferCore(ctx, vao, binding, buffer, uint64_t(offsets[i]), strides[i], true);
  }
}

// ---- Entry points ----

void APIENTRY glClientActiveTexture(GLenum texture) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  // The stored value is zero-based, so GL_TEXTURE3 becomes 3. clientState() and
  // glTexCoordPointer() add it to a slot number without another check and rely on this range.
  if (texture < GL_TEXTURE0 || texture >= GL_TEXTURE0 + kTexCoordUnitCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->vertexArrayBindings.clientActiveTexture = texture - GL_TEXTURE0;
}

void APIENTRY glEnableClientState(GLenum array) { clientState(array, true); }
void APIENTRY glDisableClientState(GLenum array) { clientState(array, false); }
void APIENTRY glEnableVertexAttribArray(GLuint index) { vertexAttribArray(index, true); }
void APIENTRY glDisableVertexAttribArray(GLuint index) { vertexAttribArray(index, false); }

// The pattern of the fixed-function pointer calls: the core has recorded the error when it returns
// false, and then nothing is marked; on success the slot is marked in the current object.
void APIENTRY glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (GlContext* ctx = enterArrayCall())
    if (setVertexPointerCore(ctx, currentVao(ctx), arrayBufferBinding(ctx), size, type, stride, pointer))
      markPointerDirty(ctx, currentVao(ctx), kSlotPosition);
}

void APIENTRY glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
  if (GlContext* ctx = enterArrayCall())
    if (setNormalPointerCore(ctx, currentVao(ctx), arrayBufferBinding(ctx), type, stride, pointer))
      markPointerDirty(ctx, currentVao(ctx), kSlotNormal);
}

void APIENTRY glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (GlContext* ctx = enterArrayCall())
    if (setColorPointerCore(ctx, currentVao(ctx), arrayBufferBinding(ctx), size, type, stride, pointer))
      markPointerDirty(ctx, currentVao(ctx), kSlotColor);
}

void APIENTRY glSecondaryColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (GlContext* ctx = enterArrayCall())
    if (setSecondaryColorPointerCore(ctx, currentVao(ctx), arrayBufferBinding(ctx), size, type, stride, pointer))
      markPointerDirty(ctx, currentVao(ctx), kSlotSecondaryColor);
}

void APIENTRY glFogCoordPointer(GLenum type, GLsizei stride, const void* pointer) {
  if (GlContext* ctx = enterArrayCall())
    if (setFogCoordPointerCore(ctx, currentVao(ctx), arrayBufferBinding(ctx), type, stride, pointer))
      markPointerDirty(ctx, currentVao(ctx), kSlotFogCoord);
}

void APIENTRY glEdgeFlagPointer(GLsizei stride, const void* pointer) {
  if (GlContext* ctx = enterArrayCall())
    if (setEdgeFlagPointerCore(ctx, currentVao(ctx), arrayBufferBinding(ctx), stride, pointer))
      markPointerDirty(ctx, currentVao(ctx), kSlotEdgeFlag);
}

void APIENTRY glIndexPointer(GLenum type, GLsizei stride, const void* pointer) {
  if (GlContext* ctx = enterArrayCall())
    if (setIndexPointerCore(ctx, currentVao(ctx), arrayBufferBinding(ctx), type, stride, pointer))
      markPointerDirty(ctx, currentVao(ctx), kSlotColorIndex);
}

void APIENTRY glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  const uint32_t unit = ctx->vertexArrayBindings.clientActiveTexture;
  if (setTexCoordPointerCore(ctx, currentVao(ctx), arrayBufferBinding(ctx), unit, size, type, stride, pointer))
    markPointerDirty(ctx, currentVao(ctx), kSlotTexCoord0 + unit);
}

void APIENTRY glMultiTexCoordPointerEXT(GLenum texunit, GLint size, GLenum type, GLsizei stride,
                                        const void* pointer) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  // The unit comes from the argument here and the client active texture stays as it is. The check
  // keeps the slot within the texture coordinate range.
  if (texunit < GL_TEXTURE0 || texunit >= GL_TEXTURE0 + kTexCoordUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const uint32_t unit = texunit - GL_TEXTURE0;
  if (setTexCoordPointerCore(ctx, currentVao(ctx), arrayBufferBinding(ctx), unit, size, type, stride, pointer))
    markPointerDirty(ctx, currentVao(ctx), kSlotTexCoord0 + unit);
}

void APIENTRY glPointSizePointerOES(GLenum type, GLsizei stride, const void* pointer) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  if (stride < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (type != GL_FLOAT && type != GL_FIXED) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  VertexArrayObject* vao = currentVao(ctx);
  // The size is fixed at 1. This array shares slot 1 with generic attribute 1, so a call to either
  // replaces the format the other left there.
  const FixedFormat f{kSlotPointSize, 1, 1, type, GL_RGBA, true, stride};
  // There is no comparison with the old format as in setFixedPointer(): both accepted types are 4
  // bytes wide, and stride 0 becomes 4.
  storeFixedFormat(ctx, vao, f);
  VertexAttribSlot& slot = vao->attribs[kSlotPointSize];
  slot.elementBytes = 4;
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(pointer));
  slot.pointer = address;
  vao->bindings[kSlotPointSize].offset = address;
  attachArrayBuffer(ctx, vao, arrayBufferBinding(ctx), kSlotPointSize, 1u << kSlotPointSize, true);
  storeFetchFormat(ctx, vao, kSlotPointSize, chooseSlotFetchFormat(ctx, slot, kSlotPointSize), true);
  // The bit is set whether or not the array is enabled, unlike in markPointerDirty().
  ctx->vertexArrayBindings.arrayDirtyMask |= 1u << kSlotPointSize;
  ctx->flags |= kContextFlagVertexBuffersDirty;
}

void APIENTRY glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                    const void* pointer) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  VertexArrayObject* vao = currentVao(ctx);
  BufferObject* buffer = arrayBufferBinding(ctx);
  // Checked before the core, which would answer the same mistake with GL_INVALID_VALUE.
  if (size == GLint(GL_BGRA) && !normalized)
    return void(fail(ctx, GL_INVALID_OPERATION));
  if (ctx->version.deprecatedRemoved && defaultObjectBound(ctx))
    return void(fail(ctx, GL_INVALID_OPERATION));
  // Only the array mask is left to update: setVertexAttribFormat() and bindVertexBufferCore() have
  // marked format and binding changes. A failed call may not reach the shift, whose index the core
  // has checked to be below 16.
  if (setVertexAttribPointerCore(ctx, vao, buffer, index, size, type, normalized, stride, pointer, false, false))
    ctx->vertexArrayBindings.arrayDirtyMask |= (1u << index) & vao->enabledMask;
}

void APIENTRY glVertexAttribIPointer(GLuint index, GLint size, GLenum type, GLsizei stride, const void* pointer) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  VertexArrayObject* vao = currentVao(ctx);
  if (isPacked2101010(type))
    return void(fail(ctx, GL_INVALID_ENUM));
  if (ctx->version.deprecatedRemoved && defaultObjectBound(ctx))
    return void(fail(ctx, GL_INVALID_OPERATION));
  if (setVertexAttribPointerCore(ctx, vao, arrayBufferBinding(ctx), index, size, type, false, stride, pointer,
                                 true, false))
    ctx->vertexArrayBindings.arrayDirtyMask |= (1u << index) & vao->enabledMask;
}

void APIENTRY glVertexAttribLPointer(GLuint index, GLint size, GLenum type, GLsizei stride, const void* pointer) {
  // The one array call that still works on a lost context: it records the
  // pointer rather than GL_CONTEXT_LOST.
  GlContext* ctx = enterArrayCallOn(getCurrentContextOrDummy());
  if (!ctx)
    return;
  VertexArrayObject* vao = currentVao(ctx);
  if (ctx->version.deprecatedRemoved && defaultObjectBound(ctx))
    return void(fail(ctx, GL_INVALID_OPERATION));
  // The shared type table would let 32-bit integers and floats through with the long flag, so the
  // two 64-bit types are singled out here.
  if (type != GL_DOUBLE && type != GL_UNSIGNED_INT64_ARB)
    return void(fail(ctx, GL_INVALID_ENUM));
  if (!setVertexAttribPointerCore(ctx, vao, arrayBufferBinding(ctx), index, size, type, false, stride, pointer,
                                  false, true))
    return;
  ctx->vertexArrayBindings.arrayDirtyMask |= (1u << index) & vao->enabledMask;
  ctx->flags |= kContextFlagVertexBuffersDirty;
}

void APIENTRY glVertexAttribFormat(GLuint attribindex, GLint size, GLenum type, GLboolean normalized,
                                   GLuint relativeoffset) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  // The index must be checked before the core, which uses it to address the slot without a test of
  // its own.
  if (attribindex >= kGenericAttribCount || relativeoffset > kMaxVertexAttribRelativeOffset)
    return void(fail(ctx, GL_INVALID_VALUE));
  if (size == GLint(GL_BGRA) && !normalized)
    return void(fail(ctx, GL_INVALID_OPERATION));
  if (namedObjectBound(ctx))
    setVertexAttribFormat(ctx, currentVao(ctx), attribindex, size, type, relativeoffset, normalized, false, false);
}

void APIENTRY glVertexAttribIFormat(GLuint attribindex, GLint size, GLenum type, GLuint relativeoffset) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  if (attribindex >= kGenericAttribCount || relativeoffset > kMaxVertexAttribRelativeOffset)
    return void(fail(ctx, GL_INVALID_VALUE));
  if (isPacked2101010(type))
    return void(fail(ctx, GL_INVALID_ENUM));
  if (namedObjectBound(ctx))
    setVertexAttribFormat(ctx, currentVao(ctx), attribindex, size, type, relativeoffset, false, true, false);
}

void APIENTRY glVertexAttribLFormat(GLuint attribindex, GLint size, GLenum type, GLuint relativeoffset) {
  // Like glVertexAttribLPointer, no lost-context refusal.
  GlContext* ctx = enterArrayCallOn(getCurrentContextOrDummy());
  if (!ctx)
    return;
  if (attribindex >= kGenericAttribCount)
    return void(fail(ctx, GL_INVALID_VALUE));
  // The index is tested before the type and the relative offset after it, so a call with a bad
  // type and a bad offset reports GL_INVALID_ENUM.
  if (type != GL_DOUBLE && type != GL_UNSIGNED_INT64_ARB)
    return void(fail(ctx, GL_INVALID_ENUM));
  if (relativeoffset > kMaxVertexAttribRelativeOffset)
    return void(fail(ctx, GL_INVALID_VALUE));
  if (namedObjectBound(ctx))
    setVertexAttribFormat(ctx, currentVao(ctx), attribindex, size, type, relativeoffset, false, false, true);
}

void APIENTRY glVertexAttribBinding(GLuint attribindex, GLuint bindingindex) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  if (attribindex >= kGenericAttribCount || bindingindex >= kVertexBufferBindingCount)
    return void(fail(ctx, GL_INVALID_VALUE));
  // Only the routing changes: format, buffer and divisor stay with their slot and binding. Several
  // attributes may be routed to one binding, which is how interleaved data shares a buffer.
  if (namedObjectBound(ctx))
    currentVao(ctx)->setAttribBinding(ctx, attribindex, bindingindex);
}

void APIENTRY glVertexBindingDivisor(GLuint bindingindex, GLuint divisor) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  if (bindingindex >= kVertexBufferBindingCount)
    return void(fail(ctx, GL_INVALID_VALUE));
  if (namedObjectBound(ctx))
    currentVao(ctx)->setBindingDivisor(ctx, bindingindex, divisor);
}

void APIENTRY glVertexAttribDivisor(GLuint index, GLuint divisor) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  if (index >= kGenericAttribCount)
    return void(fail(ctx, GL_INVALID_VALUE));
  if (ctx->version.deprecatedRemoved && defaultObjectBound(ctx))
    return void(fail(ctx, GL_INVALID_OPERATION));
  // The older call sets a divisor per attribute, but divisors are stored per binding. Routing the
  // attribute to its own binding first keeps the divisor from reaching attributes that share
  // another one.
  VertexArrayObject* vao = currentVao(ctx);
  vao->setAttribBinding(ctx, index, index);
  vao->setBindingDivisor(ctx, index, divisor);
}

void APIENTRY glBindVertexBuffer(GLuint bindingindex, GLuint buffer, GLintptr offset, GLsizei stride) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  if (bindingindex >= kVertexBufferBindingCount || stride < 0 || stride > kMaxVertexAttribStride || offset < 0)
    return void(fail(ctx, GL_INVALID_VALUE));
  if (!namedObjectBound(ctx))
    return;
  // The lookup comes after all checks because it can create the buffer object: a refused call must
  // not leave a new object behind.
  BufferObject* object = bufferForBinding(ctx, buffer);
  // Name 0 is excluded from the test since it means unbinding, for which bindVertexBufferCore()
  // also accepts a null buffer.
  if (buffer != 0 && !object)
    return;
  bindVertexBufferCore(ctx, currentVao(ctx), bindingindex, object, uint64_t(offset), stride, true);
}

void APIENTRY glBindVertexBuffers(GLuint first, GLsizei count, const GLuint* buffers, const GLintptr* offsets,
                                  const GLsizei* strides) {
  GlContext* ctx = enterArrayCall();
  if (!ctx)
    return;
  if (count < 0)
    return void(fail(ctx, GL_INVALID_VALUE));
  // In 64 bits, so that no sum wraps below the limit.
  const uint64_t end = uint64_t(first) + uint64_t(uint32_t(count));
  // With first 0xFFFFFFFF and count 2 the sum is 0x100000001 and is refused, where 32 bits would
  // have given 1. A count of 0 passes and the loop in the core then does nothing.
  if (end > kVertexBufferBindingCount) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION,
                             "first + count, %i, is greater than the maximum number of vertex buffers,%i",
                             int(first + uint32_t(count)), int(kVertexBufferBindingCount));
    return;
  }
  if (ctx->version.deprecatedRemoved && defaultObjectBound(ctx))
    return void(fail(ctx, GL_INVALID_OPERATION));
  bindVertexBuffersCore(ctx, first, count, buffers, offsets, strides);
}

} // namespace qa
