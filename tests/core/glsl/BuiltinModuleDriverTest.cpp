// The fragment module of a program calling built-in functions, as the
// back-end stand-in receives it through the loaded driver: linked through
// glLinkProgram on a core context, it verifies, defines the double trunc
// helper once for its two calls, and multiplies the sine's result by
// 0.99997 on a GPU of product family 18 but not on a newer family.
#include "platform/backend/Zivido.h"
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <dlfcn.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kBuiltinModuleVertex = "#version 400\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";
constexpr const char* kBuiltinModuleFragment =
    "#version 400\nin vec4 v;\nuniform double d;\nuniform uint u;\nout vec4 c;\n"
    "void main() {\n"
    "  ivec2 e;\n"
    "  vec2 m = frexp(v.xy, e);\n"
    "  double t = trunc(d) + trunc(d * 2.0);\n"
    "  c = vec4(sin(v.x), pow(v.y, 2.0), m.x + float(e.y), float(findMSB(u)) + float(t));\n"
    "}\n";

struct ProductCase {
  const char* name;
  uint16_t deviceId;
  bool pooledEu;
  float sineFactor;
};

const ProductCase kProducts[] = {
    {"family18", 0x6B12, false, 0.99997f},
    {"family21", 0x7106, true, 1.0f},
};

class BuiltinModuleOnProduct : public ShaderCompileContext, public ::testing::WithParamInterface<ProductCase> {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.DeviceId = GetParam().deviceId;
    if (!GetParam().pooledEu)
      return gpu;
    // The pooled-EU parts need a pool the kernel reports.
    gpu.SubsliceTotal = 3;
    gpu.EuTotal = 18;
    gpu.PooledEu = 1;
    gpu.MinEuInPool = 9;
    return gpu;
  }

  /// The module of the fragment compile request (slot 8 or 14), parsed.
  std::unique_ptr<llvm::Module> fragmentModule() {
    const std::vector<uint32_t> slots = backEnd.compileSlots();
    uint32_t request = 0;
    while (request < slots.size() && slots[request] != 8 && slots[request] != 14)
      ++request;
    if (request == slots.size())
      return nullptr;
    std::string error;
    std::unique_ptr<llvm::Module> module = parseRequestModule(backEnd, request, context, &error);
    if (!module)
      ADD_FAILURE() << error;
    return module;
  }

  StandInBackEnd backEnd;
  llvm::LLVMContext context;
};

/// The calls of \p name in \p module.
uint32_t callCount(llvm::Module& module, const char* name) {
  uint32_t calls = 0;
  if (llvm::Function* function = module.getFunction(name))
    for (llvm::User* user : function->users())
      calls += llvm::isa<llvm::CallInst>(user);
  return calls;
}

/// The factor the one sine result is multiplied by; 1 when it is used
/// as it is, -1 when the module holds no single sine.
float sineFactor(llvm::Module& module) {
  llvm::Function* sine = module.getFunction("llvm.sin.f32");
  if (!sine || !sine->hasOneUse())
    return -1.0f;
  auto* call = llvm::dyn_cast<llvm::CallInst>(*sine->user_begin());
  if (!call || !call->hasOneUse())
    return -1.0f;
  auto* scaled = llvm::dyn_cast<llvm::BinaryOperator>(*call->user_begin());
  if (!scaled || scaled->getOpcode() != llvm::Instruction::FMul)
    return 1.0f;
  auto* factor = llvm::dyn_cast<llvm::ConstantFP>(scaled->getOperand(1));
  return factor ? factor->getValueAPF().convertToFloat() : -1.0f;
}

TEST_P(BuiltinModuleOnProduct, TheFragmentModuleTheBackEndReceives) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program, compiled(GL_VERTEX_SHADER, kBuiltinModuleVertex));
  gl("glAttachShader", program, compiled(GL_FRAGMENT_SHADER, kBuiltinModuleFragment));
  linkExpectingSuccess(program);

  std::unique_ptr<llvm::Module> module = fragmentModule();
  ASSERT_NE(module, nullptr);
  std::string report;
  llvm::raw_string_ostream out(report);
  EXPECT_FALSE(llvm::verifyModule(*module, &out)) << out.str();
  uint32_t truncDefinitions = 0;
  for (const llvm::Function& function : *module)
    truncDefinitions += function.getName().startswith("__builtin_trunc_f64") && !function.isDeclaration();
  EXPECT_EQ(truncDefinitions, 1u);
  EXPECT_EQ(callCount(*module, "__builtin_trunc_f64"), 2u);
  EXPECT_EQ(sineFactor(*module), GetParam().sineFactor);
  gl("glDeleteProgram", program);
  backEnd.reset();
}

INSTANTIATE_TEST_SUITE_P(Products, BuiltinModuleOnProduct, ::testing::ValuesIn(kProducts),
                         [](const ::testing::TestParamInfo<ProductCase>& info) { return info.param.name; });

} // namespace
} // namespace qa::test
