//===- platform/gpu/surface/Surface.cpp - Texel layout and formats --------===//

#include "platform/gpu/surface/Surface.h"
#include "platform/gpu/surface/AuxSurface.h"

#include <algorithm>
#include <cmath>

namespace qa::gpu {

namespace {

#define BITS(a, b, c, d) {a, b, c, d}
#define FORMAT(Number, Name, Bytes, Kind, Bits, Order, Packed)                                                  \
  SurfaceFormat{Number, #Name, Bytes, ChannelKind::Kind, BITS Bits, BITS Order, Packed, BlockCodec::None, 1, 1},
#define BLOCK_FORMAT(Number, Name, Bytes, Kind, Codec)                                                          \
  SurfaceFormat{Number, #Name, Bytes, ChannelKind::Kind, {0, 0, 0, 0}, {0, 1, 2, 3}, false, BlockCodec::Codec, 4, 4},
constexpr SurfaceFormat Formats[] = {
#include "platform/gpu/surface/SurfaceFormats.def"
};
#undef BITS

bool isBlockFormat(const SurfaceFormat &F) { return F.Codec != BlockCodec::None; }

/// The Order of a stored luminance channel.
constexpr uint8_t LuminanceOrder = 5;
/// The Order of no colour channel: the stored channel is not written.
constexpr uint8_t UnusedOrder = 4;

/// The colour channel a stored channel of \p Order is written from.
uint8_t writtenChannel(uint8_t Order) { return Order == LuminanceOrder ? 0 : Order; }

/// Elements (blocks, or texels) spanning \p Texels texels of \p Extent.
uint64_t elementsOf(uint64_t Texels, uint32_t Extent) { return (Texels + Extent - 1) / Extent; }

uint32_t field(uint32_t Word, unsigned Low, unsigned High) {
  const unsigned Width = High - Low + 1;
  return Width == 32 ? Word : (Word >> Low) & ((1u << Width) - 1u);
}

uint32_t alignUp(uint32_t V, uint32_t A) { return A ? (V + A - 1) / A * A : V; }

float halfToFloat(uint32_t H) {
  const uint32_t Sign = (H >> 15) & 1, Exp = (H >> 10) & 0x1F, Man = H & 0x3FF;
  float V;
  if (Exp == 0)
    V = std::ldexp(float(Man), -24);
  else if (Exp == 31)
    V = Man ? NAN : INFINITY;
  else
    V = std::ldexp(float(Man | 0x400), int(Exp) - 25);
  return Sign ? -V : V;
}

/// Round to nearest even, overflowing to infinity.
uint32_t floatToHalf(float F) {
  uint32_t Bits;
  std::memcpy(&Bits, &F, 4);
  const uint32_t Sign = (Bits >> 16) & 0x8000;
  if (std::isnan(F))
    return Sign | 0x7E00;
  const float A = std::fabs(F);
  if (A >= 65520.0f)
    return Sign | 0x7C00;
  if (A < std::ldexp(1.0f, -14)) {
    const float M = std::nearbyint(A * std::ldexp(1.0f, 24));
    return Sign | uint32_t(M);
  }
  int E;
  const float Fr = std::frexp(A, &E); // A = Fr * 2^E, Fr in [0.5, 1)
  uint32_t Man = uint32_t(std::nearbyint(Fr * 2048.0f)); // 11 significant bits
  if (Man == 2048) {
    Man = 1024;
    ++E;
  }
  return Sign | uint32_t(E + 14) << 10 | (Man & 0x3FF);
}

/// Unsigned small floats of R11G11B10F: 5 exponent bits, MantBits mantissa.
float smallFloatToFloat(uint32_t V, unsigned MantBits) {
  const uint32_t Exp = V >> MantBits, Man = V & ((1u << MantBits) - 1);
  if (Exp == 0)
    return std::ldexp(float(Man), -14 - int(MantBits));
  if (Exp == 31)
    return Man ? NAN : INFINITY;
  return std::ldexp(float(Man | 1u << MantBits), int(Exp) - 15 - int(MantBits));
}

uint32_t floatToSmallFloat(float F, unsigned MantBits) {
  if (std::isnan(F))
    return 31u << MantBits | 1;
  if (F <= 0.0f)
    return 0;
  const float Max = std::ldexp(float((2u << MantBits) - 1), 15 - int(MantBits));
  if (F >= Max)
    return F == INFINITY ? 31u << MantBits : (30u << MantBits) | ((1u << MantBits) - 1);
  if (F < std::ldexp(1.0f, -14))
    return uint32_t(std::nearbyint(F * std::ldexp(1.0f, 14 + int(MantBits))));
  int E;
  const float Fr = std::frexp(F, &E);
  uint32_t Man = uint32_t(std::nearbyint(Fr * float(2u << MantBits)));
  if (Man == (2u << MantBits)) {
    Man = 1u << MantBits;
    ++E;
  }
  return uint32_t(E + 14) << MantBits | (Man & ((1u << MantBits) - 1));
}

float srgbToLinear(float C) { return C <= 0.04045f ? C / 12.92f : std::pow((C + 0.055f) / 1.055f, 2.4f); }
float linearToSrgb(float L) {
  L = std::clamp(L, 0.0f, 1.0f);
  return L < 0.0031308f ? L * 12.92f : 1.055f * std::pow(L, 1.0f / 2.4f) - 0.055f;
}

/// \p V in [0, 255] rounded to the nearest integer, ties to even, as
/// std::nearbyint rounds it in the default rounding mode: adding 2^52
/// leaves no fraction bits, so the sum is rounded by that rule, and taking
/// 2^52 off again is exact. Unlike the library call it needs no access to
/// the floating-point environment, once for every channel written.
double nearestEven255(double V) {
  constexpr double NoFraction = 4503599627370496.0; // 2^52
  return (V + NoFraction) - NoFraction;
}

uint64_t readBits(const uint8_t *P, unsigned Bytes) {
  uint64_t V = 0;
  std::memcpy(&V, P, std::min(Bytes, 8u));
  return V;
}

/// The float bits of every 8-bit unorm value, linear (row 0) and decoded
/// from sRGB (row 1): the channels textures and windows hold most, read
/// once per texel.
struct Unorm8Table {
  uint32_t Bits[2][256];
  Unorm8Table() {
    for (uint32_t Raw = 0; Raw < 256; ++Raw) {
      const float V = float(double(Raw) / 255.0);
      const float Srgb = srgbToLinear(V);
      std::memcpy(&Bits[0][Raw], &V, 4);
      std::memcpy(&Bits[1][Raw], &Srgb, 4);
    }
  }
};
const Unorm8Table Unorm8;

/// Four 8-bit unorm or sRGB channels in four bytes: the window, render
/// target and texture formats most draws touch, read and written without
/// the general channel walk.
bool fourUnorm8(const SurfaceFormat &F) {
  return F.BytesPerTexel == 4 && (F.Kind == ChannelKind::Unorm || F.Kind == ChannelKind::Srgb) && F.Bits[0] == 8 &&
         F.Bits[1] == 8 && F.Bits[2] == 8 && F.Bits[3] == 8;
}

/// One stored channel from its raw bits.
uint32_t decodeChannel(const SurfaceFormat &F, uint32_t Raw, unsigned Bits, unsigned Slot) {
  const uint32_t Max = Bits == 32 ? ~0u : (1u << Bits) - 1;
  if (Bits == 8 && (F.Kind == ChannelKind::Unorm || F.Kind == ChannelKind::Srgb))
    return Unorm8.Bits[F.Kind == ChannelKind::Srgb && F.Order[Slot] != 3][Raw];
  switch (F.Kind) {
  case ChannelKind::Uint:
    return Raw;
  case ChannelKind::Sint: {
    if (Bits == 32)
      return Raw;
    const uint32_t SignBit = 1u << (Bits - 1);
    return (Raw ^ SignBit) - SignBit;
  }
  case ChannelKind::Unorm:
  case ChannelKind::Srgb: {
    Texel T;
    float V = float(double(Raw) / double(Max));
    if (F.Kind == ChannelKind::Srgb && F.Order[Slot] != 3)
      V = srgbToLinear(V);
    T.setF(0, V);
    return T.W[0];
  }
  case ChannelKind::Snorm: {
    const uint32_t SignBit = 1u << (Bits - 1);
    const int32_t S = Bits == 32 ? int32_t(Raw) : int32_t((Raw ^ SignBit) - SignBit);
    Texel T;
    T.setF(0, std::max(-1.0f, float(double(S) / double(SignBit - 1))));
    return T.W[0];
  }
  case ChannelKind::Uscaled:
  case ChannelKind::Sscaled: {
    const uint32_t SignBit = Bits == 32 ? 0x80000000u : 1u << (Bits - 1);
    const double V = F.Kind == ChannelKind::Uscaled ? double(Raw)
                     : Bits == 32                   ? double(int32_t(Raw))
                                                    : double(int32_t((Raw ^ SignBit) - SignBit));
    Texel T;
    T.setF(0, float(V));
    return T.W[0];
  }
  case ChannelKind::Float: {
    Texel T;
    if (F.PackedFloat)
      T.setF(0, smallFloatToFloat(Raw, Bits - 5));
    else if (Bits == 16)
      T.setF(0, halfToFloat(Raw));
    else
      T.W[0] = Raw;
    return T.W[0];
  }
  }
  return 0;
}

uint32_t encodeChannel(const SurfaceFormat &F, uint32_t Word, unsigned Bits, unsigned Slot) {
  const uint32_t Mask = Bits == 32 ? ~0u : (1u << Bits) - 1;
  Texel T;
  T.W[0] = Word;
  const float V = T.f(0);
  switch (F.Kind) {
  case ChannelKind::Uint:
    return Bits == 32 ? Word : std::min(Word, Mask);
  case ChannelKind::Sint: {
    if (Bits == 32)
      return Word;
    const int32_t Hi = int32_t(Mask >> 1), Lo = -Hi - 1;
    return uint32_t(std::clamp(int32_t(Word), Lo, Hi)) & Mask;
  }
  case ChannelKind::Unorm:
  case ChannelKind::Srgb: {
    float C = std::isnan(V) ? 0.0f : std::clamp(V, 0.0f, 1.0f);
    if (F.Kind == ChannelKind::Srgb && F.Order[Slot] != 3)
      C = linearToSrgb(C);
    return uint32_t(std::nearbyint(double(C) * double(Mask)));
  }
  case ChannelKind::Snorm: {
    const float C = std::isnan(V) ? 0.0f : std::clamp(V, -1.0f, 1.0f);
    const int32_t S = int32_t(std::nearbyint(double(C) * double(Mask >> 1)));
    return uint32_t(S) & Mask;
  }
  case ChannelKind::Uscaled:
  case ChannelKind::Sscaled:
    return uint32_t(int32_t(V)) & Mask;
  case ChannelKind::Float:
    if (F.PackedFloat)
      return floatToSmallFloat(V, Bits - 5);
    if (Bits == 16)
      return floatToHalf(V);
    return Word;
  }
  return 0;
}

uint32_t alignmentOf(uint32_t Code, bool Vertical) {
  switch (Code) {
  case 0:
    return Vertical ? 2 : 4;
  case 1:
    return 4;
  case 2:
    return 8;
  default:
    return 16;
  }
}

} // namespace

const SurfaceFormat *findSurfaceFormat(uint32_t Number) {
  for (const SurfaceFormat &F : Formats)
    if (F.Number == Number)
      return &F;
  return nullptr;
}

float Texel::f(unsigned I) const {
  float V;
  std::memcpy(&V, &W[I], 4);
  return V;
}

void Texel::setF(unsigned I, float V) { std::memcpy(&W[I], &V, 4); }

Texel Texel::ofFloats(float R, float G, float B, float A) {
  Texel T;
  T.setF(0, R);
  T.setF(1, G);
  T.setF(2, B);
  T.setF(3, A);
  return T;
}

uint64_t tiledOffset(TileMode Tiling, uint32_t Pitch, uint64_t X, uint64_t Y) {
  switch (Tiling) {
  case TileMode::Linear:
    return Y * Pitch + X;
  case TileMode::Wide: {
    const uint64_t Tile = (Y / 8) * (Pitch / 512) + X / 512;
    return Tile * 4096 + (Y % 8) * 512 + X % 512;
  }
  case TileMode::Tall:
  case TileMode::Stencil: {
    const uint64_t Tile = (Y / 32) * (Pitch / 128) + X / 128;
    return Tile * 4096 + ((X % 128) / 16) * 512 + (Y % 32) * 16 + X % 16;
  }
  }
  return 0;
}

void Surface::levelOrigin(uint32_t Lod, uint64_t &LevelX, uint64_t &LevelY) const {
  // Level 0 on top, level 1 below it, levels 2 and on below level 0 to
  // the right of level 1.
  // Block formats count their alignments in blocks, as the layout does:
  // a level spans its blocks rounded up to the alignment.
  const uint32_t BlockWidth = Format->BlockWidth, BlockHeight = Format->BlockHeight;
  const auto Rows = [&](uint32_t L) {
    return uint64_t(alignUp(uint32_t(elementsOf(levelHeight(L), BlockHeight)), VerticalAlign));
  };
  LevelX = uint64_t(elementsOf(XOffset, BlockWidth)) * Format->BytesPerTexel;
  LevelY = elementsOf(YOffset, BlockHeight);
  if (Type == SurfaceType::S1D) {
    // A 1D surface is one row: each level follows the one before it,
    // which spans its width rounded up to 64 texels (the state's
    // alignment fields do not apply to 1D surfaces).
    constexpr uint32_t LevelAlign1D = 64;
    for (uint32_t L = 0; L < Lod; ++L)
      LevelX += uint64_t(alignUp(uint32_t(elementsOf(levelWidth(L), BlockWidth)), LevelAlign1D)) *
                Format->BytesPerTexel;
    return;
  }
  if (Lod >= 1)
    LevelY += Rows(0);
  if (Lod >= 2) {
    const uint32_t Blocks = uint32_t(elementsOf(levelWidth(1), BlockWidth));
    LevelX += uint64_t(alignUp(Blocks, HorizontalAlign)) * Format->BytesPerTexel;
    for (uint32_t L = 2; L < Lod; ++L)
      LevelY += Rows(L);
  }
}

uint64_t Surface::layerRows(uint64_t Slice) const { return Type == SurfaceType::S1D ? 0 : Slice * ArrayPitchRows; }

uint64_t Surface::layerOffset(uint64_t Slice) const {
  // A 1D surface's layers are single rows: its array pitch counts texels.
  return Type == SurfaceType::S1D ? Slice * ArrayPitchRows * Format->BytesPerTexel : 0;
}

bool Surface::texelAddress(uint32_t X, uint32_t Y, uint32_t Layer, uint32_t Lod, uint32_t Sample,
                           uint64_t &Address) const {
  if (!Format || Type == SurfaceType::Null)
    return false;
  const uint64_t Bpp = Format->BytesPerTexel;
  if (Type == SurfaceType::Buffer) {
    if (isBlockFormat(*Format))
      return false;
    const uint64_t Offset = uint64_t(X) * Bpp;
    if (Offset + Bpp > BufferBytes)
      return false;
    Address = Base + Offset;
    return true;
  }
  if (X >= levelWidth(Lod) || Y >= levelHeight(Lod) || Sample >= Samples)
    return false;
  const uint32_t Layers = Type == SurfaceType::Cube ? Depth * 6 : levelDepth(0);
  if (Type != SurfaceType::S3D && Layer >= Layers)
    return false;
  uint64_t LevelX = 0, LevelY = 0;
  if (Lod || XOffset || YOffset)
    levelOrigin(Lod, LevelX, LevelY);
  // Most formats are not in blocks: no division for them.
  const bool Blocks = Format->BlockWidth != 1 || Format->BlockHeight != 1;
  uint64_t Column = Blocks ? X / Format->BlockWidth : X, Line = Blocks ? Y / Format->BlockHeight : Y,
           Slice = uint64_t(Layer) * Samples + Sample;
  if (InterleavedSamples && Samples > 1) {
    const uint32_t BlockWidth = Samples <= 4 ? 2 : 4, BlockHeight = Samples / BlockWidth;
    Column = uint64_t(X) * BlockWidth + Sample % BlockWidth;
    Line = uint64_t(Y) * BlockHeight + Sample / BlockWidth;
    Slice = Layer;
  }
  const uint64_t Row = layerRows(Slice) + LevelY + Line;
  Address = Base + layerOffset(Slice) + tiledOffset(Tiling, Pitch, LevelX + Column * Bpp, Row);
  return true;
}

namespace {

/// Texel (I, J) of the block at \p P, sRGB decoded.
void decodeBlockFormatTexel(const SurfaceFormat *Format, const uint8_t *P, uint32_t I, uint32_t J, Texel &Out) {
  float C[4];
  decodeBlockTexel(Format->Codec, Format->Kind == ChannelKind::Snorm, P, I, J, C);
  if (Format->Kind == ChannelKind::Srgb)
    for (unsigned K = 0; K < 3; ++K)
      C[K] = srgbToLinear(C[K]);
  Out = Texel::ofFloats(C[0], C[1], C[2], C[3]);
}

/// Where each colour channel of a four-unorm8 format is: the shift of its
/// byte in the texel's word and the row of the decoding table, or no byte
/// (a shift of 32) for a channel the format does not store.
struct FourUnorm8Layout {
  uint32_t Shift[4] = {32, 32, 32, 32};
  uint32_t Row[4] = {0, 0, 0, 0};

  explicit FourUnorm8Layout(const SurfaceFormat &Format) {
    const bool Srgb = Format.Kind == ChannelKind::Srgb;
    // A later byte naming the same channel wins, as the general walk has it.
    for (unsigned Slot = 0; Slot < 4; ++Slot)
      if (Format.Order[Slot] < 4) {
        Shift[Format.Order[Slot]] = 8 * Slot;
        Row[Format.Order[Slot]] = Srgb && Format.Order[Slot] != 3;
      }
  }

  /// The texel whose bytes are at \p P. The channels are put together in
  /// registers and stored at once, so that the reader's wide loads of the
  /// texel are not held up by narrow stores.
  void decode(const uint8_t *P, Texel &Out) const {
    uint32_t Packed;
    std::memcpy(&Packed, P, 4);
    constexpr uint32_t Missing[4] = {0, 0, 0, 0x3F800000u}; // alpha 1.0f
    uint32_t W[4];
    for (unsigned C = 0; C < 4; ++C)
      W[C] = Shift[C] < 32 ? Unorm8.Bits[Row[C]][Packed >> Shift[C] & 0xFFu] : Missing[C];
    std::memcpy(Out.W, W, sizeof W);
  }
};



/// The texel whose bytes are at \p P, as Surface::read gives it; for
/// block formats, texel (X, Y) of the block there.
void decodeTexel(const SurfaceFormat *Format, const uint8_t *P, uint32_t X, uint32_t Y, Texel &Out) {
  if (isBlockFormat(*Format)) {
    decodeBlockFormatTexel(Format, P, X % Format->BlockWidth, Y % Format->BlockHeight, Out);
    return;
  }
  if (fourUnorm8(*Format)) {
    FourUnorm8Layout(*Format).decode(P, Out);
    return;
  }
  Out = Texel();
  Out.setF(3, 1.0f);
  if (Format->Kind == ChannelKind::Uint || Format->Kind == ChannelKind::Sint)
    Out.W[3] = 1;
  // Texels of up to four bytes are one load; their channels are bit
  // fields of it.
  uint32_t Packed = 0;
  const bool Small = Format->BytesPerTexel <= 4;
  if (Format->BytesPerTexel == 4)
    std::memcpy(&Packed, P, 4);
  else if (Small)
    Packed = uint32_t(readBits(P, Format->BytesPerTexel));
  unsigned Bit = 0;
  for (unsigned Slot = 0; Slot < 4 && Format->Bits[Slot]; ++Slot) {
    const unsigned Bits = Format->Bits[Slot];
    uint32_t Raw;
    if (Small) {
      Raw = Bits == 32 ? Packed : (Packed >> Bit) & ((1u << Bits) - 1);
    } else if (Bits == 32) {
      std::memcpy(&Raw, P + Bit / 8, 4);
    } else {
      const unsigned Start = Bit / 32 * 4;
      const uint64_t Word = readBits(P + Start, std::min(8u, unsigned(Format->BytesPerTexel) - Start));
      Raw = uint32_t(Word >> (Bit % 32)) & ((1u << Bits) - 1);
    }
    Bit += Bits;
    if (Format->Order[Slot] < 4)
      Out.W[Format->Order[Slot]] = decodeChannel(*Format, Raw, Bits, Slot);
    else if (Format->Order[Slot] == LuminanceOrder)
      Out.W[0] = Out.W[1] = Out.W[2] = decodeChannel(*Format, Raw, Bits, Slot);
  }
}

} // namespace

bool Surface::read(const GpuMemory &Memory, uint32_t X, uint32_t Y, uint32_t Layer, uint32_t Lod,
                   uint32_t Sample, Texel &Out) const {
  uint64_t Address;
  if (!texelAddress(X, Y, Layer, Lod, Sample, Address))
    return false;
  const uint8_t *P = Memory.span(Address, Format->BytesPerTexel);
  if (!P)
    return false;
  decodeTexel(Format, AuxBase && auxTileCleared(*this, Memory, Address, Lod) ? ClearBytes : P, X, Y, Out);
  return true;
}

bool Surface::readStored(const GpuMemory &Memory, uint32_t X, uint32_t Y, uint32_t Layer, uint32_t Lod,
                         uint32_t Sample, Texel &Out) const {
  uint64_t Address;
  if (!Format || isBlockFormat(*Format) || !texelAddress(X, Y, Layer, Lod, Sample, Address))
    return false;
  const unsigned Bytes = std::min(unsigned(Format->BytesPerTexel), unsigned(sizeof Out.W));
  const uint8_t *P = Memory.span(Address, Bytes);
  if (!P)
    return false;
  Out = Texel();
  std::memcpy(Out.W, AuxBase && auxTileCleared(*this, Memory, Address, Lod) ? ClearBytes : P, Bytes);
  return true;
}

bool Surface::readFootprint(const GpuMemory &Memory, const uint32_t X[2], const uint32_t Y[2], uint32_t Layer,
                            uint32_t Lod, Texel Out[4]) const {
  // The checks a read of each texel would make, once for the four: they
  // share the surface, level and layer.
  if (!Format || Type == SurfaceType::Null || Type == SurfaceType::Buffer || InterleavedSamples || Samples == 0 ||
      std::max(X[0], X[1]) >= levelWidth(Lod) || std::max(Y[0], Y[1]) >= levelHeight(Lod))
    return false;
  if (Type != SurfaceType::S3D && Layer >= (Type == SurfaceType::Cube ? Depth * 6 : levelDepth(0)))
    return false;
  // Cleared tiles are looked up texel by texel.
  if (AuxBase) {
    for (unsigned I = 0; I < 4; ++I)
      if (!read(Memory, X[I & 1], Y[I >> 1], Layer, Lod, 0, Out[I]))
        return false;
    return true;
  }
  const uint64_t Bpp = Format->BytesPerTexel;
  uint64_t LevelX = 0, LevelY = 0;
  if (Lod || XOffset || YOffset)
    levelOrigin(Lod, LevelX, LevelY);
  const uint32_t BlockWidth = Format->BlockWidth, BlockHeight = Format->BlockHeight;
  const uint64_t Slice = uint64_t(Layer) * Samples;
  LevelY += layerRows(Slice);
  const uint64_t Origin = Base + layerOffset(Slice);
  const bool Unorm8Texels = fourUnorm8(*Format);
  const FourUnorm8Layout Layout(*Format);
  // Most formats are not in blocks: no division for them.
  const bool Blocks = BlockWidth != 1 || BlockHeight != 1;
  uint64_t Address[4];
  for (unsigned I = 0; I < 4; ++I) {
    const uint32_t TexelX = X[I & 1], TexelY = Y[I >> 1];
    const uint64_t Column = LevelX + (Blocks ? TexelX / BlockWidth : TexelX) * Bpp;
    const uint64_t Row = LevelY + (Blocks ? TexelY / BlockHeight : TexelY);
    Address[I] = Origin + tiledOffset(Tiling, Pitch, Column, Row);
  }
  // The four texels lie close together: one look-up of the memory that
  // holds all of them stands for four, and each texel is looked up on its
  // own only when no single range holds them all.
  const uint64_t Low = std::min(std::min(Address[0], Address[1]), std::min(Address[2], Address[3]));
  const uint64_t High = std::max(std::max(Address[0], Address[1]), std::max(Address[2], Address[3]));
  const uint8_t *Span = Memory.span(Low, High - Low + Bpp);
  for (unsigned I = 0; I < 4; ++I) {
    const uint32_t TexelX = X[I & 1], TexelY = Y[I >> 1];
    const uint8_t *P = Span ? Span + (Address[I] - Low) : Memory.span(Address[I], Bpp);
    if (!P)
      return false;
    if (Unorm8Texels)
      Layout.decode(P, Out[I]);
    else
      decodeTexel(Format, P, TexelX, TexelY, Out[I]);
  }
  return true;
}

bool Surface::write(const GpuMemory &Memory, uint32_t X, uint32_t Y, uint32_t Layer, uint32_t Lod,
                    uint32_t Sample, const Texel &In) const {
  uint64_t Address;
  if (Format && isBlockFormat(*Format))
    return false;
  if (!texelAddress(X, Y, Layer, Lod, Sample, Address))
    return false;
  uint8_t *P = Memory.span(Address, Format->BytesPerTexel);
  if (!P)
    return false;
  if (AuxBase)
    settleAuxTile(*this, Memory, Address);
  // Four 8-bit channels cover every bit: no old value to keep.
  if (fourUnorm8(*Format)) {
    uint32_t Packed = 0;
    const bool Srgb = Format->Kind == ChannelKind::Srgb;
    for (unsigned Slot = 0; Slot < 4; ++Slot) {
      uint32_t Raw = ~0u;
      if (Format->Order[Slot] < 4 && Srgb) {
        Raw = encodeChannel(*Format, In.W[Format->Order[Slot]], 8, Slot);
      } else if (Format->Order[Slot] < 4) {
        const float V = In.f(Format->Order[Slot]);
        const float C = std::isnan(V) ? 0.0f : std::clamp(V, 0.0f, 1.0f);
        Raw = uint32_t(nearestEven255(double(C) * 255.0));
      }
      Packed |= (Raw & 0xFFu) << (8 * Slot);
    }
    std::memcpy(P, &Packed, 4);
    return true;
  }
  // A texel of up to four bytes is put together and stored at once; bits
  // no channel covers keep their value.
  if (Format->BytesPerTexel <= 4) {
    uint32_t Packed = 0, Covered = 0;
    unsigned Bit = 0;
    for (unsigned Slot = 0; Slot < 4 && Format->Bits[Slot]; ++Slot) {
      const unsigned Bits = Format->Bits[Slot];
      const uint8_t Channel = writtenChannel(Format->Order[Slot]);
      const uint32_t Raw = Channel < UnusedOrder ? encodeChannel(*Format, In.W[Channel], Bits, Slot) : ~0u;
      const uint32_t Mask = Bits == 32 ? ~0u : ((1u << Bits) - 1) << Bit;
      Packed |= (Bits == 32 ? Raw : Raw << Bit) & Mask;
      Covered |= Mask;
      Bit += Bits;
    }
    if (Format->BytesPerTexel == 4) {
      uint32_t Old;
      std::memcpy(&Old, P, 4);
      Packed |= Old & ~Covered;
      std::memcpy(P, &Packed, 4);
    } else {
      Packed |= uint32_t(readBits(P, Format->BytesPerTexel)) & ~Covered;
      std::memcpy(P, &Packed, Format->BytesPerTexel);
    }
    return true;
  }
  unsigned Bit = 0;
  for (unsigned Slot = 0; Slot < 4 && Format->Bits[Slot]; ++Slot) {
    const unsigned Bits = Format->Bits[Slot];
    const uint8_t Channel = writtenChannel(Format->Order[Slot]);
    const uint32_t Raw = Channel < UnusedOrder ? encodeChannel(*Format, In.W[Channel], Bits, Slot) : ~0u;
    if (Bits == 32) {
      std::memcpy(P + Bit / 8, &Raw, 4);
    } else {
      const unsigned Start = Bit / 32 * 4;
      uint8_t *Word = P + Start;
      const unsigned Bytes = std::min(4u, unsigned(Format->BytesPerTexel) - Start);
      uint32_t V = uint32_t(readBits(Word, Bytes));
      const uint32_t Mask = ((1u << Bits) - 1) << (Bit % 32);
      V = (V & ~Mask) | ((Raw << (Bit % 32)) & Mask);
      std::memcpy(Word, &V, Bytes);
    }
    Bit += Bits;
  }
  return true;
}

Texel Surface::selected(const Texel &Raw) const {
  const bool Integer = Format && (Format->Kind == ChannelKind::Uint || Format->Kind == ChannelKind::Sint);
  Texel Out;
  for (unsigned I = 0; I < 4; ++I) {
    switch (Select[I]) {
    case 0:
      Out.W[I] = 0;
      break;
    case 1:
      if (Integer)
        Out.W[I] = 1;
      else
        Out.setF(I, 1.0f);
      break;
    default:
      Out.W[I] = Select[I] >= 4 ? Raw.W[Select[I] - 4] : 0;
      break;
    }
  }
  return Out;
}

bool Surface::identitySelects() const {
  return Select[0] == 4 && Select[1] == 5 && Select[2] == 6 && Select[3] == 7;
}

Texel Surface::routed(const Texel &Shader, const Texel &Stored) const {
  Texel Out = Stored;
  for (unsigned I = 0; I < 4; ++I)
    if (Select[I] >= 4 && Select[I] <= 7)
      Out.W[Select[I] - 4] = Shader.W[I];
  return Out;
}

Surface decodeSurfaceState(const uint32_t *D) {
  Surface S;
  S.Type = SurfaceType(field(D[0], 29, 31));
  S.Tiling = TileMode(field(D[0], 12, 13));
  S.HorizontalAlign = alignmentOf(field(D[0], 14, 15), false);
  S.VerticalAlign = alignmentOf(field(D[0], 16, 17), true);
  S.FormatNumber = field(D[0], 18, 27);
  S.Format = findSurfaceFormat(S.FormatNumber);
  S.ArrayPitchRows = field(D[1], 0, 14) * 4;
  S.Width = field(D[2], 0, 13) + 1;
  S.Height = field(D[2], 16, 29) + 1;
  S.Pitch = field(D[3], 0, 17) + 1;
  S.Depth = field(D[3], 21, 31) + 1;
  S.Samples = 1u << field(D[4], 3, 5);
  // A multisampled depth or stencil surface keeps its samples side by
  // side in each slice, as the depth buffer writes them.
  S.InterleavedSamples = field(D[4], 6, 6) && S.Samples > 1;
  S.FirstLayer = field(D[4], 18, 28);
  S.MipCount = field(D[5], 0, 3) + 1;
  S.Level = field(D[5], 0, 3);
  S.MinLod = field(D[5], 4, 7);
  S.YOffset = field(D[5], 21, 23) * 4;
  S.XOffset = field(D[5], 25, 31) * 4;
  S.Select[3] = uint8_t(field(D[7], 16, 18));
  S.Select[2] = uint8_t(field(D[7], 19, 21));
  S.Select[1] = uint8_t(field(D[7], 22, 24));
  S.Select[0] = uint8_t(field(D[7], 25, 27));
  S.Base = uint64_t(D[8]) | uint64_t(D[9]) << 32;
  const uint32_t AuxMode = field(D[6], 0, 2);
  const bool ColourAux = AuxMode == 1 || AuxMode == 5;
  // Texels that tile 4 KiB evenly only: a cleared tile is filled whole.
  if (ColourAux && S.Type != SurfaceType::Buffer && S.Format && !isBlockFormat(*S.Format) &&
      S.Tiling != TileMode::Linear && 4096 % S.Format->BytesPerTexel == 0) {
    S.AuxBase = (uint64_t(D[10]) | uint64_t(D[11]) << 32) & ~uint64_t(0xFFF);
    encodeClearBytes(S, &D[12]);
  }
  if (S.Type == SurfaceType::Buffer) {
    const uint64_t Elements =
        (uint64_t(field(D[2], 0, 6)) | uint64_t(field(D[2], 16, 29)) << 7 | uint64_t(field(D[3], 21, 30)) << 21) + 1;
    S.BufferBytes = Elements * S.Pitch;
    S.Width = uint32_t(std::min<uint64_t>(Elements, UINT32_MAX));
    S.Height = S.Depth = 1;
  }
  return S;
}

Surface decodeDepthBuffer(const uint32_t *D) {
  Surface S;
  S.Type = SurfaceType(field(D[1], 29, 31));
  if (S.Type == SurfaceType::Cube)
    S.Type = SurfaceType::S2D;
  S.Pitch = field(D[1], 0, 17) + 1;
  switch (field(D[1], 18, 20)) {
  case 1:
    S.FormatNumber = 216; // 32-bit float
    break;
  case 3:
    S.FormatNumber = 217; // 24-bit unorm in 32 bits
    break;
  default:
    S.FormatNumber = 266; // 16-bit unorm
    // 16-bit depth levels sit at 8-texel steps across, the others at 4.
    S.HorizontalAlign = 8;
    break;
  }
  S.Format = findSurfaceFormat(S.FormatNumber);
  S.Tiling = TileMode::Tall;
  S.Base = uint64_t(D[2]) | uint64_t(D[3]) << 32;
  S.Level = field(D[4], 0, 3);
  S.Width = field(D[4], 4, 17) + 1;
  S.Height = field(D[4], 18, 31) + 1;
  S.FirstLayer = field(D[5], 10, 20);
  // The depth field counts the layers from the minimum array element on,
  // so the buffer reaches that many past its first layer.
  S.Depth = S.FirstLayer + field(D[5], 21, 31) + 1;
  S.ArrayPitchRows = field(D[7], 0, 14) * 4;
  if (!S.Base)
    S.Type = SurfaceType::Null;
  return S;
}

Surface decodeStencilBuffer(const uint32_t *D, const Surface &Depth) {
  Surface S;
  S.Type = field(D[1], 31, 31) ? SurfaceType::S2D : SurfaceType::Null;
  S.Pitch = field(D[1], 0, 16) + 1;
  S.Base = uint64_t(D[2]) | uint64_t(D[3]) << 32;
  S.FormatNumber = 323;
  S.Format = findSurfaceFormat(S.FormatNumber);
  S.Tiling = TileMode::Stencil;
  // The stencil levels sit at 16-texel steps across and 4-row steps down,
  // whatever the depth format's steps are.
  S.HorizontalAlign = 16;
  S.VerticalAlign = 4;
  S.Width = Depth.Width;
  S.Height = Depth.Height;
  S.Level = Depth.Level;
  S.FirstLayer = Depth.FirstLayer;
  S.Depth = Depth.Depth;
  S.ArrayPitchRows = field(D[4], 0, 14) * 4;
  if (!S.Base)
    S.Type = SurfaceType::Null;
  return S;
}

} // namespace qa::gpu
