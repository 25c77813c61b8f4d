// A kernel port that keeps every batch it is handed, for reading back, and
// fails chosen calls on request.
#pragma once

#include "hw/KernelPort.h"

#include <cstring>
#include <memory>
#include <vector>

namespace qa {

/// The bytes behind a fake buffer.
struct FakeBufferStore {
  std::vector<uint8_t> bytes;
  bool mapped = false;
};

/// A relocation the batch code asked for.
struct FakeRelocation {
  uint32_t batchOffset;
  KernelBuffer* target;
  uint32_t delta;
  bool write;
};

class FakeKernelPort : public KernelPort {
public:
  FakeKernelPort() = default;
  ~FakeKernelPort() = default;

  CommandBuffer& commandBuffer() override { return view; }

  bool submitCommandBuffer(uint32_t nextBatchSize) override {
    ++submitCalls;
    if (view.usedBytes) {
      submitted.emplace_back(view.batchCpu, view.batchCpu + view.usedBytes);
      submittedRelocations.push_back(relocations);
    }
    relocations.clear();
    if (failSubmits) {
      --failSubmits;
      return false;
    }
    openBatchBuffer(nextBatchSize ? nextBatchSize : view.batchSize);
    return true;
  }

  void discardBatch() override {
    ++discarded;
    view.usedBytes = 0;
    relocations.clear();
    surfaceStates.reset();
  }

  uint8_t* allocateSurfaceStateBuffer(uint32_t bytes) override {
    surfaceRequests.push_back(bytes);
    if (failSurfaceStates) {
      --failSurfaceStates;
      return nullptr;
    }
    surfaceStates.reset(new uint8_t[bytes]());
    view.remainingBytes -= bytes;
    return surfaceStates.get();
  }

  KernelBuffer* createPersistentBuffer(uint64_t bytes, uint32_t usageKind, PersistentBufferRole role,
                                       uint32_t accessFlags) override {
    ++createCalls;
    createFlags.push_back(accessFlags);
    if (failCreateAt == createCalls)
      return nullptr;
    buffers.emplace_back(new KernelBuffer{});
    stores.emplace_back(new FakeBufferStore);
    stores.back()->bytes.assign(bytes, 0xCD);
    usages.push_back(usageKind);
    roles.push_back(role);
    ++liveBuffers;
    return buffers.back().get();
  }

  void* mapBuffer(KernelBuffer*& buffer, uint32_t flags, int32_t* result = nullptr) override {
    ++mapCalls;
    mapFlags.push_back(flags);
    if (result)
      *result = failMapAt == mapCalls ? failedMapResult : 0;
    if (failMapAt == mapCalls)
      return nullptr;
    FakeBufferStore& store = storeOf(buffer);
    if (flags & kMapDiscard)
      store.bytes.assign(store.bytes.size(), 0xCD);
    store.mapped = true;
    return store.bytes.data();
  }

  int32_t unmapBuffer(KernelBuffer* buffer) override {
    ++unmapCalls;
    storeOf(buffer).mapped = false;
    return 1;
  }

  bool bufferLayout(KernelBuffer* buffer, KernelBufferLayout& layout) override {
    layout = KernelBufferLayout{storeOf(buffer).bytes.size(), 1, 64, 64, 0, 1};
    return true;
  }

  void destroyBuffer(KernelBuffer*) override { --liveBuffers; }

  bool relocate(uint32_t batchOffset, KernelBuffer* target, uint32_t delta, bool write) override {
    if (failRelocations)
      return false;
    relocations.push_back(FakeRelocation{batchOffset, target, delta, write});
    return true;
  }

  /// Refused unless a test accepts them; accepted ones are kept in order.
  bool relocateSurfaceState(uint32_t surfaceOffset, KernelBuffer* target, uint32_t delta, bool write) override {
    if (!acceptSurfaceRelocations)
      return false;
    surfaceRelocations.push_back(FakeRelocation{surfaceOffset, target, delta, write});
    return true;
  }

  void noopBufferHook() override { ++bufferHookCalls; }

