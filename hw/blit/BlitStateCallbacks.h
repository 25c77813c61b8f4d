//===- hw/blit/BlitStateCallbacks.h - Constants of the blit shaders -------===//
//
// Blit shaders that read constant data (a fill or clear colour, the flags
// of the query-result writer) get it through the pixel-stage constant
// command. The engine hands its copy of the command's template to the
// blit's callback, which places the data in the dynamic-state heap, points
// the command at it and writes the command into the batch. The engine made
// room for the whole blit before it called the callback, so nothing here
// allocates.
//
// On platforms with gate 0x3A.6 the data is read through constant buffer
// 3, whose address is relocated into the command, instead of buffer 0.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitRequest.h"
#include "hw/blit/PixelTransferConstants.h"

#include <cstdint>

namespace qa {

struct GpuContextState;

/// Sixteen bytes of constants for the shader, followed by sixteen zero
/// bytes, read as one 32-byte unit. Serves the constant-colour users and,
/// as QueryFlagsBlitStateCallback, the query-result writer.
class PayloadBlitStateCallback : public BlitStateCallback {
public:
  /// The callback writes into \p gpu's batch and heaps; \p payload is
  /// copied.
  PayloadBlitStateCallback(GpuContextState& gpu, const uint32_t (&payload)[4]);
  /// Places the block and writes \p constantCommand pointing at it; a null
  /// command writes nothing. \p ctx is not read: the callback was made for
  /// its hardware half.
  void emit(GlContext* ctx, uint32_t* constantCommand) override;

private:
  GpuContextState& gpu;
  uint32_t payload[4];
};

/// The query-result writer's flags: the same placement as any payload.
using QueryFlagsBlitStateCallback = PayloadBlitStateCallback;

/// The constants of the pixel-transfer shader (blit id 86): the block
/// fillPixelTransferConstants builds, of which the first 256 bytes are
/// uploaded and read as eight 32-byte units.
class PixelTransferBlitStateCallback : public BlitStateCallback {
public:
  /// \p params and \p figures (the compiled shader's constant figures) are
  /// copied; the promoted-entry list \p figures points at must outlive
  /// the callback.
  PixelTransferBlitStateCallback(GpuContextState& gpu, const PixelTransferParams& params,
                                 const PixelTransferProgramFigures& figures);
  /// Places the block and writes \p constantCommand pointing at it; a null
  /// command writes nothing. Through constant buffer 3 (gate 0x3A.6) the
  /// whole block is read there and buffer 2, whose address is never
  /// written, reads nothing. \p ctx is not read.
  void emit(GlContext* ctx, uint32_t* constantCommand) override;
  /// The variant table as a real constant buffer 15, for the entries the
  /// back end did not promote into push registers (all of them when it
  /// promotes none).
  const void* constantTable(uint32_t& bytes) const override;

private:
  GpuContextState& gpu;
  PixelTransferParams params;
  PixelTransferProgramFigures figures;
  uint32_t variantTable[kPixelTransferTableEntries][4];
};

} // namespace qa
