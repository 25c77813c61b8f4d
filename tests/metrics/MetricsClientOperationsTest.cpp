//===- tests/metrics/MetricsClientOperationsTest.cpp - The client's calls -===//
//
// The metrics client over the device bound in process on the simulated
// GPU: its binding's retries, the enable and disable with the client's
// mapping, the device-information reads, the frequency override and the
// register buffers. Where the device's answer has to be chosen, the entry
// in the bound table is replaced by a recorder for that test.
//
//===----------------------------------------------------------------------===//

#include "metrics/MetricsClient.h"
#include "metrics/MetricsClientOperations.h"
#include "metrics/MetricsDeviceBinding.h"

#include "tests/metrics/MetricsDeviceFixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace qa::test {
namespace {

/// What the recording entry points last received.
struct ClientCallRecord {
  unsigned Calls = 0;
  std::vector<uint32_t> Words;
  uint32_t OverrideId = ~0u;
  /// Device-information parameter the fake refuses; ~0u refuses none.
  uint32_t RefusedParam = ~0u;
  /// Value type the fake answers with.
  uint32_t AnswerType = 0;
  int DisableResult = 0;
  std::vector<uint32_t> ParamsAsked;
};

ClientCallRecord Recorded;

int recordPmWords(PlombHandle, const uint32_t *Words) {
  ++Recorded.Calls;
  Recorded.Words.assign(Words, Words + 512);
  return 0;
}

int recordReadWords(PlombHandle, const uint32_t *Words) {
  ++Recorded.Calls;
  Recorded.Words.assign(Words, Words + 32);
  return 0;
}

int recordOverride(PlombHandle, uint32_t Id, const uint32_t *Value) {
  ++Recorded.Calls;
  Recorded.OverrideId = Id;
  Recorded.Words.assign(Value, Value + 2);
  return 0;
}

/// Parameter Id answers 100 + Id.
int answerParam(PlombHandle, uint32_t Id, uint32_t *Type, void *Value) {
  Recorded.ParamsAsked.push_back(Id);
  if (Id == Recorded.RefusedParam)
    return 1;
  *Type = Recorded.AnswerType;
  *static_cast<uint64_t *>(Value) = 100 + Id;
  return 0;
}

class MetricsClientOperations : public KestraTest {
protected:
  void SetUp() override {
    KestraTest::SetUp();
    Recorded = ClientCallRecord{};
  }

  void TearDown() override {
    if (Saved.handle) {
      std::lock_guard<std::mutex> Guard(metricsMutex());
      if (MetricsDeviceBinding *Device = getMetricsDeviceBinding())
        *Device = Saved;
    }
    if (metricsClient().enabled)
      setMetricsEnabled(0);
    unbindMetricsDevice();
    KestraTest::TearDown();
  }

  /// The machine of the test and the bound table.
  MetricsDeviceBinding *bind() {
    useGpu(VardockId);
    kernel().setSystemFiles(fullMachine());
    initialize();
    std::lock_guard<std::mutex> Guard(metricsMutex());
    MetricsDeviceBinding *Device = getMetricsDeviceBinding();
    if (Device)
      Saved = *Device;
    return Device;
  }

