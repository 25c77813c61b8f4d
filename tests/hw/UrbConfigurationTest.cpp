// The URB of a hardware context: its size per L3 layout and GT class, the
// split between the geometry stages per stage combination, the entry
// tables the per-draw emitter reads, and the layouts too small to hold the
// stages, which set-up refuses.
#include "hw/HardwareContextInit.h"
#include "hw/L3Configuration.h"
#include "hw/UrbConfiguration.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

class Urb : public ::testing::Test {
protected:
  void TearDown() override {
    releaseUrbConfig(config);
    failHardwareContextAllocationsFrom(0);
  }
  UrbConfig config = {};
};

TEST(UrbSize, FollowsTheLayoutsUnitsAndTheClassesUnitSize) {
  struct Row {
    uint32_t gtClass, layout, bytes;
  };
  const Row rows[] = {
      {0, 0, 196608},  // 48 units of 4 KiB
      {1, 0, 393216},  // 48 units of 8 KiB
      {3, 0, 344064},  // capped on class 3 only
      {7, 0, 393216},
      {4, 5, 65536},   // 0x21: 16 units
      {0, 31, 32768},  // 0x11: 8 units
      {7, 31, 65536},
      {8, 0, 0},
      {0, 32, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(urbSizeForL3Config(r.gtClass, r.layout), r.bytes) << r.gtClass << " " << r.layout;
}

TEST(UrbSize, TheComputeRegisterAddsBitEightToTheDefaultLayout) {
  EXPECT_EQ(computeL3RegisterValue(kL3DefaultComputeIndex), 0x60000121u);
}

TEST(UrbNeed, OnlyTheVertexStageNeedsChunksWithTheClassLimits) {
  EXPECT_EQ(urbStageNeed({64, 1856, 1, 10}), 5u);
  EXPECT_EQ(urbStageNeed({34, 704, 1, 10}), 3u);
  EXPECT_EQ(urbStageNeed({0, 672, 1, 512}), 0u);
  // Small largest sizes scale the rounded minimum count: 8 × 8 = 64 units.
  EXPECT_EQ(urbStageNeed({3, 100, 1, 8}), 1u);
}

TEST_F(Urb, ClassZeroWithLayoutZeroSplitsNineteenChunks) {
  ASSERT_TRUE(initUrbConfig(config, 0, 0, nullptr));
  EXPECT_EQ(config.chunks, 19u);
  EXPECT_EQ(config.computeChunks, 22);
  EXPECT_EQ(config.previousGsEntries, 0u);
  EXPECT_EQ(config.previousDispatchMode, -1);
  EXPECT_EQ(config.urbStart, 5u);
  // VS, HS, DS, GS. f(0.4) = 7, f(0.2) = 3, f(0.3) = 5, f(0.1) = 1; the
  // vertex stage's need of 5 is above the last two bounds.
  const uint32_t expected[4][4] = {
      {19, 0, 0, 0},
      {7, 0, 0, 12},
      {5, 5, 9, 0},
      {5, 5, 3, 6},
  };
  for (uint32_t c = 0; c < 4; ++c)
    for (uint32_t s = 0; s < 4; ++s)
      EXPECT_EQ(config.split[c][s], expected[c][s]) << "combination " << c << " stage " << s;
}

TEST_F(Urb, VertexEntriesOfNineteenChunksGrowTheAllocationToStayUnderTheMaximum) {
  ASSERT_TRUE(initUrbConfig(config, 0, 0, nullptr));
  struct Row {
    uint32_t size, allocation, entries;
  };
  // 19 chunks are 2,432 units of 64 bytes.
  const Row rows[] = {{1, 1, 1856}, {2, 2, 1216}, {8, 8, 304}, {10, 10, 243}};
  for (const Row& r : rows) {
    EXPECT_EQ(config.vsTable[r.size].combination[0].allocationSize, r.allocation) << r.size;
    EXPECT_EQ(config.vsTable[r.size].combination[0].entryCount, r.entries) << r.size;
  }
  // Stages absent from a combination hold nothing there.
  EXPECT_EQ(config.gsTable[4].combination[0].entryCount, 0u);
  EXPECT_EQ(config.gsTable[4].combination[2].allocationSize, 0u);
  EXPECT_EQ(config.hsTable[4].combination[1].entryCount, 0u);
}

TEST_F(Urb, TheWorkaroundCapsTheHullMaximum) {
  WaTable wa = {};
  wa.set(WaBit44_7);
  ASSERT_TRUE(initUrbConfig(config, 0, 0, &wa));
  EXPECT_EQ(config.hs.maxEntries, 184u);
  releaseUrbConfig(config);
  ASSERT_TRUE(initUrbConfig(config, 5, 0, &wa));
  EXPECT_EQ(config.hs.maxEntries, 128u) << "already below the cap";
}

// Row 31 holds 8 layout units: 32 KiB on the classes of 4 KiB units, where
// the chunk count would wrap, and 64 KiB (3 chunks) elsewhere, fewer than
// the vertex stage needs. Set-up refuses both.
TEST_F(Urb, LayoutsTooSmallForTheStagesAreRefused) {
  for (uint32_t gtClass = 0; gtClass < 8; ++gtClass) {
    EXPECT_FALSE(initUrbConfig(config, gtClass, 31, nullptr)) << gtClass;
    EXPECT_EQ(config.vsTable, nullptr);
    EXPECT_EQ(config.gsTable, nullptr);
  }
}

// Every class and layout either refuses or gives each combination a split
// that uses exactly its chunks, and entry counts within the stage limits.
TEST_F(Urb, EveryClassAndLayoutSplitsCleanlyOrRefuses) {
  const bool present[4][4] = {
      {true, false, false, false}, {true, false, false, true}, {true, true, true, false}, {true, true, true, true}};
  for (uint32_t gtClass = 0; gtClass < 8; ++gtClass) {
    for (uint32_t layout = 0; layout < kL3ConfigurationCount; ++layout) {
      SCOPED_TRACE(testing::Message() << "class " << gtClass << " layout " << layout);
      if (!initUrbConfig(config, gtClass, layout, nullptr)) {
        EXPECT_EQ(config.vsTable, nullptr);
        continue;
      }
      const UrbStageLimits* limits[4] = {&config.vs, &config.hs, &config.ds, &config.gs};
      const UrbEntryRecord* tables[4] = {config.vsTable, config.hsTable, config.dsTable, config.gsTable};
      for (uint32_t c = 0; c < 4; ++c) {
        uint64_t sum = 0;
        for (uint32_t s = 0; s < 4; ++s) {
          EXPECT_LE(config.split[c][s], config.chunks);
          sum += config.split[c][s];
          if (!present[c][s])
            continue;
          for (uint32_t size = 1; size <= limits[s]->maxEntrySize; ++size) {
            const uint32_t entries = tables[s][size].combination[c].entryCount;
            EXPECT_LE(entries, limits[s]->maxEntries);
            EXPECT_GE(entries, limits[s]->minEntries);
            EXPECT_GE(tables[s][size].combination[c].allocationSize, size);
          }
        }
        EXPECT_EQ(sum, config.chunks) << "combination " << c;
      }
      releaseUrbConfig(config);
    }
  }
}

TEST_F(Urb, AFailedTableAllocationFreesTheTablesBuilt) {
  for (uint32_t nth = 1; nth <= 4; ++nth) {
    failHardwareContextAllocationsFrom(nth);
    EXPECT_FALSE(initUrbConfig(config, 0, 0, nullptr)) << nth;
    EXPECT_EQ(config.vsTable, nullptr);
    EXPECT_EQ(config.hsTable, nullptr);
  }
  failHardwareContextAllocationsFrom(5);
  EXPECT_TRUE(initUrbConfig(config, 0, 0, nullptr));
}

} // namespace
} // namespace qa
