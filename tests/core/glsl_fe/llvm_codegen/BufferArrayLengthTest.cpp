// The length() of an unsized array closing a storage block, in whole
// compute stages: the generated expression, evaluated for a buffer of a
// given size, is the number of whole elements the std430 layout fits
// after the block's first member.
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qa {
namespace {

class BufferArrayLength : public LinkedProgramFixture {};

/// Evaluates the integer expression \p value with the buffer size query
/// answering \p bufferSize; nothing for anything else.
std::optional<uint64_t> evaluate(const llvm::Value *value, uint64_t bufferSize) {
  if (const auto *constant = llvm::dyn_cast<llvm::ConstantInt>(value))
    return constant->getZExtValue();
  if (const auto *element = llvm::dyn_cast<llvm::ExtractElementInst>(value)) {
    const auto *query = llvm::dyn_cast<llvm::CallInst>(element->getVectorOperand());
    std::optional<uint64_t> index = evaluate(element->getIndexOperand(), bufferSize);
    if (query && query->getCalledFunction() &&
        query->getCalledFunction()->getName().startswith("orvx.OrvISA.resinfoptr") && index == 0u)
      return bufferSize;
    return std::nullopt;
  }
  if (const auto *cast = llvm::dyn_cast<llvm::CastInst>(value))
    return evaluate(cast->getOperand(0), bufferSize);
  const auto *binary = llvm::dyn_cast<llvm::BinaryOperator>(value);
  if (!binary)
    return std::nullopt;
  std::optional<uint64_t> a = evaluate(binary->getOperand(0), bufferSize);
  std::optional<uint64_t> b = evaluate(binary->getOperand(1), bufferSize);
  if (!a || !b)
    return std::nullopt;
  uint32_t x = uint32_t(*a), y = uint32_t(*b);
  switch (binary->getOpcode()) {
  case llvm::Instruction::Sub:
    return uint32_t(x - y);
  case llvm::Instruction::Shl:
    return uint32_t(x << y);
  case llvm::Instruction::UDiv:
    if (y == 0)
      return std::nullopt;
    return x / y;
  default:
    return std::nullopt;
  }
}

TEST_F(BufferArrayLength, TheLengthIsTheWholeElementsAfterTheArraysStart) {
  // std430: the array starts at the first multiple of its element's
  // alignment after the first member; its stride is the element's size
  // rounded up to that alignment (a double 8, a dvec2 and a vec4 16).
  struct Case {
    const char *what;
    const char *members;
    uint64_t bufferSize;
    uint64_t length;
  };
  const Case cases[] = {
      {"floats after a float: (64 - 4) / 4", "float h; float x[];", 64, 15},
      {"floats after a vec3 at byte 16: (64 - 16) / 4", "vec3 h; float pad; float x[];", 64, 12},
      {"vec4s after a float: (96 - 16) / 16", "float h; vec4 x[];", 96, 5},
      {"doubles after a double: (64 - 8) / 8", "double h; double x[];", 64, 7},
      {"dvec2s after a double: (80 - 16) / 16", "double h; dvec2 x[];", 80, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!linkProgram({{kCompute, std::string("#version 440\nlayout(local_size_x = 1) in;\n"
                                             "layout(std430) buffer B { ") +
                                     c.members + " };\nlayout(std430) buffer R { int n; };\n"
                                             "void main() { n = x.length(); }\n"}}))
      continue;
    llvm::Function *entry = modules[kCompute]->getFunction("entry");
    ASSERT_NE(entry, nullptr);
    const llvm::Instruction *quotient = nullptr;
    for (const llvm::Instruction &instruction : llvm::instructions(*entry))
      if (instruction.getOpcode() == llvm::Instruction::UDiv)
        quotient = &instruction;
    ASSERT_NE(quotient, nullptr) << dump(kCompute);
    EXPECT_EQ(evaluate(quotient, c.bufferSize), std::optional<uint64_t>(c.length)) << dump(kCompute);
    EXPECT_TRUE(verifies(kCompute));
  }
}

} // namespace
} // namespace qa
