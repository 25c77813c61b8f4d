// Data stores and their uploaders on a hardware half over the simulated
// kernel: placement of re-specified buffers in one block, the mapping reuse
// rules, the write, map-range, read and copy decisions as the kernel sees
// them (waits, replaced objects, GPU copies asked for), the description
// handed to sharing clients, releases, and every allocation and map failure.
#include "core/resources/BufferStore.h"

#include "core/resources/BufferUploader.h"
#include "hw/GpuResource.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfoAccessors.h"
#include "tests/hw/HardwareHalfOnKernel.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa::resources {
namespace {

/// What the GPU copy services were asked to do.
struct CopyLog {
  // Returned by both services, so clearing it plays a GPU copy that failed and pushes the caller
  // onto its CPU path. The counters still go up, which lets a test tell a refused request from one
  // never made.
  bool answer = true;
  unsigned stagedWrites = 0;
  unsigned gpuCopies = 0;
  uint32_t length = 0;
  KernelBuffer* destination = nullptr;
  KernelBuffer* source = nullptr;
  uint64_t destinationOffset = 0;
  uint64_t sourceOffset = 0;
};

/// The log of the running test; the copy services receive the context
/// only, which these tests do not have.
CopyLog* gStoreCopyLog = nullptr;

// Records the request and moves no bytes. A copy that "succeeds" here leaves the destination's
// contents as they were, so a test can judge it only by this log.
bool logGpuCopy(GlContext*, uint32_t length, KernelBuffer* destination, KernelBuffer* source,
                uint64_t destinationOffset, uint64_t sourceOffset) {
  CopyLog& log = *gStoreCopyLog;
  ++log.gpuCopies;
  log.length = length;
  log.destination = destination;
  log.source = source;
  log.destinationOffset = destinationOffset;
  log.sourceOffset = sourceOffset;
  return log.answer;
}

// The source pointer is ignored and nothing reaches the block. Length, destination and destination
// offset land in the same fields that logGpuCopy uses, so the log describes the latest request of
// either kind.
bool logStagedWrite(GlContext*, const void*, uint32_t length, KernelBuffer* buffer, uint64_t offset) {
  CopyLog& log = *gStoreCopyLog;
  ++log.stagedWrites;
  log.length = length;
  log.destination = buffer;
  log.destinationOffset = offset;
  return log.answer;
}

// Gives each test a StoreContext over the simulated kernel, with logging copy services in place of
// the GPU ones. Stores made through newStore() are released in TearDown, which then compares the
// device's allocation count with the one taken in SetUp. A test that leaks a block therefore fails
// even if its own checks pass.
class StoreOnKernel : public test::HardwareHalfOnKernel {
protected:
  void SetUp() override {
    test::HardwareHalfOnKernel::SetUp();
    gStoreCopyLog = &log;
    // The context keeps the address of flagWord, so a test reads there the bits that store calls
    // set. It also points at gpu, so changes a test makes to gpu.indirectState reach later calls.
    ctx = StoreContext{&gpu, 0, 1, &flagWord, {logGpuCopy, logStagedWrite, nullptr}};
    // Taken after the base SetUp, so buffers which that setup made belong to the starting count
    // and are not taken for leaks.
    allocationsAtStart = Device->allocatedCount.load();
  }

  void TearDown() override {
    // Has to run before the base TearDown, while kernel and device still exist. Stores that a test
    // has already released, or never allocated, may be in the list: releasing a store without an
    // uploader does nothing.
    for (BufferStore* store : stores)
      releaseBufferStore(ctx, *store);
    EXPECT_EQ(Device->allocatedCount.load(), allocationsAtStart) << "every block went back to the kernel";
    test::HardwareHalfOnKernel::TearDown();
  }

  /// A zeroed store released at the end of the test.
  BufferStore& newStore() {
    // The braces zero the store, which the code under test reads as "never allocated". Each store
    // sits in its own heap block, so references handed out earlier stay valid when the vectors
    // grow, as in tests that hold two or three stores at once.
    owned.emplace_back(new BufferStore{});
    stores.push_back(owned.back().get());
    return *owned.back();
  }

  // Fills the store with 0x11, the value tests look for when they want to see that nothing
  // overwrote it. The allocation leaves the store mapped, and several tests use cpuPointer
  // straight after this call.
  BufferStore& specified(uint32_t length, bool append = false) {
    BufferStore& store = newStore();
    std::vector<uint8_t> bytes(length, 0x11);
    EXPECT_TRUE(allocateBufferStore(ctx, bufferObjectUsageKind(), store, length, bytes.data(), nullptr, append, false));
    return store;
  }

  // Needs a store that has an uploader with a block; after a failed or released allocation one of
  // the two pointers is null.
  static KernelBuffer* blockOf(const BufferStore& store) { return store.uploader->resource->kernelBuffer; }

