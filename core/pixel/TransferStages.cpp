/*
 * Builds and runs the stages that pixel transfers and zooms add to a conversion chain. The two
 * append functions run while the chain is being built and choose kernels from the transfer flags,
 * the sign of the index shift and the zoom factor. The kernels run later, once per image or row,
 * and find their parameters through the descriptor pointer stored with the stage. Those
 * descriptors point into the context, so it must outlive the chain's use and keep these records in
 * place. The zoom gathers take no descriptor and instead read the column map of the context's
 * current chain.
 */
#include "core/pixel/TransferStages.h"

#include "core/context/BitCast.h"
#include "core/context/GlContext.h"
#include "core/pixel/TexelWalk.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#endif

namespace qa::pixel {
namespace {

constexpr FormatId kTransferRgbaLayout = 79;
constexpr FormatId kTransferIndexLayout = 5;
constexpr FormatId kTransferStencilLayout = 287;

// Bits of transferFlags. The colour map bit serves both the RGBA and the colour index kinds, while
// stencil has a map bit of its own.
constexpr uint32_t kMapColourFlag = 1u << 0;
constexpr uint32_t kMapStencilFlag = 1u << 1;
constexpr uint32_t kIndexShiftFlag = 1u << 2;
constexpr uint32_t kRgbaScaleFlag = 1u << 3;

// Positions in PixelMapSet::maps. The four colour maps are consecutive in channel order, so
// channel k uses maps[6 + k]: red 6, alpha 9.
constexpr uint32_t kItoIMap = 0, kStoSMap = 1, kFirstColourMap = 6;

/// Stencil buffers hold eight bits.
constexpr uint32_t kStencilBufferBits = 0xFF;

// Copying through memcpy keeps the read valid at any alignment and under the aliasing rules; a
// cast to uint32_t* would not.
uint32_t loadWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void storeWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

/// 0 below 0, 1 from 1 up and for NaN, which fails both comparisons.
float clampUnitNanHigh(float x) { return 0.0f > x ? 0.0f : (x < 1.0f ? x : 1.0f); }

// Feeds the first 32-bit word of each texel through op. The word is loaded before the result is
// stored, so op may be any pure function of one index.
template <class Op>
void forEachIndex(const PixelConvImage& source, PixelConvImage& destination, Op op) {
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) { storeWord(out, op(loadWord(in))); });
}

/// A row's floats as one array: the row's bytes / 4, in groups of four
/// each starting again at element 0 of the four-element parameters.
template <class Op>
void forEachRowFloat(const PixelConvImage& source, PixelConvImage& destination, Op op) {
  // A width of 3 at 16 bytes per texel gives 48 / 4 = 12 floats. The product is formed in 64 bits,
  // so wide rows do not overflow. Output is packed the same way: the destination's pixel stride is
  // not consulted.
  const int64_t floats = int64_t(source.width) * source.pixelStride / 4;
  forEachRow(source, destination, [&](const uint8_t* in, uint8_t* out) {
    for (int64_t j = 0; j < floats; ++j)
      storeWord(out + 4 * j, floatBits(op(floatFromBits(loadWord(in + 4 * j)), uint32_t(j & 3))));
  });
}

#if defined(__x86_64__)
// gatherWords32Wide is compiled for AVX2 whatever the build's baseline, so the processor has to be
// asked before calling it. The local static asks once and is initialised thread-safely.
bool gatherHasWideVectors() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

/// \p width 32-bit elements of \p in by \p map into the tight row \p out,
/// eight at a time through the vector gather.
__attribute__((target("avx2"))) void gatherWords32Wide(const uint8_t* in, const uint32_t* map, uint8_t* out,
                                                       int32_t width) {
  int32_t i = 0;
  // Full groups only: with width 19 this loop handles columns 0 to 15 and the scalar loop below
  // takes 16 to 18. Loads and stores are the unaligned forms, since neither the map nor the row is
  // known to start on a 32-byte boundary.
  for (; i + 8 <= width; i += 8) {
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + i));
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), index, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + int64_t(i) * 4), words);
  }
  for (; i < width; ++i)
    std::memcpy(out + int64_t(i) * 4, in + int64_t(map[i]) * 4, 4);
}
#endif

