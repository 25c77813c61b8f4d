// The batch-level programs of the hardware context on a kernel port that
// keeps every batch: the start-of-batch program, pipe controls and their
// workaround steps, serial and count stores, base addresses and pools, the
// shadow block's creation and the dirty words. Expected dword sequences are
// written out from the command formats, not taken from the code's tables.
#include "hw/BatchProgram.h"
#include "hw/ComputePipelineSwitch.h"

#include "HardwareHalfFixture.h"
#include "core/context/DriverGlobals.h"
#include "core/context/Settings.h"
#include "hw/BatchSizes.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/HardwareContextInit.h"
#include "hw/L3Configuration.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace qa {
namespace {

// The low byte of a command header is its dword count less two, so 4 here means six dwords, which
// is the step summary() takes. Dword 1 holds the flags and dword 4 the low half of the immediate
// data, the two places the tests look at.
constexpr uint32_t kBatchProgramPipeControl = 0x7A000004;

/// A readable form of a command sequence: "PC:<dword 1>" with "+w" when the
/// pipe control writes its immediate data, "LRI:<register>=<value>",
/// "LRM:<register>", "SDI", "RSS" (resource-streamer store), "PRIM", or the
/// bare header.
std::vector<std::string> summary(const std::vector<uint32_t>& dwords) {
  // The walk goes from header to header and never resynchronises: each branch has to set n to the
  // command's full length, or payload dwords are taken for headers from there on. The input must
  // therefore start on a header and hold whole commands.
  std::vector<std::string> out;
  char text[64];
  for (size_t i = 0; i < dwords.size();) {
    const uint32_t h = dwords[i];
    size_t n = 1;
    if (h == kBatchProgramPipeControl) {
      n = 6;
      // Bits 15:14 of dword 1 select what is written after the pipe control, and 1 is the
      // immediate-data write. 0x00105021 has bit 14 set and becomes "PC:00105021+w"; 0x00101021
      // has it clear and gets no suffix.
      std::snprintf(text, sizeof(text), "PC:%08x%s", dwords[i + 1], (dwords[i + 1] >> 14 & 3) == 1 ? "+w" : "");
    } else if (h == 0x11000001) {
      // The whole header is compared, so this is the form that loads one register: header,
      // register, value. A load of several registers has another length byte and would end up in
      // the last branch as a bare header.
      n = 3;
      std::snprintf(text, sizeof(text), "LRI:%x=%08x", dwords[i + 1], dwords[i + 2]);
    } else if ((h & 0xFF800000) == 0x14800000) {
      n = 4;
      std::snprintf(text, sizeof(text), "LRM:%x", dwords[i + 1]);
    } else if ((h & 0xFF800000) == 0x10000000) {
      n = (h & 0xFF) + 2;
      // The length is read from the header: 0x10200003 gives 3 + 2 = 5 dwords, the header, two for
      // the address and two for a 64-bit value.
      std::snprintf(text, sizeof(text), "SDI");
    } else if ((h & 0xFF800000) == 0x15800000) {
      n = 4;
      std::snprintf(text, sizeof(text), "RSS");
    } else if (h == 0x7B000005) {
      n = 7;
      std::snprintf(text, sizeof(text), "PRIM");
    } else {
      // commandDwords must know the header and return at least 1: with 0 the loop would stay on
      // this dword and append its text without end.
      n = commandDwords(h);
      std::snprintf(text, sizeof(text), "%08x", h);
    }
    out.push_back(text);
    i += n;
  }
  return out;
}

// Tests run an emitter on the context `gpu`, read back what it appended to the open batch, and
// compare that with a literal sequence or its summary. The fake kernel `port` supplies the other
// side: the batch serial, the relocations asked for and the batches submitted. A test on `gpu`
// calls attach() before it emits.
class BatchProgramTest : public HardwareHalfFixture {
protected:

  /// The dwords \p emit appends to the open batch.
  template <typename Emit> std::vector<uint32_t> emitted(Emit emit) {
    // The segment is held by reference so that its length is read again after emit() has run.
    // Lengths are in bytes, hence the division by 4. The result makes sense only while emit()
    // stays in the same batch: if it submitted the batch, the length would start over and the
    // difference would wrap.
    const BatchSegment& segment = gpu.indirectState.segment;
    const uint32_t before = segment.len;
    emit();
    const uint32_t* start = reinterpret_cast<const uint32_t*>(segment.buf + before);
    return std::vector<uint32_t>(start, start + (segment.len - before) / 4);
  }

  // The short form suits order and flags. Addresses and immediate values do not show in it, so
  // tests that care about those use emitted() and look at the dwords.
  template <typename Emit> std::vector<std::string> summarised(Emit emit) { return summary(emitted(emit)); }

  // This is the serial the next serial-taking command will carry, not the last one used, so tests
  // read it before emitting: a flush emitted at serial s has s in dword 4 and leaves s + 1 here.
  uint64_t serial() const { return port.view.BatchSerial; }

  /// Points the context at a copy of the workaround table with only \p bits
  /// set.
  void useWorkarounds(const std::vector<Workaround>& bits) {
    // Starting from an empty table drops the bits of the case before. The context is given a
    // pointer and not a copy, so the table is a fixture member that outlives the emitters, and a
    // later call changes what the context sees at once.
    copiedTable = WaTable{};
    for (Workaround w : bits)
      copiedTable.set(workaroundBit(w));
    gpu.indirectState.waTable = &copiedTable;
  }

  /// The relocation of the open batch at dword \p index of \p command.
  const FakeRelocation* relocationOf(const uint32_t* command, uint32_t index) const {
    // Relocations are keyed by byte offset from the start of the batch, so the command pointer has
    // to point into the live batch. A pointer into the vector emitted() returns is a copy
    // elsewhere in memory and would give a meaningless offset.
    const uint32_t offset = uint32_t(reinterpret_cast<const uint8_t*>(command + index) - port.view.batchCpu);
    for (const FakeRelocation& r : port.relocations)
      if (r.batchOffset == offset)
        return &r;
    // Null means that the dword went out without an address for the kernel to fill in, which some
    // tests expect.
    return nullptr;
  }

