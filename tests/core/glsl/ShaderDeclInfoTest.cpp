// The declaration summary of a stage side: the per-usage rules, slot
// pairing, the record and its refusal of records that do not fit.
#include "core/shader_ir/ShaderDeclInfo.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <gtest/gtest.h>

#include <llvm/IR/LLVMContext.h>

#include <cstring>
#include <random>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

// Bit 3 of byte 1 is bit 8 + 3 = 11 of the property word. SystemValueRulesByStageAndSide also
// derives the expected systemCount and lastPlainSlot from it.
constexpr uint32_t kSystem = 1u << 11; // property byte 1 bit 3

// A module of one stage whose tables the tests fill.
class ShaderDeclInfoTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(createShaderIrModule(1, nullptr, 0, &context, &handle), 1); }
  // The module was created on context, so it is released here, while that member still exists. The
  // release leaves the handle object itself to be deleted afterwards.
  void TearDown() override {
    ShaderIrHandle::release(handle);
    delete handle;
  }
  ShaderIrModule &module() { return *handle->module; }

  // Writes a used entry with the position in both its signed and unsigned field and attribute 1
  // clear. attr2 is the component mask that the clip and cull usages 20 and 22 are counted by.
  static void place(LocationEntry *table, uint32_t slot, int8_t position, uint8_t usage, uint8_t attr2 = 0) {
    table[slot] = LocationEntry{position, uint8_t(position), usage, 0, attr2};
  }

  // Fills both sides from the module's current tables and masks, so a test must set those first.
  void build(uint8_t stage) { buildShaderDeclInfo(module(), stage, inputs, outputs); }

  /// The fragment inputs record of slots with positions, a usage-9 slot,
  /// clip components, lists and slot pairs with a gap.
  Bytes sampleRecord() {
    place(module().mInReg, 0, 3, 1);
    place(module().mInReg, 4, 0, 9);
    place(module().mInReg, 9, 12, 20, 0b0101);
    module().slotMask = 0x8421;
    module().thirdMask = 0x30;
    // Bits 0, 4 and 5 give the pairs 0-1 and 4-5, leaving 2-3 as the gap.
    module().wideSlotMask = 0b110001;
    build(4);
    // Pairing works from the wideSlotMask that build has just copied to the input side, so it has
    // to come second.
    inputs.pairSlots();
    return recordOf(inputs);
  }

  static Bytes recordOf(ShaderDeclInfo &info) {
    BinaryWriteStream stream(true);
    info.write(stream);
    // An ASSERT cannot be used in a function that returns a value, so a failed write is reported
    // and the bytes are still returned.
    EXPECT_TRUE(stream.ok());
    return Bytes(stream.getData(), stream.getData() + stream.getSize());
  }

  llvm::LLVMContext context;
  ShaderIrHandle *handle = nullptr;
  ShaderDeclInfo inputs, outputs;
};

// lastSlot is 0 in both cases, so it cannot tell an empty table from one that uses slot 0.
// usedCount in byte 6 and the slot byte, 255 against 0, do that.
TEST_F(ShaderDeclInfoTest, AnEmptyTableAndOneUsingOnlySlotZeroBothWriteOneSlotByte) {
  build(0);
  const Bytes empty = recordOf(inputs);
  place(module().mInReg, 0, 0, 7);
  build(0);
  const Bytes slotZero = recordOf(inputs);
  // Header: flags, reserved, lastSlot, lastPlainSlot, usedCount, systemCount.
  EXPECT_EQ(empty[4], 0u);
  EXPECT_EQ(slotZero[4], 0u);
  EXPECT_EQ(empty[6], 0u);
  EXPECT_EQ(slotZero[6], 1u);
  EXPECT_EQ(empty[8], 255u) << "the one slotToPosition byte";
  EXPECT_EQ(slotZero[8], 0u);
  // The used position adds its property word and format; nothing else moves.
  ASSERT_EQ(slotZero.size(), empty.size() + 5);
  // The property word takes 4 bytes and the format 1, placed right after byte 8, so what began at
  // byte 9 now begins at 9 + 5 = 14.
  EXPECT_TRUE(std::equal(empty.begin() + 9, empty.end(), slotZero.begin() + 14));
}

