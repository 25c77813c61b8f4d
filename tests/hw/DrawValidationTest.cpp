// The draw validators on a hardware half attached to the simulated device:
// which validator a draw runs, the headroom checks with their flush and
// re-run, the markings of a full validation and a new batch, the URB and
// push-constant allocations, the fixed-function images and the closing
// flushes and register writes, read back from the batch being built.
#include "hw/DrawValidation.h"

#include "core/context/Settings.h"
#include "hw/AttributeRouting.h"
#include "hw/BatchProgram.h"
#include "hw/EndOfValidation.h"
#include "hw/PipelineShape.h"
#include "hw/UrbAllocation.h"
#include "hw/Workarounds.h"
#include "device/KernelBuffer.h"
#include "memory/ResourceInfo.h"
#include "memory/ResourceInfoAccessors.h"
#include "tests/hw/HardwareHalfOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace qa {
namespace {

// These two constants are compared with the whole raw header, so they include the length in the
// low byte, which is the dword count less two. A command with the same opcode but another length
// does not match them.
constexpr uint32_t kPipeControl = 0x7A000004;
// The low byte 1 means three dwords: header, register offset and value. The helpers below
// therefore see loads of a single register; a load that carries more pairs has another header and
// is passed over.
constexpr uint32_t kRegisterLoad = 0x11000001;

/// Bit n of the dirty words.
bool dirtyBit(const HardwareDirtyBits& d, uint32_t n) {
  // The three words form one bit range: 0 to 63 pipeline, 64 to 127 fixed function, 128 and up
  // stream out. Bit 80 is bit 16 of the second word (80 / 64 = 1, 80 % 64 = 16), and bit 129 is
  // bit 1 of the third. n must stay below 192.
  const uint64_t words[3] = {d.pipelineDirty, d.fixedFunctionDirty, d.streamOutDirty};
  return (words[n / 64] >> (n % 64)) & 1;
}
void setDirtyBit(HardwareDirtyBits& d, uint32_t n) {
  // Same numbering as dirtyBit, but through pointers, so that the write lands in the caller's
  // words and not in copies.
  uint64_t* words[3] = {&d.pipelineDirty, &d.fixedFunctionDirty, &d.streamOutDirty};
  *words[n / 64] |= uint64_t(1) << (n % 64);
}
HardwareDirtyBits onlyBits(std::initializer_list<uint32_t> bits) {
  // Value initialisation clears all three words first, so the result holds nothing but the listed
  // bits. An empty list gives the nothing-dirty state.
  HardwareDirtyBits d{};
  for (uint32_t n : bits)
    setDirtyBit(d, n);
  return d;
}

/// The platform steps of the validators.
constexpr Workaround kValidatorWorkarounds[] = {
    Workaround::ClipTriangleList,         Workaround::ImageUseFlag,
    Workaround::DepthStallAfterPixelState, Workaround::DepthStencilOptimisation,
    Workaround::DepthStencilOptimisationFlushes, Workaround::DepthStencilOptimisationStall,
    Workaround::ShapeRegister,            Workaround::NoZeroAttributeCount,
    Workaround::UrbFlushes,               Workaround::SerialFlushBeforeState,
    Workaround::SerialReloadFromMemory,   Workaround::PlainFlushBeforeState,
    Workaround::GeometryUrbShrinkFlush,   Workaround::VertexUrbWorkaround,
};

// Fixture for calling the validators directly. A test sets the dirty bits, the shape and the
// shadow images by hand, runs one validation and decodes what was added to the open batch, so no
// GL call and no submission is needed to see the commands.
class DrawValidationTest : public test::HardwareHalfOnKernel {
protected:
  /// Each test turns on the platform steps it is about.
  void SetUp() override {
    // The base set-up has to come first, because the lines after it write through gpu, its shadow
    // block and Info.
    test::HardwareHalfOnKernel::SetUp();
    // With the steps off, the tests can expect exact command lists whatever platform is simulated.
    // A test that needs a step turns it on itself, and the next test starts with it off again.
    for (Workaround w : kValidatorWorkarounds)
      setWorkaround(w, false);
    // The first validation of a context re-derives the blend summary;
    // the tests that are not about it start past that.
    shadow().renderTargetCountSeen = hw().renderTargetCount;
  }

  void TearDown() override {
    // Some tests lower the limit to as little as one byte. The value -1 is the one under which the
    // other headroom cases see no flush from this limit.
    settings().OGL_commandBufferUseLimit = -1;
    test::HardwareHalfOnKernel::TearDown();
  }

  HardwareContext& hw() { return gpu.hardware; }
  ShadowStateBlock& shadow() { return *gpu.hardware.shadow; }
  // The current segment is looked up on each call. Call this again after a flush or a restart and
  // do not keep the reference, since another segment may be current by then.
  BatchSegment& batch() { return *gpu.indirectState.currentSegment; }

  void setWorkaround(Workaround w, bool on = true) { Info.Wa.set(workaroundBit(w), on); }

  /// The commands \p run appends to the open batch.
  test::DecodedBatch appended(const std::function<void()>& run) {
    // Batch lengths are in bytes and the decoder takes dwords, hence the division by 4. The run
    // must not flush: a restarted batch can be shorter than the length noted here, and the
    // unsigned difference below would wrap. Tests that expect a flush read the batch from its
    // start instead.
    const uint32_t before = batch().len;
    run();
    EXPECT_GE(batch().len, before) << "the batch was not restarted";
    const uint32_t* at = reinterpret_cast<const uint32_t*>(batch().buf + before);
    return test::decodeBatch(std::vector<uint32_t>(at, at + (batch().len - before) / 4));
  }

  // Gives raw headers, length field included, so a comparison with this list also proves the size
  // of each command.
  static std::vector<uint32_t> headers(const test::DecodedBatch& b) {
    std::vector<uint32_t> found;
    for (const test::DecodedCommand& c : b.Commands)
      found.push_back(c.Header.Raw);
    return found;
  }

  // Dword 1 holds the flush and stall flags. The values keep the order of sending, so front() is
  // the first flush and back() the last.
  static std::vector<uint32_t> pipeControlDword1s(const test::DecodedBatch& b) {
    std::vector<uint32_t> found;
    for (const test::DecodedCommand& c : b.Commands)
      if (c.Header.Raw == kPipeControl)
        found.push_back(c.dword(1));
    return found;
  }

  // Pairs of register offset and value in the order sent. For registers written with a mask, the
  // value has the mask in its upper half.
  static std::vector<std::pair<uint32_t, uint32_t>> registerLoads(const test::DecodedBatch& b) {
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (const test::DecodedCommand& c : b.Commands)
      if (c.Header.Raw == kRegisterLoad)
        found.emplace_back(c.dword(1), c.dword(2));
    return found;
  }

  /// A validation of \p shape's validator after the draw's own bits.
  uint32_t validate(int32_t shape, int32_t topology = kTopologyTriangleList) {
    // Sets no dirty bit, so callers prepare hw().dirty first; with nothing dirty the validation
    // returns 1 without writing. The result is 1 when the draw may go on and 0 when its state
    // could not be completed.
    hw().pipelineShape = shape;
    return validateDraw(gpu, topology);
  }

  /// Leaves \p freeBytes of batch before the validation headroom counts
  /// (the room above the length), zero-filled so that the batch stays
  /// decodable.
  void fillBatchTo(uint32_t length) {
    // The argument is the absolute length in bytes the batch shall have afterwards. A length below
    // the current one simply cuts the batch back, which is why the zero fill is guarded: its size
    // is an unsigned difference.
    ASSERT_LE(length, batch().capacity);
    if (length > batch().len)
      std::memset(batch().buf + batch().len, 0, length - batch().len);
    batch().len = length;
  }