  CopyLog log;
  /// The device's count of its own buffers; batch buffers are not in it.
  int64_t allocationsAtStart = 0;
  uint64_t flagWord = 0;
  StoreContext ctx{};
  std::vector<std::unique_ptr<BufferStore>> owned;
  std::vector<BufferStore*> stores;
};

// The offsets follow from each length plus 32 bytes of slack, rounded up to 16. The first store
// ends at 10 + 32 = 42, so the second starts at 48; that one ends at 48 + 20 + 32 = 100, so the
// third starts at 112.
TEST_F(StoreOnKernel, ConsecutiveSpecificationsShareOneBlockAtSixteenByteSteps) {
  BufferStore& store = newStore();
  const char first[10] = "first";
  const char second[20] = "second";
  const char third[5] = "3rd";
  struct Step {
    const char* data;
    uint32_t length;
    uint32_t offset;
  } steps[] = {{first, 10, 0}, {second, 20, 48}, {third, 5, 112}};
  GpuResource* block = nullptr;
  uint32_t generation = store.generation;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "length " << step.length);
    KernelBuffer* out = nullptr;
    ASSERT_TRUE(allocateBufferStore(ctx, bufferObjectUsageKind(), store, step.length, step.data, &out, true, false));
    // The first step fixes the block that the later steps must share.
    if (!block)
      block = store.uploader->resource;
    EXPECT_EQ(store.uploader->resource, block) << "one block for all three";
    EXPECT_EQ(out, block->kernelBuffer);
    EXPECT_EQ(store.uploader->offset, step.offset);
    EXPECT_EQ(store.length, step.length);
    EXPECT_EQ(store.gpuBacked, 1u);
    EXPECT_NE(store.generation, generation);
    generation = store.generation;
    // cpuPointer already includes the uploader's offset, so callers index it from the start of the
    // store and not of the block.
    EXPECT_EQ(store.cpuPointer, static_cast<uint8_t*>(block->mappedAddress) + step.offset);
    EXPECT_EQ(std::memcmp(store.cpuPointer, step.data, step.length), 0);
  }
  // The three stores together reach only byte 149, so the size comes from a minimum for blocks and
  // not from the lengths asked for.
  EXPECT_GE(uploader::capacity(*store.uploader), 32768u);
  EXPECT_EQ(store.uploader->streaming, 0u) << "buffer-object stores never stream";
}

TEST_F(StoreOnKernel, AppendTakesTheRoomLeftWrapsWithDiscardOrDropsTheBlock) {
  BufferStore& store = specified(64, true);
  const uint64_t room = uploader::capacity(*store.uploader);
  // The cases below count back from the end of the block. With a capacity that is not a multiple
  // of 16, room - 64 would itself be rounded up and the expected offsets would be wrong.
  ASSERT_EQ(room % 16, 0u);
  // Code 4 means the data goes behind the fill end, 8 that the block restarts at offset 0. In the
  // fourth case room - 63 rounds up to room - 48, which leaves 48 bytes for a need of 64, so it
  // restarts.
  struct Case {
    uint64_t fillEnd;
    uint64_t need;
    uint32_t code;
    uint64_t offset;
    uint64_t fillEndAfter;
  } cases[] = {
      {room - 64, 64, 4, room - 64, room},   // exactly up to the end
      {room - 64, 65, 8, 0, 65},             // one byte more wraps
      {room - 70, 64, 4, room - 64, room},   // the start rounds up to 16
      {room - 63, 64, 8, 0, 64},             // rounded up, it no longer fits
      {0, room, 4, 0, room},                 // the whole block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fill end " << c.fillEnd << " need " << c.need);
    BufferUploader& up = *store.uploader;
    // The fill state is set by hand for each case, so no case depends on where the previous one
    // ended. The offset of 16 differs from the results expected below, which makes the move into
    // previousOffset visible.
    up.fillEnd = uint32_t(c.fillEnd);
    up.offset = 16;
    const uint32_t generation = store.generation;
    EXPECT_EQ(uploader::append(up, ctx, store, c.need), c.code);
    EXPECT_EQ(up.offset, c.offset);
    EXPECT_EQ(up.previousOffset, 16u);
    EXPECT_EQ(up.fillEnd, c.fillEndAfter);
    // The need passed to append already contains the 32 bytes of slack, and append takes them off
    // again for the store's length: a need of 64 gives a length of 32.
    EXPECT_EQ(store.length, c.need - 32);
    EXPECT_NE(up.resource, nullptr);
    EXPECT_EQ(store.generation, generation) << "the caller renews the generation";
  }
  // A need above the whole block drops it before any new block exists.
  const uint32_t generation = store.generation;
  store.uploader->offset = 48;
  // Code 0 tells the caller that there is no block any more and a new one must be allocated.
  // Unlike the two other codes, this one renews the generation inside append, because the old
  // block is gone whatever happens next.
  EXPECT_EQ(uploader::append(*store.uploader, ctx, store, room + 1), 0u);
  EXPECT_EQ(store.uploader->resource, nullptr);
  EXPECT_NE(store.generation, generation);
  EXPECT_EQ(store.uploader->offset, 0u);
  EXPECT_EQ(store.uploader->previousOffset, 48u);
  EXPECT_EQ(store.uploader->fillEnd, 0u);
  EXPECT_EQ(store.cpuPointer, nullptr);
}

