//===- core/glsl_fe/program_metadata/ProgramMetadataRecord.cpp ------------===//
//
// The "ProgramMetadata" record: the program's flags, storage blocks,
// fragment outputs, kept built-in uniforms, varying lists, transform-feedback
// layouts, one record per present stage, the uniform store, the interface
// stages' input and output lists and the transform-feedback captures. One
// walker per part serves both directions; the reader relies on the writer's
// order alone (no tags, no version: the program-binary container's build
// check guards it), so the two directions must never be written apart.
//
// Read input comes from program binaries and the link cache: every count is
// held against the bytes left before anything is sized by it, a stage index
// must name a stage the record holds, and the walk stops at the first error.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include "core/glsl_fe/program_metadata/ResourceNames.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace qa {

namespace {

template <class Stream> constexpr bool kReading = std::is_same<Stream, BinaryReadStream>::value;

/// The least bytes of a built-in uniform record after its variable type:
/// three flag bytes, the name's NUL, three list counts and two words.
constexpr uint64_t kLeastBuiltInUniformBytes = 3 + 1 + 3 * 4 + 2 * 4;
constexpr uint64_t kKeyBytes = 4;
/// Shapes 0 to 3 name the stages between vertex and fragment; 4 is the
/// shape of a program never linked.
constexpr uint8_t kUnlinkedPipelineShape = 4;

/// The stages whose outputs transform feedback captures, nearest first.
constexpr uint32_t kVertexProcessingStages[] = {kGeometryStage, kTessEvaluationStage, kTessControlStage,
                                                kVertexStage};

template <class T> void field(BinaryWriteStream &stream, T &value) { writeStreamValue(stream, value); }
template <class T> void field(BinaryReadStream &stream, T &value) {
  if (stream.ok())
    readStreamValue(stream, value);
}

void outOfMemory(BinaryStream &stream) { stream.setError(BinaryStreamError::OutOfMemory); }
void malformed(BinaryStream &stream) { stream.setError(BinaryStreamError::Malformed); }

/// A present byte, true when the optional part that follows is to be
/// walked.
template <class Stream> bool present(Stream &stream, bool has) {
  uint8_t byte = has ? 1 : 0;
  field(stream, byte);
  return kReading<Stream> ? stream.ok() && byte != 0 : has;
}

void programFlags(ProgramMetadataImpl &pm, BinaryWriteStream &stream) {
  uint8_t shape = uint8_t(pm.geometryPipelineKind);
  field(stream, pm.separable);
  field(stream, pm.usesDriverUniforms);
  field(stream, pm.hasDefaultTessControl);
  field(stream, pm.linked);
  field(stream, shape);
}
void programFlags(ProgramMetadataImpl &pm, BinaryReadStream &stream) {
  uint8_t shape = 0;
  field(stream, pm.separable);
  field(stream, pm.usesDriverUniforms);
  field(stream, pm.hasDefaultTessControl);
  field(stream, pm.linked);
  field(stream, shape);
  if (shape > kUnlinkedPipelineShape)
    malformed(stream);
  if (stream.ok())
    pm.geometryPipelineKind = shape;
}

void storageBlocks(ProgramMetadataImpl &pm, BinaryWriteStream &stream) { pm.mStorageBlocks.write(stream); }
void storageBlocks(ProgramMetadataImpl &pm, BinaryReadStream &stream) {
  if (stream.ok())
    pm.mStorageBlocks.read(stream);
}

void fragOutputs(ProgramMetadataImpl &pm, BinaryWriteStream &stream) {
  pm.mActualFragDataOutputs.writeFragOutputs(stream);
}
void fragOutputs(ProgramMetadataImpl &pm, BinaryReadStream &stream) {
  if (stream.ok())
    pm.mActualFragDataOutputs.readFragOutputs(stream);
}

/// Reads a count of records of at least \p leastBytes each; false (with
/// error 2 when it cannot fit) ends the list.
bool readCount(BinaryReadStream &stream, uint32_t &count, uint64_t leastBytes) {
  count = 0;
  field(stream, count);
  return stream.ok() && countFitsStream(stream, count, leastBytes);
}

void writeBuiltInUniforms(ProgramMetadataImpl &pm, BinaryWriteStream &stream, bool keyed) {
  uint32_t count = uint32_t(pm.mStoredBuiltInUniforms.size());
  field(stream, count);
  for (auto &entry : pm.mStoredBuiltInUniforms) {
    uint32_t key = entry.first;
    if (keyed)
      field(stream, key);
    entry.second.write(stream);
  }
}

/// Reads the built-in uniforms, keyed by the record (row 4) or by each
/// record's first location (row 10); the first record of a key stays.
void readBuiltInUniforms(ProgramMetadataImpl &pm, BinaryReadStream &stream, bool keyed) {
  pm.mStoredBuiltInUniforms.clear();
  uint32_t count = 0;
  if (!readCount(stream, count, kLeastBuiltInUniformBytes + (keyed ? kKeyBytes : 0)))
    return;
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    uint32_t key = 0;
    if (keyed)
      field(stream, key);
    GlslVariable record;
    if (!stream.ok() || !record.read(stream)) {
      malformed(stream);
      return;
    }
    if (!keyed)
      key = record.locations.empty() ? 0 : record.locations.front();
    pm.mStoredBuiltInUniforms.emplace(key, std::move(record));
  }
}

