// Texture calls: the sample kind that reaches emission for every
// operation code, sampler class and stage kind, taken through the
// generator's own flag tables; where the depth reference and the gather
// component are taken from; the results of the correction-uniform store;
// and whole programs whose sampler arguments go through nested calls,
// whose results are partly selected, whose rectangle factors are read at
// constant and computed sampler indexes, and whose reduced-precision
// integer results are reinterpreted half bits.
#include "tests/core/glsl_fe/link/SamplerUniformRecord.h"
#include "tests/core/glsl_fe/llvm_codegen/GeneratorFixture.h"
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include "core/glsl/ShaderPlatform.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/link/StageRegisterAllocator.h"
#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/TextureLowering.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

//===-- Kinds -----------------------------------------------------------===//

/// The sampler classes, by one basic type each.
enum SamplerClass {
  // The order is a contract: these values index kClassTypes and pick the columns of the expected
  // kinds in SampleKindTable. Moving or inserting a class means changing both tables in the same
  // step.
  kPlain,
  kCube,
  kShadow,
  kCubeShadow,
  kArray,
  kCubeArray,
  kArrayShadow,
  kCubeArrayShadow,
  kRect,
  kRectShadow,
  // Sizes the tables below, so it has to stay last and is not a class itself.
  kSamplerClassCount
};
// Entries are matched to SamplerClass by position. A new class without an entry here would still
// compile, because the array is sized by the count and the missing tail is zero-filled.
constexpr BasicType kClassTypes[kSamplerClassCount] = {
    BasicType::Sampler2D,           BasicType::SamplerCube,         BasicType::Sampler2DShadow,
    BasicType::SamplerCubeShadow,   BasicType::Sampler2DArray,      BasicType::SamplerCubeArray,
    BasicType::Sampler2DArrayShadow, BasicType::SamplerCubeArrayShadow, BasicType::Sampler2DRect,
    BasicType::Sampler2DRectShadow,
};

// Takes each code through three steps: the generator turns code and basic type into flags,
// samplerSampleKind turns code and flags into the fragment kind, and nonFragmentSampleKind maps
// that kind for the other stages. Code 159 on a Sampler2DShadow, for example, has to give 278 and
// then 280.
TEST(SampleKindTable, EveryCodeSamplerClassAndStageKind) {
  // Per group of codes: the kind in the fragment stage and in the other
  // stages, for the classes in the order of SamplerClass.
  struct Row {
    // Codes listed together expect the same kinds in all ten classes, so one row is checked once
    // per code.
    std::vector<uint32_t> codes;
    uint32_t fragment[kSamplerClassCount];
    // Reached from the computed fragment kind alone, so equal kinds must map alike in all rows:
    // 270 becomes 276 both for a plain sample under code 159 and for a rectangle gradient under
    // code 183, while 272 stays 272.
    uint32_t other[kSamplerClassCount];
  } rows[] = {
      {{159, 165, 171, 267},
       {270, 270, 278, 278, 270, 270, 278, 278, 270, 278},
       {276, 276, 280, 280, 276, 276, 280, 280, 276, 280}},
      {{160, 166, 172},
       {272, 272, 281, 281, 272, 272, 281, 281, 272, 281},
       {272, 272, 281, 281, 272, 272, 281, 281, 272, 281}},
      {{161, 167, 173},
       {277, 277, 283, 283, 277, 277, 283, 283, 277, 283},
       {285, 285, 287, 287, 285, 285, 287, 287, 285, 287}},
      {{162, 168, 174},
       {284, 284, 286, 286, 284, 284, 286, 286, 284, 286},
       {284, 284, 286, 286, 284, 284, 286, 286, 284, 286}},
      {{163, 169, 175},
       {276, 276, 282, 282, 276, 276, 282, 282, 276, 282},
       {276, 276, 282, 282, 276, 276, 282, 282, 276, 282}},
      {{164, 170, 176},
       {285, 285, 287, 287, 285, 285, 287, 287, 285, 287},
       {285, 285, 287, 287, 285, 285, 287, 287, 285, 287}},
      {{177, 178},
       {269, 269, 269, 269, 269, 269, 269, 269, 269, 269},
       {269, 269, 269, 269, 269, 269, 269, 269, 269, 269}},
      {{179},
       {295, 295, 295, 295, 295, 295, 295, 295, 295, 295},
       {295, 295, 295, 295, 295, 295, 295, 295, 295, 295}},
      {{180},
       {297, 297, 418, 418, 297, 297, 418, 418, 297, 418},
       {297, 297, 418, 418, 297, 297, 418, 418, 297, 418}},
      {{181, 182},
       {419, 419, 420, 420, 419, 419, 420, 420, 419, 420},
       {419, 419, 420, 420, 419, 419, 420, 420, 419, 420}},
      // Gradients on a rectangle are a plain or compare sample, which
      // outside the fragment stage samples level 0.
      {{183},
       {274, 274, 300, 300, 274, 274, 300, 300, 270, 278},
       {274, 274, 300, 300, 274, 274, 300, 300, 276, 280}},
      {{184},
       {274, 274, 300, 300, 274, 274, 300, 300, 277, 283},
       {274, 274, 300, 300, 274, 274, 300, 300, 285, 287}},
      {{185},
       {298, 298, 298, 298, 298, 298, 298, 298, 298, 298},
       {298, 298, 298, 298, 298, 298, 298, 298, 298, 298}},
  };
  // The collaborators can be null because this test uses the generator for nothing but its flag
  // lookup.
  CodeGenerator generator(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kFragment);
  for (const Row &row : rows)
    for (uint32_t code : row.codes)
      for (uint32_t c = 0; c < kSamplerClassCount; ++c) {
        // The lookup takes the basic type as a number, so the flags depend on the type that stands
        // for the class and not on the class's own index.
        uint16_t flags = generator.lookupSamplerMessageCode(code, uint32_t(kClassTypes[c]));
        uint32_t kind = samplerSampleKind(code, flags);
        EXPECT_EQ(kind, row.fragment[c]) << "code " << code << ", class " << c;
        // Feeds in the computed kind, not the expected one, so a wrong fragment kind can make this
        // second check fail as well.
        EXPECT_EQ(nonFragmentSampleKind(kind), row.other[c]) << "code " << code << ", class " << c;
      }
}

