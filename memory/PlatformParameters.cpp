//===- memory/PlatformParameters.cpp - Per-family layout parameters -------===//
//
// The fillers store constants: each render-core family starts from the
// family-12 restriction records and patches the fields that differ, then
// stores its alignment triples, tile modes and limits. Members a family does
// not write keep whatever an earlier initialisation stored there.
//
//===----------------------------------------------------------------------===//

#include "memory/PlatformParameters.h"

#include "memory/GlobalContext.h"

#include <initializer_list>

namespace qa {

namespace {

// Fills the family-dependent part of the global context from constant tables.
// initPlatformParameters stores the platform, sorts its family into one of four groups and passes
// that group to the fillers for restrictions, alignments, tile modes and limits; the family 15
// alignments and the format table come last. The fillers read workaround bits and the product from
// the context rather than from arguments, so the caller must have stored those tables first.
// Restriction records are rebuilt in full on each run, whereas other members are overwritten only
// where a group stores them.
constexpr uint32_t KiB = 1024;
// 64 bits wide because products such as 256 * GiB, which is 2^38, do not fit in 32. KiB can stay
// narrow: its largest product here, 8192 * KiB, is 2^23.
constexpr uint64_t GiB = uint64_t(1) << 30;
constexpr uint64_t Pow2(unsigned n) { return uint64_t(1) << n; }
// In the wider fields, such as maxPitch, this widens to 2^32 - 1 and does not set the upper half.
constexpr uint32_t AllOnes = 0xFFFFFFFFu;

using R = HvqResourceRestrictions;

// Fields: baseAlignment, pitchAlignment, lockPitchAlignment,
// renderPitchAlignment, minPitch, maxPitch, minSize, minHeight, minWidth,
// minDepth, maxHeight, maxWidth, maxDepth, maxArraySize, powerOfTwoPitch.
constexpr R Record0 = {4 * KiB, 1, 1, 1, 1, 2 * GiB, 4096, 1, 1, 0, Pow2(27), Pow2(31), 2048, 2048, 0};
// Shared by records 2, 12, 19, 20 and 23, so an edit here changes five usages at once.
constexpr R Record2 = {4 * KiB, 1, 1, 1, 1, 256 * GiB, 4096, 1, 1, 0, Pow2(38), Pow2(38), 2048, 2048, 0};
// Differs from Record2 only in its 8 KiB base alignment, which the family patches leave alone.
constexpr R Record3 = {8 * KiB, 1, 1, 1, 1, 256 * GiB, 4096, 1, 1, 0, Pow2(38), Pow2(38), 2048, 2048, 0};
// The minimum pitch of 32 is below the pitch alignment of 64. Families up to 10 may lower the
// alignments to 32, and minPitch then needs no patch.
constexpr R Record4 = {4 * KiB, 64, 64, 64, 32, 256 * KiB, 4096, 1, 1, 0, 16384, 16384, AllOnes, 2048, 0};
// Its pitch limit is already 128 KiB, so records 10 and 11 are absent from PitchWaRecords.
constexpr R Record10 = {4 * KiB, 128, 128, 128, 128, 128 * KiB, 4096, 1, 1, 0, 16384, 16384, 2048, 2048, 0};
// Starting point of records 15, 17 and 18, whose pitch limits each family group sets again. Up to
// family 11, record 15 is almost wholly replaced by setSmallAuxPlaneRecord.
constexpr R Record17 = {256 * KiB, 64, 64, 64, 64, 256 * KiB, 4096, 1, 1, 0, 16384, 16384, 1, 2048, 0};

/// The restriction records of render-core family 12 before workarounds.
constexpr R Family12Restrictions[HvqRestrictionCount] = {
    /*  0 */ Record0,
    /*  1 */ Record0,
    /*  2 */ Record2,
    /*  3 */ Record3,
    /*  4 */ Record4,
    /*  5 */ {4 * KiB, 32, 32, 32, 32, 256 * KiB, 4096, 1, 1, 0, 16384, 16384, 2048, AllOnes, 0},
    /*  6 */ {4 * KiB, 32, 32, 32, 32, 256 * KiB, 4096, 1, 1, 0, 16384, 16384, 1, 341, 0},
    /*  7 */ {4 * KiB, 32, 32, 32, 32, 2 * GiB, 4096, 0, 1, 0, 1, Pow2(38), AllOnes, uint32_t(Pow2(31)), 0},
    /*  8 */ {},
    /*  9 */ {4 * KiB, 64, 64, 64, 64, 128 * KiB, 4096, 1, 1, 0, 16384, 16384, 2048, 2048, 0},
    /* 10 */ Record10,
    /* 11 */ Record10,
    /* 12 */ Record2,
    /* 13 */ Record4,
    /* 14 */ {4 * KiB, 32, 32, 32, 32, 256 * GiB, 4096, 1, 1, 0, Pow2(38), Pow2(38), 2048, 2048, 0},
    /* 15 */ Record17,
    /* 16 */ {4 * KiB, 1, 1, 1, 640, 8 * KiB, 4096, 200, 320, 0, 1536, 2048, 1, 1, 0},
    /* 17 */ Record17,
    /* 18 */ Record17,
    /* 19 */ Record2,
    /* 20 */ Record2,
    /* 21 */ {4 * KiB, 1, 1, 1, 1, 256 * GiB, 4096, 1, 1, 0, 1, Pow2(38), 1, 1, 0},
    /* 22 */ {4 * KiB, 1, 1, 1, 1, AllOnes, 1, 1, 1, 0, AllOnes, AllOnes, AllOnes, 1, 0},
    /* 23 */ Record2,
    /* 24 */ {64 * KiB, 128, 128, 128, 32, 256 * KiB, 4096, 1, 1, 0, 16384, 16384, AllOnes, 2048, 0},
};

/// The records the large-surface limits of a family apply to.
constexpr unsigned LargeRecords[] = {2, 3, 12, 14, 19, 20, 23};
/// The records whose 256 KiB pitch limit drops to 128 KiB with WaBit126_4.
constexpr unsigned PitchWaRecords[] = {4, 5, 6, 13, 24};

/// The tile-mode table of the families that write every mode; mode 0
/// (linear) stays zero.
constexpr HvqTileModeEntry TileModes[HvqTileModeCount] = {
    /*  0 */ {},
    /*  1 */ {512, 8, 1, 4096, 262144, 0, 0, 0},
    /*  2 */ {128, 32, 1, 4096, 262144, 0, 0, 0},
    // 4 KiB, one-dimensional.
    /*  3 */ {4096, 1, 1, 4096, 262144, 1024, 1, 1},
    /*  4 */ {2048, 1, 1, 2048, 262144, 512, 1, 1},
    /*  5 */ {1024, 1, 1, 1024, 262144, 256, 1, 1},
    /*  6 */ {512, 1, 1, 512, 262144, 128, 1, 1},
    /*  7 */ {256, 1, 1, 256, 262144, 64, 1, 1},
    // 4 KiB, two-dimensional, one sample.
    /*  8 */ {64, 64, 1, 4096, 262144, 32, 64, 1},
    /*  9 */ {128, 32, 1, 4096, 262144, 32, 32, 1},
    /* 10 */ {128, 32, 1, 4096, 262144, 16, 32, 1},
    /* 11 */ {256, 16, 1, 4096, 262144, 16, 16, 1},
    /* 12 */ {256, 16, 1, 4096, 262144, 8, 16, 1},
    // Two-dimensional, 2048-byte tiles.
    /* 13 */ {32, 64, 1, 2048, 262144, 16, 32, 1},
    /* 14 */ {64, 32, 1, 2048, 262144, 16, 16, 1},
    /* 15 */ {64, 32, 1, 2048, 262144, 8, 16, 1},
    /* 16 */ {128, 16, 1, 2048, 262144, 8, 8, 1},
    /* 17 */ {128, 16, 1, 2048, 262144, 4, 8, 1},
    // Two-dimensional, 1024-byte tiles.
    /* 18 */ {32, 32, 1, 1024, 262144, 16, 16, 1},
    /* 19 */ {64, 16, 1, 1024, 262144, 16, 8, 1},
    /* 20 */ {64, 16, 1, 1024, 262144, 8, 8, 1},
    /* 21 */ {128, 8, 1, 1024, 262144, 8, 4, 1},
    /* 22 */ {128, 8, 1, 1024, 262144, 4, 4, 1},
    // Two-dimensional, 512-byte tiles.
    /* 23 */ {16, 32, 1, 512, 262144, 16, 16, 1},
    /* 24 */ {32, 16, 1, 512, 262144, 16, 8, 1},
    /* 25 */ {32, 16, 1, 512, 262144, 8, 8, 1},
    /* 26 */ {64, 8, 1, 512, 262144, 8, 4, 1},
    /* 27 */ {64, 8, 1, 512, 262144, 4, 4, 1},
    // Two-dimensional, 256-byte tiles.
    /* 28 */ {16, 16, 1, 256, 262144, 8, 4, 1},
    /* 29 */ {32, 8, 1, 256, 262144, 8, 4, 1},
    /* 30 */ {32, 8, 1, 256, 262144, 4, 4, 1},
    /* 31 */ {64, 4, 1, 256, 262144, 2, 4, 1},
    /* 32 */ {64, 4, 1, 256, 262144, 1, 4, 1},
    // 4 KiB, three-dimensional.
    /* 33 */ {16, 16, 16, 4096, 262144, 16, 8, 16},
    /* 34 */ {16, 16, 16, 4096, 262144, 8, 8, 16},
    /* 35 */ {32, 16, 8, 4096, 262144, 8, 8, 8},
    /* 36 */ {64, 8, 8, 4096, 262144, 8, 4, 8},
    /* 37 */ {64, 8, 8, 4096, 262144, 4, 4, 8},
    // 64 KiB, one-dimensional.
    /* 38 */ {65536, 1, 1, 65536, 262144, 16384, 1, 1},
    /* 39 */ {32768, 1, 1, 32768, 262144, 8192, 1, 1},
    /* 40 */ {16384, 1, 1, 16384, 262144, 4096, 1, 1},
    /* 41 */ {8192, 1, 1, 8192, 262144, 2048, 1, 1},
    /* 42 */ {4096, 1, 1, 4096, 262144, 1024, 1, 1},
    // 64 KiB, two-dimensional, one sample.
    /* 43 */ {256, 256, 1, 65536, 262144, 128, 256, 1},
    /* 44 */ {512, 128, 1, 65536, 262144, 128, 128, 1},
    /* 45 */ {512, 128, 1, 65536, 262144, 64, 128, 1},
    /* 46 */ {1024, 64, 1, 65536, 262144, 64, 64, 1},
    /* 47 */ {1024, 64, 1, 65536, 262144, 32, 64, 1},
    // 64 KiB, two samples.
    /* 48 */ {128, 256, 1, 32768, 262144, 128, 128, 1},
    /* 49 */ {256, 128, 1, 32768, 262144, 128, 64, 1},
    /* 50 */ {256, 128, 1, 32768, 262144, 64, 64, 1},
    /* 51 */ {512, 64, 1, 32768, 262144, 64, 32, 1},
    /* 52 */ {512, 64, 1, 32768, 262144, 32, 32, 1},
    // 64 KiB, four samples.
    /* 53 */ {128, 128, 1, 16384, 262144, 64, 128, 1},
    /* 54 */ {256, 64, 1, 16384, 262144, 64, 64, 1},
    /* 55 */ {256, 64, 1, 16384, 262144, 32, 64, 1},
    /* 56 */ {512, 32, 1, 16384, 262144, 32, 32, 1},
    /* 57 */ {512, 32, 1, 16384, 262144, 16, 32, 1},
    // 64 KiB, eight samples.
    /* 58 */ {64, 128, 1, 8192, 262144, 64, 64, 1},
    /* 59 */ {128, 64, 1, 8192, 262144, 64, 32, 1},
    /* 60 */ {128, 64, 1, 8192, 262144, 32, 32, 1},
    /* 61 */ {256, 32, 1, 8192, 262144, 32, 16, 1},
    /* 62 */ {256, 32, 1, 8192, 262144, 16, 16, 1},
    // 64 KiB, sixteen samples.
    /* 63 */ {64, 64, 1, 4096, 262144, 32, 64, 1},
    /* 64 */ {128, 32, 1, 4096, 262144, 32, 32, 1},
    /* 65 */ {128, 32, 1, 4096, 262144, 16, 32, 1},
    /* 66 */ {256, 16, 1, 4096, 262144, 16, 16, 1},
    /* 67 */ {256, 16, 1, 4096, 262144, 8, 16, 1},
    // 64 KiB, three-dimensional.
    /* 68 */ {64, 32, 32, 65536, 262144, 32, 32, 32},
    /* 69 */ {64, 32, 32, 65536, 262144, 16, 32, 32},
    /* 70 */ {128, 32, 16, 65536, 262144, 16, 32, 16},
    /* 71 */ {256, 16, 16, 65536, 262144, 16, 16, 16},
    /* 72 */ {256, 16, 16, 65536, 262144, 8, 16, 16},
};

// Buckets for the constants that families share. Differences inside F13Up, at families 14 and 15,
// are tested on the family number itself.
enum class FamilyGroup { UpTo10, F11, F12, F13Up };

// Every number below 11 falls into UpTo10, including values that belong to no known family.
FamilyGroup familyGroup(int32_t family) {
  if (family > 12)
    return FamilyGroup::F13Up;
  if (family == 12)
    return FamilyGroup::F12;
  if (family == 11)
    return FamilyGroup::F11;
  return FamilyGroup::UpTo10;
}

// Sets the three pitch alignments together so they cannot drift apart; minPitch is separate and
// must be set by the caller where it has to change.
void setPitchAlignments(R &r, uint32_t alignment) {
  r.pitchAlignment = r.lockPitchAlignment = r.renderPitchAlignment = alignment;
}

/// The restriction record 15 of families up to 11.
void setSmallAuxPlaneRecord(R &r) {
  // A patch, not a full record: the minimum size, height, width and depth, maxDepth and
  // powerOfTwoPitch keep what Record17 put there.
  r.baseAlignment = 4 * KiB;
  setPitchAlignments(r, 512);
  r.minPitch = 512;
  r.maxPitch = 16 * KiB;
  r.maxHeight = 4096;
  r.maxWidth = 4096;
  r.maxArraySize = 1;
}

void fillRestrictions(HvqGlobalContext &ctx, FamilyGroup group) {
  R *r = ctx.restrictions;
  // The full copy wipes the patches of an earlier initialisation. Without it a flag such as
  // powerOfTwoPitch, set only up to family 10, would survive into another family.
  for (unsigned i = 0; i < HvqRestrictionCount; ++i)
    r[i] = Family12Restrictions[i];

  const bool pitchWa = ctx.wa.has(WaBit126_4);
  // Computed once because the F11 and F12 cases below use the same limit for their auxiliary
  // records.
  const uint64_t waPitch = pitchWa ? 128 * KiB : 256 * KiB;
  // Must come after the copy. Without the workaround it stores the 256 KiB these records already
  // have; no case below changes their maxPitch again.
  for (unsigned i : PitchWaRecords)
    r[i].maxPitch = waPitch;
  // Holds for all families: record 22 goes from 4 KiB to 16 KiB, and the switch below does not
  // touch it.
  if (ctx.wa.has(WaBit124_0))
    r[22].baseAlignment = 16 * KiB;

  switch (group) {
  case FamilyGroup::UpTo10:
    // Brings pitch, height and width down from 2^38 to 2^31; alignments stay, so record 3 keeps
    // its 8 KiB base.
    for (unsigned i : LargeRecords) {
      r[i].maxPitch = 2 * GiB;
      r[i].maxHeight = Pow2(31);
      r[i].maxWidth = Pow2(31);
    }
    // The table has 64 here, so the workaround keeps that value and its absence halves it.
    for (unsigned i : {4u, 13u})
      setPitchAlignments(r[i], ctx.wa.has(WaBit137_7) ? 64 : 32);
    r[5].maxHeight = r[5].maxWidth = 2048;
    // Record 7 already has a 2 GiB pitch in the table; for record 21 the store lowers it from 256
    // GiB.
    for (unsigned i : {7u, 21u}) {
      r[i].maxPitch = 2 * GiB;
      r[i].maxWidth = Pow2(31);
    }
    setSmallAuxPlaneRecord(r[15]);
    // Record 15 is left out because its 16 KiB limit was set just above. WaBit126_4 has no effect
    // on these two; WaBit154_6 selects the limit and the flag as a pair, 16 KiB with
    // powerOfTwoPitch 1 or 32 KiB with 0.
    for (unsigned i : {17u, 18u}) {
      const bool narrow = ctx.wa.has(WaBit154_6);
      r[i].maxPitch = narrow ? 16 * KiB : 32 * KiB;
      r[i].powerOfTwoPitch = narrow ? 1 : 0;
    }
    r[24].baseAlignment = 4 * KiB;
    break;
  case FamilyGroup::F11: {
    const bool palvine = ctx.platform.eProductFamily == PRODUCT_PALVINE;
    // Height drops to 2^31 for the whole family. Pitch and width drop only for PRODUCT_PALVINE, to
    // 2^32; other products keep the 2^38 of the table.
    for (unsigned i : LargeRecords) {
      r[i].maxHeight = Pow2(31);
      if (palvine) {
        r[i].maxPitch = 4 * GiB;
        r[i].maxWidth = Pow2(32);
      }
    }
    r[5].maxHeight = r[5].maxWidth = 2048;
    // Only the width needs a patch, since the table already limits this record's pitch to 2 GiB;
    // record 21 below needs both.
    r[7].maxWidth = Pow2(31);
    r[21].maxWidth = Pow2(31);
    r[21].maxPitch = 2 * GiB;
    setSmallAuxPlaneRecord(r[15]);
    // Must not include record 15, whose limit setSmallAuxPlaneRecord has just set to 16 KiB.
    r[17].maxPitch = r[18].maxPitch = waPitch;
    r[24].baseAlignment = 4 * KiB;
    break;
  }
  case FamilyGroup::F12:
    // Here record 15 keeps its Record17 form and follows the workaround with the other two: 128
    // KiB with WaBit126_4, otherwise the table's 256 KiB.
    for (unsigned i : {15u, 17u, 18u})
      r[i].maxPitch = waPitch;
    break;
  case FamilyGroup::F13Up:
    // Fixed at 32 KiB, so WaBit126_4 does not alter these three records from family 13 on, though
    // it still applies to PitchWaRecords.
    for (unsigned i : {15u, 17u, 18u})
      r[i].maxPitch = 32 * KiB;
    break;
  }
}

// Leaves the triple's third member as it was. Code that needs a defined depth must assign the
// whole triple, as compressedAlign does below.
void setPair(HvqAlignmentTriple &t, uint32_t horizontal, uint32_t vertical) {
  t.horizontal = horizontal;
  t.vertical = vertical;
}

void fillTriples(HvqGlobalContext &ctx, FamilyGroup group) {
  const bool upTo10 = group == FamilyGroup::UpTo10;
  // Families up to 10 store nothing here, so the triple keeps its previous value for them.
  if (group == FamilyGroup::F11)
    setPair(ctx.controlSurfaceAlign, 256, 128);
  else if (!upTo10)
    setPair(ctx.controlSurfaceAlign, 128, 64);

  // Assigned with all three members because the depth differs too: 1 up to family 12, 4 from 13
  // on.
  switch (group) {
  case FamilyGroup::UpTo10:
  case FamilyGroup::F11:
    ctx.compressedAlign = {1, 1, 1};
    break;
  case FamilyGroup::F12:
    ctx.compressedAlign = {4, 4, 1};
    break;
  case FamilyGroup::F13Up:
    ctx.compressedAlign = {4, 4, 4};
    break;
  }
  // Stored for every group, including families 15 and up, whose own values replace this and the
  // next three pairs afterwards.
  setPair(ctx.hierDepthAlign, 4, 4);
  setPair(ctx.depth16Align, 8, 4);
  setPair(ctx.depth16MsaaAlign, 8, 4);
  setPair(ctx.stencilAlign, 8, 8);
  setPair(ctx.paddedFormatAlign, 4, upTo10 ? 2 : 4);
  setPair(ctx.specialAlign, 1, 4);
  setPair(ctx.defaultAlign, upTo10 ? 4 : 16, 4);
}

/// The triples that change from render-core family 15 on.
void fillFamily15Additions(HvqGlobalContext &ctx) {
  // Must run after fillTriples, which would otherwise put the common values back. One dimension
  // doubles in each pair, for example depth16Align from 8 by 4 to 8 by 8.
  setPair(ctx.hierDepthAlign, 8, 4);
  setPair(ctx.depth16Align, 8, 8);
  setPair(ctx.depth16MsaaAlign, 16, 4);
  setPair(ctx.stencilAlign, 16, 8);
}

void copyTileModes(HvqGlobalContext &ctx, unsigned first, unsigned last) {
  // Both bounds are inclusive, so last must stay below HvqTileModeCount.
  for (unsigned i = first; i <= last; ++i)
    ctx.tileModes[i] = TileModes[i];
}

// Families up to 11 get modes 1 and 2 only, family 12 adds 3 to 12 and 33 to 72, and family 13
// fills the gap from 13 to 32. Modes outside a family's ranges are not cleared, so a filled entry
// does not show that the current family has that mode.
void fillTileModes(HvqGlobalContext &ctx, FamilyGroup group) {
  copyTileModes(ctx, 1, 2);
  if (group == FamilyGroup::F12 || group == FamilyGroup::F13Up) {
    copyTileModes(ctx, 3, 12);
    copyTileModes(ctx, 33, 72);
  }
  if (group == FamilyGroup::F13Up)
    copyTileModes(ctx, 13, 32);
}

// Takes the family as well as the group because F13Up covers two allocation limits.
void fillLimits(HvqGlobalContext &ctx, FamilyGroup group, int32_t family) {
  const bool upTo10 = group == FamilyGroup::UpTo10;
  ctx.descriptionWord0 = ctx.wa.has(WaBit126_7) ? 16 : 32;
  ctx.descriptionWord1 = 1024 * KiB;
  ctx.descriptionWord2 = 12;
  ctx.descriptionWord3 = 0xFFFFF000u;
  ctx.descriptionWord5 = 4096;
  ctx.maxMipLevels = 14;
  ctx.descriptionWord6 = 8192 * KiB;
  ctx.planarTileRowAlign = upTo10 ? 2 : 4;
  ctx.alignmentOverride[0] = ctx.alignmentOverride[1] = upTo10 ? 2 : 4;

  switch (group) {
  case FamilyGroup::UpTo10:
    ctx.maxAllocationSize = 2 * GiB;
    ctx.descriptionWord7 = 65536;
    break;
  case FamilyGroup::F11:
    ctx.maxAllocationSize = 2 * GiB;
    ctx.descriptionWord7 = 393216;
    break;
  case FamilyGroup::F12:
    ctx.maxAllocationSize = Pow2(38);
    ctx.descriptionWord7 = ctx.platform.eProductFamily == PRODUCT_LUNMERE ? 983040 : 589824;
    break;
  case FamilyGroup::F13Up:
    // Family 13 keeps the 2^38 of family 12; 14 and later get 2^44. This group stores no
    // descriptionWord7, which keeps its previous value.
    ctx.maxAllocationSize = family > 13 ? Pow2(44) : Pow2(38);
    break;
  }
}

} // namespace

void initPlatformParameters(HvqGlobalContext &ctx, const PLATFORM &platform) {
  // Must come first: the fillers and buildFormatTable read family and product from ctx.platform,
  // not from the parameter.
  ctx.platform = platform;
  const int32_t family = int32_t(platform.eRenderCoreFamily);
  const FamilyGroup group = familyGroup(family);
  fillRestrictions(ctx, group);
  fillTriples(ctx, group);
  fillTileModes(ctx, group);
  fillLimits(ctx, group, family);
  if (family > 14)
    fillFamily15Additions(ctx);
  // Also reads SKU bits from the context, so ctx.sku must be current before this function is
  // called.
  buildFormatTable(ctx);
}

} // namespace qa
