// The catalogue rows by product family, and the name lookup.
#include "core/queries/PerfQueryCatalogue.h"

#include "core/context/GlContext.h"
#include "device/PlatformRecords.h"

#include <cstring>

namespace qa {
namespace {

/// The families that share a row, and the row's ids in slot order; both
/// lists end at their first 0 (PRODUCT_UNKNOWN has no row).
struct CatalogueRow {
  // A row with fewer than six families is padded with zeros by aggregate initialisation; the last
  // row uses all six places, so it has no terminator and the array bound ends the list.
  ProductFamily families[6];
  uint32_t ids[kPerfQueryCatalogueSlots];
};

// Position in a row is the slot number the context will show, so reordering ids moves queries
// between slots. The longest row has 12 ids, which leaves 4 of the 16 slots zero.
constexpr CatalogueRow kCatalogueRows[] = {
    {{PRODUCT_DORNWICK},
     {kPerfQueryDwkHardwareCounters, kPerfQueryPipelineStatistics, kPerfQueryRenderBasic,
      kPerfQueryRawHardwareCountersSet0, kPerfQueryRawHardwareCountersSet1, kPerfQueryRawHardwareCountersSet2,
      kPerfQueryRawPipelineStatistics, kPerfQueryRawOverride}},
    {{PRODUCT_TEMBRAL},
     {kPerfQueryTmbGthHardwareCounters, kPerfQueryTmbGtmHardwareCounters, kPerfQueryPipelineStatistics,
      kPerfQueryRenderBasic, kPerfQueryRawHardwareCountersSet0, kPerfQueryRawHardwareCountersSet1,
      kPerfQueryRawHardwareCountersSet2, kPerfQueryRawPipelineStatistics, kPerfQueryRawOverride}},
    {{PRODUCT_SOLMORE},
     {kPerfQuerySlqHardwareCountersSet1, kPerfQuerySlqHardwareCountersSet2, kPerfQuerySlqHardwareCountersSet3,
      kPerfQueryPipelineStatistics, kPerfQueryRenderBasic, kPerfQueryRawHardwareCountersSet0,
      kPerfQueryRawHardwareCountersSet1, kPerfQueryRawHardwareCountersSet2, kPerfQueryRawPipelineStatistics,
      kPerfQueryRawOverride, kPerfQueryNullHardware, kPerfQueryFrequencyOverride}},
    {{PRODUCT_MIRRANT, PRODUCT_PALVINE, PRODUCT_VARDOCK, PRODUCT_LUNMERE, PRODUCT_COBRIK, PRODUCT_HESTORA},
     {kPerfQueryPipelineStatistics, kPerfQueryRenderBasic, kPerfQueryRawHardwareCountersSet0,
      kPerfQueryRawHardwareCountersSet1, kPerfQueryRawHardwareCountersSet2, kPerfQueryRawPipelineStatistics,
      kPerfQueryRawOverride, kPerfQueryNullHardware, kPerfQueryFrequencyOverride}},
};

struct QueryName {
  uint32_t id;
  const char* name;
};

// Expanded from the same list as the PerfQueryId enumerators, so an id added there gains its name
// here as well.
constexpr QueryName kQueryNames[] = {
#define PERF_QUERY(Symbol, Id, Name) {Id, Name},
#include "core/queries/PerfQueries.def"
};

// The returned pointer has static storage, which lets a catalogue keep it without copying or
// freeing.
const char* nameOf(uint32_t id) {
  for (const QueryName& entry : kQueryNames)
    if (entry.id == id)
      return entry.name;
  return "";
}

const CatalogueRow* rowOf(ProductFamily family) {
  // The zero padding of the short rows equals PRODUCT_UNKNOWN, so without this test an unknown
  // family would match the first row and receive its queries.
  if (family == PRODUCT_UNKNOWN)
    return nullptr;
  for (const CatalogueRow& row : kCatalogueRows)
    for (ProductFamily member : row.families)
      if (member == family)
        return &row;
  return nullptr;
}

} // namespace

void initPerfQueryCatalogue(GlContext* ctx, const PLATFORM& platform) {
  PerfQueryCatalogue& catalogue = ctx->perfQueryCatalogue;
  // Every slot is reset before the row lookup, so a family without a row ends with an empty
  // catalogue, and names are "" rather than null.
  for (uint32_t slot = 0; slot < kPerfQueryCatalogueSlots; ++slot) {
    catalogue.queryIds[slot] = 0;
    catalogue.queryNames[slot] = "";
  }
  catalogue.capsMask = 0;
  ctx->perfQueryDeviceValues = PerfQueryDeviceValues{};
  const CatalogueRow* row = rowOf(platform.eProductFamily);
  if (!row)
    return;
  // The bound is tested before the id is read, so a row filling all 16 slots would also end
  // correctly. An eight-id row fills slots 0 to 7 and stops at the 0 in slot 8.
  for (uint32_t slot = 0; slot < kPerfQueryCatalogueSlots && row->ids[slot] != 0; ++slot) {
    catalogue.queryIds[slot] = int32_t(row->ids[slot]);
    catalogue.queryNames[slot] = nameOf(row->ids[slot]);
  }
}

bool findPerfQueryIdByName(const GlContext* ctx, const char* name, uint32_t* id) {
  if (!name || !id)
    return false;
  *id = 0;
  const PerfQueryCatalogue& catalogue = ctx->perfQueryCatalogue;
  // The slots are filled without gaps: the empty ones hold "" and must not
  // answer an empty name with id 0 as if it were found.
  for (uint32_t slot = 0; slot < kPerfQueryCatalogueSlots && catalogue.queryIds[slot] != 0; ++slot) {
    // The lowest slot wins if two names are equal.
    if (std::strcmp(catalogue.queryNames[slot], name) == 0) {
      *id = uint32_t(catalogue.queryIds[slot]);
      return true;
    }
  }
  return false;
}

bool perfQueryCatalogueHolds(const PerfQueryCatalogue& catalogue, uint32_t id) {
  // Empty slots hold 0, so the scan below would otherwise report id 0 as offered.
  if (id == 0)
    return false;
  for (int32_t slotId : catalogue.queryIds)
    if (uint32_t(slotId) == id)
      return true;
  return false;
}

} // namespace qa
