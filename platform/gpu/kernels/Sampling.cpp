//===- platform/gpu/kernels/Sampling.cpp - Texture sampling by GL's rules -===//

#include "platform/gpu/kernels/Sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qa::gpu {

namespace {

float asFloat(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

uint32_t bitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

uint32_t levelSize(uint32_t size, uint32_t level) { return std::max(1u, size >> std::min(level, 31u)); }

/// floor(x), in the few instructions of a truncation: toward zero, then
/// one less where that rounded a negative fraction up. From 2^23 on a
/// float holds no fraction, so it (and NaN, and the infinities) is its own
/// floor.
float floorOf(float x) {
  if (!(std::fabs(x) < 8388608.0f))
    return x;
  const float truncated = float(int32_t(x));
  return truncated > x ? truncated - 1.0f : truncated;
}

/// The texel index of the integral \p f: the integer itself, bounded
/// 128 inside the 32-bit range (the largest float below 2^31 is that
/// bound), so that a texel offset and the next texel added to it cannot
/// overflow; NaN takes the lower bound.
int32_t texelIndexOf(float f) {
  constexpr float kBound = 2147483520.0f;
  if (!(f > -kBound))
    return -int32_t(kBound);
  return f < kBound ? int32_t(f) : int32_t(kBound);
}

/// \p i modulo \p size in [0, size): a mask for the power-of-two sizes
/// most textures have, else one division.
int32_t floorModulo(int32_t i, int32_t size) {
  if ((size & (size - 1)) == 0)
    return i & (size - 1);
  const int32_t r = i % size;
  return r < 0 ? r + size : r;
}

/// wrapTexel, inlined into the filters.
inline int32_t wrapIndex(TexelWrap wrap, int32_t i, int32_t size) {
  switch (wrap) {
  case TexelWrap::Repeat:
    return floorModulo(i, size);
  case TexelWrap::MirroredRepeat: {
    const int32_t period = 2 * size;
    const int32_t t = floorModulo(i, period);
    return t < size ? t : period - 1 - t;
  }
  case TexelWrap::ClampToEdge:
    return std::min(std::max(i, 0), size - 1);
  case TexelWrap::ClampToBorder:
    return i < 0 || i >= size ? -1 : i;
  case TexelWrap::MirrorClampToEdge:
    return std::min(i < 0 ? -1 - i : i, size - 1);
  }
  return i;
}

/// Dimensions the coordinates address: 1, 2 or 3.
uint32_t dimensions(const ImageShape &shape) {
  switch (shape.kind) {
  case ImageKind::Image1D:
  case ImageKind::Buffer:
    return 1;
  case ImageKind::Image3D:
    return 3;
  default:
    return 2;
  }
}

/// Where a lookup lands: face coordinates for cubes, the layer to read.
struct Addressed {
  float coord[3];
  float gradX[3];
  float gradY[3];
  uint32_t layer;
};

uint32_t layerOf(const ImageShape &shape, float layer) {
  const float rounded = floorOf(layer + 0.5f);
  const uint32_t layers = shape.kind == ImageKind::Cube ? shape.layers / 6 : shape.layers;
  if (rounded <= 0.0f || layers <= 1)
    return 0;
  return std::min(uint32_t(rounded), layers - 1);
}

Addressed address(const ImageShape &shape, const SampleInput &in) {
  // Copied value by value: the lookup's values were just stored one by
  // one, and wider loads of them would wait for those stores.
  Addressed a{};
  for (uint32_t i = 0; i < 3; ++i) {
    a.coord[i] = in.coord[i];
    a.gradX[i] = in.gradX[i];
    a.gradY[i] = in.gradY[i];
  }
  a.layer = layerOf(shape, in.layer);
  if (shape.kind != ImageKind::Cube)
    return a;
  uint32_t face = 0;
  float s = 0.0f, t = 0.0f;
  cubeFace(in.coord, face, s, t);
  // The face coordinates' derivatives, by projecting the neighbours'
  // directions onto the same face.
  auto project = [&](const float d[3], float &ps, float &pt) {
    const float direction[3] = {in.coord[0] + d[0], in.coord[1] + d[1], in.coord[2] + d[2]};
    uint32_t f = 0;
    cubeFace(direction, f, ps, pt);
  };
  float sx = s, tx = t, sy = s, ty = t;
  project(in.gradX, sx, tx);
  project(in.gradY, sy, ty);
  a.coord[0] = s;
  a.coord[1] = t;
  a.coord[2] = 0.0f;
  a.gradX[0] = sx - s;
  a.gradX[1] = tx - t;
  a.gradY[0] = sy - s;
  a.gradY[1] = ty - t;
  a.gradX[2] = a.gradY[2] = 0.0f;
  a.layer = a.layer * 6 + face;
  return a;
}

/// The lengths, in texels of the base level, of the footprint's x and y
/// derivatives.
void footprint(const ImageShape &shape, const Addressed &a, float &lengthX, float &lengthY) {
  const float size[3] = {float(shape.width), float(shape.height), float(shape.depth)};
  const uint32_t n = dimensions(shape);
  lengthX = lengthY = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    lengthX += a.gradX[i] * size[i] * a.gradX[i] * size[i];
    lengthY += a.gradY[i] * size[i] * a.gradY[i] * size[i];
  }
  lengthX = std::sqrt(lengthX);
  lengthY = std::sqrt(lengthY);
}

float rawLevelOfDetail(const ImageShape &shape, const Addressed &a) {
  // The square root of the larger squared length is the larger length
  // (a rounded square root keeps the order): one root, not two.
  const float size[3] = {float(shape.width), float(shape.height), float(shape.depth)};
  const uint32_t n = dimensions(shape);
  float squaredX = 0.0f, squaredY = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    squaredX += a.gradX[i] * size[i] * a.gradX[i] * size[i];
    squaredY += a.gradY[i] * size[i] * a.gradY[i] * size[i];
  }
  return std::log2(std::sqrt(std::max(squaredX, squaredY)));
}

