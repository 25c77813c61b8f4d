// The indexed buffer binding points and their GL entry points.
#include "core/resources/IndexedBindingTable.h"

#include "core/context/BindingServices.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BufferBinding.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/detail/PluralBind.h"
#include "core/resources/detail/EntryChecks.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace qa {
namespace {

using detail::outsideBeginEnd;
using detail::readyForStateChange;


constexpr const char* kNotIndexTarget = "Unable to bind buffers. The target is not an index target.";

/// What a single bind answers when the generic bind refused the name and
/// recorded its error already.
constexpr GLenum kErrorAlreadyRecorded = 0xFFFFFFFFu;

/// Records a single bind's result unless it was recorded already.
void recordBindResult(GlContext* ctx, GLenum error) {
  if (error != GL_NO_ERROR && error != kErrorAlreadyRecorded)
    recordGlError(ctx, error);
}

/// Buffer target indices of the three indexed targets.
constexpr uint32_t kUniformTargetIndex = 7;
constexpr uint32_t kAtomicCounterTargetIndex = 10;
constexpr uint32_t kShaderStorageTargetIndex = 11;

// The offset mask is the required alignment less one: 15 asks for multiples of 16, 3 for multiples
// of 4. Offset 24 is thus refused for a uniform point (24 & 15 = 8) and accepted for a storage
// point (24 & 3 = 0).
struct TableShape {
  uint32_t targetIndex;
  int32_t count;
  int32_t offsetMask;
};

/// By GlContext::indexedBufferBindings slot.
constexpr TableShape kTableShapes[kIndexedBindingTargetCount] = {
    {kUniformTargetIndex, 84, 15},
    {kAtomicCounterTargetIndex, 8, 3},
    {kShaderStorageTargetIndex, 16, 3},
};

/// The table slot of a GL target; false for the others.
bool tableSlotOf(GLenum target, uint32_t& slot) {
  // The slot is written only when the answer is true, so callers must not read it after false.
  switch (target) {
  case GL_UNIFORM_BUFFER:
    slot = kIndexedBindingTargetUniform;
    return true;
  case GL_ATOMIC_COUNTER_BUFFER:
    slot = kIndexedBindingTargetAtomicCounter;
    return true;
  case GL_SHADER_STORAGE_BUFFER:
    slot = kIndexedBindingTargetShaderStorage;
    return true;
  default:
    return false;
  }
}

/// The buffer targets without numbered points, which the plural binds
/// refuse with a message of their own.
bool isNonIndexedBufferTarget(GLenum target) {
  switch (target) {
  case GL_ARRAY_BUFFER:
  case GL_ELEMENT_ARRAY_BUFFER:
  case GL_PIXEL_PACK_BUFFER:
  case GL_PIXEL_UNPACK_BUFFER:
  case GL_COPY_READ_BUFFER:
  case GL_COPY_WRITE_BUFFER:
  case GL_TEXTURE_BUFFER:
  case GL_DRAW_INDIRECT_BUFFER:
  case GL_DISPATCH_INDIRECT_BUFFER:
  case GL_QUERY_BUFFER:
  case kGlParameterBuffer:
    return true;
  default:
    return false;
  }
}

/// The bound transform feedback object; GL_OUT_OF_MEMORY when the context
/// could not make its name-0 object.
TransformFeedbackObject* boundTransformFeedback(GlContext* ctx) {
  // The error is recorded here and null is still returned, so callers only have to skip their
  // work.
  if (!ctx->currentTransformFeedback)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  return ctx->currentTransformFeedback;
}

// The two words hold 128 bits, enough for the largest table of 84 points; an index of 128 or more
// would write past them. Index 70 lands in word 1 (70 >> 6), bit 6 (70 & 63). The constant is 64
// bits wide because the shift goes up to 63.
void setBit(uint64_t (&bits)[2], uint32_t index) { bits[index >> 6] |= 1ull << (index & 63); }
void clearBit(uint64_t (&bits)[2], uint32_t index) { bits[index >> 6] &= ~(1ull << (index & 63)); }
bool testBit(const uint64_t (&bits)[2], uint32_t index) {
  return (bits[index >> 6] >> (index & 63)) & 1;
}

/// The notification of a point of the table of targetIndex that took a
/// buffer.
void notifyBindingChanged(GlContext* ctx, uint32_t targetIndex) {
  // The default case stands for the uniform table: only three kinds of table have points, and the
  // other two are named above it.
  switch (targetIndex) {
  case kAtomicCounterTargetIndex:
    flagAtomicCounterBuffersDirty(ctx);
    return;
  case kShaderStorageTargetIndex:
    flagBufferBackedBlocksDirty(ctx);
    return;
  default:
    flagUniformBlocksDirty(ctx);
    return;
  }
}

// Run both when a point takes a buffer and when it is cleared, so no cell value outlives the
// buffer it was stored with.
void zeroStageCells(IndexedBufferBinding& binding) {
  for (int32_t& cell : binding.stageCells)
    cell = 0;
}

} // namespace

