// Shared variables of compute programs: linked by the real front end and
// the program link entry, their reads, writes and atomics reach the work
// group's memory (a buffer pointer in address space 3) rather than storage
// private to the invocation, and their atomics become the raw dword and
// compare-exchange intrinsics with the offset as evaluated.
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"

#include "core/glsl/ShaderPlatform.h"
#include "core/shader_ir/VxcInterface.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr unsigned kGroupMemory = 3;

class SharedVariableProgram : public LinkedProgramFixture {
protected:
  SharedVariableProgram() {
    std::memset(&interface, 0, sizeof interface);
    std::memset(&platform, 0, sizeof platform);
    platform.interface = &interface;
    interface.platform.eRenderCoreFamily = CoreFamily(12);
    platform.platform.eRenderCoreFamily = CoreFamily(12);
    compilers.context->platform = &platform;
  }
  ~SharedVariableProgram() override {
    releaseOutputs();
    compilers.context->platform = nullptr;
  }

  bool linkCompute(const std::string &declarations, const std::string &body) {
    std::string source = "#version 440\nlayout(local_size_x = 4) in;\n" + declarations + "\nvoid main() {\n" + body +
                         "\n}\n";
    return linkProgram({{kCompute, source}}) && allVerify();
  }

  /// Memory operations of the compute module on pointers in \p space.
  uint32_t accessesIn(unsigned space, unsigned opcode) {
    uint32_t count = 0;
    for (llvm::Function &function : *modules[kCompute])
      for (llvm::BasicBlock &block : function)
        for (llvm::Instruction &instruction : block) {
          llvm::Value *pointer = nullptr;
          if (auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction))
            pointer = load->getPointerOperand();
          else if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
            pointer = store->getPointerOperand();
          if (pointer && instruction.getOpcode() == opcode &&
              pointer->getType()->getPointerAddressSpace() == space)
            ++count;
        }
    return count;
  }

  /// The constant dword offsets of the compute module's stores to group
  /// memory, in program order; -1 for a computed one.
  std::vector<int64_t> groupStoreOffsets() {
    std::vector<int64_t> offsets;
    for (llvm::Function &function : *modules[kCompute])
      for (llvm::BasicBlock &block : function)
        for (llvm::Instruction &instruction : block) {
          auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
          if (!store || store->getPointerAddressSpace() != kGroupMemory)
            continue;
          auto *address = llvm::dyn_cast<llvm::GetElementPtrInst>(store->getPointerOperand());
          auto *offset = address ? llvm::dyn_cast<llvm::ConstantInt>(address->getOperand(1)) : nullptr;
          offsets.push_back(offset ? offset->getSExtValue() : -1);
        }
    return offsets;
  }

  VxcInterface interface;
  ShaderPlatformBlock platform;
};

bool sharedVariableAtomicsIsInt(llvm::Value *value, int64_t expected) {
  auto *constant = llvm::dyn_cast_or_null<llvm::ConstantInt>(value);
  return constant && constant->getSExtValue() == expected;
}

/// True when \p pointer is a buffer pointer of the work group's memory.
bool isGroupMemoryPointer(llvm::Value *pointer) {
  auto *call = llvm::dyn_cast_or_null<llvm::CallInst>(pointer);
  return call && call->getCalledFunction() &&
         call->getCalledFunction()->getName().startswith("orvx.OrvISA.GetBufferPtr") &&
         call->getType()->getPointerAddressSpace() == kGroupMemory;
}

// Two shared variables, both written first, u before i: that places u at
// dword 0 and i[4] at dwords 1 to 4, so element n of i is dword 1 + n.
constexpr const char kDeclarations[] = "shared uint u;\nshared int i[4];\nuniform int k;";
constexpr const char kBothUsed[] = "u = 0u;\ni[0] = 0;\n";

