// The link-time optimisations through the loaded driver: every program of
// the in-process rows links through glLinkProgram, an output no later
// stage reads is not written by the module the back end receives, and the
// fragment module samples the discard condition before the work the discard
// does not need, unless "OGL_discardOptEnable" is 0.
#include "tests/core/glsl_fe/link/LinkOptimisationRows.h"
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

using namespace optimisation_rows;

std::vector<StageSource> glStages(const RowSources &sources) {
  static constexpr GLenum kTypes[] = {GL_VERTEX_SHADER, GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
                                      GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};
  std::vector<StageSource> stages;
  for (const auto &source : sources)
    stages.push_back({kTypes[source.first], source.second});
  return stages;
}

constexpr const char kDiscardAfterWork[] = "uniform vec4 u;\nvarying vec4 b;\n"
                                           "void main() { vec4 q = u * 2.0; if (u.x < 0.5) discard;\n"
                                           "  gl_FragColor = b * q; }\n";
constexpr const char kVertexWritingAB[] = "varying vec4 a;\nvarying vec4 b;\n"
                                          "void main() { a = vec4(1.0); b = vec4(2.0); gl_Position = vec4(0.0); }\n";

class OptimisationsThroughGl : public ShaderCompileContext {
protected:
  /// Links \p stages through GL and parses the module of each compile
  /// request, in stage order; false (with a failure) when the link or a
  /// module fails.
  bool linkAndReceive(const std::vector<StageSource> &stages) {
    backEnd.reset();
    modules.clear();
    std::string log;
    EXPECT_EQ(link(stages, log), 1) << log;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(parseRequestModules(backEnd, context, modules, false));
    EXPECT_EQ(modules.size(), stages.size());
    return !::testing::Test::HasFailure() && modules.size() == stages.size();
  }

  /// The positions in module \p index's entry function of the instructions
  /// \p matches accepts, in order.
  std::vector<uint32_t> positionsIn(uint32_t index,
                                    const std::function<bool(const llvm::Instruction &)> &matches) const {
    std::vector<uint32_t> positions;
    const llvm::Function *entry = modules[index]->getFunction("entry");
    uint32_t position = 0;
    for (const llvm::Instruction &instruction : llvm::instructions(*entry)) {
      if (matches(instruction))
        positions.push_back(position);
      ++position;
    }
    return positions;
  }

  static std::function<bool(const llvm::Instruction &)> callTo(const std::string &prefix) {
    return [prefix](const llvm::Instruction &instruction) {
      const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
      return call && call->getCalledFunction() && call->getCalledFunction()->getName().startswith(prefix);
    };
  }

  /// A float multiplication by the constant 2.0.
  static bool doubles(const llvm::Instruction &instruction) {
    if (instruction.getOpcode() != llvm::Instruction::FMul)
      return false;
    for (const llvm::Value *operand : instruction.operands())
      if (const auto *constant = llvm::dyn_cast<llvm::ConstantFP>(operand))
        if (constant->isExactlyValue(2.0))
          return true;
    return false;
  }

  /// Whether the fragment module (the last) discards before it doubles u.
  bool discardsBeforeTheWork() const {
    const std::vector<uint32_t> discards = positionsIn(1, callTo("orvx.OrvISA.discard"));
    const std::vector<uint32_t> work = positionsIn(1, doubles);
    EXPECT_EQ(discards.size(), 1u);
    EXPECT_FALSE(work.empty());
    return !discards.empty() && !work.empty() && discards.front() < work.front();
  }

  StandInBackEnd backEnd;
  llvm::LLVMContext context;
  std::vector<std::unique_ptr<llvm::Module>> modules;
};

TEST_F(OptimisationsThroughGl, EveryRowsProgramLinks) {
  std::vector<std::pair<std::string, RowSources>> programs;
  for (const DemotionRow &row : demotionRows())
    programs.emplace_back(row.what, row.sources);
  for (const auto &rows : {positionRows(), colourRows(), passThroughRows()})
    for (const ShapeRow &row : rows)
      programs.emplace_back(row.what, row.sources);
  for (const auto &rows : {discardRows(), blurRows()})
    for (const OrderRow &row : rows)
      programs.emplace_back(row.what, row.sources);
  for (const auto &program : programs) {
    SCOPED_TRACE(program.first);
    std::string log;
    EXPECT_EQ(link(glStages(program.second), log), 1) << log;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(OptimisationsThroughGl, AnOutputNoLaterStageReadsIsNotWritten) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char *what;
    const char *fragment;
    size_t outputs;
  };
  // gl_Position and each output the fragment stage reads.
  const Case cases[] = {
      {"the fragment stage reads b", "varying vec4 b;\nvoid main() { gl_FragColor = b; }\n", 2},
      {"the fragment stage reads a and b", "varying vec4 a;\nvarying vec4 b;\nvoid main() { gl_FragColor = a + b; }\n",
       3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(linkAndReceive({{GL_VERTEX_SHADER, kVertexWritingAB}, {GL_FRAGMENT_SHADER, c.fragment}}));
    EXPECT_EQ(positionsIn(0, callTo("orvx.OrvISA.OUTPUT")).size(), c.outputs);
  }
}

TEST_F(OptimisationsThroughGl, TheFragmentModuleDiscardsBeforeTheWorkTheDiscardDoesNotNeed) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  ASSERT_TRUE(linkAndReceive({{GL_VERTEX_SHADER, kVertexWritingAB}, {GL_FRAGMENT_SHADER, kDiscardAfterWork}}));
  EXPECT_TRUE(discardsBeforeTheWork());
}

class DiscardReorderingOff : public OptimisationsThroughGl {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_discardOptEnable", "0"}};
  }
};

TEST_F(DiscardReorderingOff, TheWorkStaysBeforeTheDiscard) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  ASSERT_TRUE(linkAndReceive({{GL_VERTEX_SHADER, kVertexWritingAB}, {GL_FRAGMENT_SHADER, kDiscardAfterWork}}));
  EXPECT_FALSE(discardsBeforeTheWork());
}

} // namespace
} // namespace qa::test
