// The BPTC decoders. Blocks are read as one 128-bit little-endian value,
// fields from bit 0 up, each read shifting the value down.
#include "core/pixel/codecs/BptcDecoder.h"

#include <cmath>
#include <cstring>

namespace qa::pixel {
namespace {

// Each read consumes its bits, so callers must ask for the fields in stored order and cannot go
// back. Once all 128 bits are gone, further reads return zeros.
class BlockBits {
public:
  explicit BlockBits(const uint8_t* block) {
    // Each half is copied as a native 64-bit word, which puts the block's first byte in bits 0 to
    // 7 on a little-endian host. The copy puts no alignment demand on the block.
    uint64_t low, high;
    std::memcpy(&low, block, 8);
    std::memcpy(&high, block + 8, 8);
    bits_ = Bits(high) << 64 | low;
  }

  /// The next \p count bits (at most 32), the first in bit 0.
  uint32_t read(uint32_t count) {
    // The mask is built in 64 bits so that a count of 32 does not overflow the shift. A count of 0
    // gives 0 and consumes nothing, which lets the callers read absent fields without testing for
    // them.
    const uint32_t value = uint32_t(uint64_t(bits_) & ((uint64_t(1) << count) - 1));
    bits_ >>= count;
    return value;
  }

private:
  __extension__ using Bits = unsigned __int128;
  Bits bits_;
};

// Bit i: the subset of texel i in each two-subset partition.
constexpr uint16_t kTwoSubsetPartitions[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Bits 2i and 2i + 1: the subset of texel i in each three-subset
// partition.
constexpr uint32_t kThreeSubsetPartitions[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050,
    0x5555A0A0, 0x5A5A5050, 0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090,
    0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250, 0xA5945040, 0x0A425054,
    0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414,
    0x50A4A450, 0x6A5A0200, 0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424,
    0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50, 0x500AA550, 0xAAAA4444,
    0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580,
    0xAA141414, 0x96960000, 0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000,
    0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};

// The anchor texel of subset 1 of each two-subset partition.
constexpr uint8_t kTwoSubsetAnchors[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
    15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6,
    6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
};

// The anchor texels of subsets 1 and 2 of each three-subset partition.
constexpr uint8_t kThreeSubsetAnchors[2][64] = {
    {
        3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3,
        3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
        8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15,
        3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
    },
    {
        15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8,
        15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
        15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8,
        15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
    },
};

// Weights are in 64ths. In each of the three tables entry i and its mirror entry add up to 64, so
// exchanging two ends and mirroring the index selects the same value.
constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// The caller's index width must be 2, 3 or 4; each index then stays inside its table without a
// check.
const uint8_t* weightsFor(uint32_t indexBits) {
  return indexBits == 2 ? kWeights2 : indexBits == 3 ? kWeights3 : kWeights4;
}

// Adding 32 rounds to the nearest 64th step. With a = 0, b = 255 and weight 21 the sum is 5355 +
// 32 = 5387, which shifts down to 84. Weights 0 and 64 return a and b exactly, for negative values
// too.
int32_t interpolate(int32_t a, int32_t b, uint32_t weight) {
  return ((64 - int32_t(weight)) * a + int32_t(weight) * b + 32) >> 6;
}

/// The two-subset partitions in the three-subset form: two bits per
/// texel.
constexpr uint32_t widenPartition(uint16_t mask) {
  // Bit t of the mask moves to bit 2t. For example 0x8888, with texels 3, 7, 11 and 15 in subset
  // 1, becomes 0x40404040.
  uint32_t word = 0;
  for (uint32_t t = 0; t < 16; ++t)
    word |= uint32_t(mask >> t & 1u) << (2 * t);
  return word;
}

struct TwoSubsetWords {
  uint32_t words[64];
};

constexpr TwoSubsetWords widenPartitions() {
  TwoSubsetWords table{};
  for (uint32_t p = 0; p < 64; ++p)
    table.words[p] = widenPartition(kTwoSubsetPartitions[p]);
  return table;
}

// Built at compile time, so the per-texel loops extract a subset number the same way for one, two
// and three subsets.
constexpr TwoSubsetWords kTwoSubsetWords = widenPartitions();

/// Bits 2i and 2i + 1: the subset of texel i in partition \p partition
/// of a block of \p subsets subsets.
uint32_t subsetWord(uint32_t subsets, uint32_t partition) {
  if (subsets == 2)
    return kTwoSubsetWords.words[partition];
  // A single-subset block gets 0, which places all 16 texels in subset 0 whatever the partition
  // argument is.
  return subsets == 3 ? kThreeSubsetPartitions[partition] : 0;
}

/// Bit i set when texel i is the anchor of its subset: its index has one
/// bit less.
uint32_t anchorMask(uint32_t subsets, uint32_t partition) {
  // Texel 0 is the anchor of subset 0 in every partition, hence the constant bit 0; only the other
  // subsets need a table.
  if (subsets == 2)
    return 1u | 1u << kTwoSubsetAnchors[partition];
  if (subsets == 3)
    return 1u | 1u << kThreeSubsetAnchors[0][partition] | 1u << kThreeSubsetAnchors[1][partition];
  return 1u;
}

/// Reads the 16 indices of \p bits each, the anchors' one bit shorter.
void readIndices(BlockBits& reader, uint32_t bits, uint32_t anchors, uint32_t indices[16]) {
  // The dropped bit is the index's top one, which is implied to be 0. A 3-bit set with two anchors
  // therefore takes 46 bits, not 48, and a wrong anchor would shift every later index.
  for (uint32_t t = 0; t < 16; ++t)
    indices[t] = reader.read(bits - (anchors >> t & 1u));
}

// ---------------------------------------------------------------- unorm

struct UnormMode {
  // The number of endpoint pairs; subset s uses endpoints 2s and 2s + 1.
  uint8_t subsets;
  uint8_t partitionBits;
  // Nonzero only where a block can exchange alpha with one of the colour channels.
  uint8_t rotationBits;
  // Nonzero only where the two index sets have different widths and can trade roles.
  uint8_t selectorBits;
  uint8_t colourBits;
  // Zero means the block stores no alpha and its texels decode to 255.
  uint8_t alphaBits;
  // Set when every endpoint has its own extra low bit, shared by all its stored channels.
  uint8_t endpointPBits;
  // Set when the two endpoints of a subset share one extra low bit.
  uint8_t sharedPBits;
  uint8_t indexBits;
  // Zero means one index set serves both colour and alpha.
  uint8_t secondIndexBits;
};

// The row number is the mode number. Each row's fields add up to exactly 128 bits; for mode 5 that
// is 6 mode bits, 2 rotation, 42 colour, 16 alpha and two index sets of 31. A changed width moves
// every field after it.
constexpr UnormMode kUnormModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

/// An n-bit endpoint value widened to 8 bits by repeating its high bits.
uint32_t widen(uint32_t value, uint32_t bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); }

// Reads the header, endpoints, extra low bits and indices in stored order, widens the endpoints to
// 8 bits, then blends each texel between its subset's two ends.
void decodeUnormBlock(uint8_t* rgba8, const uint8_t* block) {
  std::memset(rgba8, 0, 64);
  uint32_t mode = 0;
  // The mode is the number of zero bits below the lowest set bit of the first byte. A zero byte
  // has no mode and leaves the texels cleared, alpha included.
  while (mode < 8 && !(block[0] >> mode & 1u))
    ++mode;
  if (mode == 8)
    return;
  const UnormMode& m = kUnormModes[mode];
  BlockBits bits(block);
  // Skips the zero bits and the set bit that ends them.
  bits.read(mode + 1);
  const uint32_t partition = bits.read(m.partitionBits);
  const uint32_t rotation = bits.read(m.rotationBits);
  const uint32_t selector = bits.read(m.selectorBits);
  const uint32_t endpoints = 2u * m.subsets;
  uint32_t ends[6][4] = {};
  // Endpoints are stored channel by channel: R of all endpoints, then G, then B, and alpha last.
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t e = 0; e < endpoints; ++e)
      ends[e][c] = bits.read(m.colourBits);
  for (uint32_t e = 0; e < endpoints; ++e)
    ends[e][3] = m.alphaBits ? bits.read(m.alphaBits) : 255;
  uint32_t colourBits = m.colourBits, alphaBits = m.alphaBits;
  // The extra bits follow all endpoint values in the block, so they are collected first and
  // appended afterwards.
  if (m.endpointPBits || m.sharedPBits) {
    uint32_t pBits[6] = {};
    if (m.endpointPBits)
      for (uint32_t e = 0; e < endpoints; ++e)
        pBits[e] = bits.read(1);
    else
      for (uint32_t s = 0; s < m.subsets; ++s)
        pBits[2 * s] = pBits[2 * s + 1] = bits.read(1);
    // The extra bit becomes the lowest bit of each stored channel. Alpha that is not stored must
    // stay at 255, so it is left out.
    for (uint32_t e = 0; e < endpoints; ++e)
      for (uint32_t c = 0; c < 4; ++c)
        if (c < 3 || alphaBits)
          ends[e][c] = ends[e][c] << 1 | pBits[e];
    ++colourBits;
    if (alphaBits)
      ++alphaBits;
  }
  // Widths are now 5 to 8 bits, the range the widening shifts can handle. A 5-bit 21 (10101)
  // becomes 168 | 5 = 173, and an 8-bit value stays as it is.
  for (uint32_t e = 0; e < endpoints; ++e) {
    for (uint32_t c = 0; c < 3; ++c)
      ends[e][c] = widen(ends[e][c], colourBits);
    if (alphaBits)
      ends[e][3] = widen(ends[e][3], alphaBits);
  }
  uint32_t primary[16], secondary[16];
  readIndices(bits, m.indexBits, anchorMask(m.subsets, partition), primary);
  // The second index set, where there is one, weights alpha; the selector
  // exchanges the two sets' roles.
  const uint32_t* colourIndices = primary;
  const uint32_t* alphaIndices = primary;
  const uint8_t* colourWeights = weightsFor(m.indexBits);
  const uint8_t* alphaWeights = colourWeights;
  if (m.secondIndexBits) {
    // Modes with a second set have one subset, so texel 0 is its only anchor.
    readIndices(bits, m.secondIndexBits, 1u, secondary);
    alphaIndices = secondary;
    alphaWeights = weightsFor(m.secondIndexBits);
    // Indices and weights must be exchanged together, since the two sets can differ in width and a
    // 3-bit index would overrun the 2-bit table.
    if (selector) {
      std::swap(colourIndices, alphaIndices);
      std::swap(colourWeights, alphaWeights);
    }
  }
  const uint32_t subsets = subsetWord(m.subsets, partition);
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t s = subsets >> (2 * t) & 3u;
    const uint32_t* e0 = ends[2 * s];
    const uint32_t* e1 = ends[2 * s + 1];
    const uint32_t colourWeight = colourWeights[colourIndices[t]];
    uint8_t* out = rgba8 + 4 * t;
    for (uint32_t c = 0; c < 3; ++c)
      out[c] = uint8_t(interpolate(int32_t(e0[c]), int32_t(e1[c]), colourWeight));
    out[3] = uint8_t(interpolate(int32_t(e0[3]), int32_t(e1[3]), alphaWeights[alphaIndices[t]]));
    // Rotation 1, 2 or 3 exchanges alpha with R, G or B. It comes after blending because the
    // stored ends and weights apply to the unrotated channels.
    if (rotation)
      std::swap(out[3], out[rotation - 1]);
  }
}

