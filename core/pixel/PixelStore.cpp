/*
 * Keeps the pack and unpack records that say how client images lie in memory, and computes
 * addresses and extents from them. glPixelStorei looks a name up in a table, checks the value by
 * the entry's rule, writes one field and refreshes the flags derived from it. An
 * ActivePixelStoreScope can put another record in front of both for a time.
 * computeClientImageOffset works with or without such a record, while describeClientImage reads
 * the active one alone and so must run while one is installed.
 */
#include "core/pixel/PixelStore.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"

#include <GL/glcorearb.h>

#include <limits>

namespace qa {
namespace {

enum class StoreRule { Boolean, NonNegative, Alignment };
enum class StoreDerived { None, BlockWidth, BlockHeight, BlockDepth };

/// How one name is applied: where it writes in a record and its rule.
struct StoreName {
  GLenum name;
  bool unpack;
  int32_t PixelStoreState::*intField;
  uint8_t PixelStoreState::*flagField;
  StoreRule rule;
  StoreDerived derived;
};

// Overload resolution on the field's type picks the column: an int32_t member fills intField and
// leaves flagField null, a uint8_t member does the reverse. One of the two is therefore set in
// each entry, and glPixelStorei tests flagField to learn which type it writes.
constexpr int32_t PixelStoreState::*intFieldOf(int32_t PixelStoreState::*field) { return field; }
constexpr int32_t PixelStoreState::*intFieldOf(uint8_t PixelStoreState::*) { return nullptr; }
constexpr uint8_t PixelStoreState::*flagFieldOf(int32_t PixelStoreState::*) { return nullptr; }
constexpr uint8_t PixelStoreState::*flagFieldOf(uint8_t PixelStoreState::*field) { return field; }

// Each line of the included list yields two entries, pack then unpack, that differ only in name
// and direction.
constexpr StoreName kStoreNames[] = {
#define PIXEL_STORE_NAME(PackName, UnpackName, Field, Rule, Derived)                                            \
  {PackName, false, intFieldOf(&PixelStoreState::Field), flagFieldOf(&PixelStoreState::Field), StoreRule::Rule, \
   StoreDerived::Derived},                                                                                      \
      {UnpackName, true, intFieldOf(&PixelStoreState::Field), flagFieldOf(&PixelStoreState::Field),             \
       StoreRule::Rule, StoreDerived::Derived},
#include "core/pixel/PixelStoreNames.def"
};

const StoreName* findStoreName(GLenum name) {
  for (const StoreName& entry : kStoreNames)
    if (entry.name == name)
      return &entry;
  return nullptr;
}

// A Boolean takes any value, negative ones too, since the write reduces it to zero or one.
bool acceptsValue(StoreRule rule, GLint value) {
  switch (rule) {
  case StoreRule::Boolean:
    return true;
  case StoreRule::NonNegative:
    return value >= 0;
  case StoreRule::Alignment:
    return value == 1 || value == 2 || value == 4 || value == 8;
  }
  return false;
}

// Must run after the field is written, as it reads the record's new values. A block width of 4
// with a block size of 0 still leaves row length and skip pixels flagged unset; both must be
// nonzero to clear the flags.
void recomputeCompressedFlags(PixelStoreState& record, StoreDerived derived) {
  switch (derived) {
  case StoreDerived::None:
    return;
  case StoreDerived::BlockWidth:
    record.compressedSkipPixelsUnset = record.compressedRowLengthUnset =
        record.compressedBlockWidth == 0 || record.compressedBlockSize == 0;
    return;
  case StoreDerived::BlockHeight:
    record.compressedSkipRowsUnset = record.compressedImageHeightUnset = record.compressedBlockHeight == 0;
    return;
  case StoreDerived::BlockDepth:
    record.compressedSkipImagesUnset = record.compressedBlockDepth == 0;
    return;
  }
}

/// The row bytes of a layout with \p rowPixels pixels of \p bytesPerPixel
/// (or bits, for one-bit layouts) rounded up to the alignment.
int64_t alignedRowBytes(int64_t rowPixels, int64_t bytesPerPixel, bool bitmap, int32_t alignment) {
  int64_t row = rowPixels * bytesPerPixel;
  if (bitmap)
    row = (row + 7) / 8;
  // An alignment of zero or less counts as 1, which keeps the remainder from dividing by zero.
  // Five 3-byte pixels give 15 bytes; at alignment 4 the remainder is 3 and the row becomes 15 + 4
  // - 3 = 16.
  const int64_t a = alignment > 0 ? alignment : 1;
  const int64_t remainder = row % a;
  return remainder ? row + a - remainder : row;
}

} // namespace

// An outer scope wins: a nested one finds a record active, installs nothing and so clears nothing
// at its end. Only the record's address is kept, so the record must outlive the scope.
ActivePixelStoreScope::ActivePixelStoreScope(GlContext* ctx, const PixelStoreState& record)
    : ctx_(ctx), installed_(!ctx->pixelTransfer.activePixelStore) {
  if (installed_)
    ctx->pixelTransfer.activePixelStore = &record;
}

ActivePixelStoreScope::~ActivePixelStoreScope() {
  if (installed_)
    ctx_->pixelTransfer.activePixelStore = nullptr;
}

const PixelStoreState& pixelStoreFor(const GlContext* ctx, uint32_t selector) {
  if (ctx->pixelTransfer.activePixelStore)
    return *ctx->pixelTransfer.activePixelStore;
  return selector == kPixelStorePack ? ctx->pixelTransfer.pack : ctx->pixelTransfer.unpack;
}

namespace {

/// images × imageRows × row + rows × row + last, or INT64_MAX when the sum
/// or a product does not fit: no buffer holds such an image, and a wrapped
/// sum could look as if one did.
int64_t saturatedImageExtent(int64_t images, int64_t imageRows, int64_t row, int64_t rows, int64_t last) {
  int64_t imageBytes = 0, skippedImages = 0, rowBytes = 0, sum = 0, extent = 0;
  if (__builtin_mul_overflow(imageRows, row, &imageBytes) || __builtin_mul_overflow(images, imageBytes, &skippedImages) ||
      __builtin_mul_overflow(rows, row, &rowBytes) || __builtin_add_overflow(skippedImages, rowBytes, &sum) ||
      __builtin_add_overflow(sum, last, &extent))
    return std::numeric_limits<int64_t>::max();
  return extent;
}

} // namespace

// Gives the offset just past the image's last byte, with the final row unpadded. Width 5, height
// 2, depth 1, 3 bytes a pixel, alignment 4 and no skips give rows = 1 and 16 + 15 = 31. An unknown
// layout gives -1 and an extent that does not fit gives INT64_MAX, so neither is a real offset.
int64_t computeClientImageOffset(const GlContext* ctx, uint32_t selector, int32_t width, int32_t height,
                                 int32_t depth, uint32_t typeCode, uint32_t formatClass) {
  const PixelStoreState& record = pixelStoreFor(ctx, selector);
  const int64_t rowPixels = record.rowLength > 0 ? record.rowLength : width;
  const int64_t imageRows = record.imageHeight > 0 ? record.imageHeight : height;
  const int64_t images = int64_t(record.skipImages) + depth - 1;
  const int64_t rows = int64_t(record.skipRows) + height - 1;
  if (typeCode == TypeBitmap) {
    const int64_t row = alignedRowBytes(rowPixels, 1, true, record.alignment);
    return saturatedImageExtent(images, imageRows, row, rows, (int64_t(record.skipPixels) + width + 7) / 8);
  }
  const FormatInfo* info = lookupFormatInfo(clientLayoutId(formatClass, typeCode));
  if (!info)
    return -1;
  const int64_t pixel = info->bytesPerPixel;
  const int64_t row = alignedRowBytes(rowPixels, pixel, false, record.alignment);
  return saturatedImageExtent(images, imageRows, row, rows, (int64_t(record.skipPixels) + width) * pixel);
}

bool describeClientImage(const GlContext* ctx, int32_t width, int32_t height, int32_t imageIndex,
                         FormatId format, int32_t multiplier, uint8_t* base, ClientImageDescription& out) {
  const FormatInfo* info = lookupFormatInfo(format);
  if (!info)
    return false;
  const PixelStoreState& record = *ctx->pixelTransfer.activePixelStore;
  const int64_t texels = int64_t(width) * multiplier;
  int64_t rowTexels = int64_t(record.rowLength) * multiplier;
  const int64_t skipTexels = int64_t(record.skipPixels) * multiplier;
  if (rowTexels == 0)
    rowTexels = texels;
  const bool oneBit = info->typeCode == TypeBitmap;
  const int64_t bytes = info->bytesPerPixel;
  const int64_t pitch = alignedRowBytes(rowTexels, bytes, oneBit, record.alignment);
  const int64_t skipBytes = oneBit ? (skipTexels * bytes) >> 3 : skipTexels * bytes;
  const int64_t rows = record.imageHeight ? record.imageHeight : height;
  // With a pitch of 16, 10 rows an image, 2 skipped rows, 3 skipped bytes, no skipped images and
  // image index 1, the offset is 3 + 32 + 160 = 195.
  const int64_t offset =
      skipBytes + pitch * record.skipRows + pitch * rows * (int64_t(imageIndex) + record.skipImages);
  out.width = int32_t(texels);
  out.height = height;
  out.swapUnit = record.swapBytes ? info->swapSize : 0;
  out.image.format = format;
  out.image.bytesPerTexel = info->bytesPerPixel;
  out.image.data = base + offset;
  out.image.rowPitch = record.invertRows ? -pitch : pitch;
  return true;
}

void APIENTRY glPixelStorei(GLenum pname, GLint param) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx)
    return;
  const StoreName* entry = findStoreName(pname);
  if (!entry) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Both checks come before the first write, so a refused call leaves the record and the state
  // word as they were.
  if (!acceptsValue(entry->rule, param)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  PixelStoreState& record = entry->unpack ? ctx->pixelTransfer.unpack : ctx->pixelTransfer.pack;
  if (entry->flagField)
    record.*entry->flagField = param != 0;
  else
    record.*entry->intField = param;
  recomputeCompressedFlags(record, entry->derived);
  ctx->pixelPathStateWord |= entry->unpack ? kPixelPathUnpackStore : kPixelPathPackStore;
}

} // namespace qa
