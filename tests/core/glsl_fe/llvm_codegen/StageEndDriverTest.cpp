// The end of every stage's generation as the back end sees it: programs
// compiled and linked through glCompileShader and glLinkProgram on the
// loaded driver, each stage module read back from the compile request the
// back-end stand-in recorded. Every module is sound (verifier, fixed block
// names, draw-state functions only declared, intrinsics with their
// catalogue signatures) and ends as its stage must: default positions,
// the geometry stage's one vertex, the depth_unchanged skip, a branch-free
// main in one block, and the two phase functions of a multi-rate fragment
// shader each ending in its own writes.
#include "tests/core/glsl_fe/llvm_codegen/ModuleSoundness.h"
#include "tests/support/RequestModule.h"
#include "tests/support/ShaderCompileContext.h"
#include "tests/support/StandInBackEnd.h"

#include <GL/glext.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qa::test {
namespace {

/// Stage numbers of the back end's compile slots (4 + stage, or 10 +
/// stage for the other kernel family).
enum Stage : uint32_t { kStageEndVertex, kTessControl, kTessEvaluation, kGeometry, kStageEndFragment, kCompute };

using StageModules = std::map<uint32_t, std::unique_ptr<llvm::Module>>;

class StageEndContext : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(4, 4); }

  /// Links \p stages through GL and reads back the module of every compile
  /// request the stand-in received, by stage; each must be sound.
  StageModules received(const std::vector<StageSource> &stages) {
    StageModules modules;
    backEnd.reset();
    const GLuint program = linkedOf(stages);
    const std::vector<uint32_t> slots = backEnd.compileSlots();
    EXPECT_EQ(slots.size(), stages.size()) << "one compile request per stage";
    for (uint32_t r = 0; r < slots.size(); ++r) {
      SCOPED_TRACE(r);
      std::string error;
      std::unique_ptr<llvm::Module> module = parseRequestModule(backEnd, r, context, &error);
      if (!module) {
        ADD_FAILURE() << error;
        continue;
      }
      EXPECT_EQ(checkModule(*module), "");
      modules[(slots[r] - 4) % 6] = std::move(module);
    }
    gl("glDeleteProgram", program);
    backEnd.reset();
    return modules;
  }

  StandInBackEnd backEnd;
  llvm::LLVMContext context;
};

class EsStageEndContext : public StageEndContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
};

constexpr const char kVertexSource[] = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char kFragmentSource[] = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

/// The calls in \p function of functions whose name begins with \p prefix.
std::vector<const llvm::CallInst *> callsTo(const llvm::Function *function, const std::string &prefix) {
  std::vector<const llvm::CallInst *> calls;
  if (!function)
    return calls;
  for (const llvm::Instruction &instruction : llvm::instructions(*function))
    if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
      if (call->getCalledFunction() && call->getCalledFunction()->getName().startswith(prefix))
        calls.push_back(call);
  return calls;
}

double floatArgument(const llvm::CallInst *call, unsigned i) {
  const auto *constant = llvm::dyn_cast<llvm::ConstantFP>(call->getArgOperand(i));
  return constant ? constant->getValueAPF().convertToDouble() : -1000.0;
}

int64_t intArgument(const llvm::CallInst *call, unsigned i) {
  const auto *constant = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(i));
  return constant ? constant->getSExtValue() : -1000;
}

/// The output writes (x, y, z, w, usage, slot) of \p function: how many
/// write the default position (0, 0, 0, 1) with usage 1 at slot 0, and how
/// many write usage \p usage at all.
struct OutputWrites {
  size_t defaults = 0;
  size_t ofUsage = 0;
};
OutputWrites outputWrites(const llvm::Function *function, int64_t usage) {
  OutputWrites writes;
  for (const llvm::CallInst *call : callsTo(function, "orvx.OrvISA.OUTPUT.")) {
    if (floatArgument(call, 0) == 0.0 && floatArgument(call, 1) == 0.0 && floatArgument(call, 2) == 0.0 &&
        floatArgument(call, 3) == 1.0 && intArgument(call, 4) == 1 && intArgument(call, 5) == 0)
      ++writes.defaults;
    if (intArgument(call, 4) == usage)
      ++writes.ofUsage;
  }
  return writes;
}

std::vector<std::string> stageEndBlockNames(const llvm::Function &function) {
  std::vector<std::string> names;
  for (const llvm::BasicBlock &block : function)
    names.push_back(block.getName().str());
  return names;
}

