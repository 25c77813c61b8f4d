//===- hw/blit/SharingPacks.cpp - Passes that fill a shared depth-stencil -===//
#include "hw/blit/SharingPacks.h"

#include "hw/aux/StencilPaths.h"

#include <algorithm>
#include <iterator>

namespace qa {
namespace {

/// Channel-select kinds of the sources (the encoder's rows): depth in
/// red, stencil in green, or the texel as it is.
constexpr int32_t kRedOnlySelect = 1;
constexpr int32_t kRedIntoGreenSelect = 2;
constexpr int32_t kStoredSelect = -1;

/// One side of a pass: the format the destination is written as (none
/// for a source) and the channel-select kind a source is read through.
struct PackSide {
  uint16_t format;
  int32_t channelSelectKind;
};

struct PackPassRow {
  PackSide source;
  PackSide destination;
  bool disableAlpha, disableRed, disableGreen, disableBlue;
};

/// By pass, then by stencil flag (the depth pass reads no flag).
constexpr PackPassRow kPackPassRows[2][2] = {
    {{{kNoFormatOverride, kRedOnlySelect}, {kSharedDepthPassFormat, kStoredSelect}, true, false, true, true},
     {{kNoFormatOverride, kRedOnlySelect}, {kSharedDepthPassFormat, kStoredSelect}, true, false, true, true}},
    // The fetch copies write the texel they read, so the stencil is read
    // into green; the multisample shaders write red into every channel,
    // so the stencil is read as it is.
    {{{kNoFormatOverride, kRedIntoGreenSelect}, {kSharedStencilPassFormat, kStoredSelect}, true, true, false, true},
     {{kNoFormatOverride, kStoredSelect}, {kSharedStencilPassFormat, kStoredSelect}, true, true, false, true}},
};

constexpr uint32_t kPackTargetCount = 12;

/// Shaders of a single-sampled texture by target index: the fetch copy of
/// the target's shape (a cube map and a cube array copied face by face as
/// layers of an array), none for buffer and multisample targets.
struct SingleSampleShaders {
  int8_t depth[kPackTargetCount];
  int8_t stencilFlagged[kPackTargetCount];
};
constexpr SingleSampleShaders kSingleSampleShaders = {
    {19, 22, 22, 31, 28, 22, 25, 28, -1, -1, -1, 28},
    {76, 77, 77, -1, 77, 77, 76, 77, -1, -1, -1, 77},
};

/// Shaders of a multisample texture by sample count: the per-sample copy,
/// and the per-sample broadcast of a stencil plane on a multisample path.
struct MultisampleShaders {
  uint32_t samples;
  int8_t copy;
  int8_t stencilFlagged;
};
constexpr MultisampleShaders kMultisampleShaders[] = {{2, 34, 78}, {4, 34, 78}, {8, 34, 79}, {16, 34, 79}};

SurfaceViewParams packSourceView(const PackSide& side) {
  SurfaceViewParams view;
  view.channelSelectKind = side.channelSelectKind;
  // Each subresource of a cube is read as a layer of an array, as the
  // fetch copies address it.
  view.cubeAsArray = 1;
  return view;
}

SurfaceViewParams packDestinationView(const PackSide& side, GpuResource* shared) {
  SurfaceViewParams view;
  view.formatOverride = side.format;
  view.channelSelectKind = side.channelSelectKind;
  view.cubeAsArray = 1;
  // The shared buffer has the depth-stencil layout of the texture's
  // texels and is written as colour, with no compression of its own.
  view.allowDepthStencilTarget = 1;
  view.ignoreAux = 1;
  view.resourceOverride = shared;
  return view;
}

} // namespace

SharingPackViews sharingPackViews(SharingPackPass pass, bool stencilFlag, GpuResource* shared) {
  const PackPassRow& row = kPackPassRows[pass == SharingPackPass::Stencil ? 1 : 0][stencilFlag ? 1 : 0];
  return SharingPackViews{packSourceView(row.source),
                          packDestinationView(row.destination, shared),
                          row.disableAlpha,
                          row.disableRed,
                          row.disableGreen,
                          row.disableBlue};
}

int32_t sharingPackShader(SharingPackPass pass, uint32_t samples, uint32_t targetIndex, bool stencilFlag) {
  const bool flagged = pass == SharingPackPass::Stencil && stencilFlag;
  if (samples <= 1) {
    if (targetIndex >= kPackTargetCount)
      return -1;
    return flagged ? kSingleSampleShaders.stencilFlagged[targetIndex] : kSingleSampleShaders.depth[targetIndex];
  }
  const auto* row = std::find_if(std::begin(kMultisampleShaders), std::end(kMultisampleShaders),
                                 [samples](const MultisampleShaders& r) { return r.samples == samples; });
  if (row == std::end(kMultisampleShaders))
    return -1;
  return flagged ? row->stencilFlagged : row->copy;
}

bool sharingPackStencilFlag(int32_t stencilPath) {
  return stencilPath == kSurfResPathMultisampleStencil || stencilPath == kSurfResPathMultisampleStencilTexture;
}

BlitTransform sharingPackVertices(const SurfaceState& source, const SurfaceState& destination, uint32_t level) {
  const uint32_t shift = std::min(level, 31u);
  const float w = float(std::max(1u, (destination.get(SurfaceField::WidthMinusOne) + 1) >> shift));
  const float h = float(std::max(1u, (destination.get(SurfaceField::HeightMinusOne) + 1) >> shift));
  const bool oneDimensional = source.get(SurfaceField::SurfaceType) == kSurfaceType1D;
  const float top = oneDimensional ? 0.0f : h;
  BlitTransform vertices{};
  vertices.vertices[0] = {w, h, w, top, 0.0f, 0.0f};
  vertices.vertices[1] = {0.0f, h, 0.0f, top, 0.0f, 0.0f};
  vertices.vertices[2] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  return vertices;
}

} // namespace qa
