//===- tests/metrics/MetricsClientTest.cpp - The client's configuration ---===//
//
// The platform and code rules, the publication and latch, the frequency
// rules and the bit-field operations. Expected values are written out from
// the rules' description, not taken from the driver's tables.
//
//===----------------------------------------------------------------------===//

#include "device/MetricsPlatform.h"
#include "metrics/MetricsClient.h"

#include "tests/metrics/FreshProcess.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace qa {
namespace {

SkuFeatureTable skuWithBits(std::initializer_list<SkuBit> Bits) {
  SkuFeatureTable Sku{};
  for (SkuBit Bit : Bits)
    Sku.set(Bit);
  return Sku;
}

struct FamilyCase {
  int32_t Family;
  MetricsPlatform Platform;
  const char *Generation;
};

TEST(MetricsClientTest, ProductFamiliesNameTheirPlatformAndGeneration) {
  const FamilyCase Cases[] = {
      {0, -1, ""},        {12, -1, ""},       {13, 4, ""},        {14, 5, "Orv7_5"}, {15, 8, ""},
      {16, 6, "Orv8"},    {17, 9, "Orv8"},    {18, 7, "Orv9"},    {19, 12, "Orv9"},  {20, -1, ""},
      {21, 10, "Orv9"},   {22, 13, "Orv9"},   {23, 15, ""},       {24, -1, ""},      {25, 11, "Orv10"},
      {26, -1, ""},       {27, 14, "Orv11"},  {28, 14, "Orv11"},  {29, 16, "Orv11"}, {30, -1, ""},
      {-13, -1, ""},
  };
  for (const FamilyCase &C : Cases) {
    const MetricsPlatform Platform = metricsPlatformForFamily(C.Family);
    EXPECT_EQ(Platform, C.Platform) << "family " << C.Family;
    EXPECT_EQ(std::string(metricsGenerationName(Platform)), C.Generation) << "family " << C.Family;
  }
}

struct PublishCase {
  const char *What;
  int32_t Family;
  std::initializer_list<SkuBit> Bits;
  /// What the slot holds afterwards; Sentinel when it is left alone.
  int32_t Slot;
};

constexpr int32_t Sentinel = 42;

TEST(MetricsClientTest, OnlyRecognisedPlatformAndGtCombinationsArePublished) {
  const PublishCase Cases[] = {
      // Platform 5 reads its variant from the SKU bits.
      {"code 10: a width but not valid", 14, {{3, 2}, {3, 6}}, Sentinel},
      {"code 16", 14, {{3, 2}, {3, 6}, {3, 3}}, 5},
      {"code 16 with bit 6 clear", 14, {{3, 2}}, 5},
      {"code 17 is not valid", 14, {{2, 5}}, Sentinel},
      {"code 11 is not valid", 14, {{2, 5}, {3, 6}}, Sentinel},
      {"code 9", 14, {{3, 5}, {32, 4}}, Sentinel},
      {"no GT bit", 14, {}, Sentinel},
      // Platform 9 is published for any SKU bits.
      {"platform 9 without bits", 17, {}, 9},
      {"platform 9 with bits", 17, {{3, 7}, {6, 6}}, 9},
      // The rest by GT code.
      {"GT code 0 on platform 7", 18, {{2, 5}}, 7},
      {"GT code 1 on platform 7", 18, {{3, 2}}, 7},
      {"GT code 10 on platform 7", 18, {{3, 7}}, 7},
      {"GT code 15 has no row on platform 7", 18, {{3, 4}}, Sentinel},
      {"GT code 17 on platform 7", 18, {}, Sentinel},
      {"GT code 0 on platform 6", 16, {{2, 5}}, 6},
      {"GT code 12 has no row on platform 6", 16, {{6, 6}}, Sentinel},
      {"GT code 12 on platform 10", 21, {{6, 6}}, 10},
      {"GT code 14 on platform 10", 21, {{7, 0}}, 10},
      {"the first GT bit decides", 21, {{3, 2}, {6, 6}}, Sentinel},
      {"GT code 15 on platform 11", 25, {{3, 4}}, 11},
      {"GT code 9 on platform 14", 27, {{3, 5}}, 14},
      {"GT code 1 on platform 16", 29, {{3, 2}}, 16},
      {"GT code 1 on platform 12", 19, {{3, 2}}, 12},
      {"GT code 13 on platform 13", 22, {{6, 7}}, 13},
      {"platform 8 has no codes", 15, {{2, 5}}, Sentinel},
      {"platform 15 has no codes", 23, {{2, 5}}, Sentinel},
      {"platform 4 has no codes", 13, {{2, 5}}, Sentinel},
      {"unknown family 20", 20, {{2, 5}}, Sentinel},
      {"family 30", 30, {{2, 5}}, Sentinel},
  };
  for (const PublishCase &C : Cases) {
    publishMetricsPlatform(Sentinel);
    initMetricsClientPlatform(ProductFamily(C.Family), skuWithBits(C.Bits));
    EXPECT_EQ(publishedMetricsPlatform(), C.Slot) << C.What;
  }
  resetMetricsPlatformSlot();
}

TEST(MetricsClientTest, PlatformsWithoutCodesAnswerFiveAndLeaveNoCode) {
  for (MetricsPlatform Platform : {-1, 4, 8, 15, 17}) {
    uint32_t Code = 0;
    EXPECT_EQ(metricsPlatformCode(Platform, SkuFeatureTable{}, 0, Code), 5) << Platform;
    EXPECT_EQ(Code, 255u) << Platform;
  }
  uint32_t Code = 0;
  EXPECT_EQ(metricsPlatformCode(6, SkuFeatureTable{}, 3, Code), 0) << "a GT code without a row";
  EXPECT_EQ(Code, 255u);
  EXPECT_EQ(metricsPlatformCode(11, SkuFeatureTable{}, 10, Code), 0);
  EXPECT_EQ(Code, 92u);
}

struct WidthCase {
  uint32_t Code;
  int32_t Result;
  uint32_t Width;
  uint32_t Mask;
  int32_t Valid;
};

TEST(MetricsClientTest, CodesHaveFieldWidthsAndValidity) {
  const WidthCase Cases[] = {
      {98, 0, 16, 0xFFFF, 0}, {92, 0, 13, 0x1FFF, 0}, {8, 0, 4, 0xF, 5},   {10, 0, 2, 0x3, 5},
      {17, 0, 1, 0x1, 5},     {16, 0, 2, 0x3, 0},     {50, 0, 2, 0x3, 0},  {13, 5, 0, 0, 5},
      {7, 5, 0, 0, 5},        {99, 5, 0, 0, 5},       {255, 5, 0, 0, 5},   {64, 0, 9, 0x1FF, 0},
  };
  for (const WidthCase &C : Cases) {
    uint32_t Width = 77, Mask = 77;
    EXPECT_EQ(metricsPlatformFieldWidth(C.Code, &Mask, &Width), C.Result) << C.Code;
    if (C.Result == 0) {
      EXPECT_EQ(Width, C.Width) << C.Code;
      EXPECT_EQ(Mask, C.Mask) << C.Code;
    } else {
      EXPECT_EQ(Width, 77u) << "outputs untouched, code " << C.Code;
    }
    EXPECT_EQ(metricsPlatformFieldWidth(C.Code, nullptr, nullptr), C.Result) << C.Code;
    EXPECT_EQ(metricsPlatformCodeValid(C.Code), C.Valid) << C.Code;
  }
}

TEST(MetricsClientTest, BitFieldOperations) {
  EXPECT_EQ(countMaskedBits(255, 15), 4u);
  EXPECT_EQ(countMaskedBits(0xF0F0F0F0u, 0xFFFFFFFFu), 16u);
  for (uint32_t Value : {0u, 1u, 0xFFFFFFFFu})
    EXPECT_EQ(extractMaskedField(Value, 0), 0u) << Value;
  EXPECT_EQ(extractMaskedField(0xF0, 0x30), 3u);
  EXPECT_EQ(extractMaskedField(0xFFFFFFFFu, 0xFF800000u), 511u);
  EXPECT_EQ(expandBitsToFields(5, 3), 455u);
  EXPECT_EQ(expandBitsToFields(3, 8), 0xFFFFu);
  EXPECT_EQ(expandBitsToFields(4, 8), 0xFF0000u);
  EXPECT_EQ(expandBitsToFields(0, 8), 0u);
  EXPECT_EQ(byteLaneMask(0xC00), 0xFFFF0000u);
  EXPECT_EQ(byteLaneMask(0x800), 0xFF000000u);
  EXPECT_EQ(byteLaneMask(0x400), 0x00FF0000u);
  EXPECT_EQ(byteLaneMask(0x3FF), 0u);
}

struct DecodeCase {
  MetricsPlatform Platform;
  uint32_t Value;
  uint32_t Mhz;
};

TEST(MetricsClientTest, FrequencyRegistersDecodeByPlatform) {
  const DecodeCase Cases[] = {
      {7, 6u << 23, 100},          {10, 6u << 23, 100},       {16, 6u << 23, 100},
      {11, 7u << 23, 116},         {14, 511u << 23, 8516},     {7, 0x007FFFFFu, 0},
      {5, 7u << 7, 350},           {6, 127u << 7, 6350},       {5, 0xFFFFC07Fu, 0},
      {9, 0xFFFFFFFFu, 0},         {8, 6u << 23, 0},           {15, 7u << 7, 0},
      {-1, 0xFFFFFFFFu, 0},        {4, 7u << 7, 0},
  };
  for (const DecodeCase &C : Cases)
    EXPECT_EQ(decodeFrequencyRegister(C.Platform, C.Value), C.Mhz) << C.Platform << " " << C.Value;
}

TEST(MetricsClientTest, TheFirstTimestampFrequencyHoldsForTheProcess) {
  const struct {
    MetricsPlatform First;
    MetricsPlatform Later;
    uint64_t Hz;
  } Cases[] = {
      {10, 7, 19200000}, {13, 5, 19200000}, {7, 10, 12000000}, {16, 9, 12000000},
      {5, 7, 12500000},  {9, 10, 12500000}, {-1, 7, 12500000}, {17, 11, 12500000},
  };
  for (const auto &C : Cases)
    EXPECT_TRUE(test::inFreshProcess([&C] {
      return metricsTimestampFrequency(C.First) == C.Hz && metricsTimestampFrequency(C.Later) == C.Hz;
    })) << C.First << " then " << C.Later;
}

TEST(MetricsClientTest, TheFirstRecognisedPlatformIsLatched) {
  initMetricsClient();
  EXPECT_EQ(metricsClient().platform, 0);
  EXPECT_EQ(metricsClient().enabled, 0);
  EXPECT_EQ(publishedMetricsPlatform(), -1);
  latchMetricsClientPlatform();
  EXPECT_EQ(metricsClient().platform, -1);
  publishMetricsPlatform(7);
  latchMetricsClientPlatform();
  EXPECT_EQ(metricsClient().platform, 7) << "-1 is copied again until a platform is published";
  publishMetricsPlatform(9);
  latchMetricsClientPlatform();
  EXPECT_EQ(metricsClient().platform, 7) << "latched";
  initMetricsClient();
  EXPECT_EQ(metricsClient().platform, 0);
  EXPECT_EQ(publishedMetricsPlatform(), -1);
}

} // namespace
} // namespace qa
