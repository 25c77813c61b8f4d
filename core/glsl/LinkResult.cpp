// The link record and the draw-state records of a link's default keys.
#include "core/glsl/LinkResult.h"

#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/LinkStageKeys.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <cstring>

namespace qa {

namespace {

// The texture conversion fields of a tessellation-evaluation, geometry or
// compute key: each part only with its buffer-use bit, so keys that differ
// in unused bytes give one record.
void writeBufferFields(const TextureConversionGroup& group, NosRecord& record) {
  // Only bit 0 of each mark counts, so other bits in them cannot make two records differ. With
  // both marks set the byte is 1 | 1 << 1 = 3; with the tables alone it is 2.
  const uint8_t bindings = group.planarFlag & 1u, tables = group.conversionFlag & 1u;
  record.bytes[LinkNos::BufferUse] = uint8_t(bindings | tables << 1);
  if (bindings)
    std::memcpy(record.bytes + LinkNos::BindingWords, group.planarFormats, sizeof group.planarFormats);
  else
    std::memset(record.bytes + LinkNos::BindingWords, 0, LinkNos::FirstTable - LinkNos::BindingWords);
  if (tables) {
    std::memcpy(record.bytes + LinkNos::FirstTable, group.conversionModes, sizeof group.conversionModes);
    std::memcpy(record.bytes + LinkNos::SecondTable, group.swizzleModes, sizeof group.swizzleModes);
  } else {
    // One clear covers both tables, 196 - 132 = 64 bytes, because SecondTable starts where the 32
    // bytes of the first end.
    std::memset(record.bytes + LinkNos::FirstTable, 0, LinkNos::TableEnd - LinkNos::FirstTable);
  }
}

// The inverse; the key's uses-buffers mark is the caller's, from
// recordUsesBuffers.
void readBufferFields(const NosRecord& record, TextureConversionGroup& group) {
  // The parts are copied back whatever the use bits say: one that writeBufferFields left out was
  // stored as zeros and comes back as zeros. Use bits above the lowest two are ignored.
  const uint8_t use = record.bytes[LinkNos::BufferUse];
  group.planarFlag = use & 1u;
  group.conversionFlag = use >> 1 & 1u;
  std::memcpy(group.planarFormats, record.bytes + LinkNos::BindingWords, sizeof group.planarFormats);
  std::memcpy(group.conversionModes, record.bytes + LinkNos::FirstTable, sizeof group.conversionModes);
  std::memcpy(group.swizzleModes, record.bytes + LinkNos::SecondTable, sizeof group.swizzleModes);
}

bool recordUsesBuffers(const NosRecord& record) { return (record.bytes[LinkNos::BufferUse] & 0x3u) != 0; }

// The record is a plain byte array, so memcpy avoids any need for alignment. The value keeps the
// host's byte order, and getCount reads it the same way.
void putCount(NosRecord& record, uint32_t value) { std::memcpy(record.bytes + LinkNos::Count, &value, sizeof value); }

uint32_t getCount(const NosRecord& record) {
  uint32_t value;
  std::memcpy(&value, record.bytes + LinkNos::Count, sizeof value);
  return value;
}

// Tessellation evaluation: the whole flag byte with the colour-clamp bit
// inverted; the clip-plane mask when bit 7 (the clip-plane bit) is set.
void buildDomainRecord(const DomainVariantKey& key, NosRecord& record) {
  writeBufferFields(key.texture, record);
  // The inversion touches bit 0 only, so the test of bit 7 below still sees the key's own bit. Key
  // flags 0x81 are stored as 0x80 with the clip-plane mask; 0x01 is stored as 0x00 with a count of
  // 0. Bits above the low byte are not recorded.
  const uint8_t flags = uint8_t((key.flags & 0xFFu) ^ 1u);
  record.bytes[LinkNos::Flags] = flags;
  putCount(record, flags & 0x80u ? key.userClipPlaneMask : 0);
}

// Geometry: bits 0 (colour clamp, inverted) and 1 (clip planes) of the
// flag byte; the clip-plane mask with bit 1.
void buildGeometryRecord(const GeometryVariantKey& key, NosRecord& record) {
  writeBufferFields(key.texture, record);
  // Key flags 0x3 are stored as 0x2 and keep the mask; 0x1 is stored as 0x0 with a count of 0, so
  // a mask the key does not use cannot make records differ.
  const uint8_t flags = uint8_t((key.flags & 0x3u) ^ 1u);
  record.bytes[LinkNos::Flags] = flags;
  putCount(record, flags & 0x2u ? key.userClipPlaneMask : 0);
}

// Bit 0 is stored as it is, without the inversion of the two builders above. The count is written
// as 0, and computeKeyFromRecord does not read it back.
void buildComputeRecord(const ComputeVariantKey& key, NosRecord& record) {
  writeBufferFields(key.texture, record);
  record.bytes[LinkNos::Flags] = uint8_t(key.flags & 0x1u);
  putCount(record, 0);
}

void domainKeyFromRecord(DomainVariantKey& key, const NosRecord& record) {
  // The reset comes first, so that fields the record does not hold return to their defaults
  // instead of keeping earlier values.
  key = DomainVariantKey{};
  readBufferFields(record, key.texture);
  // A second XOR with 1 undoes the one in buildDomainRecord: 0x80 becomes 0x81 again. TextureGroup
  // is added from the use byte.
  key.flags = uint32_t(record.bytes[LinkNos::Flags] ^ 1u) |
              (recordUsesBuffers(record) ? DomainKeyFlag::TextureGroup : 0);
  key.userClipPlaneMask = getCount(record);
}

void geometryKeyFromRecord(GeometryVariantKey& key, const NosRecord& record) {
  key = GeometryVariantKey{};
  readBufferFields(record, key.texture);
  // The stored byte is masked before the inversion, so bits above the lowest two do not reach the
  // key from it.
  key.flags = uint32_t((record.bytes[LinkNos::Flags] & 0x3u) ^ 1u) |
              (recordUsesBuffers(record) ? GeometryKeyFlag::TextureGroup : 0);
  key.userClipPlaneMask = getCount(record);
}

void computeKeyFromRecord(ComputeVariantKey& key, const NosRecord& record) {
  key = ComputeVariantKey{};
  readBufferFields(record, key.texture);
  key.flags = uint32_t(record.bytes[LinkNos::Flags] & 0x1u) |
              (recordUsesBuffers(record) ? ComputeKeyFlag::TextureGroup : 0);
}

} // namespace

LinkResult::~LinkResult() {
  // The second bound keeps the index inside the array whatever stageCount holds, and a slot that
  // is still null has no reference to drop.
  for (uint32_t s = 0; s < stageCount && s < kLinkStageCount; ++s)
    if (stages[s])
      stages[s]->release();
  ProgramMetadata::release(metadata);
}

// The pointer goes into this object and is valid only as long as it lives. Its type follows the
// stage, so it must be cast to that stage's key type.
void* LinkResult::keyArea(uint8_t stage) {
  switch (stage) {
  case kVertexStage:
    return &vertexKey;
  case kTessControlStage:
    return &hullKey;
  case kTessEvaluationStage:
    return &domainKey;
  case kGeometryStage:
    return &geometryKey;
  case kFragmentStage:
    return &fragmentKey;
  case kComputeStage:
    return &computeKey;
  default:
    return nullptr;
  }
}

void LinkResult::setStageKeyFromNosRecord(uint8_t stage, const NosRecord& record) {
  // The stage is checked before it indexes the array. For a code above 5 the metadata and the key
  // area are both null, and stageKeyFromNosRecord returns without using either.
  const ShaderMetadata* stageMetadata =
      metadata && stage < kLinkStageCount ? metadata->mShadersMetadata[stage] : nullptr;
  stageKeyFromNosRecord(stage, record, stageMetadata, keyArea(stage));
}

void stageKeyFromNosRecord(uint8_t stage, const NosRecord& record, const ShaderMetadata* stageMetadata, void* key) {
  switch (stage) {
  case kVertexStage:
    if (stageMetadata)
      vertexKeyFromNosRecord(*static_cast<VertexVariantKey*>(key), record, *stageMetadata);
    return;
  case kTessControlStage:
    if (stageMetadata)
      hullKeyFromNosRecord(*static_cast<HullVariantKey*>(key), record, *stageMetadata);
    return;
  case kFragmentStage:
    if (stageMetadata)
      fragmentKeyFromNosRecord(*static_cast<FragmentVariantKey*>(key), record, *stageMetadata);
    return;
  // This stage and the next two rebuild the whole key from the record alone, so they run even when
  // stageMetadata is null.
  case kTessEvaluationStage:
    domainKeyFromRecord(*static_cast<DomainVariantKey*>(key), record);
    return;
  case kGeometryStage:
    geometryKeyFromRecord(*static_cast<GeometryVariantKey*>(key), record);
    return;
  case kComputeStage:
    computeKeyFromRecord(*static_cast<ComputeVariantKey*>(key), record);
    return;
  default:
    return;
  }
}

// The caller's clearing matters: the domain, geometry and compute builders do not write bytes 1 to
// 3, between the use byte and the binding words, and an unknown stage writes nothing.
void buildStageNosRecord(uint8_t stage, const void* key, NosRecord& record) {
  switch (stage) {
  case kVertexStage:
    buildVertexNosRecord(*static_cast<const VertexVariantKey*>(key), record);
    return;
  case kTessControlStage:
    buildHullNosRecord(*static_cast<const HullVariantKey*>(key), record);
    return;
  case kFragmentStage:
    buildFragmentNosRecord(*static_cast<const FragmentVariantKey*>(key), record);
    return;
  case kTessEvaluationStage:
    buildDomainRecord(*static_cast<const DomainVariantKey*>(key), record);
    return;
  case kGeometryStage:
    buildGeometryRecord(*static_cast<const GeometryVariantKey*>(key), record);
    return;
  case kComputeStage:
    buildComputeRecord(*static_cast<const ComputeVariantKey*>(key), record);
    return;
  default:
    return;
  }
}

namespace {

/// Stage \p stage's first-variant key: the hardware context's image of the
/// stage, the key a draw under unchanged state resolves; the key of no
/// draw state without a hardware context.
template <typename Key> Key linkedStageKey(GlContext* ctx, uint8_t stage, const ProgramMetadataImpl& metadata) {
  static_assert(sizeof(Key) <= kLinkStageKeyImageBytes, "a key is read from the front of its image");
  Key key{};
  uint8_t image[kLinkStageKeyImageBytes] = {};
  const ShaderMetadata* stageMetadata = stage < kLinkStageCount ? metadata.mShadersMetadata[stage] : nullptr;
  // On false the value-initialised key stands. On true only the first sizeof(Key) bytes are taken,
  // as the image is sized for the largest stage.
  if (copyLinkStageKeyImage(ctx, stage, metadata.getStageMask(), stageMetadata, image))
    std::memcpy(static_cast<void*>(&key), image, sizeof key);
  return key;
}

} // namespace

void buildDefaultStageKey(GlContext* ctx, uint8_t stage, const ProgramMetadataImpl& metadata, void* key) {
  switch (stage) {
  case kVertexStage:
    *static_cast<VertexVariantKey*>(key) = linkedStageKey<VertexVariantKey>(ctx, stage, metadata);
    return;
  case kTessControlStage:
    *static_cast<HullVariantKey*>(key) = linkedStageKey<HullVariantKey>(ctx, stage, metadata);
    return;
  case kTessEvaluationStage: {
    DomainVariantKey domain = linkedStageKey<DomainVariantKey>(ctx, stage, metadata);
    const ShaderMetadata* hull = metadata.mShadersMetadata[kTessControlStage];
    // The image's own patch size is read out first, because linkDomainInputPatchSize hands it back
    // when the program has no hull stage; the -1 passed in that case is not used.
    const uint32_t current = (domain.flags & DomainKeyFlag::ControlPointsMask) >> DomainKeyFlag::ControlPointsShift;
    const uint32_t size = linkDomainInputPatchSize(
        ctx, hull != nullptr, hull ? hull->impl().tessControlPair.outputVertexCount : -1, current);
    // The old size is cleared before the new one is merged in, and masking after the shift keeps
    // an oversized value out of the neighbouring flag bits.
    domain.flags = (domain.flags & ~DomainKeyFlag::ControlPointsMask) |
                   ((size << DomainKeyFlag::ControlPointsShift) & DomainKeyFlag::ControlPointsMask);
    *static_cast<DomainVariantKey*>(key) = domain;
    return;
  }
  case kGeometryStage:
    *static_cast<GeometryVariantKey*>(key) = linkedStageKey<GeometryVariantKey>(ctx, stage, metadata);
    return;
  case kFragmentStage: {
    // The first fragment variant is compiled for the state the draws will
    // resolve, so that a draw with unchanged state compiles nothing.
    *static_cast<FragmentVariantKey*>(key) =
        ctx ? contextFragmentKey(ctx, metadata.mShadersMetadata[kFragmentStage]) : FragmentVariantKey{};
    return;
  }
  // Compute does not go through linkedStageKey: copyLinkStageKeyImage has no image for it, so the
  // key is the same with or without a context.
  case kComputeStage:
    *static_cast<ComputeVariantKey*>(key) = ComputeVariantKey{};
    return;
  default:
    return;
  }
}

} // namespace qa