/// Anisotropic lookups of an implicit or gradient level of detail: N =
/// min(ceil(Pmax / Pmin), the sampler's maximum) lookups spread along the
/// major axis, each at the level of detail of Pmax / N. One lookup (and
/// no change of level) when the footprint is isotropic enough.
struct Anisotropy {
  uint32_t lookups = 1;
  /// The major axis's derivative: lookup i of N sits at the coordinate
  /// plus (-1/2 + (i + 1) / (N + 1)) times it.
  float major[3] = {0.0f, 0.0f, 0.0f};
};

Anisotropy anisotropyOf(const ImageShape &shape, const SamplerDescription &sampler, const SampleInput &in,
                        const Addressed &a) {
  Anisotropy result;
  if (sampler.maxAnisotropy <= 1.0f || (in.lod != LodSource::Implicit && in.lod != LodSource::Gradients &&
                                        in.lod != LodSource::Bias))
    return result;
  float lengthX, lengthY;
  footprint(shape, a, lengthX, lengthY);
  const float lengthMax = std::max(lengthX, lengthY), lengthMin = std::min(lengthX, lengthY);
  if (!(lengthMin > 0.0f))
    return result;
  const float ratio = std::min(std::ceil(lengthMax / lengthMin), std::floor(sampler.maxAnisotropy));
  result.lookups = ratio > 1.0f ? uint32_t(ratio) : 1u;
  std::memcpy(result.major, lengthX >= lengthY ? a.gradX : a.gradY, sizeof result.major);
  return result;
}

