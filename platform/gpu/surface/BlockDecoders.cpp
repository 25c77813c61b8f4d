//===- platform/gpu/surface/BlockDecoders.cpp - Compressed texel blocks ---===//

#include "platform/gpu/surface/BlockDecoders.h"

#include <algorithm>
#include <cmath>

namespace qa::gpu {

namespace {

// Puts the byte at the lowest address into the lowest bits: bytes 0x34 0x12 give 0x1234. The S3TC,
// RGTC and BPTC decoders read their blocks through this. Bytes must be at most 8, or the first
// bytes shifted in fall off the top.
uint64_t littleEndian(const uint8_t *P, unsigned Bytes) {
  uint64_t V = 0;
  for (unsigned K = Bytes; K-- > 0;)
    V = V << 8 | P[K];
  return V;
}

// The first byte lands in bits 63:56, so the ETC2 and EAC decoders can name fields by bit numbers
// that count down from the start of the block.
uint64_t bigEndian64(const uint8_t *P) {
  uint64_t V = 0;
  for (unsigned K = 0; K < 8; ++K)
    V = V << 8 | P[K];
  return V;
}

// Extracts bits High down to Low, both inclusive, shifted to bit 0. The field has to be narrower
// than 32 bits, because the mask is built by a 32-bit shift; the widest field taken in these
// decoders is 8 bits.
uint32_t bits(uint64_t V, unsigned High, unsigned Low) {
  return uint32_t(V >> Low) & ((1u << (High - Low + 1)) - 1u);
}

//===-- S3TC and RGTC -----------------------------------------------------===//

/// An RGB565 endpoint as unorm floats.
void endpoint565(uint32_t C, float Out[3]) {
  // Each field is divided by its own maximum, so full-scale red (31) and full-scale green (63)
  // both give exactly 1.0.
  Out[0] = float(C >> 11) / 31.0f;
  Out[1] = float((C >> 5) & 0x3F) / 63.0f;
  Out[2] = float(C & 0x1F) / 31.0f;
}

/// Texel (I, J) of an 8-byte colour block. \p FourColour forces the
/// four-colour mode (the colour half of Bc2 and Bc3).
void colourBlockTexel(const uint8_t *P, bool FourColour, unsigned I, unsigned J, float Out[4]) {
  // Bytes 0 to 3 hold the two endpoints and bytes 4 to 7 sixteen 2-bit indices, row by row from
  // the lowest bits. Texel (1, 2) is number 4 * 2 + 1 = 9, so its index sits at bits 19:18 of that
  // word.
  const uint32_t C0 = uint32_t(littleEndian(P, 2)), C1 = uint32_t(littleEndian(P + 2, 2));
  const uint32_t Index = uint32_t(littleEndian(P + 4, 4) >> (2 * (4 * J + I))) & 3u;
  float E0[3], E1[3];
  endpoint565(C0, E0);
  endpoint565(C1, E1);
  Out[3] = 1.0f;
  // The order of the raw endpoints carries the mode, so they are compared as stored integers.
  // Equal endpoints fall into the three-colour mode unless FourColour is set.
  const bool Four = FourColour || C0 > C1;
  for (unsigned K = 0; K < 3; ++K) {
    switch (Index) {
    case 0:
      Out[K] = E0[K];
      break;
    case 1:
      Out[K] = E1[K];
      break;
    case 2:
      Out[K] = Four ? (2.0f * E0[K] + E1[K]) / 3.0f : (E0[K] + E1[K]) / 2.0f;
      break;
    default:
      Out[K] = Four ? (E0[K] + 2.0f * E1[K]) / 3.0f : 0.0f;
      break;
    }
  }
  // In the three-colour mode index 3 is transparent black; the colour was already zeroed by the
  // default case above. Blocks with FourColour set never get here, and their callers overwrite the
  // alpha afterwards anyway.
  if (Index == 3 && !Four)
    Out[3] = 0.0f;
}

/// Texel (I, J) of an 8-byte interpolated channel block: two endpoints
/// and 3-bit indices. Unsigned endpoints are bytes over 255, signed ones
/// bytes over 127 with -128 read as -1.
float channelBlockTexel(const uint8_t *P, bool Signed, unsigned I, unsigned J) {
  // The 48 index bits follow the two endpoint bytes, 3 per texel in row order. Texel (1, 1) is
  // number 5 and so takes bits 17:15.
  const uint32_t Index = uint32_t(littleEndian(P + 2, 6) >> (3 * (4 * J + I))) & 7u;
  // The mode follows the stored endpoints; -128 reads as -1 only after.
  const int E0 = Signed ? int(int8_t(P[0])) : int(P[0]);
  const int E1 = Signed ? int(int8_t(P[1])) : int(P[1]);
  const float Scale = Signed ? 127.0f : 255.0f;
  // The lower bound only affects signed endpoints: -128 becomes -127 and so exactly -1.0. Unsigned
  // bytes are at least 0 and pass unchanged.
  const float R0 = float(std::max(-127, E0)) / Scale, R1 = float(std::max(-127, E1)) / Scale;
  if (Index == 0)
    return R0;
  if (Index == 1)
    return R1;
  // With the first endpoint larger, indices 2 to 7 are six evenly spaced steps between the two:
  // index 2 gives (6 * R0 + R1) / 7 and index 7 gives (R0 + 6 * R1) / 7. The test uses the
  // unclamped values, so a stored pair of -127 and -128 still picks this mode though both read as
  // -1.0.
  if (E0 > E1)
    return (float(8 - Index) * R0 + float(Index - 1) * R1) / 7.0f;
  // In the other mode the last two indices are the ends of the format's range rather than blends,
  // which leaves indices 2 to 5 as four steps in fifths.
  if (Index == 6)
    return Signed ? -1.0f : 0.0f;
  if (Index == 7)
    return 1.0f;
  return (float(6 - Index) * R0 + float(Index - 1) * R1) / 5.0f;
}

//===-- ETC2 and EAC ------------------------------------------------------===//

/// Modifier pairs of the individual and differential modes, by table
/// codeword: pixel index 0 adds the first, 1 the second, 2 and 3 subtract
/// them.
constexpr int EtcModifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

/// Distances of the T and H modes.
constexpr int EtcDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};

/// EAC modifiers by table index and 3-bit pixel index.
constexpr int EacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};