TEST_F(StoreOnKernel, ReserveRestartsWithDiscardOrDropsTheBlock) {
  BufferStore& store = specified(100);
  const uint64_t room = uploader::capacity(*store.uploader);
  store.uploader->offset = 32;
  uint32_t generation = store.generation;
  // A need equal to the capacity still fits. Reserve does not look for room behind the fill end as
  // append does; it goes back to offset 0 and leaves the generation to its caller.
  EXPECT_EQ(uploader::reserve(*store.uploader, ctx, store, room), 8u);
  EXPECT_EQ(store.uploader->offset, 0u);
  EXPECT_EQ(store.uploader->previousOffset, 32u);
  EXPECT_FALSE(store.isMapped()) << "restarting unmaps";
  EXPECT_EQ(store.generation, generation);
  EXPECT_EQ(uploader::reserve(*store.uploader, ctx, store, room + 1), 0u);
  EXPECT_EQ(store.uploader->resource, nullptr);
  EXPECT_NE(store.generation, generation);

  // Through the allocation: a larger specification replaces the block, a
  // smaller one restarts it, each with a new generation.
  ASSERT_TRUE(allocateBufferStore(ctx, 60, store, uint32_t(room) * 2, nullptr, nullptr, false, false));
  // The need is the doubled length plus 32 bytes of slack, and the new block must hold both.
  EXPECT_GE(uploader::capacity(*store.uploader), room * 2 + 32);
  generation = store.generation;
  // A need of 8 + 32 = 40 fits the block just made, so it is restarted. The new generation checked
  // below comes from the allocation, since reserve on its own keeps the old one.
  ASSERT_TRUE(allocateBufferStore(ctx, 60, store, 8, nullptr, nullptr, false, false));
  EXPECT_EQ(store.length, 8u);
  EXPECT_EQ(store.uploader->offset, 0u);
  EXPECT_NE(store.generation, generation);
}

TEST_F(StoreOnKernel, MappingsAreReusedUnlessTheGpuUseForbidsIt) {
  // Non-streaming, mapped, and the GPU still reads the block.
  BufferStore& store = specified(256);
  const uint32_t handle = objectHandle(blockOf(store));
  uint8_t* mapped = store.cpuPointer;
  useOnGpu(blockOf(store), false);
  // Wait counts only grow, so the checks compare against a count taken just before the call and
  // not against zero.
  size_t waits = waitCount(handle);
  EXPECT_EQ(store.map(ctx, kMapAccessRead), mapped);
  EXPECT_EQ(waitCount(handle), waits) << "a read map reuses the mapping";
  // Only a non-null result is required here. The block is locked anew, so nothing is promised
  // about getting the earlier address back.
  EXPECT_NE(store.map(ctx, kMapAccessWrite), nullptr);
  EXPECT_EQ(waitCount(handle), waits + 1) << "a write map locks again and waits";

  // A streaming uploader tests no serials while mapped.
  BufferStore& stream = specified(256);
  // Set by hand because buffer-object stores never stream on their own. The same write map that
  // had to wait above now returns the old pointer while the GPU use is still pending.
  stream.uploader->streaming = 1;
  const uint32_t streamHandle = objectHandle(blockOf(stream));
  mapped = stream.cpuPointer;
  useOnGpu(blockOf(stream), true);
  waits = waitCount(streamHandle);
  EXPECT_EQ(stream.map(ctx, kMapAccessWrite), mapped);
  EXPECT_EQ(waitCount(streamHandle), waits);

  // Another context's slot has no use record: idle, the mapping is reused.
  BufferStore& other = specified(256);
  const uint32_t otherHandle = objectHandle(blockOf(other));
  mapped = other.cpuPointer;
  useOnGpu(blockOf(other), true);
  const uint32_t ownIndex = gpu.indirectState.hardwareContextIndex;
  // Uses are recorded per hardware context index, and the submission above was recorded under the
  // old one. Looked up under this index the block counts as idle, so even a read-write map does
  // not wait. The old index is put back before TearDown releases the stores through the same gpu.
  gpu.indirectState.hardwareContextIndex = 33;
  waits = waitCount(otherHandle);
  EXPECT_EQ(other.map(ctx, kMapAccessReadWrite), mapped);
  EXPECT_EQ(waitCount(otherHandle), waits);
  gpu.indirectState.hardwareContextIndex = ownIndex;
}

