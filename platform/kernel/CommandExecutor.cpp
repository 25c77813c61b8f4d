//===- platform/kernel/CommandExecutor.cpp - What a completed batch writes ===//
//
// When the simulated GPU completes a batch it performs the commands that
// write memory or registers, so tests see serials, counts and query values
// arrive as a GPU delivers them: the post-sync writes of pipe controls
// (immediate data, the depth count and the timestamp registers),
// store-data-immediate (32 and 64 bits), the resource-streamer store, and
// load-register immediate, load-register-from-memory and
// store-register-to-memory against a small register file (whose vertex
// counter grows by the vertices of the draws that run), and the
// counter-report command, which writes the reports a test scripted, the
// predicate command, which leaves its result in the predicate register
// that predicated draws and dispatches test. Addresses reach
// only the objects of the batch's own execution; a command whose address
// lies outside them writes nothing. Every other render-engine command goes
// to the GPU's 3D and compute engine of the batch's hardware context, which
// keeps the pipeline state and runs draws and dispatches.
//
//===----------------------------------------------------------------------===//

#include "platform/kernel/DeviceState.h"
#include "platform/kernel/GpuCommandHeader.h"

#include "platform/gpu/GpuMemory.h"

#include <cstring>

namespace qa::sim {

namespace {

/// Command keys (header bits 31:16 without the length) of what executes.
enum : uint32_t {
  LoadRegisterImm = 0x11000000,
  StoreDataImmediate = 0x10000000,
  StoreRegisterToMemory = 0x12000000,
  LoadRegisterFromMemory = 0x14800000,
  StreamerStoreData = 0x15800000,
  PipeControl = 0x7A000000,
  Predicate = 0x06000000,
  StreamOutputBuffer = 0x79180000,
  ReportPerfCount = 0x14000000,
};

/// Dword 1 of a stream-output buffer command: the buffer is enabled.
constexpr uint32_t StreamOutputBufferEnable = 1u << 31;

/// The predicate's sources (64 bits each, low dword first) and result.
constexpr uint32_t PredicateSource0 = 0x2400, PredicateSource1 = 0x2408, PredicateResult = 0x2418;

/// Bit 21 of a store-data-immediate: a 64-bit store.
constexpr uint32_t StoreQword = 1u << 21;
constexpr uint32_t PostSyncShift = 14;
constexpr uint32_t PostSyncWriteImmediate = 1;
constexpr uint32_t PostSyncDepthCount = 2;
constexpr uint32_t PostSyncTimestamp = 3;
/// The 64-bit counters the post-sync writes read: the pixel depth count
/// (which grows by the samples the batch's draws pass, and which a test
/// may set) and the GPU timestamp, which a register read of 0x2359
/// answers too.
constexpr uint32_t DepthCountRegister = 0x2350;
constexpr uint32_t TimestampRegister = 0x2358;
/// The pipeline-statistics counter of vertices submitted (64 bits), which
/// grows by each draw's vertices as the draw runs, so that stores after
/// the draw in the same batch see it.
constexpr uint32_t VerticesSubmittedRegister = 0x2310;
constexpr uint32_t RegisterMask = 0x7FFFFC;

/// The command-streamer opcode bits of a header (bits 28:23).
uint32_t streamerKey(uint32_t Header) { return Header & 0x1F800000u; }

class BatchMemory {
public:
  explicit BatchMemory(const PendingBatch &Batch) : Batch(Batch) {}

  uint8_t *at(uint64_t Address, size_t Bytes) const {
    for (const GemRef &Object : Batch.Objects)
      if (Object && Address >= Object->GpuAddress && Address - Object->GpuAddress <= Object->Size &&
          Object->Size - (Address - Object->GpuAddress) >= Bytes)
        return Object->KernelMap + (Address - Object->GpuAddress);
    return nullptr;
  }

  void write(uint64_t Address, const void *Data, size_t Bytes) const {
    if (uint8_t *To = at(Address, Bytes))
      std::memcpy(To, Data, Bytes);
  }