  WaTable copiedTable{};
};

TEST_F(BatchProgramTest, InitialPipelineStateWithoutWorkaroundsWordForWord) {
  attach();
  // The program holds two flush and invalidate pairs. The first flush takes serial s and the
  // second s + 1, so the serial must be read before the program is emitted and stands at s + 2
  // afterwards.
  const uint64_t s = serial();
  const std::vector<uint32_t> program = emitted([&] { emitInitialPipelineState(gpu); });
  // The L3 value is worked out from the row the set-up chose, so this test holds for whichever row
  // the fixture's hardware selects; the row tables have tests of their own.
  const uint32_t l3 = l3ControlValue(gpu.hardware.shadow->initialL3ConfigIndex);
  const std::vector<uint32_t> expected = {
      0x69041310,
      0x790A0001, 0, 0,
      kBatchProgramPipeControl, 0x01100002, 0, 0, 0, 0,
      0x11000001, 0x7034, l3,
      kBatchProgramPipeControl, 0x00105021, 0, 0, uint32_t(s), 0,
      kBatchProgramPipeControl, 0x01000C1C, 0, 0, 0, 0,
      0x11000001, 0x7000, 0x00040000,
      kBatchProgramPipeControl, 0x00105021, 0, 0, uint32_t(s + 1), 0,
      kBatchProgramPipeControl, 0x01000C1C, 0, 0, 0, 0,
      0x11000001, 0x7004, 0x00100010,
      0x11000001, 0x20C0, 0x00400000,
      0x680B0001,
      kBatchProgramPipeControl, 0x01100002, 0, 0, 0, 0,
      0x11000001, 0x7008, 0x03000200,
      0x11000001, 0x7004, 0x00020002,
  };
  EXPECT_EQ(program, expected);
  EXPECT_EQ(serial(), s + 2);
  EXPECT_EQ(emitted([&] { emitInitialPipelineState(gpu); }).size(), expected.size())
      << "the next batch starts with the same program";
}

// The steps go between the flush and the invalidate, and they combine. B's write comes before each
// pipe control that invalidates, A's own step included, and D's plain step follows it there. With
// A, B and D that makes five extra commands: B, D, A, B, D.
TEST_F(BatchProgramTest, WorkaroundsOfTheFlushInvalidateSequenceAndTheStreamerStore) {
  const std::string flush = "PC:00105021+w", invalidate = "PC:01000c1c";
  struct Case {
    std::vector<Workaround> bits;
    // A function pointer per case lets one table cover both emitters. For the streamer store, E
    // decides whether anything is sent; F puts a primitive in front of it, and has no effect
    // without E.
    void (*emit)(GpuContextState&);
    std::vector<std::string> expected;
  } cases[] = {
      {{}, emitFlushInvalidateSequence, {flush, invalidate}},
      {{Workaround::A}, emitFlushInvalidateSequence, {flush, "PC:01100012", invalidate}},
      {{Workaround::B}, emitFlushInvalidateSequence, {flush, "PC:00104020+w", invalidate}},
      {{Workaround::A, Workaround::B},
       emitFlushInvalidateSequence,
       {flush, "PC:00104020+w", "PC:01100012", "PC:00104020+w", invalidate}},
      {{Workaround::A, Workaround::B, Workaround::D},
       emitFlushInvalidateSequence,
       {flush, "PC:00104020+w", "PC:01000000", "PC:01100012", "PC:00104020+w", "PC:01000000", invalidate}},
      {{Workaround::C}, emitFlushInvalidateSequence, {flush, "PC:01000002", invalidate}},
      {{Workaround::D}, emitFlushInvalidateSequence, {flush, "PC:01000000", invalidate}},
      {{Workaround::SerialReadBack}, emitFlushInvalidateSequence, {flush, "LRM:42008", invalidate}},
      {{}, emitResourceStreamerSerialStore, {}},
      {{Workaround::F}, emitResourceStreamerSerialStore, {}},
      {{Workaround::E}, emitResourceStreamerSerialStore, {"RSS"}},
      {{Workaround::E, Workaround::F}, emitResourceStreamerSerialStore, {"PRIM", "RSS"}},
  };
  attach();
  for (const Case& c : cases) {
    useWorkarounds(c.bits);
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(summarised([&] { c.emit(gpu); }), c.expected);
  }
  // The fixture's own table is put back so that nothing after the loop, teardown included, runs
  // with the last case's workarounds.
  gpu.indirectState.waTable = &wa;
}

TEST_F(BatchProgramTest, WorkaroundsOfTheInitialPipelineState) {
  // Head and tail are the commands that stay the same in all cases. The workaround steps sit
  // between them, after the load of register 20c0 and before 680b0001, so a step that moved
  // elsewhere fails the comparison even if its content is right.
  const std::vector<std::string> head = {"69041310",      "790a0001",          "PC:01100002",
                                         "LRI:7034=60000060", "PC:00105021+w",  "PC:01000c1c",
                                         "LRI:7000=00040000", "PC:00105021+w",  "PC:01000c1c",
                                         "LRI:7004=00100010", "LRI:20c0=00400000"};
  const std::vector<std::string> tail = {"680b0001", "PC:01100002", "LRI:7008=03000200", "LRI:7004=00020002"};
  struct Case {
    std::vector<Workaround> bits;
    std::vector<std::string> middle;
  } cases[] = {
      {{}, {}},
      {{Workaround::K}, {"LRI:b110=42000000"}},
      {{Workaround::L}, {"LRI:7004=00400040"}},
      {{Workaround::M}, {"PC:00105021+w", "PC:01000c1c", "LRI:7000=00200000", "PC:00007001+w"}},
      {{Workaround::K, Workaround::L}, {"LRI:b110=42000000", "LRI:7004=00400040"}},
  };
  attach();
  // Head spells out the L3 load as 60000060, the value of row 0, so the row is pinned here and
  // does not depend on the fixture's hardware.
  gpu.hardware.shadow->initialL3ConfigIndex = 0;
  for (const Case& c : cases) {
    useWorkarounds(c.bits);
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(summarised([&] { emitInitialPipelineState(gpu); }), expected);
    EXPECT_EQ(gpu.hardware.shadow->pipelineModeWritePending, 0) << "set and cleared within the call";
  }
  gpu.indirectState.waTable = &wa;
}

// Each flag adds one bit to the plain 01000000: vertex 0x10, constant 0x08, texture 0x400,
// together 0x418. With no flag the plain pipe control still goes out. D's extra step is tied to
// the vertex bit: it appears with the vertex flag and is absent with the constant flag alone.
TEST_F(BatchProgramTest, BarrierInvalidateByFlagsAndWorkarounds) {
  struct Case {
    std::vector<Workaround> bits;
    bool vertex, constant, texture;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, false, false, false, {"PC:01000000"}},
      {{}, true, true, true, {"PC:01000418"}},
      {{}, true, false, false, {"PC:01000010"}},
      {{}, false, true, false, {"PC:01000008"}},
      {{}, false, false, true, {"PC:01000400"}},
      {{Workaround::B}, false, false, false, {"PC:00104020+w", "PC:01000000"}},
      {{Workaround::D}, true, false, false, {"PC:01000000", "PC:01000010"}},
      {{Workaround::D}, false, true, false, {"PC:01000008"}},
  };
  attach();
  for (const Case& c : cases) {
    useWorkarounds(c.bits);
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(summarised([&] { emitBarrierInvalidate(gpu, c.vertex, c.constant, c.texture); }), c.expected);
  }
  gpu.indirectState.waTable = &wa;
}