// Keeps a colour sum within a byte; base plus modifier can fall below 0 or pass 255.
int clampByte(int V) { return std::clamp(V, 0, 255); }
// The extend functions widen a field to 8 bits by repeating its top bits below it, so that zero
// stays 0 and the field's maximum becomes 255: the 5-bit value 16 gives 128 | 4 = 132.
int extend4(uint32_t V) { return int(V << 4 | V); }
int extend5(uint32_t V) { return int(V << 3 | V >> 2); }
int extend6(uint32_t V) { return int(V << 2 | V >> 4); }
int extend7(uint32_t V) { return int(V << 1 | V >> 6); }

// Sets alpha to 1 as well, so a caller that wants a transparent texel has to clear the output
// after this call, not before.
void setByteColour(const int C[3], float Out[4]) {
  for (unsigned K = 0; K < 3; ++K)
    Out[K] = float(clampByte(C[K])) / 255.0f;
  Out[3] = 1.0f;
}

/// Texel (I, J) of an 8-byte ETC2 colour block. \p Punchthrough reads bit
/// 33 as the opaque bit (always the differential layout).
void etcColourTexel(const uint8_t *P, bool Punchthrough, unsigned I, unsigned J, float Out[4]) {
  // ETC2 has no mode field for its later layouts. They are signalled by a differential colour that
  // leaves the range 0 to 31, so the checks below have to run in order: individual, then red
  // overflow (T), green overflow (H), blue overflow (planar), and differential if none overflowed.
  const uint64_t B = bigEndian64(P);
  // Pixels are numbered down the columns, unlike the row order of the S3TC and BPTC blocks. Texel
  // (1, 2) is pixel 6.
  const unsigned Pixel = 4 * I + J;
  // The two index bits lie in separate 16-bit planes: the high bit at 16 + Pixel, the low bit at
  // Pixel. Pixel 6 reads bits 22 and 6.
  const uint32_t Index = (bits(B, 16 + Pixel, 16 + Pixel) << 1) | bits(B, Pixel, Pixel);
  const bool Bit33 = bits(B, 33, 33) != 0;
  const bool Differential = Punchthrough || Bit33;
  // Bit 33 has two meanings. In plain blocks it chooses between individual and differential
  // colours; in punchthrough blocks the layout is fixed and a clear bit allows transparent texels.
  const bool Opaque = !Punchthrough || Bit33;
  const bool Flip = bits(B, 32, 32) != 0;
  // The block is split into two halves with a base colour and a modifier table each: top and
  // bottom when flipped, otherwise left and right.
  const bool Second = Flip ? J >= 2 : I >= 2;

  // The individual mode gives each half its own 4-bit base per channel. No sum can overflow here,
  // so none of the T, H and planar layouts can apply.
  if (!Differential) {
    const int Base[3] = {extend4(bits(B, Second ? 59 : 63, Second ? 56 : 60)),
                         extend4(bits(B, Second ? 51 : 55, Second ? 48 : 52)),
                         extend4(bits(B, Second ? 43 : 47, Second ? 40 : 44))};
    const uint32_t Table = Second ? bits(B, 36, 34) : bits(B, 39, 37);
    const int Step = EtcModifiers[Table][Index & 1];
    // The high index bit is the sign and the low bit picks the magnitude. With table 0, indices 0
    // to 3 give +2, +8, -2 and -8.
    const int Modifier = Index & 2 ? -Step : Step;
    const int C[3] = {Base[0] + Modifier, Base[1] + Modifier, Base[2] + Modifier};
    setByteColour(C, Out);
    return;
  }

  const int R = int(bits(B, 63, 59)), G = int(bits(B, 55, 51)), Bl = int(bits(B, 47, 43));
  // Reads a 3-bit two's complement field whose top bit is High. Flipping the sign bit and
  // subtracting 4 maps 0 to 3 onto themselves and 4 to 7 onto -4 to -1: 7 becomes 3 - 4 = -1.
  const auto delta = [&](unsigned High) { return int(bits(B, High, High - 2) ^ 4u) - 4; };
  // These sums stay unclamped on purpose. Red 30 with delta +3 gives 33, which marks the T layout
  // and is not a colour.
  const int R2 = R + delta(58), G2 = G + delta(50), B2 = Bl + delta(42);
  const bool Transparent = !Opaque && Index == 2;

  // Once a sum overflows, the same bits are read again as other fields, so R, G and Bl mean
  // nothing as colours in this branch.
  if (R2 < 0 || R2 > 31 || G2 < 0 || G2 > 31) {
    // T or H: four paint colours picked by the index directly.
    int Paint[4][3];
    // Red is tested first, so a block in which both red and green overflow is a T block. T paints
    // with one plain colour and three on a line around the second colour.
    if (R2 < 0 || R2 > 31) {
      // The first red is split around bit 58, the top bit of the red delta, because the bits
      // around it have to produce the overflow that selects this layout.
      const int C1[3] = {extend4(bits(B, 60, 59) << 2 | bits(B, 57, 56)), extend4(bits(B, 55, 52)),
                         extend4(bits(B, 51, 48))};
      const int C2[3] = {extend4(bits(B, 47, 44)), extend4(bits(B, 43, 40)), extend4(bits(B, 39, 36))};
      const int D = EtcDistances[bits(B, 35, 34) << 1 | bits(B, 32, 32)];
      for (unsigned K = 0; K < 3; ++K) {
        Paint[0][K] = C1[K];
        Paint[1][K] = C2[K] + D;
        Paint[2][K] = C2[K];
        Paint[3][K] = C2[K] - D;
      }
    } else {
      const uint32_t R1 = bits(B, 62, 59), G1 = bits(B, 58, 56) << 1 | bits(B, 52, 52),
                     B1 = bits(B, 51, 51) << 3 | bits(B, 49, 47);
      const uint32_t R2h = bits(B, 46, 43), G2h = bits(B, 42, 39), B2h = bits(B, 38, 35);
      const int C1[3] = {extend4(R1), extend4(G1), extend4(B1)};
      const int C2[3] = {extend4(R2h), extend4(G2h), extend4(B2h)};
      // The H layout stores only two of its three distance bits. The lowest comes from the order
      // of the two colours, compared as packed red-green-blue numbers, with equal colours counting
      // as 1. Exchanging the two colours therefore changes the distance.
      const uint32_t Order = (C1[0] << 16 | C1[1] << 8 | C1[2]) >= (C2[0] << 16 | C2[1] << 8 | C2[2]) ? 1u : 0u;
      const int D = EtcDistances[bits(B, 34, 34) << 2 | bits(B, 32, 32) << 1 | Order];
      for (unsigned K = 0; K < 3; ++K) {
        Paint[0][K] = C1[K] + D;
        Paint[1][K] = C1[K] - D;
        Paint[2][K] = C2[K] + D;
        Paint[3][K] = C2[K] - D;
      }
    }
    // The paint colours may lie outside 0 to 255 after the distance is applied; setByteColour
    // clamps them.
    setByteColour(Paint[Index], Out);
    if (Transparent)
      Out[0] = Out[1] = Out[2] = Out[3] = 0.0f;
    return;
  }

  // Reached when red and green stay in range and blue does not. The pixel index is not used in
  // this layout, so even a punchthrough block with a clear opaque bit gives alpha 1.
  if (B2 < 0 || B2 > 31) {
    // Planar: origin, horizontal and vertical colours, no transparency.
    const int O[3] = {extend6(bits(B, 62, 57)), extend7(bits(B, 56, 56) << 6 | bits(B, 54, 49)),
                      extend6(bits(B, 48, 48) << 5 | bits(B, 44, 43) << 3 | bits(B, 41, 39))};
    // H and V are the colours the plane would reach four texels right of and four texels below the
    // origin, one step outside the block. With O = 0 and H = 255, texel (3, 0) gives (765 + 2) >>
    // 2 = 191. The adjacent 2 rounds to nearest, and setByteColour clamps what the plane
    // overshoots.
    const int H[3] = {extend6(bits(B, 38, 34) << 1 | bits(B, 32, 32)), extend7(bits(B, 31, 25)),
                      extend6(bits(B, 24, 19))};
    const int V[3] = {extend6(bits(B, 18, 13)), extend7(bits(B, 12, 6)), extend6(bits(B, 5, 0))};
    int C[3];
    for (unsigned K = 0; K < 3; ++K)
      C[K] = (int(I) * (H[K] - O[K]) + int(J) * (V[K] - O[K]) + 4 * O[K] + 2) >> 2;
    setByteColour(C, Out);
    return;
  }

  // The overflow checks above have left the three sums within 0 to 31, which extend5 needs. The
  // first half uses the stored base and the second half the base plus delta.
  const int Base[3] = {extend5(uint32_t(Second ? R2 : R)), extend5(uint32_t(Second ? G2 : G)),
                       extend5(uint32_t(Second ? B2 : Bl))};
  const uint32_t Table = Second ? bits(B, 36, 34) : bits(B, 39, 37);
  const int Step = EtcModifiers[Table][Index & 1];
  int Modifier = Index & 2 ? -Step : Step;
  // In a punchthrough block that may hold transparent texels, indices 0 and 2 lose their modifier:
  // 0 is the plain base colour and 2 becomes the transparent texel below. Indices 1 and 3 keep the
  // larger magnitude.
  if (!Opaque && (Index & 1) == 0)
    Modifier = 0;
  const int C[3] = {Base[0] + Modifier, Base[1] + Modifier, Base[2] + Modifier};
  setByteColour(C, Out);
  if (Transparent)
    Out[0] = Out[1] = Out[2] = Out[3] = 0.0f;
}

