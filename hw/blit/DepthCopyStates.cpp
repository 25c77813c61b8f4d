// Rectangles and shader ids of the copies between a depth image and its
// float copy.
#include "hw/blit/DepthCopyStates.h"

namespace qa {
namespace {

constexpr uint32_t kSampledDepthCopyShader = 5;
constexpr uint32_t kPerSampleDepthCopyShader = 34;

} // namespace

uint32_t depthCopyShader(uint32_t samples) {
  return samples > 1 ? kPerSampleDepthCopyShader : kSampledDepthCopyShader;
}

BlitTransform depthCopyVertices(uint32_t width, uint32_t height, uint32_t samples) {
  const float w = float(width), h = float(height);
  // A per-sample fetch addresses texels; a sampled read, the unit square.
  const float across = samples > 1 ? w : 1.0f;
  const float down = samples > 1 ? h : 1.0f;
  BlitTransform vertices{};
  vertices.vertices[0] = {w, h, across, down, 0.0f, 1.0f};
  vertices.vertices[1] = {0, h, 0, down, 0.0f, 1.0f};
  vertices.vertices[2] = {0, 0, 0, 0, 0.0f, 1.0f};
  return vertices;
}

} // namespace qa
