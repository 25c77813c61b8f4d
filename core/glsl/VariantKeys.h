//===- core/glsl/VariantKeys.h - Stage variant keys and draw-state records -===//
//
// A shader variant is named by the part of the draw state the back end
// folds into one stage's machine code. Each stage has two forms of it:
//
//  - the stage key, the compact form the hardware context keeps current,
//    the variant caches order and compare, and program binaries store;
//  - the NosRecord, the 224-byte expanded form handed to the back end with
//    every compile request.
//
// A key's flags word says which optional fields take part in ordering and
// equality, so that two keys that would give the same record for the
// fields the stage uses are one variant. The builders turn a key into a
// record; the inverse builders rebuild a key from a stored record, taking
// the bits a record does not carry from the stage's metadata.
//
// Keys are zero-initialised plain values; the order and the fast test read
// only the fields the flags select, so bytes a key does not use never
// split one variant in two.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_VARIANTKEYS_H
#define QA_CORE_GLSL_VARIANTKEYS_H

#include "core/glsl_fe/program_metadata/BackEndCompile.h"

#include <cstdint>

namespace qa {

class ShaderMetadata;

/// Texture units whose planar or colour-space conversion a key describes.
constexpr uint32_t kConversionUnitCount = 32;
/// Vertex attributes with a conversion format.
constexpr uint32_t kConvertedAttributeCount = 16;

/// The texture conversion fields every key carries (196 bytes).
struct TextureConversionGroup {
  /// Bit 0: planarFormats take part ("PlanarTexturesEnable").
  uint8_t planarFlag = 0;
  /// Bit 0: conversionModes and swizzleModes take part
  /// ("ColorSpaceConversionEnable").
  uint8_t conversionFlag = 0;
  uint8_t reserved[2] = {};
  /// "PlanarYUVFormat": 0 NONE, 1 YV12, 2 NV12, 3 NV21.
  uint32_t planarFormats[kConversionUnitCount] = {};
  /// "ColorSpaceConversionMode": 0 NONE, 1 BT601, 2 BT709, 3 JFIF.
  uint8_t conversionModes[kConversionUnitCount] = {};
  /// "ColorSpaceSwizzleMode": 0 NONE, 1 ZYXW.
  uint8_t swizzleModes[kConversionUnitCount] = {};
};

namespace VertexKeyFlag {
/// The attribute formats take part ("VertexFormatConversionEnable").
constexpr uint32_t AttributeConversion = 1u << 0;
/// Colour clamping on; its inverse is "VertexColorClampDisable".
constexpr uint32_t ColorClamp = 1u << 1;
/// Packed-flags byte 4 bit 2 of the vertex metadata; only distinguishes.
constexpr uint32_t ProgramProperty = 1u << 2;
/// The clip plane mask takes part ("UserClipPlanesEnable").
constexpr uint32_t UserClipPlanes = 1u << 3;
constexpr uint32_t TextureGroup = 1u << 4;
} // namespace VertexKeyFlag

struct VertexVariantKey {
  uint32_t flags = 0;
  uint8_t attributeFormats[kConvertedAttributeCount] = {};
  uint32_t userClipPlaneMask = 0;
  TextureConversionGroup texture;
};

namespace HullKeyFlag {
constexpr uint32_t ColorClamp = 1u << 0;
constexpr uint32_t TriangleTopology = 1u << 1;
constexpr uint32_t IsolinesTopology = 1u << 2;
/// Copied to the record as is.
constexpr uint32_t Bit3 = 1u << 3;
constexpr uint32_t ControlPointsShift = 4;
constexpr uint32_t ControlPointsMask = 0x3Fu << ControlPointsShift;
/// Packed-flags byte 0 bit 5 of the hull metadata; only distinguishes.
constexpr uint32_t ProgramProperty = 1u << 10;
constexpr uint32_t TextureGroup = 1u << 11;
} // namespace HullKeyFlag

struct HullVariantKey {
  uint32_t flags = 0;
  TextureConversionGroup texture;
};

namespace DomainKeyFlag {
constexpr uint32_t ColorClamp = 1u << 0;
constexpr uint32_t ControlPointsShift = 1;
constexpr uint32_t ControlPointsMask = 0x3Fu << ControlPointsShift;
constexpr uint32_t UserClipPlanes = 1u << 7;
constexpr uint32_t TextureGroup = 1u << 8;
} // namespace DomainKeyFlag

struct DomainVariantKey {
  uint32_t flags = 0;
  uint32_t userClipPlaneMask = 0;
  TextureConversionGroup texture;
};

namespace GeometryKeyFlag {
constexpr uint32_t ColorClamp = 1u << 0;
constexpr uint32_t UserClipPlanes = 1u << 1;
constexpr uint32_t TextureGroup = 1u << 2;
} // namespace GeometryKeyFlag

struct GeometryVariantKey {
  uint32_t flags = 0;
  uint32_t userClipPlaneMask = 0;
  TextureConversionGroup texture;
};

/// Bits of the fragment key's 64-bit flags word. Byte 0 is the record's
/// byte 200 as is; bytes 3-7 only distinguish keys.
namespace FragmentKeyFlag {
/// Byte 0 bit 6: the option fields take part.
constexpr uint64_t Options = 1ull << 6;
constexpr uint64_t PropagationMask = 1ull << 8;
/// Record byte 201 bit 0.
constexpr uint64_t Byte201Bit0 = 1ull << 9;
constexpr uint64_t BlendStateMask = 1ull << 10;
constexpr uint32_t AdvancedModeShift = 11;
constexpr uint64_t AdvancedModeMask = 0xFull << AdvancedModeShift;
constexpr uint64_t AdvancedMsaa = 1ull << 15;
constexpr uint64_t MinSampleShadingWithCoverage = 1ull << 16;
constexpr uint64_t MinSampleShading = 1ull << 17;
constexpr uint64_t YuvRenderTarget = 1ull << 18;
constexpr uint64_t StateValue = 1ull << 19;
constexpr uint64_t TextureGroup = 1ull << 20;
} // namespace FragmentKeyFlag

struct FragmentVariantKey {
  uint64_t flags = 0;
  uint8_t propagationMask = 0;
  uint8_t blendStateMask = 0;
  /// Bits 0-2 YUV render-target format, 3-4 option A, 5-6 option B.
  uint8_t yuvAndOptionsAB = 0;
  /// Bits 0-4 option C, 5-6 option D.
  uint8_t optionsCD = 0;
  /// Bits 0-3 option E.
  uint8_t optionE = 0;
  uint8_t reserved0[3] = {};
  uint32_t stateWord = 0;
  uint8_t stateByte = 0;
  uint8_t reserved1[3] = {};
  TextureConversionGroup texture;
  uint8_t reserved2[4] = {};

