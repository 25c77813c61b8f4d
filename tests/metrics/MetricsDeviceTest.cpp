//===- tests/metrics/MetricsDeviceTest.cpp - Creation, probing, controls --===//
//
// The metrics device on simulated machines: which families get one, what
// it finds, how it treats debugfs, the frequency and RC6 controls and the
// frequency readers.
//
//===----------------------------------------------------------------------===//

#include "tests/metrics/MetricsDeviceFixture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Makes metrics devices on scripted machines and compares their capabilities, results, log text
// and kernel-side effects with tables of cases. A table row usually calls makeDevice(), which
// tears down the previous device and register context before building new ones, so that rows do
// not share a device. Machines start from fullMachine() and have single files or answers taken
// away. Stderr is captured after makeDevice() when only the tested call's lines count, and before
// it when creation itself may log. The last test needs no device and feeds the line reader from
// memory.
std::string capturedLog() { return testing::internal::GetCapturedStderr(); }

// For the families without metrics deviceIdOf() falls back to the Vardock GPU, so the simulated
// hardware is one that could be measured. The null result therefore comes from the family in the
// platform block.
TEST_F(MetricsDeviceTest, OnlyFamiliesWithMetricsGetADevice) {
  const struct {
    ProductFamily Family;
    bool Made;
  } Cases[] = {
      {PRODUCT_DORNWICK, false}, {PRODUCT_TEMBRAL, true}, {PRODUCT_SOLMORE, true}, {PRODUCT_MIRRANT, true},
      {PRODUCT_PALVINE, true},   {PRODUCT_VARDOCK, true}, {PRODUCT_LUNMERE, false}, {PRODUCT_ZORREL, false},
      {PRODUCT_COBRIK, true},    {PRODUCT_DRAVEL, false}, {PRODUCT_HESTORA, false},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(makeDevice(C.Family) != nullptr, C.Made) << C.Family;
}

// Short names that keep the expected masks of the tables below readable.
constexpr uint32_t DebugFs = CapabilityDebugFs, DebugFsFile = CapabilityDebugFsFrequencyFile,
                   Sysfs = CapabilitySysfsFrequency, SysfsControl = CapabilitySysfsFrequencyControl,
                   Rc6 = CapabilityRc6Control, Msr = CapabilityMsrDevice, PerfMon = CapabilityKernelPerfMon;

// The machine is the full one for every family, so a missing bit is due to the platform: Solmore
// gets no Msr bit although the MSR device exists, and Mirrant no DebugFsFile bit although the
// debugfs file does.
TEST_F(MetricsDeviceTest, EachPlatformHasItsCapabilities) {
  const struct {
    ProductFamily Family;
    uint32_t Capabilities;
    // True for Tembral as well, although it has no PerfMon bit and sends no open command: the flag
    // does not show that the kernel was asked.
    bool PerfMonOpened;
  } Cases[] = {
      {PRODUCT_TEMBRAL, DebugFs | Sysfs | SysfsControl | Rc6 | Msr, true},
      {PRODUCT_SOLMORE, DebugFs | Sysfs | SysfsControl | PerfMon, true},
      {PRODUCT_MIRRANT, DebugFs | Sysfs | SysfsControl | Rc6 | Msr | PerfMon, true},
      {PRODUCT_PALVINE, DebugFs | DebugFsFile | Sysfs | SysfsControl | Rc6 | PerfMon, true},
      {PRODUCT_VARDOCK, DebugFs | DebugFsFile | Sysfs | SysfsControl | Rc6 | PerfMon, true},
      {PRODUCT_COBRIK, DebugFs | DebugFsFile | Sysfs | SysfsControl | Rc6 | PerfMon, true},
  };
  for (const auto &C : Cases) {
    ASSERT_NE(makeDevice(C.Family), nullptr) << C.Family;
    EXPECT_EQ(Device->capabilities, C.Capabilities) << C.Family;
    EXPECT_EQ(Device->perfMonOpen, C.PerfMonOpened) << C.Family;
    const std::vector<sim::PerfMonCall> Calls = kernel().perfMonCalls();
    // Command 8 is the perf-monitor open. Looking for it in the call list tells a real open from a
    // flag that was merely set.
    const bool Sent =
        std::any_of(Calls.begin(), Calls.end(), [](const sim::PerfMonCall &Call) { return Call.Command == 8; });
    EXPECT_EQ(Sent, C.Family != PRODUCT_TEMBRAL) << "perf-monitor open of family " << C.Family;
  }
}

TEST_F(MetricsDeviceTest, AFailedPerfMonitorOpenIsRemembered) {
  useGpu(VardockId);
  // Param narrows the fault to command 8, so just the open is refused, with ENODEV.
  sim::IoctlFault Fault{sim::SimulatedKernel::PerfMonRequest};
  Fault.Param = 8;
  Fault.Errno = ENODEV;
  kernel().injectFault(Fault);
  kernel().setSystemFiles(fullMachine());
  MetricsPlatformBlock Block{};
  Block.platform.eProductFamily = PRODUCT_VARDOCK;
  // The steps of makeDevice() are written out with the fault placed among them. The result still
  // goes to Device, so TearDown releases it.
  Device = MetricsDeviceInitialize(Block, initialize());
  // A refused open does not stop creation; the device exists and keeps the failure in perfMonOpen.
  ASSERT_NE(Device, nullptr);
  EXPECT_FALSE(Device->perfMonOpen);
}

TEST_F(MetricsDeviceTest, TheMachineDecidesTheFrequencyCapabilities) {
  const struct {
    const char *What;
    // Names erased from the full machine. Without the actual-frequency file the current one stands
    // in and nothing is lost; without both, or without RP0, reading and control go together;
    // without the minimum or maximum file only control goes.
    std::vector<std::string> Missing;
    bool SysfsDevice;
    bool MsrDevice;
    // The term multiplied by 0 in the table adds nothing, so that row expects the Msr bit alone.
    uint32_t Capabilities;
  } Cases[] = {
      {"everything", {}, true, true, Sysfs | SysfsControl | Msr},
      {"no actual-frequency file", {"gt_act_freq_mhz"}, true, true, Sysfs | SysfsControl | Msr},
      {"no current-frequency file at all", {"gt_act_freq_mhz", "gt_cur_freq_mhz"}, true, true, SysfsControl * 0 | Msr},
      {"no RP0 file", {"gt_RP0_freq_mhz"}, true, true, Msr},
      {"no minimum file", {"gt_min_freq_mhz"}, true, true, Sysfs | Msr},
      {"no maximum file", {"gt_max_freq_mhz"}, true, false, Sysfs},
      {"no sysfs device", {}, false, false, 0},
  };
  // The mask leaves out the debugfs, RC6 and perf-monitor bits, which these cases do not vary.
  const uint32_t Probed = Sysfs | SysfsControl | Msr;
  for (const auto &C : Cases) {
    sim::SimulatedSystemFiles Files = fullMachine();
    for (const std::string &Name : C.Missing)
      Files.FrequencyFiles.erase(Name);
    Files.HasSysfsDevice = C.SysfsDevice;
    Files.HasMsrDevice = C.MsrDevice;
    ASSERT_NE(makeDevice(PRODUCT_MIRRANT, Files), nullptr) << C.What;
    EXPECT_EQ(Device->capabilities & Probed, C.Capabilities) << C.What;
  }
}

TEST_F(MetricsDeviceTest, TheCurrentFrequencyIsReadInHertz) {
  const struct {
    const char *What;
    std::vector<std::string> Missing;
    std::string Text;
    // The files hold MHz and the reader returns Hz, so "300" becomes 300 * 1000000. In the long
    // case the first 127 bytes are 125 zeros and "30"; the last 0 is cut off, which gives 30 MHz.
    uint32_t Hz;
  } Cases[] = {
      {"actual frequency", {}, "300\n", 300000000u},
      {"current frequency when there is no actual one", {"gt_act_freq_mhz"}, "350\n", 350000000u},
      // The reader takes the first 127 bytes, and ends them as a string.
      {"a file of 128 digits", {}, std::string(125, '0') + "300", 30000000u},
  };
  for (const auto &C : Cases) {
    sim::SimulatedSystemFiles Files = fullMachine();
    for (const std::string &Name : C.Missing)
      Files.FrequencyFiles.erase(Name);
    // The text goes into the file that should be read. When that is the actual-frequency file, the
    // current one still says 450, so reading the wrong file would show.
    Files.FrequencyFiles[C.Missing.empty() ? "gt_act_freq_mhz" : "gt_cur_freq_mhz"] = C.Text;
    ASSERT_NE(makeDevice(PRODUCT_MIRRANT, Files), nullptr) << C.What;
    uint32_t Hz = 0;
    EXPECT_EQ(ReadCurFreqInfo(Device, Hz), 0) << C.What;
    EXPECT_EQ(Hz, C.Hz) << C.What;
  }
}

TEST_F(MetricsDeviceTest, AnEmptyFrequencyFileFailsTheRead) {
  sim::SimulatedSystemFiles Files = fullMachine();
  Files.FrequencyFiles["gt_act_freq_mhz"] = "";
  ASSERT_NE(makeDevice(PRODUCT_MIRRANT, Files), nullptr);
  // The expected line names the descriptor, which differs between runs, so it is taken from the
  // device. Creation accepts the empty file; only the read fails.
  const int Fd = Device->files[CurrentFrequencyFile];
  // A value no read would give, to show that a failed read leaves the caller's variable alone.
  uint32_t Hz = 7;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadCurFreqInfo(Device, Hz), 1);
  const std::string Expected = "syslog: [QX] ReadFile: error reading file [fd = " + std::to_string(Fd) +
                               "]: Input/output error\nsyslog: [QX] ReadCurFreqInfo: failed to read current freq info\n";
  EXPECT_EQ(capturedLog(), Expected);
  EXPECT_EQ(Hz, 7u);
}

