//===- hw/StageKeys.cpp - Program keys from the hardware context's images -===//
#include "hw/StageKeys.h"

#include "hw/GpuContextState.h"

#include <cstring>

namespace qa {
namespace {

bool flagBit(uint8_t byte, unsigned bit) { return (byte >> bit) & 1u; }

void setBit(uint8_t& byte, unsigned bit, bool on) {
  byte = on ? uint8_t(byte | (1u << bit)) : uint8_t(byte & ~(1u << bit));
}

// A context without a workaround table counts as having no workarounds, so callers need no null
// check of their own.
bool workaround(const GpuContextState& gpu, WaBit bit) {
  return gpu.indirectState.waTable && gpu.indirectState.waTable->has(bit);
}

// Starts from the whole image, then overwrites only what depends on the program: bit 2 comes from
// its metadata and bit 1 from its stage mask. The flag for bit 1 is read from the context's
// images, not from the copy in the key, so the order of the two writes does not matter.
void vertexKey(const GpuContextState& gpu, const StageKeyLinkInputs& in, uint8_t* key) {
  std::memcpy(key, gpu.hardware.stageKeys.vertex, kVertexKeyBytes);
  setBit(key[0], 2, flagBit(in.metadata.flags, 2));
  placeLastGeometryFlagForLink(gpu, KeyStageVertex, in.stageMask, key);
}

void hullKey(const GpuContextState& gpu, const StageKeyLinkInputs& in, uint8_t* key) {
  std::memcpy(key, gpu.hardware.stageKeys.hull, kHullKeyBytes);
  const StageMetadataFacts& m = in.metadata;
  if (workaround(gpu, WaBit41_3))
    writeHullWorkaroundKeyBit(key, m.flags);
  // The vertex count fills bits 4 to 9 of the first 16-bit word.
  uint16_t word = uint16_t(key[0] | (key[1] << 8));
  // The count straddles the two bytes: its low four bits land in byte 0 bits 4 to 7, its high two
  // in byte 1 bits 0 and 1. A count of 32 gives 0x200, so only byte 1 bit 1 is set. The writes
  // around this one touch byte 0 bits 1 to 3 and byte 1 bit 2, outside the field.
  word = uint16_t((word & ~(0x3Fu << 4)) | ((m.hullVertexCount & 0x3Fu) << 4));
  key[0] = uint8_t(word);
  key[1] = uint8_t(word >> 8);
  writeHullProgramKeyBits(key, m.hullOutputControl, m.hullSecondFlagBit5);
}

void domainKey(const GpuContextState& gpu, const StageKeyLinkInputs& in, uint8_t* key) {
  std::memcpy(key, gpu.hardware.stageKeys.domain, kDomainKeyBytes);
  placeLastGeometryFlagForLink(gpu, KeyStageDomain, in.stageMask, key);
  // The field takes bits 1 to 6; the mask keeps bit 0, just placed above, and bit 7 of the image.
  // A field of 5 adds 0x0A.
  key[0] = uint8_t((key[0] & ~0x7Eu) | ((in.metadata.domainField & 0x3Fu) << 1));
}

void geometryKey(const GpuContextState& gpu, const StageKeyLinkInputs& in, uint8_t* key) {
  std::memcpy(key, gpu.hardware.stageKeys.geometry, kGeometryKeyBytes);
  placeLastGeometryFlagForLink(gpu, KeyStageGeometry, in.stageMask, key);
}

/// The fragment key is built in a scratch record so that a destination
/// that overlaps the image never sees a half-built key.
void fragmentKey(const GpuContextState& gpu, const StageKeyLinkInputs& in, uint8_t flags, uint8_t* key) {
  uint8_t scratch[kFragmentKeyBytes];
  std::memcpy(scratch, gpu.hardware.stageKeys.fragment, sizeof scratch);
  const uint8_t a = scratch[8];
  // Byte 9 keeps the image's value unless the program has flag bit 1, or has flag bit 2 while byte
  // 8 holds a bit above bit 0.
  if (flagBit(flags, 1) || (flagBit(flags, 2) && a > 1))
    scratch[9] = in.contextKeyByte;
  // Without a shadow block the source byte reads as 0, which sets bit 4 below; either bit 3 or bit
  // 7 of the source clears it.
  const uint8_t source = gpu.hardware.shadow ? gpu.hardware.shadow->fragmentKeySourceByte : 0;
  setBit(scratch[0], 4, !flagBit(source, 7) && !flagBit(source, 3));
  setBit(scratch[0], 6, false);
  // The two flags cross over: program flag bit 2 goes to key bit 0, and program flag bit 1 to key
  // bit 2.
  setBit(scratch[1], 0, flagBit(flags, 2));
  setBit(scratch[1], 2, flagBit(flags, 1));
  // A minimum of 0 leaves the bit clear even with sample shading enabled.
  setBit(scratch[2], 1, flagBit(flags, 4) && in.sampleShading && in.minSampleShading > 0.0f);
  setBit(scratch[2], 2, flagBit(flags, 5));
  setBit(scratch[2], 3, flagBit(flags, 3));
  std::memcpy(key, scratch, sizeof scratch);
}

} // namespace

bool writeHullProgramKeyBits(uint8_t* key, uint8_t tessellationMode, bool programFlag) {
  const uint8_t first = key[0], second = key[1];
  setBit(key[0], 1, tessellationMode == 0);
  setBit(key[0], 2, tessellationMode == 2);
  setBit(key[1], 2, programFlag);
  return key[0] != first || key[1] != second;
}

bool writeHullWorkaroundKeyBit(uint8_t* key, uint8_t programFlags) {
  const uint8_t first = key[0];
  setBit(key[0], 3, flagBit(programFlags, 0));
  return key[0] != first;
}

void setFragmentKeyImageBits(GpuContextState& gpu, uint32_t byte, uint8_t mask, uint8_t value) {
  uint8_t& stored = gpu.hardware.stageKeys.fragment[byte];
  // Bits of the value outside the mask are dropped: stored 0x35 with mask 0x30 and value 0x10
  // becomes 0x15.
  const uint8_t next = uint8_t((stored & ~mask) | (value & mask));
  if (next == stored)
    return;
  stored = next;
  gpu.hardware.dirty.pipelineDirty |= kPipelineDirtyFragmentProgramKey;
}

void setVertexKeyAttributeFormats(GpuContextState& gpu, const uint8_t (&formats)[kVertexKeyAttributeFormatCount]) {
  uint8_t* key = gpu.hardware.stageKeys.vertex;
  bool converts = false;
  for (uint8_t format : formats)
    converts = converts || format != 0;
  const uint8_t flags = converts ? uint8_t(key[0] | kVertexKeyAttributeConversionBit)
                                 : uint8_t(key[0] & ~kVertexKeyAttributeConversionBit);
  uint8_t* stored = key + kVertexKeyAttributeFormatsByte;
  // Both parts are compared because one non-zero format can replace another without moving the
  // conversion bit.
  if (flags == key[0] && std::memcmp(stored, formats, sizeof formats) == 0)
    return;
  key[0] = flags;
  std::memcpy(stored, formats, sizeof formats);
  gpu.hardware.dirty.pipelineDirty |= kPipelineDirtyVertexProgramKey;
}

// The shape-to-bit mapping here must stay the same as in setLastGeometryStageFlag, or the flag
// would be read from a place nobody wrote.
bool lastGeometryStageFlag(const GpuContextState& gpu) {
  const StageKeyImages& images = gpu.hardware.stageKeys;
  switch (gpu.hardware.pipelineShape) {
  case 0:
    return flagBit(images.vertex[0], 1);
  case 1:
  case 3:
    return flagBit(images.geometry[0], 0);
  case 2:
    return flagBit(images.domain[0], 0);
  default:
    return false;
  }
}

// Only the current shape's image is written; the images used by other shapes keep whatever bit
// they had.
void setLastGeometryStageFlag(GpuContextState& gpu, bool on) {
  StageKeyImages& images = gpu.hardware.stageKeys;
  uint8_t* byte = nullptr;
  unsigned bit = 0;
  uint64_t dirty = 0;
  switch (gpu.hardware.pipelineShape) {
  case 0:
    byte = &images.vertex[0];
    bit = 1;
    dirty = kPipelineDirtyVertexProgramKey;
    break;
  case 1:
  case 3:
    byte = &images.geometry[0];
    dirty = kPipelineDirtyGeometryProgramKey;
    break;
  case 2:
    byte = &images.domain[0];
    dirty = kPipelineDirtyDomainProgramKey;
    break;
  default:
    return;
  }
  if (flagBit(*byte, bit) == on)
    return;
  setBit(*byte, bit, on);
  gpu.hardware.dirty.pipelineDirty |= dirty;
}

// The flag is read by the context's current shape but placed by the program's own mask, and the
// two may differ. With shape 0, the flag set and a mask of 0x19 (vertex, geometry, fragment), the
// vertex key gets bit 1 clear and the geometry key gets bit 0 set.
void placeLastGeometryFlagForLink(const GpuContextState& gpu, uint32_t stage, uint32_t stageMask, uint8_t* key) {
  const bool flag = lastGeometryStageFlag(gpu);
  switch (stage) {
  case KeyStageVertex:
    setBit(key[0], 1,
           flag && (stageMask & StageMaskVertex) &&
               !(stageMask & (StageMaskTessControl | StageMaskTessEvaluation | StageMaskGeometry)));
    break;
  case KeyStageDomain:
    setBit(key[0], 0, flag && !(stageMask & StageMaskGeometry) && (stageMask & StageMaskTessEvaluation));
    break;
  case KeyStageGeometry:
    setBit(key[0], 0, flag && (stageMask & StageMaskGeometry));
    break;
  default:
    break;
  }
}

void copyStageKeyForLink(const GpuContextState& gpu, uint32_t stage, const StageKeyLinkInputs& inputs,
                         uint8_t* destination) {
  switch (stage) {
  case KeyStageVertex:
    vertexKey(gpu, inputs, destination);
    break;
  case KeyStageHull:
    hullKey(gpu, inputs, destination);
    break;
  case KeyStageDomain:
    domainKey(gpu, inputs, destination);
    break;
  case KeyStageGeometry:
    geometryKey(gpu, inputs, destination);
    break;
  case KeyStageFragment:
    // The flags travel separately because compileInternalFragmentProgram takes them from metadata
    // it has just created instead of from the inputs.
    fragmentKey(gpu, inputs, inputs.metadata.flags, destination);
    break;
  default:
    break;
  }
}

// Unlike the link path, no stage mask is consulted: bit 1 follows the current shape's flag, and is
// cleared when the second argument is false.
void copyVertexKey(const GpuContextState& gpu, uint8_t first, bool second, uint8_t* destination) {
  std::memcpy(destination, gpu.hardware.stageKeys.vertex, kVertexKeyBytes);
  setBit(destination[0], 2, flagBit(first, 0));
  setBit(destination[0], 1, second && lastGeometryStageFlag(gpu));
}

bool compileInternalFragmentProgram(const GpuContextState& gpu, const InternalFragmentCompileOps& ops, void* context,
                                    void* ir, bool fillKey, const StageKeyLinkInputs& inputs, uint8_t* key,
                                    void** outCache) {
  *outCache = nullptr;
  void* metadata = ops.createFragmentMetadata(context);
  if (!metadata)
    return false;
  void* shader = ops.createIntermediateShader(context, ir);
  if (!shader) {
    ops.releaseMetadata(metadata);
    return false;
  }
  // When the key is not filled here, the caller's bytes go to the variant cache as they are.
  if (fillKey)
    fragmentKey(gpu, inputs, ops.metadataFlags(metadata), key);
  // Starts null so that the release below is skipped when no shared object was made.
  void* compileInfoShared = nullptr;
  *outCache = ops.createVariantCache(context, metadata, shader, key, &compileInfoShared);
  // The releases run whether or not the cache was created, so a failed compile drops the same
  // references as a successful one.
  ops.releaseMetadata(metadata);
  ops.releaseIntermediateShader(shader);
  if (compileInfoShared)
    ops.releaseCompileInfoShared(compileInfoShared);
  return *outCache != nullptr;
}

} // namespace qa