TEST_F(SharedVariableProgram, AtomicsReachGroupMemoryWithTheirOperationCode) {
  struct Case {
    const char *call;
    int64_t offset;
    int64_t operation;
  } cases[] = {
      {"atomicAdd(u, 5u)", 0, 0},        {"atomicAdd(i[2], 5)", 3, 0},    {"atomicMin(i[2], 5)", 3, 11},
      {"atomicMin(u, 5u)", 0, 14},       {"atomicMax(i[1], 5)", 2, 12},   {"atomicMax(u, 5u)", 0, 13},
      {"atomicAnd(u, 5u)", 0, 8},        {"atomicOr(i[0], 5)", 1, 9},     {"atomicXor(u, 5u)", 0, 10},
      {"atomicExchange(i[3], 5)", 4, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_TRUE(linkCompute(kDeclarations, kBothUsed + std::string(c.call) + ";"));
    llvm::CallInst *call = onlyCall(kCompute, "orvx.OrvISA.dwordatomicraw");
    ASSERT_NE(call, nullptr) << dump(kCompute);
    ASSERT_EQ(call->arg_size(), 4u);
    EXPECT_TRUE(isGroupMemoryPointer(call->getArgOperand(0))) << dump(kCompute);
    EXPECT_TRUE(sharedVariableAtomicsIsInt(call->getArgOperand(1), c.offset)) << "the offset as evaluated, not times 4";
    EXPECT_TRUE(sharedVariableAtomicsIsInt(call->getArgOperand(2), 5));
    EXPECT_TRUE(sharedVariableAtomicsIsInt(call->getArgOperand(3), c.operation));
  }
}

TEST_F(SharedVariableProgram, CompareExchangePassesTheComparandFirst) {
  ASSERT_TRUE(linkCompute(kDeclarations,
                          kBothUsed +
                              std::string("uint old = atomicCompSwap(u, 1u, 2u);\natomicCompSwap(i[3], 3, 4);")));
  std::vector<llvm::CallInst *> swaps = callsTo(kCompute, "orvx.OrvISA.cmpxchgatomicraw");
  ASSERT_EQ(swaps.size(), 2u) << dump(kCompute);
  struct Expected {
    int64_t offset, compare, value;
  } expected[] = {{0, 1, 2}, {4, 3, 4}};
  for (uint32_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(swaps[n]->arg_size(), 4u);
    EXPECT_TRUE(isGroupMemoryPointer(swaps[n]->getArgOperand(0)));
    EXPECT_TRUE(sharedVariableAtomicsIsInt(swaps[n]->getArgOperand(1), expected[n].offset));
    EXPECT_TRUE(sharedVariableAtomicsIsInt(swaps[n]->getArgOperand(2), expected[n].compare));
    EXPECT_TRUE(sharedVariableAtomicsIsInt(swaps[n]->getArgOperand(3), expected[n].value));
  }
}

TEST_F(SharedVariableProgram, AComputedElementIsAddressedWithoutScaling) {
  ASSERT_TRUE(linkCompute(kDeclarations, "atomicAdd(i[k], 1);"));
  llvm::CallInst *call = onlyCall(kCompute, "orvx.OrvISA.dwordatomicraw");
  ASSERT_NE(call, nullptr) << dump(kCompute);
  EXPECT_TRUE(isGroupMemoryPointer(call->getArgOperand(0)));
  auto *offset = llvm::dyn_cast<llvm::Instruction>(call->getArgOperand(1));
  ASSERT_NE(offset, nullptr) << "an offset computed from k";
  EXPECT_NE(offset->getOpcode(), unsigned(llvm::Instruction::Shl)) << dump(kCompute);
}

TEST_F(SharedVariableProgram, ReadsAndWritesGoToGroupMemoryAndEveryReadLoads) {
  // Other invocations write u between the barriers, so each read of u
  // loads it again, and nothing of u stays in storage of the invocation.
  ASSERT_TRUE(linkCompute("shared uint u;\nlayout(std430) buffer B { uint a; uint b; } o;",
                          "u = 1u;\nbarrier();\no.a = u;\nbarrier();\no.b = u;"));
  EXPECT_EQ(accessesIn(kGroupMemory, llvm::Instruction::Store), 1u) << dump(kCompute);
  EXPECT_EQ(accessesIn(kGroupMemory, llvm::Instruction::Load), 2u) << dump(kCompute);
  EXPECT_EQ(accessesIn(0, llvm::Instruction::Load) + accessesIn(0, llvm::Instruction::Store), 0u) << dump(kCompute);
}

TEST_F(SharedVariableProgram, SharedVariablesOfEveryShapeLiveInGroupMemoryOnly) {
  struct Case {
    const char *declarations;
    const char *body;
  } cases[] = {
      {"shared vec4 q;", "q.y = 1.0;\nbarrier();\no.v = q;"},
      {"shared mat2 m;", "m[1][0] = 2.0;\nbarrier();\no.v = vec4(m[1], m[0]);"},
      {"shared int i[4];", "i[k] = 3;\nbarrier();\no.v = vec4(float(i[k ^ 1]));"},
      {"shared bool flag;", "flag = k > 2;\nbarrier();\nif (flag) o.v = vec4(1.0);"},
      {"struct S { int a; float b; };\nshared S s[2];", "s[1].b = 4.0;\nbarrier();\no.v = vec4(s[1].b, s[0].a, 0, 0);"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.declarations);
    ASSERT_TRUE(linkCompute(std::string(c.declarations) + "\nuniform int k;\nlayout(std430) buffer B { vec4 v; } o;",
                            c.body));
    EXPECT_GE(accessesIn(kGroupMemory, llvm::Instruction::Store), 1u) << dump(kCompute);
    EXPECT_GE(accessesIn(kGroupMemory, llvm::Instruction::Load), 1u) << dump(kCompute);
    EXPECT_EQ(accessesIn(0, llvm::Instruction::Load) + accessesIn(0, llvm::Instruction::Store), 0u) << dump(kCompute);
  }
}

TEST_F(SharedVariableProgram, ElementsOfSharedStructureArraysHavePlacesOfTheirOwn) {
  // Each member of a structure array holds its values for every element,
  // the members one after another: in t[3] of { int a; vec2 c[2]; } member
  // a takes dwords 0 to 2 and c dwords 3 to 14, four per element.
  struct Case {
    const char *body;
    std::vector<int64_t> offsets;
  } cases[] = {
      {"s[0].a = 1;\ns[1].a = 2;\ns[0].b = 3.0;\ns[1].b = 4.0;", {0, 1, 2, 3}},
      {"t[0].a = 1;\nt[2].a = 2;\nt[0].c[0].x = 3.0;\nt[1].c[0].y = 4.0;\nt[2].c[1].y = 5.0;", {0, 2, 3, 8, 14}},
      {"s[k].b = 1.0;\ns[0].a = 2;", {-1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(linkCompute("struct S { int a; float b; };\nshared S s[2];\n"
                            "struct T { int a; vec2 c[2]; };\nshared T t[3];\nuniform int k;",
                            std::string(c.body) + "\nif (k == 9) { s[0].a = t[0].a; }"));
    std::vector<int64_t> offsets = groupStoreOffsets();
    ASSERT_GE(offsets.size(), c.offsets.size()) << dump(kCompute);
    offsets.resize(c.offsets.size());
    EXPECT_EQ(offsets, c.offsets) << dump(kCompute);
  }
}

} // namespace
} // namespace qa
