// The default tessellation-control and geometry stages: their metadata,
// property globals, slot declarations and IR, read back from the bitcode
// they leave behind.
#include "core/glsl_fe/llvm_codegen/DefaultShaders.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl_fe/program_metadata/GlslVariableType.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace qa {
namespace {

// Stage numbers as the builders take them; the tests pass the vertex stage as a plain 0.
constexpr uint32_t kTessControl = 1;
constexpr uint32_t kTessEval = 2;
constexpr uint32_t kGeometry = 3;
// Usage value that marks a declared slot as the position. The same 1 comes back as the usage
// operand of the geometry stage's position writes.
constexpr uint8_t kPositionUsage = 1;
constexpr uint8_t kPlainUsage = 0;

/// A module of \p stage in a context of its own, for building location
/// tables the way a compiled stage has them.
struct TableModule {
  explicit TableModule(uint8_t stage) {
    // A fatal assertion cannot be used in a constructor, so a failed creation is only recorded and
    // the handle may stay null, which the destructor checks.
    EXPECT_EQ(createShaderIrModule(kOwningShaderIrHandle, nullptr, stage, &context, &handle), 1);
  }
  // Releasing the handle and deleting it are separate steps. A test that passes the handle on must
  // set it to null first, as the copy test below does, or it would be freed twice.
  ~TableModule() {
    if (handle) {
      ShaderIrHandle::release(handle);
      delete handle;
    }
  }
  ShaderIrModule &module() { return *handle->module; }

  // Members are destroyed after the destructor body has run, so the module is gone before its
  // context.
  llvm::LLVMContext context;
  ShaderIrHandle *handle = nullptr;
};

/// The neighbour stage's metadata with the declaration records built from
/// its declared slots; slots get positions 0, 1, ... in order.
struct Neighbour {
  // Outputs are pairs of slot and usage, while inputs are slots of plain usage. The order of the
  // list matters: slots 4, 7, 2 get positions 0, 1, 2, whatever their numbers.
  Neighbour(uint8_t stage, const std::vector<std::pair<uint8_t, uint8_t>> &outputs,
            const std::vector<uint8_t> &inputs = {})
      : metadata(new ShaderMetadataImpl(stage)), table(stage) {
    for (const auto &slot : outputs)
      table.module().declareOutput(slot.first, slot.second, 0, 15, false);
    for (uint8_t slot : inputs)
      table.module().declareInput(slot, kPlainUsage, 0, 15, false);
    // Comes after the declarations because the records are derived from the module's finished
    // tables.
    buildShaderDeclInfo(table.module(), stage, metadata->mInputDeclInfo, metadata->mOutputDeclInfo);
  }
  ~Neighbour() { ShaderMetadata::release(metadata); }

  ShaderMetadataImpl *metadata;
  TableModule table;
};

/// What buildDefaultShader handed back, with its module parsed again from
/// the bitcode in a context of the test's own.
struct Built {
  // The test holds one reference to each result and gives it back here. The shader is null when a
  // build failed or did not happen.
  ~Built() {
    module.reset();
    if (shader)
      shader->release();
    ShaderMetadata::release(metadata);
  }

  // Needs a shader, so tests call it after asserting that the build succeeded. The buffer only
  // refers to the shader's bytes, but the parser reads the whole module at once, so nothing
  // depends on the buffer afterwards. The final false says the bytes need no terminating zero.
  bool parse() {
    const ShaderIrModule *ir = shader->getHandle()->module;
    const ByteBuffer &bytes = ir->bitcode();
    auto buffer = llvm::MemoryBuffer::getMemBuffer(
        llvm::StringRef(reinterpret_cast<const char *>(bytes.data()), bytes.size()), "default", false);
    auto parsed = llvm::parseBitcodeFile(buffer->getMemBufferRef(), context);
    if (!parsed) {
      // An LLVM error object has to be consumed before it is destroyed; otherwise builds with
      // error checking abort.
      llvm::consumeError(parsed.takeError());
      return false;
    }
    module = std::move(*parsed);
    return true;
  }

  // Needs a successful parse(). The value -1000 stands for a missing global and lies outside the
  // values expected here. The lookup ignores globals of internal linkage, so those count as
  // missing too.
  int64_t global(const char *name) const {
    const llvm::GlobalVariable *g = module->getGlobalVariable(name);
    if (!g || !g->hasInitializer())
      return -1000;
    return llvm::cast<llvm::ConstantInt>(g->getInitializer())->getSExtValue();
  }

  ShaderMetadataImpl &meta() { return metadata->impl(); }
  const ShaderIrModule &ir() const { return *shader->getHandle()->module; }

