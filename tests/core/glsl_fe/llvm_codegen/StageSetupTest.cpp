// Stage set-up: the module, the entry functions and phases, the geometry
// emit counter, the declaration results and the property globals.
#include "tests/core/glsl_fe/llvm_codegen/GeneratorFixture.h"

#include "core/context/Settings.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/DriverUniforms.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

using test::closeAndVerify;
using test::propertyValue;

// Expected from propertyValue where a layout code yields no property. The other expected values in
// these tables are zero or positive, so -1000 can't be mistaken for one of them.
constexpr int64_t kAbsent = -1000;

// One stage's generator, configured by the test and then set up.
class StageFixture : public ::testing::Test {
protected:
  // Builds a fresh manager and then a generator that is handed a raw pointer to it. A test that
  // calls this more than once lets the previous generator go first, because reset would delete an
  // old one instead of calling its own release(), and the manager it was given is replaced on the
  // line before.
  void make(uint8_t stage) {
    manager = test::makeRegManager(stage);
    generator.reset(new CodeGenerator(nullptr, manager.get(), nullptr, nullptr, nullptr, nullptr, stage));
  }
  // Runs the stage set-up and returns its status, 0 for success. Only the phase mask varies
  // between tests. Layouts, outputs, uniforms and flags must be in place before this call, since
  // set-up is what reads them.
  uint32_t begin(uint32_t phaseMask = 0) {
    PreliminaryPassResults preliminary;
    preliminary.phaseMask = phaseMask;
    return generator->beginStage(preliminary, nullptr, LinkLayoutRecord(), 0);
  }
  // The first release() gives up the smart pointer's ownership and the second is the generator's
  // own. The null check covers tests that already released theirs, while a test that returns early
  // through an ASSERT still gets cleaned up here.
  void TearDown() override {
    if (generator)
      generator.release()->release();
  }
  // Needs a generator, so it can't be called before make() or after the generator has been
  // released.
  llvm::Module &module() { return *generator->llvmModule(); }
  // Names come back in the module's own order, which lets a test check the sequence in which the
  // globals were created and not just their presence.
  std::vector<std::string> globalNames() {
    std::vector<std::string> names;
    for (const llvm::GlobalVariable &global : module().globals())
      names.push_back(global.getName().str());
    return names;
  }

  // Declared ahead of the generator so that it is destroyed after it, as members are destroyed in
  // reverse order and the generator was built with a pointer to this object.
  std::unique_ptr<GlslRegManager> manager;
  std::unique_ptr<CodeGenerator> generator;
};

TEST_F(StageFixture, GeometryLayoutBecomesProperties) {
  // layout(points) in; layout(line_strip, max_vertices = 4) out;
  make(3);
  GeometryLayoutValues layout;
  layout.inputPrimitive = 0;
  layout.outputPrimitive = 3;
  layout.verticesOut = 4;
  generator->setGeometryLayout(layout);
  ASSERT_EQ(begin(), 0u);
  EXPECT_EQ(propertyValue(module(), "GsInputPrimitiveType"), 0);
  EXPECT_EQ(propertyValue(module(), "GsOutputPrimitiveTopology"), 3);
  EXPECT_EQ(propertyValue(module(), "GsMaxOutputVertices"), 4);
  // No invocation count was set in the layout, and the property then reads 1, not the unset value.
  EXPECT_EQ(propertyValue(module(), "GsInstanceCount"), 1);
  EXPECT_EQ(propertyValue(module(), "CutEncountered"), 0);
  // With no input declared the attribute count still reads 1, whereas the system-value count below
  // it can be 0.
  EXPECT_EQ(propertyValue(module(), "GsMaxInputAttributeCount"), 1);
  EXPECT_EQ(propertyValue(module(), "GsMaxSivInputAttributeCount"), 0);
  EXPECT_EQ(propertyValue(module(), "SamplerCount"), 1);
  EXPECT_EQ(propertyValue(module(), "DefaultStreamID"), 0);
  EXPECT_EQ(propertyValue(module(), "GsOutputClipDistanceMask"), 0);
  // The comparison is exact, so a property that is added, dropped or written in another order at
  // set-up changes this list too.
  const std::vector<std::string> order = {
      "GsOutputPrimitiveTopology", "GsInputPrimitiveType", "GsMaxOutputVertices",
      "CutEncountered",            "GsMaxInputAttributeCount", "GsMaxSivInputAttributeCount",
      "SamplerCount",              "DefaultStreamID",      "GsInstanceCount",
      "GsOutputClipDistanceMask"};
  EXPECT_EQ(globalNames(), order);
  const llvm::GlobalVariable *property = module().getGlobalVariable("GsMaxOutputVertices");
  EXPECT_TRUE(property->isConstant());
  EXPECT_EQ(property->getLinkage(), llvm::GlobalValue::ExternalLinkage);
  EXPECT_TRUE(property->getValueType()->isIntegerTy(32));
  EXPECT_EQ(property->getAddressSpace(), 0u);
  EXPECT_EQ(closeAndVerify(module()), "");
}

// Layout codes are mapped, not copied: input codes 0, 1, 4, 10 and 12 become types 0 to 4, and
// output codes 0, 3 and 5 become topologies 1, 3 and 5. A code outside these sets (7 for input, 4
// for output, or all ones) leaves its property out, yet set-up still succeeds and the instance
// count is still written.
TEST_F(StageFixture, GeometryPrimitiveCodes) {
  struct Case {
    uint32_t input, output;
    int64_t inputType, topology;
    // An invocation count of -1 means none was declared and gives one instance; 2, 4 and 32 pass
    // through unchanged.
    int32_t invocations;
    int64_t instances;
  } cases[] = {
      {0, 0, 0, 1, -1, 1},         {1, 3, 1, 3, 2, 2},       {4, 5, 2, 5, 4, 4},
      {10, 5, 3, 5, -1, 1},        {12, 3, 4, 3, 32, 32},    {7, 4, kAbsent, kAbsent, -1, 1},
      {0xffffffffu, 0xffffffffu, kAbsent, kAbsent, -1, 1},
  };
  for (const Case &c : cases) {
    make(3);
    GeometryLayoutValues layout;
    layout.inputPrimitive = c.input;
    layout.outputPrimitive = c.output;
    layout.verticesOut = 3;
    layout.invocations = c.invocations;
    generator->setGeometryLayout(layout);
    ASSERT_EQ(begin(), 0u);
    EXPECT_EQ(propertyValue(module(), "GsInputPrimitiveType"), c.inputType) << c.input;
    EXPECT_EQ(propertyValue(module(), "GsOutputPrimitiveTopology"), c.topology) << c.output;
    EXPECT_EQ(propertyValue(module(), "GsInstanceCount"), c.instances) << c.invocations;
    EXPECT_EQ(closeAndVerify(module()), "");
    // Each round must give up its generator before make() replaces the manager underneath it.
    generator.release()->release();
  }
}