/// The 3-bit index, base, multiplier and table of texel (I, J) of an
/// 8-byte EAC block.
struct EacTexel {
  // The raw fields: Base is 0 to 255, Multiplier and Table 0 to 15 and Index 0 to 7, so the last
  // two always stay inside EacModifiers. Base is kept unsigned; the signed 11-bit decoder
  // reinterprets the byte itself.
  uint32_t Base, Multiplier, Table, Index;
};

// Pixels run down the columns as in the colour block, but the first one holds the highest index
// bits: pixel 0 is at 47:45 and pixel 15 at 2:0.
EacTexel eacTexel(const uint8_t *P, unsigned I, unsigned J) {
  const uint64_t B = bigEndian64(P);
  const unsigned Pixel = 4 * I + J;
  return {bits(B, 63, 56), bits(B, 55, 52), bits(B, 51, 48), bits(B, 47 - 3 * Pixel, 45 - 3 * Pixel)};
}

// A zero multiplier makes every texel equal to the base here, unlike in the 11-bit form.
float eacAlphaTexel(const uint8_t *P, unsigned I, unsigned J) {
  const EacTexel T = eacTexel(P, I, J);
  return float(clampByte(int(T.Base) + EacModifiers[T.Table][T.Index] * int(T.Multiplier))) / 255.0f;
}

/// An 11-bit EAC channel: unsigned over 2047, signed over 1023.
float eac11Texel(const uint8_t *P, bool Signed, unsigned I, unsigned J) {
  const EacTexel T = eacTexel(P, I, J);
  const int Modifier = EacModifiers[T.Table][T.Index];
  // The base counts in steps of 8, so a modifier is scaled by 8 as well. A zero multiplier instead
  // applies the modifier unscaled, which gives steps finer than the base can express.
  const int Scaled = T.Multiplier ? Modifier * int(T.Multiplier) * 8 : Modifier;
  if (Signed) {
    // -128 is raised to -127 so that the negative range mirrors the positive one. The signed form
    // has no half-step offset, so base 0 with no modifier would be exactly 0.
    const int Base = std::max(-127, int(int8_t(uint8_t(T.Base))));
    return float(std::clamp(Base * 8 + Scaled, -1023, 1023)) / 1023.0f;
  }
  // The 4 puts the 8-bit base in the middle of its step of eight 11-bit values: base 0 starts from
  // 4 and base 255 from 2044.
  return float(std::clamp(int(T.Base) * 8 + 4 + Scaled, 0, 2047)) / 2047.0f;
}

//===-- BPTC unorm (BC7) ---------------------------------------------------===//

