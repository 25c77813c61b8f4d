//===- core/glsl/ProgramBinary.cpp - The program-binary container ---------===//
#include "core/glsl/ProgramBinary.h"

#include "core/context/Settings.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/RecordFields.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "core/glsl_fe/program_metadata/ExecutableShader.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace qa {
namespace {

// Writes a program's metadata and stage records as one byte container and rebuilds them from it.
// writeProgramBinary and measureProgramBinaryBytes share writeProgramBinaryBody, which lays down a
// count byte, a directory, the sections and a hash, so measured and written sizes agree.
// readProgramBinary inflates the body if needed, checks the hash and the directory total, and only
// then hands each section to its reader. Errors travel in the stream, whose ok() is tested between
// steps. codec.stageIndex links a stage to its place in content.stages and is reset for each run.
constexpr uint8_t kMagic = 0x42;
constexpr uint8_t kPlainBody = 0x31;
constexpr uint8_t kDeflatedBody = 0x32;
constexpr uint8_t kWrittenVersion = 1;
// Magic, body kind, version and flags, one byte each. The header stays outside both the
// compression and the hash.
constexpr uint32_t kHeaderBytes = 4;
// One type byte and a four-byte section size.
constexpr uint32_t kDirectoryEntryBytes = 5;
constexpr uint32_t kHashBytes = 8;
constexpr int kDeflateLevel = 6;
// zlib compares the first character of this string with its own version and refuses the stream
// when they differ.
constexpr const char *kZlibVersion = "1.2.8";
/// The inflate buffer's first room; it then doubles.
constexpr uint64_t kInflateStartBytes = 10240;

/// The least bytes of a further variant: its record, the ISA length and,
/// in the vertex stage, the extra flag.
constexpr uint64_t kLeastVariantBytes = kNosRecordSize + 4;

// Indexed by section type minus 5, and the inverse of the table below: type 6 gives stage 3, and
// stage 3 gives type 6. A change to one table needs the matching change in the other.
constexpr uint8_t kStageOfSection[6] = {0, 3, 1, 2, 4, 5};
constexpr uint8_t kSectionOfStage[6] = {5, 7, 8, 6, 9, 10};

using Type = ProgramBinarySectionType;

// The size covers the section with its padding, and stays 0 until the section has been written.
struct DirectoryEntry {
  uint8_t type = 0;
  uint32_t size = 0;
};

// The failure is only recorded in the stream; the caller still has to return or test ok() before
// it goes on.
void malformed(BinaryStream &stream) {
  stream.beginSection("ERROR");
  stream.setError(BinaryStreamError::Malformed);
  stream.endSection("ERROR");
}

/// A shared buffer of \p size zero bytes; null when memory is short. Every
/// size asked for has been held against the bytes of the input first.
std::shared_ptr<std::vector<uint8_t>> makeSharedByteBuffer(uint64_t size) {
  // Matters where size_t is narrower than 64 bits: the cast below would cut the size and give a
  // buffer shorter than asked for.
  if (size > SIZE_MAX)
    return nullptr;
  std::shared_ptr<std::vector<uint8_t>> bytes(new (std::nothrow) std::vector<uint8_t>);
  if (bytes)
    bytes->assign(size_t(size), 0);
  return bytes;
}

//===----------------------------------------------------------------------===//
// Writing
//===----------------------------------------------------------------------===//

/// A uint32 blob length, then \p size bytes the producer fills in place.
/// A length past 32 bits, a failed reservation or a producer that writes
/// another count is error 2; in Counting mode only the bytes are counted.
template <class Produce>
void writeProducedBlob(BinaryWriteStream &stream, uint64_t size, Produce produce) {
  if (size > UINT32_MAX) {
    malformed(stream);
    return;
  }
  record::put<uint32_t>(stream, uint32_t(size));
  // The reservation is made in Counting mode too, so the stream's size grows by the same amount as
  // in a real write.
  uint8_t *room = stream.reserve(size);
  if (stream.getMode() == BinaryStreamMode::Counting || !stream.ok())
    return;
  if (!room || produce(room, size) != size)
    malformed(stream);
}

/// The \p size bytes \p object serialises into as a blob. A record is
/// never empty: a size of 0 is a failed serialisation, not "none".
template <class Serialised> void writeSerialisedBlob(BinaryWriteStream &stream, uint64_t size, Serialised *object) {
  if (size == 0) {
    malformed(stream);
    return;
  }
  writeProducedBlob(stream, size, [object](uint8_t *room, uint64_t capacity) {
    // Starts at 0 so that a serialiser that gives up without reporting a count differs from the
    // nonzero size and is caught by writeProducedBlob.
    uint64_t written = 0;
    object->copySerialized(room, capacity, &written);
    return written;
  });
}

const ShaderPlatformBlock *platformBlockOf(const ProgramBinaryCodec &codec) {
  return codec.compiler ? ownedCompilerContext(codec.compiler)->platform : nullptr;
}

void writeBuildId(const ProgramBinaryCodec &codec, BinaryWriteStream &stream) {
  // This length takes eight bytes, unlike the four-byte lengths of the blobs, and the tag is
  // written without its terminator. checkBuildId reads it the same way.
  const uint64_t length = std::strlen(codec.buildTag);
  record::put<uint64_t>(stream, length);
  stream.write(codec.buildTag, length);
}

void writePlatformSection(const ProgramBinaryCodec &codec, BinaryWriteStream &stream) {
  // Without a platform block nothing could be compared on reading: the
  // measuring pass refuses as the writing pass would.
  const ShaderPlatformBlock *block = platformBlockOf(codec);
  if (!block) {
    malformed(stream);
    return;
  }
  writeProducedBlob(stream, platformInfoSize(), [block](uint8_t *room, uint64_t size) {
    uint32_t length = 0;
    writePlatformInfo(*block, room, uint32_t(size), &length);
    return uint64_t(length);
  });
}

void writeMetadataSection(BinaryWriteStream &stream, ProgramMetadataImpl *metadata) {
  if (!metadata) {
    record::put<uint32_t>(stream, 0);
    return;
  }
  writeSerialisedBlob(stream, metadata->getSerializedSize(), metadata);
}

void writeExecutable(BinaryWriteStream &stream, ExecutableShader *executable) {
  stream.beginSection("ISA");
  // A zero length stands for no executable. Only further variants can get here with null, since
  // contentIsComplete demands the main one.
  if (!executable)
    record::put<uint32_t>(stream, 0);
  else
    writeSerialisedBlob(stream, executable->getSerializedSize(), executable);
  stream.endSection("ISA");
}

void writeVariantKernelRecord(BinaryWriteStream &stream, uint8_t stage, ExecutableShader *executable,
                              const NosRecord &nos) {
  stream.write(nos.bytes, kNosRecordSize);
  // The vertex record carries one more byte, and 0 says that no extra ISA follows. readMainVariant
  // expects this byte for stage 0 only, so both sides must change together.
  if (stage == 0)
    record::put<uint8_t>(stream, 0);
  writeExecutable(stream, executable);
}

void writeIntermediate(BinaryWriteStream &stream, const ProgramBinaryStageRecord &stage) {
  stream.beginSection("IL");
  // Stored bytes win over a live shader object when a record has both. Reading fills only ilBytes,
  // so a program that was read back is written again from those bytes.
  if (stage.ilBytes) {
    const std::vector<uint8_t> &bytes = *stage.ilBytes;
    if (bytes.size() > UINT32_MAX) {
      malformed(stream);
    } else {
      record::put<uint32_t>(stream, uint32_t(bytes.size()));
      stream.write(bytes.data(), bytes.size());
    }
  } else if (IntermediateShader *shader = stage.intermediateShader) {
    writeSerialisedBlob(stream, shader->serializedSize(), shader);
  } else {
    record::put<uint32_t>(stream, 0);
  }
  stream.endSection("IL");
}

// The order is the main variant, the count of further ones, those variants and then the
// intermediate code. readStageRecord depends on exactly this order, as nothing in the record marks
// its parts.
void writeStageRecord(BinaryWriteStream &stream, const ProgramBinaryStageRecord &stage) {
  writeVariantKernelRecord(stream, stage.stage, stage.executable, stage.nos);
  const uint64_t count = stage.variants.size();
  if (count > UINT32_MAX) {
    malformed(stream);
    return;
  }
  record::put<uint32_t>(stream, uint32_t(count));
  for (const ProgramBinaryVariant &variant : stage.variants)
    if (stream.ok())
      writeVariantKernelRecord(stream, stage.stage, variant.executable, variant.nos);
  if (stream.ok())
    writeIntermediate(stream, stage);
}

void writeSection(const ProgramBinaryCodec &codec, BinaryWriteStream &stream, const ProgramBinaryContent &content,
                  uint8_t type) {
  switch (Type(type)) {
  case Type::BuildId:
    stream.beginSection("BuildID");
    writeBuildId(codec, stream);
    stream.endSection("BuildID");
    return;
  case Type::PlatformInfo:
    stream.beginSection("PlatformInfo");
    writePlatformSection(codec, stream);
    stream.endSection("PlatformInfo");
    return;
  case Type::ProgramMetadata:
    stream.beginSection("ProgramMetadata");
    writeMetadataSection(stream, content.metadata);
    stream.endSection("ProgramMetadata");
    return;
  case Type::ReservedBlob:
    if (stream.ok())
      record::put<uint32_t>(stream, 0);
    return;
  default:
    break;
  }
  // What is left must be a stage section. A stageIndex below 0 means the content has no record for
  // it, and the index below would otherwise be negative.
  const uint8_t stage = stageOfSectionType(type);
  if (stage == kProgramBinaryNoStage || codec.stageIndex[stage] < 0) {
    malformed(stream);
    return;
  }
  writeStageRecord(stream, content.stages[size_t(codec.stageIndex[stage])]);
}

// Three fixed sections, one per stage in content order, and the reserved one: a vertex and
// fragment program gets 6 entries. Reading stops at the first error, so a build or platform
// mismatch shows before any executable is loaded.
std::vector<DirectoryEntry> buildProgramBinaryDirectory(const ProgramBinaryContent &content) {
  std::vector<DirectoryEntry> directory = {{uint8_t(Type::BuildId)}, {uint8_t(Type::PlatformInfo)},
                                           {uint8_t(Type::ProgramMetadata)}};
  for (const ProgramBinaryStageRecord &stage : content.stages)
    directory.push_back({sectionTypeOfStage(stage.stage)});
  directory.push_back({uint8_t(Type::ReservedBlob)});
  return directory;
}

void writeProgramBinarySections(const ProgramBinaryCodec &codec, BinaryWriteStream &stream,
                                const ProgramBinaryContent &content, std::vector<DirectoryEntry> &directory) {
  static const uint8_t kPadding[4] = {};
  for (DirectoryEntry &entry : directory) {
    const uint64_t start = stream.getSize();
    writeSection(codec, stream, content, entry.type);
    // Pads to a multiple of 4 with zero bytes: at a size of 13, 3 bytes follow, and at 16 none.
    if (stream.getSize() % 4)
      stream.write(kPadding, 4 - stream.getSize() % 4);
    if (!stream.ok())
      return;
    // Measured after the padding, because readProgramBinarySections compares the size after
    // skipping it.
    const uint64_t size = stream.getSize() - start;
    if (size > UINT32_MAX) {
      malformed(stream);
      return;
    }
    entry.size = uint32_t(size);
  }
}

void writeProgramBinaryBody(ProgramBinaryCodec &codec, BinaryWriteStream &stream,
                            const ProgramBinaryContent &content) {
  codec.resetStageIndex();
  // Each stage number is used as an array index unchecked; contentIsComplete has already refused
  // those out of range.
  for (size_t i = 0; i < content.stages.size(); ++i)
    codec.stageIndex[content.stages[i].stage] = int32_t(i);
  std::vector<DirectoryEntry> directory = buildProgramBinaryDirectory(content);
  record::put<uint8_t>(stream, uint8_t(directory.size()));
  BinaryWriteStream window;
  // The directory comes before the sections but needs their sizes, so its room is set aside now
  // and filled once they are written. Six entries take 30 bytes.
  BinaryWriteStream::initWindow(window, stream, kDirectoryEntryBytes * directory.size());
  stream.beginBody();
  writeProgramBinarySections(codec, stream, content, directory);
  stream.endRecord();
  for (const DirectoryEntry &entry : directory) {
    record::put<uint8_t>(window, entry.type);
    record::put<uint32_t>(window, entry.size);
  }
  // The window is a stream with an error of its own, which would be lost if it were not passed on.
  if (!window.ok())
    stream.setError(window.getError());
  if (!stream.ok())
    return;
  // Taken after the directory is filled in, since the reader hashes from the count byte onwards.
  // Counting mode has no bytes to hash, and the 0 takes the same eight bytes.
  const uint64_t hash = stream.getMode() == BinaryStreamMode::Counting ? 0 : stream.hashWords64();
  record::put<uint64_t>(stream, hash);
}

/// What every writer checks first: metadata, each stage once with its
/// executable and its IR, a blob only with bytes, and a directory that
/// fits its one-byte count.
bool contentIsComplete(const ProgramBinaryContent &content) {
  if (!content.metadata || (content.blob && content.blob->empty()))
    return false;
  if (content.stages.size() > kProgramBinaryStageCount)
    return false;
  uint32_t seen = 0;
  for (const ProgramBinaryStageRecord &stage : content.stages) {
    // A repeated stage is refused because sections find their record through stageIndex: with two
    // records of one stage, both sections would be written from the later one.
    if (stage.stage >= kProgramBinaryStageCount || (seen & 1u << stage.stage))
      return false;
    seen |= 1u << stage.stage;
    if (!stage.executable || (!stage.ilBytes && !stage.intermediateShader))
      return false;
  }
  return true;
}

// Decides only how a container is written. Reading goes by the body kind in the header, so either
// kind loads whatever the setting is.
bool compressionEnabled() { return settings().OGL_enableProgramBinaryCompression != 0; }

/// Deflates \p body into \p out of \p capacity bytes in one call; the
/// compressed count, or false when the stream did not finish.
bool deflateBody(const BinaryWriteStream &body, uint8_t *out, uint64_t capacity, uint64_t *compressed) {
  if (body.getSize() > UINT32_MAX)
    return false;
  // zlib counts available bytes in 32 bits, so a larger capacity is capped rather than cut to its
  // low bits.
  capacity = std::min<uint64_t>(capacity, UINT32_MAX);
  z_stream z = {};
  if (deflateInit_(&z, kDeflateLevel, kZlibVersion, int(sizeof z)) != Z_OK)
    return false;
  z.next_in = const_cast<Bytef *>(body.getData());
  z.avail_in = uInt(body.getSize());
  z.next_out = out;
  z.avail_out = uInt(capacity);
  // All input is present and Z_FINISH asks for the end in one call. If the output room runs out,
  // the code is not Z_STREAM_END and the caller gets false.
  const int code = deflate(&z, Z_FINISH);
  *compressed = z.total_out;
  deflateEnd(&z);
  return code == Z_STREAM_END;
}

//===----------------------------------------------------------------------===//
// Reading
//===----------------------------------------------------------------------===//

/// A uint32 length and that many bytes, returned in place; null for length
/// 0, and error 2 when fewer bytes remain.
const uint8_t *readBlobInPlace(BinaryReadStream &stream, uint32_t *length, const char *name) {
  // The result points into the input and lives only as long as it does, so readers that keep bytes
  // must copy them. Null can mean an empty blob or a failure; stream.ok() tells which.
  stream.beginSection(name);
  *length = record::get<uint32_t>(stream);
  const uint8_t *bytes = nullptr;
  if (stream.ok() && *length) {
    // Tested before the skip, so a length read from the input cannot lead past its end: a length
    // of 100 with 60 bytes left is refused.
    if (*length > stream.getRemaining()) {
      malformed(stream);
    } else {
      bytes = stream.getPosition();
      stream.skip(*length);
    }
  }
  stream.endSection(name);
  return stream.ok() ? bytes : nullptr;
}

void checkBuildId(const ProgramBinaryCodec &codec, BinaryReadStream &stream) {
  const uint64_t length = record::get<uint64_t>(stream);
  if (!stream.ok())
    return;
  if (length == 0 || length > stream.getRemaining()) {
    malformed(stream);
    return;
  }
  const uint8_t *tag = stream.getPosition();
  stream.skip(length);
  // The tag has been skipped already, so the stream stands after it whether or not the setting
  // asks for the comparison. Lengths are compared first, which keeps memcmp inside both strings.
  if (settings().OGL_checkProgramBinaryBuildId &&
      (std::strlen(codec.buildTag) != length || std::memcmp(tag, codec.buildTag, size_t(length)) != 0))
    stream.setError(BinaryStreamError::BuildMismatch);
}

void readPlatformSection(ProgramBinaryCodec &codec, BinaryReadStream &stream) {
  uint32_t length = 0;
  const uint8_t *bytes = readBlobInPlace(stream, &length, "PlatformInfo");
  // Kept in the codec even if the comparison below fails.
  codec.platformInfoLength = length;
  if (bytes && !matchesPlatformInfo(codec.compiler, bytes, length))
    stream.setError(BinaryStreamError::PlatformMismatch);
}

void readMetadataSection(BinaryReadStream &stream, ProgramBinaryContent &content) {
  uint32_t length = 0;
  const uint8_t *bytes = readBlobInPlace(stream, &length, "ProgramMetadata");
  if (!stream.ok())
    return;
  ProgramMetadataImpl *metadata = nullptr;
  if (bytes) {
    uint64_t consumed = 0;
    uint32_t error = BinaryStreamError::None;
    // The parser must use the blob to its last byte. On failure, whatever it had already made is
    // released here, and errors other than lack of memory are reported as malformed.
    if (!readProgramMetadata(bytes, length, &metadata, &consumed, &error) || consumed != length) {
      ProgramMetadata::release(metadata);
      stream.setError(error == BinaryStreamError::OutOfMemory ? error : BinaryStreamError::Malformed);
      return;
    }
  }
  // The content takes over the reference. A second metadata section would replace the first one
  // and release it.
  content.setMetadata(metadata);
}

void readReservedBlob(BinaryReadStream &stream, ProgramBinaryContent &content) {
  if (!stream.ok())
    return;
  const uint32_t length = record::get<uint32_t>(stream);
  if (!stream.ok() || length == 0)
    return;
  if (length > stream.getRemaining()) {
    malformed(stream);
    return;
  }
  std::shared_ptr<std::vector<uint8_t>> blob = makeSharedByteBuffer(length);
  if (!blob) {
    stream.setError(BinaryStreamError::OutOfMemory);
    return;
  }
  // Copied, because the input may be an inflated buffer that readProgramBinary frees before it
  // returns.
  stream.read(blob->data(), length);
  content.blob = std::move(blob);
}

/// An "ISA" or "extra ISA" blob loaded as an executable; null for length
/// 0. A load that fails or does not use the whole blob is error 2.
ExecutableShader *readExecutable(const ProgramBinaryCodec &codec, BinaryReadStream &stream, const char *name) {
  uint32_t length = 0;
  const uint8_t *bytes = readBlobInPlace(stream, &length, name);
  if (!bytes)
    return nullptr;
  ExecutableShader *executable = nullptr;
  uint64_t consumed = 0;
  if (!loadExecutableShader(codec.compiler, bytes, length, &executable, &consumed) || consumed != length) {
    releaseExecutableReference(executable);
    malformed(stream);
    return nullptr;
  }
  return executable;
}

/// The vertex stage's extra flag and, when set, the "extra ISA", loaded
/// and released unused.
void readExtraIsa(const ProgramBinaryCodec &codec, BinaryReadStream &stream) {
  const uint8_t extra = record::get<uint8_t>(stream);
  if (!stream.ok() || extra == 0)
    return;
  // The result is not kept, but loading it moves the stream past the blob and lets a damaged one
  // fail the whole read.
  ExecutableShader *unused = readExecutable(codec, stream, "extra ISA");
  releaseExecutableReference(unused);
}

// Mirrors writeVariantKernelRecord and, despite its name, also reads each further variant.
void readMainVariant(const ProgramBinaryCodec &codec, BinaryReadStream &stream, uint8_t stage, NosRecord &nos,
                     ExecutableShader *&executable) {
  clearNosRecord(nos);
  stream.read(nos.bytes, kNosRecordSize);
  if (stage == 0 && stream.ok())
    readExtraIsa(codec, stream);
  if (stream.ok())
    executable = readExecutable(codec, stream, "ISA");
}

void readIntermediate(BinaryReadStream &stream, ProgramBinaryStageRecord &record) {
  uint32_t length = 0;
  const uint8_t *bytes = readBlobInPlace(stream, &length, "IL");
  if (!bytes)
    return;
  // The bytes are copied since they point into the input, which the record outlives.
  std::shared_ptr<std::vector<uint8_t>> copy = makeSharedByteBuffer(length);
  if (!copy) {
    stream.setError(BinaryStreamError::OutOfMemory);
    return;
  }
  std::memcpy(copy->data(), bytes, length);
  record.ilBytes = std::move(copy);
}

/// Releases the references of a stage record the content did not take.
void releaseStageRecord(ProgramBinaryStageRecord &record) {
  releaseExecutableReference(record.executable);
  for (ProgramBinaryVariant &variant : record.variants)
    releaseExecutableReference(variant.executable);
  record.variants.clear();
  if (record.intermediateShader)
    record.intermediateShader->release();
  record.intermediateShader = nullptr;
  record.ilBytes.reset();
}

void readStageRecord(ProgramBinaryCodec &codec, BinaryReadStream &stream, ProgramBinaryContent &content,
                     uint8_t stage) {
  // Anything but -1 means this stage was already read, so a container naming a stage twice is
  // refused.
  if (codec.stageIndex[stage] != -1) {
    malformed(stream);
    return;
  }
  ProgramBinaryStageRecord record;
  record.stage = stage;
  readMainVariant(codec, stream, stage, record.nos, record.executable);
  const uint32_t count = record::get<uint32_t>(stream);
  // Each further variant needs its record and ISA length at least: a count
  // the bytes left cannot hold is refused before anything is made for it.
  const uint64_t least = kLeastVariantBytes + (stage == 0 ? 1 : 0);
  if (stream.ok() && uint64_t(count) * least > stream.getRemaining())
    malformed(stream);
  // When the loop below stops early, releaseStageRecord still walks all the variants, so a new
  // ProgramBinaryVariant has to start with a null executable.
  if (stream.ok())
    record.variants.resize(count);
  for (ProgramBinaryVariant &variant : record.variants) {
    if (!stream.ok())
      break;
    readMainVariant(codec, stream, stage, variant.nos, variant.executable);
  }
  if (stream.ok())
    readIntermediate(stream, record);
  if (!stream.ok()) {
    releaseStageRecord(record);
    return;
  }
  // Taken before the push, so it is the index the record is about to get.
  codec.stageIndex[stage] = int32_t(content.stages.size());
  content.stages.push_back(std::move(record));
}

void readSection(ProgramBinaryCodec &codec, BinaryReadStream &stream, ProgramBinaryContent &content, uint8_t type) {
  switch (Type(type)) {
  case Type::BuildId:
    stream.beginSection("BuildID");
    checkBuildId(codec, stream);
    stream.endSection("BuildID");
    return;
  case Type::PlatformInfo:
    readPlatformSection(codec, stream);
    return;
  case Type::ProgramMetadata:
    readMetadataSection(stream, content);
    return;
  case Type::ReservedBlob:
    readReservedBlob(stream, content);
    return;
  default:
    break;
  }
  // Types outside 5 to 10 that no case above took end here and are refused, not skipped.
  const uint8_t stage = stageOfSectionType(type);
  if (stage == kProgramBinaryNoStage) {
    malformed(stream);
    return;
  }
  readStageRecord(codec, stream, content, stage);
}

void readProgramBinarySections(ProgramBinaryCodec &codec, BinaryReadStream &stream, ProgramBinaryContent &content,
                               const std::vector<DirectoryEntry> &directory) {
  for (const DirectoryEntry &entry : directory) {
    const uint64_t start = stream.getOffset();
    readSection(codec, stream, content, entry.type);
    if (stream.ok() && stream.getOffset() % 4)
      stream.skip(4 - stream.getOffset() % 4);
    if (!stream.ok())
      return;
    // The reader must have used exactly what the directory promised, padding included; otherwise
    // the next section would start at the wrong byte.
    if (stream.getOffset() - start != entry.size) {
      malformed(stream);
      return;
    }
    // Set only after the section was read whole and its size matched: type 5 sets bit 32, type 6
    // sets 64.
    codec.sectionMask |= 1u << entry.type;
  }
}

void readProgramBinaryBody(ProgramBinaryCodec &codec, BinaryReadStream &stream, ProgramBinaryContent &content) {
  uint64_t size = 0;
  const uint8_t *body = stream.peek(&size);
  // Leaves at least the count byte in front of the hash and keeps the subtractions below from
  // wrapping.
  if (size <= kHashBytes) {
    malformed(stream);
    return;
  }
  uint64_t stored = 0;
  // Put together byte by byte, lowest first, so neither alignment nor the byte order of the host
  // matters.
  for (uint32_t i = 0; i < kHashBytes; ++i)
    stored |= uint64_t(body[size - kHashBytes + i]) << (8 * i);
  // Compared before the count or any size is used, so a damaged body is refused before a section
  // is parsed.
  if (hashWords64(body, (size - kHashBytes) / 4) != stored) {
    malformed(stream);
    return;
  }
  const uint8_t count = record::get<uint8_t>(stream);
  std::vector<DirectoryEntry> directory(count);
  // Count byte, directory and hash: 1 + 5 * 6 + 8 = 39 for six entries, so sections of 400 bytes
  // need a body of exactly 439. The 64-bit sum cannot wrap, even with 255 entries of the largest
  // size.
  uint64_t total = 1 + uint64_t(kDirectoryEntryBytes) * count + kHashBytes;
  for (DirectoryEntry &entry : directory) {
    entry.type = record::get<uint8_t>(stream);
    entry.size = record::get<uint32_t>(stream);
    total += entry.size;
  }
  if (!stream.ok() || total != size) {
    malformed(stream);
    return;
  }
  stream.beginBody();
  readProgramBinarySections(codec, stream, content, directory);
  stream.endRecord();
}

/// Inflates \p length bytes into a new heap buffer: the result code with
/// the buffer and its size on 0. The output grows geometrically and stops
/// at kMaxInflatedBodyBytes.
uint32_t inflateBody(const uint8_t *bytes, uint64_t length, uint8_t **out, uint64_t *produced) {
  *out = nullptr;
  *produced = 0;
  if (length > UINT32_MAX)
    return ProgramBinaryResult::Malformed;
  z_stream z = {};
  if (inflateInit_(&z, kZlibVersion, int(sizeof z)) != Z_OK)
    return ProgramBinaryResult::Malformed;
  uint64_t capacity = kInflateStartBytes;
  auto *buffer = static_cast<uint8_t *>(std::malloc(size_t(capacity)));
  if (!buffer) {
    inflateEnd(&z);
    return ProgramBinaryResult::OutOfMemory;
  }
  z.next_in = const_cast<Bytef *>(bytes);
  z.avail_in = uInt(length);
  uint32_t result = ProgramBinaryResult::Malformed;
  for (;;) {
    // Worked out anew in each round, because realloc may have moved the buffer. total_out is the
    // number of bytes already in place.
    z.next_out = buffer + z.total_out;
    z.avail_out = uInt(capacity - z.total_out);
    const int code = inflate(&z, Z_NO_FLUSH);
    if (code == Z_STREAM_END) {
      // A stream that ends properly but holds nothing is refused, as a body has at least its count
      // byte and hash.
      result = z.total_out ? ProgramBinaryResult::Ok : ProgramBinaryResult::Malformed;
      break;
    }
    // Z_BUF_ERROR with room left is input that ends early.
    if (code != Z_OK || (z.avail_out != 0 && z.avail_in == 0))
      break;
    // Room is left and so is input, so inflate simply goes on. A full buffer grows even when the
    // input is used up, because inflate may still hold output.
    if (z.avail_out != 0)
      continue;
    // The output has reached the limit without the stream ending, and result still says Malformed.
    if (capacity >= kMaxInflatedBodyBytes)
      break;
    // Room goes 10240, 20480, 40960 and so on, with the last step cut to the limit.
    const uint64_t grown = std::min(capacity * 2, kMaxInflatedBodyBytes);
    auto *larger = static_cast<uint8_t *>(std::realloc(buffer, size_t(grown)));
    // A failed realloc leaves the old buffer allocated; it is freed with the other failures below.
    if (!larger) {
      result = ProgramBinaryResult::OutOfMemory;
      break;
    }
    buffer = larger;
    capacity = grown;
  }
  *produced = z.total_out;
  inflateEnd(&z);
  // On failure the caller's pointer stays null, so its unconditional free does nothing. The
  // produced count may still be nonzero and has no meaning then.
  if (result != ProgramBinaryResult::Ok) {
    std::free(buffer);
    return result;
  }
  *out = buffer;
  return result;
}

} // namespace

