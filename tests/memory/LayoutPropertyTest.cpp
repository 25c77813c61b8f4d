//===- tests/memory/LayoutPropertyTest.cpp - Layout invariants ------------===//
//
// Over a broad sweep of resource descriptions (every type, element size,
// tiling and sample count, sizes up to 16384): every subresource the
// resource has lies inside its size, and no two levels, slices or planes
// share a byte. Subresources are placed as rectangles of bytes by rows from
// their lock offsets; levels in a mip tail as boxes inside the tail tile from
// their render positions.
//
//===----------------------------------------------------------------------===//

#include "LayoutTestSupport.h"

#include "memory/ResourceInfoAccessors.h"
#include "memory/SubresourceOffsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace qa::test {
namespace {

/// A box of bytes (x), rows (y) and slices (z), half open.
struct Box {
  uint64_t x0, x1, y0, y1, z0 = 0, z1 = 1;
  bool overlaps(const Box &o) const {
    return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1 && z0 < o.z1 && o.z0 < z1;
  }
};

struct Named {
  Box box;
  std::string what;
};

std::string describe(const HvqResourceDesc &d) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "type %d format %d %llux%ux%u lods %u array %u samples %u flags %02x%02x%02x",
                int(d.type), int(d.format), (unsigned long long)d.width, d.height, d.depth, d.maxLod,
                d.arraySize, d.samples, d.flags.bytes[10], d.flags.bytes[11], d.flags.bytes[12]);
  return buf;
}

uint64_t divUp(uint64_t a, uint64_t b) { return b ? (a + b - 1) / b : a; }

class LayoutChecker {
public:
  LayoutChecker(HvqResourceInfo &info, const std::string &what) : info(info), t(info.main), what(what) {
    const HvqGlobalContext &c = *hvqGlobalContext();
    const HvqFormatEntry &f = c.formats[t.format];
    compressed = f.flags & HvqFormatCompressed;
    blockW = compressed ? f.blockWidth : 1;
    blockH = compressed ? f.blockHeight : 1;
    tile = t.tileMode >= 0 && t.tileMode < 73 ? c.tileModes[t.tileMode] : HvqTileModeEntry{};
    tiledResource = t.flags.has(HvqFlag::tiled4K) || t.flags.has(HvqFlag::tiled64K);
    tileDepth = t.type == 3 && !t.flags.has(HvqFlag::linear) && tile.depth ? tile.depth : 1;
    rowBytes = t.pitch * tileDepth;
    interleaved = t.flags.has(HvqFlag::depthSurface) || t.flags.has(HvqFlag::separateStencil);
    elementBytes = uint32_t(t.bitsPerPixel) / 8;
  }

