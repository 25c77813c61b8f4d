// The performance-query entry points on a context over the simulated
// kernel, where the test can switch the extension off on the context (no
// setting can: its switch is fixed on), and the process-wide counts of
// performance queries, which several contexts on several threads change.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/queries/PerfQuery.h"
#include "metrics/MetricsLibraryDevice.h"
#include "core/queries/PerfQueryManager.h"
#include "device/CommandBuffer.h"
#include "hw/KernelPort.h"
#include "hw/GpuContextState.h"
#include "metrics/MetricsClient.h"
#include "metrics/MetricsClientOperations.h"
#include "metrics/MetricsDeviceBinding.h"
#include "metrics/QueryRegisterProgramming.h"

#include "tests/support/StandInMetricsLibrary.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qa {
namespace {

/// A begin (or an end, after a begin) with only `room` bytes above the
/// batch's reserve and, when `freeRelocations` is not 0, only that many
/// relocation entries free; whether it must send the batch first.
struct RoomCase {
  const char* what;
  bool begin;
  uint32_t room;
  uint32_t freeRelocations;
  bool submits;
};

class PerfQueryDiscoveryOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility)); }
  GLenum takeError() {
    const GLenum error = GLenum(ctx->errorCode);
    ctx->errorCode = GL_NO_ERROR;
    return error;
  }
  /// Runs \p c on a new query of \p query, from an empty batch (then
  /// \p prepare) padded to the case's room as earlier work.
  void checkRoom(GLuint query, const RoomCase& c, const std::function<void()>& prepare);
};

/// The same context, for the object calls and the measurements.
using PerfQueryOnKernel = PerfQueryDiscoveryOnKernel;