uint8_t sectionTypeOfStage(uint8_t stage) { return stage < kProgramBinaryStageCount ? kSectionOfStage[stage] : 0; }

// Type 6 gives index 1 and so stage 3, while 4 or 11 gives kProgramBinaryNoStage. The range test
// also guards the table index.
uint8_t stageOfSectionType(uint8_t type) {
  return type >= 5 && type <= 10 ? kStageOfSection[type - 5] : kProgramBinaryNoStage;
}

// Takes the pointer by reference and nulls it, so a repeated call on the same variable drops no
// second reference. Null is accepted.
void releaseExecutableReference(ExecutableShader *&executable) {
  if (executable && --executable->referenceCount <= 0)
    executable->destroyAndFree();
  executable = nullptr;
}

void ProgramBinaryContent::clear() {
  setMetadata(nullptr);
  for (ProgramBinaryStageRecord &stage : stages)
    releaseStageRecord(stage);
  stages.clear();
  blob.reset();
}

void ProgramBinaryContent::setMetadata(ProgramMetadataImpl *newMetadata) {
  // Setting the pointer already held must not release it, or the content would keep an object
  // whose reference it had given up.
  if (metadata != newMetadata)
    ProgramMetadata::release(metadata);
  metadata = newMetadata;
}

// Both pointers are stored as they are, so the compiler context and the tag must outlive the
// codec. A null tag becomes an empty string because strlen is later called on it.
void ProgramBinaryCodec::init(const ShaderCompilerContext *compilerContext, const char *tag, uint8_t flags) {
  compiler = compilerContext;
  buildTag = tag ? tag : "";
  headerFlags = flags;
  resetStageIndex();
}

