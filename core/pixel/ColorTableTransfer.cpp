/*
 * Moves colour-table entries between client pixels and a texture's table by treating the table as
 * a one-row linear image, so the general row reader and writer do the conversion. The two outer
 * entry points check the range against the bound pixel buffer, map that buffer or take the pointer
 * as client memory, and hand a plain address to the inner transfer. That transfer puts the pack or
 * unpack record in force, describes the client row, checks that the two layouts can be converted
 * and copies. Writing first gives the table storage of its own, while reading leaves the table as
 * it is.
 */
#include "core/pixel/ColorTableTransfer.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/RowCopy.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/resources/BufferObject.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"

#include <cstdlib>
#include <cstring>

namespace qa::pixel {
namespace {

/// What a table that never had entries of its own holds: one entry of
/// zeros, wide enough for every entry layout.
constexpr uint8_t kDefaultColorTableEntry[16] = {};

/// The bytes of one entry of \p table; 0 for a table without a layout.
uint32_t entryBytes(const TexturePalette& table) {
  // The zero result doubles as a guard: both transfers return on it before calling entryRegion,
  // which dereferences table.format without a test.
  const FormatInfo* info = table.format ? lookupFormatInfo(uint32_t(table.format->formatId)) : nullptr;
  return info ? info->bytesPerPixel : 0;
}

const uint8_t* entriesOf(const TexturePalette& table) {
  return table.data ? static_cast<const uint8_t*>(table.data) : kDefaultColorTableEntry;
}

/// Entries first to first + count - 1 of \p table as a one-row region.
LevelRegion entryRegion(const TexturePalette& table, const uint8_t* entries, int32_t first, int32_t count) {
  // Held in 64 bits so that the products below are not computed in 32. With 4-byte entries in a
  // table 256 wide, a run starting at entry 16 gets byteX 64 and pitch 1024.
  const int64_t bytes = entryBytes(table);
  LevelRegion region{};
  // The region type takes a writable base, so constness is dropped here; on the read path the
  // region is only handed to readLevelRows.
  region.base = const_cast<uint8_t*>(entries);
  region.pitch = bytes * table.width;
  region.tiling = SurfaceLinear;
  region.byteX = bytes * first;
  region.format = FormatId(table.format->formatId);
  region.texelBytes = bytes;
  region.width = count;
  region.height = 1;
  return region;
}

/// The table's entries as its own allocation, the current ones copied in;
/// null when they cannot be allocated.
uint8_t* ownEntries(TexturePalette& table) {
  if (table.ownsData)
    return static_cast<uint8_t*>(table.data);
  const size_t bytes = size_t(entryBytes(table)) * size_t(table.width);
  auto* entries = static_cast<uint8_t*>(std::malloc(bytes));
  if (!entries)
    return nullptr;
  // Borrowed entries are copied in full, because an update may replace only part of the table and
  // the rest must keep its values.
  if (table.data)
    std::memcpy(entries, table.data, bytes);
  else
    std::memset(entries, 0, bytes);
  // The old pointer is dropped without being freed, since the table did not own it. Pointer and
  // flag change together, and only after the allocation succeeded, so a failure leaves the table
  // as it was.
  table.data = entries;
  table.ownsData = 1;
  return entries;
}

/// Whether the converter carries pixels of layout \p from into layout
/// \p to; a pair it does not is left unwritten.
bool convertible(int32_t from, int32_t to) {
  // Direction matters: updates ask for client to table, reads for table to client.
  return layoutsShareBytes(from, to) || canConvertFormats(FormatId(from), FormatId(to));
}


} // namespace

void updateColorSubTable(GlContext* ctx, TexturePalette& table, int32_t start, int32_t count, uint32_t formatClass,
                         uint32_t typeCode, const uint8_t* source) {
  if (!source) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Tested after the null source, so a null pointer with a count of 0 still records
  // GL_INVALID_VALUE.
  if (entryBytes(table) == 0 || count == 0)
    return;
  uint8_t* entries = ownEntries(table);
  if (!entries) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // Must precede describeClientSlice, which is not passed the record, and stays in force until the
  // function returns.
  const ActivePixelStoreScope hold(ctx, ctx->pixelTransfer.unpack);
  PixelConvImage client{};
  uint32_t swapUnit = 0;
  if (!describeClientSlice(ctx, count, 1, 0, clientLayoutId(formatClass, typeCode), const_cast<uint8_t*>(source),
                           client, swapUnit))
    return;
  const LevelRegion region = entryRegion(table, entries, start, count);
  // An unsupported pair ends without a GL error; by now the table may own its entries, but their
  // values are unchanged.
  if (!convertible(client.format, region.format))
    return;
  if (!writeLevelRows(client, region, layoutsShareBytes(client.format, region.format), swapUnit))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

void readColorTable(GlContext* ctx, const TexturePalette& table, uint32_t formatClass, uint32_t typeCode,
                    uint8_t* destination) {
  // Unlike the update, a null destination is ignored without recording an error.
  if (!destination || entryBytes(table) == 0)
    return;
  const ActivePixelStoreScope hold(ctx, ctx->pixelTransfer.pack);
  PixelConvImage client{};
  uint32_t swapUnit = 0;
  if (!describeClientSlice(ctx, table.width, 1, 0, clientLayoutId(formatClass, typeCode), destination, client,
                           swapUnit))
    return;
  const LevelRegion region = entryRegion(table, entriesOf(table), 0, table.width);
  if (!convertible(region.format, client.format))
    return;
  if (!readLevelRows(region, client, layoutsShareBytes(region.format, client.format), swapUnit))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

void colorSubTableFrom(GlContext* ctx, TexturePalette& table, int32_t start, int32_t count, uint32_t formatClass,
                       uint32_t typeCode, const void* data) {
  // The image runs from the first entry, so the buffer must hold start +
  // count of them.
  if (const GLenum error =
          checkPixelBufferRange(ctx, kPixelStoreUnpack, data, start + count, 1, 1, formatClass, typeCode)) {
    recordGlError(ctx, error);
    return;
  }
  BufferObject* buffer = ctx->displayListExecution ? nullptr : boundPixelBuffer(ctx, kPixelStoreUnpack);
  if (!buffer) {
    updateColorSubTable(ctx, table, start, count, formatClass, typeCode, static_cast<const uint8_t*>(data));
    return;
  }
  // Has to outlive the transfer below, which works directly on the mapped address.
  const PixelBufferMapping mapping(ctx, buffer, GL_READ_ONLY);
  if (!mapping.base()) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // With a buffer bound, data is a byte offset, so a null pointer means the start of the buffer
  // and is valid.
  updateColorSubTable(ctx, table, start, count, formatClass, typeCode, mapping.base() + uintptr_t(data));
}

void colorTableInto(GlContext* ctx, const TexturePalette& table, uint32_t formatClass, uint32_t typeCode,
                    int64_t bufSize, void* data) {
  if (const GLenum error =
          checkPixelBufferRange(ctx, kPixelStorePack, data, table.width, 1, 1, formatClass, typeCode)) {
    recordGlError(ctx, error);
    return;
  }
  const int64_t extent = computeClientImageOffset(ctx, kPixelStorePack, table.width, 1, 1, typeCode, formatClass);
  // Applies to client memory and pixel buffers alike, before anything is written. If the extent is
  // 1024, a bufSize of 1023 is refused and 1024 passes; a negative extent is refused whatever the
  // size.
  if (extent < 0 || bufSize < extent) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  BufferObject* buffer = ctx->displayListExecution ? nullptr : boundPixelBuffer(ctx, kPixelStorePack);
  if (!buffer) {
    readColorTable(ctx, table, formatClass, typeCode, static_cast<uint8_t*>(data));
    return;
  }
  const PixelBufferMapping mapping(ctx, buffer, GL_WRITE_ONLY);
  if (!mapping.base()) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  readColorTable(ctx, table, formatClass, typeCode, mapping.base() + uintptr_t(data));
}

} // namespace qa::pixel