// The counter has to exist and hold zero before any other code of the stage runs, so its alloca is
// the first instruction of the code block and the store of zero is the second.
TEST_F(StageFixture, GeometryCodeBlockStartsWithTheEmitCounter) {
  make(3);
  ASSERT_EQ(begin(), 0u);
  llvm::BasicBlock &code = *generator->codeBlock();
  ASSERT_GE(code.size(), 2u);
  auto *counter = llvm::dyn_cast<llvm::AllocaInst>(&code.front());
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->getName(), "EmitCount");
  EXPECT_TRUE(counter->getAllocatedType()->isIntegerTy(32));
  // Taking the very next instruction proves that nothing sits between the alloca and its zero
  // store, so no load can see an uninitialised count.
  auto *store = llvm::dyn_cast<llvm::StoreInst>(counter->getNextNode());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->getPointerOperand(), counter);
  EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(store->getValueOperand())->isZero());
  EXPECT_EQ(generator->mEmitCount, counter);
  // A variable of the stage made afterwards follows the counter's zero.
  llvm::AllocaInst *variable = nullptr;
  // Entry variables are inserted after the store and not at the top of the block, which keeps the
  // counter at the front. The three instructions then read counter, store, variable.
  ASSERT_EQ(generator->createEntryVariable(generator->types().floatType, &variable), 0u);
  EXPECT_EQ(&code.front(), counter);
  EXPECT_EQ(store->getNextNode(), variable);
  EXPECT_EQ(closeAndVerify(module()), "");
}

// The cut flag follows the act of emitting the call, not whether the call can be reached. A
// constant-false branch around it still turns the property from the 0 written at set-up into 1.
TEST_F(StageFixture, EndPrimitiveInADeadBranchSetsCutEncountered) {
  make(3);
  ASSERT_EQ(begin(), 0u);
  llvm::IRBuilder<> &builder = generator->irBuilder();
  llvm::LLVMContext &context = generator->llvmContext();
  llvm::Function *entry = generator->entryFunction();
  // Passing the end block as the insertion point puts both new blocks in front of it in the
  // function's block list.
  llvm::BasicBlock *dead = llvm::BasicBlock::Create(context, "if.then", entry, generator->endBlock());
  llvm::BasicBlock *join = llvm::BasicBlock::Create(context, "if.end", entry, generator->endBlock());
  builder.CreateCondBr(builder.getFalse(), dead, join);
  builder.SetInsertPoint(dead);
  ComponentVector out;
  EXPECT_EQ(generator->emitEndPrimitive(nullptr, nullptr, out), 0u);
  // The dead block needs its own terminator, or the module would not pass the verification at the
  // end.
  builder.CreateBr(join);
  EXPECT_EQ(generator->mCutEncountered, 1);
  EXPECT_EQ(propertyValue(module(), "CutEncountered"), 1);

  llvm::Function *endPrimitive = module().getFunction("orvx.OrvISA.EndPrimitive");
  ASSERT_NE(endPrimitive, nullptr);
  // Exactly one use is required first, so that user_back() below can only be the call emitted in
  // this test.
  ASSERT_EQ(endPrimitive->getNumUses(), 1u);
  auto *call = llvm::cast<llvm::CallInst>(endPrimitive->user_back());
  EXPECT_EQ(call->getParent(), dead);
  // The call takes the emit count as a value loaded from the counter's alloca, so it sees the
  // count as it stands when the primitive ends.
  auto *count = llvm::dyn_cast<llvm::LoadInst>(call->getArgOperand(0));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->getPointerOperand(), generator->mEmitCount);
  EXPECT_EQ(closeAndVerify(module()), "");
}

// A fragment stage reports the index of the highest sampler bit plus one, and a geometry stage
// reports one more than that. Gaps count: mask 0x10 has a single bit, at index 4, and gives 5 for
// fragment, while 0x81 has its top bit at index 7 and gives 9 for geometry. An empty mask gives 0
// and 1.
TEST_F(StageFixture, SamplerCountsOfFragmentAndGeometry) {
  struct Case {
    uint8_t stage;
    uint32_t mask;
    int64_t count;
  } cases[] = {{4, 0x7, 3}, {3, 0x7, 4}, {4, 0, 0}, {3, 0, 1}, {4, 0x10, 5}, {3, 0x81, 9}};
  for (const Case &c : cases) {
    make(c.stage);
    ASSERT_EQ(begin(), 0u);
    // Replace the value written at set-up with one for this sampler mask.
    module().getGlobalVariable("SamplerCount")->eraseFromParent();
    // The mask is written straight into the stage module, so no sampler needs declaring. The old
    // global had to go first because LLVM gives a second global of the same name a changed name,
    // and a lookup would then find the value from set-up.
    generator->stageModule()->samplerMask = c.mask;
    if (c.stage == 4)
      generator->emitFragmentProperties();
    else
      generator->emitGeometryProperties();
    EXPECT_EQ(propertyValue(module(), "SamplerCount"), c.count) << int(c.stage) << ", mask " << c.mask;
    EXPECT_EQ(closeAndVerify(module()), "");
    generator.release()->release();
  }
}

// The signature sizes count positions (location bytes), not table slots:
// an entry declared at slot 9 lands at position 6, one past the highest
// position then used. Usage 12 is a system value.
TEST_F(StageFixture, GeometryInputPropertiesCountPositionsAndSystemValues) {
  make(3);
  ASSERT_EQ(begin(), 0u);
  ShaderIrModule &stage = *generator->stageModule();
  // Slot 5 puts the highest used position at 5. Slot 2, declared afterwards, doesn't lower it, so
  // the system value at slot 9 lands at 5 + 1 = 6.
  stage.declareInput(5, 0, 0, 0xF, true);
  stage.declareInput(2, 0, 0, 0xF, true);
  stage.declareInput(9, 12, 0, 0x1, false);
  ASSERT_EQ(stage.mInReg[9].location, 6);
  // Replace the values written at set-up with the ones of these inputs.
  while (!module().global_empty())
    module().global_begin()->eraseFromParent();
  // This call writes the whole geometry family again, so the loop above clears every global and
  // not only the two read back below. It fetches the first global anew each time, as erasing one
  // invalidates an iterator to it.
  generator->emitGeometryProperties();
  // The count spans positions 0 to 6 and so is 6 + 1 = 7, although only three inputs were
  // declared.
  EXPECT_EQ(propertyValue(module(), "GsMaxInputAttributeCount"), 7);
  // Only the entry with usage 12 counts here; the two with usage 0 are ordinary inputs.
  EXPECT_EQ(propertyValue(module(), "GsMaxSivInputAttributeCount"), 1);
  EXPECT_EQ(closeAndVerify(module()), "");
}

