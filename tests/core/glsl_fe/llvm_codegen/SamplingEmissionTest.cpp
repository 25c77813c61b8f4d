// Sampling intrinsic emission from a filled operand record: for every
// sample kind, the intrinsic's full name with its overload suffixes, the
// order of its operands (each operand a value of its own, so a swap shows)
// and its result type, in float and half; the texel-fetch offsets folded
// into the coordinates; the two-call multisample fetch; the four-call
// gathers; and the shape of the cube-face projection's IR.
#include "tests/core/glsl_fe/llvm_codegen/IrTestSupport.h"

#include "core/glsl_fe/llvm_codegen/SamplingEmission.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::closeAndVerify;
using test::EmittingGenerator;

// raw_string_ostream may hold text back in a buffer, so the result is taken from out.str(), which
// flushes into the string before it is copied out.
std::string samplingEmissionPrinted(const llvm::Type *type) {
  std::string text;
  llvm::raw_string_ostream out(text);
  type->print(out);
  return out.str();
}

/// The texture and sampler pointer types of a bound sampler 0.
llvm::PointerType *texturePointerType(llvm::LLVMContext &context) {
  // The address space 0x30000 is 196608 in decimal. LLVM writes a pointer overload as "p", the
  // address space and the pointee, which gives the "p196608v4f32" of kTextureSuffix.
  return llvm::PointerType::get(llvm::FixedVectorType::get(llvm::Type::getFloatTy(context), 4), 0x30000);
}
llvm::PointerType *samplerPointerType(llvm::LLVMContext &context) {
  // 0x80000 is 524288, and the i32 pointee supplies the rest of "p524288i32" in kSamplerSuffix.
  return llvm::PointerType::get(llvm::Type::getInt32Ty(context), 0x80000);
}
// Both suffixes are spelled out by hand, so a change to an address space or pointee in the two
// functions above needs the same change here, or the name comparisons below fail.
constexpr const char kTextureSuffix[] = "p196608v4f32";
constexpr const char kSamplerSuffix[] = "p524288i32";

/// The PHIs of the cube projection's merge block, in their order.
constexpr const char *kPhiNames[] = {"s", "t", "dsdx", "dsdy", "dtdx", "dtdy", "face"};

