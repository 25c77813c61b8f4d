//===- platform/kernel/SimulatedKernel.h - Test API of the kernel stand-in ===//
//
// The simulated m407 kernel graphics driver answers at the system-call
// boundary of a loader host: the real libdrm opens its device nodes and
// issues its ioctls as it would on a machine with the GPU. Tests choose the
// simulated GPU and inject faults through this interface.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_KERNEL_SIMULATEDKERNEL_H
#define QA_PLATFORM_KERNEL_SIMULATEDKERNEL_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qa::sim {

/// The GPU behind the simulated device nodes.
struct SimulatedGpu {
  uint16_t DeviceId = 0x6B12;
  uint16_t RevisionId = 0;
  int32_t SubsliceTotal = 3;
  int32_t EuTotal = 24;
  /// The answers of the kernel's parameters 37, 38 (pooled EUs), 39 (the
  /// smallest EU pool) and the private parameter 2054.
  int32_t Param37 = 0;
  int32_t PooledEu = 0;
  int32_t MinEuInPool = 0;
  int32_t Param2054 = 0;
  /// Further parameters the kernel answers; any parameter not known here
  /// or above is refused with EINVAL.
  /// Parameters 18 and 36 are answered by default, as a current kernel
  /// does; a test erases them to model an older kernel.
  std::map<int32_t, int32_t> ExtraParams = {{18, 1}, {36, 1}};
  /// Registers the kernel lets user space read; any other is refused with
  /// EINVAL.
  std::map<uint64_t, uint64_t> Registers = {{0x120010, 0}};
  /// How long the GPU takes for a batch: a wait with a shorter time-out
  /// times out on a batch not completed yet.
  int64_t BatchRunNs = 50 * 1000 * 1000;
  /// The most invocations (vertices of a draw, compute invocations of a
  /// dispatch) the simulated GPU runs for one command: a larger one is
  /// recorded as not run, so that a test of GL's limits does not keep the
  /// simulation busy for days.
  uint64_t WorkLimit = uint64_t(1) << 24;
  /// How long a hung batch runs before the kernel detects the hang and
  /// resets the GPU: waits at least this long (or without a limit) detect it.
  int64_t HangDetectNs = 1000 * 1000 * 1000;
  /// Which device nodes exist.
  bool HasRenderNode = true;
  bool HasPrimaryNode = true;
  /// The number N of the primary node "/dev/dri/cardN".
  uint32_t PrimaryCardIndex = 0;
  /// Primary nodes of other drivers, by card number (0 to 63), with the
  /// driver name each answers the version request with. Such a node
  /// answers nothing else.
  std::map<uint32_t, std::string> OtherCards;
  /// Workaround-table positions (byte, bit) this device needs on top of
  /// what its platform's table sets. The driver of a test process adds
  /// them when it identifies the device (qa_sim_device_workarounds); no
  /// real device reports any.
  std::vector<std::pair<uint32_t, uint32_t>> Workarounds;
  /// The machine's physical memory as the C library reports it
  /// (sysconf's page count times its page size); 0 leaves the host's, so
  /// only a test that sets it sees a machine of that size.
  uint64_t PhysicalMemoryBytes = 0;
};

/// Makes matching ioctls fail with Errno: the first Skip matches succeed,
/// then Count matches fail.
struct IoctlFault {
  static constexpr unsigned Always = ~0u;
  static constexpr int32_t AnyParam = INT32_MIN;
  static constexpr uint64_t AnyRegister = ~uint64_t(0);
  static constexpr uint64_t AnySize = 0;
  unsigned long Request;
  /// For parameter queries: the parameter to fail; for the perf-monitor
  /// request: the command.
  int32_t Param = AnyParam;
  /// For register reads: the register to fail.
  uint64_t Register = AnyRegister;
  /// For allocations: only those the kernel would give Size bytes (sizes
  /// as liveObjectSizes reports them).
  uint64_t Size = AnySize;
  int Errno = EINVAL;
  unsigned Skip = 0;
  unsigned Count = Always;
};

/// One relocation of a submitted batch, as the kernel applied it.
struct SubmittedRelocation {
  uint64_t Offset;
  uint32_t TargetHandle;
  /// The target's GPU address; the patched word holds it plus Delta.
  uint64_t TargetAddress;
  uint32_t Delta;
  uint32_t ReadDomains;
  uint32_t WriteDomain;
};

/// A batch as the GPU received it, after relocation.
struct SubmittedBatch {
  uint32_t Seqno;
  /// Hardware context, 0 for the default one.
  uint32_t ContextId;
  uint64_t Flags;
  uint32_t BatchHandle;
  uint64_t BatchAddress;
  /// The batch's used length, in dwords.
  std::vector<uint32_t> Dwords;
  /// Relocations of the batch object.
  std::vector<SubmittedRelocation> Relocations;
  /// Handles of every object of the execution, the batch last.
  std::vector<uint32_t> ObjectHandles;
  int32_t InFenceFd;
  bool OutFence;
};

