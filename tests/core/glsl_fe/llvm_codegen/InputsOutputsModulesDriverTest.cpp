// Stage inputs, system values, output writes and geometry emission as the
// back-end stand-in receives them from glLinkProgram: a fragment input
// array indexed by a loop counter is read once at the head of the entry
// function, one intrinsic call per component; gl_FragCoord.xy moves to the
// pixel centre unless the shader asks for integer centres; every geometry
// vertex emission is guarded by the max_vertices count; a compatibility
// vertex shader's front colour is clamped before it is written.
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <llvm/IR/Constants.h>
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
#include <utility>
#include <vector>

namespace qa::test {
namespace {

class ReceivedModuleContext : public ShaderCompileContext {
protected:
  /// Links \p stages through GL and parses every module the stand-in
  /// received; false (with a failure) when the link failed or a module
  /// does not parse or verify.
  bool linkAndReceive(const std::vector<StageSource> &stages) {
    backEnd.reset();
    modules.clear();
    std::string log;
    EXPECT_EQ(link(stages, log), 1) << log;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(backEnd.compileRequests(), uint32_t(stages.size()));
    EXPECT_TRUE(parseRequestModules(backEnd, context, modules, true));
    return !::testing::Test::HasFailure();
  }

  /// The entry function of the first received module that calls a
  /// function whose name starts with \p name (intrinsics carry their
  /// overload suffixes); null when none does.
  const llvm::Function *entryCalling(const std::string &name) const {
    for (const auto &module : modules)
      if (const llvm::Function *entry = module->getFunction("entry"))
        if (!callsIn(*entry, name).empty())
          return entry;
    return nullptr;
  }

  /// The calls of \p function to functions whose names start with \p name.
  static std::vector<const llvm::CallInst *> callsIn(const llvm::Function &function, const std::string &name) {
    std::vector<const llvm::CallInst *> calls;
    for (const llvm::Instruction &instruction : llvm::instructions(function))
      if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (call->getCalledFunction() && call->getCalledFunction()->getName().startswith(name))
          calls.push_back(call);
    return calls;
  }

  static std::string print(const llvm::Function &function) {
    std::string text;
    llvm::raw_string_ostream out(text);
    function.print(out);
    return out.str();
  }

  /// Every received module's text, for a failure's message.
  std::string printAll() const {
    std::string text;
    llvm::raw_string_ostream out(text);
    for (const auto &module : modules)
      module->print(out, nullptr);
    return out.str();
  }

  StandInBackEnd backEnd;
  llvm::LLVMContext context;
  std::vector<std::unique_ptr<llvm::Module>> modules;
};

constexpr const char kArrayVertex[] = "#version 330\nout vec4 c[3];\nvoid main() {\n"
                                      "  for (int i = 0; i < 3; i = i + 1)\n    c[i] = vec4(float(i));\n"
                                      "  gl_Position = vec4(0.0);\n}\n";

/// A fragment shader summing gl_FragCoord and the elements of c, indexed
/// by a loop counter; \p coordinateLayout redeclares gl_FragCoord.
std::string arrayFragment(const char *coordinateLayout) {
  return std::string("#version 330\n") + coordinateLayout +
         "in vec4 c[3];\nout vec4 o;\nvoid main() {\n  vec4 s = gl_FragCoord;\n"
         "  for (int i = 0; i < 3; i = i + 1)\n    s += c[i];\n  o = s;\n}\n";
}

/// True when \p value is used by an fadd with the constant 0.5.
bool movedToPixelCentre(const llvm::Value &value) {
  for (const llvm::User *user : value.users())
    if (const auto *add = llvm::dyn_cast<llvm::BinaryOperator>(user))
      if (add->getOpcode() == llvm::Instruction::FAdd)
        for (const llvm::Value *operand : add->operands())
          if (const auto *constant = llvm::dyn_cast<llvm::ConstantFP>(operand))
            if (constant->isExactlyValue(0.5))
              return true;
  return false;
}

TEST_F(ReceivedModuleContext, AnIndexedFragmentInputArrayIsReadOnceAtTheHeadOfTheEntryFunction) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char *what;
    const char *coordinateLayout;
    bool pixelCentre;
  };
  const Case cases[] = {
      {"default pixel centres", "", true},
      {"integer pixel centres", "layout(pixel_center_integer) in vec4 gl_FragCoord;\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!linkAndReceive({{GL_VERTEX_SHADER, kArrayVertex},
                         {GL_FRAGMENT_SHADER, arrayFragment(c.coordinateLayout)}}))
      continue;
    const llvm::Function *entry = entryCalling("orvx.OrvISA.DCL.inputVec");
    ASSERT_NE(entry, nullptr) << printAll();
    // Three slots of four components: one call per component, all in the
    // entry block (ahead of the loop), each reading its own component
    // (the slot's first component number plus the component).
    std::set<uint64_t> read;
    for (const llvm::CallInst *call : callsIn(*entry, "orvx.OrvISA.DCL.inputVec")) {
      EXPECT_EQ(call->getParent(), &entry->getEntryBlock()) << print(*entry);
      const auto *component = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0));
      ASSERT_NE(component, nullptr) << print(*entry);
      EXPECT_TRUE(read.insert(component->getZExtValue()).second)
          << "component " << component->getZExtValue() << " read twice";
    }
    const std::set<uint64_t> everyComponent{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(read, everyComponent) << print(*entry);
    // gl_FragCoord.x and .y, each moved by 0.5 unless integer centres.
    for (const char *helper : {"OGL.fragCoordX", "OGL.fragCoordY"}) {
      SCOPED_TRACE(helper);
      std::vector<const llvm::CallInst *> calls = callsIn(*entry, helper);
      ASSERT_EQ(calls.size(), 1u) << print(*entry);
      EXPECT_EQ(movedToPixelCentre(*calls[0]), c.pixelCentre) << print(*entry);
    }
  }
  backEnd.reset();
}

