// The CPU conversion path of small uploads: the executor that places the
// client image under the pixel-store state, and the conversion loops that
// turn its texels into a destination format one texel at a time, rows of
// the same layout copied whole.
//
// Every loop decodes a client texel into an RGBA quad (floats for the
// colour classes, 32-bit integers for the integer classes) and hands the
// quad to the texel writer of the destination format; channels a class
// does not carry stay 0, and alpha 1.
#pragma once

#include "core/pixel/PixelOp.h"

#include <cstdint>

namespace qa {

struct PixelStoreState;

namespace pixel {

/// One loop of the family: (component type, destination FormatId, source
/// FormatId, destination, source, width, height, destination texel step,
/// source texel step, destination row pitch, source row pitch). Component
/// types 8 (GL_BITMAP) and above 24, and those the class does not pair
/// with, write nothing. A negative source pitch walks the rows upwards.
using CpuConvertLoop = void (*)(uint8_t type, int16_t destinationFormat, int16_t sourceFormat, uint8_t* destination,
                                const uint8_t* source, int32_t width, int32_t height, int32_t destinationStep,
                                int32_t sourceStep, int64_t destinationPitch, int64_t sourcePitch);

/// The loop of client FormatClass \p formatClass, or null for a class
/// without one (colour index, ABGR, the signed-normalised and luminance
/// classes, stencil, depth and anything above 27).
CpuConvertLoop cpuConvertLoopOf(uint32_t formatClass);

/// Runs the loop of \p formatClass with the other arguments; nothing for a
/// class without one.
void cpuConvertLoopsResident(uint32_t formatClass, uint8_t type, int16_t destinationFormat, int16_t sourceFormat,
                             uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                             int32_t destinationStep, int32_t sourceStep, int64_t destinationPitch,
                             int64_t sourcePitch);

} // namespace pixel

/// The executor of the CPU conversion path: one image of the operation
/// (its imageIndex) from the source operand's data, placed by the
/// context's active pixel-store record, into the destination operand's
/// data at the given row pitch. Residency pairs 2 and 3 write nothing.
class CpuConvertExecutor final : public PixelOpExecutor {
public:
  /// \p destinationPitch in bytes, in bits for a GL_BITMAP destination.
  CpuConvertExecutor(PixelOp& op, int32_t destinationPitch, const PixelStoreState& store)
      : PixelOpExecutor(op, destinationPitch), store(&store) {}
  void run() override;

  const PixelStoreState* store;
};

} // namespace qa