//===-- Operand gathering -----------------------------------------------===//

/// A generator building into a function whose float and i32 arguments
/// stand for evaluated call arguments that are not constants.
class OperandGathering : public ::testing::Test {
protected:
  // The module is created in the context the generator's builder uses. Values from the two can
  // then be mixed, which LLVM does not allow across contexts.
  OperandGathering()
      : generator(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kFragment),
        module("gathering", generator.irBuilder().getContext()) {
    generator.initTypeCache();
    llvm::IRBuilder<> &builder = generator.irBuilder();
    // Arguments 0 to 7 are floats and argument 8 is the single i32, so value(0) to value(7) serve
    // as coordinates or references and value(8) as an integer operand.
    std::vector<llvm::Type *> parameters(8, builder.getFloatTy());
    parameters.push_back(builder.getInt32Ty());
    function = llvm::Function::Create(llvm::FunctionType::get(builder.getVoidTy(), parameters, false),
                                      llvm::Function::ExternalLinkage, "f", module);
    // The builder needs a block to insert into, since an operation on function arguments cannot be
    // folded to a constant and becomes a real instruction. The block gets no terminator, so this
    // function is not fit for the verifier.
    builder.SetInsertPoint(llvm::BasicBlock::Create(builder.getContext(), "entry", function));
  }
  llvm::Value *value(unsigned i) { return function->getArg(i); }
  // Fills the leading components and leaves the rest as TextureArgument constructs them. The list
  // must not be longer than the components array, as the loop does not check.
  TextureArgument argument(std::vector<llvm::Value *> components) {
    TextureArgument entry;
    for (size_t i = 0; i < components.size(); ++i)
      entry.components[i] = components[i];
    return entry;
  }

  // Declared before the module on purpose: members are initialised in this order, and the module's
  // initialiser already asks the generator for its context.
  CodeGenerator generator;
  llvm::Module module;
  // Owned by the module it is created in, so it is not deleted here.
  llvm::Function *function = nullptr;
};

TEST_F(OperandGathering, TheReferenceComesFromItsArgument) {
  // Inside this test these names hide the SamplerClass enumerators spelled the same. Here they are
  // flag words handed straight to samplerSampleKind (4 and 14), not column indexes (2 and 7).
  constexpr uint16_t kShadow = 0x04, kCubeArrayShadow = 0x0E;
  // Argument 5 is used in no coordinate list, so finding it as the reference proves that it was
  // taken from argument 2 of the call and not from a coordinate.
  llvm::Value *compare = value(5);
  struct Case {
    const char *what;
    uint16_t flags;
    std::vector<TextureArgument> arguments;
    llvm::Value *reference;
  } cases[] = {
      {"samplerCubeArrayShadow takes argument 2",
       kCubeArrayShadow,
       {argument({value(8)}), argument({value(0), value(1), value(2), value(3)}), argument({compare})},
       compare},
      {"sampler2DShadow takes the last coordinate",
       kShadow,
       {argument({value(8)}), argument({value(0), value(1), value(2)})},
       value(2)},
  };
  // The cube array case already fills four coordinate components, which leaves no room for a
  // reference there. The 2D case has three, and the third, value(2), is the reference.
  for (const Case &c : cases) {
    uint32_t kind = samplerSampleKind(165, c.flags);
    TextureOperands operands;
    // Eight null entries mean that the call has no offsets.
    llvm::Value *noOffsets[8] = {};
    gatherTextureOperands(generator, 165, kind, c.flags, c.arguments, noOffsets, operands);
    // Compares the pointers, so the very same value must arrive; an equal but newly built or
    // converted value would fail.
    EXPECT_EQ(operands.reference, c.reference) << c.what;
  }
}

