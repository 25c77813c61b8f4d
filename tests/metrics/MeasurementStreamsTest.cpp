//===- tests/metrics/MeasurementStreamsTest.cpp - Timer-driven sampling ---===//
//
// The OA and system streams of a metrics device on the simulated GPU: the
// timer arithmetic, the timer-mode requests and their refusals, opening
// and closing the OA stream with its sampling timer, the stream status and
// head offset, and the usage counters that release timer-mode requests.
//
//===----------------------------------------------------------------------===//

#include "metrics/MeasurementStreams.h"

#include "metrics/MetricsDeviceApi.h"
#include "metrics/PerfMonitor.h"

#include "tests/metrics/FreshProcess.h"
#include "tests/metrics/MetricsDeviceFixture.h"

#include <cstdio>
#include <string>
#include <sys/timerfd.h>
#include <vector>

namespace qa::test {
namespace {

constexpr MetricsPlatform TwelveMegahertzPlatform = 7;

struct TimerCase {
  uint32_t PeriodNs;
  uint32_t Exponent;
  uint32_t TimerPeriodNs;
};

// One tick of a 12 MHz timestamp is 83 ns (integer); the timer runs for
// 2^(exponent + 1) ticks of 1/12 us.
TEST(OaTimerArithmetic, PeriodsBecomePowersOfTwoTicks) {
  const TimerCase Cases[] = {
      {1000000, 12, 682666}, // 12 048 ticks; 8192 ticks
      {200, 0, 166},         // 2 ticks: fewer than 4 give the shortest timer
      {331, 0, 166},         // 3 ticks
      {332, 1, 333},         // 4 ticks
      {0, 0, 166},
  };
  EXPECT_TRUE(inFreshProcess([&] {
    bool Held = true;
    for (const TimerCase &C : Cases) {
      const uint32_t Exponent = oaTimerExponent(TwelveMegahertzPlatform, C.PeriodNs);
      const uint32_t Period = oaTimerPeriod(TwelveMegahertzPlatform, Exponent);
      if (Exponent != C.Exponent || Period != C.TimerPeriodNs) {
        std::fprintf(stderr, "%u ns: exponent %u, period %u\n", C.PeriodNs, Exponent, Period);
        Held = false;
      }
    }
    return Held;
  }));
}

uint32_t commandCount(uint32_t Command) {
  uint32_t Count = 0;
  for (const sim::PerfMonCall &Call : sim::simulatedKernel().perfMonCalls())
    Count += Call.Command == Command;
  return Count;
}

std::vector<sim::MmioEvent> writesTo(uint32_t Offset) {
  std::vector<sim::MmioEvent> Writes;
  for (const sim::MmioEvent &E : sim::simulatedKernel().mmioEvents())
    if (E.What == sim::MmioEvent::Write && E.Offset == Offset)
      Writes.push_back(E);
  return Writes;
}

class StreamTest : public KestraTest {
protected:
  void TearDown() override {
    if (Handle)
      PlombDestroy(Handle);
    Handle = nullptr;
    KestraTest::TearDown();
  }

  /// A handle on a fresh machine with a GPU of DeviceId.
  PlombHandle init(uint16_t DeviceId = VardockId) {
    if (Handle)
      PlombDestroy(Handle);
    Handle = nullptr;
    for (; References > 0; --References)
      LRDestroy(Context);
    useGpu(DeviceId);
    kernel().setSystemFiles(fullMachine());
    initialize();
    Handle = PlombInit();
    return Handle;
  }

  /// An OA timer-mode request for a built-in configuration.
  static TimerModeRequest oaRequest(uint32_t Enable, uint32_t ReportType = 1) {
    TimerModeRequest R{};
    R.stream = OaStreamIndex;
    R.enable = Enable;
    R.periodNs = 1000000;
    R.configId = 1;
    R.reportType = ReportType;
    return R;
  }

  int setTimerMode(const TimerModeRequest &Request) {
    Result = TimerModeResult{};
    return MetricsDeviceSetTimerMode(Handle->streams, &Request, &Result);
  }

