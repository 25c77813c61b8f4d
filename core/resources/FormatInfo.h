// The driver's format space: every pixel layout, on the client side of a
// pixel transfer or inside a GPU surface, is a FormatId, and the FormatInfo
// table describes each one (client format class and type, pixel size, byte
// swapping, signedness, the layout with the same bytes, the packed-pixel
// code and how the GPU sees the layout when pixels flow into a surface or
// out of one).
//
// Ids 0-305 are client layouts, one per (format class, type code) pair
// the driver accepts, found through clientLayoutIds; ids 306-436 are the
// layouts surfaces are stored in. The table is process-wide; only the
// product-family override at screen initialisation ever writes it.
#pragma once

#include <cstdint>

namespace qa {

struct PixelFormatDescriptor;
struct HardwareInfo;

using FormatId = uint16_t;

/// The number of FormatIds (0-436) and the id that means no format.
constexpr uint32_t kFormatIdCount = 437;
constexpr FormatId kNoFormatId = 0xFFF;
/// The first surface layout; ids below it are client layouts.
constexpr FormatId kFirstSurfaceFormatId = 306;

/// The client format row of a layout.
enum FormatClass : uint8_t {
  FormatClassColorIndex = 0,
  FormatClassRed = 1,
  FormatClassGreen = 2,
  FormatClassBlue = 3,
  FormatClassAlpha = 4,
  FormatClassRgb = 5,
  FormatClassBgr = 6,
  FormatClassRgba = 7,
  FormatClassBgra = 8,
  FormatClassAbgr = 9,
  FormatClassRg = 10,
  FormatClassRgbaInteger = 11,
  FormatClassRgbInteger = 12,
  FormatClassRgInteger = 13,
  /// GL_RED_INTEGER, GL_GREEN_INTEGER and GL_BLUE_INTEGER.
  FormatClassRedInteger = 14,
  FormatClassBgraInteger = 15,
  FormatClassBgrInteger = 16,
  FormatClassRgbaSnorm = 17,
  FormatClassRgbSnorm = 18,
  FormatClassRgSnorm = 19,
  FormatClassRedSnorm = 20,
  /// Surface layouts only.
  FormatClassIntensity = 21,
  FormatClassLuminance = 22,
  FormatClassLuminanceAlpha = 23,
  /// Two components seen through the luminance-alpha descriptors; no
  /// client format selects it.
  FormatClassTwoComponent = 24,
  FormatClassStencilIndex = 25,
  FormatClassDepthComponent = 26,
  FormatClassDepthStencil = 27,
  /// What a caller without client data passes.
  FormatClassNone = 28,
  /// Surface layouts with an ignored fourth component.
  FormatClassRgbx = 29,
  FormatClassBgrx = 30,
  FormatClassRgbxInteger = 31,
};

/// The number of client rows of clientLayoutIds.
constexpr uint32_t kClientFormatClassCount = 28;

/// The client type column of a layout.
enum ClientTypeCode : uint8_t {
  TypeByte = 0,
  TypeUnsignedByte = 1,
  TypeShort = 2,
  TypeUnsignedShort = 3,
  TypeInt = 4,
  TypeUnsignedInt = 5,
  /// GL_HALF_FLOAT and GL_HALF_FLOAT_OES.
  TypeHalfFloat = 6,
  TypeFloat = 7,
  TypeBitmap = 8,
  TypeUnsignedByte332 = 9,
  TypeUnsignedShort565 = 10,
  TypeUnsignedShort4444 = 11,
  TypeUnsignedShort5551 = 12,
  TypeUnsignedInt8888 = 13,
  TypeUnsignedInt1010102 = 14,
  TypeUnsignedByte233Rev = 15,
  TypeUnsignedShort565Rev = 16,
  TypeUnsignedShort4444Rev = 17,
  TypeUnsignedShort1555Rev = 18,
  TypeUnsignedInt8888Rev = 19,
  TypeUnsignedInt10f11f11fRev = 20,
  TypeUnsignedInt5999Rev = 21,
  TypeUnsignedInt2101010Rev = 22,
  TypeUnsignedInt248 = 23,
  TypeFloat32UnsignedInt248Rev = 24,
  /// 24-bit depth in 32-bit words (type value 0x14FF).
  TypeDepth24InWords = 25,
  /// Surface layouts only.
  TypeCompressedBlock = 26,
  /// What a caller without client data passes.
  TypeNone = 255,
};

/// The number of client columns of clientLayoutIds.
constexpr uint32_t kClientTypeCodeCount = 26;

/// FormatView::pathKind values.
enum FormatPathKind : uint32_t {
  PathDirect = 0,
  PathChannelPlacement = 1,
  PathSingleComponentBytes = 2,
  PathSingleComponentShorts = 3,
  /// Pack views.
  PathNoGpuPack = 4,
  /// Unpack views.
  PathNoGpuUnpack = 5,
};

/// FormatView::surfaceFormatOverride when the descriptor's own surface
/// format applies.
constexpr uint16_t kNoSurfaceFormatOverride = 511;
/// FormatView::shaderId of views without a conversion program.
constexpr uint32_t kNoConversionShader = 255;

/// How the GPU sees a layout's bytes in one direction.
struct FormatView {
  /// The surface format that reinterprets the bytes; null when none does.
  const PixelFormatDescriptor* descriptor;
  /// 1, or 3 when a three-component layout is handled as single-component
  /// texels three times as wide.
  uint32_t widthScale;
  /// FormatPathKind.
  uint32_t pathKind;
  /// 0, or the channel placement (2-10) of layouts whose components sit
  /// in other channels than the descriptor's.
  uint32_t conversion;
  /// A hardware surface format used instead of the descriptor's, or
  /// kNoSurfaceFormatOverride.
  uint16_t surfaceFormatOverride;
  /// The conversion program, or kNoConversionShader.
  uint32_t shaderId;
  /// The second program number of the view.
  uint32_t shaderVariant;
};

/// The fixed description of one FormatId.
struct FormatInfo {
  uint8_t formatClass;
  uint8_t typeCode;
  /// One pixel; one block for compressed layouts.
  uint32_t bytesPerPixel;
  /// The unit byte swapping reverses (2 or 4); 0 where it does not apply.
  uint32_t swapSize;
  uint32_t isUnsigned;
  /// Components stored as integers, normalised or not.
  uint32_t isIntegerType;
  /// The unpack view's descriptor can be the source of a GPU pixel draw.
  uint32_t directDrawSource;
  /// The layout with exactly the same bytes, or kNoFormatId.
  uint32_t equivalentId;
  /// 0 plain, 1-32 packed bit layouts, 33 GL_UNSIGNED_INT, 34 GL_INT,
  /// 35 the 24-bit depth type.
  uint32_t packedLayout;
  /// Pixels flowing from the layout into a surface.
  FormatView unpackView;
  /// Pixels flowing from a surface into the layout.
  FormatView packView;
};

static_assert(sizeof(FormatInfo) == 96, "a FormatInfo record is 96 bytes");

/// The record of id, or null for ids above 436 (kNoFormatId among them).
const FormatInfo* lookupFormatInfo(uint32_t id);

/// The FormatIds of the client layouts, [formatClass][typeCode]; pairs
/// without a layout hold kNoFormatId.
extern const uint16_t (&clientLayoutIds)[kClientFormatClassCount][kClientTypeCodeCount];

/// The client layout of a pair, or kNoFormatId (also for a class or type
/// outside the table, such as FormatClassNone or TypeNone).
FormatId clientLayoutId(uint32_t formatClass, uint32_t typeCode);

/// True when rows of one layout can be copied into the other with a memory
/// copy: both have records and the same equivalent layout.
bool isMemoryCopyPair(uint32_t sourceId, uint32_t destinationId);

/// On product family 18 (the first field of the platform record), copies
/// the family's twelve replacement records over the ids they replace, once
/// per process; other families leave the table alone. True for the one
/// call that wrote the table.
bool updateFormatTableForPlatform(const HardwareInfo& hardware);

} // namespace qa
