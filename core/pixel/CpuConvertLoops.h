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
/// Source and destination of one memory layout (equal equivalent ids,
/// neither 0xFFF) copy width × destination step bytes a row.
using CpuConvertLoop = void (*)(uint8_t type, int16_t destinationFormat, int16_t sourceFormat, uint8_t* destination,
                                const uint8_t* source, int32_t width, int32_t height, int32_t destinationStep,
                                int32_t sourceStep, int64_t destinationPitch, int64_t sourcePitch);

/// The members with names of their own (CpuConvertMembers.def): the
/// one-component float loops of GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA and
/// GL_DEPTH_COMPONENT (GL_RED's loop: red), the one-component integer
/// loops of GL_RED_INTEGER (and GL_GREEN_INTEGER, GL_BLUE_INTEGER: element
/// 0) and GL_STENCIL_INDEX (the index helper), and the four-component
/// float loops of GL_RGBA and GL_BGRA into a mapped surface. A packed type
/// gives a one-component loop its first field, a 24/8 word its 24-bit
/// field, a float-and-word texel its first word (both unscaled).
#define CPU_CONVERT_MEMBER(Name, Class, Set)                                                                        \
  void Name(uint8_t type, int16_t destinationFormat, int16_t sourceFormat, uint8_t* destination,                 \
            const uint8_t* source, int32_t width, int32_t height, int32_t destinationStep, int32_t sourceStep,    \
            int64_t destinationPitch, int64_t sourcePitch);
#include "core/pixel/CpuConvertMembers.def"
#undef CPU_CONVERT_MEMBER

/// The loop of client FormatClass \p formatClass for residency pair 0
/// (into system memory: the first set of texel store helpers) or 1 (into
/// a mapped GPU surface: the second set); null for another pair or a
/// class without one (colour index, ABGR, the signed-normalised and
/// luminance classes, anything above 27).
CpuConvertLoop cpuConvertLoopOf(int32_t residencyPair, uint32_t formatClass);

/// Runs the pair-0 loop of \p formatClass with the other arguments;
/// nothing for a class without one.
void cpuConvertLoopsResident(uint32_t formatClass, uint8_t type, int16_t destinationFormat, int16_t sourceFormat,
                             uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                             int32_t destinationStep, int32_t sourceStep, int64_t destinationPitch,
                             int64_t sourcePitch);

} // namespace pixel

/// The executor of the CPU conversion path: one image of the operation
/// (its imageIndex) from the source operand's data, placed by the
/// context's active pixel-store record, into the destination operand's
/// data at the given row pitch, through the loop of its residency pair.
/// Residency pairs 2 and 3 write nothing.
class CpuConvertExecutor final : public PixelOpExecutor {
public:
  /// \p destinationPitch in bytes, in bits for a GL_BITMAP destination.
  CpuConvertExecutor(PixelOp& op, int32_t destinationPitch, const PixelStoreState& store)
      : PixelOpExecutor(op, destinationPitch), store(&store) {}
  void run() override;

  const PixelStoreState* store;
};

} // namespace qa