  PlombHandle Handle = nullptr;
  TimerModeResult Result{};
};

TEST_F(StreamTest, RequestsAreCheckedBeforeAnyStreamIsTouched) {
  ASSERT_NE(init(), nullptr);
  TimerModeRequest Request = oaRequest(1);
  TimerModeRequest Stream2 = oaRequest(1);
  Stream2.stream = 2;
  TimerModeRequest TooMany = oaRequest(1);
  TooMany.configCount = 257;
  TimerModeRequest BadId = oaRequest(1);
  BadId.configId = 3;
  TimerModeRequest SystemBadId = oaRequest(1);
  SystemBadId.stream = SystemStreamIndex;
  SystemBadId.configId = 7;
  TimerModeRequest Unlisted = oaRequest(1);
  Unlisted.configId = 0;
  Unlisted.configCount = 3;
  IoStreamTable WithoutOps;
  const struct {
    const char *What;
    IoStreamTable *Table;
    const TimerModeRequest *Request;
    bool WithResult;
    int Code;
    const char *Log;
  } Cases[] = {
      {"no request", Handle->streams, nullptr, true, 1, "[QX] MetricsDeviceSetTimerMode: error in line 3937"},
      {"no result", Handle->streams, &Request, false, 1, "[QX] MetricsDeviceSetTimerMode: error in line 3938"},
      {"stream 2", Handle->streams, &Stream2, true, 1, "[QX] MetricsDeviceSetTimerMode: error in line 3939"},
      {"no stream operations", &WithoutOps, &Request, true, 8, "[QX] MetricsDeviceSetTimerMode: error in line 3946"},
      {"registers without their arrays", Handle->streams, &Unlisted, true, 1,
       "[QX] SetStreamConfiguration: error in line 722"},
      {"257 registers", Handle->streams, &TooMany, true, 1, "[QX] SetStreamConfiguration: invalid configuration size"},
      {"OA configuration 3", Handle->streams, &BadId, true, 1, "[QX] ConfigIdPMToWmpr: invalid configuration ID"},
      {"system configuration 7", Handle->streams, &SystemBadId, true, 1,
       "[QX] SetStreamConfiguration: invalid configuration ID"},
  };
  for (const auto &C : Cases) {
    TimerModeResult Out{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(MetricsDeviceSetTimerMode(C.Table, C.Request, C.WithResult ? &Out : nullptr), C.Code) << C.What;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("syslog: ") + C.Log + "\n") << C.What;
  }
  EXPECT_EQ(Handle->oaBuffer.defaultSize, 1u) << "no request reached the OA unit";
}

TEST_F(StreamTest, ReportTypesSelectTheOaReportFormat) {
  const struct {
    uint32_t ReportType;
    int Code;
    uint32_t Format;
    const char *Log;
  } Cases[] = {
      {0, 0, 4, ""},
      {1, 0, 2, ""},
      {2, 0, 5, ""},
      {3, 1, IdleReportFormat,
       "syslog: [QX] ReportTypeQXToWmpr: unsupported report type 3\n"
       "syslog: [QX] SetOaStreamTimerMode: Unknown report format\n"},
  };
  ASSERT_NE(init(), nullptr);
  for (const auto &C : Cases) {
    ASSERT_EQ(setTimerMode(oaRequest(0)), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(setTimerMode(oaRequest(1, C.ReportType)), C.Code) << C.ReportType;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), C.Log) << C.ReportType;
    EXPECT_EQ(Handle->oaBuffer.reportFormat, C.Format) << C.ReportType;
    if (C.Code == 0) {
      EXPECT_EQ(Handle->oaBuffer.defaultSize, 0u);
      EXPECT_EQ(Result.oaBufferSize, Handle->oaBuffer.size);
      EXPECT_EQ(Result.periodNs, oaTimerPeriod(Handle->hw.platform, Handle->streams->oa.oaTimerExponent));
    }
  }
}

TEST_F(StreamTest, AnOaStreamOpenedAfterATimerModeRequestSamplesAtItsPeriod) {
  ASSERT_NE(init(), nullptr);
  ASSERT_EQ(setTimerMode(oaRequest(1)), 0);
  ASSERT_NE(Result.periodNs, 0u);
  const uint32_t SetConfigs = commandCount(PerfMonCommandSetConfig);
  int Fd = -1;
  ASSERT_EQ(Handle->streams->oaOps->open(Handle->streams, 5, &Fd), 0);
  EXPECT_EQ(Fd, Handle->oaPrimeFd);
  EXPECT_NE(Handle->oaBuffer.cpuAddress, nullptr) << "the device maps the buffer";
  EXPECT_EQ(Handle->oaContextId, 5u);
  ASSERT_GE(samplingTimerFd(), 0);
  itimerspec Timer{};
  ASSERT_EQ(timerfd_gettime(samplingTimerFd(), &Timer), 0);
  EXPECT_EQ(uint64_t(Timer.it_interval.tv_sec) * 1000000000u + uint64_t(Timer.it_interval.tv_nsec),
            uint64_t(Result.periodNs));
  const PmRegsCfg &Config = Handle->streams->oa.config;
  ASSERT_GT(Config.oaCount, 0u);
  const uint32_t Exponent = Handle->streams->oa.oaTimerExponent;
  EXPECT_EQ(Config.oaRegs[Config.oaCount - 1].value & 0xFF, ((Exponent << 2) | 3) & 0xFF)
      << "the last entry carries the timer exponent";
  EXPECT_EQ(commandCount(PerfMonCommandSetConfig), SetConfigs + 1) << "loaded for the stream's context";

  EXPECT_EQ(MetricsDeviceCloseIoStream(Handle->streams, OaStreamIndex), 1) << "the device never marks it open";
  Handle->streams->oa.open = true;
  EXPECT_EQ(MetricsDeviceCloseIoStream(Handle->streams, OaStreamIndex), 0);
  EXPECT_FALSE(Handle->streams->oa.open);
  EXPECT_EQ(samplingTimerFd(), -1);
  EXPECT_EQ(Handle->oaBuffer.cpuAddress, nullptr);
  EXPECT_EQ(Handle->oaContextId, ~0u);
  EXPECT_EQ(commandCount(PerfMonCommandSetConfig), SetConfigs + 2) << "the stop is loaded too";

  ASSERT_EQ(setTimerMode(oaRequest(0)), 0);
  EXPECT_EQ(Handle->oaBuffer.defaultSize, 1u);
  EXPECT_EQ(Handle->oaBuffer.reportFormat, IdleReportFormat);
}

TEST_F(StreamTest, TheEarlyOaUnitStartsItsTimerThroughItsControlRegister) {
  ASSERT_NE(init(TembralId), nullptr);
  ASSERT_FALSE(Handle->has(CapabilityKernelPerfMon));
  ASSERT_EQ(setTimerMode(oaRequest(1)), 0);
  kernel().clearMmioEvents();
  int Fd = -1;
  ASSERT_EQ(Handle->streams->oaOps->open(Handle->streams, 0, &Fd), 0);
  const PmRegsCfg &Config = Handle->streams->oa.config;
  ASSERT_GT(Config.oaCount, 1u);
  const uint32_t Exponent = Handle->streams->oa.oaTimerExponent;
  const uint32_t Last = Config.oaRegs[Config.oaCount - 1].value;
  // Bit 5 starts the timer; bits 6-7 and 8-11 hold the exponent's low two
  // and next four bits.
  const uint32_t Expected = (Last & ~0xFE0u) | 0x20 | ((Exponent & 3) << 6) | (((Exponent >> 2) & 0xF) << 8);
  const std::vector<sim::MmioEvent> Control = writesTo(0x2360);
  ASSERT_FALSE(Control.empty());
  EXPECT_EQ(uint32_t(Control.back().Value), Expected);
  Handle->streams->oa.open = true;
  kernel().setMmioRegister(0x2360, Expected);
  EXPECT_EQ(MetricsDeviceCloseIoStream(Handle->streams, OaStreamIndex), 0);
  EXPECT_EQ(kernel().mmioRegister(0x2360) & 0x20, 0u) << "the close stops the timer";
}

/// Streams over a device made directly, for a family whose GPU the
/// entry points' start-up does not identify.
class DeviceStreamTest : public MetricsDeviceTest {
protected:
  void TearDown() override {
    destroyIoStreamTable(Table);
    MetricsDeviceTest::TearDown();
  }

