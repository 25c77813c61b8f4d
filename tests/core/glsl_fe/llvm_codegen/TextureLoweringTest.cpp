// Texture lowering: the sample-kind rules, the operand conversions, and
// whole programs compiled by the real front end and linked by the program
// link entry whose texture calls become sampling intrinsics with their
// operands in the back end's order, their resource pointers and their
// coordinate corrections.
#include "tests/core/glsl_fe/llvm_codegen/BuiltinJit.h"
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"

#include "core/glsl_fe/llvm_codegen/CodeGenerator.h"
#include "core/glsl_fe/llvm_codegen/TextureLowering.h"

#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

//===-- Kind rules ------------------------------------------------------===//

TEST(SampleKinds, EachOperationCodeStartsFromItsKind) {
  // The operation table: plain, bias, projective, projective bias, level
  // and projective level for each of the three code groups, then the
  // fetches, gathers, gradients and the level-of-detail query.
  struct Case {
    uint32_t code;
    uint32_t kind;
  } cases[] = {
      {159, 270}, {165, 270}, {171, 270}, {160, 272}, {166, 272}, {172, 272}, {161, 277}, {167, 277},
      {173, 277}, {162, 284}, {168, 284}, {174, 284}, {163, 276}, {169, 276}, {175, 276}, {164, 285},
      {170, 285}, {176, 285}, {177, 269}, {178, 269}, {179, 295}, {180, 297}, {181, 419}, {182, 419},
      {183, 274}, {184, 274}, {185, 298}, {267, 270}, {158, 270}, {186, 270},
  };
  for (const Case &c : cases)
    EXPECT_EQ(sampleKindOfCode(c.code), c.kind) << c.code;
}

TEST(SampleKinds, SamplerAndStageRulesChooseTheFinalKind) {
  constexpr uint16_t plain = 0, cube = 0x02, shadow = 0x04, cubeShadow = 0x06, array = 0x08, rect = 0x01,
                     rectShadow = 0x05;
  struct Case {
    const char *what;
    uint32_t code;
    uint16_t flags;
    uint32_t fragmentKind;
    uint32_t otherStageKind;
  } cases[] = {
      {"texture, 2D", 165, plain, 270, 276},
      {"texture, shadow", 165, shadow, 278, 280},
      {"texture, cube shadow", 165, cubeShadow, 278, 280},
      {"texture, array", 165, array, 270, 276},
      {"texture, cube", 165, cube, 270, 276},
      {"textureProj, 2D", 167, 0x0100 | plain, 277, 285},
      {"textureProj, shadow", 167, 0x0100 | shadow, 283, 287},
      {"texture with bias, shadow", 166, 0x0400 | shadow, 281, 281},
      {"textureProj with bias, shadow", 168, 0x0500 | shadow, 286, 286},
      {"textureLod, shadow", 169, 0x0200 | shadow, 282, 282},
      {"textureProjLod, shadow", 170, 0x0300 | shadow, 287, 287},
      {"textureGrad, 2D", 183, 0x0800 | plain, 274, 274},
      {"textureGrad, shadow", 183, 0x0800 | shadow, 300, 300},
      {"textureGrad, rectangle", 183, 0x0800 | rect, 270, 276},
      {"textureGrad, rectangle shadow", 183, 0x0800 | rectShadow, 278, 280},
      {"textureProjGrad, rectangle", 184, 0x0900 | rect, 277, 285},
      {"textureProjGrad, rectangle shadow", 184, 0x0900 | rectShadow, 283, 287},
      {"textureGather, shadow", 180, shadow, 418, 418},
      {"textureGatherOffset, shadow", 181, shadow, 420, 420},
      {"texelFetch", 177, 0x0200, 269, 269},
      {"textureQueryLod", 185, plain, 298, 298},
      {"texture, rectangle", 165, rect, 270, 276},
  };
  for (const Case &c : cases) {
    uint32_t kind = samplerSampleKind(c.code, c.flags);
    EXPECT_EQ(kind, c.fragmentKind) << c.what;
    EXPECT_EQ(nonFragmentSampleKind(kind), c.otherStageKind) << c.what;
  }
}

//===-- Operand conversions ---------------------------------------------===//