TEST_F(ShaderDeclInfoTest, ReadingRebuildsPositionToSlotExactly) {
  const struct {
    uint32_t slot;
    int8_t position;
  } map[] = {{0, 5}, {3, 0}, {7, 33}, {20, 2}};
  for (const auto &m : map)
    place(module().mOutReg, m.slot, m.position, 7);
  build(3);
  const Bytes bytes = recordOf(outputs);
  ShaderDeclInfo read;
  read.reset();
  // The filler 9 shows that the reader writes the whole map: a position without a slot must come
  // back as 255, not keep its old value.
  std::memset(read.positionToSlot, 9, sizeof(read.positionToSlot));
  BinaryReadStream stream(bytes.data(), bytes.size());
  read.read(stream);
  ASSERT_TRUE(stream.ok());
  // The reader must take exactly the bytes that were written.
  EXPECT_EQ(stream.getRemaining(), 0u);
  uint8_t expected[34];
  std::memset(expected, 255, sizeof(expected));
  // Inverts the table: position 5 gets slot 0, 0 gets 3, 33 gets 7 and 2 gets 20. Position 33 is
  // the last of the 34.
  for (const auto &m : map)
    expected[m.position] = uint8_t(m.slot);
  EXPECT_EQ(std::memcmp(read.positionToSlot, expected, sizeof(expected)), 0);
  EXPECT_EQ(read.lastSlot, 20u);
  EXPECT_EQ(read.usedCount, 4u);
}

// A set bit brings in the whole even-aligned pair around it, once: 0b1101 has bits 0, 2 and 3 and
// gives 0-1 and 2-3, and bit 1 alone gives 0-1. Bit 63 alone counts as a gap because the pairs
// below 62 are absent, while an empty mask has none.
TEST(ShaderDeclInfoPairs, WideSlotsPairByEvenIndexAndReportGaps) {
  const struct {
    uint64_t mask;
    std::vector<uint8_t> pairs;
    bool noGap;
  } cases[] = {
      {0b1101, {0, 1, 2, 3}, true},
      {0b110001, {0, 1, 4, 5}, false},
      {0, {}, true},
      {0b10, {0, 1}, true},
      {uint64_t(1) << 63, {62, 63}, false},
  };
  for (const auto &c : cases) {
    ShaderDeclInfo info;
    info.reset();
    info.wideSlotMask = c.mask;
    info.pairSlots();
    EXPECT_EQ(std::vector<uint8_t>(info.slotPairs, info.slotPairs + info.slotPairCount), c.pairs) << c.mask;
    // Bit 2 of flags0 is set when the pairs run from slot 0 without a hole.
    EXPECT_EQ((info.flags0 >> 2) & 1, c.noGap ? 1 : 0) << c.mask;
  }
}

TEST_F(ShaderDeclInfoTest, ClipAndCullComponentsShareOneCounterInSlotOrder) {
  place(module().mOutReg, 0, 0, 20, 0b0011);
  place(module().mOutReg, 1, 1, 20, 0b0001);
  place(module().mInReg, 0, 0, 20, 0b0001);
  place(module().mInReg, 1, 1, 22, 0b0011);
  // The counter advances by the number of components, not by their place in the mask: 0b0100 is
  // one component and takes the next free bit, 3, after one clip and two cull components.
  place(module().mInReg, 2, 2, 20, 0b0100);
  build(3);
  EXPECT_EQ(outputs.clipDistanceMask, 0b111u);
  EXPECT_EQ(outputs.cullDistanceMask, 0u);
  EXPECT_EQ(inputs.clipDistanceMask, 0b1001u) << "clip bits 0 and 3 around two cull bits";
  EXPECT_EQ(inputs.cullDistanceMask, 0b0110u);
  EXPECT_EQ(inputs.flags0 & 8, 8);
}

