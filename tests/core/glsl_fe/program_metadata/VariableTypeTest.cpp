//===- VariableTypeTest.cpp - Size lists and GL types of the type record --===//
#include "core/glsl_fe/program_metadata/GlslVariableType.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <memory>

namespace qa {
namespace {

// Checks how dimension lists are packed, that a copied type record stands on its own, and how a
// base type code with rows and columns maps to a GL type. A list is a single 64-bit word that
// either holds small sizes itself or refers to a heap list, so a type that may have a heap list is
// duplicated through __GLSLvariableType::copy.
TEST(CompactSizeList, InlineWordLayout) {
  DimensionList list = makeDimensionList({3, 5});
  // Bit 0 marks the inline form, the count starts at bit 1, and the sizes take 15 bits each from
  // bit 4 on.
  uint64_t expected = 1u | 2u << 1 | uint64_t(3) << 4 | uint64_t(5) << 19;
  EXPECT_EQ(list, expected);
  EXPECT_EQ(getDimension(list, getDimensionCount(list) - 1), 5);
}

TEST(CompactSizeList, ACopiedHeapListIsIndependent) {
  auto copy = std::make_unique<__GLSLvariableType>();
  {
    // The original is destroyed at the end of this scope, so the later reads prove that the copy
    // has its own storage.
    __GLSLvariableType original;
    original.ownDimensions = makeDimensionList({2, 40000});
    ASSERT_FALSE(isInlineDimensionList(original.ownDimensions));
    __GLSLvariableType::copy(*copy, original);
    EXPECT_NE(copy->ownDimensions, original.ownDimensions);
  }
  ASSERT_EQ(getDimensionCount(copy->ownDimensions), 2u);
  EXPECT_EQ(getDimension(copy->ownDimensions, 0), 2);
  EXPECT_EQ(getDimension(copy->ownDimensions, 1), 40000);
}

// Rows come before columns here, while GL names put columns first: 3 rows by 4 columns is
// GL_FLOAT_MAT4x3. Shapes outside the tables fall back to a scalar type, and the integer row with
// two columns shows the columns being ignored.
TEST(GlType, RowsOfTheMapping) {
  struct Case {
    int16_t code;
    uint32_t rows, columns;
    uint32_t glType;
  } cases[] = {
      {0x1406, 3, 1, GL_FLOAT_VEC3},
      {0x1406, 3, 4, GL_FLOAT_MAT4x3},
      {0x1406, 3, 2, GL_FLOAT_MAT2x3},
      {0x1406, 5, 1, GL_FLOAT},
      {0x1406, 5, 2, GL_FLOAT},
      {0x1406, 2, 5, GL_FLOAT},
      {0x140b, 4, 1, GL_DOUBLE_VEC4},
      {0x140b, 2, 3, GL_DOUBLE_MAT3x2},
      {0x140a, 1, 1, GL_DOUBLE},
      {0x140b, 5, 1, GL_FLOAT},
      {0x140b, 5, 2, GL_DOUBLE},
      {0x140b, 2, 5, GL_DOUBLE},
      {0x1407, 2, 1, GL_BOOL_VEC2},
      {0x1404, 3, 2, GL_INT_VEC3},
      {0x1405, 1, 1, GL_UNSIGNED_INT},
      {0x1461, 1, 1, GL_UNSIGNED_INT_ATOMIC_COUNTER},
      {0x1462, 1, 1, 0},
      {0, 1, 1, 0},
      {0x140f, 1, 1, 0},
      {0x1410, 1, 1, GL_SAMPLER_1D},
      {0x143c, 1, 1, GL_UNSIGNED_INT_SAMPLER_BUFFER},
      {0x143f, 1, 1, GL_FLOAT},
      {0x1440, 1, 1, GL_IMAGE_1D},
      {0x1460, 1, 1, GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY},
      {0x1408, 1, 1, GL_FLOAT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.rows << "x" << c.columns);
    __GLSLvariableType type;
    type.baseTypeCode = c.code;
    type.rows = c.rows;
    type.columns = c.columns;
    EXPECT_EQ(__GLSLvariableType::getGlType(type), c.glType);
  }
}

} // namespace
} // namespace qa
