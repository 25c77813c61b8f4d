//===- metrics/MetricsDevice.cpp - Creation, probing and teardown ---------===//

#include "metrics/MetricsDevice.h"

#include "device/RegisterAccess.h"
#include "metrics/MetricsLog.h"
#include "metrics/OaBuffer.h"
#include "metrics/PerfMonitor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <mntent.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qa {

namespace {

// Builds the state behind a metrics handle and takes it apart again. Initialisation copies the
// platform block, fills the register view, finds or mounts debugfs and turns what it sees in the
// file system into capability bits. The later steps open files and trace events according to those
// bits, so the order of the calls matters. The register view is a table of function pointers for
// registers, the sideband, the mailbox and MSRs. Trace event descriptors sit in a process-wide
// table, while the other descriptors belong to the device.
constexpr const char InitializeName[] = "MetricsDeviceInitialize";
constexpr const char DebugFsName[] = "InitDebugFsInfo";
constexpr const char TraceEventsName[] = "FindAvailableFTraceEvents";
// The longest string that fits with its terminator: 4096 - 1 = 4095 characters.
constexpr size_t PathLimit = MountPointSize - 1;

/// The tracing events the device holds open while it lives; process-wide.
struct TraceEventRow {
  int32_t index;
  const char *path;
  int fd;
};

// The paths are appended to the debugfs mount point, so each starts with a slash. Both index and
// fd are -1 while a row is not open.
TraceEventRow TraceEvents[] = {
    {-1, "/tracing/events/m407/m407_gem_ring_dispatch/enable", -1},
    {-1, "/tracing/events/m407/m407_gem_request_add/enable", -1},
    {-1, "/tracing/events/m407/m407_gem_request_complete/enable", -1},
    {-1, "/tracing/events/m407/m407_gem_request_retire/enable", -1},
    {-1, "/tracing/events/m407/m407_gem_request_wait_begin/enable", -1},
    {-1, "/tracing/events/m407/m407_gem_request_wait_end/enable", -1},
    {-1, "/tracing/events/m407/m407_ring_wait_begin/enable", -1},
    {-1, "/tracing/events/m407/m407_ring_wait_end/enable", -1},
    {-1, "/tracing/events/m407/m407_flip_request/enable", -1},
    {-1, "/tracing/events/m407/m407_flip_complete/enable", -1},
    {-1, "/tracing/events/drm/drm_vblank_event/enable", -1},
    {-1, "/tracing/events/syscalls/sys_enter_clock_gettime/enable", -1},
    {-1, "/tracing/events/syscalls/sys_exit_clock_gettime/enable", -1},
    {-1, "/tracing/events/gfx_idle/gfx_idle_entry/enable", -1},
    {-1, "/tracing/events/gfx_idle/gfx_idle_exit/enable", -1},
    {-1, "/tracing/events/gfx_idle/gfx_idle_poweroff/enable", -1},
    {-1, "/tracing/events/sched/sched_switch/enable", -1},
};

// Indexed by SysfsName, so the two lists must keep the same order.
constexpr const char *FrequencyFileOf[] = {"gt_act_freq_mhz", "gt_cur_freq_mhz", "gt_RPn_freq_mhz",
                                           "gt_RP0_freq_mhz", "gt_min_freq_mhz", "gt_max_freq_mhz"};
// Six names serve five descriptor slots, because the actual and the current frequency share
// CurrentFrequencyFile.
enum SysfsName { ActualName, CurrentName, RpnName, Rp0Name, MinimumName, MaximumName };

// The range test includes both ends and relies on the enumerators being consecutive: by the
// numbers in the header, 18 and 21 pass while 19 and 20 do not.
bool familyHasMetrics(ProductFamily Family) {
  return (Family >= PRODUCT_TEMBRAL && Family <= PRODUCT_VARDOCK) || Family == PRODUCT_COBRIK;
}

bool platformIn(MetricsPlatform Platform, std::initializer_list<MetricsPlatform> Set) {
  for (MetricsPlatform P : Set)
    if (P == Platform)
      return true;
  return false;
}

/// The sysfs frequency file's full path; false when it does not fit.
bool sysfsPath(const MetricsDevice &Device, SysfsName Name, char (&Path)[MountPointSize]) {
  // The format puts no slash before "drm", so SysfsDevice has to end in one.
  const int Length =
      std::snprintf(Path, sizeof(Path), "%sdrm/card0/%s", Device.paths.SysfsDevice, FrequencyFileOf[Name]);
  // snprintf returns the length it needed, not what it wrote: 4095 still fits, while 4096 or more
  // means the path was cut.
  return Length > 0 && size_t(Length) < sizeof(Path);
}

bool sysfsFileExists(const MetricsDevice &Device, SysfsName Name) {
  char Path[MountPointSize];
  return sysfsPath(Device, Name, Path) && access(Path, F_OK) == 0;
}

// A path that does not fit gives the same -1 as a failed open, so callers have one failure to
// check.
int openSysfsFile(const MetricsDevice &Device, SysfsName Name, int Flags) {
  char Path[MountPointSize];
  return sysfsPath(Device, Name, Path) ? open(Path, Flags) : -1;
}

void recordMountPoint(MetricsDevice &Device, const char *Path) {
  std::snprintf(Device.debugFsMountPoint, sizeof(Device.debugFsMountPoint), "%s", Path);
}

/// Looks for a mounted debugfs in the mount table. The table is read with
/// bounded fields: a line of any length cannot overrun them.
bool findDebugFsMount(MetricsDevice &Device) {
  FILE *Mounts = std::fopen(Device.paths.Mounts, "r");
  if (!Mounts) {
    QA_METRICS_LOG(MetricsDeviceTag, DebugFsName, "[%s] %s: Unable to open /proc/mounts%s");
    return false;
  }
  static_assert(MountPointSize * 4 <= 1 << 15, "the line buffer stays on the stack");
  char Line[MountPointSize * 4];
  mntent Entry;
  bool Found = false;
  while (!Found && getmntent_r(Mounts, &Entry, Line, int(sizeof(Line)))) {
    if (std::strcmp(Entry.mnt_type, "debugfs") != 0 || std::strlen(Entry.mnt_dir) > PathLimit)
      continue;
    recordMountPoint(Device, Entry.mnt_dir);
    Found = true;
  }
  std::fclose(Mounts);
  // With no debugfs in the table, the default directory is recorded so that mountDebugFs has a
  // place to mount it.
  if (!Found)
    recordMountPoint(Device, Device.paths.DebugFsMountPoint);
  return Found;
}

/// Uses a mounted debugfs, or mounts one. EBUSY means one is mounted
/// there already: it is used, but not counted as this device's mount, so
/// teardown never unmounts a file system other programs use.
bool mountDebugFs(MetricsDevice &Device) {
  if (findDebugFsMount(Device))
    return true;
  if (mount("nodev", Device.debugFsMountPoint, "debugfs", 0, nullptr) == 0) {
    Device.mountedDebugFs = true;
    return true;
  }
  return errno == EBUSY;
}

// Needs hw.platform from fillHardwareAccess and the mount point from mountDebugFs. The bits
// collect in Caps and reach the device only at the end, so Device.has() cannot be used in here.
void probeCapabilities(MetricsDevice &Device, bool DebugFs) {
  const MetricsPlatform Platform = Device.hw.platform;
  uint32_t Caps = 0;
  const bool SysfsDevice = access(Device.paths.SysfsDevice, F_OK) == 0;
  const bool CurrentFile = sysfsFileExists(Device, ActualName) || sysfsFileExists(Device, CurrentName);
  // Either current-frequency file is enough, but both the RPn and the RP0 file must exist.
  if (SysfsDevice && CurrentFile && sysfsFileExists(Device, RpnName) && sysfsFileExists(Device, Rp0Name))
    Caps |= CapabilitySysfsFrequency;
  // Control builds on the read capability, so it is never set alone.
  if ((Caps & CapabilitySysfsFrequency) && sysfsFileExists(Device, MinimumName) &&
      sysfsFileExists(Device, MaximumName))
    Caps |= CapabilitySysfsFrequencyControl;
  if (DebugFs)
    Caps |= CapabilityDebugFs;
  if (DebugFs && platformIn(Platform, {7, 9, 10, 13, 14})) {
    char Path[MountPointSize];
    const int Length = std::snprintf(Path, sizeof(Path), "%s/dri/0/m407_frequency_info", Device.debugFsMountPoint);
    if (Length > 0 && size_t(Length) <= PathLimit)
      Device.debugFsFrequencyFile = std::fopen(Path, "r");
    // The bit follows the successful open, not the platform. The stream stays open until teardown,
    // and a null one leaves the bit clear.
    if (Device.debugFsFrequencyFile)
      Caps |= CapabilityDebugFsFrequencyFile;
  }
  if (platformIn(Platform, {5, 6, 7, 9, 10, 13, 14}))
    Caps |= CapabilityRc6Control;
  if (platformIn(Platform, {5, 6}) && access(Device.paths.MsrDevice, F_OK) == 0)
    Caps |= CapabilityMsrDevice;
  // On platform 5, which lacks this bit, MetricsDeviceInitialize settles perfMonOpen by the
  // product family instead.
  if (Platform != 5)
    Caps |= CapabilityKernelPerfMon;
  Device.capabilities = Caps;
}

void openFrequencyFiles(MetricsDevice &Device) {
  // The device comes from calloc, and 0 is a valid descriptor. Without this reset, teardown would
  // close descriptor 0 for slots that were never opened.
  for (int &Fd : Device.files)
    Fd = -1;
  if (!Device.has(CapabilitySysfsFrequency))
    return;
  int &Current = Device.files[CurrentFrequencyFile];
  // The actual frequency is preferred and the current one is the fallback; the probe accepted
  // either.
  Current = openSysfsFile(Device, ActualName, O_RDONLY);
  if (Current < 0)
    Current = openSysfsFile(Device, CurrentName, O_RDONLY);
  Device.files[RpnFrequencyFile] = openSysfsFile(Device, RpnName, O_RDONLY);
  Device.files[Rp0FrequencyFile] = openSysfsFile(Device, Rp0Name, O_RDONLY);
  if (!Device.has(CapabilitySysfsFrequencyControl))
    return;
  // An open can still fail although the capability is set, for instance for lack of write
  // permission. The slot is then -1, so users must check it as well as the bit.
  Device.files[MinimumFrequencyFile] = openSysfsFile(Device, MinimumName, O_RDWR);
  Device.files[MaximumFrequencyFile] = openSysfsFile(Device, MaximumName, O_RDWR);
}

void FindAvailableFTraceEvents(MetricsDevice &Device) {
  if (!Device.has(CapabilityDebugFs))
    return;
  const size_t Base = std::strlen(Device.debugFsMountPoint);
  for (TraceEventRow &Row : TraceEvents) {
    // A path that is too long costs only its own event; the loop goes on with the next row.
    if (Base + std::strlen(Row.path) > PathLimit) {
      QA_METRICS_LOG(MetricsDeviceTag, TraceEventsName, "[%s] %s: Not enough memory space%s");
      continue;
    }
    char Path[MountPointSize];
    std::snprintf(Path, sizeof(Path), "%s%s", Device.debugFsMountPoint, Row.path);
    Row.fd = open(Path, O_RDWR);
    // Indexes number only the events that opened. If the first and third rows open and the second
    // fails, their indexes are 0, 1 and -1 in that order of mention, and traceEventCount is 2.
    if (Row.fd >= 0)
      Row.index = Device.traceEventCount++;
  }
}

// Puts each row back to its initial state, so a later device can fill the table afresh.
void releaseTraceEvents(MetricsDevice &Device) {
  for (TraceEventRow &Row : TraceEvents) {
    if (Row.fd >= 0)
      close(Row.fd);
    Row.fd = -1;
    Row.index = -1;
  }
  Device.traceEventCount = 0;
}

// Storing -1 afterwards makes a second call on the same slot do nothing.
void closeIfOpen(int &Fd) {
  if (Fd >= 0)
    close(Fd);
  Fd = -1;
}

// The register view's operations.

constexpr const char SidebandName[] = "ReadSideband";
constexpr const char SidebandSlqName[] = "ReadSidebandSLQ";
constexpr uint32_t SidebandControl = 0x182100;
constexpr uint32_t SidebandData = 0x182104;
constexpr uint32_t SidebandAddress = 0x182108;
// Bounds the wait by the number of register reads, not by time; there is no pause between them.
constexpr int SidebandPolls = 15000;

// Stands in the view for families without a sideband reader here: it returns the failure value 0
// and leaves Out untouched.
int ReadSideband(KestraContext *, uint32_t, uint32_t, uint32_t *) {
  QA_METRICS_LOG(MetricsDeviceTag, SidebandName, "[%s] %s: not implemented%s");
  return 0;
}

// The sideband counts as idle once bit 0 of the control register reads as 0. False means it stayed
// busy for all the polls.
bool sidebandIdle(KestraContext *Context) {
  for (int Poll = 0; Poll < SidebandPolls; ++Poll)
    if ((readRegister(Context, SidebandControl) & 1) == 0)
      return true;
  return false;
}

// Waits for idle, starts the request, then waits again before taking the data. A timeout in either
// wait returns 0 with Out untouched.
int ReadSidebandSLQ(KestraContext *Context, uint32_t Port, uint32_t Address, uint32_t *Out) {
  if (!Context) {
    logErrorInLine(SidebandSlqName, 548);
    return 0;
  }
  if (!sidebandIdle(Context))
    return 0;
  // The address has to be in place before the control write, which starts the transaction.
  writeRegister(Context, SidebandAddress, Address);
  // Only the low 8 bits of Port are used, placed in bits 8 to 15: port 0x12 gives 0x000612F1. Bit
  // 0 of the constant is the busy bit that sidebandIdle polls.
  writeRegister(Context, SidebandControl, 0x000600F1u | ((Port & 0xFF) << 8));
  if (!sidebandIdle(Context))
    return 0;
  *Out = readRegister(Context, SidebandData);
  return 1;
}

// Turns the mailbox's 0 for success into the view's 1. Command is cut to its low 8 bits.
int readMailboxWord(KestraContext *Context, uint32_t Command, uint32_t Data, uint32_t *Out) {
  return sendMailboxCommand(Context, uint8_t(Command), 0, 0, Data, Out) == 0 ? 1 : 0;
}

// Shared by the MSR read and write: Value is the destination when Read is true and the source
// otherwise.
int transferMsr(MetricsDevice *Device, uint32_t Offset, uint64_t *Value, bool Read) {
  const char *Name = Read ? "MetricsDeviceReadMSR" : "MetricsDeviceWriteMSR";
  if (!Device) {
    logErrorInLine(Name, Read ? 5105 : 5149);
    return 0;
  }
  if (!Device->has(CapabilityMsrDevice))
    return 0;
  const int Fd = Device->files[MsrDeviceFile];
  if (Fd < 0) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: MSR device file closed%s");
    return 0;
  }
  // The MSR device takes the register number as the file position, so each transfer seeks first.
  if (lseek(Fd, off_t(Offset), SEEK_SET) < 0)
    return 0;
  const ssize_t Moved = Read ? read(Fd, Value, sizeof(*Value)) : write(Fd, Value, sizeof(*Value));
  // An MSR is transferred as 8 bytes; a shorter count is a failure just like -1.
  if (Moved == ssize_t(sizeof(*Value)))
    return 1;
  if (Read)
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to read msr device%s");
  return 0;
}

