//===- platform/gpu/kernels/Sampling.h - Texture sampling by GL's rules ---===//
//
// What the sampler unit does for the sampling intrinsics: the level of
// detail from the coordinates' derivatives (or a bias or an explicit
// level), mip selection, the wrap modes, nearest and linear filtering,
// depth comparison, cube-face selection and gathers, all on texels read
// through KernelImage. The rules are GL's texture minification and
// magnification rules, with the level of detail computed as the larger of
// the two derivative lengths (the scale factor GL allows).
//
//===----------------------------------------------------------------------===//
#ifndef QA_PLATFORM_GPU_KERNELS_SAMPLING_H
#define QA_PLATFORM_GPU_KERNELS_SAMPLING_H

#include "platform/gpu/kernels/KernelRuntime.h"

#include <cstdint>

namespace qa::gpu {

enum class LodSource : uint8_t { Implicit, Bias, Explicit, Gradients };

/// One lookup.
struct SampleInput {
  /// u, v, r: normalised coordinates, or a cube direction.
  float coord[3] = {0.0f, 0.0f, 0.0f};
  /// Array layer (rounded to the nearest layer).
  float layer = 0.0f;
  int32_t offset[3] = {0, 0, 0};
  LodSource lod = LodSource::Implicit;
  /// The bias or the explicit level.
  float lodValue = 0.0f;
  /// d/dx and d/dy of the coordinates (implicit and explicit gradients).
  float gradX[3] = {0.0f, 0.0f, 0.0f};
  float gradY[3] = {0.0f, 0.0f, 0.0f};
  bool compare = false;
  float reference = 0.0f;
  /// The component a gather returns of the four texels; -1 for a filter.
  int32_t gatherChannel = -1;
};

/// The level of detail before and after the bias and the sampler's
/// clamps, from the derivatives (scaled to texels of the base level).
struct LevelOfDetail {
  float unclamped = 0.0f;
  float clamped = 0.0f;
};
LevelOfDetail levelOfDetail(const ImageShape &shape, const SamplerDescription &sampler, const SampleInput &in);

/// Whether a lookup's result can depend on its level of detail, and so on
/// the coordinates' derivatives: not when the minification and
/// magnification filters agree, only the base level is read (one level,
/// or no mip filter) and no anisotropic lookups spread along the
/// footprint. A lookup that cannot skips the quad's meeting for them.
bool levelOfDetailMatters(const ImageShape &shape, const SamplerDescription &sampler);

/// The four result words of the lookup (floats; integers for integer
/// formats, which are read unfiltered); false when a texel cannot be read.
bool sampleImage(const KernelImage &image, const SamplerDescription &sampler, const SampleInput &in,
                 uint32_t out[4]);
/// The same, for a caller that holds the image's shape already.
bool sampleImage(const KernelImage &image, const ImageShape &shape, const SamplerDescription &sampler,
                 const SampleInput &in, uint32_t out[4]);

/// The face (0 to 5: +x, -x, +y, -y, +z, -z) a cube direction selects and
/// the face coordinates s and t in [0, 1].
void cubeFace(const float direction[3], uint32_t &face, float &s, float &t);

/// The texel index \p i wraps to in a level of \p size texels; -1 for the
/// border.
int32_t wrapTexel(TexelWrap wrap, int32_t i, int32_t size);

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_KERNELS_SAMPLING_H
