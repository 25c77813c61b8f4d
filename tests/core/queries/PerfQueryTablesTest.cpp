// The performance-query catalogue of each product family on a hand-made
// context, its name lookup, and the counter descriptor tables: the
// expected ids, names, counts and data sizes are the documented ones, and
// every offset is laid out again here from the counters' own widths.
#include "core/context/GlContext.h"
#include "core/queries/PerfCounterDescriptors.h"
#include "core/queries/PerfQueryCatalogue.h"
#include "device/PlatformRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace qa {
namespace {

// Checks which performance queries a product family offers and how the counters behind them are
// laid out. The parameterised fixture builds a fresh context for each case and fills its catalogue
// for one family, and the tests then read the slots directly and through the name lookup. The
// counter-table tests need no context: they go from a query id to its table and from a counter id,
// counted from 1, to its descriptor. The two halves cover different ids, since a catalogue also
// holds queries such as 526 and 770 for which no counter table exists.
constexpr uint32_t kRawCountersSet0 = 0x80000203;
constexpr uint32_t kRawCountersSet1 = 0x80000204;
constexpr uint32_t kRawCountersSet2 = 0x80000205;
constexpr uint32_t kRawPipeline = 0x80000106;
constexpr uint32_t kRawOverride = 0x80000301;

// Both catalogue tests draw on this map. The slot test looks ids up with at(), which throws for an
// id missing here, so a new id in a family's row needs its name added first. The lookup test walks
// the whole map, so every entry a family lacks also serves as a name that must not be found.
const std::map<uint32_t, std::string>& perfQueryNamesById() {
  static const std::map<uint32_t, std::string> names = {
      {258, "Zarel_Pipeline_Query"},
      {516, "Zarel_Lumo_DWK_Hardware_Counters"},
      {517, "Zarel_Lumo_TMB_GTM_Hardware_Counters"},
      {518, "Zarel_Lumo_TMB_GTH_Hardware_Counters"},
      {519, "Zarel_Lumo_SLQ_Hardware_Counters_Set_1"},
      {520, "Zarel_Lumo_SLQ_Hardware_Counters_Set_2"},
      {521, "Zarel_Lumo_SLQ_Hardware_Counters_Set_3"},
      {526, "Zarel_Lumo_QX_Render_Basic_Hardware_Counters"},
      {770, "Zarel_Null_Hardware_Query"},
      {771, "Zarel_Freq_Override_Query"},
      {kRawPipeline, "Zarel_Raw_Pipeline_Statistics_Query"},
      {kRawCountersSet0, "Zarel_Raw_Hardware_Counters_Set_0_Query"},
      {kRawCountersSet1, "Zarel_Raw_Hardware_Counters_Set_1_Query"},
      {kRawCountersSet2, "Zarel_Raw_Hardware_Counters_Set_2_Query"},
      {kRawOverride, "Zarel_Raw_Override_Query"},
  };
  return names;
}

// The order is part of the expectation, because ids are compared slot by slot: 258 must be in slot
// 0, 526 in slot 1 and 771 in slot 8. Six families share this row.
const std::vector<uint32_t> kGeneralRow = {258, 526, kRawCountersSet0, kRawCountersSet1, kRawCountersSet2,
                                           kRawPipeline, kRawOverride, 770, 771};

// The ids stand in slot order. An empty list means that the family gets no queries, so every slot
// must be blank.
struct CatalogueCase {
  ProductFamily family;
  std::vector<uint32_t> ids;
};

class PerfCatalogueOfFamily : public ::testing::TestWithParam<CatalogueCase> {
protected:
  void SetUp() override {
    ctx_ = allocateGlContext();
    ASSERT_NE(ctx_, nullptr);
    PLATFORM platform{};
    platform.eProductFamily = GetParam().family;
    initPerfQueryCatalogue(ctx_, platform);
  }
  void TearDown() override { freeGlContext(ctx_); }

