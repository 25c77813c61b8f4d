/*
 * Copies pixel rows on the CPU between client memory and a mapped image, reversing the bytes of
 * units where asked and converting nothing else. A run picks its path by mode: it describes the
 * client image, which also fixes width, height and swap unit, then the mapped image, then any
 * tiling, and last copies the rows. The copiers hold that state between the steps, so copying
 * before both images are described moves nothing. Reads from the framebuffer first clip their
 * rectangle and shift the client start to match. Mode 3 bypasses the copiers and moves bytes
 * between two linear operands.
 */
#include "core/pixel/CpuMemcpyExecutor.h"

#include "core/context/GlContext.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

/// The record of \p format, or null for ids without one.
const FormatInfo* memcpyFormatInfo(FormatId format) { return lookupFormatInfo(uint32_t(format)); }

// A format without a record counts as not one-bit, so its pitch is taken as bytes.
bool isOneBitLayout(FormatId format) {
  const FormatInfo* info = memcpyFormatInfo(format);
  return info && info->typeCode == TypeBitmap;
}

/// A byte range of one row, reversing units when \p unit is set.
void copyUnpackRange(uint8_t* to, const uint8_t* from, uint64_t bytes, uint32_t unit) {
  if (unit)
    copyRowSwapped(to, from, bytes, unit);
  else
    std::memcpy(to, from, size_t(bytes));
}

/// Bytes a tiled walk stages at a time when units are reversed: a whole
/// number of units of every size.
constexpr int64_t kSwapChunkBytes = 4096;

/// The layout a read framebuffer surface holds: its texture's for a
/// texture-backed surface, else its descriptor's, else its own id.
FormatId framebufferReadFormat(const RenderSurface& surface) {
  // A texture-backed surface with a negative id ends here with kNoFormatId; its own descriptor is
  // not consulted.
  if (surface.textureLink) {
    const int32_t id = surface.getFormatId();
    return id >= 0 ? FormatId(id) : kNoFormatId;
  }
  if (surface.format && surface.format->formatId >= 0)
    return FormatId(surface.format->formatId);
  return surface.formatId == kNoSurfaceFormatId ? kNoFormatId : surface.formatId;
}

} // namespace

bool RowCopier::describeClientImage(int32_t w, int32_t h, int32_t imageIndex, FormatId format, int32_t multiplier,
                                    uint8_t* base) {
  // The description is built in a local first, so a failed call leaves the copier's members as
  // they were.
  ClientImageDescription client{};
  // The qualification is needed: inside the class the plain name finds the member, not the free
  // function.
  if (!qa::describeClientImage(context, w, h, imageIndex, format, multiplier, base, client))
    return false;
  width = client.width;
  height = client.height;
  swapUnit = client.swapUnit;
  clientImage() = client.image;
  // The skips would move a missing base to an address that looks real.
  if (!base)
    clientImage().data = nullptr;
  return true;
}

void RowCopier::describeSurfaceImage(FormatId format, int32_t pitch, uint8_t* data) {
  const FormatInfo* info = memcpyFormatInfo(format);
  RowCopyImage& image = mappedImage();
  image.format = format;
  image.bytesPerTexel = info ? info->bytesPerPixel : 0;
  // A one-bit pitch arrives in bits and is rounded up to whole bytes: 33 bits become (33 + 7) >> 3
  // = 5 bytes.
  image.rowPitch = isOneBitLayout(format) ? (int64_t(pitch) + 7) >> 3 : int64_t(pitch);
  image.data = data;
}

// Only records the position. A tiling other than SurfaceLinear is what later sends copyRows down
// the tiled path, where the pitch from describeSurfaceImage is still used.
void RowCopier::placeInTiledSurface(uint8_t tiling, int64_t firstRow, int64_t byteX) {
  tiling_ = tiling;
  firstRow_ = firstRow;
  byteX_ = byteX;
}

// The length comes from the client image on both directions, so the mapped image's texel size has
// no part in it. A negative width counts as 0, and 10 one-bit texels take (10 + 7) >> 3 = 2 bytes.
uint64_t RowCopier::rowBytes() const {
  const RowCopyImage& client = clientIsSource() ? source : destination;
  if (isOneBitLayout(client.format))
    return (uint64_t(std::max(width, 0)) + 7) >> 3;
  return uint64_t(std::max(width, 0)) * client.bytesPerTexel;
}