  void run() {
    uint32_t slices = t.type == 4 ? 6 * std::max(t.arraySize, 1u) : std::max(t.arraySize, 1u);
    for (uint32_t lod = 0; lod <= t.maxLod; ++lod) {
      uint32_t depth = t.type == 3 ? levelDepth(lod) : 1;
      for (uint32_t s : pick(slices))
        for (uint32_t z : pick(depth))
          placeSubresource(lod, s, z);
    }
    checkRefusals(slices);
    for (size_t i = 0; i < boxes.size(); ++i)
      for (size_t j = i + 1; j < boxes.size(); ++j)
        ASSERT_FALSE(boxes[i].box.overlaps(boxes[j].box))
            << what << ": " << boxes[i].what << " overlaps " << boxes[j].what;
    for (size_t i = 0; i < tailBoxes.size(); ++i)
      for (size_t j = i + 1; j < tailBoxes.size(); ++j)
        ASSERT_FALSE(tailBoxes[i].box.overlaps(tailBoxes[j].box))
            << what << ": tail " << tailBoxes[i].what << " overlaps " << tailBoxes[j].what;
  }

private:
  static std::vector<uint32_t> pick(uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t i : {0u, 1u, n / 2, n - 2, n - 1})
      if (i < n && std::find(v.begin(), v.end(), i) == v.end())
        v.push_back(i);
    return v;
  }

  uint32_t levelDepth(uint32_t lod) const { return levelDim(t.depth, lod); }
  /// Level sizes halve, or round up while halving on surfaces that ask so.
  uint32_t levelDim(uint64_t base, uint32_t lod) const {
    if (t.flags.has(HvqFlag::roundUpMipSizes) && lod > 0) {
      if (base <= 1)
        return 1;
      uint64_t v = (base - 1) >> lod;
      return uint32_t(v ? v + 1 : 2);
    }
    uint64_t v = base >> lod;
    return uint32_t(v ? v : 1);
  }

  /// Bytes and rows a non-tail level occupies.
  void levelExtent(uint32_t lod, uint64_t &bytes, uint64_t &rows) const {
    uint32_t samples = interleaved ? t.samples : 1;
    uint32_t w = alignMipWidth(levelDim(t.baseWidth, lod), t.horizontalAlignment, samples);
    uint32_t h = alignMipHeight(levelDim(t.baseHeight, lod), t.verticalAlignment, samples);
    bytes = divUp(w, blockW) * uint64_t(t.bitsPerPixel) / 8;
    rows = divUp(h, blockH);
    // Compression control surfaces: one control element per several
    // texels, a sixteenth (a 32nd on family 11) of the rows.
    int32_t family = hvqGlobalContext()->platform.eRenderCoreFamily;
    if (t.flags.has(HvqFlag::controlSurface) && t.flags.has(HvqFlag::controlSurfaceCompressed)) {
      uint32_t perElement = t.bitsPerPixel == 64 ? 4 : t.bitsPerPixel == 128 ? 2 : 8;
      bytes = family >= 12 ? w / perElement : uint64_t(w / perElement) * uint32_t(t.bitsPerPixel) / 8;
      rows = family >= 12 ? h / 16 : h / 32;
    }
    // Stencil rows pair up: half the rows, twice the bytes.
    bool family11OrOlder = family <= 11;
    if (t.flags.has(HvqFlag::separateStencil) &&
        (family11OrOlder || t.flags.has(HvqFlag::tiledStencil))) {
      bytes *= 2;
      rows /= 2;
    }
  }

  HvqOffsetRequest request(uint32_t lod, uint32_t slice, uint32_t z) const {
    HvqOffsetRequest r{};
    r.requestFlags = HvqWantLockOffset | HvqWantRenderOffset;
    r.lod = lod;
    r.depthSlice = z;
    if (t.type == 4) {
      r.arraySlice = slice / 6;
      r.cubeFace = slice % 6;
    } else {
      r.arraySlice = slice;
      r.cubeFace = 7;
    }
    return r;
  }

  void placeSubresource(uint32_t lod, uint32_t slice, uint32_t z) {
    HvqOffsetRequest r = request(lod, slice, z);
    char name[64];
    std::snprintf(name, sizeof name, "lod %u slice %u z %u", lod, slice, z);
    ASSERT_EQ(getSubresourceOffset(info, r), 0) << what << ": " << name;
    bool tail = tiledResource && lod >= t.mipTailStartLod;
    if (tail) {
      placeTailLevel(r, lod, slice, z, name);
      return;
    }
    uint64_t bytes, rows;
    levelExtent(lod, bytes, rows);
    if (t.pitch == 0) {
      // One-dimensional: a run of bytes.
      ASSERT_LE(r.lockOffset + bytes, t.size) << what << ": " << name;
      if (z == 0)
        boxes.push_back({{r.lockOffset, r.lockOffset + bytes, 0, 1}, name});
      return;
    }
    uint64_t x = r.lockOffset % rowBytes, y = r.lockOffset / rowBytes;
    checkRenderOffset(r, name);
    ASSERT_LE(x + bytes, t.pitch) << what << ": " << name << " wider than the pitch";
    ASSERT_LE((y + rows) * rowBytes, t.size) << what << ": " << name << " past the end";
    if (tileDepth > 1 && z % tileDepth != 0)
      return; // Shares its tiles' rows with the slab's first slice.
    boxes.push_back({{x, x + bytes, y, y + rows}, name});
  }

  /// A tiled subresource renders from the start of a tile inside the
  /// surface, at a position inside that tile.
  void checkRenderOffset(const HvqOffsetRequest &r, const char *name) {
    if (tile.tileSize == 0) {
      EXPECT_EQ(r.renderOffset + r.renderX + uint64_t(r.renderY) * t.pitch, r.lockOffset)
          << what << ": " << name;
      return;
    }
    EXPECT_EQ(r.renderOffset % tile.tileSize, 0u) << what << ": " << name;
    EXPECT_LT(r.renderOffset, t.size) << what << ": " << name;
    EXPECT_LT(r.renderX, tile.widthBytes) << what << ": " << name;
    EXPECT_LT(r.renderY, tile.heightRows * tileDepth) << what << ": " << name;
    EXPECT_LT(r.renderZ, tileDepth) << what << ": " << name;
  }

  void placeTailLevel(const HvqOffsetRequest &r, uint32_t lod, uint32_t slice, uint32_t z,
                      const char *name) {
    uint32_t slot = info.globalContext->textureCalc->getMipTailSlotOffset(info.main, lod);
    uint64_t base = r.lockOffset - slot;
    // One-dimensional tile rows give their width in elements.
    uint64_t tileW = t.type == 1 ? uint64_t(tile.widthBytes) * elementBytes : tile.widthBytes;
    if (t.pitch == 0) {
      ASSERT_LE(base + tileW, t.size) << what << ": tail of " << name;
    } else {
      uint64_t x = base % rowBytes, y = base / rowBytes;
      ASSERT_EQ(x % tile.widthBytes, 0u) << what << ": tail tile of " << name;
      ASSERT_LE(x + tile.widthBytes, t.pitch) << what << ": tail of " << name;
      ASSERT_LE((y + tile.heightRows) * rowBytes, t.size) << what << ": tail of " << name;
      if (z == 0 && lod == t.mipTailStartLod)
        boxes.push_back({{x, x + tile.widthBytes, y, y + tile.heightRows}, std::string("tail of ") + name});
    }
    if (slice != 0 || z != 0)
      return;
    uint64_t w = divUp(levelDim(t.baseWidth, lod), blockW) * elementBytes;
    uint64_t h = t.type == 1 ? 1 : divUp(levelDim(t.baseHeight, lod), blockH);
    uint64_t d = t.type == 3 ? levelDepth(lod) : 1;
    Box b{r.renderX, r.renderX + w, r.renderY, r.renderY + h, r.renderZ, r.renderZ + d};
    uint64_t tileH = t.type == 1 ? 1 : tile.heightRows;
    ASSERT_LE(b.x1, tileW) << what << ": tail level " << name;
    ASSERT_LE(b.y1, tileH) << what << ": tail level " << name;
    ASSERT_LE(b.z1, std::max(tile.depth, 1u)) << what << ": tail level " << name;
    tailBoxes.push_back({b, name});
  }

  void checkRefusals(uint32_t slices) {
    HvqOffsetRequest r = request(t.maxLod + 1, 0, 0);
    EXPECT_EQ(getSubresourceOffset(info, r), 1) << what << ": level past the chain";
    r = request(0, slices, 0);
    if (t.type == 4)
      r.cubeFace = 0;
    EXPECT_EQ(getSubresourceOffset(info, r), 1) << what << ": slice past the array";
    r = request(0, 0, t.type == 3 ? t.depth : 1);
    EXPECT_EQ(getSubresourceOffset(info, r), 1) << what << ": depth slice past the volume";
    if (t.type == 4) {
      r = request(0, 0, 0);
      r.cubeFace = 6;
      EXPECT_EQ(getSubresourceOffset(info, r), 1) << what << ": face 6";
    }
  }

  HvqResourceInfo &info;
  const HvqTextureInfo &t;
  std::string what;
  bool compressed, tiledResource, interleaved;
  uint32_t blockW, blockH, tileDepth, elementBytes;
  uint64_t rowBytes;
  HvqTileModeEntry tile;
  std::vector<Named> boxes, tailBoxes;
};

