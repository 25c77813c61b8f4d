#include "core/pixel/CpuConvertLoops.h"

#include "core/context/BitCast.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/CpuTexelWriters.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/HalfFloat.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace qa::pixel {
namespace {

/// Where a class's components go in the quad, and which form it takes.
struct ClassLayout {
  uint8_t components;
  uint8_t slot[4];
  bool integer;
};

constexpr ClassLayout kNoLayout = {0, {0, 0, 0, 0}, false};

constexpr ClassLayout classLayoutOf(uint32_t formatClass) {
  switch (formatClass) {
  case FormatClassRed: return {1, {0}, false};
  case FormatClassGreen: return {1, {1}, false};
  case FormatClassBlue: return {1, {2}, false};
  case FormatClassAlpha: return {1, {3}, false};
  case FormatClassRgb: return {3, {0, 1, 2}, false};
  case FormatClassBgr: return {3, {2, 1, 0}, false};
  case FormatClassRgba: return {4, {0, 1, 2, 3}, false};
  case FormatClassBgra: return {4, {2, 1, 0, 3}, false};
  case FormatClassRg: return {2, {0, 1}, false};
  case FormatClassRgbaInteger: return {4, {0, 1, 2, 3}, true};
  case FormatClassRgbInteger: return {3, {0, 1, 2}, true};
  case FormatClassRgInteger: return {2, {0, 1}, true};
  case FormatClassRedInteger: return {1, {0}, true};
  case FormatClassBgraInteger: return {4, {2, 1, 0, 3}, true};
  case FormatClassBgrInteger: return {3, {2, 1, 0}, true};
  case FormatClassStencilIndex: return {1, {0}, true};
  case FormatClassDepthComponent: return {1, {0}, false};
  default: return kNoLayout;
  }
}

/// The fields of a packed type in component order: component 0 the most
/// significant field of a plain type, the least significant of a _REV one.
struct PackedLayout {
  uint8_t bytes;
  uint8_t fields;
  uint8_t shift[4];
  uint8_t width[4];
};

constexpr PackedLayout packedLayoutOf(uint32_t type) {
  switch (type) {
  case TypeUnsignedByte332: return {1, 3, {5, 2, 0}, {3, 3, 2}};
  case TypeUnsignedByte233Rev: return {1, 3, {0, 3, 6}, {3, 3, 2}};
  case TypeUnsignedShort565: return {2, 3, {11, 5, 0}, {5, 6, 5}};
  case TypeUnsignedShort565Rev: return {2, 3, {0, 5, 11}, {5, 6, 5}};
  case TypeUnsignedShort4444: return {2, 4, {12, 8, 4, 0}, {4, 4, 4, 4}};
  case TypeUnsignedShort4444Rev: return {2, 4, {0, 4, 8, 12}, {4, 4, 4, 4}};
  case TypeUnsignedShort5551: return {2, 4, {11, 6, 1, 0}, {5, 5, 5, 1}};
  case TypeUnsignedShort1555Rev: return {2, 4, {0, 5, 10, 15}, {5, 5, 5, 1}};
  case TypeUnsignedInt8888: return {4, 4, {24, 16, 8, 0}, {8, 8, 8, 8}};
  case TypeUnsignedInt8888Rev: return {4, 4, {0, 8, 16, 24}, {8, 8, 8, 8}};
  case TypeUnsignedInt1010102: return {4, 4, {22, 12, 2, 0}, {10, 10, 10, 2}};
  case TypeUnsignedInt2101010Rev: return {4, 4, {0, 10, 20, 30}, {10, 10, 10, 2}};
  default: return {0, 0, {}, {}};
  }
}

template <class T>
T loadAs(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint32_t loadPackedWord(const uint8_t* p, uint32_t bytes) {
  switch (bytes) {
  case 1: return *p;
  case 2: return loadAs<uint16_t>(p);
  default: return loadAs<uint32_t>(p);
  }
}

/// An unsigned small float of 5 exponent bits over \p mantissaBits, as GL
/// defines it: denormals exact, exponent 31 an infinity or a NaN.
float widenUnsignedSmallFloat(uint32_t field, uint32_t mantissaBits) {
  const uint32_t e = (field >> mantissaBits) & 0x1F;
  const uint32_t f = field & ((1u << mantissaBits) - 1);
  if (e == 31)
    return floatFromBits(0x7F800000u | f << (23 - mantissaBits));
  if (e == 0)
    return std::ldexp(float(f), -14 - int(mantissaBits));
  return floatFromBits((e + 112) << 23 | f << (23 - mantissaBits));
}

/// The three values of a GL_UNSIGNED_INT_10F_11F_11F_REV or
/// GL_UNSIGNED_INT_5_9_9_9_REV word, red from the low bits.
void decodePackedFloats(uint32_t type, uint32_t word, float (&out)[3]) {
  if (type == TypeUnsignedInt10f11f11fRev) {
    out[0] = widenUnsignedSmallFloat(word & 0x7FF, 6);
    out[1] = widenUnsignedSmallFloat((word >> 11) & 0x7FF, 6);
    out[2] = widenUnsignedSmallFloat(word >> 22, 5);
    return;
  }
  const int exponent = int(word >> 27) - 24;
  for (int k = 0; k < 3; ++k)
    out[k] = std::ldexp(float((word >> (9 * k)) & 0x1FF), exponent);
}

/// Component \p k of a texel of scalar type \p Type, in float form or
/// in integer form.
template <class Q, uint32_t Type>
Q scalarComponent(const uint8_t* p, int k) {
  if constexpr (std::is_same_v<Q, float>) {
    if constexpr (Type == TypeByte)
      return std::fmax(-1.0f, float(loadAs<int8_t>(p + k)) / 127.0f);
    else if constexpr (Type == TypeUnsignedByte)
      return float(p[k]) / 255.0f;
    else if constexpr (Type == TypeShort)
      return std::fmax(-1.0f, float(loadAs<int16_t>(p + 2 * k)) / 32767.0f);
    else if constexpr (Type == TypeUnsignedShort)
      return float(loadAs<uint16_t>(p + 2 * k)) / 65535.0f;
    else if constexpr (Type == TypeInt)
      return std::fmax(-1.0f, float(loadAs<int32_t>(p + 4 * k)) * 0x1p-31f);
    else if constexpr (Type == TypeUnsignedInt)
      return float(loadAs<uint32_t>(p + 4 * k)) * 0x1p-32f;
    else if constexpr (Type == TypeHalfFloat)
      return halfToFloat(loadAs<uint16_t>(p + 2 * k));
    else
      return loadAs<float>(p + 4 * k);
  } else {
    if constexpr (Type == TypeByte)
      return loadAs<int8_t>(p + k);
    else if constexpr (Type == TypeUnsignedByte)
      return p[k];
    else if constexpr (Type == TypeShort)
      return loadAs<int16_t>(p + 2 * k);
    else if constexpr (Type == TypeUnsignedShort)
      return loadAs<uint16_t>(p + 2 * k);
    else if constexpr (Type == TypeInt || Type == TypeUnsignedInt)
      return loadAs<int32_t>(p + 4 * k);
    else if constexpr (Type == TypeHalfFloat)
      return int32_t(truncateToLow32(halfToFloat(loadAs<uint16_t>(p + 2 * k))));
    else
      return int32_t(truncateToLow32(loadAs<float>(p + 4 * k)));
  }
}

struct LoopArgs {
  uint8_t type;
  int16_t destinationFormat;
  uint8_t* destination;
  const uint8_t* source;
  int32_t width, height, destinationStep, sourceStep;
  int64_t destinationPitch, sourcePitch;
};

/// Which copy of the texel store helpers a loop calls: the loops into
/// system memory the first, those into a mapped GPU surface the second.
enum class StoreSet : uint8_t { Memory, Gpu };

/// The helper of a loop: floats, integers, or stencil indices.
template <StoreSet Set, class Q, bool Indices>
[[gnu::always_inline]] inline void writeTexel(int32_t format, uint8_t* texel, const Q* quad) {
  if constexpr (std::is_same_v<Q, float>) {
    if constexpr (Set == StoreSet::Memory)
      storeTexelFromFloat(format, texel, quad);
    else
      storeTexelFromFloat2(format, texel, quad);
  } else if constexpr (Indices) {
    if constexpr (Set == StoreSet::Memory)
      storeTexelFromIndex(format, texel, quad);
    else
      storeTexelFromIndex2(format, texel, quad);
  } else {
    if constexpr (Set == StoreSet::Memory)
      storeTexelFromInteger(format, texel, quad);
    else
      storeTexelFromInteger2(format, texel, quad);
  }
}

/// The row and texel walk with one decoder: \p decode(source texel,
/// components) fills the class's components in memory order.
template <class Q, StoreSet Set, bool Indices, class Decode>
[[gnu::always_inline]] inline void walkTexels(const LoopArgs& a, const ClassLayout& layout, Decode decode) {
  Q quad[4] = {Q(0), Q(0), Q(0), Q(1)};
  Q values[4] = {};
  for (int32_t y = 0; y < a.height; ++y) {
    const uint8_t* s = a.source + int64_t(y) * a.sourcePitch;
    uint8_t* d = a.destination + int64_t(y) * a.destinationPitch;
    for (int32_t x = 0; x < a.width; ++x, s += a.sourceStep, d += a.destinationStep) {
      decode(s, values);
      for (int k = 0; k < layout.components; ++k)
        quad[layout.slot[k]] = values[k];
      writeTexel<Set, Q, Indices>(a.destinationFormat, d, quad);
    }
  }
}

template <class Q>
Q packedFieldValue(uint32_t field, uint32_t width) {
  if constexpr (std::is_same_v<Q, float>)
    return float(field) / float((1u << width) - 1);
  else
    return int32_t(field);
}

template <class Q>
Q packedFloatValue(float v) {
  if constexpr (std::is_same_v<Q, float>)
    return v;
  else
    return int32_t(truncateToLow32(v));
}

/// The member's set and quad form, with the class's placement: the class
/// is a template argument, so its component count and slots are
/// constants and each texel's components are placed without a loop.
template <class Q, uint32_t Class, StoreSet Set>
struct LoopKind {
  using Quad = Q;
  static constexpr ClassLayout layout = classLayoutOf(Class);
  static constexpr StoreSet set = Set;
  static constexpr bool indices = Class == FormatClassStencilIndex;
};

template <class K, uint32_t Type>
void convertScalarTexels(const LoopArgs& a) {
  using Q = typename K::Quad;
  walkTexels<Q, K::set, K::indices>(a, K::layout, [&](const uint8_t* s, Q* out) {
    for (int k = 0; k < K::layout.components; ++k)
      out[k] = scalarComponent<Q, Type>(s, k);
  });
}

/// The packed and depth-stencil words. The one-component classes take
/// component 0 whatever their class: the first field a packed type names,
/// the 24-bit field of a 24/8 word and the first word of the float-and-word
/// texel as unscaled numbers. The others need a field per component.
template <class K>
void convertPackedTexels(const LoopArgs& a) {
  using Q = typename K::Quad;
  constexpr ClassLayout layout = K::layout;
  const uint32_t type = a.type;
  if constexpr (layout.components == 1) {
    if (type == TypeUnsignedInt248 || type == TypeFloat32UnsignedInt248Rev) {
      const uint32_t shift = type == TypeUnsignedInt248 ? 8 : 0;
      walkTexels<Q, K::set, K::indices>(a, layout, [&](const uint8_t* s, Q* out) {
        const uint32_t field = loadAs<uint32_t>(s) >> shift;
        if constexpr (std::is_same_v<Q, float>)
          out[0] = float(field);
        else
          out[0] = int32_t(field);
      });
      return;
    }
  }
  if (type == TypeUnsignedInt10f11f11fRev || type == TypeUnsignedInt5999Rev) {
    // Three values a word: classes of two or four components take none.
    if constexpr (layout.components == 3 || layout.components == 1) {
      walkTexels<Q, K::set, K::indices>(a, layout, [&](const uint8_t* s, Q* out) {
        float v[3];
        decodePackedFloats(type, loadAs<uint32_t>(s), v);
        for (int k = 0; k < layout.components; ++k)
          out[k] = packedFloatValue<Q>(v[k]);
      });
    }
    return;
  }
  const PackedLayout packed = packedLayoutOf(type);
  if (packed.fields == 0 || (packed.fields != layout.components && layout.components != 1))
    return;
  walkTexels<Q, K::set, K::indices>(a, layout, [&](const uint8_t* s, Q* out) {
    const uint32_t word = loadPackedWord(s, packed.bytes);
    for (int k = 0; k < layout.components; ++k)
      out[k] = packedFieldValue<Q>((word >> packed.shift[k]) & ((1u << packed.width[k]) - 1), packed.width[k]);
  });
}

/// One loop per component type: the decoder is chosen once per call.
template <class K>
void convertTexels(const LoopArgs& a) {
  switch (a.type) {
  case TypeByte: convertScalarTexels<K, TypeByte>(a); break;
  case TypeUnsignedByte: convertScalarTexels<K, TypeUnsignedByte>(a); break;
  case TypeShort: convertScalarTexels<K, TypeShort>(a); break;
  case TypeUnsignedShort: convertScalarTexels<K, TypeUnsignedShort>(a); break;
  case TypeInt: convertScalarTexels<K, TypeInt>(a); break;
  case TypeUnsignedInt: convertScalarTexels<K, TypeUnsignedInt>(a); break;
  case TypeHalfFloat: convertScalarTexels<K, TypeHalfFloat>(a); break;
  case TypeFloat: convertScalarTexels<K, TypeFloat>(a); break;
  default: convertPackedTexels<K>(a); break;
  }
}

/// Rows of one layout on both sides: copied whole. Ids without a record
/// (above 436, or none) never copy.
bool copiesRows(int16_t sourceFormat, int16_t destinationFormat) {
  const auto known = [](int16_t id) { return id >= 0 && uint32_t(id) < kFormatIdCount && id != kNoFormatId; };
  return known(sourceFormat) && known(destinationFormat) &&
         isMemoryCopyPair(uint32_t(sourceFormat), uint32_t(destinationFormat));
}

void copyRows(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height, int32_t destinationStep,
              int64_t destinationPitch, int64_t sourcePitch) {
  const size_t rowBytes = width > 0 ? size_t(width) * size_t(destinationStep) : 0;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(destination + int64_t(y) * destinationPitch, source + int64_t(y) * sourcePitch, rowBytes);
}

/// Each texel of the image through \p convert(source texel, destination
/// texel), with no helper between.
template <class Convert>
[[gnu::always_inline]] inline void walkDirect(const LoopArgs& a, Convert convert) {
  for (int32_t y = 0; y < a.height; ++y) {
    const uint8_t* s = a.source + int64_t(y) * a.sourcePitch;
    uint8_t* d = a.destination + int64_t(y) * a.destinationPitch;
    for (int32_t x = 0; x < a.width; ++x, s += a.sourceStep, d += a.destinationStep)
      convert(s, d);
  }
}

template <class T>
[[gnu::always_inline]] inline void storeDirect(uint8_t* d, int k, T v) {
  std::memcpy(d + k * int(sizeof(T)), &v, sizeof(T));
}

/// 1/255 with its exponent moved from the single's bias to the half's.
constexpr float kUnitByteAtHalfBias = (1.0f / 255.0f) * 0x1p-112f;

/// The truncated half of b / 255 without a division or a branch: for b of
/// 1 to 255 the single b / 255 lies in the half's normal range, where its
/// truncated half is its top bits rebiased, and b × (1/255 × 2^-112)
/// truncates to the same bits for every byte (b / 255 is b's eight bits
/// repeated, far from either end of its half step); 0 gives 0.
[[gnu::always_inline]] inline uint16_t unitByteAsHalf(uint8_t b) {
  return uint16_t(floatBits(float(b) * kUnitByteAtHalfBias) >> 13);
}

/// The hottest conversions as straight-line texels, each the same
/// arithmetic as the decoder and store helper it replaces: RGBA bytes into
/// RGBA halves, red floats into red halves, BGRA 8_8_8_8_REV words into
/// RGBA bytes. False, writing nothing, for any other conversion.
template <uint32_t Class>
bool convertDirectly(const LoopArgs& a) {
  const DirectLayout to = directLayoutOf(a.destinationFormat);
  if constexpr (Class == FormatClassRgba) {
    if (a.type != TypeUnsignedByte || to != DirectLayout::RgbaHalf)
      return false;
    walkDirect(a, [](const uint8_t* s, uint8_t* d) {
      for (int k = 0; k < 4; ++k)
        storeDirect(d, k, unitByteAsHalf(s[k]));
    });
    return true;
  } else if constexpr (Class == FormatClassRed) {
    if (a.type != TypeFloat || to != DirectLayout::RedHalf)
      return false;
    walkDirect(a, [](const uint8_t* s, uint8_t* d) {
      storeDirect(d, 0, floatToHalfOverflowingToInfinity(loadAs<float>(s)));
    });
    return true;
  } else if constexpr (Class == FormatClassBgra) {
    if (a.type != TypeUnsignedInt8888Rev || to != DirectLayout::RgbaUnorm8)
      return false;
    // Blue is the low field; red, the third, lands first. Each field f
    // comes back whole: the single f / 255 times 255 is f again for every
    // byte (the quotient's rounding error is below half a unit of f's
    // last place, and the product rounds back onto f), so the texel is the
    // word with its low and third bytes swapped.
    walkDirect(a, [](const uint8_t* s, uint8_t* d) {
      const uint32_t word = loadAs<uint32_t>(s);
      storeDirect(d, 0, (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16));
    });
    return true;
  } else {
    return false;
  }
}

template <uint32_t Class, StoreSet Set>
void cpuConvertLoop(uint8_t type, int16_t destinationFormat, int16_t sourceFormat, uint8_t* destination,
                    const uint8_t* source, int32_t width, int32_t height, int32_t destinationStep, int32_t sourceStep,
                    int64_t destinationPitch, int64_t sourcePitch) {
  if (type == TypeBitmap || type > TypeFloat32UnsignedInt248Rev)
    return;
  if (copiesRows(sourceFormat, destinationFormat)) {
    copyRows(destination, source, width, height, destinationStep, destinationPitch, sourcePitch);
    return;
  }
  constexpr ClassLayout layout = classLayoutOf(Class);
  const LoopArgs a = {type,   destinationFormat, destination, source,           width,
                      height, destinationStep,   sourceStep,  destinationPitch, sourcePitch};
  if (convertDirectly<Class>(a))
    return;
  if constexpr (layout.integer)
    convertTexels<LoopKind<int32_t, Class, Set>>(a);
  else
    convertTexels<LoopKind<float, Class, Set>>(a);
}

/// GL_DEPTH_STENCIL: each client texel split into its depth (element 0)
/// and stencil (element 1) of an integer quad (depth, stencil, 0, 1) for
/// the whole-number helper. A 24/8 word gives its upper 24 bits unscaled
/// and its low byte; the float-and-word texel gives the float's bits
/// unchanged and the byte at offset 4. Other types write nothing.
template <StoreSet Set>
void cpuConvertLoopDepthStencil(uint8_t type, int16_t destinationFormat, int16_t sourceFormat, uint8_t* destination,
                                const uint8_t* source, int32_t width, int32_t height, int32_t destinationStep,
                                int32_t sourceStep, int64_t destinationPitch, int64_t sourcePitch) {
  if (type == TypeBitmap || type > TypeFloat32UnsignedInt248Rev)
    return;
  if (copiesRows(sourceFormat, destinationFormat)) {
    copyRows(destination, source, width, height, destinationStep, destinationPitch, sourcePitch);
    return;
  }
  if (type != TypeUnsignedInt248 && type != TypeFloat32UnsignedInt248Rev)
    return;
  int32_t quad[4] = {0, 0, 0, 1};
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = source + int64_t(y) * sourcePitch;
    uint8_t* d = destination + int64_t(y) * destinationPitch;
    for (int32_t x = 0; x < width; ++x, s += sourceStep, d += destinationStep) {
      const uint32_t word = loadAs<uint32_t>(s);
      if (type == TypeUnsignedInt248) {
        quad[0] = int32_t(word >> 8);
        quad[1] = int32_t(word & 0xFFu);
      } else {
        quad[0] = int32_t(word);
        quad[1] = int32_t(s[4]);
      }
      if constexpr (Set == StoreSet::Memory)
        storeTexelFromUnitInteger(destinationFormat, d, quad);
      else
        storeTexelFromUnitInteger2(destinationFormat, d, quad);
    }
  }
}

} // namespace

