//===- device/SkuWaTables.h - SKU and workaround table selection ----------===//
//
// Fills a device's SkuFeatureTable and WaTable: initSkuWaTables packs the
// platform facts into an input record, picks one SKU and one workaround
// initialiser by product family and platform type, runs them, and then
// corrects a handful of SKU bits from kernel parameters and device ids.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_SKUWATABLES_H
#define QA_DEVICE_SKUWATABLES_H

#include "device/PlatformRecords.h"

namespace qa {

/// The input record of a SKU initialiser. Initialisers may write into it;
/// it is discarded afterwards.
struct SkuInitInfo {
  uint16_t deviceId;
  uint16_t revisionId;
  uint16_t pchRevisionId;
  uint8_t *optionFlags;  ///< 4 zero bytes.
  uint8_t *optionBlock;  ///< 16 zero bytes.
  /// The device's SelectionValue in the device-id table (0 or 9).
  int32_t deviceTableValue;
  int32_t variantCode;
  GtType gtType;
  const GtSystemInfo *gtSystemInfo;
  /// Half the configured processor count.
  int32_t cpuCoreCount;
  uint16_t pchDeviceId;
  /// 3 for a few large-die mobile devices, else 0.
  int32_t deviceClass;
  PlatformType platformType;
};

/// The input record of the workaround initialisers of MIRRANT and later.
struct WaInitInfo {
  uint16_t revisionId;
  uint16_t pchRevisionId;
  uint32_t platformType;
  uint32_t pchFamily;
  uint32_t reserved;
  const GtSystemInfo *gtSystemInfo;
};

/// Fills Sku and Wa (zero-filled by the caller) for the identified device.
/// Returns 0; -19 for a device id absent from the table, or COBRIK GTA with
/// an EU count other than 12 and 18; -38 when no initialiser pair fits the
/// product family and platform type; -61 for COBRIK with 12 EUs, WaBit17_4
/// and no pooled EUs; or the negative answer of kernel parameter 37.
int initSkuWaTables(int Fd, const PLATFORM &Platform, const GtSystemInfo &Info,
                    SkuFeatureTable &Sku, WaTable &Wa);

// The SKU initialisers, one per selection row.
void initSkuTableDWKDesktop(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTableDWKMobile(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTableSLQ(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTableTMBDesktop(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTableTMBMobile(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTableMRN(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTablePVN(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTableVDK(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTableCBK(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTableLNM(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTableHZT(SkuFeatureTable &Sku, SkuInitInfo &In);
void initSkuTablePYN(SkuFeatureTable &Sku, SkuInitInfo &In);

// The workaround initialisers; each reads SKU bits its pair's SKU
// initialiser set.
void initWaTableDWKDesktop(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId, uint16_t PchRevId);
void initWaTableDWKMobile(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId, uint16_t PchRevId);
void initWaTableSLQ(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId, uint16_t PchRevId);
void initWaTableTMBDesktop(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId, uint16_t PchRevId);
void initWaTableTMBMobile(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId, uint16_t PchRevId);
void initWaTableMRN(WaTable &Wa, const SkuFeatureTable &Sku, const WaInitInfo &In);
void initWaTablePVN(WaTable &Wa, const SkuFeatureTable &Sku, const WaInitInfo &In);
void initWaTableVDK(WaTable &Wa, const SkuFeatureTable &Sku, const WaInitInfo &In);
void initWaTableCBK(WaTable &Wa, const SkuFeatureTable &Sku, const WaInitInfo &In);
void initWaTableLNM(WaTable &Wa, const SkuFeatureTable &Sku, const WaInitInfo &In);
void initWaTableHZT(WaTable &Wa, const SkuFeatureTable &Sku, const WaInitInfo &In);
void initWaTablePYN(WaTable &Wa, const SkuFeatureTable &Sku, const WaInitInfo &In);

/// The stepping index that PALVINE workaround masks are tested against.
uint32_t palvineSteppingIndex(uint16_t RevId);

} // namespace qa

#endif // QA_DEVICE_SKUWATABLES_H