void RowCopier::copyTiledRows(bool toSurface) {
  RowCopyImage& client = clientImage();
  const RowCopyImage& mapped = mappedImage();
  const int64_t bytes = int64_t(rowBytes());
  // With no units to reverse, one call walks the whole rectangle. The client pitch may be negative
  // here, as setUpFramebufferRead makes it for bottom-up images.
  if (!swapUnit) {
    copySurfaceRows(mapped.data, mapped.rowPitch, tiling_, firstRow_, height, byteX_, bytes, client.data,
                    client.rowPitch, toSurface);
    return;
  }
  // The tile walk moves bytes as they are: reversed units are staged a
  // chunk of a row at a time.
  uint8_t staged[kSwapChunkBytes];
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* row = client.data + int64_t(r) * client.rowPitch;
    // A row of 10000 bytes goes in chunks of 4096, 4096 and 1808. Both the client address and the
    // byte position in the surface advance by the bytes done.
    for (int64_t done = 0; done < bytes; done += kSwapChunkBytes) {
      const int64_t chunk = std::min(kSwapChunkBytes, bytes - done);
      // The staging buffer sits between the two steps, so their order depends on direction:
      // reverse, then write to the tiles, or read from the tiles, then reverse.
      if (toSurface) {
        copyRowSwapped(staged, row + done, uint64_t(chunk), swapUnit);
        copySurfaceSpan(mapped.data, mapped.rowPitch, tiling_, firstRow_ + r, byteX_ + done, chunk, staged, true);
      } else {
        copySurfaceSpan(mapped.data, mapped.rowPitch, tiling_, firstRow_ + r, byteX_ + done, chunk, staged, false);
        copyRowSwapped(row + done, staged, uint64_t(chunk), swapUnit);
      }
    }
  }
}

void UnpackRowCopier::copyRows() {
  if (!source.data || !destination.data || height <= 0)
    return;
  if (tiling_ != SurfaceLinear) {
    copyTiledRows(true);
    return;
  }
  // When both pitches equal the tight row length there are no gaps, and the image is one block: 10
  // rows of 64 four-byte texels at pitch 256 go as one 2560-byte copy. Otherwise the rows go
  // singly, so that padding between destination rows is not overwritten.
  const int64_t tight = int64_t(std::max(width, 0)) * source.bytesPerTexel;
  if (tight == source.rowPitch && tight == destination.rowPitch) {
    copyUnpackRange(destination.data, source.data, uint64_t(tight) * uint64_t(height), swapUnit);
    return;
  }
  const uint64_t bytes = rowBytes();
  const uint8_t* from = source.data;
  uint8_t* to = destination.data;
  for (int32_t r = 0; r < height; ++r, from += source.rowPitch, to += destination.rowPitch)
    copyUnpackRange(to, from, bytes, swapUnit);
}

void PackRowCopier::copyRows() {
  if (!source.data || !destination.data || height <= 0)
    return;
  if (tiling_ != SurfaceLinear) {
    copyTiledRows(false);
    return;
  }
  // Asked once, before the row loop, since the level does not change between rows.
  const int32_t level = processorSimdLevel();
  // A negative pitch, as a bottom-up source has, cannot equal this non-negative length, so such an
  // image falls through to the row loop and is not merged into one block.
  const int64_t tight = int64_t(std::max(width, 0)) * destination.bytesPerTexel;
  if (tight == source.rowPitch && tight == destination.rowPitch) {
    const uint64_t bytes = uint64_t(tight) * uint64_t(height);
    if (swapUnit)
      copyRowSwapped(destination.data, source.data, bytes, swapUnit);
    else
      copyWithStreamingLoads(destination.data, source.data, bytes, level);
    return;
  }
  const uint64_t bytes = rowBytes();
  const uint8_t* from = source.data;
  uint8_t* to = destination.data;
  for (int32_t r = 0; r < height; ++r, from += source.rowPitch, to += destination.rowPitch) {
    // Reversal takes precedence over streaming loads; those are used per row only from SSE4.1 on,
    // the level that brought the streaming load instruction.
    if (swapUnit)
      copyRowSwapped(to, from, bytes, swapUnit);
    else if (level >= kSimdSse41)
      copyWithStreamingLoads(to, from, bytes, level);
    else
      std::memcpy(to, from, size_t(bytes));
  }
}

