//===- memory/ResourceInfo.cpp - Resource creation and layout -------------===//
//
// Creation takes a description over, validates it and lays out the main
// surface, then the plane copies and the auxiliary surface, or places the
// resource in system memory. Library-allocated system memory is shared by
// reference between an info and its clones, so no clone outlives it.
//
//===----------------------------------------------------------------------===//

#include "memory/ResourceInfo.h"

#include "memory/GlobalContext.h"
#include "memory/Restrictions.h"
#include "memory/TextureCalc.h"

#include <atomic>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

/// Library-allocated system memory and the number of infos that hold it.
struct HvqSysMemShare {
  // Starts at 1 for the info that allocated the memory. Each clone adds one, and the release that
  // takes the count from 1 to 0 frees the memory.
  std::atomic<uint32_t> holders;
  void *memory;
};

namespace {

constexpr uint64_t PageSize = 4096;

// Returns true when the sum does not fit in 64 bits. The out value is written even then, with the
// wrapped result, so it may only be used after a false return.
bool addOverflows(uint64_t a, uint64_t b, uint64_t &out) { return __builtin_add_overflow(a, b, &out); }
bool mulOverflows(uint64_t a, uint64_t b, uint64_t &out) { return __builtin_mul_overflow(a, b, &out); }

/// Rounds \p value up to a multiple of \p alignment (any non-zero value);
/// false when the result does not fit in 64 bits.
bool alignUpChecked(uint64_t value, uint64_t alignment, uint64_t &out) {
  // An alignment of 0 or 1 means no constraint, which also keeps the modulo below from dividing by
  // zero.
  if (alignment <= 1) {
    out = value;
    return true;
  }
  const uint64_t remainder = value % alignment;
  if (remainder == 0) {
    out = value;
    return true;
  }
  // Works for alignments that are not powers of two. For value 4100 and alignment 4096 the
  // remainder is 4, so 4092 is added and the result is 8192.
  return !addOverflows(value, alignment - remainder, out);
}

// Detaches the info before dropping its hold, so a second call on the same info does nothing.
// fetch_sub returns the count before the subtraction, so 1 identifies the last holder.
void releaseSysMemShare(HvqResourceInfo &info) {
  HvqSysMemShare *share = info.sysMemShare;
  info.sysMemShare = nullptr;
  if (!share || share->holders.fetch_sub(1) != 1)
    return;
  std::free(share->memory);
  delete share;
}

/// Zeroes everything a failed layout leaves behind.
void clearInfo(HvqResourceInfo &info) {
  // The share must go first: the memset wipes the pointer to it, and the count could then no
  // longer be dropped.
  releaseSysMemShare(info);
  std::memset(&info, 0, sizeof(info));
}

// The linear flag does not count as a tiling here.
bool hasCallerTiling(const HvqResourceFlags &f) {
  return f.has(HvqFlag::tiledStencil) || f.has(HvqFlag::tiledWide) || f.has(HvqFlag::tiledTall);
}

int32_t layoutTexture(const HvqGlobalContext &ctx, HvqTextureInfo &tex) {
  if (!ctx.textureCalc)
    return HvqDoesNotFit;
  return allocateTexture(*ctx.textureCalc, tex);
}

void copyDescription(HvqTextureInfo &main, const HvqResourceDesc &desc) {
  main.type = desc.type;
  main.format = desc.format;
  main.flags = desc.flags;
  main.baseWidth = desc.width;
  main.baseHeight = desc.height;
  main.depth = desc.depth;
  main.maxLod = desc.maxLod;
  main.arraySize = desc.arraySize;
  main.msaaLayout = desc.msaaLayout;
  // A description may leave the sample count at 0, which is taken as single-sampled.
  main.samples = desc.samples == 0 ? 1 : desc.samples;
  main.usage = desc.usage;
  main.baseAlignment = desc.baseAlignment;
  main.layoutHint = desc.layoutHint;
  main.overridePitch = desc.overridePitch;
}

/// Candidate tilings when the description names none, or only the
/// constrained-pitch forms.
void applyTilingDefaults(HvqResourceFlags &f, const HvqGlobalContext &ctx) {
  // The tiling flags are a set of candidates, so several may be on at once. A description that
  // already names linear or a tiling keeps its set; otherwise the defaults are added.
  const bool tallForced = ctx.sku.has(FtrBit74_6);
  const bool untiled = !f.has(HvqFlag::linear) && !f.has(HvqFlag::tiledStencil) &&
                       !f.has(HvqFlag::tiledWide);
  if (f.has(HvqFlag::pitchConstrained) || f.has(HvqFlag::auxPlaneBelow)) {
    if (f.has(HvqFlag::tiledTall)) {
      // An explicit tall request combined with keepPitch wins over the pitch constraint, so both
      // constraint flags are dropped. When the SKU bit forces tall, they stay.
      if (!tallForced && f.has(HvqFlag::keepPitch)) {
        f.clear(HvqFlag::pitchConstrained);
        f.clear(HvqFlag::auxPlaneBelow);
      }
    } else if (untiled) {
      // Under a pitch constraint, tall is a candidate only when the SKU bit forces it; wide and
      // linear are offered in either case.
      f.assign(HvqFlag::tiledTall, tallForced);
      f.set(HvqFlag::tiledWide);
      f.set(HvqFlag::linear);
    }
    return;
  }
  if (untiled && !f.has(HvqFlag::tiledTall)) {
    f.set(HvqFlag::tiledTall);
    f.set(HvqFlag::tiledWide);
    f.set(HvqFlag::linear);
  }
}

// Library formats the plane copies use.
constexpr HvqFormat Plane8Bit = 107;
constexpr HvqFormat Plane16Bit = 156;
constexpr HvqFormat Plane32Bit = 192;

// Rounds up so that an odd dimension keeps its last sample: 5 becomes 3. The 64-bit parameter
// keeps the addition from wrapping for a 32-bit height.
uint64_t halfUp(uint64_t v) { return (v + 1) / 2; }

/// Two-plane formats: a full-size first plane and a half-size chroma plane.
int32_t layoutTwoPlaneCopies(const HvqGlobalContext &ctx, HvqResourceInfo &info) {
  // The chroma plane has elements twice as wide at half the width, so both planes need about the
  // same bytes per row. An 8-bit 1920x1080 surface gives 1920x1080 at 8 bits and 960x540 at 16
  // bits, 1920 bytes per row each before alignment.
  HvqTextureInfo &main = info.main;
  HvqTextureInfo *planes = info.planes;
  if (main.bitsPerPixel == 8) {
    planes[0].format = Plane8Bit;
    planes[0].bitsPerPixel = 8;
    planes[1].format = Plane16Bit;
    planes[1].bitsPerPixel = 16;
  } else if (main.bitsPerPixel == 16) {
    planes[0].format = Plane16Bit;
    planes[0].bitsPerPixel = 16;
    planes[1].format = Plane32Bit;
    planes[1].bitsPerPixel = 32;
  } else {
    return HvqDoesNotFit;
  }
  planes[1].baseHeight = uint32_t(halfUp(planes[1].baseHeight));
  planes[1].baseWidth = halfUp(planes[1].baseWidth);
  if (layoutTexture(ctx, planes[0]) != 0 || layoutTexture(ctx, planes[1]) != 0)
    return HvqDoesNotFit;
  // The third plane mirrors the second, and its size is not added to the total below.
  planes[2] = planes[1];

  main.arraySpacingLod0 = planes[1].arraySpacingLod0;
  main.baseAlignment = planes[1].baseAlignment;
  main.horizontalAlignment = planes[1].horizontalAlignment;
  main.verticalAlignment = planes[1].verticalAlignment;
  main.depthAlignment = planes[1].depthAlignment;
  main.mipTailStartLod = planes[1].mipTailStartLod;
  main.reservedLod = planes[1].reservedLod;
  main.arrayPitchRows = planes[1].arrayPitchRows;
  main.verticalAlignment = planes[0].verticalAlignment;

  // Both planes have to share one pitch, so the first plane is restated at the chroma pitch with
  // its row count kept. With pitch 1920 and size 2088960 it has 1088 rows; at a chroma pitch of
  // 2048 its size becomes 2228224.
  if (planes[0].pitch != planes[1].pitch) {
    const uint64_t rows = planes[0].pitch ? planes[0].size / planes[0].pitch : 0;
    if (mulOverflows(planes[1].pitch, rows, planes[0].size))
      return HvqDoesNotFit;
    // The slice pitches were derived from the old pitch, so an array needs them recomputed from
    // the new size.
    if (planes[0].arraySize > 1)
      planes[0].lockSlicePitch = planes[0].renderSlicePitch = planes[0].size / planes[0].arraySize;
    planes[0].pitch = main.pitch = planes[1].pitch;
  }
  // From here on main.size covers both planes and replaces the size main got from its own layout.
  // layoutAuxSurface later builds on this sum.
  if (addOverflows(planes[0].size, planes[1].size, main.size))
    return HvqDoesNotFit;
  main.lockSlicePitch = planes[0].renderSlicePitch + planes[1].renderSlicePitch;
  if (main.size > getMaxAllocationSize(ctx, main.flags))
    return HvqDoesNotFit;
  return HvqSuccess;
}

/// Three-plane formats: two chroma planes subsampled by the format.
int32_t layoutThreePlaneCopies(const HvqGlobalContext &ctx, HvqResourceInfo &info) {
  // Unlike the two-plane case, main is left untouched: each plane keeps its own size and pitch in
  // its own copy.
  const HvqTextureInfo &main = info.main;
  HvqTextureInfo *planes = info.planes;
  for (unsigned p = 1; p <= 2; ++p) {
    HvqTextureInfo &chroma = planes[p];
    // The format selects the subsampling: both dimensions halved, width or height halved, or width
    // or height quartered. A format without a case keeps full-size chroma planes.
    switch (main.format) {
    case 353:
    case 354:
    case 355:
    case 356:
    case 360:
      chroma.baseWidth = halfUp(chroma.baseWidth);
      chroma.baseHeight = uint32_t(halfUp(chroma.baseHeight));
      break;
    case 361:
      chroma.baseWidth = halfUp(chroma.baseWidth);
      break;
    case 362:
      chroma.baseHeight = uint32_t(halfUp(chroma.baseHeight));
      break;
    case 358:
      chroma.baseWidth = (chroma.baseWidth + 3) / 4;
      break;
    case 359:
      // Widened before adding 3 so that a height near the 32-bit limit cannot wrap. A height of 10
      // gives 13 / 4 = 3.
      chroma.baseHeight = uint32_t((uint64_t(chroma.baseHeight) + 3) / 4);
      break;
    default:
      break;
    }
  }
  const HvqFormat planeFormat = main.bitsPerPixel == 8 ? Plane8Bit : Plane16Bit;
  for (unsigned p = 0; p < 3; ++p) {
    planes[p].format = planeFormat;
    if (layoutTexture(ctx, planes[p]) != 0)
      return HvqDoesNotFit;
  }
  return HvqSuccess;
}

// Requires main to carry its final description and bits per pixel. The copies start from a zeroed
// record and take only the descriptive fields, so no pitch, size or alignment computed for main
// leaks into them.
int32_t layoutPlaneCopies(const HvqGlobalContext &ctx, HvqResourceInfo &info) {
  const HvqTextureInfo &main = info.main;
  HvqTextureInfo first;
  std::memset(&first, 0, sizeof(first));
  first.type = main.type;
  first.baseWidth = main.baseWidth;
  first.baseHeight = main.baseHeight;
  first.depth = main.depth;
  first.arraySize = main.arraySize;
  first.msaaLayout = main.msaaLayout;
  first.samples = main.samples;
  first.flags = main.flags;
  // Each copy describes one plane, so it must not itself ask to be split.
  first.flags.clear(HvqFlag::separatePlanes);
  first.bitsPerPixel = main.bitsPerPixel;
  // All three start at full size; the helper for the format then shrinks the chroma planes and
  // sets the plane formats.
  info.planes[0] = info.planes[1] = info.planes[2] = first;
  if (isTwoPlaneFormat(main.format))
    return layoutTwoPlaneCopies(ctx, info);
  return layoutThreePlaneCopies(ctx, info);
}

// Runs after main is laid out, since it reads main's size, pitch and tile mode. The aux
// description itself was prepared by initFromDesc.
int32_t layoutAuxSurface(const HvqGlobalContext &ctx, HvqResourceInfo &info) {
  HvqTextureInfo &main = info.main;
  HvqTextureInfo &aux = info.aux;
  if (layoutTexture(ctx, aux) != 0)
    return HvqDoesNotFit;
  // Recorded before the extra block and the row padding below are added to aux.size.
  aux.sizeBeforeExtraBlock = aux.size;
  if (main.flags.has(HvqFlag::hierDepthPad)) {
    aux.extraBlockSize = 4096;
    if (addOverflows(aux.size, 4096, aux.size))
      return HvqDoesNotFit;
  }
  uint64_t total;
  if (addOverflows(main.size, aux.size, total))
    return HvqDoesNotFit;
  // The range test guards the index into the tile-mode table.
  if (main.flags.has(HvqFlag::pitchConstrained) && main.tileMode >= 0 &&
      main.tileMode < int32_t(HvqTileModeCount)) {
    // The two surfaces together end on a whole row of main's tiles.
    const uint64_t rowBytes = uint64_t(ctx.tileModes[main.tileMode].heightRows) * main.pitch;
    uint64_t padded;
    if (rowBytes != 0) {
      if (!alignUpChecked(total, rowBytes, padded))
        return HvqDoesNotFit;
      aux.size += padded - total;
      total = padded;
    }
  }
  return total > getMaxAllocationSize(ctx, main.flags) ? HvqDoesNotFit : HvqSuccess;
}

// Drops an upper half that is all ones, as in a sign-extended 32-bit address: 0xFFFFFFFF80001000
// is stored as 0x80001000. Other addresses are kept whole.
uint64_t storedCallerAddress(uint64_t address) {
  return (address >> 32) == 0xFFFFFFFFu ? address & 0xFFFFFFFFu : address;
}

// Requires main.size to be final. The block is over-allocated by the base alignment so that
// main.size bytes still fit after the start is rounded up. With alignment 4096 and size 10000,
// 14096 bytes are requested; a block at 0x1010 is aligned to 0x2000, which skips 4080 bytes and
// leaves 10016.
int32_t allocateLibrarySysMem(const HvqGlobalContext &ctx, HvqResourceInfo &info) {
  info.ownsSysMem = 1;
  info.main.sysMemPageAligned = 1;
  HvqResourceRestrictions r;
  std::memset(&r, 0, sizeof(r));
  getResourceRestrictions(info, r);
  if (addOverflows(r.baseAlignment, info.main.size, info.sysMemSize))
    return HvqDoesNotFit;
  HvqSysMemShare *share = new (std::nothrow) HvqSysMemShare{{1}, nullptr};
  if (!share)
    return HvqDoesNotFit;
  // At least one byte is requested because calloc may return null for a zero size, which would
  // look like a failure.
  share->memory = std::calloc(1, size_t(info.sysMemSize ? info.sysMemSize : 1));
  if (!share->memory) {
    delete share;
    return HvqDoesNotFit;
  }
  // Attached only once both allocations have succeeded; the failure paths above clean up locally,
  // and clearInfo then finds no share.
  info.sysMemShare = share;
  info.sysMemBlock = reinterpret_cast<uintptr_t>(share->memory);
  // The result needs no check: the rounded address lies within the block just allocated.
  alignUpChecked(info.sysMemBlock, r.baseAlignment, info.sysMemAligned);
  return HvqSuccess;
}

int32_t layoutExternalMemory(const HvqGlobalContext &ctx, HvqResourceInfo &info,
                             const HvqResourceDesc &desc) {
  HvqTextureInfo &main = info.main;
  // Both the address and the size must be given; if either is 0, the library allocates the memory
  // itself.
  const bool callerMemory = desc.sysMemAddress != 0 && desc.sysMemSize != 0;
  uint64_t callerEnd = 0;
  if (callerMemory) {
    if (addOverflows(desc.sysMemAddress, desc.sysMemSize, callerEnd))
      return HvqDoesNotFit;
    main.libraryAllocatesSysMem = 0;
    // Both ends must lie on page boundaries. Address 0x10000 with size 0x2800 ends at 0x12800 and
    // so does not qualify.
    main.sysMemPageAligned = desc.sysMemAddress % PageSize == 0 && callerEnd % PageSize == 0;
  } else {
    main.libraryAllocatesSysMem = 1;
  }
  // A rejected description is reported as not fitting here, while layoutGpuMemory reports it as
  // invalid. The two memory flags above are set before validation sees the info.
  if (!validateResourceParams(info))
    return HvqDoesNotFit;
  if (layoutTexture(ctx, main) != 0)
    return HvqDoesNotFit;
  if (!callerMemory)
    return allocateLibrarySysMem(ctx, info);

  info.ownsSysMem = 0;
  info.sysMemAddress = storedCallerAddress(desc.sysMemAddress);
  info.sysMemSize = desc.sysMemSize;
  // Page-aligned memory is used from its first byte with the size from the texture layout.
  // Otherwise layoutInSystemMemory picks the start and recomputes main.size.
  if (main.sysMemPageAligned) {
    info.sysMemBlock = info.sysMemAligned = info.sysMemAddress;
  } else if (layoutInSystemMemory(info) != 0) {
    return HvqDoesNotFit;
  }
  uint64_t usedEnd, availableEnd;
  // Measured from the block start rather than the caller's address, so bytes skipped for alignment
  // count against the caller's size.
  if (addOverflows(info.sysMemBlock, main.size, usedEnd) ||
      addOverflows(info.sysMemAddress, info.sysMemSize, availableEnd))
    return HvqDoesNotFit;
  return usedEnd > availableEnd ? HvqDoesNotFit : HvqSuccess;
}

// The order matters: the plane and aux steps build on main's layout, and aux comes last because a
// two-plane layout replaces main.size.
int32_t layoutGpuMemory(const HvqGlobalContext &ctx, HvqResourceInfo &info) {
  HvqTextureInfo &main = info.main;
  if (!validateResourceParams(info))
    return HvqInvalid;
  if (layoutTexture(ctx, main) != 0)
    return HvqDoesNotFit;
  if (main.flags.has(HvqFlag::separatePlanes) && layoutPlaneCopies(ctx, info) != 0)
    return HvqDoesNotFit;
  if (main.flags.has(HvqFlag::separateAux) && layoutAuxSurface(ctx, info) != 0)
    return HvqDoesNotFit;
  return HvqSuccess;
}

} // namespace