// Returns false when an allocation failed, yet leaves the table in a state that the other methods
// and destroy can work with. A target index without a shape gives an empty table and counts as
// success.
bool IndexedBindingTable::create(uint32_t bufferTargetIndex) {
  targetIndex = bufferTargetIndex;
  offsetMask = 0;
  count = 0;
  boundSet[0] = boundSet[1] = 0;
  for (const TableShape& shape : kTableShapes) {
    if (shape.targetIndex == bufferTargetIndex) {
      offsetMask = shape.offsetMask;
      count = shape.count;
    }
  }
  if (count == 0)
    return true;
  // Zeroed memory matters: a point whose own allocation fails below stays null, which getBinding
  // hands on and destroy tolerates.
  bindings = static_cast<IndexedBufferBinding**>(std::calloc(size_t(count), sizeof(*bindings)));
  if (!bindings) {
    // With count back at 0, getBinding answers null for every index, so no method reaches the
    // missing array.
    count = 0;
    offsetMask = 0;
    return false;
  }
  bool whole = true;
  for (int32_t i = 0; i < count; ++i) {
    void* memory = std::malloc(sizeof(IndexedBufferBinding));
    if (!memory) {
      // The loop goes on after a failure, so the remaining points are still usable; the caller
      // learns of the gap from the result.
      whole = false;
      continue;
    }
    // Built in malloc memory and later given to std::free without a destructor call, so the record
    // must not gain members that need destruction.
    IndexedBufferBinding* binding = new (memory) IndexedBufferBinding();
    binding->targetIndex = targetIndex;
    bindings[i] = binding;
    // A point may exist without its surface record, which is why clearBinding tests the pointer
    // before resetting it.
    binding->surface = static_cast<BindingSurfaceRecord*>(std::malloc(sizeof(BindingSurfaceRecord)));
    if (binding->surface)
      initBindingSurfaceRecord(*binding->surface, targetIndex);
    else
      whole = false;
  }
  return whole;
}

// Frees memory only. References to buffers that are still bound are not given back here, so
// destroyIndexedBufferBindings unbinds every point first.
void IndexedBindingTable::destroy() {
  for (int32_t i = 0; bindings && i < count; ++i) {
    if (bindings[i])
      std::free(bindings[i]->surface);
    std::free(bindings[i]);
  }
  std::free(bindings);
  bindings = nullptr;
  count = 0;
  offsetMask = 0;
  boundSet[0] = boundSet[1] = 0;
}

// Null means either an index past the end or a point that could not be allocated; callers treat
// both as an invalid index.
IndexedBufferBinding* IndexedBindingTable::getBinding(uint32_t index) const {
  return index < uint32_t(count) ? bindings[index] : nullptr;
}

// The range test comes first because testBit does not check its index.
bool IndexedBindingTable::isInBoundSet(uint32_t index) const {
  return index < uint32_t(count) && testBit(boundSet, index);
}

// The single form binds the generic point first: a name it refuses (its
// error recorded there) leaves the numbered point as it was.
GLenum IndexedBindingTable::setBuffer(GlContext* ctx, IndexedBufferBinding* binding,
                                      uint32_t name, bool single) {
  // Covers the lookup or creation, the retain and the release of the former buffer as one step.
  // The plural binds already hold this lock when they arrive here, so it has to allow nesting on
  // one thread.
  NameTableLock lock(ctx->bufferTable);
  if (single && !bindBufferCore(ctx, targetIndex, name))
    return kErrorAlreadyRecorded;
  BufferObject* buffer = getOrCreateBufferObject(ctx, name);
  if (!buffer)
    return GL_OUT_OF_MEMORY;
  // The new reference is taken before the former one is dropped. When the same buffer is bound
  // again and the point holds its last reference, the count goes 1, 2, 1; the reverse order would
  // reach 0 and lose the object being bound.
  retainObject(buffer);
  BufferObject* former = binding->buffer;
  binding->bufferName = name;
  binding->buffer = buffer;
  zeroStageCells(*binding);
  // Dropped only after the point refers to the new buffer, so the table does not point at an
  // object that may just have been freed.
  if (former)
    releaseObjectReference(ctx, former);
  // This only sets flags and emits nothing itself, so the callers can store offset and size after
  // setBuffer returns.
  notifyBindingChanged(ctx, targetIndex);
  return GL_NO_ERROR;
}

