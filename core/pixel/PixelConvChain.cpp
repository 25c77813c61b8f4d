/*
 * Builds a pixel conversion as a list of kernel stages in the context's one chain, then runs it. A
 * build starts with resetChain, appends stages by walking a route table, and ends with
 * finishChain, which picks the runner that runChain calls. Runs of several stages take the chain
 * from the context, not from an argument, so a chain handed to runChain must be that context's
 * own. Intermediates live in a scratch that is kept between runs and released with the chain.
 */
#include "core/pixel/PixelConvChain.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/pixel/DepthIndexKernels.h"
#include "core/pixel/TransferStages.h"
#include "core/pixel/codecs/BlockCodecTable.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qa::pixel {
namespace {

constexpr FormatId kRgbaFloatSurface = 328;
constexpr FormatId kIndexSurface = 330;
constexpr FormatId kIndex8Surface = 329;
/// The widest texel an intermediate holds: four floats.
constexpr int64_t kWidestTexel = 16;

constexpr uint32_t kTransferMapColour = 1u << 0;
constexpr uint32_t kTransferIndexShift = 1u << 2;
constexpr uint32_t kTransferColourScale = 1u << 3;

// Gives 0 for a format without a record, and an intermediate of that format then gets zero
// strides.
uint32_t bytesPerTexel(uint32_t format) {
  const FormatInfo* info = lookupFormatInfo(format);
  return info ? info->bytesPerPixel : 0;
}

uint32_t classOf(uint32_t format) {
  const FormatInfo* info = lookupFormatInfo(format);
  return info ? uint32_t(info->formatClass) : uint32_t(FormatClassNone);
}

// Half of the scratch is this value times 64 bytes, which is four rows of that many texels at
// kWidestTexel. Allocation and band sizing both derive the half from it and must agree.
int64_t maxTextureSizeOf(const GlContext* context) { return context->info.limits.maxTextureSize; }

// The scratch and the map block are freed with free, the chain with delete. Clearing the context's
// pointer lets contextChain make a new chain later.
void releaseChain(GlContext* context) {
  PixelConvChain* chain = context->converterChain;
  if (!chain)
    return;
  std::free(chain->scratch);
  std::free(chain->mapBlock);
  delete chain;
  context->converterChain = nullptr;
}

/// The cells of a route from \p row to column \p surface: appended while
/// next goes on; the last stage produces \p target.
void walkRoute(const RouteTable& table, PixelConvChain& chain, uint32_t row, uint32_t surface, FormatId target) {
  // No range check is made here: surface must be a route column, or the table is indexed out of
  // bounds.
  const uint32_t column = surface - kFirstRouteColumn;
  int32_t steps = 0;
  // The step limit ends the walk even if the table's cells lead back to one another.
  while (row < kRouteRows && steps++ < kMaxChainStages) {
    const PixelRouteEntry& cell = table[row][column];
    // The format a stage produces is also the row of the next cell. The last cell carries
    // kNoFormatId instead, which is replaced by the target after the loop.
    appendStage(chain, cell.kernel, cell.descriptor, FormatId(cell.next));
    if (cell.next == kNoFormatId)
      break;
    row = uint32_t(cell.next);
  }
  if (chain.count > 0)
    chain.formats[chain.count - 1] = target;
}

// The unsigned subtraction wraps for ids below the first column, so one comparison tests both
// ends: with columns 306 to 399, 305 becomes 4294967295 and is refused.
bool isRouteColumn(uint32_t surface) { return surface - kFirstRouteColumn < kRouteColumns; }

} // namespace

PixelConvChain* contextChain(GlContext* context) {
  if (!context->converterChain) {
    // A new chain is all zeros, so its runner is null and its mark is 0 rather than -1. It needs
    // resetChain before stages are added.
    context->converterChain = new (std::nothrow) PixelConvChain{};
    if (!context->converterChain) {
      recordGlError(context, GL_OUT_OF_MEMORY);
      return nullptr;
    }
    context->releaseConverterChain = releaseChain;
  }
  return context->converterChain;
}

// Clears only what a build sets. The scratch and the zoom maps stay, and until finishChain is
// called the runner is the unsupported kernel.
void resetChain(PixelConvChain& chain) {
  chain.count = 0;
  chain.mark = -1;
  chain.overflowed = false;
  chain.runner = unsupportedConversionKernel;
}

