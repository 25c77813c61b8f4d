// A context's hardware half on the simulated device: the batches it
// submits reach the kernel whole, with the state-base-address command the
// submission writes over the batch header, and the batch decoder reads them
// back command by command.
#include "hw/GpuContextState.h"

#include "hw/BatchProgram.h"
#include "hw/Workarounds.h"

#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "hw/BatchSerialTable.h"
#include "hw/BatchSizes.h"
#include "hw/KernelPort.h"
#include "hw/GpuResource.h"
#include "hw/blit/BatchResidency.h"
#include "memory/ResourceInfoAccessors.h"
#include "platform/kernel/M407Uapi.h"
#include "tests/device/KernelDeviceFixture.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

// Sets up a device, a command buffer and the port over it, but leaves attaching to each test,
// because attaching already submits a batch and some tests change settings or GPU progress first.
// Tests that build a context of their own use just the device and the hardware view, so teardown
// also has to cope with a state that was initialised and never attached.
class HardwareContextOnKernel : public test::KernelDeviceTest {
protected:
  void SetUp() override {
    test::KernelDeviceTest::SetUp();
    initGpuContextState(gpu);
    gpu.reports = contextReportSink();
    computeCommandBufferSizes();
    ASSERT_NE(createDevice(), nullptr);
    commands = createCommandBuffer(*Device, 0, false);
    ASSERT_NE(commands, nullptr);
    port = new KernelCommandBufferPort(*Device, *commands);
    hardware = HardwareInfoView{&Info.Platform, &Info.Sku, &Info.GtInfo, &Info.Wa};
  }

  void TearDown() override {
    // The context goes first because it was attached to the port, and the port refers to the
    // command buffer; releasing them in another order would leave the context with dangling
    // pointers.
    destroyHardwareContext(gpu);
    delete port;
    // A fatal failure in SetUp still leads here, possibly before the command buffer exists.
    if (commands)
      destroyCommandBuffer(*Device, commands);
    test::KernelDeviceTest::TearDown();
  }

  /// The non-zero commands after the 30 header dwords, up to the batch end.
  static std::vector<uint32_t> headersAfterHeader(const test::DecodedBatch& batch) {
    std::vector<uint32_t> headers;
    for (const test::DecodedCommand& c : batch.Commands)
      if (c.At >= 30 && c.Header.Raw != 0)
        headers.push_back(c.Header.Raw);
    return headers;
  }

  CommandBuffer* commands = nullptr;
  KernelCommandBufferPort* port = nullptr;
  GpuContextState gpu{};
  HardwareInfoView hardware{};
};

/// The pipe controls of a batch that write their immediate data.
std::vector<const test::DecodedCommand*> serialWrites(const test::DecodedBatch& batch) {
  // Bits 15:14 of the flags dword select the post-sync operation, and 1 means writing the
  // immediate: 0x00105021 qualifies, 0x01101021 does not. The returned pointers point into the
  // batch's command list, so the decoded batch has to outlive them.
  std::vector<const test::DecodedCommand*> writes;
  for (const test::DecodedCommand& c : batch.Commands)
    if (c.Header.Raw == 0x7A000004 && ((c.dword(1) >> 14) & 3) == 1)
      writes.push_back(&c);
  return writes;
}

/// The register loads of a batch as (register, value) pairs, in order.
std::vector<std::pair<uint32_t, uint32_t>> registerLoads(const test::DecodedBatch& batch) {
  // The header matched is the one-register form of the load, three dwords long, so each command
  // gives exactly one pair. Order is kept because tests check which registers come first.
  std::vector<std::pair<uint32_t, uint32_t>> loads;
  for (const test::DecodedCommand& c : batch.Commands)
    if (c.Header.Raw == 0x11000001)
      loads.emplace_back(c.dword(1), c.dword(2));
  return loads;
}

// Takes a byte offset, a multiple of 8, into an array of 64-bit words: byte 8, the batch serial,
// is element 1, and byte 24, the batch count, is element 3.
uint64_t statusWord(const GpuContextState& gpu, uint32_t byte) { return gpu.indirectState.statusMapping[byte / 8]; }

