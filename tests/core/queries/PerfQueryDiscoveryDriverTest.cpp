// The discovery entry points of the performance-query extension through
// the loaded driver: the enumeration of each product family's catalogue,
// the lookup by name, query and counter descriptions with their checks,
// and the metric-set query described by the metrics library stand-in.
#include "tests/support/LoadedContext.h"
#include "tests/support/StandInMetricsLibrary.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// The lookup by name hands this id out, yet the query and counter descriptions refuse it with
// GL_INVALID_VALUE, so the tests use it both as a found id and as one outside the catalogue.
constexpr GLuint kRawOverrideQuery = 0x80000301;
/// Simulated GPUs of three families of the general row (the default one
/// first), and one of a family without performance queries.
constexpr uint16_t kVardockDevice = 0x6B12;
constexpr uint16_t kLunmereDevice = 0x6F02;
// This device needs more than its id: simulatedGpu() adds the execution-unit figures for it.
constexpr uint16_t kCobrikDevice = 0x7106;
// The family without performance queries: its expected enumeration is empty, so even 258 is
// refused there.
constexpr uint16_t kPyrrinDevice = 0x6502;

/// The ids from glGetFirstPerfQueryIdZAREL on, without the closing 0.
std::vector<GLuint> enumeratePerfQueries() {
  std::vector<GLuint> ids;
  // Pre-set to a value that is neither 0 nor an expected id, so a driver that leaves the output
  // alone shows up as 0xDEAD in the list instead of passing for an empty catalogue.
  GLuint id = 0xDEAD;
  platform::glapiCall<void>("glGetFirstPerfQueryIdZAREL", &id);
  // A closing 0 ends the walk. The cap of 16 ends it too when the ids run in a circle, so such a
  // driver fails the comparison instead of hanging the test.
  while (id != 0 && ids.size() < 16) {
    ids.push_back(id);
    GLuint next = 0xDEAD;
    platform::glapiCall<void>("glGetNextPerfQueryIdZAREL", id, &next);
    id = next;
  }
  return ids;
}

/// What glGetPerfQueryInfoZAREL answered, every output pre-set.
struct PerfQueryInfoAnswer {
  // Has no initialiser of its own; perfQueryInfo() fills it with 'x' before the call, which lets
  // tests tell written characters from untouched ones.
  char name[64];
  GLuint dataSize = 0xAB, counters = 0xAB, instances = 0xAB, capsMask = 0xAB;
  GLenum error = 0;
};

// The default length equals the size of the name array. A larger value would allow the driver to
// write past it, so callers pass 64 or less.
PerfQueryInfoAnswer perfQueryInfo(GLuint id, GLuint nameLength = 64) {
  PerfQueryInfoAnswer a;
  std::memset(a.name, 'x', sizeof(a.name));
  platform::glapiCall<void>("glGetPerfQueryInfoZAREL", id, nameLength, a.name, &a.dataSize, &a.counters, &a.instances,
                         &a.capsMask);
  // glGetError also clears the recorded error, so the answer carries the error away and a later
  // glError() in the test starts clean. An error left unread before this call would be reported
  // here as well.
  a.error = platform::glapiCall<GLenum>("glGetError");
  return a;
}

/// What glGetPerfCounterInfoZAREL answered, every output pre-set.
struct PerfCounterAnswer {
  char name[128];
  char description[1024];
  GLuint offset = 0xAB, dataSize = 0xAB, counterType = 0xAB, dataType = 0xAB;
  // A wider pattern than the other outputs have, since the raw maximum is 64 bits and is checked
  // apart from them: one refusal clears the others and leaves this one.
  GLuint64 rawMax = 0xABAB;
  GLenum error = 0;
};

// Both lengths default to the sizes of the arrays in PerfCounterAnswer. Tests pass smaller ones to
// probe the room needed for a text and its terminator.
PerfCounterAnswer perfCounterInfo(GLuint query, GLuint counter, GLuint nameLength = 128,
                                  GLuint descriptionLength = 1024) {
  PerfCounterAnswer a;
  std::memset(a.name, 'x', sizeof(a.name));
  std::memset(a.description, 'x', sizeof(a.description));
  platform::glapiCall<void>("glGetPerfCounterInfoZAREL", query, counter, nameLength, a.name, descriptionLength,
                         a.description, &a.offset, &a.dataSize, &a.counterType, &a.dataType, &a.rawMax);
  a.error = platform::glapiCall<GLenum>("glGetError");
  return a;
}