  IoStreamTable *Table = nullptr;
};

// Without the kernel's perf monitor this family writes the configuration
// itself: the second-last entry is cleared, and the last one, carrying the
// exponent, is written until a read after the first write shows it.
TEST_F(DeviceStreamTest, WithoutTheKernelsMonitorTheConfigurationIsWrittenDirectly) {
  ASSERT_NE(makeDevice(PRODUCT_MIRRANT), nullptr);
  Device->capabilities &= ~CapabilityKernelPerfMon;
  Table = createIoStreamTable(Device);
  ASSERT_NE(Table, nullptr);
  TimerModeRequest Request{};
  Request.enable = 1;
  Request.periodNs = 1000000;
  Request.configId = 1;
  Request.reportType = 1;
  TimerModeResult Result{};
  ASSERT_EQ(MetricsDeviceSetTimerMode(Table, &Request, &Result), 0);
  const PmRegsCfg &Config = Table->oa.config;
  ASSERT_GT(Config.oaCount, 2u);
  const uint32_t LastOffset = Config.oaRegs[Config.oaCount - 1].offset;
  kernel().clearMmioEvents();
  int Fd = -1;
  ASSERT_EQ(Table->oaOps->open(Table, 0, &Fd), 0);
  const uint32_t Exponent = Table->oa.oaTimerExponent;
  EXPECT_EQ(Config.oaRegs[Config.oaCount - 2].value, 0u);
  const std::vector<sim::MmioEvent> Last = writesTo(LastOffset);
  ASSERT_GE(Last.size(), 2u) << "written again after the first read-back";
  EXPECT_EQ(uint32_t(Last.back().Value) & 0xFF, ((Exponent << 2) | 3) & 0xFF);
  EXPECT_EQ(uint32_t(Last.back().Value), uint32_t(Last[Last.size() - 2].Value)) << "the same value twice";
  Table->oa.open = true;
  kernel().clearMmioEvents();
  EXPECT_EQ(MetricsDeviceCloseIoStream(Table, OaStreamIndex), 0);
  const std::vector<sim::MmioEvent> Stop = writesTo(0x2360);
  ASSERT_FALSE(Stop.empty());
  EXPECT_EQ(uint32_t(Stop.back().Value), 0u) << "the stop clears the control register";
}

TEST_F(StreamTest, StatusReadsHeadAndTailInsideTheBuffer) {
  const struct {
    const char *What;
    uint16_t DeviceId;
    uint32_t HeadRegister, TailRegister;
    uint32_t Head, Tail, Status;
    int Code;
  } Cases[] = {
      {"inside", VardockId, 0x2B0C, 0x2B10, 0x1047, 0x80, 0x2, 0},
      {"no overflow", VardockId, 0x2B0C, 0x2B10, 0x40, 0x1000, 0x0, 0},
      {"head past the end", VardockId, 0x2B0C, 0x2B10, 0x80000, 0x40, 0x0, 1},
      {"the early unit's registers", TembralId, 0x2368, 0x2364, 0x200, 0x42, 0x2, 0},
      {"the early unit without overflow", TembralId, 0x2368, 0x2364, 0x200, 0x40, 0x0, 0},
      {"no status registers", SolmoreId, 0x2B0C, 0x2B10, 0x40, 0x40, 0x0, 2},
  };
  for (const auto &C : Cases) {
    ASSERT_NE(init(C.DeviceId), nullptr) << C.What;
    const uint32_t Address = Handle->oaBuffer.gpuAddress;
    // On the early unit the status bits sit in the tail register.
    kernel().setMmioRegister(C.HeadRegister - 4, C.Status);
    kernel().setMmioRegister(C.HeadRegister, Address + C.Head);
    kernel().setMmioRegister(C.TailRegister, Address + C.Tail);
    uint32_t Head = ~0u, Tail = ~0u;
    bool Overflow = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Handle->streams->oaOps->getStatus(Handle->streams, &Head, &Tail, &Overflow), C.Code) << C.What;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              C.Code == 1 ? "syslog: [QX] GetOaStreamStatus: invalid buffer state\n" : "")
        << C.What;
    if (C.Code == 0) {
      EXPECT_EQ(Head, C.Head & ~0x3Fu) << C.What;
      EXPECT_EQ(Tail, C.Tail & ~0x3Fu) << C.What;
      EXPECT_EQ(Overflow, (C.Status & 2) != 0) << C.What;
    }
  }
}