// The system-value rules that depend on the stage and side, with the
// property bits each usage sets.
TEST_F(ShaderDeclInfoTest, SystemValueRulesByStageAndSide) {
  // The same usage can differ by stage and side. Usage 1 sets bit 2 in its three rows but is a
  // system value just as a fragment input (stage 4); usage 26 gives bit 13, nothing or the system
  // bit.
  const struct {
    uint8_t usage;
    uint8_t stage;
    bool input;
    uint32_t property;
  } cases[] = {
      {1, 4, true, 1u << 2 | kSystem},  {1, 0, true, 1u << 2},   {1, 0, false, 1u << 2},
      {21, 4, true, 1u << 5 | kSystem}, {21, 0, false, 1u << 5}, {28, 4, false, 1u << 3 | kSystem},
      {28, 0, true, 1u << 3},           {30, 4, true, 1u << 4 | kSystem}, {30, 0, false, 1u << 4},
      {26, 4, true, 1u << 13},          {26, 0, true, 0},        {26, 3, true, kSystem},
      {26, 3, false, 0},                {12, 0, true, kSystem},  {25, 0, false, kSystem | 1u << 12},
      {27, 2, true, kSystem},           {9, 0, true, 1u << 10},  {7, 4, true, 0},
  };
  for (const auto &c : cases) {
    LocationEntry *table = c.input ? module().mInReg : module().mOutReg;
    // One used slot per case, at slot 4 and position 6, so the counts below can be told from the
    // property alone.
    place(table, 4, 6, c.usage);
    build(c.stage);
    const ShaderDeclInfo &side = c.input ? inputs : outputs;
    const bool system = (c.property & kSystem) != 0;
    EXPECT_EQ(side.positionProperties[6], c.property) << int(c.usage) << " stage " << int(c.stage);
    EXPECT_EQ(side.systemCount, system ? 1u : 0u) << int(c.usage) << " stage " << int(c.stage);
    // A system value does not move lastPlainSlot, which then stays 0; a plain one moves it to slot
    // 4.
    EXPECT_EQ(side.lastPlainSlot, system ? 0u : 4u) << int(c.usage) << " stage " << int(c.stage);
    // Puts the entry back to unused, since the next case may use the other table and each build
    // reads both.
    table[4] = LocationEntry{-1, 255, 0, 0, 0};
  }
}

