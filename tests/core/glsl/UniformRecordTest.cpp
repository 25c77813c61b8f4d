// The uniform store's per-location record: the array stride of the element
// record from its type's shape, layout and dimensions, the empty and
// placeholder forms, the deep copies and their release (leaks show under
// the address sanitizer), and the u32-vector writer of the record streams.
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/base/U32VectorStream.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

// Layout codes for shapedType. The same shape can give different strides under the two: float[4]
// is 16 bytes apart with kStd140 and 4 with kStd430, so every stride case has to name its layout.
constexpr uint8_t kStd140 = 2;
constexpr uint8_t kStd430 = 3;

/// A type of \p rows x \p columns with the given dimension lists.
__GLSLvariableType shapedType(uint32_t rows, uint32_t columns, bool isDouble, bool rowMajor, uint8_t layout,
                              const std::vector<uint32_t> &own, const std::vector<uint32_t> &outer = {}) {
  __GLSLvariableType type;
  type.baseTypeCode = isDouble ? BaseTypeCode::Double : BaseTypeCode::Float;
  // Set beside baseTypeCode for doubles and left at 0 for floats. The two have to agree, or a case
  // would describe a type that is half float and half double.
  type.doubleBaseType = isDouble ? BaseTypeCode::Double : 0;
  type.rows = rows;
  type.columns = columns;
  type.rowMajor = rowMajor ? 1 : 0;
  type.memoryLayout = layout;
  // A default-constructed type already holds dimension lists. They are released before the
  // assignment because overwriting them would drop the last reference to any list kept on the
  // heap, and the address sanitizer would report it here instead of in the code under test.
  freeDimensionList(type.ownDimensions);
  type.ownDimensions = makeDimensionList(own);
  freeDimensionList(type.outerDimensions);
  type.outerDimensions = makeDimensionList(outer);
  return type;
}

// The GL type arguments stay GL_FLOAT_VEC4 and GL_FLOAT whatever the type is, so a stride or shape
// that comes out right must have been taken from the __GLSLvariableType. The first location is
// fixed at 7, which the field checks rely on.
std::unique_ptr<__GLSLuniform> elementRecord(const __GLSLvariableType &type, uint32_t locations = 3) {
  // The constructor gets a pointer to this local, which is gone once the function returns. The
  // record therefore needs its own copy of the text, and the later check of queryName against
  // "second" depends on that.
  const std::string second = "second";
  return std::make_unique<__GLSLuniform>(7, true, "u", GL_FLOAT_VEC4, GL_FLOAT, -1, locations, locations, 0, 2,
                                         &second, type);
}