LevelOfDetail lodOf(const ImageShape &shape, const SamplerDescription &sampler, const SampleInput &in,
                    const Addressed &a) {
  float lambda = 0.0f;
  switch (in.lod) {
  case LodSource::Explicit:
    lambda = in.lodValue;
    break;
  case LodSource::Bias:
    lambda = rawLevelOfDetail(shape, a) + in.lodValue;
    break;
  case LodSource::Implicit:
  case LodSource::Gradients:
    lambda = rawLevelOfDetail(shape, a);
    break;
  }
  lambda += sampler.lodBias;
  LevelOfDetail lod;
  lod.unclamped = lambda;
  lod.clamped = std::min(std::max(lambda, sampler.minLod), sampler.maxLod);
  return lod;
}

/// One texel after wrapping; the border colour (or zero) outside.
struct TexelReader {
  const KernelImage &image;
  const SamplerDescription &sampler;
  const ImageShape &shape;
  bool failed = false;

  /// The wrap of coordinate \p i (cube faces clamp at their edges).
  TexelWrap wrapOf(uint32_t i) const { return shape.kind == ImageKind::Cube ? TexelWrap::ClampToEdge : sampler.wrap[i]; }

  void read(uint32_t level, int32_t x, int32_t y, int32_t z, uint32_t layer, float out[4]) {
    const int32_t size[3] = {int32_t(levelSize(shape.width, level)), int32_t(levelSize(shape.height, level)),
                             int32_t(levelSize(shape.depth, level))};
    int32_t at[3] = {x, y, z};
    const uint32_t n = dimensions(shape);
    for (uint32_t i = 0; i < 3; ++i)
      at[i] = i < n ? wrapIndex(wrapOf(i), at[i], size[i]) : 0;
    fetch(level, at, layer, out);
  }

  /// The texel at wrapped coordinates \p at (a negative one: outside, the
  /// border colour).
  void fetch(uint32_t level, const int32_t at[3], uint32_t layer, float out[4]) {
    if (at[0] < 0 || at[1] < 0 || at[2] < 0) {
      std::memcpy(out, sampler.border, 4 * sizeof(float));
      return;
    }
    uint32_t words[4] = {0, 0, 0, 0};
    const uint32_t third = shape.kind == ImageKind::Image3D ? uint32_t(at[2]) : layer;
    if (!image.read(level, uint32_t(at[0]), uint32_t(at[1]), third, 0, words))
      failed = true;
    for (uint32_t c = 0; c < 4; ++c)
      out[c] = asFloat(words[c]);
  }
};

float compared(CompareFunction function, float reference, float texel) {
  switch (function) {
  case CompareFunction::Never:
    return 0.0f;
  case CompareFunction::Less:
    return reference < texel ? 1.0f : 0.0f;
  case CompareFunction::Equal:
    return reference == texel ? 1.0f : 0.0f;
  case CompareFunction::LessEqual:
    return reference <= texel ? 1.0f : 0.0f;
  case CompareFunction::Greater:
    return reference > texel ? 1.0f : 0.0f;
  case CompareFunction::NotEqual:
    return reference != texel ? 1.0f : 0.0f;
  case CompareFunction::GreaterEqual:
    return reference >= texel ? 1.0f : 0.0f;
  case CompareFunction::Always:
    return 1.0f;
  }
  return 0.0f;
}

/// The texel value a filter weighs: the comparison's result for a depth
/// comparison, else the texel.
void filteredValue(const SampleInput &in, const SamplerDescription &sampler, float texel[4]) {
  if (!in.compare)
    return;
  const float reference = std::min(std::max(in.reference, 0.0f), 1.0f);
  const float result = compared(sampler.compareFunction, reference, texel[0]);
  texel[0] = texel[1] = texel[2] = result;
  texel[3] = 1.0f;
}

