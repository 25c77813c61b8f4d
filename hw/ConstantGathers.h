//===- hw/ConstantGathers.h - Uniform-buffer data gathered on the CPU -----===//
//
// With constant gathering on, the back end may turn a stage's loads from
// its uniform buffers into reads of its push constants; the variant then
// lists the 32-bit components it expects there (its gather table). When
// the GPU does not gather them itself, the draw validator copies them from
// the bound buffers into the stage's staging area just before the
// push-constant phase, which uploads them.
//
// A stage is gathered in full when its gathered data must be rebuilt
// (regather bit), else only for the slots whose binding changed (binding
// change bit); every value lands where the full form puts it. Each run of
// entries on one buffer costs one mapping, two slots on one buffer share
// it, and every mapping is released before the next stage.
//
// The data is the application's: a slot without buffer or whose mapping
// fails gives zeros, a source outside the slot's range or past the
// buffer's end reads zeros, and a destination past the staging area is not
// written.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

/// Bit 5 of dword 2 of the vertex and fragment gather images, cleared on
/// every validation while constant gathering is on.
constexpr uint32_t kGatherImageDword2Bit5 = 1u << 5;

/// The gather phase of a validator whose shape runs \p geometry and
/// \p tessellation: nothing without constant gathering; otherwise clears
/// bit 5 of dword 2 of the vertex and fragment gather images and, unless
/// the hardware gathers, gathers the vertex, hull, domain, geometry and
/// fragment stages of the shape in that order, setting the constants bit
/// of each stage it gathered.
void gatherStageConstants(GpuContextState& gpu, bool geometry, bool tessellation);

} // namespace qa
