//===- hw/SurfaceOperations.cpp - Format services of the surface operations ===//
#include "hw/SurfaceOperations.h"

#include "hw/HardwareFormatTable.h"

#include <cmath>
#include <cstring>

namespace qa {
namespace {

// This is the bit pattern of 1.0f; alpha is stored as raw bits, so the forced value needs no float
// copy.
constexpr uint32_t kFloatOne = 0x3F800000u;

} // namespace

float encodeSrgbChannel(float linear) {
  // The order of the tests matters: NaN fails each of them and reaches the last return. As an
  // example, 0.5 takes the power branch and gives about 0.735.
  if (linear < 0.0f)
    return 0.0f;
  if (linear < 0.0031308f)
    return 12.92f * linear;
  if (linear < 1.0f)
    return 1.055f * std::pow(linear, 0.41666666f) - 0.055f;
  // One or more, and NaN.
  return 1.0f;
}

float decodeSrgbChannel(float encoded) {
  // Zero and negative values take this linear branch, so pow gets no negative base. NaN fails the
  // test and comes out of pow as NaN.
  if (encoded <= 0.04045f)
    return encoded / 12.92f;
  return std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

void writeClearColorOfClass(SurfaceState& state, uint32_t clearClass, const FastClearValue& clear,
                            bool forceAlphaOne, uint32_t conversion) {
  uint32_t* out = &state.dwords[12];
  // The integer classes copy raw bits, so conversion and forceAlphaOne have no effect on them.
  if (clearClass == 1 || clearClass == 2) {
    std::memcpy(out, clear.color, sizeof(clear.color));
    return;
  }
  if (clearClass != 0)
    return;
  for (uint32_t c = 0; c < 3; ++c) {
    float value;
    std::memcpy(&value, &clear.color[c], sizeof(value));
    switch (conversion) {
    case kClearColorAsGiven:
      break;
    case kClearColorEncodeSrgb:
      value = encodeSrgbChannel(value);
      break;
    case kClearColorDecodeSrgb:
      value = decodeSrgbChannel(value);
      break;
    // An unknown conversion skips the channel, yet alpha is still written after the loop.
    default:
      continue;
    }
    std::memcpy(&out[c], &value, sizeof(value));
  }
  // Alpha is linear in sRGB formats, so it bypasses the conversion.
  out[3] = forceAlphaOne ? kFloatOne : clear.color[3];
}

void SurfaceState::setClearColor(const FastClearValue& clear, bool forceAlphaOne, uint32_t conversion) {
  uint32_t clearClass = 0;
  // A number past the table is no format and has no clear colour.
  if (!formatClearClass(format(), clearClass))
    clearClass = kNoClearColorClass;
  writeClearColorOfClass(*this, clearClass, clear, forceAlphaOne, conversion);
}

uint32_t depthBufferFormatCode(uint32_t formatId) {
  if (formatId == 432 || formatId == 433)
    return 3;
  if (formatId == 434 || formatId == 435)
    return 1;
  return 5;
}

} // namespace qa