TEST_F(StreamTest, TheHeadOffsetIsWrittenInsideTheBufferOnly) {
  const struct {
    const char *What;
    uint16_t DeviceId;
    uint32_t Register;
    uint32_t Offset;
    int Code;
  } Cases[] = {
      {"inside", VardockId, 0x2B0C, 0x1040, 0},
      {"the early unit", TembralId, 0x2368, 0x80, 0},
      {"at the end", VardockId, 0x2B0C, 0x80000, 1},
      {"no head register", SolmoreId, 0, 0x40, 0},
  };
  for (const auto &C : Cases) {
    ASSERT_NE(init(C.DeviceId), nullptr) << C.What;
    const uint32_t Address = Handle->oaBuffer.gpuAddress;
    const uint32_t Register = C.Register ? C.Register : 0x2B0C;
    if (Handle->oaBuffer.size == 0)
      Handle->oaBuffer.size = 0x80000; // this GPU has no buffer: only its kind decides
    kernel().setMmioRegister(Register, 0x15);
    kernel().clearMmioEvents();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Handle->streams->oaOps->setHeadOffset(Handle->streams, C.Offset), C.Code) << C.What;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              C.Code ? "syslog: [QX] SetOaStreamHeadOffset: invalid head offset\n" : "")
        << C.What;
    const bool Written = C.Code == 0 && C.Register != 0;
    EXPECT_EQ(kernel().mmioRegister(Register), Written ? ((Address + C.Offset) & ~0x3Fu) | 0x15 : 0x15u)
        << C.What << ": the low six bits are kept";
  }
}

