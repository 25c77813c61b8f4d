//===- core/glsl/VariantKeys.cpp - Stage variant keys and draw-state records ===//

#include "core/glsl/VariantKeys.h"

#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <cstddef>
#include <cstring>

namespace qa {

// Orders the per-stage variant keys and converts them to and from the flat NosRecord that a
// compile reads. One three-way comparison per key type serves both operator< and fastEqual, so the
// two cannot disagree. A comparison looks at the flags first and then at the fields they select,
// and the builders follow similar rules, so that fields not in use do not lead to separate
// variants. Builders start from a cleared record, lay stage defaults over it except for compute,
// and then write the key's fields. The reverse functions rebuild a key from a record, taking from
// the metadata the flags that the record has no bit for.
static_assert(sizeof(TextureConversionGroup) == 196, "the common texture block");
static_assert(sizeof(VertexVariantKey) == 220 && offsetof(VertexVariantKey, texture) == 24, "vertex key layout");
static_assert(sizeof(HullVariantKey) == 200 && offsetof(HullVariantKey, texture) == 4, "hull key layout");
static_assert(sizeof(DomainVariantKey) == 204 && offsetof(DomainVariantKey, texture) == 8, "domain key layout");
static_assert(sizeof(GeometryVariantKey) == 204 && offsetof(GeometryVariantKey, texture) == 8,
              "geometry key layout");
static_assert(sizeof(FragmentVariantKey) == 224 && offsetof(FragmentVariantKey, stateWord) == 16 &&
                  offsetof(FragmentVariantKey, texture) == 24,
              "fragment key layout");
static_assert(sizeof(ComputeVariantKey) == 200 && offsetof(ComputeVariantKey, texture) == 4, "compute key layout");
static_assert(offsetof(TextureConversionGroup, swizzleModes) ==
                  offsetof(TextureConversionGroup, conversionModes) + kConversionUnitCount,
              "the builders copy the conversion and swizzle modes as one run");

namespace {

/// Byte offsets of the record's fields.
namespace Nos {
constexpr uint32_t TextureEnables = 0;
constexpr uint32_t PlanarFormats = 4;
constexpr uint32_t ConversionModes = 132;
constexpr uint32_t ConversionEnd = 196;
// The stage part begins where the texture part ends, and its offsets are reused: byte 200 starts
// the attribute formats of a vertex record, the clip mask of a domain or geometry record and the
// mode byte of a fragment record. A record can therefore be read only with its stage known.
constexpr uint32_t StageFlags = 196;
constexpr uint32_t VertexAttribFormats = 200;
constexpr uint32_t VertexClipMask = 216;
constexpr uint32_t ClipMask = 200;
constexpr uint32_t FragmentModes = 200;
constexpr uint32_t FragmentBlend = 201;
constexpr uint32_t PropagationMask = 202;
constexpr uint32_t BlendStateMask = 203;
constexpr uint32_t YuvRenderTarget = 204;
constexpr uint32_t FragmentOptions = 208;
constexpr uint32_t FragmentStateWord = 212;
constexpr uint32_t FragmentStateByte = 216;

constexpr uint8_t PlanarEnable = 1u << 0;
constexpr uint8_t ConversionEnable = 1u << 1;
} // namespace Nos

// These numbers select the defaults in startRecord; the compute builder uses no defaults and needs
// none.
constexpr uint8_t kVertexStage = 0, kHullStage = 1, kDomainStage = 2, kGeometryStage = 3, kFragmentStage = 4;

// Three-way comparisons: negative, zero or positive as a is less, equal or
// greater. The order and the fast test share them.
template <typename T> int compareValues(T a, T b) { return a < b ? -1 : b < a ? 1 : 0; }

// memcmp orders by bytes, so arrays of wider elements are not ordered by numeric value. That is
// enough here, where the order has to be consistent and nothing more.
int compareBytes(const void *a, const void *b, size_t size) { return std::memcmp(a, b, size); }

int compareTextureGroups(const TextureConversionGroup &a, const TextureConversionGroup &b) {
  // Once both flag bytes are equal, a's flags speak for b as well, which is why the array
  // comparisons below test a alone.
  if (int c = compareValues(a.planarFlag, b.planarFlag))
    return c;
  if (int c = compareValues(a.conversionFlag, b.conversionFlag))
    return c;
  // The presence bytes count as set when non-zero, whatever their value.
  if (a.conversionFlag != 0) {
    if (int c = compareBytes(a.conversionModes, b.conversionModes, sizeof a.conversionModes))
      return c;
    if (int c = compareBytes(a.swizzleModes, b.swizzleModes, sizeof a.swizzleModes))
      return c;
  }
  if (a.planarFlag != 0)
    if (int c = compareBytes(a.planarFormats, b.planarFormats, sizeof a.planarFormats))
      return c;
  return 0;
}

int compareKeys(const VertexVariantKey &a, const VertexVariantKey &b) {
  // Comparing the flags first makes the later tests of a.flags hold for both keys. Two keys
  // without AttributeConversion that differ only in attributeFormats compare as 0 and count as the
  // same variant.
  if (int c = compareValues(a.flags, b.flags))
    return c;
  if (a.flags & VertexKeyFlag::AttributeConversion)
    if (int c = compareBytes(a.attributeFormats, b.attributeFormats, sizeof a.attributeFormats))
      return c;
  if (a.flags & VertexKeyFlag::UserClipPlanes)
    if (int c = compareValues(a.userClipPlaneMask, b.userClipPlaneMask))
      return c;
  return a.flags & VertexKeyFlag::TextureGroup ? compareTextureGroups(a.texture, b.texture) : 0;
}

int compareKeys(const HullVariantKey &a, const HullVariantKey &b) {
  if (int c = compareValues(a.flags, b.flags))
    return c;
  return a.flags & HullKeyFlag::TextureGroup ? compareTextureGroups(a.texture, b.texture) : 0;
}

// Domain and geometry keys share their layout; only the flag bits differ.
template <typename Key>
int compareClippedKeys(const Key &a, const Key &b, uint32_t clipFlag, uint32_t textureFlag) {
  // As in the other comparisons, equal flags come first so that a's bits can select the fields for
  // both keys.
  if (int c = compareValues(a.flags, b.flags))
    return c;
  if (a.flags & clipFlag)
    if (int c = compareValues(a.userClipPlaneMask, b.userClipPlaneMask))
      return c;
  return a.flags & textureFlag ? compareTextureGroups(a.texture, b.texture) : 0;
}

int compareKeys(const DomainVariantKey &a, const DomainVariantKey &b) {
  return compareClippedKeys(a, b, DomainKeyFlag::UserClipPlanes, DomainKeyFlag::TextureGroup);
}

int compareKeys(const GeometryVariantKey &a, const GeometryVariantKey &b) {
  return compareClippedKeys(a, b, GeometryKeyFlag::UserClipPlanes, GeometryKeyFlag::TextureGroup);
}

int compareKeys(const ComputeVariantKey &a, const ComputeVariantKey &b) {
  if (int c = compareValues(a.flags, b.flags))
    return c;
  return a.flags & ComputeKeyFlag::TextureGroup ? compareTextureGroups(a.texture, b.texture) : 0;
}

// The options are packed into three bytes: yuvAndOptionsAB holds the YUV format in bits 0-2, A in
// 3-4 and B in 5-6; optionsCD holds C in bits 0-4 and D in 5-6; optionE uses its low four bits.
// fragmentKeyFromNosRecord writes the same layout and must change along with these readers.
uint8_t optionA(const FragmentVariantKey &k) { return k.yuvAndOptionsAB >> 3 & 0x3u; }
uint8_t optionB(const FragmentVariantKey &k) { return k.yuvAndOptionsAB >> 5 & 0x3u; }
uint8_t optionC(const FragmentVariantKey &k) { return k.optionsCD & 0x1Fu; }
uint8_t optionD(const FragmentVariantKey &k) { return k.optionsCD >> 5 & 0x3u; }
uint8_t optionE(const FragmentVariantKey &k) { return k.optionE & 0xFu; }
uint8_t yuvFormat(const FragmentVariantKey &k) { return k.yuvAndOptionsAB & 0x7u; }

// Needs keys whose flags are already equal. The blend mask counts when its own flag is set or when
// a used propagation mask is at least 2, the same rule by which buildFragmentNosRecord writes it.
// With a propagation mask of 1 and no BlendStateMask flag, keys with blend masks 3 and 7 compare
// equal.
int compareFragmentMasks(const FragmentVariantKey &a, const FragmentVariantKey &b) {
  const bool blendFlag = (a.flags & FragmentKeyFlag::BlendStateMask) != 0;
  if (a.flags & FragmentKeyFlag::PropagationMask) {
    if (int c = compareValues(a.propagationMask, b.propagationMask))
      return c;
    return blendFlag || a.propagationMask >= 2 ? compareValues(a.blendStateMask, b.blendStateMask) : 0;
  }
  return blendFlag ? compareValues(a.blendStateMask, b.blendStateMask) : 0;
}

// The fields of the fragment order before its packed tail.
int compareFragmentHead(const FragmentVariantKey &a, const FragmentVariantKey &b) {
  if (int c = compareValues(a.flags, b.flags))
    return c;
  if (int c = compareFragmentMasks(a, b))
    return c;
  // The format is compared without a look at YuvRenderTarget, so it separates keys even when that
  // flag is clear.
  return compareValues(yuvFormat(a), yuvFormat(b));
}

// The fields after the head, each only when a's flag selects it; keys
// whose selecting bits differ order by those bits first.
int compareFragmentTail(const FragmentVariantKey &a, const FragmentVariantKey &b) {
  // Through compareKeys the flags are already known to be equal and this test decides nothing. It
  // matters for lessPacked, which skips the head: without it a's flags would choose the fields for
  // a b that selects others, and the order would no longer be consistent in both directions.
  constexpr uint64_t kSelectors = FragmentKeyFlag::Options | FragmentKeyFlag::StateValue | FragmentKeyFlag::TextureGroup;
  if (int c = compareValues(a.flags & kSelectors, b.flags & kSelectors))
    return c;
  if (a.flags & FragmentKeyFlag::Options) {
    uint8_t (*const options[])(const FragmentVariantKey &) = {optionA, optionB, optionC, optionD, optionE};
    for (auto option : options)
      if (int c = compareValues(option(a), option(b)))
        return c;
  }
  // The word outranks the byte; without StateValue neither is looked at, and the builder writes
  // both as 0.
  if (a.flags & FragmentKeyFlag::StateValue) {
    if (int c = compareValues(a.stateWord, b.stateWord))
      return c;
    if (int c = compareValues(a.stateByte, b.stateByte))
      return c;
  }
  return a.flags & FragmentKeyFlag::TextureGroup ? compareTextureGroups(a.texture, b.texture) : 0;
}

int compareKeys(const FragmentVariantKey &a, const FragmentVariantKey &b) {
  if (int c = compareFragmentHead(a, b))
    return c;
  return compareFragmentTail(a, b);
}

//===-- Builders -----------------------------------------------------------===//

void putU16(NosRecord &r, uint32_t offset, uint16_t value) { std::memcpy(r.bytes + offset, &value, sizeof value); }
// memcpy allows access at any offset of the byte array without regard to alignment, and stores the
// value in the host's byte order.
void putU32(NosRecord &r, uint32_t offset, uint32_t value) { std::memcpy(r.bytes + offset, &value, sizeof value); }
uint16_t getU16(const NosRecord &r, uint32_t offset) {
  uint16_t value;
  std::memcpy(&value, r.bytes + offset, sizeof value);
  return value;
}
uint32_t getU32(const NosRecord &r, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, r.bytes + offset, sizeof value);
  return value;
}

// The order matters: clearing after the defaults would wipe them. Builders call this before
// writing any field, so key values replace defaults.
void startRecord(NosRecord &record, uint8_t stage) {
  clearNosRecord(record);
  copyNosDefaults(record.bytes, stage);
}

// The formats and modes go in only with their enable bits, so that keys
// differing in unused bytes give one record.
void writeTextureGroup(const TextureConversionGroup &group, NosRecord &record) {
  // The comparison with 0 turns any non-zero presence byte into exactly 1, so the shift sets a
  // single bit. Presence bytes 1 and 4 give an enable byte of 1 | 1 << 1 = 3.
  const uint8_t planar = group.planarFlag != 0, conversion = group.conversionFlag != 0;
  record.bytes[Nos::TextureEnables] = uint8_t(planar | conversion << 1);
  // The else branches zero the range explicitly, because startRecord may have put defaults there.
  if (planar)
    std::memcpy(record.bytes + Nos::PlanarFormats, group.planarFormats, sizeof group.planarFormats);
  else
    std::memset(record.bytes + Nos::PlanarFormats, 0, Nos::ConversionModes - Nos::PlanarFormats);
  // One copy of 64 bytes takes the conversion modes and the swizzle modes behind them, filling
  // bytes 132-195.
  if (conversion)
    std::memcpy(record.bytes + Nos::ConversionModes, group.conversionModes, 2 * kConversionUnitCount);
  else
    std::memset(record.bytes + Nos::ConversionModes, 0, Nos::ConversionEnd - Nos::ConversionModes);
}

// Reverses writeTextureGroup, giving presence flags of 0 or 1. The arrays are copied without a
// test of the enables, as a builder leaves them zero when their bit is clear.
void readTextureGroup(const NosRecord &record, TextureConversionGroup &group) {
  const uint8_t enables = record.bytes[Nos::TextureEnables];
  group.planarFlag = enables & Nos::PlanarEnable;
  group.conversionFlag = (enables & Nos::ConversionEnable) >> 1;
  std::memcpy(group.planarFormats, record.bytes + Nos::PlanarFormats, sizeof group.planarFormats);
  std::memcpy(group.conversionModes, record.bytes + Nos::ConversionModes, 2 * kConversionUnitCount);
}

// Stands in for the key's TextureGroup flag, which is not stored. The builders write the group
// from its presence bytes without testing that flag, while the comparisons skip the group when it
// is clear; a key without the flag must hold zero presence bytes for equal keys to give equal
// records.
bool recordHasTextureGroup(const NosRecord &record) {
  return (record.bytes[Nos::TextureEnables] & (Nos::PlanarEnable | Nos::ConversionEnable)) != 0;
}

// The condition is a bool, so a masked 64-bit flag word is tested as a whole and not cut to 32
// bits. The result is 32 bits wide.
uint32_t bitIf(bool condition, uint32_t bit) { return condition ? bit : 0; }

/// The option fields packed as `FragmentOptionBits`.
uint16_t packFragmentOptions(const FragmentVariantKey &k) {
  // A takes bits 0-1, B 2-3, C 4-8, D 9-10 and E 11-14. With A 1, B 2, C 3, D 1 and E 0 the sum is
  // 1 + 8 + 48 + 512 = 0x239.
  return uint16_t(optionA(k) | optionB(k) << 2 | optionC(k) << 4 | optionD(k) << 9 | optionE(k) << 11);
}

} // namespace

