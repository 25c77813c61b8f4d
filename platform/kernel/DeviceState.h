//===- platform/kernel/DeviceState.h - State of the simulated device ------===//
//
// The simulated device's state, shared by the files of the stand-in: open
// files with their handle tables, buffer objects in memory (each backed by
// a memfd, so PRIME descriptors are real descriptors of the same memory),
// the GPU address space, hardware contexts, the GPU's progress, the batch
// log and the injected faults. Everything is guarded by one mutex.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_KERNEL_DEVICESTATE_H
#define QA_PLATFORM_KERNEL_DEVICESTATE_H

#include "platform/gpu/CommandEngine.h"
#include "platform/kernel/KernelState.h"
#include "platform/kernel/M407Uapi.h"
#include "platform/kernel/SimulatedKernel.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace qa::sim {

/// A buffer object. Its memory is a memfd mapped once for the kernel's
/// own accesses (relocations, reading batches).
struct GemObject {
  uint64_t Size = 0;
  int MemFd = -1;
  uint8_t *KernelMap = nullptr;
  /// KernelMap is the application's memory, which the object only covers.
  bool CallerMemory = false;
  uint64_t GpuAddress = 0;
  uint64_t MmapOffset = 0;
  uint64_t Inode = 0;
  uint32_t Tiling = 0;
  uint32_t Stride = 0;
  uint32_t Caching = 0;
  uint32_t FlinkName = 0;
  /// The last batch that used the object.
  uint32_t LastSeqno = 0;
  bool HasUserData = false;
  std::vector<uint8_t> UserData;

  ~GemObject();
};
using GemRef = std::shared_ptr<GemObject>;

/// One open device file: its handles and hardware contexts. Every
/// execution looks up each of its objects by handle, so the handles are
/// hashed; nothing depends on their order.
struct OpenFile {
  qa_sim_path Node;
  std::unordered_map<uint32_t, GemRef> Handles;
  uint32_t NextHandle = 1;
  std::set<uint32_t> Contexts;
};

struct ActiveFault {
  IoctlFault Fault;
  unsigned Seen;
};

/// A batch the GPU has not completed yet.
struct PendingBatch {
  uint32_t Seqno;
  uint32_t ContextId;
  /// Out-fence descriptors to signal at completion.
  std::vector<int> FenceFds;
  /// The batch as relocated, and the objects of its execution: the only
  /// memory its commands can reach.
  std::vector<uint32_t> Dwords;
  std::vector<GemRef> Objects;
};

/// The device: one per process, behind one mutex.
struct Device {
  std::mutex Lock;
  SimulatedGpu Gpu;
  std::vector<ActiveFault> Faults;
  std::map<unsigned long, unsigned> IoctlCounts;
  std::map<int, OpenFile> Files;

  // Buffer objects.
  std::map<uint32_t, std::weak_ptr<GemObject>> FlinkNames;
  uint32_t NextFlinkName = 1;
  std::map<uint64_t, std::weak_ptr<GemObject>> ByMmapOffset;
  std::map<uint64_t, std::weak_ptr<GemObject>> ByInode;
  uint64_t NextMmapOffset = 0x100000;
  /// Live GPU address ranges, start to end.
  std::map<uint64_t, uint64_t> AddressRanges;
  uint64_t AddressCursor = 0;
  unsigned LiveObjects = 0;
  unsigned MappingFaults = 0;
  uint64_t ApertureAvailable = uint64_t(256) << 20;
  uint64_t ApertureTotal = uint64_t(256) << 20;
  std::vector<PerfMonCall> PerfMonCalls;
  std::vector<ObjectMapping> ObjectMappings;

  // The system files of the metrics side.
  SimulatedSystemFiles SystemFiles;
  std::vector<SysfsWrite> SysfsWrites;
  std::vector<MountCall> MountCalls;
  std::string DebugFsAt;
  unsigned SystemStreams = 0;

