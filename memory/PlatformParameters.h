//===- memory/PlatformParameters.h - Per-family layout parameters -*- C++ -*-===//
//
// The platform description every layout decision is taken against: restriction
// records, alignment triples, the tile-mode table, the format table and a few
// size limits. All of it is written once per HvqInitGlobalContext from the
// render-core family of the PLATFORM record (with a few product-family,
// workaround and SKU exceptions) and only read afterwards.
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_PLATFORMPARAMETERS_H
#define QA_MEMORY_PLATFORMPARAMETERS_H

#include "device/PlatformRecords.h"

#include <cstdint>

namespace qa {

struct HvqGlobalContext;

/// Hardware restrictions of one resource kind. Alignments, pitches and
/// minSize are bytes; widths, heights and depths are elements.
struct HvqResourceRestrictions {
  uint32_t baseAlignment;        ///< merge: maximum
  uint32_t pitchAlignment;       ///< merge: maximum
  uint32_t lockPitchAlignment;   ///< merge: maximum
  uint32_t renderPitchAlignment; ///< merge: maximum
  uint32_t minPitch;             ///< merge: maximum
  uint64_t maxPitch;             ///< merge: kept from the first record
  uint64_t minSize;              ///< merge: maximum (carried, not read)
  uint32_t minHeight;            ///< merge: maximum
  uint64_t minWidth;             ///< merge: maximum
  uint32_t minDepth;             ///< merge: maximum; all ones: nothing merged yet
  uint64_t maxHeight;            ///< merge: minimum
  uint64_t maxWidth;             ///< merge: minimum
  uint32_t maxDepth;             ///< merge: minimum
  uint32_t maxArraySize;         ///< merge: kept from the first record
  uint8_t powerOfTwoPitch;       ///< merge: bitwise or
};

/// Horizontal, vertical and depth alignment in elements (compression blocks
/// for compressedAlign).
struct HvqAlignmentTriple {
  uint32_t horizontal;
  uint32_t vertical;
  uint32_t depth;
};

/// Geometry of one tile mode; tileSize 0 means linear or not on this family.
struct HvqTileModeEntry {
  uint32_t widthBytes;
  uint32_t heightRows;
  uint32_t depth;
  uint32_t tileSize;
  uint32_t reserved;         ///< 262144 in every written entry; not read
  uint32_t mipTailMaxWidth;  ///< elements (blocks for compressed formats)
  uint32_t mipTailMaxHeight;
  uint32_t mipTailMaxDepth;  ///< volumes only
};

/// Class bits of HvqFormatEntry::flags.
enum HvqFormatFlag : uint32_t {
  HvqFormatAstcBlock = 1u << 0,  ///< ASTC block formats 245 to 316
  HvqFormatCompressed = 1u << 1, ///< block-compressed formats
  HvqFormatClassBit2 = 1u << 2,  ///< uncompressed surface formats and packed 2x1 formats
  HvqFormatSupported = 1u << 3,  ///< offered by this platform
};

/// One format of the per-family format table.
struct HvqFormatEntry {
  uint32_t flags;          ///< HvqFormatFlag bits
  int16_t bitsPerElement;  ///< per pixel, or per block for compressed formats
  uint8_t blockDepth;
  uint8_t blockHeight;
  uint8_t blockWidth;
  uint32_t hwFormat;       ///< hardware surface-format code; 0xFFFFFFFF none
};

inline constexpr unsigned HvqRestrictionCount = 25;
inline constexpr unsigned HvqTileModeCount = 73;

/// Fills every per-family member of \p ctx from \p platform (stored first),
/// then builds the format table. Reads the workaround and SKU copies already
/// in \p ctx. Members the family's filler does not write keep their content.
void initPlatformParameters(HvqGlobalContext &ctx, const PLATFORM &platform);

/// The last step of initPlatformParameters: rewrites entries 1 to 395.
void buildFormatTable(HvqGlobalContext &ctx);

} // namespace qa

#endif // QA_MEMORY_PLATFORMPARAMETERS_H