// Expects info.globalContext to be set. On failure the info is left partly filled, and
// layoutResourceInfo clears it.
bool initFromDesc(HvqResourceInfo &info, const HvqResourceDesc &desc) {
  const HvqGlobalContext *ctx = info.globalContext;
  if (!ctx)
    return false;
  HvqTextureInfo &main = info.main;
  copyDescription(main, desc);
  HvqResourceFlags &f = main.flags;

  // Derived from bit11_5 and the SKU, overwriting whatever the description held in this bit.
  f.assign(HvqFlag::bit12_7, f.has(HvqFlag::bit11_5) && !ctx->sku.has(FtrBit33_5) &&
                                 !ctx->sku.has(FtrBit33_6));
  // This workaround replaces the caller's caching classes by exactly one: class 3 for CPU-cached
  // resources, class 1 for the others. Without it the caller's bits stay.
  if (ctx->wa.has(WaBit138_0)) {
    const bool cached = f.has(HvqFlag::cpuCached);
    for (HvqFlagBit b : {HvqFlag::cpuCacheClass1, HvqFlag::cpuCacheClass2, HvqFlag::cpuCacheClass3,
                         HvqFlag::cpuCacheClass4, HvqFlag::cpuCacheClass5})
      f.clear(b);
    f.set(cached ? HvqFlag::cpuCacheClass3 : HvqFlag::cpuCacheClass1);
  }
  // Must precede the table lookup, since the format is used as an index. Format 0 is rejected as
  // well.
  if (main.format < 1 || main.format >= HvqFormatCount)
    return false;
  main.bitsPerPixel = ctx->formats[main.format].bitsPerElement;
  info.clientType = ctx->clientType;
  if (f.has(HvqFlag::bit1_6))
    f.set(HvqFlag::controlSurface);
  // Must run before the aux copy is taken below, so that aux starts with the same tiling
  // candidates as main.
  applyTilingDefaults(f, *ctx);

  if (!ctx->textureCalc)
    return false;
  // A separate aux surface starts as a copy of main, and only that copy is prepared. Otherwise
  // main itself goes through the preparation.
  if (f.has(HvqFlag::separateAux)) {
    info.aux = main;
    if (prepareAuxTexture(*ctx->textureCalc, info.aux) != 0)
      return false;
  } else if (prepareAuxTexture(*ctx->textureCalc, main) != 0) {
    return false;
  }
  info.clientTag = desc.clientTag;
  return true;
}

