//===- tests/platform/MetricsSystemFilesTest.cpp - The metrics side's files ===//
//
// The stand-in's answers to the metrics device: other drivers' DRM nodes,
// the perf-monitor request and the aperture query, the sysfs frequency
// files, the mount table, debugfs mounts and the MSR device.
//
//===----------------------------------------------------------------------===//

#include "tests/support/SimulatedDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using qa::sim::SimulatedKernel;
using SystemFilesTest = qa::test::SimulatedDevice;

constexpr const char CardDir[] = "/sys/devices/pci0000:00/0000:00:02.0/drm/card0/";

std::string cardFile(const char *Name) { return std::string(CardDir) + Name; }

TEST_F(SystemFilesTest, OtherDriversNodesAnswerOnlyTheirVersion) {
  qa::sim::SimulatedGpu Gpu;
  // Card 3 is the simulated GPU's own node and answers as m407; 0 and 7 belong to other drivers.
  Gpu.PrimaryCardIndex = 3;
  Gpu.OtherCards = {{0, "other"}, {7, "m4070"}};
  kernel().setGpu(Gpu);
  const struct {
    const char *Path;
    const char *Name;
  } Cases[] = {{"/dev/dri/card0", "other"}, {"/dev/dri/card7", "m4070"}, {"/dev/dri/card3", "m407"}};
  for (const auto &C : Cases) {
    const int Node = open(C.Path, O_RDWR);
    ASSERT_GE(Node, 0) << C.Path;
    drmVersionPtr Version = drmGetVersion(Node);
    ASSERT_NE(Version, nullptr) << C.Path;
    EXPECT_STREQ(Version->name, C.Name);
    drmFreeVersion(Version);
    // The first byte 8 makes a little-endian 32-bit command 8, the one the next test shows
    // succeeding, so a failure here comes from the node and not from the command.
    uint8_t Request[56] = {8};
    EXPECT_EQ(drmIoctl(Node, SimulatedKernel::PerfMonRequest, Request) == 0, std::strcmp(C.Name, "m407") == 0)
        << C.Path;
    close(Node);
  }
  // card07 must not be taken for card7: the node answers to its exact name.
  for (const char *Absent : {"/dev/dri/card1", "/dev/dri/card64", "/dev/dri/card07"}) {
    errno = 0;
    EXPECT_LT(open(Absent, O_RDWR), 0) << Absent;
    EXPECT_EQ(errno, ENOENT) << Absent;
  }
  EXPECT_EQ(kernel().openFileCount(), 0u);
}

TEST_F(SystemFilesTest, PerfMonitorRequestsAreRecordedAndChecked) {
  ASSERT_GE(openDevice(), 0);
  uint8_t Request[56] = {};
  for (uint32_t Command : {7u, 8u, 17u, 18u}) {
    std::memset(Request, 0, sizeof(Request));
    std::memcpy(Request, &Command, sizeof(Command));
    const int Result = drmIoctl(Fd, SimulatedKernel::PerfMonRequest, Request) == 0 ? 0 : errno;
    // Command 8 succeeds, 17 answers ENOENT, and 7 and 18 answer EINVAL; refused commands are
    // recorded too, with their errno as Result.
    const int Expected = Command == 8 ? 0 : Command == 17 ? ENOENT : EINVAL;
    EXPECT_EQ(Result, Expected) << Command;
    ASSERT_FALSE(kernel().perfMonCalls().empty());
    EXPECT_EQ(kernel().perfMonCalls().back().Command, Command);
    EXPECT_EQ(kernel().perfMonCalls().back().Result, Expected) << Command;
  }
  kernel().setApertureTotal(0x12345000);
  uint64_t Aperture[5] = {};
  ASSERT_EQ(drmIoctl(Fd, SimulatedKernel::ApertureQueryRequest, Aperture), 0);
  EXPECT_EQ(Aperture[0], 0x12345000u);
}