/// The names of the functions the last instructions of \p function call,
/// from the last call backwards up to \p count of them, then "ret" when
/// the function ends in ret void.
std::vector<std::string> ending(const llvm::Function &function, size_t count) {
  std::vector<std::string> names;
  const llvm::BasicBlock &last = function.back();
  const auto *ret = llvm::dyn_cast<llvm::ReturnInst>(last.getTerminator());
  for (auto it = last.rbegin(); it != last.rend() && names.size() < count; ++it)
    if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&*it))
      names.push_back(call->getCalledFunction() ? call->getCalledFunction()->getName().str() : "?");
  names.push_back(ret && !ret->getReturnValue() ? "ret" : "no ret void");
  return names;
}

// The default position (0, 0, 0, 1) at slot 0 with usage 1 is written by
// a vertex stage without gl_Position, and by an evaluation stage only when
// it writes no output at all.
TEST_F(StageEndContext, StagesWithoutAPositionWriteTheDefaultOne) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  constexpr const char kControl[] = "#version 440\nlayout(vertices = 3) out;\nvoid main() {}\n";
  struct Case {
    const char *what;
    std::vector<StageSource> stages;
    uint32_t stage;
    size_t defaults;
  };
  const Case cases[] = {
      {"vertex without outputs", {{GL_VERTEX_SHADER, "#version 440\nvoid main() {}\n"}, {GL_FRAGMENT_SHADER, kFragmentSource}},
       kStageEndVertex, 1},
      {"vertex with only a varying",
       {{GL_VERTEX_SHADER, "#version 440\nout vec4 v;\nvoid main() { v = vec4(0.5); }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"}},
       kStageEndVertex, 1},
      {"vertex writing gl_Position", {{GL_VERTEX_SHADER, kVertexSource}, {GL_FRAGMENT_SHADER, kFragmentSource}}, kStageEndVertex,
       0},
      {"evaluation without outputs",
       {{GL_VERTEX_SHADER, kVertexSource},
        {GL_TESS_CONTROL_SHADER, kControl},
        {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\nvoid main() {}\n"},
        {GL_FRAGMENT_SHADER, kFragmentSource}},
       kTessEvaluation, 1},
      {"evaluation with a generic output",
       {{GL_VERTEX_SHADER, kVertexSource},
        {GL_TESS_CONTROL_SHADER, kControl},
        {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(triangles) in;\nout vec4 e;\nvoid main() { e = vec4(2.0); }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nin vec4 e;\nout vec4 c;\nvoid main() { c = e; }\n"}},
       kTessEvaluation, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StageModules modules = received(c.stages);
    ASSERT_TRUE(modules.count(c.stage));
    EXPECT_EQ(outputWrites(modules[c.stage]->getFunction("entry"), 1).defaults, c.defaults);
  }
}

TEST_F(StageEndContext, AGeometryStageWithoutOutputsEmitsOneVertexAndOnePrimitiveEnd) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  StageModules modules = received(
      {{GL_VERTEX_SHADER, kVertexSource},
       {GL_GEOMETRY_SHADER, "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n"},
       {GL_FRAGMENT_SHADER, kFragmentSource}});
  ASSERT_TRUE(modules.count(kGeometry));
  const llvm::Function *entry = modules[kGeometry]->getFunction("entry");
  const std::vector<const llvm::CallInst *> streams = callsTo(entry, "orvx.OrvISA.SetStream");
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(intArgument(streams[0], 0), 0) << "stream 0";
  EXPECT_EQ(callsTo(entry, "orvx.OrvISA.EndPrimitive").size(), 1u);
  // The default record makes the vertex, it is not written itself.
  EXPECT_TRUE(callsTo(entry, "orvx.OrvISA.OUTPUT.").empty());
}

/// The i32 initialiser of global \p name of \p module; -1000 without one.
int64_t stageEndGlobalValue(const llvm::Module &module, const char *name) {
  const llvm::GlobalVariable *global = module.getGlobalVariable(name);
  const auto *value = global && global->hasInitializer() ? llvm::dyn_cast<llvm::ConstantInt>(global->getInitializer())
                                                         : nullptr;
  return value ? value->getSExtValue() : -1000;
}

// The geometry layout reaches the back end as the stage's property
// globals (points in: input type 0; line_strip out: topology 3; no
// invocations qualifier: one instance), and the emit counter is the first
// thing of "CodeBB0": its i32 slot, then a store of 0.
TEST_F(StageEndContext, AGeometryLayoutReachesTheBackEndAsPropertiesAfterTheEmitCounter) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  StageModules modules = received(
      {{GL_VERTEX_SHADER, kVertexSource},
       {GL_GEOMETRY_SHADER, "#version 440\nlayout(points) in;\nlayout(line_strip, max_vertices = 4) out;\n"
                            "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex();\n"
                            "  gl_Position = gl_in[0].gl_Position + vec4(0.5); EmitVertex(); EndPrimitive(); }\n"},
       {GL_FRAGMENT_SHADER, kFragmentSource}});
  ASSERT_TRUE(modules.count(kGeometry));
  const llvm::Module &geometry = *modules[kGeometry];
  EXPECT_EQ(stageEndGlobalValue(geometry, "GsInputPrimitiveType"), 0);
  EXPECT_EQ(stageEndGlobalValue(geometry, "GsOutputPrimitiveTopology"), 3);
  EXPECT_EQ(stageEndGlobalValue(geometry, "GsMaxOutputVertices"), 4);
  EXPECT_EQ(stageEndGlobalValue(geometry, "GsInstanceCount"), 1);
  const llvm::Function *entry = geometry.getFunction("entry");
  ASSERT_NE(entry, nullptr);
  const llvm::BasicBlock *code = nullptr;
  for (const llvm::BasicBlock &block : *entry)
    if (block.getName() == "CodeBB0")
      code = &block;
  ASSERT_NE(code, nullptr);
  ASSERT_GE(code->size(), 2u);
  const auto *counter = llvm::dyn_cast<llvm::AllocaInst>(&code->front());
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->getName(), "EmitCount");
  EXPECT_TRUE(counter->getAllocatedType()->isIntegerTy(32));
  const auto *store = llvm::dyn_cast<llvm::StoreInst>(counter->getNextNode());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->getPointerOperand(), counter);
  const auto *zero = llvm::dyn_cast<llvm::ConstantInt>(store->getValueOperand());
  ASSERT_NE(zero, nullptr);
  EXPECT_TRUE(zero->isZero());
}

