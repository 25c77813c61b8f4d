// Inputs the fragment stage makes itself, through the loaded driver: a
// fragment shader reading both the facing flag and the point coordinate
// links, and the module the back-end stand-in receives reads each of them
// (the facing flag as a system value, the point coordinate from the first
// two components of an input location of its own), whichever the shader
// reads first.
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace qa::test {
namespace {

class FragmentInputSlotsDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(4, 4); }

  /// The components read of each input location of \p module, by the
  /// linear index (location x 4 + component) of each input read.
  static std::map<int64_t, std::set<int64_t>> inputReads(const llvm::Module &module) {
    std::map<int64_t, std::set<int64_t>> reads;
    for (const llvm::Function &function : module)
      for (const llvm::Instruction &instruction : llvm::instructions(function))
        if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
          if (call->getCalledFunction() && call->getCalledFunction()->getName().startswith("orvx.OrvISA.DCL.inputVec"))
            if (const auto *index = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0)))
              reads[index->getSExtValue() / 4].insert(index->getSExtValue() % 4);
    return reads;
  }

  /// True when \p module calls the facing helper.
  static bool readsFacing(const llvm::Module &module) {
    const llvm::Function *facing = module.getFunction("OGL.frontFacing");
    return facing && !facing->use_empty();
  }

  StandInBackEnd backEnd;
  llvm::LLVMContext context;
};

TEST_F(FragmentInputSlotsDriver, TheFacingFlagAndThePointCoordinateEachTakeTheirOwnInput) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char *what;
    const char *fragment;
    bool readsUserInput;
  };
  const Case cases[] = {
      {"the facing flag read first",
       "#version 440\nin vec4 v;\nout vec4 o;\n"
       "void main() { o = vec4(gl_FrontFacing) + v + vec4(gl_PointCoord, 0.0, 0.0); }\n",
       true},
      {"the point coordinate read first",
       "#version 440\nin vec4 v;\nout vec4 o;\n"
       "void main() { o = vec4(gl_PointCoord, 0.0, 0.0) + v + vec4(gl_FrontFacing); }\n",
       true},
      {"no user input",
       "#version 440\nout vec4 o;\nvoid main() { o = vec4(gl_PointCoord, float(gl_FrontFacing), 1.0); }\n", false},
  };
  const std::string vertex = "#version 440\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    std::string log;
    ASSERT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, c.fragment}}, log), 1) << log;
    ASSERT_EQ(backEnd.compileRequests(), 2u);
    std::string error;
    std::unique_ptr<llvm::Module> fragment = parseRequestModule(backEnd, 1, context, &error);
    ASSERT_NE(fragment, nullptr) << error;
    EXPECT_TRUE(readsFacing(*fragment));
    // Each location read holds one input: the point coordinate's x and y,
    // and v's four components when the shader reads v.
    std::multiset<std::set<int64_t>> locations;
    for (const auto &location : inputReads(*fragment))
      locations.insert(location.second);
    std::multiset<std::set<int64_t>> expected = {{0, 1}};
    if (c.readsUserInput)
      expected.insert({0, 1, 2, 3});
    EXPECT_EQ(locations, expected);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.reset();
}

} // namespace
} // namespace qa::test