class SamplingEmission : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use the
  // generator without checking its status again.
  void SetUp() override { ASSERT_EQ(generator.status, 0u); }
  // The module is closed and verified after each test, so a test fails on malformed IR even if its
  // own expectations held. An empty string means no problem was reported.
  void TearDown() override { EXPECT_EQ(closeAndVerify(generator.module()), ""); }

  llvm::LLVMContext &context() { return generator.module().getContext(); }

  /// A value of \p type that nothing folds, known by \p name.
  llvm::Value *marker(llvm::Type *type, const std::string &name) {
    // The value is recorded by address. nameOf can therefore recognise it only if the emitter
    // passes on this very value; one wrapped in a cast or an addition no longer carries the name.
    llvm::Value *value = generator.variable(type);
    names[value] = name;
    return value;
  }

  /// A record whose every member is a marker; coordinates and level are
  /// i32 for the fetches.
  TextureOperands markedOperands(bool integerCoordinates) {
    // Only the coordinates and the level change type with integerCoordinates. The reference, bias
    // and gradients stay float, and the offsets, channel and sample index stay i32, so one record
    // can serve both fetches and samples.
    llvm::Type *f32 = llvm::Type::getFloatTy(context());
    llvm::Type *i32 = llvm::Type::getInt32Ty(context());
    llvm::Type *coordinate = integerCoordinates ? i32 : f32;
    TextureOperands o;
    o.reference = marker(f32, "ref");
    o.bias = marker(f32, "bias");
    o.level = marker(coordinate, "level");
    const char *coordinateNames[] = {"u", "v", "r", "ai"};
    for (uint32_t i = 0; i < 4; ++i)
      o.coordinates[i] = marker(coordinate, coordinateNames[i]);
    const char *axes[] = {"u", "v", "r"};
    // The first index is the axis and the second the screen direction: gradients[1][0] is "dvdx"
    // and gradients[1][1] is "dvdy".
    for (uint32_t i = 0; i < 3; ++i) {
      o.gradients[i][0] = marker(f32, std::string("d") + axes[i] + "dx");
      o.gradients[i][1] = marker(f32, std::string("d") + axes[i] + "dy");
    }
    const char *offsetNames[] = {"offU", "offV", "offW"};
    for (uint32_t i = 0; i < 3; ++i)
      o.offsets[i] = marker(i32, offsetNames[i]);
    // The eight values form four pairs, one for each gather: gather k takes goff(2k) and
    // goff(2k+1), so gather 2 takes goff4 and goff5.
    for (uint32_t i = 0; i < 8; ++i)
      o.gatherOffsets[i] = marker(i32, "goff" + std::to_string(i));
    o.channel = marker(i32, "channel");
    o.sampleIndex = marker(i32, "sampleIndex");
    o.texture = marker(texturePointerType(context()), "texture");
    o.sampler = marker(samplerPointerType(context()), "sampler");
    return o;
  }

  /// The name of an operand: its marker, "0.0" and "i0" for the zero
  /// constants, a PHI of the cube projection by its place, "m0" and "m1"
  /// for elements 0 and 1 of a control-surface read as i32.
  std::string nameOf(llvm::Value *value) {
    // Markers are looked up before the value's form is examined. What matches no case ends as "?",
    // which appears in no expected list, so an unforeseen operand shows as a mismatch in the
    // comparison.
    auto found = names.find(value);
    if (found != names.end())
      return found->second;
    // Only a positive zero of type float earns the name. A negative zero or a half zero gives "?",
    // so the rows that expect "0.0" also demand a float operand when the result is half.
    if (auto *constant = llvm::dyn_cast<llvm::ConstantFP>(value))
      return constant->isZero() && !constant->isNegative() && constant->getType()->isFloatTy() ? "0.0" : "?";
    // The width is part of the check: a zero of i1 or i64 is not "i0".
    if (auto *constant = llvm::dyn_cast<llvm::ConstantInt>(value))
      return constant->isZero() && constant->getType()->isIntegerTy(32) ? "i0" : "?";
    // A PHI is known only by its position among the PHIs of its own block: the third is "dsdx" and
    // the seventh "face". Reordering the PHIs in the merge block changes these names even if the
    // values are right, so kPhiNames has to follow that order.
    if (auto *phi = llvm::dyn_cast<llvm::PHINode>(value)) {
      uint32_t index = 0;
      for (llvm::PHINode &other : phi->getParent()->phis()) {
        if (&other == phi)
          return index < 7 ? kPhiNames[index] : "?";
        ++index;
      }
    }
    // Control-surface elements are traced backwards, from the bitcast to i32, through the
    // extracted element, to the call that produced the vector. The prefix of the callee's name
    // leaves its overload suffixes open, and the index becomes the digit, so element 1 is "m1".
    if (auto *cast = llvm::dyn_cast<llvm::BitCastInst>(value))
      if (cast->getType()->isIntegerTy(32))
        if (auto *element = llvm::dyn_cast<llvm::ExtractElementInst>(cast->getOperand(0))) {
          auto *call = llvm::dyn_cast<llvm::CallInst>(element->getVectorOperand());
          auto *index = llvm::dyn_cast<llvm::ConstantInt>(element->getIndexOperand());
          if (call && index && call->getCalledFunction()->getName().startswith("orvx.OrvISA.ldmcsptr."))
            return "m" + std::to_string(index->getZExtValue());
        }
    return "?";
  }

  // args() leaves out the callee, so the positions in the result are those of getArgOperand. The
  // callers compare the whole vector, which also catches a missing or surplus operand.
  std::vector<std::string> operandNames(llvm::CallInst *call) {
    std::vector<std::string> result;
    for (llvm::Value *operand : call->args())
      result.push_back(nameOf(operand));
    return result;
  }

  EmittingGenerator generator;
  // The map is filled by marker and is not cleared within a test. Each new record adds its own "u"
  // or "texture", so several values can share a name; that is no clash, since the address is the
  // key.
  std::map<const llvm::Value *, std::string> names;
};