TEST(TextureOperandConversion, EachValueTakesTheOperandType) {
  CodeGenerator generator(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kFragment);
  generator.initTypeCache();
  llvm::IRBuilder<> &builder = generator.irBuilder();
  llvm::LLVMContext &context = builder.getContext();
  llvm::Module module("conversions", context);
  llvm::Function *function = llvm::Function::Create(
      llvm::FunctionType::get(builder.getVoidTy(),
                              {builder.getInt16Ty(), builder.getInt32Ty(), builder.getHalfTy(), builder.getFloatTy()},
                              false),
      llvm::Function::ExternalLinkage, "f", module);
  builder.SetInsertPoint(llvm::BasicBlock::Create(context, "entry", function));
  llvm::Value *i16 = function->getArg(0);
  llvm::Value *i32 = function->getArg(1);
  llvm::Value *half = function->getArg(2);
  llvm::Value *single = function->getArg(3);

  auto opcodeOf = [](llvm::Value *value) {
    auto *instruction = llvm::dyn_cast<llvm::Instruction>(value);
    return instruction ? std::string(instruction->getOpcodeName()) : std::string("none");
  };
  struct Case {
    const char *what;
    llvm::Value *value;
    llvm::Type *type;
    const char *opcode;
    llvm::Type *result;
  } cases[] = {
      {"i32 to float", i32, builder.getFloatTy(), "uitofp", builder.getFloatTy()},
      {"i16 to half", i16, builder.getHalfTy(), "uitofp", builder.getHalfTy()},
      {"i16 to an integer", i16, builder.getInt16Ty(), "none", builder.getInt16Ty()},
      {"i16 to i32", i16, builder.getInt32Ty(), "sext", builder.getInt32Ty()},
      {"i32 to i16 stays i32", i32, builder.getInt16Ty(), "none", builder.getInt32Ty()},
      {"half to float", half, builder.getFloatTy(), "fpext", builder.getFloatTy()},
      {"half to i32 is still extended to float", half, builder.getInt32Ty(), "fpext", builder.getFloatTy()},
      {"float to half", single, builder.getHalfTy(), "fptrunc", builder.getHalfTy()},
      {"float to float", single, builder.getFloatTy(), "none", builder.getFloatTy()},
  };
  for (const Case &c : cases) {
    llvm::Value *converted = matchOperandType(generator, c.value, c.type);
    EXPECT_EQ(converted->getType(), c.result) << c.what;
    EXPECT_EQ(c.value == converted ? std::string("none") : opcodeOf(converted), c.opcode) << c.what;
  }
  // A constant float is folded to a half constant.
  llvm::Value *folded =
      matchOperandType(generator, llvm::ConstantFP::get(builder.getFloatTy(), 0.5), builder.getHalfTy());
  ASSERT_TRUE(llvm::isa<llvm::ConstantFP>(folded));
  EXPECT_TRUE(folded->getType()->isHalfTy());
}

TEST(TextureOperandRecord, AFreshRecordHoldsNothing) {
  TextureOperands operands;
  EXPECT_EQ(operands.reference, nullptr);
  EXPECT_EQ(operands.texture, nullptr);
  EXPECT_EQ(operands.sampler, nullptr);
  EXPECT_EQ(operands.gatherOffsets[7], nullptr);
  EXPECT_EQ(operands.gradients[2][1], nullptr);
  EXPECT_EQ(operands.bindless, 0);
}

//===-- Cube-face projection --------------------------------------------===//

/// The face (0 to 5 for +X, -X, +Y, -Y, +Z, -Z) and face coordinates of a
/// direction by the standard cube-map face selection, ties going to z and
/// then to y; \p face forces the face (for derivatives across one face).
struct FaceCoordinates {
  int face;
  double s, t;
};
FaceCoordinates faceOf(double x, double y, double z, int face = -1) {
  double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  if (face < 0) {
    if (az >= ax && az >= ay)
      face = z >= 0.0 ? 4 : 5;
    else if (ay >= ax)
      face = y >= 0.0 ? 2 : 3;
    else
      face = x >= 0.0 ? 0 : 1;
  }
  switch (face) {
  case 0:
    return {0, -z / ax, -y / ax};
  case 1:
    return {1, z / ax, -y / ax};
  case 2:
    return {2, x / ay, z / ay};
  case 3:
    return {3, x / ay, -z / ay};
  case 4:
    return {4, x / az, -y / az};
  default:
    return {5, -x / az, -y / az};
  }
}