// These are strict orders: keys that differ only in fields their flags leave out are neither less
// nor greater than each other.
bool operator<(const VertexVariantKey &a, const VertexVariantKey &b) { return compareKeys(a, b) < 0; }
bool operator<(const HullVariantKey &a, const HullVariantKey &b) { return compareKeys(a, b) < 0; }
bool operator<(const DomainVariantKey &a, const DomainVariantKey &b) { return compareKeys(a, b) < 0; }
bool operator<(const GeometryVariantKey &a, const GeometryVariantKey &b) { return compareKeys(a, b) < 0; }
bool operator<(const FragmentVariantKey &a, const FragmentVariantKey &b) { return compareKeys(a, b) < 0; }

// Orders by the tail alone. Keys that differ in the masks, the YUV format or a flag outside the
// three selectors are not told apart, so this matches the full order only among keys whose heads
// are equal.
bool FragmentVariantKey::lessPacked(const FragmentVariantKey &a, const FragmentVariantKey &b) {
  return compareFragmentTail(a, b) < 0;
}
bool operator<(const ComputeVariantKey &a, const ComputeVariantKey &b) { return compareKeys(a, b) < 0; }

// True exactly when neither key orders before the other, which is not the same as equal bytes:
// unselected fields may differ.
bool fastEqual(const VertexVariantKey &a, const VertexVariantKey &b) { return compareKeys(a, b) == 0; }
bool fastEqual(const HullVariantKey &a, const HullVariantKey &b) { return compareKeys(a, b) == 0; }
bool fastEqual(const DomainVariantKey &a, const DomainVariantKey &b) { return compareKeys(a, b) == 0; }
bool fastEqual(const GeometryVariantKey &a, const GeometryVariantKey &b) { return compareKeys(a, b) == 0; }
bool fastEqual(const FragmentVariantKey &a, const FragmentVariantKey &b) { return compareKeys(a, b) == 0; }
bool fastEqual(const ComputeVariantKey &a, const ComputeVariantKey &b) { return compareKeys(a, b) == 0; }