int32_t layoutResourceInfo(HvqResourceInfo &info, HvqGlobalContext *ctx,
                           const HvqResourceDesc &desc) {
  int32_t result;
  // Set first because initFromDesc reads the context from the info. A null context makes it fail,
  // so the dereferences of ctx below are not reached.
  info.globalContext = ctx;
  // Tests the caller's own flags, before applyTilingDefaults can add wide or tall candidates that
  // would make every untiled request look tiled.
  if (desc.flags.has(HvqFlag::externalMemory) && hasCallerTiling(desc.flags))
    result = HvqInvalid;
  else if (!initFromDesc(info, desc))
    result = HvqInvalid;
  else if (info.main.flags.has(HvqFlag::externalMemory))
    result = layoutExternalMemory(*ctx, info, desc);
  else
    result = layoutGpuMemory(*ctx, info);
  // Callers get either a complete layout or a zeroed info that holds no memory.
  if (result != HvqSuccess)
    clearInfo(info);
  return result;
}

// Computes start and size for caller memory that is not page-aligned. Expects a set context, a
// validated format, and the caller's address and size already stored in the info.
int32_t layoutInSystemMemory(HvqResourceInfo &info) {
  const HvqGlobalContext &ctx = *info.globalContext;
  HvqTextureInfo &main = info.main;
  const HvqResourceFlags &f = main.flags;
  const uint32_t elementBytes = uint32_t(main.bitsPerPixel) / 8;
  // A pitch from the earlier layout is kept; only a zero pitch is replaced by the tightly packed
  // row.
  if (main.pitch == 0 && mulOverflows(main.baseWidth, elementBytes, main.pitch))
    return HvqDoesNotFit;
  const bool compressed = ctx.formats[main.format].flags & HvqFormatCompressed;
  uint64_t rows = main.baseHeight;
  if (compressed) {
    const uint32_t blockHeight = ctx.formats[main.format].blockHeight;
    // Compressed formats are counted in rows of blocks, rounded up: 10 rows with a block height of
    // 4 make 3.
    rows = blockHeight ? (rows + blockHeight - 1) / blockHeight : rows;
  }

  // Alignments of 1 and zero extras mean no constraint; the flags below only tighten them, and
  // each of the three flags tested next disables all of this.
  uint64_t baseAlign = 1, rowAlign = 1, sizeAlign = 1, extraBytes = 0;
  bool extraRow = false;
  if (!f.has(HvqFlag::unitAlignmentSmall) && !f.has(HvqFlag::linear) &&
      !f.has(HvqFlag::bit11_5)) {
    const bool padded = isPaddedFormat(main.format);
    const bool family11 = ctx.platform.eRenderCoreFamily == 11;
    if (f.has(HvqFlag::bit1_2)) {
      baseAlign = 4;
      if (ctx.wa.has(WaBit50_0))
        sizeAlign = 64;
    }
    if (f.has(HvqFlag::unitAlignment)) {
      const uint64_t elementAlign = uint64_t(elementBytes) * (padded ? 2 : 1);
      if (elementAlign > baseAlign)
        baseAlign = elementAlign;
      // Two rows, so the byte count ends on an even number of rows. A zero pitch falls back to no
      // constraint.
      rowAlign = main.pitch ? 2 * main.pitch : 1;
    }
    if (f.has(HvqFlag::overrideAlignment)) {
      if (!ctx.wa.has(WaBit129_0)) {
        sizeAlign = 64;
      } else if (main.type == ResourceBuffer) {
        if (!ctx.wa.has(WaBit129_1)) {
          const uint64_t bufferRowAlign = family11 ? 8192 : 4096;
          if (bufferRowAlign > rowAlign)
            rowAlign = bufferRowAlign;
          extraBytes = 16;
        }
      } else {
        // The total is rounded to whole groups of rows, not each row separately: with pitch 256,
        // an uncompressed texture on family 11 uses 4 * 256 = 1024.
        const uint64_t rowAlignForType = (compressed ? 2 : family11 ? 4 : 2) * main.pitch;
        if (rowAlignForType > rowAlign)
          rowAlign = rowAlignForType;
        const int32_t bpp = main.bitsPerPixel;
        extraRow = padded || bpp == 24 || bpp == 48 || bpp == 96;
        extraBytes = 64;
      }
    }
  }

  info.sysMemBlock = info.sysMemAddress;
  // An address already on a page boundary is not moved, even if baseAlign does not divide it;
  // baseAlign can be 12 for a 96-bit element.
  if (info.sysMemBlock % PageSize != 0 &&
      !alignUpChecked(info.sysMemBlock, baseAlign, info.sysMemBlock))
    return HvqDoesNotFit;
  if (!alignUpChecked(info.sysMemBlock, PageSize, info.sysMemAligned))
    return HvqDoesNotFit;

  // The steps apply in this order: row rounding, extra row, extra bytes, end rounding. With pitch
  // 256, 10 rows, rowAlign 1024 and 64 extra bytes, 2560 becomes 3072 and then 3136. sizeAlign
  // rounds the end address, not the size: block 0x1004 plus 100 bytes ends at 0x1068, is rounded
  // to 0x1080 for 64, and the size is 124.
  uint64_t bytes, end;
  if (mulOverflows(main.pitch, rows, bytes) || !alignUpChecked(bytes, rowAlign, bytes) ||
      (extraRow && addOverflows(bytes, main.pitch, bytes)) ||
      addOverflows(bytes, extraBytes, bytes) || addOverflows(info.sysMemBlock, bytes, end) ||
      !alignUpChecked(end, sizeAlign, end))
    return HvqDoesNotFit;
  main.size = end - info.sysMemBlock;
  return main.size > info.sysMemSize ? HvqDoesNotFit : HvqSuccess;
}

