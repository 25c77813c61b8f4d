//===- hw/blit/SurfResBlits.cpp - Shaders and rectangles of the surface copies -===//
#include "hw/blit/SurfResBlits.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

constexpr uint32_t N = kNoSurfResShader;

/// The copies into the alternate image: one sample, 4 and 8 samples (2D,
/// then 1D each).
constexpr uint32_t kToAlternateSingle = 22;
// Counts of 4 and 8 have separate shaders for one-dimensional images; a single sample uses one id
// for both shapes.
constexpr uint32_t kToAlternate4 = 80, kToAlternate4OneDimensional = 78;
constexpr uint32_t kToAlternate8 = 81, kToAlternate8OneDimensional = 79;
/// The broadcast of channel 0 back into a single-sampled image.
constexpr uint32_t kBroadcast = 65, kBroadcastOneDimensional = 64;
constexpr uint32_t kToSecondarySingle = 71, kToSecondarySingleOneDimensional = 70;
constexpr uint32_t kToSecondary2Or4 = 72, kToSecondary8Or16 = 73;

/// The secondary image laid into the samples of 2, 4, 8 and 16-sample
/// images: the grid's size in levels and the shader.
struct SampleGridRow {
  uint32_t samples;
  uint32_t widthFactor, heightFactor;
  uint32_t shaderId;
};
// In each row widthFactor times heightFactor equals the sample count, so every sample gets its own
// place in the grid.
constexpr SampleGridRow kSampleGrids[] = {{2, 2, 1, 66}, {4, 2, 2, 67}, {8, 4, 2, 68}, {16, 4, 4, 69}};

/// The resolve shaders by sample count: float without and with an aux
/// surface, then uint32, uint-small, sint32, sint-small. Integers are never
/// averaged: at two samples they take sample 0 as well.
struct ResolveRow {
  uint32_t samples;
  uint32_t ids[6];
};
// The order of the ids must match the column numbers resolveColumn returns.
constexpr ResolveRow kResolveShaders[] = {
    {2, {35, 36, 57, 57, 57, 57}},
    {4, {37, 38, 42, 41, 40, 39}},
    {8, {43, 44, 48, 47, 46, 45}},
    {16, {49, 50, 54, 53, 52, 51}},
};
// These are the ids in column 1 of kResolveShaders, float with an aux surface. A changed id there
// has to be changed here too, or resolveShaderTakesClearColor stops recognising it.
constexpr uint32_t kResolveTakingClearColor[] = {36, 38, 44, 50};

struct FormatClassRow {
  uint32_t glInternalFormat;
  ResolveFormatClass formatClass;
};
constexpr FormatClassRow kResolveFormatClasses[] = {
    {GL_RGBA32UI, ResolveFormatClass::Uint32},   {GL_RGB32UI, ResolveFormatClass::Uint32},
    {GL_RGBA16UI, ResolveFormatClass::UintSmall}, {GL_RGB16UI, ResolveFormatClass::UintSmall},
    {GL_RGBA8UI, ResolveFormatClass::UintSmall},  {GL_RGB8UI, ResolveFormatClass::UintSmall},
    {GL_RGB10_A2UI, ResolveFormatClass::UintSmall}, {GL_RGBA32I, ResolveFormatClass::Sint32},
    {GL_RGB32I, ResolveFormatClass::Sint32},      {GL_RGBA16I, ResolveFormatClass::SintSmall},
    {GL_RGB16I, ResolveFormatClass::SintSmall},   {GL_RGBA8I, ResolveFormatClass::SintSmall},
    {GL_RGB8I, ResolveFormatClass::SintSmall},
};

/// The column of a class in kResolveShaders.
uint32_t resolveColumn(ResolveFormatClass formatClass, bool sourceHasAux) {
  // The aux surface only affects the float class; integer classes use the same shader with or
  // without one.
  switch (formatClass) {
  case ResolveFormatClass::Float: return sourceHasAux ? 1 : 0;
  case ResolveFormatClass::Uint32: return 2;
  case ResolveFormatClass::UintSmall: return 3;
  case ResolveFormatClass::Sint32: return 4;
  case ResolveFormatClass::SintSmall: return 5;
  }
  return 0;
}

} // namespace

uint32_t copyToSamplingAlternateShader(uint32_t samples, bool oneDimensional) {
  // Counts of 2 and 16 have no shader here and get N, although copyToSecondaryShader accepts both.
  switch (samples) {
  case 1: return kToAlternateSingle;
  case 4: return oneDimensional ? kToAlternate4OneDimensional : kToAlternate4;
  case 8: return oneDimensional ? kToAlternate8OneDimensional : kToAlternate8;
  default: return N;
  }
}