TEST_F(HardwareContextOnKernel, AttachAndFlushReachTheKernelAsWholeBatches) {
  ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
  std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  // Attaching submits the creation batch by itself, before any work of the test.
  ASSERT_EQ(batches.size(), 1u);
  test::DecodedBatch first = test::decodeBatch(batches[0].Dwords);
  EXPECT_FALSE(first.Truncated);
  EXPECT_TRUE(first.Ended);
  EXPECT_TRUE(first.lengthMismatches().empty());
  ASSERT_FALSE(first.Commands.empty());
  EXPECT_EQ(first.Commands[0].Header.Raw, 0x61010011u) << "state base address over the header";
  ASSERT_NE(first.find(0x69040000), nullptr) << "the start program";
  const std::vector<const test::DecodedCommand*> firstSerials = serialWrites(first);
  // The closing flush is the last command that writes a serial, so it is taken from the back; its
  // dwords 4 and 5 are the low and high half of the serial compared with the status word below.
  ASSERT_FALSE(firstSerials.empty());
  const test::DecodedCommand& closing = *firstSerials.back();
  // Bit 24 is masked out, so the comparison holds whether or not that flag is set.
  EXPECT_EQ(closing.dword(1) & ~0x01000000u, 0x00105021u) << "the end-of-batch flush";
  // It has run: the status buffer holds its serial and the batch count 0.
  EXPECT_EQ(statusWord(gpu, 8), uint64_t(closing.dword(4)) | uint64_t(closing.dword(5)) << 32);
  EXPECT_EQ(statusWord(gpu, 24), 0u);

  // Work, then glFlush: the second batch starts with the mode registers and
  // the batch count, then the start program; the work; the closing flush.
  const uint32_t work[2] = {0x784A0000, 0x12345678};
  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(emitCommand(gpu, ctx, work, sizeof(work)));
  // Emitting a command does not by itself stand for work here; the tests note it before they
  // submit, and flushBatch skips a batch for which nothing was noted.
  noteGpuWork(gpu);
  FlushBindings bindings{};
  bindings.context = ctx;
  submitContextBatch(gpu, bindings, kFlushGlFlush);
  EXPECT_EQ(ctx->errorCode, 0u);
  EXPECT_NE(ctx->flags & kContextFlagRevalidateDrawable, 0u);
  freeGlContext(ctx);

  batches = kernel().submittedBatches();
  ASSERT_EQ(batches.size(), 2u);
  test::DecodedBatch second = test::decodeBatch(batches[1].Dwords);
  EXPECT_FALSE(second.Truncated);
  EXPECT_TRUE(second.Ended);
  EXPECT_TRUE(second.lengthMismatches().empty());
  // Register loads share one header, so their register offset is recorded instead; that lets the
  // list tell 0x2090 from 0x2088. Commands inside the first 30 dwords belong to the batch header
  // and are skipped.
  std::vector<uint32_t> order;
  for (const test::DecodedCommand& c : second.Commands)
    if (c.At >= 30 && (c.Header.Raw == 0x11000001 || c.Header.Raw == 0x10200003 || c.Header.Raw == 0x69041310 ||
                       c.Header.Raw == 0x784A0000))
      order.push_back(c.Header.Raw == 0x11000001 ? c.dword(1) : c.Header.Raw);
  ASSERT_GE(order.size(), 4u);
  // Just the first four are pinned, since further register loads, such as the one of 0x7034, may
  // follow them before the work.
  EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + 4),
            (std::vector<uint32_t>{0x2090, 0x2088, 0x10200003, 0x69041310}));
  EXPECT_EQ(order.back(), 0x784A0000u) << "the work follows the base state";
  EXPECT_EQ(statusWord(gpu, 24), 1u) << "the batch count of the second batch";
  // The register file returns the dword as loaded, upper half included; 0x10001000 is the same
  // value the workaround test below expects in the load itself.
  EXPECT_EQ(kernel().gpuRegister(0x2090), 0x10001000u);
  EXPECT_EQ(kernel().gpuRegister(0x2088), 0x00020002u);
  // The register file holds the last value written, so repeated loads of 0x7034 in this batch
  // would have to agree for the check to hold.
  for (const auto& load : registerLoads(second)) {
    if (load.first == 0x7034) {
      EXPECT_EQ(kernel().gpuRegister(0x7034), load.second) << "the L3 partition reached the register file";
    }
  }

  // Every store into the status buffer reaches it through a relocation.
  const uint32_t status = getBufferHandle(*gpu.indirectState.statusBuffer);
  for (size_t b = 0; b < batches.size(); ++b) {
    const test::DecodedBatch decoded = test::decodeBatch(batches[b].Dwords);
    for (const test::DecodedCommand* c : serialWrites(decoded)) {
      SCOPED_TRACE(testing::Message() << "batch " << b << " pipe control at dword " << c->At);
      // The address takes dwords 2 and 3 of the pipe control, and the relocation must sit at the
      // byte offset of dword 2. Its delta of 8 selects the serial's place in the status buffer.
      const sim::SubmittedRelocation* reloc = test::relocationAt(batches[b], c->byteOffset(2));
      ASSERT_NE(reloc, nullptr);
      EXPECT_EQ(reloc->TargetHandle, status);
      EXPECT_EQ(reloc->Delta, 8u);
      EXPECT_NE(reloc->WriteDomain, 0u);
      // The batch already carries the target address plus the delta, so the address in the command
      // and the relocation entry have to match.
      EXPECT_EQ(uint64_t(c->dword(2)) | uint64_t(c->dword(3)) << 32, reloc->TargetAddress + 8);
    }
  }
}