/// Descriptions of the sweep: a seeded draw over every axis.
class DescriptionSweep {
public:
  explicit DescriptionSweep(int32_t family, uint32_t seed) : family(family), rng(seed) {}

  HvqResourceDesc next() {
    static const uint32_t Bits[] = {8, 16, 32, 64, 128, 24, 48, 96, 0, 1};
    static const uint64_t Sizes[] = {1, 2, 3, 7, 16, 31, 100, 129, 255, 640, 1000, 2048, 4097, 16384};
    static const HvqResourceType Types[] = {Resource1D, Resource2D, Resource2D, Resource3D,
                                            ResourceCube};
    HvqResourceType type = Types[draw(5)];
    uint32_t bits = Bits[draw(10)];
    HvqFormat format = bits == 0 ? fmt::Bc64 : bits == 1 ? fmt::Bc128 : bits == 24 ? fmt::R24
                      : bits == 48 ? fmt::R48 : bits == 96 ? fmt::R96 : formatOfBits(bits);
    uint64_t w = Sizes[draw(14)];
    uint32_t h = type == Resource1D ? 1 : uint32_t(Sizes[draw(14)]);
    if (type == ResourceCube)
      h = uint32_t(w);
    HvqResourceDesc d = textureDesc(type, format, w, h, {});
    chooseTiling(d);
    if (type == Resource3D) {
      static const uint32_t Depths[] = {1, 2, 5, 16, 33, 64, 256};
      d.depth = Depths[draw(7)];
      d.width = std::min<uint64_t>(d.width, 2048);
      d.height = std::min<uint32_t>(d.height, 2048);
    } else {
      static const uint32_t Arrays[] = {1, 1, 2, 3, 7, 64};
      d.arraySize = Arrays[draw(6)];
    }
    uint32_t fullChain = 0;
    for (uint64_t m = std::max<uint64_t>({d.width, d.height, d.depth}); m > 1; m >>= 1)
      ++fullChain;
    d.maxLod = draw(3) == 0 ? 0 : draw(2) ? fullChain : draw(fullChain + 1);
    if (type == Resource2D && draw(3) == 0)
      chooseSamples(d);
    chooseAuxiliaryKind(d);
    return d;
  }

private:
  uint32_t draw(uint32_t n) { return n ? uint32_t(rng() % n) : 0; }