/// The linear 2D footprint at the wrapped texels \p wrapped (none of them
/// the border) of layer \p layer, weighed by \p weight corner by corner:
/// x lower then upper, in the lower row then the upper one, the texels
/// read at once. False when a texel cannot be read (\p out is then zero).
bool sumFootprint(const KernelImage &image, const SampleInput &in, const SamplerDescription &sampler,
                  uint32_t level, const int32_t (&wrapped)[3][2], const float (&weight)[3], uint32_t layer,
                  float out[4]) {
  const float wx[2] = {1.0f - weight[0], weight[0]}, wy[2] = {1.0f - weight[1], weight[1]};
  const uint32_t x[2] = {uint32_t(wrapped[0][0]), uint32_t(wrapped[0][1])};
  const uint32_t y[2] = {uint32_t(wrapped[1][0]), uint32_t(wrapped[1][1])};
  uint32_t words[4][4];
  if (!image.readFootprint(level, x, y, layer, words)) {
    std::memset(out, 0, 4 * sizeof(float));
    return false;
  }
  // Summed in registers: \p out may alias anything, so sums kept in it
  // would go through memory at every corner.
  float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (uint32_t corner = 0; corner < 4; ++corner) {
    float texel[4];
    for (uint32_t c = 0; c < 4; ++c)
      texel[c] = asFloat(words[corner][c]);
    filteredValue(in, sampler, texel);
    const float w = wx[corner & 1] * wy[corner >> 1];
    for (uint32_t c = 0; c < 4; ++c)
      sum[c] += w * texel[c];
  }
  std::memcpy(out, sum, sizeof sum);
  return true;
}

bool noBorderTexel(const int32_t (&wrapped)[3][2]) {
  return std::min({wrapped[0][0], wrapped[0][1], wrapped[1][0], wrapped[1][1]}) >= 0;
}

