// Built-in function calls in whole stages compiled by the real front end and
// linked by the program link entry on a platform of a chosen product
// family: the fragment module verifies, defines each double rounding
// function once however often the shader calls it and clamps the sine on
// product families up to 18 only.
#include "tests/core/glsl_fe/link/LinkFixture.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace qa {
namespace {

constexpr uint8_t kBuiltinStageVertex = 0;
constexpr uint8_t kBuiltinStageFragment = 4;

class BuiltinStage : public LinkFixture {
protected:
  BuiltinStage() {
    std::memset(&platform, 0, sizeof platform);
    std::memset(&compiler, 0, sizeof compiler);
    platform.interface = &compiler;
    compilers.context->platform = &platform;
  }
  ~BuiltinStage() override {
    compilers.context->platform = nullptr;
    for (IntermediateShader *shader : outputs)
      if (shader)
        shader->release();
    delete program;
  }

  /// Links a vertex and a fragment shader for a GPU of \p productFamily;
  /// the fragment module read back from its bitcode, or null.
  std::unique_ptr<llvm::Module> linkFragment(int32_t productFamily, const char *vertex, const char *fragment) {
    compiler.platform.eProductFamily = ProductFamily(productFamily);
    KeptShader *first = compileKept(kBuiltinStageVertex, vertex);
    KeptShader *second = compileKept(kBuiltinStageFragment, fragment);
    if (!first || !second)
      return nullptr;
    CompileResult *compiles[] = {first->result, second->result};
    uint8_t linked = linkProgramGlsl(compiles, 2, &compilers.context->compiler, LinkBindings(),
                                     GeometryProgramParameters(), 0, outputs, &stageCount, &program);
    if (linked != 1) {
      ADD_FAILURE() << (program ? program->infoLog.getText() : "no program") << "\n"
                    << (program ? program->internalLog.getText() : "");
      return nullptr;
    }
    for (uint32_t i = 0; i < stageCount; ++i) {
      if (outputs[i]->getStage() != kBuiltinStageFragment)
        continue;
      const ByteBuffer &bytes = outputs[i]->getHandle()->module->bitcode();
      llvm::MemoryBufferRef buffer(llvm::StringRef(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                                   "fragment");
      llvm::Expected<std::unique_ptr<llvm::Module>> parsed = llvm::parseBitcodeFile(buffer, context);
      if (!parsed) {
        ADD_FAILURE() << llvm::toString(parsed.takeError());
        return nullptr;
      }
      return std::move(*parsed);
    }
    ADD_FAILURE() << "no fragment module";
    return nullptr;
  }

  ShaderPlatformBlock platform;
  VxcInterface compiler;
  llvm::LLVMContext context;
  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *program = nullptr;
};

/// The calls of \p name in \p module.
std::vector<llvm::CallInst *> callsOf(llvm::Module &module, const char *name) {
  std::vector<llvm::CallInst *> calls;
  if (llvm::Function *function = module.getFunction(name))
    for (llvm::User *user : function->users())
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(user))
        calls.push_back(call);
  return calls;
}

constexpr const char kVertexSource[] =
    "#version 400\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";
constexpr const char kFragmentSource[] =
    "#version 400\nin vec4 v;\nuniform double d;\nuniform uint u;\nout vec4 c;\n"
    "void main() {\n"
    "  ivec2 e;\n"
    "  vec2 m = frexp(v.xy, e);\n"
    "  double t = trunc(d) + trunc(d * 2.0);\n"
    "  c = vec4(sin(v.x), pow(v.y, 2.0), m.x + float(e.y), float(findMSB(u)) + float(t) + trunc(v.w));\n"
    "}\n";

/// The one sine call of \p module and the factor its result is scaled by;
/// 1 when it is used unscaled.
float sineScale(llvm::Module &module) {
  std::vector<llvm::CallInst *> sines = callsOf(module, "llvm.sin.f32");
  if (sines.size() != 1 || !sines[0]->hasOneUse())
    return -1.0f;
  auto *scaled = llvm::dyn_cast<llvm::BinaryOperator>(*sines[0]->user_begin());
  if (!scaled || scaled->getOpcode() != llvm::Instruction::FMul)
    return 1.0f;
  auto *factor = llvm::dyn_cast<llvm::ConstantFP>(scaled->getOperand(1));
  return factor ? factor->getValueAPF().convertToFloat() : -1.0f;
}

TEST_F(BuiltinStage, AFragmentShaderCallingBuiltinsLinksToASoundModule) {
  std::unique_ptr<llvm::Module> module = linkFragment(18, kVertexSource, kFragmentSource);
  ASSERT_NE(module, nullptr);
  std::string report;
  llvm::raw_string_ostream out(report);
  EXPECT_FALSE(llvm::verifyModule(*module, &out)) << out.str();

  uint32_t truncDefinitions = 0;
  for (const llvm::Function &function : *module)
    truncDefinitions += function.getName().startswith("__builtin_trunc_f64") && !function.isDeclaration();
  EXPECT_EQ(truncDefinitions, 1u);
  EXPECT_EQ(callsOf(*module, "__builtin_trunc_f64").size(), 2u);
  EXPECT_EQ(callsOf(*module, "llvm.trunc.f32").size(), 1u);
  EXPECT_EQ(callsOf(*module, "llvm.pow.f32").size(), 1u);
  EXPECT_EQ(callsOf(*module, "orvx.OrvISA.firstbitHi").size(), 1u);
  EXPECT_EQ(sineScale(*module), 0.99997f);
}

TEST_F(BuiltinStage, TheSineOfANewerProductFamilyIsNotScaled) {
  std::unique_ptr<llvm::Module> module = linkFragment(19, kVertexSource, kFragmentSource);
  ASSERT_NE(module, nullptr);
  EXPECT_FALSE(llvm::verifyModule(*module, nullptr));
  EXPECT_EQ(sineScale(*module), 1.0f);
}

} // namespace
} // namespace qa