void IndexedBindingTable::moveUniformBit(uint32_t index, BufferObject* former,
                                         BufferObject* bound) {
  // Only uniform points are mirrored in the buffer's own bit set; for the other two tables there
  // is nothing to move.
  if (targetIndex != kUniformTargetIndex)
    return;
  // Clear first, then set: if both arguments are the same buffer, its bit must end up set. In the
  // other order, binding a buffer again at point 3 would erase bit 3.
  if (former)
    clearBit(former->uniformBindingBits, index);
  if (bound)
    setBit(bound->uniformBindingBits, index);
}

// The index must be one for which getBinding gives a point, since nothing is tested here. The
// boundSet bit is left to the caller: unbindIndex clears it and unbindName does not, so a set bit
// alone does not prove that a buffer is bound.
void IndexedBindingTable::clearBinding(GlContext* ctx, uint32_t index) {
  IndexedBufferBinding* binding = bindings[index];
  BufferObject* former = binding->buffer;
  // Writes into the former buffer, so it has to run while the point still holds its reference.
  moveUniformBit(index, former, nullptr);
  if (binding->surface)
    resetBindingSurface(*binding->surface, ctx);
  binding->buffer = nullptr;
  binding->bufferName = 0;
  binding->offset = 0;
  binding->size = 0;
  zeroStageCells(*binding);
  // Comes last, when the point no longer mentions the buffer, because this may free it.
  if (former)
    releaseObjectReference(ctx, former);
}

void IndexedBindingTable::unbindIndex(GlContext* ctx, uint32_t index) {
  // Keeps clearBinding from dereferencing a null point and clearBit from writing outside the two
  // words.
  if (!getBinding(index))
    return;
  clearBinding(ctx, index);
  clearBit(boundSet, index);
}

void IndexedBindingTable::unbindName(GlContext* ctx, uint32_t name) {
  // Visits the whole table rather than stopping at a match, since one buffer can be bound at
  // several points, for example 2 and 5.
  for (int32_t i = 0; i < count; ++i) {
    IndexedBufferBinding* binding = bindings[i];
    // The buffer is tested besides the bit, because a point emptied by an earlier unbindName keeps
    // its bit.
    if (testBit(boundSet, uint32_t(i)) && binding && binding->buffer &&
        binding->bufferName == name)
      clearBinding(ctx, uint32_t(i));
  }
}

void IndexedBindingTable::unbindWithGeneric(GlContext* ctx, uint32_t index) {
  // Name 0 empties the target's generic point as well as the numbered one, and the numbered one is
  // cleared whatever the generic bind answers.
  bindBufferCore(ctx, targetIndex, 0);
  unbindIndex(ctx, index);
}

GLenum IndexedBindingTable::bindRange(GlContext* ctx, uint32_t index, uint32_t name,
                                      int64_t offset, int64_t size, bool single) {
  IndexedBufferBinding* binding = getBinding(index);
  // A zero mask marks a table without points. For a uniform point offset 48 passes (48 & 15 = 0)
  // and 40 does not (40 & 15 = 8). The tests stand before the name 0 case, so an unbind with a
  // misaligned offset is refused too.
  if (offsetMask == 0 || !binding || (offset & offsetMask) != 0)
    return GL_INVALID_VALUE;
  // The point keeps offset and size in 32 bits: a range that does not fit
  // is refused rather than bound as another range.
  if (offset < std::numeric_limits<int32_t>::min() ||
      offset > std::numeric_limits<int32_t>::max() || size < 0 ||
      size > int64_t(std::numeric_limits<uint32_t>::max()))
    return GL_INVALID_VALUE;
  if (name == 0) {
    unbindWithGeneric(ctx, index);
    return GL_NO_ERROR;
  }
  BufferObject* former = binding->buffer;
  GLenum error = setBuffer(ctx, binding, name, single);
  // On failure setBuffer has not touched the point, so its former buffer, offset, size and bit all
  // still belong together.
  if (error != GL_NO_ERROR)
    return error;
  // Neither conversion loses bits, as the range tests above have limited both values.
  binding->offset = int32_t(offset);
  binding->size = uint32_t(size);
  moveUniformBit(index, former, binding->buffer);
  setBit(boundSet, index);
  return GL_NO_ERROR;
}