/// Destination texel i of one row from element columnMap[i] of the source
/// row, elements of \p Bytes bytes.
template <uint32_t Bytes>
void gatherColumns(GlContext* context, const PixelConvImage& source, PixelConvImage& destination) {
  // Without a chain or a column map the destination is left untouched. Otherwise one row is
  // produced whatever the source height, which is tested only for being positive.
  const PixelConvChain* chain = context->converterChain;
  if (!chain || !chain->columnMap || source.height <= 0)
    return;
  const uint8_t* in = static_cast<const uint8_t*>(source.data);
  uint8_t* out = static_cast<uint8_t*>(destination.data);
  // Held in locals: the stores could otherwise alias the map and the
  // records, which the loop would then reload for every texel.
  const uint32_t* map = chain->columnMap;
  const int64_t stride = destination.pixelStride;
  const int32_t width = destination.width;
#if defined(__x86_64__)
  // Map entries are source columns, below 2^31: the gather's signed
  // indices hold them.
  if constexpr (Bytes == 4) {
    // The vector path writes 32 contiguous bytes per step, so it needs destination texels packed
    // at exactly 4 bytes. Any other stride takes the loop below.
    if (stride == 4 && gatherHasWideVectors()) {
      gatherWords32Wide(in, map, out, width);
      return;
    }
  }
#endif
  // Source elements are addressed at Bytes apart, not at the source's pixel stride, so the source
  // row must be tightly packed.
  for (int32_t i = 0; i < width; ++i)
    std::memcpy(out + int64_t(i) * stride, in + int64_t(map[i]) * Bytes, Bytes);
}

} // namespace

void appendPixelTransferStages(GlContext* context, PixelConvChain& chain, uint32_t kind) {
  PixelTransferState& transfer = context->pixelTransfer;
  const uint32_t flags = transfer.transferFlags;
  PixelMapSet& maps = context->pixelMaps;
  // The direction is fixed here from the sign, while the amount and offset are read when the stage
  // runs. A shift of 0 takes the right form, which then shifts by 0 and only adds the offset.
  const PixelConvKernel shift = transfer.indexShift > 0 ? shiftIndexLeft : shiftIndexRight;
  switch (kind) {
  case TransferKindRgba:
    // Scale and bias come first because the maps are indexed by the adjusted values. No clamp is
    // needed in between, as lookupRgbaMaps clamps its own input. The descriptor points at scale,
    // but the kernel reads eight floats from there, so bias must directly follow scale in the
    // record.
    if (flags & kRgbaScaleFlag)
      appendStage(chain, scaleBiasFloats, transfer.scale, kTransferRgbaLayout);
    if (flags & kMapColourFlag)
      appendStage(chain, lookupRgbaMaps, &maps, kTransferRgbaLayout);
    return;
  case TransferKindIndexShift:
    appendStage(chain, shift, &transfer.indexShift, kTransferIndexLayout);
    return;
  case TransferKindColourIndex:
    // The shift comes before the map, so the map is indexed by the shifted and offset value. The
    // kernel reads two integers starting at indexShift, so the offset must lie directly behind it.
    if (flags & kIndexShiftFlag)
      appendStage(chain, shift, &transfer.indexShift, kTransferIndexLayout);
    if (flags & kMapColourFlag)
      appendStage(chain, lookupIndexMap, &maps.maps[kItoIMap], kTransferIndexLayout);
    return;
  case TransferKindStencil:
    if (flags & kIndexShiftFlag)
      appendStage(chain, shift, &transfer.indexShift, kTransferStencilLayout);
    if (flags & kMapStencilFlag)
      appendStage(chain, lookupIndexMap, &maps.maps[kStoSMap], kTransferStencilLayout);
    return;
  default:
    return;
  }
}