  // A fatal failure in SetUp skips the test body but still runs TearDown, so the pointer needs a
  // defined value from the start.
  GlContext* ctx_ = nullptr;
};

TEST_P(PerfCatalogueOfFamily, HoldsTheFamilysIdsAndNamesFromSlotZero) {
  const std::vector<uint32_t>& ids = GetParam().ids;
  const PerfQueryCatalogue& catalogue = ctx_->perfQueryCatalogue;
  // The loop covers all slots, not just the expected ids, so a surplus entry fails too. With the
  // eight ids of PRODUCT_DORNWICK, slots 0 to 7 must match and slot 8 onwards must hold id 0 and
  // an empty, non-null name.
  for (uint32_t slot = 0; slot < kPerfQueryCatalogueSlots; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    if (slot < ids.size()) {
      // Raw ids such as 0x80000203 have bit 31 set, so the comparison is made on unsigned values.
      EXPECT_EQ(uint32_t(catalogue.queryIds[slot]), ids[slot]);
      EXPECT_STREQ(catalogue.queryNames[slot], perfQueryNamesById().at(ids[slot]).c_str());
    } else {
      EXPECT_EQ(catalogue.queryIds[slot], 0);
      EXPECT_STREQ(catalogue.queryNames[slot], "");
    }
  }
  EXPECT_EQ(catalogue.capsMask, 0u);
}

TEST_P(PerfCatalogueOfFamily, FindsExactlyItsOwnNames) {
  const std::vector<uint32_t>& ids = GetParam().ids;
  for (const auto& [id, name] : perfQueryNamesById()) {
    SCOPED_TRACE(name);
    // The marker shows that a failed lookup really writes 0 to the output instead of leaving it
    // untouched.
    uint32_t found = 0xDEAD;
    const bool held = std::find(ids.begin(), ids.end(), id) != ids.end();
    EXPECT_EQ(findPerfQueryIdByName(ctx_, name.c_str(), &found), held);
    EXPECT_EQ(found, held ? id : 0u);
  }
  // An empty slot's "" is no name of a query.
  uint32_t found = 0xDEAD;
  EXPECT_FALSE(findPerfQueryIdByName(ctx_, "", &found));
  EXPECT_EQ(found, 0u);
}

// Families with their own hardware counter queries list those before 258, and PRODUCT_TEMBRAL has
// 518 ahead of 517. Of these three, PRODUCT_SOLMORE alone also ends with 770 and 771.
INSTANTIATE_TEST_SUITE_P(
    Families, PerfCatalogueOfFamily,
    ::testing::Values(
        CatalogueCase{PRODUCT_DORNWICK,
                      {516, 258, 526, kRawCountersSet0, kRawCountersSet1, kRawCountersSet2, kRawPipeline,
                       kRawOverride}},
        CatalogueCase{PRODUCT_TEMBRAL,
                      {518, 517, 258, 526, kRawCountersSet0, kRawCountersSet1, kRawCountersSet2, kRawPipeline,
                       kRawOverride}},
        CatalogueCase{PRODUCT_SOLMORE,
                      {519, 520, 521, 258, 526, kRawCountersSet0, kRawCountersSet1, kRawCountersSet2,
                       kRawPipeline, kRawOverride, 770, 771}},
        CatalogueCase{PRODUCT_MIRRANT, kGeneralRow}, CatalogueCase{PRODUCT_PALVINE, kGeneralRow},
        CatalogueCase{PRODUCT_VARDOCK, kGeneralRow}, CatalogueCase{PRODUCT_LUNMERE, kGeneralRow},
        CatalogueCase{PRODUCT_COBRIK, kGeneralRow}, CatalogueCase{PRODUCT_HESTORA, kGeneralRow},
        CatalogueCase{PRODUCT_ZORREL, {}}, CatalogueCase{PRODUCT_DRAVEL, {}},
        CatalogueCase{PRODUCT_UNKNOWN, {}}, CatalogueCase{PRODUCT_PYRRIN, {}},
        CatalogueCase{ProductFamily(24), {}}),
    [](const ::testing::TestParamInfo<CatalogueCase>& info) {
      // GoogleTest needs a distinct suffix for each case, so a family can appear just once in the
      // list above.
      return "Family" + std::to_string(int(info.param.family));
    });

TEST(PerfCatalogueLookup, IsCaseSensitiveAndWritesNothingForNullArguments) {
  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  PLATFORM platform{};
  platform.eProductFamily = PRODUCT_DORNWICK;
  initPerfQueryCatalogue(ctx, platform);
  uint32_t id = 0xDEAD;
  EXPECT_TRUE(findPerfQueryIdByName(ctx, "Zarel_Pipeline_Query", &id));
  EXPECT_EQ(id, 258u);
  id = 0xDEAD;
  EXPECT_FALSE(findPerfQueryIdByName(ctx, "zarel_pipeline_query", &id));
  EXPECT_EQ(id, 0u);
  id = 0xDEAD;
  // A null name differs from an unknown one: the unknown name above set the output to 0, while
  // here the marker must survive. The call after it shows that a null output makes the lookup
  // return false even for a name the catalogue holds.
  EXPECT_FALSE(findPerfQueryIdByName(ctx, nullptr, &id));
  EXPECT_EQ(id, 0xDEADu);
  EXPECT_FALSE(findPerfQueryIdByName(ctx, "Zarel_Pipeline_Query", nullptr));
  freeGlContext(ctx);
}

/// The documented shape of each table-backed query.
struct PerfTableShape {
  uint32_t queryId;
  uint32_t counters;
  uint32_t dataSize;
};

// The sizes are in bytes and include alignment gaps. Query 258 has seven counters of 8 bytes each,
// giving 56.
constexpr PerfTableShape kPerfTableShapes[] = {
    {258, 7, 56}, {516, 40, 240}, {517, 38, 224}, {518, 33, 192}, {519, 40, 240}, {520, 42, 256}, {521, 42, 256},
};

TEST(PerfCounterTables, HaveTheDocumentedCountsAndLayOutByTheAlignmentRule) {
  for (const PerfTableShape& shape : kPerfTableShapes) {
    SCOPED_TRACE("query " + std::to_string(shape.queryId));
    const PerfCounterTable* table = perfCounterTableOf(shape.queryId);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, shape.counters);
    uint32_t end = 0;
    for (uint32_t id = 1; id <= table->count; ++id) {
      const PerfCounterDescriptor& counter = perfCounterOf(*table, id);
      SCOPED_TRACE(counter.name);
      // This has to stop the test, because the width is the divisor in the loop below and a width
      // of 0 would divide by zero.
      ASSERT_TRUE(counter.dataSize == 4 || counter.dataSize == 8);
      EXPECT_EQ(counter.valid, 1);
      // Each counter starts at the next multiple of its own width. In query 518, counter 18 takes
      // 4 bytes at 72 and ends at 76, so the 8-byte counter 19 moves up to 80.
      uint32_t expected = end;
      while (expected % counter.dataSize != 0)
        ++expected;
      EXPECT_EQ(counter.offset, expected);
      end = expected + counter.dataSize;
    }
    // No padding follows the last counter: in query 516 it starts at 232, takes 8 bytes and ends
    // at 240, the size of the whole record.
    EXPECT_EQ(end, shape.dataSize);
    EXPECT_EQ(table->dataSize, shape.dataSize);
  }
}