/// What the simulated GPU's 3D and compute engine did with one completed
/// batch: its draws and dispatches, and the names of the commands, formats
/// and kernel pieces it could not carry out (empty when it rendered all).
struct GpuBatchResult {
  uint32_t Seqno;
  uint32_t Draws;
  uint32_t Dispatches;
  std::vector<std::string> Missing;
  /// The batch's predicated draws and dispatches the GPU ran and dropped.
  uint32_t PredicatedRun;
  uint32_t PredicatedSkipped;
};

/// A live object as the GPU sees it.
struct GpuObjectInfo {
  uint64_t GpuAddress;
  uint64_t Size;
  /// The kernel tiling mode set on it: 0 none, 1 wide (X), 2 tall (Y).
  uint32_t Tiling;
  uint32_t Stride;
};

/// How the simulated GPU completes work.
enum class GpuProgress {
  /// Each batch completes as it is submitted.
  Immediate,
  /// Batches complete only when a caller waits for them at least
  /// BatchRunNs (or without a limit; the GPU then runs up to the waited
  /// batch), or when the test completes them. Shorter waits time out.
  OnWait,
};

/// One wait on an object that reached the kernel.
struct WaitRecord {
  uint32_t Handle;
  /// Seqno of the last batch that used the object when the wait began.
  uint32_t Seqno;
  /// The wait's time-out; negative without a limit.
  int64_t TimeoutNs;
  /// 0, or the errno the wait answered.
  int Result;
};

/// Reset statistics of one hardware context.
struct ResetStats {
  uint32_t ResetCount;
  uint32_t BatchActive;
  uint32_t BatchPending;
};

/// What the register file behind the GPU's PCI resource file saw, in order:
/// CPU stores into the shared mapping of the file, and opens and closes of
/// the debugfs forcewake file, from every process that shares the model.
struct MmioEvent {
  enum Kind : uint32_t { Write, ForcewakeFileOpened, ForcewakeFileClosed };
  Kind What;
  /// For a write: the register offset the store began at, how many bytes
  /// from there it changed (4 for a store that changed nothing), and the
  /// bytes stored, little-endian.
  uint32_t Offset;
  uint32_t Width;
  uint64_t Value;
};

/// A CPU mapping of an object that the device made.
struct ObjectMapping {
  uint64_t Address;
  uint64_t Length;
  /// The protection asked for (PROT_READ, PROT_WRITE).
  int Prot;
};

/// One perf-monitor request that reached the device.
struct PerfMonCall {
  /// The command word.
  uint32_t Command;
  /// The 56 bytes of the record as the caller sent them.
  uint8_t Sent[56];
  /// 0, or the errno the request answered.
  int Result;
};

/// The system files the metrics side reads, as a test scripts them. Paths
/// of these kinds that are not simulated answer ENOENT.
struct SimulatedSystemFiles {
  /// The text of "/proc/mounts". Debugfs is mounted where a line's third
  /// field is "debugfs".
  bool HasMountTable = true;
  std::string MountTable;
  /// The GPU's sysfs device directory, and the frequency files of its
  /// "drm/card0/" directory by name ("gt_act_freq_mhz", "gt_cur_freq_mhz",
  /// "gt_RPn_freq_mhz", "gt_RP0_freq_mhz", "gt_min_freq_mhz",
  /// "gt_max_freq_mhz") with their text; names not listed do not exist.
  bool HasSysfsDevice = true;
  std::map<std::string, std::string> FrequencyFiles;
  /// "dri/0/m407_frequency_info" below the debugfs mount.
  bool HasFrequencyInfo = false;
  std::string FrequencyInfo;
  /// The tracing enable files ("tracing/events/.../enable") below the
  /// debugfs mount.
  bool HasTraceEvents = true;
  bool HasMsrDevice = false;
  /// The errno mount and umount answer; 0 succeeds. A debugfs mount
  /// answered with EBUSY finds one mounted at its target.
  int MountErrno = 0;
  int UmountErrno = 0;
};

/// A write into a sysfs frequency file.
struct SysfsWrite {
  std::string File;
  /// The bytes written, a terminating NUL included when one was written.
  std::string Bytes;
};

/// A mount or umount call.
struct MountCall {
  bool Mount;
  std::string Target;
  /// The file-system type of a mount.
  std::string Type;
  /// 0, or the errno it answered.
  int Result;
};

/// How the debugfs forcewake file answers.
enum class ForcewakeFileState {
  Present,
  /// Absent: access and open answer ENOENT.
  Missing,
  /// Present but not writable: a write check and a write open answer EACCES.
  ReadOnly,
  /// Passes the checks, but opening it answers EBUSY.
  OpenFails,
};

