//===- hw/Workarounds.cpp - Workarounds of the batch code by name ---------===//
#include "hw/Workarounds.h"

namespace qa {
namespace {

constexpr WaBit kPositions[uint32_t(Workaround::Count)] = {
#define WORKAROUND(Name, Byte, Bit) WaBit{Byte, Bit},
#include "hw/Workarounds.def"
};

} // namespace

WaBit workaroundBit(Workaround w) { return kPositions[uint32_t(w)]; }

} // namespace qa