TEST_F(BatchProgramTest, SerialTakingPipeControls) {
  attach();
  struct Case {
    void (*emit)(GpuContextState&);
    std::vector<std::string> expected;
    // Taking a serial and writing it are separate things. The render-target flush takes one and
    // carries it in dword 4, but does not select the write, so it asks for no relocation.
    bool writesStatus;
  } cases[] = {
      {emitCacheFlushWithSerial, {"PC:00105021+w"}, true},
      {emitRenderTargetFlushWithSerial, {"PC:00101000"}, false},
      {emitBarrierFlush, {"PC:00105020+w"}, true},
      {emitSerialWriteNoStall, {"PC:00004000+w"}, true},
      {emitVertexBufferFlush, {"PC:00104002+w", "PC:01000010"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const uint64_t s = serial();
    const size_t relocations = port.relocations.size();
    const std::vector<uint32_t> dwords = emitted([&] { c.emit(gpu); });
    EXPECT_EQ(summary(dwords), c.expected);
    EXPECT_EQ(serial(), s + 1) << "every one takes a serial";
    EXPECT_EQ(dwords[4], uint32_t(s)) << "the serial is the immediate data";
    // This has to be an ASSERT: without a new relocation, back() below would return that of an
    // earlier command and the checks could pass on it.
    ASSERT_EQ(port.relocations.size(), relocations + (c.writesStatus ? 1 : 0));
    if (c.writesStatus) {
      const FakeRelocation& last = port.relocations.back();
      EXPECT_EQ(last.target, gpu.indirectState.statusBuffer);
      // The serial lives at byte 8 of the status buffer, apart from the batch count at byte 24.
      EXPECT_EQ(last.delta, 8u);
      EXPECT_TRUE(last.write);
    }
  }
}

// The stall PC:01100000 needs both the workaround bit and the compute pipeline. The test goes
// through 3D with the bit, compute with the bit, and compute without it; only the middle state
// stalls.
TEST_F(BatchProgramTest, ComputePipelineStallsBeforeEverySerialWrite) {
  attach();
  useWorkarounds({Workaround::ComputePostSyncStall});
  EXPECT_EQ(summarised([&] { emitCacheFlushWithSerial(gpu); }), (std::vector<std::string>{"PC:00105021+w"}))
      << "the 3D pipeline needs no stall";
  // The kind is set by hand and not through enterComputePipeline, so that the pipe controls are
  // tested without the commands of a pipeline switch. It is set back at the end for the same
  // reason.
  gpu.hardware.pipelineKind = kPipelineCompute;
  EXPECT_EQ(summarised([&] { emitCacheFlushWithSerial(gpu); }),
            (std::vector<std::string>{"PC:01100000", "PC:00105021+w"}));
  EXPECT_EQ(summarised([&] { emitBarrierFlush(gpu); }), (std::vector<std::string>{"PC:01100000", "PC:00105020+w"}));
  gpu.indirectState.waTable = &wa;
  EXPECT_EQ(summarised([&] { emitCacheFlushWithSerial(gpu); }), (std::vector<std::string>{"PC:00105021+w"}))
      << "without the workaround no stall";
  gpu.hardware.pipelineKind = kPipeline3D;
}

TEST_F(BatchProgramTest, VertexBuffersUsedInTheBatchAreFlushedOnce) {
  attach();
  // The last submitted serial divides old use from use in the open batch. A buffer marked with
  // exactly this serial is idle; one with a later serial counts as used, whether the mark is in
  // lastBatchSerial (+1) or firstMark (+2).
  const uint64_t batchStart = port.view.lastSubmittedSerial.load();
  KernelBuffer idle{}, written{}, read{};
  getContextSlot(idle.contextSlots, 0).lastBatchSerial = batchStart;
  getContextSlot(written.contextSlots, 0).lastBatchSerial = batchStart + 1;
  getContextSlot(read.contextSlots, 0).firstMark = batchStart + 2;
  struct Case {
    std::vector<KernelBuffer*> buffers;
    bool flushes;
  } cases[] = {
      {{}, false},
      {{nullptr, &idle}, false},
      {{&idle, &written}, true},
      {{&written, nullptr, &read}, true},
      {{&read}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    bool result = false;
    const std::vector<std::string> commands = summarised([&] {
      result = flushVertexBuffersWrittenByGpu(gpu, c.buffers.data(), uint32_t(c.buffers.size()));
    });
    EXPECT_EQ(result, c.flushes);
    EXPECT_EQ(commands, c.flushes ? (std::vector<std::string>{"PC:00104002+w", "PC:01000010"})
                                  : std::vector<std::string>{});
  }
  // The buffers are plain locals that no port created, so the slot storage attached to them has to
  // be released by hand.
  for (KernelBuffer* b : {&idle, &written, &read})
    freeContextSlots(b->contextSlots);
}

TEST_F(BatchProgramTest, SerialAndBatchCountStores) {
  attach();
  // The low half has bit 31 set so that the test can see it cleared: 0x80000007 is stored as 7.
  // The literal is unsigned and widens without sign extension, which leaves the high half at
  // exactly 5.
  gpu.hardware.batchCount = (int64_t(5) << 32) | 0x80000007;
  std::vector<uint32_t> count = emitted([&] { emitBatchCountStore(gpu); });
  EXPECT_EQ(count, (std::vector<uint32_t>{0x10200003, 0, 0, 0x00000007, 5})) << "bit 31 cleared, the high half";
  const FakeRelocation& r = port.relocations.back();
  EXPECT_EQ(r.target, gpu.indirectState.statusBuffer);
  EXPECT_EQ(r.delta, 24u);
  EXPECT_TRUE(r.write);

  const uint64_t s = serial();
  uint64_t result = 0;
  std::vector<uint32_t> store = emitted([&] { result = emitSerialStore(gpu); });
  EXPECT_EQ(store, (std::vector<uint32_t>{0x15A00002, 0, 0, uint32_t(s)}));
  // The return value has the stored serial in its upper 32 bits; the command itself carries the
  // serial's low dword.
  EXPECT_EQ(result, s << 32);
  EXPECT_EQ(serial(), s + 1);
  EXPECT_EQ(port.relocations.back().delta, 8u);
}

// Without a status buffer, or when the kernel layer refuses the relocation,
// no command may carry an address the kernel did not relocate: the serial
// is still taken, the pipe control writes nothing and the stores become
// no-ops.
TEST_F(BatchProgramTest, SerialWritesWithoutARelocatedStatusBufferWriteNothing) {
  attach();
  // The pointer is kept so that the second pass starts with a status buffer again. Without it both
  // causes would apply at once, and the refused relocation would not be tested by itself.
  KernelBuffer* status = gpu.indirectState.statusBuffer;
  for (bool noBuffer : {true, false}) {
    SCOPED_TRACE(noBuffer ? "no status buffer" : "relocation refused");
    if (noBuffer)
      gpu.indirectState.statusBuffer = nullptr;
    else
      port.failRelocations = true;
    const uint64_t s = serial();
    // Compared with the normal 0x00105021 only bit 14 is gone, the selection of the write. The
    // flush and stall bits stay, as does the serial in dword 4.
    EXPECT_EQ(emitted([&] { emitCacheFlushWithSerial(gpu); }),
              (std::vector<uint32_t>{kBatchProgramPipeControl, 0x00101021, 0, 0, uint32_t(s), 0}));
    // The stores keep their lengths of four and five dwords and are filled with zeros. The serial
    // store uses up its serial even so, and the count store takes none, which gives s + 2 below.
    EXPECT_EQ(emitted([&] { emitSerialStore(gpu); }), (std::vector<uint32_t>(4, 0)));
    EXPECT_EQ(emitted([&] { emitBatchCountStore(gpu); }), (std::vector<uint32_t>(5, 0)));
    EXPECT_EQ(serial(), s + 2);
    gpu.indirectState.statusBuffer = status;
    port.failRelocations = false;
  }
}

TEST_F(BatchProgramTest, StateBaseAddressOfANewContext) {
  constexpr uint32_t kCacheControlBits = 0x7F0;
  attach();
  // A known capacity makes the size dword predictable: 524288 bytes are 0x80000, which lies in the
  // page bits from bit 12 up, and with modify bit 0 the dword reads 0x00080001.
  gpu.indirectState.dynamicState.capacity = 524288;
  for (bool n : {false, true}) {
    SCOPED_TRACE(n ? "workaround N" : "no workaround");
    useWorkarounds(n ? std::vector<Workaround>{Workaround::N} : std::vector<Workaround>{});
    std::vector<uint32_t> sba = emitted([&] { emitStateBaseAddress(gpu); });
    ASSERT_EQ(sba.size(), 19u);
    // These dwords mix an address, cache-control bits 10:4 and modify bit 0. The cache control is
    // masked out so that the comparison rests on the modify bits and the addresses alone.
    for (uint32_t d : {1u, 4u, 6u, 8u, 10u})
      sba[d] &= ~kCacheControlBits;
    EXPECT_EQ(sba, (std::vector<uint32_t>{0x61010011, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0xFFFFF001, 0x00080001,
                                          0xFFFFF001, 0xFFFFF001, 0, 0, 0}));
    EXPECT_EQ(sba[4] & 1, 0u) << "the surface-state base is never modified";
    // The command is found again in the batch itself, 19 dwords back from the end, because
    // relocationOf() works on batch offsets and `sba` is a copy.
    const uint32_t* command = reinterpret_cast<const uint32_t*>(gpu.indirectState.segment.buf +
                                                                gpu.indirectState.segment.len) - 19;
    const FakeRelocation* dynamic = relocationOf(command, 6);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(dynamic->target, gpu.indirectState.dynamicState.buffer);
    // A relocation replaces the dword with the buffer's address plus the delta, so the modify bit
    // has to be part of the delta or it would be lost when the address is filled in.
    EXPECT_EQ(dynamic->delta & 1, 1u);
    EXPECT_FALSE(dynamic->write);
    EXPECT_EQ(relocationOf(command, 8) != nullptr, !n) << "the indirect-object base follows the heap";
  }
  gpu.indirectState.waTable = &wa;
}

TEST_F(BatchProgramTest, PoolCommands) {
  attach();
  IndirectStateManager& ism = gpu.indirectState;
  // This capacity is no multiple of 4096 on purpose: the size field starts at bit 12, so 0x12345
  // goes out as 0x12000, rounded down.
  ism.bindingTable.capacity = 0x12345;
  ism.gatherTable.capacity = 0x10000;
  for (uint32_t gather : {0u, 1u}) {
    ism.constantDelivery[kCb2crGather] = gather;
    const std::vector<uint32_t> pools = emitted([&] {
      emitBindingTablePoolAlloc(gpu);
      emitGatherPoolAlloc(gpu);
    });
    ASSERT_EQ(pools.size(), 8u);
    EXPECT_EQ(pools[0], 0x79190002u);
    EXPECT_EQ(pools[1] & 0x800, 0x800u) << "the binding-table pool is always enabled";
    EXPECT_EQ(pools[3] & ~0xFFFu, 0x12000u);
    EXPECT_EQ(pools[4], 0x791A0002u);
    EXPECT_EQ((pools[5] & 0x800) != 0, gather != 0) << "the gather pool only with the gather flag";
    EXPECT_EQ(pools[7] & ~0xFFFu, 0x10000u);
    // The gather pool is emitted second, so the newest relocation is its own. Enable bit 11
    // travels in the delta as well as in the dword, so both must follow the flag.
    const FakeRelocation& last = port.relocations.back();
    EXPECT_EQ(last.target, ism.gatherTable.buffer);
    EXPECT_EQ(last.delta & 0x800, gather ? 0x800u : 0u);
  }
}

TEST_F(BatchProgramTest, BindlessBaseAddressOnlyWithAHeap) {
  attach();
  IndirectStateManager& ism = gpu.indirectState;
  EXPECT_TRUE(emitted([&] { emitBindlessBaseAddress(gpu); }).empty()) << "no bindless heap at all";

  // Three states follow one another: no heap sends nothing, the sampler heap alone sends the
  // prepared image as it is, and the surface heap makes the emitter fill the image in. The buffers
  // are added one at a time to reach each state.
  KernelBuffer* related = port.createPersistentBuffer(4096, 33, PersistentBufferRole::State, 0);
  ism.bindlessSamplerHeap.buffer = related;
  std::vector<uint32_t> unchanged = emitted([&] { emitBindlessBaseAddress(gpu); });
  std::vector<uint32_t> image(19, 0);
  image[0] = 0x61010011;
  EXPECT_EQ(unchanged, image) << "without the surface heap the image goes unchanged";

  KernelBuffer* heap = port.createPersistentBuffer(4096, 33, PersistentBufferRole::State, 0);
  ism.bindlessSurfaceHeap.buffer = heap;
  ism.bindlessSurfaceHeap.currentClass = 1;
  std::vector<uint32_t> filled = emitted([&] { emitBindlessBaseAddress(gpu); });
  ASSERT_EQ(filled.size(), 19u);
  // The size field holds the last index and starts at bit 12: class 1 has 1000 entries, so 999, or
  // 0x3E7, is sent as 0x003E7000.
  EXPECT_EQ(filled[18], uint32_t(999) << 12) << "entries of the current class minus one";
  const FakeRelocation& r = port.relocations.back();
  EXPECT_EQ(r.target, heap);
  EXPECT_EQ(r.delta & 1, 1u) << "modify enable";
  EXPECT_FALSE(r.write);
  for (uint32_t d = 1; d < 16; ++d)
    EXPECT_EQ(filled[d], 0u) << "every other modify bit stays clear: dword " << d;
  ism.bindlessSurfaceHeap.buffer = nullptr;
  ism.bindlessSamplerHeap.buffer = nullptr;
}

TEST_F(BatchProgramTest, CreationLeavesTheAllDirtyStateAndTheBatchStartBits) {
  attach();
  const HardwareDirtyBits& d = gpu.hardware.dirty;
  EXPECT_EQ(d.pipelineDirty, 0xFFFFFFFFFFFF83FFull);
  // The all-dirty mask 0x03FEFE7F has bit 16 clear. That bit is the one setBatchStartDirty() sets,
  // as the end of this test shows, so a new context holds the union of both sets.
  EXPECT_EQ(d.fixedFunctionDirty, 0x03FEFE7Full | 1ull << 16) << "all dirty, and the all-stages validator forced";
  EXPECT_EQ(d.streamOutDirty, 0x7Eull);

  struct Case {
    uint64_t streamOutBefore;
    uint64_t streamOutAfter;
  } cases[] = {{0, 0x7E}, {1, 0x7F}, {0x80, 0x7E}, {0xFFFF, 0x7F}};
  // Of the old stream-out word only bit 0 survives; bits 1 to 6 are set and the rest is dropped.
  // So 0x80 becomes 0x7E and 0xFFFF becomes 0x7F.
  for (const Case& c : cases) {
    HardwareDirtyBits bits{0, 0, c.streamOutBefore};
    setAllDirty(bits);
    EXPECT_EQ(bits.streamOutDirty, c.streamOutAfter) << c.streamOutBefore;
    EXPECT_EQ(bits.pipelineDirty, 0xFFFFFFFFFFFF83FFull);
  }
  HardwareDirtyBits start{};
  setBatchStartDirty(start);
  EXPECT_EQ(start.pipelineDirty, uint64_t(0x1F) << 38);
  EXPECT_EQ(start.fixedFunctionDirty, uint64_t(1) << 16);
}

TEST_F(BatchProgramTest, ShadowImagesOfANewContext) {
  attach();
  // The images are commands prepared once at set-up and patched later by the state code, so a
  // wrong header or default bit here would reach every batch that sends the image.
  const ShadowStateBlock& b = *gpu.hardware.shadow;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&b) % 16, 0u);
  EXPECT_EQ(std::vector<uint32_t>(b.samplePattern, b.samplePattern + 9),
            (std::vector<uint32_t>{0x791C0007, 0xC75A7599, 0xB3DBAD36, 0x2C42816E, 0x10EFF408, 0xF1BF173D,
                                   0x53D97B95, 0xAE2AE662, 0x008844CC}));
  EXPECT_EQ(std::vector<uint32_t>(b.gtMode[0], b.gtMode[0] + 3), (std::vector<uint32_t>{0x11000001, 0x7008, 0x03000200}));
  EXPECT_EQ(std::vector<uint32_t>(b.gtMode[1], b.gtMode[1] + 3), (std::vector<uint32_t>{0x11000001, 0x7008, 0x00800080}));
  EXPECT_EQ(b.bindlessBaseAddress[0], 0x61010011u);
  for (uint32_t d = 1; d < 19; ++d)
    EXPECT_EQ(b.bindlessBaseAddress[d], 0u);
  EXPECT_EQ(b.vfStatistics[0], 0x680B0001u);
  EXPECT_EQ(b.vertexFetch[0], 0x780C0200u);
  EXPECT_EQ(b.sampleMask[1], 1u);
  EXPECT_EQ(b.floatConstant[0][0], 0x78390004u);
  EXPECT_EQ(b.floatConstant[1][0], 0x783A0004u);
  EXPECT_NE(b.floatConstant[0][1] & 0x8000, 0u);
  EXPECT_EQ(b.clipState[1] & (1u << 10), 1u << 10) << "statistics on";
  EXPECT_EQ(b.clipState[2] & (1u << 9 | 1u << 13 | 1u << 14 | 1u << 15), 0u);
  EXPECT_EQ(b.clipState[2] & (1u << 26 | 1u << 28 | 1u << 31), 1u << 26 | 1u << 28 | 1u << 31);
  EXPECT_NE(b.setupState[1] & (1u << 10), 0u);
  EXPECT_NE(b.pixelDispatch[1] & (1u << 31), 0u);
  EXPECT_NE(b.streamOutState[1] & (1u << 25), 0u);
  EXPECT_EQ(b.viewportCount, 1u);
  // The headers do not follow the array index evenly: binding tables and constants go to 29 and 2A
  // before 27 and 28, while the samplers run straight from 2B to 2F. The tables are therefore
  // written out and not computed.
  const uint32_t headers[5] = {0x78260000, 0x78290000, 0x782A0000, 0x78270000, 0x78280000};
  const uint32_t constants[5] = {0x78150009, 0x78190009, 0x781A0009, 0x78160009, 0x78170009};
  const uint32_t samplers[5] = {0x782B0000, 0x782C0000, 0x782D0000, 0x782E0000, 0x782F0000};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(b.bindingTablePointer[i][0], headers[i]) << i;
    EXPECT_EQ(b.constantBuffer[i][0], constants[i]) << i;
    EXPECT_EQ(b.samplers[i].pointer[0], samplers[i]) << i;
  }
  EXPECT_EQ(b.rectanglePrimitive[0][2], 3u);
  EXPECT_EQ(b.rectanglePrimitive[1][2], 4u);
  EXPECT_EQ(b.rectangleTopology[0][1] & 0x3F, 0x0Fu);
  EXPECT_EQ(b.rectangleTopology[1][1] & 0x3F, 0x05u);
  // The empty value is -1 because 0 is a valid output slot, so clearing the block to zero is not
  // enough.
  for (const OutputSlot& slot : b.outputSlots)
    EXPECT_EQ(slot.slot, -1);
}