  IntermediateShader *shader = nullptr;
  ShaderMetadata *metadata = nullptr;
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> module;
};

// The verifier answers true for a broken module, so the result is inverted. Comparing the message
// with an empty string puts its text into the test report.
bool verifies(const llvm::Module &module) {
  std::string message;
  llvm::raw_string_ostream out(message);
  const bool broken = llvm::verifyModule(module, &out);
  out.flush();
  EXPECT_EQ(message, "");
  return !broken;
}

/// The signature of a GPU intrinsic as the back end expects it.
void expectSignature(const llvm::Module &module, const char *name, const std::string &expected) {
  // The fatal check leaves this helper only; the calling test continues with its next line.
  const llvm::Function *f = module.getFunction(name);
  ASSERT_NE(f, nullptr) << name;
  std::string text;
  llvm::raw_string_ostream out(text);
  f->getFunctionType()->print(out);
  EXPECT_EQ(out.str(), expected) << name;
}

/// (usage, slot, vertex) of every OUTPUTGS call of "entry", in order.
std::vector<std::tuple<int64_t, int64_t, int64_t>> geometryWrites(const llvm::Module &module) {
  std::vector<std::tuple<int64_t, int64_t, int64_t>> writes;
  for (const llvm::BasicBlock &block : *module.getFunction("entry"))
    for (const llvm::Instruction &inst : block)
      if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&inst))
        if (call->getCalledFunction() && call->getCalledFunction()->getName() == "orvx.OrvISA.OUTPUTGS") {
          // Operands 0 to 3 are the four components; usage, slot and vertex follow. These three
          // must be literal constants, since the cast does not tolerate anything else.
          auto arg = [&](unsigned i) { return llvm::cast<llvm::ConstantInt>(call->getArgOperand(i))->getSExtValue(); };
          writes.emplace_back(arg(4), arg(5), arg(6));
        }
  return writes;
}

//===----------------------------------------------------------------------===//
// Geometry stage
//===----------------------------------------------------------------------===//

TEST(DefaultGeometryShader, ReEmitsEveryPositionAndThePositionOncePerVertex) {
  struct Case {
    const char *label;
    std::vector<std::pair<uint8_t, uint8_t>> outputs;
    uint32_t positionAt; // 255: no position output
  } cases[] = {
      {"three positions, position first", {{4, kPositionUsage}, {7, kPlainUsage}, {2, kPlainUsage}}, 0},
      {"no position output", {{4, kPlainUsage}, {7, kPlainUsage}}, 255},
      {"ten positions: position slots of two digits",
       {{0, kPositionUsage}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}},
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Neighbour vertex(0, c.outputs);
    Built built;
    ASSERT_EQ(buildDefaultShader(nullptr, kGeometry, vertex.metadata, &built.shader, &built.metadata, nullptr), 1u);
    ASSERT_TRUE(built.parse());
    EXPECT_TRUE(verifies(*built.module));

    const int64_t count = int64_t(c.outputs.size());
    std::vector<std::tuple<int64_t, int64_t, int64_t>> expected;
    int64_t nextPositionSlot = count;
    // With three outputs and the position first, vertex 0 expects (1,3,0), (0,0,0), (0,1,0),
    // (0,2,0), and vertex 1 starts with (1,4,1). The extra position writes take slots behind the
    // ordinary ones, and that slot number keeps rising from vertex to vertex instead of starting
    // over.
    for (int64_t v = 0; v < 3; ++v)
      for (int64_t p = 0; p < count; ++p) {
        if (uint32_t(p) == c.positionAt)
          expected.emplace_back(1, nextPositionSlot++, v);
        expected.emplace_back(0, p, v);
      }
    EXPECT_EQ(geometryWrites(*built.module), expected);
    // The extra position takes one slot for each of the three vertices, so three outputs give 6
    // and ten give 13, while the case without a position stays at 2.
    EXPECT_EQ(built.global("GsMaxInputAttributeCount"), c.positionAt == 255 ? count : count + 3);

    const char *properties[] = {"GsOutputPrimitiveTopology", "GsInputPrimitiveType", "GsMaxOutputVertices",
                                "CutEncountered", "GsMaxSivInputAttributeCount", "SamplerCount",
                                "DefaultStreamID", "GsInstanceCount", "GsOutputClipDistanceMask"};
    // Runs parallel to the names above: entry i belongs to name i, so both lists and the loop
    // bound change together.
    const int64_t values[] = {5, 2, 3, 0, 1, 0, 0, 1, 0};
    for (size_t i = 0; i < 9; ++i)
      EXPECT_EQ(built.global(properties[i]), values[i]) << properties[i];

    expectSignature(*built.module, "orvx.OrvISA.DCL.GSinputVec", "<4 x float> (i32, i32)");
    expectSignature(*built.module, "orvx.OrvISA.DCL.GSsystemValue", "float (i32, i32)");
    expectSignature(*built.module, "orvx.OrvISA.OUTPUTGS", "void (float, float, float, float, i32, i32, i32)");

    // Each previous output slot is declared on both sides, the position
    // with its usage, in the order met.
    for (size_t i = 0; i < c.outputs.size(); ++i) {
      const uint8_t slot = c.outputs[i].first;
      // The stage passes its inputs through, so the input and output tables must agree. For the
      // first case slot 4 has location 0, slot 7 has 1 and slot 2 has 2 on both sides.
      for (const LocationEntry *table : {built.ir().mInReg, built.ir().mOutReg}) {
        EXPECT_EQ(table[slot].location, int8_t(i)) << int(slot);
        EXPECT_EQ(table[slot].usage, c.outputs[i].second) << int(slot);
        EXPECT_EQ(table[slot].attribute2, 15) << int(slot);
      }
    }

    const ShaderMetadataImpl &meta = built.meta();
    EXPECT_EQ(meta.mStage, kGeometry);
    EXPECT_TRUE(meta.mPackedFlags & PackedFlag::InternalStage);
    // The metadata numbers its layout differently from the module's globals: the input primitive
    // is 4 here but 2 in GsInputPrimitiveType, and the invocations are -1 here while
    // GsInstanceCount is 1.
    EXPECT_EQ(meta.geometryLayout.inputPrimitive, 4u);
    EXPECT_EQ(meta.geometryLayout.outputPrimitive, 5u);
    EXPECT_EQ(meta.geometryLayout.verticesOut, 3);
    EXPECT_EQ(meta.geometryLayout.invocations, -1);
    EXPECT_EQ(built.shader->getStage(), kGeometry);
    EXPECT_EQ(built.shader->referenceCount(), 1);
    // This is why the tests parse the bitcode again instead of looking at the shader's own module.
    EXPECT_EQ(built.ir().llvmModule(), nullptr) << "only bitcode survives";
  }
}