/// The simulated kernel driver of this process.
class SimulatedKernel {
public:
  /// The m407 requests the stand-in answers.
  static constexpr unsigned long GetParamRequest = 0xc0106446;
  static constexpr unsigned long RegisterReadRequest = 0xc0106471;
  /// The perf-monitor request: a 56-byte record whose first word is the
  /// command (8 to 17). The pin command answers the object's GPU address
  /// at byte 24; commands outside 8 to 17 are refused with EINVAL.
  static constexpr unsigned long PerfMonRequest = 0xC038647E;
  /// The aperture query: a 40-byte record whose first word is the total
  /// aperture size.
  static constexpr unsigned long ApertureQueryRequest = 0x80286463;

  /// Chooses the GPU; faults and counters are cleared.
  void setGpu(const SimulatedGpu &Gpu);
  /// The current GPU.
  SimulatedGpu gpu() const;
  /// Back to the default GPU with no faults.
  void reset() { setGpu(SimulatedGpu()); }

  void injectFault(const IoctlFault &Fault);
  /// Refuses the parameter query of Param.
  void failParam(int32_t Param, int Errno = EINVAL);
  /// Refuses the read of Register.
  void failRegisterRead(uint64_t Register, int Errno = EINVAL);
  void clearFaults();

  /// How many ioctls with Request reached the device since setGpu.
  unsigned ioctlCount(unsigned long Request) const;
  /// Device files currently open.
  unsigned openFileCount() const;

  // Buffer objects.
  /// Objects alive in the kernel (held by a handle).
  unsigned liveObjectCount() const;
  /// Byte sizes of the objects alive in the kernel, oldest first.
  std::vector<uint64_t> liveObjectSizes() const;
  /// Allocations fail with Errno (ENOMEM by default): the first Skip
  /// succeed, then Count fail.
  void failAllocations(unsigned Skip = 0, unsigned Count = IoctlFault::Always,
                       int Errno = ENOMEM);
  /// Allocations of objects the kernel would give Size bytes fail with
  /// ENOMEM: the first Skip of them succeed, then Count fail.
  void failAllocationsOfSize(uint64_t Size, unsigned Skip = 0,
                             unsigned Count = IoctlFault::Always);
  /// The next Count CPU mappings of objects fail with ENOMEM.
  void failMappings(unsigned Count = 1);
  /// The CPU mappings of objects made since setGpu, oldest first.
  std::vector<ObjectMapping> objectMappings() const;
  /// Bytes of aperture the private aperture query reports.
  void setApertureAvailable(uint64_t Bytes);
  /// Bytes of aperture in all the aperture query reports (256 MiB after
  /// setGpu).
  void setApertureTotal(uint64_t Bytes);
  /// Perf-monitor requests since setGpu, oldest first, failed ones
  /// included.
  std::vector<PerfMonCall> perfMonCalls() const;
  /// The caching level an object of the given fd and handle has.
  uint32_t objectCaching(int Fd, uint32_t Handle) const;
  /// Sets the caching level the kernel reports for an object.
  void setObjectCaching(int Fd, uint32_t Handle, uint32_t Caching);

  // Execution.
  void setGpuProgress(GpuProgress Progress);
  /// Completes every batch up to Seqno (OnWait progress).
  void completeBatches(uint32_t Seqno);
  /// Completes every submitted batch.
  void completeAllBatches();
  uint32_t lastSeqno() const;
  uint32_t completedSeqno() const;
  /// The next execution is accepted but the GPU hangs on it: it never
  /// completes until a wait of at least HangDetectNs (or without a limit)
  /// makes the kernel detect the hang and reset the GPU. The batch is lost;
  /// the reset counts against its context, and the wait answers EIO.
  void hangNextExecution();
  /// Executions fail with Errno: the first Skip succeed, then Count fail.
  void failExecutions(unsigned Skip = 0, unsigned Count = IoctlFault::Always, int Errno = EIO);
  /// Batches received, oldest first (the most recent ones up to the log
  /// limit).
  std::vector<SubmittedBatch> submittedBatches() const;
  /// The newest batch received; false when there is none.
  bool lastSubmittedBatch(SubmittedBatch &Batch) const;
  /// Every execution the kernel accepted since setGpu.
  unsigned executionCount() const;
  /// How many batches the log keeps (64 by default).
  void setBatchLogLimit(size_t Limit);
  /// How many waits the log keeps at most (1024 by default; when full it
  /// drops its older half). 0 keeps none.
  void setWaitLogLimit(size_t Limit);
  /// Waits that reached the kernel since setGpu, oldest first.
  std::vector<WaitRecord> waits() const;
  /// Hardware contexts alive.
  unsigned hardwareContextCount() const;