/// One sample kind: the intrinsic (without its prefix) and the overload
/// suffixes after the result's, the operands, and whether the fetch
/// coordinates are integers.
struct KindRow {
  // The operation kind handed to the emitter as a plain number; it selects the intrinsic.
  uint32_t kind;
  // Non-zero only in the two cube rows, where the same kinds 274 and 300 expect the projected face
  // in place of the record's coordinates.
  TextureOpFlags flags;
  const char *intrinsic;
  // Stands between the result's suffix and the texture's. It is null for the two fetches, whose
  // names go straight from the result to the texture.
  const char *firstOverload;
  // Adds the sampler's suffix at the end of the name; false for the two fetches, whose operand
  // lists hold no sampler.
  bool withSampler;
  std::vector<const char *> operands;
  // Has a default so that the sampling rows can leave it out; only the two fetch rows set it.
  bool integerCoordinates = false;
};

// Operand order differs between the intrinsics in ways that are easy to miss. The level stands
// third in "ldptr", between v and r, but first in "sampleLptr", and each gradient pair follows its
// own coordinate. Row 269 expects zero constants for its offsets although the record holds
// variable ones. For row 270 in half the full name is
// "orvx.OrvISA.sampleptr.v4f16.f32.p196608v4f32.p524288i32".
const KindRow kKindRows[] = {
    {269, 0, "ldptr", nullptr, false, {"u", "v", "level", "r", "texture", "i0", "i0", "i0"}, true},
    {270, 0, "sampleptr", "f32", true, {"u", "v", "r", "ai", "0.0", "texture", "sampler", "offU", "offV", "offW"}},
    {277, 0, "sampleptr", "f32", true, {"u", "v", "r", "ai", "0.0", "texture", "sampler", "offU", "offV", "offW"}},
    {272, 0, "sampleBptr", "f32", true,
     {"bias", "u", "v", "r", "ai", "0.0", "texture", "sampler", "offU", "offV", "offW"}},
    {284, 0, "sampleBptr", "f32", true,
     {"bias", "u", "v", "r", "ai", "0.0", "texture", "sampler", "offU", "offV", "offW"}},
    {274, 0, "sampleDptr", "f32", true,
     {"u", "dudx", "dudy", "v", "dvdx", "dvdy", "r", "drdx", "drdy", "ai", "0.0", "texture", "sampler", "offU", "offV",
      "offW"}},
    {276, 0, "sampleLptr", "f32", true,
     {"level", "u", "v", "r", "ai", "texture", "sampler", "offU", "offV", "offW"}},
    {285, 0, "sampleLptr", "f32", true,
     {"level", "u", "v", "r", "ai", "texture", "sampler", "offU", "offV", "offW"}},
    {278, 0, "sampleCptr", "f32", true,
     {"ref", "u", "v", "r", "ai", "0.0", "texture", "sampler", "offU", "offV", "offW"}},
    {283, 0, "sampleCptr", "f32", true,
     {"ref", "u", "v", "r", "ai", "0.0", "texture", "sampler", "offU", "offV", "offW"}},
    {280, 0, "sampleLCptr", "f32", true,
     {"ref", "0.0", "u", "v", "r", "ai", "texture", "sampler", "offU", "offV", "offW"}},
    {281, 0, "sampleBCptr", "f32", true,
     {"ref", "bias", "u", "v", "r", "ai", "texture", "sampler", "offU", "offV", "offW"}},
    {286, 0, "sampleBCptr", "f32", true,
     {"ref", "bias", "u", "v", "r", "ai", "texture", "sampler", "offU", "offV", "offW"}},
    {282, 0, "sampleLCptr", "f32", true,
     {"ref", "level", "u", "v", "r", "ai", "texture", "sampler", "offU", "offV", "offW"}},
    {287, 0, "sampleLCptr", "f32", true,
     {"ref", "level", "u", "v", "r", "ai", "texture", "sampler", "offU", "offV", "offW"}},
    {295, 0, "ldmsptr", nullptr, false,
     {"sampleIndex", "m0", "m1", "u", "v", "r", "i0", "texture", "offU", "offV", "offW"}, true},
    {297, 0, "gather4ptr", "f32", true,
     {"u", "v", "r", "ai", "texture", "sampler", "offU", "offV", "offW", "channel"}},
    {298, 0, "lodptr", "f32", true, {"u", "v", "r", "ai", "texture", "sampler"}},
    {300, 0, "sampleDCptr", "f32", true,
     {"ref", "u", "dudx", "dudy", "v", "dvdx", "dvdy", "r", "drdx", "drdy", "ai", "texture", "sampler", "offU",
      "offV", "offW"}},
    {418, 0, "gather4Cptr", "f32", true,
     {"ref", "u", "v", "r", "ai", "texture", "sampler", "offU", "offV", "i0", "channel"}},
    {419, 0, "gather4POptr", "f32", true,
     {"u", "v", "goff0", "goff1", "r", "texture", "sampler", "offU", "offV", "i0", "channel"}},
    {420, 0, "gather4POCptr", "f32", true,
     {"ref", "u", "v", "goff0", "goff1", "r", "texture", "sampler", "offU", "offV", "i0", "channel"}},
    // Cube sampling with gradients takes the projected face; the record's
    // offsets are not used.
    {274, kSamplerCube, "sampleDptr", "f32", true,
     {"s", "dsdx", "dsdy", "t", "dtdx", "dtdy", "face", "0.0", "0.0", "ai", "0.0", "texture", "sampler", "i0", "i0",
      "i0"}},
    {300, kSamplerCube | kSamplerShadow, "sampleDCptr", "f32", true,
     {"ref", "s", "dsdx", "dsdy", "t", "dtdx", "dtdy", "face", "0.0", "0.0", "ai", "texture", "sampler", "i0", "i0",
      "i0"}},
};

