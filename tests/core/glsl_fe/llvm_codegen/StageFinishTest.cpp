// The end of a stage's generation: the final output writes with their
// defaults and skips, closing the entry and phase functions, the module
// flags, the results handed to the linker and the uniform initializers.
#include "tests/core/glsl_fe/llvm_codegen/GeneratorFixture.h"
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include "core/context/Settings.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/program_metadata/RegisterId.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <llvm/IR/Constants.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qa {
namespace {

// The stage bytes double as bit positions in the register manager's stage mask: vertex with
// fragment is 1 << 0 | 1 << 4 = 0x11, and vertex with geometry is 1 << 0 | 1 << 3 = 0x9.
constexpr uint8_t kVertex = 0;
constexpr uint8_t kTessControl = 1;
constexpr uint8_t kTessEval = 2;
constexpr uint8_t kGeometry = 3;
constexpr uint8_t kFragment = 4;
constexpr uint8_t kCompute = 5;

using StageGenerator = test::SlotGenerator;

/// One stage set up for generation, on a platform of the given render-core
/// family, with the given phase functions.
class StageFinishFixture {
public:
  // Runs the generator's set-up, so a test starts with the builder ready to emit. A constructor
  // cannot hold a fatal gtest assertion, so the result is kept in status and the tests check it
  // before relying on the module.
  explicit StageFinishFixture(uint8_t stage, uint32_t phaseMask = 0, int32_t renderCoreFamily = 0)
      : manager(test::makeRegManager(stage)) {
    // The wipe has to come before the family is stored, or it would set the family back to zero.
    std::memset(&compiler, 0, sizeof compiler);
    compiler.platform.eRenderCoreFamily = CoreFamily(renderCoreFamily);
    generator = new StageGenerator(&compiler, manager.get(), &metadata, stageData, nullptr, nullptr, stage);
    PreliminaryPassResults preliminary;
    preliminary.phaseMask = phaseMask;
    // The bounds follow from the mask: 1 gives 0..0, 2 gives 1..1 and 3 gives 0..1. A mask of 0
    // gives highest -1 and lowest 1, an empty range, for stages generated as a single function.
    preliminary.highestPhase = phaseMask & 2 ? 1 : phaseMask ? 0 : -1;
    preliminary.lowestPhase = phaseMask & 1 ? 0 : 1;
    status = generator->beginStage(preliminary, nullptr, LinkLayoutRecord(), 0);
  }
  // The body runs before the members are destroyed, so the register manager, the compiler
  // interface and the metadata, whose addresses the generator was given, still exist while it is
  // released.
  ~StageFinishFixture() { generator->release(); }
  // A copy would hold the same generator pointer, and both destructors would release it.
  StageFinishFixture(const StageFinishFixture &) = delete;
  StageFinishFixture &operator=(const StageFinishFixture &) = delete;

  // Gives the tests two forms of access: stage->x reaches the generator, while stage.x reaches
  // this fixture's own helpers and metadata.
  StageGenerator *operator->() { return generator; }
  llvm::IRBuilder<> &builder() { return generator->irBuilder(); }
  llvm::Module &module() { return *generator->llvmModule(); }

  /// Output register \p id of four float components at \p slot with output
  /// kind \p kind, its storage holding \p values; for a varying (145 to
  /// 272) the module's output table places slot \p slot at location
  /// \p slot.
  void output(uint32_t id, int32_t slot, uint8_t kind, const float (&values)[4]) {
    // The stores below go to the builder's current position, so in a stage with two phases the
    // caller must switch to the wanted phase first. The fatal assertion in here leaves this helper
    // only; the calling test carries on.
    RegisterSlotRecord record;
    record.registerId = id;
    record.variableType.baseTypeCode = BaseTypeCode::Float;
    record.variableType.rows = 4;
    record.variableType.columns = 1;
    record.variableType.arrayElementCount = 1;
    record.slotIndex = uint32_t(slot);
    record.outputKind = kind;
    generator->records[id] = record;
    // Registers outside the varying range, such as 406, 407 and 415 in the tests below, leave the
    // module's output table as it was.
    if (id >= 145 && id <= 272)
      generator->stageModule()->mOutReg[slot].location = int8_t(slot);
    llvm::Value *storage = generator->getVariableStorage(id, record)->storage;
    ASSERT_NE(storage, nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
      // The first index, 0, stays on the storage object itself; the second picks component i
      // inside it.
      llvm::Value *address = builder().CreateConstInBoundsGEP2_32(storage->getType()->getPointerElementType(),
                                                                   storage, 0, i);
      builder().CreateStore(llvm::ConstantFP::get(builder().getFloatTy(), values[i]), address);
    }
  }

  // Result of the generator's set-up; the tests expect 0.
  uint32_t status = 0;
  ShaderMetadataImpl metadata;

private:
  std::unique_ptr<GlslRegManager> manager;
  VxcInterface compiler;
  uint8_t stageData[4] = {};
  // Held as a raw pointer because its life ends through release() in the destructor, not through
  // delete.
  StageGenerator *generator;
};

// Gathers the direct calls whose callee name begins with the prefix, so a name with a type suffix
// matches too. "orvx.OrvISA.OUTPUT" does not match "orvx.OrvISA.PHASE.OUTPUT", which keeps final
// writes and phase transfers apart. The result follows block and instruction order, and some tests
// compare positions in it. Indirect calls have no called function and are skipped.
std::vector<llvm::CallInst *> callsTo(llvm::Function &function, const std::string &prefix) {
  std::vector<llvm::CallInst *> calls;
  for (llvm::BasicBlock &block : function)
    for (llvm::Instruction &instruction : block)
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
        if (call->getCalledFunction() && call->getCalledFunction()->getName().startswith(prefix))
          calls.push_back(call);
  return calls;
}

// Returns -1000 when the argument is not a constant, for example a component loaded from storage.
// The value lies outside what the tests compare with, so a loaded component cannot pass for a
// constant 0 or 1.
double floatArgument(const llvm::CallInst *call, unsigned i) {
  auto *constant = llvm::dyn_cast<llvm::ConstantFP>(call->getArgOperand(i));
  return constant ? constant->getValueAPF().convertToDouble() : -1000.0;
}

// Integer counterpart of floatArgument, with the same -1000 marker for an argument that is not
// constant. The value is sign-extended, so an i1 argument that is true would read as -1.
int64_t intArgument(const llvm::CallInst *call, unsigned i) {
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(i));
  return constant ? constant->getSExtValue() : -1000;
}