// Serials outlive the context: destroying it stores the next serial under the index it was created
// with, and a later context with that index starts from there. With a last serial of 1, index 7
// keeps 2 and the second context begins at 2.
TEST_F(HardwareContextOnKernel, OwnedCommandBufferContinuesTheSerialsOfItsIndex) {
  GpuContextState owned;
  initGpuContextState(owned);
  ASSERT_TRUE(createContextCommandBuffer(owned, *Device, 7, false));
  ASSERT_TRUE(attachHardwareContext(owned, owned.commandBuffer, hardware, false));
  // Read before the destruction below, which ends the life of the command buffer the context owns.
  const uint64_t lastSerial = owned.ownedCommandBuffer->BatchSerial;
  EXPECT_GE(lastSerial, 1u);
  EXPECT_TRUE(destroyHardwareContext(owned));
  EXPECT_EQ(owned.kernelDevice, nullptr);
  EXPECT_EQ(savedBatchSerial(7), lastSerial + 1);

  GpuContextState next;
  initGpuContextState(next);
  ASSERT_TRUE(createContextCommandBuffer(next, *Device, 7, false));
  EXPECT_EQ(next.ownedCommandBuffer->BatchSerial, lastSerial + 1);
  ASSERT_TRUE(attachHardwareContext(next, next.commandBuffer, hardware, false));
  std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  ASSERT_FALSE(batches.empty());
  // Attaching the second context submits its creation batch, so the newest batch is the one whose
  // serials are of interest.
  const test::DecodedBatch last = test::decodeBatch(batches.back().Dwords);
  const std::vector<const test::DecodedCommand*> serials = serialWrites(last);
  ASSERT_FALSE(serials.empty());
  // Dword 4 holds the low 32 bits of the serial, hence the narrowing of the expected value.
  EXPECT_EQ(serials.front()->dword(4), uint32_t(lastSerial + 1)) << "the first serial the new context writes";
  EXPECT_TRUE(destroyHardwareContext(next));
}

TEST_F(HardwareContextOnKernel, BufferUseCountsTheApertureOncePerBatch) {
  ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
  KernelBuffer* buffer = createLinear(65536);
  ASSERT_NE(buffer, nullptr);
  const uint64_t size = getTotalSize(*buffer->resourceInfo);
  IndirectStateManager& ism = gpu.indirectState;
  // Starting from zero lets the total be compared with one buffer size directly. The use flag is
  // set so that its clearing can be seen.
  commands->batchApertureBytes = 0;
  buffer->batchUseFlag = 1;

  // A read, a write and a null buffer together must cost one charge: the read stamps the slot for
  // this batch, the write finds the stamp, and null is ignored.
  ism.recordBufferUseInBatch(buffer, false);
  ism.recordBufferUseInBatch(buffer, true);
  ism.recordBufferUseInBatch(nullptr, true);
  EXPECT_EQ(commands->batchApertureBytes, size);
  EXPECT_EQ(buffer->batchUseFlag, 0);
  const ContextSlot& slot = getContextSlot(buffer->contextSlots, 0);
  // Uses are stamped with the current serial plus one: at serial 5 both marks become 6. A read
  // sets the first mark, a write the second.
  EXPECT_EQ(slot.firstMark, commands->BatchSerial + 1);
  EXPECT_EQ(slot.lastBatchSerial, commands->BatchSerial + 1);

  // After the batch is submitted the buffer counts again in the next one.
  noteGpuWork(gpu);
  submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  // The footprint is read again after the submission because the new batch may already hold
  // charges of its own.
  const uint64_t before = commands->batchApertureBytes;
  ism.recordBufferUseInBatch(buffer, false);
  EXPECT_EQ(commands->batchApertureBytes, before + size);

  // Imported buffers never count.
  noteGpuWork(gpu);
  submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  buffer->isImported = 1;
  const uint64_t imported = commands->batchApertureBytes;
  ism.recordBufferUseInBatch(buffer, false);
  EXPECT_EQ(commands->batchApertureBytes, imported);
  // The flag goes back before the release, so that destroyBuffer treats the buffer as the ordinary
  // allocation it is.
  buffer->isImported = 0;
  destroyBuffer(*Device, commands, buffer);
}

/// The surface-state fixture of the residency tests: an attached context
/// and one buffer, with the addresses read back from the surface-state
/// buffer's CPU mapping.
class ResidencyOnKernel : public HardwareContextOnKernel {
protected:
  void SetUp() override {
    HardwareContextOnKernel::SetUp();
    ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
    buffer = createLinear(65536);
    ASSERT_NE(buffer, nullptr);
    size = getTotalSize(*buffer->resourceInfo);
    ASSERT_NE(commands->surfaceStateCpu, nullptr);
    // Cases replace the index to reach other slot storage, so the real one is kept for submissions
    // and teardown.
    ownIndex = gpu.indirectState.hardwareContextIndex;
  }
  void TearDown() override {
    // Has to come before the base teardown, so that the context is destroyed under its own index.
    gpu.indirectState.hardwareContextIndex = ownIndex;
    if (buffer)
      destroyBuffer(*Device, commands, buffer);
    HardwareContextOnKernel::TearDown();
  }

  uint64_t addressAt(uint32_t offset) const {
    uint64_t value = 0;
    // Copies the eight bytes, which works at any offset and does not read the byte mapping through
    // a pointer of another type.
    std::memcpy(&value, commands->surfaceStateCpu + offset, 8);
    return value;
  }
  /// Submits under the context's own slot index, whatever the case set.
  void newBatch() {
    // The case's key is put aside during the submission and put back afterwards; without that, the
    // uses the submission itself records would land in the slot under test.
    IndirectStateManager& ism = gpu.indirectState;
    const uint32_t key = ism.hardwareContextIndex;
    ism.hardwareContextIndex = ownIndex;
    noteGpuWork(gpu);
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
    ism.hardwareContextIndex = key;
  }

