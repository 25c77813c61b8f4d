// The numbered binding points of the uniform-buffer, atomic-counter-buffer
// and shader-storage-buffer targets: each point holds a buffer, an offset
// and a size. The single binds (glBindBufferRange, glBindBufferBase) also
// bind the target's generic point; the plural binds leave it alone for
// non-zero names and go on past an index that fails.
#pragma once

#include "core/resources/BindingSurface.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct BufferObject;

/// The slots of GlContext::indexedBufferBindings.
constexpr uint32_t kIndexedBindingTargetUniform = 0;
constexpr uint32_t kIndexedBindingTargetAtomicCounter = 1;
constexpr uint32_t kIndexedBindingTargetShaderStorage = 2;
constexpr uint32_t kIndexedBindingTargetCount = 3;

/// Shader stages with a cell of their own in every binding point.
constexpr uint32_t kBindingStageCellCount = 6;

/// One binding point.
class IndexedBufferBinding {
public:
  int32_t getOffset() const { return offset; }
  /// 0 after a base bind: the whole buffer.
  uint32_t getSize() const { return size; }
  uint32_t getBufferName() const { return bufferName; }
  /// Null while unbound.
  BufferObject* getBuffer() const { return buffer; }
  /// Null when it could not be allocated.
  BindingSurfaceRecord* getSurfaceRecord() const { return surface; }

  uint32_t bufferName = 0;
  int32_t offset = 0;
  uint32_t size = 0;
  /// Holds one reference while bound.
  BufferObject* buffer = nullptr;
  /// How the bound range reaches the shaders; owned.
  BindingSurfaceRecord* surface = nullptr;
  /// Owned by the binding-table emission; zeroed whenever the binding
  /// changes.
  int32_t stageCells[kBindingStageCellCount] = {};
  /// The buffer target index of the table (7, 10 or 11).
  uint32_t targetIndex = 0;
};

/// The binding points of one target.
class IndexedBindingTable {
public:
  /// A table for a buffer target index: 84 uniform points with 16-byte
  /// offsets, 8 atomic-counter and 16 storage points with 4-byte offsets;
  /// any other target has no points. False when memory ran out (the points
  /// that could not be allocated stay null and refuse binds; a point whose
  /// surface record could not be allocated has none).
  bool create(uint32_t bufferTargetIndex);
  /// Frees the points with their surface records; their buffers must have
  /// been unbound before.
  void destroy();

  /// The point of index, or null.
  IndexedBufferBinding* getBinding(uint32_t index) const;

  /// GL error or 0. single is the glBindBufferRange form, which also binds
  /// the generic point (a name refused there answers 0xFFFFFFFF: its error
  /// is recorded already); offset and size must fit the 32-bit fields.
  GLenum bindRange(GlContext* ctx, uint32_t index, uint32_t name, int64_t offset, int64_t size,
                   bool single);
  /// GL error or 0: offset 0, size 0.
  GLenum bindBase(GlContext* ctx, uint32_t index, uint32_t name, bool single);
  /// The plural forms; they record their own errors, one per failing
  /// index, and bind the others.
  void bindRanges(GlContext* ctx, uint32_t first, GLsizei count, const GLuint* names,
                  const GLintptr* offsets, const GLsizeiptr* sizes);
  void bindBases(GlContext* ctx, uint32_t first, GLsizei count, const GLuint* names);

  /// Empties one point and forgets it was bound.
  void unbindIndex(GlContext* ctx, uint32_t index);
  /// Empties every bound point that holds the buffer of name; the points
  /// stay in the bound set.
  void unbindName(GlContext* ctx, uint32_t name);

  /// Whether index was bound by a bind call and not unbound by index since.
  bool isInBoundSet(uint32_t index) const;

  IndexedBufferBinding** bindings = nullptr;
  /// One bit per point, in index order.
  uint64_t boundSet[2] = {};
  uint32_t targetIndex = 0;
  int32_t offsetMask = 0;
  int32_t count = 0;

private:
  GLenum setBuffer(GlContext* ctx, IndexedBufferBinding* binding, uint32_t name, bool single);
  void moveUniformBit(uint32_t index, BufferObject* former, BufferObject* bound);
  void unbindWithGeneric(GlContext* ctx, uint32_t index);
  void clearBinding(GlContext* ctx, uint32_t index);
};

/// Makes the three tables of a context; GL_OUT_OF_MEMORY when a table
/// could not be made whole.
void initIndexedBufferBindings(GlContext* ctx);

/// Unbinds every point of the three tables, then frees them.
void destroyIndexedBufferBindings(GlContext* ctx);

/// The notifications of a changed binding or a moved store: when a program
/// that supplies a stage of the current object (the current program, or
/// the bound pipeline's program of the stage) reads blocks of the kind,
/// its stages that use them are
/// marked for re-emission (atomic counters, storage blocks) and the
/// flag-word bits of the kind are set (44 and 54, 47 and 57, 48 and 58);
/// otherwise nothing changes.
void flagUniformBlocksDirty(GlContext* ctx);
void flagAtomicCounterBuffersDirty(GlContext* ctx);
void flagBufferBackedBlocksDirty(GlContext* ctx);

/// The table of a buffer target (uniform, atomic counter, shader storage),
/// or null for any other target.
IndexedBindingTable* indexedBindingTableFor(GlContext* ctx, GLenum target);

} // namespace qa