void clearNosRecord(NosRecord &record) { std::memset(record.bytes, 0, sizeof record.bytes); }

void buildVertexNosRecord(const VertexVariantKey &key, NosRecord &record) {
  startRecord(record, kVertexStage);
  writeTextureGroup(key.texture, record);
  const bool conversion = (key.flags & VertexKeyFlag::AttributeConversion) != 0;
  const bool clipPlanes = (key.flags & VertexKeyFlag::UserClipPlanes) != 0;
  // Bit 1 is set for a key without ColorClamp, the opposite sense of the key flag;
  // vertexKeyFromNosRecord and fillVertexPart both invert it back.
  record.bytes[Nos::StageFlags] =
      uint8_t(bitIf(conversion, 1u << 0) | bitIf(!(key.flags & VertexKeyFlag::ColorClamp), 1u << 1) |
              bitIf(clipPlanes, 1u << 2));
  if (conversion)
    std::memcpy(record.bytes + Nos::VertexAttribFormats, key.attributeFormats, kConvertedAttributeCount);
  // Written even without clip planes, so that a default value cannot remain in the word.
  putU32(record, Nos::VertexClipMask, clipPlanes ? key.userClipPlaneMask : 0);
}

void buildHullNosRecord(const HullVariantKey &key, NosRecord &record) {
  startRecord(record, kHullStage);
  writeTextureGroup(key.texture, record);
  // These flags keep their key positions in the record, and hullKeyFromNosRecord takes bits 1-9
  // back unshifted. The count reaches past bit 7, which is why this stage stores its flags as a
  // u16.
  const uint32_t copied = HullKeyFlag::TriangleTopology | HullKeyFlag::IsolinesTopology | HullKeyFlag::Bit3 |
                          HullKeyFlag::ControlPointsMask;
  putU16(record, Nos::StageFlags,
         uint16_t(bitIf(!(key.flags & HullKeyFlag::ColorClamp), 1u << 0) | (key.flags & copied)));
}

