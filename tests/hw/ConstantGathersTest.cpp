// The CPU gather of uniform-buffer data into the stages' staging areas, on
// a hardware half whose kernel port counts every map: which modes gather,
// the full and partial forms, the compact and expanded tables, one mapping
// per buffer run, and the reads and writes kept inside the application's
// buffers and the staging area.
#include "hw/ConstantGathers.h"

#include "hw/GpuContextState.h"
#include "tests/hw/FakeKernelPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace qa {
namespace {

/// Staging areas by hardware stage, slots by the shadow block's order.
enum Stage : uint32_t { kVs = 0, kHs = 1, kDs = 2, kGs = 3, kFs = 4 };
// Indexed by Stage. The shadow block keeps its rows in the order vertex, geometry, fragment, hull,
// domain, so kHs (1) reads row 3 and kFs (4) reads row 2. The staging areas use the Stage value
// directly.
constexpr uint32_t kShadowIndex[5] = {0, 3, 4, 1, 2};
// Output of the gather: the bit is set for a stage whose constants have to be sent again. This
// table and the two below are indexed by Stage and must keep the order of the enum.
constexpr uint64_t kConstantsBit[5] = {kPipelineDirtyVertexConstants, kPipelineDirtyHullConstants,
                                       kPipelineDirtyDomainConstants, kPipelineDirtyGeometryConstants,
                                       kPipelineDirtyFragmentConstants};
// Input that asks for the full form, which copies each table entry whatever slots have changed.
constexpr uint64_t kRegatherBit[5] = {kPipelineDirtyVertexGather, kPipelineDirtyHullGather,
                                      kPipelineDirtyDomainGather, kPipelineDirtyGeometryGather,
                                      kPipelineDirtyFragmentGather};
// Input that asks for the partial form, which copies only the entries whose slot is set in the
// stage's changed-slot mask.
constexpr uint64_t kBindingBit[5] = {kPipelineDirtyVertexSurfaces, kPipelineDirtyHullSurfaces,
                                     kPipelineDirtyDomainSurfaces, kPipelineDirtyGeometrySurfaces,
                                     kPipelineDirtyFragmentSurfaces};
// Differs from zero on purpose: the gather writes zeros for data it cannot read, so the tests can
// tell a written zero from a word that was never written.
constexpr uint32_t kUntouched = 0xEEEEEEEEu;
constexpr uint32_t kStagingWords = 256;

/// A compact entry: slot, wanted components (x = 1, y = 2, z = 4, w = 8),
/// source register.
std::vector<uint8_t> entry(uint32_t slot, uint32_t wanted, uint32_t reg) {
  // The slot sits in the low four bits and must stay below 16, or it would run into the component
  // mask. entry(1, 0x4, 1) gives the bytes 0x41 and 0x01.
  return {uint8_t(slot | wanted << 4), uint8_t(reg)};
}

// The order of the entries matters: the compact gather packs the wanted components one after
// another, so an entry's place in the table decides where its words land.
std::vector<uint8_t> table(std::initializer_list<std::vector<uint8_t>> entries) {
  std::vector<uint8_t> bytes;
  for (const std::vector<uint8_t>& e : entries)
    bytes.insert(bytes.end(), e.begin(), e.end());
  return bytes;
}

/// The word the tests store at byte offset \p byte of a buffer.
uint32_t valueAt(uint32_t buffer, uint32_t byte) { return 0x10000000u * (buffer + 1) + byte; }

// Fixture with one staging array per stage and real buffers behind the fake port. A test binds
// buffers, gives a stage its table, calls gather() with the dirty bits it wants, then reads the
// staging words, the dirty bits and the map counters.
class ConstantGathersTest : public ::testing::Test {
protected:
  // Also called by a test between its cases, so it has to restore all that a case can change.
  // Clearing the buffer list makes the next buffer index 0 again, which the expected valueAt(0,
  // ...) words depend on.
  void SetUp() override {
    initGpuContextState(gpu);
    gpu.commandBuffer = &port;
    buffers.clear();
    shadow.reset(new ShadowStateBlock{});
    HardwareContext& hw = gpu.hardware;
    hw.shadow = shadow.get();
    for (uint32_t i = 0; i < kConstantStagingCount; ++i)
      hw.constantStaging[i] = reinterpret_cast<uint8_t*>(staging[i]);
    for (auto& area : staging)
      for (uint32_t& word : area)
        word = kUntouched;
    // Bit 5 starts set so that clearing it can be seen, and 0x8 is a neighbour that has to survive
    // the clearing.
    for (GatherCommandImages& images : hw.gatherImages)
      images.full[2] = images.shortForm[2] = kGatherImageDword2Bit5 | 0x8u;
    // The fixture's own address serves as a non-null pointer here; the tests need the programs to
    // be present, not to have any content.
    hw.hullProgram = hw.domainProgram = hw.geometryProgram = hw.fragmentProgram = this;
    // Compact gather on the CPU is the default, so a test calls setMode only when it needs another
    // mode.
    setMode(2, 0);
  }

