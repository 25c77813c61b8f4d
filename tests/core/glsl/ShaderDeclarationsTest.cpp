// The "ShaderDeclarations" record of a stage module: its bytes for empty
// and partly used tables, the position block that only the flag brings, a
// round trip of every field, and the refusal of counts past the 34 slots
// and of every truncation, read from exact-size heap copies.
#include "core/glsl/ShaderIrRecord.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <gtest/gtest.h>

#include <llvm/IR/LLVMContext.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

// Owns every module a test creates. Release happens in TearDown, which googletest runs before the
// fixture's members are destroyed, so the modules are gone before the LLVMContext they were
// created on.
class ShaderDeclarationsTest : public ::testing::Test {
protected:
  void TearDown() override {
    for (ShaderIrHandle *handle : handles) {
      // Release comes first because it takes the handle, and the handle object itself still has to
      // be deleted afterwards.
      ShaderIrHandle::release(handle);
      delete handle;
    }
  }

  /// A freshly created module, as the container initialises it.
  ShaderIrModule &freshModule() {
    ShaderIrHandle *handle = nullptr;
    // This has to be an EXPECT: googletest's ASSERT macros return without a value and do not
    // compile in a function that returns a reference.
    EXPECT_EQ(createShaderIrModule(kOwningShaderIrHandle, nullptr, 4, &context, &handle), 1);
    // Keeping the handle here keeps the returned reference valid until TearDown, so a test may
    // hold several modules at once.
    handles.push_back(handle);
    return *handle->module;
  }

  static Bytes written(const ShaderIrModule &module) {
    BinaryWriteStream stream(true);
    ShaderDeclarations::write(module, stream);
    EXPECT_TRUE(stream.ok());
    // The bytes are copied out because the stream is a local object and ends with this call.
    return Bytes(stream.getData(), stream.getData() + stream.getSize());
  }

  /// Reads \p bytes from a heap block of exactly their size into \p module;
  /// the stream's error.
  static uint32_t readInto(ShaderIrModule &module, const Bytes &bytes) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    // An empty vector may give a null data(), and memcpy must not be handed a null pointer even
    // for zero bytes. The truncation test comes here with length 0.
    if (!bytes.empty())
      std::memcpy(exact.get(), bytes.data(), bytes.size());
    BinaryReadStream stream(exact.get(), bytes.size());
    ShaderDeclarations::read(module, stream);
    return stream.getError();
  }

  llvm::LLVMContext context;
  std::vector<ShaderIrHandle *> handles;
};

/// The five bytes of an unused slot as the container initialises it.
const Bytes kUnusedSlot = {0xff, 0xff, 0, 0, 0};

// Joins the parts in the order given, so an expected record can be spelled as counts, slots and a
// zero tail.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(ShaderDeclarationsTest, ARecordIsWrittenInTheOrderOfItsFields) {
  ShaderIrModule &empty = freshModule();
  // 38 is two counts and a flag (3 bytes), masks of 4 + 8 + 4 + 4 + 4 bytes (24), three modes of
  // one byte each and two 4-byte words (8).
  EXPECT_EQ(written(empty), Bytes(38, 0)) << "counts, flag, masks, modes and words, all zero";

  ShaderIrModule &words = freshModule();
  // Each byte of these values differs from its neighbours, so a swapped field or a wrong byte
  // order shows. Words go out lowest byte first: 0x11223344 becomes 44 33 22 11.
  words.slotMask = 0x11223344;
  words.wideSlotMask = 0x0102030405060708ull;
  words.samplerMask = 0xa1a2a3a4;
  words.samplerCompanionMask = 0xb1b2b3b4;
  words.thirdMask = 0xc1c2c3c4;
  words.tessDomain = 1;
  words.tessPartitioning = 2;
  words.tessOutputTopology = 3;
  words.hullFirst = 0xd1d2d3d4;
  words.hullSecond = 0xe1e2e3e4;
  const Bytes expected = {0,    0,    0,    0x44, 0x33, 0x22, 0x11, 8,    7,    6,    5,    4,    3,
                          2,    1,    0xa4, 0xa3, 0xa2, 0xa1, 0xb4, 0xb3, 0xb2, 0xb1, 0xc4, 0xc3, 0xc2,
                          0xc1, 1,    2,    3,    0xd4, 0xd3, 0xd2, 0xd1, 0xe4, 0xe3, 0xe2, 0xe1};
  EXPECT_EQ(written(words), expected);
}

