//===- core/glsl_fe/program_metadata/ExecutableShader.cpp - Compiled stage ===//

#include "core/glsl_fe/program_metadata/ExecutableShader.h"

#include "core/shader_ir/ShaderPlatformBlock.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

/// One blob of a stage output: where its pointer and length live, whether
/// the stream carries its length (the compute stage's second blob takes it
/// from the record), and whether the record copy in the stream has its
/// pointer zeroed.
struct BlobField {
  uint32_t pointer;
  uint32_t length;
  bool lengthInStream;
  bool zeroedInRecord;
};

constexpr uint32_t kMaxBlobs = 3;

struct StageOutputShape {
  uint32_t blockSize;
  uint32_t recordSize;
  /// What the reader allocates for the holder.
  uint32_t holderAllocation;
  uint32_t blobCount;
  BlobField blobs[kMaxBlobs];
};

constexpr StageOutputShape kStageShapes[kExecutableStageCount] = {
    {56, 824, 64, 1, {{688, 696, true, true}}},
    {32, 824, 40, 1, {{712, 720, true, true}}},
    {32, 816, 40, 2, {{688, 696, true, true}, {808, 804, true, false}}},
    {32, 880, 40, 1, {{840, 848, true, true}}},
    {64, 1160, 80, 3, {{688, 712, true, true}, {696, 716, true, true}, {704, 720, true, true}}},
    {28, 832, 40, 2, {{688, 696, true, true}, {808, StageOutputField::ComputeSecondBlobLength, false, true}}},
};

constexpr uint32_t kMaxRecordSize = 1160;
constexpr uint32_t kEntry12Size = 12;
constexpr uint32_t kEntry16Size = 2;
constexpr uint64_t kBlobAlignment = 16;
constexpr uint64_t kArrayAlignment = 8;

template <typename T> T loadField(const uint8_t *record, uint32_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

template <typename T> void storeField(uint8_t *record, uint32_t offset, T value) {
  std::memcpy(record + offset, &value, sizeof value);
}

uint8_t *loadPointer(const uint8_t *record, uint32_t offset) { return loadField<uint8_t *>(record, offset); }

/// \p size bytes aligned to \p alignment, with the allocator's address in
/// the 8 bytes before them (allocations of size + 23 for 16, size + 15 for
/// 8); null when memory is short.
uint8_t *allocateAligned(uint64_t size, uint64_t alignment) {
  const uint64_t total = size + alignment + sizeof(void *) - 1;
  auto *raw = static_cast<uint8_t *>(std::malloc(total));
  if (!raw)
    return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void *);
  auto *aligned = reinterpret_cast<uint8_t *>((start + alignment - 1) & ~uintptr_t(alignment - 1));
  std::memcpy(aligned - sizeof(void *), &raw, sizeof raw);
  return aligned;
}

void freeAligned(uint8_t *aligned) {
  if (!aligned)
    return;
  void *raw;
  std::memcpy(&raw, aligned - sizeof(void *), sizeof raw);
  std::free(raw);
}

/// Frees the aligned buffer at \p offset of \p record and clears the field.
void freeAlignedField(uint8_t *record, uint32_t offset) {
  freeAligned(loadPointer(record, offset));
  storeField<uint8_t *>(record, offset, nullptr);
}

/// Reads \p count bytes into a fresh aligned buffer; null with the
/// stream's error set when they are not there or memory is short. The
/// count is checked before anything is allocated.
uint8_t *readAlignedBytes(BinaryReadStream &stream, uint64_t count, uint64_t alignment) {
  if (count > stream.getRemaining()) {
    stream.setError(BinaryStreamError::Malformed);
    return nullptr;
  }
  uint8_t *bytes = allocateAligned(count, alignment);
  if (!bytes) {
    stream.setError(BinaryStreamError::OutOfMemory);
    return nullptr;
  }
  stream.read(bytes, count);
  return bytes;
}

