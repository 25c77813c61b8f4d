//===- hw/rectops/WideFormatClear.cpp - Clears through 64/128-bit views ---===//
#include "hw/rectops/WideFormatClear.h"

#include "core/context/Settings.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfaceInputs.h"
#include "hw/SurfaceRecords.h"
#include "hw/rectops/ReplicatedClear.h"
#include "memory/ResourceInfoAccessors.h"

namespace qa {
namespace {

constexpr uint32_t kView128Format = 2; // four 32-bit unsigned integers
constexpr uint32_t kView64Format = 131; // four 16-bit unsigned integers
constexpr uint32_t kLuminance8Format = 326;
constexpr uint32_t kRed8Format = 320;
constexpr uint32_t kTwoPlaneFormat = 365;
constexpr int32_t kWideResourceType = 2;
constexpr uint32_t kWideTileModes = 0b11; // wide (0) and tall (1) tiles
constexpr uint32_t kAllChannels = 0xF;
constexpr uint32_t kAuxModeCompressed = 1;

// Matched against the hardware format in the surface state, not the resource format. A format
// added here must also pack correctly through packReplicatedClearColor, because packWideClearColor
// relies on this list alone.
constexpr uint16_t kWideFormats[] = {192, 193, 199, 200, 256, 262, 263, 264, 265, 266, 267, 268, 269, 270, 324, 326};

bool isWideFormat(uint32_t format) {
  for (uint16_t f : kWideFormats)
    if (f == format)
      return true;
  return false;
}

struct WideView {
  uint32_t format;
  uint32_t texelsPerWide;
};

// Handed to emitColorClearRects as a callback, so data must point to a live WideView. The state
// stores width minus one, hence the add and subtract: 1024 texels of 32 bits seen through a
// 128-bit view go from 1023 to 1024 / 4 - 1 = 255.
void applyWideView(SurfaceState& state, const void* data) {
  const WideView& view = *static_cast<const WideView*>(data);
  state.setFormat(view.format);
  state.setWidthMinusOne((state.widthMinusOne() + 1) / view.texelsPerWide - 1);
}

// Base width is checked in texels, the rectangle edges in bits. With 32 bpp, x1 = 10 lies at bit
// 320, which is no multiple of 128 but is one of 64, so such a clear drops to the 64-bit view. The
// products are 64-bit so that a large x cannot wrap.
bool fitsView(uint32_t viewBits, uint32_t bpp, uint64_t baseWidth, const RectOpRequest& rect, uint32_t samples) {
  const uint32_t widthStep = viewBits == 128 ? 4 : 2;
  return baseWidth >= 1 && baseWidth % widthStep == 0 && (uint64_t(bpp) * uint32_t(rect.x0)) % viewBits == 0 &&
         (uint64_t(bpp) * uint32_t(rect.x1)) % viewBits == 0 && samples == 1;
}

} // namespace

// On false, packed is left untouched.
bool packWideClearColor(const uint32_t (&color)[4], uint32_t hardwareFormat, uint32_t& packed) {
  if (!isWideFormat(hardwareFormat))
    return false;
  // Luminance is read from red and packs as an 8-bit red texel.
  uint32_t replicated[4];
  packReplicatedClearColor(color, hardwareFormat == kLuminance8Format ? kRed8Format : hardwareFormat, replicated);
  packed = replicated[0];
  return true;
}

void wideClearValue(uint32_t packed, uint32_t viewBits, uint32_t (&out)[4]) {
  if (viewBits == 128) {
    out[0] = out[1] = out[2] = out[3] = packed;
    return;
  }
  // The 64-bit view has 16-bit channels, so each 32-bit word of texels spans two of them:
  // 0x11223344 becomes 0x3344, 0x1122, 0x3344, 0x1122.
  out[0] = out[2] = packed & 0xFFFF;
  out[1] = out[3] = packed >> 16;
}

uint32_t wideClearViewBits(GpuContextState& gpu, const ColorClearEntry& entry) {
  const SettingsValues& s = settings();
  // Leaves early when both views are disabled; a single disabled view is tested again at its own
  // return below.
  if ((s.OGL_disable64bppOptimizedClear && s.OGL_disable128bppOptimizedClear) || entry.channelMask != kAllChannels ||
      !entry.surface)
    return 0;
  SurfaceState state{};
  GpuResource* allocation = nullptr;
  if (!colorClearTargetOf(gpu, *entry.surface, state, allocation))
    return 0;
  const HvqResourceInfo* info = allocation->kernelBuffer->resourceInfo;
  // The null test on info must precede the getters that dereference it. The shift picks the bit of
  // the tiling mode out of the mask, so modes 0 and 1 pass.
  if (state.get(SurfaceField::AuxMode) == kAuxModeCompressed || !info ||
      uint32_t(getResourceFormat(*info)) == kTwoPlaneFormat || int32_t(getResourceType(*info)) != kWideResourceType ||
      !(kWideTileModes >> getTilingMode(*info) & 1u) || !isWideFormat(state.format()))
    return 0;
  // A wider texel places a mipmap's levels above 0 elsewhere; a texture
  // level's subresource names its level whether or not it links the texture.
  const SurfaceSubresource* sub = entry.surface->subresource;
  if (sub && sub->level != 0)
    return 0;
  const int32_t bpp = getBitsPerPixel(*info);
  if (bpp <= 0)
    return 0;
  const uint64_t baseWidth = getBaseWidth(*info);
  const uint32_t samples = getNumSamples(*info);
  // The wider view is tried first since it covers more texels per write; 64 is the fallback when
  // its looser alignment still holds.
  if (!s.OGL_disable128bppOptimizedClear && fitsView(128, uint32_t(bpp), baseWidth, entry.rect, samples))
    return 128;
  if (!s.OGL_disable64bppOptimizedClear && fitsView(64, uint32_t(bpp), baseWidth, entry.rect, samples))
    return 64;
  return 0;
}

// Does not repeat the alignment, tiling or sample checks, so viewBits should come from
// wideClearViewBits and hold for each entry in the list.
bool emitWideFormatClear(GpuContextState& gpu, const RectPipelineLinks& links, const ClearTargetList& list,
                         uint32_t viewBits, const uint32_t (&color)[4]) {
  bool uploaded = true;
  for (uint32_t i = 0; i < list.count && i < 8; ++i) {
    const ColorClearEntry& entry = list.entries[i];
    SurfaceState state{};
    GpuResource* allocation = nullptr;
    if (!entry.surface || !colorClearTargetOf(gpu, *entry.surface, state, allocation))
      continue;
    const HvqResourceInfo* info = allocation->kernelBuffer->resourceInfo;
    const int32_t bpp = info ? getBitsPerPixel(*info) : 0;
    uint32_t packed = 0;
    // Entries skipped here or above do not turn the result false. The bpp test also keeps the
    // division below from dividing by zero.
    if (bpp <= 0 || !packWideClearColor(color, state.format(), packed))
      continue;
    uint32_t value[4];
    wideClearValue(packed, viewBits, value);
    const WideView view{viewBits == 128 ? kView128Format : kView64Format, viewBits / uint32_t(bpp)};
    ClearTargetList one{};
    one.entries[0] = entry;
    // Only x is scaled, as a wide texel spans several columns of one row. With 32 bpp and 128
    // bits, columns 8 to 24 become 2 to 6; the division is exact when fitsView accepted the edges.
    one.entries[0].rect.x0 = int32_t(uint32_t(entry.rect.x0) / view.texelsPerWide);
    one.entries[0].rect.x1 = int32_t(uint32_t(entry.rect.x1) / view.texelsPerWide);
    one.count = 1;
    // The call stands before the && so that a failure on an earlier entry does not stop later
    // entries from being drawn.
    uploaded = emitColorClearRects(gpu, links, one, value, ColorClearMode::Flushed, applyWideView, &view) && uploaded;
  }
  return uploaded;
}

} // namespace qa