  void chooseTiling(HvqResourceDesc &d) {
    using namespace HvqFlag;
    switch (draw(family >= 12 ? 5 : 3)) {
    case 0:
      d.flags.set(linear);
      break;
    case 1:
      d.flags.set(tiledWide);
      break;
    case 2:
      d.flags.set(tiledTall);
      break;
    case 3:
      d.flags.set(tiled4K);
      d.flags.set(tiledTall);
      break;
    default:
      d.flags.set(tiled64K);
      d.flags.set(tiledTall);
      break;
    }
    if (d.type == Resource1D && (d.flags.has(tiled4K) || d.flags.has(tiled64K)))
      d.flags.set(linear);
  }

  void chooseSamples(HvqResourceDesc &d) {
    using namespace HvqFlag;
    static const uint32_t Counts[] = {2, 4, 8, 16};
    d.samples = Counts[draw(4)];
    d.maxLod = family <= 11 ? 0 : d.maxLod;
    d.arraySize = std::min(d.arraySize, 4u);
    if (draw(2)) {
      d.flags.set(depthSurface);
      d.flags.clear(tiledWide);
      if (!d.flags.has(linear) && !d.flags.has(tiledTall))
        d.flags.set(tiledTall);
    }
  }

  /// Separate stencil and hierarchical-depth surfaces are rewritten before
  /// their layout; they must obey the same invariants.
  void chooseAuxiliaryKind(HvqResourceDesc &d) {
    using namespace HvqFlag;
    if (family >= 14 && draw(3) == 0)
      d.flags.set(roundUpMipSizes);
    uint32_t kind = draw(8);
    bool wideElement = d.format == fmt::R32 || d.format == fmt::R64 || d.format == fmt::R128;
    if (kind == 2 && wideElement && d.type == Resource2D && d.samples == 1 &&
        !d.flags.has(linear)) {
      d.flags.set(controlSurface);
    } else if (kind == 0 && d.format == fmt::R8 && d.type == Resource2D) {
      d.flags.set(separateStencil);
    } else if (kind == 1 && (d.type == Resource2D || d.type == ResourceCube) &&
               (d.format == fmt::R16 || d.format == fmt::R32)) {
      d.flags.set(hierDepth);
      d.flags.set(depthSurface);
      d.flags.clear(tiledWide);
    }
  }