void buildDomainNosRecord(const DomainVariantKey &key, NosRecord &record) {
  startRecord(record, kDomainStage);
  writeTextureGroup(key.texture, record);
  const bool clipPlanes = (key.flags & DomainKeyFlag::UserClipPlanes) != 0;
  // The control-point count and the clip flag go in at their key positions; fillDomainPart reads
  // the count from bits 1-6. Moving either key flag would change the record too.
  record.bytes[Nos::StageFlags] =
      uint8_t(bitIf(!(key.flags & DomainKeyFlag::ColorClamp), 1u << 0) |
              (key.flags & (DomainKeyFlag::ControlPointsMask | DomainKeyFlag::UserClipPlanes)));
  putU32(record, Nos::ClipMask, clipPlanes ? key.userClipPlaneMask : 0);
}

void buildGeometryNosRecord(const GeometryVariantKey &key, NosRecord &record) {
  startRecord(record, kGeometryStage);
  writeTextureGroup(key.texture, record);
  const bool clipPlanes = (key.flags & GeometryKeyFlag::UserClipPlanes) != 0;
  // Unlike the domain record, the clip flag is placed at bit 1 by hand and does not depend on its
  // position in the key.
  record.bytes[Nos::StageFlags] =
      uint8_t(bitIf(!(key.flags & GeometryKeyFlag::ColorClamp), 1u << 0) | bitIf(clipPlanes, 1u << 1));
  putU32(record, Nos::ClipMask, clipPlanes ? key.userClipPlaneMask : 0);
}

