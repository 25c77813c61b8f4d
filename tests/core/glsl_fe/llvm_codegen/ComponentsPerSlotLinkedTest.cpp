// Elements of double arrays in storage blocks, linked whole: the step
// between elements comes from the distance the block layout put between
// them, so std430 doubles sit one double apart and std140 ones two.
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

class ComponentsPerSlotLinked : public LinkedProgramFixture {
protected:
  /// The constant element indices of the double loads from storage buffers
  /// in the fragment stage's entry function, in order; -1 for one that is
  /// not a constant.
  std::vector<int64_t> doubleBufferIndices() {
    std::vector<int64_t> indices;
    llvm::Function *entry = modules[kFragment]->getFunction("entry");
    if (!entry)
      return indices;
    for (const llvm::Instruction &instruction : llvm::instructions(*entry)) {
      const auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction);
      if (!load || !load->getType()->isDoubleTy())
        continue;
      const auto *address = llvm::dyn_cast<llvm::GetElementPtrInst>(load->getPointerOperand());
      const auto *buffer = address ? llvm::dyn_cast<llvm::CallInst>(address->getPointerOperand()) : nullptr;
      if (!buffer || !buffer->getCalledFunction() ||
          !buffer->getCalledFunction()->getName().startswith("orvx.OrvISA.GetBufferPtr"))
        continue;
      const auto *index = llvm::dyn_cast<llvm::ConstantInt>(address->getOperand(address->getNumOperands() - 1));
      indices.push_back(index ? index->getSExtValue() : -1);
    }
    return indices;
  }
};

TEST_F(ComponentsPerSlotLinked, DoubleArrayElementsAreReadAtTheirBlockLayoutsStride) {
  // d[2] then d[1]: std430 puts element i at byte 8i, std140 at byte 16i.
  struct Case {
    const char *layout;
    std::vector<int64_t> indices;
  } cases[] = {
      {"std430", {2, 1}},
      {"std140", {4, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layout);
    std::string fragment = std::string("#version 440\nlayout(") + c.layout +
                           ") buffer B { double d[4]; };\nout vec4 o;\n"
                           "void main() { o = vec4(float(d[2]), float(d[1]), 0.0, 1.0); }\n";
    ASSERT_TRUE(linkProgram({{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"},
                             {kFragment, fragment}}));
    EXPECT_EQ(doubleBufferIndices(), c.indices) << dump(kFragment);
    EXPECT_TRUE(verifies(kFragment));
  }
}

} // namespace
} // namespace qa
