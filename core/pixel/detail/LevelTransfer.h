// What the texture image transfers share: the CPU mapping of a level where
// it lives, the mapping of the pixel buffer on the client side, and the
// client and level images of one slice as the software converter walks
// them.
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
struct TextureImage;
struct TextureObject;

namespace pixel {

/// A level mapped for the CPU: its system-memory copy as it is, or the
/// texture's GPU surface locked (for writing with \p write). Unlocked when
/// it goes.
class LevelMapping {
public:
  LevelMapping(GlContext *ctx, TextureObject *texture, const TextureImage &image, bool write);
  ~LevelMapping();
  LevelMapping(const LevelMapping &) = delete;
  LevelMapping &operator=(const LevelMapping &) = delete;
  /// The start of slice \p slice (layer or depth slice); null when the
  /// level could not be mapped or has no such slice.
  uint8_t *slice(uint32_t slice) const;
  bool mapped() const { return base_ != nullptr; }
  const ImageLayout &layout() const { return *layout_; }

private:
  GpuResource *resource_ = nullptr;
  const ImageLayout *layout_ = nullptr;
  uint8_t *base_ = nullptr;
};

/// The buffer bound to pixel-buffer binding \p selector (kPixelStorePack
/// or kPixelStoreUnpack) when it has a name and a size above 0, else null.
BufferObject *boundPixelBuffer(const GlContext *ctx, uint32_t selector);

/// The pixel-buffer rules of a transfer of width x height x depth texels
/// of the reduced client layout (formatClass, typeCode) at offset
/// \p pixels into or out of the buffer bound to binding \p selector, when
/// one is bound and no display list is executing: a buffer mapped without
/// GL_MAP_PERSISTENT_BIT, an empty buffer, an offset that is not a
/// multiple of the type's element size or an image reaching past the
/// buffer's end is GL_INVALID_OPERATION. 0 when they pass.
GLenum checkPixelBufferRange(const GlContext *ctx, uint32_t selector, const void *pixels, int32_t width, int32_t height,
                             int32_t depth, uint32_t formatClass, uint32_t typeCode);

/// A pixel buffer's store mapped for the CPU; unmapped when it goes.
class PixelBufferMapping {
public:
  PixelBufferMapping(GlContext *ctx, BufferObject *buffer, uint32_t access);
  ~PixelBufferMapping();
  PixelBufferMapping(const PixelBufferMapping &) = delete;
  PixelBufferMapping &operator=(const PixelBufferMapping &) = delete;
  uint8_t *base() const { return base_; }

private:
  resources::StoreContext stores_;
  BufferObject *buffer_;
  uint8_t *base_ = nullptr;
};

/// Client image \p imageIndex of a transfer of width x height texels of
/// layout \p format from \p base, under the context's active record.
/// \p swapUnit receives the size of the units whose bytes the record
/// reverses (0 none). False for a layout without a record.
bool describeClientSlice(const GlContext *ctx, int32_t width, int32_t height, int32_t imageIndex, FormatId format,
                         uint8_t *base, PixelConvImage &out, uint32_t &swapUnit);

/// The level side of a transfer: width x height texels of \p image's
/// layout from \p data, rows one level pitch apart.
PixelConvImage describeLevelSlice(const TextureImage &image, const ImageLayout &layout, int32_t width, int32_t height,
                                  uint8_t *data);

/// The FormatId a level's texels are stored in; -1 for none.
int32_t levelFormatId(const TextureImage &image);

/// Copies \p source into \p destination row by row: the rows' bytes
/// verbatim when \p plainCopy and both layouts have the same texel size,
/// else through the software converter. Bytes of \p swapUnit units are
/// reversed on the client side (\p swapSource: the source is the client).
/// False, nothing written, for a pair the converter refuses or when the
/// staging row cannot be had.
bool transferRows(const PixelConvImage &source, const PixelConvImage &destination, bool plainCopy, uint32_t swapUnit,
                  bool swapSource);

} // namespace pixel
} // namespace qa
