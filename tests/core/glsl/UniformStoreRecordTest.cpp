// The uniform store's serialised record: its bytes against a layout built
// here field by field, the store read back against the one written, and
// damaged records refused without reading past the data.
#include "UniformStoreRecordCheck.h"
#include "StoreUniformBuilders.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa {

namespace {

using ByteVector = std::vector<uint8_t>;

/// Little-endian bytes, built in the order a test expects them.
struct Bytes {
  // Bytes in the order of the calls that appended them, so a chained expression reads like the
  // record it spells out.
  ByteVector data;

  // Returns the builder itself, as the other appenders do, so a whole record can be written as one
  // chain. A value above 255 keeps just its low byte.
  Bytes &u8(uint32_t value) {
    data.push_back(uint8_t(value));
    return *this;
  }
  // Appends the low size bytes, least significant first: le(0x1234, 2) gives 0x34, then 0x12. The
  // callers pass at most 8, which keeps the shift below the 64 bits of the value.
  Bytes &le(uint64_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
      data.push_back(uint8_t(value >> (8 * i)));
    return *this;
  }
  Bytes &u16(uint32_t value) { return le(value, 2); }
  Bytes &u32(uint32_t value) { return le(value, 4); }
  Bytes &u64(uint64_t value) { return le(value, 8); }
  // A string is its characters and a closing zero byte, with no length in front: "u" takes two
  // bytes and "" takes one. The offset constants below count on that.
  Bytes &str(const std::string &text) {
    data.insert(data.end(), text.begin(), text.end());
    return u8(0);
  }
  Bytes &raw(const ByteVector &bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Stands for runs of zero words as well as bytes: zeros(24) is six empty 32-bit fields, one per
  // stage.
  Bytes &zeros(uint32_t count) {
    data.insert(data.end(), count, 0);
    return *this;
  }
  size_t size() const { return data.size(); }
};

// Copies the data out, so the result stays valid after the stream is gone.
ByteVector streamBytes(const BinaryWriteStream &stream) {
  return ByteVector(stream.getData(), stream.getData() + stream.getSize());
}

// The stream is built with true because its bytes are taken out afterwards. The tests use a
// default-built stream where they compare just the measured size.
ByteVector writeStore(const ProgramUniformsImpl &store) {
  BinaryWriteStream stream(true);
  store.writeSerialized(stream);
  EXPECT_TRUE(stream.ok());
  return streamBytes(stream);
}

/// The error the reader leaves (0 when the whole record was read).
uint32_t readStore(const ByteVector &bytes, ProgramUniformsImpl &store) {
  // A read without error must also use up the whole record; bytes left over fail the test here
  // even though the returned code is 0. Refused records come back as 2 in the tests below.
  BinaryReadStream stream(bytes.data(), bytes.size());
  store.readSerialized(stream);
  if (stream.ok()) {
    EXPECT_EQ(stream.getRemaining(), 0u);
  }
  return stream.getError();
}

// Uses the type's own writer, so the tests pin where a type sits in a record and how long it is,
// but not the layout inside it.
ByteVector typeBytes(const __GLSLvariableType &type) {
  BinaryWriteStream stream(true);
  type.write(stream);
  return streamBytes(stream);
}

// The offset of the first "UNIFORM ENTRY" present byte of a store record:
// a byte, six words, the active count and the entry count.
constexpr size_t kFirstEntryOffset = 1 + 24 + 4 + 4;
// 33 + 1 = 34: the first record starts right after its present byte. This and the offsets derived
// from it hold for the first location entry.
constexpr size_t kFirstRecordOffset = kFirstEntryOffset + 1;
// The dimension word of a first record named "u": after firstLocation,
// the name, glType, baseType, two bytes, rows and columns.
constexpr size_t kDimensionsOffset = kFirstRecordOffset + 4 + 2 + 4 + 4 + 1 + 1 + 4 + 4;
// The empty default block: sealed, binding, "", size, array index, stage
// mask, six slots, two empty lists.
constexpr size_t kEmptyBlockBytes = 1 + 4 + 1 + 4 + 4 + 1 + 24 + 4 + 4;
// In a store without uniforms: the block count, then the scheme count,
// then the "SUBROUTINES" present byte.
constexpr size_t kEmptyBlockCountOffset = kFirstEntryOffset + kEmptyBlockBytes;
// The empty block is 47 bytes, so the block count is at 33 + 47 = 80 and this byte at 80 + 8 = 88.
// A block, scheme or location entry in the store would push it further back.
constexpr size_t kEmptySubroutinesOffset = kEmptyBlockCountOffset + 4 + 4;

// Spells out the fields that kEmptyBlockBytes adds up, 47 bytes in all. The array index and the
// six stage slots are all ones, meaning unset, while the binding is 0. A change to the block
// layout has to be made in both places.
Bytes emptyBlockBytes() {
  Bytes b;
  b.u8(0).u32(0).str("").u32(0).u32(0xFFFFFFFF).u8(0);
  for (int i = 0; i < 6; ++i)
    b.u32(0xFFFFFFFF);
  return b.u32(0).u32(0);
}

/// The base type a link gives a user uniform of type code \p code that is
/// no handle: the integer and float codes stand for themselves, bool is
/// GL_BOOL, both double codes GL_DOUBLE, samplers, images and the atomic
/// counter GL_INT; 0 for any other code.
uint32_t linkedBaseType(int16_t code) {
  // These three codes have the same values as GL_INT, GL_UNSIGNED_INT and GL_FLOAT, so no mapping
  // is needed.
  if (code >= 0x1404 && code <= 0x1406)
    return uint32_t(code);
  // The type code 0x1407 is not the value of GL_BOOL, so a user record with the raw code here is
  // refused by the reader.
  if (code == 0x1407)
    return GL_BOOL;
  if (code == 0x140A || code == 0x140B)
    return GL_DOUBLE;
  // The gap between the ranges is deliberate: 0x143F is neither a sampler nor an image and falls
  // through to 0, as does 0x1462, one past the atomic counter.
  if ((code >= 0x140F && code <= 0x143E) || (code >= 0x1440 && code <= 0x1461))
    return GL_INT;
  return 0;
}

/// A record of one element, not an array, in the default block.
__GLSLuniform *shapedRecord(uint32_t rows, uint32_t columns, int16_t code) {
  // The tests put the returned pointer into a table of a store and do not delete it themselves.
  auto *record = new __GLSLuniform();
  record->name = "u";
  record->baseType = linkedBaseType(code);
  record->rows = rows;
  record->columns = columns;
  // A matrix takes one slot per column: three rows and two columns give 6 components in 2 slots,
  // while a vec4, four rows and one column, gives 4 components in 1 slot.
  record->componentCount = rows * columns;
  record->arraySize = 1;
  record->innermostArraySize = 1;
  record->slotCount = columns;
  record->variableType.baseTypeCode = code;
  // The shape is held twice, in the record and in its variable type, and both are filled alike so
  // that a test can change one property at a time.
  record->variableType.rows = rows;
  record->variableType.columns = columns;
  // -1 stands for the default block, and 0 is already the first named block.
  record->blockIndex = -1;
  return record;
}

/// A lone record at location 0 of an otherwise empty store.
__GLSLuniform &addLoneRecord(ProgramUniformsImpl &store, uint32_t rows, uint32_t columns, int16_t code) {
  // The location follows from the push order, so the record lands at location 0 only when the
  // table was empty before.
  store.mLocations.pushBack(shapedRecord(rows, columns, code));
  return *store.mLocations.back();
}

//===----------------------------------------------------------------------===//
// Record layout
//===----------------------------------------------------------------------===//

TEST(UniformStoreRecord, ANeverLinkedStoreWritesTheEmptyRecord) {
  // Checks the complete record byte for byte, which fixes the order of the sections. The other
  // tests look at slices of it and rely on the offsets found here.
  ProgramUniformsImpl store;
  Bytes b;
  // 33 bytes of header, the 47-byte default block, two zero counts and the subroutine byte make
  // 89, so the last byte written here is the one at kEmptySubroutinesOffset.
  b.u8(0).zeros(24).u32(0).u32(0).raw(emptyBlockBytes().data).u32(0).u32(0).u8(0);
  // The index base, then the six per-stage binding slot counts for the second time. The limits of
  // 15 in the loop below are the one per-stage group that is not zero in a fresh store.
  b.u32(2029).zeros(24).u32(0).zeros(24);
  for (int i = 0; i < 6; ++i)
    b.u32(15);
  b.u32(0).u32(0).str("");    // mUniformNames
  b.u32(0).u32(0).u8(0);      // built-in ids, active uniforms, no counters
  // The 48 bytes are twelve zero counts of four bytes, for six sets and six lists.
  b.u32(0).zeros(48);         // atomic buffers, six sets, six lists
  b.u32(0).u32(0);            // remap, active built-ins
  b.u32(0).u32(0).str("");    // mBlockNames
  b.u32(0).u32(0).u32(0).u32(0); // explicit, pending, buffer of uniform, placeholders
  b.u32(0).u32(0);            // built-in and temporary uniforms
  EXPECT_EQ(writeStore(store), b.data);
  // The same writer runs on a stream that is used just to measure, and the size has to agree with
  // the bytes really written.
  BinaryWriteStream counting;
  store.writeSerialized(counting);
  EXPECT_EQ(counting.getSize(), b.size());

  // Reading it empties a store that held subroutines.
  ProgramUniformsImpl copy;
  auto *function = new SubroutineFunctionEntry;
  function->name = "f";
  // Stage 2 is filled although the record's subroutine byte is 0. The reader therefore has to
  // clear the tables even when there is no subroutine section to read; otherwise "f" would
  // survive.
  copy.mStageSubroutines[2].addFunction("f", 0, function);
  EXPECT_EQ(readStore(b.data, copy), 0u);
  for (const StageSubroutineTable &table : copy.mStageSubroutines) {
    EXPECT_TRUE(table.functions.empty());
    EXPECT_TRUE(table.functionNames.empty());
  }
  // Ids from this base upwards belong to user uniforms. The malformed cases below rely on it: 2029
  // is refused as a built-in id, and 2029 + 3 is used as the id of a user name.
  EXPECT_EQ(copy.uniformIndexBase, 2029u);
}

// Fixes which of the two stored copies the reader keeps. The writer gives both the same value, so
// the test has to patch the bytes to tell them apart.
TEST(UniformStoreRecord, TheLaterBindingSlotCountsWin) {
  // The per-stage binding slot counts are stored twice: after the leading
  // byte, and after the index base that follows "SUBROUTINES".
  ByteVector bytes = writeStore(ProgramUniformsImpl());
  constexpr size_t kStage = 4;
  // Two different values, so the result shows which word was used: 3 would mean the first copy, 5
  // the second.
  const ByteVector first = Bytes().u32(3).data, later = Bytes().u32(5).data;
  // Stage 4 in the first copy is the word at 1 + 16 = 17, after the leading byte and four earlier
  // stages.
  std::copy(first.begin(), first.end(), bytes.begin() + 1 + 4 * kStage);
  // In the second copy it is at 88 + 1 + 4 + 16 = 109, past the absent-subroutines byte and the
  // index base.
  std::copy(later.begin(), later.end(), bytes.begin() + kEmptySubroutinesOffset + 1 + 4 + 4 * kStage);
  ProgramUniformsImpl copy;
  ASSERT_EQ(readStore(bytes, copy), 0u);
  EXPECT_EQ(copy.mStageBindingSlotCounts[kStage], 5u);
}

TEST(UniformStoreRecord, FieldsAreWrittenOnlyUnderTheirConditions) {
  // Each bool names one optional group of bytes. The type codes sit on both sides of the
  // boundaries: 0x143E still has a texture target, 0x143F has no optional group, and 0x1440 starts
  // the image bytes.
  struct Case {
    const char *name;
    uint32_t rows, columns;
    int16_t code;
    int32_t blockIndex;
    bool rowMajorByte, blockFields, imageBytes, bindingBytes, targetBytes;
    // No link gives a record a code outside the type table: such a store
    // is written as it stands and refused when read.
    bool readsBack;
  } cases[] = {
      {"vec4", 4, 1, 0x1406, -1, false, false, false, false, false, true},
      {"row of four", 1, 4, 0x1406, -1, false, false, false, false, false, true},
      {"mat2x3", 3, 2, 0x1406, -1, true, false, false, false, false, true},
      {"block member", 1, 1, 0x1406, 0, false, true, false, false, false, true},
      {"first sampler code", 1, 1, 0x140F, -1, false, false, false, true, true, true},
      {"last sampler code", 1, 1, 0x143E, -1, false, false, false, true, true, true},
      {"between samplers and images", 1, 1, 0x143F, -1, false, false, false, false, false, false},
      {"first image code", 1, 1, 0x1440, -1, false, false, true, true, false, true},
      {"atomic counter", 1, 1, 0x1461, -1, false, false, true, true, false, true},
      {"past the counter", 1, 1, 0x1462, -1, false, false, false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProgramUniformsImpl store;
    __GLSLuniform &record = addLoneRecord(store, c.rows, c.columns, c.code);
    // The optional fields get non-zero, mostly distinct values whatever the case, so a group that
    // should be left out would show up in the bytes, and two swapped fields would not match.
    record.glType = 0x1234;
    record.stageMask = 0x11;
    record.active = 0;
    record.rowMajor = 1;
    record.blockIndex = c.blockIndex;
    record.queryName = "Q.u";
    record.blockOffset = 16;
    record.layout = 2;
    record.imageQualifiers = 3;
    record.imageFormat = 4;
    record.binding = 5;
    record.atomicOffset = 6;
    record.textureTarget = 1;
    record.isBaseElement = 1;
    record.isHandle = 1;

    Bytes b;
    // firstLocation comes first, then the name and the fixed fields. The shape is written here,
    // but the component and slot counts are not.
    b.u32(0).str("u").u32(0x1234).u32(linkedBaseType(c.code)).u8(0x11).u8(0).u32(c.rows).u32(c.columns);
    // The byte 1 and the word 1 are the short form of a dimension list with no dimensions; two
    // zero words follow.
    b.u8(1).u64(1).u32(0).u32(0);
    // Row-major order matters to a true matrix, so the byte is there for three rows by two columns
    // but not for the 4 by 1 and 1 by 4 shapes, although rowMajor is 1 in those records too.
    if (c.rowMajorByte)
      b.u8(1);
    b.u32(uint32_t(c.blockIndex));
    // The query name and block offset belong to the record with block index 0; with index -1 they
    // are left out and the block index is followed directly by the layout byte.
    if (c.blockFields)
      b.str("Q.u").u32(16);
    b.u8(2).raw(typeBytes(record.variableType));
    if (c.imageBytes)
      b.u8(3).u8(4);
    // The binding takes one byte and the atomic offset four. They are written for samplers, images
    // and the atomic counter alike.
    if (c.bindingBytes)
      b.u8(5).u32(6);
    if (c.targetBytes)
      b.u32(1);
    // The word is the number of initial values, zero here. The last two bytes are the
    // isBaseElement and isHandle flags set above.
    b.u8(0).u32(0).u8(1).u8(1);

    ByteVector bytes = writeStore(store);
    EXPECT_EQ(record.rowMajor, 1) << "the writer changes nothing";
    // Checked before the slice is taken, because iterators past the end of the vector would be
    // undefined behaviour. The ASSERT leaves the test first.
    ASSERT_GE(bytes.size(), kFirstRecordOffset + b.size());
    EXPECT_EQ(bytes[kFirstEntryOffset], 1);
    EXPECT_EQ(ByteVector(bytes.begin() + kFirstRecordOffset, bytes.begin() + kFirstRecordOffset + b.size()), b.data);

    ProgramUniformsImpl copy;
    // The codes 0x143F and 0x1462 are written without complaint; the type check happens on reading
    // and leaves error 2.
    if (!c.readsBack) {
      EXPECT_EQ(readStore(bytes, copy), 2u);
      continue;
    }
    ASSERT_EQ(readStore(bytes, copy), 0u);
    const __GLSLuniform &read = *copy.mLocations[0];
    // Fields that were not written must come back as their defaults, not as the values set above:
    // block offset -1, binding 255, texture target -1, image format 0.
    EXPECT_EQ(read.rowMajor, c.rowMajorByte ? 1 : 0);
    EXPECT_EQ(read.queryName, c.blockFields ? "Q.u" : "");
    EXPECT_EQ(read.blockOffset, c.blockFields ? 16 : -1);
    EXPECT_EQ(read.imageFormat, c.imageBytes ? 4 : 0);
    EXPECT_EQ(read.binding, c.bindingBytes ? 5 : 255);
    EXPECT_EQ(read.textureTarget, c.targetBytes ? 1 : -1);
    // Neither count is among the bytes expected above, so the reader has to work them out from the
    // shape: 3 rows and 2 columns give 6 components and 2 slots.
    EXPECT_EQ(read.componentCount, c.rows * c.columns);
    EXPECT_EQ(read.slotCount, c.columns);
  }
}

// Builds the array through addUniform, so the dimension list under test is one the store made
// itself. The caller owns the returned store.
ProgramUniformsImpl *storeWithArray(const std::vector<uint32_t> &dims) {
  auto *store = new ProgramUniformsImpl;
  __GLSLvariableType type;
  type.baseTypeCode = 0x1406;
  type.ownDimensions = makeDimensionList(dims);
  // Starts at 1 so that an empty list counts as one element; {3, 4} gives 12.
  uint32_t count = 1;
  for (uint32_t d : dims)
    count *= d;
  type.arrayElementCount = count;
  int32_t location = -1;
  EXPECT_EQ(store->addUniform(0, -1, false, location, "u", nullptr, UniformLinkVariable{&type, GL_FLOAT, 1, 0}, 0,
                              0),
            0);
  store->finalizeActiveUniforms();
  return store;
}

// The inline word has its low bit set, the number of dimensions from bit 1 and 15 bits for each
// dimension from bit 4. {3, 4} becomes 1 + 4 + 48 + 2097152 = 2097205. Four dimensions fill the 64
// bits, so a fifth needs the long form, and so does 40000, which is above 32767.
TEST(UniformStoreRecord, DimensionWordsKeepTheirForm) {
  struct Case {
    const char *name;
    std::vector<uint32_t> dims;
    // The first byte tells the forms apart: 1 is followed by one 64-bit word, 0 by a count and one
    // 32-bit word per dimension.
    ByteVector bytes;
  } cases[] = {
      {"not an array", {}, Bytes().u8(1).u64(1).data},
      {"inline", {3, 4}, Bytes().u8(1).u64(1 | 2 << 1 | 3 << 4 | uint64_t(4) << 19).data},
      {"five dimensions", {2, 2, 2, 2, 2}, Bytes().u8(0).u32(5).u32(2).u32(2).u32(2).u32(2).u32(2).data},
      {"past the inline limit", {40000}, Bytes().u8(0).u32(1).u32(40000).data},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Takes over the store that storeWithArray allocated, so it is also freed when an ASSERT
    // leaves the loop.
    std::unique_ptr<ProgramUniformsImpl> store(storeWithArray(c.dims));
    ByteVector bytes = writeStore(*store);
    ASSERT_GE(bytes.size(), kDimensionsOffset + c.bytes.size());
    EXPECT_EQ(ByteVector(bytes.begin() + kDimensionsOffset, bytes.begin() + kDimensionsOffset + c.bytes.size()),
              c.bytes);
    // The long inline-limit case is left to the byte check: 40000 records
    // would only slow the comparison.
    if (store->mLocations.size() <= 64)
      expectStoreRoundTrips(*store);
  }
}

// Bit i of the mask is set when component i is zero, and that component is not written. For {1, 0,
// 0, 2} bits 1 and 2 are set, giving 6, and 1 and 2 are written. The ints {0, 5, 0, 0} give 1 + 4
// + 8 = 13 and leave just the 5.
TEST(UniformStoreRecord, InitializerComponentsThatAreZeroAreLeftOut) {
  auto floats = [](std::vector<float> values) {
    Bytes b;
    // Copies the bit pattern instead of converting the value, so the expected bytes are those of
    // the float in memory.
    for (float v : values) {
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      b.u32(bits);
    }
    return b.data;
  };
  auto doubles = [](std::vector<double> values) {
    Bytes b;
    // The bit pattern keeps the sign of -0.0, which the case of four zero doubles needs: that
    // value has a set bit but still counts as zero.
    for (double v : values) {
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      b.u64(bits);
    }
    return b.data;
  };
  // Code 0x140B is the exception to the zero mask: its 32 zero bytes are written in full with a
  // mask of 0. Bools take one byte per component, so their four components are four bytes.
  struct Case {
    const char *name;
    int16_t valueType;
    ByteVector components; // all four, at their own size
    uint8_t zeroMask;
    ByteVector written;
  } cases[] = {
      {"float run", 0x1406, floats({1, 0, 0, 2}), 6, floats({1, 2})},
      {"four zero doubles", 0x140A, doubles({0, -0.0, 0, -0.0}), 15, {}},
      {"ints", 0x1404, Bytes().u32(0).u32(5).u32(0).u32(0).data, 13, Bytes().u32(5).data},
      {"bools", 0x1407, {1, 0, 1, 0}, 10, {1, 1}},
      {"another type keeps every component", 0x140B, ByteVector(32, 0), 0, ByteVector(32, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProgramUniformsImpl store;
    __GLSLuniform &record = addLoneRecord(store, 4, 1, 0x1406);
    // One run covers the whole vec4: four components from component 0. The value type may differ
    // from the record's float type, which is how the cases reach the different component sizes.
    UniformInitialValue run;
    run.valueType = c.valueType;
    std::memcpy(run.components, c.components.data(), c.components.size());
    run.count = 4;
    run.firstComponent = 0;
    record.initialValues.push_back(run);
    record.hasInitialValues = 1;

    // The fixed fields of a default-block float vector, then its type.
    size_t offset = kFirstRecordOffset + 4 + 2 + 4 + 4 + 1 + 1 + 4 + 4 + 9 + 4 + 4 + 4 + 1 +
                    typeBytes(record.variableType).size() + 1;
    // In the offset above, 9 is the short dimension form, a byte and a 64-bit word; then come two
    // words, the block index, the layout byte, the type and one more byte. A changed field in the
    // record moves this offset.
    Bytes b;
    // One run: its count of 1, the type in two bytes, the mask, the remaining components, then
    // count and first component, and the record's two closing flags. The float case takes 4 + 2 +
    // 1 + 8 + 4 + 4 + 2 = 25 bytes.
    b.u32(1).u16(uint16_t(c.valueType)).u8(c.zeroMask).raw(c.written).u32(4).u32(0).u8(0).u8(0);
    ByteVector bytes = writeStore(store);
    EXPECT_EQ(ByteVector(record.initialValues[0].components, record.initialValues[0].components + c.components.size()),
              c.components)
        << "the writer changes nothing";
    ASSERT_GE(bytes.size(), offset + b.size());
    EXPECT_EQ(ByteVector(bytes.begin() + offset, bytes.begin() + offset + b.size()), b.data);

    ProgramUniformsImpl copy;
    ASSERT_EQ(readStore(bytes, copy), 0u);
    ASSERT_EQ(copy.mLocations[0]->initialValues.size(), 1u);
    const UniformInitialValue &read = copy.mLocations[0]->initialValues[0];
    // Zero components come back as all bits clear: -0.0 reads as +0.0.
    ByteVector expected = c.components;
    if (c.valueType == 0x140A)
      expected = doubles({0, 0, 0, 0});
    // Left-out components have to be filled in at their old positions: 1 and 2 with mask 6 must
    // read back as {1, 0, 0, 2}, not as {1, 2, 0, 0}.
    EXPECT_EQ(ByteVector(read.components, read.components + expected.size()), expected);
  }
}

TEST(UniformStoreRecord, ALongBlockNameReadsBackWhole) {
  ProgramUniformsImpl store;
  store.mUniformBlocks[0] = new __GLuniformBlock;
  store.mUniformBlocks[0]->name = std::string(300, 'b');
  store.mUniformBlocks[0]->nameLength = 300;
  // The writer goes by this count, so a block placed in the array without raising it would not be
  // in the record.
  store.mUniformBlockCount = 1;
  ProgramUniformsImpl copy;
  ASSERT_EQ(readStore(writeStore(store), copy), 0u);
  ASSERT_EQ(copy.mUniformBlockCount, 1u);
  EXPECT_EQ(copy.mUniformBlocks[0]->name, std::string(300, 'b'));
  // The block layout has no length field, so the reader sets the length itself. It comes back as
  // 256 while the name keeps its 300 characters, so the two do not have to agree.
  EXPECT_EQ(copy.mUniformBlocks[0]->nameLength, 256u);
}

//===----------------------------------------------------------------------===//
// Subroutines
//===----------------------------------------------------------------------===//

/// Stage 4 of \p store: slots 0 and 2 occupied, one type, and a
/// three-element subroutine uniform at location 0.
void fillSubroutines(ProgramUniformsImpl &store) {
  // Fills the table by hand with small values that differ where they can, because
  // expectedSubroutines spells out the same contents as bytes. The two functions have to be
  // changed together.
  StageSubroutineTable &table = store.mStageSubroutines[4];
  auto *type = new SubroutineTypeEntry;
  type->name = "T";
  type->typeIndex = 0;
  type->compatibleIndexes = {0, 2};
  // The type must be in the table because the uniform below points at it and the record names it
  // by its index there.
  table.types.push_back(type);
  // Slot 1 stays empty, which leaves a null entry between two functions and so exercises the
  // sparse form.
  for (int32_t slot : {0, 2}) {
    auto *function = new SubroutineFunctionEntry;
    function->name = slot == 0 ? "alpha" : "gamma";
    function->symbolId = 40 + slot;
    function->typeIndexes = {0};
    // The same fact as typeIndexes in a second form, one bit per type. Both are written to the
    // record.
    function->typeBits = {true};
    table.addFunction(function->name, slot, function);
  }
  auto *uniform = new __GLSubroutineUniform;
  uniform->name = "pick";
  uniform->location = 0;
  uniform->type = type;
  // One object stands for three elements; addUniform has to provide for locations 0, 1 and 2.
  uniform->arraySizes = {3};
  uniform->currentSubroutine = 2;
  uniform->defaultValue = 0;
  uniform->callSiteCount = 7;
  // Maps a running number to a function slot: 0 to slot 0 and 1 to slot 2, skipping the empty slot
  // 1.
  uniform->compatibleIndexes = {{0, 0}, {1, 2}};
  ASSERT_TRUE(table.addUniform(uniform));
}

// The offsets count from the start of the subroutine section and are noted while the bytes are
// built, so the test for malformed tables can overwrite a single word without counting by hand.
struct SubroutineLayout {
  Bytes bytes;
  size_t secondSlotOffset = 0;
  size_t typeIdOffset = 0;
  size_t locationOffset = 0;
};

SubroutineLayout expectedSubroutines() {
  SubroutineLayout layout;
  Bytes &b = layout.bytes;
  b.u8(1);
  // Functions, types and uniforms are three groups, each running over the six stages. The 16 zero
  // bytes are the counts of stages 0 to 3. The 3 is the number of slots, not of the functions that
  // follow.
  b.zeros(16).u32(3);
  for (uint32_t slot : {0u, 2u}) {
    if (slot == 2)
      layout.secondSlotOffset = b.size();
    // An occupied slot carries its own index, then the name, the symbol id (40 or 42), one type
    // index and one type bit.
    b.u32(slot).str(slot == 0 ? "alpha" : "gamma").u32(40 + slot).u32(1).u32(0).u32(1).u8(1);
  }
  // The zero count of stage 5, which closes the function group; the other two groups end in the
  // same way.
  b.zeros(4);
  b.zeros(16).u32(1).str("T").u32(0).u32(2).u32(0).u32(2).zeros(4);
  b.zeros(16).u32(1);
  // A pointer cannot be stored, so the uniform names its type by position in the stage's type
  // table.
  layout.typeIdOffset = b.size();
  b.u32(0).str("pick");
  layout.locationOffset = b.size();
  // One entry covers the array: location 0, the inline dimension word 1 + 2 + 48 = 51 for {3}, the
  // current value 2, the default 0, 7 call sites, and the map as a count and two pairs.
  b.u32(0).u8(1).u64(1 | 1 << 1 | 3 << 4).u32(2).u32(0).u32(7).u32(2).u32(0).u32(0).u32(1).u32(2);
  b.zeros(4);
  return layout;
}

TEST(UniformStoreRecord, SubroutineSlotsAreWrittenSparselyAndArraysOnce) {
  ProgramUniformsImpl store;
  fillSubroutines(store);
  SubroutineLayout layout = expectedSubroutines();
  ByteVector bytes = writeStore(store);
  // The extra 4 bytes are for the index base that follows the section and is checked further down.
  ASSERT_GE(bytes.size(), kEmptySubroutinesOffset + layout.bytes.size() + 4);
  EXPECT_EQ(ByteVector(bytes.begin() + kEmptySubroutinesOffset,
                       bytes.begin() + kEmptySubroutinesOffset + layout.bytes.size()),
            layout.bytes.data);
  size_t after = kEmptySubroutinesOffset + layout.bytes.size();
  // Finding 2029 right after the expected bytes shows that the section ends there and no field was
  // added behind it.
  EXPECT_EQ(ByteVector(bytes.begin() + after, bytes.begin() + after + 4), Bytes().u32(2029).data);

  ProgramUniformsImpl copy;
  ASSERT_EQ(readStore(bytes, copy), 0u);
  const StageSubroutineTable &table = copy.mStageSubroutines[4];
  // Three slots for two functions: the gap has to come back as a null entry so that the indexes of
  // the later functions stay the same.
  ASSERT_EQ(table.functions.size(), 3u);
  EXPECT_EQ(table.functions[1], nullptr);
  ASSERT_NE(table.functions[2], nullptr);
  EXPECT_EQ(table.functions[2]->name, "gamma");
  EXPECT_EQ(table.functionNames.at("gamma"), 2);
  ASSERT_EQ(table.uniformSlots.size(), 3u);
  // The record held one uniform; the reader has to make the three elements from its array size and
  // number them 0 to 2. Their type pointer must lead into the copy's own table, not the source
  // store's.
  for (int32_t e = 0; e < 3; ++e) {
    ASSERT_NE(table.uniformSlots[e], nullptr);
    EXPECT_EQ(table.uniformSlots[e]->arrayElementIndex, e);
    EXPECT_EQ(table.uniformSlots[e]->activeIndex, e);
    EXPECT_EQ(table.uniformSlots[e]->type, table.types[0]);
  }
  // The name of an element resolves to the base location plus its index, 0 + 2.
  EXPECT_EQ(copy.getSubroutineUniformLocation(4, "pick[2]"), 2);
  expectStoreRoundTrips(store);
}

TEST(UniformStoreRecord, MalformedSubroutineTablesAreRefused) {
  // The offsets fit the written bytes because the test above compares the same layout with a real
  // record.
  SubroutineLayout layout = expectedSubroutines();
  struct Case {
    // One 32-bit word is replaced, so the length stays valid and the refusal comes from the value.
    // Three elements from location 1022 would reach 1024, and a second slot index of 0 repeats the
    // first.
    const char *name;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"slot index at the slot count", layout.secondSlotOffset, 3},
      {"slot index not ascending", layout.secondSlotOffset, 0},
      {"type id past the types", layout.typeIdOffset, 1},
      {"elements past the location limit", layout.locationOffset, 1022},
      {"negative location", layout.locationOffset, 0xFFFFFFFF},
  };
  ProgramUniformsImpl store;
  fillSubroutines(store);
  ByteVector valid = writeStore(store);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Damage goes into a fresh copy, so the cases do not add up.
    ByteVector bytes = valid;
    ByteVector word = Bytes().u32(c.value).data;
    std::copy(word.begin(), word.end(), bytes.begin() + kEmptySubroutinesOffset + c.offset);
    ProgramUniformsImpl copy;
    EXPECT_EQ(readStore(bytes, copy), 2u);
  }
}

//===----------------------------------------------------------------------===//
// Malformed stores
//===----------------------------------------------------------------------===//

/// A float built-in registered at \p id, the way the link registers one.
void registerFloatBuiltIn(ProgramUniformsImpl &store, uint32_t id) {
  // Registers the record alone. A test that needs the id in the active list adds it separately,
  // which lets the cases below name id 11 while a record exists for 10.
  __GLSLvariableType type;
  type.baseTypeCode = 0x1406;
  store.registerUniform("gl_F", id, type, GL_FLOAT);
}

TEST(UniformStoreRecord, MalformedTablesAreRefused) {
  // The damage is done to the store before it is written, since the writer passes an inconsistent
  // store through. This reaches faults that would be awkward to place by patching bytes.
  struct Case {
    const char *name;
    void (*damage)(ProgramUniformsImpl &store);
  } cases[] = {
      {"scheme index past the table",
       [](ProgramUniformsImpl &store) {
         // The record sits in mTempUniforms and not in the location table, so no valid location
         // index can be written for it.
         store.mTempUniforms.pushBack(shapedRecord(1, 1, 0x1441));
         ImageUniformScheme scheme;
         scheme.uniform = store.mTempUniforms[0];
         store.mImageUniformSchemes.push_back(scheme);
       }},
      {"block member index past the table",
       [](ProgramUniformsImpl &store) {
         store.mTempUniforms.pushBack(shapedRecord(1, 1, 0x1441));
         store.mLegacyUniformBlock.members.push_back(store.mTempUniforms[0]);
       }},
      {"zero-column record with initializers",
       [](ProgramUniformsImpl &store) {
         // One row and no columns leave no component for the initializer to fill. The reader has
         // to handle the zero size before it relates the run to an element.
         __GLSLuniform &record = addLoneRecord(store, 1, 0, 0x1406);
         record.initialValues.push_back(UniformInitialValue{0x1406, {}, 1, 0});
       }},
      {"initializer past its element",
       [](ProgramUniformsImpl &store) {
         // The run starts at component 1 and has two components, so it ends at 3 in an element
         // that has 2.
         __GLSLuniform &record = addLoneRecord(store, 2, 1, 0x1406);
         record.initialValues.push_back(UniformInitialValue{0x1406, {}, 2, 1});
       }},
      {"rows past four", [](ProgramUniformsImpl &store) { addLoneRecord(store, 5, 1, 0x1406); }},
      {"columns past four", [](ProgramUniformsImpl &store) { addLoneRecord(store, 1, 5, 0x1406); }},
      {"array missing an element",
       [](ProgramUniformsImpl &store) {
         // The head says it has two elements, but location 1 is a null entry. Such a gap would
         // leave an element lookup without a record.
         __GLSLuniform &head = addLoneRecord(store, 1, 1, 0x1406);
         head.arrayDims = makeDimensionList({2});
         head.arraySize = 2;
         store.mLocations.pushBack(nullptr);
       }},
      {"initializer of five components",
       [](ProgramUniformsImpl &store) {
         // The element has 4 * 2 = 8 components, so a run of five would fit into it. It is refused
         // because a run holds at most four.
         __GLSLuniform &record = addLoneRecord(store, 4, 2, 0x1406);
         record.initialValues.push_back(UniformInitialValue{0x1406, {}, 5, 0});
       }},
      {"subroutine slot past the limit",
       [](ProgramUniformsImpl &store) {
         auto *function = new SubroutineFunctionEntry;
         function->name = "far";
         store.mStageSubroutines[4].addFunction("far", 256, function);
       }},
      {"element record at the wrong location",
       [](ProgramUniformsImpl &store) { addLoneRecord(store, 1, 1, 0x1406).arrayElement = 1; }},
      {"user name without its record",
       [](ProgramUniformsImpl &store) { store.mUniformNames.index["ghost"] = 2029 + 3; }},
      {"active uniform without a record", [](ProgramUniformsImpl &store) { store.mActiveUniforms.push_back(0); }},
      {"built-in id in the user range", [](ProgramUniformsImpl &store) { store.mActiveBuiltIns.push_back(2029); }},
      {"built-in uniform id in the user range",
       [](ProgramUniformsImpl &store) { store.mBuiltInUniformIds.insert(2029); }},
      {"active built-in without its record",
       [](ProgramUniformsImpl &store) {
         // Id 10 is registered and 11 is not, so the refusal comes from the missing record and not
         // from an empty built-in table.
         registerFloatBuiltIn(store, 10);
         store.mActiveBuiltIns.push_back(11);
       }},
      {"built-in uniform id without its record",
       [](ProgramUniformsImpl &store) {
         registerFloatBuiltIn(store, 10);
         store.mBuiltInUniformIds.insert(11);
       }},
      {"type code outside the table", [](ProgramUniformsImpl &store) { addLoneRecord(store, 1, 1, 0x1408); }},
      {"code past the atomic counter", [](ProgramUniformsImpl &store) { addLoneRecord(store, 1, 1, 0x1462); }},
      {"base type other than its code's",
       [](ProgramUniformsImpl &store) { addLoneRecord(store, 1, 1, 0x1406).baseType = GL_INT; }},
      {"sampler with the handle base type",
       [](ProgramUniformsImpl &store) { addLoneRecord(store, 1, 1, 0x1410).baseType = 0x140F; }},
      {"bool with its code as base type",
       [](ProgramUniformsImpl &store) { addLoneRecord(store, 1, 1, 0x1407).baseType = 0x1407; }},
      {"placeholder record of an unknown type",
       [](ProgramUniformsImpl &store) { store.mTempUniforms.pushBack(shapedRecord(1, 1, 0x1409)); }},
      {"built-in record of an unknown type",
       [](ProgramUniformsImpl &store) {
         // Both fields are changed to the same value, so they agree with each other and the
         // unknown type code is what remains to be refused.
         registerFloatBuiltIn(store, 10);
         store.mBuiltInUniforms[10]->variableType.baseTypeCode = 0x1409;
         store.mBuiltInUniforms[10]->baseType = 0x1409;
       }},
      {"built-in record with a derived base type",
       [](ProgramUniformsImpl &store) {
         // Built-in records follow another rule than user records: they keep the raw type code as
         // base type. GL_BOOL, right for a user bool, is refused here.
         __GLSLvariableType type;
         type.baseTypeCode = 0x1407;
         store.registerUniform("gl_B", 10, type, GL_BOOL);
         store.mBuiltInUniforms[10]->baseType = GL_BOOL;
       }},
      {"texture target past the classes",
       [](ProgramUniformsImpl &store) { addLoneRecord(store, 1, 1, 0x1410).textureTarget = 12; }},
      {"block slot past the stage limit",
       [](ProgramUniformsImpl &store) { store.mLegacyUniformBlock.stageSlots[3] = 15; }},
      {"block binding past the limit", [](ProgramUniformsImpl &store) { store.mLegacyUniformBlock.binding = 84; }},
      {"atomic binding past the limit",
       [](ProgramUniformsImpl &store) {
         store.mAtomicCounterBuffers.push_back(AtomicCounterBuffer{8, 4, 1, {}});
       }},
      {"stage set naming no buffer", [](ProgramUniformsImpl &store) { store.mStageAtomicBufferSets[1][0] = 0; }},
      {"stage set binding past the limit",
       [](ProgramUniformsImpl &store) {
         // Buffer 0 is added first so that the set names an existing buffer. That leaves the
         // binding of 8 as the reason for the refusal.
         store.mAtomicCounterBuffers.push_back(AtomicCounterBuffer{0, 4, 1, {}});
         store.mStageAtomicBufferSets[1][0] = 8;
       }},
      {"counter naming no buffer", [](ProgramUniformsImpl &store) { store.mAtomicCounterBufferOfUniform[0] = 0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProgramUniformsImpl store;
    c.damage(store);
    ProgramUniformsImpl copy;
    EXPECT_EQ(readStore(writeStore(store), copy), 2u);
  }
  // The fixtures the cases damage read back undamaged.
  ProgramUniformsImpl builtIn;
  registerFloatBuiltIn(builtIn, 10);
  // Here the id added to the active list has its record, unlike in the damaged case with ids 10
  // and 11.
  builtIn.addActiveBuiltInUniform(10);
  ProgramUniformsImpl copy;
  EXPECT_EQ(readStore(writeStore(builtIn), copy), 0u);
}

TEST(UniformStoreRecord, CountsAreHeldAgainstTheBytesLeft) {
  // The empty store keeps the offsets constant, and nearly all of the record still follows the
  // patched counts.
  ByteVector valid = writeStore(ProgramUniformsImpl());
  struct Case {
    const char *name;
    // The location count is the word at 33 - 4 = 29 and the block count the one at 80. A huge
    // count must be refused before it is used to size a table or drive a loop; 71 blocks are
    // refused for exceeding the block limit.
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"location count", kFirstEntryOffset - 4, 0xFFFFFFFF},
      {"block count above the limit", kEmptyBlockCountOffset, 71},
      {"scheme count", kEmptyBlockCountOffset + 4, 0x10000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ByteVector bytes = valid;
    ByteVector word = Bytes().u32(c.value).data;
    std::copy(word.begin(), word.end(), bytes.begin() + c.offset);
    ProgramUniformsImpl copy;
    EXPECT_EQ(readStore(bytes, copy), 2u);
  }
  // The entry count of a dimension list in its long form.
  std::unique_ptr<ProgramUniformsImpl> store(storeWithArray({2, 2, 2, 2, 2}));
  ByteVector bytes = writeStore(*store);
  // Makes sure that the list is in its long form; in the short form the next word would be part of
  // the packed dimensions and not a count.
  ASSERT_EQ(bytes[kDimensionsOffset], 0);
  ByteVector word = Bytes().u32(0xFFFFFFFF).data;
  // The count is directly after the form byte, at 58 + 1 = 59.
  std::copy(word.begin(), word.end(), bytes.begin() + kDimensionsOffset + 1);
  ProgramUniformsImpl copy;
  EXPECT_EQ(readStore(bytes, copy), 2u) << "dimension entry count";
}

/// A store with a record of every kind, blocks, counters, images,
/// subroutines, built-ins and filled link-time members.
void buildRichStore(ProgramUniformsImpl &store) {
  auto add = [&store](uint32_t stage, int32_t block, const char *name, const std::string *query,
                      const __GLSLvariableType &type, uint32_t glType) {
    return addStoreUniform(store, stage, block, name, query, type, glType);
  };
  __GLSLvariableType builtIn = storeVariable(0x1406, 4, 1, {2});
  store.registerUniform("gl_ClipPlane", 10, builtIn, GL_FLOAT_VEC4);
  store.addActiveBuiltInUniform(10);
  // registerUniformBlock stores the new block's index here, and the member "m" below is added with
  // it, so the block has to be registered first.
  int32_t block = -1;
  EXPECT_EQ(store.registerUniformBlock(0, "Blk", 3, block, 64, -1, 2), 0);
  add(4, -1, "color", nullptr, storeVariable(0x1406, 4, 1, {}), GL_FLOAT_VEC4);
  __GLSLvariableType matrix = storeVariable(0x1406, 3, 3, {});
  // With three rows and three columns this is a true matrix, so the record also carries the
  // row-major byte.
  matrix.rowMajor = 1;
  const std::string query = "Blk.m";
  add(0, block, "m", &query, matrix, GL_FLOAT_MAT3);
  __GLSLvariableType sampler = storeVariable(0x1410, 1, 1, {});
  sampler.binding = 3;
  add(4, -1, "tex", nullptr, sampler, GL_SAMPLER_2D);
  __GLSLvariableType image = storeVariable(0x1441, 1, 1, {2});
  // The same image is added for stages 0 and 4, so the store has to merge the two declarations and
  // keep an index for both stages.
  add(0, -1, "img", nullptr, image, GL_IMAGE_2D);
  add(4, -1, "img", nullptr, image, GL_IMAGE_2D);
  __GLSLvariableType counter = storeVariable(0x1461, 1, 1, {});
  counter.binding = 1;
  counter.offset = 4;
  add(4, -1, "counter", nullptr, counter, GL_UNSIGNED_INT_ATOMIC_COUNTER);
  // An array of arrays, so that dimension lists of more than one entry go through the round trip
  // too.
  add(0, -1, "aoa", nullptr, storeVariable(0x1406, 1, 1, {2, 3}), GL_FLOAT);
  store.sealUniformBlocks();
  std::string name;
  EXPECT_TRUE(store.checkExplicitLocationOverlaps(name));
  EXPECT_EQ(store.assignUniformLocations(), UniformStoreResult::Ok);
  store.finalizeActiveUniforms();
  uint8_t components[32] = {};
  float one = 1.0f;
  std::memcpy(components, &one, 4);
  // Looks the id up by name because it depends on how the store numbered the uniforms. The
  // components are {1, 0, 0, 0}, so the written run has the mask 2 + 4 + 8 = 14 and a single
  // float.
  store.addUniformInitialValue(uint32_t(store.mUniformNames.index.at("color")), 0x1406, components, 4, 0);
  fillSubroutines(store);
  store.orBuiltInStateBits(0x24);
  store.mHasUniformBlocks = 1;
  store.setStageBindingSlotCount(4, 2);
  store.mStageBlockSlotCounts[0] = 1;
  // These members get values different from their defaults, since a field dropped by both writer
  // and reader would otherwise still compare equal.
  store.mExplicitLocations[5] = ProgramUniformsImpl::ExplicitLocation{1, "e"};
  store.mLocationRemap.assign(1, 2);
  store.mPendingAtomicCounters[3] = 0x10;
  store.mPlaceholderLocations["ph"] = 7;
  store.mTempUniforms.pushBack(shapedRecord(2, 1, 0x1406));
  // A null entry, so the absent form of a table entry is also written and read back.
  store.mTempUniforms.pushBack(nullptr);
}

TEST(UniformStoreRecord, ARichStoreRoundTrips) {
  ProgramUniformsImpl store;
  buildRichStore(store);
  // Guards the fixture: without a scheme and a counter buffer the round trip would still pass but
  // would no longer test those sections.
  ASSERT_GE(store.mImageUniformSchemes.size(), 1u);
  ASSERT_EQ(store.getActiveAtomicCounterBufferCount(), 1u);
  expectStoreRoundTrips(store);
}

TEST(UniformStoreRecord, EveryPrefixIsRefused) {
  ProgramUniformsImpl store;
  buildRichStore(store);
  ByteVector bytes = writeStore(store);
  // Starts at the empty record and stops one byte short of the complete one, which would be read
  // without error.
  for (size_t length = 0; length < bytes.size(); ++length) {
    // A copy of exactly the prefix, so reading past it is caught.
    ByteVector prefix(bytes.begin(), bytes.begin() + length);
    ProgramUniformsImpl copy;
    // Any error will do here. The exact value is left open because a cut can hit in the middle of
    // a field or make a count too large for the bytes left.
    EXPECT_NE(readStore(prefix, copy), 0u) << length;
  }
}

TEST(UniformStoreRecord, EveryChangedByteIsReadOrRefusedCleanly) {
  ProgramUniformsImpl store;
  buildRichStore(store);
  ByteVector bytes = writeStore(store);
  for (size_t at = 0; at < bytes.size(); ++at) {
    // 0x01 changes the lowest bit, which turns flags and small counts into their neighbours; 0xFF
    // inverts the byte, which makes small values large.
    for (uint8_t change : {uint8_t(0x01), uint8_t(0xFF)}) {
      ByteVector damaged = bytes;
      damaged[at] ^= change;
      ProgramUniformsImpl copy;
      // Does not go through readStore, because a changed byte may still give a readable record, or
      // one that ends early, and readStore expects nothing to be left over. The one demand is that
      // the reader does not move past the data.
      BinaryReadStream stream(damaged.data(), damaged.size());
      copy.readSerialized(stream);
      EXPECT_LE(stream.getOffset(), damaged.size());
    }
  }
}

//===----------------------------------------------------------------------===//
// Equality of two stores
//===----------------------------------------------------------------------===//

void expectRecordsEqual(const __GLSLuniform *a, const __GLSLuniform *b) {
  // Both null or both set; after this, testing one pointer is enough. A failed ASSERT returns from
  // this helper alone, so the caller goes on with the next record.
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a)
    return;
  EXPECT_EQ(a->firstLocation, b->firstLocation);
  EXPECT_EQ(a->name, b->name);
  EXPECT_EQ(a->queryName, b->queryName);
  EXPECT_EQ(a->arraySize, b->arraySize);
  EXPECT_EQ(a->innermostArraySize, b->innermostArraySize);
  EXPECT_EQ(a->arrayStride, b->arrayStride);
  EXPECT_EQ(a->arrayElement, b->arrayElement);
  EXPECT_EQ(a->rows, b->rows);
  EXPECT_EQ(a->columns, b->columns);
  EXPECT_EQ(a->slotCount, b->slotCount);
  EXPECT_EQ(a->componentCount, b->componentCount);
  EXPECT_EQ(a->layout, b->layout);
  EXPECT_EQ(a->rowMajor, b->rowMajor);
  EXPECT_EQ(a->isBaseElement, b->isBaseElement);
  EXPECT_EQ(a->glType, b->glType);
  EXPECT_EQ(a->baseType, b->baseType);
  // Compares the serialised form, so nested data is compared by content and not by address.
  EXPECT_EQ(typeBytes(a->variableType), typeBytes(b->variableType));
  EXPECT_EQ(a->blockIndex, b->blockIndex);
  EXPECT_EQ(a->blockOffset, b->blockOffset);
  EXPECT_EQ(a->textureTarget, b->textureTarget);
  EXPECT_TRUE(dimensionListsEqual(a->arrayDims, b->arrayDims));
  EXPECT_EQ(a->activeIndex, b->activeIndex);
  EXPECT_EQ(a->isHandle, b->isHandle);
  EXPECT_EQ(a->binding, b->binding);
  EXPECT_EQ(a->atomicOffset, b->atomicOffset);
  EXPECT_EQ(a->stageMask, b->stageMask);
  EXPECT_EQ(a->active, b->active);
  EXPECT_EQ(a->imageQualifiers, b->imageQualifiers);
  EXPECT_EQ(a->imageFormat, b->imageFormat);
  EXPECT_EQ(a->hasInitialValues, b->hasInitialValues);
  // Has to be fatal: the loop below indexes both vectors by the size of the first.
  ASSERT_EQ(a->initialValues.size(), b->initialValues.size());
  for (size_t i = 0; i < a->initialValues.size(); ++i) {
    const UniformInitialValue &x = a->initialValues[i], &y = b->initialValues[i];
    EXPECT_EQ(x.valueType, y.valueType);
    EXPECT_EQ(x.count, y.count);
    EXPECT_EQ(x.firstComponent, y.firstComponent);
    // Compares the whole component buffer bit by bit, including components beyond the run's count,
    // and tells -0.0 from +0.0.
    EXPECT_EQ(std::memcmp(x.components, y.components, sizeof x.components), 0);
  }
}

// A template because the location, built-in and temporary tables need not share a type; it needs
// just size() and indexing. Null entries are left to expectRecordsEqual.
template <class Table> void expectRecordTablesEqual(const Table &a, const Table &b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    expectRecordsEqual(a[i], b[i]);
  }
}

/// The location-table positions of \p records.
std::vector<size_t> positions(const UniformRecordTable &table, const std::vector<__GLSLuniform *> &records) {
  // Pointers from two stores cannot be compared directly, so they are turned into indexes. A
  // record that is not in the table gives the table's size, which is no valid index.
  std::vector<size_t> result;
  for (const __GLSLuniform *record : records)
    result.push_back(size_t(std::find(table.begin(), table.end(), record) - table.begin()));
  return result;
}

// Takes the owning stores as well, because the members are pointers that mean something only
// against their own location table.
void expectBlocksEqual(const ProgramUniformsImpl &x, const __GLuniformBlock &a, const ProgramUniformsImpl &y,
                       const __GLuniformBlock &b) {
  EXPECT_EQ(a.sealed, b.sealed);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.nameLength, b.nameLength);
  EXPECT_EQ(a.binding, b.binding);
  EXPECT_EQ(a.dataSize, b.dataSize);
  EXPECT_TRUE(std::equal(a.stageSlots, a.stageSlots + kUniformStageCount, b.stageSlots));
  EXPECT_EQ(positions(x.mLocations, a.members), positions(y.mLocations, b.members));
  EXPECT_EQ(a.activeUniformIndices, b.activeUniformIndices);
  EXPECT_EQ(a.arrayIndex, b.arrayIndex);
  EXPECT_EQ(a.stageMask, b.stageMask);
}

void expectSymbolMapsEqual(const __GLshaderSymbolMap &a, const __GLshaderSymbolMap &b) {
  EXPECT_EQ(a.headerWord, b.headerWord);
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.lastKey, b.lastKey);
}

void expectSubroutineTablesEqual(const StageSubroutineTable &a, const StageSubroutineTable &b) {
  EXPECT_EQ(a.functionNames, b.functionNames);
  ASSERT_EQ(a.functions.size(), b.functions.size());
  for (size_t i = 0; i < a.functions.size(); ++i) {
    // An empty slot has to be empty in both tables, otherwise a function has moved to another
    // index.
    ASSERT_EQ(a.functions[i] == nullptr, b.functions[i] == nullptr);
    if (!a.functions[i])
      continue;
    EXPECT_EQ(a.functions[i]->name, b.functions[i]->name);
    EXPECT_EQ(a.functions[i]->symbolId, b.functions[i]->symbolId);
    EXPECT_EQ(a.functions[i]->typeIndexes, b.functions[i]->typeIndexes);
    EXPECT_EQ(a.functions[i]->typeBits, b.functions[i]->typeBits);
  }
  ASSERT_EQ(a.types.size(), b.types.size());
  for (size_t i = 0; i < a.types.size(); ++i) {
    EXPECT_EQ(a.types[i]->name, b.types[i]->name);
    EXPECT_EQ(a.types[i]->typeIndex, b.types[i]->typeIndex);
    EXPECT_EQ(a.types[i]->compatibleIndexes, b.types[i]->compatibleIndexes);
  }
  ASSERT_EQ(a.uniformNames.size(), b.uniformNames.size());
  // Equal sizes and every key of the first map found in the second mean that both hold the same
  // keys, whatever their iteration order.
  for (const auto &entry : a.uniformNames) {
    ASSERT_EQ(b.uniformNames.count(entry.first), 1u);
    EXPECT_EQ(b.uniformNames.at(entry.first).location, entry.second.location);
    EXPECT_EQ(b.uniformNames.at(entry.first).isArray, entry.second.isArray);
  }
  ASSERT_EQ(a.uniformSlots.size(), b.uniformSlots.size());
  for (size_t i = 0; i < a.uniformSlots.size(); ++i) {
    const __GLSubroutineUniform *x = a.uniformSlots[i], *y = b.uniformSlots[i];
    ASSERT_EQ(x == nullptr, y == nullptr);
    if (!x)
      continue;
    EXPECT_EQ(x->name, y->name);
    EXPECT_EQ(x->location, y->location);
    EXPECT_EQ(x->arrayElementIndex, y->arrayElementIndex);
    // The types are separate objects in the two stores, so their positions in the type tables are
    // compared, as in the record.
    EXPECT_EQ(std::find(a.types.begin(), a.types.end(), x->type) - a.types.begin(),
              std::find(b.types.begin(), b.types.end(), y->type) - b.types.begin());
    EXPECT_EQ(x->arraySizes, y->arraySizes);
    EXPECT_EQ(x->compatibleIndexes, y->compatibleIndexes);
    EXPECT_EQ(x->currentSubroutine, y->currentSubroutine);
    EXPECT_EQ(x->defaultValue, y->defaultValue);
    EXPECT_EQ(x->callSiteCount, y->callSiteCount);
  }
}

void expectStoresEqual(const ProgramUniformsImpl &a, const ProgramUniformsImpl &b) {
  EXPECT_EQ(a.uniformIndexBase, b.uniformIndexBase);
  expectSymbolMapsEqual(a.mUniformNames, b.mUniformNames);
  EXPECT_EQ(a.mBuiltInUniformIds, b.mBuiltInUniformIds);
  EXPECT_EQ(a.mUniformBlockCount, b.mUniformBlockCount);
  EXPECT_EQ(a.mActiveUniforms, b.mActiveUniforms);
  EXPECT_EQ(a.mHasAtomicCounters, b.mHasAtomicCounters);
  // Fatal because the following loop reads both lists; the same holds for the other size checks
  // here.
  ASSERT_EQ(a.mAtomicCounterBuffers.size(), b.mAtomicCounterBuffers.size());
  for (size_t i = 0; i < a.mAtomicCounterBuffers.size(); ++i) {
    EXPECT_EQ(a.mAtomicCounterBuffers[i].binding, b.mAtomicCounterBuffers[i].binding);
    EXPECT_EQ(a.mAtomicCounterBuffers[i].dataSize, b.mAtomicCounterBuffers[i].dataSize);
    EXPECT_EQ(a.mAtomicCounterBuffers[i].activeCounterCount, b.mAtomicCounterBuffers[i].activeCounterCount);
    EXPECT_EQ(a.mAtomicCounterBuffers[i].activeUniformIndices, b.mAtomicCounterBuffers[i].activeUniformIndices);
  }
  for (uint32_t s = 0; s < kUniformStageCount; ++s) {
    SCOPED_TRACE(s);
    // A fatal failure inside a nested helper ends that helper and not this function, so one run
    // can report differences in several stages and tables.
    expectSubroutineTablesEqual(a.mStageSubroutines[s], b.mStageSubroutines[s]);
    EXPECT_EQ(a.mStageBindingSlotCounts[s], b.mStageBindingSlotCounts[s]);
    EXPECT_EQ(a.mStageAtomicBufferSets[s], b.mStageAtomicBufferSets[s]);
    EXPECT_EQ(a.mStageAtomicBufferLists[s], b.mStageAtomicBufferLists[s]);
    EXPECT_EQ(a.mStageBlockSlotCounts[s], b.mStageBlockSlotCounts[s]);
    EXPECT_EQ(a.mStageBlockLimits[s], b.mStageBlockLimits[s]);
  }
  expectRecordTablesEqual(a.mLocations, b.mLocations);
  expectRecordTablesEqual(a.mBuiltInUniforms, b.mBuiltInUniforms);
  expectRecordTablesEqual(a.mTempUniforms, b.mTempUniforms);
  // The sampler and handle lists point into the location table, so they are compared by position
  // after the tables themselves.
  EXPECT_EQ(positions(a.mLocations, a.mSamplerUniforms), positions(b.mLocations, b.mSamplerUniforms));
  EXPECT_EQ(positions(a.mLocations, a.mHandleUniforms), positions(b.mLocations, b.mHandleUniforms));
  ASSERT_EQ(a.mImageUniformSchemes.size(), b.mImageUniformSchemes.size());
  for (size_t i = 0; i < a.mImageUniformSchemes.size(); ++i) {
    EXPECT_EQ(positions(a.mLocations, {a.mImageUniformSchemes[i].uniform}),
              positions(b.mLocations, {b.mImageUniformSchemes[i].uniform}));
    EXPECT_TRUE(std::equal(a.mImageUniformSchemes[i].stageIndices,
                           a.mImageUniformSchemes[i].stageIndices + kUniformStageCount,
                           b.mImageUniformSchemes[i].stageIndices));
  }
  // The record carries the counted blocks only.
  for (uint32_t j = 0; j < a.mUniformBlockCount; ++j) {
    SCOPED_TRACE(j);
    ASSERT_EQ(a.mUniformBlocks[j] == nullptr, b.mUniformBlocks[j] == nullptr);
    if (a.mUniformBlocks[j])
      expectBlocksEqual(a, *a.mUniformBlocks[j], b, *b.mUniformBlocks[j]);
  }
  // The default block is stored outside the counted array, so the loop above does not reach it.
  expectBlocksEqual(a, a.mLegacyUniformBlock, b, b.mLegacyUniformBlock);
  EXPECT_EQ(a.mBuiltInStateBits, b.mBuiltInStateBits);
  ASSERT_EQ(a.mLocationRemap.size(), b.mLocationRemap.size());
  for (uint32_t i = 0; i < a.mLocationRemap.size(); ++i) {
    EXPECT_EQ(a.mLocationRemap.begin()[i].from, b.mLocationRemap.begin()[i].from);
    EXPECT_EQ(a.mLocationRemap.begin()[i].to, b.mLocationRemap.begin()[i].to);
  }
  EXPECT_EQ(a.mActiveBuiltIns, b.mActiveBuiltIns);
  EXPECT_EQ(a.mActiveUniformCount, b.mActiveUniformCount);
  expectSymbolMapsEqual(a.mBlockNames, b.mBlockNames);
  ASSERT_EQ(a.mExplicitLocations.size(), b.mExplicitLocations.size());
  for (const auto &entry : a.mExplicitLocations) {
    ASSERT_EQ(b.mExplicitLocations.count(entry.first), 1u);
    EXPECT_EQ(b.mExplicitLocations.at(entry.first).locationCount, entry.second.locationCount);
    EXPECT_EQ(b.mExplicitLocations.at(entry.first).name, entry.second.name);
  }
  EXPECT_EQ(a.mPendingAtomicCounters, b.mPendingAtomicCounters);
  EXPECT_EQ(a.mHasUniformBlocks, b.mHasUniformBlocks);
  EXPECT_EQ(a.mAtomicCounterBufferOfUniform, b.mAtomicCounterBufferOfUniform);
  EXPECT_EQ(a.mPlaceholderLocations, b.mPlaceholderLocations);
}

} // namespace

// Outside the unnamed namespace because other tests link against it. It expects a store that can
// be read back; damaged ones go through readStore.
void expectStoreRoundTrips(const ProgramUniformsImpl &store) {
  ByteVector bytes = writeStore(store);
  BinaryWriteStream counting;
  store.writeSerialized(counting);
  EXPECT_TRUE(counting.ok());
  EXPECT_EQ(counting.getSize(), bytes.size());
  ProgramUniformsImpl copy;
  ASSERT_EQ(readStore(bytes, copy), 0u);
  expectStoresEqual(store, copy);
  // Writing the copy must give the same bytes again. This also catches a difference in a written
  // field that expectStoresEqual does not compare.
  EXPECT_EQ(writeStore(copy), bytes);
}

} // namespace qa