void varyingList(__GLshaderVaryingList *&list, BinaryWriteStream &stream) {
  if (present(stream, list != nullptr))
    list->write(stream);
}
void varyingList(__GLshaderVaryingList *&list, BinaryReadStream &stream) {
  if (!present(stream, false))
    return;
  delete list;
  list = new (std::nothrow) __GLshaderVaryingList;
  if (!list) {
    outOfMemory(stream);
    return;
  }
  list->read(stream);
}

void xfbLayouts(ProgramMetadataImpl &pm, BinaryWriteStream &stream) {
  if (present(stream, pm.xfbLayout != nullptr))
    pm.xfbLayout->write(stream);
}
void xfbLayouts(ProgramMetadataImpl &pm, BinaryReadStream &stream) {
  if (!present(stream, false))
    return;
  XfbBufferLayouts::destroy(pm.xfbLayout);
  pm.xfbLayout = XfbBufferLayouts::create();
  if (!pm.xfbLayout) {
    outOfMemory(stream);
    return;
  }
  if (!pm.xfbLayout->read(stream))
    malformed(stream);
}

template <class Stream> void programHeader(ProgramMetadataImpl &pm, Stream &stream) {
  stream.beginSection("Program");
  programFlags(pm, stream);
  storageBlocks(pm, stream);
  stream.endSection("Program");
  stream.beginSection("mActualFragDataOutputs");
  fragOutputs(pm, stream);
  stream.endSection("mActualFragDataOutputs");
  stream.beginSection("mStoredBuiltInUniforms");
  if constexpr (kReading<Stream>)
    readBuiltInUniforms(pm, stream, true);
  else
    writeBuiltInUniforms(pm, stream, true);
  stream.endSection("mStoredBuiltInUniforms");
  stream.beginSection("mOutVaryingList[]");
  for (__GLshaderVaryingList *&list : pm.mOutVaryingList)
    varyingList(list, stream);
  stream.endSection("mOutVaryingList[]");
  stream.beginSection("mOutPatchConstantList");
  varyingList(pm.mPatchConstants, stream);
  stream.endSection("mOutPatchConstantList");
  stream.beginSection("XFB");
  xfbLayouts(pm, stream);
  stream.endSection("XFB");
}

void stageRecords(ProgramMetadataImpl &pm, BinaryWriteStream &stream) {
  uint8_t mask = uint8_t(pm.getStageMask());
  field(stream, mask);
  for (ShaderMetadataImpl *stage : pm.mShadersMetadata)
    if (stage)
      ShaderMetadata::write(stage, stream);
}

/// Each stage is made and wired to the varying lists read before it before
/// its own record is read.
void stageRecords(ProgramMetadataImpl &pm, BinaryReadStream &stream) {
  uint8_t mask = 0;
  field(stream, mask);
  for (uint32_t s = 0; s < ProgramMetadataImpl::kStageCount && stream.ok(); ++s) {
    if (!(mask & 1u << s))
      continue;
    ShaderMetadata *stage = createShaderMetadata(uint8_t(s));
    if (!stage) {
      outOfMemory(stream);
      return;
    }
    pm.setShaderMetadata(s, &stage->impl());
    pm.linkStageVaryingLists(s, pm.separable != 0);
    ShaderMetadata::read(stage, stream);
  }
}

