//===- platform/kernel/SystemFiles.cpp - The metrics side's system files --===//
//
// The sysfs frequency files, the mount table, debugfs and its frequency and
// tracing files, and the MSR device, as a machine with the GPU has them.
// Descriptors of the sysfs and tracing files are the device's own (memfds
// filled at open, so reads and seeks are the C library's); the files read
// through stdio are plain memfds behind their streams, so that the C
// library's own fclose releases them. Writes into frequency files and
// every mount and umount are recorded.
//
//===----------------------------------------------------------------------===//

#include "platform/kernel/DeviceState.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace qa::sim {

namespace {

constexpr const char SysfsDevice[] = "/sys/devices/pci0000:00/0000:00:02.0";
constexpr const char FrequencyDirectory[] = "/drm/card0/";
// The order must match the kinds counted up from QA_SIM_SYSFS_FREQUENCY, because name and kind are
// converted by index: gt_RPn_freq_mhz, at index 2, is QA_SIM_SYSFS_FREQUENCY + 2.
constexpr const char *FrequencyFileNames[] = {"gt_act_freq_mhz", "gt_cur_freq_mhz", "gt_RPn_freq_mhz",
                                              "gt_RP0_freq_mhz", "gt_min_freq_mhz", "gt_max_freq_mhz"};
constexpr int FrequencyFileCount = int(sizeof(FrequencyFileNames) / sizeof(FrequencyFileNames[0]));
constexpr const char MsrDevice[] = "/dev/msr0";
constexpr const char MountTable[] = "/proc/mounts";
constexpr const char FrequencyInfo[] = "/dri/0/m407_frequency_info";
constexpr const char TracePrefix[] = "/tracing/events/";
constexpr const char TraceSuffix[] = "/enable";

bool startsWith(const char *Text, const char *Prefix) { return std::strncmp(Text, Prefix, std::strlen(Prefix)) == 0; }

bool endsWith(const char *Text, const char *Suffix) {
  const size_t Length = std::strlen(Text), SuffixLength = std::strlen(Suffix);
  return Length >= SuffixLength && std::strcmp(Text + Length - SuffixLength, Suffix) == 0;
}

/// The mount point of the first debugfs line of a mount table.
std::string debugFsOf(const std::string &Table) {
  size_t Start = 0;
  while (Start < Table.size()) {
    size_t End = Table.find('\n', Start);
    // A last line without a newline ends with the table; Start then lands past the size and the
    // loop stops.
    if (End == std::string::npos)
      End = Table.size();
    char Source[256], Target[4096], Type[64];
    const std::string Line = Table.substr(Start, End - Start);
    // Each width leaves one byte for the terminating null. "none /sys/kernel/debug debugfs rw 0 0"
    // gives /sys/kernel/debug; a line with fewer than three fields is passed over.
    if (std::sscanf(Line.c_str(), "%255s %4095s %63s", Source, Target, Type) == 3 &&
        std::strcmp(Type, "debugfs") == 0)
      return Target;
    Start = End + 1;
  }
  return "";
}

// Kind must satisfy isFrequencyFile, or the index leaves the array.
const char *frequencyFileName(qa_sim_path Kind) { return FrequencyFileNames[Kind - QA_SIM_SYSFS_FREQUENCY]; }

bool isFrequencyFile(qa_sim_path Kind) { return Kind >= QA_SIM_SYSFS_FREQUENCY && Kind < QA_SIM_SYSFS_FREQUENCY_END; }

/// A memfd holding Text, positioned at its start.
int memoryFileWith(const std::string &Text) {
  const int Fd = int(syscall(SYS_memfd_create, "m407-file", 0u));
  if (Fd < 0)
    return -1;
  // pwrite does not move the file offset, so the first read starts at the beginning of the text. A
  // short write counts as a failure.
  if (!Text.empty() && pwrite(Fd, Text.data(), Text.size(), 0) != ssize_t(Text.size())) {
    syscall(SYS_close, Fd);
    return -1;
  }
  return Fd;
}

// Neither ftruncate nor pwrite moves the offset, so a reader that has already read must seek back
// to 0 to see the new text from its start.
void replaceContent(int Fd, const std::string &Text) {
  if (ftruncate(Fd, 0) == 0 && !Text.empty())
    (void)!pwrite(Fd, Text.data(), Text.size(), 0);
}

qa_sim_path classifyBelowDebugFs(const Device &D, const char *Path) {
  // An empty mount point would be a prefix of every path, so it is ruled out first.
  if (D.DebugFsAt.empty() || !startsWith(Path, D.DebugFsAt.c_str()))
    return QA_SIM_NOT_OURS;
  const char *Rest = Path + D.DebugFsAt.size();
  // TracePrefix starts with a slash, which keeps out a sibling such as /sys/kernel/debug2 when
  // debugfs is at /sys/kernel/debug. Prefix and suffix may share a slash, so
  // /tracing/events/enable matches too.
  if (startsWith(Rest, TracePrefix) && endsWith(Rest, TraceSuffix))
    return QA_SIM_TRACE_EVENT_FILE;
  return QA_SIM_NOT_OURS;
}

} // namespace

