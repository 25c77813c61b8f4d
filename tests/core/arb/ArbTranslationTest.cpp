//===- tests/core/arb/ArbTranslationTest.cpp - Inputs, outputs, constants -===//
//
// The skeleton of a translated program and what it reads and writes: the
// declarations and entry block, fragment colours fanned out to the draw
// buffers through fog, fragment.position from the system values, the
// input indices after the position, vertex outputs with the copied
// position, the position-invariant rows and clip distances, constant slots
// in first-read order and relatively addressed parameters in the constant
// buffer.
//
//===----------------------------------------------------------------------===//
#include "tests/core/arb/ArbCompileFixture.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

namespace qa {
namespace test {
namespace {

/// Fragment attribute indices and the input slots they read.
constexpr uint32_t kTexCoord0Attrib = 0, kColourAttrib = 9, kPositionAttrib = 11;
// Slot 7 is used on both sides: the fragment tests look it up in mInReg, the special-output test
// in mOutReg. Attribute 0 and slot 7 name the same input, so the two numberings must not be mixed.
constexpr uint32_t kTexCoord0Slot = 7;
/// Vertex output indices and the output slots they are declared in.
constexpr uint32_t kVertexPosition = 19, kVertexTexCoord0 = 7, kVertexColour = 3;
// Slots index both mInReg and mOutReg. arbVertexOutput is given a slot, not a result index;
// passing kVertexTexCoord0 to it works because result 7 is also declared in slot 7, while the
// position is result 19 in slot 0.
constexpr uint32_t kPositionSlot = 0, kColourSlot = 2;

// Compares with gtest's float tolerance of 4 units in the last place. The expectations are
// non-fatal, so one failure still reports the other components, and `what` tells the buffers or
// cases of a loop apart.
void expectSameVec4(const ArbVec4 &actual, const ArbVec4 &expected, const std::string &what) {
  for (uint32_t c = 0; c < 4; ++c)
    EXPECT_FLOAT_EQ(actual[c], expected[c]) << what << " component " << c;
}

// Checks the shape of the module without running it. The program reads a texture coordinate and
// two parameters and nothing from fragment.position.
TEST(ArbTranslation, TheModuleHasOneEntryFunctionWithItsDeclarationsAndAllocasLeadingBB0) {
  ArbStreamWriter program;
  program.op(kArbOpMUL, {arbTemp(0)}, {arbSrc(arbAttrib(kTexCoord0Attrib)), arbSrc(arbParam(0))})
      .op(kArbOpADD, {arbTemp(1)}, {arbSrc(arbTemp(0)), arbSrc(arbParam(1))})
      .op(kArbOpMOV, {arbOutput(11)}, {arbSrc(arbTemp(1))});
  ArbCompiled compiled(arbInputOf(ArbProgramKind::Fragment), program.finish());
  // A result of 0 is success. The check is fatal because the module and entry function are
  // dereferenced right after it.
  ASSERT_EQ(compiled.result, 0u);
  EXPECT_EQ(compiled.verify(), "");
  llvm::Module &module = *compiled.module();
  llvm::Function *entry = compiled.entry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(compiled.ir()->entryFunction, entry);
  EXPECT_TRUE(entry->getReturnType()->isVoidTy());
  EXPECT_EQ(entry->arg_size(), 0u);
  // Function::size counts basic blocks, so a straight-line program must stay in the entry block
  // alone.
  ASSERT_EQ(entry->size(), 1u);
  EXPECT_EQ(entry->getEntryBlock().getName(), "BB0");
  // The lookup is by exact name, overload suffix included. SystemValue and fragCoordY must be
  // there although this program does not read fragment.position, so the declarations do not depend
  // on what a program uses.
  for (const char *name : {"OGL.NOS.fog", "OGL.NOS.clampColor", "OGL.NOS.colorInterpolationMode",
                           "OGL.NOS.fragCoordY", "orvx.OrvISA.DCL.inputVec.f32", "orvx.OrvISA.DCL.ShaderInputVec.v4f32",
                           "orvx.OrvISA.GetBufferPtr.p0f32", "orvx.OrvISA.RuntimeValue",
                           "orvx.OrvISA.DCL.SystemValue.f32", "orvx.OrvISA.OUTPUT.f32"}) {
    // getFunction returns null for an unknown name, hence the fatal check before isDeclaration is
    // asked.
    llvm::Function *declared = module.getFunction(name);
    ASSERT_TRUE(declared) << name;
    EXPECT_TRUE(declared->isDeclaration()) << name;
  }
  // Bits 3 and 4 must both be set; the mask leaves the other bits of the byte unchecked.
  EXPECT_EQ(compiled.ir()->optionByte & 0x18, 0x18);
  // No instruction before the last alloca.
  bool pastAllocas = false;
  // The flag latches at the first instruction that is not an alloca. For the sequence alloca,
  // store, alloca it is false, then true, and the third instruction fails the check.
  for (llvm::Instruction &instruction : entry->getEntryBlock()) {
    const bool alloca = llvm::isa<llvm::AllocaInst>(instruction);
    EXPECT_FALSE(alloca && pastAllocas);
    pastAllocas |= !alloca;
  }
}

// Follows one colour write twice: in the IR, from the fog call to the operands of the output
// calls, and then in the values the machine records for each buffer.
TEST(ArbTranslation, ResultColorGoesThroughFogToEachActiveDrawBuffer) {
  // Zero buffers is the edge case: no output call and no declared slot may appear, yet the module
  // must still verify and run.
  for (uint32_t buffers : {3u, 1u, 0u}) {
    ArbStreamWriter program;
    program.op(kArbOpMOV, {arbOutput(11)}, {arbSrc(arbParam(0))});
    ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
    input.drawBufferCount = buffers;
    ArbCompiled compiled(input, program.finish());
    ASSERT_EQ(compiled.result, 0u);
    EXPECT_EQ(compiled.verify(), "");
    EXPECT_EQ(compiled.compiler->counters().outputsWritten, buffers);
    // callsOf takes the name without its type suffix; the function itself is declared as
    // orvx.OrvISA.OUTPUT.f32.
    const std::vector<llvm::CallInst *> outputs = compiled.callsOf("orvx.OrvISA.OUTPUT");
    ASSERT_EQ(outputs.size(), size_t(buffers));
    const std::vector<llvm::CallInst *> fog = compiled.callsOf("OGL.NOS.fog");
    // The fog call is shared by the buffers: three buffers still make one call, and zero buffers
    // do not remove it.
    ASSERT_EQ(fog.size(), 1u);
    for (uint32_t i = 0; i < buffers; ++i) {
      // Operand 5 carries the draw buffer's index, operands 0 to 2 red, green and blue.
      EXPECT_EQ(arbConstantOf(outputs[i]->getArgOperand(5)), int64_t(i));
      // The loop stops before alpha, so the IR check demands the fog result for red, green and
      // blue; alpha is covered by the value 1.0 compared after the run.
      for (uint32_t c = 0; c < 3; ++c) {
        auto *extract = llvm::dyn_cast<llvm::ExtractElementInst>(outputs[i]->getArgOperand(c));
        ASSERT_TRUE(extract) << i << " " << c;
        EXPECT_EQ(extract->getVectorOperand(), fog[0]);
        EXPECT_EQ(arbConstantOf(extract->getIndexOperand()), int64_t(c));
      }
      // Each buffer has its own output register. attribute1 repeats the buffer index, and
      // attribute2 is the component mask, 15 for x, y, z and w together.
      const LocationEntry &declared = compiled.ir()->mOutReg[i];
      EXPECT_EQ(declared.usage, 13u);
      EXPECT_EQ(declared.attribute1, i);
      EXPECT_EQ(declared.attribute2, 15u);
    }
    // The register after the last buffer must be free. With three buffers that is index 3, with
    // none it is index 0.
    EXPECT_FALSE(compiled.ir()->mOutReg[buffers].inUse());
    ArbTestMachine machine;
    // The expected colour equals the parameter, so the run relies on the machine's fog leaving the
    // colour as it is when the test sets nothing for it.
    placeArbParameters(compiled, input, {{0.25f, 0.5f, 0.75f, 1.0f}}, machine);
    ASSERT_TRUE(compiled.run(machine));
    for (uint32_t i = 0; i < buffers; ++i)
      expectSameVec4(arbFragmentOutput(i, machine), {0.25f, 0.5f, 0.75f, 1.0f}, "buffer " + std::to_string(i));
  }
}

// The three writes come in the order 8, 2, 9 and with different masks, which lets the test see
// both the component each slot takes and the order in which the outputs leave.
TEST(ArbTranslation, DepthSampleMaskAndNumberedColoursAreWrittenWithTheirOwnSlots) {
  ArbStreamWriter program;
  program.op(kArbOpMOV, {arbOutput(8)}, {arbSrc(arbParam(0))})
      .op(kArbOpMOV, {arbOutput(2), "xy"}, {arbSrc(arbParam(1))})
      .op(kArbOpMOV, {arbOutput(9), "x"}, {arbSrc(arbParam(1), "w")});
  ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
  ArbCompiled compiled(input, program.finish());
  ASSERT_EQ(compiled.result, 0u);
  // result.depth takes only z, whatever its mask.
  EXPECT_TRUE(compiled.storedInto("o8.x").empty());
  // Result 8 was written with a full mask, yet a single store to z is expected.
  EXPECT_EQ(compiled.storedInto("o8.z").size(), 1u);
  EXPECT_EQ(compiled.ir()->mOutReg[8].usage, 3u);
  // The mask has one bit per component, so z alone is 1 << 2 = 4.
  EXPECT_EQ(compiled.ir()->mOutReg[8].attribute2, 4u);
  EXPECT_EQ(compiled.ir()->mOutReg[2].usage, 13u);
  ArbTestMachine machine;
  // In the first parameter z differs from its neighbours, so a depth taken from x, y or w would
  // show as 1, 2 or 4 and not as 0.375.
  placeArbParameters(compiled, input, {{1.0f, 2.0f, 0.375f, 4.0f}, {0.5f, 0.25f, 7.0f, 7.0f}}, machine);
  ASSERT_TRUE(compiled.run(machine));
  // The depth is z in the program but arrives as the first component of what the machine records
  // for output 8.
  EXPECT_FLOAT_EQ(machine.outputs[8][0], 0.375f);
  // Absent colour components are 0, 0 and 1.
  expectSameVec4(arbFragmentOutput(2, machine), {0.5f, 0.25f, 0.0f, 1.0f}, "colour 2");
  EXPECT_EQ(compiled.ir()->mOutReg[9].usage, 30u);
  // Result 9 has an x-only mask, so its declared mask is 1; its value 7.0 comes from the second
  // parameter through the w swizzle.
  EXPECT_EQ(compiled.ir()->mOutReg[9].attribute2, 1u);
  EXPECT_FLOAT_EQ(machine.outputs[9][0], 7.0f);
  // The second number names the output. The calls follow ascending slots, 2, 8, 9, and not the
  // program's order of 8, 2, 9.
  const std::vector<std::pair<uint32_t, uint32_t>> calls = {{0, 2}, {4, 8}, {0, 9}};
  EXPECT_EQ(machine.outputCalls, calls);
}

TEST(ArbTranslation, FragmentPositionComesFromTheSystemValuesAtPixelCentres) {
  ArbStreamWriter program;
  program.op(kArbOpMOV, {arbOutput(11)}, {arbSrc(arbAttrib(kPositionAttrib))});
  const ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
  ArbCompiled compiled(input, program.finish());
  ASSERT_EQ(compiled.result, 0u);
  // The y coordinate has a call of its own, made once, and does not come from the system value.
  EXPECT_EQ(compiled.callsOf("OGL.NOS.fragCoordY").size(), 1u);
  EXPECT_EQ(compiled.ir()->mInReg[kPositionSlot].usage, 1u);
  ArbTestMachine machine;
  machine.systemValues[0] = 10.0f;
  // A decoy: if y were taken from this system value the output would be 99.5, while fragCoordY
  // gives 7 + 0.5 = 7.5.
  machine.systemValues[1] = 99.0f;
  machine.systemValues[2] = 0.25f;
  // The w component is expected as the reciprocal, 1 / 4 = 0.25, whereas x gets the half-pixel
  // offset, 10 + 0.5, and z passes through unchanged.
  machine.systemValues[3] = 4.0f;
  machine.fragCoordY = 7.0f;
  ASSERT_TRUE(compiled.run(machine));
  expectSameVec4(arbFragmentOutput(0, machine), {10.5f, 7.5f, 0.25f, 0.25f}, "fragment.position");
}

// The position takes a location but no interpolated registers, so the register numbers of the
// inputs behind it start again at 0.
TEST(ArbTranslation, InputsAfterThePositionSkipItsRegisters) {
  ArbStreamWriter program;
  // The operand order matters: position, then colour, then texture coordinate is the order of
  // first read that the locations below depend on.
  program.op(kArbOpADD, {arbTemp(0)}, {arbSrc(arbAttrib(kPositionAttrib)), arbSrc(arbAttrib(kColourAttrib))})
      .op(kArbOpADD, {arbOutput(11)}, {arbSrc(arbTemp(0)), arbSrc(arbAttrib(kTexCoord0Attrib))});
  ArbCompiled compiled(arbInputOf(ArbProgramKind::Fragment), program.finish());
  ASSERT_EQ(compiled.result, 0u);
  EXPECT_EQ(compiled.verify(), "");
  ShaderIrModule &ir = *compiled.ir();
  // Locations in order of first read: position 0, colour 1, texcoord 2.
  EXPECT_EQ(ir.mInReg[kPositionSlot].location, 0);
  // Location and slot are independent: the colour sits in slot 2 at location 1, the texture
  // coordinate in slot 7 at location 2.
  EXPECT_EQ(ir.mInReg[kColourSlot].location, 1);
  EXPECT_EQ(ir.mInReg[kTexCoord0Slot].location, 2);
  EXPECT_EQ(ir.mInReg[kColourSlot].usage, 13u);
  EXPECT_EQ(ir.mInReg[kTexCoord0Slot].usage, 9u);
  // The position counts as a declared input even though it makes no inputVec call.
  EXPECT_EQ(compiled.compiler->counters().inputsDeclared, 3u);
  EXPECT_EQ(compiled.compiler->counters().texCoordComponentMasks[0], 15u);
  const std::vector<llvm::CallInst *> reads = compiled.callsOf("orvx.OrvISA.DCL.inputVec");
  // Two interpolated inputs of four components each give eight reads; the position adds none.
  ASSERT_EQ(reads.size(), 8u);
  std::vector<int64_t> colour, texcoord;
  for (llvm::CallInst *read : reads) {
    // Operand 1 is the interpolation mode. For the colour it is itself a call, for the texture
    // coordinate the constant 2, which is enough to tell the two groups apart.
    const bool interpolatedAsColour = llvm::isa<llvm::CallInst>(read->getArgOperand(1));
    (interpolatedAsColour ? colour : texcoord).push_back(arbConstantOf(read->getArgOperand(0)));
    if (!interpolatedAsColour) {
      EXPECT_EQ(arbConstantOf(read->getArgOperand(1)), 2);
    }
  }
  // location x 4 + component - 4; the colour's mode comes from the draw.
  std::sort(colour.begin(), colour.end());
  // Sorting leaves the order of the calls open; what counts is the set of registers. Texture
  // coordinate w, for example, is 2 x 4 + 3 - 4 = 7.
  std::sort(texcoord.begin(), texcoord.end());
  EXPECT_EQ(colour, (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(texcoord, (std::vector<int64_t>{4, 5, 6, 7}));
}

// Both the attribute and the parameter are read by two instructions, once through a reversing
// swizzle. The input and constant calls must not double with the second read.
TEST(ArbTranslation, AttributeAndParameterReadsFillTheirSlotsOnceAtTheHead) {
  ArbStreamWriter program;
  program.op(kArbOpMUL, {arbTemp(0)}, {arbSrc(arbAttrib(kTexCoord0Attrib)), arbSrc(arbParam(5))})
      .op(kArbOpMAD, {arbOutput(11)}, {arbSrc(arbAttrib(kTexCoord0Attrib), "wzyx"), arbSrc(arbParam(5)), arbSrc(arbTemp(0))});
  ArbCompiled compiled(arbInputOf(ArbProgramKind::Fragment), program.finish());
  ASSERT_EQ(compiled.result, 0u);
  // Four calls stand for four components. Loading at each use would give eight here, and eight for
  // the parameter.
  EXPECT_EQ(compiled.callsOf("orvx.OrvISA.DCL.inputVec").size(), 4u);
  EXPECT_EQ(compiled.callsOf("orvx.OrvISA.RuntimeValue").size(), 4u);
  // These names use the program's own numbers, v0 for attribute 0 and c5 for parameter 5, not the
  // input slot or the push-constant slot they were given.
  for (const char *slot : {"v0.x", "v0.w", "c5.y"})
    EXPECT_EQ(compiled.storedInto(slot).size(), 1u) << slot;
}

// Parameters 3 and 1 are each read twice, 3 first, so a table sorted by parameter number or
// holding repeated entries would fail.
TEST(ArbTranslation, PushConstantSlotsAreGivenInOrderOfFirstRead) {
  ArbStreamWriter program;
  program.op(kArbOpMOV, {arbTemp(0)}, {arbSrc(arbParam(3))})
      .op(kArbOpADD, {arbOutput(11)}, {arbSrc(arbTemp(0)), arbSrc(arbParam(1))})
      .op(kArbOpADD, {arbOutput(11)}, {arbSrc(arbParam(3)), arbSrc(arbParam(1))});
  const ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
  ArbCompiled compiled(input, program.finish());
  ASSERT_EQ(compiled.result, 0u);
  const ConstantTableEntry *table = compiled.compiler->constantTable();
  // The table index is the push-constant slot and the entry names the parameter in it: slot 0
  // holds parameter 3, slot 1 parameter 1.
  EXPECT_EQ(table[0].parameterSlot, 3);
  EXPECT_EQ(table[1].parameterSlot, 1);
  EXPECT_EQ(table[0].sourceKind, 3u);
  EXPECT_EQ(table[0].present, 1u);
  // The entry behind the last used one must read as empty, with present 0 and a parameter slot of
  // -1, since 0 would be a valid parameter.
  EXPECT_EQ(table[2].present, 0u);
  EXPECT_EQ(table[2].parameterSlot, -1);
  EXPECT_EQ(compiled.compiler->counters().constantTableSize, 2u);
  // Two low bits for two table entries; the buffer-mode test expects this mask to be 0.
  EXPECT_EQ(compiled.ir()->wideSlotMask, 0x3u);
  std::vector<int64_t> indices;
  // Operand 0 is the push-constant word. Two slots of four words make words 0 to 7, each fetched
  // once in spite of the repeated reads.
  for (llvm::CallInst *read : compiled.callsOf("orvx.OrvISA.RuntimeValue"))
    indices.push_back(arbConstantOf(read->getArgOperand(0)));
  std::sort(indices.begin(), indices.end());
  EXPECT_EQ(indices, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  ArbTestMachine machine;
  // Word i holds i + 1, so the eight words differ and swapped components or overlapping slots
  // change the sums.
  for (uint32_t i = 0; i < 8; ++i)
    machine.pushConstants[i] = float(i + 1);
  ASSERT_TRUE(compiled.run(machine));
  // Slot 3 at push words 0-3 plus slot 1 at 4-7.
  expectSameVec4(arbFragmentOutput(0, machine), {6.0f, 8.0f, 10.0f, 12.0f}, "sum");
}

TEST(ArbTranslation, BufferModeReadsTheConstantBufferAndMarksItsSlot) {
  ArbStreamWriter program;
  program.op(kArbOpADD, {arbOutput(11)}, {arbSrc(arbParam(3)), arbSrc(arbParam(1))});
  ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment, kArbConstantBuffer, 200);
  ArbCompiled compiled(input, program.finish());
  ASSERT_EQ(compiled.result, 0u);
  EXPECT_EQ(compiled.verify(), "");
  // Buffer mode marks bit 0 of slotMask and leaves wideSlotMask empty, the opposite of the
  // push-constant path, and must make no RuntimeValue call.
  EXPECT_EQ(compiled.ir()->slotMask, 1u);
  EXPECT_EQ(compiled.ir()->wideSlotMask, 0u);
  EXPECT_TRUE(compiled.callsOf("orvx.OrvISA.RuntimeValue").empty());
  ArbTestMachine machine;
  // Parameters 0 and 2 are placeholders that keep 1 and 3 at their own indices. The buffer is
  // addressed by parameter number, not by order of first read: 10 + 1 = 11 in x.
  placeArbParameters(compiled, input, {{}, {1, 2, 3, 4}, {}, {10, 20, 30, 40}}, machine);
  ASSERT_TRUE(compiled.run(machine));
  expectSameVec4(arbFragmentOutput(0, machine), {11.0f, 22.0f, 33.0f, 44.0f}, "sum");
}

TEST(ArbTranslation, RelativeParametersReachTheBufferElementOfBasePlusOffsetPlusAddress) {
  struct Case {
    uint32_t base;
    int32_t offset;
    float address;
    /// The slot the read must land on.
    uint32_t slot;
  };
  // The slot is base + offset + the address rounded down. In the case with 2.5 that is 4 - 1 + 2 =
  // 5, and a negative address works too: 6 + 0 - 1 = 5.
  const Case cases[] = {
      {0, 2, 3.0f, 5},
      // c[A0.x - 1] on an array at base 4 reads the slot before the base.
      {4, -1, 0.0f, 3},
      {4, -1, 2.5f, 5},
      {6, 0, -1.0f, 5},
  };
  for (const Case &c : cases) {
    ArbStreamWriter program;
    // ARL loads the address register from parameter 0 and must come before the relative read. It
    // takes the floor of its operand, so 2.5 becomes 2.
    program.op(kArbOpARL, {arbAddress(0), "x"}, {arbSrc(arbParam(0), "x")})
        .op(kArbOpMOV, {arbOutput(kVertexTexCoord0)}, {arbRelative(c.base, c.offset)});
    ArbCompileInput input = arbInputOf(ArbProgramKind::Vertex, kArbConstantBuffer, 16);
    ArbCompiled compiled(input, program.finish());
    ASSERT_EQ(compiled.result, 0u);
    EXPECT_EQ(compiled.verify(), "");
    ArbTestMachine machine;
    // Word 0 is the x of parameter 0, which the ARL reads. The fill below starts at word 4 so that
    // it does not overwrite the address.
    machine.constantBuffer[0] = c.address;
    for (uint32_t i = 4; i < 64; ++i)
      machine.constantBuffer[i] = float(i);
    ASSERT_TRUE(compiled.run(machine));
    // Each word holds its own index, so the value read names the place it came from: slot 5 must
    // give 20, 21, 22, 23.
    const float element = float(4 * c.slot);
    expectSameVec4(arbVertexOutput(compiled, kVertexTexCoord0, machine),
                   {element, element + 1, element + 2, element + 3},
                   "base " + std::to_string(c.base) + " offset " + std::to_string(c.offset));
  }
}

// Checks the index arithmetic in the IR itself and does not run the program, so no address needs
// to be loaded first.
TEST(ArbTranslation, ARelativeReadOfTheArrayBaseIsElementComponentPlusFourTimesTheAddress) {
  ArbStreamWriter program;
  program.op(kArbOpMOV, {arbOutput(kVertexTexCoord0)}, {arbRelative(0, 2)});
  ArbCompiled compiled(arbInputOf(ArbProgramKind::Vertex, kArbConstantBuffer, 16), program.finish());
  ASSERT_EQ(compiled.result, 0u);
  // The element of component c: (8 + c) + 4 x A0.x.
  std::vector<int64_t> bases;
  for (llvm::Instruction &instruction : compiled.entry()->getEntryBlock())
    if (auto *gep = llvm::dyn_cast<llvm::GetElementPtrInst>(&instruction)) {
      // Operand 0 of the element access is the pointer, operand 1 its index. Each such instruction
      // in the block must have this form, constant plus scaled address, with the constant on the
      // left; a change of operand order fails here.
      auto *sum = llvm::dyn_cast<llvm::BinaryOperator>(gep->getOperand(1));
      ASSERT_TRUE(sum && sum->getOpcode() == llvm::Instruction::Add);
      bases.push_back(arbConstantOf(sum->getOperand(0)));
      auto *scaled = llvm::dyn_cast<llvm::BinaryOperator>(sum->getOperand(1));
      ASSERT_TRUE(scaled && scaled->getOpcode() == llvm::Instruction::Mul);
      EXPECT_EQ(arbConstantOf(scaled->getOperand(1)), 4);
    }
  // The bases are not sorted, so the components must also be loaded in the order x, y, z, w. Slot
  // 2 starts at element 2 x 4 = 8.
  EXPECT_EQ(bases, (std::vector<int64_t>{8, 9, 10, 11}));
}

// The program writes a colour and nothing else, so the position input and output checked below
// must have been added by the translation.
TEST(ArbTranslation, AVertexProgramWithoutResultPositionCopiesVertexPosition) {
  ArbStreamWriter program;
  program.op(kArbOpMOV, {arbOutput(kVertexColour)}, {arbSrc(arbParam(0))});
  const ArbCompileInput input = arbInputOf(ArbProgramKind::Vertex);
  ArbCompiled compiled(input, program.finish());
  ASSERT_EQ(compiled.result, 0u);
  EXPECT_EQ(compiled.verify(), "");
  ShaderIrModule &ir = *compiled.ir();
  EXPECT_EQ(ir.mInReg[kPositionSlot].usage, 1u);
  EXPECT_EQ(ir.mOutReg[kPositionSlot].usage, 1u);
  EXPECT_EQ(ir.mOutReg[kColourSlot].usage, 13u);
  // The colour was written: vertex flag bit 0.
  EXPECT_EQ(ir.stageFlags[0] & 1, 1);
  ArbTestMachine machine;
  // Two components lie outside 0 to 1 so that the clamp is visible: 1.5 must become 1 and -0.5
  // must become 0, while the others pass unchanged.
  placeArbParameters(compiled, input, {{1.5f, -0.5f, 0.25f, 0.5f}}, machine);
  placeArbInput(compiled, kPositionSlot, {3.0f, 4.0f, 5.0f, 6.0f}, machine);
  ASSERT_TRUE(compiled.run(machine));
  expectSameVec4(arbVertexOutput(compiled, kPositionSlot, machine), {3.0f, 4.0f, 5.0f, 6.0f}, "position");
  // Vertex colours are clamped.
  expectSameVec4(arbVertexOutput(compiled, kColourSlot, machine), {1.0f, 0.0f, 0.25f, 0.5f}, "colour");
  // The colour once, the position as an ordinary and as a special output.
  const uint32_t colour = uint32_t(ir.mOutReg[kColourSlot].location);
  // The machine records declared locations, so slots have to be turned into locations through
  // mOutReg before the calls can be compared.
  const uint32_t position = uint32_t(ir.mOutReg[kPositionSlot].location);
  const std::vector<std::pair<uint32_t, uint32_t>> calls = {{0, colour}, {0, position}, {1, position}};
  EXPECT_EQ(machine.outputCalls, calls);
  // The counter counts output calls and not declared registers: the position adds two to the
  // colour's one.
  EXPECT_EQ(compiled.compiler->counters().outputsWritten, 3u);
}

// Checks the order and number of output calls when ordinary and special results are mixed; the
// program writes the special ones first, yet the ordinary one must leave first.
TEST(ArbTranslation, SpecialVertexOutputsAreWrittenAsOrdinaryAndThenWithTheirUsage) {
  constexpr uint32_t kPointSize = 2, kPointSizeSlot = 1, kFirstClipVector = 15;
  ArbStreamWriter program;
  program.op(kArbOpMOV, {arbOutput(kPointSize), "x"}, {arbSrc(arbParam(0), "y")})
      .op(kArbOpMOV, {arbOutput(kFirstClipVector)}, {arbSrc(arbParam(0))})
      .op(kArbOpMOV, {arbOutput(kVertexTexCoord0)}, {arbSrc(arbParam(0))});
  const ArbCompileInput input = arbInputOf(ArbProgramKind::Vertex);
  ArbCompiled compiled(input, program.finish());
  ASSERT_EQ(compiled.result, 0u);
  EXPECT_EQ(compiled.verify(), "");
  ShaderIrModule &ir = *compiled.ir();
  EXPECT_EQ(ir.mOutReg[kPointSizeSlot].usage, 8u);
  EXPECT_EQ(ir.mOutReg[kPointSizeSlot].attribute2, 1u);
  EXPECT_EQ(ir.mOutReg[kFirstClipVector].usage, 20u);
  ArbTestMachine machine;
  placeArbParameters(compiled, input, {{0.5f, 3.0f, 0.25f, 2.0f}}, machine);
  ASSERT_TRUE(compiled.run(machine));
  // Converts a slot to its declared location, the number in which the machine records output
  // calls.
  auto at = [&](uint32_t slot) { return uint32_t(ir.mOutReg[slot].location); };
  // The ordinary texcoord first; then, by slot, the position (copied from
  // vertex.position), the point size and the clip vector, each twice.
  const std::vector<std::pair<uint32_t, uint32_t>> calls = {
      {0, at(kTexCoord0Slot)}, {0, at(kPositionSlot)}, {1, at(kPositionSlot)}, {0, at(kPointSizeSlot)},
      {8, at(kPointSizeSlot)}, {0, at(kFirstClipVector)}, {2, at(kFirstClipVector)}};
  // The first number is 0 for the ordinary write. The second write carries 1 for the position and
  // 8 for the point size, equal to their declared usage, but 2 for the clip vector, whose declared
  // usage is 20.
  EXPECT_EQ(machine.outputCalls, calls);
  // Every component of the point size takes its x.
  expectSameVec4(arbVertexOutput(compiled, kPointSizeSlot, machine), {3.0f, 3.0f, 3.0f, 3.0f}, "point size");
  expectSameVec4(arbVertexOutput(compiled, kFirstClipVector, machine), {0.5f, 3.0f, 0.25f, 2.0f}, "clip vector");
}

// The program writes no position. The option makes the translation compute it from four matrix
// rows that follow the program's own parameters, and the clip planes come after those rows.
TEST(ArbTranslation, PositionInvariantProgramsTransformByTheAppendedRowsAndWriteClipDistances) {
  constexpr uint32_t kStateBound = 2;
  struct Case {
    uint32_t clipMask;
    /// Clip-distance vectors 15 and 16 as the planes fill them.
    ArbVec4 first, second;
    // Whether each clip vector's output register must be in use; an unused one is not looked at
    // further.
    bool firstWritten, secondWritten;
  };
  // vertex.position (1, 2, 3, 1); plane i has equation (i, 0, 0, 1), so its
  // distance is i + 1.
  const Case cases[] = {
      {0x0, {}, {}, false, false},
      {0x5, {1.0f, 0.0f, 3.0f, 0.0f}, {}, true, false},
      // Planes only among 4-7: the first vector is zeroed.
      {0x30, {0.0f, 0.0f, 0.0f, 0.0f}, {5.0f, 6.0f, 0.0f, 0.0f}, true, true},
  };
  for (const Case &c : cases) {
    ArbStreamWriter program;
    program.op(kArbOpMOV, {arbOutput(kVertexTexCoord0)}, {arbSrc(arbAttrib(0))});
    ArbCompileInput input = arbInputOf(ArbProgramKind::Vertex, kArbPushConstants, 32);
    // The appended slots start behind the two state-bound ones: rows at 2 to 5, planes at 6 to 13,
    // which makes the 12 slots of the second count.
    input.stateBoundSlotCount = kStateBound;
    input.secondSlotCount = 12;
    input.options = kArbPositionInvariantOption;
    input.clipPlaneMask = c.clipMask;
    // Slots are given for all eight planes whatever the mask, so the mask alone decides which
    // distances are computed.
    for (uint32_t i = 0; i < 8; ++i)
      input.clipPlaneSlots[i] = kStateBound + 4 + i;
    ArbCompiled compiled(input, program.finish());
    ASSERT_EQ(compiled.result, 0u);
    EXPECT_EQ(compiled.verify(), "");
    std::vector<ArbVec4> params(kStateBound + 12, ArbVec4{});
    // A matrix that doubles x, swaps y and z and keeps w.
    params[kStateBound + 0] = {2, 0, 0, 0};
    params[kStateBound + 1] = {0, 0, 1, 0};
    params[kStateBound + 2] = {0, 1, 0, 0};
    params[kStateBound + 3] = {0, 0, 0, 1};
    // The planes apply to the untransformed position: plane 2 gives 2 x 1 + 1 = 3. With the
    // transformed x of 2 it would give 5, so the mask 0x5 case tells the two apart.
    for (uint32_t i = 0; i < 8; ++i)
      params[kStateBound + 4 + i] = {float(i), 0.0f, 0.0f, 1.0f};
    ArbTestMachine machine;
    placeArbParameters(compiled, input, params, machine);
    placeArbInput(compiled, kPositionSlot, {1.0f, 2.0f, 3.0f, 1.0f}, machine);
    ASSERT_TRUE(compiled.run(machine));
    const std::string what = "clip mask " + std::to_string(c.clipMask);
    // The rows are dotted with (1, 2, 3, 1): x is 2 x 1 = 2, y takes z = 3, z takes y = 2, and w
    // stays 1. A transposed matrix would not show here, because this one is symmetric.
    expectSameVec4(arbVertexOutput(compiled, kPositionSlot, machine), {2.0f, 3.0f, 2.0f, 1.0f}, what);
    EXPECT_EQ(compiled.ir()->mOutReg[15].inUse(), c.firstWritten) << what;
    EXPECT_EQ(compiled.ir()->mOutReg[16].inUse(), c.secondWritten) << what;
    if (c.firstWritten) {
      EXPECT_EQ(compiled.ir()->mOutReg[15].usage, 20u);
      const ArbVec4 first = arbVertexOutput(compiled, 15, machine);
      // With some of planes 0 to 3 enabled, just their components are compared. With none of them
      // enabled but the vector written, as for mask 0x30, all four must be 0.
      for (uint32_t k = 0; k < 4; ++k)
        if (c.clipMask & (1u << k) || !(c.clipMask & 0xF)) {
          EXPECT_FLOAT_EQ(first[k], c.first[k]) << what << " " << k;
        }
    }
    if (c.secondWritten) {
      const ArbVec4 second = arbVertexOutput(compiled, 16, machine);
      // Plane 4 + k fills component k of the second vector; components of disabled planes are not
      // compared.
      for (uint32_t k = 0; k < 4; ++k)
        if (c.clipMask & (0x10u << k)) {
          EXPECT_FLOAT_EQ(second[k], c.second[k]) << what << " " << k;
        }
    }
  }
}

TEST(ArbTranslation, VertexAttributesAreReadByTheirDeclaredLocations) {
  ArbStreamWriter program;
  // The first operand is attribute 16, so it gets location 0 although the position has the lower
  // attribute number and slot.
  program.op(kArbOpADD, {arbOutput(kVertexPosition)}, {arbSrc(arbAttrib(16)), arbSrc(arbAttrib(0))})
      .op(kArbOpMOV, {arbOutput(kVertexTexCoord0)}, {arbSrc(arbAttrib(8))});
  ArbCompiled compiled(arbInputOf(ArbProgramKind::Vertex), program.finish());
  ASSERT_EQ(compiled.result, 0u);
  ShaderIrModule &ir = *compiled.ir();
  // Generic attribute 16 first, then the position, then texcoord[0].
  EXPECT_EQ(ir.mInReg[16].location, 0);
  // Locations follow the reads, not the slots: slot 16 is at 0, slot 0 at 1 and slot 7 at 2.
  // Attribute 8 is the one declared in slot 7.
  EXPECT_EQ(ir.mInReg[kPositionSlot].location, 1);
  EXPECT_EQ(ir.mInReg[7].location, 2);
  EXPECT_EQ(ir.mInReg[7].usage, 9u);
  ArbTestMachine machine;
  // Inputs are placed by slot. The position sum then mixes units from attribute 16 with tens from
  // attribute 0, so 11, 22, 33, 44 shows that both were read from their own locations.
  placeArbInput(compiled, 16, {1, 2, 3, 4}, machine);
  placeArbInput(compiled, kPositionSlot, {10, 20, 30, 40}, machine);
  placeArbInput(compiled, 7, {0.5f, 0.25f, 0.125f, 1}, machine);
  ASSERT_TRUE(compiled.run(machine));
  expectSameVec4(arbVertexOutput(compiled, kPositionSlot, machine), {11, 22, 33, 44}, "position");
  expectSameVec4(arbVertexOutput(compiled, 7, machine), {0.5f, 0.25f, 0.125f, 1}, "texcoord");
}

} // namespace
} // namespace test
} // namespace qa
