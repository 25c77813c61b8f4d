//===- memory/ResourceFlags.h - Flag block of a GPU resource ----*- C++ -*-===//
//
// The 20-byte flag block that travels with every resource description and
// texture info of the memory-management library. A flag is named by its byte
// (0 to 19) and its bit within that byte (0 = least significant), written
// byte.bit. The block is also seen as three words that are always copied
// together: usageFlags (bytes 0-7), layoutFlags (bytes 8-15) and extraFlags
// (bytes 16-19).
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_RESOURCEFLAGS_H
#define QA_MEMORY_RESOURCEFLAGS_H

#include <cstdint>

namespace qa {

/// One flag of the block: byte index 0-19, bit index 0-7.
struct HvqFlagBit {
  uint8_t byte;
  uint8_t bit;
};

/// The flag block. Byte-addressed so it has no padding and embeds anywhere.
struct HvqResourceFlags {
  uint8_t bytes[20];

  constexpr bool has(HvqFlagBit f) const { return (bytes[f.byte] >> f.bit) & 1u; }
  constexpr void set(HvqFlagBit f) { bytes[f.byte] = uint8_t(bytes[f.byte] | (1u << f.bit)); }
  constexpr void clear(HvqFlagBit f) { bytes[f.byte] = uint8_t(bytes[f.byte] & ~(1u << f.bit)); }
  constexpr void assign(HvqFlagBit f, bool on) {
    if (on)
      set(f);
    else
      clear(f);
  }

