//===- tests/metrics/MetricsUnloadDriverTest.cpp - The device at unload ---===//
//
// The loaded driver binds the metrics device the first time a context
// asks it for something (here the extended-counters status) and keeps it
// until the driver is unloaded. The device holds the GPU's power domains
// awake while it lives and sets the power-management registers while
// collection is on; both must be given back, the domains exactly once and
// before the driver's code is gone.
//
//===----------------------------------------------------------------------===//

#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa::test {
namespace {

constexpr GLenum kExtendedCountersStatus = 0x9500;
constexpr GLuint kPipelineStatisticsQuery = 258;
/// The bit a global (process-long) wake sets in each wake register.
constexpr uint32_t kGlobalWakeBit = 4;
constexpr uint32_t kWakeRegisters[] = {0xA270, 0xA278, 0xA188};

struct PowerRegister {
  uint32_t offset;
  uint32_t before;
  /// The value while collection is on, from the measuring value and mask.
  uint32_t measuring;
  /// The value after collection: the saved one, or for the rows that keep
  /// the measuring value's high half, that half over the saved low half.
  uint32_t after;
};

// The power registers of this GPU's kind with their measuring values
// (0x2000 under 0x2000, 0x100000 under 0x100000, bit 0 cleared, 0x00010001
// whole).
constexpr PowerRegister kPowerRegisters[] = {
    {0x9400, 0x00000011, 0x00002011, 0x00000011},
    {0x9408, 0x00000022, 0x00100022, 0x00000022},
    {0x9424, 0x00000035, 0x00000034, 0x00000035},
    {0xE4F4, 0x00020003, 0x00010001, 0x00010003},
};

class MetricsDeviceAtUnload : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    sim::SimulatedSystemFiles files;
    files.MountTable = "sysfs /sys sysfs rw 0 0\n";
    files.FrequencyFiles = {{"gt_act_freq_mhz", "450\n"}, {"gt_cur_freq_mhz", "450\n"},
                            {"gt_RPn_freq_mhz", "300\n"}, {"gt_RP0_freq_mhz", "1100\n"},
                            {"gt_min_freq_mhz", "300\n"}, {"gt_max_freq_mhz", "1100\n"}};
    kernel().setSystemFiles(files);
    for (const PowerRegister& r : kPowerRegisters)
      kernel().setMmioRegister(r.offset, r.before);
  }

  /// Writes since the last clear that release the global wake of Reg.
  static unsigned globalReleasesOf(uint32_t reg) {
    unsigned count = 0;
    for (const sim::MmioEvent& e : kernel().mmioEvents())
      count += e.What == sim::MmioEvent::Write && e.Offset == reg && uint32_t(e.Value) == kGlobalWakeBit << 16;
    return count;
  }
};

TEST_F(MetricsDeviceAtUnload, PowerDomainsAndRegistersAreGivenBackBeforeTheDriverGoes) {
  GLint value = -7;
  platform::glapiCall<void>("glGetIntegerv", kExtendedCountersStatus, &value);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (uint32_t reg : kWakeRegisters)
    EXPECT_NE(kernel().mmioRegister(reg) & kGlobalWakeBit, 0u) << std::hex << reg << ": held by the bound device";

  GLuint query = 0;
  platform::glapiCall<void>("glCreatePerfQueryZAREL", kPipelineStatisticsQuery, &query);
  ASSERT_NE(query, 0u);
  for (const PowerRegister& r : kPowerRegisters)
    EXPECT_EQ(kernel().mmioRegister(r.offset), r.measuring) << std::hex << r.offset << ": collection on";
  platform::glapiCall<void>("glDeletePerfQueryZAREL", query);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  for (const PowerRegister& r : kPowerRegisters)
    EXPECT_EQ(kernel().mmioRegister(r.offset), r.after) << std::hex << r.offset << ": collection off";

  core_->unbindContext(Context);
  core_->destroyContext(Context);
  Context = nullptr;
  core_->destroyDrawable(Drawable);
  Drawable = nullptr;
  screen_.reset();
  for (uint32_t reg : kWakeRegisters)
    EXPECT_NE(kernel().mmioRegister(reg) & kGlobalWakeBit, 0u) << std::hex << reg << ": kept while loaded";
  kernel().clearMmioEvents();
  driver_.unload();
  for (uint32_t reg : kWakeRegisters) {
    EXPECT_EQ(kernel().mmioRegister(reg) & kGlobalWakeBit, 0u) << std::hex << reg << ": released at unload";
    EXPECT_EQ(globalReleasesOf(reg), 1u) << std::hex << reg << ": by one destruction of the device";
  }
}

} // namespace
} // namespace qa::test