// A dimension of -1 was not declared and becomes 1, each on its own: (64, -1, -1) gives 64, 1, 1.
// The layout is set before begin() because the three properties are written during set-up.
TEST_F(StageFixture, ComputeThreadGroupSize) {
  struct Case {
    int32_t x, y, z;
    int64_t ex, ey, ez;
  } cases[] = {{64, -1, -1, 64, 1, 1}, {-1, -1, -1, 1, 1, 1}, {8, 4, 2, 8, 4, 2}};
  for (const Case &c : cases) {
    make(5);
    generator->setComputeLayout(c.x, c.y, c.z, false);
    ASSERT_EQ(begin(), 0u);
    EXPECT_EQ(propertyValue(module(), "ThreadGroupSize_X"), c.ex);
    EXPECT_EQ(propertyValue(module(), "ThreadGroupSize_Y"), c.ey);
    EXPECT_EQ(propertyValue(module(), "ThreadGroupSize_Z"), c.ez);
    EXPECT_EQ(closeAndVerify(module()), "");
    generator.release()->release();
  }
}

// The patch size and the vertex count are deliberately different, 3 and 4, so that a property
// reading the wrong one of the pair shows up. Both values that are read back come from
// outputVertexCount.
TEST_F(StageFixture, TessellationControlPointCounts) {
  struct Case {
    uint8_t stage;
    bool initialized;
  } cases[] = {{1, false}, {2, true}};
  for (const Case &c : cases) {
    make(c.stage);
    TessControlPair pair;
    pair.inputPatchSize = 3;
    pair.outputVertexCount = 4;
    // The control layout is given to stage 1 only, while the patch layout is given to both stages.
    if (c.stage == 1)
      generator->setTessControlLayout(LinkLayoutRecord(), pair);
    generator->setTessPatchLayout(LinkLayoutRecord(), pair, TessEvalLayoutValues());
    ASSERT_EQ(begin(), 0u);
    const llvm::GlobalVariable *count = module().getGlobalVariable("TessInputControlPointCount");
    ASSERT_NE(count, nullptr) << int(c.stage);
    // Stage 1 only declares this global, leaving it without a value, whereas stage 2 defines it.
    // That is why the value itself is read in the second case alone.
    EXPECT_EQ(count->hasInitializer(), c.initialized) << int(c.stage);
    if (c.stage == 1) {
      EXPECT_EQ(propertyValue(module(), "HSOutputControlPointCount"), 4);
    } else {
      EXPECT_EQ(propertyValue(module(), "TessInputControlPointCount"), 4);
    }
    // None of the three signatures has an entry in this test, and each size still reads 1, not 0.
    EXPECT_EQ(propertyValue(module(), "MaxNumOfInputSignatureEntries"), 1);
    EXPECT_EQ(propertyValue(module(), "MaxNumOfOutputSignatureEntries"), 1);
    EXPECT_EQ(propertyValue(module(), "MaxNumOfPatchConstantSignatureEntries"), 1);
    EXPECT_EQ(closeAndVerify(module()), "") << int(c.stage);
    generator.release()->release();
  }
}

// Set-up of stage 0 must leave the module without a single global, not merely without the
// properties of the other stages.
TEST_F(StageFixture, VertexStageHasNoProperties) {
  make(0);
  ASSERT_EQ(begin(), 0u);
  EXPECT_TRUE(module().global_empty());
}

TEST_F(StageFixture, PreciseClearsTheImpreciseFlagBits) {
  struct Case {
    uint8_t usesPrecise;
    uint8_t bits;
  } cases[] = {{0, 0x18}, {1, 0x00}};
  for (const Case &c : cases) {
    make(0);
    // Set before begin(), since the option byte is settled during set-up. A value of 0 leaves both
    // bits of 0x18 on and 1 turns both off.
    generator->mUsesPrecise = c.usesPrecise;
    ASSERT_EQ(begin(), 0u);
    // The mask limits the check to these two bits, so other options held in the same byte don't
    // affect the result.
    EXPECT_EQ(generator->stageModule()->optionByte & 0x18, c.bits) << int(c.usesPrecise);
    generator.release()->release();
  }
}

// Bit 0 of the mask asks for the per-pixel phase and bit 1 for the per-sample phase. With both set
// (3), the sample function is created first and the generator ends up positioned in the fragment
// function. With neither, there is one plain entry function and no phase metadata.
TEST_F(StageFixture, PhaseFunctions) {
  struct Case {
    const char *what;
    uint32_t phaseMask;
    std::vector<std::string> functions; // in module order
    bool pixelNode, sampleNode;
    // Names both the function that the builder is left in and the one that the stage module
    // records as its entry; the two must agree after set-up.
    const char *current;
  } cases[] = {
      {"per-sample only", 2, {"sampleEntry"}, false, true, "sampleEntry"},
      {"both phases", 3, {"sampleEntry", "fragmentEntry"}, true, true, "fragmentEntry"},
      {"per-pixel only", 1, {"fragmentEntry"}, true, false, "fragmentEntry"},
      {"no phases", 0, {"entry"}, false, false, "entry"},
  };
  for (const Case &c : cases) {
    make(4);
    ASSERT_EQ(begin(c.phaseMask), 0u) << c.what;
    std::vector<std::string> functions;
    // Declarations without a body are skipped, so that only the functions set-up really defines
    // are compared.
    for (const llvm::Function &function : module())
      if (!function.isDeclaration())
        functions.push_back(function.getName().str());
    EXPECT_EQ(functions, c.functions) << c.what;
    EXPECT_EQ(generator->irBuilder().GetInsertBlock()->getParent()->getName(), c.current) << c.what;
    const ShaderIrModule *stageIr = generator->stageModule();
    ASSERT_NE(stageIr->entryFunction, nullptr) << c.what;
    EXPECT_EQ(stageIr->entryFunction->getName(), c.current) << c.what;
    // Any phase bit at all turns the multi-rate mark on, even when just one of the two phases is
    // present.
    EXPECT_EQ(stageIr->multiRate != 0, c.phaseMask != 0) << c.what;
    struct Node {
      const char *name;
      bool present;
      // Index into the generator's table of phase entry functions: 0 for the pixel phase and 1 for
      // the sample phase.
      int32_t phase;
    } nodes[] = {{"pixel_phase", c.pixelNode, 0}, {"sample_phase", c.sampleNode, 1}};
    for (const Node &n : nodes) {
      llvm::NamedMDNode *node = module().getNamedMetadata(n.name);
      EXPECT_EQ(node != nullptr, n.present) << c.what << ": " << n.name;
      if (!node)
        continue;
      ASSERT_EQ(node->getNumOperands(), 1u);
      // The node refers to the function itself through a metadata wrapper, not to its name, so the
      // check compares it with the very function kept for that phase.
      auto *held = llvm::dyn_cast<llvm::ValueAsMetadata>(node->getOperand(0)->getOperand(0).get());
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(held->getValue(), generator->mPhaseEntryFunctions[n.phase]) << c.what << ": " << n.name;
    }
    // A per-sample phase disables dual-source blending.
    EXPECT_EQ(module().getNamedMetadata("DualSourceBlendingDisabled") != nullptr, (c.phaseMask & 2) != 0)
        << c.what;
    EXPECT_EQ(closeAndVerify(module()), "") << c.what;
    generator.release()->release();
  }
}

