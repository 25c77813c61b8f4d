// The link of a program with an evaluation stage but no control stage: the
// linker adds the built-in control stage after the generated ones and marks
// the program as using it.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qa {
namespace {

// These numbers serve both as the value getStage() returns and as the index into mShadersMetadata.
constexpr uint8_t kVertex = 0;
constexpr uint8_t kTessControl = 1;
constexpr uint8_t kTessEvaluation = 2;
constexpr uint8_t kFragment = 4;

// Holds the results of a single link. A second link() in the same test would overwrite the output
// slots without releasing what they held, so each test calls it once.
class DefaultControlStageLink : public LinkFixture {
protected:
  // Slots the linker did not fill stay null and are skipped; deleting a null program is harmless
  // when no link ran.
  ~DefaultControlStageLink() override {
    for (IntermediateShader *shader : outputs)
      if (shader)
        shader->release();
    delete program;
  }

  // A source that does not compile ends the call before the linker runs and leaves program null,
  // which is why the assertions below test program before reading its log. The 0 among the
  // arguments asks for a program that is not separable.
  bool link(const std::vector<std::pair<uint8_t, const char *>> &sources) {
    std::vector<CompileResult *> compiles;
    for (const auto &source : sources) {
      KeptShader *shader = compileKept(source.first, source.second);
      if (!shader)
        return false;
      compiles.push_back(shader->result);
    }
    return linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &compilers.context->compiler,
                           LinkBindings(), GeometryProgramParameters(), 0, outputs, &stageCount, &program) == 1;
  }

  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *program = nullptr;
};

constexpr const char kVertexSource[] = "#version 440\nout vec4 v;\nvoid main() { v = vec4(0.5); gl_Position = v; }\n";
constexpr const char kEvaluationSource[] =
    "#version 440\nlayout(triangles) in;\nin vec4 v[];\nvoid main() { gl_Position = v[0] * gl_TessLevelOuter[1]; }\n";
constexpr const char kFragmentSource[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

TEST_F(DefaultControlStageLink, HullModuleCopiesControlPointsAndEnablesDefaultLevels) {
  ASSERT_TRUE(link({{kVertex, kVertexSource}, {kTessEvaluation, kEvaluationSource}, {kFragment, kFragmentSource}}))
      << (program ? program->infoLog.getText() : "");
  // Three shaders go in, so the fourth stage can only be the added one.
  ASSERT_EQ(stageCount, 4u);
  IntermediateShader *control = outputs[stageCount - 1];
  ASSERT_EQ(control->getStage(), kTessControl) << "the default stage follows the generated ones";
  EXPECT_EQ(program->hasDefaultTessControl, 1);
  ASSERT_NE(program->mShadersMetadata[kTessControl], nullptr);
  EXPECT_TRUE(program->mShadersMetadata[kTessControl]->mPackedFlags & PackedFlag::InternalStage);

  const ByteBuffer &bytes = control->getHandle()->module->bitcode();
  // The context is declared before the module and so destroyed after it, as LLVM requires.
  llvm::LLVMContext context;
  auto parsed = llvm::parseBitcodeFile(
      llvm::MemoryBufferRef(llvm::StringRef(reinterpret_cast<const char *>(bytes.data()), bytes.size()), "hull"),
      context);
  ASSERT_TRUE(bool(parsed));
  std::unique_ptr<llvm::Module> module = std::move(*parsed);
  // verifyModule returns true for a broken module, hence the negated check.
  EXPECT_FALSE(llvm::verifyModule(*module, nullptr));
  // The evaluation shader takes triangles, so the control stage must receive and emit 3 points per
  // patch.
  for (const char *name : {"TessInputControlPointCount", "HSOutputControlPointCount"}) {
    const llvm::GlobalVariable *global = module->getGlobalVariable(name);
    ASSERT_NE(global, nullptr) << name;
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(global->getInitializer())->getZExtValue(), 3u) << name;
  }
  const llvm::Function *entry = module->getFunction("entry");
  ASSERT_NE(entry, nullptr);
  const llvm::ReturnInst *ret = llvm::dyn_cast<llvm::ReturnInst>(entry->back().getTerminator());
  ASSERT_NE(ret, nullptr);
  // The enable call must stand directly before the return that ends the last block. getPrevNode
  // gives null when the return is alone in its block, hence the cast that accepts null.
  const auto *enable = llvm::dyn_cast_or_null<llvm::CallInst>(ret->getPrevNode());
  ASSERT_NE(enable, nullptr);
  EXPECT_EQ(enable->getCalledFunction()->getName(), "OGL.NOS.defaultTCSEnable");
  // The call's first argument must itself be the call that fetches the control point's id, not a
  // constant.
  const auto *pointId = llvm::dyn_cast<llvm::CallInst>(enable->getArgOperand(0));
  ASSERT_NE(pointId, nullptr);
  EXPECT_EQ(pointId->getCalledFunction()->getName(), "orvx.OrvISA.DCL.HSControlPointID");
}

TEST_F(DefaultControlStageLink, ProgramWithItsOwnControlStageGetsNoDefault) {
  ASSERT_TRUE(link({{kVertex, kVertexSource},
                    {kTessControl, "#version 440\nlayout(vertices = 3) out;\nvoid main() {}\n"},
                    {kTessEvaluation, "#version 440\nlayout(triangles) in;\n"
                                      "void main() { gl_Position = vec4(gl_TessLevelOuter[1]); }\n"},
                    {kFragment, kFragmentSource}}))
      << (program ? program->infoLog.getText() : "");
  // The count is 4 here as well, this time from four supplied shaders, so it cannot tell the two
  // situations apart; the flag and the metadata bit below do.
  EXPECT_EQ(stageCount, 4u);
  EXPECT_EQ(program->hasDefaultTessControl, 0);
  EXPECT_FALSE(program->mShadersMetadata[kTessControl]->mPackedFlags & PackedFlag::InternalStage);
}

} // namespace
} // namespace qa