TEST_F(PerfQueryDiscoveryOnKernel, WithoutTheExtensionEveryCallIsRefusedEvenWithNullPointers) {
  GLuint id = 0xDEAD;
  glGetFirstPerfQueryIdZAREL(&id);
  ASSERT_EQ(takeError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(id, 258u);
  ctx->info.extensions.enabled[Ext_GL_ZAREL_performance_query] = 0;
  const struct {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"first", [] { glGetFirstPerfQueryIdZAREL(nullptr); }},
      {"next", [] { glGetNextPerfQueryIdZAREL(258, nullptr); }},
      {"by name", [] { glGetPerfQueryIdByNameZAREL(nullptr, nullptr); }},
      {"query info", [] { glGetPerfQueryInfoZAREL(258, 0, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"counter info",
       [] { glGetPerfCounterInfoZAREL(258, 1, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
  };
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(takeError(), GLenum(GL_INVALID_OPERATION)) << c.what;
  }
  id = 0xDEAD;
  glGetFirstPerfQueryIdZAREL(&id);
  EXPECT_EQ(takeError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(id, 0xDEADu);
}

TEST_F(PerfQueryOnKernel, WithoutTheExtensionTheObjectCallsAreRefusedAfterTheirPointerChecks) {
  ctx->info.extensions.enabled[Ext_GL_ZAREL_performance_query] = 0;
  GLuint handle = 0xDEAD, written = 0;
  uint8_t data[8];
  GLint ids[2] = {-2, 0x2000};
  GLuint values[2] = {0, 32};
  const struct {
    const char* what;
    std::function<void()> call;
    GLenum error;
  } cases[] = {
      {"create without handle pointer", [] { glCreatePerfQueryZAREL(258, nullptr); }, GL_INVALID_VALUE},
      {"create", [&] { glCreatePerfQueryZAREL(258, &handle); }, GL_INVALID_OPERATION},
      {"delete", [] { glDeletePerfQueryZAREL(1); }, GL_INVALID_OPERATION},
      {"begin", [] { glBeginPerfQueryZAREL(1); }, GL_INVALID_OPERATION},
      {"end", [] { glEndPerfQueryZAREL(1); }, GL_INVALID_OPERATION},
      {"data without data pointer", [&] { glGetPerfQueryDataZAREL(1, 0, 8, nullptr, &written); }, GL_INVALID_VALUE},
      {"data", [&] { glGetPerfQueryDataZAREL(1, 0, 8, data, &written); }, GL_INVALID_OPERATION},
      {"configuration, even without values", [&] { glSetPerfQueryConfigZAREL(2, ids, nullptr); },
       GL_INVALID_OPERATION},
      {"configuration", [&] { glSetPerfQueryConfigZAREL(2, ids, values); }, GL_INVALID_OPERATION},
  };
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(takeError(), c.error) << c.what;
  }
  EXPECT_EQ(handle, 0u);
}

TEST_F(PerfQueryOnKernel, AContextWithoutAManagerRefusesTheObjectCalls) {
  // As when the manager could not be allocated at the context's creation.
  PerfQueryManager* const manager = ctx->perfQueryManager;
  ctx->perfQueryManager = nullptr;
  GLuint handle = 0xDEAD, written = 0;
  uint8_t data[56];
  glCreatePerfQueryZAREL(258, &handle);
  EXPECT_EQ(takeError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(handle, 0u);
  glBeginPerfQueryZAREL(1);
  EXPECT_EQ(takeError(), GLenum(GL_OUT_OF_MEMORY));
  glGetPerfQueryDataZAREL(1, 0, 56, data, &written);
  EXPECT_EQ(takeError(), GLenum(GL_OUT_OF_MEMORY));
  // The descriptions need the manager too.
  char name[64];
  char desc[64];
  GLuint size = 0, counters = 0, instances = 0, caps = 0, offset = 0, type = 0, dataType = 0;
  GLuint64 rawMax = 0;
  glGetPerfQueryInfoZAREL(258, sizeof name, name, &size, &counters, &instances, &caps);
  EXPECT_EQ(takeError(), GLenum(GL_OUT_OF_MEMORY));
  glGetPerfCounterInfoZAREL(258, 1, sizeof name, name, sizeof desc, desc, &offset, &size, &type, &dataType, &rawMax);
  EXPECT_EQ(takeError(), GLenum(GL_OUT_OF_MEMORY));
  ctx->perfQueryManager = manager;
}

TEST_F(PerfQueryOnKernel, MetricsCollectionIsOnWhileAQueryLives) {
  GLuint first = 0, second = 0;
  glCreatePerfQueryZAREL(258, &first);
  ASSERT_EQ(takeError(), GLenum(GL_NO_ERROR));
  EXPECT_NE(metricsClient().enabled, 0);
  const uint32_t generation = perfQueryCounts().enableGeneration;
  glCreatePerfQueryZAREL(770, &second);
  glDeletePerfQueryZAREL(first);
  EXPECT_NE(metricsClient().enabled, 0) << "one query is left";
  glDeletePerfQueryZAREL(second);
  EXPECT_EQ(takeError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(metricsClient().enabled, 0);
  glCreatePerfQueryZAREL(258, &first);
  EXPECT_EQ(perfQueryCounts().enableGeneration, generation + 1) << "the next first query enables again";
  glDeletePerfQueryZAREL(first);
}

// A metrics device that takes or refuses each frequency override as the
// test says, and records the values asked for.
std::vector<uint32_t> gOverridesAsked;
bool gOverridesRefused = false;
int answerOverride(PlombHandle, uint32_t, const uint32_t* value) {
  gOverridesAsked.push_back(value[0]);
  return gOverridesRefused ? -1 : 0;
}

/// Puts answerOverride in the bound device's place for the life of the
/// scope.
class OverrideAnswered {
public:
  OverrideAnswered() {
    std::lock_guard<std::mutex> guard(metricsMutex());
    device_ = getMetricsDeviceBinding();
    if (device_) {
      kept_ = device_->setDeviceOverride;
      device_->setDeviceOverride = answerOverride;
    }
  }
  ~OverrideAnswered() {
    std::lock_guard<std::mutex> guard(metricsMutex());
    if (device_)
      device_->setDeviceOverride = kept_;
  }
  bool bound() const { return device_ != nullptr; }

private:
  MetricsDeviceBinding* device_ = nullptr;
  int (*kept_)(PlombHandle, uint32_t, const uint32_t*) = nullptr;
};

// Deleting a running override query whose end fails abandons it: the
// override is asked off once more, the counts fall, the name goes and
// nothing of the object is left (ASan); a later override begins as usual.
TEST_F(PerfQueryOnKernel, ADeleteWhoseEndFailsAbandonsTheQuery) {
  GLuint handle = 0;
  glCreatePerfQueryZAREL(771, &handle);
  ASSERT_EQ(takeError(), GLenum(GL_NO_ERROR));
  const OverrideAnswered answered;
  ASSERT_TRUE(answered.bound());
  gOverridesAsked.clear();
  gOverridesRefused = false;
  glBeginPerfQueryZAREL(handle);
  ASSERT_EQ(takeError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(perfQueryCounts().activeByKind[3], 1u);
  gOverridesRefused = true;
  glDeletePerfQueryZAREL(handle);
  EXPECT_EQ(takeError(), GLenum(GL_INVALID_VALUE)) << "the end's refusal";
  EXPECT_EQ(gOverridesAsked, (std::vector<uint32_t>{1, 0, 0})) << "the begin, the end, then the abandonment";
  const PerfQueryCountsSnapshot counts = perfQueryCounts();
  EXPECT_EQ(counts.activeByKind[3], 0u);
  EXPECT_EQ(counts.activeByClass[5], 0u);
  EXPECT_EQ(counts.live, 0u);
  gOverridesRefused = false;
  GLuint again = 0;
  glCreatePerfQueryZAREL(771, &again);
  EXPECT_EQ(again, handle) << "the name was freed";
  glBeginPerfQueryZAREL(again);
  EXPECT_EQ(takeError(), GLenum(GL_NO_ERROR));
  glDeletePerfQueryZAREL(again);
}

// With every 32-bit name taken no handle can be made: the creation records
// GL_OUT_OF_MEMORY, writes 0 (never a handle 0 for an object) and makes
// no query.
TEST_F(PerfQueryOnKernel, NoFreeNameGivesHandleZeroAndNoQuery) {
  ASSERT_EQ(reserveNames(ctx->perfQueryTable, 0xFFFFFFFFu), 1u);
  GLuint handle = 0xDEAD;
  glCreatePerfQueryZAREL(258, &handle);
  EXPECT_EQ(takeError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(perfQueryCounts().live, 0u);
  EXPECT_EQ(findObject(ctx->perfQueryTable, 0), nullptr);
}

TEST_F(PerfQueryOnKernel, AFailedCreationCountsNothingAndTurnsCollectionOffAgain) {
  const uint32_t generation = perfQueryCounts().enableGeneration;
  // The raw override query fails after its creation enabled collection:
  // it cannot be set up.
  GLuint handle = 0xDEAD;
  glCreatePerfQueryZAREL(0x80000301, &handle);
  EXPECT_EQ(takeError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(handle, 0u);
  const PerfQueryCountsSnapshot counts = perfQueryCounts();
  EXPECT_EQ(counts.live, 0u);
  EXPECT_EQ(counts.liveByClass[5], 0u);
  EXPECT_EQ(counts.enableGeneration, generation + 1);
  EXPECT_EQ(metricsClient().enabled, 0) << "disabled again by the creation that enabled it";
  glCreatePerfQueryZAREL(258, &handle);
  EXPECT_EQ(takeError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(handle, 1u) << "the refused creation kept no name";
  EXPECT_NE(metricsClient().enabled, 0);
  glDeletePerfQueryZAREL(handle);
}

TEST_F(PerfQueryOnKernel, WorkaroundsShapeTheCounterSetBegin) {
  const WaTable* const saved = gpu().indirectState.waTable;
  ASSERT_NE(saved, nullptr);
  constexpr WaBit kNoReportPerfCount{44, 4}, kNoGeneralSnapshot{107, 6};
  const struct {
    bool noReports, noGeneral;
    size_t reports, generalStores;
  } cases[] = {{false, false, 1, 4}, {true, false, 0, 4}, {false, true, 1, 0}, {true, true, 0, 0}};
  for (const auto& c : cases) {
    WaTable table = *saved;
    table.set(kNoReportPerfCount, c.noReports);
    table.set(kNoGeneralSnapshot, c.noGeneral);
    gpu().indirectState.waTable = &table;
    GLuint handle = 0;
    glCreatePerfQueryZAREL(0x80000204, &handle);
    ASSERT_EQ(takeError(), GLenum(GL_NO_ERROR));
    // A loaded configuration would submit the batch first.
    clearPerfmonLoaded(gpu().commandBuffer->commandBuffer());
    const std::vector<test::DecodedCommand> commands = commandsAppendedBy([&] { glBeginPerfQueryZAREL(handle); });
    EXPECT_EQ(takeError(), GLenum(GL_NO_ERROR));
    size_t reports = 0, generalStores = 0;
    for (const test::DecodedCommand& command : commands) {
      const std::string name = command.name();
      reports += name == "REPORT_PERF_COUNT";
      generalStores += name == "STORE_REGISTER_MEM" && command.dword(1) >= 0x91B8 && command.dword(1) <= 0x91C4;
    }
    EXPECT_EQ(reports, c.reports) << c.noReports << c.noGeneral;
    EXPECT_EQ(generalStores, c.generalStores) << c.noReports << c.noGeneral;
    glDeletePerfQueryZAREL(handle);
    gpu().indirectState.waTable = saved;
  }
}

/// The end of a counter-set query as the registers and commands it writes,
/// in order: the OA status words, the report, the general counters, the
/// frequency and the completion marker (the configuration's own read
/// registers are left out).
std::vector<std::string> counterSetEndSequence(const std::vector<test::DecodedCommand>& commands) {
  static const uint32_t kShown[] = {0x2B08, 0x2B0C, 0x2B10, 0x91B8, 0x91BC, 0x91C0, 0x91C4, 0xA01C};
  std::vector<std::string> sequence;
  for (const test::DecodedCommand& command : commands) {
    const std::string name = command.name();
    if (name == "REPORT_PERF_COUNT") {
      sequence.push_back("report");
    } else if (name == "STORE_DATA_IMM" && command.Dwords.size() == 5) {
      sequence.push_back("marker");
    } else if (name == "STORE_REGISTER_MEM") {
      for (uint32_t reg : kShown)
        if (command.dword(1) == reg) {
          char text[8];
          std::snprintf(text, sizeof(text), "%X", reg);
          sequence.push_back(text);
        }
    }
  }
  return sequence;
}

TEST_F(PerfQueryOnKernel, WorkaroundsAndTheReportReaderShapeTheCounterSetEnd) {
  const WaTable* const saved = gpu().indirectState.waTable;
  ASSERT_NE(saved, nullptr);
  constexpr WaBit kNoReportPerfCount{44, 4}, kNoGeneralSnapshot{107, 6};
  // A platform that evaluates the two samples alone gives the query no
  // reader of the OA buffer, and its end stores no OA status.
  constexpr MetricsPlatform kSampleOnlyPlatform = 5;
  const std::vector<std::string> status = {"2B08", "2B0C", "2B10"};
  const std::vector<std::string> general = {"91B8", "91BC", "91C0", "91C4"};
  const struct {
    bool reader, noReports, noGeneral;
  } cases[] = {{true, false, false},  {true, true, false},  {true, false, true},  {true, true, true},
               {false, false, false}, {false, true, false}, {false, false, true}, {false, true, true}};
  for (const auto& c : cases) {
    WaTable table = *saved;
    table.set(kNoReportPerfCount, c.noReports);
    table.set(kNoGeneralSnapshot, c.noGeneral);
    gpu().indirectState.waTable = &table;
    const MetricsPlatform platform = metricsClient().platform;
    if (!c.reader)
      metricsClient().platform = kSampleOnlyPlatform;
    GLuint handle = 0;
    glCreatePerfQueryZAREL(0x80000204, &handle);
    metricsClient().platform = platform;
    ASSERT_EQ(takeError(), GLenum(GL_NO_ERROR));
    glBeginPerfQueryZAREL(handle);
    ASSERT_EQ(takeError(), GLenum(GL_NO_ERROR));
    const std::vector<test::DecodedCommand> commands = commandsAppendedBy([&] { glEndPerfQueryZAREL(handle); });
    EXPECT_EQ(takeError(), GLenum(GL_NO_ERROR));
    std::vector<std::string> expected;
    if (c.reader)
      expected.insert(expected.end(), status.begin(), status.end());
    if (!c.noReports)
      expected.push_back("report");
    if (!c.noGeneral)
      expected.insert(expected.end(), general.begin(), general.end());
    expected.push_back("A01C");
    expected.push_back("marker");
    EXPECT_EQ(counterSetEndSequence(commands), expected) << c.reader << c.noReports << c.noGeneral;
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().name(), "PIPE_CONTROL") << "the end starts with a stall";
    glDeletePerfQueryZAREL(handle);
    gpu().indirectState.waTable = saved;
  }
}

TEST_F(PerfQueryOnKernel, APixelShaderCountFourTimesTooFastIsDividedByFour) {
  const WaTable* const saved = gpu().indirectState.waTable;
  WaTable table = *saved;
  for (const bool workaround : {false, true}) {
    table.set(WaBit{86, 7}, workaround);
    gpu().indirectState.waTable = &table;
    GLuint handle = 0;
    glCreatePerfQueryZAREL(258, &handle);
    kernel().setGpuRegister(0x2348, 100);
    glBeginPerfQueryZAREL(handle);
    glFlush();
    kernel().completeAllBatches();
    kernel().setGpuRegister(0x2348, 140);
    glEndPerfQueryZAREL(handle);
    uint64_t data[7] = {};
    GLuint written = 0;
    glGetPerfQueryDataZAREL(handle, 0x83FB, sizeof(data), data, &written);
    EXPECT_EQ(takeError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(written, 56u);
    EXPECT_EQ(data[5], workaround ? 10u : 40u) << "the sixth value is the pixel-shader count";
    glDeletePerfQueryZAREL(handle);
    gpu().indirectState.waTable = saved;
  }
}

/// A raw counter-set query begun and ended over the simulated kernel with
/// the second general counter (0x91C0) going from \p begin to \p end; the
/// OA head and tail lie where no report is, so the two samples alone make
/// the result; the OA unit writes a report of the timestamp, context,
/// clock and A counter 0 at each snapshot.
GLuint measureRawCounterSet(uint32_t begin, uint32_t end) {
  std::vector<uint8_t> reports[2];
  const uint32_t words[2][5] = {{1, 1200, 7, 100, 40}, {1, 3600, 7, 350, 1040}};
  for (uint32_t i = 0; i < 2; ++i) {
    reports[i].assign(256, 0);
    std::memcpy(reports[i].data(), words[i], sizeof(words[i]));
  }
  sim::simulatedKernel().setPerfCounterReports({reports[0], reports[1]});
  sim::simulatedKernel().setGpuRegister(0x2B0C, 0xFFFFFFC0);
  sim::simulatedKernel().setGpuRegister(0x2B10, 0xFFFFFFC0);
  GLuint handle = 0;
  glCreatePerfQueryZAREL(0x80000204, &handle);
  sim::simulatedKernel().setGpuRegister(0x91C0, begin);
  glBeginPerfQueryZAREL(handle);
  glFlush();
  sim::simulatedKernel().completeAllBatches();
  sim::simulatedKernel().setGpuRegister(0x91C0, end);
  glEndPerfQueryZAREL(handle);
  glFlush();
  sim::simulatedKernel().completeAllBatches();
  return handle;
}

TEST_F(PerfQueryOnKernel, ARawCounterValueSixteenTimesTooLargeIsDividedBySixteen) {
  const WaTable* const saved = gpu().indirectState.waTable;
  ASSERT_NE(saved, nullptr);
  constexpr WaBit kRawCounterValueTimesSixteen{111, 2};
  uint64_t atByte504[2] = {};
  for (const bool workaround : {false, true}) {
    WaTable table = *saved;
    table.set(kRawCounterValueTimesSixteen, workaround);
    gpu().indirectState.waTable = &table;
    const GLuint handle = measureRawCounterSet(1000, 1000 + 0x32000);
    ASSERT_NE(handle, 0u);
    uint8_t data[672] = {};
    GLuint written = 0;
    glGetPerfQueryDataZAREL(handle, 0x83FB, sizeof(data), data, &written);
    EXPECT_EQ(takeError(), GLenum(GL_NO_ERROR)) << workaround;
    EXPECT_EQ(written, 672u) << workaround;
    std::memcpy(&atByte504[workaround], data + 504, 8);
    glDeletePerfQueryZAREL(handle);
    gpu().indirectState.waTable = saved;
  }
  ASSERT_NE(atByte504[0], 0u) << "the counter's difference reaches byte 504";
  EXPECT_EQ(atByte504[1], atByte504[0] / 16);
}

TEST_F(PerfQueryOnKernel, OnlyRenderCores11And12TakeTheShortRawCounterSetSize) {
  CoreFamily& family = gpu().hardware.platform.eRenderCoreFamily;
  const CoreFamily saved = family;
  const struct {
    int32_t renderCore;
    bool takes536;
  } cases[] = {{9, false}, {10, false}, {11, true}, {12, true}, {13, false}};
  for (const auto& c : cases) {
    family = CoreFamily(c.renderCore);
    const GLuint handle = measureRawCounterSet(0, 0);
    ASSERT_NE(handle, 0u) << c.renderCore;
    uint8_t data[536] = {};
    GLuint written = 0xDEAD;
    glGetPerfQueryDataZAREL(handle, 0x83FB, sizeof(data), data, &written);
    EXPECT_EQ(takeError(), c.takes536 ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION)) << c.renderCore;
    EXPECT_EQ(written, c.takes536 ? 536u : 0u) << c.renderCore;
    glDeletePerfQueryZAREL(handle);
  }
  family = saved;
}

/// Pads the batch with no-ops until exactly \p room bytes are left above
/// the 4096 bytes every command sequence keeps free.
void leaveBatchRoom(GpuContextState& state, uint32_t room) {
  BatchSegment& segment = state.indirectState.segment;
  const uint32_t target = segment.capacity - 4096 - room;
  ASSERT_GE(target, segment.len);
  std::memset(segment.buf + segment.len, 0, target - segment.len);
  segment.len = target;
}

void PerfQueryDiscoveryOnKernel::checkRoom(GLuint query, const RoomCase& c, const std::function<void()>& prepare) {
  GLuint handle = 0;
  glCreatePerfQueryZAREL(query, &handle);
  ASSERT_NE(handle, 0u) << c.what;
  if (!c.begin)
    glBeginPerfQueryZAREL(handle);
  glFlush();
  prepare();
  ASSERT_NO_FATAL_FAILURE(leaveBatchRoom(gpu(), c.room)) << c.what;
  // The padding stands for earlier work, so a batch cut short is sent.
  noteGpuWork(gpu());
  CommandBuffer& commands = gpu().commandBuffer->commandBuffer();
  const uint32_t relocationCapacity = commands.relocationCapacity;
  if (c.freeRelocations)
    commands.relocationCapacity = commands.relocationCount + c.freeRelocations;
  const size_t before = kernel().submittedBatches().size();
  if (c.begin)
    glBeginPerfQueryZAREL(handle);
  else
    glEndPerfQueryZAREL(handle);
  commands.relocationCapacity = relocationCapacity;
  EXPECT_EQ(takeError(), GLenum(GL_NO_ERROR)) << c.what;
  EXPECT_EQ(kernel().submittedBatches().size() - before, c.submits ? 1u : 0u) << c.what;
  glDeletePerfQueryZAREL(handle);
}

TEST_F(PerfQueryOnKernel, PipelineSnapshotsSubmitFirstWhenTheBatchLacksTheirRoom) {
  const struct {
    const char* what;
    bool begin;
    uint32_t room;
    uint32_t freeRelocations;  // 0: as the batch has them
    bool submits;
  } cases[] = {
      {"begin with its 280 bytes", true, 280, 0, false},
      {"begin one byte short", true, 279, 0, true},
      {"end with its 300 bytes", false, 300, 0, false},
      {"end one byte short", false, 299, 0, true},
      {"begin with its 33 relocations", true, 280, 33, false},
      {"begin one relocation short", true, 280, 32, true},
      {"end with its 34 relocations", false, 300, 34, false},
      {"end one relocation short", false, 300, 33, true},
  };
  for (const auto& c : cases) {
    GLuint handle = 0;
    glCreatePerfQueryZAREL(258, &handle);
    ASSERT_NE(handle, 0u) << c.what;
    if (!c.begin)
      glBeginPerfQueryZAREL(handle);
    if (c.freeRelocations)
      glFlush();
    ASSERT_NO_FATAL_FAILURE(leaveBatchRoom(gpu(), c.room)) << c.what;
    CommandBuffer& commands = gpu().commandBuffer->commandBuffer();
    const uint32_t relocationCapacity = commands.relocationCapacity;
    if (c.freeRelocations) {
      noteGpuWork(gpu());
      commands.relocationCapacity = commands.relocationCount + c.freeRelocations;
    }
    const size_t before = kernel().submittedBatches().size();
    if (c.begin)
      glBeginPerfQueryZAREL(handle);
    else
      glEndPerfQueryZAREL(handle);
    commands.relocationCapacity = relocationCapacity;
    EXPECT_EQ(takeError(), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(kernel().submittedBatches().size() - before, c.submits ? 1u : 0u) << c.what;
    glDeletePerfQueryZAREL(handle);
  }
}

TEST_F(PerfQueryOnKernel, CounterSetSnapshotsSubmitFirstWhenTheBatchLacksTheirRoom) {
  constexpr GLuint kCounterSet = 0x80000204;
  uint32_t counterClass = 0;
  ASSERT_TRUE(getPerfQueryCounterClass(ctx, kCounterSet, counterClass));
  GLuint holder = 0;
  glCreatePerfQueryZAREL(kCounterSet, &holder);
  ASSERT_NE(holder, 0u);
  PmRegsCfg registers{};
  ASSERT_TRUE(getPmRegsConfig(counterClass, registers));
  ASSERT_GT(registers.readRegDwords + registers.oaCount + registers.gpCount, 0u) << "a configuration to program";
  // The room each phase needs with the report and the general counters
  // both written and a reader of the OA buffer: the begin's register
  // writes, read-register stores, stall, frequency, general counters,
  // report and guard; the end's stall, OA status, report, general
  // counters, read registers and marker.
  const uint32_t beginBytes =
      12 * registers.oaCount + 12 * registers.gpCount + 16 * registers.readRegDwords + 56 + 64 + 16 + 16;
  const uint32_t endBytes = 16 * registers.readRegDwords + 92 + 16 + 80 + 32;
  // Relocation entries: one per read-register store, the general
  // counters, frequency, report and guard at the begin; the OA status,
  // report, general counters and marker at the end; 16 always spare.
  const uint32_t beginRelocations = registers.readRegDwords + 7 + 1 + 1 + 16;
  const uint32_t endRelocations = registers.readRegDwords + 5 + 1 + 5 + 2 + 16;
  const RoomCase cases[] = {
      {"begin with a dword more than its room", true, beginBytes + 4, 0, false},
      {"begin with exactly its room", true, beginBytes, 0, true},
      {"end with a dword more than its room", false, endBytes + 4, 0, false},
      {"end with exactly its room", false, endBytes, 0, true},
      {"begin with its relocations", true, beginBytes + 4, beginRelocations, false},
      {"begin one relocation short", true, beginBytes + 4, beginRelocations - 1, true},
      {"end with its relocations", false, endBytes + 4, endRelocations, false},
      {"end one relocation short", false, endBytes + 4, endRelocations - 1, true},
  };
  // Each row starts from an empty batch; a loaded configuration would
  // submit the begin's batch first.
  for (const RoomCase& c : cases)
    checkRoom(kCounterSet, c, [&] { clearPerfmonLoaded(gpu().commandBuffer->commandBuffer()); });
  glDeletePerfQueryZAREL(holder);
}

TEST_F(PerfQueryOnKernel, RegisterWritesFlushFirstWhenTheBatchLacksTheirRoom) {
  constexpr GLuint kNullHardwareQuery = 770;
  // The list is built while collection is on, as a live query holds it.
  GLuint holder = 0;
  glCreatePerfQueryZAREL(kNullHardwareQuery, &holder);
  ASSERT_NE(holder, 0u);
  std::vector<uint8_t> flags(512, 0);
  auto record = std::make_unique<RegisterProgrammingRecord>();
  ASSERT_EQ(programNullHardwareQuery(flags.data(), record.get()), 1);
  ASSERT_GT(record->beginCount, 0u);
  ASSERT_GT(record->endCount, 0u);
  // Each register write is 12 bytes; the end adds its 20-byte marker.
  const uint32_t beginBytes = 12 * record->beginCount;
  const uint32_t endBytes = 12 * record->endCount + 20;
  // The begin keeps 16 relocation entries free, the end 17 (its marker).
  const RoomCase cases[] = {
      {"begin with exactly its room", true, beginBytes, 0, false},
      {"begin a dword short", true, beginBytes - 4, 0, true},
      {"end with exactly its room", false, endBytes, 0, false},
      {"end a dword short", false, endBytes - 4, 0, true},
      {"begin with its relocations", true, beginBytes, 16, false},
      {"begin one relocation short", true, beginBytes, 15, true},
      {"end with its relocations", false, endBytes, 17, false},
      {"end one relocation short", false, endBytes, 16, true},
  };
  for (const RoomCase& c : cases)
    checkRoom(kNullHardwareQuery, c, [] {});
  glDeletePerfQueryZAREL(holder);
}

// The library's value types need not match the descriptors: each value
// is written at its descriptor's offset in its descriptor's type, and
// nothing lands past the set's data size.
TEST(MetricsLibraryValues, EachValueTakesItsDescriptorsPlaceAndType) {
  test::StandInMetricsLibrary library;
  ASSERT_TRUE(library.loaded());
  // Result types 0, 0, 3: two 4-byte integers and a float, 12 bytes.
  static const QxMetricSpec kValueMetrics[] = {{"First", "first", 0, 4, 0, 0, 0},
                                               {"Second", "second", 0, 4, 0, 0, 0},
                                               {"Ratio", "ratio", 3, 4, 0, 0, 0}};
  const QxSetSpec set{"RenderBasic", 0x10, "Zarel_Raw_Hardware_Counters_Set_1_Query", kValueMetrics, 3, nullptr, 0};
  library.setMetricSets(&set, 1);
  // The first value comes back 64-bit, the third as an integer.
  const QxComputedSpec computed[] = {{1, 0}, {0, 8}, {0, 16}};
  library.setComputedValues(computed, 3);
  uint64_t raw[84] = {};
  raw[0] = 0x500000007ull;
  raw[1] = 9;
  raw[2] = 3;
  std::thread([&] {
    MetricsLibraryDevice device;
    initMetricsLibraryDevice(device, {"libqx.so", nullptr});
    ASSERT_TRUE(openMetricsLibraryDevice(device));
    ASSERT_EQ(getMetricsDataSize(device), 12u);
    uint8_t output[16];
    std::memset(output, 0xAB, sizeof output);
    uint32_t length = 0;
    readMetricsCounterValues(device, output, raw, &length);
    releaseMetricsLibraryDevice(device);
    EXPECT_EQ(length, 12u);
    uint32_t first = 0, second = 0;
    float ratio = 0;
    std::memcpy(&first, output, 4);
    std::memcpy(&second, output + 4, 4);
    std::memcpy(&ratio, output + 8, 4);
    EXPECT_EQ(first, 0xFFFFFFFFu) << "a value past 32 bits saturates";
    EXPECT_EQ(second, 9u) << "not shifted by the wider value before it";
    EXPECT_EQ(ratio, 3.0f);
    for (size_t i = 12; i < sizeof output; ++i)
      EXPECT_EQ(output[i], 0xAB) << "byte " << i << " is past the data size";
  }).join();
}

// The driver's library device refuses to load while the current context
// is lost, and says why; once the context is usable the next call loads.
TEST_F(PerfQueryOnKernel, ALostContextLoadsNoMetricsLibrary) {
  test::StandInMetricsLibrary library;
  ASSERT_TRUE(library.loaded());
  static const QxMetricSpec kLostMetrics[] = {{"Clocks", "GPU clocks", 0, 4, 0, 0, 0}};
  const QxSetSpec set{"RenderBasic", 0x10, "Zarel_Raw_Hardware_Counters_Set_1_Query", kLostMetrics, 1, nullptr, 0};
  library.setMetricSets(&set, 1);
  ASSERT_NE(ctx->perfQueryManager, nullptr);
  constexpr uint32_t kMetricSetQuery = 526;
  ctx->contextLost = 1;
  const PerfQueryShape lost = perfQueryShapeOf(*ctx->perfQueryManager, kMetricSetQuery);
  ctx->contextLost = 0;
  EXPECT_EQ(takeError(), GLenum(GL_CONTEXT_LOST));
  EXPECT_EQ(lost.dataSize, 0u);
  EXPECT_EQ(lost.counters, 0u);
  EXPECT_EQ(library.callCount(QX_CALL_OPEN), 0u);
  const PerfQueryShape usable = perfQueryShapeOf(*ctx->perfQueryManager, kMetricSetQuery);
  EXPECT_EQ(takeError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(usable.counters, 1u);
  EXPECT_EQ(usable.dataSize, 4u);
  EXPECT_EQ(library.callCount(QX_CALL_OPEN), 1u);
}

} // namespace
} // namespace qa
