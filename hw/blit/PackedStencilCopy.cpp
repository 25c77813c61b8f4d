// The views, shaders and written channels of the copies between a packed
// depth-stencil image and its separate stencil.
#include "hw/blit/PackedStencilCopy.h"

namespace qa {
namespace {

/// One packed layout: how the packed image is read (the stencil byte in
/// channel 1, or the image already 8-bit) and written back.
struct PackedLayoutRow {
  int32_t formatId;
  uint32_t readFormat;
  uint32_t readShader1D, readShader;
  uint32_t writeFormat;
  PackedStencilChannel writeChannel;
};

constexpr PackedLayoutRow kPackedLayouts[] = {
    // 24-bit depth with 8-bit stencil: the stencil is the top byte.
    {433, 218, 74, 75, 203, PackedStencilChannel::Alpha},
    // 32-bit float depth with 8-bit stencil: the stencil follows the depth.
    {435, 137, 74, 75, 135, PackedStencilChannel::Green},
    // 8-bit stencil alone.
    {436, 323, 64, 65, 323, PackedStencilChannel::Red},
};

constexpr int32_t kLayoutsWithoutStencilCopy[] = {431, 432, 434};

/// The shaders that replicate red of a separate stencil into the packed
/// image, by its sample count.
struct ReplicateRow {
  uint32_t samples;
  uint32_t shader1D, shader;
};

constexpr ReplicateRow kReplicateShaders[] = {{1, 76, 77}, {4, 78, 80}, {8, 79, 81}};

const PackedLayoutRow* layoutRow(int32_t formatId) {
  for (const PackedLayoutRow& row : kPackedLayouts)
    if (row.formatId == formatId)
      return &row;
  return nullptr;
}

} // namespace

bool planPackedStencilIntoSeparate(int32_t formatId, bool packedIsOneDimensional, PackedStencilCopyPlan& out) {
  const PackedLayoutRow* row = layoutRow(formatId);
  if (!row)
    return false;
  out = {row->readFormat, packedIsOneDimensional ? row->readShader1D : row->readShader, PackedStencilChannel::Red};
  return true;
}

bool planPackedStencilFromSeparate(int32_t formatId, uint32_t samples, bool separateIsOneDimensional,
                                   PackedStencilCopyPlan& out) {
  const PackedLayoutRow* row = layoutRow(formatId);
  if (!row)
    return false;
  for (const ReplicateRow& shader : kReplicateShaders)
    if (shader.samples == samples) {
      out = {row->writeFormat, separateIsOneDimensional ? shader.shader1D : shader.shader, row->writeChannel};
      return true;
    }
  return false;
}

bool packedLayoutHasNoStencilCopy(int32_t formatId) {
  for (int32_t id : kLayoutsWithoutStencilCopy)
    if (id == formatId)
      return true;
  return false;
}

} // namespace qa