  void setMode(int32_t cb2cr, uint32_t resourceStreamer) {
    constantDeliveryFlags(cb2cr, resourceStreamer, gpu.indirectState.constantDelivery);
  }

  /// A buffer of \p bytes whose word at byte b holds valueAt(index, b).
  KernelBuffer* makeBuffer(uint32_t bytes) {
    // The index is taken before the buffer joins the list, so the first buffer made holds
    // 0x10000000 plus the byte offset in each word, the second 0x20000000 plus the offset.
    KernelBuffer* buffer = port.createPersistentBuffer(bytes, 0, PersistentBufferRole::State, 0);
    const uint32_t index = uint32_t(buffers.size());
    auto* words = static_cast<uint32_t*>(port.mapBuffer(buffer, kMapRead));
    for (uint32_t b = 0; b + 4 <= bytes; b += 4)
      words[b / 4] = valueAt(index, b);
    port.unmapBuffer(buffer);
    // Filling the buffer maps it too. Resetting the counters leaves only the gather's own maps to
    // be counted, which also means that a buffer made after a gather erases that gather's counts.
    port.mapCalls = port.unmapCalls = 0;
    buffers.push_back(buffer);
    return buffer;
  }

  void bind(Stage stage, uint32_t slot, KernelBuffer* buffer, uint32_t offset, uint32_t size, uint64_t bufferSize) {
    // Neither the changed-slot mask nor any dirty bit is touched; the tests set those separately.
    // The offset and size describe the bound range, bufferSize the whole buffer, and the range may
    // run past the buffer's end.
    shadow->uniformBufferSlots[kShadowIndex[stage]][slot] = UniformBufferSlot{buffer, offset, size, bufferSize};
  }

  // Returns a reference into the hardware half, so a test can alter single fields after giveTable,
  // such as the binding mask or the expanded table.
  StageVariantView& variant(Stage stage) {
    HardwareContext& hw = gpu.hardware;
    switch (stage) {
    case kVs: return hw.vertexStage.selected;
    case kHs: return hw.stageCommands.hull;
    case kDs: return hw.stageCommands.domain;
    case kGs: return hw.stageCommands.geometry;
    default: return hw.fragmentStage.selected;
    }
  }

  /// Gives \p stage a variant with the compact table \p bytes.
  void giveTable(Stage stage, const std::vector<uint8_t>& bytes, uint32_t uniformRegisters = 0) {
    // The variant keeps only a pointer to the entries, so the bytes are copied into the fixture,
    // where they outlive the temporary vector the caller passes.
    tables[stage] = bytes;
    StageVariantView& v = variant(stage);
    // Starts from an empty view because the slot mask is built with OR below, and because an
    // expanded table from an earlier call must not remain.
    v = StageVariantView{};
    v.backEndOutput = this;
    v.kernelInfo = this;
    v.uniformRegisterCount = uniformRegisters;
    v.gatherEntries = tables[stage].data();
    v.gatherEntryCount = uint32_t(bytes.size() / 2);
    // Steps over two bytes per entry and takes the slot from the low four bits of the first. Slots
    // 0 and 3 give the mask 0x9; an entry that wants no components still adds its slot.
    for (size_t i = 0; i < bytes.size(); i += 2)
      v.gatherBindingMask |= uint16_t(1u << (bytes[i] & 0xF));
  }

