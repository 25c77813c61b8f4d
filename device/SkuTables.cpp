//===- device/SkuTables.cpp - SKU feature initialisers per platform -------===//
//
// Each initialiser ORs its column of the unconditional bits into the
// zero-filled table, then sets the bits that depend on the GT type, the
// host's core count, the platform type, the device id, the revision, the
// device class or the GT enable masks.
//
//===----------------------------------------------------------------------===//

#include "device/FlagTableData.h"
#include "device/SkuWaTables.h"

#include <initializer_list>

namespace qa {

namespace {

// Each SKU_BYTE line of the included file expands to one row: the byte's index, then the list of
// its remaining arguments.
constexpr BaseBitsRow SkuBaseRows[] = {
#define SKU_BYTE(Byte, ...) {Byte, {__VA_ARGS__}},
#include "device/SkuBaseBits.def"
};

// Writes every listed bit either way, so a false condition also overrides what the base column put
// there.
void setAll(SkuFeatureTable &Sku, std::initializer_list<SkuBit> Bits, bool On) {
  for (SkuBit B : Bits)
    Sku.set(B, On);
}

void applyBase(SkuFeatureTable &Sku, InitColumn Col) {
  applyBaseBits(Sku.Bytes, SkuBaseRows, Col);
}

bool isOneOf(GtType Gt, std::initializer_list<GtType> Types) {
  for (GtType T : Types)
    if (Gt == T)
      return true;
  return false;
}

/// The rules of both DORNWICK initialisers.
void applyDornwickRules(SkuFeatureTable &Sku, const SkuInitInfo &In) {
  const GtType Gt = In.gtType;
  const bool Big = In.cpuCoreCount == 4, Medium = In.cpuCoreCount == 2;
  const bool Gt1Like = isOneOf(Gt, {GTTYPE_GT1, GTTYPE_GT2_FUSED_TO_GT1, GTTYPE_GT2_FUSED_TO_GT1_6});
  const bool Fused = isOneOf(Gt, {GTTYPE_GT2_FUSED_TO_GT1, GTTYPE_GT2_FUSED_TO_GT1_6});
  Sku.set(FtrGtBigDie, Big);
  // A plain GT1 with a count of 2 does not get this bit, although it does get FtrBit4_6 below.
  Sku.set(FtrGtMediumDie, (Gt == GTTYPE_GT2 || Fused) && Medium);
  Sku.set(FtrGT1, Gt1Like);
  Sku.set(FtrBit3_1, Gt == GTTYPE_GT2_FUSED_TO_GT1_6);
  Sku.set(FtrGT2, Gt == GTTYPE_GT2);
  Sku.set(FtrBit4_2, Fused);
  Sku.set(FtrBit4_3, Gt == GTTYPE_GT2 && Big);
  Sku.set(FtrBit4_4, Gt1Like && Big);
  Sku.set(FtrBit4_5, Gt == GTTYPE_GT2 && Medium);
  Sku.set(FtrBit4_6, Gt1Like && Medium);
}

/// The GT bits of both TEMBRAL initialisers.
void applyTembralGt(SkuFeatureTable &Sku, GtType Gt) {
  Sku.set(FtrGT1, Gt == GTTYPE_GT1);
  Sku.set(FtrGT2, Gt == GTTYPE_GT2);
  Sku.set(FtrGT3, Gt == GTTYPE_GT3);
  Sku.set(FtrBit64_4, Gt == GTTYPE_GT3);
}

/// Bits one-to-one with the desktop or mobile platform type.
void applyPlatformType(SkuFeatureTable &Sku, PlatformType Type,
                       std::initializer_list<SkuBit> DesktopBits,
                       std::initializer_list<SkuBit> MobileBits) {
  // Both lists are written on each call, so a platform type that is neither desktop nor mobile
  // turns all of these bits off.
  setAll(Sku, DesktopBits, Type == PLATFORM_DESKTOP);
  setAll(Sku, MobileBits, Type == PLATFORM_MOBILE);
}

// Unlike the DORNWICK rules, the medium bit here does not depend on the GT type. Counts other than
// 2 and 4 turn both bits off.
void applyDieSize(SkuFeatureTable &Sku, int32_t CpuCoreCount) {
  Sku.set(FtrGtBigDie, CpuCoreCount == 4);
  Sku.set(FtrGtMediumDie, CpuCoreCount == 2);
}

// At most one of the four bits ends up set. Other types, such as GT1_5 or the fused ones, leave
// all four off, so an initialiser that knows such a type must add its bit itself.
void applyGt1To4(SkuFeatureTable &Sku, GtType Gt) {
  Sku.set(FtrGT1, Gt == GTTYPE_GT1);
  Sku.set(FtrGT2, Gt == GTTYPE_GT2);
  Sku.set(FtrGT3, Gt == GTTYPE_GT3);
  Sku.set(FtrGT4, Gt == GTTYPE_GT4);
}

} // namespace

void initSkuTableDWKDesktop(SkuFeatureTable &Sku, SkuInitInfo &In) {
  // Replaces the value the caller looked up from the device id; In is passed by non-const
  // reference for this.
  In.deviceTableValue = 0;
  applyBase(Sku, ColDWKDesktop);
  applyDornwickRules(Sku, In);
}

void initSkuTableDWKMobile(SkuFeatureTable &Sku, SkuInitInfo &In) {
  In.deviceTableValue = 9;
  applyBase(Sku, ColDWKMobile);
  applyDornwickRules(Sku, In);
}

void initSkuTableSLQ(SkuFeatureTable &Sku, SkuInitInfo &In) {
  In.deviceTableValue = 9;
  applyBase(Sku, ColSLQ);
  // Only the big-die bit is decided here; a count of 2 does not touch FtrGtMediumDie.
  Sku.set(FtrGtBigDie, In.cpuCoreCount == 4);
}

void initSkuTableTMBDesktop(SkuFeatureTable &Sku, SkuInitInfo &In) {
  In.deviceTableValue = 0;
  applyBase(Sku, ColTMBDesktop);
  applyTembralGt(Sku, In.gtType);
  Sku.set(FtrGT1_5, In.gtType == GTTYPE_GT1_5);
  // This single device id loses the three bits, whatever its GT type.
  setAll(Sku, {FtrBit13_5, FtrBit97_2, FtrBit99_0}, In.deviceId != 0x630A);
  // The test is for plain GT1 only, so a GT1_5 part gets both bits.
  setAll(Sku, {FtrBit84_5, FtrBit84_6}, In.gtType != GTTYPE_GT1);
}

void initSkuTableTMBMobile(SkuFeatureTable &Sku, SkuInitInfo &In) {
  In.deviceTableValue = 9;
  applyBase(Sku, ColTMBMobile);
  applyTembralGt(Sku, In.gtType);
  // The class is worked out from the device id by the caller; of the ids named below, 0x6526 and
  // 0x652E have class 3.
  Sku.set(FtrBit3_6, In.deviceClass == 3);
  const bool Small = In.deviceId == 0x650E || In.deviceId == 0x651E;
  const bool Large = In.deviceId == 0x6526 || In.deviceId == 0x652E;
  const bool NotGt1 = In.gtType != GTTYPE_GT1;
  setAll(Sku, {FtrBit6_4, FtrBit62_3, FtrBit65_4, FtrBit100_6}, Small);
  setAll(Sku, {FtrBit62_5, FtrBit62_6, FtrBit72_7}, !Small);
  // A small part is denied these bits even when its type is GT2 or GT3. For example, 0x650E as GT2
  // gets neither, while 0x6526 as GT3 gets both and FtrBit85_1 as well.
  setAll(Sku, {FtrBit84_5, FtrBit84_6}, !Small && NotGt1);
  Sku.set(FtrBit85_1, Large && NotGt1);
}

void initSkuTableMRN(SkuFeatureTable &Sku, SkuInitInfo &In) {
  const GtType Gt = In.gtType;
  applyBase(Sku, ColMRN);
  // GT2_FUSED_TO_GT1_6 is not counted as GT1 here, unlike in the DORNWICK rules, so it receives
  // the !Gt1Like bits below.
  const bool Gt1Like = Gt == GTTYPE_GT1 || Gt == GTTYPE_GT2_FUSED_TO_GT1;
  applyPlatformType(Sku, In.platformType, {FtrDesktop},
                    {FtrBit12_2, FtrBit44_3, FtrBit57_2, FtrBit57_3, FtrBit57_4, FtrBit57_5,
                     FtrBit58_2, FtrBit59_0, FtrBit59_4, FtrBit59_5, FtrBit59_6, FtrBit60_2,
                     FtrBit64_5, FtrBit64_6, FtrBit65_2, FtrBit65_7});
  Sku.set(FtrBit1_7, Gt == GTTYPE_GT3 || Gt == GTTYPE_GT4);
  Sku.set(FtrGT1, Gt1Like);
  Sku.set(FtrGT2, Gt == GTTYPE_GT2);
  Sku.set(FtrGT3, Gt == GTTYPE_GT3);
  Sku.set(FtrBit64_4, Gt == GTTYPE_GT3);
  Sku.set(FtrGT4, Gt == GTTYPE_GT4);
  setAll(Sku, {FtrBit84_5, FtrBit84_6, FtrBit84_7, FtrBit85_0}, !Gt1Like);
  const bool Gt3Mobile = In.deviceId == 0x6A26 || In.deviceId == 0x6A2B;
  // The two device-id bits differ in their GT test: 0x6A26 with a GT1-like type gets FtrBit86_1
  // but not FtrBit85_1, and 0x6A2E gets only FtrBit86_1 whatever its type.
  Sku.set(FtrBit85_1, Gt3Mobile && !Gt1Like);
  Sku.set(FtrBit86_1, Gt3Mobile || In.deviceId == 0x6A2E);
}

void initSkuTablePVN(SkuFeatureTable &Sku, SkuInitInfo &In) {
  applyBase(Sku, ColPVN);
  // Bits 4 to 6 and bits 0 to 1 of the revision are judged separately. Revision 0x12 gives 0x10
  // and 2, so both pairs below are set and FtrBit84_6 is off; revision 0x02 gives 0 and 2, so only
  // the first pair and FtrBit84_6 are set.
  const bool Stepped = (In.revisionId & 0x70) != 0;
  setAll(Sku, {FtrBit15_1, FtrBit15_2}, (In.revisionId & 3) == 2);
  setAll(Sku, {FtrBit83_4, FtrBit83_5}, Stepped);
  Sku.set(FtrBit84_6, !Stepped);
}

void initSkuTableVDK(SkuFeatureTable &Sku, SkuInitInfo &In) {
  const GtType Gt = In.gtType;
  applyBase(Sku, ColVDK);
  applyPlatformType(Sku, In.platformType, {FtrDesktop, FtrBit13_2},
                    {FtrBit12_2, FtrBit44_3, FtrBit57_2, FtrBit57_3, FtrBit57_4, FtrBit57_5,
                     FtrBit58_2, FtrBit59_0, FtrBit59_3, FtrBit59_4, FtrBit59_5, FtrBit59_6,
                     FtrBit59_7, FtrBit60_2, FtrBit64_5, FtrBit64_6, FtrBit64_7, FtrBit65_2});
  Sku.set(FtrBit1_7, Gt == GTTYPE_GT3 || Gt == GTTYPE_GT4);
  applyDieSize(Sku, In.cpuCoreCount);
  applyGt1To4(Sku, Gt);
  // Every type except plain GT1 gets these, including the fused types that initSkuTableMRN leaves
  // out.
  setAll(Sku, {FtrBit84_7, FtrBit85_0}, Gt != GTTYPE_GT1);
  Sku.set(FtrBit101_2, Gt == GTTYPE_GT1 || Gt == GTTYPE_GT2);
}

void initSkuTableCBK(SkuFeatureTable &Sku, SkuInitInfo &In) {
  applyBase(Sku, ColCBK);
  Sku.set(FtrGTA, In.gtType == GTTYPE_GTA);
  Sku.set(FtrGTC, In.gtType == GTTYPE_GTC);
  Sku.set(FtrGTX, In.gtType == GTTYPE_GTX);
  // Revision 3 is the dividing line: revision 2 has only FtrBit59_2 of these six bits, revision 3
  // has the other five.
  setAll(Sku, {FtrBit34_2, FtrBit83_6, FtrBit83_7, FtrBit85_2, FtrBit85_3}, In.revisionId >= 3);
  Sku.set(FtrBit59_2, In.revisionId < 3);
}

void initSkuTableLNM(SkuFeatureTable &Sku, SkuInitInfo &In) {
  const GtType Gt = In.gtType;
  applyBase(Sku, ColLNM);
  // The mobile list is the one of initSkuTableVDK without FtrBit59_7; keep that difference when
  // changing either list.
  applyPlatformType(Sku, In.platformType, {FtrDesktop, FtrBit13_2},
                    {FtrBit12_2, FtrBit44_3, FtrBit57_2, FtrBit57_3, FtrBit57_4, FtrBit57_5,
                     FtrBit58_2, FtrBit59_0, FtrBit59_3, FtrBit59_4, FtrBit59_5, FtrBit59_6,
                     FtrBit60_2, FtrBit64_5, FtrBit64_6, FtrBit64_7, FtrBit65_2});
  Sku.set(FtrBit1_7, Gt == GTTYPE_GT3 || Gt == GTTYPE_GT4);
  applyDieSize(Sku, In.cpuCoreCount);
  applyGt1To4(Sku, Gt);
  // applyGt1To4 leaves its four bits off for GT1_5, so the type is recorded here and also counts
  // towards FtrBit101_2.
  Sku.set(FtrGT1_5, Gt == GTTYPE_GT1_5);
  Sku.set(FtrBit101_2, isOneOf(Gt, {GTTYPE_GT1, GTTYPE_GT2, GTTYPE_GT1_5}));
}

void initSkuTableHZT(SkuFeatureTable &Sku, SkuInitInfo &In) {
  applyBase(Sku, ColHZT);
  Sku.set(FtrBit100_0, In.revisionId >= 1);
}

void initSkuTablePYN(SkuFeatureTable &Sku, SkuInitInfo &In) {
  applyBase(Sku, ColPYN);
  applyPlatformType(Sku, In.platformType, {FtrDesktop, FtrBit28_1},
                    {FtrBit12_2, FtrBit44_3, FtrBit57_2, FtrBit57_3, FtrBit57_4, FtrBit57_5,
                     FtrBit58_0, FtrBit58_2, FtrBit59_0, FtrBit59_4, FtrBit59_5, FtrBit59_6,
                     FtrBit60_2, FtrBit64_5, FtrBit64_6, FtrBit64_7, FtrBit65_2});
  // Here the bit follows bit 1 of the enable mask instead of the GT type: masks 2 and 3 set it, 1
  // and 4 do not. Without system information it is off.
  Sku.set(FtrBit1_7, In.gtSystemInfo && (In.gtSystemInfo->EnableMaskA & 2));
  setAll(Sku, {FtrBit17_5, FtrBit75_7, FtrBit76_0, FtrBit85_7, FtrBit93_6, FtrBit93_7,
               FtrBit144_0, FtrBit144_1},
         In.revisionId >= 1);
}

} // namespace qa