GLenum IndexedBindingTable::bindBase(GlContext* ctx, uint32_t index, uint32_t name, bool single) {
  IndexedBufferBinding* binding = getBinding(index);
  // Base binds have no offset to check, so a missing point is the only invalid value here.
  if (!binding)
    return GL_INVALID_VALUE;
  if (name == 0) {
    unbindWithGeneric(ctx, index);
    return GL_NO_ERROR;
  }
  BufferObject* former = binding->buffer;
  GLenum error = setBuffer(ctx, binding, name, single);
  if (error != GL_NO_ERROR)
    return error;
  // Size 0 beside a buffer marks a bind without a range. The range entry points in this file
  // refuse size 0 for a nonzero name, so the two kinds stay distinguishable.
  binding->offset = 0;
  binding->size = 0;
  moveUniformBit(index, former, binding->buffer);
  setBit(boundSet, index);
  return GL_NO_ERROR;
}

bool detail::pluralSpanFits(GlContext* ctx, uint32_t first, GLsizei count, uint32_t pointCount) {
  // Tested before the sum, where a negative count could make an oversized first seem to fit.
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  // The sum is taken in 64 bits: first 4294967295 with count 2 would wrap to 1 in 32 bits. For the
  // 84 uniform points, first 80 with count 4 ends at 84 and fits, while count 5 is refused.
  if (int64_t(first) + int64_t(count) <= int64_t(pointCount))
    return true;
  recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kPluralSpanTooLarge, first, int(count),
                           pointCount);
  return false;
}

bool detail::pluralNameHasBuffer(GlContext* ctx, uint32_t name, GLsizei i) {
  // A plural bind creates no buffers: a name without an object stops here, before setBuffer could
  // make one as it does for the single forms. The lookup relies on the table lock that the plural
  // loops hold.
  if (findObject(ctx->bufferTable, name))
    return true;
  recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kPluralInvalidName, int(i), name);
  return false;
}

bool detail::pluralRangeEntryValid(GlContext* ctx, GLsizei i, uint32_t name, GLintptr offset,
                                   GLsizeiptr size) {
  if (name != 0 && !pluralNameHasBuffer(ctx, name, i))
    return false;
  if (offset < 0) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kPluralNegativeOffset, int(i), int(i));
    return false;
  }
  // The smallest size allowed depends on the name: a real buffer needs at least 1 byte, while name
  // 0 may come with size 0. A negative size is refused for both.
  if (size < (name != 0 ? 1 : 0)) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kPluralNonPositiveSize, int(i), int(i));
    return false;
  }
  return true;
}

// A table's count is never negative, so its point count reads the same
// in the span text as an unsigned number.
void IndexedBindingTable::bindRanges(GlContext* ctx, uint32_t first, GLsizei count,
                                     const GLuint* names, const GLintptr* offsets,
                                     const GLsizeiptr* sizes) {
  // The parameter hides the member of the same name, so the table's own count needs this-> here. A
  // span that does not fit changes no point at all.
  if (!detail::pluralSpanFits(ctx, first, count, uint32_t(this->count)))
    return;
  // Held over all entries, so a name that passed the check still has its object when bindRange
  // looks it up again.
  NameTableLock lock(ctx->bufferTable);
  for (GLsizei i = 0; i < count; ++i) {
    uint32_t index = first + uint32_t(i);
    // A null name array unbinds the whole span, and offsets and sizes are not read, so they may be
    // null as well.
    if (!names) {
      unbindWithGeneric(ctx, index);
      continue;
    }
    uint32_t name = names[i];
    // An invalid entry has its error recorded and is skipped; the entries before and after it are
    // still bound.
    if (!detail::pluralRangeEntryValid(ctx, i, name, offsets[i], sizes[i]))
      continue;
    // Passing false leaves the generic point alone when a buffer is bound. It also rules out
    // kErrorAlreadyRecorded as a result, so every error returned here still has to be recorded.
    GLenum error = bindRange(ctx, index, name, offsets[i], sizes[i], false);
    if (error != GL_NO_ERROR)
      recordGlErrorWithMessage(ctx, error, detail::kPluralBindFailed, int(i));
  }
}

