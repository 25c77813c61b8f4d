// A program compiled by the real front end and linked by the program link
// entry, with each stage's module read back from its bitcode: the fixture
// the whole-program generation tests share. Kept apart from
// GeneratorFixture.h so that the many generator-level tests do not compile
// the front end's compile and link headers.
#ifndef QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_LINKEDPROGRAMFIXTURE_H
#define QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_LINKEDPROGRAMFIXTURE_H

#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qa {

class LinkedProgramFixture : public LinkFixture {
protected:
  ~LinkedProgramFixture() override { releaseOutputs(); }

  /// Frees the linked program, its stage outputs and the read-back modules.
  void releaseOutputs() {
    for (IntermediateShader *&shader : outputs)
      if (shader) {
        shader->release();
        shader = nullptr;
      }
    delete program;
    program = nullptr;
    modules.clear();
  }

  /// Compiles and links \p sources; true when the program linked, with
  /// every stage's module read back into modules. A failure is added with
  /// the link's logs, or with what stage module could not be read.
  bool linkProgram(const std::vector<StageSource> &sources) {
    releaseOutputs();
    std::vector<CompileResult *> compiles;
    for (const StageSource &source : sources) {
      KeptShader *shader = compileKept(source.stage, source.source);
      if (!shader)
        return false;
      if (editCompiled)
        editCompiled(*shader->result->root);
      compiles.push_back(shader->result);
    }
    uint8_t linked = linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &compilers.context->compiler,
                                     LinkBindings(), GeometryProgramParameters(), 0, outputs, &stageCount, &program);
    if (linked != 1) {
      ADD_FAILURE() << (program ? program->infoLog.getText() : "no program") << "\n"
                    << (program ? program->internalLog.getText() : "");
      return false;
    }
    for (uint32_t i = 0; i < stageCount; ++i) {
      uint8_t stage = outputs[i]->getStage();
      ShaderIrHandle *handle = outputs[i]->getHandle();
      ShaderIrModule *ir = handle ? handle->module : nullptr;
      if (!ir || ir->bitcode().empty()) {
        ADD_FAILURE() << "stage " << int(stage) << " has no bitcode";
        return false;
      }
      const ByteBuffer &bytes = ir->bitcode();
      llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                                   "stage");
      llvm::Expected<std::unique_ptr<llvm::Module>> parsed = llvm::parseBitcodeFile(buffer, context);
      if (!parsed) {
        ADD_FAILURE() << llvm::toString(parsed.takeError());
        return false;
      }
      modules[stage] = std::move(*parsed);
    }
    return true;
  }

  /// The generated module of the linked program's \p stage; null when the
  /// program has no such stage or the stage no module.
  ShaderIrModule *irModule(uint8_t stage) const {
    for (uint32_t i = 0; i < stageCount; ++i)
      if (outputs[i]->getStage() == stage) {
        ShaderIrHandle *handle = outputs[i]->getHandle();
        return handle ? handle->module : nullptr;
      }
    return nullptr;
  }

  /// True when the read-back module of \p stage is there and passes the
  /// verifier; otherwise a failure with the verifier's report.
  bool verifies(uint8_t stage) {
    auto found = modules.find(stage);
    if (found == modules.end()) {
      ADD_FAILURE() << "stage " << int(stage) << " has no module";
      return false;
    }
    std::string report;
    llvm::raw_string_ostream out(report);
    if (llvm::verifyModule(*found->second, &out)) {
      ADD_FAILURE() << "stage " << int(stage) << ": " << out.str();
      return false;
    }
    return true;
  }
  /// True when every read-back module passes the verifier.
  bool allVerify() {
    bool sound = true;
    for (const auto &entry : modules)
      sound = verifies(entry.first) && sound;
    return sound;
  }

  /// The calls in stage \p stage of functions whose name begins with
  /// \p prefix.
  std::vector<llvm::CallInst *> callsTo(uint8_t stage, const std::string &prefix) {
    std::vector<llvm::CallInst *> calls;
    for (llvm::Function &function : *modules[stage])
      for (llvm::Instruction &instruction : llvm::instructions(function))
        if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
          if (call->getCalledFunction() && call->getCalledFunction()->getName().startswith(prefix))
            calls.push_back(call);
    return calls;
  }
  /// The single call of \p stage to a function named from \p prefix; null
  /// (with a failure showing the module) when there is not exactly one.
  llvm::CallInst *onlyCall(uint8_t stage, const std::string &prefix) {
    std::vector<llvm::CallInst *> calls = callsTo(stage, prefix);
    if (calls.size() != 1) {
      ADD_FAILURE() << calls.size() << " calls of " << prefix << "\n" << dump(stage);
      return nullptr;
    }
    return calls[0];
  }
  /// The IR text of stage \p stage.
  std::string dump(uint8_t stage) {
    std::string text;
    llvm::raw_string_ostream out(text);
    modules[stage]->print(out, nullptr);
    return out.str();
  }

  /// When set, called with each compiled tree before the link: reaches
  /// trees the front end itself would refuse.
  std::function<void(TreeNode &)> editCompiled;
  llvm::LLVMContext context;
  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *program = nullptr;
  std::map<uint8_t, std::unique_ptr<llvm::Module>> modules;
};

} // namespace qa

#endif // QA_TESTS_CORE_GLSL_FE_LLVM_CODEGEN_LINKEDPROGRAMFIXTURE_H
