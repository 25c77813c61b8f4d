//===- core/glsl_fe/program_metadata/ExecutableShader.h - Compiled stage --===//
//
// An ExecutableShader holds what the back-end compiler produced for one
// stage of one shader variant: a holder whose first word points to the
// back end's stage output record, followed by a block of the stage's size.
// The record is the back end's structure; the driver reads, clears, copies
// and frees only the fields named below and copies every other byte as it
// stands.
//
// Outputs come from three places and are released accordingly: the back
// end (released through its release slot of the platform's compiler kind),
// the reader of the serialised form (the driver owns every buffer), or a
// fragment kernel built by driver code (the driver owns the record and the
// holder only).
//
// The serialised form is the "ISA" blob of program binaries and the shader
// cache, so the reader treats its bytes as untrusted: every count and
// length is checked against the bytes left before anything is allocated
// for it, and every pointer field the driver owns is cleared as soon as the
// record bytes are in, so a failed load frees only what the reader made.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_EXECUTABLESHADER_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_EXECUTABLESHADER_H

#include "device/PlatformRecords.h"

#include <cstdint>

namespace qa {

class BinaryReadStream;
class BinaryWriteStream;
struct ShaderCompilerContext;

/// Stages an ExecutableShader can hold (0 vertex to 5 compute).
constexpr uint32_t kExecutableStageCount = 6;
/// The stage of an object whose stage a reader has not read yet.
constexpr uint8_t kExecutableNoStage = 255;
/// Bytes of the record block the common tail writes a second time.
constexpr uint32_t kStageOutputTailBlockSize = 256;

/// Byte offsets of the stage output record the driver touches.
namespace StageOutputField {
constexpr uint32_t Buffer = 0;
constexpr uint32_t ClearedWord8 = 8;
constexpr uint32_t Entries16 = 32;
constexpr uint32_t Entries16Count = 40;
constexpr uint32_t Entries12Count = 60;
constexpr uint32_t Entries12 = 64;
constexpr uint32_t ZeroWord76 = 76;
constexpr uint32_t ClearedWord84 = 84;
constexpr uint32_t ClearedWord88 = 88;
constexpr uint32_t ClearedPointer96 = 96;
constexpr uint32_t ClearedPointer104 = 104;
constexpr uint32_t TailBlock = 424;
/// The compute stage's second blob: its length word and its pointer.
constexpr uint32_t ComputeSecondBlobLength = 784;
constexpr uint32_t SecondBlobPointer = 808;
} // namespace StageOutputField

/// The holder's block size (56, 32, 32, 32, 64, 28) and the record size
/// (824, 824, 816, 880, 1160, 832) of a stage; 0 above 5.
uint32_t stageOutputBlockSize(uint8_t stage);
uint32_t stageOutputRecordSize(uint8_t stage);

class ExecutableShader {
public:
  /// Releases everything the object owns: the cached stream, then the
  /// output by whoever made it. The object stays usable, without output.
  virtual void destroy();
  /// destroy(), then frees the object.
  virtual void destroyAndFree();

  /// A new object (null when memory is short): count 1, the platform copy
  /// from the compiler context's PLATFORM record (zero without a platform
  /// block), the stage, fragment value all ones, no output, no stream.
  static ExecutableShader *create(const ShaderCompilerContext *compiler, uint8_t stage);

  /// The byte size of the serialised record, kept in a cached stream made
  /// on first use; 0 when the stream fails.
  uint64_t getSerializedSize();
  /// Copies min(size, capacity) bytes of the serialised record to
  /// \p destination and stores the count (0 when the record cannot be
  /// made); the cached stream is destroyed in every case.
  void copySerialized(void *destination, uint64_t capacity, uint64_t *outLength);

  /// The serialised form and its reader; the reader fills a fresh object
  /// (stage 255, no holder) and stops at the first stream error, leaving
  /// what it allocated to destroy().
  void serialize(BinaryWriteStream &stream);
  void deserialize(BinaryReadStream &stream);

  /// The stage output record (null without a holder).
  uint8_t *record() const;
  /// The holder's block (null without a holder).
  uint8_t *block() const;

  /// The compiler kind: the platform copy's eRenderCoreFamily.
  int32_t compilerKind() const { return int32_t(platform.eRenderCoreFamily); }

  int32_t referenceCount = 1;
  /// Record pointer, then the stage's block. Written by the back end
  /// through its address, by the reader, or by driver code.
  void *holder = nullptr;
  PLATFORM platform = {};
  uint8_t stage = kExecutableNoStage;
  /// For fragment variants bits 4-9 of the back-end request's first word.
  uint32_t fragmentValue = 0xFFFFFFFFu;
  /// 1 when the reader allocated the holder and record.
  uint8_t loaded = 0;
  /// 1 when driver code built a fragment holder owning only its record.
  uint8_t driverBuilt = 0;
  BinaryWriteStream *cachedStream = nullptr;

protected:
  ExecutableShader() = default;
  virtual ~ExecutableShader() = default;

private:
  bool buildCachedStream();
  void releaseDriverOwnedOutput();
};

/// Rebuilds an object from \p length bytes at \p data: true with the
/// object and the bytes consumed; false with a null object on a stream
/// error or when memory is short.
bool loadExecutableShader(const ShaderCompilerContext *compiler, const void *data, uint64_t length,
                          ExecutableShader **outObject, uint64_t *outConsumed);

/// The serialisation round trip of the compile path under
/// "OGL_testGlslSerialization": serialises \p *slot, reloads the bytes and
/// replaces the object in \p slot by the reloaded one (null when the reload
/// failed). True only when the copy was whole and the reload consumed
/// exactly the copied bytes.
bool roundTripExecutableShader(const ShaderCompilerContext *compiler, ExecutableShader **slot);

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_EXECUTABLESHADER_H