TEST_F(BatchProgramTest, VertexFetchStatisticsMirrorIntoTheClipSetupAndPixelImages) {
  attach();
  HardwareContext& hw = gpu.hardware;
  constexpr uint64_t kMirrored = kPipelineDirtyClip | kPipelineDirtySetup | kPipelineDirtyPixelDispatch;
  struct Case {
    bool enable;
    uint32_t command;
    uint64_t dirty;
  } cases[] = {
      {true, 0x680B0001, 0},  // a new context counts already
      {false, 0x680B0000, kMirrored},
      {false, 0x680B0000, 0},
      {true, 0x680B0001, kMirrored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    hw.dirty = HardwareDirtyBits{};
    EXPECT_EQ(emitted([&] { emitVfStatistics(gpu, c.enable); }), (std::vector<uint32_t>{c.command}));
    EXPECT_EQ(hw.dirty.pipelineDirty, c.dirty);
    EXPECT_EQ((hw.shadow->clipState[1] >> 10) & 1, c.enable ? 1u : 0u);
    EXPECT_EQ((hw.shadow->setupState[1] >> 10) & 1, c.enable ? 1u : 0u);
    EXPECT_EQ(hw.shadow->pixelDispatch[1] >> 31, c.enable ? 1u : 0u);
  }
}

// Each slice has a two-bit field, slice 0 in bits 1:0, with the same bits repeated 16 higher. The
// value is 3 minus the index of the subslice with seven units, and the higher index wins. The last
// case has indices 2, 1 and 0, so fields 1, 2 and 3: 0x39, which over the base 0x03000200 gives
// 0x033F0239.
TEST(GtModeHashing, SlicesAndSubslicesWithSevenExecutionUnits) {
  struct Case {
    bool hashing;
    uint8_t eus[3][4];
    uint32_t expected;
  } cases[] = {
      {false, {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}}, 0x03000200},
      {true, {}, 0x03000200},
      {true, {{8, 8, 8, 0}}, 0x03000200},
      {true, {{7, 0, 0, 0}}, 0x03030203},
      {true, {{8, 7, 8, 0}}, 0x03030202},
      {true, {{7, 7, 0, 0}}, 0x03030202},
      {true, {{}, {0, 0, 7, 0}}, 0x030C0204},
      {true, {{}, {}, {0, 0, 0, 7}}, 0x03300200},
      {true, {{0, 0, 7, 0}, {0, 7, 0, 0}, {7, 0, 0, 0}}, 0x033F0239},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gtModeValue(c.eus, c.hashing), c.expected) << "case " << (&c - cases);
}