// The descriptor is kept as a pointer, not copied, so it must stay valid until the chain has run.
void appendStage(PixelConvChain& chain, PixelConvKernel kernel, const void* descriptor, FormatId produced) {
  if (chain.count >= kMaxChainStages) {
    assert(!"a conversion chain holds ten stages");
    chain.overflowed = true;
    return;
  }
  chain.kernels[chain.count] = kernel;
  chain.descriptors[chain.count] = descriptor;
  chain.formats[chain.count] = produced;
  ++chain.count;
}

void walkUnpackRouteIn(const RouteTable& table, GlContext* context, PixelConvChain& chain, FormatId source,
                       FormatId destination) {
  const PixelStoreState* store = context->pixelTransfer.activePixelStore;
  // Swapping comes first so that the later stages read components in native order. The stage
  // leaves the layout unchanged, hence it produces the source format itself.
  if (store && store->swapBytes) {
    const FormatInfo* info = lookupFormatInfo(source);
    // One-byte components have nothing to swap.
    if (info && info->typeCode < kComponentTypeCount && byteSwapKernels[info->typeCode])
      appendStage(chain, byteSwapKernels[info->typeCode], nullptr, source);
  }
  if (!isRouteColumn(destination) || lookupFormatInfo(source) == nullptr)
    return;
  const uint32_t flags = context->pixelTransfer.transferFlags;
  FormatId target = 0, intermediate = 0;
  uint32_t kind = 0;
  bool transfer = false;
  // Pixel transfer works on one fixed layout per class, float RGBA or unsigned index. That layout
  // has two names: target is its column, where a route in ends, and intermediate is its row, where
  // a route out starts. Kind is 0 for colour, 1 for indices going to a non-index surface and 2 for
  // indices staying indices.
  if (classOf(source) != FormatClassColorIndex) {
    transfer = (flags & (kTransferMapColour | kTransferColourScale)) != 0;
    target = kRgbaFloatSurface;
    intermediate = clientLayoutIds[FormatClassRgba][TypeFloat];
  } else {
    const bool toIndex = destination == kIndex8Surface || destination == kIndexSurface;
    kind = toIndex ? 2 : 1;
    transfer = (flags & (toIndex ? kTransferMapColour | kTransferIndexShift : kTransferIndexShift)) != 0;
    target = kIndexSurface;
    intermediate = clientLayoutIds[FormatClassColorIndex][TypeUnsignedInt];
  }
  if (!transfer) {
    walkRoute(table, chain, source, destination, destination);
    return;
  }
  // Either walk drops out when its end is already the transfer layout. A float RGBA source going
  // to surface 328 gets only the transfer stages, after any byte swap.
  if (source != intermediate)
    walkRoute(table, chain, source, target, target);
  appendPixelTransferStages(context, chain, kind);
  if (destination != target)
    walkRoute(table, chain, intermediate, destination, destination);
}

void appendUnpackCells(PixelConvChain& chain, FormatId source, FormatId destination) {
  if (isRouteColumn(destination) && lookupFormatInfo(source) != nullptr)
    walkRoute(unpackRouteTable, chain, source, destination, destination);
}

void walkUnpackRoute(GlContext* context, PixelConvChain& chain, FormatId source, FormatId destination) {
  walkUnpackRouteIn(unpackRouteTable, context, chain, source, destination);
}

// The count returned includes stages that were in the chain before the call.
int32_t walkPackRouteIn(const RouteTable& table, PixelConvChain& chain, FormatId source, FormatId destination) {
  if (!isRouteColumn(source) || destination >= kRouteRows)
    return chain.count;
  // Collected from the destination backwards, appended from the source on.
  const PixelRouteEntry* entries[kMaxChainStages];
  // Each entry is the format its stage writes. If the destination's cell names A as next and A's
  // cell ends the route, produced holds destination, A; appending backwards runs the stage making
  // A first, then the one making the destination.
  FormatId produced[kMaxChainStages];
  int32_t n = 0;
  uint32_t row = destination;
  FormatId previous = destination;
  while (n < kMaxChainStages && row < kRouteRows) {
    const PixelRouteEntry& cell = table[row][source - kFirstRouteColumn];
    entries[n] = &cell;
    produced[n] = previous;
    ++n;
    if (cell.next == kNoFormatId)
      break;
    previous = FormatId(cell.next);
    row = uint32_t(cell.next);
  }
  for (int32_t k = n - 1; k >= 0; --k)
    appendStage(chain, entries[k]->kernel, entries[k]->descriptor, produced[k]);
  return chain.count;
}

