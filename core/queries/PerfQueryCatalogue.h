// The performance queries a context offers: chosen once, at context
// creation, by the product family of the context's GPU, and read
// afterwards by query creation, the sampling code and the discovery entry
// points.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct PLATFORM;

constexpr uint32_t kPerfQueryCatalogueSlots = 16;

/// The ids of the known performance queries.
enum PerfQueryId : uint32_t {
#define PERF_QUERY(Symbol, Id, Name) kPerfQuery##Symbol = Id,
#include "core/queries/PerfQueries.def"
};

/// The catalogue of one context. Slots are filled from 0 without gaps; an
/// empty slot holds id 0 and the name "".
struct PerfQueryCatalogue {
  int32_t queryIds[kPerfQueryCatalogueSlots];
  const char* queryNames[kPerfQueryCatalogueSlots];
  /// Reported for every query; always 0 (single-context queries).
  uint32_t capsMask;
};

/// What the metrics device reports of itself, kept beside the catalogue:
/// 0 until the first performance query that needs them fills them.
struct PerfQueryDeviceValues {
  uint32_t first;
  uint32_t second;
  uint32_t typeClass;
};

/// Fills the context's catalogue for \p platform's product family (a family
/// without performance queries gets an empty one) and clears the device
/// values beside it.
void initPerfQueryCatalogue(GlContext* ctx, const PLATFORM& platform);

/// Writes 0 to \p id, then the id of the first slot whose name equals
/// \p name exactly (case-sensitive); false when none does. A null name or
/// id writes nothing and gives false.
bool findPerfQueryIdByName(const GlContext* ctx, const char* name, uint32_t* id);

/// Whether \p id is one of the catalogue's non-zero ids.
bool perfQueryCatalogueHolds(const PerfQueryCatalogue& catalogue, uint32_t id);

} // namespace qa
