//===- XfbVaryingListTest.cpp - Transform-feedback captures ---------------===//
#include "core/glsl_fe/program_metadata/XfbVaryingList.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

// Passed as the streams argument. With it on, gl_NextBuffer and gl_SkipComponents1 to 4 act as
// commands inside a name list; with it off, the same strings are plain varying names, and fail
// later in resolve() if no varying bears them.
constexpr bool kStreams = true;
constexpr bool kNoStreams = false;

/// A register id: register index \p index, first component \p first.
uint32_t xfbVaryingListReg(uint32_t index, uint32_t first = 0) { return index << 2 | first; }

// Rows are the components of one column, so a GL mat2x3 (two columns of three) is floatType(3, 2)
// and a vec3 is floatType(3).
__GLSLvariableType floatType(uint32_t rows, uint32_t columns = 1, uint32_t elements = 1) {
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::Float;
  type.rows = rows;
  type.columns = columns;
  type.arrayElementCount = elements;
  // Dimensions are set only from two elements up, so this helper makes a plain value, not an array
  // of one, for elements == 1.
  if (elements > 1)
    type.ownDimensions = makeDimensionList({elements});
  return type;
}

/// The allocation form of a double type: 32-bit halves, element count
/// doubled.
__GLSLvariableType doubleType(uint32_t rows, uint32_t columns = 1) {
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::DoubleHalves;
  type.doubleBaseType = BaseTypeCode::Double;
  type.rows = rows;
  type.columns = columns;
  // The 2 stands for the two 32-bit halves, not for an array: a captured dvec3 must still report
  // size 1 and GL_DOUBLE_VEC3.
  type.arrayElementCount = 2;
  return type;
}

// One varying of the stage that is captured from, with one register id for each slot it takes.
struct Output {
  std::string name;
  __GLSLvariableType type;
  std::vector<uint32_t> registers;
  uint32_t stream = 0;
};

void addOutput(__GLshaderVaryingList &list, const Output &output) {
  // An output without registers still gets one row, at register 0, so that its name is in the
  // list.
  std::vector<uint32_t> registers = output.registers.empty() ? std::vector<uint32_t>{0} : output.registers;
  // Slots are numbered by position, and nothing checks that the type needs just as many. The "a
  // cut register list" case uses this: a vec4[2] with a single register resolves, but has no
  // declarations built.
  for (uint32_t slot = 0; slot < registers.size(); ++slot)
    list.addVarying(output.name, output.type, slot, registers[slot], kUserVaryingUsage, output.stream, false);
}

/// The last stage's outputs most cases capture from.
class Outputs {
public:
  // Register indices run without overlap from 0 to 59, so a slot map of 64 entries covers them
  // all. Names, shapes and streams are fixed inputs of many expected values below: a is a vec3, b
  // a float, d a dvec3, e a double, arr a float[4], and s1 and s4 are vec2s on streams 1 and 4.
  Outputs() {
    std::vector<Output> outputs = {
        {"a", floatType(3), {xfbVaryingListReg(0)}},      {"b", floatType(1), {xfbVaryingListReg(1)}},
        {"d", doubleType(3), {xfbVaryingListReg(2), xfbVaryingListReg(3)}}, {"e", doubleType(1), {xfbVaryingListReg(4)}},
        {"arr", floatType(1, 1, 4), {xfbVaryingListReg(5), xfbVaryingListReg(6), xfbVaryingListReg(7), xfbVaryingListReg(8)}},
        {"s1", floatType(2), {xfbVaryingListReg(9)}, 1},   {"s4", floatType(2), {xfbVaryingListReg(10)}, 4},
    };
    // Nine matrices of 16 components let a test pass at 8 * 16 = 128 and fail at 144 for size, not
    // for a missing name. Each has one register only, which is enough for resolving and sizing.
    for (uint32_t i = 0; i < 9; ++i)
      outputs.push_back({"m" + std::to_string(i), floatType(4, 4), {xfbVaryingListReg(11 + i)}});
    // Forty floats, so that a list can run past index 32.
    for (uint32_t i = 0; i < 40; ++i)
      outputs.push_back({"f" + std::to_string(i), floatType(1), {xfbVaryingListReg(20 + i)}});
    for (const Output &output : outputs)
      addOutput(list, output);
  }
  __GLshaderVaryingList list;
};

// The pointers borrow from the strings: names must outlive the result and stay unchanged while it
// is used.
std::vector<const char *> pointersOf(const std::vector<std::string> &names) {
  std::vector<const char *> pointers;
  for (const std::string &name : names)
    pointers.push_back(name.c_str());
  return pointers;
}

// Counts from 0, so numbered("v", 128) ends at "v127".
std::vector<std::string> numbered(const char *prefix, uint32_t count) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i)
    names.push_back(prefix + std::to_string(i));
  return names;
}

// The pointer array dies on return, and the names are often temporaries that die with the caller's
// statement. Tests read names back later, so they rely on the list holding its own copies.
uint32_t setNames(XfbVaryingList &list, bool streams, const std::vector<std::string> &names,
                  uint32_t mode = kXfbInterleavedAttribs) {
  std::vector<const char *> pointers = pointersOf(names);
  return list.setVaryings(streams, uint32_t(pointers.size()), pointers.data(), mode);
}