// Here -1 means no record for the stage; both the writer and the duplicate check in
// readStageRecord rely on it.
void ProgramBinaryCodec::resetStageIndex() { std::fill(stageIndex, stageIndex + kProgramBinaryStageCount, -1); }

uint32_t writeProgramBinary(ProgramBinaryCodec &codec, void *buffer, uint64_t bufferSize,
                            const ProgramBinaryContent &content, uint64_t *written) {
  *written = 0;
  if (!buffer || bufferSize < kHeaderBytes)
    return ProgramBinaryResult::Malformed;
  const bool deflated = compressionEnabled();
  auto *header = static_cast<uint8_t *>(buffer);
  // The header goes in before the content is checked, so a refused content still changes the first
  // four bytes of the buffer.
  header[0] = kMagic;
  header[1] = deflated ? kDeflatedBody : kPlainBody;
  header[2] = kWrittenVersion;
  header[3] = codec.headerFlags;
  if (!contentIsComplete(content))
    return ProgramBinaryResult::Malformed;
  uint8_t *room = header + kHeaderBytes;
  const uint64_t roomSize = bufferSize - kHeaderBytes;
  if (!deflated) {
    BinaryWriteStream stream(room, roomSize);
    writeProgramBinaryBody(codec, stream, content);
    *written = kHeaderBytes + stream.getSize();
    // The stream's error number is returned as the result, so both sets of codes must agree. The
    // written count is set on an error as well and means something only with Ok.
    return stream.getError();
  }
  // Deflating needs the finished body, hash included, so it is built in memory first and only the
  // compressed bytes go to the caller's buffer.
  BinaryWriteStream body(true);
  writeProgramBinaryBody(codec, body, content);
  if (!body.ok())
    return body.getError();
  uint64_t compressed = 0;
  if (!deflateBody(body, room, roomSize, &compressed))
    return ProgramBinaryResult::Malformed;
  *written = kHeaderBytes + compressed;
  return ProgramBinaryResult::Ok;
}