/// Reads a block's bits from the lowest up.
class BitReader {
public:
  // Loads all 16 bytes at once, so the block must have that many readable even if only its first
  // fields are wanted.
  explicit BitReader(const uint8_t *P) : Low(littleEndian(P, 8)), High(littleEndian(P + 8, 8)) {}
  // The first bit read becomes bit 0 of the result. Fields may straddle bit 64, since each bit
  // chooses its half by itself. A count of 0 returns 0 and moves nothing, which lets callers read
  // fields that a mode lacks. Reads must stay below bit 128.
  uint32_t take(unsigned Count) {
    uint32_t V = 0;
    for (unsigned K = 0; K < Count; ++K, ++At)
      V |= uint32_t((At < 64 ? Low >> At : High >> (At - 64)) & 1u) << K;
    return V;
  }
  void skip(unsigned Count) { At += Count; }
  void seek(unsigned Bit) { At = Bit; }

private:
  uint64_t Low, High;
  unsigned At = 0;
};

/// The shape of each of the eight modes.
struct Bc7Mode {
  // A width of 0 means the mode has no such field. AlphaBits of 0 makes the block opaque.
  // ColourBits and AlphaBits exclude the p-bit, which the decoder adds later.
  uint8_t Subsets, PartitionBits, RotationBits, SelectionBits, ColourBits, AlphaBits;
  /// A p-bit per endpoint, or one shared by a subset's two endpoints.
  bool EndpointPBits, SharedPBits;
  // SecondIndexBits is nonzero only in modes 4 and 5, which have a single subset and separate
  // index sets for colour and alpha.
  uint8_t IndexBits, SecondIndexBits;
};
// Indexed by mode number. The widths in a row must make the fields fill the block exactly, since
// bc7Texel finds each field by reading the ones before it. Mode 6: 7 mode bits, 42 colour, 14
// alpha, 2 p-bits and 4 * 16 - 1 = 63 index bits make 128.
constexpr Bc7Mode Bc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, true, false, 3, 0}, {2, 6, 0, 0, 6, 0, false, true, 3, 0},
    {3, 6, 0, 0, 5, 0, false, false, 2, 0}, {2, 6, 0, 0, 7, 0, true, false, 2, 0},
    {1, 0, 2, 1, 5, 6, false, false, 2, 3}, {1, 0, 2, 0, 7, 8, false, false, 2, 2},
    {1, 0, 0, 0, 7, 7, true, false, 4, 0},  {2, 6, 0, 0, 5, 5, true, false, 2, 0},
};

/// The two-subset partitions: bit i is the subset of texel i (row-major).
constexpr uint16_t Bc7Partitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};
/// The three-subset partitions: bits 2i + 1 and 2i are texel i's subset.
constexpr uint32_t Bc7Partitions3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};
/// The anchor texel of subset 1 of the two-subset partitions, and of
/// subsets 1 and 2 of the three-subset ones (subset 0's is texel 0).
constexpr uint8_t Bc7Anchors2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8, 8,  15, 2, 8, 2, 2,
    8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6, 6, 2, 6, 8,  15, 15, 2, 2,
    15, 15, 15, 15, 15, 2,  2,  15,
};
constexpr uint8_t Bc7Anchors3[2][64] = {
    {3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3, 3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
     8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15, 3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3},
    {15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8, 15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15,
     10, 8, 15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8, 15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,
     15, 15, 8},
};

/// The interpolation weights (of 64) of 2-, 3- and 4-bit indices.
constexpr uint8_t Bc7Weights2[4] = {0, 21, 43, 64};
constexpr uint8_t Bc7Weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t Bc7Weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Index must be below 2 to the power Bits. The weights run from 0 to 64, so the end indices return
// the endpoints exactly, and the 32 rounds. Between 0 and 255, 2-bit index 1 gives (21 * 255 + 32)
// >> 6 = 84.
uint32_t bc7Interpolate(uint32_t E0, uint32_t E1, uint32_t Index, unsigned Bits) {
  const uint32_t W = Bits == 2 ? Bc7Weights2[Index] : Bits == 3 ? Bc7Weights3[Index] : Bc7Weights4[Index];
  return ((64 - W) * E0 + W * E1 + 32) >> 6;
}

/// A channel value of \p Bits bits widened to 8 by repeating its top bits.
uint32_t widen(uint32_t V, unsigned Bits) { return Bits >= 8 ? V : (V << (8 - Bits)) | (V >> (2 * Bits - 8)); }