  // What completed batches wrote: registers (by load-register commands;
  // REG_READ answers them too) and memory (post-sync writes and stores).
  /// The register's value, 0 when no batch wrote it.
  uint32_t gpuRegister(uint32_t Offset) const;
  bool gpuRegisterWritten(uint32_t Offset) const;
  /// Sets a register as the GPU's own work would leave it (what shaders
  /// and fixed units write, which the simulation does not run).
  void setGpuRegister(uint32_t Offset, uint32_t Value);
  /// Copies Bytes at a GPU address inside one live object; false when no
  /// object holds them.
  bool readGpuMemory(uint64_t Address, void *Out, size_t Bytes) const;
  /// Copies Bytes to a GPU address inside one live object, as the GPU's
  /// own writes would; false when no object holds them.
  bool writeGpuMemory(uint64_t Address, const void *In, size_t Bytes);
  /// The floats that every enabled stream-output buffer of a later batch
  /// receives at its start, in place of what the draws capture (while a
  /// fill is set, draws write no stream output); an empty list stops the
  /// fill.
  void setStreamOutputFill(std::vector<float> Values);
  /// The 256-byte counter reports that the report commands of later
  /// batches write, one a command in order; the last stays for every
  /// command after it. Empty: the commands write nothing.
  void setPerfCounterReports(std::vector<std::vector<uint8_t>> Reports);
  /// What the 3D and compute engine did with the completed batches, oldest
  /// first (as many as the batch log keeps).
  std::vector<GpuBatchResult> gpuResults() const;
  /// The object of a global (flink) name; false when no live object has it.
  bool objectByName(uint32_t Name, GpuObjectInfo &Info) const;
  /// The live object holding a GPU address; false when none does.
  bool objectAt(uint64_t Address, GpuObjectInfo &Info) const;
  /// Reset statistics of a hardware context (zero for unknown ones).
  ResetStats resetStats(uint32_t ContextId) const;

  // The GPU's register file, behind its PCI resource file (2 MiB, mapped
  // shared). The register file, its events and faults live in memory that
  // processes forked after the first setGpu share; setGpu clears them.
  // Wake registers are answered in their acknowledge registers, the
  // indirect window and the mailbox are served, all as the stores arrive.
  /// Events since setGpu or the last clearMmioEvents, oldest first.
  std::vector<MmioEvent> mmioEvents() const;
  void clearMmioEvents();
  /// A register of the file, as the GPU holds it.
  uint32_t mmioRegister(uint32_t Offset) const;
  void setMmioRegister(uint32_t Offset, uint32_t Value);
  /// The resource file is absent: opening it answers ENOENT.
  void removeResourceFile();
  /// Mapping the resource file answers ENOMEM.
  void failResourceMapping();
  /// Stores into the wake register leave its acknowledge register as it is.
  void withholdAcknowledge(uint32_t WakeRegister);
  /// The indirect window's busy bit stays set: no access is served.
  void holdWindowBusy();
  /// The mailbox's busy bit stays set: no command is answered.
  void holdMailboxBusy();
  /// The status byte the mailbox answers and, with status 0, its data.
  void setMailboxAnswer(uint8_t Status, uint32_t Data);
  void setForcewakeFile(ForcewakeFileState State);
  /// Descriptors of the forcewake file open in every sharing process.
  int32_t forcewakeFileOpenCount() const;

  // The system files of the metrics side; setGpu puts back the defaults
  // and clears the records.
  void setSystemFiles(const SimulatedSystemFiles &Files);
  /// Changes the text of a frequency file, also of its open descriptors.
  void setFrequencyFile(const std::string &Name, const std::string &Text);
  std::vector<SysfsWrite> sysfsWrites() const;
  std::vector<MountCall> mountCalls() const;
  /// Opens, since the process started, that the stand-in passed on to the
  /// C library and that would write below /sys or /proc/sys or reach a
  /// register space of the machine. Mounts and unmounts never reach it.
  static unsigned systemChangesPassedOn();
  /// Where debugfs is mounted now; "" when nowhere.
  std::string debugFsMountPoint() const;
  /// Streams handed out by fopen of the simulated files since setGpu.
  unsigned systemStreamsOpened() const;
};

/// The process's simulated kernel.
SimulatedKernel &simulatedKernel();

} // namespace qa::sim

/// Adds the current simulated GPU's Workarounds to the workaround table
/// \p Table of \p Bytes bytes; positions past the table are left out. The
/// driver of a test process calls it as it identifies the device.
extern "C" void qa_sim_device_workarounds(uint8_t *Table, uint32_t Bytes);

#endif // QA_PLATFORM_KERNEL_SIMULATEDKERNEL_H
