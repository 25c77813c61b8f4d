//===- hw/blit/BlitShaderIds.h - What each blit shader id draws with ------===//
//
// The blit shader ids 0-91, the shared vocabulary of the internal blits:
// a caller names the pixel shader of its rectangle by id, and the id says
// which template builder makes it, with which arguments, and whether it
// writes depth instead of colour target 0. Ids that share a builder and
// arguments compile the same program into separate slots.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

constexpr uint32_t kBlitShaderIdCount = 92;

/// The template families.
enum class BlitTemplateFamily : uint8_t {
  /// No template: the id can never be built.
  None,
  SampledCopy,
  FetchCopy,
  SampledChannel,
  PerSampleCopy,
  AverageResolve,
  McsResolve,
  SampleZero,
  ReplicateRed,
  ChannelToRed,
  ReplicateChannel,
  XfbVertexCount,
  RgbFromRedTexels,
  ConstantColor,
  ConstantDepth,
  RgbComponentFill,
  SampleGridRemap,
  SampleLayout,
  QueryResult,
  /// The pixel-transfer shader.
  PixelTransfer,
};

/// One row of the id table. The meaning of the arguments is the builder's:
/// \c kind the surface kind of the copies, \c count the sample count of the
/// resolves and layout reads, \c option the builder's boolean selector
/// (saturate, clamp negative, channel 1, sample 0 only, per sample,
/// multisample source, channel 0, BGR).
struct BlitShaderIdEntry {
  BlitTemplateFamily builder;
  uint8_t kind;
  uint8_t count;
  bool option;
  /// Writes the depth output instead of colour target 0.
  bool depth;
};

/// The row of \p id; the None row for an id above 91.
const BlitShaderIdEntry& blitShaderIdEntry(uint32_t id);

/// True when \p id has a template a build can make.
bool blitShaderHasTemplate(uint32_t id);

/// The id whose key differs from every other's (flag bit 20 with field 10
/// and field 12's first byte 1), and whose module gets bit 1 of its third
/// stage-flag byte.
constexpr uint32_t kBlitShaderIdWithExtraKey = 6;

/// The query-result id, whose template bakes the timestamp factor.
constexpr uint32_t kBlitShaderQueryResult = 91;

/// The pixel-transfer id, whose variants constant buffer 15 chooses.
constexpr uint32_t kBlitShaderPixelTransfer = 86;

} // namespace qa
