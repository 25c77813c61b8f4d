// The aux-unit rectangle of colour fast clears and resolves, by sample
// count, pixel size and tiling class.
#include "hw/rectops/ColorAuxRect.h"

#include "memory/ResourceInfo.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

enum class AuxRectTiling { Wide, Tall, Stencil, Linear };

HvqResourceInfo auxRectMainResource(uint32_t samples, int32_t bitsPerPixel, AuxRectTiling tiling) {
  HvqResourceInfo info{};
  info.main.samples = samples;
  info.main.bitsPerPixel = bitsPerPixel;
  if (tiling == AuxRectTiling::Wide)
    info.main.flags.set(HvqFlag::tiledWide);
  else if (tiling == AuxRectTiling::Tall)
    info.main.flags.set(HvqFlag::tiledTall);
  else if (tiling == AuxRectTiling::Stencil)
    info.main.flags.set(HvqFlag::tiledStencil);
  return info;
}

TEST(ColorAuxRect, TheRectangleCountsAuxUnitsOfTheMainSurface) {
  struct Case {
    const char* what;
    uint32_t samples;
    int32_t bitsPerPixel;
    AuxRectTiling tiling;
    uint32_t width, height;
    bool resolve;
    int32_t x1, y1;
  } const cases[] = {
      // 128 pixels of 32 bits per unit column, 16 rows per resolve unit;
      // a fast clear pads to 256 pixels and pairs of 64-row bands.
      {"wide tiles, fast clear", 1, 32, AuxRectTiling::Wide, 1000, 100, false, 8, 4},
      {"wide tiles, resolve", 1, 32, AuxRectTiling::Wide, 1000, 100, true, 8, 7},
      {"wide tiles, one pixel", 1, 32, AuxRectTiling::Wide, 1, 1, true, 1, 1},
      // 64 pixels of 32 bits per unit, 32 rows per resolve unit.
      {"tall tiles, fast clear", 1, 32, AuxRectTiling::Tall, 1000, 100, false, 16, 4},
      {"tall tiles, resolve", 1, 32, AuxRectTiling::Tall, 1000, 100, true, 16, 4},
      {"tall tiles, 64-bit pixels", 1, 64, AuxRectTiling::Tall, 100, 33, true, 4, 2},
      {"stencil tiling has none", 1, 32, AuxRectTiling::Stencil, 1000, 100, false, 0, 0},
      {"linear has none", 1, 32, AuxRectTiling::Linear, 1000, 100, true, 0, 0},
      {"4 samples", 4, 32, AuxRectTiling::Wide, 33, 3, false, 5, 2},
      {"2 samples, resolve alike", 2, 32, AuxRectTiling::Linear, 33, 3, true, 5, 2},
      {"8 samples", 8, 32, AuxRectTiling::Wide, 33, 3, false, 17, 2},
      {"16 samples", 16, 32, AuxRectTiling::Wide, 33, 4, false, 33, 2},
      {"3 samples: none", 3, 32, AuxRectTiling::Wide, 33, 3, false, 0, 0},
      {"0 samples: none", 0, 32, AuxRectTiling::Wide, 33, 3, false, 0, 0},
  };
  for (const Case& c : cases) {
    const HvqResourceInfo info = auxRectMainResource(c.samples, c.bitsPerPixel, c.tiling);
    ClearRect rect{-1, -1, -1, -1};
    computeColorAuxRect(info, c.width, c.height, c.resolve, &rect);
    EXPECT_EQ(rect.x0, 0) << c.what;
    EXPECT_EQ(rect.y0, 0) << c.what;
    EXPECT_EQ(rect.x1, c.x1) << c.what;
    EXPECT_EQ(rect.y1, c.y1) << c.what;
  }
}

} // namespace
} // namespace qa
