// Transform feedback objects: the four GL_TRANSFORM_FEEDBACK_BUFFER binding
// points of a context, the capture state the Begin/Pause/Resume/End calls
// move through, and the draw modes that stay legal while capture runs.
//
// The objects are per context and never shared: the table belongs to one
// context and its operations take no lock. The binding steps change buffer
// references and therefore run under the buffer table's mutex.
#pragma once

#include "core/context/ObjectNameTable.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct BufferObject;
struct GlContext;
struct ProgramObject;
class GpuResource;

constexpr uint32_t kTransformFeedbackBindingCount = 4;

/// TransformFeedbackObject::state.
enum TransformFeedbackState : uint32_t {
  kTransformFeedbackInactive = 0,
  kTransformFeedbackActive = 1,
  kTransformFeedbackPaused = 2,
};

/// What a single bind answers when the generic bind refused the name and
/// recorded its error already.
constexpr GLenum kTransformFeedbackErrorRecorded = 0xFFFFFFFFu;

/// Bit n stands for draw mode n (GL_POINTS 0 ... GL_PATCHES 14).
constexpr uint32_t kEveryDrawMode = 0x7fff;

/// The draw modes legal while capturing primitiveMode (GL_POINTS, GL_LINES
/// or GL_TRIANGLES) in a desktop or an OpenGL ES context; 0 for any other
/// mode.
uint32_t captureDrawModes(uint32_t primitiveMode, bool gles);

struct TransformFeedbackBinding {
  /// The GL name last bound at this point.
  uint32_t bufferName;
  /// A counted reference; null for name 0.
  BufferObject* buffer;
  /// The buffer captured at Begin, a counted reference held until End.
  BufferObject* activeBuffer;
  int64_t offset;
  /// CPU-side write position in bytes.
  int64_t writePosition;
  /// 0 means to the end of the buffer.
  int64_t size;
  /// Store generation last programmed into the hardware buffer state; 0
  /// forces reprogramming.
  uint32_t programmedStoreGeneration;
};

/// Per captured buffer: what End records for the vertex counts.
struct TransformFeedbackStreamSlot {
  int32_t stream;
  int64_t startOffset;
  uint32_t stride;
  uint32_t vertexCount;
};

struct TransformFeedbackObject : NamedObjectHeader {
  TransformFeedbackBinding bindings[kTransformFeedbackBindingCount];
  /// The context that created the object.
  GlContext* owner;
  uint32_t state;
  uint32_t countState;
  TransformFeedbackStreamSlot streamSlots[kTransformFeedbackBindingCount];
  uint32_t saveSerial;
  /// 84-byte buffer of the hardware write offsets; null until the first
  /// save.
  GpuResource* writeOffsetBuffer;
  uint32_t* writeOffsetMapping;
  uint32_t capturedBufferCount;
  uint8_t buffersProgrammed;
  /// The glBeginTransformFeedback argument: 0, 1 or 4.
  uint32_t primitiveMode;
  uint32_t allowedDrawModes;
  /// Draw-mode number of what the geometry or tessellation-evaluation stage
  /// emits: 0 points, 1 lines, 3 line strip, 5 triangle strip.
  uint32_t emittedPrimitiveMode;
  uint8_t modeFromGeometryStage;
  uint8_t cpuCounting;
  ProgramObject* xfbProgram;
  uint32_t pausedLinkCount;
  uint32_t pausedPipeline;
  /// Six stage program names of the pipeline bound at Pause (malloc), or
  /// null.
  uint32_t* pausedStagePrograms;

  bool capturing() const { return state != kTransformFeedbackInactive; }

  /// Store the value and recompute allowedDrawModes; nothing when the
  /// value is unchanged.
  void setModeFromGeometryStage(uint8_t flag);
  void setEmittedPrimitiveMode(uint32_t mode);
  /// allowedDrawModes from state, primitiveMode, emittedPrimitiveMode and
  /// modeFromGeometryStage, by the owner's API.
  void recomputeAllowedDrawModes();

  /// The binding step shared by every form; GL error, 0, or
  /// kTransformFeedbackErrorRecorded. lockTable not
  /// below indexedOnly takes the buffer table's mutex; indexedOnly leaves
  /// the generic GL_TRANSFORM_FEEDBACK_BUFFER binding alone.
  GLenum bindBuffer(GlContext* ctx, uint32_t index, uint32_t bufferName, bool lockTable,
                    bool indexedOnly);
  GLenum bindBufferRange(GlContext* ctx, uint32_t index, uint32_t bufferName, int64_t offset,
                         int64_t size, bool lockTable, bool indexedOnly);
  GLenum bindBufferBase(GlContext* ctx, uint32_t index, uint32_t bufferName, bool lockTable,
                        bool indexedOnly);
  /// The plural forms record their own errors, one per failing entry, and
  /// bind the other entries.
  void bindBuffersRange(GlContext* ctx, uint32_t first, GLsizei count, const GLuint* buffers,
                        const GLintptr* offsets, const GLsizeiptr* sizes);
  void bindBuffersBase(GlContext* ctx, uint32_t first, GLsizei count, const GLuint* buffers);

  /// glDeleteBuffers' step, under the buffer table's mutex, before the
  /// buffer leaves the table: points holding bufferName let go of it; a
  /// captured range keeps its offset and size until End.
  void dropDeletedBuffer(GlContext* ctx, uint32_t bufferName);

  /// Releases what the object holds: the bound buffers' references, the
  /// write-offset buffer, the paused stage names and the label.
  void destroy(GlContext* ctx);

private:
  /// Empties point index: name 0, buffer released, offset and size 0.
  void unbindPoint(GlContext* ctx, uint32_t index);
};

/// Fills a freshly allocated record: reference count 1, owner ctx, every
/// binding empty, inactive, every draw mode allowed.
void initTransformFeedbackObject(TransformFeedbackObject* object, GlContext* ctx, uint32_t name);

/// Drops one reference; at zero the object is destroyed and freed.
void releaseTransformFeedbackObject(GlContext* ctx, TransformFeedbackObject* object);

/// The factory's destroy: TransformFeedbackObject::destroy, then the record
/// is freed.
void destroyTransformFeedbackObject(GlContext* ctx, TransformFeedbackObject* object);

/// The glGetIntegeri_v rows of the transform-feedback points: true, with
/// *data written (or GL_INVALID_VALUE recorded for an index above 3), when
/// pname is GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, _START or _SIZE.
bool getTransformFeedbackIndexedInteger(GlContext* ctx, GLenum pname, uint32_t index,
                                        GLint* data);

} // namespace qa
