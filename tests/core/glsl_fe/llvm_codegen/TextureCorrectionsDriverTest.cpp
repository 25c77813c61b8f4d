// Texture coordinate corrections through the loaded driver: a fragment
// shader with a rectangle lookup, a plain and a gradient cube lookup and a
// texel fetch with offset links, and the module the back-end stand-in
// receives verifies, scales only the rectangle coordinates by the factors
// its driver uniforms stored for its unit, normalises only the plain cube
// direction, and names each sampler's binding in its resource pointers'
// address spaces.
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <dlfcn.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char kCorrectedVertex[] = "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";

constexpr const char kCorrectedFragment[] =
    "#version 440\n"
    "in vec4 v;\n"
    "layout(binding = 1) uniform sampler2DRect rect;\n"
    "layout(binding = 2) uniform samplerCube cube;\n"
    "layout(binding = 4) uniform samplerCube graded;\n"
    "layout(binding = 5) uniform sampler2D fetched;\n"
    "out vec4 c;\n"
    "void main() {\n"
    "  vec4 s = texture(rect, v.xy);\n"
    "  s += texture(cube, v.xyz);\n"
    "  s += textureGrad(graded, v.xyz, v.xyz * 0.5, v.zyx);\n"
    "  s += texelFetchOffset(fetched, ivec2(v.xy), 0, ivec2(1, 2));\n"
    "  c = s;\n"
    "}\n";

class TextureCorrectionsContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
  StandInBackEnd backEnd;
};

std::vector<llvm::CallInst *> callsNamed(llvm::Module &module, llvm::StringRef prefix) {
  std::vector<llvm::CallInst *> calls;
  for (llvm::Function &function : module)
    for (llvm::Instruction &instruction : llvm::instructions(function))
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (call->getCalledFunction() && call->getCalledFunction()->getName().startswith(prefix))
          calls.push_back(call);
  return calls;
}

/// The address spaces of \p call's pointer operands.
std::set<uint32_t> pointerSpaces(const llvm::CallInst *call) {
  std::set<uint32_t> spaces;
  for (const llvm::Value *operand : call->args())
    if (operand->getType()->isPointerTy())
      spaces.insert(operand->getType()->getPointerAddressSpace());
  return spaces;
}

/// True when \p value is computed from a call of \p callee, through
/// element extraction.
bool comesFrom(const llvm::Value *value, const llvm::CallInst *callee) {
  const auto *element = llvm::dyn_cast<llvm::ExtractElementInst>(value);
  return element && element->getVectorOperand() == callee;
}

TEST_F(TextureCorrectionsContext, RectangleCubeAndFetchLookupsTakeTheirCorrections) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  std::string log;
  ASSERT_EQ(link({{GL_VERTEX_SHADER, kCorrectedVertex}, {GL_FRAGMENT_SHADER, kCorrectedFragment}}, log), 1) << log;
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(backEnd.compileRequests(), 2u);

  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> fragment = parseRequestModule(backEnd, 1, context);
  ASSERT_NE(fragment, nullptr);
  std::string problems;
  llvm::raw_string_ostream out(problems);
  EXPECT_FALSE(llvm::verifyModule(*fragment, &out)) << out.str();

  std::vector<llvm::CallInst *> samples = callsNamed(*fragment, "orvx.OrvISA.sampleptr");
  std::vector<llvm::CallInst *> gradients = callsNamed(*fragment, "orvx.OrvISA.sampleDptr");
  std::vector<llvm::CallInst *> fetches = callsNamed(*fragment, "orvx.OrvISA.ldptr");
  std::vector<llvm::CallInst *> normalisations = callsNamed(*fragment, "OGL.cubeCoordsNormalization");
  ASSERT_EQ(samples.size(), 2u);
  ASSERT_EQ(gradients.size(), 1u);
  ASSERT_EQ(fetches.size(), 1u);
  ASSERT_EQ(normalisations.size(), 1u) << "only the plain cube lookup is normalised";

  // Each lookup names its binding: texture 0x30000 + binding, sampler
  // 0x80000 + binding.
  llvm::CallInst *rectSample = nullptr;
  llvm::CallInst *cubeSample = nullptr;
  for (llvm::CallInst *call : samples) {
    std::set<uint32_t> spaces = pointerSpaces(call);
    if (spaces == std::set<uint32_t>{0x30001, 0x80001})
      rectSample = call;
    else if (spaces == std::set<uint32_t>{0x30002, 0x80002})
      cubeSample = call;
  }
  ASSERT_NE(rectSample, nullptr);
  ASSERT_NE(cubeSample, nullptr);
  EXPECT_EQ(pointerSpaces(gradients[0]), (std::set<uint32_t>{0x30004, 0x80004}));
  EXPECT_TRUE(pointerSpaces(fetches[0]).count(0x30005));

  // The rectangle's u and v are multiplied by its factors; the cube
  // direction is the normalisation's result.
  for (unsigned i = 0; i < 2; ++i) {
    auto *product = llvm::dyn_cast<llvm::BinaryOperator>(rectSample->getArgOperand(i));
    ASSERT_NE(product, nullptr) << i;
    EXPECT_EQ(product->getOpcode(), llvm::Instruction::FMul) << i;
  }
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_TRUE(comesFrom(cubeSample->getArgOperand(i), normalisations[0])) << i;
  // A texel fetch is not scaled and the gradient cube is not normalised:
  // nothing but the rectangle multiplies by a loaded factor.
  // The rectangle's reference first stores its driver uniforms' two
  // factors into its unit's entry, which the lookup then reads.
  std::vector<std::string> factorStores, factorLoads;
  for (llvm::Function &function : *fragment)
    for (llvm::Instruction &instruction : llvm::instructions(function)) {
      auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
      auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction);
      llvm::Value *pointer = store ? store->getPointerOperand() : load ? load->getPointerOperand() : nullptr;
      auto *address = pointer ? llvm::dyn_cast<llvm::GetElementPtrInst>(pointer) : nullptr;
      if (!address || address->getPointerOperand()->getName() != "TextureCorrUniformsRectSizesF")
        continue;
      std::string entry;
      for (unsigned i = 2; i < address->getNumOperands(); ++i) {
        auto *index = llvm::dyn_cast<llvm::ConstantInt>(address->getOperand(i));
        entry += (i > 2 ? "." : "") + (index ? std::to_string(index->getZExtValue()) : std::string("?"));
      }
      (store ? factorStores : factorLoads).push_back(entry);
    }
  EXPECT_EQ(factorStores, (std::vector<std::string>{"1.0", "1.1"}));
  EXPECT_EQ(factorLoads, (std::vector<std::string>{"1.0", "1.1"}));
  backEnd.reset();
}

} // namespace
} // namespace qa::test