// Holds when every output still has its pre-set value; for the two texts the first character
// stands for the whole. The error is not looked at, so callers check it separately where it
// matters.
bool untouched(const PerfCounterAnswer& a) {
  return a.name[0] == 'x' && a.description[0] == 'x' && a.offset == 0xAB && a.dataSize == 0xAB &&
         a.counterType == 0xAB && a.dataType == 0xAB && a.rawMax == 0xABAB;
}

struct PerfFamilyCase {
  const char* family;
  uint16_t deviceId;
  // The ids in the order the driver must return them, without the closing 0.
  std::vector<GLuint> enumeration;
};

class PerfQueryEnumeration : public LoadedContext, public ::testing::WithParamInterface<PerfFamilyCase> {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.DeviceId = GetParam().deviceId;
    // The three subslices and 18 units make 6 units per subslice, and the smallest pool of 9 is
    // half of all units.
    if (gpu.DeviceId == kCobrikDevice) {
      // The part pools its execution units, which the kernel must report.
      gpu.SubsliceTotal = 3;
      gpu.EuTotal = 18;
      gpu.PooledEu = 1;
      gpu.MinEuInPool = 9;
    }
    return gpu;
  }
};

// For the families with queries the walk runs 258, 526, 0. Ids 770 and 771 exist behind the raw
// ones but must not appear, which the comparison of the whole list catches.
TEST_P(PerfQueryEnumeration, StopsAtTheFirstRawQuery) {
  EXPECT_EQ(enumeratePerfQueries(), GetParam().enumeration);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_P(PerfQueryEnumeration, AcceptsExactlyTheEnumeratedIds) {
  const std::vector<GLuint>& offered = GetParam().enumeration;
  // 258 and 526 are the ids some family offers; the other six must be refused in every family. On
  // the family with an empty enumeration all eight are refused.
  for (GLuint id : {258u, 516u, 517u, 518u, 519u, 520u, 521u, 526u}) {
    const bool held = std::find(offered.begin(), offered.end(), id) != offered.end();
    EXPECT_EQ(perfQueryInfo(id).error, held ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_VALUE)) << id;
    GLuint next = 0xDEAD;
    gl("glGetNextPerfQueryIdZAREL", id, &next);
    EXPECT_EQ(glError(), held ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_VALUE)) << id;
    if (!held) {
      // A refused id still writes the output: 0 replaces 0xDEAD, so a caller looping until 0 stops
      // even if it ignores the error.
      EXPECT_EQ(next, 0u) << id;
      EXPECT_EQ(perfCounterInfo(id, 1).error, GLenum(GL_INVALID_VALUE)) << id;
    }
  }
}

// The family name becomes the suffix of the test name, so it must be unique in this list and made
// of characters GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(
    Families, PerfQueryEnumeration,
    ::testing::Values(PerfFamilyCase{"Vardock", kVardockDevice, {258, 526}},
                      PerfFamilyCase{"Lunmere", kLunmereDevice, {258, 526}},
                      PerfFamilyCase{"Cobrik", kCobrikDevice, {258, 526}},
                      PerfFamilyCase{"Pyrrin", kPyrrinDevice, {}}),
    [](const ::testing::TestParamInfo<PerfFamilyCase>& info) { return std::string(info.param.family); });

class PerfQueryEnumerationOnEs3 : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 0); }
};