// gl_FragDepth is written as usage 4 unless its layout is depth_unchanged.
TEST_F(StageEndContext, DepthUnchangedSuppressesTheDepthWrite) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char *layout;
    size_t depthWrites;
  };
  for (const Case &c : {Case{"depth_any", 1}, Case{"depth_greater", 1}, Case{"depth_unchanged", 0}}) {
    SCOPED_TRACE(c.layout);
    const std::string fragment = std::string("#version 440\nlayout(") + c.layout +
                                 ") out float gl_FragDepth;\nout vec4 c;\n"
                                 "void main() { c = vec4(1.0); gl_FragDepth = 0.5; }\n";
    StageModules modules = received({{GL_VERTEX_SHADER, kVertexSource}, {GL_FRAGMENT_SHADER, fragment}});
    ASSERT_TRUE(modules.count(kStageEndFragment));
    EXPECT_EQ(outputWrites(modules[kStageEndFragment]->getFunction("entry"), 4).ofUsage, c.depthWrites);
  }
}

// Without control flow the entry is the one block "CodeBB0" ending in its
// output writes and ret void; with it, the writes are in "EndBB".
TEST_F(StageEndContext, ABranchFreeMainIsOneBlock) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  StageModules modules =
      received({{GL_VERTEX_SHADER, kVertexSource},
                {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\nuniform int n;\n"
                                     "void main() { c = vec4(1.0); if (n > 1) c.x = 0.5; }\n"}});
  ASSERT_TRUE(modules.count(kStageEndVertex) && modules.count(kStageEndFragment));
  const llvm::Function &vertex = *modules[kStageEndVertex]->getFunction("entry");
  EXPECT_EQ(stageEndBlockNames(vertex), std::vector<std::string>{"CodeBB0"});
  EXPECT_EQ(ending(vertex, 1), (std::vector<std::string>{"orvx.OrvISA.OUTPUT.f32", "ret"}));
  const llvm::Function &fragment = *modules[kStageEndFragment]->getFunction("entry");
  EXPECT_EQ(stageEndBlockNames(fragment).back(), "EndBB");
  EXPECT_EQ(ending(fragment, 0), std::vector<std::string>{"ret"});
}