  MetricsDeviceBinding Saved{};
};

TEST_F(MetricsClientOperations, AFailedBindingIsTriedAgainAtEachCall) {
  useGpu(VardockId);
  kernel().setSystemFiles(fullMachine());
  kernel().removeResourceFile();
  testing::internal::CaptureStderr();
  for (int Call = 0; Call < 2; ++Call) {
    std::lock_guard<std::mutex> Guard(metricsMutex());
    EXPECT_EQ(getMetricsDeviceBinding(), nullptr) << "call " << Call;
  }
  const std::string Log = testing::internal::GetCapturedStderr();
  const std::string Line = "PlombInit: Error initializing kestra";
  const size_t First = Log.find(Line);
  ASSERT_NE(First, std::string::npos) << Log;
  EXPECT_NE(Log.find(Line, First + 1), std::string::npos) << "PlombInit ran for each call: " << Log;
  uint32_t Value = 7;
  EXPECT_FALSE(getDeviceConfigInfo(&Value, nullptr, nullptr));
  EXPECT_FALSE(setMetricsEnabled(1));
  EXPECT_EQ(Value, 7u);
}

TEST_F(MetricsClientOperations, EnablingTwiceMapsOnceAndDisablingUnmapsFirst) {
  MetricsDeviceBinding *Device = bind();
  ASSERT_NE(Device, nullptr);
  ASSERT_TRUE(setMetricsEnabled(1));
  const OaBufferMapping First = oaBufferMapping();
  EXPECT_NE(First.gpuOffset, 0u);
  EXPECT_NE(First.cpuAddress, nullptr);
  EXPECT_EQ(First.size, 0x80000u);
  ASSERT_TRUE(setMetricsEnabled(1));
  EXPECT_EQ(Device->handle->usage->count(MetricsDeviceUsage::EnableCounter), 2) << "the device counts both";
  EXPECT_EQ(Device->handle->usage->count(MetricsDeviceUsage::MappingCounter), 1) << "mapped once";
  EXPECT_EQ(oaBufferMapping().cpuAddress, First.cpuAddress);
  ASSERT_TRUE(setMetricsEnabled(0));
  ASSERT_TRUE(setMetricsEnabled(0));
  EXPECT_EQ(metricsClient().enabled, 0);
  EXPECT_EQ(oaBufferMapping().gpuOffset, 0u);
  EXPECT_EQ(Device->handle->usage->count(MetricsDeviceUsage::EnableCounter), 0);
}

int refuseDisable(PlombHandle Handle, bool Enable) { return Enable ? PlombEnableMetricsDevice(Handle, true) : 1; }

TEST_F(MetricsClientOperations, ARefusedDisableLeavesTheBufferUnmappedAndTheFieldSet) {
  MetricsDeviceBinding *Device = bind();
  ASSERT_NE(Device, nullptr);
  Device->enableDevice = refuseDisable;
  ASSERT_TRUE(setMetricsEnabled(1));
  ASSERT_NE(oaBufferMapping().gpuOffset, 0u);
  EXPECT_FALSE(setMetricsEnabled(0));
  EXPECT_EQ(oaBufferMapping().gpuOffset, 0u);
  EXPECT_EQ(oaBufferMapping().cpuAddress, nullptr);
  EXPECT_EQ(oaBufferMapping().size, 0u);
  EXPECT_EQ(metricsClient().enabled, 1);
  Device->enableDevice = Saved.enableDevice;
  EXPECT_TRUE(setMetricsEnabled(0));
}

TEST_F(MetricsClientOperations, InformationIsWrittenOnlyWhenEveryReadSucceeds) {
  MetricsDeviceBinding *Device = bind();
  ASSERT_NE(Device, nullptr);
  Device->getDeviceInfoParam = answerParam;
  uint32_t Out[4] = {1, 2, 3, 4};
  ASSERT_TRUE(getDeviceFrequencyInfo(&Out[0], &Out[1], &Out[2], &Out[3]));
  EXPECT_EQ(Recorded.ParamsAsked, (std::vector<uint32_t>{13, 6, 4, 5}));
  EXPECT_EQ(Out[0], 113u);
  EXPECT_EQ(Out[1], 106u);
  EXPECT_EQ(Out[2], 105u) << "the third output is the maximum";
  EXPECT_EQ(Out[3], 104u);
  uint32_t Features = 0;
  ASSERT_TRUE(getDeviceFrequencyInfo(&Features, nullptr, nullptr, nullptr));
  EXPECT_EQ(Features, 113u);

  Recorded.ParamsAsked.clear();
  ASSERT_TRUE(getDeviceConfigInfo(&Out[0], &Out[1], &Out[2]));
  EXPECT_EQ(Recorded.ParamsAsked, (std::vector<uint32_t>{15, 14, 37}));
  EXPECT_EQ(Out[0], 115u);
  EXPECT_EQ(Out[1], 114u);
  EXPECT_EQ(Out[2], 137u);

  // Parameter 4 is the third read: the first, already read, is not written.
  Recorded.RefusedParam = 4;
  uint32_t Untouched[4] = {1, 2, 3, 4};
  EXPECT_FALSE(getDeviceFrequencyInfo(&Untouched[0], &Untouched[1], &Untouched[2], &Untouched[3]));
  EXPECT_EQ(Untouched[0], 1u);
  EXPECT_EQ(Untouched[1], 2u);
  EXPECT_EQ(Untouched[2], 3u);
  EXPECT_EQ(Untouched[3], 4u);

  // An answer of another value type is a failed read.
  Recorded.RefusedParam = ~0u;
  Recorded.AnswerType = 1;
  EXPECT_FALSE(getDeviceFrequencyInfo(&Untouched[0], nullptr, nullptr, nullptr));
  EXPECT_FALSE(getDeviceConfigInfo(&Untouched[0], nullptr, nullptr));
  EXPECT_EQ(Untouched[0], 1u);
}

TEST_F(MetricsClientOperations, TheOverrideCarriesItsFlagAndAZeroParameter) {
  MetricsDeviceBinding *Device = bind();
  ASSERT_NE(Device, nullptr);
  Device->setDeviceOverride = recordOverride;
  ASSERT_TRUE(requestFrequencyOverride(true));
  EXPECT_EQ(Recorded.OverrideId, 2u);
  EXPECT_EQ(Recorded.Words, (std::vector<uint32_t>{1, 0}));
  ASSERT_TRUE(requestFrequencyOverride(false));
  EXPECT_EQ(Recorded.Words, (std::vector<uint32_t>{0, 0}));
}

TEST_F(MetricsClientOperations, RegisterBuffersHoldTheFirstPairsAndRefuseTooMany) {
  MetricsDeviceBinding *Device = bind();
  ASSERT_NE(Device, nullptr);
  Device->setPmRegsCfg = recordPmWords;
  Device->setReadRegsCfg = recordReadWords;
  std::vector<uint32_t> Offsets(257), Values(257);
  for (uint32_t I = 0; I < 257; ++I) {
    Offsets[I] = 0x2000 + 4 * I;
    Values[I] = 0x10000 + I;
  }
  const struct {
    const char *What;
    bool (*Submit)(uint32_t, const uint32_t *, const uint32_t *);
    uint32_t Capacity;
  } Cases[] = {
      {"PM registers", submitPmRegs, 256},
      {"read registers", submitReadRegs, 16},
  };
  for (const auto &C : Cases) {
    Recorded.Calls = 0;
    ASSERT_TRUE(C.Submit(C.Capacity, Offsets.data(), Values.data())) << C.What;
    ASSERT_EQ(Recorded.Calls, 1u) << C.What;
    ASSERT_EQ(Recorded.Words.size(), 2 * C.Capacity) << C.What;
    for (uint32_t I = 0; I < C.Capacity; ++I) {
      EXPECT_EQ(Recorded.Words[I], 0x2000 + 4 * I) << C.What << " word " << I;
      EXPECT_EQ(Recorded.Words[C.Capacity + I], 0x10000 + I) << C.What << " word " << C.Capacity + I;
    }
    ASSERT_TRUE(C.Submit(2, Offsets.data(), Values.data())) << C.What;
    EXPECT_EQ(Recorded.Words[1], 0x2004u) << C.What;
    EXPECT_EQ(Recorded.Words[2], 0u) << C.What << ": zero past the count";
    EXPECT_EQ(Recorded.Words[C.Capacity + 2], 0u) << C.What;
    EXPECT_FALSE(C.Submit(C.Capacity + 1, Offsets.data(), Values.data())) << C.What;
    EXPECT_FALSE(C.Submit(1, nullptr, Values.data())) << C.What;
    EXPECT_FALSE(C.Submit(1, Offsets.data(), nullptr)) << C.What;
    EXPECT_EQ(Recorded.Calls, 2u) << C.What << ": refused without a device call";
  }
}

TEST_F(MetricsClientOperations, ThreadsEnablingAndReadingKeepTheCountsAndTheMapping) {
  MetricsDeviceBinding *Device = bind();
  ASSERT_NE(Device, nullptr);
  constexpr int Rounds = 40;
  std::atomic<int> Failures{0};
  auto Worker = [&] {
    for (int I = 0; I < Rounds; ++I) {
      uint32_t Value = 0;
      if (!setMetricsEnabled(1) || !getDeviceConfigInfo(&Value, nullptr, nullptr) || !setMetricsEnabled(0))
        ++Failures;
    }
  };
  std::thread Other(Worker);
  Worker();
  Other.join();
  EXPECT_EQ(Failures.load(), 0);
  EXPECT_EQ(Device->handle->usage->count(MetricsDeviceUsage::EnableCounter), 0);
  EXPECT_EQ(Device->handle->usage->count(MetricsDeviceUsage::MappingCounter), 0);
  EXPECT_EQ(metricsClient().enabled, 0);
  EXPECT_EQ(oaBufferMapping().gpuOffset, 0u);
}

} // namespace
} // namespace qa::test