constexpr const char kGeometryVertex[] =
    "#version 330\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n";
constexpr const char kInOutGeometry[] =
    "#version 330\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\nin vec4 v[];\n"
    "out vec4 g;\nvoid main() {\n  for (int i = 0; i < 3; i = i + 1) {\n    g = v[i];\n"
    "    gl_Position = gl_in[i].gl_Position;\n    EmitVertex();\n  }\n  EndPrimitive();\n}\n";
constexpr const char kGeometryFragment[] = "#version 330\nin vec4 g;\nout vec4 c;\nvoid main() { c = g; }\n";

TEST_F(ReceivedModuleContext, EveryGeometryEmissionIsGuardedByTheVertexLimit) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  ASSERT_TRUE(linkAndReceive(
      {{GL_VERTEX_SHADER, kGeometryVertex}, {GL_GEOMETRY_SHADER, kInOutGeometry}, {GL_FRAGMENT_SHADER, kGeometryFragment}}));
  const llvm::Function *entry = entryCalling("orvx.OrvISA.SetStream");
  ASSERT_NE(entry, nullptr);
  std::vector<const llvm::CallInst *> emissions = callsIn(*entry, "orvx.OrvISA.SetStream");
  ASSERT_EQ(emissions.size(), 1u) << print(*entry);
  for (const llvm::CallInst *emission : emissions) {
    // The emission's block is entered only from a branch on
    // "count <u 3", whose false edge skips to the continuation.
    const llvm::BasicBlock *block = emission->getParent();
    EXPECT_EQ(block->getName(), "emitBB");
    const llvm::BasicBlock *guard = block->getSinglePredecessor();
    ASSERT_NE(guard, nullptr) << print(*entry);
    const auto *branch = llvm::dyn_cast<llvm::BranchInst>(guard->getTerminator());
    ASSERT_TRUE(branch && branch->isConditional()) << print(*entry);
    EXPECT_EQ(branch->getSuccessor(0), block);
    EXPECT_EQ(branch->getSuccessor(1)->getName(), "contBB");
    const auto *compare = llvm::dyn_cast<llvm::ICmpInst>(branch->getCondition());
    ASSERT_NE(compare, nullptr) << print(*entry);
    EXPECT_EQ(compare->getPredicate(), llvm::CmpInst::ICMP_ULT);
    const auto *limit = llvm::dyn_cast<llvm::ConstantInt>(compare->getOperand(1));
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->getZExtValue(), 3u);
    // The vertex count is what the emission is numbered with.
    EXPECT_EQ(emission->getArgOperand(1), compare->getOperand(0));
  }
  const llvm::GlobalVariable *stream = entry->getParent()->getGlobalVariable("DefaultStreamID");
  ASSERT_NE(stream, nullptr);
  const auto *streamValue = llvm::dyn_cast<llvm::ConstantInt>(stream->getInitializer());
  ASSERT_NE(streamValue, nullptr);
  EXPECT_EQ(streamValue->getSExtValue(), 0);
  backEnd.reset();
}

