//===- hw/UrbConfiguration.cpp - The URB split and its entry tables -------===//
#include "hw/UrbConfiguration.h"

#include "hw/HardwareContextInit.h"
#include "hw/L3Configuration.h"

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kGtClassCount = 8;
constexpr uint32_t kChunkBytes = 8192;
/// The URB bytes kept back before the geometry stages' chunks.
constexpr uint32_t kReservedUrbBytes = 32768;
/// Entry sizes are in 64-byte units, chunks of 8 KiB hold 128 of them.
constexpr uint32_t kUnitsPerChunk = 128;
constexpr uint32_t kCappedGtClass = 3;
// This is 42 chunks of 8 KiB, which leaves 37 for the stages once initUrbConfig has taken off the
// reserve and one more chunk.
constexpr uint32_t kCappedUrbBytes = 344064;
constexpr uint32_t kWorkaroundHsMaximum = 184;

constexpr uint32_t kKibPerLayoutUnit[kGtClassCount] = {4, 8, 8, 8, 4, 4, 4, 8};

/// Minimum and maximum entries of VS, HS, DS and GS per GT class.
struct ClassLimits {
  uint32_t entries[4][2];
};
// Rows are indexed by GT class and their pairs by the Stage order, which initUrbConfig relies on
// when it copies them into the limits. A maximum must not be 0, since entriesFor divides by it.
constexpr ClassLimits kClassLimits[kGtClassCount] = {
    {{{64, 1856}, {0, 672}, {0, 1120}, {0, 640}}},   {{{64, 1856}, {0, 672}, {0, 1120}, {0, 640}}},
    {{{64, 1856}, {0, 672}, {0, 1120}, {0, 640}}},   {{{64, 1856}, {0, 672}, {0, 1120}, {0, 640}}},
    {{{34, 704}, {0, 256}, {0, 416}, {0, 256}}},     {{{34, 352}, {0, 128}, {0, 208}, {0, 128}}},
    {{{34, 704}, {0, 256}, {0, 416}, {0, 256}}},     {{{64, 4512}, {0, 1728}, {0, 4416}, {0, 1728}}},
};

/// Largest entry size of VS, HS, DS and GS; every stage's smallest is 1.
constexpr uint32_t kMaxEntrySize[4] = {10, 512, 10, 512};

enum Stage : uint32_t { Vs, Hs, Ds, Gs };

/// The stages present in each combination.
constexpr bool kPresent[kUrbCombinationCount][4] = {
    {true, false, false, false},
    {true, false, false, true},
    {true, true, true, false},
    {true, true, true, true},
};

uint32_t roundUp8(uint32_t value) { return (value + 7) & ~7u; }
uint32_t roundDown8(uint32_t value) { return value & ~7u; }

/// T × x in single precision, truncated toward zero.
int32_t fraction(uint32_t total, float x) { return int32_t(float(total) * x); }

/// Grows a stage's share toward its bound while the spare lasts.
uint32_t takeUpTo(int32_t need, int32_t bound, int32_t& spare) {
  // A stage already at or above its bound keeps its need, so a bound never takes chunks away. With
  // need 2, bound 4 and spare 5 the result is 4 and 3 chunks stay spare; with bound 10 it is 7 and
  // none stay.
  if (spare <= 0 || need >= bound)
    return uint32_t(need);
  const int32_t share = need + spare < bound ? need + spare : bound;
  spare -= share - need;
  return uint32_t(share);
}