// The compression setting must be the same here and in the later write, or the size will not fit
// the container that is written.
uint32_t measureProgramBinaryBytes(ProgramBinaryCodec &codec, const ProgramBinaryContent &content, uint64_t *size) {
  *size = 0;
  if (!contentIsComplete(content))
    return ProgramBinaryResult::Malformed;
  if (!compressionEnabled()) {
    // The plain size needs no buffer: the stream only counts, and the hash is written as 0 at its
    // full width.
    BinaryWriteStream counting;
    writeProgramBinaryBody(codec, counting, content);
    *size = kHeaderBytes + counting.getSize();
    return counting.getError();
  }
  BinaryWriteStream body(true);
  writeProgramBinaryBody(codec, body, content);
  if (!body.ok())
    return body.getError();
  if (body.getSize() > UINT32_MAX)
    return ProgramBinaryResult::Malformed;
  // Deflating the same bytes at the same level gives the same count, so
  // the size is exact.
  z_stream z = {};
  if (deflateInit_(&z, kDeflateLevel, kZlibVersion, int(sizeof z)) != Z_OK)
    return ProgramBinaryResult::Malformed;
  // This stream serves only to ask for the bound, which zlib guarantees for a one-call deflate
  // with these parameters. deflateBody opens its own with the same level, so it cannot run out of
  // room.
  const uint64_t bound = deflateBound(&z, uLong(body.getSize()));
  deflateEnd(&z);
  std::unique_ptr<uint8_t, void (*)(void *)> out(static_cast<uint8_t *>(std::malloc(size_t(bound))), std::free);
  if (!out)
    return ProgramBinaryResult::OutOfMemory;
  uint64_t compressed = 0;
  if (!deflateBody(body, out.get(), bound, &compressed))
    return ProgramBinaryResult::Malformed;
  *size = kHeaderBytes + compressed;
  return ProgramBinaryResult::Ok;
}

