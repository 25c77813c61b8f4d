// Small fixtures for the IR generator's tests: a generator that records
// what the dispatch hands to its interface operations, and a module check
// that closes open blocks before verifying.
#ifndef QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_GENERATORFIXTURE_H
#define QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_GENERATORFIXTURE_H

#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>

namespace qa {
namespace test {

/// Records the operation codes and arguments the dispatch forwards.
class RecordingGenerator : public CodeGenerator {
public:
  RecordingGenerator(GlslRegManager *manager, uint8_t stage)
      : CodeGenerator(nullptr, manager, nullptr, nullptr, nullptr, nullptr, stage) {}

  enum class Route { None, Statement, Barrier, Image, AtomicCounter, Atomic, Break, Continue };

  uint32_t emitStatementOperation(uint32_t code, AccessPath *path, ComponentVector &out) override {
    return record(Route::Statement, code, nullptr, path, &out);
  }
  uint32_t emitBarrierOperation(uint32_t code) override {
    return record(Route::Barrier, code, nullptr, nullptr, nullptr);
  }
  uint32_t emitImageFunction(TreeNode *node, AccessPath *path, ComponentVector &out, uint32_t code) override {
    return record(Route::Image, code, node, path, &out);
  }
  uint32_t emitAtomicCounterFunction(TreeNode *node, AccessPath *path, ComponentVector &out,
                                     uint32_t code) override {
    return record(Route::AtomicCounter, code, node, path, &out);
  }
  uint32_t emitAtomicFunction(TreeNode *node, AccessPath *path, ComponentVector &out, uint32_t code) override {
    return record(Route::Atomic, code, node, path, &out);
  }
  // Break and continue fail here, so a caller that answers 0 shows it
  // ignores their status.
  uint32_t emitBreak() override {
    record(Route::Break, 0, nullptr, nullptr, nullptr);
    return kCodeGenUnsupported;
  }
  uint32_t emitContinue() override {
    record(Route::Continue, 0, nullptr, nullptr, nullptr);
    return kCodeGenUnsupported;
  }

  Route route = Route::None;
  uint32_t code = 0;
  TreeNode *node = nullptr;
  AccessPath *path = nullptr;
  ComponentVector *out = nullptr;
  /// What every recorded operation answers.
  uint32_t answer = 0;

private:
  uint32_t record(Route r, uint32_t c, TreeNode *n, AccessPath *p, ComponentVector *o) {
    route = r;
    code = c;
    node = n;
    path = p;
    out = o;
    return answer;
  }
};

/// Ends every block without a terminator with `ret void` (the end-of-stage
/// step does this in the driver) and runs the verifier; the verifier's
/// report, empty when the module is sound.
inline std::string closeAndVerify(llvm::Module &module) {
  for (llvm::Function &function : module)
    for (llvm::BasicBlock &block : function)
      if (!block.getTerminator())
        llvm::ReturnInst::Create(module.getContext(), &block);
  std::string report;
  llvm::raw_string_ostream stream(report);
  if (llvm::verifyModule(module, &stream))
    stream << " (module not sound)";
  return stream.str();
}

/// The i32 initialiser of global \p name; -1000 when it is missing or has
/// no initialiser.
inline int64_t propertyValue(const llvm::Module &module, const char *name) {
  const llvm::GlobalVariable *global = module.getGlobalVariable(name);
  if (!global || !global->hasInitializer())
    return -1000;
  auto *value = llvm::dyn_cast<llvm::ConstantInt>(global->getInitializer());
  return value ? value->getSExtValue() : -1000;
}

} // namespace test
} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_GENERATORFIXTURE_H