  size_t submissions() const { return kernel().submittedBatches().size(); }
};

TEST_F(DrawValidationTest, TheForceBitAndTheShapeChooseTheValidator) {
  // The validators are plain function pointers, so the lambdas cannot capture. A static can be
  // named without a capture, but it outlives one run of the test and must be cleared at the start.
  static std::vector<int> ran;
  ran.clear();
  // Each entry records its own index and then returns 1 through the comma operator. A result of 0
  // in the cases below can therefore come only from the dispatcher, when it runs no entry.
  const DrawValidator record[4] = {
      [](void*, int32_t) -> uint32_t { return ran.push_back(0), 1; },
      [](void*, int32_t) -> uint32_t { return ran.push_back(1), 1; },
      [](void*, int32_t) -> uint32_t { return ran.push_back(2), 1; },
      [](void*, int32_t) -> uint32_t { return ran.push_back(3), 1; },
  };
  const DrawValidatorTable table = {{record[0], record[1], record[2], record[3]}, nullptr};
  hw().validators = &table;
  // The force bit overrides the shape: shape 0 with bit 80 set runs entry 3. A shape outside 0 to
  // 3 runs nothing and gives 0, so 4 and -1 guard both ends of the table index.
  struct Case {
    int32_t shape;
    bool forced;
    std::vector<int> ran;
    uint32_t result;
  } cases[] = {
      {0, false, {0}, 1}, {1, false, {1}, 1}, {2, false, {2}, 1}, {3, false, {3}, 1},
      {0, true, {3}, 1},  {2, true, {3}, 1},  {4, false, {}, 0},  {-1, false, {}, 0},
  };
  for (const Case& c : cases) {
    ran.clear();
    hw().dirty = c.forced ? onlyBits({80}) : HardwareDirtyBits{};
    EXPECT_EQ(validate(c.shape), c.result) << c.shape << (c.forced ? " forced" : "");
    EXPECT_EQ(ran, c.ran) << c.shape << (c.forced ? " forced" : "");
  }
  // The table is a local of this test, so the pointer to it must be dropped before the table goes
  // out of scope.
  hw().validators = nullptr;
}

TEST_F(DrawValidationTest, AFullValidationMarksEveryStateButTheVariantsAndTheForceBit) {
  // This validator returns 1 without clearing anything, so the marks made before it ran are still
  // there to be read. The shape is set to 0 because the other entries are null.
  const DrawValidatorTable keep = {{[](void*, int32_t) -> uint32_t { return 1; }, nullptr, nullptr, nullptr}, nullptr};
  hw().validators = &keep;
  hw().pipelineShape = 0;
  // Bit 12 starts set to show that a variant bit is kept rather than cleared. The stream-out word
  // starts with bit 128 and the bits from 135 up set, and 129 to 134 clear, so that keeping,
  // setting and clearing are each seen once.
  hw().dirty = HardwareDirtyBits{uint64_t(1) << 12, 0, 0xFFFFFFFFFFFFFF81ull};
  shadow().changedSlots[2] = ChangedSlotMasks{1, 2, 3};
  shadow().renderTargetsInFragmentTable = 4;
  EXPECT_EQ(validateDrawFull(gpu, kTopologyTriangleList), 1u);
  hw().validators = nullptr;
  const HardwareDirtyBits& d = hw().dirty;
  // 0x83FF in the low half leaves a gap of five bits, 10 to 14. Bit 12 is set in the result
  // because it was set before, not because the full validation marks it.
  EXPECT_EQ(d.pipelineDirty, 0xFFFFFFFFFFFF83FFull | uint64_t(1) << 12) << "bits 10 to 14 only as they were";
  // Bit 16 of this word is the force bit 80, and it stays clear. The new-batch marking of the next
  // test has the same value with that bit added.
  EXPECT_EQ(d.fixedFunctionDirty, 0x03FEFE7Full);
  EXPECT_FALSE(dirtyBit(d, 80));
  EXPECT_EQ(d.streamOutDirty, 0x7Full) << "bit 128 kept, 129 to 134 set, the rest cleared";
  for (const ChangedSlotMasks& m : shadow().changedSlots) {
    EXPECT_EQ(m.buffers, ~0u);
    EXPECT_EQ(m.images, ~0u);
    EXPECT_EQ(m.textures, ~0u);
  }
  for (const auto& edit : shadow().bindingTableEdit)
    EXPECT_EQ(edit[1] >> 16, 127u);
  // Started at 4: the remembered count is forgotten along with the marks.
  EXPECT_EQ(shadow().renderTargetsInFragmentTable, 0u);
}

TEST_F(DrawValidationTest, ANewBatchMarksWhatTheKernelDoesNotKeep) {
  // Without a kernel that keeps state, the marks are those of a full validation plus the force
  // bit, 1 << 16 in word 1. With one, both words are smaller, but the force bit is there too.
  struct Case {
    bool kernelKeepsState;
    uint64_t word0;
    uint64_t word1;
  } cases[] = {
      {false, 0xFFFFFFFFFFFF83FFull, 0x03FEFE7Full | 1ull << 16},
      {true, 0x7FFFFFC47FD083FFull | 0x1Full << 38, 0x01807A01ull | 1ull << 16},
  };
  for (const Case& c : cases) {
    // 0x101 is bits 128 and 136. The expected 0x7F below keeps 128, adds 129 to 134 and drops 136,
    // whether or not the kernel keeps the state.
    hw().dirty = HardwareDirtyBits{0, 0, 0x101};
    shadow().changedSlots[5] = ChangedSlotMasks{};
    markNewBatchDirty(hw(), c.kernelKeepsState);
    EXPECT_EQ(hw().dirty.pipelineDirty, c.word0) << c.kernelKeepsState;
    EXPECT_EQ(hw().dirty.fixedFunctionDirty, c.word1) << c.kernelKeepsState;
    EXPECT_EQ(hw().dirty.streamOutDirty, 0x7Full);
    EXPECT_EQ(shadow().changedSlots[5].textures, ~0u);
  }
  // A restarted batch marks as the command buffer's kernel context says.
  hw().dirty = HardwareDirtyBits{};
  noteGpuWork(gpu);
  ASSERT_TRUE(restartBatch(gpu));
  // Whether a kernel context exists depends on the simulated device, so the expectation is chosen
  // at run time instead of being fixed to one of the two rows above.
  const bool kept = gpu.commandBuffer->commandBuffer().hardwareContext != nullptr;
  EXPECT_EQ(hw().dirty.fixedFunctionDirty, kept ? 0x01807A01ull | 1ull << 16 : 0x03FEFE7Full | 1ull << 16);
  // What the restart itself writes counts as the batch's start. The use limit is judged against
  // this mark, so it must be taken after those commands.
  EXPECT_EQ(hw().batchStartLength, batch().len);
}

TEST_F(DrawValidationTest, NothingDirtyValidatesNothingEvenInAFullBatch) {
  // The first validation takes care of whatever the set-up left dirty, so that the one under test
  // starts from clean words.
  ASSERT_EQ(validate(0), 1u);
  noteGpuWork(gpu);
  // Exactly at the flush threshold: any validation with work to do would submit this batch. An
  // unchanged submission count therefore proves the early return came before the headroom check.
  fillBatchTo(batch().capacity - 4096);
  const size_t before = submissions();
  const uint32_t length = batch().len;
  // 0x7E is bits 129 to 134. These alone do not count as work: with only them set the validation
  // still returns at once and writes nothing.
  hw().dirty = HardwareDirtyBits{0, 0, 0x7E};
  EXPECT_EQ(validate(0), 1u);
  EXPECT_EQ(batch().len, length);
  EXPECT_EQ(submissions(), before);
}

TEST_F(DrawValidationTest, TheRenderTargetCountMovingFromOrToZeroMarksTheBlendState) {
  // Only a change between zero and non-zero matters. 0 to 2 and 3 to 0 mark the blend state; 2 to
  // 3 changes the count but not whether there is a target at all.
  struct Case {
    uint32_t from, to;
    bool marks;
  } cases[] = {{0, 2, true}, {3, 0, true}, {2, 3, false}, {0, 0, false}};
  for (const Case& c : cases) {
    hw().dirty = HardwareDirtyBits{};
    shadow().renderTargetCountSeen = c.from;
    hw().renderTargetCount = c.to;
    // A validation with a dirty bit flushes a batch without room; one with
    // nothing dirty does not.
    noteGpuWork(gpu);
    fillBatchTo(batch().capacity - 4096);
    const size_t before = submissions();
    EXPECT_EQ(validate(0), 1u);
    EXPECT_EQ(submissions() - before, c.marks ? 1u : 0u) << c.from << " -> " << c.to;
    // The seen count follows even where nothing is marked. Otherwise 2 to 3 and later 3 to 0 would
    // be judged from an outdated start.
    EXPECT_EQ(shadow().renderTargetCountSeen, c.to);
  }
}

TEST_F(DrawValidationTest, EachHeadroomCheckFlushesAtItsThreshold) {
  IndirectStateManager& ism = gpu.indirectState;
  CommandBuffer& cb = gpu.commandBuffer->commandBuffer();
  // leave() puts one resource at its threshold for 0 and one unit inside it for 1. For the batch,
  // a length of capacity - 4096 flushes and capacity - 4100 does not. Surface states are measured
  // against the capacity, the other three heaps against their limit.
  struct Case {
    const char* what;
    std::function<void(int32_t inside)> leave;
  } cases[] = {
      // Batches grow by dwords: one dword more room.
      {"batch", [&](int32_t inside) { fillBatchTo(batch().capacity - 4096 - 4 * inside); }},
      {"dynamic state", [&](int32_t inside) { ism.dynamicState.used = ism.dynamicState.limit - 10240 - inside; }},
      {"binding tables", [&](int32_t inside) { ism.bindingTable.used = ism.bindingTable.limit - 4096 - inside; }},
      {"gather tables", [&](int32_t inside) { ism.gatherTable.used = ism.gatherTable.limit - 1024 - inside; }},
      {"surface states", [&](int32_t inside) { ism.surfaceState.used = ism.surfaceState.capacity - 4096 - inside; }},
      {"residency", [&](int32_t inside) { cb.relocationCount = cb.relocationCapacity - 47 - inside; }},
      {"memory", [&](int32_t inside) { cb.batchApertureBytes = cb.batchApertureLimit - inside; }},
      {"use limit", [&](int32_t inside) {
         // A fill of 8 KiB past the start puts the tested limit well above the floor that very
         // small limits are raised to, so the setting itself decides. With inside = 0 the limit
         // equals the length, which already flushes.
         fillBatchTo(hw().batchStartLength + 8192);
         settings().OGL_commandBufferUseLimit = int32_t(batch().len + inside);
       }},
  };
  for (const Case& c : cases) {
    for (int32_t inside : {0, 1}) {
      settings().OGL_commandBufferUseLimit = -1;
      // The validations place state in the heaps: each case starts with
      // them empty.
      ism.dynamicState.used = ism.bindingTable.used = ism.gatherTable.used = 0;
      // One harmless bit is enough to get past the nothing-dirty return, so that the headroom
      // checks are reached at all.
      hw().dirty = onlyBits({79});
      noteGpuWork(gpu);
      const uint64_t apertureLimit = cb.batchApertureLimit;
      c.leave(inside);
      const size_t before = submissions();
      EXPECT_EQ(validate(0), 1u) << c.what;
      EXPECT_EQ(submissions() - before, inside ? 0u : 1u) << c.what << (inside ? " one inside" : " at the threshold");
      // After a flush the new batch marks far more than bit 79. A zero word shows that the second
      // run dealt with those marks too, and not just with the bit set here.
      EXPECT_EQ(hw().dirty.fixedFunctionDirty, 0u) << c.what << ": the re-run completes the state";
      cb.batchApertureBytes = 0;
      cb.batchApertureLimit = apertureLimit;
      if (inside) {
        // With room to spare no flush happened, so the batch is still filled almost to its end. It
        // is restarted by hand to give the next case a fresh one.
        ASSERT_TRUE(restartBatch(gpu));
      }
    }
  }
  // The memory budget counts only once GPU work was started.
  ASSERT_TRUE(restartBatch(gpu));
  ism.gpuWorkStarted = false;
  // The 64 bytes are a marker: a flush would rewind the heap. The value is still 64 after the
  // validation only if no flush took place, although the memory use stands at its limit.
  ism.dynamicState.used = 64;
  cb.batchApertureBytes = cb.batchApertureLimit;
  hw().dirty = onlyBits({79});
  EXPECT_EQ(validate(0), 1u);
  EXPECT_EQ(ism.dynamicState.used, 64u) << "no flush rewound the heaps";
  cb.batchApertureBytes = 0;
}

TEST_F(DrawValidationTest, AReRunThatIsShortAgainGivesUpAfterOneFlush) {
  // A use limit of one byte cannot hold even a fresh batch's start: the
  // validation flushes once and the re-run completes the state.
  settings().OGL_commandBufferUseLimit = 1;
  noteGpuWork(gpu);
  // 4 KiB past the start is enough to trip a limit of one byte, because the limit is raised to a
  // floor that depends on batchStartLength. The re-run begins at the start of a fresh batch, below
  // that floor, and so it completes.
  fillBatchTo(hw().batchStartLength + 4096);
  hw().dirty = onlyBits({79});
  size_t before = submissions();
  EXPECT_EQ(validate(0), 1u);
  EXPECT_EQ(submissions() - before, 1u);
  EXPECT_EQ(hw().dirty.fixedFunctionDirty, 0u);

  // A heap whose limit is below one validation's room stays short after the
  // flush: the re-run returns 0 and the state stays dirty.
  settings().OGL_commandBufferUseLimit = -1;
  IndirectStateBuffer& gather = gpu.indirectState.gatherTable;
  const uint32_t limit = gather.limit;
  // The check wants 1024 bytes of gather table. A limit of 512 cannot give that even with an empty
  // heap, so the flush does not help and the second attempt must give up instead of flushing for
  // ever.
  gather.limit = 512;
  noteGpuWork(gpu);
  hw().dirty = onlyBits({79});
  before = submissions();
  EXPECT_EQ(validate(0), 0u);
  EXPECT_EQ(submissions() - before, 1u);
  EXPECT_TRUE(dirtyBit(hw().dirty, 79));
  // The marker of a running second attempt has to be down again on the failing path as well, or
  // the next draw would start as if it were already a re-run.
  EXPECT_FALSE(hw().revalidatingAfterFlush);
  gather.limit = limit;
}

// A record the dynamic-state heap has no room for, though the headroom
// check passed, is not skipped: the batch is flushed and the validation
// runs again in the new batch, where the record is placed and its pointer
// sent.
TEST_F(DrawValidationTest, ARecordWithoutHeapRoomFlushesAndValidatesAgain) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  const uint32_t limit = heap.limit;
  // The headroom check reads the limit, the placement the capacity: only
  // 16 bytes are left for a 68-byte blend record.
  heap.limit = heap.capacity + 65536;
  // The check compares used + 10240 with the raised limit and passes. The placement then finds 16
  // bytes before the capacity for a record of 68, so the shortage shows only in the middle of the
  // validation.
  heap.used = heap.capacity - 16;
  noteGpuWork(gpu);
  hw().dirty = HardwareDirtyBits{};
  hw().dirty.pipelineDirty = kPipelineDirtyBlend;
  const size_t before = submissions();
  EXPECT_EQ(validate(0), 1u);
  // The true limit is put back before the checks, so that nothing after this line depends on the
  // raised value.
  heap.limit = limit;
  EXPECT_EQ(submissions() - before, 1u) << "the short heap flushed the batch";
  EXPECT_FALSE(heap.nearlyFull);
  EXPECT_GT(heap.used, 0u);
  EXPECT_LT(heap.used, heap.capacity - 16) << "the record went into the fresh heap";
  // The flush restarted the batch, so appended() cannot be used here. The whole new batch is
  // decoded from its first dword instead.
  const uint32_t* at = reinterpret_cast<const uint32_t*>(batch().buf);
  const test::DecodedBatch fresh = test::decodeBatch(std::vector<uint32_t>(at, at + batch().len / 4));
  // Dword 0 of the shadow image is the header of its command, and it serves as the key to look the
  // command up in the new batch.
  EXPECT_NE(fresh.find(shadow().blendState[0]), nullptr) << "the blend pointer went out in the new batch";
}