  /// The relocation submitted batch \p batch holds at \p offset bytes into
  /// the batch buffer, or null.
  const FakeRelocation* relocationAt(size_t batch, uint32_t offset) const {
    for (const FakeRelocation& r : submittedRelocations.at(batch))
      if (r.batchOffset == offset)
        return &r;
    return nullptr;
  }

  /// Kernel calls of any kind so far.
  uint64_t kernelCalls() const { return submitCalls + createCalls + mapCalls + unmapCalls; }

  CommandBuffer view{};
  std::vector<PersistentBufferRole> roles;
  std::vector<std::vector<uint8_t>> submitted;
  std::vector<uint32_t> surfaceRequests;
  std::vector<uint32_t> usages;
  /// Access flags of every creation request, failed ones included.
  std::vector<uint32_t> createFlags;
  std::vector<uint32_t> mapFlags;
  /// Relocations of the open batch, and of each submitted batch.
  std::vector<FakeRelocation> relocations;
  std::vector<std::vector<FakeRelocation>> submittedRelocations;
  bool failRelocations = false;
  /// Surface-state relocations, by their offset in the surface-state
  /// buffer, when a test accepts them.
  std::vector<FakeRelocation> surfaceRelocations;
  bool acceptSurfaceRelocations = false;
  uint64_t submitCalls = 0, createCalls = 0, mapCalls = 0, unmapCalls = 0, discarded = 0, bufferHookCalls = 0;
  int64_t liveBuffers = 0;
  uint32_t batchBufferSize = 0;
  /// Fail the next N surface-state allocations / submissions.
  uint32_t failSurfaceStates = 0, failSubmits = 0;
  /// Fail the Nth call (1-based); 0 never.
  uint64_t failCreateAt = 0, failMapAt = 0;
  /// The kernel layer's result of the failed map.
  int32_t failedMapResult = 7;

private:
  void openBatchBuffer(uint32_t bytes) {
    batch.reset(new uint8_t[bytes]());
    view.batchCpu = batch.get();
    view.batchSize = bytes;
    view.remainingBytes = bytes;
    view.usedBytes = 0;
  }

  std::unique_ptr<uint8_t[]> batch;
  std::unique_ptr<uint8_t[]> surfaceStates;
  FakeBufferStore& storeOf(KernelBuffer* buffer) {
    for (size_t i = 0; i < buffers.size(); ++i)
      if (buffers[i].get() == buffer)
        return *stores[i];
    static FakeBufferStore none;
    return none;
  }

  std::vector<std::unique_ptr<KernelBuffer>> buffers;
  std::vector<std::unique_ptr<FakeBufferStore>> stores;
};

/// One command of a batch, split by the command-header rule. Zero dwords
/// are one-dword no-ops.
struct DecodedCommand {
  uint32_t header;
  std::vector<uint32_t> dwords;
};

inline uint32_t commandDwords(uint32_t header) {
  const uint32_t type = header >> 29;
  if (type == 0) {
    const uint32_t opcode = (header >> 23) & 0x3F;
    return opcode < 0x10 ? 1 : (header & 0xFF) + 2;
  }
  if (((header >> 27) & 3) == 1)
    return 1;
  return (header & 0xFF) + 2;
}

inline std::vector<DecodedCommand> decodeBatch(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> dwords(bytes.size() / 4);
  std::memcpy(dwords.data(), bytes.data(), dwords.size() * 4);
  std::vector<DecodedCommand> commands;
  for (size_t i = 0; i < dwords.size();) {
    const uint32_t n = commandDwords(dwords[i]);
    DecodedCommand c{dwords[i], std::vector<uint32_t>(dwords.begin() + i, dwords.begin() + std::min(dwords.size(), i + n))};
    commands.push_back(c);
    i += n;
  }
  return commands;
}

/// The non-zero commands of a batch after its 120-byte header.
inline std::vector<DecodedCommand> batchCommands(const std::vector<uint8_t>& bytes) {
  std::vector<DecodedCommand> all = decodeBatch(std::vector<uint8_t>(bytes.begin() + 120, bytes.end()));
  std::vector<DecodedCommand> commands;
  for (DecodedCommand& c : all)
    if (c.header)
      commands.push_back(c);
  return commands;
}

} // namespace qa