void uniformStore(ProgramMetadataImpl &pm, BinaryWriteStream &stream) { pm.uniforms().writeSerialized(stream); }
void uniformStore(ProgramMetadataImpl &pm, BinaryReadStream &stream) {
  if (stream.ok())
    pm.uniforms().readSerialized(stream);
}

template <class Stream> void uniformsSection(ProgramMetadataImpl &pm, Stream &stream) {
  stream.beginSection("Program");
  uniformStore(pm, stream);
  stream.endSection("Program");
  stream.beginSection("BUILTIN UNIFORMS");
  if constexpr (kReading<Stream>)
    readBuiltInUniforms(pm, stream, false);
  else
    writeBuiltInUniforms(pm, stream, false);
  stream.endSection("BUILTIN UNIFORMS");
}

using ListWriter = void (*)(ShaderMetadata *, BinaryWriteStream &);
using ListReader = void (*)(ShaderMetadata *, BinaryReadStream &);

void interfaceList(ProgramMetadataImpl &pm, BinaryWriteStream &stream, uint32_t stage, ListWriter write,
                   ListReader) {
  field(stream, stage);
  if (stage != kNoStage)
    write(pm.mShadersMetadata[stage], stream);
}
/// The stage index read must be kNoStage or name a stage the record holds.
void interfaceList(ProgramMetadataImpl &pm, BinaryReadStream &stream, uint32_t, ListWriter, ListReader read) {
  uint32_t stage = kNoStage;
  field(stream, stage);
  if (!stream.ok() || stage == kNoStage)
    return;
  if (stage >= ProgramMetadataImpl::kStageCount || !pm.mShadersMetadata[stage]) {
    malformed(stream);
    return;
  }
  read(pm.mShadersMetadata[stage], stream);
}

template <class Stream> void interfaceSymbols(ProgramMetadataImpl &pm, Stream &stream) {
  stream.beginSection("ZGL_ST_SYMBOLS");
  stream.beginSection("INPUTS");
  interfaceList(pm, stream, pm.firstInterfaceStage(), ShaderMetadata::writeInputs, ShaderMetadata::readInputs);
  stream.endSection("INPUTS");
  stream.beginSection("OUTPUTS");
  interfaceList(pm, stream, pm.lastInterfaceStage(), ShaderMetadata::writeOutputs, ShaderMetadata::readOutputs);
  stream.endSection("OUTPUTS");
  stream.endSection("ZGL_ST_SYMBOLS");
}

/// The nearest present vertex-processing stage, kNoStage without one.
uint32_t captureStage(const ProgramMetadataImpl &pm) {
  for (uint32_t s : kVertexProcessingStages)
    if (pm.mShadersMetadata[s])
      return s;
  return kNoStage;
}

void xfbVaryings(ProgramMetadataImpl &pm, BinaryWriteStream &stream) {
  if (present(stream, captureStage(pm) != kNoStage && pm.xfbVaryings))
    pm.xfbVaryings->write(stream);
}

/// The captures resolve against the nearest vertex-processing stage's
/// outputs (an empty list when that stage has none). Without such a stage
/// the captures' bytes stay unread: the consumed count shows it.
void xfbVaryings(ProgramMetadataImpl &pm, BinaryReadStream &stream) {
  delete pm.xfbVaryings;
  pm.xfbVaryings = nullptr;
  if (!present(stream, false))
    return;
  const uint32_t stage = captureStage(pm);
  if (stage == kNoStage)
    return;
  pm.xfbVaryings = new (std::nothrow) XfbVaryingList;
  if (!pm.xfbVaryings) {
    outOfMemory(stream);
    return;
  }
  pm.xfbVaryings->init(&pm);
  const __GLshaderVaryingList empty;
  const __GLshaderVaryingList *outputs = pm.mOutVaryingList[stage];
  pm.xfbVaryings->read(stream, outputs ? *outputs : empty);
}

