// Paletted levels: each texel's index looks up a palette entry, which is
// copied as it is stored.
#include "core/pixel/codecs/PalettedDecoder.h"

#include <cstdlib>
#include <cstring>

namespace qa::pixel {
namespace {

struct PalettedFormat {
  uint32_t indexBits;
  uint32_t entryBytes;
  /// The bytes per texel the output buffer is sized for.
  uint32_t bufferTexelBytes;
};

/// By format - kGlPalette4Rgb8Oes.
constexpr PalettedFormat kPalettedFormats[] = {
    {4, 3, 3}, {4, 4, 4}, {4, 2, 3}, {4, 2, 4}, {4, 2, 4},
    {8, 3, 3}, {8, 4, 4}, {8, 2, 3}, {8, 2, 4}, {8, 2, 4},
};

const PalettedFormat* findPalettedFormat(uint32_t format) {
  if (format < kGlPalette4Rgb8Oes || format > kGlPalette8Rgb5A1Oes) {
    return nullptr;
  }
  return &kPalettedFormats[format - kGlPalette4Rgb8Oes];
}

uint32_t paletteBytes(const PalettedFormat& format) {
  return (1u << format.indexBits) * format.entryBytes;
}

uint64_t levelIndexBytes(const PalettedFormat& format, uint32_t width, uint32_t height) {
  uint64_t texels = uint64_t(width) * height;
  return format.indexBits == 4 ? (texels + 1) / 2 : texels;
}

uint32_t halve(uint32_t size) {
  return size < 2 ? 1 : size / 2;
}

/// Copies the entries of count texels; the index width and the entry size
/// are constants of each instance, so that every copy is one load and one
/// store.
template <uint32_t kIndexBits, uint32_t kEntryBytes>
void copyEntries(uint8_t* output, const uint8_t* palette, const uint8_t* indices, uint64_t count) {
  for (uint64_t texel = 0; texel < count; ++texel) {
    uint32_t index = indices[kIndexBits == 8 ? texel : texel / 2];
    if (kIndexBits == 4) {
      index = (texel & 1) != 0 ? index & 15u : index >> 4;
    }
    std::memcpy(output + texel * kEntryBytes, palette + index * kEntryBytes, kEntryBytes);
  }
}

template <uint32_t kIndexBits>
void copyEntriesOfSize(uint32_t entryBytes, uint8_t* output, const uint8_t* palette, const uint8_t* indices,
                       uint64_t count) {
  switch (entryBytes) {
    case 2:
      copyEntries<kIndexBits, 2>(output, palette, indices, count);
      break;
    case 3:
      copyEntries<kIndexBits, 3>(output, palette, indices, count);
      break;
    default:
      copyEntries<kIndexBits, 4>(output, palette, indices, count);
      break;
  }
}

}  // namespace

uint32_t getPaletteSize(uint32_t format) {
  const PalettedFormat* paletted = findPalettedFormat(format);
  return paletted != nullptr ? paletteBytes(*paletted) : 0;
}

uint64_t getPalettedLevelSize(uint32_t format, uint32_t width, uint32_t height) {
  const PalettedFormat* paletted = findPalettedFormat(format);
  return paletted != nullptr ? levelIndexBytes(*paletted, width, height) : 0;
}

uint8_t* decodePalettedLevel(uint32_t level, uint32_t format, uint32_t width, uint32_t height, uint64_t imageSize,
                             const uint8_t* data) {
  const PalettedFormat* paletted = findPalettedFormat(format);
  if (paletted == nullptr) {
    return nullptr;
  }
  uint64_t offset = paletteBytes(*paletted);
  for (uint32_t skipped = 0; skipped < level; ++skipped) {
    if (width == 1 && height == 1) {
      // Every further level is 1 x 1 as well.
      offset += uint64_t(level - skipped) * levelIndexBytes(*paletted, 1, 1);
      break;
    }
    offset += levelIndexBytes(*paletted, width, height);
    width = halve(width);
    height = halve(height);
  }
  uint64_t texels = uint64_t(width) * height;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(texels, uint64_t(paletted->bufferTexelBytes), &bytes) || bytes > SIZE_MAX) {
    return nullptr;
  }
  auto* output = static_cast<uint8_t*>(std::calloc(bytes != 0 ? size_t(bytes) : 1, 1));
  if (output == nullptr) {
    return nullptr;
  }
  // Indices past the data are never read: a short image leaves its last
  // texels zero. An image shorter than its palette has no usable indices.
  uint64_t available = imageSize > offset && imageSize >= paletteBytes(*paletted) ? imageSize - offset : 0;
  uint64_t availableIndices = paletted->indexBits == 4 ? available * 2 : available;
  uint64_t count = texels < availableIndices ? texels : availableIndices;
  if (count == 0) {
    return output;
  }
  if (paletted->indexBits == 4) {
    copyEntriesOfSize<4>(paletted->entryBytes, output, data, data + offset, count);
  } else {
    copyEntriesOfSize<8>(paletted->entryBytes, output, data, data + offset, count);
  }
  return output;
}

}  // namespace qa::pixel