  int32_t family;
  std::mt19937 rng;
};

struct SweepResult {
  uint32_t laidOut = 0, refused = 0;
};

SweepResult sweep(const PlatformSetup &setup, uint32_t count, uint32_t seed) {
  InstalledContext ctx(setup);
  int32_t family = setup.family;
  DescriptionSweep descriptions(family, seed);
  SweepResult result;
  for (uint32_t i = 0; i < count; ++i) {
    HvqResourceDesc d = descriptions.next();
    std::string what = describe(d);
    InfoPtr info = create(d);
    if (!info) {
      ++result.refused;
      continue;
    }
    ++result.laidOut;
    LayoutChecker checker(*info, what);
    checker.run();
    if (::testing::Test::HasFatalFailure())
      return result;
  }
  return result;
}

SweepResult sweep(int32_t family, uint32_t count, uint32_t seed) {
  return sweep(InstalledContext::setupFor(family), count, seed);
}

TEST(LayoutProperty, SubresourcesStayInsideAndApartOnFamily12) {
  SweepResult r = sweep(12, 2500, 12);
  EXPECT_GT(r.laidOut, r.refused) << "the sweep should mostly make valid descriptions";
}

TEST(LayoutProperty, SubresourcesStayInsideAndApartOnFamily13) {
  SweepResult r = sweep(13, 1500, 13);
  EXPECT_GT(r.laidOut, r.refused);
}

TEST(LayoutProperty, SubresourcesStayInsideAndApartWithTheNewerMipTail) {
  for (int32_t family : {13, 14}) {
    PlatformSetup setup = InstalledContext::setupFor(family);
    setup.sku.push_back(FtrBit33_7);
    SweepResult r = sweep(setup, 1200, uint32_t(family) * 11);
    EXPECT_GT(r.laidOut, r.refused) << "family " << family;
    if (HasFatalFailure())
      return;
  }
}

TEST(LayoutProperty, SubresourcesStayInsideAndApartOnOlderFamilies) {
  for (int32_t family : {9, 10, 11}) {
    SweepResult r = sweep(family, 700, uint32_t(family));
    EXPECT_GT(r.laidOut, r.refused) << "family " << family;
    if (HasFatalFailure())
      return;
  }
}

/// Planes of a multi-plane format: each inside the allocation, none on
/// another, in every slice.
class PlaneChecker {
public:
  PlaneChecker(HvqResourceInfo &info, const std::string &what) : info(info), what(what) {}