void IndexedBindingTable::bindBases(GlContext* ctx, uint32_t first, GLsizei count,
                                    const GLuint* names) {
  if (!detail::pluralSpanFits(ctx, first, count, uint32_t(this->count)))
    return;
  NameTableLock lock(ctx->bufferTable);
  for (GLsizei i = 0; i < count; ++i) {
    uint32_t index = first + uint32_t(i);
    // Unlike bindRanges, a zero name is handled here directly, so the name check below sees only
    // nonzero names.
    if (!names || names[i] == 0) {
      unbindWithGeneric(ctx, index);
      continue;
    }
    if (!detail::pluralNameHasBuffer(ctx, names[i], i))
      continue;
    // The index and the name have passed by now; what can still fail is a point that was never
    // allocated or a lack of memory.
    GLenum error = bindBase(ctx, index, names[i], false);
    if (error != GL_NO_ERROR)
      recordGlErrorWithMessage(ctx, error, detail::kPluralBindFailed, int(i));
  }
}

void initIndexedBufferBindings(GlContext* ctx) {
  for (uint32_t slot = 0; slot < kIndexedBindingTargetCount; ++slot) {
    void* memory = std::malloc(sizeof(IndexedBindingTable));
    IndexedBindingTable* table = memory ? new (memory) IndexedBindingTable() : nullptr;
    ctx->indexedBufferBindings[slot] = table;
    // A table whose create failed stays in its slot with the points it did get. Only a table that
    // could not be allocated leaves null there, and the loop goes on to the other targets either
    // way.
    if (!table || !table->create(kTableShapes[slot].targetIndex))
      recordGlError(ctx, GL_OUT_OF_MEMORY);
  }
}

void destroyIndexedBufferBindings(GlContext* ctx) {
  // Iterates by reference, so the null stored at the end reaches the context's array and a second
  // call finds nothing to free.
  for (IndexedBindingTable*& table : ctx->indexedBufferBindings) {
    if (!table)
      continue;
    // Has to precede destroy: this gives back the buffer references and clears the uniform bits in
    // the buffers, for which the points must still exist.
    for (int32_t i = 0; i < table->count; ++i)
      table->unbindIndex(ctx, uint32_t(i));
    table->destroy();
    std::free(table);
    table = nullptr;
  }
}

IndexedBindingTable* indexedBindingTableFor(GlContext* ctx, GLenum target) {
  uint32_t slot = 0;
  // Null stands both for a target without a table and for a table that could not be allocated; the
  // entry points report either as GL_INVALID_ENUM.
  return tableSlotOf(target, slot) ? ctx->indexedBufferBindings[slot] : nullptr;
}

namespace {

/// glBindBufferRange after its lost-context test; glBindBufferOffsetEXT
/// shares it.
void bindBufferRangeCore(GlContext* ctx, GLenum target, GLuint index, GLuint buffer,
                         GLintptr offset, GLsizeiptr size) {
  // Size 0 is accepted only together with buffer 0, the unbind. As this comes before the target is
  // looked at, a bad size with a bad target gives GL_INVALID_VALUE.
  if (size < 0 || (size == 0 && buffer != 0)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!readyForStateChange(ctx))
    return;
  // Transform feedback points belong to the bound transform feedback object, not to a table, so
  // this target is handled before the lookup that would reject it.
  if (target == GL_TRANSFORM_FEEDBACK_BUFFER) {
    if (TransformFeedbackObject* xfb = boundTransformFeedback(ctx))
      recordBindResult(ctx, xfb->bindBufferRange(ctx, index, buffer, offset, size, true, false));
    return;
  }
  IndexedBindingTable* table = indexedBindingTableFor(ctx, target);
  if (!table) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  recordBindResult(ctx, table->bindRange(ctx, index, buffer, offset, size, true));
}

/// What glBindBufferOffsetEXT binds: from offset to the end of the buffer,
/// an even number of bytes; 0 for a name without buffer. A difference that
/// does not fit 64 bits is the largest size, which the bind refuses.
GLsizeiptr sizeFromOffset(GlContext* ctx, GLuint buffer, GLintptr offset) {
  // The lock keeps a sharing context's deletion from freeing the object
  // while its size is read.
  NameTableLock lock(ctx->bufferTable);
  const NamedObjectHeader* object = ctx->bufferTable ? findObject(ctx->bufferTable, buffer) : nullptr;
  if (!object)
    return 0;
  int64_t rest = 0;
  if (__builtin_sub_overflow(static_cast<const BufferObject*>(object)->size, int64_t(offset), &rest))
    rest = offset < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  // Clears the lowest bit: 101 remaining bytes become 100, and a single byte becomes 0, which is
  // refused for a nonzero name. An offset past the end, such as 104 in a 100-byte buffer, gives -4
  // and is refused as negative.
  return GLsizeiptr(rest & ~int64_t(1));
}

} // namespace

