//===- device/WaTables.cpp - Workaround initialisers per platform ---------===//
//
// Each initialiser ORs its column of the unconditional workarounds into the
// zero-filled table, applies its revision rules, and then sets the few bits
// that also depend on SKU bits or the platform type.
//
//===----------------------------------------------------------------------===//

#include "device/FlagTableData.h"
#include "device/SkuWaTables.h"

namespace qa {

namespace {

// The .def file is expanded through WA_BYTE, so each of its lines becomes one row: a byte index of
// the table, then the values that applyBaseBits picks from by column.
constexpr BaseBitsRow WaBaseRows[] = {
#define WA_BYTE(Byte, ...) {Byte, {__VA_ARGS__}},
#include "device/WaBaseBits.def"
};

// The kind decides how a rule's Value is read: the Mask and InSet kinds take it as a set of 32
// bits, the others as a number that the revision is compared with.
enum RuleKind : uint8_t { RevMask, IndexMask, RevBelow, RevAtLeast, RevEquals, RevInSet };

// When Column is the running initialiser's and Kind holds for the revision, Mask is ORed into
// table byte Byte.
struct WaRule {
  InitColumn Column;
  RuleKind Kind;
  uint32_t Value;
  uint8_t Byte;
  uint8_t Mask;
};

constexpr WaRule WaRules[] = {
#define WA_RULE(Column, Kind, Value, Byte, Mask) {Column, Kind, Value, Byte, Mask},
#include "device/WaRevisionRules.def"
};

/// Bit (N mod 32) of Mask.
bool maskHas(uint32_t Mask, uint32_t N) { return (Mask >> (N % 32)) & 1u; }

// RevMask and RevInSet differ only from revision 32 up: with Value 0x2, revision 33 satisfies
// RevMask, because 33 mod 32 is 1, but fails RevInSet.
bool ruleHolds(const WaRule &R, uint16_t RevId) {
  switch (R.Kind) {
  case RevMask:
    return maskHas(R.Value, RevId);
  // The mask is indexed by stepping, not by revision: revision 130 lies in 128 to 143, gives index
  // 2 and so tests bit 2.
  case IndexMask:
    return maskHas(R.Value, palvineSteppingIndex(RevId));
  case RevBelow:
    return RevId < R.Value;
  case RevAtLeast:
    return RevId >= R.Value;
  case RevEquals:
    return RevId == R.Value;
  case RevInSet:
    return RevId < 32 && maskHas(R.Value, RevId);
  }
  return false;
}

// Rules only OR bits in, so they can add to the base bits but never clear one, and their order in
// the table does not matter.
void applyTables(WaTable &Wa, InitColumn Col, uint16_t RevId) {
  applyBaseBits(Wa.Bytes, WaBaseRows, Col);
  for (const WaRule &R : WaRules)
    if (R.Column == Col && ruleHolds(R, RevId))
      Wa.Bytes[R.Byte] |= R.Mask;
}

bool gt3Or4(const SkuFeatureTable &Sku) { return Sku.has(FtrGT3) || Sku.has(FtrGT4); }

void applyDornwickSkuRules(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId) {
  // The mask 0x0FFF0001 selects revisions 0 and 16 to 27, modulo 32.
  Wa.set(WaBit16_4, Sku.has(FtrGT2) && maskHas(0x0FFF0001, RevId));
  Wa.set(WaBit36_5, !Sku.has(FtrGT1));
  Wa.set(WaBit85_0, Sku.has(FtrGT1));
}

void applyTembralSkuRules(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId) {
  // 0x0FFF0007 selects revisions 0 to 2 and 16 to 27, so a part without FtrGT1 fails at revision
  // 3.
  Wa.set(WaBit37_3, !Sku.has(FtrGT1) && maskHas(0x0FFF0007, RevId));
  Wa.set(WaBit116_3, Sku.has(FtrGT1));
  // GT3 and GT4 qualify at any revision. For the others 0xFFFFFF80 leaves out 0 to 6 and accepts 7
  // to 31.
  Wa.set(WaBit154_7, gt3Or4(Sku) || maskHas(0xFFFFFF80, RevId));
  Wa.set(WaBit176_4, Sku.has(FtrGT3));
}

/// The VARDOCK rule of WaBit60_1 and WaBit180_5.
bool vardockGtRule(const SkuFeatureTable &Sku, uint16_t RevId) {
  // GT3 is tested first, so its revision limit (0 to 9 and 16 to 27) applies even if another GT
  // bit is set. GT1 and GT2 qualify at any revision, and a part with none of the three does not.
  if (Sku.has(FtrGT3))
    return maskHas(0x0FFF03FF, RevId);
  return Sku.has(FtrGT1) || Sku.has(FtrGT2);
}

} // namespace

// The ranges do not overlap, so their order is free. Two separate ranges can share an index: 8 to
// 15 and 128 to 143 both give 2. A revision outside them all is returned unchanged, for example
// 56.
uint32_t palvineSteppingIndex(uint16_t RevId) {
  struct Range {
    uint16_t First, Last;
    uint32_t Index;
  };
  static constexpr Range Ranges[] = {
      {0, 3, 0},     {4, 7, 1},     {8, 15, 2},    {128, 143, 2}, {16, 31, 3},
      {144, 159, 3}, {32, 47, 4},   {160, 175, 4}, {48, 55, 5},   {64, 79, 6},
      {192, 207, 6},
  };
  for (const Range &R : Ranges)
    if (RevId >= R.First && RevId <= R.Last)
      return R.Index;
  return RevId;
}

// Sku must already be filled, since the second step reads its GT bits.
void initWaTableDWKDesktop(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId, uint16_t) {
  applyTables(Wa, ColDWKDesktop, RevId);
  applyDornwickSkuRules(Wa, Sku, RevId);
}

void initWaTableDWKMobile(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId, uint16_t) {
  applyTables(Wa, ColDWKMobile, RevId);
  applyDornwickSkuRules(Wa, Sku, RevId);
}

void initWaTableSLQ(WaTable &Wa, const SkuFeatureTable &, uint16_t RevId, uint16_t) {
  applyTables(Wa, ColSLQ, RevId);
}

void initWaTableTMBDesktop(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId, uint16_t) {
  applyTables(Wa, ColTMBDesktop, RevId);
  applyTembralSkuRules(Wa, Sku, RevId);
}

void initWaTableTMBMobile(WaTable &Wa, const SkuFeatureTable &Sku, uint16_t RevId, uint16_t) {
  applyTables(Wa, ColTMBMobile, RevId);
  applyTembralSkuRules(Wa, Sku, RevId);
}

void initWaTableMRN(WaTable &Wa, const SkuFeatureTable &Sku, const WaInitInfo &In) {
  const uint16_t RevId = In.revisionId;
  applyTables(Wa, ColMRN, RevId);
  const bool Gt3 = Sku.has(FtrGT3);
  Wa.set(WaBit56_2, Gt3 && maskHas(0x0FFF003F, RevId));
  // 0x0FFF007F reaches one revision further than the mask of WaBit56_2 above: 0 to 6 rather than 0
  // to 5, with 16 to 27 in both.
  Wa.set(WaBit58_2, In.platformType == PLATFORM_DESKTOP && maskHas(0x0FFF007F, RevId));
  Wa.set(WaBit87_4, Gt3 && maskHas(0x0FFF0001, RevId));
  Wa.set(WaBit139_4, gt3Or4(Sku));
  Wa.set(WaBit152_0, In.platformType == PLATFORM_MOBILE);
}

// The raw revision is passed on; ruleHolds turns it into a stepping index for IndexMask rules
// only.
void initWaTablePVN(WaTable &Wa, const SkuFeatureTable &, const WaInitInfo &In) {
  applyTables(Wa, ColPVN, In.revisionId);
}

void initWaTableVDK(WaTable &Wa, const SkuFeatureTable &Sku, const WaInitInfo &In) {
  const uint16_t RevId = In.revisionId;
  applyTables(Wa, ColVDK, RevId);
  const bool Big = gt3Or4(Sku);
  Wa.set(WaBit14_3, In.platformType == PLATFORM_MOBILE);
  Wa.set(WaBit20_2, Sku.has(FtrGT4));
  Wa.set(WaBit60_1, vardockGtRule(Sku, RevId));
  Wa.set(WaBit60_2, Big);
  // 0x0FFF001F selects revisions 0 to 4 and 16 to 27, so a GT3 part at revision 5 does not
  // qualify.
  Wa.set(WaBit70_3, Big && maskHas(0x0FFF001F, RevId));
  Wa.set(WaBit139_4, Big);
  Wa.set(WaBit169_7, Big && maskHas(0x0FFF001F, RevId));
  Wa.set(WaBit180_5, vardockGtRule(Sku, RevId));
}

void initWaTableCBK(WaTable &Wa, const SkuFeatureTable &, const WaInitInfo &In) {
  applyTables(Wa, ColCBK, In.revisionId);
}

void initWaTableLNM(WaTable &Wa, const SkuFeatureTable &Sku, const WaInitInfo &In) {
  const uint16_t RevId = In.revisionId;
  applyTables(Wa, ColLNM, RevId);
  Wa.set(WaBit20_2, Sku.has(FtrGT4));
  Wa.set(WaBit60_2, gt3Or4(Sku));
  // Compared directly, without the modulo of maskHas: revisions 0, 1, 2 and 5 qualify, while 32
  // does not.
  Wa.set(WaBit130_0, Sku.has(FtrGT1) && (RevId <= 2 || RevId == 5));
  Wa.set(WaBit139_4, gt3Or4(Sku) || Sku.has(Ftr5Slice));
}

void initWaTableHZT(WaTable &Wa, const SkuFeatureTable &, const WaInitInfo &In) {
  applyTables(Wa, ColHZT, In.revisionId);
}

void initWaTablePYN(WaTable &Wa, const SkuFeatureTable &, const WaInitInfo &In) {
  applyTables(Wa, ColPYN, In.revisionId);
}

} // namespace qa
