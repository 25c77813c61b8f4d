// Image, atomic-counter and memory-atomic lowering: whole programs compiled
// by the real front end and linked by the program link entry, on a platform
// of a chosen render-core family, whose image and atomic calls become the
// GPU's surface and atomic intrinsics with their operands in the back
// end's order, and whose typed reads on family 11 record their second
// bindings.
#include "tests/core/glsl_fe/llvm_codegen/LinkedProgramFixture.h"

#include "core/context/Settings.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

/// One linked program's stage modules, read back from their bitcode, on a
/// platform of the chosen render-core family.
class ImageProgram : public LinkedProgramFixture {
protected:
  // Both blocks are cleared before anything is set: the lowering may read fields that no test
  // fills, and clearing the platform block after the pointer assignment would wipe the link to the
  // interface block.
  ImageProgram() {
    std::memset(&interface, 0, sizeof interface);
    std::memset(&platform, 0, sizeof platform);
    platform.interface = &interface;
    compilers.context->platform = &platform;
  }
  // The outputs are released while the context still has its platform. The pointer is then cleared
  // because the platform block is a member of this class and dies before the base class that holds
  // the compilers.
  ~ImageProgram() override {
    releaseOutputs();
    compilers.context->platform = nullptr;
  }

  // The family is stored in two places, the interface block and the platform block, and both must
  // agree whichever one the lowering consults. Call it before linking; a module that is already
  // linked does not change.
  void setFamily(int32_t family) {
    interface.platform.eRenderCoreFamily = CoreFamily(family);
    platform.platform.eRenderCoreFamily = CoreFamily(family);
  }

  /// Links \p sources; true when the program linked and every module reads
  /// back and verifies.
  bool link(const std::vector<StageSource> &sources) { return linkProgram(sources) && allVerify(); }
  // The body is a complete compute source, normally built by computeWith, and not just the inside
  // of main.
  bool linkCompute(const std::string &body) { return link({{kCompute, body}}); }

  VxcInterface interface;
  ShaderPlatformBlock platform;
};

// Unlike the kInvocation tests, a body passed here gets no coordinate for free: tests that need p
// put kInvocation in front of their statements.
std::string computeWith(const std::string &declarations, const std::string &body) {
  return "#version 440\nlayout(local_size_x = 1) in;\n" + declarations + "\nvoid main() {\n" + body + "\n}\n";
}

/// Sets one settings value for the life of the object.
class ScopedSetting {
public:
  // The old value is saved in the initialiser list, before the body overwrites it. Inside the body
  // the name means the parameter, which refers to the same object as the member.
  ScopedSetting(int32_t &field, int32_t value) : field(field), saved(field) { field = value; }
  ~ScopedSetting() { field = saved; }
  // A copy would restore the saved value a second time, possibly over a newer setting, so copying
  // is ruled out.
  ScopedSetting(const ScopedSetting &) = delete;
  ScopedSetting &operator=(const ScopedSetting &) = delete;

private:
  int32_t &field;
  int32_t saved;
};

// Null and non-constant values give false, so callers need no check of their own. The comparison
// is sign-extended: an i32 with all bits set equals -1 here, not 4294967295.
bool isInt(llvm::Value *value, int64_t expected) {
  auto *constant = llvm::dyn_cast_or_null<llvm::ConstantInt>(value);
  return constant && constant->getSExtValue() == expected;
}

/// The bits of a float constant; a sentinel for anything else.
uint64_t floatBits(llvm::Value *value) {
  // Comparing bits instead of values tells 0.0 (0) from -0.0 (0x80000000) and lets integer data
  // carried in float operands be checked exactly. A 32-bit float can never equal the 64-bit
  // sentinel, so a computed value fails against any expected float pattern.
  auto *constant = llvm::dyn_cast_or_null<llvm::ConstantFP>(value);
  return constant ? constant->getValueAPF().bitcastToAPInt().getZExtValue() : ~uint64_t(0);
}

/// \p value with casts stripped.
llvm::Value *throughCasts(llvm::Value *value) {
  // Follows a whole chain of casts, including ones that change the value such as truncations, so
  // it shows where a value came from and not that it arrived unchanged. A null value ends the loop
  // and is returned.
  while (auto *cast = llvm::dyn_cast_or_null<llvm::CastInst>(value))
    value = cast->getOperand(0);
  return value;
}

/// True when \p value is element \p index of the result of \p call.
bool isElementOf(llvm::Value *value, llvm::CallInst *call, uint64_t index) {
  // The vector operand must be the very call given, so an element taken from a copy or a rebuilt
  // vector does not count, nor does one whose index is computed.
  auto *extract = llvm::dyn_cast_or_null<llvm::ExtractElementInst>(throughCasts(value));
  return extract && extract->getVectorOperand() == call && isInt(extract->getIndexOperand(), int64_t(index));
}