// A counter name must mean the same width, types and raw maximum in every table. Offsets are left
// out because they depend on the counters that come before.
TEST(PerfCounterTables, GiveEachNameOneClassEverywhere) {
  using ClassOf = std::tuple<uint32_t, uint32_t, uint32_t, uint64_t>;
  std::map<std::string, ClassOf> classes;
  for (const PerfTableShape& shape : kPerfTableShapes) {
    const PerfCounterTable& table = *perfCounterTableOf(shape.queryId);
    for (uint32_t id = 1; id <= table.count; ++id) {
      const PerfCounterDescriptor& c = perfCounterOf(table, id);
      const ClassOf kind{c.dataSize, c.counterType, c.dataType, c.rawMax};
      // emplace keeps the entry already stored, so each later use of a name is compared with its
      // first appearance.
      auto [place, fresh] = classes.emplace(c.name, kind);
      EXPECT_TRUE(fresh || place->second == kind) << c.name << " in query " << shape.queryId;
    }
  }
}

TEST(PerfCounterTables, ReturnTheEmptyRecordOutsideATable) {
  const PerfCounterTable& table = *perfCounterTableOf(258);
  // Ids run from 1 to 7 in this table, so 0 and 8 are the nearest misses on either side, and the
  // largest value would expose a bounds check that wraps.
  for (uint32_t id : {0u, 8u, 0xFFFFFFFFu}) {
    const PerfCounterDescriptor& c = perfCounterOf(table, id);
    // The addresses are compared: the result must be the shared empty record itself, not an equal
    // copy.
    EXPECT_EQ(&c, &emptyPerfCounterDescriptor);
  }
  const PerfCounterDescriptor& empty = emptyPerfCounterDescriptor;
  EXPECT_EQ(empty.valid, 0);
  EXPECT_EQ(empty.name, nullptr);
  EXPECT_EQ(empty.description, nullptr);
  // The OR is 0 only when all four fields are 0.
  EXPECT_EQ(empty.offset | empty.dataSize | empty.counterType | empty.dataType, 0u);
  EXPECT_EQ(empty.rawMax, 0u);
  // 257 and 522 lie just outside the ids that have tables, while the last four are catalogue
  // queries without one.
  for (uint32_t query : {0u, 257u, 522u, 526u, 770u, 771u, kRawPipeline})
    EXPECT_EQ(perfCounterTableOf(query), nullptr) << query;
}

