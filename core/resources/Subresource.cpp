// Subresource records: their layer ranges and packed ids.
#include "core/resources/Subresource.h"

#include "core/resources/TextureObject.h"
#include "memory/ResourceInfo.h"

#include <algorithm>

namespace qa {
namespace {

// The target indices whose layer ranges differ.
constexpr int32_t kIndex3D = 3;
// Of the targets listed here, setLayerRange gives each its own range rule except the two plain
// arrays and the multisample array, which share one. Other targets fall to its default case.
constexpr int32_t kIndexCube = 4;
constexpr int32_t kIndex1DArray = 6;
constexpr int32_t kIndex2DArray = 7;
constexpr int32_t kIndexBuffer = 8;
constexpr int32_t kIndex2DMultisampleArray = 10;
constexpr int32_t kIndexCubeArray = 11;

// The masks apply after shifting down when unpacking and before shifting up when packing. Level 3,
// face 2, layer 5 packs to 3 | 2 << 4 | 5 << 7 = 675. Larger values wrap: level 18 is stored as 2.
constexpr uint32_t kLevelBits = 0xF;
constexpr uint32_t kFaceBits = 0x7;
constexpr uint32_t kLayerBits = 0x3FFF;
constexpr uint32_t kFaceShift = 4;
constexpr uint32_t kLayerShift = 7;

void setRange(Subresource& record, int32_t first, int32_t last) {
  record.firstLayer = first;
  record.lastLayer = last;
  record.layered = 1;
}

// A negative layer becomes 0. lastLayer is 0 even when layer is 5, so a reader has to test layered
// before using it as the end of a range. layered itself is not written.
void setSingle(Subresource& record, int32_t layer) {
  record.firstLayer = std::max(layer, 0);
  record.lastLayer = 0;
}

} // namespace

// targetIndex becomes 0 here, not the -1 that stands for no target.
void clearSubresource(Subresource& record) { record = Subresource{}; }

void Subresource::setLayerRange(bool layered, bool allFaces) {
  Subresource& record = *this;
  switch (record.targetIndex) {
  case kIndex3D:
    // Slices halve with each level: depth 16 at level 2 gives 0 to 3. Depth 1 at level 3 shifts to
    // 0, and the max keeps the last slice at 0 instead of -1.
    if (layered)
      setRange(record, 0, std::max(0, (record.depth >> record.level) - 1));
    else
      setSingle(record, record.layer);
    return;
  case kIndexCube:
    if (allFaces)
      setRange(record, 0, 5);
    else
      setSingle(record, record.face);
    return;
  case kIndex1DArray:
  case kIndex2DArray:
  case kIndex2DMultisampleArray:
    if (layered)
      setRange(record, 0, std::max(0, record.depth - 1));
    else
      setSingle(record, record.layer);
    return;
  case kIndexCubeArray:
    // Either flag selects the whole array here, and the range ends at depth - 1 rather than at
    // face 5.
    if (layered || allFaces)
      setRange(record, 0, std::max(0, record.depth - 1));
    else
      setSingle(record, record.layer);
    return;
  case kIndexBuffer:
    return;
  default:
    record.firstLayer = 0;
    record.lastLayer = 0;
    return;
  }
}

void initTextureSubresource(Subresource& record, TextureObject* texture, int32_t level,
                            int32_t face, int32_t layer, bool layered, bool allFaces) {
  record.level = level;
  record.face = face;
  record.layer = layer;
  record.depth = texture->depth;
  record.texture = texture;
  record.textureName = texture->name;
  record.textureStamp = texture->changeCount;
  // Cleared before setLayerRange, which sets it to 1 for a range but never resets it. The other
  // inputs, targetIndex among them, must also be in place before that call.
  record.layered = 0;
  record.targetIndex = int32_t(texture->targetIndex);
  record.setLayerRange(layered, allFaces);
}

void initSubresourceFromPackedId(Subresource& record, const uint32_t* packedId,
                                 const HvqResourceDesc& description, TextureObject* texture) {
  const uint32_t id = packedId ? *packedId : 0;
  record.level = int32_t(id & kLevelBits);
  record.face = int32_t((id >> kFaceShift) & kFaceBits);
  record.layer = int32_t((id >> kLayerShift) & kLayerBits);
  record.texture = texture;
  record.textureName = 0;
  record.textureStamp = 0;
  record.targetIndex = -1;
  // The product gives the layer count of an array surface: arraySize 6 with depth 1 gives 6. The
  // 3D case replaces it with the depth alone.
  record.depth = int32_t(description.arraySize * description.depth);
  switch (description.type) {
  case Resource3D:
    record.depth = int32_t(description.depth);
    record.targetIndex = kIndex3D;
    record.firstLayer = std::max(record.layer, 0);
    break;
  case Resource1D:
  case Resource2D:
    // Without an array, the layer bits of the id do not reach firstLayer, although record.layer
    // still holds them.
    record.firstLayer = description.arraySize > 1 ? std::max(record.layer, 0) : 0;
    if (description.type == Resource1D)
      record.targetIndex = kIndex1DArray;
    else
      record.targetIndex = description.samples < 2 ? kIndex2DArray : kIndex2DMultisampleArray;
    break;
  case ResourceCube:
    if (description.arraySize > 1) {
      record.targetIndex = kIndexCube;
      record.firstLayer = std::max(record.layer, 0);
    } else {
      record.targetIndex = kIndexCubeArray;
      record.firstLayer = std::max(record.face, 0);
    }
    break;
  // An unlisted type keeps targetIndex at -1 and leaves firstLayer and lastLayer as the caller had
  // them.
  default:
    return;
  }
  record.lastLayer = 0;
}

uint32_t packSubresourceId(const Subresource& record) {
  const uint32_t level = uint32_t(record.level) & kLevelBits;
  if (record.layered) return level | ((uint32_t(record.firstLayer) & kLayerBits) << kLayerShift);
  return level | ((uint32_t(record.face) & kFaceBits) << kFaceShift) |
         ((uint32_t(record.layer) & kLayerBits) << kLayerShift);
}

} // namespace qa
