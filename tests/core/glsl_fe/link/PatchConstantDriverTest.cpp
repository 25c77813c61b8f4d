// Patch constants through the loaded driver: in the modules the back-end
// stand-in receives from glLinkProgram, the evaluation stage reads each
// patch variable from the slot the control stage writes it to, whatever
// order the evaluation stage declares its patch inputs in; and a
// tessellation program and programs meeting the fixed-function path on
// either side link.
#include "tests/core/glsl_fe/link/TessellationVaryings.h"
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/Pass.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/InstCombine/InstCombine.h>
#include <llvm/Transforms/Scalar.h>
#include <llvm/Transforms/Utils.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

class PatchConstantDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(4, 4); }

  /// Every call, in every function of every module received since the last
  /// reset, to a function whose name holds \p part.
  std::vector<const llvm::CallInst *> callsTo(const char *part) {
    std::vector<const llvm::CallInst *> calls;
    for (const auto &module : modules)
      for (const llvm::Function &function : *module)
        for (const llvm::Instruction &instruction : llvm::instructions(function))
          if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
            if (call->getCalledFunction() && call->getCalledFunction()->getName().contains(part))
              calls.push_back(call);
    return calls;
  }

  bool receive() {
    modules.clear();
    for (uint32_t i = 0; i < backEnd.compileRequests(); ++i) {
      std::string error;
      std::unique_ptr<llvm::Module> parsed = parseRequestModule(backEnd, i, context, &error);
      if (!parsed) {
        ADD_FAILURE() << "request " << i << ": " << error;
        return false;
      }
      // The values written reach the writes through private storage;
      // promoting it makes them constants.
      llvm::legacy::FunctionPassManager passes(parsed.get());
      passes.add(llvm::createPromoteMemoryToRegisterPass());
      passes.add(llvm::createSROAPass());
      passes.add(llvm::createInstructionCombiningPass());
      passes.doInitialization();
      for (llvm::Function &function : *parsed)
        if (!function.isDeclaration())
          passes.run(function);
      passes.doFinalization();
      modules.push_back(std::move(parsed));
    }
    return true;
  }

  static int64_t constantOf(const llvm::Value *value) {
    const auto *constant = llvm::dyn_cast<llvm::ConstantInt>(value);
    return constant ? constant->getSExtValue() : -1;
  }

  StandInBackEnd backEnd;
  llvm::LLVMContext context;
  std::vector<std::unique_ptr<llvm::Module>> modules;
};

constexpr const char kVertex[] = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char kFragment[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
/// Writes pa = 5, pb = 6 and pc = 7 (and one tessellation level, 1).
constexpr const char kControl[] =
    "#version 440\nlayout(vertices = 3) out;\npatch out vec4 pa;\npatch out vec4 pb;\npatch out vec4 pc;\n"
    "void main() { pa = vec4(5.0); pb = vec4(6.0); pc = vec4(7.0); gl_TessLevelOuter[0] = 1.0;\n"
    "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position; }\n";

TEST_F(PatchConstantDriver, TheEvaluationStageReadsEachPatchVariableWhereTheControlStageWroteIt) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char *read;
    float written;
  };
  // The evaluation stage declares its patch inputs in the reverse order
  // and reads one of them.
  const Case cases[] = {{"pa", 5.0f}, {"pb", 6.0f}, {"pc", 7.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.read);
    backEnd.reset();
    const std::string evaluation = std::string("#version 440\nlayout(triangles) in;\n") +
                                   "patch in vec4 pc;\npatch in vec4 pb;\npatch in vec4 pa;\n"
                                   "void main() { gl_Position = " +
                                   c.read + "; }\n";
    std::string log;
    ASSERT_EQ(link({{GL_VERTEX_SHADER, kVertex},
                    {GL_TESS_CONTROL_SHADER, kControl},
                    {GL_TESS_EVALUATION_SHADER, evaluation},
                    {GL_FRAGMENT_SHADER, kFragment}},
                   log),
              1)
        << log;
    ASSERT_TRUE(receive());
    // The slot the control stage writes the value to.
    int64_t written = -1;
    for (const llvm::CallInst *call : callsTo("PatchConstantOutput")) {
      const auto *value = llvm::dyn_cast<llvm::ConstantFP>(call->getArgOperand(0));
      if (value && value->getValueAPF().convertToFloat() == c.written)
        written = constantOf(call->getArgOperand(4));
    }
    ASSERT_GE(written, 0) << "no write of " << c.written;
    const std::vector<const llvm::CallInst *> reads = callsTo("DSPatchConstInputVec");
    ASSERT_FALSE(reads.empty());
    for (const llvm::CallInst *read : reads)
      EXPECT_EQ(constantOf(read->getArgOperand(0)), written);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.reset();
}

TEST_F(PatchConstantDriver, TessellationAndFixedFunctionProgramsLink) {
  checkLinks({
      {"a tessellation program",
       {{GL_VERTEX_SHADER, kTessVertex},
        {GL_TESS_CONTROL_SHADER, kTessControl},
        {GL_TESS_EVALUATION_SHADER, kTessEvaluation},
        {GL_FRAGMENT_SHADER, kTessFragment}}},
      {"a vertex-only program writing texture coordinates",
       {{GL_VERTEX_SHADER, "#version 120\nvarying vec4 gl_TexCoord[2];\n"
                           "void main() { gl_TexCoord[0] = vec4(1.0); gl_TexCoord[1] = vec4(2.0);\n"
                           "  gl_Position = vec4(0.0); }\n"}}},
      {"a fragment-only program reading the facing flag",
       {{GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = vec4(float(gl_FrontFacing)); }\n"}}},
  });
}

} // namespace
} // namespace qa::test
