//===- core/glsl_fe/program_metadata/ProgramMetadata.h - A program's link --===//
//
// What a link leaves of a program: the metadata of each stage, the varying
// list each stage publishes and the patch constants between the
// tessellation stages, the transform-feedback varyings, the uniform store,
// the program's two logs and its link flags. The object owns everything it
// points to.
//
// ProgramMetadata is reference counted with a plain integer, changed only
// under the process-wide shader mutex or by the program object's owner:
// create() hands out the first reference and release() of the last one
// destroys the object. ProgramMetadataImpl is the object.
//
// infoLog is what glGetProgramInfoLog returns (plain lines); internalLog
// is kept beside it and tags each line with its category and source.
//
// The "ProgramMetadata" record (ProgramMetadataRecord.cpp) carries a
// linked program in program binaries and the link cache. It is written once
// into a growable stream the object keeps, reused until some stage's
// metadata is marked dirty, so that measuring a binary and writing it
// serialise once. Read bytes are untrusted: a count the bytes left cannot
// hold, a stage index naming no stage or data that ends early fail the
// read with error 2, and nothing is allocated for a refused count.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_PROGRAMMETADATA_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_PROGRAMMETADATA_H

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/program_metadata/FragOutputBindings.h"
#include "core/glsl_fe/program_metadata/GlslVariable.h"
#include "core/glsl_fe/program_metadata/InterfaceLists.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"
#include "core/glsl_fe/program_metadata/UniformRegistration.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qa {

class ProgramMetadataImpl;

/// The counted part of a program's metadata.
class ProgramMetadata {
public:
  /// A new object holding one reference; null when memory runs out.
  static ProgramMetadataImpl *create();
  /// Takes a reference; null is ignored.
  static void addRef(ProgramMetadata *metadata);
  /// Drops a reference, destroying the object with the last one; null is
  /// ignored.
  static void release(ProgramMetadata *metadata);

  /// "OGL_testGlslSerialization": writes \p metadata's record, reads it
  /// back into a new object and puts that in \p metadata in place of the
  /// old one, whose reference is dropped; the two logs are carried over.
  /// False, with null in \p metadata, when the record cannot be made, the
  /// read fails or it does not consume the whole record.
  static bool roundTrip(ProgramMetadataImpl *&metadata);

  virtual ~ProgramMetadata() = default;

  int32_t mRefCount = 1;

protected:
  ProgramMetadata() = default;
  ProgramMetadata(const ProgramMetadata &) = delete;
  ProgramMetadata &operator=(const ProgramMetadata &) = delete;
};

/// Results of the facade's forwarders.
namespace MetadataQueryResult {
constexpr uint32_t Ok = 0;
constexpr uint32_t StageMissing = 3;
} // namespace MetadataQueryResult

class ProgramMetadataImpl : public ProgramMetadata {
public:
  static constexpr uint32_t kStageCount = 6;

  /// Without memory for the uniform store the object has none
  /// (hasUniformStore() is false): create() refuses such an object.
  ProgramMetadataImpl() : mUniforms(newUniformRegistration()) {}
  ~ProgramMetadataImpl() override {
    dropSerializedCache();
    delete xfbVaryings;
    XfbBufferLayouts::destroy(xfbLayout);
    for (uint32_t s = 0; s < kStageCount; ++s) {
      ShaderMetadata::release(mShadersMetadata[s]);
      delete mOutVaryingList[s];
      destroyCompileResult(stageResults[s]);
    }
    delete mPatchConstants;
  }

