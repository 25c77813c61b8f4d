//===- hw/SurfaceOperations.cpp - Format services of the surface operations ===//
#include "hw/SurfaceOperations.h"

#include "hw/HardwareFormatTable.h"

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kFloatOne = 0x3F800000u;

struct CopyFormatRow {
  uint32_t bitsPerPixel;
  uint32_t format;
};

constexpr CopyFormatRow kCopyFormats[] = {{8, 323}, {32, 215}, {64, 135}, {128, 2}};

} // namespace

void SurfaceState::setClearColor(const ClearValueRecord& clear, bool forceAlphaOne, uint32_t) {
  std::memcpy(&dwords[12], clear.color, sizeof(clear.color));
  if (forceAlphaOne)
    dwords[15] = kFloatOne;
}

uint32_t copyFormatForBppWide(uint32_t bitsPerPixel) {
  for (const CopyFormatRow& row : kCopyFormats)
    if (row.bitsPerPixel == bitsPerPixel)
      return row.format;
  return kNoCopyFormat;
}

uint32_t lookupFormatAuxClass(uint32_t formatId) {
  if (formatId == 432 || formatId == 433)
    return 3;
  if (formatId == 434 || formatId == 435)
    return 1;
  return 5;
}

} // namespace qa
