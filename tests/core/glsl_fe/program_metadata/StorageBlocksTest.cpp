//===- StorageBlocksTest.cpp - Shader storage blocks and buffer variables --===//
#include "core/glsl_fe/program_metadata/StorageBlocks.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/program_metadata/GlslVariableType.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qa {
namespace {

// Registers storage blocks by stage, adds member variables to them, and checks the stored figures,
// the serialised record and the reader's answer to damaged input. Blocks come first in each test,
// because addBufferVariable takes a block index and refuses one that does not exist. addBlock and
// memberType cut the setup down to the values a test varies. The serialisation tests work out
// sizes and offsets by hand, so a change to the record layout has to be carried into their
// arithmetic.
constexpr uint32_t kVertex = 0, kFragment = 4, kCompute = 5;
constexpr uint8_t kStd140 = 2, kStd430 = 3;

// Passes the same size of 64 for every block. An element of -1 keeps the plain name, while an
// element of 2 turns "B" into "B[2]". With the default binding a later declaration leaves an
// earlier binding alone.
bool addBlock(__GLssboManager &manager, uint32_t stage, const std::string &name, int32_t *index,
              int32_t element = -1, uint32_t binding = kNoStorageBinding) {
  return manager.addStorageBlock(stage, name.data(), uint32_t(name.size()), index, 64, element, binding);
}

/// A member type: \p columns x \p rows of floats (or doubles), with its own
/// dimensions.
__GLSLvariableType memberType(uint32_t columns, uint32_t rows, std::vector<uint32_t> own, uint8_t layout,
                              bool rowMajor = false, bool isDouble = false) {
  __GLSLvariableType type;
  type.baseTypeCode = isDouble ? BaseTypeCode::Double : BaseTypeCode::Float;
  type.doubleBaseType = isDouble ? BaseTypeCode::Double : 0;
  type.columns = columns;
  type.rows = rows;
  type.rowMajor = rowMajor;
  type.memoryLayout = layout;
  // Starting from 1 gives a type without dimensions an element count of 1; {4, 2} gives 8.
  uint32_t product = 1;
  for (uint32_t d : own)
    product *= d;
  type.arrayElementCount = product;
  type.ownDimensions = makeDimensionList(own);
  return type;
}

TEST(StorageBlocks, ABlockOfTwoStagesIsOneBlockInBothLists) {
  __GLssboManager manager;
  // Neither a valid index nor the -1 that a refused call stores, so the check for 0 proves that
  // the call wrote it.
  int32_t index = -2;
  ASSERT_TRUE(addBlock(manager, kVertex, "B", &index, -1, 3));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(addBlock(manager, kFragment, "B", &index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(addBlock(manager, kFragment, "B", &index));
  EXPECT_EQ(manager.getBlockCount(), 1u);
  EXPECT_EQ(manager.stageLists[kVertex], std::vector<uint32_t>{0});
  EXPECT_EQ(manager.stageLists[kFragment], std::vector<uint32_t>{0}) << "once per list";
  // stagePositions holds the place within that stage's list, not the block index.
  EXPECT_EQ(manager.getBlock(0)->stagePositions[kFragment], 0u);
  EXPECT_EQ(manager.getBlock(0)->binding, 3u) << "255 keeps the binding";
  EXPECT_EQ(manager.changed, 1);

  // An element makes a separate block even though the base name is known: "B", "B[2]" and "B[3]"
  // become blocks 0, 1 and 2. All three are in the vertex list, so the last one also has position
  // 2 there.
  ASSERT_TRUE(addBlock(manager, kVertex, "B", &index, 2));
  EXPECT_EQ(manager.getBlock(1)->name, "B[2]");
  ASSERT_TRUE(addBlock(manager, kVertex, "B", &index, 3));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(manager.getBlock(2)->stagePositions[kVertex], 2u);
}

TEST(StorageBlocks, StageAndProgramLimits) {
  __GLssboManager manager;
  int32_t index = 0;
  // Sixteen is the limit a stage has before stageLimits is changed, so this loop fills the vertex
  // stage exactly.
  for (int32_t i = 0; i < 16; ++i)
    ASSERT_TRUE(addBlock(manager, kVertex, "V" + std::to_string(i), &index));
  EXPECT_FALSE(addBlock(manager, kVertex, "V16", &index)) << "a seventeenth block of one stage";
  EXPECT_EQ(index, -1);
  // The refused call must not leave a block behind that no stage lists.
  EXPECT_EQ(manager.getBlockCount(), 16u);
  EXPECT_TRUE(addBlock(manager, kFragment, "V16", &index)) << "other stages keep their room";
  EXPECT_TRUE(addBlock(manager, kVertex, "V3", &index)) << "a block already listed needs no room";

  // With 80 allowed in stages 1 to 5, the total for the whole program is the limit the next loop
  // runs into.
  for (uint32_t stage = 1; stage < 6; ++stage)
    manager.stageLimits[stage] = 80;
  // The fragment "V16" made the count 17, so this adds blocks 17 to 79. They are spread over
  // stages 1 to 5; block 17, for example, goes to stage 1 + 17 % 5 = 3.
  for (uint32_t i = manager.getBlockCount(); i < 80; ++i)
    ASSERT_TRUE(addBlock(manager, 1 + i % 5, "W" + std::to_string(i), &index));
  // The compute list is far below its own 80 here, so only the program total can refuse this
  // block.
  EXPECT_FALSE(addBlock(manager, kCompute, "W80", &index)) << "an 81st block";
  EXPECT_EQ(manager.getBlockCount(), 80u);
}

// std140 rounds an array stride up to 16 bytes, and a three-component vector is spaced like four
// components under both layouts, so dvec3 takes 4 * 8 = 32. A matrix counts one stride per stored
// vector: three columns of 16 make 48 for the column-major mat3, and the row-major mat2x4 stores
// four rows of two floats, each padded to 16, which makes 64.
TEST(StorageBlocks, ArrayStridesFollowTheShapeAndLayout) {
  struct Case {
    const char *what;
    __GLSLvariableType type;
    uint32_t stride;
  } cases[] = {
      {"std140 float[4]", memberType(1, 1, {4}, kStd140), 16},
      {"std430 float[4]", memberType(1, 1, {4}, kStd430), 4},
      {"std430 vec3[2]", memberType(1, 3, {2}, kStd430), 16},
      {"std140 vec3[2]", memberType(1, 3, {2}, kStd140), 16},
      {"std430 dvec3[2]", memberType(1, 3, {2}, kStd430, false, true), 32},
      {"std430 column-major mat3[2]", memberType(3, 3, {2}, kStd430), 48},
      {"std140 row-major mat2x4[2]", memberType(2, 4, {2}, kStd140, true), 64},
      {"std430 vec2 (no array)", memberType(1, 2, {}, kStd430), 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(bufferArrayStride(c.type), c.stride) << c.what;
}

TEST(StorageBlocks, MembersTakeTheirFiguresOnceAndTheirReferencesPerStage) {
  __GLssboManager manager;
  int32_t index = 0;
  ASSERT_TRUE(addBlock(manager, kVertex, "B", &index));

  // float a[5] inside s[3], a structure of 6 scalar components.
  const __GLSLvariableType a = memberType(1, 1, {5}, kStd430);
  __GLSLvariableType s;
  s.baseTypeCode = BaseTypeCode::Structure;
  // Six components of 4 bytes give the top-level stride of 24 that is expected below.
  s.aggregateComponents = 6;
  s.arrayElementCount = 3;
  s.ownDimensions = makeDimensionList({3});
  // The first group describes the member itself and the second the outermost variable that holds
  // it. The flag in the member's group becomes its reference mark for this stage, and the last
  // argument is its offset.
  ASSERT_TRUE(manager.addBufferVariable(kVertex, 0, "s[0].a[0]", {&a, GL_FLOAT, true}, {&s, 0, true}, 8));

  // float c[4][2] at the top level.
  const __GLSLvariableType c = memberType(1, 1, {4, 2}, kStd430);
  // Here the member is its own top level, so its dimensions are divided: the outer 4 becomes the
  // top-level size and the inner 2 the array size. One outer step covers two floats, or 8 bytes.
  // The false flag declares it without a reference.
  ASSERT_TRUE(manager.addBufferVariable(kVertex, 0, "c[0][0]", {&c, GL_FLOAT, false}, {&c, GL_FLOAT, false}, 96));
  // A plain vec4.
  const __GLSLvariableType v = memberType(1, 4, {}, kStd430);
  ASSERT_TRUE(manager.addBufferVariable(kVertex, 0, "v", {&v, GL_FLOAT_VEC4, true}, {&v, GL_FLOAT_VEC4, true}, 0));

  const __GLstorageBlock &block = *manager.getBlock(0);
  ASSERT_EQ(block.members.size(), 3u);
  const __GLbufferVariable &member = block.members[0];
  EXPECT_EQ(member.arraySize, 5);
  EXPECT_EQ(member.elementCount, 5u);
  EXPECT_EQ(member.arrayStride, 4u);
  EXPECT_EQ(member.topLevelArraySize, 3);
  EXPECT_EQ(member.topLevelArrayStride, 24u);
  EXPECT_EQ(member.offset, 8u);
  EXPECT_EQ(member.referenced[kVertex], 1u);
  EXPECT_EQ(member.layout, kStd430);

  EXPECT_EQ(block.members[1].arraySize, 2);
  EXPECT_EQ(block.members[1].topLevelArraySize, 4);
  EXPECT_EQ(block.members[1].topLevelArrayStride, 4u * 2u);
  EXPECT_EQ(block.members[1].referenced[kVertex], 0u);

  // Something that is not an array reports a size of 1, not 0, and strides of 0.
  EXPECT_EQ(block.members[2].arraySize, 1);
  EXPECT_EQ(block.members[2].topLevelArraySize, 1);
  EXPECT_EQ(block.members[2].topLevelArrayStride, 0u);
  EXPECT_EQ(block.members[2].arrayStride, 0u);

  // The fragment stage declares the same member: only its flag changes.
  ASSERT_TRUE(addBlock(manager, kFragment, "B", &index));
  // The type and offset differ from the first declaration on purpose: the member must keep
  // GL_FLOAT and gain only the fragment mark.
  ASSERT_TRUE(manager.addBufferVariable(kFragment, 0, "c[0][0]", {&v, GL_FLOAT_VEC4, true}, {&v, GL_FLOAT_VEC4, true},
                                        0));
  EXPECT_EQ(block.members.size(), 3u);
  EXPECT_EQ(block.members[1].glType, uint32_t(GL_FLOAT));
  EXPECT_EQ(block.members[1].referenced[kFragment], 1u);
  EXPECT_FALSE(manager.addBufferVariable(kVertex, 1, "x", {&v, 0, true}, {&v, 0, true}, 0)) << "no block 1";
}

TEST(StorageBlocks, RecordsRoundTrip) {
  __GLssboManager empty;
  BinaryWriteStream nothing(true);
  empty.write(nothing);
  EXPECT_EQ(nothing.getSize(), 4u) << "no blocks: only the count";

  __GLssboManager manager;
  int32_t index = 0;
  ASSERT_TRUE(addBlock(manager, kVertex, "Empty", &index, -1, 5));
  ASSERT_TRUE(addBlock(manager, kFragment, "Data", &index));
  const __GLSLvariableType f = memberType(1, 1, {4}, kStd140);
  ASSERT_TRUE(manager.addBufferVariable(kFragment, 1, "f[0]", {&f, GL_FLOAT, true}, {&f, GL_FLOAT, true}, 16));
  BinaryWriteStream stream(true);
  manager.write(stream);
  ASSERT_TRUE(stream.ok());
  // count; "Empty": name, binding, size, positions, layout, member count;
  // "Data" and its member; six stage lists (one entry in two of them).
  const uint64_t emptyBlock = 6 + 4 + 4 + 24 + 1 + 4;
  // A name costs its length plus one byte, so "Data" and "f[0]" take 5 each. The 24 in a block is
  // one 32-bit position for each of the six stages.
  const uint64_t dataBlock = 5 + 4 + 4 + 24 + 1 + 4 + (5 + 32 + 24 + 8);
  EXPECT_EQ(stream.getSize(), 4 + emptyBlock + dataBlock + 6 * 4 + 2 * 4);
  // The offset skips the block count, the name, the binding, the size and the positions to reach
  // the layout byte of "Empty".
  EXPECT_EQ(stream.getData()[4 + 6 + 4 + 4 + 24], kMemberlessBlockLayout) << "a memberless block carries 4";

  __GLssboManager copy;
  // A value unlike the default shows whether read touches the limits.
  copy.stageLimits[2] = 7;
  BinaryReadStream in(stream.getData(), stream.getSize());
  copy.read(in);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(in.getOffset(), stream.getSize());
  ASSERT_EQ(copy.getBlockCount(), 2u);
  EXPECT_EQ(copy.getBlock(0)->binding, 5u);
  EXPECT_EQ(copy.getBlock(1)->members[0].layout, kStd140);
  EXPECT_EQ(copy.getBlock(1)->members[0].arrayStride, 16u);
  EXPECT_EQ(copy.getBlock(1)->members[0].referenced[kFragment], 1u);
  EXPECT_EQ(copy.stageLists[kFragment], std::vector<uint32_t>{1});
  EXPECT_EQ(copy.stageLimits[2], 7u) << "limits are not serialised";
  EXPECT_EQ(copy.changed, 1);
  // Lookup by name has to work after a read, so the name table must be filled along with the
  // blocks.
  int32_t found = -1;
  EXPECT_TRUE(copy.names.find("Data", found));
  EXPECT_EQ(found, 1);

  // Reading into a manager that already holds two blocks shows that read replaces the contents and
  // does not append to them.
  BinaryReadStream none(nothing.getData(), nothing.getSize());
  copy.read(none);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(copy.getBlockCount(), 0u);
  for (const std::vector<uint32_t> &list : copy.stageLists)
    EXPECT_TRUE(list.empty());
}

// Untrusted input: truncations, block counts above 80, stage lists naming
// blocks that do not exist, and random bytes.
TEST(StorageBlocks, TheReaderRefusesWhatCannotBeARecord) {
  __GLssboManager manager;
  int32_t index = 0;
  ASSERT_TRUE(addBlock(manager, kVertex, "A", &index));
  const __GLSLvariableType f = memberType(1, 1, {2}, kStd430);
  ASSERT_TRUE(manager.addBufferVariable(kVertex, 0, "f[0]", {&f, GL_FLOAT, true}, {&f, GL_FLOAT, true}, 0));
  BinaryWriteStream stream(true);
  manager.write(stream);
  std::vector<uint8_t> bytes(stream.getData(), stream.getData() + stream.getSize());

  // The record has no optional tail, so every shorter prefix must fail, the empty one included.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + cut);
    __GLssboManager copy;
    BinaryReadStream in(truncated.data(), truncated.size());
    copy.read(in);
    EXPECT_FALSE(in.ok()) << cut;
  }

  // The record ends in six stage lists of 28 bytes: the vertex list with its count and one entry,
  // then five counts of zero. That puts the vertex count 28 bytes before the end and its entry 24
  // bytes before it. With one block, a count of 2 and an index of 1 are each just out of range.
  struct Case {
    const char *what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"81 blocks", 0, 81},
      {"a stage list longer than the block count", bytes.size() - 6 * 4 - 4, 2},
      {"an index beyond the blocks", bytes.size() - 5 * 4 - 4, 1},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> edited = bytes;
    // The offsets need not be aligned for a 32-bit store, so the value is copied in as bytes.
    std::memcpy(edited.data() + c.offset, &c.value, 4);
    __GLssboManager copy;
    BinaryReadStream in(edited.data(), edited.size());
    copy.read(in);
    EXPECT_FALSE(in.ok()) << c.what;
  }

  // The fixed seed makes each run produce the same noise.
  std::mt19937 random(84);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> noise(size_t(random() % 200));
    for (uint8_t &b : noise)
      b = uint8_t(random());
    // A block count of 0 to 3 passes the limit check, so the noise gets to the parsing behind it.
    if (noise.size() >= 4)
      noise[0] = uint8_t(random() % 4), noise[1] = noise[2] = noise[3] = 0;
    __GLssboManager copy;
    BinaryReadStream in(noise.data(), noise.size());
    copy.read(in);
    EXPECT_LE(in.getOffset(), noise.size());
    // This must hold whether or not the read failed: a stage list left in the manager may name
    // only blocks that exist.
    for (uint32_t s = 0; s < kStorageBlockStageCount; ++s)
      for (uint32_t i : copy.stageLists[s])
        EXPECT_LT(i, copy.getBlockCount());
  }
}

TEST(StorageBlocks, ElementSuffixes) {
  // Fourteen bytes is the exact need of the longest suffix: "[-2147483648]" has 13 characters,
  // plus the terminator.
  char buffer[14];
  formatElementSuffix(buffer, 7);
  EXPECT_STREQ(buffer, "[7]");
  // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
  // applied.
  formatElementSuffix(buffer, -2147483647 - 1);
  EXPECT_STREQ(buffer, "[-2147483648]");
}

} // namespace
} // namespace qa