// The table fixes an order of choice. A block with the GPU write bit goes to the staged copy
// first, even when idle or when the staged setting is off. Otherwise an idle block is simply
// mapped. A busy one is orphaned if the write covers the whole store, discarding is allowed and
// its setting is on; failing that it is staged if that setting is on, and else waited for. A
// staged copy that fails falls back to waiting when busy and to a plain map when idle.
TEST_F(StoreOnKernel, WriteChoosesOrphanStagedCopyWaitOrPlainMap) {
  enum Outcome { Orphan, Staged, Wait, Map };
  struct Case {
    bool busy, whole, allowDiscard, gpuWriteBit;
    int32_t discardSetting, stagedSetting;
    bool stagedCopyWorks;
    Outcome outcome;
  } cases[] = {
      {true, true, true, false, 1, 1, true, Orphan},
      {true, true, true, false, 0, 1, true, Staged},
      {true, true, false, false, 1, 1, true, Staged},
      {true, false, true, false, 1, 1, true, Staged},
      {true, false, true, false, 1, 0, true, Wait},
      {true, true, true, false, 0, 0, true, Wait},
      {true, true, true, true, 1, 1, true, Staged},
      {true, true, true, true, 1, 0, true, Staged},
      {true, false, true, false, 1, 1, false, Wait},
      {false, true, true, false, 1, 1, true, Map},
      {false, false, true, true, 1, 1, true, Staged},
      {false, false, true, true, 1, 1, false, Map},
  };
  const uint32_t length = 256;
  std::vector<uint8_t> data(length);
  // Since 7 is odd, the 256 values are all different, so bytes copied from the wrong offset do not
  // compare equal.
  for (uint32_t i = 0; i < length; ++i)
    data[i] = uint8_t(i * 7 + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "busy " << c.busy << " whole " << c.whole << " discard " << c.allowDiscard
                                    << " bit " << c.gpuWriteBit << " settings " << c.discardSetting
                                    << c.stagedSetting << " staged copy " << c.stagedCopyWorks);
    settings().OGL_useLockDiscardForEntireBufferSubData = c.discardSetting;
    settings().OGL_enableBltBufferSubDataOpt = c.stagedSetting != 0;
    // Cleared for each case, so that the request counts below belong to this write alone.
    log = CopyLog{};
    log.answer = c.stagedCopyWorks;
    BufferStore& store = specified(length);
    KernelBuffer* block = blockOf(store);
    // Puts the mark straight into the block's resource info, where the write looks for it. No GPU
    // work is submitted for it, so a block can carry the bit and still be idle, as the last two
    // cases need.
    if (c.gpuWriteBit)
      block->resourceInfo->main.flags.bytes[10] |= 0x20;
    if (c.busy)
      useOnGpu(block, false);
    // A partial write covers bytes 16 to 79 of the 256.
    const uint32_t offset = c.whole ? 0 : 16;
    const uint32_t bytes = c.whole ? length : 64;
    // Taken before the write because orphaning swaps the backing under the same KernelBuffer: the
    // pointer in block stays valid and equal to out, and only the handle tells that the memory was
    // replaced.
    const uint32_t handle = objectHandle(block);
    const size_t waits = waitCount(handle);
    const uint32_t generation = store.generation;
    store.dataChanged = 0;
    bool staged = false;
    KernelBuffer* out = nullptr;
    ASSERT_TRUE(writeBufferStore(ctx, store, offset, bytes, data.data(), &out, false, c.allowDiscard, &staged));
    EXPECT_EQ(out, block);
    EXPECT_EQ(staged, c.outcome == Staged);
    EXPECT_EQ(waitCount(handle) > waits, c.outcome == Wait);
    EXPECT_EQ(objectHandle(block) != handle, c.outcome == Orphan) << "orphaning replaces the backing";
    EXPECT_EQ(store.generation != generation, c.outcome == Orphan);
    // The service must have been asked where the copy was staged and also where it was tried and
    // refused; in the other cases it must not be called at all.
    EXPECT_EQ(log.stagedWrites > 0, c.outcome == Staged || !c.stagedCopyWorks);
    if (c.outcome == Staged) {
      EXPECT_EQ(log.destination, block);
      EXPECT_EQ(log.destinationOffset, offset + store.uploader->offset);
      EXPECT_EQ(log.length, bytes);
      EXPECT_EQ(store.dataChanged, 0u) << "a staged write leaves the flag alone";
      // The logging service wrote nothing, so the block still holds 0x11 and the comparison below
      // would fail.
      continue;
    }
    EXPECT_EQ(store.dataChanged, 1u);
    ASSERT_NE(store.cpuPointer, nullptr);
    EXPECT_EQ(std::memcmp(store.cpuPointer + offset, data.data(), bytes), 0);
  }
}

// A map that only reads never waits for a GPU read, a writing one does unless it is unsynchronized
// or may replace the block. Invalidation replaces it only when the context allows that; otherwise
// it is an ordinary write map that waits. The target index selects the flag bit to raise: index 0
// gives bit 33, index 1 bit 34, and index 2 none.
TEST_F(StoreOnKernel, MapRangeCodesAndBufferInvalidationByApi) {
  struct Case {
    uint32_t access;
    bool desktopOrEs3;
    uint32_t targetIndex;
    bool waits, orphans;
    uint64_t flagBits;
  } cases[] = {
      {GL_MAP_READ_BIT, true, 0, false, false, 0},
      {GL_MAP_WRITE_BIT, true, 0, true, false, 0},
      {GL_MAP_READ_BIT | GL_MAP_WRITE_BIT, true, 0, true, false, 0},
      {GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT, true, 0, false, false, 0},
      {GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT, true, 0, false, true, uint64_t(1) << 33},
      {GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT, true, 1, false, true, uint64_t(1) << 34},
      {GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT, true, 2, false, true, 0},
      {GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT, false, 0, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "access 0x" << std::hex << c.access << " desktop/ES3 " << c.desktopOrEs3
                                    << " target " << c.targetIndex);
    ctx.invalidateOrphans = c.desktopOrEs3;
    // Cleared for each case, since a bit left by an earlier one would show up in this case's
    // check.
    flagWord = 0;
    // Two appended specifications bring the live data to offset 48. That gives the orphaning cases
    // an offset to reset; at offset 0 a reset could not be told from no change.
    BufferStore& store = specified(10, true);
    ASSERT_TRUE(allocateBufferStore(ctx, 60, store, 20, nullptr, nullptr, true, false));
    ASSERT_EQ(store.uploader->offset, 48u);
    KernelBuffer* block = blockOf(store);
    useOnGpu(block, false);
    const uint32_t handle = objectHandle(block);
    const size_t waits = waitCount(handle);
    const uint32_t generation = store.generation;
    EXPECT_NE(mapBufferStoreRange(ctx, store, c.targetIndex, c.access), nullptr);
    EXPECT_EQ(waitCount(handle) > waits, c.waits);
    EXPECT_EQ(objectHandle(block) != handle, c.orphans);
    EXPECT_EQ(flagWord, c.flagBits);
    EXPECT_EQ(store.generation, generation) << "invalidation keeps the generation";
    // Orphaning starts the new backing at 0 and keeps the old offset in previousOffset. Without it
    // both stay as the second specification left them, at 48 and 0.
    EXPECT_EQ(store.uploader->offset, c.orphans ? 0u : 48u);
    EXPECT_EQ(store.uploader->previousOffset, c.orphans ? 48u : 0u);
  }
}

