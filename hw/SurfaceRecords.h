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

struct ClearValueRecord;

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

/// The hardware description of one bound surface.
struct SurfaceState {
  uint32_t dwords[kSurfaceStateDwordCount];

  uint32_t get(SurfaceField f) const { return readBitField(dwords, kSurfaceFieldSpecs[uint32_t(f)]); }
  void set(SurfaceField f, uint32_t value) { writeBitField(dwords, kSurfaceFieldSpecs[uint32_t(f)], value); }

  /// Dwords 8-9: the surface's byte offset inside its allocation.
  uint64_t surfaceBase() const { return uint64_t(dwords[8]) | uint64_t(dwords[9]) << 32; }
  void setSurfaceBase(uint64_t offset) {
    dwords[8] = uint32_t(offset);
    dwords[9] = uint32_t(offset >> 32);
  }
  /// Dwords 10-11 bits 12-63: the aux surface's offset, 4 KiB aligned; the
  /// low 12 bits of dword 10 keep their value.
  uint64_t auxBase() const { return (uint64_t(dwords[10]) | uint64_t(dwords[11]) << 32) & ~uint64_t(0xFFF); }
  void setAuxBase(uint64_t offset) {
    dwords[10] = (dwords[10] & 0xFFFu) | (uint32_t(offset) & ~0xFFFu);
    dwords[11] = uint32_t(offset >> 32);
  }

  /// The 10-bit hardware surface format.
  void setFormat(uint32_t format) { set(SurfaceField::Format, format); }
  /// No aux surface.
  void clearAuxMode() { set(SurfaceField::AuxMode, 0); }
  /// Dwords 12-15: the fast-clear colour in the encoding of the format
  /// class; \p forceAlphaOne writes alpha as 1.0. \p relation (from
  /// clearFormatRelation) is 0 while the colour was stored for the view's
  /// own class; the other relations are written as stored.
  void setClearColor(const ClearValueRecord& clear, bool forceAlphaOne, uint32_t relation);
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