TEST_F(MetricsDeviceTest, TheFrequencyRangeComesFromDebugFsOrSysfs) {
  // Mirrant has no debugfs frequency file and must use sysfs; the other two have it. Both sources
  // describe the same machine, so the results have to agree.
  for (ProductFamily Family : {PRODUCT_MIRRANT, PRODUCT_VARDOCK, PRODUCT_PALVINE}) {
    ASSERT_NE(makeDevice(Family), nullptr);
    uint32_t Minimum = 0, Maximum = 0, Current = 0, Ddr = 0;
    EXPECT_EQ(ReadMinMaxFreqInfo(Device, Minimum, Maximum), 0) << Family;
    // The range is reported in MHz, while the current frequency below is in Hz: 450 MHz is
    // 450000000.
    EXPECT_EQ(Minimum, MachineMinimumMhz) << Family;
    EXPECT_EQ(Maximum, MachineMaximumMhz) << Family;
    EXPECT_EQ(ReadCurFreqInfo(Device, Current), 0) << Family;
    EXPECT_EQ(Current, 450000000u) << Family;
    // The DDR frequency stands only in the debugfs file. Mirrant therefore answers 2 and leaves
    // Ddr at its initial 0.
    EXPECT_EQ(readDdrFrequency(Device, Ddr), Family == PRODUCT_MIRRANT ? 2 : 0) << Family;
    EXPECT_EQ(Ddr, Family == PRODUCT_MIRRANT ? 0u : 1600u) << Family;
  }
}