TEST_F(SystemFilesTest, FrequencyFilesAreReadAndTheirWritesRecorded) {
  qa::sim::SimulatedSystemFiles Files;
  // One file is listed; the other names tried under the card directory answer ENOENT, even though
  // the device directory exists.
  Files.FrequencyFiles = {{"gt_min_freq_mhz", "300\n"}};
  kernel().setSystemFiles(Files);
  EXPECT_EQ(access("/sys/devices/pci0000:00/0000:00:02.0/", F_OK), 0);
  EXPECT_EQ(access(cardFile("gt_min_freq_mhz").c_str(), F_OK), 0);
  for (const char *Absent : {"gt_max_freq_mhz", "uevent"}) {
    errno = 0;
    EXPECT_NE(access(cardFile(Absent).c_str(), F_OK), 0) << Absent;
    EXPECT_EQ(errno, ENOENT) << Absent;
  }
  const int File = open(cardFile("gt_min_freq_mhz").c_str(), O_RDWR);
  ASSERT_GE(File, 0);
  char Text[16] = {};
  EXPECT_EQ(read(File, Text, sizeof(Text)), 4);
  EXPECT_STREQ(Text, "300\n");
  kernel().setFrequencyFile("gt_min_freq_mhz", "350\n");
  // The read above left the offset at 4; pread reads from 0 without moving it, and sees the text
  // replaced while the file was open.
  EXPECT_EQ(pread(File, Text, sizeof(Text), 0), 4);
  EXPECT_STREQ(Text, "350\n");
  ASSERT_EQ(lseek(File, 0, SEEK_SET), 0);
  // Four bytes take in the terminating null of "500", which is why the expected string below is
  // built with an explicit length.
  EXPECT_EQ(write(File, "500", 4), 4);
  close(File);
  ASSERT_EQ(kernel().sysfsWrites().size(), 1u);
  EXPECT_EQ(kernel().sysfsWrites()[0].File, "gt_min_freq_mhz");
  EXPECT_EQ(kernel().sysfsWrites()[0].Bytes, std::string("500", 4));
  EXPECT_EQ(kernel().openFileCount(), 0u);
}

TEST_F(SystemFilesTest, DebugFsIsWhereTheMountTableOrAMountPutsIt) {
  qa::sim::SimulatedSystemFiles Files;
  Files.MountTable = "debugfs /mnt/dbg debugfs rw 0 0\n";
  Files.HasFrequencyInfo = true;
  Files.FrequencyInfo = "DDR freq: 1600 MHz\n";
  kernel().setSystemFiles(Files);
  EXPECT_EQ(kernel().debugFsMountPoint(), "/mnt/dbg");
  FILE *Table = std::fopen("/proc/mounts", "r");
  ASSERT_NE(Table, nullptr);
  char Line[64] = {};
  ASSERT_NE(std::fgets(Line, sizeof(Line), Table), nullptr);
  EXPECT_STREQ(Line, "debugfs /mnt/dbg debugfs rw 0 0\n");
  std::fclose(Table);
  FILE *Info = std::fopen("/mnt/dbg/dri/0/m407_frequency_info", "r");
  ASSERT_NE(Info, nullptr);
  std::fclose(Info);
  const int Trace = open("/mnt/dbg/tracing/events/sched/sched_switch/enable", O_RDWR);
  EXPECT_GE(Trace, 0);
  close(Trace);
  // Counts the two fopen calls; the trace file opened by descriptor is not a stream.
  EXPECT_EQ(kernel().systemStreamsOpened(), 2u);

  EXPECT_EQ(mount("nodev", "/sys/kernel/debug", "debugfs", 0, nullptr), 0);
  EXPECT_EQ(kernel().debugFsMountPoint(), "/sys/kernel/debug");
  EXPECT_EQ(umount("/sys/kernel/debug"), 0);
  // Unmounting leaves no mount point at all: the answer does not fall back to the table's
  // /mnt/dbg.
  EXPECT_EQ(kernel().debugFsMountPoint(), "");
  // The next mount is refused with EBUSY, yet the mount point becomes /sys/kernel/debug again,
  // although the unmount above had cleared it.
  Files.MountErrno = EBUSY;
  kernel().setSystemFiles(Files);
  EXPECT_NE(mount("nodev", "/sys/kernel/debug", "debugfs", 0, nullptr), 0);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(kernel().debugFsMountPoint(), "/sys/kernel/debug") << "one is mounted there already";
  // The calls are mount, unmount, refused mount, so index 1 is the unmount and 2 the refusal;
  // replacing the system files keeps the earlier records.
  ASSERT_EQ(kernel().mountCalls().size(), 3u);
  EXPECT_EQ(kernel().mountCalls()[2].Result, EBUSY);
  EXPECT_FALSE(kernel().mountCalls()[1].Mount);
}