  /// The tail of the fragment order, reached once the flags, masks and
  /// render-target format are equal: the option fields (flag bit 6), the
  /// state word and byte (bit 19), then the texture group's two enables and
  /// its blocks (bit 20), each only when a's flag selects it. Keys whose
  /// bits 6, 19 or 20 differ order by those bits first, so the order stays
  /// strict for any two keys.
  static bool lessPacked(const FragmentVariantKey &a, const FragmentVariantKey &b);
};

namespace ComputeKeyFlag {
/// "ThreadGroupsCountIndirectEnable".
constexpr uint32_t IndirectThreadGroups = 1u << 0;
constexpr uint32_t TextureGroup = 1u << 1;
} // namespace ComputeKeyFlag

struct ComputeVariantKey {
  uint32_t flags = 0;
  TextureConversionGroup texture;
};

/// The draw-state record handed to the back end.
struct NosRecord {
  uint8_t bytes[kNosRecordSize] = {};
};

//===-- Order and fast equality --------------------------------------------===//

/// The strict order of the variant maps: flags first, then each optional
/// field whose flag is set. Keys equal in every compared field are one
/// variant.
bool operator<(const VertexVariantKey &a, const VertexVariantKey &b);
bool operator<(const HullVariantKey &a, const HullVariantKey &b);
bool operator<(const DomainVariantKey &a, const DomainVariantKey &b);
bool operator<(const GeometryVariantKey &a, const GeometryVariantKey &b);
bool operator<(const FragmentVariantKey &a, const FragmentVariantKey &b);
bool operator<(const ComputeVariantKey &a, const ComputeVariantKey &b);

/// The last-used test: the fields of the order, compared for equality. It
/// agrees with the order (the swizzle modes included), so a key that the
/// order keeps apart never hits another key's variant.
bool fastEqual(const VertexVariantKey &a, const VertexVariantKey &b);
bool fastEqual(const HullVariantKey &a, const HullVariantKey &b);
bool fastEqual(const DomainVariantKey &a, const DomainVariantKey &b);
bool fastEqual(const GeometryVariantKey &a, const GeometryVariantKey &b);
bool fastEqual(const FragmentVariantKey &a, const FragmentVariantKey &b);
bool fastEqual(const ComputeVariantKey &a, const ComputeVariantKey &b);

//===-- Key to record ------------------------------------------------------===//

/// Zero-fills the whole record.
void clearNosRecord(NosRecord &record);

/// Each builder clears \p record, copies the stage's default, overwrites
/// it from \p key and applies the stage's zeroing rules (the compute
/// builder starts from the cleared record alone).
void buildVertexNosRecord(const VertexVariantKey &key, NosRecord &record);
void buildHullNosRecord(const HullVariantKey &key, NosRecord &record);
void buildDomainNosRecord(const DomainVariantKey &key, NosRecord &record);
void buildGeometryNosRecord(const GeometryVariantKey &key, NosRecord &record);
void buildFragmentNosRecord(const FragmentVariantKey &key, NosRecord &record);
void buildComputeNosRecord(const ComputeVariantKey &key, NosRecord &record);

//===-- Record to key ------------------------------------------------------===//

/// The program-binary reader's inverse builders: every field the record
/// carries, the rest from \p metadata's packed flags.
void vertexKeyFromNosRecord(VertexVariantKey &key, const NosRecord &record, const ShaderMetadata &metadata);
void fragmentKeyFromNosRecord(FragmentVariantKey &key, const NosRecord &record, const ShaderMetadata &metadata);
void hullKeyFromNosRecord(HullVariantKey &key, const NosRecord &record, const ShaderMetadata &metadata);

} // namespace qa

#endif // QA_CORE_GLSL_VARIANTKEYS_H
