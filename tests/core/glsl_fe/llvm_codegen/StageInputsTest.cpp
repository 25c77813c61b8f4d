// Stage inputs: the readers of vertex, tessellation, geometry and fragment
// inputs, system values, phase inputs, runtime values and uniform buffers,
// the index arithmetic and conversions they share, and symbol references
// that reach them.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/StageInputs.h"
#include "core/glsl_fe/llvm_codegen/StageOutputs.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

using test::EmittingGenerator;

// The two component types used most below. A Float component takes one 32-bit word of a slot and a
// DoubleHalves component takes two, so the double cases expect twice as many words as they have
// components.
constexpr int16_t kStageInputsFloat = BaseTypeCode::Float;
constexpr int16_t kStageInputsDouble = BaseTypeCode::DoubleHalves;

// Builds a plain vec4 input unless told otherwise. Fields that are not set here keep the record's
// defaults; a test that needs a slot, a start component, a usage code or an interpolation sets it
// on the copy it gets back.
RegisterSlotRecord inputRecord(uint32_t id, uint32_t kind, int16_t code = kStageInputsFloat, uint32_t rows = 4) {
  RegisterSlotRecord record;
  record.registerId = id;
  record.storageClass = kind;
  record.variableType.baseTypeCode = code;
  record.variableType.rows = rows;
  return record;
}

// Null, a value that is not a call and an indirect call all give the empty string, so a wrong
// result shows up as a readable mismatch in EXPECT_EQ and not as a crash. The name includes the
// overload suffix, such as .v4f32.
std::string calleeOf(const llvm::Value *value) {
  auto *call = llvm::dyn_cast_or_null<llvm::CallInst>(value);
  if (!call || !call->getCalledFunction())
    return "";
  return call->getCalledFunction()->getName().str();
}

// -1000 stands for "not an integer constant" and is not a number any expectation here uses. The
// value is sign-extended, so an i32 of all ones reads as -1.
int64_t stageInputsConstantOf(const llvm::Value *value) {
  auto *constant = llvm::dyn_cast_or_null<llvm::ConstantInt>(value);
  return constant ? constant->getSExtValue() : -1000;
}

/// The call behind an extractelement of a slot vector, and the element.
const llvm::CallInst *slotRead(const llvm::Value *value, int64_t &element) {
  auto *extract = llvm::dyn_cast_or_null<llvm::ExtractElementInst>(value);
  if (!extract)
    return nullptr;
  // Written before the vector operand is looked at, so it can change even when the result is null.
  // The returned pointer, not the element, tells whether a slot read was found.
  element = stageInputsConstantOf(extract->getIndexOperand());
  return llvm::dyn_cast<llvm::CallInst>(extract->getVectorOperand());
}

