// The record that names a part of a texture for an operation on its images
// (rendering, resolves, copies, aux-surface tracking): a level, face and
// layer, or a range of layers, of one texture; and the packed 32-bit id the
// surface-tracking tables key their entries by.
#pragma once

#include <cstdint>

namespace qa {

struct HvqResourceDesc;
struct TextureObject;

struct Subresource {
  int32_t level;
  /// Cube-map face 0-5; 0 for other targets.
  int32_t face;
  /// Array layer or 3D slice.
  int32_t layer;
  /// The texture's level-0 depth or layer count.
  int32_t depth;
  TextureObject* texture;
  uint32_t textureName;
  /// The texture's changeCount when the record was made or refreshed.
  uint32_t textureStamp;
  /// TextureTargetIndex; -1 when none is given.
  int32_t targetIndex;
  /// The record covers a range of layers or faces.
  uint8_t layered;
  /// The one layer (or face) addressed, or the first of a range.
  int32_t firstLayer;
  /// The last layer of a range; 0 when not layered.
  int32_t lastLayer;

  /// Recomputes layered, firstLayer and lastLayer from the target index,
  /// level, face, layer and depth: 3D layered covers 0 to
  /// (depth >> level) - 1, a cube with allFaces 0 to 5, the arrays 0 to
  /// depth - 1; a single image addresses its layer (its face for cube
  /// maps). Buffer textures keep their range; other targets address
  /// layer 0.
  void setLayerRange(bool layered, bool allFaces);
};

/// Zeroes every field.
void clearSubresource(Subresource& record);

/// Fills the record for an operation on an image of texture; layered asks
/// for the whole layer range of the level, allFaces (cube maps) for all six
/// faces.
void initTextureSubresource(Subresource& record, TextureObject* texture, int32_t level,
                            int32_t face, int32_t layer, bool layered, bool allFaces);

/// Fills the record from a packed id (null: level, face and layer 0) and
/// the memory-layer description of the surface behind it: no name and
/// stamp, the target index and first layer from the description's
/// dimension and array size; lastLayer 0.
void initSubresourceFromPackedId(Subresource& record, const uint32_t* packedId,
                                 const HvqResourceDesc& description, TextureObject* texture);

/// The packed id: bits 0-3 level, 4-6 face, 7-20 layer; a layered record
/// packs its first layer and no face.
uint32_t packSubresourceId(const Subresource& record);

/// End of use after an operation; there is nothing to give back.
inline void releaseSubresource(Subresource&) {}

} // namespace qa
