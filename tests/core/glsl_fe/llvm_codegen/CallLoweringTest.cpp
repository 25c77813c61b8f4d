// User-function calls and subroutine calls through the real front end and
// link: the shape of the expanded calls (return merges, argument copies,
// the switch over a subroutine uniform's selection) in each stage module,
// every module passing the verifier.
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qa {
namespace {

const char *const kPassThroughVertex = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";

/// One linked vertex + fragment program; the fragment module read back.
class LinkedCalls : public LinkedProgramFixture {
protected:
  /// Links \p fragmentSource after a pass-through vertex shader; true when
  /// the program linked and its fragment module verified.
  bool link(const std::string &fragmentSource) {
    extraInput = 0;
    if (!linkProgram({{kVertex, kPassThroughVertex}, {kFragment, fragmentSource}}) || !verifies(kFragment))
      return false;
    extraInput = irModule(kFragment)->extraInput;
    return true;
  }

  llvm::Function &entry() { return *modules[kFragment]->getFunction("entry"); }

  /// The blocks of the entry function whose names begin with \p prefix.
  std::vector<llvm::BasicBlock *> blocksNamed(const std::string &prefix) {
    std::vector<llvm::BasicBlock *> found;
    for (llvm::BasicBlock &block : entry())
      if (block.getName().startswith(prefix))
        found.push_back(&block);
    return found;
  }

  static std::vector<llvm::PHINode *> phisOf(llvm::BasicBlock &block) {
    std::vector<llvm::PHINode *> phis;
    for (llvm::PHINode &phi : block.phis())
      phis.push_back(&phi);
    return phis;
  }

  uint8_t extraInput = 0;
};

TEST_F(LinkedCalls, TwoReturnsInBlocksMergeInTheExitBlock) {
  ASSERT_TRUE(link("#version 440\nout vec4 c;\nuniform int n;\n"
                   "float pick(int k) { if (k > 2) return 1.0; return 0.5; }\n"
                   "void main() { c = vec4(pick(n)); }\n"));
  std::vector<llvm::BasicBlock *> exits = blocksNamed("pick(i1;.functionExit");
  ASSERT_EQ(exits.size(), 1u);
  std::vector<llvm::PHINode *> phis = phisOf(*exits[0]);
  ASSERT_EQ(phis.size(), 1u);
  ASSERT_EQ(phis[0]->getNumIncomingValues(), 2u);
  std::set<double> returned;
  for (llvm::Value *incoming : phis[0]->incoming_values()) {
    auto *constant = llvm::dyn_cast<llvm::ConstantFP>(incoming);
    ASSERT_NE(constant, nullptr);
    returned.insert(constant->getValueAPF().convertToFloat());
  }
  EXPECT_EQ(returned, (std::set<double>{1.0, 0.5}));
}

TEST_F(LinkedCalls, AReturnInMainLeavesThroughTheEndBlock) {
  ASSERT_TRUE(link("#version 440\nout vec4 c;\nuniform int n;\n"
                   "void main() { c = vec4(0.0); if (n > 0) return; c = vec4(1.0); }\n"));
  llvm::BasicBlock *end = nullptr;
  for (llvm::BasicBlock &block : entry())
    if (block.getName() == "EndBB")
      end = &block;
  ASSERT_NE(end, nullptr);
  bool fromThen = false;
  for (llvm::BasicBlock *predecessor : llvm::predecessors(end))
    fromThen = fromThen || predecessor->getName().startswith("if.then");
  EXPECT_TRUE(fromThen);
}

TEST_F(LinkedCalls, ArrayArgumentsAreCopiedByALoopOnlyPastSixteenComponents) {
  struct Case {
    const char *what;
    const char *source;
    bool loop;
  } cases[] = {
      {"float[32]",
       "#version 440\nout vec4 c;\nuniform float u;\n"
       "float first(float a[32]) { a[1] = 2.0; return a[0] + a[1]; }\n"
       "void main() { float v[32]; for (int i = 0; i < 32; i++) v[i] = u; c = vec4(first(v)); }\n",
       true},
      {"vec4[4]",
       "#version 440\nout vec4 c;\nuniform vec4 u;\n"
       "vec4 first(vec4 a[4]) { a[1] = vec4(2.0); return a[0] + a[1]; }\n"
       "void main() { vec4 v[4] = vec4[4](u, u, u, u); c = first(v); }\n",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(link(c.source));
    // The loop of main fills v; a copy loop is a second one whose header
    // counts an i32 PHI to 32 with an unsigned compare.
    uint32_t copyLoops = 0;
    for (llvm::BasicBlock *header : blocksNamed("loop.header"))
      for (llvm::Instruction &instruction : *header)
        if (auto *compare = llvm::dyn_cast<llvm::ICmpInst>(&instruction))
          if (compare->getPredicate() == llvm::CmpInst::ICMP_ULT)
            if (auto *limit = llvm::dyn_cast<llvm::ConstantInt>(compare->getOperand(1)))
              copyLoops += limit->getZExtValue() == 32 && !phisOf(*header).empty() ? 1 : 0;
    EXPECT_EQ(copyLoops, c.loop ? 1u : 0u);
  }
}

TEST_F(LinkedCalls, ArgumentAndParameterFormsLink) {
  // out, inout and by-value parameters, out arguments converted back,
  // arguments with side effects and selections of a call's result all
  // reach a sound module.
  const char *sources[] = {
      "#version 440\nout vec4 c;\nuniform float u;\n"
      "void both(out float o, inout float io, float i) { o = i * 2.0; io = io + i; }\n"
      "void main() { float a; float b = u; both(a, b, u + 1.0); c = vec4(a, b, 0.0, 1.0); }\n",
      "#version 440\nout vec4 c;\nuniform int n;\n"
      "int f(int x, int y) { return x * 10 + y; }\n"
      "void main() { int a = n; int r = f(a, a = 2); c = vec4(float(r), float(a), 0.0, 1.0); }\n",
      "#version 440\nout vec4 c;\nuniform int n;\n"
      "void count(out int k, inout int m) { k = n; m = m + 1; }\n"
      "void main() { float v; int w = 1; count(v, w); c = vec4(v, float(w), 0.0, 1.0); }\n",
      "#version 440\nout vec4 c;\nuniform vec4 u;\n"
      "vec4 g(vec4 v) { return v * 2.0; }\n"
      "void main() { c = vec4(g(u).y, g(u)[2], 0.0, 1.0); }\n",
  };
  for (const char *source : sources) {
    SCOPED_TRACE(source);
    EXPECT_TRUE(link(source));
  }
}

TEST_F(LinkedCalls, EveryArgumentIsReadBeforeAnotherAssignsIt) {
  ASSERT_TRUE(link("#version 440\nout vec4 c;\nuniform int n;\n"
                   "int f(int x, int y) { return x * 10 + y; }\n"
                   "void main() { int a = n; int r = f(a, a = 2); c = vec4(float(r), float(a), 0.0, 1.0); }\n"));
  // a = 2 stores 2 into a's storage; x must hold what a held before, so a
  // load of a precedes that store and its value goes into x's storage.
  llvm::StoreInst *assignment = nullptr;
  for (llvm::BasicBlock &block : entry())
    for (llvm::Instruction &instruction : block)
      if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
        if (auto *value = llvm::dyn_cast<llvm::ConstantInt>(store->getValueOperand()))
          if (value->getSExtValue() == 2 && !assignment)
            assignment = store;
  ASSERT_NE(assignment, nullptr);
  llvm::Value *a = assignment->getPointerOperand();
  bool readFirst = false;
  for (llvm::Instruction &instruction : *assignment->getParent()) {
    if (&instruction == assignment)
      break;
    auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction);
    if (!load || load->getPointerOperand() != a)
      continue;
    for (llvm::User *user : load->users())
      if (auto *copy = llvm::dyn_cast<llvm::StoreInst>(user))
        readFirst = readFirst || copy->getPointerOperand() != a;
  }
  EXPECT_TRUE(readFirst);
}

/// The GPU functions \p function calls, by name (their names carry the
/// resource address spaces).
std::multiset<std::string> calledFunctions(llvm::Function &function) {
  std::multiset<std::string> names;
  for (llvm::BasicBlock &block : function)
    for (llvm::Instruction &instruction : block)
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (llvm::Function *callee = call->getCalledFunction())
          names.insert(callee->getName().str());
  return names;
}

TEST_F(LinkedCalls, ASamplerParameterIsTheCallersSampler) {
  const char *declarations = "#version 440\nout vec4 c;\nlayout(binding = 3) uniform sampler2D other;\n"
                             "layout(binding = 5) uniform sampler2D tex;\n";
  ASSERT_TRUE(link(std::string(declarations) + "void main() { c = texture(tex, gl_FragCoord.xy); }\n"));
  std::multiset<std::string> direct = calledFunctions(entry());
  ASSERT_TRUE(link(std::string(declarations) +
                   "vec4 look(sampler2D s, vec2 at) { return texture(s, at); }\n"
                   "void main() { c = look(tex, gl_FragCoord.xy); }\n"));
  EXPECT_EQ(calledFunctions(entry()), direct);
}

const char *const kThreeOperations =
    "#version 440\nout vec4 c;\nuniform float x;\n"
    "subroutine float Op(float v);\n"
    "subroutine(Op) float twice(float v) { return v * 2.0; }\n"
    "subroutine(Op) float halve(float v) { return v * 0.5; }\n"
    "subroutine(Op) float same(float v) { return v; }\n";

/// The switch on a subroutine selection and the block after it.
struct Dispatch {
  llvm::SwitchInst *switchInst = nullptr;
  llvm::BasicBlock *end = nullptr;
};

Dispatch findDispatch(llvm::Function &function) {
  Dispatch dispatch;
  for (llvm::BasicBlock &block : function)
    if (auto *found = llvm::dyn_cast<llvm::SwitchInst>(block.getTerminator())) {
      dispatch.switchInst = found;
      dispatch.end = found->getDefaultDest();
    }
  return dispatch;
}

TEST_F(LinkedCalls, ASubroutineCallSwitchesOverItsCompatibleFunctions) {
  ASSERT_TRUE(link(std::string(kThreeOperations) +
                   "subroutine uniform Op op;\nvoid main() { c = vec4(op(x)); }\n"));
  EXPECT_EQ(extraInput, 1);
  Dispatch dispatch = findDispatch(entry());
  ASSERT_NE(dispatch.switchInst, nullptr);
  ASSERT_EQ(dispatch.switchInst->getNumCases(), 3u);
  std::vector<uint64_t> labels;
  for (auto &item : dispatch.switchInst->cases())
    labels.push_back(item.getCaseValue()->getZExtValue());
  EXPECT_EQ(labels, (std::vector<uint64_t>{0, 1, 2}));
  // One result PHI: a value from each case, undefined from the switch's
  // own default edge.
  std::vector<llvm::PHINode *> phis = phisOf(*dispatch.end);
  ASSERT_EQ(phis.size(), 1u);
  uint32_t undefined = 0;
  for (llvm::Value *incoming : phis[0]->incoming_values())
    undefined += llvm::isa<llvm::UndefValue>(incoming) ? 1 : 0;
  EXPECT_EQ(phis[0]->getNumIncomingValues(), 4u);
  EXPECT_EQ(undefined, 1u);
}

TEST_F(LinkedCalls, SubroutineCallShapes) {
  struct Case {
    const char *what;
    std::string source;
    uint32_t phis;
    /// The word of the selection buffer the selector reads.
    uint64_t word;
  } cases[] = {
      {"void subroutines",
       "#version 440\nout vec4 c;\nuniform float x;\nsubroutine void Paint(float v);\n"
       "subroutine(Paint) void red(float v) { c = vec4(v, 0.0, 0.0, 1.0); }\n"
       "subroutine(Paint) void green(float v) { c = vec4(0.0, v, 0.0, 1.0); }\n"
       "subroutine uniform Paint paint;\nvoid main() { paint(x); }\n",
       0, 0},
      {"element 2 of an array",
       std::string(kThreeOperations) + "subroutine uniform Op ops[3];\nvoid main() { c = vec4(ops[2](x)); }\n", 1,
       2},
      {"the second of two uniforms", std::string(kThreeOperations) +
                                         "subroutine uniform Op a;\nsubroutine uniform Op b;\n"
                                         "void main() { float r = a(x); c = vec4(r + b(x)); }\n",
       1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(link(c.source));
    Dispatch dispatch = findDispatch(entry());
    ASSERT_NE(dispatch.switchInst, nullptr);
    EXPECT_EQ(phisOf(*dispatch.end).size(), c.phis);
    // selector = load (getelementptr (selection words), location + element)
    llvm::Value *selector = dispatch.switchInst->getCondition();
    if (auto *cast = llvm::dyn_cast<llvm::BitCastInst>(selector))
      selector = cast->getOperand(0);
    auto *load = llvm::dyn_cast<llvm::LoadInst>(selector);
    ASSERT_NE(load, nullptr);
    auto *address = llvm::dyn_cast<llvm::GetElementPtrInst>(load->getPointerOperand());
    ASSERT_NE(address, nullptr);
    auto *word = llvm::dyn_cast<llvm::ConstantInt>(address->getOperand(1));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->getZExtValue(), c.word);
  }
}

} // namespace
} // namespace qa