  KernelBuffer* buffer = nullptr;
  uint64_t size = 0;
  uint32_t ownIndex = 0;
};

// Each key stands for one kind of slot storage, and the same buffer is used throughout: stamps
// left under an earlier key must not suppress the charge for the next. The read and the write
// share one charge but need a relocation each, because they fill two different address fields.
TEST_F(ResidencyOnKernel, ReadThenWriteChargesOnceAndWritesTheRelocatedAddresses) {
  IndirectStateManager& ism = gpu.indirectState;
  const struct {
    uint32_t key;
    const char* storage;
  } cases[] = {{3, "inline"}, {17, "first page"}, {40, "second page"}, {70, "overflow node"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storage);
    newBatch();
    ism.hardwareContextIndex = c.key;
    const uint64_t footprint = commands->batchApertureBytes;
    const uint32_t relocations = commands->relocationCount;
    buffer->batchUseFlag = 1;
    // The last argument is where the address goes: byte 32 of a surface state placed at 64, then
    // of one placed at 128, which gives the offsets 96 and 160 read back below.
    ASSERT_TRUE(addResourceToBatch(ism, buffer, false, 0x40, 64 + 32));
    ASSERT_TRUE(addResourceToBatch(ism, buffer, true, 0x1000, 128 + 32));
    EXPECT_EQ(commands->batchApertureBytes, footprint + size) << "charged once";
    EXPECT_EQ(commands->relocationCount, relocations + 2);
    EXPECT_EQ(buffer->batchUseFlag, 0);
    const uint64_t address = presumedOffset(*buffer->bo);
    EXPECT_EQ(addressAt(96), address + 0x40);
    EXPECT_EQ(addressAt(160), address + 0x1000);
    // This lookup answers null when the key has no storage of its own. For keys from 16 on, the
    // slot must also differ from inline slot key % 16, which belongs to another context: 17 % 16 =
    // 1.
    const ContextSlot* own = findOwnContextSlot(buffer->contextSlots, c.key);
    ASSERT_NE(own, nullptr) << "the key got storage of its own";
    if (c.key >= 16) {
      EXPECT_NE(own, &buffer->contextSlots.inlineSlots[c.key % 16]);
    }
    EXPECT_EQ(own->firstMark, commands->BatchSerial + 1) << "read stamp";
    EXPECT_EQ(own->lastBatchSerial, commands->BatchSerial + 1) << "write stamp";

    // Stamps of the previous batch alone charge again.
    newBatch();
    const uint64_t next = commands->batchApertureBytes;
    // Two reads with no write between them: the first charges, and its read stamp alone must keep
    // the second from charging again.
    ASSERT_TRUE(addResourceToBatch(ism, buffer, false, 0, 64 + 32));
    EXPECT_EQ(commands->batchApertureBytes, next + size);
    ASSERT_TRUE(addResourceToBatch(ism, buffer, false, 0, 64 + 32));
    EXPECT_EQ(commands->batchApertureBytes, next + size);
  }
}

// A buffer of 4 GiB or more is charged its whole size, not its size modulo
// 2^32: the layout record says 5 GiB and 4 KiB (no memory stands behind
// it; the relocation goes to the real buffer).
TEST_F(ResidencyOnKernel, BuffersPast4GiBAreChargedTheirWholeSize) {
  IndirectStateManager& ism = gpu.indirectState;
  HvqResourceInfo* own = buffer->resourceInfo;
  // A copy on the stack stands in for the layout record, so the real one stays unchanged. With the
  // auxiliary size at zero, the total is the main size alone.
  HvqResourceInfo large = *own;
  // The cast comes before the shift because 5 << 30 does not fit in an int. Cut to 32 bits the
  // size would read 1 GiB + 4096, which the final comparison tells apart.
  large.main.size = (uint64_t(5) << 30) + 4096;
  large.aux.size = 0;
  buffer->resourceInfo = &large;
  newBatch();
  const uint64_t footprint = commands->batchApertureBytes;
  const bool added = addResourceToBatch(ism, buffer, false, 0, 32);
  // Restored before the ASSERT, which may return from the test: the teardown destroys the buffer
  // and must not find it pointing at a record that has gone out of scope.
  buffer->resourceInfo = own;
  ASSERT_TRUE(added);
  EXPECT_EQ(commands->batchApertureBytes - footprint, (uint64_t(5) << 30) + 4096);
}

TEST_F(ResidencyOnKernel, TheAccountingClassIsStampedAndRelocatedButNeverCharged) {
  IndirectStateManager& ism = gpu.indirectState;
  buffer->isImported = 1;
  const uint64_t footprint = commands->batchApertureBytes;
  const uint32_t relocations = commands->relocationCount;
  ASSERT_TRUE(addResourceToBatch(ism, buffer, true, 8, 32));
  EXPECT_EQ(commands->batchApertureBytes, footprint);
  EXPECT_EQ(commands->relocationCount, relocations + 1);
  EXPECT_EQ(addressAt(32), presumedOffset(*buffer->bo) + 8);
  // The stamp is needed even without a charge, since it is what records that the batch uses the
  // buffer. Slot 0 belongs to the fixture's context.
  EXPECT_EQ(buffer->contextSlots.inlineSlots[0].lastBatchSerial, commands->BatchSerial + 1);
  buffer->isImported = 0;
}