TEST_F(DrawValidationTest, TheClipBitFollowsTriangleListsInTheShapesWithoutTessellation) {
  setWorkaround(Workaround::ClipTriangleList);
  constexpr uint32_t kBit18 = 1u << 18;
  // The bit is set for topology 4 in shapes 0 and 1, and cleared otherwise. In the last row the
  // force bit sends shape 0 through the validator of shape 3, so the bit ends clear although the
  // topology is a triangle list.
  struct Case {
    int32_t shape;
    bool forced;
    int32_t topology;
    bool bit;
  } cases[] = {
      {0, false, 4, true}, {1, false, 4, true}, {0, false, 5, false}, {1, false, 1, false},
      {2, false, 4, false}, {3, false, 4, false}, {0, true, 4, false},
  };
  for (const Case& c : cases) {
    // Flipping the bit first makes the rows cover both directions. Row 1 leaves it set, so row 2
    // starts at 0 and must set it; row 4 starts at 1 and must clear it; row 3 starts at 0 and has
    // nothing to change.
    shadow().clipState[1] ^= kBit18;
    const bool before = (shadow().clipState[1] & kBit18) != 0;
    hw().dirty = c.forced ? onlyBits({80}) : HardwareDirtyBits{};
    // A change marks the clip command: the validation goes past its
    // nothing-dirty return and keeps the topology.
    hw().savedDrawMode = -1;
    validate(c.shape, c.topology);
    EXPECT_EQ((shadow().clipState[1] & kBit18) != 0, c.bit) << c.shape << " topology " << c.topology;
    // The saved mode tells whether the validation went past its early return, which with clean
    // words happens only if the clip bit changed. A forced run is dirty from the start, so there
    // the saved mode proves nothing.
    if (!c.forced) {
      EXPECT_EQ(hw().savedDrawMode == c.topology, before != c.bit) << c.shape << " topology " << c.topology;
    }
  }
}

TEST_F(DrawValidationTest, TheImageUseFlagFollowsTheStagesOfTheShape) {
  setWorkaround(Workaround::ImageUseFlag);
  // Its address merely serves as a non-null program pointer; the flag depends on whether a program
  // is bound.
  static const int kBound = 1;
  // A stage counts only if the shape contains it and, for the optional stages, a program is bound.
  // Geometry images in shape 2 give 0 even with a geometry program, and domain images in shape 2
  // give 0 without tessellation programs.
  struct Case {
    int32_t shape;
    uint32_t stage;  // VS, HS, DS, GS, FS
    bool geometryBound, tessellationBound;
    uint8_t flag;
  } cases[] = {
      {0, 0, false, false, 1}, {0, 4, false, false, 1}, {0, 3, true, false, 0}, {1, 3, true, false, 1},
      {1, 3, false, false, 0}, {2, 1, false, true, 1},  {2, 2, false, false, 0}, {2, 3, true, true, 0},
      {3, 2, false, true, 1},  {3, 3, true, false, 1},  {0, 1, false, true, 0},
  };
  for (const Case& c : cases) {
    for (uint32_t& slots : hw().stageImageSlots)
      slots = 0;
    hw().stageImageSlots[c.stage] = 1u << 3;
    hw().geometryProgram = c.geometryBound ? &kBound : nullptr;
    hw().hullProgram = hw().domainProgram = c.tessellationBound ? &kBound : nullptr;
    hw().dirty = HardwareDirtyBits{};
    validate(c.shape);
    EXPECT_EQ(shadow().imageUseWorkaround, c.flag) << "shape " << c.shape << " stage " << c.stage;
  }
  // Back to no programs, so that nothing later in the fixture sees the address of kBound as a
  // program.
  hw().geometryProgram = hw().hullProgram = hw().domainProgram = nullptr;
}

TEST_F(DrawValidationTest, TheStepsAfterTheFrameKeepTheirOrderAndClearTheWords) {
  // The bits are listed out of order on purpose: the order of the commands comes from the
  // validator, not from the bit numbers. Bit 33, for example, goes out after the five allocations
  // of bit 37. Bit 129 adds no command and is simply cleared.
  hw().dirty = onlyBits({74, 79, 37, 33, 63, 64, 65, 66, 67, 68, 69, 70, 16, 23, 129});
  const test::DecodedBatch b = appended([&] { EXPECT_EQ(validate(0), 1u); });
  EXPECT_TRUE(b.lengthMismatches().empty());
  std::vector<uint32_t> keys;
  for (const test::DecodedCommand& c : b.Commands)
    keys.push_back(c.Header.commandKey());
  // Primitive restart, topology, the five push-constant allocations,
  // attribute setup, the fixed-function images from bit 63 to bit 70, the
  // four URB allocations.
  EXPECT_EQ(keys, (std::vector<uint32_t>{0x780C0000, 0x784B0000, 0x79120000, 0x79130000, 0x79140000, 0x79150000,
                                         0x79160000, 0x781F0000, 0x790A0000, 0x79110000, 0x78180000, 0x780D0000,
                                         0x680B0000, 0x79080000, 0x79060000, 0x79070000, 0x78300000, 0x78310000,
                                         0x78320000, 0x78330000}));
  // The changed-slot masks are checked as well as the dirty words, because a mask left over would
  // make the next draw send slots that did not change.
  EXPECT_EQ(hw().dirty.pipelineDirty | hw().dirty.fixedFunctionDirty | hw().dirty.streamOutDirty, 0u);
  for (const ChangedSlotMasks& m : shadow().changedSlots)
    EXPECT_EQ(m.buffers | m.images | m.textures, 0u);
}

