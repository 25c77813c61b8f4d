//===- VaryingListTest.cpp - Stage varying lists --------------------------===//
#include "core/glsl_fe/program_metadata/VaryingList.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

/// A register id for register index \p index, component 0.
uint32_t reg(uint32_t index) { return index << 2; }

// The dimension list is set only for an array; a single element keeps the default list with an
// element count of 1.
__GLSLvariableType vec4Type(uint32_t elements = 1) {
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::Float;
  type.rows = 4;
  type.arrayElementCount = elements;
  if (elements > 1)
    type.ownDimensions = makeDimensionList({elements});
  return type;
}

TEST(VaryingList, AUserVaryingAddedTwiceGrowsItsRegisterList) {
  __GLshaderVaryingList list;
  list.addVarying("c", vec4Type(), 0, reg(2), 1, 0, false);
  // Element 3 stretches the register list to four entries, and the skipped elements 1 and 2 read
  // 0. The name is already known, so neither a second varying nor a second user count results.
  list.addVarying("c", vec4Type(), 3, reg(5), 1, 0, false);
  ASSERT_EQ(list.varyings.size(), 1u);
  EXPECT_EQ(list.varyings[0].registerIds, (std::vector<uint32_t>{reg(2), 0, 0, reg(5)}));
  EXPECT_EQ(list.userVaryingCount, 1u);
  EXPECT_EQ(list.slotClasses[2], 2);
  EXPECT_EQ(list.slotClasses[5], 2);
}

TEST(VaryingList, BackColoursJoinTheirFrontColour) {
  // The front and back colours must merge with the mapping flag either way; the flag only matters
  // when a back colour comes first, as the table below shows.
  for (bool mapping : {false, true}) {
    SCOPED_TRACE(mapping);
    __GLshaderVaryingList list;
    list.addVarying("gl_FrontColor", vec4Type(), 0, reg(1), 5, 0, mapping);
    // The back colour becomes element 1 of the front colour's varying, which keeps usage 5. Slot 7
    // still gets a class, 6, the one that usage 10 maps to.
    list.addVarying("gl_BackColor", vec4Type(), 1, reg(7), 10, 0, mapping);
    ASSERT_EQ(list.varyings.size(), 1u);
    EXPECT_EQ(list.varyings[0].usage, 5);
    EXPECT_EQ(list.varyings[0].registerIds, (std::vector<uint32_t>{reg(1), reg(7)}));
    EXPECT_EQ(list.slotClasses[7], 6);
    EXPECT_EQ(list.userVaryingCount, 0u);
  }
  struct Case {
    bool mapping;
    uint8_t stored;
  } firsts[] = {{false, 11}, {true, 5}};
  // A back colour with no front colour before it keeps usage 11 without mapping and is stored as 5
  // with it. The slot class is 8 in both cases, so it follows the usage passed in and not the
  // stored one.
  for (const Case &c : firsts) {
    __GLshaderVaryingList list;
    list.addVarying("gl_BackSecondaryColor", vec4Type(), 0, reg(3), 11, 0, c.mapping);
    ASSERT_EQ(list.varyings.size(), 1u);
    EXPECT_EQ(list.varyings[0].usage, c.stored);
    EXPECT_EQ(list.slotClasses[3], 8);
  }
}

// Usage 3 is the one tested with two slots, and there the slot is added to the class: 12 for slot
// 0 and 17 for slot 5. Usages 32 and 200 give class 0.
TEST(VaryingList, UsageClasses) {
  struct Case {
    uint32_t usage, slot;
    uint8_t usageClass;
  } cases[] = {{0, 0, 1},  {1, 0, 2},  {2, 0, 3},  {3, 0, 12}, {3, 5, 17}, {4, 0, 4},   {5, 0, 6},
               {6, 0, 7},  {7, 0, 10}, {8, 0, 11}, {9, 0, 5},  {10, 0, 6}, {11, 0, 8},  {12, 0, 7},
               {13, 0, 9}, {14, 0, 22}, {15, 0, 21}, {16, 0, 20}, {17, 0, 37}, {18, 0, 23}, {31, 0, 36},
               {32, 0, 0}, {200, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.usage << "/" << c.slot);
    EXPECT_EQ(varyingUsageClass(c.usage, c.slot), c.usageClass);
  }
}

TEST(VaryingList, OutputBlockMembersByApiNameAndCapture) {
  __GLshaderVaryingList list;
  // The stored name packs a prefix, the block name and the member name, separated by semicolons;
  // getBlockName and getApiName take it apart again.
  list.addVarying("_O;B;m", vec4Type(), 0, reg(0), 1, 0, false);
  const __GLshaderVarying &member = list.varyings[0];
  EXPECT_EQ(member.blockMember, 1);
  EXPECT_EQ(member.getBlockName(), "B");
  // The second field decides the API name: with 0 the member is visible as plain "m", with 1 as
  // "B.m". Without a block to consult, the qualified form is used.
  ShaderInOutBlock anonymous{"B", 0}, named{"B", 1};
  EXPECT_EQ(member.getApiName(&anonymous, true), "m");
  EXPECT_EQ(member.getApiName(&named, true), "B.m");
  EXPECT_EQ(member.getApiName(nullptr, false), "B.m");
  // A lookup accepts the bare and the qualified name, but a wrong block name is not ignored.
  EXPECT_EQ(list.findVarying("m"), &member);
  EXPECT_EQ(list.findVarying("B.m"), &member);
  EXPECT_EQ(list.findVarying("C.m"), nullptr);

  char name[8] = "xxxxxxx";
  int32_t length = -1;
  // The size of 3 includes the terminator, so "B.m" is cut to two characters, and the length
  // reports those two.
  list.getVaryingName(0, 3, &length, name, &named);
  EXPECT_STREQ(name, "B.");
  EXPECT_EQ(length, 2);
}