/// A blob whose length the stream carries: clears both fields, reads the
/// length and, unless it is 0, the bytes into a 16-aligned buffer.
void readAlignedBlob(BinaryReadStream &stream, uint8_t *record, const BlobField &blob) {
  storeField<uint8_t *>(record, blob.pointer, nullptr);
  storeField<uint32_t>(record, blob.length, 0);
  uint32_t length = 0;
  stream.read(&length, sizeof length);
  if (!stream.ok() || length == 0)
    return;
  uint8_t *bytes = readAlignedBytes(stream, length, kBlobAlignment);
  if (!bytes)
    return;
  storeField(record, blob.pointer, bytes);
  storeField(record, blob.length, length);
}

/// The compute stage's second blob, of the length already in the record.
void readRecordLengthBlob(BinaryReadStream &stream, uint8_t *record, const BlobField &blob) {
  storeField<uint8_t *>(record, blob.pointer, nullptr);
  const uint32_t length = loadField<uint32_t>(record, blob.length);
  if (length == 0)
    return;
  if (uint8_t *bytes = readAlignedBytes(stream, length, kBlobAlignment))
    storeField(record, blob.pointer, bytes);
}

/// Writes \p count bytes from \p bytes; a record claiming bytes it has no
/// buffer for makes the stream malformed instead of being dereferenced.
void writeFieldBytes(BinaryWriteStream &stream, const uint8_t *bytes, uint64_t count) {
  if (count == 0)
    return;
  if (!bytes) {
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  stream.write(bytes, count);
}

/// The 16-bit entries, the 12-byte entries and the block at 424.
void writeStageOutputTail(BinaryWriteStream &stream, const uint8_t *record) {
  const uint32_t entries16 = loadField<uint32_t>(record, StageOutputField::Entries16Count);
  if (entries16 && stream.ok())
    writeFieldBytes(stream, loadPointer(record, StageOutputField::Entries16), uint64_t(entries16) * kEntry16Size);
  const uint32_t entries12 = loadField<uint32_t>(record, StageOutputField::Entries12Count);
  if (entries12 && stream.ok())
    writeFieldBytes(stream, loadPointer(record, StageOutputField::Entries12), uint64_t(entries12) * kEntry12Size);
  stream.write(record + StageOutputField::TailBlock, kStageOutputTailBlockSize);
}

/// Mirrors writeStageOutputTail; the second copy of the 12-byte entries
/// replaces the first. With the stream still sound, the fields the driver
/// never keeps are cleared.
void readStageOutputTail(BinaryReadStream &stream, uint8_t *record) {
  const uint32_t entries16 = loadField<uint32_t>(record, StageOutputField::Entries16Count);
  if (entries16 && stream.ok())
    storeField(record, StageOutputField::Entries16,
               readAlignedBytes(stream, uint64_t(entries16) * kEntry16Size, kArrayAlignment));
  const uint32_t entries12 = loadField<uint32_t>(record, StageOutputField::Entries12Count);
  if (entries12 && stream.ok()) {
    uint8_t *second = readAlignedBytes(stream, uint64_t(entries12) * kEntry12Size, kArrayAlignment);
    freeAlignedField(record, StageOutputField::Entries12);
    storeField(record, StageOutputField::Entries12, second);
  }
  stream.read(record + StageOutputField::TailBlock, kStageOutputTailBlockSize);
  if (!stream.ok())
    return;
  storeField<uint64_t>(record, StageOutputField::Buffer, 0);
  storeField<uint32_t>(record, StageOutputField::ClearedWord8, 0);
  storeField<uint32_t>(record, StageOutputField::ClearedWord84, 0);
  storeField<uint32_t>(record, StageOutputField::ClearedWord88, 0);
  storeField<uint64_t>(record, StageOutputField::ClearedPointer96, 0);
  storeField<uint64_t>(record, StageOutputField::ClearedPointer104, 0);
}

/// The pointer fields the driver frees on a loaded record. They hold
/// whatever the stream carried until cleared, so they are cleared before
/// anything else is read.
void clearOwnedPointers(uint8_t *record, const StageOutputShape &shape) {
  storeField<uint8_t *>(record, StageOutputField::Buffer, nullptr);
  storeField<uint8_t *>(record, StageOutputField::Entries16, nullptr);
  storeField<uint8_t *>(record, StageOutputField::Entries12, nullptr);
  for (uint32_t b = 0; b < shape.blobCount; ++b)
    storeField<uint8_t *>(record, shape.blobs[b].pointer, nullptr);
}

} // namespace

