//===- tests/device/GtSystemInfoTest.cpp - GT system information ----------===//

#include "device/GtSystemInfo.h"
#include "device/Platform.h"

#include "tests/support/SimulatedDevice.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qa;
using qa::sim::SimulatedGpu;
using GtInfoTest = qa::test::SimulatedDevice;

/// What the kernel answers, and what the caller put into the record.
struct GtInput {
  ProductFamily Family;
  GtType Gt;
  CoreFamily Render;
  int32_t KernelEus, KernelSubslices, KernelMinPool;
  int32_t FailParam; ///< 0: no fault.
  uint32_t CallerSlices, CallerSubSlices, CallerEus;
  int32_t CallerBanks;
  uint8_t CallerBankReduced, CallerValidB;
};

struct GtExpected {
  int Result;
  const char *Output;
  uint32_t Eus, Threads, Slices, SubSlices;
  uint64_t L3Kb;
  int32_t Banks, ParamA, PoolMax, PoolMin;
  uint32_t Vs, Hs, Ds, Gs, Ps;
  int32_t EuPerSubSlice, MaxSlices;
  uint32_t MaxSubSlices;
  uint8_t MaskA, MaskB, MaskC, Valid;
};

struct GtCase {
  const char *Name;
  GtInput In;
  GtExpected Out;
};

