//===- platform/kernel/GpuExecution.cpp - The simulated GPU ---------------===//
//
// Execution of batches: the kernel applies the relocations, records the
// batch for tests, gives it a sequence number and queues it on the GPU. The
// GPU completes batches in order, at once or only when waited for, and can
// hang on a batch until a wait makes the kernel detect the hang and reset.
//
// A batch's memory- and register-writing commands take effect when the GPU
// completes it (CommandExecutor.cpp); a batch lost to a hang writes nothing.
//
//===----------------------------------------------------------------------===//

#include "platform/kernel/DeviceState.h"
#include "platform/kernel/GpuCommandHeader.h"
#include "platform/kernel/M407Uapi.h"

#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qa::sim {

namespace {

/// The handle lookups of one execution's relocations. Relocations come in
/// runs naming one target, so the last answer is kept. A target's first run
/// mostly names the next object of the execution's list not yet named (the
/// library lists an object's targets before it, in the order it relocates
/// to them), so that object is tried next; any other handle is looked up in
/// the file. Each object of the execution then costs one file lookup, not
/// one for its listing and another for its first relocation.
class RelocationTargets {
public:
  RelocationTargets(OpenFile &File, const m407_exec_object *Wire, const std::vector<GemRef> &Objects)
      : File(File), Wire(Wire), Objects(Objects) {}

  /// The object Handle names, or null.
  const GemObject *find(uint32_t Handle) {
    if (Last && Handle == LastHandle)
      return Last;
    LastHandle = Handle;
    if (Next < Objects.size() && Wire[Next].handle == Handle) {
      Last = Objects[Next++].get();
      return Last;
    }
    auto It = File.Handles.find(Handle);
    Last = It == File.Handles.end() ? nullptr : It->second.get();
    return Last;
  }

private:
  OpenFile &File;
  const m407_exec_object *Wire;
  const std::vector<GemRef> &Objects;
  size_t Next = 0;
  uint32_t LastHandle = 0;
  const GemObject *Last = nullptr;
};

/// Patches one relocation into Object; false when it does not fit.
bool applyRelocation(GemObject &Object, const m407_relocation &R, const GemObject &Target) {
  if (R.offset > Object.Size || Object.Size - R.offset < 4)
    return false;
  const uint32_t Value = uint32_t(Target.GpuAddress + R.delta);
  std::memcpy(Object.KernelMap + R.offset, &Value, 4);
  return true;
}

/// Fills the log's record of one relocation of the batch. Field by field:
/// a record built aside and copied in would be read back in wider pieces
/// than it was written in, and stall.
void logRelocation(const m407_relocation &R, const GemObject &Target, SubmittedRelocation &Out) {
  Out.Offset = R.offset;
  Out.TargetHandle = R.target_handle;
  Out.TargetAddress = Target.GpuAddress;
  Out.Delta = R.delta;
  Out.ReadDomains = R.read_domains;
  Out.WriteDomain = R.write_domain;
}

/// Resolves and applies the Count relocations of one object; each is also
/// logged, in order, from Log on when Log is given.
int relocateObject(RelocationTargets &Targets, GemObject &Object, const m407_relocation *Relocs, uint32_t Count,
                   SubmittedRelocation *Log) {
  for (uint32_t R = 0; R < Count; ++R) {
    const GemObject *Target = Targets.find(Relocs[R].target_handle);
    if (!Target)
      return ENOENT;
    if (!applyRelocation(Object, Relocs[R], *Target))
      return EINVAL;
    if (Log)
      logRelocation(Relocs[R], *Target, Log[R]);
  }
  return 0;
}

/// Resolves and applies the relocations of every object of the execution;
/// the batch's, the last object's, are logged.
int relocate(OpenFile &File, const m407_exec_object *Wire, const std::vector<GemRef> &Objects,
             SubmittedBatch &Log) {
  RelocationTargets Targets(File, Wire, Objects);
  const size_t Batch = Objects.size() - 1;
  for (size_t I = 0; I < Objects.size(); ++I) {
    const auto *Relocs = reinterpret_cast<const m407_relocation *>(uintptr_t(Wire[I].relocs_ptr));
    const uint32_t Count = Wire[I].relocation_count;
    if (!Count)
      continue;
    if (!Relocs)
      return EFAULT;
    SubmittedRelocation *Logged = nullptr;
    if (I == Batch) {
      Log.Relocations.resize(Count);
      Logged = Log.Relocations.data();
    }
    if (int Error = relocateObject(Targets, *Objects[I], Relocs, Count, Logged))
      return Error;
  }
  return 0;
}

/// The first Length bytes of the batch as dwords. A batch in the kernel's
/// own memory is page-aligned and is copied without clearing the words
/// first; one over the application's memory may not be aligned.
void copyBatchWords(const GemObject &Batch, uint32_t Length, std::vector<uint32_t> &Dwords) {
  if (uintptr_t(Batch.KernelMap) % alignof(uint32_t) == 0) {
    const auto *Words = reinterpret_cast<const uint32_t *>(Batch.KernelMap);
    Dwords.assign(Words, Words + Length / 4);
    return;
  }
  Dwords.resize(Length / 4);
  std::memcpy(Dwords.data(), Batch.KernelMap, Length);
}

void signalFences(PendingBatch &P) {
  for (int Fd : P.FenceFds) {
    const uint64_t One = 1;
    (void)syscall(SYS_write, Fd, &One, sizeof(One));
    syscall(SYS_close, Fd);
  }
  P.FenceFds.clear();
}

/// The reset after a detected hang: the hung batch is lost and counts
/// against its context; contexts with batches queued behind it count them
/// as pending. The GPU then runs on.
void resetGpu(Device &D) {
  for (auto &Entry : D.Resets)
    ++Entry.second.ResetCount;
  for (const PendingBatch &P : D.Pending) {
    ResetStats &Stats = D.Resets[P.ContextId];
    if (P.Seqno == D.HungSeqno) {
      ++Stats.BatchActive;
    } else {
      ++Stats.BatchPending;
    }
    if (Stats.ResetCount == 0)
      Stats.ResetCount = 1;
  }
  D.LostSeqnos.insert(D.HungSeqno);
  D.HungSeqno = 0;
}

void recordBatch(Device &D, SubmittedBatch &&Log) {
  D.BatchLog.push_back(std::move(Log));
  while (D.BatchLog.size() > D.BatchLogLimit)
    D.BatchLog.pop_front();
}

} // namespace

