// The variable type record: its dimension lists, interface matching, GL
// type enums and the serialised forms of the record and the uniform record,
// including input that is truncated or lies.
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/base/U32VectorStream.h"
#include "core/glsl_fe/program_metadata/GlslVariable.h"
#include "core/glsl_fe/program_metadata/GlslVariableType.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

// Offsets of the serialised record: 2 + 2 + 4 x 5 + 1 x 3 + 4 x 5 bytes come
// before the own-dimensions form byte.
constexpr size_t kOwnFormOffset = 47;

// The bytes are copied into a vector because the stream that holds them ends with this call. The
// EXPECT inside a helper records a failed write but does not stop the caller, which still gets
// whatever was written.
std::vector<uint8_t> serialise(const __GLSLvariableType &type) {
  BinaryWriteStream stream(true);
  type.write(stream);
  EXPECT_TRUE(stream.ok());
  return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

std::vector<uint8_t> serialise(const GlslVariable &variable) {
  BinaryWriteStream stream(true);
  variable.write(stream);
  EXPECT_TRUE(stream.ok());
  return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

// Copies through memcpy because serialised fields are packed: the dimension word of a fresh record
// starts at byte 48, but after a longer own list it can start at any offset. There is no bounds
// check, so callers must assert the record's size first.
uint64_t readWord(const std::vector<uint8_t> &bytes, size_t offset) {
  uint64_t word = 0;
  std::memcpy(&word, bytes.data() + offset, sizeof word);
  return word;
}

uint32_t readU32(const std::vector<uint8_t> &bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Reads through the count and index accessors, so the same call works for inline and heap lists.
// Entries come back signed, which is how an unsized 0xFFFFFFFF shows up as -1. The list is
// borrowed: nothing is freed here.
std::vector<int32_t> entriesOf(DimensionList list) {
  std::vector<int32_t> entries;
  for (uint32_t i = 0; i < getDimensionCount(list); ++i)
    entries.push_back(getDimension(list, i));
  return entries;
}

// The inline limits follow from the 64-bit word: 1 form bit, 3 count bits and four entries of 15
// bits fill it exactly. A fifth entry, or a value above 0x7FFF, therefore forces the heap form,
// and so does -1, which has no 15-bit encoding. An empty list has product 1, so a variable without
// dimensions counts as one element. For {4, -1, 3} the unsized entry is left out and the product
// is 4 x 3 = 12.
TEST(DimensionList, FormAndProductsFollowTheEntries) {
  struct Case {
    const char *what;
    std::vector<uint32_t> entries;
    bool inlineForm;
    std::vector<int32_t> stored;
    uint64_t product;
  } cases[] = {
      {"empty", {}, true, {}, 1},
      {"[3][2]", {3, 2}, true, {3, 2}, 6},
      {"four at the inline limit", {0x7FFF, 1, 2, 3}, true, {0x7FFF, 1, 2, 3}, 0x7FFFull * 6},
      {"five dimensions", {2, 2, 2, 2, 2}, false, {2, 2, 2, 2, 2}, 32},
      {"one of 40000", {40000}, false, {40000}, 40000},
      {"one past the inline entry limit", {0x8000}, false, {0x8000}, 0x8000},
      {"unsized stays -1 and is skipped", {4, 0xFFFFFFFFu, 3}, false, {4, -1, 3}, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DimensionList list = makeDimensionList(c.entries);
    EXPECT_EQ(isInlineDimensionList(list), c.inlineForm);
    EXPECT_EQ(entriesOf(list), c.stored);
    EXPECT_EQ(getDimensionProduct(list), c.product);
    DimensionList copy = kEmptyDimensionList;
    copyOptionalIntVector(copy, list);
    EXPECT_TRUE(dimensionListsEqual(copy, list));
    // The original is freed before the copy is read again, so a copy that merely shared a heap
    // block would now be reading released memory.
    freeDimensionList(list);
    // The copy owns its own entries.
    EXPECT_EQ(entriesOf(copy), c.stored);
    freeDimensionList(copy);
    // Freeing also resets the caller's variable to the empty list, because the argument is taken
    // by reference. For the heap rows this means no stale word is left behind.
    EXPECT_EQ(copy, kEmptyDimensionList);
  }
}

TEST(DimensionList, InlineWordLayout) {
  // Bit 0 set, count in bits 1-3, entry i from bit 4 + 15 i.
  DimensionList list = makeDimensionList({3, 2});
  // Worked out: 1 + (2 << 1) + (3 << 4) + (2 << 19) = 0x100035. Stored low byte first, that is 35
  // 00 10, the same bytes the serialisation test expects for [3][2].
  EXPECT_EQ(list, 1u | 2u << 1 | 3u << 4 | uint64_t(2) << 19);
  EXPECT_EQ(makeDimensionList({}), 1u);
}

// Two heap lists are equal when their entries are equal, even though each was built separately, so
// comparing the raw words is not enough. A heap list never equals an inline one here: {1, 2, 3, 4,
// 5} differs from its own four-entry prefix, and the inline {1, 2, 3, 4} differs from the heap
// {40000}.
TEST(DimensionList, EqualityNeedsTheSameForm) {
  DimensionList heapA = makeDimensionList({1, 2, 3, 4, 5});
  DimensionList heapB = makeDimensionList({1, 2, 3, 4, 5});
  DimensionList heapC = makeDimensionList({1, 2, 3, 4, 6});
  DimensionList small = makeDimensionList({1, 2, 3, 4});
  DimensionList big = makeDimensionList({40000});
  EXPECT_TRUE(dimensionListsEqual(heapA, heapB));
  EXPECT_FALSE(dimensionListsEqual(heapA, heapC));
  EXPECT_FALSE(dimensionListsEqual(heapA, small));
  EXPECT_FALSE(dimensionListsEqual(small, big));
  // Iterates over pointers so that each call frees and resets the named variable itself, not a
  // copy of its word. Inline lists go through the same call.
  for (DimensionList *list : {&heapA, &heapB, &heapC, &small, &big})
    freeDimensionList(*list);
}

// Pins both the defaults and the exact byte order of the record. The total is 47 fixed bytes, two
// inline lists of 9 (form byte plus word) and 10 closing bytes, 75 in all. Adding, reordering or
// widening a field changes this vector and the fixed offsets used by the other tests.
TEST(GlslVariableType, DefaultsOfAFreshRecord) {
  __GLSLvariableType type;
  std::vector<uint8_t> bytes = serialise(type);
  // Field by field: base 0, double base 0, rows 1, columns 1, element counts
  // 1 and 1, parent 0, three zero bytes, location/component/index -1,
  // aggregate 0, offset -1, both lists inline and empty, binding 255, six
  // zero bytes, member number 0, per-vertex 0.
  std::vector<uint8_t> expected = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                   0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0,
                                   0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
}

// The inline form is a byte 1 and the 8-byte word. The heap form is a byte 0, a 4-byte count and 4
// bytes per entry, so five dimensions take 1 + 4 + 20 = 25 bytes and 40000 (0x9C40) takes 9. Only
// entries are written for a heap list, never its in-memory word.
TEST(GlslVariableType, SerialisedDimensionForms) {
  struct Case {
    const char *what;
    std::vector<uint32_t> entries;
    std::vector<uint8_t> expectedOwnForm;
  } cases[] = {
      {"[3][2] inline: form 1 and the word", {3, 2}, {1, 0x35, 0x00, 0x10, 0, 0, 0, 0, 0}},
      {"five dimensions on the heap", {1, 2, 3, 4, 5}, {0, 5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,
                                                          5, 0, 0, 0}},
      {"40000 on the heap", {40000}, {0, 1, 0, 0, 0, 0x40, 0x9c, 0, 0}},
      {"unsized on the heap", {7, 0xFFFFFFFFu, 1, 1, 1}, {0, 5, 0, 0, 0, 7, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0,
                                                           0, 1, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    __GLSLvariableType type;
    type.baseTypeCode = BaseTypeCode::Float;
    type.ownDimensions = makeDimensionList(c.entries);
    std::vector<uint8_t> bytes = serialise(type);
    // A fatal assertion, because the slices and the readWord call below index by these sizes. The
    // 9 is the empty outer list and the 10 is what follows it: seven single bytes, the two-byte
    // member number and the per-vertex byte.
    ASSERT_EQ(bytes.size(), kOwnFormOffset + c.expectedOwnForm.size() + 9 + 10);
    std::vector<uint8_t> own(bytes.begin() + kOwnFormOffset, bytes.begin() + kOwnFormOffset + c.expectedOwnForm.size());
    EXPECT_EQ(own, c.expectedOwnForm);
    // The outer list follows: inline and empty.
    EXPECT_EQ(bytes[kOwnFormOffset + c.expectedOwnForm.size()], 1u);
    EXPECT_EQ(readWord(bytes, kOwnFormOffset + c.expectedOwnForm.size() + 1), 1u);
  }
}

// The rows show when an output may have more rows than the input it feeds: both share an explicit
// location, both have one column and the base type is not Bool. Without a location, rows must
// match exactly. The relation has a direction, so vec4 feeds vec2 but not the reverse. Auxiliary
// classes may differ only in the stage 4 rows at versions 9 and 14; version 8, and the other
// stages at version 9, refuse the mismatch.
TEST(GlslVariableType, LinkCompatibility) {
  // Everything not set here keeps its default, notably one column and binding 255, so each
  // variable below differs from this base only in the fields it changes.
  auto vec = [](uint32_t rows, int32_t location) {
    __GLSLvariableType type;
    type.baseTypeCode = BaseTypeCode::Float;
    type.rows = rows;
    type.location = location;
    return type;
  };
  __GLSLvariableType centroidVec4 = vec(4, -1);
  centroidVec4.auxiliaryClass = 1;
  __GLSLvariableType intVec4At2 = vec(4, 2);
  intVec4At2.baseTypeCode = BaseTypeCode::Int;
  __GLSLvariableType boolVec4At2 = vec(4, 2);
  boolVec4At2.baseTypeCode = BaseTypeCode::Bool;
  __GLSLvariableType boolVec2At2 = vec(2, 2);
  boolVec2At2.baseTypeCode = BaseTypeCode::Bool;
  __GLSLvariableType intVec2At2 = vec(2, 2);
  intVec2At2.baseTypeCode = BaseTypeCode::Int;
  __GLSLvariableType mat4At2 = vec(4, 2);
  mat4At2.columns = 4;
  // Shares four columns with mat4At2 and differs only in rows, so the refusal comes from narrowing
  // a matrix and not from a column mismatch.
  __GLSLvariableType mat4x2At2 = vec(2, 2);
  mat4x2At2.columns = 4;
  __GLSLvariableType flatVec4 = vec(4, -1);
  flatVec4.interpolation = 2;
  __GLSLvariableType arrayVec4 = vec(4, -1);
  arrayVec4.ownDimensions = makeDimensionList({2});
  // The element count is a field of its own and is not derived from the list, so it is set by hand
  // to match.
  arrayVec4.arrayElementCount = 2;
  __GLSLvariableType otherArrayVec4 = vec(4, -1);
  otherArrayVec4.ownDimensions = makeDimensionList({3});
  otherArrayVec4.arrayElementCount = 3;
  __GLSLvariableType bound = vec(4, -1);
  bound.binding = 3;

  struct Case {
    const char *what;
    // Many rows bind these references to temporaries such as vec(4, 2). Brace initialisation of an
    // aggregate extends their lifetime to that of the array; building a Case through a constructor
    // or a container would leave them dangling.
    const __GLSLvariableType &output;
    const __GLSLvariableType &input;
    uint32_t stage;
    int32_t versionCode;
    bool compatible;
  } cases[] = {
      {"vec4 at 2 feeds vec2 at 2", vec(4, 2), vec(2, 2), 4, 5, true},
      {"vec2 at 2 never feeds vec4 at 2", vec(2, 2), vec(4, 2), 4, 5, false},
      {"equal rows without a location", vec(4, -1), vec(4, -1), 1, 5, true},
      {"wider rows without a location", vec(4, -1), vec(2, -1), 4, 5, false},
      {"locations differ", vec(4, 2), vec(4, 3), 4, 5, false},
      {"an int vec4 at 2 feeds an int vec2", intVec4At2, intVec2At2, 3, 5, true},
      {"a bool vec4 at 2 is not narrowed", boolVec4At2, boolVec2At2, 3, 5, false},
      {"a matrix is not narrowed", mat4At2, mat4x2At2, 4, 5, false},
      {"base types differ", intVec4At2, vec(4, 2), 4, 5, false},
      {"interpolation differs", flatVec4, vec(4, -1), 4, 9, false},
      {"dimensions differ", arrayVec4, otherArrayVec4, 2, 5, false},
      {"equal dimensions", arrayVec4, arrayVec4, 2, 5, true},
      {"binding differs", bound, vec(4, -1), 4, 5, false},
      {"auxiliary differs at stage 4, version 9", centroidVec4, vec(4, -1), 4, 9, true},
      {"auxiliary differs at stage 4, version 14", centroidVec4, vec(4, -1), 4, 14, true},
      {"auxiliary differs at stage 4, version 8", centroidVec4, vec(4, -1), 4, 8, false},
      {"auxiliary differs at stage 0, version 9", centroidVec4, vec(4, -1), 0, 9, false},
      {"auxiliary differs at stage 1, version 9", centroidVec4, vec(4, -1), 1, 9, false},
      {"auxiliary differs at stage 2, version 9", centroidVec4, vec(4, -1), 2, 9, false},
      {"auxiliary differs at stage 3, version 9", centroidVec4, vec(4, -1), 3, 9, false},
      {"auxiliary differs at stage 5, version 9", centroidVec4, vec(4, -1), 5, 9, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.output.isLinkCompatible(c.input, c.stage, c.versionCode), c.compatible);
  }
}

// GL names matrices by columns and then rows, the reverse of the field order here: 3 rows and 2
// columns give GL_FLOAT_MAT2x3. The last rows cover shapes without a direct GL type. Base types
// with no value give 0, five rows fall back to the scalar GL_FLOAT, and for Int the second column
// is ignored, giving GL_INT_VEC2.
TEST(GlslVariableType, GlTypesOfValueTypes) {
  struct Case {
    int16_t base;
    uint32_t rows, columns;
    uint32_t glType;
  } cases[] = {
      {BaseTypeCode::Float, 1, 1, GL_FLOAT},
      {BaseTypeCode::Float, 3, 1, GL_FLOAT_VEC3},
      {BaseTypeCode::Int, 4, 1, GL_INT_VEC4},
      {BaseTypeCode::Uint, 2, 1, GL_UNSIGNED_INT_VEC2},
      {BaseTypeCode::Bool, 1, 1, GL_BOOL},
      {BaseTypeCode::Bool, 3, 1, GL_BOOL_VEC3},
      {BaseTypeCode::Double, 3, 1, GL_DOUBLE_VEC3},
      {BaseTypeCode::Float, 2, 2, GL_FLOAT_MAT2},
      {BaseTypeCode::Float, 3, 2, GL_FLOAT_MAT2x3},
      {BaseTypeCode::Float, 2, 4, GL_FLOAT_MAT4x2},
      {BaseTypeCode::Float, 4, 4, GL_FLOAT_MAT4},
      {BaseTypeCode::Double, 4, 3, GL_DOUBLE_MAT3x4},
      {BaseTypeCode::Double, 3, 3, GL_DOUBLE_MAT3},
      {BaseTypeCode::None, 1, 1, 0},
      {BaseTypeCode::Subroutine, 1, 1, 0},
      {BaseTypeCode::Float, 5, 1, GL_FLOAT},
      {BaseTypeCode::Int, 2, 2, GL_INT_VEC2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " " << c.rows << "x" << c.columns);
    __GLSLvariableType type;
    type.baseTypeCode = c.base;
    type.rows = c.rows;
    type.columns = c.columns;
    EXPECT_EQ(__GLSLvariableType::getGlType(type), c.glType);
  }
}

// Each field gets a value other than its default, so one that is forgotten by the writer, the
// reader or a copy shows up as a mismatch. A field added to the record belongs here and in
// expectSameType as well, or the round trip cannot notice its loss.
__GLSLvariableType everyFieldSet() {
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::DoubleHalves;
  type.doubleBaseType = BaseTypeCode::Double;
  type.rows = 3;
  type.columns = 2;
  // Deliberately unequal to the product of the own list, which is 5. A reader that recomputed the
  // count from the dimensions, instead of restoring the stored value, would fail the comparison.
  type.arrayElementCount = 10;
  type.outerElementCount = 7;
  type.parentRegisterId = 0x40000003u;
  type.auxiliaryClass = 2;
  type.interpolation = 3;
  type.invariant = 1;
  type.location = 5;
  type.component = 2;
  type.index = 1;
  type.aggregateComponents = 12;
  type.offset = 64;
  // One inline and one heap list, so a single record exercises both serialised forms. The outer
  // list is on the heap for two reasons: it has five entries, and one of them is unsized.
  type.ownDimensions = makeDimensionList({5});
  type.outerDimensions = makeDimensionList({7, 0xFFFFFFFFu, 2, 2, 2});
  type.binding = 9;
  type.memoryQualifiers = 0x15;
  type.imageFormat = 33;
  type.precision = 3;
  type.rowMajor = 1;
  type.bindlessLayout = 14;
  type.memoryLayout = 3;
  type.memberNumber = 0x1234;
  type.perVertexArray = 1;
  return type;
}

// Lists are compared by form and by entries, not by raw word, since separately owned heap lists
// can be equal with different words. The checks are non-fatal, so one run reports every differing
// field.
void expectSameType(const __GLSLvariableType &a, const __GLSLvariableType &b) {
  EXPECT_EQ(a.baseTypeCode, b.baseTypeCode);
  EXPECT_EQ(a.doubleBaseType, b.doubleBaseType);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.columns, b.columns);
  EXPECT_EQ(a.arrayElementCount, b.arrayElementCount);
  EXPECT_EQ(a.outerElementCount, b.outerElementCount);
  EXPECT_EQ(a.parentRegisterId, b.parentRegisterId);
  EXPECT_EQ(a.auxiliaryClass, b.auxiliaryClass);
  EXPECT_EQ(a.interpolation, b.interpolation);
  EXPECT_EQ(a.invariant, b.invariant);
  EXPECT_EQ(a.location, b.location);
  EXPECT_EQ(a.component, b.component);
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.aggregateComponents, b.aggregateComponents);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(isInlineDimensionList(a.ownDimensions), isInlineDimensionList(b.ownDimensions));
  EXPECT_EQ(entriesOf(a.ownDimensions), entriesOf(b.ownDimensions));
  EXPECT_EQ(isInlineDimensionList(a.outerDimensions), isInlineDimensionList(b.outerDimensions));
  EXPECT_EQ(entriesOf(a.outerDimensions), entriesOf(b.outerDimensions));
  EXPECT_EQ(a.binding, b.binding);
  EXPECT_EQ(a.memoryQualifiers, b.memoryQualifiers);
  EXPECT_EQ(a.imageFormat, b.imageFormat);
  EXPECT_EQ(a.precision, b.precision);
  EXPECT_EQ(a.rowMajor, b.rowMajor);
  EXPECT_EQ(a.bindlessLayout, b.bindlessLayout);
  EXPECT_EQ(a.memoryLayout, b.memoryLayout);
  EXPECT_EQ(a.memberNumber, b.memberNumber);
  EXPECT_EQ(a.perVertexArray, b.perVertexArray);
}

// The three lists have different lengths (3, 2 and 1) and different contents, so swapping two of
// them in the writer, the reader or a copy is visible.
GlslVariable everyUniformFieldSet() {
  GlslVariable variable;
  variable.variableType = everyFieldSet();
  variable.category = 1;
  variable.indirectlyIndexed = 1;
  variable.used = 1;
  variable.name = "lights[3].colour";
  variable.locations = {4, 5, 6};
  variable.elementVeis = {0x01000004u, 0x01000008u};
  variable.stateGroups = {0x800};
  variable.glType = GL_FLOAT_VEC4;
  variable.nextElement = 2;
  return variable;
}

void expectSameVariable(const GlslVariable &a, const GlslVariable &b) {
  expectSameType(a.variableType, b.variableType);
  EXPECT_EQ(a.category, b.category);
  EXPECT_EQ(a.indirectlyIndexed, b.indirectlyIndexed);
  EXPECT_EQ(a.used, b.used);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.locations, b.locations);
  EXPECT_EQ(a.elementVeis, b.elementVeis);
  EXPECT_EQ(a.stateGroups, b.stateGroups);
  EXPECT_EQ(a.glType, b.glType);
  EXPECT_EQ(a.nextElement, b.nextElement);
}

// The size check ties the writer to the expected layout. The round trip alone would also pass if
// writer and reader shared the same mistake.
TEST(GlslVariableType, EveryFieldSurvivesARoundTrip) {
  __GLSLvariableType written = everyFieldSet();
  std::vector<uint8_t> bytes = serialise(written);
  // 47 fixed bytes, inline own list (9), heap outer list of 5 (1 + 4 + 20),
  // 7 bytes, member number, per-vertex byte.
  ASSERT_EQ(bytes.size(), 47u + 9 + 25 + 7 + 2 + 1);
  BinaryReadStream stream(bytes.data(), bytes.size());
  __GLSLvariableType read;
  ASSERT_TRUE(read.read(stream));
  // The reader must consume exactly what the writer produced. A leftover byte would shift whatever
  // is read next from the same stream.
  EXPECT_EQ(stream.getRemaining(), 0u);
  expectSameType(read, written);
}

TEST(GlslVariable, EveryFieldSurvivesARoundTrip) {
  GlslVariable written = everyUniformFieldSet();
  std::vector<uint8_t> bytes = serialise(written);
  // The type record comes first and varies in length with its lists, so its size is measured
  // rather than written as a constant. Offsets of the later fields are counted from it.
  size_t typeSize = serialise(written.variableType).size();
  // Category, flags, the name and its zero byte, three lists, two words.
  ASSERT_EQ(bytes.size(), typeSize + 3 + 17 + (4 + 12) + (4 + 8) + (4 + 4) + 8);
  // Building the string from a bare pointer stops at the first zero byte, so this checks the
  // terminator along with the text. The name has 16 characters, which puts the count of the first
  // list, 3, right behind its 17 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[typeSize + 3])), written.name);
  EXPECT_EQ(readU32(bytes, typeSize + 3 + 17), 3u);
  BinaryReadStream stream(bytes.data(), bytes.size());
  GlslVariable read;
  ASSERT_TRUE(read.read(stream));
  EXPECT_EQ(stream.getRemaining(), 0u);
  expectSameVariable(read, written);
}

// The source lives on the heap so that it can be deleted before the copies are looked at. Both the
// copy constructor and copyFrom must have duplicated the heap outer list, or the comparisons would
// read freed storage.
TEST(GlslVariable, CopiesOwnTheirListsAndDestroyEmpties) {
  auto *source = new GlslVariable(everyUniformFieldSet());
  GlslVariable copy;
  copy.copyFrom(*source);
  GlslVariable constructed(*source);
  GlslVariable expected = everyUniformFieldSet();
  delete source;
  expectSameVariable(copy, expected);
  expectSameVariable(constructed, expected);
  // The object still goes out of scope afterwards, so destroy has to leave it in a state its
  // destructor can handle. Empty containers and the empty list word provide that.
  GlslVariable::destroy(copy);
  EXPECT_TRUE(copy.name.empty());
  EXPECT_TRUE(copy.locations.empty() && copy.elementVeis.empty() && copy.stateGroups.empty());
  EXPECT_EQ(copy.variableType.outerDimensions, kEmptyDimensionList);
}

// Every prefix of a valid record is refused, cleanly.
TEST(GlslVariable, EveryTruncationIsRefused) {
  std::vector<uint8_t> typeBytes = serialise(everyFieldSet());
  std::vector<uint8_t> variableBytes = serialise(everyUniformFieldSet());
  // Stops one short of the full size, since the complete record is valid. Length 0 is included,
  // where the vector's data pointer may be null, so the reader must cope with an empty buffer.
  for (size_t length = 0; length < typeBytes.size(); ++length) {
    SCOPED_TRACE(length);
    // Each prefix gets its own vector, so the buffer really ends at the cut and a memory checker
    // can catch a read beyond it.
    std::vector<uint8_t> prefix(typeBytes.begin(), typeBytes.begin() + length);
    BinaryReadStream stream(prefix.data(), prefix.size());
    __GLSLvariableType type;
    EXPECT_FALSE(type.read(stream));
    EXPECT_EQ(stream.getError(), BinaryStreamError::Malformed);
  }
  // This includes the cut right after the embedded type record, at 91 bytes. There the inner read
  // has all it needs and the refusal must come from the variable's own fields.
  for (size_t length = 0; length < variableBytes.size(); ++length) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> prefix(variableBytes.begin(), variableBytes.begin() + length);
    BinaryReadStream stream(prefix.data(), prefix.size());
    GlslVariable variable;
    EXPECT_FALSE(variable.read(stream));
    EXPECT_EQ(stream.getError(), BinaryStreamError::Malformed);
  }
}

// Bytes that lie: each row rewrites one part of a valid record.
TEST(GlslVariable, MalformedFieldsAreRefused) {
  std::vector<uint8_t> valid = serialise(everyUniformFieldSet());
  // Everything after the type record is located from this size. The name starts 3 bytes past it,
  // behind the category and two flags, and the first list count follows the name's 17 bytes.
  size_t typeSize = serialise(everyFieldSet()).size();
  // everyFieldSet: own list inline at 47 (form) and 48 (word); outer list on
  // the heap at 56 (form) and 57 (count).
  struct Case {
    const char *what;
    size_t offset;
    std::vector<uint8_t> bytes;
    // Rows with this set also cut the buffer right after the rewritten bytes; the others keep the
    // full length, so only the changed field can cause the refusal.
    bool truncateAfter;
  } cases[] = {
      {"heap count 0xFFFFFFFF", 57, {0xff, 0xff, 0xff, 0xff}, false},
      {"heap count one past what remains", 57, {0xff, 0xff, 0, 0}, false},
      {"inline count 5", 48, {1 | 5 << 1}, false},
      {"inline count 7", 48, {1 | 7 << 1}, false},
      {"inline form holding a heap word", 48, {0x10}, false},
      {"own form byte 2", 47, {2}, false},
      {"outer form byte 2", 56, {2}, false},
      {"a name without its zero byte", typeSize + 3, {'n', 'a', 'm', 'e'}, true},
      {"a list count past the end", typeSize + 3 + 17, {0xff, 0xff, 0xff, 0xff}, false},
  };
  // The count field has three bits and can express 5 to 7, yet the word holds only four entries,
  // so the reader must check the range itself. In the 0x10 row the form byte says inline while bit
  // 0 of the word is clear. Accepting it would make later calls treat a number from the input as a
  // heap list.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = valid;
    std::memcpy(bytes.data() + c.offset, c.bytes.data(), c.bytes.size());
    // Without the cut the reader would run on into the old text and accept "namets[3].colour",
    // which does end in a zero byte.
    if (c.truncateAfter)
      bytes.resize(c.offset + c.bytes.size());
    BinaryReadStream stream(bytes.data(), bytes.size());
    GlslVariable variable;
    EXPECT_FALSE(variable.read(stream));
    EXPECT_EQ(stream.getError(), BinaryStreamError::Malformed);
    // Even after a refusal the position must stay within the buffer, which fails if the reader
    // advances by a claimed length before checking it.
    EXPECT_LE(stream.getOffset(), bytes.size());
  }
}

// The vector read holds only what this stream gave: values left in it by
// an earlier use are dropped on every path, failed reads included.
TEST(U32VectorStream, CountsAreBoundedByTheInput) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    bool ok;
    std::vector<uint32_t> values;
    // Defaulted so that only the last row has to name it. That row's bytes are a well-formed list
    // of one value, which leaves the earlier error as the sole reason for refusal.
    bool failedBefore = false;
  } cases[] = {
      {"two values", {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}, true, {7, 9}},
      {"none", {0, 0, 0, 0}, true, {}},
      {"none, more data after", {0, 0, 0, 0, 7, 0, 0, 0}, true, {}},
      {"no count", {2, 0}, false, {}},
      {"count 0xFFFFFFFF", {0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0}, false, {}},
      {"one value short", {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0}, false, {}},
      {"a stream already failed", {1, 0, 0, 0, 7, 0, 0, 0}, false, {}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BinaryReadStream stream(c.bytes.data(), c.bytes.size());
    if (c.failedBefore)
      stream.setError(BinaryStreamError::Malformed);
    // Starts with three leftover values, so appending to the vector would give five entries in the
    // first row instead of {7, 9}.
    std::vector<uint32_t> values = {0xDEAD, 0xBEEF, 0xF00D};
    EXPECT_EQ(readU32VectorFromStream(stream, values), c.ok);
    // The return value and the stream's state must agree, so a caller may check after each read or
    // once at the end.
    EXPECT_EQ(stream.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(values, c.values);
    } else {
      EXPECT_TRUE(values.empty()) << "sized by a refused count";
    }
  }
}

} // namespace
} // namespace qa