  /// Bytes 0-7 as one little-endian word.
  constexpr uint64_t usageFlags() const { return word64(0); }
  /// Bytes 8-15 as one little-endian word.
  constexpr uint64_t layoutFlags() const { return word64(8); }
  /// Bytes 16-19 as one little-endian word.
  constexpr uint32_t extraFlags() const {
    return uint32_t(bytes[16]) | uint32_t(bytes[17]) << 8 | uint32_t(bytes[18]) << 16 |
           uint32_t(bytes[19]) << 24;
  }
  /// Replaces the whole block by its three words.
  constexpr void setWords(uint64_t usage, uint64_t layout, uint32_t extra) {
    for (unsigned i = 0; i < 8; ++i) {
      bytes[i] = uint8_t(usage >> (8 * i));
      bytes[8 + i] = uint8_t(layout >> (8 * i));
    }
    for (unsigned i = 0; i < 4; ++i)
      bytes[16 + i] = uint8_t(extra >> (8 * i));
  }

private:
  constexpr uint64_t word64(unsigned first) const {
    uint64_t v = 0;
    for (unsigned i = 0; i < 8; ++i)
      v |= uint64_t(bytes[first + i]) << (8 * i);
    return v;
  }
};

static_assert(sizeof(HvqResourceFlags) == 20, "the flag block is 20 bytes");

/// The flags the library reads or writes. Bits whose role is only to select
/// a restriction record or to be carried are named by position (bitB_b).
namespace HvqFlag {
inline constexpr HvqFlagBit controlSurface{0, 1};
inline constexpr HvqFlagBit arrayPack4{0, 2};
inline constexpr HvqFlagBit arrayPack3{0, 3};
inline constexpr HvqFlagBit bit0_4{0, 4};
inline constexpr HvqFlagBit depthSurface{0, 5};
inline constexpr HvqFlagBit pitchConstrained{0, 6};
inline constexpr HvqFlagBit keepPitch{0, 7};
inline constexpr HvqFlagBit bit1_0{1, 0};
inline constexpr HvqFlagBit hierDepth{1, 1};
inline constexpr HvqFlagBit bit1_2{1, 2};
inline constexpr HvqFlagBit hierDepthPad{1, 3};
inline constexpr HvqFlagBit bit1_4{1, 4};
inline constexpr HvqFlagBit bit1_5{1, 5};
inline constexpr HvqFlagBit bit1_6{1, 6};
inline constexpr HvqFlagBit pitchPlusTile{1, 7};
inline constexpr HvqFlagBit bit2_0{2, 0};
inline constexpr HvqFlagBit unitAlignmentSmall{2, 1};
inline constexpr HvqFlagBit auxPlaneBelow{2, 2};
inline constexpr HvqFlagBit bit2_3{2, 3};
inline constexpr HvqFlagBit bit2_4{2, 4};
inline constexpr HvqFlagBit unitAlignment{2, 5};
inline constexpr HvqFlagBit inlineAuxPlane{2, 6};
inline constexpr HvqFlagBit tileAlignedArrayPitch{2, 7};
inline constexpr HvqFlagBit bit3_2{3, 2};
inline constexpr HvqFlagBit separateStencil{3, 3};
inline constexpr HvqFlagBit bit3_4{3, 4};
inline constexpr HvqFlagBit bit3_5{3, 5};
inline constexpr HvqFlagBit bit3_6{3, 6};
inline constexpr HvqFlagBit bit3_7{3, 7};
inline constexpr HvqFlagBit overrideAlignment{4, 0};
inline constexpr HvqFlagBit size64K{4, 1};
inline constexpr HvqFlagBit bit4_2{4, 2};
inline constexpr HvqFlagBit separateAux{4, 3};
inline constexpr HvqFlagBit bit4_4{4, 4};
inline constexpr HvqFlagBit bit4_5{4, 5};
inline constexpr HvqFlagBit pitchAlign2K{4, 6};
inline constexpr HvqFlagBit ccsFastClear{4, 7};
inline constexpr HvqFlagBit controlSurfaceCompressed{5, 0};
inline constexpr HvqFlagBit useOverridePitch{8, 0};
inline constexpr HvqFlagBit cpuCached{8, 3};
inline constexpr HvqFlagBit roundUpMipSizes{8, 5};
inline constexpr HvqFlagBit externalMemory{8, 6};
/// CPU caching class, bits 9.1 to 9.5 (written by initialisation).
inline constexpr HvqFlagBit cpuCacheClass1{9, 1};
inline constexpr HvqFlagBit cpuCacheClass2{9, 2};
inline constexpr HvqFlagBit cpuCacheClass3{9, 3};
inline constexpr HvqFlagBit cpuCacheClass4{9, 4};
inline constexpr HvqFlagBit cpuCacheClass5{9, 5};
inline constexpr HvqFlagBit bit9_6{9, 6};
inline constexpr HvqFlagBit laidOut{10, 0};
inline constexpr HvqFlagBit laidOutAlt{10, 2};
inline constexpr HvqFlagBit linear{10, 3};
inline constexpr HvqFlagBit planarTileAligned{10, 6};
inline constexpr HvqFlagBit tiledResourceAlignment{10, 7};
inline constexpr HvqFlagBit align64K{11, 0};
inline constexpr HvqFlagBit separatePlanes{11, 1};
inline constexpr HvqFlagBit bit11_5{11, 5};
inline constexpr HvqFlagBit tiledStencil{11, 6};
inline constexpr HvqFlagBit tiledWide{11, 7};
inline constexpr HvqFlagBit tiledTall{12, 0};
inline constexpr HvqFlagBit tiled4K{12, 1};
inline constexpr HvqFlagBit tiled64K{12, 2};
inline constexpr HvqFlagBit specialAlignment{12, 4};
inline constexpr HvqFlagBit planesPerSlice{12, 5};
inline constexpr HvqFlagBit placedInCallerMemory{12, 6};
inline constexpr HvqFlagBit bit12_7{12, 7};
inline constexpr HvqFlagBit bit16_0{16, 0};
inline constexpr HvqFlagBit bit16_1{16, 1};
inline constexpr HvqFlagBit bit16_2{16, 2};
inline constexpr HvqFlagBit bit16_3{16, 3};
inline constexpr HvqFlagBit bit16_4{16, 4};
inline constexpr HvqFlagBit omitLod0{16, 5};
inline constexpr HvqFlagBit noMipTail{16, 6};
inline constexpr HvqFlagBit align4x4{16, 7};
} // namespace HvqFlag

} // namespace qa

#endif // QA_MEMORY_RESOURCEFLAGS_H