TEST_F(OperandGathering, TheGatherComponentFollowsTheFourOffsets) {
  llvm::IRBuilder<> &builder = generator.irBuilder();
  // Deliberately not a constant, and distinct from the sum built from it below, so the component
  // cannot be confused with an offset.
  llvm::Value *component = value(8);
  llvm::Value *constantOffsets[8];
  llvm::Value *computedOffsets[8];
  // The two sets differ in entry 0 alone. One computed offset among eight is therefore enough to
  // make the whole set count as computed and to move the component from argument 2 to argument 3.
  for (int i = 0; i < 8; ++i) {
    constantOffsets[i] = builder.getInt32(i);
    // Adding to a function argument keeps the builder from folding the sum, so this offset stays
    // an instruction.
    computedOffsets[i] = i == 0 ? static_cast<llvm::Value *>(builder.CreateAdd(value(8), builder.getInt32(1)))
                                : builder.getInt32(i);
  }
  TextureArgument sampler = argument({builder.getInt32(0)});
  TextureArgument coordinates = argument({value(0), value(1)});
  struct Case {
    const char *what;
    llvm::Value **offsets;
    std::vector<TextureArgument> arguments;
  } cases[] = {
      // Constant offsets leave no entry: the component is argument 2.
      {"constant offsets", constantOffsets, {sampler, coordinates, argument({component})}},
      // Computed ones leave an empty entry: the component is argument 3.
      {"computed offsets", computedOffsets, {sampler, coordinates, TextureArgument(), argument({component})}},
  };
  for (const Case &c : cases) {
    uint32_t kind = samplerSampleKind(182, 0);
    TextureOperands operands;
    gatherTextureOperands(generator, 182, kind, 0, c.arguments, c.offsets, operands);
    EXPECT_EQ(operands.channel, component) << c.what;
    // Entry 0 is the one that differs between the sets, so this also shows that the offsets of the
    // right set were taken over unchanged.
    EXPECT_EQ(operands.gatherOffsets[0], c.offsets[0]) << c.what;
  }
}

//===-- Resource pointers -----------------------------------------------===//

TEST(ResourcePointers, EachBindingFormNamesItsAddressSpace) {
  // Checks the address space numbers themselves, because the pointer type is where the chosen
  // texture and sampler binding is recorded. A base tells the form, and the low bits carry the
  // binding or handle bits when these are known.
  test::EmittingGenerator generator(4);
  ASSERT_EQ(generator.status, 0u);
  llvm::IRBuilder<> &builder = generator.builder();
  // A value that is not a constant, which forces the form whose binding is unknown while code is
  // generated.
  llvm::Value *computed = generator.variable(builder.getInt32Ty());
  struct Case {
    const char *what;
    bool bindless;
    llvm::Value *index;
    // The texture handle comes first and the sampler handle second. The bound cases leave both
    // null.
    llvm::Value *handles[2];
    // A constant binding 3 gives 0x30000 + 3. A constant handle adds its low 16 bits only: 0x12345
    // gives 0x60000 + 0x2345, where adding the whole handle would give 0x72345. A computed handle
    // adds nothing.
    uint32_t textureSpace;
    uint32_t samplerSpace;
  } cases[] = {
      {"bound, constant binding 3", false, builder.getInt32(3), {}, 0x30003, 0x80003},
      {"bound, computed binding", false, computed, {}, 0x130000 + 7, 0x180000},
      {"handles, constant", true, builder.getInt32(0), {builder.getInt64(0x12345), builder.getInt64(0x4abcd)},
       0x60000 + 0x2345, 0x90000 + 0xabcd},
      {"handles, computed", true, builder.getInt32(0), {generator.variable(builder.getInt64Ty()),
       generator.variable(builder.getInt64Ty())}, 0x160000, 0x190000},
  };
  for (const Case &c : cases) {
    TextureOperands operands;
    for (llvm::Value *&coordinate : operands.coordinates)
      coordinate = llvm::ConstantFP::get(builder.getFloatTy(), 0.5);
    TextureArgument sampler;
    // Component 0 has two meanings: the texture handle in the bindless form, the sampler index
    // otherwise. Component 1 is the sampler handle and stays null for bound samplers.
    sampler.components[0] = c.bindless ? c.handles[0] : c.index;
    sampler.components[1] = c.handles[1];
    // The 7 is the base binding and shows up in one case, the bound computed one, as 0x130007. The
    // constant case stays at 0x30003, so a constant index must not have the base added again.
    ASSERT_EQ(applyTextureCorrections(*generator, 165, 0, c.bindless, sampler, c.index, 7, operands), 0u) << c.what;
    ASSERT_NE(operands.texture, nullptr) << c.what;
    ASSERT_NE(operands.sampler, nullptr) << c.what;
    EXPECT_EQ(operands.texture->getType()->getPointerAddressSpace(), c.textureSpace) << c.what;
    EXPECT_EQ(operands.sampler->getType()->getPointerAddressSpace(), c.samplerSpace) << c.what;
    EXPECT_EQ(operands.bindless, c.bindless ? 1 : 0) << c.what;
  }
}

