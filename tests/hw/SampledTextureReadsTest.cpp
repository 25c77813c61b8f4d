// Reading a context's sampler-table unit records while another context
// deletes a texture they name: the records of a texture forgotten after
// the reader's fold are emptied before the read, and a texture's deletion,
// which forgets it before its memory goes, waits for a read in progress.
// The two-thread case runs under AddressSanitizer (a record read past its
// texture's end) and ThreadSanitizer.
#include "hw/SamplerStates.h"

#include "hw/GpuContextState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kState[4] = {1, 2, 3, 0};

/// A context's hardware half with its own shadow block.
struct ContextHalf {
  ContextHalf() : shadow(std::make_unique<ShadowStateBlock>()) {
    gpu.hardware.shadow = shadow.get();
    // Textures other tests forgot are behind this context before it binds.
    foldSamplerTableRequests(gpu.hardware);
  }
  HardwareContext& hw() { return gpu.hardware; }
  const UnitBindingRecord& slot(uint32_t stage, uint32_t unit) { return shadow->textureSlots[stage][unit]; }
  bool bind(uint32_t stage, uint32_t unit, const TextureBindingFields* texture) {
    return bindStageSamplerState(hw(), stage, unit, {texture, 5, false, 1, 100, kState, kState});
  }

  std::unique_ptr<ShadowStateBlock> shadow;
  GpuContextState gpu;
};

/// A texture's fields on the heap, its first state word a mark to read.
std::unique_ptr<TextureBindingFields> textureMarked(uint32_t mark) {
  auto texture = std::make_unique<TextureBindingFields>();
  texture->primaryState[0] = mark;
  return texture;
}

// A texture deleted elsewhere between the reader's fold and its read: the
// read finds its record empty, its unit marked changed and its table due
// to be sent again whole at the next fold; the other records stay.
TEST(SampledTextureReads, ATextureForgottenAfterTheFoldIsDroppedBeforeTheRead) {
  ContextHalf reader, deleter;
  std::unique_ptr<TextureBindingFields> gone = textureMarked(1);
  TextureBindingFields kept{};
  ASSERT_TRUE(reader.bind(kHardwareStageFragment, 3, gone.get()));
  ASSERT_TRUE(reader.bind(kHardwareStageVertex, 0, &kept));
  foldSamplerTableRequests(reader.hw());
  reader.shadow->changedSlots[kHardwareStageFragment].textures = 0;
  reader.hw().dirty = HardwareDirtyBits{};

  forgetSampledTexture(deleter.hw(), gone.get());
  gone.reset();
  {
    const SampledTextureReads reads(reader.hw());
    EXPECT_EQ(reader.slot(kHardwareStageFragment, 3).texture, nullptr);
    EXPECT_EQ(reader.shadow->changedSlots[kHardwareStageFragment].textures, 1u << 3);
    EXPECT_EQ(reader.slot(kHardwareStageVertex, 0).texture, &kept);
  }
  foldSamplerTableRequests(reader.hw());
  EXPECT_EQ(reader.hw().dirty.pipelineDirty, kPipelineDirtyFragmentSamplers | kPipelineDirtyFragmentSurfaces);
  EXPECT_EQ(reader.shadow->changedSlots[kHardwareStageFragment].textures, ~0u);
  EXPECT_EQ(reader.slot(kHardwareStageVertex, 0).texture, &kept);
}

// More textures forgotten since the fold than the ring tells apart: no
// record can be trusted, so every one is dropped.
TEST(SampledTextureReads, MoreForgottenTexturesThanAreToldApartDropEveryRecord) {
  ContextHalf reader, deleter;
  TextureBindingFields kept{};
  ASSERT_TRUE(reader.bind(kHardwareStageVertex, 0, &kept));
  foldSamplerTableRequests(reader.hw());
  std::vector<TextureBindingFields> gone(kForgottenTextureRecords + 1);
  for (const TextureBindingFields& texture : gone)
    forgetSampledTexture(deleter.hw(), &texture);
  const SampledTextureReads reads(reader.hw());
  EXPECT_EQ(reader.slot(kHardwareStageVertex, 0).texture, nullptr);
}

// One thread binds textures to units and reads its records through the
// texture, as a binding-table write does; the other deletes each texture
// once the first has bound the next one and folded (the first context no
// longer uses it). The hand-off puts every deletion between the reader's
// fold and its read, the window a fold alone leaves open: each read must
// find its texture alive or its record dropped.
TEST(SampledTextureReads, ADeletionInAnotherThreadNeverLeavesARecordToFreedMemory) {
  constexpr uint32_t kTextures = 1024;
  ContextHalf reader, deleter;
  std::vector<TextureBindingFields*> textures;
  for (uint32_t i = 0; i < kTextures; ++i)
    textures.push_back(textureMarked(0xA000 + i).release());
  std::atomic<uint32_t> folded{0}, deleted{0};
  uint32_t wrongMarks = 0;

  std::thread deleting([&] {
    for (uint32_t i = 0; i < kTextures; ++i) {
      // Texture i is bound in pass i; the deletion waits for pass i + 1's
      // fold (the last pass has none).
      while (i + 1 < kTextures && folded.load(std::memory_order_acquire) < i + 2)
        std::this_thread::yield();
      forgetSampledTexture(deleter.hw(), textures[i]);
      delete textures[i];
      deleted.store(i + 1, std::memory_order_release);
    }
  });
  for (uint32_t i = 0; i < kTextures; ++i) {
    foldSamplerTableRequests(reader.hw());
    folded.store(i + 1, std::memory_order_release);
    reader.bind(kHardwareStageFragment, i % kSamplersPerStage, textures[i]);
    while (deleted.load(std::memory_order_acquire) < i)
      std::this_thread::yield();
    const SampledTextureReads reads(reader.hw());
    for (uint32_t unit = 0; unit < kSamplersPerStage; ++unit) {
      const TextureBindingFields* texture = reader.slot(kHardwareStageFragment, unit).texture;
      if (texture && (texture->primaryState[0] & 0xF000u) != 0xA000u)
        ++wrongMarks;
    }
  }
  deleting.join();
  EXPECT_EQ(wrongMarks, 0u);
}

} // namespace
} // namespace qa