int MetricsDeviceReadMSR(MetricsDevice *Device, uint32_t Offset, uint64_t *Out) {
  return transferMsr(Device, Offset, Out, true);
}

int MetricsDeviceWriteMSR(MetricsDevice *Device, uint32_t Offset, uint64_t Value) {
  // The address of the by-value parameter is enough, as the write finishes before this function
  // returns.
  return transferMsr(Device, Offset, &Value, false);
}

// The view points back into the device it belongs to, so the device must stay at its address once
// this has run.
void fillHardwareAccess(MetricsDevice &Device) {
  HardwareAccess &Hw = Device.hw;
  Hw.context = Device.registers;
  Hw.device = &Device;
  // The tables are those of the device's own copy, so the caller may free its block after
  // initialisation.
  Hw.sku = &Device.block.sku;
  Hw.wa = &Device.block.wa;
  Hw.family = Device.block.platform.eProductFamily;
  // Derived from the family set just above, and used by the capability probe.
  Hw.platform = metricsPlatformForFamily(Hw.family);
  Hw.gtType = uint32_t(Device.block.platform.eGTType);
  Hw.readRegister = readRegister;
  Hw.writeRegister = writeRegister;
  Hw.writeRegisterMasked = writeRegisterMasked;
  Hw.readSideband = Hw.family == PRODUCT_SOLMORE ? ReadSidebandSLQ : ReadSideband;
  Hw.readMailbox = readMailboxWord;
  Hw.readMsr = MetricsDeviceReadMSR;
  Hw.writeMsr = MetricsDeviceWriteMSR;
}

} // namespace