TEST(UniformRecordStride, FollowsTheShapeTheLayoutAndTheDimensions) {
  // Expected strides: k vectors of n 4-byte components, n padded as the
  // layout rules say, worked out by hand.
  struct Case {
    const char *what;
    __GLSLvariableType type;
    // In bytes, and 0 when both dimension lists are empty. Column-major mat3[2] is 3 columns of 3
    // components padded to 4, so 3 * 4 * 4 = 48. Row-major mat2x3[2] is 3 rows of 2, which std430
    // leaves unpadded (24) and std140 pads to 4 (48). A dvec3 pads to 4 and doubles to 8 words, so
    // 32.
    uint32_t stride;
  } cases[] = {
      {"std140 vec4[3]", shapedType(4, 1, false, false, kStd140, {3}), 16},
      {"column-major mat3[2]", shapedType(3, 3, false, false, kStd430, {2}), 3 * 4 * 4},
      {"dvec3[2]: 3 pads to 4, doubled", shapedType(3, 1, true, false, kStd430, {2}), 32},
      {"non-array vec4", shapedType(4, 1, false, false, kStd140, {}), 0},
      {"std140 float[4]: one component pads to a vector", shapedType(1, 1, false, false, kStd140, {4}), 16},
      {"std430 float[4]", shapedType(1, 1, false, false, kStd430, {4}), 4},
      {"std430 vec3[2]", shapedType(3, 1, false, false, kStd430, {2}), 16},
      {"row-major mat2x3[2] (3 rows of 2)", shapedType(3, 2, false, true, kStd430, {2}), 3 * 4 * 2},
      {"std140 row-major mat2x3[2]", shapedType(3, 2, false, true, kStd140, {2}), 3 * 4 * 4},
      {"std430 dvec2[2]: doubled to 4, no std140 pad", shapedType(2, 1, true, false, kStd430, {2}), 16},
      {"vec4 inside an array, outer list only", shapedType(4, 1, false, false, kStd430, {}, {5}), 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary record lives until the end of the full expression, so its stride is read
    // before the record is released.
    EXPECT_EQ(elementRecord(c.type)->arrayStride, c.stride);
  }
}

TEST(UniformRecordForms, TheElementRecordTakesItsFieldsFromTheType) {
  // Rows, columns, layout and order all differ from the defaults, so a field that was not copied
  // from the type shows up in the checks below.
  __GLSLvariableType type = shapedType(3, 4, false, true, kStd140, {2, 3, 4, 5, 6});
  type.binding = 9;
  type.memoryQualifiers = 5;
  type.imageFormat = 6;
  type.bindlessLayout = 14;
  std::unique_ptr<__GLSLuniform> record = elementRecord(type, 5);
  EXPECT_EQ(record->firstLocation, 7u);
  EXPECT_EQ(record->name, "u");
  EXPECT_EQ(record->queryName, "second");
  EXPECT_EQ(record->slotCount, 5u * 4u) << "locations x columns";
  EXPECT_EQ(record->componentCount, 12u) << "rows x columns";
  EXPECT_EQ(record->layout, kStd140);
  EXPECT_EQ(record->rowMajor, 1);
  EXPECT_EQ(record->isBaseElement, 1);
  EXPECT_EQ(record->isHandle, 1) << "a bindless image";
  EXPECT_EQ(record->binding, 9);
  EXPECT_EQ(record->imageQualifiers, 5);
  EXPECT_EQ(record->imageFormat, 6);
  EXPECT_EQ(record->activeIndex, -1);

  // Five dimensions live on the heap: both copies must outlive the source.
  ASSERT_FALSE(isInlineDimensionList(type.ownDimensions));
  // Assigning a fresh type releases the source's five-entry heap list. Had the record merely
  // borrowed that list, the reads below would touch freed memory.
  type = __GLSLvariableType();
  ASSERT_EQ(getDimensionCount(record->arrayDims), 5u);
  EXPECT_EQ(getDimension(record->arrayDims, 4), 6);
  ASSERT_EQ(getDimensionCount(record->variableType.ownDimensions), 5u);
  EXPECT_EQ(getDimension(record->variableType.ownDimensions, 0), 2);

  // destroy is called by hand while the unique_ptr still owns the record, so the destructor runs
  // over it again at the end of the test. destroy must therefore leave empty lists behind, or the
  // second release would free them twice.
  __GLSLuniform::destroy(*record);
  EXPECT_EQ(getDimensionCount(record->arrayDims), 0u);
  EXPECT_EQ(getDimensionCount(record->variableType.ownDimensions), 0u);
  EXPECT_TRUE(record->name.empty());
  EXPECT_TRUE(record->queryName.empty());
}

/// The fields the empty form fixes, checked on a record.
void expectEmptyForm(const __GLSLuniform &record) {
  EXPECT_EQ(record.firstLocation, 0u);
  EXPECT_TRUE(record.name.empty());
  EXPECT_TRUE(record.queryName.empty());
  EXPECT_EQ(record.arraySize, 0u);
  EXPECT_EQ(record.arrayStride, 0u);
  EXPECT_EQ(record.rows, 0u);
  EXPECT_EQ(record.columns, 0u);
  EXPECT_EQ(record.textureTarget, -1);
  EXPECT_EQ(record.activeIndex, -1);
  EXPECT_EQ(record.binding, 255) << "the flag byte";
  EXPECT_EQ(record.atomicOffset, -1);
  EXPECT_EQ(record.isHandle, 0);
  EXPECT_TRUE(record.initialValues.empty());
  EXPECT_EQ(getDimensionCount(record.arrayDims), 0u);
  EXPECT_EQ(record.variableType.baseTypeCode, 0);
  // The embedded type is empty as a 1 x 1 shape, while the record's own rows and columns above are
  // 0. The two are not interchangeable as a test for emptiness.
  EXPECT_EQ(record.variableType.rows, 1u);
  EXPECT_EQ(record.variableType.columns, 1u);
  EXPECT_EQ(record.variableType.binding, 255);
  EXPECT_EQ(record.variableType.location, -1);
  EXPECT_EQ(record.variableType.aggregateComponents, 0u);
  EXPECT_EQ(record.variableType.offset, -1);
}

TEST(UniformRecordForms, TheEmptyAndPlaceholderFormsReplaceWhatARecordHeld) {
  SCOPED_TRACE("a fresh record");
  expectEmptyForm(__GLSLuniform());

  struct Case {
    const char *what;
    void (*reform)(__GLSLuniform &);
    uint32_t firstLocation;
    uint32_t locations;
  } cases[] = {
      {"empty", [](__GLSLuniform &r) { __GLSLuniform::initEmpty(r); }, 0, 0},
      {"placeholder of 7 locations", [](__GLSLuniform &r) { __GLSLuniform::initDriverEntry(r, 7); }, 4096, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Five dimensions force a heap list, and the initial values below add a vector, so both forms
    // have something to release when they overwrite the record.
    std::unique_ptr<__GLSLuniform> record = elementRecord(shapedType(4, 4, true, false, kStd140, {2, 2, 2, 2, 2}));
    record->initialValues.resize(3);
    c.reform(*record);
    EXPECT_EQ(record->firstLocation, c.firstLocation);
    EXPECT_EQ(record->arraySize, c.locations);
    EXPECT_TRUE(record->name.empty());
    EXPECT_TRUE(record->queryName.empty());
    EXPECT_TRUE(record->initialValues.empty());
    EXPECT_EQ(getDimensionCount(record->arrayDims), 0u);
    EXPECT_EQ(record->variableType.baseTypeCode, 0);
    EXPECT_EQ(getDimensionCount(record->variableType.ownDimensions), 0u);
    EXPECT_EQ(record->variableType.binding, 255);
    // The starting location doubles as the selector: the placeholder keeps 4096 and its 7
    // locations, which the full empty check would reject.
    if (c.firstLocation == 0)
      expectEmptyForm(*record);
  }
}

TEST(WriteU32Vector, WritesTheCountThenTheValuesWhileTheStreamTakesThem) {
  struct Case {
    const char *what;
    std::vector<uint32_t> values;
    uint64_t capacity;
    // Bytes, four for the count and four for each value that fits: two values take 4 + 2 * 4 = 12.
    // With a capacity of 8, the count and the first of three values fit, and the stream then
    // reports failure.
    uint64_t written;
    bool ok;
  } cases[] = {
      {"empty: the count alone", {}, 64, 4, true},
      {"two values", {7, 0xFFFFFFFFu}, 64, 12, true},
      {"room for the count and one value", {1, 2, 3}, 8, 8, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t buffer[64] = {};
    BinaryWriteStream stream(buffer, c.capacity);
    writeU32Vector(c.values, stream);
    EXPECT_EQ(stream.ok(), c.ok);
    // Fatal on mismatch, since the copy and the loop below trust c.written as the number of valid
    // bytes.
    ASSERT_EQ(stream.getSize(), c.written);
    uint32_t words[16] = {};
    std::memcpy(words, buffer, size_t(c.written));
    // The count is the full size of the vector even when the values are cut short: the last case
    // stores 3 and follows it with a single value. A reader has to check the stream's state and
    // not rely on the count.
    EXPECT_EQ(words[0], uint32_t(c.values.size()));
    for (uint64_t i = 1; i < c.written / 4; ++i)
      EXPECT_EQ(words[i], c.values[i - 1]) << i;
  }
}

} // namespace
} // namespace qa
