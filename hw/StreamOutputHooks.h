//===- hw/StreamOutputHooks.h - Stream-output state hooks -----------------===//
//
// The stream-output state, declaration-list and buffer images of the shadow
// block, as transform feedback, the primitive queries and the selection and
// feedback render modes program them: all of them capture vertices through
// stream output. The hooks write fields and leave the dirty bits to their
// callers, except where a hook says it marks them.
//
// Declarations: up to 128 entries of four 16-bit declarations (one per
// stream). Platforms with WaStreamOutDeclPadding keep one extra leading
// entry, so entry e is written at e + 1; an entry that would land past the
// list is refused rather than written over the next image.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

constexpr uint32_t kStreamOutStreamCount = 4;

/// Writes the declaration of \p stream in entry \p entry: component mask
/// (4 bits), register (6 bits), hole flag and output buffer slot; routes
/// the stream to the buffer and sets the buffer's index field. False, with
/// nothing written, for an entry past the list (the padding entry counted)
/// or a stream or buffer above 3. Raises no dirty bit.
bool writeStreamOutDecl(GpuContextState& gpu, uint32_t entry, uint32_t buffer, uint32_t reg, uint32_t componentMask,
                        uint32_t stream, bool hole);

/// Programs the list length (2n + 1 unless the platform keeps the template
/// length), the per-stream entry counts, the enables and pitches of the
/// first \p bufferCount buffers; clears every pitch and route first. Buffers
/// from \p bufferCount on keep their enable bits. Marks StreamOut,
/// StreamOutState, StreamOutDecl and the enabled buffers.
void setupHwStreamOutput(GpuContextState& gpu, const uint32_t (&entryCounts)[kStreamOutStreamCount],
                         uint32_t entryCount, uint32_t bufferCount, const uint32_t (&pitches)[kStreamOutStreamCount]);

/// Marks StreamOut and buffer \p buffer's image.
void markStreamOutBufferDirty(GpuContextState& gpu, uint32_t buffer);

/// The function enable; each marks StreamOut and StreamOutState.
void enableHwStreamOutput(GpuContextState& gpu);
void disableHwStreamOutput(GpuContextState& gpu);
void setHwStreamOutputEnable(GpuContextState& gpu, bool enable);

/// The declaration that counts primitives without transform feedback: one
/// entry, stream s writing the x component of register 0 to buffer s, every
/// buffer disabled. Sets HardwareContext::defaultStreamOutputProgrammed.
void setupHwStreamOutputDefault(GpuContextState& gpu);

/// Selection and feedback capture of \p registersPerVertex registers into
/// buffer 0 through stream 0. The capture hooks clear
/// HardwareContext::defaultStreamOutputProgrammed: the declaration is no
/// longer the default one.
void setupCaptureStreamOutput(GpuContextState& gpu, uint32_t registersPerVertex);

/// Where the bound vertex program's compiled variant puts its outputs.
struct CaptureOutputMap {
  /// Register of each output slot; -1 (none) counts as register 0.
  const int32_t* registers;
  uint32_t count;
  /// The vertex header takes two registers instead of one.
  bool twoRegisterHeader;
};

/// Declares output \p slot as entry \p entry of the capture (all four
/// components, stream 0, buffer 0). False as writeStreamOutDecl is.
bool writeCaptureStreamOutDecl(GpuContextState& gpu, uint32_t entry, uint32_t slot, const CaptureOutputMap& outputs);

/// Marks StreamOut and buffer 0's image.
void markCaptureBufferDirty(GpuContextState& gpu);

} // namespace qa