  void run() {
    if (info.main.flags.has(HvqFlag::separatePlanes)) {
      runSeparatePlanes();
      // Two-plane formats take their planes' pitch; the others keep their
      // own layout, whose plane view must hold as well.
      if (isTwoPlaneFormat(info.main.format) || ::testing::Test::HasFatalFailure())
        return;
    }
    const HvqTextureInfo &t = info.main;
    uint32_t planes = uint32_t(getPlaneCount(t.format));
    std::vector<Named> boxes;
    for (uint32_t slice = 0; slice < std::max(t.arraySize, 1u); ++slice) {
      for (uint32_t plane = 1; plane <= planes; ++plane) {
        HvqOffsetRequest r{};
        r.requestFlags = HvqWantLockOffset;
        r.plane = plane;
        r.arraySlice = slice;
        r.cubeFace = 7;
        char name[48];
        std::snprintf(name, sizeof name, "slice %u plane %u", slice, plane);
        ASSERT_EQ(getSubresourceOffset(info, r), 0) << what << ": " << name;
        // Slices follow each other at the slice size: place each plane
        // inside its slice.
        uint64_t sliceSize = t.arraySize >= 2 ? t.lockSlicePitch : t.size;
        ASSERT_GE(r.lockOffset, slice * t.lockSlicePitch) << what << ": " << name;
        r.lockOffset -= slice * t.lockSlicePitch;
        Box b = planeBox(r, plane);
        b.z0 = slice;
        b.z1 = slice + 1;
        ASSERT_LE(b.y1 * (packed() ? 1 : t.pitch), sliceSize) << what << ": " << name << " past the end";
        ASSERT_LE(sliceSize * std::max(t.arraySize, 1u), t.size) << what;
        ASSERT_LE(b.x1, packed() ? UINT64_MAX : t.pitch) << what << ": " << name << " wider than the pitch";
        boxes.push_back({b, name});
      }
    }
    for (size_t i = 0; i < boxes.size(); ++i)
      for (size_t j = i + 1; j < boxes.size(); ++j)
        ASSERT_FALSE(boxes[i].box.overlaps(boxes[j].box))
            << what << ": " << boxes[i].what << " overlaps " << boxes[j].what;
  }

private:
  /// Separately laid-out planes follow each other in the standard layout.
  void runSeparatePlanes() {
    uint32_t planes = uint32_t(getPlaneCount(info.main.format));
    HvqOffsetRequest all{};
    all.requestFlags = HvqWantStdLayoutOffset;
    all.cubeFace = 7;
    all.stdOffset = HvqWholeResource;
    ASSERT_EQ(getSubresourceOffset(info, all), 0) << what;
    std::vector<Named> runs;
    for (uint32_t plane = 1; plane <= planes; ++plane) {
      HvqOffsetRequest start = all, size = all;
      start.plane = size.plane = plane;
      start.stdOffset = 0;
      size.stdOffset = HvqWholeResource;
      ASSERT_EQ(getSubresourceOffset(info, start), 0) << what << ": plane " << plane;
      ASSERT_EQ(getSubresourceOffset(info, size), 0) << what << ": plane " << plane;
      ASSERT_GT(size.stdOffset, 0u) << what << ": plane " << plane;
      ASSERT_LE(start.stdOffset + size.stdOffset, all.stdOffset) << what << ": plane " << plane;
      runs.push_back({{start.stdOffset, start.stdOffset + size.stdOffset, 0, 1},
                      "plane " + std::to_string(plane)});
    }
    for (size_t i = 0; i < runs.size(); ++i)
      for (size_t j = i + 1; j < runs.size(); ++j)
        ASSERT_FALSE(runs[i].box.overlaps(runs[j].box))
            << what << ": " << runs[i].what << " overlaps " << runs[j].what;
  }

  bool packed() const {
    HvqFormat f = info.main.format;
    return f == 351 || f == 352 || f == 385 || f == 386;
  }