/// A module with one function, probe(float *in, float *out), that projects
/// in[0..2] (the direction) with in[3..5] and in[6..8] (its derivatives
/// along the screen's x and y) and stores s, t, ds/dX, ds/dY, dt/dX, dt/dY
/// and the face into out[0..6].
class CubeProjectionProbe {
public:
  CubeProjectionProbe() : context(std::make_unique<llvm::LLVMContext>()) {
    module = std::make_unique<llvm::Module>("cube", *context);
    llvm::IRBuilder<> builder(*context);
    llvm::Type *pointer = builder.getFloatTy()->getPointerTo();
    function = llvm::Function::Create(llvm::FunctionType::get(builder.getVoidTy(), {pointer, pointer}, false),
                                      llvm::Function::ExternalLinkage, "probe", *module);
    builder.SetInsertPoint(llvm::BasicBlock::Create(*context, "entry", function));
    llvm::Value *in[9];
    for (unsigned i = 0; i < 9; ++i)
      in[i] = builder.CreateLoad(builder.getFloatTy(),
                                 builder.CreateConstGEP1_32(builder.getFloatTy(), function->getArg(0), i));
    CubeFaceProjection projection = emitCubeFaceProjection(builder, nullptr, in, in + 3, in + 6);
    for (unsigned i = 0; i < kCubeFaceValueCount; ++i)
      builder.CreateStore(projection.values[i],
                          builder.CreateConstGEP1_32(builder.getFloatTy(), function->getArg(1), i));
    builder.CreateRetVoid();
  }

  std::string compile() {
    std::string report;
    llvm::raw_string_ostream out(report);
    if (llvm::verifyModule(*module, &out))
      return out.str();
    std::string problem = test::createHostJit(jit);
    if (!problem.empty())
      return problem;
    if (auto error = jit->addIRModule(llvm::orc::ThreadSafeModule(std::move(module), std::move(context))))
      return llvm::toString(std::move(error));
    auto symbol = jit->lookup("probe");
    if (!symbol)
      return llvm::toString(symbol.takeError());
    probe = reinterpret_cast<void (*)(float *, float *)>(symbol->getAddress());
    return std::string();
  }

  std::array<float, 7> run(const std::array<float, 9> &in) {
    std::array<float, 9> copy = in;
    std::array<float, 7> out{};
    probe(copy.data(), out.data());
    return out;
  }

  std::unique_ptr<llvm::LLVMContext> context;
  std::unique_ptr<llvm::Module> module;
  llvm::Function *function = nullptr;
  std::unique_ptr<llvm::orc::LLJIT> jit;
  void (*probe)(float *, float *) = nullptr;
};

TEST(CubeFaceProjection, EmitsElevenBlocksAndSevenFloatingPhis) {
  CubeProjectionProbe probe;
  EXPECT_EQ(probe.function->size(), 12u) << "the entry and eleven blocks";
  unsigned phis = 0;
  for (llvm::Instruction &instruction : llvm::instructions(*probe.function))
    if (llvm::isa<llvm::PHINode>(instruction)) {
      ++phis;
      EXPECT_TRUE(instruction.getType()->isFloatTy()) << "the face too is a float";
      EXPECT_EQ(llvm::cast<llvm::PHINode>(instruction).getNumIncomingValues(), 6u);
    }
  EXPECT_EQ(phis, 7u);

  // Constant directions fold the compares but keep the shape.
  llvm::LLVMContext context;
  llvm::Module module("constant", context);
  llvm::IRBuilder<> builder(context);
  llvm::Function *function = llvm::Function::Create(llvm::FunctionType::get(builder.getVoidTy(), false),
                                                    llvm::Function::ExternalLinkage, "f", module);
  builder.SetInsertPoint(llvm::BasicBlock::Create(context, "entry", function));
  llvm::Value *one = llvm::ConstantFP::get(builder.getFloatTy(), 1.0);
  llvm::Value *half = llvm::ConstantFP::get(builder.getFloatTy(), 0.5);
  llvm::Value *direction[3] = {one, half, half}, *along[3] = {half, half, one};
  CubeFaceProjection projection = emitCubeFaceProjection(builder, nullptr, direction, along, along);
  builder.CreateRetVoid();
  EXPECT_EQ(function->size(), 12u);
  for (llvm::Value *value : projection.values)
    EXPECT_TRUE(llvm::isa<llvm::PHINode>(value));
  EXPECT_FALSE(llvm::verifyModule(module, &llvm::errs()));
}

