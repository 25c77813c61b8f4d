// Stage outputs: which input, output and patch registers keep their
// elements packed into the components of one location, and the writes of
// tessellation factors.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

// One register of the given family at index 0 of its container.
enum class Family { Input, Output, PatchInput, PatchOutput };

struct PackedCase {
  const char *what;
  Family family;
  uint32_t rows, columns;
  bool rowMajor;
  std::vector<uint32_t> veis;
  bool packed;
};

std::vector<VaryingRecord> &containerOf(GlslRegManager &manager, Family family) {
  switch (family) {
  case Family::Input:
    return manager.inputVariables;
  case Family::Output:
    return manager.outputVariables;
  case Family::PatchInput:
    return manager.patchInputs;
  case Family::PatchOutput:
    break;
  }
  return manager.patchOutputs;
}

RegisterId firstIdOf(Family family) {
  switch (family) {
  case Family::Input:
    return 17;
  case Family::Output:
    return 145;
  case Family::PatchInput:
    return 273;
  case Family::PatchOutput:
    break;
  }
  return 337;
}

TEST(IsComponentPackedArray, SecondElementInTheSameLocationAsTheFirst) {
  // VEI words: component in bits 0-1, location from bit 2.
  const PackedCase cases[] = {
      {"float[2] in x and y", Family::Output, 1, 1, false, {makeVei(0, 5, 0), makeVei(1, 5, 0)}, true},
      {"float[2] in z and w", Family::Input, 1, 1, false, {makeVei(2, 1, 0), makeVei(3, 1, 0)}, true},
      {"vec2[2] in xy and zw", Family::PatchOutput, 2, 1, false, {makeVei(0, 2, 0), makeVei(2, 2, 0)}, true},
      {"same word twice", Family::PatchInput, 1, 1, false, {makeVei(1, 3, 0), makeVei(1, 3, 0)}, true},
      {"w then next location's x", Family::Output, 1, 1, false, {makeVei(3, 0, 0), makeVei(0, 1, 0)}, true},
      {"one location per element", Family::Output, 1, 1, false, {makeVei(0, 4, 0), makeVei(0, 5, 0)}, false},
      {"second before the first", Family::Output, 1, 1, false, {makeVei(1, 4, 0), makeVei(0, 4, 0)}, false},
      {"vec3 columns never pack", Family::Output, 3, 2, false, {makeVei(0, 0, 0), makeVei(1, 0, 0)}, false},
      {"row-major counts columns", Family::Output, 2, 3, true, {makeVei(0, 0, 0), makeVei(1, 0, 0)}, false},
      {"row-major mat3x2 rows of two", Family::Output, 3, 2, true, {makeVei(0, 0, 0), makeVei(2, 0, 0)}, true},
      {"a single VEI", Family::Output, 1, 1, false, {makeVei(0, 0, 0)}, false},
  };
  for (const PackedCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<GlslRegManager> manager = test::makeRegManager(3);
    __GLSLvariableType type;
    type.rows = c.rows;
    type.columns = c.columns;
    type.rowMajor = c.rowMajor;
    std::vector<VaryingRecord> &records = containerOf(*manager, c.family);
    records.emplace_back("v", type, RegisterCategory::Output, 0);
    records.back().veis = c.veis;
    EXPECT_EQ(manager->isComponentPackedArray(firstIdOf(c.family)), c.packed);
  }
}

TEST(IsComponentPackedArray, OtherFamiliesAndMissingRecordsAreNotPacked) {
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(3);
  __GLSLvariableType type;
  manager->outputVariables.emplace_back("v", type, RegisterCategory::Output, 0);
  manager->outputVariables.back().veis = {makeVei(0, 0, 0), makeVei(1, 0, 0)};
  ASSERT_TRUE(manager->isComponentPackedArray(145));
  // Past the end of the output container, the attribute family and the
  // system-value family.
  for (RegisterId id : {146u, 272u, 1u, 401u, 0u, 0x30000000u})
    EXPECT_FALSE(manager->isComponentPackedArray(id)) << id;
}

TEST(WriteTessFactor, InnerAndOuterKindsCallTheirHelperOthersEmitNothing) {
  struct Case {
    uint32_t kind;
    const char *callee; // null: nothing emitted
  } cases[] = {{5, "OGL.NOS.innerTessFactor"}, {6, "OGL.NOS.outerTessFactor"}, {4, nullptr}, {7, nullptr}, {0, nullptr}};
  test::EmittingGenerator generator(1);
  ASSERT_EQ(generator.status, 0u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    llvm::Value *value = generator.variable(generator.builder().getFloatTy());
    llvm::Value *index = generator.builder().getInt32(c.kind + 1);
    llvm::BasicBlock *block = generator.builder().GetInsertBlock();
    size_t before = block->size();
    EXPECT_EQ(generator->writeTessFactor(c.kind, index, value), 0u);
    if (!c.callee) {
      EXPECT_EQ(block->size(), before);
      continue;
    }
    ASSERT_EQ(block->size(), before + 1);
    auto *call = llvm::dyn_cast<llvm::CallInst>(&block->back());
    ASSERT_NE(call, nullptr);
    ASSERT_NE(call->getCalledFunction(), nullptr);
    EXPECT_EQ(call->getCalledFunction()->getName(), c.callee);
    ASSERT_EQ(call->arg_size(), 2u);
    EXPECT_EQ(call->getArgOperand(0), index);
    EXPECT_EQ(call->getArgOperand(1), value);
  }
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

} // namespace
} // namespace qa