uint32_t copyFromSamplingAlternateShader(bool sourceOneDimensional) {
  return sourceOneDimensional ? kBroadcastOneDimensional : kBroadcast;
}

uint32_t copyToSecondaryShader(uint32_t samples, bool destinationOneDimensional) {
  switch (samples) {
  case 1: return destinationOneDimensional ? kToSecondarySingleOneDimensional : kToSecondarySingle;
  // From two samples up the shape of the destination is ignored; only the single-sampled copy
  // distinguishes one-dimensional images.
  case 2:
  case 4: return kToSecondary2Or4;
  case 8:
  case 16: return kToSecondary8Or16;
  default: return N;
  }
}

SecondaryCopyGrid copyFromSecondaryGrid(uint32_t samples, bool sourceOneDimensional, uint32_t levelWidth,
                                        uint32_t levelHeight) {
  // A single sample needs no grid: the rectangle is the level itself, the shader is the plain
  // broadcast and srcZ stays 0.
  if (samples == 1)
    return {copyFromSamplingAlternateShader(sourceOneDimensional), levelWidth, levelHeight, 0.0f};
  // Integer division comes before the conversion, so a width of 10 gives 2. It uses the level's
  // own width, not the widened grid: a 100 x 60 level at 4 samples yields shader 67, a 200 x 120
  // rectangle and srcZ 25.
  const float srcZ = float(levelWidth / 4);
  for (const SampleGridRow& row : kSampleGrids)
    if (row.samples == samples)
      return {row.shaderId, levelWidth * row.widthFactor, levelHeight * row.heightFactor, srcZ};
  // The sizes are still filled in for an unsupported count, so only the shader id tells the caller
  // that there is no copy.
  return {N, levelWidth, levelHeight, srcZ};
}

ResolveFormatClass resolveFormatClass(uint32_t glInternalFormat) {
  for (const FormatClassRow& row : kResolveFormatClasses)
    if (row.glInternalFormat == glInternalFormat)
      return row.formatClass;
  // Formats without a row count as float, so normalised and floating-point formats need no entry
  // in the table.
  return ResolveFormatClass::Float;
}

// The sample count picks the row and the class the column: 4 samples of Float with an aux surface
// give 38, 8 samples of UintSmall give 47. A single-sampled source has no row and gets N.
uint32_t resolveColorShader(uint32_t samples, ResolveFormatClass formatClass, bool sourceHasAux) {
  for (const ResolveRow& row : kResolveShaders)
    if (row.samples == samples)
      return row.ids[resolveColumn(formatClass, sourceHasAux)];
  return N;
}

bool resolveShaderTakesClearColor(uint32_t shaderId) {
  for (uint32_t id : kResolveTakingClearColor)
    if (id == shaderId)
      return true;
  return false;
}

// The source height is separate from the drawn height, so a caller can pass 0 to keep the source y
// at 0 on all three vertices. The source x always equals the drawn x.
BlitTransform texelRectangle(float width, float height, float srcHeight, float srcZ, float srcW) {
  return BlitTransform{{{width, height, width, srcHeight, srcZ, srcW},
                        {0, height, 0, srcHeight, srcZ, srcW},
                        {0, 0, 0, 0, srcZ, srcW}}};
}

// Source coordinates run from 0 to 1 whatever the size, so the whole source is stretched over the
// rectangle. srcZ is 0 and srcW is 1 throughout.
BlitTransform normalisedRectangle(float width, float height) {
  return BlitTransform{{{width, height, 1, 1, 0, 1}, {0, height, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1}}};
}

// The two pointers must refer to different states: the rotation is cleared in out before it is
// read from in, and the swap below reads both original sizes from in.
void unrotateSurfaceStateCopy(SurfaceState* out, const SurfaceState* in) {
  *out = *in;
  out->set(SurfaceField::Rotation, 0);
  const uint32_t rotation = in->get(SurfaceField::Rotation);
  // Rotations 1 and 3 exchange width and height; other values keep them. Both fields are stored
  // minus one, so they swap without adjustment: 1919 and 1079 become 1079 and 1919.
  if (rotation == 1 || rotation == 3) {
    out->set(SurfaceField::WidthMinusOne, in->get(SurfaceField::HeightMinusOne));
    out->set(SurfaceField::HeightMinusOne, in->get(SurfaceField::WidthMinusOne));
  }
}

} // namespace qa