/// Texture operation code 165 (a plain sample call): not a four-offset
/// gather, so kinds 419 and 420 take one call.
constexpr uint32_t kPlainCode = 165;

TEST_F(SamplingEmission, EveryKindCallsItsIntrinsicWithItsOperandsInOrder) {
  // Half precision may alter only the result's suffix and type. The expected operands are the same
  // in both passes, so coordinates and other float operands must not be narrowed.
  for (bool half : {false, true}) {
    for (const KindRow &row : kKindRows) {
      SCOPED_TRACE(std::to_string(row.kind) + (row.flags ? " cube" : "") + (half ? " half" : " float"));
      // Each row gets a fresh record, because the type of the coordinates depends on the row and
      // each operand must be distinct.
      TextureOperands o = markedOperands(row.integerCoordinates);
      llvm::Value *result = emitSamplingIntrinsic(*generator, kPlainCode, row.flags, row.kind, half, o);
      // The emitter returns null for a kind it has no form for, which a plain dyn_cast would not
      // accept; the assertion then ends the test before the call is used.
      auto *call = llvm::dyn_cast_or_null<llvm::CallInst>(result);
      ASSERT_NE(call, nullptr);
      std::string resultSuffix = half ? "v4f16" : "v4f32";
      // The suffixes have a fixed order: result, optional first overload, texture, optional
      // sampler. A suffix added out of turn would name a different intrinsic.
      std::string name = std::string("orvx.OrvISA.") + row.intrinsic + "." + resultSuffix;
      if (row.firstOverload)
        name += std::string(".") + row.firstOverload;
      name += std::string(".") + kTextureSuffix;
      if (row.withSampler)
        name += std::string(".") + kSamplerSuffix;
      EXPECT_EQ(call->getCalledFunction()->getName().str(), name);
      EXPECT_EQ(samplingEmissionPrinted(call->getType()), half ? "<4 x half>" : "<4 x float>");
      EXPECT_EQ(operandNames(call), std::vector<std::string>(row.operands.begin(), row.operands.end()));
      EXPECT_FALSE(call->hasName()) << "sampling calls are unnamed";
    }
  }
}

TEST_F(SamplingEmission, KindsWithoutAnIntrinsicEmitNothing) {
  TextureOperands o = markedOperands(false);
  // Apart from 0, these numbers lie between or just after the kinds of the table, so a range check
  // in place of exact kinds would show here. Null is the answer for "no such form"; the record
  // itself is fully filled.
  for (uint32_t kind : {0u, 271u, 279u, 296u, 299u, 421u})
    EXPECT_EQ(emitSamplingIntrinsic(*generator, kPlainCode, 0, kind, false, o), nullptr) << kind;
}