// Names come in layout order, so back() is the block placed last in the function, whatever the
// control flow between the blocks.
std::vector<std::string> blockNames(const llvm::Function &function) {
  std::vector<std::string> names;
  for (const llvm::BasicBlock &block : function)
    names.push_back(block.getName().str());
  return names;
}

// Returns an empty string for a well-formed module, so a test can compare with "" and have the
// verifier's report printed on a mismatch.
std::string verify(llvm::Module &module) {
  std::string report;
  llvm::raw_string_ostream stream(report);
  // verifyModule returns true when it finds a problem. The added words keep the report from being
  // empty in that case.
  if (llvm::verifyModule(module, &stream))
    stream << " (module not sound)";
  return stream.str();
}

//===----------------------------------------------------------------------===//
// Final output writes
//===----------------------------------------------------------------------===//

TEST(FinalOutputs, DefaultPositionWhenTheStageWritesNone) {
  // The two stages differ in what holds the default back. A vertex stage gets it unless an output
  // of kind 1 was written, even if a generic output exists; an evaluation stage gets it only when
  // it has no output at all.
  struct Case {
    const char *what;
    uint8_t stage;
    // An output written before the end: register, slot, kind.
    uint32_t id;
    uint8_t kind;
    bool defaultWritten;
  };
  const Case cases[] = {
      {"vertex without outputs", kVertex, 0, 0, true},
      {"vertex with only a generic output", kVertex, 145, 0, true},
      {"vertex writing its position", kVertex, 145, 1, false},
      {"evaluation without outputs", kTessEval, 0, 0, true},
      {"evaluation with a generic output", kTessEval, 145, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StageFinishFixture stage(c.stage);
    ASSERT_EQ(stage.status, 0u);
    // Register 0 stands for no output. Slot 3 keeps this write apart from the default at slot 0,
    // and its components reach the call as loads, which floatArgument reports as -1000.
    if (c.id)
      stage.output(c.id, 3, c.kind, {0.25f, 0.5f, 0.75f, 1.0f});
    // finishModule returns the handle the generator itself still holds; ownership moves only
    // later, in finishStage.
    ASSERT_EQ(stage->finishModule(), stage->mIrHandle);
    llvm::Function &entry = *stage.module().getFunction("entry");
    bool defaultSeen = false;
    for (llvm::CallInst *call : callsTo(entry, "orvx.OrvISA.OUTPUT")) {
      // (x, y, z, w, usage, slot): the default is (0, 0, 0, 1), usage 1
      // (the position), slot 0.
      if (floatArgument(call, 0) == 0.0 && floatArgument(call, 1) == 0.0 && floatArgument(call, 2) == 0.0 &&
          floatArgument(call, 3) == 1.0 && intArgument(call, 4) == 1 && intArgument(call, 5) == 0)
        defaultSeen = true;
    }
    EXPECT_EQ(defaultSeen, c.defaultWritten);
    EXPECT_EQ(verify(stage.module()), "");
  }
}

TEST(FinalOutputs, AGeometryStageWithoutOutputsEmitsOneVertexAndOnePrimitiveEnd) {
  StageFinishFixture stage(kGeometry);
  ASSERT_EQ(stage.status, 0u);
  stage->finishModule();
  llvm::Function &entry = *stage.module().getFunction("entry");
  // The count is asserted fatally because the next line indexes the first call.
  ASSERT_EQ(callsTo(entry, "orvx.OrvISA.SetStream").size(), 1u);
  EXPECT_EQ(intArgument(callsTo(entry, "orvx.OrvISA.SetStream")[0], 0), 0);
  EXPECT_EQ(callsTo(entry, "orvx.OrvISA.EndPrimitive").size(), 1u);
  // The default record itself writes nothing in a geometry stage.
  EXPECT_TRUE(callsTo(entry, "orvx.OrvISA.OUTPUT.").empty());
  // The primitive end emitted on the stage's behalf has to show in the module properties as well.
  EXPECT_EQ(test::propertyValue(stage.module(), "CutEncountered"), 1);
  EXPECT_EQ(verify(stage.module()), "");
}

// Compares depth layout 0, where the write is expected, with layout 7, where the same output must
// produce none.
TEST(FinalOutputs, DepthUnchangedSuppressesTheDepthWrite) {
  for (uint8_t layout : {uint8_t(0), uint8_t(7)}) {
    SCOPED_TRACE(int(layout));
    StageFinishFixture stage(kFragment);
    ASSERT_EQ(stage.status, 0u);
    // Set after the set-up and still seen by finishModule, because the generator was given the
    // address of this metadata.
    stage.metadata.fragmentLayout.depthLayout = layout;
    stage.output(407, 0, 2, {0.5f, 0.0f, 0.0f, 0.0f});
    stage->finishModule();
    // Output kind 2 (gl_FragDepth) writes usage 4.
    size_t depthWrites = 0;
    for (llvm::CallInst *call : callsTo(*stage.module().getFunction("entry"), "orvx.OrvISA.OUTPUT"))
      depthWrites += intArgument(call, 4) == 4;
    // Adding the comparison result above counts the matching calls, so this checks for exactly one
    // write or none, not just for presence.
    EXPECT_EQ(depthWrites, layout == 7 ? 0u : 1u);
  }
}

// Four different values are stored, so a write that passed the components through one by one would
// show four different operands instead of one repeated operand.
TEST(FinalOutputs, KindEightCarriesItsFirstComponentIntoAllFour) {
  StageFinishFixture stage(kVertex);
  ASSERT_EQ(stage.status, 0u);
  // With a fragment stage as the only follower this is the last vertex-processing stage. The test
  // expects a single write at the slot, with no generic copy beside it.
  stage->mRegManager->stageMask = 1u << kVertex | 1u << kFragment;
  stage.output(145, 2, 8, {3.0f, 5.0f, 7.0f, 9.0f});
  stage->finishModule();
  std::vector<llvm::CallInst *> writes;
  // Filtering on slot 2 leaves out the default position, which a vertex stage without a kind 1
  // output also writes, at slot 0.
  for (llvm::CallInst *call : callsTo(*stage.module().getFunction("entry"), "orvx.OrvISA.OUTPUT"))
    if (intArgument(call, 5) == 2)
      writes.push_back(call);
  ASSERT_EQ(writes.size(), 1u);
  for (unsigned i = 0; i < 4; ++i) {
    // The components reach the write as loads of the storage; all four
    // must be the one value of component 0.
    EXPECT_EQ(writes[0]->getArgOperand(i), writes[0]->getArgOperand(0)) << i;
  }
}

// An output with a builtin usage may have to be written a second time under usage 0. The rows
// cover the conditions one by one: a following geometry stage, either of the two copy flags, and a
// kind that is copied without any of them.
TEST(FinalOutputs, BuiltinOutputsOfAnEarlierStageGetAGenericCopy) {
  struct Case {
    const char *what;
    uint32_t stageMask;
    uint8_t kind;
    uint8_t copyFlags[2];
    // Number of writes expected at slot 2: 1 for the builtin write alone, 2 when the generic copy
    // is added.
    size_t writes;
  };
  // Kind 1 (position, usage 1) at slot 2; the copy is the same slot with
  // usage 0.
  const Case cases[] = {
      {"last vertex-processing stage", 1u << kVertex | 1u << kFragment, 1, {0, 0}, 1},
      {"a geometry stage follows", 1u << kVertex | 1u << kGeometry, 1, {0, 0}, 2},
      {"first output flag set", 1u << kVertex, 1, {1, 0}, 2},
      {"second output flag 1", 1u << kVertex, 1, {0, 1}, 2},
      {"kind 3 always copied", 1u << kVertex, 3, {0, 0}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StageFinishFixture stage(kVertex);
    ASSERT_EQ(stage.status, 0u);
    // The mask and both flags are the register manager's state and have to be in place before
    // finishModule, which emits the writes.
    stage->mRegManager->stageMask = c.stageMask;
    stage->mRegManager->outputCopyFlags[0] = c.copyFlags[0];
    stage->mRegManager->outputCopyFlags[1] = c.copyFlags[1];
    stage.output(145, 2, c.kind, {1.0f, 2.0f, 3.0f, 4.0f});
    stage->finishModule();
    // Usages in the order the writes appear in the function, which is what lets the check below
    // tell the copy from the builtin write.
    std::vector<int64_t> usages;
    for (llvm::CallInst *call : callsTo(*stage.module().getFunction("entry"), "orvx.OrvISA.OUTPUT"))
      if (intArgument(call, 5) == 2)
        usages.push_back(intArgument(call, 4));
    ASSERT_EQ(usages.size(), c.writes);
    if (c.writes == 2) {
      EXPECT_EQ(usages[0], 0); // the copy comes first
    }
  }
}

//===----------------------------------------------------------------------===//
// Closing the functions
//===----------------------------------------------------------------------===//

TEST(CloseFunctions, ABranchFreeMainIsOneBlockEndingInRetVoid) {
  // A compute stage adds no final output writes of its own here, so the closing logic can be seen
  // by itself.
  StageFinishFixture stage(kCompute);
  ASSERT_EQ(stage.status, 0u);
  stage->finishModule();
  llvm::Function &entry = *stage.module().getFunction("entry");
  EXPECT_EQ(blockNames(entry), (std::vector<std::string>{"CodeBB0"}));
  // Asserted fatally first because isa does not accept a null pointer.
  ASSERT_NE(entry.front().getTerminator(), nullptr);
  EXPECT_TRUE(llvm::isa<llvm::ReturnInst>(entry.front().getTerminator()));
  // No end block was ever made: the return sits in the code block itself, in contrast to the next
  // test.
  EXPECT_EQ(stage->endBlock(), nullptr);
  EXPECT_EQ(verify(stage.module()), "");
}

TEST(CloseFunctions, AFunctionWithControlFlowEndsInEndBB) {
  StageFinishFixture stage(kCompute);
  ASSERT_EQ(stage.status, 0u);
  // The compared value is loaded from memory because the builder would fold a comparison of two
  // constants. The module is only inspected and not run, so the slot needs no stored value.
  llvm::Value *condition = stage.builder().CreateICmpEQ(
      stage.builder().CreateLoad(stage.builder().getInt32Ty(),
                                 stage.builder().CreateAlloca(stage.builder().getInt32Ty())),
      stage.builder().getInt32(0));
  // An empty if is enough: what matters is that the function now has more than one block and
  // therefore needs a common end.
  ASSERT_EQ(stage->beginIf(condition), 0u);
  ASSERT_EQ(stage->endIf(), 0u);
  stage->finishModule();
  llvm::Function &entry = *stage.module().getFunction("entry");
  EXPECT_EQ(blockNames(entry).back(), "EndBB");
  EXPECT_TRUE(llvm::isa<llvm::ReturnInst>(entry.back().getTerminator()));
  EXPECT_EQ(verify(stage.module()), "");
}

// Mask 3 asks for both phases, which gives two functions, fragmentEntry and sampleEntry. Each
// output has to be stored while its own phase is current, since the builder writes into that
// phase's function.
TEST(CloseFunctions, WithBothPhasesOnlyTheSamplePhaseWritesTheFinalOutputs) {
  StageFinishFixture stage(kFragment, 3);
  ASSERT_EQ(stage.status, 0u);
  // A phase-transfer register written in the pixel phase, a colour output
  // in the sample phase.
  ASSERT_EQ(stage->switchToPhase(0), 0u);
  stage.output(415, 1, 0, {1.0f, 2.0f, 3.0f, 4.0f});
  ASSERT_EQ(stage->switchToPhase(1), 0u);
  stage.output(406, 0, 23, {0.5f, 0.5f, 0.5f, 1.0f});
  stage->finishModule();
  llvm::Function &pixel = *stage.module().getFunction("fragmentEntry");
  llvm::Function &sample = *stage.module().getFunction("sampleEntry");
  std::vector<llvm::CallInst *> transfers = callsTo(pixel, "orvx.OrvISA.PHASE.OUTPUT");
  // One call for each of the four components. The count is fatal because the loop below and
  // transfers.back() index the list.
  ASSERT_EQ(transfers.size(), 4u);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(intArgument(transfers[i], 1), 4 + i); // slot 1 x 4 + component
  // The pixel phase ends right after its transfers.
  llvm::Instruction *last = pixel.back().getTerminator();
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(llvm::isa<llvm::ReturnInst>(last));
  EXPECT_EQ(last->getPrevNode(), transfers.back());
  EXPECT_TRUE(callsTo(pixel, "orvx.OrvISA.OUTPUT").empty());
  EXPECT_TRUE(callsTo(pixel, "OGL.NOS.").empty());
  EXPECT_TRUE(callsTo(sample, "orvx.OrvISA.PHASE.OUTPUT").empty());
  // The colour output of kind 23 shows up as a call with this prefix, so this is the sign that the
  // sample phase did write its final outputs. The same prefix must be absent from the pixel phase.
  EXPECT_FALSE(callsTo(sample, "OGL.NOS.advancedBlending").empty());
  EXPECT_TRUE(llvm::isa<llvm::ReturnInst>(sample.back().getTerminator()));
  EXPECT_EQ(verify(stage.module()), "");
}

// Switches to phase 1, then 0, then 1 again, and checks what must follow the phase (function,
// variable storage, insertion point) and what must not survive the switch (cached input values).
TEST(SwitchToPhase, EachPhaseKeepsItsPositionStorageAndEmptiesTheInputCache) {
  StageFinishFixture stage(kFragment, 3);
  ASSERT_EQ(stage.status, 0u);
  ASSERT_EQ(stage->switchToPhase(1), 0u);
  EXPECT_EQ(stage->entryFunction()->getName(), "sampleEntry");
  EXPECT_EQ(stage->mCurrentVariableStorage, &stage->mPhaseVariableStorage[1]);
  // An instruction that can be recognised later: it marks where the sample phase stopped and also
  // serves as the cached value below.
  llvm::Instruction *marker =
      llvm::cast<llvm::Instruction>(stage.builder().CreateAlloca(stage.builder().getInt32Ty(), nullptr, "marker"));
  // The cache holds LLVM values, and an instruction of one function may not be used as an operand
  // in another. An entry left over from the sample phase would make the pixel function invalid, so
  // the switch has to drop it.
  stage->mInputValueCache[{17, 0}] = marker;
  ASSERT_EQ(stage->switchToPhase(0), 0u);
  EXPECT_EQ(stage->entryFunction()->getName(), "fragmentEntry");
  // The module record has to follow the switch too, or it and the generator would name different
  // functions as the current entry.
  EXPECT_EQ(stage->stageModule()->entryFunction, stage->entryFunction());
  EXPECT_TRUE(stage->mInputValueCache.empty());
  EXPECT_EQ(stage->mCurrentPhase, 0);
  // Back in the sample phase the builder continues after the marker.
  ASSERT_EQ(stage->switchToPhase(1), 0u);
  // The insertion point is the position where the next instruction goes, so the one before it must
  // be the marker, the last instruction emitted in this phase.
  EXPECT_EQ(&*std::prev(stage.builder().GetInsertPoint()), marker);
  // Phases other than 0 and 1 change nothing.
  EXPECT_EQ(stage->switchToPhase(2), 0u);
  EXPECT_EQ(stage->mCurrentPhase, 1);
}

//===----------------------------------------------------------------------===//
// Module flags
//===----------------------------------------------------------------------===//

TEST(ModuleFlags, HalfFloatDenormalModeByFamilyAndSetting) {
  // With setting -1 the family decides: 11 and 14 set the bit, while 10 and 15 leave it as it was,
  // which is why family 10 appears with both starting values. Any other setting overrides the
  // family: 0 clears the bit even on 12, while 1 and 3 set it even on 9.
  struct Case {
    int32_t family;
    int32_t setting;
    // Value of the bit before finishModule, needed to tell "left alone" from "cleared" or "set".
    uint8_t before;
    uint8_t bit;
  };
  const Case cases[] = {
      {11, -1, 0, 1}, {14, -1, 0, 1}, {10, -1, 0, 0}, {10, -1, 1, 1}, {15, -1, 0, 0},
      {12, 0, 1, 0},  {9, 0, 1, 0},   {9, 1, 0, 1},   {13, 3, 0, 1},
  };
  // settings() returns a reference to one shared object, so the values are copied here and put
  // back after the loop to keep the forced mode out of later tests.
  SettingsValues saved = settings();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.setting));
    settings().OGL_setHalfFloatDenormMode = c.setting;
    StageFinishFixture stage(kFragment, 0, c.family);
    ASSERT_EQ(stage.status, 0u);
    // Replaces bit 0 and keeps the other bits from the set-up: with a starting value of 0, an
    // option byte of 5 becomes 4.
    stage->stageModule()->optionByte = uint8_t((stage->stageModule()->optionByte & ~1u) | c.before);
    stage->finishModule();
    EXPECT_EQ(stage->stageModule()->optionByte & 1u, c.bit);
  }
  settings() = saved;
}