struct PerfRecordCase {
  uint32_t queryId;
  uint32_t counterId;
  const char* name;
  uint32_t offset;
  uint32_t dataSize;
  uint32_t counterType;
  uint32_t dataType;
  uint64_t rawMax;
};

TEST(PerfCounterTables, HoldTheDocumentedRecords) {
  // The rows for counters 36 to 40 pin a change of width: 37 and 38 share the eight bytes from
  // 216, and 39 follows at 224 without a gap.
  const PerfRecordCase cases[] = {
      {516, 1, "TotalTime", 0, 8, 0x94F2, 0x94F9, 0},
      {516, 2, "GPUBusyTime", 8, 4, 0x94F1, 0x94FA, 1},
      {516, 37, "SplitOccured", 216, 4, 0x94F0, 0x94F8, 1},
      {516, 36, "CoreClocksCount", 208, 8, 0x94F4, 0x94F9, 0},
      {516, 38, "CoreFrequencyChanged", 220, 4, 0x94F0, 0x94F8, 1},
      {516, 39, "CoreFrequency", 224, 8, 0x94F4, 0x94F9, 0},
      {516, 40, "BeginTimestamp", 232, 8, 0x94F4, 0x94F9, 0},
      {518, 18, "FragmentShaderStallPerThread", 72, 4, 0x94F2, 0x94F8, 0},
      {518, 19, "VertexShaderThreadsCount", 80, 8, 0x94F0, 0x94F9, 0},
      {258, 3, "VerticesProcessed", 16, 8, 0x94F4, 0x94F9, 0},
      {258, 4, "ClipperInvocations", 24, 8, 0x94F0, 0x94F9, 0},
      {258, 5, "ClipperPrimitives", 32, 8, 0x94F4, 0x94F9, 0},
      {517, 30, "SamplerTextureMemoryThroughputSlices01", 160, 8, 0x94F3, 0x94F9, 0},
      {520, 41, "GPUMemoryWriteInterfaceThroughput", 240, 8, 0x94F4, 0x94F9, 0},
      {521, 41, "GPUMemoryReadWriteInterfaceThroughput", 240, 8, 0x94F4, 0x94F9, 0},
  };
  for (const PerfRecordCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.queryId) + " counter " + std::to_string(c.counterId));
    const PerfCounterDescriptor& r = perfCounterOf(*perfCounterTableOf(c.queryId), c.counterId);
    EXPECT_STREQ(r.name, c.name);
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.dataSize, c.dataSize);
    EXPECT_EQ(r.counterType, c.counterType);
    EXPECT_EQ(r.dataType, c.dataType);
    EXPECT_EQ(r.rawMax, c.rawMax);
  }
}

// Strings are compared by content, so the tables need not share storage. Both records must have a
// name and a description, which rules out the empty record with its null pointers.
bool samePerfRecord(const PerfCounterDescriptor& a, const PerfCounterDescriptor& b) {
  return a.valid == b.valid && std::strcmp(a.name, b.name) == 0 && std::strcmp(a.description, b.description) == 0 &&
         a.offset == b.offset && a.dataSize == b.dataSize && a.counterType == b.counterType &&
         a.dataType == b.dataType && a.rawMax == b.rawMax;
}