void buildFragmentNosRecord(const FragmentVariantKey &key, NosRecord &record) {
  startRecord(record, kFragmentStage);
  writeTextureGroup(key.texture, record);
  const uint64_t f = key.flags;
  // The cast keeps the low eight key flags as they stand, so their bit positions are part of the
  // record format read by fillFragmentStateRecord.
  record.bytes[Nos::FragmentModes] = uint8_t(f);
  // The mode is shifted down to bit 0 and then up by one, to land in bits 1-4, where
  // fillFragmentStateRecord picks it up with the mask 0x1E.
  record.bytes[Nos::FragmentBlend] =
      uint8_t(bitIf(f & FragmentKeyFlag::Byte201Bit0, 1u << 0) |
              uint32_t((f & FragmentKeyFlag::AdvancedModeMask) >> FragmentKeyFlag::AdvancedModeShift) << 1 |
              bitIf(f & FragmentKeyFlag::AdvancedMsaa, 1u << 5) |
              bitIf(f & FragmentKeyFlag::MinSampleShadingWithCoverage, 1u << 6) |
              bitIf(f & FragmentKeyFlag::MinSampleShading, 1u << 7));
  const bool propagation = (f & FragmentKeyFlag::PropagationMask) != 0;
  if (propagation)
    record.bytes[Nos::PropagationMask] = key.propagationMask;
  // Follows the rule of compareFragmentMasks, so two keys that compare equal cannot differ in this
  // byte. When the rule does not hold, the byte keeps what startRecord left.
  if ((f & FragmentKeyFlag::BlendStateMask) || (propagation && key.propagationMask >= 2))
    record.bytes[Nos::BlendStateMask] = key.blendStateMask;
  if (f & FragmentKeyFlag::YuvRenderTarget)
    record.bytes[Nos::YuvRenderTarget] = yuvFormat(key);
  // Without the Options flag the packed value is replaced by 0, since the comparison ignores the
  // option fields then.
  putU16(record, Nos::FragmentOptions, f & FragmentKeyFlag::Options ? packFragmentOptions(key) : 0);
  const bool state = (f & FragmentKeyFlag::StateValue) != 0;
  putU32(record, Nos::FragmentStateWord, state ? key.stateWord : 0);
  record.bytes[Nos::FragmentStateByte] = state ? key.stateByte : 0;
}