TEST_F(MetricsDeviceTest, WithoutFrequencyFilesTheRangeCannotBeRead) {
  sim::SimulatedSystemFiles Files = fullMachine();
  Files.HasSysfsDevice = false;
  // Mirrant has no debugfs frequency file to fall back on, so taking away sysfs removes its only
  // source.
  ASSERT_NE(makeDevice(PRODUCT_MIRRANT, Files), nullptr);
  uint32_t Minimum = 0, Maximum = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadMinMaxFreqInfo(Device, Minimum, Maximum), 1);
  EXPECT_EQ(capturedLog(), "syslog: [QX] ReadMinMaxFreqInfo: failed to read min/max freq info\n");
  testing::internal::CaptureStderr();
  // A null device is answered with the same code 1 but another line. The number in that line is
  // compared literally.
  EXPECT_EQ(ReadMinMaxFreqInfo(nullptr, Minimum, Maximum), 1);
  EXPECT_EQ(capturedLog(), "syslog: [QX] ReadMinMaxFreqInfo: error in line 1388\n");
}

struct DebugFsCase {
  const char *What;
  std::string MountTable;
  bool HasMountTable;
  // The error the simulated mount returns; 0 lets it succeed.
  int MountErrno;
  // Whether debugfs counts as usable. EBUSY still does, since it means that something is mounted
  // there already; EPERM does not.
  bool DebugFs;
  std::string MountPoint;
  /// The target of the mount the device asked for, null for none.
  const char *Mounted;
  // True only when the device's own mount succeeded. A mount found in the table or made by someone
  // else must survive the teardown.
  bool Unmounts;
  const char *Log;
};