// Colour outputs must fit in eight places. Two elements at location 6 end at 6 + 2 = 8 and pass,
// two at location 7 would end at 9 and give status 5, and so do nine elements with no location. A
// second depth element also gives 5, while an unknown kind gives 2.
TEST_F(StageFixture, FragmentOutputsDecideFlagsAndFailures) {
  struct Output {
    uint8_t kind;
    uint32_t elements;
    int32_t index;
    // -1 stands for an output without a declared location; only the two rows about locations
    // override it.
    int32_t location = -1;
  };
  struct Case {
    const char *what;
    std::vector<Output> outputs;
    uint32_t status;
    bool dualSourceDisabled;
    uint8_t fragColor;
    // Set for an output that covers several elements: gl_FragData[4] and the two-element user
    // output give 1, whereas two separate single outputs give 0.
    uint8_t arrayColour;
  } cases[] = {
      {"gl_FragColor", {{1, 1, -1}}, 0, false, 1, 0},
      {"gl_FragData[4]", {{5, 4, -1}}, 0, false, 0, 1},
      {"two user outputs, second blend source", {{6, 1, 0}, {6, 1, 1}}, 0, true, 0, 0},
      {"user output of nine elements", {{6, 9, -1}}, 5, false, 0, 0},
      {"output of unknown kind", {{7, 1, -1}}, 2, false, 0, 0},
      {"user output of two elements at location 7", {{6, 2, -1, 7}}, 5, false, 0, 0},
      {"user output of two elements at location 6", {{6, 2, -1, 6}}, 0, false, 0, 1},
      {"two depth outputs", {{2, 2, -1}}, 5, false, 0, 0},
  };
  for (const Case &c : cases) {
    make(4);
    for (const Output &o : c.outputs) {
      FragmentOutputRecord record;
      record.outputCode = o.kind;
      record.variableType.arrayElementCount = o.elements;
      record.index = o.index;
      record.location = o.location;
      // Records are queued on the manager before begin(), because set-up walks this list when it
      // declares the outputs.
      manager->fragmentOutputs.push_back(record);
    }
    EXPECT_EQ(begin(), c.status) << c.what;
    // The module is attached and the properties written even after a
    // failed declaration step.
    EXPECT_EQ(generator->getRegisterAllocator()->attachedModule(), generator->mIrHandle) << c.what;
    EXPECT_NE(module().getGlobalVariable("SamplerCount"), nullptr) << c.what;
    EXPECT_EQ(module().getNamedMetadata("DualSourceBlendingDisabled") != nullptr, c.dualSourceDisabled) << c.what;
    // The two flags are compared only after success, as a declaration step that stopped early
    // makes no promise about them.
    if (c.status == 0) {
      EXPECT_EQ(generator->mUsageFlags[kUsageFlagRenderTargetHelper], c.fragColor) << c.what;
      EXPECT_EQ(generator->getRegisterAllocator()->arrayColourOutputs, c.arrayColour) << c.what;
    }
    EXPECT_EQ(closeAndVerify(module()), "") << c.what;
    generator.release()->release();
  }
}

