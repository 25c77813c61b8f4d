//===- device/GtSystemInfo.cpp - Filling the GT system information --------===//

#include "device/GtSystemInfo.h"

#include "device/Platform.h"

#include <cstdio>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qa {

namespace {

/// Per-GT constants. A row with AnyGt serves every GT type of its family.
struct GtRow {
  ProductFamily Family;
  GtType Gt;
  // findRow takes the first matching row and ignores Gt when this is true, so a family with such a
  // row can never be refused for its GT type.
  bool AnyGt;
  /// Default slice, subslice and EU counts, applied when the kernel gave
  /// none (or always, with DefaultsAlways).
  uint32_t Slices, SubSlices, Eus;
  bool DefaultsAlways;
  // The L3 size, the bank count and GtParamA are written on every run of applyRow, whether or not
  // the default counts were needed.
  uint64_t L3Kb;
  int32_t Banks;
  int32_t ParamA;
  /// 0: EUCount / SubSliceCount.
  int32_t EuPerSubSlice;
  /// Thread limits VS/HS/DS/GS and the PS range; 0 leaves them unset.
  uint32_t Vs, Hs, Ds, Gs, Ps;
  // The bits of each mask are counted into the matching EnableCount field. MaskC is copied for
  // PRODUCT_COBRIK alone.
  uint8_t MaskA, MaskB, MaskC;
  /// Pool sizes applied with the defaults; -1 leaves them.
  int32_t DefaultPoolMin, DefaultPoolMax;
  /// ThreadCount of the row; 0 takes the family's threads per EU.
  uint32_t Threads;
};

// The rows are positional, so a new field must go into every row at the same place. SubSlices is
// at least 1 in each row, which applyRow relies on when it divides by it. Threads is non-zero
// exactly for the families whose ThreadsPerEu is 0.
constexpr GtRow GtRows[] = {
    {PRODUCT_TEMBRAL, GTTYPE_GT1, false, 1, 1, 10, true, 256, 2, 1, 10, 70, 70, 70, 70, 102, 1, 1, 0, -1, -1, 70},
    {PRODUCT_TEMBRAL, GTTYPE_GT1_5, false, 1, 2, 12, true, 512, 4, 1, 6, 84, 84, 84, 84, 102, 1, 1, 0, -1, -1, 84},
    {PRODUCT_TEMBRAL, GTTYPE_GT2, false, 1, 2, 20, true, 512, 4, 1, 10, 280, 256, 280, 256, 204, 1, 1, 0, -1, -1, 140},
    {PRODUCT_TEMBRAL, GTTYPE_GT3, false, 2, 4, 40, true, 1024, 8, 8, 10, 280, 256, 280, 256, 408, 1, 3, 0, -1, -1, 280},
    {PRODUCT_SOLMORE, GTTYPE_GT1, true, 1, 1, 4, true, 192, 1, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 32},
    {PRODUCT_MIRRANT, GTTYPE_GT1, false, 1, 2, 12, false, 384, 2, 1, 6, 504, 504, 504, 504, 64, 1, 1, 0, -1, -1, 0},
    {PRODUCT_MIRRANT, GTTYPE_GT1_5, false, 1, 3, 18, false, 768, 4, 1, 6, 504, 504, 504, 504, 64, 1, 1, 0, -1, -1, 0},
    {PRODUCT_MIRRANT, GTTYPE_GT2, false, 1, 3, 23, false, 768, 4, 6, 8, 504, 504, 504, 504, 64, 1, 1, 0, -1, -1, 0},
    {PRODUCT_MIRRANT, GTTYPE_GT3, false, 2, 6, 47, false, 1536, 8, 12, 8, 504, 504, 504, 504, 64, 3, 3, 0, -1, -1, 0},
    {PRODUCT_PALVINE, GTTYPE_GT1, true, 1, 2, 8, false, 384, 2, 4, 0, 80, 80, 80, 80, 64, 1, 1, 0, -1, -1, 0},
    {PRODUCT_VARDOCK, GTTYPE_GT1, false, 1, 2, 11, false, 384, 2, 8, 6, 336, 336, 336, 336, 64, 1, 1, 0, -1, -1, 0},
    {PRODUCT_VARDOCK, GTTYPE_GT1_5, false, 1, 3, 17, false, 768, 4, 8, 6, 336, 336, 336, 336, 64, 1, 1, 0, -1, -1, 0},
    {PRODUCT_VARDOCK, GTTYPE_GT2, false, 1, 3, 23, false, 768, 4, 8, 8, 336, 336, 336, 336, 64, 1, 1, 0, -1, -1, 0},
    {PRODUCT_VARDOCK, GTTYPE_GT3, false, 2, 6, 47, false, 1536, 8, 16, 8, 336, 336, 336, 336, 64, 3, 3, 0, -1, -1, 0},
    {PRODUCT_VARDOCK, GTTYPE_GT4, false, 3, 9, 71, false, 2304, 12, 24, 8, 336, 336, 336, 336, 64, 3, 3, 0, -1, -1, 0},
    {PRODUCT_LUNMERE, GTTYPE_GT1, false, 1, 2, 11, false, 384, 2, 8, 6, 336, 336, 336, 336, 64, 1, 1, 0, -1, -1, 0},
    {PRODUCT_LUNMERE, GTTYPE_GT1_5, false, 1, 3, 17, false, 768, 4, 8, 6, 336, 336, 336, 336, 64, 1, 1, 0, -1, -1, 0},
    {PRODUCT_LUNMERE, GTTYPE_GT2, false, 1, 3, 23, false, 768, 4, 8, 8, 336, 336, 336, 336, 64, 1, 1, 0, -1, -1, 0},
    {PRODUCT_LUNMERE, GTTYPE_GT3, false, 2, 6, 47, false, 1536, 8, 16, 8, 336, 336, 336, 336, 64, 3, 3, 0, -1, -1, 0},
    {PRODUCT_LUNMERE, GTTYPE_GT4, false, 3, 9, 71, false, 2304, 12, 24, 8, 336, 336, 336, 336, 64, 3, 3, 0, -1, -1, 0},
    {PRODUCT_COBRIK, GTTYPE_GTA, false, 1, 3, 18, false, 384, 1, 8, 6, 112, 112, 112, 112, 64, 1, 1, 1, 9, 9, 0},
    {PRODUCT_COBRIK, GTTYPE_GTC, false, 1, 2, 12, false, 320, 2, 8, 6, 56, 56, 56, 56, 64, 1, 1, 1, 12, 12, 0},
    {PRODUCT_COBRIK, GTTYPE_GTX, false, 1, 3, 24, false, 384, 2, 8, 8, 112, 112, 112, 112, 64, 1, 1, 1, 12, 12, 0},
    {PRODUCT_DRAVEL, GTTYPE_GTA, false, 1, 3, 18, false, 384, 2, 8, 6, 112, 112, 112, 112, 64, 1, 1, 0, 9, 9, 0},
    {PRODUCT_HESTORA, GTTYPE_GTA, false, 1, 3, 18, false, 1280, 4, 8, 6, 112, 112, 112, 112, 64, 1, 1, 0, -1, -1, 0},
};

/// Per-family facts of the GT routines.
struct GtFamily {
  ProductFamily Family;
  /// The short form in the unsupported-GT message; null when the family
  /// accepts every GT type.
  const char *ShortName;
  // Multiplied by the EU count when the row gives no thread count of its own. The two families
  // with 0 here carry Threads in their rows.
  uint32_t ThreadsPerEu;
  int32_t MaxSlices;
  uint32_t MaxSubSlices;
  /// Prints the fallback warning when the kernel gave no counts.
  const char *FallbackWarning;
  // False skips applyCpuCaches, and then the processor's caches are never read for this family.
  bool WalkCpuCaches;
};

// PRODUCT_PYRRIN has no entry because initPyrrin handles it before findFamily is asked. Each
// family listed here needs at least one row in GtRows, or every GT of it is refused.
constexpr GtFamily GtFamilies[] = {
    {PRODUCT_TEMBRAL, "TMB", 0, 2, 4, nullptr, true},
    {PRODUCT_SOLMORE, nullptr, 0, 1, 1, nullptr, false},
    {PRODUCT_MIRRANT, "MRN", 7, 2, 6, nullptr, true},
    {PRODUCT_PALVINE, nullptr, 7, 1, 2, "Warning: PVN SSEU config not detected. Fallback to 2x4.", false},
    {PRODUCT_VARDOCK, "VDK", 7, 3, 9, nullptr, true},
    {PRODUCT_LUNMERE, "LNM", 7, 5, 15, nullptr, true},
    {PRODUCT_COBRIK, "CBK", 6, 1, 3, nullptr, false},
    {PRODUCT_DRAVEL, "DRQ", 6, 1, 3, nullptr, true},
    {PRODUCT_HESTORA, "HZT", 6, 1, 3, nullptr, false},
};

const GtFamily *findFamily(ProductFamily Family) {
  for (const GtFamily &F : GtFamilies)
    if (F.Family == Family)
      return &F;
  return nullptr;
}

// Null means that the family is known but the GT type has no row, for example PRODUCT_TEMBRAL with
// GTTYPE_GT4. The caller reports that as unsupported.
const GtRow *findRow(ProductFamily Family, GtType Gt) {
  for (const GtRow &R : GtRows)
    if (R.Family == Family && (R.AnyGt || R.Gt == Gt))
      return &R;
  return nullptr;
}

uint32_t popCount(uint8_t Mask) { return uint32_t(__builtin_popcount(Mask)); }

// ShortName must not be null. The two families without one have AnyGt rows, so findRow succeeds
// for them and this is not reached.
void printUnsupported(const char *ShortName) {
  std::printf("Error:Unsupported %s GT.\n", ShortName);
}

/// The kernel's fused-in counts, for the families that ask for them.
void prefillFromKernel(int Fd, ProductFamily Family, GtSystemInfo &Info) {
  if (Family != PRODUCT_MIRRANT && Family != PRODUCT_PALVINE &&
      Family != PRODUCT_VARDOCK && Family != PRODUCT_COBRIK)
    return;
  // Only the four families above are cleared; for the others, whatever the owner put into Info
  // stays. Starting from zero matters because a query that yields nothing then leaves a zero
  // count, which needsDefaults detects.
  std::memset(&Info, 0, sizeof(Info));
  switch (Family) {
  case PRODUCT_MIRRANT:
    Info.EUCount = uint32_t(queryEuTotal(Fd));
    if (!Info.EUCount)
      return;
    // If this yields 0, the EU count already stored does not survive: needsDefaults sees the zero
    // and applyRow replaces all three counts together.
    Info.SubSliceCount = uint32_t(querySubsliceTotal(Fd));
    if (!Info.SubSliceCount)
      return;
    Info.IsDynamicallyPopulated = 0;
    // Slices are inferred from subslices: 3 subslices give 1 slice, 6 give 2.
    Info.SliceCount = Info.SubSliceCount < 4 ? 1 : 2;
    return;
  case PRODUCT_PALVINE:
    Info.EUCount = uint32_t(queryEuTotal(Fd));
    if (!Info.EUCount)
      return;
    // Only the EU count is asked for; the 1x2 layout is fixed. With 8 EUs, applyRow later derives
    // 8 / 2 = 4 EUs per subslice.
    Info.SliceCount = 1;
    Info.SubSliceCount = 2;
    Info.IsDynamicallyPopulated = 0;
    return;
  case PRODUCT_VARDOCK:
    // Converts MB to KB, so 128 becomes 131072. applyCpuCaches may later replace this with the
    // processor's own figure.
    Info.L4CacheSizeInKb = uint64_t(readL4CacheSizeMb(Fd)) * 1024;
    Info.EUCount = uint32_t(queryEuTotal(Fd));
    Info.SubSliceCount = uint32_t(querySubsliceTotal(Fd));
    // With 0 subslices neither branch runs, SliceCount stays 0 and applyRow falls back to the
    // row's counts.
    if (Info.SubSliceCount > 3)
      Info.SliceCount = 2;
    else if (Info.SubSliceCount >= 1)
      Info.SliceCount = 1;
    Info.IsDynamicallyPopulated = 0;
    return;
  case PRODUCT_COBRIK: {
    Info.EUCount = uint32_t(queryEuTotal(Fd));
    if (!Info.EUCount)
      return;
    Info.SubSliceCount = uint32_t(querySubsliceTotal(Fd));
    if (!Info.SubSliceCount)
      return;
    int32_t MinEu = queryMinEuInPool(Fd);
    // Only 3, 6 and 9 are accepted as the smaller pool. Any other answer becomes 9 with three
    // subslices and 3 otherwise.
    if (MinEu != 3 && MinEu != 6 && MinEu != 9)
      MinEu = Info.SubSliceCount == 3 ? 9 : 3;
    Info.EuCountPerPoolMin = MinEu;
    // The larger pool gets the remaining EUs: 18 EUs with a minimum of 6 give 12.
    Info.EuCountPerPoolMax = int32_t(Info.EUCount) - MinEu;
    Info.SliceCount = 1;
    Info.IsDynamicallyPopulated = 0;
    return;
  }
  default:
    return;
  }
}

// One missing count is enough to discard all three, so that kernel counts and table counts are
// never mixed.
bool needsDefaults(const GtSystemInfo &Info) {
  return !Info.SliceCount || !Info.SubSliceCount || !Info.EUCount;
}

// Must run after the masks are final, since the counts are taken from them. With WithC false,
// EnableCountC keeps its earlier value.
void setEnableCounts(GtSystemInfo &Info, bool WithC) {
  Info.EnableCountA = popCount(Info.EnableMaskA);
  Info.EnableCountB = popCount(Info.EnableMaskB);
  if (WithC)
    Info.EnableCountC = popCount(Info.EnableMaskC);
  Info.EnableValidA = 1;
  Info.EnableValidB = 1;
  Info.EnableValidC = 1;
}

// The counts are settled first because the EUs per subslice and the thread count below are
// computed from them. Everything after the first block is applied whether the counts came from the
// kernel or from the row.
void applyRow(const GtFamily &F, const GtRow &R, GtSystemInfo &Info) {
  if (R.DefaultsAlways || needsDefaults(Info)) {
    if (F.FallbackWarning)
      std::printf("%s\n", F.FallbackWarning);
    Info.SliceCount = R.Slices;
    Info.SubSliceCount = R.SubSlices;
    Info.EUCount = R.Eus;
    // Kept inside the fallback so that pool sizes computed from the kernel's EU count are not
    // overwritten by the row's.
    if (R.DefaultPoolMin >= 0) {
      Info.EuCountPerPoolMin = R.DefaultPoolMin;
      Info.EuCountPerPoolMax = R.DefaultPoolMax;
    }
  }
  Info.GpuL3CacheSizeInKb = R.L3Kb;
  Info.L3BankCount = R.Banks;
  Info.GtParamA = R.ParamA;
  Info.GtParamB = 8;
  // The divisor cannot be 0 here: needsDefaults has either accepted the count or caused it to be
  // replaced from the row.
  Info.MaxEuPerSubSlice =
      R.EuPerSubSlice ? R.EuPerSubSlice : int32_t(Info.EUCount / Info.SubSliceCount);
  // For example, 24 EUs at 6 threads each give 144, while a row with Threads 140 gives 140
  // whatever the EU count is.
  Info.ThreadCount = R.Threads ? R.Threads : Info.EUCount * F.ThreadsPerEu;
  Info.MaxSlicesSupported = F.MaxSlices;
  Info.MaxSubSlicesSupported = F.MaxSubSlices;
  if (F.Family == PRODUCT_HESTORA)
    Info.EuCountPerPoolMax = 9;
  // The families named here have WalkCpuCaches false, so these zeros are not overwritten
  // afterwards.
  if (F.Family == PRODUCT_SOLMORE || F.Family == PRODUCT_PALVINE ||
      (F.Family == PRODUCT_COBRIK && R.Gt == GTTYPE_GTA)) {
    Info.CpuL3CacheSizeInKb = 0;
    Info.L4CacheSizeInKb = 0;
  }
  // The one-slice family has no thread limits or enable masks of its own.
  if (F.Family == PRODUCT_SOLMORE)
    return;
  Info.TotalVsThreads = R.Vs;
  Info.TotalHsThreads = R.Hs;
  Info.TotalDsThreads = R.Ds;
  Info.TotalGsThreads = R.Gs;
  Info.TotalPsThreadsWindowerRange = R.Ps;
  Info.EnableMaskA = R.MaskA;
  Info.EnableMaskB = R.MaskB;
  if (F.Family == PRODUCT_COBRIK)
    Info.EnableMaskC = R.MaskC;
  setEnableCounts(Info, F.Family == PRODUCT_COBRIK);
}

/// L3 size, bank count and GtParamA of a PYRRIN slice count; false for an
/// unsupported count.
bool applyPyrrinSlices(GtSystemInfo &Info, bool ValidBWasClear) {
  const uint32_t Slices = Info.SliceCount;
  if (Slices == 0 || Slices > 6)
    return false;
  // A single slice trusts a bank count already in Info: 2 banks give 512 KB. Without one it
  // assumes 3 banks and 768 KB.
  if (Slices == 1) {
    Info.GtParamA = 8;
    if (Info.L3BankCount) {
      Info.GpuL3CacheSizeInKb = uint64_t(Info.L3BankCount) * 256;
    } else {
      Info.L3BankCount = 3;
      Info.GpuL3CacheSizeInKb = 768;
    }
    return true;
  }
  Info.GpuL3CacheSizeInKb = uint64_t(Slices) * 768;
  Info.GtParamA = int32_t(Slices) * 8;
  Info.L3BankCount = int32_t(Slices) * 3;
  // The second bit is added only when the owner supplied no valid mask B. Together with the bit
  // set in initPyrrin the mask becomes 3, which counts as 2.
  if (Slices >= 3 && ValidBWasClear)
    Info.EnableMaskB |= 2;
  // Removing one bank also removes its 256 KB. Two slices give 6 banks and 1536 KB, or 5 banks and
  // 1280 KB when reduced.
  if (Info.L3BankReduced) {
    Info.L3BankCount -= 1;
    Info.GpuL3CacheSizeInKb -= 256;
  }
  return true;
}

// Works on the counts the owner left in Info and makes no kernel query itself. On false, Info has
// already been partly filled.
bool initPyrrin(GtSystemInfo &Info) {
  if (needsDefaults(Info)) {
    std::printf("Warning: PYN SSEU config not detected. Fallback to 3x8.\n");
    Info.SliceCount = 1;
    Info.SubSliceCount = 3;
    Info.EUCount = 23;
  }
  Info.ThreadCount = Info.EUCount * 7;
  Info.MaxEuPerSubSlice = 8;
  Info.TotalVsThreads = 728;
  Info.TotalHsThreads = 432;
  Info.TotalDsThreads = 624;
  Info.TotalGsThreads = 432;
  Info.TotalPsThreadsWindowerRange = 64;
  Info.GtParamB = 8;
  Info.MaxSlicesSupported = 4;
  Info.MaxSubSlicesSupported = 9;
  // Below three subslices the pool maximum is the whole EU count; from three on it is fixed at 16.
  Info.EuCountPerPoolMax = Info.SubSliceCount < 3 ? int32_t(Info.EUCount) : 16;
  const bool ValidBWasClear = !Info.EnableValidB;
  // Bits are added only for masks not marked valid. A zeroed Info ends with masks 3, 1 and 3 for
  // one slice, so the counts are 2, 1 and 2.
  if (!Info.EnableValidA)
    Info.EnableMaskA |= 3;
  if (!Info.EnableValidB)
    Info.EnableMaskB |= 1;
  if (!Info.EnableValidC)
    Info.EnableMaskC |= 3;
  if (!applyPyrrinSlices(Info, ValidBWasClear)) {
    printUnsupported("PYN");
    return false;
  }
  setEnableCounts(Info, true);
  return true;
}

/// The level-4 cache of the processor counts only up to ORV8; later
/// families take it from the GPU's register alone.
void applyCpuCaches(const PLATFORM &Platform, GtSystemInfo &Info, CpuCacheReader ReadCaches) {
  // A level the processor does not report leaves the field as it was, so an L4 size read by
  // prefillFromKernel survives.
  const CpuCacheSizes Sizes = ReadCaches();
  if (Sizes.HasL3)
    Info.CpuL3CacheSizeInKb = Sizes.L3Kb;
  if (Sizes.HasL4 && Platform.eRenderCoreFamily <= CORE_ORV8)
    Info.L4CacheSizeInKb = Sizes.L4Kb;
}

} // namespace