TEST_F(StoreOnKernel, MapForAccessUsesTheCodeOfTheGlAccess) {
  struct Case {
    uint32_t access;
    bool waits;
  } cases[] = {{GL_READ_ONLY, false}, {GL_WRITE_ONLY, true}, {GL_READ_WRITE, true}};
  // Only GL_READ_ONLY reuses the mapping during a GPU read; both accesses that include writing
  // must wait for it.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "access 0x" << std::hex << c.access);
    BufferStore& store = specified(64);
    useOnGpu(blockOf(store), false);
    const uint32_t handle = objectHandle(blockOf(store));
    const size_t waits = waitCount(handle);
    EXPECT_NE(mapBufferStoreForAccess(ctx, store, c.access), nullptr);
    EXPECT_EQ(waitCount(handle) > waits, c.waits);
  }
}

TEST_F(StoreOnKernel, CopiesGoThroughTheGpuFirstThenTheCpu) {
  BufferStore& source = specified(10, true);
  const uint8_t pattern[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  ASSERT_TRUE(allocateBufferStore(ctx, 60, source, 40, pattern, nullptr, true, false));
  BufferStore& destination = specified(64);
  // Copies 16 bytes from offset 4 of the source to offset 8 of the destination.
  EXPECT_TRUE(copyBufferStore(ctx, source, destination, 4, 8, 16));
  EXPECT_EQ(log.gpuCopies, 1u);
  EXPECT_EQ(log.length, 16u);
  EXPECT_EQ(log.source, blockOf(source));
  EXPECT_EQ(log.destination, blockOf(destination));
  EXPECT_EQ(log.sourceOffset, 4u + 48u) << "the source data lies at its uploader's offset";
  EXPECT_EQ(log.destinationOffset, 8u);
  // The stores were mapped by their allocations. Both must be unmapped by the copy, so a
  // cpuPointer obtained earlier may not be used after it.
  EXPECT_FALSE(source.isMapped());
  EXPECT_FALSE(destination.isMapped());

  // The GPU copy fails: the CPU copies.
  log.answer = false;
  EXPECT_TRUE(copyBufferStore(ctx, source, destination, 4, 8, 16));
  EXPECT_EQ(log.gpuCopies, 2u);
  uint8_t back[16] = {};
  ASSERT_TRUE(readBufferStore(ctx, destination, 8, 16, back));
  // The logged copy above moved no bytes, so the destination still held 0x11 there. Finding 5 to
  // 20, the source's bytes from offset 4 on, shows that the CPU path did the work.
  EXPECT_EQ(std::memcmp(back, pattern + 4, 16), 0);

  // Stores that were never allocated copy nothing.
  BufferStore& none = newStore();
  BufferStore& alsoNone = newStore();
  EXPECT_FALSE(copyBufferStore(ctx, none, alsoNone, 0, 0, 4));
  EXPECT_FALSE(copyBufferStore(ctx, none, destination, 0, 0, 4));
  EXPECT_EQ(log.gpuCopies, 2u) << "a store without block takes no part in the GPU copy";
}

TEST_F(StoreOnKernel, CpuCopyRetriesOnceWhenOneSideCannotBeMapped) {
  // With no GPU services the copy goes directly to the CPU path, whose mappings are what this test
  // makes fail.
  ctx.copies = GpuCopyServices{};
  struct Case {
    unsigned failedMappings;
    bool copied;
  } cases[] = {{0, true}, {1, true}, {2, false}};
  // One failed mapping is made good by the retry; a second one uses that retry up, and the copy
  // reports false.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failedMappings << " failed mappings");
    // A client-memory block of no data is not mapped by its allocation, so
    // the copy's map is its first mapping.
    BufferStore& source = newStore();
    ASSERT_TRUE(allocateBufferStore(ctx, 60, source, 64, nullptr, nullptr, false, true));
    BufferStore& destination = specified(64);
    // The destination is already mapped by its allocation. The fill differs from the zeros
    // expected from the source, so the read-back shows whether the copy took place.
    std::memset(destination.cpuPointer, 0xAA, 64);
    kernel().failMappings(c.failedMappings);
    EXPECT_EQ(copyBufferStore(ctx, source, destination, 0, 0, 64), c.copied);
    // Faults are disarmed before the read-back, which may have to map the destination and must not
    // meet a leftover one.
    kernel().clearFaults();
    kernel().failMappings(0);
    uint8_t back[64];
    ASSERT_TRUE(readBufferStore(ctx, destination, 0, 64, back));
    EXPECT_EQ(back[0], c.copied ? 0u : 0xAAu);
    EXPECT_EQ(back[63], c.copied ? 0u : 0xAAu);
  }
}

TEST_F(StoreOnKernel, ReadsSayWhetherTheyCopied) {
  BufferStore& store = specified(32);
  uint8_t back[8] = {};
  EXPECT_TRUE(readBufferStore(ctx, store, 4, 8, back));
  EXPECT_EQ(back[0], 0x11u);
  EXPECT_FALSE(store.isMapped()) << "a read unmaps";
  BufferStore& never = newStore();
  uint8_t untouched[4] = {9, 9, 9, 9};
  // A failed read leaves the caller's memory as it was, so callers must check the result and not
  // the bytes.
  EXPECT_FALSE(readBufferStore(ctx, never, 0, 4, untouched));
  EXPECT_EQ(untouched[0], 9u);
}

