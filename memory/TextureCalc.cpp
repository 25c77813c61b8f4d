//===- memory/TextureCalc.cpp - Texture layout calculator: common steps ---===//
//
// What every calculator class shares: creation, the layout entry
// allocateTexture, alignment and tile-mode selection, the sample-aware mip
// rounding, the buffer-like layout and the final pitch, size and alignment
// step. The per-family row and column placement lives in the
// TextureCalcFamily*.cpp files.
//
//===----------------------------------------------------------------------===//

#include "memory/TextureCalc.h"

#include "memory/GlobalContext.h"
#include "memory/Restrictions.h"
#include "memory/TextureCalcFamilies.h"

#include <new>

namespace qa {

using namespace calc;

//===-- Shared helpers ----------------------------------------------------===//

namespace calc {

bool hasSpecialBlock(HvqFormat format) {
  if (format < 1 || format >= HvqFormatCount)
    return false;
  return context().formats[format].flags & HvqFormatAstcBlock;
}

// Rounding down halves with a floor of 1, so 5 at level 1 gives 2. Rounding up gives 3 for the
// same input, and there a base above 1 stays at 2 or more: 4 at level 2 gives 2. Level 0 returns
// the base unchanged, even when it is 0.
uint64_t mipDimension(uint64_t base, uint32_t lod, bool roundUp) {
  if (lod == 0)
    return base;
  // Shifting a 64-bit value by 64 or more is undefined in C++, so the end value of each rounding
  // mode is returned directly.
  if (lod >= 64)
    return roundUp && base > 1 ? 2 : 1;
  if (!roundUp) {
    uint64_t v = base >> lod;
    return v ? v : 1;
  }
  if (base <= 1)
    return 1;
  uint64_t v = (base - 1) >> lod;
  return v ? v + 1 : 2;
}

// Collects what the mip-tail rules depend on. One sku bit and the render family select the rule;
// the rest is copied from the texture.
MipTailShape mipTailShape(const HvqTextureInfo &t) {
  const HvqGlobalContext &c = context();
  MipTailShape s;
  s.Rule = mipTailRuleFor(renderFamily(), c.sku.has(FtrBit33_7));
  s.Type = t.type;
  s.BitsPerElement = t.bitsPerPixel;
  s.Tiled4K = has(t, HvqFlag::tiled4K);
  s.Tiled64K = has(t, HvqFlag::tiled64K);
  s.Samples = t.samples;
  return s;
}

// lod must not be below mipTailStartLod, or the unsigned subtraction wraps. With the tail starting
// at level 4, level 6 lands two slots after the first slot for this shape.
uint32_t mipTailSlot(const HvqTextureInfo &t, uint32_t lod) {
  return lod - t.mipTailStartLod + mipTailFirstSlot(mipTailShape(t));
}

// Makes the stored alignment satisfy both sides. If one divides the other the larger is enough:
// 4096 against 65536 gives 65536, in either order.
int32_t combineBaseAlignment(HvqTextureInfo &t, const HvqResourceRestrictions &r) {
  uint32_t a = t.baseAlignment;
  uint32_t q = r.baseAlignment;
  if (a == 0 || (q % a) == 0) {
    t.baseAlignment = q;
    return 0;
  }
  if (q == 0 || (a % q) == 0)
    return 0;
  // Neither value divides the other, so their product serves as a common multiple, though not
  // necessarily the smallest: 48 and 64 give 3072. If it exceeds 32 bits the function reports
  // failure and keeps the old alignment.
  uint64_t product = uint64_t(a) * q;
  if (product > UINT32_MAX)
    return 1;
  t.baseAlignment = uint32_t(product);
  return 0;
}

// Padded formats and 48 or 96 bit elements get enough rows to hold 16 bytes, plus one more. A
// pitch of 64 gives 1 + 1 = 2 rows, a pitch of 4 gives 4 + 1 = 5.
uint32_t extraTailRows(const HvqTextureInfo &t, uint64_t pitch) {
  if (!isPaddedFormat(t.format) && t.bitsPerPixel != 96 && t.bitsPerPixel != 48)
    return 0;
  // Avoids dividing by zero and gives the same answer as a pitch of 1.
  if (pitch == 0)
    return 17;
  return uint32_t((16 + pitch - 1) / pitch) + 1;
}

} // namespace calc

//===-- Creation ----------------------------------------------------------===//

namespace {

// Families 9 and 10 share one class, and any family without a case, older or newer, gets the
// default one. The nothrow form returns null when memory runs out, so callers must check.
HvqTextureCalc *newTextureCalc(const PLATFORM &platform) {
  switch (int32_t(platform.eRenderCoreFamily)) {
  case 9:
  case 10:
    return new (std::nothrow) HvqTextureCalcF9();
  case 11:
    return new (std::nothrow) HvqTextureCalcF11();
  case 12:
    return new (std::nothrow) HvqTextureCalcF12();
  case 13:
    return new (std::nothrow) HvqTextureCalcF13();
  default:
    return new (std::nothrow) HvqTextureCalcDefault();
  }
}

} // namespace

// With reuse 0 the context's calculator is shared if there is one, and platform is then ignored.
// Otherwise a new one is built, but it is not stored in the context here. A nonzero value yields a
// separate calculator that is not added to the user count.
HvqTextureCalc *createTextureCalc(uint8_t reuse, PLATFORM platform) {
  if (reuse == 0) {
    if (HvqGlobalContext *ctx = hvqGlobalContext()) {
      if (ctx->textureCalc) {
        textureCalcUserCount().fetch_add(1, std::memory_order_acq_rel);
        return ctx->textureCalc;
      }
    }
  }
  HvqTextureCalc *calc = newTextureCalc(platform);
  // Only a calculator handed out has a user.
  if (calc && reuse == 0)
    textureCalcUserCount().fetch_add(1, std::memory_order_acq_rel);
  return calc;
}

//===-- Sample-aware mip rounding and format blocks -----------------------===//

uint32_t alignMipWidth(uint32_t width, uint32_t align, uint32_t samples) {
  // Rounds the width up to an even number, then doubles it for 2 or 4 samples and quadruples it
  // for 8 or 16. Width 5 becomes 12 or 24. A width of 0 is scaled as 1.
  uint32_t w = width ? width : 1;
  if (samples == 2 || samples == 4)
    width = (w * 2 + 2) & ~3u;
  else if (samples == 8 || samples == 16)
    width = (w * 4 + 4) & ~7u;
  if (align == 0)
    return width;
  // The result is at least one full alignment unit: 12 with an alignment of 16 gives 16.
  return alignUp32(width < align ? align : width, align);
}

uint32_t alignMipHeight(uint32_t height, uint32_t align, uint32_t samples) {
  // Height grows at other sample counts than width: 2 samples leave it alone, 4 and 8 double it,
  // 16 quadruple it. Height 3 with 4 samples is first evened to 4 and becomes 8.
  uint32_t h = height ? height : 1;
  if (samples == 4 || samples == 8)
    height = (h * 2 + 2) & ~3u;
  else if (samples == 16)
    height = (h * 4 + 4) & ~7u;
  if (align == 0)
    return height;
  return alignUp32(height < align ? align : height, align);
}

void getFormatBlockDims(HvqFormat format, uint32_t &width, uint32_t &height, uint32_t &depth) {
  BlockDims b = formatBlockDims(format);
  width = b.width;
  height = b.height;
  depth = b.depth;
}

//===-- Alignment selection -----------------------------------------------===//

namespace {

// Horizontal, vertical and depth alignment; a zero means that no value is given for that
// direction.
struct Triple {
  uint32_t h, v, d;
};

/// Tiled-resource alignment: the tile's extent in elements.
Triple tiledResourceAlignment(const HvqTextureInfo &t) {
  // In each case width, height, depth and element bytes multiply to the tile size. A 32-bit 2D
  // element in a 4 KiB tile gives 32 x 32 x 4 = 4096, so a changed table entry must keep that
  // product.
  bool small = has(t, HvqFlag::tiled4K);
  uint32_t b = uint32_t(t.bitsPerPixel);
  Triple r{0, 0, 0};
  switch (t.type) {
  case 1: {
    // One row of elements fills the tile: 4096 / 16 bytes is 256 at 128 bits. The 64 KiB tile
    // holds 16 times as many.
    uint32_t h = b == 128 ? 256 : b == 64 ? 512 : b == 32 ? 1024 : b == 16 ? 2048 : 4096;
    r = {small ? h : h * 16, 0, 0};
    break;
  }
  case 2:
  case 4: {
    static constexpr Triple Small[5] = {{16, 16, 0}, {32, 16, 0}, {32, 32, 0}, {64, 32, 0},
                                        {64, 64, 0}};
    int row = b == 128 ? 0 : b == 64 ? 1 : b == 32 ? 2 : b == 16 ? 3 : 4;
    r = Small[row];
    // Four times as many elements each way turns 4 KiB into 64 KiB.
    if (!small) {
      r.h *= 4;
      r.v *= 4;
      // Separately stored samples share the tile, so the extent shrinks by the sample count. At 32
      // bits and 4 samples, 128 x 128 becomes 64 x 64, and 64 x 64 x 4 bytes x 4 samples is again
      // 65536.
      if (t.samples > 1 && !interleavedSamples(t)) {
        switch (t.samples) {
        case 2:
          r.h /= 2;
          break;
        case 4:
          r.h /= 2;
          r.v /= 2;
          break;
        case 8:
          r.h /= 4;
          r.v /= 2;
          break;
        case 16:
          r.h /= 4;
          r.v /= 4;
          break;
        }
      }
    }
    break;
  }
  case 3: {
    static constexpr Triple Small[5] = {{4, 8, 8}, {8, 8, 8}, {8, 16, 8}, {8, 16, 16},
                                        {16, 16, 16}};
    static constexpr Triple Large[5] = {{16, 16, 16}, {32, 16, 16}, {32, 32, 16},
                                        {32, 32, 32}, {64, 32, 32}};
    int row = b == 128 ? 0 : b == 64 ? 1 : b == 32 ? 2 : b == 16 ? 3 : 4;
    r = small ? Small[row] : Large[row];
    break;
  }
  default:
    break;
  }
  // Up to here the extent counts blocks; multiplying by the block size turns it into texels. 16 x
  // 16 blocks of 4 x 4 texels give 64 x 64.
  if (isCompressed(t)) {
    BlockDims bd = formatBlockDims(t.format);
    r.h *= bd.width;
    r.v *= bd.height;
    r.d *= bd.depth;
  }
  return r;
}

Triple pairOf(const HvqAlignmentTriple &a) { return {a.horizontal, a.vertical, 0}; }

/// The alignment rows for surfaces without tiled-resource alignment.
Triple surfaceAlignment(const HvqTextureInfo &t) {
  // The first matching case wins, so the order of the tests is a priority: padded and compressed
  // formats come before any usage flag, and the defaults apply only when nothing else matched.
  const HvqGlobalContext &c = context();
  int32_t family = renderFamily();
  uint32_t b = uint32_t(t.bitsPerPixel);
  if (isPaddedFormat(t.format))
    return pairOf(c.paddedFormatAlign);
  if (isCompressed(t)) {
    BlockDims bd = formatBlockDims(t.format);
    // On this product formats with the special block use a fixed vertical alignment of 4 blocks in
    // place of the context's value.
    bool palvine = hasSpecialBlock(t.format) && c.platform.eProductFamily == PRODUCT_PALVINE;
    Triple r;
    r.h = bd.width * c.compressedAlign.horizontal;
    r.v = palvine ? bd.height * 4 : bd.height * c.compressedAlign.vertical;
    r.d = t.type == 3 ? bd.depth * c.compressedAlign.depth : c.compressedAlign.depth;
    return r;
  }
  // 16-bit surfaces on families above 8 use a horizontal alignment of 8; the vertical value comes
  // from the context in either case.
  if (has(t, HvqFlag::hierDepth))
    return {family > 8 && b == 16 ? 8 : c.hierDepthAlign.horizontal, c.hierDepthAlign.vertical, 0};
  if (has(t, HvqFlag::depthSurface)) {
    if (b != 16)
      return pairOf(c.hierDepthAlign);
    return pairOf(t.samples == 2 || t.samples == 8 ? c.depth16MsaaAlign : c.depth16Align);
  }
  if (has(t, HvqFlag::separateStencil))
    return pairOf(c.stencilAlign);
  if (has(t, HvqFlag::specialAlignment))
    return pairOf(c.specialAlign);
  // A control surface that meets neither inner condition falls through to the flag tests and
  // defaults below.
  if (has(t, HvqFlag::controlSurface)) {
    if (has(t, HvqFlag::ccsFastClear) || has(t, HvqFlag::controlSurfaceCompressed))
      return pairOf(c.controlSurfaceAlign);
    if (family > 11 && t.samples > 1)
      return {16, 4, 0};
  }
  if (has(t, HvqFlag::align4x4))
    return {4, 4, 0};
  if (has(t, HvqFlag::unitAlignmentSmall))
    return {1, 1, 0};
  Triple r{c.defaultAlign.horizontal, c.defaultAlign.vertical, 0};
  // Up to family 10 the default vertical value is replaced, with multisampling taking priority
  // over the two format cases, and the rule for newer families below is skipped.
  if (family <= 10) {
    if (t.samples > 1)
      r.v = 4;
    else if ((c.wa.has(WaBit84_2) && b == 96) || (c.wa.has(WaBit84_3) && t.format == 122))
      r.v = 2;
    return r;
  }
  if (c.wa.has(WaBit131_5) && (b == 8 || b == 16) &&
      (has(t, HvqFlag::tiledWide) || has(t, HvqFlag::tiledTall)) && r.v < 16)
    r.v = 16;
  return r;
}

} // namespace

// allocateTexture calls this only while both the horizontal and vertical alignments are 0, so
// values set beforehand are kept. Tiled-resource alignment has first claim, then the fixed 1D
// value of newer families, then the surface rows.
void selectAlignment(HvqTextureInfo &t) {
  const HvqGlobalContext &c = context();
  int32_t family = renderFamily();
  Triple r;
  if (has(t, HvqFlag::tiledResourceAlignment) || (family > 11 && tiledResource(t)))
    r = tiledResourceAlignment(t);
  else if (family > 11 && t.type == 1)
    r = {64, 0, 0};
  else
    r = surfaceAlignment(t);

  // For caller memory off page boundaries these values replace the horizontal and vertical choice
  // made above; the depth alignment stays.
  if (has(t, HvqFlag::externalMemory) && !t.libraryAllocatesSysMem && !t.sysMemPageAligned) {
    if (has(t, HvqFlag::overrideAlignment)) {
      r.h = c.alignmentOverride[0];
      r.v = c.alignmentOverride[1];
    } else if (has(t, HvqFlag::unitAlignment)) {
      r.h = isPlanarFormat(t.format) ? 2 : 1;
      r.v = 1;
    }
  }
  t.horizontalAlignment = r.h;
  t.verticalAlignment = r.v;
  t.depthAlignment = r.d;
}

//===-- Tile-mode selection -----------------------------------------------===//

int32_t calc::bitsPerElementStep(int32_t bits) {
  // Counts doublings from 8 bits, which gives the row inside a five-row tile-mode group. Sizes not
  // listed, such as 24, share row 0 with 8 bits.
  switch (bits) {
  case 16:
    return 1;
  case 32:
    return 2;
  case 64:
    return 3;
  case 128:
    return 4;
  default:
    return 0;
  }
}

namespace {

/// First row of the tiled-resource group for the type (and samples), or -1
/// when the type has no group.
int32_t tiledResourceGroup(const HvqTextureInfo &t, bool small) {
  // Each group has five rows, one per element size, so the last one, 68, ends at row 72, the
  // highest tile mode fillPitchAndSize accepts. Only 64 KiB 2D and cube surfaces have a group per
  // sample count; a count of 0 finds none.
  switch (t.type) {
  case 1:
    return small ? 3 : 38;
  case 2:
  case 4:
    if (small)
      return 8;
    switch (t.samples) {
    case 1:
      return 43;
    case 2:
      return 48;
    case 4:
      return 53;
    case 8:
      return 58;
    case 16:
      return 63;
    default:
      return -1;
    }
  case 3:
    return small ? 33 : 68;
  default:
    return -1;
  }
}

void clearFlags(HvqTextureInfo &t, std::initializer_list<HvqFlagBit> bits) {
  for (HvqFlagBit b : bits)
    t.flags.clear(b);
}

} // namespace

void calc::selectTileMode(HvqTextureInfo &t) {
  using namespace HvqFlag;
  // Leaves one consistent tiling by testing in priority order: 4 KiB, 64 KiB, tall, wide, stencil,
  // linear. With both tiled sizes set, 4 KiB wins. If no tiling flag is set, both the flags and
  // the tile mode stay as they were.
  bool small = has(t, tiled4K);
  if (small || has(t, tiled64K)) {
    int32_t group = tiledResourceGroup(t, small);
    // A type without a group keeps its earlier tile mode, though its flags are still normalized. A
    // 2D surface with 32 bits in 4 KiB tiles gets 8 + 2 = 10.
    if (group >= 0)
      t.tileMode = group + bitsPerElementStep(t.bitsPerPixel);
    t.flags.clear(small ? tiled64K : tiled4K);
    // Tiled resources also carry tiledTall, so later tests of that flag include them.
    t.flags.set(tiledTall);
    clearFlags(t, {tiledStencil, tiledWide, linear});
  } else if (has(t, tiledTall)) {
    t.tileMode = 2;
    clearFlags(t, {tiledStencil, tiledWide, linear});
  } else if (has(t, tiledWide)) {
    t.tileMode = 1;
    clearFlags(t, {tiledTall, tiled4K, tiled64K, tiledStencil, linear});
  } else if (has(t, tiledStencil)) {
    // Shares tile mode 2 with tiledTall; the surviving flag tells the two apart.
    t.tileMode = 2;
    clearFlags(t, {tiledTall, tiled4K, tiled64K, tiledWide, linear});
  } else if (has(t, linear)) {
    t.tileMode = 0;
    clearFlags(t, {tiledTall, tiled4K, tiled64K, tiledStencil, tiledWide});
  }
}

//===-- Buffer-like layout ------------------------------------------------===//

static int32_t layoutBufferLike(HvqTextureCalc &calc, HvqTextureInfo &t,
                                const HvqResourceRestrictions &r) {
  uint64_t row;
  // The product is in bits and is checked before the division: 32 bits times width 100 is 3200, or
  // 400 bytes.
  if (!mulChecked(uint64_t(uint32_t(t.bitsPerPixel)), t.baseWidth, row))
    return 1;
  row /= 8;
  // Buffer array elements lie one after another in a single row, so the count multiplies the row.
  // Counts of 0 and 1 leave it unchanged.
  if (t.type == ResourceBuffer && t.arraySize > 1) {
    if (!mulChecked(row, t.arraySize, row) || row > r.maxPitch)
      return 1;
  }
  uint64_t pitch = alignPow2(row < r.minPitch ? uint64_t(r.minPitch) : row, uint64_t(r.pitchAlignment));
  return fillPitchAndSize(calc, t, pitch, t.baseHeight, r);
}

//===-- The layout entry --------------------------------------------------===//

bool extentFitsLayout(const HvqTextureInfo &t) {
  // A buffer's width is exempt because it can be far longer than an image side; its height is
  // still limited.
  return t.baseHeight <= kMaxLayoutExtent &&
         (t.type == ResourceBuffer || t.baseWidth <= kMaxLayoutExtent);
}

// Returns 0 on success, 1 when the texture is refused and 2 for a type that has no layout.
// Restrictions are read first because every layout path needs them.
int32_t allocateTexture(HvqTextureCalc &calc, HvqTextureInfo &t) {
  if (!extentFitsLayout(t))
    return 1;
  // Must start zeroed, since getTextureRestrictions may leave it untouched.
  HvqResourceRestrictions r{};
  getTextureRestrictions(&calc, t, r);
  if (t.horizontalAlignment == 0 && t.verticalAlignment == 0)
    selectAlignment(t);

  // Planar formats leave before selectTileMode is called, so their tile mode is not chosen in this
  // function.
  if (isPlanarFormat(t.format)) {
    int32_t result = layoutPlanar(calc, t, r);
    if (result != 0)
      return result;
    return t.pitch > r.maxPitch ? 1 : 0;
  }

  selectTileMode(t);
  int32_t result;
  switch (int32_t(t.type)) {
  case 1:
    result = calc.layout1D(t, r);
    break;
  case 2:
  case 8:
  case 9:
  case 10:
  case 19:
  case 20:
  case 22:
  case 25:
  case 30:
    result = calc.layout2D(t, r);
    break;
  case 3:
    result = calc.layout3D(t, r);
    break;
  case 4:
    result = calc.layoutCube(t, r);
    break;
  case 0:
  case 7:
  case 28:
  case 29:
    return 2;
  // The remaining types up to 30 are laid out as one buffer-like block of rows.
  default:
    if (t.type < 0 || t.type > 30)
      return 2;
    result = layoutBufferLike(calc, t, r);
    break;
  }
  // A pitch above the limit turns even a successful layout into 1.
  return t.pitch > r.maxPitch ? 1 : result;
}

//===-- Pitch, size and alignment -----------------------------------------===//

namespace {

/// Pitches and sizes above this are refused before any rounding, so the
/// roundings (each below 2^33) cannot wrap.
constexpr uint64_t SizeCeiling = uint64_t(1) << 62;

// Returns the value itself if it is already a power of two: 4096 stays, 4097 becomes 8192. Above
// 2^63 no 64-bit result exists and 0 reports that. The early return for 0 and 1 keeps a zero
// argument away from __builtin_clzll, where it is undefined.
uint64_t nextPowerOfTwo(uint64_t p) {
  if (p <= 1)
    return 1;
  if (p > (uint64_t(1) << 63))
    return 0;
  return uint64_t(1) << (64 - __builtin_clzll(p - 1));
}

bool toU32(uint64_t v, uint32_t &out) {
  if (v > UINT32_MAX)
    return false;
  out = uint32_t(v);
  return true;
}

/// The tiled part of the pitch rule; false when the pitch overflows.
bool tiledPitch(const HvqTextureInfo &t, const HvqTileModeEntry &tile,
                const HvqResourceRestrictions &r, uint64_t &p) {
  const HvqGlobalContext &c = context();
  if (p > SizeCeiling)
    return false;
  if (has(t, HvqFlag::pitchAlign2K))
    p = alignPow2(p, uint64_t(2048));
  p = alignPow2(p, uint64_t(tile.widthBytes));
  // Adds one spare tile after the lock alignment. With 128-byte tiles and a lock alignment of 512,
  // a pitch of 1000 becomes 1024 and then 1152.
  if (has(t, HvqFlag::pitchPlusTile))
    p = alignPow2(p, uint64_t(r.lockPitchAlignment)) + tile.widthBytes;
  // Has to follow the spare tile, whose extra bytes would break a power of two: 1152 becomes 2048
  // here.
  if (r.powerOfTwoPitch) {
    p = nextPowerOfTwo(p);
    if (p == 0)
      return false;
  }
  p = alignPow2(p, uint64_t(r.renderPitchAlignment));
  if (c.wa.has(WaBit131_2) && t.samples == 8 && has(t, HvqFlag::tiledTall) &&
      has(t, HvqFlag::depthSurface))
    p = alignPow2(p, uint64_t(256));
  return true;
}

/// Pitch rules that apply after the pitch is stored.
void adjustStoredPitch(HvqTextureInfo &t, const HvqTileModeEntry &tile) {
  using namespace HvqFlag;
  const HvqGlobalContext &c = context();
  if (c.wa.has(WaBit172_2) && has(t, separateAux) && t.baseWidth > 3840)
    t.pitch = alignPow2(t.pitch, uint64_t(4) * tile.widthBytes);
  bool linearPlain = has(t, linear) && !has(t, specialAlignment);
  if (c.sku.has(FtrBit56_5) && c.wa.has(WaBit172_3) && has(t, pitchConstrained) && linearPlain) {
    // A fixed pitch is not changed; if it is no multiple of 512 the texture loses pitchConstrained
    // instead. Otherwise the pitch is rounded up, for example from 1000 to 1024.
    if (has(t, keepPitch)) {
      if (t.pitch % 512)
        t.flags.clear(pitchConstrained);
    } else {
      t.pitch = alignUp64(t.pitch, 512);
    }
  }
  if (compressedControlSurface(t) && has(t, pitchConstrained) && renderFamily() > 11) {
    // Caps the pitch at eight tile widths.
    uint64_t limit = uint64_t(8) * tile.widthBytes;
    if (t.pitch > limit)
      t.pitch = limit;
  }
  bool yuvPitched = t.format == 365 || t.format == 367 || t.format == 368 || t.format == 369;
  // Same scheme as the 512-byte rule, with 4096 bytes, for four formats.
  if (c.wa.has(WaBit172_5) && yuvPitched && linearPlain &&
      (t.type == 8 || has(t, pitchConstrained))) {
    if (has(t, keepPitch)) {
      if (t.pitch % 4096)
        t.flags.clear(pitchConstrained);
    } else {
      t.pitch = alignUp64(t.pitch, 4096);
    }
  }
}

/// The in-allocation plane block; false when a value does not fit its field.
bool fillInlinePlanes(HvqTextureInfo &t, const HvqTileModeEntry &tile, uint64_t &rows,
                      uint64_t &size) {
  using namespace HvqFlag;
  // Starts from the stored values, so a texture that matches none of the cases keeps its plane
  // rows. The first matching flag decides, and rows may grow because the planes share the
  // allocation with the surface.
  uint64_t planeRows = t.auxPlaneRows;
  uint64_t offset0 = t.auxPlaneOffset0, offset1 = t.auxPlaneOffset1;
  uint64_t p = t.pitch;
  if (context().sku.has(FtrBit97_3)) {
    offset1 = 0;
    if (has(t, tileAlignedArrayPitch) && t.arraySize == 2) {
      offset0 = uint64_t(t.arrayPitchRows) * p;
      planeRows = rows;
    } else if (has(t, auxPlaneBelow)) {
      // The plane starts right after the surface, so both new values must be taken from rows
      // before it is doubled. With 64 rows and pitch 512 the offset is 32768 and the total is 128
      // rows.
      offset0 = rows * p;
      planeRows = 2 * rows;
      rows = 2 * rows;
    } else if (has(t, pitchConstrained)) {
      offset0 = 0;
      planeRows = rows;
    }
  } else {
    offset1 = uint64_t(t.baseHeight) * p;
    offset0 = (uint64_t(t.auxPlaneRows0) + t.auxPlaneRows1) * p;
    if (has(t, tileAlignedArrayPitch)) {
      rows = alignPow2(uint64_t(t.auxPlaneRows1) + 2 * uint64_t(t.baseHeight),
                       uint64_t(tile.heightRows));
      planeRows = rows;
    } else if (has(t, auxPlaneBelow)) {
      rows = uint64_t(t.auxPlaneRows0) + t.baseHeight + t.auxPlaneRows1;
      planeRows = rows;
    } else if (has(t, pitchConstrained)) {
      planeRows = uint64_t(t.auxPlaneRows1) + 2 * uint64_t(t.baseHeight);
    }
  }
  uint64_t planeSize;
  if (!mulChecked(rows, p, size) || !mulChecked(planeRows, p, planeSize))
    return false;
  // Evaluation stops at the first value too large for 32 bits; fields before it have already been
  // written by then.
  return toU32(offset0, t.auxPlaneOffset0) && toU32(offset1, t.auxPlaneOffset1) &&
         toU32(planeRows, t.auxPlaneRows) && toU32(planeSize, t.auxPlaneSize);
}

/// The plain surface size; false on overflow.
bool surfaceSize(const HvqTextureInfo &t, const HvqTileModeEntry &tile, uint64_t rows,
                 uint64_t &s) {
  using namespace HvqFlag;
  const HvqGlobalContext &c = context();
  if (!mulChecked(rows, t.pitch, s))
    return false;
  // A tiled volume packs several slices into each tile, so the rows are multiplied by the tile
  // depth, with 0 counted as 1.
  if (t.type == 3 && !has(t, linear) && !mulChecked(s, tile.depth ? tile.depth : 1, s))
    return false;
  if (tiledResource(t) && t.samples > 1 && !interleavedSamples(t) && !mulChecked(s, t.samples, s))
    return false;
  // The roundings below add less than 2^17 bytes; no real size comes near.
  if (s > SizeCeiling)
    return false;
  if (has(t, tiledTall) && has(t, size64K))
    s = alignPow2(s, uint64_t(65536));
  // On family 9 a 5000-byte buffer grows to 8192 + 16 = 8208, and the page rounding at the end
  // makes that 12288.
  if (t.type == ResourceBuffer && c.wa.has(WaBit129_0) && !has(t, bit16_3) &&
      !has(t, externalMemory) && !has(t, bit1_0) && !has(t, bit2_4) && !has(t, bit3_4) &&
      !has(t, bit3_5))
    s = alignPow2(s, uint64_t(renderFamily() <= 10 ? 4096 : 8192)) + 16;
  // Added before the page rounding, so a surface that exactly fills its pages grows by one more.
  if (has(t, hierDepth) && has(t, hierDepthPad))
    s += 8;
  // Only caller memory off page boundaries keeps its exact size.
  if (!has(t, externalMemory) || t.libraryAllocatesSysMem || t.sysMemPageAligned)
    s = alignUp64(s, 4096);
  return true;
}

} // namespace

// The closing step: pitch first, then size, then base alignment, because the size is rows times
// the final pitch. On failure the pitch and tiling bits may already have been changed, but the
// size is not stored.
int32_t fillPitchAndSize(HvqTextureCalc &calc, HvqTextureInfo &t, uint64_t pitch, uint64_t rows,
                         const HvqResourceRestrictions &r) {
  using namespace HvqFlag;
  const HvqGlobalContext &c = context();
  // tileMode indexes the tile table, so it is checked before the lookup.
  if (t.tileMode < 0 || t.tileMode > 72)
    return 1;
  const HvqTileModeEntry &tile = tileEntry(t);
  uint64_t p = pitch < r.minPitch ? uint64_t(r.minPitch) : pitch;
  // A tile size of 0 marks a linear mode, which needs only the record's pitch alignment and leaves
  // rows unrounded.
  if (tile.tileSize != 0) {
    if (has(t, tiledTall) || tiledResource(t))
      t.tilingKind |= 0x8;
    else if (has(t, tiledWide))
      t.tilingKind |= 0x4;
    else if (has(t, tiledStencil))
      t.tilingKind |= 0x2;
    rows = alignPow2(rows, uint64_t(tile.heightRows));
    if (!tiledPitch(t, tile, r, p))
      return 1;
  } else {
    t.tilingKind |= 0x10;
    p = alignPow2(p, uint64_t(r.pitchAlignment));
  }
  t.pitch = p;
  // Replaces the computed pitch after all alignment steps, so only adjustStoredPitch can still
  // change it.
  if (has(t, useOverridePitch) && t.overridePitch != 0)
    t.pitch = t.overridePitch;
  adjustStoredPitch(t, tile);

  uint64_t s;
  bool fits = has(t, inlineAuxPlane) ? fillInlinePlanes(t, tile, rows, s)
                                     : surfaceSize(t, tile, rows, s);
  uint64_t limit = has(t, unitAlignmentSmall) ? c.restrictions[23].maxWidth
                                              : getMaxAllocationSize(c, t.flags);
  int32_t result = 1;
  if (fits && s <= limit) {
    t.size = s;
    result = 0;
  }
  // Runs even if the size was refused, and a failure here overrides a size that fitted.
  if (combineBaseAlignment(t, r) != 0)
    result = 1;
  if ((has(t, bit4_2) && renderFamily() > 11) || has(t, align64K))
    t.baseAlignment = 65536;
  // Last of the assignments, so 4 MiB wins over the 64 KiB value above.
  if (c.wa.has(WaBit159_4) && has(t, pitchPlusTile))
    t.baseAlignment = 4194304;
  return result;
}

} // namespace qa