void buildComputeNosRecord(const ComputeVariantKey &key, NosRecord &record) {
  // Clears directly and skips the stage defaults that the other builders lay down.
  clearNosRecord(record);
  writeTextureGroup(key.texture, record);
  record.bytes[Nos::StageFlags] = uint8_t(bitIf(key.flags & ComputeKeyFlag::IndirectThreadGroups, 1u << 0));
}

void vertexKeyFromNosRecord(VertexVariantKey &key, const NosRecord &record, const ShaderMetadata &metadata) {
  key = VertexVariantKey{};
  const uint8_t stage = record.bytes[Nos::StageFlags];
  // ProgramProperty has no bit in the record and comes from the stage properties. The rest is read
  // from the record, with ColorClamp inverted back and TextureGroup derived from the enable bits.
  key.flags = bitIf(stage & 1u << 0, VertexKeyFlag::AttributeConversion) |
              bitIf(!(stage & 1u << 1), VertexKeyFlag::ColorClamp) |
              bitIf(metadata.mStageProperties.bytes[0] & 1u << 2, VertexKeyFlag::ProgramProperty) |
              bitIf(stage & 1u << 2, VertexKeyFlag::UserClipPlanes) |
              bitIf(recordHasTextureGroup(record), VertexKeyFlag::TextureGroup);
  std::memcpy(key.attributeFormats, record.bytes + Nos::VertexAttribFormats, kConvertedAttributeCount);
  key.userClipPlaneMask = getU32(record, Nos::VertexClipMask);
  readTextureGroup(record, key.texture);
}