TEST_F(StoreOnKernel, LocationExportsTheBlockOnceAndReportsBusy) {
  BufferStore& store = specified(10, true);
  ASSERT_TRUE(allocateBufferStore(ctx, 60, store, 20, nullptr, nullptr, true, false));
  BufferStoreLocation first{};
  ASSERT_TRUE(getBufferStoreLocation(ctx, store, first));
  EXPECT_GE(first.handle, 0);
  EXPECT_EQ(first.resourceInfo, blockOf(store)->resourceInfo);
  EXPECT_EQ(first.systemData, nullptr);
  // The length as specified, without the 32 bytes of slack. The offset is that of the second
  // specification, and a client needs it to find the data inside the exported block.
  EXPECT_EQ(first.length, 20u);
  EXPECT_EQ(first.offset, 48u);
  EXPECT_EQ(first.busy, 0u);
  useOnGpu(blockOf(store), false);
  BufferStoreLocation second{};
  ASSERT_TRUE(getBufferStoreLocation(ctx, store, second));
  EXPECT_EQ(second.handle, first.handle) << "exported once";
  EXPECT_EQ(second.busy, 1u);

  uint8_t system[12] = {};
  BufferStore& plain = newStore();
  plain.systemData = system;
  plain.length = 12;
  BufferStoreLocation memory{};
  // Preset to a value other than 0 to show that the call overwrites the handle for a store in
  // system memory and does not leave it alone.
  memory.handle = 5;
  ASSERT_TRUE(getBufferStoreLocation(ctx, plain, memory));
  EXPECT_EQ(memory.handle, 0);
  EXPECT_EQ(memory.systemData, system);
  EXPECT_EQ(memory.length, 12u);
  EXPECT_EQ(memory.offset, 0u);

  // An uploader without block has nothing to describe.
  kernel().failAllocations(0, 1);
  // The failed allocation leaves an uploader without a block. That differs from the plain store
  // above, which has no uploader and is described by its system data.
  BufferStore& failed = newStore();
  EXPECT_FALSE(allocateBufferStore(ctx, 60, failed, 16, nullptr, nullptr, false, false));
  kernel().clearFaults();
  BufferStoreLocation none{};
  EXPECT_FALSE(getBufferStoreLocation(ctx, failed, none));
}

TEST_F(StoreOnKernel, EveryFailedAllocationOrMapFailsTheStoreAndLeaksNothing) {
  struct Case {
    bool failAllocation;
    bool append;
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.failAllocation ? "allocation" : "mapping") << " fails, append "
                                    << c.append);
    BufferStore& store = newStore();
    if (c.failAllocation)
      kernel().failAllocations(0, 1);
    else
      kernel().failMappings(1);
    EXPECT_FALSE(allocateBufferStore(ctx, 60, store, 100, nullptr, nullptr, c.append, false));
    kernel().clearFaults();
    kernel().failMappings(0);
    EXPECT_FALSE(store.isMapped());
    // The two failures leave different states. A failed allocation leaves no block; a failed
    // mapping keeps the block, which the store still owns and which TearDown has to give back.
    EXPECT_EQ(store.uploader != nullptr && store.uploader->resource != nullptr, !c.failAllocation);
    if (c.failAllocation) {
      const uint8_t byte = 1;
      EXPECT_FALSE(writeBufferStore(ctx, store, 0, 1, &byte, nullptr, false, true, nullptr))
          << "a store left without block is not written";
    }
  }

  // A block dropped for a larger specification is gone even when the new
  // allocation fails.
  BufferStore& store = specified(16, true);
  // Using the whole capacity as the length makes the need 32 bytes too large for the block, so the
  // specification below must drop it before allocating.
  const uint64_t room = uploader::capacity(*store.uploader);
  const uint32_t generation = store.generation;
  kernel().failAllocations(0, 1);
  EXPECT_FALSE(allocateBufferStore(ctx, 60, store, uint32_t(room), nullptr, nullptr, true, false));
  kernel().clearFaults();
  EXPECT_EQ(store.uploader->resource, nullptr);
  EXPECT_NE(store.generation, generation);
  const uint8_t byte = 1;
  EXPECT_FALSE(writeBufferStore(ctx, store, 0, 1, &byte, nullptr, true, false, nullptr));

  // Each store of data takes its length plus 32 bytes of slack, a 32-bit
  // need: the lengths whose need would pass 2^32 - 1 are refused before
  // anything exists, with or without append.
  for (const uint32_t length : {0xFFFFFFE0u, 0xFFFFFFFFu}) {
    // In 32 bits 0xFFFFFFE0 + 32 wraps to 0 and 0xFFFFFFFF + 32 to 31. Without the check, either
    // length would pass as a tiny need and get a block far too small.
    for (const bool append : {false, true}) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", append " << append);
      BufferStore& huge = newStore();
      EXPECT_FALSE(allocateBufferStore(ctx, 60, huge, length, nullptr, nullptr, append, false));
      EXPECT_EQ(huge.uploader, nullptr);
      EXPECT_EQ(huge.generation, 0u);
    }
  }
  // The longest length whose need still fits passes the check: its store
  // gets an uploader and a generation before the block's allocation, which
  // is made to fail so that no 4 GiB block is made.
  BufferStore& edge = newStore();
  kernel().failAllocations();
  // 0xFFFFFFDF + 32 is exactly 0xFFFFFFFF, the largest need that does not wrap.
  EXPECT_FALSE(allocateBufferStore(ctx, 60, edge, 0xFFFFFFDFu, nullptr, nullptr, false, false));
  kernel().clearFaults();
  EXPECT_NE(edge.uploader, nullptr);
  EXPECT_NE(edge.generation, 0u);
}