TEST(CubeFaceProjection, MatchesTheStandardFaceSelectionAndItsDerivatives) {
  CubeProjectionProbe probe;
  ASSERT_EQ(probe.compile(), "");
  struct Case {
    const char *what;
    std::array<float, 3> direction;
    int face;
  } cases[] = {
      {"+X", {1.0f, 0.2f, -0.3f}, 0},
      {"-X", {-2.5f, 0.4f, 0.1f}, 1},
      {"+Y", {0.2f, 1.5f, 0.5f}, 2},
      {"-Y", {0.3f, -1.0f, 0.2f}, 3},
      {"+Z", {0.1f, -0.2f, 0.8f}, 4},
      {"-Z", {-0.4f, 0.3f, -1.0f}, 5},
      {"between +X and +Y", {0.7f, 0.69f, 0.1f}, 0},
      {"between +Y and -Z", {0.5f, 0.8f, -0.79f}, 2},
      {"between -X and -Z", {-0.6f, 0.3f, -0.61f}, 5},
      {"between -Y and +Z", {0.2f, -0.9f, 0.91f}, 4},
  };
  const std::array<float, 3> alongX = {0.05f, -0.02f, 0.03f}, alongY = {-0.01f, 0.04f, 0.02f};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto [x, y, z] = c.direction;
    std::array<float, 7> out = probe.run({x, y, z, alongX[0], alongX[1], alongX[2], alongY[0], alongY[1], alongY[2]});
    FaceCoordinates expected = faceOf(x, y, z);
    ASSERT_EQ(expected.face, c.face);
    EXPECT_EQ(out[6], float(c.face));
    EXPECT_NEAR(out[0], expected.s, 1e-5);
    EXPECT_NEAR(out[1], expected.t, 1e-5);
    // Central differences along each screen axis on the same face.
    const double h = 1e-4;
    const std::array<float, 3> *axes[2] = {&alongX, &alongY};
    for (int axis = 0; axis < 2; ++axis) {
      const std::array<float, 3> &g = *axes[axis];
      FaceCoordinates ahead = faceOf(x + h * g[0], y + h * g[1], z + h * g[2], c.face);
      FaceCoordinates behind = faceOf(x - h * g[0], y - h * g[1], z - h * g[2], c.face);
      EXPECT_NEAR(out[2 + axis], (ahead.s - behind.s) / (2 * h), 1e-4) << "ds along axis " << axis;
      EXPECT_NEAR(out[4 + axis], (ahead.t - behind.t) / (2 * h), 1e-4) << "dt along axis " << axis;
    }
  }
}

