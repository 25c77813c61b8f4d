//===- device/SkuWaTables.cpp - SKU and workaround table selection --------===//

#include "device/SkuWaTables.h"

#include "device/Platform.h"

#include <initializer_list>

namespace qa {

namespace {

using SkuInitFn = void (*)(SkuFeatureTable &, SkuInitInfo &);
using WaInitByRevisionFn = void (*)(WaTable &, const SkuFeatureTable &, uint16_t, uint16_t);
using WaInitByInfoFn = void (*)(WaTable &, const SkuFeatureTable &, const WaInitInfo &);

/// One initialiser pair per product family and platform type. The older
/// workaround initialisers take the two revision ids, the newer ones the
/// WaInitInfo; exactly one of the two is set.
struct InitPair {
  // Family and Type together are the key that selectPair searches for; the first matching row
  // wins, so a pair should occur once.
  ProductFamily Family;
  PlatformType Type;
  SkuInitFn Sku;
  WaInitByRevisionFn WaByRevision;
  WaInitByInfoFn WaByInfo;
};

// A combination without a row, such as PALVINE on a desktop, makes initSkuWaTables return -38.
// Each row must set exactly one workaround function, because the caller tests WaByRevision and
// otherwise calls WaByInfo unchecked.
constexpr InitPair InitPairs[] = {
    {PRODUCT_DORNWICK, PLATFORM_DESKTOP, initSkuTableDWKDesktop, initWaTableDWKDesktop, nullptr},
    {PRODUCT_DORNWICK, PLATFORM_MOBILE, initSkuTableDWKMobile, initWaTableDWKMobile, nullptr},
    {PRODUCT_TEMBRAL, PLATFORM_DESKTOP, initSkuTableTMBDesktop, initWaTableTMBDesktop, nullptr},
    {PRODUCT_TEMBRAL, PLATFORM_MOBILE, initSkuTableTMBMobile, initWaTableTMBMobile, nullptr},
    {PRODUCT_SOLMORE, PLATFORM_MOBILE, initSkuTableSLQ, initWaTableSLQ, nullptr},
    {PRODUCT_MIRRANT, PLATFORM_DESKTOP, initSkuTableMRN, nullptr, initWaTableMRN},
    {PRODUCT_MIRRANT, PLATFORM_MOBILE, initSkuTableMRN, nullptr, initWaTableMRN},
    {PRODUCT_PALVINE, PLATFORM_MOBILE, initSkuTablePVN, nullptr, initWaTablePVN},
    {PRODUCT_VARDOCK, PLATFORM_DESKTOP, initSkuTableVDK, nullptr, initWaTableVDK},
    {PRODUCT_VARDOCK, PLATFORM_MOBILE, initSkuTableVDK, nullptr, initWaTableVDK},
    {PRODUCT_LUNMERE, PLATFORM_DESKTOP, initSkuTableLNM, nullptr, initWaTableLNM},
    {PRODUCT_LUNMERE, PLATFORM_MOBILE, initSkuTableLNM, nullptr, initWaTableLNM},
    {PRODUCT_COBRIK, PLATFORM_MOBILE, initSkuTableCBK, nullptr, initWaTableCBK},
    {PRODUCT_HESTORA, PLATFORM_MOBILE, initSkuTableHZT, nullptr, initWaTableHZT},
    {PRODUCT_PYRRIN, PLATFORM_DESKTOP, initSkuTablePYN, nullptr, initWaTablePYN},
    {PRODUCT_PYRRIN, PLATFORM_MOBILE, initSkuTablePYN, nullptr, initWaTablePYN},
};

const InitPair *selectPair(const PLATFORM &Platform) {
  for (const InitPair &P : InitPairs)
    if (P.Family == Platform.eProductFamily && P.Type == Platform.ePlatformType)
      return &P;
  return nullptr;
}

/// The selection value of DeviceId, searched from the table's second row;
/// false when the id is absent.
bool findSelectionValue(uint16_t DeviceId, int32_t &Value) {
  if (DeviceId == 0x6400) {
    Value = 0;
    return true;
  }
  // The scan stops at the row whose id is 0, so the table must keep that end marker. The first row
  // with a matching id decides, and Value is left alone when none matches.
  for (const DeviceIdEntry *E = DeviceIdTable + 1; E->DeviceId; ++E) {
    if (E->DeviceId == DeviceId) {
      Value = E->SelectionValue;
      return true;
    }
  }
  return false;
}

int32_t deviceClassOf(uint16_t DeviceId) {
  switch (DeviceId) {
  case 0x6526:
  case 0x652E:
  case 0x6816:
  case 0x6826:
    return 3;
  default:
    return 0;
  }
}

/// Replaces FtrBit31_1, where the initialiser set it, by bit 0 of kernel
/// parameter 37; a negative answer is returned as the result.
int applyParam37(int Fd, SkuFeatureTable &Sku) {
  // The kernel is asked only when the bit is set, so this step can turn the feature off but not
  // on.
  if (!Sku.has(FtrBit31_1))
    return 0;
  const int32_t Answer = queryParam37(Fd);
  if (Answer < 0)
    return Answer;
  Sku.set(FtrBit31_1, Answer & 1);
  return 0;
}

/// The pooled-EU check of COBRIK: 0, -19 or -61.
int checkPooledEu(int Fd, const GtSystemInfo &Info, const WaTable &Wa, SkuFeatureTable &Sku) {
  const int32_t Pooled = queryPooledEu(Fd);
  if (!Sku.has(FtrGTA))
    return 0;
  // The result depends on the EU count and the workaround bit, so both tables must be filled
  // first. With no pooled EUs, 12 EUs and WaBit17_4 give -61; 12 EUs without that bit, or 18 EUs,
  // give 0 and lose FtrPooledEuEnabled. Other counts give -19.
  if (Info.EUCount == 12 && Wa.has(WaBit17_4))
    return Pooled == 0 ? -61 : 0;
  if (Info.EUCount != 12 && Info.EUCount != 18)
    return -19;
  if (Pooled == 0)
    Sku.clear(FtrPooledEuEnabled);
  return 0;
}

/// The bits written after the initialisers whatever they did.
void applyKernelCorrections(int Fd, const PLATFORM &Platform, const GtSystemInfo &Info,
                            SkuFeatureTable &Sku) {
  const bool Param = queryParam2054(Fd) & 1;
  const int32_t Core = Platform.eRenderCoreFamily;
  const bool FromOrv9 = (Core >= 12 && Core <= 15) || Core == 0x7FFFFFFE;
  // Same range as FromOrv9 without core family 12, so a family-12 part can get the seven bits of
  // the loop but not FtrBit30_2.
  const bool FromNext = (Core >= 13 && Core <= 15) || Core == 0x7FFFFFFE;
  for (SkuBit B : {FtrBit29_4, FtrBit29_5, FtrGpGpuMidThreadLevelPreempt, FtrBit29_7,
                   FtrBit30_0, FtrBit30_1, FtrBit30_4})
    Sku.set(B, FromOrv9 && Param);
  Sku.set(FtrBit30_2, FromNext && Param);
  Sku.clear(FtrBit30_3);
  // An id below 0x6812 wraps round to a huge unsigned value and fails the range test, which also
  // keeps the shift within 32 bits. The mask has bits 0, 4, 16, 20 and 24, so ids 0x6812, 0x6816,
  // 0x6822, 0x6826 and 0x682A set the flag.
  const uint32_t Offset = uint32_t(Platform.usDeviceID) - 0x6812;
  Sku.set(FtrBit32_5, Offset <= 24 && ((0x1110011u >> Offset) & 1));
  Sku.set(FtrBit32_4, Info.L4CacheSizeInKb != 0);
}

} // namespace

// Sku should arrive zero-filled, since the initialisers OR their base bits into it and nothing
// here clears it. A nonzero result from the lookups leaves both tables untouched; one from the
// kernel checks leaves them filled but without the final corrections.
int initSkuWaTables(int Fd, const PLATFORM &Platform, const GtSystemInfo &Info,
                    SkuFeatureTable &Sku, WaTable &Wa) {
  // These zeroed buffers live only for this call, so an initialiser must not keep the pointers
  // stored in In.
  uint8_t OptionFlags[4] = {};
  uint8_t OptionBlock[16] = {};
  SkuInitInfo In = {};
  In.deviceId = Platform.usDeviceID;
  In.revisionId = Platform.usRevId;
  In.pchRevisionId = Platform.usRevId_PCH;
  In.optionFlags = OptionFlags;
  In.optionBlock = OptionBlock;
  // An unknown device id ends the call here. For a known one the value is only a starting point,
  // as some initialisers overwrite it.
  if (!findSelectionValue(Platform.usDeviceID, In.deviceTableValue))
    return -19;
  In.variantCode = Platform.usDeviceID >= 0x6DB0 && Platform.usDeviceID <= 0x6DB3 ? 9 : 0;
  In.gtType = Platform.eGTType;
  In.gtSystemInfo = &Info;
  In.cpuCoreCount = queryHalfCpuCount();
  In.pchDeviceId = Platform.usDeviceID_PCH;
  In.deviceClass = deviceClassOf(Platform.usDeviceID);
  In.platformType = Platform.ePlatformType;

  WaInitInfo WaIn = {};
  WaIn.revisionId = Platform.usRevId;
  WaIn.pchRevisionId = Platform.usRevId_PCH;
  WaIn.platformType = uint32_t(Platform.ePlatformType);
  WaIn.gtSystemInfo = &Info;

  const InitPair *Pair = selectPair(Platform);
  if (!Pair)
    return -38;
  // The feature table must be complete first, because the workaround initialiser receives it as an
  // input.
  Pair->Sku(Sku, In);
  if (Pair->WaByRevision)
    Pair->WaByRevision(Wa, Sku, Platform.usRevId, Platform.usRevId_PCH);
  else
    Pair->WaByInfo(Wa, Sku, WaIn);

  switch (Platform.eProductFamily) {
  case PRODUCT_MIRRANT:
  case PRODUCT_VARDOCK:
  case PRODUCT_LUNMERE:
  case PRODUCT_HESTORA:
  case PRODUCT_PYRRIN:
    if (int Result = applyParam37(Fd, Sku))
      return Result;
    break;
  case PRODUCT_COBRIK: {
    // Both checks run before either result is examined, so FtrBit31_1 is updated even when the
    // pooled-EU check fails. If both fail, the parameter's error is the one returned.
    const int PoolResult = checkPooledEu(Fd, Info, Wa, Sku);
    const int Param37Result = applyParam37(Fd, Sku);
    if (Param37Result)
      return Param37Result;
    if (PoolResult)
      return PoolResult;
    break;
  }
  default:
    break;
  }
  // Runs last so that its bits override whatever the initialisers chose.
  applyKernelCorrections(Fd, Platform, Info, Sku);
  return 0;
}

} // namespace qa
