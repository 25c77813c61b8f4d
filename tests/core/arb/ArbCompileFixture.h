// One translated program for the compiler's tests: the compiler, its
// result and module, readers of the IR by slot name and by callee, and the
// program compiled for the CPU against the test definitions.
#pragma once

#include "tests/core/arb/ArbJitMachine.h"
#include "tests/core/arb/ArbTokenStream.h"

#include "core/arb/ArbProgramCompiler.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "core/shader_ir/VxcInterface.h"

#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace test {

/// A fragment or vertex compile input with room for 64 push constants.
inline ArbCompileInput arbInputOf(ArbProgramKind kind, uint32_t constantMode = kArbPushConstants,
                                  uint32_t maxConstants = 64) {
  ArbCompileInput input;
  input.kind = kind;
  input.constantMode = constantMode;
  input.maxConstantCount = maxConstants;
  input.stateBoundSlotCount = maxConstants;
  input.drawBufferCount = 1;
  for (uint32_t i = 0; i < kArbClipPlaneCount; ++i)
    input.clipDistances[i] = {15 + i / 4, i % 4};
  return input;
}

class ArbCompiled {
public:
  ArbCompiled(ArbCompileInput input, std::vector<uint32_t> stream) : tokens(std::move(stream)) {
    input.tokens = tokens.data();
    input.tokenCount = tokens.size();
    compiler = ArbProgramCompiler::create(input.kind, &platform);
    result = compiler ? compiler->buildModule(input) : ~0u;
  }

  ShaderIrModule *ir() const { return compiler && compiler->module() ? compiler->module()->module : nullptr; }
  llvm::Module *module() const { return ir() ? ir()->llvmModule() : nullptr; }
  llvm::Function *entry() const { return module() ? module()->getFunction("entry") : nullptr; }

  /// The verifier's report on the module, empty when it passes.
  std::string verify() const {
    if (!module())
      return "no module";
    std::string report;
    llvm::raw_string_ostream out(report);
    return llvm::verifyModule(*module(), &out) ? out.str() : "";
  }

  /// The values stored into the slot named \p name ("r0.x").
  std::vector<llvm::Value *> storedInto(const std::string &name) const {
    std::vector<llvm::Value *> values;
    for (llvm::Instruction &instruction : entry()->getEntryBlock())
      if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
        if (store->getPointerOperand()->getName() == name)
          values.push_back(store->getValueOperand());
    return values;
  }

  /// The calls of functions whose name starts with \p prefix, in order.
  std::vector<llvm::CallInst *> callsOf(const std::string &prefix) const {
    std::vector<llvm::CallInst *> calls;
    for (llvm::Instruction &instruction : entry()->getEntryBlock())
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (call->getCalledFunction() && call->getCalledFunction()->getName().startswith(prefix))
          calls.push_back(call);
    return calls;
  }

  /// Compiles the module for the CPU and runs it once on \p machine; false
  /// (with a failure) when it does not compile.
  bool run(ArbTestMachine &machine) {
    if (!jit) {
      jit = std::make_unique<ArbJitProgram>();
      const std::string problem = module() ? jit->compile(*module()) : "no module";
      if (!problem.empty()) {
        ADD_FAILURE() << problem;
        return false;
      }
    }
    jit->run(machine);
    return true;
  }

  std::unique_ptr<ArbProgramCompiler> compiler;
  uint32_t result = 0;

private:
  std::vector<uint32_t> tokens;
  std::unique_ptr<ArbJitProgram> jit;
  static inline VxcInterface platform{};
};

/// Puts parameter slot values where the program reads them: push
/// constants and a fragment program's buffer by its constant table, a
/// vertex program's buffer by slot (its compile gives every parameter slot
/// the constant slot of the same number).
inline void placeArbParameters(const ArbCompiled &compiled, const ArbCompileInput &input,
                               const std::vector<ArbVec4> &params, ArbTestMachine &machine) {
  const ConstantTableEntry *table = compiled.compiler->constantTable();
  const bool bySlot = input.constantMode == kArbConstantBuffer && input.kind == ArbProgramKind::Vertex;
  float *target = input.constantMode == kArbPushConstants ? machine.pushConstants : machine.constantBuffer;
  for (uint32_t j = 0; j < compiled.compiler->constantTableLength(); ++j) {
    const int32_t slot = bySlot ? int32_t(j) : table[j].present ? table[j].parameterSlot : -1;
    if (slot < 0 || uint32_t(slot) >= params.size())
      continue;
    for (uint32_t c = 0; c < 4; ++c)
      target[4 * j + c] = params[size_t(slot)][c];
  }
}

/// Puts an input slot's value at the input registers of its location.
inline void placeArbInput(const ArbCompiled &compiled, uint32_t inputSlot, const ArbVec4 &value,
                          ArbTestMachine &machine) {
  const int32_t location = compiled.ir()->mInReg[inputSlot].location;
  if (location < 0)
    return;
  for (uint32_t c = 0; c < 4; ++c) {
    machine.inputs[4 * location + int32_t(c)] = value[c];
    machine.vertexInputs[location][c] = value[c];
  }
}

/// The values written to a vertex output slot's location.
inline ArbVec4 arbVertexOutput(const ArbCompiled &compiled, uint32_t outputSlot, const ArbTestMachine &machine) {
  const int32_t location = compiled.ir()->mOutReg[outputSlot].location;
  if (location < 0)
    return {-999.0f, -999.0f, -999.0f, -999.0f};
  const float *values = machine.outputs[location];
  return {values[0], values[1], values[2], values[3]};
}

inline ArbVec4 arbFragmentOutput(uint32_t slot, const ArbTestMachine &machine) {
  const float *values = machine.outputs[slot];
  return {values[0], values[1], values[2], values[3]};
}

/// An integer constant's value, or -1.
inline int64_t arbConstantOf(llvm::Value *value) {
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(value);
  return constant ? constant->getSExtValue() : -1;
}

} // namespace test
} // namespace qa
