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
class ProgramMetadataImpl;
class XfbVaryingList;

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
  /// -1 when the slot is unused.
  int32_t stream;
  /// Low 32 bits of where capture began: the binding's offset plus the
  /// store's place in its GPU block, the base the write offsets count from.
  uint32_t startOffset;
  uint32_t stride;
  uint32_t vertexCount;
};

/// TransformFeedbackObject::countState: how the vertex counts recorded at
/// End can be had.
enum VertexCountState : uint32_t {
  kCountNeverEnded = 0,
  /// In the GPU's end offsets, not resolved yet.
  kCountInEndOffsets = 1,
  /// vertexCount is valid on the CPU.
  kCountOnCpu = 2,
  /// The primitive end-offset register is loaded for the next draw.
  kCountInEndOffsetRegister = 3,
  /// Computed on the GPU into word 3 of each slot.
  kCountOnGpu = 4,
  /// What prepareDraw answers when no count can be had (the write-offset
  /// buffer could not be made, or the GPU never delivered): draw nothing.
  kCountUnavailable = 5,
};

/// The write-offset buffer: four slots {end offset, start, stride, count},
/// the offsets saved at Pause, and the completion serial.
constexpr uint32_t kWriteOffsetBufferBytes = 84;
constexpr uint32_t kWriteOffsetSlotBytes = 16;
constexpr uint32_t kPausedOffsetsByte = 64;
constexpr uint32_t kSaveSerialByte = 80;
/// The stream-output write-offset registers of buffers 0-3 and the
/// primitive end-offset register.
constexpr uint32_t kStreamOutWriteOffsetRegister = 0x5280;
constexpr uint32_t kPrimitiveEndOffsetRegister = 0x2420;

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

  /// The capture state machine; the entry points have made their checks.
  /// begin answers a GL error code (0 on success).
  GLenum begin(GlContext* ctx, uint32_t primitiveMode);
  void end(GlContext* ctx);
  void pause(GlContext* ctx);
  void resume(GlContext* ctx);

  /// Stores the four hardware write offsets into the write-offset buffer
  /// (made on first use; GL_OUT_OF_MEMORY when it cannot be): at the
  /// paused words for a paused object, as each slot's end offset with a
  /// new completion serial for an ended one.
  void saveWriteOffsets(GlContext* ctx);
  /// Loads the hardware write offsets: from the paused words for a paused
  /// object, else from the binding offsets (Begin).
  void loadWriteOffsets(GlContext* ctx);
  /// The count state a glDrawTransformFeedback* of \p stream draws with,
  /// resolving the counts as the draw's vertex sources allow.
  uint32_t prepareDraw(GlContext* ctx, uint32_t stream);
  /// The first slot below capturedBufferCount capturing \p stream; 0 when
  /// none does.
  uint32_t streamIndexOf(uint32_t stream) const;
  /// The GPU count pass: word 3 of every slot receives (end - start) /
  /// stride. False when the internal operation could not run.
  bool computeVertexCountsOnGpu(GlContext* ctx);

private:
  /// Empties point index: name 0, buffer released, offset and size 0.
  void unbindPoint(GlContext* ctx, uint32_t index);
  /// End's last step: the stream slots and, when counted on the CPU, the
  /// vertex counts.
  void recordStreamSlots(const XfbVaryingList& layout);
  /// The captured primitive from the program's geometry or
  /// tessellation-evaluation stage.
  void chooseCapturedPrimitive(const ProgramMetadataImpl& metadata);
  /// Reads the GPU's end offsets into the slots' vertex counts, waiting
  /// (bounded) for the completion serial; false when it never came and
  /// the context was lost.
  bool readEndOffsets(GlContext* ctx);
  /// Lets go of the captured program.
  void releaseProgram(GlContext* ctx);
};

/// Programs the stream-output unit for the bound object from \p layout:
/// the changed buffer states once per Begin, the per-stream counts and
/// strides, and one declaration per layout entry.
void programStreamOutputFromLayout(GlContext* ctx, const XfbVaryingList& layout);

/// Advances the CPU write positions of \p object by one draw of \p count
/// vertices of \p mode, \p instanceCount times; nothing unless the object
/// counts on the CPU and its program has a layout.
void accumulateTransformFeedbackVertices(TransformFeedbackObject* object, uint32_t mode, uint32_t count,
                                         uint32_t instanceCount);

/// The vertices one instance of a draw of \p count vertices of \p mode
/// captures.
uint64_t capturedVertices(uint32_t mode, uint32_t count);

/// The byte position at which capture into \p binding stops: 0 without a
/// captured buffer with a GPU block, the buffer's size for a size of 0,
/// else the smaller of the buffer's size and offset + size.
int64_t transformFeedbackBindingEnd(const TransformFeedbackBinding& binding);

/// The glGetIntegerv rows of transform feedback (ACTIVE, PAUSED, BINDING):
/// true with *data written when pname is one of them.
bool getTransformFeedbackInteger(GlContext* ctx, GLenum pname, GLint* data);

/// Fills a freshly allocated record: reference count 1, owner ctx, every
/// binding empty, inactive, every draw mode allowed.
void initTransformFeedbackObject(TransformFeedbackObject* object, GlContext* ctx, uint32_t name);

/// Drops one reference; at zero the object is destroyed and freed.
void releaseTransformFeedbackObject(GlContext* ctx, TransformFeedbackObject* object);

/// The factory's destroy: TransformFeedbackObject::destroy, then the record
/// is freed.
void destroyTransformFeedbackObject(GlContext* ctx, TransformFeedbackObject* object);

} // namespace qa