void bc7Texel(const uint8_t *P, unsigned I, unsigned J, float Out[4]) {
  unsigned ModeNumber = 0;
  // The mode is the number of zero bits before the first set bit, counted from the lowest. A first
  // byte of 0x40 is mode 6, and the skip below then passes 7 bits.
  while (ModeNumber < 8 && !(P[0] >> ModeNumber & 1u))
    ++ModeNumber;
  if (ModeNumber == 8) {
    // No mode bit: the reserved encoding, transparent black.
    Out[0] = Out[1] = Out[2] = Out[3] = 0.0f;
    return;
  }
  const Bc7Mode &M = Bc7Modes[ModeNumber];
  BitReader R(P);
  R.skip(ModeNumber + 1);
  const uint32_t Partition = R.take(M.PartitionBits);
  const uint32_t Rotation = R.take(M.RotationBits);
  const uint32_t Selection = R.take(M.SelectionBits);
  // Endpoints are stored channel by channel, all reds of all subsets first, so the loop over
  // channels has to be the outer one. Alpha follows after all the colours.
  uint32_t E[3][2][4] = {}; // subset, endpoint, channel
  for (unsigned C = 0; C < 3; ++C)
    for (unsigned S = 0; S < M.Subsets; ++S)
      for (unsigned K = 0; K < 2; ++K)
        E[S][K][C] = R.take(M.ColourBits);
  for (unsigned S = 0; S < M.Subsets; ++S)
    for (unsigned K = 0; K < 2; ++K)
      E[S][K][3] = M.AlphaBits ? R.take(M.AlphaBits) : 255u;
  unsigned ColourBits = M.ColourBits, AlphaBits = M.AlphaBits;
  // The p-bits come after every endpoint field and become the lowest bit of each stored channel. A
  // shared bit is read once per subset and serves both endpoints. An alpha that is not stored
  // stays at 255 and must not be shifted.
  if (M.EndpointPBits || M.SharedPBits) {
    for (unsigned S = 0; S < M.Subsets; ++S) {
      uint32_t Shared = M.SharedPBits ? R.take(1) : 0;
      for (unsigned K = 0; K < 2; ++K) {
        const uint32_t PBit = M.EndpointPBits ? R.take(1) : Shared;
        for (unsigned C = 0; C < 4; ++C)
          if (C < 3 || M.AlphaBits)
            E[S][K][C] = E[S][K][C] << 1 | PBit;
      }
    }
    ++ColourBits;
    AlphaBits += M.AlphaBits ? 1 : 0;
  }
  // Widening has to wait for the p-bits, since they are part of the precision. A 5-bit 16 becomes
  // 128 | 4 = 132, and 8-bit values pass unchanged.
  for (unsigned S = 0; S < M.Subsets; ++S)
    for (unsigned K = 0; K < 2; ++K)
      for (unsigned C = 0; C < 4; ++C)
        if (C < 3 || M.AlphaBits)
          E[S][K][C] = widen(E[S][K][C], C < 3 ? ColourBits : AlphaBits);
  const unsigned Texel = 4 * J + I;
  auto subsetOf = [&](unsigned T) -> unsigned {
    if (M.Subsets == 2)
      return Bc7Partitions2[Partition] >> T & 1u;
    if (M.Subsets == 3)
      return Bc7Partitions3[Partition] >> (2 * T) & 3u;
    return 0;
  };
  // Each subset has one anchor texel, whose index is stored one bit short. Missing an anchor would
  // shift every later index by a bit, so this decides the position of the fields and not just one
  // value.
  auto anchor = [&](unsigned T) {
    if (T == 0)
      return true;
    const unsigned S = subsetOf(T);
    if (M.Subsets == 2)
      return S == 1 && T == Bc7Anchors2[Partition];
    if (M.Subsets == 3)
      return S > 0 && T == Bc7Anchors3[S - 1][Partition];
    return false;
  };
  // The indices: an anchor texel's lacks its top bit (always 0).
  uint32_t Primary = 0, Secondary = 0;
  // All 16 indices are read even though one is wanted: the bit position depends on the anchors
  // passed, and the second index set starts where this one ends.
  for (unsigned T = 0; T < 16; ++T) {
    const uint32_t V = R.take(anchor(T) ? M.IndexBits - 1u : M.IndexBits);
    if (T == Texel)
      Primary = V;
  }
  // Skipped when the mode has no second set. The modes that have one use a single subset, so texel
  // 0 is the only anchor.
  for (unsigned T = 0; M.SecondIndexBits && T < 16; ++T) {
    const uint32_t V = R.take(T == 0 ? M.SecondIndexBits - 1u : M.SecondIndexBits);
    if (T == Texel)
      Secondary = V;
  }
  const unsigned S = subsetOf(Texel);
  uint32_t Value[4];
  // With two index sets, colour takes the primary and alpha the secondary
  // (or the other way about when the selection bit is set).
  const bool Swap = Selection != 0;
  for (unsigned C = 0; C < 4; ++C) {
    const bool Alpha = C == 3;
    // Without a second set every channel uses the primary index. In mode 4 the selection bit
    // therefore also changes precision: normally colour has 2-bit indices and alpha 3-bit ones,
    // and when it is set the two trade places.
    const bool UseSecondary = M.SecondIndexBits && (Alpha != Swap);
    Value[C] = bc7Interpolate(E[S][0][C], E[S][1][C], UseSecondary ? Secondary : Primary,
                              UseSecondary ? M.SecondIndexBits : M.IndexBits);
  }
  // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It comes after interpolation
  // because the stored alpha channel, with its own precision and indices, carries the rotated
  // colour until then.
  if (Rotation)
    std::swap(Value[3], Value[Rotation - 1]);
  for (unsigned C = 0; C < 4; ++C)
    Out[C] = float(Value[C]) / 255.0f;
}

//===-- BPTC float (BC6H) --------------------------------------------------===//

/// The endpoint fields of a mode: w, x, y, z of red, green and blue.
enum Bc6Field : uint8_t { Rw, Gw, Bw, Rx, Gx, Bx, Ry, Gy, By, Rz, Gz, Bz, D, Bc6FieldCount };

/// A run of a field's bits in the block: High to Low read lowest first,
/// or, written Low to High (High < Low), read highest first.
struct Bc6Run {
  uint8_t Field, High, Low;
};

struct Bc6Mode {
  /// The mode field's value (2 bits for the first two modes, else 5).
  uint8_t Code, CodeBits;
  // One or two. Two regions bring a partition number and 3-bit indices, one region 4-bit indices
  // and no partition.
  uint8_t Regions;
  bool Transformed;
  /// Endpoint precision and the delta widths of red, green and blue.
  uint8_t EndpointBits, DeltaBits[3];
  // In block order, starting right after the mode field. Unused entries are zero, which reads as a
  // one-bit run of Rw bit 0; no real run has that form, so the decoder takes it as the end. A mode
  // may also fill all 24 entries.
  Bc6Run Runs[24];
};