TEST_F(ResidencyOnKernel, NullBuffersAndRefusedRelocationsRecordNothing) {
  IndirectStateManager& ism = gpu.indirectState;
  const uint64_t footprint = commands->batchApertureBytes;
  const uint32_t relocations = commands->relocationCount;
  EXPECT_FALSE(addResourceToBatch(ism, nullptr, true, 0, 32));
  // The address field is eight bytes wide, so starting four bytes before the end would reach four
  // bytes past it. The refusal must come before any charge or stamp, as the unchanged counters and
  // the zero serial show.
  EXPECT_FALSE(addResourceToBatch(ism, buffer, true, 0, commands->surfaceStateSize - 4)) << "field past the buffer";
  EXPECT_EQ(commands->batchApertureBytes, footprint);
  EXPECT_EQ(commands->relocationCount, relocations);
  EXPECT_EQ(buffer->contextSlots.inlineSlots[0].lastBatchSerial, 0u);
}

TEST_F(ResidencyOnKernel, KeysWithoutStorageAfterOutOfMemoryNeitherStampNorSkipTheCharge) {
  IndirectStateManager& ism = gpu.indirectState;
  ContextSlotTable& table = buffer->contextSlots;
  table.outOfMemory.store(1);
  // Both keys below fall on this slot if reduced to the inline range: 17 % 16 and 33 % 16 are 1.
  // The distinct values 5 and 6 would reveal a stamp written into another context's slot.
  table.inlineSlots[1] = ContextSlot{5, 6};
  for (uint32_t key : {17u, 33u}) {
    SCOPED_TRACE(key);
    ism.hardwareContextIndex = key;
    const uint64_t footprint = commands->batchApertureBytes;
    ASSERT_TRUE(addResourceToBatch(ism, buffer, true, 0, 32));
    ASSERT_TRUE(addResourceToBatch(ism, buffer, false, 0, 32));
    // With nowhere to keep a stamp, the second use cannot know about the first, so both are
    // charged. Counting too much is the accepted side of the error; skipping a charge would
    // understate the batch.
    EXPECT_EQ(commands->batchApertureBytes, footprint + 2 * size) << "charged at every use";
    const ContextSlot* seen = findContextSlot(*buffer, key);
    ASSERT_NE(seen, nullptr);
    // The lookup must still answer with a serial later than the last submitted one, so that a
    // caller looking for pending use does not take the buffer for idle.
    EXPECT_GT(seen->lastBatchSerial, commands->lastSubmittedSerial.load()) << "hazard checks see a use";
  }
  EXPECT_EQ(table.blocks[0].load(), nullptr);
  EXPECT_EQ(table.blocks[1].load(), nullptr);
  EXPECT_EQ(table.inlineSlots[1].firstMark, 5u) << "context 1's stamps stay its own";
  EXPECT_EQ(table.inlineSlots[1].lastBatchSerial, 6u);
}

/// Buffers, surfaces and batch buffers go back to the kernel when freed
/// instead of into the buffer manager's reuse cache, so that every
/// allocation reaches the kernel and every release shows there.
constexpr int32_t kNoBufferReuse = 0x1 | 0x2 | 0x8;

/// Builds the hardware half of a context that owns its command buffer, as
/// context creation does.
bool createOwnedContext(GpuContextState& state, KernelDevice& device, const HardwareInfoView& hardware) {
  initGpuContextState(state);
  state.reports = contextReportSink();
  // Stops at the first step that fails and leaves the partial state as it is; callers have to call
  // destroyHardwareContext on a false result too.
  return createContextCommandBuffer(state, device, 3, false) &&
         attachHardwareContext(state, state.commandBuffer, hardware, false);
}

TEST_F(HardwareContextOnKernel, EveryFailedAllocationOfCreationFailsItAndReleasesEverything) {
  settings().OGL_osklBoReuseStrategy = kNoBufferReuse;
  // The baselines include what the fixture itself created, so the checks compare with them rather
  // than with zero.
  const unsigned objects = kernel().liveObjectCount();
  const unsigned contexts = kernel().hardwareContextCount();
  unsigned failures = 0;
  bool created = false;
  // Lets one more allocation through in each round until creation succeeds. If creation needs 8
  // allocations, skips 0 to 7 fail, skip 8 succeeds and 8 failures are counted. The limit of 64
  // ends the loop if creation never succeeds.
  for (unsigned skip = 0; !created && skip < 64; ++skip) {
    SCOPED_TRACE(testing::Message() << "allocations fail after " << skip);
    kernel().failAllocations(skip);
    GpuContextState state;
    created = createOwnedContext(state, *Device, hardware);
    // Faults are lifted before the release, so the leak check measures the cleanup under normal
    // conditions.
    kernel().clearFaults();
    if (!created)
      ++failures;
    EXPECT_TRUE(destroyHardwareContext(state));
    EXPECT_EQ(kernel().liveObjectCount(), objects) << "nothing of a half-built context is left";
    EXPECT_EQ(kernel().hardwareContextCount(), contexts);
  }
  EXPECT_TRUE(created) << "with every allocation granted the context is built";
  // Batch buffer, surface states, status buffer, three heaps, internal
  // vertex buffer and null surface at least.
  EXPECT_GE(failures, 8u);
}