TEST(CubeFaceProjection, TiesGoToZAndAZeroZOnTheZAxisIsPositive) {
  CubeProjectionProbe probe;
  ASSERT_EQ(probe.compile(), "");
  struct Case {
    const char *what;
    std::array<float, 3> direction;
    float face;
  } cases[] = {
      {"|x| = |y| = |z|", {1.0f, 1.0f, 1.0f}, 4.0f},
      {"|x| = |y| = |z|, all negative", {-1.0f, -1.0f, -1.0f}, 5.0f},
      {"|x| = |y| above |z|", {-0.5f, 0.5f, 0.1f}, 2.0f},
      {"the zero vector", {0.0f, 0.0f, 0.0f}, 4.0f},
  };
  for (const Case &c : cases) {
    std::array<float, 7> out = probe.run({c.direction[0], c.direction[1], c.direction[2], 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(out[6], c.face) << c.what;
  }
}

//===-- Whole programs --------------------------------------------------===//

/// One linked program's stage modules, read back from their bitcode.
class TextureProgram : public LinkedProgramFixture {
protected:
  /// Links \p vertex and \p fragment; true when the program linked and
  /// both modules read back and verify.
  bool link(const std::string &vertex, const std::string &fragment) {
    return linkProgram({{kVertex, vertex}, {kFragment, fragment}}) && allVerify();
  }

  static bool isFloatConstant(llvm::Value *value, double expected) {
    auto *constant = llvm::dyn_cast<llvm::ConstantFP>(value);
    return constant && constant->getValueAPF().convertToDouble() == expected;
  }
  static uint32_t addressSpaceOf(llvm::Value *value) { return value->getType()->getPointerAddressSpace(); }
};

constexpr const char kPassVertex[] = "#version 440\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";

std::string fragmentWith(const std::string &declarations, const std::string &value) {
  return "#version 440\nin vec4 v;\nout vec4 c;\n" + declarations + "\nvoid main() { c = " + value + "; }\n";
}

TEST_F(TextureProgram, APlainSampleTakesItsOperandsInOrder) {
  ASSERT_TRUE(link(kPassVertex, fragmentWith("layout(binding = 3) uniform sampler2D s;", "texture(s, v.xy)")));
  llvm::CallInst *call = onlyCall(kFragment, "orvx.OrvISA.sampleptr");
  ASSERT_NE(call, nullptr);
  // u, v, r, ai, 0.0, texture, sampler, three offsets.
  ASSERT_EQ(call->arg_size(), 10u);
  EXPECT_EQ(call->getCalledFunction()->getName().str(), "orvx.OrvISA.sampleptr.v4f32.f32.p196611v4f32.p524291i32");
  EXPECT_TRUE(isFloatConstant(call->getArgOperand(2), 0.0)) << "a missing r is zero";
  EXPECT_TRUE(isFloatConstant(call->getArgOperand(3), 0.0));
  EXPECT_TRUE(isFloatConstant(call->getArgOperand(4), 0.0));
  EXPECT_EQ(addressSpaceOf(call->getArgOperand(5)), 0x30000u + 3);
  EXPECT_EQ(addressSpaceOf(call->getArgOperand(6)), 0x80000u + 3);
  for (unsigned i = 7; i < 10; ++i)
    EXPECT_TRUE(llvm::isa<llvm::ConstantInt>(call->getArgOperand(i)) &&
                llvm::cast<llvm::ConstantInt>(call->getArgOperand(i))->isZero());
  // Both resource pointers come from GetBufferPtr with the binding and the
  // resource kind (2 texture, 7 sampler).
  for (unsigned i : {5u, 6u}) {
    auto *pointer = llvm::dyn_cast<llvm::CallInst>(call->getArgOperand(i));
    ASSERT_NE(pointer, nullptr);
    EXPECT_TRUE(pointer->getCalledFunction()->getName().startswith("orvx.OrvISA.GetBufferPtr"));
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(pointer->getArgOperand(0))->getZExtValue(), 3u);
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(pointer->getArgOperand(1))->getZExtValue(), i == 5 ? 2u : 7u);
  }
}

TEST_F(TextureProgram, AComputedSamplerIndexTakesTheComputedAddressSpaces) {
  ASSERT_TRUE(link(kPassVertex,
                   fragmentWith("layout(binding = 2) uniform sampler2D s[4];\nuniform int k;", "texture(s[k], v.xy)")));
  llvm::CallInst *call = onlyCall(kFragment, "orvx.OrvISA.sampleptr");
  ASSERT_NE(call, nullptr);
  // The texture's space adds the array's first binding; the sampler's
  // does not.
  EXPECT_EQ(addressSpaceOf(call->getArgOperand(5)), 0x130000u + 2);
  EXPECT_EQ(addressSpaceOf(call->getArgOperand(6)), 0x180000u);
  auto *pointer = llvm::cast<llvm::CallInst>(call->getArgOperand(5));
  EXPECT_FALSE(llvm::isa<llvm::Constant>(pointer->getArgOperand(0)));
}