int32_t PackRowCopier::setUpFramebufferRead(int32_t x, int32_t y, int32_t w, int32_t h, FormatId format,
                                            int32_t multiplier, uint8_t* base, const RenderSurface* surface) {
  const Framebuffer* read = context->readFramebuffer;
  // The client image is described before clipping because the clipped branch overwrites the width
  // and height set here and moves the destination start set here.
  if (!read || !surface || !describeClientImage(w, h, 0, format, multiplier, base))
    return 2;
  const ReadRect wanted = {x, y, x + w, y + h};
  ReadRect clipped = wanted;
  const uint32_t clip = clipReadRectToFramebuffer(read->state, wanted, clipped);
  if (clip == 2)
    return 2;
  if (clip == 1) {
    height = clipped.y1 - clipped.y0;
    // The copier's width counts multiplier elements per texel, so the clipped texel count is
    // scaled again. With x = -3 and y = -2 clipped to 0, a multiplier of 1, 4-byte texels and a
    // pitch of 256, the client start moves by 3 * 4 + 2 * 256 = 524 bytes.
    width = (clipped.x1 - clipped.x0) * multiplier;
    if (destination.data)
      destination.data += int64_t(clipped.x0 - x) * multiplier * destination.bytesPerTexel +
                          int64_t(clipped.y0 - y) * destination.rowPitch;
  } else {
    // Everything below reads the clipped rectangle, so it is set to the requested one whatever the
    // clip call left in it.
    clipped = wanted;
  }
  const int64_t pitch = surface->mappedPitch;
  const int64_t texelBytes = surface->format ? (int64_t(surface->format->bitsPerPixel) + 7) / 8 : 0;
  const bool windowSystem = read->name == 0;
  // Framebuffer name 0 is the window-system one, whose row 0 is the last in memory: with height
  // 100 and y0 = 10 the first row read is memory row 89.
  const int64_t row = windowSystem ? int64_t(read->state.height) - 1 - clipped.y0 : clipped.y0;
  const FormatId sourceFormat = framebufferReadFormat(*surface);
  auto* mapped = static_cast<uint8_t*>(surface->mappedPointer);
  if (surface->mappedTiling == kMappedLinear) {
    // The start address uses the positive pitch, while the described pitch is negated so that each
    // next client row is read one memory row higher up. A null mapping stays null, which makes
    // copyRows do nothing.
    describeSurfaceImage(sourceFormat, int32_t(windowSystem ? -pitch : pitch),
                         mapped ? mapped + row * pitch + clipped.x0 * texelBytes : nullptr);
    return int32_t(clip);
  }
  // A tiled walk runs through memory rows in order: a bottom-up image is
  // walked from its lowest memory row, which is the last client row.
  // Tiles are counted from the mapping's start, where the image may begin
  // inside a tile row.
  int64_t firstRow = row;
  if (windowSystem && height > 0) {
    // Continuing with row 89 and a height of 20, the walk starts at memory row 70, which belongs
    // to client row 19; memory row 89 then lands in client row 0.
    firstRow = row - (height - 1);
    if (destination.data)
      destination.data += int64_t(height - 1) * destination.rowPitch;
    // Negated only after the start was moved to the last client row; the other way round the start
    // would move backwards out of the image.
    destination.rowPitch = -destination.rowPitch;
  }
  uint8_t* start = surface->mappedBase ? static_cast<uint8_t*>(surface->mappedBase) : mapped;
  // The image's byte offset from the mapping's start is split into whole rows and a rest: 1040
  // bytes at a pitch of 512 add 2 rows and 16 bytes to the position. The pitch test below keeps
  // the division from running on 0.
  const int64_t place = mapped && pitch ? mapped - start : 0;
  describeSurfaceImage(sourceFormat, int32_t(pitch), mapped ? start : nullptr);
  if (pitch)
    placeInTiledSurface(surface->mappedTiling, firstRow + place / pitch, clipped.x0 * texelBytes + place % pitch);
  return int32_t(clip);
}

// Unlike setUpFramebufferRead this leaves the mapped side alone, and without a read framebuffer it
// returns 0 with the full rectangle described.
int32_t PackRowCopier::describeClippedClientDestination(PixelOp& op, FormatId format, int32_t multiplier) {
  const PixelOpOperand* client = op.dstOperand.get();
  if (!client || !describeClientImage(op.width, op.height, client->getMappingFlag() ? 0 : op.imageIndex, format,
                                      multiplier, static_cast<uint8_t*>(client->getMappedPointer())))
    return 2;
  const Framebuffer* read = context->readFramebuffer;
  if (!read)
    return 0;
  const ReadRect wanted = {op.x, op.y, op.x + op.width, op.y + op.height};
  ReadRect clipped = wanted;
  const uint32_t clip = clipReadRectToFramebuffer(read->state, wanted, clipped);
  // The op is changed only for a partial clip; results 0 and 2 leave its rectangle as it was.
  if (clip != 1)
    return int32_t(clip);
  op.x = clipped.x0;
  op.y = clipped.y0;
  op.width = clipped.x1 - clipped.x0;
  op.height = clipped.y1 - clipped.y0;
  // The op stays in texels while the copier counts elements: 10 texels with a multiplier of 4 give
  // a copier width of 40.
  width = op.width * multiplier;
  height = op.height;
  // The offsets are taken against the saved rectangle, as the op's own x and y already hold the
  // clipped values.
  if (destination.data)
    destination.data += int64_t(clipped.x0 - wanted.x0) * multiplier * destination.bytesPerTexel +
                        int64_t(clipped.y0 - wanted.y0) * destination.rowPitch;
  return 1;
}