// An override counts when it is from 0 to 31; -1, 32, 40 and 99 all fall back. The two render
// indices then take the row of the layout type, such as 22 for type 6, and compute takes row 5.
// Each index falls back by itself: with type 6, overrides 32 and 7 give 22 and 7.
TEST(L3Configuration, IndicesFromOverridesAndLayoutType) {
  struct Case {
    uint32_t layoutType;
    int32_t render, dataCache, compute;
    L3ConfigIndices expected;
  } cases[] = {
      {2, 32, 40, 99, {0, 0, 5}},
      {2, -1, -1, -1, {0, 0, 5}},
      {4, 32, 32, 32, {12, 12, 5}},
      {5, 32, 32, 32, {16, 16, 5}},
      {6, 32, 7, 32, {22, 7, 5}},
      {7, 32, 32, 32, {0, 0, 5}},
      {2, 7, 9, 3, {7, 9, 3}},
      {0, 31, 0, 31, {31, 0, 31}},
  };
  for (const Case& c : cases) {
    const L3ConfigIndices got = chooseL3ConfigIndices(c.layoutType, c.render, c.dataCache, c.compute);
    EXPECT_EQ(got.render, c.expected.render) << "case " << (&c - cases);
    EXPECT_EQ(got.renderWithDataCache, c.expected.renderWithDataCache) << "case " << (&c - cases);
    EXPECT_EQ(got.compute, c.expected.compute) << "case " << (&c - cases);
  }
  EXPECT_EQ(l3ControlValue(0), 0x60000060u);
  EXPECT_EQ(l3ControlValue(12), 0x80000040u) << "rows 8 to 15 repeat rows 0 to 7";
  EXPECT_EQ(l3ControlValue(31), 0x70000011u);
  // One past the last row gives 0 and does not read beyond the table.
  EXPECT_EQ(l3ControlValue(32), 0u);

  struct TypeCase {
    std::vector<SkuBit> flags;
    uint32_t type;
  } types[] = {
      {{}, 0}, {{FtrGT2}, 1}, {{FtrGT3}, 2}, {{FtrGT4}, 3}, {{FtrGTA}, 4}, {{FtrGTC}, 5}, {{FtrGTX}, 6},
      {{Ftr5Slice}, 7}, {{FtrGT2, FtrGTA}, 4}, {{FtrGTX, Ftr5Slice}, 7},
  };
  for (const TypeCase& t : types) {
    SkuFeatureTable table{};
    for (SkuBit f : t.flags)
      table.set(f);
    EXPECT_EQ(l3LayoutType(table), t.type);
  }
}