int32_t walkPackRoute(GlContext*, PixelConvChain& chain, FormatId source, FormatId destination) {
  return walkPackRouteIn(packRouteTable, chain, source, destination);
}

// Image k is the output of stage k - 1 and the input of stage k. Heights of the intermediates are
// left to the run functions, which set them before calling kernels.
bool setupChainImages(GlContext* context, PixelConvChain& chain, const PixelConvImage& source,
                      const PixelConvImage& destination) {
  const int64_t half = maxTextureSizeOf(context) * 64;
  // A single stage goes straight from source to destination and needs no scratch.
  if (!chain.scratch && chain.count > 1) {
    chain.scratch = std::malloc(size_t(half * 2));
    if (!chain.scratch) {
      recordGlError(context, GL_OUT_OF_MEMORY);
      return false;
    }
  }
  for (int32_t k = 1; k < chain.count; ++k) {
    PixelConvImage& image = chain.images[k];
    // Odd images use the upper half and even ones the lower, so stage 1 reads image 1 above and
    // writes image 2 below.
    image.data = advanceBytes(chain.scratch, (k % 2) * half);
    image.format = int16_t(chain.formats[k - 1]);
    image.pixelStride = int32_t(bytesPerTexel(chain.formats[k - 1]));
    // With mark 1, image 1 keeps the source's width and images from 2 on have the destination's.
    image.width = chain.mark >= 0 && k - 1 >= chain.mark ? destination.width : source.width;
    image.rowStride = image.width * image.pixelStride;
    // Intermediates hold linear values: only the stage that writes the
    // destination's layout encodes, and an sRGB source is read as stored.
    // The stages after it (a zoom's gather, a byte swap) only move those
    // texels, so an intermediate in that layout is already encoded.
    image.colourSpace = chain.formats[k - 1] == FormatId(destination.format) ? destination.colourSpace : 0;
  }
  chain.images[0] = source;
  chain.images[chain.count] = destination;
  return true;
}

namespace {

/// The bytes \p rows texel rows of \p image span: whole rows of blocks
/// for a block-compressed image, whose row stride is one row of blocks.
int64_t bandBytes(const PixelConvImage& image, int64_t rows) {
  const BlockCodecRecord* codec = lookupBlockCodec(uint32_t(image.format));
  // Rounds up, so a last band of 10 rows in blocks of 4 spans 3 block rows.
  const int64_t blockRows = codec ? (rows + codec->blockHeight - 1) / codec->blockHeight : rows;
  return int64_t(image.rowStride) * blockRows;
}

} // namespace