// Takes no lock itself, unlike the SimulatedKernel setters. The process-wide PassedOnChanges keeps
// its count.
void resetSystemFiles(Device &D) {
  D.SystemFiles = SimulatedSystemFiles();
  D.SysfsWrites.clear();
  D.MountCalls.clear();
  D.DebugFsAt.clear();
  D.SystemStreams = 0;
}

void SimulatedKernel::setSystemFiles(const SimulatedSystemFiles &Files) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.SystemFiles = Files;
  // Derived afresh from the new table, so the effect of earlier mount and umount calls on the
  // mount point is dropped.
  D.DebugFsAt = Files.HasMountTable ? debugFsOf(Files.MountTable) : "";
}

void SimulatedKernel::setFrequencyFile(const std::string &Name, const std::string &Text) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.SystemFiles.FrequencyFiles[Name] = Text;
  // Open descriptors hold their own copy of the text, so each one open on this file is refilled;
  // otherwise a reader that keeps its descriptor would go on seeing the old value.
  for (const auto &Entry : D.Files)
    if (isFrequencyFile(Entry.second.Node) && Name == frequencyFileName(Entry.second.Node))
      replaceContent(Entry.first, Text);
}

std::vector<SysfsWrite> SimulatedKernel::sysfsWrites() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.SysfsWrites;
}

std::vector<MountCall> SimulatedKernel::mountCalls() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.MountCalls;
}

std::string SimulatedKernel::debugFsMountPoint() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.DebugFsAt;
}

unsigned SimulatedKernel::systemStreamsOpened() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.SystemStreams;
}

} // namespace qa::sim

using namespace qa::sim;

extern "C" qa_sim_path qa_sim_classify_system_path(const char *Path) {
  if (std::strcmp(Path, MsrDevice) == 0)
    return QA_SIM_MSR_DEVICE;
  if (startsWith(Path, SysfsDevice)) {
    const char *Rest = Path + sizeof(SysfsDevice) - 1;
    if (*Rest == 0 || std::strcmp(Rest, "/") == 0)
      return QA_SIM_SYSFS_DEVICE;
    // Unlisted paths below the device are QA_SIM_ABSENT, not QA_SIM_NOT_OURS: they belong to the
    // simulated tree but do not exist in it.
    if (!startsWith(Rest, FrequencyDirectory))
      return QA_SIM_ABSENT;
    const char *Name = Rest + sizeof(FrequencyDirectory) - 1;
    for (int I = 0; I < FrequencyFileCount; ++I)
      if (std::strcmp(Name, FrequencyFileNames[I]) == 0)
        return qa_sim_path(QA_SIM_SYSFS_FREQUENCY + I);
    return QA_SIM_ABSENT;
  }
  Device &D = device();
  // The fixed paths above need no device state, so the lock is taken only here. The caller must
  // not hold it, since a std::mutex cannot be locked twice by one thread.
  std::lock_guard<std::mutex> Guard(D.Lock);
  return classifyBelowDebugFs(D, Path);
}

// Called with the device lock held.
extern "C" int qa_sim_system_file_exists(qa_sim_path Kind) {
  const SimulatedSystemFiles &Files = device().SystemFiles;
  if (Kind == QA_SIM_SYSFS_DEVICE)
    return Files.HasSysfsDevice;
  // A frequency file needs the device directory as well as its own entry, so clearing
  // HasSysfsDevice hides them all.
  if (isFrequencyFile(Kind))
    return Files.HasSysfsDevice && Files.FrequencyFiles.count(frequencyFileName(Kind)) != 0;
  if (Kind == QA_SIM_TRACE_EVENT_FILE)
    return Files.HasTraceEvents;
  if (Kind == QA_SIM_MSR_DEVICE)
    return Files.HasMsrDevice;
  return 0;
}

// Called with the device lock held.
extern "C" void qa_sim_fill_system_file(qa_sim_path Kind, int Fd) {
  if (isFrequencyFile(Kind))
    replaceContent(Fd, device().SystemFiles.FrequencyFiles[frequencyFileName(Kind)]);
}