TEST_F(SamplingEmission, MultisampleFetchReadsTheControlSurfaceInFloatFirst) {
  for (bool half : {false, true}) {
    TextureOperands o = markedOperands(true);
    auto *fetch = llvm::cast<llvm::CallInst>(
        emitSamplingIntrinsic(*generator, kPlainCode, 0, kSampleMultisampleFetch, half, o));
    // Operand 1 of the sample fetch is "m0". Undoing its bitcast and its element extraction leads
    // back to the control-surface call, which the emitter does not return itself.
    auto *element = llvm::cast<llvm::ExtractElementInst>(llvm::cast<llvm::BitCastInst>(fetch->getArgOperand(1))->getOperand(0));
    auto *mcs = llvm::cast<llvm::CallInst>(element->getVectorOperand());
    // The expected name holds v4f32 in both passes. The elements are reinterpreted as i32, which
    // needs 32-bit floats; a half element could not be bitcast to that width.
    EXPECT_EQ(mcs->getCalledFunction()->getName().str(), std::string("orvx.OrvISA.ldmcsptr.v4f32.") + kTextureSuffix);
    EXPECT_EQ(samplingEmissionPrinted(mcs->getType()), "<4 x float>") << "the control-surface read stays float";
    EXPECT_EQ(operandNames(mcs),
              (std::vector<std::string>{"u", "v", "r", "i0", "texture", "offU", "offV", "offW"}));
  }
  // The five-wide form widens the sample fetch's result only.
  TextureOperands o = markedOperands(true);
  // emitMultisampleFetch is called directly here, since the result type to check depends on
  // arguments that emitSamplingIntrinsic does not take.
  llvm::Value *wide = emitMultisampleFetch(*generator, o.coordinates[0], o.coordinates[1], o.coordinates[2],
                                           o.sampleIndex, o.texture, o.offsets[0], o.offsets[1], o.offsets[2], true,
                                           true);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(samplingEmissionPrinted(wide->getType()), "<5 x float>");
}

TEST_F(SamplingEmission, ConstantFetchOffsetsFoldIntoTheCoordinates) {
  llvm::IRBuilder<> &builder = generator.builder();
  // Variable coordinates: the constant non-zero offsets are added, without
  // wrap flags; a zero offset adds nothing; the offsets passed are zero.
  TextureOperands o = markedOperands(true);
  // The three offsets cover a positive, a zero and a negative value, each as a constant; the
  // coordinates remain variables, so a sum has to appear as an instruction.
  o.offsets[0] = builder.getInt32(3);
  o.offsets[1] = builder.getInt32(0);
  o.offsets[2] = builder.getInt32(-2);
  auto *call = llvm::cast<llvm::CallInst>(emitSamplingIntrinsic(*generator, 178, 0, kSampleFetch, false, o));
  const struct {
    uint32_t operand;
    const char *coordinate;
    int64_t offset;
  } added[] = {{0, "u", 3}, {3, "r", -2}};
  // Operand 3 is r, not operand 2, because the level stands between v and r in this call.
  for (const auto &a : added) {
    // A coordinate that was passed on unchanged is a marker and not an addition with the named
    // coordinate on its left, so a forgotten offset fails in this loop.
    auto *sum = llvm::dyn_cast<llvm::BinaryOperator>(call->getArgOperand(a.operand));
    ASSERT_NE(sum, nullptr) << a.coordinate;
    EXPECT_EQ(sum->getOpcode(), llvm::Instruction::Add);
    EXPECT_FALSE(sum->hasNoSignedWrap() || sum->hasNoUnsignedWrap());
    EXPECT_EQ(nameOf(sum->getOperand(0)), a.coordinate);
    // The constant is read with its sign. The i32 for -2 has the bits 0xFFFFFFFE and would come
    // out as 4294967294 if it were zero-extended.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(sum->getOperand(1))->getSExtValue(), a.offset);
  }
  // The v operand must be the marker itself, since an addition of zero would be named "?".
  EXPECT_EQ(nameOf(call->getArgOperand(1)), "v");
  // Operands 5 to 7 are the call's own offsets. They have to be zero once the values are in the
  // coordinates, or each offset would be applied twice.
  for (uint32_t i = 5; i < 8; ++i)
    EXPECT_EQ(nameOf(call->getArgOperand(i)), "i0");

  // Constant coordinates fold to constants.
  TextureOperands c = markedOperands(true);
  // Each expected value is the sum of its column: 5 + 1 = 6, 6 + 0 = 6 and 7 + 2 = 9.
  const int32_t coordinates[3] = {5, 6, 7}, offsets[3] = {1, 0, 2}, expected[3] = {6, 6, 9};
  for (uint32_t i = 0; i < 3; ++i) {
    c.coordinates[i] = builder.getInt32(uint32_t(coordinates[i]));
    c.offsets[i] = builder.getInt32(uint32_t(offsets[i]));
  }
  auto *folded = llvm::cast<llvm::CallInst>(emitSamplingIntrinsic(*generator, 178, 0, kSampleFetch, false, c));
  // Maps u, v and r to their places in the call; place 2 is skipped because it holds the level.
  const uint32_t coordinateOperands[3] = {0, 1, 3};
  for (uint32_t i = 0; i < 3; ++i) {
    auto *value = llvm::dyn_cast<llvm::ConstantInt>(folded->getArgOperand(coordinateOperands[i]));
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(value->getSExtValue(), expected[i]) << i;
  }
}