TEST(ModuleFlags, GeometryClipMaskFromTheSymbolLoweringWins) {
  // The lowered mask takes precedence but counts only if the output table has an entry of usage
  // 20. Lowered 3 with table byte 7 gives 3, lowered 0 falls back to 7, and lowered 5 without such
  // an entry gives 0.
  struct Case {
    uint32_t lowered;
    uint8_t componentByte; // of an output-table entry of usage 20; 0: none
    int64_t property;
  };
  const Case cases[] = {{0, 0, 0}, {0, 0x7, 7}, {0x3, 0x7, 3}, {0x5, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lowered);
    StageFinishFixture stage(kGeometry);
    ASSERT_EQ(stage.status, 0u);
    stage->mClipDistanceMask = c.lowered;
    if (c.componentByte) {
      // Taken by reference, so the assignments change the module's own table.
      LocationEntry &entry = stage->stageModule()->mOutReg[4];
      entry.location = 4;
      entry.usage = 20;
      entry.attribute2 = c.componentByte;
    }
    stage->finishModule();
    EXPECT_EQ(test::propertyValue(stage.module(), "GsOutputClipDistanceMask"), c.property);
  }
}

TEST(ModuleFlags, StageFlagBytesByStage) {
  {
    StageFinishFixture stage(kTessControl);
    // Starts with bit 0 set and ends at 6, so finishing a control stage must clear bit 0 as well
    // as set bits 1 and 2.
    stage->stageModule()->stageFlags[0] = 1;
    // Two different numbers, so a swap of the patch size and the output vertex count would show in
    // the checks.
    stage->mTcsPatchSize = 3;
    stage->mTcsOutputVertices = 4;
    stage->finishModule();
    EXPECT_EQ(stage->stageModule()->stageFlags[0], 6u);
    EXPECT_EQ(stage->stageModule()->hullFirst, 3u);
    EXPECT_EQ(stage->stageModule()->hullSecond, 4u);
  }
  {
    StageFinishFixture stage(kCompute);
    stage->mUsesNumWorkGroups = 1;
    stage->finishModule();
    // Masked to bit 0 because the test makes no statement about the other flag bits of a compute
    // stage.
    EXPECT_EQ(stage->stageModule()->stageFlags[0] & 1u, 1u);
  }
  {
    // A second finishModule writes the outputs no second time.
    StageFinishFixture stage(kVertex);
    stage->finishModule();
    stage->finishModule();
    // The single write is the default position of a vertex stage without outputs. A second pass
    // over the final outputs would make it two.
    EXPECT_EQ(callsTo(*stage.module().getFunction("entry"), "orvx.OrvISA.OUTPUT").size(), 1u);
    EXPECT_EQ(verify(stage.module()), "");
  }
}

