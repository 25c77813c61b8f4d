//===- core/glsl_fe/program_metadata/ShaderMetadataRecord.cpp -------------===//
//
// The serialised records of a stage's metadata: the stage record and the
// input and output lists of a program's interface stages. One walker per
// record serves both directions; the reader relies on the writer's field
// order alone (no tags, no version), so the two directions must never be
// written apart. Read input comes from program binaries and the link cache:
// every count is held against the bytes left before anything is sized by
// it, and the walk stops at the first error.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ResourceNames.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <new>
#include <type_traits>

namespace qa {

namespace {

// Moves the stage record, input lists and output lists of a program stage between a
// ShaderMetadataImpl and a binary stream. The public entry points at the end hand their stream to
// a template walker, and overload resolution on the stream type picks the writing or reading form
// of the helpers. Plain fields go through one call for both directions; lists and owned objects
// have a pair of helpers, because reading must size or allocate first. mStage selects the parts a
// walk covers and is not stored by the walkers, so it must be set before a read. A failed read
// leaves the fields already reached changed.
template <class Stream> constexpr bool kReading = std::is_same<Stream, BinaryReadStream>::value;

/// The property bits the record keeps of P0: the vertex stage's bits 0-2,
/// the tessellation stages' bits 0-1.
constexpr uint8_t kVertexP0Mask = 0x07;
// Higher bits are dropped in both directions: 0x07 becomes 0x03 for a tessellation stage, while a
// vertex stage keeps all three bits.
constexpr uint8_t kTessellationP0Mask = 0x03;

/// The least bytes of the counted records: a string is at least its NUL.
constexpr uint64_t kTypedImageMappingBytes = 10;
// These figures are lower bounds. One that exceeds the smallest record the writer can produce
// would make the count check refuse valid input.
constexpr uint64_t kLeastStringBytes = 1;
// The NUL of an empty name plus a 4-byte location. With 20 bytes left, a count of 4 passes and a
// count of 5 is refused.
constexpr uint64_t kLeastBuiltInAttributeBytes = 1 + 4;
// The NUL of an empty name plus location, glType and arraySize at 4 bytes each, 13 bytes in all.
constexpr uint64_t kLeastOutputVariableBytes = 1 + 3 * 4;
// The NUL of an empty name plus one byte for hasInstanceName.
constexpr uint64_t kLeastBlockBytes = 1 + 1;

// Takes a mutable reference although it only writes, so that a shared walker can make the same
// call in either direction.
template <class T> void field(BinaryWriteStream &stream, T &value) { writeStreamValue(stream, value); }
// After an error the value stays as it was. Walkers can therefore list fields without a test after
// each one, but a local passed here needs an initial value.
template <class T> void field(BinaryReadStream &stream, T &value) {
  if (stream.ok())
    readStreamValue(stream, value);
}

void text(BinaryWriteStream &stream, std::string &value) { writeStreamString(stream, value); }
void text(BinaryReadStream &stream, std::string &value) { readStreamString(stream, value); }

/// Reads a count and sizes \p container by it when the bytes left can hold
/// that many records of at least \p leastBytes; false ends the walk.
template <class Container>
bool readCount(BinaryReadStream &stream, Container &container, uint64_t leastBytes) {
  uint32_t count = 0;
  field(stream, count);
  // The test must come before the resize, or a damaged count could request gigabytes. With 40
  // bytes left and 4-byte records, 10 passes and 11 is refused, and a refused count leaves the
  // container untouched.
  if (!stream.ok() || !countFitsStream(stream, count, leastBytes))
    return false;
  // Emptying first means that resize creates every element afresh instead of keeping old contents
  // in the leading ones.
  container.clear();
  container.resize(count);
  return true;
}

void stringVector(BinaryWriteStream &stream, std::vector<std::string> &strings) {
  uint32_t count = uint32_t(strings.size());
  field(stream, count);
  for (std::string &value : strings)
    text(stream, value);
}
// Forwards to the public reader, so the lists inside the stage record and those read by other
// callers keep one format.
void stringVector(BinaryReadStream &stream, std::vector<std::string> &strings) { readStringVector(stream, strings); }

// Opens the ShaderMetadata section but does not close it; walkShaderMetadata does so as its last
// step. This must therefore stay the first part of that walk.
template <class Stream> void typedImageMappings(ShaderMetadataImpl &m, Stream &stream) {
  stream.beginSection("ShaderMetadata");
  stream.beginSection("mTypedImageReadEmulationMappings");
  field(stream, m.typedImageReadEmulationMappingCount);
  if constexpr (kReading<Stream>) {
    m.typedImageReadEmulationMappings.reset();
    const uint32_t count = m.typedImageReadEmulationMappingCount;
    if (!stream.ok() || !countFitsStream(stream, count, kTypedImageMappingBytes)) {
      // Count and array must agree, since the loop below and any later write index the array by
      // the count. Without an array the count has to be 0.
      m.typedImageReadEmulationMappingCount = 0;
      return;
    }
    // A count of 0 leaves the pointer null, and the loop below then does not touch it.
    if (count) {
      // The nothrow form turns a failed allocation into a stream error, which ends the walk like
      // any other error.
      m.typedImageReadEmulationMappings.reset(new (std::nothrow) TypedImageReadEmulationMapping[count]);
      if (!m.typedImageReadEmulationMappings) {
        m.typedImageReadEmulationMappingCount = 0;
        stream.setError(BinaryStreamError::OutOfMemory);
        return;
      }
    }
  }
  for (uint32_t i = 0; i < m.typedImageReadEmulationMappingCount && stream.ok(); ++i) {
    TypedImageReadEmulationMapping &entry = m.typedImageReadEmulationMappings[i];
    field(stream, entry.used);
    field(stream, entry.flag);
    field(stream, entry.value);
    field(stream, entry.surfaceIndex);
  }
  stream.endSection("mTypedImageReadEmulationMappings");
}

void uniformRecords(ShaderMetadataImpl &m, BinaryWriteStream &stream) {
  m.mSamplerMap.write(stream);
  m.mUniformList.write(stream);
}
// The uniform list follows the sampler map directly, so it can be read only when the map was read
// in full; otherwise the position in the stream is wrong.
void uniformRecords(ShaderMetadataImpl &m, BinaryReadStream &stream) {
  if (stream.ok())
    m.mSamplerMap.read(stream);
  if (stream.ok())
    m.mUniformList.readEntries(stream);
}

// The same bytes and words are stored differently per stage, so a record read under another mStage
// would shift every later field. Stages without a case add nothing here.
template <class Stream> void stageProperties(ShaderMetadataImpl &m, Stream &stream) {
  StageProperties &p = m.mStageProperties;
  switch (m.mStage) {
  case kVertexStage:
    // The mask is applied in place, so writing also clears the higher bits in the metadata itself:
    // 0x0d is stored and kept as 0x05.
    p.bytes[0] &= kVertexP0Mask;
    field(stream, p.bytes[0]);
    // This second mask serves reading, where the byte from the stream has just replaced the one
    // masked above.
    p.bytes[0] &= kVertexP0Mask;
    break;
  case kTessControlStage:
  case kTessEvaluationStage:
    stream.beginSection("TESandTCSmetaData");
    p.bytes[0] &= kTessellationP0Mask;
    // Tessellation stages store the whole byte array, so a change to its length changes their
    // record.
    for (uint8_t &byte : p.bytes)
      field(stream, byte);
    p.bytes[0] &= kTessellationP0Mask;
    field(stream, p.words[0]);
    field(stream, p.words[1]);
    stream.endSection("TESandTCSmetaData");
    break;
  case kGeometryStage:
    stream.beginSection("GeometryLayout");
    field(stream, p.bytes[0]);
    field(stream, p.bytes[1]);
    field(stream, p.words[0]);
    field(stream, p.words[1]);
    stream.endSection("GeometryLayout");
    break;
  case kFragmentStage:
    field(stream, p.bytes[0]);
    field(stream, p.bytes[1]);
    break;
  default:
    break;
  }
}

void declInfo(ShaderMetadataImpl &m, BinaryWriteStream &stream) {
  m.mInputDeclInfo.write(stream);
  m.mOutputDeclInfo.write(stream);
}
void declInfo(ShaderMetadataImpl &m, BinaryReadStream &stream) {
  if (stream.ok())
    m.mInputDeclInfo.read(stream);
  if (stream.ok())
    m.mOutputDeclInfo.read(stream);
}

/// A geometry primitive travels as its low byte; 255 is "not declared".
template <class Stream> void primitiveByte(Stream &stream, uint32_t &primitive) {
  // Narrowing turns 0xffffffff into 0xff when writing, and reading widens it back. A declared
  // primitive must therefore be below 255 to survive the round trip.
  uint8_t byte = uint8_t(primitive);
  field(stream, byte);
  if constexpr (kReading<Stream>)
    primitive = byte == 0xff ? 0xffffffffu : byte;
}

// Holds the fields that depend on the stage, stored after the common ones. Both directions pick
// the same case only if mStage is the same for both.
template <class Stream> void stageTail(ShaderMetadataImpl &m, Stream &stream) {
  switch (m.mStage) {
  case kVertexStage:
    // This field has already travelled in the common part, so a vertex record carries it twice.
    // Removing either position would shift the rest of the record.
    field(stream, m.mBboxEligible);
    field(stream, m.mVertexInputMask);
    field(stream, m.mEligibilityFlag);
    break;
  case kTessControlStage:
    field(stream, m.tessControlPair.inputPatchSize);
    field(stream, m.tessControlPair.outputVertexCount);
    break;
  case kTessEvaluationStage:
    field(stream, m.tessEvalLayout.primitiveMode);
    field(stream, m.tessEvalLayout.spacing);
    field(stream, m.tessEvalLayout.vertexOrder);
    field(stream, m.tessEvalLayout.pointMode);
    break;
  case kGeometryStage:
    primitiveByte(stream, m.geometryLayout.inputPrimitive);
    primitiveByte(stream, m.geometryLayout.outputPrimitive);
    field(stream, m.geometryLayout.verticesOut);
    field(stream, m.geometryLayout.invocations);
    break;
  case kFragmentStage:
    // Also stored in the common part; when reading, the value found here is the one that remains.
    field(stream, m.fragmentLayout.blendSupportMask);
    field(stream, m.mEligibilityFlag);
    break;
  case kComputeStage:
    field(stream, m.localSize.x);
    field(stream, m.localSize.y);
    field(stream, m.localSize.z);
    break;
  default:
    break;
  }
}

void uavSlots(ShaderMetadataImpl &m, BinaryWriteStream &stream) {
  uint32_t count = uint32_t(m.mUavImageUniformSlot.size());
  field(stream, count);
  for (uint32_t &slot : m.mUavImageUniformSlot)
    field(stream, slot);
}
// Replaces the list once the count is accepted. Slots not reached because of an error stay 0.
void uavSlots(ShaderMetadataImpl &m, BinaryReadStream &stream) {
  if (!readCount(stream, m.mUavImageUniformSlot, sizeof(uint32_t)))
    return;
  for (uint32_t &slot : m.mUavImageUniformSlot)
    field(stream, slot);
}

void xfbLayouts(ShaderMetadataImpl &m, BinaryWriteStream &stream) {
  // The layouts are optional, so a byte of 1 or 0 tells the reader whether their data follows.
  uint8_t present = m.mXfbLayouts ? 1 : 0;
  field(stream, present);
  if (present)
    m.mXfbLayouts->write(stream);
}
void xfbLayouts(ShaderMetadataImpl &m, BinaryReadStream &stream) {
  uint8_t present = 0;
  field(stream, present);
  if (!present || !stream.ok())
    return;
  // The old layouts are released before the new ones exist, so an allocation failure leaves the
  // metadata without the previous set.
  m.destroyXfbLayouts();
  XfbBufferLayouts *layouts = XfbBufferLayouts::create();
  if (!layouts) {
    stream.setError(BinaryStreamError::OutOfMemory);
    return;
  }
  // The object is handed to the metadata before it is filled, so a failed read needs no cleanup
  // here.
  m.setXfbLayouts(layouts);
  if (!layouts->read(stream))
    stream.setError(BinaryStreamError::Malformed);
}

template <class Stream> void walkCodeGenOutput(BackEndCodeGenOutput &out, Stream &stream) {
  stream.beginRecord("BackEndCodeGenOutput");
  for (uint8_t &byte : out.bytes)
    field(stream, byte);
  field(stream, out.word8);
  field(stream, out.word12);
  field(stream, out.byte16);
  field(stream, out.byte17);
  stream.endRecord();
}

// Uses the public functions, so the copy nested in the stage record has the same layout as one
// stored by itself.
void codeGenOutput(BackEndCodeGenOutput &out, BinaryWriteStream &stream) { writeBackEndCodeGenOutput(out, stream); }
void codeGenOutput(BackEndCodeGenOutput &out, BinaryReadStream &stream) { readBackEndCodeGenOutput(out, stream); }

// The order of these calls is the file format. A field added, moved or removed here changes both
// directions at once, and records stored earlier no longer match.
template <class Stream> void walkShaderMetadata(ShaderMetadataImpl &m, Stream &stream) {
  typedImageMappings(m, stream);
  uniformRecords(m, stream);
  field(stream, m.mPackedFlags);
  stageProperties(m, stream);
  stream.beginSection("ShaderMetadataImpl");
  stream.beginSection("Decl Info");
  declInfo(m, stream);
  stream.endSection("Decl Info");
  field(stream, m.fragmentLayout.depthLayout);
  field(stream, m.fragCoordLayout[0]);
  field(stream, m.fragCoordLayout[1]);
  field(stream, m.mPreciseFlag);
  field(stream, m.fragmentLayout.coverageLayout);
  field(stream, m.codeGeneratorByte);
  field(stream, m.versionCode);
  field(stream, m.mFragmentByteA);
  field(stream, m.mFragmentByteB);
  field(stream, m.mCompileFlag);
  field(stream, m.fragmentLayout.blendSupportMask);
  field(stream, m.mCarriedByte);
  field(stream, m.mLegacyFlags);
  field(stream, m.mBboxEligible);
  text(stream, m.mDriverUniformName);
  text(stream, m.mSecondDriverUniformName);
  field(stream, m.mPositionAttribIndex);
  field(stream, m.mPhysicalLocationCounts[0]);
  field(stream, m.mPhysicalLocationCounts[1]);
  field(stream, m.mSerialisedByte);
  field(stream, m.declaresNumWorkGroups);
  field(stream, m.needsHelperKernel);
  field(stream, m.mFragmentModeByte);
  // One byte is stored per texture unit entry, with no count, so the array length is part of the
  // format.
  for (uint8_t &usage : m.mTexUnitUsage)
    field(stream, usage);
  field(stream, m.mAttributeMapRefreshed);
  field(stream, m.computeWord);
  codeGenOutput(m.codeGenOutput, stream);
  field(stream, m.mSerialisedWord);
  stringVector(stream, m.mDrawParamUniformNames);
  stringVector(stream, m.mDrawParamAttribNames);
  text(stream, m.mFragmentUniformName);
  stageTail(m, stream);
  stream.beginSection("mUavImageUniformSlot");
  uavSlots(m, stream);
  stream.endSection("mUavImageUniformSlot");
  stream.beginSection("XFB");
  xfbLayouts(m, stream);
  stream.endSection("XFB");
  stream.endSection("ShaderMetadataImpl");
  // Closes the section that typedImageMappings opened.
  stream.endSection("ShaderMetadata");
}

void attributeMap(ShaderMetadataImpl &m, BinaryWriteStream &stream) { m.attributeLocations.write(stream); }
void attributeMap(ShaderMetadataImpl &m, BinaryReadStream &stream) {
  if (stream.ok())
    m.attributeLocations.read(stream);
}

void builtInAttributes(ShaderMetadataImpl &m, BinaryWriteStream &stream) {
  uint32_t count = uint32_t(m.builtinAttributes.size());
  field(stream, count);
  for (BuiltinAttributeEntry &entry : m.builtinAttributes) {
    text(stream, entry.name);
    field(stream, entry.location);
  }
}
// Reads into a local list and swaps it in, so the old entries are replaced, not extended. If the
// count is refused, the old list stays.
void builtInAttributes(ShaderMetadataImpl &m, BinaryReadStream &stream) {
  std::vector<BuiltinAttributeEntry> entries;
  uint32_t count = 0;
  field(stream, count);
  if (!stream.ok() || !countFitsStream(stream, count, kLeastBuiltInAttributeBytes))
    return;
  // Every location starts at 0, which is what an entry keeps if the stream fails before reaching
  // it.
  entries.resize(count, BuiltinAttributeEntry{{}, 0});
  for (BuiltinAttributeEntry &entry : entries) {
    text(stream, entry.name);
    field(stream, entry.location);
  }
  m.builtinAttributes.swap(entries);
}

void outputVariables(ShaderMetadataImpl &m, BinaryWriteStream &stream) {
  uint32_t count = uint32_t(m.builtinFragmentOutputs.size());
  field(stream, count);
  for (BuiltinFragmentOutput &output : m.builtinFragmentOutputs) {
    text(stream, output.name);
    field(stream, output.location);
    field(stream, output.glType);
    field(stream, output.arraySize);
  }
}
// Replaces the list by a swap, as builtInAttributes does, and keeps the old one when the count is
// refused.
void outputVariables(ShaderMetadataImpl &m, BinaryReadStream &stream) {
  std::vector<BuiltinFragmentOutput> outputs;
  uint32_t count = 0;
  field(stream, count);
  if (!stream.ok() || !countFitsStream(stream, count, kLeastOutputVariableBytes))
    return;
  outputs.resize(count, BuiltinFragmentOutput{{}, 0, 0, 0});
  for (BuiltinFragmentOutput &output : outputs) {
    text(stream, output.name);
    field(stream, output.location);
    field(stream, output.glType);
    field(stream, output.arraySize);
  }
  m.builtinFragmentOutputs.swap(outputs);
}

/// Writes the list; reading appends to it.
void blockList(BinaryWriteStream &stream, std::vector<ShaderInOutBlock> &blocks) {
  uint32_t count = uint32_t(blocks.size());
  field(stream, count);
  for (ShaderInOutBlock &block : blocks) {
    text(stream, block.name);
    field(stream, block.hasInstanceName);
  }
}
void blockList(BinaryReadStream &stream, std::vector<ShaderInOutBlock> &blocks) {
  uint32_t count = 0;
  field(stream, count);
  if (!stream.ok() || !countFitsStream(stream, count, kLeastBlockBytes))
    return;
  // Room is made for the existing blocks as well, because the new ones are added behind them.
  blocks.reserve(blocks.size() + count);
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    ShaderInOutBlock block;
    text(stream, block.name);
    field(stream, block.hasInstanceName);
    // Only blocks read in full are kept: if the third of three fails, the first two remain in the
    // list.
    if (stream.ok())
      blocks.push_back(std::move(block));
  }
}

/// A present byte, true when the optional part that follows is to be
/// walked.
template <class Stream> bool present(Stream &stream, bool has) {
  uint8_t byte = has ? 1 : 0;
  field(stream, byte);
  // When reading, the value passed as has plays no part: any non-zero byte counts as present, and
  // a failed stream counts as absent.
  return kReading<Stream> ? stream.ok() && byte != 0 : has;
}

// Only a vertex stage has the two attribute parts, each behind its own present byte. The block
// list is stored for every stage, even when its count is 0.
template <class Stream> void walkInputs(ShaderMetadataImpl &m, Stream &stream) {
  if (m.mStage == kVertexStage) {
    stream.beginSection("INPUT ATTRIBUTES");
    if (present(stream, m.attributeLocations.getEntryCount() > 0)) {
      stream.beginSection("AUX ATTRIBUTE DATA");
      attributeMap(m, stream);
      stream.endSection("AUX ATTRIBUTE DATA");
    }
    stream.endSection("INPUT ATTRIBUTES");
    stream.beginSection("BUILTIN ATTRIBUTES");
    if (present(stream, !m.builtinAttributes.empty()))
      builtInAttributes(m, stream);
    stream.endSection("BUILTIN ATTRIBUTES");
  }
  stream.beginSection("INPUT BLOCKS");
  blockList(stream, m.mInputBlocks);
  stream.endSection("INPUT BLOCKS");
}

// Mirrors walkInputs: the variables behind a present byte exist for the fragment stage alone, the
// block list for every stage.
template <class Stream> void walkOutputs(ShaderMetadataImpl &m, Stream &stream) {
  if (m.mStage == kFragmentStage) {
    stream.beginSection("ZGLoutputVariable");
    if (present(stream, !m.builtinFragmentOutputs.empty()))
      outputVariables(m, stream);
    stream.endSection("ZGLoutputVariable");
  }
  stream.beginSection("OUTPUT BLOCKS");
  blockList(stream, m.mOutputBlocks);
  stream.endSection("OUTPUT BLOCKS");
}

} // namespace

