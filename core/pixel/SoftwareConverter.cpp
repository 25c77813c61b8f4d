#include "core/pixel/SoftwareConverter.h"

#include "core/context/CurrentContext.h"
#include "core/pixel/ConverterEntries.h"
#include "core/pixel/IntegerRepackKernels.h"
#include "core/pixel/PixelConvChain.h"

namespace qa {
namespace {

using pixel::PixelConvChain;

constexpr FormatId kFirstDepthSurface = 431;
constexpr FormatId kDepth16Surface = 431;
constexpr FormatId kDepthF32Surface = 434;
constexpr FormatId kDepthF32S8Surface = 435;
constexpr FormatId kStencilSurface = 436;
/// The 8-bit index surface whose route cells stencil values share.
constexpr FormatId kIndex8Surface = 329;

/// One component into one component: a stencil byte moved on its own
/// between texels of any size.
constexpr pixel::PixelConvDescriptor kOneComponent = {1, 1, {0, 0, 0, 0}, {}, {0, 0, 0, 0}, {}};

struct Traits {
  uint32_t formatClass;
  uint32_t type;
};

bool traitsOf(FormatId id, Traits& out) {
  const FormatInfo* info = lookupFormatInfo(id);
  if (!info)
    return false;
  out = {info->formatClass, info->typeCode};
  return true;
}

bool isClientLayout(FormatId id) { return id < pixel::kRouteRows || (id >= 282 && id <= 305); }
bool isColourSurface(FormatId id) { return id - pixel::kFirstRouteColumn < pixel::kRouteColumns; }
bool isDepthSurface(FormatId id) { return id >= kFirstDepthSurface && id <= kDepthF32S8Surface; }

/// A layout that holds stencil bytes as the 8-bit stencil surface does.
bool isStencilBytes(FormatId id, const Traits& t) {
  return id == kStencilSurface || (t.formatClass == FormatClassStencilIndex && t.type == TypeUnsignedByte);
}

/// One stage of \p table for \p type, producing \p produced.
void appendTableStage(PixelConvChain& chain, const pixel::KernelsByType& table, uint32_t type, FormatId produced) {
  pixel::appendStage(chain, pixel::depthKernelOf(table, type), nullptr, produced);
}

/// A depth or depth-stencil client layout against a depth surface.
void planDepth(PixelConvChain& chain, FormatId surface, FormatId client, uint32_t clientClass, uint32_t type,
               bool unpack) {
  if (clientClass != FormatClassDepthComponent && clientClass != FormatClassDepthStencil)
    return;
  // A depth-stencil client word goes to and from a surface that holds
  // stencil: the 24/8 surfaces through the 24-bit tables, the float one
  // through its own.
  if (clientClass == FormatClassDepthStencil && (surface == kDepth16Surface || surface == kDepthF32Surface))
    return;
  const FormatId produced = unpack ? surface : client;
  // Depth-stencil words read back as the stencil read-back does: the
  // 24/8 surface word rotated, the float word pair as it is stored.
  if (!unpack && clientClass == FormatClassDepthStencil) {
    const bool word24 = surface != kDepthF32S8Surface;
    pixel::appendStage(chain, word24 ? pixel::depthStencilSurfaceTo24_8 : pixel::copyPixelRows, nullptr, produced);
    return;
  }
  const pixel::KernelsByType& table = unpack ? pixel::clientToDepthTable(surface) : pixel::depthToClientTable(surface);
  appendTableStage(chain, table, type, produced);
}

/// Stencil values: stencil bytes against a client stencil layout, as the
/// index rows convert against the 8-bit index surface; under the stencil
/// transfer (index shift and offset, GL_MAP_STENCIL) through 32-bit
/// indices and the transfer's stages.
void planStencil(GlContext* ctx, PixelConvChain& chain, FormatId destination, const Traits& from, const Traits& to,
                 bool unpack) {
  const Traits& client = unpack ? from : to;
  if (client.formatClass != FormatClassStencilIndex || client.type > TypeBitmap)
    return;
  if (ctx && pixel::stencilTransferApplies(ctx)) {
    if (unpack)
      pixel::appendClientStencilStages(ctx, chain, client.type, destination);
    else
      pixel::appendStencilClientStages(ctx, chain, client.type, destination);
    return;
  }
  const pixel::RouteTable& table = unpack ? pixel::unpackRouteTable : pixel::packRouteTable;
  const pixel::PixelRouteEntry& cell = table[client.type][kIndex8Surface - pixel::kFirstRouteColumn];
  pixel::appendStage(chain, cell.kernel, cell.descriptor, destination);
}

/// One colour surface into another: the same format copies; otherwise the
/// route goes through the client layout that lays out the bytes of either.
void planBetweenSurfaces(PixelConvChain& chain, FormatId source, FormatId destination) {
  if (source == destination) {
    pixel::appendStage(chain, pixel::copyPixelRows, nullptr, destination);
    return;
  }
  const FormatInfo* to = lookupFormatInfo(destination);
  const FormatInfo* from = lookupFormatInfo(source);
  if (to && to->equivalentId < pixel::kRouteRows)
    pixel::walkPackRouteIn(pixel::packRouteTable, chain, source, to->equivalentId);
  else if (from && from->equivalentId < pixel::kRouteRows)
    pixel::appendUnpackCells(chain, from->equivalentId, destination);
}

/// The stages from \p source to \p destination, with the stencil transfer
/// of \p ctx when there is one; an empty chain, or one with a stage that
/// converts nothing, where the pair has no conversion.
void planConversion(GlContext* ctx, PixelConvChain& chain, FormatId source, FormatId destination) {
  pixel::resetChain(chain);
  Traits from{}, to{};
  if (!traitsOf(source, from) || !traitsOf(destination, to))
    return;
  const bool bytesFrom = isStencilBytes(source, from), bytesTo = isStencilBytes(destination, to);
  const bool stencilTransfer = ctx && pixel::stencilTransferApplies(ctx);
  if (bytesFrom && bytesTo && !stencilTransfer) {
    pixel::appendStage(chain, pixel::repackU8ToU8, &kOneComponent, destination);
  } else if (bytesFrom || bytesTo) {
    planStencil(ctx, chain, destination, from, to, bytesTo);
  } else if (isClientLayout(source) && isDepthSurface(destination)) {
    planDepth(chain, destination, source, from.formatClass, from.type, true);
  } else if (isDepthSurface(source) && isClientLayout(destination)) {
    planDepth(chain, source, destination, to.formatClass, to.type, false);
  } else if (source < pixel::kRouteRows && isColourSurface(destination)) {
    pixel::appendUnpackCells(chain, source, destination);
  } else if (isColourSurface(source) && destination < pixel::kRouteRows) {
    pixel::walkPackRouteIn(pixel::packRouteTable, chain, source, destination);
  } else if (isColourSurface(source) && isColourSurface(destination)) {
    planBetweenSurfaces(chain, source, destination);
  }
}

bool converts(const PixelConvChain& chain) {
  if (chain.count == 0 || chain.overflowed)
    return false;
  for (int32_t i = 0; i < chain.count; ++i)
    if (chain.kernels[i] == pixel::unsupportedConversionKernel)
      return false;
  return true;
}

} // namespace

bool canConvertFormats(FormatId source, FormatId destination) {
  PixelConvChain chain{};
  planConversion(nullptr, chain, source, destination);
  return converts(chain);
}

bool convertImageByPixels(const PixelConvImage& source, const PixelConvImage& destination, bool clampColour) {
  GlContext* ctx = getCurrentGlContext();
  PixelConvChain* chain = ctx ? pixel::contextChain(ctx) : nullptr;
  if (!chain)
    return false;
  planConversion(ctx, *chain, FormatId(source.format), FormatId(destination.format));
  if (!converts(*chain))
    return false;
  pixel::finishChain(*chain);
  PixelConvImage out = destination;
  pixel::runChain(ctx, *chain, source, out, clampColour ? 1 : 0);
  return true;
}

} // namespace qa