// A fragment input that reads a texture-coordinate set keeps the marked
// set in property byte 2, for the point-sprite inputs; a coordinate input
// without the mark (the point coordinate), another stage's input and an
// output keep byte 2 clear.
TEST_F(ShaderDeclInfoTest, FragmentTextureCoordinateInputsKeepTheirSetInPropertyByte2) {
  // The mark is bit 7 and is kept with the set: 0x83 is set 3, and set 0 gives 0x80, which differs
  // from a clear byte. Usage 9 adds bit 10 in each row.
  const struct {
    const char *what;
    uint8_t stage;
    bool input;
    uint8_t attribute1;
    uint32_t property;
  } cases[] = {
      {"fragment input of set 3", 4, true, 0x83, 0x83u << 16 | 1u << 10},
      {"fragment input of set 0", 4, true, 0x80, 0x80u << 16 | 1u << 10},
      {"unmarked coordinate input", 4, true, 0x03, 1u << 10},
      {"vertex input", 0, true, 0x83, 1u << 10},
      {"fragment output", 4, false, 0x83, 1u << 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    LocationEntry *table = c.input ? module().mInReg : module().mOutReg;
    // Written out in full because place() leaves attribute 1 at 0.
    table[4] = LocationEntry{6, 6, 9, c.attribute1, 0};
    build(c.stage);
    EXPECT_EQ((c.input ? inputs : outputs).positionProperties[6], c.property);
    table[4] = LocationEntry{-1, 255, 0, 0, 0};
  }
}

TEST_F(ShaderDeclInfoTest, ModuleMasksFillTheListsOfTheInputSide) {
  // Bits 0 and 2 reach the list, but bit 17 is past its 16 entries and is dropped. In the same way
  // thirdMask keeps bit 23 and drops 30, as that list has 24 entries.
  module().slotMask = 0b101 | 1u << 17;
  module().thirdMask = 1u << 23 | 1u << 30;
  module().samplerMask = 0b1010;
  module().wideSlotMask = 6;
  place(module().mInReg, 2, 0, 9);
  place(module().mInReg, 5, 3, 9);
  build(0);
  EXPECT_EQ(std::vector<uint8_t>(inputs.slotList, inputs.slotList + 3), (std::vector<uint8_t>{0, 2, 255}));
  EXPECT_EQ(inputs.slotListCount, 2u);
  EXPECT_EQ(inputs.thirdListCount, 1u);
  EXPECT_EQ(inputs.thirdList[0], 23u);
  EXPECT_EQ(inputs.wideSlotMask, 6u);
  EXPECT_EQ(outputs.slotListCount, 0u);
  EXPECT_EQ(outputs.slotList[0], 255u);
  for (const ShaderDeclInfo *side : {&inputs, &outputs}) {
    // samplerMask 0b1010 has its highest bit at 3, so the end is 4 while the count is 2. Both
    // sides carry these values.
    EXPECT_EQ(side->samplerEnd, 4u);
    EXPECT_EQ(side->samplerEnd2, 4u);
    EXPECT_EQ(side->samplerCount, 2u);
  }
  EXPECT_EQ(inputs.usage9Slot, 2u) << "the first usage-9 slot";
  // One mask is indexed by slot (2 and 5), the other by position (0 and 3).
  EXPECT_EQ(inputs.usage9SlotMask, 1u << 2 | 1u << 5);
  EXPECT_EQ(inputs.usage9PositionMask, 1u << 0 | 1u << 3);
}

TEST_F(ShaderDeclInfoTest, RoundTripChangesOnlyThePairTailAndPositionsWithoutASlot) {
  place(module().mInReg, 0, 2, 1);
  place(module().mInReg, 1, 0, 25);
  place(module().mInReg, 6, 9, 20, 0b1111);
  module().wideSlotMask = 0b1101;
  module().slotMask = 0xffff;
  build(4);
  inputs.pairSlots();
  // Distinctive values, so that a field lost on the way through the record shows in the
  // comparison.
  inputs.inputHash = 0x0123456789abcdefull;
  inputs.positionFormat[2] = 17;
  inputs.positionProperties[5] = 0xdead; // position 5 has no slot
  inputs.positionFormat[5] = 3;
  inputs.backEndWord = 77;
  inputs.carriedWord = 0xfeed;

  ShaderDeclInfo expected = inputs;
  // The record holds slotPairCount pair bytes, here 4 for slots 0 to 3, and reading fills the rest
  // with 255.
  std::memset(expected.slotPairs + 4, 255, sizeof(expected.slotPairs) - 4);
  // Properties and formats are recorded just for positions that have a slot, so position 5 returns
  // to 0 and 255, whereas the format 17 at position 2 survives.
  expected.positionProperties[5] = 0;
  expected.positionFormat[5] = 255;
  ASSERT_TRUE(inputs.roundTrip());
  EXPECT_EQ(std::memcmp(&inputs, &expected, sizeof(expected)), 0);
}

// Each field the reader indexes with, set one past its table, with room in
// the record for the bytes an unchecked reader would take.
TEST_F(ShaderDeclInfoTest, ARecordThatDoesNotFitIsRefusedAndChangesNothing) {
  ShaderDeclInfo empty;
  empty.reset();
  const Bytes good = recordOf(empty);
  // lastSlot 0 and no used position: the byte offsets follow directly.
  const struct {
    const char *what;
    size_t offset;
    uint8_t value;
  } cases[] = {
      {"lastSlot 34", 4, 34},
      {"lastSlot 127", 4, 127},
      {"slotToPosition 34", 8, 34},
      {"slotPairCount 65", 29, 65},
      {"slotListCount 17", 45, 17},
      {"thirdListCount 25", 50, 25},
  };
  // Guards the offsets above: these three bytes are counts, and an empty record has them at 0.
  ASSERT_EQ(good[29] | good[45] | good[50], 0);
  for (const auto &c : cases) {
    Bytes bytes = good;
    // With lastSlot 127 an unchecked reader would take 128 slot bytes. The padding covers them, so
    // the refusal must come from the range check and not from running out of data.
    bytes.resize(bytes.size() + 256, 0);
    bytes[c.offset] = c.value;
    ShaderDeclInfo target;
    target.reset();
    // Differs from both the reset value and the record's 0, so a reader that resets or partly
    // fills the target before failing is noticed.
    target.usedCount = 3;
    const ShaderDeclInfo before = target;
    BinaryReadStream stream(bytes.data(), bytes.size());
    target.read(stream);
    EXPECT_FALSE(stream.ok()) << c.what;
    EXPECT_EQ(std::memcmp(&target, &before, sizeof(before)), 0) << c.what;
  }
  BinaryReadStream stream(good.data(), good.size());
  ShaderDeclInfo target;
  target.reset();
  target.read(stream);
  EXPECT_TRUE(stream.ok()) << "the unmodified record reads";
}

// The record has no length of its own: each field is read where the one
// before it ends, so a cut anywhere leaves a field short.
TEST_F(ShaderDeclInfoTest, EveryProperPrefixOfARecordFailsAndChangesNothing) {
  const Bytes good = sampleRecord();
  // Starts at the empty record and stops one byte short of the full one.
  for (size_t length = 0; length < good.size(); ++length) {
    const Bytes prefix(good.begin(), good.begin() + length);
    ShaderDeclInfo target;
    target.reset();
    // The sample record uses three slots, so 7 cannot have come from it.
    target.usedCount = 7;
    const ShaderDeclInfo before = target;
    BinaryReadStream stream(prefix.data(), prefix.size());
    target.read(stream);
    EXPECT_FALSE(stream.ok()) << "length " << length;
    EXPECT_EQ(std::memcmp(&target, &before, sizeof(before)), 0) << "length " << length;
  }
}

// Damaged real records: each read fails and leaves the object as it was, or
// yields one whose maps and lists stay inside their tables.
TEST_F(ShaderDeclInfoTest, RandomDamageEitherFailsUnchangedOrYieldsAWellFormedRecord) {
  const Bytes good = sampleRecord();
  std::mt19937 random(0xdec1u); // fixed: the same cases on every run
  int accepted = 0;
  for (int round = 0; round < 2000; ++round) {
    Bytes bytes = good;
    // Three kinds of damage: a cut to a shorter length, one to three flipped bits, or a byte set
    // to 34, the first index out of range, or 255, the unused mark.
    switch (random() % 3) {
    case 0:
      bytes.resize(random() % bytes.size());
      break;
    case 1:
      for (int flips = 1 + random() % 3; flips > 0; --flips)
        bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
      break;
    case 2:
      bytes[random() % bytes.size()] = random() % 2 ? 34 : 255;
      break;
    }
    ShaderDeclInfo target;
    target.reset();
    const ShaderDeclInfo before = target;
    BinaryReadStream stream(bytes.data(), bytes.size());
    target.read(stream);
    if (!stream.ok()) {
      EXPECT_EQ(std::memcmp(&target, &before, sizeof(before)), 0);
      continue;
    }
    ++accepted;
    EXPECT_LT(target.lastSlot, 34u);
    EXPECT_LE(target.slotPairCount, 64u);
    EXPECT_LE(target.slotListCount, 16u);
    EXPECT_LE(target.thirdListCount, 24u);
    for (uint32_t i = 0; i < 34; ++i) {
      const uint8_t position = target.slotToPosition[i];
      // Slots after lastSlot are not in the record and must read as unused.
      EXPECT_TRUE(position == 255 || (position < 34 && i <= target.lastSlot));
      if (position != 255) {
        // Damage can give two slots the same position, so the reverse map need not lead back to i,
        // but it must stay within lastSlot.
        EXPECT_LE(target.positionToSlot[position], target.lastSlot);
      }
    }
    EXPECT_TRUE(target.roundTrip());
  }
  // Without an accepted record the checks on well-formed results would not have run at all.
  EXPECT_GT(accepted, 0);
}

TEST_F(ShaderDeclInfoTest, AnySlotUsedLooksAtTheGivenRange) {
  // A missing side counts as having no used slot.
  EXPECT_FALSE(anySlotUsed(nullptr, 0, 34));
  place(module().mInReg, 5, 1, 7);
  build(0);
  const struct {
    uint32_t first, count;
    bool used;
  } cases[] = {{0, 5, false}, {0, 6, true}, {5, 1, true}, {6, 28, false}, {30, 100, false}};
  // With slot 5 in use, 0+5 covers slots 0 to 4 and misses it, while 0+6 reaches it. 30+100 runs
  // past the 34 slots and must still answer false.
  for (const auto &c : cases)
    EXPECT_EQ(anySlotUsed(&inputs, c.first, c.count), c.used) << c.first << "+" << c.count;
}

} // namespace
} // namespace qa
