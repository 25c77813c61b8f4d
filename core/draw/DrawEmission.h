// Draw command emission: one prepared draw becomes GPU commands in the
// current batch. Each emitter translates the GL primitive mode into the
// hardware topology (kept in the shadow topology image), runs the per-draw
// validator, makes sure the batch has room, writes the 7-dword primitive
// command and finishes with the after-draw work (preemption points, the
// per-primitive debug settings). Draws whose parameters live in GPU memory
// load the draw-parameter registers first and set the command's indirect
// bit.
//
// The emitters read the context's DrawParameters (DrawState.h) and write
// through the hardware half's batch segment; they raise no GL error.
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
struct GlContext;
struct GpuContextState;

namespace draw {

/// Header of the primitive command and its bits.
constexpr uint32_t kPrimitiveHeader = 0x7B000005;
constexpr uint32_t kPrimitivePredicateBit = 1u << 8;
constexpr uint32_t kPrimitiveIndirectBit = 1u << 10;
constexpr uint32_t kPrimitiveRandomAccessBit = 1u << 8;
constexpr uint32_t kPrimitiveEndOffsetBit = 1u << 9;
constexpr uint32_t kPrimitiveDwords = 7;
/// The one-dword mid-batch preemption point.
constexpr uint32_t kPreemptionPointCommand = 0x02800000;

/// Draw-parameter registers of GPU-sourced draws.
enum DrawParameterRegister : uint32_t {
  kRegisterStartVertex = 0x2430,
  kRegisterVertexCount = 0x2434,
  kRegisterInstanceCount = 0x2438,
  kRegisterStartInstance = 0x243C,
  kRegisterBaseVertex = 0x2440,
};

/// The hardware topology of GL primitive mode \p mode (0 to 15);
/// GL_PATCHES is 31 + \p patchVertices.
uint32_t primitiveTopology(uint32_t mode, uint32_t patchVertices);

/// One sequential draw of \p count vertices from \p first.
void emitDrawArrays(GlContext* ctx, uint32_t first, uint32_t count, uint32_t mode);
/// One direct draw: indexed while DrawParameters::indexed is set (first is
/// then the first index), else sequential.
void emitIndexedDraw(GlContext* ctx, uint32_t first, uint32_t count, uint32_t mode);
/// The same with primitive restart applied.
void emitIndexedDrawWithRestart(GlContext* ctx, uint32_t first, uint32_t count, uint32_t mode);
/// Draws the context's recorded immediate-mode primitives.
void drawPrimitiveRecords(GlContext* ctx);
/// \p drawCount GPU-sourced draws whose records start at \p offset of
/// \p buffer, \p stride bytes apart.
void emitDrawArraysIndirect(GlContext* ctx, uint32_t mode, GpuResource* buffer, uint32_t offset,
                            uint32_t drawCount, uint32_t stride);
void emitDrawElementsIndirect(GlContext* ctx, uint32_t mode, GpuResource* buffer, uint32_t offset,
                              uint32_t drawCount, uint32_t stride);
/// A draw whose vertex count is a transform-feedback counter word.
void emitDrawTransformFeedbackIndirect(GlContext* ctx, uint32_t mode, GpuResource* counter, uint32_t counterOffset,
                                       uint32_t instanceCount);
/// A draw whose vertex count the hardware takes from the stream-output
/// write offset (loaded by the caller).
void emitDrawTransformFeedbackAuto(GlContext* ctx, uint32_t mode, uint32_t instanceCount);

/// The validation step every emitter shares; false when the context has
/// no hardware half or the draw validator could not complete the state.
bool validateForDraw(GlContext* ctx, uint32_t topology);
/// Reserves the primitive command, writes its header (and the stipple
/// reset after a line loop) and takes the draw serials; the caller fills
/// the rest. Null when the batch has no room, or when checkSpace's flush
/// was followed by a failed validation (the draw is dropped).
uint32_t* beginPrimitiveCommand(GlContext* ctx, uint32_t topology, bool checkSpace);
/// The after-draw work; \p vertices is count x instances for direct draws.
void completeDraw(GlContext* ctx, uint64_t vertices);

/// The serial-write sequence that makes GPU-written data visible before a
/// GPU-sourced draw reads it.
void emitSerialWriteSequence(GpuContextState& gpu);

/// The cache flush with serial and the flush sequence a draw writes after
/// itself when caches are flushed per primitive; dispatches write it on
/// their way back to the 3D pipeline.
void emitFlushSequenceAfterWork(GpuContextState& gpu);

/// The serial-write pipe control with data-cache flush, followed by the
/// serial read-back where the platform needs it.
void emitSerialWriteWithDataCacheFlush(GpuContextState& gpu);

} // namespace draw
} // namespace qa