// A corpus of every stage kind, each module checked sound by received().
TEST_F(StageEndContext, EveryStageKindOfTheCorpusReachesTheBackEndSound) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  struct Case {
    const char *what;
    std::vector<StageSource> stages;
  };
  const Case cases[] = {
      {"vertex with a helper, fragment with loops, a switch and built-ins",
       {{GL_VERTEX_SHADER, "#version 440\nin vec4 p;\nout vec4 v;\nvec4 twice(vec4 a) { return a * 2.0; }\n"
                           "void main() { v = twice(p); gl_Position = p; }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nin vec4 v;\nout vec4 c;\nuniform int n;\n"
                             "void main() { vec4 a = v;\n"
                             "  for (int i = 0; i < 4; i++) { if (i == n) break; a.x += sqrt(abs(a.y)); }\n"
                             "  switch (n) { case 1: a.y = clamp(a.x, 0.0, 1.0); break; default: a.z = 1.0; }\n"
                             "  c = mix(a, vec4(dot(a, v)), 0.5); }\n"}}},
      {"tessellation control and evaluation with outputs",
       {{GL_VERTEX_SHADER, kVertexSource},
        {GL_TESS_CONTROL_SHADER, "#version 440\nlayout(vertices = 3) out;\nout vec4 t[];\n"
                                 "void main() { t[gl_InvocationID] = vec4(1.0); gl_TessLevelOuter[0] = 2.0;\n"
                                 "  gl_TessLevelInner[0] = 3.0; }\n"},
        {GL_TESS_EVALUATION_SHADER, "#version 440\nlayout(quads, equal_spacing, cw) in;\nin vec4 t[];\n"
                                    "void main() { gl_Position = t[0] * gl_TessCoord.x + t[1] * gl_TessCoord.y; }\n"},
        {GL_FRAGMENT_SHADER, kFragmentSource}}},
      {"geometry emitting a strip in a loop",
       {{GL_VERTEX_SHADER, "#version 440\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n"},
        {GL_GEOMETRY_SHADER, "#version 440\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                             "in vec4 v[];\nout vec4 g;\n"
                             "void main() { for (int i = 0; i < 3; i++) { g = v[i]; gl_Position = gl_in[i].gl_Position;\n"
                             "  EmitVertex(); } EndPrimitive(); }\n"},
        {GL_FRAGMENT_SHADER, "#version 440\nin vec4 g;\nout vec4 c;\nvoid main() { c = g; }\n"}}},
      {"fragment reading gl_FragCoord and gl_PointCoord",
       {{GL_VERTEX_SHADER, kVertexSource},
        {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\n"
                             "void main() { c = vec4(gl_PointCoord, gl_FragCoord.xy); }\n"}}},
      {"compute with shared memory and a barrier",
       {{GL_COMPUTE_SHADER, "#version 440\nlayout(local_size_x = 8) in;\nshared float s[8];\n"
                            "void main() { s[gl_LocalInvocationIndex] = 1.0; barrier();\n"
                            "  float x = s[0]; for (int i = 0; i < 3; i++) x *= 2.0; s[1] = x; }\n"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(received(c.stages).size(), c.stages.size());
  }
}

/// Whether \p module holds a half value anywhere: a call answering half, or
/// half storage.
bool holdsHalfValues(const llvm::Module &module) {
  for (const llvm::Function &function : module)
    for (const llvm::Instruction &instruction : llvm::instructions(function)) {
      llvm::Type *type = instruction.getType();
      if (const auto *alloca = llvm::dyn_cast<llvm::AllocaInst>(&instruction))
        type = alloca->getAllocatedType();
      while (type->isArrayTy())
        type = type->getArrayElementType();
      if (type->getScalarType()->isHalfTy())
        return true;
    }
  return false;
}

// Desktop GLSL gives precision qualifiers no meaning: a desktop stage is
// generated at full precision, gl_PointCoord (whose built-in declaration
// says mediump) and a mediump local included, while the same reads in an
// OpenGL ES shader take half precision on this device.
TEST_F(StageEndContext, DesktopStagesAreGeneratedAtFullPrecision) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  StageModules modules =
      received({{GL_VERTEX_SHADER, kVertexSource},
                {GL_FRAGMENT_SHADER, "#version 440\nout vec4 c;\n"
                                     "void main() { mediump float m = gl_PointCoord.x * 0.5;\n"
                                     "  c = vec4(gl_PointCoord, m, 1.0); }\n"}});
  ASSERT_TRUE(modules.count(kStageEndFragment));
  EXPECT_FALSE(holdsHalfValues(*modules[kStageEndFragment]));
}

TEST_F(EsStageEndContext, EsStagesKeepTheirReducedPrecision) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  StageModules modules =
      received({{GL_VERTEX_SHADER, "#version 310 es\nvoid main() { gl_Position = vec4(0.0); }\n"},
                {GL_FRAGMENT_SHADER, "#version 310 es\nprecision highp float;\nout vec4 c;\n"
                                     "void main() { mediump float m = gl_PointCoord.x * 0.5;\n"
                                     "  c = vec4(gl_PointCoord, m, 1.0); }\n"}});
  ASSERT_TRUE(modules.count(kStageEndFragment));
  EXPECT_TRUE(holdsHalfValues(*modules[kStageEndFragment]));
}

