//===- memory/FormatTable.cpp - Per-family format table -------------------===//
//
// Sizes, blocks and hardware codes of the library formats are the same on
// every platform; only the class bits (ASTC block, compressed, surface class,
// supported) follow the render-core family, the product family and three SKU
// bits, by the class letter each format carries.
//
//===----------------------------------------------------------------------===//

#include "memory/GlobalContext.h"
#include "memory/PlatformParameters.h"

namespace qa {

namespace {

enum class FormatClass : uint8_t { A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q };

struct FormatRow {
  int16_t id;
  int16_t bitsPerElement;
  uint8_t blockWidth;
  uint8_t blockHeight;
  uint8_t blockDepth;
  FormatClass formatClass;
  uint32_t hwFormat;
};

constexpr FormatRow FormatRows[HvqFormatCount] = {
    {},
#define HVQ_FORMAT(id, bits, bw, bh, bd, cls, hw) {id, bits, bw, bh, bd, FormatClass::cls, hw},
#include "memory/FormatTable.def"
#undef HVQ_FORMAT
};

constexpr bool rowsInIdOrder() {
  for (int i = 0; i < HvqFormatCount; ++i)
    if (FormatRows[i].id != i)
      return false;
  return true;
}
static_assert(rowsInIdOrder(), "FormatTable.def lists every id 1 to 395 in order");

constexpr uint32_t ClassBitsMask =
    HvqFormatAstcBlock | HvqFormatCompressed | HvqFormatClassBit2 | HvqFormatSupported;

/// The platform facts the class rules read.
struct ClassInputs {
  int32_t family;
  bool olderProductOffers; ///< the one product family below 11 with the A and E formats
  bool astc2D;             ///< FtrBit50_2
  bool astc3D;             ///< FtrBit50_3
  bool astcK;              ///< FtrBit50_1
};

uint32_t supportedIf(bool on) { return on ? uint32_t(HvqFormatSupported) : 0u; }

uint32_t classBits(FormatClass c, const ClassInputs &in) {
  const uint32_t surface = HvqFormatClassBit2;
  const uint32_t compressed = HvqFormatCompressed;
  const uint32_t astc = HvqFormatAstcBlock | HvqFormatCompressed;
  const bool from11OrOlderProduct = in.family >= 11 || in.olderProductOffers;
  switch (c) {
  case FormatClass::A:
    return surface | supportedIf(from11OrOlderProduct);
  case FormatClass::B:
    return surface | supportedIf(in.family >= 11);
  case FormatClass::C:
    return surface | HvqFormatSupported;
  case FormatClass::D:
    return compressed | HvqFormatSupported;
  case FormatClass::E:
    return compressed | supportedIf(from11OrOlderProduct);
  case FormatClass::F:
    return surface | supportedIf(in.family >= 12);
  case FormatClass::G:
    return surface;
  case FormatClass::H:
    return surface | supportedIf(in.family >= 10);
  case FormatClass::I:
    return astc | supportedIf(in.astc2D);
  case FormatClass::J:
    return astc | supportedIf(in.astc3D);
  case FormatClass::K:
    return astc | supportedIf(in.astcK);
  case FormatClass::L:
    return HvqFormatSupported;
  case FormatClass::M:
    return supportedIf(in.family >= 11);
  case FormatClass::N:
    return supportedIf(in.family >= 13);
  case FormatClass::O:
    return compressed | surface | supportedIf(in.family >= 13);
  case FormatClass::P:
    return surface | supportedIf(in.family >= 13);
  case FormatClass::Q:
    return compressed | surface | HvqFormatSupported;
  }
  return 0;
}

/// Formats the families before the first identified one do not offer.
bool missingBeforeFamily9(HvqFormat id) {
  return id == 5 || (id >= 9 && id <= 13) || (id >= 46 && id <= 49) || id == 232 || id == 334 ||
         (id >= 358 && id <= 363);
}

} // namespace

void buildFormatTable(HvqGlobalContext &ctx) {
  const ClassInputs in = {int32_t(ctx.platform.eRenderCoreFamily),
                          ctx.platform.eProductFamily == PRODUCT_SOLMORE,
                          ctx.sku.has(FtrBit50_2), ctx.sku.has(FtrBit50_3),
                          ctx.sku.has(FtrBit50_1)};
  for (HvqFormat id = 1; id < HvqFormatCount; ++id) {
    const FormatRow &row = FormatRows[id];
    HvqFormatEntry &entry = ctx.formats[id];
    entry.bitsPerElement = row.bitsPerElement;
    entry.blockDepth = row.blockDepth;
    entry.blockHeight = row.blockHeight;
    entry.blockWidth = row.blockWidth;
    entry.hwFormat = row.hwFormat;
    uint32_t bits = classBits(row.formatClass, in);
    if (in.family <= 8 && missingBeforeFamily9(id))
      bits &= ~uint32_t(HvqFormatSupported);
    entry.flags = (entry.flags & ~ClassBitsMask) | bits;
  }
}

} // namespace qa