void runGpuUpTo(Device &D, uint32_t Seqno, bool Detect) {
  while (!D.Pending.empty() && D.Pending.front().Seqno <= Seqno) {
    if (D.HungSeqno && D.Pending.front().Seqno >= D.HungSeqno) {
      if (!Detect)
        return;
      resetGpu(D);
    }
    PendingBatch &Front = D.Pending.front();
    if (!D.LostSeqnos.count(Front.Seqno))
      executeCommands(D, Front);
    signalFences(Front);
    releaseBatchObjects(D, Front);
    D.CompletedSeqno = Front.Seqno;
    D.Pending.pop_front();
  }
}

int waitForObject(Device &D, const GemObject &Object, uint32_t Handle, int64_t TimeoutNs) {
  const uint32_t Seqno = Object.LastSeqno;
  int Result = 0;
  if (Seqno > D.CompletedSeqno) {
    const bool Unbounded = TimeoutNs < 0;
    if (Unbounded || TimeoutNs >= D.Gpu.BatchRunNs)
      runGpuUpTo(D, Seqno, Unbounded || TimeoutNs >= D.Gpu.HangDetectNs);
    if (Seqno > D.CompletedSeqno)
      Result = ETIME;
  }
  if (!Result && D.LostSeqnos.count(Seqno))
    Result = EIO;
  // The log keeps the recent waits only: synchronised maps wait too.
  if (!D.WaitLogLimit)
    return Result;
  if (D.Waits.size() >= D.WaitLogLimit)
    D.Waits.erase(D.Waits.begin(), D.Waits.end() - D.WaitLogLimit / 2);
  D.Waits.push_back({Handle, Seqno, TimeoutNs, Result});
  return Result;
}