TEST_F(StageFixture, DeclarationsPlaceEachFamily) {
  // Adds one uniform to the manager and returns the id it can be looked up by. The element's place
  // is left open, so that set-up has to choose where it goes.
  auto uniform = [&](const char *name, int16_t code, uint8_t binding = 255, uint8_t bindless = 0) {
    GlslVariable record;
    record.name = name;
    record.category = uint8_t(RegisterCategory::Uniform);
    record.variableType.baseTypeCode = code;
    record.variableType.binding = binding;
    record.variableType.bindlessLayout = bindless;
    record.elementVeis = {kUnplacedUniformVei};
    manager->uniforms.push_back(record);
    // An id is the family's base plus the index in the manager's list, so the first uniform is
    // 0x20000000. The subtraction is needed because the record has already been pushed.
    return RegisterId(0x20000000u + manager->uniforms.size() - 1);
  };
  // Reads back the slot that set-up gave to an id. It goes through the fixture's current
  // generator, so it works only between begin() and the release.
  auto slotOf = [&](RegisterId id) {
    RegisterSlotRecord slot;
    EXPECT_EQ(generator->getRegisterAllocator()->findOrCreateSlot(id, slot), 0) << std::hex << id;
    return slot;
  };
  // The settings are shared beyond this test, so a copy is kept and written back once this part is
  // done.
  SettingsValues saved = settings();
  settings().OGL_cb2cr = 0;
  make(4);
  // 64 scalars: 63 fill the register-uniform area, the last goes to the
  // default constant buffer.
  std::vector<RegisterId> scalars;
  for (int i = 0; i < 64; ++i)
    scalars.push_back(uniform("s", BaseTypeCode::Float));
  RegisterId counterA = uniform("c0", BaseTypeCode::AtomicCounter, 2);
  RegisterId counterB = uniform("c1", BaseTypeCode::AtomicCounter, 2);
  RegisterId bound = uniform("t", BaseTypeCode::FirstSampler, 5);
  RegisterId bindless = uniform("h", BaseTypeCode::FirstSampler, 255, 13);
  ASSERT_EQ(begin(), 0u);
  // Each scalar takes one register, in declaration order, with no gap left by the samplers and
  // counters declared alongside.
  for (int i = 0; i < 63; ++i) {
    RegisterSlotRecord slot = slotOf(scalars[size_t(i)]);
    EXPECT_EQ(slot.storageClass, SlotKind::RegisterUniform) << i;
    EXPECT_EQ(slot.firstWord, i);
  }
  RegisterSlotRecord last = slotOf(scalars.back());
  EXPECT_EQ(last.storageClass, SlotKind::ConstantBuffer);
  EXPECT_EQ(last.usageKind, SlotLayoutKind::ConstantBufferUniform);
  // The bindless sampler is a constant-buffer value, declared with the
  // samplers before every other uniform.
  RegisterSlotRecord handle = slotOf(bindless);
  EXPECT_EQ(handle.storageClass, SlotKind::ConstantBuffer);
  EXPECT_EQ(handle.firstWord, 0);
  // Word 0 already went to the bindless sampler, so the 64th scalar gets word 1 although it was
  // added to the list earlier.
  EXPECT_EQ(last.firstWord, 1);
  RegisterSlotRecord sampler = slotOf(bound);
  EXPECT_EQ(sampler.storageClass, SlotKind::Sampler);
  EXPECT_EQ(sampler.firstWord, 5) << "its binding's unit";
  // Both counters of binding 2 are one storage unit.
  RegisterSlotRecord a = slotOf(counterA), b = slotOf(counterB);
  EXPECT_EQ(a.storageClass, SlotKind::StorageUnit);
  // Equal register ids show that both counters answer with the same record, not with two records
  // that happen to share a unit.
  EXPECT_EQ(a.registerId, b.registerId);
  EXPECT_EQ(a.firstWord, b.firstWord);
  EXPECT_EQ(closeAndVerify(module()), "");
  generator.release()->release();
  settings() = saved;

  // A user output and gl_PointSize (usage 9) in one slot conflict.
  make(0);
  __GLSLvariableType vec4;
  vec4.baseTypeCode = BaseTypeCode::Float;
  vec4.rows = 4;
  manager->outputVariables.emplace_back("v", vec4, RegisterCategory::Output, 0);
  manager->outputVariables.back().veis = {makeVei(0, 1, 0)};
  __GLSLvariableType scalar;
  scalar.baseTypeCode = BaseTypeCode::Float;
  manager->outputVariables.emplace_back("gl_PointSize", scalar, RegisterCategory::Output, 0);
  // The second argument is the slot, which is 1 here as it is for the vec4 above. What differs is
  // the usage: this output carries 9 and the other keeps its default.
  manager->outputVariables.back().veis = {makeVei(3, 1, 0)};
  manager->outputVariables.back().usage = 9;
  // This 9 is the status for the clash and has nothing to do with usage 9 set just above.
  EXPECT_EQ(begin(), 9u);
}

// Each uniform slot with a location becomes one linked uniform record, in
// declaration order (samplers first): user location L (store location
// 2029 + L) is list id L, built-in location B list id 2029 + B; registers
// and samplers are layout kind 3, constant-buffer slots kind 2. A block
// member is flagged: its values come with its block. Uniforms without a
// location make none.
TEST_F(StageFixture, DefaultBlockUniformsBecomeLinkedUniformRecords) {
  // Adds a uniform of four rows. An array still gets a single element place, whatever its length,
  // so the whole of it is placed as one run.
  auto uniform = [&](std::vector<uint32_t> locations, uint32_t elements = 1, uint32_t vei = kUnplacedUniformVei,
                     int16_t code = BaseTypeCode::Float) {
    GlslVariable record;
    record.name = "u";
    record.category = uint8_t(RegisterCategory::Uniform);
    record.variableType.baseTypeCode = code;
    record.variableType.rows = 4;
    record.variableType.arrayElementCount = elements;
    record.locations = std::move(locations);
    record.elementVeis = {vei};
    manager->uniforms.push_back(record);
  };
  struct Expected {
    uint8_t kind;
    uint8_t flag;
    uint8_t layout;
    uint32_t elements;
    std::vector<uint32_t> ids;
  };
  SettingsValues saved = settings();
  settings().OGL_cb2cr = -1;
  make(4);
  uniform({2029});                              // user location 0: register 0
  uniform({7});                                 // built-in 7: the default buffer's slot 0
  uniform({2030}, 3);                           // user location 1: registers 1 to 3
  uniform({2033}, 1, makeVei(0, 0, 2));         // a member of block 2
  uniform({2034}, 1, kUnplacedUniformVei, BaseTypeCode::FirstSampler);
  uniform({2035}, 70);                          // past the register area: slots 1 to 70
  ASSERT_EQ(begin(), 0u);
  // The sampler comes first although it was the fifth to be added; the rest keep their order. User
  // ids are the store location less 2029, so 2034 gives 5 and 2035 gives 6, while the built-in
  // location 7 moves up to 2036.
  const std::vector<Expected> expected = {
      {UniformKind::Sampler, 0, SlotLayoutKind::SamplerOrRegisterUniform, 1, {5}},
      {UniformKind::LegacySeven, 0, SlotLayoutKind::SamplerOrRegisterUniform, 1, {0}},
      {UniformKind::LegacySix, 0, SlotLayoutKind::ConstantBufferUniform, 1, {2029 + 7}},
      {UniformKind::LegacySeven, 0, SlotLayoutKind::SamplerOrRegisterUniform, 3, {1}},
      {UniformKind::LegacySix, 1, SlotLayoutKind::ConstantBufferUniform, 1, {4}},
      {UniformKind::LegacySix, 0, SlotLayoutKind::ConstantBufferUniform, 70, {6}},
  };
  const std::vector<LinkedUniform> &records = generator->getRegisterAllocator()->uniformRecords;
  // The sizes must match before the loop, which uses one index for both lists.
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].kind, expected[i].kind);
    EXPECT_EQ(records[i].flag, expected[i].flag);
    ASSERT_NE(records[i].record, nullptr);
    EXPECT_EQ(records[i].record->kind, expected[i].layout);
    EXPECT_EQ(records[i].record->elementCount, expected[i].elements);
    EXPECT_EQ(records[i].record->slotsPerEntry, expected[i].elements) << "one entry holds every slot";
    EXPECT_EQ(records[i].record->locationIds, expected[i].ids);
  }
  // The list's running indices are where the code reads the uniforms.
  ShaderMetadataImpl metadata(4);
  // Built while the generator is still alive, because the records being read belong to its
  // allocator.
  ASSERT_EQ(metadata.buildUniformList(records), 0u);
  const ShaderUniformEntry *arrayEntry = metadata.mUniformList.getUserUniform(1);
  ASSERT_NE(arrayEntry, nullptr);
  ASSERT_EQ(arrayEntry->physicalLocations.size(), 3u);
  EXPECT_EQ(arrayEntry->physicalLocations[0].kind, 0u);
  // Kind 0 marks a register and kind 1, further down, the constant buffer. The array starts at
  // register 1, since the uniform at user location 0 holds register 0.
  EXPECT_EQ(arrayEntry->physicalLocations[0].runningIndex, 1u);
  const ShaderUniformEntry *past = metadata.mUniformList.getUserUniform(6);
  ASSERT_NE(past, nullptr);
  EXPECT_EQ(past->physicalLocations[0].kind, 1u);
  // Index 1 and not 0, as the built-in uniform took the buffer's first slot.
  EXPECT_EQ(past->physicalLocations[0].runningIndex, 1u);
  // The sampler at user location 5: a user-list entry and the sampler map's
  // entry 5, naming unit 0 and the 1D class, with no size uniform.
  const ShaderUniformEntry *samplerEntry = metadata.mUniformList.getUserUniform(5);
  ASSERT_NE(samplerEntry, nullptr);
  EXPECT_EQ(samplerEntry->isSampler, 1);
  // The map is indexed by user location, so an only sampler at location 5 makes it 5 + 1 = 6
  // entries long.
  ASSERT_EQ(metadata.mSamplerMap.getCount(), 6u);
  const SamplerMap::Entry *samplerUnit = metadata.mSamplerMap.entries[5];
  ASSERT_NE(samplerUnit, nullptr);
  EXPECT_EQ(samplerUnit->bytes[2], 1) << "the sampler has units";
  EXPECT_EQ(samplerUnit->bytes[3], 0);
  EXPECT_EQ(samplerUnit->value, 0u);
  EXPECT_EQ(samplerUnit->type, 0u);
  RegisterSlotRecord slot;
  // Id 0x20000005 is the sixth uniform added, the array of 70 elements.
  ASSERT_EQ(generator->getRegisterAllocator()->findOrCreateSlot(0x20000005u, slot), 0);
  EXPECT_EQ(slot.firstWord, 1) << "the buffer slot after the built-in's";
  generator.release()->release();
  settings() = saved;
}