//===-- Register records ------------------------------------------------===//

TEST(TextureBindingBase, PlainRegistersWithoutHandlesAndHandlesNotDeclaredBindlessGiveTheirFirstWord) {
  // The codes sit on the edges of the two handle ranges: 5135 and 5182 bound the first, 5184 and
  // 5216 the second. 5183 lies between them and must count as a plain register, so an off-by-one
  // at these inner edges fails a case.
  constexpr int16_t kFloat = 5126, kFirstHandle = 5135, kSampler2D = 5137, kLastSampler = 5182, kBetween = 5183,
                    kFirstImage = 5184, kLastImage = 5216;
  // The layout decides for the sampler uniform, constant buffer and image cases, where 13 and 14
  // refuse the base and 0 and 16 give it. For classes 1 to 3 the type code decides instead, which
  // is why a float with layout 13 still gives its base.
  constexpr uint8_t kBindlessSampler = 13, kBindlessImage = 14, kBoundImage = 16;
  struct Case {
    const char *what;
    uint32_t registerClass;
    int16_t code;
    uint8_t layout;
    bool givesBase;
  } cases[] = {
      {"a temporary float", 1, kFloat, 0, true},
      {"an input float declared bindless still gives it", 2, kFloat, kBindlessSampler, true},
      {"an output between the sampler and image codes", 3, kBetween, 0, true},
      {"an input holding the first handle code", 2, kFirstHandle, 0, false},
      {"an output holding the last sampler code", 3, kLastSampler, 0, false},
      {"a temporary holding the first image code", 1, kFirstImage, 0, false},
      {"an input holding the last image code", 2, kLastImage, 0, false},
      {"a bound sampler uniform", 4, kSampler2D, 0, true},
      {"a bindless sampler in a constant buffer", 6, kSampler2D, kBindlessSampler, false},
      {"a bindless image", 19, kFirstImage, kBindlessImage, false},
      {"a bound image", 19, kFirstImage, kBoundImage, true},
      {"a register of no class", 0, kSampler2D, 0, true},
  };
  for (const Case &c : cases) {
    // Set up by hand with the three fields the cases vary; the other fields keep their defaults.
    RegisterSlotRecord record;
    record.storageClass = c.registerClass;
    record.variableType.baseTypeCode = c.code;
    record.variableType.bindlessLayout = c.layout;
    EXPECT_EQ(givesTextureBindingBase(record), c.givesBase) << c.what;
  }
}

//===-- Correction uniform stores ---------------------------------------===//

constexpr int16_t kSampler2DCode = 5137;
constexpr int16_t kSampler2DRectCode = 5151;
constexpr int16_t kSamplerBufferCode = 5178;

/// A rectangle sampler of two elements at texture units 3 and 4, a buffer
/// sampler at unit 7 and a 2D sampler at unit 0: uniforms 0, 1 and 2.
void declareCorrectedSamplers(GlslRegManager &manager) {
  // The push order fixes the uniform numbers: samplerRecord(0) is the rectangle, 1 the buffer and
  // 2 the 2D sampler. GatherUsage also relies on the 2D sampler being number 2, so new samplers
  // belong at the end.
  manager.uniforms.push_back(test::samplerUniform(kSampler2DRectCode, 3, 2, 2029));
  manager.uniforms.push_back(test::samplerUniform(kSamplerBufferCode, 7, 1, 2030));
  manager.uniforms.push_back(test::samplerUniform(kSampler2DCode, 0, 1, 2031));
}

