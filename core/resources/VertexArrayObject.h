// Vertex array objects: 31 attribute slots, 31 vertex buffer bindings, the
// element array buffer, the locked range and the masks that summarise
// which slots are enabled and fed from buffer objects; their defaults,
// creation and destruction, and the low-level operations that attach a
// buffer to a binding, route a slot to a binding and set a divisor. Each
// operation leaves its traces in the context's flag word and array dirty
// mask, which the draw-time update folds into the hardware dirty bits.
//
// Slot numbers double as bit numbers of every vertex-array mask: 0-15
// generic attributes, 16 position, 17 normal, 18 primary colour, 19
// secondary colour, 20 fog coordinate, 21-28 texture coordinates of units
// 0-7, 29 edge flag, 30 colour index; the OpenGL ES 1 point-size array uses
// slot 1.
#pragma once

#include "core/context/ObjectNameTable.h"
#include "core/resources/VertexFetchFormat.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct HardwareDirtyBits;

struct GlContext;
struct BufferObject;
class ObjectFactoryOps;

constexpr uint32_t kVertexArraySlotCount = 31;
constexpr uint32_t kGenericAttribCount = 16;
constexpr uint32_t kAllVertexArraySlots = (1u << kVertexArraySlotCount) - 1;

enum VertexArraySlot : uint32_t {
  kSlotPointSize = 1,
  kSlotPosition = 16,
  kSlotNormal = 17,
  kSlotColor = 18,
  kSlotSecondaryColor = 19,
  kSlotFogCoord = 20,
  kSlotTexCoord0 = 21,
  kSlotEdgeFlag = 29,
  kSlotColorIndex = 30,
};

constexpr uint32_t kTexCoordSlotMask = 0xFFu << kSlotTexCoord0;

/// Flag-word bits the vertex-array operations set for the draw-time update.
constexpr uint64_t kContextFlagArrayEnablesDirty = 1ull << 20;
constexpr uint64_t kContextFlagPointSizeArrayDirty = 1ull << 28;
constexpr uint64_t kContextFlagTexCoordArraysDirty = 1ull << 30;
constexpr uint64_t kContextFlagVertexBuffersDirty = 1ull << 33;
constexpr uint64_t kContextFlagVertexElementsDirty = 1ull << 38;

/// One attribute array's format and source.
struct VertexAttribSlot {
  /// The pointer or buffer offset last passed to a pointer call.
  uint64_t pointer;
  /// 1-4; GL_BGRA arrays are stored with 4.
  int32_t size;
  /// The stride as the application passed it (0 = tightly packed).
  int32_t userStride;
  GLenum type;
  uint8_t normalized;
  uint32_t bindingIndex;
  uint64_t relativeOffset;
  uint8_t integer;
  uint8_t isLong;
  /// GL_RGBA, or GL_BGRA for arrays given with size GL_BGRA.
  GLenum componentOrder;
  /// size x bytes per component; packed types count 4 per component.
  uint32_t elementBytes;
  /// Byte offset in the dispatch table of the immediate-mode call that
  /// submits one element of this array; 0 = none.
  uint32_t elementEntry;
  VertexFetchFormat fetchFormat;
  /// Format, fetch format or binding changed: the vertex elements are
  /// emitted again.
  uint8_t changed;
};

/// One vertex buffer binding.
struct VertexBufferBinding {
  /// Buffer offset, or the client pointer of an array without buffer.
  uint64_t offset;
  /// Effective stride: never 0 after a pointer call.
  int32_t stride;
  uint32_t divisor;
  /// The context's name-0 buffer object when no buffer is bound; only
  /// buffers with a non-zero name hold a reference.
  BufferObject* buffer;
  /// Bit per slot routed to this binding.
  uint32_t attribMask;
  /// Offset, stride or divisor changed: the vertex buffers are emitted again.
  uint8_t changed;
  /// The context's display-list execution record when a buffer was last
  /// attached (null outside glCallList).
  const void* executionStamp;
};