TEST_F(DrawValidationTest, TheFirstPushConstantAllocationDividesTheSpaceForShapeZero) {
  hw().dirty = onlyBits({37});
  const test::DecodedBatch b = appended([&] { validate(0); });
  ASSERT_EQ(b.Commands.size(), 5u);
  // Start in bits 31:16, size in 15:0: vertex 0/16, hull, domain and
  // geometry 16/0, pixel 16/16.
  const uint32_t expected[5] = {0 << 16 | 16, 16 << 16, 16 << 16, 16 << 16, 16 << 16 | 16};
  // The pixel stage reads 16 << 16 | 16 = 0x00100010, so it starts at 16 with size 16. The unused
  // stages have size 0 and start where the vertex part ends.
  for (uint32_t i = 0; i < 5; ++i) {
    // The mask leaves out header bits 15:8 and keeps the opcode and the length. The stages follow
    // one another in steps of 1 << 16, from vertex to pixel.
    EXPECT_EQ(b.Commands[i].Header.Raw & 0xFFFF00FFu, 0x79120000u + (i << 16));
    EXPECT_EQ(b.Commands[i].dword(1), expected[i]) << i;
  }
}

TEST_F(DrawValidationTest, TheUrbAllocationGivesEachStageOfTheShapeItsRegion) {
  UrbConfig& urb = hw().urbConfig;
  urb.urbStart = 5;
  // An entry size of 2 and 32 entries. The command holds the size less one, so dword 1 becomes 32
  // | 1 << 16 | 5 << 25 = 0x0A010020.
  urb.allocation[0] = {2, 32};
  hw().pipelineShape = 0;
  test::DecodedBatch b = appended([&] { emitUrbAllocation(gpu); });
  ASSERT_EQ(b.Commands.size(), 4u);
  EXPECT_EQ(b.Commands[0].dword(1), 32u | 1u << 16 | 5u << 25);
  for (uint32_t i = 1; i < 4; ++i) {
    EXPECT_EQ(b.Commands[i].Header.Raw, 0x78300000u + (i << 16));
    EXPECT_EQ(b.Commands[i].dword(1), 5u << 25) << "count 0, size 0, start 5";
  }

  // Shape 3: each stage starts after the regions before it; a stage with
  // no entries at the URB start.
  urb.allocation[1] = {3, 8};
  // The domain stage has a region but no entries. Its command then carries the plain URB start and
  // a zero size field, while its region still counts for the start of the geometry stage behind
  // it.
  urb.allocation[2] = {1, 0};
  urb.allocation[3] = {4, 10};
  hw().pipelineShape = 3;
  b = appended([&] { emitUrbAllocation(gpu); });
  ASSERT_EQ(b.Commands.size(), 4u);
  const uint32_t* region = urb.split[3];
  EXPECT_EQ(b.Commands[1].dword(1), 8u | 2u << 16 | (5 + region[0]) << 25);
  EXPECT_EQ(b.Commands[2].dword(1), 5u << 25);
  // The start field has seven bits, 31:25, so the sum is cut to 7 bits before it is shifted into
  // place.
  EXPECT_EQ(b.Commands[3].dword(1), 10u | 3u << 16 | ((5 + region[0] + region[1] + region[2]) & 127) << 25);

  // Shape 1 has no tessellation stages: their allocations count as none.
  hw().pipelineShape = 1;
  // The allocations still hold the values of shape 3, such as {3, 8} for the hull. The shape alone
  // decides that they are sent as empty, so the stored values need no reset on a shape change.
  b = appended([&] { emitUrbAllocation(gpu); });
  EXPECT_EQ(b.Commands[1].dword(1), 5u << 25);
  EXPECT_EQ(b.Commands[2].dword(1), 5u << 25);
}

TEST_F(DrawValidationTest, TheUrbFlushesComeWithTheirPlatforms) {
  hw().pipelineShape = 0;
  // With UrbFlushes on there is at least one flush before the allocations. The serial step adds
  // another in front of it, the reload adds a register load from memory between the two, and the
  // plain step adds an empty flush in front.
  struct Case {
    bool serial, reload, plain;
    std::vector<uint32_t> headers;
  } cases[] = {
      {false, false, false, {kPipeControl}},
      {true, false, false, {kPipeControl, kPipeControl}},
      {true, true, false, {kPipeControl, 0x14C00002, kPipeControl}},
      {false, false, true, {kPipeControl, kPipeControl}},
  };
  setWorkaround(Workaround::UrbFlushes);
  for (const Case& c : cases) {
    setWorkaround(Workaround::SerialFlushBeforeState, c.serial);
    setWorkaround(Workaround::SerialReloadFromMemory, c.reload);
    setWorkaround(Workaround::PlainFlushBeforeState, c.plain);
    const test::DecodedBatch b = appended([&] { emitUrbAllocation(gpu); });
    std::vector<uint32_t> expected = c.headers;
    for (uint32_t i = 0; i < 4; ++i)
      expected.push_back(0x78300000 + (i << 16));
    std::vector<uint32_t> found = headers(b);
    // Header bit 22 of the reload is the platform's cache choice.
    for (uint32_t& h : found)
      if ((h & 0xFF800000u) == 0x14800000u)
        h |= 1u << 22;
    EXPECT_EQ(found, expected);
    const std::vector<uint32_t> flushes = pipeControlDword1s(b);
    // Bit 24 is masked out, so this check covers the remaining flags only. back() is used because
    // the platform steps add their flushes before this one, never after it.
    EXPECT_EQ(flushes.back() & ~(1u << 24), 1u << 1 | 1u << 4 | 1u << 20) << "the last flush before the commands";
    if (c.serial) {
      EXPECT_EQ(flushes.front() & ~(1u << 24), 1u << 5 | 1u << 14 | 1u << 20) << "the serial-writing flush";
    }
    if (c.plain && !c.serial) {
      EXPECT_EQ(flushes.front(), 0x01000000u);
    }
  }
}

TEST_F(DrawValidationTest, AGeometryAllocationShrinkingBelowSixteenAddsAFlush) {
  setWorkaround(Workaround::GeometryUrbShrinkFlush);
  UrbConfig& urb = hw().urbConfig;
  // The flush needs each condition at once: 16 or more entries before and fewer now, dispatch mode
  // 3, a shape with a geometry stage, and bit 29 clear. 16 to 15 qualifies; 15 to 15 does not,
  // since it was below sixteen already.
  struct Case {
    uint32_t previous, now;
    int32_t mode;
    int32_t shape;
    bool commandPending;
    bool flush;
  } cases[] = {
      {16, 15, 3, 1, false, true},  {15, 15, 3, 1, false, false}, {16, 15, 2, 1, false, false},
      {16, 15, 3, 0, false, false}, {16, 15, 3, 1, true, false},  {32, 8, 3, 3, false, true},
  };
  for (const Case& c : cases) {
    // In a running context these two values are recorded by the requirement check when it finds
    // the old allocation. They are set by hand here to test the emission alone.
    urb.previousGsEntries = c.previous;
    urb.previousDispatchMode = c.mode;
    urb.allocation[3] = {2, c.now};
    hw().pipelineShape = c.shape;
    hw().dirty = c.commandPending ? onlyBits({29}) : HardwareDirtyBits{};
    const test::DecodedBatch b = appended([&] { emitUrbAllocation(gpu); });
    ASSERT_GE(b.Commands.size(), 4u);
    // The extra flush comes after the four allocations, as the fifth command, unlike the flushes
    // of the URB step, which come before them.
    EXPECT_EQ(b.Commands.size(), c.flush ? 5u : 4u) << c.previous << " -> " << c.now;
    if (c.flush) {
      EXPECT_EQ(b.Commands[4].Header.Raw, kPipeControl);
      EXPECT_EQ(b.Commands[4].dword(1), 0x01000000u | 1u << 1 | 1u << 20);
    }
  }
}

TEST_F(DrawValidationTest, TheGeometryRequirementMeetsTheMinimumOfItsDispatchMode) {
  UrbConfig& urb = hw().urbConfig;
  // With fewer than 16 entries available, the cap to the maximum could change the counts below
  // before the rounding is seen.
  ASSERT_GE(urb.gs.maxEntries, 16u);
  // The table is indexed by entry size and then by shape. With entries of size 4 the count has to
  // be a multiple of 8: mode 3 lifts 5 to 8, mode 1 lifts its minimum of 2 to 8, and mode 5 has no
  // minimum, so 5 drops to 0.
  urb.gsTable[4].combination[1] = {4, 5};
  EXPECT_EQ(lookUpUrbRequirement(urb, UrbStage::Geometry, 4, 1, 3), makeUrbRequirement(4, 8));
  EXPECT_EQ(lookUpUrbRequirement(urb, UrbStage::Geometry, 4, 1, 1), makeUrbRequirement(4, 8)) << "2 rounded up to 8";
  EXPECT_EQ(lookUpUrbRequirement(urb, UrbStage::Geometry, 4, 1, 5), makeUrbRequirement(4, 0)) << "5 rounded down";
  // Entries of size 12 are not rounded to eights. Mode 3 still lifts 5 to its minimum of 8, while
  // mode 2 leaves 5 as it is.
  urb.gsTable[12].combination[3] = {12, 5};
  EXPECT_EQ(lookUpUrbRequirement(urb, UrbStage::Geometry, 12, 3, 3), makeUrbRequirement(12, 8));
  EXPECT_EQ(lookUpUrbRequirement(urb, UrbStage::Geometry, 12, 3, 2), makeUrbRequirement(12, 5));
  // A count above the stage's maximum is cut to that maximum, so a table entry can never ask for
  // more than the platform has.
  urb.gsTable[12].combination[3] = {12, urb.gs.maxEntries + 9};
  EXPECT_EQ(lookUpUrbRequirement(urb, UrbStage::Geometry, 12, 3, 0), makeUrbRequirement(12, urb.gs.maxEntries));
  urb.gsTable[4].combination[2] = {4, 5};
  EXPECT_EQ(lookUpUrbRequirement(urb, UrbStage::Geometry, 4, 2, 3), makeUrbRequirement(4, 5)) << "no geometry stage";
  urb.vsTable[2].combination[0] = {2, 5};
  EXPECT_EQ(lookUpUrbRequirement(urb, UrbStage::Vertex, 2, 0, 3), makeUrbRequirement(2, 5));
  // An entry size beyond the stage's maximum gives 0 instead of a table row.
  EXPECT_EQ(lookUpUrbRequirement(urb, UrbStage::Vertex, urb.vs.maxEntrySize + 1, 0), 0u);
}

