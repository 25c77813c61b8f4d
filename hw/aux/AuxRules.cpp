//===- hw/aux/AuxRules.cpp - What aux a tracked surface may use ----------===//
#include "hw/aux/AuxRules.h"

#include "core/context/Settings.h"
#include "hw/SurfaceInputs.h"
#include "hw/blit/surface/AuxRecords.h"

#include <GL/glcorearb.h>

#include <cstring>

namespace qa {

namespace {

float colorComponent(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

/// Each component is one of \p allowed (a NaN is none of them).
template <size_t N> bool componentsAmong(const uint32_t color[4], const float (&allowed)[N]) {
  for (int i = 0; i < 4; ++i) {
    const float c = colorComponent(color[i]);
    bool found = false;
    for (float a : allowed) found = found || c == a;
    if (!found) return false;
  }
  return true;
}

// Components are compared as floats, not as raw bits, so 0.0 matches -0.0 while a NaN matches
// nothing, itself included. A clear with a NaN component therefore counts as a different value
// from the pending one in isFastClearColorSupported.
bool sameClearValue(const ClearValue& a, const ClearValue& b) {
  for (int i = 0; i < 4; ++i)
    if (colorComponent(a.color[i]) != colorComponent(b.color[i])) return false;
  return a.valueType == b.valueType && a.srgbWrite == b.srgbWrite && a.depth == b.depth && a.stencil == b.stencil;
}

constexpr uint32_t kAllChannels = 15;
constexpr float kZeroOne[] = {0.0f, 1.0f};
constexpr float kZeroHalfOne[] = {0.0f, 0.5f, 1.0f};
constexpr uint32_t kSampleWithAux = 3, kResolveFirst = 4, kWithAuxByColor = 1, kResolveByColor = 2;

uint32_t componentBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

} // namespace

void clampClearColorToFormat(const PixelFormatFields* format, uint32_t color[4]) {
  if (!format) return;
  float lower = 0.0f;
  if (format->componentType == GL_SIGNED_NORMALIZED)
    lower = -1.0f;
  else if (format->componentType != GL_UNSIGNED_NORMALIZED)
    return;
  const uint8_t bits[4] = {format->redBits, format->greenBits, format->blueBits, format->alphaBits};
  for (int i = 0; i < 4; ++i) {
    float c = colorComponent(color[i]);
    // A NaN fails both comparisons below and is written back as it came. On a signed format -1.5
    // becomes -1.0, on an unsigned one -0.25 becomes 0.0, and a format without alpha bits turns an
    // alpha of 1.0 into 0.0.
    if (bits[i] == 0)
      c = 0.0f;
    else if (c < lower)
      c = lower;
    else if (c > 1.0f)
      c = 1.0f;
    color[i] = componentBits(c);
  }
}

// The lossless modes are tried first, then the fast-clear ones, then 0 is returned. Both output
// flags are cleared before the first return, and they may end up set with a mode that is not
// lossless: they are raised once the surface qualifies by layout, before the format's capability
// bits decide.
uint32_t decideColorAuxMode(const ColorAuxQuery& q, bool& accessDependent, bool& initializeOnAllocate) {
  accessDependent = initializeOnAllocate = false;
  const SettingsValues& s = settings();
  if (q.baseWidth < uint64_t(int64_t(s.OGL_auxMinMainResBaseWidth)) ||
      int64_t(q.baseHeight) < int64_t(s.OGL_auxMinMainResBaseHeight) || q.compressed || q.primaryKind != 0)
    return 0;
  const int32_t losslessSetting = s.OGL_auxEnableCcsLosslessCompr;
  bool losslessAllowed = true;
  // The setting works as a mask: bit 1 admits resource kinds 0 and 1, bit 2 kinds 2 and 3. With
  // setting 2, kind 1 gives 2 & 1 = 0 and is refused, while kind 3 gives 2 & 2 and is allowed.
  // Kinds outside 0 to 3 are not limited.
  if (losslessSetting != 3 && q.resourceKind >= 0 && q.resourceKind <= 3)
    losslessAllowed = (losslessSetting & (q.resourceKind <= 1 ? 1 : 2)) != 0;
  const bool single = q.samples < 2;
  bool lossless = false;
  if (!q.singleFormat && single && losslessAllowed && q.tilingClass == 1) {
    // The access format matters as soon as the format and its linear twin differ in either
    // capability bit, even if the current access ends without lossless compression.
    accessDependent = q.formatAux != q.linearAux || q.formatLinkedAux != q.linearLinkedAux;
    initializeOnAllocate = true;
    lossless = q.nativeFormatAccess ? q.formatAux && q.formatLinkedAux : q.linearAux && q.linearLinkedAux;
  }
  bool fastClear = false, nativeSample = false;
  if ((q.bitsPerPixel == 32 || q.bitsPerPixel == 64 || q.bitsPerPixel == 128) && q.tilingClass == 1) {
    if (single) {
      fastClear = s.OGL_auxEnableMcsNonMsaaFastClear != 0;
      nativeSample = s.OGL_auxEnableMcsNonMsaaNativeSample != 0 && (q.nativeFormatAccess ? q.formatAux : q.linearAux);
    } else {
      fastClear = nativeSample = s.OGL_auxEnableMcsMsaaCompr != 0;
    }
  }
  if (lossless) {
    if ((q.capabilityA & kAuxCapModeBit08) && q.platformBit) return 9;
    if (q.capabilityA & kAuxCapModeBit20) return 6;
    return (q.capabilityA & kAuxCapModeBit02) ? 7 : 8;
  }
  // The choice here decides how the surface can be sampled later: classifyColorAuxForSampling asks
  // a resolve for mode 1, uses the aux for mode 3 and looks at the clear colour for mode 2. A
  // change of modes has to be made in both places.
  if (!fastClear) return 0;
  if (!nativeSample) return 1;
  if (!single) return 3;
  if (q.capabilityA & kAuxCapModeBit20) return 1;
  return (q.capabilityA & kAuxCapModeBit02) ? 2 : 3;
}

namespace {

/// Whether a fast clear kept to the colours 0 and 1 holds \p value: a
/// float colour of 0.0 and 1.0 components (a NaN is neither), or an
/// integer colour of zeros, whose bits are those of float 0.0 in any
/// format. Other integers are refused: their bits read as floats give a
/// colour the format cannot hold (1065353216 reads as 1.0). The clears
/// of untracked surfaces follow the same rule.
bool holdsOnlyZeroOne(const ClearValue& value) {
  if (value.valueType == kClearValueFloat) return componentsAmong(value.color, kZeroOne);
  for (uint32_t bits : value.color)
    if (bits != 0) return false;
  return true;
}

} // namespace

bool isFastClearColorSupported(const FastClearQuery& q, bool& valueDiffers) {
  valueDiffers = false;
  if (q.primaryKind != 0 || q.auxMode == 5 || q.auxMode == 9) return false;
  if (!q.enabled || q.channelMask != kAllChannels) return false;
  const bool zeroOneOnly = (q.capabilityA & kAuxCapClearZeroOneOnly) ||
                           ((q.capabilityA & kAuxCapClearZeroOneOnlyMultisample) && q.samples > 1) ||
                           settings().OGL_disableSupportForNonZeroOneClearValues;
  if (zeroOneOnly && !holdsOnlyZeroOne(*q.value)) return false;
  // The aux surface has one pending value for all its holders. With red pending and a count of 1,
  // a blue clear sets valueDiffers and passes only with replaceAllowed; with a count of 2 it is
  // refused, as the other holder still needs red. Refusals above leave valueDiffers false.
  if (q.pendingCount == 0 || sameClearValue(*q.value, *q.pendingValue)) return true;
  valueDiffers = true;
  return q.replaceAllowed && q.pendingCount == 1;
}

uint32_t classifyColorAuxForSampling(uint32_t auxMode, const uint32_t clearColor[4]) {
  switch (auxMode) {
  case 3:
  case 8:
  case 9:
    return kSampleWithAux;
  case 2:
  case 7:
    // One component outside the list is enough to need a resolve: (0, 0.5, 1, 1) samples with the
    // aux, (0, 0.25, 1, 1) does not.
    return componentsAmong(clearColor, kZeroHalfOne) ? kWithAuxByColor : kResolveByColor;
  default:
    return kResolveFirst;
  }
}

bool isHizSamplingAllowed(ProductFamily family, uint32_t hardwareFormat, uint32_t layoutKind, uint32_t samples,
                          uint64_t allocationSize) {
  if (family == PRODUCT_HESTORA || samples > 1 || layoutKind == 0 || layoutKind == 2) return false;
  return hizSamplingSizeAllowed(hardwareFormat, allocationSize);
}

} // namespace qa
