// The pixel-store side of every transfer between client memory (or a pixel
// buffer) and a GPU image: glPixelStorei on the context's pack and unpack
// records, and what a transfer derives from the record it runs under: the
// bytes a client image spans and the row layout of its client side.
//
// A transfer names its record by setting the context's activePixelStore
// for its whole duration; every computation below that finds it set uses
// it, whatever direction the caller asked for. Offsets and byte counts are
// 64-bit: application-set skips and row lengths can make products that do
// not fit 32 bits, and a wrapped count would let a too-small buffer pass.
#pragma once

#include "core/resources/FormatInfo.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct PixelStoreState;

/// The buffer binding of a transfer's direction; any other selector means
/// unpack.
constexpr uint32_t kPixelStorePack = 2;
constexpr uint32_t kPixelStoreUnpack = 3;

/// What glPixelStorei ORs into the context's pixel-path change word.
constexpr uint32_t kPixelPathUnpackStore = 0x9;
constexpr uint32_t kPixelPathPackStore = 0x2;

/// Makes \p record the context's active record for a scope, unless a
/// transfer already named one; clears it again at the end of the scope
/// only when it set it.
class ActivePixelStoreScope {
public:
  ActivePixelStoreScope(GlContext* ctx, const PixelStoreState& record);
  ~ActivePixelStoreScope();
  ActivePixelStoreScope(const ActivePixelStoreScope&) = delete;
  ActivePixelStoreScope& operator=(const ActivePixelStoreScope&) = delete;

private:
  GlContext* ctx_;
  bool installed_;
};

/// The record a transfer of \p selector's direction uses: the active one
/// when a transfer set it, else pack or unpack.
const PixelStoreState& pixelStoreFor(const GlContext* ctx, uint32_t selector);

/// The bytes an image of width × height × depth pixels of the client
/// layout (formatClass, typeCode) spans from the client pointer to the end
/// of its last pixel, skips included, under the record of \p selector's
/// direction; INT64_MAX when that does not fit in 64 bits, -1 for a pair
/// without a client layout.
int64_t computeClientImageOffset(const GlContext* ctx, uint32_t selector, int32_t width, int32_t height,
                                 int32_t depth, uint32_t typeCode, uint32_t formatClass);

/// One side of a row copy: rows of \p format pixels from \p data on.
struct RowCopyImage {
  FormatId format;
  uint32_t bytesPerTexel;
  /// Start of one row to the start of the next; negative when the rows
  /// run towards lower addresses.
  int64_t rowPitch;
  uint8_t* data;
};

/// A client image as a row copier walks it.
struct ClientImageDescription {
  /// In texels, after the texel multiplier.
  int32_t width;
  int32_t height;
  /// The size of the units whose bytes are reversed: 0, 2 or 4.
  uint32_t swapUnit;
  RowCopyImage image;
};

/// The client image of one image (imageIndex) of a transfer under the
/// context's active record, which must be set. Widths, row lengths and
/// pixel skips are multiplied by \p multiplier (1, or 3 when a
/// three-component layout is copied as single-channel texels). False, the
/// description untouched, for a format without a record.
bool describeClientImage(const GlContext* ctx, int32_t width, int32_t height, int32_t imageIndex,
                         FormatId format, int32_t multiplier, uint8_t* base, ClientImageDescription& out);

} // namespace qa
