// The order of each stage's declarations, through the loaded driver, read
// from the modules the back-end stand-in receives from glLinkProgram.
//
// The fragment stage reads an input from the location its declaration
// got, and the module numbers input locations in declaration order: so
// the locations the reads name show the order. The varyings come first,
// in slot order, taking locations 0 on; the inputs the stage declares late
// (the fragment coordinate, the facing flag) come after all of them,
// however early the shader reads them. The last vertex-processing stage
// writes each output to its location, the generic varyings first and the
// position after them. The control stage writes its per-vertex outputs
// at the locations their declarations took, in slot order.
#include "tests/core/glsl_fe/link/TessellationVaryings.h"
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
#include <vector>

namespace qa::test {
namespace {

/// The output usage operand of a write of the position.
constexpr int64_t kPositionWrite = 1;
/// How far the second family's compile slots lie after the first's.
constexpr uint32_t kSecondFamilySlots = 6;

class DeclarationOrderDriver : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::compat(4, 4); }

  /// Every call in \p module to a function whose name starts with
  /// \p prefix.
  static std::vector<const llvm::CallInst *> callsTo(const llvm::Module &module, const char *prefix) {
    std::vector<const llvm::CallInst *> calls;
    for (const llvm::Function &function : module)
      for (const llvm::Instruction &instruction : llvm::instructions(function))
        if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
          if (call->getCalledFunction() && call->getCalledFunction()->getName().startswith(prefix))
            calls.push_back(call);
    return calls;
  }
  static int64_t constantOf(const llvm::Value *value) {
    const auto *constant = llvm::dyn_cast<llvm::ConstantInt>(value);
    return constant ? constant->getSExtValue() : -1;
  }

  /// The input locations \p module reads, each with the count of its
  /// components read (the linear index is location x 4 + component).
  static std::map<int64_t, size_t> inputLocations(const llvm::Module &module) {
    std::map<int64_t, std::set<int64_t>> components;
    for (const llvm::CallInst *call : callsTo(module, "orvx.OrvISA.DCL.inputVec")) {
      const int64_t index = constantOf(call->getArgOperand(0));
      components[index / 4].insert(index % 4);
    }
    std::map<int64_t, size_t> counts;
    for (const auto &[location, read] : components)
      counts[location] = read.size();
    return counts;
  }

  /// The output locations \p module writes generic varyings to, and the
  /// one it writes the position to (-1 for none).
  static std::pair<std::set<int64_t>, int64_t> outputLocations(const llvm::Module &module) {
    std::set<int64_t> varyings;
    int64_t position = -1;
    for (const llvm::CallInst *call : callsTo(module, "orvx.OrvISA.OUTPUT.")) {
      const int64_t location = constantOf(call->getArgOperand(5));
      if (constantOf(call->getArgOperand(4)) == kPositionWrite)
        position = location;
      else
        varyings.insert(location);
    }
    return {varyings, position};
  }

  /// The module of the request of the stage compiled through slot
  /// \p slot of the first family or its counterpart of the second.
  std::unique_ptr<llvm::Module> moduleOfSlot(uint32_t slot) {
    const std::vector<uint32_t> slots = backEnd.compileSlots();
    for (uint32_t i = 0; i < slots.size(); ++i)
      if (slots[i] == slot || slots[i] == slot + kSecondFamilySlots) {
        std::string error;
        std::unique_ptr<llvm::Module> module = parseRequestModule(backEnd, i, context, &error);
        EXPECT_NE(module, nullptr) << error;
        return module;
      }
    ADD_FAILURE() << "no request through slot " << slot;
    return nullptr;
  }

  StandInBackEnd backEnd;
  llvm::LLVMContext context;
};

/// The first family's compile slots of the vertex, control, evaluation
/// and fragment stages.
constexpr uint32_t kVertexSlot = 4;
constexpr uint32_t kControlSlot = 5;
constexpr uint32_t kEvaluationSlot = 6;
constexpr uint32_t kFragmentSlot = 8;

/// 0, 1, ..., n - 1.
std::set<int64_t> firstLocations(size_t n) {
  std::set<int64_t> locations;
  for (size_t i = 0; i < n; ++i)
    locations.insert(int64_t(i));
  return locations;
}