/// A fragment stage whose allocator placed the samplers above and the
/// driver uniforms their rectangle and buffer units are given.
class CorrectedSamplerStage {
public:
  // A constructor cannot stop the test through an ASSERT, so tests check generator.status before
  // they use the stage. Build it in a fixture derived from PoolTest, since declaring the uniforms
  // needs the pool.
  CorrectedSamplerStage() : generator(kFragment, declareCorrectedSamplers) {}

  // Uses EXPECT because an ASSERT needs a function returning void. If the lookup fails, the
  // failure is recorded and the caller goes on with whatever the record holds. The record is a
  // copy taken at the time of the call, so fetch it again to see later changes.
  RegisterSlotRecord samplerRecord(uint32_t uniform) {
    RegisterSlotRecord record;
    EXPECT_EQ(generator->findRegisterSlot(registerIdBase(RegisterCategory::Uniform) + uniform, record), 0);
    return record;
  }
  /// The table entries stored into, in order: "rect <entry>.<factor>" and
  /// "buffer <entry>".
  std::vector<std::string> tableStores() {
    std::vector<std::string> stores;
    // Searches all functions of the module, so the caller need not know where the generator placed
    // the stores. The result is in instruction order, not in order of execution.
    for (llvm::Function &function : generator.module())
      for (llvm::Instruction &instruction : llvm::instructions(function)) {
        auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction);
        auto *address = store ? llvm::dyn_cast<llvm::GetElementPtrInst>(store->getPointerOperand()) : nullptr;
        if (!address)
          continue;
        // A table is recognised by the name of its base pointer alone, so renaming it in the
        // generator makes these lists come back empty.
        llvm::StringRef table = address->getPointerOperand()->getName();
        // Operand 0 is the table and operand 1 the leading index, so the entry is operand 2 and,
        // for rectangles, the factor is operand 3. An index that is not constant is shown as a
        // question mark rather than dropped.
        auto index = [&](unsigned i) {
          auto *constant = llvm::dyn_cast<llvm::ConstantInt>(address->getOperand(i));
          return constant ? std::to_string(constant->getZExtValue()) : std::string("?");
        };
        if (table == "TextureCorrUniformsRectSizesF")
          stores.push_back("rect " + index(2) + "." + index(3));
        else if (table == "TextureCorrUniformsTBOSizesI")
          stores.push_back("buffer " + index(2));
      }
    return stores;
  }

  test::EmittingGenerator generator;
};

/// The uniforms' variables are made in the link's pool.
class CorrectionUniformStores : public PoolTest {};