// Clears the list before the count is read, so a refused count leaves it empty, not with old
// strings.
void readStringVector(BinaryReadStream &stream, std::vector<std::string> &strings) {
  strings.clear();
  if (!readCount(stream, strings, kLeastStringBytes))
    return;
  for (std::string &value : strings)
    text(stream, value);
}

void ShaderMetadata::write(ShaderMetadata *m, BinaryWriteStream &stream) { walkShaderMetadata(m->impl(), stream); }
// Needs a non-null object whose mStage already matches the stage that was written. The caller
// learns of failure from the stream's state, as nothing is returned.
void ShaderMetadata::read(ShaderMetadata *m, BinaryReadStream &stream) { walkShaderMetadata(m->impl(), stream); }
void ShaderMetadata::writeInputs(ShaderMetadata *m, BinaryWriteStream &stream) { walkInputs(m->impl(), stream); }
// Input blocks are appended, so reading twice into the same object adds them twice.
void ShaderMetadata::readInputs(ShaderMetadata *m, BinaryReadStream &stream) {
  stream.beginSection("StreamInputsOp");
  walkInputs(m->impl(), stream);
  stream.endSection("StreamInputsOp");
}
void ShaderMetadata::writeOutputs(ShaderMetadata *m, BinaryWriteStream &stream) { walkOutputs(m->impl(), stream); }
void ShaderMetadata::readOutputs(ShaderMetadata *m, BinaryReadStream &stream) { walkOutputs(m->impl(), stream); }

void writeBackEndCodeGenOutput(BackEndCodeGenOutput &out, BinaryWriteStream &stream) { walkCodeGenOutput(out, stream); }
void readBackEndCodeGenOutput(BackEndCodeGenOutput &out, BinaryReadStream &stream) { walkCodeGenOutput(out, stream); }

} // namespace qa