//===----------------------------------------------------------------------===//
// Results for the linker
//===----------------------------------------------------------------------===//

TEST(StageResults, TheUniformRecordsBecomeTheStageUniformList) {
  StageFinishFixture stage(kFragment);
  ASSERT_EQ(stage.status, 0u);
  StageRegisterAllocator *allocator = stage->getRegisterAllocator();
  ASSERT_NE(allocator, nullptr);
  UniformRegisterRecord plain;
  plain.elementCount = 1;
  plain.slotsPerEntry = 1;
  plain.locationIds = {3};
  UniformRegisterRecord sampler;
  sampler.elementCount = 1;
  sampler.slotsPerEntry = 1;
  // A location at or above the built-in base stands for a built-in uniform, and the remainder is
  // its index. Base + 1 is therefore found again below as built-in uniform 1, whereas location 3
  // is user uniform 3.
  sampler.locationIds = {BuiltInUniformLocationBase + 1};
  sampler.unit = 6;
  // The list takes the addresses of these locals, so both records must stay alive until
  // finishStage has run.
  allocator->uniformRecords.push_back({UniformKind::LegacySeven, 0, &plain});
  allocator->uniformRecords.push_back({UniformKind::Sampler, 0, &sampler});
  stage->finishModule();
  // finishStage hands the finished handle over through this reference. From then on the test owns
  // it and has to release its contents and delete the object.
  ShaderIrHandle *slot = nullptr;
  ASSERT_EQ(stage->finishStage(slot, stage.metadata, LinkLayoutRecord(), 0, TessControlPair()), 0u);
  ASSERT_NE(stage.metadata.mUniformList.getUserUniform(3), nullptr);
  EXPECT_EQ(stage.metadata.mUniformList.getUserUniform(3)->isSampler, 0u);
  ASSERT_NE(stage.metadata.mUniformList.getBuiltInUniform(1), nullptr);
  EXPECT_EQ(stage.metadata.mUniformList.getBuiltInUniform(1)->isSampler, 1u);
  ASSERT_EQ(stage.metadata.mSamplerMap.getCount(), 2u);
  ASSERT_NE(stage.metadata.mSamplerMap.entries[1], nullptr);
  EXPECT_EQ(stage.metadata.mSamplerMap.entries[1]->bytes[2], 6u);
  ShaderIrHandle::release(slot);
  delete slot;
}

