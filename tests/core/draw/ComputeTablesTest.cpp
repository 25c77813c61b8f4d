// The compute dispatch's arithmetic without a context: the shared-memory
// size code, the scratch layout, the pool state, the walker's thread
// fields, the compute key's order and its record, the planar format codes
// and the rendezvous kernel's IR. Expected values are worked out by hand
// from the field tables of the dispatch description.
#include "core/draw/ComputeKernelState.h"
#include "core/draw/ComputeVariantSelection.h"
#include "core/draw/ComputeWalker.h"
#include "core/draw/RendezvousKernel.h"
#include "core/glsl/VariantKeys.h"
#include "hw/GpuContextState.h"

#include <gtest/gtest.h>

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace qa {
namespace {

TEST(ComputeKernelTables, SharedMemoryCodeClimbsPerDoublingAndStopsAbove64KiB) {
  struct Row {
    uint32_t bytes;
    uint32_t code;
  };
  const Row rows[] = {{0, 0},    {1, 1},    {1024, 1},  {1025, 2},  {2048, 2},  {2049, 3},
                      {4096, 3}, {8192, 4}, {16384, 5}, {32768, 6}, {65536, 7}, {65537, 0}};
  for (const Row& row : rows)
    EXPECT_EQ(draw::sharedMemorySizeCode(row.bytes), row.code) << row.bytes << " bytes";
}

TEST(ComputeKernelTables, ScratchTotalsAndClassesFollowTheThreadCount) {
  struct Row {
    uint32_t perThread;
    uint32_t maxThreads;
    uint32_t platformIndex;
    uint32_t expectPerThread;
    uint32_t code;
    uint64_t total;
    uint32_t sizeClass;
  };
  const Row rows[] = {
      // No scratch: nothing at all.
      {0, 447, 0, 0, 0, 0, 0},
      // 8192 x (447 + 1).
      {8192, 447, 0, 8192, 3, 3670016, 0},
      // 1 KiB and 2 KiB: codes 0 and 1.
      {1024, 63, 0, 1024, 0, 65536, 0},
      {2048, 63, 0, 2048, 1, 131072, 0},
      // Platform index 7 counts nine extra threads: 8192 x 456.
      {8192, 447, 7, 8192, 3, 3735552, 0},
      // Exactly 64 MiB is not above it.
      {8192, 8191, 0, 8192, 3, 67108864, 0},
      // 8192 x 8193 is above 64 MiB: 8192 x 168, class 1.
      {8192, 8192, 0, 8192, 3, 1376256, 1},
      // 65536 x 2049 is above 128 MiB: 65536 x 56, class 3.
      {65536, 2048, 0, 65536, 6, 3670016, 3},
      // A size that is no power of two of at least 1 KiB takes the next
      // one up (decided open point): 1500 -> 2048, 3000 -> 4096, 100 -> 1024.
      {1500, 63, 0, 2048, 1, 131072, 0},
      {3000, 63, 0, 4096, 2, 262144, 0},
      {100, 63, 0, 1024, 0, 65536, 0},
  };
  for (const Row& row : rows) {
    const draw::ComputeScratchLayout layout =
        draw::computeScratchLayout(row.perThread, row.maxThreads, row.platformIndex);
    SCOPED_TRACE(testing::Message() << row.perThread << " bytes, " << row.maxThreads << " threads, index "
                                    << row.platformIndex);
    EXPECT_EQ(layout.perThread, row.expectPerThread);
    EXPECT_EQ(layout.code, row.code);
    EXPECT_EQ(layout.total, row.total);
    EXPECT_EQ(layout.sizeClass, row.sizeClass);
  }
}

TEST(ComputeKernelTables, PoolStateDwordTwoPerPlatformIndex) {
  struct Row {
    uint32_t platformIndex;
    uint32_t dword2;
  };
  const Row rows[] = {{0, 0x00FFF000}, {1, 0x00FFF000}, {2, 0x00FFF000}, {3, 0x00FFF000},
                      {4, 0x00777000}, {5, 0},          {6, 0x00FFF000}, {7, 0x00FFF000}};
  for (const Row& row : rows)
    EXPECT_EQ(draw::poolStateDword2(row.platformIndex), row.dword2) << "index " << row.platformIndex;
}

TEST(ComputeKernelTables, ConstantAllocationIsFixedWithTheWorkaroundElseTheUrbRemainder) {
  for (uint32_t platform = 0; platform < 8; ++platform) {
    for (uint32_t config = 0; config < 4; ++config) {
      SCOPED_TRACE(testing::Message() << "index " << platform << ", L3 configuration " << config);
      EXPECT_EQ(draw::computeConstantAllocation(true, platform, config), 952u);
      const uint32_t urb = draw::urbBytesForL3Config(platform, config);
      EXPECT_EQ(draw::computeConstantAllocation(false, platform, config), (urb - 2048 - 32) / 32);
      // The URB unit is 4 KiB on index 0, 16 KiB on index 2, 8 KiB elsewhere,
      // with at least two units.
      const uint32_t unit = platform == 0 ? 4096 : platform == 2 ? 16384 : 8192;
      EXPECT_EQ(urb % unit, 0u);
      EXPECT_GE(urb / unit, 2u);
      EXPECT_EQ(urb / unit, draw::urbBytesForL3Config(0, config) / 4096);
    }
  }
}

TEST(ComputeWalkerTables, ThreadsPerGroupSimdCodeAndLastThreadMask) {
  struct Row {
    uint32_t simdMode;
    uint32_t groupSize;
    bool valid;
    uint32_t dword4;
    uint32_t mask;
  };
  const Row rows[] = {
      // 64 invocations at SIMD16: four threads, all 16 lanes in the last.
      {1, 64, true, 3u << 8 | 1u << 30, 0xFFFF},
      // 70 at SIMD16: five threads, 6 lanes in the last.
      {1, 70, true, 4u << 8 | 1u << 30, 0x3F},
      // 8 at SIMD32: one thread, 8 lanes.
      {2, 8, true, 0u << 8 | 2u << 30, 0xFF},
      {2, 32, true, 0u << 8 | 2u << 30, 0xFFFFFFFF},
      {0, 8, true, 0, 0xFF},
      {0, 9, true, 1u << 8, 0x1},
      // 512 at SIMD8: 64 threads, field 63; 520: 65 threads wrap to 0.
      {0, 512, true, 63u << 8, 0xFF},
      {0, 520, true, 0u << 8, 0xFF},
      // No SIMD mode 3.
      {3, 64, false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.simdMode << ", " << row.groupSize << " invocations");
    draw::WalkerThreads threads{};
    ASSERT_EQ(draw::walkerThreads(row.simdMode, row.groupSize, threads), row.valid);
    if (!row.valid)
      continue;
    EXPECT_EQ(threads.dword4, row.dword4);
    EXPECT_EQ(threads.lastThreadMask, row.mask);
  }
}

ComputeVariantKey keyWithFlags(uint32_t flags) {
  ComputeVariantKey key;
  key.flags = flags;
  return key;
}

TEST(ComputeVariantKeyOrder, AStrictWeakOrderThatIgnoresTablesWithoutTheTextureBit) {
  std::vector<ComputeVariantKey> keys;
  keys.push_back(keyWithFlags(0));
  keys.push_back(keyWithFlags(1));
  // Bit 1 clear: the tables do not count; equal to the first key.
  ComputeVariantKey ignored = keyWithFlags(0);
  ignored.texture.conversionFlag = 1;
  ignored.texture.conversionModes[3] = 2;
  keys.push_back(ignored);
  ComputeVariantKey conversion = keyWithFlags(2);
  conversion.texture.conversionFlag = 1;
  conversion.texture.conversionModes[0] = 1;
  keys.push_back(conversion);
  ComputeVariantKey otherMode = conversion;
  otherMode.texture.conversionModes[0] = 2;
  keys.push_back(otherMode);
  ComputeVariantKey swizzle = conversion;
  swizzle.texture.swizzleModes[5] = 1;
  keys.push_back(swizzle);
  ComputeVariantKey planar = conversion;
  planar.texture.planarFlag = 1;
  planar.texture.planarFormats[0] = 1;
  keys.push_back(planar);
  ComputeVariantKey otherPlanar = planar;
  otherPlanar.texture.planarFormats[0] = 0x100;
  keys.push_back(otherPlanar);
  // The planar table without its presence byte does not count.
  ComputeVariantKey hiddenPlanar = conversion;
  hiddenPlanar.texture.planarFormats[7] = 3;
  keys.push_back(hiddenPlanar);

  auto equal = [](const ComputeVariantKey& a, const ComputeVariantKey& b) {
    return !draw::computeKeyLess(a, b) && !draw::computeKeyLess(b, a);
  };
  for (const ComputeVariantKey& a : keys) {
    EXPECT_FALSE(draw::computeKeyLess(a, a));
    for (const ComputeVariantKey& b : keys) {
      if (draw::computeKeyLess(a, b)) {
        EXPECT_FALSE(draw::computeKeyLess(b, a));
      }
      EXPECT_EQ(equal(a, b), fastEqual(a, b));
      for (const ComputeVariantKey& c : keys) {
        if (draw::computeKeyLess(a, b) && draw::computeKeyLess(b, c)) {
          EXPECT_TRUE(draw::computeKeyLess(a, c));
        }
        if (equal(a, b) && equal(b, c)) {
          EXPECT_TRUE(equal(a, c));
        }
      }
    }
  }
  EXPECT_TRUE(equal(keys[0], keys[2]));
  EXPECT_TRUE(equal(keys[3], keys[8]));
  EXPECT_TRUE(draw::computeKeyLess(keys[0], keys[1]));
  EXPECT_TRUE(draw::computeKeyLess(keys[1], keys[3]));
  EXPECT_TRUE(draw::computeKeyLess(keys[3], keys[4]));
  EXPECT_FALSE(equal(keys[3], keys[5]));
  // Presence byte first: planar enabled sorts after planar disabled.
  EXPECT_TRUE(draw::computeKeyLess(keys[5], keys[6]));
  // Bytewise in stored order: 0x00000100 stores 00 01 ..., 1 stores 01 00 ...
  EXPECT_TRUE(draw::computeKeyLess(keys[7], keys[6]));

  // The map keeps one node per equal class.
  draw::ComputeVariantMap::Shared map;
  size_t inserted = 0;
  for (const ComputeVariantKey& key : keys)
    inserted += draw::ComputeVariantMap::insertUnique(map, key).second ? 1 : 0;
  EXPECT_EQ(inserted, 7u);
  EXPECT_EQ(map.size(), 7u);
}

TEST(ComputeVariantKeyOrder, TheRecordCarriesTheKeyAtItsFixedOffsets) {
  ComputeVariantKey key = keyWithFlags(3);
  key.texture.planarFlag = 1;
  key.texture.conversionFlag = 1;
  key.texture.planarFormats[0] = 1;
  key.texture.planarFormats[31] = 0x04030201;
  key.texture.conversionModes[2] = 3;
  key.texture.swizzleModes[31] = 1;
  NosRecord record;
  std::memset(record.bytes, 0xAA, sizeof record.bytes);
  buildComputeNosRecord(key, record);
  ASSERT_EQ(sizeof record.bytes, 224u);
  std::vector<uint8_t> expected(224, 0);
  expected[0] = 0x3;
  expected[4] = 1;
  expected[4 + 31 * 4 + 0] = 0x01;
  expected[4 + 31 * 4 + 1] = 0x02;
  expected[4 + 31 * 4 + 2] = 0x03;
  expected[4 + 31 * 4 + 3] = 0x04;
  expected[132 + 2] = 3;
  expected[164 + 31] = 1;
  expected[196] = 1;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(record.bytes[i], expected[i]) << "byte " << i;

  // Without the presence bytes the tables are zero; without bit 0 byte 196 is.
  ComputeVariantKey off = key;
  off.flags = 2;
  off.texture.planarFlag = 0;
  off.texture.conversionFlag = 0;
  buildComputeNosRecord(off, record);
  for (size_t i = 0; i < 224; ++i)
    EXPECT_EQ(record.bytes[i], 0) << "byte " << i;
}

TEST(ComputeVariantKeyOrder, PlanarFormatCodeOfEachPlaneLayout) {
  const uint32_t expected[] = {0, 2, 1, 0, 3, 0, 0, 0, 4, 0, 0};
  for (uint32_t layout = 0; layout < sizeof expected / sizeof expected[0]; ++layout)
    EXPECT_EQ(draw::planarFormatCode(layout), expected[layout]) << "layout " << layout;
  EXPECT_EQ(draw::planarFormatCode(0xFFFFFFFF), 0u);
}

TEST(ComputeVariantKeyOrder, TheIndirectBitFollowsTheDispatchAndKeepsTheOthers) {
  struct Row {
    uint32_t before;
    bool reads;
    bool indirect;
    uint32_t after;
  };
  const Row rows[] = {{0, true, true, 1}, {2, true, true, 3}, {3, true, false, 2},
                      {3, false, true, 2}, {1, false, false, 0}, {0, false, true, 0}};
  for (const Row& row : rows) {
    ComputeVariantKey key = keyWithFlags(row.before);
    draw::setIndirectThreadGroupsFlag(key, row.reads, row.indirect);
    EXPECT_EQ(key.flags, row.after) << row.before << " " << row.reads << " " << row.indirect;
  }
}

// The sampler builder's writes for an external texture of the compute
// stage: a plane layout with extra planes (layout 8: planar format 4) and
// each conversion mode make a key of their own; writing the same values
// again changes nothing; the texture-unit pass clears what the units set.
TEST(ComputeVariantKeyWriters, PlaneLayoutsAndConversionModesMakeOtherKeys) {
  std::unique_ptr<GpuContextState> gpu(new GpuContextState());
  HardwareContext& hw = gpu->hardware;
  std::memset(hw.computeKey, 0, sizeof hw.computeKey);
  hw.compute.dirty = 0;
  const ComputeVariantKey plain = draw::contextComputeKey(hw);
  auto distinct = [](const ComputeVariantKey& a, const ComputeVariantKey& b) {
    return draw::computeKeyLess(a, b) || draw::computeKeyLess(b, a);
  };
  constexpr uint32_t kUnit = 3;
  constexpr uint32_t kBt601 = 1, kBt709 = 2;

  draw::writeComputeTextureKey(hw, kUnit, {8, kBt601, true});
  const ComputeVariantKey planarBt601 = draw::contextComputeKey(hw);
  EXPECT_NE(hw.compute.dirty & kComputeDirtyKernelState, 0u);
  EXPECT_EQ(planarBt601.flags, ComputeKeyFlag::TextureGroup);
  EXPECT_EQ(planarBt601.texture.planarFlag, 1u);
  EXPECT_EQ(planarBt601.texture.conversionFlag, 1u);
  EXPECT_EQ(planarBt601.texture.planarFormats[kUnit], 4u);
  EXPECT_EQ(planarBt601.texture.conversionModes[kUnit], kBt601);
  EXPECT_EQ(planarBt601.texture.swizzleModes[kUnit], 0u);
  EXPECT_TRUE(distinct(plain, planarBt601));

  hw.compute.dirty = 0;
  draw::writeComputeTextureKey(hw, kUnit, {8, kBt601, true});
  EXPECT_EQ(hw.compute.dirty, 0u) << "the same values again";
  EXPECT_FALSE(distinct(planarBt601, draw::contextComputeKey(hw)));

  draw::writeComputeTextureKey(hw, kUnit, {8, kBt709, true});
  const ComputeVariantKey planarBt709 = draw::contextComputeKey(hw);
  EXPECT_NE(hw.compute.dirty & kComputeDirtyKernelState, 0u);
  EXPECT_TRUE(distinct(planarBt601, planarBt709));

  // Layout 4 swizzles (ZYXW); without extra planes no planar format.
  std::memset(hw.computeKey, 0, sizeof hw.computeKey);
  draw::writeComputeTextureKey(hw, 0, {4, kBt709, false});
  const ComputeVariantKey swizzled = draw::contextComputeKey(hw);
  EXPECT_EQ(swizzled.texture.planarFlag, 0u);
  EXPECT_EQ(swizzled.texture.swizzleModes[0], 1u);
  EXPECT_EQ(swizzled.texture.planarFormats[0], 0u);
  // Layout 0 is no external texture: nothing written.
  draw::writeComputeTextureKey(hw, 1, {0, kBt709, true});
  EXPECT_FALSE(distinct(swizzled, draw::contextComputeKey(hw)));

  hw.compute.dirty = 0;
  draw::beginComputeTextureKeyPass(hw);
  const ComputeVariantKey cleared = draw::contextComputeKey(hw);
  EXPECT_NE(hw.compute.dirty & kComputeDirtyKernelState, 0u);
  EXPECT_EQ(cleared.flags & ComputeKeyFlag::TextureGroup, 0u);
  EXPECT_EQ(cleared.texture.conversionFlag, 0u);
  EXPECT_EQ(cleared.texture.swizzleModes[0], 0u);
  EXPECT_FALSE(distinct(plain, cleared));
  hw.compute.dirty = 0;
  draw::beginComputeTextureKeyPass(hw);
  EXPECT_EQ(hw.compute.dirty, 0u) << "nothing was set";
}

TEST(RendezvousKernelIr, ParsesAndVerifiesAsTypedPointerIrWithTheCountSettable) {
  llvm::LLVMContext context;
  llvm::SMDiagnostic diagnostic;
  std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(draw::kRendezvousKernelIr, diagnostic, context);
  ASSERT_TRUE(module) << diagnostic.getMessage().str();
  EXPECT_EQ(module->getModuleIdentifier(), "<string>");
  std::string errors;
  llvm::raw_string_ostream stream(errors);
  EXPECT_FALSE(llvm::verifyModule(*module, &stream)) << stream.str();
  EXPECT_TRUE(context.supportsTypedPointers());

  llvm::GlobalVariable* groups = module->getGlobalVariable("num_groups_x");
  ASSERT_NE(groups, nullptr);
  EXPECT_TRUE(groups->isConstant());
  for (const char* name : {"ThreadGroupSize_X", "ThreadGroupSize_Y", "ThreadGroupSize_Z"}) {
    llvm::GlobalVariable* size = module->getGlobalVariable(name);
    ASSERT_NE(size, nullptr) << name;
    const auto* value = llvm::dyn_cast<llvm::ConstantInt>(size->getInitializer());
    ASSERT_NE(value, nullptr) << name;
    EXPECT_EQ(value->getZExtValue(), 1u) << name;
  }
  groups->setInitializer(llvm::ConstantInt::get(groups->getValueType(), 24));
  EXPECT_FALSE(llvm::verifyModule(*module, &stream)) << stream.str();

  llvm::Function* entry = module->getFunction("entry");
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->arg_size(), 1u);
  auto* vector = llvm::dyn_cast<llvm::FixedVectorType>(entry->getArg(0)->getType());
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(vector->getNumElements(), 8u);
  EXPECT_TRUE(vector->getElementType()->isIntegerTy(32));
  for (const char* name : {"orvx.OrvISA.dwordatomictyped.p131072i32", "orvx.OrvISA.memoryfence",
                           "orvx.OrvISA.typedread.p131072i32"}) {
    llvm::Function* callee = module->getFunction(name);
    ASSERT_NE(callee, nullptr) << name;
    EXPECT_FALSE(callee->use_empty()) << name;
  }
}

} // namespace
} // namespace qa
