//===- memory/GlobalContext.cpp - Process-wide memory-library state -------===//
//
// Initialisation and release of the global context, and the small helpers
// other subsystems call directly.
//
//===----------------------------------------------------------------------===//

#include "memory/GlobalContext.h"

#include "core/context/Settings.h"
#include "memory/TextureCalc.h"

#include <cstring>

namespace qa {

namespace {
// Keeps the memory library's one context in static storage and publishes it through a global
// pointer. Initialisation copies the caller's tables into it, derives the platform parameters from
// them, then obtains the cache policy and texture calculator; release counts users down and
// destroys those two objects, while the context itself stays. The remaining functions are small
// queries over format ids, flags and workaround bits, plus the kernel calls that give a buffer its
// tiling and caching.
HvqGlobalContext theGlobalContext;
std::atomic<uint32_t> theCachePolicyUsers{0};
std::atomic<uint32_t> theTextureCalcUsers{0};
} // namespace

HvqGlobalContext *detail::globalContextPointer = nullptr;

std::atomic<uint32_t> &cachePolicyUserCount() { return theCachePolicyUsers; }
std::atomic<uint32_t> &textureCalcUserCount() { return theTextureCalcUsers; }

int32_t HvqInitGlobalContext(const SkuFeatureTable *sku, const WaTable *wa, const GtSystemInfo *gt,
                             int32_t clientType, PLATFORM platform) {
  HvqGlobalContext &ctx = theGlobalContext;
  // Published before the checks below, so the pointer is non-null even when this call returns 1; a
  // non-null context is no proof of a successful initialisation.
  detail::globalContextPointer = &ctx;
  // The context is shared by every device of the process: while one runs,
  // a family that gets no cache policy is refused before it overwrites the
  // records that device's screens read.
  if (ctx.cachePolicy && !familyHasCachePolicy(platform))
    return 1;
  ctx.clientType = clientType;
  // A null table keeps the copy left by an earlier initialisation; the same holds for wa and gt.
  if (sku)
    ctx.sku = *sku;
  if (wa)
    ctx.wa = *wa;
  if (gt)
    ctx.gt = *gt;

  // Must follow the sku and wa copies, because the parameter fillers and the format table read
  // their bits from the context.
  initPlatformParameters(ctx, platform);

  ctx.cachePolicy = createCachePolicy();
  // Here the platform parameters are already rewritten, while textureCalc still holds its earlier
  // value.
  if (!ctx.cachePolicy)
    return 1;
  fillCachePolicyTable(ctx);

  ctx.textureCalc = createTextureCalc(0, platform);
  return 0;
}

void releaseHvqGlobalObjects() {
  HvqGlobalContext *ctx = hvqGlobalContext();
  if (!ctx)
    return;
  // fetch_sub returns the count before the decrement: with two users the first call sees 2 and
  // keeps the object, the second sees 1 and deletes it. Clearing the pointer stops a further
  // release from decrementing past zero, and lets the refusal test in HvqInitGlobalContext pass
  // again.
  if (ctx->cachePolicy && theCachePolicyUsers.fetch_sub(1) == 1) {
    delete ctx->cachePolicy;
    ctx->cachePolicy = nullptr;
  }
  if (ctx->textureCalc && theTextureCalcUsers.fetch_sub(1) == 1) {
    delete ctx->textureCalc;
    ctx->textureCalc = nullptr;
  }
}

uint64_t getMaxAllocationSize(const HvqGlobalContext &ctx, const HvqResourceFlags &flags) {
  // The flag replaces the platform limit instead of taking the larger of the two: family 12 goes
  // up from 2^38 to 2^40, family 14 comes down from 2^44 to 2^40.
  if (flags.has(HvqFlag::size64K) && ctx.platform.eRenderCoreFamily > 11)
    return uint64_t(1) << 40;
  return ctx.maxAllocationSize;
}

bool computeUsageCacheBit(int32_t accessKind, int32_t usageKind, uint8_t *out) {
  const HvqGlobalContext *ctx = hvqGlobalContext();
  // Before initialisation every table bit reads as clear.
  auto wa = [ctx](WaBit b) { return ctx && ctx->wa.has(b); };
  auto ftr = [ctx](SkuBit b) { return ctx && ctx->sku.has(b); };

  bool result;
  // The tests run by priority: WaBit125_1 forces the bit whatever the usage. accessKind matters
  // only for usage kinds 12 and 16.
  if (wa(WaBit125_1))
    result = true;
  else if (usageKind == 2)
    result = !(ftr(FtrBit30_6) && !wa(WaBit126_1));
  else if (usageKind == 8)
    result = wa(WaBit125_2);
  else if ((usageKind == 12 || usageKind == 16) && accessKind == 1)
    result = wa(WaBit125_3);
  else
    result = false;

  if (out)
    *out = uint8_t((*out & ~1u) | (result ? 1u : 0u));
  return result;
}

bool isTwoPlaneFormat(HvqFormat format) { return format >= 364 && format <= 370; }

bool isPaddedFormat(HvqFormat format) {
  switch (format) {
  case 237:
  case 239:
  case 241:
  case 243:
    return true;
  default:
    return (format >= 379 && format <= 384) || (format >= 387 && format <= 390);
  }
}

// The union of the ids getPlaneCount gives 3 or 2 planes; 358 to 370 joins the three-plane run 358
// to 363 with the two-plane run 364 to 370. Change both functions together.
bool isPlanarFormat(HvqFormat format) {
  return format == 335 || (format >= 351 && format <= 356) || (format >= 358 && format <= 370) ||
         format == 373 || format == 385 || format == 386;
}

bool isPitchAlignedTwoPlaneFormat(HvqFormat format) { return format >= 367 && format <= 369; }

int32_t getPlaneCount(HvqFormat format) {
  if (format == 335 || (format >= 351 && format <= 356) || (format >= 358 && format <= 363) ||
      format == 373 || format == 385 || format == 386)
    return 3;
  if (isTwoPlaneFormat(format))
    return 2;
  return 1;
}

bool getCompressionBlockInTiles(const HvqTextureInfo &texture, uint32_t &widthInTiles,
                                uint32_t &heightInTiles) {
  widthInTiles = 0;
  heightInTiles = 0;
  uint32_t w, h;
  switch (texture.bitsPerPixel) {
  case 8:
    w = 2, h = 8;
    break;
  case 16:
  case 32:
    w = 4, h = 4;
    break;
  case 64:
  case 128:
    w = 8, h = 2;
    break;
  default:
    return false;
  }
  // The element size is checked first, so a 24-bit texture is refused even when linear.
  if (texture.flags.has(HvqFlag::tiled64K) || texture.flags.has(HvqFlag::linear)) {
    widthInTiles = heightInTiles = 1;
    return true;
  }
  if (!texture.flags.has(HvqFlag::tiledTall))
    return false;
  // More samples shrink the block: a 32-bit tiledTall texture starts at 4 by 4 tiles and ends at 2
  // by 2 with four samples.
  switch (texture.samples) {
  case 2:
    w /= 2;
    break;
  case 4:
    w /= 2, h /= 2;
    break;
  case 8:
    w /= 4, h /= 2;
    break;
  case 16:
    w /= 4, h /= 4;
    break;
  default:
    break;
  }
  widthInTiles = w;
  heightInTiles = h;
  return true;
}

namespace {
/// Kernel request that sets a buffer's CPU caching level.
constexpr unsigned long SetCachingRequest = 0x4008646f;

struct SetCachingArgs {
  uint32_t handle;
  uint32_t caching;
};

uint32_t cachingLevelFor(const HvqResourceFlags &flags) {
  switch (settings().OGL_osklResourceMapMode) {
  case 1:
    return flags.has(HvqFlag::cpuCached) ? 1 : 0;
  case 2:
    return flags.has(HvqFlag::linear) ? 1 : 0;
  default:
    return 0;
  }
}
} // namespace

int32_t applyBufferTilingAndCaching(uint32_t fd, void *buffer, uint32_t bufferHandle,
                                    const HvqResourceInfo &info, bool cachingSupported,
                                    const HvqKernelBufferCalls &calls) {
  const HvqResourceFlags &flags = info.main.flags;
  if (!flags.has(HvqFlag::linear)) {
    // Tall is tested first, so it wins if both flags are set. A failing setTiling returns before
    // the caching request is made.
    uint32_t tiling = flags.has(HvqFlag::tiledTall) ? 2 : flags.has(HvqFlag::tiledWide) ? 1 : 0;
    int result = calls.setTiling(buffer, &tiling, uint32_t(info.main.pitch));
    if (result != 0)
      return result;
  }
  if (!cachingSupported)
    return 0;
  SetCachingArgs args{bufferHandle, cachingLevelFor(flags)};
  return calls.ioctl(int(fd), SetCachingRequest, &args);
}

HvqFormat getFormatForKind(uint32_t kind, uint32_t elementBits) {
  static constexpr HvqFormat compressedLow[11] = {122, 336, 337, 63,  52, 53,
                                                  338, 339, 340, 333, 334};
  // Kind 0 is handled first because kind - 1 would wrap below; elementBits is ignored for other
  // kinds.
  if (kind == 0) {
    switch (elementBits) {
    case 8:
      return 341;
    case 16:
      return 342;
    case 24:
      return 343;
    case 32:
      return 344;
    case 48:
      return 345;
    case 64:
      return 346;
    case 96:
      return 347;
    default:
      return 348;
    }
  }
  if (kind <= 11)
    return compressedLow[kind - 1];
  // This range and the next interleave: kinds 12 to 25 give the odd ids 269 to 295, kinds 26 to 39
  // the even ids 270 to 296. Kind 13 gives 271, kind 27 gives 272.
  if (kind <= 25)
    return HvqFormat(269 + 2 * (kind - 12));
  if (kind <= 39)
    return HvqFormat(270 + 2 * (kind - 26));
  if (kind <= 63)
    return HvqFormat(245 + (kind - 40));
  if (kind <= 73)
    return HvqFormat(297 + 2 * (kind - 64));
  return 348;
}

} // namespace qa
