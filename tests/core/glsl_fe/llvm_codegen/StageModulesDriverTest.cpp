// Stage modules as the back-end stand-in receives them from glLinkProgram:
// barriers emit their fences and group barriers in source order, an early
// return from a fragment main ends its path at the stage's end block, and
// a tessellation program whose control stage assigns its outputs hands on
// modules that verify and write those outputs.
#include "tests/core/glsl_fe/link/TessellationVaryings.h"
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char kStageModulesVertex[] = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char kEvaluation[] = "#version 440\nlayout(triangles) in;\nvoid main() {}\n";
constexpr const char kStageModulesFragment[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

class StageModuleContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  /// Links \p stages through GL and parses every module the stand-in
  /// received into modules; false (with a failure) when the link failed or
  /// a module does not parse or verify.
  bool linkAndReceive(const std::vector<StageSource> &stages) {
    backEnd.reset();
    modules.clear();
    std::string log;
    EXPECT_EQ(link(stages, log), 1) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(backEnd.compileRequests(), uint32_t(stages.size()));
    EXPECT_TRUE(parseRequestModules(backEnd, context, modules, true));
    return !::testing::Test::HasFailure();
  }

  /// The calls of every received module's entry function to functions
  /// named \p prefix..., in module and instruction order. (The helpers the
  /// module defines are left out: they only wrap what the entry calls.)
  std::vector<const llvm::CallInst *> callsTo(const std::string &prefix) const {
    std::vector<const llvm::CallInst *> calls;
    for (const auto &module : modules)
      if (const llvm::Function *entry = module->getFunction("entry"))
        for (const llvm::Instruction &instruction : llvm::instructions(*entry))
          if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
            if (call->getCalledFunction() && call->getCalledFunction()->getName().startswith(prefix))
              calls.push_back(call);
    return calls;
  }

  StandInBackEnd backEnd;
  llvm::LLVMContext context;
  std::vector<std::unique_ptr<llvm::Module>> modules;
};

/// A barrier-family call as "fence(f0 f1 f2 f3 f4 f5)", "group" or "sync".
std::string describeSync(const llvm::CallInst &call) {
  std::string name = call.getCalledFunction()->getName().str();
  if (name == "orvx.OrvISA.threadgroupbarrier")
    return "group";
  if (name == "orvx.OrvISA.globalSync")
    return "sync";
  std::string text = "fence(";
  for (unsigned i = 0; i < call.arg_size(); ++i) {
    auto *flag = llvm::dyn_cast<llvm::ConstantInt>(call.getArgOperand(i));
    text += (i ? " " : "") + std::string(flag ? (flag->isOne() ? "1" : "0") : "?");
  }
  return text + ")";
}

TEST_F(StageModuleContext, BarriersEmitTheirSynchronisationInSourceOrder) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char *what;
    std::vector<StageSource> stages;
    std::vector<std::string> synchronisation;
  };
  const Case cases[] = {
      {"compute of 8 x 8: barrier() then memoryBarrierShared()",
       {{GL_COMPUTE_SHADER, "#version 440\nlayout(local_size_x = 8, local_size_y = 8) in;\n"
                            "void main() { barrier(); memoryBarrierShared(); }\n"}},
       {"fence(1 0 0 0 0 1)", "group", "fence(1 0 0 0 0 1)"}},
      {"tessellation control with one output vertex: the fence alone",
       {{GL_VERTEX_SHADER, kStageModulesVertex},
        {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 1) out;\nvoid main() { barrier(); }\n"},
        {GL_TESS_EVALUATION_SHADER, kEvaluation},
        {GL_FRAGMENT_SHADER, kStageModulesFragment}},
       {"fence(1 0 0 0 0 1)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!linkAndReceive(c.stages))
      continue;
    std::vector<std::string> synchronisation;
    for (const llvm::CallInst *call : callsTo("orvx.OrvISA."))
      if (call->getCalledFunction()->getName() == "orvx.OrvISA.memoryfence" ||
          call->getCalledFunction()->getName() == "orvx.OrvISA.threadgroupbarrier" ||
          call->getCalledFunction()->getName() == "orvx.OrvISA.globalSync")
        synchronisation.push_back(describeSync(*call));
    EXPECT_EQ(synchronisation, c.synchronisation);
  }
  backEnd.reset();
}

/// The float constants stored in \p block.
std::vector<double> storedConstants(const llvm::BasicBlock &block) {
  std::vector<double> values;
  for (const llvm::Instruction &instruction : block)
    if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
      if (const auto *value = llvm::dyn_cast<llvm::ConstantFP>(store->getValueOperand()))
        values.push_back(value->getValueAPF().convertToDouble());
  return values;
}

TEST_F(StageModuleContext, AnEarlyReturnFromAFragmentMainEndsItsPathAtTheEndBlock) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  ASSERT_TRUE(linkAndReceive({{GL_VERTEX_SHADER, kStageModulesVertex},
                              {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nuniform int n;\n"
                                                   "void main() { c = vec4(0.0);\n"
                                                   "  if (n > 1) { c.x = 0.5; return; c.y = 2.0; }\n"
                                                   "  c.z = 1.0; }\n"}}));
  // The if's then-block stores 0.5 and branches straight to "EndBB"; the
  // statement after the return is never emitted, the one after the if is.
  const llvm::Function *entry = nullptr;
  const llvm::BasicBlock *then = nullptr;
  for (const auto &module : modules)
    if (const llvm::Function *function = module->getFunction("entry"))
      for (const llvm::BasicBlock &block : *function)
        if (block.getName() == "if.then") {
          entry = function;
          then = &block;
        }
  ASSERT_NE(then, nullptr);
  EXPECT_EQ(storedConstants(*then), std::vector<double>{0.5});
  auto *branch = llvm::dyn_cast<llvm::BranchInst>(then->getTerminator());
  ASSERT_NE(branch, nullptr);
  ASSERT_TRUE(branch->isUnconditional());
  EXPECT_EQ(branch->getSuccessor(0)->getName(), "EndBB");
  std::vector<double> everywhere;
  for (const llvm::BasicBlock &block : *entry)
    for (double value : storedConstants(block))
      everywhere.push_back(value);
  EXPECT_EQ(std::count(everywhere.begin(), everywhere.end(), 2.0), 0);
  EXPECT_EQ(std::count(everywhere.begin(), everywhere.end(), 1.0), 1);
  backEnd.reset();
}

TEST_F(StageModuleContext, ATessellationProgramWritesTheOutputsItsControlStageAssigns) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  ASSERT_TRUE(linkAndReceive({{GL_VERTEX_SHADER, kTessVertex},
                              {GL_TESS_CONTROL_SHADER, kTessControl},
                              {GL_TESS_EVALUATION_SHADER, kTessEvaluation},
                              {GL_FRAGMENT_SHADER, kTessFragment}}));
  // Every assignment to a per-vertex output writes a control point for
  // each slot it stored to: ta, tc, td (twice, the second for the
  // increment), tp, the block's vec4 member, the two columns of its mat2
  // member and the position.
  EXPECT_EQ(callsTo("orvx.OrvISA.OutputTessControlPoint").size(), 9u);
  // The three outer levels and the inner one each write their factor.
  EXPECT_EQ(callsTo("OGL.NOS.outerTessFactor").size(), 3u);
  EXPECT_EQ(callsTo("OGL.NOS.innerTessFactor").size(), 1u);
  backEnd.reset();
}

} // namespace
} // namespace qa::test
