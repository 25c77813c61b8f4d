// Locking linear-buffer resources on the simulated device: which map access
// codes wait for the GPU, which submit the open batch first and which
// replace a busy buffer's backing; the linear-buffer creation with its
// failures; and the busy test's idle cases.
#include "hw/GpuResource.h"

#include "tests/hw/HardwareHalfOnKernel.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

// Each test gets a fresh simulated device from the base class. The two helpers pair up: a block
// from newBlock() goes back through release(), because nothing here owns it automatically.
class GpuResourceLock : public test::HardwareHalfOnKernel {
protected:
  // Returns a block that the caller owns. The allocation is checked with EXPECT because
  // googletest's ASSERT macros need a function returning void, so a failed allocation is reported
  // and the block still comes back.
  LinearBufferResource* newBlock(uint64_t size = 4096) {
    LinearBufferResource* block = new LinearBufferResource;
    EXPECT_TRUE(block->allocateBuffer(gpu.indirectState, size, nullptr, 0, 60, 1, false));
    return block;
  }

  // The device buffer goes first, since its release is a call on the object that the next line
  // deletes.
  void release(GpuResource* block) {
    block->releaseDeviceBuffer(port);
    delete block;
  }
};

enum class GpuUse { None, Reads, Writes, ReadsInOpenBatch, WritesInOpenBatch };

// In the table code 2 waits for a reading GPU, 6 (2 plus 4) goes ahead at once, and 10 (2 plus 8)
// swaps the backing instead of waiting. With writes in the open batch, code 10 both submits and
// replaces but still does not wait.
TEST_F(GpuResourceLock, MapAccessCodesWaitSubmitOrReplaceAsTheUseRequires) {
  struct Case {
    GpuUse use;
    uint32_t code;
    bool waits, submits, replaces;
  } cases[] = {
      // Idle: nothing to wait for, nothing to orphan.
      {GpuUse::None, 0, false, false, false},
      {GpuUse::None, 1, false, false, false},
      {GpuUse::None, 2, false, false, false},
      {GpuUse::None, 10, false, false, false},
      {GpuUse::None, 8, false, false, false},
      // The GPU still reads: writers wait, readers do not.
      {GpuUse::Reads, 0, true, false, false},
      {GpuUse::Reads, 1, false, false, false},
      {GpuUse::Reads, 2, true, false, false},
      {GpuUse::Reads, 6, false, false, false},
      {GpuUse::Reads, 10, false, false, true},
      {GpuUse::Reads, 8, false, false, true},
      // The GPU still writes: every synchronised code waits.
      {GpuUse::Writes, 0, true, false, false},
      {GpuUse::Writes, 1, true, false, false},
      {GpuUse::Writes, 2, true, false, false},
      {GpuUse::Writes, 6, false, false, false},
      {GpuUse::Writes, 10, false, false, true},
      // This context's own unsubmitted work: submitted before a wait or a
      // replacement, never for an unsynchronised map.
      {GpuUse::ReadsInOpenBatch, 1, false, false, false},
      {GpuUse::ReadsInOpenBatch, 2, true, true, false},
      {GpuUse::WritesInOpenBatch, 1, true, true, false},
      {GpuUse::WritesInOpenBatch, 6, false, false, false},
      {GpuUse::WritesInOpenBatch, 10, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "use " << int(c.use) << " code " << c.code);
    // A new block per case keeps the GPU use set up by one row from affecting the next.
    LinearBufferResource* block = newBlock();
    KernelBuffer* buffer = block->kernelBuffer;
    switch (c.use) {
    case GpuUse::None: break;
    case GpuUse::Reads: useOnGpu(buffer, false); break;
    case GpuUse::Writes: useOnGpu(buffer, true); break;
    case GpuUse::ReadsInOpenBatch: useInOpenBatch(buffer, false); break;
    case GpuUse::WritesInOpenBatch: useInOpenBatch(buffer, true); break;
    }
    // Taken before the lock, because a replacement changes block->kernelBuffer. Waits are counted
    // on this old handle, and a different handle afterwards is the sign of a replacement.
    const uint32_t handle = objectHandle(buffer);
    const size_t waits = waitCount(handle);
    const unsigned submitted = executions();
    int32_t result = -1;
    void* address = block->lock(gpu, c.code, &result);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(block->mappedAddress, address);
    // Only growth counts, so several waits or submissions within one lock pass the same as a
    // single one.
    EXPECT_EQ(waitCount(handle) > waits, c.waits);
    EXPECT_EQ(executions() > submitted, c.submits);
    EXPECT_EQ(objectHandle(block->kernelBuffer) != handle, c.replaces);
    EXPECT_TRUE(block->unlock(port));
    EXPECT_EQ(block->mappedAddress, nullptr);
    kernel().completeAllBatches();
    release(block);
  }
}