void APIENTRY glBindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset,
                                GLsizeiptr size) {
  if (GlContext* ctx = getLiveCurrentContext())
    bindBufferRangeCore(ctx, target, index, buffer, offset, size);
}

void APIENTRY glBindBufferOffsetEXT(GLenum target, GLuint index, GLuint buffer, GLintptr offset) {
  // The size is worked out before the bind starts, and the lock taken for it is released again by
  // then. A table point stores this number, so it does not follow a later change of the buffer's
  // size.
  if (GlContext* ctx = getCurrentGlContext())
    bindBufferRangeCore(ctx, target, index, buffer, offset, sizeFromOffset(ctx, buffer, offset));
}

void APIENTRY glBindBufferBase(GLenum target, GLuint index, GLuint buffer) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !readyForStateChange(ctx))
    return;
  if (target == GL_TRANSFORM_FEEDBACK_BUFFER) {
    if (TransformFeedbackObject* xfb = boundTransformFeedback(ctx))
      recordBindResult(ctx, xfb->bindBufferBase(ctx, index, buffer, true, false));
    return;
  }
  IndexedBindingTable* table = indexedBindingTableFor(ctx, target);
  if (!table) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // The result may be the marker for an error the generic bind has recorded, which
  // recordBindResult filters out so that it is not reported twice.
  recordBindResult(ctx, table->bindBase(ctx, index, buffer, true));
}

namespace {

/// The table of a plural bind's target; the target errors otherwise.
IndexedBindingTable* pluralTable(GlContext* ctx, GLenum target) {
  // When null is returned the error has been recorded, so callers have nothing left to report.
  if (IndexedBindingTable* table = indexedBindingTableFor(ctx, target))
    return table;
  if (isNonIndexedBufferTarget(target))
    recordGlErrorWithMessage(ctx, GL_INVALID_ENUM, kNotIndexTarget);
  else
    recordGlError(ctx, GL_INVALID_ENUM);
  return nullptr;
}

} // namespace

void APIENTRY glBindBuffersRange(GLenum target, GLuint first, GLsizei count, const GLuint* buffers,
                                 const GLintptr* offsets, const GLsizeiptr* sizes) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !readyForStateChange(ctx))
    return;
  // The results are not passed to recordBindResult as in the single forms: the table's plural
  // methods record errors themselves, entry by entry, since one call can have several.
  if (target == GL_TRANSFORM_FEEDBACK_BUFFER) {
    if (TransformFeedbackObject* xfb = boundTransformFeedback(ctx))
      xfb->bindBuffersRange(ctx, first, count, buffers, offsets, sizes);
  } else if (IndexedBindingTable* table = pluralTable(ctx, target))
    table->bindRanges(ctx, first, count, buffers, offsets, sizes);
}

void APIENTRY glBindBuffersBase(GLenum target, GLuint first, GLsizei count, const GLuint* buffers) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !readyForStateChange(ctx))
    return;
  // Tested before pluralTable, which has no table for this target and would record
  // GL_INVALID_ENUM.
  if (target == GL_TRANSFORM_FEEDBACK_BUFFER) {
    if (TransformFeedbackObject* xfb = boundTransformFeedback(ctx))
      xfb->bindBuffersBase(ctx, first, count, buffers);
  } else if (IndexedBindingTable* table = pluralTable(ctx, target))
    table->bindBases(ctx, first, count, buffers);
}

} // namespace qa