#define R(F, H, L) {F, H, L}
// For each two-region row the mode field and the runs together make 82 bits, for each one-region
// row 65; bc6Texel relies on this when it jumps to the indices. The first row has 2 mode bits, 75
// endpoint bits and 5 partition bits.
constexpr Bc6Mode Bc6Modes[14] = {
    {0, 2, 2, true, 10, {5, 5, 5},
     {R(Gy, 4, 4), R(By, 4, 4), R(Bz, 4, 4), R(Rw, 9, 0), R(Gw, 9, 0), R(Bw, 9, 0), R(Rx, 4, 0), R(Gz, 4, 4),
      R(Gy, 3, 0), R(Gx, 4, 0), R(Bz, 0, 0), R(Gz, 3, 0), R(Bx, 4, 0), R(Bz, 1, 1), R(By, 3, 0), R(Ry, 4, 0),
      R(Bz, 2, 2), R(Rz, 4, 0), R(Bz, 3, 3), R(D, 4, 0)}},
    {1, 2, 2, true, 7, {6, 6, 6},
     {R(Gy, 5, 5), R(Gz, 4, 4), R(Gz, 5, 5), R(Rw, 6, 0), R(Bz, 0, 0), R(Bz, 1, 1), R(By, 4, 4), R(Gw, 6, 0),
      R(By, 5, 5), R(Bz, 2, 2), R(Gy, 4, 4), R(Bw, 6, 0), R(Bz, 3, 3), R(Bz, 5, 5), R(Bz, 4, 4), R(Rx, 5, 0),
      R(Gy, 3, 0), R(Gx, 5, 0), R(Gz, 3, 0), R(Bx, 5, 0), R(By, 3, 0), R(Ry, 5, 0), R(Rz, 5, 0), R(D, 4, 0)}},
    {2, 5, 2, true, 11, {5, 4, 4},
     {R(Rw, 9, 0), R(Gw, 9, 0), R(Bw, 9, 0), R(Rx, 4, 0), R(Rw, 10, 10), R(Gy, 3, 0), R(Gx, 3, 0), R(Gw, 10, 10),
      R(Bz, 0, 0), R(Gz, 3, 0), R(Bx, 3, 0), R(Bw, 10, 10), R(Bz, 1, 1), R(By, 3, 0), R(Ry, 4, 0), R(Bz, 2, 2),
      R(Rz, 4, 0), R(Bz, 3, 3), R(D, 4, 0)}},
    {6, 5, 2, true, 11, {4, 5, 4},
     {R(Rw, 9, 0), R(Gw, 9, 0), R(Bw, 9, 0), R(Rx, 3, 0), R(Rw, 10, 10), R(Gz, 4, 4), R(Gy, 3, 0), R(Gx, 4, 0),
      R(Gw, 10, 10), R(Gz, 3, 0), R(Bx, 3, 0), R(Bw, 10, 10), R(Bz, 1, 1), R(By, 3, 0), R(Ry, 3, 0), R(Bz, 0, 0),
      R(Bz, 2, 2), R(Rz, 3, 0), R(Gy, 4, 4), R(Bz, 3, 3), R(D, 4, 0)}},
    {10, 5, 2, true, 11, {4, 4, 5},
     {R(Rw, 9, 0), R(Gw, 9, 0), R(Bw, 9, 0), R(Rx, 3, 0), R(Rw, 10, 10), R(By, 4, 4), R(Gy, 3, 0), R(Gx, 3, 0),
      R(Gw, 10, 10), R(Bz, 0, 0), R(Gz, 3, 0), R(Bx, 4, 0), R(Bw, 10, 10), R(By, 3, 0), R(Ry, 3, 0), R(Bz, 1, 1),
      R(Bz, 2, 2), R(Rz, 3, 0), R(Bz, 4, 4), R(Bz, 3, 3), R(D, 4, 0)}},
    {14, 5, 2, true, 9, {5, 5, 5},
     {R(Rw, 8, 0), R(By, 4, 4), R(Gw, 8, 0), R(Gy, 4, 4), R(Bw, 8, 0), R(Bz, 4, 4), R(Rx, 4, 0), R(Gz, 4, 4),
      R(Gy, 3, 0), R(Gx, 4, 0), R(Bz, 0, 0), R(Gz, 3, 0), R(Bx, 4, 0), R(Bz, 1, 1), R(By, 3, 0), R(Ry, 4, 0),
      R(Bz, 2, 2), R(Rz, 4, 0), R(Bz, 3, 3), R(D, 4, 0)}},
    {18, 5, 2, true, 8, {6, 5, 5},
     {R(Rw, 7, 0), R(Gz, 4, 4), R(By, 4, 4), R(Gw, 7, 0), R(Bz, 2, 2), R(Gy, 4, 4), R(Bw, 7, 0), R(Bz, 3, 3),
      R(Bz, 4, 4), R(Rx, 5, 0), R(Gy, 3, 0), R(Gx, 4, 0), R(Bz, 0, 0), R(Gz, 3, 0), R(Bx, 4, 0), R(Bz, 1, 1),
      R(By, 3, 0), R(Ry, 5, 0), R(Rz, 5, 0), R(D, 4, 0)}},
    {22, 5, 2, true, 8, {5, 6, 5},
     {R(Rw, 7, 0), R(Bz, 0, 0), R(By, 4, 4), R(Gw, 7, 0), R(Gy, 5, 5), R(Gy, 4, 4), R(Bw, 7, 0), R(Gz, 5, 5),
      R(Bz, 4, 4), R(Rx, 4, 0), R(Gz, 4, 4), R(Gy, 3, 0), R(Gx, 5, 0), R(Gz, 3, 0), R(Bx, 4, 0), R(Bz, 1, 1),
      R(By, 3, 0), R(Ry, 4, 0), R(Bz, 2, 2), R(Rz, 4, 0), R(Bz, 3, 3), R(D, 4, 0)}},
    {26, 5, 2, true, 8, {5, 5, 6},
     {R(Rw, 7, 0), R(Bz, 1, 1), R(By, 4, 4), R(Gw, 7, 0), R(By, 5, 5), R(Gy, 4, 4), R(Bw, 7, 0), R(Bz, 5, 5),
      R(Bz, 4, 4), R(Rx, 4, 0), R(Gz, 4, 4), R(Gy, 3, 0), R(Gx, 4, 0), R(Bz, 0, 0), R(Gz, 3, 0), R(Bx, 5, 0),
      R(By, 3, 0), R(Ry, 4, 0), R(Bz, 2, 2), R(Rz, 4, 0), R(Bz, 3, 3), R(D, 4, 0)}},
    {30, 5, 2, false, 6, {6, 6, 6},
     {R(Rw, 5, 0), R(Gz, 4, 4), R(Bz, 0, 0), R(Bz, 1, 1), R(By, 4, 4), R(Gw, 5, 0), R(Gy, 5, 5), R(By, 5, 5),
      R(Bz, 2, 2), R(Gy, 4, 4), R(Bw, 5, 0), R(Gz, 5, 5), R(Bz, 3, 3), R(Bz, 5, 5), R(Bz, 4, 4), R(Rx, 5, 0),
      R(Gy, 3, 0), R(Gx, 5, 0), R(Gz, 3, 0), R(Bx, 5, 0), R(By, 3, 0), R(Ry, 5, 0), R(Rz, 5, 0), R(D, 4, 0)}},
    {3, 5, 1, false, 10, {10, 10, 10},
     {R(Rw, 9, 0), R(Gw, 9, 0), R(Bw, 9, 0), R(Rx, 9, 0), R(Gx, 9, 0), R(Bx, 9, 0)}},
    {7, 5, 1, true, 11, {9, 9, 9},
     {R(Rw, 9, 0), R(Gw, 9, 0), R(Bw, 9, 0), R(Rx, 8, 0), R(Rw, 10, 10), R(Gx, 8, 0), R(Gw, 10, 10), R(Bx, 8, 0),
      R(Bw, 10, 10)}},
    {11, 5, 1, true, 12, {8, 8, 8},
     {R(Rw, 9, 0), R(Gw, 9, 0), R(Bw, 9, 0), R(Rx, 7, 0), R(Rw, 10, 11), R(Gx, 7, 0), R(Gw, 10, 11), R(Bx, 7, 0),
      R(Bw, 10, 11)}},
    {15, 5, 1, true, 16, {4, 4, 4},
     {R(Rw, 9, 0), R(Gw, 9, 0), R(Bw, 9, 0), R(Rx, 3, 0), R(Rw, 10, 15), R(Gx, 3, 0), R(Gw, 10, 15), R(Bx, 3, 0),
      R(Bw, 10, 15)}},
};
#undef R

