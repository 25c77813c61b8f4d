//===- hw/Workarounds.h - Workarounds of the batch code by name -----------===//
//
// The workaround table names its bits by position only; the batch start,
// restart, flush and pipe-control code tests them by the names of
// Workarounds.def. A missing table has no workaround.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"

namespace qa {

enum class Workaround : uint32_t {
#define WORKAROUND(Name, Byte, Bit) Name,
#include "hw/Workarounds.def"
  Count
};

/// The table positions, by workaround.
inline constexpr WaBit kWorkaroundPositions[uint32_t(Workaround::Count)] = {
#define WORKAROUND(Name, Byte, Bit) WaBit{Byte, Bit},
#include "hw/Workarounds.def"
};

/// The table position of \p w.
constexpr WaBit workaroundBit(Workaround w) { return kWorkaroundPositions[uint32_t(w)]; }

inline bool hasWorkaround(const WaTable* table, Workaround w) { return table && table->has(workaroundBit(w)); }

} // namespace qa