TEST_F(HardwareContextOnKernel, EveryFailedMappingOfCreationFailsItAndReleasesEverything) {
  settings().OGL_osklBoReuseStrategy = kNoBufferReuse;
  const unsigned objects = kernel().liveObjectCount();
  unsigned failures = 0;
  bool created = false;
  for (unsigned skip = 0; !created && skip < 64; ++skip) {
    SCOPED_TRACE(testing::Message() << "mappings fail after " << skip);
    // Here the buffers are granted and the request for their mapping offset fails with ENOMEM, so
    // the cleanup has to release objects that exist but were never mapped.
    sim::IoctlFault fault{M407_IOCTL_GEM_MMAP_OFFSET};
    fault.Errno = ENOMEM;
    fault.Skip = skip;
    kernel().injectFault(fault);
    GpuContextState state;
    created = createOwnedContext(state, *Device, hardware);
    kernel().clearFaults();
    if (!created)
      ++failures;
    EXPECT_TRUE(destroyHardwareContext(state));
    EXPECT_EQ(kernel().liveObjectCount(), objects);
  }
  EXPECT_TRUE(created);
  // Batch buffers, surface states, status buffer, dynamic state, internal
  // vertex buffer and null surface at least.
  EXPECT_GE(failures, 6u);
}

TEST_F(HardwareContextOnKernel, FailedExecutionLosesTheBatchButNotTheContext) {
  // The first two executions fail: the creation batch takes one and the first round of the loop
  // the other.
  kernel().failExecutions(0, 2);
  GpuContextState state;
  ASSERT_TRUE(createOwnedContext(state, *Device, hardware)) << "the creation batch is lost, the context is not";
  EXPECT_EQ(kernel().executionCount(), 0u);
  EXPECT_EQ(state.ownedCommandBuffer->lostBatches.load(), 1u) << "the reset statistics report the lost work";
  EXPECT_TRUE(state.indirectState.batchOpen());

  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  FlushBindings bindings{};
  bindings.context = ctx;
  const uint32_t work[2] = {0x784A0000, 0x12345678};
  // The loop value is the number of executions expected so far. Round one loses its batch, raising
  // the lost count from 1 to 2; round two runs and leaves it at 2, so the same check fits both.
  for (unsigned executed : {0u, 1u}) {
    SCOPED_TRACE(executed);
    ASSERT_TRUE(emitCommand(state, ctx, work, sizeof(work)));
    noteGpuWork(state);
    submitContextBatch(state, bindings, kFlushGlFlush);
    EXPECT_EQ(ctx->errorCode, 0u) << "a lost execution is no out-of-memory";
    EXPECT_EQ(kernel().executionCount(), executed);
    EXPECT_EQ(state.ownedCommandBuffer->lostBatches.load(), 2u);
    EXPECT_TRUE(state.indirectState.batchOpen());
  }
  freeGlContext(ctx);
  EXPECT_TRUE(destroyHardwareContext(state));
}

TEST_F(HardwareContextOnKernel, LostNextBatchBufferIsOutOfMemoryUntilMemoryReturns) {
  settings().OGL_osklBoReuseStrategy = kNoBufferReuse;
  GpuContextState state;
  ASSERT_TRUE(createOwnedContext(state, *Device, hardware));
  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  FlushBindings bindings{};
  bindings.context = ctx;
  const uint32_t work[2] = {0x784A0000, 0x12345678};
  const unsigned executions = kernel().executionCount();

  // The batch is executed; the next batch buffer is refused, its surface
  // states are not.
  ASSERT_TRUE(emitCommand(state, ctx, work, sizeof(work)));
  noteGpuWork(state);
  // Exactly one allocation is refused, and with reuse switched off the next batch buffer is the
  // one that asks the kernel for it. A cached buffer would hide the failure.
  kernel().failAllocations(0, 1);
  submitContextBatch(state, bindings, kFlushGlFlush);
  EXPECT_EQ(kernel().executionCount(), executions + 1);
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  // The finished batch has gone out, but there is no buffer to open the next one in, so the
  // context stays without an open batch until a later command asks for one.
  EXPECT_FALSE(state.indirectState.batchOpen());

  // Cleared by hand, so that the check after the second submission sees just the errors of that
  // submission.
  ctx->errorCode = 0;
  ASSERT_TRUE(emitCommand(state, ctx, work, sizeof(work))) << "the next command finds a batch again";
  noteGpuWork(state);
  submitContextBatch(state, bindings, kFlushGlFlush);
  EXPECT_EQ(ctx->errorCode, 0u);
  sim::SubmittedBatch last;
  ASSERT_TRUE(kernel().lastSubmittedBatch(last));
  const test::DecodedBatch decoded = test::decodeBatch(last.Dwords);
  EXPECT_NE(decoded.find(0x784A0000), nullptr);
  freeGlContext(ctx);
  EXPECT_TRUE(destroyHardwareContext(state));
}