// Rules shown by the rows: word8 is the pair's second value, or 32 if that is -1. In a control
// stage word12 is the larger of the pair's first value and the link patch size, so 3 against 6
// gives 6, and 32 when neither is set. An evaluation stage leaves word12 at 0 and takes nothing
// from the link patch size.
TEST(StageResults, TessellationWordsByStage) {
  struct Case {
    const char *what;
    uint8_t stage;
    TessControlPair pair;
    LinkLayoutRecord layout;
    // Byte 5 is the first tessellation word and byte 6 the second, with 255 for an unset one; a
    // control stage reports 255 in byte 6 even if the layout sets it. Byte 7 is 1 only in the
    // isolines row.
    uint8_t bytes5to7[3];
    uint32_t word8, word12;
  };
  // The second word is set to 0 rather than left unset, so the 255 expected in byte 6 cannot come
  // from a missing value.
  LinkLayoutRecord isolines;
  isolines.tessWords[0] = 1;
  isolines.tessWords[1] = 0;
  LinkLayoutRecord patch6;
  patch6.patchSize = 6;
  patch6.tessWords[0] = 2;
  patch6.tessWords[1] = 1;
  const Case cases[] = {
      {"control, nothing set", kTessControl, {-1, 4}, LinkLayoutRecord(), {255, 255, 0}, 4, 32},
      {"control, isolines", kTessControl, {3, 2}, isolines, {1, 255, 1}, 2, 3},
      {"control, link patch size larger", kTessControl, {3, 2}, patch6, {2, 255, 0}, 2, 6},
      {"evaluation, patch size unset", kTessEval, {-1, -1}, patch6, {2, 1, 0}, 32, 0},
      {"evaluation, patch size 5", kTessEval, {-1, 5}, LinkLayoutRecord(), {255, 255, 0}, 5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StageFinishFixture stage(c.stage);
    ShaderIrHandle *expected = stage->finishModule();
    ShaderIrHandle *slot = nullptr;
    ASSERT_EQ(stage->finishStage(slot, stage.metadata, c.layout, 0, c.pair), 0u);
    EXPECT_EQ(slot, expected);
    // Giving the handle away clears the generator's own pointers. This is what allows the test to
    // delete the handle although the fixture releases the generator afterwards.
    EXPECT_EQ(stage->mIrHandle, nullptr);
    EXPECT_EQ(stage->stageModule(), nullptr);
    const BackEndCodeGenOutput &out = stage.metadata.codeGenOutput;
    EXPECT_EQ(out.bytes[5], c.bytes5to7[0]);
    EXPECT_EQ(out.bytes[6], c.bytes5to7[1]);
    EXPECT_EQ(out.bytes[7], c.bytes5to7[2]);
    EXPECT_EQ(out.word8, c.word8);
    EXPECT_EQ(out.word12, c.word12);
    ShaderIrHandle::release(slot);
    delete slot;
  }
}

TEST(StageResults, ByteTableOfTheOtherStages) {
  // The clip code drives byte16: 29 gives 1 in vertex and evaluation, 31 gives 0 and 5 gives 1 in
  // geometry, and 91 gives 0. The fragment row sets its three flags together and expects bytes 0
  // and 3 and the code generator byte to be 1. The barrier flag alone decides whether a helper
  // kernel is needed.
  struct Case {
    const char *what;
    uint8_t stage;
    uint8_t clipCode;   // the register manager's output usage code
    uint8_t invertY;    // fragment
    uint8_t samplesIn;  // usage flag 1
    uint8_t oneDArray;  // usage flag 10
    uint8_t barrier;    // tessellation control
    uint8_t byte0, byte3, byte16, codeGenByte, helperKernel;
  };
  const Case cases[] = {
      {"vertex, no clip output", kVertex, 91, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"vertex, clip vertex", kVertex, 29, 0, 0, 0, 0, 0, 0, 1, 0, 0},
      {"geometry, clip distance", kGeometry, 31, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"geometry, other code", kGeometry, 5, 0, 0, 0, 0, 0, 0, 1, 0, 0},
      {"evaluation, clip vertex", kTessEval, 29, 0, 0, 0, 0, 0, 0, 1, 0, 0},
      {"fragment flags", kFragment, 91, 1, 1, 1, 0, 1, 1, 0, 1, 0},
      {"control without barrier", kTessControl, 91, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"control with barrier", kTessControl, 91, 0, 0, 0, 1, 0, 0, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    StageFinishFixture stage(c.stage);
    // These fields are set directly, in place of the shader code that would normally raise them,
    // and must be set before the stage is finished.
    stage->mRegManager->fixedFunctionVertexCode = c.clipCode;
    stage->mUsesInvertY = c.invertY;
    stage->mUsageFlags[kUsageFlagSystemValue] = c.samplesIn;
    stage->mUsageFlags[kUsageFlagOneDimensionalArray] = c.oneDArray;
    stage->mTcsBarrierUsed = c.barrier;
    stage->finishModule();
    ShaderIrHandle *slot = nullptr;
    ASSERT_EQ(stage->finishStage(slot, stage.metadata, LinkLayoutRecord(), 0, TessControlPair()), 0u);
    const BackEndCodeGenOutput &out = stage.metadata.codeGenOutput;
    EXPECT_EQ(out.bytes[0], c.byte0);
    EXPECT_EQ(out.bytes[3], c.byte3);
    EXPECT_EQ(out.byte16, c.byte16);
    EXPECT_EQ(stage.metadata.codeGeneratorByte, c.codeGenByte);
    EXPECT_EQ(stage.metadata.needsHelperKernel, c.helperKernel);
    ShaderIrHandle::release(slot);
    delete slot;
  }
}

TEST(StageResults, TypedImageMappingsAreCopiedOnlyWhenRecorded) {
  {
    StageFinishFixture stage(kFragment);
    // The metadata takes ownership in reset(). The raw pointer is kept only to check later that
    // the very same array is still there.
    auto *kept = new TypedImageReadEmulationMapping[1];
    kept[0].value = 77;
    stage.metadata.typedImageReadEmulationMappings.reset(kept);
    stage.metadata.typedImageReadEmulationMappingCount = 1;
    stage->finishModule();
    ShaderIrHandle *slot = nullptr;
    ASSERT_EQ(stage->finishStage(slot, stage.metadata, LinkLayoutRecord(), 0, TessControlPair()), 0u);
    // The generator recorded no mapping, so finishStage must leave the existing array alone.
    // Replacing it by an empty one would lose what is already stored.
    EXPECT_EQ(stage.metadata.typedImageReadEmulationMappings.get(), kept);
    EXPECT_EQ(stage.metadata.typedImageReadEmulationMappingCount, 1u);
    ShaderIrHandle::release(slot);
    delete slot;
  }
  {
    StageFinishFixture stage(kFragment);
    // used 1, flag 2, value 0x1234 in the 64-bit word; surface index 9.
    stage->mTypedImageReadMappings.push_back({uint64_t(0x1234) << 32 | 2u << 8 | 1u, 9});
    // A mapping whose word is 0 is still copied and counted; its used field simply comes out as 0.
    stage->mTypedImageReadMappings.push_back({0, 10});
    stage->finishModule();
    ShaderIrHandle *slot = nullptr;
    ASSERT_EQ(stage->finishStage(slot, stage.metadata, LinkLayoutRecord(), 0, TessControlPair()), 0u);
    ASSERT_EQ(stage.metadata.typedImageReadEmulationMappingCount, 2u);
    // The word is 0x0000123400000201. Its lowest byte, 1, becomes used, the next byte, 2, becomes
    // flag, and the upper 32 bits, 0x1234, become the value. The surface index is stored beside
    // the word.
    const TypedImageReadEmulationMapping &first = stage.metadata.typedImageReadEmulationMappings[0];
    EXPECT_EQ(first.used, 1u);
    EXPECT_EQ(first.flag, 2u);
    EXPECT_EQ(first.value, 0x1234u);
    EXPECT_EQ(first.surfaceIndex, 9u);
    EXPECT_EQ(stage.metadata.typedImageReadEmulationMappings[1].used, 0u);
    EXPECT_EQ(stage.metadata.typedImageReadEmulationMappings[1].surfaceIndex, 10u);
    ShaderIrHandle::release(slot);
    delete slot;
  }
}

//===----------------------------------------------------------------------===//
// Seeding of inout fragment outputs
//===----------------------------------------------------------------------===//

// Only a fragment stage reads render targets into its inout outputs: every
// other stage leaves its module as the set-up made it, whatever its global
// list holds.
TEST(InoutSeeding, StagesOtherThanFragmentSkipIt) {
  for (uint8_t stage : {kVertex, kTessControl, kTessEval, kGeometry, kCompute}) {
    SCOPED_TRACE(int(stage));
    StageFinishFixture fixture(stage);
    ASSERT_EQ(fixture.status, 0u);
    // A four-component float with the inout fragment qualifier, so the symbol itself asks for
    // seeding and only the stage can be the reason to skip it.
    VariableSymbol output;
    output.type.basicType = BasicType::Float;
    output.type.rows = 4;
    output.type.columns = 1;
    output.type.storageQualifier = uint8_t(StorageQualifier::FragDataInOut);
    fixture.metadata.globalSymbols.push_back(&output);
    // Counted over every function of the module, so an instruction added outside the entry
    // function would be noticed too.
    size_t before = 0;
    for (llvm::Function &function : fixture.module())
      before += function.getInstructionCount();
    EXPECT_EQ(fixture->seedInoutFragmentOutputs(), 0u);
    size_t after = 0;
    for (llvm::Function &function : fixture.module())
      after += function.getInstructionCount();
    EXPECT_EQ(after, before);
    // The list holds the address of a local that goes out of scope before the fixture does, so it
    // is emptied first.
    fixture.metadata.globalSymbols.clear();
  }
}

//===----------------------------------------------------------------------===//
// Uniform initializers
//===----------------------------------------------------------------------===//

/// A vertex stage with uniform registers 0 to 3 declared, building the
/// declaration-with-initializer nodes the front end hands over.
class UniformInitializer : public PoolTest {
protected:
  // The base set-up runs first because the nodes and types built by the helpers come from the
  // current pool.
  void SetUp() override {
    PoolTest::SetUp();
    ASSERT_EQ(generator.status, 0u);
    // Gives uniform registers 0 to 3 a record each. Registers 40 and 41 in the failure test lie
    // beyond these and have none.
    generator.regManager().uniforms.resize(4);
  }
  // The member maps are reached through a free function and not through this fixture, so they are
  // destroyed here to keep one test's structure registers out of the next.
  void TearDown() override {
    destroyMemberRegisterMaps();
    PoolTest::TearDown();
  }

  static uint32_t uniform(uint32_t index) { return registerIdBase(RegisterCategory::Uniform) + index; }
  // A negative array size makes a plain type. Size 0 does create an array dimension, with no known
  // length, and the failure test uses that for its unsized array.
  GlslType *make(BasicType basic, uint8_t rows = 1, int32_t arraySize = -1) {
    GlslType *type = poolNew<GlslType>(basic);
    type->setShape(basic, 1, rows);
    if (arraySize >= 0) {
      type->arraySizes.sizes = PoolVector<int32_t>::create();
      type->arraySizes.sizes->pushBack(arraySize);
    }
    return type;
  }
  // The order of the members matters: it is the index under which setMember assigns their
  // registers and the order in which the constant's entries are consumed.
  GlslType *structure(std::initializer_list<GlslType *> members, int32_t arraySize = -1) {
    GlslType *type = make(BasicType::Structure, 1, arraySize);
    type->members = TypeList::create();
    for (GlslType *member : members)
      type->members->pushBack(member);
    return type;
  }
  /// The declaration `uniform <type> u = <constant>;` of register \p id,
  /// its constant's entries set by \p fill.
  template <class Fill> BinaryNode *declaration(GlslType *type, uint32_t id, uint32_t entries, Fill fill) {
    // One entry more than needed is allocated, so a declaration with no entries still gets a real
    // block. The spare entry is not filled. The pool owns the memory, so nothing here frees it.
    auto *values =
        static_cast<ConstantUnion *>(getCurrentPoolAllocator()->allocate(sizeof(ConstantUnion) * (entries + 1)));
    for (uint32_t i = 0; i < entries; ++i)
      fill(values[i], i);
    auto *symbol = poolNew<SymbolNode>(SourceLocation(), type, PoolString::create("u"), 1);
    // The symbol node carries the register id in this word, and the recorded defaults are expected
    // to name that register.
    symbol->reservedWord = int32_t(id);
    auto *constant = poolNew<ConstantNode>(SourceLocation(), type, values);
    return poolNew<BinaryNode>(SourceLocation(), type, uint16_t(OpAssign), symbol, constant);
  }
  // A reference to the live list, not a snapshot: it grows with each initializer applied, so the
  // tests check its size after the calls.
  const std::vector<UniformDefaultComponent> &written() { return generator.regManager().uniformDefaults; }
  // Copies the first four bytes, because reading the byte array through a uint32_t pointer would
  // break the aliasing rules.
  static uint32_t word(const UniformDefaultComponent &component) {
    uint32_t value = 0;
    std::memcpy(&value, component.bytes, sizeof value);
    return value;
  }

  test::EmittingGenerator generator{kVertex};
};

TEST_F(UniformInitializer, ScalarsVectorsAndArraysWriteOneComponentAtATime) {
  struct Expected {
    uint32_t typeCode;
    uint32_t word;
    uint32_t componentIndex;
  };
  const unsigned instructionsBefore = generator->entryFunction()->getInstructionCount();
  float half = 0.5f;
  // The bit pattern of 0.5f, so that floats and integers can be compared through the same 32-bit
  // word.
  uint32_t halfBits = 0;
  std::memcpy(&halfBits, &half, sizeof halfBits);
  // uniform float f = 0.5;
  ASSERT_EQ(generator->applyUniformInitializer(
                declaration(make(BasicType::Float), uniform(0), 1, [](ConstantUnion &c, uint32_t) { c.setFloat(0.5f); })),
            0u);
  // uniform ivec2 v = ivec2(-1, 2);
  ASSERT_EQ(generator->applyUniformInitializer(declaration(make(BasicType::Int, 2), uniform(1), 2,
                                                           [](ConstantUnion &c, uint32_t i) { c.setInt(i ? 2 : -1); })),
            0u);
  // uniform bool b[2] = bool[2](true, false);
  ASSERT_EQ(generator->applyUniformInitializer(declaration(make(BasicType::Bool, 1, 2), uniform(2), 2,
                                                           [](ConstantUnion &c, uint32_t i) { c.setBool(i == 0); })),
            0u);
  // The list is flat across the three declarations: one entry for f, two for v and two for b. The
  // -1 appears as 0xffffffff, the same bits read as unsigned. Elements of a plain array are
  // numbered by componentIndex, like vector components, and elementBase stays 0.
  const Expected expected[] = {
      {0x1406, halfBits, 0}, {0x1405, 0xffffffffu, 0}, {0x1405, 2, 1}, {0x1407, 1, 0}, {0x1407, 0, 1},
  };
  const uint32_t registers[] = {uniform(0), uniform(1), uniform(1), uniform(2), uniform(2)};
  // Fatal, since the loop indexes both lists by the same counter.
  ASSERT_EQ(written().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(written()[i].registerId, registers[i]) << i;
    EXPECT_EQ(written()[i].typeCode, expected[i].typeCode) << i;
    EXPECT_EQ(written()[i].componentIndex, expected[i].componentIndex) << i;
    EXPECT_EQ(written()[i].elementBase, 0u) << i;
    if (expected[i].typeCode == 0x1407) {
      // A bool is one byte; nothing after it is written.
      EXPECT_EQ(written()[i].bytes[0], expected[i].word) << i;
      EXPECT_EQ(written()[i].bytes[1], 0u) << i;
    } else {
      EXPECT_EQ(word(written()[i]), expected[i].word) << i;
    }
  }
  EXPECT_EQ(generator->entryFunction()->getInstructionCount(), instructionsBefore) << "an initializer emits no IR";
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

// 0.1 has no exact binary form, so a detour through float would change its low bits and the exact
// comparison would fail. A value such as 0.5 would survive that detour and prove nothing.
TEST_F(UniformInitializer, ADoubleKeepsAllSixtyFourBits) {
  ASSERT_EQ(generator->applyUniformInitializer(declaration(make(BasicType::Double), uniform(0), 1,
                                                           [](ConstantUnion &c, uint32_t) { c.setDouble(0.1); })),
            0u);
  ASSERT_EQ(written().size(), 1u);
  EXPECT_EQ(written()[0].typeCode, 0x140au);
  double value = 0;
  std::memcpy(&value, written()[0].bytes, sizeof value);
  EXPECT_EQ(value, 0.1);
}

TEST_F(UniformInitializer, StructureMembersGoToTheirOwnRegistersElementByElement) {
  // struct { float a[2]; vec2 b; } s[3], members in registers 1 and 2.
  GlslType *type = structure({make(BasicType::Float, 1, 2), make(BasicType::Float, 2)}, 3);
  MemberRegisterMap *members = getStructMemberMap();
  ASSERT_NE(members, nullptr);
  // Declares the aggregate with its two members, then ties each member index to a register of its
  // own. The values are expected in these registers and not in the aggregate's register 0.
  members->addAggregate(uniform(0), 2);
  members->setMember(uniform(0), 0, uniform(1), nullptr, "a");
  members->setMember(uniform(0), 1, uniform(2), nullptr, "b");
  // Twelve entries: three structure elements with two floats of a and two components of b each.
  // Each entry's value is its own index, which makes a misplaced one easy to trace.
  ASSERT_EQ(generator->applyUniformInitializer(declaration(
                type, uniform(0), 12, [](ConstantUnion &c, uint32_t i) { c.setFloat(float(i)); })),
            0u);
  ASSERT_EQ(written().size(), 12u);
  for (uint32_t k = 0; k < 3; ++k) {
    for (uint32_t i = 0; i < 4; ++i) {
      // For k = 2 and i = 1 this is entry 9: register 1 (member a), component 1, element base 2 *
      // 2 = 4, value 9. For k = 1 and i = 3 it is entry 7: register 2 (member b), component 1,
      // element base 1, value 7.
      const UniformDefaultComponent &component = written()[k * 4 + i];
      bool inA = i < 2;
      EXPECT_EQ(component.registerId, uniform(inA ? 1 : 2)) << k << " " << i;
      EXPECT_EQ(component.componentIndex, i % 2) << k << " " << i;
      // Element k of the array starts k times the member's own count in.
      EXPECT_EQ(component.elementBase, inA ? 2 * k : k) << k << " " << i;
      float value = -1;
      std::memcpy(&value, component.bytes, sizeof value);
      EXPECT_EQ(value, float(k * 4 + i)) << k << " " << i;
    }
  }
}

TEST_F(UniformInitializer, AnAssignmentToAUniformIsItsInitializer) {
  GlslType *type = make(BasicType::Float, 2);
  // The uniform qualifier on the type is what turns the assignment into an initializer: emitNode
  // must then record defaults instead of emitting stores.
  type->storageQualifier = uint8_t(StorageQualifier::Uniform);
  BinaryNode *assignment =
      declaration(type, uniform(3), 2, [](ConstantUnion &c, uint32_t i) { c.setFloat(i ? 2.0f : 1.0f); });
  const unsigned instructionsBefore = generator->entryFunction()->getInstructionCount();
  ComponentVector out;
  // The result vector is sized for the two components of the assigned vec2 before the node is
  // emitted.
  resizeComponentVector(out, 2);
  ASSERT_EQ(generator->emitNode(assignment, nullptr, out), 0u);
  EXPECT_EQ(generator->entryFunction()->getInstructionCount(), instructionsBefore) << "no stores";
  ASSERT_EQ(written().size(), 2u);
  EXPECT_EQ(written()[0].registerId, uniform(3));
  EXPECT_EQ(written()[1].componentIndex, 1u);
  float second = 0;
  std::memcpy(&second, written()[1].bytes, sizeof second);
  EXPECT_EQ(second, 2.0f);
}

TEST_F(UniformInitializer, FailuresStopTheWrites) {
  // An unsized array writes nothing.
  EXPECT_EQ(generator->applyUniformInitializer(declaration(make(BasicType::Float, 1, 0), uniform(0), 0,
                                                           [](ConstantUnion &, uint32_t) {})),
            10u);
  // The unsized array is refused before anything is recorded, and the same holds for the register
  // without a record below.
  EXPECT_TRUE(written().empty());
  // A register without a record: the register manager's own code.
  EXPECT_EQ(generator->applyUniformInitializer(declaration(make(BasicType::Float), uniform(40), 1,
                                                           [](ConstantUnion &c, uint32_t) { c.setFloat(1.0f); })),
            2u);
  EXPECT_TRUE(written().empty());
  // The components before a failing one stay written: the second member's
  // register has no record.
  MemberRegisterMap *members = getStructMemberMap();
  ASSERT_NE(members, nullptr);
  members->addAggregate(uniform(0), 2);
  members->setMember(uniform(0), 0, uniform(1), nullptr, "a");
  // Register 41 has no record, so the write to the second member fails after the first one has
  // succeeded.
  members->setMember(uniform(0), 1, uniform(41), nullptr, "b");
  EXPECT_EQ(generator->applyUniformInitializer(
                declaration(structure({make(BasicType::Int), make(BasicType::Int)}), uniform(0), 2,
                            [](ConstantUnion &c, uint32_t i) { c.setInt(int32_t(i) + 7); })),
            2u);
  // Only the first member's 7 was recorded. There is no rollback, so a caller that gets an error
  // code may find a partly filled list of defaults.
  ASSERT_EQ(written().size(), 1u);
  EXPECT_EQ(written()[0].registerId, uniform(1));
  EXPECT_EQ(word(written()[0]), 7u);
}

} // namespace
} // namespace qa
