/*
 * Works out, in checked 64-bit arithmetic, how large an image is in client memory and in its list
 * copy. One function gives the row, slice and total strides for both sides, the other the distance
 * to the last byte read from the client. Both share the client row stride helper and write their
 * result only on success, so a false return leaves the caller's output as it was.
 */
#include "core/draw/DisplayListSizes.h"

namespace qa {

namespace {

// Zero and negative settings count as 0, which keeps a negative skip from wrapping to a huge
// unsigned value.
uint64_t listUnpackCount(int32_t value) { return value > 0 ? uint64_t(value) : 0; }

/// The client row stride of rowPixels pixels under the unpack alignment.
bool listClientRowBytes(uint64_t rowPixels, uint64_t texel, bool oneBit, const PixelStoreState& unpack,
                    uint64_t& out) {
  uint64_t row = 0;
  if (oneBit)
    row = (rowPixels + 7) / 8;
  else if (!listSizeProduct(rowPixels, texel, row))
    return false;
  // With 5 pixels of 3 bytes and alignment 4, the 15 bytes become a stride of 16.
  out = listSizeRoundUp(row, listUnpackCount(unpack.alignment));
  return true;
}

} // namespace

bool listImageSizes(uint64_t w, uint64_t h, uint64_t d, uint64_t texel, bool oneBit, uint64_t copyAlignment,
                    const PixelStoreState& unpack, ListImageSizes& out) {
  const uint64_t rowLength = unpack.rowLength > 0 ? uint64_t(unpack.rowLength) : w;
  const uint64_t imageHeight = unpack.imageHeight > 0 ? uint64_t(unpack.imageHeight) : h;
  ListImageSizes sizes;
  uint64_t row = 0;
  if (oneBit)
    row = (w + 7) / 8;
  else if (!listSizeProduct(w, texel, row))
    return false;
  // The copy's row comes from w, not from the row length, so client pixels beyond the width take
  // no room in the list.
  sizes.copyRow = listSizeRoundUp(row, copyAlignment);
  if (!listClientRowBytes(rowLength, texel, oneBit, unpack, sizes.sourceRow) ||
      !listSizeProduct(sizes.copyRow, h, sizes.slice) || !listSizeProduct(sizes.slice, d, sizes.total) ||
      !listSizeProduct(sizes.sourceRow, imageHeight, sizes.sourceSlice))
    return false;
  if (sizes.copyRow > uint64_t(INT32_MAX) || sizes.sourceRow > uint64_t(INT32_MAX))
    return false;
  out = sizes;
  return true;
}

bool listClientImageEnd(uint64_t w, uint64_t h, uint64_t d, uint64_t texel, bool oneBit,
                        const PixelStoreState& unpack, uint64_t& out) {
  // An empty image reads nothing, whatever the skips. Returning here also keeps d - 1 and h - 1
  // below from wrapping.
  if (w == 0 || h == 0 || d == 0) {
    out = 0;
    return true;
  }
  const uint64_t rowLength = unpack.rowLength > 0 ? uint64_t(unpack.rowLength) : w;
  const uint64_t imageHeight = unpack.imageHeight > 0 ? uint64_t(unpack.imageHeight) : h;
  uint64_t row = 0, imageBytes = 0, images = 0, rows = 0, last = 0, end = 0;
  if (!listClientRowBytes(rowLength, texel, oneBit, unpack, row) || !listSizeProduct(imageHeight, row, imageBytes) ||
      !listSizeProduct(imageBytes, d - 1 + listUnpackCount(unpack.skipImages), images) ||
      !listSizeProduct(row, h - 1 + listUnpackCount(unpack.skipRows), rows))
    return false;
  // The last row ends at its last pixel, without padding. For a 2 x 2 x 1 image of 4-byte pixels,
  // alignment 4 and one skipped row, row is 8, rows is 8 x (1 + 1) = 16 and last is 8, so the end
  // is 24.
  const uint64_t pixels = w + listUnpackCount(unpack.skipPixels);
  if (oneBit)
    last = (pixels + 7) / 8;
  else if (!listSizeProduct(pixels, texel, last))
    return false;
  if (!listSizeSum(images, rows, end) || !listSizeSum(end, last, end))
    return false;
  out = end;
  return true;
}

} // namespace qa