template <class Stream> void walkProgram(ProgramMetadataImpl &pm, Stream &stream) {
  stream.beginRecord("ProgramMetadata");
  programHeader(pm, stream);
  stream.beginSection("mShadersMetadata[]");
  if (stream.ok())
    stageRecords(pm, stream);
  stream.endSection("mShadersMetadata[]");
  if (stream.ok())
    uniformsSection(pm, stream);
  if (stream.ok())
    interfaceSymbols(pm, stream);
  stream.beginSection("StreamXfb");
  if (stream.ok())
    xfbVaryings(pm, stream);
  stream.endSection("StreamXfb");
  stream.endRecord();
}

/// The record carries no logs: a reloaded program keeps its link's.
void carryLog(ObjectInfoLog &into, const ObjectInfoLog &from) {
  into.showIds = from.showIds;
  into.showCategory = from.showCategory;
  into.appendText(from.getText());
}

} // namespace

bool ProgramMetadataImpl::serialize() {
  bool dirty = false;
  for (const ShaderMetadataImpl *stage : mShadersMetadata)
    dirty = dirty || (stage && stage->mDirty);
  if (mCachedStream && !dirty)
    return true;
  dropSerializedCache();
  mCachedStream = new (std::nothrow) BinaryWriteStream(true);
  bool good = mCachedStream && mCachedStream->ok();
  if (good) {
    walkProgram(*this, *mCachedStream);
    good = mCachedStream->ok();
  }
  // A failed stream is never kept: the next call tries again instead of
  // reporting the broken one as the record.
  if (!good)
    dropSerializedCache();
  for (ShaderMetadataImpl *stage : mShadersMetadata)
    if (stage)
      stage->mDirty = 0;
  return good;
}

uint64_t ProgramMetadataImpl::getSerializedSize() { return serialize() ? mCachedStream->getSize() : 0; }

void ProgramMetadataImpl::copySerialized(void *destination, uint64_t capacity, uint64_t *written) {
  *written = 0;
  if (serialize()) {
    const uint64_t count = std::min(mCachedStream->getSize(), capacity);
    if (count)
      std::memcpy(destination, mCachedStream->getData(), size_t(count));
    *written = count;
  }
  dropSerializedCache();
}

bool readProgramMetadata(const void *bytes, uint64_t length, ProgramMetadataImpl **metadata, uint64_t *consumed,
                         uint32_t *streamError) {
  *metadata = nullptr;
  *consumed = 0;
  if (streamError)
    *streamError = BinaryStreamError::None;
  ProgramMetadataImpl *pm = ProgramMetadata::create();
  if (!pm) {
    if (streamError)
      *streamError = BinaryStreamError::OutOfMemory;
    return false;
  }
  BinaryReadStream stream(bytes, length);
  walkProgram(*pm, stream);
  if (streamError)
    *streamError = stream.getError();
  if (!stream.ok()) {
    ProgramMetadata::release(pm);
    return false;
  }
  pm->noteBlockUse();
  *metadata = pm;
  *consumed = stream.getOffset();
  return true;
}

bool ProgramMetadata::roundTrip(ProgramMetadataImpl *&metadata) {
  ProgramMetadataImpl *old = metadata;
  metadata = nullptr;
  const uint64_t size = old->getSerializedSize();
  std::unique_ptr<uint8_t[]> buffer(size ? new (std::nothrow) uint8_t[size] : nullptr);
  ProgramMetadataImpl *fresh = nullptr;
  bool passed = false;
  if (buffer) {
    uint64_t written = 0;
    old->copySerialized(buffer.get(), size, &written);
    uint64_t consumed = 0;
    passed = written == size && readProgramMetadata(buffer.get(), size, &fresh, &consumed) && consumed == size;
  }
  // An object read from part of the record is no copy of the program.
  if (!passed) {
    release(fresh);
    fresh = nullptr;
  }
  if (fresh) {
    carryLog(fresh->infoLog, old->infoLog);
    carryLog(fresh->internalLog, old->internalLog);
  }
  release(old);
  metadata = fresh;
  return passed;
}

} // namespace qa