TEST_F(DeclarationOrderDriver, TheFragmentStagesLateInputsComeAfterItsVaryingsHoweverEarlyTheyAreRead) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  const std::string vertex = "#version 440\nout vec4 a;\nflat out int k;\nout vec2 b;\n"
                             "void main() { a = vec4(1.0); k = 1; b = vec2(1.0); gl_Position = vec4(0.0); }\n";
  const std::string declarations = "#version 440\nin vec4 a;\nflat in int k;\nin vec2 b;\nout vec4 o;\n";
  struct Case {
    const char *what;
    const char *body;
  } cases[] = {
      {"the built-ins read first", "void main() { o = gl_FragCoord + vec4(gl_FrontFacing ? 1.0 : 0.0)\n"
                                   "  + a + vec4(float(k), b, 0.0); }\n"},
      {"the built-ins read last", "void main() { o = a + vec4(float(k), b, 0.0)\n"
                                  "  + gl_FragCoord + vec4(gl_FrontFacing ? 1.0 : 0.0); }\n"},
      {"no built-in", "void main() { o = a + vec4(float(k), b, 0.0); }\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    std::string log;
    ASSERT_EQ(link({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, declarations + c.body}}, log), 1) << log;
    std::unique_ptr<llvm::Module> fragment = moduleOfSlot(kFragmentSlot);
    ASSERT_NE(fragment, nullptr);
    // The three varyings take locations 0 to 2 whatever their slots; a
    // built-in declared before them would have pushed them on.
    const std::map<int64_t, size_t> inputs = inputLocations(*fragment);
    std::set<int64_t> locations;
    std::multiset<size_t> widths;
    for (const auto &[location, width] : inputs) {
      locations.insert(location);
      widths.insert(width);
    }
    EXPECT_EQ(locations, firstLocations(3));
    EXPECT_EQ(widths, (std::multiset<size_t>{1, 2, 4})) << "k, b and a";
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.reset();
}

TEST_F(DeclarationOrderDriver, TheLastVertexStageWritesItsVaryingsFirstAndThePositionAfterThem) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char *what;
    std::vector<StageSource> stages;
    uint32_t lastVertexSlot;
    /// The fragment stage reads as many locations as are written, when
    /// there is one.
    bool fragment;
  } cases[] = {
      {"the demo's program",
       {{GL_VERTEX_SHADER, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}},
       kVertexSlot, true},
      {"a tessellation program",
       {{GL_VERTEX_SHADER, kTessVertex},
        {GL_TESS_CONTROL_SHADER, kTessControl},
        {GL_TESS_EVALUATION_SHADER, kTessEvaluation},
        {GL_FRAGMENT_SHADER, kTessFragment}},
       kEvaluationSlot, true},
      {"a vertex-only program writing two texture coordinates",
       {{GL_VERTEX_SHADER, "#version 120\nvarying vec4 gl_TexCoord[2];\n"
                           "void main() { gl_TexCoord[0] = vec4(1.0); gl_TexCoord[1] = vec4(2.0);\n"
                           "  gl_Position = vec4(0.0); }\n"}},
       kVertexSlot, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    backEnd.reset();
    std::string log;
    ASSERT_EQ(link(c.stages, log), 1) << log;
    std::unique_ptr<llvm::Module> last = moduleOfSlot(c.lastVertexSlot);
    ASSERT_NE(last, nullptr);
    const auto [varyings, position] = outputLocations(*last);
    EXPECT_EQ(varyings, firstLocations(varyings.size()));
    EXPECT_EQ(position, int64_t(varyings.size()));
    if (!c.fragment) {
      EXPECT_EQ(varyings.size(), 2u) << "both texture coordinates";
      continue;
    }
    std::unique_ptr<llvm::Module> fragment = moduleOfSlot(kFragmentSlot);
    ASSERT_NE(fragment, nullptr);
    std::set<int64_t> read;
    for (const auto &entry : inputLocations(*fragment))
      read.insert(entry.first);
    EXPECT_EQ(read, varyings);
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.reset();
}

// The control stage declares its per-vertex outputs in slot order and
// writes each at the location its declaration got: the locations are
// dense whatever the slots, and tp, whose explicit location 9 is the
// highest slot, is written last, at components z and w. Its inputs and
// patch outputs are read and written by slot, so they show no order.
TEST_F(DeclarationOrderDriver, TheControlStageWritesItsOutputsAtTheLocationsOfTheirDeclarationOrder) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  std::string log;
  ASSERT_EQ(link({{GL_VERTEX_SHADER, kTessVertex},
                  {GL_TESS_CONTROL_SHADER, kTessControl},
                  {GL_TESS_EVALUATION_SHADER, kTessEvaluation},
                  {GL_FRAGMENT_SHADER, kTessFragment}},
                 log),
            1)
      << log;
  std::unique_ptr<llvm::Module> control = moduleOfSlot(kControlSlot);
  ASSERT_NE(control, nullptr);
  // Operand 4 of a control-point write is the output location, operand 6
  // the components written.
  std::map<int64_t, int64_t> masks;
  for (const llvm::CallInst *call : callsTo(*control, "orvx.OrvISA.OutputTessControlPoint"))
    masks[constantOf(call->getArgOperand(4))] |= constantOf(call->getArgOperand(6));
  // ta, tc, td, the block's x and m's two columns, gl_Position and tp.
  std::set<int64_t> locations;
  for (const auto &entry : masks)
    locations.insert(entry.first);
  EXPECT_EQ(locations, firstLocations(8));
  EXPECT_EQ(masks.rbegin()->second, 12) << "tp, at location 9 component 2, declared last";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  backEnd.reset();
}

} // namespace
} // namespace qa::test