// ---------------------------------------------------------------- float

// The endpoint fields of the float modes' headers: R, G and B of
// endpoints 0 to 3, then the partition.
enum FloatField : uint8_t { R0, G0, B0, R1, G1, B1, R2, G2, B2, R3, G3, B3, D };

/// Bits first, first + step, ... last of a field, stored in that order.
struct FieldRun {
  uint8_t field;
  // When first is greater than last, the run is stored from its high bit down.
  uint8_t first;
  uint8_t last;
};

// One header layout: how to recognise the mode, how wide its endpoints are and where their bits
// lie.
struct FloatMode {
  uint8_t modeBits;
  uint8_t code;
  // When set, endpoints after the first are stored as signed differences from endpoint 0.
  bool transformed;
  uint8_t regions;
  // The width of endpoint 0, and of every endpoint once the differences are resolved.
  uint8_t endpointBits;
  // Widths of the R, G and B differences; read only for transformed modes.
  uint8_t deltaBits[3];
  FieldRun runs[24];
  // Bounds the loop over the runs. Unused entries are all zero, which would otherwise read as a
  // one-bit run of R0.
  uint8_t runCount;
};

// The first two rows must stay in place, as they are looked up by position. Mode bits and runs
// together fill 82 bits with two regions and 65 with one, leaving 46 and 63 bits for the indices.
constexpr FloatMode kFloatModes[14] = {
    {2, 0x00, true, 2, 10, {5, 5, 5},
     {{G2, 4, 4}, {B2, 4, 4}, {B3, 4, 4}, {R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 4}, {G3, 4, 4},
      {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 4},
      {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}, {D, 0, 4}},
     20},
    {2, 0x01, true, 2, 7, {6, 6, 6},
     {{G2, 5, 5}, {G3, 4, 5}, {R0, 0, 6}, {B3, 0, 1}, {B2, 4, 4}, {G0, 0, 6}, {B2, 5, 5}, {B3, 2, 2},
      {G2, 4, 4}, {B0, 0, 6}, {B3, 3, 3}, {B3, 5, 5}, {B3, 4, 4}, {R1, 0, 5}, {G2, 0, 3}, {G1, 0, 5},
      {G3, 0, 3}, {B1, 0, 5}, {B2, 0, 3}, {R2, 0, 5}, {R3, 0, 5}, {D, 0, 4}},
     22},
    {5, 0x02, true, 2, 11, {5, 4, 4},
     {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 4}, {R0, 10, 10}, {G2, 0, 3}, {G1, 0, 3}, {G0, 10, 10},
      {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 3}, {B0, 10, 10}, {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 4}, {B3, 2, 2},
      {R3, 0, 4}, {B3, 3, 3}, {D, 0, 4}},
     19},
    {5, 0x06, true, 2, 11, {4, 5, 4},
     {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 3}, {R0, 10, 10}, {G3, 4, 4}, {G2, 0, 3}, {G1, 0, 4},
      {G0, 10, 10}, {G3, 0, 3}, {B1, 0, 3}, {B0, 10, 10}, {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 3}, {B3, 0, 0},
      {B3, 2, 2}, {R3, 0, 3}, {G2, 4, 4}, {B3, 3, 3}, {D, 0, 4}},
     21},
    {5, 0x0A, true, 2, 11, {4, 4, 5},
     {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 3}, {R0, 10, 10}, {B2, 4, 4}, {G2, 0, 3}, {G1, 0, 3},
      {G0, 10, 10}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B0, 10, 10}, {B2, 0, 3}, {R2, 0, 3}, {B3, 1, 2},
      {R3, 0, 3}, {B3, 4, 4}, {B3, 3, 3}, {D, 0, 4}},
     20},
    {5, 0x0E, true, 2, 9, {5, 5, 5},
     {{R0, 0, 8}, {B2, 4, 4}, {G0, 0, 8}, {G2, 4, 4}, {B0, 0, 8}, {B3, 4, 4}, {R1, 0, 4}, {G3, 4, 4},
      {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B3, 1, 1}, {B2, 0, 3}, {R2, 0, 4},
      {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}, {D, 0, 4}},
     20},
    {5, 0x12, true, 2, 8, {6, 5, 5},
     {{R0, 0, 7}, {G3, 4, 4}, {B2, 4, 4}, {G0, 0, 7}, {B3, 2, 2}, {G2, 4, 4}, {B0, 0, 7}, {B3, 3, 4},
      {R1, 0, 5}, {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 4}, {B3, 1, 1}, {B2, 0, 3},
      {R2, 0, 5}, {R3, 0, 5}, {D, 0, 4}},
     19},
    {5, 0x16, true, 2, 8, {5, 6, 5},
     {{R0, 0, 7}, {B3, 0, 0}, {B2, 4, 4}, {G0, 0, 7}, {G2, 5, 5}, {G2, 4, 4}, {B0, 0, 7}, {G3, 5, 5},
      {B3, 4, 4}, {R1, 0, 4}, {G3, 4, 4}, {G2, 0, 3}, {G1, 0, 5}, {G3, 0, 3}, {B1, 0, 4}, {B3, 1, 1},
      {B2, 0, 3}, {R2, 0, 4}, {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}, {D, 0, 4}},
     22},
    {5, 0x1A, true, 2, 8, {5, 5, 6},
     {{R0, 0, 7}, {B3, 1, 1}, {B2, 4, 4}, {G0, 0, 7}, {B2, 5, 5}, {G2, 4, 4}, {B0, 0, 7}, {B3, 5, 5},
      {B3, 4, 4}, {R1, 0, 4}, {G3, 4, 4}, {G2, 0, 3}, {G1, 0, 4}, {B3, 0, 0}, {G3, 0, 3}, {B1, 0, 5},
      {B2, 0, 3}, {R2, 0, 4}, {B3, 2, 2}, {R3, 0, 4}, {B3, 3, 3}, {D, 0, 4}},
     22},
    {5, 0x1E, false, 2, 6, {6, 6, 6},
     {{R0, 0, 5}, {G3, 4, 4}, {B3, 0, 1}, {B2, 4, 4}, {G0, 0, 5}, {G2, 5, 5}, {B2, 5, 5}, {B3, 2, 2},
      {G2, 4, 4}, {B0, 0, 5}, {G3, 5, 5}, {B3, 3, 3}, {B3, 5, 5}, {B3, 4, 4}, {R1, 0, 5}, {G2, 0, 3},
      {G1, 0, 5}, {G3, 0, 3}, {B1, 0, 5}, {B2, 0, 3}, {R2, 0, 5}, {R3, 0, 5}, {D, 0, 4}},
     23},
    {5, 0x03, false, 1, 10, {10, 10, 10},
     {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 9}, {G1, 0, 9}, {B1, 0, 9}},
     6},
    {5, 0x07, true, 1, 11, {9, 9, 9},
     {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 8}, {R0, 10, 10}, {G1, 0, 8}, {G0, 10, 10}, {B1, 0, 8},
      {B0, 10, 10}},
     9},
    {5, 0x0B, true, 1, 12, {8, 8, 8},
     {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 7}, {R0, 11, 10}, {G1, 0, 7}, {G0, 11, 10}, {B1, 0, 7},
      {B0, 11, 10}},
     9},
    {5, 0x0F, true, 1, 16, {4, 4, 4},
     {{R0, 0, 9}, {G0, 0, 9}, {B0, 0, 9}, {R1, 0, 3}, {R0, 15, 10}, {G1, 0, 3}, {G0, 15, 10}, {B1, 0, 3},
      {B0, 15, 10}},
     9},
};

