//===- core/glsl_fe/program_metadata/ProgramMetadata.h - A program's link --===//
//
// What a link leaves of a program: the metadata of each stage, the varying
// list each stage publishes, the transform-feedback varyings, the program's
// two logs and its link flags. The program owns everything it points to.
// This is the least form the link entry fills; reference counting, the
// serialised form and the uniform store beyond its subroutine tables come
// with the program metadata.
//
// infoLog is what glGetProgramInfoLog returns (plain lines); internalLog
// is kept beside it and tags each line with its category and source.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_PROGRAMMETADATA_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_PROGRAMMETADATA_H

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/program_metadata/InterfaceLists.h"
#include "core/glsl_fe/program_metadata/ProgramUniforms.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <cstdint>
#include <new>

namespace qa {

class ProgramMetadataImpl {
public:
  static constexpr uint32_t kStageCount = 6;

  ProgramMetadataImpl() = default;
  ~ProgramMetadataImpl() {
    for (uint32_t s = 0; s < kStageCount; ++s) {
      ShaderMetadata::release(mShadersMetadata[s]);
      delete mOutVaryingList[s];
      destroyCompileResult(stageResults[s]);
    }
    delete xfbVaryings;
  }
  ProgramMetadataImpl(const ProgramMetadataImpl &) = delete;
  ProgramMetadataImpl &operator=(const ProgramMetadataImpl &) = delete;

  /// Bit s set when stage s has metadata.
  uint32_t getStageMask() const {
    uint32_t mask = 0;
    for (uint32_t s = 0; s < kStageCount; ++s)
      if (mShadersMetadata[s])
        mask |= 1u << s;
    return mask;
  }
  /// Stores \p metadata (its reference passes to the program, null
  /// allowed) for \p stage, releasing the one it replaces.
  void setShaderMetadata(uint32_t stage, ShaderMetadataImpl *metadata) {
    if (mShadersMetadata[stage] != metadata)
      ShaderMetadata::release(mShadersMetadata[stage]);
    mShadersMetadata[stage] = metadata;
  }
  /// Makes sure \p stage has its published varying list; false when the
  /// heap has no room.
  bool ensureStageVaryingList(uint32_t stage) {
    if (!mOutVaryingList[stage])
      mOutVaryingList[stage] = new (std::nothrow) __GLshaderVaryingList;
    return mOutVaryingList[stage] != nullptr;
  }

  ShaderMetadataImpl *mShadersMetadata[kStageCount] = {};
  __GLshaderVaryingList *mOutVaryingList[kStageCount] = {};
  XfbVaryingList *xfbVaryings = nullptr;
  /// The user fragment outputs the fragment stage's allocation entered.
  LocationBindingMap mActualFragDataOutputs;
  ProgramUniformsImpl uniformStore;
  /// Each linked stage's merged compile, owned: the stage metadata's
  /// symbols live in its pool.
  CompileResult *stageResults[kStageCount] = {};
  ObjectInfoLog infoLog{false, false};
  ObjectInfoLog internalLog{true, true};
  uint8_t usesDriverUniforms = 0;
  uint8_t separable = 0;
  uint8_t linked = 0;
  uint8_t hasDefaultTessControl = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_PROGRAMMETADATA_H
