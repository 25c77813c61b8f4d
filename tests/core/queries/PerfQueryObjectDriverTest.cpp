// Performance-query objects through the loaded driver: handles and the
// error table of the six object entry points, the pipeline-statistics
// measurement of a draw with the commands that reach the simulated kernel,
// the raw counter sets over the samples and the OA ring, the
// register-programming queries, and what deleting or destroying a
// context with a running query leaves behind.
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

constexpr GLuint kPipelineStatisticsQuery = 258;
constexpr GLuint kRawPipelineStatisticsQuery = 0x80000106;
constexpr GLuint kNullHardwareQuery = 770;
constexpr GLuint kFrequencyOverrideQuery = 771;
constexpr GLuint kObjectRawOverrideQuery = 0x80000301;
constexpr GLuint kRawCounterSet1 = 0x80000204;
constexpr GLuint kMetricSetQuery = 526;
constexpr GLuint kPerfQueryWaitFlag = 0x83FB;
constexpr GLuint kPerfQueryDoNotFlushFlag = 0x83F9;

/// The pipeline-statistics registers in the order the query stores them.
constexpr uint32_t kStatisticsRegisters[] = {0x2310, 0x2318, 0x2320, 0x2328, 0x2330, 0x2338,
                                             0x2340, 0x2348, 0x2300, 0x2308, 0x2290};

GLuint createPerfQuery(GLuint id) {
  GLuint handle = 0xDEAD;
  platform::glapiCall<void>("glCreatePerfQueryZAREL", id, &handle);
  return handle;
}

void setStatisticsRegister(uint32_t reg, uint64_t value) {
  sim::simulatedKernel().setGpuRegister(reg, uint32_t(value));
  sim::simulatedKernel().setGpuRegister(reg + 4, uint32_t(value >> 32));
}

/// glGetPerfQueryDataZAREL into a buffer of \p size bytes filled with 0xAB.
struct PerfQueryData {
  std::vector<uint8_t> bytes;
  GLuint written = 0xDEAD;
  GLenum error = 0;
  uint64_t value(size_t index) const {
    uint64_t v;
    std::memcpy(&v, bytes.data() + 8 * index, 8);
    return v;
  }
};

PerfQueryData readPerfQuery(GLuint handle, GLuint flags, size_t size) {
  PerfQueryData d;
  d.bytes.assign(size, 0xAB);
  platform::glapiCall<void>("glGetPerfQueryDataZAREL", handle, flags, GLsizei(size), static_cast<void*>(d.bytes.data()),
                            &d.written);
  d.error = platform::glapiCall<GLenum>("glGetError");
  return d;
}

void drawPoints(uint32_t count) {
  platform::glapiCall<void>("glBegin", GLenum(GL_POINTS));
  for (uint32_t v = 0; v < count; ++v)
    platform::glapiCall<void>("glVertex2f", 0.0f, 0.0f);
  platform::glapiCall<void>("glEnd");
}

using PerfQueryObjects = LoadedContext;