// A sampler of the default block takes one texture unit per element; a
// rectangle sampler's unit u gets the size uniform ":TI_RSF<u>" at 300 + u,
// a buffer sampler's ":TBI_SI<u>" at 1836 + u, registered with the
// program's store; a bindless sampler takes no unit. The sampler's record
// names its units, its dimension class and, per element, the size
// uniform's location; the size uniforms themselves are built-in uniforms
// of the default constant buffer ("OGL_cb2cr" at its default).
TEST_F(StageFixture, SamplersDeclareTheSizeUniformsOfTheirUnits) {
  constexpr int16_t kSampler2D = 5137, kSampler2DRect = 5151, kIntSamplerBuffer = 5179;
  struct Case {
    const char *what;
    int16_t code;
    uint8_t binding;
    uint32_t elements;
    uint8_t bindless;
    std::vector<std::string> names;
    std::vector<uint32_t> locations;
    // Class 1 is the 2D sampler, 2 the rectangle sampler and 8 the buffer sampler. Only classes 2
    // and 8 call for size uniforms.
    uint8_t dimensionClass;
  } cases[] = {
      {"a rectangle array at units 4 to 6", kSampler2DRect, 4, 3, 0, {":TI_RSF4", ":TI_RSF5", ":TI_RSF6"},
       {304, 305, 306}, 2},
      {"an integer buffer sampler at unit 0", kIntSamplerBuffer, 0, 1, 0, {":TBI_SI0"}, {1836}, 8},
      {"a bindless rectangle sampler", kSampler2DRect, 255, 1, 13, {}, {}, 2},
      {"the last unit with a size uniform", kSampler2DRect, 192, 1, 0, {":TI_RSF192"}, {492}, 2},
      {"a unit above 192", kSampler2DRect, 193, 1, 0, {}, {}, 2},
      {"a 2D sampler", kSampler2D, 2, 1, 0, {}, {}, 1},
  };
  SettingsValues saved = settings();
  settings().OGL_cb2cr = -1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own store, so a size uniform registered by one case can't satisfy the
    // checks of the next.
    ProgramUniformsImpl store;
    make(4);
    manager->uniformStore = &store;
    GlslVariable sampler;
    sampler.name = "s";
    sampler.category = uint8_t(RegisterCategory::Uniform);
    sampler.variableType.baseTypeCode = c.code;
    sampler.variableType.binding = c.binding;
    sampler.variableType.bindlessLayout = c.bindless;
    sampler.variableType.arrayElementCount = c.elements;
    sampler.locations = {2029};
    sampler.elementVeis = {kUnplacedUniformVei};
    manager->uniforms.push_back(sampler);
    ASSERT_EQ(begin(), 0u);

    // Set-up itself adds the size uniforms to the manager's list, behind the sampler at index 0.
    // The array at units 4 to 6 thus leaves 1 + 3 = 4 uniforms, and a 2D sampler leaves 1.
    ASSERT_EQ(manager->uniforms.size(), 1 + c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
      const GlslVariable &size = manager->uniforms[1 + i];
      EXPECT_EQ(size.name, c.names[i]);
      EXPECT_EQ(size.locations, std::vector<uint32_t>{c.locations[i]});
      // The store's built-in list is indexed by location, so it must reach past 300 + unit or 1836
      // + unit before the entry can be read.
      ASSERT_GT(store.builtInUniforms().size(), c.locations[i]);
      ASSERT_NE(store.builtInUniforms()[c.locations[i]], nullptr);
      EXPECT_EQ(store.builtInUniforms()[c.locations[i]]->name, c.names[i]);
      EXPECT_EQ(store.mBuiltInUniformIds.count(c.locations[i]), 1u);
      RegisterSlotRecord slot;
      // The first size uniform sits at index 1 of the manager's list, hence the id base that ends
      // in 1.
      ASSERT_EQ(generator->getRegisterAllocator()->findOrCreateSlot(0x20000001u + uint32_t(i), slot), 0);
      EXPECT_EQ(slot.storageClass, SlotKind::ConstantBuffer);
    }
    const bool sized = c.dimensionClass == 2 || c.dimensionClass == 8;
    // The mark depends on the sampler's class and on its not being bindless, not on a uniform
    // having been made: unit 193 gets no size uniform, yet the mark is 1.
    EXPECT_EQ(manager->driverUniformsAdded, sized && !c.bindless ? 1 : 0);

    const std::vector<LinkedUniform> &records = generator->getRegisterAllocator()->uniformRecords;
    ASSERT_FALSE(records.empty());
    ASSERT_NE(records[0].record, nullptr);
    // Refers into the allocator's own data, so it must not be used after the generator is
    // released.
    const UniformRegisterRecord &record = *records[0].record;
    // A bindless sampler is recorded like a constant-buffer value. The unit checks below don't
    // apply to it, so the case ends here with its own release.
    if (c.bindless) {
      EXPECT_EQ(records[0].kind, UniformKind::LegacySix);
      EXPECT_TRUE(record.elementValues.empty()) << "no texture unit";
      generator.release()->release();
      continue;
    }
    EXPECT_EQ(records[0].kind, UniformKind::Sampler);
    std::vector<uint32_t> units;
    // Elements take consecutive units from the binding upward: binding 4 with three elements gives
    // 4, 5 and 6.
    for (uint32_t e = 0; e < c.elements; ++e)
      units.push_back(c.binding + e);
    EXPECT_EQ(record.elementValues, units);
    EXPECT_EQ(record.typeValue, c.dimensionClass);
    EXPECT_EQ(record.unit, 1u);
    // One inner list per element, each with a single location, so the rectangle array gives {304},
    // {305}, {306}. A sampler without size uniforms gives an empty outer list.
    std::vector<std::vector<uint32_t>> correlated;
    for (uint32_t location : c.locations)
      correlated.push_back({location});
    EXPECT_EQ(record.correlatedIds, correlated);
    generator.release()->release();
  }
  settings() = saved;
}

