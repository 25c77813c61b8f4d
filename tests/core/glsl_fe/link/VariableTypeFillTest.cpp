// The allocation pass's fill of the variable type record from a front-end
// type: the link type codes, the double form, the element counts of own and
// enclosing dimensions, the auxiliary class and the row-major rule.
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"

#include "core/glsl_fe/types/GlslType.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace qa {
namespace {

// Builds front-end types by hand, passes them to buildVariableType and compares the fields of the
// record it fills; getLinkTypeCode is checked on its own, code by code. No shader is compiled, so
// a case can combine any basic type, shape and qualifier. The types come from the fixture's pool
// through makeType, while the record is a local of the test. The dimension list of an enclosing
// array is made by the test, handed over as the last argument and freed by the test, which is how
// the deep copy into the record can be seen.
class VariableTypeFill : public PoolTest {
protected:
  // Sizes are given outermost first, so float[3][2] is {3, 2}, and -1 stands for an unsized
  // dimension. One row count and one column count of 1 make a scalar; a vector has one column.
  GlslType *makeType(BasicType basic, uint8_t rows, uint8_t columns, std::initializer_list<int32_t> sizes,
                     StorageQualifier qualifier) {
    GlslType *type = poolNew<GlslType>(basic);
    type->rows = rows;
    type->columns = columns;
    type->storageQualifier = uint8_t(qualifier);
    // The size list exists only when there is a dimension. A type that is no array therefore keeps
    // the list pointer it was constructed with instead of pointing to an empty list.
    if (sizes.size()) {
      type->arraySizes.sizes = PoolVector<int32_t>::create();
      for (int32_t size : sizes)
        type->arraySizes.sizes->pushBack(size);
    }
    return type;
  }
};

// Makes the list for the dimensions of an enclosing array. The caller owns the result and must
// give it to freeDimensionList, since a list can take the heap form.
DimensionList suffix(std::initializer_list<int32_t> sizes) {
  std::vector<uint32_t> entries;
  // The sizes go through unsigned entries, so an unsized -1 is stored as 0xFFFFFFFF; getDimension
  // is expected to read such an entry back as -1.
  for (int32_t size : sizes)
    entries.push_back(uint32_t(size));
  return makeDimensionList(entries);
}

TEST_F(VariableTypeFill, ShapesAndElementCounts) {
  // The initializer_list members only refer to their arrays. Those arrays live as long as the
  // table because the cases are brace-initialized in place; a Case returned or stored elsewhere
  // would be left with dangling lists.
  struct Case {
    const char *what;
    BasicType basic;
    uint8_t rows, columns;
    std::initializer_list<int32_t> sizes;
    std::initializer_list<int32_t> outer;
    int16_t baseCode, doubleCode;
    uint32_t elements, outerElements;
    std::vector<int32_t> ownDimensions;
  };
  // A double is recorded as 5131 with 5130 beside it, and its two halves double the element count:
  // dvec4[2][3] gives 2 * 3 * 2 = 12, while the enclosing [5] stays 5. An unsized dimension counts
  // once when it is the outermost one, so ivec2[] gives 1, but makes the product 0 further in, as
  // in uint[2][].
  const Case cases[] = {
      {"dvec3[2]", BasicType::Double, 3, 1, {2}, {}, 5131, 5130, 4, 1, {2}},
      {"dmat2", BasicType::Double, 2, 2, {}, {}, 5131, 5130, 2, 1, {}},
      {"float[3][2]", BasicType::Float, 1, 1, {3, 2}, {}, 5126, 0, 6, 1, {3, 2}},
      {"ivec2[] counts its unsized outermost dimension once", BasicType::Int, 2, 1, {-1}, {}, 5124, 0, 1, 1, {-1}},
      {"uint[2][] has no elements", BasicType::Uint, 1, 1, {2, -1}, {}, 5125, 0, 0, 1, {2, -1}},
      {"bvec4 member of a [4][3] array", BasicType::Bool, 4, 1, {}, {4, 3}, 5127, 0, 1, 12, {}},
      {"an enclosing unsized array has no elements", BasicType::Float, 4, 1, {}, {2, -1}, 5126, 0, 1, 0, {}},
      {"dvec4[2][3] in a [5] array", BasicType::Double, 4, 1, {2, 3}, {5}, 5131, 5130, 12, 5, {2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    __GLSLvariableType record;
    DimensionList outer = suffix(c.outer);
    // The 0 is the default matrix layout, which RowMajorRule varies. The 7 is a parent id that has
    // to come back unchanged in the record.
    buildVariableType(record, 0, *makeType(c.basic, c.rows, c.columns, c.sizes, StorageQualifier::Uniform), 7,
                      outer);
    EXPECT_EQ(record.baseTypeCode, c.baseCode);
    EXPECT_EQ(record.doubleBaseType, c.doubleCode);
    // Rows and columns keep the declared shape for doubles too: a dvec3 stays at 3 rows, and only
    // the element count tells of the halves.
    EXPECT_EQ(record.rows, c.rows);
    EXPECT_EQ(record.columns, c.columns);
    EXPECT_EQ(record.arrayElementCount, c.elements);
    EXPECT_EQ(record.outerElementCount, c.outerElements);
    EXPECT_EQ(record.parentRegisterId, 7u);
    // Stops the case on a wrong count, because the loop below reads one entry for each expected
    // dimension.
    ASSERT_EQ(getDimensionCount(record.ownDimensions), c.ownDimensions.size());
    for (uint32_t i = 0; i < c.ownDimensions.size(); ++i)
      EXPECT_EQ(getDimension(record.ownDimensions, i), c.ownDimensions[i]);
    EXPECT_TRUE(dimensionListsEqual(record.outerDimensions, outer));
    // A differing handle proves a copy only in the heap form. For an inline list, equal values say
    // nothing about sharing, so the check is left out there.
    if (!isInlineDimensionList(outer)) {
      EXPECT_NE(record.outerDimensions, outer) << "a heap list is deep-copied";
    }
    // Comes after the last comparison, which still reads the test's own list. The record must not
    // depend on it any longer, hence the deep copy checked above.
    freeDimensionList(outer);
  }
}

// A -1 keeps even a single dimension out of the inline form. It reads back as -1, yet counts as 1
// in the product because it is the outermost dimension.
TEST_F(VariableTypeFill, UnsizedDimensionTakesTheHeapForm) {
  __GLSLvariableType record;
  buildVariableType(record, 0, *makeType(BasicType::Float, 4, 1, {-1}, StorageQualifier::BufferBlock), 0,
                    kEmptyDimensionList);
  EXPECT_FALSE(isInlineDimensionList(record.ownDimensions));
  EXPECT_EQ(getDimension(record.ownDimensions, 0), -1);
  EXPECT_EQ(getDimensionProduct(record.ownDimensions), 1u);
}

TEST_F(VariableTypeFill, QualifiersOfTheDeclaration) {
  struct Case {
    const char *what;
    StorageQualifier qualifier;
    uint8_t interpolation;
    uint8_t auxiliaryClass, expectedInterpolation;
  };
  // The auxiliary class is 1 for centroid, 2 for sample and 0 otherwise, the same for inputs and
  // outputs. Interpolation codes up to 4 pass unchanged and a larger one is cut to 4, so 9 becomes
  // 4.
  const Case cases[] = {
      {"centroid in", StorageQualifier::CentroidVaryingIn, 1, 1, 1},
      {"centroid out", StorageQualifier::CentroidVaryingOut, 2, 1, 2},
      {"sample in", StorageQualifier::SampleIn, 3, 2, 3},
      {"sample out", StorageQualifier::SampleOut, 0, 2, 0},
      {"plain in", StorageQualifier::VaryingIn, 4, 0, 4},
      {"an interpolation code above 4", StorageQualifier::VaryingOut, 9, 0, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GlslType *type = makeType(BasicType::Float, 4, 1, {}, c.qualifier);
    type->qualifiers.interpolation = c.interpolation;
    type->qualifiers.invariant = 1;
    // Location, component and index get the different values 3, 2 and 1, so that fields filled
    // from each other's source would show.
    type->qualifiers.location = 3;
    type->qualifiers.component = 2;
    type->qualifiers.index = 1;
    type->qualifiers.offset = 16;
    type->qualifiers.binding = 5;
    type->qualifiers.memoryQualifiers = MemoryCoherent | MemoryReadOnly;
    type->qualifiers.imageFormat = 6;
    type->qualifiers.precision = uint8_t(Precision::Medium);
    type->qualifiers.bindlessLayout = uint8_t(LayoutValue::BoundImage);
    type->qualifiers.memoryLayout = uint8_t(LayoutValue::Std430);
    // The list stays empty on purpose: its mere presence makes the record a per-vertex array,
    // whatever sizes it holds.
    type->vertexArraySizes.sizes = PoolVector<int32_t>::create();
    __GLSLvariableType record;
    buildVariableType(record, 0, *type, 0, kEmptyDimensionList);
    EXPECT_EQ(record.auxiliaryClass, c.auxiliaryClass);
    EXPECT_EQ(record.interpolation, c.expectedInterpolation);
    EXPECT_EQ(record.invariant, 1);
    EXPECT_EQ(record.location, 3);
    EXPECT_EQ(record.component, 2);
    EXPECT_EQ(record.index, 1);
    EXPECT_EQ(record.offset, 16);
    EXPECT_EQ(record.binding, 5);
    EXPECT_EQ(record.memoryQualifiers, MemoryCoherent | MemoryReadOnly);
    EXPECT_EQ(record.imageFormat, 6);
    // The expected precision and layout codes are written as numbers rather than enumerators, so
    // renumbering one of those enumerations would fail here.
    EXPECT_EQ(record.precision, 2);
    EXPECT_EQ(record.bindlessLayout, 16);
    EXPECT_EQ(record.memoryLayout, 3);
    EXPECT_EQ(record.memberNumber, 0);
    EXPECT_EQ(record.perVertexArray, 1);
    EXPECT_EQ(record.aggregateComponents, 0u);
  }
}

TEST_F(VariableTypeFill, StructureCountsItsComponents) {
  GlslType *structure = makeType(BasicType::Structure, 1, 1, {}, StorageQualifier::Uniform);
  structure->members = TypeList::create();
  structure->members->pushBack(makeType(BasicType::Float, 4, 1, {}, StorageQualifier::Uniform));
  structure->members->pushBack(makeType(BasicType::Float, 3, 3, {2}, StorageQualifier::Uniform));
  __GLSLvariableType record;
  buildVariableType(record, 0, *structure, 0, kEmptyDimensionList);
  EXPECT_EQ(record.baseTypeCode, 5132);
  // The vec4 gives 4 components and the mat3[2] gives 9 * 2 = 18, so the structure counts 22. An
  // array member counts with all its elements.
  EXPECT_EQ(record.aggregateComponents, 4u + 9u * 2u);
}

TEST_F(VariableTypeFill, RowMajorRule) {
  struct Case {
    const char *what;
    StorageQualifier qualifier;
    uint8_t columns;
    LayoutValue layout;
    uint8_t defaultLayout;
    uint8_t rowMajor;
  };
  // Three rules meet here. A matrix that is a temporary, global, constant, parameter or fragment
  // intermediate takes the default, even against its own layout; an attribute matrix gives 0;
  // everything else, vectors included, follows its own layout. The patch input shows the last
  // rule: with no layout of its own it gives 0 although the default is 1.
  const Case cases[] = {
      {"a row-major uniform matrix", StorageQualifier::Uniform, 3, LayoutValue::RowMajor, 0, 1},
      {"a column-major uniform matrix", StorageQualifier::Uniform, 3, LayoutValue::ColumnMajor, 1, 0},
      {"a temporary matrix takes the default", StorageQualifier::Temporary, 3, LayoutValue::None, 1, 1},
      {"a global matrix takes the default over its own", StorageQualifier::Global, 2, LayoutValue::RowMajor, 0, 0},
      {"a constant matrix", StorageQualifier::Const, 4, LayoutValue::None, 1, 1},
      {"an in parameter", StorageQualifier::In, 2, LayoutValue::None, 1, 1},
      {"a const in parameter", StorageQualifier::ConstIn, 2, LayoutValue::None, 1, 1},
      {"a fragment intermediate", StorageQualifier::FragmentIntermediate, 2, LayoutValue::None, 1, 1},
      {"a patch input is not a parameter", StorageQualifier::PatchIn, 2, LayoutValue::None, 1, 0},
      {"an attribute matrix is never row-major", StorageQualifier::Attribute, 4, LayoutValue::RowMajor, 1, 0},
      {"a temporary vector keeps its own layout", StorageQualifier::Temporary, 1, LayoutValue::RowMajor, 0, 1},
      {"an attribute vector keeps its own layout", StorageQualifier::Attribute, 1, LayoutValue::RowMajor, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GlslType *type = makeType(BasicType::Float, 4, c.columns, {}, c.qualifier);
    type->qualifiers.matrixLayout = uint8_t(c.layout);
    __GLSLvariableType record;
    buildVariableType(record, c.defaultLayout, *type, 0, kEmptyDimensionList);
    EXPECT_EQ(record.rowMajor, c.rowMajor);
  }
}

// Each range of consecutive codes, checked at both ends, and the codes
// given one by one.
TEST(LinkTypeCode, EveryRangeAndSingleCode) {
  struct Case {
    BasicType basic;
    uint16_t code;
  };
  // The basic types do not map one to one: YuvCscStandard shares 5125 with Uint. Within a range
  // the code rises with the type, so ISampler1D at 5155 and ISamplerCubeArray at 5161 pin down the
  // types between them.
  const Case cases[] = {
      {BasicType::Void, 0},
      {BasicType::Float, 5126},
      {BasicType::Int, 5124},
      {BasicType::Uint, 5125},
      {BasicType::Bool, 5127},
      {BasicType::Double, 5130},
      {BasicType::YuvCscStandard, 5125},
      {BasicType::Sampler1D, 5136},
      {BasicType::Sampler2D, 5137},
      {BasicType::SamplerCubeArrayShadow, 5148},
      {BasicType::ISampler1D, 5155},
      {BasicType::ISamplerCubeArray, 5161},
      {BasicType::USampler1D, 5167},
      {BasicType::USamplerCubeArray, 5173},
      {BasicType::Sampler2DMS, 5149},
      {BasicType::Sampler2DMSArray, 5150},
      {BasicType::ISampler2DMS, 5162},
      {BasicType::ISampler2DMSArray, 5163},
      {BasicType::USampler2DMS, 5174},
      {BasicType::USampler2DMSArray, 5175},
      {BasicType::SamplerBuffer, 5178},
      {BasicType::USamplerBuffer, 5180},
      {BasicType::ISamplerBuffer, 5179},
      {BasicType::Sampler2DRect, 5151},
      {BasicType::Sampler2DRectShadow, 5152},
      {BasicType::ISampler2DRect, 5164},
      {BasicType::USampler2DRect, 5176},
      {BasicType::SamplerExternalOES, 5181},
      {BasicType::SamplerExternal2DY2Y, 5182},
      {BasicType::Image1D, 5184},
      {BasicType::UImage2DMSArray, 5216},
      {BasicType::AtomicUint, 5217},
      {BasicType::Structure, 5132},
      {BasicType::Block, 5133},
      {BasicType::Subroutine, 5218},
  };
  for (const Case &c : cases)
    EXPECT_EQ(getLinkTypeCode(uint32_t(c.basic)), c.code) << uint32_t(c.basic);
}

// The answer 0 is also the code of Void, so a caller cannot tell the two apart by the result. The
// largest 32-bit value checks that the range test holds for any unsigned input.
TEST(LinkTypeCode, UnassignedAndOutOfRangeCodesGiveNone) {
  for (uint32_t basic : {7u, 50u, 88u, 255u, 0xFFFFFFFFu})
    EXPECT_EQ(getLinkTypeCode(basic), 0) << basic;
}

} // namespace
} // namespace qa