TEST_F(PerfQueryObjects, HandlesAreTheLowestFreeNamesFromOne) {
  EXPECT_EQ(createPerfQuery(kPipelineStatisticsQuery), 1u);
  EXPECT_EQ(createPerfQuery(kPipelineStatisticsQuery), 2u);
  EXPECT_EQ(createPerfQuery(kNullHardwareQuery), 3u);
  gl("glDeletePerfQueryZAREL", 1u);
  EXPECT_EQ(createPerfQuery(kPipelineStatisticsQuery), 1u);
  EXPECT_EQ(createPerfQuery(kPipelineStatisticsQuery), 4u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(PerfQueryObjects, RefusedCreationsLeaveHandleZero) {
  struct Case {
    const char* what;
    GLuint id;
    GLenum error;
  } cases[] = {
      {"id 0", 0, GL_INVALID_VALUE},
      {"outside the catalogue", 516, GL_INVALID_VALUE},
      {"raw override, which cannot be set up", kObjectRawOverrideQuery, GL_INVALID_OPERATION},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(createPerfQuery(c.id), 0u) << c.what;
    EXPECT_EQ(glError(), c.error) << c.what;
  }
  gl("glCreatePerfQueryZAREL", kPipelineStatisticsQuery, static_cast<GLuint*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  // No refusal took a name.
  EXPECT_EQ(createPerfQuery(kPipelineStatisticsQuery), 1u);
}

TEST_F(PerfQueryObjects, ObjectCallsCheckTheHandleAndTheState) {
  const GLuint handle = createPerfQuery(kPipelineStatisticsQuery);
  const GLuint idle = createPerfQuery(kPipelineStatisticsQuery);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  uint8_t data[64];
  GLuint written = 0;
  GLint ids[3] = {-2, 0x2000, 0x2004};
  GLuint values[3] = {0, 32, 16};
  checkErrors({
      {"begin", [&] { gl("glBeginPerfQueryZAREL", handle); }, GL_NO_ERROR},
      {"begin again", [&] { gl("glBeginPerfQueryZAREL", handle); }, GL_INVALID_OPERATION},
      {"data while running",
       [&] { gl("glGetPerfQueryDataZAREL", handle, 0u, GLsizei(64), static_cast<void*>(data), &written); },
       GL_INVALID_OPERATION},
      {"end of a never-begun handle", [&] { gl("glEndPerfQueryZAREL", idle); }, GL_INVALID_OPERATION},
      {"begin of an unknown handle", [] { gl("glBeginPerfQueryZAREL", 99u); }, GL_INVALID_VALUE},
      {"end of an unknown handle", [] { gl("glEndPerfQueryZAREL", 99u); }, GL_INVALID_VALUE},
      {"data without bytes-written pointer",
       [&] {
         gl("glGetPerfQueryDataZAREL", handle, 0u, GLsizei(64), static_cast<void*>(data), static_cast<GLuint*>(nullptr));
       },
       GL_INVALID_VALUE},
      {"data without data pointer",
       [&] { gl("glGetPerfQueryDataZAREL", handle, 0u, GLsizei(64), static_cast<void*>(nullptr), &written); },
       GL_INVALID_VALUE},
      {"data too small", [&] { gl("glGetPerfQueryDataZAREL", idle, 0u, GLsizei(55), static_cast<void*>(data), &written); },
       GL_INVALID_OPERATION},
      {"data of a query never ended",
       [&] { gl("glGetPerfQueryDataZAREL", idle, 0u, GLsizei(64), static_cast<void*>(data), &written); },
       GL_INVALID_OPERATION},
      {"delete of an active handle ends it", [&] { gl("glDeletePerfQueryZAREL", handle); }, GL_NO_ERROR},
      {"data of the deleted handle",
       [&] { gl("glGetPerfQueryDataZAREL", handle, 0u, GLsizei(64), static_cast<void*>(data), &written); },
       GL_INVALID_VALUE},
      {"delete of 0", [] { gl("glDeletePerfQueryZAREL", 0u); }, GL_INVALID_VALUE},
      {"delete of an unknown handle", [] { gl("glDeletePerfQueryZAREL", 99u); }, GL_INVALID_VALUE},
      {"configuration without values",
       [&] { gl("glSetPerfQueryConfigZAREL", GLsizei(1), ids + 1, static_cast<const GLuint*>(nullptr)); },
       GL_INVALID_VALUE},
      {"configuration of count 0", [&] { gl("glSetPerfQueryConfigZAREL", GLsizei(0), ids + 1, values); },
       GL_INVALID_VALUE},
      {"read registers without any", [&] { gl("glSetPerfQueryConfigZAREL", GLsizei(1), ids, values); },
       GL_INVALID_VALUE},
  });
  gl("glBegin", GLenum(GL_POINTS));
  gl("glBeginPerfQueryZAREL", idle);
  gl("glEnd");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "begin inside glBegin/glEnd";
}

TEST_F(PerfQueryObjects, ReadRegistersComeFromTheEntriesAfterTheLeadingMarker) {
  struct Case {
    const char* what;
    std::vector<GLint> ids;
    std::vector<GLuint> widths;
    GLenum error;
  } cases[] = {
      // The leading marker and its value would both be refused as a
      // register: only the entries after them are passed.
      {"two registers", {-2, 0x2000, 0x2004}, {65, 32, 16}, GL_NO_ERROR},
      {"a width of 64", {-2, 0x2000}, {0, 64}, GL_NO_ERROR},
      {"a width of 65", {-2, 0x2000}, {0, 65}, GL_INVALID_VALUE},
      {"a width of 0", {-2, 0x2000}, {0, 0}, GL_INVALID_VALUE},
      {"a misaligned register", {-2, 0x2002}, {0, 32}, GL_INVALID_VALUE},
      {"more than sixteen", std::vector<GLint>(18, 0x2000), std::vector<GLuint>(18, 32), GL_INVALID_VALUE},
  };
  cases[5].ids[0] = -2;
  for (const Case& c : cases) {
    gl("glSetPerfQueryConfigZAREL", GLsizei(c.ids.size()), c.ids.data(), c.widths.data());
    EXPECT_EQ(glError(), c.error) << c.what;
  }
}

TEST_F(PerfQueryObjects, TheProcessHoldsAtMost8191PipelineQueries) {
  std::vector<GLuint> handles;
  for (uint32_t i = 0; i < 8191; ++i)
    handles.push_back(createPerfQuery(kPipelineStatisticsQuery));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(handles.back(), 8191u);
  EXPECT_EQ(createPerfQuery(kRawPipelineStatisticsQuery), 0u) << "the raw query shares the class";
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  // The register-programming queries share the class with a higher limit.
  EXPECT_EQ(createPerfQuery(kNullHardwareQuery), 8192u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The limit counts the whole class: with one pipeline query gone, the
  // null-hardware query still fills the 8191st place.
  gl("glDeletePerfQueryZAREL", handles[10]);
  EXPECT_EQ(createPerfQuery(kPipelineStatisticsQuery), 0u);
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  gl("glDeletePerfQueryZAREL", 8192u);
  EXPECT_EQ(createPerfQuery(kPipelineStatisticsQuery), 11u) << "a deleted query frees its instance";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(PerfQueryObjects, PipelineStatisticsCountTheVerticesOfADraw) {
  constexpr uint32_t kVertices = 7;
  for (size_t i = 0; i < 11; ++i)
    setStatisticsRegister(kStatisticsRegisters[i], 1000 * (i + 1));
  const GLuint handle = createPerfQuery(kPipelineStatisticsQuery);
  gl("glBeginPerfQueryZAREL", handle);
  drawPoints(kVertices);
  gl("glEndPerfQueryZAREL", handle);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Neither flags 0 nor the no-flush flag sends the batch, so the
  // measurement has not landed: 0 bytes and no error.
  const size_t submitted = kernel().submittedBatches().size();
  for (const GLuint flags : {0u, kPerfQueryDoNotFlushFlag}) {
    const PerfQueryData early = readPerfQuery(handle, flags, 56);
    EXPECT_EQ(early.error, GLenum(GL_NO_ERROR)) << flags;
    EXPECT_EQ(early.written, 0u) << flags;
  }
  EXPECT_EQ(kernel().submittedBatches().size(), submitted);
  const PerfQueryData d = readPerfQuery(handle, kPerfQueryWaitFlag, 64);
  ASSERT_EQ(d.error, GLenum(GL_NO_ERROR));
  ASSERT_EQ(d.written, 56u);
  EXPECT_EQ(d.value(0), kVertices) << "vertices submitted";
  for (size_t i = 1; i < 7; ++i)
    EXPECT_EQ(d.value(i), 0u) << i;
  EXPECT_EQ(d.bytes[56], 0xAB) << "nothing past the data";

  // A second measurement answers anew, with the counters the test moved.
  gl("glFinish");
  gl("glBeginPerfQueryZAREL", handle);
  gl("glFlush");
  gl("glFinish");
  setStatisticsRegister(0x2318, 1000 * 2 + 40);
  setStatisticsRegister(0x2348, 1000 * 8 + 12);
  drawPoints(3);
  gl("glEndPerfQueryZAREL", handle);
  const PerfQueryData again = readPerfQuery(handle, kPerfQueryWaitFlag, 56);
  ASSERT_EQ(again.written, 56u);
  EXPECT_EQ(again.value(0), 3u);
  EXPECT_EQ(again.value(1), 40u) << "primitives";
  EXPECT_EQ(again.value(5), 12u) << "pixel-shader invocations";
}

TEST_F(PerfQueryObjects, RawPipelineStatisticsGiveEveryCounterWithinTheSizePassed) {
  const GLuint handle = createPerfQuery(kRawPipelineStatisticsQuery);
  ASSERT_NE(handle, 0u);
  gl("glBeginPerfQueryZAREL", handle);
  gl("glFlush");
  gl("glFinish");
  for (size_t i = 0; i < 11; ++i)
    setStatisticsRegister(kStatisticsRegisters[i], 10 * (i + 1));
  gl("glEndPerfQueryZAREL", handle);
  for (const size_t size : {size_t(64), size_t(80), size_t(96)}) {
    const PerfQueryData d = readPerfQuery(handle, kPerfQueryWaitFlag, size);
    ASSERT_EQ(d.error, GLenum(GL_NO_ERROR)) << size;
    const size_t expected = size < 88 ? size : 88;
    EXPECT_EQ(d.written, expected) << size;
    for (size_t i = 0; i < expected / 8; ++i)
      EXPECT_EQ(d.value(i), 10 * (i + 1)) << size << " counter " << i;
    for (size_t b = expected; b < size; ++b)
      EXPECT_EQ(d.bytes[b], 0xAB) << size << " byte " << b;
  }
}

TEST_F(PerfQueryObjects, PipelineStatisticsStoreBothSnapshotsAndTheMarker) {
  const GLuint handle = createPerfQuery(kPipelineStatisticsQuery);
  gl("glFlush");
  const size_t first = kernel().submittedBatches().size();
  gl("glBeginPerfQueryZAREL", handle);
  gl("glEndPerfQueryZAREL", handle);
  gl("glFlush");
  std::vector<uint32_t> stored;
  std::vector<uint32_t> storeOffsets;
  std::vector<DecodedCommand> markers;
  uint32_t base = 0;
  for (const SubmittedCommand& c : commandsSince(first)) {
    const uint32_t key = c.command.Header.Raw & 0xFF800000u;
    if (key == 0x12000000u) {
      if (stored.empty())
        base = c.command.dword(2);
      stored.push_back(c.command.dword(1));
      storeOffsets.push_back(c.command.dword(2) - base);
    } else if (key == 0x10000000u && !stored.empty() && c.command.dword(1) - base < 184) {
      markers.push_back(c.command);
    }
  }
  ASSERT_EQ(stored.size(), 44u);
  for (size_t i = 0; i < 44; ++i) {
    const size_t reg = (i / 2) % 11;
    EXPECT_EQ(stored[i], kStatisticsRegisters[reg] + 4 * (i % 2)) << i;
    EXPECT_EQ(storeOffsets[i], (i / 22) * 88 + reg * 8 + 4 * (i % 2)) << i;
  }
  ASSERT_EQ(markers.size(), 1u);
  const DecodedCommand& marker = markers[0];
  EXPECT_EQ(marker.Dwords.size(), 5u);
  EXPECT_NE(marker.Header.Raw & (1u << 21), 0u) << "a qword store";
  EXPECT_EQ(marker.dword(1) - base, 176u);
  EXPECT_EQ(marker.dword(3), 1u) << "the first sequence number";
  EXPECT_EQ(marker.dword(4), 0u);
}

TEST_F(PerfQueryObjects, NullHardwareQueryWritesItsRegistersAndCompletes) {
  const GLuint handle = createPerfQuery(kNullHardwareQuery);
  ASSERT_NE(handle, 0u);
  gl("glFlush");
  const size_t first = kernel().submittedBatches().size();
  gl("glBeginPerfQueryZAREL", handle);
  gl("glEndPerfQueryZAREL", handle);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const PerfQueryData d = readPerfQuery(handle, kPerfQueryWaitFlag, 8);
  EXPECT_EQ(d.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(d.written, 0u) << "the query has no data";
  std::vector<std::pair<uint32_t, uint32_t>> loads;
  for (const SubmittedCommand& c : commandsSince(first))
    if ((c.command.Header.Raw & 0xFF800000u) == 0x11000000u && c.command.Dwords.size() == 3)
      loads.emplace_back(c.command.dword(1), c.command.dword(2));
  // The simulated GPU's generation programs register 0x20D8.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x20D8, 0x00030003}, {0x20D8, 0x00030000}};
  std::vector<std::pair<uint32_t, uint32_t>> programmed;
  for (const auto& l : loads)
    if (l.first == 0x20D8)
      programmed.push_back(l);
  EXPECT_EQ(programmed, expected);
  EXPECT_EQ(kernel().gpuRegister(0x20D8), 0x00030000u);
}

TEST_F(PerfQueryObjects, AHungGpuEndsTheWaitWithNoData) {
  const GLuint handle = createPerfQuery(kPipelineStatisticsQuery);
  gl("glBeginPerfQueryZAREL", handle);
  gl("glEndPerfQueryZAREL", handle);
  kernel().hangNextExecution();
  const PerfQueryData d = readPerfQuery(handle, kPerfQueryWaitFlag, 56);
  EXPECT_EQ(d.written, 0u);
  EXPECT_EQ(d.bytes[0], 0xAB);
}

/// A machine whose GPU frequency the metrics device can pin: sysfs
/// frequency files with the range 300 to 1100 MHz.
class PerfQueryFrequencyOverride : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    sim::SimulatedSystemFiles files;
    files.MountTable = "sysfs /sys sysfs rw 0 0\n";
    files.FrequencyFiles = {{"gt_act_freq_mhz", "450\n"}, {"gt_cur_freq_mhz", "450\n"},
                            {"gt_RPn_freq_mhz", "300\n"}, {"gt_RP0_freq_mhz", "1100\n"},
                            {"gt_min_freq_mhz", "300\n"}, {"gt_max_freq_mhz", "1100\n"}};
    kernel().setSystemFiles(files);
  }

  /// The values written to one frequency file, in order.
  static std::vector<std::string> writesTo(const std::string& file) {
    std::vector<std::string> values;
    for (const sim::SysfsWrite& w : kernel().sysfsWrites())
      if (w.File.find(file) != std::string::npos)
        values.push_back(w.Bytes.c_str());
    return values;
  }
};

TEST_F(PerfQueryFrequencyOverride, PinsTheFrequencyBetweenBeginAndEndAndIsReadyOnceEnded) {
  const GLuint handle = createPerfQuery(kFrequencyOverrideQuery);
  ASSERT_NE(handle, 0u);
  gl("glBeginPerfQueryZAREL", handle);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(writesTo("gt_min_freq_mhz"), std::vector<std::string>{"1100"});
  gl("glEndPerfQueryZAREL", handle);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(writesTo("gt_min_freq_mhz"), (std::vector<std::string>{"1100", "300"}));
  // Its end writes no marker: a wait must not spin for one.
  const PerfQueryData d = readPerfQuery(handle, kPerfQueryWaitFlag, 8);
  EXPECT_EQ(d.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(d.written, 0u);
}

TEST_F(PerfQueryFrequencyOverride, DeletingOrDestroyingARunningQueryTurnsTheOverrideOff) {
  GLuint handle = createPerfQuery(kFrequencyOverrideQuery);
  gl("glBeginPerfQueryZAREL", handle);
  gl("glDeletePerfQueryZAREL", handle);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(writesTo("gt_min_freq_mhz"), (std::vector<std::string>{"1100", "300"}));
  handle = createPerfQuery(kFrequencyOverrideQuery);
  EXPECT_EQ(handle, 1u) << "the name was freed";
  gl("glBeginPerfQueryZAREL", handle);
  EXPECT_EQ(writesTo("gt_min_freq_mhz").size(), 3u);
  core_->unbindContext(Context);
  core_->destroyContext(Context);
  Context = nullptr;
  EXPECT_EQ(writesTo("gt_min_freq_mhz"), (std::vector<std::string>{"1100", "300", "1100", "300"}));
}

TEST_F(PerfQueryObjects, AFailedOverrideIsAnInvalidValue) {
  // Without frequency files the metrics device cannot pin the frequency.
  const GLuint handle = createPerfQuery(kFrequencyOverrideQuery);
  ASSERT_NE(handle, 0u);
  gl("glBeginPerfQueryZAREL", handle);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glEndPerfQueryZAREL", handle);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the failed begin left it idle";
}

/// A counter report as the OA unit writes it: timestamp, context id, GPU
/// clock and A counter 0.
std::vector<uint8_t> counterReport(uint32_t timestamp, uint32_t context, uint32_t clock, uint32_t counter0) {
  std::vector<uint8_t> bytes(256, 0);
  const uint32_t words[5] = {1, timestamp, context, clock, counter0};
  std::memcpy(bytes.data(), words, sizeof(words));
  return bytes;
}

TEST_F(PerfQueryObjects, RawCounterSetsReturnTheReportDifferences) {
  kernel().setPerfCounterReports({counterReport(1200, 7, 100, 40), counterReport(3600, 7, 350, 1040)});
  // The OA head and tail the end stores lie inside the OA buffer, which
  // the simulated OA unit leaves without reports: the query is one
  // segment from its two samples.
  kernel().setGpuRegister(0x2B0C, 0xFFFFFFC0);
  kernel().setGpuRegister(0x2B10, 0xFFFFFFC0);
  const GLuint handle = createPerfQuery(kRawCounterSet1);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBeginPerfQueryZAREL", handle);
  drawPoints(4);
  gl("glEndPerfQueryZAREL", handle);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const PerfQueryData d = readPerfQuery(handle, kPerfQueryWaitFlag, 672);
  ASSERT_EQ(d.error, GLenum(GL_NO_ERROR));
  ASSERT_EQ(d.written, 672u);
  EXPECT_EQ(d.value(1), 250u) << "GPU clock ticks";
  EXPECT_EQ(d.value(2), 1000u) << "A counter 0";
  EXPECT_EQ(d.value(0), 200000u) << "2400 ticks at the 12 MHz timestamp";
  // This GPU's render core takes a 536-byte buffer too, and nothing else
  // smaller than the whole block.
  const PerfQueryData core = readPerfQuery(handle, kPerfQueryWaitFlag, 536);
  EXPECT_EQ(core.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(core.written, 536u);
  EXPECT_EQ(core.value(2), 1000u);
  EXPECT_EQ(readPerfQuery(handle, kPerfQueryWaitFlag, 600).error, GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(readPerfQuery(handle, kPerfQueryWaitFlag, 535).error, GLenum(GL_INVALID_OPERATION));
}

/// One OA report as the test writes it: a sample the report commands
/// store, or a report of the OA ring.
struct OaRecord {
  uint32_t header;
  uint32_t timestamp;
  uint32_t context;
  uint32_t clock;
  uint32_t counter0;
  /// A counter 3 as its 40 bits: the low word and the byte stored apart.
  uint64_t counter3;
  uint32_t counter32;
  uint32_t further2;

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(256, 0);
    const auto put = [&](size_t offset, uint32_t word) { std::memcpy(out.data() + offset, &word, 4); };
    put(0, header);
    put(4, timestamp);
    put(8, context);
    put(12, clock);
    put(16, counter0);
    put(16 + 4 * 3, uint32_t(counter3));
    out[160 + 3] = uint8_t(counter3 >> 32);
    put(16 + 4 * 32, counter32);
    put(192 + 4 * 2, further2);
    return out;
  }
};

/// What a query's result holds for the segments it sums, worked out here
/// from the reports: timestamps and 32-bit counters wrap at 2^32, the
/// split A counters at 2^40, and each segment's ticks become whole
/// nanoseconds at the 12 MHz timestamp before they are added.
struct ExpectedSums {
  uint64_t nanoseconds = 0, clocks = 0, counter0 = 0, counter3 = 0, counter32 = 0, further2 = 0;
};

ExpectedSums sumSegments(const std::vector<std::pair<OaRecord, OaRecord>>& segments) {
  const auto wrap32 = [](uint32_t end, uint32_t begin) { return uint64_t(uint32_t(end - begin)); };
  ExpectedSums s;
  for (const auto& [b, e] : segments) {
    s.nanoseconds += wrap32(e.timestamp, b.timestamp) * 1000000000ull / 12000000ull;
    s.clocks += wrap32(e.clock, b.clock);
    s.counter0 += wrap32(e.counter0, b.counter0);
    s.counter3 += (e.counter3 - b.counter3) & ((uint64_t(1) << 40) - 1);
    s.counter32 += wrap32(e.counter32, b.counter32);
    s.further2 += wrap32(e.further2, b.further2);
  }
  return s;
}

uint32_t resultWord(const PerfQueryData& d, size_t offset) {
  uint32_t v;
  std::memcpy(&v, d.bytes.data() + offset, 4);
  return v;
}

/// The query's own context, as the report commands store it in both
/// samples, and another one.
constexpr uint32_t kQueryContext = 7;
constexpr uint32_t kOtherContext = 9;
/// The begin sample sits shortly before the timestamp wraps, so one
/// segment crosses the wrap.
constexpr OaRecord kBeginSample = {0x1001, 0xFFFFFE00u, kQueryContext, 100, 40, 0x10, 5, 1000};
constexpr OaRecord kEndSample = {0x2001, 0x700, kQueryContext, 1600, 1040, 0x00000000F0ull, 905, 1900};
/// A report older than the query, where the backward scan stops; its
/// header carries the frequency fields: 3 in bits 25..31, 3 in bits 9..10
/// and 12 in bits 0..8.
constexpr OaRecord kBeforeBegin = {(3u << 25) | (3u << 9) | 12u, 0xFFFFFD00u, kQueryContext, 50, 10, 0, 0, 0};
/// Reports inside the query: the A counter 3 passes the low word's wrap
/// into the separate byte between the first and the second.
constexpr OaRecord kFirst = {0x11, 0xFFFFFF00u, kQueryContext, 300, 140, 0x00FFFFFF00ull, 105, 1100};
constexpr OaRecord kSecondOwn = {0x12, 0x100, kQueryContext, 700, 340, 0x0200000100ull, 305, 1300};
constexpr OaRecord kSecondForeign = {0x12, 0x100, kOtherContext, 700, 340, 0x0200000100ull, 305, 1300};
constexpr OaRecord kThird = {0x13, 0x400, kQueryContext, 1500, 940, 0x0200000180ull, 805, 1700};
/// The oldest report of a full ring, in the slot the OA unit writes next.
constexpr OaRecord kLongBefore = {0x15, 0xFFFFF000u, kQueryContext, 20, 5, 0, 0, 0};
/// A report written at the query's end timestamp; 20 in its header's bits 0..8.
constexpr OaRecord kAtTheEnd = {0x14, 0x700, kQueryContext, 1600, 1040, 0x0200000190ull, 905, 1900};

/// Raw counter queries over an OA ring the test fills between the begin
/// and the end: the result sums the segments that the ring's reports cut
/// the query into, leaving out those a report of another context opens.
TEST_F(PerfQueryObjects, RawCounterSetsSumTheSegmentsOfTheirContextInTheOaRing) {
  const struct {
    const char* name;
    std::vector<OaRecord> ring; // the tail is the slot after the last
    /// The ring ends at the buffer's last slot, the tail back at slot 0;
    /// else it starts at slot 0.
    bool endsAtTheBufferEnd;
    std::vector<std::pair<OaRecord, OaRecord>> summed;
    uint32_t skipFlag;
    /// The frequencies of the header of the report the backward scan
    /// stopped at, in MHz.
    uint64_t firstFrequencyMhz, secondFrequencyMhz;
  } cases[] = {
      {"three reports of the query's context: four segments",
       {kBeforeBegin, kFirst, kSecondOwn, kThird},
       false,
       {{kBeginSample, kFirst}, {kFirst, kSecondOwn}, {kSecondOwn, kThird}, {kThird, kEndSample}},
       0,
       6450,
       200},
      {"the middle report another context's: the segment it opens is left out",
       {kBeforeBegin, kFirst, kSecondForeign, kThird},
       false,
       {{kBeginSample, kFirst}, {kFirst, kSecondForeign}, {kThird, kEndSample}},
       0,
       6450,
       200},
      {"a report at the end timestamp ends the scan: one segment from the samples",
       {kBeforeBegin, kFirst, kSecondOwn, kThird, kAtTheEnd},
       false,
       {{kBeginSample, kEndSample}},
       1,
       0,
       333},
      {"the tail back at slot 0: the scan starts at the buffer's last slot",
       {kBeforeBegin, kFirst, kSecondForeign, kThird},
       true,
       {{kBeginSample, kFirst}, {kFirst, kSecondForeign}, {kThird, kEndSample}},
       0,
       6450,
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kernel().setPerfCounterReports({kBeginSample.bytes(), kEndSample.bytes()});
    const GLuint handle = createPerfQuery(kRawCounterSet1);
    ASSERT_NE(handle, 0u);
    // The OA unit's buffer, at the address the driver programmed into it.
    const uint32_t base = kernel().mmioRegister(0x2B14) & ~0x3Fu;
    sim::GpuObjectInfo buffer{};
    ASSERT_TRUE(kernel().objectAt(base, buffer));
    ASSERT_EQ(buffer.GpuAddress, base);
    gl("glBeginPerfQueryZAREL", handle);
    drawPoints(4);
    gl("glFlush");
    std::vector<uint8_t> ring;
    for (const OaRecord& r : c.ring) {
      const std::vector<uint8_t> report = r.bytes();
      ring.insert(ring.end(), report.begin(), report.end());
    }
    // The OA unit's reports fill the whole object.
    const uint32_t slots = uint32_t(buffer.Size / 256);
    const uint32_t start = c.endsAtTheBufferEnd ? slots - uint32_t(c.ring.size()) : 0;
    const uint32_t ringAddress = base + 256 * start;
    ASSERT_TRUE(kernel().writeGpuMemory(ringAddress, ring.data(), ring.size()));
    if (c.endsAtTheBufferEnd) {
      const std::vector<uint8_t> oldest = kLongBefore.bytes();
      ASSERT_TRUE(kernel().writeGpuMemory(base, oldest.data(), oldest.size()));
    }
    kernel().setGpuRegister(0x2B0C, base);
    kernel().setGpuRegister(0x2B10, base + 256 * ((start + uint32_t(c.ring.size())) % slots));
    gl("glEndPerfQueryZAREL", handle);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

    const PerfQueryData d = readPerfQuery(handle, kPerfQueryWaitFlag, 672);
    ASSERT_EQ(d.error, GLenum(GL_NO_ERROR));
    ASSERT_EQ(d.written, 672u);
    const ExpectedSums want = sumSegments(c.summed);
    EXPECT_EQ(d.value(0), want.nanoseconds) << "elapsed ns";
    EXPECT_EQ(d.value(1), want.clocks) << "GPU clock ticks";
    EXPECT_EQ(d.value(2 + 0), want.counter0) << "A counter 0";
    EXPECT_EQ(d.value(2 + 3), want.counter3) << "A counter 3, 40 bits";
    EXPECT_EQ(d.value(2 + 32), want.counter32) << "A counter 32";
    EXPECT_EQ(d.value(38 + 2), want.further2) << "further counter 2";
    EXPECT_EQ(d.value(432 / 8), uint64_t(kBeginSample.timestamp) * 1000000000ull / 12000000ull)
        << "the first segment's begin, in ns";
    EXPECT_EQ(resultWord(d, 460), c.skipFlag);
    EXPECT_EQ(resultWord(d, 528), 1u) << "segment index";
    EXPECT_EQ(resultWord(d, 532), 1u) << "segment count";
    EXPECT_EQ(d.value(480 / 8), c.firstFrequencyMhz * 1000000);
    EXPECT_EQ(d.value(488 / 8), c.secondFrequencyMhz * 1000000);
    // The reader leaves the ring as the OA unit wrote it.
    std::vector<uint8_t> after(ring.size());
    ASSERT_TRUE(kernel().readGpuMemory(ringAddress, after.data(), after.size()));
    EXPECT_EQ(after, ring);
    gl("glDeletePerfQueryZAREL", handle);
  }
}

TEST_F(PerfQueryObjects, CounterSetSnapshotsLandAtTheirOffsets) {
  const GLuint handle = createPerfQuery(kRawCounterSet1);
  ASSERT_NE(handle, 0u);
  gl("glFlush");
  const size_t first = kernel().submittedBatches().size();
  gl("glBeginPerfQueryZAREL", handle);
  gl("glEndPerfQueryZAREL", handle);
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  std::vector<uint32_t> reportAddresses, reportIds;
  std::vector<std::pair<uint32_t, uint32_t>> stores;
  uint32_t markerAddress = 0, markerLow = 0;
  for (const SubmittedCommand& c : commandsSince(first)) {
    const std::string name = c.command.name();
    if (name == "REPORT_PERF_COUNT") {
      reportAddresses.push_back(c.command.dword(1) & ~3u);
      reportIds.push_back(c.command.dword(3));
    } else if (name == "STORE_REGISTER_MEM") {
      stores.emplace_back(c.command.dword(1), c.command.dword(2));
    } else if (name == "STORE_DATA_IMM" && c.command.Dwords.size() == 5) {
      markerAddress = c.command.dword(1);
      markerLow = c.command.dword(3);
    }
  }
  ASSERT_EQ(reportAddresses.size(), 2u);
  const uint32_t base = reportAddresses[0];
  EXPECT_EQ(reportAddresses[1] - base, 448u) << "the end report";
  const auto storedAt = [&](uint32_t reg) {
    std::vector<uint32_t> offsets;
    for (const auto& s : stores)
      if (s.first == reg)
        offsets.push_back(s.second - base);
    return offsets;
  };
  EXPECT_EQ(storedAt(0xA01C), (std::vector<uint32_t>{1192, 1196})) << "the frequency register";
  EXPECT_EQ(storedAt(0x2B08), std::vector<uint32_t>{1168}) << "the OA status at the end";
  EXPECT_EQ(storedAt(0x2B0C), std::vector<uint32_t>{1172}) << "the OA head";
  EXPECT_EQ(storedAt(0x2B10), std::vector<uint32_t>{1176}) << "the OA tail";
  EXPECT_EQ(markerAddress - base, 1152u);
  EXPECT_EQ(markerLow, 1u);
  // The report id: the process's report sequence in the low 12 bits, the
  // hardware context's id above them.
  EXPECT_EQ(reportIds[1] & 0xFFF, (reportIds[0] + 1) & 0xFFF);
  EXPECT_EQ(reportIds[1] >> 12, reportIds[0] >> 12);
}

/// The metrics library's "RenderBasic" set stands for the raw counter set
/// 1 and computes two values from the query's result: A counter 0 (a
/// 64-bit value at result byte 16) and the GPU clock ticks (32 bits, at
/// byte 8).
class PerfQueryMetricSet : public LoadedContext {
protected:
  void SetUp() override {
    ASSERT_TRUE(metrics_.loaded());
    ASSERT_NE(metrics_.setComputedValues, nullptr);
    LoadedContext::SetUp();
  }

  void offerSet(const char* queryName) {
    static const QxMetricSpec kMetrics[] = {{"ACounter0", "A counter 0", 1, 4, 0, 0, 0},
                                            {"Clocks", "GPU clocks", 0, 4, 0, 0, 0}};
    const QxSetSpec set{"RenderBasic", 0x10, queryName, kMetrics, 2, nullptr, 0};
    metrics_.setMetricSets(&set, 1);
    const QxComputedSpec computed[] = {{1, 16}, {0, 8}};
    metrics_.setComputedValues(computed, 2);
  }

  StandInMetricsLibrary metrics_;
};

TEST_F(PerfQueryMetricSet, TheLibraryComputesItsValuesFromTheSamples) {
  offerSet("Zarel_Raw_Hardware_Counters_Set_1_Query");
  kernel().setPerfCounterReports({counterReport(1200, 7, 100, 40), counterReport(3600, 7, 350, 1040)});
  kernel().setGpuRegister(0x2B0C, 0xFFFFFFC0);
  kernel().setGpuRegister(0x2B10, 0xFFFFFFC0);
  const GLuint handle = createPerfQuery(kMetricSetQuery);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(metrics_.callCount(QX_CALL_ACTIVATE), 1u) << "activated around the creation";
  EXPECT_EQ(metrics_.callCount(QX_CALL_DEACTIVATE), 1u);
  gl("glBeginPerfQueryZAREL", handle);
  drawPoints(2);
  gl("glEndPerfQueryZAREL", handle);
  EXPECT_EQ(readPerfQuery(handle, kPerfQueryWaitFlag, 11).error, GLenum(GL_INVALID_OPERATION))
      << "below the library's 12 bytes";
  // Exactly the data size, far below the 224 bytes the library clears:
  // nothing is written past it.
  const PerfQueryData d = readPerfQuery(handle, kPerfQueryWaitFlag, 12);
  ASSERT_EQ(d.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(d.written, 12u);
  EXPECT_EQ(d.value(0), 1000u);
  uint32_t clocks = 0;
  std::memcpy(&clocks, d.bytes.data() + 8, 4);
  EXPECT_EQ(clocks, 250u);
  EXPECT_EQ(metrics_.callCount(QX_CALL_COMPUTE), 1u);
}

TEST_F(PerfQueryMetricSet, NeedsASetNamingAnotherQueryOfTheCatalogue) {
  for (const char* name : {"Zarel_Lumo_QX_Render_Basic_Hardware_Counters", "Zarel_No_Such_Query"}) {
    offerSet(name);
    EXPECT_EQ(createPerfQuery(kMetricSetQuery), 0u) << name;
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << name;
  }
  EXPECT_EQ(metrics_.callCount(QX_CALL_ACTIVATE), 0u);
}

/// A driver that runs no GPU work: every measurement reads as zeros.
class PerfQueryNullHardware : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_nullHardware", "1"}};
  }
};

TEST_F(PerfQueryNullHardware, DataReadsAsZerosWithNoBytesWritten) {
  const GLuint handle = createPerfQuery(kPipelineStatisticsQuery);
  gl("glBeginPerfQueryZAREL", handle);
  gl("glEndPerfQueryZAREL", handle);
  const PerfQueryData d = readPerfQuery(handle, kPerfQueryDoNotFlushFlag, 64);
  EXPECT_EQ(d.error, GLenum(GL_NO_ERROR));
  EXPECT_EQ(d.written, 0u);
  EXPECT_EQ(d.bytes, std::vector<uint8_t>(64, 0));
}


constexpr GLenum kExtendedCountersStatus = 0x9500;
/// The fuse register whose bit 1 withholds the extended counters.
constexpr uint32_t kCounterFuseRegister = 0x1082C0;

/// The machine of the frequency-override tests, whose frequencies the
/// metrics device can read.
using PerfQueryStatusRow = PerfQueryFrequencyOverride;

TEST_F(PerfQueryStatusRow, AnswersWhetherTheFuseLeavesTheExtendedCounters) {
  const struct {
    uint32_t fuse;
    GLint answer;
  } cases[] = {{0, 1}, {2, 0}, {0xFFFFFFFD, 1}, {0xFFFFFFFF, 0}};
  for (const auto& c : cases) {
    kernel().setMmioRegister(kCounterFuseRegister, c.fuse);
    GLint value = -7;
    gl("glGetIntegerv", kExtendedCountersStatus, &value);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << c.fuse;
    EXPECT_EQ(value, c.answer) << std::hex << c.fuse;
  }
  GLboolean flag = 7;
  kernel().setMmioRegister(kCounterFuseRegister, 0);
  gl("glGetBooleanv", kExtendedCountersStatus, &flag);
  EXPECT_EQ(flag, GLboolean(GL_TRUE));
}

/// A machine without any frequency file: the device cannot read the
/// current frequency.
class PerfQueryStatusWithoutFrequencies : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    sim::SimulatedSystemFiles files;
    files.MountTable = "sysfs /sys sysfs rw 0 0\n";
    kernel().setSystemFiles(files);
  }
};

TEST_F(PerfQueryStatusWithoutFrequencies, AFailedFrequencyReadIsAnInvalidOperation) {
  GLint value = -7;
  gl("glGetIntegerv", kExtendedCountersStatus, &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(value, -7);
}

// The device the row binds holds its files (register access, frequency
// and tracing files) until the driver is unloaded: its release runs at the
// driver's dlclose, not at the process's exit, after which no driver code
// is left to run it.
TEST_F(PerfQueryStatusRow, TheBoundDeviceIsReleasedWhenTheDriverIsUnloaded) {
  const unsigned filesBefore = kernel().openFileCount();
  GLint value = -7;
  gl("glGetIntegerv", kExtendedCountersStatus, &value);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const unsigned filesBound = kernel().openFileCount();
  ASSERT_GT(filesBound, filesBefore);
  core_->unbindContext(Context);
  core_->destroyContext(Context);
  Context = nullptr;
  core_->destroyDrawable(Drawable);
  Drawable = nullptr;
  screen_.reset();
  EXPECT_EQ(kernel().openFileCount(), filesBound) << "bound for the whole process while loaded";
  driver_.unload();
  EXPECT_EQ(kernel().openFileCount(), filesBefore);
}

} // namespace
} // namespace qa::test