TEST_F(DrawValidationTest, TheShapeRegisterIsWrittenWhenTheModeChanges) {
  setWorkaround(Workaround::ShapeRegister);
  // The two low bits of the offset are ignored when the register is picked out; loads of other
  // registers in the same validation are passed over.
  const auto shapeWrites = [](const test::DecodedBatch& b) {
    std::vector<uint32_t> values;
    for (const test::DecodedCommand& c : b.Commands)
      if (c.Header.Raw == kRegisterLoad && (c.dword(1) & ~3u) == 0xB034)
        values.push_back(c.dword(2));
    return values;
  };
  // The value is compared, not the shape. The shapes 1, 2 and 3 share the value 0, so 2 to 1
  // writes nothing, while each step into or out of shape 0 writes. The very first step writes even
  // though its value is 0.
  struct Step {
    int32_t shape;
    std::vector<uint32_t> values;
  } steps[] = {{3, {0}}, {3, {}}, {0, {0x08000000}}, {1, {0}}, {0, {0x08000000}}, {2, {0}}, {1, {}}};
  for (const Step& s : steps) {
    hw().dirty = onlyBits({79});
    EXPECT_EQ(shapeWrites(appended([&] { validate(s.shape); })), s.values) << "shape " << s.shape;
  }
}

TEST_F(DrawValidationTest, TheDepthStencilOptimisationSwitchesWithItsSequence) {
  // Calls the two switches directly, without a validation, so that the list holds the commands of
  // the sequence and nothing else.
  const auto sequence = [&](bool enable) {
    return appended([&] { enable ? enableDepthStencilOptimisation(gpu) : disableDepthStencilOptimisation(gpu); });
  };
  EXPECT_TRUE(sequence(false).Commands.empty()) << "already off";
  test::DecodedBatch b = sequence(true);
  // The upper half of the value selects the bits to change and the lower half gives their new
  // state. Bit 5 goes on with 0x00200020 and off with 0x00200000; the other bits of the register
  // are left alone.
  EXPECT_EQ(registerLoads(b), (std::vector<std::pair<uint32_t, uint32_t>>{{0x7000, 0x00200020}}));
  ASSERT_GE(b.Commands.size(), 4u);
  EXPECT_EQ(b.Commands.back().Header.Raw, kPipeControl);
  EXPECT_EQ(b.Commands.back().dword(1) & 0x00FFFFFF, 1u << 0 | 1u << 12 | 1u << 13 | 1u << 14)
      << "the serial-writing flush ends it";
  const std::vector<uint32_t> flushes = pipeControlDword1s(b);
  // Counted from the end, because the platform steps add their flushes earlier in the sequence and
  // would shift a position counted from the front.
  EXPECT_EQ(flushes[flushes.size() - 2], 0x01000000u | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 10 | 1u << 11);
  EXPECT_TRUE(sequence(true).Commands.empty()) << "already on";
  EXPECT_EQ(registerLoads(sequence(false)), (std::vector<std::pair<uint32_t, uint32_t>>{{0x7000, 0x00200000}}));

  // Each platform step adds its flushes before the invalidate.
  setWorkaround(Workaround::DepthStencilOptimisationStall);
  setWorkaround(Workaround::PlainFlushBeforeState);
  // Must be taken before b is overwritten: this is the count of the enabling sequence without
  // platform steps. The two steps turned on above add one flush each.
  const size_t plain = pipeControlDword1s(b).size();
  b = sequence(true);
  EXPECT_EQ(pipeControlDword1s(b).size(), plain + 2);
  EXPECT_EQ(registerLoads(b).size(), 1u);
}

TEST_F(DrawValidationTest, TheOptimisationIsWantedOnlyWhenEveryImageAllowsIt) {
  uint32_t extra[2] = {0x784F0000, 1u << 31 | 1u << 26 | 1u << 5};
  ShadowStateBlock& s = shadow();
  // Puts the images into the one state in which the optimisation is wanted. Each row then changes
  // a single thing, so a false result can be blamed on that change.
  const auto reset = [&] {
    s.depthBuffer[1] = 1u << 22;
    s.pixelDispatch[1] = 0;
    s.rasterState[1] = 0;
    s.blendState[kBlendStateCommonDword] = 0;
    s.stencilBuffer[1] = 1u << 31;
    s.depthStencil[1] = 1u << 3;
    extra[1] = 1u << 31 | 1u << 26 | 1u << 5;
  };
  reset();
  EXPECT_TRUE(needsDepthStencilOptimisation(s, extra));
  EXPECT_FALSE(needsDepthStencilOptimisation(s, nullptr)) << "no fragment variant";
  // Two ways lead to true at the end: the depth-test bit 3 from reset(), or the stencil-write bit
  // 2. The last two rows replace bit 3 with bit 2, and then the result depends on bit 27 of the
  // depth buffer image.
  struct Case {
    const char* what;
    std::function<void()> change;
    bool wanted;
  } cases[] = {
      {"null depth surface", [&] { s.depthBuffer[1] |= 7u << 29; }, false},
      {"no hierarchical depth", [&] { s.depthBuffer[1] &= ~(1u << 22); }, false},
      {"dispatch 20:19 = 1", [&] { s.pixelDispatch[1] = 1u << 19; }, false},
      {"dispatch 20:19 = 2", [&] { s.pixelDispatch[1] = 2u << 19; }, true},
      {"early control 2", [&] { s.pixelDispatch[1] = 2u << 21; }, false},
      {"dispatch 1:0 = 2", [&] { s.pixelDispatch[1] = 2; }, false},
      {"raster 20:18", [&] { s.rasterState[1] = 1u << 18; }, false},
      {"kernel bit 31 clear", [&] { extra[1] &= ~(1u << 31); }, false},
      {"kernel bit 28", [&] { extra[1] |= 1u << 28; }, false},
      {"kernel bit 29", [&] { extra[1] |= 1u << 29; }, false},
      {"kernel 27:26 = 0", [&] { extra[1] &= ~(3u << 26); }, false},
      {"alpha to coverage", [&] { s.blendState[kBlendStateCommonDword] = 1u << 31; }, false},
      {"alpha test", [&] { s.blendState[kBlendStateCommonDword] = 1u << 27; }, false},
      {"stencil off", [&] { s.stencilBuffer[1] = 0; }, false},
      {"no depth test bit", [&] { s.depthStencil[1] = 0; }, false},
      {"kernel bit 5 clear", [&] { extra[1] &= ~(1u << 5); }, false},
      {"stencil write with depth bit 27", [&] { s.depthStencil[1] = 1u << 2, s.depthBuffer[1] |= 1u << 27; }, true},
      {"stencil write without depth bit 27", [&] { s.depthStencil[1] = 1u << 2; }, false},
  };
  for (const Case& c : cases) {
    reset();
    c.change();
    EXPECT_EQ(needsDepthStencilOptimisation(s, extra), c.wanted) << c.what;
  }
}

TEST_F(DrawValidationTest, TheClosingStepsFollowTheirPlatformsAndBits) {
  setWorkaround(Workaround::DepthStallAfterPixelState);
  // The rows with 0 are neighbours of bits that count, such as 33 beside 34 and 53 beside 52 and
  // 54, and so they catch a mask that is off by one bit.
  struct Case {
    std::vector<uint32_t> bits;
    size_t stalls;
  } cases[] = {{{34}, 1}, {{42}, 1}, {{47}, 1}, {{52}, 1}, {{54}, 1}, {{56}, 1}, {{57}, 1}, {{58}, 1},
               {{33}, 0}, {{53}, 0}, {{59}, 0}, {{79}, 0}};
  for (const Case& c : cases) {
    hw().dirty = HardwareDirtyBits{};
    for (uint32_t n : c.bits)
      setDirtyBit(hw().dirty, n);
    std::vector<uint32_t> stalls;
    // The exact value is compared: bit 24 and bit 13 with no other flag. Other pipe controls that
    // a bit brings along are not counted as stalls.
    for (uint32_t d1 : pipeControlDword1s(appended([&] { validate(0); })))
      if (d1 == 0x01002000)
        stalls.push_back(d1);
    EXPECT_EQ(stalls.size(), c.stalls) << c.bits[0];
  }

  // The optimisation is re-decided only for the bits that can change it.
  setWorkaround(Workaround::DepthStallAfterPixelState, false);
  setWorkaround(Workaround::DepthStencilOptimisation);
  // The optimisation is marked as on while the shadow images do not ask for it. Any new decision
  // must then turn it off, which shows as a register write; no write means no decision was made.
  shadow().depthStencilOptimisationOn = 1;
  hw().dirty = onlyBits({79});
  EXPECT_TRUE(registerLoads(appended([&] { validate(0); })).empty());
  for (uint32_t n : {87u, 35u, 75u, 36u, 57u, 58u, 59u, 60u, 77u}) {
    // The previous round turned the optimisation off, so it has to be marked as on again before
    // each bit.
    shadow().depthStencilOptimisationOn = 1;
    hw().dirty = onlyBits({n});
    EXPECT_EQ(registerLoads(appended([&] { validate(0); })),
              (std::vector<std::pair<uint32_t, uint32_t>>{{0x7000, 0x00200000}}))
        << n;
  }
}

TEST_F(DrawValidationTest, AZeroAttributeCountIsSentAsOneWhereThePlatformNeedsIt) {
  uint32_t* image = shadow().attributeSetup;
  // The attribute count sits in bits 27:22 and is zero here. The two other fields are filled so
  // that a change to them would be noticed.
  image[1] = 2u << 5 | 3u << 8;
  const uint32_t imageDword1 = image[1];
  hw().dirty = onlyBits({33});
  EXPECT_EQ(appended([&] { validate(0); }).Commands.at(0).dword(1), imageDword1) << "sent as it is";
  setWorkaround(Workaround::NoZeroAttributeCount);
  hw().dirty = onlyBits({33});
  const test::DecodedBatch b = appended([&] { validate(0); });
  // The replacement is not the image with a count of one patched in: the fields at bits 5 and 8
  // are gone, and bit 28 is set as well.
  EXPECT_EQ(b.Commands.at(0).dword(1), 1u << 22 | 1u << 28);
  EXPECT_EQ(image[1], imageDword1) << "the image keeps its own values";
  // With a count of five there is nothing to replace, so the image goes out unchanged although the
  // platform step is still on.
  image[1] |= 5u << 22;
  hw().dirty = onlyBits({33});
  EXPECT_EQ(appended([&] { validate(0); }).Commands.at(0).dword(1), image[1]);
}