  bool read32(uint64_t Address, uint32_t &Value) const {
    const uint8_t *From = at(Address, 4);
    if (!From)
      return false;
    std::memcpy(&Value, From, 4);
    return true;
  }

private:
  const PendingBatch &Batch;
};

uint64_t address64(const uint32_t *C, unsigned Low) {
  return (uint64_t(C[Low]) | uint64_t(C[Low + 1]) << 32) & ~uint64_t(3);
}

/// The execution's objects as the GPU's engine reaches them.
qa::gpu::GpuMemory engineMemory(const PendingBatch &Batch) {
  qa::gpu::GpuMemory Memory;
  for (const GemRef &Object : Batch.Objects)
    if (Object)
      Memory.add({Object->GpuAddress, Object->Size, Object->KernelMap});
  return Memory;
}

struct Engine {
  qa::gpu::CommandEngine &State;
  const qa::gpu::GpuMemory &Memory;
  qa::gpu::ExecutionLog &Log;
};

uint32_t registerValue(const Device &D, uint32_t Offset) {
  const auto It = D.RegisterFile.find(Offset);
  return It == D.RegisterFile.end() ? 0 : It->second;
}

uint64_t register64(const Device &D, uint32_t Offset) {
  return uint64_t(registerValue(D, Offset)) | uint64_t(registerValue(D, Offset + 4)) << 32;
}

void addToRegister64(Device &D, uint32_t Offset, uint64_t Delta) {
  const uint64_t Value = register64(D, Offset) + Delta;
  D.RegisterFile[Offset] = uint32_t(Value);
  D.RegisterFile[Offset + 4] = uint32_t(Value >> 32);
}

/// A render-engine command for the 3D and compute engine; the vertices its
/// draws submitted join the vertex counter.
void executeOnEngine(Device &D, Engine &E, const uint32_t *C, uint32_t Count) {
  const uint64_t Before = E.Log.VerticesSubmitted;
  E.State.execute(E.Memory, C, Count, E.Log);
  if (E.Log.VerticesSubmitted != Before)
    addToRegister64(D, VerticesSubmittedRegister, E.Log.VerticesSubmitted - Before);
}

/// The predicate command: the comparison (bits 1:0: true, false, sources
/// equal), combined with the current predicate (bits 4:3: set, and, or,
/// xor), replaces it as it is (bits 7:6 = 2) or inverted (3), or leaves it
/// (0).
void predicate(Device &D, Engine &E, uint32_t Header) {
  const uint32_t Compare = Header & 3u, Combine = Header >> 3 & 3u, Load = Header >> 6 & 3u;
  if (Compare == 3) {
    E.Log.missing("predicate comparing deltas");
    return;
  }
  const bool Result = Compare == 0 ? true
                      : Compare == 1 ? false
                                     : register64(D, PredicateSource0) == register64(D, PredicateSource1);
  const bool Current = registerValue(D, PredicateResult) & 1u;
  const bool Combined = Combine == 0 ? Result : Combine == 1 ? Current && Result : Combine == 2 ? Current || Result
                                                                                              : Current != Result;
  if (Load >= 2)
    D.RegisterFile[PredicateResult] = (Load == 3 ? !Combined : Combined) ? 1u : 0u;
}

void executeOne(Device &D, const BatchMemory &Memory, Engine &E, const uint32_t *C, uint32_t Count) {
  const uint32_t Header = C[0];
  if (gpu::CommandHeader{Header}.type() == gpu::RenderEngine) {
    if ((Header & 0xFFFF0000u) == StreamOutputBuffer && Count >= 4 && (C[1] & StreamOutputBufferEnable) &&
        !D.StreamOutputFill.empty()) {
      Memory.write(address64(C, 2), D.StreamOutputFill.data(), D.StreamOutputFill.size() * sizeof(float));
    }
    if ((Header & 0xFFFF0000u) != PipeControl || Count < 6) {
      executeOnEngine(D, E, C, Count);
      return;
    }
    switch ((C[1] >> PostSyncShift) & 3) {
    case PostSyncWriteImmediate:
      Memory.write(address64(C, 2), C + 4, 8);
      return;
    case PostSyncDepthCount: {
      const uint64_t Value = register64(D, DepthCountRegister) + E.Log.SamplesPassed;
      Memory.write(address64(C, 2), &Value, 8);
      return;
    }
    case PostSyncTimestamp: {
      const uint64_t Value = register64(D, TimestampRegister);
      Memory.write(address64(C, 2), &Value, 8);
      return;
    }
    default:
      executeOnEngine(D, E, C, Count);
      return;
    }
  }
  switch (streamerKey(Header)) {
  case LoadRegisterImm:
    for (uint32_t I = 1; I + 1 < Count; I += 2)
      D.RegisterFile[C[I] & RegisterMask] = C[I + 1];
    return;
  case StoreDataImmediate:
    if (Count >= 4)
      Memory.write(address64(C, 1), C + 3, (Header & StoreQword) && Count >= 5 ? 8 : 4);
    return;
  case StreamerStoreData:
    if (Count >= 4)
      Memory.write(C[2] & ~3u, C + 3, 4);
    return;
  case LoadRegisterFromMemory: {
    uint32_t Value;
    if (Count >= 4 && Memory.read32(address64(C, 2), Value))
      D.RegisterFile[C[1] & RegisterMask] = Value;
    return;
  }
  case Predicate:
    predicate(D, E, Header);
    return;
  case ReportPerfCount:
    if (Count >= 4 && !D.PerfCounterReports.empty()) {
      Memory.write(address64(C, 1), D.PerfCounterReports.front().data(), D.PerfCounterReports.front().size());
      if (D.PerfCounterReports.size() > 1)
        D.PerfCounterReports.pop_front();
    }
    return;
  case StoreRegisterToMemory:
    if (Count >= 4) {
      auto It = D.RegisterFile.find(C[1] & RegisterMask);
      const uint32_t Value = It == D.RegisterFile.end() ? 0 : It->second;
      Memory.write(address64(C, 2), &Value, 4);
    }
    return;
  default:
    return;
  }
}

} // namespace

void executeCommands(Device &D, const PendingBatch &Batch) {
  const BatchMemory Memory(Batch);
  const qa::gpu::GpuMemory Objects = engineMemory(Batch);
  qa::gpu::ExecutionLog Log;
  Engine E{D.Engines[Batch.ContextId], Objects, Log};
  E.State.setWorkLimit(D.Gpu.WorkLimit);
  E.State.setRegisters(&D.RegisterFile);
  E.State.setStreamOutputWrites(D.StreamOutputFill.empty());
  const std::vector<uint32_t> &Dwords = Batch.Dwords;
  size_t At = 0;
  while (At < Dwords.size()) {
    const gpu::CommandHeader Header{Dwords[At]};
    if (Header.Raw == gpu::BatchBufferEnd)
      break;
    const uint32_t Count = Header.dwordCount();
    if (At + Count > Dwords.size())
      break;
    executeOne(D, Memory, E, Dwords.data() + At, Count);
    At += Count;
  }
  if (Log.SamplesPassed)
    addToRegister64(D, DepthCountRegister, Log.SamplesPassed);
  D.GpuResults.push_back({Batch.Seqno, Log.Draws, Log.Dispatches, {Log.Missing.begin(), Log.Missing.end()},
                           Log.PredicatedRun, Log.PredicatedSkipped});
  if (D.GpuResults.size() > D.BatchLogLimit)
    D.GpuResults.erase(D.GpuResults.begin(), D.GpuResults.end() - D.BatchLogLimit);
}

uint8_t *gpuMemory(Device &D, uint64_t Address, size_t Bytes) {
  for (auto &File : D.Files)
    for (auto &Entry : File.second.Handles) {
      const GemObject &Object = *Entry.second;
      if (Address >= Object.GpuAddress && Address - Object.GpuAddress <= Object.Size &&
          Object.Size - (Address - Object.GpuAddress) >= Bytes)
        return Object.KernelMap + (Address - Object.GpuAddress);
    }
  return nullptr;
}

// Test API.

uint32_t SimulatedKernel::gpuRegister(uint32_t Offset) const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  auto It = D.RegisterFile.find(Offset & RegisterMask);
  return It == D.RegisterFile.end() ? 0 : It->second;
}