// Moves the field's sign bit to bit 31 and shifts back arithmetically: the 5-bit value 0x1F
// becomes -1. Bits must be at least 1.
int32_t signExtend(uint32_t V, unsigned Bits) {
  return Bits >= 32 ? int32_t(V) : int32_t(V << (32 - Bits)) >> (32 - Bits);
}

/// An endpoint of \p Bits bits to the 16-bit (unsigned) or 15-bit and sign
/// (signed) range the interpolation works in.
int32_t bc6Unquantise(int32_t V, unsigned Bits, bool Signed) {
  // Zero and the largest value map to the exact ends of the range; the rest land in the middle of
  // their step. With 10 bits, 512 gives (512 * 65536 + 32768) >> 10 = 32800, while 1023 gives
  // 0xFFFF.
  if (!Signed) {
    if (Bits >= 15 || V == 0)
      return V;
    if (V == int32_t((1u << Bits) - 1))
      return 0xFFFF;
    return int32_t(((uint32_t(V) << 16) + 0x8000) >> Bits);
  }
  if (Bits >= 16)
    return V;
  // Works on the magnitude so that positive and negative values mirror each other. With 10 bits,
  // -3 gives -((3 * 32768 + 16384) >> 9) = -224, and both -511 and -512 reach -0x7FFF.
  const bool Negative = V < 0;
  const int32_t Magnitude = Negative ? -V : V;
  int32_t Q;
  if (Magnitude == 0)
    Q = 0;
  else if (Magnitude >= int32_t((1u << (Bits - 1)) - 1))
    Q = 0x7FFF;
  else
    Q = int32_t(((uint32_t(Magnitude) << 15) + 0x4000) >> (Bits - 1));
  return Negative ? -Q : Q;
}

// Exponent 0 covers zero and the denormals, which have no implied leading one. Otherwise the
// mantissa with its leading one is an integer scaled by 2 to the power Exponent - 25: 0x3C00 has
// exponent 15 and gives 1024 / 1024 = 1.0.
float halfToFloat(uint32_t H) {
  const uint32_t Sign = H >> 15 & 1u, Exponent = H >> 10 & 0x1Fu, Mantissa = H & 0x3FFu;
  float Magnitude;
  if (Exponent == 0)
    Magnitude = std::ldexp(float(Mantissa), -24);
  else if (Exponent == 31)
    Magnitude = Mantissa ? NAN : INFINITY;
  else
    Magnitude = std::ldexp(float(Mantissa | 0x400u), int(Exponent) - 25);
  return Sign ? -Magnitude : Magnitude;
}