// The named members of the family; the other classes' loops are the same
// template over their own placement.
#define CPU_CONVERT_MEMBER(Name, Class, Set)                                                                        \
  void Name(uint8_t type, int16_t destinationFormat, int16_t sourceFormat, uint8_t* destination,                 \
            const uint8_t* source, int32_t width, int32_t height, int32_t destinationStep, int32_t sourceStep,    \
            int64_t destinationPitch, int64_t sourcePitch) {                                                     \
    cpuConvertLoop<Class, StoreSet::Set>(type, destinationFormat, sourceFormat, destination, source, width,       \
                                         height, destinationStep, sourceStep, destinationPitch, sourcePitch);     \
  }
#include "core/pixel/CpuConvertMembers.def"
#undef CPU_CONVERT_MEMBER

namespace {

constexpr uint32_t kLoopClassCount = 28;

/// The family by residency and class: pair 0 (into system memory) and
/// pair 1 (into a mapped GPU surface).
constexpr CpuConvertLoop kCpuConvertLoops[2][kLoopClassCount] = {
    {
        nullptr,
        cpuConvertRedMemToMem,
        cpuConvertGreenMemToMem,
        cpuConvertBlueMemToMem,
        cpuConvertAlphaMemToMem,
        cpuConvertLoop<FormatClassRgb, StoreSet::Memory>,
        cpuConvertLoop<FormatClassBgr, StoreSet::Memory>,
        cpuConvertLoop<FormatClassRgba, StoreSet::Memory>,
        cpuConvertLoop<FormatClassBgra, StoreSet::Memory>,
        nullptr,
        cpuConvertLoop<FormatClassRg, StoreSet::Memory>,
        cpuConvertLoop<FormatClassRgbaInteger, StoreSet::Memory>,
        cpuConvertLoop<FormatClassRgbInteger, StoreSet::Memory>,
        cpuConvertLoop<FormatClassRgInteger, StoreSet::Memory>,
        cpuConvertRedIntegerMemToMem,
        cpuConvertLoop<FormatClassBgraInteger, StoreSet::Memory>,
        cpuConvertLoop<FormatClassBgrInteger, StoreSet::Memory>,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        cpuConvertStencilMemToMem,
        cpuConvertDepthMemToMem,
        cpuConvertLoopDepthStencil<StoreSet::Memory>,
    },
    {
        nullptr,
        cpuConvertRedMemToGpu,
        cpuConvertGreenMemToGpu,
        cpuConvertBlueMemToGpu,
        cpuConvertAlphaMemToGpu,
        cpuConvertLoop<FormatClassRgb, StoreSet::Gpu>,
        cpuConvertLoop<FormatClassBgr, StoreSet::Gpu>,
        cpuConvertRgbaMemToGpu,
        cpuConvertBgraMemToGpu,
        nullptr,
        cpuConvertLoop<FormatClassRg, StoreSet::Gpu>,
        cpuConvertLoop<FormatClassRgbaInteger, StoreSet::Gpu>,
        cpuConvertLoop<FormatClassRgbInteger, StoreSet::Gpu>,
        cpuConvertLoop<FormatClassRgInteger, StoreSet::Gpu>,
        cpuConvertRedIntegerMemToGpu,
        cpuConvertLoop<FormatClassBgraInteger, StoreSet::Gpu>,
        cpuConvertLoop<FormatClassBgrInteger, StoreSet::Gpu>,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        cpuConvertStencilMemToGpu,
        cpuConvertDepthMemToGpu,
        cpuConvertLoopDepthStencil<StoreSet::Gpu>,
    },
};

} // namespace