// The expected ids equal those of the desktop cases above: the ES 3.0 context changes nothing in
// the enumeration.
TEST_F(PerfQueryEnumerationOnEs3, AnswersAsTheDesktopContextDoes) {
  EXPECT_EQ(enumeratePerfQueries(), (std::vector<GLuint>{258, 526}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The queries after the first raw id are reached by name, and 770 leads to
// 771, the last one.
TEST_F(PerfQueryEnumerationOnEs3, ReachesTheQueriesBehindTheRawOnesByName) {
  GLuint id = 0;
  gl("glGetPerfQueryIdByNameZAREL", const_cast<char*>("Zarel_Null_Hardware_Query"), &id);
  EXPECT_EQ(id, 770u);
  GLuint next = 0xDEAD;
  gl("glGetNextPerfQueryIdZAREL", id, &next);
  EXPECT_EQ(next, 771u);
  gl("glGetNextPerfQueryIdZAREL", next, &next);
  EXPECT_EQ(next, 0u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

class PerfQueryDiscovery : public LoadedContext {
protected:
  void SetUp() override {
    ASSERT_TRUE(metrics_.loaded());
    LoadedContext::SetUp();
  }

  // A member, so it is constructed before SetUp() runs and destroyed after TearDown(), which keeps
  // it alive through the set-up and tear-down of the context.
  StandInMetricsLibrary metrics_;
};

TEST_F(PerfQueryDiscovery, FindsQueriesByTheirExactNames) {
  const struct {
    const char* name;
    GLuint id;
    GLenum error;
  } cases[] = {
      {"Zarel_Pipeline_Query", 258, GL_NO_ERROR},
      {"Zarel_Raw_Override_Query", kRawOverrideQuery, GL_NO_ERROR},
      {"Zarel_Freq_Override_Query", 771, GL_NO_ERROR},
      {"zarel_pipeline_query", 0, GL_INVALID_VALUE},
      {"Zarel_Lumo_DWK_Hardware_Counters", 0, GL_INVALID_VALUE},
      {"", 0, GL_INVALID_VALUE},
  };
  // An unknown name, a wrong case and an empty name all overwrite 0xDEAD with 0 besides raising
  // the error.
  for (const auto& c : cases) {
    GLuint id = 0xDEAD;
    gl("glGetPerfQueryIdByNameZAREL", const_cast<char*>(c.name), &id);
    EXPECT_EQ(id, c.id) << '"' << c.name << '"';
    EXPECT_EQ(glError(), c.error) << '"' << c.name << '"';
  }
  // Unlike an unknown name, a null name leaves the output as it was: 0xDEAD stays.
  GLuint id = 0xDEAD;
  gl("glGetPerfQueryIdByNameZAREL", static_cast<char*>(nullptr), &id);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(id, 0xDEADu);
  gl("glGetPerfQueryIdByNameZAREL", const_cast<char*>("Zarel_Pipeline_Query"), static_cast<GLuint*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(PerfQueryDiscovery, DescribesEachQueryOfTheCatalogue) {
  // The pipeline query's data size follows from its counters: 7 counters of 8 bytes make 56. The
  // queries without counters have size 0.
  const struct {
    GLuint id;
    const char* name;
    GLuint dataSize, counters, instances;
  } cases[] = {
      {258, "Zarel_Pipeline_Query", 56, 7, 8191},
      {770, "Zarel_Null_Hardware_Query", 0, 0, 28672},
      {771, "Zarel_Freq_Override_Query", 0, 0, 28672},
      // The library offers no "RenderBasic" set here.
      {526, "Zarel_Lumo_QX_Render_Basic_Hardware_Counters", 0, 0, 28672},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const PerfQueryInfoAnswer a = perfQueryInfo(c.id);
    ASSERT_EQ(a.error, GLenum(GL_NO_ERROR));
    EXPECT_STREQ(a.name, c.name);
    EXPECT_EQ(a.name[63], 0) << "the rest of the buffer is zero-filled";
    EXPECT_EQ(a.dataSize, c.dataSize);
    EXPECT_EQ(a.counters, c.counters);
    EXPECT_EQ(a.instances, c.instances);
    EXPECT_EQ(a.capsMask, 0u);
  }
}

TEST_F(PerfQueryDiscovery, RefusesIdsOutsideTheCatalogueAndClearsTheNumbers) {
  for (GLuint id : {0u, 516u, 1000u, kRawOverrideQuery}) {
    SCOPED_TRACE(id);
    const PerfQueryInfoAnswer a = perfQueryInfo(id);
    EXPECT_EQ(a.error, GLenum(GL_INVALID_VALUE));
    // The OR is 0 only if all four numbers are 0, so one comparison shows that each 0xAB was
    // cleared. The name is treated differently and keeps its 'x'.
    EXPECT_EQ(a.dataSize | a.counters | a.instances | a.capsMask, 0u);
    EXPECT_EQ(a.name[0], 'x');
  }
}

TEST_F(PerfQueryDiscovery, NeedsRoomForTheNameAndItsTerminator) {
  const std::string name = "Zarel_Pipeline_Query";
  // The name has 20 characters, so a length of 20 leaves no room for the terminator and is
  // refused, while 21 is accepted below.
  const PerfQueryInfoAnswer tooShort = perfQueryInfo(258, GLuint(name.size()));
  EXPECT_EQ(tooShort.error, GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(tooShort.name[0], 'x');
  // With a known id, a short name buffer leaves the numbers at 0xAB; they are cleared only when
  // the id itself is refused.
  EXPECT_EQ(tooShort.dataSize, 0xABu);
  EXPECT_EQ(perfQueryInfo(258, 0).error, GLenum(GL_INVALID_VALUE));
  const PerfQueryInfoAnswer room = perfQueryInfo(258, GLuint(name.size() + 1));
  EXPECT_EQ(room.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(std::string(room.name), name);
  // With a length of 21 the terminator sits at index 20, and index 21 is the first byte the driver
  // must not touch.
  EXPECT_EQ(room.name[name.size() + 1], 'x') << "nothing past the length given";
}

TEST_F(PerfQueryDiscovery, DescribesTheCountersOfThePipelineQuery) {
  const struct {
    const char* name;
    GLuint counterType;
  } counters[] = {{"VerticesCount", 0x94F4},     {"PrimitivesCount", 0x94F4},   {"VerticesProcessed", 0x94F4},
                  {"ClipperInvocations", 0x94F0}, {"ClipperPrimitives", 0x94F4}, {"FragmentsRendered", 0x94F4},
                  {"CoarsePixelShaded", 0x94F4}};
  // Counter ids start at 1 and the table at 0, hence id - 1. Offsets are packed: counter 7 lies at
  // 48 and ends at 56, the data size of the query.
  for (GLuint id = 1; id <= 7; ++id) {
    SCOPED_TRACE(id);
    const PerfCounterAnswer a = perfCounterInfo(258, id);
    ASSERT_EQ(a.error, GLenum(GL_NO_ERROR));
    EXPECT_STREQ(a.name, counters[id - 1].name);
    EXPECT_EQ(a.offset, (id - 1) * 8);
    EXPECT_EQ(a.dataSize, 8u);
    EXPECT_EQ(a.counterType, counters[id - 1].counterType);
    EXPECT_EQ(a.dataType, 0x94F9u);
    EXPECT_EQ(a.rawMax, 0u);
    EXPECT_EQ(a.name[127], 0);
  }
  // The text is compared letter for letter with the driver's, spelling included. Its 42 characters
  // are the length the refusal test below relies on.
  EXPECT_STREQ(perfCounterInfo(258, 4).description, "Number of times clipper has been invocated");
}

TEST_F(PerfQueryDiscovery, LeavesEveryOutputForACounterThatIsNotDescribed) {
  // The last two cases give a buffer exactly as long as the text, 13 for "VerticesCount" and 42
  // for the fourth counter's description, which leaves no place for the terminator.
  const struct {
    const char* what;
    GLuint query, counter, nameLength, descriptionLength;
  } cases[] = {
      {"counter 0", 258, 0, 128, 1024},
      {"past the last counter", 258, 8, 128, 1024},
      {"a query without counters", 770, 1, 128, 1024},
      {"a name buffer of the name's length", 258, 1, 13, 1024},
      {"a description buffer of the description's length", 258, 4, 128, 42},
  };
  for (const auto& c : cases) {
    const PerfCounterAnswer a = perfCounterInfo(c.query, c.counter, c.nameLength, c.descriptionLength);
    EXPECT_EQ(a.error, GLenum(GL_INVALID_VALUE)) << c.what;
    EXPECT_TRUE(untouched(a)) << c.what;
  }
  // One byte more than the refused 13 is enough, which pins the limit from both sides.
  EXPECT_EQ(perfCounterInfo(258, 1, 14, 1024).error, GLenum(GL_NO_ERROR));
}

// A bad query id and a bad counter id behave differently: here the texts and numbers are cleared,
// whereas a bad counter of a known query leaves them all.
TEST_F(PerfQueryDiscovery, ClearsTheCounterOutputsForAQueryOutsideTheCatalogue) {
  for (GLuint id : {0u, 516u, kRawOverrideQuery}) {
    const PerfCounterAnswer a = perfCounterInfo(id, 1);
    EXPECT_EQ(a.error, GLenum(GL_INVALID_VALUE)) << id;
    EXPECT_EQ(a.name[0], 0) << id;
    EXPECT_EQ(a.description[0], 0) << id;
    EXPECT_EQ(a.offset | a.dataSize | a.counterType | a.dataType, 0u) << id;
    EXPECT_EQ(a.rawMax, 0xABABu) << "the raw maximum stays";
  }
}

TEST_F(PerfQueryDiscovery, RefusesNullOutputsBeforeTheQueryId) {
  char text[64];
  GLuint number = 0xAB;
  GLuint64 raw = 0;
  // Query id 0 is invalid too and raises the same error, so the error alone cannot show which
  // check came first; the final look at the number does.
  const std::vector<ErrorCase> cases = {
      {"first", [] { gl("glGetFirstPerfQueryIdZAREL", static_cast<GLuint*>(nullptr)); }, GL_INVALID_VALUE},
      {"next", [] { gl("glGetNextPerfQueryIdZAREL", 0u, static_cast<GLuint*>(nullptr)); }, GL_INVALID_VALUE},
      {"info without caps",
       [&] { gl("glGetPerfQueryInfoZAREL", 0u, 64u, text, &number, &number, &number, static_cast<GLuint*>(nullptr)); },
       GL_INVALID_VALUE},
      {"counter without raw maximum",
       [&] {
         gl("glGetPerfCounterInfoZAREL", 0u, 1u, 64u, text, 64u, text, &number, &number, &number, &number,
            static_cast<GLuint64*>(nullptr));
       },
       GL_INVALID_VALUE},
      {"counter without name",
       [&] {
         gl("glGetPerfCounterInfoZAREL", 0u, 1u, 64u, static_cast<char*>(nullptr), 64u, text, &number, &number,
            &number, &number, &raw);
       },
       GL_INVALID_VALUE},
  };
  checkErrors(cases);
  // A refused query id would have cleared this to 0. That it is still 0xAB shows the null check
  // ended the call before the id was considered.
  EXPECT_EQ(number, 0xABu);
}

// The metric-set query's counters, as the metrics library describes them:
// metrics of result types 0, 1 and 3 and one information item of type 2.
const QxMetricSpec kRenderBasicMetrics[] = {
    {"GpuTime", "Time the GPU was busy", 0, 0, 0, 0, 0},
    {"EuActive", "Active cycles", 1, 5, 1, 8, 1000},
    {"Busy", "Busy fraction", 3, 3, 1, 4, 77},
};
const QxInformationSpec kRenderBasicInformation[] = {{"ReportLost", "A report was lost", 2}};

// The default mask 0x10 shares a bit with the 0x30 the driver filters by, so the set is accepted
// unless a test changes something. The counts 3 and 1 must match the two arrays above.
QxSetSpec renderBasicSet(const char* symbol = "RenderBasic", uint32_t apiMask = 0x10) {
  return QxSetSpec{symbol, apiMask, "Zarel_Lumo_QX_Render_Basic_Hardware_Counters", kRenderBasicMetrics, 3,
                   kRenderBasicInformation, 1};
}

TEST_F(PerfQueryDiscovery, DescribesTheMetricSetQueryFromTheLibrary) {
  // Only the third set fits. The first has the right name but mask 0x01, which shares no bit with
  // 0x30; the second has a fitting mask but a longer name. The driver must pass over both and go
  // on.
  const QxSetSpec sets[] = {renderBasicSet("RenderBasic", 0x01), renderBasicSet("RenderBasicX", 0x30),
                            renderBasicSet("RenderBasic", 0x20)};
  metrics_.setMetricSets(sets, 3);
  const PerfQueryInfoAnswer info = perfQueryInfo(526);
  ASSERT_EQ(info.error, GLenum(GL_NO_ERROR));
  // The sizes of the four counters add up: 4 + 8 + 4 + 4 = 20. The running sums 0, 4, 12 and 16
  // are the offsets expected below, with the information item after the metrics.
  EXPECT_EQ(info.dataSize, 20u);
  EXPECT_EQ(info.counters, 4u);
  EXPECT_EQ(metrics_.lastApiFilter(), 0x30u);
  // The raw maximum is passed on for "EuActive", 1000, but not for "Busy", whose 77 in the
  // library's description must come out as 0.
  const struct {
    const char* name;
    const char* description;
    GLuint offset, dataSize, counterType, dataType;
    GLuint64 rawMax;
  } counters[] = {
      {"GpuTime", "Time the GPU was busy", 0, 4, 0x94F1, 0x94F8, 0},
      {"EuActive", "Active cycles", 4, 8, 0x94F4, 0x94F9, 1000},
      {"Busy", "Busy fraction", 12, 4, 0x94F3, 0x94FA, 0},
      {"ReportLost", "A report was lost", 16, 4, 0x94F4, 0x94FC, 0},
  };
  for (GLuint id = 1; id <= 4; ++id) {
    SCOPED_TRACE(id);
    const PerfCounterAnswer a = perfCounterInfo(526, id);
    ASSERT_EQ(a.error, GLenum(GL_NO_ERROR));
    EXPECT_STREQ(a.name, counters[id - 1].name);
    EXPECT_STREQ(a.description, counters[id - 1].description);
    EXPECT_EQ(a.offset, counters[id - 1].offset);
    EXPECT_EQ(a.dataSize, counters[id - 1].dataSize);
    EXPECT_EQ(a.counterType, counters[id - 1].counterType);
    EXPECT_EQ(a.dataType, counters[id - 1].dataType);
    EXPECT_EQ(a.rawMax, counters[id - 1].rawMax);
  }
  // Ids 0 and 5 lie just outside the valid 1 to 4.
  EXPECT_TRUE(untouched(perfCounterInfo(526, 0)));
  EXPECT_TRUE(untouched(perfCounterInfo(526, 5)));
  // The device opened once and stays open for the context.
  EXPECT_EQ(metrics_.callCount(QX_CALL_OPEN), 1u);
  EXPECT_EQ(metrics_.openDevices(), 1);
}

// Sets the device must not take: each leaves the query without counters
// and the library's device closed again.
TEST_F(PerfQueryDiscovery, TakesOnlyARenderBasicSetOfTheRenderApis) {
  // Name and mask still fit, so the missing contents alone must cause the refusal.
  QxSetSpec empty = renderBasicSet();
  empty.metricCount = 0;
  empty.informationCount = 0;
  // Masks are tested against 0x30: 0x0F and 0x40 each give 0 and are refused. The two wrong names,
  // one longer and one shorter, rule out a comparison by prefix in either direction.
  const struct {
    const char* what;
    QxSetSpec set;
  } cases[] = {
      {"a longer name", renderBasicSet("RenderBasicX", 0x30)},
      {"a shorter name", renderBasicSet("Render", 0x30)},
      {"no render API", renderBasicSet("RenderBasic", 0x0F)},
      {"only the API bit above the render ones", renderBasicSet("RenderBasic", 0x40)},
      {"no name", renderBasicSet(nullptr, 0x30)},
      {"no metrics and no information", empty},
  };
  for (const auto& c : cases) {
    metrics_.setMetricSets(&c.set, 1);
    const PerfQueryInfoAnswer info = perfQueryInfo(526);
    EXPECT_EQ(info.error, GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(info.counters | info.dataSize, 0u) << c.what;
    // The device must be closed after each refusal, so no case leaves an open one for the next to
    // find.
    EXPECT_EQ(metrics_.openDevices(), 0) << c.what;
  }
  // The same context takes a fitting set after six refusals, so a refusal must not be remembered.
  const QxSetSpec good = renderBasicSet();
  metrics_.setMetricSets(&good, 1);
  EXPECT_EQ(perfQueryInfo(526).counters, 4u);
}

TEST_F(PerfQueryDiscovery, ReportsNoCountersWhileTheLibraryCannotServeAndTriesAgain) {
  const QxSetSpec set = renderBasicSet();
  metrics_.setMetricSets(&set, 1);
  // A result of 1 from opening counts as failure. The 2 set further down is not 0 either, yet the
  // driver must accept it and read the set.
  metrics_.setOpenResult(1);
  PerfQueryInfoAnswer info = perfQueryInfo(526);
  EXPECT_EQ(info.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(info.dataSize | info.counters, 0u);
  EXPECT_TRUE(untouched(perfCounterInfo(526, 1)));
  metrics_.setOpenResult(2);
  info = perfQueryInfo(526);
  EXPECT_EQ(info.counters, 4u);
  EXPECT_EQ(info.dataSize, 20u);
}

// A set whose API filter the library refuses is not taken: the query has
// no counters and the library's device is closed again, until a later
// call finds the filter taken.
TEST_F(PerfQueryDiscovery, ARefusedApiFilterDescribesNothingUntilTheLibraryTakesIt) {
  ASSERT_NE(metrics_.setCallResult, nullptr);
  const QxSetSpec set = renderBasicSet();
  metrics_.setMetricSets(&set, 1);
  metrics_.setCallResult(QX_CALL_API_FILTER, 1);
  const PerfQueryInfoAnswer refused = perfQueryInfo(526);
  EXPECT_EQ(refused.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(refused.counters | refused.dataSize, 0u);
  // The count is kept so that the next call can be seen to raise it; how often one call asks is
  // left open.
  const uint32_t filtersAsked = metrics_.callCount(QX_CALL_API_FILTER);
  EXPECT_GE(filtersAsked, 1u);
  EXPECT_TRUE(untouched(perfCounterInfo(526, 1)));
  EXPECT_GT(metrics_.callCount(QX_CALL_API_FILTER), filtersAsked) << "asked again by the counter query";
  EXPECT_EQ(metrics_.openDevices(), 0);
  metrics_.setCallResult(QX_CALL_API_FILTER, 0);
  EXPECT_EQ(perfQueryInfo(526).counters, 4u);
  EXPECT_EQ(metrics_.openDevices(), 1);
}

TEST_F(PerfQueryDiscovery, GivesEachContextADeviceOfItsOwn) {
  const QxSetSpec set = renderBasicSet();
  metrics_.setMetricSets(&set, 1);
  ASSERT_EQ(perfQueryInfo(526).counters, 4u);
  DriContextHandle* second = createContext(request());
  ASSERT_NE(second, nullptr);
  // The first context is not destroyed, so its device stays open beside the new one and the count
  // reaches 2.
  ASSERT_EQ(core_->bindContext(second, Drawable, Drawable), 1);
  EXPECT_EQ(perfQueryInfo(526).counters, 4u);
  EXPECT_EQ(metrics_.openDevices(), 2);
  core_->unbindContext(second);
  core_->destroyContext(second);
  EXPECT_EQ(metrics_.openDevices(), 1);
  // Back in the first context, counter 4 must still be described: closing the second context's
  // device left this one's alone.
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  EXPECT_EQ(perfCounterInfo(526, 4).dataType, 0x94FCu);
}

TEST_F(PerfQueryDiscovery, ClosesTheLibrarysDeviceWithTheContext) {
  const QxSetSpec set = renderBasicSet();
  metrics_.setMetricSets(&set, 1);
  ASSERT_EQ(perfQueryInfo(526).counters, 4u);
  ASSERT_EQ(metrics_.openDevices(), 1);
  core_->unbindContext(Context);
  core_->destroyContext(Context);
  // The handle is dead after destroyContext(), so it is cleared to keep later code from using the
  // destroyed context.
  Context = nullptr;
  EXPECT_EQ(metrics_.openDevices(), 0);
  // Exactly one close: neither unbinding nor destroying the context may close the device a second
  // time.
  EXPECT_EQ(metrics_.callCount(QX_CALL_CLOSE), 1u);
}

} // namespace
} // namespace qa::test
