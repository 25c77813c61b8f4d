// A stage's input declarations become the layout the draw's binding-table
// and sampler phases read: the phases walk texture and sampler slots 0 to
// count - 1, so the count reaches the highest unit in use; the image slots
// the mask names are used in place, with gaps; buffer slots keep their
// list; the in-place table size is the declared one. A stage's published
// layout follows its declarations when a compile rewrites them in place.
#include "core/glsl/StageSurfaceLayouts.h"

#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "hw/DrawSurfaceInputs.h"
#include "hw/GpuContextState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace qa {
namespace {

struct Expected {
  uint32_t textureMask;
  uint32_t textureCount;
  uint32_t samplerCount;
  std::vector<uint8_t> bufferSlots;
  /// The image slots in use; every other slot is unused.
  std::vector<uint8_t> imageSlots;
  uint32_t imageCount;
  uint32_t tableEntries;
};

struct Case {
  const char* what;
  std::function<void(ShaderDeclInfo&)> declare;
  Expected expected;
};

/// Marks sampler units as the declaration summary does: the mask, the
/// number of units and one past the highest.
void samplers(ShaderDeclInfo& d, uint32_t mask, uint8_t count, uint8_t end) {
  d.samplerMask = mask;
  d.samplerCount = count;
  d.samplerEnd = end;
}

/// Image slots as the declarations keep them: the mask and the packed list.
void images(ShaderDeclInfo& d, uint32_t mask, std::vector<uint8_t> list) {
  d.thirdMask = mask;
  d.thirdListCount = uint8_t(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    d.thirdList[i] = list[i];
}

void buffers(ShaderDeclInfo& d, std::vector<uint8_t> list) {
  d.slotListCount = uint8_t(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    d.slotList[i] = list[i];
}

TEST(StageSurfaceLayouts, DeclarationsBecomeTheSlotsThePhasesWalk) {
  const Case cases[] = {
      {"nothing declared", [](ShaderDeclInfo&) {}, {0, 0, 0, {}, {}, 0, 0}},
      {"unit 3 alone is reached by counts of 4", [](ShaderDeclInfo& d) { samplers(d, 0x8, 1, 4); },
       {0x8, 4, 4, {}, {}, 0, 0}},
      {"units 0 and 1", [](ShaderDeclInfo& d) { samplers(d, 0x3, 2, 2); }, {0x3, 2, 2, {}, {}, 0, 0}},
      {"image slots 2 and 4 stay at 2 and 4", [](ShaderDeclInfo& d) { images(d, 0x14, {2, 4}); },
       {0, 0, 0, {}, {2, 4}, 5, 0}},
      {"image slots past the 24 declared are not reached", [](ShaderDeclInfo& d) { images(d, 1u << 25 | 1, {0}); },
       {0, 0, 0, {}, {0}, 1, 0}},
      {"buffer slots keep their list", [](ShaderDeclInfo& d) { buffers(d, {1, 5, 14}); },
       {0, 0, 0, {1, 5, 14}, {}, 0, 0}},
      {"the declared table size", [](ShaderDeclInfo& d) { d.bindingTableSize = 57; }, {0, 0, 0, {}, {}, 0, 57}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderDeclInfo d;
    d.reset();
    c.declare(d);
    StageSurfaceLayout layout;
    fillStageSurfaceLayout(d, layout);
    const Expected& e = c.expected;
    EXPECT_EQ(layout.textureSlotMask, e.textureMask);
    EXPECT_EQ(layout.textureSlotCount, e.textureCount);
    EXPECT_EQ(layout.samplerCount, e.samplerCount);
    ASSERT_EQ(layout.bufferSlotCount, e.bufferSlots.size());
    for (size_t i = 0; i < e.bufferSlots.size(); ++i)
      EXPECT_EQ(layout.bufferSlots[i], e.bufferSlots[i]);
    EXPECT_EQ(layout.imageSlotCount, e.imageCount);
    for (uint32_t j = 0; j < kBindingTableDeclaredImageSlots; ++j) {
      const bool used = std::find(e.imageSlots.begin(), e.imageSlots.end(), j) != e.imageSlots.end();
      EXPECT_EQ(layout.imageSlotMap[j] != kImageSlotUnused, used) << "image slot " << j;
    }
    EXPECT_EQ(layout.bindingTableEntryCount, e.tableEntries);
    EXPECT_EQ(layout.fragmentBindingTableEntryCount, e.tableEntries);
  }
}

TEST(StageSurfaceLayouts, TheFlagBytesTravelUnchanged) {
  ShaderDeclInfo d;
  d.reset();
  d.flags0 = 0x2;
  d.flags1 = 0x42;
  StageSurfaceLayout layout;
  fillStageSurfaceLayout(d, layout);
  EXPECT_EQ(layout.flags0, 0x2) << "reads colour attachment 0 through its image slots";
  EXPECT_EQ(layout.flags1, 0x42) << "wants the multisample entry";
}

/// A hardware context whose vertex and fragment stages are bound to caches
/// with declarations of their own (the caches release them), and nothing
/// else bound.
struct BoundStages {
  BoundStages() {
    vertex.shaderMetadata = createShaderMetadata(0);
    fragment.shaderMetadata = createShaderMetadata(4);
    hw->vertexProgram = &vertex;
    hw->fragmentProgram = &fragment;
  }
  BoundStages(const BoundStages&) = delete;
  BoundStages& operator=(const BoundStages&) = delete;

  ShaderDeclInfo& declarations(const ShaderVariantCache& cache) {
    return *ShaderMetadata::getInputDeclInfo(cache.shaderMetadata);
  }

  VertexShaderVariantCache vertex;
  FragmentShaderVariantCache fragment;
  std::unique_ptr<HardwareContext> hw = std::make_unique<HardwareContext>();
};

/// The published layout of \p stage is what a fill from \p declarations
/// makes now.
void expectFollows(const HardwareContext& hw, uint32_t stage, const ShaderDeclInfo& declarations) {
  StageSurfaceLayout fresh;
  fillStageSurfaceLayout(declarations, fresh);
  ASSERT_EQ(hw.drawSurfaces.layouts[stage], &hw.drawSurfaces.publishedLayouts[stage]);
  EXPECT_EQ(std::memcmp(hw.drawSurfaces.layouts[stage], &fresh, sizeof fresh), 0);
}

TEST(StageSurfaceLayouts, APublishedLayoutFollowsDeclarationsRewrittenInPlace) {
  const Case rewrites[] = {
      {"a sampler unit past the last", [](ShaderDeclInfo& d) { samplers(d, 0x9, 2, 4); }, {}},
      {"a sampler unit below the last", [](ShaderDeclInfo& d) { samplers(d, 0x3, 2, 2); }, {}},
      {"another buffer slot in a list as long", [](ShaderDeclInfo& d) { d.slotList[1] = 7; }, {}},
      {"a longer buffer list", [](ShaderDeclInfo& d) { buffers(d, {1, 5, 14, 15}); }, {}},
      {"an image slot more", [](ShaderDeclInfo& d) { images(d, 0x15, {0, 2, 4}); }, {}},
      {"another table size", [](ShaderDeclInfo& d) { d.bindingTableSize = 12; }, {}},
      {"another flag byte", [](ShaderDeclInfo& d) { d.flags1 = 0x2; }, {}},
  };
  for (const Case& c : rewrites) {
    SCOPED_TRACE(c.what);
    BoundStages stages;
    for (ShaderVariantCache* cache : {static_cast<ShaderVariantCache*>(&stages.vertex),
                                      static_cast<ShaderVariantCache*>(&stages.fragment)}) {
      ShaderDeclInfo& d = stages.declarations(*cache);
      samplers(d, 0x1, 1, 1);
      buffers(d, {1, 5, 14});
      images(d, 0x14, {2, 4});
      d.bindingTableSize = 9;
    }
    publishStageSurfaceLayouts(*stages.hw);
    c.declare(stages.declarations(stages.fragment));
    publishStageSurfaceLayouts(*stages.hw);
    expectFollows(*stages.hw, 4, stages.declarations(stages.fragment));
    expectFollows(*stages.hw, 0, stages.declarations(stages.vertex));
    for (uint32_t stage = 1; stage < 4; ++stage)
      EXPECT_EQ(stages.hw->drawSurfaces.layouts[stage], nullptr) << "stage " << stage << " is not bound";
  }
}

TEST(StageSurfaceLayouts, AFirstPublishFillsEvenDeclarationsOfNothing) {
  // Nothing declared still makes a layout with every image slot unused,
  // which a zeroed record is not.
  BoundStages stages;
  publishStageSurfaceLayouts(*stages.hw);
  expectFollows(*stages.hw, 0, stages.declarations(stages.vertex));
  EXPECT_EQ(stages.hw->drawSurfaces.layouts[0]->imageSlotMap[0], kImageSlotUnused);
}

} // namespace
} // namespace qa