TEST_F(ShaderDeclarationsTest, TablesRunToTheirLastUsedSlotAndPositionsFollowTheFlag) {
  ShaderIrModule &input = freshModule();
  // Only slot 5 is used, so the count is 6 and slots 0 to 4 are still written, each with its
  // unused bytes. The record is 1 + 6 * 5 + 37 = 68 bytes long.
  input.mInReg[5] = LocationEntry{5, 5, 7, 1, 2};
  const Bytes tail(1 + 1 + 35, 0); // nOut, flag, then masks, modes and words
  EXPECT_EQ(written(input), concat({{6}, kUnusedSlot, kUnusedSlot, kUnusedSlot, kUnusedSlot, kUnusedSlot,
                                    {5, 5, 7, 1, 2}, tail}));

  struct Case {
    const char *what;
    uint8_t flag;
    Bytes outputPart;
  };
  // Both rows hold count 2 and two five-byte slots, then the flag. With flag 1 the positions 9 and
  // 4 follow it directly, ahead of the masks.
  const Case cases[] = {
      {"flag 0: no positions after two outputs", 0, {2, 0, 0, 20, 0, 3, 1, 1, 7, 0, 0, 0}},
      {"flag 1: one position per written output", 1, {2, 0, 0, 20, 0, 3, 1, 1, 7, 0, 0, 1, 9, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ShaderIrModule &module = freshModule();
    module.mOutReg[0] = LocationEntry{0, 0, 20, 0, 3};
    module.mOutReg[1] = LocationEntry{1, 1, 7, 0, 0};
    module.outputsLinked = c.flag;
    module.mOutRegAbsolutePos[0] = 9;
    module.mOutRegAbsolutePos[1] = 4;
    module.mOutRegAbsolutePos[2] = 6; // past the count: never written
    EXPECT_EQ(written(module), concat({{0}, c.outputPart, Bytes(35, 0)}));
  }
}

TEST_F(ShaderDeclarationsTest, ARoundTripRestoresEveryField) {
  ShaderIrModule &source = freshModule();
  source.mInReg[0] = LocationEntry{0, 0, 7, 1, 0};
  // Slot 33 is the last one, so the input table is written at its full length. The first value,
  // 12, differs from the slot number, so a reader that rebuilt it from the index would fail.
  source.mInReg[33] = LocationEntry{12, 33, 9, 3, 1};
  // With slot 2 the last used output, the count is 3 and three positions are written, including
  // the one of the unused slot 1.
  source.mOutReg[2] = LocationEntry{3, 2, 20, 0, 0x0c};
  source.outputsLinked = 1;
  source.mOutRegAbsolutePos[0] = 17;
  source.mOutRegAbsolutePos[2] = 5;
  // The highest and lowest bits are set, and the 64-bit mask below has its top bit set too, so a
  // narrowed or shifted read is noticed.
  source.slotMask = 0x80000001;
  source.wideSlotMask = 0x8000000000000002ull;
  source.samplerMask = 0x30;
  source.samplerCompanionMask = 0x10;
  source.thirdMask = 0x4;
  source.tessDomain = 3;
  source.tessPartitioning = 2;
  source.tessOutputTopology = 1;
  source.hullFirst = 0xdeadbeef;
  source.hullSecond = 7;

  ShaderIrModule &copy = freshModule();
  // An ASSERT, since comparing fields after a refused read would only bury the real error.
  ASSERT_EQ(readInto(copy, written(source)), BinaryStreamError::None);
  for (uint32_t i = 0; i < kShaderIrLocationCount; ++i) {
    SCOPED_TRACE(i);
    // Whole slots are compared, unused ones included: those must come back in the form the
    // container gives them.
    EXPECT_EQ(std::memcmp(&copy.mInReg[i], &source.mInReg[i], sizeof(LocationEntry)), 0);
    EXPECT_EQ(std::memcmp(&copy.mOutReg[i], &source.mOutReg[i], sizeof(LocationEntry)), 0);
  }
  EXPECT_EQ(copy.outputsLinked, 1);
  // The middle 0 belongs to slot 1, which the source never set.
  EXPECT_EQ(Bytes(copy.mOutRegAbsolutePos, copy.mOutRegAbsolutePos + 3), (Bytes{17, 0, 5}));
  EXPECT_EQ(copy.slotMask, source.slotMask);
  EXPECT_EQ(copy.wideSlotMask, source.wideSlotMask);
  EXPECT_EQ(copy.samplerMask, source.samplerMask);
  EXPECT_EQ(copy.samplerCompanionMask, source.samplerCompanionMask);
  EXPECT_EQ(copy.thirdMask, source.thirdMask);
  EXPECT_EQ(copy.tessDomain, 3u);
  EXPECT_EQ(copy.tessPartitioning, 2u);
  EXPECT_EQ(copy.tessOutputTopology, 1u);
  EXPECT_EQ(copy.hullFirst, source.hullFirst);
  EXPECT_EQ(copy.hullSecond, source.hullSecond);
}

TEST_F(ShaderDeclarationsTest, CorruptCountsAndEveryTruncationAreRefused) {
  struct Case {
    const char *what;
    Bytes bytes;
  };
  // Each body is longer than its count asks for, so the refusal comes from the count and not from
  // running out of bytes: 35 inputs need 175 bytes of slots and 215 are there. 35 is the first
  // count past the table and 255 the largest a byte holds. The last row is filled with 1 so that
  // its flag byte is set as well.
  const Case cases[] = {
      {"35 inputs", concat({{35}, Bytes(35 * 5 + 40, 0)})},
      {"255 inputs", concat({{255}, Bytes(255 * 5 + 40, 0)})},
      {"no inputs, 35 outputs", concat({{0, 35}, Bytes(35 * 6 + 40, 0)})},
      {"no inputs, 255 outputs with positions", concat({{0, 255}, Bytes(255 * 6 + 40, 1)})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ShaderIrModule &module = freshModule();
    EXPECT_EQ(readInto(module, c.bytes), BinaryStreamError::Malformed);
    // A refused count must leave the tables as they were created, with no slot in use.
    for (uint32_t i = 0; i < kShaderIrLocationCount; ++i) {
      EXPECT_FALSE(module.mInReg[i].inUse());
      EXPECT_FALSE(module.mOutReg[i].inUse());
    }
  }

  // The record has two input slots, three output slots and three positions: 1 + 10 + 1 + 15 + 1 +
  // 3 + 35 = 66 bytes. Every part of the layout is present, so the cuts below fall into each of
  // them.
  ShaderIrModule &source = freshModule();
  source.mInReg[1] = LocationEntry{1, 1, 7, 0, 0};
  source.mOutReg[2] = LocationEntry{2, 2, 7, 0, 0};
  source.outputsLinked = 1;
  const Bytes whole = written(source);
  // Lengths run from 0 to one byte short of the whole, and each cut is read into a new module.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    ShaderIrModule &module = freshModule();
    EXPECT_EQ(readInto(module, Bytes(whole.begin(), whole.begin() + long(length))), BinaryStreamError::Malformed);
  }
}

} // namespace
} // namespace qa