TEST_F(DrawValidationTest, AMultisampleCommandWithSamplesSetsTheMultisampledFlag) {
  // The sample count is stored as its logarithm from bit 1 up, so 2 means four samples. The last
  // row shows that the flag is only ever raised here: a command with one sample leaves a flag of 1
  // in place.
  struct Case {
    uint32_t log2Samples;
    uint32_t flagBefore, flagAfter;
  } cases[] = {{0, 0, 0}, {2, 0, 1}, {0, 1, 1}};
  for (const Case& c : cases) {
    shadow().multisample[1] = c.log2Samples << 1;
    hw().multisampledRendering = c.flagBefore;
    hw().dirty = onlyBits({66});
    validate(0);
    EXPECT_EQ(hw().multisampledRendering, c.flagAfter) << c.log2Samples;
  }
}

TEST_F(DrawValidationTest, TheVertexAllocationSetsTheVertexStageWorkaround) {
  // Bit 16 raises the flag where the platform needs it. The neighbouring bit 17 does not, and
  // neither does bit 16 with the platform step off.
  struct Case {
    bool workaround;
    uint32_t bit;
    uint8_t flag;
  } cases[] = {{true, 16, 1}, {true, 17, 0}, {false, 16, 0}};
  for (const Case& c : cases) {
    setWorkaround(Workaround::VertexUrbWorkaround, c.workaround);
    hw().vertexStageWorkaround = 0;
    hw().dirty = onlyBits({c.bit});
    validate(0);
    EXPECT_EQ(hw().vertexStageWorkaround, c.flag) << c.bit;
  }
}

TEST_F(DrawValidationTest, AWorstCaseValidationStaysInsideTheHeadroom) {
  // Every platform step on, every state dirty, the batch filled to one dword
  // short of the threshold: everything the validation writes fits in front
  // of the batch's end.
  for (Workaround w : kValidatorWorkarounds)
    setWorkaround(w);
  // Starting with the optimisation on means that a decision to turn it off adds its flushes and
  // register write to the measured length.
  shadow().depthStencilOptimisationOn = 1;
  noteGpuWork(gpu);
  fillBatchTo(batch().capacity - 4100);
  const uint32_t start = batch().len;
  const size_t before = submissions();
  markHardwareStateDirty(hw());
  // The force bit selects the validator of shape 3, whichever shape is set.
  setDirtyBit(hw().dirty, 80);
  EXPECT_EQ(validateDraw(gpu, kTopologyTriangleList), 1u);
  // Without this check a flush could hide an overflow, since the lengths compared below would then
  // come from two different batches.
  EXPECT_EQ(submissions(), before);
  EXPECT_LE(batch().len - start, 4096u);
  EXPECT_LE(batch().len, batch().capacity);
}


