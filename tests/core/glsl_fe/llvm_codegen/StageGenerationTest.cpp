// Whole-stage generation over shaders compiled by the real front end and
// linked by the program link entry: every stage of every program yields a
// module that reads back from its bitcode and passes the verifier, uses only
// the fixed block names, only declares the draw-state functions and
// declares each GPU intrinsic with its signature.
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"
#include "tests/core/glsl_fe/llvm_codegen/ModuleSoundness.h"

#include "core/context/Settings.h"

#include <llvm/IR/CFG.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qa {
namespace {

/// One linked program's stage modules, read back from their bitcode.
class GeneratedProgram : public LinkedProgramFixture {
protected:
  /// Compiles and links \p sources; true when the program linked, with
  /// every stage module read back into modules.
  bool link(const std::vector<StageSource> &sources) { return linkProgram(sources); }
};

TEST_F(GeneratedProgram, EveryStageModuleOfTheCorpusIsSound) {
  struct Case {
    const char *what;
    std::vector<StageSource> sources;
    /// Blocks the last stage's entry function must hold.
    std::vector<std::string> blocks = {};
  };
  const char *fragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  const Case cases[] = {
      {"vertex with a helper and a varying",
       {{kVertex, "#version 440\nin vec4 p;\nout vec4 v;\nvec4 twice(vec4 a) { return a * 2.0; }\n"
                  "void main() { v = twice(p); gl_Position = p; }\n"},
        {kFragment, "#version 440\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"}}},
      {"vertex without outputs", {{kVertex, "#version 440\nvoid main() {}\n"}, {kFragment, fragment}}},
      {"fragment with loops and a switch",
       {{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {kFragment, "#version 440\nout vec4 c;\nuniform int n;\n"
                    "float pick(int k) { if (k > 2) return 1.0; return 0.5; }\n"
                    "void main() {\n"
                    "  vec4 a = vec4(0.0);\n"
                    "  for (int i = 0; i < 4; i = i + 1) { if (i == n) break; a = a + vec4(pick(i)); }\n"
                    "  int j = 0;\n"
                    "  while (j < n) { j = j + 2; if (j == 3) continue; a.w = a.w * 0.5; }\n"
                    "  switch (n) { case 1: a.x = 2.0; case 2: a.y = 3.0; break; default: a.z = 1.0; }\n"
                    "  c = a;\n"
                    "}\n"}},
       {"CodeBB0", "loop.header", "loop.body", "loop.end", "pick(i1;.functionEntry", "pick(i1;.functionExit",
        "loop.terminal", "switch.case", "switch.default", "switch.end", "EndBB"}},
      {"geometry emitting two vertices",
       {{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {kGeometry, "#version 440\nlayout(points) in;\nlayout(line_strip, max_vertices = 2) out;\n"
                    "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex();\n"
                    "  gl_Position = gl_in[0].gl_Position + vec4(1.0); EmitVertex(); EndPrimitive(); }\n"},
        {kFragment, fragment}},
       {}},
      {"geometry without outputs",
       {{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {kGeometry, "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n"},
        {kFragment, fragment}}},
      {"tessellation stages",
       {{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {kTessControl, "#version 440\nlayout(vertices = 3) out;\nvoid main() {}\n"},
        {kTessEvaluation, "#version 440\nlayout(triangles) in;\nvoid main() {}\n"},
        {kFragment, fragment}}},
      {"compute", {{kCompute, "#version 440\nlayout(local_size_x = 8) in;\n"
                              "void main() { float x = 1.0; for (int i = 0; i < 3; i = i + 1) x = x * 2.0; }\n"}}},
      {"increments, short-circuit logic and compound assignments",
       {{kVertex, "#version 440\nin vec4 p;\nout vec2 w;\n"
                  "void main() { vec2 a = p.xy; mat2 m = mat2(p); m++; --m; a--; ++a;\n"
                  "  for (int i = 0; i < 4; i++) { a += vec2(float(i)); a.x -= 0.5; }\n"
                  "  for (uint k = 3u; k > 0u; --k) a *= 0.5;\n"
                  "  w = a + transpose(m)[1] * determinant(m); gl_Position = p; }\n"},
        {kFragment, "#version 440\nin vec2 w;\nout vec4 c;\nuniform int n;\n"
                    "void main() { vec4 a = vec4(0.0); int j = n;\n"
                    "  for (int i = 0; i < n && a.x < 4.0 || i == 0; ++i) { a.x += 1.0; j--; }\n"
                    "  if (j > 2 && (w.x > 0.0 || w.y > 0.0)) a.y = 1.0;\n"
                    "  if (any(greaterThan(w, vec2(1.0))) && all(lessThan(w, vec2(4.0)))) a.z = 1.0;\n"
                    "  a *= 2.0; j <<= 1; j |= 1; a.w = float(j); c = a; }\n"}},
       {"CodeBB0", "loop.header", "loop.body", "loop.end", "if.then", "if.else", "if.end", "EndBB"}},
      {"the sample position",
       {{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"},
        {kFragment, "#version 440\nout vec4 c;\nvoid main() { c = vec4(gl_SamplePosition, 0.0, 1.0); }\n"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!link(c.sources))
      continue;
    EXPECT_EQ(modules.size(), c.sources.size());
    for (auto &[stage, module] : modules) {
      SCOPED_TRACE(int(stage));
      EXPECT_EQ(checkModule(*module), "");
    }
    if (c.blocks.empty())
      continue;
    std::set<std::string> present;
    for (const llvm::BasicBlock &block : *modules.rbegin()->second->getFunction("entry")) {
      // Both the name and its stem without the number of a copy.
      std::string name = block.getName().str();
      present.insert(name);
      while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
        name.pop_back();
      present.insert(name);
    }
    for (const std::string &name : c.blocks)
      EXPECT_TRUE(present.count(name)) << name;
  }
}

/// The calls of \p function to \p name, in block order.
std::vector<llvm::CallInst *> callsNamed(llvm::Function &function, const std::string &name) {
  std::vector<llvm::CallInst *> calls;
  for (llvm::BasicBlock &block : function)
    for (llvm::Instruction &instruction : block)
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (call->getCalledFunction() && call->getCalledFunction()->getName() == name)
          calls.push_back(call);
  return calls;
}

int64_t stageGenerationIntArgument(const llvm::CallInst *call, unsigned i) {
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(i));
  return constant ? constant->getSExtValue() : -1000;
}

TEST_F(GeneratedProgram, InoutFragmentOutputsStartWithTheirRenderTargets) {
  struct Case {
    const char *what;
    const char *body;
    /// Render targets read, in order.
    std::vector<int64_t> targets;
    /// Stores of the fetched components before the body's first statement.
    uint32_t stores;
    const char *storedType;
  };
  const Case cases[] = {
      {"no inout output", "layout(location = 2) out vec4 c;\nvoid main() { c = vec4(1.0); }\n", {}, 0, ""},
      {"inout vec4 at location 2", "layout(location = 2) inout vec4 c;\nvoid main() { c = c * 0.5; }\n", {2}, 4,
       "float"},
      {"inout vec4[2] at location 1", "layout(location = 1) inout vec4 c[2];\nvoid main() { c[1] = c[0]; }\n",
       {1, 2}, 8, "float"},
      {"inout ivec4", "layout(location = 0) inout ivec4 c;\nvoid main() { c = c + ivec4(1); }\n", {0}, 4, "i32"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string fragment = std::string("#version 440\n#extension GL_EXT_shader_framebuffer_fetch : require\n") +
                           c.body;
    if (!link({{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"}, {kFragment, fragment.c_str()}}))
      continue;
    llvm::Function &entry = *modules[kFragment]->getFunction("entry");
    std::vector<int64_t> targets;
    // Each element reads the render target of its own location.
    for (llvm::CallInst *read : callsNamed(entry, "orvx.OrvISA.RenderTargetRead"))
      targets.push_back(stageGenerationIntArgument(read, 0));
    EXPECT_EQ(targets, c.targets);
    // The seeding stores: components of a render-target read, reinterpreted
    // for integer outputs.
    uint32_t stores = 0;
    for (llvm::Instruction &instruction : entry.front())
      if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction)) {
        llvm::Value *value = store->getValueOperand();
        if (auto *cast = llvm::dyn_cast<llvm::BitCastInst>(value))
          value = cast->getOperand(0);
        auto *element = llvm::dyn_cast<llvm::ExtractElementInst>(value);
        auto *read = element ? llvm::dyn_cast<llvm::CallInst>(element->getVectorOperand()) : nullptr;
        if (!read || !read->getCalledFunction() ||
            read->getCalledFunction()->getName() != "orvx.OrvISA.RenderTargetRead")
          continue;
        ++stores;
        std::string type;
        llvm::raw_string_ostream text(type);
        store->getValueOperand()->getType()->print(text);
        EXPECT_EQ(text.str(), c.storedType);
      }
    EXPECT_EQ(stores, c.stores);
  }
}

TEST_F(GeneratedProgram, IncrementsAndShortCircuitsKeepTheirShapeInAWholeStage) {
  const char *vertex = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
  // i++ as the loop's step: the block that returns to the header loads i,
  // adds 1 and stores the sum back where it was loaded from.
  ASSERT_TRUE(link({{kVertex, vertex},
                    {kFragment, "#version 440\nout vec4 c;\nuniform int n;\n"
                                "void main() { c = vec4(0.0); for (int i = 0; i < n; i++) c.x = c.x + 1.0; }\n"}}));
  llvm::Function &loop = *modules[kFragment]->getFunction("entry");
  const llvm::BasicBlock *header = nullptr;
  for (const llvm::BasicBlock &block : loop)
    if (block.getName() == "loop.header")
      header = &block;
  ASSERT_NE(header, nullptr);
  bool stepped = false;
  for (const llvm::BasicBlock *from : llvm::predecessors(header)) {
    if (from->getName() == "CodeBB0")
      continue;
    for (const llvm::Instruction &instruction : *from) {
      const auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
      const auto *sum = store ? llvm::dyn_cast<llvm::BinaryOperator>(store->getValueOperand()) : nullptr;
      if (!sum || sum->getOpcode() != llvm::Instruction::Add)
        continue;
      const auto *old = llvm::dyn_cast<llvm::LoadInst>(sum->getOperand(0));
      const auto *step = llvm::dyn_cast<llvm::ConstantInt>(sum->getOperand(1));
      stepped |= old && step && step->getSExtValue() == 1 && old->getPointerOperand() == store->getPointerOperand();
    }
  }
  EXPECT_TRUE(stepped);
  EXPECT_EQ(checkModule(*modules[kFragment]), "");
  // false && f(): the expanded body of f (its one return needs no blocks of
  // its own) runs only in the then-block.
  ASSERT_TRUE(link({{kVertex, vertex},
                    {kFragment, "#version 440\nout vec4 c;\nbool f() { c.y = 2.0; return true; }\n"
                                "void main() { c = vec4(0.0); if (false && f()) c.x = 1.0; }\n"}}));
  llvm::Function &logical = *modules[kFragment]->getFunction("entry");
  uint32_t bodies = 0;
  for (const llvm::BasicBlock &block : logical)
    for (const llvm::Instruction &instruction : block) {
      const auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
      const auto *value = store ? llvm::dyn_cast<llvm::ConstantFP>(store->getValueOperand()) : nullptr;
      if (!value || !value->isExactlyValue(2.0))
        continue;
      ++bodies;
      EXPECT_TRUE(block.getName().startswith("if.then")) << block.getName().str();
    }
  EXPECT_EQ(bodies, 1u);
  EXPECT_EQ(checkModule(*modules[kFragment]), "");
}

/// The values \p function stores, in block order.
std::vector<llvm::Value *> storedValues(llvm::Function &function) {
  std::vector<llvm::Value *> values;
  for (llvm::BasicBlock &block : function)
    for (llvm::Instruction &instruction : block)
      if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
        values.push_back(store->getValueOperand());
  return values;
}

/// Where a load reads a uniform from, as "buffer <kind> <index> [<offset>]"
/// for a constant-buffer element or "runtime <index>" for a register
/// uniform; the casts of the value are looked through. Empty for anything
/// else.
std::string uniformSource(llvm::Value *value) {
  while (auto *cast = llvm::dyn_cast<llvm::CastInst>(value))
    value = cast->getOperand(0);
  auto describeCall = [](llvm::CallInst *call, const char *prefix) -> std::string {
    if (!call || !call->getCalledFunction() || !call->getCalledFunction()->getName().startswith(prefix))
      return "";
    std::string text;
    for (unsigned i = 0; i < call->arg_size(); ++i)
      text += " " + std::to_string(stageGenerationIntArgument(call, i));
    return text;
  };
  if (auto *call = llvm::dyn_cast<llvm::CallInst>(value)) {
    std::string arguments = describeCall(call, "orvx.OrvISA.RuntimeValue");
    return arguments.empty() ? "" : "runtime" + arguments;
  }
  auto *load = llvm::dyn_cast<llvm::LoadInst>(value);
  auto *element = load ? llvm::dyn_cast<llvm::GetElementPtrInst>(load->getPointerOperand()) : nullptr;
  if (!element || element->getNumIndices() != 1)
    return "";
  std::string pointer = describeCall(llvm::dyn_cast<llvm::CallInst>(element->getPointerOperand()),
                                     "orvx.OrvISA.GetBufferPtr");
  auto *offset = llvm::dyn_cast<llvm::ConstantInt>(element->getOperand(1));
  if (pointer.empty() || !offset)
    return "";
  return "buffer" + pointer + " [" + std::to_string(offset->getSExtValue()) + "]";
}

/// Where the fragment stage's uniform list puts user location \p location:
/// "register i" or "memory i" per slot, "none" without an entry.
std::string listedSlots(const ProgramMetadataImpl &program, uint32_t location) {
  const ShaderMetadataImpl *stage = program.mShadersMetadata[kFragment];
  const ShaderUniformEntry *entry = stage ? stage->mUniformList.getUserUniform(location) : nullptr;
  if (!entry)
    return "none";
  std::string text;
  for (const PhysicalLocation &slot : entry->physicalLocations)
    text += std::string(text.empty() ? "" : ", ") + (slot.kind == 1 ? "memory " : "register ") +
            std::to_string(slot.runningIndex);
  return text;
}

TEST_F(GeneratedProgram, UniformReadsReachTheirConstantSlots) {
  // User uniforms of the default block live in the register-uniform area,
  // read as runtime values at register x 4 + component, whatever the
  // constant-buffer setting (which moves only built-in and unnumbered
  // uniforms into the stage's default constant buffer unless it is 0); one
  // too large for the area's 63 registers lives in that buffer, read at
  // slot x 4 + component. The stage's uniform list names the same register
  // or slot for each, so that the value the program's store writes there
  // is the one the code reads.
  struct Case {
    const char *what;
    int32_t constantBufferSetting;
    const char *source;
    std::vector<std::string> reads;
    /// The listed slots of user locations 0 and 1, and of the location
    /// that follows a 64-element array.
    std::vector<std::string> listed;
  };
  // a takes location 0, b location 1; b.z is its third component.
  const char *registers = "#version 440\nout vec4 c;\nuniform int a;\nuniform vec4 b;\n"
                          "void main() { int j = a; float k = b.z; c = vec4(float(j), k, 0.0, 1.0); }\n";
  // big takes locations 0 to 63 and slots 0 to 63 of the buffer, its last
  // element's y slot 63 x 4 + 1; b, at location 64, the first register.
  const char *buffer = "#version 440\nout vec4 c;\nuniform vec4 big[64];\nuniform vec4 b;\n"
                       "void main() { float j = big[63].y; float k = b.z; c = vec4(j, k, 0.0, 1.0); }\n";
  // gl_DepthRange's near, far and diff come first, in the default buffer's
  // slots 0 to 2 or, with the setting 0, in registers 0 to 2; b, at user
  // location 0, takes the first register after them.
  const char *builtIn = "#version 440\nout vec4 c;\nuniform vec4 b;\n"
                        "void main() { float j = gl_DepthRange.far; float k = b.z; c = vec4(j, k, 0.0, 1.0); }\n";
  std::string big = "memory 0";
  for (uint32_t i = 1; i < 64; ++i)
    big += ", memory " + std::to_string(i);
  const Case cases[] = {
      {"the default setting", -1, registers, {"runtime 0", "runtime 6"}, {"register 0", "register 1", "none"}},
      {"constant buffers forced", 1, registers, {"runtime 0", "runtime 6"}, {"register 0", "register 1", "none"}},
      {"register uniforms", 0, registers, {"runtime 0", "runtime 6"}, {"register 0", "register 1", "none"}},
      {"an array past the register area", -1, buffer, {"buffer 0 0 [253]", "runtime 2"},
       {big, "none", "register 0"}},
      {"built-in uniforms in the buffer", -1, builtIn, {"buffer 0 0 [4]", "runtime 2"},
       {"register 0", "none", "none"}},
      {"built-in uniforms in registers", 0, builtIn, {"runtime 4", "runtime 14"}, {"register 3", "none", "none"}},
  };
  SettingsValues saved = settings();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_cb2cr = c.constantBufferSetting;
    if (!link({{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"}, {kFragment, c.source}}))
      continue;
    // j and k are stored from their uniforms, and nothing else is read
    // from a uniform.
    std::vector<std::string> sources;
    for (llvm::Value *value : storedValues(*modules[kFragment]->getFunction("entry"))) {
      std::string source = uniformSource(value);
      if (!source.empty())
        sources.push_back(source);
    }
    EXPECT_EQ(sources, c.reads);
    EXPECT_EQ((std::vector<std::string>{listedSlots(*program, 0), listedSlots(*program, 1),
                                        listedSlots(*program, 64)}),
              c.listed);
    EXPECT_EQ(checkModule(*modules[kFragment]), "");
  }
  settings() = saved;
}

TEST_F(GeneratedProgram, InputReadsReachTheirSlots) {
  // Each fragment input component is one input call at its location x 4 +
  // component, with the interpolation code of its qualifiers (smooth 2,
  // flat 1, noperspective 4); where the packing puts each input is the
  // varyings' matter, so only distinct places are asked for.
  ASSERT_TRUE(link({{kVertex, "#version 440\nout vec4 a;\nout vec2 b;\nflat out int d;\n"
                              "noperspective out float e;\n"
                              "void main() { a = vec4(1.0); b = vec2(2.0); d = 3; e = 4.0; gl_Position = a; }\n"},
                    {kFragment, "#version 440\nin vec4 a;\nin vec2 b;\nflat in int d;\nnoperspective in float e;\n"
                                "out vec4 c;\nvoid main() { c = vec4(a.y, b.x, float(d), e); }\n"}}));
  llvm::Function &fragment = *modules[kFragment]->getFunction("entry");
  std::vector<int64_t> codes;
  std::set<int64_t> places;
  std::vector<llvm::CallInst *> reads = callsNamed(fragment, "orvx.OrvISA.DCL.inputVec.f32");
  for (llvm::CallInst *call : reads) {
    codes.push_back(stageGenerationIntArgument(call, 1));
    places.insert(stageGenerationIntArgument(call, 0));
  }
  EXPECT_EQ(codes, (std::vector<int64_t>{2, 2, 1, 4}));
  EXPECT_EQ(places.size(), 4u);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(stageGenerationIntArgument(reads.front(), 0) % 4, 1) << "a.y is the second component of a's slot";
  EXPECT_EQ(checkModule(*modules[kFragment]), "");
  // Vertex attributes take the next locations in the order they are first
  // read; each slot is one ShaderInputVec call, and the written position is
  // the stage's only position output (no default one).
  ASSERT_TRUE(link({{kVertex, "#version 440\nin vec4 p;\nin vec4 q;\nvoid main() { gl_Position = p + q.wzyx; }\n"},
                    {kFragment, "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}}));
  llvm::Function &vertex = *modules[kVertex]->getFunction("entry");
  std::set<int64_t> slots;
  for (llvm::CallInst *call : callsNamed(vertex, "orvx.OrvISA.DCL.ShaderInputVec.v4f32"))
    slots.insert(stageGenerationIntArgument(call, 0));
  EXPECT_EQ(slots, (std::set<int64_t>{0, 1}));
  uint32_t positions = 0;
  for (llvm::CallInst *call : callsNamed(vertex, "orvx.OrvISA.OUTPUT.f32"))
    positions += stageGenerationIntArgument(call, 4) == 1;
  EXPECT_EQ(positions, 1u);
  EXPECT_EQ(checkModule(*modules[kVertex]), "");
}

TEST_F(GeneratedProgram, BarriersInAWholeStage) {
  struct Case {
    const char *what;
    std::vector<StageSource> sources;
    uint8_t stage;
    std::vector<std::string> calls;
    /// A tessellation-control barrier needs the back end's helper kernel.
    uint8_t helperKernel;
  };
  const char *vertex = "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n";
  const Case cases[] = {
      {"compute of 8 x 8 calling barrier() and memoryBarrierShared()",
       {{kCompute, "#version 440\nlayout(local_size_x = 8, local_size_y = 8) in;\n"
                   "void main() { barrier(); memoryBarrierShared(); }\n"}},
       kCompute,
       {"memoryfence", "threadgroupbarrier", "memoryfence"},
       0},
      {"tessellation control with vertices = 1 calling barrier()",
       {{kVertex, vertex},
        {kTessControl, "#version 440\nlayout(vertices = 1) out;\nvoid main() { barrier(); }\n"},
        {kTessEvaluation, "#version 440\nlayout(triangles) in;\nvoid main() {}\n"},
        {kFragment, "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}},
       kTessControl,
       {"memoryfence"},
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!link(c.sources))
      continue;
    llvm::Module &module = *modules[c.stage];
    EXPECT_EQ(checkModule(module), "");
    std::vector<std::string> calls;
    for (llvm::BasicBlock &block : *module.getFunction("entry"))
      for (llvm::Instruction &instruction : block)
        if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
          std::string name = call->getCalledFunction()->getName().str();
          if (name == "orvx.OrvISA.memoryfence") {
            std::string flags;
            for (unsigned i = 0; i < call->arg_size(); ++i)
              flags += llvm::cast<llvm::ConstantInt>(call->getArgOperand(i))->isOne() ? '1' : '0';
            EXPECT_EQ(flags, "100001");
          }
          if (name == "orvx.OrvISA.memoryfence" || name == "orvx.OrvISA.threadgroupbarrier")
            calls.push_back(name.substr(std::string("orvx.OrvISA.").size()));
        }
    EXPECT_EQ(calls, c.calls);
    ASSERT_NE(program->mShadersMetadata[c.stage], nullptr);
    EXPECT_EQ(program->mShadersMetadata[c.stage]->needsHelperKernel, c.helperKernel);
  }
}

// The end of generation reports what the allocator learnt: whether a vertex
// stage reads gl_VertexID, and how many bytes of shared memory a compute
// stage needs (every shared scalar one dword).
TEST_F(GeneratedProgram, StageResultsCarryTheVertexFlagAndTheSharedSize) {
  const char *fragment = "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  struct Case {
    const char *what;
    std::vector<StageSource> sources;
    uint8_t stage;
    uint32_t expected;
  } cases[] = {
      {"vertex reading gl_VertexID",
       {{kVertex, "#version 440\nvoid main() { gl_Position = vec4(float(gl_VertexID)); }\n"}, {kFragment, fragment}},
       kVertex,
       1},
      {"vertex without gl_VertexID",
       {{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"}, {kFragment, fragment}},
       kVertex,
       0},
      {"compute with ten floats and a vec4 shared",
       {{kCompute, "#version 440\nlayout(local_size_x = 8) in;\nshared float s[10];\nshared vec4 q;\n"
                   "void main() { s[gl_LocalInvocationIndex] = 1.0; q = vec4(s[0]); }\n"}},
       kCompute,
       (10 + 4) * 4},
      {"compute without shared variables",
       {{kCompute, "#version 440\nlayout(local_size_x = 8) in;\nvoid main() {}\n"}},
       kCompute,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!link(c.sources))
      continue;
    ASSERT_NE(program->mShadersMetadata[c.stage], nullptr);
    const ShaderMetadataImpl &metadata = *program->mShadersMetadata[c.stage];
    EXPECT_EQ(c.stage == kVertex ? metadata.codeGenOutput.byte17 : metadata.computeWord, c.expected);
  }
}

TEST_F(GeneratedProgram, TessellationControlAssignmentsAreWrittenBack) {
  ASSERT_TRUE(link({{kVertex, "#version 440\nvoid main() { gl_Position = vec4(0.0); }\n"},
                    {kTessControl, "#version 440\nlayout(vertices = 3) out;\nout vec4 v[];\npatch out vec4 p;\n"
                                   "void main() { float t = 1.0; t += 2.0;\n"
                                   "  v[gl_InvocationID] = vec4(t);\n"
                                   "  gl_TessLevelOuter[2] = 4.0;\n"
                                   "  p.y = 2.0; }\n"},
                    {kTessEvaluation, "#version 440\nlayout(triangles) in;\nvoid main() {}\n"},
                    {kFragment, "#version 440\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"}}));
  llvm::Module &module = *modules[kTessControl];
  llvm::Function &entry = *module.getFunction("entry");
  // The local t writes nothing; the control-point output writes its four
  // components once.
  std::vector<llvm::CallInst *> points = callsNamed(entry, "orvx.OrvISA.OutputTessControlPoint");
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(stageGenerationIntArgument(points[0], 6), 15);
  // gl_TessLevelOuter[2] = 4.0 writes outer factor 2 with the value read
  // back from where 4.0 was stored.
  std::vector<llvm::CallInst *> factors = callsNamed(entry, "OGL.NOS.outerTessFactor");
  ASSERT_EQ(factors.size(), 1u);
  EXPECT_EQ(stageGenerationIntArgument(factors[0], 0), 2);
  auto *reread = llvm::dyn_cast<llvm::LoadInst>(factors[0]->getArgOperand(1));
  ASSERT_NE(reread, nullptr);
  bool storedThere = false;
  for (llvm::BasicBlock &block : entry)
    for (llvm::Instruction &instruction : block)
      if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
        if (auto *value = llvm::dyn_cast<llvm::ConstantFP>(store->getValueOperand()))
          storedThere |= value->isExactlyValue(4.0) && store->getPointerOperand() == reread->getPointerOperand();
  EXPECT_TRUE(storedThere);
  // Two patch-constant writes: the level and p.y, which writes only y.
  std::vector<llvm::CallInst *> patches = callsNamed(entry, "orvx.OrvISA.PatchConstantOutput.f32");
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(stageGenerationIntArgument(patches[1], 5), 2);
  EXPECT_EQ(checkModule(module), "");
}

TEST_F(GeneratedProgram, TheLengthOfAnUnsizedBufferArrayComesFromTheBufferSize) {
  ASSERT_TRUE(link({{kCompute, "#version 440\nlayout(local_size_x = 1) in;\n"
                               "layout(std430) buffer B { float h; float x[]; };\n"
                               "void main() { h = float(x.length()); }\n"}}));
  llvm::Module &module = *modules[kCompute];
  llvm::Function &entry = *module.getFunction("entry");
  // One size query of the block's storage buffer (buffer kind 1), whose
  // first word less the array's start, over the stride, is the length.
  std::vector<llvm::CallInst *> sizes = callsNamed(entry, "orvx.OrvISA.resinfoptr.p131072f32");
  ASSERT_EQ(sizes.size(), 1u);
  auto *buffer = llvm::dyn_cast<llvm::CallInst>(sizes[0]->getArgOperand(0));
  ASSERT_NE(buffer, nullptr);
  ASSERT_NE(buffer->getCalledFunction(), nullptr);
  EXPECT_EQ(buffer->getCalledFunction()->getName(), "orvx.OrvISA.GetBufferPtr.p131072f32");
  EXPECT_EQ(stageGenerationIntArgument(buffer, 1), 1);
  bool divided = false;
  for (llvm::User *user : sizes[0]->users())
    if (auto *size = llvm::dyn_cast<llvm::ExtractElementInst>(user))
      for (llvm::User *rest : size->users())
        if (auto *difference = llvm::dyn_cast<llvm::BinaryOperator>(rest))
          for (llvm::User *quotient : difference->users())
            if (auto *division = llvm::dyn_cast<llvm::BinaryOperator>(quotient))
              divided |= difference->getOpcode() == llvm::Instruction::Sub &&
                         division->getOpcode() == llvm::Instruction::UDiv && division->getOperand(0) == difference;
  EXPECT_TRUE(divided);
  EXPECT_EQ(checkModule(module), "");
}

} // namespace
} // namespace qa
