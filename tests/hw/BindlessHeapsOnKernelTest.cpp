// The two bindless handle heaps of a context over the simulated kernel:
// their class sizes, where a write lands, when a heap moves to a larger
// buffer, what the move sends to the GPU and what a batch holds after it.
// Class sizes are round_up(max(entry size, alignment) x entries + 1024,
// 4096), computed here from the class limits.
#include "tests/support/BatchDecoder.h"
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlError.h"
#include "device/DrmLibrary.h"
#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/BindlessHeaps.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

// Rounds up by integer division: 100 entries of 64 bytes give 6400 + 1024 = 7424, and (7424 +
// 4095) / 4096 * 4096 is 8192. The arithmetic is 64-bit throughout, since the largest class
// checked here passes 4 GiB.
uint64_t expectedClassBytes(uint64_t entryBytes, uint64_t entries) {
  const uint64_t bytes = entryBytes * entries + 1024;
  return (bytes + 4095) / 4096 * 4096;
}

class BindlessHeapsOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    CurrentContextOnKernel::SetUp();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCore));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }

  BindlessHandleHeap& surfaces() { return gpu().indirectState.bindlessSurfaceHeap; }
  BindlessHandleHeap& entries16() { return gpu().indirectState.bindlessSamplerHeap; }

  BatchSegment& segment() { return *gpu().indirectState.currentSegment; }

  /// The names of the commands \p call appends to the current batch.
  std::vector<std::string> emitted(const std::function<void()>& call) {
    // The difference of two lengths is meaningful only while the call stays in one segment,
    // because segment() is looked up again after it. Lengths are in bytes, hence the division by
    // 4.
    const uint32_t from = segment().len;
    call();
    std::vector<uint32_t> dwords((segment().len - from) / 4);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!dwords.empty())
      std::memcpy(dwords.data(), segment().buf + from, dwords.size() * 4);
    std::vector<std::string> names;
    for (const test::DecodedCommand& c : test::decodeBatch(dwords).Commands)
      names.push_back(c.name());
    return names;
  }

  // Returns the entry's byte offset in the heap, or kNoBindlessHeapOffset when the write is
  // refused. The fill byte lets a test recognise which write an entry came from.
  uint64_t write(BindlessHandleHeap& heap, uint32_t index, uint8_t fill = 0x5A) {
    std::vector<uint8_t> entry(heap.entrySize, fill);
    return growBindlessHandleHeap(gpu(), heap, entry.data(), uint32_t(entry.size()), index);
  }
};

TEST_F(BindlessHeapsOnKernel, ClassSizesFollowTheEntriesAndTheAlignment) {
  // Only four limits are listed. The fifth class covers the whole index range and differs per
  // heap, so the loop takes it from Case::last, which is maxIndex + 1.
  const uint64_t limits[5] = {100, 1000, 10000, 100000};
  struct Case {
    const char* what;
    BindlessHandleHeap* heap;
    // The stride is the larger of entry size and alignment, so 16-byte entries aligned to 32 are
    // sized at 32 bytes each.
    uint64_t stride, last;
    uint32_t entrySize, alignment, maxIndex;
  } const cases[] = {
      {"surface states", &surfaces(), 64, 1048576, 64, 64, 0xFFFFF},
      {"16-byte entries, the alignment governs", &entries16(), 32, 268435456, 16, 32, 0xFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.heap->entrySize, c.entrySize);
    EXPECT_EQ(c.heap->alignment, c.alignment);
    EXPECT_EQ(c.heap->maxIndex, c.maxIndex);
    EXPECT_EQ(c.heap->allocationTag, 33u);
    ASSERT_EQ(c.heap->sizeClassCount, 5u);
    for (uint32_t k = 0; k < 5; ++k) {
      const uint64_t entries = k < 4 ? limits[k] : c.last;
      EXPECT_EQ(c.heap->sizeClasses[k], entries) << k;
      EXPECT_EQ(bindlessHeapClassBytes(*c.heap, k), expectedClassBytes(c.stride, entries)) << k;
    }
  }
  // Fixed numbers check the helper as well: 64 x 1048576 + 1024 = 67109888, which rounds up to
  // 67112960.
  EXPECT_EQ(bindlessHeapClassBytes(surfaces(), 4), 67112960u);
  EXPECT_EQ(bindlessHeapClassBytes(entries16(), 3), 3203072u);
  EXPECT_GT(bindlessHeapClassBytes(entries16(), 4), uint64_t(1) << 32) << "8 GiB: no 32-bit wrap";
}

TEST_F(BindlessHeapsOnKernel, AWritePastTheFirstClassAllocatesItsClassDirectly) {
  ASSERT_EQ(surfaces().buffer, nullptr);
  // Class 0 holds 100 entries, so index 150 needs class 1: 64 x 1000 + 1024 = 65024, rounded up to
  // 65536 bytes.
  EXPECT_EQ(write(surfaces(), 150), 150u * 64);
  ASSERT_NE(surfaces().buffer, nullptr);
  EXPECT_EQ(surfaces().currentClass, 1u);
  EXPECT_EQ(surfaces().allocationSize, 65536u);
  EXPECT_EQ(surfaces().buffer->bo->Size, 65536u);
  KernelBuffer* const first = surfaces().buffer;
  // Index 99 would fit class 0, but a heap that already has a larger buffer keeps it.
  EXPECT_EQ(write(surfaces(), 99, 0x11), 99u * 64);
  EXPECT_EQ(surfaces().buffer, first) << "no smaller class, no new buffer";
  EXPECT_EQ(surfaces().currentClass, 1u);
  // The count follows the two writes, not the highest index, which is 150.
  EXPECT_EQ(surfaces().entryCount, 2u);
}

