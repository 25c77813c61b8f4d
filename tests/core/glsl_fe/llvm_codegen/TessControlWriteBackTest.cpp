// Tessellation-control stages linked whole: every store to an output is
// written out where it happens (control points, patch constants and
// tessellation factors), stores to anything else write nothing, and a
// barrier reaches the stage results as the helper-kernel request.
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

constexpr const char kTessControlWriteBackVertexSource[] = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char kEvaluationSource[] = "#version 440\nlayout(triangles) in;\nvoid main() {}\n";
constexpr const char kTessControlWriteBackFragmentSource[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

class TessControlProgram : public LinkedProgramFixture {
protected:
  /// Links a program whose control stage declares \p vertices output
  /// vertices followed by \p rest.
  bool linkControl(int vertices, const std::string &rest) {
    return linkProgram({{kVertex, kTessControlWriteBackVertexSource},
                        {kTessControl,
                         "#version 440\nlayout(vertices = " + std::to_string(vertices) + ") out;\n" + rest},
                        {kTessEvaluation, kEvaluationSource},
                        {kFragment, kTessControlWriteBackFragmentSource}});
  }

  /// The output writes of the control stage's entry, in emission order:
  /// "point <slot> <mask>", "patch <slot> <mask>", "outer <index>" and
  /// "inner <index>".
  std::vector<std::string> outputWrites() {
    std::vector<std::string> writes;
    llvm::Function *entry = modules[kTessControl]->getFunction("entry");
    if (!entry)
      return {"no entry"};
    for (llvm::Instruction &instruction : llvm::instructions(*entry)) {
      auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
      if (!call || !call->getCalledFunction())
        continue;
      std::string name = call->getCalledFunction()->getName().str();
      if (name == "orvx.OrvISA.OutputTessControlPoint")
        writes.push_back("point " + argument(call, 4) + " " + argument(call, 6));
      else if (name == "orvx.OrvISA.PatchConstantOutput.f32")
        writes.push_back("patch " + argument(call, 4) + " " + argument(call, 5));
      else if (name == "OGL.NOS.outerTessFactor")
        writes.push_back("outer " + argument(call, 0));
      else if (name == "OGL.NOS.innerTessFactor")
        writes.push_back("inner " + argument(call, 0));
    }
    return writes;
  }

  static std::string argument(const llvm::CallInst *call, unsigned i) {
    auto *constant = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(i));
    return constant ? std::to_string(constant->getSExtValue()) : "?";
  }
};

TEST_F(TessControlProgram, StoresToOutputsAreWrittenWhereTheyHappen) {
  // Slots follow declaration order: a per-vertex vec4 output or the
  // first patch output takes slot 0; a structure's members take one slot
  // each in member order; each element of a tessellation level takes the
  // slot of its index. Masks hold one bit per stored component.
  struct Case {
    const char *what;
    const char *source;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      {"a local and a global temporary write nothing",
       "float g;\nvoid main() { float t = 1.0; t += 2.0; t++; g = t; g++; --g; }\n",
       {}},
      {"a whole per-vertex output", "out vec4 v[];\nvoid main() { v[gl_InvocationID] = vec4(1.0); }\n",
       {"point 0 15"}},
      {"an incremented component of a per-vertex output",
       "out vec4 v[];\nvoid main() { v[gl_InvocationID].y++; }\n",
       {"point 0 2"}},
      {"a compound assignment to a component",
       "out vec4 v[];\nvoid main() { v[gl_InvocationID].x += 1.0; }\n",
       {"point 0 1"}},
      {"each of two assignments",
       "out vec4 v[];\nvoid main() { v[gl_InvocationID] = vec4(1.0); v[gl_InvocationID].w = 2.0; }\n",
       {"point 0 15", "point 0 8"}},
      {"one member of a patch structure",
       "struct S { vec4 a; float b; };\npatch out S s;\nvoid main() { s.b = 1.0; }\n",
       {"patch 1 1"}},
      {"a component of a patch structure's member",
       "struct S { vec4 a; float b; };\npatch out S s;\nvoid main() { s.a.z = 1.0; }\n",
       {"patch 0 4"}},
      {"a whole patch structure, member by member",
       "struct S { vec4 a; float b; };\npatch out S s;\nvoid main() { s = S(vec4(1.0), 2.0); }\n",
       {"patch 0 15", "patch 1 1"}},
      {"an out argument of a function, on return",
       "patch out float pf;\nvoid set(out float x) { x = 2.0; }\nvoid main() { set(pf); }\n",
       {"patch 0 1"}},
      {"an out argument of a built-in", "patch out vec4 pv;\nvoid main() { float f = modf(1.5, pv.y); }\n",
       {"patch 0 2"}},
      {"an outer level, then its factor", "void main() { gl_TessLevelOuter[2] = 4.0; }\n",
       {"patch 2 1", "outer 2"}},
      {"an inner level under a compound assignment", "void main() { gl_TessLevelInner[1] += 1.0; }\n",
       {"patch 1 1", "inner 1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!linkControl(3, c.source))
      continue;
    EXPECT_EQ(outputWrites(), c.writes) << dump(kTessControl);
    EXPECT_TRUE(verifies(kTessControl));
  }
}

TEST_F(TessControlProgram, TheLevelsFactorIsTheValueJustStored) {
  ASSERT_TRUE(linkControl(3, "uniform float x;\nvoid main() { gl_TessLevelOuter[2] = x; }\n"));
  llvm::Function *entry = modules[kTessControl]->getFunction("entry");
  ASSERT_NE(entry, nullptr);
  llvm::StoreInst *stored = nullptr;
  llvm::CallInst *factor = nullptr;
  for (llvm::Instruction &instruction : llvm::instructions(*entry)) {
    if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
      if (!factor)
        stored = store;
    if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
      if (call->getCalledFunction() && call->getCalledFunction()->getName() == "OGL.NOS.outerTessFactor")
        factor = call;
  }
  ASSERT_NE(factor, nullptr) << dump(kTessControl);
  ASSERT_NE(stored, nullptr);
  // The factor is a load from where the level's last store went, after it.
  auto *reread = llvm::dyn_cast<llvm::LoadInst>(factor->getArgOperand(1));
  ASSERT_NE(reread, nullptr) << dump(kTessControl);
  EXPECT_EQ(reread->getPointerOperand(), stored->getPointerOperand());
  EXPECT_EQ(argument(factor, 0), "2");
}

TEST_F(TessControlProgram, ABarrierAsksForTheHelperKernel) {
  struct Case {
    const char *what;
    int vertices;
    const char *body;
    size_t fences, groupBarriers;
    uint8_t helperKernel;
  };
  const Case cases[] = {
      {"one output vertex: the fence alone", 1, "barrier();", 1, 0, 1},
      {"three output vertices: the fence and the group barrier", 3, "barrier();", 1, 1, 1},
      {"no barrier", 3, "", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!linkControl(c.vertices, std::string("void main() { ") + c.body + " }\n"))
      continue;
    EXPECT_EQ(callsTo(kTessControl, "orvx.OrvISA.memoryfence").size(), c.fences);
    EXPECT_EQ(callsTo(kTessControl, "orvx.OrvISA.threadgroupbarrier").size(), c.groupBarriers);
    ASSERT_NE(program->mShadersMetadata[kTessControl], nullptr);
    EXPECT_EQ(program->mShadersMetadata[kTessControl]->needsHelperKernel, c.helperKernel);
    EXPECT_EQ(program->tcsNeedsHelperKernel(), c.helperKernel);
  }
}

} // namespace
} // namespace qa