uint32_t stageOutputBlockSize(uint8_t stage) {
  return stage < kExecutableStageCount ? kStageShapes[stage].blockSize : 0;
}

uint32_t stageOutputRecordSize(uint8_t stage) {
  return stage < kExecutableStageCount ? kStageShapes[stage].recordSize : 0;
}

ExecutableShader *ExecutableShader::create(const ShaderCompilerContext *compiler, uint8_t stage) {
  auto *object = new (std::nothrow) ExecutableShader();
  if (!object)
    return nullptr;
  const OwnedShaderCompilerContext *owned = ownedCompilerContext(compiler);
  if (owned && owned->platform)
    object->platform = owned->platform->platform;
  object->stage = stage;
  return object;
}

uint8_t *ExecutableShader::record() const { return holder ? loadPointer(static_cast<uint8_t *>(holder), 0) : nullptr; }

uint8_t *ExecutableShader::block() const { return holder ? static_cast<uint8_t *>(holder) + sizeof(void *) : nullptr; }

void ExecutableShader::releaseDriverOwnedOutput() {
  uint8_t *rec = record();
  if (rec && !driverBuilt) {
    const StageOutputShape &shape = kStageShapes[stage];
    for (uint32_t b = 0; b < shape.blobCount; ++b)
      freeAlignedField(rec, shape.blobs[b].pointer);
    freeAlignedField(rec, StageOutputField::Entries16);
    freeAlignedField(rec, StageOutputField::Entries12);
    freeAlignedField(rec, StageOutputField::Buffer);
  }
  std::free(rec);
  std::free(holder);
}

void ExecutableShader::destroy() {
  delete cachedStream;
  cachedStream = nullptr;
  if (!holder)
    return;
  if (loaded || driverBuilt)
    releaseDriverOwnedOutput();
  else
    releaseBackEndOutput(compilerKind(), stage, &holder);
  holder = nullptr;
}

void ExecutableShader::destroyAndFree() {
  destroy();
  delete this;
}