void appendZoomGatherStage(GlContext* context, PixelConvChain& chain, FormatId format) {
  // -1 means the chain has no gather stage; it stays so on the early returns below.
  chain.mark = -1;
  if (context->pixelTransfer.zoom[0] == 1.0f)
    return;
  const FormatInfo* info = lookupFormatInfo(format);
  // An unknown format counts as 0 bytes and ends in the default case, so info is non-null wherever
  // the switch dereferences it.
  const uint32_t bytes = info ? info->bytesPerPixel & 0xFF : 0;
  PixelConvKernel gather = nullptr;
  switch (bytes) {
  case 1: gather = gatherZoomColumns8; break;
  case 2: gather = gatherZoomColumns16; break;
  case 4: gather = info->formatClass == FormatClassStencilIndex ? gatherZoomColumns8 : gatherZoomColumns32; break;
  case 8: gather = gatherZoomColumns64; break;
  case 16: gather = gatherZoomColumns128; break;
  default: return;
  }
  // Taken before the append, so the mark is the index the gather is about to occupy: in a chain of
  // two stages it becomes 2.
  chain.mark = chain.count;
  appendStage(chain, gather, nullptr, format);
}

void shiftIndexLeft(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,
                    uint8_t) {
  const int32_t* so = static_cast<const int32_t*>(descriptor);
  // Masking keeps the shift below 32, where C++ would leave the result undefined. Unsigned
  // arithmetic makes a negative offset subtract: shift 2 and offset -1 turn index 5 into 20 - 1 =
  // 19.
  const uint32_t shift = uint32_t(so[0]) & 31, offset = uint32_t(so[1]);
  forEachIndex(source, destination, [=](uint32_t v) { return offset + (v << shift); });
}

void shiftIndexRight(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,
                     uint8_t) {
  const int32_t* so = static_cast<const int32_t*>(descriptor);
  // Negating as unsigned is defined even for the smallest integer. With shift -3 and offset 2,
  // index 40 becomes (40 >> 3) + 2 = 7.
  const uint32_t shift = (0u - uint32_t(so[0])) & 31, offset = uint32_t(so[1]);
  forEachIndex(source, destination, [=](uint32_t v) { return offset + (v >> shift); });
}

void lookupIndexMap(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,
                    uint8_t) {
  const PixelMap& map = *static_cast<const PixelMap*>(descriptor);
  // Handled apart because size - 1 would otherwise become a mask of all ones and let any index
  // through.
  if (map.size <= 0) {
    forEachIndex(source, destination, [](uint32_t) { return 0u; });
    return;
  }
  const uint32_t* entries = map.entries();
  // The masked index cannot exceed size - 1, so reads stay inside the map. For a power-of-two size
  // this is the index modulo size: with 256 entries, 300 reads entry 44.
  const uint32_t mask = uint32_t(map.size - 1);
  forEachIndex(source, destination, [=](uint32_t v) { return entries[v & mask]; });
}

void lookupRgbaMaps(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,
                    uint8_t) {
  const PixelMap* maps = static_cast<const PixelMapSet*>(descriptor)->maps + kFirstColourMap;
  // Each map's entries and largest index, read once for the image. A map
  // of size 0 has no entry to read: its channel becomes 0.0, read from a
  // one-entry stand-in at index 0 (its largest index is 0).
  static const uint32_t kNoEntry[1] = {0};
  const uint32_t* entries[4];
  float largest[4];
  for (uint32_t k = 0; k < 4; ++k) {
    const bool present = maps[k].size > 0;
    entries[k] = present ? maps[k].entries() : kNoEntry;
    largest[k] = present ? float(maps[k].size - 1) : 0.0f;
  }
#if defined(__SSE2__)
  // The four channels as one vector: _mm_min_ps(x, 1) is x < 1 ? x : 1,
  // so NaN gives 1 as clampUnitNanHigh does; the maximum then lifts values
  // below 0 to 0 (a -0.0 to +0.0, the same index).
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), magic = _mm_set1_ps(12582912.0f);
  const __m128 scale = _mm_loadu_ps(largest);
  // 12582912.0f has the bits 0x4B400000, whose low 16 bits are clear, so this mask leaves just the
  // rounded index. For a 256-entry map, 0.5 × 255 = 127.5 rounds to 128, the sum has the bits
  // 0x4B400080, and the mask yields 128. Indices up to 65535 fit.
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    const __m128 unit = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(reinterpret_cast<const float*>(in)), one), zero);
    // Adding 1.5 × 2^23 rounds to the nearest integer, ties to even,
    // and leaves it in the low mantissa bits.
    const __m128i rounded = _mm_castps_si128(_mm_add_ps(_mm_mul_ps(unit, scale), magic));
    // _mm_store_si128 faults on an address that is not a multiple of 16, hence the alignment.
    alignas(16) uint32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_and_si128(rounded, low16));
    for (uint32_t k = 0; k < 4; ++k)
      storeWord(out + 4 * k, entries[k][index[k]]);
  });