// Null gives false. Tests rely on this: they pass the result of a dyn_cast straight in, and the
// assertion then also guards the dereference on the following line.
bool isBinary(llvm::Value *value, llvm::Instruction::BinaryOps opcode) {
  auto *instruction = llvm::dyn_cast_or_null<llvm::BinaryOperator>(value);
  return instruction && instruction->getOpcode() == opcode;
}

// Keeping the coordinate dependent on the invocation stops x and y from folding to constants, so
// the constants that tests look for in other operands stand out.
constexpr const char kInvocation[] = "ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n";

//===-- Image loads, stores and atomics ---------------------------------===//

TEST_F(ImageProgram, LoadsFillTheComponentsTheirFormatLacks) {
  setFamily(12);
  struct Case {
    const char *what;
    const char *declarations;
    // Entry j - 1 describes component j; component 0 always comes from the read and has no entry.
    // All ones marks a component that the format does supply. For rg32f that means y from the
    // read, z 0 and w 0x3F800000, the bits of 1.0f. Integer images expect the bare pattern 1 for
    // w, since the write takes integers as float bits.
    uint64_t missing[3];
  } cases[] = {
      {"r32f", "layout(r32f) uniform image2D src;\nlayout(rgba32f) uniform writeonly image2D dst;",
       {0, 0, 0x3F800000}},
      {"r32i", "layout(r32i) uniform iimage2D src;\nlayout(rgba32i) uniform writeonly iimage2D dst;", {0, 0, 1}},
      {"r32ui", "layout(r32ui) uniform uimage2D src;\nlayout(rgba32ui) uniform writeonly uimage2D dst;", {0, 0, 1}},
      {"rg32f", "layout(rg32f) uniform image2D src;\nlayout(rgba32f) uniform writeonly image2D dst;",
       {~uint64_t(0), 0, 0x3F800000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(linkCompute(computeWith(c.declarations, std::string(kInvocation) +
                                                            "imageStore(dst, p, imageLoad(src, p));")));
    // The name given is only the start of the declared one, which goes on with a suffix for the
    // pointer type. Exactly one read and one write must exist, otherwise the operand checks could
    // look at the wrong call.
    llvm::CallInst *read = onlyCall(kCompute, "orvx.OrvISA.typedread");
    llvm::CallInst *write = onlyCall(kCompute, "orvx.OrvISA.typedwrite");
    ASSERT_TRUE(read && write);
    // pointer, x, y, z, 0, then the four components as float bits.
    ASSERT_EQ(write->arg_size(), 9u);
    // The elements must come from this read directly, with nothing but casts in between, which
    // also proves that the components were not swapped.
    EXPECT_TRUE(isElementOf(write->getArgOperand(5), read, 0)) << dump(kCompute);
    for (uint32_t j = 1; j < 4; ++j)
      if (c.missing[j - 1] == ~uint64_t(0))
        EXPECT_TRUE(isElementOf(write->getArgOperand(5 + j), read, j));
      else
        EXPECT_EQ(floatBits(write->getArgOperand(5 + j)), c.missing[j - 1]) << "component " << j;
  }
}

// The front end refuses a load from an image without a format, so the
// compiled tree's image loses its format before the link: none of the four
// components may then come from the read.
TEST_F(ImageProgram, ALoadFromAnImageWithoutAFormatGivesZeroZeroZeroOne) {
  setFamily(12);
  // The hook changes the compiled tree before linking, so the source still passes the front end
  // with its r32f format.
  editCompiled = [](TreeNode &root) {
    TreeTraverser walk;
    walk.visitSymbol = [](SymbolNode *node, TreeTraverser *) {
      // Matching by name leaves dst with its format, so the write below is lowered as usual.
      // Symbols may have no name, hence the null test before the comparison.
      if (node->name && node->name->equals("src"))
        node->type->qualifiers.imageFormat = 0;
    };
    traverseTree(&root, &walk);
  };
  const char *declarations = "layout(r32f) uniform image2D src;\nlayout(rgba32f) uniform writeonly image2D dst;";
  ASSERT_TRUE(
      linkCompute(computeWith(declarations, std::string(kInvocation) + "imageStore(dst, p, imageLoad(src, p));")));
  llvm::CallInst *write = onlyCall(kCompute, "orvx.OrvISA.typedwrite");
  ASSERT_TRUE(write);
  // pointer, x, y, z, 0, then the four components as float bits.
  ASSERT_EQ(write->arg_size(), 9u);
  // Every expected value is a constant, and floatBits answers its sentinel for anything computed,
  // so a component still taken from a read fails here without a separate search for reads.
  const uint64_t expected[4] = {0, 0, 0, 0x3F800000};
  for (uint32_t j = 0; j < 4; ++j)
    EXPECT_EQ(floatBits(write->getArgOperand(5 + j)), expected[j]) << "component " << j << "\n" << dump(kCompute);
}

TEST_F(ImageProgram, ReadOnlyImagesLoadThroughTheSampler) {
  setFamily(12);
  struct Case {
    const char *qualifiers;
    int32_t disableSetting;
    // The sampler path needs all of these at once: readonly, neither coherent nor volatile, and
    // the setting at 0. The rows drop one condition at a time; restrict makes no difference.
    bool throughSampler;
  } cases[] = {
      {"readonly", 0, true},           {"readonly restrict", 0, true}, {"readonly coherent", 0, false},
      {"readonly volatile", 0, false}, {"", 0, false},                 {"readonly", 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.qualifiers) + (c.disableSetting ? " with the setting" : ""));
    // The value must be in place before the link, which is when the lowering chooses the path. It
    // is written for the 0 rows too, so the result does not hang on the default, and it is
    // restored at the end of each round even when an assertion leaves the test early.
    ScopedSetting setting(settings().OGL_disableSamplerReadonlyImageLoad, c.disableSetting);
    ASSERT_TRUE(linkCompute(computeWith(std::string("layout(rgba32f) uniform ") + c.qualifiers +
                                            " image2D src;\nlayout(rgba32f) uniform writeonly image2D dst;",
                                        std::string(kInvocation) + "imageStore(dst, p, imageLoad(src, p));")));
    // The two paths exclude each other: a load that goes through the sampler must leave no typed
    // read behind, and the other way round.
    EXPECT_EQ(callsTo(kCompute, "orvx.OrvISA.typedread").size(), c.throughSampler ? 0u : 1u);
    std::vector<llvm::CallInst *> loads = callsTo(kCompute, "orvx.OrvISA.ldptr");
    // An assertion, because the first element is taken below.
    ASSERT_EQ(loads.size(), c.throughSampler ? 1u : 0u);
    if (!c.throughSampler)
      continue;
    llvm::CallInst *load = loads[0];
    // x, y, level 0, layer, the image pointer, three zero offsets.
    ASSERT_EQ(load->arg_size(), 8u);
    EXPECT_TRUE(load->getCalledFunction()->getName().startswith("orvx.OrvISA.ldptr.v4f32.p"));
    // An image load names no mip level, so the level operand must be a constant zero and not a
    // computed level of detail.
    EXPECT_TRUE(isInt(load->getArgOperand(2), 0));
    EXPECT_TRUE(isInt(load->getArgOperand(3), 0)) << "a 2D image has layer 0";
    // The sampler load must still take its pointer from the same kind of buffer-pointer call as
    // other resources; a pointer from elsewhere fails the cast.
    auto *pointer = llvm::dyn_cast<llvm::CallInst>(load->getArgOperand(4));
    ASSERT_NE(pointer, nullptr);
    EXPECT_TRUE(pointer->getCalledFunction()->getName().startswith("orvx.OrvISA.GetBufferPtr"));
    for (unsigned i = 5; i < 8; ++i)
      EXPECT_TRUE(isInt(load->getArgOperand(i), 0));
  }
}

TEST_F(ImageProgram, ASampleIndexIsTheThirdCoordinateOrFoldsIntoTheLayer) {
  setFamily(12);
  // The multisample images come in float and integer kinds because the loads and stores here use
  // float images while the atomics need r32i ones. The layer is 5 and the sample 3 throughout, so
  // a swap of the two shows up.
  const std::string declarations = "layout(rgba32f) uniform image2DMS ms;\n"
                                   "layout(r32i) uniform iimage2DMS msi;\n"
                                   "layout(rgba32f) uniform image2DMSArray msa;\n"
                                   "layout(r32i) uniform iimage2DMSArray msai;\n"
                                   "layout(rgba32f) uniform writeonly image2D dst;";
  struct Case {
    const char *what;
    const char *call;
    const char *intrinsic;
    bool array;
  } cases[] = {
      {"load", "imageStore(dst, p, imageLoad(ms, p, 3));", "orvx.OrvISA.typedread", false},
      {"store", "imageStore(ms, p, 3, vec4(1.0));", "orvx.OrvISA.typedwrite", false},
      {"atomic", "imageAtomicAdd(msi, p, 3, 1);", "orvx.OrvISA.dwordatomictyped", false},
      {"compare and swap", "imageAtomicCompSwap(msi, p, 3, 1, 2);", "orvx.OrvISA.cmpxchgatomictyped", false},
      {"array load", "imageStore(dst, p, imageLoad(msa, ivec3(p, 5), 3));", "orvx.OrvISA.typedread", true},
      {"array store", "imageStore(msa, ivec3(p, 5), 3, vec4(1.0));", "orvx.OrvISA.typedwrite.p", true},
      {"array atomic", "imageAtomicAdd(msai, ivec3(p, 5), 3, 1);", "orvx.OrvISA.dwordatomictyped", true},
      {"array compare and swap", "imageAtomicCompSwap(msai, ivec3(p, 5), 3, 1, 2);",
       "orvx.OrvISA.cmpxchgatomictyped", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(linkCompute(computeWith(declarations, std::string(kInvocation) + c.call)));
    std::vector<llvm::CallInst *> calls = callsTo(kCompute, c.intrinsic);
    // The load case also writes dst, which is no multisample image.
    llvm::CallInst *call = nullptr;
    // Operand 3 is z in all four intrinsics. It is a constant 3 for a plain multisample image and
    // an instruction for an array, and isInt is false against 0 for both. A lowering that drops
    // the sample leaves z at 0, so no call is chosen and the assertion below prints the module.
    for (llvm::CallInst *candidate : calls)
      if (!isInt(candidate->getArgOperand(3), 0))
        call = candidate;
    ASSERT_NE(call, nullptr) << dump(kCompute);
    llvm::Value *layer = call->getArgOperand(3);
    if (!c.array) {
      EXPECT_TRUE(isInt(layer, 3)) << "the sample is the third coordinate";
      // Without layers the sample needs no scaling, so asking for the sample info would be wasted
      // work.
      EXPECT_TRUE(callsTo(kCompute, "orvx.OrvISA.sampleinfoptr").empty());
      continue;
    }
    // layer * (1 << (info[3] - 1)) + sample
    auto *sum = llvm::dyn_cast<llvm::BinaryOperator>(layer);
    ASSERT_TRUE(isBinary(sum, llvm::Instruction::Add)) << dump(kCompute);
    EXPECT_TRUE(isInt(sum->getOperand(1), 3));
    auto *product = llvm::dyn_cast<llvm::BinaryOperator>(sum->getOperand(0));
    ASSERT_TRUE(isBinary(product, llvm::Instruction::Mul));
    EXPECT_TRUE(isInt(product->getOperand(0), 5));
    auto *step = llvm::dyn_cast<llvm::BinaryOperator>(product->getOperand(1));
    ASSERT_TRUE(isBinary(step, llvm::Instruction::Shl));
    EXPECT_TRUE(isInt(step->getOperand(0), 1));
    auto *less = llvm::dyn_cast<llvm::BinaryOperator>(step->getOperand(1));
    ASSERT_TRUE(isBinary(less, llvm::Instruction::Sub));
    EXPECT_TRUE(isInt(less->getOperand(1), 1));
    llvm::CallInst *info = onlyCall(kCompute, "orvx.OrvISA.sampleinfoptr");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(isElementOf(less->getOperand(0), info, 3));
    // Comparing the pointer values themselves shows that the step belongs to the image being
    // accessed; the info of another image could describe a different sample count.
    EXPECT_EQ(info->getArgOperand(0), call->getArgOperand(0)) << "the sample info of the accessed image";
  }
}

TEST_F(ImageProgram, EachImageAtomicBecomesItsIntrinsicAndOperationCode) {
  setFamily(12);
  const std::string declarations = "layout(r32i) uniform iimage2D si;\nlayout(r32ui) uniform uimage2D ui;";
  struct Case {
    const char *call;
    // Signedness matters for minimum and maximum only: the same GLSL name gives 11 on an iimage2D
    // and 14 on a uimage2D for the minimum, 12 and 13 for the maximum. Add keeps code 0 for both
    // kinds.
    int64_t operation;
  } cases[] = {
      {"imageAtomicAdd(si, p, 7)", 0},      {"imageAtomicAdd(ui, p, 7u)", 0},     {"imageAtomicMin(si, p, 7)", 11},
      {"imageAtomicMin(ui, p, 7u)", 14},    {"imageAtomicMax(si, p, 7)", 12},     {"imageAtomicMax(ui, p, 7u)", 13},
      {"imageAtomicAnd(ui, p, 7u)", 8},     {"imageAtomicOr(si, p, 7)", 9},       {"imageAtomicXor(ui, p, 7u)", 10},
      {"imageAtomicExchange(si, p, 7)", 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    // The shader discards the atomic's result, so the case also shows that the call is kept for
    // its effect on the image alone.
    ASSERT_TRUE(linkCompute(computeWith(declarations, std::string(kInvocation) + c.call + ";")));
    llvm::CallInst *call = onlyCall(kCompute, "orvx.OrvISA.dwordatomictyped");
    ASSERT_NE(call, nullptr);
    // pointer, x, y, z, data, operation.
    ASSERT_EQ(call->arg_size(), 6u);
    // The coordinate of a 2D image has no third part, so z is filled with 0 to keep data and
    // operation at their fixed places.
    EXPECT_TRUE(isInt(call->getArgOperand(3), 0));
    EXPECT_TRUE(isInt(call->getArgOperand(4), 7));
    EXPECT_TRUE(isInt(call->getArgOperand(5), c.operation));
  }
  // Compare and swap has an intrinsic of its own with no operation code: the last two operands are
  // both data. The distinct values 5 and 9 reveal a swapped pair, which would still verify because
  // both are i32.
  ASSERT_TRUE(linkCompute(computeWith(declarations, std::string(kInvocation) + "imageAtomicCompSwap(si, p, 5, 9);")));
  llvm::CallInst *swap = onlyCall(kCompute, "orvx.OrvISA.cmpxchgatomictyped");
  ASSERT_NE(swap, nullptr);
  ASSERT_EQ(swap->arg_size(), 6u);
  EXPECT_TRUE(isInt(swap->getArgOperand(4), 5)) << "the comparand first";
  EXPECT_TRUE(isInt(swap->getArgOperand(5), 9));
}

TEST_F(ImageProgram, AFloatExchangeBitcastsItsDataAndItsResult) {
  setFamily(12);
  // The result is used in a store, so the conversion back to float has to appear in the module.
  ASSERT_TRUE(linkCompute(computeWith("layout(r32f) uniform image2D f;\nlayout(rgba32f) uniform writeonly image2D dst;",
                                      std::string(kInvocation) +
                                          "imageStore(dst, p, vec4(imageAtomicExchange(f, p, 2.5)));")));
  llvm::CallInst *call = onlyCall(kCompute, "orvx.OrvISA.dwordatomictyped");
  ASSERT_NE(call, nullptr);
  // 2.5 is 1.25 * 2, which gives 0x40200000 as a float. The data operand is an i32, so it must
  // hold this pattern; a numeric conversion would have passed 2 instead.
  EXPECT_TRUE(isInt(call->getArgOperand(4), 0x40200000)) << "the bits of 2.5";
  EXPECT_TRUE(isInt(call->getArgOperand(5), 6));
  // The call returns an i32 and may have several users, so one bitcast to float among them is
  // enough.
  bool floatResult = false;
  for (llvm::User *user : call->users())
    if (auto *cast = llvm::dyn_cast<llvm::BitCastInst>(user))
      floatResult = floatResult || cast->getType()->isFloatTy();
  EXPECT_TRUE(floatResult) << dump(kCompute);
}

TEST_F(ImageProgram, ASelectedComponentIsTheLoadsElementAndAComputedOneTakesTheGeneralPath) {
  setFamily(12);
  const std::string declarations =
      "layout(rgba32f) uniform image2D src;\nlayout(std430) buffer B { float f; } b;\nuniform int k;";
  ASSERT_TRUE(linkCompute(computeWith(declarations, std::string(kInvocation) + "b.f = imageLoad(src, p).z;")));
  llvm::CallInst *read = onlyCall(kCompute, "orvx.OrvISA.typedread");
  ASSERT_NE(read, nullptr);
  // The buffer write becomes an ordinary store, so every store in the module is searched.
  // Component z is element 2, and it must be extracted from the read itself and not from a vector
  // that was stored and loaded again.
  bool storesElement2 = false;
  for (llvm::Function &function : *modules[kCompute])
    for (llvm::Instruction &instruction : llvm::instructions(function))
      if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
        storesElement2 = storesElement2 || isElementOf(store->getValueOperand(), read, 2);
  EXPECT_TRUE(storesElement2) << dump(kCompute);

  // An index known only at run time cannot name one element of the result. The test fixes just one
  // thing about this path: the image is still read once, not once per possible component.
  ASSERT_TRUE(linkCompute(computeWith(declarations, std::string(kInvocation) + "b.f = imageLoad(src, p)[k];")));
  EXPECT_EQ(callsTo(kCompute, "orvx.OrvISA.typedread").size(), 1u);
}

// Runs without a program or platform: declarations are requested directly in an empty module, so a
// wrong signature shows up here apart from any lowering fault.
TEST(ImageIntrinsics, TheSurfaceAndAtomicIntrinsicsTakeTheirCatalogueSignatures) {
  llvm::LLVMContext context;
  llvm::Module module("signatures", context);
  // Address space 0x20003 is 131075 in decimal, the number that the expected type strings and the
  // name suffix spell out.
  llvm::Type *image = llvm::PointerType::get(llvm::Type::getInt32Ty(context), 0x20003);
  struct Case {
    int32_t id;
    const char *type;
    // Only the typed read may be marked as reading memory. The same mark on a write or an atomic
    // would allow LLVM to remove or merge calls whose effect on memory is needed.
    bool readOnly;
  } cases[] = {
      {kOrvTypedRead, "<4 x float> (i32 addrspace(131075)*, i32, i32, i32)", true},
      {kOrvTypedWrite, "void (i32 addrspace(131075)*, i32, i32, i32, i32, float, float, float, float)", false},
      {kOrvDwordAtomicTyped, "i32 (i32 addrspace(131075)*, i32, i32, i32, i32, i32)", false},
      {kOrvCompareExchangeTyped, "i32 (i32 addrspace(131075)*, i32, i32, i32, i32, i32)", false},
      {kOrvDwordAtomicRaw, "i32 (i32 addrspace(131075)*, i32, i32, i32)", false},
      {kOrvCompareExchangeRaw, "i32 (i32 addrspace(131075)*, i32, i32, i32)", false},
  };
  for (const Case &c : cases) {
    llvm::Function *declaration = getOrvIntrinsicDeclaration(module, c.id, {image});
    ASSERT_NE(declaration, nullptr) << c.id;
    std::string text;
    llvm::raw_string_ostream out(text);
    // Comparing the printed type covers the return type, the operand count, each operand type and
    // the address space in one step.
    declaration->getFunctionType()->print(out);
    EXPECT_EQ(out.str(), c.type) << declaration->getName().str();
    EXPECT_EQ(declaration->onlyReadsMemory(), c.readOnly) << declaration->getName().str();
    EXPECT_TRUE(declaration->doesNotThrow());
  }
  // The suffix is built from the overloaded pointer type, p for pointer, then the address space
  // and the element type, so pointers in different address spaces get separate declarations.
  EXPECT_EQ(getOrvIntrinsicDeclaration(module, kOrvTypedRead, {image})->getName().str(),
            "orvx.OrvISA.typedread.p131075i32");
}

//===-- Typed-read emulation in whole programs --------------------------===//

TEST_F(ImageProgram, OnFamily11UnreadableFormatsAreReadThroughASecondBinding) {
  setFamily(11);
  struct Case {
    const char *format;
    const char *image;
    const char *result;
    // The 128-bit formats need two reads, the narrower redirected ones a single read. Rows that
    // are not redirected leave the read format at 0, and it is never compared because the loop
    // moves on before that check.
    uint32_t reads;
    bool redirected;
    uint32_t readFormat;
  } cases[] = {
      {"rgba32f", "image2D", "vec4 v", 2, true, 50},    {"rgba32i", "iimage2D", "ivec4 i", 2, true, 50},
      {"rg32f", "image2D", "vec4 v", 1, true, 50},      {"rg32ui", "uimage2D", "uvec4 u", 1, true, 50},
      {"rg16", "image2D", "vec4 v", 1, true, 66},       {"r16_snorm", "image2D", "vec4 v", 1, true, 73},
      {"r11f_g11f_b10f", "image2D", "vec4 v", 1, true, 36}, {"rgba8i", "iimage2D", "ivec4 i", 1, true, 98},
      {"r32ui", "uimage2D", "uvec4 u", 1, false, 0},   {"rgba8ui", "uimage2D", "uvec4 u", 1, false, 0},
      {"rgba16ui", "uimage2D", "uvec4 u", 1, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    std::string declarations = std::string("layout(") + c.format + ") uniform " + c.image +
                               " src;\nlayout(std430) buffer B { vec4 v; ivec4 i; uvec4 u; } b;";
    // The member name is what follows the space: "vec4 v" gives "v". The block has one member per
    // vector type so that each kind of load is stored without a conversion.
    std::string member = std::string(c.result).substr(std::string(c.result).find(' ') + 1);
    ASSERT_TRUE(linkCompute(computeWith(declarations, std::string(kInvocation) + "b." + member +
                                                          " = imageLoad(src, p);")));
    std::vector<llvm::CallInst *> reads = callsTo(kCompute, "orvx.OrvISA.typedread");
    ASSERT_EQ(reads.size(), c.reads) << dump(kCompute);
    // The storage block takes unit 0, the only image unit 1; the second
    // bindings start after both, at 2.
    auto *pointer = llvm::cast<llvm::CallInst>(reads[0]->getArgOperand(0));
    // A redirected image at unit 1 is read through 1 + 2 = 3, its own unit plus the number of
    // units in use. The others keep unit 1.
    EXPECT_TRUE(isInt(pointer->getArgOperand(0), c.redirected ? 3 : 1));
    if (c.reads == 2) {
      // Each texel is read as two neighbouring halves, so x = 5 reads columns 10 and 11. The
      // second coordinate must add to the very value used by the first, not to a fresh computation
      // of it.
      llvm::Value *first = reads[0]->getArgOperand(1);
      llvm::Value *second = reads[1]->getArgOperand(1);
      ASSERT_TRUE(isBinary(first, llvm::Instruction::Shl));
      EXPECT_TRUE(isInt(llvm::cast<llvm::BinaryOperator>(first)->getOperand(1), 1)) << "x * 2";
      ASSERT_TRUE(isBinary(second, llvm::Instruction::Add));
      EXPECT_EQ(llvm::cast<llvm::BinaryOperator>(second)->getOperand(0), first);
      EXPECT_TRUE(isInt(llvm::cast<llvm::BinaryOperator>(second)->getOperand(1), 1)) << "x * 2 + 1";
    }
    const ShaderMetadataImpl *metadata = program->mShadersMetadata[kCompute];
    ASSERT_NE(metadata, nullptr);
    if (!c.redirected) {
      // A program without a redirected image records no entries at all, not even empty ones.
      EXPECT_EQ(metadata->typedImageReadEmulationMappingCount, 0u) << "no emulation entry";
      continue;
    }
    // The table is indexed by the image's original unit, so an image at unit 1 needs two entries
    // and leaves entry 0 empty.
    ASSERT_EQ(metadata->typedImageReadEmulationMappingCount, 2u);
    const TypedImageReadEmulationMapping &gap = metadata->typedImageReadEmulationMappings[0];
    EXPECT_EQ(gap.used + gap.flag + gap.value + gap.surfaceIndex, 0u) << "the storage block's unit";
    const TypedImageReadEmulationMapping &entry = metadata->typedImageReadEmulationMappings[1];
    EXPECT_EQ(entry.used, 1u);
    // The flag tells a texel fetched in two halves from one fetched whole; for rgba32f it is 1,
    // for rg32f 0, although both record the same read format.
    EXPECT_EQ(entry.flag, c.reads == 2 ? 1u : 0u) << "two reads";
    EXPECT_EQ(entry.value, c.readFormat);
    // This must be the unit that the shader's pointer was made for above, otherwise the shader
    // would read from a slot that the table does not describe.
    EXPECT_EQ(entry.surfaceIndex, 3u);
  }
}

TEST_F(ImageProgram, EmulationEntriesBelowARedirectedBindingStayEmpty) {
  setFamily(11);
  // The images a and b are r32ui, which family 11 reads directly, so only c gets a second binding.
  // Putting c last forces the table to grow past units that have nothing to record.
  ASSERT_TRUE(linkCompute(computeWith(
      "layout(r32ui) uniform uimage2D a;\nlayout(r32ui) uniform uimage2D b;\nlayout(rg16) uniform image2D c;\n"
      "layout(std430) buffer B { uvec4 u; vec4 v; } o;",
      std::string(kInvocation) + "o.u = imageLoad(a, p) + imageLoad(b, p);\no.v = imageLoad(c, p);")));
  const ShaderMetadataImpl *metadata = program->mShadersMetadata[kCompute];
  ASSERT_NE(metadata, nullptr);
  // The storage block takes unit 0, a and b units 1 and 2, c unit 3; the
  // four units put the second bindings from 4 on.
  ASSERT_EQ(metadata->typedImageReadEmulationMappingCount, 4u);
  // Gaps have to be zeroed entries, since a reader that goes by position would otherwise take
  // leftovers for a mapping.
  for (uint32_t i = 0; i < 3; ++i) {
    const TypedImageReadEmulationMapping &gap = metadata->typedImageReadEmulationMappings[i];
    EXPECT_EQ(gap.used + gap.flag + gap.value + gap.surfaceIndex, 0u) << "entry " << i;
  }
  const TypedImageReadEmulationMapping &entry = metadata->typedImageReadEmulationMappings[3];
  EXPECT_EQ(entry.used, 1u);
  EXPECT_EQ(entry.value, 66u);
  // c sits at unit 3 and four units are in use, so its second binding is 3 + 4 = 7. The slots for
  // a and b are skipped, not closed up.
  EXPECT_EQ(entry.surfaceIndex, 7u);
}

TEST_F(ImageProgram, LaterFamiliesUnpackRgba8WordsOnlyUpToFamily12) {
  // One fixture serves both families, so the family is set again before each link and the later
  // module shows the later choice.
  for (int32_t family : {12, 13}) {
    SCOPED_TRACE(family);
    setFamily(family);
    ASSERT_TRUE(linkCompute(computeWith("layout(rgba8) uniform image2D src;\nlayout(std430) buffer B { vec4 v; } b;",
                                        std::string(kInvocation) + "b.v = imageLoad(src, p);")));
    // On family 12 the word is taken apart with three bit-field extracts; on family 13 none may
    // remain, because nothing is unpacked there.
    EXPECT_EQ(callsTo(kCompute, "orvx.OrvISA.ubfe").size(), family == 12 ? 3u : 0u) << dump(kCompute);
    // Neither family redirects the read, so the table that family 11 fills must stay empty here.
    EXPECT_EQ(program->mShadersMetadata[kCompute]->typedImageReadEmulationMappingCount, 0u);
  }
}

//===-- Atomic counters and memory atomics ------------------------------===//

TEST_F(ImageProgram, CounterOperationsPassTheirValueAndCode) {
  setFamily(12);
  struct Case {
    const char *function;
    int64_t value;
    int64_t operation;
  } cases[] = {
      {"atomicCounterIncrement", 1, 0},
      {"atomicCounterDecrement", 0, 15},
      {"atomicCounter", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    // The offset of 8 differs from every value and code in the table, so an operand in the wrong
    // place cannot match by accident.
    ASSERT_TRUE(linkCompute(computeWith("layout(binding = 0, offset = 8) uniform atomic_uint counter;",
                                        std::string("uint k = ") + c.function + "(counter);")));
    llvm::CallInst *call = onlyCall(kCompute, "orvx.OrvISA.dwordatomicraw");
    ASSERT_NE(call, nullptr);
    // buffer pointer, offset, value, operation.
    ASSERT_EQ(call->arg_size(), 4u);
    auto *pointer = llvm::dyn_cast<llvm::CallInst>(call->getArgOperand(0));
    ASSERT_NE(pointer, nullptr);
    EXPECT_TRUE(pointer->getCalledFunction()->getName().startswith("orvx.OrvISA.GetBufferPtr"));
    EXPECT_TRUE(isInt(call->getArgOperand(1), 8)) << "the counter's offset";
    EXPECT_TRUE(isInt(call->getArgOperand(2), c.value));
    EXPECT_TRUE(isInt(call->getArgOperand(3), c.operation));
  }
}

TEST_F(ImageProgram, BufferAtomicsAddressBytesAndPassTheirOperationCode) {
  setFamily(12);
  // With std430 layout u is at byte 0 and the array starts at byte 4 with a stride of 4, so i[2]
  // is at 4 + 2 * 4 = 12 and i[3] at 16.
  const std::string declarations = "layout(std430) buffer B { uint u; int i[4]; } b;\nuniform int k;";
  struct Case {
    const char *call;
    int64_t offset;
    // The codes are those of the image atomics, and again the type of the variable decides between
    // signed and unsigned: atomicMin gives 11 on the int array and 14 on the uint.
    int64_t operation;
  } cases[] = {
      {"atomicAdd(b.u, 5u)", 0, 0},    {"atomicAdd(b.i[2], 5)", 12, 0},    {"atomicMin(b.i[2], 5)", 12, 11},
      {"atomicMin(b.u, 5u)", 0, 14},   {"atomicMax(b.i[1], 5)", 8, 12},    {"atomicMax(b.u, 5u)", 0, 13},
      {"atomicAnd(b.u, 5u)", 0, 8},    {"atomicOr(b.i[0], 5)", 4, 9},      {"atomicXor(b.u, 5u)", 0, 10},
      {"atomicExchange(b.i[3], 5)", 16, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_TRUE(linkCompute(computeWith(declarations, std::string(c.call) + ";")));
    llvm::CallInst *call = onlyCall(kCompute, "orvx.OrvISA.dwordatomicraw");
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(isInt(call->getArgOperand(1), c.offset)) << dump(kCompute);
    EXPECT_TRUE(isInt(call->getArgOperand(2), 5));
    EXPECT_TRUE(isInt(call->getArgOperand(3), c.operation));
  }

  // With a uniform index the offset cannot fold. It is counted in words first and scaled last: k =
  // 2 reaches word 3, and 3 << 2 is byte 12, as for the constant i[2] above.
  ASSERT_TRUE(linkCompute(computeWith(declarations, "atomicAdd(b.i[k], 1);")));
  llvm::CallInst *computed = onlyCall(kCompute, "orvx.OrvISA.dwordatomicraw");
  ASSERT_NE(computed, nullptr);
  auto *bytes = llvm::dyn_cast<llvm::BinaryOperator>(computed->getArgOperand(1));
  ASSERT_TRUE(isBinary(bytes, llvm::Instruction::Shl)) << dump(kCompute);
  EXPECT_TRUE(isInt(bytes->getOperand(1), 2)) << "words times 4";

  // The raw form passes buffer pointer, byte offset, comparand and new value, with no operation
  // code. The values 1 and 2 differ so that a reversed pair is caught.
  ASSERT_TRUE(linkCompute(computeWith(declarations, "atomicCompSwap(b.i[2], 1, 2);")));
  llvm::CallInst *swap = onlyCall(kCompute, "orvx.OrvISA.cmpxchgatomicraw");
  ASSERT_NE(swap, nullptr);
  ASSERT_EQ(swap->arg_size(), 4u);
  EXPECT_TRUE(isInt(swap->getArgOperand(1), 12));
  EXPECT_TRUE(isInt(swap->getArgOperand(2), 1)) << "the comparand first";
  EXPECT_TRUE(isInt(swap->getArgOperand(3), 2));
}

} // namespace
} // namespace qa