const FloatMode* floatModeOf(const uint8_t* block) {
  // Low bits 00 and 01 are complete two-bit codes. With 10 or 11 the code is five bits long, and
  // the four values absent from the table give null.
  const uint32_t two = block[0] & 3u;
  if (two < 2)
    return &kFloatModes[two];
  const uint32_t five = block[0] & 0x1Fu;
  for (const FloatMode& m : kFloatModes)
    if (m.modeBits == 5 && m.code == five)
      return &m;
  return nullptr;
}

// Flips the sign bit and subtracts it again: the 5-bit 0x1B becomes 0x0B - 0x10 = -5. The value
// must have no bits above the given width.
int32_t signExtend(uint32_t value, uint32_t bits) {
  const uint32_t sign = 1u << (bits - 1);
  return int32_t((value ^ sign) - sign);
}

// Spreads an endpoint over the 16-bit range in which blending takes place: 0 to 0xFFFF unsigned,
// and a magnitude up to 0x7FFF signed below 16 bits.
int32_t unquantize(int32_t x, uint32_t bits, bool isSigned) {
  if (!isSigned) {
    if (bits >= 15 || x == 0)
      return x;
    // Zero and the largest code map to the exact ends of the range; codes between them land
    // mid-step. At 10 bits, 512 becomes 32800 while 1023 becomes 0xFFFF.
    if (x == (1 << bits) - 1)
      return 0xFFFF;
    return ((x << 16) + 0x8000) >> bits;
  }
  if (bits >= 16)
    return x;
  const bool negative = x < 0;
  int32_t magnitude = negative ? -x : x;
  if (magnitude == 0)
    return 0;
  // The most negative code has a magnitude one above the largest positive one, so it is clamped
  // too: at 10 bits both -512 and -511 give -0x7FFF.
  if (magnitude >= (1 << (bits - 1)) - 1)
    magnitude = 0x7FFF;
  else
    magnitude = ((magnitude << 15) + 0x4000) >> (bits - 1);
  return negative ? -magnitude : magnitude;
}