// Ten outputs still build in the test above; twenty produce a body that no longer fits, and the
// whole stage must fail without leaving a partial result.
TEST(DefaultGeometryShader, BodyTooLargeFailsAndClearsBothOutputs) {
  std::vector<std::pair<uint8_t, uint8_t>> outputs;
  for (uint8_t slot = 0; slot < 20; ++slot)
    outputs.emplace_back(slot, slot == 0 ? kPositionUsage : kPlainUsage);
  Neighbour vertex(0, outputs);
  // A non-null pointer that is not a shader at all. The builder may only overwrite it; reading or
  // releasing the old value would touch the wrong object.
  auto *stale = reinterpret_cast<IntermediateShader *>(&vertex);
  IntermediateShader *shader = stale;
  ShaderMetadata *metadata = vertex.metadata;
  EXPECT_EQ(buildDefaultShader(nullptr, kGeometry, vertex.metadata, &shader, &metadata, nullptr), 0u);
  EXPECT_EQ(shader, nullptr);
  EXPECT_EQ(metadata, nullptr);
}

TEST(DefaultShader, StagesWithoutDefaultFormReturnZero) {
  Neighbour vertex(0, {{0, kPositionUsage}});
  for (uint32_t stage : {0u, 2u, 4u, 5u}) {
    IntermediateShader *shader = reinterpret_cast<IntermediateShader *>(&vertex);
    // The neighbour's metadata serves as the stale output as well. Had the builder released what
    // it found there, the reference count checked after the loop would have dropped.
    ShaderMetadata *metadata = vertex.metadata;
    EXPECT_EQ(buildDefaultShader(nullptr, stage, vertex.metadata, &shader, &metadata, nullptr), 0u) << stage;
    EXPECT_EQ(shader, nullptr) << stage;
    EXPECT_EQ(metadata, nullptr) << stage;
  }
  EXPECT_EQ(vertex.metadata->mRefCount, 1) << "the neighbour keeps its only reference";
}

// Without a neighbour nothing is built, and neither output keeps what the
// caller left in it.
TEST(DefaultShader, NoNeighbourClearsBothOutputs) {
  // Supplies only the stale values for the outputs; the neighbour argument itself is null in both
  // rounds.
  Neighbour vertex(0, {{0, kPositionUsage}});
  for (uint32_t stage : {kGeometry, kTessControl}) {
    IntermediateShader *shader = reinterpret_cast<IntermediateShader *>(&vertex);
    ShaderMetadata *metadata = vertex.metadata;
    EXPECT_EQ(buildDefaultShader(nullptr, stage, nullptr, &shader, &metadata, nullptr), 0u) << stage;
    EXPECT_EQ(shader, nullptr) << stage;
    EXPECT_EQ(metadata, nullptr) << stage;
  }
}

