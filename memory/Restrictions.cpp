//===- memory/Restrictions.cpp - Resource restrictions and validation -----===//
//
// Restrictions come from the 25 records of the global context: a special
// type picks a fixed record, otherwise the usage flags pick records that are
// merged field by field; a few flags then raise alignments. Validation is a
// fixed sequence of rules, numbered in the order they run.
//
//===----------------------------------------------------------------------===//

#include "memory/Restrictions.h"

#include "memory/GlobalContext.h"

#include <cstring>

namespace qa {

namespace {

// Serves two purposes: the largest value alignUp32 can return, and the mark in minDepth that tells
// mergeRestrictions no record has been taken yet.
constexpr uint32_t AllOnes = 0xFFFFFFFFu;

// Rounds up to a multiple of any nonzero alignment, not just a power of two: 5000 with 4096 gives
// 8192. The sum is 64 bits wide so it cannot wrap to a small number, and a result beyond 32 bits
// is clamped. Zero stays zero.
uint32_t alignUp32(uint32_t value, uint32_t alignment) {
  const uint64_t rounded = (uint64_t(value) + alignment - 1) / alignment * alignment;
  return rounded > AllOnes ? AllOnes : uint32_t(rounded);
}

// Both ends are inclusive.
bool isType(int32_t type, int32_t first, int32_t last) { return type >= first && type <= last; }

// Volumes, cubes and buffers have a record of their own; 1D, 2D and every other type share record
// 4.
const HvqResourceRestrictions &baseRecordFor(const HvqGlobalContext &ctx, int32_t type) {
  switch (type) {
  case Resource3D:
    return ctx.restrictions[5];
  case ResourceCube:
    return ctx.restrictions[6];
  case ResourceBuffer:
    return ctx.restrictions[7];
  default:
    return ctx.restrictions[4];
  }
}

/// Caller-supplied system memory that does not start and end on page
/// boundaries.
bool hasUnalignedCallerMemory(const HvqTextureInfo &t) {
  return t.flags.has(HvqFlag::externalMemory) && !t.libraryAllocatesSysMem &&
         !t.sysMemPageAligned;
}

// Linear counts as a tiling choice here, so rule 2 rejects only a description that names no layout
// at all.
bool hasAnyTiling(const HvqResourceFlags &f) {
  return f.has(HvqFlag::linear) || f.has(HvqFlag::tiledStencil) || f.has(HvqFlag::tiledWide) ||
         f.has(HvqFlag::tiledTall) || f.has(HvqFlag::tiled4K) || f.has(HvqFlag::tiled64K);
}

// The range test must come first because the format indexes the table; format 0 and out-of-range
// formats count as uncompressed.
bool isCompressedIn(const HvqGlobalContext &ctx, HvqFormat format) {
  return format >= 1 && format < HvqFormatCount &&
         (ctx.formats[format].flags & HvqFormatCompressed);
}

// Runs after a record has been chosen, and the order of the steps matters. Steps that use
// alignUp32 keep an alignment that is already a larger multiple, while steps that assign discard
// what came before them.
void applyAdjustments(const HvqGlobalContext &ctx, const HvqTextureInfo &t,
                      HvqResourceRestrictions &out) {
  const HvqResourceFlags &f = t.flags;
  if (f.has(HvqFlag::bit16_1) || f.has(HvqFlag::bit16_2))
    out.baseAlignment = alignUp32(out.baseAlignment, 32 * 1024);
  if (f.has(HvqFlag::bit16_0) && ctx.wa.has(WaBit125_6))
    out.baseAlignment = alignUp32(out.baseAlignment, 512 * 1024);
  if (ctx.wa.has(WaBit125_0) && t.type == 16)
    out.baseAlignment = alignUp32(out.baseAlignment, 64 * 1024);
  // Assigns instead of raising, so larger values from the record or from the steps above are
  // replaced by 4096. A size64K flag further down can still lift the base alignment from 4096 to
  // 65536.
  if (f.has(HvqFlag::inlineAuxPlane) && f.has(HvqFlag::linear) && !ctx.sku.has(FtrBit97_3)) {
    out.baseAlignment = 4096;
    out.pitchAlignment = 4096;
  }
  // 64 KiB pages also raise this resource's own size limit; that limit is
  // getMaxAllocationSize's business and never touches the shared context.
  if (f.has(HvqFlag::size64K)) {
    out.baseAlignment = alignUp32(out.baseAlignment, 64 * 1024);
    if (t.type == ResourceBuffer)
      out.pitchAlignment = alignUp32(out.pitchAlignment, 64 * 1024);
  }
  if (f.has(HvqFlag::planesPerSlice))
    out.pitchAlignment = alignUp32(out.pitchAlignment, 2048);
  // Comes last and assigns, so 1 MiB is the final base alignment whatever the earlier steps
  // produced.
  if ((t.type == 8 || f.has(HvqFlag::pitchConstrained)) &&
      (f.has(HvqFlag::tiledTall) || f.has(HvqFlag::tiled4K)))
    out.baseAlignment = 1024 * 1024;
}

} // namespace

// Tightens out so that it satisfies both records: alignments and minima take the larger value,
// maxima the smaller. With base alignments 4096 and 65536 and maximum widths 16384 and 8192 the
// result is 65536 and 8192. maxPitch and maxArraySize are not merged, so they stay as the first
// record set them.
HvqResourceRestrictions &mergeRestrictions(HvqResourceRestrictions &out,
                                           const HvqResourceRestrictions &record) {
  // The first record has to be copied whole, because merging into a zeroed struct would hold every
  // maximum at 0. The copy also replaces the mark in minDepth, which makes later merges work field
  // by field.
  if (out.minDepth == AllOnes) {
    out = record;
    return out;
  }
  auto raise = [](auto &field, auto value) {
    if (value > field)
      field = value;
  };
  auto lower = [](auto &field, auto value) {
    if (value < field)
      field = value;
  };
  raise(out.baseAlignment, record.baseAlignment);
  raise(out.pitchAlignment, record.pitchAlignment);
  raise(out.lockPitchAlignment, record.lockPitchAlignment);
  raise(out.renderPitchAlignment, record.renderPitchAlignment);
  raise(out.minPitch, record.minPitch);
  raise(out.minSize, record.minSize);
  raise(out.minHeight, record.minHeight);
  raise(out.minWidth, record.minWidth);
  raise(out.minDepth, record.minDepth);
  lower(out.maxHeight, record.maxHeight);
  lower(out.maxWidth, record.maxWidth);
  lower(out.maxDepth, record.maxDepth);
  // Once one record asks for a power-of-two pitch, no later record can withdraw it.
  out.powerOfTwoPitch |= record.powerOfTwoPitch;
  return out;
}

namespace {

// Walks the usage flags in a fixed order and merges one record for each match. Merges can only
// tighten, but the base-record assignments near the top and the caller-memory case at the end
// replace out completely, so moving them changes the result.
HvqResourceRestrictions &flagRestrictions(const HvqGlobalContext &ctx, const HvqTextureInfo &t,
                                          HvqResourceRestrictions &out) {
  const HvqResourceFlags &f = t.flags;
  const HvqResourceRestrictions *r = ctx.restrictions;
  auto merge = [&out](const HvqResourceRestrictions &record) { mergeRestrictions(out, record); };

  // This flag excludes the others: record 23 is merged and no further usage flag is looked at.
  if (f.has(HvqFlag::unitAlignmentSmall)) {
    merge(r[23]);
    return out;
  }
  if (f.has(HvqFlag::overrideAlignment))
    out = baseRecordFor(ctx, t.type);
  // Assigns the same base record as the override case above, so having both flags set gives the
  // same result as having one.
  if (f.has(HvqFlag::controlSurface) || f.has(HvqFlag::unitAlignment))
    out = baseRecordFor(ctx, t.type);
  if (f.has(HvqFlag::depthSurface))
    merge(r[9]);
  if (f.has(HvqFlag::bit4_4))
    merge(r[0]);
  if (f.has(HvqFlag::bit1_2))
    merge(r[1]);
  if (f.has(HvqFlag::pitchConstrained))
    merge(r[17]);
  if (f.has(HvqFlag::bit2_0))
    merge(r[14]);
  if (f.has(HvqFlag::bit1_4) || f.has(HvqFlag::bit3_2) || f.has(HvqFlag::bit3_4))
    merge(r[0]);
  if (f.has(HvqFlag::bit1_0) || f.has(HvqFlag::bit2_4))
    merge(r[23]);
  if (f.has(HvqFlag::bit0_4))
    merge(r[2]);
  if (f.has(HvqFlag::bit3_6))
    merge(r[12]);
  if (f.has(HvqFlag::bit1_5))
    merge(r[19]);
  if (f.has(HvqFlag::bit3_7))
    merge(r[20]);
  if (f.has(HvqFlag::separateStencil))
    merge(r[10]);
  if (f.has(HvqFlag::hierDepth))
    merge(r[11]);
  if (f.has(HvqFlag::bit4_5))
    merge(r[13]);
  if (f.has(HvqFlag::bit3_5))
    merge(r[3]);
  if (f.has(HvqFlag::auxPlaneBelow)) {
    merge(r[15]);
    // One exact combination of format and width gets a fixed pitch alignment of 64, even if the
    // merged records asked for more.
    if (t.format == 237 && t.baseWidth == 640)
      out.pitchAlignment = 64;
  }
  if (f.has(HvqFlag::specialAlignment)) {
    merge(r[24]);
    // For a buffer the width limit becomes the largest allocation these flags permit. maxPitch is
    // copied by hand from the buffer record because mergeRestrictions leaves that field alone.
    if (t.type == ResourceBuffer) {
      out.maxWidth = getMaxAllocationSize(ctx, f);
      out.maxHeight = 1;
      out.maxPitch = r[7].maxPitch;
    }
  }
  if (hasUnalignedCallerMemory(t) && (f.has(HvqFlag::linear) || f.has(HvqFlag::bit11_5)) &&
      t.type == ResourceBuffer) {
    // Throws away everything merged so far: the buffer record supplies the limits, and record 23
    // then supplies the pitch rules.
    out = r[7];
    out.pitchAlignment = r[23].pitchAlignment;
    out.lockPitchAlignment = r[23].renderPitchAlignment;
    out.renderPitchAlignment = r[23].renderPitchAlignment;
    out.minPitch = r[23].minPitch;
  }
  return out;
}

/// The restrictions of one texture info against \p ctx.
void textureRestrictions(const HvqGlobalContext &ctx, const HvqTextureInfo &t,
                         HvqResourceRestrictions &out) {
  const HvqResourceFlags &f = t.flags;
  const int32_t type = t.type;
  // Leaves out exactly as the caller passed it. Types outside 8 to 27 need a usage flag to get a
  // record, and that includes type 30, which has a fixed record below.
  if (!isType(type, 8, 27) && f.usageFlags() == 0)
    return;
  // Marks out as fresh for the flag path. If no flag selects a record the mark survives with zero
  // maxima, and validation then fails: a nonzero depth exceeds maxDepth 0, and depth 0 is below
  // minDepth.
  out.minDepth = AllOnes;

  if (isType(type, 8, 10)) {
    out = ctx.restrictions[17];
  } else if (isType(type, 11, 15) || type == 24 || type == 26 || type == 27) {
    out = ctx.restrictions[22];
  } else if (isType(type, 16, 18)) {
    // These types take their record only without such a tiling. Returning here leaves the mark in
    // minDepth and skips the adjustments, so validation rejects the resource.
    if (f.has(HvqFlag::tiledStencil) || f.has(HvqFlag::tiledWide) || f.has(HvqFlag::tiledTall))
      return;
    out = ctx.restrictions[21];
  } else if (type == 19) {
    out = ctx.restrictions[16];
  } else if (type == 20 || type == 30) {
    out = ctx.restrictions[f.has(HvqFlag::auxPlaneBelow) ? 15 : 18];
  } else if (type == 21) {
    out = ctx.restrictions[23];
  } else if (type == 22) {
    out = ctx.restrictions[15];
  } else {
    // Reached by the ordinary types and by those with no fixed record above, such as 23 and 25.
    flagRestrictions(ctx, t, out);
  }
  applyAdjustments(ctx, t, out);
}

} // namespace

// Unlike getResourceRestrictions, this neither marks out as fresh nor applies the final alignment
// raises. The caller sets minDepth to all ones first; with a merely zeroed struct, merged maxima
// would remain 0.
HvqResourceRestrictions &restrictionsByFlags(const HvqResourceInfo &info,
                                             HvqResourceRestrictions &out) {
  return flagRestrictions(*info.globalContext, info.main, out);
}

void getResourceRestrictions(const HvqResourceInfo &info, HvqResourceRestrictions &out) {
  textureRestrictions(*info.globalContext, info.main, out);
}

// With no global context out keeps the caller's values, so a zeroed struct then reports a maxPitch
// of 0.
void getTextureRestrictions(HvqTextureCalc *, const HvqTextureInfo &texture,
                            HvqResourceRestrictions &out) {
  // The texture's own fields decide, so the rules that read its width or its
  // system-memory state see the same values as validation does.
  if (const HvqGlobalContext *ctx = hvqGlobalContext())
    textureRestrictions(*ctx, texture, out);
}

bool checkFormatTableBits(const HvqResourceInfo &info) {
  const HvqTextureInfo &t = info.main;
  if (!t.flags.has(HvqFlag::bit2_3))
    return true;
  if (t.format < 1 || t.format >= HvqFormatCount)
    return false;
  // Both bits are required, hence the comparison with the full mask instead of a test for nonzero.
  const uint32_t needed = HvqFormatClassBit2 | HvqFormatSupported;
  return (info.globalContext->formats[t.format].flags & needed) == needed;
}

namespace {

// Called only for more than one sample. The surface must be 2D, have one of four usages and be
// neither tiled4K, compressed, padded nor planar; up to family 11 it must also have a single mip
// level.
bool validSampleRules(const HvqTextureInfo &t, const HvqGlobalContext &ctx, int32_t family) {
  const HvqResourceFlags &f = t.flags;
  if (t.type != Resource2D)
    return false;
  if (!f.has(HvqFlag::depthSurface) && !f.has(HvqFlag::hierDepth) &&
      !f.has(HvqFlag::unitAlignment) && !f.has(HvqFlag::separateStencil))
    return false;
  if (family <= 11 && t.maxLod != 0)
    return false;
  if (f.has(HvqFlag::tiled4K) || isCompressedIn(ctx, t.format) || isPaddedFormat(t.format) ||
      isPlanarFormat(t.format))
    return false;
  if (family < 9)
    return false;
  // Each sample count has its own first family: 4 and 8 from family 9, 2 from 11 and 16 from 12.
  // Two samples on family 10 are therefore refused although four are accepted.
  switch (t.samples) {
  case 4:
  case 8:
    return true;
  case 2:
    return family >= 11;
  case 16:
    return family >= 12;
  default:
    return false;
  }
}

bool validPitchPlusTile(const HvqTextureInfo &t) {
  const HvqResourceFlags &f = t.flags;
  if (!f.has(HvqFlag::pitchPlusTile))
    return true;
  return (f.has(HvqFlag::tiledTall) || f.has(HvqFlag::tiled4K) || f.has(HvqFlag::tiled64K)) &&
         t.arraySize <= 64;
}

// Up to family 10 neither flag is accepted, family 11 adds tiledStencil, families 12 to 14 accept
// both, and from 15 on tiledStencil is refused again.
bool validFamilyTilings(const HvqTextureInfo &t, int32_t family) {
  const HvqResourceFlags &f = t.flags;
  if (family <= 10)
    return !f.has(HvqFlag::tiledStencil) && !f.has(HvqFlag::pitchPlusTile);
  if (family == 11)
    return !f.has(HvqFlag::pitchPlusTile);
  if (family >= 15 && f.has(HvqFlag::tiledStencil))
    return false;
  return validPitchPlusTile(t);
}

bool validTiledResource(const HvqTextureInfo &t, const HvqGlobalContext &ctx, int32_t family) {
  const HvqResourceFlags &f = t.flags;
  if (!f.has(HvqFlag::tiled4K) && !f.has(HvqFlag::tiled64K))
    return true;
  if (family < 12)
    return false;
  const bool allowsLinear = f.has(HvqFlag::linear);
  // Without tiledTall only a linear buffer or linear 1D surface may be a tiled resource; with it,
  // 1D still needs the linear flag.
  if (!f.has(HvqFlag::tiledTall)) {
    if (!allowsLinear || (t.type != ResourceBuffer && t.type != Resource1D))
      return false;
  } else if (t.type == Resource1D && !allowsLinear) {
    return false;
  }
  // Compressed formats are decided here and skip the element-size test; format 63 is the one
  // refused.
  if (isCompressedIn(ctx, t.format))
    return t.format != 63;
  // These five sizes are the ones with their own row in a tiled-resource tile-mode group, so 24,
  // 48 or 96 bits are rejected.
  switch (t.bitsPerPixel) {
  case 8:
  case 16:
  case 32:
  case 64:
  case 128:
    return true;
  default:
    return false;
  }
}

bool validUnalignedCallerMemory(const HvqTextureInfo &t) {
  if (!hasUnalignedCallerMemory(t))
    return true;
  const HvqResourceFlags &f = t.flags;
  // Unaligned caller memory needs at least one of these six usages, and even then it must be a
  // single-level, non-planar resource that is neither a volume nor a cube.
  if (!f.has(HvqFlag::unitAlignment) && !f.has(HvqFlag::bit4_4) && !f.has(HvqFlag::bit1_2) &&
      !f.has(HvqFlag::overrideAlignment) && !f.has(HvqFlag::linear) && !f.has(HvqFlag::bit11_5))
    return false;
  return t.type != Resource3D && t.type != ResourceCube && t.maxLod == 0 &&
         !isPlanarFormat(t.format);
}

// Width 1366 passes for format 377, being even, but fails for 375 because 1366 % 4 is 2.
bool validWidthMultiple(const HvqTextureInfo &t) {
  switch (t.format) {
  case 375:
    return t.baseWidth % 4 == 0;
  case 377:
    return t.baseWidth % 2 == 0;
  case 374:
    return t.baseWidth % 32 == 0;
  default:
    return true;
  }
}

// separateAux is accepted only together with controlSurface, which is why the last test need not
// check for that flag again. It also demands exactly one sample, so a count of 0 fails.
bool validAuxRules(const HvqTextureInfo &t, int32_t family) {
  const HvqResourceFlags &f = t.flags;
  if (f.has(HvqFlag::controlSurface)) {
    if (family <= 10 && (t.type != Resource2D || t.maxLod != 0))
      return false;
  } else if (f.has(HvqFlag::separateAux)) {
    return false;
  }
  if (f.has(HvqFlag::separateAux) &&
      ((!f.has(HvqFlag::unitAlignment) && !f.has(HvqFlag::overrideAlignment)) || t.samples != 1))
    return false;
  return true;
}

bool validHierDepthPad(const HvqTextureInfo &t, int32_t family) {
  const HvqResourceFlags &f = t.flags;
  if (!f.has(HvqFlag::hierDepthPad))
    return true;
  // Families 12 to 14 require separateAux; from 15 on hierDepth is enough by itself.
  return family >= 12 &&
         (f.has(HvqFlag::separateAux) || (family >= 15 && f.has(HvqFlag::hierDepth)));
}

bool validRoundUpMipSizes(const HvqTextureInfo &t, int32_t family) {
  const HvqResourceFlags &f = t.flags;
  if (!f.has(HvqFlag::roundUpMipSizes))
    return true;
  return family >= 14 && !isPlanarFormat(t.format) && !f.has(HvqFlag::planarTileAligned) &&
         !f.has(HvqFlag::tiledResourceAlignment);
}

bool validDimensionsForType(const HvqTextureInfo &t) {
  switch (t.type) {
  case Resource1D:
  case Resource2D:
  case Resource3D:
    return t.baseWidth != 0 && t.baseHeight != 0;
  case ResourceCube:
    return t.baseWidth != 0 && t.baseWidth == t.baseHeight;
  case ResourceBufferShaped:
  case ResourceBuffer:
    return t.baseHeight == 1;
  default:
    return true;
  }
}

} // namespace

// Rules run in numeric order and the first failure is returned, so a description that breaks
// several reports the lowest number. info.globalContext must not be null, since it is dereferenced
// at once.
int32_t findFailingValidationRule(const HvqResourceInfo &info) {
  const HvqGlobalContext &ctx = *info.globalContext;
  const HvqTextureInfo &t = info.main;
  const HvqResourceFlags &f = t.flags;
  const int32_t family = int32_t(ctx.platform.eRenderCoreFamily);
  const bool tiledResource = f.has(HvqFlag::tiled4K) || f.has(HvqFlag::tiled64K);

  // One bit or a positive whole number of bytes: 24 passes, while 0 and 12 fail.
  if (!(t.bitsPerPixel == 1 || (t.bitsPerPixel > 0 && t.bitsPerPixel % 8 == 0)))
    return 1;
  if (!hasAnyTiling(f))
    return 2;
  if (!validTiledResource(t, ctx, family))
    return 3;
  if (!checkFormatTableBits(info))
    return 4;
  if (t.type == 8 && !f.has(HvqFlag::pitchConstrained))
    return 5;
  if (f.has(HvqFlag::pitchConstrained) && f.has(HvqFlag::auxPlaneBelow))
    return 6;
  if (!validFamilyTilings(t, family))
    return 7;
  if (!validUnalignedCallerMemory(t))
    return 8;

  HvqResourceRestrictions r;
  // Must be zeroed because getResourceRestrictions can return without writing. Zero maxima then
  // make the limit rules below reject the resource. Filling r occupies number 9, so no failure is
  // reported under that number.
  std::memset(&r, 0, sizeof(r));
  getResourceRestrictions(info, r); // rule 9

  if (f.has(HvqFlag::planesPerSlice) && t.format != 365)
    return 10;
  if ((t.type == Resource1D || t.type == Resource2D || t.type == ResourceCube) &&
      t.arraySize > r.maxArraySize)
    return 11;
  // hierDepth surfaces are exempt from the upper width and height limits but still face the
  // minimum check of rule 15.
  if (!f.has(HvqFlag::hierDepth) && (t.baseHeight > r.maxHeight || t.baseWidth > r.maxWidth))
    return 12;
  if (t.depth > r.maxDepth)
    return 13;
  if (!validWidthMultiple(t))
    return 14;
  if (t.baseHeight < r.minHeight || t.baseWidth < r.minWidth || t.depth < r.minDepth)
    return 15;
  // A planar format may have mip levels unless it is also a 4K or 64K tiled resource.
  if (t.maxLod > ctx.maxMipLevels || (t.maxLod > 0 && isPlanarFormat(t.format) && tiledResource))
    return 16;
  if (f.has(HvqFlag::depthSurface) && f.has(HvqFlag::tiledWide))
    return 17;
  if (t.samples > 1 && !validSampleRules(t, ctx, family))
    return 18;
  if (!validAuxRules(t, family))
    return 19;
  if (!validHierDepthPad(t, family))
    return 20;
  if (!validRoundUpMipSizes(t, family))
    return 21;
  if (!validDimensionsForType(t))
    return 22;
  return 0;
}

bool validateResourceParams(const HvqResourceInfo &info) {
  return findFailingValidationRule(info) == 0;
}

} // namespace qa