/// The half pattern of an interpolated value: the unsigned range scaled
/// by 31/64, the signed one's magnitude by 31/32 with the sign bit apart.
uint16_t finishHalf(int32_t v, bool isSigned) {
  if (!isSigned)
    return uint16_t((v * 31) >> 6);
  // Working on the magnitude makes the shift truncate towards zero, so v and -v differ only in the
  // sign bit.
  if (v < 0)
    return uint16_t(0x8000 | (((-v) * 31) >> 5));
  return uint16_t((v * 31) >> 5);
}

/// The exact float of a finished half pattern, which never has the
/// all-ones exponent: its exponent and mantissa placed as a float's and
/// rescaled by 2^112, which is exact for normal and subnormal halves alike.
float halfToFloat(uint16_t h) {
  // For 0x3C00 the shifted pattern is the float 2^-112, and the rescaling makes it 1.0. Subnormal
  // halves pass through subnormal floats, so the multiplication must not flush those to zero.
  const uint32_t bits = uint32_t(h & 0x7FFFu) << 13;
  float magnitude;
  std::memcpy(&magnitude, &bits, sizeof magnitude);
  magnitude *= 0x1p112f;
  return h & 0x8000u ? -magnitude : magnitude;
}

} // namespace

// Gathers the scattered header bits into whole fields, rebuilds the endpoints in 16-bit form, then
// blends each texel and finishes it as a half.
void decodeBptcFloatBlockHalves(uint16_t halves[16][3], const uint8_t* block, bool isSigned) {
  std::memset(halves, 0, sizeof(uint16_t) * 48);
  const FloatMode* mode = floatModeOf(block);
  if (!mode)
    return;
  BlockBits bits(block);
  bits.read(mode->modeBits);
  // Fields without a run stay 0, so a one-region block has partition 0.
  uint32_t fields[13] = {};
  for (uint32_t r = 0; r < mode->runCount; ++r) {
    const FieldRun& run = mode->runs[r];
    if (run.last >= run.first) {
      fields[run.field] |= bits.read(run.last - run.first + 1u) << run.first;
      continue;
    }
    // A run stored from its high bit down.
    for (int b = run.first; b >= run.last; --b)
      fields[run.field] |= bits.read(1) << b;
  }
  const uint32_t endpoints = 2u * mode->regions;
  const uint32_t precision = mode->endpointBits;
  int32_t ends[4][3] = {};
  for (uint32_t c = 0; c < 3; ++c) {
    // Differences apply to endpoint 0 as stored, not to its sign-extended or unquantized form in
    // ends.
    const uint32_t base = fields[c];
    for (uint32_t e = 0; e < endpoints; ++e) {
      const uint32_t raw = fields[3 * e + c];
      if (e == 0 || !mode->transformed) {
        ends[e][c] = int32_t(raw);
      } else {
        // Deltas from endpoint 0, wrapped to the endpoint precision.
        const int32_t delta = signExtend(raw, mode->deltaBits[c]);
        // The wrap is part of the result: at 10 bits, base 3 with difference -5 gives 1022, which
        // a signed block then reads as -2.
        ends[e][c] = int32_t((base + uint32_t(delta)) & ((1u << precision) - 1));
      }
      // Must follow the wrap, which leaves an unsigned pattern, and precede unquantizing, which
      // expects a signed value.
      if (isSigned)
        ends[e][c] = signExtend(uint32_t(ends[e][c]), precision);
      ends[e][c] = unquantize(ends[e][c], precision, isSigned);
    }
  }
  const uint32_t partition = fields[D];
  const uint32_t indexBits = mode->regions == 2 ? 3 : 4;
  uint32_t indices[16];
  // The reader now stands just past the header, where the indices start.
  readIndices(bits, indexBits, anchorMask(mode->regions, partition), indices);
  const uint8_t* weights = weightsFor(indexBits);
  const uint32_t subsets = subsetWord(mode->regions, partition);
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t s = subsets >> (2 * t) & 3u;
    for (uint32_t c = 0; c < 3; ++c)
      halves[t][c] = finishHalf(interpolate(ends[2 * s][c], ends[2 * s + 1][c], weights[indices[t]]), isSigned);
  }
}