void convertImage(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void*,
                  uint8_t clamp) {
  PixelConvChain* chain = context->converterChain;
  if (!chain || chain->count <= 0 || source.width <= 0 || source.height <= 0 || destination.height <= 0)
    return;
  const int32_t count = chain->count;
  if (!setupChainImages(context, *chain, source, destination))
    return;
  PixelConvImage* images = chain->images;
  // Bands fit one half of the scratch at the widest intermediate's width
  // and the largest texel any intermediate can hold.
  int64_t widest = source.width;
  for (int32_t k = 1; k < count; ++k)
    widest = std::max<int64_t>(widest, images[k].width);
  const int64_t rowBytes = widest * kWidestTexel;
  int64_t half = maxTextureSizeOf(context) * 64;
  // With a maximum texture size of 16384 the half is 1048576 bytes. A width of 1000 needs 16000
  // bytes a row, so 65 rows fit and the band is 64. A width of 20000 fits only 3, which rounds to
  // 0 and is raised to 4.
  int64_t band = std::max<int64_t>(half / rowBytes / 4 * 4, 4);
  band = std::min<int64_t>(band, source.height);
  // A row wider than the scratch was sized for: this run gets a scratch
  // of its own.
  std::unique_ptr<uint8_t[]> grown;
  // Tested after the band is cut to the source's height, so a wide image of few rows may still fit
  // the shared scratch.
  if (count > 1 && band * rowBytes > half) {
    half = band * rowBytes;
    grown.reset(new (std::nothrow) uint8_t[size_t(half * 2)]);
    if (!grown) {
      recordGlError(context, GL_OUT_OF_MEMORY);
      return;
    }
    for (int32_t k = 1; k < count; ++k)
      images[k].data = grown.get() + (k % 2) * half;
  }
  int64_t srcRows = source.height, dstRows = destination.height;
  const void* in = source.data;
  void* out = destination.data;
  while (dstRows > 0 && srcRows > 0) {
    band = std::min(band, srcRows);
    images[0].data = const_cast<void*>(in);
    images[count].data = out;
    for (int32_t i = 0; i < count; ++i) {
      // An image first gets the rows left in the destination as a stage's output, then the band's
      // height when the next stage reads it.
      images[i].height = int32_t(band);
      images[i + 1].height = int32_t(dstRows);
      chain->kernels[i](context, images[i], images[i + 1], chain->descriptors[i], clamp);
    }
    // Bands are multiples of 4 rows but the last, so a band never splits
    // a block.
    in = advanceBytes(in, bandBytes(source, band));
    // Source and destination advance by the same number of rows: this run never scales vertically.
    out = advanceBytes(out, bandBytes(destination, band));
    srcRows -= band;
    dstRows -= band;
  }
  // The private scratch is freed on return, so the chain must not keep pointers into it.
  if (grown)
    for (int32_t k = 1; k < count; ++k)
      images[k].data = nullptr;
}

void convertImageRowMapped(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                           const void*, uint8_t clamp) {
  PixelConvChain* chain = context->converterChain;
  if (!chain || chain->count <= 0)
    return;
  const int32_t count = chain->count;
  if (chain->rowMap && setupChainImages(context, *chain, source, destination)) {
    PixelConvImage* images = chain->images;
    for (int32_t k = 0; k <= count; ++k)
      images[k].height = 1;
    // Row map entries are unsigned, so -1 matches none and the first row runs every stage.
    int64_t previous = -1;
    for (int32_t j = 0; j < destination.height; ++j) {
      images[count].data = advanceBytes(destination.data, int64_t(j) * destination.rowStride);
      const int64_t r = chain->rowMap[j];
      // The last intermediate still holds this source row, so only the final stage is repeated.
      // For a two-stage chain and the map 0, 0, 1, the second destination row reruns just stage 1.
      // A single stage has no intermediate to reuse.
      if (r == previous && count > 1) {
        chain->kernels[count - 1](context, images[count - 1], images[count], chain->descriptors[count - 1], clamp);
      } else {
        images[0].data = const_cast<void*>(advanceBytes(source.data, r * source.rowStride));
        for (int32_t i = 0; i < count; ++i)
          chain->kernels[i](context, images[i], images[i + 1], chain->descriptors[i], clamp);
      }
      previous = r;
    }
  }
  // The maps serve one run and are released even when the setup failed; the scratch is kept.
  std::free(chain->mapBlock);
  chain->mapBlock = nullptr;
  chain->columnMap = nullptr;
  chain->rowMap = nullptr;
}

// Row strides are not consulted, so both images must be packed without padding between rows, and
// they must not overlap.
void copyWholeImage(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void*, uint8_t) {
  if (source.width <= 0 || source.height <= 0)
    return;
  std::memcpy(destination.data, source.data, size_t(int64_t(source.height) * source.width * source.pixelStride));
}

// Must follow the last appended stage, since the choice depends on the count. A lone kernel gets
// the whole image in one call, without bands.
void finishChain(PixelConvChain& chain) {
  if (chain.overflowed || chain.count == 0)
    chain.runner = unsupportedConversionKernel;
  else if (chain.count == 1)
    chain.runner = chain.kernels[0];
  else
    chain.runner = convertImage;
}

void runChain(GlContext* context, PixelConvChain& chain, const PixelConvImage& source, PixelConvImage& destination,
              uint8_t clamp) {
  // The descriptor passed matters to a lone kernel; convertImage ignores it and gives each stage
  // its own from the chain.
  chain.runner(context, source, destination, chain.count > 0 ? chain.descriptors[0] : nullptr, clamp);
}

} // namespace qa::pixel
