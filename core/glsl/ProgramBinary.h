//===- core/glsl/ProgramBinary.h - The program-binary container -----------===//
//
// A linked program kept outside the driver as one byte string: what
// glGetProgramBinary returns, glProgramBinary accepts and the link cache
// stores. It carries the driver's build tag, the "PlatformInfo" record the
// machine code was made for, the "ProgramMetadata" record and, per stage,
// the main variant's executable with its draw-state record, further
// variants and the stage's serialised IR.
//
// Layout: a 4-byte header ('B', '1' plain or '2' deflated, version, flags)
// and a body: a directory of (type, size) entries, the sections each padded
// to end 4-aligned from the body start, and the 64-bit word hash of the
// body's words before it.
//
// The bytes come from applications and from the disk cache, and the hash
// is public: it catches damage, not intent. Every count and length the
// reader meets is held against the bytes left before anything is allocated
// for it, and inflation stops at kMaxInflatedBodyBytes.
//
// Callers hold the process-wide shader mutex; a codec, its streams and the
// content belong to one call.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_PROGRAMBINARY_H
#define QA_CORE_GLSL_PROGRAMBINARY_H

#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantKeys.h"

#include <cstdint>
#include <vector>

namespace qa {

class ExecutableShader;
class IntermediateShader;
class ProgramMetadataImpl;
struct ShaderCompilerContext;

/// Stage codes of the container (0 vertex to 5 compute), 255 for none.
constexpr uint8_t kProgramBinaryNoStage = 255;
constexpr uint32_t kProgramBinaryStageCount = 6;

/// The most bytes a deflated body may inflate to; far above any body the
/// driver writes.
constexpr uint64_t kMaxInflatedBodyBytes = 256ull << 20;

/// The section types of the directory.
enum class ProgramBinarySectionType : uint8_t {
  BuildId = 1,
  PlatformInfo = 2,
  ProgramMetadata = 3,
  ReservedBlob = 4,
  VertexStage = 5,
  GeometryStage = 6,
  TessControlStage = 7,
  TessEvaluationStage = 8,
  FragmentStage = 9,
  ComputeStage = 10,
};

/// The section type of a stage code; 0 (no section) above 5.
uint8_t sectionTypeOfStage(uint8_t stage);
/// The stage code of a stage section type (5 to 10); 255 otherwise.
uint8_t stageOfSectionType(uint8_t type);

/// One further variant: its executable (a reference held by the content)
/// and the draw-state record it was compiled for.
struct ProgramBinaryVariant {
  ExecutableShader *executable = nullptr;
  NosRecord nos;
};

/// One stage of a container. The pointers are references the owning
/// content holds and releases.
struct ProgramBinaryStageRecord {
  uint8_t stage = kProgramBinaryNoStage;
  IntermediateShader *intermediateShader = nullptr;
  ExecutableShader *executable = nullptr;
  NosRecord nos;
  /// A serialised IntermediateShader record, shared with the variant cache.
  SerialisedIr ilBytes;
  std::vector<ProgramBinaryVariant> variants;
};

/// What the codec writes and reads. The content holds one reference on the
/// metadata, every executable and every intermediate shader it points to,
/// and releases them when cleared or destroyed; a consumer that keeps one
/// takes it and nulls the pointer.
class ProgramBinaryContent {
public:
  ProgramBinaryContent() = default;
  ~ProgramBinaryContent() { clear(); }
  ProgramBinaryContent(const ProgramBinaryContent &) = delete;
  ProgramBinaryContent &operator=(const ProgramBinaryContent &) = delete;

  /// Releases every reference and empties the content.
  void clear();
  bool empty() const { return !metadata && stages.empty() && !blob; }

  /// Stores \p newMetadata (its reference passes to the content), releasing
  /// the one it replaces.
  void setMetadata(ProgramMetadataImpl *newMetadata);

  ProgramMetadataImpl *metadata = nullptr;
  std::vector<ProgramBinaryStageRecord> stages;
  /// Section 4; writers leave it empty.
  SerialisedIr blob;
};

/// Releases one reference of an executable (the last destroys it) and
/// nulls the pointer.
void releaseExecutableReference(ExecutableShader *&executable);

/// The state of one write or read.
struct ProgramBinaryCodec {
  /// The binary format glGetProgramBinary reports and glProgramBinary
  /// accepts.
  static constexpr int32_t binaryFormat = 1;

  /// A codec for \p compiler (serialises and loads executables, compares
  /// platforms) and the driver's \p buildTag; \p flags go to header byte 3.
  void init(const ShaderCompilerContext *compilerContext, const char *tag, uint8_t flags);
  uint8_t getHeaderFlags() const { return headerFlags; }
  void resetStageIndex();

  const ShaderCompilerContext *compiler = nullptr;
  const char *buildTag = "";
  /// Stage code to index in the content's stages, -1 when absent.
  int32_t stageIndex[kProgramBinaryStageCount] = {-1, -1, -1, -1, -1, -1};
  /// Written as header byte 3; the reader stores that byte here.
  uint8_t headerFlags = 0;
  /// Set by the reader: bit t for each section of type t read whole.
  uint32_t sectionMask = 0;
  /// Set by the reader: the length of the last "PlatformInfo" record.
  uint32_t platformInfoLength = 0;
};

/// Results of the codec (the stream error codes).
namespace ProgramBinaryResult {
constexpr uint32_t Ok = 0;
constexpr uint32_t OutOfMemory = 1;
constexpr uint32_t Malformed = 2;
constexpr uint32_t BuildMismatch = 3;
constexpr uint32_t PlatformMismatch = 4;
} // namespace ProgramBinaryResult

/// Writes the container for \p content into \p buffer of \p bufferSize
/// bytes, deflated while "OGL_enableProgramBinaryCompression" is set.
/// \p written is meaningful only on 0. 2 for incomplete content (no
/// metadata; a stage without a stage code, an executable or IR; an empty
/// blob), a buffer too small or a failed deflate; 1 when memory is short.
uint32_t writeProgramBinary(ProgramBinaryCodec &codec, void *buffer, uint64_t bufferSize,
                            const ProgramBinaryContent &content, uint64_t *written);

/// The exact byte count writeProgramBinary writes for \p content in the
/// current mode, with the same result codes.
uint32_t measureProgramBinaryBytes(ProgramBinaryCodec &codec, const ProgramBinaryContent &content, uint64_t *size);

/// Reads a container into the empty \p content: 0 read, 1 out of memory, 2
/// malformed, 3 build tag differs (while "OGL_checkProgramBinaryBuildId" is
/// set), 4 platform differs. On a nonzero result the content is left
/// empty.
uint32_t readProgramBinary(ProgramBinaryCodec &codec, const void *bytes, int64_t length,
                           ProgramBinaryContent &content);

} // namespace qa

#endif // QA_CORE_GLSL_PROGRAMBINARY_H
