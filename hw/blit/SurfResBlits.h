//===- hw/blit/SurfResBlits.h - Shaders and rectangles of the surface copies ===//
//
// The copies the aux-surface state machines ask for move one image of a
// surface into another image of the same surface: the main image, the
// alternate image kept for sampling, and the single-sample secondary
// image. Each is one internal blit whose shader follows from the sample
// count and the dimensionality of the states, and whose rectangle covers
// the whole destination. This is the choice of those shaders and
// rectangles; the calls of the engine live with the surfaces above.
//
// A sample count without a shader gives kNoSurfResShader, an id the engine
// refuses without writing anything.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfaceRecords.h"
#include "hw/blit/BlitRequest.h"

#include <cstdint>

namespace qa {

/// No shader serves the sample count.
constexpr uint32_t kNoSurfResShader = ~uint32_t(0);

/// Channel 0 of the main image into the alternate image, by the source's
/// sample count and whether the destination state is one-dimensional.
uint32_t copyToSamplingAlternateShader(uint32_t samples, bool oneDimensional);
/// Channel 0 of the alternate image back into the main image.
uint32_t copyFromSamplingAlternateShader(bool sourceOneDimensional);
/// Channel 0 of the main image into the secondary image, by the source's
/// sample count.
uint32_t copyToSecondaryShader(uint32_t samples, bool destinationOneDimensional);

/// The secondary image back into the main image: the shader, and the size
/// the destination is drawn as. A multisampled destination is written as
/// the single-sample grid of its sample layout, every vertex carrying a
/// quarter of the level-0 width as srcZ.
struct SecondaryCopyGrid {
  uint32_t shaderId;
  uint32_t width, height;
  float srcZ;
};
SecondaryCopyGrid copyFromSecondaryGrid(uint32_t samples, bool sourceOneDimensional, uint32_t levelWidth,
                                        uint32_t levelHeight);

/// The classes of GL internal formats the colour resolve picks its shader
/// by.
enum class ResolveFormatClass : uint8_t { Float, Uint32, UintSmall, Sint32, SintSmall };
ResolveFormatClass resolveFormatClass(uint32_t glInternalFormat);
/// The resolve of a multisampled colour image into the secondary image:
/// the averaging, MCS-reading (float with an aux surface) or sample-0
/// (integer) shader of the count.
uint32_t resolveColorShader(uint32_t samples, ResolveFormatClass formatClass, bool sourceHasAux);
/// Whether the resolve shader reads the MCS and so needs the clear colour
/// for pixels still fast-cleared.
bool resolveShaderTakesClearColor(uint32_t shaderId);

/// A rectangle of \p width x \p height pixels with source coordinates in
/// texels: vertex 0 (width, height, width, srcHeight, srcZ, srcW), vertex 1
/// (0, height, 0, srcHeight, srcZ, srcW), vertex 2 at the origin.
BlitTransform texelRectangle(float width, float height, float srcHeight, float srcZ, float srcW);
/// A rectangle of \p width x \p height pixels with normalised source
/// coordinates and srcW 1.
BlitTransform normalisedRectangle(float width, float height);

/// The most rows one burst of a whole-allocation copy covers: the tallest
/// surface the 14-bit height field holds.
constexpr uint64_t kAllocationBurstRows = 16384;

/// \p in with its rotation cleared; a rotation of 90 or 270 degrees
/// exchanges the width and the height.
void unrotateSurfaceStateCopy(SurfaceState* out, const SurfaceState* in);

} // namespace qa