  /// Width and height divisors of the chroma planes.
  void subsampling(uint32_t &sw, uint32_t &sh) const {
    HvqFormat f = info.main.format;
    sw = sh = 1;
    if ((f >= 351 && f <= 356) || f == 360 || f == 385 || (f >= 365 && f <= 369))
      sw = sh = 2;
    if (f == 386)
      sw = sh = 4;
    if (f == 361)
      sw = 2;
    if (f == 362)
      sh = 2;
    if (f == 358)
      sw = 4;
    if (f == 359)
      sh = 4;
    if (f == 364 || f == 370 || (f >= 365 && f <= 369))
      sw = 1; // one interleaved chroma plane of full row bytes
  }

  Box planeBox(const HvqOffsetRequest &r, uint32_t plane) const {
    const HvqTextureInfo &t = info.main;
    uint64_t e = uint64_t(uint32_t(t.bitsPerPixel)) * t.baseWidth / 8;
    uint32_t sw = 1, sh = 1;
    if (plane >= 2)
      subsampling(sw, sh);
    uint64_t bytes = divUp(e, sw), rows = divUp(t.baseHeight, sh);
    if (packed()) {
      // Byte runs of the plane's own pitch.
      uint64_t run = uint64_t(r.lockPitch) * rows;
      return {r.lockOffset, r.lockOffset + run, 0, 1};
    }
    uint64_t x = r.lockOffset % t.pitch, y = r.lockOffset / t.pitch;
    return {x, x + bytes, y, y + rows};
  }

  HvqResourceInfo &info;
  std::string what;
};

TEST(LayoutProperty, PlanesStayInsideAndApart) {
  using namespace HvqFlag;
  InstalledContext ctx(12);
  const HvqFormat Formats[] = {335, 351, 352, 353, 354, 355, 356, 358, 359, 360, 361, 362,
                               363, 364, 365, 366, 367, 368, 369, 370, 373, 385, 386};
  const std::initializer_list<HvqFlagBit> Tilings[] = {
      {linear}, {tiledTall}, {tiledWide}, {tiledTall, linear},
      {tiled4K, tiledTall}, {tiled64K, tiledTall}, {tiled64K, tiledTall, planarTileAligned}};
  const uint32_t Sizes[][2] = {{64, 64}, {100, 100}, {640, 480}, {1920, 1080}, {33, 17}, {4096, 2160}};
  uint32_t laidOut = 0;
  for (HvqFormat f : Formats)
    for (const auto &tiling : Tilings)
      for (const auto &size : Sizes)
        for (uint32_t arraySize : {1u, 3u}) {
          HvqResourceDesc d = textureDesc(Resource2D, f, size[0], size[1], tiling);
          d.arraySize = arraySize;
          std::string what = describe(d);
          InfoPtr info = create(d);
          if (!info)
            continue;
          ++laidOut;
          PlaneChecker(*info, what).run();
          if (HasFatalFailure())
            return;
        }
  EXPECT_GT(laidOut, 500u);
}

/// The largest 2D surfaces: 16384 x 16384 in every element size and tiling,
/// full mip chain, where 32-bit row terms would wrap.
TEST(LayoutProperty, LargestSurfacesOfEveryElementSizeAndTiling) {
  InstalledContext ctx(12);
  using namespace HvqFlag;
  const std::initializer_list<HvqFlagBit> Tilings[] = {
      {linear}, {tiledWide}, {tiledTall}, {tiled4K, tiledTall}, {tiled64K, tiledTall}};
  for (uint32_t bits : {8u, 16u, 32u, 64u, 128u}) {
    for (const auto &tiling : Tilings) {
      HvqResourceDesc d = textureDesc(Resource2D, formatOfBits(bits), 16384, 16384, tiling);
      d.maxLod = 14;
      InfoPtr info = create(d);
      ASSERT_TRUE(info) << describe(d);
      LayoutChecker(*info, describe(d)).run();
      if (HasFatalFailure())
        return;
    }
  }
}

} // namespace
} // namespace qa::test