TEST(PerfCounterTables, ShareWhatTheQueriesShare) {
  const PerfCounterTable& dwk = *perfCounterTableOf(516);
  const PerfCounterTable& set1 = *perfCounterTableOf(519);
  const PerfCounterTable& set2 = *perfCounterTableOf(520);
  const PerfCounterTable& set3 = *perfCounterTableOf(521);
  for (uint32_t id = 1; id <= 40; ++id)
    EXPECT_TRUE(samePerfRecord(perfCounterOf(dwk, id), perfCounterOf(set1, id))) << id;
  for (uint32_t id = 1; id <= 42; ++id) {
    const bool same = samePerfRecord(perfCounterOf(set2, id), perfCounterOf(set3, id));
    // Comparing the two booleans makes this strict both ways: counter 41 must differ and every
    // other counter must match.
    EXPECT_EQ(same, id != 41) << id;
    // The match with query 516 ends at 39, because its counter 40 is BeginTimestamp, which these
    // sets place at 42 after two further counters.
    if (id <= 39) {
      EXPECT_TRUE(samePerfRecord(perfCounterOf(set2, id), perfCounterOf(dwk, id))) << id;
    }
  }
  EXPECT_STREQ(perfCounterOf(set2, 42).name, "BeginTimestamp");
}

// The texts are compared byte for byte, spacing and spelling included, so changing a literal here
// or in the tables alone fails. Counter 23 differs between 516 and 517 by a single underscore.
TEST(PerfCounterTables, KeepTheDescriptionsAsApplicationsReadThem) {
  const struct {
    uint32_t queryId;
    uint32_t counterId;
    const char* description;
  } cases[] = {
      {258, 4, "Number of times clipper has been invocated"},
      {258, 6, "Number of fragments that have been rendered by "},
      {516, 23,
       " Number of fragments blended. The counter is in units of 4 fragments. Type: PERFQUERY_COUNTER_RAW_ZAREL."},
      {517, 23,
       " Number of fragments blended. The counter is in units of 4 fragments. Type: _PERFQUERY_COUNTER_RAW_ZAREL."},
      {518, 12,
       "The fraction of time in which the sampler was stalled so that it was starvingthe output and stalling the input "
       "fifos, during processing texture requests Type: PERFQUERY_COUNTER_DURATION_NORM_ZAREL."},
      {516, 21,
       "Number of times the OpenGL 3.2 Geometry Shader kernels have been executed on         Rendering Cores. Type: "
       "PERFQUERY_COUNTER_EVENT_ZAREL."},
      {516, 30,
       "Number of bytes read from depth buffer memory (with granularity of 64B. Type: "
       "PERFQUERY_COUNTER_THROUGHPUT_ZAREL.) "},
      {516, 40, "Timestamp for query begin."},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(perfCounterOf(*perfCounterTableOf(c.queryId), c.counterId).description, c.description)
        << c.queryId << " counter " << c.counterId;
}

// The descriptions the tables compose follow one pattern: what is
// measured, the normalising equation, then the counter's own type.
TEST(PerfCounterTables, ComposeTheNormalisedDescriptionsInOnePattern) {
  const PerfCounterTable& dwk = *perfCounterTableOf(516);
  for (uint32_t id = 2; id <= 12; ++id) {
    const std::string text = perfCounterOf(dwk, id).description;
    SCOPED_TRACE(text);
    EXPECT_NE(text.find(". Normalized with equation: "), std::string::npos);
    // 45 is the length of the expected ending, including its leading space and full stop, and must
    // change along with that text.
    EXPECT_EQ(text.substr(text.size() - 45), " Type: PERFQUERY_COUNTER_DURATION_NORM_ZAREL.");
  }
  // Counter 16 is a per-thread average: its equation divides by a thread count and its type is
  // RAW, not NORM, so it is checked apart from counters 2 to 12.
  const std::string perThread = perfCounterOf(dwk, 16).description;
  EXPECT_NE(perThread.find("Normalized with equation: GeometryShaderActiveClockCycles / GeometryShaderThreadsCount. "
                           "Type: PERFQUERY_COUNTER_DURATION_RAW_ZAREL."),
            std::string::npos);
}

} // namespace
} // namespace qa