  void gather(uint64_t bits, bool geometry = false, bool tessellation = false) {
    // Replaces the whole dirty word, so a constants bit set by an earlier gather cannot be
    // mistaken for a result of this one.
    gpu.hardware.dirty.pipelineDirty = bits;
    gatherStageConstants(gpu, geometry, tessellation);
  }

  uint64_t dirty() const { return gpu.hardware.dirty.pipelineDirty; }
  uint32_t changedMask(Stage stage) { return shadow->changedSlots[kShadowIndex[stage]].buffers; }
  // One bit per slot: 0x2 marks slot 1 as changed.
  void setChanged(Stage stage, uint32_t mask) { shadow->changedSlots[kShadowIndex[stage]].buffers = mask; }

  // Positions count 32-bit words, not bytes, so first = 16 means byte 64 of the stage's area.
  std::vector<uint32_t> words(Stage stage, uint32_t first, uint32_t count) const {
    return std::vector<uint32_t>(staging[stage] + first, staging[stage] + first + count);
  }

  FakeKernelPort port;
  GpuContextState gpu{};
  std::unique_ptr<ShadowStateBlock> shadow;
  // The rows lie next to each other in memory, so a write past the end of one stage's area would
  // show up in the first words of the next stage's.
  uint32_t staging[kConstantStagingCount][kStagingWords];
  std::vector<uint8_t> tables[5];
  std::vector<KernelBuffer*> buffers;
};

TEST_F(ConstantGathersTest, TheModeDecidesWhatIsClearedAndWhatIsGathered) {
  struct Case {
    const char* what;
    int32_t cb2cr;
    uint32_t resourceStreamer;
    bool bitCleared;
    bool gathered;
  } const cases[] = {
      {"mode 0", 0, 0, false, false},
      {"an unknown mode", 7, 1, false, false},
      {"compact CPU gather", 2, 0, true, true},
      {"expanded CPU gather", 1, 0, true, false},
      {"hardware gather, mode 3", 3, 1, true, false},
      {"hardware gather, mode 4", 4, 1, true, false},
      {"mode 3 without the streamer gathers on the CPU", 3, 0, true, true},
  };
  for (const Case& c : cases) {
    // Each case needs fresh staging words and image bits, since the previous case may have changed
    // both.
    SetUp();
    setMode(c.cb2cr, c.resourceStreamer);
    bind(kVs, 0, makeBuffer(64), 0, 64, 64);
    giveTable(kVs, table({entry(0, 0xF, 1)}));
    gather(kRegatherBit[kVs]);
    for (GatherStage s : {kGatherVertex, kGatherFragment}) {
      const GatherCommandImages& images = gpu.hardware.gatherImages[s];
      EXPECT_EQ((images.full[2] & kGatherImageDword2Bit5) == 0, c.bitCleared) << c.what;
      EXPECT_EQ((images.shortForm[2] & kGatherImageDword2Bit5) == 0, c.bitCleared) << c.what;
      EXPECT_EQ(images.full[2] & 0x8u, 0x8u) << c.what << ": only bit 5 changes";
    }
    EXPECT_NE(gpu.hardware.gatherImages[kGatherHull].full[2] & kGatherImageDword2Bit5, 0u)
        << c.what << ": the other stages' images keep the bit";
    // Mode 1 reads the expanded table, which giveTable leaves empty. Nothing is mapped or copied,
    // yet the constants are still marked.
    const bool expanded = c.cb2cr == 1;
    EXPECT_EQ(port.mapCalls, c.gathered ? 1u : 0u) << c.what;
    EXPECT_EQ(port.unmapCalls, port.mapCalls) << c.what;
    EXPECT_EQ((dirty() & kConstantsBit[kVs]) != 0, c.gathered || expanded) << c.what;
    // Register 1 starts at byte 16, so its four components come from bytes 16, 20, 24 and 28.
    const std::vector<uint32_t> expected =
        c.gathered ? std::vector<uint32_t>{valueAt(0, 16), valueAt(0, 20), valueAt(0, 24), valueAt(0, 28)}
                   : std::vector<uint32_t>(4, kUntouched);
    EXPECT_EQ(words(kVs, 0, 4), expected) << c.what;
  }
}

TEST_F(ConstantGathersTest, TheRegatherBitChoosesTheFullFormAndTheBindingBitThePartialOne) {
  // Slot 0: x and y of register 0, slot 1: z of register 1 and w of
  // register 2, slot 0 again: all of register 3.
  bind(kVs, 0, makeBuffer(256), 0, 256, 256);
  // Slot 1 is bound at offset 64. Its z of register 1 is at byte 64 + 16 + 8 = 88 and its w of
  // register 2 at 64 + 32 + 12 = 108.
  bind(kVs, 1, makeBuffer(256), 64, 128, 256);
  giveTable(kVs, table({entry(0, 0x3, 0), entry(1, 0x4, 1), entry(1, 0x8, 2), entry(0, 0xF, 3)}));
  const std::vector<uint32_t> all = {valueAt(0, 0),       valueAt(0, 4),       valueAt(1, 64 + 24),
                                     valueAt(1, 64 + 44), valueAt(0, 48),      valueAt(0, 52),
                                     valueAt(0, 56),      valueAt(0, 60)};
  // Skipped entries still use up their positions: the two words of the first slot 0 entry are
  // passed over, so slot 1 lands in words 2 and 3, just as in the full form.
  std::vector<uint32_t> slotOneOnly(8, kUntouched);
  slotOneOnly[2] = all[2];
  slotOneOnly[3] = all[3];
  struct Case {
    const char* what;
    uint64_t bits;
    uint32_t changed;
    std::vector<uint32_t> expected;
  } const cases[] = {
      {"both bits: the full form", kRegatherBit[kVs] | kBindingBit[kVs], 0x2, all},
      {"regather alone", kRegatherBit[kVs], 0, all},
      {"binding change of slot 1: only its positions", kBindingBit[kVs], 0x2, slotOneOnly},
      {"binding change of an unused slot", kBindingBit[kVs], 0x4, std::vector<uint32_t>(8, kUntouched)},
      {"neither bit", 0, 0x3, std::vector<uint32_t>(8, kUntouched)},
  };
  for (const Case& c : cases) {
    for (uint32_t& word : staging[kVs])
      word = kUntouched;
    setChanged(kVs, c.changed);
    gather(c.bits);
    EXPECT_EQ(words(kVs, 0, 8), c.expected) << c.what;
    EXPECT_EQ(words(kVs, 8, 1), std::vector<uint32_t>{kUntouched}) << c.what << ": nothing past the table";
    // Either request bit is enough to mark the constants, even when the changed slot is one the
    // table does not use and no word is written.
    EXPECT_EQ((dirty() & kConstantsBit[kVs]) != 0, c.bits != 0) << c.what;
  }
}

TEST_F(ConstantGathersTest, AVariantThatGathersNothingIsLeftAlone) {
  bind(kVs, 0, makeBuffer(64), 0, 64, 64);
  giveTable(kVs, table({entry(0, 0xF, 0)}));
  // The entries and their count stay in place, so it is the zero mask alone that stops the gather.
  variant(kVs).gatherBindingMask = 0;
  gather(kRegatherBit[kVs]);
  EXPECT_EQ(dirty() & kConstantsBit[kVs], 0u) << "a zero gather mask touches no constant bit";
  EXPECT_EQ(port.mapCalls, 0u);
  EXPECT_EQ(words(kVs, 0, 4), std::vector<uint32_t>(4, kUntouched));

  giveTable(kFs, table({entry(0, 0xF, 0)}));
  gpu.hardware.fragmentProgram = nullptr;
  gather(kRegatherBit[kFs]);
  EXPECT_EQ(dirty() & kConstantsBit[kFs], 0u) << "no fragment program";
  giveTable(kFs, table({entry(0, 0xF, 0)}));
  // The program is put back so that the missing kernel description is the only reason left to skip
  // the stage.
  gpu.hardware.fragmentProgram = this;
  variant(kFs).kernelInfo = nullptr;
  gather(kRegatherBit[kFs]);
  EXPECT_EQ(dirty() & kConstantsBit[kFs], 0u) << "no kernel description";
  EXPECT_EQ(port.mapCalls, 0u);
}

TEST_F(ConstantGathersTest, AnEntryWithoutComponentsCopiesNothingAndTakesNoPosition) {
  bind(kFs, 3, makeBuffer(64), 0, 64, 64);
  // The middle entry wants nothing, so the third follows directly in word 2, with z of register 2
  // from byte 32 + 8 = 40.
  giveTable(kFs, table({entry(3, 0x3, 0), entry(3, 0x0, 1), entry(3, 0x4, 2)}));
  gather(kRegatherBit[kFs]);
  EXPECT_EQ(words(kFs, 0, 4), (std::vector<uint32_t>{valueAt(0, 0), valueAt(0, 4), valueAt(0, 40), kUntouched}));
}

TEST_F(ConstantGathersTest, TwoSlotsOnOneBufferShareOneMapping) {
  KernelBuffer* shared = makeBuffer(256);
  bind(kVs, 0, shared, 0, 64, 256);
  bind(kVs, 1, shared, 128, 64, 256);
  // The slots alternate 0, 1, 0 while the buffer stays the same. A mapping is kept as long as the
  // buffer does not change, whatever the slot.
  giveTable(kVs, table({entry(0, 0x1, 1), entry(1, 0x1, 1), entry(0, 0x2, 0)}));
  gather(kRegatherBit[kVs]);
  EXPECT_EQ(words(kVs, 0, 3), (std::vector<uint32_t>{valueAt(0, 16), valueAt(0, 128 + 16), valueAt(0, 4)}));
  EXPECT_EQ(port.mapCalls, 1u) << "one mapping for the run of slots on one buffer";
  EXPECT_EQ(port.unmapCalls, 1u);
}

TEST_F(ConstantGathersTest, EachStageReleasesItsMappingsBeforeTheNext) {
  KernelBuffer* a = makeBuffer(64);
  KernelBuffer* b = makeBuffer(64);
  bind(kVs, 0, a, 0, 64, 64);
  bind(kVs, 1, b, 0, 64, 64);
  bind(kFs, 0, a, 0, 64, 64);
  // The table ends on buffer a and the fragment table below begins with it, so a mapping carried
  // over between the stages would show as three maps instead of four.
  giveTable(kVs, table({entry(0, 0x1, 0), entry(1, 0x1, 0), entry(0, 0x1, 1)}));
  giveTable(kFs, table({entry(0, 0x1, 2)}));
  gather(kRegatherBit[kVs] | kRegatherBit[kFs]);
  EXPECT_EQ(words(kVs, 0, 3), (std::vector<uint32_t>{valueAt(0, 0), valueAt(1, 0), valueAt(0, 16)}));
  EXPECT_EQ(words(kFs, 0, 1), std::vector<uint32_t>{valueAt(0, 32)});
  EXPECT_EQ(port.mapCalls, 4u) << "a, b, a again for the vertex stage; a for the fragment stage";
  EXPECT_EQ(port.unmapCalls, 4u) << "no mapping survives the phase";
}

TEST_F(ConstantGathersTest, OnlyTheStagesOfTheShapeAreGathered) {
  KernelBuffer* buffer = makeBuffer(64);
  for (Stage s : {kVs, kHs, kDs, kGs, kFs}) {
    bind(s, 0, buffer, 0, 64, 64);
    giveTable(s, table({entry(0, 0x1, 0)}));
  }
  // All five regather bits are set in each case, so only the two shape flags can keep a stage from
  // being gathered.
  const uint64_t every = kRegatherBit[kVs] | kRegatherBit[kHs] | kRegatherBit[kDs] | kRegatherBit[kGs] |
                         kRegatherBit[kFs];
  struct Case {
    const char* what;
    bool geometry;
    bool tessellation;
    std::vector<Stage> gathered;
  } const cases[] = {
      {"vertex and fragment", false, false, {kVs, kFs}},
      {"with geometry", true, false, {kVs, kGs, kFs}},
      {"with tessellation", false, true, {kVs, kHs, kDs, kFs}},
      {"every stage", true, true, {kVs, kHs, kDs, kGs, kFs}},
  };
  for (const Case& c : cases) {
    for (auto& area : staging)
      area[0] = kUntouched;
    gather(every, c.geometry, c.tessellation);
    for (Stage s : {kVs, kHs, kDs, kGs, kFs}) {
      const bool wanted = std::find(c.gathered.begin(), c.gathered.end(), s) != c.gathered.end();
      EXPECT_EQ(staging[s][0], wanted ? valueAt(0, 0) : kUntouched) << c.what << ", stage " << s;
      EXPECT_EQ((dirty() & kConstantsBit[s]) != 0, wanted) << c.what << ", stage " << s;
    }
  }
}

TEST_F(ConstantGathersTest, TheExpandedTablePutsEachComponentWhereItsEntrySays) {
  setMode(1, 0);
  bind(kVs, 2, makeBuffer(128), 32, 64, 128);
  bind(kVs, 5, makeBuffer(64), 0, 64, 64);
  // The target word is register * 4 + component and the source byte is offset + element * 16 +
  // component * 4. The first entry writes word 4 * 4 + 1 = 17 from byte 32 + 16 + 12 = 60.
  const ExpandedGatherEntry entries[] = {
      {4, 1, 2, 1, 3}, // register 4 y := slot 2, element 1, w
      {4, 2, 2, 0, 0}, // register 4 z := slot 2, element 0, x
      {6, 0, 5, 3, 2}, // register 6 x := slot 5, element 3, z
  };
  // Supplies a nonzero slot mask, without which the variant would count as gathering nothing. Its
  // one entry would write word 0, which must stay untouched in this mode.
  giveTable(kVs, table({entry(2, 0x1, 0)}));
  StageVariantView& v = variant(kVs);
  v.expandedGatherEntries = entries;
  v.expandedGatherEntryCount = 3;
  gather(kRegatherBit[kVs]);
  EXPECT_EQ(staging[kVs][17], valueAt(0, 32 + 16 + 12));
  EXPECT_EQ(staging[kVs][18], valueAt(0, 32));
  EXPECT_EQ(staging[kVs][24], valueAt(1, 48 + 8));
  EXPECT_EQ(staging[kVs][16], kUntouched) << "positions no entry names stay";
  EXPECT_EQ(staging[kVs][0], kUntouched) << "the compact table is not used";
  // The first two entries share slot 2's buffer and form one run; slot 5's buffer is the second.
  EXPECT_EQ(port.mapCalls, 2u);

  for (uint32_t& word : staging[kVs])
    word = kUntouched;
  setChanged(kVs, 1u << 5);
  gather(kBindingBit[kVs]);
  EXPECT_EQ(staging[kVs][17], kUntouched) << "the partial form skips slot 2";
  EXPECT_EQ(staging[kVs][24], valueAt(1, 48 + 8));

  port.mapCalls = 0;
  v.expandedGatherEntries = nullptr;
  v.expandedGatherEntryCount = 0;
  gather(kRegatherBit[kVs]);
  EXPECT_EQ(port.mapCalls, 0u) << "an empty expanded table maps nothing";
  EXPECT_NE(dirty() & kConstantsBit[kVs], 0u) << "and still marks the constants";
}

TEST_F(ConstantGathersTest, ReadsOutsideTheApplicationsDataGiveZerosAndWritesStayInTheStagingArea) {
  // A 16-byte uniform buffer in slot 0, nothing in slot 1, a 64-byte one
  // in slot 2 whose bound range runs past its end.
  bind(kVs, 0, makeBuffer(16), 0, 16, 16);
  // The bound range covers bytes 48 to 112 of a 64-byte buffer, so only its first 16 bytes exist.
  // Element 1 would start at 48 + 16 = 64, just past the end.
  bind(kVs, 2, makeBuffer(64), 48, 64, 64);
  // The entries take 4 + 1 + 2 + 2 + 1 = 10 words. Unreadable components keep their positions and
  // are written as zero, so later entries do not shift.
  giveTable(kVs, table({entry(0, 0xF, 0), entry(0, 0x1, 1), entry(1, 0x3, 0), entry(2, 0x3, 0), entry(2, 0x1, 1)}));
  gather(kRegatherBit[kVs]);
  EXPECT_EQ(words(kVs, 0, 10), (std::vector<uint32_t>{valueAt(0, 0), valueAt(0, 4), valueAt(0, 8), valueAt(0, 12), 0,
                                                     0, 0, valueAt(1, 48), valueAt(1, 52), 0}))
      << "past the 16-byte buffer, no buffer in slot 1, past the end of the slot-2 buffer";
  // Slot 1 has no buffer and causes no map; the two maps belong to slots 0 and 2.
  EXPECT_EQ(port.mapCalls, 2u);
  EXPECT_EQ(port.unmapCalls, 2u);
}

TEST_F(ConstantGathersTest, AFailedMappingGivesZerosAndIsNotUnmapped) {
  bind(kVs, 0, makeBuffer(64), 0, 64, 64);
  giveTable(kVs, table({entry(0, 0x3, 0)}));
  // Set after makeBuffer, which maps the buffer itself to fill it and needs that map to succeed.
  port.failMapAt = 1;
  gather(kRegatherBit[kVs]);
  EXPECT_EQ(words(kVs, 0, 2), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(port.unmapCalls, 0u);
  EXPECT_NE(dirty() & kConstantsBit[kVs], 0u);
}

TEST_F(ConstantGathersTest, TheCompactBlockStartsBehindTheStagesOwnRegisters) {
  bind(kFs, 0, makeBuffer(64), 0, 64, 64);
  // Each of the stage's own registers takes 8 words, so two of them put the gathered block at word
  // 16.
  giveTable(kFs, table({entry(0, 0xF, 2)}), 2);
  gather(kRegatherBit[kFs]);
  EXPECT_EQ(words(kFs, 0, 16), std::vector<uint32_t>(16, kUntouched)) << "the two own entries stay";
  EXPECT_EQ(words(kFs, 16, 4), (std::vector<uint32_t>{valueAt(0, 32), valueAt(0, 36), valueAt(0, 40), valueAt(0, 44)}))
      << "byte 64 onward";

  // 31 own entries leave 8 dwords: the third and fourth registers of the
  // table fall past the area and the next stage's area keeps its words.
  for (auto& area : staging)
    for (uint32_t& word : area)
      word = kUntouched;
  // The block starts at word 31 * 8 = 248 of 256, so only registers 0 and 1 of the 16 gathered
  // words fit. Word 255 is w of register 1, from byte 28.
  giveTable(kHs, table({entry(0, 0xF, 0), entry(0, 0xF, 1), entry(0, 0xF, 2), entry(0, 0xF, 3)}), 31);
  bind(kHs, 0, makeBuffer(64), 0, 64, 64);
  // The hull stage is gathered only with tessellation on. The domain stage is then in the shape
  // too, but its bits are clear, so any change in its area could only be an overrun.
  gather(kRegatherBit[kHs], false, true);
  EXPECT_EQ(staging[kHs][248], valueAt(1, 0));
  EXPECT_EQ(staging[kHs][255], valueAt(1, 28));
  EXPECT_EQ(words(kDs, 0, 8), std::vector<uint32_t>(8, kUntouched));
}

} // namespace
} // namespace qa