TEST_F(StoreOnKernel, AFaultAtEachStepFailsThatStepAndLeaksNothing) {
  // Steps: 0 the first specification, 1 a larger one that needs a new block,
  // 2 a whole write while the GPU reads (orphaning), 3 a read-back.
  enum Fault { Allocation, Mapping };
  // The read-back succeeds in spite of the armed fault: the write before it left the store mapped,
  // and a read reuses that mapping.
  struct Case {
    Fault fault;
    int step;
    bool succeeds;
  } cases[] = {
      {Allocation, 0, false}, {Allocation, 1, false}, {Mapping, 0, false},
      {Mapping, 1, false},    {Mapping, 2, false},    {Mapping, 3, true},
  };
  std::vector<uint8_t> data(40000, 0x42);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.fault == Allocation ? "allocation" : "mapping") << " fault at step "
                                    << c.step);
    BufferStore& store = newStore();
    bool result = true;
    // Steps before the faulty one run undisturbed on the same store, so the fault meets the state
    // that those steps really leave behind.
    for (int step = 0; step <= c.step; ++step) {
      if (step == c.step && c.fault == Allocation)
        kernel().failAllocations(0, 1);
      if (step == c.step && c.fault == Mapping)
        kernel().failMappings(1);
      switch (step) {
      case 0: result = allocateBufferStore(ctx, 60, store, 64, data.data(), nullptr, true, false); break;
      case 1:
        result = allocateBufferStore(ctx, 60, store, 40000, data.data(), nullptr, true, false);
        // The submission maps batch buffers: it runs before the next fault.
        if (result)
          useOnGpu(blockOf(store), false);
        break;
      // Covers the whole store while the GPU reads it, so the backing is replaced and must be
      // mapped again. That new mapping is the one the fault hits.
      case 2: result = writeBufferStore(ctx, store, 0, 40000, data.data(), nullptr, false, true, nullptr); break;
      case 3: {
        uint8_t back[16] = {};
        result = readBufferStore(ctx, store, 0, sizeof(back), back);
        break;
      }
      }
      // Disarmed before the assertion, which leaves the test at once when it fails and would
      // otherwise leave the fault armed for the teardown.
      kernel().clearFaults();
      kernel().failMappings(0);
      if (step < c.step) {
        ASSERT_TRUE(result) << "step " << step << " before the fault";
      }
    }
    EXPECT_EQ(result, c.succeeds);
  }
}

TEST_F(StoreOnKernel, ReleaseReturnsStoresToTheirSystemData) {
  BufferStore& empty = newStore();
  // The store stays in the list, so TearDown releases it a second time; the same holds for the
  // other store of this test.
  releaseBufferStore(ctx, empty);
  EXPECT_EQ(empty.cpuPointer, nullptr) << "nothing happens without an uploader";

  uint8_t system[4] = {};
  BufferStore& store = specified(40);
  // Attached by hand after the allocation. Release falls back to this pointer but keeps length at
  // 40 and does not fit it to the four bytes here. The test compares only the pointer and never
  // reads through it.
  store.systemData = system;
  const uint32_t generation = store.generation;
  releaseBufferStore(ctx, store);
  EXPECT_EQ(store.uploader, nullptr);
  EXPECT_EQ(store.gpuBacked, 0u);
  EXPECT_EQ(store.cpuPointer, system);
  EXPECT_EQ(store.length, 40u);
  EXPECT_EQ(store.generation, generation);
}

TEST_F(StoreOnKernel, ClientUploadBlocksAreReleasedByMaskAndOversizedMark) {
  // These stores do not come from newStore(), so TearDown does not know them and the test must
  // release them itself at the end.
  auto uploads = std::make_unique<ClientUploadStores>();
  uint8_t system[4] = {};
  for (uint32_t n : {0u, 3u}) {
    ASSERT_TRUE(allocateBufferStore(ctx, 60, uploads->arrays[n], 64, nullptr, nullptr, false, false));
    uploads->arrays[n].systemData = system;
  }
  ASSERT_TRUE(allocateBufferStore(ctx, 60, uploads->arrays[7], 64, nullptr, nullptr, false, false));
  ASSERT_TRUE(allocateBufferStore(ctx, 60, uploads->indices, 64, nullptr, nullptr, false, false));

  // An empty mask without the oversized mark changes nothing.
  releaseClientUploadBlocks(ctx, *uploads);
  EXPECT_NE(uploads->arrays[0].uploader->resource, nullptr);
  EXPECT_NE(uploads->indices.uploader->resource, nullptr);

  // Bit n stands for arrays[n]. Bit 5 names an array that was never allocated and so has no
  // uploader; the release must pass over it.
  uploads->releaseMask = (1u << 0) | (1u << 3) | (1u << 5);
  // The index store has no bit in the mask; this mark alone decides about its block.
  uploads->indicesOversized = 1;
  const uint32_t generation = uploads->arrays[3].generation;
  releaseClientUploadBlocks(ctx, *uploads);
  EXPECT_EQ(uploads->releaseMask, 0u);
  EXPECT_EQ(uploads->indicesOversized, 0u);
  for (uint32_t n : {0u, 3u}) {
    const BufferStore& store = uploads->arrays[n];
    ASSERT_NE(store.uploader, nullptr) << "the uploader stays";
    EXPECT_EQ(store.uploader->resource, nullptr);
    EXPECT_EQ(store.gpuBacked, 0u);
    EXPECT_EQ(store.cpuPointer, system);
  }
  // Dropping only the block renews the generation, whereas releaseBufferStore keeps it.
  EXPECT_NE(uploads->arrays[3].generation, generation);
  EXPECT_EQ(uploads->indices.uploader->resource, nullptr);
  EXPECT_NE(uploads->arrays[7].uploader->resource, nullptr) << "not in the mask";
  // Arrays 0 and 3 and the indices have lost their blocks but still own uploaders, so they need
  // this call as much as array 7 does.
  for (BufferStore* store : {&uploads->arrays[0], &uploads->arrays[3], &uploads->arrays[7], &uploads->indices})
    releaseBufferStore(ctx, *store);
}