TEST_F(BindlessHeapsOnKernel, GrowingCopiesTheOldBufferAndPointsTheGpuAtTheNewOne) {
  ASSERT_EQ(write(surfaces(), 3, 0xA3), 3u * 64);
  ASSERT_EQ(surfaces().allocationSize, 8192u);
  // The old contents are saved before the growth, because mapping refers to the new buffer
  // afterwards.
  std::vector<uint8_t> before(8192);
  std::memcpy(before.data(), surfaces().mapping, before.size());
  KernelBuffer* const old = surfaces().buffer;
  // Index 100 is the first one past class 0. Its offset, 6400, still lies inside the 8192-byte
  // buffer, so the entry limit and not the byte size triggers the growth.
  std::vector<std::string> names = emitted([&] { EXPECT_EQ(write(surfaces(), 100, 0xB4), 100u * 64); });
  EXPECT_NE(surfaces().buffer, old);
  EXPECT_EQ(surfaces().currentClass, 1u);
  EXPECT_EQ(surfaces().allocationSize, 65536u);
  const uint8_t* now = static_cast<const uint8_t*>(surfaces().mapping);
  // The two comparisons cover bytes 0 to 6399 and 6464 to 8191, leaving out the 64 bytes that the
  // new entry overwrote after the copy.
  EXPECT_EQ(std::memcmp(now, before.data(), 100 * 64), 0) << "the 8192 bytes are copied";
  EXPECT_EQ(std::memcmp(now + 101 * 64, before.data() + 101 * 64, 8192 - 101 * 64), 0);
  EXPECT_EQ(now[3 * 64], 0xA3);
  EXPECT_EQ(now[100 * 64], 0xB4) << "the new entry, inside the copied bytes";
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("STATE_BASE_ADDRESS")), 1)
      << "the heap's new base is sent once";
}

TEST_F(BindlessHeapsOnKernel, WritesOutsideTheHeapAreRefused) {
  const uint8_t entry[64] = {};
  EXPECT_EQ(growBindlessHandleHeap(gpu(), surfaces(), nullptr, 64, 1), kNoBindlessHeapOffset) << "no source";
  EXPECT_EQ(write(surfaces(), 0x100000), kNoBindlessHeapOffset) << "past maxIndex";
  EXPECT_EQ(surfaces().buffer, nullptr);
  // This index equals maxIndex, so it passes the range check; the refusal comes from the size
  // class it would need.
  EXPECT_EQ(write(entries16(), 0x0FFFFFFF), kNoBindlessHeapOffset) << "the 8 GiB class is never made";
  EXPECT_EQ(entries16().buffer, nullptr);
  // Creates the 8192-byte class 0 buffer that the next check needs.
  ASSERT_EQ(write(surfaces(), 0), 0u);
  // Index 99 needs no growth, but 99 x 64 + 8192 = 14528 runs past the 8192-byte buffer.
  EXPECT_EQ(growBindlessHandleHeap(gpu(), surfaces(), entry, 8192, 99), kNoBindlessHeapOffset)
      << "the entry would pass the buffer's end";
  EXPECT_EQ(write(entries16(), 7), 7u * 16) << "16-byte entries of a page-aligned mapping need no pad";
}

// The buffer a growth replaces is still named by the open batch's base
// address: the batch keeps it alive, and at submission its relocation
// still points at memory holding the old contents.
TEST_F(BindlessHeapsOnKernel, ABatchBeforeAGrowthKeepsItsBufferUntilSubmitted) {
  ASSERT_EQ(write(surfaces(), 5, 0xC5), 5u * 64);
  // Puts the first buffer's address into the open batch, so that the growth below replaces a
  // buffer the batch already refers to.
  emitBindlessBaseAddress(gpu());
  ASSERT_EQ(write(surfaces(), 100, 0xD6), 100u * 64);
  noteGpuWork(gpu());
  submitContextBatch(gpu(), FlushBindings{}, kFlushInternal);
  sim::SubmittedBatch batch;
  ASSERT_TRUE(kernel().lastSubmittedBatch(batch));
  std::vector<uint64_t> bases;
  for (const test::DecodedCommand& c : test::decodeBatch(batch.Dwords).Commands)
    if (std::string(c.name()) == "STATE_BASE_ADDRESS")
      if (const sim::SubmittedRelocation* r = test::relocationAt(batch, c.byteOffset(16)))
        bases.push_back(r->TargetAddress);
  // An assertion, because front() and back() need a non-empty list. Commands are gathered in batch
  // order, so the front is the old heap's base.
  ASSERT_GE(bases.size(), 2u) << "the old heap's and the new heap's";
  EXPECT_NE(bases.front(), bases.back()) << "the growth pointed the GPU at the new buffer";
  uint8_t oldEntry = 0;
  // Reads through the address the submitted relocation resolved to, not through a CPU mapping, so
  // it shows what the GPU would find at entry 5.
  ASSERT_TRUE(kernel().readGpuMemory(bases.front() + 5 * 64, &oldEntry, 1));
  EXPECT_EQ(oldEntry, 0xC5) << "the replaced buffer is valid at submission";
}

} // namespace
} // namespace qa
