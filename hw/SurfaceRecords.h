//===- hw/SurfaceRecords.h - Surface and depth-path records ---------------===//
//
// The hardware records that describe a bound surface: the 64-byte
// SurfaceState, and the DepthBufferCommand, StencilBufferCommand and
// ClearParamsCommand of the depth path. Each is a block of little-endian
// dwords copied from its command template; the encoders rewrite the named
// bit-fields of SurfaceStateFields.def and leave every other bit alone.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

constexpr uint32_t kSurfaceStateDwordCount = 16;
constexpr uint32_t kDepthBufferCommandDwords = 8;
constexpr uint32_t kStencilBufferCommandDwords = 5;
constexpr uint32_t kClearParamsCommandDwords = 3;

/// The named fields of the SurfaceState.
enum class SurfaceField : uint32_t {
#define SURFACE_FIELD(Name, Dword, Low, Width) Name,
#include "hw/SurfaceStateFields.def"
#undef SURFACE_FIELD
};

/// The named fields of the three depth-path commands.
enum class DepthField : uint32_t {
#define DEPTH_FIELD(Name, Dword, Low, Width) Name,
#include "hw/SurfaceStateFields.def"
#undef DEPTH_FIELD
};

/// Position of one bit-field: dword, lowest bit, width.
struct BitFieldSpec {
  uint8_t dword;
  uint8_t low;
  uint8_t width;
};

inline constexpr BitFieldSpec kSurfaceFieldSpecs[] = {
#define SURFACE_FIELD(Name, Dword, Low, Width) {Dword, Low, Width},
#include "hw/SurfaceStateFields.def"
#undef SURFACE_FIELD
};

inline constexpr BitFieldSpec kDepthFieldSpecs[] = {
#define DEPTH_FIELD(Name, Dword, Low, Width) {Dword, Low, Width},
#include "hw/SurfaceStateFields.def"
#undef DEPTH_FIELD
};

constexpr uint32_t fieldMask(uint32_t width) { return width >= 32 ? ~0u : (1u << width) - 1u; }

/// Value of \p spec in \p dwords.
constexpr uint32_t readBitField(const uint32_t* dwords, BitFieldSpec spec) {
  return (dwords[spec.dword] >> spec.low) & fieldMask(spec.width);
}

/// Writes the low bits of \p value into \p spec; higher bits are dropped.
constexpr void writeBitField(uint32_t* dwords, BitFieldSpec spec, uint32_t value) {
  const uint32_t mask = fieldMask(spec.width) << spec.low;
  dwords[spec.dword] = (dwords[spec.dword] & ~mask) | ((value << spec.low) & mask);
}

/// Surface types of the SurfaceState and the depth commands.
enum SurfaceType : uint32_t {
  kSurfaceType1D = 0,
  kSurfaceType2D = 1,
  kSurfaceType3D = 2,
  kSurfaceTypeCube = 3,
  kSurfaceTypeBuffer = 4,
  kSurfaceTypeNull = 7,
};

/// A surface's fast-clear values: the colour as four 32-bit components
/// (red, green and blue floats; alpha a float, or raw bits for the integer
/// classes), the clear depth, and whether the colour was given for the
/// primary (sRGB) member of a format pair rather than its linear member.
struct FastClearValue {
  uint32_t color[4];
  double depth;
  uint8_t givenForPrimaryFormat;
};

/// How setClearColor converts red, green and blue of a float-class format.
enum ClearColorConversion : uint32_t {
  kClearColorAsGiven = 0,
  kClearColorEncodeSrgb = 1,
  kClearColorDecodeSrgb = 2,
};

/// The hardware description of one bound surface.
struct SurfaceState {
  uint32_t dwords[kSurfaceStateDwordCount];

  uint32_t get(SurfaceField f) const { return readBitField(dwords, kSurfaceFieldSpecs[uint32_t(f)]); }
  void set(SurfaceField f, uint32_t value) { writeBitField(dwords, kSurfaceFieldSpecs[uint32_t(f)], value); }

  /// Dwords 8-9: the surface's byte offset inside its allocation.
  uint64_t baseAddress() const { return uint64_t(dwords[8]) | uint64_t(dwords[9]) << 32; }
  void setBaseAddress(uint64_t offset) {
    dwords[8] = uint32_t(offset);
    dwords[9] = uint32_t(offset >> 32);
  }
  /// Dwords 10-11 bits 12-63: the aux surface's offset, 4 KiB aligned; the
  /// low 12 bits of dword 10 keep their value.
  uint64_t auxBaseAddress() const { return (uint64_t(dwords[10]) | uint64_t(dwords[11]) << 32) & ~uint64_t(0xFFF); }
  void setAuxBaseAddress(uint64_t offset) {
    dwords[10] = (dwords[10] & 0xFFFu) | (uint32_t(offset) & ~0xFFFu);
    dwords[11] = uint32_t(offset >> 32);
  }

  /// The 10-bit hardware surface format.
  uint32_t format() const { return get(SurfaceField::SurfaceFormat); }
  void setFormat(uint32_t format) { set(SurfaceField::SurfaceFormat, format); }
  uint32_t widthMinusOne() const { return get(SurfaceField::WidthMinusOne); }
  void setWidthMinusOne(uint32_t value) { set(SurfaceField::WidthMinusOne, value); }
  bool hasAuxMode() const { return get(SurfaceField::AuxMode) != 0; }
  /// No aux surface.
  void clearAuxMode() { set(SurfaceField::AuxMode, 0); }
  /// Dwords 12-15: the fast-clear colour by the clear-colour class of the
  /// state's format. The integer classes take the four components as they
  /// are; a format without a clear colour (or a number outside the format
  /// table) leaves the dwords alone; the float class converts red, green
  /// and blue by \p conversion (ClearColorConversion; another value leaves
  /// them as they were) and writes alpha as 1.0 when \p forceAlphaOne.
  void setClearColor(const FastClearValue& clear, bool forceAlphaOne, uint32_t conversion);
};

/// One depth-path command.
template <uint32_t Dwords> struct DepthPathCommand {
  uint32_t dwords[Dwords];

  uint32_t get(DepthField f) const { return readBitField(dwords, kDepthFieldSpecs[uint32_t(f)]); }
  void set(DepthField f, uint32_t value) { writeBitField(dwords, kDepthFieldSpecs[uint32_t(f)], value); }
};

using DepthBufferCommand = DepthPathCommand<kDepthBufferCommandDwords>;
using StencilBufferCommand = DepthPathCommand<kStencilBufferCommandDwords>;
using ClearParamsCommand = DepthPathCommand<kClearParamsCommandDwords>;

} // namespace qa
