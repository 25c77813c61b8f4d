// The workaround-table bits of the draw and compute emitters by name.
#pragma once

#include "device/PlatformRecords.h"

namespace qa {

struct GpuContextState;

namespace draw {

enum class DrawWorkaround : uint32_t {
#define DRAW_WORKAROUND(Name, Byte, Bit) Name,
#include "core/draw/DrawWorkarounds.def"
};

/// The table position of \p w.
WaBit drawWorkaroundBit(DrawWorkaround w);

/// Whether the context's platform has \p w; a missing table has none.
bool hasDrawWorkaround(const GpuContextState& gpu, DrawWorkaround w);

} // namespace draw
} // namespace qa