// Each shape first covers its stages' needs, then hands out the spare in stage order up to a
// fraction of the total, and the last stage takes the rest, so the shares add up to the total. The
// needs must have passed needsFit, or the spare would be negative.
void splitUrb(UrbConfig& config, const uint32_t need[4]) {
  const uint32_t total = config.chunks;
  const int32_t t = int32_t(total);
  const int32_t n[4] = {int32_t(need[Vs]), int32_t(need[Hs]), int32_t(need[Ds]), int32_t(need[Gs])};
  // Absent stages must read as 0, because emitUrbAllocation adds every stage's split to the
  // running start.
  std::memset(config.split, 0, sizeof config.split);

  config.split[0][Vs] = total;

  // With 19 chunks, a vertex need of 5 and a geometry need of 0, the spare is 14. The vertex bound
  // is 7, so vertex gets 7 and geometry the other 12.
  int32_t spare = t - n[Vs] - n[Gs];
  config.split[1][Vs] = takeUpTo(n[Vs], fraction(total, 0.4f), spare);
  config.split[1][Gs] = uint32_t(n[Gs] + spare);

  spare = t - n[Vs] - n[Hs] - n[Ds];
  config.split[2][Vs] = takeUpTo(n[Vs], fraction(total, 0.2f), spare);
  config.split[2][Hs] = takeUpTo(n[Hs], fraction(total, 0.3f), spare);
  config.split[2][Ds] = uint32_t(n[Ds] + spare);

  // With the same numbers the vertex bound is 1, so vertex keeps its 5; hull grows to 5, domain to
  // 3, and geometry gets the remaining 6.
  spare = t - n[Vs] - n[Hs] - n[Ds] - n[Gs];
  config.split[3][Vs] = takeUpTo(n[Vs], fraction(total, 0.1f), spare);
  config.split[3][Hs] = takeUpTo(n[Hs], fraction(total, 0.3f), spare);
  config.split[3][Ds] = takeUpTo(n[Ds], fraction(total, 0.2f), spare);
  config.split[3][Gs] = uint32_t(n[Gs] + spare);
}

/// {allocation size, entries} of a stage with chunks c at entry size i.
void entriesFor(const UrbStageLimits& limits, uint32_t c, uint32_t i, uint32_t& allocation,
                uint32_t& entries) {
  const uint32_t units = c * kUnitsPerChunk;
  const uint32_t m = limits.minEntries;
  const uint32_t M = limits.maxEntries;
  // When the chunks could hold more than M entries, the entries are widened instead. With 20
  // chunks (2560 units) and M = 640, size 2 becomes 4, and exactly 640 entries fit.
  const uint32_t a = i > units / M ? i : units / M;
  allocation = a;
  if (a > 8) {
    // The minimum wins over what fits; urbStageNeed has reserved enough chunks for it.
    const uint32_t fit = units / a > m ? units / a : m;
    entries = fit < M ? fit : M;
    return;
  }
  // Up to 8 units the count must be a multiple of 8. With 3 chunks, size 7 and m = 0, 384 / 7 = 54
  // is rounded down to 48.
  uint32_t e = roundUp8(m);
  if (units / a > e)
    e = units / a;
  const uint32_t cap = roundDown8(M);
  entries = roundDown8(e < cap ? e : cap);
}

UrbEntryRecord* buildTable(const UrbConfig& config, const UrbStageLimits& limits, Stage stage) {
  // Records are indexed by entry size itself, so one extra is needed for the largest size, and
  // record 0 is never filled.
  const uint32_t records = limits.maxEntrySize + 1;
  auto* table = reinterpret_cast<UrbEntryRecord*>(allocateAligned16(sizeof(UrbEntryRecord) * records));
  if (!table)
    return nullptr;
  for (uint32_t size = limits.minEntrySize; size <= limits.maxEntrySize; ++size)
    for (uint32_t combination = 0; combination < kUrbCombinationCount; ++combination)
      if (kPresent[combination][stage])
        entriesFor(limits, config.split[combination][stage], size,
                   table[size].combination[combination].allocationSize,
                   table[size].combination[combination].entryCount);
  return table;
}

/// False when some combination's needs exceed the chunks.
bool needsFit(uint32_t total, const uint32_t need[4]) {
  // Each row of kPresent is one shape, and every shape has to fit because splitUrb divides the
  // chunks for all of them.
  for (const bool* present : kPresent) {
    uint64_t sum = 0;
    for (uint32_t stage = 0; stage < 4; ++stage)
      sum += present[stage] ? need[stage] : 0;
    if (sum > total)
      return false;
  }
  return true;
}

} // namespace