TEST_F(StreamTest, TheSystemStreamNeverStarts) {
  ASSERT_NE(init(), nullptr);
  TimerModeRequest Request = oaRequest(1);
  Request.stream = SystemStreamIndex;
  Request.periodNs = 5000;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Handle->streams->systemOps->setTimerMode(Handle->streams, &Request, &Result), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] GetSysReportSize: error in line 0\n"
                                                    "syslog: [QX] GetSysBufferSize: error in line 0\n");
  EXPECT_EQ(Result.periodNs, 1000000u);
  EXPECT_EQ(Handle->streams->system.samplingPeriodNs, 1000000u);

  int Fd = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Handle->streams->systemOps->open(Handle->streams, 1, &Fd), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "syslog: [QX] OpenSysStream: single context measurement not supported\n");
  EXPECT_EQ(Handle->streams->systemOps->open(Handle->streams, 0, &Fd), 2) << "not supported";
  EXPECT_EQ(Fd, -1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Handle->streams->systemOps->setHeadOffset(Handle->streams, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] SetSysStreamHeadOffset: invalid head offset\n")
      << "the stream has no buffer";
}

TEST_F(StreamTest, TimerModeRequestsAreCountedAndReleasedWithTheLastEnable) {
  ASSERT_NE(init(), nullptr);
  MetricsDeviceUsage &Usage = *Handle->usage;
  EXPECT_EQ(Usage.timerMode(oaRequest(1), 1), 1) << "the OA stream needs an enabled device";
  EXPECT_EQ(Usage.count(MetricsDeviceUsage::OaTimerCounter), 0);
  ASSERT_EQ(PlombEnableMetricsDevice(Handle, true), 0);
  ASSERT_EQ(Usage.timerMode(oaRequest(1), 1), 0);
  EXPECT_EQ(Usage.count(MetricsDeviceUsage::OaTimerCounter), 1);
  EXPECT_EQ(Handle->oaBuffer.defaultSize, 0u) << "the request reached the stream";
  testing::internal::CaptureStderr();
  EXPECT_EQ(Usage.timerMode(oaRequest(1), 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QXT] updateTimerModeState: already enabled by someone\n");
  uint32_t Size = 0, Address = 0;
  void *Cpu = nullptr;
  EXPECT_NE(PlombMapOaBuffer(Handle, true, &Size, &Address, &Cpu), 0) << "no mapping while the timer mode is on";

  ASSERT_EQ(PlombEnableMetricsDevice(Handle, false), 0);
  EXPECT_EQ(Usage.count(MetricsDeviceUsage::OaTimerCounter), 0) << "released with the last enable";
  EXPECT_EQ(Handle->oaBuffer.reportFormat, IdleReportFormat);
  EXPECT_EQ(Usage.count(MetricsDeviceUsage::EnableCounter), 0);
}

TEST_F(StreamTest, ARefusedTimerModeRequestIsNotCounted) {
  ASSERT_NE(init(), nullptr);
  ASSERT_EQ(PlombEnableMetricsDevice(Handle, true), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Handle->usage->timerMode(oaRequest(1, 3), 1), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Handle->usage->count(MetricsDeviceUsage::OaTimerCounter), 0);
}

} // namespace
} // namespace qa::test