void ExecutableShader::serialize(BinaryWriteStream &stream) {
  stream.beginSection("EXECUTABLE SHADER");
  stream.write(&stage, sizeof stage);
  stream.write(&fragmentValue, sizeof fragmentValue);
  if (stage >= kExecutableStageCount) {
    stream.endSection("EXECUTABLE SHADER");
    return;
  }
  const uint8_t *rec = record();
  if (!rec) {
    // A stage without back-end output has nothing a reader could rebuild.
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  const StageOutputShape &shape = kStageShapes[stage];
  stream.write(block(), shape.blockSize);

  uint8_t copy[kMaxRecordSize];
  std::memcpy(copy, rec, shape.recordSize);
  storeField<uint64_t>(copy, StageOutputField::Entries16, 0);
  storeField<uint32_t>(copy, StageOutputField::ZeroWord76, 0);
  for (uint32_t b = 0; b < shape.blobCount; ++b)
    if (shape.blobs[b].zeroedInRecord)
      storeField<uint64_t>(copy, shape.blobs[b].pointer, 0);
  stream.write(copy, shape.recordSize);

  const uint32_t entries12 = loadField<uint32_t>(rec, StageOutputField::Entries12Count);
  writeFieldBytes(stream, loadPointer(rec, StageOutputField::Entries12), uint64_t(entries12) * kEntry12Size);

  for (uint32_t b = 0; b < shape.blobCount; ++b) {
    const BlobField &blob = shape.blobs[b];
    const uint32_t length = loadField<uint32_t>(rec, blob.length);
    if (blob.lengthInStream)
      stream.write(&length, sizeof length);
    writeFieldBytes(stream, loadPointer(rec, blob.pointer), length);
  }
  writeStageOutputTail(stream, rec);
  stream.endSection("EXECUTABLE SHADER");
}

void ExecutableShader::deserialize(BinaryReadStream &stream) {
  stream.read(&stage, sizeof stage);
  stream.read(&fragmentValue, sizeof fragmentValue);
  if (!stream.ok() || stage >= kExecutableStageCount)
    return;
  const StageOutputShape &shape = kStageShapes[stage];
  if (uint64_t(shape.blockSize) + shape.recordSize > stream.getRemaining()) {
    stream.setError(BinaryStreamError::Malformed);
    return;
  }
  auto *newHolder = static_cast<uint8_t *>(std::calloc(1, shape.holderAllocation));
  auto *rec = static_cast<uint8_t *>(std::calloc(1, shape.recordSize));
  if (!newHolder || !rec) {
    std::free(newHolder);
    std::free(rec);
    stream.setError(BinaryStreamError::OutOfMemory);
    return;
  }
  storeField(newHolder, 0, rec);
  holder = newHolder;
  loaded = 1;
  stream.read(block(), shape.blockSize);
  stream.read(rec, shape.recordSize);
  clearOwnedPointers(rec, shape);
  if (!stream.ok())
    return;

  const uint32_t entries12 = loadField<uint32_t>(rec, StageOutputField::Entries12Count);
  if (entries12)
    storeField(rec, StageOutputField::Entries12,
               readAlignedBytes(stream, uint64_t(entries12) * kEntry12Size, kArrayAlignment));
  for (uint32_t b = 0; b < shape.blobCount && stream.ok(); ++b) {
    if (shape.blobs[b].lengthInStream)
      readAlignedBlob(stream, rec, shape.blobs[b]);
    else
      readRecordLengthBlob(stream, rec, shape.blobs[b]);
  }
  if (stream.ok())
    readStageOutputTail(stream, rec);
}

bool ExecutableShader::buildCachedStream() {
  // A counting pass sizes the block once: the blobs are copied a single
  // time instead of again at every doubling.
  BinaryWriteStream counting;
  serialize(counting);
  cachedStream = new (std::nothrow) BinaryWriteStream(true);
  if (!cachedStream)
    return false;
  if (counting.ok() && counting.getSize() > cachedStream->getCapacity())
    cachedStream->init(BinaryStreamMode::Growable, nullptr, counting.getSize());
  cachedStream->beginRecord("ExecutableShader");
  serialize(*cachedStream);
  cachedStream->endRecord();
  return true;
}

uint64_t ExecutableShader::getSerializedSize() {
  if (!cachedStream && !buildCachedStream())
    return 0;
  return cachedStream->ok() ? cachedStream->getSize() : 0;
}

void ExecutableShader::copySerialized(void *destination, uint64_t capacity, uint64_t *outLength) {
  *outLength = 0;
  if (!cachedStream)
    buildCachedStream();
  if (cachedStream && cachedStream->ok()) {
    const uint64_t count = std::min(cachedStream->getSize(), capacity);
    if (count)
      std::memcpy(destination, cachedStream->getData(), count);
    *outLength = count;
  }
  delete cachedStream;
  cachedStream = nullptr;
}

bool loadExecutableShader(const ShaderCompilerContext *compiler, const void *data, uint64_t length,
                          ExecutableShader **outObject, uint64_t *outConsumed) {
  *outObject = nullptr;
  ExecutableShader *object = ExecutableShader::create(compiler, kExecutableNoStage);
  if (!object)
    return false;
  BinaryReadStream stream(data, length);
  object->deserialize(stream);
  if (!stream.ok()) {
    object->destroyAndFree();
    return false;
  }
  *outObject = object;
  *outConsumed = stream.getOffset();
  return true;
}

bool roundTripExecutableShader(const ShaderCompilerContext *compiler, ExecutableShader **slot) {
  ExecutableShader *original = *slot;
  const uint64_t size = original->getSerializedSize();
  auto *bytes = static_cast<uint8_t *>(std::malloc(size ? size : 1));
  uint64_t copied = 0;
  if (bytes)
    original->copySerialized(bytes, size, &copied);
  ExecutableShader *reloaded = nullptr;
  uint64_t consumed = 0;
  const bool complete = bytes && size != 0 && copied == size;
  const bool reloadedWhole =
      complete && loadExecutableShader(compiler, bytes, copied, &reloaded, &consumed) && consumed == copied;
  std::free(bytes);
  original->destroyAndFree();
  *slot = reloaded;
  return reloadedWhole;
}

} // namespace qa
