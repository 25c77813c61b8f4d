// The shader IR module: declarations, masks, stage flags, tessellation
// codes, clip masks, varying packing and the live and flat life of the IR.
#include "core/shader_ir/ShaderIrModule.h"

#include <gtest/gtest.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Type.h>

#include <vector>

namespace qa {
namespace {

// A module of one stage in a context of its own.
class ShaderIrModuleTest : public ::testing::Test {
protected:
  // A failed ASSERT_EQ in SetUp makes GoogleTest skip the test body, so the bodies can use handle
  // and module() without checking them again.
  void SetUp() override { ASSERT_EQ(createShaderIrModule(1, nullptr, 0, &context, &handle), 1); }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the handle is released and
    // deleted while the LLVMContext that its module was made in still exists.
    ShaderIrHandle::release(handle);
    delete handle;
  }
  ShaderIrModule &module() { return *handle->module; }

  llvm::LLVMContext context;
  ShaderIrHandle *handle = nullptr;
};

TEST_F(ShaderIrModuleTest, CreationLeavesEveryEntryUnusedAndAnEmptyNamedModule) {
  ASSERT_NE(module().llvmModule(), nullptr);
  EXPECT_EQ(module().llvmModule()->getName(), "OGL_source_module");
  EXPECT_EQ(handle->kind, 1u);
  for (uint32_t i = 0; i < kShaderIrLocationCount; ++i) {
    for (const LocationEntry &entry : {module().mInReg[i], module().mOutReg[i]}) {
      // An unused entry holds -1 as its location (the clip mask test marks one that way); the cast
      // to uint8_t turns -1 into 255, the same marker that declaredLocation uses.
      EXPECT_EQ(uint8_t(entry.location), 255u);
      EXPECT_EQ(entry.declaredLocation, 255u);
      EXPECT_EQ(entry.usage | entry.attribute1 | entry.attribute2, 0u);
    }
  }
  EXPECT_TRUE(module().bitcode().empty());
}

TEST_F(ShaderIrModuleTest, DeclarationsTakeTheNextLocationAndIgnoreASecondDeclaration) {
  // The last argument picks the location: true takes the entry's own index, as entry 9 below gets
  // 9, while false takes the next location after those in use, whatever the index. The middle
  // arguments are the usage, attribute1 and attribute2.
  module().declareInput(3, 7, 1, 2, false);
  EXPECT_EQ(module().mInReg[3].location, 0) << "an empty table starts at 0";
  module().declareInput(9, 8, 0, 0, true);
  EXPECT_EQ(module().mInReg[9].location, 9);
  module().declareInput(3, 20, 5, 6, true);
  EXPECT_EQ(module().mInReg[3].location, 0) << "a second declaration of an entry is ignored";
  EXPECT_EQ(module().mInReg[3].usage, 7);

  // Locations 0 and 5 leave a gap at 1 to 4. Entry 1, declared with false, still gets 6, so the
  // next location follows the highest one in use and gaps are not filled.
  module().declareOutput(0, 7, 0, 0, true);
  module().declareOutput(5, 7, 0, 0, true);
  module().declareOutput(1, 7, 4, 9, false);
  const LocationEntry &next = module().mOutReg[1];
  EXPECT_EQ(next.location, 6) << "after locations 0 and 5";
  EXPECT_EQ(next.declaredLocation, 6);
  EXPECT_EQ(next.attribute1, 4);
  EXPECT_EQ(next.attribute2, 9);
}

TEST_F(ShaderIrModuleTest, MasksWrapTheirBitNumbers) {
  // Bit numbers wrap at the width of each mask: 40 - 32 = 8 in the 32-bit mask and 70 - 64 = 6 in
  // the 64-bit one.
  module().markSlotUsed(40);
  EXPECT_EQ(module().slotMask, 1u << 8);
  module().markWideSlotUsed(70);
  EXPECT_EQ(module().wideSlotMask, uint64_t(1) << 6);
  // Both calls set a bit in samplerMask, 8 | 32 = 0x28, but only the call with true also sets its
  // bit in the companion mask, 1 << 5 = 0x20.
  module().markSamplerUsed(3, false);
  module().markSamplerUsed(5, true);
  EXPECT_EQ(module().samplerMask, 0x28u);
  EXPECT_EQ(module().samplerCompanionMask, 0x20u);
  EXPECT_EQ(module().thirdMaskByte, 0);
  module().markThirdUsed(2);
  EXPECT_EQ(module().thirdMask, 4u);
  EXPECT_EQ(module().thirdMaskByte, 1);
  // The lower entry comes second on purpose: the highest entry seen is kept, so noting 2 after 4
  // must leave 4.
  module().notePatchConstantEntry(4);
  module().notePatchConstantEntry(2);
  EXPECT_EQ(module().highestPatchConstantEntry(), 4u);
}

TEST_F(ShaderIrModuleTest, UsageClassesAndSpecialUsages) {
  // Class and special flag are separate answers: usages 13, 14, 18 and 19 have a class other than
  // 0 and yet are not special, so neither can be derived from the other.
  struct Case {
    uint32_t usage, cls;
    bool special;
  } cases[] = {
      {0, 0, false},  {1, 1, true},   {2, 5, true},   {3, 2, true},   {4, 0, false},  {8, 9, true},
      {13, 23, false}, {14, 25, false}, {18, 24, false}, {19, 26, false}, {20, 3, true}, {23, 6, true},
      {24, 7, true},  {30, 27, true},  {31, 11, true}, {42, 22, true}, {43, 0, false}, {50, 10, true},
      {51, 0, false}, {200, 0, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(usageClass(c.usage), c.cls) << c.usage;
    EXPECT_EQ(isSpecialUsage(c.usage), c.special) << c.usage;
  }
  // This table is indexed by class, not by usage. Usage 3, for example, has class 2, and entry 2
  // gives system value index 4.
  const uint32_t systemValues[28] = {0,  1,  4,  2,  3,  0,  7,  6,  0,  8,  5, 12, 13, 15,
                                     16, 14, 17, 18, 19, 20, 21, 10, 11, 0, 0, 0,  0,  9};
  for (uint32_t cls = 0; cls < 28; ++cls)
    EXPECT_EQ(systemValueIndex(cls), systemValues[cls]) << cls;
  // 28 is one past the last class in the table and must give 0 instead of reading beyond it.
  EXPECT_EQ(systemValueIndex(28), 0u);
}

TEST_F(ShaderIrModuleTest, TessellationCodesOverEveryLayout) {
  // The loops cover 4 * 4 * 2 * 2 = 64 layouts. The value 3 for p and s has no code of its own and
  // falls back to 0.
  for (uint8_t p = 0; p < 4; ++p)
    for (uint8_t s = 0; s < 4; ++s)
      for (uint8_t w = 0; w < 2; ++w)
        for (uint8_t m = 0; m < 2; ++m) {
          const uint8_t layout[4] = {p, s, w, m};
          module().setTessEvalLayout(layout);
          // The expected codes are worked out here independently of the module. A set m forces
          // topology 0; otherwise p == 2 gives 1 whatever w is, and w chooses between 3 and 2 for
          // the other values of p. So p 2, s 1, w 0, m 0 gives domain 2, partitioning 3, topology
          // 1.
          const uint32_t domain = p == 0 ? 1 : (p == 2 ? 2 : 0);
          const uint32_t partitioning = s == 1 ? 3 : (s == 2 ? 2 : 0);
          uint32_t topology = 0;
          if (!m)
            topology = p == 2 ? 1 : (w == 0 ? 3 : 2);
          SCOPED_TRACE(testing::Message() << "p " << int(p) << " s " << int(s) << " w " << int(w) << " m " << int(m));
          EXPECT_EQ(module().tessDomain, domain);
          EXPECT_EQ(module().tessPartitioning, partitioning);
          EXPECT_EQ(module().tessOutputTopology, topology);
        }
  module().setHullValues(3, 4);
  EXPECT_EQ(module().hullFirst, 3u);
  EXPECT_EQ(module().hullSecond, 4u);
}

TEST_F(ShaderIrModuleTest, VertexStageFlagsBitByBit) {
  module().stageFlags[0] = 0x28;  // bits 3 and 5 belong to no setter
  module().setVertexStageFlags(false, false);
  EXPECT_EQ(module().stageFlags[0], 0x28) << "no input declared";
  module().declareInput(0, 25, 0, 0, true);
  // The first argument drives bit 0 and the second bit 2. The second call must clear bit 0 again,
  // so the setter rewrites its own bits instead of only adding to them, and keeps the preset 0x28.
  module().setVertexStageFlags(true, false);
  EXPECT_EQ(module().stageFlags[0], 0x28 | 0x01 | 0x02 | 0x10);
  module().setVertexStageFlags(false, true);
  EXPECT_EQ(module().stageFlags[0], 0x28 | 0x02 | 0x04 | 0x10);
}

TEST_F(ShaderIrModuleTest, FragmentStageFlagsBitByBit) {
  struct Case {
    int argument;  // 2-10: that argument alone set
    uint8_t byte0, byte1;
  } cases[] = {
      {2, 0x02, 0}, {3, 0x80, 0}, {4, 0x40, 0}, {5, 0x01, 0}, {6, 0x10, 0},
      {7, 0x20, 0}, {8, 0, 0x02}, {9, 0, 0x04}, {10, 0, 0x08},
  };
  // All cases share one module, so each round also checks that the bits of the round before are
  // cleared: argument 3 must give 0x80 alone, without the 0x02 left by argument 2.
  for (const Case &c : cases) {
    bool a[11] = {};
    a[c.argument] = true;
    module().setFragmentStageFlags(0x5A, a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
    EXPECT_EQ(module().stageFlags[0], c.byte0) << c.argument;
    EXPECT_EQ(module().stageFlags[1], c.byte1) << c.argument;
    EXPECT_EQ(module().fragmentFlags, 0x5A);
  }
  // Inputs of usage 14 and 1, an output of usage 13.
  module().declareInput(0, 14, 0, 0, true);
  module().declareInput(1, 1, 0, 0, true);
  module().declareOutput(0, 13, 0, 0, true);
  // With every argument false, the bits expected below can only come from the declared inputs and
  // output.
  module().setFragmentStageFlags(0, false, false, false, false, false, false, false, false, false);
  EXPECT_EQ(module().stageFlags[0], 0x04 | 0x08);
  EXPECT_EQ(module().stageFlags[1], 0x01);
}

TEST_F(ShaderIrModuleTest, SamplerFlagsFollowTheSamplerMask) {
  module().stageFlags[2] = 0x80;
  module().updateSamplerFlags();
  EXPECT_EQ(module().stageFlags[2], 0x80);
  module().markSamplerUsed(0, false);
  module().updateSamplerFlags();
  EXPECT_EQ(module().stageFlags[2], 0x83);
  // Byte 2 of the flags lands in bits 16 to 23 of the word, so 0x83 becomes 0x830000; the other
  // bytes are still zero here.
  EXPECT_EQ(module().stageFlagWord(), 0x830000u);
}

TEST_F(ShaderIrModuleTest, ClipMaskCountsTheComponentsOfClipOutputs) {
  // The fourth argument is the component mask. Entries 0 and 2 contribute 2 + 1 = 3 components, so
  // the result is the lowest three bits, 0b111. Counting entry 3 as well would give seven bits.
  module().declareOutput(0, 20, 0, 0b0011, true);
  module().declareOutput(1, 7, 0, 0b1111, true);  // not a clip output
  module().declareOutput(2, 20, 0, 0b0001, true);
  module().declareOutput(3, 20, 0, 0b1111, true);
  module().mOutReg[3].location = -1;  // unused
  EXPECT_EQ(computeClipDistanceMask(module()), 0b111u);
}

TEST_F(ShaderIrModuleTest, PackingPutsPlainVaryingsBeforeSpecialOnes) {
  module().declareOutput(0, 7, 0, 0, true);   // plain
  module().declareOutput(1, 20, 0, 0, true);  // special
  module().declareOutput(2, 9, 0, 0, true);   // plain
  // Plain outputs 0 and 2 take locations 0 and 1 in index order, then special output 1 takes 2.
  // Only location is rewritten.
  computeVaryingPackOrder(module());
  EXPECT_EQ(module().mOutReg[0].location, 0);
  EXPECT_EQ(module().mOutReg[1].location, 2);
  EXPECT_EQ(module().mOutReg[2].location, 1);
  EXPECT_EQ(module().mOutReg[1].declaredLocation, 1) << "declared locations stay";
  EXPECT_FALSE(module().mOutReg[3].inUse());
}

TEST_F(ShaderIrModuleTest, TakingBitcodeFlattensAnEmptyLiveModule) {
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  ASSERT_TRUE(module().takeBitcode(&bytes, &size));
  ASSERT_GE(size, 4u);
  // These four bytes are the magic number that starts raw LLVM bitcode.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{'B', 'C', 0xC0, 0xDE}));
  EXPECT_EQ(module().llvmModule(), nullptr) << "flat now";
  EXPECT_FALSE(module().flattenToBitcode()) << "nothing left to flatten";
}

TEST_F(ShaderIrModuleTest, AFlatModuleWithoutBytesHasNoBitcode) {
  ASSERT_TRUE(module().replaceBitcode(nullptr, 0));
  EXPECT_EQ(module().llvmModule(), nullptr);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(this);
  // A value the call would not produce by itself, so a write to size on the failing path would
  // show.
  size_t size = 77;
  EXPECT_FALSE(module().takeBitcode(&bytes, &size));
  EXPECT_EQ(size, 77u) << "outputs untouched";
}

TEST_F(ShaderIrModuleTest, FlattenThenParseGivesAnEquivalentModule) {
  llvm::Module &live = *module().llvmModule();
  auto *type = llvm::FunctionType::get(llvm::Type::getFloatTy(context), {llvm::Type::getInt32PtrTy(context)}, false);
  llvm::Function::Create(type, llvm::GlobalValue::ExternalLinkage, "main_entry", live);
  ASSERT_TRUE(module().flattenToBitcode());
  // The bytes are copied out so that the parse reads from memory the module does not own and
  // cannot replace during the call.
  const std::vector<uint8_t> bitcode(module().bitcode().data(), module().bitcode().data() + module().bitcode().size());

  ASSERT_TRUE(module().parseBitcode(bitcode.data(), bitcode.size()));
  ASSERT_NE(module().llvmModule(), nullptr);
  llvm::Function *parsed = module().llvmModule()->getFunction("main_entry");
  ASSERT_NE(parsed, nullptr);
  // Comparing pointers works because LLVM keeps one instance of each function type per context,
  // and the bitcode is parsed into the same context that type was made in.
  EXPECT_EQ(parsed->getFunctionType(), type) << "the same types, typed pointers included";

  const std::vector<uint8_t> garbage = {1, 2, 3, 4};
  llvm::Module *before = module().llvmModule();
  EXPECT_FALSE(module().parseBitcode(garbage.data(), garbage.size()));
  EXPECT_EQ(module().llvmModule(), before) << "a failed parse changes nothing";
}

TEST_F(ShaderIrModuleTest, ReplacingBitcodeDropsTheLiveModule) {
  const uint8_t bytes[] = {9, 8, 7};
  // Three arbitrary bytes are accepted: replacing stores them without parsing, unlike
  // parseBitcode, which refuses garbage.
  ASSERT_TRUE(module().replaceBitcode(bytes, sizeof bytes));
  EXPECT_EQ(module().llvmModule(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(module().bitcode().data(), module().bitcode().data() + 3),
            (std::vector<uint8_t>{9, 8, 7}));
}

} // namespace
} // namespace qa