TEST(VaryingList, CaptureSubscriptsOfAnArray) {
  __GLshaderVaryingList list;
  list.addVarying("a", vec4Type(3), 0, reg(0), 1, 0, false);
  struct Case {
    const char *name;
    bool found;
    int32_t last;
  } cases[] = {
      {"a", true, -1}, {"a[2]", true, 2}, {"a[3]", false, 0}, {"a[-1]", false, 0}, {"a[2147483648]", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VaryingCapture capture;
    ASSERT_EQ(list.findCapture(c.name, capture), c.found);
    if (!c.found)
      continue;
    EXPECT_EQ(capture.varying, &list.varyings[0]);
    EXPECT_EQ(capture.firstSubscript, -1);
    EXPECT_EQ(capture.lastSubscript, c.last);
    EXPECT_EQ(capture.elementCount, 3u);
  }
  char name[16];
  int32_t length = 0;
  // An array is reported with "[0]" after its name, although it was added as plain "a".
  list.getVaryingName(0, sizeof name, &length, name, nullptr);
  EXPECT_STREQ(name, "a[0]");
}

TEST(VaryingList, CaptureSubscriptsOfBlockInstanceArrays) {
  __GLshaderVaryingList list;
  __GLSLvariableType scalarMember = vec4Type();
  // The outer count is the number of block instances, so "B[2]" is already out of range.
  scalarMember.outerElementCount = 2;
  __GLSLvariableType arrayMember = vec4Type(3);
  arrayMember.outerElementCount = 2;
  list.addVarying("_O;B;m", scalarMember, 0, reg(0), 1, 0, false);
  list.addVarying("_O;B;n", arrayMember, 0, reg(1), 1, 0, false);
  struct Case {
    const char *name;
    bool found;
    int32_t first, last;
    // For a member that is not an array, the instance subscript is stored as the last one and the
    // count is that of the instances, as in "B[1].m" with 1 and 2. For "B[1].n[2]" the instance
    // goes to the first subscript, and the last one and the count describe the member's own array.
    uint32_t elements;
  } cases[] = {
      {"B[1].m", true, -1, 1, 2}, {"B[2].m", false, 0, 0, 0}, {"B[1].n[2]", true, 1, 2, 3},
      {"B[2].n[2]", false, 0, 0, 0}, {"B[1].n[3]", false, 0, 0, 0}, {"n[2]", true, -1, 2, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VaryingCapture capture;
    ASSERT_EQ(list.findCapture(c.name, capture), c.found);
    if (!c.found)
      continue;
    EXPECT_EQ(capture.firstSubscript, c.first);
    EXPECT_EQ(capture.lastSubscript, c.last);
    EXPECT_EQ(capture.elementCount, c.elements);
  }
}

TEST(VaryingList, LookupsByUsageAndLinkerWords) {
  __GLshaderVaryingList list;
  __GLSLvariableType type = vec4Type();
  // These two fields are the pair that findByLinkerWords compares; the search with 7 and 8 shows
  // that one matching field is not enough.
  type.index = 7;
  type.offset = 9;
  list.addVarying("gl_FrontColor", vec4Type(), 0, reg(1), 5, 0, false);
  list.addVarying("w", type, 0, reg(2), 1, 0, false);
  uint32_t index = 99;
  // With true, a search for back colour usage 10 is answered by the front colour of usage 5; with
  // false the usage has to match exactly.
  EXPECT_EQ(list.findByUsage(10, &index, true), &list.varyings[0]);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(list.findByUsage(10, &index, false), nullptr);
  EXPECT_EQ(list.findByLinkerWords(7, 9, &index), &list.varyings[1]);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(list.findByLinkerWords(7, 8, &index), nullptr);
  EXPECT_EQ(list.findByName("w", &index), &list.varyings[1]);
}

TEST(VaryingList, SlotHelpers) {
  struct Case {
    int32_t a, b, expected;
  } cases[] = {{-1, -1, 32}, {5, -1, 5}, {3, 7, 7}, {7, 3, 7}, {-1, 4, 4}};
  for (const Case &c : cases)
    EXPECT_EQ(maxSlotIndex(c.a, c.b), c.expected) << c.a << "," << c.b;

  uint32_t values[32] = {};
  values[1] = 10;
  values[3] = 0;
  values[6] = 30;
  // Bit 3 is set but its value is 0, so it is dropped from the mask. The values of bits 1 and 6
  // move to places 0 and 1 in bit order, and the rest of the array is cleared.
  uint32_t mask = 1u << 1 | 1u << 3 | 1u << 6;
  compactMaskedValues(mask, values);
  EXPECT_EQ(mask, 1u << 1 | 1u << 6);
  EXPECT_EQ(values[0], 10u);
  EXPECT_EQ(values[1], 30u);
  for (uint32_t i = 2; i < 32; ++i)
    EXPECT_EQ(values[i], 0u) << i;
}

std::vector<uint8_t> serialised(const __GLshaderVaryingList &list) {
  BinaryWriteStream out(true);
  list.write(out);
  EXPECT_TRUE(out.ok());
  return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

TEST(VaryingList, FreeSlotClassesAreNotWritten) {
  __GLshaderVaryingList list;
  std::vector<uint8_t> bytes = serialised(list);
  // Empty name table (header, count, empty last key), no varyings, the user
  // count, the class count 0 and the two cursors.
  const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);

  // Slots are written up to the last one in use: a class at slot 4 stores five bytes, with the
  // free slots 0 to 3 as 1. Byte 17 is the class count.
  list.slotClasses[4] = 9;
  bytes = serialised(list);
  ASSERT_EQ(bytes.size(), expected.size() + 5);
  EXPECT_EQ(bytes[17], 5);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.begin() + 23), (std::vector<uint8_t>{1, 1, 1, 1, 9}));
}

