// A fragment shader with a loop left by a break, a switch whose first case
// falls through, and calls of asin and dFdy, through the loaded driver: it
// links, and the module the back-end stand-in receives passes the
// verifier, holds the blocks of those constructs in their order, defines
// the helpers it calls once each and only declares the driver's own
// y-inversion. And a mediump float local takes half storage: the simulated
// GPU's render-core family is above 10 and its product family is not 16,
// so the context's decision leaves the low-precision variant on.
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <llvm/IR/CFG.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char kHelperCallsVertex[] = "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";

constexpr const char kHelperCallsFragment[] = "#version 440\nin vec4 v;\nuniform int k;\nout vec4 c;\n"
                                   "void main() {\n"
                                   "  float s = 0.0;\n"
                                   "  for (;;) {\n"
                                   "    if (s > v.w) break;\n"
                                   "    s += asin(v.x);\n"
                                   "  }\n"
                                   "  switch (k) {\n"
                                   "  case 1: s += 1.0;\n"
                                   "  case 2: s += dFdy(v.y); break;\n"
                                   "  default: s -= 1.0;\n"
                                   "  }\n"
                                   "  c = vec4(s);\n"
                                   "}\n";

class HelperCallContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  /// The module of compile request \p index, parsed in \p context; null
  /// when its bitcode does not parse.
  std::unique_ptr<llvm::Module> receivedModule(uint32_t index, llvm::LLVMContext &context) {
    return parseRequestModule(backEnd, index, context);
  }

  StandInBackEnd backEnd;
};

std::vector<std::string> blockNames(const llvm::Function &function) {
  std::vector<std::string> names;
  for (const llvm::BasicBlock &block : function)
    names.push_back(block.getName().str());
  return names;
}

/// The successors of block \p name of \p function, in terminator order.
std::vector<std::string> successorNames(const llvm::Function &function, const char *name) {
  std::vector<std::string> names;
  for (const llvm::BasicBlock &block : function)
    if (block.getName() == name && block.getTerminator())
      for (const llvm::BasicBlock *next : llvm::successors(&block))
        names.push_back(next->getName().str());
  return names;
}

TEST_F(HelperCallContext, LoopSwitchAndHelperCallsReachTheBackEndAsOneSoundModule) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  backEnd.reset();
  std::string log;
  ASSERT_EQ(link({{GL_VERTEX_SHADER, kHelperCallsVertex}, {GL_FRAGMENT_SHADER, kHelperCallsFragment}}, log), 1) << log;
  EXPECT_EQ(log, "");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(backEnd.compileRequests(), 2u);

  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> fragment = receivedModule(1, context);
  ASSERT_NE(fragment, nullptr);
  std::string problems;
  llvm::raw_string_ostream out(problems);
  EXPECT_FALSE(llvm::verifyModule(*fragment, &out)) << out.str();

  const struct {
    const char *name;
    bool defined;
  } helpers[] = {{"ASIN.float", true}, {"OGL.InvertY", true}, {"OGL.NOS.InvertY", false}};
  for (const auto &h : helpers) {
    SCOPED_TRACE(h.name);
    const llvm::Function *function = fragment->getFunction(h.name);
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(!function->isDeclaration(), h.defined);
    // A second copy would carry a numbered name.
    EXPECT_EQ(fragment->getFunction(std::string(h.name) + "1"), nullptr);
  }

  // The loop without condition has no body block: its header holds the
  // if, whose break is the only way to the loop's end; the case for 1 and
  // the one for 2 follow in source order, then the default and the end.
  const std::vector<std::string> expected = {"CodeBB0",     "loop.header",  "if.then",        "if.end",
                                             "loop.end",    "switch.case",  "switch.case1",   "switch.default",
                                             "switch.end",  "EndBB"};
  const llvm::Function *body = nullptr;
  for (const llvm::Function &function : *fragment)
    for (const llvm::BasicBlock &block : function)
      if (block.getName() == "loop.header")
        body = &function;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(blockNames(*body), expected);
  const struct {
    const char *block;
    std::vector<std::string> successors;
  } edges[] = {
      {"loop.header", {"if.then", "if.end"}},
      {"if.then", {"loop.end"}},
      {"if.end", {"loop.header"}},
      {"loop.end", {"switch.default", "switch.case", "switch.case1"}},
      {"switch.case", {"switch.case1"}},
      {"switch.case1", {"switch.end"}},
      {"switch.default", {"switch.end"}},
  };
  for (const auto &e : edges) {
    SCOPED_TRACE(e.block);
    EXPECT_EQ(successorNames(*body, e.block), e.successors);
  }
  backEnd.reset();
}

/// Whether a variable of the fragment module lives in half storage: an
/// alloca of an array of half.
bool hasHalfStorage(const llvm::Module &module) {
  for (const llvm::Function &function : module)
    for (const llvm::BasicBlock &block : function)
      for (const llvm::Instruction &instruction : block)
        if (const auto *alloca = llvm::dyn_cast<llvm::AllocaInst>(&instruction)) {
          llvm::Type *type = alloca->getAllocatedType();
          while (type->isArrayTy())
            type = type->getArrayElementType();
          if (type->isHalfTy())
            return true;
        }
  return false;
}

/// Precision qualifiers choose storage in OpenGL ES shaders only.
class EsHelperCallContext : public HelperCallContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

/// The simulated GPU's render-core family is 12 and its product family
/// 18, so the context's decision leaves the low-precision variant on for
/// OpenGL ES shaders; desktop GLSL gives the qualifiers no meaning.
TEST_F(EsHelperCallContext, AMediumFloatLocalHasHalfStorageWhereTheContextAllowsIt) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const struct {
    const char *precision;
    bool half;
  } cases[] = {{"mediump", true}, {"highp", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.precision);
    backEnd.reset();
    const char *vertex = "#version 310 es\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";
    const std::string fragment = std::string("#version 310 es\nprecision highp float;\nin vec4 v;\nout vec4 c;\n"
                                             "void main() { ") +
                                 c.precision + " float m = v.x * 0.5; c = vec4(m); }\n";
    std::string log;
    ASSERT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}, log), 1) << log;
    ASSERT_EQ(backEnd.compileRequests(), 2u);
    llvm::LLVMContext context;
    std::unique_ptr<llvm::Module> module = receivedModule(1, context);
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(llvm::verifyModule(*module, nullptr));
    EXPECT_EQ(hasHalfStorage(*module), c.half);
  }
  backEnd.reset();
}

} // namespace
} // namespace qa::test