//===----------------------------------------------------------------------===//
// Tessellation-control stage
//===----------------------------------------------------------------------===//

TEST(DefaultTessControlShader, PatchConstantEntriesFollowTheEvaluationUsages) {
  struct Case {
    bool reads23, reads24;
    // The count is 1 when neither usage is read, 2 for usage 23 alone, 4 for usage 24 alone, and 6
    // for both.
    int64_t entries;
  } cases[] = {{false, false, 1}, {true, false, 2}, {false, true, 4}, {true, true, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.reads23 << c.reads24);
    // Slots 3, 8, 1 take positions 0, 1, 2. The signature counts below follow the highest position
    // plus one, giving 3, and not the highest slot number, which would give 9.
    Neighbour evaluation(kTessEval, {}, {3, 8, 1});
    __GLshaderVaryingList patchConstants;
    const __GLSLvariableType type;
    // The fifth argument, 23 or 24, is the usage that the case switches on.
    if (c.reads23)
      patchConstants.addVarying("gl_TessLevelOuter", type, 0, 273, 23, 0, false);
    if (c.reads24)
      patchConstants.addVarying("gl_TessLevelInner", type, 0, 274, 24, 0, false);
    // The list is a local of this round and is destroyed before the neighbour, so the pointer is
    // cleared again after the build to keep the metadata from holding a dangling one.
    evaluation.metadata->patchInputList = &patchConstants;
    evaluation.metadata->codeGenOutput.bytes[5] = 1;
    // Byte 6 of the evaluation stage decides byte 7 of the control stage in reverse: 0 here gives
    // 1 below, while the 2 set in the next test gives 0.
    evaluation.metadata->codeGenOutput.bytes[6] = 0;

    Built built;
    ASSERT_EQ(buildDefaultShader(nullptr, kTessControl, evaluation.metadata, &built.shader, &built.metadata,
                                 nullptr),
              1u);
    evaluation.metadata->patchInputList = nullptr;
    ASSERT_TRUE(built.parse());
    EXPECT_TRUE(verifies(*built.module));
    EXPECT_EQ(built.global("MaxNumOfPatchConstantSignatureEntries"), c.entries);
    EXPECT_EQ(built.global("TessInputControlPointCount"), 3);
    EXPECT_EQ(built.global("HSOutputControlPointCount"), 3);
    EXPECT_EQ(built.global("MaxNumOfInputSignatureEntries"), 3) << "positions 0 to 2 in use";
    EXPECT_EQ(built.global("MaxNumOfOutputSignatureEntries"), 3);

    const ShaderMetadataImpl &meta = built.meta();
    EXPECT_EQ(meta.mStage, kTessControl);
    EXPECT_TRUE(meta.mPackedFlags & PackedFlag::InternalStage);
    EXPECT_EQ(meta.getCodeGenByte(5), 1);
    EXPECT_EQ(meta.getCodeGenByte(7), 1);
    EXPECT_EQ(meta.getCodeGenWord8(), 3u);
    EXPECT_EQ(meta.getCodeGenWord12(), 3u);
    // The mask limits the check to the three low flags, all of which must be set; higher bits are
    // left open.
    EXPECT_EQ(built.ir().stageFlags[0] & 7, 7);
  }
}