MetricsDevice *MetricsDeviceInitialize(const MetricsPlatformBlock &Block, KestraContext *Registers,
                                       const MetricsPaths &Paths) {
  if (!familyHasMetrics(Block.platform.eProductFamily))
    return nullptr;
  // Fields not set below start as zero or null, and teardown relies on that for the debugfs
  // frequency stream.
  MetricsDevice *Device = static_cast<MetricsDevice *>(std::calloc(1, sizeof(MetricsDevice)));
  if (!Device) {
    QA_METRICS_LOG(MetricsDeviceTag, InitializeName, "[%s] %s: allocation failure%s");
    return nullptr;
  }
  Device->block = Block;
  Device->registers = Registers;
  Device->paths = Paths;
  fillHardwareAccess(*Device);
  // Descriptors need an explicit -1, since the zero from calloc would look like an open one.
  Device->drmFd = -1;
  Device->oaPrimeFd = -1;
  Device->platformCode = NoMetricsPlatformCode;
  Device->debugFsMountPoint[0] = 0;
  Device->mountedDebugFs = false;
  // The argument is evaluated before the call, so the mount point is known when the probe builds
  // its debugfs path.
  probeCapabilities(*Device, mountDebugFs(*Device));
  openFrequencyFiles(*Device);
  FindAvailableFTraceEvents(*Device);
  // Enabling checks for the buffer; a device without one still answers
  // every other request.
  InitializeOaBuffer(Device, true);
  if (Device->has(CapabilityKernelPerfMon)) {
    const int Fd = GetDrmFd(Device);
    // A failure here does not fail the creation: the device is returned with perfMonOpen false.
    Device->perfMonOpen = Fd >= 0 && PerfMonOpen(Fd) == 0;
  } else {
    Device->perfMonOpen = Block.platform.eProductFamily == PRODUCT_TEMBRAL;
  }
  return Device;
}

void MetricsDeviceTeardown(MetricsDevice *Device) {
  if (!Device)
    return;
  // Comes before drmFd is closed below, because PerfMonClose needs the descriptor.
  if (Device->has(CapabilityKernelPerfMon) && Device->drmFd >= 0)
    PerfMonClose(Device->drmFd);
  InitializeOaBuffer(Device, false);
  releaseTraceEvents(*Device);
  if (Device->has(CapabilityDebugFs) && Device->mountedDebugFs) {
    umount(Device->debugFsMountPoint);
    Device->mountedDebugFs = false;
  }
  closeIfOpen(Device->drmFd);
  // Relies on the frequency slots being consecutive in MetricsDeviceFile.
  for (uint32_t File = CurrentFrequencyFile; File <= MaximumFrequencyFile; ++File)
    closeIfOpen(Device->files[File]);
  if (Device->debugFsFrequencyFile)
    std::fclose(Device->debugFsFrequencyFile);
  std::free(Device);
}

// Teardown closes the descriptor kept in drmFd, so callers must not close what they get here.
int GetDrmFd(MetricsDevice *Device) { return cachedDrmFd(Device->drmFd, MetricsDeviceTag, Device->paths); }

} // namespace qa
