//===- core/glsl_fe/link/inc/StageCodeGenerator.h - The linker's generator ===//
//
// The linker's view of one stage's IR generator: what the link passes and
// the shader-set object call, in their order (layout values, stage set-up,
// generation of the tree, the IR-container query, the finishing operation),
// and its atomic reference count. The IR generator implements it above the
// linker; the link entry hands a factory for it to each shader-set object.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_STAGECODEGENERATOR_H
#define QA_CORE_GLSL_FE_LINK_INC_STAGECODEGENERATOR_H

#include "core/glsl_fe/link/inc/p_glsl_shader_set_object.h"

#include <atomic>
#include <cstdint>

namespace qa {

class AllocationTraverser;
class PreliminaryTraverser;
class ShaderIrModule;
struct ShaderIrHandle;
struct VxcInterface;

/// What a stage's generation leaves for the link entry, which owns it.
struct GenerationSlot {
  /// Written by the code generator's finishing operation.
  ShaderIrHandle *irHandle = nullptr;
  /// Written when generation succeeds; the link entry destroys it.
  GlslRegManager *regManager = nullptr;
};

/// What a code generator is built from.
struct CodeGeneratorSetup {
  /// The compiler's back-end interface and platform record; null for a
  /// front-end-only compiler.
  VxcInterface *contextWord = nullptr;
  GlslRegManager *regManager = nullptr;
  ShaderMetadataImpl *metadata = nullptr;
  /// The two front-end flag bytes of the stage's compile result.
  const uint8_t *frontEndFlags = nullptr;
  ObjectInfoLog *infoLog = nullptr;
  ObjectInfoLog *internalLog = nullptr;
  uint8_t stage = 0;
  /// The GL context's decision for "OGL_disableLowPrecisionVxc" (1 off).
  int32_t disableLowPrecision = 1;
};

class StageCodeGenerator : public CodeGeneratorLayout {
public:
  explicit StageCodeGenerator(uint8_t stage) : stageCode(stage) {}
  StageCodeGenerator(const StageCodeGenerator &) = delete;
  StageCodeGenerator &operator=(const StageCodeGenerator &) = delete;

  /// Drops a reference; destroys the generator at 0.
  void release() {
    if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete this;
  }

  /// Creates the stage's register allocator and entry points and declares
  /// the stage's registers, reading the phases of \p preliminary. 0, or a
  /// non-zero code (5 when a helper object cannot be made).
  virtual uint32_t setUpStage(const PreliminaryTraverser &preliminary, AllocationTraverser *allocation,
                              const DefaultStateRecord *defaults, uint8_t compilerFlag) = 0;
  /// Generates the IR of the stage's tree; 0 or a code.
  virtual uint32_t generateStage(CompileResult &stage) = 0;
  /// The stage's IR module, or null when the generator has none.
  virtual ShaderIrModule *getIrContainer() = 0;
  /// Completes the stage's module (final writes, module flags); its handle,
  /// still the generator's, or null when there is none.
  virtual ShaderIrHandle *finishModule() = 0;
  /// Writes the stage's results into \p metadata and its IR handle into
  /// \p slot. 0, or a code that fails the link.
  virtual uint32_t finishStage(GenerationSlot &slot, ShaderMetadataImpl &metadata, const DefaultStateRecord *defaults,
                               uint8_t separable, const TessControlPair &tessControl) = 0;

  std::atomic<int32_t> referenceCount{1};
  /// 0 vertex to 5 compute.
  const uint8_t stageCode;
};

/// Makes a stage's code generator; null when it cannot be allocated.
using CodeGeneratorFactory = StageCodeGenerator *(*)(const CodeGeneratorSetup &setup);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_STAGECODEGENERATOR_H