// Every set-up chooses the layouts again from its own SKU and the settings
// of the moment: contexts on parts of different classes in one process
// each program their own class's row, and the compute switch programs the
// compute layout the last set-up chose.
TEST_F(BatchProgramTest, EverySetUpChoosesTheLayoutsAgain) {
  struct Case {
    const char* what;
    SkuBit flag;
    int32_t renderOverride, computeOverride;
    uint32_t row;
    // The compute load is the chosen row's value with bit 8 added. The default row 5 holds
    // 60000021 and is sent as 60000121; row 7 is sent as 00808121.
    const char* computeLoad;
  } const cases[] = {
      {"a GTA part", FtrGTA, -1, -1, 12, "LRI:7034=60000121"},
      {"a GTX part after it", FtrGTX, -1, -1, 22, "LRI:7034=60000121"},
      {"a GTC part with both overrides past the table", FtrGTC, 32, 32, 16, "LRI:7034=60000121"},
      {"a GT2 part with row 3 and compute row 7", FtrGT2, 3, 7, 3, "LRI:7034=00808121"},
      {"a GT2 part back on the defaults", FtrGT2, -1, -1, 0, "LRI:7034=60000121"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeKernelPort own;
    GpuContextState state{};
    initGpuContextState(state);
    SkuFeatureTable table{};
    table.set(c.flag);
    // The set-up reads the process-wide settings while it runs, so the overrides have to be in
    // place before the attach. Each case writes both, so none is left over from the case before.
    settings().OGL_l3CacheLayout3dOverride = c.renderOverride;
    settings().OGL_l3CacheLayoutComputeOverride = c.computeOverride;
    ASSERT_TRUE(attachHardwareContext(state, &own, HardwareInfoView{&platform, &table, &gt, &wa}, false));
    EXPECT_EQ(state.hardware.shadow->initialL3ConfigIndex, c.row);
    const BatchSegment& segment = state.indirectState.segment;
    const uint32_t before = segment.len;
    // Forcing makes the switch go out whatever pipeline the new context is in; it is how the test
    // sees the compute layout, which the set-up itself does not load.
    enterComputePipeline(state, true);
    const uint32_t* start = reinterpret_cast<const uint32_t*>(segment.buf + before);
    const std::vector<std::string> sent = summary(std::vector<uint32_t>(start, start + (segment.len - before) / 4));
    EXPECT_NE(std::find(sent.begin(), sent.end(), c.computeLoad), sent.end());
    destroyHardwareContext(state);
  }
}

// Contexts are set up on several threads at once: each keeps its own
// class's row, and the compute index they all write stays the one their
// settings give.
TEST_F(BatchProgramTest, SetUpsOnSeveralThreadsEachKeepTheirOwnRow) {
  // The process-wide mutexes the driver creates at load.
  const bool ownMutexes = contextCountMutex == nullptr;
  // The set-ups below share process-wide state and need the mutexes before the first thread
  // starts. They are made, and later destroyed, only if nobody else in the process has made them.
  if (ownMutexes) {
    ASSERT_TRUE(initDriverGlobals());
  }
  struct Part {
    SkuBit flag;
    uint32_t row;
  } const parts[] = {{FtrGTA, 12}, {FtrGTC, 16}, {FtrGTX, 22}, {FtrGT2, 0}};
  constexpr size_t kParts = sizeof parts / sizeof parts[0];
  // Each thread writes only its own element and the main thread reads after the joins, so the
  // arrays need no lock. The checks on the results are also left to the main thread.
  uint32_t rows[kParts] = {};
  bool made[kParts] = {};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kParts; ++i)
    threads.emplace_back([&, i] {
      FakeKernelPort own;
      GpuContextState state{};
      initGpuContextState(state);
      SkuFeatureTable table{};
      table.set(parts[i].flag);
      made[i] = attachHardwareContext(state, &own, HardwareInfoView{&platform, &table, &gt, &wa}, false);
      if (made[i])
        rows[i] = state.hardware.shadow->initialL3ConfigIndex;
      destroyHardwareContext(state);
    });
  for (std::thread& t : threads)
    t.join();
  for (size_t i = 0; i < kParts; ++i) {
    EXPECT_TRUE(made[i]) << i;
    EXPECT_EQ(rows[i], parts[i].row) << i;
  }
  EXPECT_EQ(processComputeL3Layout(), kL3DefaultComputeIndex);
  if (ownMutexes)
    destroyDriverMutexes();
}