void fragmentKeyFromNosRecord(FragmentVariantKey &key, const NosRecord &record, const ShaderMetadata &metadata) {
  key = FragmentVariantKey{};
  const uint8_t blend = record.bytes[Nos::FragmentBlend];
  const uint8_t packed = metadata.mStageProperties.bytes[0];
  const bool state = (packed & 1u << 3) != 0;
  // The low eight flags return from byte 200 unchanged. The record has no bits for the
  // propagation, blend, YUV and state flags, so they come from bits 2, 1, 5 and 3 of the metadata
  // byte, which must belong to the same stage. Plain conditionals are used because the flag word
  // is 64 bits wide, more than bitIf returns.
  key.flags = uint64_t(record.bytes[Nos::FragmentModes]) |
              (packed & 1u << 2 ? FragmentKeyFlag::PropagationMask : 0) |
              (blend & 1u << 0 ? FragmentKeyFlag::Byte201Bit0 : 0) |
              (packed & 1u << 1 ? FragmentKeyFlag::BlendStateMask : 0) |
              uint64_t(blend >> 1 & 0xFu) << FragmentKeyFlag::AdvancedModeShift |
              (blend & 1u << 5 ? FragmentKeyFlag::AdvancedMsaa : 0) |
              (blend & 1u << 6 ? FragmentKeyFlag::MinSampleShadingWithCoverage : 0) |
              (blend & 1u << 7 ? FragmentKeyFlag::MinSampleShading : 0) |
              (packed & 1u << 5 ? FragmentKeyFlag::YuvRenderTarget : 0) | (state ? FragmentKeyFlag::StateValue : 0) |
              (recordHasTextureGroup(record) ? FragmentKeyFlag::TextureGroup : 0);
  key.propagationMask = record.bytes[Nos::PropagationMask];
  key.blendStateMask = record.bytes[Nos::BlendStateMask];
  const uint16_t options = getU16(record, Nos::FragmentOptions);
  // Undoes packFragmentOptions: options of 0x239 give A 1 and B 2, stored as 1 << 3 | 2 << 5 =
  // 0x48, and the next line stores C 3 and D 1 as 0x23.
  key.yuvAndOptionsAB =
      uint8_t((record.bytes[Nos::YuvRenderTarget] & 0x7u) | (options & 0x3u) << 3 | (options >> 2 & 0x3u) << 5);
  key.optionsCD = uint8_t((options >> 4 & 0x1Fu) | (options >> 9 & 0x3u) << 5);
  key.optionE = uint8_t(options >> 11 & 0xFu);
  // Without the state flag both fields stay 0 from the reset above, whatever the record holds.
  if (state) {
    key.stateWord = getU32(record, Nos::FragmentStateWord);
    key.stateByte = record.bytes[Nos::FragmentStateByte];
  }
  readTextureGroup(record, key.texture);
}

void hullKeyFromNosRecord(HullVariantKey &key, const NosRecord &record, const ShaderMetadata &metadata) {
  key = HullVariantKey{};
  const uint16_t stage = getU16(record, Nos::StageFlags);
  // 0x3FE takes bits 1-9 at their key positions. Bit 0 is handled apart because it has the
  // opposite sense of ColorClamp, and ProgramProperty comes from the metadata's InternalStage
  // flag.
  key.flags = bitIf(!(stage & 1u << 0), HullKeyFlag::ColorClamp) | (stage & 0x3FEu) |
              bitIf(metadata.mPackedFlags & PackedFlag::InternalStage, HullKeyFlag::ProgramProperty) |
              bitIf(recordHasTextureGroup(record), HullKeyFlag::TextureGroup);
  readTextureGroup(record, key.texture);
}

} // namespace qa