TEST_F(ReceivedModuleContext, ACompatibilityFrontColourIsClampedBeforeItsOutputWrite) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  ASSERT_TRUE(linkAndReceive(
      {{GL_VERTEX_SHADER, "#version 120\nvoid main() { gl_FrontColor = gl_Color; gl_Position = ftransform(); }\n"},
       {GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = gl_Color; }\n"}}));
  const llvm::Function *entry = entryCalling("OGL.clampColor");
  ASSERT_NE(entry, nullptr) << printAll();
  // Every clamped value goes on to an OUTPUT call in the same function,
  // after the clamp.
  std::vector<const llvm::CallInst *> clamps = callsIn(*entry, "OGL.clampColor");
  std::vector<const llvm::CallInst *> outputs = callsIn(*entry, "orvx.OrvISA.OUTPUT");
  ASSERT_FALSE(outputs.empty()) << print(*entry);
  for (const llvm::CallInst *clamp : clamps) {
    bool written = false;
    for (const llvm::CallInst *output : outputs)
      for (const llvm::Value *operand : output->args())
        written = written || operand == clamp ||
                  (llvm::isa<llvm::Instruction>(operand) &&
                   llvm::cast<llvm::Instruction>(operand)->getOperandList() &&
                   std::any_of(llvm::cast<llvm::User>(operand)->op_begin(),
                               llvm::cast<llvm::User>(operand)->op_end(),
                               [clamp](const llvm::Use &use) { return use.get() == clamp; }));
    EXPECT_TRUE(written) << print(*entry);
  }
  EXPECT_FALSE(clamps.empty());
  backEnd.reset();
}

// A stage input vector is read with one call of the slot-vector
// intrinsic, all four components of a vec4 taken from that one vector: a
// vertex shader's attributes and a geometry stage's per-vertex inputs.
TEST_F(ReceivedModuleContext, EachInputVectorReadIsOneCall) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  ASSERT_TRUE(linkAndReceive({{GL_VERTEX_SHADER, "#version 330\nin vec4 a;\nin vec4 b;\nout vec4 v;\n"
                                                 "void main() { v = a * b; gl_Position = a + b; }\n"},
                              {GL_GEOMETRY_SHADER, kInOutGeometry},
                              {GL_FRAGMENT_SHADER, kGeometryFragment}}));
  for (const char *intrinsic : {"orvx.OrvISA.DCL.ShaderInputVec", "orvx.OrvISA.DCL.GSinputVec"}) {
    SCOPED_TRACE(intrinsic);
    const llvm::Function *entry = entryCalling(intrinsic);
    ASSERT_NE(entry, nullptr) << printAll();
    for (const llvm::CallInst *call : callsIn(*entry, intrinsic)) {
      std::set<uint64_t> components;
      for (const llvm::User *user : call->users())
        if (const auto *extract = llvm::dyn_cast<llvm::ExtractElementInst>(user))
          if (const auto *index = llvm::dyn_cast<llvm::ConstantInt>(extract->getIndexOperand()))
            components.insert(index->getZExtValue());
      EXPECT_EQ(components, (std::set<uint64_t>{0, 1, 2, 3})) << print(*entry);
    }
  }
  backEnd.reset();
}

// A geometry stage writes its outputs at each emission: the end of its
// entry function loads none of them (a load whose value nothing uses).
TEST_F(ReceivedModuleContext, AnEmittingGeometryStageLoadsNothingItDoesNotUse) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  ASSERT_TRUE(linkAndReceive(
      {{GL_VERTEX_SHADER, kGeometryVertex}, {GL_GEOMETRY_SHADER, kInOutGeometry}, {GL_FRAGMENT_SHADER, kGeometryFragment}}));
  const llvm::Function *entry = entryCalling("orvx.OrvISA.SetStream");
  ASSERT_NE(entry, nullptr) << printAll();
  for (const llvm::Instruction &instruction : llvm::instructions(*entry)) {
    if (llvm::isa<llvm::LoadInst>(instruction)) {
      EXPECT_FALSE(instruction.use_empty()) << print(*entry);
    }
  }
  backEnd.reset();
}

} // namespace
} // namespace qa::test
