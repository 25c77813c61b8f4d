// A generator of one stage set up for emission (the builder at the end of
// "CodeBB0"), with the compiler interface record whose platform the type
// choice reads, and small readers of the emitted IR.
#ifndef QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_IRTESTSUPPORT_H
#define QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_IRTESTSUPPORT_H

#include "tests/core/glsl_fe/llvm_codegen/GeneratorFixture.h"

#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstrTypes.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace test {

/// \p Generator is CodeGenerator or a test subclass with the same
/// constructor.
template <class Generator> class EmittingGeneratorOf {
public:
  /// \p renderCoreFamily goes into the platform record; \p stageByte is the
  /// first byte of the stage data; \p productFamily too goes into the
  /// platform record.
  explicit EmittingGeneratorOf(uint8_t stage = 4, int32_t renderCoreFamily = 0, uint8_t stageByte = 0,
                               int32_t productFamily = 0)
      : manager(makeRegManager(stage)) {
    setUp(stage, renderCoreFamily, stageByte, productFamily);
  }
  /// \p declare fills the register manager before the stage is set up, as
  /// the allocation pass would.
  template <class Declare, class = decltype(std::declval<Declare>()(std::declval<GlslRegManager &>()))>
  EmittingGeneratorOf(uint8_t stage, Declare declare) : manager(makeRegManager(stage)) {
    declare(*manager);
    setUp(stage, 0, 0, 0);
  }
  ~EmittingGeneratorOf() { generator->release(); }
  EmittingGeneratorOf(const EmittingGeneratorOf &) = delete;
  EmittingGeneratorOf &operator=(const EmittingGeneratorOf &) = delete;

  Generator &operator*() { return *generator; }
  Generator *operator->() { return generator; }
  llvm::IRBuilder<> &builder() { return generator->irBuilder(); }
  llvm::Module &module() { return *generator->llvmModule(); }
  GlslRegManager &regManager() { return *manager; }

  /// A value of \p type the builder cannot fold: a load of a new local.
  llvm::Value *variable(llvm::Type *type) {
    llvm::AllocaInst *storage = nullptr;
    generator->createEntryVariable(type, &storage);
    return builder().CreateLoad(type, storage);
  }

  uint32_t status = 0;

private:
  void setUp(uint8_t stage, int32_t renderCoreFamily, uint8_t stageByte, int32_t productFamily) {
    std::memset(&compiler, 0, sizeof compiler);
    compiler.platform.eRenderCoreFamily = CoreFamily(renderCoreFamily);
    compiler.platform.eProductFamily = ProductFamily(productFamily);
    stageData[0] = stageByte;
    generator = new Generator(&compiler, manager.get(), nullptr, stageData, nullptr, nullptr, stage);
    status = generator->beginStage(PreliminaryPassResults(), nullptr, LinkLayoutRecord(), 0);
  }

  std::unique_ptr<GlslRegManager> manager;
  VxcInterface compiler;
  uint8_t stageData[4] = {};
  Generator *generator = nullptr;
};

using EmittingGenerator = EmittingGeneratorOf<CodeGenerator>;

/// A generator whose register slot records the test provides, as the
/// stage's register allocation would place them.
class SlotGenerator : public CodeGenerator {
public:
  using CodeGenerator::CodeGenerator;
  int32_t findRegisterSlot(uint32_t registerId, RegisterSlotRecord &out) override {
    auto found = records.find(registerId);
    if (found == records.end())
      return kCodeGenNoRegister;
    out = found->second;
    return 0;
  }
  std::map<uint32_t, RegisterSlotRecord> records;
};

/// The names of \p function's blocks in order.
inline std::vector<std::string> blockNames(const llvm::Function &function) {
  std::vector<std::string> names;
  for (const llvm::BasicBlock &block : function)
    names.push_back(block.getName().str());
  return names;
}

/// The names of the blocks \p block's terminator leads to, in operand
/// order; empty when it has none.
inline std::vector<std::string> successorNames(const llvm::BasicBlock &block) {
  std::vector<std::string> names;
  if (const llvm::Instruction *terminator = block.getTerminator())
    for (unsigned i = 0; i < terminator->getNumSuccessors(); ++i)
      names.push_back(terminator->getSuccessor(i)->getName().str());
  return names;
}

/// An instruction as "opcode", "opcode predicate" for comparisons or "call
/// callee" for calls; "constant" for a folded value and "null" for none.
inline std::string describe(const llvm::Value *value) {
  if (!value)
    return "null";
  if (llvm::isa<llvm::Constant>(value))
    return "constant";
  const auto *instruction = llvm::dyn_cast<llvm::Instruction>(value);
  if (!instruction)
    return "value";
  std::string text = instruction->getOpcodeName();
  if (const auto *compare = llvm::dyn_cast<llvm::CmpInst>(instruction))
    text += " " + llvm::CmpInst::getPredicateName(compare->getPredicate()).str();
  if (const auto *call = llvm::dyn_cast<llvm::CallInst>(instruction))
    if (const llvm::Function *callee = call->getCalledFunction())
      text += " " + callee->getName().str();
  return text;
}

} // namespace test
} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_IRTESTSUPPORT_H