// Returns 0, with *Stream untouched, for a path it does not handle, and 1 once it has answered,
// with *Stream null if the open failed. A mode other than exactly "r" gets EACCES on a file that
// exists.
extern "C" int qa_sim_fopen(const char *Path, const char *Mode, void **Stream) {
  Device &D = device();
  std::string Text;
  {
    std::lock_guard<std::mutex> Guard(D.Lock);
    const bool IsMountTable = std::strcmp(Path, MountTable) == 0;
    const bool IsFrequencyInfo = !D.DebugFsAt.empty() && startsWith(Path, D.DebugFsAt.c_str()) &&
                                 std::strcmp(Path + D.DebugFsAt.size(), FrequencyInfo) == 0;
    if (!IsMountTable && !IsFrequencyInfo)
      return 0;
    const bool Exists = IsMountTable ? D.SystemFiles.HasMountTable : D.SystemFiles.HasFrequencyInfo;
    if (!Exists || std::strcmp(Mode, "r") != 0) {
      *Stream = nullptr;
      errno = Exists ? EACCES : ENOENT;
      return 1;
    }
    Text = IsMountTable ? D.SystemFiles.MountTable : D.SystemFiles.FrequencyInfo;
    ++D.SystemStreams;
  }
  // Text is a copy, so the stream can be built outside the lock, and later changes to the device's
  // text do not reach it.
  const int Fd = memoryFileWith(Text);
  // fdopen takes over the descriptor only when it succeeds; after a failure it must still be
  // closed here.
  FILE *File = Fd < 0 ? nullptr : fdopen(Fd, "r");
  if (!File && Fd >= 0)
    syscall(SYS_close, Fd);
  *Stream = File;
  return 1;
}

namespace {

/// Opens the stand-in passed on that would have changed the machine or
/// touched its registers; process-wide, so a whole test program can be
/// checked at its end.
std::atomic<unsigned> PassedOnChanges{0};

bool reachesRegisterSpace(const char *Path) {
  return startsWith(Path, "/dev/mem") || startsWith(Path, "/dev/msr") || startsWith(Path, "/dev/cpu/") ||
         (startsWith(Path, "/sys/") && std::strstr(Path, "/resource") != nullptr);
}

} // namespace

extern "C" void qa_sim_note_passed_on(const char *Path, int Writable) {
  if (!Path)
    return;
  const bool ChangesSystem = Writable && (startsWith(Path, "/sys/") || startsWith(Path, "/proc/sys/"));
  // Register paths count even when opened for reading, other /sys/ and /proc/sys/ paths only when
  // writable. An open that meets both conditions adds one.
  if (ChangesSystem || reachesRegisterSpace(Path))
    PassedOnChanges.fetch_add(1, std::memory_order_relaxed);
}

unsigned SimulatedKernel::systemChangesPassedOn() { return PassedOnChanges.load(std::memory_order_relaxed); }

extern "C" int qa_sim_write(int Fd, const void *Buffer, size_t Bytes, long *Result) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  auto It = D.Files.find(Fd);
  if (It == D.Files.end() || !isFrequencyFile(It->second.Node))
    return 0;
  // Recorded before the write, whatever its result. The bytes go into this descriptor's memfd at
  // its current offset, while the text in FrequencyFiles stays as it was.
  D.SysfsWrites.push_back({frequencyFileName(It->second.Node), std::string(static_cast<const char *>(Buffer), Bytes)});
  *Result = long(syscall(SYS_write, Fd, Buffer, Bytes));
  return 1;
}

extern "C" int qa_sim_mount(const char *Source, const char *Target, const char *Type) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  // A null or empty target is ENOENT ahead of the configured MountErrno, so the EBUSY branch below
  // can use Target without checking it.
  const int Error = !Target || !*Target ? ENOENT : D.SystemFiles.MountErrno;
  D.MountCalls.push_back({true, Target ? Target : "", Type ? Type : "", Error});
  // EBUSY: a debugfs is mounted there already.
  if (Error == EBUSY && Type && std::strcmp(Type, "debugfs") == 0)
    D.DebugFsAt = Target;
  if (Error) {
    errno = Error;
    return -1;
  }
  if (Type && std::strcmp(Type, "debugfs") == 0)
    D.DebugFsAt = Target ? Target : "";
  return 0;
}

extern "C" int qa_sim_umount(const char *Target) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  const int Error = D.SystemFiles.UmountErrno;
  D.MountCalls.push_back({false, Target ? Target : "", "", Error});
  if (Error) {
    errno = Error;
    return -1;
  }
  // Only the exact mount point clears DebugFsAt, after which debugfs paths are no longer
  // recognised; a failed umount has returned before this.
  if (Target && D.DebugFsAt == Target)
    D.DebugFsAt.clear();
  return 0;
}