bool SimulatedKernel::gpuRegisterWritten(uint32_t Offset) const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return D.RegisterFile.count(Offset & RegisterMask) != 0;
}

void SimulatedKernel::setGpuRegister(uint32_t Offset, uint32_t Value) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  D.RegisterFile[Offset & RegisterMask] = Value;
}

std::vector<GpuBatchResult> SimulatedKernel::gpuResults() const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  return std::vector<GpuBatchResult>(D.GpuResults.begin(), D.GpuResults.end());
}

bool SimulatedKernel::objectByName(uint32_t Name, GpuObjectInfo &Info) const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  auto It = D.FlinkNames.find(Name);
  const GemRef Object = It == D.FlinkNames.end() ? nullptr : It->second.lock();
  if (!Object)
    return false;
  Info = {Object->GpuAddress, Object->Size, Object->Tiling, Object->Stride};
  return true;
}

bool SimulatedKernel::objectAt(uint64_t Address, GpuObjectInfo &Info) const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  for (auto &File : D.Files)
    for (auto &Entry : File.second.Handles) {
      const GemObject &Object = *Entry.second;
      if (Address >= Object.GpuAddress && Address - Object.GpuAddress < Object.Size) {
        Info = {Object.GpuAddress, Object.Size, Object.Tiling, Object.Stride};
        return true;
      }
    }
  return false;
}

bool SimulatedKernel::readGpuMemory(uint64_t Address, void *Out, size_t Bytes) const {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  const uint8_t *From = gpuMemory(D, Address, Bytes);
  if (!From)
    return false;
  std::memcpy(Out, From, Bytes);
  return true;
}

bool SimulatedKernel::writeGpuMemory(uint64_t Address, const void *In, size_t Bytes) {
  Device &D = device();
  std::lock_guard<std::mutex> Guard(D.Lock);
  uint8_t *To = gpuMemory(D, Address, Bytes);
  if (!To)
    return false;
  std::memcpy(To, In, Bytes);
  return true;
}

} // namespace qa::sim