int executeBatch(Device &D, OpenFile &File, m407_execbuffer &Exec) {
  if (!Exec.object_count || !Exec.objects_ptr || (Exec.batch_length & 3))
    return EINVAL;
  if (Exec.context_id && !File.Contexts.count(Exec.context_id))
    return ENOENT;
  const auto *Wire = reinterpret_cast<const m407_exec_object *>(uintptr_t(Exec.objects_ptr));
  PendingBatch Pending{0, Exec.context_id, {}, {}, {}};
  std::vector<GemRef> &Objects = Pending.Objects;
  Objects.reserve(Exec.object_count);
  for (uint32_t I = 0; I < Exec.object_count; ++I) {
    auto It = File.Handles.find(Wire[I].handle);
    if (It == File.Handles.end())
      return ENOENT;
    Objects.push_back(It->second);
  }
  GemObject &Batch = *Objects.back();
  if (Exec.batch_length > Batch.Size)
    return EINVAL;
  if ((Exec.flags & M407_EXEC_FENCE_IN) && (Exec.in_fence_fd < 0 || syscall(SYS_fcntl, Exec.in_fence_fd, F_GETFD) < 0))
    return EINVAL;

  SubmittedBatch Log;
  if (int Error = relocate(File, Wire, Objects, Log))
    return Error;
  int FenceFd = -1;
  if (Exec.flags & M407_EXEC_FENCE_OUT) {
    FenceFd = eventfd(0, EFD_CLOEXEC);
    if (FenceFd < 0)
      return ENOMEM;
  }

  const uint32_t Seqno = ++D.LastSeqno;
  ++D.Executions;
  Log.ObjectHandles.resize(Objects.size());
  for (size_t I = 0; I < Objects.size(); ++I) {
    Objects[I]->LastSeqno = Seqno;
    const_cast<m407_exec_object *>(Wire)[I].offset = Objects[I]->GpuAddress;
    Log.ObjectHandles[I] = Wire[I].handle;
  }
  Log.Seqno = Seqno;
  Log.ContextId = Exec.context_id;
  Log.Flags = Exec.flags;
  Log.BatchHandle = Wire[Objects.size() - 1].handle;
  Log.BatchAddress = Batch.GpuAddress;
  copyBatchWords(Batch, Exec.batch_length, Log.Dwords);
  Log.InFenceFd = (Exec.flags & M407_EXEC_FENCE_IN) ? Exec.in_fence_fd : -1;
  Log.OutFence = FenceFd >= 0;
  Pending.Seqno = Seqno;
  Pending.Dwords = Log.Dwords;
  recordBatch(D, std::move(Log));

  D.Resets.try_emplace(Exec.context_id, ResetStats{0, 0, 0});
  if (FenceFd >= 0) {
    // The caller's descriptor and the kernel's refer to one eventfd.
    const int Own = int(syscall(SYS_fcntl, FenceFd, F_DUPFD_CLOEXEC, 0));
    if (Own >= 0)
      Pending.FenceFds.push_back(Own);
  }
  Exec.out_fence_fd = FenceFd;
  if (D.HangNext) {
    D.HangNext = false;
    D.HungSeqno = Seqno;
  }
  D.Pending.push_back(std::move(Pending));
  if (D.Progress == GpuProgress::Immediate)
    runGpuUpTo(D, Seqno, false);
  return 0;
}

// Test API.

void SimulatedKernel::setGpuProgress(GpuProgress Progress) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.Progress = Progress;
}

void SimulatedKernel::completeBatches(uint32_t Seqno) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  runGpuUpTo(D, Seqno, false);
}

void SimulatedKernel::completeAllBatches() {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  runGpuUpTo(D, D.LastSeqno, false);
}

uint32_t SimulatedKernel::lastSeqno() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.LastSeqno;
}

uint32_t SimulatedKernel::completedSeqno() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.CompletedSeqno;
}

void SimulatedKernel::hangNextExecution() {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.HangNext = true;
}

void SimulatedKernel::failExecutions(unsigned Skip, unsigned Count, int Errno) {
  IoctlFault F{M407_IOCTL_GEM_EXECBUFFER};
  F.Skip = Skip;
  F.Count = Count;
  F.Errno = Errno;
  injectFault(F);
}

std::vector<SubmittedBatch> SimulatedKernel::submittedBatches() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return std::vector<SubmittedBatch>(D.BatchLog.begin(), D.BatchLog.end());
}

bool SimulatedKernel::lastSubmittedBatch(SubmittedBatch &Batch) const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  if (D.BatchLog.empty())
    return false;
  Batch = D.BatchLog.back();
  return true;
}

unsigned SimulatedKernel::executionCount() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.Executions;
}

void SimulatedKernel::setStreamOutputFill(std::vector<float> Values) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.StreamOutputFill = std::move(Values);
}

void SimulatedKernel::setPerfCounterReports(std::vector<std::vector<uint8_t>> Reports) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.PerfCounterReports.assign(Reports.begin(), Reports.end());
}

void SimulatedKernel::setBatchLogLimit(size_t Limit) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.BatchLogLimit = Limit;
  while (D.BatchLog.size() > Limit)
    D.BatchLog.pop_front();
}

void SimulatedKernel::setWaitLogLimit(size_t Limit) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.WaitLogLimit = Limit;
  if (D.Waits.size() > Limit)
    D.Waits.erase(D.Waits.begin(), D.Waits.end() - Limit);
}

std::vector<WaitRecord> SimulatedKernel::waits() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.Waits;
}

} // namespace qa::sim