// A second request for a location that one of the manager's uniforms
// holds answers that uniform's id and makes nothing; past the highest
// location nothing changes at all.
TEST(DriverUniformRequests, AHeldLocationIsFoundAndOnePastTheLimitIsRefused) {
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4);
  __GLSLvariableType vec4;
  vec4.baseTypeCode = BaseTypeCode::Float;
  vec4.rows = 4;
  std::vector<uint32_t> ids, locations;
  ASSERT_EQ(addDriverUniform(*manager, 5, 300, 492, ":TI_RSF%d", vec4, 0x1406, ids, locations), 0);
  // The same request again adds no uniform but still appends its answer to both lists, which is
  // why each ends up holding the same value twice.
  ASSERT_EQ(addDriverUniform(*manager, 5, 300, 492, ":TI_RSF%d", vec4, 0x1406, ids, locations), 0);
  EXPECT_EQ(manager->uniforms.size(), 1u);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x20000000u, 0x20000000u}));
  EXPECT_EQ(locations, (std::vector<uint32_t>{305, 305}));
  EXPECT_EQ(manager->uniforms[0].name, ":TI_RSF5");
  EXPECT_EQ(manager->uniforms[0].elementVeis, std::vector<uint32_t>{0xFF000000u});
  // 300 + 193 = 493 lies past the limit of 492, so the request is refused with status 2 before
  // either list or the manager is touched.
  EXPECT_EQ(addDriverUniform(*manager, 193, 300, 492, ":TI_RSF%d", vec4, 0x1406, ids, locations), 2);
  EXPECT_EQ(manager->uniforms.size(), 1u);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(locations.size(), 2u);
  EXPECT_EQ(formatDriverUniformName(":TBI_SI%d", 17), ":TBI_SI17");
}