/// Filters level \p level at the addressed coordinates.
void filterLevel(TexelReader &reader, const SampleInput &in, const Addressed &a, uint32_t level, TexelFilter filter,
                 float out[4]) {
  const ImageShape &shape = reader.shape;
  const uint32_t size[3] = {levelSize(shape.width, level), levelSize(shape.height, level),
                            levelSize(shape.depth, level)};
  const uint32_t n = dimensions(shape);
  const bool cube = shape.kind == ImageKind::Cube;
  // Each coordinate's lower and upper texel, wrapped once for all the
  // corners that share them.
  int32_t wrapped[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  float weight[3] = {0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t offset = cube ? 0 : in.offset[i];
    const float texelCoord = a.coord[i] * float(size[i]);
    int32_t lower;
    if (filter == TexelFilter::Nearest) {
      lower = texelIndexOf(floorOf(texelCoord)) + offset;
    } else {
      const float shifted = texelCoord - 0.5f;
      const float below = floorOf(shifted);
      lower = texelIndexOf(below) + offset;
      weight[i] = shifted - below;
    }
    wrapped[i][0] = wrapIndex(reader.wrapOf(i), lower, int32_t(size[i]));
    if (filter == TexelFilter::Linear)
      wrapped[i][1] = wrapIndex(reader.wrapOf(i), lower + 1, int32_t(size[i]));
  }
  for (uint32_t c = 0; c < 4; ++c)
    out[c] = 0.0f;
  if (filter == TexelFilter::Linear && n == 2) {
    // The 2D footprint (most draws), in the order of the general case
    // below; read at once when no corner takes the border colour.
    if (noBorderTexel(wrapped)) {
      if (!sumFootprint(reader.image, in, reader.sampler, level, wrapped, weight, a.layer, out))
        reader.failed = true;
      return;
    }
    const float wx[2] = {1.0f - weight[0], weight[0]}, wy[2] = {1.0f - weight[1], weight[1]};
    for (uint32_t row = 0; row < 2; ++row)
      for (uint32_t column = 0; column < 2; ++column) {
        const int32_t at[3] = {wrapped[0][column], wrapped[1][row], 0};
        float texel[4];
        reader.fetch(level, at, a.layer, texel);
        filteredValue(in, reader.sampler, texel);
        const float w = wx[column] * wy[row];
        for (uint32_t c = 0; c < 4; ++c)
          out[c] += w * texel[c];
      }
    return;
  }
  const uint32_t corners = filter == TexelFilter::Nearest ? 1u : 1u << n;
  for (uint32_t corner = 0; corner < corners; ++corner) {
    float w = 1.0f;
    int32_t at[3] = {wrapped[0][0], wrapped[1][0], wrapped[2][0]};
    for (uint32_t i = 0; i < n && filter == TexelFilter::Linear; ++i) {
      const bool upper = (corner >> i) & 1;
      at[i] = wrapped[i][upper];
      w *= upper ? weight[i] : 1.0f - weight[i];
    }
    float texel[4];
    reader.fetch(level, at, a.layer, texel);
    filteredValue(in, reader.sampler, texel);
    for (uint32_t c = 0; c < 4; ++c)
      out[c] += w * texel[c];
  }
}

/// The four texels of the linear footprint of level \p level, component
/// \p channel of each, in GL's gather order: (i0, j1), (i1, j1), (i1, j0),
/// (i0, j0).
void gather(TexelReader &reader, const SampleInput &in, const Addressed &a, uint32_t level, float out[4]) {
  const ImageShape &shape = reader.shape;
  const bool cube = shape.kind == ImageKind::Cube;
  const float u = a.coord[0] * float(levelSize(shape.width, level)) - 0.5f;
  const float v = a.coord[1] * float(levelSize(shape.height, level)) - 0.5f;
  const int32_t i0 = texelIndexOf(floorOf(u)) + (cube ? 0 : in.offset[0]);
  const int32_t j0 = texelIndexOf(floorOf(v)) + (cube ? 0 : in.offset[1]);
  const int32_t at[4][2] = {{i0, j0 + 1}, {i0 + 1, j0 + 1}, {i0 + 1, j0}, {i0, j0}};
  for (uint32_t k = 0; k < 4; ++k) {
    float texel[4];
    reader.read(level, at[k][0], at[k][1], 0, a.layer, texel);
    filteredValue(in, reader.sampler, texel);
    out[k] = texel[in.compare ? 0 : std::min<int32_t>(std::max(in.gatherChannel, 0), 3)];
  }
}

/// Integer formats: the nearest texel of the level, unfiltered.
bool fetchInteger(const KernelImage &image, const SamplerDescription &sampler, const ImageShape &shape,
                  const Addressed &a, uint32_t level, const SampleInput &in, uint32_t out[4]) {
  const int32_t size[3] = {int32_t(levelSize(shape.width, level)), int32_t(levelSize(shape.height, level)),
                           int32_t(levelSize(shape.depth, level))};
  int32_t at[3] = {0, 0, 0};
  const uint32_t n = dimensions(shape);
  for (uint32_t i = 0; i < n; ++i) {
    at[i] = wrapIndex(sampler.wrap[i], texelIndexOf(floorOf(a.coord[i] * float(size[i]))) + in.offset[i], size[i]);
    if (at[i] < 0) {
      std::memcpy(out, sampler.border, 16);
      return true;
    }
  }
  const uint32_t third = shape.kind == ImageKind::Image3D ? uint32_t(at[2]) : a.layer;
  return image.read(level, uint32_t(at[0]), uint32_t(at[1]), third, 0, out);
}

} // namespace

int32_t wrapTexel(TexelWrap wrap, int32_t i, int32_t size) { return wrapIndex(wrap, i, size); }