TEST_F(HardwareContextOnKernel, WaitForGpuIdleWaitsOnTheStatusBufferOfEveryBatch) {
  // Set before attaching: the creation batch then stays unfinished until something waits, which
  // gives the idle wait something to wait for.
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
  const uint32_t status = getBufferHandle(*gpu.indirectState.statusBuffer);
  const size_t waitsBefore = kernel().waits().size();
  EXPECT_EQ(waitForGpuIdle(gpu), 0) << "the batch is empty, the creation batch is not done";
  const std::vector<sim::WaitRecord> waits = kernel().waits();
  ASSERT_GT(waits.size(), waitsBefore);
  EXPECT_EQ(waits.back().Handle, status);
  EXPECT_EQ(waits.back().Result, 0);
  EXPECT_EQ(kernel().completedSeqno(), kernel().lastSeqno()) << "every batch that wrote a serial is done";
  EXPECT_NE(gpu.indirectState.statusMapping, nullptr);
}

TEST_F(HardwareContextOnKernel, RestartsStoreTheirBatchCountsAndAnEmptyFlushSubmitsNothing) {
  ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
  // Counts start at 0 with the creation batch, so the batch now open is number 1.
  EXPECT_EQ(gpu.hardware.batchCount, 1) << "the creation flush began the second batch";
  for (int64_t expected : {1, 2}) {
    // No work is noted, and still the batch is submitted and its count reaches the status buffer;
    // restartBatch does not have the check for work that makes flushBatch return early below.
    ASSERT_TRUE(restartBatch(gpu));
    EXPECT_EQ(statusWord(gpu, 24), uint64_t(expected)) << "the count the restarted batch stored";
  }
  const unsigned executions = kernel().executionCount();
  const int64_t count = gpu.hardware.batchCount;
  EXPECT_TRUE(flushBatch(gpu));
  EXPECT_EQ(kernel().executionCount(), executions) << "a context without work since its batch began";
  EXPECT_EQ(gpu.hardware.batchCount, count);
  noteGpuWork(gpu);
  EXPECT_TRUE(flushBatch(gpu));
  EXPECT_EQ(kernel().executionCount(), executions + 1);
  EXPECT_EQ(gpu.hardware.batchCount, count + 1);
}

TEST_F(HardwareContextOnKernel, WithoutTheWorkaroundEveryBatchWritesTheModeRegistersFirst) {
  for (bool j : {false, true}) {
    SCOPED_TRACE(j ? "workaround J" : "no workaround J");
    // The bit is changed in a copy that the view points to, leaving the device's table alone. The
    // context is destroyed within the same round, while the copy still exists.
    WaTable wa = Info.Wa;
    wa.set(workaroundBit(Workaround::J), j);
    HardwareInfoView view = hardware;
    view.waTable = &wa;
    GpuContextState state;
    initGpuContextState(state);
    ASSERT_TRUE(createContextCommandBuffer(state, *Device, 4, false));
    ASSERT_TRUE(attachHardwareContext(state, state.commandBuffer, view, false));
    noteGpuWork(state);
    // The creation batch is followed by a restart so that the batch examined is one that began in
    // the normal way.
    ASSERT_TRUE(restartBatch(state));
    sim::SubmittedBatch last;
    ASSERT_TRUE(kernel().lastSubmittedBatch(last));
    const test::DecodedBatch batch = test::decodeBatch(last.Dwords);
    const auto loads = registerLoads(batch);
    // The size is tested before each element is read, and position matters: the two registers have
    // to be the first loads of the batch, in this order.
    const bool writes = !loads.empty() && loads[0] == std::make_pair(0x2090u, 0x10001000u) &&
                        loads.size() > 1 && loads[1] == std::make_pair(0x2088u, 0x00020002u);
    EXPECT_EQ(writes, !j);
    const test::DecodedCommand* count = batch.find(0x10200000);
    ASSERT_NE(count, nullptr);
    for (const test::DecodedCommand& c : batch.Commands) {
      // Runs under both settings, so a load of either register placed after the count store fails
      // the test with the workaround too.
      if (c.Header.Raw == 0x11000001 && (c.dword(1) == 0x2090 || c.dword(1) == 0x2088)) {
        EXPECT_LT(c.At, count->At) << "before the batch-count store";
      }
    }
    EXPECT_TRUE(destroyHardwareContext(state));
  }
}