// A block member reads the constant buffer the program's store gave its
// block in this stage, whatever the block's index in the program; a member
// of a block the stage registered nothing of cannot be placed.
TEST_F(StageFixture, BlockMembersReadTheirBlocksBufferInTheStage) {
  struct Case {
    const char *what;
    uint32_t block;
    uint32_t status;
    uint32_t buffer;
  } cases[] = {
      {"program block 1, the stage's first block", 1, 0, 1},
      {"program block 0, not registered in the stage", 0, 10, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramUniformsImpl store;
    int32_t a = -1, b = -1;
    ASSERT_EQ(store.registerUniformBlock(0, "A", 1, a, 16, -1, 255), 0);
    ASSERT_EQ(store.registerUniformBlock(0, "B", 1, b, 16, -1, 255), 0);
    ASSERT_EQ(b, 1);
    // Registers block B with stage 4 and gives it buffer 1 there. Block A gets no such entry, so a
    // member of A has no buffer to read and set-up ends with status 10.
    store.mUniformBlocks[b]->stageSlots[4] = 1;
    make(4);
    manager->uniformStore = &store;
    GlslVariable member;
    member.name = "m";
    member.category = uint8_t(RegisterCategory::Uniform);
    member.variableType.baseTypeCode = BaseTypeCode::Float;
    member.variableType.rows = 4;
    member.locations = {2029};
    // The arguments end with the slot within the block, 2, and the block's index in the program.
    // Set-up must translate the latter into the stage's buffer.
    member.elementVeis = {makeVei(0, 2, c.block)};
    manager->uniforms.push_back(member);
    ASSERT_EQ(begin(), c.status);
    if (c.status != 0) {
      generator.release()->release();
      continue;
    }
    RegisterSlotRecord slot;
    ASSERT_EQ(generator->getRegisterAllocator()->findOrCreateSlot(0x20000000u, slot), 0);
    EXPECT_EQ(slot.storageClass, SlotKind::ConstantBuffer);
    EXPECT_EQ(slot.auxWord, c.buffer);
    EXPECT_EQ(slot.firstWord, 2) << "the member's own slot in its block";
    // The buffer has to reach just past the member in slot 2, so its size is 2 + 1 = 3 slots.
    EXPECT_EQ(generator->getRegisterAllocator()->constantBufferSize(c.buffer), 3u);
    generator.release()->release();
  }
}

// Storage units: the stage's storage blocks take the first ones (a buffer
// variable reads its block's place in the stage's list), then each
// atomic-counter binding, then each image element. The module learns
// every unit, the store the count of block and counter units.
TEST_F(StageFixture, StorageUnitsFollowTheStageStorageBlocks) {
  __GLssboManager blocks;
  ProgramUniformsImpl store;
  int32_t first = -1, second = -1;
  ASSERT_TRUE(blocks.addStorageBlock(4, "S0", 2, &first, 16, -1, 255));
  ASSERT_TRUE(blocks.addStorageBlock(4, "S1", 2, &second, 16, -1, 255));
  make(4);
  manager->storageBlockSet = &blocks;
  manager->uniformStore = &store;
  __GLSLvariableType scalar;
  scalar.baseTypeCode = BaseTypeCode::Float;
  manager->bufferVariables.emplace_back(scalar, RegisterCategory::BufferVariable);
  // The variable names the second block by the index that addStorageBlock handed back, so both
  // blocks must be added before this line.
  manager->bufferVariables.back().veis = {makeVei(0, 3, uint32_t(second))};
  auto uniform = [&](const char *name, int16_t code, uint32_t location) {
    GlslVariable record;
    record.name = name;
    record.category = uint8_t(RegisterCategory::Uniform);
    record.variableType.baseTypeCode = code;
    // The image and the counter both use binding 0 and still get different units, because units
    // are dealt out family by family and not by binding number.
    record.variableType.binding = 0;
    record.locations = {location};
    record.elementVeis = {kUnplacedUniformVei};
    manager->uniforms.push_back(record);
  };
  // The image is added first and so has id 0x20000000, with the counter at 0x20000001; the lookups
  // below rely on this.
  uniform("image", BaseTypeCode::FirstImage, 2029);
  uniform("counter", BaseTypeCode::AtomicCounter, 2030);
  ASSERT_EQ(begin(), 0u);
  StageRegisterAllocator &allocator = *generator->getRegisterAllocator();
  RegisterSlotRecord variable, image, counter;
  ASSERT_EQ(allocator.findOrCreateSlot(0x10000000u, variable), 0);
  EXPECT_EQ(variable.auxWord, 1u) << "the second block of the stage";
  ASSERT_EQ(allocator.findOrCreateSlot(0x20000001u, counter), 0);
  EXPECT_EQ(counter.firstWord, 2) << "after the two blocks";
  ASSERT_EQ(allocator.findOrCreateSlot(0x20000000u, image), 0);
  EXPECT_EQ(image.firstWord, 3) << "after the counters, though declared first";
  // Two blocks, one counter binding and one image element make four units, and the mask below
  // holds one bit for each, 0xF.
  EXPECT_EQ(allocator.storageUnitCount(), 4u);
  ASSERT_NE(allocator.attachedModule(), nullptr);
  EXPECT_EQ(allocator.attachedModule()->module->thirdMask, 0xFu);
  EXPECT_EQ(allocator.attachedModule()->module->thirdMaskByte, 1u);
  // The image's unit is left out of this count, so it is 3 while the allocator counts 4.
  EXPECT_EQ(store.mStageBindingSlotCounts[4], 3u) << "two blocks and one counter binding";
}

// Slots made on first request: one record per register however often it
// is asked for, ids equal modulo 53 kept apart, an atomic register of a
// binding no uniform declared refused with 10, an attribute refused in the
// fragment stage, and a dvec3[2] attribute (double halves: four slots)
// declaring four input locations.
TEST_F(StageFixture, SlotsMadeOnRequest) {
  make(0);
  __GLSLvariableType scalar;
  scalar.baseTypeCode = BaseTypeCode::Float;
  // Indexes 0 to 106 are plain scalars, just enough to ask for 0, 53 and 106, which all leave the
  // same remainder modulo 53. The counter pushed next becomes index 107.
  for (int i = 0; i < 107; ++i)
    manager->temporaries.emplace_back(scalar, RegisterCategory::Temporary);
  __GLSLvariableType counter;
  counter.baseTypeCode = BaseTypeCode::AtomicCounter;
  counter.binding = 7;
  manager->temporaries.emplace_back(counter, RegisterCategory::Temporary);
  __GLSLvariableType doubles;
  doubles.baseTypeCode = BaseTypeCode::DoubleHalves;
  doubles.rows = 3;
  // Each dvec3 needs two slots for its double halves, so an array of two is stored as four
  // elements and has the four locations set below.
  doubles.arrayElementCount = 4;
  manager->attributes.emplace_back(doubles, RegisterCategory::Attribute);
  manager->attributes.back().locations = {0, 1, 2, 3};
  ASSERT_EQ(begin(), 0u);
  StageRegisterAllocator &allocator = *generator->getRegisterAllocator();
  const RegisterId temporary = 0x30000000u;
  struct Request {
    RegisterId id;
    int32_t status;
    // Bases are given out in order of first request and not by id: 0, 53 and 106 get 0, 1 and 2.
    // The repeats use up nothing, so index 1 gets 3.
    int32_t base;
  } requests[] = {
      {temporary, 0, 0},       {temporary + 53, 0, 1}, {temporary + 106, 0, 2}, {temporary, 0, 0},
      {temporary + 53, 0, 1},  {temporary + 1, 0, 3},  {temporary + 107, 10, 0},
  };
  for (const Request &r : requests) {
    SCOPED_TRACE(r.id - temporary);
    RegisterSlotRecord slot;
    ASSERT_EQ(allocator.findOrCreateSlot(r.id, slot), r.status);
    // The slot is read only after success; a refused request has no base to compare.
    if (r.status == 0) {
      EXPECT_EQ(slot.firstWord, r.base);
    }
  }
  RegisterSlotRecord attribute;
  ASSERT_EQ(allocator.findOrCreateSlot(1, attribute), 0);
  const ShaderIrModule &module = *allocator.attachedModule()->module;
  uint32_t declared = 0;
  // An entry counts as declared once its location is no longer the unused mark, so the loop finds
  // the input locations that the attribute request added.
  for (const LocationEntry &entry : module.mInReg)
    declared += entry.declaredLocation != kUnusedLocation ? 1u : 0u;
  EXPECT_EQ(declared, 4u);
  generator.release()->release();

  make(4);
  manager->attributes.emplace_back(scalar, RegisterCategory::Attribute);
  ASSERT_EQ(begin(), 0u);
  // Uses a second generator, since the allocator and module looked at above went away with the
  // first one.
  RegisterSlotRecord refused;
  EXPECT_EQ(generator->getRegisterAllocator()->findOrCreateSlot(1, refused), 2);
}

// Compute, code 5, is the highest stage accepted. Code 6 fails with status 5 before an allocator
// exists, unlike the failed fragment declarations, where the allocator is already there and
// attached.
TEST_F(StageFixture, StageCodeAboveComputeFails) {
  make(6);
  EXPECT_EQ(begin(), 5u);
  EXPECT_EQ(generator->getRegisterAllocator(), nullptr);
}

} // namespace
} // namespace qa
