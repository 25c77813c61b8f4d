// What the texture image transfers share: the CPU mapping of a level where
// it lives, the mapping of the pixel buffer on the client side, the
// client and level images of one slice as the software converter walks
// them, and the encoding and decoding of levels stored in the blocks of
// the CPU's block codecs.
#pragma once

#include "core/pixel/SoftwareConverter.h"
#include "core/resources/StoreContext.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

class GpuResource;
struct BufferObject;
struct GlContext;
struct ImageLayout;
class PixelOp;
class PixelOpOperand;
struct PixelStoreState;
struct TextureImage;
struct TextureObject;

namespace pixel {

/// A rectangle of one slice of a mapped level: its rows start at row
/// firstRow, byte byteX of the mapping, whose rows are pitch bytes apart
/// and laid out as tiling says (a SurfaceTiling).
struct LevelRegion {
  uint8_t* base;
  int64_t pitch;
  uint8_t tiling;
  int64_t firstRow;
  int64_t byteX;
  FormatId format;
  int64_t texelBytes;
  int32_t width;
  int32_t height;
};

/// A level mapped for the CPU through the image's map count
/// (mapTextureImage): its system-memory copy as it is, or the texture's
/// GPU surface locked (for writing with \p write) and walked in its
/// tiling. The mapping ends when it goes; the level stays mapped while
/// another mapping of it remains.
class LevelMapping {
public:
  LevelMapping(GlContext* ctx, TextureObject* texture, const TextureImage& image, bool write);
  /// The level \p image of \p op's texture mapped by the operation's
  /// texture operand: its destination for a write, else its source.
  LevelMapping(PixelOp& op, const TextureImage& image, bool write);
  ~LevelMapping();
  LevelMapping(const LevelMapping&) = delete;
  LevelMapping& operator=(const LevelMapping&) = delete;
  bool mapped() const { return base_ != nullptr; }
  /// The width x height texels at (x, y) of slice \p slice (layer or
  /// depth slice); false when the level is not mapped or has no such
  /// slice.
  bool region(uint32_t slice, int32_t x, int32_t y, int32_t width, int32_t height, LevelRegion& out) const;
  /// The width x height texels at texel (x, y) of slice \p slice of a
  /// level stored in blocks: \p out addresses the block that holds (x, y)
  /// and its pitch one row of blocks, while its width and height stay in
  /// texels. (x, y) lies on the block grid. False as region() is.
  bool blockRegion(uint32_t slice, int32_t x, int32_t y, int32_t width, int32_t height, LevelRegion& out) const;

private:
  const TextureImage& image_;
  /// The texture and whether the level is written: a write into a split
  /// depth-stencil storage's level goes on into its stencil plane.
  TextureObject* texture_ = nullptr;
  GlContext* ctx_ = nullptr;
  bool write_ = false;
  /// The operation and operand that mapped the level; null for a mapping
  /// made directly.
  PixelOp* op_ = nullptr;
  PixelOpOperand* operand_ = nullptr;
  uint32_t face_ = 0;
  bool held_ = false;
  const ImageLayout* layout_ = nullptr;
  uint8_t* base_ = nullptr;
  uint8_t tiling_ = 0;
};

/// The buffer bound to pixel-buffer binding \p selector (kPixelStorePack
/// or kPixelStoreUnpack) when it has a name and a size above 0, else null.
BufferObject* boundPixelBuffer(const GlContext* ctx, uint32_t selector);

/// The pixel-buffer rules of a transfer of width x height x depth texels
/// of the reduced client layout (formatClass, typeCode) at offset
/// \p pixels into or out of the buffer bound to binding \p selector, when
/// one is bound and no display list is executing: a buffer mapped without
/// GL_MAP_PERSISTENT_BIT, an empty buffer, an offset that is not a
/// multiple of the type's element size or an image reaching past the
/// buffer's end is GL_INVALID_OPERATION. 0 when they pass.
GLenum checkPixelBufferRange(const GlContext* ctx, uint32_t selector, const void* pixels, int32_t width, int32_t height,
                             int32_t depth, uint32_t formatClass, uint32_t typeCode);

/// The same rules for compressed data of \p bytes bytes, whose offsets
/// have no element size.
GLenum checkCompressedPixelBufferRange(const GlContext* ctx, uint32_t selector, const void* pixels, int64_t bytes);

/// A pixel buffer's store mapped for the CPU; unmapped when it goes.
class PixelBufferMapping {
public:
  PixelBufferMapping(GlContext* ctx, BufferObject* buffer, uint32_t access);
  ~PixelBufferMapping();
  PixelBufferMapping(const PixelBufferMapping&) = delete;
  PixelBufferMapping& operator=(const PixelBufferMapping&) = delete;
  uint8_t* base() const { return base_; }

private:
  resources::StoreContext stores_;
  BufferObject* buffer_;
  uint8_t* base_ = nullptr;
};

/// Client image \p imageIndex of a transfer of width x height texels of
/// layout \p format from \p base, under the context's active record.
/// \p swapUnit receives the size of the units whose bytes the record
/// reverses (0 none). False for a layout without a record.
bool describeClientSlice(const GlContext* ctx, int32_t width, int32_t height, int32_t imageIndex, FormatId format,
                         uint8_t* base, PixelConvImage& out, uint32_t& swapUnit);

/// The FormatId a level's texels are stored in; -1 for none.
int32_t levelFormatId(const TextureImage& image);

/// Whether the level lives in a system-memory copy of its own rather than
/// in the texture's GPU surface.
bool levelInSystemCopy(const TextureImage& image);

/// Whether two layouts store the same bytes: the same layout, or one the
/// other's equivalent. A transfer between them copies rows verbatim
/// whichever path carries it.
bool layoutsShareBytes(int32_t first, int32_t second);

/// Copies the client image into the level region (\p client's first
/// region width x height texels): the rows' bytes verbatim when
/// \p plainCopy and both layouts have the same texel size, else through
/// the software converter; the client's \p swapUnit units byte-reversed
/// on the way. False, nothing written, for a pair the converter refuses or
/// when the staging rows cannot be had.
bool writeLevelRows(const PixelConvImage& client, const LevelRegion& level, bool plainCopy, uint32_t swapUnit);

/// The reverse: the level region into the client image.
bool readLevelRows(const LevelRegion& level, const PixelConvImage& client, bool plainCopy, uint32_t swapUnit);

/// Converts one slice of \p op (its imageIndex) between its client
/// operand, whose data the caller has set, and the level region through
/// the executor of its path (the CPU conversion loops on path 7, the
/// format converter otherwise) under \p store: into the level with
/// \p upload, out of it otherwise. A region in a tiled mapping is
/// converted through linear staging rows. A level stored in blocks (a
/// blockRegion()) is walked row of blocks by row of blocks: an upload is
/// encoded by the converter's compression stages, the client's texels
/// stored as given (an sRGB level is not encoded into). False, nothing
/// written, when the staging cannot be had or the level's pitch exceeds
/// 32 bits.
bool convertLevelRegion(PixelOp& op, const LevelRegion& level, const PixelStoreState& store, bool upload);

/// Copies one slice of \p op (its imageIndex) between its client operand,
/// whose data the caller has set, and the level region with the CPU copy
/// executor: the rows as they are, the client's units byte-reversed when
/// the active record asks for it; into the level with \p upload, out of
/// it otherwise. A tiled region is copied in its tiling. False, nothing
/// copied, when the level's pitch exceeds 32 bits.
bool copyLevelRegion(PixelOp& op, const LevelRegion& level, bool upload);

/// Whether FormatId \p format is stored in blocks the CPU encodes and
/// decodes (the block codecs' formats).
bool isCpuBlockCodecFormat(int32_t format);

/// Encodes the client image into the blocks of a blockRegion() through the
/// converter's unpack chain, whose compression kernels cut it into blocks
/// (the active record's byte swap and the pixel transfer on the way). The
/// client is taken as linear: its colour is sRGB-encoded into an sRGB
/// level, as generated levels, drawn in linear floats, need. Partial
/// blocks at the image's edge hold only the client's texels. False,
/// nothing written, when the chain or its staging cannot be had.
bool encodeLevelBlocks(GlContext* ctx, const PixelConvImage& client, const LevelRegion& blocks);

/// The blocks a region of \p size texels from \p first covers along one
/// axis of blocks \p block texels wide: the first block and their number.
struct BlockSpan {
  int32_t first;
  int32_t count;
};
BlockSpan blockSpan(int32_t first, int32_t size, int32_t block);

/// The uncompressed layout blocks are encoded from for a client layout:
/// four bytes (322) for byte and 8888 clients, four floats (343) for the
/// others.
int32_t blockSourceLayout(int32_t sourceFormat);

/// Encodes one slice of an upload into a blockRegion(): the client's
/// texels converted into the uncompressed layout of blockSourceLayout
/// (the pixel transfer and the byte swap on the way), then encoded by the
/// block-compression executor with \p op's region in blocks for the
/// step (restored after) and written into the level row of blocks by row
/// of blocks. Every client type is stored as given: an upload into an
/// sRGB level is not encoded. False, nothing written, when the chain or
/// the images cannot be had.
bool compressLevelRegion(PixelOp& op, const PixelConvImage& client, const LevelRegion& blocks);

/// The reverse: the blocks of a blockRegion() decoded into the client
/// image through the converter's pack chain (pixel transfer and byte swap
/// included).
bool decodeLevelBlocks(GlContext* ctx, const LevelRegion& blocks, const PixelConvImage& client);

} // namespace pixel
} // namespace qa