void cubeFace(const float d[3], uint32_t &face, float &s, float &t) {
  const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
  float sc, tc, ma;
  if (ax >= ay && ax >= az) {
    face = d[0] >= 0.0f ? 0 : 1;
    sc = d[0] >= 0.0f ? -d[2] : d[2];
    tc = -d[1];
    ma = ax;
  } else if (ay >= az) {
    face = d[1] >= 0.0f ? 2 : 3;
    sc = d[0];
    tc = d[1] >= 0.0f ? d[2] : -d[2];
    ma = ay;
  } else {
    face = d[2] >= 0.0f ? 4 : 5;
    sc = d[2] >= 0.0f ? d[0] : -d[0];
    tc = -d[1];
    ma = az;
  }
  if (ma == 0.0f)
    ma = 1.0f;
  s = 0.5f * (sc / ma + 1.0f);
  t = 0.5f * (tc / ma + 1.0f);
}

LevelOfDetail levelOfDetail(const ImageShape &shape, const SamplerDescription &sampler, const SampleInput &in) {
  return lodOf(shape, sampler, in, address(shape, in));
}

bool levelOfDetailMatters(const ImageShape &shape, const SamplerDescription &sampler) {
  const bool baseLevelOnly = shape.levels <= 1 || sampler.mipFilter == MipFilter::None;
  return sampler.minFilter != sampler.magFilter || !baseLevelOnly || sampler.maxAnisotropy > 1.0f;
}

namespace {

/// One isotropic lookup at \p a with the level of detail \p lod.
bool sampleAt(const KernelImage &image, const ImageShape &shape, const SamplerDescription &sampler,
              const SampleInput &in, const Addressed &a, const LevelOfDetail &lod, float result[4], uint32_t out[4],
              bool &integer);

} // namespace

bool sampleImage(const KernelImage &image, const SamplerDescription &sampler, const SampleInput &in,
                 uint32_t out[4]) {
  return sampleImage(image, image.shape(), sampler, in, out);
}