TEST_F(MetricsDeviceTest, DebugFsIsUsedWhereItIsAndUnmountedOnlyWhenMounted) {
  // Two such fields make a mount line of over 10000 characters. The reader has to get past it and
  // still find the debugfs entry on the next line.
  const std::string LongField(5000, 'a');
  const DebugFsCase Cases[] = {
      {"mounted elsewhere", "debugfs /mnt/dbg debugfs rw 0 0\n", true, 0, true, "/mnt/dbg", nullptr, false, ""},
      {"not mounted", "sysfs /sys sysfs rw 0 0\n", true, 0, true, "/sys/kernel/debug", "/sys/kernel/debug", true,
       ""},
      {"mounted by someone else meanwhile", "", true, EBUSY, true, "/sys/kernel/debug", "/sys/kernel/debug", false,
       ""},
      {"mount refused", "", true, EPERM, false, "/sys/kernel/debug", "/sys/kernel/debug", false, ""},
      {"no mount table: the mount has no target", "", false, 0, false, "", "", false,
       "syslog: [QX] InitDebugFsInfo: Unable to open /proc/mounts\n"},
      {"after a long line", "none /" + LongField + " tmpfs " + LongField + " 0 0\ndebugfs /mnt/dbg debugfs rw 0 0\n",
       true, 0, true, "/mnt/dbg", nullptr, false, ""},
  };
  for (const DebugFsCase &C : Cases) {
    sim::SimulatedSystemFiles Files = fullMachine();
    Files.MountTable = C.MountTable;
    Files.HasMountTable = C.HasMountTable;
    Files.MountErrno = C.MountErrno;
    // Opened before creation, because the missing mount table is reported while the device is
    // being made.
    testing::internal::CaptureStderr();
    ASSERT_NE(makeDevice(PRODUCT_MIRRANT, Files), nullptr) << C.What;
    EXPECT_EQ(capturedLog(), C.Log) << C.What;
    EXPECT_EQ(Device->has(CapabilityDebugFs), C.DebugFs) << C.What;
    EXPECT_EQ(std::string(Device->debugFsMountPoint), C.MountPoint) << C.What;
    // The trace events are found through debugfs, so without it their number is 0; with it, this
    // machine offers 17.
    EXPECT_EQ(Device->traceEventCount, C.DebugFs ? 17 : 0) << C.What;
    std::vector<sim::MountCall> Calls = kernel().mountCalls();
    // A null Mounted demands that no mount was requested; otherwise exactly one request of type
    // debugfs is expected.
    if (!C.Mounted) {
      EXPECT_TRUE(Calls.empty()) << C.What;
    } else {
      ASSERT_EQ(Calls.size(), 1u) << C.What;
      EXPECT_TRUE(Calls[0].Mount) << C.What;
      EXPECT_EQ(Calls[0].Target, C.Mounted) << C.What;
      EXPECT_EQ(Calls[0].Type, "debugfs") << C.What;
    }
    // Creation's calls are counted first, so that the size after teardown shows whether one
    // unmount, and nothing else, was added.
    const size_t Before = Calls.size();
    MetricsDeviceTeardown(Device);
    Device = nullptr;
    Calls = kernel().mountCalls();
    ASSERT_EQ(Calls.size(), Before + (C.Unmounts ? 1 : 0)) << C.What;
    if (C.Unmounts) {
      EXPECT_FALSE(Calls.back().Mount) << C.What;
      EXPECT_EQ(Calls.back().Target, C.Mounted) << C.What;
    }
    // FilesBeforeDevice was taken after the register context opened its files, so those may stay
    // open and only the device's must be gone.
    EXPECT_EQ(kernel().openFileCount(), FilesBeforeDevice) << C.What << ": teardown closes every file";
  }
}

TEST_F(MetricsDeviceTest, WithoutTracingFilesNoEventIsAvailable) {
  sim::SimulatedSystemFiles Files = fullMachine();
  Files.HasTraceEvents = false;
  ASSERT_NE(makeDevice(PRODUCT_VARDOCK, Files), nullptr);
  EXPECT_TRUE(Device->has(CapabilityDebugFs));
  // Debugfs is usable here, yet no event is found: the capability alone does not promise any
  // events.
  EXPECT_EQ(Device->traceEventCount, 0);
}