  // Execution.
  GpuProgress Progress = GpuProgress::Immediate;
  uint32_t LastSeqno = 0;
  uint32_t CompletedSeqno = 0;
  bool HangNext = false;
  /// Seqno of the batch the GPU hangs on, 0 when none.
  uint32_t HungSeqno = 0;
  std::set<uint32_t> LostSeqnos;
  std::deque<PendingBatch> Pending;
  std::deque<SubmittedBatch> BatchLog;
  size_t BatchLogLimit = 64;
  /// What every enabled stream-output buffer receives, in place of the
  /// vertex stages the simulation does not run; empty: nothing.
  std::vector<float> StreamOutputFill;
  /// The reports the counter-report commands write, in order.
  std::deque<std::vector<uint8_t>> PerfCounterReports;
  unsigned Executions = 0;
  std::vector<WaitRecord> Waits;
  size_t WaitLogLimit = 1024;
  uint32_t NextContextId = 1;
  std::map<uint32_t, ResetStats> Resets;
  /// The GPU's registers as executed batches left them, by offset.
  std::map<uint32_t, uint32_t> RegisterFile;
  /// The 3D and compute state of each hardware context (0 the default
  /// one), kept across its batches as the GPU keeps it.
  std::map<uint32_t, gpu::CommandEngine> Engines;
  /// What the 3D and compute engine did with each completed batch, oldest
  /// first (as many as the batch log keeps). A vector, not a deque: once it
  /// has reached the limit its storage stays as it is, so a long run's heap
  /// does not breathe with the log's chunks.
  std::vector<GpuBatchResult> GpuResults;
};

/// The process's device. Never destroyed: interposed calls may arrive
/// during exit.
Device &device();

/// The byte size the kernel gives an object asked for with Size.
uint64_t roundToPages(uint64_t Size);

/// Forgets every object, context, batch and fault (under the lock).
void resetDeviceObjects(Device &D);

/// The errno of the first fault that fires for this call, or 0.
int firingFault(Device &D, unsigned long Request, const void *Arg);

/// Answers the buffer, execution and context requests; false when Request
/// is none of them.
bool answerGemRequest(Device &D, int Fd, unsigned long Request, void *Arg, int &Error);

/// Answers the perf-monitor request and the aperture query; false when
/// Request is neither (PerfMonitorRequests.cpp).
bool answerPerfMonRequest(Device &D, OpenFile &File, unsigned long Request, void *Arg, int &Error);

/// Puts the system files back to their defaults (SystemFiles.cpp).
void resetSystemFiles(Device &D);

/// Drops every handle and context of a file being closed.
void closeFileObjects(Device &D, OpenFile &File);

/// Drops the references a finished or discarded batch held on the objects
/// of its execution; an object no handle names any more is forgotten.
void releaseBatchObjects(Device &D, PendingBatch &Batch);

/// mmap of an object through its fake offset: the mapping, or MAP_FAILED
/// with errno.
void *mapObject(Device &D, void *Addr, size_t Length, int Prot, int Flags, uint64_t Offset);

// The GPU (GpuExecution.cpp).
/// Applies the relocations, records the batch and queues it; 0 or errno.
int executeBatch(Device &D, OpenFile &File, m407_execbuffer &Exec);
/// Runs the GPU up to Seqno: completes the batches in order, detecting and
/// resetting a hang on the way when Detect is set.
void runGpuUpTo(Device &D, uint32_t Seqno, bool Detect);
/// Performs the memory- and register-writing commands of a completed batch.
void executeCommands(Device &D, const PendingBatch &Batch);
/// The bytes at a GPU address inside one live object, or null.
uint8_t *gpuMemory(Device &D, uint64_t Address, size_t Bytes);
/// The wait request's answer: 0, ETIME or EIO.
int waitForObject(Device &D, const GemObject &Object, uint32_t Handle, int64_t TimeoutNs);

} // namespace qa::sim

#endif // QA_PLATFORM_KERNEL_DEVICESTATE_H