HvqResourceInfo *createHvqResourceInfo(HvqResourceDesc &desc) {
  HvqResourceInfo *info = desc.placement;
  if (info) {
    // Overwrites the placement without releasing anything, so it must not hold an info that is
    // still in use.
    std::memset(info, 0, sizeof(*info));
    info->main.flags.set(HvqFlag::placedInCallerMemory);
    // Needed besides the flag on the info, because copyDescription replaces the info's flags with
    // those of the description. The caller's description is changed by this.
    desc.flags.set(HvqFlag::placedInCallerMemory);
  } else {
    info = new (std::nothrow) HvqResourceInfo();
    if (!info)
      return nullptr;
  }
  if (layoutResourceInfo(*info, hvqGlobalContext(), desc) == HvqSuccess)
    return info;
  // The failed layout has zeroed the flag block, so the placement decides.
  if (desc.placement)
    clearResourceInfoInPlace(*info);
  else
    delete info;
  return nullptr;
}

void clearResourceInfoInPlace(HvqResourceInfo &info) { clearInfo(info); }

void destroyResourceInfo(HvqResourceInfo *info) {
  if (!info)
    return;
  // The storage belongs to the caller, so the info is only cleared and its share released, never
  // deleted.
  if (info->main.flags.has(HvqFlag::placedInCallerMemory)) {
    clearResourceInfoInPlace(*info);
    return;
  }
  releaseSysMemShare(*info);
  delete info;
}