struct SysfsWriteCase {
  const char *What;
  bool Enable;
  uint32_t Frequency;
  int Result;
  // The expected writes in order, the minimum file first and then the maximum. Empty for a refused
  // request, which must not touch either file.
  std::vector<std::string> Written;
  const char *Log;
};

// The explicit length keeps the closing zero byte, so "1100" becomes five bytes. Built from the
// pointer alone, the string would end before it and not match what is written to sysfs.
std::string withTerminator(const char *Text) { return std::string(Text, std::strlen(Text) + 1); }

// Pinning writes one value to both files: 500 gives 500 and 500, and 0 stands for the maximum,
// 1100. Both ends of the range are tested, since 300 is accepted while 200 and 1101 are not.
TEST_F(MetricsDeviceTest, TheFrequencyOverridePinsOrRestoresTheRange) {
  const SysfsWriteCase Cases[] = {
      {"0 pins the maximum", true, 0, 0, {withTerminator("1100"), withTerminator("1100")}, ""},
      {"a frequency in range", true, 500, 0, {withTerminator("500"), withTerminator("500")}, ""},
      {"the minimum", true, 300, 0, {withTerminator("300"), withTerminator("300")}, ""},
      {"below the range", true, 200, 1, {},
       "syslog: [QX] SetFrequencyOverride: invalid frequency requested: 200. Needs to be in range [300, 1100]\n"},
      {"above the range", true, 1101, 1, {},
       "syslog: [QX] SetFrequencyOverride: invalid frequency requested: 1101. Needs to be in range [300, 1100]\n"},
      {"disabling writes RPn and RP0", false, 0, 0, {withTerminator("300"), withTerminator("1100")}, ""},
  };
  for (const SysfsWriteCase &C : Cases) {
    ASSERT_NE(makeDevice(PRODUCT_MIRRANT), nullptr) << C.What;
    testing::internal::CaptureStderr();
    EXPECT_EQ(MetricsDeviceSetOverride(Device, OverrideFrequency, C.Enable, C.Frequency), C.Result) << C.What;
    EXPECT_EQ(capturedLog(), C.Log) << C.What;
    const std::vector<sim::SysfsWrite> Writes = kernel().sysfsWrites();
    // An ASSERT, because the loop below indexes Written by the number of writes.
    ASSERT_EQ(Writes.size(), C.Written.size()) << C.What;
    for (size_t I = 0; I < Writes.size(); ++I) {
      EXPECT_EQ(Writes[I].File, I == 0 ? "gt_min_freq_mhz" : "gt_max_freq_mhz") << C.What;
      EXPECT_EQ(Writes[I].Bytes, C.Written[I]) << C.What;
    }
  }
}

TEST_F(MetricsDeviceTest, OverridesThatCannotBeMade) {
  sim::SimulatedSystemFiles NoMinimum = fullMachine();
  NoMinimum.FrequencyFiles.erase("gt_min_freq_mhz");
  ASSERT_NE(makeDevice(PRODUCT_MIRRANT, NoMinimum), nullptr);
  // Control needs the minimum file, so the request ends in 2 although 500 is within the range.
  EXPECT_EQ(MetricsDeviceSetOverride(Device, OverrideFrequency, true, 500), 2) << "no frequency control";

  ASSERT_NE(makeDevice(PRODUCT_SOLMORE), nullptr);
  EXPECT_EQ(MetricsDeviceSetOverride(Device, OverrideRc6, true, 0), 2) << "platform 8 has no RC6 control";

  const struct {
    uint32_t Id;
    // 3 is for an id the device does not know, 2 for one it knows but does not support. The log
    // prints the id in hexadecimal, so 0x20 appears as 20 and not as 32.
    int Result;
    const char *Log;
  } Ids[] = {
      {9, 3, "syslog: [QX] MetricsDeviceSetOverride: override name not recognized: 9\n"},
      {0x20, 3, "syslog: [QX] MetricsDeviceSetOverride: override name not recognized: 20\n"},
      {0, 2, "syslog: [QX] MetricsDeviceSetOverride: override name not supported: 0\n"},
      {3, 2, "syslog: [QX] MetricsDeviceSetOverride: override name not supported: 3\n"},
      {8, 2, "syslog: [QX] MetricsDeviceSetOverride: override name not supported: 8\n"},
  };
  for (const auto &C : Ids) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MetricsDeviceSetOverride(Device, C.Id, true, 0), C.Result) << C.Id;
    EXPECT_EQ(capturedLog(), C.Log) << C.Id;
  }
  // Refusals must come before any write to the frequency files.
  EXPECT_TRUE(kernel().sysfsWrites().empty());
}

