//===- metrics/MetricsPlatformTables.cpp - Platforms, GT and codes --------===//
//
// The tables that name a metrics platform and its GT variant: product
// family to platform, SKU bits to GT code, platform and GT code to the
// platform code, and what each code supports.
//
//===----------------------------------------------------------------------===//

#include "metrics/MetricsClient.h"

namespace qa {

namespace {

// The table's 17 entries cover families 13 to 29. Families 20, 24 and 26 hold -1, so being in
// range does not make a family known.
constexpr int32_t FirstFamily = 13;
/// Indexed by product family - 13.
constexpr MetricsPlatform PlatformOfFamily[] = {4, 5, 8, 6, 9, 7, 12, -1, 10, 13, 15, -1, 11, -1, 14, 14, 16};
constexpr int32_t FamilyCount = int32_t(sizeof(PlatformOfFamily) / sizeof(PlatformOfFamily[0]));

struct GenerationNameRow {
  MetricsPlatform Platform;
  const char *Name;
};
// Platforms 4, 8 and 15 have no row, so metricsGenerationName gives them the empty string.
constexpr GenerationNameRow GenerationNames[] = {
    {5, "Orv7_5"}, {6, "Orv8"},  {9, "Orv8"},   {7, "Orv9"},   {10, "Orv9"},
    {12, "Orv9"},  {13, "Orv9"}, {11, "Orv10"}, {14, "Orv11"}, {16, "Orv11"},
};

/// The GT bits in the order they are tested, and the code each gives.
struct GtBitRow {
  SkuBit Bit;
  uint32_t Code;
};
// No row of CodesByGt uses 17, so a platform coded by GT keeps NoMetricsPlatformCode when none of
// the GT bits is set.
constexpr uint32_t NoGtCode = 17;
// The first set bit wins, so the row order matters: a SKU with both {2, 5} and {3, 2} gets code 0,
// not 1.
constexpr GtBitRow GtBits[] = {
    {{2, 5}, 0}, {{3, 2}, 1}, {{3, 4}, 15}, {{3, 5}, 9}, {{3, 7}, 10}, {{6, 6}, 12}, {{6, 7}, 13}, {{7, 0}, 14},
};

/// The platform code of a GT code on platforms other than 5 and 9.
struct GtCodeRow {
  MetricsPlatform Platform;
  uint32_t GtCode;
  uint32_t Code;
};
constexpr GtCodeRow CodesByGt[] = {
    {6, 0, 24},  {6, 1, 32},  {6, 7, 28},  {6, 9, 40},                                     //
    {7, 0, 52},  {7, 1, 56},  {7, 9, 60},  {7, 10, 64},                                    //
    {12, 0, 52}, {12, 1, 56}, {12, 9, 60}, {12, 10, 64},                                   //
    {10, 12, 72}, {10, 13, 68}, {10, 14, 74},                                              //
    {13, 12, 72}, {13, 13, 68}, {13, 14, 74},                                              //
    {11, 0, 76}, {11, 1, 80}, {11, 9, 88}, {11, 10, 92}, {11, 15, 84},                     //
    {14, 0, 94}, {14, 1, 96}, {14, 9, 98},                                                 //
    {16, 0, 94}, {16, 1, 96}, {16, 9, 98},
};

/// The platforms whose codes come from CodesByGt.
constexpr MetricsPlatform GtCodedPlatforms[] = {6, 7, 10, 11, 12, 13, 14, 16};

struct FieldWidthRow {
  uint32_t Code;
  uint32_t Width;
};
// Holds more codes than ValidCodes: 8 to 12, 17 and 18 have a width, yet metricsPlatformCodeValid
// rejects them. Widths must stay below 32, as the mask is made by shifting a 32-bit one.
constexpr FieldWidthRow FieldWidths[] = {
    {8, 4},  {9, 4},  {10, 2}, {11, 1}, {12, 1}, {16, 2}, {17, 1}, {18, 1}, {24, 2}, {28, 3},
    {32, 3}, {40, 6}, {48, 2}, {49, 2}, {50, 2}, {52, 3}, {56, 3}, {60, 6}, {64, 9}, {68, 2},
    {72, 3}, {74, 3}, {76, 3}, {80, 5}, {84, 7}, {88, 9}, {92, 13}, {94, 4}, {96, 8}, {98, 16},
};

constexpr uint32_t ValidCodes[] = {16, 24, 28, 32, 40, 48, 49, 50, 52, 56, 60, 64,
                                   68, 72, 74, 76, 80, 84, 88, 92, 94, 96, 98};

/// Platform 5 reads its variant from the SKU bits alone.
uint32_t earlyPlatformCode(const SkuFeatureTable &Sku) {
  // False only when {3, 6} is set without {3, 3}.
  const bool FullVariant = Sku.has(SkuBit{3, 3}) || !Sku.has(SkuBit{3, 6});
  if (Sku.has(SkuBit{2, 5}))
    return FullVariant ? 17 : 11;
  if (Sku.has(SkuBit{3, 2}))
    return FullVariant ? 16 : 10;
  // This case ignores FullVariant; {32, 4} alone tells 9 from 8.
  if (Sku.has(SkuBit{3, 5}))
    return Sku.has(SkuBit{32, 4}) ? 9 : 8;
  return NoMetricsPlatformCode;
}

bool codedByGt(MetricsPlatform Platform) {
  for (MetricsPlatform P : GtCodedPlatforms)
    if (P == Platform)
      return true;
  return false;
}

} // namespace

MetricsPlatform metricsPlatformForFamily(int32_t Family) {
  // Family 15 gives index 2 and platform 8; family 12 gives -1, which the signed index lets the
  // range test refuse.
  const int32_t Index = Family - FirstFamily;
  return Index >= 0 && Index < FamilyCount ? PlatformOfFamily[Index] : UnknownMetricsPlatform;
}

const char *metricsGenerationName(MetricsPlatform Platform) {
  for (const GenerationNameRow &Row : GenerationNames)
    if (Row.Platform == Platform)
      return Row.Name;
  return "";
}

uint32_t metricsGtCode(const SkuFeatureTable &Sku) {
  for (const GtBitRow &Row : GtBits)
    if (Sku.has(Row.Bit))
      return Row.Code;
  return NoGtCode;
}

int32_t metricsPlatformCode(MetricsPlatform Platform, const SkuFeatureTable &Sku, uint32_t GtCode,
                            uint32_t &Code) {
  Code = NoMetricsPlatformCode;
  if (Platform == 5) {
    Code = earlyPlatformCode(Sku);
    return 0;
  }
  if (Platform == 9) {
    Code = 50;
    return 0;
  }
  // An unlisted platform is an error, unlike a listed one whose GT code has no row: that returns 0
  // and leaves Code at NoMetricsPlatformCode, so a caller must look at Code as well.
  if (!codedByGt(Platform))
    return MetricsCodeUnknown;
  // Each pair occurs once in the table, so running on after a match changes nothing. Platform 11
  // with GT code 15 gives 84.
  for (const GtCodeRow &Row : CodesByGt)
    if (Row.Platform == Platform && Row.GtCode == GtCode)
      Code = Row.Code;
  return 0;
}

// Either output may be null, and an unknown code leaves both untouched.
int32_t metricsPlatformFieldWidth(uint32_t Code, uint32_t *Mask, uint32_t *Width) {
  for (const FieldWidthRow &Row : FieldWidths) {
    if (Row.Code != Code)
      continue;
    // A width of 3 gives 8 - 1 = 7, the three low bits set.
    if (Mask)
      *Mask = (uint32_t(1) << Row.Width) - 1;
    if (Width)
      *Width = Row.Width;
    return 0;
  }
  return MetricsCodeUnknown;
}

int32_t metricsPlatformCodeValid(uint32_t Code) {
  for (uint32_t Valid : ValidCodes)
    if (Valid == Code)
      return 0;
  return MetricsCodeUnknown;
}

} // namespace qa