CpuConvertLoop cpuConvertLoopOf(int32_t residencyPair, uint32_t formatClass) {
  if ((residencyPair != PixelOp::MemoryToMemory && residencyPair != PixelOp::MemoryToGpu) ||
      formatClass >= kLoopClassCount)
    return nullptr;
  return kCpuConvertLoops[residencyPair == PixelOp::MemoryToGpu ? 1 : 0][formatClass];
}

void cpuConvertLoopsResident(uint32_t formatClass, uint8_t type, int16_t destinationFormat, int16_t sourceFormat,
                             uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                             int32_t destinationStep, int32_t sourceStep, int64_t destinationPitch,
                             int64_t sourcePitch) {
  if (CpuConvertLoop loop = cpuConvertLoopOf(PixelOp::MemoryToMemory, formatClass))
    loop(type, destinationFormat, sourceFormat, destination, source, width, height, destinationStep, sourceStep,
         destinationPitch, sourcePitch);
}

} // namespace qa::pixel

namespace qa {

void CpuConvertExecutor::run() {
  const int32_t pair = op.residencyPair;
  if (pair != PixelOp::MemoryToMemory && pair != PixelOp::MemoryToGpu)
    return;
  const PixelStoreState* active = op.context ? op.context->pixelTransfer.activePixelStore : nullptr;
  const PixelStoreState& s = active ? *active : *store;
  const FormatInfo* from = lookupFormatInfo(uint32_t(op.srcFormat));
  const FormatInfo* to = lookupFormatInfo(uint32_t(op.dstFormat));
  if (!from || !to || !source->getMappedPointer() || !destination->getMappedPointer())
    return;
  // 64 bits throughout: the pixel-store values are the application's.
  const int64_t texelBytes = from->bytesPerPixel & 0xFF;
  const bool bitmap = from->typeCode == TypeBitmap;
  int64_t rowBytes = texelBytes * (s.rowLength ? s.rowLength : op.width);
  int64_t skipBytes = int64_t(s.skipPixels) * texelBytes;
  if (bitmap) {
    rowBytes = (rowBytes + 7) / 8;
    skipBytes /= 8;
  }
  const int64_t alignment = s.alignment > 0 ? s.alignment : 1;
  const int64_t pitch = (rowBytes + alignment - 1) / alignment * alignment;
  const int64_t image = source->getMappingFlag() ? 0 : op.imageIndex;
  const int64_t rowsPerImage = s.imageHeight ? s.imageHeight : op.height;
  const int64_t start = skipBytes + pitch * (s.skipRows + rowsPerImage * (image + s.skipImages));
  int64_t destinationPitch = value;
  if (to->typeCode == TypeBitmap)
    destinationPitch = (destinationPitch + 7) / 8;
  pixel::CpuConvertLoop loop = pixel::cpuConvertLoopOf(pair, op.clientFormat);
  if (!loop)
    return;
  loop(op.clientType, int16_t(op.dstFormat), int16_t(op.srcFormat), static_cast<uint8_t*>(destination->getMappedPointer()),
       static_cast<const uint8_t*>(source->getMappedPointer()) + start, op.width, op.height, int32_t(to->bytesPerPixel & 0xFF),
       int32_t(texelBytes), destinationPitch, s.invertRows ? -pitch : pitch);
}

} // namespace qa