#else
  // Scalar form with the same rounding constant, so it selects the same entries. Entries are
  // stored as raw words: the maps already hold float bits.
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    for (uint32_t k = 0; k < 4; ++k) {
      const float v = clampUnitNanHigh(floatFromBits(loadWord(in + 4 * k))) * largest[k];
      const uint32_t i = floatBits(v + 12582912.0f) & 0xFFFF;
      storeWord(out + 4 * k, entries[k][i]);
    }
  });
#endif
}

void scaleBiasFloats(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,
                     uint8_t) {
  // Elements 0 to 3 are the scales and 4 to 7 the biases. With scale 2 and bias -0.5, 0.75 becomes
  // 1.0; results outside [0, 1] are kept.
  const float* sb = static_cast<const float*>(descriptor);
  forEachRowFloat(source, destination, [sb](float x, uint32_t k) { return x * sb[k] + sb[4 + k]; });
}

void scaleBiasClampFloats(GlContext*, const PixelConvImage& source, PixelConvImage& destination,
                          const void* descriptor, uint8_t) {
  const float* sb = static_cast<const float*>(descriptor);
  forEachRowFloat(source, destination,
                  [sb](float x, uint32_t k) { return clampUnitNanHigh(x * sb[k] + sb[4 + k]); });
}

void copyFloatsClamped(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void*,
                       uint8_t clamp) {
  // Exactly 1 turns clamping on; any other value copies.
  const bool clamps = clamp == 1;
  forEachRowFloat(source, destination, [clamps](float x, uint32_t) { return clamps ? clampUnitNanHigh(x) : x; });
}

void copyTexelByte(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void*, uint8_t) {
  forEachTexel(source, destination, [](const uint8_t* in, uint8_t* out) { *out = *in; });
}

uint32_t stencilDrawWriteMask(const GlContext* context) {
  const RasterState& raster = context->raster;
  const bool twoSided = (raster.enables & CapStencilTestTwoSide) != 0;
  return kStencilBufferBits & raster.stencil[twoSided ? 0 : 2].writeMask;
}

void writeStencilMasked(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void*,
                        uint8_t) {
  // The mask is read once per image. The destination must already hold the current stencil values,
  // because the protected bits are kept from it: with mask 0x0F, writing 0xAB over 0x5C gives
  // 0x5B.
  const uint8_t m = uint8_t(stencilDrawWriteMask(context));
  forEachTexel(source, destination,
               [m](const uint8_t* in, uint8_t* out) { *out = uint8_t((m & *in) | (*out & uint8_t(~m))); });
}

void gatherZoomColumns8(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void*,
                        uint8_t) {
  const PixelConvChain* chain = context->converterChain;
  if (!chain || !chain->columnMap || source.height <= 0)
    return;
  const uint8_t* in = static_cast<const uint8_t*>(source.data);
  uint8_t* out = static_cast<uint8_t*>(destination.data);
  // Stepping by the source's pixel stride is what lets this kernel serve 4-byte stencil texels:
  // column 3 then reads byte 12. A map of 0, 0, 1, 1 doubles two columns.
  for (int32_t i = 0; i < destination.width; ++i)
    out[int64_t(i) * destination.pixelStride] = in[int64_t(chain->columnMap[i]) * source.pixelStride];
}

void gatherZoomColumns16(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void*,
                         uint8_t) {
  gatherColumns<2>(context, source, destination);
}

void gatherZoomColumns32(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void*,
                         uint8_t) {
  gatherColumns<4>(context, source, destination);
}

void gatherZoomColumns64(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void*,
                         uint8_t) {
  gatherColumns<8>(context, source, destination);
}

void gatherZoomColumns128(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                          const void*, uint8_t) {
  gatherColumns<16>(context, source, destination);
}

} // namespace qa::pixel
