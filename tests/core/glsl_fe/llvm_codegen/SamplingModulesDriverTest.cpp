// A fragment shader that uses every family of texture built-in (plain,
// bias, explicit level, gradients, offset, projective, depth compare,
// fetch, multisample fetch, the three gathers and the level-of-detail
// query), linked through the loaded driver: the link succeeds with the
// back-end stand-in compiling both stages, and the fragment module the
// stand-in receives passes the verifier and calls the intrinsic of each
// lookup (the cube gradients through the projected face, the four-offset
// gather as four gathers, the multisample fetch after its control-surface
// read).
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

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char kSamplingVertex[] = "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";

constexpr const char kSamplingFragment[] =
    "#version 440\n"
    "in vec4 v;\n"
    "uniform sampler2D plain;\n"
    "uniform samplerCube cube;\n"
    "uniform sampler2DShadow shadow;\n"
    "uniform isampler2D fetched;\n"
    "uniform sampler2DMS multi;\n"
    "uniform sampler2D gathered;\n"
    "out vec4 c;\n"
    "void main() {\n"
    "  vec4 s = texture(plain, v.xy);\n"
    "  s += texture(plain, v.xy, 0.5);\n"
    "  s += textureLod(plain, v.xy, 1.0);\n"
    "  s += textureOffset(plain, v.xy, ivec2(1, -1));\n"
    "  s += textureProj(plain, v.xyz);\n"
    "  s += textureGather(gathered, v.xy);\n"
    "  s += textureGatherOffset(gathered, v.xy, ivec2(1, 0));\n"
    "  s += vec4(textureQueryLod(plain, v.xy), 0.0, 0.0);\n"
    "  s += textureGrad(cube, v.xyz, v.xyz * 0.5, v.zyx);\n"
    "  s += vec4(texture(shadow, v.xyz));\n"
    "  s += vec4(texelFetchOffset(fetched, ivec2(v.xy), 0, ivec2(1, 2)));\n"
    "  s += texelFetch(multi, ivec2(v.xy), 3);\n"
    "  s += textureGatherOffsets(gathered, v.xy, ivec2[4](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 1)));\n"
    "  c = s;\n"
    "}\n";

class SamplingModuleContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
  StandInBackEnd backEnd;
};

/// The calls of each "orvx.OrvISA." intrinsic in \p module by the name
/// before its overload suffixes.
std::map<std::string, std::vector<llvm::CallInst *>> intrinsicCalls(llvm::Module &module) {
  std::map<std::string, std::vector<llvm::CallInst *>> calls;
  for (llvm::Function &function : module)
    for (llvm::Instruction &instruction : llvm::instructions(function))
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (llvm::Function *callee = call->getCalledFunction()) {
          llvm::StringRef name = callee->getName();
          if (!name.consume_front("orvx.OrvISA."))
            continue;
          calls[name.split('.').first.str()].push_back(call);
        }
  return calls;
}

TEST_F(SamplingModuleContext, EverySamplingFamilyReachesTheBackEndInOneSoundModule) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  std::string log;
  ASSERT_EQ(link({{GL_VERTEX_SHADER, kSamplingVertex}, {GL_FRAGMENT_SHADER, kSamplingFragment}}, log), 1) << log;
  EXPECT_EQ(log, "");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(backEnd.compileRequests(), 2u);

  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> fragment = parseRequestModule(backEnd, 1, context);
  ASSERT_NE(fragment, nullptr);
  std::string problems;
  llvm::raw_string_ostream out(problems);
  EXPECT_FALSE(llvm::verifyModule(*fragment, &out)) << out.str();

  std::map<std::string, std::vector<llvm::CallInst *>> calls = intrinsicCalls(*fragment);
  const struct {
    const char *intrinsic;
    size_t count;
  } expected[] = {
      // Plain, with an offset and projective.
      {"sampleptr", 3},
      {"sampleBptr", 1},
      {"sampleLptr", 1},
      {"sampleDptr", 1},
      {"sampleCptr", 1},
      {"ldptr", 1},
      {"ldmcsptr", 1},
      {"ldmsptr", 1},
      {"gather4ptr", 1},
      // One for the single offset, four for the four offsets.
      {"gather4POptr", 5},
      {"lodptr", 1},
  };
  for (const auto &e : expected)
    EXPECT_EQ(calls[e.intrinsic].size(), e.count) << e.intrinsic;

  // The cube gradients sample the projected face: the face operand is the
  // merge block's PHI, and the texel fetch's offsets are folded away.
  ASSERT_EQ(calls["sampleDptr"].size(), 1u);
  EXPECT_TRUE(llvm::isa<llvm::PHINode>(calls["sampleDptr"][0]->getArgOperand(6)));
  ASSERT_EQ(calls["ldptr"].size(), 1u);
  for (unsigned i = 5; i < 8; ++i) {
    auto *offset = llvm::dyn_cast<llvm::ConstantInt>(calls["ldptr"][0]->getArgOperand(i));
    ASSERT_NE(offset, nullptr);
    EXPECT_TRUE(offset->isZero());
  }
  backEnd.reset();
}

} // namespace
} // namespace qa::test