// clang-format off
const GtCase AllGtCases[] = {
  // Name                 Family, GT, render core, kernel EU/SS/min pool, fault, caller S/SS/EU/banks/reduced/validB
  //                      result, output, EU, threads, S, SS, L3, banks, A, pool max/min, VS/HS/DS/GS, PS, EU/SS, max S/SS, masks A/B/C, valid
  {"TembralGt3",          {PRODUCT_TEMBRAL, GTTYPE_GT3, CORE_ORV7_5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 40, 280, 2, 4, 1024, 8, 8, 0, 0, 280, 256, 280, 256, 408, 10, 2, 4, 1, 3, 0, 1}},
  {"TembralKeepsDefaults",{PRODUCT_TEMBRAL, GTTYPE_GT1_5, CORE_ORV7_5, 0, 0, 0, 0, 2, 4, 30, 0, 0, 0},
                          {0, "", 12, 84, 1, 2, 512, 4, 1, 0, 0, 84, 84, 84, 84, 102, 6, 2, 4, 1, 1, 0, 1}},
  {"TembralGt4",          {PRODUCT_TEMBRAL, GTTYPE_GT4, CORE_ORV7_5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {-19, "Error:Unsupported TMB GT.\n", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"Solmore",             {PRODUCT_SOLMORE, GTTYPE_UNDEFINED, CORE_ORV7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 4, 32, 1, 1, 192, 1, 1, 0, 0, 0, 0, 0, 0, 0, 4, 1, 1, 0, 0, 0, 0}},
  {"MirrantKernelGt3",    {PRODUCT_MIRRANT, GTTYPE_GT3, CORE_ORV8, 47, 6, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 47, 329, 2, 6, 1536, 8, 12, 0, 0, 504, 504, 504, 504, 64, 8, 2, 6, 3, 3, 0, 1}},
  {"MirrantKernelGt2",    {PRODUCT_MIRRANT, GTTYPE_GT2, CORE_ORV8, 20, 3, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 20, 140, 1, 3, 768, 4, 6, 0, 0, 504, 504, 504, 504, 64, 8, 2, 6, 1, 1, 0, 1}},
  {"MirrantNoSubslices",  {PRODUCT_MIRRANT, GTTYPE_GT1_5, CORE_ORV8, 20, 3, 0, ParamSubsliceTotal, 0, 0, 0, 0, 0, 0},
                          {0, "", 18, 126, 1, 3, 768, 4, 1, 0, 0, 504, 504, 504, 504, 64, 6, 2, 6, 1, 1, 0, 1}},
  {"MirrantGt0",          {PRODUCT_MIRRANT, GTTYPE_GT0, CORE_ORV8, 20, 3, 0, 0, 0, 0, 0, 0, 0, 0},
                          {-19, "Error:Unsupported MRN GT.\n", 20, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"PalvineFallback",     {PRODUCT_PALVINE, GTTYPE_GT1, CORE_ORV8, 8, 0, 0, ParamEuTotal, 0, 0, 0, 0, 0, 0},
                          {0, "Warning: PVN SSEU config not detected. Fallback to 2x4.\n",
                              8, 56, 1, 2, 384, 2, 4, 0, 0, 80, 80, 80, 80, 64, 4, 1, 2, 1, 1, 0, 1}},
  {"PalvineKernel",       {PRODUCT_PALVINE, GTTYPE_GT1, CORE_ORV8, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 6, 42, 1, 2, 384, 2, 4, 0, 0, 80, 80, 80, 80, 64, 3, 1, 2, 1, 1, 0, 1}},
  {"VardockKernelGt2",    {PRODUCT_VARDOCK, GTTYPE_GT2, CORE_ORV9, 24, 3, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 24, 168, 1, 3, 768, 4, 8, 0, 0, 336, 336, 336, 336, 64, 8, 3, 9, 1, 1, 0, 1}},
  {"VardockNoEus",        {PRODUCT_VARDOCK, GTTYPE_GT2, CORE_ORV9, 24, 3, 0, ParamEuTotal, 0, 0, 0, 0, 0, 0},
                          {0, "", 23, 161, 1, 3, 768, 4, 8, 0, 0, 336, 336, 336, 336, 64, 8, 3, 9, 1, 1, 0, 1}},
  {"VardockFourSubslices",{PRODUCT_VARDOCK, GTTYPE_GT3, CORE_ORV9, 40, 4, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 40, 280, 2, 4, 1536, 8, 16, 0, 0, 336, 336, 336, 336, 64, 8, 3, 9, 3, 3, 0, 1}},
  {"VardockGt4Defaults",  {PRODUCT_VARDOCK, GTTYPE_GT4, CORE_ORV9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 71, 497, 3, 9, 2304, 12, 24, 0, 0, 336, 336, 336, 336, 64, 8, 3, 9, 3, 3, 0, 1}},
  {"VardockGt0",          {PRODUCT_VARDOCK, GTTYPE_GT0, CORE_ORV9, 24, 3, 0, 0, 0, 0, 0, 0, 0, 0},
                          {-19, "Error:Unsupported VDK GT.\n", 24, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"LunmereGt1_5",        {PRODUCT_LUNMERE, GTTYPE_GT1_5, CORE_ORV9, 99, 9, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 17, 119, 1, 3, 768, 4, 8, 0, 0, 336, 336, 336, 336, 64, 6, 5, 15, 1, 1, 0, 1}},
  {"LunmereGt2_5",        {PRODUCT_LUNMERE, GTTYPE_GT2_5, CORE_ORV9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {-19, "Error:Unsupported LNM GT.\n", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"CobrikPoolOfFour",    {PRODUCT_COBRIK, GTTYPE_GTA, CORE_ORV9, 18, 3, 4, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 18, 108, 1, 3, 384, 1, 8, 9, 9, 112, 112, 112, 112, 64, 6, 1, 3, 1, 1, 1, 1}},
  {"CobrikTwoSubslices",  {PRODUCT_COBRIK, GTTYPE_GTA, CORE_ORV9, 12, 2, 4, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 12, 72, 1, 2, 384, 1, 8, 9, 3, 112, 112, 112, 112, 64, 6, 1, 3, 1, 1, 1, 1}},
  {"CobrikPoolRefused",   {PRODUCT_COBRIK, GTTYPE_GTX, CORE_ORV9, 24, 3, 6, ParamMinEuInPool, 0, 0, 0, 0, 0, 0},
                          {0, "", 24, 144, 1, 3, 384, 2, 8, 15, 9, 112, 112, 112, 112, 64, 8, 1, 3, 1, 1, 1, 1}},
  {"CobrikPoolOfSix",     {PRODUCT_COBRIK, GTTYPE_GTX, CORE_ORV9, 24, 3, 6, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 24, 144, 1, 3, 384, 2, 8, 18, 6, 112, 112, 112, 112, 64, 8, 1, 3, 1, 1, 1, 1}},
  {"CobrikGtcDefaults",   {PRODUCT_COBRIK, GTTYPE_GTC, CORE_ORV9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 12, 72, 1, 2, 320, 2, 8, 12, 12, 56, 56, 56, 56, 64, 6, 1, 3, 1, 1, 1, 1}},
  {"CobrikGt1",           {PRODUCT_COBRIK, GTTYPE_GT1, CORE_ORV9, 18, 3, 9, 0, 0, 0, 0, 0, 0, 0},
                          {-19, "Error:Unsupported CBK GT.\n", 18, 0, 1, 3, 0, 0, 0, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"Dravel",              {PRODUCT_DRAVEL, GTTYPE_GTA, CORE_ORV9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 18, 108, 1, 3, 384, 2, 8, 9, 9, 112, 112, 112, 112, 64, 6, 1, 3, 1, 1, 0, 1}},
  {"DravelGtc",           {PRODUCT_DRAVEL, GTTYPE_GTC, CORE_ORV9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {-19, "Error:Unsupported DRQ GT.\n", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"Hestora",             {PRODUCT_HESTORA, GTTYPE_GTA, CORE_ORV9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "", 18, 108, 1, 3, 1280, 4, 8, 9, 0, 112, 112, 112, 112, 64, 6, 1, 3, 1, 1, 0, 1}},
  {"HestoraGt1",          {PRODUCT_HESTORA, GTTYPE_GT1, CORE_ORV9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {-19, "Error:Unsupported HZT GT.\n", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"Dornwick",            {PRODUCT_DORNWICK, GTTYPE_GT2, CORE_ORV7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {-19, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"Zorrel",              {PRODUCT_ZORREL, GTTYPE_GT2, CORE_ORV9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {-19, "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  {"PyrrinFallback",      {PRODUCT_PYRRIN, GTTYPE_GT2, CORE_ORV9_NEXT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                          {0, "Warning: PYN SSEU config not detected. Fallback to 3x8.\n",
                              23, 161, 1, 3, 768, 3, 8, 16, 0, 728, 432, 624, 432, 64, 8, 4, 9, 3, 1, 3, 1}},
  {"PyrrinOneSliceBanks", {PRODUCT_PYRRIN, GTTYPE_GT2, CORE_ORV9_NEXT, 0, 0, 0, 0, 1, 2, 12, 4, 0, 0},
                          {0, "", 12, 84, 1, 2, 1024, 4, 8, 12, 0, 728, 432, 624, 432, 64, 8, 4, 9, 3, 1, 3, 1}},
  {"PyrrinTwoReduced",    {PRODUCT_PYRRIN, GTTYPE_GT3, CORE_ORV9_NEXT, 0, 0, 0, 0, 2, 6, 48, 0, 1, 0},
                          {0, "", 48, 336, 2, 6, 1280, 5, 16, 16, 0, 728, 432, 624, 432, 64, 8, 4, 9, 3, 1, 3, 1}},
  {"PyrrinThreeSlices",   {PRODUCT_PYRRIN, GTTYPE_GT4, CORE_ORV9_NEXT, 0, 0, 0, 0, 3, 9, 72, 0, 0, 0},
                          {0, "", 72, 504, 3, 9, 2304, 9, 24, 16, 0, 728, 432, 624, 432, 64, 8, 4, 9, 3, 3, 3, 1}},
  {"PyrrinSixSlicesValidB",{PRODUCT_PYRRIN, GTTYPE_GT4, CORE_ORV9_NEXT, 0, 0, 0, 0, 6, 9, 72, 0, 0, 1},
                          {0, "", 72, 504, 6, 9, 4608, 18, 48, 16, 0, 728, 432, 624, 432, 64, 8, 4, 9, 3, 0, 3, 1}},
  {"PyrrinSevenSlices",   {PRODUCT_PYRRIN, GTTYPE_GT4, CORE_ORV9_NEXT, 0, 0, 0, 0, 7, 9, 72, 0, 0, 0},
                          {-19, "Error:Unsupported PYN GT.\n", 72, 504, 7, 9, 0, 0, 0, 16, 0, 728, 432, 624, 432, 64, 8, 4, 9, 3, 1, 3, 0}},
};
// clang-format on

class GtCases : public GtInfoTest, public ::testing::WithParamInterface<GtCase> {};

TEST_P(GtCases, FillsTheRecord) {
  const GtCase &C = GetParam();
  SimulatedGpu Gpu;
  Gpu.EuTotal = C.In.KernelEus;
  Gpu.SubsliceTotal = C.In.KernelSubslices;
  Gpu.MinEuInPool = C.In.KernelMinPool;
  ASSERT_GE(openDevice(Gpu), 0);
  if (C.In.FailParam)
    kernel().failParam(C.In.FailParam);
  PLATFORM P = {};
  P.eProductFamily = C.In.Family;
  P.eGTType = C.In.Gt;
  P.eRenderCoreFamily = C.In.Render;
  GtSystemInfo Info;
  std::memset(&Info, 0, sizeof(Info));
  Info.SliceCount = C.In.CallerSlices;
  Info.SubSliceCount = C.In.CallerSubSlices;
  Info.EUCount = C.In.CallerEus;
  Info.L3BankCount = C.In.CallerBanks;
  Info.L3BankReduced = C.In.CallerBankReduced;
  Info.EnableValidB = C.In.CallerValidB;

  testing::internal::CaptureStdout();
  const int Result = initGtSystemInfo(Fd, P, Info);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), C.Out.Output);
  ASSERT_EQ(Result, C.Out.Result);
  const GtExpected &E = C.Out;
  EXPECT_EQ(+Info.EUCount, E.Eus);
  EXPECT_EQ(+Info.ThreadCount, E.Threads);
  EXPECT_EQ(+Info.SliceCount, E.Slices);
  EXPECT_EQ(+Info.SubSliceCount, E.SubSlices);
  EXPECT_EQ(+Info.GpuL3CacheSizeInKb, E.L3Kb);
  EXPECT_EQ(+Info.L3BankCount, E.Banks);
  EXPECT_EQ(+Info.GtParamA, E.ParamA);
  EXPECT_EQ(+Info.EuCountPerPoolMax, E.PoolMax);
  EXPECT_EQ(+Info.EuCountPerPoolMin, E.PoolMin);
  EXPECT_EQ(+Info.TotalVsThreads, E.Vs);
  EXPECT_EQ(+Info.TotalHsThreads, E.Hs);
  EXPECT_EQ(+Info.TotalDsThreads, E.Ds);
  EXPECT_EQ(+Info.TotalGsThreads, E.Gs);
  EXPECT_EQ(+Info.TotalPsThreadsWindowerRange, E.Ps);
  EXPECT_EQ(+Info.MaxEuPerSubSlice, E.EuPerSubSlice);
  EXPECT_EQ(+Info.MaxSlicesSupported, E.MaxSlices);
  EXPECT_EQ(+Info.MaxSubSlicesSupported, E.MaxSubSlices);
  EXPECT_EQ(+Info.EnableMaskA, E.MaskA);
  EXPECT_EQ(+Info.EnableMaskB, E.MaskB);
  EXPECT_EQ(+Info.EnableMaskC, E.MaskC);
  EXPECT_EQ(+Info.EnableValidA, E.Valid);
  EXPECT_EQ(+Info.EnableValidB, C.In.CallerValidB ? 1 : E.Valid);
  EXPECT_EQ(+Info.EnableValidC, E.Valid);
  if (Result == 0) {
    EXPECT_EQ(+Info.GtParamB, 8);
    const bool WithC = C.In.Family == PRODUCT_COBRIK || C.In.Family == PRODUCT_PYRRIN;
    EXPECT_EQ(+Info.EnableCountA, E.Valid ? uint32_t(__builtin_popcount(E.MaskA)) : 0u);
    EXPECT_EQ(+Info.EnableCountB, E.Valid ? uint32_t(__builtin_popcount(E.MaskB)) : 0u);
    EXPECT_EQ(+Info.EnableCountC, WithC ? uint32_t(__builtin_popcount(E.MaskC)) : 0u);
  }
  for (uint8_t Byte : Info.ReservedD)
    EXPECT_EQ(Byte, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, GtCases, ::testing::ValuesIn(AllGtCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

/// Fixed cache sizes, so that no expectation depends on the host.
CpuCacheSizes fixedCaches() { return {true, true, 8192, 131072}; }

TEST_F(GtInfoTest, ProcessorCachesOnTheFamiliesThatAskForThem) {
  SimulatedGpu Gpu;
  Gpu.Registers[L4CacheRegister] = 0x21B;
  ASSERT_GE(openDevice(Gpu), 0);
  PLATFORM P = {};
  P.eProductFamily = PRODUCT_VARDOCK;
  P.eGTType = GTTYPE_GT2;
  P.eRenderCoreFamily = CORE_ORV9;
  GtSystemInfo Info = {};
  ASSERT_EQ(initGtSystemInfo(Fd, P, Info, fixedCaches), 0);
  EXPECT_EQ(+Info.CpuL3CacheSizeInKb, 8192u);
  EXPECT_EQ(+Info.L4CacheSizeInKb, 104u * 1024) << "the level-4 size comes from the register";

  P.eRenderCoreFamily = CORE_ORV8;
  Info = GtSystemInfo{};
  ASSERT_EQ(initGtSystemInfo(Fd, P, Info, fixedCaches), 0);
  EXPECT_EQ(+Info.L4CacheSizeInKb, 131072u) << "up to ORV8 the processor's level-4 size counts";

  P.eProductFamily = PRODUCT_COBRIK;
  P.eGTType = GTTYPE_GTA;
  P.eRenderCoreFamily = CORE_ORV9;
  Info = GtSystemInfo{};
  ASSERT_EQ(initGtSystemInfo(Fd, P, Info, fixedCaches), 0);
  EXPECT_EQ(+Info.CpuL3CacheSizeInKb, 0u);
  EXPECT_EQ(+Info.L4CacheSizeInKb, 0u);
}

// Deterministic cache parameter answers: type and level in EAX, ways,
// partitions and line size (each minus one) in EBX, sets minus one in ECX.
constexpr CpuCacheLeaf L1Data = {(1u << 5) | 1, (7u << 22) | 63, 63, 0};      // 32 KiB
constexpr CpuCacheLeaf L2 = {(2u << 5) | 3, (3u << 22) | 63, 1023, 0};         // 256 KiB
constexpr CpuCacheLeaf L3Small = {(3u << 5) | 3, (15u << 22) | 63, 8191, 0};   // 8 MiB
constexpr CpuCacheLeaf L3Large = {(3u << 5) | 3, (11u << 22) | (1u << 12) | 63, 16383, 0}; // 24 MiB
constexpr CpuCacheLeaf L4 = {(4u << 5) | 3, (15u << 22) | 63, 131071, 0};      // 128 MiB
constexpr CpuCacheLeaf NoMore = {0, 0, 0, 0};

struct LeafCase {
  const char *Name;
  bool HasLeaf;
  std::vector<CpuCacheLeaf> Leaves; ///< Past the end: the last one again.
  CpuCacheSizes Expected;
};

/// The answers of the case being walked, for the query function.
const LeafCase *CurrentLeaves = nullptr;
uint32_t QueriedSubLeaves = 0;

bool queryCaseLeaf(uint32_t SubLeaf, CpuCacheLeaf &Out) {
  ++QueriedSubLeaves;
  if (!CurrentLeaves->HasLeaf)
    return false;
  const std::vector<CpuCacheLeaf> &L = CurrentLeaves->Leaves;
  Out = SubLeaf < L.size() ? L[SubLeaf] : L.back();
  return true;
}

TEST(CpuCaches, WalkOfTheDeterministicCacheLeaf) {
  const LeafCase Cases[] = {
      {"no leaf", false, {}, {false, false, 0, 0}},
      {"empty leaf", true, {NoMore}, {false, false, 0, 0}},
      {"up to L3", true, {L1Data, L2, L3Small, NoMore}, {true, false, 8192, 0}},
      {"with L4", true, {L1Data, L2, L3Small, L4, NoMore}, {true, true, 8192, 131072}},
      {"later L3 replaces", true, {L3Small, L3Large, NoMore}, {true, false, 24576, 0}},
      {"never ends", true, {L1Data, L3Small}, {true, false, 8192, 0}},
  };
  for (const LeafCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    CurrentLeaves = &C;
    QueriedSubLeaves = 0;
    const CpuCacheSizes S = readCpuCacheSizes(queryCaseLeaf);
    EXPECT_EQ(S.HasL3, C.Expected.HasL3);
    EXPECT_EQ(S.HasL4, C.Expected.HasL4);
    EXPECT_EQ(S.L3Kb, C.Expected.L3Kb);
    EXPECT_EQ(S.L4Kb, C.Expected.L4Kb);
    EXPECT_LE(QueriedSubLeaves, MaxCpuCacheSubLeaves);
  }
}

} // namespace
