// glPushClientAttrib, glPopClientAttrib and the two default-state calls:
// the pixel-store group and the vertex-array group, whose record holds a
// copy of the bound vertex array object with a reference on every named
// buffer the copy points to. A pop hands those references to the object
// it restores.
#include "core/draw/AttributeStack.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/draw/StateSetters.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/VertexArrayObject.h"

#include <cstring>
#include <new>

namespace qa {
namespace {

// These two bits are the ones the code tests. Other bits of a mask are stored in the record but
// select nothing, so a push with neither bit still takes a stack level and needs its own pop.
constexpr uint32_t kClientPixelStoreBit = 0x1;
constexpr uint32_t kClientVertexArrayBit = 0x2;

// Indices into the context's array of bound buffers; bindBufferCore takes the same numbers as its
// target.
constexpr uint32_t kArrayBufferTarget = 0;
constexpr uint32_t kPixelPackTarget = 2;
constexpr uint32_t kPixelUnpackTarget = 3;

// Flag-word bits: vertex inputs 20, texture-coordinate generation 30, and
// the vertex buffers and elements 33 and 38.
constexpr uint64_t kVertexInputsFlag = 1ull << 20;
constexpr uint64_t kTexGenFlag = 1ull << 30;
constexpr uint64_t kVertexArrayResetFlags = kVertexInputsFlag | kTexGenFlag | (1ull << 33) | (1ull << 38);
/// Attributes 21 to 28: texture coordinates that the generation reads.
constexpr uint32_t kTexCoordAttributes = 0x1FE00000;

/// The vertex-array state of an object, as a push saves it.
struct VertexArrayCopy {
  // The pop looks the object up again by this name, because the object itself is not referenced
  // and may be deleted in the meantime.
  uint32_t name;
  VertexAttribSlot attribs[kVertexArraySlotCount];
  VertexBufferBinding bindings[kVertexArraySlotCount];
  BufferObject* elementArrayBuffer;
  uint32_t enabledMask;
  uint32_t bufferBackedMask;
  uint32_t enabledBufferBackedMask;
};

// Only the groups named in the record's mask are filled in. Records are created value-initialised,
// so vertexArray is null when its group was not pushed, and releasing such a record is harmless.
struct ClientAttribRecord : AttribStackRecord {
  PixelStoreState pack;
  PixelStoreState unpack;
  // Buffer bindings outside the vertex array object are kept as names and hold no reference; the
  // pop binds them again by name.
  uint32_t packBufferName;
  uint32_t unpackBufferName;
  uint32_t clientActiveTexture;
  uint32_t restartMode;
  uint32_t restartIndex;
  /// The bound object's name and state; null when its allocation failed.
  VertexArrayCopy* vertexArray;
  uint32_t arrayBufferName;
};

// Tells whether a pointer takes part in reference counting here: null and the name-0 buffer are
// neither retained nor released.
bool named(const BufferObject* buffer) { return buffer && buffer->name != 0; }

uint32_t boundName(GlContext* ctx, uint32_t target) {
  const BufferObject* buffer = ctx->vertexArrayBindings.buffers[target];
  return buffer ? buffer->name : 0;
}

// The caller holds the buffer table's lock. The pointer itself stays as it was, so the caller must
// overwrite or discard it afterwards.
void dropBuffer(GlContext* ctx, BufferObject* buffer) {
  if (named(buffer))
    releaseBufferReference(buffer, ctx);
}

/// The references the object's bindings and element-array buffer hold
/// on named buffers are let go.
template <typename Object> void releaseBufferReferences(GlContext* ctx, Object& object) {
  NameTableLock lock(ctx->bufferTable);
  for (VertexBufferBinding& binding : object.bindings)
    dropBuffer(ctx, binding.buffer);
  dropBuffer(ctx, object.elementArrayBuffer);
}

// The pointers are copied first and then counted slot by slot. A named buffer bound in three slots
// gains three references, which matches releaseBufferReferences walking the same slots. Allocation
// comes before any counting, so a failure leaves nothing to undo.
VertexArrayCopy* copyVertexArray(GlContext* ctx, const VertexArrayObject& object) {
  VertexArrayCopy* copy = new (std::nothrow) VertexArrayCopy();
  if (!copy) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  copy->name = object.name;
  std::memcpy(copy->attribs, object.attribs, sizeof copy->attribs);
  std::memcpy(copy->bindings, object.bindings, sizeof copy->bindings);
  copy->elementArrayBuffer = object.elementArrayBuffer;
  copy->enabledMask = object.enabledMask;
  copy->bufferBackedMask = object.bufferBackedMask;
  copy->enabledBufferBackedMask = object.enabledBufferBackedMask;
  for (VertexBufferBinding& binding : copy->bindings)
    if (named(binding.buffer))
      retainObject(binding.buffer);
  if (named(copy->elementArrayBuffer))
    retainObject(copy->elementArrayBuffer);
  return copy;
}

// Moves the copy's references into the object without touching a count. The object's old
// references must be released beforehand, and the copy must be deleted afterwards without
// releasing its own. The object keeps its name.
void writeVertexArray(VertexArrayObject& object, const VertexArrayCopy& copy) {
  // Here, as in copyVertexArray, the destination gives the size, so the arrays of the two types
  // must keep the same element type and length.
  std::memcpy(object.attribs, copy.attribs, sizeof object.attribs);
  std::memcpy(object.bindings, copy.bindings, sizeof object.bindings);
  object.elementArrayBuffer = copy.elementArrayBuffer;
  object.enabledMask = copy.enabledMask;
  object.bufferBackedMask = copy.bufferBackedMask;
  object.enabledBufferBackedMask = copy.enabledBufferBackedMask;
}

void saveClientAttribGroups(GlContext* ctx, uint32_t mask, ClientAttribRecord* record) {
  record->mask = mask;
  if (mask & kClientPixelStoreBit) {
    record->pack = ctx->pixelTransfer.pack;
    record->unpack = ctx->pixelTransfer.unpack;
    record->packBufferName = boundName(ctx, kPixelPackTarget);
    record->unpackBufferName = boundName(ctx, kPixelUnpackTarget);
  }
  if (mask & kClientVertexArrayBit) {
    record->clientActiveTexture = ctx->vertexArrayBindings.clientActiveTexture;
    record->restartMode = draw::drawState(ctx).primitiveRestartMode;
    record->restartIndex = ctx->indexedDraw.primitiveRestartIndex;
    // When this copy fails the pointer stays null and the other values of the group are still
    // saved, so a pop can restore those.
    record->vertexArray = copyVertexArray(ctx, *ctx->vertexArrayBindings.current);
    record->arrayBufferName = boundName(ctx, kArrayBufferTarget);
  }
}

/// The object the saved name stands for now: itself, the default object
/// for name 0, or null when it was deleted since the push.
VertexArrayObject* savedVertexArray(GlContext* ctx, uint32_t name) {
  if (name == 0)
    return ctx->defaultVertexArray;
  ObjectNameTable* table = ctx->vertexArrayTable;
  NameTableLock lock(table);
  return static_cast<VertexArrayObject*>(findObject(table, name));
}

/// Bindings of buffers deleted since the push point to the name-0 buffer
/// and their attributes are disabled.
void dropDeletedBuffers(GlContext* ctx, VertexArrayObject& object) {
  ObjectNameTable* table = ctx->bufferTable;
  NameTableLock lock(table);
  for (VertexBufferBinding& binding : object.bindings) {
    // Comparing pointers also catches a reused name: if buffer 5 was deleted and a new buffer 5
    // created, the lookup succeeds but yields another object, and the binding is dropped. Reading
    // the name is valid because the binding's reference keeps the old buffer alive.
    if (!named(binding.buffer) || findObject(table, binding.buffer->name) == binding.buffer)
      continue;
    releaseBufferReference(binding.buffer, ctx);
    binding.buffer = ctx->defaultBufferObject;
    // Each attribute fed by this binding is switched off: with attribMask 0x9, an enabledMask of
    // 0xB becomes 0x2.
    object.enabledMask &= ~binding.attribMask;
    object.bufferBackedMask &= ~binding.attribMask;
  }
  BufferObject*& elements = object.elementArrayBuffer;
  if (named(elements) && findObject(table, elements->name) != elements) {
    releaseBufferReference(elements, ctx);
    elements = ctx->defaultBufferObject;
  }
  // The loop may have changed both masks, so the mask derived from them has to be rebuilt.
  object.recomputeEnabledBufferBacked();
}

// Attributes enabled on either side count as changed, since one that was just switched off needs
// updating too: 0x3 before and 0x6 after marks 0x7.
void noteVertexArraySwitch(GlContext* ctx, uint32_t previousEnabled, uint32_t restoredEnabled) {
  draw::derivedState(ctx).textureUnitChangeMask |= previousEnabled | restoredEnabled;
  ctx->flags |= kVertexInputsFlag;
  if ((previousEnabled | restoredEnabled) & kTexCoordAttributes)
    ctx->flags |= kTexGenFlag;
}

void restoreVertexArray(GlContext* ctx, ClientAttribRecord* record) {
  ctx->vertexArrayBindings.clientActiveTexture = record->clientActiveTexture;
  draw::drawState(ctx).primitiveRestartMode = record->restartMode;
  ctx->indexedDraw.primitiveRestartIndex = record->restartIndex;
  VertexArrayCopy* copy = record->vertexArray;
  if (copy) {
    // Read before anything is written, because the object being restored may be the one currently
    // bound.
    const uint32_t previousEnabled = ctx->vertexArrayBindings.current->enabledMask;
    VertexArrayObject* target = savedVertexArray(ctx, copy->name);
    if (target) {
      // The copy still holds its own references here, so a buffer used by both the old and the
      // saved state survives this release.
      releaseBufferReferences(ctx, *target);
      writeVertexArray(*target, *copy);
    } else {
      // With no object to take them over, the copy's references end here.
      releaseBufferReferences(ctx, *copy);
    }
    // A deleted object's name cannot be bound again: the default object is.
    getVertexArrayForBind(ctx, target ? copy->name : 0);
    VertexArrayObject& bound = *ctx->vertexArrayBindings.current;
    // Runs before dropDeletedBuffers, so attributes which that call disables are still marked as
    // changed.
    noteVertexArraySwitch(ctx, previousEnabled, bound.enabledMask);
    dropDeletedBuffers(ctx, bound);
    delete copy;
    // The caller releases the record next; a null pointer keeps it from releasing the transferred
    // references and deleting the copy a second time.
    record->vertexArray = nullptr;
  }
  // The array buffer binding belongs to the context and not to the object, so it is restored even
  // when there was no copy.
  bindBufferCore(ctx, kArrayBufferTarget, record->arrayBufferName);
}

// A copy still present was never restored, so its references are still the record's to release.
// The cast is needed to delete the record as the type it was created with.
void releaseClientAttribRecord(GlContext* ctx, AttribStackRecord* record) {
  ClientAttribRecord* client = static_cast<ClientAttribRecord*>(record);
  if (VertexArrayCopy* copy = client->vertexArray) {
    releaseBufferReferences(ctx, *copy);
    delete copy;
  }
  delete client;
}

/// Lets go of a named buffer bound to target, under the buffer table's
/// lock; the target gets the name-0 buffer.
void unbindBuffer(GlContext* ctx, uint32_t target) {
  BufferObject*& bound = ctx->vertexArrayBindings.buffers[target];
  NameTableLock lock(ctx->bufferTable);
  if (named(bound))
    releaseBufferReference(bound, ctx);
  bound = ctx->defaultBufferObject;
}

void resetPixelStoreBindings(GlContext* ctx) {
  unbindBuffer(ctx, kPixelPackTarget);
  unbindBuffer(ctx, kPixelUnpackTarget);
  resetPixelStoreDefaults(ctx);
}

void resetClientGroups(GlContext* ctx, uint32_t mask) {
  if (mask & kClientPixelStoreBit)
    resetPixelStoreBindings(ctx);
  if (mask & kClientVertexArrayBit)
    resetClientVertexArrayState(ctx);
}

/// The entry checks of every call: refused inside glBegin/glEnd, pending
/// vertices drawn first unless \p flush is false.
GlContext* enterClientAttribCall(bool flush) {
  // Calls that change state pass true, so that vertices already queued are drawn with the state
  // they were issued under.
  return beginStateSetter(flush ? SetterPrologue::NoLostTest : SetterPrologue::BeginEndOnly);
}

/// Pushes a record of mask; false when none could be pushed.
bool pushClientRecord(GlContext* ctx, uint32_t mask) {
  AttributeStacks& stacks = ctx->attributeStacks;
  // clientTop points one past the newest record, so the difference is the current depth. A full
  // stack is refused before anything is allocated.
  if (stacks.clientTop - stacks.client >= kAttributeStackDepth) {
    recordGlError(ctx, GL_STACK_OVERFLOW);
    return false;
  }
  ClientAttribRecord* record = new (std::nothrow) ClientAttribRecord();
  if (!record) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  // Set before the record goes on the stack, so that a stacked record can be released through its
  // base type.
  record->release = releaseClientAttribRecord;
  *stacks.clientTop++ = record;
  // A failed vertex array copy does not undo the push: the error is recorded, the record stays and
  // the result is true.
  saveClientAttribGroups(ctx, mask, record);
  return true;
}

} // namespace

// Resets the bound object in place and leaves it bound. Between the release and initDefaults the
// object holds pointers it no longer has references for, so nothing may use its bindings there.
void resetClientVertexArrayState(GlContext* ctx) {
  unbindBuffer(ctx, kArrayBufferTarget);
  VertexArrayObject& object = *ctx->vertexArrayBindings.current;
  releaseBufferReferences(ctx, object);
  markVertexArraySwitchDirty(ctx, &object);
  object.initDefaults(ctx);
  draw::derivedState(ctx).textureUnitChangeMask |= draw::kEveryStateChange;
  ctx->flags |= kVertexArrayResetFlags;
  ctx->vertexArrayBindings.clientActiveTexture = 0;
}

// Saves the vertex-array group off the stack, for a caller that hands the record to
// restoreClientVertexArrays. Unlike a push, a failed copy fails the whole save and returns null.
AttribStackRecord* saveClientVertexArrays(GlContext* ctx) {
  ClientAttribRecord* record = new (std::nothrow) ClientAttribRecord();
  if (!record) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  record->release = releaseClientAttribRecord;
  saveClientAttribGroups(ctx, kClientVertexArrayBit, record);
  if (!record->vertexArray) {
    releaseClientAttribRecord(ctx, record);
    return nullptr;
  }
  return record;
}

// Consumes the record, which must not be null or used again. The mask is not tested, so the record
// has to hold the vertex-array group.
void restoreClientVertexArrays(GlContext* ctx, AttribStackRecord* saved) {
  ClientAttribRecord* record = static_cast<ClientAttribRecord*>(saved);
  restoreVertexArray(ctx, record);
  releaseClientAttribRecord(ctx, record);
}

void APIENTRY glPushClientAttrib(GLbitfield mask) {
  if (GlContext* ctx = enterClientAttribCall(false))
    pushClientRecord(ctx, mask);
}

void APIENTRY glPopClientAttrib() {
  GlContext* ctx = enterClientAttribCall(true);
  if (!ctx)
    return;
  AttributeStacks& stacks = ctx->attributeStacks;
  if (stacks.clientTop == stacks.client) {
    recordGlError(ctx, GL_STACK_UNDERFLOW);
    return;
  }
  // With one record pushed, clientTop is client + 1; stepping back first reaches that record, and
  // its slot is then cleared.
  ClientAttribRecord* record = static_cast<ClientAttribRecord*>(*--stacks.clientTop);
  *stacks.clientTop = nullptr;
  if (record->mask & kClientPixelStoreBit) {
    ctx->pixelTransfer.pack = record->pack;
    ctx->pixelTransfer.unpack = record->unpack;
    bindBufferCore(ctx, kPixelPackTarget, record->packBufferName);
    bindBufferCore(ctx, kPixelUnpackTarget, record->unpackBufferName);
  }
  if (record->mask & kClientVertexArrayBit)
    restoreVertexArray(ctx, record);
  releaseClientAttribRecord(ctx, record);
}

void APIENTRY glPushClientAttribDefaultEXT(GLbitfield mask) {
  GlContext* ctx = enterClientAttribCall(true);
  // The defaults are applied only after a successful push, so a stack overflow leaves the current
  // state unchanged.
  if (ctx && pushClientRecord(ctx, mask))
    resetClientGroups(ctx, mask);
}

void APIENTRY glClientAttribDefaultEXT(GLbitfield mask) {
  if (GlContext* ctx = enterClientAttribCall(true))
    resetClientGroups(ctx, mask);
}

} // namespace qa