/// The disabled stage commands, dword by dword.
const std::vector<uint32_t> kDisabledHull = {0x781B0007, 0, 0, 0, 0, 0, 0, 0, 0};
// The disabled images are not simply zero after the header: this one and the geometry one carry
// fixed values, so clearing a shadow image would not be enough to disable its stage.
const std::vector<uint32_t> kDisabledTessellator = {0x781C0002, 0, 0x427C0000, 0x42800000};
const std::vector<uint32_t> kDisabledDomain = {0x781D0009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<uint32_t> kDisabledGeometry = {0x78110008, 0, 0, 0, 0, 0, 0x00020000, 0, 0, 0};

// The size comes from the array type, so the whole shadow image is compared, and an image of
// another length than expected is unequal too.
template <size_t N> std::vector<uint32_t> image(const uint32_t (&dwords)[N]) {
  return std::vector<uint32_t>(dwords, dwords + N);
}
// Fills an image with a pattern that no disabled command contains. If the image equals the
// disabled command afterwards, the code under test must have written it.
template <size_t N> void scribble(uint32_t (&dwords)[N]) {
  for (uint32_t& d : dwords)
    d = 0xDEADBEEF;
}

TEST_F(DrawValidationTest, EachShapeChangeMovesTheLastStageBitsAndDisablesWhatLeaves) {
  enum : uint8_t { V = 0, G = 1, D = 2 };
  // Example 0 to 1: the vertex key loses bits 1 and 3, the geometry key gains bits 0 and 1, and
  // both variants are marked with bits 10 and 13. A stage that leaves the shape is not marked: 1
  // to 2 marks the domain with bit 12 and not the geometry. Between 1 and 3 geometry stays last
  // and nothing moves.
  struct Case {
    int32_t from, to;
    uint8_t last;
    bool tessellationDisabled, geometryDisabled;
    // The key byte and bits the source values 1 (first) and 1 (second)
    // land in; -1 for no move.
    int8_t sourceKey, targetKey;
    std::vector<uint32_t> variantBits;
  } cases[] = {
      {0, 1, G, false, false, V, G, {10, 13}}, {0, 3, G, false, false, V, G, {10, 13}},
      {0, 2, D, false, false, V, D, {10, 12}}, {1, 0, V, false, true, G, V, {10}},
      {1, 2, D, false, true, G, D, {12}},      {1, 3, G, false, false, -1, -1, {}},
      {2, 1, G, true, false, D, G, {13}},      {2, 3, G, false, false, D, G, {12, 13}},
      {2, 0, V, true, false, D, V, {10}},      {3, 1, G, true, false, -1, -1, {}},
      {3, 2, D, false, true, G, D, {12}},      {3, 0, V, true, true, G, V, {10}},
  };
  // The last-stage bits of each key's first byte: vertex 1 and 3, geometry
  // 0 and 1, domain 0 and 7.
  const uint8_t bits[3][2] = {{1, 3}, {0, 1}, {0, 7}};
  // Returns a reference, so the same lambda both plants the source bits and reads the result.
  const auto keyByte = [&](int8_t key) -> uint8_t& {
    return key == V ? hw().stageKeys.vertex[0] : key == G ? hw().stageKeys.geometry[0] : hw().stageKeys.domain[0];
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    hw().pipelineShape = c.from;
    hw().dirty = HardwareDirtyBits{};
    hw().stageKeys.vertex[0] = hw().stageKeys.geometry[0] = hw().stageKeys.domain[0] = 0;
    if (c.sourceKey >= 0)
      keyByte(c.sourceKey) = uint8_t(1u << bits[c.sourceKey][0] | 1u << bits[c.sourceKey][1]);
    // Bit 5 of the vertex key is not a last-stage bit. It is set in every row to show that a move
    // clears just the two bits it carries and not the whole byte.
    const uint8_t unmoved = uint8_t(1u << 5);
    hw().stageKeys.vertex[0] |= unmoved;
    scribble(shadow().hullStage);
    scribble(shadow().tessellatorStage);
    scribble(shadow().domainStage);
    scribble(shadow().geometryStage);
    setPipelineShapeOnProgramUse(gpu, c.to);
    EXPECT_EQ(hw().pipelineShape, c.to);
    for (uint8_t s = 0; s < 3; ++s)
      EXPECT_EQ(hw().lastStageFlags[s], s == c.last ? 1 : 0) << int(s);
    // Compared as a boolean in both directions: an image of a stage that stays, or was never
    // there, must also keep its scribbled content.
    EXPECT_EQ(image(shadow().hullStage) == kDisabledHull, c.tessellationDisabled);
    EXPECT_EQ(image(shadow().tessellatorStage) == kDisabledTessellator, c.tessellationDisabled);
    EXPECT_EQ(image(shadow().domainStage) == kDisabledDomain, c.tessellationDisabled);
    EXPECT_EQ(image(shadow().geometryStage) == kDisabledGeometry, c.geometryDisabled);
    // A stage that leaves raises the force bit, and the next draw then runs the validator of shape
    // 3. A stage that merely joins does not raise it.
    EXPECT_EQ(dirtyBit(hw().dirty, 80), c.tessellationDisabled || c.geometryDisabled);
    if (c.sourceKey >= 0) {
      const uint8_t target = keyByte(c.targetKey) & uint8_t(~(c.targetKey == V ? unmoved : 0));
      EXPECT_EQ(target, uint8_t(1u << bits[c.targetKey][0] | 1u << bits[c.targetKey][1]));
      EXPECT_EQ(keyByte(c.sourceKey) & uint8_t(~(c.sourceKey == V ? unmoved : 0)), 0) << "moved, not copied";
    }
    EXPECT_NE(hw().stageKeys.vertex[0] & unmoved, 0) << "other key bits stay";
    HardwareDirtyBits expected = onlyBits({});
    for (uint32_t n : c.variantBits)
      setDirtyBit(expected, n);
    EXPECT_EQ(hw().dirty.pipelineDirty & uint64_t(0x1F) << 10, expected.pipelineDirty);
  }
}

TEST_F(DrawValidationTest, ProgramUseDividesThePushConstantSpaceForTheNewShape) {
  hw().pipelineShape = 3;
  // The row pointer starts away from the row of shape 0, so the allocations checked below prove
  // that the change moved it.
  shadow().pushConstantAllocRow = shadow().pushConstantAllocTable + 30;
  hw().dirty = HardwareDirtyBits{};
  changeProgramPipelineShape(gpu, 0);
  EXPECT_EQ(hw().pipelineShape, 0);
  EXPECT_TRUE(dirtyBit(hw().dirty, 37));
  EXPECT_TRUE(dirtyBit(hw().dirty, 80));
  const test::DecodedBatch b = appended([&] { validate(0); });
  // The force bit makes the draw send other state too, so the five allocations are picked by
  // opcode. They are divided for shape 0 although the validator of shape 3 ran, which shows that
  // the division follows the shape and not the validator.
  std::vector<uint32_t> allocations;
  for (const test::DecodedCommand& c : b.Commands)
    if ((c.Header.Raw >> 16) >= 0x7912 && (c.Header.Raw >> 16) <= 0x7916)
      allocations.push_back(c.dword(1));
  EXPECT_EQ(allocations, (std::vector<uint32_t>{16, 16u << 16, 16u << 16, 16u << 16, 16u << 16 | 16}));
  hw().dirty = HardwareDirtyBits{};
  changeProgramPipelineShape(gpu, 0);
  EXPECT_FALSE(dirtyBit(hw().dirty, 37)) << "the same shape changes nothing";
}

TEST_F(DrawValidationTest, TheProvokingVertexShapeChangeLeavesThePushConstantsAlone) {
  hw().pipelineShape = 0;
  hw().dirty = HardwareDirtyBits{};
  hw().stageKeys.vertex[0] = 1u << 1 | 1u << 3;
  hw().stageKeys.geometry[0] = 0;
  // Set beforehand so that the clearing is visible. This is the difference from a change on
  // program use, which moves the last-stage bits and makes geometry the last stage.
  hw().lastStageFlags[1] = 1;
  const uint32_t* row = shadow().pushConstantAllocRow;
  setPipelineShape(gpu, 1);
  // The vertex bits 1 and 3, 0x0A, appear as geometry bits 0 and 1, 0x03. The vertex key keeps its
  // bits, so the way back to shape 0 has nothing to restore.
  EXPECT_EQ(hw().stageKeys.geometry[0], 0x3) << "copied into geometry bits 0 and 1";
  EXPECT_EQ(hw().stageKeys.vertex[0], 1u << 1 | 1u << 3) << "and kept in the vertex key";
  EXPECT_EQ(hw().lastStageFlags[1], 0) << "geometry does not become the last stage";
  EXPECT_TRUE(dirtyBit(hw().dirty, 13));
  EXPECT_FALSE(dirtyBit(hw().dirty, 80));
  scribble(shadow().geometryStage);
  setPipelineShape(gpu, 0);
  EXPECT_EQ(image(shadow().geometryStage), kDisabledGeometry);
  EXPECT_TRUE(dirtyBit(hw().dirty, 80));
  EXPECT_FALSE(dirtyBit(hw().dirty, 37));
  // The pointer itself is compared: this kind of change neither picks another row nor marks bit
  // 37.
  EXPECT_EQ(shadow().pushConstantAllocRow, row);
}

TEST_F(DrawValidationTest, AUrbAllocationGrowsOnlyWhenTheVariantOutgrowsIt) {
  UrbConfig& urb = hw().urbConfig;
  const uint32_t region = urb.split[0][0];
  ASSERT_GT(region, 0u);
  // Integer division, so the tolerance is rounded down. It is a share of the stage's maximum, not
  // of the current allocation.
  const uint32_t fivePercent = urb.vs.maxEntries * 5 / 100;
  // Growth is tolerated up to the limit so that small changes do not lead to new allocations. The
  // region counts in units of 8 KiB and an entry in units of 64 bytes: one unit of region holds
  // 8192 / 64 = 128 entries of size 1, and a 129th forces the change even though the variant needs
  // less.
  struct Case {
    const char* what;
    UrbStageAllocation allocated;
    UrbStageAllocation needed;
    bool changes;
  } cases[] = {
      {"larger entries", {2, 32}, {3, 32}, true},
      {"smaller entries", {3, 32}, {2, 32}, false},
      {"fewer entries", {2, 64}, {2, 32}, false},
      {"growth of five percent", {2, 32}, {2, 32 + fivePercent}, false},
      {"growth beyond five percent", {2, 32}, {2, 33 + fivePercent}, true},
      {"a region too small for the allocation", {1, region * 8192 / 64 + 1}, {1, 1}, true},
      {"a region that just holds it", {1, region * 8192 / 64}, {1, 1}, false},
  };
  for (const Case& c : cases) {
    urb.allocation[0] = c.allocated;
    // One requirement for each shape; the last argument of the check selects among them, here
    // shape 0.
    const UrbRequirement needs[4] = {makeUrbRequirement(c.needed.entrySize, c.needed.entryCount), 0, 0, 0};
    EXPECT_EQ(checkUrbRequirement(urb, UrbStage::Vertex, needs, 0), c.changes) << c.what;
    const UrbStageAllocation after = c.changes ? c.needed : c.allocated;
    EXPECT_EQ(urb.allocation[0].entrySize, after.entrySize) << c.what;
    EXPECT_EQ(urb.allocation[0].entryCount, after.entryCount) << c.what;
  }
  EXPECT_FALSE(checkUrbRequirement(urb, UrbStage::Vertex, nullptr, 0)) << "no variant";

  // The geometry check records the count it found and, through the shape
  // re-check, the variant's dispatch mode.
  const UrbRequirement geometry[4] = {0, makeUrbRequirement(2, 24), 0, makeUrbRequirement(2, 24)};
  // 16 entries are allocated and the variant needs 24 in shape 1, so the check finds 16 and
  // records it as the previous count.
  urb.allocation[3] = {2, 16};
  hw().stageUrbNeeds[3] = geometry;
  hw().geometryDispatchMode = 3;
  hw().pipelineShape = 0;
  hw().dirty = HardwareDirtyBits{};
  setPipelineShapeOnProgramUse(gpu, 1);
  EXPECT_EQ(urb.previousGsEntries, 16u);
  EXPECT_EQ(urb.previousDispatchMode, 3);
  // The growth of 8 is beyond five percent only on a platform with a small maximum: up to 159
  // entries the tolerance is 7 or less, from 160 on it is 8 or more. The expectation is computed
  // so that it holds on both.
  EXPECT_EQ(dirtyBit(hw().dirty, 19), 24 - 16 > int(urb.gs.maxEntries * 5 / 100));
  // The requirements are a local array, so the pointer must not outlive this test.
  hw().stageUrbNeeds[3] = nullptr;
}


/// Declarations of a fragment stage and the last stage before it.
struct RoutingFixture {
  // Input i gets the attribute id i + 1, so an id is never equal to its input's index and a mix-up
  // of the two shows.
  uint8_t ids[40] = {};
  uint8_t inputDescriptors[40][4] = {};
  // Indexed by attribute id, not by input. A value of -1 means the last stage does not write that
  // attribute.
  int8_t slots[256];
  uint8_t slotDescriptors[kRoutingOutputSlots][4] = {};
  FragmentInputDecl in{};
  LastStageOutputDecl out{};
  RoutingState state{};
  uint32_t setup[6] = {0x781F0004, 0, 0, 0, 0, 0};
  uint32_t routing[11] = {0x78510009};

  explicit RoutingFixture(uint32_t inputs) {
    for (int8_t& s : slots)
      s = -1;
    for (uint32_t i = 0; i < inputs; ++i)
      ids[i] = uint8_t(i + 1);
    in = FragmentInputDecl{inputs, 0, ids, inputDescriptors, -1, 0, 0};
    // Both declarations point into this object's own arrays, so a fixture must be used in place: a
    // copy would still refer to the arrays of the original.
    out = LastStageOutputDecl{8, 8, slots, slotDescriptors, 0, 0, 0, 0, {0, 0}};
    state.attributeCount = inputs;
  }
  /// The last stage writes the input's attribute into \p slot.
  void writes(uint32_t input, int8_t slot) { slots[ids[input]] = slot; }
  void run() { computeAttributeRouting(out, in, state, setup, routing); }
  // Two entries share a dword, the even one in the low half, after the header in dword 0. Entry 1
  // is the upper half of routing[1] and entry 2 the lower half of routing[2].
  uint16_t entry(uint32_t j) const { return uint16_t(routing[1 + j / 2] >> (16 * (j % 2))); }
};

TEST(AttributeRouting, MoreThanSixteenRoutedInputsStartAtInputSixteen) {
  // There are only sixteen entries, so with 18 inputs they serve the inputs from 16 on. Entry 0
  // then stands for input 16 and carries bit 11, and bit 21 of the setup is set, while the
  // attribute count remains 18.
  RoutingFixture r(18);
  r.writes(16, 3);
  r.writes(17, 5);
  r.run();
  EXPECT_EQ(r.entry(0), 3u | 1u << 11) << "input 16 from slot 3, entry 0 bit 11";
  EXPECT_EQ(r.entry(1), 5u);
  for (uint32_t j = 2; j < 16; ++j)
    EXPECT_EQ(r.entry(j), 0u) << j;
  EXPECT_EQ((r.setup[1] >> 22) & 0x3F, 18u);
  EXPECT_NE(r.setup[1] & 1u << 21, 0u);

  RoutingFixture few(16);
  few.writes(0, 2);
  few.run();
  EXPECT_EQ(few.entry(0), 2u) << "sixteen inputs start at input 0";
}

TEST(AttributeRouting, MissingInputsTakeTheirConstants) {
  // No input is written by the last stage, so each takes a constant. Bits 10:9 of an entry select
  // the constant and bits 15:12 the components it overrides: input 0 gets 1 << 9 | 0xF << 12 =
  // 0xF200.
  RoutingFixture r(6);
  r.inputDescriptors[1][0] = 1u << 6;
  r.inputDescriptors[2][1] = 1u << 0;
  r.inputDescriptors[3][1] = 1u << 5;
  r.inputDescriptors[4][1] = 1u << 5;
  r.state.spriteInputMask = 1u << 5;
  r.run();
  EXPECT_EQ(r.entry(0), 1u << 9 | 0xFu << 12) << "constant source 1, all overrides";
  EXPECT_EQ(r.entry(1), 0xFu << 12) << "constant source 0";
  EXPECT_EQ(r.entry(2), 0xFu << 12) << "constant source 0";
  EXPECT_EQ(r.entry(3), 3u << 9) << "constant source 3, no override without the origin bit";
  EXPECT_EQ(r.entry(5), 0u) << "a point-sprite input: the hardware supplies it";
  // The same inputs run again with this bit set. Only now does source 3 override component 0,
  // giving 0x1600 for input 4 instead of 0x0600.
  r.in.flags1 = 1u << 2;
  r.run();
  EXPECT_EQ(r.entry(4), 3u << 9 | 1u << 12) << "constant source 3 overriding component 0";
}

TEST(AttributeRouting, UnroutedInputsAreSkippedAndTheSpecialInputIsAdded) {
  RoutingFixture r(4);
  // Input 1 is marked as unrouted and takes no entry, so the later inputs move up: input 2 lands
  // in entry 1 and input 3 in entry 2. The attribute count of 3 below matches the routed inputs.
  r.inputDescriptors[1][0] = 1u << 3;
  r.in.unroutedCount = 1;
  r.writes(0, 1);
  r.writes(2, 2);
  r.writes(3, 4);
  r.in.specialInput = 5;
  r.state.attributeCount = 3;
  r.run();
  EXPECT_EQ(r.entry(0), 1u);
  EXPECT_EQ(r.entry(1), 2u | 3u << 9 | 1u << 13) << "input 2, with special input 5's constant in component 1";
  EXPECT_EQ(r.entry(2), 4u);
  EXPECT_EQ(r.entry(3), 0u);
}

TEST(AttributeRouting, TwoSidedColourUsesTheFollowingSlot) {
  // Two pairings count: second bytes 1 and 2, or first bytes with bit 6 and then bit 7. One is
  // enough, as the fifth row shows, but halves of different pairings do not combine, as in the
  // last.
  struct Case {
    bool twoSided;
    uint8_t here0, here1, next0, next1;
    bool following;
  } cases[] = {
      {true, 0, 1, 0, 2, true},          {false, 0, 1, 0, 2, false},    {true, 0, 1, 0, 0, false},
      {true, 1u << 6, 0, 1u << 7, 0, true}, {true, 1u << 6, 1, 0, 2, true}, {true, 1u << 6, 0, 0, 2, false},
  };
  for (const Case& c : cases) {
    RoutingFixture r(1);
    r.writes(0, 2);
    r.slotDescriptors[2][0] = c.here0;
    r.slotDescriptors[2][1] = c.here1;
    r.slotDescriptors[3][0] = c.next0;
    r.slotDescriptors[3][1] = c.next1;
    r.state.twoSidedColor = c.twoSided;
    r.run();
    EXPECT_EQ((r.entry(0) >> 6) & 1, c.following ? 1 : 0) << c.twoSided << int(c.here0) << int(c.here1);
  }
  RoutingFixture atLimit(1);
  // Slots 8 and 9 form a proper pair, yet the limit of 8 slots keeps the following one from being
  // used, so the entry is the bare slot number.
  atLimit.writes(0, 8);
  atLimit.slotDescriptors[8][1] = 1;
  atLimit.slotDescriptors[9][1] = 2;
  atLimit.state.twoSidedColor = true;
  atLimit.run();
  EXPECT_EQ(atLimit.entry(0), 8u) << "the slot limit ends the pair";
}

TEST(AttributeRouting, TheReadWindowAndTheFill) {
  RoutingFixture r(2);
  r.writes(0, 0);
  r.writes(1, 1);
  r.out.outputAttributeCount = 5;
  r.state.attributeCount = 5;
  // Old bits in the field at bit 8 must be cleared by the run and not merged with the new value.
  r.setup[1] = 7u << 8;
  r.run();
  EXPECT_EQ((r.setup[1] >> 5) & 7, 1u);
  EXPECT_EQ((r.setup[1] >> 8) & 7, 0u);
  // Outputs are read in pairs, so an odd count is rounded up: 5 outputs need 3 pairs.
  EXPECT_EQ((r.setup[1] >> 11) & 0x1F, 3u) << "(5 + 1) / 2";
  for (uint32_t j = 2; j < 5; ++j)
    EXPECT_EQ(r.entry(j), 0xFu << 12) << "filled up to the attribute count";
  EXPECT_EQ(r.entry(5), 0u);
  // Either this key bit or bit 3 of flags0 moves the start of the read window from 1 to 2. The key
  // bit is taken back below so that each is tested alone.
  r.state.lastStageKeyBit = true;
  r.run();
  EXPECT_EQ((r.setup[1] >> 5) & 7, 2u);
  r.state.lastStageKeyBit = false;
  r.out.flags0 = 1u << 3;
  r.run();
  EXPECT_EQ((r.setup[1] >> 5) & 7, 2u);
}

TEST(AttributeRouting, TheExtraAttributeAddsOneAndTheAlternativesNone) {
  RoutingFixture r(1);
  r.writes(0, 0);
  // Three different slots, so the number in entry 1 tells which attribute was chosen: 6 for the
  // extra one, 7 and 9 for the alternatives.
  r.slots[40] = 6;
  r.slots[41] = 7;
  r.slots[42] = 9;
  r.out.extraAttribute = 40;
  r.out.alternativeAttributes[0] = 41;
  r.out.alternativeAttributes[1] = 42;
  r.state.fragmentKeyByte0 = 1u << 6;
  r.state.fragmentKeyByte10 = 1u << 3 | 2u << 5;
  r.out.flags1 = 1u << 6;
  r.run();
  EXPECT_EQ((r.setup[1] >> 22) & 0x3F, 2u);
  EXPECT_EQ(r.entry(1), 6u);
  // With this key byte at zero the extra attribute is out. An alternative chosen by the output
  // flags still fills entry 1, but the attribute count stays 1.
  r.state.fragmentKeyByte10 = 0;
  r.out.flags1 = 1u << 7;
  r.run();
  EXPECT_EQ((r.setup[1] >> 22) & 0x3F, 1u);
  EXPECT_EQ(r.entry(1), 7u);
  r.out.flags1 = 0;
  r.out.flags2 = 1;
  r.run();
  EXPECT_EQ(r.entry(1), 9u);
  r.state.fragmentKeyByte0 = 0;
  r.run();
  EXPECT_EQ(r.entry(1), 0u) << "no extra attribute without key bit 6";
}

TEST_F(DrawValidationTest, TheRoutingIsSentAndACountChangeResendsTheSetup) {
  RoutingFixture r(3);
  r.writes(0, 1);
  hw().fragmentInputDecl = &r.in;
  hw().lastStageOutputDecl = &r.out;
  hw().fragmentAttributeCount = 3;
  hw().fragmentFlatInputMask = 0x4;
  hw().spriteInputMask = 0x2;
  // Differs from the 3 attributes the routing will report, which forces the setup command out even
  // though its own dirty bit is not set.
  shadow().attributeCountEmitted = 0;
  hw().dirty = onlyBits({76});
  test::DecodedBatch b = appended([&] { validate(0); });
  ASSERT_EQ(b.Commands.size(), 2u);
  EXPECT_EQ(b.Commands[0].Header.Raw, 0x78510009u);
  EXPECT_EQ(b.Commands[0].dword(1) & 0xFFFF, 1u);
  EXPECT_EQ(b.Commands[1].Header.Raw, 0x781F0004u) << "the count changed: the setup follows";
  EXPECT_EQ((b.Commands[1].dword(1) >> 22) & 0x3F, 3u);
  // Dwords 2 and 3 of the setup take the point-sprite mask and the flat-input mask, in this order;
  // the two different values would reveal a swap.
  EXPECT_EQ(b.Commands[1].dword(2), 0x2u);
  EXPECT_EQ(b.Commands[1].dword(3), 0x4u);
  hw().dirty = onlyBits({76});
  b = appended([&] { validate(0); });
  EXPECT_EQ(b.Commands.size(), 1u) << "the same count: the routing alone";
  // The declarations belong to the local fixture, so the context must not keep pointers to them.
  hw().fragmentInputDecl = nullptr;
  hw().lastStageOutputDecl = nullptr;
}


TEST_F(DrawValidationTest, TheRenderTargetModeFollowsTheFirstTargetsLayout) {
  HvqResourceInfo info{};
  KernelBuffer target{};
  target.resourceInfo = &info;
  // The flag numbers are byte times eight plus bit: byte 11 bit 7 is 95, byte 12 bit 0 is 96.
  const auto layout = [&](bool flag95, bool flag96) {
    HvqResourceFlags flags{};
    flags.assign(HvqFlagBit{11, 7}, flag95);
    flags.assign(HvqFlagBit{12, 0}, flag96);
    copyResourceFlags(info, flags);
  };
  uint32_t* kept = shadow().gtMode[0];
  // Bit 2 lies outside the mode field. It has to survive in every value below, which shows that
  // the kept value is updated and not replaced.
  kept[2] = 0x00000004;
  // The steps build on each other. A write puts 0x0300 in the upper half as the mask for bits 9:8
  // and the mode in the lower half, so mode 1 gives 0x03000104. The fourth step finds mode 2
  // already kept and sends nothing; the first finds mode 0.
  struct Step {
    bool flag95, flag96;
    bool writes;
    uint32_t value;
  } steps[] = {
      {false, false, false, 0x00000004}, {true, false, true, 0x03000104}, {true, true, true, 0x03000204},
      {false, true, false, 0x03000204},  {false, false, true, 0x03000004},
  };
  for (const Step& s : steps) {
    layout(s.flag95, s.flag96);
    const test::DecodedBatch b = appended([&] { updateRenderTargetModeRegister(gpu, &target); });
    EXPECT_EQ(kept[2], s.value) << s.flag95 << s.flag96;
    if (!s.writes) {
      EXPECT_TRUE(b.Commands.empty());
      continue;
    }
    ASSERT_EQ(b.Commands.size(), 2u);
    // The flush has to come before the register write, so that work already sent finishes under
    // the old mode.
    EXPECT_EQ(b.Commands[0].dword(1), 0x01000000u | 1u << 1 | 1u << 20);
    EXPECT_EQ(registerLoads(b), (std::vector<std::pair<uint32_t, uint32_t>>{{0x7008, s.value}}));
  }
  // Without a first render target there is no layout to follow, so the register is left as it is.
  EXPECT_TRUE(appended([&] { updateRenderTargetModeRegister(gpu, nullptr); }).Commands.empty());
}

} // namespace
} // namespace qa