uint32_t readProgramBinary(ProgramBinaryCodec &codec, const void *bytes, int64_t length,
                           ProgramBinaryContent &content) {
  // The content must come in empty, because a failed read clears it and would take the caller's
  // earlier objects along.
  if (!content.empty() || !bytes || length < int64_t(kHeaderBytes))
    return ProgramBinaryResult::Malformed;
  // Results of an earlier use of the codec go first; a stageIndex left over would make fresh
  // stages look like duplicates.
  codec.resetStageIndex();
  codec.sectionMask = 0;
  codec.platformInfoLength = 0;
  const auto *header = static_cast<const uint8_t *>(bytes);
  // Any version except 0 is accepted. These early refusals leave the content as empty as it came.
  if (header[0] != kMagic || (header[1] != kPlainBody && header[1] != kDeflatedBody) || header[2] == 0)
    return ProgramBinaryResult::Malformed;
  codec.headerFlags = header[3];
  const uint8_t *body = header + kHeaderBytes;
  const uint64_t bodyLength = uint64_t(length) - kHeaderBytes;
  uint32_t result = ProgramBinaryResult::Ok;
  if (header[1] == kPlainBody) {
    BinaryReadStream stream(body, bodyLength);
    readProgramBinaryBody(codec, stream, content);
    result = stream.getError();
  } else {
    uint8_t *inflated = nullptr;
    uint64_t produced = 0;
    result = inflateBody(body, bodyLength, &inflated, &produced);
    if (result == ProgramBinaryResult::Ok) {
      BinaryReadStream stream(inflated, produced);
      readProgramBinaryBody(codec, stream, content);
      result = stream.getError();
    }
    // The blob and intermediate bytes in the content are copies, so the inflated buffer can go
    // now. After a failed inflate the pointer is null and the call does nothing.
    std::free(inflated);
  }
  // A refused container leaves nothing a caller could install by mistake.
  if (result != ProgramBinaryResult::Ok)
    content.clear();
  return result;
}

} // namespace qa