int32_t CpuMemcpyExecutor::clientImageIndex(const PixelOpOperand& client) const {
  return client.getMappingFlag() ? 0 : op.imageIndex;
}

void CpuMemcpyExecutor::placeMapped(RowCopier& copier) const {
  if (tiling_ != SurfaceLinear)
    copier.placeInTiledSurface(tiling_, firstRow_, byteX_);
}

void CpuMemcpyExecutor::copyOperandToOperand() const {
  const auto* from = static_cast<const uint8_t*>(source->getMappedPointer());
  auto* to = static_cast<uint8_t*>(destination->getMappedPointer());
  // The texels are the source operand's: a temporary holds its own layout.
  const FormatId layout = FormatId(source->getFormatId() >= 0 ? source->getFormatId() : op.srcFormat);
  const FormatInfo* info = memcpyFormatInfo(layout);
  // The record must be known to be present before its texel size is read below.
  if (!from || !to || !info || op.width <= 0 || op.height <= 0)
    return;
  const bool oneBit = isOneBitLayout(layout);
  const int64_t fromPitch = oneBit ? (int64_t(source->getRowPitch()) + 7) >> 3 : source->getRowPitch();
  const int64_t toPitch = oneBit ? (int64_t(destination->getRowPitch()) + 7) >> 3 : destination->getRowPitch();
  const int64_t tight = int64_t(op.width) * info->bytesPerPixel;
  // Equal tight pitches allow a single copy of the whole image; any other pitch pair needs the row
  // loop, which leaves row padding untouched.
  if (fromPitch == tight && toPitch == fromPitch) {
    std::memcpy(to, from, size_t(tight * op.height));
    return;
  }
  // One-bit rows are measured in bits and rounded up, so 10 texels copy 2 bytes per row.
  const size_t rowBytes = oneBit ? (size_t(op.width) + 7) >> 3 : size_t(tight);
  for (int32_t r = 0; r < op.height; ++r, from += fromPitch, to += toPitch)
    std::memcpy(to, from, rowBytes);
}

void CpuMemcpyExecutor::run() {
  // Both operands are required in every mode, even for the framebuffer read, which takes its
  // pixels from the op's surface and not from the source operand.
  if (!source || !destination)
    return;
  switch (mode) {
  case CpuMemcpyUnpack:
  case CpuMemcpyUnpackAlso: {
    UnpackRowCopier copier(op.context);
    // A client layout without a record ends the run before anything is written.
    if (!copier.describeClientImage(op.width, op.height, clientImageIndex(*source), FormatId(op.srcFormat), 1,
                                    static_cast<uint8_t*>(source->getMappedPointer())))
      return;
    copier.describeSurfaceImage(FormatId(op.dstFormat), surfacePitch, static_cast<uint8_t*>(destination->getMappedPointer()));
    placeMapped(copier);
    copier.copyRows();
    return;
  }
  case CpuMemcpyPack: {
    // Tested before the sink, so when both are given the framebuffer read is the one that runs.
    if (clipToReadFramebuffer) {
      PackRowCopier copier(op.context);
      // The result 2 must keep copyRows from running: the copier may then hold an unclipped or
      // half-described copy.
      if (copier.setUpFramebufferRead(op.x, op.y, op.width, op.height, FormatId(op.dstFormat), 1,
                                      static_cast<uint8_t*>(destination->getMappedPointer()), op.surface) != 2)
        copier.copyRows();
      return;
    }
    if (packSink) {
      // The sink's client image, width, height and swap unit come from its caller, possibly
      // already clipped, so only the mapped side is filled in here.
      packSink->describeSurfaceImage(FormatId(op.srcFormat), surfacePitch, static_cast<uint8_t*>(source->getMappedPointer()));
      placeMapped(*packSink);
      packSink->copyRows();
      return;
    }
    PackRowCopier copier(op.context);
    if (!copier.describeClientImage(op.width, op.height, clientImageIndex(*destination), FormatId(op.dstFormat), 1,
                                    static_cast<uint8_t*>(destination->getMappedPointer())))
      return;
    copier.describeSurfaceImage(FormatId(op.srcFormat), surfacePitch, static_cast<uint8_t*>(source->getMappedPointer()));
    placeMapped(copier);
    copier.copyRows();
    return;
  }
  case CpuMemcpyOperandToOperand:
    copyOperandToOperand();
    return;
  default:
    return;
  }
}

} // namespace qa
