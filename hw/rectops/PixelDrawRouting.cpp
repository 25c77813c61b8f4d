//===- hw/rectops/PixelDrawRouting.cpp - Pixel-draw attributes to fragment inputs ===//
#include "hw/rectops/PixelDrawRouting.h"

#include <algorithm>

namespace qa {
namespace {

enum PixelDrawAttribute : uint32_t {
  kAttributeColour = 0,
  kAttributeSecondaryColour = 1,
  kAttributeFogCoordinate = 2,
  kAttributeTexCoord0 = 3,
};

constexpr uint32_t kSwizzleHeader = 0x78510009;
constexpr uint32_t kSwizzleEntries = 16;
constexpr uint32_t kSwizzleSourceMask = 0x1F;
/// A declaration counting more inputs leaves no entry for the fog
/// coordinate.
constexpr uint32_t kFogRoutableInputs = 15;

constexpr uint32_t kSetupBackendHeader = 0x781F0004;
constexpr uint32_t kForceReadLength = 1u << 29;
constexpr uint32_t kForceReadOffset = 1u << 28;
constexpr uint32_t kAttributeCountShift = 22;
constexpr uint32_t kAttributeCountMask = 0x3Fu << kAttributeCountShift;
constexpr uint32_t kSwizzleEnable = 1u << 21;
constexpr uint32_t kReadLengthShift = 11;
constexpr uint32_t kReadLengthMask = 0x1Fu << kReadLengthShift;
constexpr uint32_t kReadOffsetShift = 5;
constexpr uint32_t kReadOffsetMask = 0x3Fu << kReadOffsetShift;

/// The swizzle entries being built, with the count of routed inputs and
/// the highest attribute they use.
struct Routing {
  // A slot that nothing is routed to keeps source 0, so its swizzle entry names attribute 0, the
  // colour.
  uint16_t source[kSwizzleEntries] = {};
  uint32_t routed = 0;
  uint32_t highest = 0;

  /// Feeds \p slot (-1: none) from \p attribute; false when there is no slot.
  bool route(int32_t slot, uint32_t attribute) {
    // The table has sixteen entries, so slots 0 to 15 pass. A fog slot computed as one past the
    // highest input can come out as 16 and is turned away here, leaving the count and the highest
    // attribute untouched.
    if (slot < 0 || uint32_t(slot) >= kSwizzleEntries)
      return false;
    source[slot] = uint16_t(attribute & kSwizzleSourceMask);
    ++routed;
    highest = std::max(highest, attribute);
    return true;
  }
};

Routing routePixelDrawInputs(const PixelDrawRoutingRequest& request) {
  const PixelDrawInputDecl& decl = request.decl;
  Routing r;
  // An image draw takes usage 1 without asking what the program reads; a bitmap passes -1 when the
  // primary colour is unread, which route() refuses.
  const int32_t colourSlot = request.forImage ? decl.slotAtUsage[kPixelDrawUsageImageColour]
                             : decl.readsPrimaryColour ? decl.slotAtUsage[kPixelDrawUsagePrimaryColour]
                                                       : -1;
  r.route(colourSlot, kAttributeColour);
  if (decl.readsSecondaryColour)
    r.route(decl.slotAtUsage[kPixelDrawUsageSecondaryColour], kAttributeSecondaryColour);
  for (uint32_t k = 0; k < 8; ++k)
    if (decl.texCoordMask >> k & 1u)
      r.route(decl.slotAtUsage[kPixelDrawUsageTexCoord0 + k], kAttributeTexCoord0 + k);
  // Fog comes last but carries attribute 2, so the running maximum stays at 3 or more when a
  // texture coordinate was routed before it.
  if (decl.countedInputs <= kFogRoutableInputs && request.fogEnabled)
    r.route(request.fixedFunctionFog ? request.kernelFogSlot : decl.slotAtUsage[kPixelDrawUsageFogCoordinate],
            kAttributeFogCoordinate);
  return r;
}

} // namespace

int32_t pixelDrawKernelFogSlot(const PixelDrawInputDecl& decl, int32_t entry) {
  if (entry < 0)
    return -1;
  // An entry at or past the usage table, or one whose usage has no slot, falls through to the
  // search for the highest slot.
  if (uint32_t(entry) < kPixelDrawUsageCount && decl.slotAtUsage[entry] >= 0)
    return decl.slotAtUsage[entry];
  // Starting from -1 makes a declaration without any slots answer 0; one whose highest slot is 4
  // answers 5.
  int32_t highest = -1;
  for (const int8_t slot : decl.slotAtUsage)
    highest = std::max<int32_t>(highest, slot);
  return highest + 1;
}

void buildPixelDrawAttributeCommands(const PixelDrawRoutingRequest& request,
                                     uint32_t (&swizzle)[kPixelDrawSwizzleDwords],
                                     uint32_t (&setupBackend)[kPixelDrawSetupBackendDwords]) {
  const Routing r = routePixelDrawInputs(request);

  swizzle[0] = kSwizzleHeader;
  for (uint32_t d = 1; d < kPixelDrawSwizzleDwords; ++d)
    swizzle[d] = 0;
  // Two 16-bit entries share a dword, so slot 3 lands in the upper half of dword 2. The entries
  // are ORed in, which is why the dwords are zeroed first; dwords 9 and 10 stay zero.
  for (uint32_t i = 0; i < kSwizzleEntries; ++i)
    swizzle[1 + i / 2] |= uint32_t(r.source[i]) << (16 * (i % 2));

  // Rows of 256 bits: two attributes each, after the header and position.
  uint32_t readOffset = request.decl.inputsOneRowFurther ? 2 : 1;
  // Rounds highest + 1 attributes up to whole rows: highest 0 gives 1 row, 2 gives 2 and 10 gives
  // 6. With nothing routed the length is still 1.
  const uint32_t readLength = (r.highest + 2) / 2;
  uint32_t attributes = r.routed;
  // The single attribute claimed here is read from row 0, even when the declaration's inputs start
  // one row further.
  if (r.routed == 0 && request.zeroAttributeWorkaround) {
    readOffset = 0;
    attributes = 1;
  }
  setupBackend[0] = kSetupBackendHeader;
  // Template bits outside the count, length and offset fields survive. Colour plus texture set 0
  // routes 2 attributes with highest 3, giving count 2, length 2 and, for ordinary inputs, offset
  // 1.
  setupBackend[1] =
      (request.setupBackendTemplate & ~(kAttributeCountMask | kReadLengthMask | kReadOffsetMask)) |
      kForceReadLength | kForceReadOffset | kSwizzleEnable | attributes << kAttributeCountShift |
      readLength << kReadLengthShift | readOffset << kReadOffsetShift;
  setupBackend[2] = 0;
  setupBackend[3] = request.constantInterpolationMask;
  setupBackend[4] = setupBackend[5] = 0;
  // Attributes 0 to 15 fill dword 4 and 16 to 31 dword 5, two bits each: attribute 17 sits in bits
  // 3:2 of dword 5. A null format array leaves both zero.
  for (uint32_t k = 0; k < 32 && request.activeComponentFormats; ++k)
    setupBackend[4 + k / 16] |= (request.activeComponentFormats[k] & 3u) << (2 * (k % 16));
}

} // namespace qa
