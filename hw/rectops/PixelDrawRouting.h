//===- hw/rectops/PixelDrawRouting.h - Pixel-draw attributes to fragment inputs ===//
//
// A pixel draw's vertex carries eleven fixed attributes after its position:
// 0 the colour (the source coordinates for the image draws), 1 the
// secondary colour, 2 the fog coordinate, 3-10 the texture coordinates of
// units 0-7. The fragment variant reads its inputs wherever its own
// declaration placed them, so the attribute-swizzle command names, per
// fragment input slot, the attribute that feeds it, and the set-up backend
// command reads just enough of the vertex entry to cover the highest
// attribute routed.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// The usage positions of the fragment inputs a pixel draw can feed.
enum PixelDrawUsage : uint32_t {
  kPixelDrawUsageImageColour = 1,
  kPixelDrawUsagePrimaryColour = 2,
  kPixelDrawUsageSecondaryColour = 4,
  kPixelDrawUsageFogCoordinate = 6,
  kPixelDrawUsageTexCoord0 = 7,
  kPixelDrawUsageCount = 15,
};

/// What the routing reads of the fragment variant's input declaration.
struct PixelDrawInputDecl {
  /// The inputs start one 256-bit row further into the vertex entry.
  bool inputsOneRowFurther;
  bool readsPrimaryColour;
  bool readsSecondaryColour;
  /// The inputs the declaration counts.
  uint8_t countedInputs;
  /// The input slot at each usage position; -1 for none.
  int8_t slotAtUsage[kPixelDrawUsageCount];
  /// The texture-coordinate sets the program reads, bit k for set k.
  uint32_t texCoordMask;
};

/// Everything the two commands depend on.
struct PixelDrawRoutingRequest {
  PixelDrawInputDecl decl;
  /// glDrawPixels and glCopyPixels: the colour input at usage 1 always
  /// takes the source coordinates. glBitmap routes the primary colour only
  /// to a program that reads it.
  bool forImage;
  bool fogEnabled;
  /// The variant fogs by an input of its own (GL's fog, or an assembly
  /// program's fog option): the fog coordinate goes to that slot.
  bool fixedFunctionFog;
  int32_t kernelFogSlot;
  /// The platform needs one attribute even when none is routed.
  bool zeroAttributeWorkaround;
  /// From the fragment kernel's output record.
  uint32_t constantInterpolationMask;
  /// Low 2 bits of each of the 32 attributes.
  const uint32_t* activeComponentFormats;
  /// The set-up backend template's dword 1.
  uint32_t setupBackendTemplate;
};

/// The fragment input a fogging variant reads its fog coordinate from,
/// for the fog input entry \p entry the variant was chosen with (-1: the
/// variant does not fog, and the answer is -1): the program's own input at
/// that usage when it reads one, else the input after the highest it
/// reads.
int32_t pixelDrawKernelFogSlot(const PixelDrawInputDecl& decl, int32_t entry);

constexpr uint32_t kPixelDrawSwizzleDwords = 11;
constexpr uint32_t kPixelDrawSetupBackendDwords = 6;

/// The attribute-swizzle and set-up backend commands of \p request.
void buildPixelDrawAttributeCommands(const PixelDrawRoutingRequest& request,
                                     uint32_t (&swizzle)[kPixelDrawSwizzleDwords],
                                     uint32_t (&setupBackend)[kPixelDrawSetupBackendDwords]);

} // namespace qa