void bc6Texel(const uint8_t *P, bool Signed, unsigned I, unsigned J, float Out[4]) {
  BitReader Reader(P);
  const uint32_t Low2 = P[0] & 3u;
  const Bc6Mode *M = nullptr;
  // Low bits 0 and 1 are complete 2-bit codes, so the bits above them already belong to the
  // endpoints and must not be compared. For 2 and 3 the code is 5 bits long. No match is left for
  // the codes 19, 23, 27 and 31.
  for (const Bc6Mode &Candidate : Bc6Modes)
    if ((Candidate.CodeBits == 2 && Low2 < 2 && Candidate.Code == Low2) ||
        (Candidate.CodeBits == 5 && Low2 >= 2 && Candidate.Code == (P[0] & 0x1Fu)))
      M = &Candidate;
  Out[3] = 1.0f;
  if (!M) {
    // A reserved mode decodes to zeros.
    Out[0] = Out[1] = Out[2] = 0.0f;
    return;
  }
  Reader.skip(M->CodeBits);
  uint32_t F[Bc6FieldCount] = {};
  for (const Bc6Run &Run : M->Runs) {
    if (Run.High == 0 && Run.Low == 0 && Run.Field == Rw)
      break; // the end of the mode's runs
    const bool Reversed = Run.High < Run.Low;
    const unsigned Count = (Reversed ? Run.Low - Run.High : Run.High - Run.Low) + 1u;
    // The pieces of a field are scattered over the block, so each run ORs its bits into place. A
    // run written 10 to 15 fills bit 15 first and bit 10 last.
    for (unsigned K = 0; K < Count; ++K)
      F[Run.Field] |= Reader.take(1) << (Reversed ? Run.Low - K : Run.Low + K);
  }
  const uint32_t Partition = F[D];
  // Endpoints: region 0 (w, x), region 1 (y, z); red, green, blue.
  int32_t E[2][2][3];
  const Bc6Field Fields[4][3] = {{Rw, Gw, Bw}, {Rx, Gx, Bx}, {Ry, Gy, By}, {Rz, Gz, Bz}};
  const unsigned Ends = 2u * M->Regions;
  for (unsigned C = 0; C < 3; ++C) {
    const unsigned Bits = M->EndpointBits;
    const uint32_t Mask = Bits >= 32 ? ~0u : (1u << Bits) - 1u;
    int32_t Base = int32_t(F[Fields[0][C]]);
    if (Signed)
      Base = signExtend(uint32_t(Base), Bits);
    E[0][0][C] = Base;
    for (unsigned K = 1; K < Ends; ++K) {
      int32_t V;
      // In transformed modes the other endpoints are signed offsets from the first one. The sum
      // wraps at the endpoint width: with 10 bits, 1020 plus 5 gives 1. It therefore needs the raw
      // field, and the sign is extended only after the mask.
      if (M->Transformed) {
        const int32_t Delta = signExtend(F[Fields[K][C]], M->DeltaBits[C]);
        V = int32_t((uint32_t(F[Fields[0][C]]) + uint32_t(Delta)) & Mask);
        if (Signed)
          V = signExtend(uint32_t(V), Bits);
      } else {
        V = Signed ? signExtend(F[Fields[K][C]], Bits) : int32_t(F[Fields[K][C]]);
      }
      E[K / 2][K % 2][C] = V;
    }
  }
  const unsigned Texel = 4 * J + I;
  // BC6H shares the first 32 two-subset partitions of BC7, along with their anchors. A one-region
  // mode leaves the second region's endpoints unset, so the region must be 0 there.
  const unsigned Region = M->Regions == 2 ? (Bc7Partitions2[Partition & 31] >> Texel & 1u) : 0u;
  const unsigned IndexBits = M->Regions == 2 ? 3 : 4;
  uint32_t Index = 0;
  // The indices follow the 82 (two regions) or 65 (one) header bits.
  Reader.seek(M->Regions == 2 ? 82 : 65);
  for (unsigned T = 0; T < 16; ++T) {
    const bool Anchor = T == 0 || (M->Regions == 2 && T == Bc7Anchors2[Partition & 31]);
    const uint32_t V = Reader.take(Anchor ? IndexBits - 1 : IndexBits);
    if (T == Texel)
      Index = V;
  }
  const uint32_t W = IndexBits == 3 ? Bc7Weights3[Index] : Bc7Weights4[Index];
  for (unsigned C = 0; C < 3; ++C) {
    // Unquantising comes before the blend, so the interpolation runs at 16-bit precision whatever
    // the endpoint width of the mode.
    const int32_t A = bc6Unquantise(E[Region][0][C], M->EndpointBits, Signed);
    const int32_t B = bc6Unquantise(E[Region][1][C], M->EndpointBits, Signed);
    const int32_t V = (A * int32_t(64 - W) + B * int32_t(W) + 32) >> 6;
    uint32_t Half;
    // Scales the result onto the bit pattern of a half float. The unsigned maximum 0xFFFF gives
    // 65535 * 31 >> 6 = 0x7BFF, the largest finite half, so an unsigned block cannot produce
    // infinity or NaN. The signed form scales the magnitude by 31/32 and puts the sign in bit 15.
    if (!Signed)
      Half = uint32_t(V * 31) >> 6;
    else
      Half = V < 0 ? 0x8000u | uint32_t((-V * 31) >> 5) : uint32_t((V * 31) >> 5);
    Out[C] = halfToFloat(Half);
  }
}

} // namespace

// The bytes decodeBlockTexel may read for one 4 x 4 block. Zero means the format is not block
// compressed, so a caller must not divide by the result unchecked.
unsigned blockBytes(BlockCodec Codec) {
  switch (Codec) {
  case BlockCodec::None:
    return 0;
  case BlockCodec::Bc1:
  case BlockCodec::Bc4:
  case BlockCodec::Etc2Rgb:
  case BlockCodec::Etc2Punchthrough:
  case BlockCodec::EacR11:
    return 8;
  case BlockCodec::Bc2:
  case BlockCodec::Bc3:
  case BlockCodec::Bc5:
  case BlockCodec::Bc6hUnsigned:
  case BlockCodec::Bc6hSigned:
  case BlockCodec::Bc7:
  case BlockCodec::Etc2Rgba:
  case BlockCodec::EacRg11:
    return 16;
  }
  return 0;
}

void decodeBlockTexel(BlockCodec Codec, bool Signed, const uint8_t *P, unsigned I, unsigned J, float Out[4]) {
  // Channels a codec does not store keep these defaults, so a Bc4 texel comes out as (value, 0, 0,
  // 1).
  Out[0] = Out[1] = Out[2] = 0.0f;
  Out[3] = 1.0f;
  switch (Codec) {
  case BlockCodec::None:
    return;
  case BlockCodec::Bc1:
    colourBlockTexel(P, false, I, J, Out);
    return;
  case BlockCodec::Bc2:
    // The alpha half comes first in the block and the colour half second. The colour decoder also
    // writes Out[3], so alpha has to be stored after it; the same order matters for Bc3 and
    // Etc2Rgba.
    colourBlockTexel(P + 8, true, I, J, Out);
    // Alpha is stored directly as 4 bits per texel in row order, without interpolation: a stored 5
    // gives 5 / 15.
    Out[3] = float((littleEndian(P, 8) >> (4 * (4 * J + I))) & 0xFu) / 15.0f;
    return;
  case BlockCodec::Bc3:
    colourBlockTexel(P + 8, true, I, J, Out);
    Out[3] = channelBlockTexel(P, false, I, J);
    return;
  case BlockCodec::Bc4:
    Out[0] = channelBlockTexel(P, Signed, I, J);
    return;
  case BlockCodec::Bc5:
    Out[0] = channelBlockTexel(P, Signed, I, J);
    Out[1] = channelBlockTexel(P + 8, Signed, I, J);
    return;
  case BlockCodec::Etc2Rgb:
    etcColourTexel(P, false, I, J, Out);
    return;
  case BlockCodec::Etc2Punchthrough:
    etcColourTexel(P, true, I, J, Out);
    return;
  case BlockCodec::Etc2Rgba:
    etcColourTexel(P + 8, false, I, J, Out);
    Out[3] = eacAlphaTexel(P, I, J);
    return;
  case BlockCodec::EacR11:
    Out[0] = eac11Texel(P, Signed, I, J);
    return;
  case BlockCodec::EacRg11:
    Out[0] = eac11Texel(P, Signed, I, J);
    Out[1] = eac11Texel(P + 8, Signed, I, J);
    return;
  case BlockCodec::Bc7:
    bc7Texel(P, I, J, Out);
    return;
  case BlockCodec::Bc6hUnsigned:
  case BlockCodec::Bc6hSigned:
    bc6Texel(P, Codec == BlockCodec::Bc6hSigned, I, J, Out);
    return;
  }
}

} // namespace qa::gpu