TEST_F(SamplingEmission, FourOffsetGathersAssembleTheFourthComponentOfEachGather) {
  const struct {
    const char *what;
    uint32_t kind;
    TextureOpFlags flags;
    const char *intrinsic;
    // Place of the first gather offset in the call. It is 2 after u and v, and 3 when the depth
    // reference stands in front of them. The second offset and the layer follow directly.
    uint32_t firstOffset;
    // The array forms expect the record's r coordinate as the layer; the others expect a constant
    // zero, although the record holds an r there too.
    const char *layer;
  } cases[] = {
      {"gather", kSampleGatherOffsets, 0, "gather4POptr", 2, "0.0"},
      {"array gather", kSampleGatherOffsets, kSamplerArray, "gather4POptr", 2, "r"},
      {"compare gather", kSampleGatherOffsetsCompare, kSamplerShadow, "gather4POCptr", 3, "0.0"},
      {"array compare gather", kSampleGatherOffsetsCompare, kSamplerShadow | kSamplerArray, "gather4POCptr", 3, "r"},
  };
  for (const auto &c : cases) {
    for (bool half : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (half ? " half" : ""));
      TextureOperands o = markedOperands(false);
      llvm::Value *result = emitSamplingIntrinsic(*generator, 182, c.flags, c.kind, half, o);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(samplingEmissionPrinted(result->getType()), "<4 x float>") << "always float";
      // Walk the insertions back from component 3 to component 0.
      llvm::Value *chain = result;
      // The last insertion is the outermost value, so the walk starts at component 3 and goes
      // inwards through operand 0. For k = 3 the gather must use goff6 and goff7, for k = 0 goff0
      // and goff1.
      for (int k = 3; k >= 0; --k) {
        auto *insert = llvm::dyn_cast<llvm::InsertElementInst>(chain);
        ASSERT_NE(insert, nullptr) << k;
        // Only the beginning is compared, because LLVM appends a number when a name is already
        // taken in the function.
        EXPECT_TRUE(insert->getName().startswith("call_inst"));
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(insert->getOperand(2))->getZExtValue(), uint64_t(k));
        auto *element = llvm::cast<llvm::ExtractElementInst>(insert->getOperand(1));
        // The index inside each gather is 3 for all four calls, while the index of the insertion
        // is k. The two are easily confused, as they agree only for the last gather.
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(element->getIndexOperand())->getZExtValue(), 3u);
        auto *call = llvm::cast<llvm::CallInst>(element->getVectorOperand());
        EXPECT_EQ(call->getCalledFunction()->getName().str(), std::string("orvx.OrvISA.") + c.intrinsic +
                                                                  ".v4f32.f32." + kTextureSuffix + "." +
                                                                  kSamplerSuffix);
        EXPECT_EQ(nameOf(call->getArgOperand(c.firstOffset)), "goff" + std::to_string(2 * k));
        EXPECT_EQ(nameOf(call->getArgOperand(c.firstOffset + 1)), "goff" + std::to_string(2 * k + 1));
        EXPECT_EQ(nameOf(call->getArgOperand(c.firstOffset + 2)), c.layer);
        chain = insert->getOperand(0);
      }
      // After four steps the chain must end at the undefined vector it was built on; a fifth
      // insertion would remain here.
      EXPECT_TRUE(llvm::isa<llvm::UndefValue>(chain));
    }
  }
}

//===-- The cube-face projection's IR -----------------------------------===//