// Reads two components per case and takes each result apart again: the intrinsic chosen from stage
// and register kind, the vertex and slot arguments, and the element taken from the slot vector.
TEST(ReadStageInput, IntrinsicByStageAndRegisterKind) {
  struct Case {
    const char *what;
    uint8_t stage;
    uint32_t kind;
    const char *callee;
    bool hasVertex; // the vertex index is the first argument
    // The vertex argument must be the constant 0 although another index is passed in. Looked at
    // only together with hasVertex.
    bool vertexZero;
  } cases[] = {
      {"vertex input", 0, 2, "orvx.OrvISA.DCL.ShaderInputVec.v4f32", false, false},
      {"control input", 1, 2, "orvx.OrvISA.DCL.HSinputVec", true, false},
      {"control output read back", 1, 3, "orvx.OrvISA.DCL.HSOutputCntrlPtInputVec", true, false},
      {"control patch constant", 1, 34, "orvx.OrvISA.DCL.HSPatchConstInputVec", false, false},
      {"evaluation control point", 2, 2, "orvx.OrvISA.DCL.DSCntrlPtInputVec", true, false},
      {"evaluation patch constant", 2, 13, "orvx.OrvISA.DCL.DSPatchConstInputVec", false, false},
      {"geometry input", 3, 2, "orvx.OrvISA.DCL.GSinputVec", true, false},
      {"geometry kind 10 reads vertex 0", 3, 10, "orvx.OrvISA.DCL.GSinputVec", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The stage is fixed when the generator is built, so each case needs its own.
    EmittingGenerator generator(c.stage);
    ASSERT_EQ(generator.status, 0u);
    llvm::IRBuilder<> &b = generator.builder();
    RegisterSlotRecord record = inputRecord(20, c.kind);
    // A value of its own, so that the pointer comparison below shows that this very index reached
    // the call.
    llvm::Value *vertex = generator.variable(b.getInt32Ty());
    llvm::Value *out[2] = {};
    // Linear index 9 (slot 2, component 1), stride 1.
    ASSERT_EQ(readStageInput(*generator, record, 0, vertex, b.getInt32(9), b.getInt32(1), 2, out), 0u);
    // Component i has linear index 9 + i, which is slot (9 + i) / 4 = 2 and element (9 + i) % 4,
    // so 1 and then 2. Both lie in one slot, hence the same slot argument for the two.
    for (uint32_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      int64_t element = -1;
      const llvm::CallInst *call = slotRead(out[i], element);
      ASSERT_NE(call, nullptr);
      EXPECT_EQ(calleeOf(call), c.callee);
      EXPECT_EQ(element, 1 + i);
      // A vertex index, where the intrinsic has one, comes first and pushes the slot to the second
      // place.
      unsigned slotArgument = c.hasVertex ? 1 : 0;
      EXPECT_EQ(stageInputsConstantOf(call->getArgOperand(slotArgument)), 2);
      if (c.hasVertex && c.vertexZero) {
        EXPECT_EQ(stageInputsConstantOf(call->getArgOperand(0)), 0);
      } else if (c.hasVertex) {
        EXPECT_EQ(call->getArgOperand(0), vertex);
      }
    }
    // The empty string is the pass value. This comes after the last instruction emitted into the
    // generator, since the function is closed here.
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

TEST(ReadStageInput, VertexInterpolationVertexIdAndPatchSize) {
  EmittingGenerator vertexStage(0);
  ASSERT_EQ(vertexStage.status, 0u);
  llvm::IRBuilder<> &b = vertexStage.builder();
  RegisterSlotRecord record = inputRecord(20, 2);
  record.variableType.interpolation = 2; // flat: code 1
  llvm::Value *out[1] = {};
  ASSERT_EQ(readStageInput(*vertexStage, record, 0, nullptr, b.getInt32(0), b.getInt32(1), 1, out), 0u);
  int64_t element = -1;
  // In the vertex stage the arguments are the slot and then the interpolation code.
  EXPECT_EQ(stageInputsConstantOf(slotRead(out[0], element)->getArgOperand(1)), 1);
  // A register outside the varying inputs has no code: 2 is used.
  RegisterSlotRecord attribute = inputRecord(5, 2);
  ASSERT_EQ(readStageInput(*vertexStage, attribute, 0, nullptr, b.getInt32(0), b.getInt32(1), 1, out), 0u);
  EXPECT_EQ(stageInputsConstantOf(slotRead(out[0], element)->getArgOperand(1)), 8);
  RegisterSlotRecord vertexId = inputRecord(5, 2, BaseTypeCode::Int, 1);
  // This usage code takes the read away from the slot vectors: the result is the helper's call
  // itself with no extractelement around it, although the record is otherwise an ordinary input of
  // kind 2 and index 3 is passed.
  vertexId.usageCode = 25;
  ASSERT_EQ(readStageInput(*vertexStage, vertexId, 0, nullptr, b.getInt32(3), b.getInt32(1), 1, out), 0u);
  EXPECT_EQ(calleeOf(out[0]), "OGL.vertexId");
  EXPECT_EQ(test::closeAndVerify(vertexStage.module()), "");

  EmittingGenerator control(1);
  ASSERT_EQ(control.status, 0u);
  // The third argument is 1 here and 0 in the vertex reads above. With it the control stage
  // returns the number of control points of the input patch, and neither a slot nor a vertex index
  // is needed.
  ASSERT_EQ(readStageInput(*control, inputRecord(20, 2), 1, nullptr, control.builder().getInt32(0),
                           control.builder().getInt32(1), 1, out),
            0u);
  // The count is loaded from a named variable and then bitcast, so the checks walk from the cast
  // to the load to its pointer.
  auto *bits = llvm::dyn_cast<llvm::BitCastInst>(out[0]);
  ASSERT_NE(bits, nullptr);
  auto *load = llvm::dyn_cast<llvm::LoadInst>(bits->getOperand(0));
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->getPointerOperand()->getName(), "TessInputControlPointCount");
  EXPECT_EQ(test::closeAndVerify(control.module()), "");
}

// Fragment inputs are read one float at a time: the intrinsic takes the linear index, not a slot,
// and then the interpolation code. The test goes through the ways that code is chosen, then
// doubles, then interpolateAtOffset.
TEST(ReadInputAttribute, CodesOverloadsColoursAndDoubles) {
  EmittingGenerator generator(4);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &b = generator.builder();
  // Offsets matter for InterpolationMode::Offset alone; the other modes are given nulls.
  llvm::Value *none[2] = {nullptr, nullptr};
  llvm::Value *out[2] = {};
  // Smooth centroid: code 3.
  RegisterSlotRecord smooth = inputRecord(20, 2);
  smooth.variableType.interpolation = 1;
  smooth.variableType.auxiliaryClass = 1;
  ASSERT_EQ(readInputAttribute(*generator, smooth, InterpolationMode::None, none, b.getInt32(4), b.getInt32(1), 1, out),
            0u);
  auto *call = llvm::dyn_cast<llvm::CallInst>(out[0]);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(calleeOf(call), "orvx.OrvISA.DCL.inputVec.f32");
  EXPECT_EQ(stageInputsConstantOf(call->getArgOperand(0)), 4);
  EXPECT_EQ(stageInputsConstantOf(call->getArgOperand(1)), 3);
  // interpolateAtCentroid on a smooth centre input: the centroid code.
  smooth.variableType.auxiliaryClass = 0;
  ASSERT_EQ(readInputAttribute(*generator, smooth, InterpolationMode::Centroid, none, b.getInt32(4), b.getInt32(1), 1,
                               out),
            0u);
  EXPECT_EQ(stageInputsConstantOf(llvm::cast<llvm::CallInst>(out[0])->getArgOperand(1)), 3);
  // A colour input without qualifier asks the draw state.
  RegisterSlotRecord colour = inputRecord(21, 2);
  // The interpolation is left unset on purpose: the code then cannot be a constant, and the second
  // argument is itself a call that fetches the mode at run time.
  colour.usageCode = 13;
  ASSERT_EQ(readInputAttribute(*generator, colour, InterpolationMode::None, none, b.getInt32(0), b.getInt32(1), 1, out),
            0u);
  EXPECT_EQ(calleeOf(llvm::cast<llvm::CallInst>(out[0])->getArgOperand(1)), "OGL.colorInterpolationMode");
  // A dvec2 reads four floats pairwise.
  RegisterSlotRecord wide = inputRecord(22, 2, kStageInputsDouble, 2);
  wide.variableType.interpolation = 2;
  llvm::BasicBlock *block = b.GetInsertBlock();
  // The size of the block before the read. Instructions are appended to the same block, so
  // starting the scan there leaves out the inputVec calls of the reads above.
  size_t before = block->size();
  ASSERT_EQ(readInputAttribute(*generator, wide, InterpolationMode::None, none, b.getInt32(8), b.getInt32(2), 2, out),
            0u);
  std::vector<int64_t> read;
  for (auto it = std::next(block->begin(), long(before)); it != block->end(); ++it)
    if (calleeOf(&*it) == "orvx.OrvISA.DCL.inputVec.f32")
      read.push_back(stageInputsConstantOf(llvm::cast<llvm::CallInst>(&*it)->getArgOperand(0)));
  // The order counts as well as the set: the words of one double are read next to each other,
  // first component first.
  EXPECT_EQ(read, (std::vector<int64_t>{8, 9, 10, 11}));
  for (uint32_t i = 0; i < 2; ++i)
    EXPECT_TRUE(out[i]->getType()->isDoubleTy()) << i;
  // interpolateAtOffset of a flat input reads it plainly.
  llvm::Value *offsets[2] = {llvm::ConstantFP::get(b.getFloatTy(), 0.25), llvm::ConstantFP::get(b.getFloatTy(), 0.0)};
  // A flat input has one value for the whole primitive, so a position inside the pixel changes
  // nothing and no interpolation call is emitted.
  RegisterSlotRecord flat = inputRecord(20, 2);
  flat.variableType.interpolation = 2;
  ASSERT_EQ(readInputAttribute(*generator, flat, InterpolationMode::Offset, offsets, b.getInt32(0), b.getInt32(1), 1,
                               out),
            0u);
  EXPECT_EQ(calleeOf(out[0]), "orvx.OrvISA.DCL.inputVec.f32");
  ASSERT_EQ(readInputAttribute(*generator, smooth, InterpolationMode::Offset, offsets, b.getInt32(0), b.getInt32(1), 1,
                               out),
            0u);
  // The same offsets on a smooth input do change the value, so here the interpolation intrinsic
  // replaces the plain read.
  EXPECT_EQ(calleeOf(out[0]), "orvx.OrvISA.Interpolate");
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

// A usage code has a meaning only together with the stage: 21 is system value 4 in the vertex
// stage and the front-facing helper in the fragment stage, and 27 is a call of its own in the
// control stage but number 20 in the evaluation stage.
TEST(ReadSystemValue, NumbersByUsageCodeAndStage) {
  struct Case {
    const char *what;
    uint8_t stage;
    uint32_t usage;
    // The first component to read; numbers of a vector follow each other. Code 45 from y gives 14
    // + 1 = 15 and 14 + 2 = 16, and code 12 from y gives 21 + 1 = 22 and 21 + 2 = 23.
    uint32_t start;
    std::vector<std::string> callees;
    std::vector<int64_t> numbers; // the system-value argument; -1 none
  } cases[] = {
      {"vertex gl_VertexID-like code 21", 0, 21, 0, {"orvx.OrvISA.DCL.SystemValue.f32"}, {4}},
      {"compute work-group id from y", 5, 45, 1, {"orvx.OrvISA.DCL.SystemValue.f32", "orvx.OrvISA.DCL.SystemValue.f32"},
       {15, 16}},
      {"geometry primitive id reads vertex 0", 3, 26, 0, {"orvx.OrvISA.DCL.GSsystemValue"}, {5}},
      {"control invocation id", 1, 27, 0, {"orvx.OrvISA.DCL.HSControlPointID"}, {-1}},
      {"evaluation code 27", 2, 27, 0, {"orvx.OrvISA.DCL.SystemValue.f32"}, {20}},
      {"evaluation gl_TessCoord from y", 2, 12, 1,
       {"orvx.OrvISA.DCL.SystemValue.f32", "orvx.OrvISA.DCL.SystemValue.f32"}, {22, 23}},
      {"fragment z and w of gl_FragCoord", 4, 1, 2, {"orvx.OrvISA.DCL.SystemValue.f32", "OGL.fragCoordW"}, {2, -1}},
      {"fragment facing", 4, 21, 0, {"OGL.frontFacing"}, {-1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EmittingGenerator generator(c.stage);
    ASSERT_EQ(generator.status, 0u);
    llvm::Value *vertex = generator.variable(generator.builder().getInt32Ty());
    // Mask entry i stands for component start + i, so with start 1 the entry 0 selects y. One or
    // two leading entries are set, to match the number of expected callees.
    uint8_t mask[4] = {1, uint8_t(c.callees.size() > 1), 0, 0};
    llvm::Value *out[4] = {};
    ASSERT_EQ(readSystemValue(*generator, c.usage, vertex, c.start, mask, out), 0u);
    for (size_t i = 0; i < c.callees.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(calleeOf(out[i]), c.callees[i]);
      // A helper named after its value has no system-value number to compare.
      if (c.numbers[i] < 0)
        continue;
      auto *call = llvm::cast<llvm::CallInst>(out[i]);
      // The number is the last argument in both forms; the geometry intrinsic has the vertex index
      // in front of it.
      EXPECT_EQ(stageInputsConstantOf(call->getArgOperand(call->arg_size() - 1)), c.numbers[i]);
      // The primitive id is the same for the vertices of a primitive, so the read uses vertex 0
      // and not the index passed in.
      if (c.stage == 3) {
        EXPECT_EQ(stageInputsConstantOf(call->getArgOperand(0)), 0);
      }
    }
    // The first component outside the mask must be left as it was. No case has more than two
    // callees, so this index stays within the four entries.
    EXPECT_EQ(out[c.callees.size()], nullptr);
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

// The helpers return whole pixel coordinates. GLSL puts pixel centres at half-integers by default,
// so the first pixel's x is 0 + 0.5 = 0.5; with pixel_center_integer it is 0 and the helper's
// value is used as it is.
TEST(ReadSystemValue, FragCoordAddsHalfUnlessPixelCenterInteger) {
  for (uint8_t integer : {0, 1}) {
    SCOPED_TRACE(int(integer));
    EmittingGenerator generator(4);
    ASSERT_EQ(generator.status, 0u);
    // The layout pair as the shader-set object hands it over: the
    // metadata's second byte (pixel_center_integer) first.
    generator->setFragmentLayout(integer, 0);
    // x and y only, as the half is a matter of these two components.
    uint8_t mask[4] = {1, 1, 0, 0};
    llvm::Value *out[4] = {};
    ASSERT_EQ(readSystemValue(*generator, 1, nullptr, 0, mask, out), 0u);
    const char *helpers[2] = {"OGL.fragCoordX", "OGL.fragCoordY"};
    for (uint32_t i = 0; i < 2; ++i) {
      // No add at all is expected in this case, not even one of 0.
      if (integer) {
        EXPECT_EQ(calleeOf(out[i]), helpers[i]);
        continue;
      }
      auto *add = llvm::dyn_cast<llvm::BinaryOperator>(out[i]);
      ASSERT_NE(add, nullptr);
      EXPECT_EQ(add->getOpcode(), llvm::Instruction::FAdd);
      EXPECT_EQ(calleeOf(add->getOperand(0)), helpers[i]);
      auto *half = llvm::dyn_cast<llvm::ConstantFP>(add->getOperand(1));
      ASSERT_NE(half, nullptr);
      // 0.5 is exact in binary floating point, so the comparison needs no tolerance.
      EXPECT_EQ(half->getValueAPF().convertToFloat(), 0.5f);
    }
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

// The read does not choose between the whole coverage and the current sample's bit but hands both
// to a helper. With coverage 13 (binary 1101) and sample 2 the second argument is (1 << 2) & 13 =
// 4.
TEST(ReadSystemValue, SampleMaskInKeepsTheNeighboursAndSetsItsFlags) {
  EmittingGenerator generator(4);
  ASSERT_EQ(generator.status, 0u);
  uint8_t mask[4] = {1, 0, 0, 0};
  llvm::Value *out[4] = {};
  ASSERT_EQ(readSystemValue(*generator, 30, nullptr, 0, mask, out), 0u);
  auto *call = llvm::dyn_cast<llvm::CallInst>(out[0]);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(calleeOf(call), "OGL.NOS.allowNeighboursInCoverageMask");
  // (coverage, (1 << sample) & coverage), the coverage system value 8 and
  // the sample index system value 9.
  auto *coverage = llvm::cast<llvm::BitCastInst>(call->getArgOperand(0));
  // Both system values reach the integer arithmetic through a bitcast, so the call with the number
  // sits one operand deeper than the cast.
  EXPECT_EQ(stageInputsConstantOf(llvm::cast<llvm::CallInst>(coverage->getOperand(0))->getArgOperand(0)), 8);
  auto *own = llvm::cast<llvm::BinaryOperator>(call->getArgOperand(1));
  EXPECT_EQ(own->getOpcode(), llvm::Instruction::And);
  auto *shift = llvm::cast<llvm::BinaryOperator>(own->getOperand(0));
  EXPECT_EQ(shift->getOpcode(), llvm::Instruction::Shl);
  auto *sample = llvm::cast<llvm::BitCastInst>(shift->getOperand(1));
  EXPECT_EQ(stageInputsConstantOf(llvm::cast<llvm::CallInst>(sample->getOperand(0))->getArgOperand(0)), 9);
  // The read also leaves its marks on the generator. A reader that returned the right value but
  // forgot the flags would pass the checks above and fail here.
  EXPECT_EQ(generator->mUsageFlags[kUsageFlagSampleMaskInput], 1);
  EXPECT_EQ(generator->mUsageFlags[kUsageFlagSystemValue], 1);
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

// Both readers address single words. Phase inputs are selected by a mask with a start index and a
// stride, runtime values by a base index, a component and a stride.
TEST(PhaseAndRuntimeValues, OneWordPerComponentDoublesTwo) {
  EmittingGenerator generator(4);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &b = generator.builder();
  // A gap in the mask shows that results keep their component's place: component 2 lands in out[2]
  // and reads 8 + 2 x 1 = 10, while index 9 is skipped and out[1] stays null.
  uint8_t mask[4] = {1, 0, 1, 0};
  llvm::Value *out[4] = {};
  ASSERT_EQ(readPhaseInput(*generator, inputRecord(420, 40), b.getInt32(8), b.getInt32(1), mask, out), 0u);
  EXPECT_EQ(stageInputsConstantOf(llvm::cast<llvm::CallInst>(out[0])->getArgOperand(0)), 8);
  EXPECT_EQ(out[1], nullptr);
  EXPECT_EQ(stageInputsConstantOf(llvm::cast<llvm::CallInst>(out[2])->getArgOperand(0)), 10);
  EXPECT_EQ(calleeOf(out[2]), "orvx.OrvISA.PHASE.INPUT");

  // The word is base + component x stride, here 4 + 3 x 2 = 10.
  llvm::Value *value = readRuntimeValue(*generator, uint32_t(kStageInputsFloat), b.getInt32(4), 3, b.getInt32(2));
  EXPECT_EQ(calleeOf(value), "orvx.OrvISA.RuntimeValue");
  EXPECT_EQ(stageInputsConstantOf(llvm::cast<llvm::CallInst>(value)->getArgOperand(0)), 10);
  // Going through uint16_t keeps the upper half of the code zero; a direct cast from int16_t would
  // sign-extend a negative code.
  llvm::Value *wide = readRuntimeValue(*generator, uint32_t(uint16_t(kStageInputsDouble)), b.getInt32(4), 0, b.getInt32(2));
  ASSERT_NE(wide, nullptr);
  EXPECT_TRUE(wide->getType()->isDoubleTy());
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

// Checks the arithmetic that turns a register's place and the indices of an access into one linear
// component index. The expected values are constants, so the IR builder folds the sums and the
// test can read the result directly.
TEST(InputIndices, SlotOffsetsComponentsPerSlotAndDynamicIndices) {
  EmittingGenerator geometry(3);
  ASSERT_EQ(geometry.status, 0u);
  RegisterSlotRecord input = inputRecord(20, 2);
  input.slotIndex = 3;
  input.startComponent = 2;
  // Slot x 4 + start component: 3 x 4 + 2 = 14.
  EXPECT_EQ(getInputSlotOffset(*geometry, input), 14u);
  input.usageCode = 1; // the position is a system value here
  // A system value is addressed by number and has no place in the input slots, so slot 3 and
  // component 2 are ignored.
  EXPECT_EQ(getInputSlotOffset(*geometry, input), 0u);
  RegisterSlotRecord output = inputRecord(150, 3);
  output.slotIndex = 5;
  // An output read back follows the same rule with start component 0: 5 x 4 = 20.
  EXPECT_EQ(getInputSlotOffset(*geometry, output), 20u);
  RegisterSlotRecord uniform = inputRecord(0x20000001u, 0);
  uniform.slotIndex = 6;
  // Uniform slots count in fours as well: 6 x 4 = 24.
  EXPECT_EQ(getInputSlotOffset(*geometry, uniform), 24u);
  RegisterSlotRecord buffer = inputRecord(0x10000002u, 0);
  buffer.slotIndex = 7;
  // A buffer variable's index is taken as it is, not multiplied by 4.
  EXPECT_EQ(getInputSlotOffset(*geometry, buffer), 7u);

  EmittingGenerator fragment(4);
  ASSERT_EQ(fragment.status, 0u);
  // In the fragment stage slotIndex 3 only selects the entry of this table. The location found
  // there replaces it in the sum: 5 x 4 + 2 = 22, where the geometry stage got 14 from the same
  // record.
  fragment->stageModule()->mInReg[3].location = 5;
  // The record still carries the position's code from above, which would keep it from being read
  // as an ordinary input.
  input.usageCode = 0;
  EXPECT_EQ(getInputSlotOffset(*fragment, input), 22u) << "the input table's location";

  EXPECT_EQ(getComponentsPerSlot(*geometry, 20, inputRecord(20, 2)), 4u);
  // Four doubles of two words each fill 4 x 2 = 8 components.
  EXPECT_EQ(getComponentsPerSlot(*geometry, 20, inputRecord(20, 2, kStageInputsDouble, 4)), 8u);
  RegisterSlotRecord block = inputRecord(0x20000002u, 0, kStageInputsFloat, 3);
  // With this usage kind the components are counted by the rows, so a vec3 takes 3 and is not
  // rounded up to 4.
  block.usageKind = 9;
  EXPECT_EQ(getComponentsPerSlot(*geometry, block.registerId, block), 3u);

  // mat2 m[2] with 4 components per slot: m[1][1][r] starts at 1 x 8 +
  // 1 x 4; the row itself follows with the stride of a slot.
  llvm::IRBuilder<> &b = geometry.builder();
  // Two rows and two columns: a matrix takes 2 x 4 = 8 components, because a column fills a whole
  // slot even though it has only two rows.
  RegisterSlotRecord matrix = inputRecord(20, 2, kStageInputsFloat, 2);
  matrix.variableType.columns = 2;
  uint32_t stride = 0;
  llvm::Value *index =
      computeDynamicInputIndex(*geometry, b.getInt32(100), b.getInt32(1), b.getInt32(1), b.getInt32(1), matrix, 4,
                               stride);
  // Base 100, array element 1 x 8, column 1 x 4 and row 1: 100 + 8 + 4 + 1 = 113.
  EXPECT_EQ(stageInputsConstantOf(index), 113);
  EXPECT_EQ(stride, 4u);
  llvm::Value *narrow = geometry.variable(b.getInt16Ty());
  // Null stands for an index the access does not have and adds nothing. The i16 index comes from a
  // variable, so the widening cannot be hidden by a constant of the right type.
  index = computeDynamicInputIndex(*geometry, b.getInt32(0), narrow, nullptr, nullptr, matrix, 4, stride);
  EXPECT_TRUE(index->getType()->isIntegerTy(32)) << "indices are made 32-bit";
  EXPECT_EQ(test::closeAndVerify(geometry.module()), "");
}

// The readers deliver 32-bit words as floats, whatever the variable holds. The conversion to an
// integer therefore keeps the bits and not the number: a word read as 1.0f becomes the i32
// 0x3F800000, not 1. Float to half and back, in contrast, converts the number.
TEST(ConvertToVariableType, FloatBitsBecomeTheVariablesType) {
  EmittingGenerator generator(4);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &b = generator.builder();
  llvm::Value *f = generator.variable(b.getFloatTy());
  llvm::Value *h = generator.variable(b.getHalfTy());
  llvm::Value *i = generator.variable(b.getInt32Ty());
  struct Case {
    llvm::Value *value;
    llvm::Type *type;
    // Only the outermost instruction is described, so a float turned into an i16 shows up as the
    // trunc, and the step that makes an integer of it first is not visible here.
    const char *result; // describe() of the result; "same" for the value itself
  } cases[] = {
      {f, b.getFloatTy(), "same"}, {f, b.getHalfTy(), "fptrunc"},   {f, b.getInt32Ty(), "bitcast"},
      {f, b.getInt16Ty(), "trunc"}, {f, b.getInt1Ty(), "icmp ne"},  {i, b.getInt16Ty(), "trunc"},
      {i, b.getInt1Ty(), "icmp ne"}, {h, b.getFloatTy(), "fpext"}, {h, b.getInt16Ty(), "bitcast"},
      {i, b.getFloatTy(), "same"},
  };
  for (const Case &c : cases) {
    llvm::Value *result = convertToVariableType(b, c.value, c.type);
    // Compared by identity, so a cast that does nothing would fail too. An integer asked for as a
    // float is also handed back untouched.
    if (std::string(c.result) == "same") {
      EXPECT_EQ(result, c.value);
    } else {
      EXPECT_EQ(test::describe(result), c.result);
    }
  }
  llvm::Value *a = generator.variable(b.getInt16Ty());
  llvm::Value *wide = generator.variable(b.getInt32Ty());
  llvm::Value *x = a, *y = wide;
  // Both values are passed by reference and replaced in place. The last argument asks for a signed
  // widening, so the i16 -1 becomes the i32 -1 and not 65535; the value that is already wide must
  // stay the same object.
  unifyIntegerWidths(b, x, y, true);
  EXPECT_EQ(test::describe(x), "sext");
  EXPECT_EQ(y, wide);
  // What differs from the pair above is where the i16 comes from. An i16 of unknown origin has to
  // be extended; this one has an i32 behind it that can be used directly.
  llvm::Value *truncated = b.CreateTrunc(wide, b.getInt16Ty());
  x = truncated;
  y = wide;
  unifyIntegerWidths(b, x, y, false);
  EXPECT_EQ(x, wide) << "a trunc of an i32 gives its operand back";
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

// The buffer is named by the address space of the pointer, not by an operand, so these checks look
// at types alone.
TEST(LoadUniformComponent, BufferKindAndIndexByUsageKind) {
  struct Case {
    uint8_t usageKind;
    bool dynamic;
    uint32_t addressSpace;
  } cases[] = {
      // ((kind + 1) & 15) << 16 plus the constant index.
      {2, false, (1u << 16) + 3},
      {4, false, (2u << 16) + 6},
      {9, false, 3},
      {7, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.usageKind));
    EmittingGenerator generator(4);
    ASSERT_EQ(generator.status, 0u);
    RegisterSlotRecord record = inputRecord(0x20000001u, 0);
    record.usageKind = c.usageKind;
    // The two fields get different numbers so that the address space shows which one was used:
    // kind 2 takes auxWord, (1 << 16) + 3 = 65539, and kind 4 takes slotIndex, (2 << 16) + 6 =
    // 131078.
    record.auxWord = 3;
    record.slotIndex = 6;
    // The result is the pointer to the component and not yet its value; the load is left to the
    // caller.
    llvm::Value *pointer = loadUniformComponent(*generator, record, nullptr);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->getType()->getPointerAddressSpace(), c.addressSpace);
    // The pointer must already have the component's type. This check depends on LLVM's typed
    // pointers.
    EXPECT_TRUE(pointer->getType()->getPointerElementType()->isFloatTy());
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

//===----------------------------------------------------------------------===//
// Symbol references that read registers
//===----------------------------------------------------------------------===//

class RegisterReadTest : public PoolTest {
protected:
  using Fixture = test::EmittingGeneratorOf<test::SlotGenerator>;

  // Types and nodes come from the fixture's pool, so nothing here is deleted by hand. An arraySize
  // of 0 means no array; other values, -1 for an unsized one included, become the single
  // dimension.
  GlslType *make(BasicType basic, uint8_t columns, uint8_t rows, int32_t arraySize = 0) {
    GlslType *type = poolNew<GlslType>(basic);
    type->setShape(basic, columns, rows);
    if (arraySize) {
      type->arraySizes.sizes = PoolVector<int32_t>::create();
      type->arraySizes.sizes->pushBack(arraySize);
    }
    return type;
  }
  SymbolNode *symbol(GlslType *type, uint32_t registerId) {
    auto *node = poolNew<SymbolNode>(SourceLocation(), type, PoolString::create("v"), 1);
    // The register number travels in this field, and it is the link between the node and
    // generator->records. Name and symbol id are the same for the symbols made here, so the
    // register alone tells them apart.
    node->reservedWord = int32_t(registerId);
    return node;
  }
  // Both the value and the node live in the pool, as the node refers to the entry by pointer. The
  // value has to be set before the node is built on it.
  ConstantNode *intConstant(int32_t value) {
    auto *entry = static_cast<ConstantUnion *>(getCurrentPoolAllocator()->allocate(sizeof(ConstantUnion)));
    entry->setInt(value);
    return poolNew<ConstantNode>(SourceLocation(), make(BasicType::Int, 1, 1), entry);
  }
  /// Calls of \p name in \p generator's entry function.
  static uint32_t calls(Fixture &generator, const std::string &name, llvm::BasicBlock **where = nullptr) {
    // Counts over the blocks of the entry function. Afterwards where is the block of the last call
    // found, and it keeps its old value when there is none.
    uint32_t count = 0;
    for (llvm::BasicBlock &block : *generator->entryFunction())
      for (llvm::Instruction &instruction : block)
        if (calleeOf(&instruction) == name) {
          ++count;
          if (where)
            *where = &block;
        }
    return count;
  }
};

// Input intrinsics need a constant index, so an array indexed by a variable is first copied to
// memory in full and then indexed there. The test checks the size of the copy, its place and that
// it is made once.
TEST_F(RegisterReadTest, DynamicallyIndexedInputArrayIsCopiedOnceAtTheHead) {
  Fixture generator(4);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &b = generator.builder();
  RegisterSlotRecord record = inputRecord(20, 2);
  // The dimension list and the element count describe the same array and have to agree.
  record.variableType.ownDimensions = makeDimensionList({3});
  record.variableType.arrayElementCount = 3;
  generator->records[20] = record;
  SymbolNode *inputs = symbol(make(BasicType::Float, 1, 4, 3), 20);
  llvm::Value *i = generator.variable(b.getInt32Ty());
  AccessPath path;
  // Outermost index first: the array element, known only at run time, and then component y.
  path.indices = {i, b.getInt32(1)};
  ComponentVector out;
  resizeComponentVector(out, 1);
  ASSERT_EQ(generator->visitSymbol(inputs, &path, out), 0u);
  llvm::BasicBlock *where = nullptr;
  // One component was asked for, yet 3 elements x 4 components = 12 reads are expected, because
  // any element may be the one selected.
  EXPECT_EQ(calls(generator, "orvx.OrvISA.DCL.inputVec.f32", &where), 12u);
  EXPECT_EQ(where, generator->codeBlock()) << "copied at the head of the function";
  auto *load = llvm::dyn_cast<llvm::LoadInst>(out[0]);
  ASSERT_NE(load, nullptr);
  auto *element = llvm::dyn_cast<llvm::GEPOperator>(load->getPointerOperand());
  ASSERT_NE(element, nullptr);
  // Operand 0 is the copy's pointer and operand 1 the leading index, so the path's two indices are
  // operands 2 and 3.
  EXPECT_EQ(element->getOperand(2), i);
  EXPECT_EQ(stageInputsConstantOf(element->getOperand(3)), 1);
  // Again inside a construct: the copy is read, nothing is read anew.
  ASSERT_EQ(generator->beginIf(generator.variable(b.getInt1Ty())), 0u);
  path.indices = {generator.variable(b.getInt32Ty()), b.getInt32(3)};
  ASSERT_EQ(generator->visitSymbol(inputs, &path, out), 0u);
  ASSERT_EQ(generator->endIf(), 0u);
  // Still the 12 reads of the first access, although the element index is a different variable.
  EXPECT_EQ(calls(generator, "orvx.OrvISA.DCL.inputVec.f32"), 12u);
  EXPECT_EQ(test::describe(out[0]), "load");
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

// A value read before a function body is entered is available in the rest of the function and may
// be reused. The test tells reuse from a new read by counting the input calls.
TEST_F(RegisterReadTest, ReadsOutsideEveryConstructAreCachedForTheFunction) {
  Fixture generator(0);
  ASSERT_EQ(generator.status, 0u);
  generator->records[20] = inputRecord(20, 2);
  generator->records[21] = inputRecord(21, 2);
  // A slot of its own, so that the second register is a separate input and cannot be answered by
  // the first one's values.
  generator->records[21].slotIndex = 1;
  SymbolNode *first = symbol(make(BasicType::Float, 1, 4), 20);
  SymbolNode *second = symbol(make(BasicType::Float, 1, 4), 21);
  const char *input = "orvx.OrvISA.DCL.ShaderInputVec.v4f32";
  ComponentVector global, again;
  resizeComponentVector(global, 4);
  resizeComponentVector(again, 4);
  // A global initializer, then main reading the same input; each read of
  // the vector is one call, its four components taken from it.
  ASSERT_EQ(generator->visitSymbol(first, nullptr, global), 0u);
  EXPECT_EQ(calls(generator, input), 1u);
  // From here on reads count as belonging to a function body: they may use what was remembered
  // before but add nothing to it.
  generator->pushFunctionBodyFrame();
  ASSERT_EQ(generator->visitSymbol(first, nullptr, again), 0u);
  EXPECT_EQ(calls(generator, input), 1u);
  // Identity, not just an equal kind of instruction: the very values of the first read come back.
  for (uint32_t j = 0; j < 4; ++j)
    EXPECT_EQ(again[j], global[j]) << j;
  // Reads inside main are not remembered.
  ASSERT_EQ(generator->visitSymbol(second, nullptr, again), 0u);
  ASSERT_EQ(generator->visitSymbol(second, nullptr, again), 0u);
  // One call for the first register plus two for the second, which was read twice: 1 + 2 = 3.
  EXPECT_EQ(calls(generator, input), 3u);
  generator->popFunctionBodyFrame();
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

// Goes from the symbol to readSystemValue: the record looks like an ordinary input of kind 2, and
// its usage code alone sends it to the system values.
TEST_F(RegisterReadTest, FragCoordIsASystemValueOfTheFragmentStage) {
  Fixture generator(4);
  ASSERT_EQ(generator.status, 0u);
  RegisterSlotRecord record = inputRecord(30, 2);
  record.usageCode = 1;
  generator->records[30] = record;
  SymbolNode *coordinate = symbol(make(BasicType::Float, 1, 4), 30);
  ComponentVector out;
  resizeComponentVector(out, 4);
  ASSERT_EQ(generator->visitSymbol(coordinate, nullptr, out), 0u);
  // No fragment layout is set, so the default applies and x and y are additions of a half around
  // their helper; z and w are bare calls.
  auto *x = llvm::dyn_cast<llvm::BinaryOperator>(out[0]);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(calleeOf(x->getOperand(0)), "OGL.fragCoordX");
  EXPECT_EQ(calleeOf(llvm::cast<llvm::Instruction>(out[1])->getOperand(0)), "OGL.fragCoordY");
  EXPECT_EQ(calleeOf(out[2]), "orvx.OrvISA.DCL.SystemValue.f32");
  EXPECT_EQ(calleeOf(out[3]), "OGL.fragCoordW");
  // .y alone starts at component 1.
  AccessPath path;
  path.indices = {generator.builder().getInt32(1)};
  ComponentVector y;
  resizeComponentVector(y, 1);
  generator->pushFunctionBodyFrame();
  ASSERT_EQ(generator->visitSymbol(coordinate, &path, y), 0u);
  generator->popFunctionBodyFrame();
  // Results are packed from index 0 whatever component the path starts at, so y[0] has to hold the
  // second helper and not the first.
  auto *alone = llvm::dyn_cast<llvm::BinaryOperator>(y[0]);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(calleeOf(alone->getOperand(0)), "OGL.fragCoordY");
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

// Runs textureSize from the call node to the emitted query, so the sampler is found through its
// symbol's register and the level through the second operand.
TEST_F(RegisterReadTest, TextureSizeOfASamplerArrayThroughItsOperands) {
  struct Case {
    BasicType sampler;
    uint8_t oneDimensionalArrayFlag;
  } cases[] = {{BasicType::Sampler1DArray, 1}, {BasicType::Sampler2DArray, 0}};
  constexpr uint16_t kTextureSizeOperator = 279;
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.sampler));
    Fixture generator(4);
    ASSERT_EQ(generator.status, 0u);
    RegisterSlotRecord record = inputRecord(0x20000003u, 0, int16_t(BaseTypeCode::FirstSampler + 1), 1);
    record.firstWord = 2;
    generator->records[record.registerId] = record;
    GlslType *samplerType = make(c.sampler, 1, 1);
    samplerType->storageQualifier = uint8_t(StorageQualifier::Uniform);
    auto *call = poolNew<AggregateNode>(SourceLocation(), make(BasicType::Int, 1, 3), kTextureSizeOperator);
    // The operands are found by position, the sampler first and then the level. The constant 1
    // used for the level comes back below as argument 1 of the query.
    call->children.pushBack(symbol(samplerType, record.registerId));
    call->children.pushBack(intConstant(1));
    ComponentVector out;
    resizeComponentVector(out, 3);
    ASSERT_EQ(generator->emitResourceSizeQuery(call, nullptr, out), 0u);
    // Set while the query is emitted, and only for the one-dimensional array; the two-dimensional
    // case proves that being an array is not enough.
    EXPECT_EQ(generator->mUsageFlags[kUsageFlagOneDimensionalArray], c.oneDimensionalArrayFlag);
    // Array sizes: each element of resinfoptr at the level, 0 made 1.
    for (uint32_t i = 0; i < 3; ++i) {
      // The size is the select's false value, so a size of 5 passes through and a size of 0 is
      // replaced by 1.
      auto *select = llvm::dyn_cast<llvm::SelectInst>(out[i]);
      ASSERT_NE(select, nullptr) << i << " " << test::describe(out[i]);
      auto *element = llvm::cast<llvm::ExtractElementInst>(select->getFalseValue());
      EXPECT_EQ(stageInputsConstantOf(element->getIndexOperand()), int64_t(i));
      auto *info = llvm::cast<llvm::CallInst>(element->getVectorOperand());
      // The prefix up to and including the last dot has 23 characters. The overload suffix after
      // it is left out of the comparison.
      EXPECT_EQ(calleeOf(info).substr(0, 23), "orvx.OrvISA.resinfoptr.");
      EXPECT_EQ(stageInputsConstantOf(info->getArgOperand(1)), 1);
    }
    // .y with a constant selection: component 1 as produced.
    AccessPath path;
    path.indices = {generator.builder().getInt32(1)};
    ComponentVector y;
    resizeComponentVector(y, 1);
    // The same node is queried again, now for one component: y[0] must come from element 1,
    // although it is the only result.
    ASSERT_EQ(generator->emitResourceSizeQuery(call, &path, y), 0u);
    auto *selected = llvm::dyn_cast<llvm::SelectInst>(y[0]);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(stageInputsConstantOf(llvm::cast<llvm::ExtractElementInst>(selected->getFalseValue())->getIndexOperand()), 1);
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

TEST_F(RegisterReadTest, TheLengthOfAnUnsizedBufferArrayIsTheRestOfTheBufferOverTheStride) {
  // A float array from word 4 (byte 16) of its block, one word per element:
  // a 64-byte buffer holds (64 - 16) / 4 = 12 of them.
  Fixture generator(5);
  ASSERT_EQ(generator.status, 0u);
  constexpr uint32_t kArrayId = 0x10000000u;
  BufferVariableRecord variable;
  variable.category = uint8_t(RegisterCategory::BufferVariable);
  // Elements 0 and 1 of the array lie at words 4 and 5, one word apart, which is the stride of 4
  // bytes expected below.
  variable.veis = {4, 5};
  generator.regManager().bufferVariables.push_back(variable);
  RegisterSlotRecord record = inputRecord(kArrayId, SlotKind::StorageUnit, kStageInputsFloat, 1);
  record.usageKind = SlotLayoutKind::BufferVariable;
  record.slotIndex = 4;
  record.firstWord = 4;
  // A count of 0 here goes with the -1 in the array type: the length is not known when the code is
  // generated and has to be worked out from the buffer's size at run time.
  record.variableType.arrayElementCount = 0;
  generator->records[kArrayId] = record;
  GlslType *array = make(BasicType::Float, 1, 1, -1);
  array->storageQualifier = uint8_t(StorageQualifier::BufferBlock);
  auto *length = poolNew<UnaryNode>(SourceLocation(), make(BasicType::Int, 1, 1), uint16_t(257),
                                    symbol(array, kArrayId));
  ComponentVector out;
  resizeComponentVector(out, 1);
  ASSERT_EQ(generator->emitNode(length, nullptr, out), 0u);
  // udiv(sub(size, byte offset of element 0), byte stride), the size the
  // first word of the buffer's resource information.
  auto *quotient = llvm::dyn_cast<llvm::BinaryOperator>(out[0]);
  ASSERT_NE(quotient, nullptr);
  EXPECT_EQ(quotient->getOpcode(), llvm::Instruction::UDiv);
  auto *rest = llvm::dyn_cast<llvm::BinaryOperator>(quotient->getOperand(0));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->getOpcode(), llvm::Instruction::Sub);
  auto *size = llvm::dyn_cast<llvm::ExtractElementInst>(rest->getOperand(0));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(stageInputsConstantOf(size->getIndexOperand()), 0);
  // A search allowed to match at position 0 only, which makes it a test for the prefix.
  EXPECT_EQ(calleeOf(size->getVectorOperand()).rfind("orvx.OrvISA.resinfoptr", 0), 0u);
  int64_t start = stageInputsConstantOf(rest->getOperand(1)), stride = stageInputsConstantOf(quotient->getOperand(1));
  EXPECT_EQ(start, 16);
  EXPECT_EQ(stride, 4);
  // Stops before the division below if the stride is 0 or is not a constant, in which case it
  // reads as -1000.
  ASSERT_GT(stride, 0);
  // Division rounds down as udiv does, so a partial element at the end is not counted: 66 bytes
  // would give (66 - 16) / 4 = 12 as well.
  EXPECT_EQ((64 - start) / stride, 12);
  EXPECT_EQ(test::closeAndVerify(generator.module()), "");
}

//===----------------------------------------------------------------------===//
// Reads of registers the stage's declarations placed
//===----------------------------------------------------------------------===//

/// A type record of \p rows components of \p code.
__GLSLvariableType typeRecord(int16_t code, uint32_t rows, uint8_t interpolation = 0) {
  __GLSLvariableType type;
  type.baseTypeCode = code;
  type.rows = rows;
  // The numbers used below are 0 for no qualifier, 1 for smooth, 2 for flat and 3 for
  // noperspective. They differ from the codes the read intrinsics take, which are 2, 1 and 4 for
  // the last three.
  type.interpolation = interpolation;
  return type;
}

void addUniform(GlslRegManager &manager, const char *name, __GLSLvariableType type, int32_t location = -1) {
  GlslVariable uniform;
  uniform.variableType = std::move(type);
  uniform.category = uint8_t(RegisterCategory::Uniform);
  uniform.name = name;
  // The uniform is declared without a place, and the single entry makes it one element. A negative
  // location leaves the list of locations empty, which is how a uniform without a number looks.
  uniform.elementVeis = {kUnplacedUniformVei};
  if (location >= 0)
    uniform.locations = {uint32_t(location)};
  manager.uniforms.push_back(std::move(uniform));
}

// The order of the calls matters: the first input gets register 17, the next 18 and so on, and the
// tests build their symbols with these numbers.
void addInput(GlslRegManager &manager, const char *name, const __GLSLvariableType &type, std::vector<uint32_t> veis,
              uint8_t usage = 1) {
  manager.inputVariables.emplace_back(name, type, RegisterCategory::Input, 0);
  manager.inputVariables.back().veis = std::move(veis);
  // This is the usage of the varying and not the usage code of a register record: gl_FragCoord is
  // 2 here and 1 there.
  manager.inputVariables.back().usage = usage;
}

/// Where a read of one component came from: "buffer <index> <kind> [<offset>]"
/// for a constant-buffer load, "runtime <index>" for a register uniform,
/// "input <index> <interpolation>" for a fragment input; casts are looked
/// through.
std::string sourceOf(llvm::Value *value) {
  // Integer variables are read as words of another type and cast afterwards, so the casts have to
  // go before the read itself can be recognised.
  while (auto *cast = llvm::dyn_cast_or_null<llvm::CastInst>(value))
    value = cast->getOperand(0);
  auto arguments = [](const llvm::CallInst *call) {
    std::string text;
    // An argument that is not a constant is printed as -1000, so an unexpected dynamic index is
    // visible in the text.
    for (const llvm::Use &argument : call->args())
      text += " " + std::to_string(stageInputsConstantOf(argument.get()));
    return text;
  };
  if (auto *call = llvm::dyn_cast_or_null<llvm::CallInst>(value)) {
    std::string callee = calleeOf(call);
    if (callee == "orvx.OrvISA.RuntimeValue")
      return "runtime" + arguments(call);
    if (callee.rfind("orvx.OrvISA.DCL.inputVec", 0) == 0)
      return "input" + arguments(call);
    // Other calls are named by their callee, which lets a case expect a helper such as
    // OGL.fragCoordW directly.
    return callee;
  }
  // A buffer read is a chain of load, element address and buffer pointer. Each step may come out
  // null, and a break anywhere in the chain ends in the text below and not in a crash.
  auto *load = llvm::dyn_cast_or_null<llvm::LoadInst>(value);
  auto *element = load ? llvm::dyn_cast<llvm::GetElementPtrInst>(load->getPointerOperand()) : nullptr;
  auto *pointer = element ? llvm::dyn_cast<llvm::CallInst>(element->getPointerOperand()) : nullptr;
  if (!pointer || calleeOf(pointer).rfind("orvx.OrvISA.GetBufferPtr", 0) != 0 || element->getNumIndices() != 1)
    return "not a register read";
  return "buffer" + arguments(pointer) + " [" + std::to_string(stageInputsConstantOf(element->getOperand(1))) + "]";
}

// Unlike the tests above, which write records by hand, this one only declares variables and lets
// the generator place them. It then checks where a read of one component ends up.
TEST_F(RegisterReadTest, PlacedRegistersAreReadFromTheirSlots) {
  constexpr uint32_t kUniforms = 0x20000000u;
  constexpr uint32_t kInputs = 17;
  // Handed to the generator's constructor and so run again for every case, since each has a
  // generator of its own.
  auto declare = [](GlslRegManager &manager) {
    // Two uniforms nobody has numbered, and one the program numbered as a
    // user uniform.
    addUniform(manager, "a", typeRecord(BaseTypeCode::Int, 1));
    addUniform(manager, "b", typeRecord(kStageInputsFloat, 4));
    addUniform(manager, "u", typeRecord(kStageInputsFloat, 4), 2029);
    // Inputs as the packing places them: a vec3 and a float sharing slot 3,
    // a flat int alone in slot 5 and gl_FragCoord (usage 2) in slot 0,
    // which the stage declares after the others.
    addInput(manager, "p", typeRecord(kStageInputsFloat, 3, 1), {makeVei(0, 3, 0)});
    addInput(manager, "q", typeRecord(kStageInputsFloat, 1, 3), {makeVei(3, 3, 0)});
    addInput(manager, "r", typeRecord(BaseTypeCode::Int, 1, 2), {makeVei(0, 5, 0)});
    addInput(manager, "gl_FragCoord", typeRecord(kStageInputsFloat, 4), {makeVei(0, 0, 0)}, 2);
  };
  struct Case {
    const char *what;
    int32_t constantBufferSetting;
    uint32_t registerId;
    BasicType basic;
    uint8_t size;
    uint8_t qualifier;
    // The component a vector's path selects, part of the expected index. b has location 1, so b.z
    // is 1 x 4 + 2 = 6. Runtime u.w is 0 x 4 + 3 = 3 alone in the area and 2 x 4 + 3 = 11 behind a
    // and b. q starts at component 3 of location 0, which is 3, and r at location 1, which is 4.
    int32_t component;
    const char *source;
  } cases[] = {
      // Built-in and unnumbered uniforms stay in the stage's default
      // constant buffer (index 0, kind 0, address space 1 << 16) at their
      // location x 4 + component, unless the setting is 0.
      {"a", -1, kUniforms, BasicType::Int, 1, uint8_t(StorageQualifier::Uniform), 0, "buffer 0 0 [0]"},
      {"b.z", -1, kUniforms + 1, BasicType::Float, 4, uint8_t(StorageQualifier::Uniform), 2, "buffer 0 0 [6]"},
      {"b.z, setting 1", 1, kUniforms + 1, BasicType::Float, 4, uint8_t(StorageQualifier::Uniform), 2,
       "buffer 0 0 [6]"},
      {"a, setting 0", 0, kUniforms, BasicType::Int, 1, uint8_t(StorageQualifier::Uniform), 0, "runtime 0"},
      {"b.z, setting 0", 0, kUniforms + 1, BasicType::Float, 4, uint8_t(StorageQualifier::Uniform), 2, "runtime 6"},
      // A user uniform is a register uniform whatever the setting; it
      // follows the built-in ones when they take the area too.
      {"u.w", -1, kUniforms + 2, BasicType::Float, 4, uint8_t(StorageQualifier::Uniform), 3, "runtime 3"},
      {"u.w, setting 0", 0, kUniforms + 2, BasicType::Float, 4, uint8_t(StorageQualifier::Uniform), 3,
       "runtime 11"},
      // Slot 3 is the module's location 0, slot 5 location 1: smooth
      // reads with code 2, noperspective 4, flat 1.
      {"p.y", -1, kInputs, BasicType::Float, 3, uint8_t(StorageQualifier::VaryingIn), 1, "input 1 2"},
      {"q", -1, kInputs + 1, BasicType::Float, 1, uint8_t(StorageQualifier::VaryingIn), 0, "input 3 4"},
      {"r", -1, kInputs + 2, BasicType::Int, 1, uint8_t(StorageQualifier::VaryingIn), 0, "input 4 1"},
      {"gl_FragCoord.w", -1, kInputs + 3, BasicType::Float, 4, uint8_t(StorageQualifier::FragCoord), 3,
       "OGL.fragCoordW"},
  };
  SettingsValues saved = settings();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the generator is built, so that placing the registers and reading them see the
    // same value.
    settings().OGL_cb2cr = c.constantBufferSetting;
    test::EmittingGenerator generator(4, declare);
    ASSERT_EQ(generator.status, 0u);
    GlslType *type = make(c.basic, 1, c.size);
    type->storageQualifier = c.qualifier;
    AccessPath path;
    path.indices = {generator.builder().getInt32(uint32_t(c.component))};
    ComponentVector out;
    resizeComponentVector(out, 1);
    // A scalar has no component to select and is read without a path.
    ASSERT_EQ(generator->visitSymbol(symbol(type, c.registerId), c.size > 1 ? &path : nullptr, out), 0u);
    EXPECT_EQ(sourceOf(out[0]), c.source);
    ShaderIrModule &module = *generator->stageModule();
    // The table is indexed by the declared slot, while locations are handed out without gaps in
    // order of declaration: slot 3 gets 0, slot 5 gets 1 and slot 0 gets 2.
    EXPECT_EQ(int(module.mInReg[3].location), 0);
    EXPECT_EQ(int(module.mInReg[5].location), 1);
    EXPECT_EQ(int(module.mInReg[0].location), 2) << "gl_FragCoord comes last";
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
  settings() = saved;
}

TEST_F(RegisterReadTest, SampleInterpolatedInputsMakeTheStageRunPerSample) {
  // gl_SampleMaskIn is limited to the current sample when the stage runs
  // per sample: a sample-interpolated input decides it, a centroid one
  // does not.
  struct Case {
    // 2 is sample, 1 centroid and 0 neither.
    uint8_t auxClass;
    uint8_t perSample;
  } cases[] = {{2, 1}, {1, 0}, {0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.auxClass));
    test::EmittingGenerator generator(4, [&](GlslRegManager &manager) {
      __GLSLvariableType smooth = typeRecord(kStageInputsFloat, 4, 1);
      smooth.auxiliaryClass = c.auxClass;
      addInput(manager, "v", smooth, {makeVei(0, 1, 0)});
      // Varying usage 26 is gl_SampleMaskIn.
      addInput(manager, "gl_SampleMaskIn", typeRecord(BaseTypeCode::Int, 1), {makeVei(0, 2, 0)}, 26);
    });
    ASSERT_EQ(generator.status, 0u);
    GlslType *mask = make(BasicType::Int, 1, 1);
    mask->storageQualifier = uint8_t(StorageQualifier::SampleMaskIn);
    ComponentVector out;
    resizeComponentVector(out, 1);
    // The mask is declared second, so its register is 17 + 1 = 18.
    ASSERT_EQ(generator->visitSymbol(symbol(mask, 18), nullptr, out), 0u);
    EXPECT_EQ(generator->mUsageFlags[kUsageFlagSampleMaskInput], 1);
    // The input v is declared but not read in this test, so its declaration alone decides the
    // flag.
    EXPECT_EQ(generator->mUsageFlags[kUsageFlagPerSample], c.perSample);
    EXPECT_EQ(test::closeAndVerify(generator.module()), "");
  }
}

} // namespace
} // namespace qa