uint32_t urbSizeForL3Config(uint32_t gtClass, uint32_t layout) {
  if (gtClass >= kGtClassCount || layout >= kL3ConfigurationCount)
    return 0;
  // Bits 1 to 7 of the control value count the URB's layout units. A low byte of 0x30 means 24
  // units, or 192 KiB at 8 KiB per unit.
  const uint32_t units = (l3ControlValue(layout) & 0xFF) >> 1;
  const uint32_t size = units * kKibPerLayoutUnit[gtClass] * 1024;
  return gtClass == kCappedGtClass && size > kCappedUrbBytes ? kCappedUrbBytes : size;
}

uint32_t urbStageNeed(const UrbStageLimits& limits) {
  const uint32_t largest = limits.maxEntrySize;
  const uint32_t m = limits.minEntries;
  uint32_t need;
  if (largest < 9) {
    need = largest * roundUp8(m);
  } else {
    // Two cases have to fit: the minimum count at the largest size, and the minimum rounded up to
    // a multiple of 8 at size 8. For 34 entries of up to 10 units these are 340 and 320 units, so
    // 340 counts and rounds up to 3 chunks.
    need = largest * m;
    if (limits.minEntrySize < 9 && need < roundUp8(m) * 8)
      need = roundUp8(m) * 8;
  }
  return (need + 127) / 128;
}

bool initUrbConfig(UrbConfig& config, uint32_t gtClass, uint32_t l3Row, const WaTable* wa) {
  // The reset drops table pointers without freeing them, so a config that still holds tables must
  // go through releaseUrbConfig first.
  config = UrbConfig{};
  // No dispatch mode is -1, so the geometry shrink flush cannot trigger on this initial value.
  config.previousDispatchMode = -1;
  config.urbStart = 5;
  if (gtClass >= kGtClassCount)
    return false;
  const uint32_t bytes = urbSizeForL3Config(gtClass, l3Row);
  // A URB too small for the reserve and one chunk would wrap the count.
  if (bytes < kReservedUrbBytes + kChunkBytes)
    return false;
  // The count matches urbStart: a URB of 196608 bytes is 24 chunks, of which 19 remain here, and 5
  // + 19 ends exactly at its end.
  config.chunks = (bytes - kReservedUrbBytes) / kChunkBytes - 1;
  config.computeChunks = int32_t((bytes - kChunkBytes) / kChunkBytes) - 1;

  UrbStageLimits* limits[4] = {&config.vs, &config.hs, &config.ds, &config.gs};
  uint32_t need[4];
  for (uint32_t stage = 0; stage < 4; ++stage) {
    const auto& entries = kClassLimits[gtClass].entries[stage];
    *limits[stage] = {entries[0], entries[1], 1, kMaxEntrySize[stage]};
  }
  // The lower hull maximum has to be in place before the needs and tables are computed, since
  // entriesFor sizes entries from it.
  if (wa && wa->has(WaBit44_7) && config.hs.maxEntries > kWorkaroundHsMaximum)
    config.hs.maxEntries = kWorkaroundHsMaximum;
  for (uint32_t stage = 0; stage < 4; ++stage)
    need[stage] = urbStageNeed(*limits[stage]);
  if (!needsFit(config.chunks, need))
    return false;
  splitUrb(config, need);

  // Each table is built only if the one before it succeeded, so a non-null gsTable proves that all
  // four exist.
  config.vsTable = buildTable(config, config.vs, Vs);
  config.hsTable = config.vsTable ? buildTable(config, config.hs, Hs) : nullptr;
  config.dsTable = config.hsTable ? buildTable(config, config.ds, Ds) : nullptr;
  config.gsTable = config.dsTable ? buildTable(config, config.gs, Gs) : nullptr;
  if (!config.gsTable) {
    releaseUrbConfig(config);
    return false;
  }
  return true;
}

void releaseUrbConfig(UrbConfig& config) {
  for (UrbEntryRecord* table : {config.vsTable, config.hsTable, config.dsTable, config.gsTable})
    freeAligned16(table);
  // Clearing the pointers keeps a second release from freeing the tables again and makes later
  // requirement lookups return 0.
  config = UrbConfig{};
}

// Bit 8 lies above the low byte from which urbSizeForL3Config reads the URB size, so setting it
// leaves that field unchanged.
uint32_t computeL3RegisterValue(uint32_t computeLayout) { return l3ControlValue(computeLayout) | 0x100; }

} // namespace qa