TEST(IndexCopies, CopyAndRangeMatchANaiveScan) {
  // A fixed seed with wrapping 32-bit arithmetic gives the same indices on each run, so a failure
  // can be repeated.
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  // The counts lie on and around 8 and 16 and include odd ones, so code that takes several indices
  // at a time must also get the leftover ones right.
  for (uint32_t count : {1u, 2u, 7u, 8u, 15u, 16u, 33u, 1000u, 4099u}) {
    SCOPED_TRACE(testing::Message() << count << " indices");
    std::vector<uint16_t> short16(count);
    std::vector<uint32_t> wide(count);
    for (uint32_t i = 0; i < count; ++i) {
      // The low bits of such a generator repeat after short periods; the shift drops the lowest
      // seven.
      short16[i] = uint16_t(next() >> 7);
      wide[i] = next();
    }
    uint32_t low16 = 0xFFFF, high16 = 0, low32 = 0xFFFFFFFFu, high32 = 0;
    for (uint32_t i = 0; i < count; ++i) {
      low16 = std::min<uint32_t>(low16, short16[i]);
      high16 = std::max<uint32_t>(high16, short16[i]);
      low32 = std::min(low32, wide[i]);
      high32 = std::max(high32, wide[i]);
    }
    std::vector<uint16_t> copy16(count, 0);
    std::vector<uint32_t> copy32(count, 0);
    // Zero is a wrong start for a minimum. If the copy merged its result with the incoming values,
    // the minimum would stay 0 and mostly miss the scan's.
    uint32_t minimum = 0, maximum = 0;
    // The size is in bytes, not in indices: two per index here and four in the 32-bit call.
    copyIndicesWithRange16(copy16.data(), short16.data(), count * 2, minimum, maximum);
    EXPECT_EQ(copy16, short16);
    EXPECT_EQ(minimum, low16);
    EXPECT_EQ(maximum, high16);
    copyIndicesWithRange32(copy32.data(), wide.data(), count * 4, minimum, maximum);
    EXPECT_EQ(copy32, wide);
    EXPECT_EQ(minimum, low32);
    EXPECT_EQ(maximum, high32);
  }
}

TEST(IndexCopies, EmptyOddAndWideInputs) {
  uint32_t minimum = 7, maximum = 7;
  // With no bytes the pointers may be null. The incoming 7s are overwritten with a minimum above
  // the maximum, which is how an empty range can be recognised.
  copyIndicesWithRange16(nullptr, nullptr, 0, minimum, maximum);
  EXPECT_EQ(minimum, 0xFFFFu);
  EXPECT_EQ(maximum, 0u);
  copyIndicesWithRange32(nullptr, nullptr, 0, minimum, maximum);
  EXPECT_EQ(minimum, 0xFFFFFFFFu);
  EXPECT_EQ(maximum, 0u);

  // Five bytes are two 16-bit indices; the last byte is neither read into
  // the range nor copied.
  const uint8_t odd[5] = {0x34, 0x12, 0x00, 0x01, 0xFF};
  // The 0xEE in the last byte would change if the copy went past the two whole indices.
  uint8_t out[5] = {0, 0, 0, 0, 0xEE};
  copyIndicesWithRange16(out, odd, 5, minimum, maximum);
  EXPECT_EQ(minimum, 0x0100u);
  EXPECT_EQ(maximum, 0x1234u);
  EXPECT_EQ(out[4], 0xEEu);
  EXPECT_EQ(std::memcmp(out, odd, 4), 0);

  // Two of the values have the top bit set. Compared as signed numbers, 0x80000000 would become
  // the minimum and 0x01000001 the maximum, so the expected range holds only for unsigned
  // comparison.
  const uint32_t wide[4] = {0x01000001u, 0xFFFFFFFEu, 0x00FFFFFFu, 0x80000000u};
  uint32_t copy[4] = {};
  copyIndicesWithRange32(copy, wide, sizeof(wide), minimum, maximum);
  EXPECT_EQ(minimum, 0x00FFFFFFu);
  EXPECT_EQ(maximum, 0xFFFFFFFEu);
  EXPECT_EQ(std::memcmp(copy, wide, sizeof(wide)), 0);

  // An unaligned source and destination.
  alignas(4) uint8_t bytes[10] = {0, 0x05, 0x00, 0x03, 0x00, 0x09, 0x00};
  // Both arrays are aligned to 4, so adding 1 makes the addresses odd for certain. The three
  // indices read from there are 5, 3 and 9.
  alignas(4) uint8_t moved[10] = {};
  copyIndicesWithRange16(moved + 1, bytes + 1, 6, minimum, maximum);
  EXPECT_EQ(minimum, 3u);
  EXPECT_EQ(maximum, 9u);
  EXPECT_EQ(std::memcmp(moved + 1, bytes + 1, 6), 0);
}

} // namespace
} // namespace qa::resources