// Row 31 holds 8 layout units: 32 KiB of URB on the classes of 4 KiB
// units, 64 KiB on the others, too little for the vertex stage's minimum
// on every class, so the override fails every set-up and leaves nothing.
TEST_F(BatchProgramTest, RowThirtyOneFailsTheSetUpOnEveryClass) {
  settings().OGL_l3CacheLayout3dOverride = 31;
  for (SkuBit flag : {FtrGT2, FtrGT3, FtrGT4, FtrGTA, FtrGTC, FtrGTX, Ftr5Slice}) {
    SCOPED_TRACE(testing::Message() << "SKU byte " << int(flag.Byte) << " bit " << int(flag.Bit));
    FakeKernelPort own;
    GpuContextState state{};
    initGpuContextState(state);
    SkuFeatureTable table{};
    table.set(flag);
    // A failed attach has to leave a state that destroyHardwareContext accepts, with no block
    // behind its pointers and no buffer still alive in the port.
    EXPECT_FALSE(attachHardwareContext(state, &own, HardwareInfoView{&platform, &table, &gt, &wa}, false));
    EXPECT_EQ(state.hardware.shadow, nullptr);
    destroyHardwareContext(state);
    EXPECT_EQ(own.liveBuffers, 0);
  }
  FakeKernelPort own;
  GpuContextState state{};
  initGpuContextState(state);
  EXPECT_FALSE(attachHardwareContext(state, &own, hardware, false)) << "a part of no class";
  destroyHardwareContext(state);
  EXPECT_EQ(own.liveBuffers, 0);
}

TEST(ConstantDeliveryFlags, NamedFlagsOfTheStreamerCases) {
  struct Case {
    int32_t cb2cr;
    uint32_t streamer;
    uint32_t enabled, modeA, gather, modeB;
  } cases[] = {
      {3, 0, 1, 0, 0, 0}, {3, 1, 1, 0, 1, 0}, {4, 1, 1, 0, 1, 1}, {-1, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // The array starts uninitialised, so the function has to write each flag read below, the zeros
    // too. Gather needs the streamer: mode 3 without it sets only the enabled flag, and mode 1
    // with it sets mode A instead.
    uint32_t f[6];
    constantDeliveryFlags(c.cb2cr, c.streamer, f);
    EXPECT_EQ(f[kCb2crEnabled], c.enabled) << c.cb2cr;
    EXPECT_EQ(f[kCb2crModeA], c.modeA) << c.cb2cr;
    EXPECT_EQ(f[kCb2crGather], c.gather) << c.cb2cr;
    EXPECT_EQ(f[kCb2crModeB], c.modeB) << c.cb2cr;
  }
}

TEST_F(BatchProgramTest, AnAllocationFailureAtEachStepFailsTheAttachAndLeaksNothing) {
  // The shadow block, the compute block, the staging region, the constant
  // block, six pools and the four URB entry tables.
  constexpr uint32_t kAllocations = 14;
  for (uint32_t nth = 1; nth <= kAllocations; ++nth) {
    SCOPED_TRACE(testing::Message() << "allocation " << nth);
    FakeKernelPort failing;
    GpuContextState state{};
    initGpuContextState(state);
    failHardwareContextAllocationsFrom(nth);
    EXPECT_FALSE(attachHardwareContext(state, &failing, hardware, false));
    // The failure is switched off before the clean-up, so that destruction is judged under normal
    // conditions.
    failHardwareContextAllocationsFrom(0);
    EXPECT_EQ(state.hardware.shadow, nullptr);
    EXPECT_EQ(state.hardware.secondaryBlock, nullptr);
    destroyHardwareContext(state);
    EXPECT_EQ(failing.liveBuffers, 0);
  }
  // With the failure armed one past the count, the set-up has to get through. If it made a
  // fifteenth allocation, that one would fail here and show that the number is out of date.
  failHardwareContextAllocationsFrom(kAllocations + 1);
  attach();
}

TEST_F(BatchProgramTest, PreemptionModesAndRegistersFromTheCapabilities) {
  struct Case {
    PlatformCapabilities caps;
    int32_t midBatch, midObject, gpgpu;
    std::vector<std::string> registers;
  } cases[] = {
      {{}, 0, 0, 0, {"LRI:20ec=80008000", "LRI:20e4=00060004"}},
      {{true, true, false, false, false, false, {}, 0}, 0, 0, 0,
       {"PC:01100002", "LRI:20ec=00010000", "LRI:20ec=80008000", "LRI:20e4=00060004"}},
      {{true, true, true, true, true, true, {}, 0}, 2, 2, 3,
       {"PC:01100002", "LRI:2580=00010001", "LRI:2580=80060000"}},
      {{false, false, true, false, false, false, {}, 0}, 0, 0, 1, {"LRI:20ec=80000000", "LRI:20e4=00060004"}},
      {{false, true, true, false, false, true, {}, 0}, 0, 2, 2,
       {"PC:01100002", "LRI:20ec=00010001", "LRI:20ec=80000000", "LRI:20e4=00060002"}},
  };
  // The two 3D settings ask for preemption, but the capabilities decide: a level is either 2 or 0,
  // and 2 for either of them turns preemption3dEnabled on. The compute setting is -1, and its
  // level ranges from 0 to 3 with the capabilities.
  settings().OGL_enableMidBatch3DPreemption = 1;
  settings().OGL_enableMidObj3DPreemption = 1;
  settings().OGL_enableMidObjectGpGpuPreemption = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    FakeKernelPort own;
    GpuContextState state{};
    initGpuContextState(state);
    // The state is put together by hand, without attachHardwareContext, so that the capabilities
    // of the case reach initHardwareContext as they are written in the table.
    state.commandBuffer = &own;
    state.hardware.capabilities = c.caps;
    state.hardware.capabilities.l3LayoutType = 0;
    ASSERT_TRUE(state.indirectState.attachKernelCommandBuffer(&own, &wa));
    const BatchSegment& segment = state.indirectState.segment;
    const uint32_t before = segment.len;
    ASSERT_TRUE(initHardwareContext(state));
    const uint32_t* start = reinterpret_cast<const uint32_t*>(segment.buf + before);
    std::vector<std::string> first = summary(std::vector<uint32_t>(start, start + (segment.len - before) / 4));
    // Only the head of the program matters here. If fewer commands were sent than expected,
    // resize() pads with empty strings and the comparison still fails.
    first.resize(c.registers.size());
    EXPECT_EQ(first, c.registers) << "the preemption writes come first";
    EXPECT_EQ(state.hardware.midBatchPreemption, c.midBatch);
    EXPECT_EQ(state.hardware.midObjectPreemption, c.midObject);
    EXPECT_EQ(state.hardware.gpgpuPreemptionLevel, c.gpgpu);
    EXPECT_EQ(state.indirectState.preemption3dEnabled, c.midBatch == 2 || c.midObject == 2);
    destroyHardwareContext(state);
  }
}