TEST_F(TextureProgram, FourOffsetGathersAssembleTheFourthComponentOfEachGather) {
  struct Case {
    const char *what;
    const char *sampler;
    const char *coordinates;
    bool layered;
  } cases[] = {
      {"2D", "sampler2D", "v.xy", false},
      {"2D array", "sampler2DArray", "v.xyz", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(
        link(kPassVertex, fragmentWith(std::string("uniform ") + c.sampler + " s;",
                                       std::string("textureGatherOffsets(s, ") + c.coordinates +
                                           ", ivec2[4](ivec2(1, 0), ivec2(0, 1), ivec2(-1, 0), ivec2(0, -1)), 2)")));
    std::vector<llvm::CallInst *> gathers = callsTo(kFragment, "orvx.OrvISA.gather4POptr");
    ASSERT_EQ(gathers.size(), 4u);
    const int64_t pairs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (unsigned k = 0; k < 4; ++k) {
      llvm::CallInst *gather = gathers[k];
      EXPECT_EQ(llvm::cast<llvm::ConstantInt>(gather->getArgOperand(2))->getSExtValue(), pairs[k][0]);
      EXPECT_EQ(llvm::cast<llvm::ConstantInt>(gather->getArgOperand(3))->getSExtValue(), pairs[k][1]);
      EXPECT_EQ(isFloatConstant(gather->getArgOperand(4), 0.0), !c.layered) << "the layer only for arrays";
      // The component argument follows the constant offsets directly.
      auto *channel = llvm::dyn_cast<llvm::ConstantInt>(gather->getArgOperand(10));
      ASSERT_NE(channel, nullptr);
      EXPECT_EQ(channel->getZExtValue(), 2u);
      ASSERT_TRUE(gather->hasOneUse());
      auto *element = llvm::dyn_cast<llvm::ExtractElementInst>(*gather->user_begin());
      ASSERT_NE(element, nullptr);
      EXPECT_EQ(llvm::cast<llvm::ConstantInt>(element->getIndexOperand())->getZExtValue(), 3u);
      auto *insert = llvm::dyn_cast<llvm::InsertElementInst>(*element->user_begin());
      ASSERT_NE(insert, nullptr);
      EXPECT_EQ(llvm::cast<llvm::ConstantInt>(insert->getOperand(2))->getZExtValue(), k);
    }
  }
}

TEST_F(TextureProgram, EachFamilyBecomesItsIntrinsic) {
  struct Case {
    const char *what;
    std::string vertex;
    std::string fragment;
    uint8_t stage;
    const char *intrinsic;
    unsigned operands;
  } cases[] = {
      {"bias", kPassVertex, fragmentWith("uniform sampler2D s;", "texture(s, v.xy, 1.0)"), kFragment,
       "orvx.OrvISA.sampleBptr", 11},
      {"explicit level", kPassVertex, fragmentWith("uniform sampler2D s;", "textureLod(s, v.xy, 2.0)"), kFragment,
       "orvx.OrvISA.sampleLptr", 10},
      {"gradients", kPassVertex, fragmentWith("uniform sampler3D s;", "textureGrad(s, v.xyz, v.xyz, v.zyx)"), kFragment,
       "orvx.OrvISA.sampleDptr", 16},
      {"shadow", kPassVertex, fragmentWith("uniform sampler2DShadow s;", "vec4(texture(s, v.xyz))"), kFragment,
       "orvx.OrvISA.sampleCptr", 11},
      {"shadow with gradients", kPassVertex,
       fragmentWith("uniform sampler2DShadow s;", "vec4(textureGrad(s, v.xyz, v.xy, v.yx))"), kFragment,
       "orvx.OrvISA.sampleDCptr", 16},
      {"texel fetch", kPassVertex, fragmentWith("uniform sampler2D s;", "texelFetch(s, ivec2(v.xy), 1)"), kFragment,
       "orvx.OrvISA.ldptr", 8},
      {"multisample fetch", kPassVertex, fragmentWith("uniform sampler2DMS s;", "texelFetch(s, ivec2(v.xy), 2)"),
       kFragment, "orvx.OrvISA.ldmsptr", 11},
      {"gather", kPassVertex, fragmentWith("uniform sampler2D s;", "textureGather(s, v.xy, 1)"), kFragment,
       "orvx.OrvISA.gather4ptr", 10},
      {"gather compare", kPassVertex, fragmentWith("uniform sampler2DShadow s;", "textureGather(s, v.xy, 0.5)"),
       kFragment, "orvx.OrvISA.gather4Cptr", 11},
      {"gather with one offset", kPassVertex,
       fragmentWith("uniform sampler2D s;", "textureGatherOffset(s, v.xy, ivec2(1, 2))"), kFragment,
       "orvx.OrvISA.gather4POptr", 11},
      {"level-of-detail query", kPassVertex,
       fragmentWith("uniform sampler2D s;", "vec4(textureQueryLod(s, v.xy), 0.0, 0.0)"), kFragment,
       "orvx.OrvISA.lodptr", 6},
      {"texture in a vertex shader samples level 0",
       "#version 440\nin vec4 p;\nuniform sampler2D s;\nout vec4 v;\n"
       "void main() { v = texture(s, p.xy); gl_Position = p; }\n",
       "#version 440\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n", kVertex, "orvx.OrvISA.sampleLptr", 10},
      {"shadow texture in a vertex shader compares at level 0",
       "#version 440\nin vec4 p;\nuniform sampler2DShadow s;\nout vec4 v;\n"
       "void main() { v = vec4(texture(s, p.xyz)); gl_Position = p; }\n",
       "#version 440\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n", kVertex, "orvx.OrvISA.sampleLCptr", 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(link(c.vertex, c.fragment));
    llvm::CallInst *call = onlyCall(c.stage, c.intrinsic);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->arg_size(), c.operands);
  }
}

TEST_F(TextureProgram, LevelZeroOutsideTheFragmentStage) {
  ASSERT_TRUE(link("#version 440\nin vec4 p;\nuniform sampler2DShadow s;\nuniform sampler2D t;\nout vec4 v;\n"
                   "void main() { v = vec4(texture(s, p.xyz)) + texture(t, p.xy); gl_Position = p; }\n",
                   "#version 440\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"));
  llvm::CallInst *level = onlyCall(kVertex, "orvx.OrvISA.sampleLptr");
  ASSERT_NE(level, nullptr);
  EXPECT_TRUE(isFloatConstant(level->getArgOperand(0), 0.0));
  llvm::CallInst *compare = onlyCall(kVertex, "orvx.OrvISA.sampleLCptr");
  ASSERT_NE(compare, nullptr);
  // ref, then the level 0.0, then u and v.
  EXPECT_FALSE(llvm::isa<llvm::Constant>(compare->getArgOperand(0)));
  EXPECT_TRUE(isFloatConstant(compare->getArgOperand(1), 0.0));
}

TEST_F(TextureProgram, RectangleCoordinatesAreScaledExceptForFetches) {
  ASSERT_TRUE(link(kPassVertex,
                   fragmentWith("uniform sampler2DRect r;", "texture(r, v.xy) + textureGrad(r, v.xy, v.xy, v.yx) + "
                                                            "texelFetch(r, ivec2(v.xy))")));
  std::vector<llvm::CallInst *> samples = callsTo(kFragment, "orvx.OrvISA.sampleptr");
  ASSERT_EQ(samples.size(), 2u) << "textureGrad on a rectangle is a plain sample";
  for (llvm::CallInst *call : samples)
    for (unsigned i = 0; i < 2; ++i) {
      auto *product = llvm::dyn_cast<llvm::BinaryOperator>(call->getArgOperand(i));
      ASSERT_NE(product, nullptr);
      EXPECT_EQ(product->getOpcode(), llvm::Instruction::FMul);
      auto *factor = llvm::dyn_cast<llvm::LoadInst>(product->getOperand(1));
      ASSERT_NE(factor, nullptr);
      EXPECT_EQ(factor->getPointerOperand()->stripInBoundsOffsets()->getName(), "TextureCorrUniformsRectSizesF");
    }
  llvm::CallInst *fetch = onlyCall(kFragment, "orvx.OrvISA.ldptr");
  ASSERT_NE(fetch, nullptr);
  EXPECT_FALSE(llvm::isa<llvm::BinaryOperator>(fetch->getArgOperand(0)));
}

TEST_F(TextureProgram, CubeLookupsAreNormalisedUnlessGradientsAreGiven) {
  ASSERT_TRUE(link(kPassVertex, fragmentWith("uniform samplerCube s;", "texture(s, v.xyz)")));
  std::vector<llvm::CallInst *> normalisations = callsTo(kFragment, "OGL.cubeCoordsNormalization");
  ASSERT_EQ(normalisations.size(), 1u);
  llvm::CallInst *sample = onlyCall(kFragment, "orvx.OrvISA.sampleptr");
  ASSERT_NE(sample, nullptr);
  for (unsigned i = 0; i < 3; ++i) {
    auto *element = llvm::dyn_cast<llvm::ExtractElementInst>(sample->getArgOperand(i));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->getVectorOperand(), normalisations[0]);
  }
}