void decodeBptcFloatBlock(float* rgba, const uint8_t* block, FormatId formatId) {
  uint16_t halves[16][3];
  // Only 417 selects the signed reading; any other id is decoded as unsigned.
  decodeBptcFloatBlockHalves(halves, block, formatId == 417);
  for (uint32_t t = 0; t < 16; ++t) {
    for (uint32_t c = 0; c < 3; ++c)
      rgba[4 * t + c] = halfToFloat(halves[t][c]);
    rgba[4 * t + 3] = 1.0f;
  }
}

void decodeBptcBlock(uint8_t* rgba8, const uint8_t* block, FormatId formatId) {
  if (formatId == 415 || formatId == 416) {
    decodeUnormBlock(rgba8, block);
    return;
  }
  // Float blocks take the detour through full floats so that clamping happens on the decoded
  // values. A reserved mode gives black with alpha 255 here, unlike a modeless unorm block, whose
  // alpha is 0.
  float rgba[64];
  decodeBptcFloatBlock(rgba, block, formatId);
  for (uint32_t i = 0; i < 64; ++i) {
    const float v = rgba[i];
    // Testing both limits before the conversion keeps it within a byte. Negative values give 0,
    // values of 1 and above give 255, and 0.25 gives 63.75, rounded to 64.
    rgba8[i] = v > 0.0f ? (v < 1.0f ? uint8_t(std::lrint(v * 255.0f)) : 255) : 0;
  }
}

} // namespace qa::pixel