// The switch to the compute pipeline: the sequence written out from the
// commands' formats; the L3 value is the default compute row with bit 8.
std::vector<std::string> computeSwitch(const std::vector<std::string>& streamer, bool mediaFrontEnd) {
  // Streamer commands belong after the last stall and before 69041312, the pipeline selection, and
  // the media front end directly after it. The order is part of the expectation, since whole lists
  // are compared.
  std::vector<std::string> out = {"PC:00105021+w", "PC:01000c1c", "780e0000", "PC:01101000"};
  out.insert(out.end(), streamer.begin(), streamer.end());
  out.push_back("69041312");
  if (mediaFrontEnd)
    out.push_back("70000007");
  for (const char* rest : {"PC:01100002", "LRI:7034=60000121", "61010011"})
    out.push_back(rest);
  return out;
}

TEST_F(BatchProgramTest, TheComputeSwitchIsEmittedOnceUnlessForced) {
  attach();
  const std::vector<uint32_t> first = emitted([&] { enterComputePipeline(gpu, false); });
  EXPECT_EQ(summary(first), computeSwitch({}, false));
  EXPECT_EQ(gpu.hardware.pipelineKind, int32_t(kPipelineCompute));
  ASSERT_GE(first.size(), 15u);
  // Two pipe controls of six dwords take up 0 to 11, so the 780e0000 header is dword 12 and its
  // pointer is dword 13.
  EXPECT_EQ(first[13], commandTemplate(TemplateId::ColorCalcPointerCommand)[1] & ~1u)
      << "the colour-calculator pointer without its valid bit";
  EXPECT_TRUE(emitted([&] { enterComputePipeline(gpu, false); }).empty()) << "already in the compute pipeline";
  EXPECT_EQ(summarised([&] { enterComputePipeline(gpu, true); }), computeSwitch({}, false)) << "forced";
  gpu.hardware.pipelineKind = kPipeline3D;
  EXPECT_EQ(summarised([&] { enterComputePipeline(gpu, false); }), computeSwitch({}, false))
      << "back from the 3D pipeline";
}

TEST_F(BatchProgramTest, TheComputeSwitchAlwaysStopsTheStreamersPools) {
  attach();
  const std::vector<std::string> pools = {"03000000", "79190002", "791a0002", "791b0002"};
  struct Case {
    std::vector<Workaround> bits;
    std::vector<std::string> streamer;
  } cases[] = {
      {{}, pools},
      {{Workaround::E}, {"RSS"}},
      {{Workaround::E, Workaround::F}, {"PRIM", "RSS"}},
  };
  gpu.indirectState.resourceStreamer = 1;
  for (Case& c : cases) {
    useWorkarounds(c.bits);
    // The workaround cases list only what comes before the pools; the four pool commands are added
    // here. The first case already has all four and is left alone.
    if (c.streamer.size() < pools.size())
      c.streamer.insert(c.streamer.end(), pools.begin(), pools.end());
    const std::vector<uint32_t> dwords = emitted([&] { enterComputePipeline(gpu, true); });
    EXPECT_EQ(summary(dwords), computeSwitch(c.streamer, false)) << c.bits.size() << " workarounds";
    // The summary shows only the pools' headers, so the enable bit, bit 11 of the dword after each
    // header, is checked on the raw dwords.
    for (size_t i = 0; i + 1 < dwords.size(); ++i) {
      if (dwords[i] == 0x79190002 || dwords[i] == 0x791A0002 || dwords[i] == 0x791B0002) {
        EXPECT_EQ(dwords[i + 1] & (1u << 11), 0u) << std::hex << dwords[i] << ": the pool stays off";
      }
    }
  }
}

TEST_F(BatchProgramTest, TheMediaFrontEndComesOnlyWithItsWorkaround) {
  attach();
  useWorkarounds({Workaround::O});
  const std::vector<uint32_t> dwords = emitted([&] { enterComputePipeline(gpu, true); });
  EXPECT_EQ(summary(dwords), computeSwitch({}, true));
  // The low byte 7 makes this nine dwords. Dword 3 is 0x140: the layout's value 1 shifted up by 8,
  // plus 0x40. Searching for the whole run also proves that the dwords are next to each other.
  const std::vector<uint32_t> mediaFrontEnd = {0x70000007, 0, 0, 0x00000140, 0, 0x000001DF, 0, 0, 0};
  auto at = std::search(dwords.begin(), dwords.end(), mediaFrontEnd.begin(), mediaFrontEnd.end());
  EXPECT_NE(at, dwords.end()) << "dword 3 holds 0x40 and the layout's value 1 in bits 15:8";
}

TEST_F(BatchProgramTest, TheComputeSwitchFlushesABatchWithoutItsHeadroom) {
  attach();
  noteGpuWork(gpu);
  BatchSegment& segment = gpu.indirectState.segment;
  // The length is moved to about 4096 bytes before the end and rounded down to a whole dword,
  // which is less room than the switch asks for.
  segment.len = (segment.capacity - 4096) & ~3u;
  const size_t submitted = port.submitted.size();
  enterComputePipeline(gpu, false);
  EXPECT_EQ(port.submitted.size(), submitted + 1) << "the full batch went to the kernel first";
  EXPECT_LT(segment.len + 4096, segment.capacity) << "the switch sits in the new batch";
  // The new batch is read from its start, not through emitted(): the submission resets the length,
  // so a position taken before the call has no meaning after it.
  const uint32_t* dwords = reinterpret_cast<const uint32_t*>(segment.buf);
  EXPECT_NE(std::find(dwords, dwords + segment.len / 4, 0x69041312u), dwords + segment.len / 4);
}

} // namespace
} // namespace qa
