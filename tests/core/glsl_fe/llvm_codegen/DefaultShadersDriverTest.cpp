// Through the loaded driver: a program with an evaluation stage but no
// control stage links with the built-in control stage in front of it, and
// that stage's module is what the back end receives as the hull stage.
#include "platform/backend/Zivido.h"
#include "tests/core/glsl_fe/llvm_codegen/ModuleSoundness.h"
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>
#include <dlfcn.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Verifier.h>

#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

class DefaultControlStageContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }
};

// The output v is what the evaluation shaders read as v[], so with no control stage in the program
// the built-in one has to carry it across.
constexpr const char kDefaultShadersVertex[] = "#version 440\nout vec4 v;\nvoid main() { v = vec4(0.5); gl_Position = vec4(0.0); }\n";
constexpr const char kDefaultShadersFragment[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

TEST_F(DefaultControlStageContext, EvaluationWithoutControlStageLinks) {
  struct Case {
    const char *what;
    const char *evaluation;
  } cases[] = {
      {"reading no levels", "#version 440\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(1.0); }\n"},
      {"reading the outer and inner levels",
       "#version 440\nlayout(triangles) in;\nin vec4 v[];\n"
       "void main() { gl_Position = v[0] * gl_TessLevelOuter[1] + vec4(gl_TessLevelInner[0]); }\n"},
  };
  // The checks inside are non-fatal, so a failure in the first case does not hide the second. The
  // trace names the case in the report.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    EXPECT_EQ(link({{GL_VERTEX_SHADER, kDefaultShadersVertex}, {GL_TESS_EVALUATION_SHADER, c.evaluation},
                    {GL_FRAGMENT_SHADER, kDefaultShadersFragment}},
                   log),
              1)
        << log;
    // A successful link must also be silent: a mere warning in the log fails the test.
    EXPECT_EQ(log, "");
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

/// The value of the i32 constant global \p name; -1 when there is none.
int64_t globalValue(const llvm::Module &module, const char *name) {
  // A global without an initializer, or with one that is not an integer, also gives -1. A real
  // value of -1 could not be told from these, which does not matter for the counts of 3 compared
  // below.
  const llvm::GlobalVariable *global = module.getNamedGlobal(name);
  if (!global || !global->hasInitializer())
    return -1;
  const auto *value = llvm::dyn_cast<llvm::ConstantInt>(global->getInitializer());
  return value ? value->getSExtValue() : -1;
}

/// The call just before the entry function's return; null when there is
/// none.
const llvm::CallInst *lastCallBeforeReturn(const llvm::Module &module) {
  // Looks at the first block that ends in a return and gives null if the instruction before it is
  // not a call. The null-tolerant cast covers a block that holds nothing but the return.
  const llvm::Function *entry = module.getFunction("entry");
  if (!entry)
    return nullptr;
  for (const llvm::BasicBlock &block : *entry) {
    const llvm::Instruction *terminator = block.getTerminator();
    if (!terminator || !llvm::isa<llvm::ReturnInst>(terminator))
      continue;
    return llvm::dyn_cast_or_null<llvm::CallInst>(terminator->getPrevNode());
  }
  return nullptr;
}

TEST_F(DefaultControlStageContext, TheBackEndReceivesTheDefaultHullModule) {
  StandInBackEnd backEnd;
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  // Clears the recorder before linking, so the four requests counted below belong to this program:
  // three supplied stages plus the built-in one.
  backEnd.reset();
  const char evaluation[] = "#version 440\nlayout(triangles) in;\nin vec4 v[];\n"
                            "void main() { gl_Position = v[0] * gl_TessCoord.x; }\n";
  const GLuint program =
      linkedOf({{GL_VERTEX_SHADER, kDefaultShadersVertex}, {GL_TESS_EVALUATION_SHADER, evaluation}, {GL_FRAGMENT_SHADER, kDefaultShadersFragment}});
  ASSERT_NE(program, 0u);
  ASSERT_EQ(backEnd.compileRequests(), 4u) << "vertex, the default control stage, evaluation and fragment";

  // Declared before the module pointer so that it is destroyed after it, since an LLVM module must
  // not outlive its context.
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> hull;
  // The position of the hull request is not assumed. Modules are parsed in turn until one defines
  // the control-point count global, and the others are dropped at the end of their round.
  for (uint32_t r = 0; r < 4 && !hull; ++r) {
    std::string error;
    std::unique_ptr<llvm::Module> module = parseRequestModule(backEnd, r, context, &error);
    ASSERT_NE(module, nullptr) << error;
    if (module->getNamedGlobal("HSOutputControlPointCount"))
      hull = std::move(module);
  }
  ASSERT_NE(hull, nullptr) << "no request carries a hull module";

  std::string report;
  llvm::raw_string_ostream out(report);
  // verifyModule() returns true when the module is broken, hence the negative check.
  EXPECT_FALSE(llvm::verifyModule(*hull, &out)) << out.str();
  for (const llvm::Function &function : *hull) {
    const std::string name = function.getName().str();
    // A search limited to position 0 works as a prefix test, so functions outside the intrinsic
    // namespace are skipped.
    if (name.rfind("orvx.OrvISA.", 0) != 0)
      continue;
    std::string type;
    llvm::raw_string_ostream typeText(type);
    function.getFunctionType()->print(typeText);
    auto expected = kIntrinsicSignatures.find(name);
    // Fatal because the next check dereferences the entry. An intrinsic missing from the table
    // thus fails instead of being passed over.
    ASSERT_NE(expected, kIntrinsicSignatures.end()) << name;
    EXPECT_EQ(typeText.str(), expected->second) << name;
  }
  EXPECT_EQ(globalValue(*hull, "TessInputControlPointCount"), 3);
  EXPECT_EQ(globalValue(*hull, "HSOutputControlPointCount"), 3);

  const llvm::CallInst *last = lastCallBeforeReturn(*hull);
  ASSERT_NE(last, nullptr);
  // An indirect call has no called function, so this is checked before its name is read.
  ASSERT_NE(last->getCalledFunction(), nullptr);
  EXPECT_EQ(last->getCalledFunction()->getName().str(), "OGL.NOS.defaultTCSEnable");
  ASSERT_EQ(last->arg_size(), 1u);
  // The operand must be the result of the intrinsic call itself; a constant or a converted value
  // would fail the cast.
  const auto *id = llvm::dyn_cast<llvm::CallInst>(last->getArgOperand(0));
  ASSERT_NE(id, nullptr) << "the argument is the control-point id the stage read";
  ASSERT_NE(id->getCalledFunction(), nullptr);
  EXPECT_EQ(id->getCalledFunction()->getName().str(), "orvx.OrvISA.DCL.HSControlPointID");
  gl("glDeleteProgram", program);
  backEnd.reset();
}

} // namespace
} // namespace qa::test
