// Where each image of a texture lies inside the GPU resource of its
// storage. A view addresses the levels and layers of the storage it shares
// counted from its own first level and layer, so the same level of two
// views of one storage can lie at different offsets.
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
struct ImageLayout;
struct TextureObject;

/// One entry of an image's offset table, per layer or slice.
struct ImageOffsetEntry {
  /// Byte offset for CPU access.
  uint64_t lockOffset;
  /// Tile-aligned byte offset and the position inside that tile.
  uint64_t renderOffset;
  uint32_t renderX;
  uint32_t renderY;
};
static_assert(sizeof(ImageOffsetEntry) == 24, "an offset entry fills a 24-byte slot");

/// Sets the number of entries of \p layout's offset table (the inline one
/// for at most one, else an allocation); false when out of memory, the
/// table unchanged.
bool resizeOffsetTable(ImageLayout& layout, uint32_t count);

/// Entry \p index of \p layout's offset table.
ImageOffsetEntry offsetEntry(const ImageLayout& layout, uint32_t index);

/// Fills the offset tables and row pitches of every face and level of
/// \p texture's storage levels from \p resource's layout, starting at the
/// texture's viewMinLevel and viewMinLayer; nothing for a resource without
/// a device layout. False when a table cannot be made or the layout refuses
/// a level or layer.
bool placeTextureImages(GpuResource& resource, TextureObject& texture);

/// Where layer \p layer of the image of face \p face and level \p level
/// lies in \p resource, another allocation laid out for \p texture's
/// storage (the second plane of a split storage): its lock offset and row
/// pitch, counted as placeTextureImages counts the images' own. False for
/// a resource without a device layout or a place the layout refuses.
bool placeImageLayerIn(const GpuResource& resource, const TextureObject& texture, uint32_t face, uint32_t level,
                       uint32_t layer, uint64_t& lockOffset, uint32_t& pitch);

} // namespace qa