// Three separate reasons make a buffer idle: no record for the context's slot, no completed serial
// to compare with, and a use that the GPU has finished.
TEST_F(GpuResourceLock, MissingUseRecordOrCompletedSerialCountsAsIdle) {
  LinearBufferResource* block = newBlock();
  KernelBuffer& buffer = *block->kernelBuffer;
  // Records 16 to 63 live in blocks made on first use: a context that never
  // used the buffer has none.
  EXPECT_EQ(findContextSlot(buffer, 20), nullptr);
  EXPECT_EQ(findContextSlot(buffer, 100), nullptr);
  EXPECT_NE(findContextSlot(buffer, 3), nullptr);
  const uint32_t ownIndex = gpu.indirectState.hardwareContextIndex;
  useOnGpu(&buffer, true);
  EXPECT_TRUE(isBufferBusy(gpu, buffer, false));
  EXPECT_TRUE(isBufferBusy(gpu, buffer, true));
  // Poses as a context in slot 20, which never touched this buffer. The real index is put back
  // right after the check.
  gpu.indirectState.hardwareContextIndex = 20;
  EXPECT_FALSE(isBufferBusy(gpu, buffer, true)) << "no record for this slot";
  gpu.indirectState.hardwareContextIndex = ownIndex;
  uint64_t* status = gpu.indirectState.statusMapping;
  gpu.indirectState.statusMapping = nullptr;
  uint64_t serial = 0;
  EXPECT_FALSE(completedSerial(gpu, serial));
  EXPECT_FALSE(isBufferBusy(gpu, buffer, true)) << "no completed serial known";
  // Without the mapping back in place, the last check would pass because no serial is known, not
  // because the GPU finished.
  gpu.indirectState.statusMapping = status;
  runGpuToCompletion();
  EXPECT_FALSE(isBufferBusy(gpu, buffer, true)) << "the GPU reported the serial after the use done";
  release(block);
}

TEST_F(GpuResourceLock, LinearBufferResourceIsCreatedMappedForWriting) {
  GpuResource* resource = nullptr;
  void* address = createLinearBufferResource(gpu, resource, 8192);
  ASSERT_NE(address, nullptr);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->mappedAddress, address);
  // Writing all 8192 bytes shows that the mapping covers the whole requested size.
  std::memset(address, 0x5A, 8192);
  EXPECT_FALSE(resource->isEmpty());
  // dispose() takes the pointer by reference and clears it, so the same variable serves the next
  // creation.
  resource->dispose(port, resource);
  EXPECT_EQ(resource, nullptr);

  kernel().failAllocations(0, 1);
  address = createLinearBufferResource(gpu, resource, 8192);
  EXPECT_EQ(address, nullptr);
  ASSERT_NE(resource, nullptr) << "the device refused: the resource stays, empty";
  EXPECT_TRUE(resource->isEmpty());
  EXPECT_TRUE(resource->releaseDeviceBuffer(port)) << "an empty linear buffer has nothing to release";
  resource->dispose(port, resource);

  kernel().failMappings(1);
  address = createLinearBufferResource(gpu, resource, 8192);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(resource, nullptr) << "a resource that cannot be mapped is disposed of";
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart);
}

// The answer is true for a block that held nothing and false for one that held a buffer. Releasing
// while still mapped also clears mappedAddress, without an unlock() first.
TEST_F(GpuResourceLock, ReleasingTheDeviceBufferOfEachLinearStateAnswersWhetherItWasEmpty) {
  LinearBufferResource empty;
  EXPECT_TRUE(empty.releaseDeviceBuffer(port));
  EXPECT_EQ(empty.kernelBuffer, nullptr);
  LinearBufferResource* mapped = newBlock();
  ASSERT_NE(mapped->lock(gpu, kMapAccessWrite, nullptr), nullptr);
  EXPECT_FALSE(mapped->releaseDeviceBuffer(port));
  EXPECT_EQ(mapped->kernelBuffer, nullptr);
  EXPECT_EQ(mapped->mappedAddress, nullptr);
  delete mapped;
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart);
}

} // namespace
} // namespace qa