TEST_F(MetricsDeviceTest, TheRc6OverrideClearsAndRestoresThePlatformsBits) {
  const struct {
    ProductFamily Family;
    uint32_t Bits;
  } Cases[] = {
      {PRODUCT_TEMBRAL, 0x80000000u}, {PRODUCT_MIRRANT, 0x40000u}, {PRODUCT_PALVINE, 0x18000000u},
      {PRODUCT_VARDOCK, 0x40000u},    {PRODUCT_COBRIK, 0x40000u},
  };
  // Bits outside every mask in the table. They must survive both steps, so the override may change
  // only the platform's own bits.
  constexpr uint32_t Other = 0x00000005u;
  for (const auto &C : Cases) {
    ASSERT_NE(makeDevice(C.Family), nullptr) << C.Family;
    // For Mirrant the register goes from 0x40005 to 0x5 and back to 0x40005. Palvine has two bits,
    // 0x18000000, which must be cleared and restored together.
    kernel().setMmioRegister(0xA090, Other | C.Bits);
    EXPECT_EQ(MetricsDeviceSetOverride(Device, OverrideRc6, true, 0), 0) << C.Family;
    EXPECT_EQ(kernel().mmioRegister(0xA090), Other) << "enabling the override turns RC6 off, family " << C.Family;
    EXPECT_EQ(MetricsDeviceSetOverride(Device, OverrideRc6, false, 0), 0) << C.Family;
    EXPECT_EQ(kernel().mmioRegister(0xA090), Other | C.Bits) << C.Family;
  }
}

struct LineCase {
  const char *What;
  std::string Text;
  const char *Pattern;
  // 0 for a value found, 1 for a line that has the pattern but nothing behind it, 2 when no line
  // has the pattern. Only the middle one of the failures is logged.
  int Result;
  uint32_t Value;
  const char *Log;
};

// A matching line with text instead of a number is logged and skipped, so the search can still
// succeed on a later line. In the long-line case 114 characters plus the 13 of the pattern make
// 127, so the number falls outside the piece that holds the pattern.
TEST(MetricsDeviceFileTest, ValuesAreReadFromTheFirstLineThatHoldsThem) {
  const LineCase Cases[] = {
      {"a value", "Min freq: 300 MHz\nCurrent freq: 450 MHz\n", "Current freq:", 0, 450, ""},
      {"the first of two", "Min freq: 300\nMin freq: 400\n", "Min freq:", 0, 300, ""},
      {"no number, then one", "Min freq: abc\nMin freq: 350\n", "Min freq:", 0, 350,
       "syslog: [QX] ReadUIntInfoFromFile: read failure\n"},
      {"nothing after the pattern", "Max freq:", "Max freq:", 1, 0,
       "syslog: [QX] ReadUIntInfoFromFile: malformed input\n"},
      {"a line longer than the reader's", std::string(114, 'x') + "Current freq: 450\n", "Current freq:", 1, 0,
       "syslog: [QX] ReadUIntInfoFromFile: malformed input\n"},
      {"no such line", "Min freq: 300\n", "DDR freq:", 2, 0, ""},
      {"an empty file", "", "DDR freq:", 2, 0, ""},
  };
  for (const LineCase &C : Cases) {
    // A modifiable copy, as fmemopen takes a non-const buffer. It is declared before File because
    // the stream reads from it until fclose.
    std::string Text = C.Text;
    // fmemopen may refuse a size of 0, so the empty case passes a null buffer of one byte, which
    // fmemopen allocates itself.
    FILE *File = fmemopen(Text.empty() ? nullptr : &Text[0], Text.empty() ? 1 : Text.size(), "r");
    ASSERT_NE(File, nullptr) << C.What;
    uint32_t Value = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadUIntInfoFromFile(C.Pattern, File, Value), C.Result) << C.What;
    EXPECT_EQ(capturedLog(), C.Log) << C.What;
    // On failure the value must still be the 0 set above, since the reader may write it only when
    // it has found a number.
    EXPECT_EQ(Value, C.Value) << C.What;
    std::fclose(File);
  }
}

} // namespace
} // namespace qa::test