// The entry follows the texture unit and not the uniform number: the rectangle starts at unit 3,
// so row 1 writes entry 4. A row past the end must fail before anything is stored, whereas a
// sampler without driver uniforms succeeds for any row tried.
TEST_F(CorrectionUniformStores, EachRowStoresItsElementsDriverUniformsAndARowPastThemFails) {
  struct Case {
    const char *what;
    uint32_t uniform;
    uint32_t row;
    uint32_t result;
    std::vector<std::string> stores;
  } cases[] = {
      {"rectangle element 0: unit 3's two factors", 0, 0, kCodeGenOk, {"rect 3.0", "rect 3.1"}},
      {"rectangle element 1: unit 4's two factors", 0, 1, kCodeGenOk, {"rect 4.0", "rect 4.1"}},
      {"a row past the rectangle's two elements", 0, 2, kCodeGenUnsupported, {}},
      {"buffer element 0: unit 7's size", 1, 0, kCodeGenOk, {"buffer 7"}},
      {"a row past the buffer sampler's one element", 1, 1, kCodeGenUnsupported, {}},
      {"a 2D sampler has no driver uniforms", 2, 0, kCodeGenOk, {}},
      {"whatever its row", 2, 5, kCodeGenOk, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new stage for each case, because stores stay in the module and would otherwise be counted
    // again by the next case.
    CorrectedSamplerStage stage;
    ASSERT_EQ(stage.generator.status, 0u);
    RegisterSlotRecord record = stage.samplerRecord(c.uniform);
    // Has to run before the stores are listed, as it is what emits them.
    EXPECT_EQ(stage.generator->storeTextureCorrectionUniforms(record, c.row), c.result);
    EXPECT_EQ(stage.tableStores(), c.stores);
  }
}

TEST_F(CorrectionUniformStores, ADriverUniformWithoutARegisterStoresNothing) {
  CorrectedSamplerStage stage;
  ASSERT_EQ(stage.generator.status, 0u);
  RegisterSlotRecord record = stage.samplerRecord(0);
  // Guards the access below, which follows the layout to the sampler's driver uniforms without a
  // check of its own.
  ASSERT_TRUE(record.hasDriverUniforms());
  // Row 1's factors name a register the stage does not have.
  std::vector<uint32_t> &registers = record.layout->sampler()->driverUniformIds[1];
  // Both factors of a row share one register, so replacing this single id takes away the source of
  // both.
  ASSERT_EQ(registers.size(), 1u);
  // Far past the few uniforms this stage declares, so the lookup finds nothing.
  registers[0] = registerIdBase(RegisterCategory::Uniform) + 1000;
  // The result differs from the one for a row out of range: the row is valid here, but its
  // register cannot be found. The empty list below shows that no half-written entry is left
  // behind.
  EXPECT_EQ(stage.generator->storeTextureCorrectionUniforms(record, 1), kCodeGenOutOfObjects);
  EXPECT_EQ(stage.tableStores(), std::vector<std::string>{});
}

//===-- Gather usage ----------------------------------------------------===//

/// Texture calls built as the front end makes them, on the 2D sampler of
/// the corrected samplers.
class GatherUsage : public PoolTest {
protected:
  // A vector is shaped as one column of the given rows, so the default of 1 makes a scalar.
  GlslType *type(BasicType basic, uint8_t rows = 1) {
    GlslType *made = poolNew<GlslType>(basic);
    made->setShape(basic, 1, rows);
    return made;
  }
  // Repeats one value in all components. The entries come from the pool as raw memory, so the loop
  // must write each of them, and they are released with the pool rather than one by one.
  ConstantNode *constant(BasicType basic, uint8_t rows, double value) {
    auto *entries =
        static_cast<ConstantUnion *>(getCurrentPoolAllocator()->allocate(sizeof(ConstantUnion) * rows));
    for (uint8_t i = 0; i < rows; ++i) {
      // Anything other than Int is stored as a float, so another integer type would need its own
      // branch here.
      if (basic == BasicType::Int)
        entries[i].setInt(int32_t(value));
      else
        entries[i].setFloat(float(value));
    }
    return poolNew<ConstantNode>(SourceLocation(), type(basic, rows), entries);
  }
  // The sampler goes in as the first child and the arguments follow in the order of the source
  // call. The call is typed as a four-component float, which matches the four-entry result vector
  // that the test passes in.
  AggregateNode *call(uint16_t op, const std::vector<TreeNode *> &arguments) {
    GlslType *samplerType = type(BasicType::Sampler2D);
    samplerType->storageQualifier = uint8_t(StorageQualifier::Uniform);
    auto *sampler = poolNew<SymbolNode>(SourceLocation(), samplerType, PoolString::create("s"), 1);
    // Ties the symbol to its register: the id is that of uniform 2, the same record that
    // samplerRecord(2) looks up afterwards. Without it the lowering could not be traced back to
    // that sampler.
    sampler->reservedWord = int32_t(registerIdBase(RegisterCategory::Uniform) + 2);
    auto *node = poolNew<AggregateNode>(SourceLocation(), type(BasicType::Float, 4), op);
    node->children.pushBack(sampler);
    for (TreeNode *argument : arguments)
      node->children.pushBack(argument);
    return node;
  }
};

TEST_F(GatherUsage, OnlyAGatherMarksItsSamplersRecord) {
  struct Case {
    const char *what;
    uint16_t op;
    std::vector<TreeNode *> arguments;
    bool marked;
  } cases[] = {
      {"textureGather", 285, {constant(BasicType::Float, 2, 0.5)}, true},
      {"textureGatherOffset", 286, {constant(BasicType::Float, 2, 0.5), constant(BasicType::Int, 2, 1)}, true},
      {"texture", 259, {constant(BasicType::Float, 2, 0.5)}, false},
      {"texelFetch", 284, {constant(BasicType::Int, 2, 1), constant(BasicType::Int, 1, 0)}, false},
      {"textureGrad",
       277,
       {constant(BasicType::Float, 2, 0.5), constant(BasicType::Float, 2, 0.1), constant(BasicType::Float, 2, 0.1)},
       false},
      {"textureQueryLod", 280, {constant(BasicType::Float, 2, 0.5)}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The mark is kept in the stage, so sharing one between cases would let the first gather mark
    // the calls that follow.
    CorrectedSamplerStage stage;
    ASSERT_EQ(stage.generator.status, 0u);
    ComponentVector out;
    resizeComponentVector(out, 4);
    ASSERT_EQ(stage.generator->lowerTextureCall(call(c.op, c.arguments), nullptr, out), kCodeGenOk);
    // The record is looked up after the lowering, since one fetched earlier would be a copy from
    // before the mark.
    EXPECT_EQ(stage.samplerRecord(2).usedByGather(), c.marked);
    EXPECT_FALSE(stage.samplerRecord(0).usedByGather()) << "another sampler's record";
  }
}

//===-- Whole programs --------------------------------------------------===//

class TextureCallProgram : public LinkedProgramFixture {
protected:
  // Wraps one expression into a fragment shader with the input v and the output c. Returns false
  // if linking fails, in which case verification is skipped, or if a stage does not verify.
  bool linkFragment(const std::string &declarations, const std::string &functions, const std::string &value) {
    std::string fragment = "#version 440\nin vec4 v;\nout vec4 c;\n" + declarations + "\n" + functions +
                           "\nvoid main() { c = " + value + "; }\n";
    return linkProgram({{kVertex, kPassVertex}, {kFragment, fragment}}) && allVerify();
  }
  static uint32_t addressSpaceOf(llvm::Value *value) { return value->getType()->getPointerAddressSpace(); }

  /// The addresses the loads of the rectangle factors read.
  std::vector<llvm::GetElementPtrInst *> rectangleFactorAddresses() {
    // Follows loads back to the table, so the stores that fill it are left out. Two addresses are
    // expected for one rectangle sample, in the order in which the factors are read.
    std::vector<llvm::GetElementPtrInst *> addresses;
    for (llvm::Function &function : *modules[kFragment])
      for (llvm::Instruction &instruction : llvm::instructions(function))
        if (auto *load = llvm::dyn_cast<llvm::LoadInst>(&instruction))
          if (auto *address = llvm::dyn_cast<llvm::GetElementPtrInst>(load->getPointerOperand()))
            if (address->getPointerOperand()->getName() == "TextureCorrUniformsRectSizesF")
              addresses.push_back(address);
    return addresses;
  }

  // Passes its input on as v, which keeps the coordinates used by the fragment shaders from being
  // constants.
  static constexpr const char *kPassVertex =
      "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";
};

TEST_F(TextureCallProgram, ASamplerPassedThroughTwoCallsKeepsTheOuterVariablesBinding) {
  // The inner parameter stands for the outer one, which stands for the
  // array element: the computed texture space adds the array's binding 3,
  // not the default 32 of a sampler without a slot.
  ASSERT_TRUE(linkFragment("layout(binding = 3) uniform sampler2D s[4];\nuniform int k;",
                           "vec4 inner(sampler2D t, vec2 p) { return texture(t, p); }\n"
                           "vec4 outer(sampler2D u, vec2 p) { return inner(u, p); }",
                           "outer(s[k], v.xy)"));
  llvm::CallInst *call = onlyCall(kFragment, "orvx.OrvISA.sampleptr");
  ASSERT_NE(call, nullptr);
  // Operands 5 and 6 of the sample are the texture and the sampler pointer. With k unknown, the
  // texture space is the computed base plus 3, giving 0x130003, while the sampler space carries no
  // binding, as in ResourcePointers.
  EXPECT_EQ(addressSpaceOf(call->getArgOperand(5)), 0x130000u + 3);
  EXPECT_EQ(addressSpaceOf(call->getArgOperand(6)), 0x180000u);
}

TEST_F(TextureCallProgram, SelectingYzExtractsElementsOneAndTwoOnly) {
  ASSERT_TRUE(linkFragment("uniform sampler2D s;", "", "vec4(texture(s, v.xy).yz, 0.0, 1.0)"));
  llvm::CallInst *call = onlyCall(kFragment, "orvx.OrvISA.sampleptr");
  ASSERT_NE(call, nullptr);
  std::vector<uint64_t> elements;
  // Looks at the users of the result instead of the whole function, so extracts from other vectors
  // do not count. An extract of x or w, or a repeated one, would lengthen the list and fail the
  // comparison.
  for (llvm::User *user : call->users())
    if (auto *element = llvm::dyn_cast<llvm::ExtractElementInst>(user))
      elements.push_back(llvm::cast<llvm::ConstantInt>(element->getIndexOperand())->getZExtValue());
  // LLVM does not promise that users come in emission order, so the list is sorted first.
  std::sort(elements.begin(), elements.end());
  EXPECT_EQ(elements, (std::vector<uint64_t>{1, 2}));
}

TEST_F(TextureCallProgram, RectangleFactorsAreReadAtTheSamplerIndex) {
  struct Case {
    const char *what;
    const char *declarations;
    const char *value;
    bool constantIndex;
  } cases[] = {
      {"a bound rectangle", "layout(binding = 2) uniform sampler2DRect r;", "texture(r, v.xy)", true},
      {"a computed element", "layout(binding = 2) uniform sampler2DRect r[3];\nuniform int k;", "texture(r[k], v.xy)",
       false},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(linkFragment(c.declarations, "", c.value)) << c.what;
    std::vector<llvm::GetElementPtrInst *> addresses = rectangleFactorAddresses();
    // Must stop the test on failure, since the loop and the type check below index this list
    // directly.
    ASSERT_EQ(addresses.size(), 2u) << c.what << ": one load per factor";
    for (uint32_t k = 0; k < 2; ++k) {
      llvm::GetElementPtrInst *address = addresses[k];
      // The indices are the leading one, the sampler element and the factor. With r[k] just the
      // middle one is computed, so the address as a whole is constant exactly when the sampler
      // index is.
      ASSERT_EQ(address->getNumIndices(), 3u) << c.what;
      EXPECT_TRUE(llvm::isa<llvm::ConstantInt>(address->getOperand(1))) << c.what;
      EXPECT_EQ(llvm::isa<llvm::Constant>(address->getOperand(2)), c.constantIndex) << c.what;
      auto *factor = llvm::dyn_cast<llvm::ConstantInt>(address->getOperand(3));
      ASSERT_NE(factor, nullptr) << c.what;
      EXPECT_EQ(factor->getZExtValue(), k) << c.what;
      EXPECT_EQ(address->hasAllConstantIndices(), c.constantIndex) << c.what;
    }
    // The table holds two floats per sampler element, 192 elements.
    auto *table = llvm::cast<llvm::AllocaInst>(addresses[0]->getPointerOperand());
    // Types are unique within an LLVM context, so comparing pointers compares the whole shape: 192
    // entries of two floats.
    EXPECT_EQ(table->getAllocatedType(),
              llvm::ArrayType::get(llvm::ArrayType::get(llvm::Type::getFloatTy(table->getContext()), 2), 192));
  }
}

/// An OpenGL ES program on a platform whose render-core family allows
/// reduced precision, in a context that does not turn it off.
class ReducedPrecisionProgram : public TextureCallProgram {
protected:
  ReducedPrecisionProgram() {
    // Clearing has to come before the fields are set. The core family is then written both to the
    // interface and to the platform block, so the two agree wherever it is read.
    std::memset(&interface, 0, sizeof interface);
    std::memset(&platform, 0, sizeof platform);
    interface.platform.eRenderCoreFamily = CoreFamily(12);
    platform.platform.eRenderCoreFamily = CoreFamily(12);
    platform.interface = &interface;
    compilers.context->platform = &platform;
    // The context keeps a pointer to this member, so the value must live as long as the context
    // may read it.
    compilers.context->lowPrecisionDecision = &lowPrecisionOff;
  }
  ~ReducedPrecisionProgram() override {
    // The order matters: outputs are released while the platform is still in place, and then the
    // pointers are cleared. This class's members are destroyed before the base fixture, whose
    // context would otherwise be left pointing at dead objects.
    releaseOutputs();
    compilers.context->platform = nullptr;
    compilers.context->lowPrecisionDecision = nullptr;
  }
  VxcInterface interface;
  ShaderPlatformBlock platform;
  const int32_t lowPrecisionOff = 0;
};

TEST_F(ReducedPrecisionProgram, AMediumIntegerSamplerGivesHalfBitsAsI16) {
  ASSERT_TRUE(linkProgram({{kVertex, "#version 310 es\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n"},
                           {kFragment, "#version 310 es\nprecision highp float;\nin vec4 v;\nout vec4 c;\n"
                                       "uniform mediump isampler2D s;\n"
                                       "void main() { c = vec4(texture(s, v.xy)); }\n"}}) &&
              allVerify());
  llvm::CallInst *call = onlyCall(kFragment, "orvx.OrvISA.sampleptr");
  ASSERT_NE(call, nullptr);
  auto *result = llvm::dyn_cast<llvm::FixedVectorType>(call->getType());
  ASSERT_NE(result, nullptr);
  // The sample itself returns halves even for an integer sampler, so the integer bits travel
  // inside a half and have to be taken out unchanged.
  EXPECT_TRUE(result->getElementType()->isHalfTy());
  size_t reinterpreted = 0;
  for (llvm::User *user : call->users())
    if (auto *element = llvm::dyn_cast<llvm::ExtractElementInst>(user))
      for (llvm::User *elementUser : element->users())
        if (auto *cast = llvm::dyn_cast<llvm::BitCastInst>(elementUser))
          reinterpreted += cast->getType()->isIntegerTy(16);
  EXPECT_EQ(reinterpreted, 4u);
}

} // namespace
} // namespace qa
