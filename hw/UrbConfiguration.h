//===- hw/UrbConfiguration.h - The URB split and its entry tables ---------===//
//
// The URB is the part of the L3 cache the geometry stages share; its size
// follows from the context's L3 layout and GT class. A hardware context
// splits it once, at set-up, between the vertex, hull, domain and geometry
// stages for each of the four stage combinations (the pipeline shapes: 0
// vertex only, 1 with geometry, 2 with tessellation, 3 with both), and
// tabulates per stage and entry size how large an allocation and how many
// entries each combination gets. The per-draw URB emitter reads the tables.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"

#include <cstdint>

namespace qa {

constexpr uint32_t kUrbCombinationCount = 4;

/// One stage's entry limits; sizes in 64-byte units.
struct UrbStageLimits {
  uint32_t minEntries;
  uint32_t maxEntries;
  uint32_t minEntrySize;
  uint32_t maxEntrySize;
};

/// What one entry size gives a stage in each combination; {0, 0} where the
/// stage is absent.
struct UrbEntryRecord {
  struct {
    uint32_t allocationSize;
    uint32_t entryCount;
  } combination[kUrbCombinationCount];
};

/// A stage's URB entries: entry size in 64-byte units and entry count.
struct UrbStageAllocation {
  uint32_t entrySize;
  uint32_t entryCount;
};

/// The geometry-processing stages in the URB's order.
enum class UrbStage : uint32_t { Vertex = 0, Hull = 1, Domain = 2, Geometry = 3 };
constexpr uint32_t kUrbStageCount = 4;

struct UrbConfig {
  /// The geometry entry count and dispatch mode of the previous emission;
  /// none yet.
  uint32_t previousGsEntries;
  int32_t previousDispatchMode;
  /// 8 KiB chunks available to the geometry stages.
  uint32_t chunks;
  /// Where the stages' share starts, in chunks.
  uint32_t urbStart;
  UrbStageLimits vs, hs, ds, gs;
  int32_t computeChunks;
  /// Chunks of VS, HS, DS and GS in each combination.
  uint32_t split[kUrbCombinationCount][4];
  /// Indexed by entry size, each maxEntrySize + 1 records long; owned.
  UrbEntryRecord* vsTable;
  UrbEntryRecord* hsTable;
  UrbEntryRecord* dsTable;
  UrbEntryRecord* gsTable;
  /// What each stage (UrbStage order) has now; 0 entries of size 0 until a
  /// variant asks for more.
  UrbStageAllocation allocation[kUrbStageCount];
};

/// The URB bytes of an L3 layout on a GT class; 0 past either table.
uint32_t urbSizeForL3Config(uint32_t gtClass, uint32_t layout);

/// The chunks a stage needs at its largest entry size with its minimum
/// entry count.
uint32_t urbStageNeed(const UrbStageLimits& limits);

/// Fills config from the GT class, the context's 3D L3 row and the
/// workaround table (null reads as no bits set): limits, split and tables,
/// allocated as the hardware context's other blocks are. False, with every
/// table freed and config cleared, when a table cannot be allocated or the
/// layout's URB cannot hold the stages' minimum needs (a split with a
/// negative share is never programmed).
bool initUrbConfig(UrbConfig& config, uint32_t gtClass, uint32_t l3Row, const WaTable* wa);

/// Frees the tables and clears config; a cleared config is accepted.
void releaseUrbConfig(UrbConfig& config);

/// The L3 control value for entering the compute pipeline: the compute
/// layout's row with bit 8 set.
uint32_t computeL3RegisterValue(uint32_t computeLayout);

} // namespace qa
