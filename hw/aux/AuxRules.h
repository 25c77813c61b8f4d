//===- hw/aux/AuxRules.h - What aux a tracked surface may use ------------===//
//
// Stateless rules the tracking paths ask before they use an aux surface:
// whether a clear may be a fast clear, how a compressed or fast-cleared
// colour surface may be sampled, and whether a depth surface may be
// sampled through its HiZ surface.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"
#include "hw/aux/SurfResStateMachine.h"

#include <cstdint>

namespace qa {

struct PixelFormatFields;

/// Capability byte A: fast-clear colours are restricted to 0 and 1 on
/// every surface, or only on multisampled ones.
constexpr uint8_t kAuxCapClearZeroOneOnly = 0x01;
constexpr uint8_t kAuxCapClearZeroOneOnlyMultisample = 0x04;

/// Capability byte A bits that choose among the aux modes.
constexpr uint8_t kAuxCapModeBit02 = 0x02;
constexpr uint8_t kAuxCapModeBit08 = 0x08;
constexpr uint8_t kAuxCapModeBit20 = 0x20;

/// What the colour aux-mode decision reads of a surface and its platform.
struct ColorAuxQuery {
  uint64_t baseWidth;
  uint32_t baseHeight;
  /// The format is a compressed format.
  bool compressed;
  /// The primary resource's kind word.
  uint32_t primaryKind;
  int32_t resourceKind;
  /// The surface is only ever accessed through one format.
  bool singleFormat;
  /// Accessed through its own format rather than its linear twin.
  bool nativeFormatAccess;
  uint32_t samples;
  uint32_t tilingClass;
  uint32_t bitsPerPixel;
  /// The aux capability bit of the format, its linear twin and the linked
  /// format of each.
  bool formatAux, linearAux, formatLinkedAux, linearLinkedAux;
  uint8_t capabilityA;
  /// Bit 0x20 of byte 43 of the platform record.
  bool platformBit;
};

/// The colour aux mode of \p q (0 none, 1-3 fast clear, 6-9 lossless);
/// \p accessDependent says whether the answer depends on the access
/// format, \p initializeOnAllocate whether a new aux surface is zeroed.
uint32_t decideColorAuxMode(const ColorAuxQuery& q, bool& accessDependent, bool& initializeOnAllocate);

/// What a fast-clear test is asked: the clear, the pending clear the aux
/// surface already holds (pendingCount 0: none) and the surface.
struct FastClearQuery {
  /// The handler allows a fast clear at all.
  bool enabled;
  const ClearValue* value;
  uint32_t channelMask;
  /// A pending clear of another value may be replaced.
  bool replaceAllowed;
  uint32_t pendingCount;
  const ClearValue* pendingValue;
  uint32_t samples;
  uint32_t auxMode;
  /// The primary resource's kind word.
  uint32_t primaryKind;
  uint8_t capabilityA;
};

/// Whether \p query's clear may be drawn as a fast clear; \p valueDiffers
/// is set when the refusal (or replacement) is for a pending clear of
/// another value.
bool isFastClearColorSupported(const FastClearQuery& query, bool& valueDiffers);

/// How a colour surface in aux mode \p auxMode may be sampled: 3 with its
/// aux surface, 4 only after a resolve; 1 (like 3) and 2 (like 4) for the
/// fast-clear modes whose sampling depends on the clear colour.
uint32_t classifyColorAuxForSampling(uint32_t auxMode, const uint32_t clearColor[4]);

/// Whether a depth surface of hardware format \p hardwareFormat may be
/// sampled through its HiZ surface: single-sampled, neither 1D (layout 0)
/// nor 3D (layout 2), on an allocation at least the format's threshold.
bool isHizSamplingAllowed(ProductFamily family, uint32_t hardwareFormat, uint32_t layoutKind, uint32_t samples,
                          uint64_t allocationSize);

/// Clamps the float clear colour \p color to what \p format can hold:
/// [0, 1] for an unsigned-normalised format, [-1, 1] for a signed one, a
/// channel the format has no bits for becoming 0 (a NaN stays NaN); other
/// component types, or no format, leave it unchanged.
void clampClearColorToFormat(const PixelFormatFields* format, uint32_t color[4]);

} // namespace qa