TEST_F(SamplingEmission, CubeProjectionDividesByTheAbsoluteAxisAndMergesInFaceOrder) {
  TextureOperands o = markedOperands(false);
  // The entry block has to be noted before the projection is emitted, because the projection adds
  // blocks and leaves the builder in the last of them.
  llvm::BasicBlock *entry = generator.builder().GetInsertBlock();
  llvm::Function *function = entry->getParent();
  CubeFaceProjection projection = projectCubeGradients(*generator, o);
  llvm::BasicBlock *merge = generator.builder().GetInsertBlock();

  // The eleven blocks follow the entry in the order they are filled.
  std::vector<llvm::BasicBlock *> blocks;
  // The flag is updated at the end of each pass, so the entry block itself is not collected, only
  // the blocks behind it. The limit of eleven keeps later blocks out, and a smaller number fails
  // the assertion below.
  bool after = false;
  for (llvm::BasicBlock &block : *function) {
    if (after && blocks.size() < 11)
      blocks.push_back(&block);
    after = after || &block == entry;
  }
  ASSERT_EQ(blocks.size(), 11u);
  EXPECT_EQ(blocks[10], merge);
  // Names for the indices into blocks. They repeat the order in which the blocks stand in the
  // function, so a change in that order has to be made here as well.
  enum { ZMajor, PlusZ, MinusZ, NotZ, YMajor, PlusY, MinusY, XMajor, PlusX, MinusX, Merge };

  // Each major-axis block makes eight quotients, all by |axis|.
  const struct {
    int block;
    const char *axis;
  } majors[] = {{ZMajor, "r"}, {YMajor, "v"}, {XMajor, "u"}};
  // The divisor is operand 1 of each division. It must be the fabs of the unchanged coordinate
  // marker: |r| in the Z block, |v| in the Y block and |u| in the X block.
  for (const auto &m : majors) {
    SCOPED_TRACE(m.axis);
    uint32_t divisions = 0;
    for (llvm::Instruction &instruction : *blocks[m.block]) {
      if (instruction.getOpcode() != llvm::Instruction::FDiv)
        continue;
      ++divisions;
      auto *fabs = llvm::dyn_cast<llvm::IntrinsicInst>(instruction.getOperand(1));
      ASSERT_NE(fabs, nullptr);
      EXPECT_EQ(fabs->getIntrinsicID(), llvm::Intrinsic::fabs);
      EXPECT_EQ(nameOf(fabs->getArgOperand(0)), m.axis);
    }
    EXPECT_EQ(divisions, 8u);
  }

  // Negations are fsub -0.0, x; nothing is an fneg.
  uint32_t negations = 0;
  // Subtracting from -0.0 flips the sign of a zero too: -0.0 - 0.0 is -0.0, whereas 0.0 - 0.0
  // would be +0.0. The loop covers the whole function and counts only subtractions whose left side
  // is the negative zero; the final check asks for at least one.
  for (llvm::Instruction &instruction : llvm::instructions(*function)) {
    EXPECT_NE(instruction.getOpcode(), llvm::Instruction::FNeg);
    if (instruction.getOpcode() == llvm::Instruction::FSub)
      if (auto *zero = llvm::dyn_cast<llvm::ConstantFP>(instruction.getOperand(0)))
        negations += zero->isZero() && zero->isNegative();
  }
  EXPECT_GT(negations, 0u);

  // Seven float PHIs, incoming from +X, -X, +Y, -Y, +Z, -Z; the face PHI
  // takes 0.0 to 5.0 from them.
  const int incoming[6] = {PlusX, MinusX, PlusY, MinusY, PlusZ, MinusZ};
  // The values are checked to be PHIs of the merge block because that block follows all six faces;
  // a value from a single face's block would not be available on the other paths.
  for (uint32_t v = 0; v < kCubeFaceValueCount; ++v) {
    auto *phi = llvm::dyn_cast<llvm::PHINode>(projection.values[v]);
    ASSERT_NE(phi, nullptr);
    EXPECT_EQ(phi->getParent(), merge);
    EXPECT_TRUE(phi->getType()->isFloatTy());
    ASSERT_EQ(phi->getNumIncomingValues(), 6u);
    for (uint32_t i = 0; i < 6; ++i)
      EXPECT_EQ(phi->getIncomingBlock(i), blocks[incoming[i]]) << v << " " << i;
  }
  // The position of an incoming block is also its face number: PlusY is entry 2 and must bring
  // 2.0, MinusZ is entry 5 and must bring 5.0.
  auto *face = llvm::cast<llvm::PHINode>(projection.values[kCubeFace]);
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(llvm::cast<llvm::ConstantFP>(face->getIncomingValue(i))->getValueAPF().convertToFloat(), float(i));
}

} // namespace
} // namespace qa