TEST_F(HardwareContextOnKernel, CachesOrBatchFlushByTheRoomLeft) {
  ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
  BatchSegment& segment = gpu.indirectState.segment;
  struct Case {
    // The limit lies at 4096 bytes: with that much or less left the batch is submitted, with 4100
    // the caches are flushed in place and the batch goes on.
    uint32_t room;
    bool flushes;
  } cases[] = {{4096, true}, {4000, true}, {4100, false}, {8192, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.room << " bytes left");
    noteGpuWork(gpu);
    // The gap is filled with zero dwords, which are no-ops, because the batch is later submitted
    // and the stretch skipped over would otherwise hold leftovers. The length must not exceed
    // capacity minus room, or the unsigned size would wrap.
    std::memset(segment.buf + segment.len, 0, segment.capacity - c.room - segment.len);
    segment.len = segment.capacity - c.room;
    const unsigned executions = kernel().executionCount();
    const uint32_t before = segment.len;
    flushCachesOrBatch(gpu);
    EXPECT_EQ(kernel().executionCount(), executions + (c.flushes ? 1 : 0));
    if (c.flushes)
      continue;
    const uint32_t* emitted = reinterpret_cast<const uint32_t*>(segment.buf + before);
    // 48 bytes are two pipe controls of six dwords each, so dwords 1 and 7 are their flags.
    // Neither value selects a post-sync write, so no serial is stored.
    ASSERT_EQ(segment.len - before, 48u);
    EXPECT_EQ(emitted[1], 0x01101021u);
    EXPECT_EQ(emitted[7], 0x01000404u);
    const CommandBuffer& cb = port->commandBuffer();
    EXPECT_EQ(cb.lastFlushedSerial, cb.BatchSerial);
    // Empties the segment for the next case. Without it, going from 4100 to 8192 bytes of room
    // would need a length below the current one.
    ASSERT_TRUE(restartBatch(gpu));
  }
}

std::vector<std::pair<int, int32_t>>& validatorCalls() {
  // Validators are plain function pointers and cannot capture a fixture, so their calls are
  // gathered in this shared list, which the test has to clear before use.
  static std::vector<std::pair<int, int32_t>> calls;
  return calls;
}

/// A draw validator that records its shape and mode.
template <int Shape> uint32_t recordValidation(void*, int32_t mode) {
  validatorCalls().emplace_back(Shape, mode);
  // The result names the validator that ran: 10 for shape 0, 13 for shape 3.
  return 10 + Shape;
}

TEST_F(HardwareContextOnKernel, ValidationAfterARestartTakesTheAllStagesValidator) {
  ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
  validatorCalls().clear();
  const DrawValidatorTable table = {
      {recordValidation<0>, recordValidation<1>, recordValidation<2>, recordValidation<3>}, nullptr};
  gpu.hardware.validators = &table;
  gpu.hardware.savedDrawMode = GL_TRIANGLES;
  gpu.hardware.pipelineShape = 0;
  gpu.hardware.dirty = HardwareDirtyBits{};
  noteGpuWork(gpu);
  // The noted work makes the flush restart the batch, and a new batch needs the state of all
  // stages, so validator 3 runs although the pipeline shape is 0.
  EXPECT_EQ(flushAndRevalidateDraw(gpu), 13u);
  gpu.hardware.dirty = HardwareDirtyBits{};
  EXPECT_EQ(flushAndRevalidateDraw(gpu), 10u) << "no restart without work: the shape's own validator";
  gpu.hardware.pipelineShape = 7;
  // An index past the four validators must give 0 without a call; the recorded list therefore
  // holds two entries after three requests.
  EXPECT_EQ(flushAndRevalidateDraw(gpu), 0u) << "no validator for an unknown shape";
  EXPECT_EQ(validatorCalls(), (std::vector<std::pair<int, int32_t>>{{3, GL_TRIANGLES}, {0, GL_TRIANGLES}}));
  // The table is a local variable, while the context lives on until the teardown, so the pointer
  // must not stay behind.
  gpu.hardware.validators = nullptr;
}

// Without a status buffer the end-of-batch flush writes nothing the kernel
// did not relocate, and the status buffer keeps what it held.
TEST_F(HardwareContextOnKernel, WithoutAStatusBufferTheFlushWritesNothing) {
  ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
  KernelBuffer* status = gpu.indirectState.statusBuffer;
  gpu.indirectState.statusBuffer = nullptr;
  // The first restart builds the next batch without the buffer; the second
  // submits it.
  ASSERT_TRUE(restartBatch(gpu));
  // Taken between the two restarts, so it already includes what the first submitted batch wrote;
  // any later change would come from the batch built without the buffer.
  const uint64_t serialBefore = statusWord(gpu, 8);
  noteGpuWork(gpu);
  const uint64_t serials = port->commandBuffer().BatchSerial;
  ASSERT_TRUE(restartBatch(gpu));
  // Put back before the checks that could end the test, so that the teardown finds the buffer and
  // can release it.
  gpu.indirectState.statusBuffer = status;
  EXPECT_GT(port->commandBuffer().BatchSerial, serials) << "the serials are still taken";
  sim::SubmittedBatch last;
  ASSERT_TRUE(kernel().lastSubmittedBatch(last));
  const test::DecodedBatch batch = test::decodeBatch(last.Dwords);
  EXPECT_TRUE(serialWrites(batch).empty());
  // The store would otherwise carry an address without a relocation behind it; removing it keeps
  // the batch from writing to memory the kernel did not place.
  EXPECT_EQ(batch.find(0x10200000), nullptr) << "the count store became no-ops";
  EXPECT_EQ(statusWord(gpu, 8), serialBefore);
}

} // namespace
} // namespace qa