  /// Bit s set when stage s has metadata (bit 0 vertex .. bit 5 compute).
  uint32_t getStageMask() const {
    uint32_t mask = 0;
    for (uint32_t s = 0; s < kStageCount; ++s)
      if (mShadersMetadata[s])
        mask |= 1u << s;
    return mask;
  }
  /// The same mask, through its out parameter.
  void getStageMask(uint32_t &mask) const { mask = getStageMask(); }
  uint32_t getPresentStageMask() const { return getStageMask(); }
  /// Stores \p metadata (its reference passes to the program, null
  /// allowed) for \p stage, releasing the one it replaces. The slot names
  /// the stage: the stage's record is written by the metadata's own stage
  /// and read back by its slot, so the two must agree.
  void setShaderMetadata(uint32_t stage, ShaderMetadataImpl *metadata) {
    if (mShadersMetadata[stage] != metadata)
      ShaderMetadata::release(mShadersMetadata[stage]);
    mShadersMetadata[stage] = metadata;
    if (metadata)
      metadata->mStage = uint8_t(stage);
  }
  /// geometryPipelineKind from the stages present: 0 neither geometry nor
  /// tessellation, 1 geometry only, 2 tessellation only, 3 both.
  void updateGeometryPipelineKind() {
    uint32_t geometry = mShadersMetadata[3] ? 1 : 0;
    uint32_t tessellation = mShadersMetadata[1] || mShadersMetadata[2] ? 2 : 0;
    geometryPipelineKind = geometry | tessellation;
  }
  /// The stage's published list and, for the tessellation stages, the
  /// patch constants list; false when the heap has no room.
  bool createStageVaryingLists(uint32_t stage);
  /// Points \p stage's metadata at the lists it reads and writes: its own
  /// output list, the output list of the stage before it and, between the
  /// tessellation stages, the patch constants (a default
  /// tessellation-control stage neither reads varyings nor writes patch
  /// constants).
  void linkStageVaryingLists(uint32_t stage, bool separable);

  /// The first (searching upwards) and last (searching downwards) present
  /// stage that is not internal; kNoStage without one.
  uint32_t firstInterfaceStage() const;
  uint32_t lastInterfaceStage() const;
  /// Sets usesStorageBlocks and usesUniformBlocks from the block counts
  /// of the storage-block list and the uniform store; a link and a read
  /// of the record call it once the lists are whole.
  void noteBlockUse() {
    usesStorageBlocks = mStorageBlocks.getBlockCount() != 0 ? 1 : 0;
    usesUniformBlocks = mUniforms->uniformBlockCount() != 0 ? 1 : 0;
  }
  /// The vertex stage's input location mask, 0 without a vertex stage.
  uint32_t getVertexInputMask() const;

  // Reads of one stage's metadata; each gives its default (null, 0 or -1)
  // when the program lacks the stage.
  const TessControlPair *getTessControlLayout() const;
  const TessEvalLayoutValues *getTessEvalLayout() const;
  const ComputeLocalSize *getLocalSize() const;
  /// The fragment stage reads the fog coordinate.
  uint8_t getFragmentFogFlag() const;
  /// The fragment stage reads the secondary colour.
  uint8_t fsUsesSecondaryColor() const;
  /// The fragment stage reads texture coordinate set \p unit (0 to 7).
  uint8_t fsUsesTexCoord(uint32_t unit) const;
  uint8_t csUsesNumWorkGroups() const;
  uint8_t tcsNeedsHelperKernel() const;
  uint8_t vsHasDriverUniform() const;
  int32_t getPositionAttribIndex() const;
  /// 1 when the fragment stage's advanced-blend mask shares a bit with
  /// \p mask.
  uint8_t testBlendSupport(uint32_t mask) const;
  /// The uniform locations of the vertex stage's driver uniform and draw
  /// parameter uniforms, and of the fragment stage's uniform.
  int32_t getDriverUniformLocation() const;
  uint32_t getDrawParamUniformCount() const;
  int32_t getDrawParamUniformLocation(uint32_t i) const;
  int32_t getFragmentUniformLocation() const;
  /// The location of the first draw-parameter attribute in the vertex
  /// attribute table.
  int32_t getDrawParamAttribLocation() const;
  /// GL_ACTIVE_ATTRIBUTES: the vertex stage's built-in and table entries.
  uint32_t getActiveAttributeCount() const;