struct VertexArrayObject : NamedObjectHeader {
  VertexAttribSlot attribs[kVertexArraySlotCount];
  VertexBufferBinding bindings[kVertexArraySlotCount];
  /// The GL_ELEMENT_ARRAY_BUFFER binding; null when none, else it holds
  /// one reference.
  BufferObject* elementArrayBuffer;
  /// The glLockArraysEXT range; a count of 0 means not locked.
  int32_t lockedFirst;
  int32_t lockedCount;
  uint32_t enabledMask;
  /// Bit per slot whose binding holds a buffer with a non-zero name.
  uint32_t bufferBackedMask;
  /// enabledMask AND bufferBackedMask, recomputed with either.
  uint32_t enabledBufferBackedMask;

  /// Writes the defaults into every slot and binding and the object-level
  /// fields; drops no buffer references.
  void initDefaults(GlContext* ctx);
  /// Routes a slot to a binding. The slot leaves its former binding's
  /// attribMask, and its buffer-backed bit follows the new binding.
  void setAttribBinding(GlContext* ctx, uint32_t attrib, uint32_t binding);
  void setBindingDivisor(GlContext* ctx, uint32_t binding, uint32_t divisor);
  void recomputeEnabledBufferBacked() { enabledBufferBackedMask = enabledMask & bufferBackedMask; }
};

/// The vertex-array namespace's create: a new object in its default state;
/// GL_OUT_OF_MEMORY and null when it cannot be allocated.
VertexArrayObject* createVertexArrayObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);
/// Drops every buffer reference the object holds, clears its slots from
/// the context's mapped-array mask and frees it.
void destroyVertexArrayObject(GlContext* ctx, VertexArrayObject* vertexArray);

/// The name-0 object: default and current; GL_OUT_OF_MEMORY when it cannot
/// be made (both pointers stay null).
void createDefaultVertexArray(GlContext* ctx);
/// Context teardown: ends the default and the draw-texture objects.
void destroyDefaultVertexArrays(GlContext* ctx);
/// A driver-internal object (the draw-texture path uses name 0).
VertexArrayObject* createInternalVertexArray(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);

/// Called before the current object becomes vertexArray: the enabled slots
/// of both are dirty, and so are the enables, buffers and elements.
void markVertexArraySwitchDirty(GlContext* ctx, VertexArrayObject* vertexArray);

/// The draw-time commit of vertex-array changes: the flag word's vertex
/// buffer bit becomes the hardware vertex-buffer dirty bit (and whether
/// every enabled array of the current object is buffer-backed is
/// recomputed), its vertex-element bit the hardware vertex-element dirty
/// bit; both flag-word bits are cleared. hardwareDirty is the hardware
/// half's dirty words, null when the context has none.
void commitVertexArrayChanges(GlContext* ctx, HardwareDirtyBits* hardwareDirty);
/// The same on the context's own hardware half.
void commitVertexArrayChanges(GlContext* ctx);

/// What a vertex program bind that changes the vertex inputs tells the
/// context \p context (a GlContext): the vertex-buffer and vertex-element
/// bits of the flag word are raised, for the next draw's commit.
void raiseVertexInputFlags(void* context);

/// Makes the object of name current and returns it: 0 the default one, a
/// generated name its object (made on first bind). GL_INVALID_OPERATION and
/// null, with the binding unchanged, for a name never generated.
VertexArrayObject* getVertexArrayForBind(GlContext* ctx, uint32_t name);

/// The object of a direct-state call's name, with an added reference the
/// caller drops: a generated name without object gets its object now. Any
/// other name, 0 included, is GL_INVALID_OPERATION; a failed creation has
/// recorded GL_OUT_OF_MEMORY. Null on failure. The caller holds the
/// namespace's lock.
VertexArrayObject* getVertexArrayForDsa(GlContext* ctx, uint32_t name);

/// The buffer bound to GL_ARRAY_BUFFER; the name-0 object when none.
BufferObject* arrayBufferBinding(GlContext* ctx);

/// Attaches buffer (null or name 0 = none) with offset and stride to a
/// binding, marking what changed. With lock set the buffer namespace's
/// mutex is held while references change.
void bindVertexBufferCore(GlContext* ctx, VertexArrayObject* vao, uint32_t binding, BufferObject* buffer,
                          uint64_t offset, int32_t stride, bool lock);
/// The buffer half of bindVertexBufferCore for the legacy pointer calls:
/// stores the context's display-list execution record with the binding,
/// updates bufferBackedMask with slotBit and marks nothing dirty.
void attachArrayBuffer(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, uint32_t binding,
                       uint32_t slotBit, bool lock);

} // namespace qa