TEST(DefaultTessControlShader, CopiesEveryInputThenEnablesDefaultLevels) {
  Neighbour evaluation(kTessEval, {}, {0, 1});
  evaluation.metadata->codeGenOutput.bytes[5] = 1;
  evaluation.metadata->codeGenOutput.bytes[6] = 2;
  // The evaluation module's own table wins over the metadata's record.
  TableModule evaluationIr(kTessEval);
  // The last argument is true here, unlike in Neighbour, and the slot number then serves as the
  // position. Five inputs numbered in order would end at position 4 and give a count of 5, but
  // slot 9 gives 10. Using the metadata's record of two inputs would give 2.
  for (uint8_t slot : {4, 5, 6, 7, 9})
    evaluationIr.module().declareInput(slot, kPlainUsage, 0, 15, true);
  IntermediateShader *evaluationShader = new IntermediateShader(kTessEval, evaluationIr.handle, 1);
  // The shader now owns the handle, so it is cleared here to keep the table's destructor from
  // releasing it a second time.
  evaluationIr.handle = nullptr;

  Built built;
  ASSERT_EQ(buildDefaultShader(nullptr, kTessControl, evaluation.metadata, &built.shader, &built.metadata,
                               evaluationShader),
            1u);
  ASSERT_TRUE(built.parse());
  EXPECT_TRUE(verifies(*built.module));
  EXPECT_EQ(built.global("MaxNumOfInputSignatureEntries"), 10) << "highest position 9";
  EXPECT_EQ(built.meta().getCodeGenByte(7), 0) << "byte 6 of the evaluation stage is set";

  expectSignature(*built.module, "orvx.OrvISA.DCL.HSControlPointID", "i32 ()");
  expectSignature(*built.module, "orvx.OrvISA.DCL.HSinputVec", "<4 x float> (i32, i32)");
  expectSignature(*built.module, "orvx.OrvISA.OutputTessControlPoint",
                  "void (float, float, float, float, i32, i32, i32)");

  // The last call of the entry enables the default levels for the control
  // point id; every copy is written with the full mask.
  const llvm::Function *entry = built.module->getFunction("entry");
  ASSERT_NE(entry, nullptr);
  const llvm::CallInst *last = nullptr;
  const llvm::CallInst *pointId = nullptr;
  for (const llvm::BasicBlock &block : *entry)
    for (const llvm::Instruction &inst : block)
      if (const auto *call = llvm::dyn_cast<llvm::CallInst>(&inst)) {
        // Overwritten at each call, so after the loops it holds the final call in block order.
        last = call;
        const llvm::StringRef callee = call->getCalledFunction()->getName();
        if (callee == "orvx.OrvISA.DCL.HSControlPointID")
          pointId = call;
        if (callee == "orvx.OrvISA.OutputTessControlPoint") {
          EXPECT_EQ(llvm::cast<llvm::ConstantInt>(call->getArgOperand(6))->getZExtValue(), 15u);
        }
      }
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->getCalledFunction()->getName(), "OGL.NOS.defaultTCSEnable");
  // Compares instructions, not values: the enabling call must use the very result of the id read
  // found above.
  EXPECT_EQ(last->getArgOperand(0), pointId);
  // Released by hand before the locals go away, because the shader's module lives in the context
  // that belongs to evaluationIr.
  evaluationShader->release();
}

//===----------------------------------------------------------------------===//
// Parse check
//===----------------------------------------------------------------------===//

/// Defines an "entry" of its own in \p module, so that the fixed text's
/// "entry" is a redefinition the IR reader refuses.
void defineEntry(ShaderIrModule &module) {
  // Works on the in-memory module, which must still exist, as it does before a build has turned it
  // into bitcode. The function gets a body with a return, so it counts as a definition and not as
  // a mere declaration.
  llvm::Module &ir = *module.llvmModule();
  llvm::FunctionType *type = llvm::FunctionType::get(llvm::Type::getVoidTy(ir.getContext()), false);
  llvm::Function *entry = llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, "entry", &ir);
  llvm::ReturnInst::Create(ir.getContext(), llvm::BasicBlock::Create(ir.getContext(), "entry", entry));
}

TEST(DefaultShaderText, ATextTheReaderRefusesFailsTheStage) {
  Neighbour vertex(0, {{4, kPositionUsage}, {7, kPlainUsage}});
  Neighbour evaluation(kTessEval, {}, {0, 1});
  struct Case {
    const char *what;
    uint8_t stage;
    // Calls the two IR builders directly, below buildDefaultShader(), so that the test can supply
    // a module that is already occupied. The wrapper hides their different parameters.
    std::function<uint32_t(ShaderIrModule &)> build;
  } cases[] = {
      {"control stage", kTessControl,
       [&](ShaderIrModule &m) {
         return buildDefaultTessControlShaderIr(evaluation.metadata->mInputDeclInfo, false, false, m, nullptr);
       }},
      {"geometry stage", kGeometry,
       [&](ShaderIrModule &m) { return buildDefaultGeometryShaderIr(vertex.metadata->mOutputDeclInfo, m); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The control run shows that the same inputs build in an empty module, so the failure below
      // can be put down to the clash. It uses a module of its own because a successful build
      // leaves an "entry" behind.
      TableModule fresh(c.stage);
      EXPECT_EQ(c.build(fresh.module()), 1u) << "the text parses into an empty module";
    }
    TableModule taken(c.stage);
    defineEntry(taken.module());
    // The reader's refusal must come back as 0, the same failure value buildDefaultShader() gives.
    EXPECT_EQ(c.build(taken.module()), 0u);
  }
}

} // namespace
} // namespace qa
