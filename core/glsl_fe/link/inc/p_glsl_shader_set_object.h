//===- core/glsl_fe/link/inc/p_glsl_shader_set_object.h - Shader sets ----===//
//
// A ShaderSetObject is the per-stage object through which the link hands one
// checked, merged stage to the back half of linking: it carries what the
// stage's register manager and link passes need to know about the stage and
// its neighbours: its fields, the register-manager factory, the hand-over
// of the stage's layout values to its code generator, its reference count
// and the back-end generation of its stage. It owns the stage's merged
// compile result.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_P_GLSL_SHADER_SET_OBJECT_H
#define QA_CORE_GLSL_FE_LINK_INC_P_GLSL_SHADER_SET_OBJECT_H

#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qa {

struct CompileResult;
struct GenerationSlot;
struct ShaderCompilerContext;
class GlslRegManager;
class StageCodeGenerator;
struct CodeGeneratorSetup;
class LocationBindingMap;
class FragOutputBindingMap;
class ObjectInfoLog;
class UniformRegistration;
class Symbol;
class VaryingPacker;
class XfbVaryingList;
class __GLssboManager;
struct DefaultStateRecord;

/// The layout operations of a stage's code generator, which record the
/// stage's layout values for its IR. The IR generator's code generator
/// implements them; the linker calls them before any link pass runs.
class CodeGeneratorLayout {
public:
  virtual ~CodeGeneratorLayout() = default;

  virtual void setGeometryLayout(const GeometryLayoutValues &layout) = 0;
  /// The gl_FragCoord layout pair, its second byte first.
  virtual void setFragmentLayout(uint8_t second, uint8_t first) = 0;
  virtual void setTessControlLayout(const DefaultStateRecord *defaults, const TessControlPair &pair,
                                    const ShaderMetadataImpl &metadata) = 0;
  virtual void setTessLayout(const DefaultStateRecord *defaults, const TessControlPair &pair,
                             const TessEvalLayoutValues &layout) = 0;
  virtual void setComputeLayout(int32_t x, int32_t y, int32_t z, bool declaresNumWorkGroups) = 0;

  /// Receives the stage metadata's code-generator byte.
  uint8_t codeGeneratorByte = 0;
};

class ShaderSetObject {
public:
  ShaderSetObject() = default;
  ShaderSetObject(const ShaderSetObject &) = delete;
  ShaderSetObject &operator=(const ShaderSetObject &) = delete;
  /// Destroys the owned compile result, if any.
  virtual ~ShaderSetObject();

  /// Drops a reference; destroys the object at 0.
  void release();

  /// Generates the stage's IR: a register manager, a code generator from
  /// \p makeGenerator, the stage's layout values, then the link passes
  /// inside a fresh position of the current pool. On success the slot
  /// receives the IR handle (when the generator has IR) and the register
  /// manager, and usesUniforms and usesDriverUniforms are set. Returns 0,
  /// 10 when the manager or the generator cannot be made, or the code of
  /// the link passes; each failure leaves its two lines in the logs.
  int32_t generateBackEndShader(const DefaultStateRecord *defaults, const ShaderCompilerContext *compiler,
                                ShaderMetadataImpl *stageMetadata, GenerationSlot &slot,
                                StageCodeGenerator *(*makeGenerator)(const CodeGeneratorSetup &));

  /// A new register manager of the class of stage code \p stage, built from
  /// these fields and the stage metadata; null for a stage code above 5 or
  /// when the heap has no room. The caller owns it.
  GlslRegManager *createRegManager(VaryingPacker *packer) const;

  /// Copies the metadata's code-generator byte into \p generator, then hands
  /// it the stage's layout values.
  void applyStageLayout(const DefaultStateRecord *defaults, CodeGeneratorLayout &generator) const;

  std::atomic<uint32_t> referenceCount{1};
  ObjectInfoLog *infoLog = nullptr;
  ObjectInfoLog *internalLog = nullptr;
  /// 0 vertex to 5 compute.
  uint8_t stage = 0;
  /// The program's present stages, bit s for stage s.
  uint32_t stageMask = 0;
  const XfbVaryingList *xfbVaryings = nullptr;
  /// The link's glBindAttribLocation bindings.
  const LocationBindingMap *attributeBindings = nullptr;
  UniformRegistration *uniformStore = nullptr;
  __GLssboManager *storageBlockManager = nullptr;
  /// The link's glBindFragDataLocation(Indexed) bindings.
  const FragOutputBindingMap *fragDataBindings = nullptr;
  /// The program's fragment-output map the fragment stage fills.
  FragOutputBindingMap *actualFragDataOutputs = nullptr;
  /// The stage's merged compile, owned.
  CompileResult *compileResult = nullptr;
  ShaderMetadataImpl *metadata = nullptr;
  /// The output symbols of the nearest earlier present stage, or null.
  const std::vector<const Symbol *> *previousStageOutputs = nullptr;
  const std::vector<const Symbol *> *ownInputs = nullptr;
  uint8_t firstStage = 0;
  uint8_t lastStage = 0;
  uint8_t separable = 0;
  uint8_t usesUniforms = 0;
  uint8_t usesDriverUniforms = 0;
};

/// True when transform feedback captures the outputs of \p stage: the
/// program requested varyings and \p stage is its last vertex-processing
/// stage under \p stageMask.
bool isTransformFeedbackStage(uint32_t stage, uint32_t stageMask, const XfbVaryingList *varyings);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_P_GLSL_SHADER_SET_OBJECT_H