TEST_F(TextureProgram, CubeGradientsSampleTheProjectedFace) {
  ASSERT_TRUE(link(kPassVertex, fragmentWith("uniform samplerCube s;", "textureGrad(s, v.xyz, v.xyz, v.zyx)")));
  EXPECT_TRUE(callsTo(kFragment, "OGL.cubeCoordsNormalization").empty());
  llvm::CallInst *call = onlyCall(kFragment, "orvx.OrvISA.sampleDptr");
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(call->arg_size(), 16u);
  // s, ds/dX, ds/dY, t, dt/dX, dt/dY and the face come from the merge
  // block's PHIs; the offsets are zero.
  for (unsigned i = 0; i < 7; ++i)
    EXPECT_TRUE(llvm::isa<llvm::PHINode>(call->getArgOperand(i))) << "operand " << i;
  for (unsigned i = 13; i < 16; ++i)
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(call->getArgOperand(i))->isZero());
}

TEST_F(TextureProgram, ProjectiveShadowLookupsDivideTheReference) {
  ASSERT_TRUE(link(kPassVertex, fragmentWith("uniform sampler2DShadow s;", "vec4(textureProj(s, v))")));
  llvm::CallInst *call = onlyCall(kFragment, "orvx.OrvISA.sampleCptr");
  ASSERT_NE(call, nullptr);
  for (unsigned i = 0; i < 3; ++i) {
    auto *quotient = llvm::dyn_cast<llvm::BinaryOperator>(call->getArgOperand(i));
    ASSERT_NE(quotient, nullptr) << "operand " << i;
    EXPECT_EQ(quotient->getOpcode(), llvm::Instruction::FDiv);
  }
}