bool queryHostCacheLeaf(uint32_t SubLeaf, CpuCacheLeaf &Out) {
#if defined(__x86_64__) || defined(__i386__)
  // CPUID leaf 4 exists only when the highest basic leaf is at least 4. Out is left untouched when
  // this returns false.
  if (__get_cpuid_max(0, nullptr) < 4)
    return false;
  unsigned Eax, Ebx, Ecx, Edx;
  __cpuid_count(4, SubLeaf, Eax, Ebx, Ecx, Edx);
  Out = {Eax, Ebx, Ecx, Edx};
  return true;
#else
  (void)SubLeaf;
  (void)Out;
  return false;
#endif
}

CpuCacheSizes readCpuCacheSizes(CpuCacheLeafQuery Query) {
  CpuCacheSizes Sizes = {false, false, 0, 0};
  for (uint32_t Sub = 0; Sub < MaxCpuCacheSubLeaves; ++Sub) {
    CpuCacheLeaf L;
    // The low five bits of EAX hold the cache type, and type 0 ends the list. The test order
    // matters, as L is filled only when Query returns true.
    if (!Query(Sub, L) || (L.Eax & 0x1F) == 0)
      break;
    const uint64_t Ways = (L.Ebx >> 22) & 0x3FF;
    const uint64_t Partitions = (L.Ebx >> 12) & 0x3FF;
    const uint64_t LineSize = L.Ebx & 0xFFF;
    const uint64_t Sets = L.Ecx;
    // Each field is stored as its value minus one. Ways 15, partitions 0, line size 63 and sets
    // 8191 give 16 * 1 * 64 * 8192 bytes, which is 8192 KB.
    const uint64_t SizeKb = (Ways + 1) * (Partitions + 1) * (LineSize + 1) * (Sets + 1) / 1024;
    const unsigned Level = (L.Eax >> 5) & 7;
    if (Level == 3) {
      Sizes.HasL3 = true;
      Sizes.L3Kb = SizeKb;
    } else if (Level == 4) {
      Sizes.HasL4 = true;
      Sizes.L4Kb = SizeKb;
    }
  }
  return Sizes;
}

CpuCacheSizes readHostCpuCacheSizes() { return readCpuCacheSizes(queryHostCacheLeaf); }

int initGtSystemInfo(int Fd, const PLATFORM &Platform, GtSystemInfo &Info,
                     CpuCacheReader ReadCaches) {
  const ProductFamily Family = Platform.eProductFamily;
  // Stays true for PRODUCT_PYRRIN, which has no GtFamily entry to say otherwise.
  bool WalkCaches = true;
  if (Family == PRODUCT_PYRRIN) {
    if (!initPyrrin(Info))
      return -19;
  } else {
    const GtFamily *F = findFamily(Family);
    if (!F)
      return -19;
    // Has to precede applyRow, which decides on the defaults from these counts. For the families
    // it clears, Info is wiped even if the GT type is then refused.
    prefillFromKernel(Fd, Family, Info);
    const GtRow *R = findRow(Family, Platform.eGTType);
    if (!R) {
      printUnsupported(F->ShortName);
      return -19;
    }
    applyRow(*F, *R, Info);
    WalkCaches = F->WalkCpuCaches;
  }
  if (WalkCaches)
    applyCpuCaches(Platform, Info, ReadCaches);
  return 0;
}

} // namespace qa