// Gives the exact bytes of write(), so that two lists can be compared by their serialised form.
// The check is an EXPECT because a gtest ASSERT needs a function that returns void.
std::vector<uint8_t> serialise(const XfbVaryingList &list) {
  BinaryWriteStream stream(true);
  list.write(stream);
  EXPECT_TRUE(stream.ok());
  return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

//===-- Filling -----------------------------------------------------------===//

TEST(XfbVaryingsArgs, CountsModesAndSpecialNames) {
  // Holds the strings that manyPointers points into. Cases with fewer names pass a smaller count
  // over the same array.
  const std::vector<std::string> many = numbered("v", 128);
  const std::vector<const char *> manyPointers = pointersOf(many);
  const char *skipPair[] = {"a", "gl_SkipComponents2"};
  const char *nextPair[] = {"a", "gl_NextBuffer"};
  // Three separators open buffers 1 to 3 after buffer 0, which uses up all four; one more would
  // need a fifth buffer.
  const char *threeNext[] = {"a", "gl_NextBuffer", "b", "gl_NextBuffer", "c", "gl_NextBuffer", "d"};
  const char *fourNext[] = {"gl_NextBuffer", "gl_NextBuffer", "gl_NextBuffer", "gl_NextBuffer"};
  // A digit out of range, a trailing letter and no digit. They are tried in separate mode with
  // streams, where a real special name gives 3, so a result of 0 shows they were taken as plain
  // names.
  const char *lookalikes[] = {"gl_SkipComponents5", "gl_SkipComponents1x", "gl_SkipComponents"};
  // Expected results are 0 for accepted, 2 for a bad count and 3 for a special name that isn't
  // allowed. The filling test meets the same two refusals as GL_INVALID_VALUE and
  // GL_INVALID_OPERATION.
  struct Case {
    const char *what;
    bool streams;
    int32_t count;
    const char *const *names;
    bool separate;
    uint32_t result;
  } cases[] = {
      {"128 names", kStreams, 128, manyPointers.data(), false, 2},
      {"127 names", kStreams, 127, manyPointers.data(), false, 0},
      {"a negative count", kStreams, -1, manyPointers.data(), false, 2},
      {"5 separate names", kStreams, 5, manyPointers.data(), true, 2},
      {"4 separate names", kStreams, 4, manyPointers.data(), true, 0},
      {"a separate skip with streams", kStreams, 2, skipPair, true, 3},
      {"a separate next buffer with streams", kStreams, 2, nextPair, true, 3},
      {"a separate skip without streams", kNoStreams, 2, skipPair, true, 0},
      {"three next buffers", kStreams, 7, threeNext, false, 0},
      {"four next buffers", kStreams, 4, fourNext, false, 3},
      {"four next buffers without streams", kNoStreams, 4, fourNext, false, 0},
      {"separate lookalikes", kStreams, 3, lookalikes, true, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(validateXfbVaryingsArgs(c.streams, c.count, c.names, c.separate), c.result) << c.what;
}

TEST(XfbVaryingList, StartsEmptyWithItsInitialValues) {
  XfbVaryingList list;
  EXPECT_EQ(list.bufferMode, uint32_t(GL_INTERLEAVED_ATTRIBS));
  EXPECT_EQ(list.getCount(), 0u);
  EXPECT_EQ(list.getMaxNameLength(), 0u);
  // The map starts as the identity, so query index k means entry k until a list made from layouts
  // replaces it. ASSERT stops at the first wrong slot instead of reporting each one.
  for (uint32_t k = 0; k < kXfbMaxEntries; ++k)
    ASSERT_EQ(list.layoutMap[k], int16_t(k));
  for (uint8_t byte : list.fourBytes)
    EXPECT_EQ(byte, 1);
  // One array is checked at its first element and the other at its last, which catches a fill that
  // stops short of the end.
  EXPECT_EQ(list.firstSubscripts[0], -1);
  EXPECT_EQ(list.lastSubscripts[kXfbMaxEntries - 1], -1);
}

TEST(XfbVaryingList, FillingByModeAndSpecialNames) {
  // In kinds, 5 is a named varying, 0 a gl_NextBuffer, and 1 to 4 a skip of that many components.
  // A gl_NextBuffer entry already carries the number of the buffer it opens: "a", "gl_NextBuffer",
  // "b" gives buffers 0, 1, 1.
  struct Case {
    const char *what;
    bool streams;
    std::vector<std::string> names;
    uint32_t mode;
    uint32_t result;
    std::vector<uint32_t> kinds;   // checked on success
    std::vector<uint32_t> buffers; // checked on success
    uint32_t bufferCount;
  } cases[] = {
      {"four next-buffer runs",
       kStreams,
       {"a", "gl_NextBuffer", "b", "gl_NextBuffer", "c", "gl_NextBuffer", "d"},
       kXfbInterleavedAttribs,
       0,
       {5, 0, 5, 0, 5, 0, 5},
       {0, 1, 1, 2, 2, 3, 3},
       4},
      {"a fourth next buffer",
       kStreams,
       {"a", "gl_NextBuffer", "b", "gl_NextBuffer", "c", "gl_NextBuffer", "d", "gl_NextBuffer"},
       kXfbInterleavedAttribs,
       GL_INVALID_OPERATION,
       {},
       {},
       0},
      {"skips", kStreams, {"a", "gl_SkipComponents2", "b"}, kXfbInterleavedAttribs, 0, {5, 2, 5}, {0, 0, 0}, 1},
      {"lookalikes are names",
       kStreams,
       {"gl_SkipComponents5", "gl_SkipComponents1x"},
       kXfbInterleavedAttribs,
       0,
       {5, 5},
       {0, 0},
       1},
      {"no special names without streams",
       kNoStreams,
       {"a", "gl_NextBuffer", "gl_SkipComponents2"},
       kXfbInterleavedAttribs,
       0,
       {5, 5, 5},
       {0, 0, 0},
       1},
      {"separate", kStreams, {"a", "b", "c"}, kXfbSeparateAttribs, 0, {5, 5, 5}, {0, 1, 2}, 3},
      {"5 separate names", kStreams, {"a", "b", "c", "d", "e"}, kXfbSeparateAttribs, GL_INVALID_VALUE, {}, {}, 0},
      {"a separate skip with streams",
       kStreams,
       {"a", "gl_SkipComponents2"},
       kXfbSeparateAttribs,
       GL_INVALID_OPERATION,
       {},
       {},
       0},
      {"a separate skip without streams",
       kNoStreams,
       {"a", "gl_SkipComponents2"},
       kXfbSeparateAttribs,
       0,
       {5, 5},
       {0, 1},
       2},
      {"128 names", kStreams, numbered("v", 128), kXfbInterleavedAttribs, GL_INVALID_VALUE, {}, {}, 0},
      {"an unknown mode", kStreams, {"a"}, GL_TRIANGLES, GL_INVALID_ENUM, {}, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    XfbVaryingList list;
    ASSERT_EQ(setNames(list, c.streams, c.names, c.mode), c.result);
    // A refused call must leave the mode at its initial value, even when separate mode was asked
    // for.
    if (c.result != 0) {
      EXPECT_EQ(list.bufferMode, uint32_t(GL_INTERLEAVED_ATTRIBS));
      continue;
    }
    ASSERT_EQ(list.getCount(), c.names.size());
    for (uint32_t i = 0; i < c.kinds.size(); ++i) {
      EXPECT_EQ(list.entries[i].kind, c.kinds[i]) << i;
      EXPECT_EQ(list.entries[i].buffer, c.buffers[i]) << i;
    }
    // Interleaved lists use one buffer more than they have separators; separate lists use one for
    // each name.
    EXPECT_EQ(list.bufferCount, c.bufferCount);
    EXPECT_EQ(list.isSeparate(), c.mode == kXfbSeparateAttribs);
  }
  // 127 names is the largest accepted count. The longest name, "v126", has 4 characters, and the
  // reported length adds the terminator to make 5.
  XfbVaryingList list;
  EXPECT_EQ(setNames(list, kStreams, numbered("v", 127)), 0u);
  EXPECT_EQ(list.getCount(), 127u);
  EXPECT_EQ(list.getMaxNameLength(), 5u);
}

// Five separate names are refused here as in setVaryings(), but setFromProgram() stores the mode
// before it checks the list, so the separate mode stays in place after the error.
TEST(XfbVaryingList, TheProgramRequestRecordsItsModeFirst) {
  const char *names[] = {"a", "b", "c", "d", "e"};
  XfbVaryingList list;
  EXPECT_EQ(list.setFromProgram(5, names, kXfbSeparateAttribs, kStreams), uint32_t(GL_INVALID_VALUE));
  EXPECT_TRUE(list.isSeparate());
}

//===-- Resolution and sizes ----------------------------------------------===//

TEST(XfbVaryingList, Resolution) {
  // Offsets are in components and strides in bytes. In the first case "a" takes 0 to 2 and the
  // skip 3 to 4, so "b" lands at 5; the 6 components, skip included, make a stride of 24.
  // Separators and skips have offset -1.
  struct Case {
    const char *what;
    bool streams;
    std::vector<std::string> names;
    uint32_t mode;
    bool resolves;
    std::vector<int32_t> offsets;  // components, per entry
    // A buffer that holds a double has its stride rounded up to 8 bytes: a float and a double are
    // 3 components or 12 bytes, and give 16. The rounding goes by buffer, so a lone float in the
    // next buffer keeps 4.
    std::vector<uint32_t> strides; // bytes, per buffer from 0
    uint32_t components;
  } cases[] = {
      {"a vec3, a skip and a float", kStreams, {"a", "gl_SkipComponents2", "b"}, kXfbInterleavedAttribs, true,
       {0, -1, 5}, {24}, 6},
      {"a dvec3 alone", kStreams, {"d"}, kXfbInterleavedAttribs, true, {0}, {24}, 6},
      {"a float then a double", kStreams, {"b", "e"}, kXfbInterleavedAttribs, true, {0, 1}, {16}, 3},
      {"a double, then a float in the next buffer", kStreams, {"e", "gl_NextBuffer", "b"}, kXfbInterleavedAttribs,
       true, {0, -1, 0}, {8, 4}, 3},
      {"the same varying twice", kStreams, {"a", "a"}, kXfbInterleavedAttribs, false, {}, {}, 0},
      {"the same element twice", kStreams, {"arr[1]", "arr[1]"}, kXfbInterleavedAttribs, false, {}, {}, 0},
      {"two elements of one array", kStreams, {"arr[0]", "arr[1]"}, kXfbInterleavedAttribs, true, {0, 1}, {8}, 2},
      {"a whole array", kStreams, {"arr"}, kXfbInterleavedAttribs, true, {0}, {16}, 4},
      {"nine mat4", kStreams, numbered("m", 9), kXfbInterleavedAttribs, false, {}, {}, 0},
      {"eight mat4", kStreams, numbered("m", 8), kXfbInterleavedAttribs, true, {0, 16, 32, 48, 64, 80, 96, 112},
       {512}, 128},
      {"separate", kStreams, {"a", "b", "d"}, kXfbSeparateAttribs, true, {0, 0, 0}, {12, 4, 24}, 10},
      {"a missing name", kStreams, {"a", "nothing"}, kXfbInterleavedAttribs, false, {}, {}, 0},
      {"a skip name without streams", kNoStreams, {"a", "gl_SkipComponents2"}, kXfbSeparateAttribs, false, {}, {}, 0},
      {"two streams in one buffer", kStreams, {"a", "s1"}, kXfbInterleavedAttribs, false, {}, {}, 0},
      {"two streams in two buffers", kStreams, {"a", "gl_NextBuffer", "s1"}, kXfbInterleavedAttribs, true,
       {0, -1, 0}, {12, 8}, 5},
      {"a stream beyond the four", kStreams, {"s4"}, kXfbInterleavedAttribs, false, {}, {}, 0},
      {"an empty list", kStreams, {}, kXfbInterleavedAttribs, true, {}, {0}, 0},
  };
  Outputs outputs;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    XfbVaryingList list;
    ASSERT_EQ(setNames(list, c.streams, c.names, c.mode), 0u);
    // Set by hand so that resolveIfDirty() has work to do whatever state filling left the flag in.
    list.dirty = 1;
    ASSERT_EQ(list.resolveIfDirty(outputs.list), c.resolves);
    // After a failed resolution the offsets, strides and total are not compared.
    if (!c.resolves)
      continue;
    EXPECT_EQ(list.dirty, 0);
    for (uint32_t i = 0; i < c.offsets.size(); ++i)
      EXPECT_EQ(list.entries[i].offset, c.offsets[i]) << i;
    for (uint32_t b = 0; b < c.strides.size(); ++b)
      EXPECT_EQ(list.bufferStrides[b], c.strides[b]) << b;
    EXPECT_EQ(list.componentTotal, c.components);
  }
}

// The skip of 3 after the vec3 puts the dvec3 at component 6, byte 24, a multiple of 8, so no
// padding enters the expected sizes.
TEST(XfbVaryingList, BufferSizesAndStreamCounts) {
  Outputs outputs;
  XfbVaryingList list;
  ASSERT_EQ(setNames(list, kStreams,
                     {"a", "gl_SkipComponents3", "d", "gl_NextBuffer", "arr[2]", "m0", "gl_NextBuffer", "s1"}),
            0u);
  // Sizes come from the matched varyings, so resolve() has to succeed before computeBufferSizes()
  // is called.
  ASSERT_TRUE(list.resolve(outputs.list));
  list.computeBufferSizes();
  // Buffer 0: vec3 12 bytes, a skip of 3 12 bytes, dvec3 24 bytes.
  EXPECT_EQ(list.bufferSizes[0], 48u);
  // Buffer 1: one float 4 bytes, mat4 64 bytes; buffer 2: vec2 8 bytes.
  EXPECT_EQ(list.bufferSizes[1], 68u);
  EXPECT_EQ(list.bufferSizes[2], 8u);
  // Stream 0: vec3 1, skip 1, dvec3 2 halves, element 1, mat4 16; stream
  // 1: vec2 1.
  EXPECT_EQ(list.streamCounts[0], 21u);
  EXPECT_EQ(list.streamCounts[1], 1u);
  // The sum of the stream counts, 21 + 1, and not a number of bytes.
  EXPECT_EQ(list.sizeTotal, 22u);
}

//===-- Queries -----------------------------------------------------------===//

TEST(XfbVaryingList, VaryingDescriptions) {
  Outputs outputs;
  XfbVaryingList list;
  // A whole array and one of its elements may be captured together, although an exact repeat of a
  // name is refused. Buffer 0 holds a at component 0, the skip at 3, arr at 6 and arr[2] at 10; d
  // starts buffer 1.
  ASSERT_EQ(setNames(list, kStreams, {"a", "gl_SkipComponents3", "arr", "arr[2]", "gl_NextBuffer", "d"}), 0u);
  ASSERT_TRUE(list.resolve(outputs.list));
  // bufSize counts the terminator: a size of 5 cuts "gl_SkipComponents3" to "gl_S", and the length
  // reported is then 4. For a skip, size is its component count and type is 0.
  struct Case {
    uint32_t index;
    int32_t bufSize;
    uint32_t result;
    const char *name;
    int32_t size;
    uint32_t type;
  } cases[] = {
      {0, 16, 0, "a", 1, GL_FLOAT_VEC3},
      {1, 32, 0, "gl_SkipComponents3", 3, 0},
      {2, 16, 0, "arr", 4, GL_FLOAT},
      {3, 16, 0, "arr[2]", 1, GL_FLOAT},
      {4, 32, 0, "gl_NextBuffer", 0, 0},
      {5, 16, 0, "d", 1, GL_DOUBLE_VEC3},
      {1, 5, 0, "gl_S", 3, 0},
      {6, 16, 2, "", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    // Filled beforehand so that the index past the end shows its effect: the call returns 2, yet
    // must still write an empty name and a length of 0.
    char name[32] = "untouched";
    int32_t length = -1, size = -1;
    uint32_t type = 99;
    ASSERT_EQ(list.getVarying(c.index, c.bufSize, &length, &size, &type, name), c.result);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(length, int32_t(std::string(c.name).size()));
    // On failure size and type are not compared, as only the name and its length have an expected
    // value there.
    if (c.result == 0) {
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(type, c.type);
    }
  }
  int32_t value = 0;
  EXPECT_EQ(list.getOffset(3, &value), 0u);
  // Queries give bytes, whereas entries[].offset holds components: vec3, skip of 3 and float[4]
  // come before arr[2], so 10 components are 40 bytes.
  EXPECT_EQ(value, (3 + 3 + 4) * 4);
  EXPECT_EQ(list.getOffset(1, &value), 0u);
  // A skip has no offset to report; the call succeeds with -1, unlike an index past the end, which
  // is an error.
  EXPECT_EQ(value, -1);
  EXPECT_EQ(list.getOffset(6, &value), uint32_t(GL_INVALID_VALUE));
  EXPECT_EQ(list.getBufferIndex(5, &value), 0u);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(list.getBufferIndex(1, &value), 0u);
  // The skip takes room in buffer 0, but the query still answers -1 because it captures no
  // varying.
  EXPECT_EQ(value, -1);
  EXPECT_EQ(list.getEntryKind(1), 3);
  EXPECT_EQ(list.getEntryKind(6), -1);
  EXPECT_EQ(list.getUsedBufferStride(1, &value), 0u);
  EXPECT_EQ(value, 24);
  EXPECT_EQ(list.getUsedBufferVaryingCount(0, &value), 0u);
  // Counts a, arr and arr[2]; the skip is left out.
  EXPECT_EQ(value, 3);
  // Only buffers 0 and 1 are in use, so asking for a third used buffer is an invalid operation.
  EXPECT_EQ(list.getUsedBufferIndex(2, &value), uint32_t(GL_INVALID_OPERATION));
}

TEST(XfbVaryingList, NamesFromIndexThirtyTwoOnAreMatchedAndFound) {
  Outputs outputs;
  XfbVaryingList list;
  ASSERT_EQ(setNames(list, kStreams, numbered("f", 40)), 0u);
  ASSERT_TRUE(list.resolve(outputs.list));
  EXPECT_EQ(list.matchedCount, 40u);
  // The first index past 31 and the last one in the list.
  for (uint32_t index : {32u, 39u}) {
    char name[8] = {};
    int32_t length = 0, size = 0;
    uint32_t type = 0;
    ASSERT_EQ(list.getVarying(index, sizeof name, &length, &size, &type, name), 0u);
    EXPECT_EQ(name, "f" + std::to_string(index));
    EXPECT_EQ(type, uint32_t(GL_FLOAT));
    EXPECT_EQ(list.findByName(name), int32_t(index));
  }
  EXPECT_EQ(list.componentTotal, 40u);
}

TEST(XfbVaryingList, LookupWithoutLayouts) {
  XfbVaryingList list;
  ASSERT_EQ(setNames(list, kStreams, {"a", "gl_SkipComponents1", "arr[0]"}), 0u);
  // The list is never resolved here, so lookup works on the stored names alone. A captured
  // "arr[0]" also answers to "arr" but not to "arr[1]", and skip names are never found.
  struct Case {
    const char *name;
    int32_t index;
  } cases[] = {{"a", 0}, {"arr[0]", 2}, {"arr", 2}, {"arr[1]", -1}, {"gl_SkipComponents1", -1}, {"", -1}, {"b", -1}};
  for (const Case &c : cases)
    EXPECT_EQ(list.findByName(c.name), c.index) << c.name;
  EXPECT_EQ(list.findByName(nullptr), -1);
}

//===-- Layout-derived lists ----------------------------------------------===//

/// A program whose last stage has \p layouts; owns them.
struct LayoutProgram {
  // Takes the layouts over, so one layouts object must go to one owner only.
  explicit LayoutProgram(XfbBufferLayouts *layouts) { program.xfbLayout = layouts; }
  // Tests create the owner before the list, so the program outlives the list that was given its
  // address by init().
  ProgramMetadataImpl program;
};

// Goes through each entry's nameIndex, which gives the names in capture order whatever the order
// of the name table.
std::vector<std::string> entryNames(const XfbVaryingList &list) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < list.getCount(); ++i)
    names.push_back(list.names[list.entries[i].nameIndex]);
  return names;
}

TEST(XfbVaryingList, ListsFromLayouts) {
  // Offset and size are in bytes, while the skips made from them count components of 4 bytes.
  struct Capture {
    uint32_t buffer;
    int32_t offset;
    const char *name;
    uint32_t size;
  };
  // In the first case "a" fills bytes 0 to 7 and "b" 16 to 19. The gap of 8 bytes becomes a skip
  // of 2, and the 12 bytes left up to the stride of 32 become a skip of 3.
  struct Case {
    const char *what;
    std::vector<Capture> captures;
    // Pairs of buffer and stride in bytes. A buffer with a stride but no capture is filled with
    // skips of at most 4: 24 bytes are 6 components, hence a skip of 4 and one of 2.
    std::vector<std::pair<uint32_t, uint32_t>> strides;
    std::vector<std::string> names;
    // Maps a capture's query index to its entry, passing over skips and separators: with a skip
    // between them, "a" and "b" are entries 0 and 2.
    std::vector<int16_t> layoutMap;
  } cases[] = {
      {"a gap and stride padding",
       {{0, 16, "b", 4}, {0, 0, "a", 8}},
       {{0, 32}},
       {"a", "gl_SkipComponents2", "b", "gl_SkipComponents3"},
       {0, 2}},
      {"a capture in buffer 2 only",
       {{2, 0, "c", 4}},
       {{0, 24}, {1, 4}},
       {"gl_SkipComponents4", "gl_SkipComponents2", "gl_NextBuffer", "gl_SkipComponents1", "gl_NextBuffer", "c"},
       {5}},
      {"captures sort by buffer, then offset",
       {{1, 0, "x", 4}, {0, 4, "w", 4}, {0, 0, "v", 4}},
       {},
       {"v", "w", "gl_NextBuffer", "x"},
       {0, 1, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    XfbBufferLayouts *layouts = XfbBufferLayouts::create();
    ASSERT_NE(layouts, nullptr);
    for (const Capture &capture : c.captures)
      layouts->addCapture(capture.buffer, capture.offset, capture.name, capture.size, 0);
    for (const auto &stride : c.strides)
      ASSERT_TRUE(layouts->setStride(stride.first, stride.second, 0));
    LayoutProgram owner(layouts);
    XfbVaryingList list;
    // The list is tied to its program before it is filled from that program's layouts.
    list.init(&owner.program);
    ASSERT_EQ(list.setFromLayouts(kStreams, *layouts), 0u);
    EXPECT_EQ(entryNames(list), c.names);
    for (uint32_t k = 0; k < c.layoutMap.size(); ++k)
      EXPECT_EQ(list.layoutMap[k], c.layoutMap[k]) << k;
    // The slot after the last capture is -1, which marks the end of the map for queries.
    EXPECT_EQ(list.layoutMap[c.layoutMap.size()], -1);
  }
}

TEST(XfbVaryingList, LayoutCapturesAtOneOffsetSortByName) {
  XfbBufferLayouts *layouts = XfbBufferLayouts::create();
  ASSERT_NE(layouts, nullptr);
  // Two captures of one range, as two stages' merged records can hold.
  layouts->buffers[0].ranges.push_back({0, 3});
  layouts->buffers[0].size = 4;
  for (const char *name : {"z", "y"})
    layouts->captures.push_back({name, 0, 0, 0});
  LayoutProgram owner(layouts);
  XfbVaryingList list;
  list.init(&owner.program);
  ASSERT_EQ(list.setFromLayouts(kStreams, *layouts), 0u);
  // "z" was pushed first, so "y" in front shows that the name breaks the tie, and the shared
  // offset leads to no skip. The extra parentheses keep the commas in the braces from splitting
  // the macro's arguments.
  EXPECT_EQ(entryNames(list), (std::vector<std::string>{"y", "z"}));
}

TEST(XfbVaryingList, LayoutListsFailBeyondTheirTables) {
  XfbBufferLayouts *layouts = XfbBufferLayouts::create();
  ASSERT_NE(layouts, nullptr);
  // The captures are packed 4 bytes apart, so no skips are added and the number of captures alone
  // goes past the limit.
  for (uint32_t i = 0; i < 129; ++i)
    layouts->addCapture(0, int32_t(4 * i), ("v" + std::to_string(i)).c_str(), 4, 0);
  LayoutProgram owner(layouts);
  XfbVaryingList list;
  list.init(&owner.program);
  EXPECT_EQ(list.setFromLayouts(kStreams, *layouts), uint32_t(GL_INVALID_VALUE));
  // A failed call must not leave a half-written map: no slot may have turned into the -1 end mark.
  for (int16_t slot : list.layoutMap)
    ASSERT_NE(slot, -1);
}

TEST(XfbVaryingList, LayoutCapturesAreQueriedThroughTheLayoutMap) {
  Outputs outputs;
  XfbBufferLayouts *layouts = XfbBufferLayouts::create();
  ASSERT_NE(layouts, nullptr);
  // Added out of order. "missing" covers bytes 0 to 3 and "arr" starts at 8, so sorting puts
  // "missing" first and bytes 4 to 7 become a skip of 1.
  layouts->addCapture(0, 8, "arr", 16, 0);
  layouts->addCapture(0, 0, "missing", 4, 1);
  LayoutProgram owner(layouts);
  XfbVaryingList list;
  list.init(&owner.program);
  ASSERT_EQ(list.setFromLayouts(kStreams, *layouts), 0u);
  ASSERT_EQ(entryNames(list), (std::vector<std::string>{"missing", "gl_SkipComponents1", "arr"}));
  // The optional capture with no varying becomes a one-component skip.
  ASSERT_TRUE(list.resolve(outputs.list));
  EXPECT_EQ(list.entries[0].kind, 1u);
  // Two components, which are the 8 bytes of the layout: the capture that turned into a skip still
  // takes its room.
  EXPECT_EQ(list.entries[2].offset, 2);
  // The answer is the query index 1, not the entry index 2, because lookup goes back through the
  // layout map.
  EXPECT_EQ(list.findByName("arr"), 1);
  EXPECT_EQ(list.findByName("arr[0]"), 1);
  EXPECT_EQ(list.findByName("arr[1]"), -1);
  // The length includes the terminator; an index past the last capture gives 0.
  EXPECT_EQ(list.getNameLength(1), 4u);
  EXPECT_EQ(list.getNameLength(2), 0u);
  char name[8] = {};
  int32_t size = 0;
  // The length and type pointers may be null when the caller doesn't want those values.
  EXPECT_EQ(list.getVarying(1, sizeof name, nullptr, &size, nullptr, name), 0u);
  EXPECT_STREQ(name, "arr");
  EXPECT_EQ(size, 4);
  // Entry 2 exists, but there are only two captures, so query index 2 is out of range.
  EXPECT_EQ(list.getVarying(2, sizeof name, nullptr, &size, nullptr, name), 2u);
}

//===-- Stream-output declarations ----------------------------------------===//

TEST(XfbVaryingList, StreamOutDeclarations) {
  // One expected declaration. A varying sets hole to 0, with a mask of the components used in its
  // register; a skip sets hole to 1, with one low bit for each component skipped, so 3 gives mask
  // 7, and register 0.
  struct Decl {
    uint8_t hole, mask;
    uint32_t outputRegister;
  };
  // Three rows of two components. Stored by rows it takes three registers with mask 3, where the
  // column-major form takes two with mask 7.
  __GLSLvariableType rowMajor = floatType(3, 2);
  rowMajor.rowMajor = 1;
  // Expected registers are index + 8 + 2, so index 1 gives 11. Starting at component 1, a vec3 has
  // mask 0xE. A double takes two mask bits: a dvec2 at lane 1 has bits 2 and 3 of its first
  // register (12), then bits 0 and 1 of the next (3).
  struct Case {
    const char *what;
    std::vector<Output> outputs;
    std::vector<std::string> names;
    bool built;
    std::vector<Decl> declarations;
  } cases[] = {
      {"a vec3 from component 1", {{"v", floatType(3), {xfbVaryingListReg(1, 1)}}}, {"v"}, true, {{0, 0xE, 11}}},
      {"a skip of 3", {{"v", floatType(1), {xfbVaryingListReg(0)}}}, {"v", "gl_SkipComponents3"}, true, {{0, 1, 10}, {1, 7, 0}}},
      {"a dvec2 at lane 0", {{"v", doubleType(2), {xfbVaryingListReg(2), xfbVaryingListReg(3)}}}, {"v"}, true, {{0, 15, 12}}},
      {"a dvec3", {{"v", doubleType(3), {xfbVaryingListReg(2), xfbVaryingListReg(3)}}}, {"v"}, true, {{0, 15, 12}, {0, 3, 13}}},
      {"a dvec2 at lane 1", {{"v", doubleType(2), {xfbVaryingListReg(2, 1), xfbVaryingListReg(3)}}}, {"v"}, true, {{0, 12, 12}, {0, 3, 13}}},
      {"a column-major mat2x3", {{"v", floatType(3, 2), {xfbVaryingListReg(0), xfbVaryingListReg(1)}}}, {"v"}, true, {{0, 7, 10}, {0, 7, 11}}},
      {"a row-major mat2x3",
       {{"v", rowMajor, {xfbVaryingListReg(0), xfbVaryingListReg(1), xfbVaryingListReg(2)}}},
       {"v"},
       true,
       {{0, 3, 10}, {0, 3, 11}, {0, 3, 12}}},
      {"one array element", {{"v", floatType(2, 1, 3), {xfbVaryingListReg(0), xfbVaryingListReg(1), xfbVaryingListReg(2)}}}, {"v[2]"}, true, {{0, 3, 12}}},
      {"a cut register list", {{"v", floatType(4, 1, 2), {xfbVaryingListReg(0)}}}, {"v"}, false, {}},
      {"a register beyond the slot map", {{"v", floatType(4), {xfbVaryingListReg(200)}}}, {"v"}, false, {}},
  };
  // Register index i goes to slot i + 8, after a header of two slots.
  uint8_t slotMap[16];
  for (uint32_t i = 0; i < 16; ++i)
    slotMap[i] = uint8_t(i + 8);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    __GLshaderVaryingList outputs;
    for (const Output &output : c.outputs)
      addOutput(outputs, output);
    XfbVaryingList list;
    ASSERT_EQ(setNames(list, kStreams, c.names), 0u);
    // Resolution must succeed even where building is expected to fail: a short register list or a
    // register outside the slot map only shows when declarations are built.
    ASSERT_TRUE(list.resolve(outputs));
    ASSERT_EQ(list.buildStreamOutDecls(slotMap, sizeof slotMap, 2), c.built);
    if (!c.built)
      continue;
    ASSERT_EQ(list.declarationCounts[0], c.declarations.size());
    // These cases use one buffer and stream 0, so the buffer's count, the total and the stream's
    // total are equal.
    EXPECT_EQ(list.declarationTotal, c.declarations.size());
    EXPECT_EQ(list.declarationBufferCount, 1);
    EXPECT_EQ(list.streamDeclarationTotals[0], c.declarations.size());
    for (uint32_t d = 0; d < c.declarations.size(); ++d) {
      EXPECT_EQ(list.declarationLists[0][d].hole, c.declarations[d].hole) << d;
      EXPECT_EQ(list.declarationLists[0][d].mask, c.declarations[d].mask) << d;
      EXPECT_EQ(list.declarationLists[0][d].outputRegister, c.declarations[d].outputRegister) << d;
    }
  }
}

TEST(XfbVaryingList, DeclarationsOfSeveralBuffersShareOneBlock) {
  Outputs outputs;
  XfbVaryingList list;
  // Two separators in a row leave buffer 1 empty. It still counts among the 3 buffers, with no
  // declarations of its own.
  ASSERT_EQ(setNames(list, kStreams, {"a", "gl_NextBuffer", "gl_NextBuffer", "s1"}), 0u);
  ASSERT_TRUE(list.resolve(outputs.list));
  // All slots are 0 because this test doesn't look at output registers.
  uint8_t slotMap[64] = {};
  ASSERT_TRUE(list.buildStreamOutDecls(slotMap, sizeof slotMap, 0));
  EXPECT_EQ(list.declarationBufferCount, 3);
  EXPECT_EQ(list.declarationCounts[1], 0u);
  // The lists lie one after another in a single block: buffer 0 has one declaration and buffer 1
  // none, so buffer 2 starts one further on.
  EXPECT_EQ(list.declarationLists[2], list.declarationLists[0] + 1);
  EXPECT_EQ(list.declarationStreams[2], 1);
  EXPECT_EQ(list.declarationStrides[2], 8u);
  EXPECT_EQ(list.streamDeclarationTotals[1], 1u);
}

//===-- Serialised form ---------------------------------------------------===//

TEST(XfbVaryingList, TheBodyIsWholeWordsAndReadsBack) {
  Outputs outputs;
  // Names of different lengths and counts put the ends of the strings at different places, which
  // tests the padding to whole words.
  const std::vector<std::vector<std::string>> lists = {
      {}, {"a"}, {"f1"}, {"arr", "gl_SkipComponents2", "b"}, {"f1", "gl_NextBuffer", "d", "gl_NextBuffer", "arr[3]"}};
  uint8_t slotMap[64] = {};
  for (const auto &names : lists) {
    SCOPED_TRACE(names.size());
    XfbVaryingList list;
    ASSERT_EQ(setNames(list, kStreams, names), 0u);
    ASSERT_TRUE(list.resolve(outputs.list));
    list.computeBufferSizes();
    // The result is kept, not asserted, because a list without declarations must survive the round
    // trip too; its loaded total is then 0.
    const bool declared = list.buildStreamOutDecls(slotMap, sizeof slotMap, 2);
    // Written by hand to show that this table is serialised along with the captured names.
    list.secondNames[3] = "kept";
    const std::vector<uint8_t> bytes = serialise(list);
    EXPECT_EQ(bytes.size() % 4, 0u);

    XfbVaryingList loaded;
    BinaryReadStream stream(bytes.data(), bytes.size());
    loaded.read(stream, outputs.list);
    ASSERT_TRUE(stream.ok());
    // Reading must use up exactly what was written, or whatever follows in a larger stream would
    // be read from the wrong place.
    EXPECT_EQ(stream.getRemaining(), 0u);
    EXPECT_EQ(entryNames(loaded), names);
    EXPECT_EQ(loaded.secondNames[3], "kept");
    EXPECT_EQ(loaded.componentTotal, list.componentTotal);
    EXPECT_EQ(loaded.matchedCount, list.matchedCount);
    // read() resolves against the varyings it is given, so the loaded list is ready for use at
    // once.
    EXPECT_EQ(loaded.dirty, 0);
    EXPECT_EQ(loaded.declarationTotal, declared ? list.declarationTotal : 0u);
    for (uint32_t b = 0; b < kXfbBufferCount; ++b) {
      EXPECT_EQ(loaded.bufferStrides[b], list.bufferStrides[b]);
      EXPECT_EQ(loaded.bufferSizes[b], list.bufferSizes[b]);
      EXPECT_EQ(loaded.declarationCounts[b], list.declarationCounts[b]);
    }
    // Writing the loaded list again covers the serialised fields that are not compared one by one
    // above.
    EXPECT_EQ(serialise(loaded), bytes);
  }
}

TEST(XfbVaryingList, ReadingFailsOnAListThatNoLongerResolves) {
  Outputs outputs;
  XfbVaryingList list;
  ASSERT_EQ(setNames(list, kStreams, {"a"}), 0u);
  const std::vector<uint8_t> bytes = serialise(list);
  __GLshaderVaryingList none;
  XfbVaryingList loaded;
  BinaryReadStream stream(bytes.data(), bytes.size());
  // The bytes are well formed, but "a" has no match in an empty varying list, and read() reports
  // that as a stream error.
  loaded.read(stream, none);
  EXPECT_EQ(stream.getError(), BinaryStreamError::Malformed);
}

/// A small deterministic generator for damaged inputs.
struct XorShift {
  // A fixed start value gives the same sequence in each run. It must not be zero, as shifts and
  // exclusive-ors would then yield zero for ever.
  uint32_t state = 0x9E3779B9u;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

TEST(XfbVaryingList, UntrustedBytesFailCleanly) {
  Outputs outputs;
  XfbVaryingList list;
  ASSERT_EQ(setNames(list, kStreams, {"a", "gl_SkipComponents2", "gl_NextBuffer", "d"}), 0u);
  ASSERT_TRUE(list.resolve(outputs.list));
  uint8_t slotMap[64] = {};
  // Declarations are built first so that they are in the bytes too and get cut and damaged like
  // the rest.
  ASSERT_TRUE(list.buildStreamOutDecls(slotMap, sizeof slotMap, 0));
  const std::vector<uint8_t> bytes = serialise(list);
  // Every truncation is short data; the copy keeps the reader within it.
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(length));
    XfbVaryingList loaded;
    BinaryReadStream stream(cut.data(), cut.size());
    loaded.read(stream, outputs.list);
    ASSERT_FALSE(stream.ok()) << length;
  }
  XorShift random;
  for (uint32_t round = 0; round < 300; ++round) {
    std::vector<uint8_t> damaged = bytes;
    // One to four bytes are changed. The count is drawn once, before the loop, since another draw
    // in the condition would give a new limit at each step.
    for (uint32_t k = 0, n = 1 + random.next() % 4; k < n; ++k)
      damaged[random.next() % damaged.size()] = uint8_t(random.next());
    // Every third round also cuts the data, to anything from nothing to one byte less than the
    // full size.
    if (round % 3 == 0)
      damaged.resize(random.next() % damaged.size());
    XfbVaryingList loaded;
    BinaryReadStream stream(damaged.data(), damaged.size());
    loaded.read(stream, outputs.list);
    // Damage may hit harmless bytes or write back the value already there, so a successful read is
    // allowed. The counts must then be within the table sizes, as later code indexes with them.
    if (stream.ok()) {
      EXPECT_LE(loaded.getCount(), kXfbMaxNames);
      EXPECT_LE(loaded.declarationBufferCount, kXfbBufferCount);
    }
  }
  const uint8_t badCounts[] = {5, 0, 0, 0};
  XfbVaryingList loaded;
  BinaryReadStream stream(badCounts, sizeof badCounts);
  loaded.read(stream, outputs.list);
  // A whole first word is present, so the error expected is for the value it holds.
  EXPECT_EQ(stream.getError(), BinaryStreamError::Malformed);
}

} // namespace
} // namespace qa