TEST_F(TextureProgram, ConstantFetchOffsetsFoldIntoTheCoordinates) {
  ASSERT_TRUE(
      link(kPassVertex, fragmentWith("uniform sampler2D s;", "texelFetchOffset(s, ivec2(v.xy), 0, ivec2(2, 0))")));
  llvm::CallInst *call = onlyCall(kFragment, "orvx.OrvISA.ldptr");
  ASSERT_NE(call, nullptr);
  auto *sum = llvm::dyn_cast<llvm::BinaryOperator>(call->getArgOperand(0));
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->getOpcode(), llvm::Instruction::Add);
  EXPECT_EQ(llvm::cast<llvm::ConstantInt>(sum->getOperand(1))->getZExtValue(), 2u);
  EXPECT_FALSE(llvm::isa<llvm::BinaryOperator>(call->getArgOperand(1))) << "a zero offset is not added";
  for (unsigned i = 5; i < 8; ++i)
    EXPECT_TRUE(llvm::cast<llvm::ConstantInt>(call->getArgOperand(i))->isZero());
}

TEST_F(TextureProgram, AConstantSubscriptTakesOnlyTheWantedElement) {
  ASSERT_TRUE(link(kPassVertex, fragmentWith("uniform sampler2D s;", "vec4(texture(s, v.xy)[2])")));
  llvm::CallInst *call = onlyCall(kFragment, "orvx.OrvISA.sampleptr");
  ASSERT_NE(call, nullptr);
  std::vector<uint64_t> elements;
  for (llvm::User *user : call->users())
    if (auto *element = llvm::dyn_cast<llvm::ExtractElementInst>(user))
      elements.push_back(llvm::cast<llvm::ConstantInt>(element->getIndexOperand())->getZExtValue());
  std::sort(elements.begin(), elements.end());
  EXPECT_EQ(elements, (std::vector<uint64_t>{2}));
}

} // namespace
} // namespace qa