TEST_F(SystemFilesTest, WithoutItsFilesTheMachineAnswersNotFound) {
  qa::sim::SimulatedSystemFiles Files;
  Files.HasMountTable = false;
  Files.HasSysfsDevice = false;
  kernel().setSystemFiles(Files);
  errno = 0;
  EXPECT_EQ(std::fopen("/proc/mounts", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_NE(access("/sys/devices/pci0000:00/0000:00:02.0/", F_OK), 0);
  EXPECT_NE(access("/dev/msr0", F_OK), 0);
  Files.HasMsrDevice = true;
  kernel().setSystemFiles(Files);
  EXPECT_EQ(access("/dev/msr0", F_OK), 0);
  errno = 0;
  EXPECT_NE(mount("nodev", "", "debugfs", 0, nullptr), 0);
  EXPECT_EQ(errno, ENOENT);
}

} // namespace

namespace {

using SystemFilesPassedOnTest = qa::test::SimulatedDevice;

struct PassedOnCase {
  const char *What;
  const char *Path;
  int Flags;
  // How far the count must grow for this open: 1 or 0.
  unsigned Counted;
};

// The paths do not exist on any machine: the opens the stand-in passes on
// fail there, and only the count is looked at.
TEST_F(SystemFilesPassedOnTest, OpensThatWouldChangeTheMachineAreCounted) {
  const PassedOnCase Cases[] = {
      {"a sysfs write", "/sys/qa-absent/gt_max_freq_mhz", O_WRONLY, 1},
      {"a sysfs read", "/sys/qa-absent/gt_max_freq_mhz", O_RDONLY, 0},
      {"a kernel setting written", "/proc/sys/qa-absent", O_RDWR, 1},
      {"a PCI register space", "/sys/bus/pci/devices/qa-absent/resource0", O_RDONLY, 1},
      {"the memory device", "/dev/mem-qa-absent", O_RDONLY, 1},
      {"an MSR device", "/dev/cpu/qa-absent/msr", O_RDONLY, 1},
      {"a file elsewhere", "/qa-absent/file", O_RDWR, 0},
  };
  for (const PassedOnCase &C : Cases) {
    // The count belongs to the class, not to this test's kernel, so its growth is compared rather
    // than its total.
    const unsigned Before = SimulatedKernel::systemChangesPassedOn();
    const int Fd = open(C.Path, C.Flags);
    EXPECT_LT(Fd, 0) << C.What;
    EXPECT_EQ(SimulatedKernel::systemChangesPassedOn() - Before, C.Counted) << C.What;
  }
  // Spans three opens: the "w" stream adds 1, the "r" stream and the simulated file add 0.
  const unsigned Before = SimulatedKernel::systemChangesPassedOn();
  EXPECT_EQ(std::fopen("/sys/qa-absent/gt_min_freq_mhz", "w"), nullptr);
  EXPECT_EQ(std::fopen("/sys/qa-absent/gt_min_freq_mhz", "r"), nullptr);
  EXPECT_EQ(SimulatedKernel::systemChangesPassedOn() - Before, 1u) << "a stream opened for writing";
  const int Simulated = open((std::string(CardDir) + "gt_max_freq_mhz").c_str(), O_WRONLY);
  // Whether this file exists is left open; the count is what matters, but a descriptor that was
  // obtained must still be closed.
  if (Simulated >= 0)
    close(Simulated);
  EXPECT_EQ(SimulatedKernel::systemChangesPassedOn() - Before, 1u) << "the stand-in's own files are not passed on";
}

} // namespace