  /// glGetAttribLocation: -1 first; 3 without a vertex stage, else 0 with
  /// the vertex attribute table's answer.
  uint32_t getAttribLocation(const std::string &name, int32_t &location) const;
  /// glGetFragDataLocation: -1 first; 3 without a fragment stage, else 0
  /// with the location the fragment-output map gives the name.
  uint32_t getFragDataLocation(const std::string &name, int32_t &location) const;
  /// glGetFragDataIndex: -1 first; 3 without a fragment stage, else 0 with
  /// the blend index the fragment-output map gives the name.
  uint32_t getFragDataIndex(const std::string &name, int32_t &index) const;
  /// glGetActiveAttrib: the vertex attribute table's entries, then its
  /// built-in attributes; 2 for an index beyond both or without a vertex
  /// stage.
  uint32_t getActiveAttrib(uint32_t index, int32_t bufSize, int32_t *length, int32_t *size, uint32_t *type,
                           char *name) const;

  /// The record in the cached stream, rebuilt when there is none or a
  /// stage is dirty; every present stage's dirty flag is cleared, also
  /// after a failure. False when the stream cannot be allocated or
  /// writing fails (no stream is cached then).
  bool serialize();
  /// The record's byte count; 0 when serialize() fails.
  uint64_t getSerializedSize();
  /// Copies up to \p capacity bytes of the record and sets \p written to
  /// their count (0 when serialize() fails), then drops the cache.
  void copySerialized(void *destination, uint64_t capacity, uint64_t *written);
  void dropSerializedCache() {
    delete mCachedStream;
    mCachedStream = nullptr;
  }

  ShaderMetadataImpl *mShadersMetadata[kStageCount] = {};
  __GLshaderVaryingList *mOutVaryingList[kStageCount] = {};
  /// Between the tessellation stages; owned.
  __GLshaderVaryingList *mPatchConstants = nullptr;
  XfbVaryingList *xfbVaryings = nullptr;
  /// The transform-feedback layout of the last vertex-processing stage's
  /// shaders, owned.
  XfbBufferLayouts *xfbLayout = nullptr;
  /// The user fragment outputs the fragment stage's allocation placed.
  FragOutputBindingMap mActualFragDataOutputs;
  /// The program's uniform store, made with the object and destroyed with
  /// it; the program objects reach their own type of it (uniformStoreOf).
  UniformRegistration &uniforms() { return *mUniforms; }
  const UniformRegistration &uniforms() const { return *mUniforms; }
  bool hasUniformStore() const { return mUniforms != nullptr; }
  std::unique_ptr<UniformRegistration> mUniforms;
  __GLssboManager mStorageBlocks;
  /// The built-in uniforms kept for the program, by their first location.
  std::map<uint32_t, GlslVariable> mStoredBuiltInUniforms;
  /// Each linked stage's merged compile, owned: the stage metadata's
  /// symbols live in its pool.
  CompileResult *stageResults[kStageCount] = {};
  ObjectInfoLog infoLog{false, false};
  ObjectInfoLog internalLog{true, true};
  uint8_t usesDriverUniforms = 0;
  uint8_t separable = 0;
  uint8_t linked = 0;
  uint8_t hasDefaultTessControl = 0;
  /// The program declares storage blocks / uniform blocks; derived from
  /// the block lists by noteBlockUse() (a pipeline's own metadata holds
  /// the OR over its stage programs instead).
  uint8_t usesStorageBlocks = 0;
  uint8_t usesUniformBlocks = 0;
  /// 4 until a link sets it.
  uint32_t geometryPipelineKind = 4;
  /// The serialised record while cached, else null; owned.
  BinaryWriteStream *mCachedStream = nullptr;
};

/// Rebuilds a program's metadata from its record: true with the new object
/// (one reference) in \p metadata and the bytes read in \p consumed; false
/// with null when memory runs out or the bytes are not a whole record.
/// \p streamError, when given, receives the stream's error code (1 out of
/// memory, 2 malformed or short data).
bool readProgramMetadata(const void *bytes, uint64_t length, ProgramMetadataImpl **metadata, uint64_t *consumed,
                         uint32_t *streamError = nullptr);

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_PROGRAMMETADATA_H