namespace {

/// The lookup most draws make: a 2D surface of float texels filtered
/// linearly at its base level whatever the level of detail (the filters
/// agree and only that level is read), without comparison, gather or
/// anisotropy.
bool baseLevelBilinear(const ImageShape &shape, const SamplerDescription &sampler, const SampleInput &in) {
  return shape.kind == ImageKind::Image2D && !shape.integer && !in.compare && in.gatherChannel < 0 &&
         sampler.magFilter == TexelFilter::Linear && !levelOfDetailMatters(shape, sampler);
}

/// That lookup, worked out as the general path does but for the steps of
/// the other cases; false, with \p done unset, when a corner takes the
/// border colour (the general path reads it texel by texel).
bool sampleBaseLevelBilinear(const KernelImage &image, const ImageShape &shape, const SamplerDescription &sampler,
                             const SampleInput &in, uint32_t out[4], bool &done) {
  const int32_t size[2] = {int32_t(levelSize(shape.width, 0)), int32_t(levelSize(shape.height, 0))};
  int32_t wrapped[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  float weight[3] = {0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < 2; ++i) {
    const float shifted = in.coord[i] * float(size[i]) - 0.5f;
    const float below = floorOf(shifted);
    const int32_t lower = texelIndexOf(below) + in.offset[i];
    weight[i] = shifted - below;
    wrapped[i][0] = wrapIndex(sampler.wrap[i], lower, size[i]);
    wrapped[i][1] = wrapIndex(sampler.wrap[i], lower + 1, size[i]);
  }
  done = noBorderTexel(wrapped);
  if (!done)
    return false;
  float result[4];
  const bool ok = sumFootprint(image, in, sampler, 0, wrapped, weight, layerOf(shape, in.layer), result);
  for (uint32_t i = 0; i < 4; ++i)
    out[i] = bitsOf(result[i]);
  return ok;
}

} // namespace

bool sampleImage(const KernelImage &image, const ImageShape &shape, const SamplerDescription &sampler,
                 const SampleInput &in, uint32_t out[4]) {
  if (baseLevelBilinear(shape, sampler, in)) {
    bool done = false;
    const bool ok = sampleBaseLevelBilinear(image, shape, sampler, in, out, done);
    if (done)
      return ok;
  }
  const Addressed a = address(shape, in);
  // Where the level of detail cannot change the result, it is not worked
  // out (the derivatives it would come from were not gathered).
  LevelOfDetail lod = levelOfDetailMatters(shape, sampler) ? lodOf(shape, sampler, in, a) : LevelOfDetail();
  const Anisotropy aniso = in.gatherChannel < 0 && !shape.integer ? anisotropyOf(shape, sampler, in, a) : Anisotropy();
  float result[4];
  bool integer = false;
  if (aniso.lookups <= 1) {
    const bool ok = sampleAt(image, shape, sampler, in, a, lod, result, out, integer);
    if (!integer)
      for (uint32_t i = 0; i < 4; ++i)
        out[i] = bitsOf(result[i]);
    return ok;
  }
  // The level of detail of the major axis's length over the lookups,
  // biased and clamped as the isotropic one is.
  const float n = float(aniso.lookups);
  lod.unclamped -= std::log2(n);
  lod.clamped = std::min(std::max(lod.unclamped, sampler.minLod), sampler.maxLod);
  float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool ok = true;
  for (uint32_t i = 0; i < aniso.lookups; ++i) {
    Addressed at = a;
    const float step = -0.5f + float(i + 1) / (n + 1.0f);
    for (uint32_t k = 0; k < 3; ++k)
      at.coord[k] += step * aniso.major[k];
    ok &= sampleAt(image, shape, sampler, in, at, lod, result, out, integer);
    for (uint32_t k = 0; k < 4; ++k)
      sum[k] += result[k] / n;
  }
  for (uint32_t i = 0; i < 4; ++i)
    out[i] = bitsOf(sum[i]);
  return ok;
}

namespace {

bool sampleAt(const KernelImage &image, const ImageShape &shape, const SamplerDescription &sampler,
              const SampleInput &in, const Addressed &a, const LevelOfDetail &lod, float result[4], uint32_t out[4],
              bool &integer) {
  const uint32_t last = shape.levels ? shape.levels - 1 : 0;
  // GL's switch-over point between magnification and minification.
  const bool nearestMipmaps = sampler.mipFilter == MipFilter::Nearest && sampler.minFilter == TexelFilter::Nearest;
  const float c = sampler.magFilter == TexelFilter::Linear && nearestMipmaps ? 0.5f : 0.0f;
  const bool minifying = lod.clamped > c;
  const TexelFilter filter = minifying ? sampler.minFilter : sampler.magFilter;
  uint32_t levels[2] = {0, 0};
  float blend = 0.0f;
  if (minifying && sampler.mipFilter == MipFilter::Nearest) {
    const float d = lod.clamped <= 0.5f ? 0.0f : std::ceil(lod.clamped + 0.5f) - 1.0f;
    levels[0] = levels[1] = std::min(uint32_t(d), last);
  } else if (minifying && sampler.mipFilter == MipFilter::Linear && lod.clamped < float(last)) {
    levels[0] = uint32_t(std::floor(lod.clamped));
    levels[1] = levels[0] + 1;
    blend = lod.clamped - std::floor(lod.clamped);
  } else if (minifying && sampler.mipFilter == MipFilter::Linear) {
    levels[0] = levels[1] = last;
  }
  if (shape.integer) {
    integer = true;
    return fetchInteger(image, sampler, shape, a, levels[0], in, out);
  }
  TexelReader reader{image, sampler, shape};
  if (in.gatherChannel >= 0) {
    gather(reader, in, a, 0, result);
  } else {
    filterLevel(reader, in, a, levels[0], filter, result);
    if (blend > 0.0f) {
      float upper[4];
      filterLevel(reader, in, a, levels[1], filter, upper);
      for (uint32_t i = 0; i < 4; ++i)
        result[i] = (1.0f - blend) * result[i] + blend * upper[i];
    }
  }
  return !reader.failed;
}

} // namespace

} // namespace qa::gpu
