// Components per slot of registers placed by their component list: buffer
// variables and constant-buffer (usage kind 2) registers step by the
// distance between their first two elements, doubles by half of it, and a
// std140 array or matrix of doubles by at least two.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/llvm_codegen/StageInputs.h"
#include "core/glsl_fe/types/GlslType.h"

#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

constexpr uint32_t kFirstBufferVariable = 0x10000000u;
constexpr uint32_t kFirstInput = 17;

enum class Family { BufferVariable, ConstantBufferUsage };

struct SlotCase {
  const char *what;
  int16_t baseType;
  bool array;      // own dimension [4]
  uint32_t columns;
  LayoutValue layout;
  uint32_t secondComponent; // the second element's place; the first is at slot 1, component 0
  uint32_t expected;
};

/// The register of \p c in \p family, its component list placed at words
/// 4 and 4 + c.secondComponent.
RegisterSlotRecord declare(test::EmittingGenerator &generator, Family family, const SlotCase &c) {
  __GLSLvariableType type;
  type.baseTypeCode = c.baseType;
  type.rows = 1;
  type.columns = c.columns;
  type.memoryLayout = uint8_t(c.layout);
  if (c.array)
    type.ownDimensions = makeDimensionList({4});
  std::vector<uint32_t> veis = {makeVei(0, 1, 0), makeVei(c.secondComponent % 4, 1 + c.secondComponent / 4, 0)};
  GlslRegManager &manager = generator.regManager();
  RegisterSlotRecord record;
  record.variableType = type;
  if (family == Family::BufferVariable) {
    manager.bufferVariables.emplace_back(type, RegisterCategory::BufferVariable);
    manager.bufferVariables.back().veis = veis;
    record.registerId = kFirstBufferVariable;
    record.storageClass = SlotKind::StorageUnit;
    record.usageKind = SlotLayoutKind::BufferVariable;
  } else {
    manager.inputVariables.emplace_back("v", type, RegisterCategory::Input, 0);
    manager.inputVariables.back().veis = veis;
    record.registerId = kFirstInput;
    record.usageKind = SlotLayoutKind::ConstantBufferUniform;
  }
  return record;
}

TEST(ComponentsPerSlot, ComponentListDistanceAndTheStd140DoubleMinimum) {
  constexpr int16_t kDouble = BaseTypeCode::DoubleHalves;
  constexpr int16_t kFloat = BaseTypeCode::Float;
  const SlotCase cases[] = {
      // Doubles two words apart: one component per slot, two in std140 when
      // the register is an array or has several columns.
      {"std140 double array", kDouble, true, 1, LayoutValue::Std140, 2, 2},
      {"std430 double array", kDouble, true, 1, LayoutValue::Std430, 2, 1},
      {"shared double array", kDouble, true, 1, LayoutValue::Shared, 2, 1},
      {"packed double array", kDouble, true, 1, LayoutValue::Packed, 2, 1},
      {"double array without a layout", kDouble, true, 1, LayoutValue::None, 2, 1},
      {"std140 two-column double matrix", kDouble, false, 2, LayoutValue::Std140, 2, 2},
      {"std430 two-column double matrix", kDouble, false, 2, LayoutValue::Std430, 2, 1},
      {"std140 double, neither array nor matrix", kDouble, false, 1, LayoutValue::Std140, 2, 1},
      // Halved values of two and more are kept whatever the layout.
      {"std430 double array four words apart", kDouble, true, 1, LayoutValue::Std430, 4, 2},
      {"std140 double array eight words apart", kDouble, true, 1, LayoutValue::Std140, 8, 4},
      // Other types take the distance as it is.
      {"std140 float array one word apart", kFloat, true, 1, LayoutValue::Std140, 1, 1},
      {"std430 float array three words apart", kFloat, true, 1, LayoutValue::Std430, 3, 3},
  };
  for (Family family : {Family::BufferVariable, Family::ConstantBufferUsage}) {
    SCOPED_TRACE(family == Family::BufferVariable ? "buffer variable" : "usage kind 2");
    for (const SlotCase &c : cases) {
      SCOPED_TRACE(c.what);
      test::EmittingGenerator generator(3);
      ASSERT_EQ(generator.status, 0u);
      RegisterSlotRecord record = declare(generator, family, c);
      EXPECT_EQ(getComponentsPerSlot(*generator, record.registerId, record), c.expected);
    }
  }
}

TEST(ComponentsPerSlot, ARegisterWithoutTwoListEntriesTakesTheDefault) {
  test::EmittingGenerator generator(3);
  ASSERT_EQ(generator.status, 0u);
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::DoubleHalves;
  type.memoryLayout = uint8_t(LayoutValue::Std140);
  type.ownDimensions = makeDimensionList({4});
  generator.regManager().bufferVariables.emplace_back(type, RegisterCategory::BufferVariable);
  generator.regManager().bufferVariables.back().veis = {makeVei(0, 1, 0)};
  RegisterSlotRecord record;
  record.variableType = type;
  record.registerId = kFirstBufferVariable;
  record.usageKind = SlotLayoutKind::BufferVariable;
  EXPECT_EQ(getComponentsPerSlot(*generator, record.registerId, record), 4u);
}

} // namespace
} // namespace qa