TEST(VaryingList, RoundTrip) {
  __GLshaderVaryingList list;
  __GLSLvariableType type = vec4Type(2);
  type.interpolation = 2;
  type.auxiliaryClass = 1;
  // The low two bits of a register id are the component, so this is component 2 of register 3.
  list.addVarying("v", type, 0, reg(3) | 2, 1, 1, false);
  // Starting at element 1 leaves a 0 at the front of the register list, and that gap has to
  // survive the round trip.
  list.addVarying("_O;B;m", vec4Type(), 1, reg(4), 1, 0, false);
  list.addVarying("gl_Position", vec4Type(), 0, reg(0), 0, 0, false);
  // Values other than zero make a lost or swapped cursor visible.
  list.nextRegister = 6;
  list.nextComponent = 2;
  std::vector<uint8_t> bytes = serialised(list);

  __GLshaderVaryingList back;
  BinaryReadStream in(bytes.data(), bytes.size());
  back.read(in);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(in.getRemaining(), 0u);
  ASSERT_EQ(back.varyings.size(), 3u);
  EXPECT_EQ(back.names.index, list.names.index);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const __GLshaderVarying &a = list.varyings[i], &b = back.varyings[i];
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.registerIds, a.registerIds);
    EXPECT_EQ(b.usage, a.usage);
    EXPECT_EQ(b.codeA, a.codeA);
    EXPECT_EQ(b.codeB, a.codeB);
    EXPECT_EQ(b.stream, a.stream);
    EXPECT_EQ(b.blockMember, a.blockMember);
    EXPECT_EQ(b.type.arrayElementCount, a.type.arrayElementCount);
    EXPECT_TRUE(dimensionListsEqual(b.type.ownDimensions, a.type.ownDimensions));
  }
  // The two codes come from the interpolation and auxiliary class of the type given to addVarying.
  EXPECT_EQ(back.varyings[0].codeA, 2);
  EXPECT_EQ(back.varyings[0].codeB, 1);
  // "gl_Position" is not counted as a user varying.
  EXPECT_EQ(back.userVaryingCount, 2u);
  EXPECT_EQ(std::vector<uint8_t>(back.slotClasses, back.slotClasses + 33),
            std::vector<uint8_t>(list.slotClasses, list.slotClasses + 33));
  EXPECT_EQ(back.nextRegister, 6u);
  EXPECT_EQ(back.nextComponent, 2u);

  // Clearing empties the varyings and names and sets the slot classes back to 1, but it leaves the
  // register cursor where it was.
  back.clear();
  EXPECT_TRUE(back.varyings.empty());
  EXPECT_TRUE(back.names.index.empty());
  EXPECT_EQ(back.findVarying("v"), nullptr);
  for (uint8_t usageClass : back.slotClasses)
    EXPECT_EQ(usageClass, 1);
  EXPECT_EQ(back.nextRegister, 6u);
}

TEST(VaryingList, MoreThanThirtyThreeStoredClassesAreRefused) {
  __GLshaderVaryingList list;
  std::vector<uint8_t> bytes = serialised(list);
  bytes[17] = 34;
  // The 34 class bytes are really supplied, so the stream does not run short and the limit of 33
  // is what refuses it. The table in the list must stay as it was, with slot 0 still free.
  bytes.insert(bytes.begin() + 18, 34, 3);
  BinaryReadStream in(bytes.data(), bytes.size());
  __GLshaderVaryingList back;
  back.read(in);
  EXPECT_EQ(in.getError(), BinaryStreamError::Malformed);
  EXPECT_EQ(back.slotClasses[0], 1);
}

} // namespace
} // namespace qa
