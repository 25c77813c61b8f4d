// The shaders, views and rectangle of the passes that fill the buffer a
// float depth-stencil texture is shared as. Expected shader ids are the
// ones the passes are defined with, by sample count and target index.
#include "hw/blit/SharingPacks.h"

#include "hw/blit/BlitShaderIds.h"
#include "hw/aux/StencilPaths.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qa {
namespace {

// An id of -1 means the pass has no shader for that combination, so the table pins refusals as
// firmly as ids. Targets are raw indices here, so renumbering them breaks these rows.
TEST(SharingPacks, ShadersBySampleCountTargetAndStencilPath) {
  struct Case {
    const char* what;
    uint32_t samples, target;
    // Depth has one column because the depth pass must give the same id with the flag off and on.
    // Stencil needs two: a plain 2D target expects 22 without the flag and 77 with it.
    int32_t depth, stencil, stencilFlagged;
  };
  // Sample count 0 expects the same ids as 1. Targets 9 and 10 give -1 at one sample but have
  // shaders at 2, 4, 8 and 16. With the flag set, the stencil id changes between 4 and 8 samples,
  // from 78 to 79, while the unflagged id stays 34. The 3D row has an unflagged stencil shader,
  // 31, but no flagged one.
  const Case cases[] = {
      {"1D", 1, 0, 19, 19, 76},
      {"2D", 1, 1, 22, 22, 77},
      {"2D, sample count 0", 0, 1, 22, 22, 77},
      {"rectangle", 1, 2, 22, 22, 77},
      {"3D", 1, 3, 31, 31, -1},
      {"cube map", 1, 4, 28, 28, 77},
      {"1D array", 1, 6, 25, 25, 76},
      {"2D array", 1, 7, 28, 28, 77},
      {"buffer", 1, 8, -1, -1, -1},
      {"2D multisample with one sample", 1, 9, -1, -1, -1},
      {"2D multisample array with one sample", 1, 10, -1, -1, -1},
      {"cube map array", 1, 11, 28, 28, 77},
      {"past the targets", 1, 12, -1, -1, -1},
      {"2 samples", 2, 9, 34, 34, 78},
      {"3 samples", 3, 9, -1, -1, -1},
      {"4 samples", 4, 9, 34, 34, 78},
      {"4 samples, array", 4, 10, 34, 34, 78},
      {"8 samples", 8, 9, 34, 34, 79},
      {"16 samples", 16, 9, 34, 34, 79},
      {"32 samples", 32, 9, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sharingPackShader(SharingPackPass::Depth, c.samples, c.target, false), c.depth);
    EXPECT_EQ(sharingPackShader(SharingPackPass::Depth, c.samples, c.target, true), c.depth)
        << "the depth pass reads no stencil flag";
    EXPECT_EQ(sharingPackShader(SharingPackPass::Stencil, c.samples, c.target, false), c.stencil);
    EXPECT_EQ(sharingPackShader(SharingPackPass::Stencil, c.samples, c.target, true), c.stencilFlagged);
  }
}

TEST(SharingPacks, EveryShaderOfThePassesHasATemplate) {
  for (uint32_t samples : {1u, 2u, 4u, 8u, 16u})
    for (uint32_t target = 0; target < 12; ++target)
      for (SharingPackPass pass : {SharingPackPass::Depth, SharingPackPass::Stencil})
        for (bool flag : {false, true}) {
          // Many combinations in this sweep have no shader, such as target 8 at one sample. The
          // sign check must come before the cast, since -1 as uint32_t would become 4294967295 and
          // be looked up as an id.
          const int32_t id = sharingPackShader(pass, samples, target, flag);
          if (id >= 0) {
            EXPECT_TRUE(blitShaderHasTemplate(uint32_t(id))) << id;
          }
        }
}

TEST(SharingPacks, TheStencilFlagMarksTheMultisampleStencilPaths) {
  struct Case {
    int32_t path;
    bool flag;
  };
  // The two multisample paths alone raise the flag; the bare values 4 and -1 must leave it off.
  const Case cases[] = {{kSurfResPathStencil, false},
                        {kSurfResPathMultisampleStencil, true},
                        {kSurfResPathStencilTexture, false},
                        {kSurfResPathMultisampleStencilTexture, true},
                        {4, false},
                        {-1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(sharingPackStencilFlag(c.path), c.flag) << c.path;
}

// The rectangle covers the level written; each pixel reads the texel at
// its own position, a one-dimensional source on its row 0.
TEST(SharingPacks, TheRectangleCoversTheLevel) {
  struct Case {
    const char* what;
    uint32_t width, height, level;
    uint32_t sourceType;
    // w and h are the expected size of the level in pixels; top is the source row coordinate
    // expected at the vertices where posY is h.
    float w, h, top;
  };
  // Each level halves the size, but no side drops below 1: 16 by 2 at level 3 gives 16 >> 3 = 2
  // wide, and 2 >> 3 = 0 is raised to 1 high. The one-dimensional case keeps a height of 1 yet
  // expects top 0, so its source row stays 0 across the whole rectangle.
  const Case cases[] = {
      {"level 0", 16, 8, 0, kSurfaceType2D, 16, 8, 8},
      {"level 2", 16, 8, 2, kSurfaceType2D, 4, 2, 2},
      {"a level past the height", 16, 2, 3, kSurfaceType2D, 2, 1, 1},
      {"one-dimensional", 32, 1, 1, kSurfaceType1D, 16, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both states start zeroed. The source supplies just its type and the destination just its
    // size, so the expected rectangle must follow from those fields and the level.
    SurfaceState source{}, destination{};
    source.set(SurfaceField::SurfaceType, c.sourceType);
    // The fields hold the size less one, so a width of 16 is stored as 15.
    destination.set(SurfaceField::WidthMinusOne, c.width - 1);
    destination.set(SurfaceField::HeightMinusOne, c.height - 1);
    const BlitTransform t = sharingPackVertices(source, destination, c.level);
    // Three corners describe the rectangle, in the order (w, h), (0, h), (0, 0). The loop compares
    // by index, so reordering the vertices fails even if the area is the same. Level 2 of 16 by 8
    // gives (4, 2), (0, 2), (0, 0), with equal source coordinates.
    const BlitVertex expected[3] = {{c.w, c.h, c.w, c.top, 0, 0}, {0, c.h, 0, c.top, 0, 0}, {0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
      // Exact comparison works because the expected values are small whole numbers, which a float
      // holds without rounding.
      EXPECT_EQ(t.vertices[i].posX, expected[i].posX) << i;
      EXPECT_EQ(t.vertices[i].posY, expected[i].posY) << i;
      EXPECT_EQ(t.vertices[i].srcX, expected[i].srcX) << i;
      EXPECT_EQ(t.vertices[i].srcY, expected[i].srcY) << i;
      EXPECT_EQ(t.vertices[i].srcZ, 0.0f) << i;
      EXPECT_EQ(t.vertices[i].srcW, 0.0f) << i;
    }
  }
}

} // namespace
} // namespace qa