// Copies the layout results as they are, without a new layout. The source must stay alive during
// the call, which keeps the holder count above zero while the clone joins.
HvqResourceInfo *cloneResourceInfo(const HvqResourceInfo &info) {
  HvqResourceInfo *clone = new (std::nothrow) HvqResourceInfo();
  if (!clone)
    return nullptr;
  clone->clientType = info.clientType;
  clone->main = info.main;
  clone->aux = info.aux;
  clone->clientTag = info.clientTag;
  clone->sysMemAddress = info.sysMemAddress;
  clone->sysMemBlock = info.sysMemBlock;
  clone->sysMemAligned = info.sysMemAligned;
  clone->sysMemSize = info.sysMemSize;
  clone->globalContext = info.globalContext;
  // The clone lives on the heap whatever the source's placement.
  clone->main.flags.clear(HvqFlag::placedInCallerMemory);
  // Stays 0 even when the clone shares library memory, whose lifetime follows the holder count.
  // Caller memory has no share, so the caller must keep it valid for the clone too.
  clone->ownsSysMem = 0;
  if (info.sysMemShare) {
    info.sysMemShare->holders.fetch_add(1);
    clone->sysMemShare = info.sysMemShare;
  }
  return clone;
}

// The number of bytes a caller must provide for a placement.
uint32_t getResourceInfoSize() { return uint32_t(sizeof(HvqResourceInfo)); }

// When get is set, value is ignored. Otherwise only the lowest bit of value is stored, while the
// full value is returned.
uint8_t getOrSetFlag9_6(HvqResourceInfo &info, bool get, uint8_t value) {
  if (get)
    return info.main.flags.has(HvqFlag::bit9_6) ? 1 : 0;
  info.main.flags.assign(HvqFlag::bit9_6, value & 1u);
  return value;
}

int32_t defaultQuery(const HvqResourceInfo &) { return 0; }

} // namespace qa