// A multi-rate fragment shader: the per-fragment phase hands its
// intermediate to the per-sample phase with PHASE.OUTPUT calls just
// before its ret void; only the per-sample phase writes the colour.
TEST_F(EsStageEndContext, EachPhaseFunctionEndsInItsOwnWrites) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  StageModules modules = received(
      {{GL_VERTEX_SHADER, "#version 310 es\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n"},
       {GL_FRAGMENT_SHADER, "#version 310 es\n#extension GL_ZAREL_multi_rate_fragment_shader : require\n"
                            "#extension GL_OES_sample_variables : require\n"
                            "precision highp float;\nin vec4 v;\nout vec4 c;\n"
                            "__fragmentZAREL __intermediateZAREL vec4 t;\n"
                            "__fragmentZAREL void main() { t = v * 2.0; }\n"
                            "sample void main() { c = t + vec4(float(gl_SampleID)); }\n"}});
  ASSERT_TRUE(modules.count(kStageEndFragment));
  const llvm::Function *pixel = modules[kStageEndFragment]->getFunction("fragmentEntry");
  const llvm::Function *sample = modules[kStageEndFragment]->getFunction("sampleEntry");
  ASSERT_NE(pixel, nullptr);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(ending(*pixel, 4), (std::vector<std::string>{"orvx.OrvISA.PHASE.OUTPUT", "orvx.OrvISA.PHASE.OUTPUT",
                                                          "orvx.OrvISA.PHASE.OUTPUT", "orvx.OrvISA.PHASE.OUTPUT",
                                                          "ret"}));
  EXPECT_TRUE(callsTo(pixel, "orvx.OrvISA.OUTPUT").empty());
  EXPECT_EQ(callsTo(sample, "orvx.OrvISA.PHASE.OUTPUT").size(), 0u);
  EXPECT_FALSE(callsTo(sample, "orvx.OrvISA.OUTPUT").empty());
  EXPECT_EQ(ending(*sample, 0), std::vector<std::string>{"ret"});
}

// An inout output of a multi-rate fragment shader is seeded from its
// render target in the highest phase, the per-sample one, before its body;
// the per-fragment phase reads no render target.
TEST_F(EsStageEndContext, InoutOutputsAreSeededInTheHighestPhase) {
  ASSERT_TRUE(backEnd.ready()) << dlerror();
  StageModules modules = received(
      {{GL_VERTEX_SHADER, "#version 310 es\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n"},
       {GL_FRAGMENT_SHADER, "#version 310 es\n#extension GL_ZAREL_multi_rate_fragment_shader : require\n"
                            "#extension GL_EXT_shader_framebuffer_fetch : require\n"
                            "precision highp float;\nin vec4 v;\nlayout(location = 1) inout vec4 c;\n"
                            "__fragmentZAREL __intermediateZAREL vec4 t;\n"
                            "__fragmentZAREL void main() { t = v * 2.0; }\n"
                            "sample void main() { c = c * 0.5 + t; }\n"}});
  ASSERT_TRUE(modules.count(kStageEndFragment));
  const llvm::Function *pixel = modules[kStageEndFragment]->getFunction("fragmentEntry");
  const llvm::Function *sample = modules[kStageEndFragment]->getFunction("sampleEntry");
  ASSERT_NE(pixel, nullptr);
  ASSERT_NE(sample, nullptr);
  EXPECT_TRUE(callsTo(pixel, "orvx.OrvISA.RenderTargetRead").empty());
  const std::vector<const llvm::CallInst *> reads = callsTo(sample, "orvx.OrvISA.RenderTargetRead");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(intArgument(reads[0], 0), 1) << "the output's location";
  // The per-fragment body still went to its own function.
  EXPECT_FALSE(callsTo(pixel, "orvx.OrvISA.PHASE.OUTPUT").empty());
}

} // namespace
} // namespace qa::test
