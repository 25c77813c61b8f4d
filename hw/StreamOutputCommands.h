//===- hw/StreamOutputCommands.h - Index-buffer and stream-output commands -===//
//
// The buffer commands of the fixed-function front of the pipeline: the
// index-buffer command of indexed draws, and the stream-output block that
// lets the last stage before rasterisation write its vertices to the
// transform-feedback buffers (or, in select and feedback render modes, to
// the context's capture buffer), with the marking of those buffers as
// written.
//
// The draw path keeps the inputs current in the hardware context before
// each validation: which indices the draw reads, and the transform-feedback
// and capture targets. The command images are the shadow block's; the
// stream-output hooks keep their other fields.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/ShadowStateBlock.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;

/// The indices of the draw being validated.
struct IndexDrawInputs {
  /// The draw reads indices.
  uint8_t indexed;
  /// GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT or GL_UNSIGNED_INT.
  uint32_t indexType;
  /// The store that holds them (compared, never read) and its kernel
  /// buffer; either null when there is none.
  const void* indexStore;
  KernelBuffer* indexBuffer;
  /// The store the last index-buffer command names; null after a draw
  /// without indices or without a usable buffer. The draw path compares
  /// its store with it to decide whether the command is due.
  const void* lastEmittedStore;
};

/// One transform-feedback binding.
struct StreamOutputBinding {
  /// The bound buffer's kernel buffer and the byte at which the buffer's
  /// data starts in it; null without a buffer or GPU allocation.
  KernelBuffer* buffer;
  uint32_t dataOffset;
  /// The buffer object's size, and the binding's range (size 0: the whole
  /// buffer).
  int64_t bufferSize;
  int64_t offset;
  int64_t size;
};

/// The stream-output targets of the draw being validated.
struct StreamOutputInputs {
  /// The transform-feedback object is active.
  uint32_t transformFeedbackActive;
  StreamOutputBinding bindings[kStreamOutBufferCount];
  /// Select or feedback render mode is capturing, into this buffer of
  /// this many bytes.
  uint8_t captureActive;
  KernelBuffer* captureBuffer;
  uint32_t captureLength;
  /// Output slots the last stage before rasterisation uses.
  uint8_t usedOutputSlots;
};

/// The end of a binding's range in its buffer: 0 without a buffer, the
/// buffer's size for a binding without a size, else the smaller of the
/// buffer's size and offset + size.
int64_t transformFeedbackBindingEnd(const StreamOutputBinding& binding);

/// The index-buffer command of an indexed draw (bit 23 is the caller's).
void emitIndexBuffer(GpuContextState& gpu);

/// Stream-output buffer command \p index for \p buffer (null: the address
/// the image holds) covering \p size bytes from the buffer's first byte.
/// A size below 4 bytes leaves the GPU nothing to write: the buffer goes
/// out disabled.
void emitStreamOutputBuffer(GpuContextState& gpu, KernelBuffer* buffer, uint32_t index, uint32_t size);

/// The stream-output state command with its read lengths, led by the
/// register load and flush the platform and render mode need.
void emitStreamOutputState(GpuContextState& gpu);

/// The stream-output block of every validation: the declaration list, the
/// buffer and state commands that are dirty, then the marking of the
/// targets as written.
void emitStreamOutputBlock(GpuContextState& gpu);

/// The capture buffer, or the active transform-feedback bindings that can
/// be written, are marked as written by the draw being validated, so that
/// whoever reads them waits for the GPU's writes (registration clears the
/// mark). Every draw marks them, also one with nothing to validate.
void markStreamOutputTargetsWritten(GpuContextState& gpu);

} // namespace qa
